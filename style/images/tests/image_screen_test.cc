// Images drawn through the frame drawing wrappers over the port's real
// table into a page view window on the headless screen: a decoded GIF at
// its size and scaled, and one decoded only in part, whose placeholder
// frame shows below its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/gdi.h"
#include "net/mime.h"
#include "port/ui/draw.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/images/tests/gif_writer.h"
#include "style/images/tests/memory_host.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The fixture chains its parts by pointer: frame_ leads to view_, which holds table_, and to
// window_, while page_ takes its images from world_. Setup therefore fills the tables and creates
// the window before wiring the frame, and teardown closes the page before ending the world it
// loads from.
class ImageScreenTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    UseOnlyFaces({});
    ASSERT_EQ(Port_CreateDibHeader(), 1);
    Port_FillPlatformTables(&table_, &plugin_);
    FrameView_Construct(&window_);
    ASSERT_EQ(FrameView_Create(&window_, nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 80}), 1);
    Drv_RunUntilIdle();
    frame_.view = &view_;
    frame_.view_window = &window_;
    MemImages_Init(&world_);
    // A 20 x 10 picture: red above, green below.
    gif_ = imgtest::SolidGif(20, 10);
    // world_ only borrows these bytes, so gif_ must stay unchanged for as long as the page can
    // still read its image data.
    world_.bytes = reinterpret_cast<const uint8_t*>(gif_.data());
    world_.size = int32_t(gif_.size());
    world_.type = MIME_IMAGE_GIF;
    ASSERT_TRUE(MemImages_OpenPage(&world_, &page_));
  }
  void TearDown() override {
    MemImages_ClosePage(&world_, &page_);
    MemImages_Term(&world_);
    window_.frame = nullptr;
    FrameView_Destruct(&window_);
    Port_FreeDibHeader();
    PortUiTest::TearDown();
  }
  // Runs the picture through the whole load path and returns its use. The request comes before the
  // feed because feeding reaches only loads that already exist; the loop then steps the decoder
  // until it has nothing left to do.
  CellRef Decoded() {
    StrAtom url = Str_AtomFromCStr("http://host/pic.gif");
    const CellRef use = Paint_RequestImage(&page_, url, 1, 0, 0);
    Str_AtomRelease(url);
    MemImages_Feed(&world_, -1);
    while (Paint_StepPageImages(&page_) != IMG_WAKE_IDLE) {
    }
    return use;
  }
  // One drawing pass over a white page.
  template <typename Draw>
  void Pass(Draw draw) {
    HDC dc = Frm_BeginDraw(&frame_, 0);
    ASSERT_NE(dc, nullptr);
    // Both rectangles span the whole 120 x 80 window, so a pixel that stays white was not cut off
    // by them.
    frame_.visible = frame_.clip = {0, 0, 120, 80};
    const Rect all = {0, 0, 120, 80};
    Frm_FillRect(&frame_, dc, &all, 0x00FFFFFF);
    const ImageDrawTarget target = {&frame_, dc};
    draw(target);
    Frm_EndDraw(&frame_, dc);
    Drv_RunUntilIdle();
  }

  UiPlatformTable table_;
  PluginPlatformTable plugin_;
  CFrameViewWnd window_;
  ViewDrawState view_{&table_, nullptr, nullptr};
  FrameDrawState frame_{};
  MemoryImages world_{};
  std::string gif_;
  PageObject page_;
};

TEST_F(ImageScreenTest, ADecodedImageShowsAtItsSizeAndScaled) {
  const CellRef use = Decoded();
  Pass([&](const ImageDrawTarget& t) {
    // Rectangles are x, y, width, height: this one covers columns 10 to 29 and rows 10 to 19, with
    // red in rows 10 to 14 and green from 15. The pixels at 30 and 20 lie just outside.
    const Rect at = {10, 10, 20, 10};
    EXPECT_EQ(Paint_DrawImageUse(&page_, &t, use, &at), IMG_DRAW_OK);
    // Twice the size in both directions: columns 50 to 89, red in rows 10 to 19 and green in rows
    // 20 to 29.
    const Rect scaled = {50, 10, 40, 20};
    EXPECT_EQ(Paint_DrawImageUse(&page_, &t, use, &scaled), IMG_DRAW_OK);
  });
  EXPECT_EQ(Drv_Pixel(10, 10), kRed);
  EXPECT_EQ(Drv_Pixel(29, 14), kRed);
  EXPECT_EQ(Drv_Pixel(10, 15), kGreen);
  EXPECT_EQ(Drv_Pixel(29, 19), kGreen);
  EXPECT_EQ(Drv_Pixel(30, 19), kWhite);
  EXPECT_EQ(Drv_Pixel(10, 20), kWhite);
  EXPECT_EQ(Drv_Pixel(50, 10), kRed);
  EXPECT_EQ(Drv_Pixel(89, 19), kRed);
  EXPECT_EQ(Drv_Pixel(50, 20), kGreen);
  EXPECT_EQ(Drv_Pixel(89, 29), kGreen);
  EXPECT_EQ(Drv_Pixel(90, 29), kWhite);
}

TEST_F(ImageScreenTest, APartlyDecodedImageShowsItsRowsAboveThePlaceholder) {
  const CellRef use = Decoded();
  MemHandle image = Paint_Image(&page_, Paint_UseRecord(&page_, use))->image;
  PixelSurface* frame = Img_LockFrame(image, 0);
  // Turns the finished frame back into a partial one. The pixels stay decoded in the surface, so
  // only the flag and the row count can keep the lower rows off the screen. Four ready rows drawn
  // at y 10 fill rows 10 to 13.
  frame->flags &= ~PIX_FLAG_COMPLETE;
  frame->ready_rows = 4;
  Img_UnlockFrame(image, 0);
  Pass([&](const ImageDrawTarget& t) {
    const Rect at = {10, 10, 20, 10};
    EXPECT_EQ(Paint_DrawImageUse(&page_, &t, use, &at), IMG_DRAW_OK);
  });
  EXPECT_EQ(Drv_Pixel(15, 13), kRed) << "a ready row";
  // The surface holds green for this row, so white proves that drawing stopped at ready_rows.
  EXPECT_EQ(Drv_Pixel(15, 15), kWhite) << "below the ready rows: not drawn";
  // The sunken frame's left and bottom edges, below the ready rows only.
  EXPECT_NE(Drv_Pixel(10, 16), kWhite);
  // Row 19 is the last one of the image's rectangle, 10 + 10 - 1.
  EXPECT_NE(Drv_Pixel(20, 19), kWhite);
  EXPECT_EQ(Drv_Pixel(10, 12), kRed) << "the frame stays out of the ready rows";
}

}  // namespace
