# Profile files written by WritePrivateProfileString, read back by Python's configparser (and the reverse).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/profile_configparser.py [=[
# Checks ini files of the profile functions against Python's configparser, both ways.
import configparser
import os
import subprocess
import sys
import tempfile

helper = sys.argv[1]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


with tempfile.TemporaryDirectory() as d:
    env = dict(os.environ)
    for name, sub in (("KIVO_DRIVE_C", "c"), ("KIVO_DRIVE_D", "d"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("HOME", "home")):
        os.makedirs(os.path.join(d, sub), mode=0o700)
        env[name] = os.path.join(d, sub)
    env["KIVO_REGISTRY"] = os.path.join(d, "registry.db")
    env["KIVO_DEBUG_OUTPUT"] = ""

    def run(*args):
        r = subprocess.run([helper, *args], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            failures.append(f"{args}: exit {r.returncode} {r.stdout}")
        return r.stdout

    ini = os.path.join(d, "kivoSetup.ini")
    with open(ini, "w", newline="") as f:
        f.write("; made by hand\n[__Info]\nVersion=1\n\n[RDX418]\nName = old\n")
    run("write", ini, "__info", "version", "2")
    run("write", ini, "RDX418", "NAME", "Kivo TV Tuner")
    run("write", ini, "RDX418", "VidPidList", "0x1B80:0xE302, 0x1B80:0xE303")
    run("write", ini, "Product_600", "Path", "c:\\KivoRecord\\Rec.mpg")
    run("write", ini, "Product_600", "Empty", "")
    run("write", ini, "Product_600", "Percent", "100% = all")
    run("write", ini, "Gone", "x", "1")
    run("delsection", ini, "gone")
    run("write", ini, "RDX418", "Tmp", "1")
    run("delkey", ini, "rdx418", "TMP")

    # strict: a second section or key of one name (a write that missed the first) is an error.
    cp = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=(";",), strict=True)
    cp.optionxform = str
    cp.read(ini, encoding="utf-8")
    check("sections", cp.sections(), ["__Info", "RDX418", "Product_600"])
    check("version", cp["__Info"]["Version"], "2")
    check("name", dict(cp["RDX418"]), {"Name": "Kivo TV Tuner", "VidPidList": "0x1B80:0xE302, 0x1B80:0xE303"})
    check("product", dict(cp["Product_600"]),
          {"Path": "c:\\KivoRecord\\Rec.mpg", "Empty": "", "Percent": "100% = all"})

    raw = open(ini, "rb").read()
    check("comment and old line ends kept", raw.startswith(b"; made by hand\n[__Info]\nVersion=2\n\n[RDX418]\n"), True)
    check("new lines end in CR LF", b"[Product_600]\r\nPath=c:\\KivoRecord\\Rec.mpg\r\nEmpty=\r\n" in raw, True)
    check("no temporary file", sorted(os.listdir(d)), sorted(["kivoSetup.ini", "c", "d", "config", "data", "run", "home"]))

    # The other way: configparser writes, the profile functions read.
    other = os.path.join(d, "c", "appConfig.ini")
    cw = configparser.ConfigParser(interpolation=None)
    cw.optionxform = str
    cw["AppConfig"] = {"Caption": "Kivo Viewer", "Skin": "blue", "Left": "-12", "Color": "0x00FF00"}
    cw["Empty Section"] = {}
    with open(other, "w") as f:
        cw.write(f)
    check("caption", run("get", other, "appconfig", "CAPTION", "none"), "Kivo Viewer")
    check("left", run("int", other, "AppConfig", "Left", "0"), "-12")
    check("color", run("int", other, "AppConfig", "Color", "0"), "65280")
    check("missing", run("get", other, "Empty Section", "x", "dflt"), "dflt")
    check("drive path", run("get", "C:\\APPCONFIG.INI", "AppConfig", "Skin", "none"), "blue")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("profile files agree with configparser")
]=])
add_test(NAME win_profile_configparser
         COMMAND python3 ${CMAKE_CURRENT_BINARY_DIR}/profile_configparser.py $<TARGET_FILE:win_reg_ini_writer>)
set_tests_properties(win_profile_configparser PROPERTIES TIMEOUT 120)
