/*
 * Moves pixels between the engine's surfaces and GDI. Text drawing clips the wanted box to the
 * surface, copies that area into a temporary bitmap, draws on it through the view's memory context
 * or one of its own, and copies the area back. Capture goes the other way, from the view's current
 * bitmap through a work surface into the target. The install and complete functions connect these
 * to the engine instance as hooks and as the font service's draw function, and each has a
 * counterpart that undoes it.
 */
#include "plugins/surface_text.h"

#include <cstring>

#include "device/ui/gdi.h"
#include "engine/font_service.h"
#include "engine/instance.h"
#include "engine/smil_interface.h"
#include "imaging/pixel_format.h"
#include "imaging/pixel_surface.h"
#include "port/text_convert.h"
#include "port/ui/draw.h"
#include "port/ui/font_face.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"

namespace {

constexpr int32_t kMaxTextBytes = 32768;
constexpr int32_t kPieceUnits = 1024;  // UTF-16 units drawn by one call
// Serves twice: as the bit that marks a 5-5-5 pixel transparent, and as the one 5-6-5 value that
// stands for transparent while the pixels are in the bitmap.
constexpr uint32_t kTransparent555 = 0x8000;

// How a surface's pixels travel to the drawing bitmap and back.
enum class Carry { kNone, k32, k565, k555 };

Carry CarryOf(int32_t format) {
  switch (format) {
    case PIX_FMT_TRGB32:
    case PIX_FMT_TRGB32_KEYED:
    case PIX_FMT_TBGR32:
    case PIX_FMT_TBGR32_PLANE:
      return Carry::k32;
    case PIX_FMT_RGB565:
    case PIX_FMT_RGB565_PLANE:
      return Carry::k565;
    case PIX_FMT_TRGB1555:
    case PIX_FMT_ARGB1555:
    case PIX_FMT_ARGB1555_PLANE:
      return Carry::k555;
    default:
      return Carry::kNone;
  }
}

// 5-5-5 (bit 15 transparent) to 5-6-5: red up one bit, green's five bits up
// one with their lowest repeated below, blue as it is.
uint16_t Widen555(uint16_t p) {
  // All transparent pixels become the same marker whatever their colour bits, so 0x8123 goes in as
  // 0x8000 and also comes back as 0x8000.
  if (p & kTransparent555) return kTransparent555;
  const uint16_t red = (p >> 10) & 0x1F, green = (p >> 5) & 0x1F, blue = p & 0x1F;
  // White 0x7FFF becomes 0xFFFF: red 31, green 31 doubled plus 1 is 63, blue 31.
  return static_cast<uint16_t>(red << 11 | (green << 1 | (green & 1)) << 5 | blue);
}
// Back: 0x8000 stays transparent; any other drops green's lowest bit.
uint16_t Narrow565(uint16_t p) {
  if (p == kTransparent555) return kTransparent555;
  // Shifting by 6 keeps the upper five of green's six bits, which undoes the widening: green 21
  // goes in as 43 and comes back as 21.
  const uint16_t red = (p >> 11) & 0x1F, green = (p >> 6) & 0x1F, blue = p & 0x1F;
  return static_cast<uint16_t>(red << 10 | green << 5 | blue);
}

// Copies the area between the surface's pixels and the bitmap's rows.
void CopyArea(Carry carry, uint8_t* surface, int32_t surface_stride, const Rect& area,
              uint8_t* bitmap, int32_t bitmap_stride, bool into_bitmap) {
  // The bitmap holds only the area, so its row 0 matches surface row area.y. The area must already
  // be clipped to the surface, as nothing is checked here, and the two strides may differ.
  const int32_t bytes = carry == Carry::k32 ? 4 : 2;
  for (int32_t row = 0; row < area.height; ++row) {
    uint8_t* s = surface + static_cast<size_t>(area.y + row) * static_cast<size_t>(surface_stride) +
                 static_cast<size_t>(area.x) * static_cast<size_t>(bytes);
    uint8_t* b = bitmap + static_cast<size_t>(row) * static_cast<size_t>(bitmap_stride);
    if (carry != Carry::k555) {
      if (into_bitmap) {
        std::memcpy(b, s, static_cast<size_t>(area.width) * static_cast<size_t>(bytes));
      } else {
        std::memcpy(s, b, static_cast<size_t>(area.width) * static_cast<size_t>(bytes));
      }
      continue;
    }
    for (int32_t x = 0; x < area.width; ++x) {
      uint16_t p;
      if (into_bitmap) {
        // Two-byte copies read and write the pixel without asking for alignment of either buffer.
        std::memcpy(&p, s + 2 * x, 2);
        p = Widen555(p);
        std::memcpy(b + 2 * x, &p, 2);
      } else {
        std::memcpy(&p, b + 2 * x, 2);
        p = Narrow565(p);
        std::memcpy(s + 2 * x, &p, 2);
      }
    }
  }
}

// The end of the piece starting at `start`: at most kPieceUnits units, and
// never between the two halves of a surrogate pair.
int32_t PieceEnd(const char16_t* text, int32_t start, int32_t count) {
  // With 3000 units the pieces end at 1024, 2048 and 3000. If units 1023 and 1024 form a pair, the
  // first piece ends at 1023 and the second starts with the whole pair. Asking for more than one
  // unit in the piece keeps it from becoming empty, which would stall the loop in DrawPieces.
  int32_t end = start + kPieceUnits < count ? start + kPieceUnits : count;
  if (end < count && end > start + 1 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF &&
      text[end] >= 0xDC00 && text[end] <= 0xDFFF)
    --end;
  return end;
}

// Draws the UTF-16 text in pieces, each after the one before.
void DrawPieces(HDC dc, const char16_t* text, int32_t count, int32_t x, int32_t y,
                const RECT* clip) {
  for (int32_t start = 0; start < count;) {
    const int32_t end = PieceEnd(text, start, count);
    ExtTextOutW(dc, x, y, ETO_CLIPPED, clip, text + start, static_cast<uint32_t>(end - start),
                nullptr);
    if (end < count) {
      // The width is measured only when another piece follows, and with the font still selected in
      // the context, since it decides where that piece starts. With no fit arrays asked for, the
      // call just returns the extent of the whole piece.
      SIZE size = {};
      GetTextExtentExPointW(dc, text + start, end - start, 0, nullptr, nullptr, &size);
      x += size.cx;
    }
    start = end;
  }
}

}  // namespace

