// Pages that change after they are shown, end to end on the headless
// screen: a served page's hover and focus rules repaint a link in its new
// colours when the pen presses it and the focus moves to it, and lose them
// again when the pen leaves; DOM edits made through the document's entry
// points, as the bindings will make them, leave the screen showing what the
// page written in its final form shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/ui.h"
#include "base/mem.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/view_commands.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "html/dom_changes.h"
#include "html/element_start_end.h"
#include "html/forms/form_page.h"
#include "html/html_frames.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/layout_handler.h"
#include "markup/script_text.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime_types.names.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_window.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/dom_lookup.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

const char kStatesPage[] =
    "<html><head><style>\n"
    "body { margin: 0; background: #ffffff }\n"
    "a { display: block; height: 40px; color: #0000cc; font-size: 30px }\n"
    "a:hover { color: #ff0000 }\n"
    "a:focus { background: #ffff00 }\n"
    "</style></head><body><a href='next.html'>MMMM</a><p>below</p></body></html>\n";

class PageStates : public shelltest::WithServer<Program> {
 protected:
  void SetUp() override {
    width_ = 240;
    height_ = 320;
    Program::SetUp();
  }
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    WithServer::TearDown();
  }
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("states.html", kStatesPage);
    files_.Write("next.html", "<html><body>elsewhere</body></html>\n");
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  bool Shows(const std::string& path) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && std::string(Str_AtomText(shown)) == Url(path);
  }
  // Opens the path and runs until its document is built and painted.
  bool Open(const std::string& path) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) != 1) return false;
    const bool ok = shelltest::RunUntil(
        [&] { return Shows(path) && Html_FrameDocumentBuilt(Top()) && Idle(); }, 20);
    Settle();
    return ok;
  }
  // Runs the program's timers until formatting and painting are done.
  void Settle() {
    shelltest::RunUntil([&] { return false; }, 0);
    for (int i = 0; i < 50; ++i) Drv_Advance(20);
    Drv_RunUntilIdle();
  }
  // The page view's top left corner on the screen.
  POINT Origin() {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return POINT{r.left, r.top};
  }
  // Pixels of the page view's top `rows` rows near the colour.
  int Count(COLORREF colour, int32_t rows = 40) {
    const POINT o = Origin();
    int n = 0;
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < 200; ++x) {
        COLORREF c = Drv_Pixel(o.x + x, o.y + y);
        if (std::abs(GetRValue(c) - GetRValue(colour)) <= 8 &&
            std::abs(GetGValue(c) - GetGValue(colour)) <= 8 &&
            std::abs(GetBValue(c) - GetBValue(colour)) <= 8)
          ++n;
      }
    }
    return n;
  }
  // The page record of the link to the path.
  CellRef LinkRecord(const std::string& path) {
    PageObject* page = &Top()->page;
    for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r != 0;) {
      const CellRef child = Page_FindChildRecord(page, r, 0, PNR_LINK);
      StrAtom url = nullptr;
      if (child != 0 && Page_GetLinkRecordUrl(page, child, &url) && Url(path) == Str_AtomText(url))
        return r;
      const TreeLinks* l = Coll_TreeLinks(&page->store, r);
      r = l->next != Coll_TreeLinks(&page->store, page->page_records)->first_child ? l->next : 0;
    }
    return 0;
  }
  void Listen() {
    listener_.Attach(core_);
    core_->m_listener = &listener_;
  }

  ApprovingListener listener_;
};

constexpr COLORREF kRed = RGB(0xff, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xcc);
constexpr COLORREF kYellow = RGB(0xff, 0xff, 0);

