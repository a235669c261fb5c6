// Timers, location and history from page scripts in the running program,
// with pages served by python3's http.server on a loopback port (its request
// log kept in the test's folder): a code timer replaces the page once the
// engine clock has moved its delay, an interval that clears itself stops, a
// hash assignment jumps within the page without a request, history.back()
// goes back. A recording native the test puts on every new window shows
// what ran.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bindings/script_host.h"
#include "device/ui/driver.h"
#include "engine/history_frames.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "markup/html_elements.names.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/clock.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/tests/dom_lookup.h"
#include "shell/tests/program_fixture.h"

namespace {

std::vector<std::string> g_records;

// record(text): keeps the text.
int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  g_records.emplace_back(Js_LockStringText(text), size_t(Js_StringLength(text)));
  Mem_UnlockBuffer(text);
  Js_ReturnUndefined(context);
  return 0;
}

void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, Record, 1, nullptr, nullptr, nullptr,
                                    nullptr, "record");
  if (f == 0) return;
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, context->environment->global, "record", 6, &value,
                    JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

std::string Page(const std::string& script) {
  return "<html><head><title>t</title><script>" + script + "</script></head><body><p>" +
         "text</p></body></html>\n";
}

class ScriptTimers : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  // The engine clock is the test clock, which only the test moves.
  void SetUp() override {
    g_records.clear();
    Bind_SetEnvironmentObserver(OnEnvironment);
    const PortClockSource clock = {[](void*) { return Drv_Now(); },
                                   [](void*) { return int64_t(std::time(nullptr)); }, nullptr,
                                   nullptr};
    Port_SetClockSource(&clock);
    WithServer::SetUp();
  }
  void TearDown() override {
    WithServer::TearDown();
    Port_SetClockSource(nullptr);
    Bind_SetEnvironmentObserver(nullptr);
  }
  // The site's files, and python3's http.server with its log (standard
  // error) in the folder.
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("a.html", Page("setTimeout(\"location.replace('b.html')\", 500)"));
    files_.Write("b.html", Page("record('b')"));
    files_.Write("interval.html",
                 Page("var n = 0; var id = setInterval(function () { n++; record('run ' + n); "
                      "if (n == 3) clearInterval(id) }, 100)"));
    files_.Write("hash.html", Page("setTimeout(\"location.hash = 'x'\", 100); "
                                   "setTimeout(\"record(location.hash + ' ' + location.pathname)\", "
                                   "300)"));
    files_.Write("first.html", Page("record('first')"));
    files_.Write("second.html", Page("setTimeout('history.back()', 100)"));
    files_.Write("reload.html", Page("record('loaded'); setTimeout('location.reload()', 1000)"));
    files_.Write("form.html",
                 "<html><head><script>record('form')</script></head><body>"
                 "<form action=done.html><input name=q value=v></form>"
                 "<img src=one.png width=4 height=4></body></html>\n");
    files_.Write("done.html", Page("record('done')"));
    files_.Write("plain.html", Page(""));
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    files_.Write("long.html", "<html><head><script>record('long')</script></head><body>" + lines +
                                  "</body></html>\n");
    log_ = files_.folder() + "/requests.log";
    return server_.Start({"sh", "-c",
                          "exec python3 -m http.server --bind 127.0.0.1 --protocol HTTP/1.1 "
                          "--directory \"$1\" \"$0\" 2>>\"$2\"",
                          "{port}", files_.folder(), log_});
  }
  // The requests the server logged for a path.
  int Requests(const std::string& path) {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log_))
      if (line.find("\"GET /" + path + " ") != std::string::npos) ++n;
    return n;
  }
  std::string Shown() {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url != nullptr ? Str_AtomText(url) : "";
  }
  bool Settled(const std::string& path) {
    return Shown() == Url(path) && Html_FrameDocumentBuilt(Top()) &&
           (Top()->flags & FRAME_FINISHED) && Idle();
  }
  bool Open(const std::string& path) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) == 1;
  }
  bool Load(const std::string& path) {
    return Open(path) && Until([&] { return Settled(path); });
  }
  // Runs the program until the condition holds; loopback servers are other
  // processes of a machine that may be busy.
  template <typename Done>
  static bool Until(Done done, int seconds = 30) {
    return shelltest::RunUntil(done, seconds);
  }
  // Moves the engine clock by `ms` in the program's steps.
  void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) Drv_Advance(10);
  }
  std::string Fragment() {
    const auto handle = reinterpret_cast<LoadHandle>(Top()->document_load);
    if (handle == nullptr || handle->fragment == nullptr) return "";
    return std::string(static_cast<const char*>(*handle->fragment),
                       size_t(Str_BufLength(handle->fragment)));
  }
  // What a tapped link does: a request made by the page, loaded into its
  // frame.
  bool FollowLink(const char* url) {
    constexpr uint32_t kLinkRequest = 0x2000;
    StrAtom atom = Str_AtomFromCStr(url);
    LoadRequest request;
    const int32_t made = Page_InitDocumentRequest(&Top()->page, &request, kLinkRequest, atom);
    Str_AtomRelease(atom);
    if (made != 0) return false;
    const int posted = Frm_LoadRequest(Top(), Top(), &request, 0);
    Load_FreeRequest(&request);
    return posted != 0;
  }
  std::string log_;
};

