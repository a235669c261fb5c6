// The transition renderers. Every renderer works on locked pictures (Pic):
// the three pictures of a call share width, height, stride and pixel size,
// which the dispatchers check before anything is locked. Coordinates are
// clipped to the picture by the copy helpers, so a shape that runs past an
// edge (the ellipse's rows, the snake's last block) never writes outside.
#include "smil/transition_effects.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixel_surface.h"

namespace {

#include "smil/transition_tan_table.inc"

static_assert(sizeof(SMIL_TAN_TABLE) / sizeof(SMIL_TAN_TABLE[0]) == kSmilTanEntries);

constexpr int32_t kQuarter = kSmilClockTurn / 4;  // 402
constexpr int32_t kBlock = 8;                     // snake wipe block side

// A locked picture.
struct Pic {
  uint8_t* pixels;  // first row
  int32_t w;        // pixels
  int32_t h;        // rows
  int32_t stride;   // bytes per row, at least w * b
  int32_t b;        // bytes per pixel: 2 or 4
  int32_t format;   // pixel format code
  uint8_t* Row(int32_t y) const { return pixels + static_cast<intptr_t>(y) * stride; }
};

using Renderer = void (*)(uint32_t colour, const Pic* a, const Pic* b, const Pic* t, int32_t p0,
                          int32_t p1, int32_t subtype);

int32_t Part(int32_t size, int32_t p) {  // floor(size * p / 100)
  return static_cast<int32_t>(static_cast<int64_t>(size) * p / 100);
}

// Columns [x0, x1) of row y from `from` into `to`, clipped to the picture.
void CopyCols(const Pic* to, const Pic* from, int32_t y, int32_t x0, int32_t x1) {
  if (y < 0 || y >= to->h) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, to->w);
  if (x1 <= x0) return;
  size_t at = static_cast<size_t>(x0) * to->b;
  std::memcpy(to->Row(y) + at, from->Row(y) + at, static_cast<size_t>(x1 - x0) * to->b);
}

// Columns [x0, x1) of rows [y0, y1).
void CopyBox(const Pic* to, const Pic* from, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, to->h);
  for (int32_t y = y0; y < y1; ++y) CopyCols(to, from, y, x0, x1);
}

// Whole rows [y0, y1), in whole strides.
void CopyRows(const Pic* to, const Pic* from, int32_t y0, int32_t y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, to->h);
  if (y1 <= y0) return;
  std::memcpy(to->Row(y0), from->Row(y0), static_cast<size_t>(y1 - y0) * to->stride);
}

// `bytes` bytes of row y starting at column x (both sides within the row).
void CopyBytes(const Pic* to, const Pic* from, int32_t y, int32_t x, int32_t bytes) {
  if (y < 0 || y >= to->h || x < 0 || bytes <= 0) return;
  size_t at = static_cast<size_t>(x) * to->b;
  size_t end = std::min(at + static_cast<size_t>(bytes), static_cast<size_t>(to->w) * to->b);
  if (end > at) std::memcpy(to->Row(y) + at, from->Row(y) + at, end - at);
}

// Row y of `to`, columns [tx, tx + n), from row sy of `from`, columns [sx, sx + n).
void MoveSpan(const Pic* to, int32_t y, int32_t tx, const Pic* from, int32_t sy, int32_t sx,
              int32_t n) {
  if (n <= 0 || y < 0 || y >= to->h || sy < 0 || sy >= from->h) return;
  if (tx < 0 || sx < 0 || tx + n > to->w || sx + n > from->w) return;
  std::memmove(to->Row(y) + static_cast<size_t>(tx) * to->b,
               from->Row(sy) + static_cast<size_t>(sx) * from->b, static_cast<size_t>(n) * to->b);
}

// 1. barWipe.
void BarWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t p0, int32_t p1,
             int32_t subtype) {
  if (subtype == SMIL_SUB_TOP_TO_BOTTOM) {
    CopyRows(t, a, Part(t->h, p0), Part(t->h, p1));
    return;
  }
  int32_t x0 = Part(t->w, p0), x1 = Part(t->w, p1);
  for (int32_t y = 0; y < t->h; ++y) CopyCols(t, a, y, x0, x1);
}

