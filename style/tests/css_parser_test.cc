// The sheet parser: statements, at-rules, selectors, recovery from errors,
// imports and the built-in rules.
#include <algorithm>
#include <string>
#include <vector>

#include "base/charset.h"
#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

class ParserTest : public CssFixture {
 protected:
  // Selectors stored beyond the two built-in link rules.
  int32_t Selectors() { return parser_.store.selector_count - 2; }

  FakeNode* P() { return tree_.Element(tree_.Element(tree_.root(), "body"), "p"); }
};

TEST_F(ParserTest, EmptySheetsAddNothing) {
  for (const char* text : {"", "   ", "/* only a comment */", "<!-- -->", ";;;"}) {
    Author(text);
    EXPECT_EQ(Selectors(), 0) << text;
  }
}

TEST_F(ParserTest, RuleSetsStoreTheirSelectors) {
  Author("p { color: red } div p, h1 > em + b { width: 1px }");
  EXPECT_EQ(Selectors(), 3);
  // An identical selector met again is shared.
  Author("p { height: 2px }");
  EXPECT_EQ(Selectors(), 3);
  FakeNode* p = P();
  auto w = Winners(Match(p));
  EXPECT_EQ(w["color"], "#ff0000");
  EXPECT_EQ(w["height"], "2px");
}

// The sharing tables grow with what they hold: a sheet of many distinct
// rules keeps every chain short (storing stays linear), each identical
// value and selector is still stored once, and the cascade reads the same.
TEST_F(ParserTest, ManyDistinctRulesKeepTheSharingChainsShort) {
  const int32_t values_before = parser_.store.values.count;
  constexpr int kRules = 20000;
  std::string sheet;
  for (int i = 0; i < kRules; ++i) {
    sheet += ".c" + std::to_string(i) + " { color: #" + std::to_string(100000 + i) +
             "; margin-left: " + std::to_string(i % 7) + "px }\n";
  }
  Author(sheet);
  Author(".c7 { color: #100007 }");  // met again: shares the selector and the value
  EXPECT_EQ(Selectors(), kRules);
  EXPECT_EQ(parser_.store.values.count - values_before, kRules + 7);
  for (const CssShareTable* t : {&parser_.store.values, &parser_.store.selectors}) {
    EXPECT_LE(t->count, 4 * t->size + 3);
    int32_t longest = 0;
    for (int32_t b = 0; b < t->size; ++b) {
      int32_t n = 0;
      for (void* r = t->buckets[b]; r; r = t == &parser_.store.values
                                               ? static_cast<void*>(static_cast<CssValue*>(r)->link)
                                               : static_cast<CssSelector*>(r)->next_same_hash) {
        ++n;
      }
      longest = std::max(longest, n);
    }
    EXPECT_LE(longest, 24);
  }
  FakeNode* p = tree_.Element(tree_.Element(tree_.root(), "body"), "p", {{"class", "c12345"}});
  auto w = Winners(Match(p));
  EXPECT_EQ(w["color"], "#112345");
  EXPECT_EQ(w["margin-left"], "4px");
}

TEST_F(ParserTest, EmptyDeclarationsBetweenAreSkippedAndTheLaterWins) {
  Author("p { color: red; ; color: blue }");
  EXPECT_EQ(Get(P(), "color"), "#0000ff");
}

TEST_F(ParserTest, MediaRules) {
  Author("@media print { p { color: red } }");
  EXPECT_EQ(Selectors(), 0);
  Author("@media screen, print { p { color: blue } }");
  EXPECT_EQ(Selectors(), 1);
  Author("@media all { p { width: 1px } } @media { p { height: 1px } } p { top: 1px }");
  FakeNode* p = P();
  auto w = Winners(Match(p));
  EXPECT_EQ(w["color"], "#0000ff");
  EXPECT_EQ(w["width"], "1px");
  EXPECT_EQ(w.count("height"), 0u);  // an empty media list gives mask 0
  EXPECT_EQ(w["top"], "1px");
}

