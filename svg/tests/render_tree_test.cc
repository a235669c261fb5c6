// The render tree and the property groups of its nodes: sharing and owning
// groups, inheritance, anchors, focus, change flags, gradient stops and
// interned strings. Also run with the heap moving every unlocked block at
// each allocation.
#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"
#include "svg/names.h"
#include "svg/render_tree.h"

namespace {

// The bool parameter picks the heap mode. Tests hold nodes as CellRef and call Svg_TreeNode anew
// at each use, because with the moving heap a raw node pointer kept across an allocation would
// point at the old place.
class RenderTreeTest : public ::testing::TestWithParam<bool> {
 protected:
  // The heap mode is set before the tree is built, so the allocations of Svg_RenderTreeInit run
  // under it too.
  void SetUp() override {
    Mem_SetMoveOnAllocate(GetParam() ? 1 : 0);
    ASSERT_EQ(Svg_RenderTreeInit(&host_, &tree_), 1);
  }
  // The tree is freed while its heap mode is still on. The switch is global, so it goes back to 0
  // for whatever test runs next.
  void TearDown() override {
    Svg_RenderTreeTerm(&tree_);
    Mem_SetMoveOnAllocate(0);
  }

  // The group is read into a local struct and returned by value, so the caller may keep it while
  // later edits allocate or replace the group.
  SvgPaintProps Paint(CellRef node) {
    SvgPaintProps props;
    Svg_PropertyGroupRead(&Svg_TreeNode(&tree_, node)->properties, &tree_.store, SVG_GROUP_PAINT,
                          &props);
    return props;
  }
  SvgStrokeProps Stroke(CellRef node) {
    SvgStrokeProps props;
    Svg_PropertyGroupRead(&Svg_TreeNode(&tree_, node)->properties, &tree_.store, SVG_GROUP_STROKE,
                          &props);
    return props;
  }
  // Covers one parent and one child. Tests call it after the edits are committed, to refresh the
  // values the child has not set itself.
  void Inherit(CellRef parent, CellRef child) { Svg_NodeInheritProperties(&tree_, parent, child); }

