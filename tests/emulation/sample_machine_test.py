#!/usr/bin/env python3
"""sample_machine_test - gating an install on a copy of the sample machine: teskhost's verdicts and detailed exit
statuses, dry and real, and the consumer that docs/teskhost.md shows, run as it stands there.

Usage: sample_machine_test.py TESKHOST (the native build's teskhost). Every report read is validated against the
report's schema.
"""

import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(SOURCE, "host", "teskhost-report.schema.json")
PLUGIN = os.path.join("drive_c", "Program Files", "Mozilla Firefox", "plugins", "npQuillet.dll")
PLUGIN_WINDOWS = "C:\\Program Files\\Mozilla Firefox\\plugins\\npQuillet.dll"
PAYLOAD_PLUGIN = os.path.join("Corvane Quillet Tesk5.1", "Plugins", "FirefoxPlugin", "npQuillet.dll")
TESKHOST = None  # set from the command line


def consumer_from_the_docs():
    """The Python block that follows the gate-install.py mark in docs/teskhost.md."""
    with open(os.path.join(SOURCE, "docs", "teskhost.md"), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"<!-- gate-install\.py -->\n```python\n(.*?)```\n", text, re.S)
    if found is None:
        raise AssertionError("docs/teskhost.md shows no gate-install.py block")
    return found.group(1)


