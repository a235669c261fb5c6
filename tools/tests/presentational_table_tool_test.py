#!/usr/bin/env python3
"""The HTML presentation-table generator's checks on its list file and its
output."""

import unittest

import list_tool_runner


def run(text):
    return list_tool_runner.run("presentational_table.py", text)


class ListErrors(unittest.TestCase):
    def test_errors(self):
        cases = [
            ("b default -\n", "expected: tag stage attribute rule"),
            ("B default - set font-weight=bold\n", "bad tag"),
            ("b style - set font-weight=bold\n", "bad stage"),
            ("b default x set font-weight=bold\n", "set takes no attribute"),
            ("b default - set font-weight\n", "expected property=value"),
            ("b default - set font-weight=#12\n", "bad value"),
            ("b default - set margin-top=metric:21\n", "no metric word 21"),
            ("b default - special:Odd\n", "bad special rule"),
            ("img attr - length width\n", "length reads an attribute"),
            ("img attr align image-align float\n", "wrong number of target properties"),
            ("img attr width length\n", "wrong number of target properties"),
            ("img attr width size width\n", "unknown rule"),
            ("body attr - if-fixed background-attachment=fixed\n", "if- takes an attribute"),
        ]
        for text, fragment in cases:
            code, err, _ = run(text)
            self.assertEqual(code, 1, text)
            self.assertIn(fragment, err, text)


class Output(unittest.TestCase):
    def test_tables(self):
        code, err, header = run(
            "# a comment\n"
            "pre default - set white-space=pre! margin-top=18px font-family=family:monospace\n"
            "h1 default - set margin-top=smetric:8 margin-left=0.5em color=#C0C0C0\n"
            "pre default - special:extra\n"
            "body attr bgproperties if-fixed background-attachment=fixed\n"
            "font attr size font-size font-size\n")
        self.assertEqual(code, 0, err)
        self.assertIn("HTML_SPECIAL_EXTRA,", header)
        self.assertIn("{HTML_RULE_SET_KEYWORD, HTML_SPECIAL_NONE, CSS_DECL_LOCKED, CSS_KW_PRE, "
                      "{CSS_PROP_WHITE_SPACE, CSS_PROPERTY_NONE}, 0, 0, nullptr, nullptr},",
                      header)
        self.assertIn("{HTML_RULE_SET_SCALED, HTML_SPECIAL_NONE, CSS_UNIT_EM, CSS_CODE_VALUE, "
                      "{CSS_PROP_MARGIN_LEFT, CSS_PROPERTY_NONE}, 0, 128, nullptr, nullptr},",
                      header)
        self.assertIn("0, 0xC0C0C0, nullptr, nullptr}", header)
        self.assertIn('{HTML_RULE_SET_FAMILY, HTML_SPECIAL_NONE, 0, CSS_CODE_VALUE, '
                      '{CSS_PROP_FONT_FAMILY, CSS_PROPERTY_NONE}, 0, 0, nullptr, "monospace"}',
                      header)
        self.assertIn('{HTML_RULE_IF, HTML_SPECIAL_NONE, 0, CSS_CODE_VALUE, '
                      '{CSS_PROPERTY_NONE, CSS_PROPERTY_NONE}, 1, 0, "bgproperties", "fixed"}',
                      header)
        # The rules of one tag stand together even when its lines do not:
        # pre's four rules follow h1's three.
        self.assertIn("spans[HTML_TAG_H1] = {0, 3};", header)
        self.assertIn("spans[HTML_TAG_PRE] = {3, 4};", header)
        self.assertIn("spans[HTML_TAG_BODY] = {0, 2};", header)
        self.assertIn("spans[HTML_TAG_FONT] = {2, 1};", header)


if __name__ == "__main__":
    unittest.main()
