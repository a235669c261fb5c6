#!/usr/bin/env python3
"""The public-suffix table generator on a small list, and the committed table."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "gen_public_suffixes.py")
COMMITTED = os.path.join(HERE, "..", "..", "net", "public_suffixes.inc")

SAMPLE = "// comment\n\ncom\nCo.UK\n*.ck\n!www.ck\n" + "".join("x%d.test\n" % i for i in range(100)) + \
    "// ===BEGIN PRIVATE DOMAINS===\ngithub.io\n\u00e5lg\u00e5rd.no\n"


def generate(text):
    with tempfile.TemporaryDirectory() as d:
        source, target = os.path.join(d, "list.dat"), os.path.join(d, "out.inc")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        out = subprocess.run([sys.executable, TOOL, source, target], capture_output=True, text=True)
        if out.returncode != 0:
            return out.returncode, []
        with open(target, encoding="ascii") as f:
            return 0, [line.strip()[1:-2] for line in f if line.startswith('    "')]


class Generator(unittest.TestCase):
    def test_rules(self):
        code, rules = generate(SAMPLE)
        self.assertEqual(code, 0)
        self.assertEqual(rules, sorted(rules, key=lambda r: r.encode()))
        for rule in ("com", "co.uk", "*.ck", "!www.ck", "github.io", "xn--lgrd-poac.no"):
            self.assertIn(rule, rules)
        self.assertNotIn("// comment", rules)

    def test_too_short(self):
        code, _ = generate("com\n")
        self.assertNotEqual(code, 0)

    def test_committed_table(self):
        with open(COMMITTED, encoding="ascii") as f:
            committed = [line.strip()[1:-2] for line in f if line.startswith('    "')]
        self.assertEqual(committed, sorted(committed, key=lambda r: r.encode()))
        for rule in ("com", "com.br", "co.uk", "github.io", "*.ck", "!www.ck"):
            self.assertIn(rule, committed)


if __name__ == "__main__":
    unittest.main()
