#!/usr/bin/env python3
"""fixed_texts_test - the Python side's reading of the hook's fixed texts (scripts/lib/fixed_texts.py), against the
hook as built from the same data file.

Usage: fixed_texts_test.py TESKHOST (the native build's teskhost)
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts", "lib"))

import fixed_texts  # noqa: E402

TESKHOST = None  # set from the command line


class FixedTextsTest(unittest.TestCase):
    def test_the_texts_are_the_lines_the_built_hook_logs_and_the_keys_it_reads(self):
        """Over a machine with Firefox 4.0 registered, then over an empty one."""
        t = fixed_texts.text
        source = t("kSourceAt") + "C:\\P" + t("kPluginSubPath")
        registered = ["In PrePayloadInstallProc", t("kUninstallEntry"), t("kSourceEntry"), source, t("kSearchEntry"),
                      t("kSearchFound"), t("kVersionEntry"), t("kVersionRead"), t("kVersionUnsupported"),
                      t("kNotUninstalled")]
        empty = ["In PostPayloadInstallProc", t("kInstallEntry"), t("kSourceEntry"), source, t("kSearchEntry"),
                 t("kSearchNoKey"), t("kNotInstalled")]
        registry = ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n\"%s\"=\"C:\\\\Firefox\"\r\n"
                    "\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n\"%s\"=\"4.0\"\r\n"
                    % (fixed_texts.APP_PATHS_KEY, t("kAppPathsValue"), fixed_texts.MOZILLA_KEY, t("kVersionValue")))
        for phase, reg, expected in (("pre-payload", registry, registered), ("post-payload", None, empty)):
            with self.subTest(phase=phase), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "drive_c"))
                if reg:
                    with open(os.path.join(root, "registry.reg"), "w", encoding="utf-8", newline="") as f:
                        f.write(reg)
                done = subprocess.run([TESKHOST, "--root", root, "--property", "INSTALLDIR=C:\\P", "install", phase],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
                # The phase's own line, then the plug-in work's, each after the prefix.
                self.assertEqual([expected[0]] + [fixed_texts.LOG_PREFIX + line for line in expected[1:]],
                                 done.stdout.decode("utf-8").splitlines(), done.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: fixed_texts_test.py TESKHOST")
    TESKHOST = sys.argv.pop(1)
    unittest.main()
