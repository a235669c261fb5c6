// Block layout: the width equation, min and max re-solving, percentages,
// used heights, shrink-to-fit boxes and fitting into a narrow pane.
#include "style/layout/block_layout.h"

#include <iterator>
#include <utility>

#include "base/mem.h"

#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"

namespace layout_test {
namespace {

// Runs the block layout steps one at a time on small hand-built trees and reads the results back
// from the words of the box. Each test builds a root block, in most cases writes the containing
// width straight into the root, adds a block from a few declarations, calls one step and compares
// width, margins, paddings or position. A step answers 1 on success and 0 when it has no memory;
// the measuring step also has a 2. State bits and page flags that a step reads must be set before
// it is called.
constexpr int32_t A = CSS_KW_AUTO;

// Adds one shortcut to the shared layout fixture, for tests that only need a single block in
// normal flow inside a container of known width.
class BlockLayoutTest : public LayoutTest {
 protected:
  // A block in flow under a root block of content width `width`.
  CellRef FlowBlock(int32_t width, std::initializer_list<Decl> decls) {
    BuildRoot();
    // The root itself is not laid out here. Its given width is what the child's percentages and
    // its width equation are measured against, so it has to be written before the child's layout
    // step.
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, width);
    CellRef box = Block(root_, decls);
    // This is an EXPECT because the ASSERT macros can only be used in functions that return void.
    // A failed layout is reported, but the box is still returned and the caller's own checks run
    // on it.
    EXPECT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1);
    return box;
  }
};

// One row of the width equation: the containing width and the declarations go in, the content
// width and the two margins that layout must store come out.
struct WidthCase {
  const char* name;
  int32_t container;
  std::vector<Decl> decls;
  // The margins are signed: a block wider than its container is balanced by a negative right
  // margin.
  int32_t width, margin_left, margin_right;
};

