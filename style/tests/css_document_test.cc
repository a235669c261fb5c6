// The cascade end to end over a real document: default, user and author
// sheets fill the rule store, the HTML sink builds the tree, every element
// gets its cascade list through the tree store's access, a walk per state
// gives the winners, a style attribute joins in, and the writer prints the
// winners back as declarations.
#include <map>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/tests/sink_harness.h"
#include "style/css_dom_access.h"
#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

using Map = std::map<std::string, std::string>;

const char kPage[] =
    "<html><head><title>t</title></head><body>\n"
    "<p id=intro class=\"Lead\">Hello <a id=home href=\"/\">home</a> and "
    "<a id=away href=\"http://x/\" style=\"top: 8px\">away</a></p>\n"
    "<div id=box style=\"color: teal; width: 3px; :hover { color: &#x72;ed }\">box</div>\n"
    "<p id=plain>plain <em id=em>em</em></p>\n"
    "</body></html>";

class DocumentCascadeTest : public CssFixture {
 protected:
  void SetUp() override {
    default_sheet_ =
        "p { height: 9px } a { width: 1px } a:link { color: blue } a:visited { color: purple }";
    user_sheet_ = "a:focus { color: olive !important } a:hover { top: 2px }";
    Open();
    Author(
        "p.lead { height: 4px } p a:hover { color: red } a:focus { color: lime }"
        "#home:before { left: 5px } #home:after { left: 6px } div { color: gray; height: 7px }"
        "p > em { z-index: 2 } a + a { right: 1px }");
    sink_test::ParseResult parsed = doc_.Parse(kPage);
    ASSERT_FALSE(parsed.failed);
    document_ = Css_DomDocument(doc_.tree());
  }

  // The element with the id attribute, in document order.
  CellRef ById(const std::string& id) { return Find(doc_.tree()->store.root, id); }
  CellRef Find(CellRef node, const std::string& id) {
    DomTree* tree = doc_.tree();
    int32_t offset = 0;
    int32_t length = 0;
    if (Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT &&
        Doc_GetAttribute(tree, node, "id", 2, -1, &offset, &length) && offset >= 0 &&
        std::string(Doc_TextBase(tree) + offset, size_t(length)) == id) {
      return node;
    }
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      if (CellRef found = Find(c, id)) return found;
    }
    return 0;
  }

  const CssCascadeList* MatchId(const std::string& id) {
    CellRef node = ById(id);
    EXPECT_NE(node, 0u) << id;
    const CssCascadeList* list = nullptr;
    EXPECT_EQ(Css_MatchElement(&parser_, &document_, nullptr, Css_DomNode(node), &list), 1);
    return list;
  }

  // The winners of a walk written back by the writer, in walk order.
  std::string WrittenWinners(const CssCascadeList* list, uint32_t state) {
    StrBuf buf = Str_BufFromBytes("", 0);
    StrBuilder b;
    Str_BuilderBegin(buf, &b);
    CssCascadeCursor cursor;
    Css_CascadeCursorOpen(&parser_, list, state, &cursor);
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1)) {
      EXPECT_EQ(Css_DeclarationText(buf, &b, r, 0), 1);
    }
    Css_CascadeCursorClose(&cursor);
    Str_BuilderEnd(buf, &b);
    return BufText(buf);
  }

  sink_test::SinkDocument doc_;
  CssDocument document_ = {};
};



TEST_F(DocumentCascadeTest, WinnersPerElementAndState) {
  struct Row {
    const char* id;
    uint32_t state;
    Map want;
  } rows[] = {
      {"intro", 0, {{"height", "4px"}}},
      {"intro", CSS_STATE_HOVER, {{"height", "4px"}}},
      {"plain", 0, {{"height", "9px"}}},
      {"em", 0, {{"z-index", "2"}}},
      {"home", 0, {{"width", "1px"}}},
      {"home", CSS_STATE_LINK, {{"color", "#0000ff"}, {"width", "1px"}}},
      {"home", CSS_STATE_VISITED, {{"color", "#800080"}, {"width", "1px"}}},
      {"home", CSS_STATE_LINK | CSS_STATE_HOVER,
       {{"color", "#ff0000"}, {"top", "2px"}, {"width", "1px"}}},
      {"home", CSS_STATE_FOCUS, {{"color", "#808000"}, {"width", "1px"}}},
      // A pseudo-element's walk gives only its own declarations.
      {"home", CSS_STATE_BEFORE, {{"left", "5px"}}},
      {"home", CSS_STATE_AFTER, {{"left", "6px"}}},
      {"away", 0, {{"right", "1px"}, {"top", "8px"}, {"width", "1px"}}},
      {"away", CSS_STATE_HOVER, {{"color", "#ff0000"}, {"right", "1px"}, {"top", "8px"},
                                 {"width", "1px"}}},
      // The attribute's ":hover" group (its "red" written as a character
      // reference) applies in every state, after the plain declarations.
      {"box", 0, {{"color", "#ff0000"}, {"height", "7px"}, {"width", "3px"}}},
      {"box", CSS_STATE_HOVER, {{"color", "#ff0000"}, {"height", "7px"}, {"width", "3px"}}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Winners(MatchId(r.id), r.state), r.want) << r.id << " state " << r.state;
  }
}

