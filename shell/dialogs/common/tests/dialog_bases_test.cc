// Dialogs, property sheets and the full-screen view on the headless screen,
// windowed and full screen, on a 96-dpi and a 192-dpi screen.
#include "shell/dialogs/common/dialog_bases.h"

#include <string>
#include <vector>

#include "device/framework/shell.h"
#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

enum : uint32_t {
  IDD_ASK = 500,
  IDD_PAGE_A = 501,
  IDD_PAGE_B = 502,
  IDC_TEXT = 1000,
  IDS_QUESTION = 600,
  IDS_CAPTION = 601,
};

constexpr uint32_t kTab = WS_TABSTOP | WS_VISIBLE;
constexpr AfxDialogItem kAskItems[] = {
    {WC_EDIT, u"", IDC_TEXT, kTab | WS_BORDER, 4, 4, 100, 12},
    {WC_BUTTON, u"OK", IDOK, kTab | BS_DEFPUSHBUTTON, 4, 40, 40, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kTab | BS_PUSHBUTTON, 60, 40, 40, 12},
};
constexpr AfxDialogItem kPageItems[] = {
    {WC_EDIT, u"", IDC_TEXT, kTab | WS_BORDER, 4, 4, 100, 12},
};
constexpr AfxDialogTemplate kDialogs[] = {
    {IDD_ASK, u"Ask", 0, 120, 60, kAskItems, 3},
    {IDD_PAGE_A, u"General", 0, 160, 150, kPageItems, 1},
    {IDD_PAGE_B, u"Advanced", 0, 160, 150, kPageItems, 1},
};
constexpr AfxStringEntry kStrings[] = {
    {IDS_QUESTION, u"Delete this bookmark?"},
    {IDS_CAPTION, u"Bookmarks"},
};
constexpr AfxMenuItem kOkCancel[] = {
    {u"OK", IDOK, 0, nullptr, 0},
    {u"Cancel", IDCANCEL, 0, nullptr, 0},
};
constexpr AfxMenuTemplate kMenus[] = {{SHELL_IDM_SHEET_MENU_BAR, kOkCancel, 2}};
const AfxResourceSet kResources = {u"shell.exe", kStrings, 2, kDialogs, 3, kMenus, 1, nullptr, 0};
// The same without the sheets' menu bar.
const AfxResourceSet kNoMenuResources = {u"bare.exe", kStrings, 2,       kDialogs, 3,
                                         nullptr,     0,        nullptr, 0};

struct Screen {
  int32_t width, height;  // pixels
  int32_t bar;            // task-bar and menu-bar height: (26 * dpi + 48) / 96
};
constexpr Screen kScreens[] = {{240, 320, 26}, {480, 640, 52}};

// What the shell would install: records the calls.
struct HostLog {
  std::vector<std::string> calls;
  int answer = IDOK;
};
HostLog* g_log = nullptr;
const ShellDialogHost kRecordingHost = {
    [](const char16_t* text, const char16_t* caption, uint32_t style) {
      g_log->calls.push_back("box:" + Dev_Utf16ToUtf8(caption) + ":" + Dev_Utf16ToUtf8(text) + ":" +
                             std::to_string(style));
      return g_log->answer;
    },
    [] { g_log->calls.push_back("show-url"); },
    [] { g_log->calls.push_back("close-drop-down"); },
    [] {
      g_log->calls.push_back("refresh-input-panel");
      return 0;
    },
};

