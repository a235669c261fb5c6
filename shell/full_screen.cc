// Full screen kept in step with the input panel and modal prompts, the
// bar commands (location, internet search), and a second start's command
// line handed over in WM_COPYDATA.
#include <cstring>
#include <string>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/shell.h"
#include "device/system.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/command_line.h"
#include "shell/cruise_run.h"
#include "shell/dialogs/url_shortcut.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

// Whether the input panel is up, and its height when it is (else 0).
bool InputPanelShown(int32_t* height = nullptr) {
  SIPINFO info = {};
  info.cbSize = sizeof info;
  const bool shown = SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) && (info.fdwFlags & SIPF_ON) != 0;
  if (height) *height = shown ? info.rcSipRect.bottom - info.rcSipRect.top : 0;
  return shown;
}

// The frame's flag and the port's copy of it (dialogs and page views read
// the port's) change together.
void SetFullScreenFlag(CMainFrame* frame, BOOL on) {
  frame->m_bFullScreen = on ? TRUE : FALSE;
  Port_Host()->full_screen = on ? 1 : 0;
}

CBrowserFullScreenView* DocumentView(const CMainFrame* frame) {
  return dynamic_cast<CBrowserFullScreenView*>(frame->m_pBrowserView);
}

}  // namespace

// ---- Full screen ----

void CMainFrame::ToggleFullScreen() {
  // Suspended, full screen can still be left but not entered.
  if (m_bFullScreenSuspended && !m_bFullScreen) return;
  CBrowserFullScreenView* view = DocumentView(this);
  if (!view || !view->m_hWnd) return;
  view->ToggleFullScreen();
  SetFullScreenFlag(this, view->IsFullScreen());
  // The frame was resized while the soft-key bar still showed (it hides
  // after the frame grows and shows before it shrinks): the bars are laid
  // out again now that it has gone or come back, so that the page area
  // takes the bar's place.
  RecalcLayout();
  RelayoutViews();
}

BOOL CMainFrame::ExitFullScreen() {
  if (!m_bFullScreen) return FALSE;
  // The resize the toggle causes lays the views out again.
  const BOOL automatic = m_bAutoInputPanel;
  m_bAutoInputPanel = FALSE;
  ToggleFullScreen();
  m_bAutoInputPanel = automatic;
  return TRUE;
}

void CMainFrame::SuspendFullScreen(BOOL resume) {
  if (!resume) {
    m_bFullScreenSuspended = TRUE;
    if (m_bFullScreen) ToggleFullScreen();
    return;
  }
  m_bFullScreenSuspended = FALSE;
  if (!InputPanelShown() && m_bFullScreenWanted && !m_bFullScreen) ToggleFullScreen();
}

void CMainFrame::RepaintActiveView() {
  if (m_bInSize) return;
  if (CBrowserFullScreenView* view = DocumentView(this)) {
    if (view->m_hWnd) view->ApplyFullScreen();
  }
  RelayoutViews();
}

void CMainFrame::OnRepaintActiveView() {
  RepaintActiveView();
}

void CMainFrame::GetViewArea(CRect* r) const {
  RECT work;
  Shell_GetFrameRect(&work, m_bFullScreen);
  CRect bands(0, 0, 0, 0);
  if (m_bands.m_hWnd) m_bands.GetWindowRect(&bands);
  int32_t height = (work.bottom - work.top) - bands.Height();
  CPreferencesStore* prefs = Shell_GetPreferences();
  int32_t panel = 0;
  if (prefs && prefs->v.fWindowResize && InputPanelShown(&panel)) height -= panel;
  if (r) *r = CRect(0, bands.Height(), work.right - work.left, bands.Height() + height);
}

int CMainFrame::RefreshInputPanel() {
  if (!InputPanelShown()) return 0;
  // The panel the location box raised by itself keeps the views as they
  // are (OnSize); the dialog's field may have raised it instead, and the
  // page area must give way to it now.
  const BOOL automatic = m_bAutoInputPanel;
  m_bAutoInputPanel = FALSE;
  // Full screen gives way to the panel, as when the device says it changed.
  // Not through OnSettingChange: its framework default would hand the
  // message the frame is handling now to the window's default procedure.
  if (m_bFullScreen) ToggleFullScreen();
  RecalcLayout();
  RelayoutViews();
  m_bAutoInputPanel = automatic;
  return 1;
}

void CMainFrame::OnFullScreen() {
  ToggleFullScreen();
  m_bFullScreenWanted = m_bFullScreen;
}

void CMainFrame::OnSettingChange(UINT flags, const char16_t* section) {
  if (flags == SPI_SETSIPINFO) {
    const bool shown = InputPanelShown();
    // The panel takes the screen's bottom: full screen gives way to it and
    // comes back when it goes, if the user had chosen it.
    if (shown && m_bFullScreen)
      ToggleFullScreen();
    else if (!shown && m_bFullScreenWanted && !m_bFullScreen)
      ToggleFullScreen();
  }
  CFrameWnd::OnSettingChange(flags, section);
}

void CMainFrame::OnSetFocus(CWnd* old) {
  if (m_bFullScreen) RepaintActiveView();
  CFrameWnd::OnSetFocus(old);
}

// ---- Bars ----

