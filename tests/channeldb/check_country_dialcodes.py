#!/usr/bin/env python3
"""Checks the country table's dialling codes against the phone number metadata of libphonenumber.

Input: a file of lines "iso3|englishName|dialCode". Prints one line per mismatch; exit status 0 when none.
"""
import json
import sys

import phonenumbers

# Rows whose code the table keeps on purpose: Canada's own code 2, Belarus's row with Russia's code,
# the ShenZhen area's city code.
KEPT = {("CAN", 2), ("BLR", 7), ("CHN", 755)}
OLDER_CODES = {"ROM": "ROU", "FOS": "FRO"}


def main():
    alpha2 = {}
    for part, name in (("3166-1", "iso_3166-1.json"), ("3166-3", "iso_3166-3.json")):
        with open(f"/usr/share/iso-codes/json/{name}", encoding="utf-8") as f:
            for e in json.load(f)[part]:
                if "alpha_3" in e and "alpha_2" in e:
                    alpha2.setdefault(e["alpha_3"], e["alpha_2"])
    bad = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            iso3, name, dial = line.rstrip("\n").split("|")
            dial = int(dial)
            if iso3 in ("XX", "XXX") or (iso3, dial) in KEPT:
                continue
            region = alpha2.get(OLDER_CODES.get(iso3, iso3))
            want = phonenumbers.country_code_for_region(region) if region else 0
            if want == 0:
                continue  # no numbering plan of its own (Antarctica, withdrawn codes)
            if want != dial:
                print(f"{name}: table has {dial}, numbering plan has {want}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
