// End to end on the headless screen: a page of blocks placed by hand in a
// page view window, painted through the engine's public entry (the frame's
// paint service, the viewport, then the paint walk), compared with a golden
// PNG (tests/data/headless_page.png; LARK_UPDATE_GOLDEN=1 rewrites it). On a
// mismatch the screen and a difference image (differing pixels red on a
// dimmed copy) are written under /tmp. The hit test answers through the
// engine's entry as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/page_elements.h"
#include "engine/instance.h"
#include "engine/tests/headless_view.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/style_records.h"
#include "port/ui/font_slots.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/tests/golden_screen.h"
#include "style/layout/layout_common.h"
#include "style/paint/paint.h"

namespace {

class HeadlessPaint : public HeadlessViewTest {
 protected:
  void InstallHooks() override { Paint_InstallHooks(); }
  void RemoveHooks() override { Paint_RemoveHooks(); }
  void SetUp() override {
    HeadlessViewTest::SetUp();
    if (HasFatalFailure()) return;
    BuildPage();
    Page_SetDocumentSize(vp_, 240, 600);
  }

  CellRef Block(CellRef parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background,
                int32_t border = 0, uint32_t border_colour = 0) {
    RenderTree* tree = &vp_->tree;
    CellRef block = Box_InsertKind11(tree, parent, 0, BLOCK_CODE_BLOCK);
    EXPECT_NE(block, 0u);
    Box_SetI32(tree, block, BLOCK_X, x);
    Box_SetI32(tree, block, BLOCK_Y, y);
    Box_SetI32(tree, block, BLOCK_WIDTH, w);
    Box_SetI32(tree, block, BLOCK_HEIGHT, h);
    lay::SetState(tree, block, lay::STATE_STARTED, true);
    StyleRecord g;
    Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &g);
    g.value[SB_COLOR] = static_cast<int32_t>(background);
    for (int side = 0; side < 4; ++side) {
      g.value[SB_BORDER_COLOR + side] = static_cast<int32_t>(border_colour);
      g.value[SB_BORDER_STYLE + side] = 130;
    }
    EXPECT_EQ(Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &g), 1);
    if (border) {
      Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &g);
      for (int side = 0; side < 4; ++side) g.value[S0_BORDER_TOP + side] = border;
      EXPECT_EQ(Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &g), 1);
    }
    return block;
  }

  // A page 600 pixels tall: a grey root, a bordered header, a block that
  // clips a wider child, and a layer over the flow.
  void BuildPage() {
    RenderTree* tree = &vp_->tree;
    CellRef layer = Box_NewKind3(tree, 0, 0);
    ASSERT_NE(layer, 0u);
    tree->rootBox = layer;
    CellRef flow = Box_AddKind8Group(tree, layer);
    root_ = Box_InsertKind11(tree, flow, 0, BLOCK_CODE_ROOT);
    Box_SetI32(tree, root_, BLOCK_WIDTH, 240);
    Box_SetI32(tree, root_, BLOCK_HEIGHT, 600);
    lay::SetState(tree, root_, lay::STATE_STARTED, true);
    header_ = Block(root_, 10, 10, 220, 60, 0x3366CC, 4, 0x112244);
    CellRef clip = Block(root_, 10, 90, 120, 100, 0xDDDDDD, 2, 0x000000);
    lay::SetState(tree, clip, lay::STATE_CLIPS, true);
    Block(clip, 40, 30, 200, 40, 0xCC3333);
    Block(root_, 10, 400, 220, 100, 0x33AA33);
    CellRef over_flow = 0;
    CellRef over = Box_InsertKind3(tree, layer, 1, 0, 0);
    over_flow = Box_AddKind8Group(tree, over);
    Box_SetI32(tree, over_flow, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    over_ = Block(over_flow, 150, 40, 60, 200, 0xEECC22);
  }

  CellRef root_ = 0, header_ = 0, over_ = 0;
};

TEST_F(HeadlessPaint, APagePaintedThroughTheEngineMatchesItsGolden) {
  Page_ClipToViewport(vp_);
  Rect all;
  Page_GetViewportRect(vp_, &all);
  Frm_InvalidateRect(&frame_->draw, &all);
  Frm_FlushRepaint(&frame_->draw);
  Drv_RunUntilIdle();
  golden::ExpectScreenMatches("style/paint/tests/data", "headless_page");
  // Checks that do not depend on the golden: the header's border, its
  // background, the layer over the flow, the clipped child's edge.
  EXPECT_NE(Drv_Pixel(12, 12), Drv_Pixel(20, 20));
  EXPECT_NE(Drv_Pixel(20, 20), Drv_Pixel(5, 5));
  EXPECT_EQ(Drv_Pixel(160, 100), Drv_Pixel(200, 50));   // the layer covers the header
  EXPECT_EQ(Drv_Pixel(125, 140), Drv_Pixel(60, 140));   // the red child inside the clip
  EXPECT_EQ(Drv_Pixel(135, 140), Drv_Pixel(5, 5));      // and not beyond it
}

TEST_F(HeadlessPaint, TheFocusedItemsRingIsDrawnLastWhenTheFrameHoldsTheFocus) {
  // A block-level item: its ring has the default width.
  const CellRef record = Page_NewElementRecord(&frame_->page, 0, 1, PEL_BLOCK);
  ASSERT_NE(record, 0u);
  Page_ElementAt(&frame_->page, record)->rect = Rect{40, 240, 60, 20};  // on the canvas
  frame_->focused_record = intptr_t(record);
  for (bool focused : {false, true}) {
    view_->focus_frame = focused ? frame_ : nullptr;
    Rect all;
    Page_GetViewportRect(vp_, &all);
    Page_ClipToViewport(vp_);
    Frm_InvalidateRect(&frame_->draw, &all);
    Frm_FlushRepaint(&frame_->draw);
    Drv_RunUntilIdle();
    // The ring runs round the item's rectangle; inside it the canvas shows.
    bool ring_drawn = false;
    for (int32_t x = 30; x < 110 && !ring_drawn; ++x) {
      for (int32_t y = 230; y < 270 && !ring_drawn; ++y) {
        ring_drawn = Drv_Pixel(x, y) != Drv_Pixel(5, 300);
      }
    }
    EXPECT_EQ(ring_drawn, focused);
    EXPECT_EQ(Drv_Pixel(70, 250), Drv_Pixel(5, 300));
  }
}

TEST_F(HeadlessPaint, ScrollingRepaintsWhatComesIntoViewAndTheHitTestFollows) {
  Page_ClipToViewport(vp_);
  Rect all;
  Page_GetViewportRect(vp_, &all);
  Frm_InvalidateRect(&frame_->draw, &all);
  Frm_FlushRepaint(&frame_->draw);
  Drv_RunUntilIdle();
  Eng_ScrollFrame(&e_, frame_, 0, 200);
  Drv_RunUntilIdle();
  ASSERT_EQ(vp_->scroll_y, 200);
  // The green block at document 400 shows at view 200.
  EXPECT_EQ(Drv_Pixel(50, 250), Drv_Pixel(50, 210));
  EXPECT_NE(Drv_Pixel(50, 250), Drv_Pixel(5, 150));
  EXPECT_EQ(Paint_HitTest(&vp_->tree, 160, 0, nullptr), over_);     // document 160,200
  EXPECT_EQ(Paint_HitTest(&vp_->tree, 20, -180, nullptr), header_);  // document 20,20
  intptr_t words[ENG_HIT_WORDS];
  EXPECT_EQ(Eng_HitTest(&e_, frame_, 160, 0, words), 1);
}

}  // namespace
