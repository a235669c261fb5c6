// Selector matching, cascade lists, the state cursor and style attributes.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "style/decl_getters.h"
#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

class CascadeTest : public CssFixture {
 protected:
  FakeNode* Body() {
    if (!body_) body_ = tree_.Element(tree_.root(), "body");
    return body_;
  }
  FakeNode* body_ = nullptr;
};

TEST_F(CascadeTest, Combinators) {
  Author("div p { color: red } div > p { width: 1px } h1 + p { height: 1px }");
  FakeNode* div = tree_.Element(Body(), "div");
  FakeNode* child = tree_.Element(div, "p");
  FakeNode* span = tree_.Element(div, "span");
  FakeNode* deep = tree_.Element(span, "p");
  FakeNode* outside = tree_.Element(Body(), "p");
  FakeNode* h1 = tree_.Element(div, "h1");
  tree_.Text(div);  // text between does not count
  FakeNode* after_h1 = tree_.Element(div, "p");
  FakeNode* em = tree_.Element(div, "em");
  FakeNode* after_em = tree_.Element(div, "p");
  (void)h1;
  (void)em;
  struct Row {
    FakeNode* node;
    const char* color;
    const char* width;
    const char* height;
  } rows[] = {
      {child, "#ff0000", "1px", ""},       {deep, "#ff0000", "", ""},
      {outside, "", "", ""},               {after_h1, "#ff0000", "1px", "1px"},
      {after_em, "#ff0000", "1px", ""},
  };
  for (const Row& r : rows) {
    auto w = Winners(Match(r.node));
    EXPECT_EQ(w["color"], r.color);
    EXPECT_EQ(w["width"], r.width);
    EXPECT_EQ(w["height"], r.height);
  }
}

TEST_F(CascadeTest, ClassesIdsAndAttributes) {
  Author(
      ".b { color: red } .A.c { width: 1px } #Main { height: 1px } [lang|=en] { top: 1px }"
      "[type=text] { left: 1px } [title] { right: 1px } [rel~=next] { bottom: 1px }"
      "[class|=x] { z-index: 3 }");
  struct Row {
    std::vector<std::pair<std::string, std::string>> attrs;
    std::map<std::string, std::string> want;
  } rows[] = {
      {{{"class", "a b"}}, {{"color", "#ff0000"}}},
      {{{"class", " A "}}, {}},
      {{{"class", "a C"}}, {{"width", "1px"}}},
      {{{"class", "B"}}, {{"color", "#ff0000"}}},
      {{{"id", " main "}}, {{"height", "1px"}}},
      {{{"lang", "en-GB"}}, {{"top", "1px"}}},
      {{{"lang", "eng"}}, {}},
      {{{"type", "TEXT"}}, {{"left", "1px"}}},
      {{{"title", ""}}, {{"right", "1px"}}},
      {{{"rel", "prev next"}}, {{"bottom", "1px"}}},
      {{{"class", "x-y"}}, {{"z-index", "3"}}},
  };
  for (const Row& r : rows) {
    FakeNode* n = tree_.Element(Body(), "span", r.attrs);
    EXPECT_EQ(Winners(Match(n)), r.want) << r.attrs[0].first << "=" << r.attrs[0].second;
  }
}

TEST_F(CascadeTest, OrderOfOriginsSpecificityAndSource) {
  user_sheet_ = "p { color: olive !important; width: 5px !important }";
  default_sheet_ = "p { color: green; height: 9px }";
  Reopen();
  Author("p { color: red !important; width: 1px !important; top: 1px } p { top: 2px; bottom: 6px }");
  FakeNode* p = tree_.Element(Body(), "p", {{"style", "color: blue; left: 3px; top: 4px"}});
  auto all = Winners(Match(p));
  EXPECT_EQ(all["color"], "#808000");  // important user beats important author
  EXPECT_EQ(all["width"], "5px");
  EXPECT_EQ(all["top"], "4px");        // the style attribute beats normal author rules
  EXPECT_EQ(all["height"], "9px");
  EXPECT_EQ(all["bottom"], "6px");
  // A list keeps one entry per property: a walk filtered to one origin
  // sees what that origin won.
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(Winners(Match(p), 0, CSS_ORIGIN_DEFAULT), (Map{{"height", "9px"}}));
  EXPECT_EQ(Winners(Match(p), 0, CSS_ORIGIN_USER), (Map{{"color", "#808000"}, {"width", "5px"}}));
  EXPECT_EQ(Winners(Match(p), 0, CSS_ORIGIN_AUTHOR), (Map{{"bottom", "6px"}}));
  EXPECT_EQ(Winners(Match(p), 0, CSS_ORIGIN_STYLE_ATTRIBUTE),
            (Map{{"left", "3px"}, {"top", "4px"}}));
  // An important author declaration beats a normal style attribute.
  FakeNode* q = tree_.Element(Body(), "p", {{"style", "top: 8px"}});
  Author("p { top: 7px !important }");
  EXPECT_EQ(Winners(Match(q))["top"], "7px");
}

