// Session history and visited links in the running program, pages on
// loopback: back returns to a page at its scroll position and forward
// again; a link to a page seen before is painted in the visited colour,
// also after a restart, which reads the visited file the end of each busy
// period wrote; a saved history loads into the new window; going back to a
// POST page that the server would not let the cache keep asks before the
// body is sent again, and No shows the expired page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/record_file.h"
#include "base/strings.h"
#include "device/ui/driver.h"
#include "engine/focus_entries.h"
#include "engine/history_frames.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "engine/visited_store.h"
#include "markup/dom_tree.h"
#include "net/cache_store.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_listener.h"
#include "shell/browser_window.h"
#include "shell/data_files.h"
#include "shell/tests/program_fixture.h"

namespace {

// http.server that writes "METHOD path body" of every request to a log and
// forbids caches to keep what it answers to a POST.
constexpr char kRecordingServer[] = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def note(self, body=b''):
        with open(sys.argv[2], 'a') as log:
            log.write(self.command + ' ' + self.path + ' ' + body.decode('latin-1') + '\n')
    def end_headers(self):
        if self.command == 'POST':
            self.send_header('Cache-Control', 'no-store')
        super().end_headers()
    def do_GET(self):
        self.note()
        super().do_GET()
    def do_POST(self):
        self.note(self.rfile.read(int(self.headers.get('Content-Length', '0'))))
        super().do_GET()
    def log_message(self, *args):
        pass
handler = functools.partial(Handler, directory=sys.argv[3])
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()
)";

// A page whose first line is one large link to the second page.
constexpr char kFirstPage[] =
    "<html><body style='margin:0'>"
    "<a href='second.html' style='display:block;height:100px;font-size:40px'>"
    "WWWW WWWW</a><div style='height:2000px'>tall</div></body></html>\n";
constexpr char kPlainPage[] = "<html><body>another page</body></html>\n";

constexpr char16_t kVisitedPath[] = u"\\Program Files\\Larkspan33\\QZ3.vis";

// Pixels of the link's text by colour: the default sheet's visited purple,
// and the plain blue of a link not visited.
struct Ink {
  int visited = 0;
  int unvisited = 0;
};

class HistoryEndToEnd : public shelltest::WithServer<shelltest::Program> {
 protected:
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("first.html", kFirstPage);
    for (const char* name : {"second.html", "third.html", "form.html", "posted.html"})
      files_.Write(name, kPlainPage);
    files_.Write("frames.html",
                 "<html><frameset cols='50%,50%'><frame name=left src=second.html>"
                 "<frame name=right src=third.html></frameset></html>\n");
    const std::string script = files_.Write("server.py", kRecordingServer);
    return server_.Start(
        {"python3", script, "{port}", files_.folder() + "/requests.log", files_.folder()});
  }
  std::string Shown() {
    StrAtom url = View() && Top() ? Frm_GetDocumentUrl(Top()) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  bool Settled(const std::string& url) {
    return Shown() == url && Idle() && Page_IsRootFinished(Frm_GetViewport(Top()));
  }
  bool Load(const std::string& path) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) != 1) return false;
    return shelltest::RunUntil([&] { return Settled(Url(path)); });
  }
  // Asks for the server's page in one frame, as a link aimed at it would;
  // 1 when the request was posted.
  int LoadIntoFrame(FrameRecord* frame, const std::string& path) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    StrAtom url = Str_AtomFromCStr(Url(path).c_str());
    const int32_t made = Load_InitRequest(&request, &GetEngine()->loader_context, 0,
                                          LOAD_METHOD_GET, nullptr, url, 31, nullptr);
    Str_AtomRelease(url);
    if (made != 0) return 0;
    const int posted = Frm_LoadRequest(frame, nullptr, &request, 0);
    Load_FreeRequest(&request);
    return posted;
  }
  bool Go(int32_t offset, const std::string& path) {
    if (Eng_HistoryGo(View(), offset, 0) != 1) return false;
    return shelltest::RunUntil([&] { return Settled(Url(path)); });
  }
  // The requests the server logged, "METHOD path body" each.
  std::vector<std::string> Requests(const std::string& method) {
    std::vector<std::string> lines;
    const std::string log = files_.Read("requests.log");
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.rfind(method + " ", 0) == 0) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  // Counts the link's pixels in the page view's first 90 rows.
  Ink LinkInk() {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    Ink ink;
    for (int32_t y = r.top; y < r.top + 90 && y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        const COLORREF c = Drv_Pixel(x, y);
        const int red = int(c & 0xFF), green = int((c >> 8) & 0xFF), blue = int((c >> 16) & 0xFF);
        if (green > 40) continue;
        if (red >= 96 && red <= 160 && blue >= 96 && blue <= 160) ++ink.visited;
        if (red <= 40 && blue >= 200) ++ink.unvisited;
      }
    return ink;
  }
  // Waits until the link is painted; the last count.
  Ink PaintedInk() {
    Ink ink;
    shelltest::RunUntil([&] {
      ink = LinkInk();
      return ink.visited + ink.unvisited > 50;
    });
    return ink;
  }
  // Ends the program and starts it again in the same device root.
  void Restart() {
    ASSERT_TRUE(started_);
    Shell_EndProgram(app_.get());
    started_ = false;
    app_ = std::make_unique<CBrowserApp>();
    Shell_PrepareProgram();
    Start();
  }
  // A POST of the form body from the top frame, approved like any load.
  bool Post(const std::string& path, const char* body) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    StrAtom url = Str_AtomFromCStr(Url(path).c_str());
    const bool made = Load_InitRequest(&request, &GetEngine()->loader_context, 0,
                                       LOAD_METHOD_POST, nullptr, url, 31, nullptr) == 0;
    Str_AtomRelease(url);
    if (!made) return false;
    const bool ok = Load_SetRequestRawBody(&request, "application/x-www-form-urlencoded", body,
                                           int32_t(std::strlen(body))) == 1 &&
                    Frm_LoadRequest(Top(), nullptr, &request, 0) != 0;
    Load_FreeRequest(&request);
    return ok && shelltest::RunUntil([&] { return Settled(Url(path)); });
  }
  // The text of the shown document.
  std::string PageText() {
    const DomTree* doc = Frm_GetViewport(Top())->tree.document;
    return doc ? std::string(Doc_TextBase(doc), size_t(doc->textEnd)) : "";
  }
  std::vector<DrvPrompt> ResendQuestions() {
    std::vector<DrvPrompt> asked;
    for (const DrvPrompt& p : Drv_Prompts())
      if (p.caption == kShellResendCaption) asked.push_back(p);
    return asked;
  }
};

