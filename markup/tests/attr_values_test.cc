// The attribute value parsers: tables of values and what they read as.
#include "markup/attr_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"

namespace {

// Runs the attribute value parsers over tables of text and expected results, passing text and
// length separately. The early tests cover numbers, attribute scanning, keywords, media lists and
// length lists. The frame grid tests then follow a layout held in one byte buffer, with a header
// and then its entries, through distribution, border moves and reset. The record test counts
// references to show who owns what after a copy, a move or a clear. Colours, refresh contents and
// input masks close the set.
int32_t N(const char* s) {
  return int32_t(std::strlen(s));
}

TEST(AttrNumbers, ClampAndStop) {
  struct Case {
    const char* text;
    int32_t int16;
    int32_t uint15;
    int32_t consumed;  // by the signed form
  } cases[] = {
      {"12", 12, 12, 2},
      {"  -7x", -7, 0, 4},
      {"+5", 5, 5, 2},
      {"99999", 32767, 32767, 5},
      {"-40000", -32768, 0, 6},
      {"abc", 0, 0, 0},
      {"", 0, 0, 0},
      {"99999999999", 32767, 32767, 11},
      {"32767", 32767, 32767, 5},
  };
  // For "  -7x" the signed form consumes two spaces, the minus and the digit, so end is 4 past the
  // start and 1 byte is left. Digits past the range are still consumed: "99999" gives 32767 but
  // counts 5.
  for (const Case& c : cases) {
    const char* end = nullptr;
    int32_t left = -1;
    EXPECT_EQ(Doc_ParseInt16(c.text, N(c.text), &end, &left), c.int16) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
    EXPECT_EQ(left, N(c.text) - c.consumed) << c.text;
    // The unsigned form turns negatives into 0, and both out pointers may be null.
    EXPECT_EQ(Doc_ParseUInt15(c.text, N(c.text), nullptr, nullptr), c.uint15) << c.text;
  }
}

TEST(AttrScanTest, WalksQuotedUnquotedAndBareAttributes) {
  const char* text = "  a=1 B='two words' c d=\"x>y\"  e = f ";
  AttrScan scan;
  Doc_AttrScanInit(text, N(text), &scan);
  std::vector<std::string> seen;
  while (Doc_AttrScanNext(&scan)) {
    std::string item(scan.name, size_t(scan.name_length));
    // A bare attribute has a null value and adds only its name, so "c" stays distinct from an
    // attribute with an empty value, which would read "c=".
    item += scan.value ? "=" + std::string(scan.value, size_t(scan.value_length)) : "";
    seen.push_back(item);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "B=two words", "c", "d=x>y", "e=f"}));

  const char* value = nullptr;
  int32_t length = -1;
  // The lookup ignores case, so "b" finds B. For the bare c it still returns 1 and sets the value
  // to null, so callers must tell "found" by the result and not by the pointer.
  ASSERT_EQ(Doc_FindAttrInText(text, N(text), "b", &value, &length), 1);
  EXPECT_EQ(std::string(value, size_t(length)), "two words");
  ASSERT_EQ(Doc_FindAttrInText(text, N(text), "C", &value, &length), 1);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(Doc_FindAttrInText(text, N(text), "zz", &value, &length), 0);
  // A stray ">" or only white space ends the walk.
  Doc_AttrScanInit(">", 1, &scan);
  EXPECT_EQ(Doc_AttrScanNext(&scan), 0);
  Doc_AttrScanInit("   ", 3, &scan);
  EXPECT_EQ(Doc_AttrScanNext(&scan), 0);
  Doc_AttrScanInit(nullptr, 0, &scan);
  EXPECT_EQ(Doc_AttrScanNext(&scan), 0);
}

