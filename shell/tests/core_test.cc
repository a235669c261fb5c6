// The browser core's engine timers, message dispatch and modal bracket, the
// character fallback, the main frame's scaled layout and resizes, and the
// whole program started on the headless screen and compared with golden
// screens.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/shell.h"
#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "engine/messages.list.h"
#include "engine/posters.h"
#include "net/load_jobs.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/program.h"
#include "shell/resources.h"
#include "shell/tests/fixture.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::ExpectScreenMatches;
using shelltest::Program;

// ---- A listener that records which operation each message reached ----

class RecordingListener : public CEngineRequestListener {
 public:
  std::vector<std::string> seen;
#define RECORD(Name) \
  void Name(EngineMessage*, MessageAnswer*) override { seen.push_back(#Name); }
  RECORD(OnLoadUrl)
  RECORD(OnLoadRequest)
  RECORD(OnHistoryGo)
  RECORD(OnCookiePrompt)
  RECORD(OnServerCertPrompt)
  RECORD(OnContentToHost)
  RECORD(OnContentToHost2)
  RECORD(OnBusyState)
  RECORD(OnLoadError)
  RECORD(OnFormControlMessage)
  RECORD(OnOpenUrl)
  RECORD(OnElementText)
  RECORD(OnSettingsApplied)
  RECORD(OnCallbackMessage)
  RECORD(OnDownloadNotice)
#undef RECORD
};

TEST(Dispatch, TypesReachTheirOperations) {
  const struct {
    intptr_t type, flags;
    const char* operation;  // null: nobody
  } cases[] = {
      {0, 0, "OnLoadUrl"},       {1, 0, "OnLoadRequest"},        {2, 0, "OnHistoryGo"},
      {3, 0, "OnCookiePrompt"},  {8, 0, "OnServerCertPrompt"},   {17, 0, "OnContentToHost"},
      {18, 0, "OnContentToHost2"}, {24, 0, "OnBusyState"},       {27, 0, "OnLoadError"},
      {31, 0, "OnFormControlMessage"}, {32, 0, "OnOpenUrl"},     {33, 0, "OnElementText"},
      {37, 0, "OnSettingsApplied"},
      // 34-36 and unknown types go by their flags: 4 first, then 2.
      {34, 4, "OnDownloadNotice"}, {35, 2, "OnCallbackMessage"}, {36, 6, "OnDownloadNotice"},
      {34, 0, nullptr},          {36, 1, nullptr},               {900, 2, "OnCallbackMessage"},
      {-1, 0, nullptr},
  };
  for (const auto& c : cases) {
    RecordingListener listener;
    EngineMessage message = {};
    message.type = c.type;
    message.flags = c.flags;
    MessageAnswer answer = {};
    EXPECT_EQ(Shell_DispatchToListener(&listener, &message, &answer), c.operation ? 1 : 0)
        << c.type;
    if (c.operation) {
      ASSERT_EQ(listener.seen.size(), 1u) << c.type;
      EXPECT_EQ(listener.seen[0], c.operation) << c.type;
    } else {
      EXPECT_TRUE(listener.seen.empty()) << c.type;
    }
  }
}

// The base passes on what needs no answer and drops what it cannot decide:
// a download notice is left to the pump (its drop callback ends it).
class DefaultCounting : public CEngineRequestListener {
 public:
  intptr_t Default(EngineMessage*, MessageAnswer*) override {
    ++defaults;
    return 1;
  }
  int defaults = 0;
};

TEST(Dispatch, TheBaseDropsDownloadNotices) {
  const struct {
    intptr_t type, flags;
    int defaults;
  } cases[] = {
      {34, 4, 0},  // a download notice
      {26, 0, 1},  // load progress
      {19, 0, 1},  // download progress
      {35, 2, 0},  // a callback message
  };
  for (const auto& c : cases) {
    DefaultCounting listener;
    EngineMessage message = {};
    message.type = c.type;
    message.flags = c.flags;
    MessageAnswer answer = {};
    Shell_DispatchToListener(&listener, &message, &answer);
    EXPECT_EQ(listener.defaults, c.defaults) << c.type;
  }
}

TEST(Fallback, CharactersWithoutEncoding) {
  const struct {
    uint32_t code;
    int32_t charset;
    std::string bytes;  // empty: no replacement
  } cases[] = {
      {169, kCharsetShiftJis, "(c)"},    {174, kCharsetShiftJis, "(R)"},
      {149, kCharsetShiftJis, "\x81\x45"}, {183, kCharsetShiftJis, "\x81\x45"},
      {8226, kCharsetShiftJis, "\x81\x45"}, {160, kCharsetShiftJis, ""},
      {160, kCharsetWindows1252, " "},   {150, kCharsetWindows1252, "\x96"},
      {128, kCharsetLatin1, "\x80"},     {159, kCharsetBig5, "\x9f"},
      {140, kCharsetCode129, "\x8c"},    {160, kCharsetLatin1, ""},
      {127, kCharsetWindows1252, ""},    {150, 31, ""},
  };
  for (const auto& c : cases) {
    const uint8_t* out = nullptr;
    int32_t length = 0;
    const int found = Shell_EntityFallback(c.code, c.charset, &out, &length);
    EXPECT_EQ(found, c.bytes.empty() ? 0 : 1) << c.code << " in " << c.charset;
    if (found) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size_t(length)), c.bytes);
    }
  }
}

