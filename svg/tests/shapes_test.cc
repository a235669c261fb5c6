/*
 * Checks how SVG shape geometry becomes path commands by writing outlines into a real path and
 * reading them back. The fixture holds one path and the range of the outline written last; a
 * conversion runs through a writer, and a cursor then turns that range into text for the expected
 * tables. Other tests read single values through the range, rewrite an outline in place or copy it
 * to another path. Coordinates are fixed-point with 8 fraction bits, so 1.0 is stored as 256.
 */
#include "svg/shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "svg/raster/results.h"

namespace {

// F(20) is 5120; the cast cuts anything finer than 1/256 toward zero.
constexpr Fx8 F(double v) { return static_cast<Fx8>(v * 256); }

SvgLength L(double v, int32_t unit = SVG_UNIT_NONE) { return {F(v), unit}; }
// The unit is what marks the length as absent; a given zero has value 0 too.
const SvgLength kUnset = {0, SVG_UNIT_UNSET};

// Outlines written into one path, read back as "kind/flags: values".
class ShapeFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Geo_PathInit(&path_)); }
  void TearDown() override { Geo_PathFree(&path_); }

  template <typename Record>
  std::string Outline(const Record& rec, int (*to_path)(const Record*, GeoPathWriter*)) {
    // Once the writer has ended, range_ names the new outline, so a test that still needs the
    // previous one has to copy range_ first.
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, &path_, &range_);
    int result = to_path(&rec, &writer);
    Geo_WriterEnd(&writer);
    EXPECT_EQ(result, 0);
    return Commands();
  }

  std::string Commands() {
    std::string out;
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, &path_, &range_);
    while (Geo_CursorNext(&cursor)) {
      const GeoPathCommand* c = Geo_CursorCommand(&cursor);
      if (!out.empty()) out += "; ";
      out += std::to_string(c->kind) + "/" + std::to_string(c->relative) + ":";
      const Fx8* v = Geo_CursorValues(&cursor);
      for (int32_t i = 0; i < c->value_count; ++i) {
        out += " ";
        // Whole numbers print bare and others with six decimals: 640 gives 2.500000.
        out += v[i] % 256 == 0 ? std::to_string(v[i] / 256) : std::to_string(v[i] / 256.0);
      }
    }
    Geo_CursorEnd(&cursor);
    return out;
  }

  GeoPath path_;
  GeoPathRange range_ = kGeoRangeNone;
};

