// Line breaking, line boxes and atomic sizes with a fixed-width font.
#include "style/layout/line_break.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "base/charset.h"
#include "style/layout/atomic_inline.h"
#include "style/layout/line_boxes.h"

namespace lay {
namespace {

constexpr int32_t kPerByte = 10;

int32_t FixedMeasure(void*, const uint8_t*, int32_t length, int32_t) {
  return length * kPerByte;
}
const LineFont kFont = {FixedMeasure, nullptr, 8, 2};

// A paragraph under construction: the text and its items.
struct Para {
  std::string text;
  std::vector<InlineItem> items;

  Para& Text(const std::string& s, InlineItemKind kind = ITEM_TEXT) {
    InlineItem it = {};
    it.kind = kind;
    it.start = static_cast<int32_t>(text.size());
    it.length = static_cast<int32_t>(s.size());
    it.font = &kFont;
    it.element = -1;
    text += s;
    items.push_back(it);
    return *this;
  }
  Para& Item(InlineItemKind kind, int32_t width = 0, int32_t height = 0, int32_t element = -1,
             uint8_t clear = 0) {
    InlineItem it = {};
    it.kind = kind;
    it.width = width;
    it.minWidth = width;
    // An edge names its element where other kinds hold their height.
    if (kind == ITEM_INLINE_START || kind == ITEM_INLINE_END) {
      it.element = element;
    } else {
      it.height = height;
    }
    it.clear = clear;
    items.push_back(it);
    return *this;
  }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(text.data()); }
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
};

LineOptions Options(int32_t width) {
  LineOptions o = {};
  o.charset = CS_UTF8;
  o.widthLimit = width;
  o.lineHeight = 20;
  o.wordWrap = 1;
  o.japaneseRules = 1;
  return o;
}

// Lines as "text|text"; atomic items show as [A], markers [M].
std::string Render(const Para& p, const LineLayout& layout) {
  std::string s;
  for (size_t i = 0; i < layout.lines.size(); i++) {
    if (i) s += '|';
    const LineOut& line = layout.lines[i];
    for (int32_t k = 0; k < line.pieceCount; k++) {
      const LinePiece& piece = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
      const InlineItem& it = p.items[static_cast<size_t>(piece.item)];
      if (it.kind <= ITEM_SOFT_HYPHEN) s += p.text.substr(static_cast<size_t>(piece.start),
                                                          static_cast<size_t>(piece.length));
      else if (it.kind == ITEM_ATOMIC) s += "[A]";
      else if (it.kind == ITEM_MARKER) s += "[M]";
    }
  }
  return s;
}

std::string Widths(const LineLayout& layout) {
  std::string s;
  for (const LineOut& line : layout.lines) s += (s.empty() ? "" : ",") + std::to_string(line.width);
  return s;
}

// The lines of preformatted text kept on one line but at its newlines,
// 100 px wide.
LineLayout BreakPreformatted(const Para& p) {
  LineOptions o = Options(100);
  o.noWrap = 1;
  o.preserve = 1;
  LineLayout layout;
  EXPECT_EQ(Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), o, nullptr, nullptr, nullptr,
                           &layout),
            1);
  return layout;
}

struct BreakCase {
  const char* name;
  Para para;
  int32_t width;
  uint8_t noWrap, preserve, wordWrap;
  std::string lines;
  const char* widths;
  uint8_t continued = 0;  // lines of the paragraph stand before these (it is resumed)
};

// An outside marker stands its gap left of the line; where the room to the
// document's left edge holds the marker but not the gap too, the gap gives
// way and the marker stays in that room; where the room cannot hold it, or
// nothing bounds it, the gap alone places it.
TEST(LineBreakTest, AnOutsideMarkerStaysInTheRoomLeftOfItsLine) {
  struct Case {
    const char* name;
    uint8_t bounded;
    int32_t room, markerWidth, x;
  } const cases[] = {
      {"not bounded", 0, 0, 6, -18},
      {"room for marker and gap", 1, 40, 6, -18},
      {"room for the marker only", 1, 12, 6, -12},
      {"room exactly the marker", 1, 6, 6, -6},
      {"room too small for the marker", 1, 4, 6, -18},
      {"a marker without width", 1, 0, 0, -12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Para p;
    p.Item(ITEM_MARKER, c.markerWidth, 8).Text("aa");
    p.items[0].outside = 1;
    LineOptions o = Options(100);
    o.markerGap = 12;
    o.markerBounded = c.bounded;
    o.markerRoom = c.room;
    LineLayout layout;
    ASSERT_EQ(
        Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), o, nullptr, nullptr, nullptr, &layout),
        1);
    ASSERT_FALSE(layout.pieces.empty());
    EXPECT_EQ(layout.pieces[0].item, 0);
    EXPECT_EQ(layout.pieces[0].x, c.x);
    EXPECT_EQ(Render(p, layout), "[M]aa");
  }
}

