// Start-up and shut-down of the application object over recording parts,
// the hand-over of a second start's command line to the running instance,
// and the shipped start pages.
#include "shell/browser_app.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/framework/resources.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/registry.h"
#include "engine/instance.h"
#include "shell/start_pages.h"
#include "shell/tests/fixture.h"

namespace {

constexpr char16_t kInstall[] = u"\\Program Files\\Larkspan33";

// What the recording parts and the main window saw.
struct Seen {
  std::vector<std::u16string> pages;  // first-page URLs
  std::vector<std::u16string> lines;  // texts handed over (NUL dropped)
  std::vector<uint32_t> sizes;        // their byte counts
  int core_started = 0, core_stopped = 0, helpers = 0, monitors = 0;
  int32_t monitor_limit = 0;
  int fail_core = 0;  // 1: the browser core part fails
};
Seen* g_seen = nullptr;
EngineInstance* g_engine = nullptr;

LRESULT MainProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && g_seen) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    std::u16string text(static_cast<const char16_t*>(copy->lpData), copy->cbData / 2);
    if (!text.empty() && text.back() == 0) text.pop_back();
    g_seen->lines.push_back(text);
    g_seen->sizes.push_back(copy->cbData);
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int CreateMainFrame(void*, CBrowserApp* app) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"TestBrowserMain";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"TestBrowserMain", kShellProductTitle, 0, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, 0, nullptr, nullptr);
  if (!window) return 0;
  auto* wnd = new CWnd;
  wnd->Attach(window);
  app->m_pMainWnd = wnd;
  return 1;
}

const ShellStartParts kParts = {
    nullptr,
    CreateMainFrame,
    [](void*, CBrowserApp*) {
      if (g_seen->fail_core) return 0;
      ++g_seen->core_started;
      g_engine = new EngineInstance;
      if (!Eng_InitInstance(g_engine)) return 0;
      Shell_SetEngineSource([] { return g_engine; });
      return 1;
    },
    [](void*) {
      ++g_seen->helpers;
      return 1;
    },
    [](void*) {
      ++g_seen->core_stopped;
      Shell_SetEngineSource(nullptr);
      Eng_TermInstance(g_engine);
      delete g_engine;
      g_engine = nullptr;
    },
    nullptr,
    nullptr,
    [](void*, int32_t limit) {
      ++g_seen->monitors;
      g_seen->monitor_limit = limit;
    },
    {nullptr, [](void*, const CString& url) { g_seen->pages.push_back(url.Str()); }, nullptr,
     nullptr},
};

class Start : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Eng_InitLibrary();
    g_seen = &seen_;
    Shell_SetStartParts(&kParts);
    app_ = std::make_unique<CBrowserApp>();
  }
  void TearDown() override {
    Finish();
    app_.reset();
    Shell_SetStartParts(nullptr);
    g_seen = nullptr;
    Eng_TermLibrary();
    ShellTest::TearDown();
  }
  // Shut-down as the framework runs it: the main window goes first.
  int Finish() {
    if (!app_ || finished_) return 0;
    finished_ = true;
    const int code = app_->ExitInstance();
    if (CWnd* main = app_->m_pMainWnd) {
      HWND window = main->Detach();
      if (window) DestroyWindow(window);
      delete main;
      app_->m_pMainWnd = nullptr;
    }
    return code;
  }
  static bool KeyExists(const char16_t* path) {
    DevKey key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static CString ModulePath() {
    char16_t path[260];
    const uint32_t n = GetModuleFileNameW(nullptr, path, 260);
    return CString(path, int(n));
  }

  Seen seen_;
  std::unique_ptr<CBrowserApp> app_;
  bool finished_ = false;
};

TEST_F(Start, CommandLineReachesTheFirstPageAndPreferencesTheEngine) {
  struct Case {
    const char16_t* line;
    const char16_t* page;
  } cases[] = {
      {u"", u"file:///Program Files/Larkspan33/top.html"},
      {u"  http://example.org/", u"http://example.org/"},
      {u"   ", u""},  // only blanks: an empty window, not the start page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.line));
    seen_ = Seen{};
    finished_ = false;
    app_ = std::make_unique<CBrowserApp>();
    app_->m_lpCmdLine = c.line;
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_EQ(seen_.pages.size(), 1u);
    EXPECT_EQ(seen_.pages[0], c.page);
    EXPECT_EQ(seen_.helpers, 1);
    EXPECT_EQ(seen_.monitors, 1);
    EXPECT_EQ(seen_.monitor_limit, 1);
    EXPECT_EQ(app_->m_prefsLoaded, 1);
    EXPECT_EQ(app_->m_productTitle, kShellProductTitle);
    ASSERT_NE(g_engine, nullptr);
    EXPECT_EQ(g_engine->applied[ENG_SET_SSL_VERSIONS], 6);  // the preferences reached the engine
    ASSERT_NE(app_->m_screenInfo, nullptr);
    EXPECT_EQ(app_->m_screenInfo->bmiHeader.biBitCount, 16);
    EXPECT_EQ(app_->m_screenInfo->bmiColors[1], 0x07E0u);
    // The start pages are in the install folder.
    EXPECT_FALSE(ReadDeviceFile(u"\\Program Files\\Larkspan33\\top.html").empty());
    Finish();
    EXPECT_EQ(seen_.core_stopped, 1);
    EXPECT_TRUE(KeyExists(u"Software\\ORVANE\\Larkspan33\\BrowserPref"));
  }
}

