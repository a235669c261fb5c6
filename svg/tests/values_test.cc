/*
 * Checks lengths, viewport fitting, paints, gradients, shape geometry, text position lists and
 * animation values against fixed results. Most expected numbers are Fx8, where 256 is one unit,
 * and matrix entries use 65536 for one, so comparisons are exact and the rounding itself is under
 * test. Plain value tests fill a struct through a setter and read its fields; the viewport tests
 * share a fixture whose attributes they change before fitting again. The text list test works on
 * one path in steps that build on each other, so their order matters.
 */
#include "svg/values.h"

#include <gtest/gtest.h>

#include "svg/raster/results.h"

namespace {

// The cast cuts toward zero, so F(33.3) is 8524 (from 8524.8); multiples of 1/256 come out exact.
constexpr Fx8 F(double v) { return static_cast<Fx8>(v * 256); }

TEST(SvgValues, UnitsToUserUnits) {
  struct Case {
    Fx8 value;
    int32_t unit;
    Fx8 user;
  };
  // An inch is 90 units, a pica 15 and a point 1.25. 10 mm and 1 cm must both give 9000 in Fx8
  // (35.15625 x 256), not the 35.43 of 90 / 2.54. Em, ex, px and percent pass through unchanged.
  const Case cases[] = {
      {F(1), SVG_UNIT_IN, F(90)},      {F(10), SVG_UNIT_MM, F(35.15625)},
      {F(2), SVG_UNIT_PC, F(30)},      {F(8), SVG_UNIT_PT, F(10)},
      {F(1), SVG_UNIT_CM, F(35.15625)}, {F(3), SVG_UNIT_EM, F(3)},
      {F(3), SVG_UNIT_EX, F(3)},       {F(5), SVG_UNIT_PX, F(5)},
      {F(50), SVG_UNIT_PERCENT, F(50)}, {0, SVG_UNIT_UNSET, 0},
      {F(-1), SVG_UNIT_IN, F(-90)},    {-1, SVG_UNIT_PT, -1},  // -1.25 / 256 truncates to -1
  };
  for (const Case& c : cases) {
    SvgLength length;
    Svg_LengthSet(&length, c.value, c.unit);
    Fx8 out = 0;
    EXPECT_EQ(Svg_LengthToUser(&length, &out), c.user) << c.value << " unit " << c.unit;
    EXPECT_EQ(out, c.user);
  }
}

TEST(SvgValues, LengthSettersAndPercentages) {
  SvgLength length;
  Svg_LengthSetFraction(&length, 1, 3, SVG_UNIT_PX);
  EXPECT_EQ(length.value, 85);
  // 256 / 3 is 85.33; the negative case must cut toward zero as well, since rounding down would
  // give -86.
  Svg_LengthSetFraction(&length, -1, 3, SVG_UNIT_PX);
  EXPECT_EQ(length.value, -85);
  Svg_LengthSetUnset(&length);
  EXPECT_EQ(length.value, 0);
  EXPECT_EQ(length.unit, SVG_UNIT_UNSET);
  Svg_LengthSetInt(&length, -50, SVG_UNIT_PERCENT);
  EXPECT_EQ(Svg_LengthResolve(&length, F(200), nullptr), F(-100));
  Svg_LengthSetInt(&length, 50, SVG_UNIT_PERCENT);
  EXPECT_EQ(Svg_LengthResolve(&length, F(200), nullptr), F(100));
  Svg_LengthSet(&length, F(33.3), SVG_UNIT_PERCENT);  // 8524 x 25600 / 25600: no early cut
  EXPECT_EQ(Svg_LengthResolve(&length, F(100), nullptr), 8524);
  Svg_LengthSetInt(&length, 10, SVG_UNIT_PERCENT);  // 10 % stays 0.1, not 25 / 256
  // Cutting 10 % to 25 / 256 first would give about 97.66 here instead of 100.
  EXPECT_EQ(Svg_LengthResolve(&length, F(1000), nullptr), F(100));
  Svg_LengthSetInt(&length, 1, SVG_UNIT_IN);
  EXPECT_EQ(Svg_LengthResolve(&length, F(100), nullptr), F(90));
  SvgLength a = {F(1), SVG_UNIT_PX}, b = {F(1), SVG_UNIT_NONE};
  EXPECT_EQ(Svg_LengthEquals(&a, &a), 1);
  EXPECT_EQ(Svg_LengthEquals(&a, &b), 0);
}

// A viewBox of 0 0 100 50 shown in a viewport of 200 x 200.
class ViewportFixture : public ::testing::Test {
 protected:
  // Googletest runs this before each TEST_F on a new fixture, so changes to attrs_ do not carry
  // over. The aspect stays unset, which the first check of MeetSliceAndNone relies on.
  void SetUp() override {
    Svg_ViewportAttrsInit(&attrs_);
    Svg_LengthSetInt(&attrs_.width, 200, SVG_UNIT_PX);
    Svg_LengthSetInt(&attrs_.height, 200, SVG_UNIT_PX);
    Geo_RectSet(&attrs_.view_box, 0, 0, F(100), F(50));
  }
  GeoRect Shown() {
    GeoRect viewport, shown;
    Svg_ViewportFit(&attrs_, &reference_, &viewport, &shown);
    return shown;
  }
  SvgViewportAttrs attrs_;
  GeoPoint reference_ = {F(240), F(320)};
};

void ExpectRect(const GeoRect& r, double x, double y, double w, double h) {
  EXPECT_EQ(r.x, F(x));
  EXPECT_EQ(r.y, F(y));
  EXPECT_EQ(r.width, F(w));
  EXPECT_EQ(r.height, F(h));
}

TEST_F(ViewportFixture, InitialAttributesFillTheReference) {
  SvgViewportAttrs fresh;
  Svg_ViewportAttrsInit(&fresh);
  EXPECT_EQ(Svg_AspectRatioIsUnset(&fresh.aspect), 1);
  EXPECT_EQ(Geo_RectIsUnset(&fresh.view_box), 1);
  GeoRect viewport, shown;
  // With width, height and view box unset, the viewport takes the reference size and shows the
  // same area, so the matrix is the identity.
  Svg_ViewportFit(&fresh, &reference_, &viewport, &shown);
  ExpectRect(viewport, 0, 0, 240, 320);
  ExpectRect(shown, 0, 0, 240, 320);
  GeoMatrix m;
  Svg_ViewportMatrix(&fresh, &reference_, &m);
  GeoMatrix identity;
  Geo_MatrixIdentity(&identity);
  EXPECT_EQ(Geo_MatrixEquals(&m, &identity), 1);
}

TEST_F(ViewportFixture, MeetSliceAndNone) {
  // Meet takes the smaller of the scales 200 / 100 = 2 and 200 / 50 = 4, so 200 / 2 = 100 units
  // show each way. Centring the 50 high box gives y = (50 - 100) / 2 = -25.
  ExpectRect(Shown(), 0, -25, 100, 100);  // unset: xMidYMid meet
  attrs_.aspect = {SVG_ASPECT_SLICE, SVG_ALIGN_XMID_YMID};
  // Slice takes the larger scale, 4, so 50 units show each way: x is (100 - 50) / 2 = 25 here and
  // 100 - 50 = 50 for xMax.
  ExpectRect(Shown(), 25, 0, 50, 50);
  attrs_.aspect = {SVG_ASPECT_SLICE, SVG_ALIGN_XMAX_YMAX};
  ExpectRect(Shown(), 50, 0, 50, 50);
  attrs_.aspect = {0, SVG_ALIGN_XMIN_YMAX};
  ExpectRect(Shown(), 0, -50, 100, 100);
  attrs_.aspect = {0, SVG_ALIGN_NONE};
  ExpectRect(Shown(), 0, 0, 100, 50);
  GeoMatrix m;
  Svg_ViewportMatrix(&attrs_, &reference_, &m);
  EXPECT_EQ(m.m00, 2 * 65536);
  EXPECT_EQ(m.m11, 4 * 65536);

  attrs_.aspect = {0, SVG_ALIGN_XMID_YMID};
  Svg_ViewportMatrix(&attrs_, &reference_, &m);  // scale 2, then down by 50
  EXPECT_EQ(m.m00, 2 * 65536);
  EXPECT_EQ(m.m11, 2 * 65536);
  EXPECT_EQ(m.m02, 0);
  // The shift is in viewport units: 25 units above the box times the scale 2.
  EXPECT_EQ(m.m12, 50 * 65536);
}

TEST_F(ViewportFixture, ZeroSizesShowNothing) {
  Geo_RectSet(&attrs_.view_box, F(5), F(6), 0, F(50));
  ExpectRect(Shown(), 5, 6, 0, 0);
  GeoMatrix m;
  Svg_ViewportMatrix(&attrs_, &reference_, &m);
  EXPECT_EQ(m.m00, 0);
  EXPECT_EQ(m.m11, 0);
  Geo_RectSet(&attrs_.view_box, F(5), F(6), F(10), F(10));
  Svg_LengthSetInt(&attrs_.width, 0, SVG_UNIT_PX);
  ExpectRect(Shown(), 5, 6, 0, 0);
  // Without a view box there is no origin to keep, and the zero width empties both sizes although
  // the height is still 200.
  Geo_RectSetUnset(&attrs_.view_box);
  ExpectRect(Shown(), 0, 0, 0, 0);
}

TEST(SvgValues, PaintsGradientsAndGeometry) {
  SvgPaint paint;
  Svg_PaintSetColor(&paint, 0x123456);
  EXPECT_EQ(paint.kind, SVG_PAINT_COLOR);
  Svg_PaintSetServer(&paint, 77);
  EXPECT_EQ(paint.kind, SVG_PAINT_SERVER);
  EXPECT_EQ(paint.value, 77u);
  Svg_PaintSetCurrentColor(&paint);
  EXPECT_EQ(paint.kind, SVG_PAINT_CURRENT_COLOR);
  Svg_PaintSetNone(&paint);
  EXPECT_EQ(paint.kind, SVG_PAINT_NONE);

  SvgGradientAttrs g;
  Svg_GradientAttrsInit(&g, SVG_GRADIENT_LINEAR);
  EXPECT_EQ(g.units, SVG_UNITS_BOUNDING_BOX);
  EXPECT_EQ(g.transform.m00, 65536);
  EXPECT_EQ(g.lengths[1].value, F(100));
  EXPECT_EQ(g.lengths[1].unit, SVG_UNIT_PERCENT);
  // Both gradient kinds share the lengths array, so an index has its own initial value in each
  // kind; the second call must overwrite what the first one left.
  Svg_GradientAttrsInit(&g, SVG_GRADIENT_RADIAL);
  EXPECT_EQ(g.lengths[2].value, F(50));
  EXPECT_EQ(g.lengths[3].unit, SVG_UNIT_UNSET);

  SvgRectGeom a, b;
  Svg_RectGeomClear(&a);
  EXPECT_EQ(a.height.unit, SVG_UNIT_UNSET);
  SvgLength x = {F(1), 0}, y = {F(2), 0}, rx = {F(3), 0}, ry = {F(4), 0}, w = {F(5), 0},
            h = {F(6), 0};
  Svg_RectGeomSet(&a, &x, &y, &rx, &ry, &w, &h);
  b = a;
  EXPECT_EQ(Svg_RectGeomEquals(&a, &b), 1);
  b.ry.unit = SVG_UNIT_PX;
  EXPECT_EQ(Svg_RectGeomEquals(&a, &b), 0);
  SvgCircleGeom c;
  Svg_CircleGeomSet(&c, &x, &y, &rx);  // cx, cy, r -> r, cx, cy
  EXPECT_EQ(c.r.value, F(3));
  EXPECT_EQ(c.cx.value, F(1));
  SvgEllipseGeom e;
  Svg_EllipseGeomSet(&e, &x, &y, &rx, &ry);
  EXPECT_EQ(e.rx.value, F(3));
  EXPECT_EQ(e.cy.value, F(2));
  SvgBoxGeom box;
  Svg_BoxGeomClear(&box);
  EXPECT_EQ(box.width.unit, SVG_UNIT_UNSET);
}

TEST(SvgValues, TextPositionLists) {
  GeoPath path;
  ASSERT_TRUE(Geo_PathInit(&path));
  SvgTextPositions lists;
  Svg_TextPositionsInit(&lists);
  EXPECT_EQ(lists.lists[SVG_TEXT_ROTATE].count, -1);
  // y already has values: it is left alone.
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path, &lists.lists[SVG_TEXT_Y]);
  Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0);
  Geo_WriterAddValue(&writer, F(7));
  Geo_WriterEnd(&writer);
  const GeoPathRange y = lists.lists[SVG_TEXT_Y];
  ASSERT_EQ(Svg_TextPositionsComplete(&lists, &path), 0);
  EXPECT_EQ(lists.lists[SVG_TEXT_Y].first, y.first);
  Fx8 v = -1;
  EXPECT_EQ(Geo_PathGetValue(&path, &lists.lists[SVG_TEXT_X], 0, 0, &v), 0);
  EXPECT_EQ(v, 0);

  SvgTextPositions copy;
  Svg_TextPositionsInit(&copy);
  ASSERT_EQ(Svg_TextPositionsCopy(&lists, &path, &copy, &path), 0);
  EXPECT_EQ(Svg_TextPositionsEqual(&lists, &path, &copy, &path), 1);
  // If the copy shared its ranges with the source, this write would change both and they would
  // still compare equal.
  Geo_PathSetValue(&path, &copy.lists[SVG_TEXT_Y], 0, 0, F(9));
  EXPECT_EQ(Svg_TextPositionsEqual(&lists, &path, &copy, &path), 0);
  ASSERT_EQ(Svg_TextPositionsCopyValues(&lists, &path, &copy, &path), 0);
  EXPECT_EQ(Svg_TextPositionsEqual(&lists, &path, &copy, &path), 1);
  // The dy list now has a number command without values, so it no longer matches the source's
  // shape and copying into it in place must be refused.
  Geo_WriterBegin(&writer, &path, &copy.lists[SVG_TEXT_DY]);
  Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0);
  Geo_WriterEnd(&writer);
  EXPECT_EQ(Svg_TextPositionsCopyValues(&lists, &path, &copy, &path), SVG_MALFORMED);
  Geo_PathFree(&path);
}