// 2. boxWipe: what the box at p1 adds to the box at p0, as two bands.
void BoxWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t p0, int32_t p1,
             int32_t subtype) {
  int32_t w = t->w, h = t->h;
  int32_t x0 = Part(w, p0), x1 = Part(w, p1), y0 = Part(h, p0), y1 = Part(h, p1);
  switch (subtype) {
    case SMIL_SUB_TOP_LEFT:
      CopyBox(t, a, x0, x1, 0, y0);
      CopyBox(t, a, 0, x1, y0, y1);
      break;
    case SMIL_SUB_TOP_RIGHT:
      CopyBox(t, a, w - x1, w - x0, 0, y0);
      CopyBox(t, a, w - x1, w, y0, y1);
      break;
    case SMIL_SUB_BOTTOM_RIGHT:
      CopyBox(t, a, w - x1, w - x0, h - y1, h);
      CopyBox(t, a, w - x1, w, h - y1, h - y0);
      break;
    default:  // bottomLeft
      CopyBox(t, a, x0, x1, h - y0, h);
      CopyBox(t, a, 0, x1, h - y1, h - y0);
      break;
  }
}

// 3. irisWipe: a centred rectangle shrinking its margins with progress.
void IrisWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1, int32_t) {
  int32_t hw = t->w / 2, hh = t->h / 2;
  int32_t x0 = Part(hw, 100 - p1), y0 = Part(hh, 100 - p1);
  CopyBox(t, a, x0, x0 + 2 * (hw - x0), y0, t->h - y0);
}

// 4. ellipseWipe: a filled disc by the midpoint method, its radius reaching
// the corners at 100.
void EllipseWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1,
                 int32_t) {
  int32_t cx = t->w / 2, cy = t->h / 2;
  int32_t r = Part(std::max(cx, cy) + std::min(cx, cy) / 2, p1);
  int64_t x = 0, y = r, d = 3 - 2 * static_cast<int64_t>(r);
  auto span = [&](int64_t row, int64_t half) {
    if (row < 0 || row >= t->h) return;
    CopyCols(t, a, static_cast<int32_t>(row), static_cast<int32_t>(std::max<int64_t>(0, cx - half)),
             static_cast<int32_t>(std::min<int64_t>(t->w, cx + half)));
  };
  while (y >= x) {
    span(cy - x, y);
    span(cy + x, y);
    span(cy - y, x);
    span(cy + y, x);
    if (d >= 0) {
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
    ++x;
  }
}

// 5. snakeWipe on 8 x 8 blocks. A picture narrower (lower) than a block
// counts one block column (row), so the division is never by zero and 100
// still reveals everything.
void SnakeWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1,
               int32_t subtype) {
  int32_t w = t->w, h = t->h;
  int64_t cols = (static_cast<int64_t>(w) + kBlock - 1) / kBlock;
  int64_t rows = (static_cast<int64_t>(h) + kBlock - 1) / kBlock;
  int64_t n = rows * cols * p1 / 100;
  if (subtype == SMIL_SUB_TOP_LEFT_VERTICAL) {
    int64_t per = std::max(h / kBlock, 1);
    int64_t q = n / per, r = n % per;
    int32_t full = static_cast<int32_t>(std::min<int64_t>(kBlock * q, w));
    for (int32_t y = 0; y < h; ++y) CopyCols(t, a, y, 0, full);
    if (kBlock * q < w) {
      int32_t x0 = static_cast<int32_t>(kBlock * q);
      int32_t x1 = std::min(x0 + kBlock, w);
      int32_t band = static_cast<int32_t>(std::min<int64_t>(kBlock * r, h));
      if (q & 1)
        CopyBox(t, a, x0, x1, h - band, h);
      else
        CopyBox(t, a, x0, x1, 0, band);
    }
    return;
  }
  int64_t per = std::max(w / kBlock, 1);
  int64_t q = n / per, r = n % per;
  int32_t full = static_cast<int32_t>(std::min<int64_t>(kBlock * q, h));
  int32_t last = static_cast<int32_t>(std::min<int64_t>(kBlock * q + kBlock, h));
  CopyRows(t, a, 0, full);
  int32_t band = static_cast<int32_t>(std::min<int64_t>(kBlock * r, w));
  for (int32_t y = full; y < last; ++y) {
    if ((y / kBlock) & 1)
      CopyCols(t, a, y, w - band, w);
    else
      CopyCols(t, a, y, 0, band);
  }
}

