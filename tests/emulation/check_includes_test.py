#!/usr/bin/env python3
"""check_includes_test - scripts/check-includes.py refuses every include that runs up, and only those."""

import importlib.util
import os
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_spec = importlib.util.spec_from_file_location("check_includes", os.path.join(SOURCE, "scripts", "check-includes.py"))
check_includes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_includes)


class CheckIncludesTest(unittest.TestCase):
    def refused(self, files):
        """What the check refuses in a tree of `files` (path: text)."""
        with tempfile.TemporaryDirectory() as tree:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w", encoding="utf-8") as out:
                    out.write(text)
            return check_includes.check(tree)

    # A tree as the project lays it out, each folder including what lies below it.
    BASE = {
        "include/qlffhook.h": "",
        "platform/Platform.h": '#include "windows/Support.h"\n',
        "platform/windows/Support.h": "#include <windows.h>\n",
        "phase_call/HookContext.h": '#include "qlffhook.h"\n',
        "sharedprocs/SharedProcs.h": '#include "HookContext.h"\n#include "Platform.h"\n#include "fixed-texts.inc"\n',
        "sharedprocs/fixed-texts.json": "{}",
        "dll_runtime/State.cpp": '#include "CallNumber.h"\n',
        "phase_call/CallNumber.h": "",
        "hook/CallLock.h": '#include "Platform.h"\n',
        "hook/Entry.cpp": '#include "CallLock.h"\n#include "SharedProcs.h"\n#include "qlffhook.h"\n',
        "host/dryrun/DryRun.h": '#include "SharedProcs.h"\n',
        "host/Report.cpp": '#include "dryrun/DryRun.h"\n#include "CallLock.h"\n',
        "tests/support/Machine.h": '#include "Report.cpp"\n#include "DryRun.h"\n',
    }

    def test_includes_that_run_down_pass(self):
        self.assertEqual(self.refused(self.BASE), [])

    def test_each_include_that_runs_up_is_refused_where_it_stands(self):
        cases = {
            "a lower folder's header naming a higher one's": (
                {"sharedprocs/SharedProcs.h": '#include "Platform.h"\n\n  #  include "CallLock.h"\n'},
                "sharedprocs/SharedProcs.h:3: includes hook/CallLock.h: from sharedprocs/ up to hook/"),
            "a folder beside it, neither above the other": (
                {"dll_runtime/State.cpp": '#include "SharedProcs.h"\n'},
                "dll_runtime/State.cpp:1: includes sharedprocs/SharedProcs.h: from dll_runtime/ up to sharedprocs/"),
            "the lowest folder naming the tests": (
                {"platform/windows/Support.h": "#include <Machine.h>\n"},
                "platform/windows/Support.h:1: includes tests/support/Machine.h: from platform/ up to tests/"),
            "a header made from a higher folder's data file": (
                {"phase_call/HookContext.h": '#include "fixed-texts.inc"\n'},
                "phase_call/HookContext.h:1: includes sharedprocs/fixed-texts.json: from phase_call/ up to "
                "sharedprocs/"),
            "a name that no file of the tree has": (
                {"hook/CallLock.h": '#include "Gone.h"\n'},
                'hook/CallLock.h:1: "Gone.h" names no file of the tree'),
            "a name that two files could be": (
                {"host/Report.cpp": '#include "Support.h"\n', "host/windows/Support.h": ""},
                'host/Report.cpp:1: "Support.h" could be any of host/windows/Support.h, platform/windows/Support.h'),
        }
        for what, (changed, refusal) in cases.items():
            with self.subTest(what):
                self.assertEqual(self.refused(dict(self.BASE, **changed)), [refusal])

    def test_the_file_beside_the_including_one_is_found_first(self):
        tree = dict(self.BASE, **{"host/Support.h": "", "host/Report.cpp": '#include "Support.h"\n'})
        self.assertEqual(self.refused(tree), [])


if __name__ == "__main__":
    unittest.main()
