/*
 * Checks the style getters by writing records into a declaration block and reading them back
 * through an iterator. Every case goes through the fixture's ReadFrom, which drops the previous
 * block, builds a new one with a writer and hands an iterator to a callback. A table covers the
 * getters that return a single value, once on an empty block and once on a written one, while the
 * later tests hold their expectations inside the callback. The store was given the addresses of
 * the fixture's defaults and medium width, so a test can change those members after SetUp and
 * expect the getters to follow.
 */
#include "style/decl_getters.h"

#include <gtest/gtest.h>

#include <functional>

#include "style/css_vocabulary.h"

namespace {

using Writes = std::function<void(DeclWriter*)>;
using Read = std::function<int64_t(const DeclIterator*)>;

class DeclGettersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Css_InitDeclStore(&store_, &medium_, &defaults_), 1); }
  // The block goes before the store, because releasing it needs the store. A test may already have
  // released ref_ itself, so this relies on a second release being accepted.
  void TearDown() override {
    Css_ReleaseBlock(&ref_, &store_);
    Css_FreeDeclStore(&store_);
  }

  // Reads a getter over the block the writes make (none: an empty block).
  int64_t ReadFrom(const Writes& writes, const Read& read) {
    // One ref_ serves the whole fixture, so the block of the previous call is dropped before a new
    // one is written. On the first call ref_ is still 0.
    Css_ReleaseBlock(&ref_, &store_);
    DeclWriter writer;
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and this
    // function returns int64_t.
    EXPECT_EQ(Css_BeginDeclWrite(&writer, &store_, &ref_, 0, 0), 1);
    // Passing nullptr makes an empty std::function, and calling that would throw, so the test here
    // is what allows an empty block.
    if (writes) writes(&writer);
    EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
    // The iterator is set up only after the write has ended and is valid just for this call; read
    // must not keep the pointer.
    DeclIterator iter;
    Css_DeclIterBegin(&iter, &ref_, &store_);
    return read(&iter);
  }

  // Passed to the store by address in SetUp. The border test lowers it to 3 and expects a border
  // with a style but no width to measure 3.
  int16_t medium_ = 4;
  CssDefaults defaults_ = kCssBuiltinDefaults;
  DeclStore store_;
  CellRef ref_ = 0;
};

// These helpers capture by value because the returned closure runs later, inside ReadFrom, when
// the helper's own arguments are gone.
Writes Kw(int id, int keyword) {
  return [=](DeclWriter* w) { Css_SetKeyword(w, id, 0, keyword); };
}
Writes Num(int id, int value, int unit = CSS_UNIT_PX) {
  return [=](DeclWriter* w) { Css_SetNumber(w, id, unit, CSS_CODE_VALUE, value); };
}
// Puts a keyword in the slot where Num puts CSS_CODE_VALUE, with 0 as the number. A getter that
// ignored the keyword would read a plain 0.
Writes NumKw(int id, int keyword) {
  return [=](DeclWriter* w) { Css_SetNumber(w, id, 0, keyword, 0); };
}
Writes Color(int id, uint32_t rgb) {
  return [=](DeclWriter* w) { Css_SetColor(w, id, 0, CSS_CODE_VALUE, rgb); };
}
// Runs a before b on the same writer, so both records land in one block.
Writes Both(Writes a, Writes b) {
  return [=](DeclWriter* w) {
    a(w);
    b(w);
  };
}

