// Pictures of boxes for transitions: what the surfaces a transition draws
// from and into hold, in the pixel format of the frame's display.
//
// Does not (yet): draw the text of line containers into a snapshot (lines
// are passed over), or stand a snapshot image in for an element's boxes.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

struct PixelSurface;

// A colour word 0xRRGGBB as a pixel of `format`: format 1 keeps the 24 bits;
// 4 and 8 pack 5-6-5; 6, 27 and 28 pack 5-5-5; 10 packs 5-6-5 with the lowest
// green bit always set (the format's opaque mark); any other format takes
// the colour word as it is.
uint32_t Paint_ColorToPixel(uint32_t colour, int32_t format);

// Paints the boxes under `first` (not `first` itself) into `surface`, its
// top left corner at `first`'s origin: block and caption backgrounds inside
// their borders, clipped to the surface. Borders and background images are
// left out; a block whose formatting has not started is left out with its
// content. Visibility is not consulted: an element waiting behind its entry
// transition is hidden on the page and still pictured here. Answers 1, 0
// when the surface has no pixels to paint into.
int Paint_SnapshotBoxes(RenderTree* tree, CellRef first, PixelSurface* surface);
