// Property values and shorthands: each case parses declarations as an
// author rule's block would and prints the stored declarations in source
// order ("name: text", "name: -" for a sub-property reset without value,
// "!" after an important one).
#include <string>

#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

// Feeds declaration text straight to Css_ParseDeclaration, without a selector or braces around it,
// and checks what ends up in the declaration list. Decls sets the parser's fields by hand, loops
// over the text and prints the list; Record returns one raw record for checks on its kind, unit
// and number. Most tests are tables of input and expected text, where an empty expectation means
// that nothing was stored. The default mode is the lenient one, and tests that need another
// setting change the environment of the open parser.
class ValuesTest : public CssFixture {
 protected:
  // The declarations of one block text; *error gets the parser's error bit.
  std::string Decls(const std::string& text, bool* error = nullptr) {
    // The parser is given bare pointers into this text, so it is kept for the life of the fixture
    // and not just for the call.
    sheets_.push_back(text);
    const std::string& kept = sheets_.back();
    parser_.origin = CSS_ORIGIN_AUTHOR;
    // The order starts afresh from the author origin, so a call does not depend on what an earlier
    // one left behind.
    parser_.order = Css_InitSpecificity(CSS_ORIGIN_AUTHOR);
    parser_.pseudo_mask = 0;
    parser_.decl_arena = &parser_.store.arena;
    parser_.start = parser_.pos = kept.data();
    parser_.end = kept.data() + kept.size();
    // The error bit is cleared here, so *error tells only about this text.
    parser_.error = 0;
    CssDeclList list = {nullptr, nullptr};
    while (parser_.pos < parser_.end) {
      Css_SkipSpace(&parser_);
      if (parser_.pos >= parser_.end) break;
      // Separators are consumed here, which also lets empty declarations such as ";;" pass.
      if (*parser_.pos == ';') {
        ++parser_.pos;
        continue;
      }
      const char* before = parser_.pos;
      Css_ParseDeclaration(&parser_, &list);
      // If the parser stopped without moving, one byte is skipped; otherwise this loop could run
      // forever on text it cannot read.
      if (parser_.pos == before) ++parser_.pos;
    }
    if (error) *error = parser_.error & 1;
    std::vector<const CssDeclaration*> in_order;
    // New declarations are put at the head of the list, so it is reversed to print them in source
    // order.
    for (const CssDeclaration* d = list.first; d; d = d->next) in_order.insert(in_order.begin(), d);
    std::string out;
    for (const CssDeclaration* d : in_order) {
      if (!out.empty()) out += "; ";
      out += kCssPropertyNames + d->property->name_offset;
      out += ": ";
      out += d->value ? RecordText(&d->value->value.record) : "-";
      if (d->flags & CSS_DF_IMPORTANT) out += " !";
    }
    return out;
  }

  // The stored record of a single-value declaration.
  DeclarationRecord Record(const std::string& text) {
    sheets_.push_back(text);
    const std::string& kept = sheets_.back();
    parser_.origin = CSS_ORIGIN_AUTHOR;
    parser_.decl_arena = &parser_.store.arena;
    parser_.start = parser_.pos = kept.data();
    parser_.end = kept.data() + kept.size();
    CssDeclList list = {nullptr, nullptr};
    EXPECT_EQ(Css_ParseDeclaration(&parser_, &list), 1) << text;
    DeclarationRecord r = {};
    if (list.first && list.first->value) r = list.first->value->value.record;
    return r;
  }
};

struct Case {
  const char* text;
  const char* want;
};

