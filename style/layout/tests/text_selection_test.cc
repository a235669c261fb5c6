// The frame's text selection over small render trees: storing, clearing,
// selecting all and collapsing a range, comparing its points, finding from
// it and copying it out. (Geometry, pen selection and repainting are tested
// with painting and in the program.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "style/layout/box_removal.h"
#include "style/layout/page_text.h"
#include "style/layout/tests/page_text_support.h"
#include "style/layout/text_selection.h"

namespace {

using page_text_test::BufText;
using page_text_test::PageText;

// Ranges by byte offsets of the page's text; -1 for no range, -2 for the
// whole document.
struct Offsets {
  int32_t start, end;
};

SelectionRange RangeOf(PageText& page, Offsets o) {
  if (o.start == -1) return {};
  if (o.start == -2) return page.All();
  return {page.At(o.start), page.At(o.end)};
}

TEST(TextSelectionTest, SetSelectionChangesOnlyWhatShows) {
  struct Case {
    const char* name;
    Offsets stored, next;
    int changed;
  };
  const Case cases[] = {
      {"empty to empty", {-1, -1}, {-1, -1}, 0},
      {"empty to collapsed", {-1, -1}, {1, 1}, 0},
      {"collapsed to empty", {1, 1}, {-1, -1}, 0},
      {"collapsed to collapsed elsewhere", {1, 1}, {3, 3}, 0},
      {"empty to a range", {-1, -1}, {0, 2}, 1},
      {"the same range twice", {0, 2}, {0, 2}, 0},
      {"the range reversed", {0, 2}, {2, 0}, 1},
      {"a range to empty", {0, 2}, {-1, -1}, 1},
      {"a range to collapsed", {0, 2}, {2, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageText page;
    ASSERT_TRUE(page.Build("<b>ab cd</>"));
    page.tree()->selection = RangeOf(page, c.stored);
    SelectionRange next = RangeOf(page, c.next);
    EXPECT_EQ(c.changed, Lay_SetSelection(page.tree(), &next, 1));
    EXPECT_EQ(0, Lay_SetSelection(page.tree(), &next, 1));  // once more: nothing
  }
}

TEST(TextSelectionTest, SelectAllThenCollapse) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>one</><b>two</>"));
  RenderTree* tree = page.tree();
  tree->rootBox = tree->rootElement;  // laid out as far as copying needs
  EXPECT_EQ(0, Lay_HasSelection(tree));
  Lay_SelectAll(tree, 1);
  EXPECT_EQ(1, Lay_HasSelection(tree));
  EXPECT_EQ(tree->rootElement, tree->selection.start.record);
  EXPECT_EQ(1, tree->selection.start.edge);
  EXPECT_EQ(tree->rootElement, tree->selection.end.record);
  EXPECT_EQ(0, tree->selection.end.edge);
  EXPECT_EQ("one\r\ntwo\r\n", BufText(Lay_SelectionText(tree, "\r\n", -1)));
  Lay_CollapseSelection(tree);
  EXPECT_EQ(0, Lay_HasSelection(tree));
  EXPECT_EQ(tree->rootElement, tree->selection.end.record);
  EXPECT_EQ(1, tree->selection.end.edge);  // at the document start
  EXPECT_EQ("<null>", BufText(Lay_SelectionText(tree, "\r\n", -1)));
  // Clearing drops a collapsed range too: it names records that may go.
  Lay_ClearSelection(tree, 1);
  EXPECT_EQ(0, tree->selection.start.record);
}

TEST(TextSelectionTest, SelectAllNeedsARootElement) {
  RenderTree tree = {};
  Lay_SelectAll(&tree, 1);
  EXPECT_EQ(0, tree.selection.start.record);
  EXPECT_EQ(0, Lay_HasSelection(&tree));
  EXPECT_EQ(nullptr, Lay_SelectionText(&tree, "\n", -1));
}

TEST(TextSelectionTest, CompareBoundaries) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab<|>cd</><b>ef</>"));
  RenderTree* tree = page.tree();
  const CellRef first = page.texts()[0], block = page.elements()[0];
  struct Case {
    const char* name;
    SelectionBoundary a, b;
    int order;
  };
  const Case cases[] = {
      {"earlier text", page.At(0), page.At(3), LAY_BOUNDARY_BEFORE},
      {"later text", page.At(5), page.At(1), LAY_BOUNDARY_AFTER},
      {"same text, larger offset", {first, 1, 2}, {first, 1, 1}, LAY_BOUNDARY_AFTER},
      {"same point", {first, 1, 1}, {first, 1, 1}, LAY_BOUNDARY_BEFORE},
      {"before a block's content", {block, 1, 0}, page.At(0), LAY_BOUNDARY_BEFORE},
      {"after a block's content", {block, 0, 0}, page.At(3), LAY_BOUNDARY_AFTER},
      {"document end", {tree->rootElement, 0, 0}, page.At(5), LAY_BOUNDARY_AFTER},
      {"no record", {0, 1, 0}, page.At(0), LAY_BOUNDARY_UNRELATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.order, Lay_CompareBoundaries(tree, &c.a, &c.b));
  }
}

TEST(TextSelectionTest, HitsAndBoundariesConvert) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab</>"));
  RenderTree* tree = page.tree();
  const CellRef text = page.texts()[0];
  const CellRef run = Box_GetRef(tree, text, 1);
  SelectionBoundary b = {text, 1, 1};
  HitPosition hit;
  Lay_BoundaryToHit(tree, &b, &hit);
  EXPECT_EQ(run, hit.box);
  EXPECT_EQ(1, hit.offset);
  // No box, no record: empty either way.
  HitPosition none = {0, 0};
  Lay_HitToBoundary(tree, &none, &b);
  EXPECT_EQ(0, b.record);
  EXPECT_EQ(0, Lay_RecordOfBox(tree, 0));
  SelectionBoundary empty = {};
  Lay_BoundaryToHit(tree, &empty, &hit);
  EXPECT_EQ(0, hit.box);
  // An element without a shown box gives no hit.
  SelectionBoundary element = {page.elements()[0], 1, 0};
  Lay_BoundaryToHit(tree, &element, &hit);
  EXPECT_EQ(0, hit.box);
}

