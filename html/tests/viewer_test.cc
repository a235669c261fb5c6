// Document lists shown by the multi-document viewer on a frame of the
// headless screen: the chosen documents become sections of one page, in the
// order chosen, each styled from its list entry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/ui/driver.h"
#include "engine/input_translation.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "html/html_layout.h"
#include "html/tests/page_view_fixture.h"
#include "html/viewer.h"
#include "markup/doc_list.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/vocabulary.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime_types.names.h"
#include "port/ui/tests/golden_screen.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/images/image_records.h"
#include "style/layout/format_driver.h"
#include "style/layout/restyle.h"

namespace {

// A 3x2 PNG.
const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03"
    "\x00\x00\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41"
    "\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41\xd2\x05\xfb\x87\xf0\xb9"
    "\x48\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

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
      // Built, and formatted as far as it was built (the format may follow
      // the build's last step in the next pass).
      if (frame_->pending_load == 0 && Html_FrameDocumentBuilt(frame_) &&
          !Lay_HasFormatWork(&frame_->viewport.tree))
        return 1;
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
  // Taps the element's box: the frame must not navigate; answers the URL and
  // the system mark of the open-URL request the host got ("", -1 for none).
  std::pair<std::string, intptr_t> Activate(CellRef node) {
    DomTree* tree = Tree();
    const auto box =
        CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord);
    EXPECT_NE(box, 0u);
    EngineMessage m;
    while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) Eng_ReleaseMessage(&m);
    Page_ActivateElement(&frame_->viewport.tree, box, nullptr);
    int32_t next = 0;
    for (int pass = 0; pass < 20; ++pass) Frm_Tick(frame_, &next);
    EXPECT_EQ(frame_->pending_load, 0);
    std::pair<std::string, intptr_t> opened{"", -1};
    while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) {
      if (m.type == ENG_MSG_OPEN_URL)
        opened = {Str_AtomText(reinterpret_cast<StrAtom>(Eng_MessageWord(&m, 5))),
                  Eng_MessageWord(&m, 10)};
      Eng_ReleaseMessage(&m);
    }
    return opened;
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
  // The leave check answers -8 with nothing to go on with.
  LayoutBinding* binding = Html_FrameLayoutBinding(frame_);
  int go_on = 1;
  ASSERT_NE(binding->handler->navigate, nullptr);
  EXPECT_EQ(binding->handler->navigate(binding, nullptr, nullptr, &go_on), -8);
  EXPECT_EQ(go_on, 0);
  // And the frame asks it: a navigation from the list page starts nothing.
  {
    LoadRequest r{};
    StrAtom url = Str_AtomFromCStr("http://127.0.0.1/away.html");
    ASSERT_EQ(Load_InitRequest(&r, &e_.loader_context, 0, LOAD_METHOD_GET, nullptr, url, 31,
                               nullptr),
              0);
    Str_AtomRelease(url);
    int started = -1;
    EXPECT_EQ(Frm_StartRequest(frame_, &r, nullptr, 0, &started), -8);
    Load_FreeRequest(&r);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(frame_->pending_load, 0);
    EXPECT_EQ(Html_FrameLayoutBinding(frame_), binding);
  }

  struct Case {
    int section;
    int32_t property;
    uint32_t keyword;
    uint32_t value;
  } cases[] = {
      {0, CSS_PROP_CLEAR, CSS_KW_BOTH, 0},
      {0, CSS_PROP_FONT_SIZE, CSS_CODE_VALUE, uint32_t(-8) & 0xFFFFFF},  // level 1: xx-small
      {0, CSS_PROP_BACKGROUND_COLOR, CSS_CODE_VALUE, 0xFFFFFF},  // none of its own: white
      {1, CSS_PROP_FONT_SIZE, CSS_CODE_VALUE, uint32_t(-5) & 0xFFFFFF},  // level 0: medium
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
  // The BODY ends on its last section's background.
  DomTree* tree = Tree();
  const auto body = CellRef(
      static_cast<DomElementPayload*>(Doc_NodePayload(tree, Doc_RootSecondChild(tree)))->renderRecord);
  ASSERT_NE(body, 0u);
  DeclRecordBuffer background{};
  background.record.property = CSS_PROP_BACKGROUND_COLOR;
  ASSERT_EQ(Css_GetElementDeclaration(&frame_->viewport.tree, body, &background), 1);
  EXPECT_EQ(background.record.kind, uint8_t{CSS_KIND_COLOR});
  EXPECT_EQ(background.record.value & 0xFFFFFF, 0xFFFF00u);
}

