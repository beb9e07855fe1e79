#!/usr/bin/env python3
"""manual_options_test - `teskhost --help` and the manual (docs/teskhost.md) say the same synopsis and the same
options, each with the same one line of meaning, and teskhost takes every option that they name.

Usage: manual_options_test.py TESKHOST (the native build's teskhost)
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(SOURCE, "docs", "teskhost.md")
TESKHOST = None  # set from the command line
# A value for each argument that the options take, so that teskhost reads the option and nothing more.
VALUES = {"PATH": "library.so", "DIR": "folder", "NAME=VALUE": "INSTALLDIR=C:\\P", "WINPATH": "C:\\held.dll",
          "SECONDS": "2.5", "FILE": "report.json"}


def section(text, heading):
    """The text below a `## heading` of the manual, up to the next heading of its level."""
    found = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(heading), text, re.S | re.M)
    if found is None:
        raise AssertionError("the manual has no section %r" % heading)
    return found.group(1)


def manual_options(text):
    """The options table of the manual: each row as (the option as --help names it, its meaning, its argument)."""
    rows = [line for line in section(text, "Options").splitlines() if line.startswith("| ")][1:]
    options = []
    for row in rows:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        names, argument, meaning = cells[0].replace("`", ""), cells[1], cells[4]
        options.append(((names + " " + argument).strip(), meaning, argument))
    return options


def help_options(text):
    """The options of `teskhost --help`: each as (the option with its argument, its meaning)."""
    lines = text.split("options, before or after MODE:\n", 1)[1].splitlines()
    options = []
    for line in lines:
        if not line.startswith("  ") or line.startswith("  SHARING"):
            break
        if line.startswith("   "):  # the meaning of a long option, on a line of its own
            options[-1] = (options[-1][0], line.strip())
            continue
        name, _, meaning = line.strip().partition("  ")
        options.append((name, meaning.strip()))
    return options


class TheManualAndTheHelp(unittest.TestCase):
    def setUp(self):
        with open(MANUAL, encoding="utf-8") as f:
            self.manual = f.read()
        done = subprocess.run([TESKHOST, "--help"], capture_output=True, text=True, timeout=60)
        self.assertEqual(0, done.returncode, done.stderr)
        self.help = done.stdout

    def test_they_give_the_same_synopsis(self):
        synopsis = re.search(r"```\n(.*?)\n```", section(self.manual, "Synopsis"), re.S).group(1)
        self.assertEqual("usage: " + synopsis, self.help.splitlines()[0])

    def test_they_give_the_same_options_with_the_same_meanings(self):
        manual = [(name, meaning) for name, meaning, _ in manual_options(self.manual)]
        self.assertEqual(manual, help_options(self.help))

    def test_the_help_keeps_to_eighty_columns(self):
        for line in self.help.splitlines():
            self.assertLessEqual(len(line), 80, line)

    def test_teskhost_takes_every_option_of_the_table(self):
        with tempfile.TemporaryDirectory() as work:
            for name, _, argument in manual_options(self.manual):
                option = name.split(",")[-1].split(" ")[0].strip().replace("[=SHARING]", "=read")
                if option in ("--", "--help"):
                    continue
                words = [option] + ([VALUES[argument]] if argument else [])
                with self.subTest(words=words):
                    done = subprocess.run([TESKHOST] + words + ["--help"], capture_output=True, text=True,
                                          cwd=work, timeout=60)
                    self.assertEqual(0, done.returncode, done.stderr)
                    self.assertTrue(done.stdout.startswith("usage: teskhost"), done.stdout)
            self.assertEqual([], os.listdir(work), "--help ran something")


if __name__ == "__main__":
    TESKHOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
