#!/usr/bin/env python3
"""check_schema_refusals.py - holds the report's schema to what it must refuse and what it must take, on the suite's reports.

Usage: check_schema_refusals.py SCHEMA FOLDER

The rules: every object is open (a member added by a later minor version is
still a valid report), every enum is closed, the two sets of codes are open
(a code of a later minor version is taken, a code of another form is not),
and every member is required. Each check changes one valid report of FOLDER
(*.json, dry runs and real ones) one way at a time and validates it:
- a member added to an object: still valid;
- a required member left out: refused;
- a value of a JSON type its place does not take: refused;
- a value outside an enum (or other than a const): refused, for each enum
  the schema declares where a report has a value, and for each place that
  the rule names as a closed enum (CLOSED_ENUMS below), so that an enum left
  open (a plain string) is caught too;
- a code that no version has yet, at each open set of codes (OPEN_CODES):
  still valid; a code of another form: refused;
- a contradiction that the schema states (CONTRADICTIONS below): a goal
  reached with a counted check that fails, a detailed exit status that none
  is, one that says otherwise than the goal or than the changes, an exit
  status other than the detailed one where --detailed-exitcode was given, an
  error beside an exit status that is no error's, a code beside the other
  error status, a run that ran without a verdict, a reason about a check
  that names none, a negative duration, a step that succeeded with a
  nonzero code: refused.
That the versions keep their promise to a consumer is the frozen reports'
test (tests/report-format). A place or a contradiction that no report holds
is named as not checked (a run of a few of the tests writes few reports).
Each kind of change is made once per place (its path, indexes as *), on the
first report that has it."""
import copy
import glob
import json
import os
import sys
from functools import partial

import jsonschema

# The places that hold a closed enum, by their path in a report.
CLOSED_ENUMS = [
    "/hook/versionFrom",
    "/machine/kind",
    "/inputs/holds/*/kind",
    "/inputs/holds/*/access",
    "/inputs/holds/*/sharing",
    "/fileCallsRecorded/how",
    "/calls/*/call",
    "/calls/*/lines/*/prediction/step",
    "/calls/*/lines/*/prediction/outcome",
    "/calls/*/lines/*/prediction/certainty",
    "/calls/*/fileCalls/*/function",
    "/calls/*/fileCalls/*/certainty",
    "/calls/*/fileCalls/*/changes/*/change",
    "/payload/action",
    "/outcome/prediction",
    "/outcome/detailedExitStatus",
    "/calls/*/fileCalls/*/holders/*/kind",
    "/calls/*/fileCalls/*/holders/*/access",
    "/calls/*/fileCalls/*/holders/*/sharing",
    "/calls/*/steps/*/step",
    "/calls/*/steps/*/outcome",
    "/calls/*/steps/*/call",
    "/calls/*/steps/*/certainty",
    "/calls/*/steps/*/holders/*/kind",
    "/calls/*/steps/*/holders/*/access",
    "/calls/*/steps/*/holders/*/sharing",
    "/verdict/how",
    "/verdict/goal",
    "/verdict/certainty",
    "/verdict/intent",
    "/verdict/checks/*/check",
    "/verdict/checks/*/result",
    "/verdict/checks/*/found",
    "/verdict/checks/*/certainty",
    "/verdict/reasons/*/check",
]

# The open sets of codes: a code that no version has yet is taken, one of another form is not.
OPEN_CODES = [
    "/outcome/error/code",
    "/verdict/reasons/*/code",
]
A_LATER_CODE = "aCodeOfALaterMinorVersion"
NOT_A_CODE = "not a code"

OUTSIDE = "a value outside every enum"
ADDED = "aMemberOfALaterMinorVersion"
# One value of each JSON type, as a schema's "type" names them.
SAMPLES = [("null", None), ("boolean", True), ("integer", 7), ("number", 0.5), ("string", "text"), ("array", []),
           ("object", {})]


