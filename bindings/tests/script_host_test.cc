// The script host module on its own: attach and the navigator texts, page
// environments on bare frames, the scheduler's pass budget on the test
// clock, and the permission check over kind x operation x origin.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/fakes.h"

namespace {

std::string BufText(StrBuf buf) {
  return std::string(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
}

// A frame that shows a document of a URL (the parts of a frame the host
// reads: its flags, its page and its document load's URL).
struct BareFrame {
  std::unique_ptr<FrameRecord> frame = std::make_unique<FrameRecord>();
  LoadJob job = {};
  LoadHandleRecord handle = {};
  explicit BareFrame(const char* url = nullptr) {
    if (url == nullptr) return;
    job.url = Str_AtomFromCStr(url);
    handle.job = &job;
    frame->document_load = reinterpret_cast<intptr_t>(&handle);
  }
  ~BareFrame() {
    if (job.url != nullptr) Str_AtomRelease(job.url);
  }
};

// A page module slot as a page holds it.
struct Slot {
  alignas(PageModuleSlot) unsigned char room[sizeof(PageModuleSlot)] = {};
  PageModuleSlot* get() { return reinterpret_cast<PageModuleSlot*>(room); }
};

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_InstallClock();
    g_fake_ticks = 1000;
    g_fake_tick_step = 0;
    Bind_InitPageModule(&module_, nullptr);
    const int32_t screen[kScreenWords] = {480, 640, 26, 0, 480, 588, 16, 16};
    const BindingList none = {};
    ASSERT_EQ(Bind_ModuleAttach(&module_.ops, reinterpret_cast<intptr_t>(screen),
                                reinterpret_cast<intptr_t>(&none), 0),
              1);
  }
  void TearDown() override {
    for (Slot& s : slots_) {
      if (s.get()->environment != 0) Bind_ReleasePageEnvironment(s.get());
    }
    Bind_ModuleDetach(&module_.ops);
    g_fake_tick_step = 0;
  }
  // A new environment for the frame in slot i.
  PageScriptEnv* Env(int i, FrameRecord* frame) {
    PageModuleSlot* slot = slots_[i].get();
    slot->module = &module_.ops;
    if (!Bind_CreatePageEnvironment(slot, nullptr, 0, frame)) return nullptr;
    return &Bind_Slot(slot)->env;
  }
  ScriptContext* Compile(int i, const char* text) {
    return Bind_CompileScript(slots_[i].get(), text, int32_t(std::strlen(text)), 1);
  }
  // Runs a context to its end (the test clock stands still).
  void RunToEnd(int i, ScriptContext* c) {
    for (int n = 0; n < 100 && Bind_IsScriptRunnable(slots_[i].get(), c); ++n) {
      Bind_ModuleNextWakeTime(&module_.ops);
      Bind_RunScripts(slots_[i].get(), 0);
    }
  }
  std::string GlobalText(int i, const char* name) {
    PageScriptEnv* env = &Bind_Slot(slots_[i].get())->env;
    ScriptContext* c = Js_NewContext(env->script_env);
    JsValue v = Js_Undefined();
    Js_PrepareContext(c);
    Js_GetPropertyByName(c, env->script_env->global, name, int32_t(std::strlen(name)), &v);
    std::string out(size_t(Js_ValueTextInto(nullptr, &v)), '\0');
    out.resize(size_t(Js_ValueTextInto(out.data(), &v)));
    Js_DestroyContext(c);
    return out;
  }
  // A frame that lives until the environments are gone.
  FrameRecord* Frame(const char* url) {
    frames_.push_back(std::make_unique<BareFrame>(url));
    return frames_.back()->frame.get();
  }
  std::vector<std::unique_ptr<BareFrame>> frames_;
  ScriptModule module_ = {};
  Slot slots_[3];
};

