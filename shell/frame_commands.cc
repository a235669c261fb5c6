// The main frame's commands of the edit, navigation, window, tab,
// connection, certificate and search items, and its message map.
#include <string>

#include "base/mem.h"
#include "base/strings.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/system.h"
#include "device/ui/ui.h"
#include "crypto/cert_list.h"
#include "crypto/x509.h"
#include "engine/instance.h"
#include "engine/focus_entries.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/dialogs/collections.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"
#include "shell/view_commands.h"

namespace {

// Carries out the frame's menu, key and bar commands on whatever is active at that moment: a
// focused text field, the engine's active view, the tab strip or one of the bars. The message map
// leads an id to its handler, and the update handlers grey items out by tests that mirror the
// handlers' own. The edit commands look for a text field first and turn to the page only when
// there is none. The bar commands take the menu's check mark as the record of whether a bar is
// open, so bar and mark have to change together. A search first fills the find text and flags,
// which the engine call then reads.
constexpr uint32_t kFramesetFlags = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;
constexpr int kConnectedImage = 7;
constexpr int kNotConnectedImage = 3;
// Counts the terminating NUL too: GetClassNameW cuts a longer class name to 63 characters, and
// only those are searched.
constexpr int32_t kClassNameChars = 64;

EngineInstance* Engine() { return GetEngine(); }

// Looks for "EDIT" anywhere in the upper-cased name, so "Edit" matches and so does a class such as
// "RichEdit20W". If the system gives no name, the zeroed buffer reads as an empty text and the
// answer is false.
bool IsEditClass(HWND window) {
  char16_t name[kClassNameChars] = {};
  GetClassNameW(window, name, kClassNameChars);
  // The system's edit class is spelt "Edit": the name is compared without
  // regard to case, or no field would ever be the target.
  std::u16string upper(name);
  // Only a to z are folded, which is enough for the ASCII word sought and does not depend on the
  // locale.
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return upper.find(u"EDIT") != std::u16string::npos;
}

// Both messages pack the selection's start in the low word and its end in the high word.
// Characters 2 to 5 selected give 0x00050002, and 2 differs from 5, so the answer is true; a bare
// caret at 5 gives 0x00050005 and false. A combo box has to be asked with its own message, so the
// flag must fit the window passed.
bool HasTextAndSelection(HWND target, bool combo) {
  if (GetWindowTextLengthW(target) <= 0) return false;
  const uint32_t sel = uint32_t(SendMessageW(target, combo ? CB_GETEDITSEL : EM_GETSEL, 0, 0));
  return LOWORD(sel) != HIWORD(sel);
}

// The page's selected text (lines joined by "\r\n") on the clipboard.
void CopyPageSelection(EngineView* view) {
  if (!view) return;
  // The buffer belongs to this function: every path after the null check runs on to the free at
  // the end.
  StrBuf buffer = Str_BufFromCStr("");
  if (!buffer) return;
  const int32_t length = Eng_CopySelection(view, buffer);
  // With nothing selected the clipboard keeps what it held.
  if (length > 0) {
    // The handle is dereferenced only after the engine has filled the buffer, as its block may
    // move while it grows. The returned length bounds the copy, so no terminator is needed.
    const std::string text(static_cast<const char*>(*buffer), size_t(length));
    Dev_SetClipboardText(Dev_Utf8ToUtf16(text));
  }
  Mem_FreeBuffer(buffer);
}

// The menu that holds the bar items (the soft-key bar's).
HMENU MenuOf(const CMainFrame* frame) { return frame->GetBarMenu(); }

// GetMenuState answers 0xFFFFFFFF for an item the menu lacks, and that value has the MF_CHECKED
// bit set. It is ruled out before the bit is tested, or a missing item would count as checked. A
// missing menu is given the same value and so reads as unchecked.
bool ItemChecked(const CMainFrame* frame, uint32_t item) {
  HMENU menu = MenuOf(frame);
  const uint32_t state = menu ? GetMenuState(menu, item, MF_BYCOMMAND) : 0xFFFFFFFFu;
  return state != 0xFFFFFFFFu && (state & MF_CHECKED) != 0;
}

void CheckItem(const CMainFrame* frame, uint32_t item, bool on) {
  if (HMENU menu = MenuOf(frame))
    CheckMenuItem(menu, item, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

// The range entries hand the command id to the handler, which picks the case from it.
// ID_ENCODING_ISO2022JP has a range of its own, a single id long, so that it reaches the same
// handler with the same argument as the other encodings. A new id placed inside a range's bounds
// goes to that range's handler.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_COMMAND(ID_EDIT_CUT, OnCut)
ON_COMMAND(ID_EDIT_COPY, OnCopy)
ON_COMMAND(ID_EDIT_PASTE, OnPaste)
ON_COMMAND(ID_EDIT_SELECT_ALL, OnSelectAll)
ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, OnUpdateCut)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateCopy)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdatePaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_SELECT_ALL, OnUpdateSelectAll)
ON_COMMAND(ID_NAV_BACK, OnNavBack)
ON_COMMAND(ID_NAV_FORWARD, OnNavForward)
ON_UPDATE_COMMAND_UI(ID_NAV_BACK, OnUpdateNavBack)
ON_UPDATE_COMMAND_UI(ID_NAV_FORWARD, OnUpdateNavForward)
ON_COMMAND(ID_NAV_HOME, OnNavHome)
ON_UPDATE_COMMAND_UI(ID_NAV_HOME, OnUpdateEnabled)
ON_COMMAND(ID_NAV_RELOAD, OnNavReload)
ON_UPDATE_COMMAND_UI(ID_NAV_RELOAD, OnUpdateEnabled)
ON_COMMAND(ID_NAV_STOP, OnNavStop)
ON_UPDATE_COMMAND_UI(ID_NAV_STOP, OnUpdateNavStop)
ON_COMMAND(ID_NAV_RELOAD_STOP, OnNavReloadStop)
ON_UPDATE_COMMAND_UI(ID_NAV_RELOAD_STOP, OnUpdateEnabled)
ON_COMMAND(ID_NEW_WINDOW, OnNewWindow)
ON_COMMAND(ID_CLOSE_WINDOW, OnCloseWindow)
ON_UPDATE_COMMAND_UI(ID_CLOSE_WINDOW, OnUpdateTabCommand)
ON_COMMAND(ID_NEXT_TAB, OnNextTab)
ON_UPDATE_COMMAND_UI(ID_NEXT_TAB, OnUpdateTabCommand)
ON_COMMAND(ID_PREVIOUS_TAB, OnPreviousTab)
ON_UPDATE_COMMAND_UI(ID_PREVIOUS_TAB, OnUpdateTabCommand)
ON_COMMAND(ID_CONNECT, OnConnect)
ON_UPDATE_COMMAND_UI(ID_CONNECT, OnUpdateEnabled)
ON_COMMAND(ID_GO, OnGo)
ON_COMMAND(ID_CERTIFICATE, OnCertificate)
ON_UPDATE_COMMAND_UI(ID_CERTIFICATE, OnUpdateCertificate)
ON_COMMAND(ID_SCROLL_MODE, OnScrollMode)
ON_COMMAND(ID_PAGE_SEARCH, OnPageSearch)
ON_COMMAND(ID_INTERNET_SEARCH, OnInternetSearch)
ON_COMMAND(ID_FIND_NEXT, OnFindNext)
ON_COMMAND(ID_FIND_PREVIOUS, OnFindPrevious)
ON_COMMAND(ID_FIND_CLOSE, OnFindClose)
ON_COMMAND_RANGE(1264, 1279, OnSearchEngineButton)
ON_UPDATE_COMMAND_UI_RANGE(1264, 1279, OnUpdateEnabled)
ON_COMMAND_RANGE(ID_TEXT_LARGEST, ID_TEXT_SMALLEST, OnTextSize)
ON_COMMAND_RANGE(ID_ENCODING_AUTO, ID_ENCODING_LAST, OnEncoding)
ON_COMMAND_RANGE(ID_ENCODING_ISO2022JP, ID_ENCODING_ISO2022JP, OnEncoding)
ON_UPDATE_COMMAND_UI_RANGE(ID_ENCODING_AUTO, ID_ENCODING_LAST, OnUpdateEncoding)
ON_UPDATE_COMMAND_UI_RANGE(ID_ENCODING_ISO2022JP, ID_ENCODING_ISO2022JP, OnUpdateEncoding)
ON_COMMAND(ID_SHOW_IMAGES, OnShowImages)
ON_UPDATE_COMMAND_UI(ID_SHOW_IMAGES, OnUpdateEnabled)
ON_COMMAND(ID_ENABLE_ANIMATIONS, OnEnableAnimations)
ON_UPDATE_COMMAND_UI(ID_ENABLE_ANIMATIONS, OnUpdateAnimations)
ON_COMMAND_RANGE(ID_MODE_FULL, ID_MODE_SIMPLE, OnBrowsingMode)
ON_UPDATE_COMMAND_UI_RANGE(ID_MODE_FULL, ID_MODE_SIMPLE, OnUpdateBrowsingMode)
ON_COMMAND_RANGE(ID_DISPLAY_NORMAL, ID_DISPLAY_SMART_FIT, OnDisplayMode)
ON_COMMAND_RANGE(ID_ZOOM_25, ID_ZOOM_400, OnZoom)
ON_COMMAND(ID_ZOOM_IN, OnZoomIn)
ON_COMMAND(ID_ZOOM_OUT, OnZoomOut)
ON_COMMAND_RANGE(ID_CANVAS_DISABLE, ID_CANVAS_1280, OnVirtualCanvas)
ON_COMMAND(ID_OPEN_IN_NEW_WINDOW, OnOpenInNewWindow)
ON_COMMAND(ID_OPEN_MENU_URL, OnOpenMenuUrl)
ON_COMMAND(ID_COPY_SHORTCUT, OnCopyShortcut)
ON_COMMAND(ID_SAVE_IMAGE, OnSaveImage)
ON_COMMAND(ID_SAVE_LINK_TARGET, OnSaveLinkTarget)
ON_COMMAND_RANGE(ID_TRANSLATE_FIRST, ID_TRANSLATE_LAST, OnTranslatePage)
ON_COMMAND_RANGE(ID_WINDOW_FIRST, ID_WINDOW_LAST, OnSelectWindow)
ON_COMMAND(ID_NO_ACTION, OnNoAction)
ON_COMMAND(ID_NO_ACTION_2, OnNoAction)
ON_COMMAND(ID_FULL_SCREEN, OnFullScreen)
ON_UPDATE_COMMAND_UI(ID_FULL_SCREEN, OnUpdateMenuState)
ON_UPDATE_COMMAND_UI(ID_APP_EXIT_SHELL, OnUpdateMenuState)
ON_UPDATE_COMMAND_UI(ID_APP_ABOUT_SHELL, OnUpdateMenuState)
ON_COMMAND(ID_VIEW_LOCATION_BAR, OnViewLocationBar)
ON_COMMAND(ID_SEARCH_ENGINES, CloseSearchBar)
ON_COMMAND(ID_CLOSE_SEARCH_BAR, CloseSearchBar)
ON_COMMAND(ID_REPAINT_ACTIVE_VIEW, OnRepaintActiveView)
ON_COMMAND(ID_SEARCH_GO, OnSearchGo)
ON_CBN_SELENDOK(IDC_SEARCH_COMBO, OnSearchGo)
ON_CBN_SELCHANGE(IDC_SEARCH_ENGINES, OnSearchEngineChanged)
ON_COMMAND(ID_LOCATION_ENTER, OnLocationEnter)
ON_COMMAND_RANGE(ID_FILE_LOCAL_FILES, ID_FILE_HISTORY, OnFileCollection)
ON_UPDATE_COMMAND_UI_RANGE(ID_FILE_LOCAL_FILES, ID_FILE_HISTORY, OnUpdateEnabled)
ON_COMMAND(ID_OPEN_ITEM, OnOpenItem)
ON_UPDATE_COMMAND_UI(ID_OPEN_ITEM, OnUpdateEnabled)
ON_COMMAND(ID_ADD_ITEM, OnAddItem)
ON_UPDATE_COMMAND_UI(ID_ADD_ITEM, OnUpdateEnabled)
ON_COMMAND(ID_ADD_ITEM_SHEET, OnAddPageMemo)
ON_COMMAND(ID_PAGE_PROPERTIES, OnPageProperties)
ON_UPDATE_COMMAND_UI(ID_PAGE_PROPERTIES, OnUpdateEnabled)
ON_WM_SETTINGCHANGE()
ON_WM_SETFOCUS()
ON_WM_COPYDATA()
ON_MESSAGE(WM_ENABLE, OnEnableFrame)
ON_MESSAGE(kShellHandOversDue, OnHandOversDue)
ON_MESSAGE(kShellCruiseDue, OnCruiseDue)
ON_COMMAND(ID_CRUISE_RUN, OnStartAutoCruise)
ON_COMMAND(ID_CRUISE_SCHEDULED, OnScheduledAutoCruise)
ON_COMMAND(ID_CRUISE_SETTING, OnAutoCruiseSetting)
ON_UPDATE_COMMAND_UI(ID_CRUISE_SETTING, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_CRUISE_RUN, OnUpdateEnabled)
ON_COMMAND(ID_OFFLINE_BROWSING, OnOfflineBrowsing)
ON_UPDATE_COMMAND_UI(ID_OFFLINE_BROWSING, OnUpdateOfflineBrowsing)
ON_COMMAND(ID_AUTO_CRUISE, OnViewAutoCruiseBar)
ON_COMMAND(ID_CRUISE_OPEN, OnOpenAutoCruiseBar)
ON_COMMAND(ID_CRUISE_CLOSE, CloseAutoCruiseBar)
ON_MESSAGE(WM_HELP, OnHelp)
ON_UPDATE_COMMAND_UI(ID_AUTO_CRUISE, OnUpdateEnabled)
ON_COMMAND(ID_CRUISE_PREVIOUS, OnPreviousCruiseEntry)
ON_COMMAND(ID_CRUISE_NEXT, OnNextCruiseEntry)
ON_UPDATE_COMMAND_UI(ID_CRUISE_PREVIOUS, OnUpdateCruiseStep)
ON_UPDATE_COMMAND_UI(ID_CRUISE_NEXT, OnUpdateCruiseStep)
ON_CBN_SELENDOK(IDC_CRUISE_COMBO, OnCruiseEntrySelected)
END_MESSAGE_MAP()

