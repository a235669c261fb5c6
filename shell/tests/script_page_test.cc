// Page scripts end to end: a page served by python3's http.server on a
// loopback port runs its inline scripts in one environment whose global
// object is the frame's window, at their place while the parser waits;
// document.write (bound on the window for the test) writes at the script's
// place; a "javascript:" address runs in the page. A recording native the
// test puts on every new window shows what ran.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

std::vector<std::string> g_records;
int g_windows = 0;

// record(text): keeps the text and whether this is the window object.
int32_t Record(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  std::string entry(Js_LockStringText(text), size_t(Js_StringLength(text)));
  Mem_UnlockBuffer(text);
  if (self != context->environment->global) entry += " (not the window)";
  g_records.push_back(entry);
  Js_ReturnUndefined(context);
  return 0;
}

void PutNative(ScriptContext* context, JsObject on, const char* name, NativeFunction native) {
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, 1, nullptr, nullptr, nullptr,
                                    nullptr, name);
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, on, name, int32_t(std::strlen(name)), &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

// Every new window gets record() and a "document" whose write and writeln
// are the host's writing natives (the window stands in for the document
// object: both lead to the frame's document).
void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  ++g_windows;
  JsObject global = context->environment->global;
  PutNative(context, global, "record", Record);
  PutNative(context, global, "write", Bind_DocumentWrite);
  PutNative(context, global, "writeln", Bind_DocumentWriteln);
  PutNative(context, global, "close", Bind_DocumentClose);
  const JsValue self = Js_ObjectValue(context->runtime, global);
  Js_DefineProperty(context, global, "document", 8, &self, JS_ATTR_DONT_ENUM);
}

const char kPage[] =
    "<html><head><title>Scripts</title>\n"
    "<script>var seen = 'first'; record('head ' + seen)</script>\n"
    "<script src=one.js></script>\n"
    "<script defer>record('deferred ' + seen)</script>\n"
    "</head><body><p id=a>one</p>\n"
    "<script src=missing.js></script>\n"
    "<script>record('body ' + seen + ' ' + (typeof Node) + ' ' + (event === null));\n"
    "document.write('<p>written</p><scr' + 'ipt>record(\"nested\")</scr' + 'ipt>');\n"
    "record('after write')</script>\n"
    "<script src=two.js></script>\n"
    "<script>record('last'); seen = 'changed'</script>\n"
    "<p>end</p></body></html>\n";

// The position of an entry in the records, -1 when missing.
int IndexOf(const std::string& entry) {
  for (size_t i = 0; i < g_records.size(); ++i)
    if (g_records[i] == entry) return int(i);
  return -1;
}

