// Dialogs from templates, the dialog manager's keys, the modal loop, data
// exchange, dialog bars and property sheets.
#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/shell.h"
#include "device/ui/driver.h"
#include "device/ui/screen.h"

namespace {

// Builds dialogs from templates and runs them, alone or as the pages of a property sheet.
// CreateFromTemplate makes the window and its controls and sends WM_INITDIALOG; DoModal then keeps
// Afx_RunModalLoop going until EndDialog sets ended_ or the window is gone. Afx_IsDialogMessage
// turns keys into focus moves and IDOK or IDCANCEL commands, while a sheet first tries a ring of
// stops that includes its tab strip. The DDX and DDV functions share one CDataExchange, whose last
// control ties a check to the exchange before it. A sheet creates a page on its first activation,
// and applies or resets only pages so created.
constexpr UINT kSheetTabId = 0x3020;

bool IsEdit(HWND window) {
  char16_t name[32];
  return GetClassNameW(window, name, 32) && Dev_EqualNoCase(name, WC_EDIT);
}
bool IsPushButton(HWND window) {
  char16_t name[32];
  if (!GetClassNameW(window, name, 32) || !Dev_EqualNoCase(name, WC_BUTTON)) return false;
  // Check boxes, radio buttons and group boxes share the button class, so the type bits decide.
  // They hold a number, not flags, hence the equality tests.
  uint32_t kind = uint32_t(GetWindowLongW(window, GWL_STYLE)) & BS_TYPEMASK;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW;
}
// The dialog that takes the dialog's OK and Cancel: a page passes them to
// its sheet.
HWND CommandTarget(HWND dialog) {
  HWND target = dialog;
  // The WS_CHILD test comes first because GetParent of a popup can answer its owner, which must
  // not receive this dialog's commands.
  while ((GetWindowLongW(target, GWL_STYLE) & WS_CHILD) && GetParent(target)) {
    target = GetParent(target);
  }
  return target;
}
void FocusControl(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (IsEdit(control)) SendMessageW(control, EM_SETSEL, 0, -1);
}
// Showing a window may take the focus to it; a dialog keeps it in a control.
void KeepFocusInside(CWnd* dialog) {
  HWND f = GetFocus();
  // IsChild is false for the dialog window itself, so a focus resting there still moves on to the
  // first tab stop.
  if (f && IsChild(dialog->m_hWnd, f)) return;
  if (CWnd* first = dialog->GetNextDlgTabItem(nullptr)) FocusControl(first->m_hWnd);
}

}  // namespace

// ---- The dialog manager ----

