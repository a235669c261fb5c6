// META elements on a frame of the headless screen: the frame's option that
// ignores META http-equiv, and the entry that other vocabularies' layout
// handlers (a WML deck's) call for their METAs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/frame_documents_queries.h"
#include "engine/navigation.h"
#include "engine/views.h"
#include "html/meta_refresh.h"
#include "html/tests/page_view_fixture.h"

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

}  // namespace
