// End to end on the headless screen: a form page served over loopback HTTP
// is shown in the running program with native controls; the device test
// driver taps into its fields and types, a tap on its button sends the
// form to the recording server, and going back shows the typed text again
// with the password field empty.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/history_frames.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "port/ui/native_control.h"
#include "shell/browser_window.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

// Serves the folder and writes each request line (method and path) to the
// log named second.
constexpr const char* kRecordingServer = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write(self.command + " " + self.path + "\n")
        if self.path.startswith("/sent"):
            page = b"<html><body>thanks</body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])),
    functools.partial(Handler, directory=sys.argv[1])).serve_forever()
)";

constexpr const char* kFormPage =
    "<html><body style='margin:0'>"
    "<form action='sent' method='get'>"
    "<p><input type='text' name='who' value='x'></p>"
    "<p><input type='password' name='pin'></p>"
    "<p><input type='checkbox' name='agree' value='yes' checked>"
    "<input type='hidden' name='token' value='t1'>"
    "<input type='submit' name='go' value='Send'></p>"
    "</form></body></html>\n";

constexpr const char* kChoicePage =
    "<html><body style='margin:0'><form action='sent'>"
    "<p><input type='radio' name='r' value='a' checked> a"
    " <input type='radio' name='r' value='b'> b"
    " <input type='checkbox' name='c' value='on'> c"
    " <input type='submit' name='go' value='Send'></p>"
    "</form></body></html>\n";

// A closed combo and a multiple list box whose options arrive after their
// windows were made.
constexpr const char* kSelectPage =
    "<html><body style='margin:0'><form action='sent'>"
    "<p><select name='s'><option>tw<option value='long'>a much longer option</select>"
    " <select name='m' multiple size='3'><option>a<option>bravo charlie<option>c</select>"
    " <input type='submit' name='go' value='Send'></p>"
    "</form></body></html>\n";

class FormPage : public Program {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    server_.Stop();
    Program::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("form.html", kFormPage);
    files_.Write("choice.html", kChoicePage);
    files_.Write("select.html", kSelectPage);
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    return server_.Start({"python3", script, files_.folder(), log_, "{port}"});
  }
  // The program, the recording server and a listener that approves loads:
  // a failure when the server did not start.
  ::testing::AssertionResult StartAndServe() {
    Start();
    if (::testing::AssertionResult started = StartServer(); !started) return started;
    approver_.Attach(core_);
    core_->m_listener = &approver_;
    return ::testing::AssertionSuccess();
  }
  // Opens a page of the site: true once it is shown and laid out.
  bool Open(const std::string& path) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) == 1 && ShownAndLaidOut(path);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  EngineView* View() { return frame_->GetActiveView(); }
  FrameRecord* Top() { return View()->root; }
  bool Shows(const std::string& prefix) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && std::string(Str_AtomText(shown)).rfind(Url(prefix), 0) == 0;
  }
  bool Idle() { return View()->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0; }
  bool ShownAndLaidOut(const std::string& path) {
    return RunUntil([&] {
      return Shows(path) && Idle() && Page_IsRootFinished(Frm_GetViewport(Top())) &&
             Control("go") != 0 && Window(Control("go")) != nullptr;
    });
  }
  // The page's control of a name (the nth of that name), 0 none.
  CellRef Control(const char* name, int nth = 0) {
    FormStore* store = Form_PageStore(&Top()->page);
    if (!store) return 0;
    for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
         f = Coll_TreeLinks(store->tree, f)->next)
      for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f)) {
        const FormControlRecord* r = Form_Control(store, c);
        if (r->name && Str_BufLength(r->name) == int32_t(strlen(name)) &&
            memcmp(Mem_LockBuffer(r->name), name, strlen(name)) == 0) {
          Mem_UnlockBuffer(r->name);
          if (nth-- == 0) return c;
          continue;
        }
        if (r->name) Mem_UnlockBuffer(r->name);
      }
    return 0;
  }
  HWND Window(CellRef control) {
    FormStore* store = Form_PageStore(&Top()->page);
    const intptr_t native = store && control ? Form_Control(store, control)->native : 0;
    return native ? Port_NativeControlWindow(reinterpret_cast<void*>(native)) : nullptr;
  }
  // The text a control shows now (read back from its window).
  std::string Text(const char* name) {
    FormStore* store = Form_PageStore(&Top()->page);
    StrBuf text = nullptr;
    if (!store || Form_GetText(store, Control(name), FORM_SET_CURRENT, &text) != 0 || !text)
      return "<none>";
    std::string out(static_cast<const char*>(Mem_LockBuffer(text)), size_t(Str_BufLength(text)));
    Mem_UnlockBuffer(text);
    Mem_FreeBuffer(text);
    return out;
  }
  // 1 checked, 0 not, -1 unknown.
  int Checked(CellRef control) {
    FormStore* store = Form_PageStore(&Top()->page);
    FormValue v;
    if (!store || !control || !Form_GetControlValue(store, control, &v, 0)) return -1;
    const int on = v.selector == FORM_VALUE_CHECKED ? (v.words[0] != 0) : -1;
    Form_ClearValue(&v, 0);
    return on;
  }
  void TapOn(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
  }
  std::vector<std::string> Requests() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Py(const std::string& expression) {
    bool ok = false;
    const std::string out = files_.Run("import sys, urllib.parse\n" + expression + "\n", "", &ok);
    return ok ? out : "<python3 failed>";
  }

  PythonFiles files_;
  sslpeer::Server server_;
  ApprovingListener approver_;
  std::string log_;
};

