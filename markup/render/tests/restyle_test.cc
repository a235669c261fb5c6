/*
 * Drives the restyling of render records and the set-up of the root and body boxes, with fake host
 * hooks in place of a real host. The restyle cases hang two elements, each with a layer, below one
 * root, then give z-index values directly or through the fake's table and read back layer levels
 * and the order of the root layer's children. The other cases look at the canvas colour, the
 * body's box, animated decorations and outside markers. Hooks get no test context, so they reach
 * the fixture's fake_ through g_fake.
 */
#include <gtest/gtest.h>

#include "markup/dom_tree.h"
#include "markup/render/tests/render_fixture.h"

namespace render_test {
namespace {

// A block without an entry in the table counts as inherit: *inherit becomes 1 and the answer 0. An
// entry of 4 gives 4 with *inherit 0.
int32_t FakeZIndex(RenderTree*, CellRef declarations, int* inherit) {
  auto it = g_fake->zIndex.find(declarations);
  *inherit = it == g_fake->zIndex.end();
  return it == g_fake->zIndex.end() ? 0 : it->second;
}

// Two positioned elements under the root, each with its layer under the
// root layer: element records keep layout class 5 (the principal record's
// parent is the group that names the layer).
class RestyleTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    hooks_.zIndex = FakeZIndex;
    root_ = Box_BuildRoot(&tree_, 0);
    ASSERT_NE(root_, 0u);
    for (int i = 0; i < 2; ++i) {
      CellRef decl = Block(CSS_PROP_DISPLAY, i == 0 ? CSS_KW_BLOCK : CSS_KW_INLINE);
      // Kept because the subtree test uses these references as keys into the fake's z-index table.
      decls_held_.push_back(decl);
      CellRef element = 0;
      ASSERT_EQ(Box_InsertElementRecord(&tree_, root_, 0, decl, decl, &element), 1);
      CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, element, 0);
      CellRef group = Box_AddKind8Group(&tree_, layer);
      CellRef block = Box_InsertKind11(&tree_, group, 0, 24);
      Box_LinkElementWithEnd(&tree_, element, 5, block, 0);
      elements_.push_back(element);
      layers_.push_back(layer);
    }
  }
  CellRef root_ = 0;
  std::vector<CellRef> decls_held_, elements_, layers_;
};

// Children stand in level order with the group between negative and positive levels: level 3 puts
// the first layer last, and -2 puts the second one ahead of the group.
TEST_F(RestyleTest, ANewZIndexMovesTheLayer) {
  CellRef group = R(tree_.rootBox, LAYER_GROUP);
  EXPECT_EQ(Children(tree_.rootBox), (std::vector<CellRef>{group, layers_[0], layers_[1]}));
  // Starts at -1, so a call that leaves it unwritten cannot pass for 0 or 1.
  int stop = -1;
  EXPECT_EQ(Box_RestyleRecord(&tree_, elements_[0], 3, &stop), 1);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(I(layers_[0], LAYER_LEVEL), 3);
  EXPECT_EQ(Children(tree_.rootBox), (std::vector<CellRef>{group, layers_[1], layers_[0]}));
  // The level is already 3, so nothing moves and the answer is 0.
  EXPECT_EQ(Box_RestyleRecord(&tree_, elements_[0], 3, &stop), 0);
  EXPECT_EQ(Box_RestyleRecord(&tree_, elements_[1], -2, &stop), 1);
  EXPECT_EQ(Children(tree_.rootBox), (std::vector<CellRef>{layers_[1], group, layers_[0]}));
}

TEST_F(RestyleTest, LayoutClassesDecideWhereTheLayerIs) {
  struct Case {
    uint8_t layout_class;
    int moved, stop;
  } cases[] = {{1, 0, 0}, {37, 0, 0}, {8, 0, 1}, {36, 0, 1}, {0, 0, 1}, {39, 0, 1}, {5, 1, 0}};
  // Rises before each call, so the last case, class 5, asks for 17. A repeated level would answer
  // 0 whatever the class.
  int32_t level = 10;
  for (const Case& c : cases) {
    Box_SetI32(&tree_, elements_[0], ELEM_CLASS, c.layout_class);
    int stop = -1;
    EXPECT_EQ(Box_RestyleRecord(&tree_, elements_[0], ++level, &stop), c.moved) << +c.layout_class;
    EXPECT_EQ(stop, c.stop) << +c.layout_class;
  }
}

// The answer is 1 although both layers end with new levels, 4 and 2.
TEST_F(RestyleTest, SubtreeCountsMovesBelowTheStartOnly) {
  fake_.zIndex[decls_held_[0]] = 4;
  fake_.zIndex[decls_held_[1]] = 2;
  // Without force the children of the root pass only when their own
  // declarations set z-index to inherit, which the fake answers for the root's
  // (absent) block; the children's blocks set numbers, but they are visited.
  EXPECT_EQ(Box_RestyleSubtree(&tree_, root_, 0), 1);
  EXPECT_EQ(I(layers_[0], LAYER_LEVEL), 4);
  EXPECT_EQ(I(layers_[1], LAYER_LEVEL), 2);
  // A start record's own move is made but not counted.
  fake_.zIndex[decls_held_[0]] = 6;
  EXPECT_EQ(Box_RestyleSubtree(&tree_, elements_[0], 0), 0);
  EXPECT_EQ(I(layers_[0], LAYER_LEVEL), 6);
  // Without the hook even a forced pass moves nothing.
  hooks_.zIndex = nullptr;
  EXPECT_EQ(Box_RestyleSubtree(&tree_, root_, 1), 0);
}

