#!/usr/bin/env python3
"""shipped_texts_test - the release's documents hold only links that resolve inside the ZIP, and name no path of the
sources (scripts/lib/shipped_texts.py, which scripts/check-release.py asks of every ZIP): this tree's documents as
the ZIP will hold them, and each kind of fault, found.

Usage: shipped_texts_test.py
"""
import os
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts", "lib"))
import shipped_texts  # noqa: E402

# What the ZIP holds beside the texts of the sources.
BINARIES = ("qlffhook.dll", "qlffhook.dll.debug", "lib/libqlffhook.dll.a", "lib/qlffhook.lib", "teskhost.exe",
            "BUILD-RECORD.txt", "SHA256SUMS")


def release(documents):
    """A ZIP's files: the binaries, the texts of the sources (empty), and the given documents (name: text)."""
    files = {name: b"" for name in BINARIES + tuple(shipped_texts.IN_ZIP.values())}
    files.update({name: text.encode("utf-8") for name, text in documents.items()})
    return files


class TheTreesDocuments(unittest.TestCase):
    def test_as_the_zip_holds_them_every_link_resolves_inside_it_and_no_source_path_is_named(self):
        with tempfile.TemporaryDirectory() as staged:
            shipped_texts.stage(SOURCE, staged)
            files = release({})
            for folder, _, names in os.walk(staged):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, staged).replace(os.sep, "/")] = f.read()
        self.assertEqual(set(shipped_texts.IN_ZIP.values()), set(files) - set(BINARIES))
        self.assertEqual([], shipped_texts.problems(files))
        # The documents link each other, and the schema, under their names in the ZIP.
        manual = files["TESKHOST.md"].decode("utf-8")
        self.assertIn("](TESKHOST-REPORT.md)", manual)
        self.assertIn("](teskhost-report.schema.json)", manual)
        self.assertNotIn("](teskhost-report.md", manual)


class TheRule(unittest.TestCase):
    def problems(self, text, **more):
        return shipped_texts.problems(release(dict({"A.md": text}, **more)))

    def test_a_fault_of_each_kind_is_found(self):
        cases = [
            ("a link to a file that the ZIP does not hold", "see [testing](testing.md)", "leads to testing.md"),
            ("a link up and out of the ZIP", "[x](../README.md)", "leads to ../README.md"),
            ("a link to a heading that the document lacks", "# One\n[x](B.md#two)", "leads to no heading of B.md"),
            ("a link to a heading of its own that it lacks", "# One\n[x](#two)", "leads to no heading of A.md"),
            ("a web address", "[terraform](https://developer.hashicorp.com/terraform)", "leads outside the ZIP"),
            ("a reference definition", "[x][t]\n\n[t]: notes.md", "leads to notes.md"),
            ("an autolink", "<https://example.org/>", "leads outside the ZIP"),
            ("a path of the sources", "the code is in `hook/EntryPoints.cpp`", "names hook/EntryPoints.cpp"),
            ("a path of the tests, in a code block", "```\ntests/emulation/sample_machine_test.py\n```",
             "names tests/emulation/sample_machine_test.py"),
            ("a source file by its name", "`FileCalls.cpp` decides it", "names FileCalls.cpp"),
            ("a path of the build", "run build/native/bin/teskhost", "names build/native/bin/teskhost"),
        ]
        for name, text, said in cases:
            with self.subTest(name):
                found = self.problems(text, **{"B.md": "# One\n"})
                self.assertEqual(1, len(found), found)
                self.assertIn(said, found[0])
                self.assertTrue(found[0].startswith("A.md:"), found[0])

    def test_what_resolves_inside_the_zip_passes(self):
        text = "\n".join([
            "# The heading's `code`, and a 1.0 rule",
            "[its own heading](#the-headings-code-and-a-10-rule)",
            "[another document's heading](B.md#one-run-per-machine)",
            "[the header](include/qlffhook.h) and [the tool](teskhost.exe)",
            "a link shown as code: `[x](missing.md)`; and in a block:",
            "```", "[y](missing.md)", "```",
            "<!-- [z](missing.md) -->",
            "the header's name, qlffhook.h; a document's name, testing.md; and docs/testing.md, plainly",
        ])
        self.assertEqual([], self.problems(text, **{"B.md": "## One run per machine\n"}))

    def test_a_repeated_heading_is_numbered_as_github_numbers_it(self):
        self.assertEqual({"examples", "examples-1", "a-dry-run"},
                         shipped_texts.anchors("## Examples\n## Examples\n### A dry run\n```\n# not a heading\n```\n"))


class TheRewrite(unittest.TestCase):
    def test_a_link_to_a_shipped_file_takes_its_name_in_the_zip_and_keeps_its_heading(self):
        text = ("[manual](teskhost.md#exit-statuses), [schema](../host/teskhost-report.schema.json), "
                "[header](../include/qlffhook.h), [tests](testing.md), `[code](teskhost.md)`, "
                "[web](https://example.org/teskhost.md)")
        self.assertEqual("[manual](TESKHOST.md#exit-statuses), [schema](teskhost-report.schema.json), "
                         "[header](include/qlffhook.h), [tests](testing.md), `[code](teskhost.md)`, "
                         "[web](https://example.org/teskhost.md)",
                         shipped_texts.rewrite_links(text, "docs/integration.md"))


if __name__ == "__main__":
    unittest.main()
