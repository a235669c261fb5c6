// Device contexts, objects, clipping, blits and shapes.
#include "device/ui/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "device/ui/font.h"
#include "device/ui/internal.h"

namespace {

// Implements the drawing half of a GDI-style interface in software: handles for pens, brushes,
// fonts, bitmaps and regions, and contexts that draw straight into pixel surfaces. A public call
// first resolves its handles through Ui_Dc and Ui_Object, which accept just the pointers
// registered in the two sets here. It then shifts logical coordinates by the context's origin,
// draws inside the context's effective clip and reports damage, which reaches the screen for
// window contexts alone. Ui_Lock guards the sets and is not recursive, so handles are resolved
// before a function takes it. Selection counts keep an object alive while a context or a saved
// state refers to it.
std::unordered_set<UiGdiObject*>& Objects() {
  static auto* objects = new std::unordered_set<UiGdiObject*>();
  return *objects;
}

// The live contexts. Like the object set, it is allocated once and never destroyed, so a handle
// can still be looked up while other statics are being torn down at exit.
std::unordered_set<UiDc*>& Dcs() {
  static auto* dcs = new std::unordered_set<UiDc*>();
  return *dcs;
}

// Filled one by one in GetStockObject on first request. The system font does not go here but into
// g_system_fonts, since it depends on the density.
UiGdiObject* g_stock[SYSTEM_FONT + 1];
// The system font of each screen density (96 and 192 dots per inch): a
// screen started anew at the other density gets its own font, and the first
// stays valid for whoever still holds it.
UiGdiObject* g_system_fonts[2];
UiGdiObject* g_sys_brushes[UI_SYS_COLOR_COUNT];
UiGdiObject* g_one_pixel;  // what a new memory context holds
// The single pixel behind g_one_pixel. Memory contexts that have had no bitmap selected share it,
// so what they draw there means nothing.
uint32_t g_one_pixel_bits;

// Makes an object DeleteObject will not free and registers it. It does not take the lock itself:
// GetStockObject and GetSysColorBrush call it with the lock already held, and locking again would
// deadlock.
UiGdiObject* NewStock(int kind) {
  auto* o = new UiGdiObject();
  o->kind = kind;
  o->stock = true;
  Objects().insert(o);
  return o;
}

UiGdiObject* OnePixel() {
  if (!g_one_pixel) {
    g_one_pixel = NewStock(UI_OBJ_BITMAP);
    g_one_pixel->surface =
        UiSurface{reinterpret_cast<uint8_t*>(&g_one_pixel_bits), 4, 1, 1, UI_PIX_X888};
    g_one_pixel->bits_per_pixel = 32;
  }
  return g_one_pixel;
}

// The state a context begins with. GetStockObject takes the lock, so this must run before the
// caller takes it, as both context constructors do.
UiDcState DefaultState() {
  UiDcState s;
  s.pen = GetStockObject(BLACK_PEN);
  s.brush = GetStockObject(WHITE_BRUSH);
  s.font = nullptr;  // the system font, made on first use
  s.text = RGB(0, 0, 0);
  s.bk = RGB(255, 255, 255);
  s.bk_mode = OPAQUE;
  s.has_clip = false;
  s.position = POINT{0, 0};
  return s;
}

// Adjusts the count that makes DeleteObject refuse an object in use. The current state and each
// saved copy hold one count per object, so every copy made or dropped needs a matching call. Null
// is ignored because a state's font may be null.
void Select(HGDIOBJ o, int delta) {
  if (o) o->selected += delta;
}

// Runs `fill(rect)` for each part of the device rectangle inside the clip.
template <typename F>
void ForClipped(UiDc* dc, const RECT& device, F fill) {
  for (const RECT& c : dc->effective.rects) {
    RECT part = Ui_Intersect(c, device);
    if (!Ui_RectEmpty(part)) fill(part);
  }
}

// Fills the clipped parts but reports the whole rectangle as damage, which may cover more than was
// drawn.
void FillDevice(UiDc* dc, const RECT& device, uint32_t rgb) {
  ForClipped(dc, device, [&](const RECT& part) {
    for (int32_t y = part.top; y < part.bottom; ++y) {
      Ui_FillSpan(dc->surface, part.left, part.right, y, rgb);
    }
  });
  Ui_DcDamage(dc, device);
}

inline void Plot(UiDc* dc, int32_t x, int32_t y, uint32_t rgb) {
  if (dc->effective.Contains(x, y)) Ui_WritePixel(dc->surface, x, y, rgb);
}

// A logical rectangle in device coordinates, kept clear of overflow.
RECT ToDevice(UiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  // The sum is taken in 64 bits and then held within 2^30 either way, so later steps such as right
  // + 1 or left - 1 still fit in 32 bits. A left of 2000000000 with origin 500 becomes 1073741824.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
  return RECT{clamp(int64_t(l) + dc->origin.x), clamp(int64_t(t) + dc->origin.y),
              clamp(int64_t(r) + dc->origin.x), clamp(int64_t(b) + dc->origin.y)};
}

// False means there is nothing to draw with: the pen is null or no longer registered. The caller
// then leaves lines out but still succeeds.
bool PenRgb(UiDc* dc, uint32_t* rgb) {
  UiGdiObject* pen = Ui_Object(dc->state.pen, UI_OBJ_PEN);
  if (!pen || pen->null) return false;
  *rgb = Ui_ColourToRgb(pen->colour);
  return true;
}

bool BrushRgb(UiDc* dc, uint32_t* rgb) {
  COLORREF c;
  if (!Ui_BrushColour(dc->state.brush, &c)) return false;
  *rgb = Ui_ColourToRgb(c);
  return true;
}

// A line in device coordinates without its end point. Step i of the major
// axis lights the pixel nearest the ideal line, so only the steps inside the
// clip need visiting however long the line is.
void DeviceLine(UiDc* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
  // ToDevice keeps the ends within 2^30 either way, so a difference is at most 2^31 and the
  // products below still fit in 64 bits.
  int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int64_t n = std::max(adx, ady);
  if (n == 0) return;
  RECT clip = dc->effective.Box();
  if (Ui_RectEmpty(clip)) return;
  bool x_major = adx >= ady;
  // The major axis is the longer one and moves by exactly one pixel per step, so a step number and
  // a major coordinate determine each other. That is what lets the clip box be turned into a range
  // of steps.
  int64_t major0 = x_major ? x0 : y0, step = (x_major ? dx : dy) < 0 ? -1 : 1;
  int64_t low = x_major ? clip.left : clip.top, high = (x_major ? clip.right : clip.bottom) - 1;
  // Steps whose major coordinate lies inside the clip box.
  int64_t from = step > 0 ? low - major0 : major0 - high;
  int64_t to = step > 0 ? high - major0 : major0 - low;
  from = std::max<int64_t>(from, 0);
  // Step n would be the end point, which is left out. Joined segments therefore do not draw their
  // shared point twice.
  to = std::min<int64_t>(to, n - 1);
  int64_t minor_delta = x_major ? dy : dx, minor0 = x_major ? y0 : x0;
  RECT box = {0, 0, 0, 0};
  for (int64_t i = from; i <= to; ++i) {
    // Rounded to nearest, halves away from the start.
    int64_t num = 2 * i * minor_delta;
    // Integer rounding of i * minor_delta / n, done on the magnitude so that both directions round
    // alike. From (0,0) to (4,2), n is 4 and steps 0 to 3 give minors 0, 1, 1, 2: step 1 is
    // ideally 0.5 and goes to 1. The value is computed from i alone, so a clipped line lights the
    // same pixels as an unclipped one.
    int64_t minor = minor0 + (num >= 0 ? (num + n) / (2 * n) : -((-num + n) / (2 * n)));
    int64_t major = major0 + i * step;
    int32_t px = int32_t(x_major ? major : minor), py = int32_t(x_major ? minor : major);
    // The step range came from the clip's bounding box only. The clip may be several rectangles,
    // and the minor coordinate has not been checked at all, so each pixel is tested.
    if (dc->effective.Contains(px, py)) {
      Ui_WritePixel(dc->surface, px, py, rgb);
      box = Ui_Bounds(box, RECT{px, py, px + 1, py + 1});
    }
  }
  if (!Ui_RectEmpty(box)) Ui_DcDamage(dc, box);
}

// Combines source s, target d and brush colour p, all 0x00RRGGBB. Inversions are masked to 24 bits
// to keep the top byte clear. SRCCOPY and any code not listed give the source.
uint32_t Rop(uint32_t rop, uint32_t s, uint32_t d, uint32_t p) {
  switch (rop) {
    case SRCPAINT:
      return s | d;
    case SRCAND:
      return s & d;
    case SRCINVERT:
      return s ^ d;
    case PATCOPY:
      return p;
    case DSTINVERT:
      return ~d & 0xFFFFFF;
    case BLACKNESS:
      return 0;
    case WHITENESS:
      return 0xFFFFFF;
    default:
      return s;
  }
}

// Decides whether Stretch needs a valid source context and whether PatBlt must refuse the
// operation. A source operation added to Rop has to be added here too, or Stretch would run it
// with no source.
bool RopUsesSource(uint32_t rop) {
  return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT;
}

// A plain copy between surfaces of one format: whole rows at a time, in the
// order that keeps an overlapping copy within one surface intact. (ox, oy)
// takes a target pixel to its source pixel.
void CopyRows(UiDc* dest, UiDc* src, const RECT& bound, int64_t ox, int64_t oy) {
  RECT source_box = {0, 0, src->surface.width, src->surface.height};
  int32_t bytes = dest->surface.format == UI_PIX_X888 ? 4 : 2;
  // Within one surface a negative oy means the source lies above the target, so rows go from the
  // bottom up. With oy = -10, row 20 is read from row 10; going down, row 10 would already have
  // been overwritten. Overlap inside one row is handled by memmove.
  bool upward = src->surface.top == dest->surface.top && oy < 0;
  ForClipped(dest, bound, [&](const RECT& part) {
    // Only where the source has pixels.
    RECT from = {Ui_Saturate(part.left + ox), Ui_Saturate(part.top + oy),
                 Ui_Saturate(part.right + ox), Ui_Saturate(part.bottom + oy)};
    from = Ui_Intersect(from, source_box);
    if (Ui_RectEmpty(from)) return;
    // The source part may have been cut to the surface, so the target column is worked back from
    // it rather than taken from part.left. The row dy below is found the same way.
    int32_t x = int32_t(from.left - ox), width = from.right - from.left;
    int32_t rows = from.bottom - from.top;
    for (int32_t k = 0; k < rows; ++k) {
      int32_t row = upward ? rows - 1 - k : k;
      int32_t sy = from.top + row, dy = int32_t(sy - oy);
      // The offsets are signed because pitch is negative for a bottom-up bitmap, whose top row is
      // the last one in memory.
      std::memmove(
          dest->surface.top + intptr_t(dy) * dest->surface.pitch + intptr_t(x) * bytes,
          src->surface.top + intptr_t(sy) * src->surface.pitch + intptr_t(from.left) * bytes,
          size_t(width) * size_t(bytes));
    }
  });
  Ui_DcDamage(dest, bound);
}

// Copies or stretches; `key` (0x00RRGGBB) leaves matching source pixels out
// when `use_key` is set. Negative sizes mirror.
int Stretch(HDC dest_dc, int64_t x, int64_t y, int64_t w, int64_t h, HDC source_dc, int64_t sx,
            int64_t sy, int64_t sw, int64_t sh, uint32_t rop, bool use_key, COLORREF key) {
  UiDc* dest = Ui_Dc(dest_dc);
  if (!dest) return 0;
  UiDc* src = nullptr;
  if (RopUsesSource(rop)) {
    src = Ui_Dc(source_dc);
    if (!src) return 0;
  }
  // Only a difference in sign mirrors: if both widths are negative the two flips cancel. This must
  // be worked out before the sizes are made positive below. A target x of 20 with width -10 then
  // becomes x 10 with width 10.
  bool mirror_x = (w < 0) != (sw < 0), mirror_y = (h < 0) != (sh < 0);
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (sw < 0) {
    sx += sw;
    sw = -sw;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
  }
  if (w == 0 || h == 0) return 1;
  uint32_t pattern = 0;
  BrushRgb(dest, &pattern);
  // Only the part of the target inside the clip is visited: sizes may be far
  // larger than any surface.
  int64_t tx = x + dest->origin.x, ty = y + dest->origin.y;
  RECT clip = dest->effective.Box();
  // The comparison runs in 64 bits. The results lie between the clip's edges or come out as an
  // empty rectangle, which ends the call with success.
  RECT bound = {int32_t(std::max<int64_t>(tx, clip.left)), int32_t(std::max<int64_t>(ty, clip.top)),
                int32_t(std::min<int64_t>(tx + w, clip.right)),
                int32_t(std::min<int64_t>(ty + h, clip.bottom))};
  if (Ui_RectEmpty(bound)) return 1;
  int32_t bw = bound.right - bound.left, bh = bound.bottom - bound.top;
  // Same format, same size, no key and no mirroring: no pixel value needs changing, so rows can be
  // copied as bytes. The offsets passed on are source minus target, both in device coordinates.
  if (src && rop == SRCCOPY && !use_key && w == sw && h == sh && !mirror_x && !mirror_y &&
      src->surface.format == dest->surface.format) {
    CopyRows(dest, src, bound, sx + src->origin.x - tx, sy + src->origin.y - ty);
    return 1;
  }
  // Read what the target needs first: source and target may share pixels.
  std::vector<uint32_t> pixels(size_t(bw) * size_t(bh));
  // Marks the target pixels that received a source pixel. Those whose source falls outside the
  // surface, or matches the key, stay 0 and the target is left as it is there.
  std::vector<uint8_t> have(pixels.size(), 0);
  if (src) {
    // The key is put through the source format's rounding first. A 16-bit surface cannot hold
    // every 24-bit colour, so an exact key might otherwise never equal a pixel read back.
    uint32_t key_rgb = use_key ? Ui_Quantise(src->surface.format, Ui_ColourToRgb(key)) : 0;
    for (int32_t row = 0; row < bh; ++row) {
      int64_t j = bound.top + row - ty;
      int64_t jj = mirror_y ? h - 1 - j : j;
      int64_t py = sy + src->origin.y + jj * sh / h;
      if (py < 0 || py >= src->surface.height) continue;
      for (int32_t col = 0; col < bw; ++col) {
        int64_t i = bound.left + col - tx;
        int64_t ii = mirror_x ? w - 1 - i : i;
        // Nearest sample, rounded down. Stretching 2 source pixels to 4 takes ii = 0, 1, 2, 3 to
        // source 0, 0, 1, 1; mirrored, ii runs 3, 2, 1, 0 and gives 1, 1, 0, 0.
        int64_t px = sx + src->origin.x + ii * sw / w;
        if (px < 0 || px >= src->surface.width) continue;
        uint32_t v = Ui_ReadPixel(src->surface, int32_t(px), int32_t(py));
        if (use_key && v == key_rgb) continue;
        pixels[size_t(row) * bw + size_t(col)] = v;
        have[size_t(row) * bw + size_t(col)] = 1;
      }
    }
  }
  ForClipped(dest, bound, [&](const RECT& part) {
    for (int32_t py = part.top; py < part.bottom; ++py) {
      size_t row = size_t(py - bound.top) * bw;
      for (int32_t px = part.left; px < part.right; ++px) {
        size_t k = row + size_t(px - bound.left);
        // Without a source, as for PATCOPY or DSTINVERT, the marks do not apply and every clipped
        // pixel is written.
        if (src && !have[k]) continue;
        uint32_t d = Ui_ReadPixel(dest->surface, px, py);
        Ui_WritePixel(dest->surface, px, py, Rop(rop, pixels[k], d, pattern));
      }
    }
  });
  Ui_DcDamage(dest, bound);
  return 1;
}

// The span [x0, x1) of pixel centres on row y inside the ellipse inscribed in
// the device rectangle; false when the row has none.
bool EllipseSpan(const RECT& r, int32_t y, int32_t* x0, int32_t* x1) {
  if (y < r.top || y >= r.bottom) return false;
  double cx = (double(r.left) + r.right) / 2.0, cy = (double(r.top) + r.bottom) / 2.0;
  double rx = (double(r.right) - r.left) / 2.0, ry = (double(r.bottom) - r.top) / 2.0;
  double ny = (y + 0.5 - cy) / ry;
  double t = 1.0 - ny * ny;
  if (t < 0) return false;
  double half = rx * std::sqrt(t);
  *x0 = int32_t(std::max<double>(std::ceil(cx - half - 0.5), r.left));
  *x1 = int32_t(std::min<double>(std::floor(cx + half - 0.5) + 1, r.right));
  return *x0 < *x1;
}

}  // namespace

