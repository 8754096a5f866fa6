# The registry's REGEDIT4 text, imported by one process, exported by another and read by Python's configparser.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/registry_regedit.py [=[
# Imports a REGEDIT4 file with the registry tool, exports it again and checks the text with configparser.
import configparser
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


with tempfile.TemporaryDirectory() as d:
    env = dict(os.environ, KIVO_REGISTRY=os.path.join(d, "cfg", "registry.db"), KIVO_DEBUG_OUTPUT="")

    def run(*args, ok=True):
        r = subprocess.run([tool, *args], env=env, capture_output=True)
        if (r.returncode == 0) != ok:
            failures.append(f"{args}: exit {r.returncode} {r.stderr!r}")
        return r.stdout.decode("utf-8")

    reg = os.path.join(d, "in.reg")
    with open(reg, "w", newline="\r\n") as f:
        f.write("REGEDIT4\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KIVO Devices\\RDX418\\1.00.000]\n"
                "\"NextScheduleItem\"=\"\\\"quoted\\\" c:\\\\KivoRecord\"\n"
                "\"EnableReservation\"=dword:00000001\n"
                "\"MainWinPosReg\"=hex:01,02,03,04,05,06,07,08,09,0a,\\\n"
                "  0b,0c,0d,0e,0f,10,11,12,13,14\n"
                "@=\"default text\"\n"
                "\"Gone\"=\"x\"\n"
                "\"Gone\"=-\n"
                "\"Expand\"=hex(2):25,54,4d,50,25,00\n"
                "\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kivo Devices\\Temp]\n"
                "\"x\"=dword:2\n"
                "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Kivo Devices\\Temp]\n"
                "[HKLM\\Software\\kivo devices\\Alpha]\n")
    run("import", reg)
    text = run("export", "HKLM", "Software\\Kivo Devices")
    check("header", text.startswith("REGEDIT4\r\n\r\n"), True)
    cp = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=(";",), strict=True)
    cp.optionxform = str
    cp.read_string(text.split("\r\n", 2)[2])
    base = "HKEY_LOCAL_MACHINE\\Software\\Kivo Devices"
    check("keys", cp.sections(), [base, base + "\\Alpha", base + "\\RDX418", base + "\\RDX418\\1.00.000"])
    check("values", dict(cp[base + "\\RDX418\\1.00.000"]), {
        "\"NextScheduleItem\"": "\"\\\"quoted\\\" c:\\\\KivoRecord\"",
        "\"EnableReservation\"": "dword:00000001",
        "\"MainWinPosReg\"": "hex:" + ",".join(f"{i:02x}" for i in range(1, 21)),
        "@": "\"default text\"",
        "\"Expand\"": "hex(2):25,54,4d,50,25,00",
    })

    # Text that cannot be read changes nothing.
    bad = os.path.join(d, "bad.reg")
    with open(bad, "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Half]\n\"a\"=dword:1\n\"b\"=dword:zz\n")
    run("import", bad, ok=False)
    run("export", "HKLM", "SOFTWARE\\Half", ok=False)
    check("unchanged", run("export", "HKLM", "Software\\Kivo Devices"), text)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("registry text agrees with configparser")
]=])
add_test(NAME win_registry_regedit_text
         COMMAND python3 ${CMAKE_CURRENT_BINARY_DIR}/registry_regedit.py $<TARGET_FILE:win_reg_tool>)
set_tests_properties(win_registry_regedit_text PROPERTIES TIMEOUT 120)
