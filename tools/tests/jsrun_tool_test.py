#!/usr/bin/env python3
"""jsrun's options: every refusal says why, the largest heap it offers runs, and a
program that keeps more than 128 MB runs in a heap that large.

Usage: jsrun_tool_test.py JSRUN
"""

import os
import subprocess
import sys
import tempfile
import unittest

JSRUN = None


def run(*args):
    done = subprocess.run([JSRUN, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


class Options(unittest.TestCase):
    def setUp(self):
        handle, self.script = tempfile.mkstemp(suffix=".js")
        with os.fdopen(handle, "w") as f:
            f.write("var a = []; for (var i = 0; i < 1000; i++) a.push('x' + i); a.length\n")

    def tearDown(self):
        os.unlink(self.script)

    def test_refusals_say_why(self):
        cases = [
            (["--heap", "2048", self.script], "--heap takes a number of MB from 1 to 2047"),
            (["--heap", "0", self.script], "--heap takes a number of MB from 1 to 2047"),
            (["--heap", "x", self.script], "--heap takes a number of MB from 1 to 2047"),
            (["--slices", "-1", self.script], "--slices takes a number from 1"),
            ([], "usage: jsrun"),
            (["/nonexistent/none.js"], "cannot read /nonexistent/none.js"),
        ]
        for args, fragment in cases:
            code, out, err = run(*args)
            self.assertEqual(code, 3, args)
            self.assertEqual(out, "", args)
            self.assertIn(fragment, err, args)

    def test_heaps_up_to_the_limit_run(self):
        for mb in ["1", "100", "127", "128", "2047"]:
            code, out, err = run("--heap", mb, self.script)
            self.assertEqual((code, out, err), (0, "1000\n", ""), mb)

    def test_a_program_past_128_megabytes_runs_in_a_larger_heap(self):
        # 150 strings of a megabyte each, all kept.
        with open(self.script, "w") as f:
            f.write("var s = 'x'; while (s.length < 1048576) s += s;\n"
                    "var a = []; for (var i = 0; i < 150; i++) a.push(s + i);\n"
                    "var t = 0; for (i = 0; i < a.length; i++) t += a[i].length; t\n")
        code, out, err = run("--heap", "127", self.script)
        self.assertEqual((code, out), (2, ""))
        self.assertIn("aborted", err)
        for mb in ["400", "2047"]:
            code, out, err = run("--heap", mb, self.script)
            self.assertEqual((code, out, err), (0, "157286740\n", ""), mb)

    def test_output_is_whole_when_the_run_ends_with_much_alive(self):
        # Objects of several classes still alive at the end, output printed
        # on the way (into a pipe, so buffered): every line comes, in order.
        with open(self.script, "w") as f:
            f.write("var keep = [];\n"
                    "for (var i = 0; i < 20000; i++) {\n"
                    "  keep.push({n: i, list: [i, 'x' + i], re: /a+/g, f: function () {}});\n"
                    "  if (i % 5000 === 0) print('at', i);\n"
                    "}\n"
                    "keep.length\n")
        code, out, err = run("--heap", "100", self.script)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "at 0\nat 5000\nat 10000\nat 15000\n20000\n")


if __name__ == "__main__":
    JSRUN = sys.argv.pop(1)
    unittest.main()
