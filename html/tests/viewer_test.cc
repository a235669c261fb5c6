// Document lists shown by the multi-document viewer on a frame of the
// headless screen: the chosen documents become sections of one page, in the
// order chosen, each styled from its list entry.
#include <gtest/gtest.h>

#include <string>

#include "engine/navigation.h"
#include "html/html_layout.h"
#include "html/tests/page_view_fixture.h"
#include "html/viewer.h"
#include "markup/doc_list.h"
#include "markup/html_dom.h"
#include "markup/vocabulary.h"
#include "net/mime_types.names.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"

namespace {

class Viewer : public HtmlPageViewTest {
 protected:
  void SetUp() override {
    HtmlPageViewTest::SetUp();
    list_ = Doc_NewDocList(&e_.doc_lists, 0);
    ASSERT_NE(list_, nullptr);
    StrAtom url = Str_AtomFromCStr("http://127.0.0.1/list");
    ASSERT_EQ(Doc_DocListSetUrl(list_, url), 1);
    Str_AtomRelease(url);
  }
  void TearDown() override {
    Doc_ReleaseDocList(list_);
    HtmlPageViewTest::TearDown();
  }
  int32_t Add(const std::string& url, int32_t type, const std::string& body, uint32_t flags) {
    return Doc_DocListAdd(list_, url.data(), int32_t(url.size()), type, body.data(),
                          int32_t(body.size()), flags);
  }
  // Loads the list's root document into the frame; 1 when the page is built.
  int ShowList() {
    LoadHandle root = nullptr;
    if (Doc_DocListOpen(list_, -1, &root) != 0) return 0;
    Frm_Stop(frame_, FRAME_STOP_LOADS);
    Frm_SetLoadContext(frame_, root);
    for (int pass = 0; pass < 2000; ++pass) {
      int32_t next = 0;
      if (Frm_Tick(frame_, &next) == NAV_TICK_READY) {
        e_.views.frames.dispatch(frame_);
        continue;
      }
      if (frame_->pending_load == 0 && Html_FrameDocumentBuilt(frame_)) return 1;
    }
    return 0;
  }
  DomTree* Tree() { return Html_FrameDocumentTree(frame_); }
  // The tree as tags and text, "section(0)" for a section of entry 0.
  std::string Dump(CellRef node) {
    DomTree* tree = Tree();
    if (node == 0) return "(none)";
    const DomNodeType* type = Doc_NodeType(tree, node);
    std::string out;
    if (type->kind == DOM_KIND_TEXT) {
      auto* text = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
      std::string t(Doc_TextBase(tree) + text->offset, size_t(text->length));
      return t.find_first_not_of(" \n") == std::string::npos ? "" : "'" + t + "'";
    }
    if (type->kind != DOM_KIND_ELEMENT) return "";
    const int32_t tag = Doc_HtmlTagOf(tree, node);
    NameText name;
    Doc_HtmlElementInfo(Doc_NodePayload(tree, node), &name);
    out = tag == HTML_PSEUDO_VIEWER_SYSTEM ? "system" : tag == HTML_PSEUDO_VIEWER_USER ? "user"
                                                                                      : Lower(name);
    std::string inner;
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      std::string part = Dump(c);
      if (part.empty()) continue;
      inner += (inner.empty() ? "" : " ") + part;
    }
    return inner.empty() ? out : out + "(" + inner + ")";
  }
  static std::string Lower(const NameText& name) {
    std::string s(reinterpret_cast<const char*>(name.text), size_t(name.length));
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // The n-th section element of the page's body.
  CellRef Section(int n) {
    DomTree* tree = Tree();
    CellRef body = Doc_RootSecondChild(tree);
    for (CellRef c = Coll_TreeLinks(&tree->store, body)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      if (Doc_HtmlTagOf(tree, c) >= HTML_PSEUDO_VIEWER_SYSTEM && n-- == 0) return c;
    return 0;
  }
  // A declaration the frame's layout handler writes for the element.
  DeclarationRecord Declared(CellRef node, int32_t property) {
    auto* state = reinterpret_cast<HtmlLayoutState*>(Html_FrameLayoutBinding(frame_));
    CellRef block = 0;
    EXPECT_EQ(Html_BuildElementDecls(state, node, nullptr, 0, &block), 1);
    DeclIterator iter = {};
    DeclarationRecord found = {};
    if (block && Css_DeclIterBegin(&iter, &block, state->page.decls)) {
      if (const DeclarationRecord* r = Css_FindDeclaration(&iter, property)) found = *r;
    }
    Css_ReleaseBlock(&block, state->page.decls);
    return found;
  }
  DocList* list_ = nullptr;
};

TEST_F(Viewer, ChosenDocumentsBecomeSectionsInTheirOrder) {
  const int32_t page = Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                           "<title>A</title><body bgcolor=#ffff00><p>first</p></body>", 0);
  const int32_t notes = Add("http://127.0.0.1/notes.txt", MIME_TEXT_PLAIN, "plain words", 0);
  const int32_t unused = Add("http://127.0.0.1/unused.html", MIME_TEXT_HTML, "<p>never", 0);
  ASSERT_EQ(page, 0);
  ASSERT_EQ(notes, 1);
  ASSERT_EQ(unused, 2);
  // Adding a URL again replaces its document in place.
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                "<title>A</title><body bgcolor=#ffff00><p>second</p></body>", 0),
            0);
  ASSERT_EQ(Doc_DocListFlags(list_, page, DOC_LIST_SYSTEM | DOC_LIST_MERGE_HEAD,
                             DOC_LIST_FLAGS_SET),
            DOC_LIST_SYSTEM | DOC_LIST_MERGE_HEAD);
  ASSERT_EQ(Doc_DocListSetLevel(list_, notes, 1), 1);
  ASSERT_EQ(Doc_DocListSelect(list_, notes, 0), 1);
  ASSERT_EQ(Doc_DocListSelect(list_, page, 0), 1);
  ASSERT_EQ(ShowList(), 1);
  EXPECT_EQ(Dump(Doc_RootElement(Tree())),
            "html(head(title('A')) body(user(pre('plain words')) system(p('second'))))");

  struct Case {
    int section;
    int32_t property;
    uint32_t keyword;
    uint32_t value;
  } cases[] = {
      {0, CSS_PROP_CLEAR, CSS_KW_BOTH, 0},
      {0, CSS_PROP_FONT_SIZE, CSS_KW_XX_SMALL, 0},           // level 1
      {0, CSS_PROP_BACKGROUND_COLOR, CSS_CODE_VALUE, 0xFFFFFF},  // none of its own: white
      {1, CSS_PROP_FONT_SIZE, CSS_KW_MEDIUM, 0},             // level 0
      {1, CSS_PROP_BACKGROUND_COLOR, CSS_CODE_VALUE, 0xFFFF00},  // its BODY's colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("section " + std::to_string(c.section) + " property " +
                 std::to_string(c.property));
    const DeclarationRecord r = Declared(Section(c.section), c.property);
    EXPECT_EQ(r.keyword, c.keyword);
    if (c.keyword == CSS_CODE_VALUE) {
      EXPECT_EQ(r.value & 0xFFFFFF, c.value);
    }
  }
}