int Plg_DrawSurfaceText(CFrameViewWnd* view, PixelSurface* surface, void* font,
                        const uint8_t* text, int32_t length, int32_t charset, int32_t x,
                        int32_t y, int32_t width, int32_t height, uint32_t colour) {
  // Every path returns 1, including those that draw nothing, so the result tells a caller nothing
  // about success.
  if (surface == nullptr || text == nullptr || length <= 0) return 1;
  const Rect bounds = {0, 0, surface->width, surface->height};
  const Rect wanted = {x, y, width, height};
  Rect area;
  // On a 100 by 50 surface a box of {90, 40, 30, 30} leaves the area {90, 40, 10, 10}. Everything
  // after this works on that smaller area.
  if (!Rect_Intersect(&wanted, &bounds, &area) || area.width <= 0 || area.height <= 0) return 1;
  const Carry carry = CarryOf(surface->format_code);
  if (carry == Carry::kNone || surface->stride <= 0) return 1;

  CTextConvList conv;
  int32_t count = 0;
  char16_t* wide = conv.ToWideN(reinterpret_cast<const char*>(text),
                                length < kMaxTextBytes ? length : kMaxTextBytes, charset, &count);
  if (wide == nullptr || count <= 0) return 1;

  // The drawing bitmap: the area, its width rounded up to even.
  const int32_t bitmap_width = (area.width + 1) & ~1;
  void* bits = nullptr;
  HBITMAP bitmap = Ui_CreateDib(bitmap_width, area.height, carry == Carry::k32 ? 32 : 16, &bits);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return 1;
  }
  BITMAP info = {};
  // The row length is asked from GDI, because DIB rows are padded to 4 bytes and may be longer
  // than the area's pixels.
  GetObjectW(bitmap, sizeof info, &info);
  // The view's memory context when it has one, else a context of our own.
  HDC own = nullptr;
  HDC dc = view != nullptr ? view->memory_dc : nullptr;
  if (dc == nullptr) dc = own = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    DeleteObject(bitmap);
    return 1;
  }
  // The former bitmap is kept to be put back at the end: the context may be the view's own, which
  // has to go on showing its bitmap.
  HGDIOBJ previous = SelectObject(dc, bitmap);
  uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  if (pixels != nullptr) {
    // The present pixels go in first, so the text is drawn over them and the untouched part of the
    // area returns with its old content.
    CopyArea(carry, pixels, surface->stride, area, static_cast<uint8_t*>(bits), info.bmWidthBytes,
             true);
    auto* native = static_cast<CQZ3Font*>(font);
    // Without a font the context's current one is used, and there is then nothing to restore.
    HGDIOBJ old_font = native != nullptr && native->font != nullptr
                           ? SelectObject(dc, native->font)
                           : nullptr;
    // The mask keeps the top 5, 6 and 5 bits of the channels: 0x123456 is drawn as 0x103450.
    const COLORREF old_colour = SetTextColor(dc, Port_PlatformColour(colour & 0xF8FCF8));
    const int32_t old_mode = SetBkMode(dc, TRANSPARENT);
    const RECT clip = {0, 0, area.width, area.height};
    // The origin is moved into the bitmap's coordinates and may be negative: text at x -5 with an
    // area starting at 0 is drawn from -5, and the clip cuts off its left part.
    DrawPieces(dc, wide, count, x - area.x, y - area.y, &clip);
    // The mode, colour and font are put back because the view's context outlives this call.
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_colour);
    if (old_font != nullptr) SelectObject(dc, old_font);
    CopyArea(carry, pixels, surface->stride, area, static_cast<uint8_t*>(bits), info.bmWidthBytes,
             false);
    Pix_Unlock(surface);
  }
  // The bitmap must leave the context before it is deleted, as GDI does not delete a bitmap that
  // is still selected.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  if (own != nullptr) DeleteDC(own);
  return 1;
}