// Sections on a coloured BODY: one without a colour of its own shows the
// BODY's, so a last section without one leaves the BODY as it was; a section takes
// its document BODY's margin attributes as a BODY would.
TEST_F(Viewer, SectionsWithoutAColourShowTheirBodys) {
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  ASSERT_EQ(
      Eng_SetSettingText(&settings, ENG_SET_USER_SHEET_TEXT, "body { background-color: #c0d0e0 }"),
      1);
  Eng_ApplySettings(&e_, &settings, 0);
  Eng_FreeSettings(&settings);
  ASSERT_EQ(Add("http://127.0.0.1/plain.html", MIME_TEXT_HTML,
                "<body topmargin=7><p>plain</p></body>", 0),
            0);
  ASSERT_EQ(Add("http://127.0.0.1/yellow.html", MIME_TEXT_HTML,
                "<body bgcolor=#ffff00><p>yellow</p></body>", 0),
            1);
  struct Case {
    std::vector<int32_t> order;      // the entries chosen, in order
    std::vector<uint32_t> sections;  // their backgrounds
    uint32_t body;                   // the BODY's at the end
  } const cases[] = {
      {{0, 1}, {0xC0D0E0, 0xFFFF00}, 0xFFFF00},
      {{1, 0}, {0xFFFF00, 0xC0D0E0}, 0xC0D0E0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order[0]);
    Doc_DocListClearSelection(list_);
    for (int32_t position : c.order) ASSERT_EQ(Doc_DocListSelect(list_, position, 0), 1);
    ASSERT_EQ(ShowList(), 1);
    const auto background = [&](CellRef node) -> uint32_t {
      const auto record =
          CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(Tree(), node))->renderRecord);
      DeclRecordBuffer b{};
      b.record.property = CSS_PROP_BACKGROUND_COLOR;
      EXPECT_EQ(Css_GetElementDeclaration(&frame_->viewport.tree, record, &b), 1);
      return b.record.value & 0xFFFFFF;
    };
    for (size_t i = 0; i < c.sections.size(); ++i)
      EXPECT_EQ(background(Section(int(i))), c.sections[i]) << i;
    EXPECT_EQ(background(Doc_RootSecondChild(Tree())), c.body);
    const int plain = c.order[0] == 0 ? 0 : 1;
    const DeclarationRecord margin = Declared(Section(plain), CSS_PROP_MARGIN_TOP);
    EXPECT_EQ(margin.keyword, CSS_CODE_VALUE);
    EXPECT_EQ(margin.value, 7u);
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
  // A finished load is copied in under its URL, replacing that document.
  LoadHandle memory = nullptr;
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/a.html");
  ASSERT_EQ(Load_NewMemoryHandle(&e_.loader_context, url, MIME_TEXT_PLAIN, CS_UTF8, 0, &memory), 0);
  Str_AtomRelease(url);
  ASSERT_EQ(Load_AppendMemoryData(memory, "copied", 6), 1);
  EXPECT_EQ(Doc_DocListAddLoad(list_, memory), -1);  // not finished yet
  Load_FinishMemoryData(memory);
  EXPECT_EQ(Doc_DocListAddLoad(list_, memory), 0);
  EXPECT_EQ(Doc_DocListType(list_, 0), MIME_TEXT_PLAIN);
  Load_ReleaseHandle(memory);
  // Four documents at most are shown.
  for (int i = 0; i < DOC_LIST_MAX_SELECTED; ++i) EXPECT_EQ(Doc_DocListSelect(list_, 0, i), 1);
  EXPECT_EQ(Doc_DocListSelect(list_, 0, 9), 0);
  EXPECT_EQ(Doc_DocListSelected(list_, 3), 0);
  EXPECT_EQ(Doc_DocListSelected(list_, 4), -1);
  Doc_DocListClearSelection(list_);
  EXPECT_EQ(Doc_DocListSelected(list_, 0), -1);
  EXPECT_EQ(Doc_DocListSetLevel(list_, 0, 8), 0);
}

