// The main frame's commands and key routing in the running program, pages
// on loopback: the core's key table (Back, Forward, page scrolling, keys
// for the engine), arrow keys reaching the focus navigation with the table
// and direction the preferences choose, the tab accelerators, the Encoding
// menu rebuilding a KOI8-R page, the View menu's zoom, text size and
// images, the page's Select All, Copy and search, the browsing-mode
// commands, the operations that open files and save images, the held
// Action key, entering and leaving frames, and Connect/Disconnect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "device/files.h"
#include "device/framework/controls.h"
#include "device/kernel.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "engine/focus_navigator.h"
#include "engine/image_maps.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "engine/visited_store.h"
#include "html/frame_documents.h"
#include "markup/browsing_modes.h"
#include "net/tests/http_peers.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/webdata.h"
#include "port/files.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/preferences.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "shell/view_commands.h"
#include "shell/web_data.h"

namespace {

using shelltest::PageProgram;

// ---- What reached the engine and the navigator ----

int g_engine_keys = 0;
intptr_t CountingHook(ViewInputHooks*, HookEvent* event) {
  if ((event->flags & HOOK_FROM_ENGINE) == 0) ++g_engine_keys;
  return 0;  // not delivered: only counted
}

struct NavStep {
  FocusNavigator* table;
  int32_t direction;
};
std::vector<NavStep> g_steps;
intptr_t RecordingNavigator(FocusNavigator* navigator, EngineView*, int32_t direction) {
  g_steps.push_back({navigator, direction});
  return 0;
}
// The page side of navigation, as far as a step needs to reach the table's
// own function: a visible area.
int Geometry(void*, EngineView*, Rect* visible, int32_t* width, int32_t* height) {
  *visible = Rect{0, 0, 480, 600};
  *width = 480;
  *height = 600;
  return 1;
}

// An update that records what its handler decided.
struct RecordingUpdate : CCmdUI {
  BOOL enabled = -1;
  BOOL radio = -1;
  void Enable(BOOL on) override {
    enabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetRadio(BOOL on) override { radio = on; }
  void SetCheck(int on) override { check = on; }
  int check = -1;
};

class Commands : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    shelltest::WithServer<PageProgram>::SetUp();
  }
  void TearDown() override {
    Page_SetNavPageHooks(nullptr);
    Shell_ResetActionPressed();
    shelltest::WithServer<PageProgram>::TearDown();
  }
  // Serves the pages and opens the first; waits until it is built.
  void Open(const std::vector<std::pair<std::string, std::string>>& pages) {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    for (const auto& page : pages) files_.Write(page.first, page.second);
    ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
    Listen();
    core_->RelayoutViews(0);
    Load(pages.front().first);
  }
  void Load(const std::string& name) {
    const std::string page = Url(name);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == page && Built(); }));
  }
  std::string Shown() const {
    StrAtom shown = View() && Top() ? Frm_GetDocumentUrl(Top()) : nullptr;
    return shown ? Str_AtomText(shown) : "";
  }
  bool Built() const {
    return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
  }
  // The program's loop over what is queued now (the objects see each
  // message first, as the application's pump lets them).
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
      if (!AfxGetApp()->PumpMessage()) break;
    }
  }
  // Control with a key, through the program's loop.
  void ControlKey(uint32_t key) {
    Drv_KeyDown(VK_CONTROL);
    Pump();
    Drv_Key(key);
    Pump();
    Drv_KeyUp(VK_CONTROL);
    Pump();
  }
  // The command posted to the frame since the last call, 0 for none.
  uint32_t PostedCommand() {
    MSG msg;
    uint32_t command = 0;
    while (PeekMessageW(&msg, frame_->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      command = uint32_t(LOWORD(msg.wParam));
    return command;
  }
  std::string Title() const {
    StrBuf title = Eng_GetViewTitle(View());
    std::string text = title ? static_cast<const char*>(*title) : "";
    if (title) Mem_FreeBuffer(title);
    return text;
  }
  HWND PageWindow() const {
    CBrowserWindow* w = frame_->GetActiveBrowserWindow();
    return w ? w->m_frameView.window : nullptr;
  }
  void Command(uint32_t id) { frame_->SendMessage(WM_COMMAND, id, 0); }
  // What the frame's update handler of a command decided.
  RecordingUpdate Update(uint32_t id) {
    RecordingUpdate ui;
    ui.m_nID = id;
    ui.DoUpdate(frame_, FALSE);
    return ui;
  }
  // The page's selection as Copy leaves it on the clipboard ("" none).
  std::string CopiedText() {
    Dev_SetClipboardText(u"");
    Command(ID_EDIT_COPY);
    std::u16string text;
    Dev_GetClipboardText(&text);
    return Dev_Utf16ToUtf8(text);
  }
  std::string CopyAll() {
    ::SetFocus(PageWindow());
    Command(ID_EDIT_SELECT_ALL);
    return CopiedText();
  }
};

// ---- The core's key table ----

struct KeyRow {
  const char* name;
  uint32_t key;
  bool shift, control;
  uint32_t answer;  // kShellKeyToEngine or a scroll code
  bool engine;      // the engine saw the key
  uint32_t posted;  // the command posted to the frame, 0 none
};
const KeyRow kKeyRows[] = {
    {"Backspace", VK_BACK, false, false, kShellKeyToEngine, true, ID_NAV_BACK},
    {"Shift+Backspace", VK_BACK, true, false, kShellKeyToEngine, true, ID_NAV_FORWARD},
    {"Ctrl+Backspace", VK_BACK, false, true, kShellKeyToEngine, true, ID_NAV_FORWARD},
    {"PageUp", VK_PRIOR, false, false, SB_PAGEUP, false, 0},
    {"PageDown", VK_NEXT, false, false, SB_PAGEDOWN, false, 0},
    {"End", VK_END, false, false, SB_BOTTOM, false, 0},
    {"Home", VK_HOME, false, false, SB_TOP, false, 0},
    {"Up", VK_UP, false, false, kShellKeyToEngine, true, 0},
    {"Ctrl+Up", VK_UP, false, true, SB_PAGEUP, false, 0},
    {"Ctrl+Down", VK_DOWN, false, true, SB_PAGEDOWN, false, 0},
    {"Ctrl+Left", VK_LEFT, false, true, SB_TOP, false, 0},
    {"Ctrl+Right", VK_RIGHT, false, true, SB_BOTTOM, false, 0},
    {"Left", VK_LEFT, false, false, kShellKeyToEngine, true, 0},
    {"a letter", 'A', false, false, kShellKeyToEngine, true, 0},
};

TEST_F(Commands, TheCoreMapsBackForwardAndScrollingAndPassesTheRest) {
  Start();
  ASSERT_TRUE(Eng_SetInputHook(&core_->m_inputHooks, HOOK_KEY_DOWN, CountingHook));
  for (const KeyRow& row : kKeyRows) {
    SCOPED_TRACE(row.name);
    if (row.shift) Drv_KeyDown(VK_SHIFT);
    if (row.control) Drv_KeyDown(VK_CONTROL);
    Drv_RunUntilIdle();
    PostedCommand();
    g_engine_keys = 0;
    EXPECT_EQ(core_->OnKeyDown(row.key, 1, 0), row.answer);
    EXPECT_EQ(g_engine_keys, row.engine ? 1 : 0);
    EXPECT_EQ(PostedCommand(), row.posted);
    if (row.control) Drv_KeyUp(VK_CONTROL);
    if (row.shift) Drv_KeyUp(VK_SHIFT);
    Drv_RunUntilIdle();
  }
  Eng_SetInputHook(&core_->m_inputHooks, HOOK_KEY_DOWN, Eng_InputDefaultHook);
}

// A blank pages the view and never reaches the engine.
TEST_F(Commands, ABlankPagesTheViewInsteadOfTyping) {
  Start();
  ASSERT_TRUE(Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, CountingHook));
  g_engine_keys = 0;
  core_->OnChar(u' ', 1, 0);
  core_->OnChar(0x3000, 1, 0);
  EXPECT_EQ(g_engine_keys, 0);
  core_->OnChar(u'x', 1, 0);
  EXPECT_EQ(g_engine_keys, 1);
  Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, Eng_InputDefaultHook);
}

