// End to end on the headless screen: a page served over loopback HTTP is
// shown in the running program, and the device test driver's pen reaches
// its links through the page view: a tap follows a link once, a drag
// follows nothing, a tap on an ISMAP image inside a link loads the point;
// a client-side image map's area is a link to the pen, the shell's hit
// test, access keys and focus rings; Enter through the engine's entry follows the focused link; the page's
// load event waits for an image the server sends late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/ui/driver.h"
#include "engine/focus_entries.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/posters.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_window.h"
#include "shell/request_listener.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

// Serves the folder like python3's http.server, holding back every path
// that names "slow" for the given seconds.
constexpr const char* kDelayServer = R"(
import functools, http.server, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        if "slow" in self.path:
            time.sleep(float(sys.argv[2]))
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])),
    functools.partial(Handler, directory=sys.argv[1])).serve_forever()
)";

// Writes a grey 40 by 40 PNG to the path given.
constexpr const char* kMakeImage = R"(
import struct, sys, zlib
def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
rows = b"".join(b"\x00" + b"\x80" * 120 for _ in range(40))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 40, 40, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
)";

// Approves every load and keeps the URLs of the documents asked for.
class Approver : public ApprovingListener {
 public:
  std::vector<std::string> loads;
  void OnLoadUrl(EngineMessage* m, MessageAnswer* a) override {
    const auto* request =
        reinterpret_cast<const LoadRequest*>(reinterpret_cast<const intptr_t*>(m) + ENG_LOAD_REQUEST);
    const StrAtom url = Load_RequestUrl(request);
    loads.push_back(url != nullptr ? Str_AtomText(url) : "");
    Approve(m, a);
  }
};

// The load events the page's document heard, and whether every image had
// arrived by then.
int g_loads_heard = 0;
bool g_image_done_at_load = false;
void CountLoad(PageObject* page) {
  ++g_loads_heard;
  g_image_done_at_load = true;
  for (CellRef r = Coll_TreeLinks(&page->store, page->load_list)->first_child; r != 0;) {
    if (Page_Record(page, r)->type == LOAD_TYPE_IMAGE && !Page_IsLoadRecordDone(page, r))
      g_image_done_at_load = false;
    const TreeLinks* l = Coll_TreeLinks(&page->store, r);
    r = l->next != Coll_TreeLinks(&page->store, page->load_list)->first_child ? l->next : 0;
  }
}