class DialogBases : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    g_log = &log_;
  }
  void TearDown() override {
    Stop();
    Shell_SetDialogHost(nullptr);
    Port_SetInputPanelShell(nullptr);
    g_log = nullptr;
    DeviceRootTest::TearDown();
  }
  // A headless screen with a windowed main frame between the task bar and
  // the menu bar.
  void Start(const Screen& screen, const AfxResourceSet* resources = &kResources) {
    ASSERT_EQ(Drv_Start(screen.width, screen.height), 1);
    Afx_SetProgramResources(resources);
    Port_ResetHost();
    main_ = new CFrameWnd;
    ASSERT_TRUE(main_->Create(nullptr, u"Larkspan", WS_POPUP | WS_VISIBLE,
                              CRect(0, screen.bar, screen.width, screen.height - screen.bar)));
    app_.m_pMainWnd = main_;
    Port_Host()->main_window = main_->m_hWnd;
    // The shell's input-panel conditions: a main window and the automatic setting.
    PortInputPanelShell shell = {[](void*) { return 1; }, [](void*) { return 1; }, nullptr};
    Port_SetInputPanelShell(&shell);
    Drv_RunUntilIdle();
  }
  void Stop() {
    if (!Ui_IsStarted()) return;
    if (main_ && main_->m_hWnd) main_->DestroyWindow();  // deletes itself
    main_ = nullptr;
    app_.m_pMainWnd = nullptr;
    Port_ResetHost();
    Shell_Reset();
    AfxDeleteTempMap();
    Drv_Stop();
  }
  static CRect WindowRect(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return CRect(r);
  }
  // Runs the queued input and messages through the framework's
  // pre-translation (soft keys, dialog keys), as its loops do.
  static void Pump() {
    MSG msg;
    for (int guard = 0; guard < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      if (msg.message == WM_QUIT) break;
      if (!Afx_PreTranslate(nullptr, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    Drv_RunUntilIdle();
  }
  static bool PanelShown() {
    SIPINFO info = {};
    info.cbSize = sizeof info;
    return SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) && (info.fdwFlags & SIPF_ON);
  }

  CWinApp app_{u"Larkspan"};
  CFrameWnd* main_ = nullptr;  // deletes itself when destroyed
  HostLog log_;
};

// A dialog that notes its rectangle once it is set up.
class CAskDialog : public CBrowserFloatingDialog {
 public:
  CAskDialog() : CBrowserFloatingDialog(IDD_ASK) {}
  CRect at_init;  // where OnInitDialog left it
  int init_calls = 0;
  BOOL OnInitDialog() override {
    BOOL r = CBrowserFloatingDialog::OnInitDialog();
    ++init_calls;
    GetWindowRect(&at_init);
    return r;
  }
};

TEST_F(DialogBases, DialogWindowedIsCentredAtItsTemplateSize) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    Start(screen);
    Port_ForceInputPanel(1);
    ASSERT_TRUE(PanelShown());
    CAskDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_ASK));
    Drv_RunUntilIdle();
    RECT size = AfxDialogUnitsToPixels(0, 0, 120, 60);
    CRect r = WindowRect(dialog.m_hWnd);
    EXPECT_EQ(r.Width(), size.right);
    EXPECT_EQ(r.Height(), size.bottom);
    // Centred over the main window.
    CRect frame = WindowRect(main_->m_hWnd);
    EXPECT_EQ(r.left, frame.left + (frame.Width() - r.Width()) / 2);
    EXPECT_EQ(r.top, frame.top + (frame.Height() - r.Height()) / 2);
    EXPECT_FALSE(PanelShown());
    EXPECT_TRUE(Shell_IsTaskBarShown());
    EXPECT_TRUE(Shell_IsSipButtonShown());
    dialog.DestroyWindow();
    Stop();
  }
}

TEST_F(DialogBases, DialogFullScreenGrowsUpOverTheTaskBar) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    Start(screen);
    ASSERT_EQ(Shell_MenuBarHeight(), screen.bar);
    Port_Host()->full_screen = 1;
    // No task bar is drawn, so the work area is the whole screen.
    CRect work(Afx_GetWorkArea());
    ASSERT_EQ(work, CRect(0, 0, screen.width, screen.height));
    CAskDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_ASK));
    Drv_RunUntilIdle();
    // Sized over the work area; moving its top edge up over the hidden task
    // bar's place stops at the top of the screen, and the bottom edge stays
    // at the screen's foot.
    EXPECT_EQ(WindowRect(dialog.m_hWnd), CRect(0, 0, screen.width, screen.height));
    EXPECT_FALSE(Shell_IsTaskBarShown());
    EXPECT_FALSE(Shell_IsSipButtonShown());
    EXPECT_EQ(GetForegroundWindow(), dialog.m_hWnd);
    dialog.DestroyWindow();
    Stop();
  }
}

TEST_F(DialogBases, DialogFullScreenNeverLeavesTheScreen) {
  // The main frame went full screen first, hiding the task bar: the work
  // area already starts at the top, and the dialog stays on the screen.
  Start(kScreens[0]);
  auto* view = new CBrowserFullScreenView;
  ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), main_,
                           AFX_IDW_PANE_FIRST));
  view->ToggleFullScreen();
  Port_Host()->full_screen = view->IsFullScreen();
  ASSERT_FALSE(Shell_IsTaskBarShown());
  CAskDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_ASK));
  EXPECT_EQ(WindowRect(dialog.m_hWnd), CRect(0, 0, 240, 320));
  dialog.DestroyWindow();
}