TEST_F(Viewer, TheListServesItsDocumentsByUrl) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML, "<p>a", 0), 0);
  EXPECT_EQ(Doc_DocListFind(list_, "http://127.0.0.1/a.html", 23), 0);
  EXPECT_EQ(Doc_DocListFind(list_, "http://127.0.0.1/b.html", 23), -1);
  EXPECT_EQ(Doc_DocListType(list_, 0), MIME_TEXT_HTML);
  EXPECT_EQ(Doc_DocListType(list_, 1), -1);
  LoadHandle h = nullptr;
  EXPECT_EQ(Doc_DocListOpen(list_, 5, &h), -5);
  ASSERT_EQ(Doc_DocListOpen(list_, 0, &h), 0);
  EXPECT_EQ(Doc_DocListOfLoad(h, &e_.doc_lists), list_);
  Load_ReleaseHandle(h);
  // Four documents at most are shown.
  for (int i = 0; i < DOC_LIST_MAX_SELECTED; ++i) EXPECT_EQ(Doc_DocListSelect(list_, 0, i), 1);
  EXPECT_EQ(Doc_DocListSelect(list_, 0, 9), 0);
  EXPECT_EQ(Doc_DocListSelected(list_, 3), 0);
  EXPECT_EQ(Doc_DocListSelected(list_, 4), -1);
  Doc_DocListClearSelection(list_);
  EXPECT_EQ(Doc_DocListSelected(list_, 0), -1);
  EXPECT_EQ(Doc_DocListSetLevel(list_, 0, 8), 0);
}

// A list with nothing chosen is no page: the load is refused, nothing built.
TEST_F(Viewer, NothingChosenBuildsNothing) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML, "<p>a", 0), 0);
  EXPECT_EQ(ShowList(), 0);
}

}  // namespace