// Turns a handle into an object only if it is registered, so a null, deleted or made-up handle
// yields null without being dereferenced. A kind of 0 accepts any kind. It takes the lock, so it
// must not be called with the lock held.
UiGdiObject* Ui_Object(HGDIOBJ object, int kind) {
  if (!object) return nullptr;
  std::lock_guard<std::mutex> hold(Ui_Lock());
  if (!Objects().count(object)) return nullptr;
  if (kind && object->kind != kind) return nullptr;
  return object;
}

HGDIOBJ Ui_NewObject(int kind) {
  auto* o = new UiGdiObject();
  o->kind = kind;
  std::lock_guard<std::mutex> hold(Ui_Lock());
  Objects().insert(o);
  return o;
}

// A brush handle may also be a small number instead of a pointer: a system colour index plus one,
// with or without SYS_COLOR_INDEX_FLAG. The value 6 means GetSysColor(5). The offset of one keeps
// index 0 apart from a null handle. These forms are tested before the object lookup, and false
// means there is no colour to paint with.
bool Ui_BrushColour(HBRUSH brush, COLORREF* colour) {
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  if (v >= 1 && v <= UI_SYS_COLOR_COUNT) {
    *colour = GetSysColor(int32_t(v - 1));
    return true;
  }
  if ((v & SYS_COLOR_INDEX_FLAG) && (v & ~uintptr_t(SYS_COLOR_INDEX_FLAG)) >= 1 &&
      (v & ~uintptr_t(SYS_COLOR_INDEX_FLAG)) <= UI_SYS_COLOR_COUNT) {
    *colour = GetSysColor(int32_t((v & ~uintptr_t(SYS_COLOR_INDEX_FLAG)) - 1));
    return true;
  }
  UiGdiObject* o = Ui_Object(brush, UI_OBJ_BRUSH);
  if (!o || o->null) return false;
  *colour = o->colour;
  return true;
}

