#!/usr/bin/env python3
"""shipped_texts.py - the texts of the sources that the release ZIP holds, each under its name there.

Usage: shipped_texts.py stage SOURCE DIR    writes each shipped text of the tree SOURCE into DIR

The one place that says which texts ship and as what (SHIPPED), and how a
document's links follow them: a document of docs/ links a file of the
sources by its path there ([the report's format](teskhost-report.md)), so
that its links work in the sources; in the ZIP each link to a shipped file
is rewritten to that file's name in the ZIP (TESKHOST-REPORT.md). Nothing
else of a text changes. The release staging writes the texts
(cmake/ReleaseStaging.cmake), and scripts/check-release.py holds a ZIP to
them and to the rule that a shipped document's links resolve inside the ZIP
and that it names no path of the sources that the ZIP does not hold
(problems()).
"""
import os
import posixpath
import re
import sys

# Each text of the sources that the ZIP holds: its path in the sources, and its name in the ZIP.
SHIPPED = (
    ("docs/integration.md", "INTEGRATION.md"),
    ("docs/teskhost.md", "TESKHOST.md"),
    ("docs/teskhost-report.md", "TESKHOST-REPORT.md"),
    ("host/teskhost-report.schema.json", "teskhost-report.schema.json"),
    ("include/qlffhook.h", "include/qlffhook.h"),
    ("hook/qlffhook.def", "qlffhook.def"),
)
IN_ZIP = dict(SHIPPED)
DOCUMENT = ".md"
# A file of C or C++ source, by its name.
SOURCE_FILE = re.compile(r"(?<![\w.-])[\w-]+\.(?:cpp|cc|c|h|inc)\b")
CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shipped_documents():
    """The names in the ZIP of the shipped documents."""
    return [shipped for source, shipped in SHIPPED if source.endswith(DOCUMENT)]


# ---- Reading a document: its links and its headings

def _masked(text):
    """`text` with its fenced code blocks, inline code spans and HTML comments blanked (same length, newlines kept):
    what is left is where links and headings are."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    text = re.sub(r"(?ms)^(```|~~~).*?^\1[^\n]*$", blank, text)
    text = re.sub(r"(?s)<!--.*?-->", blank, text)
    return re.sub(r"(`+)(?!`).+?(?<!`)\1(?!`)", blank, text)


# An inline link or image: [text](target "title"); a reference definition: [label]: target; an autolink: <scheme:...>.
_INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
_DEFINITION = re.compile(r"(?m)^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
_AUTOLINK = re.compile(r"<([A-Za-z][A-Za-z0-9+.-]*:[^\s<>]*)>")
_HREF = re.compile(r"<a\s[^>]*\bhref=\"([^\"]*)\"", re.I)


def links(text):
    """Each link target of a Markdown text, outside code, as (start, end) of the target in `text`, in order."""
    plain = _masked(text)
    found = []
    for pattern in (_INLINE, _DEFINITION, _AUTOLINK, _HREF):
        found += [match.span(1) for match in pattern.finditer(plain)]
    return sorted(found)


def anchors(text):
    """The anchors of a Markdown text's headings, as GitHub makes them: lower case, punctuation dropped, blanks as
    hyphens, a repeated one numbered (-1, -2, ...)."""
    made = []
    for line in _masked_headings(text):
        slug = re.sub(r"[^\w\- ]", "", line.strip().lower()).replace(" ", "-")
        count = sum(1 for m in made if m == slug or re.fullmatch(re.escape(slug) + r"-\d+", m))
        made.append(slug if count == 0 else "%s-%d" % (slug, count))
    return set(made)


def _masked_headings(text):
    """The text of each ATX heading outside fenced code, code spans kept as their text, links as their text."""
    fenced = re.sub(r"(?ms)^(```|~~~).*?^\1[^\n]*$", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    for match in re.finditer(r"(?m)^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$", fenced):
        heading = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", match.group(1))
        yield heading.replace("`", "")


# ---- The documents as the ZIP holds them

def rewrite_links(text, source_path):
    """A document of the sources at `source_path`, with each link to a shipped file of the sources rewritten to its
    name in the ZIP, relative to where the document lies there."""
    folder = posixpath.dirname(source_path)
    shipped_folder = posixpath.dirname(IN_ZIP[source_path])
    out, last = [], 0
    for start, end in links(text):
        target = text[start:end]
        path, hash_mark, anchor = target.partition("#")
        if path and "://" not in path and ":" not in path.split("/")[0]:
            resolved = posixpath.normpath(posixpath.join(folder, path))
            if resolved in IN_ZIP:
                target = posixpath.relpath(IN_ZIP[resolved], shipped_folder or ".") + hash_mark + anchor
        out += [text[last:start], target]
        last = end
    return "".join(out + [text[last:]])


def shipped_bytes(source, source_path):
    """The bytes that the ZIP holds for the text `source_path` of the tree `source`."""
    with open(os.path.join(source, *source_path.split("/")), "rb") as f:
        data = f.read()
    if not source_path.endswith(DOCUMENT):
        return data
    return rewrite_links(data.decode("utf-8"), source_path).encode("utf-8")


def stage(source, into):
    for source_path, shipped in SHIPPED:
        target = os.path.join(into, *shipped.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(shipped_bytes(source, source_path))


# ---- The rule: a shipped document's links resolve inside the ZIP, and it names no path of the sources

def source_folders(zip_names):
    """The folders of the sources whose paths a shipped document must not name: every top folder of this checkout
    (and build/, where the presets build) that the ZIP does not hold. docs/ is left out: a document may name another
    of the project's documents, without a link."""
    top = {name for name in os.listdir(CHECKOUT)
           if os.path.isdir(os.path.join(CHECKOUT, name)) and not name.startswith(".")}
    held = {name.split("/", 1)[0] for name in zip_names if "/" in name}
    return sorted((top | {"build"}) - held - {"docs"})


