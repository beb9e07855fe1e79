#!/usr/bin/env python3
"""make-upcase-table.py - writes platform/UpcaseTable.inc, Windows' upper-case table of UTF-16 units.

Usage: make-upcase-table.py [I18N_CTYPE] > platform/UpcaseTable.inc

Reads Unicode's simple case mappings as the C library's locale sources carry
them (/usr/share/i18n/locales/i18n_ctype, generated from UnicodeData.txt) and
keeps, as Windows' table does, only the mappings of units of the Basic
Multilingual Plane that go both ways: a unit folds to its upper case only
where that upper case folds back to it. So the dotless i (U+0131) and the
long s (U+017F), whose upper cases I and S fold back to i and s, the micro
sign, the final sigma and the title-case digraphs stay as they are, and no
unit outside ASCII folds into ASCII. The output is a list of ranges, each a
run of units that map by one offset, every unit or every other one."""
import re
import sys


def mappings(text, name):
    section = re.search(r"^%s\s*/\n(.*?)(?:^\S|\Z)" % name, text, re.S | re.M).group(1)
    return {int(a, 16): int(b, 16) for a, b in re.findall(r"\(<U([0-9A-F]+)>,<U([0-9A-F]+)>\)", section)}


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/i18n/locales/i18n_ctype"
    text = open(path, encoding="utf-8").read()
    version = re.search(r"Unicode (\d+\.\d+\.\d+)", text).group(1)
    upper = mappings(text, "toupper")
    lower = mappings(text, "tolower")
    table = {unit: up for unit, up in upper.items()
             if unit <= 0xFFFF and up <= 0xFFFF and unit != up and lower.get(up) == unit}
    assert not any(unit >= 0x80 and up < 0x80 for unit, up in table.items())

    # Runs of (first, last, step, delta): every `step`-th unit from first to last maps to unit + delta.
    runs = []
    for unit in sorted(table):
        delta = table[unit] - unit
        if runs:
            first, last, step, run_delta = runs[-1]
            if run_delta == delta and (unit - last == step or (first == last and unit - last in (1, 2))):
                runs[-1] = (first, unit, unit - last, delta)
                continue
        runs.append((unit, unit, 1, delta))

    print("// UpcaseTable.inc - made by scripts/make-upcase-table.py from Unicode %s; do not edit." % version)
    print("// {first, last, step, delta}: every step-th unit from first to last upper-cases to unit + delta.")
    for first, last, step, delta in runs:
        print("{0x%04X, 0x%04X, %d, %d}," % (first, last, step, delta))


if __name__ == "__main__":
    main()