TEST_F(ScriptHostTest, AttachKeepsTheScreenAndTheNavigatorTexts) {
  const ScriptHost& host = module_.host;
  EXPECT_EQ(module_.id, kScriptModuleId);
  EXPECT_EQ(host.screen[SCREEN_AVAIL_HEIGHT], 588);
  EXPECT_EQ(host.screen[SCREEN_WIDTH], 480);
  EXPECT_EQ(BufText(host.texts[NAV_TEXT_APP_NAME]), "ORVANE Larkspan");
  EXPECT_EQ(BufText(host.texts[NAV_TEXT_LANGUAGE]), "");
  // Index 2 replaces the application name; 6 and more change nothing.
  StrBuf name = Str_BufFromCStr("Other");
  EXPECT_EQ(Bind_SetNavigatorString(&module_.ops, 2, reinterpret_cast<intptr_t>(name)), 1);
  Mem_FreeBuffer(name);
  EXPECT_EQ(BufText(module_.host.texts[NAV_TEXT_APP_NAME]), "Other");
  EXPECT_EQ(Bind_SetNavigatorString(&module_.ops, 6, 0), 1);
  EXPECT_EQ(Bind_SetNavigatorString(&module_.ops, 99, 0), 1);
  StrBuf agent = Str_BufFromCStr("Agent/1");
  EXPECT_EQ(Bind_SetNavigatorString(&module_.ops, 0, reinterpret_cast<intptr_t>(agent)), 1);
  Mem_FreeBuffer(agent);
  EXPECT_STREQ(Str_AtomText(module_.host.user_agent), "Agent/1");
}

TEST_F(ScriptHostTest, AnEnvironmentsGlobalObjectIsItsFramesWindow) {
  FrameRecord* f = Frame("http://a.test/page.html");
  PageScriptEnv* env = Env(0, f);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->frame, f);
  JsObject global = env->script_env->global;
  EXPECT_EQ(Bind_ObjectKind(env->runtime, global), HOST_KIND_WINDOW);
  EXPECT_EQ(Bind_ObjectEnv(env->runtime, global), env);
  EXPECT_EQ(Bind_ObjectFrame(env->runtime, global), f);
  // Scripts see Node, a null event, and keep their variables on the window.
  ScriptContext* c = Compile(0, "var kind = typeof Node; var ev = (event === null); var n = 2 * 21;");
  ASSERT_NE(c, nullptr);
  RunToEnd(0, c);
  EXPECT_FALSE(Bind_IsScriptRunnable(slots_[0].get(), c));
  Bind_ResetScriptContext(slots_[0].get(), c);
  EXPECT_EQ(GlobalText(0, "kind"), "object");
  EXPECT_EQ(GlobalText(0, "ev"), "true");
  EXPECT_EQ(GlobalText(0, "n"), "42");
  // A compile error gives no script.
  EXPECT_EQ(Compile(0, "var = ;"), nullptr);
}