TEST_F(FormPage, TypedTextAndATapReachTheServerAndBackRestoresThem) {
  ASSERT_TRUE(StartAndServe()) << "the python3 recording server did not start";
  ASSERT_TRUE(Open("form.html"));
  ASSERT_NE(Window(Control("who")), nullptr);
  ASSERT_NE(Window(Control("pin")), nullptr);
  EXPECT_EQ(Text("who"), "x");

  // The user taps into the fields and types.
  TapOn(Window(Control("who")));
  Drv_Key(VK_END);
  Drv_Type(u"ann & bob");
  TapOn(Window(Control("pin")));
  Drv_Type(u"1234");
  Drv_RunUntilIdle();
  EXPECT_EQ(Text("who"), "xann & bob");

  // A tap on the button sends the form.
  TapOn(Window(Control("go")));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent") && Idle(); }));
  const std::string query =
      Py("print(urllib.parse.urlencode([('who','xann & bob'),('pin','1234'),('agree','yes'),"
         "('token','t1'),('go','Send')]), end='')");
  const std::vector<std::string> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /sent?" + query);

  // Back: the typed text comes back, the password does not.
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(ShownAndLaidOut("form.html"));
  EXPECT_EQ(Text("who"), "xann & bob");
  EXPECT_EQ(Text("pin"), "");

  EXPECT_TRUE(Form_GetControlFlags(Form_PageStore(&Top()->page), Control("who")) &
              FORM_CTRL_RESTORED);

  // Read again in another charset: what was typed is not carried over.
  constexpr int32_t kLatin1 = 4;
  Eng_ReloadViewWithCharset(GetEngine(), View(), kLatin1, -1);
  ASSERT_TRUE(RunUntil([&] {
    return Eng_GetFrameCharset(Top()) == kLatin1 && Idle() && Window(Control("who")) != nullptr;
  }));
  EXPECT_EQ(Text("who"), "x");
}

// A tap on a radio button checks it and unchecks the other of its group; a
// tap on a checkbox toggles it once; what is sent says so.
TEST_F(FormPage, TapsCheckARadioAndToggleACheckboxOnce) {
  ASSERT_TRUE(StartAndServe()) << "the python3 recording server did not start";
  ASSERT_TRUE(Open("choice.html"));
  ASSERT_NE(Window(Control("r", 1)), nullptr);
  EXPECT_EQ(Checked(Control("r", 0)), 1);
  EXPECT_EQ(Checked(Control("r", 1)), 0);
  EXPECT_EQ(Checked(Control("c")), 0);

  TapOn(Window(Control("r", 1)));
  TapOn(Window(Control("c")));
  EXPECT_EQ(Checked(Control("r", 0)), 0);
  EXPECT_EQ(Checked(Control("r", 1)), 1);
  EXPECT_EQ(Checked(Control("c")), 1);

  TapOn(Window(Control("go")));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent") && Idle(); }));
  const std::vector<std::string> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /sent?r=b&c=on&go=Send");
}

// Back to a form whose radio group was changed from its checked default
// brings the group back with the user's choice alone checked, and the form
// sends that one.
TEST_F(FormPage, BackBringsARadioGroupBackWithOneButtonChecked) {
  ASSERT_TRUE(StartAndServe()) << "the python3 recording server did not start";
  ASSERT_TRUE(Open("choice.html"));
  ASSERT_NE(Window(Control("r", 1)), nullptr);
  TapOn(Window(Control("r", 1)));
  TapOn(Window(Control("go")));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent") && Idle(); }));

  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(ShownAndLaidOut("choice.html"));
  EXPECT_EQ(Checked(Control("r", 0)), 0);
  EXPECT_EQ(Checked(Control("r", 1)), 1);
  ASSERT_NE(Window(Control("go")), nullptr);
  TapOn(Window(Control("go")));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent") && Idle(); }));
  const std::vector<std::string> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /sent?r=b&go=Send");
}

// A select's window takes the size its box was laid out with once its
// options are known (it was made at a placeholder width), so the whole of
// each row can be tapped.
TEST_F(FormPage, SelectWindowsTakeTheirBoxSizeAndTheirRowsCanBeTapped) {
  ASSERT_TRUE(StartAndServe()) << "the python3 recording server did not start";
  ASSERT_TRUE(Open("select.html"));
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  for (const char* name : {"s", "m"}) {
    SCOPED_TRACE(name);
    HWND window = Window(Control(name));
    ASSERT_NE(window, nullptr);
    const FormControlRecord* r = Form_Control(store, Control(name));
    RECT w = {};
    GetWindowRect(window, &w);
    EXPECT_GT(r->box_width, 30);
    EXPECT_EQ(w.right - w.left, r->box_width);
    EXPECT_EQ(w.bottom - w.top, r->box_height);
  }
  // The middle row of the list box, tapped near its right end (beyond the
  // placeholder width the window was made with).
  HWND list = Window(Control("m"));
  RECT w = {};
  GetWindowRect(list, &w);
  const int32_t row = int32_t(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(row, 0);
  Drv_Tap(w.left + Form_Control(store, Control("m"))->box_width - 24, w.top + 3 + row + row / 2);
  Drv_RunUntilIdle();
  TapOn(Window(Control("go")));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent") && Idle(); }));
  const std::vector<std::string> requests = Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /sent?s=tw&m=bravo+charlie&go=Send");
}

}  // namespace
