// Window, location and history members of the browser-object module on
// pages of bare frames, and the timers on the test clock: member lookup
// (one function per method and page, classes, the guard, for-in order),
// timer order, clearing, arguments, runs that never overlap, origins and
// windows, and the URL parts scripts read and rewrite.
#include "bindings/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/timer_contexts.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/fakes.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// One page: a frame that shows a document of a URL (its fragment held
// apart, as after a fragment navigation), its module slot and a context in
// which the test runs script text.
struct TestPage {
  FrameRecord frame{};
  LoadJob job{};
  LoadHandleRecord handle{};
  alignas(PageModuleSlot) unsigned char room[sizeof(PageModuleSlot)] = {};
  ScriptContext* runner = nullptr;
  PageModuleSlot* slot() { return reinterpret_cast<PageModuleSlot*>(room); }
  PageScriptEnv* env() { return &Bind_Slot(slot())->env; }
};

struct UrlCase {
  const char* url;
  const char* member;
  const char* value;     // set: the new part
  const char* expected;  // the rebuilt URL
};

class WindowTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    g_fake_ticks = 1000;
    g_fake_tick_step = 0;
    module_ = std::make_unique<ScriptModule>();
    Bind_InitPageModule(module_.get(), nullptr);
    const int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 320, 16, 16};
    ASSERT_EQ(Bind_ModuleAttach(&module_->ops, reinterpret_cast<intptr_t>(screen),
                                reinterpret_cast<intptr_t>(Bind_BuiltinModules()), 0),
              1);
  }
  void TearDown() override {
    for (auto& page : pages_) {
      if (page->runner != nullptr) Js_DestroyContext(page->runner);
      if (page->slot()->environment != 0) Bind_ReleasePageEnvironment(page->slot());
      if (page->handle.fragment != nullptr) Mem_FreeBuffer(page->handle.fragment);
      Str_AtomRelease(page->job.url);
    }
    pages_.clear();
    for (ScriptString s : strings_) Js_AddStringRef(s, -1);
    Bind_ModuleDetach(&module_->ops);
    module_.reset();
    g_fake_tick_step = 0;
    CheckHeap();
  }

  TestPage* NewPage(const char* url, const char* fragment = nullptr) {
    pages_.push_back(std::make_unique<TestPage>());
    TestPage* page = pages_.back().get();
    page->job.url = Str_AtomFromCStr(url);
    page->handle.job = &page->job;
    if (fragment != nullptr) page->handle.fragment = Str_BufFromCStr(fragment);
    page->frame.document_load = reinterpret_cast<intptr_t>(&page->handle);
    page->slot()->module = &module_->ops;
    EXPECT_EQ(Bind_CreatePageEnvironment(page->slot(), nullptr, 0, &page->frame), 1);
    page->runner = Js_NewContext(page->env()->script_env);
    EXPECT_EQ(Js_PrepareContext(page->runner), 1);
    return page;
  }
  // Page `from` sees page `to`'s window as the global `name`.
  void ShowWindow(TestPage* from, TestPage* to, const char* name) {
    JsValue window = Js_Undefined();
    ASSERT_EQ(Bind_WrapWindow(&from->env()->wrappers, from->runner, 0, &window, &to->frame, 0), 1);
    Js_DefineProperty(from->runner, from->env()->script_env->global, name,
                      int32_t(std::strlen(name)), &window, JS_ATTR_DONT_ENUM);
  }

  std::string Run(TestPage* page, const std::string& source) {
    return RunScriptSource(page->runner, source, 100, 100);
  }
  void Check(TestPage* page, const char* const (*cases)[2], size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Run(page, cases[i][0]), cases[i][1]) << cases[i][0];
  }
  // One service pass `ms` after the last: due timers fire, the pages' scripts
  // run to their end, ended runs complete. The wake answer.
  int32_t Pass(uint32_t ms) {
    g_fake_ticks += ms;
    Bind_ModuleNextWakeTime(&module_->ops);
    for (auto& page : pages_) {
      for (int n = 0; n < 50 && page->slot()->environment != 0; ++n) {
        module_->pass_budget_ms = module_->slice_budget_ms;
        if (Bind_RunScripts(page->slot(), 0) != 0) break;
      }
    }
    return Bind_ModuleIdleWork(&module_->ops);
  }
  // A pass in which each page's scripts get one slice only.
  int32_t Slice(uint32_t ms) {
    g_fake_ticks += ms;
    Bind_ModuleNextWakeTime(&module_->ops);
    for (auto& page : pages_) {
      if (page->slot()->environment != 0) Bind_RunScripts(page->slot(), 0);
    }
    return Bind_ModuleIdleWork(&module_->ops);
  }
  // Passes of `step` ms until `total` ms have gone by.
  void Passes(uint32_t total, uint32_t step) {
    for (uint32_t t = 0; t < total; t += step) Pass(step);
  }
  int32_t TimerCount() const { return module_->host.timers.count; }

  // A string value over a text the fixture keeps alive.
  JsValue Text(const char* text) {
    ScriptString s = Js_NewString(text, int32_t(std::strlen(text)));
    strings_.push_back(s);
    JsValue value = Js_Undefined();
    value.tag = JS_TAG_STRING;
    value.word = Js_StringLength(s);
    value.string = s;
    return value;
  }

  // Sets each case's member to its value and checks the rebuilt URL.
  void ExpectRewrites(TestPage* page, const UrlCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const UrlCase& c = cases[i];
      SCOPED_TRACE(std::string(c.url) + " " + c.member);
      StrAtom url = Str_AtomFromCStr(c.url);
      JsValue value = Text(c.value);
      StrBuf out = Bind_UrlPart(page->runner, c.member, url, nullptr, &value, 0);
      Str_AtomRelease(url);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(*out), size_t(Str_BufLength(out))),
                c.expected);
      Mem_FreeBuffer(out);
    }
  }

  std::unique_ptr<ScriptModule> module_;
  std::vector<std::unique_ptr<TestPage>> pages_;
  std::vector<ScriptString> strings_;
};