TEST_F(DeclGettersTest, AbsentAndPresent) {
  defaults_.display = CSS_KW_BLOCK;  // the getters follow the store's defaults
  defaults_.color = 0x102030;
  // Folds a value and its unit into one number so that length getters fit the table's single
  // result. 50 percent becomes 50 * 16 + CSS_UNIT_PERCENT, and an absent width of -1 with unit 0
  // becomes -16.
  auto unit_of = [](int32_t (*get)(const DeclIterator*, uint8_t*)) {
    return [=](const DeclIterator* it) -> int64_t {
      // Starts at a value no row expects, so a getter that leaves the unit unset fails: an absent
      // width would give -16 + 99 = 83 instead of -16.
      uint8_t unit = 99;
      int32_t value = get(it, &unit);
      // Widened before multiplying, because the absent max-width is 0x7FFFFFFF and 16 times that
      // does not fit in 32 bits.
      return int64_t{value} * 16 + unit;
    };
  };
  // One row per behaviour: absent is expected from an empty block, present after writes has run.
  // Rows where the two are equal are deliberate checks that the record does not alter the result,
  // as with direction, unicode-bidi, letter-spacing and word-spacing, or hidden empty cells once
  // borders collapse.
  struct Case {
    const char* getter;
    Read read;
    int64_t absent;
    Writes writes;
    int64_t present;
  } cases[] = {
      {"display", Css_GetDisplay, CSS_KW_BLOCK, Kw(CSS_PROP_DISPLAY, CSS_KW_TABLE), CSS_KW_TABLE},
      {"float", Css_GetFloat, CSS_KW_NONE, Kw(CSS_PROP_FLOAT, CSS_KW_LEFT), CSS_KW_LEFT},
      {"position", Css_GetPosition, CSS_KW_STATIC, Kw(CSS_PROP_POSITION, CSS_KW_FIXED),
       CSS_KW_FIXED},
      {"clear", Css_GetClear, CSS_KW_NONE, Kw(CSS_PROP_CLEAR, CSS_KW_BOTH), CSS_KW_BOTH},
      {"overflow", Css_GetOverflow, CSS_KW_VISIBLE, Kw(CSS_PROP_OVERFLOW, CSS_KW_HIDDEN),
       CSS_KW_HIDDEN},
      {"visibility", Css_GetVisibility, CSS_KW_VISIBLE, Kw(CSS_PROP_VISIBILITY, CSS_KW_HIDDEN),
       CSS_KW_HIDDEN},
      {"width", unit_of(Css_GetWidth), -1 * 16, Num(CSS_PROP_WIDTH, 50, CSS_UNIT_PERCENT),
       50 * 16 + CSS_UNIT_PERCENT},
      {"width auto", unit_of(Css_GetWidth), -1 * 16, NumKw(CSS_PROP_WIDTH, CSS_KW_AUTO), -1 * 16},
      {"height", unit_of(Css_GetHeight), -1 * 16, Num(CSS_PROP_HEIGHT, 7), 7 * 16},
      {"max-width none", unit_of(Css_GetMaxWidth), 0x7FFFFFFFll * 16,
       NumKw(CSS_PROP_MAX_WIDTH, CSS_KW_NONE), 0x7FFFFFFFll * 16},
      {"max-height", unit_of(Css_GetMaxHeight), 0x7FFFFFFFll * 16, Num(CSS_PROP_MAX_HEIGHT, 9),
       9 * 16},
      {"min-width", unit_of(Css_GetMinWidth), 0, Num(CSS_PROP_MIN_WIDTH, 3, CSS_UNIT_EM),
       3 * 16 + CSS_UNIT_EM},
      {"min-height", unit_of(Css_GetMinHeight), 0, Num(CSS_PROP_MIN_HEIGHT, 4), 4 * 16},
      {"left auto", unit_of(Css_GetLeft), 0, NumKw(CSS_PROP_LEFT, CSS_KW_AUTO), 0},
      {"top", unit_of(Css_GetTop), 0, Num(CSS_PROP_TOP, -5), -5 * 16},
      {"z-index", Css_GetZIndex, 0, Num(CSS_PROP_Z_INDEX, 12, CSS_UNIT_NUMBER), 12},
      {"text-indent", unit_of(Css_GetTextIndent), 0, Num(CSS_PROP_TEXT_INDENT, 8), 8 * 16},
      {"color", Css_GetColor, 0x102030, Color(CSS_PROP_COLOR, 0xFF), 0xFF},
      {"background-color", Css_GetBackgroundColor, 0xFF000000ll,
       Color(CSS_PROP_BACKGROUND_COLOR, 0xABCDEF), 0xABCDEF},
      {"background-repeat", Css_GetBackgroundRepeat, CSS_KW_REPEAT,
       Kw(CSS_PROP_BACKGROUND_REPEAT, CSS_KW_REPEAT_X), CSS_KW_REPEAT_X},
      {"background-attachment", Css_GetBackgroundAttachment, CSS_KW_SCROLL,
       Kw(CSS_PROP_BACKGROUND_ATTACHMENT, CSS_KW_FIXED), CSS_KW_FIXED},
      {"border-collapse", Css_GetBorderCollapse, CSS_KW_SEPARATE,
       Kw(CSS_PROP_BORDER_COLLAPSE, CSS_KW_COLLAPSE), CSS_KW_COLLAPSE},
      {"empty-cells", Css_GetEmptyCells, CSS_KW_SHOW, Kw(CSS_PROP_EMPTY_CELLS, CSS_KW_HIDE),
       CSS_KW_HIDE},
      {"empty-cells collapsed", Css_GetEmptyCells, CSS_KW_SHOW,
       Both(Kw(CSS_PROP_EMPTY_CELLS, CSS_KW_HIDE), Kw(CSS_PROP_BORDER_COLLAPSE, CSS_KW_COLLAPSE)),
       CSS_KW_SHOW},
      {"caption-side", Css_GetCaptionSide, CSS_KW_TOP, Kw(CSS_PROP_CAPTION_SIDE, CSS_KW_BOTTOM),
       CSS_KW_BOTTOM},
      {"text-align", Css_GetTextAlign, CSS_KW_LEFT, Kw(CSS_PROP_TEXT_ALIGN, CSS_KW_CENTER),
       CSS_KW_CENTER},
      {"white-space", Css_GetWhiteSpace, CSS_KW_NORMAL, Kw(CSS_PROP_WHITE_SPACE, CSS_KW_PRE),
       CSS_KW_PRE},
      {"list-style-type", Css_GetListStyleType, CSS_KW_DISC,
       Kw(CSS_PROP_LIST_STYLE_TYPE, CSS_KW_SQUARE), CSS_KW_SQUARE},
      {"list-style-position", Css_GetListStylePosition, CSS_KW_OUTSIDE,
       Kw(CSS_PROP_LIST_STYLE_POSITION, CSS_KW_INSIDE), CSS_KW_INSIDE},
      {"input-required", Css_GetInputRequired, CSS_KW_NONE,
       Kw(CSS_PROP_WAP_INPUT_REQUIRED, CSS_KW_TRUE), CSS_KW_TRUE},
      {"marquee-style", Css_GetMarqueeStyle, CSS_KW_SCROLL,
       Kw(CSS_PROP_WAP_MARQUEE_STYLE, CSS_KW_SLIDE), CSS_KW_SLIDE},
      {"marquee-dir", Css_GetMarqueeDir, CSS_KW_RTL, Kw(CSS_PROP_WAP_MARQUEE_DIR, CSS_KW_LTR),
       CSS_KW_LTR},
      {"marquee-loop", Css_GetMarqueeLoop, 1, Num(CSS_PROP_WAP_MARQUEE_LOOP, 3), 3},
      {"marquee-loop infinite", Css_GetMarqueeLoop, 1,
       NumKw(CSS_PROP_WAP_MARQUEE_LOOP, CSS_KW_INFINITE), -1},
      {"direction", Css_GetDirection, CSS_KW_LTR, Kw(CSS_PROP_DIRECTION, CSS_KW_RTL), CSS_KW_LTR},
      {"unicode-bidi", Css_GetUnicodeBidi, CSS_KW_NORMAL, Kw(CSS_PROP_UNICODE_BIDI, CSS_KW_EMBED),
       CSS_KW_NORMAL},
      {"letter-spacing", Css_GetLetterSpacing, 0, Num(CSS_PROP_LETTER_SPACING, 3), 0},
      {"word-spacing", Css_GetWordSpacing, 0, Num(CSS_PROP_WORD_SPACING, 3), 0},
      {"text-decoration", Css_GetTextDecoration, 0,
       [](DeclWriter* w) {
         // The getter merges two properties: bit 1 from the decoration record and 0x40 from the
         // focus bits give 0x41.
         Css_SetBits(w, CSS_PROP_TEXT_DECORATION, 0, CSS_CODE_VALUE, 1);
         Css_SetFlagBits(w, CSS_PROP_FOCUS_BITS, 0, 0x40, 1);
       },
       0x41},
      {"cell vertical-align", Css_GetCellVerticalAlign, CSS_CODE_VALUE,
       NumKw(CSS_PROP_VERTICAL_ALIGN, CSS_KW_TOP), CSS_KW_TOP},
      {"cell vertical-align sub", Css_GetCellVerticalAlign, CSS_CODE_VALUE,
       NumKw(CSS_PROP_VERTICAL_ALIGN, CSS_KW_SUB), CSS_KW_BASELINE},
      {"cell vertical-align number", Css_GetCellVerticalAlign, CSS_CODE_VALUE,
       Num(CSS_PROP_VERTICAL_ALIGN, 3), CSS_CODE_VALUE},
      {"cell vertical-align inherit", Css_GetCellVerticalAlign, CSS_CODE_VALUE,
       NumKw(CSS_PROP_VERTICAL_ALIGN, CSS_KW_INHERIT), CSS_KW_MIDDLE},
      {"is-inherit", [](const DeclIterator* it) { return Css_IsInherit(it, CSS_PROP_COLOR); }, 0,
       [](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_KW_INHERIT, 0); }, 1},
      {"marquee speed",
       [](const DeclIterator* it) {
         // The caller supplies the speed table. With no record the middle entry, 20, is expected,
         // and the slow keyword picks the last, 30.
         static const int32_t speeds[3] = {10, 20, 30};
         return Css_GetMarqueeSpeed(it, speeds);
       },
       20, Kw(CSS_PROP_WAP_MARQUEE_SPEED, CSS_KW_SLOW), 30},
      {"marquee speed number",
       [](const DeclIterator* it) {
         // A numeric speed bypasses the table: 7 is returned as written.
         static const int32_t speeds[3] = {10, 20, 30};
         return Css_GetMarqueeSpeed(it, speeds);
       },
       20, Num(CSS_PROP_WAP_MARQUEE_SPEED, 7), 7},
  };
  // The empty read comes first, and each ReadFrom builds its own block, so no record carries over
  // between rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.getter);
    EXPECT_EQ(ReadFrom(nullptr, c.read), c.absent);
    EXPECT_EQ(ReadFrom(c.writes, c.read), c.present);
  }
}