// Margins, borders, paddings and width must add up to the container, and margin-right gives way
// when nothing is auto: 300 - 10 - 100 = 190, or 300 - 10 - 400 = -110. Two auto margins share the
// rest, so 300 - 101 = 199 splits into 99 and 100. The exception is an auto width that would come
// out negative: 100 - 80 - 80 = -60 is stored as 0 and both margins keep their 80.
TEST_F(BlockLayoutTest, WidthEquation) {
  // The limits replace the width and the equation is then solved again. With max-width 200 the
  // auto margins become (300 - 200) / 2 = 50 each. The maximum is applied before the minimum, so
  // 50 with a maximum of 100 and a minimum of 200 ends at 200, leaving 100 for margin-right.
  const WidthCase cases[] = {
      {"all given: margin-right takes the rest",
       300,
       {Px(CSS_PROP_WIDTH, 100), Px(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 10)},
       100,
       10,
       190},
      {"over-constrained margin-right goes negative",
       300,
       {Px(CSS_PROP_WIDTH, 400), Px(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 10)},
       400,
       10,
       -110},
      {"auto width fills",
       300,
       {Px(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 10)},
       280,
       10,
       10},
      {"auto margins centre, odd pixel right",
       300,
       {Px(CSS_PROP_WIDTH, 101), Kw(CSS_PROP_MARGIN_LEFT, A), Kw(CSS_PROP_MARGIN_RIGHT, A)},
       101,
       99,
       100},
      {"auto margin-left takes the rest",
       300,
       {Px(CSS_PROP_WIDTH, 100), Kw(CSS_PROP_MARGIN_LEFT, A), Px(CSS_PROP_MARGIN_RIGHT, 20)},
       100,
       180,
       20},
      {"auto width with auto margins: margins 0",
       300,
       {Kw(CSS_PROP_MARGIN_LEFT, A), Kw(CSS_PROP_MARGIN_RIGHT, A)},
       300,
       0,
       0},
      {"50% of 301 truncates", 301, {Pct(CSS_PROP_WIDTH, 50)}, 150, 0, 151},
      {"paddings and borders count",
       300,
       {Px(CSS_PROP_PADDING_LEFT, 5), Px(CSS_PROP_PADDING_RIGHT, 5),
        Kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_SOLID), Px(CSS_PROP_BORDER_LEFT_WIDTH, 10)},
       280,
       0,
       0},
      {"border-style none drops the width",
       300,
       {Px(CSS_PROP_BORDER_LEFT_WIDTH, 10), Px(CSS_PROP_BORDER_RIGHT_WIDTH, 10)},
       300,
       0,
       0},
      {"percentage margins",
       300,
       {Pct(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_WIDTH, 100)},
       100,
       30,
       170},
      {"width above max-width: solved again, centred again",
       300,
       {Px(CSS_PROP_WIDTH, 500), Px(CSS_PROP_MAX_WIDTH, 200), Kw(CSS_PROP_MARGIN_LEFT, A),
        Kw(CSS_PROP_MARGIN_RIGHT, A)},
       200,
       50,
       50},
      {"width below min-width",
       300,
       {Px(CSS_PROP_WIDTH, 50), Px(CSS_PROP_MIN_WIDTH, 120)},
       120,
       0,
       180},
      {"min-width above max-width wins",
       300,
       {Px(CSS_PROP_WIDTH, 50), Px(CSS_PROP_MIN_WIDTH, 200), Px(CSS_PROP_MAX_WIDTH, 100)},
       200,
       0,
       100},
      {"auto width held by max-width", 300, {Pct(CSS_PROP_MAX_WIDTH, 50)}, 150, 0, 150},
      {"negative result becomes 0",
       100,
       {Px(CSS_PROP_MARGIN_LEFT, 80), Px(CSS_PROP_MARGIN_RIGHT, 80)},
       0,
       80,
       80},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework calls SetUp once before the test body and TearDown once after it. Calling
    // them here in the opposite order keeps the pairs matched and gives each row a new tree, so no
    // box or style of an earlier row can affect the result.
    TearDown();
    SetUp();
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, c.container);
    CellRef box = Block(root_, c.decls);
    ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1);
    // The given width is the content width without paddings and borders: in the row with 5 + 5 px
    // of padding and a 10 px border, 300 - 20 = 280.
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), c.width);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), c.margin_left);
    EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), c.margin_right);
  }
}

// The used height is stored in the box's first style group, with -1 for automatic. Percentages
// need a known container height: 50% of 201 is 100, while 50% of -1 stays -1. Limits act only on a
// height that is known, so min-height 30 leaves an automatic height at -1, and a percentage limit
// against an automatic container is ignored.
TEST_F(BlockLayoutTest, UsedHeight) {
  struct {
    const char* name;
    int32_t container_height;
    Decl height;
    int32_t used;
    // Rows without a limit fall back to an auto bottom margin, which has no influence on the
    // height. That way the same three declarations can be passed for each row.
    Decl limit = Kw(CSS_PROP_MARGIN_BOTTOM, A);
  } cases[] = {
      {"auto", 200, Kw(CSS_PROP_HEIGHT, A), -1},
      {"percentage of an auto height is auto", -1, Pct(CSS_PROP_HEIGHT, 50), -1},
      {"percentage of a known height truncates", 201, Pct(CSS_PROP_HEIGHT, 50), 100},
      {"length", -1, Px(CSS_PROP_HEIGHT, 40), 40},
      {"max-height caps", -1, Px(CSS_PROP_HEIGHT, 150), 60, Px(CSS_PROP_MAX_HEIGHT, 60)},
      {"a percentage max-height of a known height", 200, Px(CSS_PROP_HEIGHT, 150), 50,
       Pct(CSS_PROP_MAX_HEIGHT, 25)},
      {"a percentage min-height of a known height", 200, Px(CSS_PROP_HEIGHT, 10), 50,
       Pct(CSS_PROP_MIN_HEIGHT, 25)},
      {"a percentage limit of an auto height sets none", -1, Px(CSS_PROP_HEIGHT, 150), 150,
       Pct(CSS_PROP_MAX_HEIGHT, 25)},
      {"an automatic height stays automatic", 200, Kw(CSS_PROP_HEIGHT, A), -1,
       Px(CSS_PROP_MIN_HEIGHT, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
    StyleRecord g;
    // The container's height lives in a style group, not in a word of the box. The group is
    // therefore copied out, changed in one word and set again as a whole; the other words keep
    // their values.
    Lay_GetStyleGroup(&tree_, root_, BLOCK_STYLE0, 0, &g);
    g.value[S0_EXTRA_HEIGHT] = c.container_height;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, root_, BLOCK_STYLE0, &g), 1);
    // The auto top margin is part of each row, whatever its height, so the check on the margin
    // below runs for automatic, fixed and limited heights alike.
    CellRef box = Block(root_, {c.height, Kw(CSS_PROP_MARGIN_TOP, A), c.limit});
    ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1);
    EXPECT_EQ(S0(box)[S0_EXTRA_HEIGHT], c.used);
    EXPECT_EQ(I(box, BLOCK_MARGIN_TOP), 0);  // auto vertical margins are 0
  }
}

