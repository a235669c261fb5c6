// Frameset documents end to end on a frame of the headless screen: the HTML
// sink parses the document, the FRAMESET and FRAME starts build its boxes
// (their words from the attributes, inherited from the enclosing FRAMESET),
// the full formatting pass makes the sub-frames and loads their sources,
// resolved against the document's base; with python3's http.server on
// loopback the sub-frames' documents arrive over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/instance.h"
#include "engine/layout_page.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/tests/headless_view.h"
#include "engine/views.h"
#include "html/frameset_elements.h"
#include "html/html_frames.h"
#include "markup/html_elements.names.h"
#include "markup/tests/sink_harness.h"
#include "net/load_jobs.h"
#include "net/tests/http_peers.h"
#include "style/layout/format_driver.h"
#include "style/layout/frame_loading.h"

namespace {

std::vector<std::string>* g_dispatched = nullptr;

// Every ready load is committed as the frame's document.
int32_t Dispatch(FrameRecord* f) {
  auto* h = reinterpret_cast<LoadHandle>(f->pending_load);
  if (g_dispatched && h && h->job) g_dispatched->push_back(Str_AtomText(h->job->url));
  return Frm_CommitPendingLoad(f, 0, 0);
}

const LayoutPageOps kShownOps = [] {
  LayoutPageOps ops = {};
  ops.viewDisplayed = [](const RenderTree*) { return 1; };
  return ops;
}();

std::string Text(StrAtom atom) {
  return atom ? Str_AtomText(atom) : "(none)";
}

class HtmlFramesetTest : public HeadlessViewTest {
 protected:
  void SetUp() override {
    HeadlessViewTest::SetUp();
    if (HasFatalFailure()) return;
    g_dispatched = &dispatched_;
    Html_InstallFrameHooks(1);
    Page_InstallLayoutOps(&kShownOps);
    e_.views.frames.dispatch = Dispatch;
    // Child views are made under the page view window itself.
    saved_host_window_ = frame_->host_window;
    frame_->host_window = frame_->draw.host_window = &window_;  // as the engine keeps both
    tree_ = &vp_->tree;
  }
  void TearDown() override {
    while (frame_->first_child) Frm_ResetTree(frame_->first_child, FRAME_RESET_DESTROY);
    frame_->host_window = frame_->draw.host_window = saved_host_window_;
    Html_ForgetBoundState(&state_);
    Page_InstallLayoutOps(nullptr);
    Html_InstallFrameHooks(0);
    if (state_.page.base_url) Str_AtomRelease(state_.page.base_url);
    g_dispatched = nullptr;
    HeadlessViewTest::TearDown();
  }