TEST(Startup, SettingsKeepTheMixedContentCheck) {
  int32_t count = 0;
  const ShellStartupSetting* rows = Shell_StartupSettings(&count);
  ASSERT_GT(count, 0);
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    if (rows[i].index == 1) {
      EXPECT_EQ(rows[i].value, 0);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// ---- Scaling and the bar controls ----

// Each box (its field and drop button) lies whole inside its band, the
// boxes of one band side by side, and a bar's bands fit the screen's width:
// a box past its band's end is cut off there.
TEST(Layout, BarControlsLieInsideTheirBands) {
  const struct { int32_t dpi, width; } screens[] = {{96, 240}, {192, 480}, {131, 320}, {192, 640}};
  for (const auto& screen : screens) {
    Shell_SetScreenMetrics(screen.dpi, screen.dpi, screen.width);
    for (int32_t i = 0; i < kBarControls; ++i) {
      const auto control = ShellBarControl(i);
      for (bool at_creation : {true, false}) {
        const CRect r = Shell_BarControlRect(control, screen.width, at_creation);
        const int32_t band = Shell_BarBandWidth(control);
        EXPECT_GT(r.left, 0) << control << " at " << screen.width;
        EXPECT_LT(r.right, band) << control << " at " << screen.width;
        EXPECT_GT(r.Width(), ScaleX(16) * 2) << control << " at " << screen.width;
      }
    }
    EXPECT_LE(Shell_BarControlRect(kSearchCombo, screen.width, false).right,
              Shell_BarControlRect(kSearchEngineList, screen.width, false).left);
    // The field bands and the button bands beside them.
    EXPECT_LE(Shell_BarBandWidth(kUrlCombo) + ScaleX(22 + 16), screen.width);
    EXPECT_LE(Shell_BarBandWidth(kSearchCombo) + ScaleX(46), screen.width);
    EXPECT_LE(Shell_BarBandWidth(kFindCombo) + ScaleX(69), screen.width);
    EXPECT_LE(Shell_BarBandWidth(kCruiseCombo) + ScaleX(106), screen.width);
  }
  Shell_SetScreenMetrics(96, 96, 240);
}

TEST(Layout, BarControlsFollowWidthAndDpi) {
  const struct {
    int32_t dpi, width;
    ShellBarControl control;
    int32_t left, right, bottom;
  } cases[] = {
      {96, 240, kUrlCombo, 2, 178, 160},     {192, 480, kUrlCombo, 4, 356, 320},
      {96, 240, kFindCombo, 2, 148, 100},    {96, 240, kCruiseCombo, 2, 128, 100},
      {96, 240, kSearchCombo, 2, 98, 100},   {96, 240, kSearchEngineList, 100, 188, 150},
      {192, 480, kSearchCombo, 4, 196, 200}, {192, 480, kSearchEngineList, 200, 376, 300},
  };
  for (const auto& c : cases) {
    Shell_SetScreenMetrics(c.dpi, c.dpi, c.width);
    const CRect r = Shell_BarControlRect(c.control, c.width, true);
    EXPECT_EQ(r.left, c.left) << c.control << " at " << c.dpi;
    EXPECT_EQ(r.right, c.right) << c.control << " at " << c.dpi;
    EXPECT_EQ(r.bottom, c.bottom) << c.control << " at " << c.dpi;
  }
  Shell_SetScreenMetrics(96, 96, 240);
  EXPECT_EQ(Shell_BarControlRect(kSearchEngineList, 240, false).bottom, 100);
  EXPECT_EQ(ScaleX(16), 16);
  Shell_SetScreenMetrics(131, 131, 320);
  EXPECT_EQ(ScaleX(16), (16 * 131 + 48) / 96);
  Shell_SetScreenMetrics(96, 96, 240);
}

TEST(Layout, FirstPageUrl) {
  EXPECT_EQ(CMainFrame::FirstPageUrl(u"\\Windows\\start.htm"), u"file:///Windows/start.htm");
  EXPECT_EQ(CMainFrame::FirstPageUrl(u"C:/x"), u"C:/x");
  EXPECT_EQ(CMainFrame::FirstPageUrl(u""), u"");
}

// ---- Timers over a plain window ----

class Timers : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Shell_ClearTimerSlots();
    window_ = std::make_unique<CMainFrame>();
  }
  void TearDown() override {
    Shell_ClearTimerSlots();
    window_.reset();
    ShellTest::TearDown();
  }
  // A host whose timers are carried by a bare window.
  class Host : public CBrowserCore {};
  std::unique_ptr<CMainFrame> window_;
};

