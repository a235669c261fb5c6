#!/usr/bin/env python3
"""Prints what python3-feedparser reads of feed files, one line per entry.

    feed_reference.py BASE-URL FILE...

For each FILE a line "FILE name", then per entry "title|link|dates": the
title, the entry's alternate link resolved against BASE-URL, and the raw
date texts of the entry (published, updated, created), sorted and joined
by ",". Exits with 3 when feedparser is missing.
"""

import sys

try:
    import feedparser
except ImportError:
    sys.exit(3)


def main():
    base = sys.argv[1]
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        parsed = feedparser.parse(data, response_headers={"content-location": base})
        print("FILE " + path.rsplit("/", 1)[-1])
        for entry in parsed.entries:
            dates = sorted(entry[key] for key in ("published", "updated", "created") if key in entry)
            print("|".join([entry.get("title", ""), entry.get("link", ""), ",".join(dates)]))


if __name__ == "__main__":
    main()
