#!/usr/bin/env python3
"""make-cp1252-table.py - writes platform/Cp1252Table.inc, Windows' code page 1252 with its best-fit mappings.

Usage: make-cp1252-table.py DUMP > platform/Cp1252Table.inc

DUMP holds one line per UTF-16 unit, "XXXX YY": the unit in hex and the byte
that WideCharToMultiByte(1252, 0, &unit, 1, ...) gives for it alone, as a
small program prints it under Windows or Wine (the 32-bit suite's
windows_rules_test holds the table against that call for all 65,536 units).
The dump comes from this program, built with i686-w64-mingw32-gcc and run
under 32-bit Wine 8.0 with code page 1252 as its ANSI code page:

    #include <windows.h>
    #include <stdio.h>
    int main(void) {
        for (unsigned u = 1; u < 0x10000; ++u) {
            WCHAR c = (WCHAR)u;
            char out[8];
            int n = WideCharToMultiByte(1252, 0, &c, 1, out, sizeof out, NULL, NULL);
            printf("%04X", u);
            for (int i = 0; i < n; ++i) printf(" %02X", (unsigned char)out[i]);
            printf("\n");
        }
        return 0;
    }

Units below 0x80 are themselves, and 0xA0 to 0xFF are the same bytes; the
table lists every other unit that does not become '?'."""
import sys


def main():
    pairs = []
    for line in open(sys.argv[1], encoding="ascii"):
        fields = line.split()
        if len(fields) != 2 or len(fields[0]) != 4:
            continue
        unit, byte = int(fields[0], 16), int(fields[1], 16)
        if unit < 0x80 or 0xA0 <= unit <= 0xFF:
            assert byte == unit, line
        elif byte != 0x3F:
            pairs.append((unit, byte))
    print("// Cp1252Table.inc - made by scripts/make-cp1252-table.py from WideCharToMultiByte(1252) under Wine 8.0;")
    print("// do not edit. {unit, byte}: the units outside ASCII and U+00A0..U+00FF that do not become '?'.")
    for i in range(0, len(pairs), 6):
        print(" ".join("{0x%04X, 0x%02X}," % pair for pair in pairs[i:i + 6]))


if __name__ == "__main__":
    main()