TEST_F(HistoryEndToEnd, BackForwardVisitedLinksAndARestart) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  ASSERT_TRUE(Load("first.html"));
  {
    const Ink ink = PaintedInk();
    EXPECT_EQ(ink.visited, 0);
    EXPECT_GT(ink.unvisited, 50);
  }
  Eng_ScrollFrameTo(GetEngine(), Top(), 0, 30);
  ASSERT_EQ(Frm_GetViewport(Top())->scroll_y, 30);
  ASSERT_TRUE(Load("second.html"));
  // The window's visits are the store the core saves.
  ASSERT_EQ(&View()->view_class->visited, core_->GetVisitedStore());
  ASSERT_NE(core_->GetVisitedStore()->newest, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(core_->GetVisitedStore()->newest->url)), Url("second.html"));
  // The busy period's end wrote the visits.
  const std::string file = ReadDeviceFile(kVisitedPath);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Pkd_IsPackedData(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size())),
            1);
  EXPECT_TRUE(ReadDeviceFile(u"\\Program Files\\Larkspan33\\QZ3vis.old").empty());

  // Back: the first page at its scroll position, its link now visited.
  ASSERT_TRUE(Go(-1, "first.html"));
  EXPECT_TRUE(shelltest::RunUntil([&] { return Frm_GetViewport(Top())->scroll_y == 30; }))
      << Frm_GetViewport(Top())->scroll_y;
  {
    const Ink ink = PaintedInk();
    EXPECT_GT(ink.visited, 50);
    EXPECT_EQ(ink.unvisited, 0);
  }
  ASSERT_TRUE(Go(1, "second.html"));
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), -1, nullptr));
  EXPECT_FALSE(Eng_HistoryHasEntry(View(), 1, nullptr));
  // Loading the shown URL again replaces the entry: still one step back.
  ASSERT_TRUE(Load("second.html"));
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), -2, nullptr));
  StrAtom url = nullptr;
  StrBuf title = nullptr;
  int32_t charset = -1;
  ASSERT_EQ(Eng_GetHistoryEntry(View(), -1, &url, &title, &charset), 1);
  EXPECT_EQ(std::string(Str_AtomText(url)), Url("first.html"));
  Str_AtomRelease(url);
  if (title) Mem_FreeBuffer(title);

  // The history as a stream, for the window after the restart.
  const int32_t size = Eng_SaveHistory(View(), nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> saved(size_t(size), 0);
  ASSERT_EQ(Eng_SaveHistory(View(), saved.data(), size), size);

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_TRUE(Load("first.html"));
  {
    const Ink ink = PaintedInk();
    EXPECT_GT(ink.visited, 50) << "the visits came back from the file";
    EXPECT_EQ(ink.unvisited, 0);
  }
  // The saved list replaces the new window's; its oldest entry loads
  // through the host, and the rest are a step forward each.
  ASSERT_EQ(Eng_LoadHistory(View(), saved.data(), size), size);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle() && !Shown().empty(); }));
  EXPECT_FALSE(Eng_HistoryHasEntry(View(), -1, nullptr));
  ASSERT_TRUE(Go(1, "first.html"));
  ASSERT_TRUE(Go(1, "second.html"));
  EXPECT_FALSE(Eng_HistoryHasEntry(View(), 1, nullptr));
}

