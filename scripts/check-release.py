#!/usr/bin/env python3
"""check-release.py - checks a release ZIP as its receiver would.

Usage: check-release.py ZIP [--tested BUILD_BIN] [--source DIR] [--ca CA.pem [--timestamped]]

Checks that the ZIP holds exactly the release's files under one top folder,
that SHA256SUMS matches every other file, that the DLL passes check-dll.py
and is at most 160 KiB, that an address of the stripped DLL resolves to a
source line through qlffhook.dll.debug, that both import libraries name the
three entry points, that the integration text and teskhost's manual are
there, and that every link of a shipped document resolves inside the ZIP
(to a file, and to a heading of a document) and that no shipped document
names a path of the sources that the ZIP does not hold. With --tested,
the DLL, teskhost.exe and the MinGW import library must be byte for byte the
ones the test suite ran (unsigned release only). With --source, the build
record must say what the source tree DIR is now: its commit, whether it is a
clean checkout of it, and the digest of its files; a ZIP made before the tree
changed is refused; and each text of the sources that the ZIP holds (its
documents, the report's schema, the header, the .def) must be what DIR's own
makes (scripts/lib/shipped_texts.py), byte for byte. With --ca, the DLL and
teskhost.exe must carry Authenticode signatures that verify against CA, and
a copy with one byte changed must not; with --timestamped as well, the
signatures must carry a timestamp that verifies."""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import fixed_texts  # noqa: E402
import shipped_texts  # noqa: E402

TRIPLE = "i686-w64-mingw32"
EXPORTS = ("TeskInstallerCustomHookInitSession", "TeskInstallerCustomHookProc", "TeskInstallerCustomHookCloseSession")
# The binaries and what the packaging writes, and the texts of the sources (shipped_texts.SHIPPED).
FILES = {"qlffhook.dll", "qlffhook.dll.debug", "lib/libqlffhook.dll.a", "lib/qlffhook.lib", "teskhost.exe",
         "BUILD-RECORD.txt", "SHA256SUMS"} | set(shipped_texts.IN_ZIP.values())
REPORT_SCHEMA = "teskhost-report.schema.json"
# What the build record must say, each with a value.
SOURCE_LINES = ("commit", "clean checkout of that commit", "source digest")
RECORD_LINES = SOURCE_LINES + ("SOURCE_DATE_EPOCH", "compiler",
                "C++ runtime linked into the shipped binaries", "binutils", "MinGW-w64 runtime and headers",
                "llvm-dlltool", "JSON library (teskhost.exe)", "CMake", "signed")
