/*
 * Drives a suggestion list from the notifications an edit and its list box send, reflected back to
 * the controls themselves. A text change runs OnChange, which has FillAssistList query the recent
 * list and then shows or hides the box; a click in the box runs OnPick, and Enter runs Commit.
 * m_bBusy stops the edit's own text changes from starting another round, and m_typingState carries
 * the last key from PreTranslateMessage to FillAssistList. SetList and CreateAssistList must both
 * have run before suggestions can appear.
 */
#include "shell/dialogs/common/assist_edit.h"

#include <algorithm>

#include "device/framework/controls.h"
#include "device/ui/font.h"
#include "port/ui/input_panel.h"

namespace {

EditAssistHooks g_hooks;
constexpr uint32_t kListCancel = 3;  // LBN_SELCANCEL

}  // namespace

void Shell_SetEditAssistHooks(const EditAssistHooks& hooks) {
  g_hooks = hooks;
}

// ---- The suggestions ----

BEGIN_MESSAGE_MAP(CEditAssistList, CListBox)
ON_CONTROL_REFLECT(LBN_SELCHANGE, ReflectPick)
ON_CONTROL_REFLECT(kListCancel, ReflectSelCancel)
END_MESSAGE_MAP()

void CEditAssistList::OnPick() {
  const int selection = GetCurSel();
  // With nothing selected the only effect is that the list closes.
  if (selection != LB_ERR && m_pEdit) {
    CString text;
    GetText(selection, text);
    if (CMRUList* list = m_pEdit->m_pList; list && GetItemData(selection) != 0)
      list->MoveMatchToFront(reinterpret_cast<POSITION>(GetItemData(selection)));
    // Setting the text raises EN_CHANGE. Without the flag OnChange would refill and reopen the
    // list that is being picked from.
    m_pEdit->m_bBusy = 1;
    m_pEdit->SetWindowText(text);
    m_pEdit->m_bBusy = 0;
  }
  ShowWindow(SW_HIDE);
}

// ---- The edit ----

BEGIN_MESSAGE_MAP(CEditWithAssist, CEdit)
ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
ON_CONTROL_REFLECT(EN_KILLFOCUS, OnKillFocus)
ON_CONTROL_REFLECT(EN_SETFOCUS, OnSetFocus)
END_MESSAGE_MAP()

CEditWithAssist::CEditWithAssist(BOOL enabled) : m_bEnabled(enabled) {
  m_assistList.m_pEdit = this;
}

CEditWithAssist::~CEditWithAssist() {
  // The list box is a child of the parent window, not of the edit, so it does not go away with the
  // edit. The parent may already have destroyed it, hence the handle check.
  if (m_bListCreated && m_assistList.m_hWnd) m_assistList.DestroyWindow();
}

int CEditWithAssist::CreateAssistList(CWnd* parent) {
  m_pParent = parent;
  if (!parent) return 0;
  // A disabled edit reports success without making a window, which is why other methods test the
  // list's m_hWnd.
  if (!m_bEnabled) return 1;
  HFONT font = g_hooks.ui_font ? g_hooks.ui_font() : nullptr;
  if (!font) font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (HDC dc = ::GetDC(m_hWnd)) {
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics)) m_itemHeight = metrics.tmAscent + metrics.tmDescent;
    if (old) SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  // Used when there was no device context or no metrics; a zero height would collapse the list.
  if (m_itemHeight <= 0) m_itemHeight = 16;
  CRect edit;
  GetWindowRect(&edit);
  parent->ScreenToClient(&edit);
  // Only a starting place: FillAssistList moves the box each time it finds matches.
  const CRect place(edit.left, edit.top + m_itemHeight, edit.right,
                    edit.bottom + kEditAssistRows * m_itemHeight);
  // Created without WS_VISIBLE, so it stays hidden until OnChange shows it. LBS_NOTIFY is needed
  // for the selection messages that lead to OnPick.
  if (!m_assistList.Create(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, place, parent,
                           IDC_EDIT_ASSIST_LIST))
    return 0;
  if (font) m_assistList.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  m_bListCreated = TRUE;
  return 1;
}

int CEditWithAssist::ClearAssistList() {
  if (!m_bEnabled || !m_assistList.m_hWnd) return 1;
  // Deletes from the end so that the remaining indexes do not shift.
  for (int i = m_assistList.GetCount() - 1; i >= 0; --i) m_assistList.DeleteString(UINT(i));
  return 1;
}