// ---- Edit commands ----

HWND CMainFrame::EditTarget(BOOL* is_combo) const {
  // Cleared before the first return, so a caller can read the flag even when no target is found.
  if (is_combo) *is_combo = FALSE;
  CWnd* focus = GetFocus();
  HWND window = focus ? focus->m_hWnd : nullptr;
  if (!window) return nullptr;
  // The focus normally sits in the edit field inside a combo box, so the parent is compared as
  // well as the window itself.
  HWND parent = ::GetParent(window);
  for (const CComboBox* combo : {static_cast<const CComboBox*>(&m_urlCombo),
                                 static_cast<const CComboBox*>(&m_findCombo),
                                 static_cast<const CComboBox*>(&m_searchCombo)}) {
    // The handle is tested first: a box not yet created has a null handle, which would equal the
    // null parent of a top-level window.
    if (combo->m_hWnd && (parent == combo->m_hWnd || window == combo->m_hWnd)) {
      if (is_combo) *is_combo = TRUE;
      // The combo box is returned, not its inner field, and the callers choose their messages by
      // that. The boxes are tried before the class test because the inner field would pass that
      // test too and be returned without the flag.
      return combo->m_hWnd;
    }
  }
  // Null tells the callers that no field has the focus; OnCopy then turns to the page's selection.
  return IsEditClass(window) ? window : nullptr;
}

