// Pictures of boxes for transitions: what the surfaces a transition draws
// from and into hold, in the pixel format of the frame's display, and the
// two things only the host can lend them (a copy of what the screen shows,
// native-font text drawn into a surface).
//
// Does not: build the boxes that show a snapshot image in an element's
// place (the player styles and builds them).
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

struct CQZ3Font;
struct FrameRecord;
struct PageObject;
struct PixelSurface;
struct Rect;

// What the host lends transitions, installed once for the process when the
// engine is set up (kept by address; null takes it back). Either slot may
// be null.
struct PaintTransitionHooks {
  // Makes in `into` (initialised) a copy of what the frame's view shows
  // under `rect` (viewport pixels): 1, or 0 when it cannot (`into` then
  // holds nothing).
  int (*capture)(FrameRecord* frame, const Rect* rect, PixelSurface* into);
  // Draws a run of text (`charset` its bytes' charset) in the font into the
  // surface, its top left corner at the rectangle's, clipped to it and to
  // the surface, in the colour word: 1, or 0 when refused.
  int (*draw_text)(FrameRecord* frame, PixelSurface* surface, CQZ3Font* font,
                   const uint8_t* text, int32_t length, int32_t charset, const Rect* rect,
                   uint32_t colour);
};
void Paint_InstallTransitionHooks(const PaintTransitionHooks* hooks);
const PaintTransitionHooks* Paint_TransitionHooks();  // null: none installed

// A colour word 0xRRGGBB as a pixel of `format`: format 1 keeps the 24 bits;
// 4 and 8 pack 5-6-5; 6, 27 and 28 pack 5-5-5; 10 packs 5-6-5 with the lowest
// green bit always set (the format's opaque mark); any other format takes
// the colour word as it is.
uint32_t Paint_ColorToPixel(uint32_t colour, int32_t format);

// Paints the boxes under `first` (not `first` itself) into `surface`,
// `first`'s origin at (origin_x, origin_y) of the surface: block and caption backgrounds inside
// their borders, and the text of their lines through the installed text
// drawing (without it lines are passed over), each fragment in its
// element's colour (a focused link white on blue) with its underline,
// overline and line-through rows; a blinking element in its off phase is
// left out, and a refused fragment ends without its rows. All clipped to
// the surface. Borders and background images are left out; a block whose
// formatting has not started is left out with its content. Visibility is
// not consulted: an element waiting behind its entry transition is hidden
// on the page and still pictured here. Answers 1, 0 when the surface has no
// pixels to paint into.
int Paint_SnapshotBoxes(RenderTree* tree, CellRef first, PixelSurface* surface,
                        int32_t origin_x = 0, int32_t origin_y = 0);

// A picture of `surface` as an image of the page's image list, for a box
// to show: a record without a source that is finished (idle, size known,
// decoded, displayable, its animation ended, so nothing loads, decodes or
// steps it), one complete frame of the surface's size holding a copy of
// its pixels in its format (taken as the display format: never converted
// again; its transparency flags carried over), and one element use of that size under it (*use). Answers the
// record, or 0 with nothing made when the surface has no pixels or memory
// ran out. Paint_FreeImageRecord frees record, picture and use together.
CellRef Paint_ImageFromSurface(PageObject* page, PixelSurface* surface, CellRef* use);
