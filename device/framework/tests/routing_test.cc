// Message maps up the class chain, command routing from the frame through
// the view and document to the application, command-state updates of menus
// and tool bars, menu tracking by keys and pen, the application object.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "device/framework/tests/fixture.h"
#include "device/ui/font.h"

// The classes live outside an anonymous namespace: their run-time records
// are registered by name.
static std::vector<std::string> g_log;

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp(u"Larkspan33") {}
  void OnAbout() { g_log.push_back("app:about"); }
  void OnBack() { g_log.push_back("app:back"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_CMD_BACK, OnBack)
ON_COMMAND(57664, OnAbout)
END_MESSAGE_MAP()

class CTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTestDoc)
 public:
  void OnForward() { g_log.push_back("doc:forward"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
BEGIN_MESSAGE_MAP(CTestDoc, CDocument)
ON_COMMAND(ID_CMD_FORWARD, OnForward)
END_MESSAGE_MAP()

class CBaseView : public CView {
  DECLARE_DYNAMIC(CBaseView)

 public:
  void OnKeyDown(UINT key, UINT, UINT) { g_log.push_back("base:key " + std::to_string(key)); }
  void OnBack() { g_log.push_back("view:back"); }
  BOOL back_enabled = TRUE;
  void OnUpdateBack(CCmdUI* ui) { ui->Enable(back_enabled); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CBaseView, CView)
BEGIN_MESSAGE_MAP(CBaseView, CView)
ON_WM_KEYDOWN()
ON_COMMAND(ID_CMD_BACK, OnBack)
ON_UPDATE_COMMAND_UI(ID_CMD_BACK, OnUpdateBack)
END_MESSAGE_MAP()

class CTestView : public CBaseView {
  DECLARE_DYNCREATE(CTestView)
 public:
  int zoom = ID_CMD_ZOOM_SMALL;
  void OnChar(UINT c, UINT, UINT) { g_log.push_back("view:char " + std::to_string(c)); }
  void OnZoom(UINT id) { zoom = int(id); }
  void OnUpdateZoom(CCmdUI* ui) { ui->SetRadio(int(ui->m_nID) == zoom); }
  void OnInitialUpdate() override { g_log.push_back("view:initial"); }
  LRESULT OnUser(WPARAM w, LPARAM) {
    g_log.push_back("view:user " + std::to_string(w));
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestView, CBaseView)
BEGIN_MESSAGE_MAP(CTestView, CBaseView)
ON_WM_CHAR()
ON_COMMAND_RANGE(ID_CMD_ZOOM_SMALL, ID_CMD_ZOOM_LARGE, OnZoom)
ON_UPDATE_COMMAND_UI_RANGE(ID_CMD_ZOOM_SMALL, ID_CMD_ZOOM_LARGE, OnUpdateZoom)
ON_MESSAGE(WM_USER + 1, OnUser)
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CTestFrame)
 public:
  void OnSub() { g_log.push_back("frame:sub"); }
  void OnBack() { g_log.push_back("frame:back"); }
  // A question's own loop: the window is closed while it runs.
  LRESULT OnAsk(WPARAM, LPARAM) {
    PostMessage(WM_CLOSE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    g_log.push_back(m_hWnd != nullptr ? "frame:asked, still open" : "frame:asked, closed");
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_COMMAND(ID_CMD_SUB, OnSub)
ON_COMMAND(ID_CMD_BACK, OnBack)
ON_MESSAGE(WM_USER + 2, OnAsk)
END_MESSAGE_MAP()

class FrameworkApp : public FrameworkUi {
 protected:
  void SetUp() override {
    FrameworkUi::SetUp();
    g_log.clear();
    app_ = new CTestApp;
    app_->AddDocTemplate(new CSingleDocTemplate(
        IDS_TITLE, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView)));
    CCommandLineInfo info;
    app_->ParseCommandLine(info);
    ASSERT_TRUE(app_->ProcessShellCommand(info));
    frame_ = static_cast<CTestFrame*>(app_->m_pMainWnd);
    ASSERT_NE(frame_, nullptr);
    view_ = static_cast<CTestView*>(frame_->GetActiveView());
    ASSERT_NE(view_, nullptr);
    Pump();
  }
  void TearDown() override {
    if (app_->m_pMainWnd) app_->m_pMainWnd->DestroyWindow();
    delete app_;
    FrameworkUi::TearDown();
  }
  CTestApp* app_ = nullptr;
  CTestFrame* frame_ = nullptr;
  CTestView* view_ = nullptr;
};

TEST_F(FrameworkApp, DocumentFrameAndView) {
  EXPECT_EQ(g_log, std::vector<std::string>({"view:initial"}));
  CString title;
  frame_->GetWindowText(title);
  EXPECT_EQ(title, u"Larkspan v3.3");  // the first line of the template's string
  EXPECT_TRUE(view_->IsKindOf(RUNTIME_CLASS(CView)));
  EXPECT_TRUE(view_->GetDocument()->IsKindOf(RUNTIME_CLASS(CTestDoc)));
  EXPECT_EQ(view_->GetParentFrame(), frame_);
  EXPECT_EQ(GetFocus(), view_->m_hWnd);
  CRect client, pane;
  frame_->GetClientRect(&client);
  view_->GetWindowRect(&pane);
  EXPECT_EQ(client.Width(), 240);
  EXPECT_EQ(pane.Width(), client.Width());
  EXPECT_EQ(AfxGetMainWnd(), frame_);
}

TEST_F(FrameworkApp, MessagesSearchTheClassChain) {
  Drv_Key(VK_DOWN);
  Drv_Type(u"a");
  Pump();
  EXPECT_EQ(g_log, std::vector<std::string>({"view:initial", "base:key 40", "view:char 97"}));
  EXPECT_EQ(view_->SendMessage(WM_USER + 1, 5), 7);
  EXPECT_EQ(view_->SendMessage(WM_USER + 2, 5), 0);  // not in any table: the default
}

TEST_F(FrameworkApp, CommandsRouteViewDocumentFrameApplication) {
  g_log.clear();
  frame_->SendMessage(WM_COMMAND, ID_CMD_BACK);     // the view takes it first
  frame_->SendMessage(WM_COMMAND, ID_CMD_FORWARD);  // the view's document
  frame_->SendMessage(WM_COMMAND, ID_CMD_SUB);      // the frame itself
  frame_->SendMessage(WM_COMMAND, 57664);           // the application
  frame_->SendMessage(WM_COMMAND, ID_CMD_ZOOM_LARGE);
  EXPECT_EQ(g_log,
            std::vector<std::string>({"view:back", "doc:forward", "frame:sub", "app:about"}));
  EXPECT_EQ(view_->zoom, int(ID_CMD_ZOOM_LARGE));
  EXPECT_FALSE(frame_->OnCmdMsg(ID_CMD_NOBODY, CN_COMMAND, nullptr));
}

TEST_F(FrameworkApp, MenuStateAndTrackingByKeys) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDM_CONTEXT));
  view_->back_enabled = FALSE;
  // Down skips the separator and the grey item; Enter on "Zoom" opens it;
  // Down, Enter chooses "Large".
  Drv_Key(VK_DOWN);  // Back is grey now: Forward
  Drv_Key(VK_DOWN);  // Zoom
  Drv_Key(VK_RETURN);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  int chosen = TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD, 10, 40, 0, frame_->m_hWnd, nullptr);
  EXPECT_EQ(chosen, int(ID_CMD_ZOOM_LARGE));
  // The update ran before the menu showed: no handler greys, the view's
  // handler disables Back, the radio marks the zoom.
  EXPECT_EQ(menu.GetMenuState(ID_CMD_BACK, MF_BYCOMMAND) & MF_GRAYED, uint32_t(MF_GRAYED));
  EXPECT_EQ(menu.GetMenuState(ID_CMD_NOBODY, MF_BYCOMMAND) & MF_GRAYED, uint32_t(MF_GRAYED));
  EXPECT_EQ(menu.GetMenuState(ID_CMD_FORWARD, MF_BYCOMMAND) & MF_GRAYED, 0u);
  uint32_t small = menu.GetMenuState(ID_CMD_ZOOM_SMALL, MF_BYCOMMAND);
  EXPECT_EQ(small & (MF_CHECKED | MFT_RADIOCHECK), uint32_t(MF_CHECKED | MFT_RADIOCHECK));
  EXPECT_EQ(menu.GetMenuState(ID_CMD_ZOOM_LARGE, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // Without TPM_RETURNCMD the command is posted to the owner.
  view_->back_enabled = TRUE;
  g_log.clear();
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  EXPECT_EQ(menu.TrackPopupMenu(0, 10, 40, frame_), TRUE);
  Pump();
  EXPECT_EQ(g_log, std::vector<std::string>({"view:back"}));
  // Escape, and nobody at all, choose nothing.
  Drv_Key(VK_ESCAPE);
  EXPECT_EQ(TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD, 10, 40, 0, frame_->m_hWnd, nullptr), 0);
  EXPECT_EQ(TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD, 10, 40, 0, frame_->m_hWnd, nullptr), 0);
  EXPECT_EQ(Afx_TrackingMenuWindow(), nullptr);
}

