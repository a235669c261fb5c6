#!/usr/bin/env python3
"""Reads HTML snippets separated by NUL bytes on stdin and prints, one line
each, the tree python3-html5lib builds for it in the sink tests' normalised
form: an element is its name, its attributes sorted in brackets
([name=value ...]) and its children in parentheses; text is quoted, with
white-space runs collapsed to one space, adjacent text joined, and
white-space-only text dropped. Exit status 3 when html5lib is missing."""

import re
import sys

try:
    import html5lib
except ImportError:
    sys.exit(3)


def text_of(s):
    return re.sub(r"[\x00-\x20\x7f]+", " ", s)


def dump(element):
    name = element.tag.split("}")[-1]
    out = name
    if element.attrib:
        attrs = sorted("%s=%s" % (k.split("}")[-1], v) for k, v in element.attrib.items())
        out += "[" + " ".join(attrs) + "]"
    parts = []
    pending = element.text or ""

    def flush(pending):
        t = text_of(pending)
        if t.strip(" "):
            parts.append('"' + t + '"')

    for child in element:
        flush(pending)
        pending = ""
        parts.append(dump(child))
        pending = child.tail or ""
    flush(pending)
    return out + ("(" + ",".join(parts) + ")" if parts else "")


def main():
    data = sys.stdin.buffer.read().decode("utf-8")
    for snippet in data.split("\0"):
        if not snippet:
            continue
        tree = html5lib.parse(snippet, namespaceHTMLElements=False)
        print(dump(tree))


main()
