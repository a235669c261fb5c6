// What the option pages and their dialogs do with their controls, by
// control id through the controls' messages (the pages keep no control
// objects of their own).
#pragma once

#include <cstdint>
#include <string>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"

namespace options {

inline CString Text(const CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return text;
}

inline CString Decimal(int32_t value) {
  return CString(Dev_Utf8ToUtf16(std::to_string(value)));
}

inline int Checked(const CWnd* dialog, int id) {
  return dialog->IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0;
}

inline void Check(CWnd* dialog, int id, int32_t on) {
  dialog->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
}

inline void Enable(CWnd* dialog, int id, bool on) {
  if (CWnd* control = dialog->GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}

inline LRESULT Send(const CWnd* dialog, int id, UINT message, WPARAM wparam = 0,
                    LPARAM lparam = 0) {
  CWnd* control = dialog->GetDlgItem(id);
  return control ? control->SendMessage(message, wparam, lparam) : LRESULT(CB_ERR);
}

inline void LimitText(CWnd* dialog, int id, int count) {
  Send(dialog, id, EM_LIMITTEXT, WPARAM(count));
}

// Drop-down lists.
inline void ListAdd(CWnd* dialog, int id, const char16_t* text) {
  Send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
inline void ListSelect(CWnd* dialog, int id, int index) {
  Send(dialog, id, CB_SETCURSEL, WPARAM(index));
}
inline int ListChoice(const CWnd* dialog, int id) {
  return int(Send(dialog, id, CB_GETCURSEL));
}

// An up-down control over its buddy edit, which shows the position.
inline void SetUpSpin(CWnd* dialog, int spin, int buddy, int32_t low, int32_t high,
                      int32_t position) {
  CWnd* edit = dialog->GetDlgItem(buddy);
  Send(dialog, spin, UDM_SETRANGE32, WPARAM(low), LPARAM(high));
  Send(dialog, spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit ? edit->m_hWnd : nullptr));
  Send(dialog, spin, UDM_SETPOS32, 0, LPARAM(position));
}

}  // namespace options