  SvgRenderHost host_ = {0, nullptr, nullptr};
  SvgRenderTree tree_;
};

TEST_P(RenderTreeTest, TheRootStartsAScopeOfDefaults) {
  CellRef root = tree_.root;
  EXPECT_EQ(Svg_RenderNodeKind(&tree_, root), SVG_NODE_ROOT);
  EXPECT_EQ(Svg_TreeNode(&tree_, root)->properties.own, SVG_GROUPS_ALL);
  SvgPaintProps paint = Paint(root);
  EXPECT_EQ(paint.fill.kind, SVG_PAINT_COLOR);
  EXPECT_EQ(paint.stroke.kind, SVG_PAINT_NONE);
  // SVG's initial fill-opacity is 1 and its miter limit 4. Both are kept with 8 fraction bits,
  // hence 256 here and 4 * 256 below.
  EXPECT_EQ(paint.fill_opacity, 256);
  EXPECT_EQ(paint.color_rendering, 1);
  EXPECT_EQ(Stroke(root).miterlimit, 4 * 256);
  // No dash array is a count of -1, which keeps it apart from a list of zero entries.
  EXPECT_EQ(Stroke(root).dasharray.count, -1);
  EXPECT_FALSE(Svg_TreeHasContent(&tree_));
  // A new tree has no viewport node, so the lookup answers -5. TransformsAndViewports gets 0 from
  // the same call once it has added one under the root.
  SvgViewportAttrs attrs;
  EXPECT_EQ(Svg_TreeGetRootViewport(&tree_, &attrs), -5);
}

// Ownership is per group, but set values are tracked per property by flag bits. The child owns its
// stroke group for the width alone, and the other stroke values in that group must still follow
// the parent.
TEST_P(RenderTreeTest, AChildSettingStrokeWidthFollowsItsParentOtherwise) {
  CellRef parent = Svg_TreeNewNode(&tree_, tree_.root, 0, SVG_NODE_GROUP);
  ASSERT_NE(Svg_NodeInitProperties(&tree_, parent), 0);
  CellRef child = Svg_TreeNewNode(&tree_, parent, 0, SVG_NODE_DRAWABLE);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(Svg_TreeNode(&tree_, child)->properties.own, 0);

  SvgNodeEdit edit;
  // A change goes through begin, a pointer to the group, the writes and a commit. The child's own
  // mask is checked after the commit and then holds the stroke group alone.
  Svg_NodePropertyEditBegin(&tree_, child, &edit);
  auto* stroke = static_cast<SvgStrokeProps*>(Svg_PropertyEditGroup(&edit.edit, SVG_GROUP_STROKE));
  EXPECT_EQ(stroke->flags, 0u);  // inherited values, none set here
  Svg_LengthSetInt(&stroke->width, 7, SVG_UNIT_NONE);
  // Writing the width is not enough. Without this bit the next inheritance step would take 7 for
  // an inherited value and replace it, as the end of the test shows.
  stroke->flags |= SVG_STROKE_WIDTH;
  ASSERT_EQ(Svg_NodePropertyEditCommit(&tree_, &edit), 1);
  EXPECT_EQ(Svg_TreeNode(&tree_, child)->properties.own, SVG_GROUP_STROKE);

  // The parent changes its line join and its fill.
  Svg_NodePropertyEditBegin(&tree_, parent, &edit);
  // Each group pointer is used up within its own statement, so neither is held across the next
  // Svg_PropertyEditGroup call, which may allocate.
  static_cast<SvgStrokeProps*>(Svg_PropertyEditGroup(&edit.edit, SVG_GROUP_STROKE))->linejoin = 2;
  static_cast<SvgPaintProps*>(Svg_PropertyEditGroup(&edit.edit, SVG_GROUP_PAINT))->fill = {
      SVG_PAINT_COLOR, 0xFF0000};
  ASSERT_EQ(Svg_NodePropertyEditCommit(&tree_, &edit), 1);

  Inherit(parent, child);
  SvgStrokeProps own = Stroke(child);
  // The flagged width stays 7, stored as 1792, while the unflagged line join takes the parent's 2.
  EXPECT_EQ(own.width.value, 7 * 256);
  EXPECT_EQ(own.linejoin, 2);  // followed the parent
  // The paint group is shared: the parent's new fill shows without a copy.
  EXPECT_EQ(Svg_TreeNode(&tree_, child)->properties.paint,
            Svg_TreeNode(&tree_, parent)->properties.paint);
  EXPECT_EQ(Paint(child).fill.value, 0xFF0000u);

  // Clearing the bit makes the width inherited again at the next step.
  Svg_NodePropertyEditBegin(&tree_, child, &edit);
  Svg_PropertyEditClearFlags(&edit.edit, SVG_GROUP_STROKE, SVG_STROKE_WIDTH);
  ASSERT_EQ(Svg_NodePropertyEditCommit(&tree_, &edit), 1);
  Inherit(parent, child);
  // The parent never set a width, so the child falls back to SVG's initial width of 1, stored as
  // 256.
  EXPECT_EQ(Stroke(child).width.value, 256);
}

// An attribute found in the map answers 0 and fills in its group and flag bit. Opacity belongs to
// no group here and answers -5, so callers must check the result before using the two outputs.
TEST_P(RenderTreeTest, PropertyMapOfAttributes) {
  uint32_t group = 0, bit = 0;
  EXPECT_EQ(Svg_PropertyOfAttr(SVG_AT_STROKE_LINEJOIN, &group, &bit), 0);
  EXPECT_EQ(group, SVG_GROUP_STROKE);
  EXPECT_EQ(bit, SVG_STROKE_LINEJOIN);
  EXPECT_EQ(Svg_PropertyOfAttr(SVG_AT_DISPLAY, &group, &bit), 0);
  EXPECT_EQ(group, SVG_GROUP_DISPLAY);
  EXPECT_EQ(Svg_PropertyOfAttr(SVG_AT_OPACITY, &group, &bit), -5);
}

TEST_P(RenderTreeTest, FreeingTheFocusedNodeForgetsTheFocus) {
  CellRef group = Svg_TreeNewNode(&tree_, tree_.root, 0, SVG_NODE_GROUP);
  CellRef leaf = Svg_TreeNewNode(&tree_, group, 0, SVG_NODE_DRAWABLE);
  ASSERT_NE(Svg_NodeNewPayload(&tree_, leaf, SVG_NODE_SHAPE_PAYLOAD), 0u);
  // The focus is on the leaf but its parent is freed, so clearing must cover the whole freed
  // subtree. A focus left behind would name a cell that may be reused.
  tree_.focused = leaf;
  Svg_NodeFree(&tree_, group);
  EXPECT_EQ(tree_.focused, 0u);
  EXPECT_FALSE(Svg_TreeHasContent(&tree_));
}

// An anchor chains the nodes made for one element, here one placed directly and one below a use
// node. Removal must take both out of the tree and report the area they covered.
TEST_P(RenderTreeTest, AnElementRenderedTwiceLosesBothNodes) {
  CellRef anchor = Svg_TreeNewAnchor(&tree_);
  CellRef direct = Svg_TreeNewNode(&tree_, tree_.root, 0, SVG_NODE_DRAWABLE);
  CellRef use = Svg_TreeNewUseNode(&tree_, tree_.root, 0);
  CellRef instance = Svg_TreeNewNode(&tree_, use, 0, SVG_NODE_DRAWABLE);
  ASSERT_NE(instance, 0u);
  Svg_AnchorLink(&tree_, anchor, direct);
  Svg_AnchorLink(&tree_, anchor, instance);
  // The node linked last comes first, so the chain runs from instance to direct.
  EXPECT_EQ(Svg_AnchorFirst(&tree_, anchor), instance);
  EXPECT_EQ(Svg_NodeNextOfElement(&tree_, instance), direct);
  // The first rectangle spans 0 to 10 both ways, the second 20 to 25 across and 5 to 15 down.
  // Their union starts at 0, 0 and measures 25 by 15, gap included.
  const Rect a = {0, 0, 10, 10}, b = {20, 5, 5, 10};
  Svg_NodeSetRect(&tree_, direct, &a);
  Svg_NodeSetRect(&tree_, instance, &b);
  // Marked drawn first, so that the unclean state found later must come from the removal.
  Svg_NodeMarkDrawn(&tree_, use);
  Rect out;
  EXPECT_EQ(Svg_AnchorRemoveNodes(&tree_, anchor, &out), 0);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.width, 25);
  EXPECT_EQ(out.height, 15);
  EXPECT_EQ(Svg_AnchorFirst(&tree_, anchor), 0u);
  EXPECT_FALSE(Svg_NodeIsClean(&tree_, use));  // the parent was marked changed
  // Removing the nodes empties the anchor but leaves its record, which is freed separately.
  Svg_TreeFreeRecord(&tree_, anchor);
}

