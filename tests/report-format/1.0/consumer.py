#!/usr/bin/env python3
"""consumer.py REPORT...: a consumer of teskhost's report, written against version 1.0 of the format and nothing later.

For each report, one line of JSON: what a gate reads of it. A report of
another format, or of a major version other than 1, is refused (said on
standard error, exit status 2); so is one that breaks a rule of 1.0 that a
gate relies on (exit status 1). It relies on 1.0's rules only:
  - "format" is "teskhost-report" and "version" is "major.minor"; a minor
    version only adds, so any 1.x is read, and members it does not know
    are passed over;
  - run, verdict, outcome.exitStatus, outcome.detailedExitStatus and
    outcome.error are in every report;
  - with --detailed-exitcode (inputs.detailedExitcode; inputs is null for a
    command line that is a usage error) the exit status is the detailed one;
  - outcome.error is null, or a code and a message; its exit status, 1 or 2,
    says what a code that this consumer does not know means;
  - a run that ran (no error) has a verdict, and its detailed exit status is
    0, 10, 11 or 12; reasons each have a code and words.
"""
import json
import re
import sys

KNOWN_MAJOR = 1
# What the exit status of an error means, whatever its code.
ERROR_KINDS = {1: "couldNotRun", 2: "usage"}


class Refused(Exception):
    """A report that breaks a rule of 1.0, and which."""


class NotThisFormat(Refused):
    """A report of another format, or of a major version that this consumer does not know."""


def expect(holds, why, refusal=Refused):
    if not holds:
        raise refusal(why)


def read(report):
    """What a gate reads of `report` (a parsed document)."""
    expect(isinstance(report, dict) and report.get("format") == "teskhost-report", "not a teskhost report",
           NotThisFormat)
    version = report.get("version")
    found = re.fullmatch(r"([0-9]+)\.([0-9]+)", version) if isinstance(version, str) else None
    expect(found is not None, "version %r is not major.minor" % (version,), NotThisFormat)
    expect(int(found.group(1)) == KNOWN_MAJOR,
           "version %s: major version %s is not one this consumer reads" % (version, found.group(1)), NotThisFormat)
    run, outcome, verdict = report["run"], report["outcome"], report["verdict"]
    expect(isinstance(run["id"], (str, type(None))) and run["startedAt"] <= run["endedAt"],
           "the run ends before it starts")
    status, detailed, error = outcome["exitStatus"], outcome["detailedExitStatus"], outcome["error"]
    asked = report["inputs"] is not None and report["inputs"]["detailedExitcode"]
    if asked:
        expect(status == detailed, "exit status %s beside detailed exit status %s" % (status, detailed))
    summary = {"version": version, "exitStatus": status, "detailedExitStatus": detailed, "detailedExitcode": asked,
               "error": None, "errorKind": None, "goal": None, "how": None, "reasons": []}
    if error is not None:
        expect(status in ERROR_KINDS and detailed == status, "an error beside exit status %s" % status)
        expect(isinstance(error["code"], str) and isinstance(error["message"], str), "an error without its code")
        summary.update(error=error["code"], errorKind=ERROR_KINDS[status])
    else:
        expect(verdict is not None and detailed in (0, 10, 11, 12), "a run that ran without its verdict")
    if verdict is not None:
        summary.update(goal=verdict["goal"], how=verdict["how"],
                       reasons=[reason["code"] for reason in verdict["reasons"] if isinstance(reason["what"], str)])
    # The gate: go on where the goal is (or would be) reached, or there is nothing to do.
    summary["gate"] = "go" if detailed in (0, 10) and error is None else "stop"
    return summary


def main(paths):
    status = 0
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                print(json.dumps(read(json.load(f)), sort_keys=True))
        except Refused as refused:
            print("%s: refused: %s" % (path, refused), file=sys.stderr)
            status = max(status, 2 if isinstance(refused, NotThisFormat) else 1)
        except (KeyError, TypeError, ValueError) as error:
            print("%s: not a 1.0 report: %s: %s" % (path, type(error).__name__, error), file=sys.stderr)
            status = max(status, 1)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
