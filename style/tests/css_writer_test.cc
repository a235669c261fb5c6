// The CSS text writer, and script reads and writes of style properties.
#include <string>

#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

// Turns records and style attributes into text for the tests. Property and Set each add a new
// element under the tree's root, so rows of one test do not see each other's attributes.
class WriterTest : public CssFixture {
 protected:
  // The record must stay a reference. Pairs, rectangles and URLs keep data behind the 8-byte head,
  // and a copy of the DeclarationRecord alone would lose it.
  std::string Text(const DeclarationRecord& r) { return RecordText(&r); }

  // The text of one property (dictionary index) of a style attribute.
  std::string Property(const std::string& style, int32_t index) {
    FakeNode* n = tree_.Element(tree_.root(), "p", {{"style", style}});
    CssDocument doc = tree_.Document();
    StrBuf out = nullptr;
    EXPECT_EQ(Css_GetStyleProperty(&env_, &owner_, &doc, n, index, &out), 0);
    // A buffer that was never made shows as "(null)", which keeps it apart from an empty text.
    // Rows that want "" therefore also require a buffer for an absent property.
    return out ? BufText(out) : "(null)";
  }

  // Sets a property from a script; answers the new attribute text.
  std::string Set(const std::string& style, const char* property, const std::string& value) {
    // An empty value removes the property. The new text is read back from the node's attributes,
    // where the parse call stored it through the document.
    FakeNode* n = tree_.Element(tree_.root(), "p", {{"style", style}});
    CssDocument doc = tree_.Document();
    const CssPropertyRecord* prop =
        Css_LookupProperty(property, static_cast<int32_t>(std::strlen(property)));
    EXPECT_NE(prop, nullptr);
    EXPECT_EQ(Css_ParseStyleAttribute(&env_, &owner_, &doc, n, prop, value.data(),
                                      static_cast<int32_t>(value.size()), 0, nullptr),
              0);
    for (const auto& a : n->attrs) {
      if (a.first == "style") return a.second;
    }
    // Differs from an empty attribute: taking out the last declaration leaves style="" on the
    // node, not a node without the attribute.
    return "(none)";
  }
};

// The unit goes into the flags byte, whose low bits hold it; lock and level stay 0. Negative
// numbers are passed as their unsigned 32-bit form.
DeclarationRecord Rec(int32_t property, int32_t kind, int32_t unit, uint32_t value,
                      uint8_t keyword = CSS_CODE_VALUE) {
  DeclarationRecord r = {};
  r.property = static_cast<uint8_t>(property);
  r.kind = static_cast<uint8_t>(kind);
  r.flags = static_cast<uint8_t>(unit);
  r.keyword = keyword;
  r.value = value;
  return r;
}

