// The browser objects and the document's browser members on pages served
// to the running program by a small python3 server on a loopback port,
// which logs every request with its Cookie and User-Agent headers (and
// leaves out Last-Modified for files named "nolm-..."): a cookie a script
// sets goes with the next request and reads back, a line break never
// reaches the jar, lastModified with and without the header, clear()
// empties the page, window.open with a frame's name and with a new one the
// host refuses, frames and history; the User-Agent line follows the
// record chosen in the options, as navigator.userAgent does. A recording
// native the test puts on every new window shows what ran.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "bindings/script_host.h"
#include "device/ui/driver.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "port/clock.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

// Runs the whole program against a python3 web server and checks what page scripts see against
// what the server and the host were told. Evidence comes in by three ways: the texts pages pass to
// record(), the request log the server writes, and the feature texts the listener collects. A test
// starts the program, then the site, then attaches the listener, and loads pages one after
// another. Loading waits until the view has settled, and the tests then wait for a number of
// records, because both happen while the program's loop is being driven.
std::vector<std::string> g_records;

// record(text): keeps the text.
int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  // Without a string to read, the call ends here with nothing recorded, so a test waiting in
  // Recorded would not see its count grow.
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  // The buffer stays locked just while its text is copied. The length is passed on its own, so the
  // copy does not stop at a zero byte inside the text.
  g_records.emplace_back(Js_LockStringText(text), size_t(Js_StringLength(text)));
  Mem_UnlockBuffer(text);
  Js_ReturnUndefined(context);
  return 0;
}

// doc(): the HTMLDocument object (the pages reach their document through
// it, whatever window.document gives).
int32_t Document(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  // An environment without a frame leaves the tree null, and the script then gets null instead of
  // a wrapper.
  DomTree* dom = env->frame != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
  JsValue out = Js_Undefined();
  if (dom != nullptr && Bind_WrapNode(&env->wrappers, context,
                                      Bind_FindGeneration(&env->wrappers, env->frame),
                                      dom->store.root, 1, HOST_KIND_HTML_DOCUMENT, &out))
    Js_SetResult(context, &out);
  else
    Js_ReturnNull(context);
  return 0;
}

// Makes a native function and hangs it on the global object under the given name. The attribute
// keeps it out of a for-in over the window, so pages list no extra members.
void PutNative(ScriptContext* context, const char* name, NativeFunction native, int32_t arity) {
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, arity, nullptr, nullptr,
                                    nullptr, nullptr, name);
  if (f == 0) return;
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, context->environment->global, name, int32_t(std::strlen(name)),
                    &value, JS_ATTR_DONT_ENUM);
  // The lock count drops only after the global's property refers to the function; dropped earlier,
  // nothing would hold the new object while the property is being defined.
  Js_AdjustLock(context->runtime, f, -1);
}

void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  PutNative(context, "record", Record, 1);
  PutNative(context, "doc", Document, 0);
}

// Approves loads and refuses every new window, keeping the feature texts
// the open-window messages carried.
class RefusingListener : public ApprovingListener {
 public:
  // Keeps the features and answers with both words zero. The answer is filled before the default
  // handling, which is handed it, and the script's window.open then gives null. A call without
  // features carries a null atom and is kept as "(none)".
  void OnOpenWindow(EngineMessage* m, MessageAnswer* a) override {
    auto features = reinterpret_cast<StrAtom>(Eng_MessageWord(m, eng_words::W_OPEN_FEATURES));
    features_.emplace_back(features != nullptr ? Str_AtomText(features) : "(none)");
    a->words[0] = a->words[1] = 0;
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  std::vector<std::string> features_;
};

// Takes port, folder and log path as arguments, in that order. python calls log_request while it
// starts a response, before the body goes out, and the file is closed after each line, so a page
// that has loaded already has its line in the log. The path is logged with its query, for example
// "GET /next.html cookie=[seen=1] agent=[...]".
constexpr const char* kServer = R"(
import http.server, sys
port, root, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_request(self, code='-', size='-'):
        with open(log, 'a') as f:
            f.write('%s %s cookie=[%s] agent=[%s]\n' % (self.command, self.path,
                    self.headers.get('Cookie', ''), self.headers.get('User-Agent', '')))
    def log_message(self, *a):
        pass
    def send_header(self, name, value):
        if name.lower() == 'last-modified' and self.path.startswith('/nolm-'):
            return
        super().send_header(name, value)
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)";