TEST_F(FrameworkApp, MenuTrackingByPen) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, ID_CMD_BACK, u"Back");
  AppendMenuW(menu, MF_STRING, ID_CMD_FORWARD, u"Forward");
  AppendMenuW(menu, MF_STRING | MF_GRAYED, ID_CMD_GREY, u"Grey");
  // Where the menu will be: at (20, 50), one row per item after a one-pixel
  // frame. The rows' height is the system font's line plus 6 pixels.
  int32_t row = 0;
  {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    row = tm.tmHeight + 6;
  }
  Drv_Tap(40, 50 + 1 + row * 2 + row / 2);  // the grey item: nothing
  Drv_Tap(40, 50 + 1 + row + row / 2);      // Forward
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 20, 50, 0, frame_->m_hWnd, nullptr),
            int(ID_CMD_FORWARD));
  Drv_Tap(200, 300);  // outside: dismissed
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 20, 50, 0, frame_->m_hWnd, nullptr),
            0);
  // The flags stay what they were set to without an update.
  EXPECT_EQ(CheckMenuItem(menu, ID_CMD_BACK, MF_CHECKED), 0);
  EXPECT_EQ(GetMenuState(menu, ID_CMD_BACK, MF_BYCOMMAND) & MF_CHECKED, uint32_t(MF_CHECKED));
  EXPECT_TRUE(CheckMenuRadioItem(menu, 0, 1, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuState(menu, ID_CMD_BACK, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(EnableMenuItem(menu, 999, MF_GRAYED), -1);
  DestroyMenu(menu);
}

TEST_F(FrameworkApp, ToolBarButtonsFollowTheRoute) {
  CToolBarCtrl bar;
  ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 200, 24), frame_, AFX_IDW_TOOLBAR));
  EXPECT_GE(bar.AddBitmap(2, 328), 0);
  TBBUTTON buttons[] = {
      {0, int32_t(ID_CMD_BACK), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
      {0, 0, 0, TBSTYLE_SEP, 0, 0},
      {1, int32_t(ID_CMD_NOBODY), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
  };
  bar.AddButtons(3, buttons);
  view_->back_enabled = FALSE;
  bar.UpdateButtons(frame_);
  EXPECT_FALSE(bar.IsButtonEnabled(ID_CMD_BACK));
  EXPECT_FALSE(bar.IsButtonEnabled(ID_CMD_NOBODY));
  view_->back_enabled = TRUE;
  bar.UpdateButtons(frame_);
  EXPECT_TRUE(bar.IsButtonEnabled(ID_CMD_BACK));
  g_log.clear();
  POINT p = {12, 12};
  bar.ClientToScreen(&p);
  Drv_Tap(p.x, p.y);
  Pump();
  EXPECT_EQ(g_log, std::vector<std::string>({"view:back"}));
  bar.DestroyWindow();
}

TEST_F(FrameworkApp, CommandBandsTakeTheTopOfTheFrame) {
  CReBar bands;
  ASSERT_TRUE(bands.Create(frame_));
  CEdit location;
  ASSERT_TRUE(location.Create(WS_VISIBLE | WS_BORDER, CRect(0, 0, 100, 22), frame_, 1963));
  CToolBarCtrl tools;
  ASSERT_TRUE(tools.Create(WS_VISIBLE, CRect(0, 0, 100, 24), frame_, 1964));
  ASSERT_TRUE(bands.AddBar(&location, u"Address"));
  ASSERT_TRUE(bands.AddBar(&tools));
  EXPECT_EQ(bands.GetBandCount(), 2);
  frame_->RecalcLayout();
  CRect b, v, l, t;
  bands.GetWindowRect(&b);
  view_->GetWindowRect(&v);
  location.GetWindowRect(&l);
  tools.GetWindowRect(&t);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.Height(), 22 + 1 + 24 + 1);
  EXPECT_EQ(v.top, b.bottom);
  EXPECT_EQ(v.bottom, 320);
  EXPECT_EQ(l.top, 0);
  EXPECT_GT(l.left, 0);  // the label's room
  EXPECT_EQ(t.top, 23);
  EXPECT_EQ(t.Width(), 240);
  // A hidden band gives its room back.
  bands.ShowBand(0, FALSE);
  bands.FitToBands();
  frame_->RecalcLayout();
  bands.GetWindowRect(&b);
  view_->GetWindowRect(&v);
  EXPECT_EQ(b.Height(), 25);
  EXPECT_EQ(v.top, 25);
  EXPECT_FALSE(location.IsWindowVisible());
}

