// The window answers while a page waits or builds: a server that takes the
// connection and never answers leaves the engine asleep on the socket (no
// passes while nothing is due), the menu opens and closes meanwhile, and Stop
// ends the load at once; on every kind of heavy page Stop, tapped 200 ms
// after the page is opened, is served between two passes, ends the load and
// the build and leaves the view painted and the engine quiet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "base/tree_store.h"
#include "device/framework/afxwin.h"
#include "engine/page_sheets.h"
#include "engine/view_interface.h"
#include "html/frame_documents.h"
#include "markup/dom_tree.h"
#include "net/load_jobs.h"
#include "net/tests/http_peers.h"
#include "shell/browser_app.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/engine_host.h"
#include "shell/resources.h"
#include "shell/tests/heavy_pages.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/silent_server.h"

namespace {

using shelltest::HoldingServer;
using shelltest::SilentServer;

// Runs what is queued the way the program's own loop does: the soft keys
// reach the menu bar before the window, and the idle step drops the
// temporary objects.
void PumpLikeTheProgram() {
  MSG msg;
  for (int guard = 0; guard < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
    if (msg.message == WM_QUIT) break;
    if (!Afx_PreTranslate(nullptr, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  AfxDeleteTempMap();
}

class NeverFrozen : public shelltest::PageProgram {
 protected:
  void TearDown() override {
    if (core_ && previous_ != &CountPass) Eng_PumpSetPostHook(&core_->m_pump, previous_);
    PageProgram::TearDown();
  }
  // Counts the engine's service passes from here on (again from 0 when
  // already counting).
  void CountPasses() {
    passes_ = 0;
    const PumpPostHook before = Eng_PumpSetPostHook(&core_->m_pump, CountPass);
    if (before != &CountPass) previous_ = before;
  }
  static int32_t CountPass(EventPump* pump) {
    ++passes_;
    return previous_ ? previous_(pump) : ENG_IDLE;
  }
  static inline int64_t passes_ = 0;
  static inline PumpPostHook previous_ = &CountPass;

  // Two seconds on the test clock cost fewer than ten passes: the engine
  // is quiet.
  void ExpectQuiet() {
    CountPasses();
    for (int i = 0; i < 40; ++i) Drv_Advance(50);
    EXPECT_LT(passes_, 10);
  }

  // Two seconds of a load that waits cost a handful of passes (due timers),
  // none spent asking the socket again; the menu opens and closes meanwhile
  // and the load still waits.
  void WaitsQuietlyAndAnswersTheMenu() {
    CountPasses();
    for (int i = 0; i < 40; ++i) Drv_Advance(50);
    EXPECT_LT(passes_, 40);
    EXPECT_GT(View()->pending_loads, 0);
    HWND menu = nullptr;
    bool shown = false;
    Drv_Key(VK_TSOFT2);
    Drv_Call([&] {
      menu = Afx_TrackingMenuWindow();
      shown = menu != nullptr && IsWindowVisible(menu);
    });
    Drv_Key(VK_ESCAPE);
    PumpLikeTheProgram();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(menu != nullptr && IsWindow(menu));
    EXPECT_GT(View()->pending_loads, 0);
  }
};

// The issue's pages, a hundred times the benchmark's base of every kind
// (100,000 nested blocks, 1,000,000 unclosed elements, 20,000 rows of 20
// cells, 100,000 rules, a 10 MB word, 1,000,000 elements made), each
// written once for the test program when first asked for and served by one
// python3 http.server that lives as long as the program.
class HeavySite {
 public:
  static HeavySite& Get() {
    static HeavySite site;
    return site;
  }
  // The page's address on the server, its file written by `make` the first
  // time; "" when the folder or the server could not be made.
  template <typename Make>
  std::string Url(const std::string& name, Make make) {
    if (!files_.ok()) return "";
    if (!server_.running() && !httppeers::StartPythonHttpServer(files_.folder(), &server_))
      return "";
    if (written_.find(name) == std::string::npos) {
      files_.Write(name, make());
      written_ += name + "\n";
    }
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name;
  }

 private:
  PythonFiles files_;
  sslpeer::Server server_;
  std::string written_;  // the names written, a line each
};

constexpr int64_t kHeavyBase[heavy::kKinds] = {1000, 10000, 200, 1000, 100000, 10000};

std::string IssuePageUrl(heavy::Kind kind) {
  return HeavySite::Get().Url(std::string(heavy::KindName(kind)) + ".html",
                              [kind] { return heavy::Page(kind, kHeavyBase[kind] * 100); });
}

// Runs the program until the condition holds (for at most a minute of real
// time): where it waits, its clock keeps up with real time (a millisecond
// per round), and while it works the clock follows its work.
template <typename Done>
bool RunOnDeviceTime(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drv_Advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stop, tapped 200 ms after a heavy page is opened, as a user would. The
// test clock follows the program's work, so that each pass uses up its time
// budget and the tap comes due while the program works, as on a device.
// Where the page stands at the tap follows the machine: its body may still
// be coming (a slow build under the sanitizer), its document being built
// (the usual case), or its build ended already (where the engine's heap ran
// out). Every case is a Stop the user may make, and each is checked for
// what it must do: the load ends (a Stop during the receive is a Stop of
// the load: the page shown before stays, and the new one never comes), the
// build ends where it stood and what was built stays shown, the view is
// repainted and the engine is quiet within the next slice.
class StopsHeavyPages : public NeverFrozen, public ::testing::WithParamInterface<heavy::Kind> {
 protected:
  void TearDown() override {
    if (core_) Eng_PumpSetPostHook(&core_->m_pump, previous_);
    previous_ = &CountPass;
    if (frame_class_) frame_class_->documents = steps_;
    frame_class_ = nullptr;
    server_.Stop();
    NeverFrozen::TearDown();
  }
  // After each engine pass: once the documents' stop has run, whether the
  // pass still asked for another at once.
  static int32_t WatchPass(EventPump* pump) {
    ++passes_;
    if (stop_ran_) {
      ++passes_after_stop_;
      busy_after_stop_ += asked_again_;
    }
    asked_again_ = false;
    return previous_ ? previous_(pump) : ENG_IDLE;
  }
  // The frame class's document steps, wrapped: once the documents' stop has
  // run, whether a pass's build or layout step still asked for another pass
  // at once (a step that answers 0).
  void WatchSteps() {
    frame_class_ = Top()->frame_class;
    steps_ = frame_class_->documents;
    ASSERT_NE(steps_, nullptr);
    watched_ = *steps_;
    watched_.stop = [](void* context, FrameRecord* frame) {
      steps_->stop(context, frame);
      stop_ran_ = true;
    };
    watched_.parse_step = [](void* context, FrameRecord* frame) {
      const int r = steps_->parse_step(context, frame);
      asked_again_ |= stop_ran_ && r == 0;
      return r;
    };
    watched_.layout_step = [](void* context, FrameRecord* frame) {
      const int r = steps_->layout_step(context, frame);
      asked_again_ |= stop_ran_ && r == 0;
      return r;
    };
    frame_class_->documents = &watched_;
    stop_ran_ = asked_again_ = false;
    passes_after_stop_ = busy_after_stop_ = 0;
  }
  // The address the top frame shows, "" none.
  std::string Shown() const {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown ? Str_AtomText(shown) : "";
  }
  // The bytes of text of the shown document.
  int64_t TextBuilt() const {
    DomTree* dom = Html_FrameDocumentTree(Top());
    return dom ? dom->textEnd : 0;
  }
  void TapStop() {
    shown_at_stop_ = Shown();
    built_at_stop_ = Html_FrameDocumentBuilt(Top()) != 0;
    text_at_stop_ = TextBuilt();
    passes_at_stop_ = passes_;
    PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
    stopped_ = true;
  }
  // Opens url_, taps Stop 200 ms later and checks what Stop must do
  // wherever the load stood then.
  void StopSoonAfterOpening() {
    ASSERT_FALSE(url_.empty());
    const std::string before = Shown();
    ASSERT_NE(before, url_);
    passes_ = 0;
    previous_ = Eng_PumpSetPostHook(&core_->m_pump, WatchPass);
    ASSERT_NO_FATAL_FAILURE(WatchSteps());
    Drv_SetClockFollowsWork(true);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url_).c_str())), 1);
    Drv_Wait(200);
    Drv_Call([this] { TapStop(); });
    const bool served = RunOnDeviceTime([&] { return stopped_; });
    ASSERT_TRUE(served);
    // Stop came between two passes of the load, not after it.
    EXPECT_GT(passes_at_stop_, 0);

    SCOPED_TRACE(shown_at_stop_ != url_ ? "Stop while the page came"
                 : built_at_stop_      ? "Stop after the build"
                                       : "Stop while the page was built");
    Drv_RunUntilIdle();
    EXPECT_EQ(View()->pending_loads, 0) << "the load ends";
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    Drv_SetClockFollowsWork(false);
    // Within the next slice: only the first pass after Stop may still ask
    // for another at once (it ends what was built and lays it out); the one
    // after it finds no build or layout work, so the engine is quiet after
    // two passes whatever the page, not after a run of slices.
    EXPECT_TRUE(stop_ran_);
    EXPECT_GE(passes_after_stop_, 1);
    EXPECT_LE(busy_after_stop_, 1) << "of " << passes_after_stop_ << " passes after Stop";
    if (shown_at_stop_ == url_) {
      // Stopped while (or after) its document was built: the build has
      // ended, and what was built stays shown.
      EXPECT_EQ(Shown(), url_);
      EXPECT_NE(Html_FrameDocumentBuildEnded(Top()), 0) << "the build ends";
      EXPECT_GE(TextBuilt(), text_at_stop_) << "what was built stays";
    } else {
      // Stopped while the page was still coming: the page shown before
      // stays, and the new one does not come later.
      EXPECT_EQ(shown_at_stop_, before);
      EXPECT_EQ(Shown(), before);
    }
    RECT dirty;
    EXPECT_FALSE(GetUpdateRect(frame_->GetActiveBrowserWindow()->m_container.m_hWnd, &dirty, FALSE))
        << "the view is painted";
    passes_ = 0;
    for (int i = 0; i < 40; ++i) Drv_Advance(50);
    EXPECT_LT(passes_, 10);
    EXPECT_EQ(Shown(), shown_at_stop_ == url_ ? url_ : before);
  }
  static inline const FrameDocumentHooks* steps_ = nullptr;
  static inline bool stop_ran_ = false;
  static inline bool asked_again_ = false;
  static inline int64_t passes_after_stop_ = 0;
  static inline int64_t busy_after_stop_ = 0;
  FrameClass* frame_class_ = nullptr;
  FrameDocumentHooks watched_ = {};
  PythonFiles files_;
  sslpeer::Server server_;
  std::string url_;
  bool stopped_ = false;
  std::string shown_at_stop_;
  bool built_at_stop_ = false;
  int64_t text_at_stop_ = 0;
  int64_t passes_at_stop_ = 0;
};

TEST_P(StopsHeavyPages, StopIsServedBetweenPassesAndEndsTheBuild) {
  url_ = IssuePageUrl(GetParam());
  ASSERT_FALSE(url_.empty());
  Start();
  Listen();
  StopSoonAfterOpening();
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopsHeavyPages,
                         ::testing::Values(heavy::kNestedDivs, heavy::kUnclosedBold, heavy::kTable,
                                           heavy::kCssRules, heavy::kLongWord,
                                           heavy::kCreateElement),
                         [](const ::testing::TestParamInfo<heavy::Kind>& info) {
                           return std::string(heavy::KindName(info.param));
                         });

long PeakKilobytes() {
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// A gzip bomb (a megabyte that expands to a gigabyte): the program's memory
// stays far below what the body expands to, and Stop ends the load while it
// is decoded and built, as on the other heavy pages.
TEST_F(StopsHeavyPages, AGzipBombStaysBoundedAndStops) {
  ASSERT_TRUE(files_.ok());
  const std::string script = files_.Write("bomb.py", heavy::kGzipBombServer);
  ASSERT_TRUE(server_.Start({"python3", script, "{port}", "1024"}));
  Start();
  Listen();
  const long before = PeakKilobytes();
  url_ = "http://127.0.0.1:" + std::to_string(server_.port()) + "/bomb.html";
  StopSoonAfterOpening();
  EXPECT_LT(PeakKilobytes() - before, 256L * 1024);
}

// A page larger than the engine's memory (a million unclosed elements: the
// heap would be full near 50,000, before the render tree's store is) is a
// clear result: the build stops where the heap keeps its reserve, the load
// ends, the page shows what was built (not an empty page in its place), and
// the engine goes quiet instead of asking for the rest of the page for ever,
// and the program's own listener tells the user, once, that memory ran short.
TEST_F(StopsHeavyPages, APagePastTheEnginesMemoryEndsQuietly) {
  url_ = IssuePageUrl(heavy::kUnclosedBold);
  ASSERT_FALSE(url_.empty());
  Start();
  frame_->ShowLocationBar(FALSE);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url_).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && url_ == Str_AtomText(shown) && Idle();
  }));
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->pending_loads, 0);
  DomTree* dom = Html_FrameDocumentTree(Top());
  ASSERT_NE(dom, nullptr);
  EXPECT_NE(dom->flags & DOM_TREE_CUT, 0u) << "the page built so far is shown";
  EXPECT_NE(dom->flags & DOM_TREE_COMPLETE, 0u);
  RECT dirty;
  EXPECT_FALSE(GetUpdateRect(frame_->GetActiveBrowserWindow()->m_container.m_hWnd, &dirty, FALSE));
  CountPasses();
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
  int told = 0;
  for (const DrvPrompt& prompt : Drv_Prompts()) told += prompt.text == kShellOutOfMemoryText;
  EXPECT_EQ(told, 1) << "the user hears that memory ran short";
  StrAtom shown = Frm_GetDocumentUrl(Top());
  EXPECT_TRUE(shown && url_ == Str_AtomText(shown)) << "no empty page in its place";
}