// Scaled values count in 256ths and are rounded to hundredths: 384 is 1.50, 307 is 1.199 and gives
// 1.20, and 2 gives 0.01. A fraction that rounds to zero is left out, so 1 gives "0" and 255 gives
// "1". The bits 0x4F are five but give four words, so a bit without a word is passed over.
TEST_F(WriterTest, ValueTexts) {
  struct Row {
    DeclarationRecord record;
    const char* want;
  } rows[] = {
      {Rec(CSS_PROP_COLOR, CSS_KIND_COLOR, 0, 0x00FF00), "#00ff00"},
      {Rec(CSS_PROP_COLOR, CSS_KIND_COLOR, 0, 0xFF000000), "transparent"},
      {Rec(CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 384), "1.50"},
      {Rec(CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 2), "0.01"},
      {Rec(CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 1), "0"},
      {Rec(CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 255), "1"},
      {Rec(CSS_PROP_LINE_HEIGHT, CSS_KIND_SCALED, CSS_UNIT_NUMBER, 307), "1.20"},
      {Rec(CSS_PROP_TEXT_INDENT, CSS_KIND_SCALED, CSS_UNIT_EM, static_cast<uint32_t>(-384)), "-1.50em"},
      {Rec(CSS_PROP_WIDTH, CSS_KIND_INTEGER, CSS_UNIT_PX, 12), "12px"},
      {Rec(CSS_PROP_WIDTH, CSS_KIND_INTEGER, CSS_UNIT_PERCENT, 50), "50%"},
      {Rec(CSS_PROP_WIDTH, CSS_KIND_INTEGER, CSS_UNIT_PT, 3), "3pt"},
      {Rec(CSS_PROP_Z_INDEX, CSS_KIND_INTEGER, CSS_UNIT_NUMBER, static_cast<uint32_t>(-2)), "-2"},
      {Rec(CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, static_cast<uint32_t>(-5)), "medium"},
      {Rec(CSS_PROP_FONT_SIZE, CSS_KIND_INTEGER, CSS_UNIT_PX, static_cast<uint32_t>(-9)), ""},
      {Rec(CSS_PROP_FONT_WEIGHT, CSS_KIND_KEYWORD, 0, 0, CSS_KW_BOLD), "700"},
      {Rec(CSS_PROP_DISPLAY, CSS_KIND_KEYWORD, 0, 0, CSS_KW_BLOCK), "block"},
      {Rec(CSS_PROP_TEXT_DECORATION, CSS_KIND_BITS, 0, 0), "none"},
      {Rec(CSS_PROP_TEXT_DECORATION, CSS_KIND_BITS, 0, 0x4F), "underline overline line-through blink"},
      {Rec(CSS_PROP_RESERVED_39, 0, 0, 0), ""},
      {Rec(CSS_PROP_RESERVED_39, 5, 0, 0), ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Text(r.record), r.want) << r.want;
  // "bold" and "700" share a code, and the writer picks the number. Codes that have no word answer
  // an empty string, not null.
  EXPECT_STREQ(Css_KeywordName(CSS_KW_BOLD), "700");
  EXPECT_STREQ(Css_KeywordName(CSS_KW_INHERIT), "inherit");
  EXPECT_STREQ(Css_KeywordName(CSS_CODE_VALUE), "");
  EXPECT_STREQ(Css_KeywordName(10), "");  // a code without a name
}

TEST_F(WriterTest, PairsRectanglesAndTexts) {
  DeclRecordBuffer b = {};
  // A pair keeps both units in value, the first in the low 16 bits and the second in the high 16.
  // The two numbers follow the 8-byte head, here 100 and 7.
  b.record = Rec(CSS_PROP_BACKGROUND_POSITION, CSS_KIND_PAIR, 0, CSS_UNIT_PERCENT | CSS_UNIT_PX << 16);
  int32_t words[2] = {100, 7};
  std::memcpy(reinterpret_cast<uint8_t*>(&b) + 8, words, 8);
  EXPECT_EQ(Text(b.record), "100% 7px");
  DeclRecordBuffer rect = {};
  // Each byte of value marks one side as auto, lowest byte first, in the order top, right, bottom,
  // left. Byte 1 is set, so the right side's unit and number are ignored.
  rect.record = Rec(CSS_PROP_CLIP, CSS_KIND_RECT, 0, 0x00000100);  // the right side is auto
  uint8_t units[4] = {CSS_UNIT_PX, CSS_UNIT_PX, CSS_UNIT_EM, CSS_UNIT_PERCENT};
  // Em sides are scaled like single values, so 512 is 2em, while pixels and percentages are whole
  // numbers.
  int32_t sides[4] = {1, 0, 512, 5};
  std::memcpy(reinterpret_cast<uint8_t*>(&rect) + 8, units, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&rect) + 12, sides, 16);
  EXPECT_EQ(Text(rect.record), "rect(1px auto 2em 5%)");
  DeclRecordBuffer url = {};
  url.record = Rec(CSS_PROP_BACKGROUND_IMAGE, CSS_KIND_URL, 0, 0);
  StrAtom atom = Str_AtomFromCStr("http://x/a.png");
  // The record holds only the handle and counts no reference of its own here, so the atom is
  // released after the text has been made.
  std::memcpy(reinterpret_cast<uint8_t*>(&url) + 8, &atom, sizeof(atom));
  EXPECT_EQ(Text(url.record), "url(http://x/a.png)");
  Str_AtomRelease(atom);
}

// Box shorthands come out in their shortest form, and a missing side gives an empty text: the
// fifth margin row lacks the bottom. "border" also needs four equal sides, so one blue side
// empties it. "outline" is looser and writes the parts that are present.
TEST_F(WriterTest, PropertyTextsComposeShorthands) {
  struct Row {
    const char* style;
    int32_t index;
    const char* want;
  } rows[] = {
      {"margin: 1px", CSS_NAME_MARGIN, "1px"},
      {"margin: 1px 2px", CSS_NAME_MARGIN, "1px 2px"},
      {"margin: 1px 2px 3px", CSS_NAME_MARGIN, "1px 2px 3px"},
      {"margin: 1px 2px 3px 4px", CSS_NAME_MARGIN, "1px 2px 3px 4px"},
      {"margin-top: 1px; margin-left: 1px; margin-right: 1px", CSS_NAME_MARGIN, ""},
      {"padding: 0 5%", CSS_NAME_PADDING, "0px 5%"},
      {"border: 1px solid red", CSS_NAME_BORDER, "1px solid #ff0000"},
      {"border: 1px solid red; border-left-color: blue", CSS_NAME_BORDER, ""},
      {"border-top: dotted", CSS_NAME_BORDER_TOP, "dotted"},
      {"border-style: solid none", CSS_NAME_BORDER_STYLE, "solid none"},
      {"font: bold 12px/14px serif", CSS_NAME_FONT, "700 12px/14px serif"},
      {"font: italic 1em a", CSS_NAME_FONT, "italic 1em a"},
      {"font-size: 3px", CSS_NAME_FONT, ""},
      {"list-style: square inside", CSS_NAME_LIST_STYLE, "square inside"},
      {"background: red url(a.png) no-repeat", CSS_NAME_BACKGROUND, "#ff0000 url(a.png) no-repeat"},
      {"outline-color: red; outline-width: 1px", CSS_NAME_OUTLINE, "#ff0000 1px"},
      {"color: red", CSS_PROP_COLOR, "#ff0000"},
      {"color: red", CSS_PROP_WIDTH, ""},
      {"", CSS_PROP_WIDTH, ""},
      {"line-height: 1.5", CSS_PROP_LINE_HEIGHT, "1.50"},
  };
  for (const Row& r : rows) EXPECT_EQ(Property(r.style, r.index), r.want) << r.style;
}

