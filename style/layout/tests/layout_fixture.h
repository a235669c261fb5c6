// A render tree built by hand for layout tests: a declaration store for the
// elements' computed blocks, the driver's hooks installed, a stand-in page
// and viewport that record what formatting asked of them, a manual engine
// clock and a stand-in line formatter that gives each container a height
// and spends time on the clock.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/layout_page.h"
#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "port/tests/manual_clock.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/format_driver.h"

namespace layout_test {

// One declaration of a computed block.
struct Decl {
  int32_t property;
  int32_t keyword;  // CSS_CODE_VALUE for a number
  int32_t value = 0;
  uint8_t unit = CSS_UNIT_PX;
};
inline Decl Px(int32_t property, int32_t value) {
  return {property, CSS_CODE_VALUE, value, CSS_UNIT_PX};
}
inline Decl Pct(int32_t property, int32_t value) {
  return {property, CSS_CODE_VALUE, value, CSS_UNIT_PERCENT};
}
inline Decl Kw(int32_t property, int32_t keyword) {
  return {property, keyword, 0, 0};
}

// What the stand-in page answers and records.
struct FakePage {
  bool displayed = true;
  bool loaded = true;
  bool unlimited = false;
  uint32_t viewFlags = 0;
  bool compact = false;
  LayoutViewGeometry geometry = {0, 0, 0, 0, 240, 320, 240, 320};
  bool recordsRequest = false;
  bool clampOnApply = false;
  bool settled = true;  // the view has reached its initial position
  int afterFormats = 0;
  // Where the walks began, as the last after-pass was told (and took it).
  CellRef walkedFrom = 0;
  int32_t walkedFromEdge = 0;
  int32_t walkedWhole = 0;
  bool takesWalked = true;
  int applied = 0;
  int refreshes = 0;
  int drops = 0;
  int lowMemoryNotices = 0;
  std::vector<std::pair<int32_t, int32_t>> scrolls;
};
inline FakePage* g_page = nullptr;

inline const LayoutPageOps kFakePageOps = {
    /*viewDisplayed*/ [](const RenderTree*) { return g_page->displayed ? 1 : 0; },
    /*hasDocumentLoad*/ [](const RenderTree*) { return g_page->loaded ? 1 : 0; },
    /*formatsUnlimited*/ [](const RenderTree*) { return g_page->unlimited ? 1 : 0; },
    /*viewFlags*/ [](const RenderTree*) { return g_page->viewFlags; },
    /*compactFit*/ [](const RenderTree*) { return g_page->compact ? 1 : 0; },
    /*geometry*/ [](const RenderTree*, LayoutViewGeometry* out) { *out = g_page->geometry; },
    /*setScroll*/
    [](RenderTree*, int32_t x, int32_t y) {
      g_page->geometry.scrollX = x;
      g_page->geometry.scrollY = y;
      g_page->scrolls.push_back({x, y});
    },
    /*setDocumentExtent*/
    [](RenderTree*, int32_t w, int32_t h) {
      g_page->geometry.documentWidth = w;
      g_page->geometry.documentHeight = h;
    },
    /*takeRecordsRequest*/
    [](RenderTree*) {
      int asked = g_page->recordsRequest ? 1 : 0;
      g_page->recordsRequest = false;
      return asked;
    },
    /*afterFormat*/
    [](RenderTree* tree) {
      g_page->afterFormats++;
      g_page->walkedFrom = tree->walkedFrom;
      g_page->walkedFromEdge = tree->walkedFromEdge;
      g_page->walkedWhole = tree->walkedWhole;
      if (!g_page->takesWalked) return;
      tree->walkedFrom = 0;
      tree->walkedFromEdge = tree->walkedWhole = 0;
    },
    /*applyPendingScroll*/
    [](RenderTree*) {
      g_page->applied++;
      return g_page->clampOnApply ? 1 : 0;
    },
    /*refreshAfterClamp*/ [](RenderTree*) { g_page->refreshes++; },
    /*dropImageFramesOutside*/ [](RenderTree*) { g_page->drops++; },
    /*postLowMemoryNotice*/ [](RenderTree*) { g_page->lowMemoryNotices++; },
    /*viewSettled*/ [](const RenderTree*) { return g_page->settled ? 1 : 0; },
};

// The stand-in line formatter: every container gets `lineHeight` and costs
// `msPerContainer` on the clock; `failAt` makes the n-th call fail.
struct FakeLines {
  ManualClock* clock = nullptr;
  int32_t lineHeight = 20;
  uint32_t msPerContainer = 0;
  int calls = 0;
  int failAt = -1;
};
inline FakeLines* g_lines = nullptr;

inline int FakeFormatLines(RenderTree* tree, CellRef container, InlineFormatOptions* options) {
  int call = g_lines->calls++;
  if (call == g_lines->failAt) return 0;
  if (g_lines->clock) g_lines->clock->ticks += g_lines->msPerContainer;
  Box_SetI32(tree, container, CONT_HEIGHT, g_lines->lineHeight);
  // One line box in the container's line list, as line formatting leaves.
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (list && !Coll_TreeLinks(&tree->store, list)->first_child) {
    CellRef line = Box_NewKind38(tree, nullptr);
    if (!line) return 0;
    Coll_TreeInsertBefore(&tree->store, list, 0, line);
  }
  options->extentLeft = 0;
  options->extentRight = 0;
  return 1;
}
inline const LayoutFormatters kFakeFormatters = {FakeFormatLines};

class LayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    page_ = FakePage{};
    lines_ = FakeLines{};
    g_page = &page_;
    g_lines = &lines_;
    lines_.clock = &clock_;
    hooks_ = {};
    Lay_AddFormattingHooks(&hooks_);
    Box_InstallLayoutHooks(&hooks_);
    Page_InstallLayoutOps(&kFakePageOps);
    Lay_InstallFormatters(&kFakeFormatters);
    Box_InitLayoutSettings(&settings_);
    ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
    RenderFrame frame = {};
    Box_SetupRenderTree(&tree_, &settings_, &frame);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    tree_.declarations = &decls_;
  }
  void TearDown() override {
    Box_TermRenderTree(&tree_);
    for (CellRef& ref : blocks_) Css_ReleaseBlock(&ref, &decls_);
    EXPECT_EQ(decls_.pool.live_cells, 0);
    Css_FreeDeclStore(&decls_);
    Lay_InstallFormatters(nullptr);
    Page_InstallLayoutOps(nullptr);
    Box_InstallLayoutHooks(nullptr);
    g_page = nullptr;
    g_lines = nullptr;
  }

  // A computed block held by the test.
  CellRef Computed(const std::vector<Decl>& decls) {
    blocks_.push_back(0);
    DeclWriter writer;
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &blocks_.back(), 0, 0), 1);
    for (const Decl& d : decls) {
      if (d.keyword == CSS_CODE_VALUE) Css_SetNumber(&writer, d.property, d.unit, CSS_CODE_VALUE, d.value);
      else Css_SetKeyword(&writer, d.property, 0, d.keyword);
    }
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    return blocks_.back();
  }

  // The root layer, its flow and the root block (of viewport width).
  CellRef BuildRoot() {
    CellRef layer = Box_NewKind3(&tree_, 0, 0);
    EXPECT_NE(layer, 0u);
    flow_ = Box_AddKind8Group(&tree_, layer);
    tree_.rootBox = layer;
    root_ = Box_InsertKind11(&tree_, flow_, 0, BLOCK_CODE_ROOT);
    rootElement_ = Element(0, {}, 1, root_);
    Box_MarkDirty(&tree_, root_);
    return root_;
  }

  // An element record under `parent_element` (0: the store's root) with a
  // computed block, linked to `block` with a layout class.
  CellRef Element(CellRef parent_element, const std::vector<Decl>& decls, uint8_t layout_class,
                  CellRef block) {
    CellRef style = decls.size() ? Computed(decls) : 0;
    CellRef record = 0;
    EXPECT_EQ(Box_InsertElementRecord(&tree_, parent_element ? parent_element : tree_.store.root, 0,
                                      0, style, &record),
              1);
    if (block) Box_LinkElementWithEnd(&tree_, record, layout_class, block, 0);
    return record;
  }

  // A block box of `code` under `parent`, with its element.
  CellRef Block(CellRef parent, const std::vector<Decl>& decls, int32_t code = BLOCK_CODE_BLOCK,
                uint8_t layout_class = 3, CellRef parent_element = 0) {
    CellRef block = Box_InsertKind11(&tree_, parent, 0, code);
    EXPECT_NE(block, 0u);
    Element(parent_element ? parent_element : rootElement_, decls, layout_class, block);
    return block;
  }

  // Gives a block borders of `width` on every side.
  void SetBorders(CellRef block, int32_t width) {
    StyleRecord g;
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &g);
    for (int side = 0; side < 4; ++side) g.value[S0_BORDER_TOP + side] = width;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &g), 1);
  }

  CellRef Container(CellRef block) {
    CellRef container = Box_InsertKind19(&tree_, block, 0);
    EXPECT_NE(container, 0u);
    return container;
  }

  int32_t I(CellRef record, int word) { return Box_GetI32(&tree_, record, word); }
  const int32_t* S0(CellRef box) { return Box_GetStyle0(&tree_, box)->value; }

  FakePage page_;
  ManualClock clock_{1000};
  FakeLines lines_;
  LayoutHooks hooks_;
  LayoutSettings settings_;
  DeclStore decls_;
  RenderTree tree_;
  std::vector<CellRef> blocks_;
  CellRef flow_ = 0, root_ = 0, rootElement_ = 0;
};

}  // namespace layout_test