UiDc* Ui_Dc(HDC dc) {
  if (!dc) return nullptr;
  std::lock_guard<std::mutex> hold(Ui_Lock());
  return Dcs().count(dc) ? dc : nullptr;
}

// The effective clip is the visible region cut by the caller's own clip, both in device
// coordinates. It is a cached result, so each change to visible, clip or has_clip must be followed
// by this call. has_clip tells no clip at all from an empty clip, which hides everything.
void Ui_DcRecomputeClip(UiDc* dc) {
  dc->effective = dc->visible;
  if (dc->state.has_clip) dc->effective.Intersect(dc->state.clip);
}

// A window context's device coordinates are screen coordinates, so the rectangle passes unchanged.
// Drawing into a memory context reaches the screen only when it is blitted there.
void Ui_DcDamage(UiDc* dc, const RECT& device_rect) {
  if (dc->is_window) Ui_ScreenDamage(device_rect);
}

// Makes a context on the screen surface whose origin is the window's, or its client area's, top
// left corner. A null window gives the whole screen, while a window that no longer exists gives
// null. `limit` is cut against the visible region and so is in screen coordinates. The context
// belongs to the caller and ends with ReleaseDC or DeleteDC.
HDC Ui_NewWindowDc(HWND window, bool whole_window, const UiRegion* limit) {
  auto* dc = new UiDc();
  dc->is_window = true;
  dc->window = window;
  dc->surface = Ui_ScreenSurface();
  // Done before the lock is taken, because the default pen and brush come from GetStockObject,
  // which locks.
  dc->state = DefaultState();
  {
    std::lock_guard<std::mutex> hold(Ui_Lock());
    UiWindow* w = Ui_Win(window);
    if (window && !w) {
      delete dc;
      return nullptr;
    }
    if (w) {
      RECT r = whole_window ? Ui_WindowScreenRect(w) : Ui_ClientScreenRect(w);
      dc->origin = POINT{r.left, r.top};
      Ui_VisibleRegion(w, whole_window, (w->style & WS_CLIPCHILDREN) != 0, &dc->visible);
      if (w->font) dc->state.font = w->font;
    } else {
      dc->visible.Set(RECT{0, 0, dc->surface.width, dc->surface.height});
    }
    if (limit) dc->visible.Intersect(*limit);
    Dcs().insert(dc);
  }
  // Counted only now, after the window's font may have replaced the default, so that DeleteDC
  // takes back counts from the same objects.
  Select(dc->state.pen, 1);
  Select(dc->state.brush, 1);
  Select(dc->state.font, 1);
  Ui_DcRecomputeClip(dc);
  return dc;
}

// The font to draw text with. A state with no font, a font that is gone and one that cannot be
// used all fall back to the system font; null comes back only when that is unusable too.
UiFont* Ui_DcFont(UiDc* dc) {
  UiGdiObject* f = Ui_Object(dc->state.font, UI_OBJ_FONT);
  // A font whose face cannot be had draws as the system font.
  if (!f || !Ui_FontUsable(f->font)) f = Ui_Object(GetStockObject(SYSTEM_FONT), UI_OBJ_FONT);
  return f && Ui_FontUsable(f->font) ? f->font : nullptr;
}

// ---- Bitmaps ----

