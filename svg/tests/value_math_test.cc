/*
 * Checks the arithmetic on SVG values: adding, subtracting, scaling, interpolating, copying and
 * comparing. Colours and lengths are tried through their own functions, then values of several
 * types through the Svg_Value calls, which choose the operation by a type code. Path and
 * coordinate lists need storage, so ListFixture keeps one GeoPath per test and its values are
 * ranges in that path; the other tests pass a null path. An interpolation position is the fraction
 * num/den, which may exceed 1.
 */
#include "svg/value_math.h"

#include <gtest/gtest.h>

#include <cstring>

#include "svg/grammar.h"
#include "svg/raster/results.h"

namespace {

// Converts to 1/256ths and truncates; the fractions used here, such as 12.5 (3200) and 0.5 (128),
// are exact.
constexpr Fx8 F(double v) { return static_cast<Fx8>(v * 256); }
// Channels are not masked, so each argument must stay within 0 to 255 or it spills into its
// neighbour.
constexpr SvgColor Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Each channel is limited on its own: 192 + 128 stops at 255, 64 - 96 stops at 0, and a negative
// factor gives black. Interpolation truncates, so half of 255 is 127, and it runs past the end: 10
// + 10 * 3/2 = 25.
TEST(SvgValueMath, Colours) {
  EXPECT_EQ(Svg_ColorAdd(Rgb(192, 128, 64), Rgb(128, 128, 128)), Rgb(255, 255, 192));
  EXPECT_EQ(Svg_ColorSubtract(Rgb(128, 64, 32), Rgb(64, 96, 128)), Rgb(64, 0, 0));
  EXPECT_EQ(Svg_ColorScale(Rgb(64, 32, 16), 5), Rgb(255, 160, 80));
  EXPECT_EQ(Svg_ColorScale(Rgb(64, 32, 16), -1), 0u);
  EXPECT_EQ(Svg_ColorInterpolate(0, Rgb(255, 0, 0), 1, 2), Rgb(127, 0, 0));
  EXPECT_EQ(Svg_ColorInterpolate(Rgb(0, 0, 10), Rgb(0, 0, 20), 3, 2), Rgb(0, 0, 25));
  EXPECT_EQ(Svg_ColorAdd(0xFF000000u, 0x01000000u), 0xFF000000u);  // the top byte is a channel too
}

TEST(SvgValueMath, Lengths) {
  // One interpolation from one length to another at num/den, with the value and unit expected.
  struct Case {
    SvgLength from, to;
    int32_t num, den;
    SvgLength want;
  };
  const SvgLength unset = {0, SVG_UNIT_UNSET};
  // Equal units blend: 10 to 20 px at 1/4 is 12.5. A unitless zero or an unset length counts as
  // zero in the other's unit, so unset to 8 pt gives 4 pt half-way. Other unit pairs cannot blend
  // and keep the first length until num reaches den. The zero in px has a unit, so 8 pt stays 8
  // pt. At 3/2 the last case gives 1 + 2 * 3/2 = 4.
  const Case cases[] = {
      {{F(10), SVG_UNIT_PX}, {F(20), SVG_UNIT_PX}, 1, 4, {F(12.5), SVG_UNIT_PX}},
      {{0, SVG_UNIT_NONE}, {F(5), SVG_UNIT_MM}, 1, 2, {F(2.5), SVG_UNIT_MM}},
      {{F(10), SVG_UNIT_PX}, {F(5), SVG_UNIT_MM}, 1, 2, {F(10), SVG_UNIT_PX}},
      {{F(10), SVG_UNIT_PX}, {F(5), SVG_UNIT_MM}, 2, 2, {F(5), SVG_UNIT_MM}},
      {unset, unset, 1, 2, unset},
      {unset, {F(8), SVG_UNIT_PT}, 1, 2, {F(4), SVG_UNIT_PT}},
      {{F(8), SVG_UNIT_PT}, {0, SVG_UNIT_PX}, 1, 2, {F(8), SVG_UNIT_PT}},
      {{F(1), SVG_UNIT_NONE}, {F(3), SVG_UNIT_NONE}, 3, 2, {F(4), SVG_UNIT_NONE}},
  };
  for (const Case& c : cases) {
    SvgLength out;
    Svg_LengthInterpolate(&c.from, &c.to, &out, c.num, c.den);
    EXPECT_EQ(out.value, c.want.value) << c.num << "/" << c.den;
    EXPECT_EQ(out.unit, c.want.unit) << c.num << "/" << c.den;
  }
  SvgValue a, b, out;
  a.length = {F(10), SVG_UNIT_PX};
  b.length = {F(2), SVG_UNIT_MM};
  // Adding mm to px still returns 0 but yields the first operand unchanged; once the units agree,
  // the subtraction gives 10 - 2 = 8.
  ASSERT_EQ(Svg_ValueAdd(nullptr, SVG_TYPE_LENGTH, &a, &b, &out), 0);
  EXPECT_EQ(out.length.value, F(10));
  EXPECT_EQ(out.length.unit, SVG_UNIT_PX);
  b.length = {F(2), SVG_UNIT_PX};
  Svg_ValueSubtract(nullptr, SVG_TYPE_LENGTH, &a, &b, &out);
  EXPECT_EQ(out.length.value, F(8));
  Svg_ValueScale(nullptr, SVG_TYPE_LENGTH, &a, 3, &out);
  EXPECT_EQ(out.length.value, F(30));
}

TEST(SvgValueMath, NumbersPaintsAndDiscreteTypes) {
  SvgValue from, to, out;
  from.number = F(10);
  to.number = F(20);
  Svg_ValueInterpolate(nullptr, SVG_TYPE_NUMBER, &from, &to, &out, 3, 2);
  EXPECT_EQ(out.number, F(25));  // extrapolates
  Svg_ValueScale(nullptr, SVG_TYPE_NUMBER, &from, 3, &out);
  EXPECT_EQ(out.number, F(30));

  from.keyword = 5;
  to.keyword = 9;
  // Keywords have no middle: 99/100 still gives the first, and the second appears when num equals
  // den.
  Svg_ValueInterpolate(nullptr, SVG_TYPE_KEYWORD, &from, &to, &out, 99, 100);
  EXPECT_EQ(out.keyword, 5);
  Svg_ValueInterpolate(nullptr, SVG_TYPE_KEYWORD, &from, &to, &out, 100, 100);
  EXPECT_EQ(out.keyword, 9);
  // out held 9 from the step before, so reading 5 shows that adding texts copies the first
  // operand.
  Svg_ValueAdd(nullptr, SVG_TYPE_TEXT, &from, &to, &out);
  EXPECT_EQ(out.keyword, 5);

  from.paint = {SVG_PAINT_COLOR, Rgb(0, 0, 0)};
  to.paint = {SVG_PAINT_COLOR, Rgb(255, 0, 0)};
  Svg_ValueInterpolate(nullptr, SVG_TYPE_PAINT, &from, &to, &out, 1, 2);
  EXPECT_EQ(out.paint.kind, SVG_PAINT_COLOR);
  EXPECT_EQ(out.paint.value, Rgb(127, 0, 0));
  // A colour and a server cannot mix, so the paint switches at the end like a keyword.
  to.paint = {SVG_PAINT_SERVER, 42};
  Svg_ValueInterpolate(nullptr, SVG_TYPE_PAINT, &from, &to, &out, 1, 2);
  EXPECT_EQ(out.paint.kind, SVG_PAINT_COLOR);
  Svg_ValueInterpolate(nullptr, SVG_TYPE_PAINT, &from, &to, &out, 2, 2);
  EXPECT_EQ(out.paint.kind, SVG_PAINT_SERVER);
  from.paint = {SVG_PAINT_COLOR, Rgb(200, 0, 0)};
  to.paint = {SVG_PAINT_COLOR, Rgb(100, 0, 0)};
  // Paint colours add per channel with the same limit: 200 + 100 stops at 255.
  Svg_ValueAdd(nullptr, SVG_TYPE_PAINT, &from, &to, &out);
  EXPECT_EQ(out.paint.value, Rgb(255, 0, 0));
  // With currentColor as first operand the sum is expected to be a plain colour of value 0, not
  // the second operand's colour.
  from.paint = {SVG_PAINT_CURRENT_COLOR, 0};
  Svg_ValueAdd(nullptr, SVG_TYPE_PAINT, &from, &to, &out);
  EXPECT_EQ(out.paint.kind, SVG_PAINT_COLOR);
  EXPECT_EQ(out.paint.value, 0u);

  // The marker 31 shows that type 14 reports success without writing out, whereas types 11 and 13
  // are refused.
  out.words[0] = 31;
  EXPECT_EQ(Svg_ValueInterpolate(nullptr, 14, &from, &to, &out, 1, 2), 0);
  EXPECT_EQ(out.words[0], 31);
  EXPECT_EQ(Svg_ValueInterpolate(nullptr, SVG_TYPE_11, &from, &to, &out, 1, 2), SVG_MALFORMED);
  EXPECT_EQ(Svg_ValueInterpolate(nullptr, SVG_TYPE_13, &from, &to, &out, 1, 2), SVG_MALFORMED);
  EXPECT_EQ(Svg_ValueEquals(nullptr, SVG_TYPE_COLOR, &from, &from), 1);
  EXPECT_EQ(Svg_ValueEquals(nullptr, SVG_TYPE_COLOR, &from, &to), 0);
  // Type 20 compares unequal even for a value against itself.
  EXPECT_EQ(Svg_ValueEquals(nullptr, 20, &from, &from), 0);
}

// Path values parsed into one GeoPath.
class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Geo_PathInit(&path_)); }
  void TearDown() override { Geo_PathFree(&path_); }
  // Appends the parsed text to path_ and returns its range. The writer is ended before the next
  // value begins its own. A failed parse is reported with the text, but the test goes on.
  SvgValue Path(const char* text) {
    SvgValue value;
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, &path_, &value.range);
    EXPECT_EQ(Svg_ParsePathData(text, std::strlen(text), &writer, nullptr), 0) << text;
    Geo_WriterEnd(&writer);
    return value;
  }
  // Duplicates a range within the same path, giving the list operations a destination of matching
  // structure that can be overwritten without touching the source.
  SvgValue Copy(const SvgValue& v) {
    SvgValue out;
    EXPECT_EQ(Geo_PathCopyRange(&path_, &v.range, &path_, &out.range, 1), 0);
    return out;
  }
  // Reads number j of command i. The preset -999 matches no expected value, so a read that stores
  // nothing fails the comparison.
  Fx8 At(const SvgValue& v, int32_t i, int32_t j) {
    Fx8 out = -999;
    Geo_PathGetValue(&path_, &v.range, i, j, &out);
    return out;
  }
  GeoPath path_;
};

