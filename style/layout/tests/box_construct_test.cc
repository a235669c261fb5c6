// Box construction driven call by call: a block inserted at a cursor inside
// a line container, content under table parts, the body's build through the
// render tree's hook, and the marker texts.
#include <climits>

#include "markup/render/box_place.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/tests/box_test_support.h"

namespace box_test {
namespace {

// Calls the box construction functions directly, or builds a small HTML snippet, and checks the
// tree that results. Opening an element or adding text gives a record, and the record refers to
// its box; the reference is 0 when the content gets no box, which is not an error. The helpers
// hide the record, so that the tests can follow parents, siblings and container flags. The marker
// text test at the end needs no tree.
class BoxConstructTest : public BoxTest {
 protected:
  CellRef Root() {
    CellRef root = Box_BuildRoot(&tree_, Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}));
    EXPECT_NE(root, 0u);
    return root;
  }
  // Returns the record, not the box; callers fetch the box through the record's principal
  // reference. The call must answer 1 even for content that gets no box, such as display: none.
  CellRef Open(CellRef parent, std::initializer_list<std::pair<int32_t, int32_t>> declarations,
               const LayoutCursor* cursor = nullptr) {
    CellRef record = 0;
    EXPECT_EQ(Lay_OpenElementBox(&tree_, parent, cursor, 0, Keywords(declarations), &record), 1);
    return record;
  }
  // Returns the box of the run rather than its record, so it suits only places where text does get
  // a box. Tests of text without one call the function themselves and keep the record.
  CellRef Run(CellRef parent, int32_t offset) {
    CellRef record = 0;
    EXPECT_EQ(Lay_AddTextRun(&tree_, parent, nullptr, offset, 1, &record), 1);
    return Box_GetRef(&tree_, record, 1);
  }
  CellRef Parent(CellRef box) { return Coll_TreeLinks(&tree_.store, box)->parent; }
  // Walks from the first child along the next links until a link is 0, so the result is in
  // document order and empty for a box without children.
  std::vector<uint32_t> ChildKinds(CellRef box) {
    std::vector<uint32_t> kinds;
    for (CellRef c = Coll_TreeLinks(&tree_.store, box)->first_child; c;
         c = Coll_TreeLinks(&tree_.store, c)->next)
      kinds.push_back(Box_Kind(&tree_, c));
    return kinds;
  }
};

// Inserting a block in the middle of a line must split the line container at the cursor. The runs
// before the cursor stay, and the ones from the cursor on move to a new container, together with
// the placeholder of a float that stood among them.
TEST_F(BoxConstructTest, ABlockAtACursorSplitsTheLineContainerAndFloatsFollowTheirPlaceholders) {
  CellRef root = Root();
  CellRef p = Open(root, {{CSS_PROP_DISPLAY, CSS_KW_BLOCK}});
  CellRef block = Box_GetRef(&tree_, p, ELEM_PRINCIPAL);
  CellRef first = Run(p, 0);
  CellRef second = Run(p, 1);
  // The float is opened between the second and third runs on purpose: it lies behind the later
  // cursor, so its placeholder has to move with the runs around it.
  CellRef floating = Open(p, {{CSS_PROP_FLOAT, CSS_KW_LEFT}});
  CellRef third = Run(p, 2);
  CellRef old_container = Parent(first);
  // The float's box sits in a group box of its own outside the line. The group refers to the
  // placeholder in the line and to the container that holds it, and both references must stay in
  // step when the line is split.
  CellRef float_root = Parent(Box_GetRef(&tree_, floating, ELEM_PRINCIPAL));
  CellRef placeholder = Box_GetRef(&tree_, float_root, GROUP_PLACEHOLDER);
  ASSERT_EQ(Parent(placeholder), old_container);
  EXPECT_EQ(Box_GetRef(&tree_, float_root, GROUP_CONTAINING), old_container);

  // A new block with the cursor at the second run.
  LayoutCursor cursor = {0, static_cast<BoxWord>(block), static_cast<BoxWord>(second)};
  CellRef div = Open(p, {{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}, &cursor);
  CellRef div_block = Box_GetRef(&tree_, div, ELEM_PRINCIPAL);
  ASSERT_NE(div_block, 0u);
  CellRef new_container = Parent(second);
  ASSERT_NE(new_container, old_container);
  EXPECT_EQ(Parent(third), new_container);
  EXPECT_EQ(Parent(placeholder), new_container);
  EXPECT_EQ(Parent(first), old_container);
  // The float's flow moved with its placeholder, and names its new container.
  EXPECT_EQ(Box_GetRef(&tree_, float_root, GROUP_CONTAINING), new_container);
  // The float's group must come directly before the container with its placeholder. Left at its
  // old place, it would stand before the new block although its text now follows that block.
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, float_root)->next, new_container);
  EXPECT_TRUE(Box_GetI32(&tree_, new_container, CONT_FLAGS) & CONT_HOLDS_FLOAT);
  // In the block: the first container (closed by the block after it), the
  // new block, the float's flow, the new container.
  EXPECT_EQ(ChildKinds(block), (std::vector<uint32_t>{BOX_KIND_CONTAINER, BOX_KIND_BLOCK,
                                                      BOX_KIND_GROUP, BOX_KIND_CONTAINER}));
  EXPECT_TRUE(Box_GetI32(&tree_, old_container, CONT_FLAGS) & CONT_BLOCK_FOLLOWS);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, div_block)->next, float_root);
}

