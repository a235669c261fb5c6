// Feeds in the running program: RSS 0.91, RSS 2.0, RDF (RSS 1.0), Atom 0.3
// and Atom 1.0 feeds from a loopback server show the feed view: the header
// box, a box per item with its title as a link, the feed's title on the
// frame; an item's link leads to the item; an item's content shows as a
// page of its own in the item's box; a stopped feed keeps what arrived.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/input_translation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/settings.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "shell/tests/program_fixture.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"

namespace {

using shelltest::PageProgram;

// Serves the folder's files by extension and logs each GET's path.
constexpr const char* kServer = R"(
import http.server, os, sys, time
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
TYPES = {".rss": "application/rss+xml", ".atom": "application/atom+xml",
         ".rdf": "application/rdf+xml", ".html": "text/html"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        if name.endswith(".held"):
            return self.held(name[:-5])
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/html"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(body)
    # A feed sent in two parts, "<name>.1" at once and "<name>.2" once the
    # test writes "<name>.go" (30 s at most).
    def held(self, name):
        with open(os.path.join(folder, name + ".1"), "rb") as f:
            first = f.read()
        with open(os.path.join(folder, name + ".2"), "rb") as f:
            rest = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(first) + len(rest)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(first)
        self.wfile.flush()
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(folder, name + ".go")) and time.time() < deadline:
            time.sleep(0.02)
        self.wfile.write(rest)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

struct FeedFile {
  const char* name;
  const char* text;
};

const FeedFile kFeeds[] = {
    {"feed091.rss",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS "
     "0.91//EN\" \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">\n"
     "<rss version=\"0.91\"><channel><title>Old News</title><link>index.html</link>"
     "<description>Since 1999</description><language>en</language>"
     "<item><title>First item</title><link>one.html</link><description>The first "
     "story.</description></item>"
     "<item><title>Second item</title><link>two.html</link></item></channel></rss>\n"},
    {"feed20.rss",
     "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Daily Feed</title>"
     "<link>index.html</link><description>News of the day</description>"
     "<item><title>First item</title><link>one.html</link><description>The first "
     "story, told short.</description><guid>1</guid>"
     // The view shows no dates and no authors: the screen is the same
     // with them.
     "<pubDate>Mon, 06 Sep 2010 00:01:00 +0000</pubDate>"
     "<author>ann@example.com (Ann Author)</author></item>"
     "<item><title>Second item</title><link>two.html</link><description>Another "
     "story.</description></item></channel></rss>\n"},
    {"feed.rdf",
     "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
     "xmlns=\"http://purl.org/rss/1.0/\"><channel rdf:about=\"index.html\"><title>RDF "
     "Feed</title><link>index.html</link><description>Resources</description></channel>"
     "<item rdf:about=\"one.html\"><title>First item</title><link>one.html</link>"
     "<description>One.</description></item></rdf:RDF>\n"},
    {"feed03.atom",
     "<?xml version=\"1.0\"?>\n<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\">"
     "<title>Atom Log</title><link rel=\"alternate\" type=\"text/html\" href=\"index.html\"/>"
     "<tagline>Notes</tagline><entry><title>First item</title><link rel=\"alternate\" "
     "type=\"text/html\" href=\"one.html\"/><modified>2004-01-01T00:00:00Z</modified>"
     "<summary>A note.</summary></entry></feed>\n"},
    {"feed10.atom",
     "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom "
     "One</title><link href=\"index.html\"/><entry><title>First item</title><link "
     "href=\"one.html\"/><updated>2005-01-01T00:00:00Z</updated><summary>Summary "
     "text.</summary></entry></feed>\n"},
};

class FeedPage : public shelltest::WithServer<PageProgram> {
 protected:
  void Open() {
    Start();
    ASSERT_TRUE(files_.ok());
    for (const FeedFile& f : kFeeds) files_.Write(f.name, f.text);
    files_.Write("one.html", "<html><body><p>Item one</p></body></html>");
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("server.py", kServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), log_, "{port}"}));
    Listen();
  }
  bool Show(const std::string& name) {
    const std::string url = Url(name);
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return shelltest::RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      DomTree* tree = Html_FrameDocumentTree(Top());
      return shown && url == Str_AtomText(shown) && tree && (tree->flags & DOM_TREE_COMPLETE) &&
             (Top()->flags & FRAME_FINISHED) && Idle();
    });
  }
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), Str_BufLength(title));
    Mem_UnlockBuffer(title);
    return text;
  }
  // The render record of the view's n-th ANCHOR (0 when there is none).
  CellRef Anchor(int n) { return ViewElement(FEED_VIEW_ANCHOR, n); }
  // The focus and blur pair of a view element's page record, or null.
  const PageNodeRecord* StatePair(CellRef box) {
    PageObject* page = &Top()->page;
    const CellRef element = Page_ElementPageRecord(&Frm_GetViewport(Top())->tree, box);
    const CellRef pair = element ? Page_FindChildRecord(page, element, 0, PNR_PSEUDO) : 0;
    return pair ? Page_NodeRecordAt(page, pair) : nullptr;
  }
  // The render record of the view's n-th element of a kind (0 none).
  CellRef ViewElement(int32_t kind, int n) {
    DomTree* tree = Html_FrameDocumentTree(Top());
    if (tree == nullptr) return 0;
    TreeWalker w;
    Coll_TreeWalkInit(&w, tree->store.root, 1);
    CellRef node = 0;
    int edge = 0;
    for (Coll_TreeWalkNext(&w, &tree->store, &node, &edge); node != 0;
         Coll_TreeWalkNext(&w, &tree->store, &node, &edge)) {
      if (!edge || Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) continue;
      auto* p = static_cast<FeedViewPayload*>(Doc_NodePayload(tree, node));
      if (p->element.name.vocabulary == nullptr ||
          p->element.name.vocabulary->id != VOCAB_FEED_VIEW ||
          Doc_NameId(p->element.name.word) != kind || n-- > 0)
        continue;
      return CellRef(p->element.renderRecord);
    }
    return 0;
  }
  // The program's loop over what is queued now: every message passes the
  // objects' PreTranslateMessage (the bar takes Enter there).
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
      if (!AfxGetApp()->PumpMessage()) break;
    }
  }
  std::string log_;
};