def json_type(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    return {float: "number", str: "string", list: "array", dict: "object"}[type(value)]


def pattern(path):
    return "/" + "/".join("*" if isinstance(part, int) else part for part in path)


class Schema:
    def __init__(self, document):
        self.root = document
        self.validator = jsonschema.Draft202012Validator(document)

    def resolve(self, schema):
        while isinstance(schema, dict) and "$ref" in schema:
            ref = schema["$ref"]
            assert ref.startswith("#/"), ref
            schema = self.root
            for part in ref[2:].split("/"):
                schema = schema[part]
        return schema

    def valid(self, schema, instance):
        """Whether `instance` is valid under `schema`, a part of the whole (its $refs resolved against it)."""
        if schema is True or schema is False:
            return schema
        whole = dict(schema)
        whole["$defs"] = self.root.get("$defs", {})
        return jsonschema.Draft202012Validator(whole).is_valid(instance)

    def applying(self, schema, instance):
        """The subschemas that apply to `instance` itself: `schema` with its $refs, allOf, the if/then/else
        branch the instance takes, and the oneOf/anyOf branches it matches."""
        schema = self.resolve(schema)
        if not isinstance(schema, dict):
            return []
        found = [schema]
        for part in schema.get("allOf", []):
            found += self.applying(part, instance)
        for key in ("oneOf", "anyOf"):
            for part in schema.get(key, []):
                if self.valid(self.resolve(part), instance):
                    found += self.applying(part, instance)
        if "if" in schema:
            branch = schema.get("then" if self.valid(schema["if"], instance) else "else")
            if branch is not None:
                found += self.applying(branch, instance)
        return found

    def allowed_types(self, schema):
        """The JSON types a place takes under `schema`, or None where it takes any."""
        schema = self.resolve(schema)
        if not isinstance(schema, dict):
            return None
        sets = []
        if "type" in schema:
            types = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
            sets.append(set(types) | ({"integer"} if "number" in types else set()))
        if "const" in schema:
            sets.append({json_type(schema["const"])})
        if "enum" in schema:
            sets.append({json_type(value) for value in schema["enum"]})
        for key in ("oneOf", "anyOf"):
            if key in schema:
                branches = [self.allowed_types(part) for part in schema[key]]
                sets.append(None if None in branches else set().union(*branches))
        for part in schema.get("allOf", []):
            sets.append(self.allowed_types(part))
        sets = [s for s in sets if s is not None]
        if not sets:
            return None
        return set.intersection(*sets)


def places(schema, place_schema, instance, path):
    """Each place of the report: (path, value, the schema its parent gives it, the subschemas that apply)."""
    applying = schema.applying(place_schema, instance)
    yield path, instance, place_schema, applying
    if isinstance(instance, dict):
        for name, value in instance.items():
            for part in applying:
                if name in part.get("properties", {}):
                    yield from places(schema, part["properties"][name], value, path + [name])
                    break
    elif isinstance(instance, list):
        for index, value in enumerate(instance):
            for part in applying:
                if "items" in part:
                    yield from places(schema, part["items"], value, path + [index])
                    break


def changed(document, path, change):
    copied = copy.deepcopy(document)
    parent = copied
    for part in path[:-1]:
        parent = parent[part]
    change(parent, path[-1]) if path else None
    return copied


def left_out(document, path, name):
    copied = copy.deepcopy(document)
    target = copied
    for part in path:
        target = target[part]
    del target[name]
    return copied


def set_value(value):
    def change(parent, key):
        parent[key] = value
    return change


def mutations(schema, document):
    """Each change of one place of `document`: (what, where, a function that makes the changed document, whether
    it is valid). The document is copied only for a change that is checked: most changes are made once, on an
    earlier report."""
    for path, value, place_schema, applying in places(schema, schema.root, document, []):
        where = pattern(path)
        if isinstance(value, dict):
            if path:
                added = partial(changed, document, path, lambda parent, key: parent[key].__setitem__(ADDED, 1))
            else:
                added = partial(dict, document, **{ADDED: 1})
            yield "a member added", where, added, True
            for name in sorted({name for part in applying for name in part.get("required", []) if name in value}):
                yield "required member left out", where + "/" + name, partial(left_out, document, path, name), False
        if not path:
            continue
        allowed = schema.allowed_types(place_schema)
        if allowed is not None:
            for type_name, sample in SAMPLES:
                if type_name not in allowed and not (type_name == "integer" and "number" in allowed):
                    yield "a value of type %s" % type_name, where, partial(changed, document, path, set_value(sample)), \
                        False
                    break
        for part in applying:
            if "enum" in part:
                yield "a value outside the enum", where, partial(changed, document, path, set_value(OUTSIDE)), False
            if "const" in part:
                other = OUTSIDE if part["const"] != OUTSIDE else "another"
                yield "a value other than the const", where, partial(changed, document, path, set_value(other)), False
        if where in CLOSED_ENUMS:
            yield "a value outside a closed enum", where, partial(changed, document, path, set_value(OUTSIDE)), False
        if where in OPEN_CODES:
            yield "a code of a later minor version", where, partial(changed, document, path, set_value(A_LATER_CODE)), \
                True
            yield "a code of another form", where, partial(changed, document, path, set_value(NOT_A_CODE)), False


def counted_check(document, result):
    """The index of the verdict's first counted check with that result, or None."""
    verdict = document.get("verdict") or {}
    for index, check in enumerate(verdict.get("checks", [])):
        if check.get("counts") is True and check.get("result") == result:
            return index
    return None


def succeeded_step(document):
    """(call, step) of the first step that succeeded with code 0, or None."""
    for c, call in enumerate(document.get("calls", [])):
        for s, step in enumerate(call.get("steps", [])):
            if step.get("outcome") == "succeeded" and step.get("code") == 0:
                return c, s
    return None


def detailed(document):
    return (document.get("outcome") or {}).get("detailedExitStatus")


# The error codes of each exit status, as the schema documents them ($defs usageCode and cannotRunCode).
CODES = {"usageCode": set(), "cannotRunCode": set()}


def detailed_asked(document):
    return ((document.get("inputs") or {}).get("detailedExitcode")) is True


def error(document):
    return (document.get("outcome") or {}).get("error")


def reason_with(document, code):
    """The index of the verdict's first reason with that code, or None."""
    for index, reason in enumerate((document.get("verdict") or {}).get("reasons", [])):
        if reason.get("code") == code:
            return index
    return None


def goal(document):
    return (document.get("verdict") or {}).get("goal")


# Contradictions the schema states, each made on a report that holds its
# place without contradiction: (name, whether the report serves, the change).
CONTRADICTIONS = [
    ("a goal reached with a counted check that fails",
     lambda d: goal(d) == "reached" and counted_check(d, "holds") is not None,
     lambda d: d["verdict"]["checks"][counted_check(d, "holds")].__setitem__("result", "fails")),
    ("a detailed exit status that none is (7)",
     lambda d: detailed(d) is not None,
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 7)),
    ("a detailed exit status of 0 with a goal not reached",
     lambda d: detailed(d) == 12 and goal(d) == "notReached",
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 0)),
    ("a detailed exit status of 10 with a goal that might not be reached",
     lambda d: detailed(d) == 11 and goal(d) == "mightNotBeReached",
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 10)),
    ("a detailed exit status of 0 with the goal reached and changes made",
     lambda d: detailed(d) == 10 and goal(d) == "reached" and d["verdict"].get("changes") is True,
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 0)),
    ("a detailed exit status of 10 with the goal reached and no change",
     lambda d: detailed(d) == 0 and goal(d) == "reached" and d["verdict"].get("changes") is False,
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 10)),
    ("a detailed exit status of 12 with the goal reached and every call returning 0",
     lambda d: detailed(d) == 10 and all(call.get("result") == 0 for call in d.get("calls", [])),
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 12)),
    ("a step that succeeded with a nonzero code",
     lambda d: succeeded_step(d) is not None,
     lambda d: d["calls"][succeeded_step(d)[0]]["steps"][succeeded_step(d)[1]].__setitem__("code", 5)),
    ("exit status 0 beside a detailed exit status of 10 where --detailed-exitcode was given",
     lambda d: detailed(d) == 10 and detailed_asked(d),
     lambda d: d["outcome"].__setitem__("exitStatus", 0)),
    ("exit status 10 beside a detailed exit status of 12 where --detailed-exitcode was given",
     lambda d: detailed(d) == 12 and detailed_asked(d),
     lambda d: d["outcome"].__setitem__("exitStatus", 10)),
    ("an error beside exit status 0",
     lambda d: error(d) is not None,
     lambda d: d["outcome"].update(exitStatus=0, detailedExitStatus=0)),
    ("an error whose detailed exit status is not its exit status",
     lambda d: error(d) is not None and detailed(d) == 2,
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 1)),
    ("a usage error's code beside exit status 1",
     lambda d: (error(d) or {}).get("code") in CODES["usageCode"],
     lambda d: d["outcome"].update(exitStatus=1, detailedExitStatus=1)),
    ("a code of a run that could not run beside exit status 2",
     lambda d: (error(d) or {}).get("code") in CODES["cannotRunCode"],
     lambda d: d["outcome"].update(exitStatus=2, detailedExitStatus=2)),
    ("a run that ran with a detailed exit status of 1",
     lambda d: error(d) is None and detailed(d) == 0 and not detailed_asked(d),
     lambda d: d["outcome"].__setitem__("detailedExitStatus", 1)),
    ("a usage error with a verdict",
     lambda d: error(d) is None and d.get("verdict") is not None,
     lambda d: d["outcome"].update(error={"code": "commandLine", "message": "unknown option"}, exitStatus=2,
                                   detailedExitStatus=2)),
    ("a run that ran without a verdict",
     lambda d: error(d) is None and d.get("verdict") is not None,
     lambda d: d.__setitem__("verdict", None)),
    ("a reason about a check that names none",
     lambda d: reason_with(d, "checkFails") is not None,
     lambda d: d["verdict"]["reasons"][reason_with(d, "checkFails")].__setitem__("check", None)),
    ("a reason about a call that names a check",
     lambda d: reason_with(d, "callReturnedNonzero") is not None,
     lambda d: d["verdict"]["reasons"][reason_with(d, "callReturnedNonzero")].__setitem__("check", "pluginAbsent")),
    ("a negative duration",
     lambda d: "durationMs" in d.get("run", {}),
     lambda d: d["run"].__setitem__("durationMs", -1)),
]


