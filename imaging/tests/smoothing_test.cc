// The smoothing resampler of formats 5 and 9 against simple references:
// box averaging for strong reductions, bilinear interpolation for mild ones,
// nearest neighbour otherwise and whenever smoothing is off.
#include <vector>

#include "imaging/tests/pixel_test_util.h"

namespace {

// Channels stay in their stored units, 0 to 31 for red and blue and 0 to 63 for green, because the
// averages must be taken and truncated at that precision to match exactly.
struct Rgb {
  int r, g, b, plane;
};

// A format-5/9 pixel is RGB565 stored high byte first.
Rgb Split(uint32_t stored, int plane) {
  // Swaps the two bytes back: full red is stored as 0x00F8 and becomes 0xF800, so r is 31. The
  // input must have nothing above bit 15.
  uint32_t v = ((stored & 0xFF) << 8) | (stored >> 8);
  return {static_cast<int>(v >> 11), static_cast<int>((v >> 5) & 63), static_cast<int>(v & 31),
          plane};
}

// The inverse of Split. Nothing is masked, so a channel out of range would spill into its
// neighbour.
uint32_t Join(int r, int g, int b) {
  uint32_t v = static_cast<uint32_t>(r << 11 | g << 5 | b);
  return ((v & 0xFF) << 8) | (v >> 8);
}

class SmoothingTest : public PixelTest {
 protected:
  struct Image {
    int w, h;
    std::vector<Rgb> px;
    const Rgb& at(int x, int y) const { return px[y * w + x]; }
  };

  Image Read(PixelSurface* s) {
    Image image{s->width, s->height, {}};
    for (int y = 0; y < s->height; ++y) {
      for (int x = 0; x < s->width; ++x) {
        // A format without a plane reads as 0, which lets the reference functions average all four
        // members regardless.
        int plane = Pix_IsPlaneFormat(s->format_code) ? GetPlane(s, x, y) : 0;
        image.px.push_back(Split(Get(s, x, y), plane));
      }
    }
    return image;
  }

  // Box edges are truncated products, so box sizes vary: from 100 to 40 columns, column 0 covers
  // source columns 0 to 1 and column 1 covers 2 to 4. Rows that are not ready are left out of the
  // sum and of the count. The box has to start above the ready limit, or n would be 0.
  static Rgb Box(const Image& in, int ready, int width, int height, int c, int r) {
    int x0 = c * in.w / width, x1 = (c + 1) * in.w / width;
    int y0 = r * in.h / height, y1 = std::min((r + 1) * in.h / height, ready);
    Rgb sum = {0, 0, 0, 0};
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        sum.r += in.at(x, y).r;
        sum.g += in.at(x, y).g;
        sum.b += in.at(x, y).b;
        sum.plane += in.at(x, y).plane;
        ++n;
      }
    }
    return {sum.r / n, sum.g / n, sum.b / n, sum.plane / n};
  }

  // Textbook bilinear with weights (1 - a)(1 - b), a(1 - b), (1 - a)b, ab in
  // exact fractions, neighbours clamped to the last column and ready row.
  static Rgb Bilinear(const Image& in, int ready, int width, int height, int c, int r) {
    // The fractions are kept as remainders over width and height. From 100 to 60, column 1 gives x
    // = 1 and fx = 40, so source column 2 weighs 40/60 and column 1 the other 20/60.
    int64_t x = int64_t{c} * in.w / width, fx = int64_t{c} * in.w % width;
    int64_t y = int64_t{r} * in.h / height, fy = int64_t{r} * in.h % height;
    int64_t x1 = std::min<int64_t>(x + 1, in.w - 1), y1 = std::min<int64_t>(y + 1, ready - 1);
    // The four weights add up to width x height, so a single truncating division at the end is the
    // only rounding.
    auto mix = [&](int Rgb::*channel) {
      int64_t v = int64_t{in.at(x, y).*channel} * (width - fx) * (height - fy) +
                  int64_t{in.at(x1, y).*channel} * fx * (height - fy) +
                  int64_t{in.at(x, y1).*channel} * (width - fx) * fy +
                  int64_t{in.at(x1, y1).*channel} * fx * fy;
      return static_cast<int>(v / (int64_t{width} * height));
    };
    return {mix(&Rgb::r), mix(&Rgb::g), mix(&Rgb::b), mix(&Rgb::plane)};
  }

  static Rgb Nearest(const Image& in, int width, int height, int c, int r) {
    return in.at(c * in.w / width, r * in.h / height);
  }

  enum Kind { kBox, kBilinear, kNearest };

  // Resamples a random source and checks every ready destination pixel.
  void Check(int32_t code, int sw, int sh, int width, int height, Rect rect, int ready, Kind kind,
             uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "format " << code << " " << sw << "x" << sh << " -> "
                                    << width << "x" << height << " ready " << ready);
    TestRandom random(seed);
    PixelSurface source, destination;
    Make(&source, code, sw, sh);
    Scribble(&source, &random);
    // Rows past this limit still hold random values, so a resampler that let them into an average
    // would fail the comparison.
    source.ready_rows = ready;
    Image in = Read(&source);
    Pix_InitSurface(&destination, &registry_);
    ASSERT_EQ(Pix_Resample(&source, width, height, &rect, &destination), 1);
    ASSERT_EQ(destination.width, rect.width);
    ASSERT_EQ(destination.height, rect.height);
    Image out = Read(&destination);
    // Rows beyond the destination's ready count have no defined content here and are not compared.
    for (int r = 0; r < destination.ready_rows; ++r) {
      for (int c = 0; c < rect.width; ++c) {
        // The scale is that of the whole target, so the rectangle only shifts which target pixel
        // is looked up.
        int col = c + rect.x, row = r + rect.y;
        Rgb want = kind == kBox        ? Box(in, ready, width, height, col, row)
                   : kind == kBilinear ? Bilinear(in, ready, width, height, col, row)
                                       : Nearest(in, width, height, col, row);
        const Rgb& have = out.at(c, r);
        ASSERT_EQ(Join(have.r, have.g, have.b), Join(want.r, want.g, want.b)) << c << "," << r;
        if (code == 9) {
          ASSERT_EQ(have.plane, want.plane) << c << "," << r;
        }
      }
    }
    Pix_FreePixels(&source);
    Pix_FreePixels(&destination);
  }
};