TEST_F(PageStates, HoverAndFocusRulesRepaintTheLink) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("states.html"));
  EXPECT_GT(Count(kBlue), 20);
  EXPECT_EQ(Count(kRed), 0);
  EXPECT_EQ(Count(kYellow), 0);

  // The focus moves to the link: its focus rule's background is painted.
  const CellRef link = LinkRecord("next.html");
  ASSERT_NE(link, 0u);
  Page_SetFocus(View(), Top(), intptr_t(link), 0, 0, 0);
  Settle();
  EXPECT_GT(Count(kYellow), 400);
  EXPECT_EQ(Count(kRed), 0);

  // The pen comes over the link and presses it: it is hovered, its text
  // turns red.
  const POINT o = Origin();
  Drv_PenMove(o.x + 10, o.y + 20);
  Drv_PenDown(o.x + 10, o.y + 20);
  Settle();
  EXPECT_GT(Count(kRed), 20);
  EXPECT_EQ(Count(kBlue), 0);

  // The pen drags away and leaves the screen: the hover ends, the link is
  // followed nowhere and keeps the focus.
  Drv_PenMove(o.x + 10, o.y + 60);
  Drv_PenUp(o.x + 10, o.y + 60);
  Settle();
  EXPECT_TRUE(Shows("states.html"));
  EXPECT_EQ(Count(kRed), 0);
  EXPECT_GT(Count(kBlue), 20);
  EXPECT_GT(Count(kYellow), 400);
}

// ---- DOM edits ----

const char kEditHead[] =
    "<html><head><style>\n"
    "body { margin: 4px; background: #ffffff; font-size: 20px }\n"
    ".x { color: #cc0000 } .wide { margin-left: 40px }\n"
    "</style></head><body>";
const char kEditTail[] = "</body></html>\n";

using shelltest::ElementOf;

// A new element with an optional text child, under the tree's holder.
CellRef NewElement(DocumentRecord* doc, const char* tag, const char* text) {
  DomTree* dom = &doc->tree;
  CellRef node = 0;
  if (Doc_CreateElementByName(doc, tag, int32_t(std::strlen(tag)), 0, &node) != 0 || !node)
    return 0;
  if (text) {
    CellRef t = Doc_CreateTextNode(doc, text, int32_t(std::strlen(text)), DOM_STORE_COLLAPSE);
    // Nodes outside the document are put together directly.
    if (!t || !Doc_AppendChild(dom, node, t)) return 0;
  }
  return node;
}

int32_t SetAttribute(DocumentRecord* doc, CellRef element, const char* name, const char* value) {
  const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, int32_t(std::strlen(name)));
  if (!info) return -10;
  NameRef ref = {};
  Doc_NameRefInitIndexed(&ref, Doc_HtmlVocabularyOf(&doc->tree), info);
  int32_t r = Doc_SetAttributeValue(doc, element, &ref, value, int32_t(std::strlen(value)));
  Doc_NameRefRelease(&ref);
  return r;
}

class PageEdits : public PageStates {
 protected:
  // The page view's pixels.
  std::vector<COLORREF> Screen() {
    const POINT o = Origin();
    std::vector<COLORREF> pixels;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 230; ++x) pixels.push_back(Drv_Pixel(o.x + x, o.y + y));
    return pixels;
  }
  DocumentRecord* Document() {
    HtmlLayoutState* state = Html_StateOfFrame(Top());
    return state ? state->binding.document : nullptr;
  }
};

