// SMIL transition effects: the pixel side of a transition. Each call draws
// one step of a wipe, slide, push, dissolve or fade into a target picture
// the page already shows, from two source pictures and two progress values.
//
// Does not: know about time, elements or the screen; allocate; blend colours
// other than the fades' integer mix. A call draws nothing when the previous
// progress exceeds the current one, when the pair is not one it knows, or when
// the pictures do not agree in size, row stride and pixel format (a caller's
// mistake must never become a write outside the target).
//
// Progress is an integer percentage: p0 that of the previous call (0 on the
// first), p1 the current one, 0 to 100 (values outside are clamped). The
// wipes are incremental: each step copies only what the shape at p1 adds to
// the shape at p0, so the target accumulates it; the others redraw from p1.
#pragma once

#include <cstdint>

struct PixelSurface;

// Transition types and subtypes, as transition elements name them.
enum SmilTransitionType : int32_t {
  SMIL_TRANS_NONE = 0,
  SMIL_TRANS_BAR_WIPE = 1,
  SMIL_TRANS_BOX_WIPE = 2,
  SMIL_TRANS_IRIS_WIPE = 3,
  SMIL_TRANS_ELLIPSE_WIPE = 4,
  SMIL_TRANS_SNAKE_WIPE = 5,
  SMIL_TRANS_CLOCK_WIPE = 6,
  SMIL_TRANS_PUSH_WIPE = 7,
  SMIL_TRANS_SLIDE_WIPE = 8,
  SMIL_TRANS_FADE = 9,
};

enum SmilTransitionSubtype : int32_t {
  SMIL_SUB_LEFT_TO_RIGHT = 1,          // barWipe
  SMIL_SUB_TOP_TO_BOTTOM = 2,          // barWipe
  SMIL_SUB_TOP_LEFT = 3,               // boxWipe
  SMIL_SUB_TOP_RIGHT = 4,              // boxWipe
  SMIL_SUB_BOTTOM_RIGHT = 5,           // boxWipe
  SMIL_SUB_BOTTOM_LEFT = 6,            // boxWipe
  SMIL_SUB_IRIS = 7,                   // irisWipe, whatever the attribute says
  SMIL_SUB_ELLIPSE = 8,                // ellipseWipe, whatever the attribute says
  SMIL_SUB_TOP_LEFT_HORIZONTAL = 9,    // snakeWipe
  SMIL_SUB_TOP_LEFT_VERTICAL = 10,     // snakeWipe
  SMIL_SUB_CLOCK = 11,                 // clockWipe, whatever the attribute says
  SMIL_SUB_FROM_LEFT = 12,             // slideWipe; also pushWipe's only subtype
  SMIL_SUB_FROM_TOP = 13,              // slideWipe
  SMIL_SUB_FROM_RIGHT = 14,            // slideWipe
  SMIL_SUB_FROM_BOTTOM = 15,           // slideWipe
  SMIL_SUB_CROSSFADE = 16,             // fade
  SMIL_SUB_FADE_FROM_COLOR = 17,       // fade
  SMIL_SUB_FADE_TO_COLOR = 18,         // fade
};

// Entries of the dissolve mask and of the clock wipe's tangent table.
constexpr int32_t kSmilDissolveMaskSize = 13;
constexpr int32_t kSmilTanEntries = 201;
constexpr int32_t kSmilClockTurn = 1608;  // clock-wipe angle units in a full turn

// One step of an element's transIn: s1 is the incoming picture, s2 what lies
// beneath (push's other picture, the fades' transparent fallback); colour is
// the fade colour 0xQQRRGGBB (QQ = 255 transparent).
void Smil_DrawTransitionIn(int32_t type, int32_t subtype, uint32_t colour, PixelSurface* s1,
                           PixelSurface* s2, PixelSurface* target, int32_t p0, int32_t p1);
// One step of an element's transOut: the same renderers with their sources in
// the outgoing order (wipes reveal s2; slide and crossfade move s1 away).
void Smil_DrawTransitionOut(int32_t type, int32_t subtype, uint32_t colour, PixelSurface* s1,
                            PixelSurface* s2, PixelSurface* target, int32_t p0, int32_t p1);

// 1 when (type, subtype) is a pair the dispatchers draw.
int Smil_IsTransitionPair(int32_t type, int32_t subtype);

// The dissolve mask for progress p: entry 8 always, then one more entry for
// every 13th of the way (mask[k mod 13] set means pixel k is copied).
void Smil_FillDissolveMask(uint8_t mask[kSmilDissolveMaskSize], int32_t p);

// The column where the clock hand at `angle` (units of a 1608th of a turn,
// clockwise from twelve) crosses row y of a w x h picture.
int32_t Smil_ClockEdge(int32_t angle, int32_t y, int32_t w, int32_t h);

// Entry i of the 8.8 tangent table (0 outside 0..200).
int32_t Smil_TanEntry(int32_t i);

// Bytes per pixel the effects work in: 4 for formats 1-3, 2 for 4-10, else 0
// (a picture in any other format is never changed).
int32_t Smil_TransitionPixelBytes(int32_t format);