// initiator(): the kind of script the host takes the running one for.
int32_t InitiatorKind(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  NavInitiator initiator;
  Bind_FillInitiator(context, &initiator);
  Js_ReturnInteger(context, initiator.kind);
  return 0;
}

// ---- Lookup ----

TEST_F(WindowTest, MembersOfWindowLocationAndHistory) {
  TestPage* page = NewPage("http://a.test/dir/page.html?q=1", "#top");
  const char* const cases[][2] = {
      {"typeof setTimeout + typeof window.clearInterval + typeof scrollBy", "functionfunctionfunction"},
      {"setTimeout === window.setTimeout", "true"},
      {"setTimeout === setInterval", "false"},
      {"window.setTimeout.length + ',' + clearTimeout.length + ',' + scrollTo.length", "6,1,2"},
      {"typeof location + typeof history", "objectobject"},
      {"location === window.location", "true"},
      {"history === window.history", "true"},
      {"String(location)", "http://a.test/dir/page.html?q=1#top"},
      {"typeof location.back", "undefined"},
      {"typeof location.setTimeout", "undefined"},
      {"typeof history.back + typeof history.go + typeof window.go", "functionfunctionundefined"},
      {"typeof location.assign + typeof location.reload + typeof location.replace",
       "functionfunctionfunction"},
      {"history.back === window.back", "true"},
      {"try { window.setTimeout.call({}, 'x', 1) } catch (e) { e.name }", "TypeError"},
      {"try { location.replace.call({}, 'x') } catch (e) { e.name }", "TypeError"},
      {"try { history.back.call(5) } catch (e) { e.name }", "TypeError"},
      {"var names = []; for (var p in location) names.push(p); names.join()",
       "hash,host,hostname,href,pathname,port,protocol,search,assign,reload,replace,toString,"
       "valueOf"},
      {"var names = []; for (var p in history) names.push(p); names.join()",
       "current,length,next,previous,back,forward,go,toString,valueOf"},
  };
  Check(page, cases, std::size(cases));
  // Another page has function objects of its own.
  TestPage* other = NewPage("http://a.test/other.html");
  ShowWindow(page, other, "other");
  EXPECT_EQ(Run(page, "other.setTimeout === setTimeout"), "false");
  EXPECT_EQ(Run(page, "other.location === location"), "false");
}