  // Parses the document and builds its frameset boxes in document order,
  // as the box-building pass meets the elements.
  void Build(const std::string& html, const std::string& base) {
    ASSERT_FALSE(doc_.Parse(html).failed);
    Html_StartState(&state_, &handler_, doc_.tree());
    state_.binding.frame = frame_;
    state_.page.base_url = Str_AtomFromCStr(base.c_str());
    state_.page.schemes = &e_.schemes;
    Html_NoteBoundState(&state_);
    HtmlBoxBuild build;
    build.state = &state_;
    build.tree = tree_;
    DomTree* dom = doc_.tree();
    for (CellRef node = dom->store.root; node; node = Next(dom, node)) {
      if (Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) continue;
      CellRef record = 0;
      switch (Doc_HtmlTagOf(dom, node)) {
        case HTML_TAG_HTML:
          if (Html_IsFramesetDocument(&state_, node)) {
            ASSERT_EQ(Box_InsertElementRecord(tree_, tree_->store.root, 0, 0, 0, &record), 1);
            static_cast<DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord = record;
          }
          break;
        case HTML_TAG_FRAMESET:
          ASSERT_EQ(Html_StartFrameset(&build, Html_EnclosingRecord(&state_, node), node, &record), 1);
          records_.push_back(record);
          break;
        case HTML_TAG_FRAME:
          ASSERT_EQ(Html_StartFrame(&build, Html_EnclosingRecord(&state_, node), node, &record), 1);
          records_.push_back(record);
          break;
        default:
          break;
      }
    }
  }
  static CellRef Next(DomTree* dom, CellRef node) {
    const TreeLinks* links = Coll_TreeLinks(&dom->store, node);
    if (links->first_child) return links->first_child;
    while (node && !Coll_TreeLinks(&dom->store, node)->next)
      node = Coll_TreeLinks(&dom->store, node)->parent;
    return node ? Coll_TreeLinks(&dom->store, node)->next : 0;
  }
  int32_t Word(size_t nth, int word) {
    CellRef box = Box_GetRef(tree_, records_[nth], ELEM_PRINCIPAL);
    return box ? Box_GetI32(tree_, box, word) : -99;
  }
  std::string Span(size_t nth, int word) {
    const char* text = Doc_TextBase(doc_.tree());
    return std::string(text + Word(nth, word), size_t(Word(nth, word + 1)));
  }
  FrameRecord* Subframe(size_t nth) {
    CellRef box = Box_GetRef(tree_, records_[nth], ELEM_PRINCIPAL);
    return reinterpret_cast<FrameRecord*>(Box_GetWord(tree_, box, 1));
  }
  // Takes every queued message with its preset answer, and runs service
  // passes until no frame has a load left (ten seconds at most: the server
  // is another process).
  void Run() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      while (Eng_GetMessageCount(&e_) > 0) {
        EngineMessage* m = Eng_PopMessage(&e_, 0);
        ASSERT_NE(m, nullptr);
        MessageAnswer answer;
        Eng_PresetAnswer(m, &answer);
        Eng_DefaultHandleMessage(&e_, m, &answer);
      }
      Eng_RunEngine(&e_);
      bool loading = Eng_GetMessageCount(&e_) > 0 || view_->pending_loads > 0;
      for (FrameRecord* c = frame_->first_child; c; c = c->next_sibling)
        loading = loading || c->pending_load != 0;
      if (!loading) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  sink_test::SinkDocument doc_;
  HtmlLayoutHandler handler_ = {};
  HtmlLayoutState state_ = {};
  RenderTree* tree_ = nullptr;
  std::vector<CellRef> records_;  // FRAMESET and FRAME records in document order
  std::vector<std::string> dispatched_;
  void* saved_host_window_ = nullptr;
};

constexpr char kFrameset[] =
    "<html><head><title>t</title></head>"
    "<frameset rows='40,*' frameborder=no bordercolor=#102030>"
    "<frame name=top src=top.html marginwidth=3 scrolling=no noresize>"
    "<frameset cols='30%,*'><frame src='sub/a.html' bordercolor=red><frame name=empty>"
    "</frameset></frameset></html>";

TEST_F(HtmlFramesetTest, AttributesBecomeFrameAndFramesetWords) {
  Build(kFrameset, "http://127.0.0.1:9/dir/index.html");
  ASSERT_EQ(records_.size(), 5u);
  // The outermost frameset is the root box; its frame border is off, so its
  // border is 2 pixels wide.
  EXPECT_EQ(Box_GetRef(tree_, records_[0], ELEM_PRINCIPAL), tree_->rootBox);
  EXPECT_EQ(Span(0, HTML_FRAMESET_ROWS), "40,*");
  EXPECT_EQ(Word(0, HTML_FRAMESET_COLS + 1), 0);
  EXPECT_EQ(Word(0, HTML_FRAMESET_COLOR), 0x102030);
  EXPECT_EQ(Word(0, HTML_FRAMESET_BORDER), 0);
  EXPECT_EQ(Word(0, HTML_FRAMESET_WIDTH), HTML_FRAME_BORDER_OFF_WIDTH);
  EXPECT_TRUE(state_.flags & HTML_BUILD_FRAMESET);
  // The first frame.
  EXPECT_EQ(Span(1, HTML_FRAME_NAME), "top");
  EXPECT_EQ(Span(1, HTML_FRAME_SOURCE), "top.html");
  EXPECT_EQ(Word(1, HTML_FRAME_MARGIN_WIDTH), 3);
  EXPECT_EQ(Word(1, HTML_FRAME_MARGIN_HEIGHT), -1);
  EXPECT_EQ(Word(1, HTML_FRAME_SCROLLING), SCROLL_MODE_NEVER);
  EXPECT_EQ(Word(1, HTML_FRAME_NO_RESIZE), 1);
  EXPECT_EQ(Word(1, HTML_FRAME_COLOR), 0x102030);
  // The nested frameset inherits colour, border and width.
  EXPECT_EQ(Span(2, HTML_FRAMESET_COLS), "30%,*");
  EXPECT_EQ(Word(2, HTML_FRAMESET_COLOR), 0x102030);
  EXPECT_EQ(Word(2, HTML_FRAMESET_WIDTH), HTML_FRAME_BORDER_OFF_WIDTH);
  // A frame's own colour wins; the other inherits.
  EXPECT_EQ(Word(3, HTML_FRAME_COLOR), 0xFF0000);
  EXPECT_EQ(Word(4, HTML_FRAME_COLOR), 0x102030);
  EXPECT_EQ(Word(4, HTML_FRAME_SCROLLING), SCROLL_MODE_AUTO);
  EXPECT_EQ(Word(4, HTML_FRAME_NO_RESIZE), 0);
}

// The scrolling attribute is read by the shared attribute-value parser:
// trimmed, any letter case; anything else scrolls when needed.
struct ScrollingCase {
  const char* attribute;
  int32_t mode;
};
class HtmlFramesetScrolling : public HtmlFramesetTest,
                              public ::testing::WithParamInterface<ScrollingCase> {};

TEST_P(HtmlFramesetScrolling, ScrollingValueOfAFrame) {
  const std::string page = std::string("<html><frameset rows='*'><frame src=a.html") +
                           GetParam().attribute + "></frameset></html>";
  Build(page, "http://127.0.0.1:9/index.html");
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(Word(1, HTML_FRAME_SCROLLING), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Values, HtmlFramesetScrolling,
                         ::testing::Values(ScrollingCase{" scrolling=yes", SCROLL_MODE_ALWAYS},
                                           ScrollingCase{" scrolling=' YES '", SCROLL_MODE_ALWAYS},
                                           ScrollingCase{" scrolling=No", SCROLL_MODE_NEVER},
                                           ScrollingCase{" scrolling=auto", SCROLL_MODE_AUTO},
                                           ScrollingCase{" scrolling=maybe", SCROLL_MODE_AUTO},
                                           ScrollingCase{" scrolling=''", SCROLL_MODE_AUTO},
                                           ScrollingCase{"", SCROLL_MODE_AUTO}));

TEST_F(HtmlFramesetTest, TheFullPassMakesTheSubframes) {
  Build(kFrameset, "http://127.0.0.1:9/dir/index.html");
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  ASSERT_NE(Subframe(1), nullptr);
  EXPECT_EQ(Text(Subframe(1)->name), "top");
  EXPECT_EQ(Text(Subframe(1)->source_url), "http://127.0.0.1:9/dir/top.html");
  FrameRecord* nested = Subframe(2);
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(nested->flags & FRAME_NESTED_FRAMESET);
  ASSERT_NE(Subframe(3), nullptr);
  EXPECT_EQ(Text(Subframe(3)->source_url), "http://127.0.0.1:9/dir/sub/a.html");
  EXPECT_EQ(Subframe(3)->parent, nested);
  ASSERT_NE(Subframe(4), nullptr);
  EXPECT_EQ(Text(Subframe(4)->name), "empty");
  EXPECT_TRUE(Subframe(4)->flags & FRAME_PLACEHOLDER);
  // The frame's margins and scrolling reached its viewport.
  int32_t a = 0, b = 0, mode = 0;
  Frm_GetViewportPair(Subframe(1), &a, &b, &mode);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(mode, SCROLL_MODE_NEVER);
}

TEST_F(HtmlFramesetTest, SubframeDocumentsComeOverHttp) {
  PythonFiles files;
  sslpeer::Server server;
  ASSERT_TRUE(files.ok()) << "no temporary folder";
  files.Write("top.html", "<html><body>top</body></html>\n");
  mkdir((files.folder() + "/dir").c_str(), 0755);
  mkdir((files.folder() + "/dir/sub").c_str(), 0755);
  files.Write("dir/top.html", "<html><body>top</body></html>\n");
  files.Write("dir/sub/a.html", "<html><body>a</body></html>\n");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files.folder(), &server))
      << "python3 http.server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/dir/";
  Build(kFrameset, base + "index.html");
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(Subframe(1))), base + "top.html");
  EXPECT_EQ(Text(Frm_GetDocumentUrl(Subframe(3))), base + "sub/a.html");
  EXPECT_EQ(Text(Frm_GetDocumentUrl(Subframe(4))), "about:blank");
  bool top = false, a = false;
  for (const std::string& url : dispatched_) {
    top = top || url == base + "top.html";
    a = a || url == base + "sub/a.html";
  }
  EXPECT_TRUE(top);
  EXPECT_TRUE(a);
}

}  // namespace
