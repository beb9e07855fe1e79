"""conformance_causes - the known causes of a disagreement in the conformance run, and the matching of one to its cause.

A disagreement is the first point at which two answers to one state part:
native against Wine, or a dry run against the real run of the same build (its
lines and status, or the verdict it predicts against the one the real run
measures), or a dry run that changed the machine. Each row of KNOWN_CAUSES names one cause:
a predicate over the state and the disagreement, what each side answers,
what Windows documents, and whose deviation it is ("wine": Wine departs from
Windows and the emulation follows Windows; "ours": a documented limit of the
emulation or of teskhost). Wine's rows are Wine's known deviations, kept as
data in platform/wine-deviations.json and read here: each row of Wine's names
its deviation by the cause it gives, and takes Windows' and Wine's answers
from it. A disagreement that no row matches is unexplained.
"""

import dataclasses
import os
from dataclasses import dataclass, field
from typing import Callable

import data_tables
import fixed_texts
from conformance_states import TOP
from fixed_texts import EXTENSION, EXTENSIONS_FOLDER, PLUGIN, PLUGINS_FOLDER

PREFIX = fixed_texts.LOG_PREFIX

WINE_DEVIATIONS_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "platform",
                                    "wine-deviations.json")
# Wine's known deviations, by the cause that names each.
WINE_DEVIATIONS = {row["cause"]: row for row in data_tables.load(WINE_DEVIATIONS_DATA)["known"]}

NATIVE_WINE = "native/wine"          # left: native real run, right: teskhost.exe under Wine
NATIVE_DRY = "native dry/real"       # left: native dry run, right: native real run
WINE_DRY = "wine dry/real"           # left: Wine dry run, right: Wine real run
DRY_CHANGED = "dry run changed the machine"  # left: the tree before, right: after the dry run
NATIVE_VERDICT = "native dry/real verdict"  # left: the native dry run's verdict, right: the native real run's
WINE_VERDICT = "wine dry/real verdict"      # left: the Wine dry run's verdict, right: the Wine real run's
CHANNELS = (NATIVE_WINE, NATIVE_DRY, WINE_DRY, DRY_CHANGED, NATIVE_VERDICT, WINE_VERDICT)


@dataclass
class Disagreement:
    channel: str
    step: int                 # index into the state's modes
    mode: str
    aspect: str               # "lines", "status", "tree" or "verdict"
    left: object              # the aspect's value on each side
    right: object
    tree_before: dict = field(default_factory=dict)  # the right side's tree before the step
    as_root: bool = True
    dry_lines: list = None    # the lines of the run's dry run and real run, for a verdict's disagreement
    real_lines: list = None

    def first_lines(self):
        """The first pair of log lines that differ, without the hook's prefix (None past an end)."""
        if self.aspect != "lines":
            return None
        for index in range(max(len(self.left), len(self.right))):
            left = self.left[index] if index < len(self.left) else None
            right = self.right[index] if index < len(self.right) else None
            if left != right:
                return _bare(left), _bare(right)
        return None

    def describe(self):
        if self.aspect == "lines":
            left, right = self.first_lines()
            return "first differing line: %r against %r" % (left, right)
        if self.aspect == "tree":
            return "; ".join("%s: %s against %s" % d for d in self.left[:4]) + (" ..." if len(self.left) > 4 else "")
        return "%r against %r" % (self.left, self.right)


def _bare(line):
    if line is None:
        return None
    text = line.decode("utf-8", "replace") if isinstance(line, bytes) else line
    return text[len(PREFIX):] if text.startswith(PREFIX) else text


def _firefox_entry(state, *parts):
    """The relative path (below C:\\Programs' parent, as trees key it) of a Firefox file, or None."""
    firefox = state["firefox"]
    return os.path.join(firefox["name"], *parts) if firefox else None


def _plugin_entry(state, tree):
    plugin = state["firefox"] and state["firefox"]["plugin"]
    if not plugin:
        return None
    return tree.get(_firefox_entry(state, PLUGINS_FOLDER, plugin["name"]))


def _lines_are(disagreement, left_end, right_end):
    lines = disagreement.first_lines()
    return bool(lines) and lines[0] is not None and lines[1] is not None and \
        lines[0].endswith(left_end) and lines[1].endswith(right_end)