TEST(LineBreakTest, TextRules) {
  const std::string nbsp = "\xC2\xA0";
  const std::string shy = "\xC2\xAD";
  const std::vector<BreakCase> cases = {
      {"leading spaces dropped, runs collapsed", Para().Text("  hello   world"), 1000, 0, 0, 1,
       "hello   world", "110"},
      {"wraps at spaces", Para().Text("aaa bbb ccc"), 75, 0, 0, 1, "aaa bbb|ccc", "70,30"},
      {"every line drops its leading spaces", Para().Text("aa   bb   cc"), 25, 0, 0, 1,
       "aa|bb|cc", "20,20,20"},
      {"overlong word stays and overflows", Para().Text("abcdefgh ij"), 50, 0, 0, 1,
       "abcdefgh|ij", "80,20"},
      {"pre breaks only at newlines", Para().Text("ab  cd\nef gh"), 30, 1, 1, 1,
       "ab  cd|ef gh", "60,50"},
      {"nowrap holds", Para().Text("aaa bbb ccc"), 30, 1, 0, 1, "aaa bbb ccc", "110"},
      {"pre keeps spaces, tabs and controls inside its lines",
       Para().Text("a \t b\x01  c\n  d\x7F e \n"), 30, 1, 1, 1, "a \t b\x01  c|  d\x7F e ",
       "90,70"},
      {"word wrap off breaks every character", Para().Text("abcdef"), 30, 0, 0, 0, "abc|def",
       "30,30"},
      {"soft hyphen adds width where the line breaks",
       Para().Text("hyphen").Text(shy, ITEM_SOFT_HYPHEN).Text("ation"), 100, 0, 0, 1,
       "hyphen" + shy + "|ation", "80,50"},
      {"soft hyphen adds nothing elsewhere",
       Para().Text("hyphen").Text(shy, ITEM_SOFT_HYPHEN).Text("ation"), 200, 0, 0, 1,
       "hyphenation", "110"},
      {"no-break-space run never breaks", Para().Text("aa ").Text("bb" + nbsp + "cc", ITEM_NBSP_RUN),
       40, 0, 0, 1, "aa|bb" + nbsp + "cc", "20,60"},
      {"no-break-space run holds with word wrap off",
       Para().Text("bb" + nbsp + "cc", ITEM_NBSP_RUN), 30, 0, 0, 0, "bb" + nbsp + "cc", "60"},
      {"CJK breaks between any two characters", Para().Text("日本語です"), 65, 0, 0, 1,
       "日本|語で|す", "60,60,30"},
      {"atomic item moves to the next line", Para().Text("aaa ").Item(ITEM_ATOMIC, 30, 10), 50, 0,
       0, 1, "aaa |[A]", "40,30"},
      {"forced break", Para().Text("aa").Item(ITEM_LINE_BREAK).Text("bb"), 100, 0, 0, 1, "aa|bb",
       "20,20"},
      {"a word across runs does not break between them", Para().Text("aaaa").Text("b,b!"), 30, 0,
       0, 1, "aaaab,b!", "80"},
      {"a word of thousands of letters is one piece",
       Para().Text(std::string(5000, 'w') + " xy\x01z"), 100, 0, 0, 1,
       std::string(5000, 'w') + "|xy\x01z", "50000,40"},
      {"a word may break before a wide character", Para().Text("abc日本"), 65, 0, 0, 1,
       "abc日|本", "60,30"},
      {"a line never ends with an opening quotation mark",
       Para().Text("ab \u201C" "cdef"), 65, 0, 0, 1, "ab|\u201C" "cdef", "20,70"},
      {"an opening quotation mark stays with its words, a closing one with the last",
       Para().Text("ab \u201C" "cd\u201D"), 85, 0, 0, 1, "ab|\u201C" "cd\u201D", "20,80"},
      {"ideographic brackets keep to what they enclose",
       Para().Text("日本\u300C語\u300D"), 65, 0, 0, 1, "日本|\u300C語\u300D", "60,90"},
      {"white space alone makes no line", Para().Text("  "), 100, 0, 0, 1, "", ""},
      {"an inside marker keeps a word too long for the line",
       Para().Item(ITEM_MARKER, 8, 8).Text("abcdefgh"), 50, 0, 0, 1, "[M]abcdefgh", "88"},
      {"an inside marker's text wraps after its first word",
       Para().Item(ITEM_MARKER, 8, 8).Text("aa bb cc"), 45, 0, 0, 1, "[M]aa|bb|cc", "28,20,20"},
      {"an inside marker keeps an atomic item too wide for the line",
       Para().Item(ITEM_MARKER, 8, 8).Item(ITEM_ATOMIC, 50, 10), 50, 0, 0, 1, "[M][A]", "58"},
      // On a later line it does, and so on the first line of a paragraph
      // resumed below its committed lines, as in one break of the whole.
      {"white space alone after a wrapped line", Para().Text("aaaa\x1F \x01"), 40, 0, 0, 1,
       "aaaa| \x01", "40,0"},
      {"white space alone resumed below committed lines", Para().Text(" \x01"), 100, 0, 0, 1,
       " \x01", "0", 1},
      {"spaces before a word resumed below committed lines", Para().Text("  bb"), 100, 0, 0, 1,
       "bb", "20", 1},
      {"break after a wrapped line makes no empty line",
       Para().Text("aaa bbb").Item(ITEM_LINE_BREAK).Text("cc"), 35, 0, 0, 1, "aaa|bbb|cc",
       "30,30,20"},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineOptions o = Options(c.width);
    o.noWrap = c.noWrap;
    o.preserve = c.preserve;
    o.wordWrap = c.wordWrap;
    o.continued = c.continued;
    LineLayout layout;
    ASSERT_EQ(Lay_BreakLines(c.para.Bytes(), c.para.items.data(), c.para.Count(), o, nullptr,
                             nullptr, nullptr, &layout),
              1);
    EXPECT_EQ(Render(c.para, layout), c.lines);
    EXPECT_EQ(Widths(layout), c.widths);
  }
}

// Letter spacing counts every character of a word, a long one included.
TEST(LineBreakTest, LetterSpacingCountsEveryCharacterOfALongWord) {
  Para p;
  p.Text(std::string(100000, 'w') + " ab");
  p.items[0].letterSpacing = 2;
  LineLayout layout;
  ASSERT_EQ(Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(100), nullptr, nullptr,
                           nullptr, &layout),
            1);
  EXPECT_EQ(Widths(layout), "1200000,24");
  InlineMeasure m = Lay_MeasureInline(p.Bytes(), p.items.data(), p.Count(), Options(100));
  EXPECT_EQ(m.minimum, 1200000);
}

