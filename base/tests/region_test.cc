/*
 * Checks rectangle arithmetic, colour conversion and regions against literal results, and then
 * regions against a bitmap. A region is expected to hold disjoint rectangles of positive size.
 * RegionRects reads them in stored order, so the literal region lists pin that order as well as
 * the coverage. Each fixture test gets a new region, and the steps inside a test build on what
 * earlier steps left in it. The random test at the end ignores order and compares coverage alone.
 */
#include "base/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "base/tests/region_test_util.h"

namespace {

// The address of a temporary, for the length of the full expression.
const Rect* P(const Rect& r) {
  return &r;
}

// Right and bottom edges are exclusive, so a rectangle starting at x 10 only touches one that
// spans 0 to 10. The sevens in out show that a failed intersection still writes its result.
TEST(RectTest, PredicatesAndIntersection) {
  Rect a{0, 0, 10, 10}, touching{10, 0, 5, 5}, inside{2, 2, 3, 3}, out{7, 7, 7, 7};
  EXPECT_EQ(0, Rect_Intersect(&a, &touching, &out));
  EXPECT_EQ((Rect{0, 0, 0, 0}), out);
  EXPECT_EQ(1, Rect_Intersect(&a, P(Rect{5, -5, 10, 10}), &out));
  EXPECT_EQ((Rect{5, 0, 5, 5}), out);
  EXPECT_EQ(1, Rect_ContainsRect(&a, &inside));
  EXPECT_EQ(1, Rect_ContainsRect(&a, &a));
  EXPECT_EQ(0, Rect_ContainsRect(&inside, &a));
  struct Point {
    int32_t x, y;
    int inside;
  } points[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 0, 0}};
  for (const Point& p : points) EXPECT_EQ(p.inside, Rect_ContainsPoint(&a, p.x, p.y));
  // Only a zero width or height counts as empty here. A width of -1 does not, though a region
  // treats such a rectangle as covering nothing.
  struct Empty {
    Rect r;
    int empty;
  } empties[] = {{{0, 0, 0, 5}, 1}, {{0, 0, 5, 0}, 1}, {{0, 0, -1, 5}, 0}, {{3, 3, 1, 1}, 0}};
  for (const Empty& e : empties) EXPECT_EQ(e.empty, Rect_IsEmpty(&e.r)) << e.r;
}

// Rect_Union passes over an empty operand, while Rect_UnionAll lets its position count: the corner
// 3,3 and the far corner 25,25 give a size of 22 by 22.
TEST(RectTest, UnionScaleAndEdits) {
  Rect a{0, 0, 10, 10}, b{20, 5, 5, 20}, empty{3, 3, 0, 0}, out;
  EXPECT_EQ(1, Rect_Union(&a, &b, &out));
  EXPECT_EQ((Rect{0, 0, 25, 25}), out);
  EXPECT_EQ(1, Rect_Union(&empty, &b, &out));
  EXPECT_EQ(b, out);
  EXPECT_EQ(0, Rect_Union(&empty, &empty, &out));
  EXPECT_EQ((Rect{0, 0, 0, 0}), out);
  Rect_UnionAll(&empty, &b, &out);
  EXPECT_EQ((Rect{3, 3, 22, 22}), out);

  // Scaling works on edges, and the size is what lies between the rounded edges. In the first case
  // the left edge 1 * 3 / 2 = 1.5 becomes 2 and the right edge 2 * 3 / 2 is 3, so the width is 1.
  struct Scale {
    Rect in;
    int32_t fw, fh, tw, th;
    Rect expected;
  } scales[] = {
      {{1, 1, 1, 1}, 2, 2, 3, 3, {2, 2, 1, 1}},
      {{10, 20, 30, 40}, 100, 100, 100, 50, {10, 10, 30, 20}},
      {{-3, 0, 3, 1}, 2, 1, 3, 1, {-3, 0, 3, 1}},  // -9/2 = -4 rest -1: -3
      {{5, 5, 5, 5}, 0, 0, 7, 7, {5, 5, 5, 5}},    // from 0: left alone
  };
  for (const Scale& s : scales) {
    Rect r = s.in;
    Rect_Scale(&r, s.fw, s.fh, s.tw, s.th);
    EXPECT_EQ(s.expected, r) << s.in;
  }

  Rect r{10, 10, 20, 20};
  Rect_Inset(&r, 2, 3);
  EXPECT_EQ((Rect{12, 13, 16, 14}), r);
  Rect_InsetEdges(&r, 1, 2, 3, 4);  // top, right, bottom, left
  EXPECT_EQ((Rect{16, 14, 10, 10}), r);
  Rect_Grow(&r, 5, -5);
  EXPECT_EQ((Rect{16, 14, 15, 5}), r);
  Rect_Offset(&r, -16, 1);
  EXPECT_EQ((Rect{0, 15, 15, 5}), r);
  Rect_MoveToOrigin(&r);
  EXPECT_EQ((Rect{0, 0, 15, 5}), r);
  Rect_SetEdges(&r, 5, 6, 7, 9);
  EXPECT_EQ((Rect{5, 6, 2, 3}), r);
  Rect s{1, 2, 3, 4};
  Rect_Swap(&r, &s);
  EXPECT_EQ((Rect{1, 2, 3, 4}), r);
  Rect huge{INT_MIN, INT_MIN, INT_MIN, INT_MIN};  // edges at -2^32, scaled by -2^31
  Rect_Scale(&huge, -1, -1, INT_MIN, INT_MIN);
  Rect_Scale(&huge, INT_MIN, INT_MIN, 1, 1);
  // Edges beyond 32 bits do not overflow.
  Rect far{INT_MAX - 5, 0, 100, 10}, near{INT_MAX - 10, 0, 8, 10};
  EXPECT_EQ(1, Rect_Intersect(&far, &near, &out));
  EXPECT_EQ((Rect{INT_MAX - 5, 0, 3, 10}), out);
}

