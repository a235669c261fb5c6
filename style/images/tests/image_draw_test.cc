// The size rule and drawing through a recording UI table.
#include <gtest/gtest.h>

#include <ostream>

#include <sstream>
#include <string>
#include <vector>

#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/images/tests/image_fixture.h"

namespace imgtest {
namespace {

// The recorders are plain functions without a context argument, so they reach the current test's
// list through this pointer. It is valid only between SetUp and TearDown.
std::vector<std::string>* g_draws;
// Made-up handles that point at nothing. The recorders below ignore them, and nothing here may
// dereference them.
CFrameViewWnd* const kTarget = reinterpret_cast<CFrameViewWnd*>(0x7A47);
HDC const kDc = reinterpret_cast<HDC>(0xDC);

// Prints the origin and then the size, not two corners, so "5,10,16,11" is 16 wide and 11 high.
std::string R(const Rect* r) {
  std::ostringstream out;
  out << r->x << "," << r->y << "," << r->width << "," << r->height;
  return out.str();
}
std::string S(const PixelSurface* s) {
  return std::to_string(s->width) + "x" + std::to_string(s->height);
}
void RecBlit(CFrameViewWnd*, HDC, PixelSurface* s, const Rect* r, int32_t sx, int32_t sy) {
  g_draws->push_back("blit " + S(s) + " to " + R(r) + " from " + std::to_string(sx) + "," +
                     std::to_string(sy));
}
// The two repeat values are printed without a separator: "10" means repeated across only, "11"
// both ways and "00" not at all.
void RecTile(CFrameViewWnd*, HDC, PixelSurface* s, const Rect* r, int32_t ox, int32_t oy, int32_t rx,
             int32_t ry) {
  g_draws->push_back("tile " + S(s) + " over " + R(r) + " origin " + std::to_string(ox) + "," +
                     std::to_string(oy) + " repeat " + std::to_string(rx) + std::to_string(ry));
}
// Only the length and the rectangle of the text are recorded; its characters, font and colour are
// not checked.
void RecText(CFrameViewWnd*, HDC, CQZ3Font*, const uint8_t*, int32_t length, int32_t, int32_t x,
             int32_t y, int32_t w, int32_t h, uint32_t) {
  const Rect r = {x, y, w, h};
  g_draws->push_back("text " + std::to_string(length) + " at " + R(&r));
}
void RecBevel(CFrameViewWnd*, HDC, const Rect* o, const Rect* i, const uint32_t*, const int32_t*) {
  g_draws->push_back("bevel " + R(o) + " inner " + R(i));
}

// Runs the drawing code against a table whose entries write a line of text for each call, so a
// test compares the whole sequence of drawing calls, order included. The objects form a chain:
// target_ points to frame_, frame_ to view_, and view_ to table_.
class ImageDrawTest : public ImagePage {
 protected:
  void SetUp() override {
    ImagePage::SetUp();
    g_draws = &draws_;
    // The table is cleared before the four recorders are put in; clearing it afterwards would wipe
    // them.
    Frm_ClearUiTable(&table_);
    table_.blit_surface = RecBlit;
    table_.tile_surface = RecTile;
    table_.draw_bevel = RecBevel;
    table_.draw_text = RecText;
    view_.table = &table_;
    frame_.view = &view_;
    frame_.view_window = kTarget;
    frame_.clip = frame_.visible = {0, 0, 240, 320};
    target_ = {&frame_, kDc};
  }
  void TearDown() override {
    // The list belongs to the fixture and dies with it, so the global pointer must not outlive the
    // test.
    g_draws = nullptr;
    ImagePage::TearDown();
  }
  // A placeholder icon of a size.
  MemHandle Icon(int32_t w, int32_t h) {
    MemHandle icon = Img_Create(&services_.formats);
    EXPECT_TRUE(Img_SetFirstFrame(icon, IMG_PURPOSE_TRANSPARENT, w, h));
    return icon;
  }
  // A use of a decoded GIF of a size.
  CellRef Decoded(const std::string& url, int32_t w, int32_t h) {
    Serve(url, SolidGif(w, h));
    const CellRef u = Request(url, 1);
    FeedAll();
    Run();
    // An EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(Rec(Paint_UseRecord(&page_, u))->flags & IMG_REC_DECODED) << url;
    return u;
  }

  // A style use of a decoded GIF of a size.
  CellRef DecodedStyle(const std::string& url, int32_t w, int32_t h, CellRef key) {
    Serve(url, SolidGif(w, h));
    CellRef u = 0;
    EXPECT_EQ(Paint_AddStyleImageUse(&page_, Url(url), key, &u), IMG_OK);
    FeedAll();
    Run();
    return u;
  }

