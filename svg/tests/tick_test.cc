// The animation tick over documents set up from their attribute texts and a
// render tree made with the tree's own operations; the view is a fake whose
// document time the test sets.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/anim_tick.h"
#include "svg/current_values.h"
#include "svg/raster/results.h"
#include "svg/render_tree.h"
#include "svg/tests/anim_test_setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

// Joins a parsed document, a render tree and a fake view. The hooks are static functions that find
// the fixture through the view's owner pointer, so a tick reads its time from now_ and leaves
// errors, rebuild requests and invalidations in members the tests can check. A test calls Build
// first, then links render nodes to the elements it watches, then ticks.
class TickFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Svg_RenderTreeInit(&host_, &tree_), 1);
    // The last member is the owner the static hooks cast back to the fixture.
    view_ = {&hooks_, &tree_, nullptr, this};
  }
  void TearDown() override { Svg_RenderTreeTerm(&tree_); }

  static int32_t Time(SvgView* view) { return static_cast<TickFixture*>(view->owner)->now_; }
  static void Error(SvgView* view, SvgDocument*, int32_t result) {
    static_cast<TickFixture*>(view->owner)->errors_.push_back(result);
  }
  static void Invalidate(SvgView* view) { static_cast<TickFixture*>(view->owner)->invalidated_++; }
  static int Rebuild(SvgView* view, SvgDocument*, CellRef element) {
    // The request is noted and answered with 0; the render tree is not rebuilt.
    static_cast<TickFixture*>(view->owner)->rebuilt_.push_back(element);
    return 0;
  }

  // The body is wrapped in an svg root with the SVG namespace, without which its elements would
  // not be taken as SVG. Animations are set up after the whole text is parsed, so an animation may
  // refer to an element that comes later.
  void Build(const std::string& body) {
    doc_ = std::make_unique<SvgTestDocument>();
    ASSERT_EQ(doc_->Build("<svg xmlns='http://www.w3.org/2000/svg'>" + body + "</svg>"), 1);
    anims_ = SvgTest_SetUpAnimations(doc_->document());
    for (const SvgTestAnimation& a : anims_) ASSERT_EQ(a.result, 0);
  }
  // Render nodes of an element: `count` drawables under the root, each a
  // node of the element's anchor (the second and later ones as a use
  // element's instances would be).
  std::vector<CellRef> Nodes(const char* id, int count) {
    CellRef anchor = Svg_TreeNewAnchor(&tree_);
    EXPECT_NE(anchor, 0u);
    std::vector<CellRef> nodes;
    for (int i = 0; i < count; ++i) {
      CellRef parent = tree_.root;
      if (i > 0) {
        // Later nodes sit under a use node of their own, so the same element is reached in
        // different places of the tree while sharing one anchor.
        parent = Svg_TreeNewUseNode(&tree_, tree_.root, 0);
        EXPECT_NE(Svg_NodeInitProperties(&tree_, parent), 0);
      }
      CellRef node = Svg_TreeNewNode(&tree_, parent, 0, SVG_NODE_DRAWABLE);
      EXPECT_NE(Svg_NodeInitProperties(&tree_, node), 0);
      EXPECT_NE(Svg_NodeNewPayload(&tree_, node, SVG_NODE_SHAPE_PAYLOAD), 0u);
      Svg_AnchorLink(&tree_, anchor, node);
      nodes.push_back(node);
    }
    // This link leads from the element to its render nodes: the element names the anchor, and the
    // anchor has the nodes linked to it. Without it a tick would have nothing to update for this
    // element.
    Svg_ElementAt(d(), doc_->ById(id))->dom.renderRecord = anchor;
    return nodes;
  }
  int Tick(int32_t now, int32_t* next = nullptr) {
    // The tick takes no time argument; it asks the view's Time hook, which returns this value.
    now_ = now;
    int32_t ignored;
    return Svg_AnimationTick(&view_, d(), next != nullptr ? next : &ignored);
  }
  SvgPaintProps Paint(CellRef node) {
    SvgPropertyView view;
    Svg_NodeLockProperties(&tree_, node, &view);
    // Copied while the properties are locked, so the caller can go on using the values after the
    // unlock.
    SvgPaintProps paint = *view.paint;
    Svg_NodeUnlockProperties(&view);
    return paint;
  }
  GeoMatrix Local(CellRef node) {
    CellRef t = Svg_TreeNode(&tree_, node)->transform;
    EXPECT_NE(t, 0u);
    return static_cast<SvgTransformRecord*>(Svg_TreeRecord(&tree_, t))->local;
  }
  SvgDocument* d() { return doc_->document(); }

  SvgRenderHost host_ = {0, nullptr, nullptr};
  SvgRenderTree tree_{};
  SvgViewHooks hooks_ = {Time, Error, nullptr, Rebuild, nullptr, Invalidate, nullptr};
  SvgView view_{};
  int32_t now_ = 0;
  std::vector<int32_t> errors_;
  std::vector<CellRef> rebuilt_;
  int invalidated_ = 0;
  std::unique_ptr<SvgTestDocument> doc_;
  std::vector<SvgTestAnimation> anims_;
};