void CMainFrame::OnCut() {
  if (HWND target = EditTarget(nullptr)) SendMessageW(target, WM_CUT, 0, 0);
}

void CMainFrame::OnCopy() {
  if (HWND target = EditTarget(nullptr))
    SendMessageW(target, WM_COPY, 0, 0);
  else
    CopyPageSelection(GetActiveView());
}

void CMainFrame::OnPaste() {
  BOOL combo = FALSE;
  HWND target = EditTarget(&combo);
  if (!target) return;
  // The password test is for plain fields only. In a combo box's style the bit of ES_PASSWORD
  // means an owner-drawn list, so the flag is looked at before the style.
  if (combo || !(GetWindowLongW(target, GWL_STYLE) & ES_PASSWORD)) {
    SendMessageW(target, WM_PASTE, 0, 0);
    return;
  }
  // A password field takes the clipboard's text as its whole new text.
  std::u16string text;
  // A clipboard without text, or with an empty one, leaves the password field unchanged.
  if (Dev_GetClipboardText(&text) && !text.empty()) SetWindowTextW(target, text.c_str());
}

void CMainFrame::OnSelectAll() {
  CWnd* focus = GetFocus();
  HWND window = focus ? focus->m_hWnd : nullptr;
  HWND parent = window ? ::GetParent(window) : nullptr;
  // Only two boxes are tried here. Focus in the inner field of the search box falls through to the
  // class test below, which selects that field's text directly.
  for (CComboBox* combo : {static_cast<CComboBox*>(&m_urlCombo), static_cast<CComboBox*>(&m_findCombo)}) {
    if (window && combo->m_hWnd && (parent == combo->m_hWnd || window == combo->m_hWnd)) {
      combo->SetEditSel(0, combo->GetWindowTextLength());
      return;
    }
  }
  if (window && IsEditClass(window)) {
    // The range runs from 0 to the length, so five characters give 0 to 5. EM_SETSEL does not
    // scroll by itself; the next message brings the caret into view.
    SendMessageW(window, EM_SETSEL, 0, GetWindowTextLengthW(window));
    SendMessageW(window, EM_SCROLLCARET, 0, 0);
    return;
  }
  // Reached only when no text field has the focus, so typing in a field never selects the page
  // behind it.
  if (EngineView* view = GetActiveView()) Eng_SelectAll(view);
}