namespace {

// The pixel block of the last large bitmap deleted, kept for the next one
// made: a page view makes its back buffer anew, a little narrower, when a
// scroll bar comes, and clearing a block in use costs far less than
// mapping fresh memory page by page.
constexpr size_t kSpareMinimum = 256 * 1024;
// Guards the spare block and its size, which change together. DeleteObject takes it while holding
// Ui_Lock, so nothing holding this lock may go on to take Ui_Lock.
std::mutex g_spare_lock;
uint8_t* g_spare = nullptr;
size_t g_spare_size = 0;

// `size` zeroed bytes; *capacity gets the block's size.
uint8_t* NewPixelStorage(size_t size, size_t* capacity) {
  {
    std::lock_guard<std::mutex> hold(g_spare_lock);
    // The spare serves requests between half its size and its full size: a spare of 1000000 bytes
    // is taken for 500000 but not for 400000. That keeps a small bitmap from tying up a large
    // block.
    if (g_spare && size <= g_spare_size && size >= g_spare_size / 2) {
      uint8_t* block = g_spare;
      *capacity = g_spare_size;
      g_spare = nullptr;
      g_spare_size = 0;
      // Callers rely on zeroed pixels, as calloc gives them, and the spare still holds the old
      // bitmap's.
      std::memset(block, 0, size);
      return block;
    }
  }
  *capacity = size;
  return static_cast<uint8_t*>(std::calloc(size, 1));
}

// `capacity` must be the value NewPixelStorage reported, not the bitmap's own size, or a reused
// block would be remembered as smaller than it is. A null block is accepted.
void FreePixelStorage(uint8_t* block, size_t capacity) {
  if (block && capacity >= kSpareMinimum) {
    std::lock_guard<std::mutex> hold(g_spare_lock);
    // The new block becomes the spare and the previous one, perhaps null, comes out in its place.
    // It is freed after the lock is released, so at most one block is kept.
    std::swap(block, g_spare);
    std::swap(capacity, g_spare_size);
  }
  std::free(block);
}

}  // namespace

// Allocates a zeroed bitmap whose pixels the caller may also write through *bits. Only 32-bit,
// 16-bit 555 and 16-bit 565 layouts are accepted; anything else gives null, with *bits already
// cleared. The context, usage, section and offset arguments play no part.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t) {
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int32_t width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The upper limit also keeps the arithmetic below in range: at 16384 pixels of 32 bits a row is
  // 65536 bytes and the whole block 1 GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  int format;
  if (h.biBitCount == 32) {
    format = UI_PIX_X888;
  } else if (h.biBitCount == 16) {
    format = UI_PIX_555;
    // Without BI_BITFIELDS, 16 bits means 555. With it the three colour masks decide, and a set
    // that is neither 565 nor 555 is refused rather than drawn in wrong colours.
    if (h.biCompression == BI_BITFIELDS) {
      if (info->bmiColors[0] == 0xF800 && info->bmiColors[1] == 0x07E0 &&
          info->bmiColors[2] == 0x001F) {
        format = UI_PIX_565;
      } else if (info->bmiColors[0] != 0x7C00 || info->bmiColors[1] != 0x03E0 ||
                 info->bmiColors[2] != 0x001F) {
        return nullptr;
      }
    }
  } else {
    return nullptr;
  }
  // Rows are padded to a multiple of four bytes: 3 pixels of 16 bits are 48 bits, rounded up to 2
  // words, or 8 bytes.
  int32_t pitch = ((width * h.biBitCount + 31) / 32) * 4;
  size_t capacity = 0;
  uint8_t* storage = NewPixelStorage(size_t(pitch) * size_t(height), &capacity);
  if (!storage) return nullptr;
  HGDIOBJ o = Ui_NewObject(UI_OBJ_BITMAP);
  o->storage = storage;
  o->storage_size = capacity;
  o->bits_per_pixel = h.biBitCount;
  o->surface.width = width;
  o->surface.height = height;
  o->surface.format = format;
  if (h.biHeight < 0) {
    o->surface.top = storage;
    o->surface.pitch = pitch;
  } else {
    // A positive biHeight means the bottom row comes first in memory. Pointing top at the last row
    // with a negative pitch lets the drawing code count rows downward for both layouts.
    o->surface.top = storage + size_t(pitch) * size_t(height - 1);
    o->surface.pitch = -pitch;
  }
  // The start of the block, not surface.top: for a bottom-up bitmap the caller finds the bottom
  // row here.
  if (bits) *bits = storage;
  return o;
}

HBITMAP Ui_CreateDib(int32_t width, int32_t height, int32_t bits_per_pixel, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // Negative for a top-down bitmap, so that *bits points at the top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = uint16_t(bits_per_pixel);
  info.bmiHeader.biCompression = bits_per_pixel == 16 ? BI_BITFIELDS : BI_RGB;
  // The 565 masks in the form CreateDIBSection compares them. They are read only for 16 bits, so
  // setting them for 32 does no harm.
  info.bmiColors[0] = 0xF800;
  info.bmiColors[1] = 0x07E0;
  info.bmiColors[2] = 0x001F;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The context is not consulted: the result is a 16-bit 565 bitmap whatever it is compatible with.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
  return Ui_CreateDib(width, height, 16, nullptr);
}

// ---- Contexts ----

HDC CreateCompatibleDC(HDC) {
  auto* dc = new UiDc();
  dc->state = DefaultState();
  dc->bitmap = OnePixel();
  dc->surface = dc->bitmap->surface;
  dc->visible.Set(RECT{0, 0, 1, 1});
  {
    std::lock_guard<std::mutex> hold(Ui_Lock());
    Dcs().insert(dc);
  }
  Select(dc->bitmap, 1);
  Select(dc->state.pen, 1);
  Select(dc->state.brush, 1);
  Ui_DcRecomputeClip(dc);
  return dc;
}

int DeleteDC(HDC handle) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  // Taken after Ui_Dc, which locks and unlocks by itself; the other order would deadlock.
  std::lock_guard<std::mutex> hold(Ui_Lock());
  Dcs().erase(dc);
  Select(dc->bitmap, -1);
  Select(dc->state.pen, -1);
  Select(dc->state.brush, -1);
  Select(dc->state.font, -1);
  // States saved and never restored hold counts of their own. Without this their pens, brushes and
  // fonts could never be deleted.
  for (const UiDcState& s : dc->saved) {
    Select(s.pen, -1);
    Select(s.brush, -1);
    Select(s.font, -1);
  }
  delete dc;
  return 1;
}

HDC GetDC(HWND window) {
  return Ui_NewWindowDc(window, false, nullptr);
}

HDC GetWindowDC(HWND window) {
  return Ui_NewWindowDc(window, true, nullptr);
}

// Accepts window contexts only and returns 0 for a memory context, which has to go through
// DeleteDC.
int ReleaseDC(HWND, HDC dc) {
  UiDc* d = Ui_Dc(dc);
  if (!d || !d->is_window) return 0;
  return DeleteDC(dc);
}

// Pushes a copy of the state and returns the new depth, which RestoreDC takes as a level counted
// from 1. The bitmap and origin are not part of the state.
int32_t SaveDC(HDC handle) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  Select(dc->state.pen, 1);
  Select(dc->state.brush, 1);
  Select(dc->state.font, 1);
  return int32_t(dc->saved.size());
}

int RestoreDC(HDC handle, int32_t saved) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  int32_t n = int32_t(dc->saved.size());
  // A positive number names a level and a negative one counts back from the latest. With three
  // saved states, -1 gives index 2 and 2 gives index 1.
  int32_t index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return 0;
  std::lock_guard<std::mutex> hold(Ui_Lock());
  Select(dc->state.pen, -1);
  Select(dc->state.brush, -1);
  Select(dc->state.font, -1);
  // The saved copy's counts pass to the current state, so they are neither raised nor dropped.
  // Only the outgoing state above and the levels saved later, below, give theirs back.
  dc->state = dc->saved[size_t(index)];
  for (int32_t i = index + 1; i < n; ++i) {
    Select(dc->saved[size_t(i)].pen, -1);
    Select(dc->saved[size_t(i)].brush, -1);
    Select(dc->saved[size_t(i)].font, -1);
  }
  // Drops the restored level as well as those above it: restoring level 2 of 3 leaves one saved
  // state.
  dc->saved.resize(size_t(index));
  Ui_DcRecomputeClip(dc);
  return 1;
}

