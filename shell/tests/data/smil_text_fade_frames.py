#!/usr/bin/env python3
"""Reference frames of a SMIL text region that fades in, from the formulas.

Usage: smil_text_fade_frames.py SCREEN.png FINAL.png MS [out]

SCREEN.png is the program's screen MS milliseconds after a text element
began in the 200 x 100 region at (20, 40), entering by a 1 s crossfade;
FINAL.png the screen of the same presentation without the transition (what
the region shows once the text is in). Over the transition the region's own
background (pale yellow) shows where the incoming picture has not been
copied yet; the picture is FINAL's region, copied pixel k (counted from 1 in
row order) when entry k mod 13 of the dissolve mask for the last step's
progress is set: the first step 2 ms after the begin, step k at
p = 100 k / 998 (whole percent). From 100 % the region is FINAL's.

With "out" the text leaves by the same crossfade: MS counts from the
transOut's start, FINAL is the region as the text shows it, and the pixels
the mask sets show what lies under the text's box (the region's background
goes with it: the root's white) instead, from 100 % all of them.
Exits 0 when the region is within 16 of the reference per channel (the
picture's text is drawn into a 5-6-5 copy whose pixels all carry the green
key bit), else prints where it differs.
"""

import sys

import numpy as np
from PIL import Image

LEFT, TOP, W, H = 20, 40, 200, 100
BACKGROUND = (0xFF, 0xFF, 0x80)
UNDER = (0xFF, 0xFF, 0xFF)
ORDER = ((77, 0), (154, 2), (231, 7), (308, 12), (385, 9), (462, 4), (539, 1),
         (616, 11), (693, 6), (770, 3), (847, 10), (924, 5))


def last_progress(ms):
    k, p = 1, None
    while 2 + 10 * k <= ms:
        p = min(100, (1000 * k) // 998)
        if p == 100:
            break
        k += 1
    return p


def reference(final, ms, out=False):
    p = last_progress(ms)
    background = np.array(UNDER if out else BACKGROUND, dtype=np.int32)
    if p == 100:
        return np.broadcast_to(background, final.shape) if out else final
    mask = [False] * 13
    if p is not None:
        mask[8] = True
        for threshold, entry in ORDER:
            if p * 10 > threshold:
                mask[entry] = True
    k = np.arange(1, W * H + 1).reshape(H, W)
    shown = np.array(mask)[k % 13]
    if out:
        return np.where(shown[..., None], background, final)
    return np.where(shown[..., None], final, background)


def region(path):
    screen = np.asarray(Image.open(path).convert("RGB")).astype(np.int32)
    return screen[TOP:TOP + H, LEFT:LEFT + W]


def main():
    got, final, ms = region(sys.argv[1]), region(sys.argv[2]), int(sys.argv[3])
    want = reference(final, ms, sys.argv[4:5] == ["out"])
    diff = np.abs(got - want).max(axis=-1)
    wrong = np.argwhere(diff > 16)
    if len(wrong):
        y, x = wrong[0]
        print("%d pixels differ, first at (%d, %d): %s, want %s" %
              (len(wrong), x, y, got[y, x].tolist(), want[y, x].tolist()))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
