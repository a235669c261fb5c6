// The drawing context: shapes into targets, the drawable range, rectangle
// fills and text through a font service.
#include <gtest/gtest.h>

#include "svg/raster/context.h"
#include "svg/raster/tests/raster_support.h"

namespace {

// All three 5-bit channels full and bit 15 clear. The tests compare pixels that no drawing should
// have reached with this value.
constexpr uint16_t kWhite555 = 0x7FFF;

// The path reaches x 20000, far past the 20-pixel canvas, and row 5 crosses it. Clipping alone
// would paint that row, so white pixels show that fill and stroke were both dropped. The call
// still returns 0 and reports the full bounds, so a caller cannot tell from the result that
// nothing was drawn.
TEST_F(ContextFixture, ShapesOutsideTheDrawableRangeAreSkipped) {
  Canvas canvas(27, 20, 20);
  SolidFill(0x00FF0000, 0);
  SolidStroke(0x000000FF, 2, 0);
  TestPath far;
  far.Add(GEO_MOVETO, {2, 2}).Add(GEO_LINETO, {20000, 2, 20000, 10, 2, 10}).Add(GEO_CLOSEPATH, {});
  Rect bounds;
  EXPECT_EQ(Ras_DrawShape(&item, &far.path, &far.range, canvas.Whole(), 1, &bounds), 0);
  EXPECT_GE(bounds.x + bounds.width, 20000);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(canvas.At(x, 5), kWhite555);
}

// The stroke of width 2 straddles the outline at 5 and 15, so it covers 4 to 16: bounds x 4, width
// 12. Row 5 belongs to both fill and stroke and must be blue (0x001F), which fixes the order: the
// stroke goes over the fill. Row 3 is the last untouched one above.
TEST_F(ContextFixture, FillAndStrokeAndTheirBounds) {
  Canvas canvas(27, 20, 20);
  SolidFill(0x00FF0000, 0);
  SolidStroke(0x000000FF, 2, 0);
  TestPath square;
  square.Add(GEO_MOVETO, {5, 5}).Add(GEO_LINETO, {15, 5, 15, 15, 5, 15}).Add(GEO_CLOSEPATH, {});
  Rect bounds;
  ASSERT_EQ(Ras_DrawShape(&item, &square.path, &square.range, canvas.Whole(), 1, &bounds), 0);
  EXPECT_EQ(bounds.x, 4);
  EXPECT_EQ(bounds.width, 12);
  EXPECT_EQ(canvas.At(10, 10), 0x7C00);
  EXPECT_EQ(canvas.At(10, 5), 0x001F);
  EXPECT_EQ(canvas.At(10, 3), kWhite555);

  // Neither part: nothing drawn, yet the bounds of the fill polygon.
  Ras_SpecSetNone(&item, RAS_FILL);
  Ras_SpecSetNone(&item, RAS_STROKE);
  Canvas untouched(27, 20, 20);
  ASSERT_EQ(Ras_DrawShape(&item, &square.path, &square.range, untouched.Whole(), 1, &bounds), 0);
  EXPECT_EQ(untouched.At(10, 10), kWhite555);
  ASSERT_EQ(Ras_ShapeBounds(&item, &square.path, &square.range, &bounds), 0);
  // With the stroke set to none the box no longer grows by half its width: 5 to 15 instead of 4 to
  // 16.
  EXPECT_EQ(bounds.x, 5);
  EXPECT_EQ(bounds.width, 10);
}

TEST_F(ContextFixture, FillRectDrawsIntoTheFirstTargetOnly) {
  Canvas a(27, 10, 10), b(27, 10, 10);
  SolidFill(0x0000FF00, 0);
  RasterTarget targets[2] = {*a.Whole(), *b.Whole()};
  const Rect rect = {2, 2, 4, 4};
  Rect out;
  ASSERT_EQ(Ras_FillRect(&item, &rect, targets, 2, &out), 0);
  EXPECT_EQ(a.At(3, 3), 0x03E0);
  EXPECT_EQ(b.At(3, 3), kWhite555);
  EXPECT_EQ(out.width, 4);
  // Half outside the target: the inside part only.
  const Rect half = {7, -3, 10, 6};
  // The rectangle spans x 7 to 17 and y -3 to 3, which leaves columns 7 to 9 and rows 0 to 2.
  // Pixel (9, 3) is the first one below, as the bottom edge is exclusive.
  ASSERT_EQ(Ras_FillRect(&item, &half, targets, 1, &out), 0);
  EXPECT_EQ(a.At(9, 0), 0x03E0);
  EXPECT_EQ(a.At(9, 3), kWhite555);
}

TEST(ContextGeometryTest, MatrixHelpers) {
  // Elements are 16.16, so 65536 is 1.0. A matrix with only a translation (here 5) still counts as
  // plain; the second one doubles x and leaves y alone.
  const GeoMatrix plain = {65536, 0, 5 << 16, 0, 65536, 0};
  const GeoMatrix scale = {131072, 0, 0, 0, 65536, 0};
  EXPECT_EQ(Ras_MatrixIsPlain(&plain), 1);
  EXPECT_EQ(Ras_MatrixIsPlain(&scale), 0);
  Fx8 s;
  // The width goes in as whole units and comes out as Fx8: 10 under the horizontal factor 2 gives
  // F(20), although the vertical factor is 1.
  Ras_StrokeScale(&s, &scale, 10);
  EXPECT_EQ(s, F(20));
  Ras_StrokeScale(&s, &scale, 0);
  EXPECT_EQ(s, 0);
  const Rect small = {0, 0, 100, 100}, huge = {0, 0, 2000000, 10};
  EXPECT_EQ(Ras_TransformFits(&small, &scale), 1);
  EXPECT_EQ(Ras_TransformFits(&huge, &scale), 0);
}

// A font service whose glyphs are boxes: every character advances half the
// size and its box is filled but for the last column.
struct BoxFont {
  int32_t size;
};

// Sizes below 1 are raised to 1. The font is a heap object that the caller must hand back to
// ReleaseBoxFont.
void* CreateBoxFont(void*, FrameRecord*, const char*, const FontServiceDescription* d, int32_t) {
  return new BoxFont{d->size < 1 ? 1 : d->size};
}
void ReleaseBoxFont(void*, FrameRecord*, void* font) {
  delete static_cast<BoxFont*>(font);
}
// Only the length counts, the characters are not read. The half size is truncated before the
// product: size 10 and three characters give 3 * 5 = 15.
int32_t BoxWidth(void*, FrameRecord*, void* font, const uint8_t*, int32_t length, int32_t) {
  return length * (static_cast<BoxFont*>(font)->size / 2);
}
// The second value is the remainder of the first, so the two add up to the size despite
// truncation: size 10 gives 7 and 3.
int32_t BoxMetrics(void*, FrameRecord*, void* font, int32_t out[5]) {
  const int32_t size = static_cast<BoxFont*>(font)->size;
  out[0] = size * 3 / 4;
  out[1] = size - out[0];
  out[2] = size;
  out[3] = out[4] = 0;
  return out[0];
}
void BoxDraw(void*, FrameRecord*, PixelSurface* surface, void* font, const uint8_t*, int32_t length,
             int32_t, int32_t x, int32_t y, int32_t, int32_t height, uint32_t colour) {
  // Must be the same advance as in BoxWidth. At size 10 each box fills 4 columns and leaves the
  // fifth empty, the gap that the pixel tests look for.
  const int32_t advance = static_cast<BoxFont*>(font)->size / 2;
  for (int32_t i = 0; i < length; ++i) {
    const Rect box = {x + i * advance, y, advance - 1, height};
    Ras_FillSurfaceRect(surface, &box, colour);
  }
}

// The table is registered by address and lives in the fixture, so a test can clear a slot after
// SetUp and the next draw sees the change.
struct TextFixture : ContextFixture {
  FontServiceFuncs funcs = {CreateBoxFont, ReleaseBoxFont, BoxWidth, BoxMetrics, BoxDraw};
  const uint8_t* text = reinterpret_cast<const uint8_t*>("abc");
  void SetUp() override {
    ContextFixture::SetUp();
    Ras_ContextSetTextFuncs(&context, &funcs);
    item.font_size = 10;
    SolidFill(0x00FF0000, 0);
  }
};

TEST_F(TextFixture, MeasuredRectangles) {
  Rect r;
  int32_t advance;
  // The given y is the bottom of the box: 20 with a height of 10 puts the top at 10.
  ASSERT_EQ(Ras_MeasureText(&item, nullptr, nullptr, F(4), F(20), 0, text, 3, &r, &advance), 0);
  EXPECT_EQ(advance, 15);
  EXPECT_EQ(r.x, 4);
  EXPECT_EQ(r.y, 10);
  EXPECT_EQ(r.width, 15);
  EXPECT_EQ(r.height, 10);
  // Turned by 90 degrees about the origin: 10 wide and 15 high.
  ASSERT_EQ(Ras_MeasureText(&item, nullptr, nullptr, F(4), F(20), F(90), text, 3, &r, &advance), 0);
  EXPECT_NEAR(r.width, 10, 1);
  EXPECT_NEAR(r.height, 15, 1);
  EXPECT_NEAR(r.x, 4, 1);
  item.font_size = 0;
  ASSERT_EQ(Ras_MeasureText(&item, nullptr, nullptr, F(4), F(20), 0, text, 3, &r, &advance), 0);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.x, 4);
}