BOOL CMainFrame::CanCut() const {
  BOOL combo = FALSE;
  HWND target = EditTarget(&combo);
  // Both the window and the flag come from one EditTarget call, which keeps the selection message
  // right for the window.
  return target && HasTextAndSelection(target, combo != FALSE) ? TRUE : FALSE;
}

BOOL CMainFrame::CanCopy() const {
  // A focused field decides alone, even if the page has a selection, because OnCopy would send the
  // copy to that field.
  if (EditTarget(nullptr)) return CanCut();
  EngineView* view = GetActiveView();
  return view && Eng_HasSelection(view) ? TRUE : FALSE;
}

BOOL CMainFrame::CanPaste() const {
  // Only the target is checked, not the clipboard: the item stays enabled when the clipboard is
  // empty.
  return EditTarget(nullptr) != nullptr ? TRUE : FALSE;
}

BOOL CMainFrame::CanSelectAll() const {
  CWnd* focus = GetFocus();
  HWND window = focus ? focus->m_hWnd : nullptr;
  // The location box is asked for its text through the combo box. Other focused fields are judged
  // by class, and with no field the item is enabled for the page.
  if (window && m_urlCombo.m_hWnd &&
      (::GetParent(window) == m_urlCombo.m_hWnd || window == m_urlCombo.m_hWnd))
    return m_urlCombo.GetWindowTextLength() > 0 ? TRUE : FALSE;
  if (window && IsEditClass(window)) return GetWindowTextLengthW(window) > 0 ? TRUE : FALSE;
  return TRUE;
}

