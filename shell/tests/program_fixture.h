// The whole program on the headless screen, and screens compared with
// golden PNG files of shell/tests/golden (LARK_UPDATE_GOLDEN=1 rewrites
// them).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/tests/ssl_peer.h"
#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/load_requests.h"
#include "net/tests/python_files.h"
#include "port/clock.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/browser_app.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/program.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/fixture.h"

namespace shelltest {

// ---- Golden screens ----

inline void ExpectScreenMatches(const std::string& name) {
  golden::ExpectScreenMatches("shell/tests/golden", name);
}

// A fixture page's bytes as they stand in the source tree
// (shell/tests/pages); empty when the tree or the page is missing.
inline std::string PageBytes(const std::string& name) {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  if (source == nullptr) return std::string();
  std::ifstream in(std::string(source) + "/shell/tests/pages/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- The program on the headless screen ----

// Runs the program's timers until the condition holds, for at most
// `seconds` of real time (servers on loopback are other processes, slow to
// answer on a loaded machine), moving the test clock `step_ms` a step.
template <typename Done>
bool RunUntil(Done done, int seconds = larktest::kExchangeSeconds, uint32_t step_ms = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    Drv_Advance(step_ms);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// While it lives, the engine clock is the test clock, which only the test
// moves: page timers (blinking, marquees, refreshes) then fire with
// Drv_Advance instead of the machine's time.
struct EngineOnTestClock {
  EngineOnTestClock() {
    const PortClockSource clock = {[](void*) { return Drv_Now(); },
                                   [](void*) { return int64_t(std::time(nullptr)); }, nullptr,
                                   nullptr};
    Port_SetClockSource(&clock);
  }
  ~EngineOnTestClock() { Port_SetClockSource(nullptr); }
  EngineOnTestClock(const EngineOnTestClock&) = delete;
  EngineOnTestClock& operator=(const EngineOnTestClock&) = delete;
};

class Program : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
  }
  void TearDown() override {
    if (started_) Shell_EndProgram(app_.get());
    app_.reset();
    Shell_SetStartParts(nullptr);
    ShellTest::TearDown();
  }
  void Start() {
    started_ = Shell_StartProgram(app_.get(), u"") == 1;
    ASSERT_TRUE(started_);
    Drv_RunUntilIdle();
    frame_ = Shell_GetMainFrame();
    core_ = GetBrowserCore();
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(core_, nullptr);
  }
  // The whole program again, fresh, over the same device root (ended
  // first when it still runs).
  void StartAgain() {
    if (started_) Shell_EndProgram(app_.get());
    started_ = false;
    app_ = std::make_unique<CBrowserApp>();
    Shell_PrepareProgram();
    Start();
  }
  template <typename Done>
  bool RunUntil(Done done) {
    return shelltest::RunUntil(done);
  }
  // The window's active view, its top frame, and whether nothing is left to
  // load or handle.
  EngineView* View() const { return frame_->GetActiveView(); }
  FrameRecord* Top() const { return View()->root; }
  bool Idle() const { return View()->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0; }
  // The whole view of the top frame painted once more (after the last
  // image arrived), and the screen brought up to date.
  void RepaintAll() const {
    FrameRecord* top = Top();
    Viewport* view = Frm_GetViewport(top);
    Rect all;
    Page_GetViewportRect(view, &all);
    Page_ClipToViewport(view);
    Frm_InvalidateRect(&top->draw, &all);
    Frm_FlushRepaint(&top->draw);
    Drv_RunUntilIdle();
  }
  std::unique_ptr<CBrowserApp> app_;
  bool started_ = false;
  CMainFrame* frame_ = nullptr;
  CBrowserCore* core_ = nullptr;
};

// The program loading pages from a loopback server: every load is approved,
// and Listen() hides the location bar so that screens compare the page alone
// (the bar would show an address with the server's port in it).
class PageProgram : public Program {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    Program::TearDown();
  }
  void Listen() {
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    frame_->ShowLocationBar(FALSE);
  }
  ApprovingListener listener_;
};

// What a tapped link does: a request the frame's page makes for the URL,
// loaded into that frame. False when it could not be made or handed on.
inline bool FollowLink(FrameRecord* frame, const std::string& url) {
  constexpr uint32_t kLinkRequest = 0x2000;
  StrAtom atom = Str_AtomFromCStr(url.c_str());
  LoadRequest request;
  const int32_t made = Page_InitDocumentRequest(&frame->page, &request, kLinkRequest, atom);
  Str_AtomRelease(atom);
  if (made != 0) return false;
  const int posted = Frm_LoadRequest(frame, frame, &request, 0);
  Load_FreeRequest(&request);
  return posted != 0;
}

// The lines of a text file (a server's request log); none when it is missing.
inline std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A python3 server that answers every GET with the file of that name (the
// query left off) and appends the request's path and query to a log:
// arguments folder, log path, port, then any of these words: a number, the
// seconds of freshness its answers announce (Cache-Control: max-age);
// "no-cache", answers never kept fresh; ".ext=type", the Content-Type of
// the files with that extension (text/html for any other).
inline constexpr const char* kLoggingServer = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
words = sys.argv[4:]
TYPES = dict(word.split("=", 1) for word in words if word.startswith("."))
cache = [w for w in words if not w.startswith(".")]
cache = ("max-age=" + cache[0] if cache[0].isdigit() else cache[0]) if cache else None
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        name = os.path.basename(self.path.split("?")[0]) or "index.html"
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/html"))
        if cache:
            self.send_header("Cache-Control", cache)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// `Base` (Program or PageProgram) with a loopback server of the test's own,
// serving files the test writes to a scratch folder; the server stops
// before the program ends.
template <class Base>
class WithServer : public Base {
 protected:
  void TearDown() override {
    server_.Stop();
    Base::TearDown();
  }
  // The server's address of a path.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  PythonFiles files_;
  sslpeer::Server server_;
};

}  // namespace shelltest