// Edits through the document's entry points, each compared with the page
// written in its final form: the queue, the node ranges, box removal and
// restyle all run as in the program.
TEST_F(PageEdits, EditedPagesShowTheirFinalForm) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  struct Case {
    const char* name;
    const char* start;
    std::function<void(DocumentRecord*, DomTree*)> edit;
    const char* final_form;
  };
  const std::vector<Case> cases = {
      {"append a paragraph", "<p>a</p>",
       [](DocumentRecord* d, DomTree* dom) {
         CellRef p = NewElement(d, "p", "b");
         ASSERT_NE(p, 0u);
         EXPECT_EQ(Doc_InsertNodes(d, ElementOf(dom, HTML_TAG_BODY), 0, p, p), 0);
       },
       "<p>a</p><p>b</p>"},
      {"remove the middle paragraph", "<p>a</p><p>b</p><p>c</p>",
       [](DocumentRecord* d, DomTree* dom) {
         CellRef p = ElementOf(dom, HTML_TAG_P, 1);
         EXPECT_EQ(Doc_RemoveNodes(d, ElementOf(dom, HTML_TAG_BODY), p, p), 0);
       },
       "<p>a</p><p>c</p>"},
      {"move the first paragraph to the end", "<p>a</p><p>b</p><p>c</p>",
       [](DocumentRecord* d, DomTree* dom) {
         CellRef p = ElementOf(dom, HTML_TAG_P, 0);
         EXPECT_EQ(Doc_InsertNodes(d, ElementOf(dom, HTML_TAG_BODY), 0, p, p), 0);
       },
       "<p>b</p><p>c</p><p>a</p>"},
      {"remove a block between two runs of text", "<div>one<p>two</p>three</div>",
       [](DocumentRecord* d, DomTree* dom) {
         CellRef p = ElementOf(dom, HTML_TAG_P, 0);
         EXPECT_EQ(Doc_RemoveNodes(d, ElementOf(dom, HTML_TAG_DIV), p, p), 0);
       },
       "<div>onethree</div>"},
      {"a class colours a paragraph", "<p>a</p><p>b</p>",
       [](DocumentRecord* d, DomTree* dom) {
         EXPECT_EQ(SetAttribute(d, ElementOf(dom, HTML_TAG_P, 1), "class", "x"), 0);
       },
       "<p>a</p><p class=x>b</p>"},
      {"a class moves a division", "<div>a</div><p>b</p>",
       [](DocumentRecord* d, DomTree* dom) {
         EXPECT_EQ(SetAttribute(d, ElementOf(dom, HTML_TAG_DIV), "class", "wide"), 0);
       },
       "<div class=wide>a</div><p>b</p>"},
      {"a class colours a text field", "<p>a</p><input value=abc>",
       [](DocumentRecord* d, DomTree* dom) {
         EXPECT_EQ(SetAttribute(d, ElementOf(dom, HTML_TAG_INPUT), "class", "x"), 0);
       },
       "<p>a</p><input class=x value=abc>"},
      {"a class moves a text field", "<p>a</p><input value=abc>",
       [](DocumentRecord* d, DomTree* dom) {
         EXPECT_EQ(SetAttribute(d, ElementOf(dom, HTML_TAG_INPUT), "class", "wide"), 0);
       },
       "<p>a</p><input class=wide value=abc>"},
      {"move a text field to the end", "<p>a</p><input value=abc><p>b</p>",
       [](DocumentRecord* d, DomTree* dom) {
         CellRef input = ElementOf(dom, HTML_TAG_INPUT);
         EXPECT_EQ(Doc_InsertNodes(d, ElementOf(dom, HTML_TAG_BODY), 0, input, input), 0);
       },
       "<p>a</p><p>b</p><input value=abc>"},
      {"markup replaces a division's children", "<div><p>old</p></div><p>z</p>",
       [](DocumentRecord* d, DomTree* dom) {
         const char markup[] = "<p>new</p><p>more</p>";
         EXPECT_EQ(Doc_ReplaceFromMarkup(d, ElementOf(dom, HTML_TAG_DIV), markup,
                                         int32_t(sizeof markup - 1), 0, 0, 0),
                   0);
       },
       "<div><p>new</p><p>more</p></div><p>z</p>"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    files_.Write("start" + std::to_string(i) + ".html",
                 std::string(kEditHead) + cases[i].start + kEditTail);
    files_.Write("final" + std::to_string(i) + ".html",
                 std::string(kEditHead) + cases[i].final_form + kEditTail);
  }
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(Open("final" + std::to_string(i) + ".html"));
    const std::vector<COLORREF> expected = Screen();
    ASSERT_TRUE(Open("start" + std::to_string(i) + ".html"));
    DocumentRecord* doc = Document();
    ASSERT_NE(doc, nullptr);
    cases[i].edit(doc, &doc->tree);
    // Edited between the engine's passes: the change wakes the engine,
    // whose passes then run without the test advancing any timer.
    Drv_RunUntilIdle();
    const std::vector<COLORREF> edited = Screen();
    size_t different = 0;
    for (size_t p = 0; p < edited.size(); ++p) different += edited[p] != expected[p];
    EXPECT_EQ(different, 0u);
    if (different) {
      Drv_SavePng(("/tmp/larkspan-edit" + std::to_string(i) + "-edited.png").c_str());
    }
  }
}

