// Browsing modes end to end, the whole program on the headless screen with
// pages from a loopback python3 server.
// - Text mode: a page of tables, images and an image button shows its
//   cells as runs of text, its rows as lines, its images as their alt text
//   (or a linked image's file name in brackets) and the button as a submit
//   button; the screen is compared with shell/tests/golden/text_mode_480x640.png
//   (LARK_UPDATE_GOLDEN=1 rewrites it).
// - Rapid-Render: the server holds back a script in the page's head until
//   the rest of the page's resources are asked for (at most five seconds); its log
//   shows the images, the style sheet and the second script asked for
//   before that script ended, and no alternate sheet. In full mode the
//   same page asks for them only after the script. The Rapid-Render page
//   is then shown in full once its resources are in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/browsing_modes.h"
#include "engine/frame_documents_queries.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/browsing_modes.h"
#include "markup/dom_builder.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr int32_t kTextPixels = 600;  // anti-aliased glyph edges

const char kTextPage[] =
    "<!DOCTYPE html>\n<html><head><title>Text mode</title></head>\n"
    "<body bgcolor=#ffffff>\n"
    "<h3>Prices</h3>\n"
    "<table border=1><tr><th>Item</th><th>Price</th></tr>\n"
    "<tr><td>Tea</td><td>2.50</td></tr>\n"
    "<tr><td>Coffee</td><td>3.10</td></tr></table>\n"
    "<p>Logo: <img src=logo.png alt='Larkspan tea house' width=40 height=30> here.</p>\n"
    "<p>Long: <img src=logo.png alt='A picture of the harbour at dawn'> end.</p>\n"
    "<p>Linked: <a href=gallery.html><img src=/pics/harbour-view.png></a> "
    "and plain <img src=logo.png> end.</p>\n"
    "<form action=search.html><input name=q value=tea> "
    "<input type=image src=go.png alt=Go></form>\n"
    "</body></html>\n";

// Holds /slow.js back until everything the page names after it was asked
// for (or five seconds passed); logs every request as it arrives and the
// script's end.
const char kServer[] = R"(
import http.server, socketserver, sys, threading
port, folder, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
wanted = {'/one.png', '/two.png', '/three.png', '/main.css', '/app.js'}
seen = set()
all_seen = threading.Event()
lock = threading.Lock()
def log(line):
    with lock:
        with open(log_path, 'a') as out:
            out.write(line + '\n')
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        log('get ' + self.path)
        with lock:
            seen.add(self.path)
            if wanted <= seen:
                all_seen.set()
        if self.path == '/slow.js':
            all_seen.wait(5)
            log('end ' + self.path)
        super().do_GET()
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)";

const char kRapidPage[] =
    "<html><head><title>Rapid</title>\n"
    "<script src=slow.js></script>\n"
    "<link rel=stylesheet href=main.css>\n"
    "<link rel='alternate stylesheet' title=Other href=alt.css>\n"
    "<script src=app.js></script>\n"
    "</head><body><p>Pictures</p>\n"
    "<img src=one.png alt=one><img src=two.png alt=two><img src=three.png alt=three>\n"
    "</body></html>\n";

class BrowsingModesPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
  }
  bool Idle(EngineView* v) const {
    return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }
  // The view's browsing mode, as the shell's mode commands set it.
  EngineView* StartInMode(int32_t mode) {
    Start();
    Listen();
    EngineView* v = frame_->GetActiveView();
    if (v != nullptr) Frm_SetViewLayoutMode(GetEngine(), v, mode);
    return v;
  }
  bool Shown(EngineView* v, const std::string& url, int32_t mode) {
    StrAtom shown = Frm_GetDocumentUrl(v->root);
    return shown && url == Str_AtomText(shown) && v->root->layout_mode == mode &&
           Html_FrameDocumentBuilt(v->root) && (v->root->flags & FRAME_FINISHED) && Idle(v);
  }
  // The server's log, one request or script end a line.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::istringstream in(files_.Read("requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static int At(const std::vector<std::string>& log, const std::string& line) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == line) return int(i);
    return -1;
  }
  // Loads the Rapid-Render page in `mode` until it is shown in `shown_in`.
  std::vector<std::string> LoadRapidPage(int32_t mode, int32_t shown_in) {
    EngineView* v = StartInMode(mode);
    EXPECT_NE(v, nullptr);
    if (v == nullptr || !files_.ok()) return {};
    files_.Write("rapid.html", kRapidPage);
    files_.Write("slow.js", "var slow = 1;\n");
    files_.Write("app.js", "var app = 2;\n");
    files_.Write("main.css", "p { color: #204080 }\n");
    files_.Write("alt.css", "p { color: #802040 }\n");
    const std::string make = "cd " + files_.folder() +
                             " && convert -size 30x20 xc:#3060c0 one.png"
                             " && convert -size 30x20 xc:#c06030 two.png"
                             " && convert -size 30x20 xc:#30c060 three.png";
    EXPECT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << make;
    const std::string script = files_.Write("server.py", kServer);
    EXPECT_TRUE(server_.Start({"python3", script, "{port}", files_.folder(),
                               files_.folder() + "/requests.log"}));
    const std::string url = Url("rapid.html");
    EXPECT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
    EXPECT_TRUE(shelltest::RunUntil([&] { return Shown(v, url, shown_in); }))
        << "mode " << v->root->layout_mode << " show " << v->root->layout_sub_state << " flags "
        << std::hex << v->root->flags << " view " << v->state << std::dec << " built "
        << Html_FrameDocumentBuilt(v->root) << " pending " << v->pending_loads;
    return Log();
  }

  // Serves the text page with its picture and opens it in `mode`; the view
  // once the page shows, null (with the failure reported) otherwise.
  EngineView* OpenTextPage(int32_t mode) {
    EngineView* v = StartInMode(mode);
    EXPECT_NE(v, nullptr);
    if (v == nullptr || !files_.ok()) return nullptr;
    files_.Write("text.html", kTextPage);
    const std::string make = "cd " + files_.folder() + " && convert -size 40x30 xc:#3060c0 logo.png";
    EXPECT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << make;
    EXPECT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
    const std::string url = Url("text.html");
    EXPECT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
    const bool shown = shelltest::RunUntil([&] { return Shown(v, url, mode); });
    EXPECT_TRUE(shown) << url;
    return shown ? v : nullptr;
  }
};

