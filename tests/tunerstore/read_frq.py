#!/usr/bin/env python3
"""Reads a dvbtFreq.frq or fmFreq.frq file on its own, as an outside tool would.

Prints "current=<n>", then one line per record: the header, then key=value pairs separated by TAB,
with chName given as the hex of its bytes after percent-decoding. Fails (exit 1) when a line does not
end in CR LF, when a header appears twice or when a record lacks its "endInfo = 1234" line.
"""
import configparser
import sys
import urllib.parse

data = open(sys.argv[1], "rb").read()
if data and not data.endswith(b"\r\n"):
    sys.exit("last line has no CR LF")
for line in data.split(b"\r\n")[:-1]:
    if b"\n" in line or b"\r" in line:
        sys.exit("a line break inside a line")
text = data.decode("latin-1")
parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), strict=True)
parser.optionxform = str
parser.read_string("[top]\r\n" + text)
print("current=" + parser["top"]["CurrentCh"])
for section in parser.sections():
    if section == "top":
        continue
    fields = dict(parser[section])
    if fields.get("endInfo") != "1234":
        sys.exit("record without endInfo: " + section)
    name = urllib.parse.unquote_to_bytes(fields.get("chName", "").encode("latin-1"))
    fields["chName"] = name.hex()
    print(section + "\t" + "\t".join(k + "=" + v for k, v in fields.items()))
