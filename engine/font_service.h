// The font service table: the font operations the engine hands to the
// built-in SVG plug-in, so that vector text is measured and drawn with the
// device fonts of the view the plug-in lives in. The engine fills slots 0-3
// over the view's UI platform table; the host fills slot 4 (drawing).
//
// Does not: draw (slot 4 is empty until the host sets it; callers then draw
// nothing), or keep fonts: every font a create answers is released by the
// caller through slot 1.
#pragma once

#include <cstdint>

struct CFrameViewWnd;
struct FrameRecord;
struct PixelSurface;
struct Rect;

// A font description: pixel size (0 or more; 0 means 1; -n the logical
// size n) and two further words, the layout of the style code's request.
struct FontServiceDescription {
  int32_t size;
  uint32_t second;
  uint32_t style;  // style byte, slant, further style byte, weight class 0-8
};

struct FontServiceFuncs {
  // 0: a font for the first family of the comma-separated list the view's
  // font table knows (else its default font), at the resolved size; null
  // when none can be made.
  void* (*create_font)(void* context, FrameRecord* frame, const char* families,
                       const FontServiceDescription* description, int32_t charset);
  // 1: releases a font of slot 0.
  void (*release_font)(void* context, FrameRecord* frame, void* font);
  // 2: the advance of the run in pixels.
  int32_t (*text_width)(void* context, FrameRecord* frame, void* font, const uint8_t* text,
                        int32_t length, int32_t charset);
  // 3: five words, the third the font's height in pixels, the last two 0;
  // answers the first.
  int32_t (*metrics)(void* context, FrameRecord* frame, void* font, int32_t out[5]);
  // 4: draws the run into the surface at (x, y) in the colour word.
  void (*draw_text)(void* context, FrameRecord* frame, PixelSurface* surface, void* font,
                    const uint8_t* text, int32_t length, int32_t charset, int32_t x, int32_t y,
                    int32_t width, int32_t height, uint32_t colour);
};
using FontServiceDrawFn = decltype(FontServiceFuncs::draw_text);

// Clears the table and fills slots 0-3. 1.
int Eng_InitFontServiceFuncs(FontServiceFuncs* table);
void Eng_SetTextDrawFunc(FontServiceFuncs* table, FontServiceDrawFn function);
void Eng_TermTextDrawFuncs(FontServiceFuncs* table);

// The host's two surface hooks (plugins/surface_text.h), null until it
// installs them: copying what a view shows into a surface, and drawing
// native-font text into a surface. Both answer 1, capture 0 when refused.
struct EngineSurfaceHooks {
  int (*capture_view_pixels)(CFrameViewWnd* view, PixelSurface* surface, const Rect* rect);
  int (*draw_surface_text)(CFrameViewWnd* view, PixelSurface* surface, void* font,
                           const uint8_t* text, int32_t length, int32_t charset, int32_t x,
                           int32_t y, int32_t width, int32_t height, uint32_t colour);
};