// A bordered bar is two rows higher than its bands, so the border never
// covers them; with no band shown it takes no room, border or not.
TEST_F(FrameworkApp, ABorderedBarKeepsItsBandsWhole) {
  struct Case {
    DWORD style;
    BOOL shown;
    int height;    // of the bar's window
    int band_top;  // of the band's child, on the screen
  } cases[] = {
      {0, TRUE, 24 + 1, 0},
      {WS_BORDER, TRUE, 24 + 1 + 2, 1},
      {0, FALSE, 0, -1},
      {WS_BORDER, FALSE, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.shown);
    CReBar bands;
    ASSERT_TRUE(bands.Create(frame_, RBS_BANDBORDERS, WS_CHILD | WS_VISIBLE | c.style));
    CToolBarCtrl tools;
    ASSERT_TRUE(tools.Create(WS_VISIBLE, CRect(0, 0, 100, 24), frame_, 1964));
    ASSERT_TRUE(bands.AddBar(&tools));
    bands.ShowBand(0, c.shown);
    bands.FitToBands();
    frame_->RecalcLayout();
    CRect b, v, t;
    bands.GetWindowRect(&b);
    view_->GetWindowRect(&v);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_EQ(v.top, b.bottom);
    if (c.band_top >= 0) {
      tools.GetWindowRect(&t);
      EXPECT_EQ(t.top, c.band_top);
      EXPECT_EQ(t.Height(), 24);
    }
    bands.DestroyWindow();
  }
}