void CMainFrame::OnUpdateCut(CCmdUI* ui) {
  ui->Enable(CanCut());
}
void CMainFrame::OnUpdateCopy(CCmdUI* ui) {
  ui->Enable(CanCopy());
}
void CMainFrame::OnUpdatePaste(CCmdUI* ui) {
  ui->Enable(CanPaste());
}
void CMainFrame::OnUpdateSelectAll(CCmdUI* ui) {
  ui->Enable(CanSelectAll());
}

// ---- Navigation ----

void CMainFrame::OnNavBack() {
  EngineView* view = GetActiveView();
  if (!view) return;
  // Kept in a local because the frame is needed for the highlight before the engine is told to
  // leave it.
  FrameRecord* entered = view->active_frame;
  if (view->root && (view->root->flags & kFramesetFlags) && entered) {
    // Back leaves the entered frame first.
    if (entered != view->focus_frame) MoveFrameHighlight(view, entered, view->focus_frame);
    // This press of Back ends here. With a frame entered in a frameset, the first press only
    // clears the active frame and the next one goes back in the history.
    Eng_SetActiveFrame(view->root, nullptr);
    return;
  }
  Shell_HistoryBack();
  FocusActivePage();
}

void CMainFrame::OnNavForward() {
  Shell_HistoryForward();
  FocusActivePage();
}