// A percentage text-indent is resolved against the container's width, 10% of 300 = 30. The offsets
// of a relative box are stored as signed pixels in the second style group, apart from the indent,
// which sits in the first.
TEST_F(BlockLayoutTest, TextIndentAndRelativeOffsets) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  CellRef box =
      Block(root_, {Pct(CSS_PROP_TEXT_INDENT, 10), Px(CSS_PROP_LEFT, 7), Px(CSS_PROP_TOP, -3)});
  // The declarations do not say that the box is relative, so the test sets the state bit itself,
  // before the layout step that resolves the offsets.
  lay::SetState(&tree_, box, lay::STATE_RELATIVE, true);
  ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1);
  EXPECT_EQ(S0(box)[S0_TEXT_INDENT], 30);
  const int32_t* paint = Box_GetStyle1(&tree_, box)->value;
  EXPECT_EQ(paint[lay::S1_RELATIVE_LEFT], 7);
  EXPECT_EQ(paint[lay::S1_RELATIVE_TOP], -3);
}

// Left wins over right, right alone moves the box back; percentages refer to
// the container's width, or, for top and bottom, to its height, which an
// automatic height leaves unknown (no offset).
TEST_F(BlockLayoutTest, RelativeOffsetsFromEachSide) {
  // The offsets are stored as a shift to the right and down, so right: 12 becomes -12 and right:
  // 20% of 300 becomes -60. A side without a declaration gives 0, and so does top: 50% here,
  // because the root's height is automatic.
  const struct {
    const char* what;
    std::vector<Decl> decls;
    int32_t left, top;
  } cases[] = {
      {"right alone", {Px(CSS_PROP_RIGHT, 12), Px(CSS_PROP_BOTTOM, 4)}, -12, -4},
      {"left wins", {Px(CSS_PROP_LEFT, 5), Px(CSS_PROP_RIGHT, 12)}, 5, 0},
      {"percentages", {Pct(CSS_PROP_LEFT, 10), Pct(CSS_PROP_TOP, 50)}, 30, 0},
      {"right percentage", {Pct(CSS_PROP_RIGHT, 20)}, -60, 0},
  };
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  // The rows share one tree, and each adds another block under the same root. This works because
  // the offsets depend on the block's own declarations and on the root, not on the siblings before
  // it.
  for (const auto& c : cases) {
    CellRef box = Block(root_, c.decls);
    lay::SetState(&tree_, box, lay::STATE_RELATIVE, true);
    ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, box), 1) << c.what;
    const int32_t* paint = Box_GetStyle1(&tree_, box)->value;
    EXPECT_EQ(paint[lay::S1_RELATIVE_LEFT], c.left) << c.what;
    EXPECT_EQ(paint[lay::S1_RELATIVE_TOP], c.top) << c.what;
  }
}

