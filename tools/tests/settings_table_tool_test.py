#!/usr/bin/env python3
"""The settings-table generator's checks on its list file and its output."""

import unittest

import list_tool_runner


def run(text):
    return list_tool_runner.run("settings_table.py", text)


class ListErrors(unittest.TestCase):
    def expect_error(self, text, fragment):
        code, err, _ = run(text)
        self.assertEqual(code, 1, err)
        self.assertIn(fragment, err)

    def test_errors(self):
        self.expect_error("0 A int 1\n", "expected: index NAME type default push")
        self.expect_error("0 A float 1 -\n", "bad type")
        self.expect_error("0 A int x -\n", "bad default")
        self.expect_error("0 A int 4294967296 -\n", "default out of range")
        self.expect_error("0 A int 1 -\n0 B int 1 -\n", "index 0 appears twice")
        self.expect_error("0 A int 1 -\n1 A int 1 -\n", "name A appears twice")
        self.expect_error("0 A int 1 -\n2 B int 1 -\n", "indices missing: [1]")
        self.expect_error("0 A int 1 p\n1 B int 1 q\n2 C int 1 p\n",
                          "the lines of push p do not stand together")


class Output(unittest.TestCase):
    def test_tables_and_pushes(self):
        code, err, header = run(
            "# a comment\n"
            "2 C int 5 second\n"
            "0 A text none first   # pushed first\n"
            "1 B atom 0 ~waiting\n"
            "3 D int -1 first_too\n")
        self.assertEqual(code, 0, err)
        self.assertIn("ENG_SET_A = 0,", header)
        self.assertIn("ENG_SETTING_COUNT = 4,", header)
        self.assertIn("{ENG_SETTING_TEXT, 0, ENG_PUSH_FIRST, 0},  // 0 A", header)
        self.assertIn("{ENG_SETTING_ATOM, 1, -1, 0},  // 1 B", header)
        self.assertIn("{ENG_SETTING_INT, 1, ENG_PUSH_SECOND, 5},  // 2 C", header)
        pushes = header[header.index("#define ENG_SETTING_PUSHES"):]
        self.assertLess(pushes.index("X(Second,"), pushes.index("X(First,"))
        self.assertLess(pushes.index("X(First,"), pushes.index("X(FirstToo,"))
        self.assertNotIn("Waiting", pushes.split("\n\n")[0])
        self.assertIn("waiting", header)


if __name__ == "__main__":
    unittest.main()