// The script stands in the head and runs before the body is parsed. It is pasted in as it is, so
// it must not contain a closing script tag. Each page has the same title, "t".
std::string Page(const std::string& script, const std::string& body = "<p>text</p>") {
  return "<html><head><title>t</title><script>" + script + "</script></head><body>" + body +
         "</body></html>\n";
}

class BrowserObjectsPage : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  // The observer and the clock are set before the program comes up, so that its first window
  // already gets record() and doc(). Running time comes from the driver, which Wait moves on,
  // while the calendar time is the system's, in seconds.
  void SetUp() override {
    g_records.clear();
    Bind_SetEnvironmentObserver(OnEnvironment);
    const PortClockSource clock = {[](void*) { return Drv_Now(); },
                                   [](void*) { return int64_t(std::time(nullptr)); }, nullptr,
                                   nullptr};
    Port_SetClockSource(&clock);
    WithServer::SetUp();
  }
  // The program goes down first, since it may still ask for the time or make an environment until
  // then.
  void TearDown() override {
    WithServer::TearDown();
    Port_SetClockSource(nullptr);
    Bind_SetEnvironmentObserver(nullptr);
  }
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("server.py", kServer);
    files_.Write("cookie.html", Page("doc().cookie = 'seen=1'; record(doc().cookie)"));
    // The doubled backslashes leave \r\n for the script to read, so the cookie text holds real
    // line breaks. One break comes straight after the value, the other after the path attribute.
    files_.Write("break.html",
                 Page("doc().cookie = 'a=1\\r\\nX-Injected: 1; path=/'; "
                      "doc().cookie = 'b=2; path=/\\nX-Other: 2'; record(doc().cookie)"));
    files_.Write("next.html", Page("record('next ' + doc().cookie)"));
    files_.Write("lm.html", Page("record(doc().lastModified)"));
    files_.Write("nolm-page.html", Page("record(doc().lastModified)"));
    files_.Write("clear.html", Page("doc().clear(); record('cleared')"));
    files_.Write("plain.html", Page(""));
    files_.Write("frames.html",
                 Page("name = 'me'; record([frames === window, frames.length, "
                      "window.open('', 'me') === window, window.open('', '_self') === window, "
                      "window.open('', '_top') === top, parent === window, top === self, "
                      "closed, name].join()); status = 'busy'; defaultStatus = 1; "
                      "record(status + '|' + defaultStatus + '|' + (history.length > 0))"));
    files_.Write("open.html",
                 Page("var w = window.open('plain.html', 'fresh', 'width=10,scrollbars=no x'); "
                      "record(String(w)); record(String(window.open()))"));
    files_.Write("navigator.html",
                 Page("record(navigator.userAgent); record(typeof navigator.appName + ' ' + "
                      "navigator.javaEnabled() + ' ' + navigator.plugins.length)"));
    files_.Write("first.html", Page("record('first')"));
    files_.Write("second.html", Page("record('second')"));
    // The timer lets this page finish loading and take its own place in the history before it goes
    // back. The text is in capitals although the address is not, so the match must ignore case;
    // the title "t" cannot match it.
    files_.Write("go.html", Page("setTimeout(\"history.go('FIRST')\", 100)"));
    log_ = files_.folder() + "/requests.log";
    // The arguments follow the order in which the server script reads sys.argv.
    return server_.Start({"python3", files_.folder() + "/server.py", "{port}", files_.folder(),
                          log_});
  }
  void Listen() {
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    frame_->ShowLocationBar(FALSE);
  }
  // The logged requests for a path.
  std::vector<std::string> Requests(const std::string& path) {
    std::vector<std::string> lines;
    // The blank after the path makes the match exact: "plain.html" does not find the line for
    // "plain.html?again".
    for (const std::string& line : shelltest::FileLines(log_))
      if (line.rfind("GET /" + path + " ", 0) == 0) lines.push_back(line);
    return lines;
  }
  std::string Shown() {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url != nullptr ? Str_AtomText(url) : "";
  }
  // The address alone is not enough: the document must also be built, the frame finished and the
  // program idle before a test looks at results.
  bool Settled(const std::string& url) {
    return Shown() == url && Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) &&
           Idle();
  }
  // Tells whether the address was accepted, without waiting for the page.
  bool Open(const std::string& path) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) == 1;
  }
  bool Load(const std::string& path) {
    return Open(path) && shelltest::RunUntil([&] { return Settled(Url(path)); });
  }
  // Counts from the last time the records were cleared, not from the last load, so a second page's
  // text needs n = 2.
  bool Recorded(size_t n) {
    return shelltest::RunUntil([&] { return g_records.size() >= n; });
  }
  // Advances in steps of 10 and rounds up: 25 becomes three steps, 30 in all.
  void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) Drv_Advance(10);
  }
  RefusingListener listener_;
  std::string log_;
};