def problems(files):
    """What breaks the rule in the ZIP's `files` (its names, relative to its top folder, each with its bytes): each
    link of a shipped document that does not resolve to a file of the ZIP (and, into a document, to one of its
    headings), and each path of the sources, or name of a C or C++ source file, that the ZIP does not hold."""
    found = []
    names = set(files)
    basenames = {posixpath.basename(name) for name in names}
    folders = source_folders(names)
    source_path = re.compile(r"(?<![\w./-])(?:%s)/[\w./-]*[\w-]" % "|".join(re.escape(f) for f in folders))
    documents = sorted(name for name in names if name.endswith(DOCUMENT))
    for document in documents:
        text = files[document].decode("utf-8")
        line_of = lambda offset: text.count("\n", 0, offset) + 1  # noqa: E731
        for start, end in links(text):
            target = text[start:end]
            why = _unresolved(target, document, files)
            if why:
                found.append("%s:%d: the link %s %s" % (document, line_of(start), target, why))
        paths = list(source_path.finditer(text))
        for match in paths:
            found.append("%s:%d: names %s, a path of the sources that the ZIP does not hold"
                         % (document, line_of(match.start()), match.group(0)))
        in_paths = lambda offset: any(p.start() <= offset < p.end() for p in paths)  # noqa: E731
        for match in SOURCE_FILE.finditer(text):
            if match.group(0) not in basenames and not in_paths(match.start()):
                found.append("%s:%d: names %s, a source file that the ZIP does not hold"
                             % (document, line_of(match.start()), match.group(0)))
    return found


def _unresolved(target, document, files):
    """Why `target`, a link of `document`, does not resolve inside the ZIP; "" where it does."""
    path, _, anchor = target.partition("#")
    if re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", path) or path.startswith("//"):
        return "leads outside the ZIP (name what lies outside it, without a link)"
    resolved = posixpath.normpath(posixpath.join(posixpath.dirname(document), path)) if path else document
    if resolved not in files:
        return "leads to %s, which the ZIP does not hold" % resolved
    if anchor and resolved.endswith(DOCUMENT) and anchor not in anchors(files[resolved].decode("utf-8")):
        return "leads to no heading of %s" % resolved
    return ""


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "stage":
        sys.exit(__doc__.split("\n\n")[1])
    stage(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