// A python3 server that serves the page in its second argument and holds
// every other request without an answer until the test's connection goes
// (arguments: port, page file).
constexpr char kHeldPartServer[] = R"(
import http.server, sys, time
page = open(sys.argv[2], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        if self.path != '/page.html':
            time.sleep(60)
            return
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// The program with a page from kHeldPartServer.
class HeldPartPage : public NeverFrozen {
 protected:
  // Starts the server with `page`, starts the program and opens the page:
  // its address, "" when the server or the load did not start.
  std::string Open(const char* page) {
    if (!files_.ok() || !server_.Start({"python3", files_.Write("held.py", kHeldPartServer),
                                        "{port}", files_.Write("page.html", page)}))
      return "";
    Start();
    Listen();
    const std::string url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/page.html";
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) == 1 ? url : "";
  }
  // Stop tapped: no load is left, and the engine goes quiet with the view
  // painted.
  void StopGoesQuiet() {
    PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
    Drv_RunUntilIdle();
    EXPECT_EQ(View()->pending_loads, 0);
    const bool idle = RunUntil([&] { return Idle(); });
    server_.Stop();
    ASSERT_TRUE(idle);
    RECT dirty;
    EXPECT_FALSE(GetUpdateRect(frame_->GetActiveBrowserWindow()->m_container.m_hWnd, &dirty, FALSE));
  }
  PythonFiles files_;
  sslpeer::Server server_;
};