int g_fired = 0;
void Fire(void* context) {
  g_fired += int(reinterpret_cast<intptr_t>(context));
}

TEST_F(Timers, TenSlotsAndLateTicks) {
  // The frame object is not made into a window here: slots alone.
  for (uint32_t i = 0; i < kShellTimerSlots; ++i)
    EXPECT_EQ(Shell_AllocTimerSlot(Fire, nullptr), kShellFirstTimerId + i);
  EXPECT_EQ(Shell_AllocTimerSlot(Fire, nullptr), 0u);  // an eleventh is refused
  Shell_FreeTimerSlot(103);
  EXPECT_EQ(Shell_AllocTimerSlot(Fire, nullptr), 103u);  // the first free slot
  EXPECT_EQ(Shell_GetTimerSlot(99), nullptr);
  EXPECT_EQ(Shell_GetTimerSlot(110), nullptr);
  Shell_ClearTimerSlots();

  CBrowserCore core;
  g_fired = 0;
  // Without a main frame window no timer can be set.
  EXPECT_EQ(CEngineHost::ScheduleTimer(&core.m_timerRecord, 0, Fire, nullptr), 0u);
  core.m_timerRecord.context = &core;
  EXPECT_EQ(CEngineHost::ScheduleTimer(&core.m_timerRecord, 0, Fire, nullptr), 0u);
  EXPECT_EQ(Shell_GetTimerSlot(100)->callback, nullptr);  // the slot went back

  // A late tick for a cancelled id runs nothing.
  const uint32_t id = Shell_AllocTimerSlot(Fire, reinterpret_cast<void*>(intptr_t(5)));
  core.OnEngineTimer(id);
  EXPECT_EQ(g_fired, 5);
  core.OnEngineTimer(id);  // one-shot: the slot was freed before the call
  EXPECT_EQ(g_fired, 5);
  core.OnEngineTimer(4000);
  EXPECT_EQ(g_fired, 5);
}

TEST_F(Program, StartsThroughTheMainFrameAndEnds) {
  Start();
  EXPECT_EQ(app_->m_pMainWnd, frame_);
  EXPECT_NE(GetEngine(), nullptr);
  EXPECT_EQ(Shell_GetEngine(), GetEngine());
  EXPECT_EQ(core_->GetMainFrame(), frame_);
  EXPECT_FALSE(Eng_PumpIsSuspended(&core_->m_pump));  // released by the first page
  EXPECT_TRUE(frame_->m_tabStrip.m_hWnd != nullptr);
  EXPECT_FALSE(frame_->m_tabStrip.IsWindowVisible());  // fewer than two windows
  EXPECT_FALSE(frame_->m_searchDialogBar.IsWindowVisible());
  EXPECT_NE(frame_->m_hMenuBar, nullptr);  // soft-key menu bar by default
  EXPECT_EQ(frame_->m_urlCombo.SendMessage(CB_LIMITTEXT, 0) >= 0, true);
  started_ = false;
  EXPECT_EQ(Shell_EndProgram(app_.get()), 0);
  EXPECT_EQ(GetBrowserCore(), nullptr);
  EXPECT_EQ(GetEngine(), nullptr);
  EXPECT_EQ(Shell_GetEngine(), nullptr);
}

TEST_F(Program, MessagesReachTheListenerThroughTheTimers) {
  Start();
  RecordingListener listener;
  core_->m_listener = &listener;
  EngineInstance* engine = GetEngine();
  ASSERT_EQ(Eng_PostBusyState(engine, nullptr, 0), 1);
  Drv_RunUntilIdle();
  EXPECT_EQ(listener.seen, std::vector<std::string>({"OnBusyState"}));
  EXPECT_EQ(Shell_GetTimerSlot(100)->callback, nullptr);  // idle: no timer left

  // Under a modal prompt the pass runs image loads only: the message waits.
  listener.seen.clear();
  // A dialog opened from the prompt (a certificate viewer) nests its own
  // bracket: its end leaves the pump modal until the prompt's.
  core_->BeginModal(1);
  ASSERT_EQ(Eng_PostBusyState(engine, nullptr, 2), 1);
  Drv_Advance(500);
  EXPECT_TRUE(listener.seen.empty());
  EXPECT_EQ(Eng_GetMessageCount(engine), 1);
  core_->BeginModal(1);
  core_->EndModal();
  Drv_Advance(500);
  EXPECT_TRUE(listener.seen.empty());
  core_->EndModal();
  Drv_RunUntilIdle();
  EXPECT_EQ(listener.seen, std::vector<std::string>({"OnBusyState"}));
  core_->m_listener = &core_->m_requestListener;

  // Paused timers serve nothing.
  frame_->m_bTimersPaused = TRUE;
  listener.seen.clear();
  core_->m_listener = &listener;
  ASSERT_EQ(Eng_PostBusyState(engine, nullptr, 0), 1);
  Drv_RunUntilIdle();
  EXPECT_TRUE(listener.seen.empty());
  EXPECT_EQ(Eng_GetMessageCount(engine), 1);
  frame_->m_bTimersPaused = FALSE;
  Drv_RunUntilIdle();
  EXPECT_EQ(listener.seen, std::vector<std::string>({"OnBusyState"}));

  // A tick whose timer was cancelled after it was queued finds no slot.
  listener.seen.clear();
  ASSERT_EQ(Eng_PostBusyState(engine, nullptr, 0), 1);
  const uint32_t armed = core_->m_pump.timer;
  ASSERT_NE(armed, 0u);
  CEngineHost::CancelTimer(&core_->m_timerRecord, armed);
  frame_->SendMessage(WM_TIMER, armed);
  EXPECT_TRUE(listener.seen.empty());
  core_->m_listener = &core_->m_requestListener;
}

