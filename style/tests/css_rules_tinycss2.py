#!/usr/bin/python3
"""Prints the rule sets a second CSS parser (tinycss2) finds in a sheet.

    css_rules_tinycss2.py SHEET

For every qualified rule at the top level and inside @media blocks whose
media list names "screen" or "all", one record: the selector text and the
block text, each as <length>:<bytes>, then a newline. Exit 2 when the
parser is not installed.
"""

import sys

try:
    import tinycss2
except ImportError:
    sys.exit(2)


def applies(prelude):
    words = {t.lower_value for t in prelude if t.type == "ident"}
    return "screen" in words or "all" in words


def rules(nodes, out):
    for node in nodes:
        if node.type == "qualified-rule":
            out.append((tinycss2.serialize(node.prelude), tinycss2.serialize(node.content)))
        elif node.type == "at-rule" and node.lower_at_keyword == "media" and node.content is not None:
            if applies(node.prelude):
                rules(tinycss2.parse_rule_list(node.content), out)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    sheet, _ = tinycss2.parse_stylesheet_bytes(data)
    found = []
    rules(sheet, found)
    out = sys.stdout.buffer
    for prelude, content in found:
        for text in (prelude, content):
            raw = text.encode("utf-8", "surrogateescape")
            out.write(b"%d:" % len(raw) + raw)
        out.write(b"\n")


main()