TEST_F(ValuesTest, NumbersUnitsAndKeywords) {
  // Absolute lengths become pixels at 96 to the inch: 72pt is one inch and gives 96px, and 12pt
  // gives 12 * 96 / 72 = 16px. A bare number counts as pixels where a length is expected,
  // fractions print with two decimals, and z-index cuts 2.7 down to 2. Keywords with a fixed
  // meaning are stored as numbers, so bold prints as 700 and thick as 6px. An unknown unit drops
  // the whole declaration.
  const Case cases[] = {
      {"width: 10", "width: 10px"},
      {"width: 1.5em", "width: 1.50em"},
      {"width: 1in", "width: 96px"},
      {"width: 72pt", "width: 96px"},
      {"width: 6pc", "width: 96px"},
      {"width: 50%", "width: 50%"},
      {"width: auto", "width: auto"},
      {"width: 10foo", ""},
      {"width: -1px", ""},
      {"z-index: 2.7", "z-index: 2"},
      {"z-index: -3", "z-index: -3"},
      {"line-height: 1.5", "line-height: 1.50"},
      {"line-height: 2", "line-height: 2"},
      {"line-height: 0.01", "line-height: 0.01"},
      {"text-indent: -1.5em", "text-indent: -1.50em"},
      {"text-indent: --+2px", "text-indent: 2px"},
      {"text-indent: +-2px", "text-indent: -2px"},
      {"padding-left: -1px", ""},
      {"margin-left: -1px", "margin-left: -1px"},
      {"font-weight: bold", "font-weight: 700"},
      {"font-weight: normal", "font-weight: 400"},
      {"font-weight: 500", "font-weight: 500"},
      {"font-weight: 500%", ""},
      {"font-size: small", "font-size: small"},
      {"font-size: larger", "font-size: larger"},
      {"font-size: 12pt", "font-size: 16px"},
      {"border-top-width: thick", "border-top-width: 6px"},
      {"border-top-width: thin", "border-top-width: 2px"},
      {"outline-width: medium", "outline-width: 4px"},
      {"display: BLOCK", "display: block"},
      {"display: \"block\"", "display: block"},
      {"\"width\": 2px", "width: 2px"},
      {"display: bl\\6f ck", "display: block"},
      {"display: inherit", "display: inherit"},
      {"-wap-marquee-style: inherit", ""},
      {"display: blink", ""},
      {"visibility: 100", ""},
      {"cursor: pointer", ""},
      {"quotes: none", ""},
      {"nonsense: 1px", ""},
      {"color: red !important", "color: #ff0000 !"},
      {"color: red ! important", "color: #ff0000 !"},
      {"color: red !IMPORTANT", "color: #ff0000"},
      {"background-image: url( \"a b.png\" )", "background-image: url(a b.png)"},
      {"background-image: URL(x.png)", "background-image: url(x.png)"},
      {"background-image: url(x.png", ""},
      {"background-image: none", "background-image: none"},
      {"content: \"x\\\"y\"", "content: x\"y"},
      {"content: counter(a)", "content: "},
      {"font-family: \"Times New Roman\", serif", "font-family: \"Times New Roman\", serif"},
      {"-wap-accesskey: 1", "-wap-accesskey: 1"},
      {"-wap-accesskey: none", "-wap-accesskey: none"},
      {"-wap-input-format: \"*N\"", "-wap-input-format: *N"},
      {"text-decoration: underline overline", "text-decoration: underline overline"},
      {"text-decoration: none", "text-decoration: none"},
      {"text-decoration: underline none blink", "text-decoration: blink"},
      {"text-decoration: wavy underline", "text-decoration: underline"},
      {"clip: rect(1px, 2px, auto, 4em)", "clip: rect(1px 2px 0px 4em)"},
      {"clip: rect(1px 2px 3px 4px)", "clip: rect(1px 2px 3px 4px)"},
      {"clip: rect(1%, 2px, 3px, 4px)", ""},
      {"clip: auto", "clip: rect(0px 0px 0px 0px)"},
      {"border-spacing: 2px", "border-spacing: 2px 2px"},
      {"border-spacing: 2px 3", "border-spacing: 2px 3px"},
      {"border-spacing: ;", ""},
  };
  // The same parser serves all rows, but each call starts an empty list, so rows do not affect
  // each other. "!important" is matched in lower case only: the upper-case row keeps its colour
  // but loses the mark. In text-decoration a later none clears the words before it, which is why
  // "underline none blink" leaves only blink.
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, StoredKindsAndUnits) {
  // Fractional values are held in 1/256 steps, so 1.5em is stored as 1.5 * 256 = 384, with the
  // unit in the flags.
  DeclarationRecord r = Record("width: 1.5em");
  EXPECT_EQ(r.kind, CSS_KIND_SCALED);
  EXPECT_EQ(r.flags & CSS_UNIT_MASK, CSS_UNIT_EM);
  EXPECT_EQ(static_cast<int32_t>(r.value), 384);
  // A whole number is stored as it is, with a kind of its own that tells readers not to divide by
  // 256.
  r = Record("width: 10");
  EXPECT_EQ(r.kind, CSS_KIND_INTEGER);
  EXPECT_EQ(r.flags & CSS_UNIT_MASK, CSS_UNIT_PX);
  EXPECT_EQ(r.value, 10u);
  r = Record("font-size: xx-small");
  EXPECT_EQ(r.kind, CSS_KIND_INTEGER);
  // The value field is unsigned, so a keyword size stored as a negative number has to be cast back
  // before comparing.
  EXPECT_EQ(static_cast<int32_t>(r.value), -8);
  EXPECT_EQ(r.keyword, CSS_CODE_VALUE);
  // The keyword is kept beside the number 700, so the record still tells "bold" from a weight
  // written in digits.
  r = Record("font-weight: bold");
  EXPECT_EQ(r.keyword, CSS_KW_BOLD);
  // The fraction is gone from the record itself, not just from its printed form.
  r = Record("z-index: 2.7");
  EXPECT_EQ(r.flags & CSS_UNIT_MASK, CSS_UNIT_NUMBER);
  EXPECT_EQ(r.value, 2u);
}