TEST_F(ParserTest, UnknownAndDiscardedAtRulesAreSkipped) {
  Author(
      "@font-face { font-family: x; src: url(a) }\n"
      "@page :first { margin: 1in }\n"
      "@keyframes spin { from { top: 0 } to { top: 1px } }\n"
      "@namespace svg url(http://www.w3.org/2000/svg);\n"
      "@supports (display: grid) { p { color: red } }\n"
      "@charset \"utf-8\";\n"
      "p { color: green }");
  EXPECT_EQ(Selectors(), 1);
  EXPECT_EQ(Get(P(), "color"), "#008000");
}

TEST_F(ParserTest, UnterminatedCommentConsumesTheRestWithoutError) {
  Author("p { color: red } /* p { color: blue } ");
  EXPECT_EQ(parser_.error & 1, 0u);
  EXPECT_EQ(Get(P(), "color"), "#ff0000");
}

// A known property that stores nothing of its own (printing's page
// breaks) is read without error and leaves the rest of the rule whole; a
// value it does not accept is still an error.
TEST_F(ParserTest, PropertiesThatStoreNothingAreNoErrors) {
  struct Case {
    const char* sheet;
    uint32_t error;
  } cases[] = {
      {"p { page-break-before: always; color: red }", 0},
      {"p { page-break-after: avoid; color: red }", 0},
      {"p { page-break-inside: auto; color: red }", 0},
      {"p { page-break-before: sideways; color: red }", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    parser_.error = 0;
    Author(c.sheet);
    EXPECT_EQ(parser_.error & 1, c.error);
    EXPECT_EQ(Get(P(), "color"), "#ff0000");
  }
}

TEST_F(ParserTest, MissingClosingBraceKeepsTheDeclarations) {
  Author("p { color: red; width: 2px");
  EXPECT_EQ(parser_.error & 1, 1u);
  FakeNode* p = P();
  auto w = Winners(Match(p));
  EXPECT_EQ(w["color"], "#ff0000");
  EXPECT_EQ(w["width"], "2px");
}

TEST_F(ParserTest, UnknownElementNames) {
  // Quirks: the known element keeps the rule.
  Author("p, blorp { color: red }");
  EXPECT_EQ(Get(P(), "color"), "#ff0000");
  Reopen();
  env_.flags |= CSS_ENV_STRICT;
  Author("p, blorp { color: red }");
  EXPECT_EQ(Selectors(), 0);
}

TEST_F(ParserTest, FirstLineAndFirstLetterRestrictProperties) {
  Author(
      "p:first-line { margin-left: 3px; color: red } p:first-letter { float: left; width: 1px }");
  const CssCascadeList* list = Match(P());
  auto line = Winners(list, 1u << CSS_PSEUDO_FIRST_LINE);
  EXPECT_EQ(line["color"], "#ff0000");
  EXPECT_EQ(line.count("margin-left"), 0u);
  auto letter = Winners(list, 1u << CSS_PSEUDO_FIRST_LETTER);
  EXPECT_EQ(letter["float"], "left");
  EXPECT_EQ(letter.count("width"), 0u);
}

// In a list mixing plain and pseudo-element selectors each selector's
// declarations are restricted by its own pseudo-element only, whichever
// order the selectors come in.
TEST_F(ParserTest, AMixedSelectorListRestrictsOnlyThePseudoElementSelectors) {
  for (const char* sheet : {"div, p:first-line { margin-left: 3px; color: red }",
                            "p:first-line, div { margin-left: 3px; color: red }",
                            "p:first-letter, div, p:first-line { margin-left: 3px; color: red }"}) {
    SCOPED_TRACE(sheet);
    Reopen();
    Author(sheet);
    auto div = Winners(Match(tree_.Element(tree_.root(), "div")));
    EXPECT_EQ(div["margin-left"], "3px");
    EXPECT_EQ(div["color"], "#ff0000");
    auto line = Winners(Match(P()), 1u << CSS_PSEUDO_FIRST_LINE);
    EXPECT_EQ(line["color"], "#ff0000");
    EXPECT_EQ(line.count("margin-left"), 0u);
  }
}

TEST_F(ParserTest, BadSelectorsDropTheirRuleOnly) {
  const char* sheets[] = {
      "p:nth-child(2) { color: red } p { width: 1px }",
      "p::before { color: red } p { width: 1px }",
      "p ~ p { color: red } p { width: 1px }",
      "p[ { color: red } p { width: 1px }",
      "p[x=] { color: red } p { width: 1px }",
      "p:lang( { color: red } p { width: 1px }",
      ") p { color: red } p { width: 1px }",
      "} p { width: 1px }",
      "p { width: 1px } }} ]] {{ color: red }",
  };
  for (const char* text : sheets) {
    Reopen();
    Author(text);
    FakeNode* p = P();
    auto w = Winners(Match(p));
    EXPECT_EQ(w["width"], "1px") << text;
    EXPECT_EQ(w.count("color"), 0u) << text;
  }
}

// Declarations the grammar drops: a border shorthand naming one part twice,
// a class name starting with a digit, and declarations swallowed by an
// unbalanced bracket or parenthesis or by a string left open at a line's
// end; what follows them still applies.
TEST_F(ParserTest, ConstructsTheGrammarDropsStayDropped) {
  const char* sheets[] = {
      "p { width: 1px; border: red solid 16px red }",
      "p { width: 1px; border: thin thick }",
      "p { width: 1px } .1 { color: red } p.1 { color: red } .-2 { color: red }",
      "p { width: 1px; foo: [; color: red ]; }",
      "p { width: 1px; foo: (; color: red ); }",
      "p { foo: \"a ;color: red\n}\np { width: 1px }",
      "p { foo: 'a ;color: red\r\n; width: 1px }",
      "p { width: 1px; [ } p { color: red } ] }",
      "p { width: 1px; ( } p { color: red } ) }",
      "p { width: 1px; { } p { color: red } } }",
      "p { \"a}\"; width: 1px }",
      "p { 'a' color: red; width: 1px }",
  };
  for (uint32_t flags : {0u, static_cast<uint32_t>(CSS_ENV_STRICT)})
    for (const char* text : sheets) {
      env_flags_ = flags;
      Reopen();
      Author(text);
      FakeNode* p = P();
      p->attrs.push_back({"class", "1 -2"});
      auto w = Winners(Match(p));
      EXPECT_EQ(w["width"], "1px") << text;
      EXPECT_EQ(w.count("color"), 0u) << text;
      EXPECT_EQ(w.count("border-top-color"), 0u) << text;
      EXPECT_EQ(w.count("border-top-width"), 0u) << text;
    }
  env_flags_ = 0;
  // Each part once is a good border; an escaped line end stays in a string.
  Reopen();
  Author("p { border: red solid 16px } p { foo: \"a\\\n; color: red\"; color: blue }");
  auto w = Winners(Match(P()));
  EXPECT_EQ(w["border-top-color"], "#ff0000");
  EXPECT_EQ(w["color"], "#0000ff");
}

TEST_F(ParserTest, SpecificityAndPseudoMaskOfSelectors) {
  Author("div#a.b[c] p:hover > em, * { color: red }");
  std::vector<const CssSelector*> found;
  for (const CssBucket* b = parser_.store.unnamed; b; b = nullptr) {
    for (const CssSelector* s = b->first; s; s = s->next_in_bucket) found.push_back(s);
  }
  for (const CssBucket* b : parser_.store.buckets) {
    for (; b; b = b->next) {
      for (const CssSelector* s = b->first; s; s = s->next_in_bucket) {
        if (s->order) found.push_back(s);
      }
    }
  }
  ASSERT_EQ(found.size(), 2u);
  const CssSelector* star = found[0];
  const CssSelector* em = found[1];
  EXPECT_EQ(star->order, 0x02000000u);
  EXPECT_EQ(em->order, 0x02000000u + (1u << 16) + (3u << 8) + 3u);
  EXPECT_EQ(em->pseudo_mask, 1u << CSS_PSEUDO_HOVER);
  EXPECT_NE(em->ancestor_mask, 0u);
}

TEST_F(ParserTest, EscapesInIdentifiers) {
  // An escape above 255 becomes UTF-8; one up to 255 a single byte.
  Author(".\\263A { color: red } .a\\62 c { width: 1px } #\\31 23 { height: 1px }");
  FakeNode* body = tree_.Element(tree_.root(), "body");
  FakeNode* smile = tree_.Element(body, "p", {{"class", "\xE2\x98\xBA"}});
  FakeNode* abc = tree_.Element(body, "p", {{"class", "abc"}});
  FakeNode* num = tree_.Element(body, "p", {{"id", "123"}});
  EXPECT_EQ(Get(smile, "color"), "#ff0000");
  EXPECT_EQ(Get(abc, "width"), "1px");
  EXPECT_EQ(Get(num, "height"), "1px");
}

// The held text of an escaped identifier or string is sized by the token,
// not by the rest of the sheet: a long sheet whose first rule has an escape
// holds a few bytes, and the rules read the same.
TEST_F(ParserTest, AnEscapeHoldsOnlyItsOwnToken) {
  struct Case {
    const char* head;   // the first rule, with an escape
    const char* attr;   // the attribute of the element it matches
    const char* value;  // and its value
  } cases[] = {
      {".a\\62 c { width: 1px }", "class", "abc"},
      {"#\\31 23 { width: 1px }", "id", "123"},
      {"p[title=\"x\\79 z\"] { width: 1px }", "title", "xyz"},
      {".\\263A { width: 1px }", "class", "\xE2\x98\xBA"},
  };
  std::string rest;
  for (int i = 0; i < 4000; ++i) rest += " .r" + std::to_string(i) + " { color: red }";
  for (const Case& c : cases) {
    Css_CloseParser(&parser_);
    ASSERT_EQ(Css_OpenParser(&parser_, &env_, &owner_), 1);
    Author(std::string(c.head) + rest);
    EXPECT_LE(parser_.held_capacity, 1024) << c.head;
    FakeNode* p = tree_.Element(tree_.Element(tree_.root(), "body"), "p", {{c.attr, c.value}});
    EXPECT_EQ(Get(p, "width"), "1px") << c.head;
  }
}

TEST_F(ParserTest, MarkupMarkersBetweenStatements) {
  Author("<!-- p { color: red } --> <![CDATA[ p { width: 1px } ]]>");
  auto w = Winners(Match(P()));
  EXPECT_EQ(w["color"], "#ff0000");
  EXPECT_EQ(w["width"], "1px");
}

struct Imported {
  std::string url;
  uint32_t media;
  int32_t offset;
};
std::vector<Imported>* g_imports = nullptr;

int TakeImport(void*, int32_t offset, void*, StrAtom url, uint32_t media, uint32_t) {
  g_imports->push_back({Str_AtomText(url), media, offset});
  return 1;
}

// A long sheet read a piece at a time stores what one read stores: each
// piece ends at a statement, never inside a block, a string or a comment,
// and later rules still win over earlier ones.
TEST_F(ParserTest, ASheetReadInPiecesStoresWhatOneReadStores) {
  const std::string text =
      "@charset \"x\"; @import \"a.css\";\n<!-- p { color: red } -->\n"
      "/* } p { color: green } */ p { width: 1px; content: \"} p { top: 9px }\" }\n"
      "@media screen { p { height: 2px } em { left: 3px } } p..x { top: 1px }\n"
      "p { color: blue } em { right: 4px; left: 5px }";
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t chunk : {0, 1, 7, 40, 1000}) {
    Reopen();
    CssSheetContext sheet = {};
    sheet.text = text.data();
    sheet.length = length;
    sheet.chunk = chunk;
    int32_t reads = 0, last = 0;
    do {
      Css_ParseAuthorSheet(&parser_, &sheet);
      ++reads;
      if (sheet.resume != 0) {
        EXPECT_GT(sheet.resume, last) << chunk;  // always forward
        last = sheet.resume;
      }
    } while (sheet.resume != 0 && reads < length);
    EXPECT_EQ(sheet.resume, 0) << chunk;
    EXPECT_EQ(reads > 1, chunk > 0 && chunk < length) << chunk;
    auto p = Winners(Match(P()));
    EXPECT_EQ(p["color"], "#0000ff") << chunk;
    EXPECT_EQ(p["width"], "1px") << chunk;
    EXPECT_EQ(p["height"], "2px") << chunk;
    EXPECT_EQ(p.count("top"), 0u) << chunk;
    auto em = Winners(Match(tree_.Element(tree_.Element(tree_.root(), "body"), "em")));
    EXPECT_EQ(em["left"], "5px") << chunk;
    EXPECT_EQ(em["right"], "4px") << chunk;
  }
  // An offset at or past the end reads nothing more.
  CssSheetContext past = {};
  past.text = text.data();
  past.length = length;
  past.resume = length;
  Css_ParseAuthorSheet(&parser_, &past);
  EXPECT_EQ(past.resume, 0);
}