class PageInput : public Program {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    server_.Stop();
    Program::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("links.html",
                 "<html><body style='margin:0'>"
                 "<a href='first.html' style='display:block;height:40px'>first</a>"
                 "<div style='height:40px'>gap</div>"
                 "<a href='map.html'><img ismap src='slow.png' width=40 height=40></a>"
                 "<a href='outer.html' style='display:block;height:60px'>outer"
                 "<a href='inner.html' style='display:block;height:20px'>inner</a></a>"
                 "</body></html>\n");
    for (const char* name : {"first.html", "map.html", "outer.html", "inner.html"})
      files_.Write(name, "<html><body>elsewhere</body></html>\n");
    files_.Write("onload.html",
                 "<html><body onload='loaded()'><p>text</p><img src='slow.png'>"
                 "<img src='slow.png?again' width=8 height=8></body></html>\n");
    // A 40 by 40 image, its pixels where the pen lands.
    bool made = false;
    files_.Run(kMakeImage, files_.folder() + "/slow.png", &made);
    if (!made) return ::testing::AssertionFailure() << "python3 could not make slow.png";
    const std::string script = files_.Write("delay_server.py", kDelayServer);
    return server_.Start({"python3", script, files_.folder(), "1", "{port}"});
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  template <typename Done>
  bool RunUntil(Done done, int seconds = 10) {
    return shelltest::RunUntil(done, seconds);
  }
  EngineView* View() { return frame_->GetActiveView(); }
  FrameRecord* Top() { return View()->root; }
  bool Shows(const std::string& path) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && std::string(Str_AtomText(shown)) == Url(path);
  }
  bool Idle() { return View()->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0; }
  // Opens the links page and waits until it is laid out.
  bool OpenLinks() {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("links.html")).c_str())) != 1) return false;
    const bool ok = RunUntil([&] {
      return Shows("links.html") && Idle() && Page_IsRootFinished(Frm_GetViewport(Top()));
    });
    return ok;
  }
  // The page view's top left corner on the screen.
  POINT Origin() {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return POINT{r.left, r.top};
  }
  // The first view point down the page, at x 10, whose box lies in a link
  // to the path (the nearest link around the box); -1 none.
  int32_t LinkY(const std::string& path) {
    RenderTree* tree = &Frm_GetViewport(Top())->tree;
    PageObject* page = &Top()->page;
    for (int32_t y = 0; y < 400; y += 2) {
      PageHitBox box{};
      if (!Page_HitHooks()->box_at_point(Top(), 10, y, &box)) continue;
      for (CellRef e = box.element; e != 0 && Box_Kind(tree, e) == BOX_KIND_ELEMENT;
           e = Coll_TreeLinks(&tree->store, e)->parent) {
        const CellRef record = Page_ElementPageRecord(tree, e);
        const CellRef link = record != 0 ? Page_FindChildRecord(page, record, 0, PNR_LINK) : 0;
        StrAtom url = nullptr;
        if (link == 0 || !Page_GetLinkRecordUrl(page, link, &url)) continue;
        if (Str_AtomText(url) == Url(path)) return y;
        break;
      }
    }
    return -1;
  }
  int LoadsOf(const std::string& path) {
    int n = 0;
    for (const std::string& url : approver_.loads) n += url == Url(path);
    return n;
  }
  void Listen() {
    approver_.Attach(core_);
    core_->m_listener = &approver_;
  }

  PythonFiles files_;
  sslpeer::Server server_;
  Approver approver_;
};

TEST_F(PageInput, PenAndKeysFollowLinksOnTheScreen) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 delay server did not start";
  Listen();
  ASSERT_TRUE(OpenLinks());
  const POINT o = Origin();

  // A tap on the first link follows it, once.
  ASSERT_EQ(LinkY("first.html"), 0);
  Drv_Tap(o.x + 10, o.y + 5);  // on the link text
  ASSERT_TRUE(RunUntil([&] { return Shows("first.html") && Idle(); }));
  EXPECT_EQ(LoadsOf("first.html"), 1);

  // A drag past the threshold follows nothing.
  ASSERT_TRUE(OpenLinks());
  Drv_PenDown(o.x + 20, o.y + 5);
  Drv_PenMove(o.x + 36, o.y + 5);
  Drv_PenUp(o.x + 36, o.y + 5);
  RunUntil([&] { return false; }, 1);
  EXPECT_TRUE(Shows("links.html"));
  EXPECT_EQ(LoadsOf("first.html"), 1);

  // A tap on the ISMAP image inside a link loads the link with the point.
  // Where layout put the image: the first point down the page whose box
  // is an image.
  PageHitBox image{};
  int32_t image_y = -1;
  for (int32_t y = 0; y < 300 && image_y < 0; y += 2) {
    if (Page_HitHooks()->box_at_point(Top(), 10, y, &image) && image.content_kind == HIT_BOX_IMAGE)
      image_y = y;
  }
  ASSERT_GE(image_y, 0);
  // The shell's own hit test names the same query, in image pixels.
  intptr_t words[ENG_HIT_WORDS];
  ASSERT_EQ(Eng_HitTest(GetEngine(), Top(), 10, image_y + 3, words), 1);
  HitTestInfo info;
  std::memcpy(&info, words, sizeof info);
  ASSERT_TRUE(info.flags & HIT_QUERY_URL);
  const std::string query = Str_AtomText(info.url);
  Page_FreeHitTestInfo(&info);
  ASSERT_EQ(query.rfind(Url("map.html?"), 0), 0u) << query;
  Drv_Tap(o.x + 10, o.y + image_y + 3);
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Str_AtomText(shown) == query && Idle();
  })) << query << " asked: " << approver_.loads.back();

  // A tap on a link inside another link follows the inner one, once.
  ASSERT_TRUE(OpenLinks());
  const int32_t inner_y = LinkY("inner.html");
  ASSERT_GE(inner_y, 0);
  Drv_Tap(o.x + 10, o.y + inner_y + 2);
  ASSERT_TRUE(RunUntil([&] { return Shows("inner.html") && Idle(); }));
  EXPECT_EQ(LoadsOf("inner.html"), 1);
  EXPECT_EQ(LoadsOf("outer.html"), 0);

  // Enter through the engine's entry on the link focused through the
  // engine's focus interface.
  ASSERT_TRUE(OpenLinks());
  PageObject* page = &Top()->page;
  CellRef link = 0;
  for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r != 0 && !link;) {
    const CellRef child = Page_FindChildRecord(page, r, 0, PNR_LINK);
    StrAtom url = nullptr;
    if (child != 0 && Page_GetLinkRecordUrl(page, child, &url) && Url("first.html") == Str_AtomText(url))
      link = r;
    const TreeLinks* l = Coll_TreeLinks(&page->store, r);
    r = l->next != Coll_TreeLinks(&page->store, page->page_records)->first_child ? l->next : 0;
  }
  ASSERT_NE(link, 0u);
  Page_SetFocus(View(), Top(), intptr_t(link), 0, 0, 0);
  ASSERT_EQ(Eng_ViewPressEnter(GetEngine(), View()), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("first.html") && Idle(); }));
  EXPECT_EQ(LoadsOf("first.html"), 2);
}

