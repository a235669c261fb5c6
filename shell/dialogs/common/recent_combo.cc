/*
 * Combo boxes that offer remembered entries while the user types, with the location bar's version,
 * a simpler box that saves and restores its selection, and the bar that hosts controls. Keys reach
 * PreTranslateMessage first, which sets the typing state; the edit notifications that follow
 * consult it before filtering the list and refilling the rows. The busy flag, held while a box
 * changes its own text or list, makes the handlers ignore the notifications this causes.
 * Committing an entry adds it to the list or moves it to the front. The location box reaches the
 * browser through a shared set of hooks.
 */
#include "shell/dialogs/common/recent_combo.h"

#include <string>

#include "device/framework/shell.h"
#include "device/system.h"
#include "device/ui/ui.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/common/dialog_bases.h"

namespace {

constexpr uint32_t kImeStartComposition = 0x10D;
constexpr uint32_t kImeEndComposition = 0x10E;
constexpr WPARAM kKeyCancel = 3;  // key code 3 cancels like Escape
constexpr int32_t kInternetSearchBox = 1294;
constexpr int32_t kPageSearchBox = 1969;
constexpr char16_t kSchemeSeparator[] = u"://";
constexpr char16_t kDefaultScheme[] = u"http://";
constexpr uint32_t kSipInfoSize = 48;

// Shared by the location boxes; each hook is tested for null before its use.
LocationBarHooks g_hooks;

}  // namespace

IMPLEMENT_DYNCREATE(CMRUComboBox, CWnd)
IMPLEMENT_DYNCREATE(CBrowserURLComboBox, CMRUComboBox)
IMPLEMENT_DYNCREATE(CBrowserSearchTextComboBox, CMRUComboBox)
IMPLEMENT_DYNCREATE(CBrowserFormComboBox, CMRUComboBox)
IMPLEMENT_DYNCREATE(CAutoCruiseComboBox, CWnd)

BEGIN_MESSAGE_MAP(CMRUComboBox, CComboBox)
ON_CONTROL_REFLECT(CBN_CLOSEUP, ReflectCloseUp)
ON_CONTROL_REFLECT(CBN_DROPDOWN, ReflectDropDown)
ON_CONTROL_REFLECT(CBN_EDITCHANGE, ReflectEditChange)
ON_CONTROL_REFLECT(CBN_EDITUPDATE, ReflectEditUpdate)
ON_CONTROL_REFLECT(CBN_SETFOCUS, ReflectSetFocus)
ON_CONTROL_REFLECT(CBN_KILLFOCUS, ReflectKillFocus)
ON_CONTROL_REFLECT(CBN_SELCHANGE, ReflectSelChange)
ON_CONTROL_REFLECT(CBN_SELENDCANCEL, ReflectSelEndCancel)
ON_CONTROL_REFLECT(CBN_SELENDOK, ReflectSelEndOk)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CBrowserURLEdit, CEdit)
ON_MESSAGE(kImeStartComposition, OnImeStartComposition)
ON_MESSAGE(kImeEndComposition, OnImeEndComposition)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CAutoCruiseComboBox, CComboBox)
ON_CONTROL_REFLECT(CBN_DROPDOWN, ReflectDropDown)
ON_CONTROL_REFLECT(CBN_CLOSEUP, ReflectCloseUp)
ON_CONTROL_REFLECT(CBN_SELENDOK, ReflectSelEndOk)
END_MESSAGE_MAP()

void Shell_SetLocationBarHooks(const LocationBarHooks& hooks) {
  g_hooks = hooks;
}

const LocationBarHooks& Shell_GetLocationBarHooks() {
  return g_hooks;
}

CString Shell_CompleteTypedAddress(const CString& text) {
  if (text.Find(kSchemeSeparator) >= 0) return text;
  if (g_hooks.has_known_scheme && g_hooks.has_known_scheme(text)) return text;
  return CString(kDefaultScheme) + text;
}

// ---- CMRUComboBox ----

CString CMRUComboBox::CurrentText() const {
  CString text;
  GetWindowText(text);
  return text;
}