BOOL Afx_IsDialogMessage(HWND dialog, MSG* msg) {
  if (!dialog || !msg || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  if (msg->message == WM_CHAR) {
    // The key-down already did what these characters would.
    char16_t c = char16_t(msg->wParam);
    if (c == u'\t' || c == 27) return TRUE;
    if (c == u'\r') {
      // The character follows the rule applied to its key-down below: a control that wants all
      // keys gets both, any other gets neither.
      uint32_t code = uint32_t(SendMessageW(msg->hwnd, WM_GETDLGCODE, VK_RETURN, 0));
      return !(code & DLGC_WANTALLKEYS);
    }
    return FALSE;
  }
  if (msg->message != WM_KEYDOWN) return FALSE;
  uint32_t code = uint32_t(SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, 0));
  if (code & DLGC_WANTALLKEYS) return FALSE;
  CWnd* d = CWnd::FromHandle(dialog);
  CWnd* focus = CWnd::FromHandle(GetFocus());
  switch (msg->wParam) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return FALSE;
      bool back = GetKeyState(VK_SHIFT) < 0;
      CWnd* next = d->GetNextDlgTabItem(focus, back);
      if (next) FocusControl(next->m_hWnd);
      return TRUE;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
      if (code & DLGC_WANTARROWS) return FALSE;
      // Arrows walk the same tab order as Tab, with Up and Left going back. The key is used up
      // even when there is no stop to go to.
      bool back = msg->wParam == VK_UP || msg->wParam == VK_LEFT;
      CWnd* next = d->GetNextDlgTabItem(focus, back);
      if (next) FocusControl(next->m_hWnd);
      return TRUE;
    }
    case VK_RETURN: {
      HWND target = CommandTarget(dialog);
      HWND f = GetFocus();
      // A focused push button takes Return for itself, even when it is not the OK button.
      if (f && IsChild(dialog, f) && IsPushButton(f)) {
        SendMessageW(f, BM_CLICK, 0, 0);
        return TRUE;
      }
      HWND ok = GetDlgItem(dialog, IDOK);
      // A disabled OK button uses up the key without a command. Where the dialog has no IDOK
      // control, the command is still sent, with a null handle.
      if (ok && !IsWindowEnabled(ok)) return TRUE;
      SendMessageW(target, WM_COMMAND, WPARAM(IDOK), reinterpret_cast<LPARAM>(ok));
      return TRUE;
    }
    case VK_ESCAPE: {
      HWND target = CommandTarget(dialog);
      SendMessageW(target, WM_COMMAND, WPARAM(IDCANCEL),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

namespace {
void (*g_modal_clock)(uint32_t due);  // the headless driver's clock mover, or null
}  // namespace

// Answers TRUE once done does, and FALSE when the loop gives up: on WM_QUIT, or when headless
// input runs out or cannot be reached. The DoModal methods tell the cases apart by ended_, not by
// this answer. Since done is tested before each message, a handler that ends the dialog leaves the
// rest of the queue to the outer loop.
BOOL Afx_RunModalLoop(BOOL (*done)(void*), void* context) {
  bool stalled = false;  // the clock hook ran and no message since
  uint32_t last_due = 0;
  while (!done(context)) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      stalled = false;
      if (msg.message == WM_QUIT) {
        // The quit message is posted again so that the loops outside this one see it too, with the
        // same exit code.
        PostQuitMessage(int32_t(msg.wParam));
        return FALSE;
      }
      if (!Afx_PreTranslate(nullptr, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    uint32_t when;
    if (Ui_PresenterKind() == UI_PRESENTER_HEADLESS) {
      // A headless run has no user to wait for, so with no input scheduled an endless wait would
      // hang.
      if (!Ui_NextInputTime(&when)) return FALSE;
      if (g_modal_clock) {
        // A hook that cannot bring the input due would leave the loop
        // spinning: the same due time twice with nothing run ends it.
        if (stalled && when == last_due) return FALSE;
        // Example: with input due at 500 the hook is called with 500. If the queue is still empty
        // and the next input is still due at 500, the second pass ends the loop; if it is due at
        // 700, the hook is called again.
        stalled = true;
        last_due = when;
        g_modal_clock(when);
        continue;
      }
      if (Drv_IsRunning()) {
        // The test clock passes only when a loop moves it; a clock that
        // already stands at the input's time means input nobody here takes.
        if (!Drv_PassTime(when)) return FALSE;
        continue;
      }
    }
    Ui_WaitMessage(INFINITE);
  }
  return TRUE;
}

void Afx_SetModalClockHook(void (*advance_to)(uint32_t due)) {
  g_modal_clock = advance_to;
}

// ---- Dialogs ----

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_lpszTemplateName(template_id), m_pParentWnd(parent) {}

namespace {

// A closed drop-down box is one text row high, as the templates' edit
// fields are; a template's greater height for it is the height of its list
// when open, which the box itself sizes to its items.
constexpr int16_t kClosedComboUnits = 12;

// The combo type bits mean something only for a combo box, so the class is checked before kind
// counts. A drop-down 60 units high becomes 12, one of 10 stays 10, and a combo of another type
// keeps its full height.
int16_t ControlUnitsHigh(const AfxDialogItem& item) {
  const uint32_t kind = item.style & CBS_TYPEMASK;
  if (item.class_name && std::u16string_view(item.class_name) == WC_COMBOBOX &&
      (kind == CBS_DROPDOWN || kind == CBS_DROPDOWNLIST))
    return std::min(item.cy, kClosedComboUnits);
  return item.cy;
}

}  // namespace

// The window is built hidden and gets WM_INITDIALOG only when the controls exist, so OnInitDialog
// can reach them. Handlers may destroy the window on the way, so m_hWnd is tested again after them
// and the answer is whether the window still stands.
BOOL CDialog::CreateFromTemplate(const AfxDialogTemplate* tmpl, CWnd* parent, BOOL child, UINT id) {
  if (!tmpl) return FALSE;
  RECT size = AfxDialogUnitsToPixels(0, 0, tmpl->cx, tmpl->cy);
  DWORD style = tmpl->style & ~(WS_VISIBLE | WS_CHILD | WS_POPUP);
  style |= child ? WS_CHILD : WS_POPUP;
  CRect rect(0, 0, size.right, size.bottom);
  if (!child) {
    RECT work = Afx_GetWorkArea();
    // Centres a popup in the work area: with an area 240 wide from 0 and a dialog 200 wide, the
    // left edge lands at (240 - 200) / 2 = 20.
    rect.OffsetRect(work.left + (work.right - work.left - rect.Width()) / 2,
                    work.top + (work.bottom - work.top - rect.Height()) / 2);
  }
  if (!CreateEx(0, AFX_DIALOG_CLASS, tmpl->caption, style, rect, parent, id)) return FALSE;
  HINSTANCE instance = AfxGetInstanceHandle();
  HFONT font = Afx_DialogFont();
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (int32_t i = 0; i < tmpl->count; ++i) {
    const AfxDialogItem& item = tmpl->items[i];
    RECT r = AfxDialogUnitsToPixels(item.x, item.y, item.cx, ControlUnitsHigh(item));
    // For a child window the menu argument carries the control's id, by which GetDlgItem finds it
    // later.
    HWND control =
        CreateWindowExW(0, item.class_name, item.text ? item.text : u"",
                        (item.style & ~WS_POPUP) | WS_CHILD, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, m_hWnd, intptr_t(item.id), instance, nullptr);
    if (!control) {
      // One control that cannot be made undoes the whole dialog; the controls already made go with
      // their parent.
      DestroyWindow();
      return FALSE;
    }
    // Templates are sized in units of the dialog font: controls draw in it.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // New windows go in front; the template's order is the tab order, so
    // each control goes behind the ones before it.
    ::SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  CWnd* first = GetNextDlgTabItem(nullptr);
  // TRUE from the handler asks for the default focus; FALSE means it has placed the focus itself.
  // The first stop is looked up again because the handler may have hidden, disabled or added
  // controls.
  if (SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->m_hWnd : nullptr)) &&
      m_hWnd) {
    // The dialog left the focus to the framework: the first control.
    first = GetNextDlgTabItem(nullptr);
    if (first) FocusControl(first->m_hWnd);
  }
  if (m_hWnd && (tmpl->style & WS_VISIBLE)) {
    ShowWindow(SW_SHOW);
    KeepFocusInside(this);
  }
  return m_hWnd != nullptr;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
  return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
  if (m_bFullScreen && !(GetStyle() & WS_CHILD)) MoveWindow(Afx_GetWorkArea(), TRUE);
  // Loads the members into the controls, so a derived class must set its members before it calls
  // this, or the controls show the earlier values.
  UpdateData(FALSE);
  return TRUE;
}

// Makes a modeless dialog: modal_ is not set here, so EndDialog merely hides the window, which
// lives on until something destroys it.
BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  m_lpszTemplateName = template_id;
  m_pParentWnd = parent;
  const AfxDialogTemplate* tmpl = Afx_FindDialog(template_id);
  if (!CreateFromTemplate(tmpl, parent, FALSE)) return FALSE;
  ShowWindow(SW_SHOW);
  KeepFocusInside(this);
  return TRUE;
}

intptr_t CDialog::DoModal() {
  const AfxDialogTemplate* tmpl = Afx_FindDialog(m_lpszTemplateName);
  if (!tmpl) return -1;
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent ? parent->GetTopLevelParent()->m_hWnd : nullptr;
  // Remembered so that an owner already disabled, as by an outer modal dialog, is not enabled when
  // this one ends.
  bool owner_was_enabled = owner && ::IsWindowEnabled(owner);
  // The state is reset before the window is created, because OnInitDialog may already call
  // EndDialog, and its result must survive.
  m_nModalResult = -1;
  ended_ = FALSE;
  modal_ = TRUE;
  if (!CreateFromTemplate(tmpl, owner ? CWnd::FromHandle(owner) : nullptr, FALSE)) {
    modal_ = FALSE;
    return -1;
  }
  if (owner_was_enabled) ::EnableWindow(owner, FALSE);
  if (m_hWnd && !ended_) {
    ShowWindow(SW_SHOW);
    KeepFocusInside(this);
    // Ends when EndDialog is called or the window goes.
    Afx_RunModalLoop(
        [](void* self) -> BOOL {
          auto* d = static_cast<CDialog*>(self);
          return d->ended_ || !d->m_hWnd;
        },
        this);
  }
  // The loop gave up or the window was destroyed without an answer; both count as Cancel.
  if (!ended_) m_nModalResult = IDCANCEL;
  // The owner is enabled before the dialog goes, since a disabled window cannot take the
  // activation and it would pass to some other window.
  if (owner_was_enabled) ::EnableWindow(owner, TRUE);
  if (m_hWnd) {
    ShowWindow(SW_HIDE);
    DestroyWindow();
  }
  if (owner && ::IsWindowVisible(owner)) ::SetForegroundWindow(owner);
  modal_ = FALSE;
  return m_nModalResult;
}

// A modal dialog is only marked here. DoModal destroys it after the running handler has returned
// to the loop, so the handler may still use the window after this call.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (modal_) {
    ended_ = TRUE;
  } else if (m_hWnd) {
    ShowWindow(SW_HIDE);
  }
}
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}
void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}
BOOL CDialog::PreTranslateMessage(MSG* msg) {
  return Afx_IsDialogMessage(m_hWnd, msg);
}
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // Closing means Cancel: the command runs OnCancel, and the default handling, which would
    // destroy the window at once, is skipped.
    SendMessage(WM_COMMAND, WPARAM(IDCANCEL));
    return 0;
  }
  return CWnd::DefWindowProc(message, wparam, lparam);
}
void CDialog::NextDlgCtrl() const {
  if (CWnd* next = GetNextDlgTabItem(GetFocus(), FALSE)) FocusControl(next->m_hWnd);
}
void CDialog::PrevDlgCtrl() const {
  if (CWnd* next = GetNextDlgTabItem(GetFocus(), TRUE)) FocusControl(next->m_hWnd);
}
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) FocusControl(control->m_hWnd);
}