// Attribute changes reach what the page keeps beside the boxes: handler
// texts, the name index and the form store.
TEST_F(PageEdits, AttributeChangesReachThePageAndItsForms) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("attrs.html", std::string(kEditHead) +
                                 "<p id=first>a</p><form action=go><input name=q value=v>"
                                 "<select name=s><option>x</select></form>" +
                                 kEditTail);
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("attrs.html"));
  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  DomTree* dom = &doc->tree;
  PageObject* page = &Top()->page;
  HtmlLayoutState* state = Html_StateOfFrame(Top());
  const CellRef p = ElementOf(dom, HTML_TAG_P);
  const CellRef input = ElementOf(dom, HTML_TAG_INPUT);
  const CellRef form = ElementOf(dom, HTML_TAG_FORM);
  auto page_record = [&](CellRef node) {
    return Page_ElementPageRecord(&Top()->viewport.tree, Html_RenderRecordOf(state, node));
  };

  // A handler text: the page record of the element keeps it.
  ASSERT_EQ(SetAttribute(doc, p, "onclick", "go()"), 0);
  const CellRef element = page_record(p);
  ASSERT_NE(element, 0u);
  const CellRef handler = Page_FirstChildOfEvent(page, element, PNR_ATTR_HANDLER, HTML_EVENT_CLICK);
  ASSERT_NE(handler, 0u);
  StrBuf text = reinterpret_cast<StrBuf>(Page_NodeRecordAt(page, handler)->value);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_LockBuffer(text)), size_t(Str_BufLength(text))),
            "go()");
  Mem_UnlockBuffer(text);

  // A new id replaces the old name in the index.
  ASSERT_NE(Page_LookupName(page, "first", 5, NAME_MASK_ANY), 0u);
  ASSERT_EQ(SetAttribute(doc, p, "id", "second"), 0);
  EXPECT_EQ(Page_LookupName(page, "first", 5, NAME_MASK_ANY), 0u);
  EXPECT_NE(Page_LookupName(page, "second", 6, NAME_MASK_ANY), 0u);

  // The form store: an encoding, a default text, a type change refused.
  FormStore* store = Form_PageStore(page);
  ASSERT_NE(store, nullptr);
  const CellRef form_record = Form_RecordOfNode(store, form);
  const CellRef control = Form_RecordOfNode(store, input);
  ASSERT_NE(form_record, 0u);
  ASSERT_NE(control, 0u);
  EXPECT_EQ(SetAttribute(doc, form, "enctype", "TEXT/PLAIN"), 0);
  EXPECT_EQ(Form_Form(store, form_record)->encoding, FORM_ENC_TEXT_PLAIN);
  EXPECT_EQ(SetAttribute(doc, input, "value", "w"), 0);
  StrBuf value = nullptr;
  ASSERT_EQ(Form_GetText(store, control, FORM_SET_DEFAULT, &value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_LockBuffer(value)), size_t(Str_BufLength(value))),
            "w");
  Mem_UnlockBuffer(value);
  Mem_FreeBuffer(value);
  EXPECT_EQ(SetAttribute(doc, input, "type", "radio"), -10);

  // A removed control that goes leaves its form and its node.
  ASSERT_EQ(Doc_RemoveNodes(doc, form, input, input), 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(Form_RecordOfNode(store, input), 0u);
  EXPECT_EQ(Form_ParentForm(store, control), store->default_form);
}