TEST_F(DeclGettersTest, GenericReaders) {
  ReadFrom(Num(CSS_PROP_WIDTH, 5, CSS_UNIT_EX), [](const DeclIterator* it) {
    uint8_t keyword = 0, unit = 0;
    int32_t value = 0;
    // Asking a numeric record for its keyword succeeds and yields CSS_CODE_VALUE, the code that
    // marks a plain number.
    EXPECT_EQ(Css_GetKeyword(it, CSS_PROP_WIDTH, &keyword), 1);
    EXPECT_EQ(keyword, CSS_CODE_VALUE);
    EXPECT_EQ(Css_GetNumber(it, CSS_PROP_WIDTH, &value, &unit), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(unit, CSS_UNIT_EX);
    // The word holds only the number; the ex unit has to be read separately.
    uint32_t word = 0;
    EXPECT_EQ(Css_GetValueWord(it, CSS_PROP_WIDTH, &word), 1);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(Css_GetValue(it, CSS_PROP_HEIGHT, &keyword, &value, &unit), 0);
    // A return of 0 does not mean the outputs are untouched: keyword held CSS_CODE_VALUE until the
    // height lookups and is now the auto default.
    EXPECT_EQ(Css_GetLength(it, CSS_PROP_HEIGHT, &keyword, &value, &unit), 0);
    EXPECT_EQ(keyword, CSS_KW_AUTO);
    EXPECT_EQ(Css_GetLength(it, CSS_PROP_WIDTH, &keyword, &value, &unit), 1);
    EXPECT_EQ(value, 5);
    uint8_t flags = 0;
    EXPECT_EQ(Css_GetDisplayAndFlags(it, &flags), CSS_KW_INLINE);
    EXPECT_EQ(flags, 32);
    return 0;
  });
}

TEST_F(DeclGettersTest, Borders) {
  ReadFrom(nullptr, [](const DeclIterator* it) {
    // The arrays run top, right, bottom, left, as the written block further down shows.
    int32_t widths[4];
    uint8_t styles[4];
    uint32_t colors[4];
    Css_GetBorderWidths(it, widths);
    EXPECT_EQ(widths[0], 0);  // no style, no border
    // With no style written, the mask itself supplies a style and a width of 1 on the framed
    // sides, not the medium width of 4.
    Css_GetBorderWidthsFramed(it, 2 | 8 | 32 | 16, widths, styles);
    EXPECT_EQ(styles[0], CSS_KW_INSET);  // top and bottom framed
    EXPECT_EQ(widths[0], 1);
    EXPECT_EQ(styles[1], CSS_KW_NONE);  // right asked but not its axis
    EXPECT_EQ(styles[2], CSS_KW_INSET);
    EXPECT_EQ(styles[3], CSS_KW_NONE);
    Css_GetBorderColors(it, colors);
    EXPECT_EQ(colors[3], 0u);
    int32_t h, v;
    Css_GetBorderSpacing(it, &h, &v);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 2);
    return 0;
  });
  // Changed after the store was initialised, which works because the store reads it through the
  // pointer.
  medium_ = 3;
  ReadFrom(
      [](DeclWriter* w) {
        Css_SetKeyword(w, CSS_PROP_BORDER_TOP_STYLE, 0, CSS_KW_SOLID);
        Css_SetKeyword(w, CSS_PROP_BORDER_RIGHT_STYLE, 0, CSS_KW_HIDDEN);
        Css_SetNumber(w, CSS_PROP_BORDER_RIGHT_WIDTH, 0, CSS_CODE_VALUE, 6);
        Css_SetKeyword(w, CSS_PROP_BORDER_BOTTOM_STYLE, 0, CSS_KW_DOTTED);
        Css_SetNumber(w, CSS_PROP_BORDER_BOTTOM_WIDTH, 0, CSS_CODE_VALUE, 9);
        // Top has no border colour of its own, so it takes this one; left keeps its explicit
        // 0x0000FF.
        Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x777777);
        Css_SetColor(w, CSS_PROP_BORDER_LEFT_COLOR, 0, CSS_CODE_VALUE, 0x0000FF);
        Css_SetPair(w, CSS_PROP_BORDER_SPACING, 0, CSS_CODE_VALUE, 5, 6, 0, 0);
        // An explicit none differs from an absent style: it keeps the frame mask from adding a
        // border on this side.
        Css_SetKeyword(w, CSS_PROP_BORDER_LEFT_STYLE, 0, CSS_KW_NONE);
      },
      [](const DeclIterator* it) {
        int32_t widths[4];
        uint8_t styles[4];
        uint32_t colors[4];
        Css_GetBorderWidths(it, widths);
        EXPECT_EQ(widths[0], 3);  // medium, from the parser's device value
        EXPECT_EQ(widths[1], 0);  // width 6, style hidden
        EXPECT_EQ(widths[2], 9);
        EXPECT_EQ(widths[3], 0);
        Css_GetBorderStyles(it, styles);
        EXPECT_EQ(styles[2], CSS_KW_DOTTED);
        Css_GetBorderWidthsFramed(it, 4 | 64, widths, styles);
        EXPECT_EQ(styles[3], CSS_KW_NONE);  // the record wins over the frame
        Css_GetBorderColors(it, colors);
        EXPECT_EQ(colors[0], 0x777777u);
        EXPECT_EQ(colors[3], 0x0000FFu);
        int32_t h, v;
        Css_GetBorderSpacing(it, &h, &v);
        EXPECT_EQ(h, 5);
        EXPECT_EQ(v, 6);
        return 0;
      });
  ReadFrom(Both(Kw(CSS_PROP_BORDER_COLLAPSE, CSS_KW_COLLAPSE),
                [](DeclWriter* w) {
                  Css_SetPair(w, CSS_PROP_BORDER_SPACING, 0, CSS_CODE_VALUE, 5, 6, 0, 0);
                }),
           [](const DeclIterator* it) {
             // Preset to 9 so that the zeros must come from the getter. Collapsed borders override
             // the written 5 and 6.
             int32_t h = 9, v = 9;
             Css_GetBorderSpacing(it, &h, &v);
             EXPECT_EQ(h, 0);
             EXPECT_EQ(v, 0);
             return 0;
           });
}

