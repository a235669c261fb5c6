/*
 * Checks float bands, clearance, margin collapsing, table alignment, width limits and overflow on
 * small box trees, reading the raw box words back and comparing them with figures worked out by
 * hand. The order inside a test matters: margins, flags and style records are written first, the
 * sizing or placement call then reads them, and positions are read last. Block positions are
 * relative to the parent, while bands and clearance use the coordinates of the group that holds
 * the floats. The derived fixtures share one group, so a float added there affects the blocks and
 * tables placed later in the same test. The content bottom test compares with a simple model walk
 * instead of literals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "markup/render/tests/render_fixture.h"

namespace render_test {
namespace {

// The five words of a band record, copied out so that whole band lists compare in one EXPECT_EQ. A
// height of -1 means the band has no end; left and right are limits in group coordinates.
struct Band {
  int32_t flags, left, right, top, height;
  bool operator==(const Band&) const = default;
};
// gtest finds this by argument lookup, so a mismatch prints the band's numbers instead of raw
// bytes; it has to stay in the same namespace as Band.
std::ostream& operator<<(std::ostream& os, const Band& b) {
  return os << "{" << b.flags << ", " << b.left << ", " << b.right << ", " << b.top << ", "
            << b.height << "}";
}

// The extreme values stand for "no limit" on that side. Adding to or subtracting from them can
// overflow, which is why some expectations below are written as 10 - kHigh.
constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX;

// Fixture with one layer and one kind 8 group under it, made afresh for each test. The group
// starts without a band list, and adding the first float creates it.
class FloatBandTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    layer_ = Box_InsertKind3(&tree_, 0, 0, 0, 1);
    group_ = Box_AddKind8Group(&tree_, layer_);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use group_ without
    // checking it again.
    ASSERT_NE(group_, 0u);
  }
  void TearDown() override {
    // Several tests leave their boxes under group_ and rely on the layer being freed here. It has
    // to happen before the base tear-down, while the tree still exists.
    Box_FreeSubtree(&tree_, layer_);
    RenderTest::TearDown();
  }
  // The group's bands; a group that never held a float has no band list
  // and reads as the one band without limits.
  std::vector<Band> Bands() {
    std::vector<Band> out;
    if (!R(group_, GROUP_BANDS)) return {{0, kLow, kHigh, kLow, -1}};
    for (CellRef b : Children(R(group_, GROUP_BANDS)))
      out.push_back(
          {I(b, BAND_FLAGS), I(b, BAND_LEFT), I(b, BAND_RIGHT), I(b, BAND_TOP), I(b, BAND_HEIGHT)});
    return out;
  }
  void LeftFloat50() {
    BoxRect rect = {0, 10, 50, 20};
    // The float covers x 0 to 50 and y 10 to 30, and the numbers 50, 10 and 30 in the tests below
    // come from it. The assertion ends only this helper on failure; the calling test carries on.
    ASSERT_EQ(Box_AddFloatBand(&tree_, group_, &rect, FLOAT_SIDE_LEFT), 1);
  }
  CellRef layer_ = 0, group_ = 0;
};

TEST_F(FloatBandTest, AFreshGroupHasOneUnlimitedBand) {
  EXPECT_EQ(Bands(), (std::vector<Band>{{0, kLow, kHigh, kLow, -1}}));
  int32_t left, right;
  Box_BandAt(&tree_, group_, 1000, &left, &right);
  EXPECT_EQ(left, kLow);
  EXPECT_EQ(right, kHigh);
  // With no float to clear, the distance is 0 even for CSS_KW_BOTH.
  EXPECT_EQ(Box_Clearance(&tree_, group_, 5, CSS_KW_BOTH), 0);
  // The unlimited band is clipped to the range passed in, 0 to 200, and the result 0 says there is
  // no further band to look at.
  EXPECT_EQ(Box_BandLimitsAt(&tree_, group_, 12, 0, 200, &left, &right), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 200);
  EXPECT_EQ(Box_BandContaining(&tree_, group_, 12), 0u) << "no band list until a float";
  // Floats in a fresh group go at their y, against the side they float to.
  struct Case {
    int32_t side, width, x, full;
  } cases[] = {{FLOAT_SIDE_LEFT, 50, 0, 0},
               {FLOAT_SIDE_RIGHT, 50, 150, 0},
               {FLOAT_SIDE_LEFT, 200, 0, 1},
               {FLOAT_SIDE_RIGHT, 300, 0, 1}};
  // The available range is 0 to 200, so a right float of width 50 goes to 200 - 50 = 150. A width
  // of 200 fills the range and sets full. A width of 300 would give -100 on the right side but is
  // held at 0, also with full set.
  for (const Case& c : cases) {
    BoxRect rect = {0, 7, c.width, 20};
    int32_t full = -1;
    Box_FindFloatPosition(&tree_, group_, 0, 200, &rect, c.side, CSS_KW_NONE, &full);
    EXPECT_EQ(rect.x, c.x) << c.side << " " << c.width;
    EXPECT_EQ(rect.y, 7) << c.side << " " << c.width;
    EXPECT_EQ(full, c.full) << c.side << " " << c.width;
  }
  // Searching for a position only reads: the list must still be missing after all the queries
  // above, as only adding a float makes it.
  EXPECT_EQ(R(group_, GROUP_BANDS), 0u);
}

// One float splits the unlimited band in three: above it, beside it and below it. Flag 1 marks the
// band with a left float, and flag 4 the band above a placed float. The first band's true height,
// from the lowest value to 10, does not fit in 32 bits, so its top is raised to 10 - kHigh and its
// height set to kHigh, which still add up to 10.
TEST_F(FloatBandTest, ALeftFloatLeavesThreeBands) {
  LeftFloat50();
  // The band above 10 keeps its end at 10 though it starts at the lowest value.
  EXPECT_EQ(Bands(), (std::vector<Band>{{4, kLow, kHigh, 10 - kHigh, kHigh},
                                        {1, 50, kHigh, 10, 20},
                                        {0, kLow, kHigh, 30, -1}}));
  int32_t left, right;
  // A band includes its top and excludes its end: 29 is the last position beside the float and 30
  // the first one below it.
  Box_BandAt(&tree_, group_, 29, &left, &right);
  EXPECT_EQ(left, 50);
  Box_BandAt(&tree_, group_, 30, &left, &right);
  EXPECT_EQ(left, kLow);
}

// Clearance is the distance from y down to the bottom of the last float on the side asked for: 30
// - 15 = 15. It counts from above the float as well, so y 0 gives 30, and it is 0 below the float
// or when that side has no float.
TEST_F(FloatBandTest, ClearanceAfterTheFloat) {
  LeftFloat50();
  struct Case {
    int32_t y, clear, expected;
  } cases[] = {
      {15, CSS_KW_LEFT, 15}, {15, CSS_KW_BOTH, 15}, {15, CSS_KW_RIGHT, 0},
      {40, CSS_KW_LEFT, 0},  {15, CSS_KW_NONE, 0},  {0, CSS_KW_LEFT, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Box_Clearance(&tree_, group_, c.y, c.clear), c.expected) << c.y << " " << c.clear;
  }
}

TEST_F(FloatBandTest, ASecondFloatGoesBesideTheFirst) {
  LeftFloat50();
  BoxRect rect = {0, 0, 30, 10};
  int32_t full = -1;
  // The rectangle is both input and result: its y is where the search starts and its width what
  // must fit, then x and y are overwritten. That is why rect is set again before each further
  // search.
  Box_FindFloatPosition(&tree_, group_, 0, 200, &rect, FLOAT_SIDE_LEFT, CSS_KW_NONE, &full);
  EXPECT_EQ(rect.y, 10);  // bands above a placed float take no float
  EXPECT_EQ(rect.x, 50);
  EXPECT_EQ(full, 0);
  // A right float of the same width sits at the right edge.
  rect = {0, 0, 30, 10};
  // 200 - 30 = 170; the left float does not reach that far, so both floats share the band at 10.
  Box_FindFloatPosition(&tree_, group_, 0, 200, &rect, FLOAT_SIDE_RIGHT, CSS_KW_NONE, &full);
  EXPECT_EQ(rect.x, 170);
  EXPECT_EQ(rect.y, 10);
  // Too wide for the narrowed band: below the float.
  rect = {0, 12, 180, 10};
  // At y 12 the band leaves 200 - 50 = 150, too little for 180, so the search moves on to the band
  // at 30, where x is 0 again. Full stays 0, since 180 does not fill the 200.
  Box_FindFloatPosition(&tree_, group_, 0, 200, &rect, FLOAT_SIDE_LEFT, CSS_KW_NONE, &full);
  EXPECT_EQ(rect.y, 30);
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(full, 0);
  // Clearing left moves the start below it; a full-width float reports full.
  rect = {0, 12, 200, 10};
  Box_FindFloatPosition(&tree_, group_, 0, 200, &rect, FLOAT_SIDE_LEFT, CSS_KW_LEFT, &full);
  EXPECT_EQ(rect.y, 30);
  EXPECT_EQ(full, 1);
}

TEST_F(FloatBandTest, BandLimitsLookAtTheNextBand) {
  LeftFloat50();
  int32_t left = -1, right = -1;
  // From y 12 the next band starts at 30, hence 18. The limits returned are those of that next
  // band clipped to 0 and 200, not the 50 of the band that holds y 12.
  EXPECT_EQ(Box_BandLimitsAt(&tree_, group_, 12, 0, 200, &left, &right), 18);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 200);
  // y 40 lies in the last band, which has no successor, so the result is 0 and the limits are its
  // own.
  EXPECT_EQ(Box_BandLimitsAt(&tree_, group_, 40, 0, 200, &left, &right), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 200);
}

// The right float covers y 20 to 60 and so cuts the earlier bands at 20 and at 60. Flags add up:
// the band from 10 to 20 has the left float (1) and now lies above a placed float (4), giving 5;
// from 20 to 30 both floats narrow it, 1 + 2 = 3; from 30 to 60 only the right one remains, 2.
TEST_F(FloatBandTest, FloatsSideBySideAndOneBelow) {
  LeftFloat50();
  BoxRect right_float = {150, 20, 50, 40};
  ASSERT_EQ(Box_AddFloatBand(&tree_, group_, &right_float, FLOAT_SIDE_RIGHT), 1);
  EXPECT_EQ(Bands(), (std::vector<Band>{{4, kLow, kHigh, 10 - kHigh, kHigh},
                                        {5, 50, kHigh, 10, 10},
                                        {3, 50, 150, 20, 10},
                                        {2, kLow, 150, 30, 30},
                                        {0, kLow, kHigh, 60, -1}}));
  EXPECT_EQ(Box_Clearance(&tree_, group_, 0, CSS_KW_RIGHT), 60);
  EXPECT_EQ(Box_Clearance(&tree_, group_, 0, CSS_KW_LEFT), 30);
  // Clearing both sides takes the lower of the two bottoms, 60 rather than 30.
  EXPECT_EQ(Box_Clearance(&tree_, group_, 0, CSS_KW_BOTH), 60);
}

TEST_F(FloatBandTest, SplitKeepsTheBandsEnd) {
  LeftFloat50();
  CellRef band = Children(R(group_, GROUP_BANDS)).back();  // from 30 to the end
  // The split returns a new record for the part above the given y, while the band passed in keeps
  // the part below it. A caller holding the old reference therefore ends up with the lower half.
  CellRef upper = Box_SplitBand(&tree_, band, 100);
  ASSERT_NE(upper, 0u);
  // The sum is taken in 64 bits because a band's top and height may each be near the 32-bit
  // limits.
  EXPECT_EQ(I(upper, BAND_TOP) + static_cast<int64_t>(I(upper, BAND_HEIGHT)), 100);
  EXPECT_EQ(I(band, BAND_TOP), 100);
  // An endless band stays endless after the split; only the upper part gets a real height.
  EXPECT_EQ(I(band, BAND_HEIGHT), -1);
  CellRef mid = Box_SplitBand(&tree_, band, 150);
  EXPECT_EQ(I(mid, BAND_TOP), 100);
  EXPECT_EQ(I(mid, BAND_HEIGHT), 50);
}

// The expected codes are sums of bits: 16 for block level, 1 or 2 for a left or right float, 4
// relative, 8 absolute, 12 fixed. Floating or absolute positioning turns an inline box into a
// block one (17, 28). A fixed or absolute box loses its float bits, a floated list item drops from
// 48 to 18, and display none gives 32 whatever the other two values are.
TEST_F(RenderTest, PlacementCodesFromDisplayFloatAndPosition) {
  struct Case {
    int32_t display, floating, position, code;
  } cases[] = {
      {CSS_KW_BLOCK, CSS_KW_NONE, CSS_KW_STATIC, 16},
      {CSS_KW_INLINE, CSS_KW_NONE, CSS_KW_STATIC, 0},
      {CSS_KW_INLINE, CSS_KW_NONE, CSS_KW_RELATIVE, 4},
      {CSS_KW_INLINE, CSS_KW_LEFT, CSS_KW_STATIC, 17},
      {CSS_KW_BLOCK, CSS_KW_RIGHT, CSS_KW_RELATIVE, 22},
      {CSS_KW_INLINE, CSS_KW_LEFT, CSS_KW_FIXED, 28},
      {CSS_KW_BLOCK, CSS_KW_NONE, CSS_KW_ABSOLUTE, 24},
      {CSS_KW_LIST_ITEM, CSS_KW_NONE, CSS_KW_STATIC, 48},
      {CSS_KW_LIST_ITEM, CSS_KW_NONE, CSS_KW_RELATIVE, 52},
      {CSS_KW_LIST_ITEM, CSS_KW_RIGHT, CSS_KW_STATIC, 18},
      {CSS_KW_WAP_MARQUEE, CSS_KW_NONE, CSS_KW_STATIC, 160},
      {CSS_KW_WAP_MARQUEE, CSS_KW_LEFT, CSS_KW_ABSOLUTE, 168},
      {CSS_KW_WAP_MARQUEE, CSS_KW_NONE, CSS_KW_FIXED, 172},
      {CSS_KW_NONE, CSS_KW_LEFT, CSS_KW_FIXED, 32},
  };
  CellRef element = Box_NewKind1(&tree_, 0, 0);
  // One element serves all rows: the code is worked out from the current style values at each
  // call, so changing the fake between calls is enough.
  for (const Case& c : cases) {
    fake_.display = c.display;
    fake_.floating = c.floating;
    fake_.position = c.position;
    EXPECT_EQ(Box_PlacementFlags(&tree_, element), c.code)
        << c.display << " " << c.floating << " " << c.position;
  }
  Box_FreeSubtree(&tree_, element);
}

// Blocks in a root group: the layout a box builder leaves before placement.
class PlacementTest : public FloatBandTest {
 protected:
  // Builds a block of given width 100 with the two vertical margins and, if text_height is above
  // 0, one line with content. With text_height 0 the block stays empty, which lets a test put
  // child blocks in it instead.
  CellRef Block(CellRef parent, int32_t margin_top, int32_t margin_bottom, int32_t text_height) {
    CellRef block = Box_InsertKind11(&tree_, parent, 0, 16);
    Box_SetI32(&tree_, block, BLOCK_GIVEN_WIDTH, 100);
    Box_SetI32(&tree_, block, BLOCK_MARGIN_TOP, margin_top);
    Box_SetI32(&tree_, block, BLOCK_MARGIN_BOTTOM, margin_bottom);
    // Margins and width have to be set before this call, since sizing takes the block's position
    // and size from them.
    Box_SizeBlock(&tree_, block);
    if (text_height > 0) {
      CellRef line = Box_InsertKind19(&tree_, block, 0);
      Box_InsertKind21_0(&tree_, R(line, CONT_LIST), 0, 0, 0, 1);  // content
      Box_SizeLineContainer(&tree_, line);
      Box_SetI32(&tree_, line, CONT_HEIGHT, text_height);
      // Hands the line's height up so that the block grows to hold it; the left 0 and right -1
      // leave the sideways extents unchanged. Without this call the block's height would not
      // include the text.
      Box_PropagateOverflow(&tree_, line, text_height, 0, -1);
    }
    return block;
  }
  int32_t Bottom(CellRef block) { return I(block, BLOCK_Y) + I(block, BLOCK_HEIGHT); }
};

// The gap is the largest positive margin plus the most negative one: 20 and 30 give 30, 20 and -5
// give 15, and two negative margins give only the lower one, -10, not -15.
TEST_F(PlacementTest, AdjacentMarginsCollapse) {
  struct Case {
    int32_t bottom, top, gap;
  } cases[] = {{20, 30, 30}, {20, -5, 15}, {-10, -5, -10}, {0, 0, 0}, {30, 20, 30}};
  for (const Case& c : cases) {
    CellRef a = Block(group_, 0, c.bottom, 10);
    CellRef b = Block(group_, c.top, 0, 10);
    EXPECT_EQ(I(a, BLOCK_Y), 0);
    EXPECT_EQ(Bottom(a), 10);
    // Only b is placed again: a has no top margin and keeps the y that sizing gave it. The
    // placement looks back at a for the bottom margin to collapse with.
    Box_PlaceVertically(&tree_, b, PLACE_TOP);
    EXPECT_EQ(I(b, BLOCK_Y) - Bottom(a), c.gap) << c.bottom << " " << c.top;
    Box_FreeSubtree(&tree_, a);
    Box_FreeSubtree(&tree_, b);
  }
}

TEST_F(PlacementTest, AFirstChildsMarginLeavesThroughItsParent) {
  CellRef outer = Block(group_, 10, 0, 0);
  CellRef inner = Block(outer, 25, 0, 10);
  Box_PlaceVertically(&tree_, inner, PLACE_TOP);
  // The larger margin moves the outer block; the inner one sits at its top.
  EXPECT_EQ(I(outer, BLOCK_Y), 25);
  EXPECT_EQ(I(inner, BLOCK_Y), 0);
  EXPECT_EQ(I(outer, BLOCK_HEIGHT), 10);
  // With a top border on the outer block the margin stays inside.
  Box_SetI32(&tree_, outer, BLOCK_Y, 0);
  SetStyle0(outer, {{S0_BORDER_TOP, 2}});
  Box_PlaceVertically(&tree_, inner, PLACE_TOP);
  // The child's y counts from the parent's outer edge, so it is the border plus the child's own
  // margin, 2 + 25. The parent's margin of 10 no longer takes part.
  EXPECT_EQ(I(inner, BLOCK_Y), 27);
}

TEST_F(PlacementTest, ABottomMarginSetsTheParentsHeightInModeOne) {
  CellRef outer = Block(group_, 0, 0, 0);
  SetStyle0(outer, {{S0_PADDING_BOTTOM, 4}});
  CellRef inner = Block(outer, 0, 12, 10);
  // PLACE_BOTTOM is called on the parent, after its children are in place. It sets the parent's
  // height from the last child's bottom and margin plus the padding, and leaves the child where it
  // is.
  Box_PlaceVertically(&tree_, outer, PLACE_BOTTOM);
  EXPECT_EQ(Bottom(inner), 10);
  EXPECT_EQ(I(outer, BLOCK_HEIGHT), 10 + 12 + 4);
}

TEST_F(PlacementTest, ABlockClearsALeftFloat) {
  LeftFloat50();
  CellRef first = Block(group_, 0, 0, 5);
  CellRef cleared = Box_InsertKind11(&tree_, group_, 0, 16);
  Box_SetI32(&tree_, cleared, BLOCK_MARGIN_TOP, 3);
  SetStyle0(cleared, {{S0_CLEAR, CSS_KW_LEFT}});
  // Sizing applies the clearance itself, so the clear value must already be in the style record
  // when this runs.
  Box_SizeBlock(&tree_, cleared);
  // y 5 plus the margin is inside the float's band that ends at 30: the
  // border stands on the float's bottom, the margin not added below it.
  EXPECT_EQ(I(cleared, BLOCK_Y), 30);
  EXPECT_TRUE(I(cleared, BLOCK_FLAGS) & BLOCK_CLEARED);
  // A margin that already reaches below the float needs no clearance.
  Box_SetI32(&tree_, cleared, BLOCK_MARGIN_TOP, 25);
  int32_t below = 0;
  // The earlier sibling ends at 5 and 5 + 25 = 30 just reaches the float's bottom, so the result
  // is 0. The y handed back is then the position before the margin is added.
  EXPECT_EQ(Box_ApplyClearance(&tree_, cleared, CSS_KW_LEFT, group_, &below), 0);
  EXPECT_EQ(below, 5);
  int32_t y = 0;
  Box_SetI32(&tree_, first, BLOCK_FLAGS, BLOCK_CLEAR_BOTH);
  // The flag on the block counts as clearing both sides even though the clear value passed is
  // none; the block starts at 0 and is moved to 30.
  EXPECT_EQ(Box_ApplyClearance(&tree_, first, CSS_KW_NONE, group_, &y), 1);
  EXPECT_EQ(y, 30);
}

TEST_F(RenderTest, SizesFromStyleRecords) {
  CellRef block = Box_NewKind11(&tree_, 16);
  Box_SetI32(&tree_, block, BLOCK_MARGIN_LEFT, 7);
  Box_SetI32(&tree_, block, BLOCK_MARGIN_TOP, 9);
  Box_SetI32(&tree_, block, BLOCK_GIVEN_WIDTH, 100);
  SetStyle0(block, {{S0_BORDER_LEFT, 1},
                    {S0_BORDER_RIGHT, 2},
                    {S0_PADDING_LEFT, 3},
                    {S0_PADDING_RIGHT, 4},
                    {S0_BORDER_TOP, 5},
                    {S0_PADDING_BOTTOM, 6},
                    {S0_EXTRA_HEIGHT, 40}});
  Box_ComputeInnerSize(&tree_, block);
  EXPECT_EQ(I(block, BLOCK_X), 7);
  EXPECT_EQ(I(block, BLOCK_Y), 9);
  // Margins set the position but are not part of the size: 100 + 1 + 2 + 3 + 4 = 110 across. Down,
  // the extra height of 40 plus border 5 and padding 6 gives 51.
  EXPECT_EQ(I(block, BLOCK_WIDTH), 110);
  EXPECT_EQ(I(block, BLOCK_HEIGHT), 51);

  CellRef flow = Box_NewKind20(&tree_);
  StyleRecord text;
  // The local record starts uninitialised. Copying the current group into it first gives the words
  // not set below their default, such as the fixed height of -1, before the whole buffer is
  // stored.
  Lay_GetStyleGroup(&tree_, flow, FLOW_STYLE2, 2, &text);
  text.value[S2_MARGIN_LEFT] = 1;
  text.value[S2_BORDER_LEFT] = 2;
  text.value[S2_PADDING_LEFT] = 3;
  text.value[S2_MARGIN_TOP] = 4;
  text.value[S2_PADDING_RIGHT] = 5;
  text.value[S2_MARGIN_BOTTOM] = 6;
  text.value[S2_FIXED_WIDTH] = 30;
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, flow, FLOW_STYLE2, &text), 1);
  CellRef object = Box_NewKind23(&tree_, static_cast<BoxWord>(flow), 0);
  Box_SizeInlineBox(&tree_, object);
  EXPECT_EQ(I(object, OBJ_CONTENT_LEFT), 6);
  EXPECT_EQ(I(object, OBJ_CONTENT_TOP), 4);
  EXPECT_EQ(I(object, OBJ_CONTENT_WIDTH), 30);
  EXPECT_EQ(I(object, OBJ_CONTENT_HEIGHT), 0);  // -1 = none
  // Unlike a block's, an inline object's size includes its margins: 1 + 2 + 3 on the left, 30 of
  // content and 5 on the right make 41. The height is margins only, 4 + 6 = 10.
  EXPECT_EQ(I(object, OBJ_WIDTH), 41);
  EXPECT_EQ(I(object, OBJ_HEIGHT), 10);
  Box_ResetPosition(&tree_, object);
  EXPECT_EQ(I(object, 6), 0);
  EXPECT_EQ(I(object, 4), 0);
  for (CellRef r : {block, flow, object}) Box_FreeSubtree(&tree_, r);
}

TEST_F(RenderTest, OverflowRaisesExtentsUpToTheGroup) {
  CellRef layer = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  CellRef outer = Box_InsertKind11(&tree_, group, 0, 16);
  Box_SetI32(&tree_, outer, BLOCK_WIDTH, 100);
  Box_SetI32(&tree_, outer, BLOCK_X, 5);
  CellRef shrink = Box_InsertKind11(&tree_, outer, 0, 16);
  // With this flag the block grows in width instead of recording an overflow to the right: 120 of
  // content plus 2 of right padding gives 122. To the left it cannot grow, so the 3 are still
  // recorded as an extent.
  Box_SetI32(&tree_, shrink, BLOCK_FLAGS, BLOCK_SHRINK_WRAP);
  SetStyle0(shrink, {{S0_PADDING_RIGHT, 2}});
  CellRef inner = Box_InsertKind11(&tree_, shrink, 0, 16);
  Box_SetI32(&tree_, shrink, BLOCK_X, 10);
  Box_PropagateOverflow(&tree_, inner, 0, -3, 120);
  EXPECT_EQ(I(shrink, BLOCK_WIDTH), 122);          // widened to its content
  EXPECT_EQ(Box_GetExtent(&tree_, outer, 0), 30);  // 120 + 10 beyond 100
  EXPECT_EQ(Box_GetExtent(&tree_, shrink, 1), 3);
  EXPECT_EQ(Box_GetExtent(&tree_, outer, 1), 0);  // -3 + 10 is inside
  Box_FreeSubtree(&tree_, layer);
}

// What a block already reaches is not carried further up: the boxes above
// got it when the block was widened. A wider overflow still goes to the top.
TEST_F(RenderTest, OverflowStopsWhereAnAncestorAlreadyReaches) {
  CellRef layer = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  CellRef outer = Box_InsertKind11(&tree_, group, 0, 16);
  Box_SetI32(&tree_, outer, BLOCK_WIDTH, 100);
  CellRef middle = Box_InsertKind11(&tree_, outer, 0, 16);
  Box_SetI32(&tree_, middle, BLOCK_WIDTH, 100);
  Box_SetI32(&tree_, middle, BLOCK_X, 5);
  CellRef inner = Box_InsertKind11(&tree_, middle, 0, 16);
  // The rows build on each other, because extents only grow and the tree is not reset between
  // them. For 120 the middle block overflows by 20 and the outer one, with the middle at x 5, by
  // 25. For -7 they are 7 and 2. A right value of -1 adds nothing on that side.
  struct Row {
    const char* what;
    int32_t left, right;
    int32_t middle_right, outer_right, middle_left, outer_left;
  } rows[] = {
      {"beyond both", 0, 120, 20, 25, 0, 0},
      {"less than the middle reaches", 0, 110, 20, 25, 0, 0},
      {"further still", 0, 140, 40, 45, 0, 0},
      {"to the left of both", -7, -1, 40, 45, 7, 2},
      {"less far to the left", -4, -1, 40, 45, 7, 2},
      {"further to the left", -9, -1, 40, 45, 9, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Box_PropagateOverflow(&tree_, inner, 0, r.left, r.right);
    EXPECT_EQ(Box_GetExtent(&tree_, middle, 0), r.middle_right);
    EXPECT_EQ(Box_GetExtent(&tree_, outer, 0), r.outer_right);
    EXPECT_EQ(Box_GetExtent(&tree_, middle, 1), r.middle_left);
    EXPECT_EQ(Box_GetExtent(&tree_, outer, 1), r.outer_left);
  }
  Box_FreeSubtree(&tree_, layer);
}

// Deep nesting: an overflow at the bottom raises every block above it.
TEST_F(RenderTest, OverflowOfADeepBlockReachesTheTop) {
  CellRef layer = Box_InsertKind3(&tree_, 0, 0, 0, 1);
  CellRef group = Box_AddKind8Group(&tree_, layer);
  std::vector<CellRef> chain;
  CellRef parent = group;
  for (int i = 0; i < 200; ++i) {
    parent = Box_InsertKind11(&tree_, parent, 0, 16);
    ASSERT_NE(parent, 0u);
    Box_SetI32(&tree_, parent, BLOCK_WIDTH, 100);
    chain.push_back(parent);
  }
  Box_PropagateOverflow(&tree_, chain.back(), 0, 0, 130);
  // The last block is where the overflow starts, so only the blocks above it are checked. All
  // stand at x 0 with width 100, hence 130 - 100 = 30 at each level.
  for (size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_EQ(Box_GetExtent(&tree_, chain[i], 0), 30);
  Box_FreeSubtree(&tree_, layer);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// A table's block box under a parent of width 200, with the table record as
// its last child holding the content width in word 8.
class TablePlacementTest : public FloatBandTest {
 protected:
  // Returns the table's block box and keeps its parent in parent_, which names only the latest
  // one; a test frees it before calling this again.
  CellRef Table(int32_t align, int32_t content_width, int32_t margin) {
    parent_ = Box_InsertKind11(&tree_, group_, 0, 16);
    Box_SetI32(&tree_, parent_, BLOCK_GIVEN_WIDTH, 200);
    Box_SetI32(&tree_, parent_, BLOCK_WIDTH, 200);
    CellRef box = Box_InsertKind11(&tree_, parent_, 0, BLOCK_CODE_TABLE);
    Box_SetI32(&tree_, box, BLOCK_MARGIN_LEFT, margin);
    Box_SetI32(&tree_, box, BLOCK_MARGIN_RIGHT, margin);
    // A left-aligned box gets no style record of its own, so the left rows also check the default
    // record.
    if (align != CSS_KW_LEFT) SetStyle0(box, {{S0_TEXT_ALIGN, align}});
    CellRef table = Box_InsertKind12(&tree_, box, 0);
    Box_SetI32(&tree_, table, 8, content_width);
    return box;
  }
  CellRef parent_ = 0;
};

TEST_F(TablePlacementTest, TablesAlignInTheFreeWidth) {
  struct Case {
    int32_t align, width, margin, x;
  } cases[] = {
      {CSS_KW_LEFT, 100, 0, 0},    {CSS_KW_CENTER, 100, 0, 50}, {CSS_KW_RIGHT, 100, 0, 100},
      {CSS_KW_CENTER, 101, 0, 49}, {CSS_KW_CENTER, 300, 0, 0},  {CSS_KW_LEFT, 100, 5, 5},
      {CSS_KW_RIGHT, 100, 5, 95},
  };
  // With 200 available, centring 100 gives 50 and centring 101 gives 99 / 2 = 49, rounded down. A
  // table of 300 stays at 0 instead of moving out to the left. On the right the margin is taken
  // off too: 200 - 100 - 5 = 95.
  for (const Case& c : cases) {
    CellRef box = Table(c.align, c.width, c.margin);
    Box_PlaceHorizontally(&tree_, box);
    EXPECT_EQ(I(box, BLOCK_X), c.x) << c.align << " " << c.width << " " << c.margin;
    EXPECT_EQ(I(box, BLOCK_WIDTH), c.width);
    EXPECT_EQ(I(box, BLOCK_Y), 0);
    Box_FreeSubtree(&tree_, parent_);
  }
}

TEST_F(TablePlacementTest, ATableBesideAFloatStartsAtItsEdge) {
  LeftFloat50();
  CellRef box = Table(CSS_KW_LEFT, 100, 0);
  // Moves the parent down into the float's band from 10 to 30. At y 0 the table would lie above
  // the float and start at x 0, as in the test before.
  Box_SetI32(&tree_, parent_, BLOCK_Y, 12);
  Box_PlaceHorizontally(&tree_, box);
  EXPECT_EQ(I(box, BLOCK_X), 50);
  // Centred in what the float leaves: 50 + (150 - 100) / 2.
  Box_FreeSubtree(&tree_, parent_);
  box = Table(CSS_KW_CENTER, 100, 0);
  Box_SetI32(&tree_, parent_, BLOCK_Y, 12);
  Box_PlaceHorizontally(&tree_, box);
  EXPECT_EQ(I(box, BLOCK_X), 75);
  Box_FreeSubtree(&tree_, parent_);
}

TEST_F(TablePlacementTest, InsideATableLevelParentTheParentTakesTheTablesWidth) {
  CellRef box = Table(CSS_KW_CENTER, 100, 4);
  CellRef element = Box_NewKind1(&tree_, 0, 0);
  Box_LinkElementWithEnd(&tree_, element, 13, parent_, 0);
  SetStyle0(parent_, {{S0_BORDER_LEFT, 1}, {S0_PADDING_RIGHT, 2}});
  Box_PlaceHorizontally(&tree_, box);
  // Centring is ignored here: x is the parent's left border plus the table's margin, 1 + 4. The
  // parent's given width becomes 4 + 100 + 4 = 108, and its full width adds border and padding,
  // 108 + 1 + 2 = 111.
  EXPECT_EQ(I(box, BLOCK_X), 5);
  EXPECT_EQ(I(parent_, BLOCK_GIVEN_WIDTH), 108);
  EXPECT_EQ(I(parent_, BLOCK_WIDTH), 111);
  Box_FreeSubtree(&tree_, parent_);
  Box_FreeSubtree(&tree_, element);
}

TEST_F(FloatBandTest, WidthLimitsOfABoxBesideAFloat) {
  LeftFloat50();
  CellRef box = Box_InsertKind11(&tree_, group_, 0, 16);
  Box_SetI32(&tree_, box, BLOCK_X, 20);
  Box_SetI32(&tree_, box, BLOCK_Y, 5);
  Box_SetI32(&tree_, box, BLOCK_WIDTH, 200);
  SetStyle0(box, {{S0_PADDING_LEFT, 4}, {S0_BORDER_RIGHT, 3}});
  int32_t min = 0, max = 0;
  Box_WidthLimits(&tree_, box, 10, &min, &max);  // 15 in the group: beside the float
  // Limits are in the box's own coordinates: the float's edge at 50 in the group is 30 in a box
  // that stands at x 20. The right limit is the width less the right border, 200 - 3.
  EXPECT_EQ(min, 30);
  EXPECT_EQ(max, 197);
  Box_WidthLimits(&tree_, box, 30, &min, &max);  // 35: below it
  EXPECT_EQ(min, 4);
  EXPECT_EQ(max, 197);
  Box_SetI32(&tree_, box, BLOCK_WIDTH, 10);  // narrower than the limits: max stays at min
  Box_WidthLimits(&tree_, box, 10, &min, &max);
  EXPECT_EQ(max, min);
}

// Inside a formatting walk the content bottom is kept per parent and
// extended child by child; every answer must be the one a full walk over
// the earlier children gives, whatever order the questions come in and
// however the children's bottoms change (negative margins make a later
// bottom lower than an earlier one).
TEST_F(FloatBandTest, KeptContentBottomsMatchTheFullWalk) {
  CellRef box = Box_InsertKind11(&tree_, group_, 0, 16);
  CellRef other = Box_InsertKind11(&tree_, group_, 0, 16);
  std::vector<CellRef> children, others;
  // A fixed seed makes a failure repeat with the same tree and the same questions.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so they are shifted out before
    // the remainder is taken. n must not be 0.
    return (seed >> 8) % n;
  };
  // About one child in ten is a layer reference, three are line containers and six are blocks. The
  // other parent gets one block for each, so the same index is valid in both lists.
  for (int i = 0; i < 60; ++i) {
    CellRef child;
    uint32_t pick = next(10);
    if (pick == 0) {
      child = Box_NewKind28(&tree_, 0);
      Coll_TreeInsertBefore(&tree_.store, box, 0, child);
    } else if (pick < 4) {
      child = Box_InsertKind19(&tree_, box, 0);
    } else {
      child = Box_InsertKind11(&tree_, box, 0, 16);
    }
    children.push_back(child);
    others.push_back(Box_InsertKind11(&tree_, other, 0, 16));
  }
  // Gives a child a random y and height; a layer reference has neither and is left alone. Heights
  // may be 0, which covers children that count no bottom.
  auto set_bottom = [&](CellRef child) {
    int32_t y = static_cast<int32_t>(next(400)), h = static_cast<int32_t>(next(50));
    if (Box_Kind(&tree_, child) == BOX_KIND_CONTAINER) {
      Box_SetI32(&tree_, child, CONT_Y, y);
      Box_SetI32(&tree_, child, CONT_HEIGHT, h);
    } else if (Box_Kind(&tree_, child) == BOX_KIND_BLOCK) {
      Box_SetI32(&tree_, child, BLOCK_Y, y);
      Box_SetI32(&tree_, child, BLOCK_HEIGHT, h);
    }
  };
  // The model answer: walks back from child k to the first child or the nearest layer reference
  // and takes the largest bottom of the children with a height. It starts at 0, so a question
  // about a layer reference itself gives 0.
  auto full = [&](size_t k) {
    int32_t best = 0;
    // Starting at k + 1 and testing before the decrement lets the unsigned index reach 0 without
    // wrapping round.
    for (size_t i = k + 1; i-- > 0;) {
      CellRef c = children[i];
      uint32_t kind = Box_Kind(&tree_, c);
      if (kind == BOX_KIND_LAYER_REF) break;
      if (kind == BOX_KIND_CONTAINER && Box_GetI32(&tree_, c, CONT_HEIGHT) > 0)
        best = std::max(best, Box_GetI32(&tree_, c, CONT_Y) + Box_GetI32(&tree_, c, CONT_HEIGHT));
      if (kind == BOX_KIND_BLOCK && Box_GetI32(&tree_, c, BLOCK_HEIGHT) >= 1)
        best = std::max(best, Box_GetI32(&tree_, c, BLOCK_Y) + Box_GetI32(&tree_, c, BLOCK_HEIGHT));
    }
    return best;
  };
  for (CellRef c : children) set_bottom(c);
  Box_BeginBottomWalk(&tree_);
  // Children finished in order, each asked about (often twice, after its
  // own bottom moved), with another parent's questions in between and now
  // and then a jump back to an earlier child that changed.
  for (size_t k = 0; k < children.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Box_ContentBottom(&tree_, box, children[k]), full(k));
    // The answer is not used; the question is there so that a value kept for one parent would show
    // up if it leaked into the other.
    Box_ContentBottom(&tree_, other, others[k]);
    if (next(2)) {
      set_bottom(children[k]);
      EXPECT_EQ(Box_ContentBottom(&tree_, box, children[k]), full(k));
    }
    if (k > 3 && next(8) == 0) {
      // k is at least 4 here, so the index cannot go below 4 - 1 - 2 = 1.
      size_t back = k - 1 - next(3);
      set_bottom(children[back]);
      EXPECT_EQ(Box_ContentBottom(&tree_, box, children[back]), full(back));
      // The changed child can alter the answer for each later one, so all of them up to k are
      // asked again.
      for (size_t j = back + 1; j <= k; ++j)
        EXPECT_EQ(Box_ContentBottom(&tree_, box, children[j]), full(j));
    }
  }
  // Questions that skip children, as when only a later child propagates
  // its height: those after the last one counted (added or changed since)
  // are counted on the way back to it.
  EXPECT_EQ(Box_ContentBottom(&tree_, box, children[0]), full(0));
  // asked trails k by one step of 1 to 5 children. Only children after asked are changed in the
  // loop, so those already counted keep their bottoms.
  for (size_t asked = 0, k = 1 + next(5); k < children.size(); asked = k, k += 1 + next(5)) {
    SCOPED_TRACE(k);
    for (size_t j = asked + 1; j <= k; ++j) {
      if (next(2)) set_bottom(children[j]);
    }
    EXPECT_EQ(Box_ContentBottom(&tree_, box, children[k]), full(k));
    Box_ContentBottom(&tree_, other, others[next(static_cast<uint32_t>(others.size()))]);
  }
  Box_EndBottomWalk(&tree_);
  // Outside a walk nothing is kept.
  set_bottom(children[10]);
  // child 10 changed without any question about it, which a kept value would miss; after the walk
  // has ended the answer has to come from a new count.
  EXPECT_EQ(Box_ContentBottom(&tree_, box, children.back()), full(children.size() - 1));
  Box_FreeSubtree(&tree_, box);
  Box_FreeSubtree(&tree_, other);
}

TEST_F(FloatBandTest, ContentBottomAndFixedHeights) {
  CellRef box = Box_InsertKind11(&tree_, group_, 0, 16);
  SetStyle0(box, {{S0_EXTRA_HEIGHT, 20}, {S0_BORDER_TOP, 1}});
  Box_SetI32(&tree_, box, BLOCK_HEIGHT, 21);
  CellRef a = Box_InsertKind11(&tree_, box, 0, 16);
  Box_SetI32(&tree_, a, BLOCK_Y, 1);
  Box_SetI32(&tree_, a, BLOCK_HEIGHT, 30);
  CellRef ref = Box_NewKind28(&tree_, 0);
  Coll_TreeInsertBefore(&tree_.store, box, 0, ref);
  CellRef line = Box_InsertKind19(&tree_, box, 0);
  Box_SetI32(&tree_, line, CONT_Y, 31);
  Box_SetI32(&tree_, line, CONT_HEIGHT, 5);
  // Passing 0 as the child starts from the last one: the line ends at 31 + 5 = 36.
  EXPECT_EQ(Box_ContentBottom(&tree_, box, 0), 36);
  EXPECT_EQ(Box_ContentBottom(&tree_, box, ref), 0);  // a layer reference ends the walk
  settings_.flags |= LAYOUT_BOTTOM_FIRST_CHILD;
  // With the flag set, the walk passes over references until it meets the first real child, here
  // the block ending at 1 + 30 = 31.
  EXPECT_EQ(Box_ContentBottom(&tree_, box, ref), 31);  // leading references skipped
  settings_.flags &= ~LAYOUT_BOTTOM_FIRST_CHILD;
  // The fixed-height box records how far its content reaches below it.
  Box_PropagateHeight(&tree_, line);
  // The height stays fixed at 20 plus the border of 1, and the content ends at 36, so extent 2
  // holds 36 - 21 = 15.
  EXPECT_EQ(Box_GetExtent(&tree_, box, 2), 15);
  Box_FreeSubtree(&tree_, box);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

TEST_F(FloatBandTest, ShortRecordsBeforeALineCountNoBottom) {
  CellRef block = Box_InsertKind11(&tree_, group_, 0, 16);
  Box_SetI32(&tree_, block, BLOCK_WIDTH, 120);
  SetStyle0(block, {{S0_PADDING_TOP, 2}, {S0_PADDING_LEFT, 3}, {S0_BORDER_RIGHT, 1}});
  Box_InsertKind27(&tree_, block, 0);  // 5 words: no y or height of its own
  CellRef line = Box_InsertKind19(&tree_, block, 0);
  Box_SizeLineContainer(&tree_, line);
  EXPECT_EQ(I(line, CONT_X), 3);
  // The block's width less its left padding and right border: 120 - 3 - 1 = 116.
  EXPECT_EQ(I(line, CONT_LINE_WIDTH), 116);
  EXPECT_EQ(I(line, CONT_Y), 2);  // the block's content top
  EXPECT_EQ(I(line, CONT_HEIGHT), 0);
  // A block whose width follows its content leaves the line width open.
  Box_SetI32(&tree_, block, BLOCK_FLAGS, BLOCK_SHRINK_WRAP);
  Box_SizeLineContainer(&tree_, line);
  EXPECT_EQ(I(line, CONT_LINE_WIDTH), -1);
  // Placing anything but a block or a line's top changes nothing.
  CellRef mark = Box_InsertKind27(&tree_, block, 0);
  Box_PlaceVertically(&tree_, mark, PLACE_TOP);
  Box_PlaceVertically(&tree_, line, PLACE_BOTTOM);
  EXPECT_EQ(I(line, CONT_HEIGHT), 0);
  Box_FreeSubtree(&tree_, block);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

TEST_F(PlacementTest, MarginsKeptOutByTheBlocksThatAskForIt) {
  constexpr int32_t kOwn = BLOCK_OWN_MARGINS;
  struct Case {
    const char* what;
    int32_t flags;
    int32_t y;
  } cases[] = {
      {"plain", 0, 15},
      {"own margins at the context start", kOwn | BLOCK_KEEP_TOP, 0},
      {"own margins without the top flag", kOwn, 15},
      {"the top flag alone", BLOCK_KEEP_TOP, 15},
  };
  // Both flags together are needed to drop the margin and give y 0; either one alone leaves the
  // usual 15. The flags are written after Block has sized the box, so the placement call has to
  // work out y again.
  for (const Case& c : cases) {
    CellRef block = Block(group_, 15, 0, 10);
    Box_SetI32(&tree_, block, BLOCK_FLAGS, c.flags);
    Box_PlaceVertically(&tree_, block, PLACE_TOP);
    EXPECT_EQ(I(block, BLOCK_Y), c.y) << c.what;
    Box_FreeSubtree(&tree_, block);
  }
  // A block without the flag that has a margin on the way keeps them in.
  CellRef outer = Block(group_, 5, 0, 0);
  CellRef inner = Block(outer, 15, 0, 10);
  Box_SetI32(&tree_, inner, BLOCK_FLAGS, kOwn | BLOCK_KEEP_TOP);
  Box_PlaceVertically(&tree_, inner, PLACE_TOP);
  // The outer block's margin of 5 lies between the inner one and the group, so the flags have no
  // effect and the two margins collapse to the larger, 15, on the outer block.
  EXPECT_EQ(I(outer, BLOCK_Y), 15);
  Box_FreeSubtree(&tree_, outer);
}

TEST_F(PlacementTest, BottomMarginsKeptOutOfCellsButNotBlocks) {
  struct Case {
    int32_t code, flags, height;
  } cases[] = {
      {BLOCK_CODE_CELL, BLOCK_OWN_MARGINS | BLOCK_KEEP_BOTTOM, 10},
      {BLOCK_CODE_CELL, BLOCK_OWN_MARGINS, 22},
      {BLOCK_CODE_BLOCK, BLOCK_OWN_MARGINS | BLOCK_KEEP_BOTTOM, 22},
  };
  // The margin of 12 is left out only for a cell whose child has both flags, giving the text
  // height of 10. A missing flag or an ordinary block as parent gives 10 + 12 = 22.
  for (const Case& c : cases) {
    CellRef outer = Block(group_, 0, 0, 0);
    Box_SetI32(&tree_, outer, BLOCK_CODE, c.code);
    CellRef inner = Block(outer, 0, 12, 10);
    Box_SetI32(&tree_, inner, BLOCK_FLAGS, c.flags);
    Box_PlaceVertically(&tree_, outer, PLACE_BOTTOM);
    EXPECT_EQ(I(outer, BLOCK_HEIGHT), c.height) << c.code << " " << c.flags;
    Box_FreeSubtree(&tree_, outer);
  }
}

TEST_F(PlacementTest, ALineWithOnlyAnOutsideMarkerKeepsTheMarginsBelowIt) {
  CellRef item = Block(group_, 0, 0, 0);
  CellRef marker_line = Box_InsertKind19(&tree_, item, 0);
  Box_InsertKind35(&tree_, marker_line, 0, 0, 30, CSS_KW_OUTSIDE, 0);
  Box_InsertKind21_0(&tree_, R(marker_line, CONT_LIST), 0, 0, 0, 1);
  Box_SetI32(&tree_, marker_line, CONT_Y, 4);
  Box_SetI32(&tree_, marker_line, CONT_HEIGHT, 10);
  CellRef inner = Box_InsertKind11(&tree_, item, 0, 16);
  Box_SetI32(&tree_, inner, BLOCK_MARGIN_TOP, 8);
  // The reference is 4 - 8 = -4 and adding the margin of 8 gives 4. Measured from the bottom of
  // the marker's line the block would have stood at 14 + 8 = 22.
  Box_PlaceVertically(&tree_, inner, PLACE_TOP);
  // The reference is the marker line's top less the margins collected, so
  // the block starts level with the marker.
  EXPECT_EQ(I(inner, BLOCK_Y), 4);
  Box_FreeSubtree(&tree_, item);
}

}  // namespace
}  // namespace render_test