TEST_F(DialogBases, ModalDialogRunsWindowedAndFullScreen) {
  for (int full : {0, 1}) {
    SCOPED_TRACE(full);
    Start(kScreens[1]);
    Port_Host()->full_screen = full;
    CAskDialog dialog;
    Drv_Type(u"abc");
    Drv_Key(VK_RETURN);  // the default button
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.init_calls, 1);
    if (full) {
      EXPECT_EQ(dialog.at_init, CRect(0, 0, 480, 640));
    } else {
      RECT size = AfxDialogUnitsToPixels(0, 0, 120, 60);
      EXPECT_EQ(dialog.at_init.Width(), size.right);
      EXPECT_EQ(dialog.at_init.top, 52 + (640 - 104 - size.bottom) / 2);
    }
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    Stop();
  }
}

class CPage : public CPropertyPage {
 public:
  explicit CPage(UINT id) : CPropertyPage(id) {}
  int applied = 0;
  BOOL OnApply() override {
    ++applied;
    return TRUE;
  }
};

// The pages live in a base of their own: the framework's sheet still
// looks at its pages while it is destroyed.
struct OptionsPages {
  CPage general{IDD_PAGE_A};
  CPage advanced{IDD_PAGE_B};
};

// A sheet that adds its pages from its constructor, as the shell's do.
class COptionsSheet : public OptionsPages, public CBrowserPropertySheet {
 public:
  COptionsSheet() : CBrowserPropertySheet(u"Options") {
    sheet_value_ = 7;
    AddPages();
  }
  void AddPages() override {
    AddPage(&general);
    AddPage(&advanced);
  }
  int32_t Value() const { return sheet_value_; }
};

TEST_F(DialogBases, SheetResetsTheLocationBarAndHasItsMenuBar) {
  for (int full : {0, 1}) {
    SCOPED_TRACE(full);
    Start(kScreens[0]);
    Shell_SetDialogHost(&kRecordingHost);
    if (full) {
      // Full screen as the main frame sets it.
      Port_Host()->full_screen = 1;
      SHFullScreen(main_->m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    }
    HWND bar = nullptr;
    {
      COptionsSheet sheet;
      EXPECT_EQ(log_.calls, (std::vector<std::string>{"show-url", "close-drop-down"}));
      EXPECT_EQ(sheet.GetPageCount(), 2);
      EXPECT_EQ(sheet.Value(), 7);
      ASSERT_TRUE(sheet.Create());
      Drv_RunUntilIdle();
      bar = sheet.MenuBar();
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(SHFindMenuBar(sheet.m_hWnd), bar);
      EXPECT_TRUE(IsWindowVisible(bar));
      EXPECT_EQ(WindowRect(bar), CRect(0, 320 - 26, 240, 320));
      // Over the work area (from the top: no task bar is drawn), ending
      // above its soft keys so that its tabs show.
      EXPECT_EQ(WindowRect(sheet.m_hWnd), CRect(0, 0, 240, 320 - 26));
      Port_ForceInputPanel(1);
      // The soft key presses the bar's "OK": every page shown is applied.
      Drv_Key(VK_TSOFT1);
      Pump();
      EXPECT_EQ(sheet.general.applied, 1);
      EXPECT_EQ(sheet.m_nModalResult, IDOK);
    }
    // The sheet's end took its bar along and gave the main window the focus
    // with the input panel down.
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(GetFocus(), main_->m_hWnd);
    EXPECT_FALSE(PanelShown());
    Stop();
    log_.calls.clear();
  }
}

TEST_F(DialogBases, ModalSheetAndASheetWithoutMenuBar) {
  for (const AfxResourceSet* resources : {&kResources, &kNoMenuResources}) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(resources->name));
    Start(kScreens[1], resources);
    {
      COptionsSheet sheet;
      Drv_Key(VK_RETURN);  // OK from the page
      EXPECT_EQ(sheet.DoModal(), IDOK);
      EXPECT_EQ(sheet.general.applied, 1);
      EXPECT_EQ(sheet.MenuBar() != nullptr, resources == &kResources);
    }
    EXPECT_EQ(GetFocus(), main_->m_hWnd);
    Stop();
  }
}

TEST_F(DialogBases, FrameRect) {
  for (const Screen& screen : kScreens) {
    Start(screen);
    RECT r;
    EXPECT_EQ(CRect(Shell_GetFrameRect(&r, TRUE)), CRect(0, 0, screen.width, screen.height));
    EXPECT_EQ(CRect(r), CRect(0, 0, screen.width, screen.height));
    EXPECT_EQ(CRect(Shell_GetFrameRect(&r, FALSE)),
              CRect(0, screen.bar, screen.width, screen.height - screen.bar));
    Stop();
  }
}