// A macro because ASSERT_TRUE returns from the function it stands in; inside a helper it would
// leave just the helper and the test would go on without a server. The last statement takes its
// semicolon from the caller.
#define START_SITE()                                                   \
  Start();                                                             \
  ASSERT_TRUE(StartSite()) << "the python3 test server did not start"; \
  Listen()

TEST_F(BrowserObjectsPage, ACookieAScriptSetsReadsBackAndGoesWithTheNextRequest) {
  START_SITE();
  ASSERT_TRUE(Load("cookie.html"));
  ASSERT_TRUE(Recorded(1));
  EXPECT_EQ(g_records[0], "seen=1");
  // The page's own request went before the cookie was set.
  ASSERT_EQ(Requests("cookie.html").size(), 1u);
  EXPECT_NE(Requests("cookie.html")[0].find("cookie=[]"), std::string::npos);
  ASSERT_TRUE(Load("next.html"));
  ASSERT_TRUE(Recorded(2));
  EXPECT_EQ(g_records[1], "next seen=1");
  ASSERT_EQ(Requests("next.html").size(), 1u);
  EXPECT_NE(Requests("next.html")[0].find("cookie=[seen=1]"), std::string::npos)
      << Requests("next.html")[0];
}

TEST_F(BrowserObjectsPage, ALineBreakInACookieTextNeverReachesTheJar) {
  START_SITE();
  ASSERT_TRUE(Load("break.html"));
  ASSERT_TRUE(Recorded(1));
  EXPECT_EQ(g_records[0].find_first_of("\r\n"), std::string::npos) << g_records[0];
  EXPECT_EQ(g_records[0].find("X-"), std::string::npos) << g_records[0];
  // The text before each break is still set as a cookie; the whole assignment is not thrown away.
  EXPECT_NE(g_records[0].find("a=1"), std::string::npos) << g_records[0];
  EXPECT_NE(g_records[0].find("b=2"), std::string::npos) << g_records[0];
  ASSERT_TRUE(Load("plain.html"));
  ASSERT_EQ(Requests("plain.html").size(), 1u);
  EXPECT_EQ(Requests("plain.html")[0].find("X-"), std::string::npos) << Requests("plain.html")[0];
}