void CMRUComboBox::SaveEditSel() {
  LRESULT sel = SendMessage(CB_GETEDITSEL);
  // The answer packs the start into the low word and the end into the high word: 0x00050002 is a
  // selection from 2 to 5. On failure both ends become -1, which MakeEditMenu reads as no
  // selection.
  if (sel == CB_ERR) {
    m_selStart = m_selEnd = -1;
    return;
  }
  m_selStart = int32_t(sel & 0xFFFF);
  m_selEnd = int32_t((sel >> 16) & 0xFFFF);
}

void CMRUComboBox::RestoreEditSel() {
  SetEditSel(m_selStart, m_selEnd);
}

void CMRUComboBox::OnEnter() {
  OnSelEndOk();
}

POSITION CMRUComboBox::AddText(const char16_t* text) {
  return m_pList ? m_pList->Add(text) : nullptr;
}

int CMRUComboBox::ClearDropDown() {
  // Goes from the last row down, so a deletion does not shift the rows still to be deleted.
  for (int i = GetCount() - 1; i >= 0; --i) DeleteString(UINT(i));
  return 1;
}

void CMRUComboBox::OnCloseUp() {
  if (m_bBusy) return;
  m_selEnd = CurrentText().GetLength();
  RestoreEditSel();
}

void CMRUComboBox::OnDropDown() {
  if (!m_pList) return;
  // FillDropDown refuses in any other state, so opening the list by hand has to count as typing.
  m_typingState = kTyping;
  FillDropDown(CurrentText());
}

void CMRUComboBox::OnSetFocus() {
  if (m_bShowInputPanel) Shell_DialogShowInputPanel(this);
}

void CMRUComboBox::OnKillFocus() {
  if (m_bShowInputPanel) Shell_DialogHideInputPanel(this);
}

void CMRUComboBox::OnSelChange() {
  if (!m_bBusy) m_selEnd = CurrentText().GetLength();
}

// Refills the rows with the list entries that match the text. Without a match it answers 0 before
// clearing, so the old rows stay.
int CMRUComboBox::FillDropDown(const CString& text) {
  if (!m_pList || m_typingState != kTyping) return 0;
  if (m_pList->Filter(text, 0, text.IsEmpty()) == 0) return 0;
  ClearDropDown();
  int index = 0;
  for (POSITION m = m_pList->GetFirstMatchPosition(); m;) {
    // Kept before GetNextMatch moves on. It becomes the row's item data, from which OnSelEndOk
    // finds the entry again.
    POSITION here = m;
    const CString entry = m_pList->GetNextMatch(m);
    if (AddString(entry) < 0) continue;  // a failed add skips that match
    // The index counts only the rows really added, which fits as long as the box appends. In a
    // sorted box the data would land on the wrong rows.
    SetItemData(index++, DWORD_PTR(here));
  }
  return 1;
}

// This device's edit field reports a change for text set by the program
// too; the busy flag keeps the box deaf to its own changes.
void CMRUComboBox::SetTextQuietly(const CString& text) {
  // The earlier value is put back rather than 0, because OnEditChange calls this while it holds
  // the flag itself.
  const uint32_t busy = m_bBusy;
  m_bBusy = 1;
  SetWindowText(text);
  m_bBusy = busy;
}

// Refilling closes and reopens the list, which can disturb the field, so text and selection are
// saved first. After a match the selection runs from the old caret to the end (-1), so the next
// key replaces whatever follows the caret; without one, both are put back.
void CMRUComboBox::OnEditChange() {
  if (!m_pList || m_bBusy) return;
  m_bBusy = 1;
  const CString text = CurrentText();
  SaveEditSel();
  ShowDropDown(FALSE);
  if (FillDropDown(text)) {
    ShowDropDown(TRUE);
    m_selStart = m_selEnd;
    m_selEnd = -1;
    RestoreEditSel();
  } else {
    SetTextQuietly(text);
    RestoreEditSel();
  }
  m_bBusy = 0;
}

void CMRUComboBox::OnSelEndOk() {
  // The committed state blocks a second commit of the same entry until a key or a newly opened
  // list sets another state.
  if (!m_pList || m_bBusy || m_typingState == kCommitted) return;
  const int sel = GetCurSel();
  const int matches = m_pList->GetMatchCount();
  // Row 0 takes neither branch: nothing is moved or added, and the list just closes. A later row
  // moves its entry to the front, and typed text without a selected row is added.
  if (sel != CB_ERR && matches > 0 && sel != 0) {
    POSITION match = reinterpret_cast<POSITION>(GetItemData(sel));
    if (match) {
      m_pList->MoveMatchToFront(match);
      ShowDropDown(FALSE);
      m_typingState = kCommitted;
      return;
    }
  }
  if (sel == CB_ERR || matches == 0) {
    const CString text = CurrentText();
    if (!text.IsEmpty()) m_pList->Add(text);
  }
  ShowDropDown(FALSE);
  m_typingState = kCommitted;
}