TEST(RectTest, SubtractIsAPinwheel) {
  // Pieces come in the order top, right, left, bottom, each running from a corner of a to an edge
  // of the hole. In the first case their areas are 10 + 25 + 16 + 40 = 91, which is 100 less the 9
  // removed.
  struct Case {
    Rect a, b;
    std::vector<Rect> pieces;
  } cases[] = {
      {{0, 0, 10, 10}, {2, 2, 3, 3}, {{0, 0, 5, 2}, {5, 0, 5, 5}, {0, 2, 2, 8}, {2, 5, 8, 5}}},
      {{2, 2, 3, 3}, {0, 0, 10, 10}, {}},
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, {{0, 0, 5, 10}}},
      {{0, 0, 10, 10}, {0, 5, 10, 10}, {{0, 0, 10, 5}}},
  };
  for (const Case& c : cases) {
    Rect out[4];
    int n = Rect_Subtract(&c.a, &c.b, out);
    EXPECT_EQ(c.pieces, std::vector<Rect>(out, out + n)) << c.a << " - " << c.b;
  }
}

TEST(ColourTest, HsvRoundTrips) {
  // Hue is counted in 256ths of a degree: green at 120 degrees is 120 * 256 = 30720. Greys have no
  // hue or saturation, so both are expected as 0.
  struct Case {
    uint32_t colour;
    int32_t hue, saturation, value;
  } cases[] = {
      {0x00FF0000, 0, 255, 255}, {0x0000FF00, 30720, 255, 255}, {0x000000FF, 61440, 255, 255},
      {0x00000000, 0, 0, 0},     {0x00808080, 0, 0, 128},       {0x00FF00FF, 76800, 255, 255},
  };
  for (const Case& c : cases) {
    int32_t h, s, v;
    Num_RgbToHsv(c.colour, &h, &s, &v);
    EXPECT_EQ(c.hue, h) << std::hex << c.colour;
    EXPECT_EQ(c.saturation, s) << std::hex << c.colour;
    EXPECT_EQ(c.value, v) << std::hex << c.colour;
  }
  // Full saturation is passed as 256, although Num_RgbToHsv reports 255 for the same pure colours.
  // At saturation 0 the hue has no effect: 12345 still gives a grey of value 128, which is 0x80.
  EXPECT_EQ(0x0000FF00u, Num_HsvToRgb(30720, 256, 255));
  EXPECT_EQ(0x00FF0000u, Num_HsvToRgb(0, 256, 255));
  EXPECT_EQ(0x00808080u, Num_HsvToRgb(12345, 0, 128));
  EXPECT_EQ(0x00FF00FFu, Num_HsvToRgb(76800, 256, 255));
}

class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(nullptr, region = Rect_NewRegion()); }
  void TearDown() override { Rect_FreeRegion(region); }
  Region region = nullptr;
};