TEST_F(DeclGettersTest, PositionsLinesAndAlignment) {
  ReadFrom(nullptr, [](const DeclIterator* it) {
    uint8_t unit;
    EXPECT_EQ(Css_GetBackgroundPosition(it, 1, &unit), 0);
    EXPECT_EQ(unit, CSS_UNIT_PERCENT);
    int32_t absolute, percent;
    // Exactly one output carries the line height and the other is -1. With nothing written it is
    // 100 percent.
    Css_GetLineHeight(it, &absolute, &percent);
    EXPECT_EQ(absolute, -1);
    EXPECT_EQ(percent, 100);
    // Preset to 9 so that the 0 expected with baseline has to be written by the getter.
    int32_t value = 9;
    EXPECT_EQ(Css_GetVerticalAlign(it, &value, &unit), CSS_KW_BASELINE);
    EXPECT_EQ(value, 0);
    return 0;
  });
  ReadFrom(
      [](DeclWriter* w) {
        // Each axis keeps its own unit; index 0 reads the first number and unit, index 1 the
        // second.
        Css_SetPair(w, CSS_PROP_BACKGROUND_POSITION, 0, CSS_CODE_VALUE, 10, 50, CSS_UNIT_PX,
                    CSS_UNIT_PERCENT);
        // The scale is 256 to one, so 384 is 1.5 and reads back as 384 * 100 / 256 = 150 percent.
        Css_SetScaledNumber(w, CSS_PROP_LINE_HEIGHT, CSS_UNIT_NUMBER, CSS_CODE_VALUE, 384);
        Css_SetNumber(w, CSS_PROP_VERTICAL_ALIGN, CSS_UNIT_PX, CSS_CODE_VALUE, -3);
      },
      [](const DeclIterator* it) {
        uint8_t unit;
        EXPECT_EQ(Css_GetBackgroundPosition(it, 0, &unit), 10);
        EXPECT_EQ(unit, CSS_UNIT_PX);
        EXPECT_EQ(Css_GetBackgroundPosition(it, 1, &unit), 50);
        EXPECT_EQ(unit, CSS_UNIT_PERCENT);
        int32_t absolute, percent;
        Css_GetLineHeight(it, &absolute, &percent);
        EXPECT_EQ(absolute, -1);
        EXPECT_EQ(percent, 150);  // 1.5 as 24.8
        int32_t value;
        EXPECT_EQ(Css_GetVerticalAlign(it, &value, &unit), CSS_CODE_VALUE);
        EXPECT_EQ(value, -3);
        return 0;
      });
  // A line height with a length unit fills the absolute output instead, leaving percent at -1.
  ReadFrom(Num(CSS_PROP_LINE_HEIGHT, 14), [](const DeclIterator* it) {
    int32_t absolute, percent;
    Css_GetLineHeight(it, &absolute, &percent);
    EXPECT_EQ(absolute, 14);
    EXPECT_EQ(percent, -1);
    return 0;
  });
  ReadFrom(NumKw(CSS_PROP_LINE_HEIGHT, CSS_KW_NORMAL), [](const DeclIterator* it) {
    int32_t absolute, percent;
    Css_GetLineHeight(it, &absolute, &percent);
    EXPECT_EQ(absolute, -1);  // normal is the defaults' spacing, not a height of 0
    EXPECT_EQ(percent, 100);
    return 0;
  });
}

