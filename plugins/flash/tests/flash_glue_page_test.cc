// The Flash plug-in in the whole program on the headless screen, with the
// recording core attached before the program starts and "Shockwave Flash"
// switched on in the profile: an OBJECT and an EMBED each get a player
// with their parameters and window, the movie's bytes, frames in their
// boxes, a loadVariables POST, an FSCommand, page script calls and keys; a
// movie opened by itself fills the page; leaving ends every instance, then
// the plug-in shuts down once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/mem.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "plugins/engine_binding.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/tests/recording_glue.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "port/ui/plugin_window.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"

namespace {

constexpr const char* kMoviesPage = R"html(<html><head><title>Movies</title>
<script>
function m_DoFSCommand(command, args) {
  if (command == "calls") { calls(); return; }
  var p = document.getElementById("said");
  p.replaceChild(document.createTextNode(command + " " + args), p.firstChild);
  document.title = p.firstChild.data;
}
function calls() {
  var m = document.getElementById("m");
  if (!m || !m.GotoFrame) { setTimeout(calls, 100); return; }
  m.GotoFrame(2);
  m.TGotoLabel("/clip", "end");
  m.SetVariable("v", "7");
  document.title = "v=" + m.GetVariable("v");
}
</script></head>
<body style="margin: 8px; background: #ffffff">
<object id=m classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width=100 height=50>
<param name=movie value="movie.swf"><param name=flashvars value="a=1&amp;b=2">
<param name=bgcolor value="#ff0000"><param name=name value="m"></object>
<embed type="application/x-shockwave-flash" src="movie.swf" width=100 height=50 bgcolor="#0000ff">
<p id=said>nothing yet</p>
</body></html>
)html";

// Files by their extension's type; POST bodies logged after the path, and
// /vars answers "b=2".
constexpr const char* kServer = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
types = {".html": "text/html", ".swf": "application/x-shockwave-flash"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        self.answer(body, types.get(os.path.splitext(name)[1], "text/plain"))
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(log_path, "a") as log:
            log.write("POST " + self.path + " " + self.headers.get("Content-Type", "") + " " +
                      body.decode("latin-1") + "\n")
        self.answer(b"b=2", "text/plain")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

const char kMovie[] = "FWS\x06\x20\x00\x00\x00movie";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FlashGluePage : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void SetUp() override {
    g_core = &core_;
    g_glue = &glue_;
    glue_.log_steps = false;
    Flash_AttachCore(&kRecordingCore);
    Flash_AttachGlueCore(&kRecordingGlue);
    shelltest::WithServer<shelltest::PageProgram>::SetUp();
  }
  void TearDown() override {
    shelltest::WithServer<shelltest::PageProgram>::TearDown();
    Flash_AttachGlueCore(nullptr);
    Flash_AttachCore(nullptr);
    g_glue = nullptr;
    g_core = nullptr;
  }
  void Restart() {
    ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
    Start();
  }
  CPluginEntry* Entry() {
    CPluginList* list = Plg_PluginListOf(GetEngine());
    return list ? list->FindByName("Shockwave Flash") : nullptr;
  }
  bool Serve() {
    if (!files_.ok()) return false;
    files_.Write("movies.html", kMoviesPage);
    files_.Write("movie.swf", std::string(kMovie, sizeof kMovie - 1));
    files_.Write("full.swf", std::string(kMovie, sizeof kMovie - 1));
    files_.Write("other.html", "<html><body>elsewhere</body></html>");
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("server.py", kServer);
    if (!server_.Start({"python3", script, files_.folder(), log_, "{port}"})) return false;
    Listen();
    return true;
  }
  bool Open(const std::string& name) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())) == 1 &&
           shelltest::RunUntil([&] {
             StrAtom shown = Frm_GetDocumentUrl(Top());
             return shown && std::string(Str_AtomText(shown)) == Url(name) && Idle();
           });
  }
  std::string Title() const {
    StrBuf title = Top()->title;
    if (title == nullptr) return std::string();
    std::string text(static_cast<const char*>(Mem_LockBuffer(title)), size_t(Str_BufLength(title)));
    Mem_UnlockBuffer(title);
    return text;
  }
  int Count(const std::string& line) const {
    return int(std::count(core_.calls.begin(), core_.calls.end(), line));
  }
  bool Has(const std::string& line) const { return Count(line) > 0; }
  PluginInstance* Instance(size_t k) {
    PluginHost* host = Plg_HostOf(GetEngine());
    return host != nullptr && host->instances.size() > k ? host->instances[k].get() : nullptr;
  }
  PlatformPlayer* Player(size_t k) {
    PluginInstance* i = Instance(k);
    auto* data = i != nullptr ? static_cast<FlashInstanceData*>(i->npp.pdata) : nullptr;
    return data != nullptr ? data->player : nullptr;
  }
  COLORREF Pixel(size_t k) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    PluginInstance* i = Instance(k);
    if (i == nullptr || !Plg_GetInstanceRect(i, &x, &y, &width, &height)) return RGB(1, 2, 3);
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return Drv_Pixel(r.left + x + width / 2, r.top + y + height / 2);
  }

  RecordingCore core_;
  RecordingGlue glue_;
  std::string log_;
};

struct RequestArgs {
  std::string url;
};

// loadVariables("vars", POST) as the core makes it.
int32_t LoadVariables(NPP npp, PlatformPlayer* player, void* argument) {
  const auto* a = static_cast<const RequestArgs*>(argument);
  void* memory = Flash_Alloc(int32_t(sizeof(PlatformURLStream)));
  auto* stream = new (memory) PlatformURLStream(player, npp);
  stream->id = Flash_GlueCore()->register_stream(player, stream);
  const size_t n = a->url.size() + 1;
  stream->url = static_cast<char*>(Flash_Alloc(int32_t(n)));
  std::memcpy(stream->url, a->url.c_str(), n);
  stream->data = "a=1";
  return stream->RequestURL();
}