// Counts the layouts applied.
class CCountingView : public CBrowserFullScreenView {
 public:
  int applied = 0;
  void ApplyFullScreen() override {
    ++applied;
    CBrowserFullScreenView::ApplyFullScreen();
  }
};

TEST_F(DialogBases, FullScreenViewLaysTheMainWindowOut) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    Start(screen);
    SHMENUBARINFO info = {};
    info.cbSize = sizeof info;
    info.hwndParent = main_->m_hWnd;
    info.nToolBarId = SHELL_IDM_SHEET_MENU_BAR;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    auto* view = new CCountingView;  // deletes itself with its window
    ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), main_,
                             AFX_IDW_PANE_FIRST));
    CRect windowed(0, screen.bar, screen.width, screen.height - screen.bar);
    CRect whole(0, 0, screen.width, screen.height);
    EXPECT_FALSE(view->IsFullScreen());

    view->ToggleFullScreen();
    EXPECT_TRUE(view->IsFullScreen());
    EXPECT_EQ(WindowRect(main_->m_hWnd), whole);
    EXPECT_FALSE(IsWindowVisible(info.hwndMB));
    EXPECT_FALSE(Shell_IsTaskBarShown());
    EXPECT_FALSE(Shell_IsSipButtonShown());

    // The Full Screen command toggles back.
    view->SendMessage(WM_COMMAND, SHELL_ID_TOGGLE_FULL_SCREEN);
    EXPECT_FALSE(view->IsFullScreen());
    EXPECT_EQ(WindowRect(main_->m_hWnd), windowed);
    EXPECT_TRUE(IsWindowVisible(info.hwndMB));
    EXPECT_TRUE(Shell_IsTaskBarShown());
    EXPECT_TRUE(Shell_IsSipButtonShown());

    // Setting the flag does not apply it; activation does, once, after the
    // activation itself was handled.
    view->SetFullScreen(TRUE);
    int before = view->applied;
    EXPECT_EQ(WindowRect(main_->m_hWnd), windowed);
    view->OnActivateView(TRUE, view, nullptr);
    EXPECT_EQ(view->applied, before);
    Drv_RunUntilIdle();
    EXPECT_EQ(view->applied, before + 1);
    EXPECT_EQ(WindowRect(main_->m_hWnd), whole);
    view->OnActivateView(FALSE, nullptr, view);
    Drv_RunUntilIdle();
    EXPECT_EQ(view->applied, before + 1);

    // Without a main window there is nothing to lay out.
    app_.m_pMainWnd = nullptr;
    EXPECT_EQ(view->SetFrameFullScreen(info.hwndMB, FALSE), 0);
    app_.m_pMainWnd = main_;
    Stop();
  }
}

TEST_F(DialogBases, MessageBoxesAndFocus) {
  Start(kScreens[0]);
  // Without the shell's box the framework's own shows over the main window.
  Drv_AnswerPrompts({IDCANCEL});
  EXPECT_EQ(Shell_FrameMessageBox(u"Plain", u"Title", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].text, u"Plain");
  EXPECT_EQ(Drv_Prompts()[0].caption, u"Title");

  Shell_SetDialogHost(&kRecordingHost);
  CAskDialog dialog;
  log_.answer = IDOK;
  EXPECT_EQ(Shell_DialogMessageBox(&dialog, u"Text", u"Cap", 0x121), IDOK);
  EXPECT_EQ(Shell_DialogMessageBoxById(&dialog, IDS_QUESTION, IDS_CAPTION, 0x121), IDOK);
  EXPECT_EQ(Shell_DialogMessageBoxById(&dialog, 9999, 9998, MB_OK), IDOK);  // missing: empty
  EXPECT_EQ(log_.calls,
            (std::vector<std::string>{"box:Cap:Text:289", "box:Bookmarks:Delete this bookmark?:289",
                                      "box:::0"}));
  Shell_IgnoreNotification(&dialog, nullptr, nullptr);

  // Edit fields raise and lower the input panel.
  Shell_DialogShowInputPanel(&dialog);
  EXPECT_TRUE(PanelShown());
  Shell_DialogHideInputPanel(&dialog);
  EXPECT_FALSE(PanelShown());

  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 50, 20), main_, 5));
  edit.SetFocus();
  Port_ForceInputPanel(1);
  Shell_ReturnFocusToFrame();
  EXPECT_EQ(GetFocus(), main_->m_hWnd);
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(Shell_GetMainWnd(), main_);
}

}  // namespace