def contradicted(document, change):
    changed_document = copy.deepcopy(document)
    change(changed_document)
    return changed_document


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = Schema(json.load(schema_file))
    for name, codes in CODES.items():
        codes.update(entry["const"] for entry in schema.root["$defs"][name]["oneOf"])
    reports = sorted(glob.glob(os.path.join(sys.argv[2], "*.json")))
    done = set()
    failures = []
    checked = 0
    contradictions_made = set()
    for report in reports:
        with open(report, encoding="utf-8") as report_file:
            document = json.load(report_file)
        if not schema.validator.is_valid(document):
            continue  # validate_reports.py says why
        name = os.path.basename(report)
        for what, where, make_changed, valid in mutations(schema, document):
            if (what, where) in done:
                continue
            done.add((what, where))
            checked += 1
            if schema.validator.is_valid(make_changed()) != valid:
                failures.append("%s: %s at %s: %s" % (name, what, where, "refused" if valid else "still valid"))
        for what, serves, change in CONTRADICTIONS:
            if what in contradictions_made or not serves(document):
                continue
            contradictions_made.add(what)
            checked += 1
            if schema.validator.is_valid(contradicted(document, change)):
                failures.append("%s: %s: still valid" % (name, what))
    for failure in failures:
        print(failure, file=sys.stderr)
    unchecked = [where for where in CLOSED_ENUMS if ("a value outside a closed enum", where) not in done]
    unchecked += [where for where in OPEN_CODES if ("a code of a later minor version", where) not in done]
    unchecked += [what for what, _, _ in CONTRADICTIONS if what not in contradictions_made]
    if unchecked:
        print("check_schema_refusals: not checked, as no report holds them: %s" % ", ".join(unchecked))
    print("check_schema_refusals: %d changes of %d reports, %d as the schema's rules say" %
          (checked, len(reports), checked - len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