// Follows content sizing from a float down to its children. While the final width is unknown, the
// box carries a state bit and an extent limit, the widest it may grow, and the children derive
// their own limits from it.
TEST_F(BlockLayoutTest, ContentSizedContainer) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  // A float with an automatic width takes its size from its content. Its given width is 0 for now,
  // and its limit is the 300 px of the root.
  CellRef outer = Block(root_, {Kw(CSS_PROP_WIDTH, A)}, BLOCK_CODE_FLOAT_LEFT, 4);
  ASSERT_EQ(Lay_LayoutFloatBlock(&tree_, outer), 1);
  EXPECT_TRUE(lay::StateOf(&tree_, outer) & lay::STATE_CONTENT_SIZED);
  EXPECT_EQ(I(outer, BLOCK_GIVEN_WIDTH), 0);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, outer), 300);

  // A child with an automatic width becomes content-sized too, marked by a given width of -1 where
  // the float has 0. Its limit is the float's limit less its own padding and margin: 300 - 10 - 5
  // = 285.
  CellRef inner = Block(outer, {Px(CSS_PROP_PADDING_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 5)});
  ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, inner), 1);
  EXPECT_TRUE(lay::StateOf(&tree_, inner) & lay::STATE_CONTENT_SIZED);
  EXPECT_EQ(I(inner, BLOCK_GIVEN_WIDTH), -1);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, inner), 300 - 10 - 5);

  // A minimum width gives even a content-sized child a definite starting width, 40 instead of -1.
  CellRef sized = Block(outer, {Px(CSS_PROP_MIN_WIDTH, 40)});
  ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, sized), 1);
  EXPECT_EQ(I(sized, BLOCK_GIVEN_WIDTH), 40);

  // A declared width ends content sizing for this child: the state bit is clear and the limit is
  // the largest 32-bit value, which means none. The auto margin becomes 0, since there is no known
  // container width to take a remainder from.
  CellRef fixed = Block(outer, {Px(CSS_PROP_WIDTH, 90), Kw(CSS_PROP_MARGIN_LEFT, A)});
  ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, fixed), 1);
  EXPECT_FALSE(lay::StateOf(&tree_, fixed) & lay::STATE_CONTENT_SIZED);
  EXPECT_EQ(I(fixed, BLOCK_GIVEN_WIDTH), 90);
  EXPECT_EQ(I(fixed, BLOCK_MARGIN_LEFT), 0);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, fixed), 0x7FFFFFFF);
}

// The width equation is not balanced for floats: auto margins are 0 and margin-right does not
// absorb the remainder. A 50% float in 300 px is 150 wide with both margins 0, where a block in
// flow would get a right margin of 150.
TEST_F(BlockLayoutTest, FloatsAreNotCentred) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  struct {
    const char* name;
    std::vector<Decl> decls;
    int32_t width;
    // Tells whether the float must still be sized by its content, which holds only for the row
    // with an automatic width. A percentage or a limited length is final at once.
    bool sized;
  } cases[] = {
      {"auto", {Kw(CSS_PROP_MARGIN_LEFT, A), Kw(CSS_PROP_MARGIN_RIGHT, A)}, 0, true},
      {"percent", {Pct(CSS_PROP_WIDTH, 50), Kw(CSS_PROP_MARGIN_LEFT, A)}, 150, false},
      {"clamped", {Px(CSS_PROP_WIDTH, 500), Px(CSS_PROP_MAX_WIDTH, 120)}, 120, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellRef box = Block(root_, c.decls, BLOCK_CODE_FLOAT_LEFT, 4);
    ASSERT_EQ(Lay_LayoutFloatBlock(&tree_, box), 1);
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), c.width);
    EXPECT_EQ((lay::StateOf(&tree_, box) & lay::STATE_CONTENT_SIZED) != 0, c.sized);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), 0);
    EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 0);
  }
}

