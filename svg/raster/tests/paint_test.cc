// Pixel values, targets, span functions, blending, paint set-up and
// gradient ramps.
#include <gtest/gtest.h>

#include "svg/raster/paint.h"
#include "svg/raster/span.h"
#include "svg/raster/tests/raster_support.h"

namespace {

// The rows show how a colour is packed. For format 6, red 0xFF keeps its top five bits, 31, which
// move up to bit 10 and give 0x7C00. Format 27 packs the same way but sets bit 15 for the top
// bytes 0x01 and 0xFF, so 0xFF000000 becomes 0x8000. Format 2 returns the colour unchanged, top
// byte included, and format 5 yields 0.
TEST(PixelValueTest, ColourToPixelByFormat) {
  struct Case {
    uint32_t colour;
    int32_t format;
    uint32_t pixel;
  };
  const Case cases[] = {
      {0x00FF0000, 6, 0x7C00},  {0x01FF0000, 27, 0xFC00}, {0x00FF0000, 4, 0xF800},
      {0x00FF0000, 12, 0x0F00}, {0x00FF0000, 5, 0},       {0x12345678, 2, 0x12345678},
      {0x0000FF00, 10, 0x07E0}, {0xFF000000, 27, 0x8000}, {0x000000FF, 11, 0x000F},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ras_ColorToPixel(c.colour, c.format), c.pixel)
        << std::hex << c.colour << " " << c.format;
  EXPECT_EQ(Ras_BytesPerPixel(27), 2);
  EXPECT_EQ(Ras_BytesPerPixel(3), 4);
  // Code 29 gives 0 instead of a size, so a caller has to test the result before dividing by it.
  EXPECT_EQ(Ras_BytesPerPixel(29), 0);
}

TEST(PixelValueTest, SurfaceRectanglesStayInsideTheSurface) {
  Canvas c(27, 8, 4, 0x00FFFFFF);
  const Rect clear = {0, 0, 8, 4};
  Ras_ClearSurfaceRect(&c.surface, &clear);
  // Clearing is not the same as filling with black: in format 27 it also sets bit 15, the
  // transparent mark, above zero colour bits.
  EXPECT_EQ(c.At(3, 3), 0x8000);
  // Clearing and then filling with black leaves opaque black.
  Ras_FillSurfaceRect(&c.surface, &clear, 0x00000000);
  EXPECT_EQ(c.At(3, 3), 0);
  // A rectangle half outside writes only its inside part; an empty one
  // nothing.
  const Rect half = {6, -2, 10, 4};
  // The rectangle asks for columns 6 to 15 and rows -2 to 1. Cut to the 8 by 4 surface, columns 6
  // and 7 of rows 0 and 1 remain, so (5, 0) and (6, 2) are neighbours just outside that must stay
  // black.
  Ras_FillSurfaceRect(&c.surface, &half, 0x00FF0000);
  EXPECT_EQ(c.At(6, 0), 0x7C00);
  EXPECT_EQ(c.At(7, 1), 0x7C00);
  EXPECT_EQ(c.At(5, 0), 0);
  EXPECT_EQ(c.At(6, 2), 0);
  const Rect empty = {0, 0, 0, 4};
  Ras_FillSurfaceRect(&c.surface, &empty, 0x00FFFFFF);
  EXPECT_EQ(c.At(0, 0), 0);

  Canvas p(13, 4, 2);
  // The 8 by 4 rectangle is larger than this 4 by 2 surface and is cut to it. Here the transparent
  // mark goes into a separate plane as 255, while the pixel itself becomes 0.
  Ras_ClearSurfaceRect(&p.surface, &clear);
  EXPECT_EQ(p.At(1, 1), 0);
  uint8_t* plane = nullptr;
  Pix_Lock(&p.surface, &plane, nullptr);
  // The plane has a stride of its own; this is row 1, column 1, the same pixel as checked above.
  EXPECT_EQ(plane[p.surface.plane_stride + 1], 255);
  Pix_Unlock(&p.surface);
}

TEST(PixelValueTest, TargetAddressesAndClip) {
  Canvas c(27, 10, 10);
  RasterTarget t = c.Clipped(Rect{2, 3, 4, 5});
  EXPECT_EQ(Ras_TargetPixelAddress(&t, 2, 3), t.clip_first);
  EXPECT_EQ(Ras_TargetContains(&t, t.clip_first), 1);
  EXPECT_EQ(Ras_TargetContains(&t, t.clip_end), 0);
  // The end address lies just after the last pixel of the last clipped row, not at the start of
  // the row below. Four strides lead from the first of the five rows to the last, then come four
  // pixels of two bytes.
  EXPECT_EQ(t.clip_end - t.clip_first, 4 * t.stride + 4 * 2);
  // A clip reaching past the surface is narrowed to it.
  RasterTarget wide = c.Clipped(Rect{-5, 8, 40, 40});
  // Columns -5 to 34 become 0 to 9, and rows 8 to 47 become 8 and 9.
  EXPECT_EQ(wide.clip.x, 0);
  EXPECT_EQ(wide.clip.width, 10);
  EXPECT_EQ(wide.clip.height, 2);
}

TEST(SpanTest, BlendingAndFullCover) {
  // Red stays at 31 while green and blue drop from 31 to 15 at about half coverage: 0x7C00 +
  // 0x01E0 + 0x000F is 0x7DEF.
  EXPECT_EQ(Ras_Blend555(0xFF, 0, 0, 128, 0x7FFF), 0x7DEF);
  // Any blend clears bit 15, even at coverage 0.
  EXPECT_EQ(Ras_Blend555(0, 0, 0, 0, 0xFFFF), 0x7FFF);

  Canvas c(6, 4, 1, 0x00FFFFFF);
  RasterPaint paint{};
  paint.pair = Ras_SpanPairFor(RAS_KIND_SOLID, 6);
  ASSERT_NE(paint.pair, nullptr);
  paint.target = c.Whole();
  paint.colour_or_spread = 0x00FF0000;
  // The arguments after the paint are x, y, the coverage and the run length. Coverage 255 stores
  // the plain colour, 128 mixes it with the white already there.
  paint.pair->constant(&paint, 0, 0, 255, 1);
  paint.pair->constant(&paint, 1, 0, 128, 1);
  const uint32_t coverage[2] = {0, 255};
  // The array form takes one coverage per pixel, so pixel 2 gets 0 and stays white while pixel 3
  // gets 255 and turns red.
  paint.pair->array(&paint, 2, 0, coverage, 2);
  EXPECT_EQ(c.At(0, 0), 0x7C00);
  EXPECT_EQ(c.At(1, 0), 0x7DEF);
  EXPECT_EQ(c.At(2, 0), 0x7FFF);
  EXPECT_EQ(c.At(3, 0), 0x7C00);
  // A format that has a pixel value need not have span functions: format 4 converts colours but
  // has no solid pair. An unknown kind also gives null, so the result must be tested before use.
  EXPECT_EQ(Ras_SpanPairFor(RAS_KIND_SOLID, 4), nullptr);
  EXPECT_EQ(Ras_SpanPairFor(5, 27), nullptr);
}

TEST(SpanTest, ImageRunsCopyOrBlendAndClampTheSource) {
  Canvas image(27, 2, 2);
  const Rect all = {0, 0, 2, 2};
  Ras_FillSurfaceRect(&image.surface, &all, 0x01FF0000);  // red, transparent mark
  Canvas c(27, 4, 1, 0x00FFFFFF);
  RasterPaint paint{};
  paint.pair = Ras_SpanPairFor(RAS_KIND_IMAGE, 27);
  paint.target = c.Whole();
  // The spans read through this address, so the image stays locked until the last of them has run.
  paint.pixels = Pix_Lock(&image.surface, nullptr, nullptr);
  paint.width = paint.height = 2;
  paint.stride = image.surface.stride;
  paint.plane_stride = -1;
  paint.start = GeoPoint{F(-3), F(9)};  // left of the image and below it
  // One whole source pixel per device pixel. Device pixel 1 therefore reads column -2, which is
  // still left of the image and clamps to column 0 like pixel 0.
  paint.step_x = GeoPoint{256, 0};
  // At coverage 255 the source pixel is copied with its bit 15, giving 0xFC00. At 254 it goes
  // through the blend, which clears that bit.
  paint.pair->constant(&paint, 0, 0, 255, 1);
  paint.pair->constant(&paint, 1, 0, 254, 1);
  Pix_Unlock(&image.surface);
  EXPECT_EQ(c.At(0, 0), 0xFC00);
  EXPECT_EQ(c.At(1, 0) & 0x8000, 0);
}

TEST(SpanTest, SpreadMethods) {
  struct Case {
    int32_t t, n;
    uint32_t spread;
    int32_t index;
  };
  // Spread 1 mirrors with a period of 2 * (n - 1): for n = 5, index 5 becomes 8 - 5 = 3 and -1
  // becomes 1. Spread 2 repeats with a period of n - 1, so 4 becomes 0 and -1 becomes 3. Spread 0
  // clamps to the ends. With one entry the repeat period would be 0, and the answer has to be
  // entry 0.
  const Case cases[] = {
      {5, 5, 1, 3},  {-1, 5, 1, 1}, {-1, 5, 2, 3}, {4, 5, 2, 0},
      {-7, 5, 0, 0}, {9, 5, 0, 4},  {3, 1, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ras_SpreadIndex(c.t, c.n, c.spread), c.index) << c.t << " " << c.spread;
}

// Inside the circle the result is the radius times the share of the way from the focal point to
// the circle along the ray through p. For (-25, 0) that is 75 of 150 units, hence 50. Points are
// relative to the circle's centre, and the tolerance of 3 is in 1/256 units.
TEST(SpanTest, FocalDistanceScalesAlongTheRayToTheCircle) {
  const Fx8 r = F(100);
  const GeoPoint f = {F(50), 0};
  struct Case {
    GeoPoint p;
    Fx8 t;
  };
  const Case cases[] = {
      {{F(50), 0}, 0},           // the focal point itself
      {{F(-100), 0}, F(100)},    // on the circle
      {{F(-25), 0}, F(50)},      // half way from the focal point to the circle
      {{F(51), 0}, F(2)},        // one of fifty units towards the near side
      {{F(0), F(200)}, F(200)},  // outside: plain length
  };
  for (const Case& c : cases) EXPECT_NEAR(Ras_FocalDistance(&f, &c.p, r), c.t, 3) << c.p.x;
}

TEST(RampTest, LengthsAndContents) {
  const GradientStop black_white[2] = {{0x00000000, 0}, {0x00FFFFFF, 65536}};
  EXPECT_EQ(Ras_RampLength(black_white, 2), 255);
  const GradientStop same[2] = {{0x00336699, 0}, {0x00336699, 65536}};
  // Equal colours at both ends need no steps, so a single entry is enough, as for a lone stop.
  EXPECT_EQ(Ras_RampLength(same, 2), 1);
  EXPECT_EQ(Ras_RampLength(same, 1), 1);

  // Offsets run from 0 to 65536, so these stops sit at one quarter and three quarters. Divided by
  // 256 they give entries 64 and 192, where the interpolation starts and the solid blue begins.
  const GradientStop red_blue[2] = {{0x00FF0000, 16384}, {0x000000FF, 49152}};
  const int32_t n = Ras_RampLength(red_blue, 2);
  ASSERT_EQ(n, 255);
  std::vector<uint32_t> entries(n);
  Ras_RampFill(entries.data(), n, red_blue, 2);
  int leading = 0, trailing = 0;
  while (entries[leading] == 0x00FF0000) ++leading;
  while (entries[n - 1 - trailing] == 0x000000FF) ++trailing;
  // 64 red entries, 128 interpolated from red on (the first of them red
  // itself), 63 blue ones.
  EXPECT_EQ(leading, 65);
  EXPECT_EQ(trailing, 63);
  EXPECT_EQ(entries[64], 0x00FF0000u);
  EXPECT_NE(entries[65], 0x00FF0000u);
  EXPECT_NE(entries[191], 0x000000FFu);
}

struct PaintFixture : ContextFixture {
  RasterFill fill{};
  // Set-up finds the ramp cache through this pointer, so it must be set before the first
  // Ras_PaintSetup.
  void Bind() { fill.scanner = &context.scanner; }
};

TEST_F(PaintFixture, RampsAreCachedPerTargetFormat) {
  Bind();
  const GradientStop stops[2] = {{0x00000000, 0}, {0x00FFFFFF, 65536}};
  Canvas a(27, 4, 4), b(6, 4, 4);
  const GeoPoint start = {0, 0}, vector = {F(4), 0};
  Ras_SpecSetLinearGradient(&item, RAS_FILL, 0, stops, 2, &start, &vector, &identity);
  ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, a.Whole()), 1);
  EXPECT_EQ(fill.paint.pair->kind, RAS_KIND_LINEAR_T);
  // The ramp is built in a format chosen by the target: 28 for a format 27 target, 6 for a format
  // 6 one. That is why one gradient needs two cache entries below.
  EXPECT_EQ(Ras_RampOf(&context.scanner.ramps, fill.ramp)->surface.format_code, 28);
  Ras_PaintRelease(&fill, &item.fill);
  ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, a.Whole()), 1);
  Ras_PaintRelease(&fill, &item.fill);
  // Releasing a paint leaves its ramp in the cache, and the second set-up finds it there, so the
  // count is still 1.
  EXPECT_EQ(Ras_RampCacheCount(&context.scanner.ramps), 1);
  ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, b.Whole()), 1);
  EXPECT_EQ(Ras_RampOf(&context.scanner.ramps, fill.ramp)->surface.format_code, 6);
  Ras_PaintRelease(&fill, &item.fill);
  EXPECT_EQ(Ras_RampCacheCount(&context.scanner.ramps), 2);
  Ras_FlushRampCache(&context);
  EXPECT_EQ(Ras_RampCacheCount(&context.scanner.ramps), 0);
  // No span pair for format 4: the set-up fails and holds nothing.
  Canvas other(4, 4, 4);
  EXPECT_EQ(Ras_PaintSetup(&fill, &item.fill, other.Whole()), 0);
  EXPECT_EQ(fill.ramp, 0u);
}