int Plg_CaptureViewPixels(CFrameViewWnd* view, PixelSurface* surface, const Rect* rect) {
  if (view == nullptr || view->memory_dc == nullptr || surface == nullptr || rect == nullptr ||
      rect->width <= 0 || rect->height <= 0)
    return 0;
  // What the view shows is the bitmap selected in its memory context. Only a DIB section reports a
  // pointer to its bits, so any other kind of bitmap ends in 0.
  HGDIOBJ shown = GetCurrentObject(view->memory_dc, OBJ_BITMAP);
  BITMAP info = {};
  if (shown == nullptr || GetObjectW(shown, sizeof info, &info) == 0 || info.bmBits == nullptr)
    return 0;
  // The view's bitmap and the surface must agree on the pixel size, and the
  // rectangle must lie inside the bitmap: nothing is copied otherwise.
  const int32_t bytes = surface->format != nullptr ? surface->format->bytes_per_pixel : 0;
  // Rows are copied as raw bytes, so the depths must match: 2 bytes per pixel against 16 bits, for
  // example.
  if (bytes <= 0 || bytes * 8 != info.bmBitsPixel) return 0;
  const Rect shown_bounds = {0, 0, info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
  Rect inside;
  // An intersection equal to the rectangle itself means that it lies wholly inside; a partial
  // overlap is refused, not clipped.
  if (!Rect_Intersect(rect, &shown_bounds, &inside) || !Rect_Equals(&inside, rect)) return 0;

  // The pixels go first to a work surface of the target's format and the rectangle's size.
  // Pix_DrawInto then puts them at the target's top-left corner, limited to its bounds.
  PixelSurface work;
  Pix_InitSurface(&work, surface->registry);
  Pix_SetFormat(&work, surface->format_code);
  Pix_SetSize(&work, rect->width, rect->height);
  if (work.stride <= 0 || !Pix_AllocPixels(&work)) {
    Pix_TermSurface(&work);
    return 0;
  }
  const Rect all = {0, 0, rect->width, rect->height};
  // If the lock below fails, this fill is what gets drawn, in place of memory that was never
  // written.
  Pix_FillRect(&work, &all, 0xFF0000);
  uint8_t* out = Pix_Lock(&work, nullptr, nullptr);
  if (out != nullptr) {
    const auto* in = static_cast<const uint8_t*>(info.bmBits);
    const size_t row_bytes = static_cast<size_t>(rect->width) * static_cast<size_t>(bytes);
    for (int32_t row = 0; row < rect->height; ++row)
      std::memcpy(out + static_cast<size_t>(row) * static_cast<size_t>(work.stride),
                  in + static_cast<size_t>(rect->y + row) * static_cast<size_t>(info.bmWidthBytes) +
                      static_cast<size_t>(rect->x) * static_cast<size_t>(bytes),
                  row_bytes);
    Pix_Unlock(&work);
  }
  work.ready_rows = rect->height;
  const Rect target = {0, 0, surface->width, surface->height};
  Pix_DrawInto(&work, 0, 0, surface, &target);
  Pix_TermSurface(&work);
  surface->ready_rows = rect->height;
  return 1;
}

void Plg_FontServiceDrawText(void*, FrameRecord* frame, PixelSurface* surface, void* font,
                             const uint8_t* text, int32_t length, int32_t charset, int32_t x,
                             int32_t y, int32_t width, int32_t height, uint32_t colour) {
  // Without a frame there is no view, and the drawing function then makes a context of its own.
  CFrameViewWnd* view = frame != nullptr ? frame->draw.view_window : nullptr;
  Plg_DrawSurfaceText(view, surface, font, text, length, charset, x, y, width, height, colour);
}

int Plg_InstallSurfaceTextHooks(EngineInstance* engine) {
  if (engine == nullptr) return 0;
  // Both hooks are plain function pointers kept in the instance; Plg_RemoveSurfaceTextHooks resets
  // the whole structure to its defaults.
  engine->surface_hooks.capture_view_pixels = Plg_CaptureViewPixels;
  engine->surface_hooks.draw_surface_text = Plg_DrawSurfaceText;
  Eng_SetSmilSoundVolume(engine, 100);
  return 1;
}

void Plg_RemoveSurfaceTextHooks(EngineInstance* engine) {
  if (engine != nullptr) engine->surface_hooks = EngineSurfaceHooks{};
}

int Plg_CompleteFontServices(EngineInstance* engine) {
  // The drawing function is set only once the table has been initialised; Plg_TermFontServices is
  // the matching release.
  if (engine == nullptr || !Eng_InitFontServiceFuncs(&engine->font_services)) return 0;
  Eng_SetTextDrawFunc(&engine->font_services, Plg_FontServiceDrawText);
  return 1;
}

void Plg_TermFontServices(EngineInstance* engine) {
  if (engine != nullptr) Eng_TermTextDrawFuncs(&engine->font_services);
}