// With a null or unknown context the size and depth describe the screen, so a caller may ask
// without having one.
int32_t GetDeviceCaps(HDC handle, int32_t index) {
  UiDc* dc = Ui_Dc(handle);
  switch (index) {
    case HORZRES:
      return dc ? dc->surface.width : Ui_ScreenWidth();
    case VERTRES:
      return dc ? dc->surface.height : Ui_ScreenHeight();
    case BITSPIXEL:
      return dc && dc->surface.format == UI_PIX_X888 ? 32 : 16;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return Ui_ScreenDpi();
    default:
      return 0;
  }
}

// ---- Objects ----

HGDIOBJ GetStockObject(int32_t index) {
  if (index < 0 || index > SYSTEM_FONT) return nullptr;
  const int32_t dpi = Ui_ScreenDpi();
  UiGdiObject*& system_font = g_system_fonts[dpi > 96];
  {
    std::lock_guard<std::mutex> hold(Ui_Lock());
    UiGdiObject* made = index == SYSTEM_FONT ? system_font : g_stock[index];
    if (made) return made;
    // Indexed directly by the stock number, so the order has to follow WHITE_BRUSH (0) to
    // BLACK_BRUSH (4).
    static const uint32_t kGrey[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    switch (index) {
      case WHITE_BRUSH:
      case LTGRAY_BRUSH:
      case GRAY_BRUSH:
      case DKGRAY_BRUSH:
      case BLACK_BRUSH:
        g_stock[index] = NewStock(UI_OBJ_BRUSH);
        g_stock[index]->colour = Ui_RgbToColour(kGrey[index]);
        return g_stock[index];
      case NULL_BRUSH:
        g_stock[index] = NewStock(UI_OBJ_BRUSH);
        g_stock[index]->null = true;
        return g_stock[index];
      case WHITE_PEN:
      case BLACK_PEN:
      case NULL_PEN:
        g_stock[index] = NewStock(UI_OBJ_PEN);
        g_stock[index]->colour = index == WHITE_PEN ? RGB(255, 255, 255) : 0;
        g_stock[index]->null = index == NULL_PEN;
        return g_stock[index];
      case SYSTEM_FONT:
        break;
      default:
        return nullptr;
    }
  }
  LOGFONTW lf = {};
  // Negative asks for a character height rather than a cell height. It grows with the density: -12
  // at 96 dots per inch, -24 at 192.
  lf.lfHeight = -(12 * dpi / 96);
  lf.lfWeight = FW_NORMAL;
  HFONT font = CreateFontIndirectW(&lf);
  std::lock_guard<std::mutex> hold(Ui_Lock());
  // The font was made with the lock released, so another thread may have stored one meanwhile. The
  // stored font wins, because its handle may already be in use, and the one just made is
  // unregistered and freed. If creation failed the slot stays empty and the next call tries again.
  if (system_font) {
    Objects().erase(font);
    if (font) Ui_FreeFont(font->font);
    delete font;
  } else if (font) {
    font->stock = true;
    system_font = font;
  }
  return system_font;
}

// Accepts the index with or without SYS_COLOR_INDEX_FLAG. The brush is shared and marked stock, so
// callers may pass it to DeleteObject without ending it.
HBRUSH GetSysColorBrush(int32_t index) {
  index &= ~int32_t(SYS_COLOR_INDEX_FLAG);
  if (index < 0 || index >= UI_SYS_COLOR_COUNT) return nullptr;
  COLORREF colour = GetSysColor(index);
  std::lock_guard<std::mutex> hold(Ui_Lock());
  if (!g_sys_brushes[index]) {
    g_sys_brushes[index] = NewStock(UI_OBJ_BRUSH);
    g_sys_brushes[index]->colour = colour;
  }
  return g_sys_brushes[index];
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  HGDIOBJ o = Ui_NewObject(UI_OBJ_BRUSH);
  o->colour = colour & 0xFFFFFF;
  return o;
}

// The width is ignored and any style but PS_NULL draws solid: lines are always one pixel wide.
HPEN CreatePen(int32_t style, int32_t, COLORREF colour) {
  HGDIOBJ o = Ui_NewObject(UI_OBJ_PEN);
  o->colour = colour & 0xFFFFFF;
  o->null = style == PS_NULL;
  return o;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  UiDc* dc = Ui_Dc(handle);
  UiGdiObject* o = Ui_Object(object, 0);
  if (!dc || !o) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case UI_OBJ_PEN:
      slot = &dc->state.pen;
      break;
    case UI_OBJ_BRUSH:
      slot = &dc->state.brush;
      break;
    case UI_OBJ_FONT:
      slot = &dc->state.font;
      break;
    case UI_OBJ_REGION:
      // A region is copied into the clip instead of being held, so there is no previous handle to
      // return; the result is the kind of the resulting clip. The call comes before any lock
      // because SelectClipRgn locks through Ui_Dc.
      return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(handle, object)));
    case UI_OBJ_BITMAP: {
      if (dc->is_window) return nullptr;
      std::lock_guard<std::mutex> hold(Ui_Lock());
      // A bitmap belongs to one context at a time. Selecting it again where it already is passes,
      // and so does the stock one-pixel bitmap, which many contexts share.
      if (o->selected > 0 && o != dc->bitmap && !o->stock) return nullptr;  // one context only
      HGDIOBJ old = dc->bitmap;
      Select(old, -1);
      Select(o, 1);
      dc->bitmap = o;
      // The surface and visible region follow the bitmap. The old clip was meant for the previous
      // one and is dropped, so a caller has to set its clip after selecting the bitmap.
      dc->surface = o->surface;
      dc->visible.Set(RECT{0, 0, o->surface.width, o->surface.height});
      dc->state.has_clip = false;
      dc->state.clip.Clear();
      Ui_DcRecomputeClip(dc);
      return old;
    }
    default:
      return nullptr;
  }
  std::lock_guard<std::mutex> hold(Ui_Lock());
  HGDIOBJ old = *slot;
  Select(old, -1);
  Select(o, 1);
  *slot = o;
  if (!old && o->kind == UI_OBJ_FONT) return g_system_fonts[Ui_ScreenDpi() > 96];
  return old;
}

// A stock object reports success and stays. An object still selected in a context or held by a
// saved state is refused with 0, so it must be deselected first. Otherwise the handle leaves the
// set before the memory is freed, and later lookups find nothing.
int DeleteObject(HGDIOBJ object) {
  UiGdiObject* o = Ui_Object(object, 0);
  if (!o) return 0;
  if (o->stock) return 1;
  std::lock_guard<std::mutex> hold(Ui_Lock());
  if (o->selected > 0) return 0;
  Objects().erase(o);
  FreePixelStorage(o->storage, o->storage_size);
  if (o->font) Ui_FreeFont(o->font);
  delete o;
  return 1;
}

