#!/usr/bin/env python3
"""Writes app/data/openned.csv, the advanced catalogue, from OpenNGC's NGC.csv.

Every NGC and IC entry whose OpenNGC type maps onto one of the program's type keys becomes
one line of 15 ";"-separated fields: id, primary_name, messier, ngcic, other, otype,
ra_hours, dec_deg, vmag, size_am, constellation, distance, wiki, blurb, search.
Duplicates, non-existent entries, stars, double stars, novae and "Other" are left out.

Usage: tools/gen_openned.py [--openngc DIR] [--out FILE]
"""

import argparse
import re
import sys
from pathlib import Path

import openngc

ROOT = Path(__file__).resolve().parents[1]
FIELDS = ["id", "primary_name", "messier", "ngcic", "other", "otype", "ra_hours", "dec_deg",
          "vmag", "size_am", "constellation", "distance", "wiki", "blurb", "search"]


def heading(commit):
    return [
        "# Gloamwick advanced catalogue: NGC and IC objects derived from the OpenNGC catalogue.",
        f"# OpenNGC by Mattia Verga and contributors (commit {commit}), licensed CC-BY-SA-4.0.",
        "# This file is a derived work under the same licence: CC-BY-SA-4.0, text in"
        " OpenNGC-CC-BY-SA-4.0.txt beside it.",
        "# Fields: " + ";".join(FIELDS),
    ]


def number_text(x, decimals):
    return "" if x is None else repr(round(x, decimals))


def axis_text(x):
    return f"{x:.2f}".rstrip("0").rstrip(".")


def size_text(row):
    major = openngc.number(row["MajAx"])
    minor = openngc.number(row["MinAx"])
    if major is None:
        return ""
    if minor is None:
        return axis_text(major)
    return f"{axis_text(major)}x{axis_text(minor)}"


def cross_references(row):
    """OpenNGC's NGC and IC cross-reference columns as designations ("NGC 2244")."""
    out = []
    for cat in ("NGC", "IC"):
        for item in row[cat].split(","):
            m = re.fullmatch(r"0*(\d+)(\w*)", item.strip())
            if m:
                out.append(f"{cat} {m.group(1)}{m.group(2)}")
    return out


def other_designations(row):
    idents = [i.strip() for i in row["Identifiers"].split(",") if i.strip()]
    return ", ".join(cross_references(row) + idents)


def morphology(hubble):
    """Plain words for a Hubble type such as "SBb" or "E-S0"."""
    h = hubble.rstrip("?")
    if not h:
        return "Galaxy"
    if h.startswith("E-S0"):
        return "Elliptical to lenticular galaxy"
    if h.startswith("E"):
        return "Elliptical galaxy"
    if h.startswith("S0-a"):
        return "Lenticular to spiral galaxy"
    if h.startswith("S0"):
        return "Lenticular galaxy"
    if h.startswith("I"):
        return "Irregular galaxy"
    if h.endswith("m"):
        return "Magellanic spiral galaxy"
    if h.startswith("SAB"):
        return "Weakly barred spiral galaxy"
    if h.startswith("SB"):
        return "Barred spiral galaxy"
    return "Spiral galaxy"


def blurb(row, con):
    kind = row["Type"]
    if kind == "G":
        text = morphology(row["Hubble"])
        if row["Hubble"]:
            text += f" ({row['Hubble']})"
    else:
        text = openngc.TYPE_PHRASES[kind]
    where = openngc.CONSTELLATIONS.get(con)
    return f"{text} in {where}." if where else f"{text}."


def messier(row):
    return f"M{int(row['M'])}" if row["M"] else ""


def line_fields(row):
    oid = openngc.object_id(row["Name"])
    ngcic = openngc.designation(row["Name"])
    names = openngc.common_names(row)
    mess = messier(row)
    other = other_designations(row)
    con = openngc.constellation(row["Const"])

    search = [n.lower() for n in [mess, ngcic] + names if n]
    if other:
        search.append(other.lower())
    search.append(oid)

    fields = {
        "id": oid,
        "primary_name": names[0] if names else ngcic,
        "messier": mess,
        "ngcic": ngcic,
        "other": other,
        "otype": openngc.TYPE_KEYS[row["Type"]],
        "ra_hours": number_text(openngc.hours(row["RA"]), 5),
        "dec_deg": number_text(openngc.degrees(row["Dec"]), 5),
        "vmag": number_text(openngc.visual_magnitude(row), 2),
        "size_am": size_text(row),
        "constellation": con,
        "distance": "",
        "wiki": "",
        "blurb": blurb(row, con),
        "search": " | ".join(search),
    }
    for key, value in fields.items():
        if ";" in value or "\n" in value or "\r" in value:
            raise ValueError(f"{oid}: field {key} holds a separator: {value!r}")
    return [fields[k] for k in FIELDS]


def build_lines(folder):
    commit = (Path(folder) / "SOURCE_COMMIT").read_text(encoding="utf-8").split()[0]
    lines = heading(commit)
    seen = set()
    for row in openngc.read_objects(folder):
        fields = line_fields(row)
        if fields[0] in seen:
            raise ValueError(f"repeated id {fields[0]}")
        seen.add(fields[0])
        lines.append(";".join(fields))
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--openngc", default=str(openngc.DEFAULT_DIR))
    parser.add_argument("--out", default=str(ROOT / "app" / "data" / "openned.csv"))
    args = parser.parse_args(argv)
    lines = build_lines(args.openngc)
    Path(args.out).write_text("\n".join(lines) + "\n", encoding="utf-8", newline="\n")
    print(f"{args.out}: {len(lines) - len(heading(''))} objects")


if __name__ == "__main__":
    main(sys.argv[1:])