BOOL CDialogBar::Create(CWnd* parent, UINT template_id, UINT style, UINT id) {
  m_lpszTemplateName = template_id;
  m_pParentWnd = parent;
  m_bFullScreen = FALSE;
  if (!CreateFromTemplate(Afx_FindDialog(template_id), parent, TRUE, id)) return FALSE;
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

// ---- Data exchange ----

HWND CDataExchange::PrepareCtrl(int id) {
  // The control is remembered, even when null, so that a following DDV call knows its field. A
  // missing control fails the whole exchange.
  HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
  if (!control) m_bFailed = TRUE;
  m_hWndLastControl = control;
  return control;
}
// The callers show their message box first, so the box cannot take away the focus set here.
void CDataExchange::Fail() {
  m_bFailed = TRUE;
  if (m_hWndLastControl) FocusControl(m_hWndLastControl);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else {
    SetWindowTextW(control, value);
  }
}
namespace {
// One int64_t carries both kinds, as it holds the full range of int and of UINT. Input that is not
// a number leaves *value as it was.
void ExchangeNumber(CDataExchange* dx, int id, int64_t* value, bool is_signed) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (!dx->m_bSaveAndValidate) {
    CString text;
    if (is_signed) {
      text.Format(u"%d", int(*value));
    } else {
      text.Format(u"%u", UINT(*value));
    }
    SetWindowTextW(control, text);
    return;
  }
  BOOL ok = FALSE;
  // The answer is a UINT in both cases: -5 arrives as 4294967291, and the cast through int below
  // makes it -5 again.
  UINT got = dx->m_pDlgWnd->GetDlgItemInt(id, &ok, is_signed);
  if (!ok) {
    AfxMessageBox(is_signed ? u"Please enter an integer." : u"Please enter a positive integer.",
                  MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
    return;
  }
  *value = is_signed ? int64_t(int(got)) : int64_t(got);
}
}  // namespace
void DDX_Text(CDataExchange* dx, int id, int& value) {
  int64_t v = value;
  ExchangeNumber(dx, id, &v, true);
  value = int(v);
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  int64_t v = value;
  ExchangeNumber(dx, id, &v, false);
  value = UINT(v);
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    value = int(SendMessageW(control, BM_GETCHECK, 0, 0));
  } else {
    // The check states are 0, 1 and 2; any other value shows as unchecked.
    SendMessageW(control, BM_SETCHECK, WPARAM(value < 0 || value > 2 ? 0 : value), 0);
  }
}
// The value is the position of the checked button in its group, counted from zero, or -1 for none.
// The walk follows window order from the first button to the next control with WS_GROUP. Every
// window on the way takes a number, so a label between the buttons would shift those after it.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT), ++index) {
    // The first button normally carries WS_GROUP itself, so it is exempt; otherwise the walk would
    // stop before it began.
    if (c != first && (GetWindowLongW(c, GWL_STYLE) & WS_GROUP)) break;
    if (dx->m_bSaveAndValidate) {
      if (SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      SendMessageW(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}
namespace {
// List boxes and combo boxes differ here only in their messages. An index of -1 means no selection
// in both directions.
void ExchangeIndex(CDataExchange* dx, int id, int& index, uint32_t get, uint32_t set) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    index = int(SendMessageW(control, get, 0, 0));
  } else {
    SendMessageW(control, set, WPARAM(index), 0);
  }
}
}  // namespace
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  ExchangeIndex(dx, id, index, CB_GETCURSEL, CB_SETCURSEL);
}
void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else if ((GetWindowLongW(control, GWL_STYLE) & CBS_TYPEMASK) != CBS_DROPDOWNLIST) {
    SetWindowTextW(control, value);  // an edit field shows the text as it is
  } else {
    // A pure drop-down list has no edit field to write to, so the search starts at the top (-1)
    // and selects an item that begins with the text.
    SendMessageW(control, CB_SELECTSTRING, WPARAM(-1), LPARAM(value.GetString()));
  }
}
void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  ExchangeIndex(dx, id, index, LB_GETCURSEL, LB_SETCURSEL);
}
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs on each UpdateData, but a control is attached only once.
  if (control.m_hWnd) return;
  HWND window = dx->PrepareCtrl(id);
  if (window && !control.SubclassWindow(window)) dx->m_bFailed = TRUE;
}
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
  if (!dx->m_bSaveAndValidate) {
    // The limit goes to the control of the latest exchange, so this call must directly follow the
    // DDX call for its field. The limit restrains typing, not text set by code, so the length is
    // still checked on saving.
    if (dx->m_hWndLastControl) SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, WPARAM(count), 0);
    return;
  }
  if (value.GetLength() > count) {
    CString text;
    text.Format(u"Enter no more than %d characters.", count);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
}
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  // Both ends belong to the range: for 1 to 10, the values 1 and 10 pass while 0 and 11 fail.
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  CString text;
  text.Format(u"Enter an integer between %d and %d.", min, max);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