// Enter on the page goes to the engine once, as the character that
// activates the focused item; its own character message is not sent again.
TEST_F(Commands, EnterOnThePageActivatesThroughTheEngine) {
  Open({{"a.html", "<html><body><a href='b.html'>link</a></body></html>"}});
  ASSERT_TRUE(Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, CountingHook));
  ::SetFocus(PageWindow());
  g_engine_keys = 0;
  Drv_Key(VK_RETURN);
  Drv_RunUntilIdle();
  EXPECT_EQ(g_engine_keys, 1);
  EXPECT_EQ(Shell_ActionPressed(), 0);
  Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, Eng_InputDefaultHook);
}

// The Action key: a short press (Action, then the Enter it sends)
// activates the focused item through the engine once and leaves no press
// marked; Action alone activates nothing.
TEST_F(Commands, AShortPressOfTheActionKeyActivatesTheFocusedItem) {
  constexpr uint32_t kActionKey = 0x86;  // the device's Action (centre) key
  Open({{"a.html", "<html><body><a href='b.html'>link</a></body></html>"}});
  ASSERT_TRUE(Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, CountingHook));
  ::SetFocus(PageWindow());
  g_engine_keys = 0;
  Drv_Key(kActionKey);
  Drv_RunUntilIdle();
  EXPECT_EQ(g_engine_keys, 0) << "Action alone";
  EXPECT_EQ(Shell_ActionPressed(), 0);
  Drv_Key(kActionKey);
  Drv_Key(VK_RETURN);
  Drv_RunUntilIdle();
  EXPECT_EQ(g_engine_keys, 1) << "a short press activates";
  EXPECT_EQ(Shell_ActionPressed(), 0);
  Eng_SetInputHook(&core_->m_inputHooks, HOOK_CHAR, Eng_InputDefaultHook);
}

// A held Action key (its key down with no key up behind it is a hold at
// the screen's centre) marks the press; the Enter that follows opens the
// page's context menu at the focused link instead of following it.
TEST_F(Commands, AHeldActionKeyThenEnterOpensThePageMenu) {
  constexpr uint32_t kActionKey = 0x86;
  Open({{"a.html", "<html><body><a href='b.html'>link</a></body></html>"},
        {"b.html", "<html><body>b</body></html>"}});
  ::SetFocus(PageWindow());
  Drv_Key(VK_DOWN);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Top()->focused_record != 0 && Idle(); }));
  Drv_KeyDown(kActionKey);
  Drv_RunUntilIdle();
  EXPECT_EQ(Shell_ActionPressed(), 1) << "a hold marks the press";
  Drv_KeyUp(kActionKey);
  bool shown = false;
  Drv_Key(VK_RETURN);
  Drv_Call([&] {
    shown = Afx_TrackingMenuWindow() != nullptr;
    EndMenu();
  });
  Drv_RunUntilIdle();
  EXPECT_TRUE(shown) << "no context menu";
  EXPECT_EQ(Shell_ActionPressed(), 0);
  Drv_RunUntilIdle();
  EXPECT_EQ(Shown(), Url("a.html")) << "the link was followed";
}

// Smart frames (on by default): on a frameset page a character enters the
// highlighted frame; Back then leaves the frame and stays on the page, and
// only the next Back asks for the step back in history.
TEST_F(Commands, ACharacterEntersTheHighlightedFrameAndBackLeavesIt) {
  Open({{"a.html", "<html><body><p>first</p></body></html>"},
        {"f.html",
         "<html><frameset cols='50%,50%'><frame src='l.html' name='l'>"
         "<frame src='r.html' name='r'></frameset></html>"},
        {"l.html", "<html><body><a href='a.html'>left</a></body></html>"},
        {"r.html", "<html><body><a href='a.html'>right</a></body></html>"}});
  Load("f.html");
  ASSERT_TRUE(shelltest::RunUntil([&] {
    FrameRecord* child = Top()->first_child;
    return child && child->next_sibling && Html_FrameDocumentBuilt(child) &&
           Html_FrameDocumentBuilt(child->next_sibling) && Idle();
  }));
  ASSERT_NE(Top()->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET), 0u);
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  ::SetFocus(PageWindow());
  // Down moves the highlight from the page onto its first frame.
  Drv_Key(VK_DOWN);
  Drv_RunUntilIdle();
  ASSERT_NE(w->m_pHighlighted, nullptr);
  FrameRecord* highlighted = w->m_pHighlighted->frame;
  ASSERT_NE(highlighted, nullptr);
  EXPECT_EQ(highlighted->parent, Top()) << "no frame highlighted";
  EXPECT_EQ(View()->active_frame, nullptr);
  Drv_Type(u"x");
  Drv_RunUntilIdle();
  EXPECT_EQ(View()->active_frame, highlighted) << "the character did not enter the frame";
  // The entered frame's window covers the page, in full screen as out of it.
  auto covers_page = [&] {
    RECT page{}, entered{};
    ::GetClientRect(w->m_container.m_hWnd, &page);
    ::GetWindowRect(highlighted->drawing_target->window, &entered);
    return page.bottom > 0 && entered.right - entered.left == page.right &&
           entered.bottom - entered.top == page.bottom;
  };
  ASSERT_NE(highlighted->drawing_target, nullptr);
  EXPECT_TRUE(covers_page());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "into full screen" : "out of full screen");
    Command(ID_FULL_SCREEN);
    Drv_RunUntilIdle();
    EXPECT_TRUE(covers_page()) << "the entered frame kept its size";
  }
  EXPECT_EQ(Update(ID_NAV_BACK).enabled, TRUE);
  // Back asks the engine for no history step while a frame is entered.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  Command(ID_NAV_BACK);
  EXPECT_EQ(Eng_GetMessageCount(GetEngine()), 0) << "Back went back in history";
  EXPECT_EQ(View()->active_frame, nullptr) << "Back did not leave the frame";
  Drv_RunUntilIdle();
  EXPECT_EQ(Shown(), Url("f.html"));
  // Nothing entered: Back posts the step back in history.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  Command(ID_NAV_BACK);
  EXPECT_GT(Eng_GetMessageCount(GetEngine()), 0) << "Back did not go back in history";
}

// ---- Connect/Disconnect against a scripted connection manager ----