uint32_t GetObjectType(HGDIOBJ object) {
  UiGdiObject* o = Ui_Object(object, 0);
  if (!o) return 0;
  switch (o->kind) {
    case UI_OBJ_PEN:
      return OBJ_PEN;
    case UI_OBJ_BRUSH:
      return OBJ_BRUSH;
    case UI_OBJ_FONT:
      return OBJ_FONT;
    case UI_OBJ_BITMAP:
      return OBJ_BITMAP;
    case UI_OBJ_REGION:
      return OBJ_REGION;
    default:
      return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC handle, uint32_t kind) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return dc->state.pen;
    case OBJ_BRUSH:
      return dc->state.brush;
    case OBJ_FONT:
      // The state keeps null for the default font, so the real handle is fetched here instead of
      // returning null.
      return dc->state.font ? dc->state.font : GetStockObject(SYSTEM_FONT);
    case OBJ_BITMAP:
      return dc->bitmap;
    default:
      return nullptr;
  }
}

// ---- Regions and clipping ----

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  HGDIOBJ o = Ui_NewObject(UI_OBJ_REGION);
  o->region.Set(RECT{left, top, right, bottom});
  return o;
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

int SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o) return 0;
  o->region.Set(RECT{left, top, right, bottom});
  return 1;
}

int32_t CombineRgn(HRGN out, HRGN a, HRGN b, int32_t mode) {
  UiGdiObject* o = Ui_Object(out, UI_OBJ_REGION);
  UiGdiObject* ra = Ui_Object(a, UI_OBJ_REGION);
  UiGdiObject* rb = mode == RGN_COPY ? ra : Ui_Object(b, UI_OBJ_REGION);
  if (!o || !ra || !rb) return ERROR;
  // Worked out in a copy, so `out` may be the same region as `a` or `b`.
  UiRegion result = ra->region;
  switch (mode) {
    case RGN_AND:
      result.Intersect(rb->region);
      break;
    case RGN_OR:
      result.Add(rb->region);
      break;
    case RGN_DIFF:
      result.Subtract(rb->region);
      break;
    // Exclusive or is a without b, plus b without a. In one dimension, [0, 10) and [5, 15) give
    // [0, 5) and [10, 15). The second operand needs its own copy because both differences use the
    // unchanged inputs.
    case RGN_XOR: {
      UiRegion other = rb->region;
      other.Subtract(ra->region);
      result.Subtract(rb->region);
      result.Add(other);
      break;
    }
    case RGN_COPY:
      break;
    default:
      return ERROR;
  }
  o->region = result;
  return o->region.Kind();
}

int32_t OffsetRgn(HRGN region, int32_t dx, int32_t dy) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o) return ERROR;
  o->region.Offset(dx, dy);
  return o->region.Kind();
}

int32_t GetRgnBox(HRGN region, RECT* out) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o || !out) return ERROR;
  *out = o->region.Box();
  return o->region.Kind();
}

int PtInRegion(HRGN region, int32_t x, int32_t y) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  return o && o->region.Contains(x, y);
}

int RectInRegion(HRGN region, const RECT* rect) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  return o && rect && o->region.Touches(*rect);
}

int EqualRgn(HRGN a, HRGN b) {
  UiGdiObject* ra = Ui_Object(a, UI_OBJ_REGION);
  UiGdiObject* rb = Ui_Object(b, UI_OBJ_REGION);
  return ra && rb && ra->region.Equals(rb->region);
}

// Copies the region, moved from logical to device coordinates, so the caller may change or delete
// its region afterwards. A null region removes the clip. An unknown one returns ERROR and leaves
// the clip as it was.
int32_t SelectClipRgn(HDC handle, HRGN region) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return ERROR;
  if (!region) {
    dc->state.has_clip = false;
    dc->state.clip.Clear();
  } else {
    UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
    if (!o) return ERROR;
    dc->state.has_clip = true;
    dc->state.clip = o->region;
    dc->state.clip.Offset(dc->origin.x, dc->origin.y);
  }
  Ui_DcRecomputeClip(dc);
  return dc->effective.Kind();
}

int32_t IntersectClipRect(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return ERROR;
  RECT r = {left, top, right, bottom};
  OffsetRect(&r, dc->origin.x, dc->origin.y);
  // With no clip yet the rectangle itself becomes the clip. It may reach beyond the visible
  // region, since the recomputation cuts it anyway.
  if (!dc->state.has_clip) {
    dc->state.has_clip = true;
    dc->state.clip.Set(r);
  } else {
    dc->state.clip.Intersect(r);
  }
  Ui_DcRecomputeClip(dc);
  return dc->effective.Kind();
}

int32_t ExcludeClipRect(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return ERROR;
  // There is nothing to subtract from without a clip, so the visible region serves as the starting
  // one.
  if (!dc->state.has_clip) {
    dc->state.has_clip = true;
    dc->state.clip = dc->visible;
  }
  RECT r = {left, top, right, bottom};
  OffsetRect(&r, dc->origin.x, dc->origin.y);
  dc->state.clip.Subtract(r);
  Ui_DcRecomputeClip(dc);
  return dc->effective.Kind();
}

// The box of what can really be drawn on, visible region included, moved back to logical
// coordinates.
int32_t GetClipBox(HDC handle, RECT* out) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !out) return ERROR;
  *out = dc->effective.Box();
  OffsetRect(out, -dc->origin.x, -dc->origin.y);
  return dc->effective.Kind();
}

// Gives only the clip the caller set, not the visible region. Returns 1 when there is one, 0 when
// there is none, with `out` untouched, and -1 for a bad handle.
int32_t GetClipRgn(HDC handle, HRGN out) {
  UiDc* dc = Ui_Dc(handle);
  UiGdiObject* o = Ui_Object(out, UI_OBJ_REGION);
  if (!dc || !o) return -1;
  if (!dc->state.has_clip) return 0;
  o->region = dc->state.clip;
  o->region.Offset(-dc->origin.x, -dc->origin.y);
  return 1;
}

int RectVisible(HDC handle, const RECT* rect) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !rect) return 0;
  RECT r = *rect;
  OffsetRect(&r, dc->origin.x, dc->origin.y);
  return dc->effective.Touches(r);
}

int PtVisible(HDC handle, int32_t x, int32_t y) {
  UiDc* dc = Ui_Dc(handle);
  return dc && dc->effective.Contains(x + dc->origin.x, y + dc->origin.y);
}

// ---- Colours and modes ----

COLORREF SetTextColor(HDC handle, COLORREF colour) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->state.text;
  dc->state.text = colour & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC handle) {
  UiDc* dc = Ui_Dc(handle);
  return dc ? dc->state.text : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->state.bk;
  dc->state.bk = colour & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC handle) {
  UiDc* dc = Ui_Dc(handle);
  return dc ? dc->state.bk : CLR_INVALID;
}

// An unknown mode returns 0 and changes nothing.
int32_t SetBkMode(HDC handle, int32_t mode) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int32_t old = dc->state.bk_mode;
  dc->state.bk_mode = mode;
  return old;
}

int32_t GetBkMode(HDC handle) {
  UiDc* dc = Ui_Dc(handle);
  return dc ? dc->state.bk_mode : 0;
}

COLORREF SetPixel(HDC handle, int32_t x, int32_t y, COLORREF colour) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return CLR_INVALID;
  x += dc->origin.x;
  y += dc->origin.y;
  if (!dc->effective.Contains(x, y)) return CLR_INVALID;
  Ui_WritePixel(dc->surface, x, y, Ui_ColourToRgb(colour));
  Ui_DcDamage(dc, RECT{x, y, x + 1, y + 1});
  // Read back from the surface, since a 16-bit one may hold only a near match of the colour asked
  // for.
  return Ui_RgbToColour(Ui_ReadPixel(dc->surface, x, y));
}

COLORREF GetPixel(HDC handle, int32_t x, int32_t y) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return CLR_INVALID;
  x += dc->origin.x;
  y += dc->origin.y;
  if (!dc->effective.Contains(x, y)) return CLR_INVALID;
  return Ui_RgbToColour(Ui_ReadPixel(dc->surface, x, y));
}

