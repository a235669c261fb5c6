#!/usr/bin/env python3
"""Makes the cookie jar's table of public suffixes from a public suffix list.

    gen_public_suffixes.py [LIST [OUTPUT]]

LIST defaults to Debian's copy (package publicsuffix,
/usr/share/publicsuffix/public_suffix_list.dat); OUTPUT to
net/public_suffixes.inc beside this script's folder. Both sections of the list
(registries and private domains) are taken. Rules are written in lower case,
internationalised labels in their ASCII (xn--) form; a rule whose labels
cannot be written so is left out. The output is one sorted array of C string
literals, "*." rules and "!" exceptions as the list writes them, searched by
binary search.
"""

import os
import sys

DEFAULT_LIST = "/usr/share/publicsuffix/public_suffix_list.dat"


def ascii_rule(rule):
    prefix = ""
    if rule.startswith("!"):
        prefix, rule = "!", rule[1:]
    labels = []
    for label in rule.split("."):
        if label == "*" or label.isascii():
            labels.append(label.lower())
            continue
        try:
            labels.append(label.encode("idna").decode("ascii"))
        except UnicodeError:
            return None
    return prefix + ".".join(labels)


def read_rules(text):
    rules = set()
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        rule = ascii_rule(line.split()[0])
        if rule:
            rules.add(rule)
    return sorted(rules, key=lambda r: r.encode("ascii"))


def render(rules):
    out = ["// Made by tools/gen_public_suffixes.py from the public suffix list; do not edit.",
           "// Sorted by bytes: \"*.\" rules and \"!\" exceptions as the list writes them.",
           "static const char* const kPublicSuffixes[] = {"]
    out += ['    "%s",' % r for r in rules]
    out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_LIST
    here = os.path.dirname(os.path.abspath(__file__))
    target = argv[2] if len(argv) > 2 else os.path.join(here, "..", "net", "public_suffixes.inc")
    with open(source, encoding="utf-8") as f:
        rules = read_rules(f.read())
    if len(rules) < 100:
        sys.exit("gen_public_suffixes: too few rules in " + source)
    with open(target, "w", encoding="ascii") as f:
        f.write(render(rules))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