TEST_F(Program, SchemesTheHostAdds) {
  Start();
  EngineInstance* engine = GetEngine();
  ASSERT_NE(engine, nullptr);
  StrAtom pict = Str_AtomFromCStr("pict:core/action/back");
  EXPECT_EQ(Load_FindSchemeHandler(&engine->loader_context, pict, -1), &engine->pict_handler.base);
  Str_AtomRelease(pict);
  // The engine's own row keeps http: and https: on its HTTP handler.
  if (engine->http_ready) {
    StrAtom http = Str_AtomFromCStr("http://example.test/");
    EXPECT_EQ(Load_FindSchemeHandler(&engine->loader_context, http, -1),
              &engine->http_handler.base);
    Str_AtomRelease(http);
  }
  for (const char* name : kShellExtraSchemes) {
    const int32_t id = Url_LookupScheme(&engine->schemes, name, int32_t(std::strlen(name)));
    EXPECT_GE(id, 7) << name;  // registered, not built in
    uint32_t flags = 1;
    UrlResolverFn resolver = nullptr;
    EXPECT_EQ(Url_GetSchemeInfo(&engine->schemes, id, &flags, &resolver), 1) << name;
    EXPECT_EQ(flags, 0u) << name;
  }
  // Taken down with the host: pict: is unbound before the engine goes.
  core_->Term();
  EXPECT_EQ(core_->m_schemesMade, 0);
  EXPECT_EQ(GetEngine(), nullptr);
  ASSERT_EQ(core_->Init(frame_), 1);
}

TEST_F(Program, DisplayFormatsFollowTheDrawingDepth) {
  Start();
  EngineInstance* engine = GetEngine();
  ASSERT_NE(engine, nullptr);
  ImageFormatTable* table = engine->page_services->image_formats(engine->page_services->services);
  ASSERT_NE(table, nullptr);
  const struct {
    int32_t depth;
    int applied;
    int32_t opaque, alpha;  // display formats of decoding formats 1 and 2
  } cases[] = {
      {16, 1, 6, 6}, {32, 1, 1, 2}, {24, 0, 4, 8}, {15, 0, 4, 8}, {0, 0, 4, 8},
  };
  for (const auto& c : cases) {
    Img_SetTableEntry(table, 1, 4);  // the table's defaults
    Img_SetTableEntry(table, 2, 8);
    EXPECT_EQ(Shell_ApplyDisplayFormats(engine, c.depth), c.applied) << c.depth;
    EXPECT_EQ(table->display_format[1], c.opaque) << c.depth;
    EXPECT_EQ(table->display_format[2], c.alpha) << c.depth;
  }
  EXPECT_EQ(Shell_ApplyDisplayFormats(nullptr, 16), 0);
  // Start-up wrote the row of the preferences' depth.
  Img_SetTableEntry(table, 1, 4);
  Img_SetTableEntry(table, 2, 8);
  core_->Term();
  Shell_GetPreferences()->drawing_depth = 16;
  ASSERT_EQ(core_->Init(frame_), 1);
  engine = GetEngine();
  table = engine->page_services->image_formats(engine->page_services->services);
  EXPECT_EQ(table->display_format[1], 6);
  EXPECT_EQ(table->display_format[2], 6);
}

// A host decoder that stands for the URL module's: it turns the one
// ASCII-compatible host it knows into its Unicode form and records the
// charset it was given.
int32_t g_decoder_charset = -2;
int g_decoder_calls = 0;
MemHandle DecodeKnownHost(const char* url, int32_t length, int32_t charset) {
  ++g_decoder_calls;
  g_decoder_charset = charset;
  const std::string text(url, size_t(length));
  const std::string ace = "xn--bcher-kva.example";
  const size_t at = text.find(ace);
  if (at == std::string::npos) return nullptr;
  const std::string unicode = "b\303\274cher.example";  // the u-umlaut in UTF-8
  const std::string shown = text.substr(0, at) + unicode + text.substr(at + ace.size());
  return Str_BufFromCStr(shown.c_str());
}

