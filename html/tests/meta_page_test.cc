// META elements on a frame of the headless screen: the frame's option that
// ignores META http-equiv, and the entry that other vocabularies' layout
// handlers (a WML deck's) call for their METAs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/cs_names.h"
#include "base/tree_store.h"
#include "engine/frame_documents_queries.h"
#include "engine/navigation.h"
#include "engine/views.h"
#include "html/meta_refresh.h"
#include "html/tests/page_view_fixture.h"
#include "markup/dom_tree.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"

namespace {

class MetaPage : public HtmlPageViewTest {
 protected:
  void TearDown() override {
    frame_->view->display.flags_a = frame_->display.flags_a = saved_options_;
    HtmlPageViewTest::TearDown();
  }
  void Options(uint32_t bits) {
    frame_->view->display.flags_a = frame_->display.flags_a = saved_options_ | bits;
  }
  std::string RefreshUrl() const {
    return frame_->page.refresh_url ? Str_AtomText(frame_->page.refresh_url) : "";
  }
  uint32_t saved_options_ = 0;
};

// A refresh META counts unless the frame ignores META http-equiv; NAME
// robots is no http-equiv and counts either way.
TEST_F(MetaPage, TheFrameMayIgnoreHttpEquiv) {
  saved_options_ = frame_->view->display.flags_a;
  const char kPage[] =
      "<html><head><meta http-equiv=refresh content='5;url=next.html'>"
      "<meta name=robots content='noindex, nofollow'></head><body>x</body></html>";
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "ignored" : "heeded");
    Options(ignored ? uint32_t{VIEW_A_IGNORE_META_EQUIV} : 0u);
    ASSERT_EQ(LoadPage(kPage), 1);
    EXPECT_EQ(frame_->page.refresh_delay, ignored ? -1 : 5000);
    EXPECT_EQ(RefreshUrl(), ignored ? "" : "http://127.0.0.1/next.html");
    EXPECT_NE(frame_->page.flags & HTML_PAGE_NO_FOLLOW, 0u);
  }
}

// A META of another document acts through the source it names: its
// refresh resolves against the source's base, its robots mark the page,
// and the end of that document applies no Refresh header without a load.
TEST_F(MetaPage, MetasOfAnotherDocumentActAsHtmlOnes) {
  saved_options_ = frame_->view->display.flags_a;
  ASSERT_EQ(LoadPage("<html><head><meta id=r http-equiv=Refresh content='2; URL=deck2.wml'>"
                     "<meta id=n name=ROBOTS content='NoFollow'></head><body></body></html>"),
            1);
  PageObject* page = &frame_->page;
  page->flags &= ~uint32_t{HTML_PAGE_NO_FOLLOW};
  page->refresh_delay = -1;
  StrAtom base = Str_AtomFromCStr("http://127.0.0.1/wap/deck.wml");
  const HtmlMetaSource source = {Html_FrameDocumentTree(frame_), &e_.schemes, base, 0, 0};
  const CellRef refresh = Frm_FindElementById(frame_, "r", 1, nullptr);
  const CellRef robots = Frm_FindElementById(frame_, "n", 1, nullptr);
  ASSERT_NE(refresh, 0u);
  ASSERT_NE(robots, 0u);
  EXPECT_EQ(Html_MetaStartIn(&source, page, refresh), 1);
  EXPECT_EQ(page->refresh_delay, 2000);
  EXPECT_EQ(RefreshUrl(), "http://127.0.0.1/wap/deck2.wml");
  EXPECT_EQ(Html_MetaStartIn(&source, page, robots), 1);
  EXPECT_NE(page->flags & HTML_PAGE_NO_FOLLOW, 0u);
  EXPECT_EQ(Html_ApplyRefreshHeaderIn(&source, page, nullptr, 1), 1);
  EXPECT_EQ(page->refresh_delay, 2000);
  Str_AtomRelease(base);
}