// 6. clockWipe: the quadrant of the hand at p1, bounded by the hand's edge.
void ClockWipe(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1, int32_t) {
  int32_t w = t->w, h = t->h, hw = w / 2, hh = h / 2;
  int32_t angle = p1 * kSmilClockTurn / 100;
  int32_t quadrant = std::min(angle / kQuarter, 3) + 1;
  int32_t half_bytes = static_cast<int32_t>(static_cast<int64_t>(w) * t->b / 2);
  switch (quadrant) {
    case 1:
      for (int32_t y = 0; y < hh; ++y) CopyCols(t, a, y, hw, Smil_ClockEdge(angle, y, w, h));
      break;
    case 2:
      for (int32_t y = 0; y < hh; ++y) CopyBytes(t, a, y, hw, half_bytes);
      for (int32_t y = hh; y < h; ++y) CopyCols(t, a, y, Smil_ClockEdge(angle, y, w, h), w);
      break;
    case 3:
      for (int32_t y = hh; y < h; ++y) CopyCols(t, a, y, Smil_ClockEdge(angle, y, w, h), w);
      break;
    default:
      for (int32_t y = 0; y < hh; ++y) CopyCols(t, a, y, 0, Smil_ClockEdge(angle, y, w, h));
      for (int32_t y = hh; y < h; ++y) CopyBytes(t, a, y, 0, half_bytes);
      break;
  }
}

// 7. pushWipe: A enters from the left and pushes B out to the right.
void PushWipe(uint32_t, const Pic* a, const Pic* b, const Pic* t, int32_t, int32_t p1, int32_t) {
  int32_t d = Part(t->w, p1), e = t->w - d;
  for (int32_t y = 0; y < t->h; ++y) {
    MoveSpan(t, y, 0, a, y, e, d);
    MoveSpan(t, y, d, b, y, 0, e);
  }
}

int32_t SlideDistance(const Pic* t, int32_t p1, int32_t subtype) {
  bool vertical = subtype == SMIL_SUB_FROM_TOP || subtype == SMIL_SUB_FROM_BOTTOM;
  return vertical ? Part(t->h, p1) : Part(t->w, p1);
}

// 8. slideWipe, one picture: A slides in over what T holds.
void SlideIn(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1,
             int32_t subtype) {
  int32_t w = t->w, h = t->h, d = SlideDistance(t, p1, subtype);
  switch (subtype) {
    case SMIL_SUB_FROM_RIGHT:
      for (int32_t y = 0; y < h; ++y) MoveSpan(t, y, w - d, a, y, 0, d);
      break;
    case SMIL_SUB_FROM_TOP:
      for (int32_t y = 0; y < d; ++y) MoveSpan(t, y, 0, a, h - d + y, 0, w);
      break;
    case SMIL_SUB_FROM_BOTTOM:
      for (int32_t y = 0; y < d; ++y) MoveSpan(t, h - d + y, 0, a, y, 0, w);
      break;
    default:  // fromLeft
      for (int32_t y = 0; y < h; ++y) MoveSpan(t, y, 0, a, y, w - d, d);
      break;
  }
}

// 9. slideWipe, two pictures: A moves away and B follows it in.
void SlideOut(uint32_t, const Pic* a, const Pic* b, const Pic* t, int32_t, int32_t p1,
              int32_t subtype) {
  int32_t w = t->w, h = t->h, d = SlideDistance(t, p1, subtype);
  switch (subtype) {
    case SMIL_SUB_FROM_RIGHT:
      for (int32_t y = 0; y < h; ++y) {
        MoveSpan(t, y, 0, a, y, d, w - d);
        MoveSpan(t, y, w - d, b, y, 0, d);
      }
      break;
    case SMIL_SUB_FROM_TOP:
      for (int32_t y = d; y < h; ++y) MoveSpan(t, y, 0, a, y - d, 0, w);
      for (int32_t y = 0; y < d; ++y) MoveSpan(t, y, 0, b, h - d + y, 0, w);
      break;
    case SMIL_SUB_FROM_BOTTOM:
      for (int32_t y = 0; y < h - d; ++y) MoveSpan(t, y, 0, a, y + d, 0, w);
      for (int32_t y = h - d; y < h; ++y) MoveSpan(t, y, 0, b, y - (h - d), 0, w);
      break;
    default:  // fromLeft
      for (int32_t y = 0; y < h; ++y) {
        MoveSpan(t, y, d, a, y, 0, w - d);
        MoveSpan(t, y, 0, b, y, w - d, d);
      }
      break;
  }
}

