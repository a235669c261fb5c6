// Regions against a plain pixel grid, over thousands of random operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "device/ui/gdi.h"

namespace {

// Applies 3000 random set operations to a region and to a 16 by 16 grid of booleans, and checks
// after each that pixels, emptiness and bounding box agree. Each result is the next step's input.
// The seed is fixed, so a failing step can be repeated.
constexpr int kSize = 16;
using Grid = std::array<std::array<bool, kSize>, kSize>;

// Reversed edges, such as left 9 and right 4, give an empty grid, and SetRectRgn has to agree.
Grid FromRect(const RECT& r) {
  Grid g{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x)
      g[y][x] = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  }
  return g;
}

TEST(RegionRandom, MatchesAPixelGrid) {
  std::mt19937 random(12345);
  // 16 is included because right and bottom are exclusive.
  auto coordinate = [&] { return int32_t(random() % (kSize + 1)); };
  HRGN region = CreateRectRgn(0, 0, 0, 0), operand = CreateRectRgn(0, 0, 0, 0);
  Grid have{};
  for (int step = 0; step < 3000; ++step) {
    RECT r = {coordinate(), coordinate(), coordinate(), coordinate()};
    SetRectRgn(operand, r.left, r.top, r.right, r.bottom);
    Grid other = FromRect(r);
    // Relies on the four modes having consecutive values.
    int32_t mode = RGN_AND + int32_t(random() % 4);  // AND, OR, XOR, DIFF
    if (step % 50 == 0) mode = RGN_OR;               // keep it from staying empty
    // The region is both source and destination.
    CombineRgn(region, region, operand, mode);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        bool a = have[y][x], b = other[y][x];
        have[y][x] = mode == RGN_AND   ? a && b
                     : mode == RGN_OR  ? a || b
                     : mode == RGN_XOR ? a != b
                                       : a && !b;
      }
    }
    // Starts inside out, so the first pixel sets all edges: (3, 5) gives {3, 5, 4, 6}.
    RECT box = {kSize, kSize, 0, 0};
    bool any = false;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        ASSERT_EQ(PtInRegion(region, x, y) != 0, have[y][x]) << "step " << step;
        if (have[y][x]) {
          any = true;
          box = RECT{std::min(box.left, int32_t(x)), std::min(box.top, int32_t(y)),
                     std::max(box.right, int32_t(x + 1)), std::max(box.bottom, int32_t(y + 1))};
        }
      }
    }
    RECT got;
    int32_t kind = GetRgnBox(region, &got);
    ASSERT_EQ(kind == NULLREGION, !any);
    if (any) {
      ASSERT_TRUE(EqualRect(&got, &box)) << "step " << step;
    }
  }
  DeleteObject(region);
  DeleteObject(operand);
}

}  // namespace