// A charset declared after many elements of the head, past the bytes the
// first charset is decided on, has the document read again in that charset.
// Before the build began that happens in place; once it has begun (the page
// arrived in pieces and the first ones were laid out), the frame reads the
// load anew as a new document, so no walk of the build is left in a tree
// read again (its walks went on over freed nodes).
TEST_F(MetaPage, ACharsetDeclaredLateHasTheDocumentReadAgain) {
  std::string page = "<html><head>";
  for (int i = 0; i < 300; ++i)
    page += "<meta name=m" + std::to_string(i) + " content=v" + std::to_string(i) + ">";
  page +=
      "<meta http-equiv=Content-Type content='text/html; charset=windows-1252'>"
      "<title>Late</title></head><body><p id=p>caf\xE9</p></body></html>";
  struct Case {
    size_t piece;    // bytes that arrive between two service passes
    int32_t forced;  // the charset the load is read in anew, -2 none
  };
  for (const Case c : {Case{page.size(), -2}, Case{512, CS_WINDOWS_1252}}) {
    SCOPED_TRACE(c.piece == page.size() ? "at once" : "in pieces");
    StrAtom url = Str_AtomFromCStr("http://127.0.0.1/late.html");
    size_t sent = std::min(c.piece, page.size());
    ASSERT_EQ(
        Frm_LoadMemoryDocument(frame_, url, MIME_TEXT_HTML, page.data(), int32_t(sent), -2, 0), 1);
    Str_AtomRelease(url);
    auto load = reinterpret_cast<LoadHandle>(frame_->pending_load);
    ASSERT_NE(load, nullptr);
    bool finished = false;
    for (int pass = 0; pass < 2000 && !(finished && Html_FrameDocumentBuilt(frame_)); ++pass) {
      if (sent < page.size()) {
        const size_t n = std::min(c.piece, page.size() - sent);
        Load_AppendMemoryData(load, page.data() + sent, int32_t(n));
        sent += n;
      } else if (!finished) {
        Load_FinishMemoryData(load);
        finished = true;
      }
      int32_t next = 0;
      if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
    }
    ASSERT_EQ(Html_FrameDocumentBuilt(frame_), 1);
    DomTree* tree = Html_FrameDocumentTree(frame_);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->sourceCharset, CS_WINDOWS_1252);
    EXPECT_EQ(reinterpret_cast<LoadHandle>(frame_->document_load)->forced_charset, c.forced);
    const CellRef p = Frm_FindElementById(frame_, "p", 1, nullptr);
    ASSERT_NE(p, 0u);
    const CellRef text = Coll_TreeLinks(&tree->store, p)->first_child;
    ASSERT_NE(text, 0u);
    const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, text));
    EXPECT_EQ(std::string(static_cast<const char*>(*tree->textBuffer) + span->offset,
                          size_t(span->length)),
              "caf\xC3\xA9");
    Page_Reset(&frame_->page, 0);
  }
}

// A charset the user picks reads the document again from the bytes its load
// already holds, in that charset; -1 has it decided anew. Each re-read keeps
// the frame's document records and leaves a page the frame serves as before.
TEST_F(MetaPage, ADocumentIsReadAgainInTheCharsetPicked) {
  const char kPage[] = "<html><body><p id=p>caf\xE9</p></body></html>";
  ASSERT_EQ(LoadPage(kPage), 1);
  struct Case {
    intptr_t charset;      // the pick, -1 decided anew
    const char* expected;  // the paragraph's text, UTF-8
  };
  const Case kCases[] = {
      {CS_ISO_8859_7, "caf\xCE\xB9"},
      {CS_WINDOWS_1252, "caf\xC3\xA9"},
      {CS_ISO_8859_7, "caf\xCE\xB9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.charset);
    const intptr_t pair[2] = {c.charset, -1};
    ASSERT_EQ(Frm_RestartDocument(frame_, pair, 1), 1);
    for (int pass = 0; pass < 2000 && !Html_FrameDocumentBuilt(frame_); ++pass) {
      int32_t next = 0;
      if (Frm_Tick(frame_, &next) == NAV_TICK_READY) e_.views.frames.dispatch(frame_);
    }
    ASSERT_EQ(Html_FrameDocumentBuilt(frame_), 1);
    DomTree* tree = Html_FrameDocumentTree(frame_);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->sourceCharset, int32_t(c.charset));
    const CellRef p = Frm_FindElementById(frame_, "p", 1, nullptr);
    ASSERT_NE(p, 0u);
    const CellRef text = Coll_TreeLinks(&tree->store, p)->first_child;
    ASSERT_NE(text, 0u);
    const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, text));
    EXPECT_EQ(std::string(static_cast<const char*>(*tree->textBuffer) + span->offset,
                          size_t(span->length)),
              c.expected);
  }
}

}  // namespace