// With the fit flag set, a block too wide for its container is made to fit instead of overflowing.
// Margins are given up first, then paddings, and borders last.
TEST_F(BlockLayoutTest, FitToWidth) {
  page_.viewFlags = LAYOUT_VIEW_FIT_TO_WIDTH;
  {
    SCOPED_TRACE("300 px block, 20 px margins, 200 px pane");
    // The width alone exceeds the pane, so it is cut from 300 to 200 and nothing is left for the
    // margins.
    CellRef box = FlowBlock(200, {Px(CSS_PROP_WIDTH, 300), Px(CSS_PROP_MARGIN_LEFT, 20),
                                  Px(CSS_PROP_MARGIN_RIGHT, 20)});
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 200);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), 0);
    EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 0);
  }
  TearDown();
  SetUp();
  // The flag is written after SetUp and before FlowBlock runs the layout, so that nothing SetUp
  // does to the page can undo it.
  page_.viewFlags = LAYOUT_VIEW_FIT_TO_WIDTH;
  {
    SCOPED_TRACE("small pane keeps borders, shrinks paddings, drops margins");
    // The declared width of 170 fits and is kept, leaving 30 px. The borders take 20 of them, the
    // paddings share the last 10 as 5 each, and the margins get nothing: 170 + 20 + 10 = 200.
    CellRef box =
        FlowBlock(200, {Px(CSS_PROP_WIDTH, 170), Kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_SOLID),
                        Kw(CSS_PROP_BORDER_RIGHT_STYLE, CSS_KW_SOLID),
                        Px(CSS_PROP_BORDER_LEFT_WIDTH, 10), Px(CSS_PROP_BORDER_RIGHT_WIDTH, 10),
                        Px(CSS_PROP_PADDING_LEFT, 20), Px(CSS_PROP_PADDING_RIGHT, 20),
                        Px(CSS_PROP_MARGIN_LEFT, 20), Px(CSS_PROP_MARGIN_RIGHT, 20)});
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 170);
    EXPECT_EQ(S0(box)[S0_BORDER_LEFT], 10);
    EXPECT_EQ(S0(box)[S0_BORDER_RIGHT], 10);
    EXPECT_EQ(S0(box)[S0_PADDING_LEFT], 5);
    EXPECT_EQ(S0(box)[S0_PADDING_RIGHT], 5);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), 0);
    EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 0);
  }
}

// Calls the fitting function directly, without a block. In each row the returned width and the
// remaining extras add up to the available width, for example 98 + 1 + 1 = 100 and 180 + 10 + 10 =
// 200. When the width already fills the space, each side that had a border keeps 1 px of it, taken
// from the width.
TEST_F(BlockLayoutTest, FitHorizontalExtras) {
  struct {
    const char* name;
    int32_t available, width, budget;
    // For a content-sized box the width passed in does not count. The result is whatever the
    // extras leave over, 200 - 5 - 5 = 190.
    bool sized;
    int32_t border[2], padding[2], margin[2];
    int32_t result;
    int32_t want_border[2], want_padding[2], want_margin[2];
  } cases[] = {
      {"no room: each border keeps 1 px",
       100,
       100,
       50,
       false,
       {10, 10},
       {5, 5},
       {3, 3},
       98,
       {1, 1},
       {0, 0},
       {0, 0}},
      {"no room, one border: the bordered side keeps it",
       100,
       100,
       50,
       false,
       {10, 0},
       {0, 0},
       {0, 0},
       99,
       {1, 0},
       {0, 0},
       {0, 0}},
      {"room for borders and some padding",
       200,
       170,
       100,
       false,
       {10, 10},
       {20, 20},
       {20, 20},
       170,
       {10, 10},
       {5, 5},
       {0, 0}},
      {"margins shrink last",
       200,
       180,
       100,
       false,
       {0, 0},
       {0, 0},
       {20, 20},
       180,
       {0, 0},
       {0, 0},
       {10, 10}},
      {"content-sized takes the rest",
       200,
       0,
       100,
       true,
       {5, 5},
       {0, 0},
       {0, 0},
       190,
       {5, 5},
       {0, 0},
       {0, 0}},
  };
  BuildRoot();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function shrinks the three arrays in place, so it is given copies and the row keeps its
    // inputs.
    int32_t border[2] = {c.border[0], c.border[1]};
    int32_t padding[2] = {c.padding[0], c.padding[1]};
    int32_t margin[2] = {c.margin[0], c.margin[1]};
    EXPECT_EQ(Lay_FitHorizontalExtras(&tree_, c.available, c.sized, c.width, c.budget, border,
                                      padding, margin),
              c.result);
    EXPECT_EQ(border[0], c.want_border[0]);
    EXPECT_EQ(border[1], c.want_border[1]);
    EXPECT_EQ(padding[0], c.want_padding[0]);
    EXPECT_EQ(padding[1], c.want_padding[1]);
    EXPECT_EQ(margin[0], c.want_margin[0]);
    EXPECT_EQ(margin[1], c.want_margin[1]);
  }
}