TEST_F(ScriptHostTest, APassSharesOneBudgetAndAnEndlessScriptLeavesTheOtherPageItsTime) {
  FrameRecord* a = Frame("http://a.test/");
  ASSERT_NE(Env(0, a), nullptr);
  ASSERT_NE(Env(1, Frame("http://b.test/")), nullptr);
  ScriptContext* endless = Compile(0, "for (;;) {}");
  ScriptContext* work = Compile(1, "var i = 0; while (i < 20000) i++; var done = 1;");
  ASSERT_NE(endless, nullptr);
  ASSERT_NE(work, nullptr);
  g_fake_tick_step = 1;  // every clock read moves the test clock on by 1 ms
  int passes = 0;
  for (; passes < 200 && Bind_IsScriptRunnable(slots_[1].get(), work); ++passes) {
    Bind_ModuleNextWakeTime(&module_.ops);
    const uint32_t began = g_fake_ticks;
    // The module step of each page and a script task's step in one pass.
    EXPECT_EQ(Bind_RunScripts(slots_[0].get(), 0), 0);
    Bind_RunScripts(slots_[1].get(), 0);
    Bind_RunScripts(slots_[0].get(), 0);
    const int32_t spent = int32_t(g_fake_ticks - began);
    // 100 ms, one context's quota (half of it here) and the few reads of
    // the bookkeeping.
    EXPECT_LE(spent, kScriptSliceBudgetMs + kScriptSliceBudgetMs / 2 + 10) << "pass " << passes;
  }
  EXPECT_LT(passes, 200) << "the other page's script never ended";
  EXPECT_TRUE(Bind_IsScriptRunnable(slots_[0].get(), endless));
  EXPECT_EQ(GlobalText(1, "done"), "1");
  // A frame being torn down gets no script time.
  a->flags |= FRAME_SCRIPTS_BLOCKED;
  Bind_ModuleNextWakeTime(&module_.ops);
  const uint32_t before = g_fake_ticks;
  EXPECT_EQ(Bind_RunScripts(slots_[0].get(), 0), kScriptIdle);
  EXPECT_EQ(g_fake_ticks, before);
  EXPECT_FALSE(Bind_IsScriptRunnable(slots_[0].get(), endless));
  a->flags &= ~FRAME_SCRIPTS_BLOCKED;
  Bind_ResetScriptContext(slots_[0].get(), endless);
  Bind_ResetScriptContext(slots_[1].get(), work);
  EXPECT_TRUE(module_.runtime->flags & JS_RT_COLLECT_WANTED);
  EXPECT_EQ(Bind_ModuleIdleWork(&module_.ops), kScriptIdle);
  EXPECT_FALSE(module_.runtime->flags & JS_RT_COLLECT_WANTED);
}

// The permission check: an object that the page of frame G made for a
// thing of frame F, judged by its kind, the operation and the two origins.
struct HookCase {
  const char* target;  // F's document URL, null: F has no current load
  int32_t kind;
  int32_t operation;
  const char* member;  // null: a plain script property
  int allowed;
};

const HookCase kHookCases[] = {
    // Same origin (up to the path), "about:blank", no current load: all go.
    {"http://own.test/other/page.html?q", HOST_KIND_HTML_DOCUMENT, HOST_OP_GET, nullptr, 1},
    {"about:blank", HOST_KIND_ELEMENT, HOST_OP_PUT, nullptr, 1},
    // "about:blank" is compared as a URL: its scheme in any case, all of it.
    {"ABOUT:blank", HOST_KIND_ELEMENT, HOST_OP_PUT, nullptr, 1},
    {"about:blank#x", HOST_KIND_ELEMENT, HOST_OP_PUT, nullptr, 0},
    {"about:blankness", HOST_KIND_ELEMENT, HOST_OP_PUT, nullptr, 0},
    {nullptr, HOST_KIND_NODE, HOST_OP_GET, nullptr, 1},
    // Another port, another scheme, another host: by kind.
    {"http://own.test:8080/", HOST_KIND_WINDOW, HOST_OP_GET, nullptr, 0},
    {"https://own.test/", HOST_KIND_WINDOW, HOST_OP_GET, "location", 1},
    {"http://other.test/", HOST_KIND_WINDOW, HOST_OP_PUT, nullptr, 0},
    {"http://other.test/", HOST_KIND_LOCATION, HOST_OP_PUT, nullptr, 1},
    {"http://other.test/", HOST_KIND_LOCATION, HOST_OP_GET, "href", 0},
    {"http://other.test/", HOST_KIND_LOCATION, HOST_OP_CALL, "replace", 1},
    {"http://other.test/", HOST_KIND_LOCATION, HOST_OP_CALL, "toString", 0},
    {"http://other.test/", HOST_KIND_LOCATION, HOST_OP_CALL, "valueOf", 0},
    {"http://other.test/", HOST_KIND_HTML_DOCUMENT, HOST_OP_GET, "title", 0},
    {"http://other.test/", HOST_KIND_NODE_LIST, HOST_OP_GET, "length", 0},
    {"http://other.test/", HOST_KIND_NAMED_NODE_MAP, HOST_OP_CALL, "item", 0},
    {"http://other.test/", HOST_KIND_TEXT, HOST_OP_PUT, nullptr, 0},
    {"http://other.test/", HOST_KIND_HTML_ELEMENT, HOST_OP_GET, "id", 0},
    {"http://other.test/", HOST_KIND_WINDOW_COLLECTION, HOST_OP_GET, "length", 1},
};

