// The main frame's Auto-Cruise commands: a run, offline browsing, and the
// Auto-Cruise bar with its list of entries; and the frame's help request.
#include "device/kernel.h"
#include "device/process.h"
#include "offline/cruise/cruise_manager.h"
#include "port/ui/input_panel.h"
#include "shell/cruise_run.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/offline_switch.h"
#include "shell/resources.h"

namespace {

// The device keeps its own programs in \Windows.
constexpr const char16_t* kHelpViewer = u"\\Windows\\peghelp.exe";
constexpr const char16_t* kHelpPage = u"file:qz33_main.htm";

}  // namespace

void CMainFrame::OnStartAutoCruise() {
  m_bTimersPaused = TRUE;
  Cruise_RunNow(m_cruiseScheduled);
  m_bTimersPaused = FALSE;
}

void CMainFrame::OnScheduledAutoCruise() {
  Cruise_RunScheduled();
}

void CMainFrame::OnAutoCruiseSetting() {
  ExitFullScreen();
  Cruise_ShowOptionSheet();
  // A schedule set here takes effect now, not at the program's end.
  Cruise_ScheduleNextRun();
  FillCruiseEntryList();
}

void CMainFrame::OnOfflineBrowsing() {
  // Online now: offline browsing; offline: back online.
  Cruise_ApplyEngineSettings(Shell_IsOfflineBrowsing(GetEngine()) ? 0 : 1);
  UpdateOfflineCheck();
}

void CMainFrame::OnUpdateOfflineBrowsing(CCmdUI* ui) {
  ui->Enable(TRUE);
  UpdateOfflineCheck();
}

int CMainFrame::OpenAutoCruiseBar(BOOL open) {
  if (open) {
    CloseUrlDropDown();
    RestoreLocationText();
  }
  ShowAutoCruiseBar(open);
  if (HMENU menu = GetBarMenu())
    ::CheckMenuItem(menu, ID_AUTO_CRUISE, MF_BYCOMMAND | (open ? MF_CHECKED : MF_UNCHECKED));
  if (open) FillCruiseEntryList();
  RelayoutViews();
  return 1;
}

void CMainFrame::CloseAutoCruiseBar() {
  OpenAutoCruiseBar(FALSE);
  Port_ShowInputPanel(0);
  RelayoutViews();
  FocusActivePage();
}

void CMainFrame::OnOpenAutoCruiseBar() {
  OpenAutoCruiseBar(TRUE);
}

void CMainFrame::OnViewAutoCruiseBar() {
  HMENU menu = GetBarMenu();
  const uint32_t state = menu ? ::GetMenuState(menu, ID_AUTO_CRUISE, MF_BYCOMMAND) : 0xFFFFFFFFu;
  const bool open = state != 0xFFFFFFFFu && (state & MF_CHECKED) != 0;
  if (open)
    CloseAutoCruiseBar();
  else
    OpenAutoCruiseBar(TRUE);
}

LRESULT CMainFrame::OnHelp(WPARAM, LPARAM) {
  // The viewer is the device's own program; when it cannot start there is
  // nothing more to do.
  DevProcessInformation information = {};
  if (CreateProcessW(kHelpViewer, kHelpPage, 0, &information)) {
    CloseHandle(information.thread);
    CloseHandle(information.process);
  }
  return 0;
}

void CMainFrame::FillCruiseEntryList() {
  if (m_cruiseCombo.m_hWnd == nullptr) return;
  m_cruiseCombo.ResetContent();
  const CAutoCruiseEntry* position = Cruise_GetEntryListHead();
  for (int index = 0; position != nullptr; ++index) {
    const CAutoCruiseEntry* entry = position;
    const CString title = Cruise_NextEntryName(&position);
    const int at = m_cruiseCombo.InsertString(index, title);
    if (at >= 0) m_cruiseCombo.SetItemData(at, reinterpret_cast<DWORD_PTR>(entry));
  }
}

void CMainFrame::OnCruiseEntrySelected() {
  const int selection = m_cruiseCombo.GetCurSel();
  if (selection < 0) return;
  const auto* entry = reinterpret_cast<const CAutoCruiseEntry*>(m_cruiseCombo.GetItemData(selection));
  // The list may be older than the entries: only a listed entry opens.
  for (const CAutoCruiseEntry* at = Cruise_GetEntryListHead(); at != nullptr;) {
    const CAutoCruiseEntry* here = at;
    Cruise_NextEntryName(&at);
    if (here != entry) continue;
    Shell_OpenUrl(Cruise_GetEntryName(entry));
    FocusActivePage();
    return;
  }
}

void CMainFrame::OnNextCruiseEntry() {
  const int count = m_cruiseCombo.GetCount();
  if (count <= 0) return;
  int next = m_cruiseCombo.GetCurSel() + 1;
  if (next >= count) next = 0;
  m_cruiseCombo.SetCurSel(next);
  OnCruiseEntrySelected();
}

void CMainFrame::OnPreviousCruiseEntry() {
  const int count = m_cruiseCombo.GetCount();
  if (count <= 0) return;
  int previous = m_cruiseCombo.GetCurSel() - 1;
  if (previous < 0) previous = count - 1;
  m_cruiseCombo.SetCurSel(previous);
  OnCruiseEntrySelected();
}

void CMainFrame::OnUpdateCruiseStep(CCmdUI* ui) {
  if (m_cruiseCombo.m_hWnd == nullptr || !m_cruiseCombo.IsWindowVisible()) return;
  const int count = m_cruiseCombo.GetCount();
  const int selection = m_cruiseCombo.GetCurSel();
  if (ui->m_nID == ID_CRUISE_PREVIOUS)
    ui->Enable(selection > 0 && count > 1);
  else
    ui->Enable(selection < count - 1);
}