// A repeated find moves the selection on; without wrap the last match
// stays selected, with it the search starts again at the top; backward
// finds the match before the selection.
TEST(TextSelectionTest, FindTextSelectsEachMatchInTurn) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab ab <i>a</>b</>"));
  RenderTree* tree = page.tree();
  tree->rootBox = tree->rootElement;  // laid out as far as finding needs
  auto find = [&](int32_t options) {
    return Lay_FindText(tree, reinterpret_cast<const uint8_t*>("ab"), 2, CS_UTF8, options);
  };
  auto selected = [&]() {
    return std::to_string(page.OffsetOf(tree->selection.start)) + "-" +
           std::to_string(page.OffsetOf(tree->selection.end));
  };
  struct Step {
    int32_t options;
    int found;
    const char* selection;
  };
  const Step steps[] = {
      {0, 1, "0-2"},
      {0, 1, "3-5"},
      {0, 1, "6-8"},              // split by an inline element
      {0, 0, "6-8"},              // nothing further: the selection stays
      {LAY_FIND_WRAP, 1, "0-2"},  // from the top again
      {LAY_FIND_BACKWARD | LAY_FIND_WRAP, 1, "6-8"},
      {LAY_FIND_BACKWARD, 1, "3-5"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.selection);
    EXPECT_EQ(s.found, find(s.options));
    EXPECT_EQ(s.selection, selected());
  }
  EXPECT_EQ("ab", BufText(Lay_SelectionText(tree, "\r\n", -1)));
  // Nothing to find in a tree that is not laid out.
  tree->rootBox = 0;
  EXPECT_EQ(0, find(0));
}

TEST(TextSelectionTest, SelectionTextTable) {
  struct Case {
    const char* name;
    const char* markup;
    Offsets range;
    int32_t limit;
    const char* text;
  };
  const Case cases[] = {
      {"two paragraphs, one break", "<b>one</><b>two</>", {1, 5}, -1, "ne\r\ntw"},
      {"inside one text", "<b>abcdef</>", {1, 4}, -1, "bcd"},
      {"dragged backwards", "<b>abcdef</>", {4, 1}, -1, "bcd"},
      {"cells with single spaces", "<r><c>a</><c>b</></>", {-2, 0}, -1, "a b \r\n"},
      {"a limit inside a character", "<b>a\xC3\xA9</>", {-2, 0}, 2, "a"},
      {"a limit after it", "<b>a\xC3\xA9</>", {-2, 0}, 3, "a\xC3\xA9"},
      {"collapsed", "<b>abc</>", {1, 1}, -1, "<null>"},
      {"none", "<b>abc</>", {-1, -1}, -1, "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageText page;
    ASSERT_TRUE(page.Build(c.markup));
    page.tree()->rootBox = page.tree()->rootElement;
    page.tree()->selection = RangeOf(page, c.range);
    EXPECT_EQ(c.text, BufText(Lay_SelectionText(page.tree(), "\r\n", c.limit)));
  }
}

// Box removal reaches the selection through the hooks installed here: an
// end that goes clears it, anything else keeps it.
TEST(TextSelectionTest, RemovalHooksReachTheSelection) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab</><b>cd</>"));
  RenderTree* tree = page.tree();
  Lay_InstallSelection();
  tree->selection = {page.At(0), page.At(3)};
  EXPECT_EQ(1, Lay_IsSelectionEnd(tree, page.texts()[0]));
  EXPECT_EQ(1, Lay_IsSelectionEnd(tree, page.texts()[1]));
  EXPECT_EQ(0, Lay_IsSelectionEnd(tree, page.elements()[0]));
  EXPECT_EQ(0, Lay_IsSelectionEnd(tree, 0));
  Lay_ClearSelection(tree);  // box removal's name
  EXPECT_EQ(0, tree->selection.start.record);
  EXPECT_EQ(0, Lay_IsSelectionEnd(tree, page.texts()[0]));
  Lay_SetSelectionHooks(nullptr);
}

}  // namespace