TEST_F(BrowserObjectsPage, LastModifiedIsTheHeaderOrElseTheResponseDateWrittenOut) {
  START_SITE();
  ASSERT_TRUE(Load("lm.html"));
  ASSERT_TRUE(Recorded(1));
  // python's header: "Sun, 13 Dec 2026 16:00:00 GMT".
  EXPECT_TRUE(std::regex_match(g_records[0], std::regex(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)")))
      << g_records[0];
  ASSERT_TRUE(Load("nolm-page.html"));
  ASSERT_TRUE(Recorded(2));
  // The whole text must match, so a trailing GMT fails here. "Sunday, December 13, 2026 16:00:00"
  // would pass. Only the form is checked, since the time is the real one.
  EXPECT_TRUE(std::regex_match(
      g_records[1],
      std::regex(R"((Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day, [A-Z][a-z]+ \d\d, \d{4} \d\d:\d\d:\d\d)")))
      << g_records[1];
}

TEST_F(BrowserObjectsPage, ClearEmptiesThePage) {
  START_SITE();
  // Open and not Load, because the page replaces itself: the view ends at about:blank, not at the
  // address asked for.
  ASSERT_TRUE(Open("clear.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Settled("about:blank"); })) << Shown();
}

TEST_F(BrowserObjectsPage, FramesRelativesAndOpeningAWindowByItsName) {
  START_SITE();
  ASSERT_TRUE(Load("frames.html"));
  ASSERT_TRUE(Recorded(2));
  // In order: frames is the window, no child frames, the names "me", "_self" and "_top" each give
  // the existing window, parent and top are the window itself, closed is false, and the name reads
  // back.
  EXPECT_EQ(g_records[0], "true,0,true,true,true,true,true,false,me");
  // The status texts are kept with the view; the history holds this page.
  EXPECT_EQ(g_records[1], "busy|1|true");
  // Opening an existing window without an address loads nothing and asks
  // the host nothing.
  Wait(300);
  EXPECT_EQ(Requests("frames.html").size(), 1u);
  EXPECT_TRUE(listener_.features_.empty());
}

TEST_F(BrowserObjectsPage, AWindowTheHostRefusesIsNullAndItsFeaturesReachTheHostUnchanged) {
  START_SITE();
  ASSERT_TRUE(Load("open.html"));
  ASSERT_TRUE(Recorded(2));
  // String(null) is "null", for the call with arguments and the one without.
  EXPECT_EQ(g_records, (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(listener_.features_, (std::vector<std::string>{"width=10,scrollbars=no x", "(none)"}));
  EXPECT_TRUE(Requests("plain.html").empty());
}

TEST_F(BrowserObjectsPage, NavigatorTexts) {
  START_SITE();
  ASSERT_TRUE(Load("navigator.html"));
  ASSERT_TRUE(Recorded(2));
  // The user agent scripts see is the one the engine's settings gave the
  // script host.
  const ScriptModule* module = Bind_Module(GetEngine()->pages.module);
  ASSERT_NE(module->host.user_agent, nullptr);
  EXPECT_EQ(g_records[0], Str_AtomText(module->host.user_agent));
  EXPECT_EQ(g_records[1], "string false 2");  // the built-in MNG and SVG plug-ins
  // The server was told the same identity.
  const std::string agent = " agent=[" + g_records[0] + "]";
  const std::vector<std::string> requests = Requests("navigator.html");
  ASSERT_EQ(requests.size(), 1u);
  // The agent is the last field of the line, so the rest from its start is compared whole, closing
  // bracket included.
  EXPECT_EQ(requests[0].substr(requests[0].rfind(" agent=[")), agent);

  // Another record chosen in the options: both follow it.
  CString texts[UA_TEXTS];
  // Fills all the texts of the entry, so the changed copy keeps the others as they were.
  ASSERT_EQ(Shell_GetUserAgentEntry(2, texts), 1);
  texts[1] = CString(u"Larkspan-Test/2 (Loopback)");
  Shell_SetUserAgentEntry(texts);
  // The running engine takes up the new entry here, before the next pages are loaded.
  ASSERT_EQ(Shell_GetPreferences()->ApplyToEngine(), 0);
  g_records.clear();
  // The query gives these requests log lines of their own, apart from the earlier navigator.html
  // request that carried the first agent.
  ASSERT_TRUE(Load("plain.html?again"));
  ASSERT_TRUE(Load("navigator.html?again"));
  ASSERT_TRUE(Recorded(2));
  EXPECT_EQ(g_records[0], "Larkspan-Test/2 (Loopback)");
  for (const char* path : {"plain.html?again", "navigator.html?again"}) {
    const std::vector<std::string> again = Requests(path);
    ASSERT_EQ(again.size(), 1u) << path;
    EXPECT_EQ(again[0].substr(again[0].rfind(" agent=[")), " agent=[Larkspan-Test/2 (Loopback)]")
        << path;
  }
}

TEST_F(BrowserObjectsPage, HistoryGoByTextGoesToTheOldestMatchingEntry) {
  START_SITE();
  ASSERT_TRUE(Load("first.html"));
  ASSERT_TRUE(Load("second.html"));
  ASSERT_TRUE(Load("go.html"));
  // Driving the loop lets go.html's timer fire; second.html lies between and must be passed over.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Settled(Url("first.html")); })) << Shown();
}

}  // namespace
