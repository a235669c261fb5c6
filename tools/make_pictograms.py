#!/usr/bin/env python3
"""Draws the 62 built-in pictograms as 16x16 two-colour PNG icons and writes
them, with their names in id order, to net/pictograms.inc.

Arrows are drawn as arrows, the digit buttons as their digits and every
other icon as a framed capital taken from its name. Run from the top of the
tree; the output is committed with this script."""
import struct
import sys
import zlib

NAMES = (
    ["core/action/" + n for n in ("back", "clear", "find", "makePhoneCall", "next", "nextItem",
                                   "password", "stop", "top", "userAuthentication")]
    + ["core/arrow/" + n for n in ("down", "fingerDown", "fingerLeft", "fingerRight", "fingerUp",
                                    "left", "lowerLeft", "lowerRight", "right", "up", "upperLeft",
                                    "upperRight")]
    + ["core/button/%d" % d for d in range(10)]
    + ["core/info/" + n for n in ("charged", "freeofcharge", "new", "notice", "position",
                                   "reserved", "pound", "speechinfo", "tollfree")]
    + ["core/media/" + n for n in ("book", "cd", "dvd", "game", "radio", "tv", "video")]
    + ["core/message/" + n for n in ("attachment", "document", "folder", "inbox", "message",
                                      "outbox", "receive", "send")]
    + ["core/state/" + n for n in ("beginner", "copyright", "insecure", "secure", "trademark",
                                    "underConstruction")]
)
assert len(NAMES) == 62

SIZE = 16
# 3x5 glyphs for digits, capitals and "#".
FONT = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001010010010", "8": "111101111101111",
    "9": "111101111001111", "#": "101111101111101",
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011",
    "D": "110101101101110", "E": "111100110100111", "F": "111100110100100",
    "G": "011100101101011", "I": "111010010010111", "M": "101111111101101",
    "N": "110101101101101", "O": "010101101101010", "P": "110101110100100",
    "R": "110101110101101", "S": "011100010001110", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101",
}
ARROWS = {  # direction (dx, dy) of the head
    "up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0),
    "upperLeft": (-1, -1), "upperRight": (1, -1), "lowerLeft": (-1, 1), "lowerRight": (1, 1),
    "fingerUp": (0, -1), "fingerDown": (0, 1), "fingerLeft": (-1, 0), "fingerRight": (1, 0),
}


def blank():
    return [[0] * SIZE for _ in range(SIZE)]


def frame(img):
    for i in range(SIZE):
        img[0][i] = img[SIZE - 1][i] = img[i][0] = img[i][SIZE - 1] = 1


def glyph(img, ch, scale=2):
    bits = FONT[ch]
    x0 = (SIZE - 3 * scale) // 2
    y0 = (SIZE - 5 * scale) // 2
    for r in range(5):
        for c in range(3):
            if bits[r * 3 + c] == "1":
                for dy in range(scale):
                    for dx in range(scale):
                        img[y0 + r * scale + dy][x0 + c * scale + dx] = 1


def arrow(img, dx, dy, finger):
    c = SIZE // 2
    for t in range(-6, 7):  # the shaft
        x, y = c + t * dx, c + t * dy
        if 0 <= x < SIZE and 0 <= y < SIZE:
            img[y][x] = 1
    hx, hy = c + 6 * dx, c + 6 * dy  # the head: two wings
    for w in range(1, 5):
        for sx, sy in (((-dx - dy), (-dy + dx)), ((-dx + dy), (-dy - dx))):
            x = hx + (w * sx) // (2 if dx and dy else 1)
            y = hy + (w * sy) // (2 if dx and dy else 1)
            if 0 <= x < SIZE and 0 <= y < SIZE:
                img[y][x] = 1
    if finger:  # a knuckle at the tail
        tx, ty = c - 5 * dx, c - 5 * dy
        for yy in range(ty - 1, ty + 2):
            for xx in range(tx - 1, tx + 2):
                if 0 <= xx < SIZE and 0 <= yy < SIZE:
                    img[yy][xx] = 1


def draw(name):
    group, last = name.split("/")[1:]
    img = blank()
    if group == "arrow":
        dx, dy = ARROWS[last]
        arrow(img, dx, dy, last.startswith("finger"))
    elif group == "button":
        frame(img)
        glyph(img, last)
    else:
        frame(img)
        glyph(img, "#" if last == "pound" else last[0].upper())
    return img


def png(img):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b""
    for row in img:
        bits = 0
        for v in row:
            bits = bits << 1 | v
        rows += b"\0" + struct.pack(">H", bits)
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 1, 3, 0, 0, 0)  # 1-bit palette
    palette = bytes([255, 255, 255, 0, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"PLTE", palette)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(out_path):
    lines = ["// Made by tools/make_pictograms.py; run it again instead of editing.",
             "// The built-in pictograms in id order: name, PNG bytes.", ""]
    for i, name in enumerate(NAMES):
        data = png(draw(name))
        body = ",".join("0x%02X" % b for b in data)
        lines.append("static const uint8_t kPictogram%d[] = {%s};" % (i, body))
    lines.append("")
    lines.append("static const PictogramEntry kPictograms[] = {")
    for i, name in enumerate(NAMES):
        lines.append('    {"%s", kPictogram%d, sizeof kPictogram%d},' % (name, i, i))
    lines.append("};")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "net/pictograms.inc")