// Bands with widths share a row until one starts a new row or does not
// fit; the last band of a row reaches the right edge; a row is as high as
// its highest band.
TEST_F(FrameworkApp, CommandBandsShareRows) {
  CReBar bands;
  ASSERT_TRUE(bands.Create(frame_));
  struct Row {
    int32_t width;   // 0: no width given
    int32_t height;
    uint32_t style;  // RBBS_ bits
  };
  const Row kBands[] = {
      {120, 24, 0},           // row 1
      {30, 20, 0},            // beside it
      {20, 24, 0},            // beside it, stretched to the edge
      {140, 24, RBBS_BREAK},  // row 2, alone: stretched
      {110, 26, 0},           // does not fit beside it (140 + 110 > 240): row 3
      {0, 22, 0},             // no width: a row of its own
      {50, 24, RBBS_HIDDEN},  // hidden: no room
  };
  std::vector<std::unique_ptr<CToolBarCtrl>> children;
  for (const Row& row : kBands) {
    children.push_back(std::make_unique<CToolBarCtrl>());
    ASSERT_TRUE(children.back()->Create(WS_VISIBLE, CRect(0, 0, 10, 10), frame_, 2000));
    REBARBANDINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE;
    info.fStyle = row.style;
    info.hwndChild = children.back()->m_hWnd;
    info.cxMinChild = uint32_t(row.width);
    info.cx = uint32_t(row.width);
    info.cyMinChild = uint32_t(row.height);
    ASSERT_NE(bands.SendMessage(RB_INSERTBANDW, WPARAM(-1), reinterpret_cast<LPARAM>(&info)), 0);
  }
  bands.FitToBands();
  frame_->RecalcLayout();
  const CRect kWanted[] = {
      {0, 0, 120, 24},  {120, 0, 150, 20},  {150, 0, 240, 24},
      {0, 25, 240, 49}, {0, 50, 240, 76}, {0, 77, 240, 99},
  };
  CRect b;
  bands.GetWindowRect(&b);
  for (size_t i = 0; i < std::size(kWanted); ++i) {
    SCOPED_TRACE(i);
    CRect r;
    children[i]->GetWindowRect(&r);
    r.OffsetRect(-b.left, -b.top);
    EXPECT_EQ(r, kWanted[i]);
  }
  EXPECT_FALSE(children.back()->IsWindowVisible());
  EXPECT_EQ(b.Height(), 100);
  // The band before the hidden one fills its row: shown, it starts the
  // next row.
  bands.ShowBand(6, TRUE);
  bands.FitToBands();
  frame_->RecalcLayout();
  bands.GetWindowRect(&b);
  EXPECT_EQ(b.Height(), 125);
  for (auto& child : children) child->DestroyWindow();
}