TEST_F(TickFixture, AnElementUsedTwiceUpdatesAllThreeNodes) {
  Build(
      "<rect id='r' width='10' height='10'>"
      "<animateColor attributeName='fill' from='#000000' to='#ff0000' dur='10s'/></rect>");
  std::vector<CellRef> nodes = Nodes("r", 3);
  int32_t next = -1;
  // Half of 10 s: red is 255 / 2 = 127.5, cut to 0x7F in the top byte of the colour.
  ASSERT_EQ(Tick(5000, &next), 0);
  EXPECT_EQ(next, 0);  // active: tick again at once
  for (CellRef node : nodes) {
    SvgPaintProps paint = Paint(node);
    EXPECT_EQ(paint.fill.kind, 1);
    EXPECT_EQ(paint.fill.value >> 16, 0x7Fu);
    EXPECT_NE(paint.flags & SVG_PAINT_FILL, 0u);
    // The bit means unchanged, so a cleared bit tells the renderer that the style has to be taken
    // anew.
    EXPECT_EQ(Svg_TreeNode(&tree_, node)->unchanged & SVG_UNCHANGED_STYLE, 0);
  }
}

TEST_F(TickFixture, FillRemoveReturnsToInheritanceOrToTheBase) {
  Build(
      "<rect id='bare' width='1' height='1'>"
      "<set attributeName='fill' to='red' dur='1s'/></rect>"
      "<rect id='blue' fill='blue' width='1' height='1'>"
      "<set attributeName='fill' to='red' dur='1s'/></rect>");
  // The two rects differ in their base value: bare has no fill of its own, blue does. After the
  // set ends, the first has to lose its fill flag and the second has to get 0x0000FF back.
  CellRef bare = Nodes("bare", 1)[0];
  CellRef blue = Nodes("blue", 1)[0];
  int32_t next = 0;
  ASSERT_EQ(Tick(500, &next), 0);
  EXPECT_EQ(Paint(bare).fill.value, 0xFF0000u);
  EXPECT_EQ(Paint(blue).fill.value, 0xFF0000u);
  ASSERT_EQ(Tick(1500, &next), 0);
  EXPECT_EQ(next, kSvgTimeUnresolved);                // nothing is pending any more
  EXPECT_EQ(Paint(bare).flags & SVG_PAINT_FILL, 0u);  // inherited again
  EXPECT_NE(Paint(blue).flags & SVG_PAINT_FILL, 0u);
  EXPECT_EQ(Paint(blue).fill.value, 0x0000FFu);
}

TEST_F(TickFixture, MotionGoesBeforeTheElementsOwnRotation) {
  Build(
      "<rect id='own' width='1' height='1' transform='rotate(90)'>"
      "<animateMotion path='M0 0 L100 0' dur='10s'/></rect>"
      "<rect id='both' width='1' height='1'>"
      "<animateTransform attributeName='transform' type='rotate' from='90' to='90' dur='10s'/>"
      "<animateMotion path='M0 0 L100 0' dur='10s'/></rect>");
  // In the second rect the rotation runs from 90 to 90, so it is constant and only the order of
  // the two transforms can alter the matrix.
  CellRef own = Nodes("own", 1)[0];
  CellRef both = Nodes("both", 1)[0];
  ASSERT_EQ(Tick(5000), 0);
  // translate(50, 0) x rotate(90): the motion stands before the rotation,
  // which is applied first, whether it is the attribute or animated.
  GeoMatrix m = Local(own);
  // Matrix entries have 16 fraction bits. Applying the rotation after the motion would turn (50,
  // 0) into (0, 50), so m02 near 50 with m12 near 0 proves the order; m01 is -sin 90 = -1.
  EXPECT_NEAR(m.m02 / 65536.0, 50, 0.01);
  EXPECT_NEAR(m.m12 / 65536.0, 0, 0.01);
  EXPECT_NEAR(m.m01 / 65536.0, -1, 0.001);
  m = Local(both);
  EXPECT_NEAR(m.m02 / 65536.0, 50, 0.01);
  EXPECT_NEAR(m.m12 / 65536.0, 0, 0.01);
  EXPECT_NEAR(m.m01 / 65536.0, -1, 0.001);
}