TEST_F(FeedPage, EveryKindShowsTheFeedViewWithTheFeedsTitle) {
  Open();
  if (HasFatalFailure()) return;
  const char* kTitles[] = {"Old News", "Daily Feed", "RDF Feed", "Atom Log", "Atom One"};
  for (size_t i = 0; i < sizeof kFeeds / sizeof kFeeds[0]; ++i) {
    SCOPED_TRACE(kFeeds[i].name);
    ASSERT_TRUE(Show(kFeeds[i].name));
    EXPECT_EQ(Title(), kTitles[i]);
    // The header's link and the first item's.
    const CellRef link = Anchor(1);
    ASSERT_NE(link, 0u);
    Rect shown;
    ASSERT_EQ(Page_GetElementRect(Top(), link, &shown), 1);
    intptr_t words[ENG_HIT_WORDS] = {};
    ASSERT_EQ(Eng_HitTest(GetEngine(), Top(), shown.x + shown.width / 2, shown.y + shown.height / 2,
                          words),
              1);
    auto* hit = reinterpret_cast<HitTestInfo*>(words);
    EXPECT_TRUE(hit->flags & HIT_LINK);
    ASSERT_NE(hit->url, nullptr);
    EXPECT_EQ(std::string(Str_AtomText(hit->url)), Url("one.html"));
    Page_FreeHitTestInfo(hit);
    EXPECT_TRUE(Top()->flags & FRAME_SCRIPTS_BLOCKED);
  }
}

