// The test plug-in library in the whole program on the headless screen,
// installed as "\Program Files\Larkspan33\Plugins\nptest.dll": the first
// start records it disabled and runs none of it; enabled and started again,
// a loopback page with an OBJECT and an EMBED of its type asks whether the
// site may run it; Yes starts both instances with their streams (each a
// file), No leaves the OBJECT's content; leaving the page destroys both and
// shuts the library down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "net/tests/python_files.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr char kName[] = "Larkspan Test Plug-in";

// Serves the folder with the test plug-in's type for ".lkt" files, answers
// POST with its body, and logs each request with its X-Test header.
constexpr const char* kServer = R"(
import http.server, os, sys
TYPES = {".html": "text/html", ".lkt": "application/x-larkspan-test", ".txt": "text/plain"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(sys.argv[1], name), "rb") as f:
                body = f.read()
        except OSError:
            body = b"gone"
        self.answer(body, TYPES.get(os.path.splitext(name)[1], "text/plain"))
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[2], "a") as log:
            log.write("POST " + self.path + " x-test=" + self.headers.get("X-Test", "") +
                      " body=" + body.decode("latin-1") + "\n")
        self.answer(b"posted", "text/plain")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), Handler).serve_forever()
)";

constexpr const char* kPage = R"html(<html><head><title>Plug-ins</title></head>
<body style="margin: 8px; background: #ffffff">
<object id=o type="application/x-larkspan-test" data="data.lkt" width=120 height=60>
<param name=color value="ff0000"><b>No plug-in here</b></object>
<embed type="application/x-larkspan-test" src="data.lkt" width=120 height=60 color="0000ff">
</body></html>
)html";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PluginPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
    const std::filesystem::path folder = std::filesystem::path(root_) / "files" /
                                         "Program Files" / "Larkspan33" / "Plugins";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(NPTEST_LIBRARY, folder / "nptest.dll");
    log_ = root_ + "/calls.log";
    marker_ = root_ + "/marker";
    setenv("NPTEST_LOG", log_.c_str(), 1);
    setenv("NPTEST_MARKER", marker_.c_str(), 1);
  }
  void TearDown() override {
    shelltest::WithServer<PageProgram>::TearDown();
    unsetenv("NPTEST_LOG");
    unsetenv("NPTEST_MARKER");
  }
  // The start questions asked so far.
  static std::vector<DrvPrompt> Questions() {
    std::vector<DrvPrompt> asked;
    for (const DrvPrompt& p : Drv_Prompts())
      if (p.caption == u"Plug-in") asked.push_back(p);
    return asked;
  }

  CPluginEntry* Entry() {
    CPluginList* list = Plg_PluginListOf(GetEngine());
    return list ? list->FindByName(kName) : nullptr;
  }
  void Restart() {
    ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
    Start();
  }
  bool StartSite() {
    if (!files_.ok()) return false;
    files_.Write("page.html", kPage);
    files_.Write("data.lkt", "0123456789");
    files_.Write("extra.txt", "more");
    files_.Write("other.html", "<html><body>elsewhere</body></html>");
    requests_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("server.py", kServer);
    if (!server_.Start({"python3", script, files_.folder(), requests_, "{port}"})) return false;
    Listen();
    return true;
  }
  bool Open(const std::string& page) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(page)).c_str())) == 1 &&
           shelltest::RunUntil([&] {
             StrAtom shown = Frm_GetDocumentUrl(Top());
             return shown && std::string(Str_AtomText(shown)) == Url(page) && Idle();
           });
  }
  int Count(const std::string& text) const {
    const std::string all = ReadAll(log_);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  std::string log_, marker_, requests_;
};

using PluginPageTest = PluginPage;

TEST_F(PluginPageTest, TheFirstStartRecordsTheLibraryDisabledAndRunsNoneOfIt) {
  Start();
  CPluginEntry* entry = Entry();
  ASSERT_NE(entry, nullptr) << "discovery registers the library";
  EXPECT_EQ(entry->IsEnabled(), 0);
  EXPECT_EQ(entry->ReadEnabledFlag(), 0) << "recorded as disabled";
  ASSERT_TRUE(StartSite());
  ASSERT_TRUE(Open("page.html"));
  EXPECT_TRUE(Questions().empty()) << "a disabled plug-in is not offered";
  EXPECT_FALSE(std::filesystem::exists(marker_)) << "nothing of the library ran";
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(PluginPageTest, AnAllowedSiteStartsBothInstancesAndLeavingEndsThem) {
  Start();
  ASSERT_NE(Entry(), nullptr);
  Entry()->WriteEnabledFlag(1);
  Restart();
  ASSERT_NE(Entry(), nullptr);
  EXPECT_EQ(Entry()->IsEnabled(), 1);
  EXPECT_FALSE(std::filesystem::exists(marker_)) << "enabling runs nothing before a page asks";
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("page.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("DestroyStream") >= 4; }))
      << ReadAll(log_) << ReadAll(requests_);
  ASSERT_EQ(Questions().size(), 1u) << "one question for the site";
  EXPECT_NE(Dev_Utf16ToUtf8(Questions()[0].text).find(kName), std::string::npos);
  EXPECT_EQ(Count("NP_Initialize"), 1);
  EXPECT_EQ(Count("New application/x-larkspan-test mode 1"), 2);
  EXPECT_EQ(Count("NewStream application/x-larkspan-test"), 2);
  EXPECT_EQ(Count("StreamAsFile 10"), 2) << ReadAll(log_);
  // Each asks for more; the answer comes back as a stream of its own.
  EXPECT_EQ(Count("GetURLNotify 0 PostURLNotify 0"), 2);
  EXPECT_EQ(Count("NewStream text/plain notify 7"), 2);
  EXPECT_EQ(Count("StreamAsFile 4"), 2);
  EXPECT_NE(ReadAll(requests_).find("GET /extra.txt"), std::string::npos);
  ASSERT_TRUE(Open("other.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("NP_Shutdown") == 1; })) << ReadAll(log_);
  EXPECT_EQ(Count("Destroy\n"), 2);
  EXPECT_EQ(Count("NP_Shutdown"), 1);
}

TEST_F(PluginPageTest, NoLeavesTheObjectsContent) {
  Start();
  Entry()->WriteEnabledFlag(1);
  Restart();
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDNO});
  ASSERT_TRUE(Open("page.html"));
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(log_)) << "a refused site runs nothing of the library";
}

}  // namespace
