// A render tree over the test heap, a declaration store for element records,
// and a stand-in for layout's hooks that records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/decl_getters.h"

namespace render_test {

// What the stand-in layout answers and records.
struct FakeLayout {
  int rootStyleResult = 1;
  int moveResult = 1;
  int reformats = 0;
  int aborts = 0;
  int32_t display = CSS_KW_BLOCK;
  int32_t floating = CSS_KW_NONE;
  int32_t position = CSS_KW_STATIC;
  std::vector<CellRef> moved;  // first items of runs moved
  std::map<CellRef, int32_t> zIndex;  // by declaration block; inherit when absent
  int32_t canvasColor = 0;
  int animated = 0;
};

inline FakeLayout* g_fake = nullptr;

// Offsets as block layout keeps them: block boxes words 4 and 5, containers
// words 2 and 3, up to the nearest group.
inline void FakeOffset(RenderTree* tree, CellRef box, int32_t* x, int32_t* y) {
  for (CellRef at = box; at && Box_Kind(tree, at) != BOX_KIND_GROUP;
       at = Coll_TreeLinks(&tree->store, at)->parent) {
    uint32_t kind = Box_Kind(tree, at);
    if (kind == BOX_KIND_BLOCK) {
      if (x) *x += Box_GetI32(tree, at, BLOCK_X);
      if (y) *y += Box_GetI32(tree, at, BLOCK_Y);
    } else if (kind == BOX_KIND_CONTAINER) {
      if (x) *x += Box_GetI32(tree, at, CONT_X);
      if (y) *y += Box_GetI32(tree, at, CONT_Y);
    }
  }
}

inline int FakeMove(RenderTree* tree, CellRef from, CellRef first, CellRef to) {
  if (!g_fake->moveResult) return 0;
  g_fake->moved.push_back(first);
  for (CellRef at = first; at;) {
    CellRef next = Coll_TreeLinks(&tree->store, at)->next;
    Coll_TreeInsertBefore(&tree->store, to, 0, at);
    at = next;
  }
  (void)from;
  return 1;
}

inline const LayoutHooks kFakeHooks = {
    /*computeRootStyle*/ [](RenderTree*, CellRef) { return g_fake->rootStyleResult; },
    /*styleRootBlock*/ [](RenderTree*, CellRef) { return 1; },
    /*styleBlockText*/ [](RenderTree*, CellRef) { return 1; },
    /*moveInlineRun*/ FakeMove,
    /*requestReformat*/ [](RenderTree* tree) {
      tree->flags |= RT_REFORMAT;
      g_fake->reformats++;
    },
    /*offsetInFlow*/ FakeOffset,
    /*abortFormatting*/ [](RenderTree*, CellRef) { g_fake->aborts++; },
    /*computeElementStyle*/ [](RenderTree*, CellRef) { return 1; },
    /*openElementBox*/ nullptr,
    /*ensureAnimatedBox*/ nullptr,
    /*setCanvasBackground*/ nullptr,
    /*applyPendingScroll*/ nullptr,
    /*positioningOff*/ nullptr,
    /*computedPosition*/ [](RenderTree*, CellRef) { return g_fake->position; },
    /*computedVisibility*/ nullptr,
    /*zIndex*/ nullptr,
    /*computedDisplay*/ [](RenderTree*, CellRef) { return g_fake->display; },
    /*computedFloat*/ [](RenderTree*, CellRef) { return g_fake->floating; },
    /*offsetInParent*/ nullptr,
};

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    hooks_ = kFakeHooks;
    Box_InstallLayoutHooks(&hooks_);
    Box_InitLayoutSettings(&settings_);
    ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
    RenderFrame frame = {};
    EXPECT_EQ(Box_SetupRenderTree(&tree_, &settings_, &frame), RENDER_IDLE);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    tree_.declarations = &decls_;
  }
  void TearDown() override {
    Box_TermRenderTree(&tree_);
    for (CellRef& ref : blocks_) Css_ReleaseBlock(&ref, &decls_);
    EXPECT_EQ(decls_.pool.live_cells, 0);
    Css_FreeDeclStore(&decls_);
    Box_InstallLayoutHooks(nullptr);
    g_fake = nullptr;
  }

  // A declaration block with one keyword, held by the test.
  CellRef Block(int32_t property, int32_t keyword) {
    blocks_.push_back(0);
    DeclWriter writer;
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &decls_, &blocks_.back(), 0, 0), 1);
    Css_SetKeyword(&writer, property, 0, keyword);
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    return blocks_.back();
  }
  uint32_t BlockRefs(CellRef block) {
    return reinterpret_cast<DeclBlock*>(Coll_CellPeek(&decls_.pool, block))->ref_count;
  }

  int32_t I(CellRef record, int word) { return Box_GetI32(&tree_, record, word); }
  CellRef R(CellRef record, int word) { return Box_GetRef(&tree_, record, word); }
  uint32_t Kind(CellRef record) { return Box_Kind(&tree_, record); }
  std::vector<CellRef> Children(CellRef parent) {
    std::vector<CellRef> out;
    for (CellRef at = Coll_TreeLinks(&tree_.store, parent)->first_child; at;
         at = Coll_TreeLinks(&tree_.store, at)->next)
      out.push_back(at);
    return out;
  }
  CellRef Parent(CellRef node) { return Coll_TreeLinks(&tree_.store, node)->parent; }

  // A type 0 record for a block with the given fields changed.
  void SetStyle0(CellRef block, std::initializer_list<std::pair<int, int32_t>> values) {
    StyleRecord group;
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &group);
    for (auto [field, value] : values) group.value[field] = value;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &group), 1);
  }

  FakeLayout fake_;
  LayoutHooks hooks_;
  LayoutSettings settings_;
  DeclStore decls_;
  RenderTree tree_;
  std::vector<CellRef> blocks_;
};

}  // namespace render_test
