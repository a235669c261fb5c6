// Positioned boxes: the axis solver case by case, min and max limits, the
// containing block of absolute and fixed flows, placement at left and top,
// at the static position and against right and bottom.
#include "style/layout/positioned.h"

#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

// Runs the absolute-position solver on bare axis slots, then lays out whole positioned boxes in a
// small tree. The fixture's Build makes a containing block, a flow group that refers to it and one
// box in that group. A test then sets what it needs, such as a placeholder or the visible area,
// before it calls Lay_LayoutPositionedBlock. Widths are read back from the box and positions from
// the group. Expected positions count from the containing block's outer edge, so most add its 3 px
// border.
constexpr int32_t A = CSS_KW_AUTO;

// A number is stored as an integer record with its unit in flags. A keyword such as auto carries
// no number, so value and flags stay 0 from the initialiser.
DeclarationRecord Rec(const Decl& d) {
  DeclarationRecord r = {};
  r.keyword = static_cast<uint8_t>(d.keyword);
  if (d.keyword == CSS_CODE_VALUE) {
    r.kind = CSS_KIND_INTEGER;
    r.flags = d.unit;
    r.value = static_cast<uint32_t>(d.value);
  } else {
    r.kind = CSS_KIND_KEYWORD;
  }
  return r;
}

