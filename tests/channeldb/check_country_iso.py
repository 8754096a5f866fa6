#!/usr/bin/env python3
"""Checks the country table's ISO 3166-1 alpha-3 codes against Debian's iso-codes data.

Input: a file of lines "iso3|englishName". Prints one line per mismatch; exit status 0 when there is none.
"""
import json
import sys
import unicodedata

ISO_DIR = "/usr/share/iso-codes/json"

# Table names that the standard spells otherwise.
ALIASES = {
    "Cape Verde Islands": "Cabo Verde",
    "Congo(DRC)": "Congo, The Democratic Republic of the",
    "Czech Republic": "Czechia",
    "Falkland Islands (Islas Malvinas)": "Falkland Islands (Malvinas)",
    "Fiji Islands": "Fiji",
    "Former Yugoslav Republic of Macedonia": "North Macedonia",
    "Hong Kong S.A.R.": "Hong Kong",
    "Macau S.A.R.": "Macao",
    "Islamic Republic of Pakistan": "Pakistan",
    "Kiribati Republic": "Kiribati",
    "Korea": "Korea, Republic of",
    "Mayotte Island": "Mayotte",
    "Micronesia": "Micronesia, Federated States of",
    "Moldova": "Moldova, Republic of",
    "People's Republic of China": "China",
    "China ShenZhen Area": "China",
    "Principality of Monaco": "Monaco",
    "Republic of the Philippines": "Philippines",
    "Reunion Island": "Réunion",
    "Senegal Republic": "Senegal",
    "Seychelle Islands": "Seychelles",
    "Slovak Republic": "Slovakia",
    "St. Helena": "Saint Helena, Ascension and Tristan da Cunha",
    "St. Pierre and Miquelon": "Saint Pierre and Miquelon",
    "Swaziland": "Eswatini",
    "Territory of American Samoa": "American Samoa",
    "Wallis and Futuna Islands": "Wallis and Futuna",
    "Australian Antarctic Territory": "Antarctica",
    "Christmas Island": "Christmas Island",
    "Tanzania": "Tanzania, United Republic of",
    "Viet Nam": "Viet Nam",
    "Netherlands Antilles": "Netherlands Antilles",
    "Syria": "Syrian Arab Republic",
    "Faeroe Islands": "Faroe Islands",
    "Russia": "Russian Federation",
    "Turkey": "Türkiye",
}

# Codes the table keeps in their older form (the standard's current code after the arrow).
OLDER_CODES = {"ROM": "ROU", "FOS": "FRO"}


def norm(text):
    text = unicodedata.normalize("NFKD", text)
    return "".join(c for c in text if not unicodedata.combining(c)).casefold().strip()


def main():
    by_name = {}
    codes = set()
    for part, key in (("3166-1", "iso_3166-1.json"), ("3166-3", "iso_3166-3.json")):
        with open(f"{ISO_DIR}/{key}", encoding="utf-8") as f:
            for entry in json.load(f)[part]:
                code = entry.get("alpha_3")
                if not code:
                    continue
                if part == "3166-1":
                    codes.add(code)
                for field in ("name", "common_name", "official_name"):
                    if field in entry:
                        by_name.setdefault(norm(entry[field]), code)
    bad = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            iso3, name = line.rstrip("\n").split("|", 1)
            if iso3 in ("XX", "XXX"):
                continue
            want = by_name.get(norm(ALIASES.get(name, name)))
            have = OLDER_CODES.get(iso3, iso3)
            if want is None:
                print(f"{name}: no such country in iso-codes")
                bad += 1
            elif want != have:
                print(f"{name}: table has {iso3}, iso-codes has {want}")
                bad += 1
            elif have not in codes and name != "Netherlands Antilles":
                print(f"{name}: {iso3} is no longer a current code")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