// The caller owns the menu and destroys it. Building it overwrites the saved selection.
HMENU CMRUComboBox::MakeEditMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  std::u16string clip;
  const bool can_paste = Dev_GetClipboardText(&clip) != 0;
  SaveEditSel();
  const bool has_selection = m_selStart >= 0 && m_selEnd > m_selStart;
  const uint32_t cut_copy = has_selection ? MF_STRING : MF_STRING | MF_GRAYED;
  AppendMenuW(menu, cut_copy, ID_EDIT_CUT_TEXT, u"Cut");
  AppendMenuW(menu, cut_copy, ID_EDIT_COPY_TEXT, u"Copy");
  AppendMenuW(menu, can_paste ? MF_STRING : MF_STRING | MF_GRAYED, ID_EDIT_PASTE_TEXT, u"Paste");
  AppendMenuW(menu, MF_STRING, ID_EDIT_CLEAR_TEXT, u"Clear");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, ID_EDIT_SELECT_ALL_TEXT, u"Select All");
  return menu;
}

BOOL CMRUComboBox::OnTapAndHold(const MSG* msg) {
  POINT pen{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
  if (!Ui_RecognizeTapAndHold(msg->hwnd, pen)) return FALSE;
  HMENU menu = MakeEditMenu();
  if (!menu) return FALSE;
  POINT screen = pen;
  ::ClientToScreen(msg->hwnd, &screen);
  // The pen position is relative to the window that was hit, so it was converted to screen
  // coordinates. TPM_RETURNCMD makes the call answer the chosen id, or 0 when the menu is
  // dismissed; that ends in FALSE and the press goes on as an ordinary tap.
  const int32_t command =
      TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr);
  DestroyMenu(menu);
  switch (command) {
    case ID_EDIT_CUT_TEXT:
      SendMessage(WM_CUT);
      break;
    case ID_EDIT_COPY_TEXT:
      SendMessage(WM_COPY);
      break;
    case ID_EDIT_PASTE_TEXT:
      SendMessage(WM_PASTE);
      break;
    case ID_EDIT_CLEAR_TEXT:
      // WM_CLEAR deletes only the selection, so everything is selected first.
      SetEditSel(0, -1);
      SendMessage(WM_CLEAR);
      break;
    case ID_EDIT_SELECT_ALL_TEXT:
      SetEditSel(0, -1);
      break;
    default:
      return FALSE;
  }
  return TRUE;
}

BOOL CMRUComboBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_ESCAPE:
      case kKeyCancel:
        // The state is set on key down, before the edit control reports its change, so the change
        // handlers already see it.
        m_typingState = kCancelled;
        break;
      case VK_DOWN:
        ShowDropDown(TRUE);
        break;
      case VK_DELETE:
      case VK_BACK:
        // Keeps FillDropDown from offering a completion that would put back what was just deleted.
        m_typingState = kDeleting;
        break;
      case VK_RETURN:
        OnEnter();
        // OnEnter can leave the state committed, which would block the next commit.
        m_typingState = kTyping;
        if (GetDlgCtrlID() == kInternetSearchBox)
          if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_INTERNET_SEARCH_GO, 0);
        // Enter in the page-search box finds the next match, as its first
        // button does.
        if (GetDlgCtrlID() == kPageSearchBox)
          if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_PAGE_SEARCH_NEXT, 0);
        return TRUE;
      case VK_TAB:
        return TRUE;
      default:
        m_typingState = kTyping;
        break;
    }
  } else if (msg->message == WM_KEYUP && msg->wParam == VK_RETURN) {
    // The key down was consumed above, so its release is consumed too.
    return TRUE;
  } else if (msg->message == WM_LBUTTONDOWN) {
    if (OnTapAndHold(msg)) return TRUE;
    // A tap that brings the focus into the box selects its whole text, so
    // that what is typed next replaces it (an address is rarely edited in
    // the middle); a tap in a box already focused places the caret.
    HWND edit = ::GetDlgItem(m_hWnd, CTL_COMBO_EDIT_ID);
    // Posted rather than sent, so it takes effect after the click, which would otherwise set the
    // caret and drop the selection.
    if (edit && msg->hwnd == edit && ::GetFocus() != edit) ::PostMessageW(edit, EM_SETSEL, 0, -1);
  }
  return CComboBox::PreTranslateMessage(msg);
}