// A page that links a sheet the server holds back.
constexpr char kHeldSheetPage[] =
    "<!DOCTYPE html><html><head><title>Held</title><link rel=stylesheet href=held.css></head>"
    "<body><p>Held";

// Stop tapped while the page's build waits for an external sheet that never
// comes: the load ends, the build ends where it stood, and the engine goes
// quiet with the view painted.
TEST_F(HeldPartPage, StopWhileTheBuildWaitsForASheetGoesQuiet) {
  const std::string url = Open(kHeldSheetPage);
  ASSERT_FALSE(url.empty());
  const bool shown = RunUntil([&] {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && url == Str_AtomText(at) && (Top()->page.flags & PAGE_LISTS) &&
           !Page_AreSheetsReady(&Top()->page, 0);
  });
  if (!shown) server_.Stop();
  ASSERT_TRUE(shown);
  Drv_Advance(100);  // the sheet's request goes out and is held
  EXPECT_FALSE(Html_FrameDocumentBuilt(Top()));

  ASSERT_NO_FATAL_FAILURE(StopGoesQuiet());
  StrAtom at = Frm_GetDocumentUrl(Top());
  EXPECT_TRUE(at && url == Str_AtomText(at));
  EXPECT_EQ(Page_AreSheetsReady(&Top()->page, 0), 1) << "a stopped page waits for no sheet";
  CountPasses();
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}


// A page whose server holds one of its parts: a style sheet, a script, an
// inline frame's or a frame's document. The program sleeps while the part
// is held (only due timers run a pass), the menu opens and closes, and Stop
// ends the load and leaves the engine quiet with the view painted.
struct HeldPart {
  const char* name;
  const char* page;
};

class HoldsAPart : public HeldPartPage, public ::testing::WithParamInterface<HeldPart> {};

TEST_P(HoldsAPart, TheProgramSleepsAndStops) {
  const std::string url = Open(GetParam().page);
  ASSERT_FALSE(url.empty());
  const bool shown = RunUntil([&] {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && url == Str_AtomText(at);
  });
  if (!shown) server_.Stop();
  ASSERT_TRUE(shown);
  Drv_Advance(100);  // the part's request goes out and is held
  Drv_RunUntilIdle();
  ASSERT_GT(View()->pending_loads, 0);

  WaitsQuietlyAndAnswersTheMenu();

  ASSERT_NO_FATAL_FAILURE(StopGoesQuiet());
  passes_ = 0;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HoldsAPart,
    ::testing::Values(
        HeldPart{"Sheet", kHeldSheetPage},
        HeldPart{"Script",
                 "<!DOCTYPE html><html><head><title>Held</title></head><body><p>Before"
                 "<script src=held.js></script><p>After"},
        HeldPart{"Iframe",
                 "<!DOCTYPE html><html><head><title>Held</title></head><body><p>Around"
                 "<iframe src=held.html></iframe><p>After</body></html>"},
        HeldPart{"Frame",
                 "<!DOCTYPE html><html><head><title>Held</title></head>"
                 "<frameset rows=\"50%,50%\"><frame src=held.html><frame src=held2.html>"
                 "</frameset></html>"}),
    [](const ::testing::TestParamInfo<HeldPart>& info) { return std::string(info.param.name); });