TEST(AttrKeywords, InputTypeScrollingYesNo) {
  EXPECT_EQ(Doc_ParseInputType(" CheckBox ", 10), DOC_INPUT_CHECKBOX);
  EXPECT_EQ(Doc_ParseInputType("email", 5), DOC_INPUT_TEXT);
  EXPECT_EQ(Doc_ParseInputType(nullptr, 0), DOC_INPUT_TEXT);
  EXPECT_EQ(Doc_ParseInputType("button", 6), DOC_INPUT_BUTTON);
  EXPECT_EQ(Doc_ParseInputType("IMAGE", 5), DOC_INPUT_IMAGE);
  EXPECT_EQ(Doc_ParseScrolling(" Yes", 4), DOC_SCROLLING_YES);
  EXPECT_EQ(Doc_ParseScrolling("no", 2), DOC_SCROLLING_NO);
  EXPECT_EQ(Doc_ParseScrolling("auto", 4), DOC_SCROLLING_AUTO);
  struct Case {
    const char* text;
    int expected;
  } yes_no[] = {{"no", 0}, {" NO ", 0}, {"0", 0},     {"00", 0}, {"yes", 1},
                {"1", 1},  {"-3", 1},   {"maybe", 1}, {"", 1}};
  // Only "no" in either case, with or without spaces around it, and numbers equal to zero read as
  // 0. Everything else here is 1, the empty text and the null below included.
  for (const Case& c : yes_no)
    EXPECT_EQ(Doc_ParseYesNoNumber(c.text, N(c.text)), c.expected) << c.text;
  EXPECT_EQ(Doc_ParseYesNoNumber(nullptr, 0), 1);
}

TEST(AttrKeywords, Align) {
  struct Case {
    const char* text;
    int vertical;
    int32_t code;
  } cases[] = {
      {"middle", 1, DOC_ALIGN_MIDDLE},     {"AbsMiddle", 1, DOC_ALIGN_MIDDLE},
      {"top", 1, DOC_ALIGN_TOP},           {"texttop", 1, DOC_ALIGN_TEXT_TOP},
      {"bottom", 1, DOC_ALIGN_BOTTOM},     {"absbottom", 1, DOC_ALIGN_TEXT_BOTTOM},
      {"baseline", 1, DOC_ALIGN_BASELINE}, {"left", 1, DOC_ALIGN_NONE},
      {"left", 0, DOC_ALIGN_LEFT},         {"RIGHT", 0, DOC_ALIGN_RIGHT},
      {"center", 0, DOC_ALIGN_CENTER},     {" center", 0, DOC_ALIGN_NONE},  // not trimmed
      {"top", 0, DOC_ALIGN_NONE},          {"", 0, DOC_ALIGN_NONE},
  };
  // The third argument picks the keyword set, so one word can differ by it: "left" is
  // DOC_ALIGN_NONE when vertical is 1 and DOC_ALIGN_LEFT when it is 0.
  for (const Case& c : cases)
    EXPECT_EQ(Doc_ParseAlignKeyword(c.text, N(c.text), c.vertical), c.code) << c.text;
}

TEST(AttrKeywords, ScriptTypes) {
  struct Case {
    const char* text;
    int prefix;
    int expected;
  } cases[] = {
      {"text/javascript", 1, 1},
      {"text/x-javascript", 1, 1},
      {"application/x-javascript", 1, 1},
      {"text/JavaScript1.5", 1, 1},
      {"text/ecmascript", 1, 1},
      {"text/jscript", 1, 1},
      {"text/vbscript", 1, 0},
      {"javascript", 1, 0},
      {"application/javascript", 1, 0},
      {"JavaScript1.2", 0, 1},
      {"JScript", 0, 1},
      {"JScript5", 0, 0},
      {"livescript", 0, 1},
      {"vbscript", 0, 0},
      {"", 0, 0},
      {"text/", 1, 0},
  };
  // With prefix 1 the text must be a full type such as text/javascript, and a bare "javascript"
  // fails. With prefix 0 the bare language name is wanted. A version suffix passes on
  // JavaScript1.2 but not on JScript5.
  for (const Case& c : cases)
    EXPECT_EQ(Doc_IsScriptType(c.text, N(c.text), c.prefix), c.expected) << c.text;
  EXPECT_EQ(Doc_BidiFlags(DOC_CSS_RTL, DOC_CSS_BIDI_OVERRIDE), DOC_BIDI_RTL | DOC_BIDI_OVERRIDE);
  EXPECT_EQ(Doc_BidiFlags(0, DOC_CSS_EMBED), DOC_BIDI_EMBED);
  EXPECT_EQ(Doc_BidiFlags(0, 0), 0u);
}