// On a compact page paddings and margins go entirely, even where some would fit. The same numbers
// without the compact flag leave 5 px of padding on each side, as the row with room for some
// padding shows.
TEST_F(BlockLayoutTest, CompactFitDropsMarginsAndPaddings) {
  page_.compact = true;
  BuildRoot();
  int32_t border[2] = {10, 10}, padding[2] = {20, 20}, margin[2] = {20, 20};
  EXPECT_EQ(Lay_FitHorizontalExtras(&tree_, 200, false, 170, 100, border, padding, margin), 170);
  EXPECT_EQ(padding[0] + padding[1] + margin[0] + margin[1], 0);
}

// Before the real layout the container's width is not final, so the measuring step counts
// percentages as 0 and takes lengths as they are. Here margin-left and text-indent become 0, while
// the 80 px width and the 4 px margin are used directly.
TEST_F(BlockLayoutTest, MeasurePrePass) {
  BuildRoot();
  CellRef box = Block(
      root_, {Px(CSS_PROP_WIDTH, 80), Pct(CSS_PROP_MARGIN_LEFT, 10), Px(CSS_PROP_MARGIN_RIGHT, 4),
              Px(CSS_PROP_PADDING_TOP, 3), Pct(CSS_PROP_TEXT_INDENT, 5)});
  ASSERT_EQ(Lay_PrepareBlockMeasure(&tree_, box), 1);
  EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), 80);
  EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), 0);
  EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 4);
  EXPECT_EQ(S0(box)[S0_PADDING_TOP], 3);
  EXPECT_EQ(S0(box)[S0_TEXT_INDENT], 0);
  EXPECT_EQ(S0(box)[S0_EXTRA_HEIGHT], -1);
}