bool FadeFormat(int32_t format) {
  return format == PIX_FMT_TRGB32 || format == PIX_FMT_TRGB32_KEYED ||
         format == PIX_FMT_TRGB1555 || format == PIX_FMT_RGB565_GKEY;
}

// 10. Dissolve of A into T: pixel k (counted from 1 over the whole picture in
// row order) is copied when mask[k mod 13] is set.
template <typename Pixel>
void DissolveRows(const Pic* a, const Pic* t, const uint8_t* mask) {
  int32_t k = 1 % kSmilDissolveMaskSize;
  for (int32_t y = 0; y < t->h; ++y) {
    uint8_t* to = t->Row(y);
    const uint8_t* from = a->Row(y);
    for (int32_t x = 0; x < t->w; ++x) {
      if (mask[k]) std::memcpy(to + x * sizeof(Pixel), from + x * sizeof(Pixel), sizeof(Pixel));
      if (++k == kSmilDissolveMaskSize) k = 0;
    }
  }
}

void Dissolve(const Pic* a, const Pic* t, int32_t p1) {
  uint8_t mask[kSmilDissolveMaskSize];
  Smil_FillDissolveMask(mask, p1);
  if (t->b == 4)
    DissolveRows<uint32_t>(a, t, mask);
  else
    DissolveRows<uint16_t>(a, t, mask);
}

void CrossfadeIn(uint32_t, const Pic* a, const Pic*, const Pic* t, int32_t, int32_t p1, int32_t) {
  if (FadeFormat(t->format)) Dissolve(a, t, p1);
}

void CrossfadeOut(uint32_t, const Pic* a, const Pic* b, const Pic* t, int32_t, int32_t p1,
                  int32_t) {
  if (!FadeFormat(t->format)) return;
  CopyRows(t, a, 0, t->h);
  Dissolve(b, t, p1);
}

uint32_t Mix(uint32_t c, uint32_t a, int32_t wc, int32_t wa) {
  return (c * static_cast<uint32_t>(wc) + a * static_cast<uint32_t>(wa)) / 100;
}

// 11. fadeFromColor / fadeToColor: every pixel of T from p1; a transparent
// pixel of A shows B. Each channel's mix with the colour is the same for
// every pixel, so it is tabled once per call.
void Fade(uint32_t colour, const Pic* a, const Pic* b, const Pic* t, int32_t, int32_t p1,
          int32_t subtype) {
  if (!FadeFormat(t->format)) return;
  int32_t wc = subtype == SMIL_SUB_FADE_TO_COLOR ? p1 : 100 - p1;
  int32_t wa = 100 - wc;
  if (t->b == 4) {
    uint32_t table[4][256];  // channel byte of A -> the mixed byte, in place
    for (int c = 0; c < 4; ++c)
      for (uint32_t v = 0; v < 256; ++v)
        table[c][v] = Mix((colour >> (8 * c)) & 0xFF, v, wc, wa) << (8 * c);
    for (int32_t y = 0; y < t->h; ++y) {
      uint8_t* to = t->Row(y);
      const uint8_t* pa = a->Row(y);
      const uint8_t* pb = b->Row(y);
      for (int32_t x = 0; x < t->w; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, pa + 4 * x, 4);
        if ((pixel >> 24) == 0xFF) {
          std::memcpy(to + 4 * x, pb + 4 * x, 4);
          continue;
        }
        uint32_t out = table[0][pixel & 0xFF] | table[1][(pixel >> 8) & 0xFF] |
                       table[2][(pixel >> 16) & 0xFF] | table[3][pixel >> 24];
        std::memcpy(to + 4 * x, &out, 4);
      }
    }
    return;
  }
  // Five-bit channels against the top five bits of the colour's bytes.
  uint16_t red[32], green[32], blue[32];
  uint32_t cr = (colour >> 19) & 0x1F, cg = (colour >> 11) & 0x1F, cb = (colour >> 3) & 0x1F;
  for (uint32_t v = 0; v < 32; ++v) {
    red[v] = static_cast<uint16_t>(Mix(cr, v, wc, wa) << 10);
    green[v] = static_cast<uint16_t>(Mix(cg, v, wc, wa) << 5);
    blue[v] = static_cast<uint16_t>(Mix(cb, v, wc, wa));
  }
  for (int32_t y = 0; y < t->h; ++y) {
    uint8_t* to = t->Row(y);
    const uint8_t* pa = a->Row(y);
    const uint8_t* pb = b->Row(y);
    for (int32_t x = 0; x < t->w; ++x) {
      uint16_t pixel;
      std::memcpy(&pixel, pa + 2 * x, 2);
      if (pixel & 0x8000) {
        std::memcpy(to + 2 * x, pb + 2 * x, 2);
        continue;
      }
      uint16_t out = static_cast<uint16_t>(red[(pixel >> 10) & 0x1F] | green[(pixel >> 5) & 0x1F] |
                                           blue[pixel & 0x1F]);
      std::memcpy(to + 2 * x, &out, 2);
    }
  }
}

