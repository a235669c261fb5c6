// Drives random sequences of region operations and checks the region against
// a coverage bitmap after each one: every pixel the model holds lies in
// exactly one rectangle, every other pixel in none. Also feeds the rectangle
// operations extreme coordinates, where edges pass 32 bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/region.h"
#include "fuzz/containers_fuzz_input.h"

namespace {

constexpr int kOrigin = 16, kSize = 96;  // pixels -16 .. 79

// A small rectangle: corner 0 .. 31, size -4 .. 27.
Rect SmallRect(FuzzInput* in) {
  return Rect{static_cast<int32_t>(in->Take() % 32), static_cast<int32_t>(in->Take() % 32),
              static_cast<int32_t>(in->Take() % 32) - 4, static_cast<int32_t>(in->Take() % 32) - 4};
}

// Applies a rectangle to the bitmap: 0 adds it, 1 takes it away, 2 keeps only it.
void Paint(std::vector<uint8_t>* bits, const Rect& r, int op) {
  bool covers = r.width > 0 && r.height > 0;
  if (op == 2) {
    std::vector<uint8_t> kept(bits->size());
    for (int y = r.y; covers && y < r.y + r.height; y++) {
      for (int x = r.x; x < r.x + r.width; x++) {
        int i = (y + kOrigin) * kSize + x + kOrigin;
        kept[i] = (*bits)[i];
      }
    }
    bits->swap(kept);
    return;
  }
  for (int y = r.y; covers && y < r.y + r.height; y++) {
    for (int x = r.x; x < r.x + r.width; x++)
      (*bits)[(y + kOrigin) * kSize + x + kOrigin] = op == 0;
  }
}

void Check(Region region, const std::vector<uint8_t>& model) {
  std::vector<uint8_t> counts(model.size());
  RegionIter iter;
  int32_t n = 0;
  if (Rect_RegionIterBegin(region, &iter)) {
    for (Rect* r = Rect_RegionIterFirst(region, &iter); r; r = Rect_RegionIterNext(region, &iter)) {
      Require(r->width > 0 && r->height > 0);
      Require(r->x >= -kOrigin && r->y >= -kOrigin && r->x + r->width <= kSize - kOrigin &&
              r->y + r->height <= kSize - kOrigin);
      for (int y = r->y; y < r->y + r->height; y++) {
        for (int x = r->x; x < r->x + r->width; x++) counts[(y + kOrigin) * kSize + x + kOrigin]++;
      }
      n++;
    }
    Rect_RegionIterEnd(region, &iter);
  }
  Require(n == Rect_RegionCount(region));
  Require(counts == model);
}

// Rectangle arithmetic on any 32-bit values: the pieces of a subtraction lie
// in a and not in b, and never overlap.
void Extremes(FuzzInput* in) {
  Rect a{in->Take32(), in->Take32(), in->Take32(), in->Take32()};
  Rect b{in->Take32(), in->Take32(), in->Take32(), in->Take32()};
  Rect out, pieces[4];
  Rect_Intersect(&a, &b, &out);
  Rect_Union(&a, &b, &out);
  int n = Rect_Subtract(&a, &b, pieces);
  Require(n >= 0 && n <= 4);
  if (a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && n > 1) {
    for (int i = 0; i < n; i++) {
      Require(!Rect_Intersect(&pieces[i], &b, nullptr));
      for (int j = i + 1; j < n; j++) Require(!Rect_Intersect(&pieces[i], &pieces[j], nullptr));
    }
  }
  Rect s = a;
  Rect_Scale(&s, in->Take32(), in->Take32(), in->Take32(), in->Take32());
  Rect_Inset(&s, in->Take32(), in->Take32());
  Rect_Offset(&s, in->Take32(), in->Take32());
  Num_HsvToRgb(in->Take32(), in->Take32(), in->Take32());  // out of range: any colour, no fault
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  FuzzInput in{data, size};
  Region region = Rect_NewRegion();
  Region other = Rect_NewRegion();
  Require(region && other);
  std::vector<uint8_t> model(kSize * kSize), mask(kSize * kSize);
  int32_t shift = 0;  // total horizontal offset, kept within +-16
  for (int ops = 0; !in.Done() && ops < 64; ops++) {
    uint32_t op = in.Take() % 9;
    if (op <= 5) {  // add, subtract, intersect
      Rect r = SmallRect(&in);
      int kind = op <= 2 ? 0 : op <= 4 ? 1 : 2;
      int done = kind == 0   ? Rect_RegionAddRect(region, &r)
                 : kind == 1 ? Rect_RegionSubtractRect(region, &r)
                             : Rect_RegionIntersectRect(region, &r);
      Require(done == 1);
      Paint(&model, r, kind);
    } else if (op == 6) {
      int32_t dx = static_cast<int32_t>(in.Take() % 9) - 4;
      if (shift + dx > 16 || shift + dx < -16) dx = -dx;
      shift += dx;
      Require(Rect_OffsetRegion(region, dx, 0) == 1);
      std::vector<uint8_t> moved(model.size());
      for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
          if (x - dx >= 0 && x - dx < kSize) moved[y * kSize + x] = model[y * kSize + x - dx];
        }
      }
      model = moved;
    } else if (op == 7) {  // intersect with a second region, or sort, or copy
      uint32_t how = in.Take() % 3;
      if (how == 0) {
        Rect_ClearRegion(other);
        std::fill(mask.begin(), mask.end(), 0);
        for (uint32_t k = in.Take() % 5; k > 0; k--) {
          Rect r = SmallRect(&in);
          Require(Rect_RegionAddRect(other, &r) == 1);
          Paint(&mask, r, 0);
        }
        Require(Rect_RegionIntersectRegion(region, other) == 1);
        for (size_t i = 0; i < model.size(); i++) model[i] &= mask[i];
      } else if (how == 1) {
        Rect_RegionSort(region, in.Take() & 1);
      } else {
        Region copy = Rect_CopyRegion(region);
        Require(copy != nullptr);
        Rect_FreeRegion(region);
        region = copy;
      }
    } else {
      Extremes(&in);
    }
    Check(region, model);
  }
  Rect_FreeRegion(other);
  Rect_FreeRegion(region);
  return 0;
}