COPY_FAILED = fixed_texts.text("kCopyFailed")
COPY_DONE = fixed_texts.text("kCopyDone")
EXTN_FAILED = fixed_texts.text("kExtnFailed")
EXTN_DONE = fixed_texts.text("kExtnDone")
DELETE_FAILED = fixed_texts.text("kDeleteFailed")
DELETE_DONE = fixed_texts.text("kDeleteDone")


def _wine_overwrote(bit, only_as_root):
    """Wine's copy went over a plug-in with that attribute bit, where the other side (Windows' rule) refused."""
    def predicate(state, d):
        entry = _plugin_entry(state, d.tree_before)
        return d.channel in (NATIVE_WINE, WINE_DRY) and d.mode in ("install", "reinstall") and \
            (d.as_root or not only_as_root) and entry is not None and entry[bit] and \
            _lines_are(d, COPY_FAILED, COPY_DONE)
    return predicate


def _wine_kept_target_attributes(state, d):
    """Lines agree; the trees differ only in the attribute bits of files that Wine's copy wrote over (Wine's bits
    are the ones the file had before), and of new copies made from such a file (their hidden bit is their
    source's on each side; the hook clears read-only on its copy)."""
    if d.channel != NATIVE_WINE or d.aspect != "tree" or not d.left:
        return False
    kept, copies = [], []
    for path, native, wine in d.left:
        if native is None or wine is None or native[0] != "file" or native[:2] != wine[:2] or native == wine:
            return False
        before = d.tree_before.get(path)
        if before is not None and before[0] == "file" and wine[2:] == before[2:]:
            kept.append((native, wine))
        else:
            copies.append((native, wine))
    return bool(kept) and all(
        any(native[1] == source[0][1] and native[3] == source[0][3] and wine[3] == source[1][3] for source in kept)
        for native, wine in copies)


def _run_holds(state, d):
    """The holds of the run in which the disagreement arose."""
    run_holds = state.get("run_holds") or []
    return run_holds[d.step] if d.step < len(run_holds) else []


def _wine_writes_into_delete_pending_plugin(state, d):
    """Pre-payload deleted the Firefox plug-in while a program held it open sharing writing and deleting: its
    name stays, pending, until that program closes it. Windows refuses the copy onto that name (the emulation and
    both dry runs predict so); Wine 8.0 writes the copy into the pending file, which then goes with its holder."""
    plugin = "\\plugins\\" + PLUGIN.lower()
    held = any(hold["kind"] == "in-use" and {"write", "delete"} <= set(hold["sharing"].split(","))
               and hold["path"].lower().endswith(plugin) for hold in _run_holds(state, d))
    return d.channel in (NATIVE_WINE, WINE_DRY) and d.mode in ("install", "reinstall") and held and \
        _lines_are(d, COPY_FAILED, COPY_DONE)


def _wine_shell_takes_long_prefix(state, d):
    """Firefox's Path begins \\\\?\\: the emulation (and the Windows dry run) answer as the shell documents it,
    refusing such a path, where Wine's shell deletes the extension folder, or answers 0 when its parent is missing.
    Where something in the folder stays all the same (held), both fail, and Wine's shell has deleted the rest: the
    folders differ only below the extension folder, in what the emulation kept (as it was) and Wine took away or
    left without its read-only bit."""
    app_paths = state.get("registry", {}).get("app_paths")
    if d.channel not in (NATIVE_WINE, WINE_DRY) or not app_paths or \
            not app_paths.get("path", "").startswith("\\\\?\\"):
        return False
    if d.aspect == "tree":
        extension = _firefox_entry(state, EXTENSIONS_FOLDER, EXTENSION)
        return d.channel == NATIVE_WINE and d.mode in ("install", "reinstall") and bool(d.left) and all(
            extension is not None and path.lower().startswith(extension.lower()) and native is not None and
            native == d.tree_before.get(path) and (wine is None or wine[:2] == native[:2])
            for path, native, wine in d.left)
    return _lines_are(d, EXTN_FAILED, EXTN_DONE)


