// Drawing primitives behind the font, text, fill, shape, blit, clip,
// invalidate and scroll slots of the UI platform table, and the shared
// 32-bit bitmap header the blits use.
//
// Does not: clip to the frame (the engine's wrappers do), keep drawing state
// between calls, or draw pixel formats other than 1, 2, 25, 26 (32-bit) and
// 4, 6, 8 (16-bit): other surfaces leave the destination as it was.
//
// Colours arrive as 0x00RRGGBB and reach the platform as 0x02BBGGRR. Engine
// text is converted to UTF-16 for each call. In off-screen mode every
// drawing operation records the area it drew in the view (port/page_view.h),
// and the end of the pass copies exactly that area to the screen. A blit
// copies only the part of the destination that the surface covers.
#pragma once

#include <cstdint>

#include "device/ui/gdi.h"
#include "port/ui/ui_table.h"

// 0x00RRGGBB -> the platform's palette-relative 0x02BBGGRR.
constexpr uint32_t Port_PlatformColour(uint32_t colour) {
  return 0x02000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// The shared header (52 bytes: header and three masks). Create before
// filling the tables; Free also frees the font slots.
int Port_CreateDibHeader();
void Port_FreeDibHeader();
BITMAPINFO* Port_DibHeader();
// The display header of the host's depth (16: 5-6-5 masks; 32: as the
// shared one).
BITMAPINFO* Port_DisplayHeader();

int Port_GetButtonLabel(int32_t kind, int32_t label, const uint8_t** text, int32_t* length);
CQZ3Font* Port_CreateFont(CFrameViewWnd* view, const FontSlot* slot, int32_t size,
                          const uint8_t* face, const uint8_t* description, int32_t charset);
void Port_ReleaseFont(CQZ3Font* font);
void Port_GetFontMetrics(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4]);
void Port_GetFullFontMetrics(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4]);
// Slot 7: the printable ASCII entries a byte of the charset measures alone
// through slot 8 (the byte reads as its own character, and the font's face
// has them all) are left kWidthMeasureOnce; the rest are measured now.
int Port_FillWidthTable(CFrameViewWnd* view, CQZ3Font* font, int32_t charset, int16_t table[256]);
// Every entry measured now (the slots' tables, which go to the cache files).
int Port_FillWholeWidthTable(CFrameViewWnd* view, CQZ3Font* font, int32_t charset,
                             int16_t table[256]);
int32_t Port_GetTextWidth(CFrameViewWnd* view, CQZ3Font* font, const uint8_t* text, int32_t length,
                          int32_t charset);
int32_t Port_MeasureWideText(CFrameViewWnd* view, CQZ3Font* font, const char16_t* text,
                             int32_t count);

HDC Port_BeginDraw(CFrameViewWnd* view, intptr_t ignored);
void Port_EndDraw(CFrameViewWnd* view, HDC dc);
HDC Port_BeginOffscreenDraw(CFrameViewWnd* view, intptr_t ignored);
void Port_EndOffscreenDraw(CFrameViewWnd* view, HDC dc);

void Port_DrawText(CFrameViewWnd* view, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                   int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t colour);
void Port_FillRect(CFrameViewWnd* view, HDC dc, const Rect* rect, uint32_t colour);
void Port_DrawFocusRect(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t width);
void Port_DrawListMarker(CFrameViewWnd* view, HDC dc, int32_t code, const Rect* rect,
                         uint32_t colour);
void Port_DrawBevel(CFrameViewWnd* view, HDC dc, const Rect* outer, const Rect* inner,
                    const uint32_t colours[4], const int32_t styles[4]);

void Port_BlitSurface(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                      int32_t sx, int32_t sy);
void Port_BlitSurface32(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                        int32_t sx, int32_t sy);
void Port_BlitSurface16(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                        int32_t sx, int32_t sy);
// The plug-in table's blit: always into a 16-bit (5-6-5) copy of the area,
// 16-bit sources as Port_BlitSurface16 draws them, 32-bit ones drawn where
// opaque and skipped elsewhere (no blending); nothing is recorded as drawn.
void Port_BlitSurfaceForPlugin(HDC dc, PixelSurface* surface, const Rect* dest, int32_t sx,
                               int32_t sy);
void Port_TileSurface(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* rect,
                      int32_t ox, int32_t oy, int32_t repeat_x, int32_t repeat_y);

void Port_GetClipRect(CFrameViewWnd* view, HDC dc, Rect* out);
void Port_SetClipRect(CFrameViewWnd* view, HDC dc, const Rect* rect);
void Port_InvalidateRect(CFrameViewWnd* view, const Rect* rect);
void Port_InvalidateOffscreenRect(CFrameViewWnd* view, const Rect* rect);
void Port_UpdateView(CFrameViewWnd* view);
void Port_ScrollView(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx, int32_t dy);
void Port_ScrollViewAndValidate(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx,
                                int32_t dy);
void Port_ReservedQuery(CFrameViewWnd* view, intptr_t word, int32_t* a, int32_t* b, int32_t* c);

// The start of the tiling: the largest position <= start congruent to
// start + offset modulo size when repeating, else start + offset.
int32_t Port_TileStart(int32_t start, int32_t offset, int32_t size, int32_t repeat);