// ---- CBrowserURLComboBox ----

BOOL CBrowserURLComboBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == kImeStartComposition) {
    m_bComposing = 1;
  } else if (msg->message == kImeEndComposition && m_bComposing) {
    // Cleared before the call, so OnEditChange takes its normal path with the finished text rather
    // than the composing one.
    m_bComposing = 0;
    OnEditChange();
  }
  return CMRUComboBox::PreTranslateMessage(msg);
}

void CBrowserURLComboBox::OnEnter() {
  Port_ShowInputPanel(0);
  // Read before the hook runs, since the hook puts the page's address into the field.
  const CString text = CurrentText();
  if (g_hooks.show_active_url) g_hooks.show_active_url();
  if (text.IsEmpty()) return;  // the bar shows the page's address again
  const CString url = Shell_CompleteTypedAddress(text);
  // The list keeps the address as typed, without the added prefix.
  SetTextQuietly(text);
  CommitText();
  SetTextQuietly(url);
  if (g_hooks.open_url) g_hooks.open_url(url);
  if (g_hooks.focus_page) g_hooks.focus_page();
  m_typingState = kTyping;
}

LRESULT CBrowserURLEdit::OnImeEndComposition(WPARAM, LPARAM) {
  // The edit control handles the message first, so the field already holds the composed text when
  // the list is filtered. The qualified call goes to the base handler, not the location box's
  // override.
  const LRESULT result = Default();
  if (m_pCombo) m_pCombo->CMRUComboBox::OnEditChange();
  return result;
}

int CBrowserURLComboBox::AttachParts() {
  // May be called repeatedly: once the edit field is subclassed it answers 1 and does nothing
  // more.
  if (!m_hWnd || m_edit.m_hWnd) return m_edit.m_hWnd ? 1 : 0;
  HWND edit = ::GetDlgItem(m_hWnd, CTL_COMBO_EDIT_ID);
  if (!edit || !m_edit.SubclassWindow(edit)) return 0;
  m_edit.m_pCombo = this;
  return 1;
}

int CBrowserURLComboBox::AttachListBox() {
  if (m_listBox.m_hWnd) return 1;
  if (!m_hWnd) return 0;
  COMBOBOXINFO info = {};
  // The size must be filled in before the query, which yields the list's window handle.
  info.cbSize = sizeof info;
  if (!SendMessage(CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)) || !info.hwndList)
    return 0;
  return m_listBox.SubclassWindow(info.hwndList) ? 1 : 0;
}

void CBrowserURLComboBox::OnSelEndOk() {
  // Only notes the choice; OnCloseUp applies it. Until then the flag makes OnEditChange ignore
  // changes of the field.
  m_bSelectionPending = 1;
  m_pendingIndex = GetCurSel();
}

void CBrowserURLComboBox::OnCloseUp() {
  m_bSelectionPending = 0;
  // -1 means that nothing was chosen, also when GetCurSel found no row, and the field then keeps
  // its text.
  if (m_pendingIndex != -1) {
    SetCurSel(m_pendingIndex);
    CString text;
    GetLBText(m_pendingIndex, text);
    if (!text.IsEmpty()) SetTextQuietly(text);
  }
  m_pendingIndex = -1;
}

void CBrowserURLComboBox::OnDropDown() {
  AttachListBox();
  // When OnEditChange opens the list it holds the busy flag, so the rows it has just filled are
  // not replaced here.
  if (!m_pList || m_bBusy) return;
  m_bFillingDropDown = 1;
  const CString text = CurrentText();
  SaveEditSel();
  if (m_pList->Filter(text, 0, 1) > 0) {
    ClearDropDown();
    int index = 0;
    for (POSITION m = m_pList->GetFirstMatchPosition(); m;) {
      POSITION here = m;
      const CString entry = m_pList->GetNextMatch(m);
      if (AddString(entry) < 0) continue;
      SetItemData(index++, DWORD_PTR(here));
    }
    SetTextQuietly(text);
    RestoreEditSel();
  }
  m_bFillingDropDown = 0;
}