TEST(AttrLists, MediaList) {
  // Ids are the media table's order: all 0, aural 1, ..., screen 7, tty 8, tv 9.
  EXPECT_EQ(Doc_MediaListMatches("screen", 6), 1u << 7);
  const char* list = " Screen and (color) , print ,, bogus";
  // The result has one bit for each medium found: screen is bit 7 and print bit 5, so 128 + 32 =
  // 160. What follows the medium's name, as in "and (color)", is passed over, and empty or unknown
  // items add no bit.
  EXPECT_EQ(Doc_MediaListMatches(list, N(list)), (1u << 7) | (1u << 5));
  // The medium "all" has id 0 and so gives bit 0, the value 1, which keeps it apart from the 0 of
  // a list that names nothing known.
  EXPECT_EQ(Doc_MediaListMatches("all", 3), 1u);
  EXPECT_EQ(Doc_MediaListMatches("", 0), 0u);
  EXPECT_EQ(Doc_MediaListMatches("speech", 6), 0u);
}

TEST(AttrLists, LengthList) {
  struct Case {
    const char* text;
    std::vector<int32_t> values;
    std::vector<int32_t> units;
  } cases[] = {
      {"50%, *, 2*,100", {50, 1, 2, 100}, {37, 42, 42, 0}},
      {"", {1}, {42}},
      {" , ", {1}, {42}},
      {"0*", {1}, {42}},
      {"abc", {0}, {0}},
      {"10px 20", {10, 20}, {0, 0}},
      {"99999%", {32767}, {37}},
  };
  for (const Case& c : cases) {
    // With null arrays the parser only counts, which sizes the two arrays for the second call. An
    // empty or blank list still counts 1, as it reads like a single "*".
    int32_t count = Doc_ParseLengthList(c.text, N(c.text), nullptr, nullptr);
    ASSERT_EQ(size_t(count), c.values.size()) << c.text;
    // Filled with -1, which no row expects, so an entry the parser fails to write shows up as a
    // mismatch.
    std::vector<int32_t> values(size_t(count), -1), units(size_t(count), -1);
    EXPECT_EQ(Doc_ParseLengthList(c.text, N(c.text), values.data(), units.data()), count);
    EXPECT_EQ(values, c.values) << c.text;
    // A unit is the character code of its sign, 37 for "%" and 42 for "*", or 0 for pixels. A zero
    // weight, "0*", reads as 1.
    EXPECT_EQ(units, c.units) << c.text;
  }
}

// A layout of one group of columns (no rows).
struct Grid {
  // Doc_FrameGridLayoutSize takes the row count first. The resize zero-fills the buffer, so
  // second_count, fixed and the sizes of each entry start at 0. The column count is set before any
  // entry is filled.
  explicit Grid(std::vector<std::pair<int32_t, int32_t>> columns, int32_t border = 0) {
    bytes.resize(size_t(Doc_FrameGridLayoutSize(0, int32_t(columns.size()))));
    layout()->first_count = int32_t(columns.size());
    layout()->border = border;
    for (size_t i = 0; i < columns.size(); ++i) {
      entries()[i].value = columns[i].first;
      entries()[i].unit = columns[i].second;
    }
  }
  DocFrameLayout* layout() { return reinterpret_cast<DocFrameLayout*>(bytes.data()); }
  // Works the pointer out from the buffer on each call, so it is good only while bytes is not
  // resized.
  DocFrameLayoutEntry* entries() { return Doc_FrameLayoutEntries(layout()); }
  // Gives the columns' final sizes, or with computed set the sizes on the virtual canvas, which
  // differ once the window is smaller than the canvas.
  std::vector<int32_t> Sizes(bool computed = false) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < layout()->first_count; ++i)
      out.push_back(computed ? entries()[i].computed : entries()[i].final_size);
    return out;
  }
  std::vector<char> bytes;
};

