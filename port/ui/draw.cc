/*
 * Measures text and draws text, shapes and pixel surfaces for a page view through GDI device
 * contexts. A caller takes a context from Port_BeginDraw or Port_BeginOffscreenDraw, passes it to
 * the drawing functions, and ends with the matching call. In offscreen mode the painted rectangles
 * are reported to the view, and Port_EndOffscreenDraw hands view->drawn to the back buffer copy
 * and then clears it. The surface blits share one routine that composes pixels in a temporary DIB
 * described by one of three file-level headers. The shared header must exist first, through
 * Port_CreateDibHeader, or blits that use it draw nothing.
 */
#include "port/ui/draw.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/system.h"
#include "device/ui/font.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/text_convert.h"
#include "port/ui/font_slots.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"

namespace {

// Heap block, null until Port_CreateDibHeader succeeds and again after Port_FreeDibHeader. The
// format fields stay fixed, while each blit that uses it overwrites the width, height and image
// size.
BITMAPINFO* g_header;
BITMAPINFO g_display;

// A context for measuring: the view window's, or a memory context when there
// is no window (start-up measuring before any view exists).
struct MeasureDc {
  // The window is kept because it decides the release call: a context from GetDC goes back through
  // ReleaseDC, one from CreateCompatibleDC through DeleteDC.
  explicit MeasureDc(CFrameViewWnd* view) : window(view ? view->window : nullptr) {
    dc = window ? GetDC(window) : CreateCompatibleDC(nullptr);
  }
  ~MeasureDc() {
    if (!dc) return;
    if (window) {
      ReleaseDC(window, dc);
    } else {
      DeleteDC(dc);
    }
  }
  // A copy would release the same context a second time, so copying is ruled out.
  MeasureDc(const MeasureDc&) = delete;
  MeasureDc& operator=(const MeasureDc&) = delete;
  HWND window;
  HDC dc;
};

// Converts position and size to edges, with right and bottom exclusive: x = 10 and width = 5 give
// right = 15. The sums run in 64 bits so that large coordinates cannot overflow a signed 32-bit
// addition.
RECT Edges(const Rect& r) {
  return RECT{r.x, r.y, int32_t(int64_t(r.x) + r.width), int32_t(int64_t(r.y) + r.height)};
}

// False for an empty rectangle and for one wholly outside the clip region of the context, so
// callers can leave before they create any GDI object.
bool Visible(HDC dc, const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return false;
  RECT e = Edges(r);
  return RectVisible(dc, &e) != 0;
}

// Reports a painted area to the view, in offscreen mode only. A null view, as passed by the
// plug-in blit, has nothing to record.
void Drawn(CFrameViewWnd* view, const Rect& r) {
  if (view && Port_Host()->offscreen) FrameView_AddDrawnRect(view, &r);
}

void ReportLowMemory() {
  if (Port_Host()->report_low_memory) Port_Host()->report_low_memory();
}

// Writes ascent, descent, height and half the ascent. The full height keeps the internal leading
// and the other drops it: ascent 16, descent 4 and leading 3 give 20 or 17, and out[3] is 8.
// Without a font, the one already selected in the context is measured.
void Metrics(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4], bool full) {
  MeasureDc m(view);
  TEXTMETRICW tm = {};
  HGDIOBJ old = font && font->font ? SelectObject(m.dc, font->font) : nullptr;
  GetTextMetricsW(m.dc, &tm);
  if (old) SelectObject(m.dc, old);
  out[0] = tm.tmAscent;
  out[1] = tm.tmDescent;
  out[2] = full ? tm.tmAscent + tm.tmDescent : tm.tmDescent - tm.tmInternalLeading + tm.tmAscent;
  out[3] = tm.tmAscent / 2;
}

// Shades one side of a bevel, numbered as in Port_DrawBevel: 0 top, 1 right, 2 bottom, 3 left.
// Styles other than inset and outset return the colour unchanged.
uint32_t Shade(uint32_t colour, int side, int32_t style) {
  constexpr int32_t kInset = 54;
  constexpr int32_t kOutset = 88;
  if (style != kInset && style != kOutset) return colour;
  bool top_left = side == 0 || side == 3;
  // Outset lightens top and left, inset lightens right and bottom; the other two sides get darker.
  // A value of 100 becomes 177 when lightened and 50 when darkened.
  bool lighter = (style == kOutset) == top_left;
  int32_t h = 0, s = 0, v = 0;
  Num_RgbToHsv(colour, &h, &s, &v);
  if (lighter) {
    v = (v + 255) / 2;
    s /= 4;
  } else {
    v /= 2;
  }
  return Num_HsvToRgb(h, s, v);
}

// Blends one colour byte: t = 0 keeps the source, 255 the background.
inline uint32_t BlendByte(uint32_t d, uint32_t s, uint32_t t) {
  // Adding 128 and then folding in v >> 8 divides by 255 with rounding and no division: d = 200, s
  // = 100, t = 128 give v = 38428 and a result of 150.
  uint32_t v = d * t + s * (255 - t) + 128;
  return (v + (v >> 8)) >> 8;
}