TEST_F(FeedPage, AnRss20FeedLooksAsItShould) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Show("feed20.rss"));
  RepaintAll();
  shelltest::ExpectScreenMatches("feed_rss20_240x320");
}

TEST_F(FeedPage, AnItemsLinkOpensTheItem) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Show("feed20.rss"));
  ASSERT_TRUE(shelltest::FollowLink(Top(), Url("one.html")));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && Url("one.html") == Str_AtomText(shown) && Idle();
  }));
  int asked = 0;
  for (const std::string& line : shelltest::FileLines(log_)) asked += line == "/one.html";
  EXPECT_EQ(asked, 1);
}

// Pixels of the screen near a colour, per channel within the golden tolerance.
int ScreenPixelsNear(uint8_t r, uint8_t g, uint8_t b) {
  const std::string path = "/tmp/larkspan-feed-links-" + std::to_string(getpid()) + ".png";
  golden::Image screen;
  if (Drv_SavePng(path.c_str()) != 1 || !golden::ReadPng(path, &screen)) return -1;
  std::remove(path.c_str());
  int near = 0;
  for (size_t i = 0; i + 2 < screen.rgb.size(); i += 3) {
    near += std::abs(screen.rgb[i] - r) <= 8 && std::abs(screen.rgb[i + 1] - g) <= 8 &&
            std::abs(screen.rgb[i + 2] - b) <= 8;
  }
  return near;
}

// Item links take the page's link rules for their state: once an item was
// read, its title shows in the visited colour of the style sheet, the
// others stay blue.
TEST_F(FeedPage, AReadItemsLinkTakesTheVisitedStyle) {
  Open();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Show("feed20.rss"));
  RepaintAll();
  EXPECT_EQ(ScreenPixelsNear(128, 0, 128), 0) << "nothing read yet";
  EXPECT_GT(ScreenPixelsNear(0, 0, 255), 0);
  ASSERT_TRUE(shelltest::FollowLink(Top(), Url("one.html")));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && Url("one.html") == Str_AtomText(shown) && Idle();
  }));
  ASSERT_TRUE(Show("feed20.rss"));
  RepaintAll();
  EXPECT_GT(ScreenPixelsNear(128, 0, 128), 0) << "the first item was read";
  EXPECT_GT(ScreenPixelsNear(0, 0, 255), 0) << "the second was not";
  // Both item links carry the sheet's text decoration for links.
  RenderTree* render = &Top()->viewport.tree;
  ASSERT_NE(render->declarations, nullptr);
  for (int n : {1, 2}) {
    CellRef computed = Box_GetRef(render, Anchor(n), ELEM_STYLE_SECOND);
    ASSERT_NE(computed, 0u) << n;
    DeclIterator it;
    ASSERT_TRUE(Css_DeclIterBegin(&it, &computed, render->declarations)) << n;
    EXPECT_NE(Css_FindDeclaration(&it, CSS_PROP_TEXT_DECORATION), nullptr) << n;
    Css_DeclIterEnd(&it);
    // The link's focus and blur pair holds the rules matched for it.
    const PageNodeRecord* pair = StatePair(Anchor(n));
    ASSERT_NE(pair, nullptr) << n;
    EXPECT_EQ(pair->event, PNR_PSEUDO_EVENTS) << n;
    EXPECT_NE(pair->value, 0) << n;
  }
}