TEST_F(WindowTest, LocationPartsRead) {
  TestPage* page = NewPage("http://ann:pw@a.test:8080/dir/page.html?q=1", "#top");
  const char* const cases[][2] = {
      {"location.href", "http://ann:pw@a.test:8080/dir/page.html?q=1#top"},
      {"location.protocol", "http:"},
      {"location.host", "a.test:8080"},
      {"location.hostname", "a.test"},
      {"location.port", "8080"},
      {"location.pathname", "/dir/page.html"},
      {"location.search", "?q=1"},
      {"location.hash", "#top"},
      {"location.hash.length", "4"},
  };
  Check(page, cases, std::size(cases));
  TestPage* plain = NewPage("http://b.test/");
  const char* const plain_cases[][2] = {
      {"location.hash + '|' + location.search + '|' + location.port", "||"},
      {"location.host + location.pathname", "b.test/"},
  };
  Check(plain, plain_cases, std::size(plain_cases));
}

// ---- URL parts ----


TEST_F(WindowTest, UrlPartsRewritten) {
  TestPage* page = NewPage("http://a.test/");
  const UrlCase cases[] = {
      // A hash after a query without a fragment.
      {"http://a.test/p?q", "hash", "x", "http://a.test/p?q#x"},
      {"http://a.test/p?q#old", "hash", "#new", "http://a.test/p?q#new"},
      // A scheme name without ":" keeps every other part.
      {"http://a.test:81/p?q#f", "protocol", "https", "https://a.test:81/p?q#f"},
      {"http://a.test/p", "protocol", "ftp:", "ftp://a.test/p"},
      // The scheme runs up to the first ":"; what follows it is dropped.
      {"http://h/p", "protocol", "https://", "https://h/p"},
      {"mailto:a@b", "protocol", "http://", "http:a@b"},
      {"http://h/p", "protocol", "ftp:x:y", "ftp://h/p"},
      {"http://h/p", "protocol", "x-y.z+1", "x-y.z+1://h/p"},
      // The user information goes whatever is set.
      {"http://ann:pw@a.test/p", "pathname", "/x", "http://a.test/x"},
      {"http://ann@a.test/p?a", "search", "b", "http://a.test/p?b"},
      {"http://a.test:81/p", "host", "b.test", "http://b.test/p"},
      {"http://a.test:81/p", "host", "b.test:82", "http://b.test:82/p"},
      {"http://a.test:81/p", "hostname", "b.test", "http://b.test:81/p"},
      {"http://a.test:81/p", "port", "90", "http://a.test:90/p"},
      {"http://a.test/p?old", "search", "?new", "http://a.test/p?new"},
      {"http://a.test/p?old#f", "search", "", "http://a.test/p#f"},
      {"http://a.test/p", "href", "other.html", "other.html"},
      {"file:///tmp/a.html", "hash", "x", "file:///tmp/a.html#x"},
      // A path after a new authority begins with "/", so it never joins the host.
      {"mailto:ann@b.test", "host", "x.test", "mailto://x.test/ann@b.test"},
  };
  ExpectRewrites(page, cases, std::size(cases));
  // A fragment held apart stands for the one the URL lacks.
  StrAtom url = Str_AtomFromCStr("http://a.test/p?q");
  StrBuf fragment = Str_BufFromCStr("#held");
  JsValue got = Js_Undefined();
  EXPECT_EQ(Bind_UrlPart(page->runner, "hash", url, fragment, &got, 1), nullptr);
  EXPECT_EQ(ScriptValueText(got), "#held");
  Js_DropUnownedString(&got);
  EXPECT_EQ(Bind_UrlPart(page->runner, "other", url, fragment, &got, 1), nullptr);
  EXPECT_EQ(ScriptValueText(got), "");
  Js_DropUnownedString(&got);
  Mem_FreeBuffer(fragment);
  Str_AtomRelease(url);
}

// A protocol value that names no scheme is refused: no URL comes back and
// the script is not ended.
TEST_F(WindowTest, ProtocolThatIsNoSchemeIsRefused) {
  TestPage* page = NewPage("http://a.test/");
  const char* const values[] = {"", ":", "://", "ht tp", " http", "h/t:", "h?:", "\xc3\xa9:"};
  for (const char* given : values) {
    SCOPED_TRACE(given);
    StrAtom url = Str_AtomFromCStr("http://h/p");
    JsValue value = Text(given);
    EXPECT_EQ(Bind_UrlPart(page->runner, "protocol", url, nullptr, &value, 0), nullptr);
    EXPECT_EQ(page->runner->state, JS_STATE_NORMAL);
    Str_AtomRelease(url);
  }
  // Through location, too: the script goes on after the refusal.
  EXPECT_EQ(Run(page, "location.protocol = '//'; location.protocol = ''; 'goes on'"), "goes on");
}

