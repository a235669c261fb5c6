#!/usr/bin/env python3
"""Builds the HTML presentation tables from their list file
(html/presentational.list; its head tells the line form).

Usage: presentational_table.py LIST OUT_HEADER

The header holds one array of rules per stage (kHtmlDefaultRules for the
element defaults, kHtmlAttrRules for the attributes) and, for each, an array
indexed by HTML tag id giving the span of that tag's rules
(kHtmlDefaultSpans, kHtmlAttrSpans). A "set" line becomes one rule per
declaration; an "if-VALUE" line becomes one HTML_RULE_IF rule followed by
its declarations (`count` says how many). Tags, properties and keywords are
written as the enum names of their name tables, so a misspelt one fails the
compile; the line form is checked here.
"""

import re
import sys

from list_table import fail, write_if_changed

STAGES = ("default", "attr")

# Rules that read an attribute's value: name -> (enum, targets wanted).
VALUE_RULES = {
    "length": ("HTML_RULE_LENGTH", "some"),
    "length1": ("HTML_RULE_LENGTH_MIN1", "some"),
    "length-star": ("HTML_RULE_LENGTH_STAR", "some"),
    "px-any": ("HTML_RULE_PX_ANY", "some"),
    "color": ("HTML_RULE_COLOR", "some"),
    "url": ("HTML_RULE_URL", "some"),
    "halign": ("HTML_RULE_HALIGN", "some"),
    "valign": ("HTML_RULE_VALIGN", "some"),
    "cells-align": ("HTML_RULE_CELLS_ALIGN", "none"),
    "caption-align": ("HTML_RULE_CAPTION_ALIGN", "none"),
    "image-align": ("HTML_RULE_IMAGE_ALIGN", "none"),
    "float-align": ("HTML_RULE_FLOAT_ALIGN", "none"),
    "list-type": ("HTML_RULE_LIST_TYPE", "some"),
    "font-size": ("HTML_RULE_FONT_SIZE", "some"),
    "face": ("HTML_RULE_FACE", "some"),
    "base-font": ("HTML_RULE_BASE_FONT", "none"),
}

MAX_TARGETS = 2


def ident(name):
    return re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_").upper()


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def rule(kind, attribute="nullptr", properties=(), flags="0", keyword="CSS_CODE_VALUE",
         value="0", text="nullptr", special="HTML_SPECIAL_NONE", count=0):
    props = list(properties) + ["CSS_PROPERTY_NONE"] * (MAX_TARGETS - len(properties))
    return (f"{{{kind}, {special}, {flags}, {keyword}, {{{', '.join(props)}}}, {count}, "
            f"{value}, {attribute}, {text}}}")


def declaration(path, number, text):
    """One property=value of a "set" line, as a rule."""
    if "=" not in text:
        fail(path, number, f"expected property=value, not {text!r}")
    prop, value = text.split("=", 1)
    if not re.fullmatch(r"-?[a-z][a-z-]*", prop):
        fail(path, number, f"bad property {prop!r}")
    target = [f"CSS_PROP_{ident(prop)}"]
    m = re.fullmatch(r"(-?[0-9]+)(\.[0-9]+)?(px|em|ex|pt|%)?", value)
    if m:
        units = {None: "CSS_UNIT_PX", "px": "CSS_UNIT_PX", "em": "CSS_UNIT_EM",
                 "ex": "CSS_UNIT_EX", "pt": "CSS_UNIT_PT", "%": "CSS_UNIT_PERCENT"}
        unit = units[m.group(3)]
        if m.group(2):
            scaled = round(float(m.group(1) + m.group(2)) * 256)
            return rule("HTML_RULE_SET_SCALED", properties=target, flags=unit, value=str(scaled))
        return rule("HTML_RULE_SET_NUMBER", properties=target, flags=unit, value=m.group(1))
    m = re.fullmatch(r"#([0-9a-fA-F]{6})", value)
    if m:
        return rule("HTML_RULE_SET_COLOR", properties=target, value="0x" + m.group(1).upper())
    if value == "none-color":
        return rule("HTML_RULE_SET_COLOR", properties=target, value="int32_t(0xFF000000)")
    m = re.fullmatch(r"bits:([0-9]+)", value)
    if m:
        return rule("HTML_RULE_SET_BITS", properties=target, value=m.group(1))
    if value == "bits-inherit":
        return rule("HTML_RULE_SET_BITS", properties=target, keyword="CSS_KW_INHERIT")
    m = re.fullmatch(r"family:([A-Za-z0-9 -]*)", value)
    if m:
        return rule("HTML_RULE_SET_FAMILY", properties=target, text=c_string(m.group(1)))
    m = re.fullmatch(r"(s?)metric:([0-9]+)", value)
    if m:
        if int(m.group(2)) >= 21:
            fail(path, number, f"no metric word {m.group(2)} (0-20)")
        kind = "HTML_RULE_SET_SCALED_METRIC" if m.group(1) else "HTML_RULE_SET_METRIC"
        return rule(kind, properties=target, value=m.group(2))
    m = re.fullmatch(r"sys:([A-Za-z]+)", value)
    if m:
        return rule("HTML_RULE_SET_SYSTEM_COLOR", properties=target, text=c_string(m.group(1)))
    m = re.fullmatch(r"(-?[a-z][a-z0-9-]*|[0-9]+)(!?)", value)
    if m:
        flags = "CSS_DECL_LOCKED" if m.group(2) else "0"
        return rule("HTML_RULE_SET_KEYWORD", properties=target, flags=flags,
                    keyword=f"CSS_KW_{ident(m.group(1))}")
    fail(path, number, f"bad value {value!r}")