// ---- Property pages ----

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id) : CDialog(template_id, nullptr) {
  m_bFullScreen = FALSE;
  if (caption_id) {
    m_strCaption.LoadString(caption_id);
  } else if (const AfxDialogTemplate* t = Afx_FindDialog(template_id); t && t->caption) {
    m_strCaption = t->caption;
  }
}
BOOL CPropertyPage::OnSetActive() {
  return TRUE;
}
// Leaving a page stores its controls in its members; FALSE, when the exchange fails, makes the
// sheet stay on the page.
BOOL CPropertyPage::OnKillActive() {
  return UpdateData(TRUE);
}
// The page is not modal itself, so the EndDialog reached through the base OnOK does not end the
// sheet. The sheet ends itself after all its pages have answered.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() {
  OnCancel();
}
void CPropertyPage::SetModified(BOOL) {}

// ---- Property sheets ----

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_NOTIFY(TCN_SELCHANGE, kSheetTabId, OnTabChange)
ON_WM_SIZE()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(UINT caption_id, CWnd* parent, UINT select_page)
    : m_pParentWnd(parent), active_(int(select_page)) {
  m_strCaption.LoadString(caption_id);
}
CPropertySheet::CPropertySheet(const char16_t* caption, CWnd* parent, UINT select_page)
    : m_strCaption(caption), m_pParentWnd(parent), active_(int(select_page)) {}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd) DestroyWindow();
  delete tab_;
  // Pages that outlive the sheet (the sheet is often a member beside them)
  // must not point back at it.
  for (int i = 0; i < GetPageCount(); ++i) {
    GetPage(i)->created_ = FALSE;
    GetPage(i)->m_pSheet = nullptr;
  }
}

