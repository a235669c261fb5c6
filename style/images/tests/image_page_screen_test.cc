// End to end on the headless screen: images of a page served on loopback
// are requested through the engine's image host, fetched by the engine's
// loader, decoded and animated in the engine's service passes on its clock,
// and drawn through the frame drawing wrappers into the page view window;
// the placeholder of a missing image is the engine's built-in broken icon.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "crypto/tests/ssl_peer.h"
#include "device/ui/driver.h"
#include "device/ui/gdi.h"
#include "engine/instance.h"
#include "engine/page_images.h"
#include "engine/pump.h"
#include "engine/tests/headless_view.h"
#include "net/tests/python_files.h"
#include "markup/render/render_tree.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_boxes.h"
#include "style/images/image_draw.h"
#include "style/images/image_host.h"
#include "style/images/image_records.h"
#include "style/images/images.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

bool Have(const char* program) {
  const std::string probe = std::string("command -v ") + program + " > /dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

class ImagePageScreen : public HeadlessViewTest {
 protected:
  void InstallHooks() override { Paint_InstallImages(); }
  void RemoveHooks() override {
    Paint_SetImageHost(nullptr);
    Page_SetImageHooks(nullptr);
  }

  ::testing::AssertionResult Serve(const std::string& command) {
    if (!Have("convert") || !Have("gifsicle") || !Have("python3"))
      return ::testing::AssertionFailure() << "ImageMagick, gifsicle or python3 is missing";
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    const std::string line = "cd '" + files_.folder() + "' && (" + command + ") 2> /dev/null";
    if (std::system(line.c_str()) != 0)
      return ::testing::AssertionFailure() << "could not make the images: " << command;
    return server_.Start(
        {"sh", "-c",
         "cd '" + files_.folder() + "' && exec python3 -m http.server --bind 127.0.0.1 {port}"});
  }
  CellRef Request(const std::string& path, CellRef node) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    const CellRef use = Paint_RequestImage(&frame_->page, atom, node, 0, IMG_LOOKUP_REUSE);
    Str_AtomRelease(atom);
    return use;
  }
  ImageRecord* Rec(CellRef use) { return Paint_Image(&frame_->page, Paint_UseRecord(&frame_->page, use)); }
  // The engine's service passes until `done` holds, for at most ten seconds.
  template <typename Done>
  bool RunUntil(Done done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      Eng_RunEngine(&e_);
      Drv_RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // One drawing pass over a white view: the use drawn in its box.
  void Draw(CellRef use, const Rect& box) {
    FrameDrawState* draw = &frame_->draw;
    HDC dc = Frm_BeginDraw(draw, 0);
    ASSERT_NE(dc, nullptr);
    draw->visible = draw->clip = {0, 0, 240, 320};
    const Rect all = {0, 0, 240, 320};
    Frm_FillRect(draw, dc, &all, 0x00FFFFFF);
    const ImageDrawTarget target = {draw, dc};
    Paint_DrawImageUse(&frame_->page, &target, use, &box);
    Frm_EndDraw(draw, dc);
    Drv_RunUntilIdle();
  }

  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(ImagePageScreen, AnAnimatedGifPlaysOnTheEngineClockInThePageView) {
  ASSERT_TRUE(
      Serve("convert -size 20x10 xc:red r.gif && convert -size 20x10 xc:lime g.gif && "
            "gifsicle --loopcount=1 --delay=20 r.gif g.gif > anim.gif"))
      << "ImageMagick, gifsicle or python3 missing";
  const CellRef use = Request("anim.gif", 1);
  Paint_MarkImageNeeded(&frame_->page, use);
  ASSERT_TRUE(RunUntil([&] {
    const ImageRecord* rec = Rec(use);
    if (rec->image == nullptr || Img_FrameCount(rec->image) < 1) return false;
    const int32_t current = Img_LockRecord(rec->image)->current_frame;
    Img_UnlockRecord(rec->image);
    return current == 0;
  }));
  const Rect box = {30, 40, 40, 20};  // twice the image's size
  Draw(use, box);
  EXPECT_EQ(Drv_Pixel(30, 40), kRed);
  EXPECT_EQ(Drv_Pixel(69, 59), kRed);
  EXPECT_EQ(Drv_Pixel(70, 59), kWhite);
  // The second frame comes after its delay on the engine clock.
  ASSERT_TRUE(RunUntil([&] {
    const int32_t current = Img_LockRecord(Rec(use)->image)->current_frame;
    Img_UnlockRecord(Rec(use)->image);
    return current == 1;
  }));
  Draw(use, box);
  EXPECT_EQ(Drv_Pixel(30, 40), kLime);
  EXPECT_EQ(Drv_Pixel(69, 59), kLime);
  ASSERT_TRUE(RunUntil([&] { return (Rec(use)->flags & IMG_REC_ENDED) != 0; }));
  const DecodedImage* d = Img_LockRecord(Rec(use)->image);
  EXPECT_EQ(d->loops_played, 2);
  EXPECT_EQ(d->current_frame, 1) << "ends on its last frame";
  Img_UnlockRecord(Rec(use)->image);
}

TEST_F(ImagePageScreen, AMissingImageShowsTheBuiltInBrokenIconInItsSunkenFrame) {
  ASSERT_TRUE(Serve("true")) << "ImageMagick, gifsicle or python3 missing";
  ASSERT_EQ(Eng_LoadBuiltinIcons(&e_), 1);
  const CellRef use = Request("missing.gif", 1);
  ASSERT_TRUE(RunUntil([&] { return (Rec(use)->flags & IMG_REC_FAILED) != 0; }));
  const Rect box = {10, 10, 60, 40};
  Draw(use, box);
  // The icon at (15, 15), 16 x 16: not the page's white.
  int32_t drawn = 0;
  for (int32_t y = 15; y < 31; ++y)
    for (int32_t x = 15; x < 31; ++x) drawn += Drv_Pixel(x, y) != kWhite;
  EXPECT_GT(drawn, 0);
  // The sunken frame: a dark grey top left edge, a light grey bottom right
  // one (as near as the screen's colours come).
  const COLORREF dark = Drv_Pixel(10, 10), light = Drv_Pixel(69, 49);
  EXPECT_NE(dark, kWhite);
  EXPECT_NE(light, kWhite);
  EXPECT_LT(GetRValue(dark), GetRValue(light));
  EXPECT_EQ(GetRValue(dark), GetBValue(dark)) << "grey";
  EXPECT_EQ(Drv_Pixel(50, 40), kWhite) << "inside, past the icon";
}

}  // namespace

namespace {

TEST_F(ImagePageScreen, AnImageNotYetLoadedShowsItsAlternativeTextInThePagesFont) {
  ASSERT_TRUE(Serve("true")) << "ImageMagick, gifsicle or python3 missing";
  ASSERT_EQ(Eng_LoadBuiltinIcons(&e_), 1);
  PageObject* page = &frame_->page;
  const CellRef use = Request("later.gif", 1);  // drawn before any byte arrived
  ASSERT_EQ(Paint_SetImageUseText(page, use, "Logo", 4), 1);
  // Its element's boxes: an ImageBox shown by a mark whose text is blue.
  RenderTree* t = &vp_->tree;
  const CellRef element = Box_NewKind1(t, 0, 0);
  const CellRef mark = Box_NewKind20(t);
  const CellRef box = Box_NewKind23(t, BoxWord(mark), BoxWord(use));
  ASSERT_NE(element * mark * box, 0u);
  Box_LinkElement(t, element, 8, mark);
  Box_SetRef(t, mark, FLOW_SHOWN, box);
  Box_SetI32(t, mark, FLOW_COLOR, 0x0000FF);
  Paint_Use(page, use)->owner = element;
  EXPECT_EQ(Paint_ImageUseTextColour(page, use), 0x0000FFu);

  // The placeholder's size holds the icon and the text in the page's
  // default font.
  int32_t w = 0, h = 0;
  EXPECT_EQ(Paint_GetImageUseSize(page, use, &w, &h, 1), 0);
  EXPECT_GT(w, 16 + 15) << "room for the text";
  EXPECT_GE(h, 16 + 10);
  const Rect at = {10, 10, w, h};
  Draw(use, at);
  int32_t blue = 0;
  for (int32_t y = at.y; y < at.y + at.height; ++y)
    for (int32_t x = at.x + 16 + 10; x < at.x + at.width; ++x) blue += Drv_Pixel(x, y) == RGB(0, 0, 255);
  EXPECT_GT(blue, 0) << "the text beside the icon";
}

}  // namespace