TEST(FrameGrid, Distribution) {
  constexpr int32_t P = DOC_GRID_PIXELS, C = DOC_GRID_PERCENT, R = DOC_GRID_RELATIVE;
  // The last column takes what rounding leaves: three equal weights in 100 give 33, 33 and 34.
  // Zero weights count as equal, so 101 splits into 50 and 51.
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> columns;
    int32_t width, virtual_width, border;
    std::vector<int32_t> sizes;
  } cases[] = {
      {{{100, P}, {1, R}}, 240, 0, 0, {100, 140}},
      {{{30, C}, {30, C}}, 200, 0, 0, {100, 100}},
      {{{100, P}, {100, P}}, 300, 0, 0, {150, 150}},
      {{{1, R}, {2, R}}, 300, 0, 0, {100, 200}},
      {{{1, R}, {1, R}, {1, R}}, 100, 0, 0, {33, 33, 34}},
      {{{0, R}, {0, R}}, 101, 0, 0, {50, 51}},
      {{{50, C}, {100, P}}, 300, 0, 0, {200, 100}},  // percent takes the rest
      {{{50, C}, {400, P}}, 300, 0, 0, {0, 300}},    // pixels over the space
      {{{100, P}, {1, R}}, 244, 0, 4, {100, 140}},   // one border
      {{{100, P}, {1, R}}, 120, 240, 0, {50, 70}},   // virtual canvas scaled down
      {{{100, P}, {1, R}}, 0, 0, 0, {0, 0}},
      {{{0, P}, {0, P}}, 9, 0, 0, {4, 5}},
  };
  for (const Case& c : cases) {
    Grid g(c.columns, c.border);
    // The arguments run width, height, virtual width, virtual height. With a border of 4, the
    // single gap between two columns takes 244 down to 240, of which 100 is pixels and 140 the
    // rest. A canvas of 240 in a window of 120 halves 100 and 140 to 50 and 70.
    Doc_FrameGridDistribute(g.layout(), c.width, 0, c.virtual_width, 0);
    EXPECT_EQ(g.Sizes(), c.sizes) << c.width;
  }
  // A fixed layout is left alone.
  Grid fixed({{100, P}, {1, R}});
  fixed.layout()->fixed = 1;
  // The 7 is a marker: 240 pixels would otherwise give 100 and 140, so 7 and an untouched 0 show
  // that nothing was computed.
  fixed.entries()[0].final_size = 7;
  Doc_FrameGridDistribute(fixed.layout(), 240, 0, 0, 0);
  EXPECT_EQ(fixed.Sizes(), (std::vector<int32_t>{7, 0}));
}

TEST(FrameGrid, RowsAreTheSecondGroup) {
  std::vector<char> bytes(size_t(Doc_FrameGridLayoutSize(2, 1)));
  auto* layout = reinterpret_cast<DocFrameLayout*>(bytes.data());
  // Both counts are still 0 in the zeroed buffer, so the size read back is that of a layout
  // without entries. The counts must be set before the size means anything.
  EXPECT_EQ(Doc_FrameGridLayoutSizeOf(layout), Doc_FrameGridLayoutSize(0, 0));
  layout->first_count = 1;
  layout->second_count = 2;
  EXPECT_EQ(Doc_FrameGridLayoutSizeOf(layout), int32_t(bytes.size()));
  // Entry 0 is the column and entries 1 and 2 are the rows, as the first group comes first.
  DocFrameLayoutEntry* e = Doc_FrameLayoutEntries(layout);
  e[0] = {1, DOC_GRID_RELATIVE, {0, 0, 0}, 0, 0};
  e[1] = {25, DOC_GRID_PERCENT, {0, 0, 0}, 0, 0};
  e[2] = {1, DOC_GRID_RELATIVE, {0, 0, 0}, 0, 0};
  // Columns share the width of 176 and rows the height of 200: 25 percent of 200 is 50, and the
  // relative row takes the other 150.
  Doc_FrameGridDistribute(layout, 176, 200, 0, 0);
  EXPECT_EQ(e[0].final_size, 176);
  EXPECT_EQ(e[1].final_size, 50);
  EXPECT_EQ(e[2].final_size, 150);
}