TEST_F(Program, UrlDisplayForm) {
  Start();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  const struct {
    const char* name;
    bool decoder;
    int32_t use_idn;
    const char* url;
    const char16_t* shown;
  } cases[] = {
      {"no decoder", false, 1, "http://xn--bcher-kva.example/", u"http://xn--bcher-kva.example/"},
      {"decoded", true, 1, "http://xn--bcher-kva.example/a", u"http://b\u00FCcher.example/a"},
      {"IDN off", true, 0, "http://xn--bcher-kva.example/", u"http://xn--bcher-kva.example/"},
      {"decoder gives nothing", true, 1, "http://xn--zz.example/", u"http://xn--zz.example/"},
      {"UTF-8 path", false, 1, "http://h/\xC3\xA9t\xC3\xA9", u"http://h/\u00E9t\u00E9"},
      {"empty", true, 1, "", u""},
  };
  for (const auto& c : cases) {
    Shell_SetHostDisplayDecoder(c.decoder ? DecodeKnownHost : nullptr);
    prefs->v.fUseIDN = c.use_idn;
    EXPECT_EQ(std::u16string(CMainFrame::FormatUrlForDisplay(c.url)), std::u16string(c.shown))
        << c.name;
  }
  EXPECT_TRUE(CMainFrame::FormatUrlForDisplay(nullptr).IsEmpty());

  // The decoder gets UTF-8 for every language set, none outside them.
  Shell_SetHostDisplayDecoder(DecodeKnownHost);
  prefs->v.fUseIDN = 1;
  prefs->effective_arch_langset = 7;
  CMainFrame::FormatUrlForDisplay("http://xn--bcher-kva.example/");
  EXPECT_EQ(g_decoder_charset, 31);
  for (int32_t set : {0, 15}) EXPECT_EQ(Shell_IdnCharsetFor(set), 31) << set;
  for (int32_t set : {-1, 16}) EXPECT_EQ(Shell_IdnCharsetFor(set), -1) << set;

  // A UTF-16 text without an ASCII-compatible label is left alone and
  // never reaches the decoder.
  g_decoder_calls = 0;
  EXPECT_EQ(std::u16string(CMainFrame::DecodeIdnUrl(CString(u"http://plain.example/"))),
            u"http://plain.example/");
  EXPECT_EQ(g_decoder_calls, 0);
  EXPECT_EQ(std::u16string(CMainFrame::DecodeIdnUrl(CString(u"http://XN--bcher-kva.example/"))),
            u"http://XN--bcher-kva.example/");  // the decoder knows only the lower-case form
  EXPECT_EQ(g_decoder_calls, 1);
  EXPECT_EQ(std::u16string(CMainFrame::DecodeIdnUrl(CString(u"http://xn--bcher-kva.example/"))),
            u"http://b\u00FCcher.example/");

  frame_->SetLocationText("http://xn--bcher-kva.example/");
  CString text;
  frame_->m_urlCombo.GetWindowText(text);
  EXPECT_EQ(std::u16string(text), u"http://b\u00FCcher.example/");
  frame_->SetLocationText(nullptr);
  frame_->m_urlCombo.GetWindowText(text);
  EXPECT_TRUE(text.IsEmpty());
  Shell_SetHostDisplayDecoder(nullptr);
}

TEST_F(Program, BarItemsStartUnchecked) {
  Start();
  HMENU menu = frame_->GetBarMenu();
  ASSERT_NE(menu, nullptr);
  for (uint32_t item : {ID_PAGE_SEARCH, ID_AUTO_CRUISE, ID_INTERNET_SEARCH}) {
    const uint32_t state = GetMenuState(menu, item, MF_BYCOMMAND);
    ASSERT_NE(state, 0xFFFFFFFFu) << item;
    EXPECT_EQ(state & MF_CHECKED, 0u) << item;
  }
}

TEST_F(Program, ClassicCommandBarTakesTheButtonTips) {
  app_->m_strAppName = kShellProfileName;
  app_->SetRegistryKey(kShellMaker);
  ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"WM5Menu", 0));
  Start();
  ASSERT_EQ(frame_->m_hMenuBar, nullptr);
  ASSERT_NE(frame_->m_commandBar.m_hWnd, nullptr);
  EXPECT_NE(frame_->GetBarMenu(), nullptr);  // menu 128 on the command bar
  const char16_t* tips[] = {u"Back", u"Forward", u"Reload/Stop", u"Connect/Disconnect",
                            u"Open", u"Add"};
  int button = 0;
  for (int i = 0; i < frame_->m_commandBar.GetButtonCount(); ++i) {
    if (frame_->m_commandBar.GetItemID(i) == ID_SEPARATOR) continue;
    ASSERT_LT(button, 6);
    EXPECT_EQ(std::u16string(frame_->m_commandBar.GetToolTip(i)), std::u16string(tips[button]))
        << i;
    ++button;
  }
  EXPECT_EQ(button, 6);
}