void CMainFrame::OnViewLocationBar() {
  HMENU menu = GetBarMenu();
  const uint32_t state =
      menu ? GetMenuState(menu, ID_VIEW_LOCATION_BAR, MF_BYCOMMAND) : 0xFFFFFFFFu;
  const bool checked = state != 0xFFFFFFFFu && (state & MF_CHECKED) != 0;
  CloseUrlDropDown();
  RestoreLocationText();
  ShowLocationBar(checked ? FALSE : TRUE);
  if (menu)
    ::CheckMenuItem(menu, ID_VIEW_LOCATION_BAR,
                    MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
  RelayoutViews();
}

void CMainFrame::CloseSearchBar() {
  if (HMENU menu = GetBarMenu())
    ::CheckMenuItem(menu, ID_INTERNET_SEARCH, MF_BYCOMMAND | MF_UNCHECKED);
  Port_ShowInputPanel(0);
  HideSearchBar();
  FocusActivePage();
}

void CMainFrame::OnSearchGo() {
  if (!m_searchEngineList.m_hWnd) return;
  const int selection = m_searchEngineList.GetCurSel();
  if (selection < 0) return;
  if (CPreferencesStore* prefs = Shell_GetPreferences()) prefs->v.InternetSearchIndex = selection;
  const intptr_t engine = intptr_t(m_searchEngineList.GetItemData(selection));
  if (engine < 0) return;
  CString text;
  if (m_searchCombo.m_hWnd) m_searchCombo.GetWindowText(text);
  if (text.IsEmpty()) return;
  m_searchCombo.AddText(text);
  m_searchButtons.Search(int32_t(engine), text);
}

void CMainFrame::OnSearchEngineChanged() {
  if (!m_searchEngineList.m_hWnd) return;
  const int selection = m_searchEngineList.GetCurSel();
  CPreferencesStore* prefs = Shell_GetPreferences();
  if (selection >= 0 && prefs) prefs->v.InternetSearchIndex = selection;
}

void CMainFrame::OnLocationEnter() {
  CloseUrlDropDown();
  m_urlCombo.OnEnter();
}

void CMainFrame::ApplyBarPreferences() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  if (!prefs || !m_hWnd) return;
  // Read once: every show below rewrites the preference's bits.
  const int32_t bars = prefs->v.LocationBar;
  HMENU menu = GetBarMenu();
  const struct {
    int32_t bit;
    uint32_t item;
    int (CMainFrame::*show)(BOOL);
  } rows[] = {{kBarLocation, ID_VIEW_LOCATION_BAR, &CMainFrame::ShowLocationBar},
              {kBarPageSearch, ID_PAGE_SEARCH, &CMainFrame::ShowFindBar},
              {kBarInternetSearch, ID_INTERNET_SEARCH, &CMainFrame::ShowSearchBar},
              // Opening or closing it switches offline browsing on or off,
              // so the fetch mode is set once from here on.
              {kBarCruise, ID_AUTO_CRUISE, &CMainFrame::OpenAutoCruiseBar}};
  for (const auto& row : rows) {
    const bool on = (bars & row.bit) != 0;
    if (menu) ::CheckMenuItem(menu, row.item, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    (this->*row.show)(on ? TRUE : FALSE);
  }
  const int32_t index = prefs->v.InternetSearchIndex;
  if (index != -1 && m_searchEngineList.m_hWnd) m_searchEngineList.SetCurSel(index);
}

// ---- Hand-over from a second start ----

BOOL CMainFrame::OnCopyData(CWnd*, COPYDATASTRUCT* data) {
  // Another process's bytes: exactly cbData of them are read, and only an
  // even count that holds a NUL-terminated UTF-16 text is acted on.
  std::u16string line;
  const bool readable = data && Shell_ReadHandOverText(data->lpData, data->cbData, &line);
  if (QuestionOpen()) {
    // A question is open: it keeps the keys, and the line waits for its
    // answer (the engine is inside the page's work that asked it).
    if (readable) m_handOversDue.push_back(CString(line));
    return FALSE;
  }
  if (readable)
    ActOnHandOver(CString(line));
  else
    SetForegroundWindow();
  return FALSE;
}

LRESULT CMainFrame::OnEnableFrame(WPARAM enabled, LPARAM) {
  if (enabled && WorkWaiting()) PostMessage(kShellHandOversDue);
  return 0;
}

BOOL CMainFrame::QuestionOpen() {
  CBrowserCore* core = GetBrowserCore();
  return !IsWindowEnabled() || (core && core->m_modalDepth > 0);
}

LRESULT CMainFrame::OnHandOversDue(WPARAM, LPARAM) {
  if (QuestionOpen()) return 0;  // another question came first: its end posts again
  std::vector<CString> due;
  due.swap(m_handOversDue);
  for (const CString& line : due) ActOnHandOver(line);
  if (m_cruiseDue) OnCruiseDue(0, 0);
  return 0;
}

LRESULT CMainFrame::OnCruiseDue(WPARAM, LPARAM) {
  if (QuestionOpen()) {
    m_cruiseDue = 1;  // the question's end posts the hand-overs' message
    return 0;
  }
  m_cruiseDue = 0;
  Cruise_RunDue();
  return 0;
}

void CMainFrame::ActOnHandOver(const CString& line) {
  SetForegroundWindow();
  const ShellHandOver handover = Shell_ClassifyHandOver(line);
  switch (handover.kind) {
    case SHELL_HANDOVER_SHORTCUT: {
      // An unreadable shortcut is passed over in silence.
      CString url;
      if (Shell_ReadUrlShortcut(handover.argument, &url) && !url.IsEmpty()) Shell_OpenUrl(url);
      return;
    }
    case SHELL_HANDOVER_SAVED_PAGE:
      if (!Shell_OpenSavedPage(handover.argument))
        Shell_MessageBox(m_hWnd, u"Cannot open file.", u"File Read Error", MB_ICONSTOP);
      return;
    case SHELL_HANDOVER_URL:
      Shell_OpenUrl(handover.argument);
      return;
    case SHELL_HANDOVER_CRUISE:
      Cruise_RunScheduled();
      return;
    case SHELL_HANDOVER_NOTHING:
      return;
  }
}