void CMainFrame::OnUpdateNavBack(CCmdUI* ui) {
  // The soft-key "Operation" popup has no item that runs the refresh.
  if (m_hMenuBar) RefreshMenuState();
  EngineView* view = GetActiveView();
  // An entered frame enables Back even with an empty history, since OnNavBack may have a frame to
  // leave.
  ui->Enable(view && (view->active_frame || Shell_CanGoBack()));
}

void CMainFrame::OnUpdateNavForward(CCmdUI* ui) { ui->Enable(Shell_CanGoForward()); }

// Shared by the items that are never greyed out; their handlers have to cope with a missing view
// or window themselves.
void CMainFrame::OnUpdateEnabled(CCmdUI* ui) { ui->Enable(TRUE); }

void CMainFrame::OnNavHome() {
  Port_ShowInputPanel(0);
  FocusActivePage();
  Shell_OpenStartPage();
  CloseUrlDropDown();
}

void CMainFrame::OnNavReload() { Shell_ReloadActiveView(); }

void CMainFrame::OnNavStop() {
  // The loads, the parsing, the layout and the page's own work of the active
  // view end; what is laid out so far stays on the screen.
  Shell_StopActiveView();
}

void CMainFrame::OnNavReloadStop() {
  // The choice is made from the loading state at the moment of the press, not from what the button
  // showed.
  if (Shell_ActivePageLoading())
    Shell_StopActiveView();
  else
    Shell_ReloadActiveView();
}

void CMainFrame::OnUpdateNavStop(CCmdUI* ui) { ui->Enable(Shell_ActivePageStoppable()); }

// ---- Windows and tabs ----

void CMainFrame::OnNewWindow() {
  if (m_urlCombo.m_hWnd) m_urlCombo.SetWindowText(u"");
  Shell_OpenUrlInNewWindow(CString(u""));
}

void CMainFrame::OnCloseWindow() {
  EngineView* view = GetActiveView();
  // The last window is not closed by this command; OnUpdateTabCommand greys the item out by the
  // same count of two.
  if (m_tabWindows.size() < 2 || !view || !Engine()) return;
  Eng_CloseWindowRequest(Engine(), view, 1);
  // Comes after the close request, as the active page may have changed with it.
  m_searchDialogBar.RefreshForPage();
}

void CMainFrame::OnNextTab() {
  const int count = int(m_tabWindows.size());
  if (count < 2 || !m_tabStrip.m_hWnd) return;
  const int selection = m_tabStrip.GetCurSel();
  // Wraps at the end: with three tabs, 2 + 1 reaches the count and gives 0. No selection (-1) also
  // gives 0.
  m_tabStrip.SetCurSel(selection + 1 >= count ? 0 : selection + 1);
  // The strip is set first, since SyncActiveTab is given no index and the choice is held by the
  // strip alone.
  SyncActiveTab(FALSE);
}

void CMainFrame::OnPreviousTab() {
  const int count = int(m_tabWindows.size());
  if (count < 2 || !m_tabStrip.m_hWnd) return;
  const int selection = m_tabStrip.GetCurSel();
  // Wraps at the start: with three tabs, 0 leads to 2, and so does no selection (-1).
  m_tabStrip.SetCurSel(selection <= 0 ? count - 1 : selection - 1);
  SyncActiveTab(FALSE);
}