// In classic mode menu 128 sits on the command bar: a tap on its "Menu"
// button opens the pop-up, whose opening refreshes the marks of the
// frame's menus, and the item chosen with the keys runs its command.
TEST_F(Program, ClassicCommandBarMenuOpensAndRunsItsCommands) {
  app_->m_strAppName = kShellProfileName;
  app_->SetRegistryKey(kShellMaker);
  ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"WM5Menu", 0));
  Start();
  HMENU bar = frame_->GetBarMenu();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuState(bar, ID_SHOW_IMAGES, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ASSERT_EQ(GetMenuState(bar, ID_PAGE_SEARCH, MF_BYCOMMAND) & MF_CHECKED, 0u);
  // "Operation" is the first button, "Menu" the second; the tool buttons
  // follow them.
  RECT button = {};
  ASSERT_TRUE(frame_->m_commandBar.GetMenuItemRect(1, &button));
  RECT first = {};
  ASSERT_TRUE(frame_->m_commandBar.GetMenuItemRect(0, &first));
  EXPECT_EQ(button.left, first.right);
  RECT none = {};
  EXPECT_FALSE(frame_->m_commandBar.GetMenuItemRect(2, &none));
  POINT at = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ClientToScreen(frame_->m_commandBar.m_hWnd, &at);
  Drv_Tap(at.x, at.y);
  // The pop-up opens on its first item: down to "Page Search", the sixth,
  // and choose it.
  for (int i = 0; i < 5; ++i) Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Drv_Settle();
  EXPECT_NE(GetMenuState(bar, ID_SHOW_IMAGES, MF_BYCOMMAND) & MF_CHECKED, 0u)
      << "the refresh ran when the menu opened";
  EXPECT_NE(GetMenuState(bar, ID_PAGE_SEARCH, MF_BYCOMMAND) & MF_CHECKED, 0u) << "Page Search ran";
  EXPECT_TRUE(frame_->m_findBar.IsWindowVisible());
  EXPECT_EQ(GetMenuState(bar, ID_INTERNET_SEARCH, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST_F(Program, BarsShowTheirBandsAndKeepTheMask) {
  Start();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  const struct {
    const char* name;
    int (CMainFrame::*show)(BOOL);
    int32_t bit;
    std::vector<CToolBar*> bands;
  } cases[] = {
      {"location",
       &CMainFrame::ShowLocationBar,
       kBarLocation,
       {&frame_->m_locationBar, &frame_->m_goButtonBar, &frame_->m_certButtonBar}},
      {"page search",
       &CMainFrame::ShowFindBar,
       kBarPageSearch,
       {&frame_->m_findBar, &frame_->m_findButtons}},
      {"Auto-Cruise", &CMainFrame::ShowAutoCruiseBar, kBarCruise, {&frame_->m_cruiseBar}},
      {"internet search",
       &CMainFrame::ShowSearchBar,
       kBarInternetSearch,
       {&frame_->m_searchBar, &frame_->m_searchButtons}},
  };
  CMainFrame* frame = frame_;  // a member pointer called through a local
  // Each show and hide puts an input panel that is up away first.
  auto panel_up = [] {
    int32_t height = 0;
    return Port_GetInputPanelHeight(&height) != 0;
  };
  for (const auto& c : cases) {
    prefs->v.LocationBar = 0;
    Port_ForceInputPanel(1);
    ASSERT_TRUE(panel_up());
    EXPECT_EQ((frame->*c.show)(TRUE), 1) << c.name;
    EXPECT_FALSE(panel_up()) << c.name;
    EXPECT_EQ(prefs->v.LocationBar, c.bit) << c.name;
    for (CToolBar* bar : c.bands) EXPECT_TRUE(bar->IsWindowVisible()) << c.name;
    Port_ForceInputPanel(1);
    EXPECT_EQ((frame->*c.show)(FALSE), 1) << c.name;
    EXPECT_FALSE(panel_up()) << c.name;
    EXPECT_EQ(prefs->v.LocationBar, 0) << c.name;
    for (CToolBar* bar : c.bands) EXPECT_FALSE(bar->IsWindowVisible()) << c.name;
  }
  // The same from the View > Toolbars > Location command, which shows or
  // hides the bar as its check mark then says.
  for (int i = 0; i < 2; ++i) {
    Port_ForceInputPanel(1);
    frame_->SendMessage(WM_COMMAND, ID_VIEW_LOCATION_BAR, 0);
    EXPECT_FALSE(panel_up()) << i;
    HMENU menu = frame_->GetBarMenu();
    ASSERT_NE(menu, nullptr);
    const bool checked = (GetMenuState(menu, ID_VIEW_LOCATION_BAR, MF_BYCOMMAND) & MF_CHECKED) != 0;
    EXPECT_EQ(frame_->m_locationBar.IsWindowVisible() != FALSE, checked) << i;
  }
  // The internet-search bar selects the chosen engine and shows or hides
  // its text field and list with it.
  frame_->m_searchEngineList.AddString(u"first");
  frame_->m_searchEngineList.AddString(u"second");
  prefs->v.InternetSearchIndex = 1;
  frame_->ShowSearchBar(TRUE);
  EXPECT_EQ(frame_->m_searchEngineList.GetCurSel(), 1);
  EXPECT_TRUE(frame_->m_searchCombo.IsWindowVisible());
  EXPECT_TRUE(frame_->m_searchEngineList.IsWindowVisible());
  frame_->ShowSearchBar(FALSE);
  EXPECT_FALSE(frame_->m_searchCombo.IsWindowVisible());
  EXPECT_FALSE(frame_->m_searchEngineList.IsWindowVisible());
}

// The page-search and internet-search bars take room from the page: each
// opening and closing lays the page views out again at once.
TEST_F(Program, SearchBarsLayThePageOutAgainWhenTheyOpenOrClose) {
  Start();
  const struct {
    const char* name;
    void (*act)(CMainFrame*);
  } cases[] = {{"open find", [](CMainFrame* f) { f->OpenFindBar(); }},
               {"close find", [](CMainFrame* f) { f->CloseFindBar(); }},
               {"open search", [](CMainFrame* f) { f->OpenSearchBar(); }},
               {"hide search", [](CMainFrame* f) { f->HideSearchBar(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = frame_->m_relayouts;
    c.act(frame_);
    EXPECT_GT(frame_->m_relayouts, before);
  }
}

// After a modal dialog the frame lays its views out for an input panel that
// is up (the dialog's field raised it), the location box's automatic hold
// set aside for that moment and kept afterwards; with the panel down there
// is nothing to do.
TEST_F(Program, APromptGivesTheFrameItsInputPanelLayoutBack) {
  Start();
  SipShowIM(SIPF_OFF);
  Drv_RunUntilIdle();
  int before = frame_->m_relayouts;
  EXPECT_EQ(Shell_RefreshInputPanel(), 0);
  EXPECT_EQ(frame_->m_relayouts, before);
  for (const BOOL automatic : {FALSE, TRUE}) {
    SCOPED_TRACE(automatic);
    SipShowIM(SIPF_ON);
    Drv_RunUntilIdle();
    frame_->m_bAutoInputPanel = automatic;
    before = frame_->m_relayouts;
    EXPECT_EQ(Shell_RefreshInputPanel(), 1);
    EXPECT_GT(frame_->m_relayouts, before);
    EXPECT_EQ(frame_->m_bAutoInputPanel, automatic);
    SIPINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    CRect with, without;
    frame_->GetViewArea(&with);
    SipShowIM(SIPF_OFF);
    Drv_RunUntilIdle();
    frame_->GetViewArea(&without);
    EXPECT_EQ(without.Height() - with.Height(), Shell_GetPreferences()->v.fWindowResize
                                                    ? info.rcSipRect.bottom - info.rcSipRect.top
                                                    : 0);
  }
  frame_->m_bAutoInputPanel = FALSE;
}

// The panel the program raises itself (a field taking the focus, a dialog
// giving the panel back) is the device's panel: the frame's view area gives
// way to it and gets its room back when it goes, a prompt's end lays the
// views out for it, and full screen gives way to it as to one the user
// raised.
TEST_F(Program, ThePanelTheProgramRaisesIsTheOneTheFrameLaysOutFor) {
  Start();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  prefs->v.fSoftkey = 1;
  prefs->v.fWindowResize = 1;
  Port_ShowInputPanel(0);
  Drv_RunUntilIdle();
  CRect down;
  frame_->GetViewArea(&down);

  Port_ShowInputPanel(1);
  Drv_RunUntilIdle();
  int32_t height = 0;
  ASSERT_EQ(Port_GetInputPanelHeight(&height), 1);
  EXPECT_GT(height, 0);
  CRect up;
  frame_->GetViewArea(&up);
  EXPECT_EQ(up.top, down.top);
  EXPECT_EQ(down.Height() - up.Height(), height);
  int before = frame_->m_relayouts;
  EXPECT_EQ(Shell_RefreshInputPanel(), 1);
  EXPECT_GT(frame_->m_relayouts, before);

  Port_ShowInputPanel(0);
  Drv_RunUntilIdle();
  CRect again;
  frame_->GetViewArea(&again);
  EXPECT_EQ(again, down);
  before = frame_->m_relayouts;
  EXPECT_EQ(Shell_RefreshInputPanel(), 0);
  EXPECT_EQ(frame_->m_relayouts, before);

  frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
  Drv_RunUntilIdle();
  ASSERT_TRUE(frame_->m_bFullScreen);
  Port_ShowInputPanel(1);
  Drv_RunUntilIdle();
  EXPECT_FALSE(frame_->m_bFullScreen);
  Port_ShowInputPanel(0);
  Drv_RunUntilIdle();
  EXPECT_TRUE(frame_->m_bFullScreen);
  frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN, 0);
  Drv_RunUntilIdle();
  EXPECT_FALSE(frame_->m_bFullScreen);
  prefs->v.fSoftkey = 0;
}

TEST_F(Program, ResizesAndRotation) {
  Start();
  CMainFrame::ResetSizeState();
  const int before = frame_->m_relayouts;
  frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, 294));  // the first always counts
  EXPECT_EQ(frame_->m_relayouts, before + 1);
  frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, 294));  // no change
  EXPECT_EQ(frame_->m_relayouts, before + 1);
  Shell_GetPreferences()->v.fWindowResize = 0;
  frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, 280));  // same width
  EXPECT_EQ(frame_->m_relayouts, before + 1);
  frame_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 214));  // turned
  EXPECT_EQ(frame_->m_relayouts, before + 2);
  EXPECT_EQ(frame_->m_cxFrame, 320);
  CRect url;
  frame_->m_urlCombo.GetWindowRect(&url);
  // The box keeps inside its band (the band keeps its width when turned).
  EXPECT_EQ(url.Width(), Shell_BarBandWidth(kUrlCombo) - 2 * 2);
}