// A feed whose server holds the rest back after its first items: those
// items show, their titles links, before the rest arrives; the rest then
// follows in the same view.
TEST_F(FeedPage, TheFirstItemsShowBeforeTheRestArrives) {
  Open();
  if (HasFatalFailure()) return;
  auto item = [](int n) {
    const std::string number = std::to_string(n);
    return "<item><title>Item " + number + "</title><link>one.html</link><description>Story " +
           number + ".</description></item>";
  };
  // The first part passes the reader's first buffer.
  std::string first =
      "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Slow "
      "Feed</title><link>index.html</link><description>Held back</description>" +
      item(1) + item(2) + "<!--" + std::string(6000, '.') + "-->";
  std::string rest = item(3) + item(4) + "</channel></rss>\n";
  // While the page only waits for the network, the engine serves it again
  // after a floor of test time rather than at once: the test clock then
  // moves, and the driver's steps take real time while the server holds.
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetSettingInt(&settings, ENG_SET_SERVICE_FLOOR_MS, 10);
  Eng_ApplySettings(GetEngine(), &settings, 0);
  Eng_FreeSettings(&settings);
  files_.Write("slow.rss.1", first);
  files_.Write("slow.rss.2", rest);
  const std::string url = Url("slow.rss.held");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  auto shown = [&](int anchor) {
    const CellRef link = Anchor(anchor);
    Rect r;
    return link != 0 && Page_GetElementRect(Top(), link, &r) == 1 && r.height > 0;
  };
  // The header's link and the first two items'; the tree is not complete.
  const bool early = shelltest::RunUntil([&] { return shown(2); });
  // Whatever happened, the server goes on, so that nothing waits for it.
  const bool complete_early = [&] {
    DomTree* tree = Html_FrameDocumentTree(Top());
    return tree != nullptr && (tree->flags & DOM_TREE_COMPLETE) != 0;
  }();
  const bool third_early = Anchor(3) != 0;
  files_.Write("slow.rss.go", "");
  EXPECT_TRUE(early) << "the first items did not show";
  EXPECT_FALSE(complete_early);
  EXPECT_FALSE(third_early);
  EXPECT_EQ(Title(), "Slow Feed");
  ASSERT_TRUE(shelltest::RunUntil([&] {
    DomTree* tree = Html_FrameDocumentTree(Top());
    return tree && (tree->flags & DOM_TREE_COMPLETE) && shown(4) && Idle();
  }));
  EXPECT_EQ(Anchor(5), 0u);
}

// The feed's address typed into the location bar, then Enter.
TEST_F(FeedPage, ATypedFeedAddressShowsTheFeedView) {
  Open();
  if (HasFatalFailure()) return;
  frame_->ShowLocationBar(TRUE);
  const std::string url = Url("feed10.atom");
  frame_->m_urlCombo.SetWindowText(u"");
  frame_->m_urlCombo.SetFocus();
  Drv_Type(Dev_Utf8ToUtf16(url).c_str());
  Pump();
  CString typed;
  frame_->m_urlCombo.GetWindowText(typed);
  EXPECT_EQ(std::u16string(typed.Str()), Dev_Utf8ToUtf16(url));
  Drv_Key(VK_RETURN);
  Pump();
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    DomTree* tree = Html_FrameDocumentTree(Top());
    return shown && url == Str_AtomText(shown) && tree && (tree->flags & DOM_TREE_COMPLETE) &&
           Idle();
  }));
  EXPECT_EQ(Title(), "Atom One");
  EXPECT_NE(Anchor(1), 0u) << "the first item's title is a link";
}

}  // namespace

