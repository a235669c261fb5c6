// Scan conversion: fill rules, partial coverage, many active edges, clips.
#include <gtest/gtest.h>

#include <vector>

#include "svg/raster/scan.h"
#include "svg/raster/tests/raster_support.h"

namespace {

constexpr uint32_t kRed = 0x00FF0000;
constexpr uint16_t kRed555 = 0x7C00;
constexpr uint16_t kWhite555 = 0x7FFF;

struct ScanFixture : ContextFixture {
  // Fills closed contours (Fx8 points) with the item's fill spec.
  int Fill(const std::vector<std::vector<GeoPoint>>& contours, const RasterTarget* targets,
           int32_t count = 1) {
    RasterFill fill;
    Ras_FillBegin(&context.scanner, &fill);
    for (const auto& c : contours)
      if (!Ras_FillAddContour(&fill, c.data(), static_cast<int32_t>(c.size()))) return -6;
    if (!Ras_FillPrepare(&fill)) return -6;
    int result = 0;
    for (int32_t i = 0; i < count && result == 0; ++i)
      result = Ras_FillSpans(&fill, &item.fill, &targets[i]);
    Ras_FillFinish(&fill);
    Ras_FillEnd(&fill);
    return result;
  }
  static std::vector<GeoPoint> Square(double x0, double y0, double x1, double y1) {
    return {{F(x0), F(y0)}, {F(x1), F(y0)}, {F(x1), F(y1)}, {F(x0), F(y1)}, {F(x0), F(y0)}};
  }
};

TEST_F(ScanFixture, NestedSquaresByFillRule) {
  struct Case {
    int32_t rule;
    uint16_t inner;
  };
  for (const Case& c : {Case{-1, kRed555}, Case{1, kWhite555}}) {
    Canvas canvas(27, 20, 20);
    SolidFill(kRed, 0, c.rule);
    ASSERT_EQ(Fill({Square(2, 2, 18, 18), Square(6, 6, 14, 14)}, canvas.Whole()), 0);
    EXPECT_EQ(canvas.At(3, 3), kRed555) << c.rule;
    EXPECT_EQ(canvas.At(10, 10), c.inner) << c.rule;
    EXPECT_EQ(canvas.At(19, 19), kWhite555) << c.rule;
  }
}

TEST_F(ScanFixture, VerticalEdgeAtHalfAPixel) {
  Canvas canvas(27, 20, 4, 0x00000000);
  SolidFill(0x00FFFFFF, 1);
  ASSERT_EQ(Fill({Square(10.5, 0, 15, 4)}, canvas.Whole()), 0);
  // Coverage 127 of white over black: each channel 248 * 127 / 255 = 123.
  EXPECT_EQ(canvas.At(10, 1), (123 >> 3) * 0x421);
  EXPECT_EQ(canvas.At(11, 1), kWhite555);
  EXPECT_EQ(canvas.At(9, 1), 0);
  // On a whole pixel boundary there is no partial pixel.
  EXPECT_EQ(canvas.At(14, 1), kWhite555);
  EXPECT_EQ(canvas.At(15, 1), 0);
}

// Each row is sampled once, on its top line: a horizontal edge on the line
// or a hair above it takes the row, one a single unit below it does not
// (the row goes to the next line the edge spans instead).
TEST_F(ScanFixture, HorizontalEdgesTakeRowsByTheirTopLines) {
  struct Case {
    double top, bottom;
    int32_t first_row, last_row;
  } cases[] = {
      {4.0, 8.0, 4, 7},
      {4.0 + 1.0 / 256, 8.0 + 1.0 / 256, 5, 8},
      {4.0 - 1.0 / 256, 8.0 - 1.0 / 256, 4, 7},
      {4.5, 8.5, 5, 8},
  };
  for (const Case& c : cases) {
    Canvas canvas(27, 8, 12);
    SolidFill(kRed, 1);
    ASSERT_EQ(Fill({Square(2, c.top, 6, c.bottom)}, canvas.Whole()), 0);
    for (int32_t row = 0; row < 12; ++row) {
      const bool inside = row >= c.first_row && row <= c.last_row;
      EXPECT_EQ(canvas.At(3, row), inside ? kRed555 : kWhite555) << c.top << " row " << row;
    }
  }
}

TEST_F(ScanFixture, AliasedTriangleApexAndFlatContour) {
  Canvas canvas(27, 20, 20);
  SolidFill(kRed, 0);
  ASSERT_EQ(Fill({{{F(10), F(5)}, {F(15), F(15)}, {F(5), F(15)}, {F(10), F(5)}}}, canvas.Whole()),
            0);
  EXPECT_EQ(canvas.At(10, 5), kWhite555);
  EXPECT_EQ(canvas.At(10, 10), kRed555);
  // A contour on one line fills nothing.
  Canvas flat(27, 20, 20);
  ASSERT_EQ(Fill({{{F(2), F(5)}, {F(15), F(5)}, {F(8), F(5)}}}, flat.Whole()), 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(flat.At(x, 5), kWhite555);
}

TEST_F(ScanFixture, SixtyFiveEdgesOnOneRowAreDrawnWhole) {
  // 33 thin vertical bars: 66 edges crossing every row.
  Canvas canvas(27, 140, 6);
  SolidFill(kRed, 0);
  std::vector<std::vector<GeoPoint>> bars;
  for (int i = 0; i < 33; ++i) bars.push_back(Square(4 * i + 1, 0, 4 * i + 3, 6));
  ASSERT_EQ(Fill(bars, canvas.Whole()), 0);
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(canvas.At(4 * i + 1, 5), kRed555) << i;
    EXPECT_EQ(canvas.At(4 * i + 3, 5), kWhite555) << i;
  }
}

TEST_F(ScanFixture, WideSpansGrowTheCoverageBuffer) {
  Canvas canvas(27, 400, 3);
  SolidFill(kRed, 1);
  ASSERT_EQ(Fill({Square(0.5, 0, 399.5, 3)}, canvas.Whole()), 0);
  EXPECT_GE(context.scanner.capacity, 400);
  EXPECT_EQ(canvas.At(300, 1), kRed555);
  EXPECT_NE(canvas.At(399, 1), kRed555);
}

TEST_F(ScanFixture, NothingOutsideTheClip) {
  Canvas canvas(27, 20, 20);
  SolidFill(kRed, 1);
  RasterTarget clipped = canvas.Clipped(Rect{5, 5, 6, 6});
  ASSERT_EQ(Fill({Square(-100.3, -50.7, 300.2, 90.1)}, &clipped), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x < 11 && y >= 5 && y < 11;
      EXPECT_EQ(canvas.At(x, y), inside ? kRed555 : kWhite555) << x << "," << y;
    }
}

TEST_F(ScanFixture, StripsOfTargetsMatchOneTarget) {
  // A star of crossing edges, anti-aliased, drawn once whole and once in
  // four strips of one surface.
  const std::vector<GeoPoint> star = {{F(20.3), F(1.2)},  {F(31.7), F(37.5)}, {F(2.1), F(14.8)},
                                      {F(38.6), F(15.2)}, {F(8.4), F(37.9)},  {F(20.3), F(1.2)}};
  Canvas whole(27, 40, 40), strips(27, 40, 40);
  SolidFill(0x00336699, 1, -1);
  item.fill.opacity = 200;
  ASSERT_EQ(Fill({star}, whole.Whole()), 0);
  RasterTarget parts[4];
  for (int i = 0; i < 4; ++i) parts[i] = strips.Clipped(Rect{0, 10 * i, 40, 10});
  ASSERT_EQ(Fill({star}, parts, 4), 0);
  EXPECT_EQ(whole.Bytes(), strips.Bytes());
}

}  // namespace