TEST_F(DocumentCascadeTest, ListsAreSharedAcrossTheDocument) {
  EXPECT_EQ(MatchId("intro"), MatchId("intro"));
  EXPECT_NE(MatchId("intro"), MatchId("plain"));
  EXPECT_NE(MatchId("home"), MatchId("away"));  // the style attribute and the sibling rule
}

TEST_F(DocumentCascadeTest, TheWriterPrintsTheWinnersBack) {
  // In walk order: by origin and weight, then source order.
  EXPECT_EQ(WrittenWinners(MatchId("box"), 0), "height: 7px; width: 3px; color: #ff0000; ");
  EXPECT_EQ(WrittenWinners(MatchId("home"), CSS_STATE_FOCUS), "width: 1px; color: #808000; ");
  // The whole list of an element as text.
  StrBuf text = Css_DeclarationsText(&parser_.store, MatchId("intro"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(BufText(text), "height: 4px; ");
}


// Every element's winners, written back and read again as its only style,
// give the same winners.
TEST_F(DocumentCascadeTest, WrittenWinnersReadBackAsStyleAttributes) {
  const char* const ids[] = {"intro", "plain", "em", "home", "away", "box"};
  std::vector<std::pair<std::string, Map>> written;
  for (const char* id : ids) {
    const CssCascadeList* list = MatchId(id);
    written.emplace_back(WrittenWinners(list, CSS_STATE_LINK), Winners(list, CSS_STATE_LINK));
  }
  default_sheet_.clear();
  user_sheet_.clear();
  Reopen();
  for (const auto& [text, want] : written) {
    sink_test::SinkDocument again;
    ASSERT_FALSE(again.Parse("<p style=\"" + text + "\">x</p>").failed);
    CssDocument document = Css_DomDocument(again.tree());
    const CssCascadeList* list = nullptr;
    ASSERT_EQ(Css_MatchElement(&parser_, &document, nullptr,
                               Css_DomNode(again.Find(HTML_TAG_P)), &list), 1);
    EXPECT_EQ(Winners(list), want) << text;
  }
}

// A length whose unit makes it larger than any number a sheet can give
// saturates at the largest whole one, so its written form reads back the
// same.
TEST_F(DocumentCascadeTest, ConvertedLengthsSaturateAsTheyAreWritten) {
  const struct {
    const char* style;
    const char* written;
  } cases[] = {
      {"line-height: 133333in", "line-height: 32767px; "},
      {"width: 99999cm", "width: 32767px; "},
      {"margin-left: -5000pc", "margin-left: -32767px; "},
      {"width: 2in", "width: 192px; "},
  };
  default_sheet_.clear();
  user_sheet_.clear();
  Reopen();
  for (const auto& c : cases) {
    std::string text = c.style;
    for (int pass = 0; pass < 2; ++pass) {
      sink_test::SinkDocument doc;
      ASSERT_FALSE(doc.Parse("<p style=\"" + text + "\">x</p>").failed);
      CssDocument document = Css_DomDocument(doc.tree());
      const CssCascadeList* list = nullptr;
      ASSERT_EQ(Css_MatchElement(&parser_, &document, nullptr, Css_DomNode(doc.Find(HTML_TAG_P)),
                                 &list),
                1);
      text = WrittenWinners(list, 0);
      EXPECT_EQ(text, c.written) << c.style << " pass " << pass;
    }
  }
}

}  // namespace
}  // namespace css_test

namespace css_test {
namespace {

// A text store large enough to move: the style attribute's value is read
// from it while decoding allocates, and every list still comes out whole.
TEST_F(CssFixture, StyleAttributesOfAMovableTextStore) {
  Author("p { height: 1px } .c { width: 2px }");
  sink_test::SinkDocument doc;
  std::string page = "<p id=a>" + std::string(5000, 'x') + "</p>";
  for (int i = 0; i < 20; ++i) {
    page += "<p class=c style=\"top: &#x3" + std::to_string(i % 10) + ";px; left: " +
            std::to_string(i) + "px\">y</p>";
  }
  ASSERT_FALSE(doc.Parse(page).failed);
  DomTree* tree = doc.tree();
  CssDocument document = Css_DomDocument(tree);
  CellRef body = Doc_RootSecondChild(tree);
  ASSERT_NE(body, 0u);
  Mem_SetMoveOnAllocate(1);
  std::vector<Map> got;
  for (CellRef c = Coll_TreeLinks(&tree->store, body)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    const CssCascadeList* list = nullptr;
    EXPECT_EQ(Css_MatchElement(&parser_, &document, nullptr, Css_DomNode(c), &list), 1);
    got.push_back(Winners(list));
  }
  Mem_SetMoveOnAllocate(0);
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(got[0], (Map{{"height", "1px"}}));
  for (int k = 0; k < 20; ++k) {
    Map want = {{"height", "1px"},
                {"width", "2px"},
                {"top", std::to_string(k % 10) + "px"},
                {"left", std::to_string(k) + "px"}};
    EXPECT_EQ(got[size_t(k) + 1], want) << k;
  }
}

}  // namespace
}  // namespace css_test
