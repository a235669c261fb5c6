// Table style and outer sizing: outer widths in flow, inside shrink-to-fit
// containers, floating and positioned; heights; spacing; fit-to-width.
#include "style/layout/table_outer.h"

#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

constexpr int32_t A = CSS_KW_AUTO;

// Build makes the plain in-flow tree. The floating and positioned tests put their own boxes
// together and only assign wrapper_ and table_, so body_ stays 0 there.
class TableOuterTest : public LayoutTest {
 protected:
  // root block (300 px) > body (margins 8 px top and bottom) > wrapper > table.
  void Build(std::initializer_list<Decl> decls, int32_t width = 300) {
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, width);
    body_ = Block(root_, {});
    // The tests call the table's layout directly and nothing lays out the body first, so its sizes
    // are stored by hand. The percentage and auto widths expected below are worked out from this
    // width, and the percentage height from these margins.
    Box_SetI32(&tree_, body_, BLOCK_GIVEN_WIDTH, width);
    Box_SetI32(&tree_, body_, BLOCK_WIDTH, width);
    Box_SetI32(&tree_, body_, BLOCK_MARGIN_TOP, 8);
    Box_SetI32(&tree_, body_, BLOCK_MARGIN_BOTTOM, 8);
    // The declarations go on the wrapper; the table box under it gets no style of its own. Results
    // are read from both: outer width, spacing and padding from the table, margins and given width
    // from the wrapper.
    wrapper_ = Block(body_, decls, BLOCK_CODE_TABLE, 12);
    table_ = Box_InsertKind12(&tree_, wrapper_, 0);
    // A failed ASSERT in a helper leaves only the helper, so the calling test would still run on.
    ASSERT_NE(table_, 0u);
  }
  CellRef body_ = 0, wrapper_ = 0, table_ = 0;
};

TEST_F(TableOuterTest, OuterWidthInFlow) {
  struct {
    const char* name;
    std::vector<Decl> decls;
    // With a container of 300, auto gives 300 - 10 - 10 = 280 and 50% gives 150. The automatic
    // flag is 1 only where no width is declared. The auto left margin is expected as 0, not as
    // half of the 180 left over.
    int32_t outer, automatic, margin_left;
  } cases[] = {
      {"auto minus margins", {Px(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 10)}, 280, 1,
       10},
      {"percent", {Pct(CSS_PROP_WIDTH, 50)}, 150, 0, 0},
      {"length", {Px(CSS_PROP_WIDTH, 120), Kw(CSS_PROP_MARGIN_LEFT, A)}, 120, 0, 0},
      {"inherit takes the container's width", {Kw(CSS_PROP_WIDTH, CSS_KW_INHERIT)}, 300, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh tree. Tearing down before setting up keeps the calls paired with the
    // framework's own SetUp before the loop and TearDown after it.
    TearDown();
    SetUp();
    Build({});
    // The returned style is not kept; the element record below takes it as blocks_.back(), so
    // nothing may add another style in between.
    Computed(c.decls);
    CellRef element = Box_GetRef(&tree_, wrapper_, BLOCK_ELEMENT);
    ASSERT_EQ(Box_InsertElementRecord(&tree_, rootElement_, element, 0, blocks_.back(), &element), 1);
    ASSERT_EQ(Lay_StyleTable(&tree_, wrapper_), 1);
    ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
    EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), c.outer);
    EXPECT_EQ(I(wrapper_, BLOCK_GIVEN_WIDTH), c.outer);
    EXPECT_EQ(I(table_, TABLE_WIDTH_AUTO), c.automatic);
    EXPECT_EQ(I(wrapper_, BLOCK_MARGIN_LEFT), c.margin_left);
  }
}

TEST_F(TableOuterTest, StyleTimeWidthOfAPercentage) {
  Build({Pct(CSS_PROP_WIDTH, 50), Kw(CSS_PROP_BORDER_COLLAPSE, CSS_KW_COLLAPSE)});
  ASSERT_EQ(Lay_StyleTable(&tree_, wrapper_), 1);
  // The style pass cannot resolve the percentage yet, so the table stands as automatic with an
  // outer width of 0, and the wrapper's given width is -1. Layout then takes 50% of 300 and clears
  // the automatic flag.
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 0);
  EXPECT_EQ(I(table_, TABLE_WIDTH_AUTO), 1);
  EXPECT_EQ(I(wrapper_, BLOCK_GIVEN_WIDTH), -1);
  // Collapsed borders leave no spacing, in place of the default of 2 that the next test expects.
  EXPECT_EQ(I(table_, TABLE_SPACING_X), 0);
  EXPECT_EQ(I(table_, TABLE_SPACING_Y), 0);
  ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 150);
  EXPECT_EQ(I(table_, TABLE_WIDTH_AUTO), 0);
}

TEST_F(TableOuterTest, SpacingDefaultsToTwo) {
  Build({});
  ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
  EXPECT_EQ(I(table_, TABLE_SPACING_X), 2);
  EXPECT_EQ(I(table_, TABLE_SPACING_Y), 2);
}

