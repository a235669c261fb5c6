#!/usr/bin/env python3
"""Reads and writes packed record files outside the engine, so the tests can
check the bytes the engine saves against an independent decoder.

  packed_records.py visited FILE   -> JSON list of visit entries
  packed_records.py history FILE   -> JSON list of history entries
  packed_records.py seed-visited DIR  writes sample files (packed and older layout)
  packed_records.py seed-history DIR  writes a sample saved history (a frameset and a delta)

File: 16-byte header (4 zero bytes, "QZPKDDAT", u32 version 1), then chunks
{u32 kind << 16 | flags, u32 length, u32 Adler-32, u32 reserved} and data.
Kinds 0 description, 1 values, 2 raw; flags 1 first, 2 last, 4 cancelled.
"""
import json
import struct
import sys
import zlib

MAGIC = b"\0\0\0\0QZPKDDAT"


class Malformed(Exception):
    pass


def read_file(data):
    """(name, version, second, third), [record value bytes]"""
    if len(data) < 16 or data[:12] != MAGIC:
        raise Malformed("no packed-data header")
    at, description, records, current = 16, None, [], None
    while at < len(data):
        if len(data) - at < 16:
            raise Malformed("chunk header cut short")
        tag, length, adler, _ = struct.unpack_from("<IIII", data, at)
        body = data[at + 16: at + 16 + length]
        if len(body) != length:
            raise Malformed("chunk cut short")
        if zlib.adler32(body) != adler:
            raise Malformed("checksum")
        at += 16 + length
        kind, flags = tag >> 16, tag & 0xFFFF
        if kind == 0:
            version, second, third, n = struct.unpack_from("<IIII", body)
            description = (body[16:16 + n].decode(), version, second, third)
        elif kind == 1:
            if flags & 1:
                current = b""
            current = (current or b"") + body
            if flags & 2:
                if not flags & 4:
                    records.append(current)
                current = None
    return description, records


def write_file(name, records, version=1):
    def chunk(kind, flags, body):
        return struct.pack("<IIII", kind << 16 | flags, len(body), zlib.adler32(body), 0) + body
    out = MAGIC + struct.pack("<I", 1)
    out += chunk(0, 3, struct.pack("<IIII", version, 0, 0, len(name)) + name.encode())
    for r in records:
        out += chunk(1, 3, r)
    return out


class Values:
    def __init__(self, data):
        self.data, self.at = data, 0

    def more(self):
        return self.at < len(self.data)

    def int(self):
        if self.at + 4 > len(self.data):
            raise Malformed("value cut short")
        (v,) = struct.unpack_from("<i", self.data, self.at)
        self.at += 4
        return v

    def bool(self):
        return self.int() != 0

    def bytes(self):
        n = self.int()
        if n < 0 or self.at + n > len(self.data):
            raise Malformed("bytes cut short")
        v = self.data[self.at:self.at + n]
        self.at += n
        return v

    def text(self):
        return self.bytes().decode("utf-8")


def pack_int(v):
    return struct.pack("<i", v)


def pack_bytes(b):
    return struct.pack("<i", len(b)) + b


def decode_visited(record):
    v = Values(record)
    has_title = v.bool()
    title = v.text() if has_title else None
    return {"title": title, "url": v.bytes().decode("latin-1"), "days": v.int(),
            "ms": v.int(), "flag": v.bool()}


def decode_document(v):
    doc = {"method": v.int(), "load_kind": v.int(), "focus": v.int(), "scroll_y": v.int(),
           "scroll_x": v.int(), "url": v.bytes().decode("latin-1"),
           "referer": v.bytes().decode("latin-1"), "body_kind": v.int(), "body_type": v.int(),
           "body_length": v.int(), "body": v.bytes().decode("latin-1"), "forms": []}
    for _ in range(v.int()):
        controls = []
        for _ in range(v.int()):
            kind = v.int()
            if kind in (0, 1, 6, 10):
                controls.append([kind, v.text()])
            elif kind in (2, 3):
                controls.append([kind, v.bool()])
            elif kind == 11:
                controls.append([kind, [v.bool() for _ in range(v.int())]])
            else:
                controls.append([kind])
        doc["forms"].append(controls)
    return doc


def decode_history(record):
    v = Values(record)
    entry = {"origin": v.int(), "attach": v.int(), "url": v.bytes().decode("latin-1"),
             "title": v.text(), "nodes": []}
    while v.more():
        node = {"parent": v.int(), "name": v.bytes().decode("latin-1"),
                "viewport": [v.int(), v.int(), v.int()], "layout_mode": v.int()}
        node["document"] = decode_document(v) if v.bool() else None
        entry["nodes"].append(node)
    return entry


def seed_visited(directory):
    rec = (pack_int(1) + pack_bytes("Home".encode()) + pack_bytes(b"http://a/") +
           pack_int(20000) + pack_int(5) + pack_int(1))
    rec2 = pack_int(0) + pack_bytes(b"http://b/x?y") + pack_int(30000) + pack_int(0) + pack_int(0)
    with open(directory + "/packed", "wb") as f:
        f.write(write_file("BrowserVisit", [rec, rec2]))
    legacy = b""
    for url, title in ((b"http://a/", b"T"), (b"http://c/", None)):
        legacy += struct.pack("<ii", len(url), -1 if title is None else len(title)) + url
        legacy += (title or b"") + struct.pack("<iiii", 31, 20000, 7, 1)
    with open(directory + "/legacy", "wb") as f:
        f.write(legacy)


def pack_node(parent, name, url, method=1, body=b"", forms=b"\0\0\0\0"):
    out = pack_int(parent) + pack_bytes(name) + pack_int(0) * 4 + pack_int(1)
    out += pack_int(method) + pack_int(0) + pack_int(-1) + pack_int(5) + pack_int(0)
    out += pack_bytes(url) + pack_bytes(b"")
    out += pack_int(2 if body else 0) + pack_int(1 if body else 0) + pack_int(len(body))
    return out + pack_bytes(body) + forms


def seed_history(directory):
    form = (pack_int(1) + pack_int(4) + pack_int(0) + pack_bytes(b"text") + pack_int(1) +
            pack_bytes(b"") + pack_int(2) + pack_int(1) + pack_int(11) + pack_int(2) +
            pack_int(0) + pack_int(1))
    first = (pack_int(-1) + pack_int(-1) + pack_bytes(b"http://set/") + pack_bytes(b"Set") +
             pack_node(-1, b"", b"http://set/") + pack_node(0, b"left", b"http://l/") +
             pack_node(0, b"right", b"http://r/", 3, b"a=1", form))
    second = (pack_int(0) + pack_int(1) + pack_bytes(b"http://set/") + pack_bytes(b"") +
              pack_node(-1, b"left", b"http://l/2"))
    with open(directory + "/frames", "wb") as f:
        f.write(write_file("BrowserHistory", [first, second]))


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "seed-visited":
        seed_visited(path)
        return 0
    if what == "seed-history":
        seed_history(path)
        return 0
    with open(path, "rb") as f:
        data = f.read()
    description, records = read_file(data)
    decode = decode_visited if what == "visited" else decode_history
    json.dump({"description": list(description), "records": [decode(r) for r in records]},
              sys.stdout, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