def _wine_takes_long_paths(state, d):
    """INSTALLDIR makes the plug-in's source MAX_PATH characters long: the native run refuses its payload before
    the first call (exit status 2, no line), as Windows' file calls refuse such a path where long paths are not
    enabled; Wine takes the path, lays the payload down and runs."""
    return d.channel == NATIVE_WINE and state.get("installdir_form") == "too-long" and \
        d.mode in ("install", "reinstall") and d.aspect == "lines" and not d.left and bool(d.right)


def _mapped_entries(holds):
    """The tree paths (below C:\\Programs, in lower case) of the files mapped into a running program's memory."""
    top = "c:\\" + TOP.lower() + "\\"
    return {hold["path"].lower()[len(top):].replace("\\", os.sep) for hold in holds
            if hold["kind"] == "mapped" and hold["path"].lower().startswith(top)}


def _wine_deleted_mapped_file(state, d):
    """Wine deletes a file mapped into a program's memory (teskhost.exe maps it for the run: the name goes when
    the run ends), where Windows refuses: the plug-in's delete is done, not failed; a mapped product file is taken
    away by the uninstall; and the shell, deleting the old extension, deletes the mapped file and the rest of its
    folder before it stops at that folder, where Windows stops at the mapped file."""
    mapped = _mapped_entries(_run_holds(state, d))
    if not mapped:
        return False
    if d.aspect == "lines":
        plugin = _firefox_entry(state, PLUGINS_FOLDER, state["firefox"]["plugin"]["name"]) \
            if state["firefox"] and state["firefox"]["plugin"] else None
        return d.channel in (NATIVE_WINE, WINE_DRY) and plugin is not None and plugin.lower() in mapped and \
            _lines_are(d, DELETE_FAILED, DELETE_DONE)
    if d.channel != NATIVE_WINE or d.aspect != "tree" or not d.left:
        return False
    # What stays on Windows' side and not under Wine: the mapped files, and what lies beside them.
    folders = {os.path.dirname(path) for path in mapped}
    return all(native is not None and wine is None and
               (path.lower() in mapped or any(path.lower().startswith(folder + os.sep) for folder in folders))
               for path, native, wine in d.left)


@dataclass
class KnownCause:
    name: str
    channels: tuple
    predicate: Callable
    emulation: str   # what the native build (or its dry run) answers
    wine: str        # what teskhost.exe answers under Wine
    windows: str     # Windows' documented answer
    whose: str       # "wine" or "ours"
    # The verdict's checks that the deviation changes. With WINE_VERDICT among
    # its channels, a row explains a Wine dry run's verdict that differs from
    # its real run's where it explains the run's lines (the dry run answers as
    # Windows does, the real run as Wine does) and only these checks differ.
    verdict_checks: tuple = ()


PLUGIN_CHECKS = ("pluginEqualsProductCopy", "pluginAbsent")
# A plug-in deleted where the other side keeps it also decides whether the
# old extension's step is reached, so whether its folder counts.
PLUGIN_AND_EXTENSION_CHECKS = PLUGIN_CHECKS + ("oldExtensionAbsent",)


def _differing_checks(disagreement):
    """The names of the checks whose result or finding differs between the two verdicts."""
    def by_name(verdict):
        return {check[0]: check[:4] for check in (verdict or {}).get("checks", [])}
    left, right = by_name(disagreement.left), by_name(disagreement.right)
    return {name for name in set(left) | set(right) if left.get(name) != right.get(name)}


def _verdict_follows_the_run(state, disagreement, cause):
    """The row explains the run's own lines (the dry run's against the real run's), and the verdicts differ only
    in the checks that the deviation changes."""
    if disagreement.dry_lines is None or disagreement.real_lines is None:
        return False
    run = dataclasses.replace(disagreement, channel=WINE_DRY, aspect="lines", left=disagreement.dry_lines,
                              right=disagreement.real_lines)
    return cause.predicate(state, run) and _differing_checks(disagreement) <= set(cause.verdict_checks)


