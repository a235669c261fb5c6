// The soft-key menu bar, the input panel, full screen and dialog sizing,
// the wait cursor.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "device/framework/tests/fixture.h"

namespace {

class CBarOwner : public CWnd {
 public:
  std::vector<UINT> commands;
  std::vector<UINT> settings;
  void OnOk() { commands.push_back(IDOK); }
  void OnCancel() { commands.push_back(IDCANCEL); }
  void OnSettingChange(UINT what, const char16_t*) { settings.push_back(what); }
  void OnAny(UINT id) { commands.push_back(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBarOwner, CWnd)
ON_COMMAND(IDOK, OnOk)
ON_COMMAND(IDCANCEL, OnCancel)
ON_WM_SETTINGCHANGE()
ON_COMMAND_RANGE(32000, 33999, OnAny)
END_MESSAGE_MAP()

// A screen-wide owner with an OK / Cancel soft-key bar; the bar, or null.
HWND CreateOwnerWithBar(CBarOwner* owner) {
  if (!owner->CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 240, 320), nullptr,
                       0))
    return nullptr;
  SHMENUBARINFO info = {};
  info.cbSize = sizeof info;
  info.hwndParent = owner->m_hWnd;
  info.nToolBarId = IDM_OKCANCEL;
  return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

}  // namespace

TEST_F(FrameworkUi, SoftKeyMenuBar) {
  CBarOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, CRect(Afx_GetWorkArea()),
                             nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 100, 20), &owner, 5));
  edit.SetFocus();
  SHMENUBARINFO info = {};
  info.cbSize = sizeof info;
  info.hwndParent = owner.m_hWnd;
  info.nToolBarId = IDM_OKCANCEL;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  ASSERT_NE(info.hwndMB, nullptr);
  EXPECT_EQ(SHFindMenuBar(owner.m_hWnd), info.hwndMB);
  EXPECT_EQ(owner.GetMenuBar(), info.hwndMB);
  RECT r;
  GetWindowRect(info.hwndMB, &r);
  EXPECT_EQ(r.bottom, 320);
  EXPECT_EQ(r.bottom - r.top, Shell_BarHeight());
  // The soft keys, seen by the framework's loop, press the two buttons.
  Drv_Key(VK_TSOFT2);
  Drv_Key(VK_TSOFT1);
  Pump();
  EXPECT_EQ(owner.commands, std::vector<UINT>({IDCANCEL, IDOK}));
  // And the pen.
  Drv_Tap(r.left + 10, (r.top + r.bottom) / 2);
  Pump();
  EXPECT_EQ(owner.commands.back(), UINT(IDOK));
  // A hidden bar takes no soft keys.
  CommandBar_Show(info.hwndMB, FALSE);
  Drv_Key(VK_TSOFT1);
  Pump();
  EXPECT_EQ(owner.commands.size(), 3u);
  // A missing menu resource makes no bar.
  SHMENUBARINFO bad = info;
  bad.nToolBarId = 9999;
  EXPECT_FALSE(SHCreateMenuBar(&bad));
  DestroyWindow(info.hwndMB);
  EXPECT_EQ(SHFindMenuBar(owner.m_hWnd), nullptr);
  owner.DestroyWindow();
}

TEST_F(FrameworkUi, MenuBarPopups) {
  CBarOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, CRect(Afx_GetWorkArea()),
                             nullptr, 0));
  SHMENUBARINFO info = {};
  info.cbSize = sizeof info;
  info.hwndParent = owner.m_hWnd;
  info.nToolBarId = IDM_SOFTKEYS;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(info.hwndMB, SHCMBM_GETSUBMENU, 0, 32790));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemID(menu, 1), uint32_t(ID_CMD_ZOOM_LARGE));
  EXPECT_EQ(SendMessageW(info.hwndMB, SHCMBM_GETSUBMENU, 0, 1), 0);
  // The second soft key opens "Menu"; Down, Enter chooses its second item,
  // which reaches the owner as a command.
  owner.SetFocus();
  Drv_Key(VK_TSOFT2);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_EQ(owner.commands, std::vector<UINT>({ID_CMD_ZOOM_LARGE}));
  owner.DestroyWindow();
}

