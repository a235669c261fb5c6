#!/usr/bin/env python3
"""Builds a constant name table (base/name_table.h) from one list file.

Usage: name_table.py LIST OUT_HEADER OUT_SOURCE [--include-as PATH] [--depfile PATH]

The list file holds directives, then one line per name in record (id) order:

    # HTTP header names, looked up without regard to case.
    @table   HttpHeader            symbol stem: kHttpHeaderNames, HttpHeaderRecord, ...
    @hash    nocase                exact (default) or nocase: nocase stores the hash of
                                   the ASCII-lower-cased name (for the NoCase and Mixed
                                   lookups) while the name keeps its spelling
    @buckets 64                    bucket count (default: the smallest power of two that
                                   is at least the number of names)
    @order   sorted                names must be in ascending byte order (checked)
    @enum    HTTP_HEADER           emit an id enum HTTP_HEADER_<NAME> (optional)
    @record  HttpHeaderRecord      name of the record struct (default <table>Record)
    @include "net/http_class.h"    header the payload values need (repeatable)
    @field   uint32_t klass = 0    payload field after the five name fields, with an
                                   optional default (repeatable, in record order)
    @set     accepts other.names   payload field uint32_t accepts[W]: a bit set over the
                                   records of another list (path relative to this one,
                                   W = its record count / 32 rounded up); a line's value
                                   is names of that list joined by "|", or "-" for none
                                   (the default)
    @set     classes other.names closed parent
                                   the same, closed over a hierarchy: "parent" is a @set
                                   field of the other list naming each record's parent;
                                   every record whose parent chain reaches a named one
                                   joins the set (a member of a class reaches its
                                   subclasses)
    @set     family self.names closed parent self
                                   over the list itself: "self" adds the record's own
                                   bit, so each record holds itself and its descendants

    Accept:          HTTP_CLASS_REQUEST
    Content-Type:    HTTP_CLASS_ENTITY
    "\\x2a\\x86\\x48"   7              a quoted name may use \\xNN, \\\\ and \\" escapes
    Cache-Control:   =CACHE_CONTROL 0  "=IDENT" names the enum constant explicitly
    !reserved-7      0                 "!" before an unquoted name: the record (and its
                                       enum constant) exists, lookups never find it

A name is the first word of its line (or a quoted string); the remaining
words are the payload values, one C++ expression per field (no spaces inside
one), defaults filling missing trailing ones. "#" starts a comment at the
start of a line or after white space.

Records are laid out as base/name_table.h describes: {u32 name offset, u16
low 16 bits of the hash, i16 next record in the bucket (32767 = end), u16 id,
i16 name length, payload...}; buckets hold the first record of each chain
(32767 = empty), each chain in ascending id order.
"""

import os
import re
import sys

from list_table import write_if_changed

END = 32767
HASH_MODULUS = 516595003


def name_hash(data: bytes, fold: bool) -> int:
    h = 0
    for b in data:
        if fold and 0x41 <= b <= 0x5A:
            b += 0x20
        h = (h + (h ^ (h >> 1)) + b * 314159) & 0xFFFFFFFF
        if h >= HASH_MODULUS:
            h %= HASH_MODULUS
    return h


class ListError(Exception):
    pass


