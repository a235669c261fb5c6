// A scripted application page end to end over plain HTTP: a python3
// http.server whose handler records every request (method, path, body and
// Cookie header, the form fields and cookies parsed by urllib.parse and
// http.cookies) serves app.html, and the program is started with the page's
// address on its command line on the headless screen. At load the page's
// scripts add content (createElement and appendChild, innerHTML, a style
// write, a reflected align, a class name a style rule matches) and set a
// cookie; a tap on one button rewrites a paragraph; a half-second timer
// counts once the test clock has moved; the screen then matches a golden PNG
// (shell/tests/golden/scripted_app_240x320.png; LARK_UPDATE_GOLDEN=1 rewrites
// it). A tap on the other button copies the cookie into a hidden field and
// submits the form: the server sees one POST with the fields and the cookie.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "html/forms/form_page.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "port/clock.h"
#include "port/ui/native_control.h"
#include "shell/browser_app.h"
#include "shell/browser_window.h"
#include "shell/command_line.h"
#include "shell/tests/dom_lookup.h"

namespace {

using scriptpage::g_records;

// Anti-aliased glyph edges may round differently from one FreeType build
// to another: besides the per-channel tolerance of the comparison (8 of
// 255), up to this many pixels may differ from the golden screen.
constexpr int32_t kTextPixels = 400;

// Serves the folder; every request goes to the log as one line of JSON.
// POSTs are answered with a small page of their own.
constexpr const char kServer[] = R"(import http.cookies, http.server, json, sys, urllib.parse
port, folder, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]

class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def record(self, body):
        cookie = self.headers.get('Cookie', '')
        jar = http.cookies.SimpleCookie()
        jar.load(cookie)
        entry = {'method': self.command, 'path': self.path,
                 'body': body.decode('latin-1'), 'cookie': cookie,
                 'fields': urllib.parse.parse_qsl(body.decode('latin-1'), keep_blank_values=True),
                 'cookies': sorted((k, m.value) for k, m in jar.items())}
        with open(log, 'a') as f:
            f.write(json.dumps(entry, sort_keys=True) + '\n')

    def do_GET(self):
        self.record(b'')
        super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        self.record(body)
        page = b'<html><body><p>Order taken</p></body></html>'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass

http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)";

constexpr const char kAppPage[] = R"page(<html><head><title>Scripted page</title>
<style>
body { margin: 6px }
p, ul, form { margin-top: 6px; margin-bottom: 6px }
.note { color: #008000; font-weight: bold }
</style>
<script>
var count = 0;
function tapped() {
  document.getElementById('message').innerHTML = 'Tapped: <b>new text</b>';
}
function sendOrder() {
  document.getElementById('copied').value = document.cookie;
  document.getElementById('order').submit();
}
</script>
</head><body>
<p id=message>Not tapped yet</p>
<form id=order action="/order" method="post">
<input type=hidden id=copied name=copied value="">
<input type=hidden name=item value="tea">
<input type=button name=tap value="Tap" onclick="tapped()">
<input type=button name=send value="Send" onclick="sendOrder()">
</form>
<div id=made></div>
<div id=list></div>
<p id=counter>Count: 0</p>
<script>
var made = document.getElementById('made');
var centred = document.createElement('p');
centred.appendChild(document.createTextNode('Centred by script'));
centred.align = 'center';
made.appendChild(centred);
var note = document.createElement('p');
note.className = 'note';
note.appendChild(document.createTextNode('Green by class'));
made.appendChild(note);
document.getElementById('list').innerHTML =
    '<ul><li>First item</li><li><i>Second</i> item</li></ul>';
document.cookie = 'seen=1';
setTimeout(function () {
  count++;
  document.getElementById('counter').innerHTML = 'Count: ' + count;
}, 500);
var red = document.createElement('p');
red.appendChild(document.createTextNode('Red by style'));
red.style.color = 'red';
made.appendChild(red);
</script>
</body></html>
)page";