TEST_F(TextFixture, DirectAndMaskedPathsDrawTheSameBoxes) {
  // Direct: plain matrix, full opacity, device size equal to the font's.
  Canvas direct(27, 30, 20), masked(27, 30, 20);
  item.fill.opacity = 255;
  Rect out;
  ASSERT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(2), F(15), 0, text, 3, direct.Whole(), 1, &out),
            0);
  // Mask path: the same text at an opacity below 255.
  item.fill.opacity = 254;
  ASSERT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(2), F(15), 0, text, 3, masked.Whole(), 1, &out),
            0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      // Three boxes of advance 5 from x 2, so columns 2 to 16 without each fifth one (6, 11, 16),
      // and the ten rows above y 15.
      const bool inside = y >= 5 && y < 15 && x >= 2 && x < 17 && (x - 2) % 5 != 4;
      EXPECT_EQ(direct.At(x, y), inside ? 0x7C00 : kWhite555) << x << "," << y;
      // Red and white both have a full red channel, so blending one over the other leaves it full
      // inside and outside the boxes. Only green and blue, checked next, tell them apart.
      EXPECT_EQ(masked.At(x, y) & 0x7C00, inside ? 0x7C00 : 0x7C00) << x << "," << y;
      // At opacity 254 a trace of the white may remain, so the bound allows green up to 1 and any
      // blue. Outside the boxes the mask must leave the pixel exactly as it was.
      if (inside)
        EXPECT_LT(masked.At(x, y) & 0x3FF, 0x40) << x << "," << y;
      else
        EXPECT_EQ(masked.At(x, y), kWhite555) << x << "," << y;
    }
  }
  // Without the host's draw slot nothing is drawn.
  funcs.draw_text = nullptr;
  Canvas none(27, 30, 20);
  item.fill.opacity = 255;
  ASSERT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(2), F(15), 0, text, 3, none.Whole(), 1, &out),
            0);
  EXPECT_EQ(none.At(3, 10), kWhite555);
}

TEST_F(TextFixture, ScaledTextGoesThroughTheMask) {
  Canvas canvas(27, 40, 40);
  const GeoMatrix twice = {131072, 0, 0, 0, 131072, 0};
  item.matrix = &twice;
  item.fill.opacity = 255;
  Rect out;
  ASSERT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(2), F(15), 0, text, 3, canvas.Whole(), 1, &out),
            0);
  // The first box spans user x 2 .. 6, device 4 .. 12, rows 10 .. 30.
  EXPECT_EQ(canvas.At(6, 20), 0x7C00);
  // Row 8 lies just above the doubled text, and column 36 just beyond its right end at 2 * 17 =
  // 34.
  EXPECT_EQ(canvas.At(6, 8), kWhite555);
  EXPECT_EQ(canvas.At(36, 20), kWhite555);
}

}  // namespace