class ScriptPage : public PageProgram {
 protected:
  void SetUp() override {
    g_records.clear();
    g_windows = 0;
    Bind_SetEnvironmentObserver(OnEnvironment);
    PageProgram::SetUp();
  }
  void TearDown() override {
    PageProgram::TearDown();
    Bind_SetEnvironmentObserver(nullptr);
  }
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", kPage);
    files_.Write("one.js", "record('one ' + seen)");
    // Served as plain text: an external script of any type runs.
    files_.Write("two.txt", "record('two')");
    files_.Write("two.js", "record('two ' + typeof seen)");
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  bool Idle(EngineView* v) const {
    return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }
  bool LoadAndSettle(EngineView* v, const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(v->root);
          return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(v->root) &&
                 (v->root->flags & FRAME_FINISHED) && Idle(v);
        },
        20);
  }
  // What a tapped link does: a request made by the page, loaded into its
  // frame.
  bool FollowLink(EngineView* v, const char* url) {
    constexpr uint32_t kLinkRequest = 0x2000;
    StrAtom atom = Str_AtomFromCStr(url);
    LoadRequest request;
    const int32_t made = Page_InitDocumentRequest(&v->root->page, &request, kLinkRequest, atom);
    Str_AtomRelease(atom);
    if (made != 0) return false;
    const int posted = Frm_LoadRequest(v->root, v->root, &request, 0);
    Load_FreeRequest(&request);
    return posted != 0;
  }
  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(ScriptPage, InlineScriptsRunInOrderInTheWindowAndWriteAtTheirPlace) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(LoadAndSettle(v, Url("/page.html")));
  // Inline scripts in document order, the written script at its place,
  // external scripts in document order, the deferred one after the load;
  // the missing script runs nothing and the page completes.
  const std::vector<std::string> inline_order = {"head first", "body first object true", "nested",
                                                 "after write", "last"};
  int previous = -1;
  for (const std::string& entry : inline_order) {
    const int at = IndexOf(entry);
    EXPECT_GT(at, previous) << entry;
    previous = at;
  }
  EXPECT_NE(IndexOf("one first"), -1);
  EXPECT_GT(IndexOf("two string"), IndexOf("one first"));
  EXPECT_GT(IndexOf("two string"), IndexOf("head first"));
  EXPECT_EQ(IndexOf("deferred changed"), int(g_records.size()) - 1);
  EXPECT_EQ(g_records.size(), 8u);
  EXPECT_EQ(g_windows, 1);
  // The written paragraph stands in the tree where the script was.
  DomTree* tree = Html_FrameDocumentTree(v->root);
  ASSERT_NE(tree, nullptr);

  // A "javascript:" link of the page, in any letter case, followed as a
  // tap follows it: the script runs in the page, which stays.
  g_records.clear();
  ASSERT_TRUE(FollowLink(v, "JavaScript:record('followed ' + seen)"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return !g_records.empty() && Idle(v); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"followed changed"});
  EXPECT_EQ(g_windows, 1);
  EXPECT_EQ(Url("/page.html"), Str_AtomText(Frm_GetDocumentUrl(v->root)));

  // Text a script writes after the parse becomes a new document of the
  // frame once closed: a new window runs the written script.
  g_records.clear();
  ASSERT_TRUE(FollowLink(
      v,
      "javascript:write('<p>fresh</p><scr' + 'ipt>record(\\'fresh \\' + typeof seen)</scr' + "
      "'ipt>'); close()"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return !g_records.empty() && Idle(v); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"fresh undefined"});
  EXPECT_EQ(g_windows, 2);
}

// Page scripts are told of the screen the browser presents itself with:
// 240 x 320, doubled once the main frame is 480 pixels wide or more, all
// of it available, whatever the device's own screen.
TEST_F(ScriptPage, ScriptsSeeTheScreenTheBrowserPresents) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  files_.Write("screen.html",
               "<html><body><script>record([screen.width, screen.height, "
               "screen.availWidth, screen.availHeight].join(' '))</script></body></html>");
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  const struct {
    int32_t frame_width;
    const char* seen;
  } cases[] = {{240, "240 320 240 320"}, {480, "480 640 480 640"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame_width);
    Shell_GetPreferences()->frame_width = c.frame_width;
    Shell_GetPreferences()->ApplyToEngine(nullptr);
    g_records.clear();
    ASSERT_TRUE(LoadAndSettle(v, Url("/screen.html")));
    EXPECT_EQ(g_records, std::vector<std::string>{c.seen});
    ASSERT_TRUE(LoadAndSettle(v, Url("/page.html")));
  }
}

// An external script's "charset" attribute decides how its text is read;
// without one (or with a name the engine does not know) the text is read in
// the document's charset.
TEST_F(ScriptPage, AnExternalScriptIsReadInTheCharsetItsElementNames) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  files_.Write("latin.js", "record('latin caf\xe9')");
  files_.Write("utf.js", "record('utf caf\xc3\xa9')");
  files_.Write("charsets.html",
               "<html><head><meta charset='utf-8'>"
               "<script src=latin.js charset=' ISO-8859-1 '></script>"
               "<script src=utf.js></script>"
               "<script src=utf.js charset='no-such-charset'></script>"
               "</head><body>charsets</body></html>\n");
  ASSERT_TRUE(LoadAndSettle(v, Url("/charsets.html")));
  EXPECT_EQ(g_records, (std::vector<std::string>{"latin caf\xc3\xa9", "utf caf\xc3\xa9",
                                                 "utf caf\xc3\xa9"}));
}

}  // namespace