// The bit that marks a container as closed by a following block must also hold for the container
// that receives its last runs, or the end of the paragraph would no longer be marked.
TEST_F(BoxConstructTest, MovingARunCarriesTheClosedBit) {
  CellRef root = Root();
  CellRef p = Open(root, {{CSS_PROP_DISPLAY, CSS_KW_BLOCK}});
  CellRef a = Run(p, 0);
  CellRef b = Run(p, 1);
  CellRef from = Parent(a);
  // Closing the paragraph is what sets the bit on its container. The move has to come after it,
  // since otherwise there would be no bit to carry over.
  ASSERT_EQ(Lay_CloseElementBox(&tree_, nullptr, p), 1);
  ASSERT_TRUE(Box_GetI32(&tree_, from, CONT_FLAGS) & CONT_BLOCK_FOLLOWS);
  CellRef to = Box_InsertKind19(&tree_, Box_GetRef(&tree_, p, ELEM_PRINCIPAL), 0);
  ASSERT_EQ(Lay_MoveInlineRun(&tree_, from, b, to), 1);  // through the render tree's hook
  EXPECT_EQ(Parent(b), to);
  EXPECT_EQ(Parent(a), from);
  EXPECT_TRUE(Box_GetI32(&tree_, to, CONT_FLAGS) & CONT_BLOCK_FOLLOWS);
}

// Content that cannot have a box still gets a record, so the calls answer 1 and the content below
// it can go on using that record as its parent. The missing box passes down: a block inside
// display: none has none, and neither has the text in that block.
TEST_F(BoxConstructTest, ContentWithoutABoxOrInsideTablePartsGetsRecordsOnly) {
  CellRef root = Root();
  CellRef gone = Open(root, {{CSS_PROP_DISPLAY, CSS_KW_NONE}});
  EXPECT_EQ(Box_GetRef(&tree_, gone, ELEM_PRINCIPAL), 0u);
  CellRef inner = Open(gone, {{CSS_PROP_DISPLAY, CSS_KW_BLOCK}});
  EXPECT_NE(inner, 0u);
  EXPECT_EQ(Box_GetRef(&tree_, inner, ELEM_PRINCIPAL), 0u);
  CellRef text = 0;
  ASSERT_EQ(Lay_AddTextRun(&tree_, inner, nullptr, 0, 1, &text), 1);
  EXPECT_NE(text, 0u);
  EXPECT_EQ(Box_GetRef(&tree_, text, 1), 0u);

  // Text inside a row but outside any cell.
  CellRef table = 0, group = 0, row = 0, stray = 0;
  ASSERT_EQ(Lay_OpenTableBox(&tree_, root, nullptr, Keywords({{CSS_PROP_DISPLAY, CSS_KW_TABLE}}),
                             nullptr, &table), 1);
  ASSERT_EQ(Lay_OpenTableRowGroupBox(&tree_, table, nullptr, 0, 3, &group), 1);
  ASSERT_EQ(Lay_OpenTableRowBox(&tree_, group, nullptr, 0, &row), 1);
  // The row does have a box. The stray text and the inline element below therefore lack theirs
  // because they stand outside a cell, not because the table failed to build.
  ASSERT_NE(Box_GetRef(&tree_, row, ELEM_PRINCIPAL), 0u);
  ASSERT_EQ(Lay_AddTextRun(&tree_, row, nullptr, 0, 1, &stray), 1);
  EXPECT_NE(stray, 0u);
  EXPECT_EQ(Box_GetRef(&tree_, stray, 1), 0u);
  CellRef span = Open(row, {{CSS_PROP_DISPLAY, CSS_KW_INLINE}});
  EXPECT_EQ(Box_GetRef(&tree_, span, ELEM_PRINCIPAL), 0u);
  // A row directly under the table (no group) is the wrong nesting.
  CellRef lost = 0;
  // Wrong nesting is not reported as a failure: the call answers 1 and gives a record, and only
  // the box reference is 0.
  ASSERT_EQ(Lay_OpenTableRowBox(&tree_, table, nullptr, 0, &lost), 1);
  EXPECT_EQ(Box_GetRef(&tree_, lost, ELEM_PRINCIPAL), 0u);
}