// A shorthand's sub-property texts come out whole however long they are.
TEST_F(WriterTest, LongSubPropertyTextsComposeWhole) {
  // The URL text comes to 418 characters and the sixty family names to 288, with their separators.
  const std::string url = "url(http://x/" + std::string(400, 'a') + ".png)";
  std::string families = "a0";
  for (int i = 1; i < 60; ++i) families += ", a" + std::to_string(i);
  struct Row {
    std::string style;
    int32_t index;
    std::string want;
  } const rows[] = {
      {"background: red " + url + " no-repeat", CSS_NAME_BACKGROUND,
       "#ff0000 " + url + " no-repeat"},
      {"list-style: square " + url, CSS_NAME_LIST_STYLE, "square " + url},
      {"font: bold 12px/14px " + families, CSS_NAME_FONT, "700 12px/14px " + families},
  };
  for (const Row& r : rows) EXPECT_EQ(Property(r.style, r.index), r.want) << r.style;
}

// A write replaces the whole attribute with text made from the parsed declarations, so untouched
// ones change form too: red becomes #ff0000 and margin becomes four sides. A refused value such as
// "bogus" leaves the declarations alone, and an !important colour withstands the new one.
TEST_F(WriterTest, ScriptWritesRewriteTheStyleAttribute) {
  struct Row {
    const char* style;
    const char* property;
    const char* value;
    const char* want;
  } rows[] = {
      {"", "color", "red", "color: #ff0000; "},
      {"color: red", "color", "", ""},
      {"color: red; width: 2px", "color", "", "width: 2px; "},
      {"width: 2px", "margin", "1px",
       "width: 2px; margin-top: 1px; margin-right: 1px; margin-bottom: 1px; margin-left: 1px; "},
      {"color: red", "color", "blue", "color: #0000ff; "},
      {"color: red !important", "color", "blue", "color: #ff0000 !important; "},
      {"color: red", "width", "bogus", "color: #ff0000; "},
      {"-wap-input-format: \"*N\"; content: 'a\"b'", "color", "red",
       "-wap-input-format: \"*N\"; content: \"a\\\"b\"; color: #ff0000; "},
      {"background-image: url('a b(1).png')", "color", "red",
       "background-image: url(\"a b(1).png\"); color: #ff0000; "},
      {"font-weight: bold; line-height: 1.5", "display", "block",
       "font-weight: 700; line-height: 1.50; display: block; "},
  };
  for (const Row& r : rows) EXPECT_EQ(Set(r.style, r.property, r.value), r.want) << r.style;
  // The written text parses back to the same declarations.
  std::string once = Set("font: bold 12px serif; border: 1px solid red", "color", "red");
  // Text the writer has made once is already in its final form, so a second identical write must
  // change nothing.
  EXPECT_EQ(Set(once, "color", "red"), once);
}

TEST_F(WriterTest, WritesWithoutADocumentSetterFail) {
  FakeNode* n = tree_.Element(tree_.root(), "p");
  // The access table is copied before its setter is cleared, so the fixture's own table stays
  // complete.
  CssTreeAccess access = *tree_.Document().access;
  access.Doc_LayoutSetAttribute = nullptr;
  CssDocument doc = {&access, &tree_, tree_.root(), 0};
  EXPECT_EQ(Css_ParseStyleAttribute(&env_, &owner_, &doc, n, Css_PropertyById(CSS_PROP_COLOR),
                                    "red", 3, 0, nullptr),
            -10);
  // A null document gives the same error code as one that cannot store the attribute.
  EXPECT_EQ(Css_ParseStyleAttribute(&env_, &owner_, nullptr, n, Css_PropertyById(CSS_PROP_COLOR),
                                    "red", 3, 0, nullptr),
            -10);
}

}  // namespace
}  // namespace css_test