// The status each kind of request ends in.
struct ConnectScript {
  uint32_t free_probe, any_probe, dial;
  std::vector<std::string> calls;
  std::map<DevHandle, uint32_t> status;
};
ConnectScript* g_connect = nullptr;

const ShellConnectionManager kScriptedManager = {
    [](const char16_t*, DevGuid* destination) -> int32_t {
      *destination = {};
      return 0;
    },
    [](const ShellConnectionRequest* request, DevHandle* connection) -> int32_t {
      ConnectScript& s = *g_connect;
      const uint32_t status = !request->test_only ? s.dial
                              : request->free_only ? s.free_probe
                                                   : s.any_probe;
      s.calls.push_back(!request->test_only ? "dial" : request->free_only ? "probe free" : "probe any");
      *connection = CreateEventW(1, 1, nullptr);
      s.status[*connection] = status;
      return 0;
    },
    [](DevHandle connection, uint32_t* status) -> int32_t {
      *status = g_connect->status[connection];
      return 0;
    },
    [](DevHandle connection, int32_t) -> int32_t { return CloseHandle(connection) ? 0 : -1; },
    [](DevHandle, ShellProxyConfig*) -> int32_t { return -1; },
    60000,
};

// The command-bar button's image.
int32_t ConnectButtonImage(CMainFrame* frame) {
  for (int i = 0; i < frame->m_commandBar.GetButtonCount(); ++i) {
    if (frame->m_commandBar.GetItemID(i) != ID_CONNECT) continue;
    TBBUTTON button = {};
    frame->m_commandBar.SendMessage(TB_GETBUTTON, WPARAM(i), LPARAM(&button));
    return button.iBitmap;
  }
  return -1;
}

TEST_F(Commands, ConnectFollowsTheConnectionItFinds) {
  constexpr uint32_t kOn = kConnStatusConnected, kOff = 0x21;  // 0x21: failed
  constexpr int32_t kUnchanged = -2;
  const struct {
    const char* what;
    uint32_t free_probe, any_probe, dial;
    int32_t image;    // the button's image afterwards
    bool dialled, told;  // a dial ran; "Disconnected" was shown
  } kCases[] = {
      {"zero-cost connection: nothing", kOn, kOn, kOn, kUnchanged, false, false},
      {"no connection: connects", kOff, kOff, kOn, 7, true, false},
      {"no connection, the dial fails", kOff, kOff, kOff, 3, true, false},
      {"a connection: disconnects", kOff, kOn, kOn, 3, false, true},
  };
  app_->m_strAppName = kShellProfileName;
  app_->SetRegistryKey(kShellMaker);
  ASSERT_TRUE(app_->WriteProfileInt(u"BrowserPref", u"WM5Menu", 0));
  Start();
  ASSERT_NE(frame_->m_commandBar.m_hWnd, nullptr) << "classic mode";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ConnectScript script{c.free_probe, c.any_probe, c.dial, {}, {}};
    g_connect = &script;
    Shell_SetConnectionManager(&kScriptedManager);
    Shell_ResetNetConnection();
    Shell_SetAutoDialup(1);
    Shell_SetDialogOnDial(0);
    constexpr int32_t kMarker = 11;  // an image neither state uses
    frame_->m_commandBar.SendMessage(TB_CHANGEBITMAP, ID_CONNECT, kMarker);
    const size_t prompts = Drv_Prompts().size();
    Command(ID_CONNECT);
    Drv_RunUntilIdle();
    EXPECT_EQ(ConnectButtonImage(frame_), c.image == kUnchanged ? kMarker : c.image);
    const bool dialled =
        std::find(script.calls.begin(), script.calls.end(), "dial") != script.calls.end();
    EXPECT_EQ(dialled, c.dialled);
    const bool told = Drv_Prompts().size() > prompts &&
                      Drv_Prompts().back().text == u"Disconnected from\nthe network." &&
                      Drv_Prompts().back().caption == u"Disconnected" &&
                      (Drv_Prompts().back().type & MB_ICONINFORMATION) != 0;
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(Drv_Prompts().size() > prompts, c.told) << "another message";
    // The update enables the button again.
    EXPECT_EQ(Update(ID_CONNECT).enabled, TRUE);
    Shell_ResetNetConnection();
    Shell_SetConnectionManager(nullptr);
    g_connect = nullptr;
  }
}

// ---- Keys on the page reach the focus navigation ----

struct NavRow {
  const char* name;
  int32_t key_mode;
  int32_t by_left_right;
  bool highlighted;  // a frame window carries the highlight
  uint32_t key;
  bool shift;
  int table;          // 1 step, 2 second, 3 page table; 0 no step
  int32_t direction;  // NAV_*
  uint32_t posted;    // command still queued afterwards (those posted have run)
};
const NavRow kNavRows[] = {
    {"mode 0 Down", 0, 0, false, VK_DOWN, false, 3, NAV_DOWN, 0},
    {"mode 0 Up", 0, 0, false, VK_UP, false, 3, NAV_UP, 0},
    {"mode 1 Down", 1, 0, false, VK_DOWN, false, 2, NAV_DOWN, 0},
    {"mode 2 Up", 2, 0, false, VK_UP, false, 1, NAV_UP, 0},
    {"mode 2 Up as previous", 2, 1, false, VK_UP, false, 1, NAV_LEFT, 0},
    {"mode 1 Down as next", 1, 1, false, VK_DOWN, false, 2, NAV_RIGHT, 0},
    {"mode 0 Down stays down", 0, 1, false, VK_DOWN, false, 3, NAV_DOWN, 0},
    {"Tab", 0, 0, false, VK_TAB, false, 2, NAV_RIGHT, 0},
    {"Shift+Tab", 0, 0, false, VK_TAB, true, 2, NAV_LEFT, 0},
    {"Left without a highlight", 2, 0, false, VK_LEFT, false, 0, 0, 0},
    {"Right without a highlight", 2, 1, false, VK_RIGHT, false, 0, 0, 0},
    {"mode 2 Left", 2, 0, true, VK_LEFT, false, 1, NAV_LEFT, 0},
    {"mode 0 Right", 0, 0, true, VK_RIGHT, false, 3, NAV_RIGHT, 0},
    {"Left goes back", 2, 1, true, VK_LEFT, false, 0, 0, 0},
    {"Right goes forward", 2, 1, true, VK_RIGHT, false, 0, 0, 0},
    {"a letter", 0, 0, false, 'Q', false, 0, 0, 0},
};

TEST_F(Commands, KeysOnThePageReachTheNavigatorWithTheirDirection) {
  Open({{"links.html",
         "<html><body><a href='a.html'>one</a><br><a href='b.html'>two</a></body></html>"}});
  NavPageHooks hooks{};
  hooks.geometry = Geometry;
  Page_SetNavPageHooks(&hooks);
  FocusNavigator* tables[] = {nullptr, &core_->m_navStep, &core_->m_navSecond, &core_->m_navPage};
  for (int i = 1; i <= 3; ++i) {
    tables[i]->mode = NAV_MODE_CUSTOM;
    tables[i]->custom = RecordingNavigator;
  }
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  ASSERT_NE(PageWindow(), nullptr);
  for (const NavRow& row : kNavRows) {
    SCOPED_TRACE(row.name);
    prefs->v.fKeyMode = row.key_mode;
    prefs->v.fFwdBackByRightLeft = row.by_left_right;
    w->m_pHighlighted = row.highlighted ? &w->m_frameView : nullptr;
    ::SetFocus(PageWindow());
    g_steps.clear();
    if (row.shift) Drv_KeyDown(VK_SHIFT);
    Drv_KeyDown(row.key);
    Drv_RunUntilIdle();
    const uint32_t posted = PostedCommand();
    Drv_KeyUp(row.key);
    if (row.shift) Drv_KeyUp(VK_SHIFT);
    Drv_RunUntilIdle();
    EXPECT_EQ(posted, row.posted);
    if (row.table == 0) {
      EXPECT_TRUE(g_steps.empty());
      continue;
    }
    ASSERT_EQ(g_steps.size(), 1u);
    EXPECT_EQ(g_steps[0].table, tables[row.table]);
    EXPECT_EQ(g_steps[0].direction, row.direction);
  }
  w->m_pHighlighted = nullptr;
}