// The measurement step a block takes while a table or marquee around it is
// measured, by its block code and layout class: which steps write the
// block's width and margins (result 2), and which leave them (1).
TEST_F(BlockLayoutTest, MeasureStepByBlockKind) {
  // Each row gives the kind of box and what the step must leave behind. A width and margin of 777
  // mean that the step did not touch them; a padding of 0 means that the declared 3 px were not
  // applied.
  struct Case {
    const char* name;
    int32_t code;
    uint8_t layout_class;
    bool replaced;
    int result;
    int32_t width, margin_left, padding_left;  // after the step
  } const cases[] = {
      {"block in flow", BLOCK_CODE_BLOCK, 2, false, 2, 80, 7, 3},
      {"list item", BLOCK_CODE_BLOCK, 3, false, 2, 80, 7, 3},
      {"image block: sized by its image", BLOCK_CODE_BLOCK, 11, false, 1, 777, 777, 0},
      {"inline frame block", BLOCK_CODE_BLOCK, 36, false, 1, 777, 777, 0},
      {"floating block", BLOCK_CODE_FLOAT_LEFT, 4, false, 2, 80, 7, 3},
      {"floating replaced block", BLOCK_CODE_FLOAT_RIGHT, 4, true, 1, 777, 777, 0},
      {"inline-block content: geometry only", 192, 6, false, 1, 777, 777, 3},
      {"positioned block: none", BLOCK_CODE_POSITIONED, 5, false, 1, 777, 777, 0},
      {"marquee without its content box", BLOCK_CODE_BLOCK, 37, false, 2, 80, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildRoot();
    CellRef box = Block(root_,
                        {Px(CSS_PROP_WIDTH, 80), Px(CSS_PROP_MARGIN_LEFT, 7),
                         Pct(CSS_PROP_MARGIN_RIGHT, 10), Px(CSS_PROP_PADDING_LEFT, 3)},
                        c.code, c.layout_class);
    // These marks are written after the box is built and before the step runs. Neither can come
    // from the declarations, which say 80 and 7, so an untouched word is easy to tell from a
    // written one.
    Box_SetI32(&tree_, box, BLOCK_GIVEN_WIDTH, 777);
    Box_SetI32(&tree_, box, BLOCK_MARGIN_LEFT, 777);
    lay::SetState(&tree_, box, lay::STATE_REPLACED, c.replaced);
    EXPECT_EQ(Lay_PrepareMeasure(&tree_, box), c.result);
    EXPECT_EQ(I(box, BLOCK_GIVEN_WIDTH), c.width);
    EXPECT_EQ(I(box, BLOCK_MARGIN_LEFT), c.margin_left);
    // The right margin carries no mark, so it is compared only for kinds whose step writes
    // margins. Its 10% counts as 0 during measurement.
    if (c.result == 2) {
      EXPECT_EQ(I(box, BLOCK_MARGIN_RIGHT), 0);  // a percentage
    }
    EXPECT_EQ(S0(box)[S0_PADDING_LEFT], c.padding_left);
  }
}

// The float covers the first 100 px of a 300 px row. The block starts after the float and its own
// 5 px margin, at 105, and gets the remaining 300 - 105 = 195.
TEST_F(BlockLayoutTest, NarrowBesideFloats) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  Box_SetI32(&tree_, root_, BLOCK_WIDTH, 300);
  BoxRect rect = {0, 0, 100, 50};
  ASSERT_EQ(Box_AddFloatBand(&tree_, flow_, &rect, FLOAT_SIDE_LEFT), 1);
  CellRef rule = Block(root_, {Px(CSS_PROP_MARGIN_LEFT, 5)});
  lay::SetState(&tree_, rule, lay::STATE_BESIDE_FLOATS, true);
  // No flow layout runs before this call, so the step has to work out the width and the position
  // itself from the declarations and the float band.
  ASSERT_EQ(Lay_NarrowBlockBesideFloats(&tree_, rule), 1);
  EXPECT_EQ(I(rule, BLOCK_GIVEN_WIDTH), 195);
  EXPECT_EQ(I(rule, BLOCK_X), 105);
  EXPECT_EQ(I(rule, BLOCK_WIDTH), 195);
}