void SetCanvas(RenderTree*, int32_t color, CellRef) {
  g_fake->canvasColor = color;
}

TEST_F(RenderTest, TheRootBackgroundMovesToTheCanvas) {
  hooks_.setCanvasBackground = SetCanvas;
  CellRef root = Box_BuildRoot(&tree_, 0);
  CellRef block = R(root, ELEM_PRINCIPAL);
  StyleRecord deco;
  Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE1, 1, &deco);
  deco.value[SB_COLOR] = 0x00FF00;
  // The fake hook receives a colour only, yet the image must be cleared from the block as well.
  deco.value[SB_IMAGE] = 77;
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE1, &deco), 1);
  Box_MoveRootBackground(&tree_, block);
  EXPECT_EQ(fake_.canvasColor, 0x00FF00);
  EXPECT_EQ(Box_GetStyle1(&tree_, block)->value[SB_COLOR], STYLE_COLOR_NONE);
  EXPECT_EQ(Box_GetStyle1(&tree_, block)->value[SB_IMAGE], 0);
  EXPECT_EQ(R(block, BLOCK_STYLE1), 0u);  // back to the defaults
}

// The new block goes under the principal box of the nearest linked ancestor; 0 means that no block
// was made and the element stays unlinked.
CellRef OpenBlock(RenderTree* tree, CellRef element, int32_t code) {
  CellRef owner = Box_FindAncestorLinkedToBlock(tree, element);
  CellRef block = Box_InsertKind11(tree, Box_GetRef(tree, owner, ELEM_PRINCIPAL), 0, code);
  if (block) Box_LinkElementWithEnd(tree, element, 3, block, 0);
  return block;
}

int Animate(RenderTree*, CellRef) {
  g_fake->animated++;
  return 1;
}

TEST_F(RenderTest, RootAndBodyOpenTheBodysBox) {
  hooks_.openElementBox = OpenBlock;
  CellRef body = 0;
  ASSERT_EQ(Box_BuildRootAndBody(&tree_, 0, 0, &body), 1);
  CellRef box = R(body, ELEM_PRINCIPAL);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(I(box, BLOCK_CODE), 16);
  EXPECT_EQ(I(box, BLOCK_FLAGS) & BLOCK_BODY_BITS, 0x200000);
  EXPECT_EQ(Parent(body), tree_.rootElement);
  // An animated decoration on the root needs the page's record.
  CellRef flow = Box_InsertKind20(&tree_, 0, 0);
  Box_SetRef(&tree_, R(tree_.rootElement, ELEM_PRINCIPAL), BLOCK_FLOW, flow);
  Box_SetI32(&tree_, flow, FLOW_DECORATION, 8);
  // With no ensureAnimatedBox hook the answer is 0, and the fake's count shows that the hook then
  // runs once.
  EXPECT_EQ(Box_EnsureMarqueeRecord(&tree_, tree_.rootElement), 0);
  hooks_.ensureAnimatedBox = Animate;
  EXPECT_EQ(Box_EnsureMarqueeRecord(&tree_, tree_.rootElement), 1);
  EXPECT_EQ(fake_.animated, 1);
  // A body with display none gets no box.
  fake_.display = CSS_KW_NONE;
  CellRef hidden = 0;
  ASSERT_EQ(Box_BuildRootAndBody(&tree_, 0, 0, &hidden), 1);
  EXPECT_EQ(R(hidden, ELEM_PRINCIPAL), 0u);
  // A displayed body cannot be built without the hook that opens its box, so the whole build
  // answers 0.
  hooks_.openElementBox = nullptr;
  fake_.display = CSS_KW_BLOCK;
  CellRef third = 0;
  EXPECT_EQ(Box_BuildRootAndBody(&tree_, 0, 0, &third), 0);
}

TEST_F(RenderTest, ContainersWithAnOutsideMarkerOnly) {
  CellRef block = Box_NewKind11(&tree_, 48);
  CellRef container = Box_InsertKind19(&tree_, block, 0);
  Box_InsertKind35(&tree_, container, 0, 0, 30, CSS_KW_OUTSIDE, 0);
  EXPECT_EQ(Box_HasOutsideMarkerOnly(&tree_, container), 1);
  settings_.flags |= LAYOUT_NO_OUTSIDE_MARKERS;
  EXPECT_EQ(Box_HasOutsideMarkerOnly(&tree_, container), 0);
  // Cleared again so that the last 0 comes from the second child, not from the flag.
  settings_.flags &= ~LAYOUT_NO_OUTSIDE_MARKERS;
  Box_InsertKind21_0(&tree_, container, 0, 0, 0, 1);
  EXPECT_EQ(Box_HasOutsideMarkerOnly(&tree_, container), 0);
  Box_FreeSubtree(&tree_, block);
}

}  // namespace
}  // namespace render_test