TEST_F(ListFixture, InterpolatesAndAddsElementByElement) {
  SvgValue from = Path("M0 0L10 20A5 5 0 0 1 4 4");
  SvgValue to = Path("M10 10L20 40A5 5 0 1 1 8 8");
  SvgValue out = Copy(from);
  // The result goes into the existing elements of out, hence the copy above. Half-way, x of the
  // moveto is 5 and y of the line is 30.
  ASSERT_EQ(Svg_ValueInterpolate(&path_, SVG_TYPE_PATH, &from, &to, &out, 1, 2), 0);
  EXPECT_EQ(At(out, 0, 0), F(5));
  EXPECT_EQ(At(out, 1, 1), F(30));
  EXPECT_EQ(At(out, 2, 3), F(0.5));  // an arc flag half-way
  // Overwrites the interpolated numbers: y of the line becomes 20 + 40 = 60.
  ASSERT_EQ(Svg_ValueAdd(&path_, SVG_TYPE_COORDS, &from, &to, &out), 0);
  EXPECT_EQ(At(out, 1, 1), F(60));
  EXPECT_EQ(Svg_ValueEquals(&path_, SVG_TYPE_PATH, &from, &to), 0);
  EXPECT_EQ(Svg_ValueCopy(&path_, SVG_TYPE_PATH, &to, &out), 0);
  EXPECT_EQ(Svg_ValueEquals(&path_, SVG_TYPE_PATH, &out, &to), 1);

  // Empty operands give the other range; subtraction copies the first.
  SvgValue empty;
  empty.range = kGeoRangeFailed;
  SvgValue sum;
  ASSERT_EQ(Svg_ValueAdd(&path_, SVG_TYPE_COORDS, &empty, &to, &sum), 0);
  // Equal first positions mean the sum refers to the operand's own elements, not to a duplicate,
  // so changing one would change the other.
  EXPECT_EQ(sum.range.first, to.range.first);
  Svg_ValueSubtract(&path_, SVG_TYPE_COORDS, &from, &to, &sum);
  EXPECT_EQ(sum.range.first, from.range.first);
}

// Lists combine only when their commands match one by one. "M0 0H10" has as many commands as from
// but another kind, and "M0 0" has too few. Copying needs a matching destination too, and adding
// is as strict as interpolating.
TEST_F(ListFixture, DifferentStructuresFail) {
  SvgValue from = Path("M0 0L10 20");
  SvgValue other = Path("M0 0H10");
  SvgValue shorter = Path("M0 0");
  SvgValue out = Copy(from);
  EXPECT_EQ(Svg_ValueInterpolate(&path_, SVG_TYPE_PATH, &from, &other, &out, 1, 2), SVG_MALFORMED);
  EXPECT_EQ(Svg_ValueInterpolate(&path_, SVG_TYPE_PATH, &from, &shorter, &out, 1, 2),
            SVG_MALFORMED);
  EXPECT_EQ(Svg_ValueCopy(&path_, SVG_TYPE_PATH, &other, &out), SVG_MALFORMED);
  EXPECT_EQ(Svg_ValueAdd(&path_, SVG_TYPE_COORDS, &from, &other, &out), SVG_MALFORMED);
}

}  // namespace
