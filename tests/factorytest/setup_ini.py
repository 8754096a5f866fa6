#!/usr/bin/env python3
"""Writes product setup ini files with configparser and reads sections back for the tests.

write PATH          several product sections: every key, missing keys, bad values
big PATH MEGABYTES  a junk section of that size before one product section
read PATH SECTION   one line per key: name TAB int-or-"-" TAB text (bytes as in the file)
"""
import configparser
import sys

ENCODING = "latin-1"  # every byte stands for itself, so texts that are not UTF-8 pass through


def new_parser():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keep the keys' case
    return parser


def write(path):
    p = new_parser()
    p["RDX418"] = {
        "UiNameList": "UI_VCR_TYPE|Vcr Look|UI_QV_TYPE|Pro Look",
        "UiType": "UI_VCR_TYPE",
        "VidPidList": "USB|1164,0900|1164,0901",
        "UiCaption": "Factory Caption",
        "OemProductName": "Rdx OEM",
        "iEpgSite": "guide.htm",
        "RecordPathMode": "199",
        "RemoteType": "5",
        "UseTvFreqFile": "1",
        "BCSH_TUNER": "46515150",
        "BCSH_AV": "50506070",
        "BCSH_SVHS": "100999999",
        "OEM_Company": "7",
        "IR_Function": "0",
        "ConexantRawDataUseDemux": "0",
        "NtscVideoWinMask": "3",
        "PalVideoWinMask": "12",
        "EnableTimeShift": "1",
        "TimeShiftOnOff_Default": "1",
        "bEnableType": "2",
        "AutoPlay": "1",
        "SoftCodec": "2",
        "DeInterlace": "1",
        "ResampleFilterType": "3",
        "RefClockSource": "4",
        "tunerManufactureId": "1",
        "tunerModalId": "5263",
        "modalTunerCableSysId": "49473",
        "modalTunerAirSysId": "49441",
        "hwCountryId": "94",
        "tunerSourceId": "1",
        "localCableTunerSysId": "49473",
        "localAirTunerSysId": "49441",
        "airChSysId": "890",
        "catvChSysId": "990",
        "cableMtsSysId": "4",
        "airMtsSysId": "13",
    }
    # Only a few keys: the rest take their defaults.
    p["RDX914"] = {
        "bEnableType": "1",
        "UiType": "UI_NO_SUCH_TYPE",
        "iEpgSite": "epg.html",
        "RefClockSource": "not a number",
        "tunerModalId": "6262",
    }
    p["VN527"] = {
        "UiCaption": "C" * 300,
        "UiNameList": "UI_QV_TYPE|" + "N" * 400,
        "VidPidList": "PCI|" + "|".join("4B56,%04X" % i for i in range(80)),
        "OemProductName": "Caf\xe9 \xff\xfe board",
        "iEpgSite": "S" * 200 + ".html",
        "RemoteType": "4294967298",
        "BCSH_TUNER": "3000000000",
        "BCSH_SVHS": "-5",
        "OEM_Company": "-2147483649",
        "ConexantRawDataUseDemux": "99999999999",
        "UiType": "UI_BRACKWELL_TYPE",
        "hwCountryId": "18446744073709551616",
        "airChSysId": "-7",
    }
    p["LS527"] = {"UiType": "UI_REMOTE_TYPE", "UseTvFreqFile": "0"}
    with open(path, "w", encoding=ENCODING, newline="\r\n") as f:
        p.write(f)


def big(path, megabytes):
    with open(path, "w", encoding=ENCODING, newline="\r\n") as f:
        f.write("[Junk]\n")
        size = 0
        i = 0
        while size < megabytes * 1024 * 1024:
            line = "key%08d=%s\n" % (i, "x" * 1000)
            f.write(line)
            size += len(line)
            i += 1
        p = new_parser()
        p["RDX418"] = {"UiType": "UI_REMOTE_TYPE", "OemProductName": "After the junk", "tunerModalId": "1216"}
        p.write(f)


def read(path, section):
    p = new_parser()
    with open(path, encoding=ENCODING) as f:
        p.read_file(f)
    out = sys.stdout.buffer
    if not p.has_section(section):
        return
    for key, value in p.items(section):
        try:
            number = str(int(value))
        except ValueError:
            number = "-"
        out.write(("%s\t%s\t%s\n" % (key, number, value)).encode(ENCODING))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "big":
        big(sys.argv[2], int(sys.argv[3]))
    else:
        read(sys.argv[2], sys.argv[3])
