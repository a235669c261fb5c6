// The viewport's answers to formatting: the view's state and flags, the
// geometry, the scroll position and document extent it takes, and the
// page brought up to date after a pass.
#include <gtest/gtest.h>

#include "engine/layout_page.h"
#include "engine/page.h"
#include "engine/tests/viewport_fixture.h"
#include "engine/viewport.h"

namespace {

using Log = std::vector<std::string>;

class LayoutPage : public ViewportPageTest {
 protected:
  RenderTree* Tree() { return &vp_->tree; }
  const LayoutPageOps* ops_ = Page_ViewportLayoutOps();
};

TEST_F(LayoutPage, TheLibraryInstallsTheViewportsTable) {
  EXPECT_EQ(Page_LayoutOps(), ops_);
}

TEST_F(LayoutPage, AViewHoldingItsDrawingIsNotShown) {
  EXPECT_EQ(ops_->viewDisplayed(Tree()), 1);
  view_->state |= VIEW_STATE_HOLD_DRAWING;
  EXPECT_EQ(ops_->viewDisplayed(Tree()), 0);
  view_->state &= ~uint32_t{VIEW_STATE_HOLD_DRAWING};
  EXPECT_EQ(ops_->hasDocumentLoad(Tree()), 0);
  EXPECT_EQ(ops_->formatsUnlimited(Tree()), 0);
}

TEST_F(LayoutPage, ViewFlagsReachFormatting) {
  struct Case {
    uint32_t display, view;
  } cases[] = {
      {0, 0},
      {VIEW_A_FIT, LAYOUT_VIEW_FIT_TO_WIDTH},
      {VIEW_A_NO_WORD_WRAP, LAYOUT_VIEW_BREAK_ANYWHERE},
      {VIEW_A_NO_KINSOKU, LAYOUT_VIEW_NO_KINSOKU},
      {VIEW_A_FIT | VIEW_A_NO_WORD_WRAP | VIEW_A_ZOOM,
       LAYOUT_VIEW_FIT_TO_WIDTH | LAYOUT_VIEW_BREAK_ANYWHERE},
  };
  for (const Case& c : cases) {
    frame_->display.flags_a = c.display;
    EXPECT_EQ(ops_->viewFlags(Tree()), c.view) << c.display;
  }
  EXPECT_EQ(ops_->compactFit(Tree()), 0);
  view_->fit_mode = 2;
  EXPECT_EQ(ops_->compactFit(Tree()), 1);
  // Smart-Fit is table-layout mode 2: wide tables may wrap their columns.
  frame_->display.flags_a = VIEW_A_FIT;
  EXPECT_EQ(ops_->viewFlags(Tree()), uint32_t{LAYOUT_VIEW_FIT_TO_WIDTH | LAYOUT_VIEW_WRAP_TABLES});
}

TEST_F(LayoutPage, GeometryFollowsTheViewport) {
  ops_->setDocumentExtent(Tree(), 200, 1000);
  Page_CheckScrollBarsH(vp_);  // the vertical bar takes 10 of 240
  ops_->setScroll(Tree(), 0, 120);
  LayoutViewGeometry g;
  ops_->geometry(Tree(), &g);
  EXPECT_EQ(g.scrollY, 120);
  EXPECT_EQ(frame_->scroll.y, 120);
  EXPECT_EQ(g.documentWidth, 200);
  EXPECT_EQ(g.documentHeight, 1000);
  EXPECT_EQ(g.visibleWidth, 230);
  EXPECT_EQ(g.visibleHeight, 300);
  EXPECT_EQ(g.layoutWidth, 230);  // automatic bars keep their room
  EXPECT_EQ(g.layoutHeight, 290);
  ops_->setScroll(Tree(), -5, -5);
  EXPECT_EQ(vp_->scroll_x, 0);
  EXPECT_EQ(vp_->scroll_y, 0);
}

TEST_F(LayoutPage, TheAfterPassShowsTheBarsAndRepaints) {
  ops_->setDocumentExtent(Tree(), 200, 1000);
  TakeLog();
  ops_->afterFormat(Tree());
  EXPECT_EQ(TakeLog(), (Log{"show 256", "bar 256 0/300/1000", "invalidate 0,0,230,300", "update"}));
  EXPECT_TRUE(vp_->flags & VIEWPORT_VBAR);
  // A pending target beyond the document's end waits for the finished root.
  Page_SetPendingScroll(vp_, 0, 900, -1);
  EXPECT_EQ(ops_->applyPendingScroll(Tree()), 0);
  EXPECT_EQ(vp_->pending_y, 900);
  Page_SetPendingScroll(vp_, 0, 500, -1);
  EXPECT_EQ(ops_->applyPendingScroll(Tree()), 0);
  EXPECT_EQ(vp_->scroll_y, 500);
}

TEST_F(LayoutPage, StaleOrdersAskForTheRecords) {
  EXPECT_EQ(ops_->takeRecordsRequest(Tree()), 0);
  page_->flags |= PAGE_ORDERS_STALE;
  EXPECT_EQ(ops_->takeRecordsRequest(Tree()), 1);
  ops_->afterFormat(Tree());  // the orders are built again
  EXPECT_EQ(ops_->takeRecordsRequest(Tree()), 0);
}

}  // namespace