// An item's HTML content, escaped in an Atom 0.3 feed, of the "html" kind
// in an Atom 1.0 one and marked up in an RSS 2.0 description, is built as a page of its own in the
// item's inline frame and drawn there; the program then comes to rest.
TEST_F(FeedPage, AnItemsContentShowsInItsFrame) {
  Open();
  if (HasFatalFailure()) return;
  const std::string content =
      "&lt;html>&lt;head>&lt;title>Content one&lt;/title>&lt;/head>&lt;body "
      "style='background: #ccffcc'>&lt;b>Bold&lt;/b> content&lt;/body>&lt;/html>";
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"content03.atom",
       "<?xml version=\"1.0\"?>\n<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\">"
       "<title>Atom Log</title><entry><title>First item</title><content type=\"text/html\" "
       "mode=\"escaped\">" +
           content + "</content></entry></feed>\n"},
      {"content10.atom",
       "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom "
       "One</title><entry><title>First item</title><content type=\"html\">" +
           content + "</content></entry></feed>\n"},
      {"content20.rss",
       "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Daily Feed</title>"
       "<item><title>First item</title><description>" +
           content + "</description></item></channel></rss>\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    files_.Write(c.name, c.text);
    ASSERT_TRUE(Show(c.name));
    FrameRecord* frames[2] = {};
    ASSERT_EQ(Page_ObjectFrames(&Top()->page, frames, 2), 1);
    FrameRecord* item = frames[0];
    ASSERT_TRUE(shelltest::RunUntil(
        [&] { return Html_FrameDocumentBuilt(item) && (item->flags & FRAME_FINISHED) && Idle(); }));
    StrAtom shown = Frm_GetDocumentUrl(item);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(Str_AtomText(shown)), Url(c.name)) << "the feed is the content's base";
    // The content is part of the feed's page: a quiet frame, whose title
    // goes nowhere and whose scripts are off.
    EXPECT_TRUE(item->flags & FRAME_QUIET);
    EXPECT_EQ(item->title, nullptr);
    EXPECT_EQ(item->display.flags_b & VIEW_B_SCRIPT_BITS, uint32_t{VIEW_B_SCRIPT_BITS});
    EXPECT_TRUE(item->flags & FRAME_SCRIPTS_BLOCKED);
    // The frame is a focus item of the feed's page, as a page's inline
    // frame is.
    const CellRef frame_record =
        Page_ElementPageRecord(&Frm_GetViewport(Top())->tree, ViewElement(FEED_VIEW_IFRAME, 0));
    ASSERT_NE(frame_record, 0u);
    EXPECT_EQ(Page_ElementAt(&Top()->page, frame_record)->flags &
                  (PEL_FRAME | PEL_LINK | PEL_UNFOCUSABLE),
              uint32_t{PEL_FRAME | PEL_LINK});
    // Its focus and blur pair has no rules of its own.
    const PageNodeRecord* pair = StatePair(ViewElement(FEED_VIEW_IFRAME, 0));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->event, PNR_PSEUDO_EVENTS);
    EXPECT_EQ(pair->value, 0);
    RepaintAll();
    int32_t green = 0;  // the content's background, nowhere else on the screen
    for (int32_t y = 0; y < 320; ++y)
      for (int32_t x = 0; x < 240; ++x) {
        const COLORREF p = Drv_Pixel(x, y);
        green += GetRValue(p) >= 0xC0 && GetGValue(p) >= 0xF0 && GetBValue(p) >= 0xC0 &&
                 GetRValue(p) < 0xE0;
      }
    EXPECT_GT(green, 1000);
  }
}

// Stop while a feed is still arriving: what arrived stays shown and the
// program comes to rest (a stopped view asks for no more passes).
TEST_F(FeedPage, StopKeepsTheItemsThatArrivedAndComesToRest) {
  Open();
  if (HasFatalFailure()) return;
  std::string first =
      "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Slow "
      "Feed</title><link>index.html</link><description>Held back</description>"
      "<item><title>Item 1</title><link>one.html</link><description>&lt;p>Story"
      "&lt;/p></description></item><!--" +
      std::string(6000, '.') + "-->";
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetSettingInt(&settings, ENG_SET_SERVICE_FLOOR_MS, 10);
  Eng_ApplySettings(GetEngine(), &settings, 0);
  Eng_FreeSettings(&settings);
  files_.Write("stopped.rss.1", first);
  files_.Write("stopped.rss.2", "</channel></rss>\n");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("stopped.rss.held")).c_str())), 1);
  const bool shown = shelltest::RunUntil([&] { return Anchor(1) != 0; });
  frame_->OnNavStop();
  files_.Write("stopped.rss.go", "");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Title(), "Slow Feed");
  EXPECT_NE(Anchor(1), 0u);
}
