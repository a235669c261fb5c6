// Region lengths and colours, percentages against the root-layout, the fit
// of an image in its region and text sizes.
#include "smil/layout_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Calls the layout value functions with literal inputs and compares the results; the tests share
// no state and need no set-up. Text goes in as a pointer with a length, and lengths come back as a
// number with a unit. In a fitted size, a negative unit marks a side that is left unset.
int32_t N(const char* text) { return int32_t(std::strlen(text)); }

TEST(SmilLayoutValues, Lengths) {
  // A bare number and an unknown suffix such as "em" both read as px. Text without digits is
  // refused, and a number too large is held at 0x7FFFFFFF.
  struct Case {
    const char* text;
    int ok;
    int32_t value, unit;
  } cases[] = {
      {"240", 1, 240, kSmilUnitPx},   {"50%", 1, 50, kSmilUnitPercent}, {"10pt", 1, 10, kSmilUnitPt},
      {"+7px", 1, 7, kSmilUnitPx},    {"-3", 1, -3, kSmilUnitPx},       {"12em", 1, 12, kSmilUnitPx},
      {"auto", 0, 0, 0},              {"", 0, 0, 0},                    {"-", 0, 0, 0},
      {"99999999999", 1, 0x7FFFFFFF, kSmilUnitPx},
  };
  for (const auto& c : cases) {
    // Puts "%pt" right after the counted text, so a parser that reads past the length is caught:
    // "240" would turn into a percentage.
    std::string guarded = std::string(c.text) + "%pt";
    SmilLength l{-9, -9};
    EXPECT_EQ(Smil_ParseLength(guarded.data(), N(c.text), &l), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(l.value, c.value) << c.text;
      EXPECT_EQ(l.unit, c.unit) << c.text;
    }
  }
}

TEST(SmilLayoutValues, PercentagesOfTheRootLayout) {
  const SmilLength width240 = {240, kSmilUnitPx};
  SmilLength r = Smil_ResolveRegionLength({50, kSmilUnitPercent}, &width240);
  EXPECT_EQ(r.value, 120);
  EXPECT_EQ(r.unit, kSmilUnitPx);
  // With nothing to resolve against, the percentage is passed through unchanged.
  r = Smil_ResolveRegionLength({50, kSmilUnitPercent}, nullptr);  // no root-layout
  EXPECT_EQ(r.value, 50);
  EXPECT_EQ(r.unit, kSmilUnitPercent);
  r = Smil_ResolveRegionLength({33, kSmilUnitPercent}, &width240);
  // 33% of 240 is 79.2.
  EXPECT_EQ(r.value, 79);  // truncated
  r = Smil_ResolveRegionLength({10, kSmilUnitPx}, &width240);
  EXPECT_EQ(r.value, 10);
  // Multiplying this by 100 overflows 32 bits, so the result is right only if the product is kept
  // wider.
  const SmilLength huge = {0x7FFFFFFF, kSmilUnitPx};
  r = Smil_ResolveRegionLength({100, kSmilUnitPercent}, &huge);
  EXPECT_EQ(r.value, 0x7FFFFFFF);
}

TEST(SmilLayoutValues, ColoursAndFit) {
  uint32_t color = 0;
  int inherit = 0;
  EXPECT_EQ(Smil_ParseColorAttr("inherit", 7, &color, &inherit), 1);
  EXPECT_EQ(inherit, 1);
  EXPECT_EQ(Smil_ParseColorAttr("transparent", 11, &color, &inherit), 1);
  // Transparent sets the top byte, which stays 0 for a real colour such as #0f0.
  EXPECT_EQ(color, 0xFF000000u);
  EXPECT_EQ(Smil_ParseColorAttr("#0f0", 4, &color, &inherit), 1);
  EXPECT_EQ(color, 0x00FF00u);
  EXPECT_EQ(Smil_ParseColorAttr("bogus", 5, &color, &inherit), 0);
  EXPECT_EQ(Smil_FitOf("meet", 4), kSmilFitMeet);
  EXPECT_EQ(Smil_FitOf("slice", 5), kSmilFitSlice);
  EXPECT_EQ(Smil_FitOf("fill", 4), kSmilFitFill);
  EXPECT_EQ(Smil_FitOf("scroll", 6), kSmilFitNone);
  EXPECT_EQ(Smil_FitOf(nullptr, 0), kSmilFitNone);
}

std::string Fit(int32_t fit, int32_t W, int32_t H, int32_t w, int32_t h) {
  SmilFitSize s = Smil_FitImage(fit, W, H, w, h);
  auto side = [](SmilLength l) {
    return l.unit < 0 ? std::string("-")
                      : std::to_string(l.value) + (l.unit == kSmilUnitPercent ? "%" : "px");
  };
  return side(s.width) + " " + side(s.height);
}

TEST(SmilLayoutValues, FitOfAnImageInItsRegion) {
  // At width 100 the square image would be 100 high, more than the region's 50, so the height
  // binds. The 400 by 100 image would be 25 high, so there the width binds.
  EXPECT_EQ(Fit(kSmilFitMeet, 100, 50, 200, 200), "- 100%");
  EXPECT_EQ(Fit(kSmilFitMeet, 100, 50, 400, 100), "100% -");
  // A region side of -1 is unknown, and the known side decides.
  EXPECT_EQ(Fit(kSmilFitMeet, 100, -1, 400, 100), "100% -");
  EXPECT_EQ(Fit(kSmilFitMeet, -1, 50, 400, 100), "- 100%");
  EXPECT_EQ(Fit(kSmilFitMeet, -1, -1, 400, 100), "- -");
  // Slice picks the side that meet leaves unset: full width gives a height of 100, which covers
  // the 50.
  EXPECT_EQ(Fit(kSmilFitSlice, 100, 50, 200, 200), "100% -");
  EXPECT_EQ(Fit(kSmilFitSlice, -1, -1, 200, 200), "- -");
  // Fill falls back to the image's own 20px where the region's height is unknown.
  EXPECT_EQ(Fit(kSmilFitFill, 100, -1, 30, 20), "100% 20px");
  EXPECT_EQ(Fit(kSmilFitNone, 100, 50, 30, 20), "- -");
}

TEST(SmilLayoutValues, TextSizes) {
  SmilLength s{};
  ASSERT_EQ(Smil_TextSizeOf("small", 5, &s), 1);
  // Size words come back as negative values, which keeps them apart from sizes such as 12pt.
  EXPECT_EQ(s.value, -6);
  ASSERT_EQ(Smil_TextSizeOf("xx-large", 8, &s), 1);
  EXPECT_EQ(s.value, -2);
  ASSERT_EQ(Smil_TextSizeOf("12pt", 4, &s), 1);
  EXPECT_EQ(s.value, 12);
  EXPECT_EQ(s.unit, kSmilUnitPt);
  EXPECT_EQ(Smil_TextSizeOf("huge", 4, &s), 0);
  // The length of 0 counts, not the digit behind the pointer.
  EXPECT_EQ(Smil_TextSizeOf("1", 0, &s), 0);
}

}  // namespace
