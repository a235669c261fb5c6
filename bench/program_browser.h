// The whole program on a headless 480 x 640 screen for benchmarks that
// load pages from a loopback server: started in a temporary device root,
// with a listener that approves every load.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "device/device.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "shell/browser_app.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/program.h"
#include "shell/tests/approving_listener.h"

namespace bench_program {

// A temporary folder of pages served by python3's http.server on a
// loopback port; `write` fills the folder (a blank page is always there).
struct Site {
  std::string folder;
  sslpeer::Server server;
  bool ok = false;
  explicit Site(const std::function<void(const std::string& folder)>& write) {
    char pattern[] = "/tmp/larkspan-pagebench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    std::ofstream(folder + "/blank.html") << "<html><body></body></html>\n";
    write(folder);
    const ::testing::AssertionResult started = httppeers::StartPythonHttpServer(folder, &server);
    if (!started) std::fprintf(stderr, "%s\n", started.message());
    ok = static_cast<bool>(started);
  }
  ~Site() {
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
};

class Browser {
 public:
  // `wml`: WML decks are shown (the preference is on before the start).
  explicit Browser(bool wml = false) {
    char pattern[] = "/tmp/larkspan-pagebench-root-XXXXXX";
    if (!mkdtemp(pattern) || !Dev_SetRoot(pattern)) return;
    root_ = pattern;
    Drv_Start(480, 640);
    Shell_PrepareProgram();
    app_ = new CBrowserApp;
    if (wml) {
      app_->m_strAppName = kShellProfileName;
      app_->SetRegistryKey(kShellMaker);
      if (!app_->WriteProfileInt(u"BrowserPref", u"UseWML", 1)) return;
    }
    started_ = Shell_StartProgram(app_, u"") == 1;
    Drv_RunUntilIdle();
    core_ = GetBrowserCore();
    if (!started_ || !core_) return;
    approver_.Attach(core_);
    core_->m_listener = &approver_;
  }
  ~Browser() {
    if (core_) core_->m_listener = &core_->m_requestListener;
    if (started_) Shell_EndProgram(app_);
    delete app_;
    Drv_Stop();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  bool ok() const { return started_ && core_; }

  // Loads the address: false when the page did not complete in 60 s. A
  // page whose build ended where memory ran out completes with what was
  // built; `*memory_full` says so.
  bool Load(const std::string& url, double* first_paint_ms, double* complete_ms,
            bool* memory_full = nullptr) {
    EngineView* v = Shell_GetMainFrame()->GetActiveView();
    if (!v) return false;
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
    *first_paint_ms = -1;
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    while (since() < 60000) {
      Drv_Advance(10);
      FrameRecord* f = v->root;
      StrAtom shown = Frm_GetDocumentUrl(f);
      bool this_page = shown && url == Str_AtomText(shown);
      if (this_page && *first_paint_ms < 0 && Frm_GetViewport(f)->document_height > 0)
        *first_paint_ms = since();
      if (this_page && Html_FrameDocumentBuildEnded(f) && (f->flags & FRAME_FINISHED) &&
          v->pending_loads == 0) {
        if (memory_full) *memory_full = !Html_FrameDocumentBuilt(f);
        Drv_RunUntilIdle();
        *complete_ms = since();
        if (*first_paint_ms < 0) *first_paint_ms = *complete_ms;
        return true;
      }
    }
    return false;
  }

 private:
  std::string root_;
  CBrowserApp* app_ = nullptr;
  CBrowserCore* core_ = nullptr;
  bool started_ = false;
  ApprovingListener approver_;
};

}  // namespace bench_program