// Pages are often members of a class derived from the sheet, so they die
// before the sheet's own destructor runs: each takes itself off the list.
CPropertyPage::~CPropertyPage() {
  if (m_pSheet) m_pSheet->DetachPage(this);
}

void CPropertySheet::DetachPage(CPropertyPage* page) {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (GetPage(i) == page) {
      RemovePage(i);
      break;
    }
  }
  page->m_pSheet = nullptr;
}

// The sheet keeps only the pointer and does not delete the page, so the caller owns it. Before the
// sheet has a window the page is merely listed; Create makes its tab later.
void CPropertySheet::AddPage(CPropertyPage* page) {
  page->m_pSheet = this;
  pages_.Add(page);
  if (tab_ && tab_->m_hWnd) {
    tab_->InsertItem(GetPageCount() - 1, page->m_strCaption);
    LayoutPages();
  }
}
void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* page = GetPage(index);
  if (page->m_hWnd) page->DestroyWindow();
  page->created_ = FALSE;
  pages_.RemoveAt(index);
  if (tab_ && tab_->m_hWnd) tab_->DeleteItem(index);
  // With three pages and the last one active, removing it moves active_ from 2 to 1. Removing the
  // only page gives -1, for which GetPage answers null.
  if (active_ >= GetPageCount()) active_ = GetPageCount() - 1;
  if (m_hWnd && active_ >= 0) SetActivePage(active_);
}
CPropertyPage* CPropertySheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return static_cast<CPropertyPage*>(pages_.GetAt(index));
}
CPropertyPage* CPropertySheet::GetActivePage() const {
  return GetPage(active_);
}
CTabCtrl* CPropertySheet::GetTabControl() const {
  return tab_;
}