TEST_F(FrameworkApp, WorkersSeeTheApplicationsMainWindow) {
  struct Seen {
    CEvent done{FALSE, TRUE};
    CWnd* main = nullptr;
  } seen;
  CWinThread* t = AfxBeginThread(
      [](void* p) -> UINT {
        auto* s = static_cast<Seen*>(p);
        s->main = AfxGetMainWnd();
        s->done.SetEvent();
        return 0;
      },
      &seen);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(seen.done.Lock(10000));
  EXPECT_EQ(seen.main, frame_);
}

TEST_F(FrameworkApp, ClosingTheMainFrameQuits) {
  frame_->PostMessage(WM_CLOSE);
  EXPECT_EQ(app_->Run(), 0);
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
}

// A close that comes while one of the window's handlers runs a loop of its
// own waits until that handler has returned: the object lives on under it.
TEST_F(FrameworkApp, AClosedWindowOutlivesItsRunningHandler) {
  g_log.clear();
  frame_->PostMessage(WM_USER + 2);
  EXPECT_EQ(app_->Run(), 0);
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
  EXPECT_EQ(g_log, std::vector<std::string>{"frame:asked, still open"});
}

TEST(FrameworkAppProfile, ProfileAndCommandLine) {
  TempRoot root;
  {
    CWinApp app(u"Larkspan33");
    app.SetRegistryKey(u"ORVANE");
    EXPECT_EQ(app.GetProfileInt(u"Main", u"Zoom", 3), 3u);
    EXPECT_TRUE(app.WriteProfileInt(u"Main", u"Zoom", -2));
    EXPECT_EQ(int(app.GetProfileInt(u"Main", u"Zoom", 3)), -2);
    EXPECT_EQ(app.GetProfileString(u"Main", u"Home", u"about:blank"), u"about:blank");
    EXPECT_TRUE(app.WriteProfileString(u"Main", u"Home", u"http://example.org/"));
    EXPECT_EQ(app.GetProfileString(u"Main", u"Home"), u"http://example.org/");
    // A string is not a number, and the other way round.
    EXPECT_EQ(app.GetProfileInt(u"Main", u"Home", 9), 9u);
    EXPECT_EQ(app.GetProfileString(u"Main", u"Zoom", u"d"), u"d");
    DevKey key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORVANE\\Larkspan33\\Main", &key), 0u);
    RegCloseKey(key);
    EXPECT_TRUE(app.WriteProfileString(u"Main", u"Home", nullptr));
    EXPECT_EQ(app.GetProfileString(u"Main", u"Home", u"gone"), u"gone");

    struct Case {
      const char16_t* line;
      int command;
      const char16_t* file;
    } cases[] = {
        {u"", CCommandLineInfo::FileNew, u""},
        {u"   ", CCommandLineInfo::FileNew, u""},
        {u"http://a.b/", CCommandLineInfo::FileOpen, u"http://a.b/"},
        {u"-nologo \"\\My Documents\\a b.htm\"", CCommandLineInfo::FileOpen,
         u"\\My Documents\\a b.htm"},
    };
    for (const Case& c : cases) {
      CCommandLineInfo info;
      app.m_lpCmdLine = c.line;
      app.ParseCommandLine(info);
      EXPECT_EQ(info.m_nShellCommand, c.command);
      EXPECT_EQ(info.m_strFileName, c.file);
    }
  }
}

