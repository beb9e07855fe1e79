#!/usr/bin/env python3
"""report-members.py - writes the members and codes of teskhost's report into its format's page, from the schema.

Usage: scripts/report-members.py [--check]

Each member of the report is described once, in the schema
(host/teskhost-report.schema.json). docs/teskhost-report.md shows those
descriptions as tables, between its two marks; this script makes the tables
from the schema and writes them there. With --check it writes nothing: it
fails where the page's tables are not what the schema makes, and where an
example report of the page (a ```json block) is not valid under the schema.
"""
import json
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(SOURCE, "host", "teskhost-report.schema.json")
PAGE = os.path.join(SOURCE, "docs", "teskhost-report.md")
BEGIN = "<!-- BEGIN members: made from the schema's descriptions -->\n"
END = "<!-- END members -->\n"
# The object types of $defs, each a table of its own, in this order, with the members that hold them.
OBJECTS = ("call", "line", "stepPrediction", "fileCall", "holder", "step", "verdict", "check", "named")
# The codes' sets: the open set, and each of its sets with what it says beside its codes.
CODE_SETS = (
    ("errorCode", "Error codes", "`outcome.error.code`", "exit status",
     (("cannotRunCode", "1"), ("usageCode", "2"))),
    ("reasonCode", "Reason codes", "`verdict.reasons[].code`", "about",
     (("checkReasonCode", "a check"), ("hookReasonCode", "the hook's step"), ("callReasonCode", "a call"))),
)


def cell(text):
    return text.replace("|", "\\|").replace("\n", " ")


def literal(value):
    return "`%s`" % json.dumps(value, ensure_ascii=False)


def anchor_of(name):
    return "#" + name.lower()


def type_of(node):
    """The member's type in a few words, with a link to the table of an object type."""
    if "$ref" in node:
        name = node["$ref"].rsplit("/", 1)[1]
        if name in OBJECTS:
            return "[`%s`](%s)" % (name, anchor_of(name))
        for open_set, title, _, _, _ in CODE_SETS:
            if name == open_set:
                return "string: a [code](%s)" % anchor_of(title.replace(" ", "-"))
        return name
    if "const" in node:
        return literal(node["const"])
    if "enum" in node:
        return ", ".join(literal(value) for value in node["enum"])
    for key in ("oneOf", "anyOf"):
        if key in node:
            forms = [form for form in node[key] if form.get("type") != "null"]
            nullable = len(forms) < len(node[key])
            kinds = [form.get("properties", {}).get("kind", {}).get("const") for form in forms]
            if len(forms) > 1 and all(kinds):
                text = "object: " + " or ".join("`kind` %s" % literal(kind) for kind in kinds)
            else:
                text = " or ".join(type_of(form) for form in forms)
            return text + (" or `null`" if nullable else "")
    types = node.get("type", "")
    types = types if isinstance(types, list) else [types]
    words = []
    for kind in types:
        if kind == "array":
            words.append("array of " + type_of(node.get("items", {})))
        elif kind == "null":
            words.append("`null`")
        elif kind:
            words.append(kind)
    return " or ".join(words) or "any"


def rows(prefix, node, required=True):
    """The rows of a member and of the members inside it (an object's, an array's items'), in the schema's order."""
    out = []
    if prefix:
        description = node.get("description", "")
        if not required:
            description = ("Not always present. " + description).strip()
        out.append("| `%s` | %s | %s |" % (prefix, cell(type_of(node)), cell(description)))
    for form in objects_inside(node):
        needed = set(form.get("required", []))
        for name, member in form.get("properties", {}).items():
            out += rows(prefix + "." + name if prefix else name, member, name in needed)
    items = node.get("items")
    if isinstance(items, dict) and "$ref" not in items:
        for form in objects_inside(items):
            needed = set(form.get("required", []))
            for name, member in form.get("properties", {}).items():
                out += rows(prefix + "[]." + name, member, name in needed)
    return out


def objects_inside(node):
    """The object forms of a node: itself, or each of its oneOf's objects."""
    if "properties" in node:
        return [node]
    return [form for form in node.get("oneOf", []) if "properties" in form]


def where_used(schema, name):
    """The members that hold an object type of $defs, as rows() names them."""
    found = []

    def walk(node, path):
        if isinstance(node, dict):
            if node.get("$ref") == "#/$defs/" + name:
                found.append(path)
            for key, value in node.items():
                if key == "properties":
                    for member, inner in value.items():
                        walk(inner, path + "." + member if path else member)
                elif key == "items":
                    walk(value, path + "[]")
                elif key in ("oneOf", "anyOf"):
                    for form in value:
                        walk(form, path)
    walk({"properties": schema["properties"]}, "")
    for other in OBJECTS:
        walk(schema["$defs"][other], other)
    return ["`%s`" % path for path in found]


def table(lines):
    return ["| member | type | meaning |", "|---|---|---|"] + lines


def members(schema):
    out = ["### The report", ""]
    out += table(rows("", schema))
    for name in OBJECTS:
        node = schema["$defs"][name]
        used = where_used(schema, name)
        out += ["", "### %s" % name, ""]
        out += [("In %s. %s" % (", ".join(used), node.get("description", ""))).strip(), ""]
        out += table(rows("", node))
    for open_set, title, member, beside, sets in CODE_SETS:
        out += ["", "### %s" % title, ""]
        out += ["%s. %s" % (member, schema["$defs"][open_set]["description"]), ""]
        out += ["| code | %s | meaning |" % beside, "|---|---|---|"]
        for name, said in sets:
            for form in schema["$defs"][name]["oneOf"]:
                out.append("| `%s` | %s | %s |" % (form["const"], said, cell(form.get("description", ""))))
    return "\n".join(out) + "\n"


def current(page, schema):
    start, end = page.index(BEGIN) + len(BEGIN), page.index(END)
    return page[:start] + "\n" + members(schema) + "\n" + page[end:]


def example_problems(page, schema):
    import jsonschema
    problems = []
    blocks = re.findall(r"```json\n(.*?)```\n", page, re.S)
    if not blocks:
        problems.append("the page shows no example report (```json)")
    for number, block in enumerate(blocks, 1):
        try:
            jsonschema.validate(json.loads(block), schema)
        except (ValueError, jsonschema.ValidationError) as error:
            problems.append("example report %d is not valid under the schema: %s" % (number, str(error).split("\n")[0]))
    return problems


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__.split("\n\n")[1])
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()
    if BEGIN not in page or END not in page:
        sys.exit("report-members: %s lacks the marks %r and %r" % (PAGE, BEGIN.strip(), END.strip()))
    made = current(page, schema)
    if not check:
        with open(PAGE, "w", encoding="utf-8") as f:
            f.write(made)
        return 0
    problems = [] if made == page else ["%s: its tables are not what the schema makes: run scripts/report-members.py"
                                         % PAGE]
    problems += example_problems(page, schema)
    for problem in problems:
        print("report-members: %s" % problem, file=sys.stderr)
    if not problems:
        print("report-members: the page's tables are the schema's descriptions; its examples are valid reports")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