// Letter spacing counts the kept spaces of preformatted text as letters.
TEST(LineBreakTest, LetterSpacingCountsKeptSpaces) {
  Para p;
  p.Text("ab  cd\n \t");
  p.items[0].letterSpacing = 2;
  EXPECT_EQ(Widths(BreakPreformatted(p)), "72,24");
}

// A run that opens with the space after the last run's word drops the
// space from its bytes but not from the line: its text starts after it.
TEST(LineBreakTest, SpaceBetweenRunsKeepsItsWidth) {
  Para p = Para().Text("aa").Text(" bb");
  LineLayout layout;
  Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(100), nullptr, nullptr, nullptr,
                 &layout);
  ASSERT_EQ(layout.pieces.size(), 2u);
  EXPECT_EQ(layout.pieces[1].start, p.items[1].start + 1);
  EXPECT_EQ(layout.pieces[1].x, layout.pieces[0].width + 10 * 1);
  EXPECT_EQ(layout.pieces[1].width, 20);
  EXPECT_EQ(layout.lines[0].width, 50);
}

// Spaces after the start edge of an inline element that opens a line are
// dropped like those before it; elsewhere the space after a start edge
// keeps its width.
TEST(LineBreakTest, SpacesAfterAnEdgeAtTheLineStartAreDropped) {
  const struct {
    const char* name;
    Para para;
    const char* widths;
    int32_t textX;     // x of the text piece after the start edge
    const char* text;  // its bytes
  } cases[] = {
      {"edge opens the line",
       Para().Text(" ").Item(ITEM_INLINE_START, 4, 0, 7).Text("  aa").Item(ITEM_INLINE_END, 4, 0, 7),
       "28", 4, "aa"},
      {"edge after a word",
       Para().Text("b").Item(ITEM_INLINE_START, 4, 0, 7).Text(" aa").Item(ITEM_INLINE_END, 4, 0, 7),
       "48", 24, "aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineLayout layout;
    ASSERT_EQ(Lay_BreakLines(c.para.Bytes(), c.para.items.data(), c.para.Count(), Options(1000),
                             nullptr, nullptr, nullptr, &layout),
              1);
    EXPECT_EQ(Widths(layout), c.widths);
    bool found = false;
    for (const LinePiece& piece : layout.pieces) {
      if (piece.item != 2) continue;
      found = true;
      EXPECT_EQ(piece.x, c.textX);
      EXPECT_EQ(c.para.text.substr(piece.start, piece.length), c.text);
    }
    EXPECT_TRUE(found);
  }
}

// A blank line of preformatted text keeps an empty piece of its text, so
// the line takes the text's height instead of none.
TEST(LineBreakTest, APreformattedBlankLineKeepsAPieceOfItsText) {
  Para p = Para().Text("ab\n\n\ncd");
  const LineLayout layout = BreakPreformatted(p);
  EXPECT_EQ(Render(p, layout), "ab|||cd");
  ASSERT_EQ(layout.lines.size(), 4u);
  for (size_t i : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(layout.lines[i].pieceCount, 1);
    const LinePiece& piece = layout.pieces[size_t(layout.lines[i].firstPiece)];
    EXPECT_EQ(piece.length, 0);
    EXPECT_EQ(piece.width, 0);
  }
}

TEST(LineBreakTest, JapaneseClassesOnlyInJapaneseCharsets) {
  // Shift_JIS: 0x82A0 hiragana a, then a full stop (must not start a line).
  const std::string a = "\x82\xA0", stop = ".";
  Para p = Para().Text(a + a + stop);
  LineOptions o = Options(45);
  o.charset = CS_SHIFT_JIS;
  LineLayout layout;
  Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), o, nullptr, nullptr, nullptr, &layout);
  EXPECT_EQ(Render(p, layout), a + "|" + a + stop);
  o.japaneseRules = 0;
  Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), o, nullptr, nullptr, nullptr, &layout);
  EXPECT_EQ(Render(p, layout), a + a + "|" + stop);
}

TEST(LineBreakTest, UnreadableLengthConsumesOneByte) {
  // A truncated three-byte character and stray trail bytes: the scan moves
  // on a byte at a time and every byte lands on a line.
  Para p = Para().Text("ab \xE6\x97 \x80\x80\x80 cd \xE6");
  LineLayout layout;
  ASSERT_EQ(Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(30), nullptr, nullptr,
                           nullptr, &layout),
            1);
  std::string all;
  for (const LinePiece& piece : layout.pieces) all += p.text.substr(piece.start, piece.length);
  std::string expected = p.text;
  std::erase(expected, ' ');
  std::erase(all, ' ');
  EXPECT_EQ(all, expected);
  EXPECT_EQ(Lay_TextCharLength(reinterpret_cast<const uint8_t*>("\xE6"), 1, CS_UTF8), 1);
}

// One float at the left of a flow, for the band tests.
struct FakeBands {
  int32_t floatBottom = 0;
  int32_t floatWidth = 0;
  static void BandAt(void* c, int32_t y, int32_t* left, int32_t* right) {
    auto* b = static_cast<FakeBands*>(c);
    *left = y < b->floatBottom ? b->floatWidth : 0;
    *right = 1000;
  }
  static int32_t Place(void* c, int32_t, int32_t y, int32_t w, int32_t h, uint8_t) {
    auto* b = static_cast<FakeBands*>(c);
    b->floatWidth = w;
    b->floatBottom = y + h;
    return y;
  }
};

