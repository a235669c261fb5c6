// Finding a text in the page and copying a range out as text, over small
// render trees of blocks, inline elements, breaks, images and table parts.
#include <gtest/gtest.h>

#include <string>

#include "style/layout/page_text.h"
#include "style/layout/tests/page_text_support.h"

namespace {

using page_text_test::BufText;
using page_text_test::PageText;

constexpr int32_t kBack = LAY_FIND_BACKWARD, kCase = LAY_FIND_IGNORE_CASE,
                  kWords = LAY_FIND_WHOLE_WORDS, kWrap = LAY_FIND_WRAP;

// One search and its expected outcome. sel_start alone decides whether a selection is passed, so
// sel_end counts only when sel_start is 0 or more. The match offsets are compared only for
// LAY_FIND_FOUND; in other rows the zeros are filler.
struct FindCase {
  const char* name;
  const char* markup;
  const char* pattern;
  int32_t options;
  int32_t sel_start, sel_end;  // byte offsets of the selection, -1: none
  int result;
  int32_t start, end;          // byte offsets of the match
};

// Elements add no bytes to the offsets: in "found after a break" the text is "xaab" and the match
// runs from 2 to 4. A repeated forward search starts just past the selection's first character,
// not at its end, so in "aaa" the selection 0 to 2 is followed by 1 to 3. Malformed bytes matter
// only once the search reaches them: a match before them is still found, but a search that meets
// them first stops there, even with wrap.
const FindCase kFindCases[] = {
    {"split by bold", "<b>a<i>b</>c</>", "ab", 0, -1, -1, LAY_FIND_FOUND, 0, 2},
    {"split into two texts", "<b>xa<|>by</>", "ab", 0, -1, -1, LAY_FIND_FOUND, 1, 3},
    {"not across a line break", "<b>a<br>b</>", "ab", 0, -1, -1, LAY_FIND_NONE, 0, 0},
    {"not across paragraphs", "<b>a</><b>b</>", "ab", 0, -1, -1, LAY_FIND_NONE, 0, 0},
    {"not across an image", "<b>a<img>b</>", "ab", 0, -1, -1, LAY_FIND_NONE, 0, 0},
    {"not across cells", "<r><c>a</><c>b</></>", "ab", 0, -1, -1, LAY_FIND_NONE, 0, 0},
    {"found after a break", "<b>xa<br>ab</>", "ab", 0, -1, -1, LAY_FIND_FOUND, 2, 4},
    {"word not inside a word", "<b>cats cat</>", "cat", kWords, -1, -1, LAY_FIND_FOUND, 5, 8},
    {"word not after a letter", "<b>bcat cat</>", "cat", kWords, -1, -1, LAY_FIND_FOUND, 5, 8},
    {"word not before a digit", "<b>cat1 cat</>", "cat", kWords, -1, -1, LAY_FIND_FOUND, 5, 8},
    {"word before a comma", "<b>cat, x</>", "cat", kWords, -1, -1, LAY_FIND_FOUND, 0, 3},
    {"word before a multi-byte character", "<b>cat\xC3\xA9</>", "cat", kWords, -1, -1,
     LAY_FIND_FOUND, 0, 3},
    {"word after a multi-byte character", "<b>\xC3\xA9" "cat</>", "cat", kWords, -1, -1,
     LAY_FIND_FOUND, 2, 5},
    {"word end decided by the next inline text", "<b>cat<i>s</> cat</>", "cat", kWords, -1, -1,
     LAY_FIND_FOUND, 5, 8},
    {"word ends at a block end", "<b>x cat</><b>s</>", "cat", kWords, -1, -1, LAY_FIND_FOUND, 2,
     5},
    {"word in a run of its letters", "<b>aaa</>", "aa", kWords, -1, -1, LAY_FIND_NONE, 0, 0},
    {"word after a run of its letters", "<b>aaa aa</>", "aa", kWords, -1, -1, LAY_FIND_FOUND, 4,
     6},
    {"word pattern ending in punctuation", "<b>xcat, cat,x</>", "cat,", kWords, -1, -1,
     LAY_FIND_FOUND, 6, 10},
    {"case kept without the option", "<b>xCAT cat</>", "cat", 0, -1, -1, LAY_FIND_FOUND, 5, 8},
    {"ASCII case ignored", "<b>xCAT cat</>", "cat", kCase, -1, -1, LAY_FIND_FOUND, 1, 4},
    {"other case kept", "<b>\xC3\x89 \xC3\xA9</>", "\xC3\xA9", kCase, -1, -1, LAY_FIND_FOUND,
     3, 5},
    {"repeat finds the next", "<b>ab ab ab</>", "ab", 0, 0, 2, LAY_FIND_FOUND, 3, 5},
    {"overlapping next", "<b>aaa</>", "aa", 0, 0, 2, LAY_FIND_FOUND, 1, 3},
    {"none after the last", "<b>ab ab ab</>", "ab", 0, 6, 8, LAY_FIND_NONE, 0, 0},
    {"wrap restarts at the top", "<b>ab ab ab</>", "ab", kWrap, 6, 8, LAY_FIND_FOUND, 0, 2},
    {"from the top", "<b>ab ab ab</>", "ab", LAY_FIND_FROM_TOP, 3, 5, LAY_FIND_FOUND, 0, 2},
    {"collapsed selection", "<b>ab ab</>", "ab", 0, 1, 1, LAY_FIND_FOUND, 3, 5},
    {"backward finds the closest before", "<b>ab ab ab</>", "ab", kBack, 6, 8, LAY_FIND_FOUND,
     3, 5},
    {"backward without a selection", "<b>ab ab ab</>", "ab", kBack, -1, -1, LAY_FIND_FOUND, 6,
     8},
    {"backward none before the first", "<b>ab ab ab</>", "ab", kBack, 0, 2, LAY_FIND_NONE, 0, 0},
    {"backward wrap from the bottom", "<b>ab ab ab</>", "ab", kBack | kWrap, 0, 2,
     LAY_FIND_FOUND, 6, 8},
    {"backward from the bottom", "<b>ab ab ab</>", "ab", kBack | LAY_FIND_FROM_BOTTOM, 0, 2,
     LAY_FIND_FOUND, 6, 8},
    {"backward across blocks", "<b>ab</><b>x<i>a</>b</>", "ab", kBack, -1, -1, LAY_FIND_FOUND,
     3, 5},
    {"match before malformed text", "<b>ab \xFF ab</>", "ab", 0, -1, -1, LAY_FIND_FOUND, 0, 2},
    {"malformed text ends the search", "<b>ab \xFF ab</>", "ab", 0, 0, 2, LAY_FIND_MALFORMED, 0,
     0},
    {"malformed text ends it unwrapped", "<b>ab \xFF ab</>", "ab", kWrap, 0, 2,
     LAY_FIND_MALFORMED, 0, 0},
    {"malformed text ends a backward search", "<b>ab \xFF ab</>", "ab", kBack, -1, -1,
     LAY_FIND_MALFORMED, 0, 0},
    {"empty pattern", "<b>ab</>", "", 0, -1, -1, LAY_FIND_BAD_PATTERN, 0, 0},
    {"malformed pattern", "<b>ab</>", "a\xC3", 0, -1, -1, LAY_FIND_BAD_PATTERN, 0, 0},
    {"absent", "<b>ab</>", "abc", 0, -1, -1, LAY_FIND_NONE, 0, 0},
};

TEST(PageTextTest, FindTable) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.name);
    PageText page;
    ASSERT_TRUE(page.Build(c.markup));
    SelectionRange selection = {};
    // A boundary between two text records goes to the earlier one, as page.At takes the first
    // record that holds the offset or ends at it.
    if (c.sel_start >= 0) selection = {page.At(c.sel_start), page.At(c.sel_end)};
    SelectionRange match = {};
    const auto* pattern = reinterpret_cast<const uint8_t*>(c.pattern);
    // Without a selection the call gets null, and the search starts at the top, or at the bottom
    // when it runs backward.
    int result = Lay_SearchText(page.tree(), pattern, static_cast<int32_t>(std::strlen(c.pattern)),
                                CS_UTF8, c.options, c.sel_start >= 0 ? &selection : nullptr,
                                &match);
    EXPECT_EQ(c.result, result);
    // The match means something only when one was found; if just one side says so, the check above
    // has already failed.
    if (result == LAY_FIND_FOUND && c.result == LAY_FIND_FOUND) {
      EXPECT_EQ(c.start, page.OffsetOf(match.start));
      EXPECT_EQ(c.end, page.OffsetOf(match.end));
      // OffsetOf looks at the record and offset only, so the edge is checked separately; 1 is also
      // what page.At gives for a point in text.
      EXPECT_EQ(1, match.start.edge);
      EXPECT_EQ(1, match.end.edge);
    }
  }
}