// The tree is root, a, then b and sibling under a, and deep under b. A change at deep has to
// travel up through b and a to the root without touching the other branch.
TEST_P(RenderTreeTest, ADeepChangeClearsDrawnOnAncestorsOnly) {
  CellRef a = Svg_TreeNewNode(&tree_, tree_.root, 0, SVG_NODE_GROUP);
  CellRef b = Svg_TreeNewNode(&tree_, a, 0, SVG_NODE_GROUP);
  CellRef sibling = Svg_TreeNewNode(&tree_, a, 0, SVG_NODE_DRAWABLE);
  CellRef deep = Svg_TreeNewNode(&tree_, b, 0, SVG_NODE_DRAWABLE);
  for (CellRef n : {tree_.root, a, b, sibling, deep}) Svg_NodeMarkDrawn(&tree_, n);
  EXPECT_TRUE(Svg_TreeIsClean(&tree_));
  // The flag says what changed on the node, then the invalidation is passed on, so a redraw
  // starting at the root can find the way down to it.
  Svg_NodeClearUnchanged(&tree_, deep, SVG_UNCHANGED_GEOMETRY);
  Svg_NodeInvalidate(&tree_, deep);
  EXPECT_FALSE(Svg_TreeIsClean(&tree_));
  EXPECT_FALSE(Svg_NodeIsClean(&tree_, a));
  EXPECT_FALSE(Svg_NodeIsClean(&tree_, b));
  // The sibling stays clean under an unclean parent, which lets a redraw skip it.
  EXPECT_TRUE(Svg_NodeIsClean(&tree_, sibling));
  EXPECT_EQ(Svg_NodeFindAncestor(&tree_, deep, SVG_NODE_ROOT), tree_.root);
}