def parse(path):
    """{stage: [(tag, [rules])]} in list order."""
    stages = {stage: [] for stage in STAGES}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # Only whole lines are comments: "#" also starts a colour.
            line = "" if line.lstrip().startswith("#") else line.strip()
            if not line:
                continue
            words = line.split()
            if len(words) < 4:
                fail(path, number, "expected: tag stage attribute rule [targets...]")
            tag, stage, attribute, kind, targets = words[0], words[1], words[2], words[3], words[4:]
            if not re.fullmatch(r"_?[a-z][a-z0-9_-]*", tag):
                fail(path, number, f"bad tag {tag!r}")
            if stage not in STAGES:
                fail(path, number, f"bad stage {stage!r}")
            attr = "nullptr" if attribute == "-" else c_string(attribute)
            rules = []
            if kind == "set":
                if attribute != "-" or not targets:
                    fail(path, number, "set takes no attribute and some declarations")
                rules = [declaration(path, number, t) for t in targets]
            elif kind.startswith("special:"):
                name = kind[len("special:"):]
                if not re.fullmatch(r"[a-z][a-z0-9-]*", name) or targets:
                    fail(path, number, f"bad special rule {kind!r}")
                rules = [rule("HTML_RULE_SPECIAL", attribute=attr,
                              special=f"HTML_SPECIAL_{ident(name)}")]
            elif kind.startswith("if-"):
                if attribute == "-" or not targets:
                    fail(path, number, "if- takes an attribute and some declarations")
                decls = [declaration(path, number, t) for t in targets]
                rules = [rule("HTML_RULE_IF", attribute=attr, text=c_string(kind[3:]),
                              count=len(decls))] + decls
            elif kind in VALUE_RULES:
                enum, wanted = VALUE_RULES[kind]
                if attribute == "-":
                    fail(path, number, f"{kind} reads an attribute")
                if (wanted == "none") != (not targets) or len(targets) > MAX_TARGETS:
                    fail(path, number, f"{kind}: wrong number of target properties")
                for t in targets:
                    if not re.fullmatch(r"-?[a-z][a-z-]*", t):
                        fail(path, number, f"bad property {t!r}")
                rules = [rule(enum, attribute=attr,
                              properties=[f"CSS_PROP_{ident(t)}" for t in targets])]
            else:
                fail(path, number, f"unknown rule {kind!r}")
            stages[stage].append((tag, rules))
    return stages


def specials(stages):
    names = []
    for entries in stages.values():
        for _, rules in entries:
            for r in rules:
                for m in re.finditer(r"HTML_SPECIAL_[A-Z0-9_]+", r):
                    if m.group(0) not in names and m.group(0) != "HTML_SPECIAL_NONE":
                        names.append(m.group(0))
    return names