TEST(FrameGrid, MoveBorderAndReset) {
  Grid g({{100, DOC_GRID_PIXELS}, {1, DOC_GRID_RELATIVE}, {1, DOC_GRID_RELATIVE}});
  Doc_FrameGridDistribute(g.layout(), 300, 0, 0, 0);
  EXPECT_EQ(g.Sizes(), (std::vector<int32_t>{100, 100, 100}));
  // Border 0 lies between columns 0 and 1. Moving it by 20 turns 100 and 100 into 120 and 80, so
  // the sum stays and column 2 is not touched.
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 0, 20, 300, 300, 1), 1);
  EXPECT_EQ(g.Sizes(), (std::vector<int32_t>{120, 80, 100}));
  EXPECT_EQ(g.Sizes(true), (std::vector<int32_t>{120, 80, 100}));
  // Either side would drop below one pixel, or there is no such border.
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 0, 80, 300, 300, 1), 0);
  // Border 1 moved by -80 would take column 1 from 80 to 0. A refused move returns 0 and changes
  // no size, as the check below the group confirms.
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 1, -80, 300, 300, 1), 0);
  // Three columns have only borders 0 and 1.
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 2, 1, 300, 300, 1), 0);
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), -1, 1, 300, 300, 1), 0);
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 0, 1, 300, 300, 0), 0);  // no rows
  EXPECT_EQ(g.Sizes(), (std::vector<int32_t>{120, 80, 100}));
  // A window smaller than the virtual canvas: the computed sizes are re-split.
  EXPECT_EQ(Doc_FrameGridMoveBorder(g.layout(), 1, 10, 150, 300, 1), 1);
  EXPECT_EQ(g.Sizes(), (std::vector<int32_t>{120, 90, 90}));
  // The window is half the canvas, so a shown size of 90 stands for 180. The two computed sizes
  // beside the border add up to 80 + 100 = 180, which leaves 0 for the last column.
  EXPECT_EQ(g.Sizes(true), (std::vector<int32_t>{120, 180, 0}));
  // After the reset each entry is a pixel length equal to its computed size, whatever unit it had
  // before.
  Doc_FrameGridResetOffsets(g.layout(), 0, 0, 1);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g.entries()[i].unit, DOC_GRID_PIXELS);
    EXPECT_EQ(g.entries()[i].value, g.entries()[i].computed);
  }
}

