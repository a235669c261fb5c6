"""What the list-file generators share: reading the lines of a list and
writing a header only when its text changed (so a rebuild touches nothing
that did not change).

A list line is words separated by blanks; "#" starts a comment; blank lines
are skipped.
"""

import os
import sys


def fail(path, number, message):
    sys.exit(f"{path}:{number}: {message}")


def lines(path, count, usage):
    """Yields (line number, words) for each line of the list; a line
    without exactly `count` words fails with the usage text."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if len(words) != count:
                fail(path, number, "expected: " + usage)
            yield number, words


def list_and_header(usage):
    """The (LIST, OUT_HEADER) pair of a generator's command line; exits
    with the usage text otherwise."""
    if len(sys.argv) != 3:
        sys.exit(usage)
    return sys.argv[1], sys.argv[2]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