// User information runs up to the authority's last "@": a script reads the
// host every other reader of the URL sees, and a rewrite keeps that host.
TEST_F(WindowTest, UrlPartsWithSeveralAts) {
  TestPage* page = NewPage("http://a.test/");
  const UrlCase reads[] = {
      {"http://u@a@b/p", "hostname", nullptr, "b"},
      {"http://user@good.example:80@evil.example/p", "host", nullptr, "evil.example"},
      {"http://user@good.example:80@evil.example/p", "port", nullptr, ""},
      {"http://u@a:1@b:2/p", "host", nullptr, "b:2"},
      {"http://u@[::1]:81/p", "hostname", nullptr, "[::1]"},
      {"http://h/p@q", "pathname", nullptr, "/p@q"},
  };
  for (const UrlCase& c : reads) {
    SCOPED_TRACE(std::string(c.url) + " " + c.member);
    StrAtom url = Str_AtomFromCStr(c.url);
    JsValue got = Js_Undefined();
    EXPECT_EQ(Bind_UrlPart(page->runner, c.member, url, nullptr, &got, 1), nullptr);
    EXPECT_EQ(ScriptValueText(got), c.expected);
    Js_DropUnownedString(&got);
    Str_AtomRelease(url);
  }
  const UrlCase rewrites[] = {
      {"http://u@a@b/p", "hash", "x", "http://b/p#x"},
      {"http://u@a:1@b/p", "hash", "x", "http://b/p#x"},
      {"http://user@good.example:80@evil.example/p", "search", "q", "http://evil.example/p?q"},
      {"http://u:p@w@h:81/p", "port", "82", "http://h:82/p"},
      {"http://u@[::1]:81/p", "pathname", "/x", "http://[::1]:81/x"},
      {"http://h/p@q", "hash", "x", "http://h/p@q#x"},
  };
  ExpectRewrites(page, rewrites, std::size(rewrites));
}

// ---- Timers ----

TEST_F(WindowTest, EqualDelaysFireLaterSetFirstOnePerPass) {
  TestPage* page = NewPage("http://a.test/");
  ASSERT_EQ(Run(page, "var log = []; setTimeout(\"log.push('a')\", 10); "
                      "setTimeout(function () { log.push('b') }, 10); "
                      "setTimeout(\"log.push('c')\", 5); log.length"),
            "0");
  EXPECT_EQ(TimerCount(), 3);
  EXPECT_EQ(Pass(4), 2);  // due once 2 ms more have passed
  EXPECT_EQ(Pass(1), 1);
  EXPECT_EQ(Run(page, "log.join()"), "");
  Pass(1);
  EXPECT_EQ(Run(page, "log.join()"), "c");
  EXPECT_EQ(Pass(5), 0);  // the other one is overdue
  EXPECT_EQ(Run(page, "log.join()"), "c,b");
  EXPECT_EQ(Pass(0), kScriptIdle);
  EXPECT_EQ(Run(page, "log.join()"), "c,b,a");
  EXPECT_EQ(TimerCount(), 0);
  EXPECT_EQ(Pass(100), kScriptIdle);
}

TEST_F(WindowTest, ZeroDelayFiresOnceAMillisecondHasPassed) {
  TestPage* page = NewPage("http://a.test/");
  ASSERT_EQ(Run(page, "var n = 0; typeof setTimeout('n++', 0)"), "number");
  Pass(0);
  EXPECT_EQ(Run(page, "n"), "0");
  Pass(1);
  EXPECT_EQ(Run(page, "n"), "1");
}