TEST_F(BrowsingModesPage, TextModeShowsCellsAsTextAndImagesAsAltText) {
  EngineView* v = OpenTextPage(DOC_MODE_TEXT);
  ASSERT_NE(v, nullptr);
  RepaintAll();
  golden::ExpectScreenMatches("shell/tests/golden", "text_mode_480x640", kTextPixels);
}

// Simple mode builds the reduced document with its images: no table
// elements (cells become spans, rows divisions), the pictures fetched and
// kept as images, the cells' text in reading order.
TEST_F(BrowsingModesPage, SimpleModeKeepsImagesAndDropsTables) {
  EngineView* v = OpenTextPage(DOC_MODE_REDUCED);
  ASSERT_NE(v, nullptr);
  auto count = [&](const char* name) {
    NodeCollection* found = Frm_GetElementsByTagName(v->root, name, int32_t(std::strlen(name)));
    const int32_t n = found ? found->count : -1;
    if (found) Doc_FreeCollection(found);
    return n;
  };
  const struct {
    const char* name;
    int32_t count;
  } elements[] = {{"table", 0}, {"tr", 0}, {"td", 0}, {"th", 0}, {"img", 4}, {"span", 6}};
  for (const auto& e : elements) EXPECT_EQ(count(e.name), e.count) << e.name;
  NodeCollection* bodies = Frm_GetElementsByTagName(v->root, "body", 4);
  ASSERT_TRUE(bodies != nullptr && bodies->count == 1);
  const auto body = CellRef(Doc_CollectionGet(bodies, 0));
  Doc_FreeCollection(bodies);
  StrBuf text = nullptr;
  ASSERT_EQ(Frm_GetTextContent(v->root, body, &text), 1);
  const std::string content(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
  Mem_FreeBuffer(text);
  EXPECT_NE(content.find("Tea"), std::string::npos) << content;
  EXPECT_LT(content.find("Item"), content.find("Coffee")) << content;
  // The alt texts stay attributes: no picture turned into text.
  EXPECT_EQ(content.find("Larkspan tea house"), std::string::npos) << content;
}

TEST_F(BrowsingModesPage, RapidRenderFetchesAheadOfTheParser) {
  // Shown first reduced, then in full once its resources are in.
  const std::vector<std::string> log = LoadRapidPage(DOC_MODE_RAPID, DOC_MODE_FULL);
  const int end = At(log, "end /slow.js");
  ASSERT_GE(end, 0) << ::testing::PrintToString(log);
  for (const char* ahead : {"get /one.png", "get /two.png", "get /three.png", "get /main.css",
                            "get /app.js"}) {
    const int at = At(log, ahead);
    EXPECT_GE(at, 0) << ahead << " " << ::testing::PrintToString(log);
    EXPECT_LT(at, end) << ahead << " " << ::testing::PrintToString(log);
  }
  EXPECT_LT(At(log, "get /alt.css"), 0) << ::testing::PrintToString(log);
  // Each was asked for once: the parser took what the pre-scan started.
  for (const char* once : {"get /slow.js", "get /app.js", "get /main.css"})
    EXPECT_EQ(std::count(log.begin(), log.end(), once), 1) << once;
}

TEST_F(BrowsingModesPage, FullModeFetchesBehindTheParser) {
  const std::vector<std::string> log = LoadRapidPage(DOC_MODE_FULL, DOC_MODE_FULL);
  const int end = At(log, "end /slow.js");
  ASSERT_GE(end, 0) << ::testing::PrintToString(log);
  for (const char* behind : {"get /one.png", "get /main.css", "get /app.js"})
    EXPECT_GT(At(log, behind), end) << behind << " " << ::testing::PrintToString(log);
}

}  // namespace