TEST_F(HistoryEndToEnd, BackToAPostPageAsksBeforeSendingAgain) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  ASSERT_TRUE(Load("form.html"));
  // A new POST goes without a question.
  ASSERT_TRUE(Post("posted.html", "name=alice&colour=blue"));
  ASSERT_EQ(Requests("POST").size(), 1u);
  EXPECT_EQ(Requests("POST")[0], "POST /posted.html name=alice&colour=blue");
  ASSERT_TRUE(Load("third.html"));
  EXPECT_TRUE(ResendQuestions().empty());

  // Back while the cache still holds the answer: shown from there.
  ASSERT_TRUE(Go(-1, "posted.html"));
  EXPECT_TRUE(ResendQuestions().empty());
  EXPECT_EQ(Requests("POST").size(), 1u);
  ASSERT_TRUE(Go(1, "third.html"));

  // Without the cache copy, No: nothing is sent, the expired page shows.
  CacheStore* cache = &GetEngine()->http_handler.cache;
  Cache_ClearMemory(cache, 1);
  Cache_ClearDisk(cache, 0);
  Drv_AnswerPrompts({IDNO});
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return ResendQuestions().size() == 1 && Idle(); }));
  EXPECT_EQ(ResendQuestions()[0].answer, IDNO);
  EXPECT_NE(ResendQuestions()[0].text.find(u"22"), std::u16string::npos);  // the body's size
  EXPECT_EQ(ResendQuestions()[0].text.find(u"alice"), std::u16string::npos);
  EXPECT_EQ(Requests("POST").size(), 1u);
  EXPECT_TRUE(shelltest::RunUntil([&] { return PageText().find("Content is expired.") != std::string::npos; }))
      << PageText();

  // Yes: the same body goes again.
  ASSERT_TRUE(Go(1, "third.html"));
  Cache_ClearMemory(cache, 1);
  Cache_ClearDisk(cache, 0);
  Drv_AnswerPrompts({IDYES});
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Requests("POST").size() == 2 && Idle(); }));
  EXPECT_EQ(ResendQuestions().size(), 2u);
  EXPECT_EQ(Requests("POST")[1], "POST /posted.html name=alice&colour=blue");
  EXPECT_TRUE(shelltest::RunUntil([&] { return Settled(Url("posted.html")); }));
}