TEST_F(Program, MessageBoxCutsLongTexts) {
  Start();
  const std::u16string text(300, u'x');
  Shell_MessageBox(frame_->m_hWnd, text.c_str(), u"Larkspan", MB_OK);
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().text.size(), 240u);
}

TEST_F(Program, EmptyFrameAt240x320) {
  Start();
  Drv_RunUntilIdle();
  ExpectScreenMatches("main_frame_240x320");
}

class WideProgram : public Program {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    Program::SetUp();
  }
};

TEST_F(WideProgram, EmptyFrameAt480x640) {
  Start();
  Drv_RunUntilIdle();
  ExpectScreenMatches("main_frame_480x640");
}

// Every bar shown: each box (field and drop button) lies whole inside the
// bar that holds it, with no scroll bar taking its width, at both sizes.
void ExpectBarBoxesWhole(CMainFrame* frame) {
  frame->ShowLocationBar(TRUE);
  frame->ShowFindBar(TRUE);
  frame->ShowAutoCruiseBar(TRUE);
  frame->ShowSearchBar(TRUE);
  Drv_RunUntilIdle();
  CRect screen;
  frame->GetWindowRect(&screen);
  for (CComboBox* box : std::initializer_list<CComboBox*>{
           &frame->m_urlCombo, &frame->m_findCombo, &frame->m_cruiseCombo, &frame->m_searchCombo,
           &frame->m_searchEngineList}) {
    SCOPED_TRACE(box->GetDlgCtrlID());
    EXPECT_TRUE(box->IsWindowVisible());
    CRect r, bar, client;
    box->GetWindowRect(&r);
    ::GetWindowRect(::GetParent(box->m_hWnd), &bar);
    box->GetClientRect(&client);
    EXPECT_EQ(client.Width(), r.Width()) << "a scroll bar beside the box";
    EXPECT_GT(r.left, bar.left);
    EXPECT_LT(r.right, bar.right);
    EXPECT_GE(r.top, bar.top);
    EXPECT_LE(r.bottom, bar.bottom);
    EXPECT_LT(r.right, screen.right);
  }
  frame->ShowAutoCruiseBar(FALSE);
}