// An image with a client-side map: the area is the link under the pen for
// the shell's hit test and for a tap, its access key reaches it, and its
// focus ring covers the image's copy of it.
TEST_F(PageInput, ImageMapAreasAreLinks) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 delay server did not start";
  bool made = false;
  files_.Run(kMakeImage, files_.folder() + "/map.png", &made);
  ASSERT_TRUE(made) << "python3 could not make map.png";
  files_.Write("areas.html",
               "<html><body style='margin:0'>"
               "<img src='map.png' usemap='#m' width=40 height=40 style='display:block'>"
               "<map name=m><area shape=rect coords=0,0,20,40 href='left.html' accesskey=q></map>"
               "<map name=unused><area coords=0,0,5,5 href='lone.html' accesskey=z></map>"
               "<a href='other.html' accesskey=z style='display:block;height:20px'>other</a>"
               "</body></html>\n");
  for (const char* name : {"left.html", "lone.html", "other.html"})
    files_.Write(name, "<html><body>elsewhere</body></html>\n");
  Listen();
  auto open = [&] {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("areas.html")).c_str())) != 1) return false;
    return RunUntil([&] {
      return Shows("areas.html") && Idle() && Page_IsRootFinished(Frm_GetViewport(Top()));
    });
  };
  ASSERT_TRUE(open());
  PageObject* page = &Top()->page;

  // The shell's hit test: inside the area the link is the area's, and the
  // image's copy of the area would take the focus; beside it, no link.
  struct Point {
    int32_t x;
    const char* url;  // null: no link
  } points[] = {{5, "left.html"}, {30, nullptr}};
  for (const Point& point : points) {
    SCOPED_TRACE(point.x);
    intptr_t words[ENG_HIT_WORDS];
    ASSERT_EQ(Eng_HitTest(GetEngine(), Top(), point.x, 10, words), 1);
    HitTestInfo info;
    std::memcpy(&info, words, sizeof info);
    const std::string url = info.url != nullptr ? Str_AtomText(info.url) : "";
    const bool link = (info.flags & HIT_LINK) != 0;
    const intptr_t focus = info.focus_record;
    Page_FreeHitTestInfo(&info);
    if (point.url == nullptr) {
      EXPECT_FALSE(link) << url;
      continue;
    }
    EXPECT_TRUE(link);
    EXPECT_EQ(url, Url(point.url));
    ASSERT_NE(focus, 0);
    EXPECT_NE(Page_ElementAt(page, CellRef(focus))->flags & PEL_AREA_COPY, 0u);
  }

  // The AREA element's own record is marked as a map's area, and its ring
  // covers the image's copy of it.
  CellRef area = 0;
  for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r != 0 && !area;) {
    const PageElementRecord* e = Page_ElementAt(page, r);
    const CellRef child = Page_FindChildRecord(page, r, 0, PNR_LINK);
    StrAtom url = nullptr;
    if (!(e->flags & PEL_AREA_COPY) && child != 0 && Page_GetLinkRecordUrl(page, child, &url) &&
        Url("left.html") == Str_AtomText(url))
      area = r;
    const TreeLinks* l = Coll_TreeLinks(&page->store, r);
    r = l->next != Coll_TreeLinks(&page->store, page->page_records)->first_child ? l->next : 0;
  }
  ASSERT_NE(area, 0u);
  EXPECT_NE(Page_ElementAt(page, area)->flags & PEL_AREA, 0u);
  Rect ring_rect{};
  int32_t ring = 0;
  ASSERT_EQ(Page_GetFocusItemRect(page, intptr_t(area), &ring_rect, &ring, FOCUS_RECT_RING), 1);
  EXPECT_LE(ring_rect.x, 0);
  EXPECT_LE(ring_rect.y, 0);
  EXPECT_GE(ring_rect.x + ring_rect.width, 20);
  EXPECT_GE(ring_rect.y + ring_rect.height, 40);

  // A tap inside the area follows its link, once.
  const POINT o = Origin();
  Drv_Tap(o.x + 5, o.y + 10);
  ASSERT_TRUE(RunUntil([&] { return Shows("left.html") && Idle(); }));
  EXPECT_EQ(LoadsOf("left.html"), 1);
  EXPECT_EQ(LoadsOf("other.html"), 0);

  // Access keys: they are tried on the page again.
  ASSERT_TRUE(open());
  page = &Top()->page;
  // The area's access key reaches the image's copy of it; an area no
  // image shows gives its key way to another element's that has a
  // rectangle, though it comes first.
  struct Key {
    char key;
    const char* url;
    bool copy;  // the focus goes to an image's copy of an area
  } keys[] = {{'q', "left.html", true}, {'z', "other.html", false}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    ASSERT_EQ(Eng_ActivateShortcutKey(Top(), k.key, 0, 0), 1);
    const CellRef focused = CellRef(Top()->focused_record);
    ASSERT_NE(focused, 0u);
    const PageElementRecord* e = Page_ElementAt(page, focused);
    EXPECT_EQ((e->flags & PEL_AREA_COPY) != 0, k.copy);
    // A copy's link is its AREA element's.
    const CellRef owner = k.copy ? Page_RecordOfElement(page, e->box) : focused;
    const CellRef link = Page_FindChildRecord(page, owner, 0, PNR_LINK);
    StrAtom focused_url = nullptr;
    ASSERT_NE(link, 0u);
    ASSERT_TRUE(Page_GetLinkRecordUrl(page, link, &focused_url));
    EXPECT_EQ(Url(k.url), Str_AtomText(focused_url));
  }
  RunUntil([&] { return Idle(); });
}

TEST_F(PageInput, TheLoadEventWaitsForTheLastImage) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 delay server did not start";
  Listen();
  // The BODY's onload handler is handed to the script host when the load
  // event reaches the document: a stand-in host counts it.
  g_loads_heard = 0;
  g_image_done_at_load = false;
  PageScriptEventHooks hooks = {};
  hooks.start_handler = [](PageObject* page, CellRef, CellRef, CellRef, PageEvent* event) {
    if (Page_EventTypeId(event) == PEV_LOAD) CountLoad(page);
  };
  Page_SetScriptEventHooks(&hooks);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("onload.html")).c_str())), 1);
  const bool fired = RunUntil([&] {
    return Shows("onload.html") && (Top()->page.flags & PAGE_LOAD_FIRED) && Idle();
  });
  RunUntil([&] { return false; }, 1);
  Page_SetScriptEventHooks(nullptr);
  ASSERT_TRUE(fired);
  EXPECT_EQ(g_loads_heard, 1);
  EXPECT_TRUE(g_image_done_at_load);
}

}  // namespace