TEST_F(NeverFrozen, SilentServerLeavesTheWindowAnswering) {
  Start();
  Listen();
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return server.Connected(); }));
  Drv_Advance(100);  // the request goes out
  ASSERT_GT(View()->pending_loads, 0);

  // Each pass of the wait wakes for a due timer (the load's recheck, the
  // page's own).
  WaitsQuietlyAndAnswersTheMenu();

  // Stop ends the load within the next run of the loop, and the engine goes
  // quiet.
  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->pending_loads, 0);
  passes_ = 0;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}

// Stop before the engine's first pass after a page is asked for (the user
// taps it at once): the load never starts, no connection is made, and the
// page shown before stays.
TEST_F(NeverFrozen, StopBeforeTheLoadStartsDropsIt) {
  Start();
  Listen();
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  StrAtom before = Frm_GetDocumentUrl(Top());
  const std::string shown = before ? Str_AtomText(before) : "";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  Shell_StopActiveView();
  Drv_RunUntilIdle();
  for (int i = 0; i < 10; ++i) Drv_Advance(50);
  EXPECT_EQ(View()->pending_loads, 0);
  EXPECT_FALSE(server.Connected());
  StrAtom after = Frm_GetDocumentUrl(Top());
  EXPECT_EQ(after ? std::string(Str_AtomText(after)) : "", shown);
}

// Servers that send the response head and then hold the connection: with
// half of the page's body (ending after a paragraph, or in the middle of
// its text), with no body at all, with the rest of the body trickled a byte
// a second, as plain text, as an image, as XHTML, as a feed (RSS, Atom)
// whose first item came, or as a deck whose first card came (a deck shows
// once it is whole). The program sleeps while the
// server holds (no pass asks the socket again: only due timers run one),
// the menu opens and closes meanwhile, every byte that comes is parsed and
// shown (the text of a line whose end has not come too, in the text node
// the rest of the line continues), and Stop ends the load with what came
// kept in the view.
struct HeldBody {
  const char* name;
  const char* type;     // the response's content type
  const char* first;    // sent with the head
  const char* early;    // found in the view before the first byte trickles ("" none)
  const char* trickle;  // then a byte a second
  const char* shown;    // found in the view once all of it came ("" none)
};

// The text of the document's text nodes, in document order.
std::vector<std::string> TextNodes(DomTree* dom) {
  std::vector<std::string> texts;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, dom->store.root, 1);
  CellRef node = 0;
  int edge = 0;
  for (Coll_TreeWalkNext(&walker, &dom->store, &node, &edge); node != 0;
       Coll_TreeWalkNext(&walker, &dom->store, &node, &edge)) {
    if (edge != 1 || Doc_NodeType(dom, node)->kind != DOM_KIND_TEXT) continue;
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
    texts.emplace_back(Doc_TextBase(dom) + text->offset, size_t(text->length));
  }
  return texts;
}

class HoldsTheBody : public NeverFrozen, public ::testing::WithParamInterface<HeldBody> {};

TEST_P(HoldsTheBody, TheWindowAnswersAndShowsWhatCame) {
  const HeldBody& held = GetParam();
  if (std::string(held.type) == "text/vnd.wap.wml") {  // decks are shown with WML on
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
    ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"UseWML", 1));
  }
  Start();
  Listen();
  HoldingServer server;
  ASSERT_GT(server.port(), 0);
  const std::string rest = "<p>Secondhalf never comes</p></body></html>\n";
  const std::string body = std::string(held.first) + held.trickle;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/held.html";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return server.Accept() && server.RequestRead(); }));
  EXPECT_EQ(server.request().rfind("GET /held.html ", 0), 0u) << server.request();
  ASSERT_TRUE(server.Send("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(held.type) +
                          "; charset=utf-8\r\nContent-Length: " +
                          std::to_string(body.size() + rest.size()) + "\r\n\r\n" + held.first));
  auto shows = [&](const std::string& text) {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && url == Str_AtomText(at) &&
           Eng_FindText(View(), text.c_str(), int32_t(text.size()), ENG_FIND_FORWARD,
                        ENG_FIND_WRAP) == 1;
  };
  // What came is shown while the server holds the rest, up to the text of
  // a line whose end has not come.
  if (*held.early) {
    ASSERT_TRUE(RunUntil([&] { return shows(held.early); })) << held.early;
  }
  // Each byte trickled in is parsed as it comes (a run of text once the
  // markup after it shows where it ends); between bytes the program sleeps.
  const std::string trickle = held.trickle;
  for (size_t i = 0; i < trickle.size(); ++i) {
    ASSERT_TRUE(server.Send(trickle.substr(i, 1)));
    CountPasses();
    for (int tick = 0; tick < 20; ++tick) Drv_Advance(50);
    EXPECT_LT(passes_, 20) << "after byte " << i;
  }
  if (*held.shown) {
    ASSERT_TRUE(RunUntil([&] { return shows(held.shown); }));
  }
  Drv_RunUntilIdle();
  ASSERT_GT(View()->pending_loads, 0);

  WaitsQuietlyAndAnswersTheMenu();  // for the rest of the body

  // Stop ends the load; what came stays, painted, and the engine goes
  // quiet.
  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->pending_loads, 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_TRUE(RunUntil([&] { return server.ClientClosed(); })) << "the held load goes";
  if (*held.shown) {
    EXPECT_TRUE(shows(held.shown)) << "no other page in its place";
    EXPECT_EQ(Eng_FindText(View(), "Secondhalf", 10, ENG_FIND_FORWARD, ENG_FIND_WRAP), 0);
    // The text shown early and the bytes after it make one text node, as
    // in a load that did not stall.
    DomTree* dom = Html_FrameDocumentTree(Top());
    ASSERT_NE(dom, nullptr);
    int nodes = 0;
    for (const std::string& text : TextNodes(dom))
      nodes += text.find(*held.early ? held.early : held.shown) != std::string::npos;
    EXPECT_EQ(nodes, 1);
  }
  RECT dirty;
  EXPECT_FALSE(GetUpdateRect(frame_->GetActiveBrowserWindow()->m_container.m_hWnd, &dirty, FALSE));
  passes_ = 0;
  for (int i = 0; i < 40; ++i) Drv_Advance(50);
  EXPECT_LT(passes_, 10);
}