// Going back holds the earlier page in the HTTP cache while the go waits
// for the host, and it is shown from there without a request. The
// low-memory purge lets released responses of the memory cache go first
// when the low-memory cache mode asks it to.
TEST_F(HistoryEndToEnd, BackHoldsThePageInTheCacheAndLowMemoryEvictsReleasedOnes) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  ASSERT_TRUE(Load("second.html"));
  ASSERT_TRUE(Load("third.html"));
  CacheStore* cache = &GetEngine()->http_handler.cache;
  const std::string second = Url("second.html");
  StrAtom url = Str_AtomFromCStr(second.c_str());
  ASSERT_NE(url, nullptr);
  auto kind_of_second = [&] {
    CacheKey key{url, 1, nullptr};
    uint32_t kind = 0;
    Cache_FindEntry(cache, 1, &key, &kind);
    return kind;
  };
  ASSERT_NE(kind_of_second(), 0u) << "the page went into the cache";
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  EXPECT_EQ(kind_of_second(), uint32_t(CACHE_KIND_HELD)) << "the waiting go holds it";
  ASSERT_TRUE(shelltest::RunUntil([&] { return Settled(second); }));
  EXPECT_EQ(Requests("GET /second.html").size(), 1u);
  ASSERT_TRUE(Go(1, "third.html"));

  // Mode 0 keeps the cache; mode 2 evicts one released response per call.
  EngineInstance* engine = GetEngine();
  const intptr_t mode = engine->applied[ENG_SET_LOW_MEMORY_CACHE_MODE];
  struct Case {
    intptr_t mode;
    uint32_t decode_mode;
    bool evicts;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{1, 0, true}, Case{2, 1, true}}) {
    ASSERT_TRUE(Load("second.html"));
    ASSERT_TRUE(Load("third.html"));
    ASSERT_EQ(kind_of_second(), uint32_t(CACHE_KIND_MEMORY)) << c.mode;
    engine->applied[ENG_SET_LOW_MEMORY_CACHE_MODE] = c.mode;
    const uint32_t decode_mode = engine->decode_mode;
    engine->decode_mode = c.decode_mode;
    const int32_t entries = cache->memory.count;
    const int retry = Eng_OnLowMemory(engine, 4096);
    engine->decode_mode = decode_mode;
    engine->applied[ENG_SET_LOW_MEMORY_CACHE_MODE] = mode;
    if (c.evicts) {
      EXPECT_EQ(retry, 1) << c.mode;
      EXPECT_EQ(cache->memory.count, entries - 1) << c.mode;
    } else {
      EXPECT_EQ(cache->memory.count, entries) << c.mode;
    }
    while (Eng_GetMessageCount(engine) > 0) {
      EngineMessage* m = Eng_PopMessage(engine, 0);
      if (m == nullptr) break;
      Eng_ReleaseMessage(m);
    }
  }
  Str_AtomRelease(url);
}

// Back to a frame set whose frame the reader had moved on: the frame shows
// the page it showed then, not the frame set's own source.
TEST_F(HistoryEndToEnd, BackToAFrameSetShowsThePagesItsFramesHad) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  ASSERT_TRUE(Load("frames.html"));
  auto left_shows = [&](const std::string& path) {
    FrameRecord* left = Top()->first_child;
    StrAtom url = left ? Frm_GetDocumentUrl(left) : nullptr;
    return url && Url(path) == Str_AtomText(url) && Idle();
  };
  ASSERT_TRUE(shelltest::RunUntil([&] { return left_shows("second.html"); }));
  // The frame was entered with a tap: the new page in it leaves it.
  ASSERT_EQ(Eng_SetActiveFrame(Top(), Top()->first_child), 1);
  EXPECT_NE(LoadIntoFrame(Top()->first_child, "form.html"), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return left_shows("form.html"); }));
  EXPECT_EQ(View()->active_frame, nullptr);
  ASSERT_TRUE(Load("first.html"));
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  EXPECT_TRUE(shelltest::RunUntil([&] { return left_shows("form.html"); }))
      << (Top()->first_child && Frm_GetDocumentUrl(Top()->first_child)
              ? Str_AtomText(Frm_GetDocumentUrl(Top()->first_child))
              : "no frame");
}

// A frame set is one page to the reader: loading it adds one entry, not one
// per frame, and going back to it and forward again keeps the history as it
// was, with the page left still ahead after the back.
TEST_F(HistoryEndToEnd, AFrameSetIsOneEntryAndBackToItKeepsTheForwardPage) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  auto frames_loaded = [&] {
    FrameRecord* left = Top()->first_child;
    FrameRecord* right = left ? left->next_sibling : nullptr;
    StrAtom l = left ? Frm_GetDocumentUrl(left) : nullptr;
    StrAtom r = right ? Frm_GetDocumentUrl(right) : nullptr;
    return l && r && Url("second.html") == Str_AtomText(l) &&
           Url("third.html") == Str_AtomText(r) && Idle() &&
           Page_IsRootFinished(Frm_GetViewport(Top()));
  };
  auto forward_is = [&](const std::string& path) {
    StrAtom url = nullptr;
    const int has = Eng_HistoryHasEntry(View(), 1, &url);
    const bool same = has && url && Url(path) == Str_AtomText(url);
    if (url) Str_AtomRelease(url);
    return same;
  };
  ASSERT_TRUE(Load("first.html"));
  // The start page may hold an entry of its own before the first page.
  const int32_t before = View()->history.count;
  ASSERT_TRUE(Load("frames.html"));
  ASSERT_TRUE(shelltest::RunUntil(frames_loaded));
  EXPECT_EQ(View()->history.count, before + 1);
  ASSERT_TRUE(Load("form.html"));
  EXPECT_EQ(View()->history.count, before + 2);
  ASSERT_TRUE(Go(-1, "frames.html"));
  ASSERT_TRUE(shelltest::RunUntil(frames_loaded));
  EXPECT_EQ(View()->history.count, before + 2);
  EXPECT_TRUE(forward_is("form.html"));
  ASSERT_TRUE(Go(1, "form.html"));
  EXPECT_EQ(View()->history.count, before + 2);
  EXPECT_FALSE(Eng_HistoryHasEntry(View(), 1, nullptr));
  ASSERT_TRUE(Go(-1, "frames.html"));
  ASSERT_TRUE(shelltest::RunUntil(frames_loaded));
  ASSERT_TRUE(Go(-1, "first.html"));
  EXPECT_EQ(View()->history.count, before + 2);
  EXPECT_TRUE(forward_is("frames.html"));
}