TEST_F(FrameworkUi, InputPanelFullScreenAndWorkArea) {
  CBarOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, CRect(0, 26, 240, 294),
                             nullptr, 0));
  SIPINFO sip = {};
  sip.cbSize = sizeof sip;
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
  EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u);
  EXPECT_TRUE(SipShowIM(SIPF_ON));
  EXPECT_TRUE(SipShowIM(SIPF_ON));  // no change: nobody is told again
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
  EXPECT_EQ(sip.fdwFlags & SIPF_ON, uint32_t(SIPF_ON));
  EXPECT_EQ(sip.rcVisibleDesktop.bottom, sip.rcSipRect.top);
  sip.fdwFlags = 0;
  EXPECT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0));
  EXPECT_EQ(owner.settings, std::vector<UINT>({SPI_SETSIPINFO, SPI_SETSIPINFO}));

  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // No task bar is drawn, so none takes room: the work area is the screen.
  EXPECT_EQ(CRect(work), CRect(0, 0, 240, 320));
  EXPECT_TRUE(SHFullScreen(owner.m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
  EXPECT_FALSE(Shell_IsTaskBarShown());
  EXPECT_FALSE(Shell_IsSipButtonShown());
  EXPECT_EQ(Afx_GetWorkArea().top, 0);
  // A dialog sized full screen without a menu bar takes the whole work area.
  SHINITDLGINFO init = {SHIDIM_FLAGS, owner.m_hWnd, SHIDIF_FULLSCREENNOMENUBAR};
  EXPECT_TRUE(SHInitDialog(&init));
  CRect r;
  owner.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(0, 0, 240, 320));
  init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  SHFullScreen(owner.m_hWnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
  EXPECT_TRUE(SHInitDialog(&init));
  owner.GetWindowRect(&r);
  EXPECT_TRUE(Shell_IsTaskBarShown());
  EXPECT_EQ(r, CRect(0, 0, 240, 320 - Shell_BarHeight()));
  owner.DestroyWindow();
}

// The panel's record keeps every bit a caller sets (an undocked panel stays
// undocked, hiding keeps the docked bit), and windows are told only when the
// panel comes up or goes away.
TEST_F(FrameworkUi, InputPanelRecordKeepsItsBits) {
  CBarOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, CRect(0, 26, 240, 294),
                             nullptr, 0));
  enum : uint32_t { S = SIPF_ON, D = SIPF_DOCKED, L = SIPF_LOCKED };
  const struct {
    bool set_info;   // SHSipInfo(SPI_SETSIPINFO) with `flags`, else SipShowIM(`flags`)
    uint32_t flags;  // what the call is given
    uint32_t after;  // the record's bits afterwards
    size_t told;     // windows told so far
  } steps[] = {
      {true, S, S, 1},          // up, undocked
      {false, SIPF_ON, S, 1},   // showing again changes nothing
      {false, SIPF_OFF, 0, 2},  // down
      {true, D | L, D | L, 2},  // docked and locked, still down: nobody told
      {false, SIPF_ON, S | D | L, 3},
      {true, S | D | 0x100, S | D, 3},  // bits it does not know are not kept
      {true, D, D, 4},
  };
  SIPINFO sip = {};
  sip.cbSize = sizeof sip;
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
  EXPECT_EQ(sip.fdwFlags, uint32_t(D)) << "it starts down and docked";
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].set_info) {
      sip.fdwFlags = steps[i].flags;
      EXPECT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0));
    } else {
      EXPECT_TRUE(SipShowIM(steps[i].flags));
    }
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    EXPECT_EQ(sip.fdwFlags, steps[i].after);
    EXPECT_EQ(owner.settings.size(), steps[i].told);
  }
  owner.DestroyWindow();
}

TEST_F(FrameworkUi, WaitCursor) {
  HCURSOR before = GetCursor();
  {
    CWaitCursor wait;
    EXPECT_TRUE(Ui_IsWaitCursor(GetCursor()));
  }
  EXPECT_EQ(GetCursor(), before);
  CWinApp app(u"test");
  app.BeginWaitCursor();
  app.BeginWaitCursor();
  app.EndWaitCursor();
  EXPECT_TRUE(Ui_IsWaitCursor(GetCursor()));
  app.EndWaitCursor();
  EXPECT_EQ(GetCursor(), before);
}

// Centring over a window with a soft-key bar: a window that fits above the
// bar stays off it, one that does not keeps to the screen, a small one is
// centred as it is.
TEST_F(FrameworkUi, CentringKeepsOffTheOwnersSoftKeyBar) {
  CBarOwner owner;
  HWND menu_bar = CreateOwnerWithBar(&owner);
  ASSERT_NE(menu_bar, nullptr);
  const int bar = Shell_BarHeight();
  const struct {
    int height;
    int top;
  } cases[] = {
      {320 - bar, 0},        // as tall as the room above the bar
      {320 - bar - 10, 10},  // centred its foot would be on the bar: it ends above it
      {320, 0},              // taller than that room: the screen's top
      {100, 110},            // small: centred over the owner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    CWnd box;
    ASSERT_TRUE(box.CreateEx(0, nullptr, u"box", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, c.height),
                             &owner, 0));
    box.CenterWindow(&owner);
    CRect r;
    box.GetWindowRect(&r);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.Height(), c.height);
    EXPECT_EQ(r.left, 20);
    box.DestroyWindow();
  }
  // With the bar hidden the window is centred over the whole owner.
  CommandBar_Show(menu_bar, FALSE);
  CWnd box;
  ASSERT_TRUE(
      box.CreateEx(0, nullptr, u"box", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 300), &owner, 0));
  box.CenterWindow(&owner);
  CRect r;
  box.GetWindowRect(&r);
  EXPECT_EQ(r.top, 10);
  box.DestroyWindow();
  owner.DestroyWindow();
}