TEST_F(WindowTest, ArgumentsIdsAndTheTimerContext) {
  TestPage* page = NewPage("http://a.test/");
  const char* const cases[][2] = {
      {"typeof setTimeout('x')", "undefined"},
      {"typeof setInterval(function () {})", "undefined"},
      {"var got = ''; function f(a, b) { got = a + typeof b + b + arguments.length } "
       "var first = setTimeout(f, 10, 'x', 2); first",
       "1"},
      {"setTimeout('0', 1) - first", "1"},
      {"var d = { valueOf: function () { return 3 } }; setTimeout('0', d) - first", "2"},
  };
  Check(page, cases, std::size(cases));
  EXPECT_EQ(TimerCount(), 3);
  // The runs take place in contexts named "Timer".
  Passes(12, 1);
  EXPECT_EQ(TimerCount(), 0);
  EXPECT_EQ(Run(page, "got"), "xnumber22");
  ASSERT_EQ(Run(page, "setTimeout('for (;;) {}', 0)"), "4");
  g_fake_tick_step = 1;  // the endless script runs out of the slice's budget
  Slice(1);
  g_fake_tick_step = 0;
  ASSERT_EQ(TimerCount(), 1);
  const ScriptTimer& running = module_->host.timers.slots[0];
  ASSERT_EQ(running.running, 1);
  ASSERT_NE(running.context, nullptr);
  EXPECT_STREQ(running.context->name, "Timer");
  EXPECT_EQ(Bind_FindTimerByContext(&module_->host, running.context), &running);
  EXPECT_EQ(Bind_FindTimerByContext(&module_->host, page->runner), nullptr);
  // Clearing it while it runs ends it once its run is over: the page's
  // release ends it here.
  EXPECT_EQ(Run(page, "clearTimeout(4)"), "undefined");
  EXPECT_EQ(TimerCount(), 1);
}

TEST_F(WindowTest, ATimersScriptIsTakenForATimerByNavigations) {
  TestPage* page = NewPage("http://a.test/");
  PageScriptEnv* env = page->env();
  JsObject f = Js_NewNativeFunction(page->runner, JS_GEN_YOUNG, InitiatorKind, 0, nullptr,
                                    nullptr, nullptr, nullptr, "initiator");
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(env->runtime, f);
  Js_DefineProperty(page->runner, env->script_env->global, "initiator", 9, &value,
                    JS_ATTR_DONT_ENUM);
  Js_AdjustLock(env->runtime, f, -1);
  ASSERT_EQ(Run(page, "var kinds = [initiator()]; setTimeout('kinds.push(initiator())', 1); "
                      "setTimeout(function () { kinds.push(initiator()) }, 2); kinds.length"),
            "1");
  Passes(5, 1);
  EXPECT_EQ(Run(page, "kinds.join()"), "0," + std::to_string(INITIATOR_TIMER) + "," +
                                           std::to_string(INITIATOR_TIMER));
}

TEST_F(WindowTest, ClearIntervalInItsOwnRunStopsItAfterThatRun) {
  TestPage* page = NewPage("http://a.test/");
  ASSERT_EQ(Run(page, "var log = []; var id = setInterval(function () { log.push(log.length); "
                      "if (log.length == 3) clearInterval(id) }, 5); id"),
            "1");
  Passes(60, 3);
  EXPECT_EQ(Run(page, "log.join()"), "0,1,2");
  EXPECT_EQ(TimerCount(), 0);
  // With a delay of 0 too.
  ASSERT_EQ(Run(page, "var n = 0; var z = setInterval(function () { if (++n == 2) "
                      "clearInterval(z) }, 0); z"),
            "2");
  Passes(20, 1);
  EXPECT_EQ(Run(page, "n"), "2");
  EXPECT_EQ(TimerCount(), 0);
}

TEST_F(WindowTest, AnIntervalsRunsNeverOverlap) {
  TestPage* page = NewPage("http://a.test/");
  ASSERT_EQ(Run(page, "var active = 0, overlaps = 0, runs = 0; setInterval(function () { "
                      "if (active) overlaps++; active = 1; runs++; "
                      "for (var i = 0; i < 20000; i++) {} active = 0 }, 0)"),
            "1");
  g_fake_tick_step = 1;  // every clock read moves on: a run spans passes
  int32_t slices_while_running = 0;
  for (int n = 0; n < 300; ++n) {
    Slice(1);
    if (TimerCount() == 1 && module_->host.timers.slots[0].running) ++slices_while_running;
  }
  g_fake_tick_step = 0;
  EXPECT_GT(slices_while_running, 10);
  EXPECT_EQ(Run(page, "overlaps"), "0");
  EXPECT_NE(Run(page, "runs"), "0");
  EXPECT_NE(Run(page, "runs"), "1");
}

