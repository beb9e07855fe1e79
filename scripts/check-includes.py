#!/usr/bin/env python3
"""check-includes.py - fails when an include runs from a lower folder up to a higher one.

Usage: check-includes.py [SOURCE]   (the source tree; by default this script's)

The folders of the code, and what each may include besides itself: anything
below it, as LAYERS says, and so on down. A folder not in LAYERS (tests/,
fuzz/, bench/, examples/) sits above them all and may include anything.
Every #include of a file in a folder of LAYERS is found as the compiler
finds it: beside the including file first, else the one file of the tree
whose path ends with the included name. A header that the build makes from
a data file ("fixed-texts.inc" from "fixed-texts.json") belongs to the
data file's folder. An include that names no file of the tree, or one
that two files could be, is an error too: the check cannot place it.
Exits 1, naming each include that is refused, else 0.
"""

import os
import re
import sys

# Each folder, and the folders directly below it.
LAYERS = {
    "include": [],
    "platform": ["include"],
    "phase_call": ["include"],
    "sharedprocs": ["platform", "phase_call"],
    "dll_runtime": ["platform", "phase_call"],
    "hook": ["sharedprocs", "dll_runtime"],
    "host": ["hook"],
}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".inc", ".rc.in")
# The preprocessor's include line, in either form; the angle form is checked where it names a file of the tree.
_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)


def below(folder):
    """Every folder that `folder` may include, itself among them."""
    reachable = {folder}
    waiting = [folder]
    while waiting:
        for lower in LAYERS.get(waiting.pop(), []):
            if lower not in reachable:
                reachable.add(lower)
                waiting.append(lower)
    return reachable


def tree_files(source):
    """Every file of the tree, as a path relative to `source` with / between names; build folders and hidden ones
    left out."""
    files = []
    for folder, subfolders, names in os.walk(source):
        subfolders[:] = sorted(name for name in subfolders if not name.startswith(".") and name != "build")
        relative = os.path.relpath(folder, source)
        for name in names:
            files.append(name if relative == "." else (relative.replace(os.sep, "/") + "/" + name))
    return files


def top_folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def resolve(including, included, files, by_suffix):
    """The tree's file that `included`, as `including` names it, is; or (None, why)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if beside in files:
        return beside, None
    candidates = by_suffix.get(included.split("/")[-1], [])
    candidates = [path for path in candidates if path == included or path.endswith("/" + included)]
    if not candidates:
        stem, extension = os.path.splitext(included)
        if extension == ".inc":
            candidates = [path for path in by_suffix.get(stem.split("/")[-1] + ".json", [])]
    if len(candidates) == 1:
        return candidates[0], None
    if not candidates:
        return None, "names no file of the tree"
    return None, "could be any of " + ", ".join(sorted(candidates))


def check(source):
    """Each include refused, as one line."""
    files = tree_files(source)
    known = set(files)
    by_suffix = {}
    for path in files:
        by_suffix.setdefault(path.split("/")[-1], []).append(path)
    refused = []
    for path in files:
        folder = top_folder(path)
        if folder not in LAYERS or not path.endswith(SOURCE_SUFFIXES):
            continue
        with open(os.path.join(source, path), encoding="utf-8", errors="replace") as text:
            content = text.read()
        allowed = below(folder)
        for match in _INCLUDE.finditer(content):
            form, included = match.group(1), match.group(2)
            line = content.count("\n", 0, match.start()) + 1
            found, why = resolve(path, included, known, by_suffix)
            if found is None:
                if form == '"':
                    refused.append('%s:%d: "%s" %s' % (path, line, included, why))
                continue
            if top_folder(found) not in allowed:
                refused.append("%s:%d: includes %s: from %s/ up to %s/" % (path, line, found, folder, top_folder(found)))
    return refused


def main(arguments):
    source = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
    refused = check(os.path.abspath(source))
    for line in refused:
        print(line)
    if refused:
        print("check-includes: %d includes run up; the folders, lowest first: %s" %
              (len(refused), ", ".join("%s/ (above %s)" % (folder, ", ".join(lower) or "nothing")
                                       for folder, lower in LAYERS.items())), file=sys.stderr)
        return 1
    print("check-includes: every include of %s runs down" % ", ".join(folder + "/" for folder in LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