TEST_F(CascadeTest, SpecificityBeatsSourceOrder) {
  Author("#x { color: red } p.c { color: green } p { color: blue }");
  FakeNode* p = tree_.Element(Body(), "p", {{"id", "x"}, {"class", "c"}});
  EXPECT_EQ(Get(p, "color"), "#ff0000");
  FakeNode* q = tree_.Element(Body(), "p", {{"class", "c"}});
  EXPECT_EQ(Get(q, "color"), "#008000");
}

TEST_F(CascadeTest, DynamicStatesAreDecidedByTheCursor) {
  Author(
      "a:link { color: purple } a:visited { color: gray } a:hover { color: red }"
      "a:focus { width: 1px } a:active { height: 1px } p:before { color: lime } p:after { color: navy }"
      "p:first-child { top: 1px }");
  FakeNode* a = tree_.Element(Body(), "a", {{"href", "x"}});
  const CssCascadeList* list = Match(a);
  EXPECT_EQ(Winners(list)["color"], "");
  EXPECT_EQ(Winners(list, CSS_STATE_LINK)["color"], "#800080");
  EXPECT_EQ(Winners(list, CSS_STATE_VISITED)["color"], "#808080");
  EXPECT_EQ(Winners(list, CSS_STATE_LINK | CSS_STATE_HOVER)["color"], "#ff0000");
  EXPECT_EQ(Winners(list, CSS_STATE_FOCUS)["width"], "1px");
  EXPECT_EQ(Winners(list, CSS_STATE_ACTIVE)["height"], "1px");
  EXPECT_TRUE(Css_ListHasPseudo(&parser_, list, CSS_STATE_HOVER));
  EXPECT_TRUE(Css_TestRecordFlag(&parser_, list, CSS_PSEUDO_FOCUS));
  EXPECT_FALSE(Css_TestRecordFlag(&parser_, list, CSS_PSEUDO_BEFORE));
  EXPECT_TRUE(Css_ListPseudoBits(&parser_, list, CSS_STATE_ACTIVE | CSS_STATE_BEFORE));
  EXPECT_FALSE(Css_ListPseudoBits(&parser_, nullptr, CSS_STATE_ACTIVE));
  // Pseudo-elements: only in their own walk.
  FakeNode* p = tree_.Element(Body(), "p");
  const CssCascadeList* plist = Match(p);
  EXPECT_EQ(Winners(plist)["color"], "");
  EXPECT_EQ(Winners(plist, CSS_STATE_BEFORE)["color"], "#00ff00");
  EXPECT_EQ(Winners(plist, CSS_STATE_AFTER)["color"], "#000080");
  EXPECT_EQ(Winners(plist, CSS_STATE_AFTER | CSS_STATE_BEFORE)["color"], "#00ff00");
  // first-child is decided when matching.
  FakeNode* div = tree_.Element(Body(), "div");
  tree_.Text(div);
  FakeNode* first = tree_.Element(div, "p");
  FakeNode* second = tree_.Element(div, "p");
  EXPECT_EQ(Get(first, "top"), "1px");
  EXPECT_EQ(Get(second, "top"), "");
  // link and visited need an anchor.
  Author("span:link { left: 1px }");
  EXPECT_EQ(Get(tree_.Element(Body(), "span"), "left", CSS_STATE_LINK), "");
}

TEST_F(CascadeTest, ListsAreShared) {
  Author("p { color: red } .x { width: 1px }");
  FakeNode* a = tree_.Element(Body(), "p");
  FakeNode* b = tree_.Element(tree_.Element(Body(), "div"), "p");
  FakeNode* c = tree_.Element(Body(), "p", {{"class", "x"}});
  EXPECT_EQ(Match(a), Match(b));
  EXPECT_NE(Match(a), Match(c));
  EXPECT_EQ(Match(tree_.Element(Body(), "span")), nullptr);
  // Alike elements one after another, and after one of another kind, share
  // the one list; the rules a reset store reads again are their own.
  EXPECT_EQ(Match(c), Match(tree_.Element(Body(), "p", {{"class", "x"}})));
  EXPECT_EQ(Match(a), Match(b));
  EXPECT_EQ(Get(b, "color"), "#ff0000");
  Css_ResetParser(&parser_);
  Author("p { color: blue }");
  EXPECT_EQ(Get(b, "color"), "#0000ff");
  EXPECT_EQ(Get(c, "width"), "");
}