TEST_F(ValuesTest, Colours) {
  // Three hex digits are doubled, so #abc is #aabbcc, while four are read as one number padded on
  // the left, so #abcd is #00abcd. In lenient mode the "#" may be missing, which makes words such
  // as "bad" and "face" colours. Names are tried before digits: ButtonFace gives its system colour
  // although it begins with a hex digit.
  const Case cases[] = {
      {"color: #abc", "color: #aabbcc"},
      {"color: #ABCDEF", "color: #abcdef"},
      {"color: #abcd", "color: #00abcd"},
      {"color: abc", "color: #aabbcc"},
      {"color: 336699", "color: #336699"},
      {"color: bad", "color: #bbaadd"},
      {"color: face", "color: #00face"},
      {"color: inherit", "color: inherit"},
      {"color: red", "color: #ff0000"},
      {"color: LightGrey", "color: #d3d3d3"},
      {"color: ButtonFace", "color: #c6c3c6"},
      {"color: transparent", "color: transparent"},
      {"color: rgb(100%,0%,50%)", "color: #fe007f"},
      {"color: rgb(255, 128, 0)", "color: #ff8000"},
      {"color: rgb(300 -5 1.9)", "color: #ff0001"},
      {"color: rgb(1,2,3", "color: #010203"},
      {"color: rgb(1,2)", ""},
      {"color: #", ""},
      {"color: #xyz", ""},
      {"color: zzz", ""},
      {"background-color: transparent", "background-color: transparent"},
  };
  // Components of rgb() are clamped to 0..255 and lose their fraction, so "300 -5 1.9" becomes ff,
  // 00 and 01. Percentages scale so that 100% gives 254 and 50% gives 127. A missing closing
  // bracket at the end of the text is accepted, a missing component is not.
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, StrictModeRefusesWhatQuirksAccepts) {
  // Set on the parser that is already open, without a reset: the flag has to act from the next
  // declaration on.
  env_.flags |= CSS_ENV_STRICT;
  // Several rows repeat inputs that the lenient tables accept, such as "#abcd", "abc" and the
  // comma in "margin: 1px, 2px". The three-digit colour is there to show that valid values still
  // pass.
  const Case cases[] = {
      {"color: #abcd", ""},
      {"color: abc", ""},
      {"color: #abc", "color: #aabbcc"},
      {"margin: 1px, 2px", ""},
      {"color: red blue", ""},
      {"display: \"block\"", ""},
      {"text-decoration: wavy underline", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, FourSides) {
  // Missing sides are copied from the opposite one: with "1px 2px 3px" the left side takes the 2px
  // of the right, and with two values the bottom also takes the top's. A fifth value or one bad
  // word drops all four sides, so a partly filled set is not stored. The important mark is copied
  // to each side.
  const Case cases[] = {
      {"margin: 1px", "margin-top: 1px; margin-right: 1px; margin-bottom: 1px; margin-left: 1px"},
      {"margin: 1px 2px", "margin-top: 1px; margin-right: 2px; margin-bottom: 1px; margin-left: 2px"},
      {"margin: 1px, 2px", "margin-top: 1px; margin-right: 2px; margin-bottom: 1px; margin-left: 2px"},
      {"margin: 1px 2px 3px", "margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 2px"},
      {"margin: 1px 2px 3px 4px", "margin-top: 1px; margin-right: 2px; margin-bottom: 3px; margin-left: 4px"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"margin: auto", "margin-top: auto; margin-right: auto; margin-bottom: auto; margin-left: auto"},
      {"margin: inherit", "margin-top: inherit; margin-right: inherit; margin-bottom: inherit; margin-left: inherit"},
      {"margin: 1px foo", ""},
      {"padding: -1px", ""},
      {"border-style: solid dotted", "border-top-style: solid; border-right-style: dotted; border-bottom-style: solid; border-left-style: dotted"},
      {"border-color: red", "border-top-color: #ff0000; border-right-color: #ff0000; border-bottom-color: #ff0000; border-left-color: #ff0000"},
      {"border-width: thin 3px", "border-top-width: 2px; border-right-width: 3px; border-bottom-width: 2px; border-left-width: 3px"},
      {"margin: 0 !important", "margin-top: 0px !; margin-right: 0px !; margin-bottom: 0px !; margin-left: 0px !"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, BorderShorthands) {
  // A border shorthand also resets the parts it does not mention, shown as "-". The parts are
  // stored in a fixed order of widths, styles and colours, whatever order they were written in.
  // "border: red" therefore yields twelve entries, of which only the four colours carry a value.
  const Case cases[] = {
      {"border: red",
       "border-top-width: -; border-right-width: -; border-bottom-width: -; border-left-width: -; "
       "border-top-style: -; border-right-style: -; border-bottom-style: -; border-left-style: -; "
       "border-top-color: #ff0000; border-right-color: #ff0000; border-bottom-color: #ff0000; "
       "border-left-color: #ff0000"},
      {"border-top: 1px solid #ccc",
       "border-top-width: 1px; border-top-style: solid; border-top-color: #cccccc"},
      {"border-left: dashed", "border-left-width: -; border-left-style: dashed; border-left-color: -"},
      {"border-bottom: 0", "border-bottom-width: 0px; border-bottom-style: -; border-bottom-color: -"},
      {"border-right: 1px wiggly", ""},
      // A group given twice drops the declaration: a second width is not
      // read as a colour from its digits.
      {"border-top: red solid blue", ""},
      {"border-top: 1px 2px", ""},
      {"border: thin thick", ""},
      {"border-top: inherit",
       "border-top-width: inherit; border-top-style: inherit; border-top-color: inherit"},
  };
  // The "0" in "border-bottom: 0" must be taken as a width, although lenient colour parsing could
  // read it as a hex digit. One unknown word drops the whole shorthand.
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, BackgroundAndPosition) {
  // Keywords map to 0%, 50% and 100%, and two keywords may come in either order, so "top left"
  // equals "left top". A single value leaves the other axis at 50%: "right" is 100% 50% and "top"
  // is 50% 0%. Once a length has filled the horizontal axis, the second word must be vertical, so
  // "10px bottom" is accepted and "10px left" is not.
  const Case cases[] = {
      {"background-position: right", "background-position: 100% 50%"},
      {"background-position: left top", "background-position: 0% 0%"},
      {"background-position: top left", "background-position: 0% 0%"},
      {"background-position: top right", "background-position: 100% 0%"},
      {"background-position: bottom left", "background-position: 0% 100%"},
      {"background-position: right bottom", "background-position: 100% 100%"},
      {"background-position: center top", "background-position: 50% 0%"},
      {"background-position: left center", "background-position: 0% 50%"},
      {"background-position: center", "background-position: 50% 50%"},
      {"background-position: top", "background-position: 50% 0%"},
      {"background-position: left right", "background-position: 0% 0%"},
      {"background-position: top top", ""},
      {"background-position: 10px 20%", "background-position: 10px 20%"},
      {"background-position: 10px bottom", "background-position: 10px 100%"},
      {"background-position: 10px left", ""},
      {"background-position: right 5px", "background-position: 100% 5px"},
      {"background-position: 7", "background-position: 7px 50%"},
      {"background: url(a.png) no-repeat #fff",
       "background-image: url(a.png); background-attachment: -; background-color: #ffffff; "
       "background-repeat: no-repeat; background-position: -"},
      {"background: #fff url(a.png) repeat-x left top fixed",
       "background-image: url(a.png); background-attachment: fixed; background-color: #ffffff; "
       "background-repeat: repeat-x; background-position: 0% 0%"},
      {"background: none",
       "background-image: none; background-attachment: -; background-color: -; "
       "background-repeat: -; background-position: -"},
      {"background: red wiggly", ""},
  };
  // The background shorthand takes its parts in any order and stores all five, resetting those
  // left out. A position may use up two words, as "left top" does in the row that ends in "fixed".
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, FontAndLists) {
  // The font shorthand needs both a size and a family, so "bold serif" and "12px" store nothing. A
  // line height is read only after a slash behind the size. The word "normal" fills style, variant
  // and weight together. Stretch and size-adjust are reset by each of the accepted forms except
  // inherit, which is passed on to all eight.
  const Case cases[] = {
      {"font: bold 12px/14px serif",
       "font-style: -; font-variant: -; font-weight: 700; font-size: 12px; line-height: 14px; "
       "font-family: serif; font-stretch: -; font-size-adjust: -"},
      {"font: normal 10px Arial, sans-serif",
       "font-style: normal; font-variant: normal; font-weight: 400; font-size: 10px; "
       "line-height: -; font-family: Arial, sans-serif; font-stretch: -; font-size-adjust: -"},
      {"font: italic small-caps 600 small/1.2 \"A B\"",
       "font-style: italic; font-variant: small-caps; font-weight: 600; font-size: small; "
       "line-height: 1.20; font-family: \"A B\"; font-stretch: -; font-size-adjust: -"},
      {"font: menu",
       "font-style: -; font-variant: -; font-weight: -; font-size: -; line-height: -; "
       "font-family: -; font-stretch: -; font-size-adjust: -"},
      {"font: inherit",
       "font-style: inherit; font-variant: inherit; font-weight: inherit; font-size: inherit; "
       "line-height: inherit; font-family: inherit; font-stretch: inherit; "
       "font-size-adjust: inherit"},
      {"font: bold serif", ""},
      {"font: 12px", ""},
      {"font-family: ;", ""},
      {"list-style: none",
       "list-style-type: none; list-style-position: -; list-style-image: none"},
      {"list-style: square inside",
       "list-style-type: square; list-style-position: inside; list-style-image: -"},
      {"list-style: url(b.png) none",
       "list-style-type: none; list-style-position: -; list-style-image: url(b.png)"},
      {"list-style: sideways", ""},
  };
  // In list-style, "none" sets both type and image, unless an image is given: "url(b.png) none"
  // keeps the image and sets only the type.
  for (const Case& c : cases) EXPECT_EQ(Decls(c.text), c.want) << c.text;
}

TEST_F(ValuesTest, LaterDeclarationReplacesEarlierUnlessImportant) {
  // The list holds at most one declaration for a property, so the winner inside a block is settled
  // while parsing and the cascade never sees the loser.
  EXPECT_EQ(Decls("color: red; color: blue"), "color: #0000ff");
  EXPECT_EQ(Decls("color: red !important; color: blue"), "color: #ff0000 !");
  EXPECT_EQ(Decls("color: red; color: blue !important"), "color: #0000ff !");
}

TEST_F(ValuesTest, ErrorsAreRecoveredAtTheNextDeclaration) {
  bool error = false;
  // A declaration without a value or without a colon is skipped up to its semicolon, and the error
  // bit is set even though the next declaration is stored.
  EXPECT_EQ(Decls("color: ; width: 1px", &error), "width: 1px");
  EXPECT_TRUE(error);
  EXPECT_EQ(Decls("width 1px; height: 2px", &error), "height: 2px");
  EXPECT_TRUE(error);
  // An unknown word after "!" is an error but does not cost the declaration its value.
  EXPECT_EQ(Decls("color: red !foo; height: 2px", &error), "color: #ff0000; height: 2px");
  EXPECT_TRUE(error);
  // The semicolon inside the quoted address must not end the declaration. If it did, recovery
  // would resume in the middle of the string.
  EXPECT_EQ(Decls("background: url(\"a;b\") x; height: 2px"), "height: 2px");
  // The variable still holds true from the earlier calls, so this also shows that a good text
  // reports no error.
  EXPECT_EQ(Decls("width: 1px", &error), "width: 1px");
  EXPECT_FALSE(error);
}

TEST_F(ValuesTest, IdenticalValuesShareOneRecord) {
  sheets_.push_back("width: 3px; height: 3px; color: red; background-color: red");
  const std::string& text = sheets_.back();
  parser_.decl_arena = &parser_.store.arena;
  parser_.start = parser_.pos = text.data();
  parser_.end = text.data() + text.size();
  // Two separate lists are needed: in a single list the second pass would meet the properties of
  // the first and replace them.
  CssDeclList a = {nullptr, nullptr};
  while (parser_.pos < parser_.end) {
    if (*parser_.pos == ';' || *parser_.pos == ' ') {
      ++parser_.pos;
      continue;
    }
    Css_ParseDeclaration(&parser_, &a);
  }
  // Records hold their property id, so only equal properties share: parse
  // the same declarations again.
  parser_.start = parser_.pos = text.data();
  CssDeclList b = {nullptr, nullptr};
  while (parser_.pos < parser_.end) {
    if (*parser_.pos == ';' || *parser_.pos == ' ') {
      ++parser_.pos;
      continue;
    }
    Css_ParseDeclaration(&parser_, &b);
  }
  // Pointers are compared, not contents: the second parse must find the records of the first in
  // the store instead of allocating new ones. Both lists run newest first, so equal positions hold
  // the same property.
  for (const CssDeclaration *x = a.first, *y = b.first; x && y; x = x->next, y = y->next) {
    EXPECT_EQ(x->value, y->value);
  }
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

TEST_F(ValuesTest, NulBytesInTextsBecomeReplacementCharacters) {
  // The length is passed because a plain C string would end at the NUL: 13 bytes of name, colon
  // and space plus "a", NUL and "b" make 16. The expected bytes are U+FFFD in UTF-8, and the
  // literal is split so that "b" is not read as a further hex digit of the escape.
  EXPECT_EQ(Decls(std::string("font-family: a\0b", 16)), "font-family: a\xEF\xBF\xBD" "b");
  // The same replacement is made inside a quoted string, here 9 bytes of prefix plus two quotes
  // and the NUL.
  EXPECT_EQ(Decls(std::string("content: \"\0\"", 12)), "content: \xEF\xBF\xBD");
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

TEST_F(ValuesTest, EnvironmentSettings) {
  // Refused units fail in author sheets and style attributes only.
  env_.refused_units[CSS_UNITNAME_PT] = 1;
  EXPECT_EQ(Decls("width: 12pt"), "");
  default_sheet_ = "p { width: 12pt }";
  // Setting default_sheet_ has no effect on an open parser. Reopen also initialises the
  // environment again, so the refusal is made once more before the reset.
  Reopen();
  env_.refused_units[CSS_UNITNAME_PT] = 1;
  Css_ResetParser(&parser_);
  // The default sheet's 12pt still counts, and gives 12 * 96 / 72 = 16px.
  EXPECT_EQ(Get(tree_.Element(tree_.root(), "p"), "width"), "16px");
  env_.refused_units[CSS_UNITNAME_PT] = 0;
  // The host's system colours replace the built-in ones, or none are known.
  uint32_t colors[kCssSystemColorCount] = {};
  colors[CSS_SYSCOLOR_BUTTONFACE] = 0x123456;
  env_.system_colors = colors;
  EXPECT_EQ(Decls("color: ButtonFace"), "color: #123456");
  env_.flags |= CSS_ENV_NO_SYSTEM_COLORS;
  EXPECT_EQ(Decls("color: ButtonFace"), "color: #00000b");  // its leading hex digit
  env_.flags &= ~static_cast<uint32_t>(CSS_ENV_NO_SYSTEM_COLORS);
  // The table is a local array, so the environment must let go of it before this test returns;
  // TearDown runs after that.
  env_.system_colors = nullptr;
  // Device values come from the environment when the parser opens or resets.
  Css_SetDeviceValues(&env_, 72, 9, 5, 1);
  Css_ResetParser(&parser_);
  // At 72 pixels to the inch, 1in is now 72px instead of 96px, and the border keywords follow the
  // new widths: 9 for thick and 1 for thin, in place of 6 and 2.
  EXPECT_EQ(Decls("width: 1in; border-top-width: thick; border-left-width: thin"),
            "width: 72px; border-top-width: 9px; border-left-width: 1px");
}

}  // namespace
}  // namespace css_test