def _wine_cause(cause, channels, predicate, emulation, verdict_checks=()):
    """A row of Wine's: its deviation's row in platform/wine-deviations.json, found by `cause`, gives what Windows
    documents and what Wine answers; a cause that the data does not have is an error."""
    try:
        deviation = WINE_DEVIATIONS[cause]
    except KeyError:
        raise KeyError("%s has no deviation whose cause is %s" % (WINE_DEVIATIONS_DATA, cause)) from None
    return KnownCause(name=cause, channels=channels, predicate=predicate, emulation=emulation,
                      wine=deviation["wine"], windows=deviation["windows"], whose="wine",
                      verdict_checks=verdict_checks)


KNOWN_CAUSES = [
    _wine_cause(
        "wine-shell-takes-long-prefix-path", (NATIVE_WINE, WINE_DRY, WINE_VERDICT), _wine_shell_takes_long_prefix,
        emulation="SHFileOperationW on a \\\\?\\ path answers DE_INVALIDFILES (0x7C) and deletes nothing: "
                  "\"%s\"" % EXTN_FAILED,
        verdict_checks=("oldExtensionAbsent",)),
    _wine_cause(
        "wine-root-overwrites-read-only-file", (NATIVE_WINE, WINE_DRY, WINE_VERDICT),
        _wine_overwrote(2, only_as_root=True),
        emulation="CopyFileW onto a read-only plug-in fails with ERROR_ACCESS_DENIED: \"%s\"" % COPY_FAILED,
        verdict_checks=PLUGIN_CHECKS),
    _wine_cause(
        "wine-overwrites-hidden-file", (NATIVE_WINE, WINE_DRY, WINE_VERDICT), _wine_overwrote(3, only_as_root=False),
        emulation="CopyFileW onto a hidden plug-in fails with ERROR_ACCESS_DENIED",
        verdict_checks=PLUGIN_CHECKS),
    _wine_cause(
        "wine-copy-keeps-target-attributes", (NATIVE_WINE,), _wine_kept_target_attributes,
        emulation="the copy carries its source's read-only and hidden bits"),
    _wine_cause(
        "wine-writes-into-delete-pending-file", (NATIVE_WINE, WINE_DRY, WINE_VERDICT),
        _wine_writes_into_delete_pending_plugin,
        emulation="the plug-in deleted while a program holds it open sharing deleting keeps its name, which "
                  "nothing can open: CopyFileW onto it fails with ERROR_ACCESS_DENIED: "
                  "\"InstallFirefoxPlugin-> Firefox Installation Failed\"",
        verdict_checks=PLUGIN_CHECKS),
    _wine_cause(
        "wine-takes-long-paths", (NATIVE_WINE,), _wine_takes_long_paths,
        emulation="a payload whose plug-in's source is MAX_PATH characters or more is refused before the first "
                  "call, exit status 2: CopyFileW refuses the path with ERROR_PATH_NOT_FOUND"),
    _wine_cause(
        "wine-deletes-mapped-file", (NATIVE_WINE, WINE_DRY, WINE_VERDICT), _wine_deleted_mapped_file,
        emulation="DeleteFileW of a file mapped into a running program's memory fails with ERROR_ACCESS_DENIED: "
                  "\"UninstallFirefoxPlugin-> Failed\"; the extension delete stops at it (5), and it stays, with "
                  "what comes after it; the uninstall leaves a mapped product file",
        verdict_checks=PLUGIN_AND_EXTENSION_CHECKS),
]


def explain(state, disagreement, causes=None):
    """The name of the first known cause that matches the disagreement, or None: unexplained.

    Folders that differ in several files may differ for several causes: where
    no cause explains them all, each file is explained on its own, and the
    names of their causes are joined with " + "."""
    rows = KNOWN_CAUSES if causes is None else causes
    for cause in rows:
        if disagreement.channel not in cause.channels:
            continue
        if disagreement.aspect == "verdict":
            if _verdict_follows_the_run(state, disagreement, cause):
                return cause.name
        elif cause.predicate(state, disagreement):
            return cause.name
    if disagreement.aspect != "tree" or len(disagreement.left) < 2:
        return None
    names = set()
    for entry in disagreement.left:
        name = explain(state, dataclasses.replace(disagreement, left=[entry]), rows)
        if name is None:
            return None
        names.add(name)
    return " + ".join(sorted(names))