TEST_F(CascadeTest, ShorthandResetsOverrideThenDisappear) {
  Author("p { border-top-style: solid; border-top-color: red } p { border-top: 1px }");
  FakeNode* p = tree_.Element(Body(), "p");
  auto w = Winners(Match(p));
  EXPECT_EQ(w["border-top-width"], "1px");
  EXPECT_EQ(w.count("border-top-style"), 0u);
  EXPECT_EQ(w.count("border-top-color"), 0u);
}

TEST_F(CascadeTest, AListHoldsAtMost255Entries) {
  std::string sheet;
  for (int i = 0; i < 300; ++i) sheet += "p.c" + std::to_string(i) + " { color: red }\n";
  Author(sheet);
  std::string classes;
  for (int i = 0; i < 300; ++i) classes += "c" + std::to_string(i) + " ";
  // All 300 rules match; one property and one mask make one entry.
  FakeNode* p = tree_.Element(Body(), "p", {{"class", classes}});
  const CssCascadeList* list = Match(p);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);
  std::string many;
  for (int i = 0; i < 300; ++i) {
    many += "p:hover.c" + std::to_string(i) + ", ";
  }
  // Distinct pseudo masks and properties fill the list up.
  std::string big;
  const char* props[] = {"width", "height", "top", "left", "right", "bottom"};
  int n = 0;
  for (const char* prop : props) {
    for (int i = 0; i < 60; ++i, ++n) {
      big += "p.c" + std::to_string(i) + ":" + (i % 2 ? "hover" : "focus") + (i % 3 ? "" : ":active") +
             " { " + prop + ": " + std::to_string(n) + "px }\n";
    }
  }
  Author(big);
  const CssCascadeList* full = Match(p);
  ASSERT_NE(full, nullptr);
  EXPECT_LE(full->count, CSS_LIST_MAX_ENTRIES);
}

TEST_F(CascadeTest, StyleAttributes) {
  Author("p { color: red; width: 1px }");
  FakeNode* p = tree_.Element(Body(), "p", {{"style", "color: blue; color: green; width"}});
  auto w = Winners(Match(p));
  EXPECT_EQ(w["color"], "#008000");
  EXPECT_EQ(w["width"], "1px");
  // A view may ignore style attributes.
  owner_.css_flags = CSS_VIEW_NO_STYLE_ATTRIBUTES;
  EXPECT_EQ(Get(p, "color"), "#ff0000");
  owner_.css_flags = 0;
  // Broken attribute texts keep what was stored before the error.
  for (const char* text : {"color: lime; {", "color: lime; }}}", "color: lime; \"rest: 1px",
                           "color: lime; : ;", "color: lime; \\", "{color: lime"}) {
    FakeNode* q = tree_.Element(Body(), "p", {{"style", text}});
    EXPECT_EQ(Get(q, "color"), "#00ff00") << text;
  }
}

// ---- Stated deviations ----

// The list of `node` after `sheet` was parsed as an author sheet.
const CssCascadeList* MatchAfter(CssParser* parser, FakeTree* tree, const std::string& sheet,
                                 FakeNode* node) {
  CssSheetContext ctx = {};
  ctx.text = sheet.data();
  ctx.length = static_cast<int32_t>(sheet.size());
  Css_ParseAuthorSheet(parser, &ctx);
  CssDocument doc = tree->Document();
  const CssCascadeList* list = nullptr;
  Css_MatchElement(parser, &doc, nullptr, node, &list);
  return list;
}

bool NoBacktracking(CascadeTest*, CssParser* parser, FakeTree* tree) {
  FakeNode* outer = tree->Element(tree->root(), "div", {{"class", "outer"}});
  FakeNode* mid = tree->Element(outer, "div");
  FakeNode* inner = tree->Element(mid, "div");
  FakeNode* span = tree->Element(inner, "span");
  // A backtracking matcher would take `mid` for "div" and match.
  return MatchAfter(parser, tree, "div.outer > div span { color: red }", span) == nullptr;
}