// ---- Tabs ----

TEST_F(Commands, ControlKeysOpenSwitchAndCloseTabs) {
  Open({{"a.html", "<html><body>a</body></html>"}});
  ::SetFocus(PageWindow());
  ControlKey('D');  // one tab: nothing closes
  EXPECT_EQ(frame_->m_tabWindows.size(), 1u);
  ControlKey('N');
  ASSERT_TRUE(shelltest::RunUntil([&] { return frame_->m_tabWindows.size() == 2; }));
  EXPECT_EQ(frame_->m_nActiveTab, 1);
  ControlKey('T');
  EXPECT_EQ(frame_->m_nActiveTab, 0);
  EXPECT_EQ(Shown(), Url("a.html"));
  ControlKey('T');
  EXPECT_EQ(frame_->m_nActiveTab, 1);
  Command(ID_PREVIOUS_TAB);
  EXPECT_EQ(frame_->m_nActiveTab, 0);
  Command(ID_PREVIOUS_TAB);  // before the first: the last
  EXPECT_EQ(frame_->m_nActiveTab, 1);
  // The browser's own listener lets a window close.
  core_->m_listener = &core_->m_requestListener;
  ControlKey('D');
  ASSERT_TRUE(shelltest::RunUntil([&] { return frame_->m_tabWindows.size() == 1; }));
  EXPECT_EQ(Shown(), Url("a.html"));
}

// ---- Encoding ----

TEST_F(Commands, AKoi8PageChosenFromEncodingShowsCyrillic) {
  // "мир" in KOI8-R, in a page that declares no charset.
  const std::string koi = "\xcd\xc9\xd2";
  const std::string mir = "\xd0\xbc\xd0\xb8\xd1\x80";
  Open({{"koi.html", "<html><head><title>" + koi + "</title></head><body><p>" + koi + " " + koi +
                         "</p><form><input name=q value=typed></form></body></html>"}});
  auto source_charset = [&] {
    DomTree* tree = Html_FrameDocumentTree(Top());
    return tree ? tree->sourceCharset : -1;
  };
  EXPECT_NE(Title(), mir);
  EXPECT_NE(source_charset(), 18);
  Command(33041);  // Cyrillic (KOI8-R)
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == mir && Built(); }));
  EXPECT_EQ(source_charset(), 18);
  EXPECT_EQ(Eng_GetFrameCharset(Top()), 18);
  // The check mark follows the charset the page was read in, on one item.
  EXPECT_EQ(Update(33041).check, 1);
  EXPECT_EQ(Update(ID_ENCODING_AUTO).check, 0);
  EXPECT_EQ(Update(33035).check, 0);
  EXPECT_EQ(Shown(), Url("koi.html"));
  RepaintAll();
  shelltest::ExpectScreenMatches("commands_koi8_480x640");
  // Auto-detect goes back to the page's own reading.
  Command(33034);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() != mir && Built(); }));
}

// CJK pages made by iconv, chosen from Encoding: the title reads back as
// the text iconv encoded, the frame reports the charset and its item
// carries the check mark.
std::string IconvEncode(const std::string& utf8, const char* codec) {
  char path[] = "/tmp/lark_iconv_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool wrote = write(fd, utf8.data(), utf8.size()) == ssize_t(utf8.size());
  close(fd);
  std::string out;
  if (wrote) {
    const std::string command = std::string("iconv -f UTF-8 -t ") + codec + " " + path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      if (pclose(pipe) != 0) out.clear();
    }
  }
  unlink(path);
  return out;
}

TEST_F(Commands, CjkPagesChosenFromEncodingReadAsIconvWroteThem) {
  const struct {
    const char* codec;
    uint32_t command;
    int32_t charset;
    const char* text;
  } cases[] = {
      {"SHIFT_JIS", 33035, CS_SHIFT_JIS,
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe9\xa0\x81"},
      {"EUC-KR", 33040, CS_EUC_KR, "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xeb\xac\xb8\xec\x84\x9c"},
      {"BIG5", 33038, CS_BIG5, "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87"},
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (const auto& c : cases) {
    const std::string title = IconvEncode(c.text, c.codec);
    ASSERT_FALSE(title.empty()) << "iconv cannot write " << c.codec;
    pages.push_back({std::string(c.codec) + ".html", "<html><head><title>" + title +
                                                         "</title></head><body><p>" + title +
                                                         "</p></body></html>"});
  }
  Open(pages);
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    Load(std::string(c.codec) + ".html");
    if (HasFatalFailure()) return;
    Command(c.command);
    ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == c.text && Built(); })) << Title();
    EXPECT_EQ(Eng_GetFrameCharset(Top()), c.charset);
    EXPECT_EQ(Update(c.command).check, 1);
    EXPECT_EQ(Update(ID_ENCODING_AUTO).check, 0);
  }
}

// ---- View commands ----

TEST_F(Commands, ZoomStepsStayWithinTheirRange) {
  const struct {
    int current, step, expected;
  } rows[] = {{100, 25, 125}, {475, 25, 500}, {490, 25, 500}, {500, 25, 500},
              {50, -25, 25},  {30, -25, 25},  {25, -25, 25},  {520, -25, 495}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.current) + " by " + std::to_string(r.step));
    EXPECT_EQ(Shell_SteppedZoom(r.current, r.step), r.expected);
  }
}

// Deleting the history empties the visited-link store; deleting the form
// autocomplete list deletes every saved value but the kept ones.
TEST_F(Commands, ClearingVisitedLinksAndSavedFormData) {
  Open({{"a.html", "<html><body><a href=b.html>b</a></body></html>"}});
  EngineInstance* engine = GetEngine();
  StrAtom url = Str_AtomFromCStr(Url("a.html").c_str());
  ASSERT_NE(url, nullptr);
  ASSERT_NE(Frm_VisitedLookup(Eng_InstanceVisitedStore(engine), url), nullptr);
  Shell_ClearVisited();
  EXPECT_EQ(Frm_VisitedLookup(Eng_InstanceVisitedStore(engine), url), nullptr);

  WebDataStore* store = Shell_GetWebDataStore();
  ASSERT_NE(store, nullptr);
  StrAtom control = Str_AtomFromCStr("q");
  auto add = [&](const char* value) {
    StrBuf text = Str_BufFromCStr(value);
    EXPECT_EQ(Store_AddInputValue(store, url, nullptr, nullptr, control, text), 1);
    Mem_FreeBuffer(text);
    return store->most_recent;
  };
  add("typed");
  WebDataEntry* kept = add("kept");
  ASSERT_NE(kept, nullptr);
  Store_KeepEntry(store, kept);
  add("more");
  Shell_ClearSavedFormData();
  std::vector<std::string> left;
  for (WebDataEntry* e = store->most_recent; e; e = e->older)
    left.push_back(
        e->value ? std::string(static_cast<const char*>(*e->value), size_t(Str_BufLength(e->value)))
                 : "");
  EXPECT_EQ(left, std::vector<std::string>{"kept"});
  Store_ClearInputHistory(store);
  Store_UnkeepEntry(store, kept);
  Store_ClearInputHistory(store);
  Str_AtomRelease(control);
  Str_AtomRelease(url);
}