class SampleMachine(unittest.TestCase):
    """A copy of examples/machine and examples/payload, and teskhost over it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qlff-sample-")
        self.machine = os.path.join(self.work, "machine")
        self.payload = os.path.join(self.work, "payload")
        shutil.copytree(os.path.join(SOURCE, "examples", "machine"), self.machine, symlinks=True)
        shutil.copytree(os.path.join(SOURCE, "examples", "payload"), self.payload, symlinks=True)
        with open(SCHEMA, encoding="utf-8") as f:
            self.schema = json.load(f)
        self.reports = 0

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def arguments(self, *more):
        return ["--root", self.machine, "--payload", self.payload, "--property",
                "INSTALLDIR=C:\\Program Files\\Corvane"] + list(more)

    def teskhost(self, *more, dry=False):
        """teskhost --detailed-exitcode over the copy: its exit status, and its report, checked against the schema."""
        self.reports += 1
        report = os.path.join(self.work, "report-%d.json" % self.reports)
        command = [TESKHOST, "--detailed-exitcode", "--json", report] + (["--dry-run"] if dry else []) + \
            self.arguments(*more)
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        with open(report, encoding="utf-8") as f:
            document = json.load(f)
        jsonschema.validate(document, self.schema)
        self.assertEqual(done.returncode, document["outcome"]["exitStatus"], done.stderr.decode())
        return done.returncode, document

    def files(self):
        """Every file of the machine with its bytes."""
        found = {}
        for folder, _, names in os.walk(self.machine):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.machine)] = f.read()
        return found

    def step(self, document, phase, name):
        for call in document["calls"]:
            if call.get("phase") == phase:
                for step in call["steps"]:
                    if step["step"] == name:
                        return step
        self.fail("no %s step in %s" % (name, phase))


class GatingAnInstall(SampleMachine):
    def test_an_install_whose_old_plugin_is_missing_predicts_ten_and_reaches_the_goal(self):
        os.remove(os.path.join(self.machine, PLUGIN))
        before = self.files()
        status, planned = self.teskhost("install", dry=True)
        self.assertEqual(10, status)
        self.assertEqual(before, self.files(), "the dry run changed the machine")
        self.assertEqual("nothingToRemove", self.step(planned, "pre-payload", "UninstallFirefoxPlugin")["outcome"])
        status, done = self.teskhost("install")
        self.assertEqual(10, status)
        self.assertEqual(("measured", "reached"), (done["verdict"]["how"], done["verdict"]["goal"]))
        self.assertTrue(filecmp.cmp(os.path.join(self.machine, PLUGIN), os.path.join(self.payload, PAYLOAD_PLUGIN),
                                    shallow=False))

    def test_a_reinstall_right_after_an_install_predicts_ten(self):
        self.assertEqual(10, self.teskhost("install")[0])
        status, planned = self.teskhost("reinstall", dry=True)
        self.assertEqual(10, status)
        self.assertEqual("reached", planned["verdict"]["goal"])

    def test_an_uninstall_run_twice_predicts_zero_the_second_time(self):
        self.assertEqual(10, self.teskhost("uninstall")[0])
        status, planned = self.teskhost("uninstall", dry=True)
        self.assertEqual(0, status)
        self.assertEqual(("reached", False), (planned["verdict"]["goal"], planned["verdict"]["changes"]))
        self.assertEqual(0, self.teskhost("uninstall")[0])

    def test_a_reinstall_with_the_plugin_loaded_predicts_twelve_and_its_report_names_the_step(self):
        for dry in (True, False):
            status, document = self.teskhost("--loaded", PLUGIN_WINDOWS, "reinstall", dry=dry)
            self.assertEqual(12, status)
            verdict = document["verdict"]
            self.assertEqual("notReached", verdict["goal"])
            reason = verdict["reasons"][0]
            step = document["calls"][reason["call"]]["steps"][reason["step"]]
            self.assertEqual(("InstallFirefoxPlugin", "failed", 32, "ERROR_SHARING_VIOLATION"),
                             (step["step"], step["outcome"], step["code"], step["name"]))
            self.assertEqual(step["holders"], reason["holders"])


class TheConsumerOfTheDocs(SampleMachine):
    def consume(self, *more, teskhost=None):
        script = os.path.join(self.work, "gate-install.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(consumer_from_the_docs())
        return subprocess.run([sys.executable, script, teskhost or TESKHOST] + self.arguments(*more), cwd=self.work,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)

    def test_it_runs_an_install_whose_goal_would_be_reached_and_verifies_it(self):
        os.remove(os.path.join(self.machine, PLUGIN))
        done = self.consume("install")
        self.assertEqual(0, done.returncode, done.stdout.decode())
        self.assertIn(b"goal reached", done.stdout)
        self.assertTrue(filecmp.cmp(os.path.join(self.machine, PLUGIN), os.path.join(self.payload, PAYLOAD_PLUGIN),
                                    shallow=False))
        with open(os.path.join(self.work, "done.json"), encoding="utf-8") as f:
            jsonschema.validate(json.load(f), self.schema)

    def test_it_refuses_a_run_whose_goal_would_not_be_reached_and_changes_nothing(self):
        before = self.files()
        done = self.consume("--loaded", PLUGIN_WINDOWS, "reinstall")
        self.assertEqual(1, done.returncode)
        self.assertIn(b"not run (12):", done.stdout)
        self.assertIn(b"pluginEqualsProductCopy", done.stdout)
        self.assertEqual(before, self.files())
        self.assertFalse(os.path.exists(os.path.join(self.work, "done.json")))

    def test_it_refuses_a_dry_run_among_its_arguments_and_runs_nothing(self):
        before = self.files()
        done = self.consume("--dry-run", "install")
        self.assertEqual(2, done.returncode, done.stdout.decode())
        self.assertIn(b"without --dry-run", done.stdout)
        self.assertEqual(before, self.files())
        for report in ("planned.json", "done.json"):
            self.assertFalse(os.path.exists(os.path.join(self.work, report)), report)

    def test_it_takes_only_a_measured_verdict_as_done(self):
        # A teskhost that makes every run a dry one: the run it gates predicts again, and measures nothing.
        predicting = os.path.join(self.work, "predicting-teskhost")
        with open(predicting, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nexec "%s" --dry-run "$@"\n' % TESKHOST)
        os.chmod(predicting, 0o755)
        os.remove(os.path.join(self.machine, PLUGIN))
        done = self.consume("install", teskhost=predicting)
        self.assertEqual(1, done.returncode, done.stdout.decode())
        self.assertIn(b"run, not as intended (10):", done.stdout)
        with open(os.path.join(self.work, "done.json"), encoding="utf-8") as f:
            self.assertEqual("predicted", json.load(f)["verdict"]["how"])


if __name__ == "__main__":
    TESKHOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