// An image map follows its AREA's new coordinates (the hit test with it)
// and an image's new USEMAP names another map.
TEST_F(PageEdits, MapsFollowTheirAreasAndImages) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("map.html", std::string(kEditHead) +
                               "<img usemap=#m width=40 height=40 alt=map>"
                               "<map name=m><area shape=rect coords=0,0,10,10 href=a.html></map>" +
                               kEditTail);
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("map.html"));
  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  PageObject* page = &Top()->page;
  const CellRef map = Page_LookupName(page, "m", 1, NAME_MASK_MAP);
  ASSERT_NE(map, 0u);
  EXPECT_NE(Page_MapAreaAtPoint(page, map, 5, 5, nullptr), 0u);
  EXPECT_EQ(Page_MapAreaAtPoint(page, map, 25, 25, nullptr), 0u);
  const CellRef area = ElementOf(&doc->tree, HTML_TAG_AREA);
  ASSERT_EQ(SetAttribute(doc, area, "coords", "20,20,30,30"), 0);
  EXPECT_EQ(Page_MapAreaAtPoint(page, map, 5, 5, nullptr), 0u);
  EXPECT_NE(Page_MapAreaAtPoint(page, map, 25, 25, nullptr), 0u);
  ASSERT_EQ(SetAttribute(doc, area, "shape", "default"), 0);
  EXPECT_NE(Page_MapAreaAtPoint(page, map, 5, 5, nullptr), 0u);

  const CellRef img = ElementOf(&doc->tree, HTML_TAG_IMG);
  ASSERT_EQ(SetAttribute(doc, img, "usemap", "#other"), 0);
  const CellRef element = Page_ElementPageRecord(
      &Top()->viewport.tree, Html_RenderRecordOf(Html_StateOfFrame(Top()), img));
  ASSERT_NE(element, 0u);
  const CellRef name = Page_FindChildRecord(page, element, 0, PNR_MAP_NAME);
  ASSERT_NE(name, 0u);
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(Page_NodeRecordAt(page, name)->value)), "other");
}

// A style sheet's text changed and the page told that its sheets changed:
// the rules are built again from the sheets and the page shows what the
// page served with the new sheet shows.
TEST_F(PageEdits, ChangedSheetsApplyAgain) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  const std::string body = "<p class=y>sheet</p><p>plain</p>";
  files_.Write("sheet-start.html", std::string(kEditHead) + "<style>.y { color: #0000cc }</style>" +
                                       body + kEditTail);
  files_.Write("sheet-final.html",
               std::string(kEditHead) + "<style>.y { color: #cc0000; margin-left: 30px }</style>" +
                   body + kEditTail);
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("sheet-final.html"));
  const std::vector<COLORREF> expected = Screen();
  ASSERT_TRUE(Open("sheet-start.html"));
  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  DomTree* dom = &doc->tree;
  const CellRef style = ElementOf(dom, HTML_TAG_STYLE, 1);
  ASSERT_NE(style, 0u);
  const CellRef old_text = Coll_TreeLinks(&dom->store, style)->first_child;
  ASSERT_NE(old_text, 0u);
  ASSERT_EQ(Doc_RemoveNodes(doc, style, old_text, old_text), 0);
  Drv_RunUntilIdle();
  const char css[] = ".y { color: #cc0000; margin-left: 30px }";
  const CellRef text = Doc_CreateTextNode(doc, css, int32_t(sizeof css - 1), 0);
  ASSERT_NE(text, 0u);
  ASSERT_EQ(Doc_InsertNodes(doc, style, 0, text, text), 0);
  Drv_RunUntilIdle();
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, 0, HTML_RESTYLE_SHEETS), 0);
  Settle();
  const std::vector<COLORREF> shown = Screen();
  size_t different = 0;
  for (size_t p = 0; p < shown.size(); ++p) different += shown[p] != expected[p];
  EXPECT_EQ(different, 0u);
  if (different) Drv_SavePng("/tmp/larkspan-edit-sheets.png");

  // The sheet's element removed: its rules go with the next reapply.
  files_.Write("sheet-none.html", std::string(kEditHead) + body + kEditTail);
  ASSERT_TRUE(Open("sheet-none.html"));
  const std::vector<COLORREF> without = Screen();
  ASSERT_TRUE(Open("sheet-start.html"));
  doc = Document();
  ASSERT_NE(doc, nullptr);
  dom = &doc->tree;
  const CellRef gone = ElementOf(dom, HTML_TAG_STYLE, 1);
  ASSERT_NE(gone, 0u);
  ASSERT_EQ(Doc_RemoveNodes(doc, Coll_TreeLinks(&dom->store, gone)->parent, gone, gone), 0);
  Drv_RunUntilIdle();
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, 0, HTML_RESTYLE_SHEETS), 0);
  Settle();
  const std::vector<COLORREF> after = Screen();
  different = 0;
  for (size_t p = 0; p < after.size(); ++p) different += after[p] != without[p];
  EXPECT_EQ(different, 0u);
}

