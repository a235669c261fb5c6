// The browser objects' own members on pages of bare frames (no engine
// behind them): the navigator, screen and bars, the window's relatives and
// values, the members that only answer, the empty plug-in lists, and the
// cookie text's line-break rule. What needs a running engine (the cookie
// jar, history, window.open, document.clear) is tested on served pages in
// shell/tests/browser_objects_page_test.cc.
#include "bindings/browser_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/fakes.h"
#include "script/tests/script_runner.h"
#include "script/tests/script_test.h"

namespace {

// One bare page: the records an engine would normally supply, kept together so that their pointers
// to one another live exactly as long as the page. The slot is zeroed raw storage, and TearDown
// relies on that: a zero environment means that none was made.
struct TestPage {
  FrameRecord frame{};
  LoadJob job{};
  LoadHandleRecord handle{};
  alignas(PageModuleSlot) unsigned char room[sizeof(PageModuleSlot)] = {};
  ScriptContext* runner = nullptr;
  PageModuleSlot* slot() { return reinterpret_cast<PageModuleSlot*>(room); }
  // Usable only once NewPage has created the environment in the slot.
  PageScriptEnv* env() { return &Bind_Slot(slot())->env; }
};

// Attaches one script module per test and builds any number of pages on it. Pages are made by
// NewPage, scripts run through Run or Check, and TearDown takes everything down before the heap is
// checked.
class BrowserObjectsTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    module_ = std::make_unique<ScriptModule>();
    Bind_InitPageModule(module_.get(), nullptr);
    // NavigatorScreenAndBars reads these words back in this order, from the width of 240 to the
    // two depths of 16.
    const int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 300, 16, 16};
    ASSERT_EQ(Bind_ModuleAttach(&module_->ops, reinterpret_cast<intptr_t>(screen),
                                reinterpret_cast<intptr_t>(Bind_BuiltinModules()), 0),
              1);
  }
  void TearDown() override {
    for (auto& page : pages_) {
      // The context was made from the environment's script_env, so it goes first, then the
      // environment, then the atoms that the frame and job hold. The module is detached only after
      // the last page, because each slot points to its ops.
      if (page->runner != nullptr) Js_DestroyContext(page->runner);
      if (page->slot()->environment != 0) Bind_ReleasePageEnvironment(page->slot());
      Str_AtomRelease(page->job.url);
      if (page->frame.name != nullptr) Str_AtomRelease(page->frame.name);
    }
    pages_.clear();
    Bind_ModuleDetach(&module_->ops);
    module_.reset();
    // Must come last: pages, atoms and module have to be gone before the heap is looked at.
    CheckHeap();
  }

  TestPage* NewPage(const char* url, FrameRecord* parent = nullptr) {
    // Held by pointer because the records refer to one another by address; a growing vector moves
    // the pointers, not the pages.
    pages_.push_back(std::make_unique<TestPage>());
    TestPage* page = pages_.back().get();
    page->job.url = Str_AtomFromCStr(url);
    page->handle.job = &page->job;
    // The page's address is reached in steps: the frame holds the load handle as an integer, the
    // handle points to the job, and the job owns the url atom.
    page->frame.document_load = reinterpret_cast<intptr_t>(&page->handle);
    // Sets the upward link only. A test that needs the parent to know its child sets first_child
    // itself.
    page->frame.parent = parent;
    page->slot()->module = &module_->ops;
    EXPECT_EQ(Bind_CreatePageEnvironment(page->slot(), nullptr, 0, &page->frame), 1);
    page->runner = Js_NewContext(page->env()->script_env);
    EXPECT_EQ(Js_PrepareContext(page->runner), 1);
    return page;
  }
  // Page `from` sees page `to`'s window as the global `name`.
  void ShowWindow(TestPage* from, TestPage* to, const char* name) {
    JsValue window = Js_Undefined();
    // Wraps with the wrappers and context of `from`, so that a script there can compare the result
    // by identity with its own parent and top.
    ASSERT_EQ(Bind_WrapWindow(&from->env()->wrappers, from->runner, 0, &window, &to->frame, 0), 1);
    Js_DefineProperty(from->runner, from->env()->script_env->global, name,
                      int32_t(std::strlen(name)), &window, JS_ATTR_DONT_ENUM);
  }
  void SetNavigatorText(int32_t index, const char* text) {
    StrBuf value = Str_BufFromCStr(text);
    ASSERT_EQ(Bind_SetNavigatorString(&module_->ops, index, reinterpret_cast<intptr_t>(value)), 1);
    // The buffer remains the caller's to free after the call; the scripts that run later still
    // read the text.
    Mem_FreeBuffer(value);
  }
  std::string Run(TestPage* page, const std::string& source) {
    return RunScriptSource(page->runner, source, 100, 100);
  }
  void Check(TestPage* page, const char* const (*cases)[2], size_t n) {
    // The cases run in order in one context, so a later one sees what an earlier one left behind:
    // a name set to 'n' is still 'n' in the next script.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(Run(page, cases[i][0]), cases[i][1]) << cases[i][0];
  }

  std::unique_ptr<ScriptModule> module_;
  std::vector<std::unique_ptr<TestPage>> pages_;
};