TEST_F(PaintFixture, FocalPointOutsideTheCircleMovesOntoIt) {
  Bind();
  const GradientStop stops[2] = {{0x00000000, 0}, {0x00FFFFFF, 65536}};
  const GeoPoint centre = {F(10), F(10)}, far = {F(40), F(10)};
  Ras_SpecSetRadialGradient(&item, RAS_FILL, 0, stops, 2, &centre, F(5), &far, &identity);
  Canvas c(27, 4, 4);
  ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, c.Whole()), 1);
  EXPECT_EQ(fill.paint.has_focal, 1);
  // Set-up writes the moved point back into the fill itself. From the centre (10, 10) towards (40,
  // 10), a radius of 5 ends at (15, 10).
  EXPECT_NEAR(item.fill.focal.x, F(15), 2);
  EXPECT_EQ(item.fill.focal.y, F(10));
  Ras_PaintRelease(&fill, &item.fill);
  // A focal point on the centre uses plain length.
  item.fill.focal = centre;
  ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, c.Whole()), 1);
  EXPECT_EQ(fill.paint.has_focal, 0);
  Ras_PaintRelease(&fill, &item.fill);
}

// A ramp of a unit-sized gradient on a half-size drawing: the mapping's
// entries are far below one device pixel per ramp entry, yet it inverts.
TEST_F(PaintFixture, SmallGradientsUnderAShrinkingMatrixStillMap) {
  Bind();
  const GradientStop stops[2] = {{0x00000000, 0}, {0x00FFFFFF, 65536}};
  GeoMatrix half;
  Geo_MatrixSet(&half, 32768, 0, 0, 0, 32768, 0);
  const GeoPoint origin = {F(2), F(2)}, unit = {F(1), 0};
  Canvas c(27, 4, 4);
  // The linear and the radial gradient must give the same kind of mapping. The radial one passes
  // its centre as the focal point too.
  for (int radial = 0; radial < 2; ++radial) {
    if (radial)
      Ras_SpecSetRadialGradient(&item, RAS_FILL, 0, stops, 2, &origin, F(1), &origin, &half);
    else
      Ras_SpecSetLinearGradient(&item, RAS_FILL, 0, stops, 2, &origin, &unit, &half);
    ASSERT_EQ(Ras_PaintSetup(&fill, &item.fill, c.Whole()), 1) << "radial " << radial;
    // One device pixel crosses two gradient units: the whole ramp twice over.
    EXPECT_GT(fill.paint.step_x.x, 0) << "radial " << radial;
    // The ramp position must not change from row to row in x; with a step_x.x of 0 as well, a
    // whole row would read one ramp position.
    EXPECT_EQ(fill.paint.step_y.x, 0) << "radial " << radial;
    Ras_PaintRelease(&fill, &item.fill);
  }
}