// A step taken inside a frame set (a new page in one frame) is undone by
// Back in that frame alone, and the step stays ahead: Forward shows it
// again and the history keeps its length.
TEST_F(HistoryEndToEnd, BackAndForwardInsideAFrameSetKeepTheFrameStep) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  auto left_shows = [&](const std::string& path) {
    FrameRecord* left = Top()->first_child;
    StrAtom url = left ? Frm_GetDocumentUrl(left) : nullptr;
    return url && Url(path) == Str_AtomText(url) && Idle();
  };
  ASSERT_TRUE(Load("frames.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return left_shows("second.html"); }));
  const int32_t before = View()->history.count;
  EXPECT_NE(LoadIntoFrame(Top()->first_child, "form.html"), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return left_shows("form.html"); }));
  EXPECT_EQ(View()->history.count, before + 1);
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return left_shows("second.html"); }));
  EXPECT_EQ(View()->history.count, before + 1);
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), 1, nullptr)) << "the frame's step was dropped";
  ASSERT_EQ(Eng_HistoryGo(View(), 1, 0), 1);
  EXPECT_TRUE(shelltest::RunUntil([&] { return left_shows("form.html"); }));
  EXPECT_EQ(View()->history.count, before + 1);
}

// An inline frame whose source cannot be shown in it (a file of no shown
// type, handed over or refused) ends its load without a document: the
// page's load handler still runs.
TEST_F(HistoryEndToEnd, AnInlineFrameWhoseLoadIsDroppedLetsThePageFinishLoading) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  files_.Write("data.bin", std::string("\x01\x02\x03\x04binary", 10));
  files_.Write("inline.html",
               "<html><head><title>waiting</title></head>"
               "<body onload=\"document.title='loaded'\">"
               "<iframe src='data.bin' width=100 height=50></iframe></body></html>\n");
  auto title = [&] {
    StrBuf buf = Top() ? Top()->title : nullptr;
    if (buf == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(buf)), Str_BufLength(buf));
    Mem_UnlockBuffer(buf);
    return text;
  };
  ASSERT_TRUE(Load("inline.html"));
  EXPECT_TRUE(shelltest::RunUntil([&] { return title() == "loaded" && Idle(); })) << title();
}

// A frame entered with a tap is left when the other frame of the set gets
// a new page by itself, and the focus goes where the new page is.
TEST_F(HistoryEndToEnd, ANewPageInTheOtherFrameLeavesTheEnteredOne) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 recording server did not start";
  ASSERT_TRUE(Load("frames.html"));
  auto shows = [&](FrameRecord* f, const std::string& path) {
    StrAtom url = f ? Frm_GetDocumentUrl(f) : nullptr;
    return url && Url(path) == Str_AtomText(url) && Idle();
  };
  ASSERT_TRUE(shelltest::RunUntil([&] {
    FrameRecord* left = Top()->first_child;
    return left && shows(left, "second.html") && shows(left->next_sibling, "third.html");
  }));
  FrameRecord* left = Top()->first_child;
  FrameRecord* right = left->next_sibling;
  ASSERT_EQ(Eng_SetActiveFrame(Top(), left), 1);
  EXPECT_NE(LoadIntoFrame(right, "form.html"), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return shows(right, "form.html"); }));
  EXPECT_EQ(View()->active_frame, nullptr);
  EXPECT_EQ(View()->focus_frame, right);
}

}  // namespace
