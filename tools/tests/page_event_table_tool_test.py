#!/usr/bin/env python3
"""The page-event-table generator's checks on its list file and its output."""

import unittest

import list_tool_runner


def run(text):
    return list_tool_runner.run("page_event_table.py", text)


class ListErrors(unittest.TestCase):
    def test_errors(self):
        cases = [
            ("0 A a -\n", "expected: id NAME name flags kind"),
            ("x A a - none\n", "bad id"),
            ("0 a a - none\n", "bad NAME"),
            ("0 A 9a - none\n", "bad name"),
            ("0 A a bubbling none\n", "bad flag"),
            ("0 A a - pointer\n", "bad kind"),
            ("0 A a - none\n0 B b - none\n", "id 0 appears twice"),
            ("0 A a - none\n1 A b - none\n", "appears twice"),
            ("0 A a - none\n1 B a - none\n", "appears twice"),
            ("0 A a - none\n2 B b - none\n", "ids missing: [1]"),
        ]
        list_tool_runner.check_errors(self, "page_event_table.py", cases)


class Output(unittest.TestCase):
    def test_table(self):
        code, err, header = run("# a comment\n"
                                "1 CLICK click bubbles,cancelable mouse\n"
                                "0 LOAD load - html  # first\n")
        self.assertEqual(code, 0, err)
        self.assertIn("PEV_LOAD = 0,", header)
        self.assertIn("PEV_CLICK = 1,", header)
        self.assertIn("PAGE_EVENT_TYPES = 2,", header)
        self.assertIn("{0, 0},  // load", header)
        self.assertIn("{1, 3},  // click", header)
        self.assertIn('"load",\n    "click",', header)
        # The lookup table: 16 buckets, record ids are the type ids.
        self.assertIn("{sizeof(NameRecord), 16, 15, 0}", header)
        self.assertRegex(header, r"\{0, 0x[0-9A-F]{4}, \d+, 0, 4\},  // load")
        self.assertRegex(header, r"\{5, 0x[0-9A-F]{4}, \d+, 1, 5\},  // click")
        self.assertIn("kEventTypeNameTable = {&kEventTypeNameHeader", header)
        self.assertIn("4,  // load", header)
        self.assertIn("1,  // click", header)


if __name__ == "__main__":
    unittest.main()