// The window stays hidden until the strip, the tabs and the first page are in place. A style of
// DWORD(-1) asks for a visible popup.
BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD ex_style) {
  if (style == DWORD(-1)) style = WS_POPUP | WS_VISIBLE;
  if (parent) m_pParentWnd = parent;
  if (!CreateEx(ex_style, AFX_DIALOG_CLASS, m_strCaption, style & ~WS_VISIBLE, Afx_GetWorkArea(),
                m_pParentWnd, 0)) {
    return FALSE;
  }
  tab_ = new CTabCtrl;
  if (!tab_->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TCS_BOTTOM, CRect(), this, kSheetTabId)) {
    delete tab_;
    tab_ = nullptr;
    DestroyWindow();
    return FALSE;
  }
  // Tabs and pages share one numbering, on which active_ and OnTabChange depend, so a change to
  // one list must be made to the other.
  for (int i = 0; i < GetPageCount(); ++i) tab_->InsertItem(i, GetPage(i)->m_strCaption);
  LayoutPages();
  if (active_ < 0 || active_ >= GetPageCount()) active_ = 0;
  if (GetPageCount() > 0 && !SetActivePage(active_)) {
    DestroyWindow();
    return FALSE;
  }
  if (style & WS_VISIBLE) {
    ShowWindow(SW_SHOW);
    if (CPropertyPage* page = GetActivePage()) KeepFocusInside(page);
  }
  return TRUE;
}