void CMainFrame::OnUpdateTabCommand(CCmdUI* ui) { ui->Enable(m_tabWindows.size() >= 2); }

// ---- Connection, location and certificate ----

void CMainFrame::OnConnect() {
  // The command bar exists in one of the layouts only, so each use of the button below is guarded
  // by this flag.
  const bool classic = m_commandBar.m_hWnd != nullptr;
  if (classic) m_commandBar.GetToolBarCtrl().EnableButton(ID_CONNECT, FALSE);
  if (!Shell_IsNetworkDown()) return;
  // One command serves both directions: zero here leads to the connect prompt, anything else to
  // the disconnect prompt. Without a command bar the zero case ends with no prompt.
  if (!Shell_EnsureNetworkConnection()) {
    if (!classic) return;
    const int connected = Shell_ConnectWithPrompt(0, 0);
    // The message takes the button's command id and the new image's index, so the picture follows
    // the outcome of the attempt, failed or not.
    m_commandBar.SendMessage(TB_CHANGEBITMAP, ID_CONNECT,
                             connected ? kConnectedImage : kNotConnectedImage);
    return;
  }
  // The message and the image change only after a disconnection that took place; if the call
  // returns zero the button keeps its picture.
  if (Shell_DisconnectWithPrompt(0, 0)) {
    Shell_MessageBox(m_hWnd, u"Disconnected from\nthe network.", u"Disconnected",
                     MB_ICONINFORMATION);
    if (classic) m_commandBar.SendMessage(TB_CHANGEBITMAP, ID_CONNECT, kNotConnectedImage);
  }
}

void CMainFrame::OnGo() {
  CloseUrlDropDown();
  m_urlCombo.OnEnter();
}

void CMainFrame::OnCertificate() {
  RestoreLocationText();
  CloseUrlDropDown();
  CBrowserWindow* w = GetActiveBrowserWindow();
  // The certificate is that of the frame held by the active browser window; with no window a null
  // frame is passed on.
  FrameRecord* shown = w ? w->m_frameView.frame : nullptr;
  CertList* chain = Eng_GetFrameCertificate(Engine(), shown);
  Certificate* cert = nullptr;
  // X509_GetCert returns 0 for success and is asked for the first certificate in the list. Nothing
  // has to be given back on this early return.
  if (!chain || X509_GetCert(chain, 0, &cert) != 0 || !cert) return;
  Shell_ShowCertificateDialog(cert);
  // Released against the list it came from, and only after the dialog call has returned, so the
  // certificate stays held while it is shown. The list itself is not released here.
  X509_ReleaseCert(chain, cert);
}

void CMainFrame::OnUpdateCertificate(CCmdUI* ui) {
  EngineView* view = GetActiveView();
  ui->Enable(view && Eng_IsViewSecure(view));
}

// The page views read the mode from the port's record at each pen move: the
// record copied at start-up alone left the command without effect.
void CMainFrame::OnScrollMode() {
  m_bScrollMode = !m_bScrollMode;
  Port_Host()->scroll_mode = m_bScrollMode;
}

// ---- Page search and internet search ----

// Opening or closing a bar changes the room left for the page, so the page
// views are laid out again at once, not at the next resize.
void CMainFrame::OpenFindBar() {
  ShowFindBar(TRUE);
  RelayoutViews();
  // The bar is opened to type the word to find.
  if (m_findCombo.m_hWnd) m_findCombo.SetFocus();
}
void CMainFrame::CloseFindBar() {
  ShowFindBar(FALSE);
  RelayoutViews();
}
void CMainFrame::OpenSearchBar() {
  ShowSearchBar(TRUE);
  RelayoutViews();
}
void CMainFrame::HideSearchBar() {
  ShowSearchBar(FALSE);
  RelayoutViews();
}