TEST(PageTextTest, FindRefusals) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab</>"));
  const auto* ab = reinterpret_cast<const uint8_t*>("ab");
  SelectionRange match = {};
  // The pattern must be in the text store's charset.
  EXPECT_EQ(LAY_FIND_BAD_PATTERN,
            Lay_SearchText(page.tree(), ab, 2, CS_UTF8 + 1, 0, nullptr, &match));
  RenderTree* tree = page.tree();
  DomTree* document = tree->document;
  // The document belongs to the PageText object, so taking the pointer off the tree frees nothing;
  // it is put back because the searches below need it.
  tree->document = nullptr;
  EXPECT_EQ(LAY_FIND_NO_DOCUMENT, Lay_SearchText(tree, ab, 2, CS_UTF8, 0, nullptr, &match));
  tree->document = document;
  // A selection dragged backwards searches from its earlier end.
  SelectionRange backwards = {page.At(2), page.At(0)};
  // The only match is the selected one, so a plain search finds nothing further, while the wrapped
  // one comes round to it again.
  EXPECT_EQ(LAY_FIND_NONE, Lay_SearchText(tree, ab, 2, CS_UTF8, 0, &backwards, &match));
  EXPECT_EQ(LAY_FIND_FOUND, Lay_SearchText(tree, ab, 2, CS_UTF8, kWrap, &backwards, &match));
}

