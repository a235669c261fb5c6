#!/usr/bin/env python3
"""Writes the pages the browser comparison loads into one folder.

usage: make_bench_pages.py FOLDER

blank.html      an empty page (what a start costs)
article.html    a long article: headings, paragraphs, lists, a small table
table3000.html  a 3000-row table of about 465 KB
unclosed20k.html  20,000 nested <b> elements never closed, a letter in each
doc-*.html      long documents of /usr/share/doc, when they are there
"""
import os
import shutil
import sys

WORDS = ("browser handset page table style sheet layout paint glyph width cache "
         "network socket timer event loop memory start idle document script").split()

DOCS = (
    "/usr/share/doc/socat/socat.html",
    "/usr/share/doc/python3/python-policy.html",
    "/usr/share/doc/nettle-dev/nettle.html",
    "/usr/share/doc/ninja-build/manual.html",
)


def sentence(n, seed):
    return " ".join(WORDS[(seed * 7 + i * 3) % len(WORDS)] for i in range(n)).capitalize() + "."


def article():
    out = ["<!DOCTYPE html><html><head><title>Article</title>",
           "<style>body{margin:8px;font-family:sans-serif} h2{color:#204080}"
           " .aside{background:#f0f0e0;padding:4px}</style></head><body>",
           "<h1>A long article</h1>"]
    for section in range(40):
        out.append("<h2>Section %d</h2>" % (section + 1))
        for p in range(5):
            out.append("<p>%s %s</p>" % (sentence(18, section * 5 + p), sentence(25, p + section)))
        out.append("<ul>%s</ul>" % "".join("<li>%s</li>" % sentence(6, i + section) for i in range(4)))
        if section % 8 == 0:
            out.append("<p class=aside>%s</p>" % sentence(30, section))
            out.append("<table border=1>%s</table>" % "".join(
                "<tr><td>%d</td><td>%s</td></tr>" % (r, sentence(4, r)) for r in range(6)))
    out.append("</body></html>")
    return "\n".join(out)


def table(rows):
    out = ["<!DOCTYPE html><html><head><title>Table</title></head><body>",
           "<table border=1 cellpadding=2><tr><th>#</th><th>name</th><th>value</th>"
           "<th>note</th><th>state</th></tr>"]
    for r in range(rows):
        out.append("<tr><td>%d</td><td>item %05d</td><td align=right>%d.%02d</td>"
                   "<td>%s</td><td>%s</td></tr>"
                   % (r, r, r * 37 % 10000, r % 100, sentence(10, r), ("open", "closed", "held")[r % 3]))
    out.append("</table></body></html>")
    return "\n".join(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pages = {
        "blank.html": "<html><body></body></html>\n",
        "article.html": article(),
        "table3000.html": table(3000),
        "unclosed20k.html": "<!DOCTYPE html><html><head><title>Unclosed</title></head><body>"
                            + "<b>x" * 20000 + "</body></html>\n",
    }
    for name, text in pages.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    for path in DOCS:
        if os.path.isfile(path):
            shutil.copy(path, os.path.join(folder, "doc-" + os.path.basename(path)))


if __name__ == "__main__":
    main()
