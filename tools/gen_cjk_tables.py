#!/usr/bin/env python3
"""Generates base/cs_tables_cjk.inc: the two-byte tables of the Japanese,
Korean, Chinese and Big5 codecs. Run through tools/gen_charset_tables.py.

Sources (the references the browser's tables have always followed), then the
changes listed below as explicit exception lists:
  Shift_JIS  Python's shift_jis codec (the Unicode consortium's JIS X 0208
             table) plus row 13 of code page 932 (Python's cp932);
  Korean     Python's cp949 codec (Unified Hangul Code);
  Chinese    ICU's windows-936-2000 (code page 936, with every other cell in
             the Private Use Area where GB 18030 puts it), through uconv;
  Big5       ICU's windows-950-2000, with the ETEN extension rows taken from
             Python's big5hkscs codec.

Each table is a grid: every cell of a first-byte range times a second-byte
range, row by row. It is written as one string literal that the C++ side
expands once: a UTF-8 character is the cell's character; "N-" skips N cells
that have none; "N+" continues the previous character for N more cells, one
code point up each; "XXXX=" gives a character by its hex value (used for
characters that do not belong in source text: private use, controls, format
characters). Characters below U+0080 never appear in these grids.
"""

import codecs
import subprocess
import unicodedata

NONE = None

SJIS_SECOND = range(0x40, 0xFD)
JIS0208_FIRST = list(range(0x81, 0x85)) + list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB))

# Shift_JIS decoding: the JIS X 0208 table differs from the consortium's in one cell.
SJIS_DECODE_CHANGES = {0x8160: 0xFF5E}

# Shift_JIS encoding of characters that have no code of their own (one way).
SJIS_ENCODE_EXTRA = {
    0x00A5: 0x5C, 0x203E: 0x7E, 0x301C: 0x8160, 0x2225: 0x8161, 0xFF0D: 0x817C,
    0xFFE0: 0x8191, 0xFFE1: 0x8192, 0xFFE2: 0x81CA,
    0x335B: 0x877E, 0x335C: 0x878F, 0x335D: 0x878E, 0x335E: 0x878D,
}

# Korean: code page 949 less the two characters added to it later.
KOREAN_DECODE_CHANGES = {0xA2E6: NONE, 0xA2E7: NONE, 0xA4D4: 0x3164}

# Big5: code page 950 with these cells changed; the ETEN rows come on top.
BIG5_DECODE_CHANGES = {0xA2CC: 0x3038, 0xA2CD: 0x3039, 0xA2CE: 0x303A, 0xC255: 0x5F5E}


def python_cell(codec, code):
    try:
        text = bytes([code >> 8, code & 0xFF]).decode(codec)
    except UnicodeDecodeError:
        return NONE
    return ord(text) if len(text) == 1 and ord(text) < 0x10000 else NONE


def icu_cells(converter, cells):
    """Decodes each two-byte cell with ICU's uconv; code -> code point."""
    data = b"".join(bytes([c >> 8, c & 0xFF, 0x0A]) for c in cells)
    out = subprocess.run(["uconv", "-f", converter, "-t", "utf-32be", "--callback", "substitute"],
                         input=data, capture_output=True, check=True).stdout
    values = [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]
    lines, line = [], []
    for v in values:
        if v == 0x0A:
            lines.append(line)
            line = []
        else:
            line.append(v)
    if len(lines) != len(cells):
        raise SystemExit(f"uconv {converter}: {len(lines)} lines for {len(cells)} cells")
    return {c: l[0] for c, l in zip(cells, lines) if len(l) == 1 and l[0] not in (0xFFFD, 0x1A)}


def sjis_table():
    table = {}
    for first in JIS0208_FIRST:
        for second in SJIS_SECOND:
            code = first << 8 | second
            cp = python_cell("shift_jis", code)
            if cp is not None:
                table[code] = cp
    for code in range(0x8740, 0x879D):  # row 13 of code page 932 (NEC special characters)
        cp = python_cell("cp932", code)
        if cp is not None:
            table[code] = cp
    table.update(SJIS_DECODE_CHANGES)
    extra = dict(SJIS_ENCODE_EXTRA)
    encodable = set(table.values()) | set(extra)
    ibm = 0
    for first in (0xFA, 0xFB, 0xFC):
        for second in SJIS_SECOND:
            code = first << 8 | second
            if code > 0xFC4B:
                break
            cp = python_cell("cp932", code)
            if cp is not None and cp not in encodable:
                extra[cp] = code
                encodable.add(cp)
                ibm += 1
    if ibm != 373:
        raise SystemExit(f"IBM extension characters: {ibm}, expected 373")
    return table, extra