TEST(LineBreakTest, FloatNarrowsTheBand) {
  FakeBands fake;
  LineBands bands = {FakeBands::BandAt, FakeBands::Place, nullptr, nullptr, &fake};
  Para p = Para().Item(ITEM_FLOAT, 40, 30).Text("aaa bbb ccc");
  LineLayout layout;
  Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(100), &bands, nullptr, nullptr,
                 &layout);
  EXPECT_EQ(Render(p, layout), "aaa|bbb|ccc");
  ASSERT_EQ(layout.lines.size(), 3u);
  EXPECT_EQ(layout.lines[0].x, 40);
  EXPECT_EQ(layout.lines[1].x, 40);
  EXPECT_EQ(layout.lines[2].x, 0);
  EXPECT_EQ(layout.lines[2].y, 40);
}

// Left floats side by side: each takes the room left of the line's start
// from its top to its bottom.
struct FloatsSideBySide {
  std::vector<std::pair<int32_t, int32_t>> placed;  // each float's top and width
  int32_t height = 20;
  static void BandAt(void* c, int32_t y, int32_t* left, int32_t* right) {
    auto* b = static_cast<FloatsSideBySide*>(c);
    *left = 0;
    for (const auto& [top, width] : b->placed)
      if (top <= y && y < top + b->height) *left += width;
    *right = 1000;
  }
  static int32_t Place(void* c, int32_t, int32_t y, int32_t w, int32_t, uint8_t) {
    static_cast<FloatsSideBySide*>(c)->placed.push_back({y, w});
    return y;
  }
};

// Floats written between spaces stand outside the text: the spaces around
// them collapse into one, so after a word as many floats fit beside it as
// when they are written without spaces (10 + 10 + 4 x 20 of 100 px).
TEST(LineBreakTest, SpacesBetweenFloatsCollapse) {
  for (const char* space : {"", " ", "  "}) {
    SCOPED_TRACE(std::string("between the floats: \"") + space + "\"");
    FloatsSideBySide fake;
    LineBands bands = {FloatsSideBySide::BandAt, FloatsSideBySide::Place, nullptr, nullptr, &fake};
    Para p = Para().Text("a ");
    for (int i = 0; i < 5; i++) {
      p.Item(ITEM_FLOAT, 20, 20);
      if (*space) p.Text(space);
    }
    LineLayout layout;
    Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(100), &bands, nullptr, nullptr,
                   &layout);
    int32_t beside = 0;
    for (const auto& [top, width] : fake.placed) beside += top == 0;
    EXPECT_EQ(beside, 4);
    EXPECT_EQ(Render(p, layout).substr(0, 1), "a");
  }
}

// A right float 50 wide from y 10 to 60 of a flow 100 wide: a line whose
// top is above it but which reaches down beside it takes the room beside it.
struct LowFloat {
  static void BandAt(void*, int32_t y, int32_t* left, int32_t* right) {
    *left = 0;
    *right = y >= 10 && y < 60 ? 50 : 100;
  }
  static int32_t Below(void*, int32_t y) { return y < 10 ? 10 - y : y < 60 ? 60 - y : 0; }
  // A line holding the atomic item is 40 high, others 20.
  static int32_t Height(void* c, const LineLayout& layout, const LineOut& line) {
    const auto* p = static_cast<const Para*>(c);
    for (int32_t k = 0; k < line.pieceCount; k++) {
      const LinePiece& piece = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
      if (p->items[static_cast<size_t>(piece.item)].kind == ITEM_ATOMIC) return 40;
    }
    return 20;
  }
};

TEST(LineBreakTest, ATallLineKeepsToTheRoomBesideEveryFloatItReaches) {
  LineBands bands = {LowFloat::BandAt, nullptr, LowFloat::Below, nullptr, nullptr};
  struct Case {
    const char* name;
    Para para;
    std::string lines;
    std::vector<int32_t> ys;
  };
  const Case cases[] = {
      // 30 + 10 + 40 fit at the top, not beside the float the tall line
      // reaches: the text goes to the next line, beside the float.
      {"tall line",
       Para().Item(ITEM_ATOMIC, 30, 40).Text(" aaaa bbbb"),
       "[A]|aaaa|bbbb",
       {0, 40, 60}},
      // A line of 20 reaches the float too: its text keeps to the room
      // beside it, and text that fits there stays on the line.
      {"short line", Para().Text("aaaa bbbb"), "aaaa|bbbb", {0, 20}},
      {"fits beside", Para().Text("aa bb"), "aa bb", {0}},
      // Nothing fits beside the float: the line goes below it.
      {"too wide", Para().Item(ITEM_ATOMIC, 80, 40), "[A]", {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineLayout layout;
    ASSERT_EQ(Lay_BreakLines(c.para.Bytes(), c.para.items.data(), c.para.Count(), Options(100),
                             &bands, LowFloat::Height, const_cast<Para*>(&c.para), &layout),
              1);
    EXPECT_EQ(Render(c.para, layout), c.lines);
    std::vector<int32_t> ys;
    for (const LineOut& line : layout.lines) ys.push_back(line.y);
    EXPECT_EQ(ys, c.ys);
  }
}

TEST(LineBreakTest, InlineElementOverThreeLinesGetsSpans) {
  Para p = Para().Item(ITEM_INLINE_START, 0, 0, 7).Text("bb cc dd").Item(ITEM_INLINE_END, 0, 0, 7);
  LineLayout layout;
  Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(25), nullptr, nullptr, nullptr,
                 &layout);
  ASSERT_EQ(Render(p, layout), "bb|cc|dd");
  std::vector<LineSpan> spans = Lay_LineSpans(p.items.data(), p.Count(), layout);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].line, 1);
  EXPECT_EQ(spans[0].kind, SPAN_WHOLE_LINE);
  EXPECT_EQ(spans[1].line, 2);
  EXPECT_EQ(spans[1].kind, SPAN_END);
  EXPECT_EQ(spans[1].element, 7);
}

