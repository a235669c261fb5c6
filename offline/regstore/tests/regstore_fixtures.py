#!/usr/bin/env python3
"""Writes the store files the tests compare against, built by hand from the
chunk table: a letter, a 24-bit big-endian length, the content."""
import os
import struct
import sys


def chunk(letter, content):
    return letter.encode() + struct.pack(">I", len(content))[1:] + content


def text(s):
    data = s.encode("utf-8") + b"\0"
    return chunk("s", data + b"\0" * (-len(data) % 4))


def dword(n):
    return chunk("i", struct.pack(">I", n))


def binary(b):
    return chunk("b", b + b"\0" * (-len(b) % 4))


def multi(strings):
    return chunk("m", dword(len(strings)) + b"".join(text(s) for s in strings))


def value(name, data):
    return chunk("K", text(name) + data)


def key(name, *parts):
    return chunk("S", text(name) + b"".join(parts))


def internet_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def store_file(keys, with_checksum=False):
    body = b"".join(keys)
    if not with_checksum:
        return chunk("P", body)
    blank = chunk("P", b"C\0\0\0" + body)
    value_ = internet_checksum(blank)
    return chunk("P", b"C\0" + struct.pack(">H", value_) + body)


FIXTURES = {
    "empty.reg": store_file([]),
    "empty_sum.reg": store_file([], True),
    "text3.reg": store_file([key("k", value("v", text("abc")))]),
    "text4.reg": store_file([key("k", value("v", text("abcd")))]),
    # Newest first: "1", then the count, then "0".
    "his2.reg": store_file([key("", value("1", multi(["http://b/"])),
                                value("NumOfItems", dword(2)),
                                value("0", multi(["http://a/"])))]),
    "mixed_sum.reg": store_file([key("outer",
                                     value("bin", binary(b"\x01\x02\x03\x04\x05")),
                                     value("num", dword(0x12345678)),
                                     key("inner", value("m", multi(["x", ""]))))], True),
}

if __name__ == "__main__":
    folder = sys.argv[1]
    for name, data in FIXTURES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
