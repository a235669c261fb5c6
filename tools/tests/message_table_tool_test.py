#!/usr/bin/env python3
"""The message-table generator's checks on its list file and its output."""

import unittest

import list_tool_runner


def run(text):
    return list_tool_runner.run("message_table.py", text)


class ListErrors(unittest.TestCase):
    def test_errors(self):
        cases = [
            ("0 A go -\n", "expected: type NAME preset filters owns"),
            ("0 A maybe - -\n", "bad preset"),
            ("0 A go frames -\n", "bad filter kind"),
            ("0 A go - atom\n", "bad owned item"),
            ("0 A go - atom:3\n", "owned word out of the record"),
            ("0 A go - request:20\n", "owned word out of the record"),
            ("0 A go - request:6,atom:31\n", "word owned twice"),
            ("0 A go - -\n0 B go - -\n", "type 0 appears twice"),
            ("0 A go - -\n1 A go - -\n", "name A appears twice"),
            ("0 A go - -\n2 B go - -\n", "types missing: [1]"),
        ]
        for text, fragment in cases:
            code, err, _ = run(text)
            self.assertEqual(code, 1, text)
            self.assertIn(fragment, err, text)


class Output(unittest.TestCase):
    def test_table(self):
        code, err, header = run("# a comment\n"
                                "1 B refuse request atom:5,copy:6\n"
                                "0 A go frame,view -   # first\n")
        self.assertEqual(code, 0, err)
        self.assertIn("ENG_MSG_A = 0,", header)
        self.assertIn("ENG_MESSAGE_TYPES = 2,", header)
        self.assertIn("{ENG_PRESET_GO, 0x0006, 0, {}},  // 0 A", header)
        self.assertIn("{ENG_PRESET_REFUSE, 0x0010, 2, {{ENG_OWNS_ATOM, 5}, {ENG_OWNS_COPY, 6}}},"
                      "  // 1 B", header)


if __name__ == "__main__":
    unittest.main()