// The top byte of the result is zero on each path. The two end values return early with what the
// byte blend would give, which spares the work for fully opaque or fully transparent pixels.
inline uint32_t Blend(uint32_t d, uint32_t s, uint32_t t) {
  if (t == 0) return s & 0x00FFFFFF;
  if (t == 255) return d & 0x00FFFFFF;
  return BlendByte(d >> 16 & 0xFF, s >> 16 & 0xFF, t) << 16 |
         BlendByte(d >> 8 & 0xFF, s >> 8 & 0xFF, t) << 8 | BlendByte(d & 0xFF, s & 0xFF, t);
}

// kBlitPlugin: a 16-bit (5-6-5) copy whatever the display, for plug-ins:
// 16-bit sources as kBlit16, 32-bit ones drawn where opaque or skipped.
enum BlitKind { kBlitShared, kBlit32, kBlit16, kBlitPlugin };

// Fixed at 5-6-5 whatever display_bits says. BlitWith fills in the size fields on each call.
BITMAPINFO g_plugin_header = [] {
  BITMAPINFO header{};
  header.bmiHeader.biSize = 40;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 16;
  header.bmiHeader.biCompression = BI_BITFIELDS;
  header.bmiColors[0] = 0xF800;
  header.bmiColors[1] = 0x07E0;
  header.bmiColors[2] = 0x001F;
  return header;
}();

bool Is16Bit(BlitKind kind) {
  return kind == kBlit16 || kind == kBlitPlugin;
}

// Keeps the top 5, 6 and 5 bits of the three colour bytes and ignores the highest byte: 0x00FF8040
// becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08.
uint16_t To565(uint32_t p) {
  return uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
}

// Gate for BlitWith. CopyPixels relies on it: its last branches treat whatever code is left as a
// plane format, so a format added here needs a branch there too.
bool Supported(BlitKind kind, int32_t code) {
  switch (kind) {
    case kBlitShared:
      return code == PIX_FMT_TRGB32 || code == PIX_FMT_TRGB32_KEYED;
    case kBlit32:
      return code == PIX_FMT_TRGB32 || code == PIX_FMT_TRGB32_KEYED || code == PIX_FMT_TBGR32 ||
             code == PIX_FMT_TBGR32_PLANE;
    case kBlit16:
      return code == PIX_FMT_RGB565 || code == PIX_FMT_TRGB1555 || code == PIX_FMT_RGB565_PLANE;
    case kBlitPlugin:
      return Supported(kBlit16, code) || code == PIX_FMT_TRGB32 || code == PIX_FMT_TRGB32_KEYED;
  }
  return false;
}

// Copies the part of the surface that starts at (sx, sy) into the DIB; only
// pixels that lie inside the surface are read.
void CopyPixels(BlitKind kind, int32_t code, const uint8_t* pixels, const uint8_t* plane,
                const PixelSurface* surface, int32_t sx, int32_t sy, uint8_t* bits,
                int32_t dib_stride, int32_t w, int32_t h) {
  // The loop bounds are DIB coordinates, and adding sx or sy gives the surface position. With a
  // surface 100 wide and w = 50, sx = -10 gives x from 10 to 49 and sx = 80 gives x from 0 to 19.
  int32_t x0 = sx < 0 ? -sx : 0;
  int32_t y0 = sy < 0 ? -sy : 0;
  int32_t x1 = int32_t(std::min<int64_t>(w, int64_t(surface->width) - sx));
  int32_t y1 = int32_t(std::min<int64_t>(h, int64_t(surface->height) - sy));
  if (x0 >= x1 || y0 >= y1) return;
  bool has_plane = plane && (code == PIX_FMT_TBGR32_PLANE || code == PIX_FMT_RGB565_PLANE);
  // A plane format whose plane is absent copies nothing, because the loops below would have no
  // transparency values to read.
  if ((code == PIX_FMT_TBGR32_PLANE || code == PIX_FMT_RGB565_PLANE) && !has_plane) return;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = pixels + size_t(sy + y) * size_t(surface->stride);
    const uint8_t* plane_row =
        has_plane ? plane + size_t(sy + y) * size_t(surface->plane_stride) : nullptr;
    uint8_t* out = bits + size_t(y) * size_t(dib_stride);
    if (Is16Bit(kind) && (code == PIX_FMT_TRGB32 || code == PIX_FMT_TRGB32_KEYED)) {
      auto* to = reinterpret_cast<uint16_t*>(out);
      for (int32_t x = x0; x < x1; ++x) {
        // memcpy reads the pixel without assuming that the row is aligned for a 32-bit load.
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(sx + x), 4);
        if ((v >> 24) == 0) to[x] = To565(v);
      }
      continue;
    }
    if (Is16Bit(kind)) {
      auto* to = reinterpret_cast<uint16_t*>(out);
      for (int32_t x = x0; x < x1; ++x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * size_t(sx + x), 2);
        if (code == PIX_FMT_RGB565) {
          to[x] = v;
        } else if (code == PIX_FMT_TRGB1555) {
          // Bit 15 set means the pixel is skipped. Otherwise red and green move up one bit, blue
          // stays, and the lowest green bit is repeated to fill the sixth: 0x7FFF becomes 0xFFFF
          // and 0x0020 becomes 0x0060.
          if (!(v & 0x8000)) to[x] = uint16_t(((v << 1) & 0xFFC0) | (v & 0x003F));
        } else if (plane_row[sx + x] == 0) {
          to[x] = v;
        }
      }
      continue;
    }
    auto* to = reinterpret_cast<uint32_t*>(out);
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t v;
      std::memcpy(&v, row + 4 * size_t(sx + x), 4);
      switch (code) {
        case PIX_FMT_TRGB32:
        case PIX_FMT_TBGR32:
          to[x] = v;
          break;
        case PIX_FMT_TRGB32_KEYED:
          // The top byte is transparency, not opacity: 0 draws the source and 255 keeps what is in
          // the DIB. The background must therefore already be there when this runs.
          to[x] = Blend(to[x], v, v >> 24);
          break;
        default:  // PIX_FMT_TBGR32_PLANE
          to[x] = Blend(to[x], v, plane_row[sx + x]);
          break;
      }
    }
  }
}