// The renderer of a pair and which sources it reads.
struct Entry {
  Renderer in;        // transIn renderer
  Renderer out;       // transOut renderer
  bool in_swaps;      // transIn reads A = S2 (never)
  bool out_swaps;     // transOut reads A = S2, B = S1
  bool in_needs_b;    // transIn reads B
  bool out_needs_b;   // transOut reads B
};

const Entry* Lookup(int32_t type, int32_t subtype) {
  static const Entry kWipe[] = {
      {BarWipe, BarWipe, false, true, false, false},          // 1
      {BoxWipe, BoxWipe, false, true, false, false},          // 2
      {IrisWipe, IrisWipe, false, true, false, false},        // 3
      {EllipseWipe, EllipseWipe, false, true, false, false},  // 4
      {SnakeWipe, SnakeWipe, false, true, false, false},      // 5
      {ClockWipe, ClockWipe, false, true, false, false},      // 6
      {PushWipe, PushWipe, false, true, true, true},          // 7
      {SlideIn, SlideOut, false, false, false, true},         // 8
  };
  static const Entry kCrossfade = {CrossfadeIn, CrossfadeOut, false, false, false, true};
  static const Entry kFade = {Fade, Fade, false, false, true, true};
  if (!Smil_IsTransitionPair(type, subtype)) return nullptr;
  if (type == SMIL_TRANS_FADE) return subtype == SMIL_SUB_CROSSFADE ? &kCrossfade : &kFade;
  return &kWipe[type - 1];
}

bool Agrees(const PixelSurface* s, const PixelSurface* t) {
  return s && s->format_code == t->format_code && s->width == t->width &&
         s->height == t->height && s->stride == t->stride;
}

void Draw(bool outgoing, int32_t type, int32_t subtype, uint32_t colour, PixelSurface* s1,
          PixelSurface* s2, PixelSurface* target, int32_t p0, int32_t p1) {
  if (p0 > p1 || !target) return;
  const Entry* entry = Lookup(type, subtype);
  if (!entry) return;
  int32_t bytes = Smil_TransitionPixelBytes(target->format_code);
  if (bytes == 0 || target->width <= 0 || target->height <= 0) return;
  if (target->stride < 0 || static_cast<int64_t>(target->width) * bytes > target->stride) return;
  bool swaps = outgoing ? entry->out_swaps : entry->in_swaps;
  bool needs_b = outgoing ? entry->out_needs_b : entry->in_needs_b;
  PixelSurface* first = swaps ? s2 : s1;
  PixelSurface* second = swaps ? s1 : s2;
  if (!Agrees(first, target) || (needs_b && !Agrees(second, target))) return;
  p0 = std::clamp(p0, 0, 100);
  p1 = std::clamp(p1, 0, 100);

  uint8_t* tp = Pix_Lock(target, nullptr, nullptr);
  uint8_t* ap = Pix_Lock(first, nullptr, nullptr);
  uint8_t* bp = needs_b ? Pix_Lock(second, nullptr, nullptr) : nullptr;
  if (tp && ap && (bp || !needs_b)) {
    Pic t = {tp, target->width, target->height, target->stride, bytes, target->format_code};
    Pic a = t, b = t;
    a.pixels = ap;
    b.pixels = bp ? bp : ap;
    (outgoing ? entry->out : entry->in)(colour, &a, &b, &t, p0, p1, subtype);
  }
  if (needs_b) Pix_Unlock(second);
  Pix_Unlock(first);
  Pix_Unlock(target);
}

}  // namespace