def korean_table():
    table = {}
    for first in range(0x81, 0xFF):
        for second in range(0x41, 0xFF):
            code = first << 8 | second
            cp = python_cell("cp949", code)
            if cp is not None:
                table[code] = cp
    for code, cp in KOREAN_DECODE_CHANGES.items():
        if cp is None:
            table.pop(code, None)
        else:
            table[code] = cp
    return table, {}


def chinese_best_fit(table):
    """One-way encodings of characters that code page 936 lacks: Latin letters
    to their pinyin forms or base letters, compatibility forms to what they
    decompose to."""
    code_of = {}
    for code in sorted(table):
        code_of.setdefault(table[code], code)
    extra = {}

    def target(cp):
        if cp < 0x80:
            return cp
        return code_of.get(cp)

    candidates = (list(range(0xA0, 0x250)) + [0x203E, 0x2218, 0x223C]
                  + list(range(0x3192, 0x31A0)) + list(range(0x322A, 0x3244))
                  + list(range(0x3280, 0x32B1)) + list(range(0xF900, 0xFA2E)))
    manual = {0x00A6: ord("|"), 0x203E: 0xFFE3, 0x2218: 0x00B0, 0x223C: 0xFF5E}
    for cp in candidates:
        if cp in code_of:
            continue
        ch = chr(cp)
        choice = None
        if cp in manual:
            choice = target(manual[cp])
        elif unicodedata.category(ch).startswith("L") and cp < 0x250:
            # A capital whose small letter is a pinyin letter of the code
            # page, or a compatibility letter that is plain ASCII at heart
            # (feminine and masculine ordinals).
            lower = ch.lower()
            base = unicodedata.normalize("NFKD", ch)
            if len(lower) == 1 and ord(lower) != cp and target(ord(lower)) is not None:
                choice = target(ord(lower))
            elif len(base) == 1 and ord(base) < 0x80 and base != ch:
                choice = ord(base)
        elif unicodedata.category(ch) == "No" and cp < 0x100:
            base = unicodedata.normalize("NFKD", ch)  # superscript digits
            if len(base) == 1 and ord(base) < 0x80:
                choice = ord(base)
        else:
            base = unicodedata.normalize("NFKD", ch).strip("()")
            if len(base) == 1 and target(ord(base)) is not None:
                choice = target(ord(base))
        if choice is not None:
            extra[cp] = choice
    return extra


def chinese_table():
    cells = [f << 8 | s for f in range(0x81, 0xFF) for s in range(0x40, 0xFF) if s != 0x7F]
    table = icu_cells("windows-936-2000", cells)
    if len(table) != len(cells):
        raise SystemExit("code page 936 should give every two-byte cell a character")
    return table, chinese_best_fit(table)


def big5_table():
    seconds = [s for s in range(0x40, 0xFF) if s < 0x7F or s > 0xA0]
    cells = [f << 8 | s for f in range(0xA1, 0xFA) for s in seconds]
    table = icu_cells("windows-950-2000", cells)
    for code in cells:
        if 0xC6A1 <= code <= 0xC7FE or 0xC840 <= code <= 0xC8FE:
            cp = python_cell("big5hkscs", code)
            if cp is not None:
                table[code] = cp
    table.update(BIG5_DECODE_CHANGES)
    return table, {}


# Family name, table maker, first-byte range, second-byte range.
FAMILIES = [
    ("Sjis", sjis_table, (0x81, 0xEA), (0x40, 0xFC)),
    ("Korean", korean_table, (0x81, 0xFE), (0x41, 0xFE)),
    ("Chinese", chinese_table, (0x81, 0xFE), (0x40, 0xFE)),
    ("Big5", big5_table, (0xA1, 0xF9), (0x40, 0xFE)),
]