SIZE_LIMIT = 160 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, ok, problem):
        if not ok:
            self.problems.append(problem)
        return ok


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def unpack(zip_path, into, checks):
    with zipfile.ZipFile(zip_path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        tops = {name.split("/", 1)[0] for name in names}
        if not checks.expect(len(tops) == 1, "not one top folder: %s" % sorted(tops)):
            return None
        top = tops.pop()
        expected_top = os.path.basename(zip_path)[:-len(".zip")]
        checks.expect(top == expected_top, "top folder %s, expected %s" % (top, expected_top))
        inside = {name.split("/", 1)[1] for name in names}
        checks.expect(inside == FILES, "files %s, expected %s" % (sorted(inside), sorted(FILES)))
        archive.extractall(into)
    return os.path.join(into, top)


def check_sums(root, checks):
    listed = {}
    with open(os.path.join(root, "SHA256SUMS")) as sums:
        for line in sums:
            match = re.fullmatch(r"([0-9a-f]{64})  (.+)\n", line)
            if checks.expect(match, "SHA256SUMS: malformed line %r" % line):
                listed[match.group(2)] = match.group(1)
    checks.expect(set(listed) == FILES - {"SHA256SUMS"},
                  "SHA256SUMS lists %s, expected every other file" % sorted(listed))
    for name, digest in listed.items():
        path = os.path.join(root, name)
        if os.path.exists(path):
            actual = hashlib.sha256(open(path, "rb").read()).hexdigest()
            checks.expect(actual == digest, "SHA256SUMS: %s does not match" % name)


def check_dll(root, checks):
    dll = os.path.join(root, "qlffhook.dll")
    result = run(sys.executable, os.path.join(HERE, "check-dll.py"), TRIPLE + "-objdump", dll)
    print(result.stdout, end="")
    checks.expect(result.returncode == 0, "check-dll: %s" % result.stderr.strip())
    size = os.path.getsize(dll)
    print("check-release: qlffhook.dll is %d bytes" % size)
    checks.expect(size <= SIZE_LIMIT, "qlffhook.dll is %d bytes, more than %d KiB" % (size, SIZE_LIMIT // 1024))


def check_symbols(root, checks):
    """An address of the stripped DLL resolves to a source line only through the .debug file."""
    dll = os.path.join(root, "qlffhook.dll")
    own = run(TRIPLE + "-nm", dll)
    checks.expect("no symbols" in own.stderr, "qlffhook.dll is not stripped")
    symbols = run(TRIPLE + "-nm", dll + ".debug").stdout
    match = re.search(r"^([0-9a-f]+) T _TeskInstallerCustomHookProc$", symbols, re.M)
    if not checks.expect(match, "qlffhook.dll.debug has no symbol for TeskInstallerCustomHookProc"):
        return
    address = "0x" + match.group(1)
    line = run(TRIPLE + "-addr2line", "-f", "-e", dll, address).stdout
    print("check-release: %s in the stripped qlffhook.dll is %s" % (address, " at ".join(line.split())))
    checks.expect(re.search(r"hook/EntryPoints\.cpp:\d+", line),
                  "addr2line did not resolve %s to hook/EntryPoints.cpp through qlffhook.dll.debug: %r" % (address, line))


def check_import_libraries(root, checks):
    for library in ("lib/libqlffhook.dll.a", "lib/qlffhook.lib"):
        symbols = run("llvm-nm", os.path.join(root, library)).stdout
        for name in EXPORTS:
            checks.expect(re.search(r" [TI] __imp__%s$" % name, symbols, re.M),
                          "%s does not import %s" % (library, name))


def check_integration_text(root, checks):
    text = open(os.path.join(root, "INTEGRATION.md"), encoding="utf-8").read()
    for needed in EXPORTS + ("__cdecl", "INSTALLDIR", "Windows XP SP3", fixed_texts.text("kExtnFailed"),
                             fixed_texts.text("kCopyFailed")):
        checks.expect(needed in text, "INTEGRATION.md does not mention %s" % needed)


def check_teskhost_text(root, checks):
    """TESKHOST.md tells how to gate an install on teskhost.exe's verdict."""
    text = open(os.path.join(root, "TESKHOST.md"), encoding="utf-8").read()
    for needed in ("teskhost.exe", "--detailed-exitcode", "--dry-run", REPORT_SCHEMA, "## Gating an install",
                   "mightNotBeReached", "nothingToDo"):
        checks.expect(needed in text, "TESKHOST.md does not mention %s" % needed)


def check_report_schema(root, source, checks):
    """The report's schema is JSON, a schema for major version 1 of teskhost-report (it takes 1.0, and no 2.x), and,
    with --source, the tree's own."""
    path = os.path.join(root, REPORT_SCHEMA)
    try:
        with open(path, encoding="utf-8") as schema_file:
            schema = json.load(schema_file)
    except (OSError, ValueError) as error:
        checks.expect(False, "%s is not a JSON document: %s" % (REPORT_SCHEMA, error))
        return
    checks.expect(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema",
                  "%s is no JSON Schema of draft 2020-12" % REPORT_SCHEMA)
    properties = schema.get("properties", {})
    version = properties.get("version", {}).get("pattern", "")
    version_one = properties.get("format", {}).get("const") == "teskhost-report" and \
        re.search(version, "1.0") is not None and re.search(version, "2.0") is None
    checks.expect(version_one, "%s is not the schema of teskhost-report major version 1" % REPORT_SCHEMA)
    if source:
        own = open(os.path.join(source, "host", REPORT_SCHEMA), "rb").read()
        checks.expect(open(path, "rb").read() == own, "%s differs from the one in %s/host" % (REPORT_SCHEMA, source))


def check_build_record(root, checks):
    text = open(os.path.join(root, "BUILD-RECORD.txt"), encoding="utf-8").read()
    for field in RECORD_LINES:
        found = re.search(r"^%s: (.+)$" % re.escape(field), text, re.MULTILINE)
        checks.expect(found and found.group(1) != "unknown", "BUILD-RECORD.txt: no %s" % field)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        checks.expect("SOURCE_DATE_EPOCH: %s\n" % epoch in text, "BUILD-RECORD.txt: not SOURCE_DATE_EPOCH %s" % epoch)


def record_fields(text):
    return dict(re.findall(r"^([^:\n]+): (.*)$", text, re.MULTILINE))


def check_record_matches_source(root, source, checks):
    """The record describes the tree as it is now, or the ZIP is stale."""
    recorded = record_fields(open(os.path.join(root, "BUILD-RECORD.txt"), encoding="utf-8").read())
    state = run(sys.executable, os.path.join(HERE, "lib", "source-state.py"), source)
    if not checks.expect(state.returncode == 0, "source-state.py %s: %s" % (source, state.stderr.strip())):
        return
    now = record_fields(state.stdout)
    for field in SOURCE_LINES:
        checks.expect(recorded.get(field) == now.get(field),
                      "BUILD-RECORD.txt does not match the sources in %s: it says %s: %s, the tree is %s: %s"
                      % (source, field, recorded.get(field), field, now.get(field)))


def check_texts_are_the_sources(root, source, checks):
    """Each text of the sources that the ZIP holds is what the tree `source` makes of it: a document with its links
    renamed as the ZIP names the files they lead to, any other text as it is."""
    for source_path, shipped_name in shipped_texts.SHIPPED:
        shipped = open(os.path.join(root, *shipped_name.split("/")), "rb").read()
        checks.expect(shipped == shipped_texts.shipped_bytes(source, source_path),
                      "%s is not what %s/%s makes" % (shipped_name, source, source_path))


def check_documents_stay_inside(root, checks):
    """Every link of a shipped document resolves inside the ZIP, and no shipped document names a path of the
    sources that the ZIP does not hold."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root).replace(os.sep, "/")] = open(path, "rb").read()
    problems = shipped_texts.problems(files)
    for problem in problems:
        checks.expect(False, problem)
    if not problems:
        documents = sorted(name for name in files if name.endswith(shipped_texts.DOCUMENT))
        count = sum(len(shipped_texts.links(files[name].decode("utf-8"))) for name in documents)
        print("check-release: %s: %d links, each resolving inside the ZIP; no path of the sources"
              % (", ".join(documents), count))


def check_same_as_tested(root, tested_bin, checks):
    tested = {"qlffhook.dll": "qlffhook.dll", "teskhost.exe": "teskhost.exe",
              "lib/libqlffhook.dll.a": "../hook/libqlffhook.dll.a"}
    for name, built in tested.items():
        same = open(os.path.join(root, name), "rb").read() == open(os.path.join(tested_bin, built), "rb").read()
        checks.expect(same, "%s differs from the one the test suite ran (%s)" % (name, tested_bin))


def check_signatures(root, ca, timestamped, checks):
    for name in ("qlffhook.dll", "teskhost.exe"):
        path = os.path.join(root, name)
        verify = run("osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", path)
        checks.expect(verify.returncode == 0, "%s: the signature does not verify against %s:\n%s"
                      % (name, ca, verify.stdout + verify.stderr))
        if timestamped:
            checks.expect("Timestamp Server Signature verification: ok" in verify.stdout,
                          "%s: no timestamp that verifies against %s" % (name, ca))
        tampered = path + ".tampered"
        data = bytearray(open(path, "rb").read())
        data[len(data) // 3] ^= 0x01
        open(tampered, "wb").write(data)
        refused = run("osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", tampered)
        checks.expect(refused.returncode != 0, "%s with one byte changed still verifies" % name)
        os.remove(tampered)
        if verify.returncode == 0 and refused.returncode != 0:
            print("check-release: %s: signature verified; a copy with one byte changed is refused" % name)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("zip")
    parser.add_argument("--tested", metavar="BUILD_BIN")
    parser.add_argument("--source", metavar="DIR")
    parser.add_argument("--ca", metavar="CA.pem")
    parser.add_argument("--timestamped", action="store_true")
    args = parser.parse_args()

    checks = Checks()
    folder = tempfile.mkdtemp(prefix="check-release.")
    try:
        root = unpack(args.zip, folder, checks)
        complete = root is not None and not checks.problems
        if root is not None:  # the documents that it holds, whatever else it holds
            check_documents_stay_inside(root, checks)
        if complete:
            check_sums(root, checks)
            check_dll(root, checks)
            check_symbols(root, checks)
            check_import_libraries(root, checks)
            check_integration_text(root, checks)
            check_teskhost_text(root, checks)
            check_report_schema(root, args.source, checks)
            check_build_record(root, checks)
            if args.tested:
                check_same_as_tested(root, args.tested, checks)
            if args.source:
                check_record_matches_source(root, args.source, checks)
                check_texts_are_the_sources(root, args.source, checks)
            if args.ca:
                check_signatures(root, args.ca, args.timestamped, checks)
    finally:
        shutil.rmtree(folder)
    for problem in checks.problems:
        print("check-release: %s: %s" % (args.zip, problem), file=sys.stderr)
    if not checks.problems:
        print("check-release: %s: all checks passed" % args.zip)
    return 1 if checks.problems else 0


if __name__ == "__main__":
    sys.exit(main())