int32_t Smil_TransitionPixelBytes(int32_t format) {
  if (format >= 1 && format <= 3) return 4;
  if (format >= 4 && format <= 10) return 2;
  return 0;
}

int Smil_IsTransitionPair(int32_t type, int32_t subtype) {
  switch (type) {
    case SMIL_TRANS_BAR_WIPE:
      return subtype == SMIL_SUB_LEFT_TO_RIGHT || subtype == SMIL_SUB_TOP_TO_BOTTOM;
    case SMIL_TRANS_BOX_WIPE:
      return subtype >= SMIL_SUB_TOP_LEFT && subtype <= SMIL_SUB_BOTTOM_LEFT;
    case SMIL_TRANS_IRIS_WIPE:
      return subtype == SMIL_SUB_IRIS;
    case SMIL_TRANS_ELLIPSE_WIPE:
      return subtype == SMIL_SUB_ELLIPSE;
    case SMIL_TRANS_SNAKE_WIPE:
      return subtype == SMIL_SUB_TOP_LEFT_HORIZONTAL || subtype == SMIL_SUB_TOP_LEFT_VERTICAL;
    case SMIL_TRANS_CLOCK_WIPE:
      return subtype == SMIL_SUB_CLOCK;
    case SMIL_TRANS_PUSH_WIPE:
      return subtype == SMIL_SUB_FROM_LEFT;
    case SMIL_TRANS_SLIDE_WIPE:
      return subtype >= SMIL_SUB_FROM_LEFT && subtype <= SMIL_SUB_FROM_BOTTOM;
    case SMIL_TRANS_FADE:
      return subtype >= SMIL_SUB_CROSSFADE && subtype <= SMIL_SUB_FADE_TO_COLOR;
    default:
      return 0;
  }
}

void Smil_DrawTransitionIn(int32_t type, int32_t subtype, uint32_t colour, PixelSurface* s1,
                           PixelSurface* s2, PixelSurface* target, int32_t p0, int32_t p1) {
  Draw(false, type, subtype, colour, s1, s2, target, p0, p1);
}

void Smil_DrawTransitionOut(int32_t type, int32_t subtype, uint32_t colour, PixelSurface* s1,
                            PixelSurface* s2, PixelSurface* target, int32_t p0, int32_t p1) {
  Draw(true, type, subtype, colour, s1, s2, target, p0, p1);
}

void Smil_FillDissolveMask(uint8_t mask[kSmilDissolveMaskSize], int32_t p) {
  // Thresholds in tenths of a percent and the entry each one sets.
  static const struct {
    int32_t tenths;
    int32_t entry;
  } kSteps[] = {{77, 0},  {154, 2}, {231, 7},  {308, 12}, {385, 9},  {462, 4},
                {539, 1}, {616, 11}, {693, 6}, {770, 3},  {847, 10}, {924, 5}};
  std::memset(mask, 0, kSmilDissolveMaskSize);
  mask[8] = 1;
  int64_t tenths = static_cast<int64_t>(p) * 10;
  for (const auto& step : kSteps)
    if (tenths > step.tenths) mask[step.entry] = 1;
}

int32_t Smil_TanEntry(int32_t i) {
  return i >= 0 && i < kSmilTanEntries ? SMIL_TAN_TABLE[i] : 0;
}

int32_t Smil_ClockEdge(int32_t angle, int32_t y, int32_t w, int32_t h) {
  if (std::abs(angle - kQuarter) < 2) return w;
  if (std::abs(angle - 3 * kQuarter) < 2) return 0;
  int32_t index = (angle / 4) % kSmilTanEntries;
  if (index < 0) index += kSmilTanEntries;
  int64_t x = w / 2 + static_cast<int64_t>(SMIL_TAN_TABLE[index]) * (h / 2 - y) / 256;
  if (angle < 2 * kQuarter)
    x = std::min<int64_t>(x, w);
  else
    x = std::max<int64_t>(x, 0);
  return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}