// A tapped link in a section does not navigate the frame: the host hears
// of its URL, and whether the link lies in a system section.
TEST_F(Viewer, ALinkInASectionIsHandedToTheHost) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML, "<a id=s href='next.html'>next</a>",
                DOC_LIST_SYSTEM),
            0);
  ASSERT_EQ(Add("http://127.0.0.1/b.html", MIME_TEXT_HTML, "<a href='x/other.html'>other</a>", 0),
            1);
  ASSERT_EQ(Doc_DocListSelect(list_, 0, 0), 1);
  ASSERT_EQ(Doc_DocListSelect(list_, 1, 0), 1);
  ASSERT_EQ(ShowList(), 1);
  struct Case {
    int section;
    const char* url;
    intptr_t system;
  } cases[] = {{0, "http://127.0.0.1/next.html", 1}, {1, "http://127.0.0.1/x/other.html", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    DomTree* tree = Tree();
    const CellRef anchor = Coll_TreeLinks(&tree->store, Section(c.section))->first_child;
    ASSERT_EQ(Doc_HtmlTagOf(tree, anchor), HTML_TAG_A);
    EXPECT_EQ(Activate(anchor), std::make_pair(std::string(c.url), c.system));
  }
}

// An entry flagged 0x80 makes the links of its section take no focus; the
// other sections' links keep theirs.
TEST_F(Viewer, ASectionsLinksMayTakeNoFocus) {
  struct Case {
    uint32_t flags;
    bool focusable;
  } const cases[] = {{0x80, false}, {0, true}, {0x80, false}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string url = "http://127.0.0.1/" + std::to_string(i) + ".html";
    ASSERT_EQ(Add(url, MIME_TEXT_HTML, "<a href='x.html'>x</a>", 0), int32_t(i));
    Doc_DocListFlags(list_, int32_t(i), cases[i].flags, DOC_LIST_FLAGS_SET);
    ASSERT_EQ(Doc_DocListSelect(list_, int32_t(i), 0), 1);
  }
  ASSERT_EQ(ShowList(), 1);
  DomTree* tree = Tree();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CellRef anchor = Coll_TreeLinks(&tree->store, Section(int(i)))->first_child;
    ASSERT_EQ(Doc_HtmlTagOf(tree, anchor), HTML_TAG_A);
    const auto box =
        CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, anchor))->renderRecord);
    const CellRef element = Page_ElementPageRecord(&frame_->viewport.tree, box);
    ASSERT_NE(element, 0u);
    EXPECT_EQ((Page_ElementAt(&frame_->page, element)->flags & PEL_UNFOCUSABLE) == 0,
              cases[i].focusable);
  }
  EXPECT_FALSE(frame_->page.flags & PAGE_NOT_FOCUSABLE) << "the flag ends with its section";
}

// A form in a section is not submitted by the frame: the host is asked to
// open its request, with the data set as the query, and hears whether the
// form lies in a system section.
TEST_F(Viewer, AFormInASectionIsHandedToTheHost) {
  struct Case {
    uint32_t flags;  // the entry's
    intptr_t system;
  } const cases[] = {{0, 0}, {DOC_LIST_SYSTEM, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                  "<form action='find'><input name=q value='two words'>"
                  "<input type=submit value=Go></form>",
                  c.flags),
              0);
    Doc_DocListFlags(list_, 0, DOC_LIST_SYSTEM, DOC_LIST_FLAGS_CLEAR);
    Doc_DocListFlags(list_, 0, c.flags, DOC_LIST_FLAGS_SET);
    ASSERT_EQ(Doc_DocListFlags(list_, 0, 0, DOC_LIST_FLAGS_READ) & DOC_LIST_SYSTEM, c.flags);
    Doc_DocListClearSelection(list_);
    ASSERT_EQ(Doc_DocListSelect(list_, 0, 0), 1);
    ASSERT_EQ(ShowList(), 1);
    const std::vector<CellRef> inputs = Elements(HTML_TAG_INPUT);
    const CellRef submit = inputs.empty() ? 0 : inputs.back();
    ASSERT_NE(submit, 0u);
    EXPECT_EQ(Activate(submit),
              std::make_pair(std::string("http://127.0.0.1/find?q=two+words"), c.system));
  }
}

