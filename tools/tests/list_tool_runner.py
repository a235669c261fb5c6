"""Runs a list-file generator of tools/ on a list text in a scratch folder
and answers (exit code, error text, header text or "")."""

import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def run(tool, text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "t.list")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        header = os.path.join(d, "t.h")
        out = subprocess.run([sys.executable, os.path.join(TOOLS, tool), path, header],
                             capture_output=True, text=True)
        result = ""
        if out.returncode == 0:
            with open(header, encoding="utf-8") as f:
                result = f.read()
        return out.returncode, out.stderr, result


def check_errors(test, tool, cases):
    """Each (list text, error fragment) case must fail with the fragment."""
    for text, fragment in cases:
        code, err, _ = run(tool, text)
        test.assertEqual(code, 1, text)
        test.assertIn(fragment, err, text)
