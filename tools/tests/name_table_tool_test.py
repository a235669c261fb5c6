#!/usr/bin/env python3
"""The name-table generator's checks on its list files and its hash."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "name_table.py")
sys.path.insert(0, os.path.dirname(TOOL))
import name_table  # noqa: E402


def run(text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "t.names")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        out = subprocess.run([sys.executable, TOOL, path, os.path.join(d, "t.h"),
                              os.path.join(d, "t.cc")], capture_output=True, text=True)
        source = ""
        if out.returncode == 0:
            with open(os.path.join(d, "t.cc"), encoding="utf-8") as f:
                source = f.read()
        return out.returncode, out.stderr, source


class Hash(unittest.TestCase):
    def test_known_values(self):
        self.assertEqual(name_table.name_hash(b"", False), 0)
        self.assertEqual(name_table.name_hash(b"a", False), 97 * 314159)
        self.assertEqual(name_table.name_hash(b"A", True), 97 * 314159)
        self.assertEqual(name_table.name_hash(b"\xC9", True), 0xC9 * 314159)
        for name in (b"Cache-Control:", b"x" * 1000, bytes(range(256))):
            self.assertLess(name_table.name_hash(name, False), 516595003)


class ListErrors(unittest.TestCase):
    def expect_error(self, text, fragment):
        code, err, _ = run(text)
        self.assertEqual(code, 1, err)
        self.assertIn(fragment, err)

    def test_errors(self):
        self.expect_error("a\n", "names before @table")
        self.expect_error("@table T\na\na\n", "duplicate of line 2")
        self.expect_error("@table T\n@order sorted\nb\na\n", "not in ascending byte order")
        self.expect_error("@table T\n@field int x\na\n", "no value for field x")
        self.expect_error("@table T\na 1\n", "1 values for 0 fields")
        self.expect_error("@table T\n@enum E\na-b\na_b\n", "enum name E_A_B also made by line 3")
        self.expect_error("@table T\n@colour red\n", "unknown directive @colour")
        self.expect_error("@table T\n@buckets 0\n", "bucket count must be")
        self.expect_error("@table T\n@buckets 40000\n", "bucket count must be")
        self.expect_error("@table T\n@hash fold\n", "@hash must be exact or nocase")
        self.expect_error('@table T\n"ab\n', "unterminated quoted name")
        self.expect_error('@table T\n"\\q"\n', "unknown escape")
        self.expect_error("@table 9T\n", "bad table name")

    def test_case_variants_are_distinct_names(self):
        code, err, source = run("@table T\n@hash nocase\nAMP\namp\n")
        self.assertEqual(code, 0, err)
        self.assertIn('"AMP\\0"', source)
        # Both carry the hash of the folded name.
        self.assertEqual(source.count("0x%04X" % (name_table.name_hash(b"amp", False) & 0xFFFF)), 2)

    def test_default_bucket_count(self):
        code, err, source = run("@table T\n" + "".join("n%d\n" % i for i in range(5)))
        self.assertEqual(code, 0, err)
        self.assertIn("{sizeof(TRecord), 8, 7, 0}", source)

    def test_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.names")
            with open(path, "w") as f:
                f.write("@table T\na\n")
            args = [sys.executable, TOOL, path, os.path.join(d, "t.h"), os.path.join(d, "t.cc")]
            subprocess.run(args, check=True)
            before = os.stat(os.path.join(d, "t.cc")).st_mtime_ns
            os.utime(os.path.join(d, "t.cc"), ns=(before - 10**9, before - 10**9))
            subprocess.run(args, check=True)
            self.assertEqual(os.stat(os.path.join(d, "t.cc")).st_mtime_ns, before - 10**9)


class SetsAndUnlisted(unittest.TestCase):
    def run_pair(self, other, text, depfile=False):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "other.names"), "w") as f:
                f.write(other)
            path = os.path.join(d, "t.names")
            with open(path, "w") as f:
                f.write(text)
            args = [sys.executable, TOOL, path, os.path.join(d, "t.h"), os.path.join(d, "t.cc"),
                    "--depfile", os.path.join(d, "t.d")]
            out = subprocess.run(args, capture_output=True, text=True)
            if out.returncode != 0:
                return out.returncode, out.stderr, "", ""
            files = []
            for name in ("t.h", "t.cc", "t.d"):
                with open(os.path.join(d, name)) as f:
                    files.append(f.read().replace(d, "DIR"))
            return 0, files[0], files[1], files[2]

    def test_set_words_and_depfile(self):
        other = "@table O\n" + "".join("w%d\n" % i for i in range(33))
        code, header, source, deps = self.run_pair(other, "@table T\n@set s other.names\n"
                                                   "a w0|w31|w32\nb\nc -\n")
        self.assertEqual(code, 0, header)
        self.assertIn("uint32_t s[2];", header)
        self.assertIn("{0x80000001u, 0x00000001u}}", source)
        self.assertEqual(source.count("{0x00000000u, 0x00000000u}}"), 2)
        self.assertEqual(deps, "DIR/t.h: DIR/t.names DIR/other.names\n")

    def test_set_errors(self):
        code, err, _, _ = self.run_pair("@table O\nx\n", "@table T\n@set s other.names\na y\n")
        self.assertEqual(code, 1)
        self.assertIn("'y' is not in the set's list", err)
        code, err, _, _ = self.run_pair("@table O\nx\n", "@table T\n@set s none.names\na\n")
        self.assertEqual(code, 1)
        self.assertIn("cannot read", err)

    def test_closed_sets_reach_descendants(self):
        # A hierarchy: b and c derive from a, d from c, e stands alone.
        classes = ("@table O\n@set parent other.names\n@set family other.names closed parent self\n"
                   "a\nb a\nc a\nd c\ne\n")
        code, header, source, _ = self.run_pair(classes, "@table T\n@set s other.names closed parent\n"
                                                "x c\ny a|e\nz -\n")
        self.assertEqual(code, 0, header)
        self.assertIn("{0x0000000Cu}},  // \"x\"", source)
        self.assertIn("{0x0000001Fu}},  // \"y\"", source)
        self.assertIn("{0x00000000u}},  // \"z\"", source)

    def test_closed_set_over_itself(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "k.names")
            with open(path, "w") as f:
                f.write("@table K\n@set parent k.names\n@set family k.names closed parent self\n"
                        "a\nb a\nc b\n")
            subprocess.run([sys.executable, TOOL, path, os.path.join(d, "k.h"),
                            os.path.join(d, "k.cc")], check=True)
            with open(os.path.join(d, "k.cc")) as f:
                source = f.read()
        self.assertIn("{0x00000000u}, {0x00000007u}},  // \"a\"", source)
        self.assertIn("{0x00000001u}, {0x00000006u}},  // \"b\"", source)
        self.assertIn("{0x00000002u}, {0x00000004u}},  // \"c\"", source)

    def test_closed_set_errors(self):
        cases = [
            ("@table O\n@set parent other.names\na b\nb a\n",
             "@table T\n@set s other.names closed parent\nx a\n", "loops back"),
            ("@table O\n@field int n = 0\na\n",
             "@table T\n@set s other.names closed n\nx a\n", "no set over that list"),
            ("@table O\na\n", "@table T\n@set s other.names self\nx a\n", "'self' needs"),
        ]
        for other, text, message in cases:
            code, err, _, _ = self.run_pair(other, text)
            self.assertEqual(code, 1, text)
            self.assertIn(message, err)

    def test_unlisted_entries_keep_their_record_but_no_bucket(self):
        code, err, source = run("@table T\n@buckets 1\n@enum E\na\n!b\nc\n")
        self.assertEqual(code, 0, err)
        self.assertIn('"b\\0"', source)
        # The chain goes from a straight to c; b's record ends no chain.
        self.assertRegex(source, r"\{0, 0x[0-9A-F]{4}, 2, 0, 1\}")
        self.assertRegex(source, r"\{2, 0x[0-9A-F]{4}, 32767, 1, 1\},  // \"b\" \(unlisted\)")
        code, err, source = run('@table T\n"!q"\n')
        self.assertNotIn("unlisted", source)


if __name__ == "__main__":
    unittest.main()
