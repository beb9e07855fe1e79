#!/usr/bin/env python3
"""conformance_test - the conformance run's state generator, its comparison and its table of known causes."""

import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts", "lib"))

import conformance_causes as causes  # noqa: E402
import conformance_states as states  # noqa: E402
import conformance_trees as trees  # noqa: E402


def load_runner():
    loader = importlib.machinery.SourceFileLoader("conformance_runner", os.path.join(SOURCE, "scripts", "conformance"))
    module_description = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(module_description)
    loader.exec_module(module)
    return module


runner = load_runner()


class GeneratorTest(unittest.TestCase):
    def test_a_state_is_the_same_in_every_run_and_process(self):
        for index in (0, 7, 299, 1999):
            state = states.generate_state("22022", index)
            self.assertEqual(state, states.generate_state("22022", index))
            # Another process, with another hash seed, draws the same state.
            shown = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "conformance"), "--seed", "22022",
                                    "--show-state", str(index)], stdout=subprocess.PIPE, check=True,
                                   env=dict(os.environ, PYTHONHASHSEED=str(index + 1))).stdout
            self.assertEqual(json.loads(shown), json.loads(json.dumps(state)))

    def test_seeds_and_indices_draw_different_states(self):
        drawn = {json.dumps(states.generate_state(seed, index), sort_keys=True)
                 for seed in ("1", "2") for index in range(50)}
        self.assertGreater(len(drawn), 95)

    def test_the_states_cover_what_they_are_drawn_for(self):
        drawn = [states.generate_state("cover", index) for index in range(600)]
        app_path_forms = {s["registry"]["app_paths"].get("form") for s in drawn}
        for form in ("plain", "case", "trailing-period", "trailing-blank", "long-prefix", "slashes", "dotless-i",
                     "too-long", "device", "blank-middle"):
            self.assertIn(form, app_path_forms)
        self.assertTrue({"absent", "too-long"} <= {s["installdir_form"] for s in drawn})
        self.assertTrue(any(s["payload"]["linked"] and s["product"] for s in drawn))
        self.assertTrue(any("\u00e9" in (s["installdir"] or "") for s in drawn))
        holds = [h for s in drawn for run in s["run_holds"] for h in run]
        self.assertEqual({"loaded", "in-use", "folder", "mapped"}, {h["kind"] for h in holds})
        mapped = [h["path"] for h in holds if h["kind"] == "mapped"]
        for place in ("\\plugins\\", "\\extensions\\", "\\" + states.PRODUCT_SUB.lower() + "\\"):
            self.assertTrue(any(place in path.lower() for path in mapped), place)
        self.assertTrue(all(len(s["run_holds"]) == len(s["modes"]) for s in drawn))
        # Later runs hold files of their own, and folders of the extension and the extension itself are held.
        self.assertTrue(any(len(s["modes"]) > 1 and s["run_holds"][1] and s["run_holds"][1] != s["run_holds"][0]
                            for s in drawn))
        folders = {h["path"].rsplit("\\", 1)[1] for h in holds if h["kind"] == "folder"}
        self.assertTrue({states.EXTENSION, "chrome"} <= folders, folders)
        self.assertTrue(any(s["product"] and s["product"]["folder_as_file"] for s in drawn))
        self.assertTrue(any(s["product"] and s["product"]["sub"] != states.PRODUCT_SUB for s in drawn))
        self.assertTrue(any(s["firefox"] and s["firefox"]["plugin"] and s["firefox"]["plugin"]["read_only"]
                            for s in drawn))
        self.assertGreater(len({tuple(s["modes"]) for s in drawn}), 5)

    def test_mapped_files_leave_the_rest_of_each_state_as_it_was_drawn(self):
        for index in range(200):
            state = states.generate_state("mapped", index)
            others = [[h for h in run if h["kind"] != "mapped"] for run in state["run_holds"]]
            without = dict(state, run_holds=others)
            # Drawn without them: the same state.
            self.assertEqual(json.dumps(without, sort_keys=True, default=list),
                             json.dumps(dict(self.drawn_without_mapped("mapped", index)), sort_keys=True,
                                        default=list))
            # Each run maps its mapped files, where they are as it starts.
            top = "c:\\" + states.TOP.lower() + "\\"
            for holds in state["run_holds"]:
                there = {h["path"].lower()[len(top):].replace("\\", os.sep): ("file",) for h in holds}
                arguments = states.hold_arguments(holds, there)
                for hold in holds:
                    if hold["kind"] == "mapped":
                        self.assertIn(["--mapped", hold["path"]],
                                      [arguments[i:i + 2] for i in range(len(arguments) - 1)])

    @staticmethod
    def drawn_without_mapped(seed, index):
        mapped = states._mapped_holds
        states._mapped_holds = lambda *unused: []
        try:
            return states.generate_state(seed, index)
        finally:
            states._mapped_holds = mapped

    def test_a_tree_deeper_than_max_path_is_never_run_under_wine(self):
        drawn = [states.generate_state("deep", index) for index in range(1500)]
        deep = [s for s in drawn if s["firefox"] and s["firefox"]["extension"] and s["firefox"]["extension"]["deep"]]
        self.assertTrue(deep)
        for state in drawn:
            firefox_dir = state["firefox"] and states.windows_join("C:", states.TOP, state["firefox"]["name"])
            extension = state["firefox"] and state["firefox"]["extension"]
            longest = max((len(states.windows_join(firefox_dir, "extensions", states.EXTENSION, *e[0]))
                           for e in extension["entries"]), default=0) if extension else 0
            self.assertEqual(longest >= states.MAX_PATH, bool(state["native_only"]), state["index"])

    def test_each_run_holds_what_is_there_as_it_starts(self):
        firefox = "C:\\Programs\\Mozilla Firefox"
        holds = [{"kind": "loaded", "path": firefox + "\\plugins\\NPQUILLET.DLL"},
                 {"kind": "in-use", "sharing": "read,delete", "path": firefox + "\\plugins\\npother.dll"},
                 {"kind": "folder", "sharing": "read,write,delete", "path": firefox + "\\extensions\\x\\chrome"},
                 {"kind": "folder", "sharing": "read", "path": firefox + "\\plugins\\npQuillet.dll"}]
        tree = {os.path.join("Mozilla Firefox", "plugins"): ("folder", "", False, False),
                os.path.join("Mozilla Firefox", "plugins", "npQuillet.dll"): ("file", "d", False, False),
                os.path.join("Mozilla Firefox", "extensions", "x", "chrome"): ("folder", "", False, False)}
        # The plug-in in any letter case, the folder as a folder; a file gone, and a file held as a folder, are not.
        self.assertEqual(["--loaded", firefox + "\\plugins\\NPQUILLET.DLL",
                          "--folder-in-use=read,write,delete", firefox + "\\extensions\\x\\chrome"],
                         states.hold_arguments(holds, tree))
        self.assertEqual([], states.hold_arguments(holds, {}))

    def test_a_linked_payload_plugin_is_the_products_plugin(self):
        state = states.generate_state("22", 3)
        state["product"] = {"name": states.PRODUCT, "files": [list(f) for f in states.PAYLOAD_FILES],
                            "read_only": False, "folder_as_file": False, "sub": states.PRODUCT_SUB}
        state["payload"].update(plugin=True, linked=True)
        with tempfile.TemporaryDirectory() as folder:
            states.lay_down(state, os.path.join(folder, "c"), os.path.join(folder, "p"), b"MZ")
            installed = os.path.join(folder, "c", states.TOP, states.PRODUCT, *states.PLUGIN_SUB_PATH, states.PLUGIN)
            payload = os.path.join(folder, "p", *states.PLUGIN_SUB_PATH, states.PLUGIN)
            self.assertTrue(os.path.samefile(installed, payload))
            trees.make_writable(folder)
        self.assertEqual(states.MAX_PATH, len(states.LONG_INSTALLDIR + "\\" + "\\".join(states.PLUGIN_SUB_PATH) +
                                              "\\" + states.PLUGIN))

    def test_a_state_lays_down_as_described(self):
        state = states.generate_state("22", 3)
        state["firefox"] = {"name": "Mozilla Firefox", "plugins": "read-only", "other_plugin": False,
                            "plugin": {"read_only": True, "hidden": True, "name": "npQuillet.dll"},
                            "extension": {"entries": [(("install.rdf",), "file", True)], "deep": False},
                            "other_extension": False}
        with tempfile.TemporaryDirectory() as folder:
            states.lay_down(state, os.path.join(folder, "c"), os.path.join(folder, "p"), b"MZ")
            tree = trees.snapshot(os.path.join(folder, "c", states.TOP))
            plugin = tree[os.path.join("Mozilla Firefox", "plugins", "npQuillet.dll")]
            self.assertEqual(("file", True), (plugin[0], plugin[2]))
            self.assertEqual(True, tree[os.path.join("Mozilla Firefox", "plugins")][2])
            self.assertEqual(True, tree[os.path.join("Mozilla Firefox", "extensions", states.EXTENSION,
                                                     "install.rdf")][2])
            trees.make_writable(folder)
        text = states.registry_file(state).decode("utf-16")
        self.assertTrue(text.startswith("Windows Registry Editor Version 5.00\r\n"))
        self.assertIn("[-HKEY_LOCAL_MACHINE\\" + states.APP_PATHS_KEY + "]", text)


