// The render tree with the heap exhausted and its pages full: every creator
// answers 0 and leaves the tree and the style pool as they were.
#include <gtest/gtest.h>

#include <functional>

#include "markup/render/tests/render_fixture.h"

namespace render_test {
namespace {

// The first two tests take all the memory they can get, list what they took, and then make calls
// that have to fail. Failures are judged by counts: live cells in the tree and style pools, or
// free bytes in the heap, must read the same before and after. One test then gives the memory back
// at once, the other block by block, until the same calls succeed. The last test needs no shortage
// and runs on the plain fixture.
class RenderOutOfMemoryTest : public RenderTest {
 protected:
  void TearDown() override {
    for (void* p : hog_) Mem_Free(p);
    for (CellRef r : filler_) Coll_TreeFreeSubtree(&tree_.store, r);
    for (CellRef r : holders_) Box_FreeSubtree(&tree_, r);
    RenderTest::TearDown();
  }
  // Takes every free block of the heap, then every free byte of the
  // render tree's pages and of the style pool's pages.
  void Exhaust() {
    // Ten sizes, halving from 4096 to 8: large requests take the big blocks first, and the smaller
    // ones use up the remainders.
    for (int32_t size = 4096; size >= 8; size /= 2) {
      for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog_.push_back(p);
    }
    for (CellRef r; (r = Box_NewKind12(&tree_)) != 0;) filler_.push_back(r);
    for (CellRef r; (r = Box_NewKind0(&tree_)) != 0;) filler_.push_back(r);
    // A different indent for each holder keeps it from sharing an earlier holder's style record.
    // The holder is listed before its style is set, so one whose style fails is still freed by
    // TearDown.
    for (int32_t value = 1;; ++value) {
      CellRef holder = Box_NewKind11(&tree_, 16);
      if (!holder) break;
      holders_.push_back(holder);
      StyleRecord group;
      Lay_GetStyleGroup(&tree_, holder, BLOCK_STYLE0, 0, &group);
      group.value[S0_TEXT_INDENT] = value;
      if (!Lay_SetStyleGroup(&tree_, holder, BLOCK_STYLE0, &group)) break;
    }
    // Leave room for nothing in the tree store either.
    for (CellRef r; (r = Box_NewKind0(&tree_)) != 0;) filler_.push_back(r);
  }
  std::vector<void*> hog_;
  std::vector<CellRef> filler_, holders_;
};

TEST_F(RenderOutOfMemoryTest, CreatorsFailAndLeaveTheTreeAsItWas) {
  CellRef layer = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  CellRef block = Box_InsertKind11(&tree_, group, 0, 16);
  ASSERT_NE(block, 0u);
  holders_.push_back(layer);
  Exhaust();
  ASSERT_FALSE(holders_.empty());
  // Taken after Exhaust, so the filler is part of the counts and only what an attempt leaves
  // behind can change them.
  const int32_t cells = tree_.store.pool.live_cells;
  const int32_t styles = tree_.stylePool.live_cells;
  const std::vector<CellRef> children = Children(block);
  // Each attempt returns whether it succeeded. The list runs twice: all must fail now, and all
  // must succeed once memory is back.
  const std::pair<const char*, std::function<bool()>> attempts[] = {
      {"block", [&] { return Box_InsertKind11(&tree_, block, 0, 16) != 0; }},
      {"container", [&] { return Box_InsertKind19(&tree_, block, 0) != 0; }},
      {"group", [&] { return Box_AddKind8Group(&tree_, block) != 0; }},
      {"text run", [&] { return Box_InsertKind21_0(&tree_, block, 0, 0, 0, 1) != 0; }},
      {"layer", [&] { return Box_InsertKind3(&tree_, layer, 2, 0, 1) != 0; }},
      {"element", [&] {
         CellRef record = 0;
         return Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &record) != 0;
       }},
      {"extent", [&] { return Box_RaiseExtent2(&tree_, block, 4) != 0; }},
      {"style", [&] {
         StyleRecord g;
         Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE0, 0, &g);
         // Exhaust used indents from 1 up, so -1 matches none of its records and a new one is
         // needed.
         g.value[S0_TEXT_INDENT] = -1;
         return Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE0, &g) != 0;
       }},
      {"band split", [&] {
         BoxRect rect = {0, 10, 50, 20};
         return Box_AddFloatBand(&tree_, group, &rect, FLOAT_SIDE_LEFT) != 0;
       }},
  };
  for (auto& [name, attempt] : attempts) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(attempt());
    EXPECT_EQ(tree_.store.pool.live_cells, cells);
    EXPECT_EQ(tree_.stylePool.live_cells, styles);
    EXPECT_EQ(Children(block), children);
    EXPECT_EQ(R(block, BLOCK_STYLE0), 0u);
    EXPECT_EQ(R(block, BLOCK_EXTENTS), 0u);
  }
  // With room again every one succeeds.
  for (void* p : hog_) Mem_Free(p);
  // TearDown frees whatever is still listed, so the list must be emptied here or the blocks would
  // be freed twice.
  hog_.clear();
  for (CellRef r : filler_) Coll_TreeFreeSubtree(&tree_.store, r);
  filler_.clear();
  for (auto& [name, attempt] : attempts) EXPECT_TRUE(attempt()) << name;
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

TEST_F(RenderOutOfMemoryTest, ASetUpThatFailsGivesEverythingBack) {
  for (int32_t size = 4096; size >= 8; size /= 2) {
    for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog_.push_back(p);
  }
  int failures = 0;
  // Each round frees one more block, the last taken and so the smallest first, which lets the
  // set-up get a little further before it fails.
  for (;;) {
    int32_t free_before = 0, largest = 0;
    Mem_GetFreeStats(&free_before, &largest);
    RenderTree other;
    Box_SetupRenderTree(&other, &settings_, nullptr);
    if (Box_InitRenderTree(&other)) {
      Box_TermRenderTree(&other);
      break;
    }
    // Box_TermRenderTree is not called after a failed init, so the init itself must have returned
    // what it took.
    ++failures;
    int32_t free_after = 0;
    Mem_GetFreeStats(&free_after, &largest);
    EXPECT_EQ(free_after, free_before);
    ASSERT_FALSE(hog_.empty());
    Mem_Free(hog_.back());
    hog_.pop_back();
  }
  // Without at least one failure the loop would have checked nothing.
  EXPECT_GT(failures, 0);
}

TEST_F(RenderTest, ReadersSwitchPositioningOffWhenTheFrameAsks) {
  fake_.position = CSS_KW_ABSOLUTE;
  EXPECT_EQ(settings_.positionReader(&tree_, 0, &settings_), CSS_KW_ABSOLUTE);
  // The fake still answers absolute; the reader has to override it with static.
  hooks_.positioningOff = [](RenderTree*) { return 1; };
  EXPECT_EQ(settings_.positionReader(&tree_, 0, &settings_), CSS_KW_STATIC);
  EXPECT_EQ(settings_.visibilityReader(&tree_, 0, &settings_), CSS_KW_VISIBLE);
  CellRef element = Box_NewKind1(&tree_, 0, 0);
  fake_.display = CSS_KW_BLOCK;
  EXPECT_EQ(Box_PlacementFlags(&tree_, element), PLACE_BLOCK);
  Box_FreeSubtree(&tree_, element);
  EXPECT_EQ(settings_.sliceBudgets[0], 100);
  EXPECT_EQ(settings_.replacedWidth, 300);
  EXPECT_EQ(settings_.replacedHeight, 150);
  EXPECT_EQ(settings_.resolution[1], 192);
}

}  // namespace
}  // namespace render_test