// One copy and its expected text. A negative start takes the whole document and ignores end. The
// limit counts bytes of the output, line breaks included, and -1 means no limit.
struct CopyCase {
  const char* name;
  const char* markup;
  int32_t start, end;  // byte offsets, -1: the whole document
  int32_t limit;
  const char* text;
};

// A range that ends inside the last block gets no closing line break, while the whole document
// does: "one\r\ntwo" against "one\r\ntwo\r\n". Cells and captions end in a space and rows in a
// line break, hence "t a \r\n". A limit never splits a character, so 2 bytes of "a" plus a
// two-byte character leave "a", but it can split the line break, leaving "a\r".
const CopyCase kCopyCases[] = {
    {"two paragraphs, one line break", "<b>one</><b>two</>", 0, 6, -1, "one\r\ntwo"},
    {"whole document", "<b>one</><b>two</>", -1, -1, -1, "one\r\ntwo\r\n"},
    {"empty block adds nothing", "<b>one</><b></><b>two</>", 0, 6, -1, "one\r\ntwo"},
    {"inline elements join", "<b>o<i>n</>e</>", -1, -1, -1, "one\r\n"},
    {"line break", "<b>a<br>b</>", -1, -1, -1, "a\r\nb\r\n"},
    {"row of cells", "<r><c>a</><c>b</></><r><c>c</></>", 0, 3, -1, "a b \r\nc"},
    {"caption", "<p>t</><r><c>a</></>", -1, -1, -1, "t a \r\n"},
    {"inside one text", "<b>hello</>", 1, 4, -1, "ell"},
    {"across texts", "<b>he<|>llo</>", 1, 4, -1, "ell"},
    {"limit inside a character cuts before it", "<b>a\xC3\xA9</>", -1, -1, 2, "a"},
    {"limit after a character keeps it", "<b>a\xC3\xA9</>", -1, -1, 3, "a\xC3\xA9"},
    {"limit zero", "<b>ab</>", -1, -1, 0, ""},
    {"limit inside the line break", "<b>a</><b>b</>", -1, -1, 2, "a\r"},
};

TEST(PageTextTest, CopyTable) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    PageText page;
    ASSERT_TRUE(page.Build(c.markup));
    // The whole range runs between the two edges of the root element, so it also takes in the end
    // of the last block, which a range between text points leaves out.
    SelectionRange range = c.start < 0 ? page.All() : SelectionRange{page.At(c.start), page.At(c.end)};
    EXPECT_EQ(c.text, BufText(Lay_RangeText(page.tree(), &range, "\r\n", c.limit)));
    // The same range dragged backwards gives the same text.
    SelectionRange reversed = {range.end, range.start};
    EXPECT_EQ(c.text, BufText(Lay_RangeText(page.tree(), &reversed, "\r\n", c.limit)));
  }
}

// Refusals give a null buffer, unlike a limit of zero, which gives an empty text. The cases are a
// collapsed range, a range that names no record and a tree without a document.
TEST(PageTextTest, CopyRefusals) {
  PageText page;
  ASSERT_TRUE(page.Build("<b>ab</>"));
  SelectionRange collapsed = {page.At(1), page.At(1)};
  EXPECT_EQ("<null>", BufText(Lay_RangeText(page.tree(), &collapsed, "\n", -1)));
  SelectionRange empty = {};
  EXPECT_EQ("<null>", BufText(Lay_RangeText(page.tree(), &empty, "\n", -1)));
  // Made before the document is taken away and used again after it returns; its boundaries name
  // only the root element, so they hold throughout.
  SelectionRange all = page.All();
  RenderTree* tree = page.tree();
  DomTree* document = tree->document;
  tree->document = nullptr;
  EXPECT_EQ("<null>", BufText(Lay_RangeText(tree, &all, "\n", -1)));
  tree->document = document;
  // The host's own line break text.
  EXPECT_EQ("ab\n", BufText(Lay_RangeText(tree, &all, "\n", -1)));
}

}  // namespace