// Composes the destination area in a DIB of the same size and copies it to dc in one step, so
// blended pixels are not seen half done. (sx, sy) is the surface point that lands on the top left
// corner of dest, and it may lie outside the surface. Unsupported formats and invisible
// destinations return without drawing; a failed DIB or memory context also reports low memory.
void BlitWith(BlitKind kind, CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
              int32_t sx, int32_t sy) {
  if (!dc || !surface || !dest || !Visible(dc, *dest)) return;
  int32_t code = surface->format_code;
  if (!Supported(kind, code)) return;
  BITMAPINFO* header = kind == kBlitShared   ? g_header
                       : kind == kBlitPlugin ? &g_plugin_header
                                             : Port_DisplayHeader();
  if (!header) return;
  int32_t w = dest->width;
  int32_t h = dest->height;
  // DIB rows are padded to a multiple of 4 bytes. Three 16-bit pixels take 6 bytes and get a
  // stride of 8; 32-bit rows need no padding.
  int32_t dib_stride = Is16Bit(kind) ? ((2 * w + 3) & ~3) : 4 * w;
  header->bmiHeader.biWidth = w;
  // A negative height makes the DIB top-down, so row y starts at bits + y * dib_stride, as
  // CopyPixels computes it.
  header->bmiHeader.biHeight = -h;
  header->bmiHeader.biSizeImage = uint32_t(dib_stride) * uint32_t(h);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    ReportLowMemory();
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    DeleteObject(dib);
    ReportLowMemory();
    return;
  }
  HGDIOBJ old = SelectObject(memory, dib);
  // The background is needed where the pixels blend or are skipped, and
  // wherever the surface does not reach.
  bool covers =
      sx >= 0 && sy >= 0 && int64_t(sx) + w <= surface->width && int64_t(sy) + h <= surface->height;
  bool opaque = code == PIX_FMT_TRGB32 || code == PIX_FMT_TBGR32;
  if (Is16Bit(kind) || !opaque || !covers) {
    BitBlt(memory, 0, 0, w, h, dc, dest->x, dest->y, SRCCOPY);
  }
  uint8_t* plane = nullptr;
  uint8_t* pixels = Pix_Lock(surface, &plane, nullptr);
  if (pixels) {
    CopyPixels(kind, code, pixels, plane, surface, sx, sy, static_cast<uint8_t*>(bits), dib_stride,
               w, h);
  }
  Pix_Unlock(surface);
  BitBlt(dc, dest->x, dest->y, w, h, memory, 0, 0, SRCCOPY);
  // The DIB has to leave the memory context before it is deleted, since GDI does not delete a
  // bitmap that is still selected.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  Drawn(view, *dest);
}

}  // namespace

// Returns 1 on success and 0 when the allocation fails. A repeated call keeps the existing block,
// so pointers from Port_DibHeader stay valid.
int Port_CreateDibHeader() {
  if (!g_header) g_header = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO)));
  if (!g_header) return 0;
  // The three masks sit in bmiColors right after the 40-byte header, so the type must have room
  // for three entries: 40 + 3 * 4 = 52.
  static_assert(sizeof(BITMAPINFO) == 52, "header and three masks");
  g_header->bmiHeader.biSize = 40;
  g_header->bmiHeader.biPlanes = 1;
  g_header->bmiHeader.biBitCount = 32;
  g_header->bmiHeader.biCompression = BI_BITFIELDS;
  g_header->bmiColors[0] = 0x00FF0000;
  g_header->bmiColors[1] = 0x0000FF00;
  g_header->bmiColors[2] = 0x000000FF;
  return 1;
}