TEST_F(ScriptTimers, ACodeTimerReplacesThePageOnceTheEngineClockHasMovedItsDelay) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  const uint32_t started = Drv_Now();
  ASSERT_TRUE(Open("a.html"));
  // The engine clock when a's document stood, and when the frame first
  // went for b.
  uint32_t shown_a = 0, left_a = 0;
  ASSERT_TRUE(Until(
      [&] {
        if (shown_a == 0 && Shown() == Url("a.html") && Html_FrameDocumentBuilt(Top()))
          shown_a = Drv_Now();
        const auto pending = reinterpret_cast<LoadHandle>(Top()->pending_load);
        const bool going = (pending != nullptr && pending->job != nullptr &&
                            Url("b.html") == Str_AtomText(pending->job->url)) ||
                           Shown() == Url("b.html");
        if (left_a == 0 && going) left_a = Drv_Now();
        return Settled("b.html");
      },
      20));
  ASSERT_NE(shown_a, 0u);
  EXPECT_GE(left_a - started, 500u);
  EXPECT_LE(left_a - shown_a, 600u);
  EXPECT_EQ(g_records, std::vector<std::string>{"b"});
  // Exactly one request for b, however long the page stays.
  ASSERT_TRUE(Until([&] { return Requests("b.html") >= 1; }));
  Wait(1000);
  EXPECT_EQ(Requests("b.html"), 1);
  EXPECT_EQ(Requests("a.html"), 1);
  EXPECT_EQ(Shown(), Url("b.html"));
}

TEST_F(ScriptTimers, AnIntervalThatClearsItselfStopsAfterThatRun) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("interval.html"));
  Wait(1500);
  EXPECT_EQ(g_records, (std::vector<std::string>{"run 1", "run 2", "run 3"}));
  const ScriptModule* module = Bind_Module(GetEngine()->pages.module);
  EXPECT_EQ(module->host.timers.count, 0);
}

TEST_F(ScriptTimers, AHashAssignmentJumpsWithoutARequest) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("hash.html"));
  ASSERT_TRUE(Until([&] { return !g_records.empty(); }));
  EXPECT_EQ(g_records, std::vector<std::string>{"#x /hash.html"});
  EXPECT_EQ(Fragment(), "#x");
  EXPECT_EQ(Shown(), Url("hash.html"));
  Wait(500);
  EXPECT_EQ(Requests("hash.html"), 1);
}

TEST_F(ScriptTimers, HistoryBackGoesBack) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("first.html"));
  ASSERT_TRUE(Open("second.html"));
  ASSERT_TRUE(Until([&] { return Shown() == Url("second.html"); }));
  // The page's timer goes back a step in the window's history.
  ASSERT_TRUE(Until([&] { return Settled("first.html"); }));
  EXPECT_TRUE(Eng_HistoryHasEntry(View(), 1, nullptr));
  EXPECT_EQ(g_records, (std::vector<std::string>{"first", "first"}));
}

TEST_F(ScriptTimers, HistoryGoByOffsetAndByPartOfAnAddress) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("first.html"));
  ASSERT_TRUE(Load("plain.html"));
  // The oldest entry whose address holds the text, in any letter case.
  ASSERT_TRUE(FollowLink("javascript:history.go('FIRST.H')"));
  ASSERT_TRUE(Until([&] { return Settled("first.html"); }));
  ASSERT_TRUE(FollowLink("javascript:history.go(1)"));
  ASSERT_TRUE(Until([&] { return Settled("plain.html"); }));
  // No entry matches, no entry lies so far, a number that is no whole
  // integer: nothing moves.
  for (const char* go : {"javascript:history.go('elsewhere')", "javascript:history.go(5)",
                         "javascript:history.go(-0.5)"}) {
    ASSERT_TRUE(FollowLink(go)) << go;
    Wait(300);
    EXPECT_TRUE(Settled("plain.html")) << go;
  }
}

