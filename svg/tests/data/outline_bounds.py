# Untransformed bounds of every basic shape and path of the SVG files listed
# in the file named by argv[1], as python3-svgelements computes them. Each
# shape is parsed alone, without its transform, at 90 user units per inch.
# Output: "file<TAB>index<TAB>x0 y0 x1 y1" (index: the element's position
# among all elements of the file in document order), or "none" for a shape
# without bounds; "unreadable<TAB>file" for a file that does not parse.
import io
import sys
import xml.etree.ElementTree as ET

import svgelements

SVG_NS = "{http://www.w3.org/2000/svg}"
SHAPES = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"}

with open(sys.argv[1]) as listing:
    files = [line.strip() for line in listing if line.strip()]
for name in files:
    try:
        root = ET.parse(name).getroot()
    except Exception:
        print("unreadable\t" + name)
        continue
    for index, element in enumerate(root.iter()):
        if not isinstance(element.tag, str) or not element.tag.startswith(SVG_NS):
            continue
        local = element.tag[len(SVG_NS):]
        if local not in SHAPES:
            continue
        alone = ET.Element(element.tag, dict(element.attrib))
        for key in ("transform", "style", "class", "stroke", "stroke-width"):
            alone.attrib.pop(key, None)
        text = ("<svg xmlns=\"http://www.w3.org/2000/svg\">" +
                ET.tostring(alone, encoding="unicode") + "</svg>")
        box = None
        try:
            document = svgelements.SVG.parse(io.StringIO(text), ppi=90.0, reify=False)
            for shape in document.elements():
                if isinstance(shape, svgelements.Shape):
                    box = shape.bbox(transformed=False)
                    break
        except Exception:
            box = None
        if box is None:
            print("%s\t%d\tnone" % (name, index))
        else:
            print("%s\t%d\t%.3f %.3f %.3f %.3f" % ((name, index) + tuple(box)))