TEST(FrameworkThreads, WorkersEventsAndLocks) {
  TempRoot root;
  CEvent done(FALSE, TRUE);
  static std::atomic<int> counter{0};
  struct Job {
    CEvent* done = nullptr;
    CCriticalSection lock;
    int total = 0;
  } job;
  job.done = &done;
  CWinThread* t = AfxBeginThread(
      [](void* p) -> UINT {
        auto* j = static_cast<Job*>(p);
        for (int i = 0; i < 1000; ++i) {
          j->lock.Lock();
          ++j->total;
          j->lock.Unlock();
        }
        counter = 1;
        j->done->SetEvent();
        return 5;
      },
      &job, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(t, nullptr);
  t->m_bAutoDelete = FALSE;
  EXPECT_EQ(t->GetThreadPriority(), THREAD_PRIORITY_HIGHEST);
  EXPECT_FALSE(done.Lock(0));  // suspended: nothing ran
  t->ResumeThread();
  EXPECT_TRUE(done.Lock(10000));
  EXPECT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
  uint32_t code = 0;
  GetExitCodeThread(t->m_hThread, &code);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(job.total, 1000);
  EXPECT_EQ(t->GetMainWnd(), nullptr);  // no application here
  EXPECT_EQ(counter.load(), 1);
  delete t;
}

namespace {
class CEntryApp : public CWinApp {
 public:
  BOOL succeed = TRUE;
  int exits = 0;
  BOOL InitInstance() override {
    AddDocTemplate(new CSingleDocTemplate(IDS_TITLE, RUNTIME_CLASS(CTestDoc),
                                          RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView)));
    CCommandLineInfo info;
    ParseCommandLine(info);
    if (!ProcessShellCommand(info)) return FALSE;
    if (!succeed) return FALSE;
    m_pMainWnd->PostMessage(WM_CLOSE);
    return TRUE;
  }
  int ExitInstance() override {
    ++exits;
    return CWinApp::ExitInstance() + 40;
  }
};
}  // namespace