// Without a node to animate, the element falls back to a plain block, both in the box's code and
// in the layout class stored in the record.
TEST_F(BoxConstructTest, AMarqueeWithoutADomNodeIsAnOrdinaryBlock) {
  CellRef root = Root();
  CellRef marquee = 0;
  ASSERT_EQ(Lay_OpenElementBoxWithOrdinal(&tree_, root, nullptr,
                                          Keywords({{CSS_PROP_DISPLAY, CSS_KW_WAP_MARQUEE}}), 3,
                                          &marquee),
            1);
  CellRef block = Box_GetRef(&tree_, marquee, ELEM_PRINCIPAL);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Box_GetI32(&tree_, block, BLOCK_CODE), BLOCK_CODE_BLOCK);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, marquee), LC_BLOCK);
}

TEST_F(BoxConstructTest, BlinkingTextGetsItsAnimatedBoxRecordWhenThePageKeepsThem) {
  // Without the page's records the text is built and stands still.
  ASSERT_EQ(Build("<p style='text-decoration: blink'>a</p>"), "");
  EXPECT_NE(Box_GetRef(&tree_, Record("p"), ELEM_PRINCIPAL), 0u);
  Fresh();
  // Static, so that the lambda below can count in it without a capture. It keeps its value between
  // runs of the test and is therefore set to 0 before use.
  static int asked;
  asked = 0;
  hooks_.ensureAnimatedBox = [](RenderTree*, CellRef) {
    ++asked;
    return 1;
  };
  ASSERT_EQ(Build("<p style='text-decoration: blink'>a<b>b</b></p><p>c</p>"), "");
  EXPECT_EQ(asked, 2);  // the paragraph and the bold text inside it
  // A page that cannot make the record has run out of memory.
  Fresh();
  // A hook that answers 0 makes the whole build fail. Build then returns a message naming the
  // element, where success gives an empty string.
  hooks_.ensureAnimatedBox = [](RenderTree*, CellRef) { return 0; };
  EXPECT_EQ(Build("<p style='text-decoration: blink'>a</p>"), "building p failed");
}

TEST_F(BoxConstructTest, AMarqueeEndsItsContentAtItsEndTag) {
  // Both marquees, the one in flow and the fixed one, must report the end of their content, once
  // each and in document order.
  ASSERT_EQ(Build("<marquee>a</marquee><marquee style='position: fixed'>b</marquee>"), "");
  EXPECT_EQ(fake_.ended, (std::vector<CellRef>{900, 901}));
  // The forced builder makes a marquee of any display.
  CellRef body = Record("body");
  CellRef forced = 0;
  // The 9 must come out below as the scroll amount, which shows that the caller's parameters reach
  // the marquee box.
  BoxWord parameters[MARQUEE_PARAMETER_WORDS] = {0, 0, 0, 0, 0, 9, 0, 0, 0};
  ASSERT_EQ(Lay_OpenMarqueeBox(&tree_, body, nullptr, 1,
                               Keywords({{CSS_PROP_DISPLAY, CSS_KW_INLINE}}), parameters, &forced),
            1);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, forced), LC_MARQUEE);
  CellRef content = Box_GetRef(&tree_, forced, ELEM_PRINCIPAL);
  // The record refers to the content box, and the marquee's own box is two levels above it.
  CellRef marquee = Parent(Parent(content));
  EXPECT_EQ(Box_GetI32(&tree_, marquee, MARQUEE_SCROLL_AMOUNT), 9);
  // Without the page's marquee records a marquee is the block it stands in.
  services_.marqueeRecord = nullptr;
  CellRef plain = 0;
  ASSERT_EQ(Lay_OpenMarqueeBox(&tree_, body, nullptr, 1,
                               Keywords({{CSS_PROP_DISPLAY, CSS_KW_INLINE}}), parameters, &plain),
            1);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, plain), LC_BLOCK);
}