TEST_F(Program, BarBoxesShowWhole) {
  Start();
  ExpectBarBoxesWhole(frame_);
}

TEST_F(WideProgram, BarBoxesShowWhole) {
  Start();
  ExpectBarBoxesWhole(frame_);
}

// The start-up shows the bars the "LocationBar" preference names: the
// location field with its Go and certificate buttons on one row across the
// top, the page below it; without the bit no bar takes room.
TEST_F(WideProgram, StartUpShowsTheLocationBarOnOneRow) {
  CPreferencesStore* prefs = Shell_GetPreferences();
  Start();
  ASSERT_NE(prefs, nullptr);
  EXPECT_NE(prefs->v.LocationBar & kBarLocation, 0);
  CRect field, go, cert, bands;
  frame_->m_locationBar.GetWindowRect(&field);
  frame_->m_goButtonBar.GetWindowRect(&go);
  frame_->m_certButtonBar.GetWindowRect(&cert);
  frame_->m_bands.GetWindowRect(&bands);
  EXPECT_TRUE(frame_->m_urlCombo.IsWindowVisible());
  EXPECT_EQ(go.top, field.top);
  EXPECT_EQ(cert.top, field.top);
  EXPECT_EQ(go.left, field.right);
  EXPECT_EQ(cert.left, go.right);
  // The bar's border takes a row above and below and a column at each side;
  // the band's line sits under the field.
  EXPECT_EQ(cert.right, bands.right - 1);
  EXPECT_EQ(field.top, bands.top + 1);
  EXPECT_EQ(bands.Height(), field.Height() + 1 + 2);
  // Turned off and applied again: the bar goes and gives its room back.
  prefs->v.LocationBar &= ~kBarLocation;
  frame_->ApplyBarPreferences();
  Drv_RunUntilIdle();
  frame_->m_bands.GetWindowRect(&bands);
  EXPECT_FALSE(frame_->m_urlCombo.IsWindowVisible());
  EXPECT_EQ(bands.Height(), 0);
}

}  // namespace