// Also frees the font slots and clears the main UI table, so this is more than the counterpart of
// Port_CreateDibHeader. Resetting the pointer lets a later create call allocate again.
void Port_FreeDibHeader() {
  Port_FreeFontSlots();
  Port_SetMainUiTable(nullptr);
  std::free(g_header);
  g_header = nullptr;
}

BITMAPINFO* Port_DibHeader() {
  return g_header;
}

// Rebuilds the format from display_bits on each call and returns the same static object, so a
// later call changes what an earlier pointer shows. Depths 15 and 16 both give 5-6-5 masks, other
// depths give 32 bits. The size fields are left for the blit to set.
BITMAPINFO* Port_DisplayHeader() {
  int32_t bits = Port_Host()->display_bits;
  g_display.bmiHeader.biSize = 40;
  g_display.bmiHeader.biPlanes = 1;
  g_display.bmiHeader.biCompression = BI_BITFIELDS;
  if (bits == 15 || bits == 16) {
    g_display.bmiHeader.biBitCount = 16;
    g_display.bmiColors[0] = 0xF800;
    g_display.bmiColors[1] = 0x07E0;
    g_display.bmiColors[2] = 0x001F;
  } else {
    g_display.bmiHeader.biBitCount = 32;
    g_display.bmiColors[0] = 0x00FF0000;
    g_display.bmiColors[1] = 0x0000FF00;
    g_display.bmiColors[2] = 0x000000FF;
  }
  return &g_display;
}

// Writes to neither output, so callers must go by the result.
int Port_GetButtonLabel(int32_t, int32_t, const uint8_t**, int32_t*) {
  return 0;  // the engine's own labels serve
}

