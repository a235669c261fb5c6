// Drawing: device contexts over device-independent bitmaps (16-bit 5-6-5 or
// 5-5-5 and 32-bit) and over the screen, bitmaps, brushes, pens, regions,
// blits, fills, lines, ellipses, polygons, text and frame controls.
//
// Does not: map modes, world transforms, palettes, wide or styled pens (every
// pen draws one pixel wide, PS_DASH as solid), pattern or hatched brushes,
// curves other than ellipses, or printing. Lines, polygons and ellipses are
// not anti-aliased; text is (device/ui/font.h).
//
// Objects and contexts are usable from any thread, but one context from one
// thread at a time. A window context (GetDC, BeginPaint) draws straight onto
// the screen, clipped to what of the window is visible.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

// ---- Bitmaps ----

enum : uint32_t { BI_RGB = 0, BI_BITFIELDS = 3 };
struct BITMAPINFOHEADER {
  uint32_t biSize;          // 40
  int32_t biWidth;          // pixels
  int32_t biHeight;         // pixels; negative: rows top-down
  uint16_t biPlanes;        // 1
  uint16_t biBitCount;      // 16 or 32
  uint32_t biCompression;   // BI_RGB or BI_BITFIELDS
  uint32_t biSizeImage;     // bytes, may be 0
  int32_t biXPelsPerMeter;  // ignored
  int32_t biYPelsPerMeter;  // ignored
  uint32_t biClrUsed;       // ignored
  uint32_t biClrImportant;  // ignored
};
// The header followed by the three colour masks of BI_BITFIELDS (red, green,
// blue). 16 bits with BI_RGB is 5-5-5; 16 bits with masks 0xF800, 0x07E0,
// 0x001F is 5-6-5; 32 bits hold 0x00RRGGBB words.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  uint32_t bmiColors[3];
};
enum : uint32_t { DIB_RGB_COLORS = 0 };

struct BITMAP {
  int32_t bmType;        // 0
  int32_t bmWidth;       // pixels
  int32_t bmHeight;      // pixels
  int32_t bmWidthBytes;  // bytes per row
  uint16_t bmPlanes;     // 1
  uint16_t bmBitsPixel;  // 16 or 32
  void* bmBits;          // pixels of a DIB section, else null
};

// Rows of a DIB section are 4-byte aligned, as the platform lays them out.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// A bitmap in the screen's format (16 bits, 5-6-5), cleared to black.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A top-down DIB section of 16 bits (5-6-5) or 32 bits, cleared to black;
// `bits` (may be null) receives its pixels.
HBITMAP Ui_CreateDib(int32_t width, int32_t height, int32_t bits_per_pixel, void** bits);

// ---- Contexts ----

// A memory context draws into the bitmap selected into it (a 1x1 bitmap until
// then).
HDC CreateCompatibleDC(HDC dc);
int DeleteDC(HDC dc);
HDC GetDC(HWND window);        // client area; null window: the whole screen
HDC GetWindowDC(HWND window);  // the whole window, border included
int ReleaseDC(HWND window, HDC dc);
int32_t SaveDC(HDC dc);
int RestoreDC(HDC dc, int32_t saved);  // -1: the last saved state
enum : int32_t {
  HORZRES = 8,
  VERTRES = 10,
  BITSPIXEL = 12,
  PLANES = 14,
  LOGPIXELSX = 88,
  LOGPIXELSY = 90
};
int32_t GetDeviceCaps(HDC dc, int32_t index);

// ---- Objects ----

enum : int32_t {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  HOLLOW_BRUSH = NULL_BRUSH,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13,
};
HGDIOBJ GetStockObject(int32_t index);  // stock objects survive DeleteObject
HBRUSH CreateSolidBrush(COLORREF colour);
enum : int32_t { PS_SOLID = 0, PS_DASH = 1, PS_NULL = 5 };
HPEN CreatePen(int32_t style, int32_t width, COLORREF colour);
// Selecting answers the object it replaced; regions are copied into the clip
// (as SelectClipRgn) and answer a region kind instead.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deleting an object that is selected somewhere fails.
int DeleteObject(HGDIOBJ object);
// BITMAP for a bitmap, LOGFONTW for a font, the colour for a brush; answers
// the bytes written.
int32_t GetObjectW(HGDIOBJ object, int32_t size, void* out);
HGDIOBJ GetCurrentObject(HDC dc, uint32_t kind);
enum : uint32_t { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8 };
uint32_t GetObjectType(HGDIOBJ object);

// ---- Regions and clipping ----