class ScriptedApp : public scriptpage::PageScriptTest {
 protected:
  // The engine's clock is the test clock, which only the test moves.
  void SetUp() override {
    const PortClockSource clock = {[](void*) { return Drv_Now(); },
                                   [](void*) { return int64_t(std::time(nullptr)); }, nullptr,
                                   nullptr};
    Port_SetClockSource(&clock);
    PageScriptTest::SetUp();
  }
  void TearDown() override {
    PageScriptTest::TearDown();
    Port_SetClockSource(nullptr);
  }
  // The site and its recording server: a failure when python3 did not start it.
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("app.html", kAppPage);
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("server.py", kServer);
    return server_.Start({"python3", script, "{port}", files_.folder(), log_});
  }
  // The program started with the address on its command line; the listener
  // that approves loads goes in before the first page opens.
  void StartWith(const std::string& url) {
    parts_ = *Shell_ProgramStartParts();
    parts_.first_page.context = this;
    parts_.first_page.open_first_page = [](void* context, const CString& first) {
      auto* test = static_cast<ScriptedApp*>(context);
      test->core_ = GetBrowserCore();
      test->frame_ = Shell_GetMainFrame();
      test->Listen();
      const ShellFirstPageActions& program = Shell_ProgramStartParts()->first_page;
      program.open_first_page(program.context, first);
    };
    Shell_SetStartParts(&parts_);
    command_line_ = Dev_Utf8ToUtf16(url);
    started_ = Shell_StartProgram(app_.get(), command_line_.c_str()) == 1;
    ASSERT_TRUE(started_);
    frame_ = Shell_GetMainFrame();
    core_ = GetBrowserCore();
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(core_, nullptr);
  }
  // Runs the program's messages without moving the test clock until the
  // condition holds, for at most a minute of real time (valgrind is slow).
  template <typename Done>
  bool Await(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      Drv_RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool Shows(const std::string& path) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Url(path) == Str_AtomText(shown);
  }
  bool Loaded(const std::string& path) {
    return Shows(path) && Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) &&
           Idle() && Page_IsRootFinished(Frm_GetViewport(Top()));
  }
  // The markup of the page's element with that id, its own tags too, read
  // from the document tree (no script runs for it, and the clock stays
  // where it is).
  std::string Markup(const std::string& id) {
    DomTree* dom = Html_FrameDocumentTree(Top());
    if (dom == nullptr) return "(no document)";
    TreeWalker w;
    Coll_TreeWalkInit(&w, dom->store.root, 1);
    CellRef at = 0;
    int edge = 0;
    while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at != 0) {
      if (at == dom->store.root && edge == 0) break;
      int32_t offset = -1, length = 0;
      if (edge != 1 || Doc_NodeType(dom, at)->kind != DOM_KIND_ELEMENT ||
          !Doc_GetAttribute(dom, at, "id", 2, -1, &offset, &length) || offset < 0 ||
          id != std::string(Doc_TextBase(dom) + offset, size_t(length)))
        continue;
      StrBuf markup = nullptr;
      if (Doc_SerializeRange(dom, at, 0, DOC_SERIALIZE_OUTER, &markup) != 0) return "(failed)";
      std::string out(static_cast<const char*>(Mem_LockBuffer(markup)),
                      size_t(Str_BufLength(markup)));
      Mem_UnlockBuffer(markup);
      Mem_FreeBuffer(markup);
      return out;
    }
    return "(no " + id + ")";
  }
  // The native window of the form's control of that name.
  HWND ControlWindow(const char* name) {
    FormStore* store = Form_PageStore(&Top()->page);
    if (store == nullptr) return nullptr;
    for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
         f = Coll_TreeLinks(store->tree, f)->next)
      for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f)) {
        const FormControlRecord* r = Form_Control(store, c);
        if (r->name == nullptr) continue;
        const std::string control(static_cast<const char*>(Mem_LockBuffer(r->name)),
                                  size_t(Str_BufLength(r->name)));
        Mem_UnlockBuffer(r->name);
        if (control == name && r->native != 0)
          return Port_NativeControlWindow(reinterpret_cast<void*>(r->native));
      }
    return nullptr;
  }
  void TapOn(const char* name) {
    HWND window = ControlWindow(name);
    ASSERT_NE(window, nullptr) << name;
    RECT r = {}, view = {};
    GetWindowRect(window, &r);
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &view);
    ASSERT_TRUE(r.top >= view.top && r.bottom <= view.bottom) << name << " is not in view";
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
  }
  // The requests the server logged, one JSON text each.
  std::vector<std::string> Requests() const { return shelltest::FileLines(log_); }

  ShellStartParts parts_ = {};
  std::u16string command_line_;
  std::string log_;
};