TEST_F(Commands, TheViewTablesNameTheirValues) {
  int32_t charset = 0;
  ASSERT_TRUE(Shell_CharsetOfCommand(33041, &charset));
  EXPECT_EQ(charset, 18);
  ASSERT_TRUE(Shell_CharsetOfCommand(33034, &charset));
  EXPECT_EQ(charset, -1);
  ASSERT_TRUE(Shell_CharsetOfCommand(32930, &charset));
  EXPECT_EQ(charset, 3);
  EXPECT_FALSE(Shell_CharsetOfCommand(33053, &charset));
  const struct {
    int32_t charset;
    uint32_t command;
  } marks[] = {{18, 33041}, {1, 33035},  {3, 32930}, {31, 33048},
               {-1, 33034}, {99, 33034}, {5, 33034}};
  for (const auto& m : marks)
    EXPECT_EQ(Shell_EncodingCommandOfCharset(m.charset), m.command) << m.charset;
  EXPECT_EQ(Shell_TextSizeLevelOfCommand(32808), 4);
  EXPECT_EQ(Shell_TextSizeLevelOfCommand(32812), 0);
  EXPECT_EQ(Shell_ZoomOfCommand(33031), 400);
  EXPECT_EQ(Shell_ZoomOfCommand(33032), 0);
  EXPECT_EQ(Shell_DisplayModeOfCommand(32914), 2);
  EXPECT_EQ(Shell_BrowsingModeOfCommand(33020), 2);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(Shell_CanvasOfCommand(33053, &w, &h));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  ASSERT_TRUE(Shell_CanvasOfCommand(33059, &w, &h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
}

TEST_F(Commands, ZoomAndTextSizeLayOutOnlyWhenTheyChange) {
  Open({{"a.html", "<html><body>zoom</body></html>"}});
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  auto messages = [] { return Eng_GetMessageCount(GetEngine()); };
  // The level and zoom in effect: nothing is laid out.
  Command(33025);  // 100 %
  EXPECT_EQ(messages(), 0);
  Command(ID_TEXT_LARGEST + 2);  // Medium, the start level
  EXPECT_EQ(messages(), 0);
  Command(ID_ZOOM_IN);
  EXPECT_EQ(w->GetZoom(), 125);
  EXPECT_GT(messages(), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Built(); }));
  Command(33031);  // 400 %, no menu item
  Command(ID_ZOOM_IN);
  Command(ID_ZOOM_IN);
  Command(ID_ZOOM_IN);
  Command(ID_ZOOM_IN);
  EXPECT_EQ(w->GetZoom(), 500);
  Command(33022);  // 25 %
  Command(ID_ZOOM_OUT);
  EXPECT_EQ(w->GetZoom(), 25);
  Command(ID_TEXT_LARGEST);
  EXPECT_EQ(w->GetTextSizeLevel(), 4);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Built(); }));
}

// The View menu's zoom scales a picture as it scales the page: a 40x20
// picture without a size of its own takes a quarter of its pixels at 50 %
// and half as much again each way at 125 %.
TEST_F(Commands, ZoomScalesPicturesWithThePage) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no scratch folder";
  bool made = false;
  const std::string out = files_.Run(
      "import struct, sys, zlib\n"
      "def chunk(kind, data):\n"
      "    body = kind + data\n"
      "    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))\n"
      "rows = b''.join(b'\\0' + b'\\xff\\0\\0' * 40 for _ in range(20))\n"
      "png = (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 40, 20, 8, 2, 0, "
      "0, 0))\n"
      "       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n"
      "open(sys.argv[1], 'wb').write(png)\n",
      "'" + files_.folder() + "/red.png'", &made);
  ASSERT_TRUE(made) << out;
  files_.Write("pic.html",
               "<html><body style='margin:0;background:#fff'><img src='red.png'></body></html>");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
  Listen();
  core_->RelayoutViews(0);
  Load("pic.html");
  auto red = [&] {
    RepaintAll();
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    int n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        const COLORREF c = Drv_Pixel(x, y);
        n += (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && ((c >> 16) & 0xFF) < 60;
      }
    return n;
  };
  const struct {
    uint32_t command;
    int pixels;
  } zooms[] = {{33025, 40 * 20}, {33023, 20 * 10}, {33026, 50 * 25}, {33025, 40 * 20}};
  for (const auto& z : zooms) {
    SCOPED_TRACE(z.command);
    Command(z.command);
    int seen = -1;
    EXPECT_TRUE(shelltest::RunUntil([&] { return Built() && (seen = red()) == z.pixels; }))
        << seen << " red pixels";
  }
}

// A link laid out as a block with a height follows from a tap anywhere in
// its box, not only on its text.
TEST_F(Commands, ABlockLinkFollowsFromATapAnywhereInItsBox) {
  Open({{"block.html",
         "<html><body style='margin:0'><a href='next.html' "
         "style='display:block;height:120px;background:#ddd'>go</a></body></html>"},
        {"next.html", "<html><body>next</body></html>"}});
  RECT r = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
  // Far from the word "go" at the box's top left: its right part, low down.
  Drv_Tap(r.left + (r.right - r.left) * 3 / 4, r.top + 100);
  EXPECT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("next.html") && Built(); }))
      << Shown();
}

TEST_F(Commands, DisplayModesAndImagesSetTheViewFlags) {
  Open({{"a.html", "<html><body>modes</body></html>"}});
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  Command(ID_DISPLAY_SMART_FIT);
  EXPECT_TRUE(w->IsSmartFit());
  EXPECT_TRUE(w->IsJustFit());
  Command(ID_DISPLAY_JUST_FIT);
  EXPECT_FALSE(w->IsSmartFit());
  EXPECT_TRUE(w->IsJustFit());
  Command(ID_DISPLAY_NORMAL);
  EXPECT_FALSE(w->IsSmartFit());
  EXPECT_FALSE(w->IsJustFit());
  // Images off: animations keep their flag, and their item is disabled.
  ASSERT_TRUE(Eng_ViewImagesShown(View()));
  Command(ID_SHOW_IMAGES);
  EXPECT_FALSE(Eng_ViewImagesShown(View()));
  EXPECT_TRUE(Eng_ViewAnimationsOn(View()));
  RecordingUpdate ui;
  ui.m_nID = ID_ENABLE_ANIMATIONS;
  ui.DoUpdate(frame_, FALSE);
  EXPECT_EQ(ui.enabled, FALSE);
  Command(ID_SHOW_IMAGES);
  EXPECT_TRUE(Eng_ViewImagesShown(View()));
  Command(ID_ENABLE_ANIMATIONS);
  EXPECT_FALSE(Eng_ViewAnimationsOn(View()));
  Command(ID_CANVAS_640);
  EXPECT_EQ(w->m_frameView.virtual_width, 640);
  EXPECT_EQ(w->m_frameView.virtual_height, 480);
  Command(ID_CANVAS_DISABLE);
  EXPECT_EQ(w->m_frameView.virtual_width, -1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Built(); }));
}

