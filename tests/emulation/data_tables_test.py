#!/usr/bin/env python3
"""data_tables_test - a data file is read whole or refused (scripts/lib/data_tables.py), never read with a row left out.

What C++ makes of the header: tests/data_tables_test.cpp.
"""

import json
import os
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts", "lib"))

import data_tables  # noqa: E402


class DataTablesTest(unittest.TestCase):
    def load(self, text, name="sample-data.json"):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as data:
                data.write(text)
            return data_tables.load(path)

    def test_the_tables_and_their_rows_are_read_in_order(self):
        tables = self.load(json.dumps({
            "about": "a sample",
            "lines": [{"name": "kA", "text": "a", "note": "for the reader"}, {"name": "kB", "text": "b"}],
            "sizes": [{"name": "kBig", "size": 4294967295, "flag": True}],
            "none": []}))
        self.assertEqual(list(tables), ["lines", "sizes", "none"])
        self.assertEqual(tables["lines"][1], {"name": "kB", "text": "b"})
        self.assertEqual(tables["sizes"][0]["size"], 4294967295)

    def test_a_file_it_cannot_read_whole_is_an_error_not_a_row_left_out(self):
        row = {"name": "kA", "text": "a"}
        cases = {
            "no JSON": '{"lines": [',
            "no object": json.dumps([row]),
            "a member that is no table": json.dumps({"lines": [row], "version": 2}),
            "about that is no text": json.dumps({"about": ["a"], "lines": [row]}),
            "a table name that is no identifier": json.dumps({"the lines": [row]}),
            "a row that is no object": json.dumps({"lines": ["kA"]}),
            "a row without a name": json.dumps({"lines": [{"text": "a"}]}),
            "a name that is no identifier": json.dumps({"lines": [{"name": "2a", "text": "a"}]}),
            "a name given twice": json.dumps({"lines": [row], "more": [row]}),
            "a key given twice": '{"lines": [{"name": "kA", "text": "a", "text": "b"}]}',
            "a column more than the first row's": json.dumps({"lines": [row, {"name": "kB", "text": "b", "x": 1}]}),
            "columns in another order": json.dumps({"lines": [{"name": "kA", "a": 1, "b": 2},
                                                              {"name": "kB", "b": 2, "a": 1}]}),
            "a value that is null": json.dumps({"lines": [{"name": "kA", "text": None}]}),
            "a value that is a fraction": json.dumps({"lines": [{"name": "kA", "size": 1.5}]}),
            "a value that is a list": json.dumps({"lines": [{"name": "kA", "text": ["a"]}]}),
            "a note that is no text": json.dumps({"lines": [{"name": "kA", "text": "a", "note": 1}]}),
        }
        for what, text in cases.items():
            with self.subTest(what), self.assertRaises(data_tables.DataError):
                self.load(text)

    def test_a_text_no_literal_holds_is_refused(self):
        with self.assertRaises(data_tables.DataError):
            data_tables.literal("a\ud800b")

    def test_each_table_is_one_macro_named_after_the_file_and_the_table(self):
        tables = {"lines": [{"name": "kA", "text": "a\"b", "note": "left out"}], "empty": []}
        text = data_tables.header("/x/wine-deviations.json", tables)
        self.assertIn("#define WINE_DEVIATIONS_LINES(X) \\\n    X(kA, \"a\\\"b\") \\\n", text)
        self.assertIn("#define WINE_DEVIATIONS_EMPTY(X) \\\n    /* end of empty */", text)
        self.assertNotIn("left out", text)


if __name__ == "__main__":
    unittest.main()