// A sheet that meets the end of the heap stops at the first allocation that
// fails: the rules before it stay, the rest is not read (each further
// statement would fail again, and each failure runs the low-memory
// callbacks), and the parse answers out of memory.
TEST_F(ParserTest, AFullHeapStopsTheSheetAtItsFirstFailure) {
  constexpr int kRules = 5000;
  std::string text;
  for (int i = 0; i < kRules; ++i) {
    text += ".c" + std::to_string(i) + " { color: #" + std::to_string(100000 + i) +
            "; margin-left: " + std::to_string(i % 7) + "px }\n";
  }
  // The first rules fit in what the store's memory holds already.
  CssSheetContext sheet = {};
  sheet.text = text.data();
  sheet.length = static_cast<int32_t>(text.size());
  int result = 0;
  int32_t callbacks = 0;
  {
    FullHeap full;
    result = Css_ParseAuthorSheet(&parser_, &sheet);
    callbacks = full.callbacks();
  }
  EXPECT_EQ(result, -6);
  EXPECT_EQ(sheet.resume, 0);
  // The arena's chunk, and at most one growth of each sharing table.
  EXPECT_GE(callbacks, 1);
  EXPECT_LE(callbacks, 3);
  const int32_t kept = Selectors();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kRules);
  FakeNode* body = tree_.Element(tree_.root(), "body");
  EXPECT_EQ(Get(tree_.Element(body, "p", {{"class", "c0"}}), "color"), "#100000");
  EXPECT_EQ(Get(tree_.Element(body, "p", {{"class", "c" + std::to_string(kept - 1)}}), "color"),
            "#" + std::to_string(100000 + kept - 1));
  // With memory again, the next sheet is read whole.
  Author("p { width: 3px }");
  EXPECT_EQ(Get(tree_.Element(body, "p"), "width"), "3px");
}