TEST_F(ScriptHostTest, ThePermissionCheckGoesByOriginKindAndOperation) {
  PageScriptEnv* env = Env(0, Frame("http://own.test/dir/page.html"));
  ASSERT_NE(env, nullptr);
  ScriptContext* c = Js_NewContext(env->script_env);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Js_PrepareContext(c), 1);
  int n = 0;
  for (const HookCase& k : kHookCases) {
    FrameRecord* target = Frame(k.target);
    const CellRef generation = Bind_PushGeneration(&env->wrappers, target);
    ASSERT_NE(generation, 0u);
    WrapperKey key = {WRAP_INDEXED_ITEM, 0, uintptr_t(env->script_env->global), uintptr_t(++n), 0};
    JsValue v = Js_Undefined();
    JsObject object = Bind_GetOrCreateWrapper(&env->wrappers, c, &key, generation,
                                              Bind_WrapperSize(WRAP_INDEXED_ITEM), k.kind, 0, &v);
    ASSERT_NE(object, 0);
    BindingMember member{};
    member.name = k.member;
    EXPECT_EQ(Bind_CallHostHook(c, object, k.member != nullptr ? &member : nullptr, k.operation),
              k.allowed)
        << (k.target ? k.target : "(no load)") << " kind " << k.kind << " op " << k.operation;
  }
  // The page's own objects are always its own.
  EXPECT_EQ(Bind_CallHostHook(c, env->script_env->global, nullptr, HOST_OP_GET), 1);
  Js_DestroyContext(c);
}

// The script URL hook takes "javascript:" in any letter case, and only
// from a page of the target's origin (or with no maker named); the page
// then loads nothing.
struct UrlCase {
  const char* url;
  const char* maker;  // the requesting page's URL, null: none
  int taken;
  uint32_t flags = 0;
};

const UrlCase kUrlCases[] = {
    {"javascript:void 0", nullptr, 1},
    {"JavaScript:void 0", "http://own.test/a.html", 1},
    {"JAVASCRIPT:", "http://own.test:80x/", 0},
    {"javascript:1", "http://evil.test/", 0},
    {"javascript:1", "https://own.test/", 0},
    {"http://own.test/b.html", "http://own.test/", 0},
    {"javascrip", nullptr, 0},
    // A script's navigation without a maker cannot pass the origin test.
    {"javascript:1", nullptr, 0, SCRIPT_LOAD_FROM_SCRIPT},
    {"javascript:1", "http://own.test/", 1, SCRIPT_LOAD_FROM_SCRIPT},
};

TEST_F(ScriptHostTest, TheScriptUrlHookTakesOnlyScriptUrlsOfTheSameOrigin) {
  FrameRecord* frame = Frame("http://own.test/page.html");
  for (const UrlCase& k : kUrlCases) {
    LoadRequest request = {};
    StrAtom url = Str_AtomFromCStr(k.url);
    StrAtom maker = k.maker != nullptr ? Str_AtomFromCStr(k.maker) : nullptr;
    request.words[LREQ_URL] = reinterpret_cast<intptr_t>(url);
    request.words[LREQ_REFERER] = reinterpret_cast<intptr_t>(maker);
    request.words[LREQ_FLAGS] = intptr_t(k.flags);
    int not_handled = -1;
    EXPECT_EQ(Bind_HandleScriptUrl(frame, &request, nullptr, &not_handled), 0);
    EXPECT_EQ(not_handled, k.taken ? 0 : 1) << k.url << " from " << (k.maker ? k.maker : "-");
    Str_AtomRelease(url);
    if (maker != nullptr) Str_AtomRelease(maker);
  }
}

}  // namespace
