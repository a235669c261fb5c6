#!/usr/bin/env python3
"""Checks that a program which loads code libraries exports every device
function those libraries call.

A program linked from static libraries exports only the names its dynamic
list (device/library_exports.list) matches; a library calling a device
function the list misses fails to load there, while a tree of shared
libraries still loads it. This check reads the libraries' undefined names
and the list, so a missing name fails in every tree.

Usage: check_library_exports.py LIST LIBRARY...
       check_library_exports.py --self-test
"""

import fnmatch
import re
import subprocess
import sys

# Names the C++ runtime and the C library supply, not the device.
RUNTIME_PREFIXES = ("std::", "operator new", "operator delete", "__gnu_cxx::", "__cxxabiv1::",
                    "typeinfo ", "vtable for __cxxabiv1")


def read_patterns(text):
    """The glob patterns of the list's extern "C++" block."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    block = re.search(r'extern\s+"C\+\+"\s*\{(.*?)\}', text, flags=re.S)
    if not block:
        return []
    patterns = []
    for p in block.group(1).split(";"):
        p = p.strip()
        if not p:
            continue
        # The linker takes a quoted name as it stands, without wildcards.
        if len(p) >= 2 and p[0] == p[-1] == '"':
            p = re.sub(r"([*?\[])", r"[\1]", p[1:-1])
        patterns.append(p)
    return patterns


def undefined_names(library):
    """The demangled C++ names the library needs from its loader."""
    out = subprocess.run(["nm", "-D", "--undefined-only", library], check=True,
                         capture_output=True, text=True).stdout
    mangled = [line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()]
    mangled = [m for m in mangled if m.startswith("_Z")]
    if not mangled:
        return []
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    return [d for d in demangled if not d.startswith(RUNTIME_PREFIXES)]


def missing(patterns, names):
    return [n for n in names if not any(fnmatch.fnmatchcase(n, p) for p in patterns)]


def self_test():
    patterns = read_patterns(
        '/* c */ { extern "C++" { IsWindow*; "GetWindow(UiWindow*, unsigned int)"; }; };')
    assert patterns == ["IsWindow*", "GetWindow(UiWindow[*], unsigned int)"], patterns
    names = ["IsWindow(UiWindow*)", "GetWindow(UiWindow*, unsigned int)",
             "GetWindowLongW(UiWindow*, int)", "MoveWindow(UiWindow*, int, int, int, int, int)"]
    assert missing(patterns, names) == names[2:], missing(patterns, names)
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        patterns = read_patterns(f.read())
    failed = False
    for library in argv[2:]:
        for name in missing(patterns, undefined_names(library)):
            print(f"{library}: calls {name}, which the loading program does not export "
                  f"(add it to {argv[1]})", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
