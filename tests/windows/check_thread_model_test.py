#!/usr/bin/env python3
"""check_thread_model_test.py - the shipped binaries' link check finds code of ours that makes a file stream, and only that."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-thread-model.py")
RUNTIME = "/usr/lib/gcc/i686-w64-mingw32/12-win32/libstdc++.a"

# The first section of a link map of GNU ld, as the shipped links write it.
HEAD = "Archive member included to satisfy reference by file (symbol)\n\n"
STRING_TAKEN = (RUNTIME + "(string-inst.o)\n"
                "                              sharedprocs/AddonSequences.cpp.obj (std::__cxx11::basic_string<char, "
                "std::char_traits<char>, std::allocator<char> >::_M_create(unsigned int&, unsigned int))\n")
FILEBUF_TAKEN = (RUNTIME + "(fstream-inst.o)\n"
                 "                              host/teskhost.cpp.obj (std::basic_filebuf<char, std::char_traits<char> "
                 ">::basic_filebuf())\n")
# The runtime's own members take each other as they need: that is no finding.
FILEBUF_TAKEN_BY_THE_RUNTIME = (RUNTIME + "(fstream-inst.o)\n"
                                "                              " + RUNTIME + "(ios_init.o) (std::basic_filebuf<char, "
                                "std::char_traits<char> >::basic_filebuf())\n")
TAIL = "\nDiscarded input sections\n\n host/teskhost.cpp.obj (std::basic_filebuf<char>::open)\n"


def check(text):
    with tempfile.NamedTemporaryFile("w", suffix=".map", delete=False) as f:
        f.write(text)
    try:
        return subprocess.run([sys.executable, CHECK, f.name], capture_output=True, text=True)
    finally:
        os.remove(f.name)


class CheckThreadModel(unittest.TestCase):
    def test_what_each_map_gives(self):
        cases = [
            ("the runtime's strings only", HEAD + STRING_TAKEN + TAIL, 0, ""),
            ("a file stream of ours", HEAD + STRING_TAKEN + FILEBUF_TAKEN + TAIL, 1,
             "host/teskhost.cpp.obj uses std::basic_filebuf"),
            ("a file stream of the runtime's own", HEAD + FILEBUF_TAKEN_BY_THE_RUNTIME + TAIL, 0, ""),
            ("no link map", "Memory Configuration\n", 2, "no link map"),
        ]
        for name, text, status, said in cases:
            with self.subTest(name):
                done = check(text)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(said, done.stderr)


if __name__ == "__main__":
    unittest.main()
