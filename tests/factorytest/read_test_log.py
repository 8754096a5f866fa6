#!/usr/bin/env python3
"""Reads the test log files of a folder for the tests.

files FOLDER        one block per .txt file in name order: "FILE name", "LINE text" per CR LF line,
                    then "END crlf" or "END open" (last line without a line end) and "BARE n" with
                    the number of line ends that are not CR LF
stamp EPOCH...      each Unix time as the local "yymmdd_hhnnss" text
"""
import os
import sys
import time


def files(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt") or not os.path.isfile(os.path.join(folder, name)):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        print("FILE " + name)
        lines = data.split(b"\r\n")
        last = lines.pop()
        for line in lines:
            print("LINE " + line.decode("ascii"))
        if last:
            print("LINE " + last.decode("ascii"))
        print("END " + ("open" if last else "crlf"))
        print("BARE %d" % (data.count(b"\n") - data.count(b"\r\n") + data.count(b"\r") - data.count(b"\r\n")))


if __name__ == "__main__":
    if sys.argv[1] == "files":
        files(sys.argv[2])
    else:
        for epoch in sys.argv[2:]:
            print(time.strftime("%y%m%d_%H%M%S", time.localtime(int(epoch))))