TEST(LineBreakTest, MeasuredWidths) {
  struct Case {
    const char* name;
    Para para;
    uint8_t noWrap, preserve;
    int32_t minimum, maximum;
  };
  const std::vector<Case> cases = {
      {"words", Para().Text("aaa bbbbb cc"), 0, 0, 50, 120},
      {"pre lines", Para().Text("ab\ncdef\ng"), 1, 1, 40, 40},
      {"nowrap", Para().Text("aaa bbb"), 1, 0, 70, 70},
      {"atomic", Para().Text("a ").Item(ITEM_ATOMIC, 60, 10), 0, 0, 60, 80},
      {"float", Para().Text("aa").Item(ITEM_FLOAT, 90, 10), 0, 0, 90, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineOptions o = Options(100);
    o.noWrap = c.noWrap;
    o.preserve = c.preserve;
    InlineMeasure m = Lay_MeasureInline(c.para.Bytes(), c.para.items.data(), c.para.Count(), o);
    EXPECT_EQ(m.minimum, c.minimum);
    EXPECT_EQ(m.maximum, c.maximum);
  }
}

// One-letter runs in fonts of different widths: a letter's width is its own
// font's, whichever font measured the same letter before it, and a font that
// measures differently in a later call is measured again (widths of one
// byte are kept within a call only).
TEST(LineBreakTest, OneLetterRunsTakeTheirOwnFontsWidths) {
  struct Scaled {
    int32_t perByte;
    int calls;
  };
  auto measure = [](void* context, const uint8_t*, int32_t length, int32_t) {
    auto* f = static_cast<Scaled*>(context);
    f->calls++;
    return length * f->perByte;
  };
  Scaled narrow{6, 0}, wide{11, 0};
  const LineFont narrowFont = {measure, &narrow, 8, 2}, wideFont = {measure, &wide, 8, 2};
  Para p;
  const char* const kPattern = "aababcab";  // letters met again in either font
  for (int i = 0; i < 40; i++) {
    p.Text(std::string(1, kPattern[i % 8]));
    p.items.back().font = (i % 3 == 0) ? &wideFont : &narrowFont;
  }
  p.Text("xyz").items.back().font = &narrowFont;  // longer text is measured whole
  for (int call = 0; call < 2; call++) {
    SCOPED_TRACE(call);
    LineLayout layout;
    ASSERT_EQ(Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(100000), nullptr,
                             nullptr, nullptr, &layout),
              1);
    ASSERT_EQ(layout.lines.size(), 1u);
    int32_t x = 0;
    for (int32_t k = 0; k < layout.lines[0].pieceCount; k++) {
      const LinePiece& piece = layout.pieces[static_cast<size_t>(k)];
      const InlineItem& it = p.items[static_cast<size_t>(piece.item)];
      const int32_t perByte = static_cast<const Scaled*>(it.font->context)->perByte;
      EXPECT_EQ(piece.x, x) << k;
      EXPECT_EQ(piece.width, it.length * perByte) << k;
      x += piece.width;
    }
    EXPECT_EQ(layout.lines[0].width, x);
    // The next call's fonts measure anew.
    narrow.perByte = 7;
    wide.perByte = 13;
  }
  // In one font a letter met again is not measured again within a call,
  // and is in the next.
  Para one;
  for (int i = 0; i < 40; i++) one.Text(std::string(1, kPattern[i % 8]));
  Scaled single{9, 0};
  const LineFont singleFont = {measure, &single, 8, 2};
  for (InlineItem& it : one.items) it.font = &singleFont;
  for (const int32_t perByte : {9, 5}) {
    single = {perByte, 0};
    LineLayout layout;
    ASSERT_EQ(Lay_BreakLines(one.Bytes(), one.items.data(), one.Count(), Options(100000),
                             nullptr, nullptr, nullptr, &layout),
              1);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].width, 40 * perByte);
    EXPECT_LT(single.calls, 10);
  }
}