PLUGIN_ENTRY = os.path.join("Mozilla Firefox", "plugins", "npQuillet.dll")


def a_state(**changes):
    state = {"firefox": {"name": "Mozilla Firefox", "plugin": {"name": "npQuillet.dll"}}, "run_holds": [[]],
             "modes": ["install"]}
    state.update(changes)
    return state


def lines(*texts):
    return [(causes.PREFIX + t).encode() for t in texts]


def copy_lines(succeeded):
    return lines("SharedProcs::InstallFirefoxPlugin",
                 causes.COPY_DONE if succeeded else causes.COPY_FAILED)


class KnownCausesTest(unittest.TestCase):
    def test_every_row_says_both_answers_windows_and_whose(self):
        names = [cause.name for cause in causes.KNOWN_CAUSES]
        self.assertEqual(len(names), len(set(names)))
        for cause in causes.KNOWN_CAUSES:
            self.assertIn(cause.whose, ("wine", "ours"), cause.name)
            for text in (cause.emulation, cause.wine, cause.windows):
                self.assertTrue(text.strip(), cause.name)
            self.assertTrue(set(cause.channels) <= set(causes.CHANNELS), cause.name)

    def test_each_of_wines_rows_is_a_known_deviation_and_says_what_its_data_says(self):
        # A Wine row written by hand, or one whose deviation the data has lost, would tell a
        # deviation that the C++ tests and Platform.h do not know.
        for cause in causes.KNOWN_CAUSES:
            if cause.whose != "wine":
                continue
            self.assertIn(cause.name, causes.WINE_DEVIATIONS, cause.name)
            deviation = causes.WINE_DEVIATIONS[cause.name]
            self.assertEqual((cause.windows, cause.wine), (deviation["windows"], deviation["wine"]), cause.name)
        with self.assertRaises(KeyError):
            causes._wine_cause("wine-no-such-deviation", (causes.NATIVE_WINE,), lambda state, d: False, "x")

    def test_wine_writing_over_a_read_only_or_hidden_plugin(self):
        for bit, name in ((2, "wine-root-overwrites-read-only-file"), (3, "wine-overwrites-hidden-file")):
            entry = ["file", "d", False, False]
            entry[bit] = True
            before = {PLUGIN_ENTRY: tuple(entry)}
            for channel in (causes.NATIVE_WINE, causes.WINE_DRY):
                d = causes.Disagreement(channel, 0, "reinstall", "lines", copy_lines(False), copy_lines(True), before)
                self.assertEqual(name, causes.explain(a_state(), d))
            # Only as root does Wine write over a read-only file.
            d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "lines", copy_lines(False), copy_lines(True),
                                    before, as_root=False)
            self.assertEqual(None if bit == 2 else name, causes.explain(a_state(), d))
            # A plug-in without the bit: the same answers are unexplained.
            plain = {PLUGIN_ENTRY: ("file", "d", False, False)}
            d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "lines", copy_lines(False), copy_lines(True),
                                    plain)
            self.assertIsNone(causes.explain(a_state(), d))
            # The other way round (Wine refuses, we write over) is not Wine's deviation.
            d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "lines", copy_lines(True), copy_lines(False),
                                    before)
            self.assertIsNone(causes.explain(a_state(), d))
            # Nor is a native dry run that disagrees with the native run.
            d = causes.Disagreement(causes.NATIVE_DRY, 0, "install", "lines", copy_lines(False), copy_lines(True),
                                    before)
            self.assertIsNone(causes.explain(a_state(), d))

    def test_wine_keeping_the_attributes_of_the_file_it_wrote_over(self):
        before = {PLUGIN_ENTRY: ("file", "old", False, False)}
        native = ("file", "new", False, True)  # the source was hidden
        kept = ("file", "new", False, False)
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", [(PLUGIN_ENTRY, native, kept)], None, before)
        self.assertEqual("wine-copy-keeps-target-attributes", causes.explain(a_state(), d))
        # A new copy of such a file, with its source's hidden bit on each side, follows from it.
        copy = os.path.join("Mozilla Firefox", "plugins", "npQuillet.dll")
        source = os.path.join("Corvane", "npQuillet.dll")
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [(source, native, kept), (copy, ("file", "new", False, True), kept)], None,
                                {source: ("file", "old", False, False)})
        self.assertEqual("wine-copy-keeps-target-attributes", causes.explain(a_state(), d))
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [(source, native, kept), (copy, kept, native)], None,
                                {source: ("file", "old", False, False)})
        self.assertIsNone(causes.explain(a_state(), d))
        # Other contents are another matter.
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [(PLUGIN_ENTRY, native, ("file", "old", False, False))], None, before)
        self.assertIsNone(causes.explain(a_state(), d))
        # So is a file that was not there before, and bits that are not the old ones.
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", [(PLUGIN_ENTRY, native, kept)], None, {})
        self.assertIsNone(causes.explain(a_state(), d))
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [(PLUGIN_ENTRY, native, ("file", "new", True, False))], None, before)
        self.assertIsNone(causes.explain(a_state(), d))

    def test_wine_writing_into_a_plugin_whose_deletion_is_pending(self):
        path = "C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll"

        def holding(sharing, run=0):
            run_holds = [[], []]
            run_holds[run] = [{"kind": "in-use", "sharing": sharing, "path": path}]
            return a_state(run_holds=run_holds, modes=["install", "reinstall"])
        name = "wine-writes-into-delete-pending-file"
        for channel in (causes.NATIVE_WINE, causes.WINE_DRY):
            d = causes.Disagreement(channel, 1, "reinstall", "lines", copy_lines(False), copy_lines(True))
            self.assertEqual(name, causes.explain(holding("read,write,delete", run=1), d))
            # Held in another run, or without sharing writing (Wine refuses too), or deleting (nothing pending).
            self.assertIsNone(causes.explain(holding("read,write,delete", run=0), d))
            self.assertIsNone(causes.explain(holding("read,delete", run=1), d))
            self.assertIsNone(causes.explain(holding("read,write", run=1), d))
        # The other way round, an uninstall, or the native dry run against its run: something else.
        d = causes.Disagreement(causes.NATIVE_WINE, 1, "reinstall", "lines", copy_lines(True), copy_lines(False))
        self.assertIsNone(causes.explain(holding("read,write,delete", run=1), d))
        d = causes.Disagreement(causes.NATIVE_WINE, 1, "uninstall", "lines", copy_lines(False), copy_lines(True))
        self.assertIsNone(causes.explain(holding("read,write,delete", run=1), d))
        d = causes.Disagreement(causes.NATIVE_DRY, 1, "reinstall", "lines", copy_lines(False), copy_lines(True))
        self.assertIsNone(causes.explain(holding("read,write,delete", run=1), d))

    def test_wine_taking_a_long_prefix_path_for_the_extension_delete(self):
        def with_path(path):
            return a_state(registry={"app_paths": {"kind": "path", "path": path}})
        long_prefix = with_path("\\\\?\\C:\\Programs\\Mozilla Firefox")
        plain = with_path("C:\\Programs\\Mozilla Firefox")
        refused, deleted = lines(causes.EXTN_FAILED), lines(causes.EXTN_DONE)
        for channel in (causes.NATIVE_WINE, causes.WINE_DRY):
            d = causes.Disagreement(channel, 0, "reinstall", "lines", refused, deleted)
            self.assertEqual("wine-shell-takes-long-prefix-path", causes.explain(long_prefix, d))
            self.assertIsNone(causes.explain(plain, d))
        # Wine refusing where the emulation deletes, or the native dry run against its run, is something else.
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "reinstall", "lines", deleted, refused)
        self.assertIsNone(causes.explain(long_prefix, d))
        d = causes.Disagreement(causes.NATIVE_DRY, 0, "reinstall", "lines", refused, deleted)
        self.assertIsNone(causes.explain(long_prefix, d))
        # Something in the folder held: both fail, and Wine's shell has taken the rest away (a folder it could
        # not remove left without its read-only bit), where the emulation took nothing.
        extension = os.path.join("Mozilla Firefox", "extensions", states.EXTENSION)
        jar = (os.path.join(extension, "chrome", "a.jar"), ("file", "j", False, False), None)
        chrome = (os.path.join(extension, "chrome"), ("folder", "", True, False), ("folder", "", False, False))
        before = {jar[0]: jar[1], chrome[0]: chrome[1]}
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", [jar, chrome], None, before)
        self.assertEqual("wine-shell-takes-long-prefix-path", causes.explain(long_prefix, d))
        self.assertIsNone(causes.explain(plain, d))
        # Not below the extension folder, or not as it was before on the emulation's side: something else.
        plugin = (PLUGIN_ENTRY, ("file", "p", False, False), None)
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", [jar, plugin], None,
                                dict(before, **{PLUGIN_ENTRY: plugin[1]}))
        self.assertIsNone(causes.explain(long_prefix, d))
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", [jar], None, {})
        self.assertIsNone(causes.explain(long_prefix, d))

    def test_wine_taking_a_long_installdir(self):
        too_long = a_state(installdir=states.LONG_INSTALLDIR, installdir_form="too-long")
        plain = a_state(installdir="C:\\Programs\\Corvane", installdir_form="plain")
        refused, ran = [], copy_lines(True)
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "lines", refused, ran)
        self.assertEqual("wine-takes-long-paths", causes.explain(too_long, d))
        self.assertIsNone(causes.explain(plain, d))
        # Lines on both sides, an uninstall, or a dry run against its own run: something else.
        for other in (causes.Disagreement(causes.NATIVE_WINE, 0, "install", "lines", copy_lines(False), ran),
                      causes.Disagreement(causes.NATIVE_WINE, 0, "uninstall", "lines", refused, ran),
                      causes.Disagreement(causes.NATIVE_DRY, 0, "install", "lines", refused, ran)):
            self.assertIsNone(causes.explain(too_long, other))

    def test_wine_deleting_a_mapped_file(self):
        plugin = "C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll"
        chrome = "C:\\Programs\\Mozilla Firefox\\extensions\\" + states.EXTENSION + "\\chrome"
        mapped_plugin = a_state(run_holds=[[{"kind": "mapped", "path": plugin}]])
        loaded_plugin = a_state(run_holds=[[{"kind": "loaded", "path": plugin}]])
        refused = lines("SharedProcs::UninstallFirefoxPlugin", causes.DELETE_FAILED)
        deleted = lines("SharedProcs::UninstallFirefoxPlugin", causes.DELETE_DONE)
        for channel in (causes.NATIVE_WINE, causes.WINE_DRY):
            d = causes.Disagreement(channel, 0, "reinstall", "lines", refused, deleted)
            self.assertEqual("wine-deletes-mapped-file", causes.explain(mapped_plugin, d))
            self.assertIsNone(causes.explain(loaded_plugin, d))
            # Wine refusing where Windows deletes is something else.
            d = causes.Disagreement(channel, 0, "reinstall", "lines", deleted, refused)
            self.assertIsNone(causes.explain(mapped_plugin, d))
        # The native dry run and its run both answer as Windows does.
        d = causes.Disagreement(causes.NATIVE_DRY, 0, "reinstall", "lines", refused, deleted)
        self.assertIsNone(causes.explain(mapped_plugin, d))

        # The extension's delete: the mapped file and what follows it in its folder stay on Windows' side only.
        mapped_jar = a_state(run_holds=[[{"kind": "mapped", "path": chrome + "\\Notes.TXT"}]])
        folder = os.path.join("Mozilla Firefox", "extensions", states.EXTENSION, "chrome")
        stayed = [(os.path.join(folder, "Notes.TXT"), ("file", "n", False, False), None),
                  (os.path.join(folder, "part0.jar"), ("file", "p", False, False), None)]
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", stayed, None)
        self.assertEqual("wine-deletes-mapped-file", causes.explain(mapped_jar, d))
        self.assertIsNone(causes.explain(a_state(), d))
        # Not what lies outside its folder, nor what only Wine has, nor under the other channels.
        outside = stayed + [(os.path.join("Mozilla Firefox", "extensions", states.EXTENSION, "install.rdf"),
                             ("file", "r", False, False), None)]
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree", outside, None)
        self.assertIsNone(causes.explain(mapped_jar, d))
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [(os.path.join(folder, "part0.jar"), None, ("file", "p", False, False))], None)
        self.assertIsNone(causes.explain(mapped_jar, d))
        d = causes.Disagreement(causes.NATIVE_DRY, 0, "install", "tree", stayed, None)
        self.assertIsNone(causes.explain(mapped_jar, d))

    def test_a_wine_verdict_that_follows_from_a_known_deviation_of_the_run(self):
        plugin = "C:\\Programs\\Mozilla Firefox\\plugins\\npQuillet.dll"
        mapped_plugin = a_state(run_holds=[[{"kind": "mapped", "path": plugin}]])
        refused = lines("SharedProcs::UninstallFirefoxPlugin", causes.DELETE_FAILED)
        deleted = lines("SharedProcs::UninstallFirefoxPlugin", causes.DELETE_DONE)

        def verdict(goal, *checks):
            return {"goal": goal, "certainty": "will", "checks": [list(check) + ["will"] for check in checks]}
        present = verdict("notReached", ("pluginAbsent", True, "fails", "present"))
        absent = verdict("reached", ("pluginAbsent", True, "holds", "deletePending"))

        def disagreement(channel, left, right, dry_lines, real_lines):
            return causes.Disagreement(channel, 0, "uninstall", "verdict", left, right, dry_lines=dry_lines,
                                       real_lines=real_lines)
        # Wine deleted the mapped plug-in that Windows (the dry run) keeps: the verdicts follow the run.
        d = disagreement(causes.WINE_VERDICT, present, absent, refused, deleted)
        self.assertEqual("wine-deletes-mapped-file", causes.explain(mapped_plugin, d))
        # The same verdicts where the run's lines agree, or no file is mapped: unexplained.
        self.assertIsNone(causes.explain(mapped_plugin, disagreement(causes.WINE_VERDICT, present, absent, deleted,
                                                                     deleted)))
        self.assertIsNone(causes.explain(a_state(), d))
        # Wine wrote over a hidden plug-in: that changes the plug-in's check, not the old extension's.
        hidden = {PLUGIN_ENTRY: ("file", "d", False, True)}
        different = verdict("notReached", ("pluginEqualsProductCopy", True, "fails", "different"),
                            ("oldExtensionAbsent", True, "holds", "absent"))
        equal = verdict("reached", ("pluginEqualsProductCopy", True, "holds", "equal"),
                        ("oldExtensionAbsent", True, "holds", "absent"))
        extension_too = verdict("notReached", ("pluginEqualsProductCopy", True, "holds", "equal"),
                                ("oldExtensionAbsent", True, "fails", "present"))
        for right, explained in ((equal, "wine-overwrites-hidden-file"), (extension_too, None)):
            d = causes.Disagreement(causes.WINE_VERDICT, 0, "reinstall", "verdict", different, right, hidden,
                                    dry_lines=copy_lines(False), real_lines=copy_lines(True))
            self.assertEqual(explained, causes.explain(a_state(), d))
        # Natively no row explains a dry run's verdict that its run contradicts.
        self.assertIsNone(causes.explain(mapped_plugin, disagreement(causes.NATIVE_VERDICT, present, absent, refused,
                                                                     deleted)))

    def test_folders_that_differ_for_two_causes_at_once(self):
        # Each file explained by a cause of its own: the causes of both, joined.
        def files_named(name):
            return lambda state, d: all(path.endswith(name) for path, _, _ in d.left)

        rows = [causes.KnownCause("first", (causes.NATIVE_WINE,), files_named("a"), "e", "w", "x", "wine"),
                causes.KnownCause("second", (causes.NATIVE_WINE,), files_named("b"), "e", "w", "x", "wine")]
        entry = ("file", "1", False, False)
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [("x/a", entry, None), ("x/b", None, entry)], None)
        self.assertEqual("first + second", causes.explain(a_state(), d, rows))
        # One file that no cause explains leaves them all unexplained.
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "tree",
                                [("x/a", entry, None), ("x/c", None, entry)], None)
        self.assertIsNone(causes.explain(a_state(), d, rows))

    def test_what_no_row_matches_is_unexplained_and_fails_the_run(self):
        d = causes.Disagreement(causes.NATIVE_WINE, 0, "install", "status", 0, 1)
        self.assertIsNone(causes.explain(a_state(), d))
        d = causes.Disagreement(causes.DRY_CHANGED, 0, "install", "tree", [("x", None, ("file", "", False, False))],
                                "native")
        self.assertIsNone(causes.explain(a_state(), d))

        class Arguments:
            seed = "9"

        explained = {"index": 0, "native_only": None,
                     "channels": [{"channel": causes.NATIVE_WINE, "cause": "wine-overwrites-hidden-file", "step": 0,
                                   "mode": "install", "aspect": "lines", "describe": ""}]}
        unexplained = {"index": 1, "native_only": None,
                       "channels": [{"channel": causes.NATIVE_WINE, "cause": None, "step": 0, "mode": "install",
                                     "aspect": "status", "describe": "0 against 1"}]}
        with open(os.devnull, "w") as quiet:
            stdout, sys.stdout = sys.stdout, quiet
            try:
                self.assertEqual(0, runner.report(Arguments(), [explained, {"index": 2, "native_only": None,
                                                                            "channels": []}], 1.0))
                self.assertEqual(1, runner.report(Arguments(), [explained, unexplained], 1.0))
            finally:
                sys.stdout = stdout


