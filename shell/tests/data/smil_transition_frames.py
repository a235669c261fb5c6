#!/usr/bin/env python3
"""Reference frames of SMIL image transitions, computed from their formulas.

Usage: smil_transition_frames.py SCREEN.png MS

SCREEN.png is the program's screen MS milliseconds after the images of a
presentation began: each of its regions shows the 100 x 70 pattern image
(made below, as the test's server makes it) for 3 s, entering by one
transition of 1 s over a black region and leaving by the same transition in
its last second (MS 2000 on, the out transition's own ms being MS - 2000);
from MS 3000 the images are gone and the regions white. The frames are
computed on the same pixels: the pattern as picture A, a transparent backdrop
(the region's black) as what it enters over, what the screen showed under the
box before it was first painted (the root's white) as what a pushWipe pushes
out, and the progress each
10 ms step had: the first step 2 ms after the begin, step k at p = 100 k / 998
(whole percent). Exits 0 when every region's pixels are
within 8 of the reference per channel, else prints where they differ.
"""

import math
import sys

import numpy as np
from PIL import Image

W, H = 100, 70
REGIONS = {  # name: (left, top)
    "barWipe": (0, 0),
    "slideWipe": (120, 0),
    "crossfade": (0, 100),
    "clockWipe": (120, 100),
    "pushWipe": (0, 200),
}
TAN = [math.trunc(256 * math.tan(i * math.pi / 201)) for i in range(201)]


def pattern():
    y, x = np.mgrid[0:H, 0:W]
    return np.stack([40 + 2 * x, 40 + 3 * y, 40 + (x * y) % 200], axis=-1).astype(np.int32)


def progresses(ms):
    """The percents drawn by the steps up to ms, in order."""
    out = []
    k = 1
    while 2 + 10 * k <= ms:
        p = min(100, (1000 * k) // 998)
        out.append(p)
        if p == 100:
            break
        k += 1
    return out


def clock_edge(a, y):
    if abs(a - 402) < 2:
        return W
    if abs(a - 1206) < 2:
        return 0
    t = TAN[(a // 4) % 201] * (H // 2 - y)
    x = W // 2 + int(t / 256)  # truncation towards zero
    return min(x, W) if a < 804 else max(x, 0)


def shown_mask(name, steps):
    """Which pixels of the stand-in show picture A after the steps."""
    m = np.zeros((H, W), dtype=bool)
    last = 0
    for p in steps:
        if name == "barWipe":
            m[:, (W * last) // 100:(W * p) // 100] = True
        elif name == "crossfade":
            mask = [False] * 13
            mask[8] = True
            for t, e in ((77, 0), (154, 2), (231, 7), (308, 12), (385, 9), (462, 4), (539, 1),
                         (616, 11), (693, 6), (770, 3), (847, 10), (924, 5)):
                if p * 10 > t:
                    mask[e] = True
            k = np.arange(1, W * H + 1).reshape(H, W)
            m |= np.array(mask)[k % 13]
        elif name == "clockWipe":
            a = p * 1608 // 100
            q = min(a // 402, 3) + 1
            hw, hh = W // 2, H // 2
            for y in range(H):
                if q == 1 and y < hh:
                    m[y, hw:max(hw, clock_edge(a, y))] = True
                elif q == 2:
                    if y < hh:
                        m[y, hw:hw + W // 2] = True
                    else:
                        m[y, clock_edge(a, y):W] = True
                elif q == 3 and y >= hh:
                    m[y, clock_edge(a, y):W] = True
                elif q == 4:
                    if y < hh:
                        m[y, 0:clock_edge(a, y)] = True
                    else:
                        m[y, 0:W // 2] = True
        last = p
    return m


def reference_out(name, ms):
    a = pattern()
    black = np.zeros_like(a)
    steps = progresses(ms)
    if ms >= 1000:
        return np.full_like(a, 255)  # the element ended: no box, the root's white
    if name in ("slideWipe", "pushWipe"):
        out = black.copy()
        d = (W * steps[-1]) // 100 if steps else 0
        out[:, d:W] = a[:, 0:W - d]
        return out
    m = shown_mask(name, steps)
    return np.where(m[..., None], black, a)


def reference(name, ms):
    if ms >= 2000:
        return reference_out(name, ms - 2000)
    a = pattern()
    black = np.zeros_like(a)
    steps = progresses(ms)
    if steps and steps[-1] == 100:
        return a  # ended: the image itself
    if name == "pushWipe":
        # pushes what the screen showed before the box was first painted
        # (the root's white) out to the right
        out = np.full_like(a, 255)
        d = (W * steps[-1]) // 100 if steps else 0
        out[:, 0:d] = a[:, W - d:W]
        return out
    if name == "slideWipe":
        out = black.copy()
        d = (W * steps[-1]) // 100 if steps else 0
        if d:
            out[:, 0:d] = a[:, W - d:W]
        return out
    m = shown_mask(name, steps)
    return np.where(m[..., None], a, black)


def main():
    screen = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(np.int32)
    ms = int(sys.argv[2])
    bad = []
    for name, (left, top) in REGIONS.items():
        want = reference(name, ms)
        got = screen[top:top + H, left:left + W]
        diff = np.abs(got - want).max(axis=-1)
        wrong = np.argwhere(diff > 8)
        if len(wrong):
            y, x = wrong[0]
            bad.append("%s: %d pixels differ, first at (%d, %d): %s, want %s" %
                       (name, len(wrong), x, y, got[y, x].tolist(), want[y, x].tolist()))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