// A restyle builds the image's element again and may ask for the page's
// images again: the image shows as before from what it has, and the server
// is asked for it once (its request log says so).
TEST_F(PageEdits, ARestyleShowsTheImageItHasWithoutFetchingItAgain) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("pic.html", std::string(kEditHead) +
                               "<div><img src=pic.png width=30 height=20></div><p>after</p>" +
                               kEditTail);
  const std::string make = "cd " + files_.folder() + " && convert -size 30x20 xc:#3060c0 pic.png";
  ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << make;
  const std::string log = files_.folder() + "/requests.log";
  ASSERT_TRUE(server_.Start({"sh", "-c",
                             "exec python3 -u -m http.server --bind 127.0.0.1 --directory '" +
                                 files_.folder() + "' {port} 2>>'" + log + "'"}))
      << "python3 http.server did not start";
  auto requests = [&] {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log))
      n += line.find("GET /pic.png ") != std::string::npos;
    return n;
  };
  Listen();
  ASSERT_TRUE(Open("pic.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  Settle();
  const COLORREF blue = RGB(0x30, 0x60, 0xc0);
  const int shown = Count(blue, 100);
  ASSERT_GT(shown, 0);
  ASSERT_EQ(requests(), 1);

  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  const CellRef div = ElementOf(&doc->tree, HTML_TAG_DIV, 0);
  ASSERT_NE(div, 0u);
  // A new class (the element's boxes are built again), then a restyle that
  // asks for the images again.
  ASSERT_EQ(SetAttribute(doc, div, "class", "wide"), 0);
  Drv_RunUntilIdle();
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, div, HTML_RESTYLE_IMAGES), 0);
  Settle();
  ASSERT_TRUE(shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  Settle();
  EXPECT_EQ(Count(blue, 100), shown);
  EXPECT_EQ(requests(), 1);
}

// A restyle that applies the page's sheets again while they come back a
// piece at a time (each sheet step may do one piece of work): the element
// built again waits until every sheet is in instead of showing for a while
// without the page's rules, and shows with them at the end.
TEST_F(PageEdits, ARestyleWaitsForTheSheetsItApplies) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("linked.css", ".y { color: #cc0000 }\n");
  files_.Write("sheets.html",
               "<html><head><style>body { margin: 4px; background: #ffffff }</style>"
               "<link rel=stylesheet href=linked.css><style>.y { font-size: 30px }</style>"
               "</head><body><p class=y>MMMM</p></body></html>\n");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("sheets.html"));
  const COLORREF red = RGB(0xcc, 0, 0);
  const COLORREF black = RGB(0, 0, 0);
  const int styled = Count(red, 60);
  ASSERT_GT(styled, 0) << "the sheet's colour does not show";
  ASSERT_EQ(Count(black, 60), 0);

  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  const CellRef p = ElementOf(&doc->tree, HTML_TAG_P, 0);
  ASSERT_NE(p, 0u);
  EngineInstance* engine = Top()->frame_class->engine;
  const intptr_t budget = engine->applied[ENG_SET_BUILDER_WORD_20];
  engine->applied[ENG_SET_BUILDER_WORD_20] = 0;
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, p, HTML_RESTYLE_SHEETS), 0);
  int unstyled = 0;
  for (int i = 0; i < 100; ++i) {
    Drv_Advance(20);
    Drv_RunUntilIdle();
    unstyled += Count(black, 60) > 0;
  }
  engine->applied[ENG_SET_BUILDER_WORD_20] = budget;
  EXPECT_EQ(unstyled, 0) << "the paragraph showed without the page's rules";
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count(red, 60) == styled && Idle(); }))
      << "the paragraph did not show with its rules again";
  EXPECT_EQ(Count(black, 60), 0);
}

// Serves the folder; a request for held.png is answered only once the file
// "open" appears in the folder. Every request is logged.
constexpr const char* kHoldingServer = R"(
import functools, http.server, os, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write("GET " + self.path + "\n")
        if self.path == "/held.png":
            while not os.path.exists(os.path.join(sys.argv[1], "open")):
                time.sleep(0.02)
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])),
    functools.partial(Handler, directory=sys.argv[1])).serve_forever()
)";