def step(mode="install", before=None, after_dry=None, after=None, dry_lines=(), the_lines=(), dry_status=0,
         status=0):
    before = before or {}
    return {"mode": mode, "before": before, "after_dry": before if after_dry is None else after_dry,
            "after": before if after is None else after, "outside": [], "dry_lines": list(dry_lines),
            "lines": list(the_lines), "dry_status": dry_status, "status": status}


class ComparisonTest(unittest.TestCase):
    def test_the_first_disagreement_of_each_channel(self):
        tree = {"a": ("file", "1", False, False)}
        same = [step(before=tree, the_lines=lines("x"), dry_lines=lines("x"))]
        self.assertEqual([], runner.first_disagreements(a_state(), same, same, True))

        changed = [step(before=tree, after_dry={}, the_lines=lines("x"), dry_lines=lines("x"))]
        found = runner.first_disagreements(a_state(), changed, None, True)
        self.assertEqual([causes.DRY_CHANGED], [d.channel for d in found])

        native = [step(before=tree, the_lines=lines("x"), dry_lines=lines("x")),
                  step(mode="uninstall", before=tree, the_lines=lines("y"), dry_lines=lines("z"))]
        wine = [step(before=tree, the_lines=lines("x"), dry_lines=lines("x"), status=1),
                step(mode="uninstall", before=tree, the_lines=lines("q"), dry_lines=lines("q"))]
        found = {d.channel: d for d in runner.first_disagreements(a_state(), native, wine, True)}
        self.assertEqual({causes.NATIVE_WINE, causes.NATIVE_DRY, causes.WINE_DRY}, set(found))
        self.assertEqual(("status", 0, 0, 1), (found[causes.NATIVE_WINE].aspect, found[causes.NATIVE_WINE].step,
                                               found[causes.NATIVE_WINE].left, found[causes.NATIVE_WINE].right))
        self.assertEqual((1, "lines"), (found[causes.NATIVE_DRY].step, found[causes.NATIVE_DRY].aspect))

        # A verdict is compared in each run whatever its lines: here the lines part too.
        reached = {"goal": "reached", "certainty": "will", "checks": []}
        not_reached = {"goal": "notReached", "certainty": "will", "checks": []}
        native = [dict(step(before=tree, the_lines=lines("x"), dry_lines=lines("y")), dry_verdict=not_reached,
                       verdict=reached)]
        found = {d.channel: d for d in runner.first_disagreements(a_state(), native, None, True)}
        self.assertEqual({causes.NATIVE_DRY, causes.NATIVE_VERDICT}, set(found))
        self.assertEqual(("verdict", not_reached, reached, lines("y"), lines("x")),
                         (found[causes.NATIVE_VERDICT].aspect, found[causes.NATIVE_VERDICT].left,
                          found[causes.NATIVE_VERDICT].right, found[causes.NATIVE_VERDICT].dry_lines,
                          found[causes.NATIVE_VERDICT].real_lines))
        same = [dict(step(before=tree), dry_verdict=reached, verdict=reached)]
        self.assertEqual([], runner.first_disagreements(a_state(), same, same, True))

        other_tree = [step(before=tree, after={"a": ("file", "2", False, False)})]
        found = runner.first_disagreements(a_state(), [step(before=tree)], other_tree, True)
        self.assertEqual([("tree", [("a", ("file", "1", False, False), ("file", "2", False, False))])],
                         [(d.aspect, d.left) for d in found])

    def test_what_a_dry_run_could_not_know_no_real_run_contradicts(self):
        def summary(goal, result, certainty):
            return {"goal": goal, "certainty": certainty,
                    "checks": [["pluginAbsent", True, result, "absent" if result == "holds" else "present",
                                certainty]]}
        doubted = summary("mightNotBeReached", "holds", "might")
        for real in (summary("reached", "holds", None), summary("notReached", "fails", None)):
            self.assertTrue(runner.verdicts_agree(doubted, real))
        certain = summary("reached", "holds", "will")
        self.assertTrue(runner.verdicts_agree(certain, summary("reached", "holds", None)))
        self.assertFalse(runner.verdicts_agree(certain, summary("notReached", "fails", None)))
        self.assertFalse(runner.verdicts_agree(certain, None))
        self.assertTrue(runner.verdicts_agree(None, None))


if __name__ == "__main__":
    unittest.main()