// Images come from the list: one it holds is decoded from there, one it
// does not is a missing image that loads nothing, and the host hears of it.
TEST_F(Viewer, ImagesComeFromTheList) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                "<img src='pic.png'> <img src='missing.png'>", 0),
            0);
  ASSERT_EQ(Add("http://127.0.0.1/pic.png", MIME_IMAGE_PNG, std::string(kPng, sizeof kPng - 1), 0),
            1);
  ASSERT_EQ(Doc_DocListSelect(list_, 0, 0), 1);
  EngineMessage m;
  while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) Eng_ReleaseMessage(&m);
  ASSERT_EQ(ShowList(), 1);
  for (int pass = 0; pass < 200 && !Html_FrameImagesSettled(frame_); ++pass) {
    int32_t next = 0;
    Frm_Tick(frame_, &next);
  }
  PageObject* page = &frame_->page;
  StrAtom pic = Str_AtomFromCStr("http://127.0.0.1/pic.png");
  StrAtom missing = Str_AtomFromCStr("http://127.0.0.1/missing.png");
  const CellRef shown = Paint_FindImage(page, pic);
  const CellRef absent = Paint_FindImage(page, missing);
  ASSERT_NE(shown, 0u);
  ASSERT_NE(absent, 0u);
  EXPECT_EQ(Paint_Image(page, shown)->flags & IMG_REC_FAILED, 0u);
  EXPECT_EQ(Paint_Image(page, shown)->width, 3);
  EXPECT_NE(Paint_Image(page, absent)->flags & IMG_REC_FAILED, 0u);
  std::vector<std::string> told;
  while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) {
    if (m.type == ENG_MSG_ELEMENT_TEXT)
      told.push_back(Str_AtomText(reinterpret_cast<StrAtom>(Eng_MessageWord(&m, 5))));
    Eng_ReleaseMessage(&m);
  }
  EXPECT_EQ(told, std::vector<std::string>{"http://127.0.0.1/missing.png"});
  Str_AtomRelease(pic);
  Str_AtomRelease(missing);
}

// A view whose host lets images load as a page's do fetches an IMG by its
// URL: one the list does not hold is no missing image and the host is not
// told of it.
TEST_F(Viewer, ImagesLoadAsAPagesWhenTheViewSaysSo) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML, "<img src='missing.png' width=10 height=10>", 0),
            0);
  ASSERT_EQ(Doc_DocListSelect(list_, 0, 0), 1);
  frame_->view->extension_flags |= VIEW_EXT_VIEWER_IMAGES_LOAD;
  EngineMessage m;
  while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) Eng_ReleaseMessage(&m);
  ASSERT_EQ(ShowList(), 1);
  StrAtom missing = Str_AtomFromCStr("http://127.0.0.1/missing.png");
  const CellRef image = Paint_FindImage(&frame_->page, missing);
  Str_AtomRelease(missing);
  ASSERT_NE(image, 0u);
  EXPECT_NE(Paint_Image(&frame_->page, image)->load, nullptr);
  int told = 0;
  while (Eng_GetMessageCount(&e_) > 0 && Eng_TakeMessage(&e_, 0, &m)) {
    if (m.type == ENG_MSG_ELEMENT_TEXT) ++told;
    Eng_ReleaseMessage(&m);
  }
  EXPECT_EQ(told, 0);
  frame_->view->extension_flags &= ~uint32_t{VIEW_EXT_VIEWER_IMAGES_LOAD};
}