// A use element's animated x and y move its own node; its width and height
// go to the viewport node it holds first (a symbol's or svg's), and a box
// length left unset keeps that viewport's own.
TEST_F(TickFixture, AUseElementsBoxGoesToItsNodeAndItsViewport) {
  Build(
      "<symbol id='s'><rect width='1' height='1'/></symbol>"
      "<use id='u' href='#s' x='0' y='3' width='4'>"
      "<animate attributeName='x' from='0' to='10' dur='10s'/>"
      "<animate attributeName='width' from='0' to='20' dur='10s'/></use>");
  // Built by hand rather than with Nodes, which makes drawables, because this case needs a use
  // node that holds a viewport.
  CellRef anchor = Svg_TreeNewAnchor(&tree_);
  ASSERT_NE(anchor, 0u);
  CellRef use = Svg_TreeNewUseNode(&tree_, tree_.root, 0);
  ASSERT_NE(use, 0u);
  ASSERT_NE(Svg_NodeInitProperties(&tree_, use), 0);
  CellRef port = Svg_TreeNewViewportNode(&tree_, use, 0);
  ASSERT_NE(port, 0u);
  SvgViewportAttrs own;
  // Read, changed and written back whole, so that the height of 7 is the one value that differs
  // from the viewport's initial attributes.
  Svg_NodeGetViewportAttrs(&tree_, port, &own);
  own.height = {Fx8(7 * 256), SVG_UNIT_NONE};
  Svg_NodeSetViewportAttrs(&tree_, port, &own);
  Svg_AnchorLink(&tree_, anchor, use);
  Svg_ElementAt(d(), doc_->ById("u"))->dom.renderRecord = anchor;
  ASSERT_EQ(Tick(5000), 0);
  const auto* node = reinterpret_cast<SvgUseNode*>(Svg_TreeNode(&tree_, use));
  EXPECT_NEAR(node->x.value, 5 * 256, 1);  // halfway, to a unit of truncation
  // y is not animated, so the attribute's own 3 is written along with the animated x.
  EXPECT_EQ(node->y.value, 3 * 256);
  SvgViewportAttrs box;
  Svg_NodeGetViewportAttrs(&tree_, port, &box);
  // Half-way from 0 to 20, replacing the attribute's 4.
  EXPECT_NEAR(box.width.value, 10 * 256, 1);
  EXPECT_EQ(box.height.value, 7 * 256) << "an unset height keeps the viewport's";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TickFixture, DisplayNoneHidesWithoutTouchingTheGroups) {
  Build(
      "<rect id='r' width='1' height='1'><set attributeName='display' to='none' begin='1s' "
      "dur='1s'/></rect>");
  CellRef node = Nodes("r", 1)[0];
  // Hiding must leave the paint group alone, so its reference is kept here and compared while the
  // node is hidden.
  CellRef paint_group = Svg_TreeNode(&tree_, node)->properties.paint;
  int32_t next = 0;
  ASSERT_EQ(Tick(0, &next), 0);
  // Nothing is active yet; the answer is the wait in milliseconds until the begin at 1 s.
  EXPECT_EQ(next, 1000);
  EXPECT_EQ(Svg_TreeNode(&tree_, node)->properties.display, 0);
  ASSERT_EQ(Tick(1500), 0);
  // In this property 1 stands for hidden and 0 for shown, as the values before, during and after
  // the set show.
  EXPECT_EQ(Svg_TreeNode(&tree_, node)->properties.display, 1);
  EXPECT_EQ(Svg_TreeNode(&tree_, node)->properties.paint, paint_group);
  ASSERT_EQ(Tick(2500), 0);
  EXPECT_EQ(Svg_TreeNode(&tree_, node)->properties.display, 0);
}