// The type and charset of a page are settled from its first 4 KB (or its
// end), so what is held comes after that much.
const std::string kHead4K = "<!DOCTYPE html><html><head><title>Held</title><!--" +
                            std::string(4200, '-') + "--></head><body>";
const std::string kHalfBody = kHead4K + "<p>Firsthalf arrived</p>";
const std::string kMidText = kHead4K + "<p>Firsthalf arr";
const std::string kSlowStart = kHead4K + "<p>Slow";
const std::string kSlowLine = kHead4K + "<p>Slow\n";
// A GIF's head and colour table and the start of its image (no NUL byte).
const std::string kGifHalf =
    std::string("GIF89a\x20\x01\x20\x01\x80\x01\x01\x01\x01\x01\x02\x02\x02,\x01\x01") +
    std::string(4200, '\x11');
const std::string kPlainHalf = std::string(4200, '-') + "\nFirsthalf arrived\nA line still com";
// Feeds and decks are read with the XML parser: their first item (card)
// is whole, the rest held.
const std::string kXmlPad = "<!--" + std::string(4200, '.') + "-->";
const std::string kRssHalf =
    "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Held Feed</title>"
    "<link>index.html</link><description>Held back</description>" + kXmlPad +
    "<item><title>Firstitem arrived</title><link>one.html</link></item>";
const std::string kAtomHalf =
    "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Held Feed</title>" +
    kXmlPad + "<entry><title>Firstitem arrived</title><link href=\"one.html\"/></entry>";
const std::string kWmlHalf =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n" + kXmlPad +
    "<wml><card id=\"one\" title=\"Held\"><p>Firsthalf arrived</p>";
// A drawing shown by the SVG plug-in: its first shape whole, the rest held.
const std::string kSvgHalf =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" "
    "height=\"200\">" + kXmlPad + "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"blue\"/>";

INSTANTIATE_TEST_SUITE_P(
    Servers, HoldsTheBody,
    ::testing::Values(
        HeldBody{"HalfBody", "text/html", kHalfBody.c_str(), "", "", "Firsthalf arrived"},
        HeldBody{"HeadOnly", "text/html", "", "", "", ""},
        HeldBody{"MidText", "text/html", kMidText.c_str(), "Firsthalf arr", "", "Firsthalf arr"},
        HeldBody{"Trickled", "text/html", kSlowStart.c_str(), "Slow", "Trickle</p>",
                 "SlowTrickle"},
        HeldBody{"TrickledLines", "text/html", kSlowLine.c_str(), "Slow", "Trickle</p>",
                 "Slow Trickle"},
        HeldBody{"PlainText", "text/plain", kPlainHalf.c_str(), "", "", "Firsthalf arrived"},
        HeldBody{"Image", "image/gif", kGifHalf.c_str(), "", "", ""},
        HeldBody{"Xhtml", "application/xhtml+xml", kHalfBody.c_str(), "", "",
                 "Firsthalf arrived"},
        HeldBody{"Rss", "application/rss+xml", kRssHalf.c_str(), "", "", "Firstitem arrived"},
        HeldBody{"Atom", "application/atom+xml", kAtomHalf.c_str(), "", "",
                 "Firstitem arrived"},
        HeldBody{"Wml", "text/vnd.wap.wml", kWmlHalf.c_str(), "", "", ""},
        HeldBody{"Svg", "image/svg+xml", kSvgHalf.c_str(), "", "", ""}),
    [](const ::testing::TestParamInfo<HeldBody>& info) { return std::string(info.param.name); });

// A python3 server that answers every request with the head and the body
// part in its files (arguments: port, head file, part file) and holds the
// connection until the client closes (or resets) it, printing "closed"
// then. Each
// connection has a thread of its own.
constexpr char kHeldPageServer[] = R"(
import socket, sys, threading
port = int(sys.argv[1])
head, part = open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
closes = sys.argv[4:] == ['close']
def serve(client):
    request = b''
    while b'\r\n\r\n' not in request:
        more = client.recv(4096)
        if not more:
            client.close()
            return
        request += more
    client.sendall(head + part)
    if closes:
        client.close()
        print('closed', flush=True)
        return
    try:
        while client.recv(4096):
            pass
    except OSError:  # a reset
        pass
    print('closed', flush=True)
    client.close()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', port))
listener.listen(8)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
)";

// A server that announces a longer body than it sends, sends the first
// kilobyte of the page (less than the program waits for to settle a page's
// type or charset) and holds the connection, with the page's type in its
// head or without one (then sniffed from the bytes, or taken from the
// address's extension): nothing is shown while it holds, and Stop, or the
// receive time-out, ends the load with what came shown, as when the server
// closes the connection early; the engine then goes quiet.
enum class HeldEnd { kStop, kTimeOut, kClose };
struct HeldKilobyte {
  const char* name;
  const char* head;  // the response head's lines after the status line
  const char* path;  // the page's address on the server
  bool tagged;       // the page begins with its doctype and html tag
  HeldEnd end;       // what ends the load
};

class ShowsAHeldKilobyte : public NeverFrozen,
                           public ::testing::WithParamInterface<HeldKilobyte> {};

