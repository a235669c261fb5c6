// Text and pixel capture on plug-in drawing surfaces: the two things the
// engine cannot do over its own pixel surfaces, done with the platform's
// drawing functions through the view's memory drawing context. Drawing a
// run of native-font text into a surface (a temporary 5-6-5 or 32-bit
// bitmap of the clipped area, the surface's pixels copied in and back), and
// copying the pixels a view shows into a surface. The host installs both as
// the engine instance's surface hooks and completes the engine's font
// service table with its text drawing.
//
// Limits: surfaces of 32-bit formats (1, 2, 25, 26) and 16-bit 5-6-5 (4, 8)
// and 5-5-5 with a transparent bit (6, 27, 28); other formats draw nothing.
// On 5-5-5 surfaces a pixel drawn as exactly 0x8000 reads back transparent.
// A text run longer than 1024 UTF-16 units is drawn in pieces of at most
// that many, never splitting a character; at most 32768 bytes are read.
#pragma once

#include <cstdint>

#include "base/region.h"

struct CFrameViewWnd;
struct EngineInstance;
struct FrameRecord;
struct PixelSurface;

// Stores the two surface hooks on the instance and sets the media volume
// to 100. 1. The counterpart clears the hooks.
int Plg_InstallSurfaceTextHooks(EngineInstance* engine);
void Plg_RemoveSurfaceTextHooks(EngineInstance* engine);

// Copies the rectangle of what the view shows into the surface (same pixel
// size as the view's bitmap, rectangle inside it): 1, or 0 with nothing
// copied when either does not hold.
int Plg_CaptureViewPixels(CFrameViewWnd* view, PixelSurface* surface, const Rect* rect);

// Draws the text (charset 31: UTF-8, else the system code page) with the
// font (a CQZ3Font) into the surface, its top-left corner at (x, y),
// clipped to {x, y, width, height} and the surface. Colour 0x00RRGGBB, kept
// to 5-6-5 precision. 1.
int Plg_DrawSurfaceText(CFrameViewWnd* view, PixelSurface* surface, void* font,
                        const uint8_t* text, int32_t length, int32_t charset, int32_t x,
                        int32_t y, int32_t width, int32_t height, uint32_t colour);

// Fills the instance's font service table with the engine's slots and this
// host's drawing: 1, or 0 when the table could not be set up. The
// counterpart releases it.
int Plg_CompleteFontServices(EngineInstance* engine);
void Plg_TermFontServices(EngineInstance* engine);

// The table's drawing slot: Plg_DrawSurfaceText with the view the frame
// draws into (the context word is not read).
void Plg_FontServiceDrawText(void* context, FrameRecord* frame, PixelSurface* surface, void* font,
                             const uint8_t* text, int32_t length, int32_t charset, int32_t x,
                             int32_t y, int32_t width, int32_t height, uint32_t colour);