TEST_F(Start, MissingPartsEndTheStartWithoutSavingPreferences) {
  Shell_SetStartParts(nullptr);
  app_->m_lpCmdLine = u"";
  EXPECT_FALSE(app_->InitInstance());
  EXPECT_EQ(app_->m_prefsLoaded, 0);
  Finish();
  EXPECT_FALSE(KeyExists(u"Software\\ORVANE\\Larkspan33\\BrowserPref"));

  // A browser core that fails: preferences were loaded, so they are saved.
  Shell_SetStartParts(&kParts);
  seen_.fail_core = 1;
  finished_ = false;
  app_ = std::make_unique<CBrowserApp>();
  EXPECT_FALSE(app_->InitInstance());
  EXPECT_TRUE(seen_.pages.empty());
  Finish();
  EXPECT_EQ(seen_.core_stopped, 0);
  EXPECT_TRUE(KeyExists(u"Software\\ORVANE\\Larkspan33\\BrowserPref"));
}

TEST_F(Start, SecondStartHandsItsLineOverAndEnds) {
  app_->m_lpCmdLine = u"";
  ASSERT_TRUE(app_->InitInstance());
  ASSERT_NE(app_->m_receiver, nullptr);
  const CString path = ModulePath();
  // The first instance holds the mutex; a second claim finds it.
  const DevHandle first = CreateMutexW(0, Shell_InstanceMutexName(path));
  ASSERT_NE(first, 0u);
  const DevHandle second = CreateMutexW(0, Shell_InstanceMutexName(path));
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_ALREADY_EXISTS));

  struct Send {
    const char16_t* line;
    bool handed_over;
  } sends[] = {
      {u"http://second.example/", true},
      {u" AppRunAtTime", true},  // not the exact switch: a command line like any other
      {u"AppRunAtTime", false},  // the message instead
  };
  for (const Send& s : sends) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(s.line));
    const size_t lines = seen_.lines.size();
    const size_t prompts = Drv_Prompts().size();
    std::atomic<int> found{-1};
    std::thread sender([&] { found = Shell_HandOverToRunningInstance(path, s.line, 3, 1000); });
    // The running instance's loop: its watch on the receiver runs the hand-over.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (found < 0 && std::chrono::steady_clock::now() < limit) {
      Drv_Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    EXPECT_EQ(found, 1);
    if (s.handed_over) {
      ASSERT_EQ(seen_.lines.size(), lines + 1);
      EXPECT_EQ(seen_.lines.back(), s.line);
      // The byte count includes the terminating NUL.
      EXPECT_EQ(seen_.sizes.back(), (Dev_StrLen(s.line) + 1) * 2);
      EXPECT_EQ(Drv_Prompts().size(), prompts);
    } else {
      EXPECT_EQ(seen_.lines.size(), lines);
      ASSERT_EQ(Drv_Prompts().size(), prompts + 1);
      EXPECT_EQ(Drv_Prompts().back().text, kShellCruiseBusy);
    }
  }
  CloseHandle(second);
  CloseHandle(first);
}

TEST_F(Start, SecondStartWithoutAWindowEndsSilently) {
  const uint32_t before = Drv_Now();
  const size_t prompts = Drv_Prompts().size();
  EXPECT_EQ(Shell_HandOverToRunningInstance(u"\\Program Files\\Larkspan33\\none.exe", u"x"), 0);
  EXPECT_GE(Drv_Now() - before, 3000u);  // three tries a second apart
  EXPECT_EQ(Drv_Prompts().size(), prompts);
  EXPECT_EQ(GetThreadPriority(0), THREAD_PRIORITY_NORMAL);
}

// The stand-in's large-screen resource set.
const AfxResourceSet kLargeResources = {kShellVgaLibrary, nullptr, 0,       nullptr, 0,
                                        nullptr,          0,       nullptr, 0};

class LargeScreenStart : public Start {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    Start::SetUp();
  }
};

