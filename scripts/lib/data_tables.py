#!/usr/bin/env python3
"""data_tables - facts that the C++ and the scripts share, kept as data: reads a data file, and writes its C++ header.

Usage: data_tables.py DATA.json HEADER.inc (the build runs it: cmake/DataTables.cmake)

A data file is one JSON object. Each member whose value is a list is a table:
a list of rows, each an object with the same keys in the same order. The
member "about" is a sentence saying what the file holds; any other member
that is no list is refused. In a row:
  - "name" is the row's C++ identifier (letters, digits and _, not first a
    digit), unique in the whole file;
  - "note" is for the reader, and left out of the header;
  - every other key is a column: text, a whole number or true/false.

The header has one X-macro per table, named after the file and the table
("fixed-texts.json", table "lines": FIXED_TEXTS_LINES(X)), which calls X once
per row: first its name, as an identifier, then its columns in order, text as
one narrow string literal (which a u"" in front of it makes UTF-16), numbers
and true/false as they are. C++ decides what each table becomes; the scripts read
the same rows with load().
"""

import json
import os
import re
import sys

_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_NOT_COLUMNS = ("name", "note")


class DataError(ValueError):
    """A data file that is not one this module reads: what is wrong, and where."""


def _check_value(value, where):
    if isinstance(value, bool) or isinstance(value, int) or isinstance(value, str):
        return
    raise DataError("%s: %s is not text, a whole number or true/false" % (where, json.dumps(value)))


def _check_table(path, table, rows, names):
    if not _IDENTIFIER.match(table):
        raise DataError("%s: the table name %r is not an identifier" % (path, table))
    keys = None
    for index, row in enumerate(rows):
        where = "%s: %s[%d]" % (path, table, index)
        if not isinstance(row, dict):
            raise DataError("%s: a row is an object of named columns" % where)
        name = row.get("name")
        if not isinstance(name, str) or not _IDENTIFIER.match(name):
            raise DataError("%s: \"name\" is the row's C++ identifier, not %s" % (where, json.dumps(name)))
        if name in names:
            raise DataError("%s: the name %s is the name of another row" % (where, name))
        names.add(name)
        if "note" in row and not isinstance(row["note"], str):
            raise DataError("%s: \"note\" is text" % where)
        columns = [key for key in row if key not in _NOT_COLUMNS]
        if keys is None:
            keys = columns
        elif columns != keys:
            raise DataError("%s: the columns %s, where the table's first row has %s" % (where, columns, keys))
        for key in columns:
            _check_value(row[key], "%s.%s" % (where, key))


def load(path):
    """The tables of the data file at `path`, by name, each a list of rows (dicts); a file not in this form is an
    error (DataError), never a row left out."""
    with open(path, encoding="utf-8") as data:
        try:
            document = json.load(data, object_pairs_hook=_refuse_repeated_keys(path))
        except json.JSONDecodeError as error:
            raise DataError("%s: no JSON: %s" % (path, error)) from None
    if not isinstance(document, dict):
        raise DataError("%s: a data file is one JSON object" % path)
    tables = {}
    names = set()
    for member, value in document.items():
        if member == "about":
            if not isinstance(value, str):
                raise DataError("%s: \"about\" is text" % path)
            continue
        if not isinstance(value, list):
            raise DataError("%s: %s is no table (a list of rows)" % (path, member))
        _check_table(path, member, value, names)
        tables[member] = value
    return tables


def _refuse_repeated_keys(path):
    def pairs(items):
        keys = [key for key, _ in items]
        for key in keys:
            if keys.count(key) > 1:
                raise DataError("%s: the key %s is given twice in one object" % (path, key))
        return dict(items)
    return pairs


def literal(text):
    """`text` as one C++ string literal that the compiler reads back as `text`, narrow (UTF-8) or, after u"", UTF-16.

    Outside printable ASCII each character is a universal character name
    (\\u00E9), which the compiler encodes for the literal's own encoding; a
    control character is an octal escape, the same code unit in both."""
    out = []
    for character in text:
        code = ord(character)
        if character in '"\\':
            out.append("\\" + character)
        elif code < 0x20 or code == 0x7F:
            out.append("\\%03o" % code)
        elif code < 0x7F:
            out.append(character)
        elif 0xD800 <= code <= 0xDFFF:
            raise DataError("the text %r holds a lone surrogate, which no literal holds" % text)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return '"' + "".join(out) + '"'


def _value(key, value):
    if key == "name":
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    return literal(value)


def macro_name(path, table):
    """The X-macro of `table` in the data file at `path`: "fixed-texts.json", "lines" -> FIXED_TEXTS_LINES."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return re.sub(r"[^A-Za-z0-9]", "_", stem).upper() + "_" + table.upper()


def header(path, tables, shown_path=None):
    """The C++ header of the data file at `path` (named in it as `shown_path`): one X-macro per table."""
    stem = os.path.splitext(os.path.basename(path))[0]
    lines = ["// %s.inc - made at build time by scripts/lib/data_tables.py from %s; do not edit." %
             (stem, shown_path or os.path.basename(path)),
             "//",
             "// Each table is an X-macro that calls X once per row, with the row's columns in order.",
             "#pragma once"]
    for table, rows in tables.items():
        columns = ["name"] + [key for key in rows[0] if key not in _NOT_COLUMNS] if rows else ["name"]
        lines.append("")
        lines.append("// %s: X(%s)" % (table, ", ".join(columns)))
        lines.append("#define %s(X) \\" % macro_name(path, table))
        for row in rows:
            lines.append("    X(%s) \\" % ", ".join(_value(key, row[key]) for key in columns))
        lines.append("    /* end of %s */" % table)
    return "\n".join(lines) + "\n"


def main(arguments):
    if len(arguments) not in (2, 3):
        sys.exit("usage: data_tables.py DATA.json HEADER.inc [NAME_SHOWN]")
    data, out = arguments[0], arguments[1]
    try:
        text = header(data, load(data), arguments[2] if len(arguments) == 3 else None)
    except DataError as error:
        sys.exit("data_tables.py: %s" % error)
    with open(out, "w", encoding="utf-8", newline="\n") as new:
        new.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