TEST_P(RenderTreeTest, TransformsAndViewports) {
  CellRef viewport = Svg_TreeNewViewportNode(&tree_, tree_.root, 0);
  CellRef group = Svg_TreeNewNode(&tree_, viewport, 0, SVG_NODE_GROUP);
  ASSERT_NE(group, 0u);
  // A node without a matrix of its own uses the transform record of the node above. Setting a
  // local matrix gives the group its own record, and Svg_TransformOwner then names the group.
  EXPECT_EQ(Svg_NodeTransformRef(&tree_, group), Svg_NodeTransformRef(&tree_, viewport));
  GeoMatrix scale = {2 * 65536, 0, 0, 0, 2 * 65536, 0};
  ASSERT_EQ(Svg_NodeSetLocalMatrix(&tree_, group, &scale), 1);
  EXPECT_EQ(Svg_TransformOwner(&tree_, Svg_NodeTransformRef(&tree_, group)), group);
  // The shift stands for the matrix from above and is combined with the local scale. The scale
  // factor 2 must survive and m02 must equal the shift's own; multiplied in the other order, the
  // translation would come out doubled.
  GeoMatrix shift;
  Geo_MatrixIdentity(&shift);
  Geo_MatrixTranslate(&shift, 10 * 256, 0);
  Svg_NodeSetCtm(&tree_, group, &shift);
  GeoMatrix ctm;
  Svg_NodeGetCtm(&tree_, group, &ctm);
  EXPECT_EQ(ctm.m00, 2 * 65536);
  EXPECT_EQ(ctm.m02, shift.m02);
  EXPECT_NE(ctm.m02, 0);
  SvgViewportAttrs attrs;
  EXPECT_EQ(Svg_TreeGetRootViewport(&tree_, &attrs), 0);
  EXPECT_EQ(attrs.width.unit, SVG_UNIT_PERCENT);
  // Only set lengths and a set aspect ratio replace what the node has.
  Svg_NodeMarkDrawn(&tree_, viewport);
  // An unset unit or a null pointer stands for a length the caller leaves out. Just the width is
  // replaced by 40, while the height keeps the percent unit it was created with.
  const SvgLength width = {40 * 256, SVG_UNIT_NONE}, unset = {0, SVG_UNIT_UNSET};
  Svg_NodeSetViewportBox(&tree_, viewport, &unset, nullptr, &width, &unset);
  SvgAspectRatio none = {0, SVG_ALIGN_UNSET}, slice = {SVG_ASPECT_SLICE, SVG_ALIGN_XMIN_YMIN};
  Svg_NodeSetAspectRatio(&tree_, viewport, &none);
  Svg_NodeGetViewportAttrs(&tree_, viewport, &attrs);
  EXPECT_EQ(attrs.width.value, 40 * 256);
  EXPECT_EQ(attrs.height.unit, SVG_UNIT_PERCENT);
  EXPECT_EQ(attrs.aspect.align, SVG_ALIGN_UNSET);
  Svg_NodeSetAspectRatio(&tree_, viewport, &slice);
  Svg_NodeGetViewportAttrs(&tree_, viewport, &attrs);
  EXPECT_EQ(attrs.aspect.align, SVG_ALIGN_XMIN_YMIN);
  EXPECT_FALSE(Svg_NodeIsClean(&tree_, viewport));
}

TEST_P(RenderTreeTest, GradientStopsAndStrings) {
  SvgGradientAttrs attrs;
  Svg_GradientAttrsInit(&attrs, SVG_GRADIENT_LINEAR);
  CellRef gradient = Svg_TreeNewGradient(&tree_, &attrs, 2);
  ASSERT_NE(gradient, 0u);
  // Stops are clamped when stored. Colour 0x12345678 loses its top byte, opacity 300 becomes 255
  // and offset -0.5 becomes 0; in the next stop offset 2.0 becomes 1.0, which is 65536.
  Svg_GradientSetStop(&tree_, gradient, 0, 0x12345678, 300, -32768);
  Svg_GradientSetStop(&tree_, gradient, 1, 0xFF0000, 128, 2 * 65536);
  uint32_t rgb;
  int32_t opacity;
  Fx16 offset;
  Svg_GradientGetStop(&tree_, gradient, 0, &rgb, &opacity, &offset);
  EXPECT_EQ(rgb, 0x345678u);
  EXPECT_EQ(opacity, 255);
  EXPECT_EQ(offset, 0);
  Svg_GradientGetStop(&tree_, gradient, 1, &rgb, &opacity, &offset);
  EXPECT_EQ(opacity, 128);
  EXPECT_EQ(offset, 65536);
  EXPECT_EQ(Svg_GradientStopCount(&tree_, gradient), 2);
  Svg_TreeFreeRecord(&tree_, gradient);

  // Equal text gives the same reference, so interned strings can be compared by reference instead
  // of by bytes.
  CellRef sans = Svg_TreeInternString(&tree_, "Sans", 4);
  CellRef serif = Svg_TreeInternString(&tree_, "Serif", 5);
  ASSERT_NE(sans, 0u);
  EXPECT_NE(sans, serif);
  EXPECT_EQ(Svg_TreeInternString(&tree_, "Sans", 4), sans);
}

// Quality 0 must replace the color_rendering default of 1 in the document node's paint group and
// also leave the node unclean, since what was drawn before used the old quality.
TEST_P(RenderTreeTest, QualityReachesEveryDocumentNode) {
  CellRef document = Svg_TreeNewDocumentNode(&tree_, tree_.root, 0, nullptr, nullptr);
  ASSERT_NE(Svg_NodeInitProperties(&tree_, document), 0);
  Svg_NodeMarkDrawn(&tree_, document);
  Svg_TreeSetQuality(&tree_, 0);
  EXPECT_EQ(Paint(document).color_rendering, 0);
  EXPECT_FALSE(Svg_NodeIsClean(&tree_, document));
}

// Bool() runs each test with false and true. The lambda turns the value into the last part of the
// test name, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Moves, RenderTreeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("MovingHeap") : std::string("Still");
                         });

}  // namespace