namespace {

// The first name of a family list (comma-separated, names may be quoted)
// that the host has a face for, as the face name of a font description;
// false when it names none.
bool KnownFamily(const uint8_t* list, char16_t* face, size_t capacity) {
  if (list == nullptr) return false;
  const std::string text(reinterpret_cast<const char*>(list));
  size_t start = 0;
  // The test includes the end of the text so that an empty last entry still ends the loop
  // normally. For 'Courier New', serif the comma is at 13, the quotes narrow the name to positions
  // 1 to 11, and the next search starts at 14.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    size_t a = start, b = end;
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    if (b - a >= 2 && (text[a] == '"' || text[a] == '\'') && text[b - 1] == text[a]) ++a, --b;
    const std::u16string name = Dev_Utf8ToUtf16(text.substr(a, b - a));
    // The strict comparison leaves room for the terminating zero. Names that are too long are
    // passed over, not cut.
    if (!name.empty() && name.size() < capacity && Ui_FontFamilyKnown(name.c_str())) {
      std::copy(name.begin(), name.end(), face);
      face[name.size()] = 0;
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

// The slot's face, or the first family of the page's list the host has a
// face for (a generic family, an installed one, or one the host maps to a
// face of its kind): a page asking for monospace gets a monospace face.
CQZ3Font* Port_CreateFont(CFrameViewWnd*, const FontSlot* slot, int32_t size,
                          const uint8_t* family, const uint8_t* description, int32_t charset) {
  if (!slot || !slot->record || !description) return nullptr;
  // Works on a copy of the slot's description: fields not assigned below keep their slot values,
  // and the slot itself does not change.
  LOGFONTW lf = slot->record->font.elfLogFont;
  KnownFamily(family, lf.lfFaceName, LF_FACESIZE);
  // A negative height asks GDI for the character height without internal leading, so 16 is passed
  // as -16. Zero and negative sizes go through as they are.
  lf.lfHeight = size > 0 ? -size : size;
  lf.lfWidth = 0;
  lf.lfEscapement = 0;
  lf.lfOrientation = 0;
  // The weight byte counts hundreds from zero: 3 gives 400 and 6 gives 700.
  lf.lfWeight = (int32_t(description[11]) + 1) * 100;
  lf.lfItalic = description[9] == 1 || description[9] == 2;
  lf.lfUnderline = 0;
  lf.lfStrikeOut = 0;
  lf.lfCharSet = uint8_t(charset);
  CQZ3Font* font = Port_NewFont(0);
  if (!font) return nullptr;
  font->font = CreateFontIndirectW(&lf);
  // Without a GDI font the wrapper is deleted again, so the caller gets either a usable font or
  // null.
  if (!font->font) {
    Port_DeleteFont(font);
    return nullptr;
  }
  return font;
}

void Port_ReleaseFont(CQZ3Font* font) {
  Port_ReleaseFontObject(font);
}

void Port_GetFontMetrics(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4]) {
  Metrics(view, font, out, false);
}

void Port_GetFullFontMetrics(CFrameViewWnd* view, CQZ3Font* font, int32_t out[4]) {
  Metrics(view, font, out, true);
}

namespace {

// Whether byte b of the charset, measured alone through slot 8, is the
// character b: the bytes a width table may leave for their first use. Asked
// once per charset (the engine has a few dozen).
bool ReadsAsItself(int32_t charset, uint8_t b) {
  constexpr int32_t kKnownCharsets = 128;
  // Per charset: 0 not asked yet, else 1 + one bit per printable byte.
  static uint8_t known[kKnownCharsets][1 + 96 / 8];
  auto ask = [charset](uint8_t byte) {
    CTextConvList conv;
    int32_t count = 0;
    const char text = char(byte);
    const char16_t* wide = conv.ToWideN(&text, 1, charset, &count);
    return wide && count == 1 && wide[0] == char16_t(byte);
  };
  // Charsets outside the table are converted again on each call. For those inside it, bytes
  // outside 0x20 to 0x7E give false.
  if (charset < 0 || charset >= kKnownCharsets) return ask(b);
  uint8_t* bits = known[charset];
  if (!bits[0]) {
    bits[0] = 1;
    for (int c = 0x20; c < 0x7F; ++c) {
      if (ask(uint8_t(c))) bits[1 + (c - 0x20) / 8] |= uint8_t(1u << ((c - 0x20) % 8));
    }
  }
  return b >= 0x20 && b < 0x7F && (bits[1 + (b - 0x20) / 8] >> ((b - 0x20) % 8) & 1);
}

// Whether the font's own face has every printable ASCII character: then
// measuring them later, in any order, adds no fallback face to the font
// before the ideograph the table measures now, and each width is what it
// would have been now.
bool FaceHasPrintableAscii(CQZ3Font* font) {
  char16_t printable[0x7F - 0x20];
  for (int c = 0x20; c < 0x7F; ++c) printable[c - 0x20] = char16_t(c);
  return font && font->font &&
         Ui_FontFaceHasAll(font->font, printable,
                           int32_t(std::size(printable))) != 0;
}

// Fills a width per byte value and returns 1. Entries 0 to 128 are single characters, while 129
// and 228 to 233 share the width of one sample ideograph. With defer, some of the first group hold
// kWidthMeasureOnce in place of a width.
int FillWidths(CFrameViewWnd* view, CQZ3Font* font, int32_t charset, int16_t table[256],
               bool defer) {
  MeasureDc m(view);
  HGDIOBJ old = font && font->font ? SelectObject(m.dc, font->font) : nullptr;
  LOGFONTW lf = {};
  // The charset that picks the sample below comes from the font itself; the charset parameter
  // serves the ReadsAsItself test. Without a font the zeroed structure leads to the default case.
  if (font && font->font) GetObjectW(font->font, sizeof(lf), &lf);
  SystemIdleTimerReset();
  // Entries that no later step assigns leave this function with -30000.
  for (int i = 0; i < 256; ++i) table[i] = -30000;
  auto width = [&](char16_t c) {
    SIZE size = {};
    GetTextExtentExPointW(m.dc, &c, 1, 0, nullptr, nullptr, &size);
    return size.cx;
  };
  defer = defer && FaceHasPrintableAscii(font);
  for (int c = 0; c <= 128; ++c) {
    // Deferral takes both conditions: the face covers printable ASCII, and the byte stands for its
    // own character in this charset. Other bytes are measured now.
    table[c] = defer && ReadsAsItself(charset, uint8_t(c)) ? kWidthMeasureOnce
                                                           : int16_t(width(char16_t(c)));
  }
  char16_t sample = 0x4E9C;
  bool lead_sjis = true;
  bool only_positive = false;
  // Hangul fonts skip the sample. GB2312 and Big5 fonts set 228 to 233 but not 129. For charsets
  // not listed, a sample width of zero is discarded and those entries stay at -30000.
  switch (lf.lfCharSet) {
    case SHIFTJIS_CHARSET:
      break;
    case HANGUL_CHARSET:
      sample = 0;
      break;
    case GB2312_CHARSET:
      sample = 0x8180;
      lead_sjis = false;
      break;
    case CHINESEBIG5_CHARSET:
      sample = 0x4F70;
      lead_sjis = false;
      break;
    default:
      only_positive = true;
      break;
  }
  if (sample) {
    int32_t w = width(sample);
    if (!only_positive || w > 0) {
      if (lead_sjis) table[129] = int16_t(w);
      for (int i = 228; i <= 233; ++i) table[i] = int16_t(w);
    }
  }
  if (old) SelectObject(m.dc, old);
  return 1;
}

}  // namespace

// May leave kWidthMeasureOnce in the table, so whoever reads it must be ready to measure such a
// character on first use.
int Port_FillWidthTable(CFrameViewWnd* view, CQZ3Font* font, int32_t charset, int16_t table[256]) {
  return FillWidths(view, font, charset, table, true);
}

// Measures entries 0 to 128 at once, for callers that cannot handle kWidthMeasureOnce.
int Port_FillWholeWidthTable(CFrameViewWnd* view, CQZ3Font* font, int32_t charset,
                             int16_t table[256]) {
  return FillWidths(view, font, charset, table, false);
}

int32_t Port_MeasureWideText(CFrameViewWnd* view, CQZ3Font* font, const char16_t* text,
                             int32_t count) {
  if (!text || count <= 0) return 0;
  MeasureDc m(view);
  HGDIOBJ old = font && font->font ? SelectObject(m.dc, font->font) : nullptr;
  SIZE size = {};
  GetTextExtentExPointW(m.dc, text, count, 0, nullptr, nullptr, &size);
  if (old) SelectObject(m.dc, old);
  return size.cx;
}

int32_t Port_GetTextWidth(CFrameViewWnd* view, CQZ3Font* font, const uint8_t* text, int32_t length,
                          int32_t charset) {
  if (!font) return 0;
  CTextConvList conv;  // engine text as UTF-16 for the length of this call
  int32_t count = 0;
  const char16_t* wide = conv.ToWideN(reinterpret_cast<const char*>(text), length, charset, &count);
  if (!wide || length <= 0) return 0;
  if (count == 1) {
    char16_t c = wide[0];
    // Maps two character ranges onto one array: 0x2000 to 0x3FFF go to 0 to 8191, and 0xF000 to
    // 0xFFFF go to 8192 to 12287, which fills the 12288 bytes exactly. 0x3042 lands at 4162. Other
    // characters get -1 and bypass the cache.
    int32_t index = c >= 0x2000 && c <= 0x3FFF ? c - 0x2000 : c >= 0xF000 ? c - 0xD000 : -1;
    if (index >= 0) {
      constexpr size_t kCacheBytes = 12288;
      // The cache is created on first need and hangs on the font. If the allocation fails, the
      // width is still measured, just not remembered.
      if (!font->owned_block) font->owned_block = std::calloc(1, kCacheBytes);
      auto* cache = static_cast<uint8_t*>(font->owned_block);
      // Zero means not measured yet, so a character of width 0 is measured on each call, as is one
      // wider than 255, which does not fit a byte.
      if (cache && cache[index]) return cache[index];
      int32_t w = Port_MeasureWideText(view, font, wide, 1);
      if (cache && w >= 0 && w <= 255) cache[index] = uint8_t(w);
      return w;
    }
  }
  return Port_MeasureWideText(view, font, wide, count);
}

// Each context obtained here must go back through Port_EndDraw with the same view.
HDC Port_BeginDraw(CFrameViewWnd* view, intptr_t) {
  return view && view->window ? GetDC(view->window) : nullptr;
}

void Port_EndDraw(CFrameViewWnd* view, HDC dc) {
  if (view && dc) ReleaseDC(view->window, dc);
}

// The context belongs to the view, so nothing is released at the end, and objects selected into it
// must be restored after each drawing call.
HDC Port_BeginOffscreenDraw(CFrameViewWnd* view, intptr_t) {
  return view ? view->memory_dc : nullptr;
}

void Port_EndOffscreenDraw(CFrameViewWnd* view, HDC) {
  if (!view) return;
  // The copy comes before the reset, because it needs the area collected since the last call.
  FrameView_BlitBackBuffer(view, nullptr, &view->drawn);
  view->drawn = Rect{};
}

// The box decides visibility and the recorded area but does not clip: the text starts at (x, y)
// and may run past the width. The font, background mode and colour of the context are put back
// afterwards, as the next drawing call shares it.
void Port_DrawText(CFrameViewWnd* view, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                   int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t colour) {
  Rect box = {x, y, width, height};
  if (!dc || !Visible(dc, box)) return;
  HGDIOBJ old = font && font->font ? SelectObject(dc, font->font) : nullptr;
  int32_t old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_colour = SetTextColor(dc, Port_PlatformColour(colour));
  CTextConvList conv;  // engine text as UTF-16 for the length of this call
  int32_t count = 0;
  const char16_t* wide =
      length > 0 ? conv.ToWideN(reinterpret_cast<const char*>(text), length, charset, &count)
                 : nullptr;
  if (wide && count > 0) ExtTextOutW(dc, x, y, 0, nullptr, wide, uint32_t(count), nullptr);
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  if (old) SelectObject(dc, old);
  Drawn(view, box);
}

void Port_FillRect(CFrameViewWnd* view, HDC dc, const Rect* rect, uint32_t colour) {
  if (!dc || !rect || !Visible(dc, *rect)) return;
  HBRUSH brush = CreateSolidBrush(Port_PlatformColour(colour));
  RECT e = Edges(*rect);
  FillRect(dc, &e, brush);
  DeleteObject(brush);
  Drawn(view, *rect);
}

// Draws a one-pixel line along the middle of a band of the given width around rect. For a
// rectangle at 10, 10 of size 20 and width 3, the band starts at 7 with size 26, a = 1 and b = 2,
// and the line runs from 8 to 31.
void Port_DrawFocusRect(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t width) {
  if (!dc || !rect) return;
  Rect g = {rect->x - width, rect->y - width, rect->width + 2 * width, rect->height + 2 * width};
  int32_t a = width / 2;
  int32_t b = width - a;
  POINT points[5] = {{g.x + a, g.y + a},
                     {g.x + g.width - b, g.y + a},
                     {g.x + g.width - b, g.y + g.height - b},
                     {g.x + a, g.y + g.height - b},
                     {g.x + a, g.y + a}};
  // COLORREF keeps red in its low byte, so this is red, given directly in platform order without
  // Port_PlatformColour.
  HPEN pen = CreatePen(PS_SOLID, 1, 0x000000FF);
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, points, 5);
  SelectObject(dc, old);
  DeleteObject(pen);
  Drawn(view, g);
}

void Port_DrawListMarker(CFrameViewWnd* view, HDC dc, int32_t code, const Rect* rect,
                         uint32_t colour) {
  constexpr int32_t kCircle = 21;
  constexpr int32_t kDisc = 33;
  if (!dc || !rect) return;
  // Codes other than circle and disc are drawn as a filled rectangle, and Port_FillRect then does
  // the visibility test and the recording.
  if (code != kCircle && code != kDisc) {
    Port_FillRect(view, dc, rect, colour);
    return;
  }
  COLORREF c = Port_PlatformColour(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HBRUSH brush = code == kDisc ? CreateSolidBrush(c) : nullptr;
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The stock null brush leaves the inside of a circle unpainted. It is not ours to delete, which
  // is why the cleanup tests brush.
  HGDIOBJ old_brush = SelectObject(dc, brush ? brush : GetStockObject(NULL_BRUSH));
  RECT e = Edges(*rect);
  Ellipse(dc, e.left, e.top, e.right, e.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  if (brush) DeleteObject(brush);
  Drawn(view, *rect);
}

// Fills the frame between the two rectangles with four trapezoids that meet along the corner
// diagonals. With outer 0 to 10 and inner 2 to 8, the top side is (0,0), (10,0), (8,2), (2,2).
void Port_DrawBevel(CFrameViewWnd* view, HDC dc, const Rect* outer, const Rect* inner,
                    const uint32_t colours[4], const int32_t styles[4]) {
  if (!dc || !outer || !inner || !colours || !styles) return;
  if (Rect_Equals(outer, inner) || !Visible(dc, *outer)) return;
  RECT o = Edges(*outer);
  RECT i = Edges(*inner);
  const POINT sides[4][4] = {
      {{o.left, o.top}, {o.right, o.top}, {i.right, i.top}, {i.left, i.top}},
      {{o.right, o.top}, {o.right, o.bottom}, {i.right, i.bottom}, {i.right, i.top}},
      {{o.right, o.bottom}, {o.left, o.bottom}, {i.left, i.bottom}, {i.right, i.bottom}},
      {{o.left, o.bottom}, {o.left, o.top}, {i.left, i.top}, {i.left, i.bottom}},
  };
  // With no pen the polygons have no outline, which would otherwise cover the edge of the
  // neighbouring side.
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = nullptr;
  for (int side = 0; side < 4; ++side) {
    // A side with exactly this colour is left unpainted.
    if (colours[side] == 0xFF000000u) continue;
    HBRUSH brush = CreateSolidBrush(Port_PlatformColour(Shade(colours[side], side, styles[side])));
    HGDIOBJ previous = SelectObject(dc, brush);
    // The first selection returns the brush the context came with. Reselecting it at the end of
    // each pass frees the side's brush for deletion.
    if (!old_brush) old_brush = previous;
    Polygon(dc, sides[side], 4);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
  }
  SelectObject(dc, old_pen);
  Drawn(view, *outer);
}

void Port_BlitSurface(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                      int32_t sx, int32_t sy) {
  BlitWith(kBlitShared, view, dc, surface, dest, sx, sy);
}

void Port_BlitSurface32(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                        int32_t sx, int32_t sy) {
  BlitWith(kBlit32, view, dc, surface, dest, sx, sy);
}

void Port_BlitSurface16(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* dest,
                        int32_t sx, int32_t sy) {
  BlitWith(kBlit16, view, dc, surface, dest, sx, sy);
}

// Passes no view, so the painted area is not recorded for the back buffer.
void Port_BlitSurfaceForPlugin(HDC dc, PixelSurface* surface, const Rect* dest, int32_t sx,
                               int32_t sy) {
  BlitWith(kBlitPlugin, nullptr, dc, surface, dest, sx, sy);
}

// With repeat, finds the tile position at or before start that keeps the pattern aligned. For
// start 100 and size 30, offset 40 gives 80, offset -40 gives 90 and offset 60 gives 100. Size
// must not be zero then. Negation runs in 64 bits because the lowest 32-bit value has no positive
// counterpart.
int32_t Port_TileStart(int32_t start, int32_t offset, int32_t size, int32_t repeat) {
  if (!repeat) return start + offset;
  if (offset >= 0) {
    int32_t m = offset % size;
    return m == 0 ? start : start + m - size;
  }
  return start - int32_t((-int64_t(offset)) % size);
}

void Port_TileSurface(CFrameViewWnd* view, HDC dc, PixelSurface* surface, const Rect* rect,
                      int32_t ox, int32_t oy, int32_t repeat_x, int32_t repeat_y) {
  if (!dc || !surface || !rect || !Visible(dc, *rect)) return;
  int32_t w = surface->width;
  int32_t h = surface->height;
  if (w <= 0 || h <= 0) return;
  UiPlatformTable* table = Port_MainUiTable();
  // Uses the blit of the current main UI table, so tiles follow the format chosen there, and falls
  // back to the 16-bit blit when there is none.
  auto blit = table && table->blit_surface ? table->blit_surface : Port_BlitSurface16;
  int64_t right = int64_t(rect->x) + rect->width;
  int64_t bottom = int64_t(rect->y) + rect->height;
  int32_t x0 = Port_TileStart(rect->x, ox, w, repeat_x);
  int32_t y0 = Port_TileStart(rect->y, oy, h, repeat_y);
  // 64-bit counters let the last step go past the 32-bit range without overflow.
  for (int64_t ty = y0; ty < bottom; ty += h) {
    for (int64_t tx = x0; tx < right; tx += w) {
      Rect tile = {int32_t(tx), int32_t(ty), w, h};
      Rect part;
      if (Rect_Intersect(&tile, rect, &part)) {
        // A tile cut by rect starts further inside the surface: with the tile at 80 and rect at
        // 100, the copy begins at column 20.
        blit(view, dc, surface, &part, part.x - int32_t(tx), part.y - int32_t(ty));
      }
      if (!repeat_x) break;
    }
    if (!repeat_y) break;
  }
  Drawn(view, *rect);
}

void Port_GetClipRect(CFrameViewWnd*, HDC dc, Rect* out) {
  // Without a context the result is an empty rectangle at the origin.
  RECT box = {};
  if (dc) GetClipBox(dc, &box);
  Rect_SetEdges(out, box.left, box.top, box.right, box.bottom);
}

void Port_SetClipRect(CFrameViewWnd*, HDC dc, const Rect* rect) {
  if (!dc || !rect) return;
  // Removing the old clip first makes this a replacement. IntersectClipRect alone could only
  // shrink the region left by an earlier call.
  SelectClipRgn(dc, nullptr);
  RECT e = Edges(*rect);
  IntersectClipRect(dc, e.left, e.top, e.right, e.bottom);
}

void Port_InvalidateRect(CFrameViewWnd* view, const Rect* rect) {
  if (!view || !view->window || !rect) return;
  RECT e = Edges(*rect);
  // The last argument asks for a repaint without erasing the background first.
  InvalidateRect(view->window, &e, 0);
}

void Port_InvalidateOffscreenRect(CFrameViewWnd* view, const Rect* rect) {
  if (view && rect) FrameView_AddDirtyRect(view, rect);
}

// Both ways finish before returning: SendMessageW waits until the window has handled the message,
// and UpdateWindow paints directly if something is invalid.
void Port_UpdateView(CFrameViewWnd* view) {
  if (!view || !view->window) return;
  if (Port_Host()->offscreen) {
    SendMessageW(view->window, WM_USER, 0, 0);
  } else {
    UpdateWindow(view->window);
  }
}

namespace {

// Moves the whole client area with its child windows, first across and then down, and marks the
// uncovered strips for repainting.
void Scroll(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx, int32_t dy, bool validate) {
  if (!view || !view->window || !rect) return;
  constexpr uint32_t kFlags = SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE;
  ScrollWindowEx(view->window, dx, 0, nullptr, nullptr, nullptr, nullptr, kFlags);
  ScrollWindowEx(view->window, 0, dy, nullptr, nullptr, nullptr, nullptr, kFlags);
  RECT scroll = Edges(*rect);
  if (validate) {
    // What stays inside rect after the move needs no repaint.
    if (dx > 0) {
      scroll.right -= dx;
    } else {
      scroll.left -= dx;
    }
    if (dy > 0) {
      scroll.bottom -= dy;
    } else {
      scroll.top -= dy;
    }
    ValidateRect(view->window, &scroll);
  }
  // ScrollWindowEx moves the pixels of the window alone, so in offscreen mode the given context is
  // shifted separately, in the same two steps.
  if (Port_Host()->offscreen && dc) {
    ScrollDC(dc, dx, 0, &scroll, nullptr, nullptr, nullptr);
    ScrollDC(dc, 0, dy, &scroll, nullptr, nullptr, nullptr);
  }
  // Repaints the invalid areas at once, so they do not wait for the message queue.
  UpdateWindow(view->window);
}

}  // namespace

void Port_ScrollView(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx, int32_t dy) {
  Scroll(view, dc, rect, dx, dy, false);
}

void Port_ScrollViewAndValidate(CFrameViewWnd* view, HDC dc, const Rect* rect, int32_t dx,
                                int32_t dy) {
  Scroll(view, dc, rect, dx, dy, true);
}

// Answers with fixed values and skips null outputs.
void Port_ReservedQuery(CFrameViewWnd*, intptr_t, int32_t* a, int32_t* b, int32_t* c) {
  if (a) *a = 8;
  if (b) *b = 8;
  if (c) *c = 0;
}