TEST_P(ShowsAHeldKilobyte, WhenTheLoadEnds) {
  const HeldKilobyte& held = GetParam();
  std::optional<shelltest::EngineOnTestClock> clock;  // the time-out counts on the test clock
  if (held.end == HeldEnd::kTimeOut) clock.emplace();
  PythonFiles files;
  ASSERT_TRUE(files.ok()) << "no scratch folder";
  // Without its doctype and html tag, the sniffers find nothing to settle
  // the type on before the page ends.
  const std::string first = std::string(held.tagged ? "<!DOCTYPE html><html><head>" : "") +
                            "<title>Short</title><p>Firstkilobyte arrived</p>" +
                            std::string(900, ' ');
  const std::string head =
      std::string("HTTP/1.1 200 OK\r\n") + held.head + "Content-Length: 100000\r\n\r\n";
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", files.Write("held.py", kHeldPageServer), "{port}",
                            files.Write("head", head), files.Write("part", first),
                            held.end == HeldEnd::kClose ? "close" : "hold"}));
  Start();
  Listen();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + held.path;
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  auto shows = [&](const char* text) {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && url == Str_AtomText(at) &&
           Eng_FindText(View(), text, int32_t(std::strlen(text)), ENG_FIND_FORWARD,
                        ENG_FIND_WRAP) == 1;
  };
  // Every byte sent has reached the page's load (committed or still
  // waiting to be), and nothing is shown.
  auto received = [&] {
    for (intptr_t word : {Top()->pending_load, Top()->document_load}) {
      const auto* load = reinterpret_cast<LoadHandle>(word);
      if (load != nullptr && load->job != nullptr && load->job->response != nullptr &&
          load->job->response->received == int32_t(first.size()))
        return true;
    }
    return false;
  };
  const uint32_t held_at = Drv_Now();
  if (held.end != HeldEnd::kClose) {
    ASSERT_TRUE(RunUntil(received));
    for (int i = 0; i < 10; ++i) Drv_Advance(50);
    EXPECT_FALSE(shows("Firstkilobyte")) << "held back until more comes";
    ASSERT_GT(View()->pending_loads, 0);
  }
  if (held.end == HeldEnd::kStop) PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  ASSERT_TRUE(RunUntil([&] { return shows("Firstkilobyte arrived") && Idle(); }));
  if (held.end == HeldEnd::kTimeOut) {
    EXPECT_GE(int32_t(Drv_Now() - held_at), 1000) << "shown once the time-out passed";
  }
  EXPECT_EQ(View()->pending_loads, 0);
  EXPECT_TRUE(RunUntil([&] { return server.Output().find("closed") != std::string::npos; }))
      << "the held load goes";
  ExpectQuiet();
  EXPECT_TRUE(shows("Firstkilobyte arrived"));
  server.Stop();
}

constexpr char kHtmlType[] = "Content-Type: text/html\r\n";

INSTANTIATE_TEST_SUITE_P(
    Servers, ShowsAHeldKilobyte,
    ::testing::Values(HeldKilobyte{"TypedStopped", kHtmlType, "/short", false, HeldEnd::kStop},
                      HeldKilobyte{"TypedTimedOut", kHtmlType, "/short", false, HeldEnd::kTimeOut},
                      HeldKilobyte{"TypedClosed", kHtmlType, "/short", false, HeldEnd::kClose},
                      HeldKilobyte{"UntypedStopped", "", "/short.html", false, HeldEnd::kStop},
                      HeldKilobyte{"UntypedTimedOut", "", "/short.html", false, HeldEnd::kTimeOut},
                      HeldKilobyte{"UntypedClosed", "", "/short.html", false, HeldEnd::kClose},
                      HeldKilobyte{"SniffedStopped", "", "/short", true, HeldEnd::kStop},
                      HeldKilobyte{"SniffedTimedOut", "", "/short", true, HeldEnd::kTimeOut},
                      HeldKilobyte{"SniffedClosed", "", "/short", true, HeldEnd::kClose}),
    [](const ::testing::TestParamInfo<HeldKilobyte>& info) {
      return std::string(info.param.name);
    });