def emit(stages, list_name):
    out = [f"// Generated by tools/presentational_table.py from {list_name}: do not edit.",
           "#pragma once", "", "#include <array>", "#include <cstdint>", "",
           '#include "markup/html_elements.names.h"', '#include "style/css_keywords.names.h"',
           '#include "style/css_properties.names.h"', '#include "style/css_words.h"',
           '#include "style/decl_block.h"', "",
           "// The special rules, each a handler of its own.",
           "enum HtmlSpecialRule : uint8_t {", "  HTML_SPECIAL_NONE = 0,"]
    for name in specials(stages):
        out.append(f"  {name},")
    out += ["  HTML_SPECIAL_COUNT,", "};", "",
            "// Where one tag's rules stand in its stage's rule array.",
            "struct HtmlRuleSpan {",
            "  uint16_t first;  // index of the tag's first rule",
            "  uint16_t count;  // rules, 0 when the tag has none",
            "};", ""]
    for stage, array in (("default", "Default"), ("attr", "Attr")):
        flat, spans = [], {}
        for tag, rules in stages[stage]:
            key = f"HTML_TAG_{ident(tag)}"
            first, count = spans.get(key, (len(flat), 0))
            if key in spans and first + count != len(flat):
                # The rules of one tag stand together; a tag that comes back
                # later moves its earlier rules to the end.
                moved = flat[first:first + count]
                del flat[first:first + count]
                for other, (f2, c2) in spans.items():
                    if f2 > first:
                        spans[other] = (f2 - count, c2)
                first = len(flat)
                flat.extend(moved)
            flat.extend(rules)
            spans[key] = (first, count + len(rules))
        out.append(f"inline constexpr HtmlPresentationRule kHtml{array}Rules[] = {{")
        out += [f"    {r}," for r in flat]
        out.append("};")
        out.append(f"inline constexpr std::array<HtmlRuleSpan, kHtmlElementCount> "
                   f"kHtml{array}Spans = [] {{")
        out.append("  std::array<HtmlRuleSpan, kHtmlElementCount> spans{};")
        for key, (first, count) in spans.items():
            out.append(f"  spans[{key}] = {{{first}, {count}}};")
        out += ["  return spans;", "}();", ""]
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    stages = parse(argv[1])
    text = emit(stages, "html/presentational.list")
    # The rule record comes first: the arrays use it.
    record = """// One rule of a tag (see html/presentational.list).
struct HtmlPresentationRule {
  uint8_t kind;           // HtmlRuleKind
  uint8_t special;        // HtmlSpecialRule of HTML_RULE_SPECIAL, else 0
  uint8_t flags;          // declaration flags: unit, CSS_DECL_LOCKED
  uint8_t keyword;        // keyword code of a set keyword, CSS_CODE_VALUE otherwise
  uint8_t properties[2];  // target property ids, CSS_PROPERTY_NONE when unused
  uint8_t count;          // HTML_RULE_IF: the rules after it that belong to it
  int32_t value;          // number, 24.8 scaled number, colour, bits or metric word
  const char* attribute;  // the attribute read (NUL-terminated), null for none
  const char* text;       // family name, system colour or the value an if- rule wants
};

// How a rule turns into declarations.
enum HtmlRuleKind : uint8_t {
  HTML_RULE_SET_KEYWORD,
  HTML_RULE_SET_NUMBER,
  HTML_RULE_SET_SCALED,
  HTML_RULE_SET_COLOR,
  HTML_RULE_SET_BITS,
  HTML_RULE_SET_FAMILY,
  HTML_RULE_SET_METRIC,
  HTML_RULE_SET_SCALED_METRIC,
  HTML_RULE_SET_SYSTEM_COLOR,
  HTML_RULE_IF,
  HTML_RULE_LENGTH,
  HTML_RULE_LENGTH_MIN1,
  HTML_RULE_LENGTH_STAR,
  HTML_RULE_PX_ANY,
  HTML_RULE_COLOR,
  HTML_RULE_URL,
  HTML_RULE_HALIGN,
  HTML_RULE_VALIGN,
  HTML_RULE_CELLS_ALIGN,
  HTML_RULE_CAPTION_ALIGN,
  HTML_RULE_IMAGE_ALIGN,
  HTML_RULE_FLOAT_ALIGN,
  HTML_RULE_LIST_TYPE,
  HTML_RULE_FONT_SIZE,
  HTML_RULE_FACE,
  HTML_RULE_BASE_FONT,
  HTML_RULE_SPECIAL,
};

"""
    text = text.replace("// The special rules", record + "// The special rules", 1)
    write_if_changed(argv[2], text)


if __name__ == "__main__":
    main(sys.argv)