#define START_APP()                                                         \
  ASSERT_TRUE(StartSite()) << "the python3 recording server did not start"; \
  StartWith(Url("app.html"));                                               \
  ASSERT_TRUE(Await([&] { return Loaded("app.html"); })) << "app.html did not load"

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ScriptedApp, ScriptsBuildThePageATapAndATimerChangeIt) {
  START_APP();
  // A first start shows the wait popup for its time while it builds the glyph
  // cache, so the clock is read once the page is in; from here on nothing but
  // the timer's own wait moves it. What the scripts made at load is in the tree.
  const uint32_t start = Drv_Now();
  EXPECT_EQ(Markup("made"),
            "<div id=\"made\"><p align=\"center\">Centred by script</p>"
            "<p class=\"note\">Green by class</p>"
            "<p style=\"color: #ff0000; \">Red by style</p></div>");
  EXPECT_EQ(Markup("list"),
            "<div id=\"list\"><ul><li>First item</li><li><i>Second</i> item</li></ul></div>");
  EXPECT_EQ(Markup("message"), "<p id=\"message\">Not tapped yet</p>");
  EXPECT_EQ(Markup("counter"), "<p id=\"counter\">Count: 0</p>");

  // A tap on the first button rewrites the paragraph.
  TapOn("tap");
  ASSERT_TRUE(Await([&] { return Idle() && Has(Markup("message"), "Tapped"); }))
      << Markup("message");
  EXPECT_EQ(Drv_Now(), start);
  EXPECT_EQ(Markup("message"), "<p id=\"message\">Tapped: <b>new text</b></p>");
  EXPECT_EQ(Markup("counter"), "<p id=\"counter\">Count: 0</p>");

  // The half-second timer counts once the clock has passed its delay, and
  // only once.
  Drv_Advance(490);
  EXPECT_EQ(Markup("counter"), "<p id=\"counter\">Count: 0</p>");
  Drv_Advance(110);
  EXPECT_EQ(Markup("counter"), "<p id=\"counter\">Count: 1</p>");
  Drv_Advance(1000);
  EXPECT_EQ(Markup("counter"), "<p id=\"counter\">Count: 1</p>");

  RepaintAll();
  golden::ExpectScreenMatches("shell/tests/golden", "scripted_app_240x320", kTextPixels);

  // The page was asked for once, before its script set the cookie.
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u) << testing::PrintToString(requests);
  EXPECT_EQ(requests[0],
            "{\"body\": \"\", \"cookie\": \"\", \"cookies\": [], \"fields\": [], "
            "\"method\": \"GET\", \"path\": \"/app.html\"}");
}

TEST_F(ScriptedApp, TheSecondButtonPostsTheFormWithTheCookieCopiedIntoIt) {
  START_APP();
  TapOn("send");
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shows("order") && Idle(); }))
      << "the form was not sent: " << testing::PrintToString(Requests());
  std::vector<std::string> posts;
  for (const std::string& line : Requests())
    if (Has(line, "\"method\": \"POST\"")) posts.push_back(line);
  // One POST to the action: the fields as urllib.parse reads them and the
  // cookie as http.cookies does.
  ASSERT_EQ(posts.size(), 1u) << testing::PrintToString(Requests());
  EXPECT_EQ(posts[0],
            "{\"body\": \"copied=seen%3D1&item=tea\", \"cookie\": \"seen=1\", "
            "\"cookies\": [[\"seen\", \"1\"]], \"fields\": [[\"copied\", \"seen=1\"], "
            "[\"item\", \"tea\"]], \"method\": \"POST\", \"path\": \"/order\"}");
}

}  // namespace