TEST_F(DeclGettersTest, TextsAndFonts) {
  // The test holds these atoms until its end, since the callbacks compare against them after the
  // blocks are written.
  StrAtom serif = Str_AtomFromCStr("serif");
  StrAtom key = Str_AtomFromCStr("5");
  StrAtom url = Str_AtomFromCStr("u.png");
  defaults_.font_size = -6;
  ReadFrom(nullptr, [&](const DeclIterator* it) {
    // Preset to an atom so that the null family of an empty block must be written by the getter.
    StrAtom family = serif;
    CssFontRecord font;
    Css_GetFont(it, &family, &font);
    EXPECT_EQ(family, nullptr);
    EXPECT_EQ(font.size, -6);
    EXPECT_EQ(font.kind, 4);
    EXPECT_EQ(font.weight, CSS_KW_400);
    StrAtom text = serif;
    EXPECT_EQ(Css_GetShortcutKey(it, &text), 0);
    EXPECT_EQ(Css_GetInputFormat(it, &text), 0);
    EXPECT_EQ(Css_GetContent(it), nullptr);
    EXPECT_EQ(Css_GetListStyleImage(it), nullptr);
    return 0;
  });
  ReadFrom(
      [&](DeclWriter* w) {
        Css_SetString(w, CSS_PROP_FONT_FAMILY, 0, CSS_CODE_VALUE, serif);
        Css_SetNumber(w, CSS_PROP_FONT_SIZE, 0, CSS_CODE_VALUE, 12);
        // Style and variant come back as small numbers, oblique as 2 and small-caps as 1, while
        // weight stays a keyword.
        Css_SetKeyword(w, CSS_PROP_FONT_STYLE, 0, CSS_KW_OBLIQUE);
        Css_SetKeyword(w, CSS_PROP_FONT_VARIANT, 0, CSS_KW_SMALL_CAPS);
        Css_SetKeyword(w, CSS_PROP_FONT_WEIGHT, 0, CSS_KW_BOLD);
        Css_SetString(w, CSS_PROP_WAP_ACCESSKEY, 0, CSS_CODE_VALUE, key);
        Css_SetString(w, CSS_PROP_WAP_INPUT_FORMAT, 0, CSS_CODE_VALUE, key);
        Css_SetString(w, CSS_PROP_CONTENT, 0, CSS_CODE_VALUE, serif);
        Css_SetUrl(w, CSS_PROP_LIST_STYLE_IMAGE, 0, CSS_CODE_VALUE, url);
        // A background image of none is a record without a URL, and reads as null just as an
        // absent image does elsewhere.
        Css_SetUrl(w, CSS_PROP_BACKGROUND_IMAGE, 0, CSS_KW_NONE, nullptr);
      },
      [&](const DeclIterator* it) {
        StrAtom family;
        CssFontRecord font;
        Css_GetFont(it, &family, &font);
        EXPECT_EQ(family, serif);
        EXPECT_EQ(font.size, 12);
        EXPECT_EQ(font.style, 2);
        EXPECT_EQ(font.variant, 1);
        EXPECT_EQ(font.weight, CSS_KW_BOLD);
        StrAtom text;
        EXPECT_EQ(Css_GetShortcutKey(it, &text), 1);
        EXPECT_EQ(text, key);
        EXPECT_EQ(Css_GetInputFormat(it, &text), 1);
        EXPECT_EQ(text, key);
        EXPECT_EQ(Css_GetContent(it), serif);
        EXPECT_EQ(Css_GetListStyleImage(it), url);
        EXPECT_EQ(Css_GetBackgroundImage(it), nullptr);
        return 0;
      });
  // An access key of none still returns 1, with a null text. That separates it from an absent key,
  // which returns 0.
  ReadFrom([](DeclWriter* w) { Css_SetString(w, CSS_PROP_WAP_ACCESSKEY, 0, CSS_KW_NONE, nullptr); },
           [](const DeclIterator* it) {
             StrAtom text;
             EXPECT_EQ(Css_GetShortcutKey(it, &text), 1);
             EXPECT_EQ(text, nullptr);
             return 0;
           });
  StrAtom family;
  CssFontRecord font;
  // Needs only the store, not a block, and so yields the changed default size of -6.
  Css_GetDefaultFont(&store_, &family, &font);
  EXPECT_EQ(font.size, -6);
  EXPECT_EQ(font.style, 0);
  // Drops the last block before the test gives up its atoms; TearDown will release ref_ once more.
  Css_ReleaseBlock(&ref_, &store_);
  Str_AtomRelease(serif);
  Str_AtomRelease(key);
  Str_AtomRelease(url);
}

}  // namespace