// ---- Navigation commands ----

TEST_F(Commands, BackspaceGoesBackAndReloadStopFollowsTheLoad) {
  Open({{"a.html", "<html><body><p>first</p></body></html>"},
        {"b.html", "<html><body><p>second</p></body></html>"}});
  Load("b.html");
  ::SetFocus(PageWindow());
  Drv_Key(VK_BACK);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("a.html") && Built(); }));
  Drv_KeyDown(VK_SHIFT);
  Drv_Key(VK_BACK);
  Drv_KeyUp(VK_SHIFT);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("b.html") && Built(); }));
  // Left and Right go back and forward by the preference, while a frame
  // window carries the highlight.
  CPreferencesStore* prefs = Shell_GetPreferences();
  prefs->v.fFwdBackByRightLeft = 1;
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  w->m_pHighlighted = &w->m_frameView;
  Drv_Key(VK_LEFT);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("a.html") && Built(); }));
  w->m_pHighlighted = &w->m_frameView;
  Drv_Key(VK_RIGHT);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("b.html") && Built(); }));
  w->m_pHighlighted = nullptr;
  prefs->v.fFwdBackByRightLeft = 0;
  // Idle: Reload/Stop reloads.
  Command(ID_NAV_RELOAD_STOP);
  EXPECT_GT(View()->pending_loads, 0);
  // Loading: it stops, and what is shown stays.
  Command(ID_NAV_RELOAD_STOP);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Shown(), Url("b.html"));
}

TEST_F(Commands, CloseWindowWithOneTabDoesNothing) {
  Open({{"a.html", "<html><body>only</body></html>"}});
  // The finished load refreshed the soft-key bar for the page.
  EXPECT_EQ(frame_->m_searchDialogBar.m_shownOnce, 1);
  RecordingUpdate ui;
  ui.m_nID = ID_CLOSE_WINDOW;
  ui.DoUpdate(frame_, FALSE);
  EXPECT_EQ(ui.enabled, FALSE);
  Command(ID_CLOSE_WINDOW);
  Drv_RunUntilIdle();
  EXPECT_EQ(frame_->m_tabWindows.size(), 1u);
  // An insecure page has no certificate to show.
  ui.m_nID = ID_CERTIFICATE;
  ui.DoUpdate(frame_, FALSE);
  EXPECT_EQ(ui.enabled, FALSE);
}

// Closing the active window shows the page of the window that comes to the
// front in the address bar, not the closed window's address.
TEST_F(Commands, CloseWindowLeavesTheShownPagesAddressInTheBar) {
  Open({{"a.html", "<html><body>first window</body></html>"},
        {"b.html", "<html><body>second window</body></html>"}});
  // The browser's own listener: it keeps the bar and closes windows.
  core_->m_listener = &core_->m_requestListener;
  frame_->ShowLocationBar(TRUE);
  Command(ID_NEW_WINDOW);
  ASSERT_TRUE(shelltest::RunUntil([&] { return frame_->m_tabWindows.size() == 2u && Idle(); }));
  Load("b.html");
  EXPECT_EQ(Dev_Utf16ToUtf8(Shell_GetLocationBarUrl()), Url("b.html"));
  Command(ID_CLOSE_WINDOW);
  ASSERT_TRUE(shelltest::RunUntil([&] { return frame_->m_tabWindows.size() == 1u && Idle(); }));
  EXPECT_EQ(Shown(), Url("a.html"));
  EXPECT_EQ(Dev_Utf16ToUtf8(Shell_GetLocationBarUrl()), Url("a.html"));
}

// Running out of memory stops the pages, warns once and gives the soft-key
// bar and the active window back for the page shown.
TEST_F(Commands, ReportingLowMemoryRefreshesTheBarForThePage) {
  Open({{"a.html", "<html><body>page</body></html>"}});
  frame_->m_searchDialogBar.m_shownOnce = 0;
  core_->m_errorShown = 0;
  core_->ReportLowMemory();
  EXPECT_EQ(core_->m_errorShown, 1);
  EXPECT_EQ(frame_->m_searchDialogBar.m_shownOnce, 1);
  // Reported again in the same period: no second warning, no refresh.
  frame_->m_searchDialogBar.m_shownOnce = 0;
  core_->ReportLowMemory();
  EXPECT_EQ(frame_->m_searchDialogBar.m_shownOnce, 0);
}

// Stopping every window for low memory also drops a load that was asked
// for but is still queued, so no page starts after the stop.
TEST_F(Commands, StoppingAllWindowsDropsTheLoadsStillQueued) {
  Open(
      {{"a.html", "<html><body>page</body></html>"}, {"b.html", "<html><body>next</body></html>"}});
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("b.html")).c_str())), 1);
  ASSERT_GT(Eng_GetMessageCount(GetEngine()), 0);
  core_->StopAllWindows();
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Shown(), Url("a.html"));
}

// ---- Files and images ----