TEST(SvgValues, InitialValuesByType) {
  struct Case {
    int32_t type;
    int result;
    int32_t w0, w1;
  };
  const Case cases[] = {
      {0, 0, 5, 5},  {1, 0, 0, 5},   {2, 0, 0, 5},   {3, 0, 0, 5},  {4, 0, 0, 0},
      {5, 0, 0, 5},  {6, 0, 5, 0},   {7, 0, -1, -1}, {8, 0, 0, -1}, {9, 0, 0, -1},
      {10, 0, 0, -1}, {11, 0, -1, -1}, {12, 0, 0, -1}, {13, 0, 0, -1}, {14, -8, 5, 5},
  };
  for (const Case& c : cases) {
    SvgValue value;
    // The 5 marks words the call leaves alone: both for types 0 and 14, the first for type 6, the
    // second for types 1, 2, 3 and 5.
    value.words[0] = value.words[1] = 5;
    EXPECT_EQ(Svg_ValueSetInitial(&value, c.type), c.result) << c.type;
    EXPECT_EQ(value.words[0], c.w0) << c.type;
    EXPECT_EQ(value.words[1], c.w1) << c.type;
    const bool combines = c.type == 2 || c.type == 3 || c.type == 4 || c.type == 6 ||
                          c.type == 8 || c.type == 10 || c.type == 12;
    EXPECT_EQ(Svg_ValueTypeIsAdditive(c.type), combines) << c.type;
    EXPECT_EQ(Svg_ValueTypeIsInterpolable(c.type), combines) << c.type;
  }
}

}  // namespace