void CPropertySheet::LayoutPages() {
  // Creating the window can send WM_SIZE before the strip exists, so there may be nothing to lay
  // out yet.
  if (!m_hWnd || !tab_) return;
  CRect client;
  GetClientRect(&client);
  // The strip takes 12 dialog units at the bottom. If those are 24 pixels in a client area 300
  // high, the strip starts at 276 and each page is 276 high.
  int tab_height = AfxDialogUnitsToPixels(0, 0, 0, 12).bottom;
  tab_->MoveWindow(0, client.bottom - tab_height, client.Width(), tab_height);
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (page->m_hWnd) page->MoveWindow(0, 0, client.Width(), client.Height() - tab_height);
  }
}
void CPropertySheet::OnSize(UINT, int, int) {
  LayoutPages();
}

// Does not ask the old page for leave: a caller that must respect a refusal calls OnKillActive
// first, as OnTabChange does.
BOOL CPropertySheet::SetActivePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page || !m_hWnd) return FALSE;
  if (!page->m_hWnd) {
    const AfxDialogTemplate* tmpl = Afx_FindDialog(page->m_lpszTemplateName);
    if (!page->CreateFromTemplate(tmpl, this, TRUE)) return FALSE;
    // Stays set while the page is hidden, so that Apply and Reset also reach pages the user has
    // left.
    page->created_ = TRUE;
    LayoutPages();
  }
  CPropertyPage* old = GetPage(active_);
  if (old && old != page && old->m_hWnd) old->ShowWindow(SW_HIDE);
  // Set before the strip is moved, so that a selection notice from the strip would find nothing to
  // change.
  active_ = index;
  if (tab_ && tab_->GetCurSel() != index) tab_->SetCurSel(index);
  page->OnSetActive();
  page->ShowWindow(SW_SHOW);
  if (CWnd* first = page->GetNextDlgTabItem(nullptr)) {
    FocusControl(first->m_hWnd);
  } else {
    page->SetFocus();
  }
  return TRUE;
}

void CPropertySheet::OnTabChange(NMHDR*, LRESULT* result) {
  *result = 0;
  // The strip has already moved its selection when this notice comes, so a refusal has to move it
  // back.
  int wanted = tab_->GetCurSel();
  if (wanted == active_) return;
  CPropertyPage* old = GetActivePage();
  if (old && old->m_hWnd && !old->OnKillActive()) {
    tab_->SetCurSel(active_);  // the page keeps the user until its data is good
    return;
  }
  // A page chosen by key from the strip leaves the focus there, so that
  // the next key goes on to the next page.
  const bool strip_focused = ::GetFocus() == tab_->m_hWnd;
  SetActivePage(wanted);
  // SetActivePage put the focus into the page. The strip is tested again because page code ran in
  // between and may have closed the sheet.
  if (strip_focused && tab_ && tab_->m_hWnd) tab_->SetFocus();
}

// Only the active page needs the check here, since pages left by way of the strip passed it then.
// If a page refuses to apply, it is brought to the front and later pages are not asked, but
// earlier ones have already applied.
BOOL CPropertySheet::Apply() {
  CPropertyPage* active = GetActivePage();
  if (active && active->m_hWnd && !active->OnKillActive()) return FALSE;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (!page->created_) continue;  // a page never shown has nothing to store
    if (!page->OnApply()) {
      SetActivePage(i);
      return FALSE;
    }
  }
  return TRUE;
}
void CPropertySheet::Reset() {
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (page->created_) page->OnReset();
  }
}
void CPropertySheet::OnOK() {
  if (Apply()) EndDialog(IDOK);
}
void CPropertySheet::OnCancel() {
  // The created pages are all asked before the first is reset, so a refusal leaves every page as
  // it was.
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (page->created_ && !page->OnQueryCancel()) return;
  }
  Reset();
  EndDialog(IDCANCEL);
}
// Unlike a modeless CDialog, a modeless sheet is destroyed here rather than hidden.
void CPropertySheet::EndDialog(int result) {
  m_nModalResult = result;
  if (modal_) {
    ended_ = TRUE;
  } else if (m_hWnd) {
    DestroyWindow();
  }
}
// TRUE means that the button is known, not that the sheet closed: a page may have refused.
BOOL CPropertySheet::PressButton(int button) {
  if (button == PSBTN_OK) {
    OnOK();
  } else if (button == PSBTN_CANCEL) {
    OnCancel();
  } else {
    return FALSE;
  }
  return TRUE;
}
BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (MoveFocusByKey(msg)) return TRUE;
  return Afx_IsDialogMessage(m_hWnd, msg);
}