TEST_F(PaintFixture, ImageKindFollowsTheSourceTransparency) {
  Bind();
  Canvas opaque(27, 2, 2), marked(28, 2, 2), wide(2, 2, 2);
  Canvas c(27, 4, 4);
  const GeoRect place = {0, 0, F(4), F(4)};
  struct Case {
    PixelSurface* surface;
    int32_t kind;  // 0: refused
  };
  // The target is the same each time, so the kind follows from the source format alone: 27 gives
  // the plain image kind, 28 the one with transparency, and 2 is refused.
  const Case cases[] = {
      {&opaque.surface, RAS_KIND_IMAGE}, {&marked.surface, RAS_KIND_IMAGE_T}, {&wide.surface, 0}};
  for (const Case& k : cases) {
    Ras_SpecSetImage(&item, RAS_FILL, k.surface, &identity, &place);
    const int made = Ras_PaintSetup(&fill, &item.fill, c.Whole());
    EXPECT_EQ(made, k.kind != 0 ? 1 : 0);
    if (made) {
      EXPECT_EQ(fill.paint.pair->kind, k.kind);
      // Half a source pixel per device pixel, in units of 1/256.
      EXPECT_EQ(fill.paint.step_x.x, 128);  // two source pixels over four
      Ras_PaintRelease(&fill, &item.fill);
    }
  }
}

}  // namespace