// Where the size is known and fits, the five slots add up to 300: with margins auto, size 100 and
// insets 10 and 11, 179 px are left and split as 89 and 90. An expected size of -1 means the width
// must come from the content, and the slots then don't add up.
TEST(AbsoluteAxisTest, Cases) {
  // Slots: margin-start, margin-end, size, start, end; all in a 300 px box.
  struct {
    const char* name;
    Decl in[AXIS_SLOTS];
    int32_t out[AXIS_SLOTS];
    // True in every row that gives an end inset or a percentage, false in the others. The centred
    // rows stay false although their insets come from the 300 px.
    bool changed;
  } cases[] = {
      {"all auto: shrink-to-fit at 0",
       {Kw(0, A), Kw(0, A), Kw(0, A), Kw(0, A), Kw(0, A)}, {0, 0, -1, 0, 0}, false},
      {"left and right auto, width given: centred",
       {Kw(0, A), Kw(0, A), Px(0, 100), Kw(0, A), Kw(0, A)}, {0, 0, 100, 100, 100}, false},
      {"centred, odd room: the extra pixel at the end",
       {Kw(0, A), Kw(0, A), Px(0, 99), Kw(0, A), Kw(0, A)}, {0, 0, 99, 100, 101}, false},
      {"left and right given, width auto fills",
       {Kw(0, A), Kw(0, A), Kw(0, A), Px(0, 10), Px(0, 10)}, {0, 0, 280, 10, 10}, true},
      {"over-constrained: margin-left zeroed, margin-right takes the rest",
       {Px(0, 5), Px(0, 5), Px(0, 100), Px(0, 10), Px(0, 10)}, {0, 180, 100, 10, 10}, true},
      {"over-constrained, margins auto: shared",
       {Kw(0, A), Kw(0, A), Px(0, 100), Px(0, 10), Px(0, 11)}, {89, 90, 100, 10, 11}, true},
      {"over-constrained, margin-left auto takes the rest",
       {Kw(0, A), Px(0, 7), Px(0, 100), Px(0, 10), Px(0, 10)}, {180, 7, 100, 10, 10}, true},
      {"left given, width and right auto: shrink-to-fit",
       {Kw(0, A), Kw(0, A), Kw(0, A), Px(0, 20), Kw(0, A)}, {0, 0, -1, 20, 0}, false},
      {"right given, left and width auto: placed later",
       {Kw(0, A), Kw(0, A), Kw(0, A), Kw(0, A), Px(0, 20)}, {0, 0, -1, 0, 20}, true},
      {"left auto from right and width",
       {Px(0, 4), Px(0, 6), Px(0, 100), Kw(0, A), Px(0, 20)}, {4, 6, 100, 170, 20}, true},
      {"right auto from left and width",
       {Px(0, 4), Px(0, 6), Px(0, 100), Px(0, 20), Kw(0, A)}, {4, 6, 100, 20, 170}, false},
      {"percentages of the base",
       {Kw(0, A), Kw(0, A), Pct(0, 50), Pct(0, 10), Kw(0, A)}, {0, 0, 150, 30, 120}, true},
      {"no room left: clamped at 0",
       {Kw(0, A), Kw(0, A), Kw(0, A), Px(0, 200), Px(0, 200)}, {0, 0, 0, 200, 200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeclarationRecord slots[AXIS_SLOTS];
    for (int i = 0; i < AXIS_SLOTS; ++i) slots[i] = Rec(c.in[i]);
    bool changed = false;
    // Solves in place, overwriting the declared records. Both lengths are 300, so 50% gives 150,
    // 10% gives 30, and the auto end takes the remaining 120.
    Lay_SolveAbsoluteAxis(300, 300, slots, &changed);
    for (int i = 0; i < AXIS_SLOTS; ++i) {
      // No auto may be left after solving; even an undecided size comes back as a value record,
      // holding -1.
      EXPECT_EQ(slots[i].keyword, CSS_CODE_VALUE) << "slot " << i;
      EXPECT_EQ(static_cast<int32_t>(slots[i].value), c.out[i]) << "slot " << i;
    }
    EXPECT_EQ(changed, c.changed);
  }
}

class PositionedTest : public LayoutTest {
 protected:
  // A containing block of 400 x 200 px inside borders of 3 px, and a
  // positioned flow of `kind` whose containing box it is.
  void Build(int32_t kind, std::initializer_list<Decl> decls) {
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 500);
    containing_ = Block(root_, {});
    SetBorders(containing_, 3);
    // Outer size written by hand: 400 + 3 + 3 wide and 200 + 3 + 3 high, so the area inside the
    // borders is 400 x 200.
    Box_SetI32(&tree_, containing_, BLOCK_WIDTH, 406);
    Box_SetI32(&tree_, containing_, BLOCK_HEIGHT, 206);
    layer_ = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
    group_ = Box_AddKind8Group(&tree_, layer_);
    Box_SetI32(&tree_, group_, GROUP_TYPE, kind);
    // Layout finds the containing box through this reference; with 0 here Lay_GetContainingSize
    // answers -1 for both sizes.
    Box_SetRef(&tree_, group_, GROUP_CONTAINING, containing_);
    box_ = Block(group_, decls, kind == lay::FLOW_FIXED ? BLOCK_CODE_POSITIONED + 4
                                                         : BLOCK_CODE_POSITIONED,
                 5);
  }
  CellRef containing_ = 0, layer_ = 0, group_ = 0, box_ = 0;
};

TEST_F(PositionedTest, LeftRightAndWidth) {
  Build(lay::FLOW_ABSOLUTE, {Px(CSS_PROP_LEFT, 10), Px(CSS_PROP_RIGHT, 10),
                             Px(CSS_PROP_PADDING_LEFT, 5), Px(CSS_PROP_TOP, 7)});
  ASSERT_EQ(Lay_LayoutPositionedBlock(&tree_, box_), 1);
  // The auto width fills what the insets and the padding leave: 375. The padding is not part of
  // the given width.
  EXPECT_EQ(I(box_, BLOCK_GIVEN_WIDTH), 400 - 20 - 5);
  EXPECT_EQ(I(group_, lay::GROUP_X), 10 + 3);  // inside the containing box's border
  EXPECT_EQ(I(group_, lay::GROUP_Y), 7 + 3);
  EXPECT_FALSE(lay::StateOf(&tree_, box_) & lay::STATE_CONTENT_SIZED);
  // The right inset ties the box to the container's size, and the flow type records that as an
  // added bit.
  EXPECT_EQ(I(group_, GROUP_TYPE) & lay::FLOW_DEPENDS_ON_CONTAINER, lay::FLOW_DEPENDS_ON_CONTAINER);
}

// A width outside its limits is replaced by the limit and the axis solved again from there. In the
// second row 50 becomes 100, so the box is centred at (400 - 100) / 2 = 150, not at the 175 that a
// width of 50 would give. A size of -1 is no real width, so min-width must not replace it.
TEST_F(PositionedTest, MinAndMaxResolveAgain) {
  struct {
    const char* name;
    std::vector<Decl> decls;
    int32_t width, left;
  } cases[] = {
      {"above max-width", {Px(CSS_PROP_WIDTH, 500), Px(CSS_PROP_MAX_WIDTH, 200), Px(CSS_PROP_LEFT, 0)},
       200, 0},
      {"below min-width, centred again",
       {Px(CSS_PROP_WIDTH, 50), Px(CSS_PROP_MIN_WIDTH, 100)}, 100, 150},
      {"shrink-to-fit ends the loop", {Px(CSS_PROP_MIN_WIDTH, 100), Px(CSS_PROP_LEFT, 0)}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a tree of its own, so the fixture is taken down and set up again inside the
    // one test.
    TearDown();
    SetUp();
    // Build takes an initializer_list and the row holds a vector, so the box is built bare and its
    // element gets the declarations before layout runs.
    Build(lay::FLOW_ABSOLUTE, {});
    CellRef element = Box_GetRef(&tree_, box_, BLOCK_ELEMENT);
    Computed(c.decls);
    CellRef record = element;
    ASSERT_EQ(Box_InsertElementRecord(&tree_, rootElement_, element, 0, blocks_.back(), &record), 1);
    ASSERT_EQ(Lay_LayoutPositionedBlock(&tree_, box_), 1);
    EXPECT_EQ(I(box_, BLOCK_GIVEN_WIDTH), c.width);
    EXPECT_EQ(I(group_, lay::GROUP_X), c.left + 3);
  }
}

TEST_F(PositionedTest, FixedUsesTheVisibleArea) {
  // Differs from the 400 x 200 containing block on purpose, so the results show which of the two
  // was used.
  page_.geometry.visibleWidth = 230;
  page_.geometry.visibleHeight = 300;
  Build(lay::FLOW_FIXED, {Px(CSS_PROP_LEFT, 0), Px(CSS_PROP_RIGHT, 0), Px(CSS_PROP_TOP, 0),
                          Px(CSS_PROP_BOTTOM, 0)});
  ASSERT_EQ(Lay_LayoutPositionedBlock(&tree_, box_), 1);
  EXPECT_EQ(I(box_, BLOCK_GIVEN_WIDTH), 230);
  EXPECT_EQ(S0(box_)[S0_EXTRA_HEIGHT], 300);
  EXPECT_EQ(I(group_, GROUP_TYPE) & lay::FLOW_DEPENDS_ON_CONTAINER, 0);  // fixed flows never
}

TEST_F(PositionedTest, RightPercentOfShrinkToFit) {
  Build(lay::FLOW_ABSOLUTE, {Pct(CSS_PROP_RIGHT, 10), Px(CSS_PROP_BOTTOM, 5)});
  // The width is not known yet, so the box is only marked as sized by its content; the right and
  // bottom insets wait for Lay_PlaceFromRightBottom.
  ASSERT_EQ(Lay_LayoutPositionedBlock(&tree_, box_), 1);
  EXPECT_TRUE(lay::StateOf(&tree_, box_) & lay::STATE_CONTENT_SIZED);
  // Content measured: 120 x 30.
  Box_SetI32(&tree_, box_, BLOCK_WIDTH, 120);
  Box_SetI32(&tree_, box_, BLOCK_HEIGHT, 30);
  Lay_PlaceFromRightBottom(&tree_, group_);
  // The 10% is taken of the container's 400, not of the box's 120: 40 px, so x is 403 - 40 - 120 =
  // 243. Likewise y is 203 - 5 - 30 = 168.
  EXPECT_EQ(I(group_, lay::GROUP_X) + 120, 3 + 400 - 40);
  EXPECT_EQ(I(group_, lay::GROUP_Y) + 30, 3 + 200 - 5);
}

TEST_F(PositionedTest, StaticPosition) {
  Build(lay::FLOW_ABSOLUTE, {Px(CSS_PROP_TOP, 9)});
  CellRef line = Container(containing_);
  CellRef placeholder = Box_InsertKind27(&tree_, line, 0);
  Box_SetI32(&tree_, placeholder, lay::ITEM_X, 33);
  Box_SetI32(&tree_, placeholder, lay::ITEM_Y, 44);
  // Must be set before layout, which takes the static position from the placeholder.
  Box_SetRef(&tree_, group_, GROUP_PLACEHOLDER, placeholder);
  ASSERT_EQ(Lay_LayoutPositionedBlock(&tree_, box_), 1);
  // With left and right both auto, x is the placeholder's own 33 without the border's 3, and the
  // line it is in is kept beside it. The declared top needs no such line.
  EXPECT_EQ(I(group_, lay::GROUP_X), 33);
  EXPECT_EQ(Box_GetRef(&tree_, group_, lay::GROUP_STATIC_X_LINE), line);
  EXPECT_EQ(I(group_, lay::GROUP_Y), 9 + 3);
  EXPECT_EQ(Box_GetRef(&tree_, group_, lay::GROUP_STATIC_Y_LINE), 0u);
}

TEST_F(PositionedTest, ContainingSizeByClass) {
  Build(lay::FLOW_ABSOLUTE, {});
  int32_t w = 0, h = 0;
  CellRef box = 0;
  Lay_GetContainingSize(&tree_, Box_GetRef(&tree_, box_, BLOCK_ELEMENT), &w, &h, &box);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(box, containing_);
  // The root block as containing box: the viewport's layout size.
  Box_SetRef(&tree_, group_, GROUP_CONTAINING, root_);
  // The same element gives a new answer after each change of the reference, so the size is looked
  // up on every call.
  Lay_GetContainingSize(&tree_, Box_GetRef(&tree_, box_, BLOCK_ELEMENT), &w, &h, &box);
  EXPECT_EQ(w, page_.geometry.layoutWidth);
  EXPECT_EQ(h, page_.geometry.layoutHeight);
  // No containing box: -1.
  Box_SetRef(&tree_, group_, GROUP_CONTAINING, 0);
  Lay_GetContainingSize(&tree_, Box_GetRef(&tree_, box_, BLOCK_ELEMENT), &w, &h, &box);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

}  // namespace
}  // namespace layout_test