TEST_F(Commands, ImageSaveNamesStayInTheirFolder) {
  const struct {
    const char* url;
    const char* type;
    const char* base;
    const char* extension;
  } rows[] = {
      {"http://h/pics/photo.JPEG", "image/jpeg", "photo", ".JPEG"},
      {"http://h/pics/photo.JPEG", "image/png", "photo", ".png"},
      {"http://h/pics/photo.jpe", "image/jpeg", "photo", ".jpe"},
      {"http://h/pics/noext", "text/plain", "noext", ""},
      {"http://h/pics/noext", "image/gif", "noext", ".gif"},
      {"http://h/a/b.c/anim.MNG?x=1#y", "video/x-mng", "anim", ".MNG"},
      {"http://h/my%20picture.bmp", "image/bmp", "my picture", ".bmp"},
      {"http://h/..%5C..%5Cwin.ini", "text/plain", "win", ".ini"},
      {"http://h/x%2F..%2F..%2Fetc%2Fpasswd", "text/plain", "passwd", ""},
      {"http://h/c%3A%5Cboot.gif", "image/gif", "boot", ".gif"},
      {"http://h/..", "image/png", "", ".png"},
      {"http://h/", "image/png", "", ".png"},
      {"http://h/a%3Fb.gif", "image/gif", "a", ".gif"},
      {"photo.gif", "image/gif", "photo", ".gif"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    std::string base, extension;
    EXPECT_EQ(Shell_GetImageSaveName(r.url, r.type, &base, &extension), 1);
    EXPECT_EQ(base, r.base);
    EXPECT_EQ(extension, r.extension);
  }
  // The whole name is bounded, with the type's extension added to a long
  // path too; the base name gives way, and never in a UTF-8 sequence.
  struct Long {
    std::string url;
    const char* type;
    size_t base_size;
    const char* extension;
  };
  const std::string e_acute = "\xC3\xA9";
  const Long longs[] = {
      {"http://h/" + std::string(2000, 'a') + ".gif", "", 258, ""},
      {"/" + std::string(258, 'a'), "image/gif", 255, ".gif"},
      {"http://h/" + std::string(300, 'a'), "image/jpeg", 255, ".jpg"},
      {"http://h/" + std::string(250, 'a') + ".png", "image/png", 250, ".png"},
      {"http://h/" + std::string(254, 'a') + e_acute, "image/gif", 254, ".gif"},
      {"http://h/" + std::string(300, '.'), "image/gif", 0, ".gif"},
  };
  for (const Long& l : longs) {
    SCOPED_TRACE(l.url.size());
    std::string base, extension;
    EXPECT_EQ(Shell_GetImageSaveName(l.url, l.type, &base, &extension), 1);
    EXPECT_EQ(base.size(), l.base_size);
    EXPECT_EQ(extension, l.extension);
    EXPECT_LE(base.size() + extension.size(), 259u);
  }
}

TEST_F(Commands, OnlyACompleteImageReplacesTheTargetFile) {
  Start();
  const CString path(u"\\My Documents\\saved.png");
  Port_MakeFolder("/My Documents");
  ASSERT_EQ(Shell_SaveImageToFile(path, "old", 3, 1), 1);
  // Still arriving: nothing is written and the old file stays.
  EXPECT_EQ(Shell_SaveImageToFile(path, "new image", 9, 0), 0);
  char bytes[16] = {};
  PortFile file = Port_FileOpen("/My Documents/saved.png", PORT_FILE_READ | PORT_FILE_OPEN);
  ASSERT_NE(file, PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileRead(file, bytes, sizeof bytes), 3);
  Port_FileClose(file);
  EXPECT_EQ(std::string(bytes), "old");
  ASSERT_EQ(Shell_SaveImageToFile(path, "new image", 9, 1), 1);
  file = Port_FileOpen("/My Documents/saved.png", PORT_FILE_READ | PORT_FILE_OPEN);
  ASSERT_NE(file, PORT_INVALID_FILE);
  EXPECT_EQ(Port_FileRead(file, bytes, sizeof bytes), 9);
  Port_FileClose(file);
  // No temporary is left behind.
  EXPECT_EQ(Port_FileOpen("/My Documents/saved.png.part", PORT_FILE_READ | PORT_FILE_OPEN),
            PORT_INVALID_FILE);
  // A folder that does not exist: a file error.
  EXPECT_EQ(Shell_SaveImageToFile(CString(u"\\Nowhere\\x.png"), "x", 1, 1), 0);
}

TEST_F(Commands, LocalFilesOpenAsFileAddressesOrSavedPages) {
  Start();
  EXPECT_EQ(Shell_FileUrl(CString(u"\\My Documents\\a.htm")),
            CString(u"file:///My Documents/a.htm"));
  Port_MakeFolder("/My Documents");
  // An empty saved page is not opened and nothing is said.
  PortFile file = Port_FileOpen("/My Documents/a.MHT", PORT_FILE_WRITE | PORT_FILE_REPLACE);
  ASSERT_NE(file, PORT_INVALID_FILE);
  Port_FileClose(file);
  const size_t prompts = Drv_Prompts().size();
  EXPECT_EQ(Shell_OpenFile(CString(u"\\My Documents\\a.MHT")), 0);
  EXPECT_EQ(Drv_Prompts().size(), prompts);
  // A saved page that cannot be read says so.
  file = Port_FileOpen("/My Documents/a.MHT", PORT_FILE_WRITE | PORT_FILE_REPLACE);
  Port_FileWrite(file, "MIME", 4);
  Port_FileClose(file);
  EXPECT_EQ(Shell_OpenSavedPage(CString(u"\\My Documents\\a.MHT")), 0);
  ASSERT_EQ(Drv_Prompts().size(), prompts + 1);
  EXPECT_EQ(Drv_Prompts().back().text, u"Cannot open file.");
  // Not a saved page, and a folder: refused.
  EXPECT_EQ(Shell_OpenSavedPage(CString(u"\\My Documents\\a.htm")), 0);
  EXPECT_EQ(Shell_OpenFile(CString(u"\\My Documents")), 0);
}

// ---- The page's selection, copy and search ----

// With the focus on the page, Select All takes the whole page and Copy
// puts its paragraphs on the clipboard, one line each (the last block's
// end included).
TEST_F(Commands, SelectAllAndCopyPutThePageTextOnTheClipboard) {
  Open({{"p.html", "<html><body><p>First paragraph.</p><p>Second one.</p></body></html>"}});
  ::SetFocus(PageWindow());
  EXPECT_EQ(Update(ID_EDIT_COPY).enabled, FALSE);
  EXPECT_EQ(Update(ID_EDIT_SELECT_ALL).enabled, TRUE);
  Command(ID_EDIT_SELECT_ALL);
  EXPECT_EQ(Eng_HasSelection(View()), 1);
  EXPECT_EQ(Update(ID_EDIT_COPY).enabled, TRUE);
  EXPECT_EQ(CopiedText(), "First paragraph.\r\nSecond one.\r\n");
}

// Find next finds the text without regard to case, a repeat the next one;
// past the last the search wraps to the first, and find previous before the
// first to the last; a word the page lacks beeps.
TEST_F(Commands, FindNextAndPreviousWrapAndAMissBeeps) {
  Open({{"f.html", "<html><body><p>apple one</p><p>Apple two</p><p>pear</p></body></html>"}});
  Command(ID_PAGE_SEARCH);
  ASSERT_NE(frame_->m_findCombo.m_hWnd, nullptr);
  frame_->m_findCombo.SetWindowText(u"apple");
  const uint32_t beeps = Dev_GetMessageBeeps();
  Command(ID_FIND_NEXT);
  EXPECT_EQ(frame_->m_findFlags, 3u);
  EXPECT_EQ(CopiedText(), "apple");
  Command(ID_FIND_NEXT);
  EXPECT_EQ(CopiedText(), "Apple");
  Command(ID_FIND_NEXT);
  EXPECT_EQ(CopiedText(), "apple");
  EXPECT_EQ(Dev_GetMessageBeeps(), beeps);
  frame_->m_findCombo.SetWindowText(u"Apple");
  Command(ID_FIND_PREVIOUS);
  EXPECT_EQ(frame_->m_findFlags, 2u);
  EXPECT_EQ(CopiedText(), "Apple");
  EXPECT_EQ(Dev_GetMessageBeeps(), beeps);
  frame_->m_findCombo.SetWindowText(u"plum");
  Command(ID_FIND_NEXT);
  EXPECT_EQ(Dev_GetMessageBeeps(), beeps + 1);
  // An empty text searches nothing.
  frame_->m_findCombo.SetWindowText(u"");
  Command(ID_FIND_NEXT);
  EXPECT_EQ(Dev_GetMessageBeeps(), beeps + 1);
  Command(ID_FIND_CLOSE);
}

// ---- Browsing modes ----

// Text Browsing builds the page again with its cells as runs of text on
// one line; Full Browsing brings the table back. The radio mark follows.
TEST_F(Commands, BrowsingModeCommandsBuildThePageAgainInTheirMode) {
  Open({{"t.html",
         "<html><body><table border=1><tr><td>Tea</td><td>2.50</td></tr></table></body></html>"}});
  EXPECT_EQ(View()->layout_mode, DOC_MODE_FULL);
  EXPECT_EQ(Update(ID_MODE_FULL).radio, TRUE);
  EXPECT_EQ(Update(ID_MODE_TEXT).radio, FALSE);
  const std::string full = CopyAll();
  EXPECT_NE(full.find("Tea"), std::string::npos);
  Command(ID_MODE_TEXT);
  EXPECT_EQ(View()->layout_mode, DOC_MODE_TEXT);
  std::string text;
  ASSERT_TRUE(shelltest::RunUntil([&] {
    if (Top()->layout_mode != DOC_MODE_TEXT || !Built()) return false;
    text = CopyAll();
    return text != full;
  })) << full;
  // The cells are spans: their texts run on in one line.
  EXPECT_EQ(text, "Tea2.50\r\n") << full;
  EXPECT_EQ(Update(ID_MODE_TEXT).radio, TRUE);
  EXPECT_EQ(Update(ID_MODE_FULL).radio, FALSE);
  Command(ID_MODE_FULL);
  EXPECT_EQ(View()->layout_mode, DOC_MODE_FULL);
  ASSERT_TRUE(shelltest::RunUntil(
      [&] { return Top()->layout_mode == DOC_MODE_FULL && Built() && CopyAll() == full; }));
}

// ---- Arrow keys on a served page ----

constexpr char kThreeLinks[] =
    "<html><body><p><a id=a1 href=a.html>one</a></p><p><a id=a2 href=b.html>two</a></p>"
    "<p><a id=a3 href=c.html>three</a></p></body></html>";

// With the program's own key routing and the page's own navigation, Down
// moves the focus ring from link to link.
TEST_F(Commands, DownMovesTheFocusFromLinkToLink) {
  Open({{"links.html", kThreeLinks}});
  auto named = [&](const char* name) {
    PageObject* page = &Top()->page;
    const CellRef entry = Page_LookupName(page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
    return entry != 0 ? CellRef(Page_NameEntry(page, entry)->element) : CellRef(0);
  };
  auto focused = [&]() -> std::string {
    if (Top()->focused_record == 0) return "";
    const PageElementRecord* r = Page_ElementAt(&Top()->page, CellRef(Top()->focused_record));
    for (const char* name : {"a1", "a2", "a3"})
      if (r != nullptr && r->box == named(name)) return name;
    return "?";
  };
  ::SetFocus(PageWindow());
  EXPECT_EQ(focused(), "");
  for (const char* expected : {"a1", "a2", "a3"}) {
    SCOPED_TRACE(expected);
    Drv_Key(VK_DOWN);
    ASSERT_TRUE(shelltest::RunUntil([&] { return focused() == expected && Idle(); }))
        << "focused " << focused();
  }
}

// The focused link comes back where the reader left it: after a reload,
// after the page is built again in a new layout mode, and after going
// back to the page.
TEST_F(Commands, TheFocusedLinkComesBackAfterAReloadAndAHistoryVisit) {
  Open({{"links.html", kThreeLinks}, {"a.html", "<html><body><p>first</p></body></html>"}});
  auto focused = [&]() -> std::string {
    if (Top()->focused_record == 0) return "";
    PageObject* page = &Top()->page;
    const PageElementRecord* r = Page_ElementAt(page, CellRef(Top()->focused_record));
    for (const char* name : {"a1", "a2", "a3"}) {
      const CellRef entry = Page_LookupName(page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
      if (r != nullptr && entry != 0 && r->box == CellRef(Page_NameEntry(page, entry)->element))
        return name;
    }
    return "?";
  };
  Load("links.html");
  ::SetFocus(PageWindow());
  for (int i = 0; i < 2; ++i) Drv_Key(VK_DOWN);
  ASSERT_TRUE(shelltest::RunUntil([&] { return focused() == "a2" && Idle(); })) << focused();
  const struct {
    const char* how;
    std::function<void()> go;
  } visits[] = {
      {"reload", [&] { Command(ID_NAV_RELOAD); }},
      {"built again in its layout mode",
       [&] {
         const FrameReformat record = {FRAME_REFORMAT_LAYOUT_MODE, 0, {-1, -1}};
         Frm_ReformatTree(Top(), &record);
       }},
      {"back",
       [&] {
         Load("a.html");
         ::SetFocus(PageWindow());
         Drv_Key(VK_BACK);
       }},
  };
  for (const auto& visit : visits) {
    SCOPED_TRACE(visit.how);
    visit.go();
    ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == Url("links.html") && Built(); }));
    EXPECT_TRUE(shelltest::RunUntil([&] { return focused() == "a2" && Idle(); })) << focused();
  }
}