TEST_F(RegionTest, AddKeepsRectanglesDisjoint) {
  EXPECT_EQ(1, Rect_RegionIsEmpty(region));
  EXPECT_EQ(1, Rect_RegionAddRect(region, P(Rect{0, 0, 10, 10})));
  EXPECT_EQ(1, Rect_RegionAddRect(region, P(Rect{5, 5, 10, 10})));
  // The second rectangle is cut by the first: of its area from 5 to 15, the strip below y 10 and
  // the block right of x 10 are new, and they are stored as two pieces.
  EXPECT_EQ((std::vector<Rect>{{0, 0, 10, 10}, {5, 10, 10, 5}, {10, 5, 5, 5}}),
            RegionRects(region));
  EXPECT_EQ(1, Rect_RegionAddRect(region, P(Rect{2, 2, 3, 3})));   // already covered
  EXPECT_EQ(1, Rect_RegionAddRect(region, P(Rect{2, 2, 0, 3})));   // empty
  EXPECT_EQ(1, Rect_RegionAddRect(region, P(Rect{2, 2, -5, 3})));  // covers no pixel
  EXPECT_EQ(3, Rect_RegionCount(region));
  EXPECT_EQ(1, Rect_RegionOverlapsRect(region, P(Rect{14, 14, 5, 5})));
  EXPECT_EQ(0, Rect_RegionOverlapsRect(region, P(Rect{10, 0, 5, 5})));
  EXPECT_EQ(0, Rect_RegionOverlapsRect(region, P(Rect{1, 1, 0, 0})));
}

TEST_F(RegionTest, SubtractIntersectOffsetCopySort) {
  Rect_RegionAddRect(region, P(Rect{0, 0, 10, 10}));
  EXPECT_EQ(1, Rect_RegionSubtractRect(region, P(Rect{2, 2, 3, 3})));
  EXPECT_EQ((std::vector<Rect>{{2, 5, 8, 5}, {0, 2, 2, 8}, {5, 0, 5, 5}, {0, 0, 5, 2}}),
            RegionRects(region));
  EXPECT_EQ(1, Rect_RegionSubtractRect(region, P(Rect{50, 50, 5, 5})));  // no overlap: same
  EXPECT_EQ(4, Rect_RegionCount(region));
  // 0 orders by y and 1 by x. The two rectangles at y 0 keep the order they had, so the one at x 5
  // still comes first.
  Rect_RegionSort(region, 0);
  EXPECT_EQ((std::vector<Rect>{{5, 0, 5, 5}, {0, 0, 5, 2}, {0, 2, 2, 8}, {2, 5, 8, 5}}),
            RegionRects(region));
  Rect_RegionSort(region, 1);
  EXPECT_EQ((std::vector<Rect>{{0, 0, 5, 2}, {0, 2, 2, 8}, {2, 5, 8, 5}, {5, 0, 5, 5}}),
            RegionRects(region));

  Region copy = Rect_CopyRegion(region);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(RegionRects(region), RegionRects(copy));
  Rect_OffsetRegion(copy, 100, -1);
  EXPECT_EQ((Rect{100, -1, 5, 2}), RegionRects(copy)[0]);

  EXPECT_EQ(1, Rect_RegionIntersectRect(region, P(Rect{0, 0, 3, 3})));
  EXPECT_EQ((std::vector<Rect>{{0, 0, 3, 2}, {0, 2, 2, 1}}), RegionRects(region));
  Rect_RegionIntersectRegion(copy, region);  // disjoint after the offset
  EXPECT_EQ(1, Rect_RegionIsEmpty(copy));
  Rect_RegionAddRect(copy, P(Rect{1, 0, 1, 10}));
  Rect_RegionIntersectRegion(region, copy);
  EXPECT_EQ((std::vector<Rect>{{1, 0, 1, 2}, {1, 2, 1, 1}}), RegionRects(region));
  Rect_RegionIntersectRect(region, P(Rect{0, 0, 0, 4}));
  EXPECT_EQ(1, Rect_RegionIsEmpty(region));
  Rect_FreeRegion(copy);
}

TEST_F(RegionTest, IteratorMovesBothWays) {
  RegionIter iter;
  EXPECT_EQ(0, Rect_RegionIterBegin(region, &iter));
  Rect_RegionIterEnd(region, &iter);  // nothing to undo
  for (int i = 0; i < 5; i++) Rect_RegionAddRect(region, P(Rect{i * 10, 0, 5, 5}));
  ASSERT_EQ(1, Rect_RegionIterBegin(region, &iter));
  EXPECT_EQ(40, Rect_RegionIterLast(region, &iter)->x);
  // Stepping past an end returns null and leaves the iterator where it was, which is why the step
  // back from 40 lands on 30.
  EXPECT_EQ(nullptr, Rect_RegionIterNext(region, &iter));
  EXPECT_EQ(30, Rect_RegionIterPrev(region, &iter)->x);
  EXPECT_EQ(0, Rect_RegionIterFirst(region, &iter)->x);
  EXPECT_EQ(nullptr, Rect_RegionIterPrev(region, &iter));
  Rect_RegionIterEnd(region, &iter);
  Rect_ClearRegion(region);
  EXPECT_EQ(0, Rect_RegionCount(region));
}