TEST_F(ScriptTimers, ScrollingToAndByFromAScript) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("long.html"));
  auto y = [&] { return Frm_GetViewport(Top())->scroll_y; };
  ASSERT_EQ(y(), 0);
  ASSERT_TRUE(FollowLink("javascript:scrollTo(0, 40)"));
  EXPECT_TRUE(Until([&] { return y() == 40; })) << y();
  ASSERT_TRUE(FollowLink("javascript:scrollBy(0, 10)"));
  EXPECT_TRUE(Until([&] { return y() == 50; })) << y();
  ASSERT_TRUE(FollowLink("javascript:scroll(0, 5)"));
  EXPECT_TRUE(Until([&] { return y() == 5; })) << y();
  // Missing distances are 0.
  ASSERT_TRUE(FollowLink("javascript:scrollBy()"));
  Wait(200);
  EXPECT_EQ(y(), 5);
  EXPECT_EQ(Shown(), Url("long.html"));
}

TEST_F(ScriptTimers, AReloadIsIgnoredWhileTheDocumentCameByASilentLoad) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("reload.html"));
  ASSERT_EQ(g_records, std::vector<std::string>{"loaded"});
  // The shown document as a silent load (an internal one) would have it.
  const auto handle = reinterpret_cast<LoadHandle>(Top()->document_load);
  ASSERT_NE(handle, nullptr);
  handle->flags |= NAV_KIND_SILENT;
  Wait(1500);
  EXPECT_EQ(g_records, std::vector<std::string>{"loaded"});
  EXPECT_EQ(Requests("reload.html"), 1);
  // An ordinary document reloads.
  handle->flags &= ~uint32_t(NAV_KIND_SILENT);
  ASSERT_TRUE(FollowLink("javascript:location.reload()"));
  ASSERT_TRUE(Until([&] { return g_records.size() == 2 && Settled("reload.html"); }));
  EXPECT_EQ(g_records, (std::vector<std::string>{"loaded", "loaded"}));
  ASSERT_TRUE(Until([&] { return Requests("reload.html") == 2; }));
}

// What a form's reset() and submit() and an image's src setter do, called
// with the page's own objects as their natives would be.
TEST_F(ScriptTimers, FormsResetAndSubmitAndAnImageTakesANewSource) {
  Start();
  ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
  Listen();
  ASSERT_TRUE(Load("form.html"));
  DomTree* dom = Html_FrameDocumentTree(Top());
  ASSERT_NE(dom, nullptr);
  PageScriptEnv* env = Bind_PageEnv(&Top()->page);
  ASSERT_NE(env, nullptr);
  ScriptContext* context = Js_NewContext(env->script_env);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(Js_PrepareContext(context), 1);
  const CellRef generation = Bind_FindGeneration(&env->wrappers, Top());
  JsValue form = Js_Undefined(), image = Js_Undefined();
  ASSERT_EQ(Bind_WrapNode(&env->wrappers, context, generation,
                          shelltest::ElementOf(dom, HTML_TAG_FORM), 0, -1, &form),
            1);
  ASSERT_EQ(Bind_WrapNode(&env->wrappers, context, generation,
                          shelltest::ElementOf(dom, HTML_TAG_IMG), 0, -1, &image),
            1);

  // The image loads its new source.
  const CellRef img = shelltest::ElementOf(dom, HTML_TAG_IMG);
  StrAtom two = Str_AtomFromCStr(Url("two.png").c_str());
  EXPECT_NE(Bind_SetImageSource(context, image.word, &Top()->page, two, img, 0), 0);
  Str_AtomRelease(two);
  EXPECT_TRUE(Until([&] { return Requests("two.png") == 1; }));

  // Reset brings the typed text back to the page's value.
  FormStore* store = Form_PageStore(&Top()->page);
  ASSERT_NE(store, nullptr);
  const CellRef input = Form_RecordOfNode(store, shelltest::ElementOf(dom, HTML_TAG_INPUT));
  ASSERT_NE(input, 0);
  auto text = [&] {
    StrBuf buf = nullptr;
    if (Form_GetText(store, input, FORM_SET_CURRENT, &buf) != 0 || buf == nullptr) return std::string("<none>");
    std::string out(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
    Mem_FreeBuffer(buf);
    return out;
  };
  ASSERT_EQ(Form_SetText(store, input, "typed", 5, FORM_SET_CURRENT | FORM_SET_PUSH), 0);
  ASSERT_EQ(text(), "typed");
  Bind_FormSubmitOrReset(context, form.word, 0);
  EXPECT_EQ(text(), "v");

  // Submit sends the form's data to its action.
  ASSERT_EQ(Form_SetText(store, input, "w", 1, FORM_SET_CURRENT | FORM_SET_PUSH), 0);
  Bind_FormSubmitOrReset(context, form.word, 1);
  Js_DestroyContext(context);
  ASSERT_TRUE(Until([&] { return Settled("done.html?q=w"); }));
  EXPECT_EQ(g_records, (std::vector<std::string>{"form", "done"}));
  EXPECT_EQ(Requests("done.html?q=w"), 1);
}

}  // namespace