def plain(cp):
    category = unicodedata.category(chr(cp))
    return category[0] in "LNPS" and category not in ("Co", "Cn")


def encode_grid(table, first, second):
    tokens = []
    skip = 0
    run = 0
    previous = -2
    for f in range(first[0], first[1] + 1):
        for s in range(second[0], second[1] + 1):
            cp = table.get(f << 8 | s)
            if cp is None:
                if run:
                    tokens.append(f"{run}+")
                    run = 0
                skip += 1
                previous = -2
                continue
            if cp < 0x80:
                raise SystemExit(f"{f:02X}{s:02X} maps below U+0080")
            if skip:
                tokens.append(f"{skip}-")
                skip = 0
            if cp == previous + 1:
                run += 1
            else:
                if run:
                    tokens.append(f"{run}+")
                    run = 0
                tokens.append(chr(cp) if plain(cp) else f"{cp:04X}=")
            previous = cp
    if run:
        tokens.append(f"{run}+")
    return tokens


def literal_lines(tokens, width=72):
    lines, line, size = [], [], 0
    for t in tokens:
        n = len(t.encode("utf-8"))
        if size + n > width * 2 and line:
            lines.append("".join(line))
            line, size = [], 0
        line.append(t)
        size += n
    if line:
        lines.append("".join(line))
    return lines


def half_width_kana():
    """Shift_JIS 83 40-96 (full-width katakana) to the half-width byte and its
    voicing mark (DE voiced, DF semi-voiced; 0 none); 0 = no half-width form."""
    half = {unicodedata.normalize("NFKC", chr(b + 0xFEC0)): b for b in range(0xA1, 0xE0)}
    marks = {"\u3099": 0xDE, "\u309A": 0xDF}
    row = []
    for second in range(0x40, 0x97):
        value = 0
        cp = python_cell("shift_jis", 0x8300 | second)
        if cp is not None:
            ch = chr(cp)
            if ch in half:
                value = half[ch] << 8
            else:
                d = unicodedata.normalize("NFD", ch)
                if len(d) == 2 and d[0] in half and d[1] in marks:
                    value = half[d[0]] << 8 | marks[d[1]]
        row.append(value)
    return row


def emit(path):
    out = ["// Generated by tools/gen_cjk_tables.py; edit the generator, not this file.\n",
           "// Included once, by base/cs_cjk_tables.cc. Grid text: a character per cell;\n",
           "// \"N-\" skips N cells, \"N+\" continues the previous character N more cells,\n",
           "// \"XXXX=\" is a character by its hex value.\n\n"]
    for name, maker, first, second in FAMILIES:
        table, extra = maker()
        tokens = encode_grid(table, first, second)
        out.append(f"// {name}: {len(table)} cells with a character.\n")
        out.append(f"constexpr CsCjkGridShape kCs{name}Shape = "
                   f"{{0x{first[0]:02X}, 0x{first[1]:02X}, 0x{second[0]:02X}, 0x{second[1]:02X}}};\n")
        out.append(f"const char kCs{name}Grid[] =\n")
        for line in literal_lines(tokens):
            out.append(f'    "{line}"\n')
        out.append("    ;\n")
        out.append(f"// Characters without a code of their own: code point, code ({len(extra)}).\n")
        out.append(f"const uint16_t kCs{name}EncodeExtra[][2] = {{\n")
        items = sorted(extra.items())
        if not items:
            out.append("    {0, 0},\n")
        for i in range(0, len(items), 6):
            out.append("    " + " ".join(f"{{0x{cp:04X}, 0x{code:04X}}},"
                                         for cp, code in items[i:i + 6]) + "\n")
        out.append("};\n\n")
    kana = half_width_kana()
    out.append("// Shift_JIS 83 40-96 to half-width katakana: byte << 8 | voicing mark; 0 = none.\n")
    out.append(f"const uint16_t kCsSjisHalfKana[{len(kana)}] = {{\n")
    for i in range(0, len(kana), 8):
        out.append("    " + " ".join(f"0x{v:04X}," for v in kana[i:i + 8]) + "\n")
    out.append("};\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))
