// End to end on the headless screen: a page served over loopback HTTP uses
// the document's own write members while it loads (the written controls
// join its form) and, once loaded, its load handler fills a field and calls
// the form's submit(); the recording server sees exactly one POST to the
// form's action with the fields as the page left them, and no submit event
// fired. A submit() from a script inside the form sends the form as parsed
// so far; one right after a write of the form's content waits for it. A
// "javascript:" address that opens, writes and closes the document shows
// the written page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/html_dom.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/tests/program_fixture.h"

namespace {

// Serves the folder and logs every request: "GET path", or "POST path body"
// with the body's fields decoded and sorted (urllib.parse).
constexpr const char* kRecordingServer = R"(
import functools, http.server, sys, urllib.parse
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log(self, line):
        with open(sys.argv[2], "a") as log:
            log.write(line + "\n")
    def do_GET(self):
        self.log("GET " + self.path)
        super().do_GET()
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        fields = urllib.parse.parse_qsl(self.rfile.read(length).decode(), keep_blank_values=True)
        self.log("POST " + self.path + " " + "&".join(k + "=" + v for k, v in sorted(fields)))
        page = b"<html><body><p id=thanks>thanks</p></body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])),
    functools.partial(Handler, directory=sys.argv[1])).serve_forever()
)";

constexpr const char* kFormPage =
    "<html><body onload=\"document.getElementById('q').value='typed'; "
    "record('submit ' + document.forms.item(0).submit())\">"
    "<form id=f method=post action=sent onsubmit=\"record('submit event')\">"
    "<input id=q name=q value=start>"
    "<script>document.write('<input type=hidden name=w value=' + 'written>');"
    "document.writeln('<input type=hidden name=n value=1>')</script>"
    "</form></body></html>\n";

std::vector<std::string> g_records;

int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  g_records.emplace_back(Js_StringText(text), size_t(Js_StringLength(text)));
  Js_ReturnUndefined(context);
  return 0;
}

void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  JsObject global = context->environment->global;
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, Record, 1, nullptr, nullptr, nullptr,
                                    nullptr, "record");
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, global, "record", 6, &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

// A script inside the form submits it while the parser still builds it.
constexpr const char* kBusyPage =
    "<html><body><form id=f method=post action=sent>"
    "<input name=a value=1>"
    "<script>record('submit ' + document.getElementById('f').submit())</script>"
    "<input name=b value=2></form><p>after</p></body></html>\n";

class ScriptDocument : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void SetUp() override {
    g_records.clear();
    Bind_SetEnvironmentObserver(OnEnvironment);
    WithServer<PageProgram>::SetUp();
  }
  void TearDown() override {
    WithServer<PageProgram>::TearDown();
    Bind_SetEnvironmentObserver(nullptr);
  }
  ::testing::AssertionResult StartSite() {
    Start();
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("form.html", kFormPage);
    files_.Write("busy.html", kBusyPage);
    files_.Write("plain.html",
                 "<html><body><form id=f method=post action=sent><input name=a value=1>"
                 "</form></body></html>\n");
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    if (::testing::AssertionResult started =
            server_.Start({"python3", script, files_.folder(), log_, "{port}"});
        !started)
      return started;
    Listen();
    return ::testing::AssertionSuccess();
  }
  bool Shows(const std::string& path) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Url(path) == Str_AtomText(shown) && Html_FrameDocumentBuilt(Top()) &&
           Idle();
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : shelltest::FileLines(log_)) n += l == line;
    return n;
  }
  std::string log_;
};

TEST_F(ScriptDocument, WrittenFieldsAndAScriptsSubmitReachTheServerOnce) {
  ASSERT_TRUE(StartSite()) << "the recording server did not start";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("form.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("sent"); }));
  // Let anything more the page might send arrive.
  Drv_Advance(500);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"submit undefined"});
  EXPECT_EQ(Count("POST /sent n=1&q=typed&w=written"), 1)
      << "the log: " << ::testing::PrintToString(shelltest::FileLines(log_));
  int posts = 0;
  for (const std::string& l : shelltest::FileLines(log_)) posts += l.rfind("POST", 0) == 0;
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(Count("GET /form.html"), 1);
}

// The document's open, write and close from a "javascript:" address: the
// written page replaces the shown one and runs its script.
TEST_F(ScriptDocument, OpenWriteCloseShowTheWrittenPage) {
  ASSERT_TRUE(StartSite()) << "the recording server did not start";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("form.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("sent"); }));
  g_records.clear();
  ASSERT_TRUE(shelltest::FollowLink(
      Top(),
      "javascript:document.open(); document.write('<p id=x>writ'); document.writeln('ten</p>'); "
      "document.write('<scr'+'ipt>record(document.getElementById(\\'x\\').innerHTML + \\' \\' + "
      "document.getElementById(\\'thanks\\'))</scr'+'ipt>'); document.close()"));
  ASSERT_TRUE(RunUntil([&] { return !g_records.empty() && Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"written null"});
}

// submit() from a script the parser runs inside the form: one POST.
TEST_F(ScriptDocument, ASubmitDuringTheParseSendsOnce) {
  ASSERT_TRUE(StartSite()) << "the recording server did not start";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("busy.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("sent"); }));
  Drv_Advance(500);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"submit undefined"});
  int posts = 0;
  for (const std::string& l : shelltest::FileLines(log_)) posts += l.rfind("POST", 0) == 0;
  EXPECT_EQ(posts, 1) << ::testing::PrintToString(shelltest::FileLines(log_));
  // The form as the parser has built it so far.
  EXPECT_EQ(Count("POST /sent a=1"), 1);
}

// submit() right after a write of the form's content waits until the new
// content is in the form, and sends it.
TEST_F(ScriptDocument, ASubmitWaitsForTheFormsNewContent) {
  ASSERT_TRUE(StartSite()) << "the recording server did not start";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("plain.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("plain.html"); }));
  ASSERT_TRUE(shelltest::FollowLink(
      Top(),
      "javascript:var f=document.getElementById('f'); f.innerHTML='<input name=z value=9>'; "
      "record('submit ' + f.submit())"));
  ASSERT_TRUE(RunUntil([&] { return Shows("sent"); }));
  Drv_Advance(500);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"submit undefined"});
  EXPECT_EQ(Count("POST /sent z=9"), 1) << ::testing::PrintToString(shelltest::FileLines(log_));
}

}  // namespace