TEST_F(WindowTest, ClearsReachOnlyTheirWindowsTimers) {
  TestPage* a = NewPage("http://a.test/one.html");
  TestPage* b = NewPage("http://a.test/two.html");
  ShowWindow(a, b, "two");
  ShowWindow(b, a, "one");
  ASSERT_EQ(Run(a, "var hits = ''; var mine = setTimeout(\"hits += 'a'\", 5); mine"), "1");
  // The same id cleared through the other page's window, from either page,
  // misses; cleared through its own window it goes.
  EXPECT_EQ(Run(b, "clearTimeout(1)"), "undefined");
  EXPECT_EQ(Run(a, "two.clearTimeout(mine)"), "undefined");
  EXPECT_EQ(TimerCount(), 1);
  Pass(6);
  EXPECT_EQ(Run(a, "hits"), "a");
  ASSERT_EQ(Run(a, "mine = setTimeout(\"hits += 'b'\", 5)"), "2");
  EXPECT_EQ(Run(b, "one.clearTimeout(2)"), "undefined");
  EXPECT_EQ(TimerCount(), 0);
  // A timer set through another window of the same origin runs in that
  // page, and a clear through that window reaches it.
  ASSERT_EQ(Run(a, "two.setTimeout(\"var ran = 'in two'\", 1)"), "3");
  ASSERT_EQ(Run(a, "two.setTimeout(\"var late = 1\", 50)"), "4");
  Pass(2);
  EXPECT_EQ(Run(b, "ran"), "in two");
  EXPECT_EQ(Run(a, "typeof ran"), "undefined");
  EXPECT_EQ(Run(a, "clearTimeout(4); two.clearTimeout(4)"), "undefined");
  EXPECT_EQ(TimerCount(), 0);
}

TEST_F(WindowTest, ACrossOriginWindowRefusesTimers) {
  TestPage* a = NewPage("http://a.test/");
  TestPage* b = NewPage("http://b.test/");
  ShowWindow(a, b, "other");
  const char* const cases[][2] = {
      {"try { other.setTimeout('x = 1', 1) } catch (e) { e.message }", "operation is inhibited"},
      {"try { other.setInterval(function () {}, 1) } catch (e) { e.message }",
       "operation is inhibited"},
      {"try { other.clearTimeout(1) } catch (e) { e.message }", "operation is inhibited"},
      {"try { other.clearInterval(1) } catch (e) { e.message }", "operation is inhibited"},
      {"var f = other.setTimeout; try { f.call(other, 'x', 1) } catch (e) { e.message }",
       "operation is inhibited"},
  };
  Check(a, cases, std::size(cases));
  EXPECT_EQ(TimerCount(), 0);
}

TEST_F(WindowTest, ReleasingAPageDropsItsTimersAndThoseThatRunInIt) {
  TestPage* a = NewPage("http://a.test/one.html");
  TestPage* b = NewPage("http://a.test/two.html");
  ShowWindow(a, b, "two");
  ASSERT_EQ(Run(a, "setTimeout('1', 5); setInterval(function () {}, 5, {}, 'x')"), "2");
  ASSERT_EQ(Run(a, "two.setTimeout('1', 5)"), "3");
  ASSERT_EQ(Run(b, "setTimeout('1', 5)"), "4");
  EXPECT_EQ(TimerCount(), 4);
  Js_DestroyContext(b->runner);
  b->runner = nullptr;
  Bind_ReleasePageEnvironment(b->slot());
  EXPECT_EQ(TimerCount(), 2);
  Bind_ReleaseModuleSlot(a->slot(), &module_->ops);
  EXPECT_EQ(TimerCount(), 0);
}

TEST_F(WindowTest, ATimerWithoutAContextIsDroppedOrRearmed) {
  TestPage* page = NewPage("http://a.test/");
  ASSERT_EQ(Run(page, "var n = 0; setTimeout('this is not script', 1); "
                      "setInterval('(((', 1); setTimeout('n++', 3)"),
            "3");
  // One timer a pass: the interval (set later, in front) first.
  Pass(2);
  EXPECT_EQ(TimerCount(), 3);  // the broken interval stays armed
  Pass(0);
  EXPECT_EQ(TimerCount(), 2);  // the broken one-time timer is gone
  Passes(6, 1);
  EXPECT_EQ(Run(page, "n"), "1");
  EXPECT_EQ(TimerCount(), 1);
}

}  // namespace
