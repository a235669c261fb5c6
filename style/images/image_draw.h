// Drawing the page's images: the size rule that fixes how large an image is
// laid out, the per-use scaled copies of frames, element images with the
// placeholder under the rows not yet decoded, list images and background
// images with position and repeat.
//
// Does not: find boxes (callers hand the rectangle a use is drawn in, in
// viewport coordinates), draw a placeholder's alternative text without the
// host's default font, or make a temporary surface larger than the pixel
// budget (setting 128): large frames are converted band by band, and only
// their visible part.
//
// All drawing goes through the frame drawing wrappers; results of the
// frame draws: 0 drawn, -2 nothing displayable yet, -5 no image to draw,
// -6 out of memory (what was drawn stays; the next paint tries again).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "port/ui/frame_draw.h"

struct PageObject;

enum : int32_t {
  IMG_DRAW_OK = 0,
  IMG_DRAW_NOT_YET = -2,
  IMG_DRAW_NO_IMAGE = -5,
  IMG_DRAW_NO_MEMORY = -6,
  IMG_UNIT_PIXELS = 0,
  IMG_UNIT_PERCENT = 4,         // a size in percent is never scaled
  IMG_ATTACH_FIXED = 41,
  IMG_REPEAT_BOTH = 93,
  IMG_REPEAT_X = 94,
  IMG_REPEAT_Y = 95,
  IMG_TINY_TILE = 16,           // repeated tiles this small are pre-tiled
  IMG_PRETILE_SIZE = 32,        // ... to at least this many pixels each way
  IMG_ICON_LOADING = 0,
  IMG_ICON_BROKEN = 1,
  IMG_ICON_NO_SOURCE = 2,
};

// Where an image is drawn: a frame and its open drawing pass.
struct ImageDrawTarget {
  FrameDrawState* frame;
  HDC dc;
};

// The background words of a box's paint style.
struct ImageBackground {
  int32_t attachment;  // IMG_ATTACH_FIXED or another keyword
  CellRef use;         // the style use; 0 none
  int32_t x, y;        // position values
  int32_t x_unit;      // IMG_UNIT_PIXELS, any other unit reads as a percentage
  int32_t y_unit;
  int32_t repeat;      // IMG_REPEAT_*, anything else: no repeat
  int32_t canvas;      // 1 for the document's canvas background
};

// Size rule.
void Paint_ScaleBySetting(int32_t* width, int32_t* height, int32_t scale);
void Paint_FitImageSize(PageObject* page, int32_t* width, int32_t* height, int32_t width_unit,
                        int32_t height_unit);
// The largest image width and height of the page's settings applied to a
// size, its proportions kept (the last steps of the size rule).
void Paint_LimitImageSize(PageObject* page, int32_t* width, int32_t* height);
void Paint_AdjustImageSize(PageObject* page, int32_t* width, int32_t* height, int32_t width_unit,
                           int32_t height_unit);
void Paint_ScaleStyleImageSize(PageObject* page, int32_t* width, int32_t* height);

// Scaled copies: an element use at its box size (width, height), a style
// use at its scaled intrinsic size (pre-tiled when tiny and repeated both
// ways). 1 ready or not needed, 0 failed (the use is marked).
int Paint_PrepareScaledFrame(PageObject* page, CellRef use, const ImageBackground* background,
                             int animated, int32_t width, int32_t height);

// Drawing. `box` is the use's content rectangle in viewport coordinates.
int Paint_DrawImageUse(PageObject* page, const ImageDrawTarget* target, CellRef use, const Rect* box);
int Paint_DrawImageFrame(PageObject* page, const ImageDrawTarget* target, CellRef use, const Rect* rect);
void Paint_DrawImagePlaceholder(PageObject* page, const ImageDrawTarget* target, CellRef use,
                                const Rect* box);
int Paint_DrawListImage(PageObject* page, const ImageDrawTarget* target, CellRef use, const Rect* box);
int Paint_DrawBackgroundImage(PageObject* page, const ImageDrawTarget* target, const Rect* area,
                              const Rect* positioning, const ImageBackground* background);
