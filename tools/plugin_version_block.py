#!/usr/bin/env python3
"""Writes the version block of a plug-in library.

    plugin_version_block.py --out FILE [--table 040904e4[,041104b0...]] [--binary]
                            [TABLE/]NAME=VALUE ...

The block is the standard version-information tree (VS_VERSION_INFO with a
fixed-information value, a StringFileInfo with a string table of each given
name, and a VarFileInfo with the tables' languages and code pages), the
form resource compilers write. Without --binary FILE is a C++ source that
puts the block into the library's ".lark_version" section, where the
browser reads it without loading the library; with --binary, the bare
block (for tests and fuzz seeds). Every table holds every NAME=VALUE;
TABLE/NAME=VALUE gives that table its own value for the name.
"""

import argparse
import struct
import sys


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", value_length=None, text=False, children=()):
    """One node: length, value length, type, key, padding, value, children."""
    head = struct.pack("<HHH", 0, 0, 1 if text else 0) + (key + "\0").encode("utf-16-le")
    body = pad4(head) + value
    if children:
        body = pad4(body)
        for i, child in enumerate(children):
            body += pad4(child) if i + 1 < len(children) else child
    if value_length is None:
        value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def string(name, value):
    encoded = (value + "\0").encode("utf-16-le")
    return node(name, encoded, len(value) + 1, text=True)


def block(tables, strings):
    """tables: names in order; strings: (table or None, name, value)."""
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0,
                        0x00040004, 2, 0, 0, 0)
    table_nodes = []
    for table in tables:
        values = {}
        for owner, k, v in strings:
            if owner is None and k not in values:
                values[k] = v
        for owner, k, v in strings:
            if owner == table:
                values[k] = v
        table_nodes.append(node(table, text=True, children=[string(k, v) for k, v in values.items()]))
    info = node("StringFileInfo", text=True, children=table_nodes)
    pairs = b"".join(struct.pack("<HH", int(t[:4], 16), int(t[4:], 16)) for t in tables)
    var = node("Translation", pairs)
    var_info = node("VarFileInfo", text=True, children=[var])
    return node("VS_VERSION_INFO", fixed, children=[info, var_info])


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--table", default="040904e4")
    parser.add_argument("--binary", action="store_true")
    parser.add_argument("strings", nargs="*")
    args = parser.parse_args(argv)
    tables = args.table.split(",")
    strings = []
    for item in args.strings:
        name, _, value = item.partition("=")
        owner, _, key = name.rpartition("/")
        strings.append((owner or None, key, value))
    data = block(tables, strings)
    if args.binary:
        with open(args.out, "wb") as f:
            f.write(data)
        return 0
    lines = ["// Written by tools/plugin_version_block.py; do not edit.",
             "#include <cstdint>",
             '__attribute__((section(".lark_version"), used, aligned(4)))',
             "extern const uint8_t kLarkVersionBlock[] = {"]
    for i in range(0, len(data), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in data[i:i + 16]))
    lines.append("};")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