// Images switched off for the view, then a restyle that asks for the
// page's images again: the image still coming stops (the page is idle while
// the server still holds it back), the elements built again ask anew, and
// nothing is fetched again.
TEST_F(PageEdits, ImagesSwitchedOffStopTheImagesStillComing) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  files_.Write("held.html", std::string(kEditHead) +
                                "<div><img src=pic.png width=30 height=20></div>"
                                "<p><img src=held.png width=30 height=20 alt=held></p>" +
                                kEditTail);
  const std::string make = "cd " + files_.folder() +
                           " && convert -size 30x20 xc:#3060c0 pic.png && cp pic.png held.png";
  ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << make;
  files_.Write("server.py", kHoldingServer);
  const std::string log = files_.folder() + "/requests.log";
  ASSERT_TRUE(server_.Start({"python3", files_.folder() + "/server.py", files_.folder(), log,
                             "{port}"}))
      << "the holding server did not start";
  auto requests = [&](const std::string& path) {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log)) n += line == "GET " + path;
    return n;
  };
  Listen();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("held.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Shows("held.html") && Html_FrameDocumentBuilt(Top()) && requests("/held.png") == 1 &&
           View()->pending_loads == 1;
  })) << "the page did not wait for its held image alone";
  Settle();
  const COLORREF blue = RGB(0x30, 0x60, 0xc0);
  EXPECT_GT(Count(blue, 100), 0) << "the arrived image does not show";

  EngineView* view = View();
  Eng_SetViewImages(Top()->frame_class->engine, view, 0);
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, 0, HTML_RESTYLE_IMAGES), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }))
      << "the held image kept the page busy after images were switched off";
  Settle();
  EXPECT_TRUE(Top()->display.flags_b & VIEW_B_IMAGES_OFF);
  EXPECT_EQ(requests("/pic.png"), 1);
  EXPECT_EQ(requests("/held.png"), 1);
  EXPECT_EQ(Count(blue, 100), 0) << "an image still shows with images off";
  files_.Write("open", "");
}

// Text written after the document ended becomes a new document when it is
// closed: the frame loads its own copy of the bytes and shows what the same
// markup served shows.
TEST_F(PageEdits, WrittenTextBecomesTheNewDocument) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no folder for the site";
  const std::string written =
      std::string(kEditHead) + "<p>written</p><p class=x>red</p>" + kEditTail;
  files_.Write("start.html", std::string(kEditHead) + "<p>a</p>" + kEditTail);
  files_.Write("final.html", written);
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
      << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Open("final.html"));
  const std::vector<COLORREF> expected = Screen();
  ASSERT_TRUE(Open("start.html"));
  DocumentRecord* doc = Document();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(Doc_Open(doc, 0, MIME_TEXT_HTML), 1);
  // Written in two pieces; the record lets its text go on close.
  const size_t half = written.size() / 2;
  ASSERT_EQ(Doc_Write(doc, written.data(), int32_t(half), doc->tree.textCharset, 0, nullptr), 0);
  ASSERT_EQ(Doc_Write(doc, written.data() + half, int32_t(written.size() - half),
                      doc->tree.textCharset, 0, nullptr),
            0);
  ASSERT_EQ(Doc_Close(doc, 0, nullptr), 1);
  // The script host ends the new load on close; without it the test does.
  auto* pending = reinterpret_cast<LoadHandle>(Top()->pending_load);
  ASSERT_NE(pending, nullptr);
  Load_FinishMemoryData(pending);
  Eng_WakeHost(GetEngine());
  ASSERT_TRUE(shelltest::RunUntil(
      // The new document's load leaves the pending slot when it commits (its
      // record may reuse the old one's memory, so the pointer says nothing).
      [&] {
        return Top()->pending_load == 0 && Document() != nullptr &&
               Html_FrameDocumentBuilt(Top()) && Idle();
      },
      20));
  Settle();
  const std::vector<COLORREF> shown = Screen();
  size_t different = 0;
  for (size_t p = 0; p < shown.size(); ++p) different += shown[p] != expected[p];
  EXPECT_EQ(different, 0u);
}

}  // namespace