TEST_F(LargeScreenStart, TakesTheLargeScreenResourcesWhileRunning) {
  Afx_RegisterResourceLibrary(&kLargeResources);
  app_->m_lpCmdLine = u"";
  ASSERT_TRUE(app_->InitInstance());
  ASSERT_NE(app_->m_vgaLibrary, nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), app_->m_vgaLibrary);
  ASSERT_EQ(seen_.pages.size(), 1u);
  EXPECT_EQ(seen_.pages[0], u"file:///Program Files/Larkspan33/top_VGA.html");
  Finish();
  EXPECT_EQ(app_->m_vgaLibrary, nullptr);
  EXPECT_NE(AfxGetResourceHandle(), AfxLoadLibrary(kShellVgaLibrary));
}

TEST_F(Start, SmallScreenKeepsTheProgramResources) {
  Afx_RegisterResourceLibrary(&kLargeResources);
  app_->m_lpCmdLine = u"";
  ASSERT_TRUE(app_->InitInstance());
  EXPECT_EQ(app_->m_vgaLibrary, nullptr);
}

TEST_F(Start, EntryOfASecondStartEndsWithMinusOne) {
  // The running instance's mutex, but no window yet: three tries, then -1.
  const DevHandle first = CreateMutexW(0, Shell_InstanceMutexName(ModulePath()));
  ASSERT_NE(first, 0u);
  const uint32_t before = Drv_Now();
  EXPECT_EQ(Shell_WinMain(app_.get(), u"http://example.org/", SW_SHOW), -1);
  EXPECT_GE(Drv_Now() - before, 3000u);
  EXPECT_EQ(app_->m_prefsLoaded, 0);  // nothing of the start-up ran
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
  CloseHandle(first);
}

TEST_F(Start, NamesFoldThePathForTheReceiverOnly) {
  EXPECT_EQ(Shell_InstanceMutexName(u"\\Program Files\\L\\a.exe"), u"/Program Files/L/a.exe");
  EXPECT_EQ(Shell_InstanceReceiverName(u"\\Program Files\\L\\A.EXE"),
            Shell_InstanceReceiverName(u"\\program files\\l\\a.exe"));
}

TEST_F(Start, StartPagesArePlacedOnceAndNeverOverwritten) {
  EXPECT_EQ(Shell_PlaceStartPages(kInstall), 2);
  int32_t count = 0;
  const ShellStartPage* pages = Shell_StartPages(&count);
  ASSERT_EQ(count, 2);
  for (int32_t i = 0; i < count; ++i) {
    const std::string text = ReadDeviceFile((CString(kInstall) + u"\\" + pages[i].name));
    EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(pages[i].data), pages[i].size));
    EXPECT_NE(text.find("<html>"), std::string::npos);
  }
  WriteDeviceFile(u"\\Program Files\\Larkspan33\\top.html", "mine");
  EXPECT_EQ(Shell_PlaceStartPages(kInstall), 0);
  EXPECT_EQ(ReadDeviceFile(u"\\Program Files\\Larkspan33\\top.html"), "mine");
}

TEST(ScreenBitmapInfo, HeaderByDrawingDepth) {
  CPreferencesStore prefs(nullptr);
  prefs.device_independent = 0;
  EXPECT_EQ(CBrowserApp::BuildScreenBitmapInfo(prefs), nullptr);
  prefs.device_independent = 1;
  struct Case {
    int32_t depth, grey;
    uint16_t bits;
    uint32_t compression, color1, color255;
  } cases[] = {
      {32, 0, 32, BI_BITFIELDS, 0x00FF00, 0}, {16, 0, 16, BI_BITFIELDS, 0x07E0, 0},
      {15, 0, 16, BI_BITFIELDS, 0x07E0, 0},   {8, 1, 8, BI_RGB, 0x010101, 0xFFFFFF},
      {4, 0, 8, BI_RGB, 0x101010, 0xF0F0F0},
  };
  for (const Case& c : cases) {
    prefs.drawing_depth = c.depth;
    prefs.grey_palette = c.grey;
    BITMAPINFO* info = CBrowserApp::BuildScreenBitmapInfo(prefs);
    ASSERT_NE(info, nullptr) << c.depth;
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biBitCount, c.bits) << c.depth;
    EXPECT_EQ(info->bmiHeader.biCompression, c.compression) << c.depth;
    EXPECT_EQ(info->bmiColors[1], c.color1) << c.depth;
    if (c.bits == 8) {
      // The header declares three colours; an 8-bit table carries 256 after it.
      const uint32_t* palette = info->bmiColors;
      EXPECT_EQ(palette[255], c.color255);
    }
    free(info);
  }
  prefs.drawing_depth = 8;
  prefs.grey_palette = 0;
  EXPECT_EQ(CBrowserApp::BuildScreenBitmapInfo(prefs), nullptr);
}

}  // namespace