// A page that declares its charset is shown while the server holds the
// rest, once the charset detection window (the first 4 KB) has come: the
// declaration then settles the charset without waiting for the end.
TEST_F(NeverFrozen, AHeldPageThatDeclaresItsCharsetShowsWhatCame) {
  Start();
  Listen();
  HoldingServer server;
  ASSERT_GT(server.port(), 0);
  const std::string first =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Short</title></head><body>"
      "<p>Declared page arrived</p>\n<!-- " + std::string(4200, ' ') + " -->\n";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/declared";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return server.Accept() && server.RequestRead(); }));
  ASSERT_TRUE(server.Send(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n" + first));
  auto shows = [&](const char* text) {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && url == Str_AtomText(at) &&
           Eng_FindText(View(), text, int32_t(std::strlen(text)), ENG_FIND_FORWARD,
                        ENG_FIND_WRAP) == 1;
  };
  EXPECT_TRUE(RunUntil([&] { return shows("Declared page arrived"); }));
  EXPECT_GT(View()->pending_loads, 0) << "the rest is still held";
  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_TRUE(RunUntil([&] { return server.ClientClosed(); })) << "the held load goes";
}

// Pages that keep the program busy by themselves, from the logging server.
class BusyPages : public shelltest::WithServer<NeverFrozen> {
 protected:
  void Serve(const std::string& name, const std::string& page) {
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    files_.Write(name, page);
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("logging_server.py", shelltest::kLoggingServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), log_, "{port}"}));
  }
  size_t Requests() const { return shelltest::FileLines(log_).size(); }
  bool ShowsText(const char* text) const {
    return Eng_FindText(View(), text, int32_t(std::strlen(text)), ENG_FIND_FORWARD,
                        ENG_FIND_WRAP) == 1;
  }
  // Opens `name` with the clock following the program's work. The test's
  // input is queued before the program runs: a script's passes follow one
  // another until it ends, and queued input comes due between them.
  void OpenBusyPage(const std::string& name) {
    Start();
    Listen();
    Drv_SetClockFollowsWork(true);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())), 1);
  }
  // What the menu key found when it was served.
  struct MenuAnswer {
    uint32_t pressed = 0;   // when it was queued for
    uint32_t answered = 0;  // when the program's loop took it
    bool shown = false;     // the menu was shown
    bool running = false;   // the page's script was running then
    bool called = false;    // the check has run
  };
  // Queues the menu key, `after` ms later: it comes due while a script runs
  // and is taken by the program's loop (as the program's own loop does, the
  // soft key reaches the menu bar first) once the pass under way ends; the
  // menu's own loop then shows it and takes the Escape. `page`'s script was
  // running when the page was shown and its "After", after the script, was
  // not built yet.
  void QueueMenuKey(MenuAnswer* answer, const std::string& page, uint32_t after) {
    answer->pressed = Drv_Now() + after;
    Drv_Wait(after);
    Drv_Call([this, answer] {
      answer->answered = Drv_Now();
      MSG key = {};
      key.hwnd = GetFocus() != nullptr ? GetFocus() : frame_->m_hWnd;
      key.message = WM_KEYDOWN;
      key.wParam = VK_TSOFT2;
      if (!Afx_PreTranslate(nullptr, &key)) DispatchMessageW(&key);
    });
    Drv_Call([this, answer, page] {
      HWND menu = Afx_TrackingMenuWindow();
      answer->shown = menu != nullptr && IsWindowVisible(menu);
      answer->running = Shows(page) && !ShowsText("After");
      answer->called = true;
    });
    Drv_Key(VK_ESCAPE);
  }
  // Runs until the menu key was served: it was shown within a second.
  void ExpectAnswered(const MenuAnswer& answer) {
    ASSERT_TRUE(RunOnDeviceTime([&] { return answer.called; }));
    EXPECT_TRUE(answer.shown) << "answered " << int32_t(answer.answered - answer.pressed);
    EXPECT_LT(int32_t(answer.answered - answer.pressed), 1000) << "the menu key waited";
  }
  bool Shows(const std::string& name) const {
    StrAtom at = Frm_GetDocumentUrl(Top());
    return at && Url(name) == Str_AtomText(at);
  }
  std::string log_;
};

// A page that refreshes itself at once ("0"): the program waits the floor
// of a refresh to the same address between two loads, Stop is offered
// while the refresh is armed and nothing loads, and Stop ends the refresh:
// no further request comes and the engine is quiet.
TEST_F(BusyPages, ASelfRefreshWaitsItsFloorAndStopEndsIt) {
  shelltest::EngineOnTestClock clock;  // the refresh's delay counts on the test clock
  ASSERT_NO_FATAL_FAILURE(Serve("again.html",
                                "<html><head><meta http-equiv=\"refresh\" content=\"0\"></head>"
                                "<body><p>Again</p></body></html>\n"));
  Start();
  Listen();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("again.html")).c_str())), 1);
  auto armed = [&] {
    return Shows("again.html") && Idle() && (Top()->page.flags & PAGE_REFRESH_ARMED);
  };
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE(load);
    ASSERT_TRUE(RunUntil([&] { return armed() && Requests() == size_t(load); }));
    const uint32_t armed_at = uint32_t(Top()->page.refresh_start);
    ASSERT_TRUE(RunUntil([&] { return Requests() > size_t(load); }));
    EXPECT_GE(int32_t(Drv_Now() - armed_at), kPageSelfRefreshFloorMs);
  }
  ASSERT_TRUE(RunUntil([&] { return armed() && Requests() == 4; }));
  EXPECT_FALSE(Shell_ActivePageLoading());
  EXPECT_TRUE(Shell_ActivePageStoppable()) << "Stop is offered";

  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  Drv_RunUntilIdle();
  EXPECT_FALSE(Top()->page.flags & PAGE_REFRESH_ARMED);
  EXPECT_FALSE(Shell_ActivePageStoppable());
  ExpectQuiet();
  EXPECT_EQ(Requests(), 4u);
  EXPECT_TRUE(Shows("again.html"));
}

