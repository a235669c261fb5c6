// What the plug-in page tests share: the whole program loading pages from a
// loopback server of the test's own (shell/tests/program_fixture.h), with
// the steps every such test takes on it: open a page and wait until it is
// shown and idle, read its title, start the program again, find a
// registered plug-in, and read the files servers and plug-ins log.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "device/ui/driver.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_list.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"

namespace plugintest {

// The whole content of a file, empty when it is missing.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A python3 server answering every GET with the file of that name (the
// query left off) under the type its extension names, 404 "gone" when
// there is none (a .svgz is the gzip file itself, with no content coding):
// arguments folder and port.
inline constexpr const char* kTypedFileServer = R"(
import http.server, os, sys
TYPES = {".html": "text/html", ".mng": "video/x-mng", ".svg": "image/svg+xml",
         ".svgz": "image/svg+xml"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(sys.argv[1], name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"gone"
            self.send_response(404)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "text/plain"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Handler).serve_forever()
)";

class PluginPage : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  using Base = shelltest::WithServer<shelltest::PageProgram>;

  // Starts the server script (written to the scratch folder) with the
  // arguments, "{port}" standing for its port, and lets the program load
  // from it.
  bool Serve(const char* script, std::vector<std::string> arguments) {
    if (!files_.ok()) return false;
    arguments.insert(arguments.begin(), {"python3", files_.Write("server.py", script)});
    if (!server_.Start(arguments)) return false;
    Listen();
    return true;
  }
  // Opens the server's page and runs until the top frame shows it with
  // nothing left to load or handle.
  bool Open(const std::string& page) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(page)).c_str())) == 1 &&
           shelltest::RunUntil([&] {
             StrAtom shown = Frm_GetDocumentUrl(Top());
             return shown && std::string(Str_AtomText(shown)) == Url(page) && Idle();
           });
  }
  // The top frame's title.
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), size_t(Str_BufLength(title)));
    Mem_UnlockBuffer(title);
    return text;
  }
  // Ends the program and starts it again on the same device root.
  void Restart() {
    ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
    Start();
  }
  // The registered plug-in of that name, if any.
  static CPluginEntry* EntryNamed(const char* name) {
    CPluginList* list = Plg_PluginListOf(GetEngine());
    return list ? list->FindByName(name) : nullptr;
  }
  // Starts the program, switches the plug-in the first start registered on
  // in the profile and starts the program again (callers wrap it in
  // ASSERT_NO_FATAL_FAILURE).
  void StartEnabled(const char* name) {
    Start();
    ASSERT_NE(EntryNamed(name), nullptr) << "discovery registers " << name;
    EntryNamed(name)->WriteEnabledFlag(1);
    Restart();
    ASSERT_NE(EntryNamed(name), nullptr);
    ASSERT_EQ(EntryNamed(name)->IsEnabled(), 1);
  }
  // The plug-in start questions asked so far.
  static std::vector<DrvPrompt> Questions() {
    std::vector<DrvPrompt> asked;
    for (const DrvPrompt& p : Drv_Prompts())
      if (p.caption == u"Plug-in") asked.push_back(p);
    return asked;
  }
  // Dark pixels in the page view's top rows (text; the page is white).
  int DarkPixels(int32_t rows) {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    int n = 0;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const COLORREF c = Drv_Pixel(r.left + x, r.top + y);
        n += GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64;
      }
    return n;
  }
};

}  // namespace plugintest