// Root and body are built in one call, and the body's box must exist afterwards. The body declares
// overflow: hidden, yet its block is marked as never clipping.
TEST_F(BoxConstructTest, TheBodyIsBuiltThroughTheRenderTreesHook) {
  CellRef body = 0;
  ASSERT_EQ(Box_BuildRootAndBody(&tree_, Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}),
                                 Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK},
                                           {CSS_PROP_OVERFLOW, CSS_KW_HIDDEN}}),
                                 &body),
            1);
  CellRef block = Box_GetRef(&tree_, body, ELEM_PRINCIPAL);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Box_Kind(&tree_, block), BOX_KIND_BLOCK);
  EXPECT_EQ(Doc_NodeByte8(&tree_.store, body), LC_BLOCK);
  EXPECT_TRUE(Box_GetI32(&tree_, block, BLOCK_FLAGS) & BLOCK_NEVER_CLIPS);
  // The root block takes the viewport's width and no margins.
  CellRef root_block = Box_GetRef(&tree_, tree_.rootElement, ELEM_PRINCIPAL);
  EXPECT_EQ(Box_GetI32(&tree_, root_block, BLOCK_GIVEN_WIDTH), 240);
  EXPECT_EQ(Box_GetI32(&tree_, root_block, BLOCK_MARGIN_LEFT), 0);
}

// A body declared inline still gets a block box, with the same mark against clipping as a body
// declared as a block.
TEST_F(BoxConstructTest, AnInlineBodyIsBuiltAsABlock) {
  CellRef body = 0;
  ASSERT_EQ(Box_BuildRootAndBody(&tree_, Keywords({{CSS_PROP_DISPLAY, CSS_KW_BLOCK}}),
                                 Keywords({{CSS_PROP_DISPLAY, CSS_KW_INLINE}}), &body),
            1);
  CellRef block = Box_GetRef(&tree_, body, ELEM_PRINCIPAL);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Box_Kind(&tree_, block), BOX_KIND_BLOCK);
  EXPECT_TRUE(Box_GetI32(&tree_, block, BLOCK_FLAGS) & BLOCK_NEVER_CLIPS);
}

// Letters count without a zero digit: 26 is z, 27 = 26 + 1 is aa, 52 = 26 + 26 is AZ and 703 = 676
// + 26 + 1 is AAA. Roman numerals stop at 399, and 400 is written in decimal. Zero has no letter
// or Roman form and leaves only the dot. Leading zeros apply to 0 through 9, so -3 stays as it is.
TEST(MarkerText, EachTypeWritesItsDigits) {
  struct Row {
    int32_t type;
    int32_t ordinal;
    const char* want;
  } rows[] = {
      {CSS_KW_LOWER_ALPHA, 27, "aa."},
      {CSS_KW_LOWER_ALPHA, 26, "z."},
      {CSS_KW_LOWER_LATIN, 1, "a."},
      {CSS_KW_UPPER_ALPHA, 703, "AAA."},
      {CSS_KW_UPPER_LATIN, 52, "AZ."},
      {CSS_KW_LOWER_ALPHA, 0, "."},
      {CSS_KW_LOWER_ALPHA, -4, "."},
      {CSS_KW_LOWER_ALPHA, INT_MAX, "fxshrxw."},
      {CSS_KW_LOWER_ROMAN, 4, "iv."},
      {CSS_KW_LOWER_ROMAN, 194, "cxciv."},
      {CSS_KW_UPPER_ROMAN, 399, "CCCXCIX."},
      {CSS_KW_LOWER_ROMAN, 400, "400."},
      {CSS_KW_UPPER_ROMAN, 0, "."},
      {CSS_KW_DECIMAL_LEADING_ZERO, 5, "05."},
      {CSS_KW_DECIMAL_LEADING_ZERO, 0, "00."},
      {CSS_KW_DECIMAL_LEADING_ZERO, 10, "10."},
      {CSS_KW_DECIMAL_LEADING_ZERO, -3, "-3."},
      {CSS_KW_DECIMAL, 42, "42."},
      {CSS_KW_DISC, 7, "7."},
      {CSS_KW_DECIMAL, INT_MIN, "-2147483648."},
  };
  for (const Row& r : rows) {
    char text[LAY_MARKER_TEXT_MAX];
    // Starts at a value that no text can have, so a length that was never written cannot pass for
    // an empty result.
    int32_t length = -1;
    Lay_FormatMarkerText(r.type, r.ordinal, text, &length);
    // The text is compared by its reported length, which includes the dot, so the test does not
    // rely on a terminating null.
    EXPECT_EQ(std::string(text, size_t(length)), r.want) << r.type << " " << r.ordinal;
  }
}

}  // namespace
}  // namespace box_test