// A focus move that carries an offset scrolls the page by it: the viewport
// and the frame's own copy of the position move together.
TEST_F(Commands, AFocusMoveByAnOffsetScrollsTheViewWithIt) {
  std::string tall = "<html><body><p><a href=a.html>one</a></p>";
  for (int i = 0; i < 80; ++i) tall += "<p>line</p>";
  Open({{"tall.html", tall + "</body></html>"}});
  PageObject* page = &Top()->page;
  CellRef link = 0;
  for (CellRef r = Page_ElementRecordAt(page, 0), n = 0; r != 0 && link == 0;
       r = Page_ElementRecordAt(page, int32_t(++n)))
    if (Page_FindChildRecord(page, r, 0, PNR_LINK) != 0) link = r;
  ASSERT_NE(link, 0u);
  Viewport* viewport = Frm_GetViewport(Top());
  ASSERT_EQ(viewport->scroll_y, 0);
  Page_SetFocus(View(), Top(), intptr_t(link), 0, 40, 0);
  EXPECT_EQ(viewport->scroll_y, 40);
  int32_t x = -1, y = -1;
  Frm_GetScrollPosition(Top(), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 40);
}

// Paste into an edit field: a password field takes the clipboard's text as
// its whole new text, an ordinary field inserts it at the caret; an empty
// clipboard leaves a password field as it was. Paste is enabled in either.
TEST_F(Commands, PasteReplacesAPasswordFieldAndInsertsIntoAnOrdinaryOne) {
  Open({{"p.html", "<html><body><p>fields</p></body></html>"}});
  const struct {
    uint32_t style;
    const char16_t* clipboard;
    const char16_t* expected;
  } cases[] = {
      {ES_PASSWORD, u"secret", u"secret"},
      {ES_PASSWORD, u"", u"old"},
      {0, u"new", u"oldnew"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.expected));
    HWND field = CreateWindowExW(0, WC_EDIT, u"old", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 100, 20,
                                 PageWindow(), 0, nullptr, nullptr);
    ASSERT_NE(field, nullptr);
    ::SetFocus(field);
    ASSERT_EQ(::GetFocus(), field);
    SendMessageW(field, EM_SETSEL, 3, 3);
    ASSERT_EQ(Dev_SetClipboardText(c.clipboard), 1);
    EXPECT_EQ(Update(ID_EDIT_PASTE).enabled, TRUE);
    Command(ID_EDIT_PASTE);
    char16_t text[32] = {};
    GetWindowTextW(field, text, 32);
    EXPECT_EQ(std::u16string(text), c.expected);
    DestroyWindow(field);
  }
}

}  // namespace