TEST_F(TableOuterTest, TopLevelPercentHeight) {
  Build({Pct(CSS_PROP_HEIGHT, 50)});
  ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
  // The 16 is the body's two 8 px margins from Build, so the percentage is taken of 304 and gives
  // 152.
  EXPECT_EQ(I(table_, TABLE_HEIGHT), (320 - 16) / 2);
}

TEST_F(TableOuterTest, InsideShrinkToFitContainer) {
  Build({Px(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 10)});
  lay::SetState(&tree_, body_, lay::STATE_CONTENT_SIZED, true);
  // The limit takes the place of the body's stored width of 300: 200 - 10 - 10 = 180.
  ASSERT_EQ(Box_SetExtentLimit(&tree_, body_, 200), 1);
  ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 180);
  EXPECT_EQ(I(table_, TABLE_WIDTH_AUTO), 1);
}

TEST_F(TableOuterTest, FitToWidthKeepsBorders) {
  page_.viewFlags = LAYOUT_VIEW_FIT_TO_WIDTH;
  Build({Px(CSS_PROP_WIDTH, 400), Kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_SOLID),
         Kw(CSS_PROP_BORDER_RIGHT_STYLE, CSS_KW_SOLID), Px(CSS_PROP_BORDER_LEFT_WIDTH, 1),
         Px(CSS_PROP_BORDER_RIGHT_WIDTH, 1), Px(CSS_PROP_PADDING_LEFT, 20),
         Px(CSS_PROP_PADDING_RIGHT, 20), Px(CSS_PROP_MARGIN_LEFT, 5)},
        240);
  ASSERT_EQ(Lay_LayoutFlowTable(&tree_, wrapper_), 1);
  // The declared 400 is cut to the container's 240. Side borders survive, while the side paddings
  // and the left margin drop to 0. In both groups of four, offset 1 is the right side and offset 3
  // the left.
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 240);
  EXPECT_EQ(I(wrapper_, BLOCK_GIVEN_WIDTH), 240);
  EXPECT_EQ(I(table_, TABLE_BORDER_FIRST + 1), 1);
  EXPECT_EQ(I(table_, TABLE_BORDER_FIRST + 3), 1);
  EXPECT_EQ(I(table_, TABLE_PADDING_FIRST + 1), 0);
  EXPECT_EQ(I(table_, TABLE_PADDING_FIRST + 3), 0);
  EXPECT_EQ(I(wrapper_, BLOCK_MARGIN_LEFT), 0);
}

TEST_F(TableOuterTest, FloatingTableSplitsItsValues) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  CellRef floating = Block(root_, {}, BLOCK_CODE_FLOAT_RIGHT, 13);
  CellRef element = Box_GetRef(&tree_, floating, BLOCK_ELEMENT);
  wrapper_ = Box_InsertKind11(&tree_, floating, 0, BLOCK_CODE_TABLE);
  // The float and the wrapper share one element, so this one style serves both. The insertion
  // writes the element reference back, and the wrapper must take it after that.
  CellRef style = Computed({Px(CSS_PROP_MARGIN_LEFT, 6), Px(CSS_PROP_MARGIN_RIGHT, 4),
                            Px(CSS_PROP_PADDING_LEFT, 3)});
  ASSERT_EQ(Box_InsertElementRecord(&tree_, rootElement_, element, 0, style, &element), 1);
  Box_SetRef(&tree_, wrapper_, BLOCK_ELEMENT, element);
  table_ = Box_InsertKind12(&tree_, wrapper_, 0);
  ASSERT_EQ(Lay_PrepareFloatTableMeasure(&tree_, floating), 1);
  EXPECT_TRUE(lay::StateOf(&tree_, floating) & lay::STATE_CONTENT_SIZED);
  ASSERT_EQ(Lay_LayoutFloatTable(&tree_, floating), 1);
  // 300 - 6 - 4 = 290.
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 290);  // auto: container less margins
  EXPECT_EQ(I(wrapper_, BLOCK_MARGIN_LEFT), 6);
  EXPECT_EQ(I(table_, TABLE_PADDING_FIRST + 3), 3);
  // The margins belong to the wrapper and the padding to the table. The float keeps neither,
  // otherwise they would count twice.
  EXPECT_EQ(I(floating, BLOCK_MARGIN_LEFT), 0);
  EXPECT_EQ(S0(floating)[S0_PADDING_LEFT], 0);
  EXPECT_EQ(I(floating, BLOCK_GIVEN_WIDTH), 300);
}

