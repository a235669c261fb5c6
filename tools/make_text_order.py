#!/usr/bin/env python3
"""Writes the order in which the browser program's functions are laid out.

Reads callgrind outputs of Larkspan33 runs (run with --demangle=no), the
first being the start page's, and prints the mangled names of the
program's own functions that ran: the first run's functions first, the
functions the later runs added after them, each group by its own cost,
most first. The linker lays these out at the front of the program's text,
so the code a start runs shares a few pages instead of being spread over
all of them (a page touched maps its neighbours with it). A constructor or
destructor is listed by both its names.

  valgrind --tool=callgrind --demangle=no --callgrind-out-file=blank.out \\
      build/release/shell/Larkspan33 http://127.0.0.1:PORT/blank.html
  tools/make_text_order.py blank.out article.out ... > shell/text_order.txt
"""
import collections
import re
import sys

PROGRAM = "Larkspan33"
NAMED = re.compile(r"^(c?(?:ob|fn|fl|fi|fe|cfi|cfl))=\((\d+)\)(?: (.*))?$")


def is_program(ob):
    """Whether code of this object is the program's own. Valgrind names no
    object for code the linker laid out by an earlier order, which sits
    outside the text section it knows; nothing else runs there."""
    return ob.endswith("/" + PROGRAM) or ob == "???"


def costs(path):
    """Self instruction counts of the program's functions in one output."""
    names = {"ob": {}, "fn": {}}
    self_cost = collections.Counter()
    ob = fn = None
    skip_next = False
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = NAMED.match(line)
            if m:
                key, ident, name = m.groups()
                kind = "ob" if key in ("ob", "cob") else "fn" if key in ("fn", "cfn") else None
                if kind and name:
                    names[kind][ident] = name
                if key == "ob":
                    ob = names["ob"].get(ident)
                elif key == "fn":
                    fn = names["fn"].get(ident)
                continue
            if line.startswith("calls="):
                skip_next = True  # the next cost line is the call's, not the function's own
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                if skip_next:
                    skip_next = False
                    continue
                fields = line.split()
                if fn and ob and is_program(ob) and len(fields) > 1:
                    self_cost[fn] += int(fields[1])
    return self_cost


def main(paths):
    if not paths:
        sys.exit(__doc__)
    seen = set()
    for path in paths:
        ran = costs(path)
        for name, _ in sorted(ran.items(), key=lambda item: (-item[1], item[0])):
            # An address stands for code without a symbol; a quote marks a
            # recursion level of a name already listed.
            if name in seen or name.startswith("0x") or "'" in name or " " in name:
                continue
            seen.add(name)
            print(name)
            # A complete object's constructor or destructor is an alias of
            # the base object's, whose name the code's section carries.
            base = re.sub(r"([CD])1(E|I)(?!.*[CD]1[EI])", r"\g<1>2\2", name)
            if base != name and base not in seen:
                seen.add(base)
                print(base)


if __name__ == "__main__":
    main(sys.argv[1:])
