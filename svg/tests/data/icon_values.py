# Collects the attribute values of SVG files and what python3-svgelements
# reads from them, for the icon value test.
#
#   icon_values.py FILE_LIST
#
# FILE_LIST names one SVG file per line. Prints one line per distinct value:
# "kind<TAB>value<TAB>reference<TAB>file", where reference is what
# svgelements reads ("-" when there is nothing to compare): the end point of
# every path segment, the six matrix numbers a b c d e f of a transform (of
# its numbers as the engine reads them), or the r g b of a colour. The last line is "files N unreadable M".
import math
import re
import sys
import xml.etree.ElementTree as ET

from svgelements import Close, Color, Matrix, Path

SVG_NS = "{http://www.w3.org/2000/svg}"
LENGTH_ELEMENTS = {"rect", "circle", "ellipse", "line", "svg", "use", "image", "pattern",
                   "mask", "filter", "linearGradient", "radialGradient", "symbol",
                   "foreignObject", "marker", "clipPath"}
LENGTH_ATTRS = {"x", "y", "width", "height", "rx", "ry", "cx", "cy", "r", "fx", "fy", "x1",
                "y1", "x2", "y2", "refX", "refY", "markerWidth", "markerHeight"}
LIST_ELEMENTS = {"text", "tspan", "tref", "altGlyph"}
LIST_ATTRS = {"x", "y", "dx", "dy"}
ATTR_KINDS = {
    "d": "path", "transform": "transform", "gradientTransform": "transform",
    "patternTransform": "transform", "points": "points", "viewBox": "viewbox",
    "preserveAspectRatio": "aspect", "fill": "paint", "stroke": "paint",
    "stop-color": "color", "flood-color": "color", "lighting-color": "color",
    "color": "color", "solid-color": "color", "stroke-width": "plength", "style": "style",
}
STYLE_KINDS = {"fill": "paint", "stroke": "paint", "stop-color": "color",
               "flood-color": "color", "lighting-color": "color", "color": "color",
               "solid-color": "color", "stroke-width": "plength"}
# On animation elements fill says what happens at the end, not a paint.
ANIMATION_ELEMENTS = {"animate", "set", "animateColor", "animateMotion", "animateTransform"}
HEX = re.compile(r"^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$")
RGB = re.compile(r"^rgb\(")


def numbers(values):
    return " ".join("%.6f" % v for v in values)


def path_reference(d):
    try:
        path = Path(d)
    except Exception:
        return "-"
    out = []
    for segment in path:
        end = segment.end
        if end is None:
            return "-"
        out += [end.x, end.y]
    return numbers(out)


NUMBER = re.compile(r"[-+]?(?:[0-9]+[.]?[0-9]*|[.][0-9]+)(?:[eE][-+]?[0-9]+)?")


def as_read(match):
    # A number as the engine reads it: at most 3 fraction digits, then
    # truncated toward zero to 1/256.
    text = match.group(0)
    mantissa = re.split("[eE]", text)[0]
    if "." in mantissa:
        whole, fraction = mantissa.split(".")
        mantissa = whole + "." + fraction[:3]
    value = float(mantissa + text[len(re.split("[eE]", text)[0]):])
    return repr(math.trunc(value * 256) / 256)


def transform_reference(text):
    # The matrix of the numbers as the engine reads them, so that what is
    # compared is the arithmetic, not the reading.
    try:
        m = Matrix(NUMBER.sub(as_read, text))
    except Exception:
        return "-"
    return numbers([m.a, m.b, m.c, m.d, m.e, m.f])


def color_reference(text):
    # svgelements reads any word it does not know as black: only hex, rgb()
    # and the names it knows other than as black are compared.
    value = text.strip()
    try:
        c = Color(value)
    except Exception:
        return "-"
    if c.value is None:
        return "-"
    known = HEX.match(value) or RGB.match(value) or value.lower() == "black" or \
        (c.red, c.green, c.blue) != (0, 0, 0)
    if not known:
        return "-"
    return numbers([c.red, c.green, c.blue])


def reference(kind, value):
    if kind == "path":
        return path_reference(value)
    if kind == "transform":
        return transform_reference(value)
    if kind in ("color", "paint"):
        return color_reference(value)
    return "-"


def clean(text):
    return text.replace("\t", " ").replace("\n", " ").replace("\r", " ")


def main():
    seen = set()
    files = [line.strip() for line in open(sys.argv[1]) if line.strip()]
    unreadable = 0
    for name in files:
        try:
            root = ET.parse(name).getroot()
        except Exception:
            unreadable += 1
            continue
        for element in root.iter():
            tag = element.tag if isinstance(element.tag, str) else ""
            if tag.startswith(SVG_NS):
                tag = tag[len(SVG_NS):]
            elif tag.startswith("{"):
                continue
            values = []
            for attr, value in element.attrib.items():
                if attr in LIST_ATTRS and tag in LIST_ELEMENTS:
                    values.append(("coords", value))
                elif attr in LENGTH_ATTRS and tag in LENGTH_ELEMENTS:
                    values.append(("length", value))
                elif attr == "fill" and tag in ANIMATION_ELEMENTS:
                    continue
                elif attr in ATTR_KINDS:
                    values.append((ATTR_KINDS[attr], value))
                if attr == "style":
                    for declaration in value.split(";"):
                        prop, colon, text = declaration.partition(":")
                        if colon and prop.strip() in STYLE_KINDS:
                            values.append((STYLE_KINDS[prop.strip()], text.strip()))
            for kind, value in values:
                value = clean(value)
                if (kind, value) in seen:
                    continue
                seen.add((kind, value))
                print("%s\t%s\t%s\t%s" % (kind, value, reference(kind, value.strip()), name))
    print("files %d unreadable %d" % (len(files), unreadable))


main()
