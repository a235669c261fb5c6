// End to end on the headless screen: a page of boxes placed by hand in a
// page view window, painted in bands by a stand-in for painting, scrolled
// through the engine's public entry: blits and repaints land on the screen,
// positions clamp, the vertical bar follows and the hit test answers.
#include <gtest/gtest.h>

#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/tests/headless_view.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/font_slots.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"

namespace {

constexpr int32_t kBand = 100;  // the document is painted in bands this tall
const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
COLORREF BandColour(int32_t document_y) {
  return kColours[(document_y / kBand) % 4];
}

// Paints the bands the rectangle (view coordinates) covers.
void PaintBands(Viewport* vp, void* context, const Rect* rect) {
  const int32_t top = rect->y + vp->scroll_y;
  for (int32_t band = top / kBand * kBand; band < top + rect->height; band += kBand) {
    const Rect r{rect->x, band - vp->scroll_y, rect->width, kBand};
    const COLORREF c = BandColour(band);
    Frm_FillRect(&vp->frame->draw, static_cast<HDC>(context), &r,
                 (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
  }
}

class HeadlessScroll : public HeadlessViewTest {
 protected:
  void InstallHooks() override {
    PageViewportHooks hooks{};
    hooks.paint = PaintBands;
    Page_InstallViewportHooks(&hooks);
  }
  void RemoveHooks() override { Page_InstallViewportHooks(nullptr); }
  void SetUp() override {
    HeadlessViewTest::SetUp();
    if (HasFatalFailure()) return;
    // A laid-out document 1000 pixels tall.
    vp_->tree.rootBox = Box_NewKind3(&vp_->tree, 0, 0);
    Page_SetDocumentSize(vp_, 200, 1000);
    Page_CheckScrollBarsH(vp_);
    RepaintView();
  }
  // The screen shows the document point (x, document y) at view y.
  void ExpectShows(int32_t view_y) {
    EXPECT_EQ(Drv_Pixel(20, view_y), BandColour(view_y + vp_->scroll_y))
        << "view y " << view_y << " at scroll " << vp_->scroll_y;
  }
};

TEST_F(HeadlessScroll, ScrollsBlitsAndClamps) {
  for (int32_t y : {0, 99, 100, 250, 310}) ExpectShows(y);
  struct Case {
    int32_t dy, expect;
  } cases[] = {{150, 150}, {40, 190}, {-30, 160}, {10000, 680}, {-50, 630}, {-10000, 0}};
  for (const Case& c : cases) {
    Eng_ScrollFrame(&e_, frame_, 0, c.dy);
    Drv_RunUntilIdle();
    EXPECT_EQ(vp_->scroll_y, c.expect) << c.dy;
    for (int32_t y : {0, 45, 99, 150, 200, 305, 318}) ExpectShows(y);
    int32_t x = -1, y = -1;
    Frm_GetScrollPosition(frame_, &x, &y);
    EXPECT_EQ(y, c.expect);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(window_.window, SB_VERT, &info));
    EXPECT_EQ(info.nPos, c.expect);
    EXPECT_EQ(info.nMax, 999);
  }
  EXPECT_NE(vp_->flags & VIEWPORT_VBAR, 0u);
  EXPECT_EQ(vp_->flags & VIEWPORT_HBAR, 0u);
}

TEST_F(HeadlessScroll, TheHitTestAnswersThroughThePublicEntry) {
  static CellRef element;
  element = Box_NewKind1(&vp_->tree, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&vp_->tree.store, vp_->tree.store.root, 0, element), 1);
  PageHitHooks hooks{};
  hooks.box_at_point = [](FrameRecord*, int32_t, int32_t, PageHitBox* out) {
    *out = PageHitBox{};
    out->element = element;
    out->content_kind = HIT_BOX_IMAGE;
    return 1;
  };
  Page_InstallHitHooks(&hooks);
  intptr_t words[ENG_HIT_WORDS];
  ASSERT_EQ(Eng_HitTest(&e_, frame_, 30, 40, words), 1);
  EXPECT_EQ(words[0], HIT_KIND_IMAGE);
  Page_InstallHitHooks(nullptr);
}

}  // namespace
