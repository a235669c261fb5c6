// A fixture that builds whole documents: the HTML sink's tree, its element
// cascade with a default sheet that gives the table parts their display,
// stand-in computed styles and a render tree laid out at 240 by 320.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/layout_page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/html_build.h"
#include "html/tests/html_test_support.h"
#include "html/tests/stand_in_layout.h"
#include "markup/html_dom.h"
#include "markup/render/layout_hooks.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_services.h"
#include "style/layout/tests/stand_in_style.h"

namespace html_test {

// The display values the default style sheet gives the table parts and
// the rest the element defaults leave to it.
inline const char kDefaultSheet[] =
    "table { display: table } caption { display: table-caption }"
    " thead { display: table-header-group } tbody { display: table-row-group }"
    " tfoot { display: table-footer-group } tr { display: table-row }"
    " td, th { display: table-cell } col { display: table-column }"
    " colgroup { display: table-column-group } title, meta, link, base { display: none }";

class HtmlBuild : public HtmlTest {
 protected:
  void SetUp() override {
    HtmlTest::SetUp();
    InstallStandInLayout(&layout_);
  }
  void TearDown() override {
    EndTree();
    RemoveStandInLayout();
    HtmlTest::TearDown();
  }

  // Parses and builds the document; the render tree is new each time.
  int BuildDocument(const std::string& html, const std::string& author = "",
                    bool without_body = false, PageObject* page = nullptr) {
    EndTree();
    Load(html, {kDefaultSheet, "", author});
    if (without_body) DropBody();
    if (CellRef head = drop_head_ ? Element("head") : 0) Coll_TreeDetach(&doc_.tree()->store, head);
    state_.page.frame_mode = frame_mode_;
    state_.page.view_flags = view_flags_;
    RenderFrame frame = {};
    frame.page = page;  // the page the render tree belongs to
    Box_SetupRenderTree(&tree_, &settings_, &frame);
    if (Box_InitRenderTree(&tree_) != 1) return 0;
    tree_live_ = true;
    tree_.declarations = &decls_;
    return Html_BuildDocumentBoxes(&state_, &tree_, page);
  }
  // Moves the BODY's children to the root element and takes the BODY out,
  // as a DOM builder without implied BODY leaves a document.
  void DropBody() {
    TreeStore* store = &doc_.tree()->store;
    CellRef body = Element("body");
    if (!body) return;
    CellRef root = Coll_TreeLinks(store, body)->parent;
    while (CellRef child = Coll_TreeLinks(store, body)->first_child) {
      Coll_TreeDetach(store, child);
      Coll_TreeInsertBefore(store, root, body, child);
    }
    Coll_TreeDetach(store, body);
  }
  void EndTree() {
    if (tree_live_) Box_TermRenderTree(&tree_);
    tree_live_ = false;
  }

  CellRef RecordOf(CellRef node) {
    return node ? static_cast<CellRef>(
                      static_cast<DomElementPayload*>(Doc_NodePayload(doc_.tree(), node))
                          ->renderRecord)
                : 0;
  }
  // A property of the element's cascaded block as its record keeps it.
  std::string Stored(CellRef node, int32_t property) {
    CellRef record = RecordOf(node);
    if (!record || Box_Kind(&tree_, record) != BOX_KIND_ELEMENT) return "<no record>";
    return Value(Box_GetRef(&tree_, record, ELEM_STYLE_FIRST), property);
  }
  uint8_t LayoutClassOf(CellRef node) {
    CellRef record = RecordOf(node);
    return record ? static_cast<uint8_t>(Box_GetI32(&tree_, record, 2) & 0xFF) : 0xFF;
  }

  bool drop_head_ = false;   // documents are built without their HEAD
  int32_t frame_mode_ = 0;   // the table-layout mode documents are built in
  uint32_t view_flags_ = 0;  // HTML_VIEW_* of the frame they are built for
  RenderTree tree_ = {};
  bool tree_live_ = false;
  StandInLayout layout_;
  LayoutSettings& settings_ = layout_.settings;
  LayoutHooks& hooks_ = layout_.hooks;
  LayoutServices& services_ = layout_.services;
};

// The page's element record of a DOM node, 0 when none.
inline CellRef PageRecordOf(PageObject* page, CellRef node) {
  for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r;
       r = Coll_TreeLinks(&page->store, r)->next) {
    const PageElementRecord* e = Page_ElementAt(page, r);
    if (e->kind == PAGE_RECORD_ELEMENT && e->node == static_cast<intptr_t>(node)) return r;
  }
  return 0;
}

// The event-handler texts registered on a page record: "code=text" each.
inline std::vector<std::string> Handlers(PageObject* page, CellRef record) {
  std::vector<std::string> out;
  if (!record) return out;
  for (CellRef r = Coll_TreeLinks(&page->store, record)->first_child; r;
       r = Coll_TreeLinks(&page->store, r)->next) {
    const PageNodeRecord* n = Page_NodeRecordAt(page, r);
    if (n->kind != PNR_ATTR_HANDLER) continue;
    StrBuf text = reinterpret_cast<StrBuf>(n->value);
    std::string value;
    for (const char* candidate : {"a()", "c()", "f()", "l()", "r()", "u()", "first()"})
      if (Str_BufEqualsCStr(text, candidate)) value = candidate;
    out.push_back(std::to_string(n->event) + "=" + value);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A page of a frame of its own (no parent) on an engine without content
// processors.
inline void OpenPage(PageObject* page) {
  static EngineInstance engine;
  static FrameClass frame_class;
  static FrameRecord frame;
  engine = EngineInstance{};
  frame_class = FrameClass{};
  frame_class.engine = &engine;
  frame = FrameRecord{};
  frame.frame_class = &frame_class;
  Page_Init(page, nullptr, &frame);
  ASSERT_EQ(Page_InitLists(page, 0), 1);
}

}  // namespace html_test
