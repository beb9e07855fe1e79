#!/usr/bin/env python3
"""report_format.py - holds today's teskhost to every released version of its report's format.

Usage: report_format.py check TESKHOST
       report_format.py freeze VERSION TESKHOST

Each released version has a folder here (1.0/): the schema as it was
released (schema.json), runs over fixed machine states (runs.json), the
reports that teskhost wrote of them then (reports/), and a consumer written
against that version's rules alone (consumer.py). None of them changes
after the release.

check: for each version, its frozen reports are valid under its schema and
read by its consumer, which refuses a report of another major version; then
today's teskhost makes each of its runs again, and each report it writes
must be valid under that schema, and read by that consumer as the frozen
report of the same run is read (the same exit statuses, error code, goal
and reasons). A change that would break a consumer of that version fails
here, whatever today's schema and reports say.

freeze: at a version's release, writes the reports of its runs with
TESKHOST and a copy of today's schema into its folder; a version that has
reports already is refused.
"""
import copy
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from validate_reports import times_disagree  # noqa: E402


def make_machine(machine, folder):
    """The machine folder of `machine` (runs.json's form): registry.reg and the files below it."""
    os.makedirs(folder)
    with open(os.path.join(folder, "registry.reg"), "w", encoding="utf-8", newline="\r\n") as registry:
        registry.write("Windows Registry Editor Version 5.00\n\n" + "\n".join(machine["registry"]) + "\n")
    write_files(machine["files"], folder)