void CBrowserURLComboBox::OnEditChange() {
  if (m_bSelectionPending || m_bBusy) return;
  const CString current = CurrentText();
  if (g_hooks.typed_text) *g_hooks.typed_text = current;
  if (!m_pList) return;
  if (m_bComposing) {
    // During a composition only the rows change; the field and its selection are left to the input
    // method.
    FillDropDown(current);
    return;
  }
  // Without the hook, completion counts as switched on.
  const bool completion = !g_hooks.use_auto_completion || g_hooks.use_auto_completion();
  if (m_typingState != kTyping || m_bBusy || !completion) return;
  m_bBusy = 1;
  const CString text = CurrentText();
  if (text.IsEmpty()) {
    m_bBusy = 0;
    return;
  }
  SaveEditSel();
  const BOOL was_open = GetDroppedState();
  if (FillDropDown(text)) {
    // With "ex" typed and the caret at 2, the range runs from 2 to the end. The field is reset to
    // "ex", so that range is empty and the next key appends.
    m_selStart = m_selEnd;
    m_selEnd = -1;
    if (!was_open) ShowDropDown(TRUE);
    SetTextQuietly(text);  // the field keeps exactly what was typed
    RestoreEditSel();
  } else {
    if (was_open) ShowDropDown(FALSE);
    SetTextQuietly(g_hooks.typed_text ? *g_hooks.typed_text : text);
    RestoreEditSel();
  }
  m_bBusy = 0;
}

void CBrowserURLComboBox::OnSetFocus() {
  SIPINFO info{};
  info.cbSize = kSipInfoSize;
  // A raised panel is lowered first and the frame told to lay itself out without it, before the
  // panel is raised again for this box.
  if (SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) && (info.fdwFlags & SIPF_ON)) {
    info.fdwFlags &= ~uint32_t(SIPF_ON);
    SHSipInfo(SPI_SETSIPINFO, 0, &info, 0);
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_SIZE, 0, 0);
  }
  if (g_hooks.set_location_focus) g_hooks.set_location_focus(1);
  Shell_DialogShowInputPanel(this);
  // With the automatic panel the frame lays the page out around the panel
  // the location box just raised.
  if (g_hooks.auto_input_panel && g_hooks.auto_input_panel()) Shell_RefreshInputPanel();
}

void CBrowserURLComboBox::OnKillFocus() {
  Shell_DialogHideInputPanel(this);
  if (g_hooks.set_location_focus) g_hooks.set_location_focus(0);
  // Sent last, so the frame lays itself out with the panel lowered and the focus hook already
  // told.
  if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_SIZE, 0, 0);
}

void CBrowserURLComboBox::OnSelChange() {
  CMRUComboBox::OnSelChange();
}

// ---- CAutoCruiseComboBox ----

void CAutoCruiseComboBox::RestoreSelection() {
  // Falls back to the first row when the saved one no longer exists, and also when nothing was
  // selected, since SetCurSel answers CB_ERR for -1.
  if (SetCurSel(m_savedIndex) == CB_ERR) SetCurSel(0);
}

void CAutoCruiseComboBox::SaveSelection() {
  m_savedIndex = GetCurSel();
}

void CAutoCruiseComboBox::ReflectSelEndOk() {
  // Handed straight to the main window's command routing under this control's id, whichever window
  // is the parent.
  if (CWnd* main = AfxGetMainWnd()) main->OnCmdMsg(UINT(GetDlgCtrlID()), CBN_SELENDOK, nullptr);
}

BOOL CAutoCruiseComboBox::PreTranslateMessage(MSG* msg) {
  // The key is still passed on after the list opens.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_DOWN) ShowDropDown(TRUE);
  return CComboBox::PreTranslateMessage(msg);
}

BOOL CBrowserReBar::Create(CWnd* parent) {
  m_pFrame = parent;
  constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER;
  // Compilation fails if a style constant differs: 0x40000000, 0x10000000, 0x04000000, 0x02000000
  // and 0x00800000 add up to this value.
  static_assert(kStyle == 0x56800000);
  return CReBar::Create(parent, RBS_BANDBORDERS, kStyle, AFX_IDW_REBAR);
}