TEST_F(FrameworkUi, EntrySequence) {
  {
    CEntryApp app;
    EXPECT_EQ(CWinApp::Afx_WinMain(&app, u"", SW_SHOW), 40);
    EXPECT_EQ(app.exits, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
  }
  {
    // A failed start-up destroys the main window and still exits.
    CEntryApp app;
    app.succeed = FALSE;
    EXPECT_EQ(CWinApp::Afx_WinMain(&app, u"", SW_SHOW), 40);
    EXPECT_EQ(app.exits, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Larkspan v3.3"), nullptr);
    // The destroyed main window asked the loop to quit; nobody runs it now.
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
  }
}

// The bar class: buttons from a strip and an id list, a click routed as a
// command, a greyed button drawn veiled and its state from the route.
TEST_F(FrameworkApp, ToolBarClassRoutesAndGreys) {
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(frame_));
  ASSERT_TRUE(bar.LoadBitmap(IDB_TOOLS));
  EXPECT_FALSE(bar.LoadBitmap(9999));
  const UINT ids[] = {ID_CMD_BACK, ID_SEPARATOR, ID_CMD_NOBODY};
  ASSERT_TRUE(bar.SetButtons(ids, 3));
  EXPECT_EQ(bar.GetButtonCount(), 3);
  EXPECT_EQ(bar.CommandToIndex(ID_CMD_NOBODY), 2);
  EXPECT_EQ(bar.CommandToIndex(4242), -1);
  EXPECT_EQ(bar.GetItemID(1), ID_SEPARATOR);
  EXPECT_EQ(bar.GetItemID(7), ID_SEPARATOR);
  UINT id = 0, style = 0;
  int image = -1;
  bar.GetButtonInfo(2, id, style, image);
  EXPECT_EQ(id, UINT(ID_CMD_NOBODY));
  EXPECT_EQ(image, 1);  // separators take no image
  bar.SetButtonInfo(2, ID_CMD_FORWARD, TBSTYLE_CHECK, 0);
  EXPECT_EQ(bar.GetItemID(2), UINT(ID_CMD_FORWARD));
  EXPECT_EQ(bar.GetButtonStyle(2) & 0xFF, TBSTYLE_CHECK);
  EXPECT_TRUE(bar.IsButtonEnabled(ID_CMD_FORWARD));  // the state survives
  bar.SetButtonStyle(2, TBSTYLE_BUTTON);
  EXPECT_EQ(bar.GetButtonStyle(2) & 0xFF, TBSTYLE_BUTTON);

  // A click on the first button reaches the view's handler.
  g_log.clear();
  CRect r;
  bar.GetWindowRect(&r);
  Drv_Tap(r.left + 4, r.top + r.Height() / 2);
  Pump();
  EXPECT_EQ(g_log, std::vector<std::string>({"view:back"}));

  // The update handler greys Back; the drawn button loses its blue image
  // on every other row.
  auto blue_rows = [&] {
    int rows = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.left + 24; ++x) {
        if (Drv_Pixel(x, y) == RGB(0, 0, 255)) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  Pump();
  EXPECT_EQ(blue_rows(), 4);
  view_->back_enabled = FALSE;
  bar.OnUpdateCmdUI(frame_, TRUE);
  EXPECT_FALSE(bar.IsButtonEnabled(ID_CMD_BACK));
  EXPECT_TRUE(bar.IsButtonEnabled(ID_CMD_FORWARD));  // the document handles it
  Pump();
  EXPECT_EQ(blue_rows(), 2);
  bar.OnUpdateCmdUI(frame_, TRUE);
  view_->back_enabled = TRUE;
  bar.OnUpdateCmdUI(frame_, FALSE);
  EXPECT_TRUE(bar.IsButtonEnabled(ID_CMD_BACK));
  bar.DestroyWindow();
  // From a tool-bar resource: its ids and the bitmap of the same id.
  CToolBar loaded;
  ASSERT_TRUE(loaded.Create(frame_));
  ASSERT_TRUE(loaded.LoadToolBar(IDB_TOOLS));
  EXPECT_EQ(loaded.GetButtonCount(), 3);
  EXPECT_EQ(loaded.GetItemID(1), ID_SEPARATOR);
  loaded.GetButtonInfo(2, id, style, image);
  EXPECT_EQ(id, UINT(ID_CMD_FORWARD));
  EXPECT_EQ(image, 1);
  EXPECT_FALSE(loaded.LoadToolBar(IDB_NO_BITMAP));  // no bitmap of that id
  EXPECT_FALSE(loaded.LoadToolBar(4242));
  // Button sizes: set and read back.
  loaded.SetSizes(CSize(24, 20), CSize(16, 16));
  EXPECT_EQ(loaded.GetButtonSize().cx, 24);
  EXPECT_EQ(loaded.GetButtonSize().cy, 20);
  // Tool tips: the k-th button that is not a separator takes tip k; the
  // one held under the pen is the one shown.
  const CString tips[] = {CString(u"Back"), CString(u"Forward"), CString(u"spare")};
  ASSERT_TRUE(loaded.SetToolTips(tips, 3));
  const struct {
    int index;
    const char16_t* tip;
  } tip_cases[] = {{0, u"Back"}, {1, u""}, {2, u"Forward"}, {3, u""}, {-1, u""}};
  for (const auto& c : tip_cases)
    EXPECT_EQ(std::u16string(loaded.GetToolTip(c.index)), std::u16string(c.tip)) << c.index;
  EXPECT_TRUE(loaded.GetShownToolTip().IsEmpty());
  loaded.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(std::u16string(loaded.GetShownToolTip()), u"Back");
  loaded.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(loaded.GetShownToolTip().IsEmpty());
  ASSERT_TRUE(loaded.SetToolTips(tips, 1));  // fewer tips than buttons
  EXPECT_TRUE(loaded.GetToolTip(2).IsEmpty());
  EXPECT_FALSE(loaded.SetToolTips(nullptr, 2));
  EXPECT_TRUE(loaded.SetToolTips(nullptr, 0));
  EXPECT_TRUE(loaded.GetToolTip(0).IsEmpty());
  loaded.DestroyWindow();
  CToolBar plain;
  ASSERT_TRUE(plain.Create(frame_, WS_CHILD, 1970));
  EXPECT_FALSE(plain.IsWindowVisible());
  EXPECT_EQ(plain.GetDlgCtrlID(), 1970);
  EXPECT_TRUE(plain.SetButtons(nullptr, 0));
  EXPECT_FALSE(plain.SetButtons(nullptr, 2));
  plain.DestroyWindow();
}