// A positioned table is placed as a positioned block is: the containing
// box's border counts once and its margin not at all.
TEST_F(TableOuterTest, PositionedTableOriginCountsTheBorderOnce) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 500);
  CellRef containing = Block(root_, {});
  SetBorders(containing, 3);
  Box_SetI32(&tree_, containing, BLOCK_MARGIN_LEFT, 10);
  Box_SetI32(&tree_, containing, BLOCK_MARGIN_TOP, 10);
  // The box's width and height include its borders: 400 + 3 + 3 and 200 + 3 + 3. Its 10 px margins
  // are there to show up if they were counted, as x would then be 33 instead of 23.
  Box_SetI32(&tree_, containing, BLOCK_WIDTH, 406);
  Box_SetI32(&tree_, containing, BLOCK_HEIGHT, 206);
  Box_SetI32(&tree_, containing, BLOCK_GIVEN_WIDTH, 400);
  CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  Box_SetI32(&tree_, group, GROUP_TYPE, lay::FLOW_ABSOLUTE);
  // The positioned box hangs under a group in a separate layer, so this reference, not its place
  // in the tree, ties it to the containing box.
  Box_SetRef(&tree_, group, GROUP_CONTAINING, containing);
  CellRef positioned = Block(group, {Px(CSS_PROP_LEFT, 20), Px(CSS_PROP_TOP, 30),
                                     Px(CSS_PROP_MARGIN_LEFT, 2)},
                             BLOCK_CODE_POSITIONED, 14);
  wrapper_ = Box_InsertKind11(&tree_, positioned, 0, BLOCK_CODE_TABLE);
  Box_SetRef(&tree_, wrapper_, BLOCK_ELEMENT, Box_GetRef(&tree_, positioned, BLOCK_ELEMENT));
  table_ = Box_InsertKind12(&tree_, wrapper_, 0);
  ASSERT_EQ(Lay_LayoutPositionedTable(&tree_, positioned), 1);
  EXPECT_EQ(I(group, lay::GROUP_X), 20 + 3);
  EXPECT_EQ(I(group, lay::GROUP_Y), 30 + 3);
  EXPECT_EQ(I(table_, TABLE_OUTER_WIDTH), 400 - 2);  // auto: the content width less margins
  EXPECT_EQ(I(table_, TABLE_WIDTH_AUTO), 1);
  // The table's own margin stays on the wrapper; it narrows the auto width to 398 but is not part
  // of the group's x.
  EXPECT_EQ(I(wrapper_, BLOCK_MARGIN_LEFT), 2);
  EXPECT_EQ(I(positioned, BLOCK_GIVEN_WIDTH), -1);
  EXPECT_TRUE(lay::StateOf(&tree_, positioned) & lay::STATE_CONTENT_SIZED);
}

// A positioned table's declared height keeps within its min-height and
// max-height, as its width keeps within min-width and max-width.
TEST_F(TableOuterTest, PositionedTableHeightKeepsWithinItsLimits) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 500);
  CellRef containing = Block(root_, {});
  Box_SetI32(&tree_, containing, BLOCK_WIDTH, 400);
  Box_SetI32(&tree_, containing, BLOCK_HEIGHT, 300);
  Box_SetI32(&tree_, containing, BLOCK_GIVEN_WIDTH, 400);
  const struct {
    const char* name;
    // A limit of -1 leaves the property out of the declarations altogether.
    int32_t height, min, max;  // -1: not declared
    int32_t want;
  } cases[] = {
      {"within the limits", 50, 10, 90, 50},
      {"over the maximum", 100, -1, 60, 60},
      {"under the minimum", 10, 40, -1, 40},
      {"the minimum wins over the maximum", 100, 70, 60, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The containing box is shared, but each case adds its own layer, group and table to the same
    // tree, and table_ is assigned anew before it is read.
    CellRef layer = Box_InsertKind3(&tree_, tree_.rootBox, 0, 0, 1);
    CellRef group = Box_AddKind8Group(&tree_, layer);
    Box_SetI32(&tree_, group, GROUP_TYPE, lay::FLOW_ABSOLUTE);
    Box_SetRef(&tree_, group, GROUP_CONTAINING, containing);
    std::vector<Decl> decls = {Px(CSS_PROP_TOP, 5), Px(CSS_PROP_HEIGHT, c.height)};
    if (c.min >= 0) decls.push_back(Px(CSS_PROP_MIN_HEIGHT, c.min));
    if (c.max >= 0) decls.push_back(Px(CSS_PROP_MAX_HEIGHT, c.max));
    CellRef positioned = Block(group, decls, BLOCK_CODE_POSITIONED, 14);
    wrapper_ = Box_InsertKind11(&tree_, positioned, 0, BLOCK_CODE_TABLE);
    Box_SetRef(&tree_, wrapper_, BLOCK_ELEMENT, Box_GetRef(&tree_, positioned, BLOCK_ELEMENT));
    table_ = Box_InsertKind12(&tree_, wrapper_, 0);
    ASSERT_EQ(Lay_LayoutPositionedTable(&tree_, positioned), 1);
    EXPECT_EQ(I(table_, TABLE_HEIGHT), c.want);
  }
}

}  // namespace
}  // namespace layout_test