TEST_F(ParserTest, ImportsGoToTheLoaderOnlyInTheImportPass) {
  std::vector<Imported> imports;
  g_imports = &imports;
  owner_.Page_AddImportedSheet = TakeImport;
  std::string text =
      "@charset \"x\"; @import \"a.css\"; @import url(b.css) print, screen;\n"
      "@import 'c.css'\n"
      "p { color: red } @import \"late.css\";";
  CssSheetContext sheet = {};
  sheet.text = text.data();
  sheet.length = static_cast<int32_t>(text.size());
  sheet.import_pass = 1;
  Css_ParseAuthorSheet(&parser_, &sheet);
  ASSERT_EQ(imports.size(), 3u);
  EXPECT_EQ(imports[0].url, "a.css");
  EXPECT_EQ(imports[0].media, 1u);
  EXPECT_EQ(imports[1].url, "b.css");
  EXPECT_EQ(imports[1].media, (1u << CSS_MEDIA_PRINT) | (1u << CSS_MEDIA_SCREEN));
  EXPECT_EQ(imports[0].offset, 14);
  EXPECT_EQ(Selectors(), 0);  // the import pass stores no rules
  sheet.import_pass = 0;
  Css_ParseAuthorSheet(&parser_, &sheet);
  EXPECT_EQ(imports.size(), 3u);
  g_imports = nullptr;
}