TEST(LineBoxesTest, VerticalOffsets) {
  const TextMetrics parent = {20, 12, 4, VA_BASELINE, 0, 0};
  struct Case {
    uint8_t align;
    int32_t length;
    int32_t offset;
  };
  // Own metrics: line height 10, ascent 6, descent 2: half-leading 1.
  // Parent half-leading 2.
  const Case cases[] = {
      {VA_BASELINE, 0, 2 + 12 - 1 - 6},
      {VA_SUB, 0, 2 + 3 * 16 / 5 - 1},
      {VA_SUPER, 0, 2 + 3 * 16 / 5 - 1 - 2 - 6},
      {VA_MIDDLE, 0, 2 + 12 - 16 / 4 - 10 / 2},
      {VA_TEXT_TOP, 0, 2 - 1},
      {VA_TEXT_BOTTOM, 0, 2 + 16 - 1 - 8},
      {VA_LENGTH, 3, 2 + 12 - 3 - 1 - 6},
      {VA_TOP, 0, 0},
      {VA_BOTTOM, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    TextMetrics self = {10, 6, 2, c.align, c.length, 0};
    Lay_VerticalOffset(&self, parent, false);
    EXPECT_EQ(self.offset, c.offset);
  }
}

// A paragraph that grows an item at a time (the last one first in part,
// then whole) and is broken with the scan kept between calls gives, at every
// step, the lines of a break from scratch; while it is one line the scan
// goes on from its last item, so the items scanned grow with the items, not
// with their square.
TEST(LineBreakTest, AKeptScanGoesOnWhereTheLineStood) {
  Para chain;  // unclosed inline elements around one long word
  for (int i = 0; i < 400; i++) chain.Item(ITEM_INLINE_START, 0, 0, i).Text("x");
  Para edged;  // the same with edges that take room: breaks before them
  for (int i = 0; i < 100; i++) edged.Item(ITEM_INLINE_START, i % 7 == 0 ? 2 : 0, 0, i).Text("x");
  Para words;  // wraps now and then
  for (int i = 0; i < 60; i++) words.Text(i % 5 == 4 ? "ab " : "cd");
  Para mixed;
  mixed.Text("abc").Item(ITEM_INLINE_START, 0, 0, 0).Text("def").Item(ITEM_INLINE_END, 3, 0, 0)
      .Text("\xC2\xAD", ITEM_SOFT_HYPHEN).Text("gh\xC2\xA0ij", ITEM_NBSP_RUN).Item(ITEM_ATOMIC, 30, 12)
      .Text("kl").Item(ITEM_LINE_BREAK).Text("mn op").Item(ITEM_MARKER, 8, 8).Text("qrstuvwxyz");
  struct Case {
    const char* name;
    const Para* para;
    int32_t width;
    uint8_t noWrap;
    int64_t mostScanned;  // items scanned by all the kept calls, at most (0: any)
  };
  const Case cases[] = {
      {"a long word over a chain of elements", &chain, 200, 0, 4 * 800},
      {"the same without wrapping", &chain, 200, 1, 4 * 800},
      {"the same with edges that take room", &edged, 200, 0, 0},
      {"a line that stays one line", &words, 100000, 0, 4 * 60},
      {"words that wrap", &words, 150, 0, 0},
      {"every kind of item", &mixed, 120, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Para& full = *c.para;
    LineOptions o = Options(c.width);
    o.noWrap = c.noWrap;
    LineLayout kept_layout;
    KeptLineScan kept;
    int64_t fresh_scanned = 0;
    for (int32_t n = 1; n <= full.Count(); n++) {
      for (int part = 0; part < 2; part++) {
        std::vector<InlineItem> items(full.items.begin(), full.items.begin() + n);
        InlineItem& last = items.back();
        if (part == 0) {
          if (last.kind > ITEM_SOFT_HYPHEN || last.length < 2) continue;
          last.length /= 2;
        }
        LineLayout fresh;
        KeptLineScan counted;
        ASSERT_EQ(Lay_BreakLinesKept(full.Bytes(), items.data(), n, o, nullptr, nullptr, nullptr,
                                     &fresh, &counted), 1);
        fresh_scanned += counted.itemsScanned;
        ASSERT_EQ(Lay_BreakLinesKept(full.Bytes(), items.data(), n, o, nullptr, nullptr, nullptr,
                                     &kept_layout, &kept), 1);
        ASSERT_EQ(kept_layout.lines.size(), fresh.lines.size()) << n;
        for (size_t i = 0; i < fresh.lines.size(); i++) {
          const LineOut& a = kept_layout.lines[i];
          const LineOut& b = fresh.lines[i];
          ASSERT_EQ(std::vector<int32_t>({a.firstPiece, a.pieceCount, a.x, a.y, a.width, a.available,
                                          a.wrapped, a.clear}),
                    std::vector<int32_t>({b.firstPiece, b.pieceCount, b.x, b.y, b.width, b.available,
                                          b.wrapped, b.clear}))
              << n << " line " << i;
        }
        ASSERT_EQ(kept_layout.pieces.size(), fresh.pieces.size()) << n;
        for (size_t i = 0; i < fresh.pieces.size(); i++) {
          const LinePiece& a = kept_layout.pieces[i];
          const LinePiece& b = fresh.pieces[i];
          ASSERT_EQ(std::vector<int32_t>({a.item, a.start, a.length, a.x, a.width}),
                    std::vector<int32_t>({b.item, b.start, b.length, b.x, b.width}))
              << n << " piece " << i;
        }
        EXPECT_EQ(Render(full, kept_layout), Render(full, fresh)) << n;
        EXPECT_EQ(kept_layout.widest, fresh.widest) << n;
      }
    }
    if (c.mostScanned > 0) {
      EXPECT_LE(kept.itemsScanned, c.mostScanned);
    }
    if (c.para == &chain) {
      EXPECT_GT(fresh_scanned, 50 * kept.itemsScanned);
    }
  }
}

// Each call borrows the buffers the last one left: what one paragraph
// leaves there never changes the next one's lines or widths, and buffers a
// huge paragraph grew are freed instead of kept.
TEST(LineBreakTest, ScanBuffersKeptBetweenCallsChangeNothing) {
  Para words;
  words.Text("alpha beta gamma delta epsilon").Item(ITEM_ATOMIC, 30, 12).Text(" zeta eta");
  Para wrapped;
  wrapped.Text("one two ").Item(ITEM_LINE_BREAK).Text("three four five six seven eight");
  Para floats;
  floats.Text("before ").Item(ITEM_FLOAT, 40, 30).Text("after the float");
  Para huge;
  for (int i = 0; i < 6000; i++) huge.Text(i % 2 ? "ab " : "cdef ");
  const Para* paras[] = {&words, &wrapped, &floats, &huge};
  auto Break = [](const Para& p, int32_t width) {
    LineLayout layout;
    EXPECT_EQ(Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), Options(width), nullptr, nullptr,
                             nullptr, &layout), 1);
    InlineMeasure m = Lay_MeasureInline(p.Bytes(), p.items.data(), p.Count(), Options(width));
    return Render(p, layout) + "/" + Widths(layout) + "/" + std::to_string(m.minimum) + "," +
           std::to_string(m.maximum) + "," + std::to_string(m.total);
  };
  std::vector<std::string> alone;
  for (const Para* p : paras) alone.push_back(Break(*p, 120));
  for (const Para* before : paras) {
    for (size_t i = 0; i < std::size(paras); i++) {
      SCOPED_TRACE(i);
      Break(*before, 60);
      EXPECT_EQ(Break(*paras[i], 120), alone[i]);
      EXPECT_LE(Lay_LineScratchBytes(), kLineScratchKeep);
    }
  }
  Break(huge, 120);
  EXPECT_EQ(Lay_LineScratchBytes(), 0u);  // grown past the bound: freed
  Break(words, 120);
  EXPECT_GT(Lay_LineScratchBytes(), 0u);
}

