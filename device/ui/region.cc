// Rectangles, regions as disjoint rectangle lists, and pixel surfaces.
#include <algorithm>
#include <cstring>

#include "device/ui/internal.h"

// Works out rectangles by their edges, with right and bottom excluded, and builds regions and
// pixel access on that. A region is a list of rectangles that must not overlap: adding appends
// only the parts not yet covered, and the other set operations build a new list and swap it in.
// Ui_Intersect answers all zeros for any miss, so callers need only test the result for emptiness.
// The surface functions carry colours as 0x00RRGGBB and convert to the surface's format at each
// read or write. The exported rectangle helpers put null checks around the same arithmetic.
RECT Ui_Intersect(const RECT& a, const RECT& b) {
  RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  if (Ui_RectEmpty(r)) return RECT{0, 0, 0, 0};
  return r;
}

// An empty side is ignored, so a zero rectangle can start an accumulation without pulling the box
// to the origin: zeros with {10,10,20,20} give {10,10,20,20}, not {0,0,20,20}.
RECT Ui_Bounds(const RECT& a, const RECT& b) {
  if (Ui_RectEmpty(a)) return Ui_RectEmpty(b) ? RECT{0, 0, 0, 0} : b;
  if (Ui_RectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

namespace {

// Appends the parts of `r` outside `cut` (at most four) to `out`.
void Cut(const RECT& r, const RECT& cut, std::vector<RECT>* out) {
  RECT i = Ui_Intersect(r, cut);
  if (Ui_RectEmpty(i)) {
    out->push_back(r);
    return;
  }
  // The top and bottom strips take the full width and the side strips only the height of the
  // overlap, so the pieces never overlap. Cutting {3,3,6,6} from {0,0,10,10} leaves {0,0,10,3},
  // {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
  if (r.top < i.top) out->push_back(RECT{r.left, r.top, r.right, i.top});
  if (i.bottom < r.bottom) out->push_back(RECT{r.left, i.bottom, r.right, r.bottom});
  if (r.left < i.left) out->push_back(RECT{r.left, i.top, i.left, i.bottom});
  if (i.right < r.right) out->push_back(RECT{i.right, i.top, r.right, i.bottom});
}

}  // namespace

RECT UiRegion::Box() const {
  RECT box = {0, 0, 0, 0};
  for (const RECT& r : rects) box = Ui_Bounds(box, r);
  return box;
}

void UiRegion::Set(const RECT& r) {
  rects.clear();
  if (!Ui_RectEmpty(r)) rects.push_back(r);
}

void UiRegion::Add(const RECT& r) {
  if (Ui_RectEmpty(r)) return;
  std::vector<RECT> pieces = {r}, next;
  // After each pass `pieces` holds what is left of `r` outside the rectangles visited so far. With
  // {0,0,10,10} present, adding {5,0,15,10} appends just {10,0,15,10}.
  for (const RECT& have : rects) {
    next.clear();
    for (const RECT& p : pieces) Cut(p, have, &next);
    pieces.swap(next);
    if (pieces.empty()) return;
  }
  rects.insert(rects.end(), pieces.begin(), pieces.end());
}

void UiRegion::Subtract(const RECT& r) {
  if (Ui_RectEmpty(r)) return;
  std::vector<RECT> out;
  // Only a starting capacity: a cut through several rectangles may need more.
  out.reserve(rects.size() + 4);
  for (const RECT& have : rects) Cut(have, r, &out);
  rects.swap(out);
}

void UiRegion::Intersect(const RECT& r) {
  std::vector<RECT> out;
  for (const RECT& have : rects) {
    RECT i = Ui_Intersect(have, r);
    if (!Ui_RectEmpty(i)) out.push_back(i);
  }
  rects.swap(out);
}

void UiRegion::Add(const UiRegion& other) {
  for (const RECT& r : other.rects) Add(r);
}

void UiRegion::Subtract(const UiRegion& other) {
  for (const RECT& r : other.rects) Subtract(r);
}

// Pairwise overlaps of two disjoint lists are disjoint themselves, so no further cutting is
// needed.
void UiRegion::Intersect(const UiRegion& other) {
  std::vector<RECT> out;
  for (const RECT& a : rects) {
    for (const RECT& b : other.rects) {
      RECT i = Ui_Intersect(a, b);
      if (!Ui_RectEmpty(i)) out.push_back(i);
    }
  }
  rects.swap(out);
}

void UiRegion::Offset(int32_t dx, int32_t dy) {
  std::vector<RECT> out;
  for (RECT r : rects) {
    OffsetRect(&r, dx, dy);
    if (!Ui_RectEmpty(r)) out.push_back(r);  // squeezed at the far edge
  }
  rects.swap(out);
}

bool UiRegion::Contains(int32_t x, int32_t y) const {
  for (const RECT& r : rects) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

bool UiRegion::Touches(const RECT& r) const {
  for (const RECT& have : rects) {
    if (!Ui_RectEmpty(Ui_Intersect(have, r))) return true;
  }
  return false;
}

// The same area can be divided in different ways, so the lists are not compared. Two regions are
// equal when subtracting either from the other leaves nothing.
bool UiRegion::Equals(const UiRegion& other) const {
  UiRegion a = *this;
  a.Subtract(other);
  if (!a.Empty()) return false;
  UiRegion b = other;
  b.Subtract(*this);
  return b.Empty();
}

int UiRegion::Kind() const {
  if (rects.empty()) return NULLREGION;
  if (rects.size() == 1) return SIMPLEREGION;
  // Several rectangles may still cover exactly their bounding box.
  UiRegion box;
  box.Set(Box());
  // An L shape such as {0,0,10,5} with {0,5,5,10} leaves part of its box uncovered and is complex;
  // two halves of one rectangle are simple.
  return Equals(box) ? SIMPLEREGION : COMPLEXREGION;
}

// ---- Surfaces ----

uint32_t Ui_ReadPixel(const UiSurface& s, int32_t x, int32_t y) {
  // Coordinates are not checked here or in the write functions; the caller must keep them inside
  // the surface.
  const uint8_t* row = s.top + intptr_t(y) * s.pitch;
  if (s.format == UI_PIX_X888) {
    uint32_t v;
    // Copying bytes avoids any alignment demand on the row pointer.
    std::memcpy(&v, row + x * 4, 4);
    return v & 0xFFFFFF;
  }
  uint16_t v;
  std::memcpy(&v, row + x * 2, 2);
  uint32_t r, g, b;
  if (s.format == UI_PIX_565) {
    r = (v >> 11) & 0x1F;
    g = (v >> 5) & 0x3F;
    b = v & 0x1F;
    // Repeating the top bits in the low ones stretches the range fully: 31 becomes 255 and 0 stays
    // 0, where a plain shift would stop at 248.
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
  } else {
    r = (v >> 10) & 0x1F;
    g = (v >> 5) & 0x1F;
    b = v & 0x1F;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
  }
  b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}

namespace {

// Low bits are cut off, not rounded: 0xFF8040 packs to 0xFC08 in 5-6-5. Any format other than
// 5-6-5 is packed as 5-5-5.
inline uint16_t Pack16(int format, uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (format == UI_PIX_565) return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

}  // namespace

void Ui_WritePixel(const UiSurface& s, int32_t x, int32_t y, uint32_t rgb) {
  uint8_t* row = s.top + intptr_t(y) * s.pitch;
  if (s.format == UI_PIX_X888) {
    uint32_t v = rgb & 0xFFFFFF;
    std::memcpy(row + x * 4, &v, 4);
    return;
  }
  uint16_t v = Pack16(s.format, rgb);
  std::memcpy(row + x * 2, &v, 2);
}

// Fills x0 up to but not including x1, and nothing when x1 is not greater. The colour is packed
// once for the whole span.
void Ui_FillSpan(const UiSurface& s, int32_t x0, int32_t x1, int32_t y, uint32_t rgb) {
  uint8_t* row = s.top + intptr_t(y) * s.pitch;
  if (s.format == UI_PIX_X888) {
    uint32_t v = rgb & 0xFFFFFF;
    for (int32_t x = x0; x < x1; ++x) std::memcpy(row + x * 4, &v, 4);
    return;
  }
  uint16_t v = Pack16(s.format, rgb);
  for (int32_t x = x0; x < x1; ++x) std::memcpy(row + x * 2, &v, 2);
}

// A round trip through a one-pixel surface gives the colour as it would read back after being
// stored: 0xFF8040 in 5-6-5 comes back as 0xFF8242.
uint32_t Ui_Quantise(int format, uint32_t rgb) {
  uint8_t buffer[4] = {0, 0, 0, 0};
  UiSurface s;
  s.top = buffer;
  s.pitch = 4;
  s.width = 1;
  s.height = 1;
  s.format = format;
  Ui_WritePixel(s, 0, 0, rgb);
  return Ui_ReadPixel(s, 0, 0);
}

// ---- Rectangle helpers ----

int SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!rect) return 0;
  *rect = RECT{left, top, right, bottom};
  return 1;
}

int SetRectEmpty(RECT* rect) {
  return SetRect(rect, 0, 0, 0, 0);
}

int IsRectEmpty(const RECT* rect) {
  return !rect || Ui_RectEmpty(*rect);
}

int IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return 0;
  *out = Ui_Intersect(*a, *b);
  return !Ui_RectEmpty(*out);
}

// The result is the bounding box, which may include area that lies in neither rectangle.
int UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return 0;
  *out = Ui_Bounds(*a, *b);
  return !Ui_RectEmpty(*out);
}

// Sums saturate instead of wrapping.
int OffsetRect(RECT* rect, int32_t dx, int32_t dy) {
  if (!rect) return 0;
  *rect = RECT{Ui_Saturate(int64_t(rect->left) + dx), Ui_Saturate(int64_t(rect->top) + dy),
               Ui_Saturate(int64_t(rect->right) + dx), Ui_Saturate(int64_t(rect->bottom) + dy)};
  return 1;
}

// Negative amounts shrink, and the edges may cross: {0,0,4,4} by -3 becomes {3,3,1,1}, which is
// stored as it is.
int InflateRect(RECT* rect, int32_t dx, int32_t dy) {
  if (!rect) return 0;
  *rect = RECT{Ui_Saturate(int64_t(rect->left) - dx), Ui_Saturate(int64_t(rect->top) - dy),
               Ui_Saturate(int64_t(rect->right) + dx), Ui_Saturate(int64_t(rect->bottom) + dy)};
  return 1;
}

int PtInRect(const RECT* rect, POINT p) {
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

// Edges are compared one by one, so two empty rectangles at different places are not equal.
int EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