TEST_F(ParserTest, BuiltInLinkColourAndSheets) {
  default_sheet_ = "p { color: green; width: 1px }";
  user_sheet_ = "p { color: olive }";
  Reopen();
  FakeNode* body = tree_.Element(tree_.root(), "body");
  FakeNode* a = tree_.Element(body, "a", {{"href", "x"}});
  EXPECT_EQ(Get(a, "color", CSS_STATE_LINK), "#0000ff");
  EXPECT_EQ(Get(a, "color"), "");
  FakeNode* p = tree_.Element(body, "p");
  EXPECT_EQ(Get(p, "color"), "#808000");
  EXPECT_EQ(Get(p, "width"), "1px");
  // The view may leave out the default and the user sheet.
  owner_.css_flags = CSS_VIEW_NO_DEFAULT_SHEET;
  Css_ResetParser(&parser_);
  EXPECT_EQ(Get(p, "color"), "#808000");
  EXPECT_EQ(Get(p, "width"), "");
  owner_.css_flags = CSS_VIEW_NO_DEFAULT_SHEET | CSS_VIEW_NO_USER_SHEET;
  Css_ResetParser(&parser_);
  EXPECT_EQ(Get(p, "color"), "");
}

TEST_F(ParserTest, AddRuleDerivesSpecificityAndPrecedesParsedRules) {
  Author("p.x { color: red }");
  CssSimpleSelector simple = {};
  simple.kind = CSS_SEL_ATTR_WORD;
  simple.name = "class";
  simple.name_length = 5;
  simple.value = "x";
  simple.value_length = 1;
  DeclRecordBuffer blue = {};
  blue.record.property = CSS_PROP_COLOR;
  blue.record.kind = CSS_KIND_COLOR;
  blue.record.keyword = CSS_CODE_VALUE;
  blue.record.value = 0x0000FF;
  parser_.origin = CSS_ORIGIN_AUTHOR;
  const HtmlElementInfo* p_info = Doc_LookupHtmlTag("p", 1);
  ASSERT_EQ(Css_AddRule(&parser_, p_info, Doc_NameId(p_info), &simple,
                        Css_PropertyById(CSS_PROP_COLOR), &blue.record, -1),
            1);
  FakeNode* p = tree_.Element(tree_.root(), "p", {{"class", "x"}});
  EXPECT_EQ(Get(p, "color"), "#ff0000");  // same order: the parsed rule comes later
}