// A block that clips its content keeps out from under floats: beside them
// when the room there holds it, else below them. A percentage width asks for
// its share of the container's whole width, not of the room beside the
// floats (a share that always fits): a block 100% wide goes below floats
// that fill its row instead of staying beside them with no width. Beside
// the floats its share is still taken of the room.
TEST_F(BlockLayoutTest, AClippingBlockGoesBelowFloatsItDoesNotFitBeside) {
  // The room beside a 100 px float is 200. A width of 80% asks for 240 of the full 300 and goes
  // below the float to y 50. A width of 50% asks for 150 and stays, but is then taken of the room,
  // which gives 100.
  struct Case {
    const char* name;
    int32_t float_width;  // a left float 50 px tall in a 300 px container
    Decl width;
    int32_t x, y, width_after;  // where the block lands, its border-box width
  } const cases[] = {
      {"an automatic width beside the float", 100, Kw(CSS_PROP_WIDTH, CSS_KW_AUTO), 100, 0, 200},
      {"a length that fits beside", 100, Px(CSS_PROP_WIDTH, 150), 100, 0, 150},
      {"a length too wide goes below", 100, Px(CSS_PROP_WIDTH, 250), 0, 50, 250},
      {"a share that fits beside, of the room", 100, Pct(CSS_PROP_WIDTH, 50), 100, 0, 100},
      {"a share too wide goes below", 100, Pct(CSS_PROP_WIDTH, 80), 0, 50, 240},
      {"the whole width goes below", 100, Pct(CSS_PROP_WIDTH, 100), 0, 50, 300},
      {"the whole width below a float filling the row", 300, Pct(CSS_PROP_WIDTH, 100), 0, 50, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildRoot();
    Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
    Box_SetI32(&tree_, root_, BLOCK_WIDTH, 300);
    BoxRect rect = {0, 0, c.float_width, 50};
    ASSERT_EQ(Box_AddFloatBand(&tree_, flow_, &rect, FLOAT_SIDE_LEFT), 1);
    CellRef block = Block(root_, {c.width});
    lay::SetState(&tree_, block, lay::STATE_CLIPS, true);
    // Flow layout resolves the block against the full container first. The next step then compares
    // it with the floats and either narrows it or moves it down.
    ASSERT_EQ(Lay_LayoutFlowBlock(&tree_, block), 1);
    ASSERT_EQ(Lay_NarrowBlockBesideFloats(&tree_, block), 1);
    EXPECT_EQ(I(block, BLOCK_X), c.x);
    EXPECT_EQ(I(block, BLOCK_Y), c.y);
    EXPECT_EQ(I(block, BLOCK_WIDTH), c.width_after);
  }
}

// With the heap and the style pool full, a block whose style groups change
// cannot be laid out: each step says so instead of reporting success.
TEST_F(BlockLayoutTest, AFullStylePoolFailsTheLayout) {
  BuildRoot();
  Box_SetI32(&tree_, root_, BLOCK_GIVEN_WIDTH, 300);
  Box_SetI32(&tree_, root_, BLOCK_WIDTH, 300);
  using Step = int (*)(RenderTree*, CellRef);
  // The steps share one signature, so the same loop can run them. Each gets a box of its own, and
  // none is called before the pool is full.
  const std::pair<const char*, Step> steps[] = {
      {"flow block", Lay_LayoutFlowBlock},
      {"float block", Lay_LayoutFloatBlock},
      {"beside floats", Lay_NarrowBlockBesideFloats},
      {"measure", Lay_PrepareBlockMeasure},
  };
  // Each box's own text-indent makes a group no other box has.
  std::vector<CellRef> boxes;
  for (size_t i = 0; i < std::size(steps); ++i)
    boxes.push_back(Block(
        root_, {Px(CSS_PROP_TEXT_INDENT, 1001 + int32_t(i)), Px(CSS_PROP_WIDTH, 50 + int32_t(i))}));
  // Holders made while there is room; then the heap is taken and they fill
  // the style pool's last page.
  std::vector<CellRef> holders(8192);
  for (CellRef& holder : holders) ASSERT_NE(holder = Box_NewKind11(&tree_, BLOCK_CODE_BLOCK), 0u);
  std::vector<void*> hog;
  // Large pieces are taken first, then ever smaller ones down to 8 bytes, so that the gaps too
  // small for one size are filled by the next.
  for (int32_t size = 4096; size >= 8; size /= 2) {
    for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog.push_back(p);
  }
  bool full = false;
  for (size_t i = 0; i < holders.size() && !full; ++i) {
    StyleRecord group;
    Lay_GetStyleGroup(&tree_, holders[i], BLOCK_STYLE0, 0, &group);
    // Each holder gets a negative indent that no other holder has, so each needs a group of its
    // own. The boxes under test use indents from 1001 up, so their groups cannot be found among
    // these either.
    group.value[S0_TEXT_INDENT] = -1 - int32_t(i);
    full = !Lay_SetStyleGroup(&tree_, holders[i], BLOCK_STYLE0, &group);
  }
  // If the holders ran out before the pool did, the steps below would have room to succeed and the
  // test would show nothing about a full pool.
  ASSERT_TRUE(full);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].first);
    EXPECT_EQ(steps[i].second(&tree_, boxes[i]), 0);
  }
  for (void* p : hog) Mem_Free(p);
}

}  // namespace
}  // namespace layout_test