int CEditWithAssist::FillAssistList(const CString& text) {
  if (!m_pList) return 0;
  if (!m_bEnabled) return 1;
  ClearAssistList();
  // After Backspace or Delete the list stays empty and 0 is returned, which makes OnChange keep it
  // hidden.
  if (m_typingState == 1 || !m_assistList.m_hWnd) return 0;
  const int matches = m_pList->Filter(text, 0, 0);
  if (matches <= 0) return 0;
  for (POSITION match = m_pList->GetFirstMatchPosition(); match;) {
    // GetNextMatch advances the position, so it is saved first. OnPick and Commit later use it to
    // move this entry to the front.
    const POSITION here = match;
    const CString entry = m_pList->GetNextMatch(match);
    const int index = m_assistList.AddString(entry);
    if (index >= 0) m_assistList.SetItemData(index, reinterpret_cast<DWORD_PTR>(here));
  }
  // Right under the edit, one row more than it shows.
  CRect edit;
  GetWindowRect(&edit);
  if (m_pParent) m_pParent->ScreenToClient(&edit);
  // With rows 16 high, 2 matches give a height of 48 and 9 matches give 96; the rest are reached
  // by scrolling.
  m_assistList.MoveWindow(edit.left, edit.bottom, edit.Width(),
                          (std::min<int>(matches, kEditAssistRows) + 1) * m_itemHeight, TRUE);
  return 1;
}

void CEditWithAssist::SaveSel() {
  int start = 0, end = 0;
  GetSel(start, end);
  m_selStart = start;
  m_selEnd = end;
}

void CEditWithAssist::RestoreSel() {
  SendMessage(EM_SETSEL, WPARAM(m_selStart), LPARAM(m_selEnd));
  SendMessage(EM_SCROLLCARET);
}

void CEditWithAssist::SelectToEnd() {
  if (!m_bEnabled) return;
  m_selEnd = GetWindowTextLength();
  RestoreSel();
}

void CEditWithAssist::Commit() {
  if (!m_pList || !m_bEnabled) return;
  const int selection = m_assistList.m_hWnd ? m_assistList.GetCurSel() : LB_ERR;
  // No chosen suggestion, or no list window at all, means the edit's text is what gets recorded.
  if (selection == LB_ERR) {
    CString text;
    GetWindowText(text);
    m_pList->Add(text);
  } else if (const DWORD_PTR match = m_assistList.GetItemData(selection)) {
    m_pList->MoveMatchToFront(reinterpret_cast<POSITION>(match));
  }
}

void CEditWithAssist::OnEnter() {
  if (!m_bEnabled) return;
  Commit();
  if (m_assistList.m_hWnd) m_assistList.ShowWindow(SW_HIDE);
}

BOOL CEditWithAssist::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_RETURN:
        OnEnter();
        m_typingState = 0;
        // Returning TRUE swallows the key, so Enter does not press the dialog's default button;
        // Tab below is swallowed as well.
        return TRUE;
      case VK_BACK:
      case VK_DELETE:
        // Set before the key reaches the edit, so the OnChange it causes already sees the deleting
        // state.
        m_typingState = 1;
        break;
      case VK_TAB:
        return TRUE;
      default:
        m_typingState = 0;
        break;
    }
  }
  return CEdit::PreTranslateMessage(msg);
}

void CEditWithAssist::OnChange() {
  if (!m_pList || !m_bEnabled || m_bBusy) return;
  m_bBusy = 1;
  if (m_assistList.m_hWnd) m_assistList.ShowWindow(SW_HIDE);
  CString text;
  GetWindowText(text);
  SaveSel();
  if (FillAssistList(text)) {
    m_assistList.ShowWindow(SW_SHOW);
    // Selects from the end of the old selection to the end of the text. In "abcd" with the caret
    // at 2 this selects "cd"; with the caret at the end it selects nothing.
    m_selStart = m_selEnd;
    m_selEnd = text.GetLength();
    RestoreSel();
  } else if (m_assistList.m_hWnd) {
    m_assistList.ShowWindow(SW_HIDE);
  }
  m_bBusy = 0;
}

void CEditWithAssist::OnKillFocus() {
  HWND focus = ::GetFocus();
  // Focus moving to the list is part of picking; hiding it then would take it away before the pick
  // is handled.
  if (focus == m_hWnd || (m_assistList.m_hWnd && focus == m_assistList.m_hWnd)) return;
  if (m_bEnabled && m_assistList.m_hWnd) m_assistList.ShowWindow(SW_HIDE);
}

void CEditWithAssist::OnSetFocus() {
  Port_ShowInputPanel(1);
  if (g_hooks.frame_full_screen && g_hooks.frame_full_screen() && g_hooks.repaint_active_view)
    g_hooks.repaint_active_view();
}