// A bar's menu item: opens the bar when the item had no check mark, else
// closes it, and turns the mark over.
void CMainFrame::ToggleBarItem(uint32_t item, void (CMainFrame::*open)(),
                               void (CMainFrame::*close)()) {
  // Read before anything changes, and used for both the action and the new mark. The mark stands
  // for the bar's state, so code that closes a bar by another way must clear it too, as
  // OnFindClose does.
  const bool was_checked = ItemChecked(this, item);
  CloseUrlDropDown();
  RestoreLocationText();
  (this->*(was_checked ? close : open))();
  CheckItem(this, item, !was_checked);
}

void CMainFrame::OnPageSearch() {
  ToggleBarItem(ID_PAGE_SEARCH, &CMainFrame::OpenFindBar, &CMainFrame::CloseFindBar);
}

void CMainFrame::OnInternetSearch() {
  ToggleBarItem(ID_INTERNET_SEARCH, &CMainFrame::OpenSearchBar, &CMainFrame::HideSearchBar);
}

int CMainFrame::PrepareFind(BOOL forward) {
  CString text;
  if (m_findCombo.m_hWnd) m_findCombo.GetWindowText(text);
  // Stored before the emptiness test, so an empty box also clears the text of the last search.
  m_findText = text;
  if (m_findText.IsEmpty()) return 0;
  // Comes after the text has been read, so nothing the box does on enter can change the word
  // searched for.
  m_findCombo.OnEnter();
  Port_ShowInputPanel(0);
  FocusActivePage();
  // Bit 0 means forward and bit 1 means that case is ignored; other bits are kept. Forward with
  // case ignored sets both (3), backward with case respected clears both (0).
  if (forward)
    m_findFlags |= 1;
  else
    m_findFlags &= ~1u;
  CPreferencesStore* prefs = Shell_GetPreferences();
  // Without a preference store case is ignored.
  if (prefs && prefs->v.fCaseSensitive)
    m_findFlags &= ~2u;
  else
    m_findFlags |= 2;
  return 1;
}

// Searches from the selection; full screen draws the view again at once,
// as no bar shows the change there.
void CMainFrame::FindInPage(BOOL forward) {
  // An empty search text ends the command before the page is touched.
  if (!PrepareFind(forward)) return;
  Shell_FindInPage(m_findText, m_findFlags);
  CBrowserWindow* w = GetActiveBrowserWindow();
  if (m_bFullScreen && w && w->m_container.m_hWnd) {
    w->m_container.Invalidate(FALSE);
    // Paints now, where the invalidation alone would wait for the next paint message.
    w->m_container.UpdateWindow();
  }
}

void CMainFrame::OnFindNext() { FindInPage(TRUE); }
void CMainFrame::OnFindPrevious() { FindInPage(FALSE); }

void CMainFrame::OnFindClose() {
  // This way of closing does not pass through ToggleBarItem. Were the mark left on, the next page
  // search command would take the bar for open and close it instead of opening it.
  CheckItem(this, ID_PAGE_SEARCH, false);
  Port_ShowInputPanel(0);
  CloseFindBar();
  FocusActivePage();
}

void CMainFrame::OnSearchEngineButton(UINT) {
  // The soft-key bar acts on its buttons itself.
}

// ---- Collections ----

void CMainFrame::OnFileCollection(UINT id) {
  // The sheet numbers its pages in another order than the ids: the first id of the range, local
  // files, is page 3. Subtracting the range's start would therefore open the wrong page.
  switch (id) {
    case ID_FILE_BOOKMARK:
      Shell_ShowItemSheet(0);
      break;
    case ID_FILE_PAGE_MEMO:
      Shell_ShowItemSheet(1);
      break;
    case ID_FILE_HISTORY:
      Shell_ShowItemSheet(2);
      break;
    case ID_FILE_LOCAL_FILES:
      Shell_ShowItemSheet(3);
      break;
    default:
      break;
  }
}

void CMainFrame::OnOpenItem() {
  // Opens the sheet at the remembered page, where the commands above each name a fixed one.
  Shell_ShowItemSheet(m_lastSheetPage);
}

void CMainFrame::OnAddItem() {
  Shell_ShowItemSheet(4);
}

void CMainFrame::OnAddPageMemo() {
  Shell_ShowItemSheet(5);
}

void CMainFrame::OnPageProperties() {
  Shell_ShowPagePropertiesDialog();
}