// A page whose interval runs as often as it may: Stop is offered though
// nothing loads, and Stop ends the interval, after which the engine is
// quiet; the next navigation runs the page's scripts again.
TEST_F(BusyPages, StopEndsAPagesIntervalUntilTheNextLoad) {
  ASSERT_NO_FATAL_FAILURE(Serve("ticks.html",
                                "<html><body><p>Ticks</p><script>var n = 0;"
                                "setInterval(function () { n++; document.title = 't' + n; }, 0);"
                                "</script></body></html>\n"));
  Start();
  Listen();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("ticks.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("ticks.html") && Idle(); }));
  CountPasses();
  for (int i = 0; i < 20; ++i) Drv_Advance(50);
  EXPECT_GT(passes_, 20) << "the interval keeps the engine busy";
  EXPECT_FALSE(Shell_ActivePageLoading());
  EXPECT_TRUE(Shell_ActivePageStoppable()) << "Stop is offered";

  PostMessageW(frame_->m_hWnd, WM_COMMAND, ID_NAV_STOP, 0);
  Drv_RunUntilIdle();
  EXPECT_FALSE(Shell_ActivePageStoppable());
  ExpectQuiet();

  // Reloaded, the page runs its interval again.
  Shell_ReloadActiveView();
  ASSERT_TRUE(RunUntil([&] { return Shows("ticks.html") && Idle() && Requests() >= 2; }));
  CountPasses();
  for (int i = 0; i < 20; ++i) Drv_Advance(50);
  EXPECT_GT(passes_, 20);
}

// Pages whose script loops around a heavy built-in call for ever: the
// menu key is answered within a second while the script runs, the script
// is ended (the page's build goes on after it), and the engine is quiet.
struct HeavyLoop {
  const char* name;
  const char* script;
};

class LoopsAroundHeavyCalls : public BusyPages, public ::testing::WithParamInterface<HeavyLoop> {};

TEST_P(LoopsAroundHeavyCalls, TheWindowAnswersAndTheScriptEnds) {
  ASSERT_NO_FATAL_FAILURE(Serve("loop.html", std::string("<html><body><p>Before</p><script>") +
                                                 GetParam().script +
                                                 "</script><p>After</p></body></html>\n"));
  ASSERT_NO_FATAL_FAILURE(OpenBusyPage("loop.html"));
  MenuAnswer menu;
  QueueMenuKey(&menu, "loop.html", 300);
  ASSERT_NO_FATAL_FAILURE(ExpectAnswered(menu));
  // The script is ended by its step limit, or where the elements it makes
  // reach the heap's reserve, and all is quiet; the build goes on after
  // the script.
  ASSERT_TRUE(RunOnDeviceTime([&] { return Idle() && !Shell_ActivePageStoppable(); }));
  EXPECT_TRUE(RunOnDeviceTime(
      [&] { return Eng_FindText(View(), "After", 5, ENG_FIND_FORWARD, ENG_FIND_WRAP) == 1; }));
  Drv_SetClockFollowsWork(false);
  EXPECT_FALSE(Shell_ActivePageStoppable());
  ExpectQuiet();
}

INSTANTIATE_TEST_SUITE_P(
    Loops, LoopsAroundHeavyCalls,
    ::testing::Values(
        HeavyLoop{"IndexOfOnAMegabyte",
                  "var s = 'x'; while (s.length < 1048576) s += s; while (true) s.indexOf('y');"},
        HeavyLoop{"CreateElement", "while (true) document.createElement('div');"}),
    [](const ::testing::TestParamInfo<HeavyLoop>& info) { return std::string(info.param.name); });

// A page script that needs several seconds of work, in calls of fewer
// steps each than a runaway loop may take: it runs in slices to its end
// and writes its result, the page's build goes on after it, and meanwhile
// the menu key is answered and the view is painted.
TEST_F(BusyPages, ALongScriptRunsToItsEndWhileTheWindowAnswers) {
  // Long enough in every build for the checks below to fall while it runs:
  // the clock follows the processor time the script takes, and an
  // optimised build runs it ten times as fast as the checked one.
#if defined(LARK_CHECKED)
  constexpr int kCalls = 60;
#else
  constexpr int kCalls = 600;
#endif
  constexpr int kTurns = 200000;
  int64_t expected = 0;
  for (int call = 0; call < kCalls; ++call) {
    int64_t n = 0;
    for (int i = 0; i < kTurns; ++i) n = (n + i * 7 + call) % 1000003;
    expected = (expected + n) % 1000003;
  }
  ASSERT_NO_FATAL_FAILURE(Serve(
      "long.html",
      "<html><body><p>Before</p><script>"
      "function part(call) { var n = 0; for (var i = 0; i < " + std::to_string(kTurns) +
          "; i++) n = (n + i * 7 + call) % 1000003; return n; }"
          "var t = 0; for (var c = 0; c < " + std::to_string(kCalls) +
          "; c++) t = (t + part(c)) % 1000003;"
          "document.write('<p>Result ' + t + '</p>');"
          "</script><p>After</p></body></html>\n"));
  ASSERT_NO_FATAL_FAILURE(OpenBusyPage("long.html"));
  MenuAnswer menu;
  QueueMenuKey(&menu, "long.html", 300);
  // The view, made dirty while the script runs, is painted before it ends.
  HWND view = frame_->GetActiveBrowserWindow()->m_container.m_hWnd;
  bool painted = false;
  bool running = false;
  bool called = false;
  Drv_Call([&] { InvalidateRect(view, nullptr, FALSE); });
  Drv_Wait(300);
  Drv_Call([&] {
    RECT dirty;
    painted = !GetUpdateRect(view, &dirty, FALSE);
    running = Shows("long.html") && !ShowsText("After");
    called = true;
  });
  ASSERT_NO_FATAL_FAILURE(ExpectAnswered(menu));
  EXPECT_TRUE(menu.running) << "the script ran";
  ASSERT_TRUE(RunOnDeviceTime([&] { return called; }));
  EXPECT_TRUE(painted);
  EXPECT_TRUE(running) << "the script still ran";
  const std::string result = "Result " + std::to_string(expected);
  ASSERT_TRUE(RunOnDeviceTime([&] { return Idle() && !Shell_ActivePageStoppable(); }));
  EXPECT_TRUE(RunOnDeviceTime([&] { return ShowsText(result.c_str()) && ShowsText("After"); }))
      << result;
  Drv_SetClockFollowsWork(false);
  ExpectQuiet();
}

// A script that makes elements for ever on a heap already close to its
// reserve (the part kept for laying out and drawing what was built): the
// script ends there, not by its time (the engine's clock stands still
// while it runs), and the page's build goes on after it in the reserve,
// as it would after a script that filled the heap on a fast machine.
TEST_F(BusyPages, AScriptMakingElementsLeavesTheHeapsReserve) {
  shelltest::EngineOnTestClock clock;
  ASSERT_NO_FATAL_FAILURE(Serve("fill.html",
                                "<html><body><p>Before</p><script>"
                                "while (true) document.createElement('div');"
                                "</script><p>After</p></body></html>\n"));
  Start();
  Listen();
  // The heap filled to 400 pages (1.6 MB) above its reserve.
  int32_t pages = 0;
  Mem_GetHeapPageCount(&pages);
  std::vector<void*> blocks;
  for (int32_t free = pages; free > pages / 8 + 400; Mem_GetFreePageCount(&free)) {
    void* block = Mem_Alloc(16 * 4096);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("fill.html")).c_str())), 1);
  const bool ended =
      RunUntil([&] { return Shows("fill.html") && Idle() && !Shell_ActivePageStoppable(); });
  const bool after = Eng_FindText(View(), "After", 5, ENG_FIND_FORWARD, ENG_FIND_WRAP) == 1;
  int32_t free = 0;
  Mem_GetFreePageCount(&free);
  for (void* block : blocks) Mem_Free(block);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(after) << "the build goes on after the script";
  EXPECT_GT(free, pages / 16) << "the reserve stays for laying out and drawing";
  ExpectQuiet();
}
}  // namespace