bool LangNeverMatches(CascadeTest*, CssParser* parser, FakeTree* tree) {
  FakeNode* p = tree->Element(tree->root(), "p", {{"lang", "en"}});
  return MatchAfter(parser, tree, "p:lang(en) { color: red }", p) == nullptr;
}

bool AttributePseudoGroups(CascadeTest*, CssParser* parser, FakeTree* tree) {
  FakeNode* a = tree->Element(tree->root(), "a", {{"style", "color: red; :hover {color: blue}"}});
  const CssCascadeList* list = MatchAfter(parser, tree, "", a);
  CssCascadeCursor cursor;
  Css_CascadeCursorOpen(parser, list, 0, &cursor);  // not hovered
  uint32_t color = 0;
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1)) {
    if (r->property == CSS_PROP_COLOR) color = r->value;
  }
  return color == 0x0000FF;
}

TEST_F(CascadeTest, StatedDeviationsHold) {
  const char* root = std::getenv("LARK_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/style/tests/css_deviations.txt";
  std::ifstream file(path);
  ASSERT_TRUE(file.good()) << path;
  std::map<std::string, std::function<bool(CascadeTest*, CssParser*, FakeTree*)>> checks = {
      {"descendant-no-backtracking", NoBacktracking},
      {"lang-never-matches", LangNeverMatches},
      {"style-attribute-pseudo-groups", AttributePseudoGroups},
  };
  std::string line;
  int listed = 0;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string key = line.substr(0, line.find(' '));
    ++listed;
    auto it = checks.find(key);
    ASSERT_NE(it, checks.end()) << "no check for " << key;
    Reopen();
    FakeTree tree;
    EXPECT_TRUE(it->second(this, &parser_, &tree)) << key;
  }
  EXPECT_EQ(listed, static_cast<int>(checks.size()));
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

// The whole path: sheets fill the store, an element gets its list, the walk
// for a state gives the winners, and the page writes them into the
// element's declaration block, read back through the typed getters.
TEST_F(CascadeTest, WinnersFillAnElementsDeclarationBlock) {
  Author("p { color: red; border-top: medium solid } p:hover { color: blue } p { font: bold 12px serif }");
  FakeNode* p = tree_.Element(Body(), "p");
  const CssCascadeList* list = Match(p);
  DeclStore store;
  ASSERT_EQ(Css_InitDeclStore(&store, Css_ParserMediumBorderWidth(&parser_), nullptr), 1);
  EXPECT_EQ(Css_MediumBorderWidth(&store), 4);
  struct Row {
    uint32_t state;
    uint32_t color;
  } rows[] = {{0, 0xFF0000}, {CSS_STATE_HOVER, 0x0000FF}};
  for (const Row& r : rows) {
    CellRef block = 0;
    DeclWriter writer;
    ASSERT_EQ(Css_BeginDeclWrite(&writer, &store, &block, 0, 0x80), 1);
    CssCascadeCursor cursor;
    Css_CascadeCursorOpen(&parser_, list, r.state, &cursor);
    while (const DeclarationRecord* d = Css_NextWinningDeclaration(&cursor, 1, -1)) {
      EXPECT_EQ(Css_CopyDeclaration(&writer, d, 0x80), 1);
      Css_DeclarationApplied(&cursor);
    }
    Css_CascadeCursorRelease(&cursor);
    Css_CascadeCursorClose(&cursor);
    ASSERT_EQ(Css_EndDeclWrite(&writer), 1);
    DeclIterator it;
    Css_DeclIterBegin(&it, &block, &store);
    EXPECT_EQ(Css_GetColor(&it), r.color);
    int32_t widths[4];
    Css_GetBorderWidths(&it, widths);
    EXPECT_EQ(widths[0], 4);
    StrAtom family;
    CssFontRecord font;
    Css_GetFont(&it, &family, &font);
    EXPECT_EQ(font.weight, CSS_KW_BOLD);
    EXPECT_EQ(std::string(Str_AtomText(family)), "serif");
    Css_DeclIterEnd(&it);
    Css_ReleaseBlock(&block, &store);
  }
  Css_FreeDeclStore(&store);
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

// Source order keeps deciding ties past 32767 declarations.
TEST_F(CascadeTest, LaterRulesWinTiesInLargeSheets) {
  std::string sheet;
  for (int i = 0; i < 40000; ++i) sheet += "p{top:1px}";
  sheet += "p { top: 2px }";
  Author(sheet);
  EXPECT_EQ(Get(tree_.Element(Body(), "p"), "top"), "2px");
}

}  // namespace
}  // namespace css_test