  UiPlatformTable table_{};
  ViewDrawState view_{};
  FrameDrawState frame_{};
  ImageDrawTarget target_{};
  std::vector<std::string> draws_;
};

struct FitCase {
  const char* name;
  // The scale is in 256ths, so 256 leaves a size as it is and 512 doubles it. For the limits, 0
  // means none and -1 means the viewport's side.
  int32_t scale, max_width, max_height;
  int32_t width, height, width_unit;
  int32_t out_width, out_height;
};
void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}


class SizeRule : public ImagePage, public ::testing::WithParamInterface<FitCase> {};

// The sizes are passed by pointer and changed in place. The height's unit is always pixels here;
// only the width's unit varies.
TEST_P(SizeRule, ScalesAndBoundsKeepingTheAspect) {
  const FitCase& c = GetParam();
  Set(IMG_SET_IMAGE_SCALE, c.scale);
  Set(IMG_SET_MAX_WIDTH, c.max_width);
  Set(IMG_SET_MAX_HEIGHT, c.max_height);
  int32_t w = c.width, h = c.height;
  Paint_FitImageSize(&page_, &w, &h, c.width_unit, IMG_UNIT_PIXELS);
  EXPECT_EQ(w, c.out_width);
  EXPECT_EQ(h, c.out_height);
}

// Element images are laid out at the view's own scale: only the largest
// width and height of the rule apply to them, never the page's scale.
TEST_F(ImagePage, TheLimitsAloneBoundALaidOutSizeWithoutScalingIt) {
  // A doubling scale is set on purpose: 50 x 20 must come back unchanged. 400 x 300 is brought
  // down to 100 x 75, a width exactly at the limit stays, and an empty size must pass through
  // without a division by zero.
  Set(IMG_SET_IMAGE_SCALE, 512);
  Set(IMG_SET_MAX_WIDTH, 100);
  Set(IMG_SET_MAX_HEIGHT, 0);
  const struct {
    int32_t width, height, out_width, out_height;
  } cases[] = {{50, 20, 50, 20}, {400, 300, 100, 75}, {100, 7, 100, 7}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    int32_t w = c.width, h = c.height;
    Paint_LimitImageSize(&page_, &w, &h);
    EXPECT_EQ(w, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.out_height) << c.width << "x" << c.height;
  }
}

// A bounded side takes the other one with it: 400 x 300 limited to a width of 100 gives 300 * 100
// / 400 = 75, and limited to a height of 30 gives 400 * 30 / 300 = 40. A percentage width is not
// scaled, though its height is. At scale 1 three pixels would round down to nothing, so each side
// is held at 1. An automatic width of -1 leaves both values untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeRule,
    ::testing::Values(FitCase{"scale_512", 512, 0, 0, 50, 20, IMG_UNIT_PIXELS, 100, 40},
                      FitCase{"percent_not_scaled", 512, 0, 0, 50, 20, IMG_UNIT_PERCENT, 50, 40},
                      FitCase{"max_width", 256, 100, 0, 400, 300, IMG_UNIT_PIXELS, 100, 75},
                      FitCase{"max_height", 256, 0, 30, 400, 300, IMG_UNIT_PIXELS, 40, 30},
                      FitCase{"viewport_width", 256, -1, 0, 480, 100, IMG_UNIT_PIXELS, 240, 50},
                      FitCase{"tiny_stays_one", 1, 0, 0, 3, 3, IMG_UNIT_PIXELS, 1, 1},
                      FitCase{"auto_untouched", 512, 100, 0, -1, 300, IMG_UNIT_PIXELS, -1, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// Within the budget: a frame of the drawn size is blitted as it is, any
// other size is converted once, whole.
TEST_F(ImageDrawTest, WithinTheBudgetOneBlitDrawsTheImage) {
  const struct {
    int32_t width, height;  // the image
    Rect box;
    const char* blit;
  } cases[] = {{20, 10, {30, 40, 20, 10}, "blit 20x10 to 30,40,20,10 from 0,0"},
               {50, 20, {0, 0, 100, 40}, "blit 100x40 to 0,0,100,40 from 0,0"}};
  int n = 0;
  for (const auto& c : cases) {
    const CellRef u = Decoded("http://host/d" + std::to_string(++n) + ".gif", c.width, c.height);
    draws_.clear();
    EXPECT_EQ(Paint_DrawImageFrame(&page_, &target_, u, &c.box), IMG_DRAW_OK);
    EXPECT_EQ(draws_, std::vector<std::string>{c.blit});
  }
}

// The budget bounds the pixels converted at a time: 10000 at a width of 200 gives bands of 50
// rows, four of them for a height of 200. Each band is a surface of its own, so each blit reads
// from 0,0. With 120 rows visible the bands are 50, 50 and 20.
TEST_F(ImageDrawTest, ABudgetConvertsInBandsOfTheVisiblePart) {
  Set(IMG_SET_PIXEL_BUDGET, 10000);
  const CellRef u = Decoded("http://host/b.gif", 100, 100);
  const Rect box = {0, 0, 200, 200};
  EXPECT_EQ(Paint_DrawImageFrame(&page_, &target_, u, &box), IMG_DRAW_OK);
  const std::vector<std::string> expected = {
      "blit 200x50 to 0,0,200,50 from 0,0", "blit 200x50 to 0,50,200,50 from 0,0",
      "blit 200x50 to 0,100,200,50 from 0,0", "blit 200x50 to 0,150,200,50 from 0,0"};
  EXPECT_EQ(draws_, expected);
  // Only the visible part is converted.
  draws_.clear();
  frame_.visible = frame_.clip = {0, 0, 240, 120};
  EXPECT_EQ(Paint_DrawImageFrame(&page_, &target_, u, &box), IMG_DRAW_OK);
  EXPECT_EQ(draws_.size(), 3u);
  EXPECT_EQ(draws_.back(), "blit 200x20 to 0,100,200,20 from 0,0");
}

TEST_F(ImageDrawTest, APartlyDecodedImageDrawsItsRowsThenThePlaceholder) {
  const std::string url = "http://host/p.gif";
  Serve(url, SolidGif(60, 100));
  const CellRef u = Request(url, 1);
  ASSERT_TRUE(Paint_SetImageUseText(&page_, u, "alt", 3));
  FeedAll();
  Run();
  // Make the frame look 10 rows in.
  const CellRef r = Paint_UseRecord(&page_, u);
  // The image is fully decoded, then changed by hand to look unfinished: the complete flag is
  // cleared and only 10 rows are declared ready. The lock must be released before drawing starts.
  PixelSurface* s = Img_LockFrame(Rec(r)->image, 0);
  s->flags &= ~PIX_FLAG_COMPLETE;
  s->ready_rows = 10;
  Img_UnlockFrame(Rec(r)->image, 0);
  icons_[IMG_ICON_LOADING] = Icon(16, 16);
  font_height_ = 12;
  const Rect box = {0, 0, 60, 100};
  EXPECT_EQ(Paint_DrawImageUse(&page_, &target_, u, &box), IMG_DRAW_OK);
  // Under a clip below the ready rows: the icon's lower part, the text
  // beside it 5 pixels down, the sunken frame; then the rows themselves.
  const std::vector<std::string> expected = {
      "blit 16x16 to 5,10,16,11 from 0,5", "text 3 at 26,5,34,95",
      "bevel 0,0,60,100 inner 1,1,58,98", "blit 60x100 to 0,0,60,10 from 0,0"};
  EXPECT_EQ(draws_, expected);
  EXPECT_EQ(frame_.clip.height, 320) << "the clip is given back";
}

// The data has the GIF signature but no usable image after it. With no icon installed and no text
// set, the frame is all that remains of the placeholder, its inner edge one pixel in on every
// side.
TEST_F(ImageDrawTest, AFailedImageShowsOnlyThePlaceholder) {
  const std::string url = "http://host/f.gif";
  Serve(url, "GIF89a broken beyond repair, nothing to show here......");
  const CellRef u = Request(url, 1);
  FeedAll();
  Run();
  const Rect box = {5, 5, 30, 30};
  EXPECT_EQ(Paint_DrawImageUse(&page_, &target_, u, &box), IMG_DRAW_NO_IMAGE);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "bevel 5,5,30,30 inner 6,6,28,28");
}

// A page that shows images only once they come draws no placeholder for
// one still loading; a broken image keeps its placeholder.
TEST_F(ImageDrawTest, ThePagesLoadingPlaceholderCanBeSwitchedOff) {
  const std::string partial = "http://host/p.gif", broken = "http://host/f.gif";
  Serve(partial, SolidGif(60, 100));
  Serve(broken, "GIF89a broken beyond repair, nothing to show here......");
  const CellRef loading = Request(partial, 1);
  const CellRef failed = Request(broken, 2);
  FeedAll();
  Run();
  PixelSurface* s = Img_LockFrame(Rec(Paint_UseRecord(&page_, loading))->image, 0);
  s->flags &= ~PIX_FLAG_COMPLETE;
  s->ready_rows = 10;
  Img_UnlockFrame(Rec(Paint_UseRecord(&page_, loading))->image, 0);
  icons_[IMG_ICON_LOADING] = Icon(16, 16);
  const Rect box = {0, 0, 60, 100};
  struct Case {
    const char* what;
    CellRef use;
    uint32_t page_flags;
    std::vector<std::string> draws;
  } const cases[] = {
      {"loading",
       loading,
       0,
       {"blit 16x16 to 5,10,16,11 from 0,5", "bevel 0,0,60,100 inner 1,1,58,98",
        "blit 60x100 to 0,0,60,10 from 0,0"}},
      {"loading, placeholder off",
       loading,
       PAGE_NO_LOADING_ICON,
       {"blit 60x100 to 0,0,60,10 from 0,0"}},
      {"broken, placeholder off",
       failed,
       PAGE_NO_LOADING_ICON,
       {"bevel 0,0,60,100 inner 1,1,58,98"}},
  };
  const uint32_t flags = page_.flags;
  for (const Case& c : cases) {
    draws_.clear();
    // Each case adds its flag to the saved flags, so the switch does not carry over from one case
    // to the next.
    page_.flags = flags | c.page_flags;
    Paint_DrawImageUse(&page_, &target_, c.use, &box);
    EXPECT_EQ(draws_, c.draws) << c.what;
  }
  page_.flags = flags;
}

// Zero initialisation leaves the position and its units at 0; a test that needs them sets them
// afterwards.
ImageBackground Background(CellRef use, int32_t repeat) {
  ImageBackground bg{};
  bg.use = use;
  bg.repeat = repeat;
  return bg;
}

// Tiling a single pixel over 200 x 100 would take 20000 copies, so a dot repeated both ways is
// first spread over a 32 x 32 surface and that is tiled instead. The surface stays with the use,
// and a second paint must record the same call.
TEST_F(ImageDrawTest, ATinyRepeatedBackgroundIsPreTiled) {
  const CellRef u = DecodedStyle("http://host/dot.gif", 1, 1, 55);
  const Rect area = {0, 0, 200, 100};
  ImageBackground bg = Background(u, IMG_REPEAT_BOTH);
  EXPECT_EQ(Paint_DrawBackgroundImage(&page_, &target_, &area, &area, &bg), IMG_DRAW_OK);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "tile 32x32 over 0,0,200,100 origin 0,0 repeat 11");
  // Kept for the next paint.
  EXPECT_NE(Paint_Use(&page_, u)->scaled, nullptr);
  draws_.clear();
  EXPECT_EQ(Paint_DrawBackgroundImage(&page_, &target_, &area, &area, &bg), IMG_DRAW_OK);
  EXPECT_EQ(draws_[0], "tile 32x32 over 0,0,200,100 origin 0,0 repeat 11");
}

// Repeated in one direction only, the 1 x 1 frame is used directly, and the tiled area shrinks to
// the single row the image covers.
TEST_F(ImageDrawTest, RepeatXTilesTheFrameItself) {
  const CellRef u = DecodedStyle("http://host/dot.gif", 1, 1, 55);
  const Rect area = {0, 0, 200, 100};
  ImageBackground bg = Background(u, IMG_REPEAT_X);
  EXPECT_EQ(Paint_DrawBackgroundImage(&page_, &target_, &area, &area, &bg), IMG_DRAW_OK);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "tile 1x1 over 0,0,200,1 origin 0,0 repeat 10");
}

// A percentage applies to the space left over once the tile is in the box. Across, (200 - 40) *
// 50% = 80, plus the box's 10, gives 90; down, (100 - 20) * 50% = 40, plus 20, gives 60. Without
// repetition the area drawn is just the tile's own size.
TEST_F(ImageDrawTest, PercentPositionPlacesTheTileInTheBox) {
  const CellRef u = DecodedStyle("http://host/tile.gif", 40, 20, 56);
  const Rect box = {10, 20, 200, 100};
  ImageBackground bg = Background(u, 0);
  bg.x = bg.y = 50;
  bg.x_unit = bg.y_unit = 1;  // percent
  EXPECT_EQ(Paint_DrawBackgroundImage(&page_, &target_, &box, &box, &bg), IMG_DRAW_OK);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0], "tile 40x20 over 90,60,40,20 origin 0,0 repeat 00");
}

}  // namespace
}  // namespace imgtest