TEST_F(TickFixture, ShapeGeometryRebuildsTheOutlineOfEveryNode) {
  Build(
      "<rect id='r' x='0' width='10' height='10'>"
      "<animate attributeName='width' from='10' to='30' dur='2s' fill='freeze'/></rect>");
  std::vector<CellRef> nodes = Nodes("r", 2);
  // One second past the end of the animation, so the value comes from fill='freeze' and not from a
  // running interval.
  ASSERT_EQ(Tick(3000), 0);
  GeoPathRange outline = Svg_GetCurrentOutline(d(), doc_->ById("r"));
  ASSERT_GT(outline.count, 0);
  for (CellRef node : nodes) {
    GeoPathRange range;
    Svg_NodeGetShapeRange(&tree_, node, &range);
    // Both nodes name the very range the element uses, so the outline is shared rather than stored
    // once per node.
    EXPECT_EQ(range.first, outline.first);
    EXPECT_EQ(range.count, outline.count);
  }
  // The rebuilt outline reaches x = 30 (frozen at the end value).
  Fx8 max_x = 0;
  for (int32_t i = 0; i < outline.count; ++i) {
    Fx8 x = 0;
    // Value 0 is not an x in all commands: the vertical edge gives the height, 10. The widest
    // horizontal edge gives 30, so the maximum is still the width. A command without a value 0
    // fails the read and is passed over.
    if (Geo_PathGetValue(&d()->geometry, &outline, i, 0, &x) == 0 && x > max_x) max_x = x;
  }
  EXPECT_EQ(max_x, 30 * 256);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TickFixture, GradientsAndStopsTakeTheirAnimatedValues) {
  Build(
      "<linearGradient id='g'>"
      "<stop id='s0' offset='0' stop-color='#000000'>"
      "<animate attributeName='stop-color' from='#000000' to='#ff0000' dur='2s'/></stop>"
      "<stop id='s1' offset='1' stop-color='#ffffff'>"
      "<animate attributeName='offset' from='1' to='0.5' dur='2s'/></stop>"
      "<animate attributeName='x2' from='0' to='1' dur='2s'/>"
      "<set attributeName='spreadMethod' to='reflect' dur='2s'/></linearGradient>");
  SvgGradientAttrs attrs;
  Svg_GradientAttrsInit(&attrs, SVG_GRADIENT_LINEAR);
  // Made with two stops to match the document, since the stop elements write to the gradient's
  // stops by index.
  CellRef gradient = Svg_TreeNewGradient(&tree_, &attrs, 2);
  ASSERT_NE(gradient, 0u);
  Svg_GradientSetStop(&tree_, gradient, 0, 0x000000, 255, 0);
  // Offsets have 16 fraction bits, so 65536 is 1.0.
  Svg_GradientSetStop(&tree_, gradient, 1, 0xFFFFFF, 255, 65536);
  // A gradient element names its gradient directly, with no anchor between them.
  Svg_ElementAt(d(), doc_->ById("g"))->dom.renderRecord = gradient;
  // Half of 2 s: the first stop's red is 127, the second offset is 1 - 0.5 / 2 = 0.75, and x2 is
  // 0.5. The set has no half-way value and applies in full.
  ASSERT_EQ(Tick(1000), 0);
  uint32_t rgb;
  int32_t opacity;
  Fx16 offset;
  Svg_GradientGetStop(&tree_, gradient, 0, &rgb, &opacity, &offset);
  EXPECT_EQ(rgb >> 16 & 255, 0x7Fu);
  Svg_GradientGetStop(&tree_, gradient, 1, &rgb, &opacity, &offset);
  EXPECT_NEAR(offset / 65536.0, 0.75, 0.01);
  Svg_GradientGetAttrs(&tree_, gradient, &attrs);
  EXPECT_NEAR(attrs.lengths[1].value / 256.0, 0.5, 0.01);  // x2
  EXPECT_EQ(attrs.spread, SVG_SPREAD_REFLECT);
  // Four animations change the gradient or its stops in this tick, and the view is told at least
  // that many times.
  EXPECT_GE(invalidated_, 4);
}

TEST_F(TickFixture, ATextAttributeAnimationReplacesTheTextRun) {
  Build("<text id='t'><set attributeName='text' to='later' begin='1s'/></text>");
  CellRef anchor = Svg_TreeNewAnchor(&tree_);
  CellRef node = Svg_TreeNewNode(&tree_, tree_.root, 0, SVG_NODE_TEXT);
  ASSERT_NE(Svg_NodeInitProperties(&tree_, node), 0);
  Svg_AnchorLink(&tree_, anchor, node);
  Svg_ElementAt(d(), doc_->ById("t"))->dom.renderRecord = anchor;
  ASSERT_EQ(Tick(0), 0);
  // Before the begin at 1 s the text node has no child; the tick at 1000 adds the run.
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, node)->first_child, 0u);
  ASSERT_EQ(Tick(1000), 0);
  CellRef run = Coll_TreeLinks(&tree_.store, node)->first_child;
  ASSERT_NE(run, 0u);
  CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, run))->payload;
  auto* text = static_cast<SvgTextPayload*>(Svg_TreeRecord(&tree_, payload));
  ASSERT_EQ(text->kind, SVG_NODE_TEXT_PAYLOAD);
  // The payload holds an offset and a length into the document's text store, so the string must be
  // built with the length and not read up to a terminator.
  EXPECT_EQ(std::string(Doc_TextBase(&d()->tree) + text->offset, text->length), "later");
}

}  // namespace