def write_files(files, folder):
    for relative, text in files.items():
        path = os.path.join(folder, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def make_run(teskhost, runs, run, work):
    """Makes `run` of `runs` on a machine of its own in a folder below `work`, named in it as teskhost is started
    from there (teskhost, machine, payload, report.json), so that a report names no folder of the system that made
    it; its exit status, what it said on standard error, and where its report is."""
    folder = os.path.join(work, run["name"])
    make_machine(runs["machines"][run["machine"]], os.path.join(folder, "machine"))
    write_files(runs["payload"], os.path.join(folder, "payload"))
    places = {"{payload}": "payload", "{nowhere}": "nowhere"}
    command = ["teskhost", "--json", "report.json", "--root", "machine"] + [places.get(a, a) for a in run["args"]]
    with open(run.get("standardOutput", os.devnull), "wb") as out:
        done = subprocess.run(command, executable=teskhost, cwd=folder, stdout=out, stderr=subprocess.PIPE,
                              timeout=300)
    return done.returncode, done.stderr.decode(errors="replace"), os.path.join(folder, "report.json")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Version:
    """A released version's folder."""

    def __init__(self, folder):
        self.folder = folder
        self.name = os.path.basename(folder)
        self.runs = load(os.path.join(folder, "runs.json"))
        self.schema = load(os.path.join(folder, "schema.json"))
        jsonschema.Draft202012Validator.check_schema(self.schema)
        self.validator = jsonschema.Draft202012Validator(self.schema, format_checker=jsonschema.FormatChecker())

    def report_path(self, run):
        return os.path.join(self.folder, "reports", run["name"] + ".json")

    def consumer(self, paths):
        """Its consumer over `paths`: exit status, each report's reading by name, what it said on standard error."""
        done = subprocess.run([sys.executable, os.path.join(self.folder, "consumer.py")] + paths,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        readings = [json.loads(line) for line in done.stdout.decode().splitlines()]
        return done.returncode, readings, done.stderr.decode(errors="replace")

    def faults_of(self, document):
        """Why `document` is no report of this version's schema, or []."""
        faults = ["/%s: %s" % ("/".join(str(p) for p in e.absolute_path), e.message)
                  for e in self.validator.iter_errors(document)]
        disagree = times_disagree(document)
        return faults + ([disagree] if disagree else [])


def check_version(version, teskhost, work, say):
    """Every check of one version; the failures, said as they are found."""
    failures = []

    def fail(text):
        failures.append(text)
        say("FAILED %s: %s" % (version.name, text))

    runs = version.runs["runs"]
    frozen = [version.report_path(run) for run in runs]
    missing = [path for path in frozen if not os.path.exists(path)]
    if missing:
        fail("no frozen report of %s" % ", ".join(os.path.basename(path) for path in missing))
        return failures
    for path in frozen:
        for fault in version.faults_of(load(path)):
            fail("frozen %s: %s" % (os.path.basename(path), fault))
    status, then, said = version.consumer(frozen)
    if status != 0 or len(then) != len(frozen):
        fail("its consumer does not read its own frozen reports (%d): %s" % (status, said))
        return failures
    # The consumer refuses what is not its version: another major version, another format.
    first = load(frozen[0])
    major = int(version.name.split(".")[0])
    for what, change in (("major version %d" % (major + 1), {"version": "%d.0" % (major + 1)}),
                         ("another format", {"format": "another-report"})):
        changed = dict(copy.deepcopy(first), **change)
        path = os.path.join(work, "another-version.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(changed, f)
        if version.consumer([path])[0] != 2:
            fail("its consumer reads a report of %s" % what)
    # Today's teskhost, over the same runs.
    today_paths = []
    for run in runs:
        status, said, report = make_run(teskhost, version.runs, run, work)
        if not os.path.exists(report):
            fail("%s: today's teskhost wrote no report (exit status %d): %s" % (run["name"], status, said))
            continue
        document = load(report)
        if document.get("outcome", {}).get("exitStatus") != status:
            fail("%s: exit status %d, but the report says %s" % (run["name"], status, document.get("outcome")))
        for fault in version.faults_of(document):
            fail("%s: today's report is no %s report: %s" % (run["name"], version.name, fault))
        today_paths.append((run["name"], report))
    status, now, said = version.consumer([path for _, path in today_paths])
    if status != 0 or len(now) != len(today_paths):
        fail("its consumer does not read today's reports (%d): %s" % (status, said))
        return failures
    earlier = {run["name"]: reading for run, reading in zip(runs, then)}
    for (name, _), reading in zip(today_paths, now):
        if reading != earlier[name]:
            fail("%s: its consumer reads today's report as %s, the frozen one as %s" %
                 (name, json.dumps(reading, sort_keys=True), json.dumps(earlier[name], sort_keys=True)))
    say("%s: %d frozen reports and today's %d read alike by its consumer, valid under its schema" %
        (version.name, len(frozen), len(today_paths)))
    return failures


def versions():
    return sorted(folder for folder in glob.glob(os.path.join(HERE, "*")) if os.path.isdir(folder) and
                  os.path.exists(os.path.join(folder, "runs.json")))


def check(teskhost):
    say = lambda text: print(text, flush=True)  # noqa: E731
    failures = []
    found = versions()
    if not found:
        say("report_format: no released version under %s" % HERE)
        return 1
    for folder in found:
        work = tempfile.mkdtemp(prefix="qlff-report-format-")
        try:
            failures += check_version(Version(folder), teskhost, work, say)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def freeze(name, teskhost):
    folder = os.path.join(HERE, name)
    reports = os.path.join(folder, "reports")
    if os.path.exists(reports):
        sys.exit("report_format: %s has its reports already: a released version is never made again" % name)
    shutil.copyfile(os.path.join(SOURCE, "host", "teskhost-report.schema.json"), os.path.join(folder, "schema.json"))
    runs = load(os.path.join(folder, "runs.json"))
    work = tempfile.mkdtemp(prefix="qlff-report-format-")
    os.makedirs(reports)
    try:
        for run in runs["runs"]:
            status, said, report = make_run(teskhost, runs, run, work)
            if status != run["exitStatus"]:
                sys.exit("report_format: %s exits %d, not %d: %s" % (run["name"], status, run["exitStatus"], said))
            shutil.move(report, os.path.join(reports, run["name"] + ".json"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "check":
        return check(os.path.abspath(arguments[1]))
    if len(arguments) == 3 and arguments[0] == "freeze":
        return freeze(arguments[1], os.path.abspath(arguments[2]))
    sys.exit(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