// ---- Blits ----

int BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
           int32_t sy, uint32_t rop) {
  return Stretch(dest, x, y, width, height, source, sx, sy, width, height, rop, false, 0);
}

int PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  // There is no source context here, so operations that read one are refused.
  if (RopUsesSource(rop)) return 0;
  return Stretch(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false, 0);
}

int StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
               int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop) {
  return Stretch(dest, x, y, width, height, source, sx, sy, swidth, sheight, rop, false, 0);
}

int TransparentImage(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                     int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, COLORREF key) {
  // The key makes Stretch leave matching pixels alone. Masking it to 24 bits drops any flag bits
  // that would spoil the comparison.
  return Stretch(dest, x, y, width, height, source, sx, sy, swidth, sheight, SRCCOPY, true,
                 key & 0xFFFFFF);
}

// Moves pixels within one context and reports the strip left without new content, which is not
// painted here. Scrolling a fully visible area of rows 0 to 100 with dy = -10 fills rows 0 to 90
// and reports 90 to 100. Both the update region and its box are returned in logical coordinates.
int ScrollDC(HDC handle, int32_t dx, int32_t dy, const RECT* scroll, const RECT* clip,
             HRGN update_region, RECT* update_rect) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  // Further than any surface is as far as it matters.
  dx = std::clamp(dx, -(1 << 24), 1 << 24);
  dy = std::clamp(dy, -(1 << 24), 1 << 24);
  RECT area = scroll ? *scroll : dc->visible.Box();
  if (scroll) OffsetRect(&area, dc->origin.x, dc->origin.y);
  UiRegion limit = dc->effective;
  if (clip) {
    RECT c = *clip;
    OffsetRect(&c, dc->origin.x, dc->origin.y);
    limit.Intersect(c);
  }
  // Pixels move from the visible part of the scroll area to where they land
  // inside the limit.
  UiRegion source = dc->effective;
  source.Intersect(area);
  UiRegion target = source;
  target.Offset(dx, dy);
  target.Intersect(limit);
  RECT box = target.Box();
  int32_t w = box.right - box.left, h = box.bottom - box.top;
  if (w > 0 && h > 0) {
    // All pixels are read before any is written, because source and target usually overlap. The
    // buffer covers the target's bounding box; places between its rectangles are neither filled
    // nor used.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (const RECT& r : target.rects) {
      for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
          pixels[size_t(y - box.top) * w + size_t(x - box.left)] =
              Ui_ReadPixel(dc->surface, x - dx, y - dy);
        }
      }
    }
    for (const RECT& r : target.rects) {
      for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
          Ui_WritePixel(dc->surface, x, y, pixels[size_t(y - box.top) * w + size_t(x - box.left)]);
        }
      }
    }
    Ui_DcDamage(dc, box);
  }
  // What of the scroll area inside the limit got no pixels.
  UiRegion uncovered = limit;
  uncovered.Intersect(area);
  uncovered.Subtract(target);
  uncovered.Offset(-dc->origin.x, -dc->origin.y);
  if (UiGdiObject* o = Ui_Object(update_region, UI_OBJ_REGION)) o->region = uncovered;
  if (update_rect) *update_rect = uncovered.Box();
  return 1;
}

// ---- Shapes ----

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  UiDc* dc = Ui_Dc(handle);
  COLORREF colour;
  if (!dc || !rect) return 0;
  // A brush without colour, such as the null brush, paints nothing and still counts as success.
  if (!Ui_BrushColour(brush, &colour)) return 1;
  FillDevice(dc, ToDevice(dc, rect->left, rect->top, rect->right, rect->bottom),
             Ui_ColourToRgb(colour));
  return 1;
}

int FillRgn(HDC handle, HRGN region, HBRUSH brush) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o) return 0;
  for (const RECT& r : o->region.rects) {
    if (!FillRect(handle, &r, brush)) return 0;
  }
  return 1;
}

int MoveToEx(HDC handle, int32_t x, int32_t y, POINT* previous) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  return 1;
}

int LineTo(HDC handle, int32_t x, int32_t y) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  uint32_t rgb = 0;
  if (PenRgb(dc, &rgb)) {
    // The rectangle only carries two points here: left and top are the start, right and bottom the
    // end. It may well be inverted and must not be normalised.
    RECT ends = ToDevice(dc, dc->state.position.x, dc->state.position.y, x, y);
    DeviceLine(dc, ends.left, ends.top, ends.right, ends.bottom, rgb);
  }
  // The position moves even with a null pen, so a chain of calls keeps its shape. It is stored in
  // logical coordinates.
  dc->state.position = POINT{x, y};
  return 1;
}

// Draws between consecutive points and neither reads nor moves the current position. The last
// point itself is not lit.
int Polyline(HDC handle, const POINT* points, int32_t count) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !points || count < 2) return 0;
  uint32_t rgb = 0;
  if (!PenRgb(dc, &rgb)) return 1;
  for (int32_t i = 1; i < count; ++i) {
    RECT ends = ToDevice(dc, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    DeviceLine(dc, ends.left, ends.top, ends.right, ends.bottom, rgb);
  }
  return 1;
}

int Polygon(HDC handle, const POINT* points, int32_t count) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !points || count < 2) return 0;
  uint32_t rgb = 0;
  RECT clip = dc->effective.Box();
  // Two points enclose no area, so they get the outline only.
  if (BrushRgb(dc, &rgb) && count >= 3 && !Ui_RectEmpty(clip)) {
    // Device coordinates as doubles: no overflow whatever the points.
    std::vector<std::pair<double, double>> p(static_cast<size_t>(count));
    double top = 1e300, bottom = -1e300;
    for (int32_t i = 0; i < count; ++i) {
      p[size_t(i)] = {double(points[i].x) + dc->origin.x, double(points[i].y) + dc->origin.y};
      top = std::min(top, p[size_t(i)].second);
      bottom = std::max(bottom, p[size_t(i)].second);
    }
    int32_t y0 = int32_t(std::max<double>(top, clip.top));
    int32_t y1 = int32_t(std::min<double>(bottom, clip.bottom));
    std::vector<double> xs;
    RECT drawn = {0, 0, 0, 0};
    for (int32_t y = y0; y < y1;) {
      double yc = y + 0.5;
      xs.clear();
      // While only vertical edges cross the rows and none starts or ends,
      // every row has the same spans: they are filled at once (a tall
      // bevel side is one rectangle between its corners).
      bool vertical = true;
      // Becomes the nearest height at which an edge starts or ends, and so how far the present set
      // of crossings stays valid.
      double change = double(y1);
      for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        // A horizontal edge crosses no row centre, and the division below would be by zero.
        if (a.second == b.second) continue;
        double lo = std::min(a.second, b.second), hi = std::max(a.second, b.second);
        if (yc < lo) change = std::min(change, lo);
        if (yc < lo || yc >= hi) continue;
        change = std::min(change, hi);
        vertical = vertical && a.first == b.first;
        xs.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
      }
      // The first row whose centre reaches `change`.
      int32_t next = y + 1;
      // For a 10 by 20 rectangle at the origin, the first row finds change = 20 and next =
      // ceil(19.5) = 20, so one pass fills all rows. The lower bound y + 1 guarantees progress.
      // With a slanted edge the loop goes on row by row.
      if (vertical) next = int32_t(std::clamp(std::ceil(change - 0.5), double(y + 1), double(y1)));
      std::sort(xs.begin(), xs.end());
      // Sorted crossings are taken in pairs, entering and leaving, which is the even-odd rule:
      // areas that overlap an even number of times stay unfilled.
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Pixels whose centres lie in [xs[k], xs[k + 1]), within the clip.
        double from = std::clamp(std::ceil(xs[k] - 0.5), double(clip.left), double(clip.right));
        double to = std::clamp(std::ceil(xs[k + 1] - 0.5), double(clip.left), double(clip.right));
        RECT span = {int32_t(from), y, int32_t(to), next};
        if (Ui_RectEmpty(span)) continue;
        ForClipped(dc, span, [&](const RECT& part) {
          for (int32_t row = part.top; row < part.bottom; ++row)
            Ui_FillSpan(dc->surface, part.left, part.right, row, rgb);
        });
        drawn = Ui_Bounds(drawn, span);
      }
      y = next;
    }
    if (!Ui_RectEmpty(drawn)) Ui_DcDamage(dc, drawn);
  }
  if (PenRgb(dc, &rgb)) {
    for (int32_t i = 0; i < count; ++i) {
      const POINT& a = points[i];
      // The modulo closes the figure by joining the last point to the first.
      const POINT& b = points[(i + 1) % count];
      RECT ends = ToDevice(dc, a.x, a.y, b.x, b.y);
      DeviceLine(dc, ends.left, ends.top, ends.right, ends.bottom, rgb);
    }
  }
  return 1;
}

