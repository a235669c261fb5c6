// A page view on the headless screen with the whole page pipeline under the
// engine (page_hooks.h) and the frame documents on the instance: documents
// loaded into frame_ are parsed, built into boxes, formatted and painted.
// The page is reset (its form store with its native controls) before the
// view goes. A test adds its own hooks before calling SetUp.
#pragma once

#include <string>
#include <vector>

#include "base/tree_store.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/tests/headless_view.h"
#include "html/frame_documents.h"
#include "html/html_engine.h"
#include "html/tests/page_hooks.h"
#include "markup/html_dom.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

class HtmlPageViewTest : public HeadlessViewTest {
 protected:
  // The engine's hooks go in before the instance is made; the frame
  // documents on the instance.
  void SetUp() override {
    HtmlTest_InstallPageHooks();
    HeadlessViewTest::SetUp();
  }
  void InstallHooks() override { Html_InstallFrameDocuments(&e_); }
  void RemoveHooks() override {
    Html_RemoveFrameDocuments(&e_);
    Html_RemoveEngineHooks();
  }
  void TearDown() override {
    Page_Reset(&frame_->page, 0);
    HeadlessViewTest::TearDown();
    if (url_) Str_AtomRelease(url_);
    url_ = nullptr;
  }
  // Loads `html` as the frame's document and runs service passes until it is
  // built or its load has ended; 1 when built, 0 when refused or unbuilt.
  int LoadPage(const std::string& html, int32_t charset = CS_UTF8) {
    if (!url_) url_ = Str_AtomFromCStr("http://127.0.0.1/page.html");
    if (Frm_LoadMemoryDocument(frame_, url_, MIME_TEXT_HTML, html.data(), int32_t(html.size()),
                               charset, 0) != 1)
      return 0;
    if (frame_->pending_load != 0)
      Load_FinishMemoryData(reinterpret_cast<LoadHandle>(frame_->pending_load));
    constexpr int kMaxPasses = 2000;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      int32_t next = 0;
      if (Frm_Tick(frame_, &next) == NAV_TICK_READY) {
        e_.views.frames.dispatch(frame_);
        continue;
      }
      if (frame_->pending_load == 0 && Html_FrameDocumentBuilt(frame_)) return 1;
    }
    return Html_FrameDocumentBuilt(frame_);
  }
  // The document's elements of the tag, in document order.
  std::vector<CellRef> Elements(int32_t tag) {
    std::vector<CellRef> found;
    DomTree* tree = Html_FrameDocumentTree(frame_);
    if (!tree) return found;
    TreeWalker w;
    Coll_TreeWalkInit(&w, tree->store.root, 1);
    for (CellRef node = 0;;) {
      int edge = 0;
      Coll_TreeWalkNext(&w, &tree->store, &node, &edge);
      if (node == 0) break;
      if (edge == 1 && Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT &&
          Doc_HtmlTagOf(tree, node) == tag)
        found.push_back(node);
    }
    return found;
  }
  // The render record a node's build made, 0 none.
  CellRef RenderRecordOf(CellRef node) {
    DomTree* dom = Html_FrameDocumentTree(frame_);
    return dom && node ? static_cast<CellRef>(
                             static_cast<DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord)
                       : 0;
  }

 private:
  StrAtom url_ = nullptr;
};