// The record a frame keeps: a copy takes its own references and entries,
// a move leaves the source empty, a clear with `keep` releases nothing.
TEST(FrameGrid, RecordClearMoveCopy) {
  // Adjusting by 0 changes nothing and gives back the current count.
  auto refs = [](StrAtom atom) { return Str_AtomAdjustRef(atom, 0); };
  DocFrameGrid grid{};
  grid.rows = Str_AtomFromCStr("50%,*");
  grid.cols = Str_AtomFromCStr("100,2*,*");
  grid.row_count = 2;
  grid.column_count = 3;
  grid.words[0] = 7;
  grid.words[1] = -1;
  // Five entries are the 2 rows followed by the 3 columns. The block comes from Mem_Alloc because
  // the record owns it, and the clear at the end is its only release.
  grid.entries = static_cast<DocFrameGridEntry*>(Mem_Alloc(5 * sizeof(DocFrameGridEntry)));
  ASSERT_NE(grid.entries, nullptr);
  const DocFrameGridEntry entries[5] = {{50, DOC_LENGTH_PERCENT, 1}, {1, DOC_LENGTH_RELATIVE, 2},
                                        {100, DOC_LENGTH_PIXELS, 3}, {2, DOC_LENGTH_RELATIVE, 4},
                                        {1, DOC_LENGTH_RELATIVE, 5}};
  std::memcpy(grid.entries, entries, sizeof entries);
  // Taken as the baseline, so that the later checks compare changes in the count and not absolute
  // numbers.
  int32_t rows_refs = refs(grid.rows);

  DocFrameGrid copy{};
  ASSERT_EQ(Doc_FrameGridCopy(&copy, &grid), 1);
  EXPECT_EQ(copy.rows, grid.rows);
  EXPECT_EQ(refs(grid.rows), rows_refs + 1);
  EXPECT_NE(copy.entries, grid.entries);
  EXPECT_EQ(std::memcmp(copy.entries, entries, sizeof entries), 0);
  EXPECT_EQ(copy.words[0], 7);
  EXPECT_EQ(copy.column_count, 3);

  // Copying over a filled record releases what it held first.
  ASSERT_EQ(Doc_FrameGridCopy(&copy, &grid), 1);
  // Still one above the baseline: the new reference is balanced by the one the old contents gave
  // up.
  EXPECT_EQ(refs(grid.rows), rows_refs + 1);

  DocFrameGrid moved{};
  Doc_FrameGridMove(&moved, &copy);
  EXPECT_EQ(copy.rows, nullptr);
  EXPECT_EQ(copy.entries, nullptr);
  EXPECT_EQ(copy.row_count, 0);
  // A move changes no count, since the one reference passes from copy to moved.
  EXPECT_EQ(refs(grid.rows), rows_refs + 1);
  EXPECT_EQ(moved.entries[2].value, 100);

  // A source without its cols text copies nothing and leaves dst cleared.
  DocFrameGrid half{};
  half.rows = Str_AtomAddRef(grid.rows);
  ASSERT_EQ(Doc_FrameGridCopy(&moved, &half), 0);
  EXPECT_EQ(moved.rows, nullptr);
  EXPECT_EQ(moved.entries, nullptr);
  EXPECT_EQ(refs(grid.rows), rows_refs + 1);  // half's own reference

  // Clearing with keep hands the references to whoever took them.
  DocFrameGrid taken = half;
  // The plain assignment to taken added no reference, so both records name the same single one.
  // Clearing half with keep set leaves the count alone, and the clear of taken drops it once. With
  // 0 in both calls it would be dropped twice.
  Doc_FrameGridClear(&half, 1);
  EXPECT_EQ(half.rows, nullptr);
  Doc_FrameGridClear(&taken, 0);
  EXPECT_EQ(refs(grid.rows), rows_refs);
  Doc_FrameGridClear(&grid, 0);
  EXPECT_EQ(grid.cols, nullptr);
}

TEST(AttrColor, NamesAndHexForms) {
  struct Case {
    const char* text;
    uint32_t rgb;
  } cases[] = {
      {"#ff0000", 0xFF0000}, {"#123456789", 0x124578}, {"#abcd", 0xABCD00},  {"#fff", 0},
      {"red", 0xFF0000},     {" White ", 0xFFFFFF},    {"", kDocNoColor},    {"   ", kDocNoColor},
      {"00ff00", 0x00FF00},  {"#zz00zz", 0x0000},      {"#12345", 0x123450}, {"#1234567", 0x124570},
      {"cornflower", 0},  // looked up below
  };
  for (const Case& c : cases) {
    // The rgb in this row is only a filler, as the check after the loop asks for no more than a
    // nonzero result.
    if (std::string(c.text) == "cornflower") continue;
    // Long forms split into three equal parts, with the first two digits of each kept: 123 456 789
    // gives 12 45 78. Short ones are filled up with zeros first, so 1234567 becomes 123 456 700
    // and gives 12 45 70. A character that is no hex digit counts as 0.
    EXPECT_EQ(Doc_ParseHtmlColor(c.text, N(c.text)), c.rgb) << c.text;
  }
  EXPECT_NE(Doc_ParseHtmlColor("cornflower", 10), 0u);
}