int32_t SayHello(NPP, PlatformPlayer* player, void*) {
  return player->HandleFSCommand("FSCommand:show", "hello");
}

TEST_F(FlashGluePage, MoviesPlayInTheirBoxesAndAnswerThePage) {
  Start();
  ASSERT_NE(Entry(), nullptr) << "registered while a core is attached";
  Entry()->WriteEnabledFlag(1);
  Restart();
  ASSERT_NE(Entry(), nullptr);
  ASSERT_EQ(Entry()->IsEnabled(), 1);
  ASSERT_TRUE(Serve());
  Drv_AnswerPrompts({IDYES, IDYES, IDYES});
  ASSERT_TRUE(Open("movies.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("construct player") == 2 && glue_.pushed.size() >= 2 && Idle();
  })) << ReadAll(log_);
  // One start of the plug-in; each element a player with its parameters.
  PluginRecord* flash = Instance(0)->plugin;
  ASSERT_NE(flash, nullptr);
  const FlashPluginGlobals& globals = reinterpret_cast<FlashPluginDescriptor*>(flash->descriptor)->globals;
  EXPECT_EQ(globals.initialised, 1u);
  EXPECT_EQ(globals.created, 2);
  EXPECT_TRUE(Has("background 255,0,0,255 mode 3"));
  EXPECT_TRUE(Has("variables a=1&b=2 level 0 version 6"));
  EXPECT_TRUE(Has("background 0,0,255,255 mode 3"));
  EXPECT_TRUE(Has("open 1 " + Url("movie.swf") + " level 0") ||
              Has("open 2 " + Url("movie.swf") + " level 0"));
  for (const std::string& pushed : glue_.pushed)
    EXPECT_EQ(pushed, std::string(kMovie, sizeof kMovie - 1));
  ASSERT_NE(Player(0), nullptr);
  ASSERT_NE(Player(1), nullptr);
  EXPECT_STREQ(Player(0)->embed_name, "m");
  EXPECT_EQ(Player(0)->window.width, 100u);
  EXPECT_EQ(Player(0)->window.height, 50u);
  // Each frame in its colour, in its box.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Pixel(0) == RGB(255, 0, 0) && Pixel(1) == RGB(0, 0, 255);
  })) << std::hex << Pixel(0) << " " << Pixel(1);

  // loadVariables with POST: the exact body at the server, the answer on
  // the stream the request named.
  const RequestArgs vars = {Url("vars")};
  int32_t sent = 0;
  const size_t streams = glue_.streams.size();
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, LoadVariables, const_cast<RequestArgs*>(&vars),
                               &sent),
            FLASH_ENTRY_DONE);
  EXPECT_EQ(sent, 1);
  const std::string id = std::to_string(streams + 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("end " + id + " done"); }))
      << ReadAll(log_);
  EXPECT_NE(ReadAll(log_).find("POST /vars application/x-www-form-urlencoded a=1\n"),
            std::string::npos)
      << ReadAll(log_);
  EXPECT_TRUE(Has("open " + id + " " + Url("vars") + " level -1"));
  EXPECT_EQ(glue_.pushed.back(), "b=2");

  // An FSCommand rewrites the paragraph.
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, SayHello, nullptr, &sent), FLASH_ENTRY_DONE);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "show hello"; })) << Title();
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  RepaintAll();
  golden::ExpectScreenMatches("plugins/flash/tests/golden", "flash_movies_240x320");

  // Page script calls reach the core; GetVariable answers the core's text.
  const auto calls = [](NPP, PlatformPlayer* player, void*) -> int32_t {
    return player->HandleFSCommand("FSCommand:calls", "");
  };
  ASSERT_EQ(Flash_RunProtected(&Instance(0)->npp, calls, nullptr, &sent), FLASH_ENTRY_DONE);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "v=7"; })) << Title();
  EXPECT_TRUE(Has("goto  2"));
  EXPECT_TRUE(Has("goto /clip 5"));
  EXPECT_TRUE(Has("set variable v=7"));
  EXPECT_TRUE(Has("get variable v"));

  // Keys reach the movie with its focus: Left is the core's key 1.
  auto* window = static_cast<CPluginHostWnd*>(Instance(0)->port_window);
  ASSERT_TRUE(window && window->window);
  SetFocus(window->window);
  Drv_Key(VK_LEFT);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("key dispatch 1"); }));
  EXPECT_TRUE(Has("key down 1"));
  EXPECT_TRUE(Has("key up 1"));

  // Leaving the page ends both, then the plug-in shuts down once.
  ASSERT_TRUE(Open("other.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Has("live list release all"); }));
  EXPECT_EQ(Count("live list remove instance"), 2);
  EXPECT_EQ(Count("release display objects") >= 2, true);

  // A movie opened by itself gets a player of its own, full page, fed the
  // file.
  core_.calls.clear();
  glue_.pushed.clear();
  ASSERT_TRUE(Open("full.swf"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("construct player") == 1 && !glue_.pushed.empty() && Idle();
  }));
  ASSERT_NE(Player(0), nullptr);
  EXPECT_EQ(Player(0)->embed_mode, NP_FULL);
  EXPECT_EQ(glue_.pushed[0], std::string(kMovie, sizeof kMovie - 1));
  EXPECT_TRUE(Has("open " + std::to_string(glue_.streams.size()) + " " + Url("full.swf") +
                  " level 0"));
}

}  // namespace