TEST_F(BrowserObjectsTest, NavigatorScreenAndBars) {
  TestPage* page = NewPage("http://a.test/page.html");
  const char* const cases[][2] = {
      {"String(navigator.appCodeName).length > 0 && navigator.userAgent === navigator.userAgent",
       "true"},
      {"navigator.cookieEnabled", "false"},
      {"navigator === window.navigator && screen === window.screen", "true"},
      {"String(navigator) + String(screen)", "[object Navigator][object Screen]"},
      {"[screen.width, screen.height, screen.availTop, screen.availLeft, screen.availWidth, "
       "screen.availHeight, screen.colorDepth, screen.pixelDepth].join()",
       "240,320,0,0,240,300,16,16"},
      {"screen.width = 5; screen.width", "240"},
      // One object per window and member.
      {"String(menubar) + (menubar === toolbar) + (menubar === window.menubar)",
       "[object Bar]falsetrue"},
      {"typeof menubar.visible", "undefined"},
      {"[locationbar, personalbar, scrollbars, statusbar].join()",
       "[object Bar],[object Bar],[object Bar],[object Bar]"},
      // No plug-in is registered.
      {"navigator.plugins.length + ',' + navigator.mimeTypes.length", "0,0"},
      {"String(navigator.plugins) + String(navigator.mimeTypes)",
       "[object PluginArray][object MimeTypeArray]"},
      {"navigator.plugins === navigator.plugins", "true"},
      {"navigator.javaEnabled()", "false"},
      {"navigator.taintEnabled()", "false"},
      {"typeof navigator.plugins.refresh(true)", "undefined"},
      {"typeof navigator.preference('x') + typeof navigator.savePreferences()",
       "undefinedundefined"},
  };
  Check(page, cases, std::size(cases));
  // The cases below show where the indexes lead: 2 is read as appName, 4 as language and 5 as
  // platform.
  SetNavigatorText(2, "Larkspan");
  SetNavigatorText(4, "en");
  SetNavigatorText(5, "handset");
  // Set on the module's host while the page is already running; cookieEnabled, false in the first
  // table, now reads true.
  module_->host.flags |= HOST_COOKIE_MODE;
  const char* const given[][2] = {
      {"navigator.appName + '|' + navigator.language + '|' + navigator.platform",
       "Larkspan|en|handset"},
      {"navigator.appName = 'x'; navigator.appName", "Larkspan"},
      {"navigator.cookieEnabled", "true"},
  };
  Check(page, given, std::size(given));
}

TEST_F(BrowserObjectsTest, TheWindowAndItsRelatives) {
  TestPage* top = NewPage("http://a.test/top.html");
  TestPage* child = NewPage("http://a.test/child.html", &top->frame);
  // NewPage linked the child to its parent; this adds the link downwards.
  top->frame.first_child = &child->frame;
  ShowWindow(child, top, "topWindow");
  const char* const cases[][2] = {
      {"frames === window && self === window && window.window === window", "true"},
      {"parent === topWindow && top === topWindow", "true"},
      {"closed", "false"},
      {"typeof crypto", "undefined"},
      {"typeof opener", "object"},
      {"opener === null", "true"},
      {"opener = 5; opener === null", "true"},
      // The window's own values.
      {"name", ""},
      {"name = 'n'; name", "n"},
      {"status + '|' + defaultStatus", "|"},
      {"typeof outerWidth + typeof screenX + typeof pageXOffset", "undefinedundefinedundefined"},
      {"innerWidth = 99; typeof innerWidth", "number"},
      {"typeof scrollX", "number"},
      // Members that only answer.
      {"find('x')", "true"},
      {"[typeof print(), typeof blur(), typeof moveTo(1, 2), typeof resizeBy(1, 2), "
       "typeof captureEvents(), typeof home(), typeof focus(), typeof stop()].join()",
       "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined"},
      {"history.length + ',' + typeof history.current", "0,undefined"},
  };
  Check(child, cases, std::size(cases));
  // This frame was made without a parent, so its window answers as its own parent and top.
  const char* const of_top[][2] = {
      {"parent === window && top === window", "true"},
      // Frames are counted only in a window that shows a document.
      {"frames.length + length", "0"},
  };
  Check(top, of_top, std::size(of_top));
  // A frame of a frameset keeps its name.
  child->frame.flags |= FRAME_NESTED_FRAMESET;
  // The 'n' was assigned by a script in the table above. With the frameset flag set, the new
  // assignment is ignored without an error and the old name is read back.
  EXPECT_EQ(Run(child, "name = 'other'; name"), "n");
}

// Traced for "a=1\\nb; c=2\\rd; e": the first part ends at the line feed and leaves "a=1", the
// second ends at the carriage return and leaves " c=2", and " e" has no break. The semicolons
// stay, which gives "a=1; c=2; e".
TEST(CookieText, LineBreaksAreCutFromEveryPart) {
  const char* const cases[][2] = {
      {"seen=1", "seen=1"},
      {"a=1; path=/", "a=1; path=/"},
      // A break in a ";"-terminated part drops the rest of that part.
      {"a=1\r\nX-Injected: 1; path=/", "a=1; path=/"},
      {"a=1\nb; c=2\rd; e", "a=1; c=2; e"},
      // The last part is cut at its break too, so no break reaches the jar.
      {"a=1; path=/\r\nX: y", "a=1; path=/"},
      {"\n", ""},
      {";;", ";;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const int32_t length = int32_t(std::strlen(c[0]));
    // Cutting only shortens the text, so its own length is enough; the extra byte gives the empty
    // text a buffer too.
    std::vector<char> out(size_t(length) + 1);
    const int32_t n = Bind_CutCookieText(c[0], length, out.data());
    // Compares by the returned length and does not count on a closing NUL.
    EXPECT_EQ(std::string(out.data(), size_t(n)), c[1]) << c[0];
  }
}

}  // namespace