TEST_F(SmoothingTest, TheReductionChoosesTheAlgorithm) {
  registry_.smoothing = 1;
  Rect r40 = {0, 0, 40, 40}, r60 = {0, 0, 60, 60}, r120 = {0, 0, 120, 120};
  Check(9, 100, 100, 40, 40, r40, 100, kBox, 1);
  Check(9, 100, 100, 60, 60, r60, 100, kBilinear, 2);
  Check(9, 100, 100, 120, 120, r120, 100, kNearest, 3);
  // More than twice in one direction only: bilinear.
  Rect r45 = {0, 0, 45, 30};
  // The width shrinks by more than two, 100 against 90, but the height does not, 50 against 60.
  Check(5, 100, 50, 45, 30, r45, 50, kBilinear, 4);
  // Smaller in one direction only: nearest.
  Rect r150 = {0, 0, 50, 150};
  Check(5, 100, 100, 50, 150, r150, 100, kNearest, 5);
}

// This relies on a freshly set up registry having smoothing off.
TEST_F(SmoothingTest, WithoutSmoothingEveryReductionIsNearest) {
  Rect r40 = {0, 0, 40, 40}, r60 = {0, 0, 60, 60};
  Check(9, 100, 100, 40, 40, r40, 100, kNearest, 6);
  Check(5, 100, 100, 60, 60, r60, 100, kNearest, 7);
}

TEST_F(SmoothingTest, RandomSizesRectanglesAndReadyRows) {
  registry_.smoothing = 1;
  TestRandom random(99);
  for (int step = 0; step < 60; ++step) {
    int32_t code = random.Below(2) ? 5 : 9;
    int sw = random.Between(2, 40), sh = random.Between(2, 40);
    // Up to 5 above the source size, so enlargements and mixed cases turn up as well.
    int width = random.Between(1, sw + 5), height = random.Between(1, sh + 5);
    Rect rect = {random.Between(0, width - 1), random.Between(0, height - 1), 0, 0};
    rect.width = random.Between(1, width - rect.x);
    rect.height = random.Between(1, height - rect.y);
    // At least one row is ready, since the bilinear reference clamps to row ready - 1.
    int ready = random.Between(1, sh);
    // The comparison is strict: 40 to 20 is exactly half and still bilinear.
    Kind kind = sw > 2 * width && sh > 2 * height ? kBox
                : width < sw && height < sh       ? kBilinear
                                                  : kNearest;
    Check(code, sw, sh, width, height, rect, ready, kind, step + 100);
  }
}

TEST_F(SmoothingTest, ABoxAveragesThePlaneToo) {
  registry_.smoothing = 1;
  PixelSurface source, destination;
  Make(&source, 9, 5, 5);
  // The top-left 2 x 2 box: plane 0, 0, 255, 255.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The colour is the same everywhere, so its average must come out unchanged whatever the box
      // size.
      Put(&source, x, y, Join(31, 63, 31));
      PutPlane(&source, x, y, y % 2 ? 255 : 0);
    }
  }
  Pix_InitSurface(&destination, &registry_);
  ASSERT_EQ(Pix_ScaleTo(&source, 2, 2, &destination), 1);
  // The box covers source rows and columns 0 to 1, since 5 / 2 truncates to 2. Its sum is 510, and
  // 510 / 4 truncates to 127.
  EXPECT_EQ(GetPlane(&destination, 0, 0), 127);
  EXPECT_EQ(Get(&destination, 1, 1), Join(31, 63, 31));
  Pix_FreePixels(&source);
  Pix_FreePixels(&destination);
}

}  // namespace