TEST(AttrRefresh, DelayAndUrl) {
  struct Case {
    const char* text;
    int result;
    int32_t delay;
    const char* url;  // null: none
  } cases[] = {
      {"5; URL='next.html'", 1, 5000, "next.html"},
      {"0.5", 1, 0, nullptr},
      {"url=x", 0, -1, nullptr},
      {"3;url=a b", 1, 3000, "a b"},
      {"3 ; Url = \"q.html", 1, 3000, "q.html"},
      {"10", 1, 10000, nullptr},
      {"7; foo=x", 1, 7000, nullptr},
      {"7; url", 1, 7000, nullptr},
      {"7; url=", 1, 7000, nullptr},
      {"", 0, -1, nullptr},
  };
  for (const Case& c : cases) {
    // A marker that no row expects. The rows that fail want -1, so the parser must write the delay
    // even when it returns 0.
    int32_t delay = 99;
    const char* url = nullptr;
    int32_t length = -1;
    EXPECT_EQ(Doc_ParseRefreshContent(c.text, N(c.text), &delay, &url, &length), c.result)
        << c.text;
    // The delay is in milliseconds and drops the fraction: "5" gives 5000 while "0.5" gives 0.
    EXPECT_EQ(delay, c.delay) << c.text;
    if (c.url == nullptr) {
      EXPECT_EQ(url, nullptr) << c.text;
    } else {
      ASSERT_NE(url, nullptr) << c.text;
      // Compared by length, as the span stops before a closing quote: next.html is 9 bytes inside
      // its quotes. A missing closing quote is accepted too.
      EXPECT_EQ(std::string(url, size_t(length)), c.url);
    }
  }
}

TEST(InputMask, CountAndMatch) {
  struct Count {
    const char* mask;
    int32_t entries;
  } counts[] = {{"NNN", 3},  {"3N", 1},   {"NN*N", 2}, {"\\-NN", 3}, {"", 0},  {"N3N", 2},
                {"3NN", -1}, {"*NN", -1}, {"Q", -1},   {"N\\", -1},  {"*m", 0}};
  // A count prefix and its letter make one entry and must come last, so "N3N" is 2 and "3NN" is
  // -1. An escaped literal is an entry of its own, while a "*" part adds none. A backslash with
  // nothing after it is an error.
  for (const Count& c : counts)
    EXPECT_EQ(Doc_CountInputMaskEntries(c.mask, N(c.mask)), c.entries) << c.mask;
  EXPECT_EQ(Doc_CountInputMaskEntries(nullptr, 0), 0);

  struct Match {
    const char* mask;
    const char* text;
    int expected;
  } matches[] = {
      {"NNN", "123", 1},
      {"NNN", "12a", 0},
      {"NNN", "1234", 0},
      {"NNN", "12", 0},
      {"3N", "12", 1},
      {"3N", "1234", 0},
      {"*m", "anything \x01", 1},
      {"*M", "x", 1},
      {"AA", "Q!", 1},
      {"AA", "qq", 0},
      {"aa", "q ", 1},
      {"xX", "9Z", 1},
      {"\\-N", "-5", 1},
      {"\\-N", "+5", 0},
      {"NN*a", "12", 1},
      {"NN*a", "12abc", 1},
      {"NN*a", "12abC", 0},
      {"3NN", "whatever", 1},  // invalid: accepts
      {"", "x", 1},
      {"m", "\xE9", 0},
      {"n", ",", 1},
      {"N", ",", 0},
  };
  // Plain letters need exactly one character each, so "NNN" refuses both 2 and 4 digits. "3N"
  // takes up to three, and "*" takes any number, even none, but each must still fit its letter:
  // "12abC" fails "NN*a" on the capital.
  for (const Match& m : matches)
    EXPECT_EQ(Doc_InputSpanMatchesMask(m.text, N(m.text), m.mask, N(m.mask)), m.expected)
        << m.mask << " / " << m.text;
  // Without an input a real mask does not match, but an empty mask still accepts.
  EXPECT_EQ(Doc_InputMatchesMask(nullptr, "N", 1), 0);
  EXPECT_EQ(Doc_InputMatchesMask(nullptr, "", 0), 1);
}

}  // namespace