// Joins the page's tab order with the strip, which is a child of the sheet and not of the page.
// FALSE leaves the key to the dialog manager, as when the focused control wants it for itself.
BOOL CPropertySheet::MoveFocusByKey(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN || !m_hWnd || !tab_ || !tab_->m_hWnd) return FALSE;
  const WPARAM key = msg->wParam;
  if (key != VK_TAB && key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT)
    return FALSE;
  CPropertyPage* page = GetActivePage();
  if (!page || !page->m_hWnd) return FALSE;
  HWND focus = ::GetFocus();
  const bool on_strip = focus == tab_->m_hWnd;
  if (!on_strip && (!focus || !::IsChild(page->m_hWnd, focus))) return FALSE;
  const uint32_t code = uint32_t(::SendMessageW(focus, WM_GETDLGCODE, key, 0));
  if (code & DLGC_WANTALLKEYS) return FALSE;
  if (key == VK_TAB ? (code & DLGC_WANTTAB) != 0 : (code & DLGC_WANTARROWS) != 0) return FALSE;
  // The ring: the page's stops in order, then the strip.
  std::vector<HWND> ring;
  for (HWND c = ::GetWindow(page->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    const DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE));
    if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE))
      ring.push_back(c);
  }
  ring.push_back(tab_->m_hWnd);
  HWND from = focus;
  // Climbs from a nested window, such as the edit field inside a combo box, to the page's direct
  // child, since the ring holds only those.
  while (from && from != tab_->m_hWnd && ::GetParent(from) != page->m_hWnd)
    from = ::GetParent(from);
  const auto at = std::find(ring.begin(), ring.end(), from);
  if (at == ring.end()) return FALSE;
  const bool back = key == VK_TAB ? GetKeyState(VK_SHIFT) < 0 : key == VK_UP || key == VK_LEFT;
  const size_t n = ring.size(), i = size_t(at - ring.begin());
  // With four stops, going back from 0 gives (0 + 4 - 1) % 4 = 3, the strip, and going forward
  // from 3 gives 0. Adding n first keeps the unsigned sum from wrapping below zero.
  FocusControl(ring[back ? (i + n - 1) % n : (i + 1) % n]);
  return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
  if (m_pSheet && m_pSheet->MoveFocusByKey(msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

intptr_t CPropertySheet::DoModal() {
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent ? parent->GetTopLevelParent()->m_hWnd : nullptr;
  bool owner_was_enabled = owner && ::IsWindowEnabled(owner);
  m_nModalResult = -1;
  ended_ = FALSE;
  modal_ = TRUE;
  if (!Create(owner ? CWnd::FromHandle(owner) : nullptr, WS_POPUP | WS_VISIBLE, 0)) {
    modal_ = FALSE;
    return -1;
  }
  if (owner_was_enabled) ::EnableWindow(owner, FALSE);
  Afx_RunModalLoop(
      [](void* self) -> BOOL {
        auto* s = static_cast<CPropertySheet*>(self);
        return s->ended_ || !s->m_hWnd;
      },
      this);
  if (!ended_) {
    // Nobody can answer: nothing the pages show is kept.
    Reset();
    m_nModalResult = IDCANCEL;
  }
  if (owner_was_enabled) ::EnableWindow(owner, TRUE);
  if (m_hWnd) DestroyWindow();
  // The strip's window went with the sheet, so its object can go now. Clearing the pointer lets
  // the sheet run again with a new strip.
  delete tab_;
  tab_ = nullptr;
  // The pages' windows are gone too, so in another run Apply and Reset pass over a page until it
  // is created again.
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->created_ = FALSE;
  if (owner && ::IsWindowVisible(owner)) ::SetForegroundWindow(owner);
  modal_ = FALSE;
  return m_nModalResult;
}