// A font whose measure is the sum of a width table, and which counts its
// calls; bytes past ASCII are 20 pixels, a negative entry is 7 (a width only
// the measure knows, as a host font would answer it).
struct TableFont {
  int16_t widths[128];
  int32_t calls = 0;
  static int32_t Measure(void* context, const uint8_t* text, int32_t length, int32_t) {
    auto* f = static_cast<TableFont*>(context);
    f->calls++;
    int32_t sum = 0;
    for (int32_t i = 0; i < length; i++)
      sum += text[i] >= 0x80 ? 20 : f->widths[text[i]] < 0 ? 7 : f->widths[text[i]];
    return sum;
  }
};

// A paragraph laid out with fonts that add up ASCII words from their width
// tables gives the lines, pieces and widths the same fonts give when they
// are asked for every width; the tables are only read where they know
// every byte, and a summed width is never carried into another item (its
// font, its spacing), another line or a word with a byte past ASCII.
TEST(LineBreakTest, AsciiWidthsAddUpAsTheMeasureDoes) {
  struct Run {
    const char* text;
    InlineItemKind kind = ITEM_TEXT;
    int font = 0;               // 0 or 1: the second font is wider
    int32_t letterSpacing = 0;  // text; an edge's width
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    int32_t width;
    bool asksMeasure;  // a byte the ASCII widths do not know
  } cases[] = {
      {"words wrap", {{"plain words of ascii text wrap here"}}, 60, false},
      {"one word", {{"one"}}, 100, false},
      {"narrow", {{"a b c d e f g"}}, 9, false},
      {"too narrow", {{"x"}}, 1, false},
      {"spaces around", {{"   lead  and   trail   "}}, 30, false},
      {"wide letters", {{"caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e na\xC3\xAF" "ve"}}, 50, true},
      {"unknown width", {{"tab\x01 and the unknown ~tilde~ byte"}}, 40, true},
      {"word over two fonts", {{"Brow", ITEM_TEXT, 0}, {"ser table", ITEM_TEXT, 1}, {"s layout"}}, 40, false},
      {"word over an edge",
       {{"cell "}, {"", ITEM_INLINE_START, 0, 4}, {"lay"}, {"", ITEM_INLINE_END, 0, 0}, {"out width"}},
       35,
       false},
      {"letter spacing", {{"spaced out", ITEM_TEXT, 0, 2}, {" words here"}}, 45, false},
      {"unbreakable run", {{"keep ", ITEM_TEXT}, {"these together", ITEM_NBSP_RUN}, {" then go"}}, 40, false},
      // The hyphen shown where the line breaks is measured by its font.
      {"soft hyphen", {{"hyphen"}, {"-", ITEM_SOFT_HYPHEN}, {"ated words"}}, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFont plain[2], summed[2];
    for (int f = 0; f < 2; f++) {
      for (int b = 0; b < 128; b++)
        plain[f].widths[b] = summed[f].widths[b] = static_cast<int16_t>(3 + (b + f) % 5 + 2 * f);
      plain[f].widths[int('~')] = summed[f].widths[int('~')] = -1;
    }
    const LineFont plainFonts[2] = {{TableFont::Measure, &plain[0], 8, 2},
                                    {TableFont::Measure, &plain[1], 8, 2}};
    LineFont summedFonts[2] = {{TableFont::Measure, &summed[0], 8, 2},
                               {TableFont::Measure, &summed[1], 8, 2}};
    for (int f = 0; f < 2; f++) summedFonts[f].asciiWidths = summed[f].widths;
    LineLayout asked, added;
    InlineMeasure askedMeasure = {}, addedMeasure = {};
    for (int pass = 0; pass < 2; pass++) {
      Para p;
      for (const Run& r : c.runs) {
        if (r.kind == ITEM_INLINE_START || r.kind == ITEM_INLINE_END) {
          p.Item(r.kind, r.letterSpacing, 0, 0);
          continue;
        }
        p.Text(r.text, r.kind);
        p.items.back().font = pass == 0 ? &plainFonts[r.font] : &summedFonts[r.font];
        p.items.back().letterSpacing = r.letterSpacing;
      }
      LineOptions o = Options(c.width);
      LineLayout& layout = pass == 0 ? asked : added;
      Lay_BreakLines(p.Bytes(), p.items.data(), p.Count(), o, nullptr, nullptr, nullptr, &layout);
      (pass == 0 ? askedMeasure : addedMeasure) =
          Lay_MeasureInline(p.Bytes(), p.items.data(), p.Count(), o);
      if (pass == 1) {
        SCOPED_TRACE(Render(p, layout));
        EXPECT_GT(layout.lines.size(), 0u);
      }
    }
    ASSERT_EQ(asked.lines.size(), added.lines.size());
    ASSERT_EQ(asked.pieces.size(), added.pieces.size());
    for (size_t i = 0; i < asked.lines.size(); i++) {
      EXPECT_EQ(asked.lines[i].width, added.lines[i].width) << "line " << i;
      EXPECT_EQ(asked.lines[i].pieceCount, added.lines[i].pieceCount) << "line " << i;
    }
    for (size_t i = 0; i < asked.pieces.size(); i++) {
      EXPECT_EQ(asked.pieces[i].start, added.pieces[i].start) << "piece " << i;
      EXPECT_EQ(asked.pieces[i].length, added.pieces[i].length) << "piece " << i;
      EXPECT_EQ(asked.pieces[i].x, added.pieces[i].x) << "piece " << i;
      EXPECT_EQ(asked.pieces[i].width, added.pieces[i].width) << "piece " << i;
    }
    EXPECT_EQ(asked.widest, added.widest);
    EXPECT_EQ(askedMeasure.minimum, addedMeasure.minimum);
    EXPECT_EQ(askedMeasure.maximum, addedMeasure.maximum);
    EXPECT_EQ(askedMeasure.total, addedMeasure.total);
    EXPECT_GT(plain[0].calls + plain[1].calls, 0);
    EXPECT_EQ(summed[0].calls + summed[1].calls > 0, c.asksMeasure);
  }
}

TEST(LineBoxesTest, LineHeightAndTops) {
  // Line height smaller than the font: the non-negative mode keeps glyphs apart.
  TextMetrics tight = {8, 10, 4, VA_BASELINE, 0, 0};
  EXPECT_EQ(Lay_EffectiveHeight(tight, false), 8);
  EXPECT_EQ(Lay_EffectiveHeight(tight, true), 14);
  // A top-aligned item taller than the rest makes the line taller without
  // moving the others.
  std::vector<LineItemMetrics> items = {
      {{20, 12, 4, VA_BASELINE, 0, 0}, 1, 1, 0, 1},
      {{40, 40, 0, VA_TOP, 0, 0}, 0, 1, 40, 0},
  };
  std::vector<int32_t> tops;
  EXPECT_EQ(Lay_LineMetrics(items, false, &tops), 40);
  EXPECT_EQ(tops[0], 2);
  EXPECT_EQ(tops[1], 0);
  EXPECT_EQ(Lay_AlignShift(ALIGN_CENTER, 100, 40), 30);
  EXPECT_EQ(Lay_AlignShift(ALIGN_RIGHT, 100, 40), 60);
  EXPECT_EQ(Lay_AlignShift(ALIGN_JUSTIFY, 100, 40), 0);
  EXPECT_EQ(Lay_AlignShift(ALIGN_RIGHT, 100, 140), 0);
}

// The line height a piece at a time: a line on which nothing counts takes
// its last text fragment's height (nothing else), an empty one is 0 high,
// and a bottom-aligned piece stands on the line's bottom.
TEST(LineBoxesTest, LineMetricsSumEdgeRules) {
  const TextMetrics text = {20, 12, 4, VA_BASELINE, 0, 3};
  const TextMetrics bottom = {30, 30, 0, VA_BOTTOM, 0, 0};
  struct Case {
    const char* name;
    std::vector<LineItemMetrics> items;
    int32_t height;
    std::vector<int32_t> tops;
  };
  const Case cases[] = {
      {"nothing counts: the last fragment does", {{text, 1, 0, 0, 0}, {text, 1, 0, 0, 1}}, 20, {2, 2}},
      {"nothing counts, the last no fragment", {{text, 1, 0, 0, 1}, {text, 1, 0, 0, 0}}, 0, {5, 5}},
      {"no pieces", {}, 0, {}},
      {"bottom-aligned piece", {{text, 1, 1, 0, 1}, {bottom, 0, 1, 30, 0}}, 30, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineMetricsSum sum(false);
    for (const LineItemMetrics& it : c.items) sum.Add(it);
    EXPECT_EQ(sum.Height(), c.height);
    std::vector<int32_t> tops;
    for (const LineItemMetrics& it : c.items) tops.push_back(sum.Top(it));
    EXPECT_EQ(tops, c.tops);
    // The whole-line form answers the same.
    std::vector<LineItemMetrics> items = c.items;
    std::vector<int32_t> wholeTops;
    EXPECT_EQ(Lay_LineMetrics(items, false, &wholeTops), c.height);
    EXPECT_EQ(wholeTops, c.tops);
  }
}

TEST(AtomicInlineTest, ImageSizes) {
  struct Case {
    const char* name;
    Dim width, height;
    int32_t baseWidth, baseHeight;
    int32_t w, h;
  };
  const Case cases[] = {
      {"50 % of 300 keeps the ratio", {DIM_PERCENT, 50}, {DIM_AUTO, 0}, 300, -1, 150, 75},
      {"auto is intrinsic", {DIM_AUTO, 0}, {DIM_AUTO, 0}, 300, -1, 200, 100},
      {"height given", {DIM_AUTO, 0}, {DIM_PX, 50}, 300, -1, 100, 50},
      {"both given", {DIM_PX, 10}, {DIM_PX, 20}, 300, -1, 10, 20},
      {"percent of unknown width is auto", {DIM_PERCENT, 50}, {DIM_AUTO, 0}, 0, -1, 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSizeIn in = {200, 100, 1, 0, c.width, c.height, c.baseWidth, c.baseHeight};
    int32_t w = 0, h = 0;
    Lay_ImageContentSize(in, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  EXPECT_EQ(Lay_MarkerGap(40, false, 100), 10);
  EXPECT_EQ(Lay_MarkerGap(8, true, 150), 12);
}

TEST(AtomicInlineTest, PluginSizeWithoutHostDoesNothing) {
  Lay_SetPluginObjectSize(nullptr, 0, 10, 10);  // no host: nothing happens
  static int calls = 0;
  PluginSizeHooks hooks = {[](RenderTree*, CellRef, int32_t, int32_t) { calls++; }};
  Lay_InstallPluginSizeHooks(&hooks);
  Lay_SetPluginObjectSize(nullptr, 0, 10, 10);
  Lay_InstallPluginSizeHooks(nullptr);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lay