// An entry's flags rule the image made of it: one kept for system
// sections loads there under no URL and is refused to a user section; one
// not available still loads but is not offered as available; one not
// usable is refused (a missing image); a plain one loads under its URL,
// in the loader's high-priority class when its entry asks for it.
TEST_F(Viewer, AnEntrysFlagsRuleTheImageMadeOfIt) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                "<img src='own.png'><img src='dim.png'><img src='no.png'><img src='plain.png'>"
                "<img src='own.png'>",
                DOC_LIST_SYSTEM),
            0);
  ASSERT_EQ(Add("http://127.0.0.1/b.html", MIME_TEXT_HTML, "<img src='own.png'>", 0), 1);
  struct Entry {
    const char* url;
    uint32_t flags;
  } const entries[] = {{"http://127.0.0.1/own.png", 0x2},
                       {"http://127.0.0.1/dim.png", 0x4},
                       {"http://127.0.0.1/no.png", 0x8},
                       {"http://127.0.0.1/plain.png", 0x10}};
  for (const Entry& entry : entries) {
    const int32_t at = Add(entry.url, MIME_IMAGE_PNG, std::string(kPng, sizeof kPng - 1), 0);
    ASSERT_GE(at, 2);
    Doc_DocListFlags(list_, at, entry.flags, DOC_LIST_FLAGS_SET);
  }
  ASSERT_EQ(Doc_DocListSelect(list_, 0, 0), 1);
  ASSERT_EQ(Doc_DocListSelect(list_, 1, 0), 1);
  ASSERT_EQ(ShowList(), 1);
  const std::vector<CellRef> images = Elements(HTML_TAG_IMG);
  ASSERT_EQ(images.size(), 6u);
  PageObject* page = &frame_->page;
  struct Case {
    const char* what;
    const char* url;  // the record's URL
    bool loads;
    uint32_t flags;  // of the record's, those asked for
    bool priority;   // fetched in the high-priority class
  } const cases[] = {
      {"system-only, in a system section", "", true, 0, false},
      {"not available", "http://127.0.0.1/dim.png", true, IMG_REC_UNAVAILABLE, false},
      {"not usable", "http://127.0.0.1/no.png", false, IMG_REC_FAILED | IMG_REC_NOT_LOADABLE,
       false},
      {"plain, fetched first", "http://127.0.0.1/plain.png", true, 0, true},
      {"system-only, again in the system section", "", true, 0, false},
      {"system-only, in a user section", "http://127.0.0.1/own.png", false,
       IMG_REC_FAILED | IMG_REC_NOT_LOADABLE, false},
  };
  for (size_t i = 0; i < images.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const CellRef use = Html_FrameImageUse(frame_, images[i]);
    ASSERT_NE(use, 0u);
    const ImageRecord* record = Paint_Image(page, Paint_UseRecord(page, use));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->url ? Str_AtomText(record->url) : "", c.url);
    EXPECT_EQ(record->load != nullptr, c.loads);
    EXPECT_EQ(record->flags & (IMG_REC_UNAVAILABLE | IMG_REC_FAILED | IMG_REC_NOT_LOADABLE),
              c.flags);
    // Only the entry flagged for it is fetched in the high-priority class.
    if (record->load != nullptr && record->load->job != nullptr) {
      EXPECT_EQ((record->load->job->sched_flags & JOB_SCHED_HIGH_PRIORITY) != 0, c.priority);
    }
  }
  // The second system image of the entry is the first one's record.
  EXPECT_EQ(Paint_UseRecord(page, Html_FrameImageUse(frame_, images[4])),
            Paint_UseRecord(page, Html_FrameImageUse(frame_, images[0])));
}

// Two sections on the screen: a system one at its entry's level 1
// (xx-small) on white, its links in the document's LINK colour, then a user
// one on its BODY's yellow at medium, the plain text as preformatted lines;
// the BODY between the sections takes the last one's yellow.
TEST_F(Viewer, SectionsShowOnTheScreen) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML,
                "<title>Help</title><body link=#008000><h3>Help pages</h3><p>Small print of "
                "the system part, wrapped to the frame.</p><a href=b.html>a link</a>",
                DOC_LIST_SYSTEM | DOC_LIST_MERGE_HEAD),
            0);
  ASSERT_EQ(Doc_DocListSetLevel(list_, 0, 1), 1);
  ASSERT_EQ(Add("http://127.0.0.1/notes.txt", MIME_TEXT_PLAIN,
                "Notes of the user\n  indented line\nsee http://127.0.0.1/x", 0),
            1);
  ASSERT_EQ(Add("http://127.0.0.1/c.html", MIME_TEXT_HTML,
                "<body bgcolor=#ffff80 text=#800000><b>Yellow</b> part in dark red</body>", 0),
            2);
  for (int32_t position : {0, 1, 2}) ASSERT_EQ(Doc_DocListSelect(list_, position, 0), 1);
  ASSERT_EQ(ShowList(), 1);
  RepaintView();
  golden::ExpectScreenMatches("html/tests/golden", "viewer_sections_240x320");
}

// A list with nothing chosen is no page: the load is refused, nothing built.
TEST_F(Viewer, NothingChosenBuildsNothing) {
  ASSERT_EQ(Add("http://127.0.0.1/a.html", MIME_TEXT_HTML, "<p>a", 0), 0);
  EXPECT_EQ(ShowList(), 0);
}

}  // namespace