def split_words(line: str, where: str):
    """Splits a line into words; a word may be a quoted string with escapes."""
    words = []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c in " \t":
            i += 1
            continue
        if c == "#":
            break
        if c == '"':
            out = bytearray()
            i += 1
            while True:
                if i >= n:
                    raise ListError(f"{where}: unterminated quoted name")
                c = line[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 >= n:
                        raise ListError(f"{where}: dangling escape")
                    e = line[i + 1]
                    if e == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", line[i + 2:i + 4]):
                        out.append(int(line[i + 2:i + 4], 16))
                        i += 4
                        continue
                    if e in '\\"':
                        out.append(ord(e))
                        i += 2
                        continue
                    raise ListError(f"{where}: unknown escape \\{e}")
                out += c.encode("utf-8")
                i += 1
            words.append(bytes(out))
            continue
        j = i
        while j < n and line[j] not in " \t":
            j += 1
        words.append(line[i:j])
        i = j
    return words


def parse(path: str):
    spec = {
        "table": None,
        "hash": "exact",
        "buckets": None,
        "order": None,
        "enum": None,
        "record": None,
        "includes": [],
        # (type, name, default or None, set list path or None, closure field or None,
        #  own bit)
        "fields": [],
    }
    entries = []  # (name bytes, explicit ident or None, values, line number, hidden)
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            where = f"{path}:{number}"
            line = raw.rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            if stripped.startswith("@"):
                key, _, rest = stripped.partition(" ")
                rest = rest.split(" #")[0].strip()
                key = key[1:]
                if key == "field":
                    m = re.fullmatch(r"(.+?)\s+([A-Za-z_]\w*)(?:\s*=\s*(\S+))?", rest)
                    if not m:
                        raise ListError(f"{where}: expected '@field TYPE NAME [= DEFAULT]'")
                    spec["fields"].append((m.group(1).strip(), m.group(2), m.group(3), None,
                                           None, False))
                elif key == "set":
                    m = re.fullmatch(r"([A-Za-z_]\w*)\s+(\S+)(?:\s+closed\s+([A-Za-z_]\w*))?"
                                     r"(\s+self)?", rest)
                    if not m:
                        raise ListError(f"{where}: expected '@set NAME LIST [closed FIELD] "
                                        "[self]'")
                    other = os.path.normpath(os.path.join(os.path.dirname(path), m.group(2)))
                    own = m.group(4) is not None
                    if own and other != os.path.normpath(path):
                        raise ListError(f"{where}: 'self' needs the set over this list")
                    spec["fields"].append(("uint32_t", m.group(1), "-", other, m.group(3), own))
                elif key == "include":
                    spec["includes"].append(rest)
                elif key in ("table", "hash", "buckets", "order", "enum", "record"):
                    if not rest:
                        raise ListError(f"{where}: @{key} needs a value")
                    spec[key] = rest
                else:
                    raise ListError(f"{where}: unknown directive @{key}")
                continue
            if spec["table"] is None:
                raise ListError(f"{where}: names before @table")
            words = split_words(line, where)
            name = words[0]
            hidden = isinstance(name, str) and len(name) > 1 and name.startswith("!")
            if hidden:
                name = name[1:]
            name = name if isinstance(name, bytes) else name.encode("utf-8")
            values = words[1:]
            ident = None
            if values and isinstance(values[0], str) and values[0].startswith("="):
                ident = values[0][1:]
                values = values[1:]
                if not re.fullmatch(r"[A-Za-z_]\w*", ident):
                    raise ListError(f"{where}: bad identifier {ident!r}")
            for v in values:
                if isinstance(v, bytes):
                    raise ListError(f"{where}: quoted payload value")
            entries.append((name, ident, values, number, hidden))
    if spec["table"] is None:
        raise ListError(f"{path}: no @table")
    if not re.fullmatch(r"[A-Za-z_]\w*", spec["table"]):
        raise ListError(f"{path}: bad table name {spec['table']!r}")
    if spec["hash"] not in ("exact", "nocase"):
        raise ListError(f"{path}: @hash must be exact or nocase")
    if spec["order"] not in (None, "sorted", "given"):
        raise ListError(f"{path}: @order must be sorted or given")
    return spec, entries


def enum_ident(prefix: str, name: bytes) -> str:
    text = re.sub(r"[^A-Za-z0-9]+", "_", name.decode("latin-1")).strip("_").upper()
    return f"{prefix}_{text}" if text else prefix + "_"


def c_string(data: bytes) -> str:
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return "".join(out)


def build(path: str):
    spec, entries = parse(path)
    table = spec["table"]
    count = len(entries)
    fold = spec["hash"] == "nocase"
    if count > END:
        raise ListError(f"{path}: {count} names; a table holds at most {END}")

    seen = {}
    for name, _, _, number, _ in entries:
        if len(name) > END:
            raise ListError(f"{path}:{number}: name longer than {END} bytes")
        if name in seen:
            raise ListError(f"{path}:{number}: duplicate of line {seen[name]}")
        seen[name] = number
    if spec["order"] == "sorted":
        for (a, _, _, _, _), (b, _, _, number, _) in zip(entries, entries[1:]):
            if not a < b:
                raise ListError(f"{path}:{number}: not in ascending byte order")

    if spec["buckets"] is None:
        buckets = 1
        while buckets < count:
            buckets *= 2
    else:
        try:
            buckets = int(spec["buckets"], 0)
        except ValueError:
            raise ListError(f"{path}: @buckets must be a number")
    if not 1 <= buckets <= END:
        raise ListError(f"{path}: bucket count must be 1..{END}")
    mask = buckets - 1 if buckets & (buckets - 1) == 0 else 0

    fields = spec["fields"]
    sets = {}  # set list path -> {name: record index}
    closures = {}  # (set list path, field) -> per record: itself and its ancestors
    for _, fname, _, other, closed, _ in fields:
        if other is not None and other not in sets:
            try:
                _, other_entries = parse(other)
            except OSError as e:
                raise ListError(f"{path}: set {fname}: cannot read {other}: {e.strerror}")
            sets[other] = {entry[0]: index for index, entry in enumerate(other_entries)}
        if closed is not None and (other, closed) not in closures:
            closures[(other, closed)] = ancestry(other, closed, sets[other])
    rows = []
    offset = 0
    for index, (name, ident, values, number, hidden) in enumerate(entries):
        if len(values) > len(fields):
            raise ListError(f"{path}:{number}: {len(values)} values for {len(fields)} fields")
        full = list(values)
        for ftype, fname, default, *_ in fields[len(values):]:
            if default is None:
                raise ListError(f"{path}:{number}: no value for field {fname}")
            full.append(default)
        for position, (_, fname, _, other, closed, own) in enumerate(fields):
            if other is not None:
                lines = closures.get((other, closed))
                full[position] = set_words(full[position], sets[other], f"{path}:{number}",
                                           lines, index if own else None)
        h = name_hash(name, fold)
        bucket = (h & mask) if mask else h % buckets
        rows.append({"name": name, "ident": ident, "values": full, "hash": h,
                     "bucket": bucket, "offset": offset, "next": END, "hidden": hidden})
        offset += len(name) + 1
    if offset >= 2**32:
        raise ListError(f"{path}: name blob too large")

    heads = [END] * buckets
    for index in range(count - 1, -1, -1):
        row = rows[index]
        if row["hidden"]:
            continue
        row["next"] = heads[row["bucket"]]
        heads[row["bucket"]] = index
    chain = [0] * buckets
    for row in rows:
        if not row["hidden"]:
            chain[row["bucket"]] += 1

    idents = []
    if spec["enum"]:
        used = {}
        for row, (_, _, _, number, _) in zip(rows, entries):
            ident = row["ident"] or enum_ident(spec["enum"], row["name"])
            if ident in used:
                raise ListError(f"{path}:{number}: enum name {ident} also made by line "
                                f"{used[ident]}; give one an explicit =IDENT")
            used[ident] = number
            idents.append(ident)

    widths = {other: (len(names) + 31) // 32 for other, names in sets.items()}
    return spec, rows, heads, mask, max(chain) if chain else 0, widths


def set_indices(value: str, names: dict, where: str) -> set:
    """The record indices of "a|b|c" (names of another list); "-" is none."""
    chosen = set()
    if value != "-":
        for word in value.split("|"):
            index = names.get(word.encode("utf-8"))
            if index is None:
                raise ListError(f"{where}: {word!r} is not in the set's list")
            chosen.add(index)
    return chosen


def ancestry(other: str, field: str, names: dict) -> list:
    """For each record of `other`: itself and every record up its chain of
    `field` (a @set over `other` itself naming the parents)."""
    spec, entries = parse(other)
    positions = [i for i, f in enumerate(spec["fields"]) if f[1] == field]
    if not positions or spec["fields"][positions[0]][3] != os.path.normpath(other):
        raise ListError(f"{other}: closed over {field!r}, which is no set over that list")
    position = positions[0]
    parents = []
    for name, _, values, number, _ in entries:
        value = values[position] if position < len(values) else "-"
        parents.append(set_indices(value, names, f"{other}:{number}"))
    lines = []
    for start in range(len(entries)):
        seen = {start}
        todo = [start]
        while todo:
            for parent in parents[todo.pop()]:
                if parent == start:
                    raise ListError(f"{other}: {field} of {entries[start][0].decode()!r} "
                                    "loops back to itself")
                if parent not in seen:
                    seen.add(parent)
                    todo.append(parent)
        lines.append(seen)
    return lines


def set_words(value: str, names: dict, where: str, lines=None, own=None) -> str:
    """Turns "a|b|c" (names of another list) into a C++ array of bit words;
    with `lines` (ancestry of each record) every record that descends from a
    named one joins; `own` adds the record's own index."""
    chosen = set_indices(value, names, where)
    if own is not None:
        chosen.add(own)
    if lines is not None:
        chosen = {i for i, up in enumerate(lines) if up & chosen}
    words = [0] * ((len(names) + 31) // 32)
    for index in chosen:
        words[index // 32] |= 1 << (index % 32)
    return "{" + ", ".join(f"0x{w:08X}u" for w in words) + "}"


def emit(path: str, out_header: str, out_source: str, include_as: str):
    spec, rows, heads, mask, longest, widths = build(path)
    table = spec["table"]
    record = spec["record"] or f"{table}Record"
    source_name = os.path.relpath(path, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    banner = (f"// Generated by tools/name_table.py from {source_name}; edit the list, not this "
              "file.\n")

    h = [banner, "#pragma once\n\n#include <cstdint>\n\n#include \"base/name_table.h\"\n"]
    for inc in spec["includes"]:
        h.append(f"#include {inc}\n")
    h.append(f"\nstruct {record} {{\n"
             "  uint32_t name_offset;  // offset of the name in the name blob\n"
             "  uint16_t hash;         // low 16 bits of the name's hash\n"
             "  int16_t next;          // next record in the bucket, kNameTableEnd = none\n"
             "  uint16_t id;           // index of this record\n"
             "  int16_t length;        // name length in bytes\n")
    for ftype, fname, _, other, *_ in spec["fields"]:
        if other is None:
            h.append(f"  {ftype} {fname};\n")
        else:
            h.append(f"  {ftype} {fname}[{widths[other]}];  // bit set over "
                     f"{os.path.basename(other)}\n")
    h.append("};\n")
    h.append(f"static_assert(sizeof({record}) <= 32767);\n")
    if spec["enum"]:
        h.append(f"\nenum {table}Id : int {{\n")
        for index, row in enumerate(rows):
            ident = row["ident"] or enum_ident(spec["enum"], row["name"])
            h.append(f"  {ident} = {index},\n")
        h.append("};\n")
    h.append(f"\nconstexpr int32_t k{table}Count = {len(rows)};\n"
             f"extern const NameTableHeader k{table}Header;\n"
             f"extern const char k{table}Names[];\n"
             f"extern const {record} k{table}Records[];\n"
             f"extern const int16_t k{table}Buckets[];\n"
             f"extern const NameTable k{table}Table;\n")

    c = [banner, f"#include \"{include_as}\"\n\n#include <cstddef>\n\n"]
    for fieldname, offset in (("name_offset", 0), ("hash", 4), ("next", 6), ("id", 8),
                              ("length", 10)):
        c.append(f"static_assert(offsetof({record}, {fieldname}) == {offset});\n")
    c.append(f"\nconst NameTableHeader k{table}Header = {{sizeof({record}), {len(heads)}, "
             f"{mask}, 0}};\n\n")
    c.append(f"const char k{table}Names[] =\n")
    if rows:
        for row in rows:
            c.append(f"    \"{c_string(row['name'])}\\0\"\n")
    else:
        c.append("    \"\"\n")
    c.append(";\n\n")
    c.append(f"// {len(rows)} names in {len(heads)} buckets; longest chain {longest}.\n")
    if rows:
        c.append(f"const {record} k{table}Records[] = {{\n")
        for index, row in enumerate(rows):
            values = "".join(", " + v for v in row["values"])
            c.append(f"    {{{row['offset']}, 0x{row['hash'] & 0xFFFF:04X}, {row['next']}, "
                     f"{index}, {len(row['name'])}{values}}},  // \"{c_string(row['name'])}\""
                     f"{' (unlisted)' if row['hidden'] else ''}\n")
        c.append("};\n\n")
    else:
        c.append(f"const {record} k{table}Records[1] = {{}};\n\n")
    c.append(f"const int16_t k{table}Buckets[] = {{")
    for index, head in enumerate(heads):
        c.append(("\n    " if index % 12 == 0 else " ") + f"{head},")
    c.append("\n};\n\n")
    c.append(f"const NameTable k{table}Table = {{&k{table}Header, k{table}Names, "
             f"k{table}Records, k{table}Buckets}};\n")

    write_if_changed(out_header, "".join(h))
    write_if_changed(out_source, "".join(c))
    return [path] + sorted(widths)


def main(argv):
    args = argv[1:]
    include_as = None
    depfile = None
    if "--include-as" in args:
        i = args.index("--include-as")
        include_as = args[i + 1]
        del args[i:i + 2]
    if "--depfile" in args:
        i = args.index("--depfile")
        depfile = args[i + 1]
        del args[i:i + 2]
    if len(args) != 3:
        print(__doc__.split("\n")[2], file=sys.stderr)
        return 2
    path, out_header, out_source = args
    try:
        inputs = emit(path, out_header, out_source, include_as or os.path.basename(out_header))
        if depfile:
            deps = " ".join(os.path.abspath(p).replace(" ", "\\ ") for p in inputs)
            write_if_changed(depfile, f"{os.path.abspath(out_header)}: {deps}\n")
    except ListError as e:
        print(f"name_table.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