// Random operations checked against a coverage bitmap: every pixel must lie
// in exactly one rectangle when the model has it, in none otherwise.
TEST(RegionModelTest, RandomOperationsMatchACoverageBitmap) {
  Mem_SetMoveOnAllocate(1);
  constexpr int kOrigin = 16, kSize = 96;  // pixels -16 .. 79
  // The fixed seed and plain remainders give the same sequence on each run, so the step number in
  // a failure message leads back to the same state.
  std::mt19937 rng(42);
  Region region = Rect_NewRegion();
  Region other = Rect_NewRegion();
  std::vector<uint8_t> model(kSize * kSize), counts(kSize * kSize);
  auto random_rect = [&]() {
    Rect r{static_cast<int32_t>(rng() % 48), static_cast<int32_t>(rng() % 48),
           static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 24)};
    if (rng() % 16 == 0) r.width = -r.width;
    return r;
  };
  auto covers = [](const Rect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && Rect_ContainsPoint(&r, x, y);
  };
  int32_t dx_total = 0;
  for (int step = 0; step < 1500; step++) {
    int op = rng() % 10;
    Rect r = random_rect();
    if (op <= 4) {
      ASSERT_EQ(1, Rect_RegionAddRect(region, &r));
    } else if (op <= 7) {
      ASSERT_EQ(1, Rect_RegionSubtractRect(region, &r));
    } else if (op == 8) {
      // A small rectangle would wipe out nearly the whole region. With 30 added, heights are 30 to
      // 53 and widths 7 to 53, as the lowest random width is -23.
      r.width += 30;
      r.height += 30;
      ASSERT_EQ(1, Rect_RegionIntersectRect(region, &r));
    } else {
      // The total shift is steered back once it passes 4 either way, so it stays within -6 to 6:
      // at 5 or 6 the next shift is -3. Without this the region could wander off the bitmap.
      int32_t dx = dx_total > 4 ? -3 : dx_total < -4 ? 3 : static_cast<int32_t>(rng() % 5) - 2;
      ASSERT_EQ(1, Rect_OffsetRegion(region, dx, 0));
      std::vector<uint8_t> moved(model.size());
      for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
          if (x - dx >= 0 && x - dx < kSize) moved[y * kSize + x] = model[y * kSize + x - dx];
        }
      }
      model = moved;
      dx_total += dx;
    }
    if (op <= 8) {
      for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
          bool in = covers(r, x - kOrigin, y - kOrigin);
          // The value of in is 0 or 1, so the cell stays 0 or 1 under all three operations and can
          // be compared with a rectangle count.
          uint8_t& m = model[y * kSize + x];
          if (op <= 4)
            m |= in;
          else if (op <= 7)
            m &= !in;
          else
            m &= in;
        }
      }
    }
    std::fill(counts.begin(), counts.end(), 0);
    for (const Rect& have : RegionRects(region)) {
      ASSERT_GT(have.width, 0);
      ASSERT_GT(have.height, 0);
      for (int y = have.y; y < have.y + have.height; y++) {
        for (int x = have.x; x < have.x + have.width; x++) {
          ASSERT_TRUE(x + kOrigin >= 0 && x + kOrigin < kSize && y + kOrigin >= 0 &&
                      y + kOrigin < kSize);
          counts[(y + kOrigin) * kSize + x + kOrigin]++;
        }
      }
    }
    // A count of 2 means overlapping rectangles, and a 0 against a 1 means wrong coverage, so one
    // comparison finds both.
    ASSERT_EQ(model, counts) << "step " << step << " op " << op;
    if (step % 100 == 99) {  // intersect with a second region now and then
      Rect_ClearRegion(other);
      std::vector<uint8_t> mask(model.size());
      for (int i = 0; i < 6; i++) {
        Rect m = random_rect();
        Rect_RegionAddRect(other, &m);
        for (int y = 0; y < kSize; y++) {
          for (int x = 0; x < kSize; x++)
            mask[y * kSize + x] |= covers(m, x - kOrigin, y - kOrigin);
        }
      }
      ASSERT_EQ(1, Rect_RegionIntersectRegion(region, other));
      for (size_t i = 0; i < model.size(); i++) model[i] &= mask[i];
    }
  }
  Rect_FreeRegion(other);
  Rect_FreeRegion(region);
  Mem_SetMoveOnAllocate(0);
}

}  // namespace
