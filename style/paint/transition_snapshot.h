// Pictures of boxes for transitions: what the surfaces a transition draws
// from and into hold, in the pixel format of the frame's display.
//
// Does not (yet): paint a subtree of boxes into a surface or stand a
// snapshot image in for an element's boxes; this is the colour packing those
// fills use.
#pragma once

#include <cstdint>

// A colour word 0xRRGGBB as a pixel of `format`: format 1 keeps the 24 bits;
// 4 and 8 pack 5-6-5; 6, 27 and 28 pack 5-5-5; 10 packs 5-6-5 with the lowest
// green bit always set (the format's opaque mark); any other format takes
// the colour word as it is.
uint32_t Paint_ColorToPixel(uint32_t colour, int32_t format);