int Rectangle(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  RECT r = ToDevice(dc, left, top, right, bottom);
  uint32_t pen = 0, brush = 0;
  bool has_pen = PenRgb(dc, &pen);
  if (BrushRgb(dc, &brush)) {
    // The right and bottom edges are exclusive. For 0,0,10,10 a pen frames pixels 0 to 9 and the
    // brush fills 1 to 8; with a null pen the brush fills 0 to 8, still one short on the right and
    // bottom.
    RECT inner = has_pen ? RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}
                         : RECT{r.left, r.top, r.right - 1, r.bottom - 1};
    if (!Ui_RectEmpty(inner)) FillDevice(dc, inner, brush);
  }
  if (has_pen && !Ui_RectEmpty(r)) {
    FillDevice(dc, RECT{r.left, r.top, r.right, r.top + 1}, pen);
    FillDevice(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, pen);
    FillDevice(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, pen);
    FillDevice(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, pen);
  }
  return 1;
}

int Ellipse(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc) return 0;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // The spans come from this full rectangle, not the clipped one, so clipping never changes the
  // ellipse's shape.
  RECT r = ToDevice(dc, left, top, right, bottom);
  RECT area = Ui_Intersect(r, dc->effective.Box());
  if (Ui_RectEmpty(area)) return 1;
  // Spans of the rows in the clip and one either side: the outline is the
  // inside pixels with a 4-neighbour outside.
  int32_t rows = area.bottom - area.top + 2;
  std::vector<std::pair<int32_t, int32_t>> spans(size_t(rows), {0, 0});
  for (int32_t k = 0; k < rows; ++k) {
    int32_t x0, x1;
    // Entry 0 is the row above the area, hence the + 1 in the lookups below. Rows outside the
    // ellipse keep {0, 0}, which contains no pixel, so the neighbour test needs no special case at
    // the top and bottom.
    if (EllipseSpan(r, area.top - 1 + k, &x0, &x1)) spans[size_t(k)] = {x0, x1};
  }
  auto in = [&](int32_t x, int32_t y) {
    const auto& span = spans[size_t(y - area.top + 1)];
    return x >= span.first && x < span.second;
  };
  uint32_t pen = 0, brush = 0;
  bool has_pen = PenRgb(dc, &pen), has_brush = BrushRgb(dc, &brush);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const auto& span = spans[size_t(y - area.top + 1)];
    for (int32_t x = std::max(span.first, area.left); x < std::min(span.second, area.right); ++x) {
      bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      // With a null pen, edge pixels go to the brush as well.
      if (edge && has_pen) {
        Plot(dc, x, y, pen);
      } else if (has_brush) {
        Plot(dc, x, y, brush);
      }
    }
  }
  Ui_DcDamage(dc, area);
  return 1;
}

// Inverts every second pixel of the frame, so a second call with the same rectangle, origin and
// clip flips the same pixels again and takes the frame away. No pixel may therefore be inverted
// twice in one call.
int DrawFocusRect(HDC handle, const RECT* rect) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !rect || IsRectEmpty(rect)) return 0;
  RECT r = ToDevice(dc, rect->left, rect->top, rect->right, rect->bottom);
  RECT area = Ui_Intersect(r, dc->effective.Box());
  if (Ui_RectEmpty(area)) return 1;
  auto invert = [&](int32_t x, int32_t y) {
    // The pattern follows device coordinates, not the rectangle's corner, so neighbouring frames
    // stay in step.
    if (((x + y) & 1) == 0 && dc->effective.Contains(x, y)) {
      Ui_WritePixel(dc->surface, x, y, ~Ui_ReadPixel(dc->surface, x, y) & 0xFFFFFF);
    }
  };
  for (int32_t x = area.left; x < area.right; ++x) {
    invert(x, r.top);
    // In a frame one row high the bottom row is the top row, and inverting it again would erase
    // it. The column test below does the same for a frame one pixel wide.
    if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
  }
  // The corners were handled by the horizontal passes, so the sides begin one row in and end one
  // row early.
  for (int32_t y = std::max(area.top, r.top + 1); y < std::min(area.bottom, r.bottom - 1); ++y) {
    invert(r.left, y);
    if (r.right - 1 > r.left) invert(r.right - 1, y);
  }
  Ui_DcDamage(dc, area);
  return 1;
}

// A null `out` asks for the size needed. A buffer that is too small gets nothing and 0 is
// returned. Pens and regions are not described and also give 0.
int32_t GetObjectW(HGDIOBJ object, int32_t size, void* out) {
  UiGdiObject* o = Ui_Object(object, 0);
  if (!o) return 0;
  if (o->kind == UI_OBJ_BITMAP) {
    if (!out) return int32_t(sizeof(BITMAP));
    if (size < int32_t(sizeof(BITMAP))) return 0;
    BITMAP b = {};
    b.bmWidth = o->surface.width;
    b.bmHeight = o->surface.height;
    // The pitch is negative for a bottom-up bitmap, but the caller expects a plain row length.
    // bmBits is the start of the block, as CreateDIBSection returned it.
    b.bmWidthBytes = o->surface.pitch < 0 ? -o->surface.pitch : o->surface.pitch;
    b.bmPlanes = 1;
    b.bmBitsPixel = uint16_t(o->bits_per_pixel);
    b.bmBits = o->storage;
    std::memcpy(out, &b, sizeof(b));
    return int32_t(sizeof(BITMAP));
  }
  if (o->kind == UI_OBJ_BRUSH) {
    uint32_t words[3] = {o->null ? 1u : 0u, o->colour, 0};  // style, colour, hatch
    if (!out) return int32_t(sizeof(words));
    if (size < int32_t(sizeof(words))) return 0;
    std::memcpy(out, words, sizeof(words));
    return int32_t(sizeof(words));
  }
  if (o->kind == UI_OBJ_FONT) {
    if (!out) return int32_t(sizeof(LOGFONTW));
    if (size < int32_t(sizeof(LOGFONTW))) return 0;
    LOGFONTW lf;
    Ui_FontDescription(o->font, &lf);
    std::memcpy(out, &lf, sizeof(lf));
    return int32_t(sizeof(LOGFONTW));
  }
  return 0;
}