TEST_F(ShapeFixture, Rectangles) {
  struct Case {
    SvgRectGeom rec;  // x, y, rx, ry, width, height
    const char* outline;
  };
  // In the first row ry is unset and takes rx's 30, then is cut to half the height, 25. The
  // horizontal edge keeps 100 - 2 * 30 = 40 and the vertical one 50 - 2 * 25 = 0. A negative or
  // unset size collapses the outline but still writes the same ten commands. In the last row the
  // percentages stay unresolved: x remains 10, and a flag above the relative bit marks it.
  const Case cases[] = {
      {{L(0), L(0), L(30), kUnset, L(100), L(50)},
       "0/0: 0 0; 0/1: 0 25; 9/1: 30 25 0 0 1 30 -25; 3/1: 40; 9/1: 30 25 0 0 1 30 25; 4/1: 0; "
       "9/1: 30 25 0 0 1 -30 25; 3/1: -40; 9/1: 30 25 0 0 1 -30 -25; 1/0:"},
      {{L(1), L(2), L(80), kUnset, L(100), L(50)},
       "0/0: 1 2; 0/1: 0 25; 9/1: 50 25 0 0 1 50 -25; 3/1: 0; 9/1: 50 25 0 0 1 50 25; 4/1: 0; "
       "9/1: 50 25 0 0 1 -50 25; 3/1: 0; 9/1: 50 25 0 0 1 -50 -25; 1/0:"},
      {{L(3), L(4), kUnset, kUnset, L(-10), L(50)},
       "0/0: 3 4; 0/1: 0 0; 9/1: 0 0 0 0 0 0 0; 3/1: 0; 9/1: 0 0 0 0 0 0 0; 4/1: 0; "
       "9/1: 0 0 0 0 0 0 0; 3/1: 0; 9/1: 0 0 0 0 0 0 0; 1/0:"},
      {{L(3), L(4), kUnset, kUnset, L(10), kUnset},
       "0/0: 3 4; 0/1: 0 0; 9/1: 0 0 0 0 0 0 0; 3/1: 0; 9/1: 0 0 0 0 0 0 0; 4/1: 0; "
       "9/1: 0 0 0 0 0 0 0; 3/1: 0; 9/1: 0 0 0 0 0 0 0; 1/0:"},
      {{L(10, SVG_UNIT_PERCENT), L(1, SVG_UNIT_IN), kUnset, L(2), L(50, SVG_UNIT_PERCENT), L(20)},
       "0/2: 10 90; 0/3: 0 2; 9/3: 2 2 0 0 1 2 -2; 3/3: 46; 9/3: 2 2 0 0 1 2 2; 4/3: 16; "
       "9/3: 2 2 0 0 1 -2 2; 3/3: -46; 9/3: 2 2 0 0 1 -2 -2; 1/0:"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outline(c.rec, Svg_RectToPath), c.outline);
}

TEST_F(ShapeFixture, CirclesEllipsesAndLines) {
  // The radius comes first, then the centre. The path moves to the centre, then up by the radius,
  // and goes round in a quarter and a three-quarter arc: (50, 40) to (60, 50) and back.
  SvgCircleGeom circle = {L(10), L(50), L(50)};
  EXPECT_EQ(Outline(circle, Svg_CircleToPath),
            "0/0: 50 50; 0/1: 0 -10; 9/1: 10 10 0 0 1 10 10; 9/1: 10 10 0 1 1 -10 -10; 1/0:");
  circle = {L(-5), L(7), L(8)};
  EXPECT_EQ(Outline(circle, Svg_CircleToPath),
            "0/0: 7 8; 0/1: 0 0; 9/1: 0 0 0 0 1 0 0; 9/1: 0 0 0 1 1 0 0; 1/0:");
  circle = {L(10, SVG_UNIT_PERCENT), L(1), L(2, SVG_UNIT_PERCENT)};
  EXPECT_EQ(Outline(circle, Svg_CircleToPath),
            "0/4: 1 2; 0/7: 0 -10; 9/9: 10 10 0 0 1 10 10; 9/9: 10 10 0 1 1 -10 -10; 1/0:");
  // An unset ry counts as 0 here and does not follow rx.
  SvgEllipseGeom ellipse = {L(20), kUnset, L(0), L(0)};
  EXPECT_EQ(Outline(ellipse, Svg_EllipseToPath),
            "0/0: 0 0; 0/1: 0 0; 9/1: 20 0 0 0 1 20 0; 9/1: 20 0 0 1 1 -20 0; 1/0:");
  SvgLineGeom line = {L(1), L(2, SVG_UNIT_PERCENT), L(1, SVG_UNIT_PERCENT), kUnset};
  EXPECT_EQ(Outline(line, Svg_LineToPath), "0/4: 1 2; 2/2: 1 0");
}

TEST_F(ShapeFixture, StarVertices) {
  // Vertices step by 36 degrees from 72, outer and inner radius in turn: vertex 0 is 10 * (cos 72,
  // sin 72) = (3.09, 9.51), vertex 1 is 5 * (cos 108, sin 108) = (-1.55, 4.76).
  SvgStarGeom star = {kUnset, kUnset, L(10), L(5)};
  Outline(star, Svg_StarToPath);
  ASSERT_EQ(range_.count, 11);
  auto near = [&](int32_t command, double x, double y) {
    Fx8 vx, vy;
    ASSERT_EQ(Geo_PathGetValue(&path_, &range_, command, 0, &vx), 0);
    ASSERT_EQ(Geo_PathGetValue(&path_, &range_, command, 1, &vy), 0);
    EXPECT_NEAR(vx / 256.0, x, 0.02) << command;
    EXPECT_NEAR(vy / 256.0, y, 0.02) << command;
  };
  near(0, 3.09, 9.51);
  near(1, -1.55, 4.76);
  near(8, 10, 0);  // 360 degrees
  star.inner = kUnset;  // a missing radius collapses the star onto its centre
  star.cx = L(4);
  Outline(star, Svg_StarToPath);
  near(0, 4, 0);
  near(5, 4, 0);
}

TEST_F(ShapeFixture, ValueStepRewritesInPlace) {
  SvgRectGeom rec = {L(0), L(0), kUnset, kUnset, L(10), L(10)};
  Outline(rec, Svg_RectToPath);
  const GeoPathRange outline = range_;
  rec.width = L(20);
  ASSERT_EQ(Svg_RectValues(&rec, &path_, &outline), 0);
  Fx8 w;
  // Command 3 is the first horizontal edge; with both radii unset it is as long as the width.
  Geo_PathGetValue(&path_, &outline, 3, 0, &w);
  EXPECT_EQ(w, F(20));
  SvgLineGeom line = {L(0), L(0), L(1), L(1)};
  EXPECT_EQ(Svg_LineValues(&line, &path_, &outline), SVG_MALFORMED);  // other structure
}

}  // namespace

namespace {

// A copied outline keeps the percentage flags above the relative bit, so an
// absolute command from a percentage does not turn relative on the way.
TEST_F(ShapeFixture, ACopiedOutlineKeepsItsFlags) {
  const SvgRectGeom rect = {L(10, SVG_UNIT_PERCENT), L(1, SVG_UNIT_IN), kUnset, L(2),
                            L(50, SVG_UNIT_PERCENT), L(20)};
  const std::string original = Outline(rect, Svg_RectToPath);
  GeoPath copy;
  ASSERT_TRUE(Geo_PathInit(&copy));
  GeoPathRange copied = kGeoRangeNone;
  ASSERT_EQ(Geo_PathCopyRange(&path_, &range_, &copy, &copied, 1), 0);
  Geo_PathFree(&path_);
  // path_ takes over the copy's storage, which TearDown then frees once; that is why the old path
  // is freed first and copy is not freed here.
  path_ = copy;
  range_ = copied;
  EXPECT_EQ(Commands(), original);
}

}  // namespace