TEST_F(ParserTest, DeclarationFilterAndSelectorFilter) {
  env_.declaration_filter = [](CssParser*, const CssDeclaration* d, const CssValue*) {
    return d->property->id != CSS_PROP_COLOR ? 1 : 0;
  };
  env_.selector_filter = [](CssParser*, int32_t, const CssSelector* s) {
    return s->pseudo_mask == 0 ? 1 : 0;
  };
  Author("p { color: red; width: 1px } p:hover, p { height: 1px }");
  auto w = Winners(Match(P()), CSS_STATE_HOVER);
  EXPECT_EQ(w.count("color"), 0u);
  EXPECT_EQ(w["width"], "1px");
  EXPECT_EQ(w.count("height"), 0u);  // the refusal ended the list
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

// In Shift_JIS the second byte of a character may be "\" or "}": such a
// character must not escape a quote or end a block.
TEST_F(ParserTest, MultiByteCharactersAreSteppedOverWhole) {
  // U+30BD (katakana SO) is 83 5C, U+30E2 (katakana MO) is 83 82, and
  // U+8868 is 95 5C.
  std::string sheet =
      "p { font-family: \"\x83\x5C\"; width: 1px }\n"
      "div { -wap-accesskey: \x95\x5C; height: 2px }\n"
      "#\x83\x82 { top: 3px }\n"
      "span { content: '\x83\x5C'; left: 4px }\n"
      "@media \x83\x7D { p { top: 9px } } em { right: 5px }";
  sheets_.push_back(sheet);
  CssSheetContext ctx = {};
  ctx.text = sheets_.back().data();
  ctx.length = static_cast<int32_t>(sheets_.back().size());
  ctx.charset = CS_SHIFT_JIS;
  Css_ParseAuthorSheet(&parser_, &ctx);
  FakeNode* body = tree_.Element(tree_.root(), "body");
  auto p = Winners(Match(tree_.Element(body, "p")));
  EXPECT_EQ(p["font-family"], "\"\x83\x5C\"");
  EXPECT_EQ(p["width"], "1px");
  EXPECT_EQ(p.count("top"), 0u);
  auto div = Winners(Match(tree_.Element(body, "div")));
  EXPECT_EQ(div["-wap-accesskey"], "\x95\x5C");
  EXPECT_EQ(div["height"], "2px");
  EXPECT_EQ(Get(tree_.Element(body, "p", {{"id", "\x83\x82"}}), "top"), "3px");
  auto span = Winners(Match(tree_.Element(body, "span")));
  EXPECT_EQ(span["content"], "\x83\x5C");
  EXPECT_EQ(span["left"], "4px");
  EXPECT_EQ(Get(tree_.Element(body, "em"), "right"), "5px");
}

}  // namespace
}  // namespace css_test