enum : int32_t { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t CombineRgn(HRGN out, HRGN a, HRGN b, int32_t mode);
int32_t OffsetRgn(HRGN region, int32_t dx, int32_t dy);
int32_t GetRgnBox(HRGN region, RECT* out);
int PtInRegion(HRGN region, int32_t x, int32_t y);
int RectInRegion(HRGN region, const RECT* rect);
int EqualRgn(HRGN a, HRGN b);
// Null clears the clip. The region is in the context's coordinates and is
// copied.
int32_t SelectClipRgn(HDC dc, HRGN region);
int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t ExcludeClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t GetClipBox(HDC dc, RECT* out);
int32_t GetClipRgn(HDC dc, HRGN out);  // 1 with a clip, 0 without, -1 on error
int RectVisible(HDC dc, const RECT* rect);
int PtVisible(HDC dc, int32_t x, int32_t y);

// ---- Colours and modes ----

enum : int32_t { TRANSPARENT = 1, OPAQUE = 2 };
COLORREF SetTextColor(HDC dc, COLORREF colour);  // answers the previous value
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int32_t SetBkMode(HDC dc, int32_t mode);
int32_t GetBkMode(HDC dc);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);  // answers the colour set
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);                   // CLR_INVALID outside the clip

// ---- Blits ----

enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  PATCOPY = 0x00F00021,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};
int BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
           int32_t sy, uint32_t rop);
int PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
// Nearest-neighbour scaling; negative sizes mirror.
int StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
               int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop);
// Like StretchBlt with SRCCOPY, leaving the pixels of the key colour out.
int TransparentImage(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                     int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, COLORREF key);
// Moves the pixels of `scroll` (null: the whole surface) by (dx, dy), kept
// inside `clip`; the uncovered area goes to the update region and rectangle.
int ScrollDC(HDC dc, int32_t dx, int32_t dy, const RECT* scroll, const RECT* clip,
             HRGN update_region, RECT* update_rect);

// ---- Shapes ----

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);  // brush may be a colour index + 1
int FillRgn(HDC dc, HRGN region, HBRUSH brush);
int MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
int LineTo(HDC dc, int32_t x, int32_t y);  // the end point is not drawn
int Polyline(HDC dc, const POINT* points, int32_t count);
// Filled with the brush (alternate rule, pixel centres), outlined with the pen.
int Polygon(HDC dc, const POINT* points, int32_t count);
int Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The ellipse inscribed in the rectangle, outlined and filled likewise.
int Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int DrawFocusRect(HDC dc, const RECT* rect);  // dotted, inverting

// ---- Text (fonts in device/ui/font.h) ----

enum : uint32_t { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };
// (x, y) is the top-left corner of the text cell. ETO_OPAQUE fills the
// rectangle with the background colour; OPAQUE mode fills the text cell.
// `dx`, when given, holds each unit's advance.
int ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect,
                const char16_t* text, uint32_t count, const int32_t* dx);
enum : uint32_t {
  DT_TOP = 0x0000,
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  DT_VCENTER = 0x0004,
  DT_BOTTOM = 0x0008,
  DT_WORDBREAK = 0x0010,
  DT_SINGLELINE = 0x0020,
  DT_NOCLIP = 0x0100,
  DT_CALCRECT = 0x0400,
  DT_NOPREFIX = 0x0800,
  DT_END_ELLIPSIS = 0x8000,
};
// Lays the text out in the rectangle ('&' underlines the next character
// unless DT_NOPREFIX; "&&" is one '&'). Count -1: up to the NUL. Answers the
// height of the text; DT_CALCRECT only measures and sets the rectangle.
int32_t DrawTextW(HDC dc, const char16_t* text, int32_t count, RECT* rect, uint32_t format);

// ---- Frame controls ----

enum : uint32_t { DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : uint32_t {
  DFCS_SCROLLUP = 0x0000,
  DFCS_SCROLLDOWN = 0x0001,
  DFCS_SCROLLLEFT = 0x0002,
  DFCS_SCROLLRIGHT = 0x0003,
  DFCS_BUTTONCHECK = 0x0000,
  DFCS_BUTTONRADIO = 0x0004,
  DFCS_BUTTONPUSH = 0x0010,
  DFCS_INACTIVE = 0x0100,
  DFCS_PUSHED = 0x0200,
  DFCS_CHECKED = 0x0400,
  DFCS_FLAT = 0x4000,
};
int DrawFrameControl(HDC dc, RECT* rect, uint32_t kind, uint32_t state);
enum : uint32_t { BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BF_RECT = 0xF };
int DrawEdge(HDC dc, RECT* rect, uint32_t edge, uint32_t flags);

// ---- Rectangle helpers ----

int SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
int SetRectEmpty(RECT* rect);
int IsRectEmpty(const RECT* rect);
int IntersectRect(RECT* out, const RECT* a, const RECT* b);
int UnionRect(RECT* out, const RECT* a, const RECT* b);
int OffsetRect(RECT* rect, int32_t dx, int32_t dy);
int InflateRect(RECT* rect, int32_t dx, int32_t dy);
int PtInRect(const RECT* rect, POINT point);
int EqualRect(const RECT* a, const RECT* b);
