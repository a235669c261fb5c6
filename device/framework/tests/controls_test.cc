// The standard controls on their own: messages, notifications to the
// parent, keys and pen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/framework/internal.h"
#include "device/framework/tests/fixture.h"
#include "device/system.h"

namespace {

// A parent that records what its controls tell it.
class CHost : public CWnd {
 public:
  std::vector<std::pair<UINT, UINT>> commands;  // (id, code)
  std::vector<UINT> notes;                      // WM_NOTIFY codes
  LRESULT answer = 0;                           // what notifications are answered
  HWND watch = nullptr;                         // a combo box whose commands are logged
  std::vector<std::pair<UINT, bool>> watched;   // (code, dropped down when sent)
  HBRUSH brush = nullptr;                       // answer to colour requests; null: none
  COLORREF ink = 0;                             // text colour set with that answer
  std::vector<UINT> colour_asks;                // WM_CTLCOLOR messages received
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORLISTBOX ||
        m == WM_CTLCOLORBTN) {
      colour_asks.push_back(m);
      if (!brush) return 0;
      SetTextColor(reinterpret_cast<HDC>(w), ink);
      return reinterpret_cast<LRESULT>(brush);
    }
    if (m == WM_COMMAND && watch && reinterpret_cast<HWND>(l) == watch) {
      watched.push_back({UINT(HIWORD(w)), SendMessageW(watch, CB_GETDROPPEDSTATE, 0, 0) != 0});
    }
    return CWnd::WindowProc(m, w, l);
  }
  // What the controls did not take back themselves (reflection) is logged.
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    if (CWnd::OnCommand(w, l)) return TRUE;
    if (l) commands.push_back({UINT(LOWORD(w)), UINT(HIWORD(w))});
    return TRUE;
  }
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    if (CWnd::OnNotify(w, l, result)) return TRUE;
    notes.push_back(reinterpret_cast<NMHDR*>(l)->code);
    *result = answer;
    return TRUE;
  }
  bool Saw(UINT id, UINT code) const {
    for (auto& c : commands) {
      if (c.first == id && c.second == code) return true;
    }
    return false;
  }
  size_t Count(UINT code) const {
    size_t n = 0;
    for (UINT c : notes) n += c == code;
    return n;
  }
};

class FrameworkControls : public FrameworkUi {
 protected:
  void SetUp() override {
    FrameworkUi::SetUp();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 240, 320),
                               nullptr, 0));
  }
  void TearDown() override {
    host_.DestroyWindow();
    FrameworkUi::TearDown();
  }
  CHost host_;
};

}  // namespace

TEST_F(FrameworkControls, EditSelectionClipboardAndStyles) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 200, 30), &host_, 7));
  edit.SetWindowText(u"hello world");
  EXPECT_TRUE(host_.Saw(7, EN_CHANGE));
  edit.SetFocus();
  edit.SetSel(6, -1);
  int s = 0, e = 0;
  edit.GetSel(s, e);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(e, 11);
  edit.Cut();
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"hello ");
  std::u16string clip;
  ASSERT_TRUE(Dev_GetClipboardText(&clip));
  EXPECT_EQ(clip, u"world");
  edit.SetSel(0, 0);
  edit.Paste();
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"worldhello ");
  EXPECT_TRUE(edit.GetModify());
  EXPECT_TRUE(edit.Undo());
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"hello ");
  // Keys: Home, Shift+Right twice, typing replaces the selection.
  Drv_Key(VK_HOME);
  Drv_KeyDown(VK_SHIFT);
  Drv_Key(VK_RIGHT);
  Drv_Key(VK_RIGHT);
  Drv_KeyUp(VK_SHIFT);
  Drv_Type(u"J");
  Drv_Key(VK_END);
  Drv_Key(VK_BACK);
  Drv_Key(VK_DELETE);  // at the end: nothing
  Pump();
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"Jllo");
  // The limit.
  edit.SetLimitText(5);
  Drv_Type(u"abc");
  Pump();
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"Jlloa");
  EXPECT_TRUE(host_.Saw(7, EN_MAXTEXT));
  // Read-only refuses typing but still copies.
  edit.SetReadOnly(TRUE);
  edit.SetSel(0, -1);
  Drv_Type(u"zz");
  Pump();
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"Jlloa");
  edit.Copy();
  ASSERT_TRUE(Dev_GetClipboardText(&clip));
  EXPECT_EQ(clip, u"Jlloa");
  // A pen tap places the caret.
  edit.SetReadOnly(FALSE);
  RECT r;
  edit.GetWindowRect(&r);
  Drv_Tap(r.left + 3, (r.top + r.bottom) / 2);
  Pump();
  edit.GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 0);
}

TEST_F(FrameworkControls, PasswordNumberAndMultiLine) {
  CEdit pw, num, multi;
  ASSERT_TRUE(pw.Create(WS_VISIBLE | ES_PASSWORD, CRect(0, 0, 100, 20), &host_, 1));
  ASSERT_TRUE(num.Create(WS_VISIBLE | ES_NUMBER, CRect(0, 30, 100, 50), &host_, 2));
  ASSERT_TRUE(
      multi.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(0, 60, 200, 200), &host_, 3));
  pw.SetWindowText(u"secret");
  pw.SetSel(0, -1);
  Dev_SetClipboardText(u"before");
  pw.Copy();  // a password is never copied out
  std::u16string clip;
  Dev_GetClipboardText(&clip);
  EXPECT_EQ(clip, u"before");
  num.SetFocus();
  Drv_Type(u"1a2-3");
  Pump();
  EXPECT_EQ(host_.GetDlgItemInt(2), 123u);
  Dev_SetClipboardText(u"4x");
  num.Paste();  // a paste with a letter is refused whole
  EXPECT_EQ(host_.GetDlgItemInt(2), 123u);
  multi.SetWindowText(u"one\r\ntwo\r\nthree");
  EXPECT_EQ(multi.GetLineCount(), 3);
  multi.SetFocus();
  multi.SetSel(0, 0);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_END);
  Drv_Key(VK_RIGHT);  // over the line break in one step
  Drv_Type(u"X");
  Pump();
  CString text;
  multi.GetWindowText(text);
  EXPECT_EQ(text, u"one\r\ntwo\r\nXthree");
  Drv_Key(VK_HOME);
  Drv_Key(VK_BACK);  // joins the lines, "\r\n" at once
  Pump();
  multi.GetWindowText(text);
  EXPECT_EQ(text, u"one\r\ntwoXthree");
  // A single-line field drops what follows a line break.
  pw.SetWindowText(u"a\r\nb");
  pw.GetWindowText(text);
  EXPECT_EQ(text, u"a");
}

TEST_F(FrameworkControls, ButtonsCheckAndRadioGroups) {
  CButton push, check, a, b, c;
  ASSERT_TRUE(push.Create(u"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 60, 20), &host_, 10));
  ASSERT_TRUE(
      check.Create(u"Check", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 30, 100, 50), &host_, 11));
  ASSERT_TRUE(
      a.Create(u"A", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 60, 60, 80), &host_, 12));
  ASSERT_TRUE(b.Create(u"B", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 90, 60, 110), &host_, 13));
  ASSERT_TRUE(c.Create(u"C", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 120, 60, 140),
                       &host_, 14));
  // Group order follows creation; put them so for the walk.
  for (CButton* w : {&push, &check, &a, &b, &c}) {
    w->SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  c.SetCheck(1);
  TapOn(push.m_hWnd);
  TapOn(check.m_hWnd);
  TapOn(a.m_hWnd);
  TapOn(b.m_hWnd);
  Pump();
  EXPECT_TRUE(host_.Saw(10, BN_CLICKED));
  EXPECT_EQ(check.GetCheck(), 1);
  EXPECT_EQ(a.GetCheck(), 0);
  EXPECT_EQ(b.GetCheck(), 1);
  EXPECT_EQ(c.GetCheck(), 1);  // another group
  // Pen down on the button, slide off, lift: no click.
  host_.commands.clear();
  POINT p = Centre(push.m_hWnd);
  Drv_PenDown(p.x, p.y);
  Drv_PenMove(200, 300);
  Drv_PenUp(200, 300);
  Pump();
  EXPECT_FALSE(host_.Saw(10, BN_CLICKED));
  // The space key clicks a focused button.
  check.SetFocus();
  Drv_Key(VK_SPACE);
  Pump();
  EXPECT_EQ(check.GetCheck(), 0);
}

TEST_F(FrameworkControls, ListBoxAndComboBoxes) {
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY | LBS_SORT, CRect(0, 0, 100, 100), &host_, 20));
  list.AddString(u"pear");
  list.AddString(u"Apple");
  EXPECT_EQ(list.AddString(u"banana"), 1);
  CString t;
  list.GetText(0, t);
  EXPECT_EQ(t, u"Apple");
  EXPECT_EQ(list.FindStringExact(-1, u"PEAR"), 2);
  list.SetItemData(2, 99);
  EXPECT_EQ(list.GetItemData(2), 99u);
  list.SetFocus();
  Drv_Key(VK_DOWN);
  Drv_Key(VK_DOWN);
  Pump();
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(host_.Saw(20, LBN_SELCHANGE));
  EXPECT_EQ(list.DeleteString(7), LB_ERR);
  list.GetText(9, t);
  EXPECT_EQ(t, u"");

  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 120, 120, 140), &host_, 21));
  combo.AddString(u"Never");
  combo.AddString(u"Daily");
  combo.AddString(u"Weekly");
  combo.SetCurSel(0);
  combo.SetFocus();
  // Opened by space, moved by the keys, taken by Enter.
  Drv_Key(VK_SPACE);
  Pump();
  EXPECT_TRUE(combo.GetDroppedState());
  Drv_Key(VK_DOWN);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_TRUE(host_.Saw(21, CBN_DROPDOWN));
  EXPECT_TRUE(host_.Saw(21, CBN_SELENDOK));
  EXPECT_TRUE(host_.Saw(21, CBN_CLOSEUP));
  EXPECT_TRUE(host_.Saw(21, CBN_SELCHANGE));
  // Escape cancels.
  host_.commands.clear();
  combo.ShowDropDown(TRUE);
  Drv_Key(VK_UP);
  Drv_Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_TRUE(host_.Saw(21, CBN_SELENDCANCEL));
  EXPECT_FALSE(host_.Saw(21, CBN_SELCHANGE));
  combo.GetWindowText(t);
  EXPECT_EQ(t, u"Weekly");

  CComboBox edit_combo;
  ASSERT_TRUE(edit_combo.Create(WS_VISIBLE | CBS_DROPDOWN, CRect(0, 150, 120, 170), &host_, 22));
  edit_combo.AddString(u"http://a/");
  edit_combo.SetFocus();
  Drv_Type(u"www");
  Pump();
  EXPECT_TRUE(host_.Saw(22, CBN_EDITCHANGE));
  EXPECT_TRUE(host_.Saw(22, CBN_SETFOCUS));
  // Text the program sets, or a choice from the list, is no edit change.
  host_.commands.clear();
  edit_combo.SetWindowText(u"http://set/");
  edit_combo.SetCurSel(0);
  Pump();
  EXPECT_FALSE(host_.Saw(22, CBN_EDITCHANGE));
  EXPECT_FALSE(host_.Saw(22, CBN_EDITUPDATE));
  edit_combo.SetEditSel(0, 1);
  DWORD sel = edit_combo.GetEditSel();
  EXPECT_EQ(LOWORD(sel), 0);
  EXPECT_EQ(HIWORD(sel), 1);
  edit_combo.SetCurSel(0);
  edit_combo.GetWindowText(t);
  EXPECT_EQ(t, u"http://a/");
  // With the list open, the edit field passes the list keys on.
  edit_combo.AddString(u"http://b/");
  edit_combo.ShowDropDown(TRUE);
  EXPECT_EQ(GetFocus(), GetDlgItem(edit_combo.m_hWnd, CTL_COMBO_EDIT_ID));
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_FALSE(edit_combo.GetDroppedState());
  EXPECT_EQ(edit_combo.GetCurSel(), 1);
  edit_combo.GetWindowText(t);
  EXPECT_EQ(t, u"http://b/");
  // A tap on its button from elsewhere opens the list with the keys in the
  // edit field: Escape closes it again.
  host_.SetFocus();
  RECT box;
  edit_combo.GetWindowRect(&box);
  Drv_Tap(box.right - 3, box.top + 3);
  Pump();
  EXPECT_TRUE(edit_combo.GetDroppedState());
  EXPECT_EQ(GetFocus(), GetDlgItem(edit_combo.m_hWnd, CTL_COMBO_EDIT_ID));
  Drv_Key(VK_ESCAPE);
  Pump();
  EXPECT_FALSE(edit_combo.GetDroppedState()) << "Escape left the list open";
}

namespace {
int CALLBACK_ByData(LPARAM a, LPARAM b, LPARAM descending) {
  return descending ? int(b - a) : int(a - b);
}
}  // namespace

TEST_F(FrameworkControls, ListViewReportChecksAndSorting) {
  CListCtrl view;
  ASSERT_TRUE(view.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                          CRect(0, 0, 240, 200), &host_, 30));
  view.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  view.InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
  view.InsertColumn(1, u"Size", LVCFMT_RIGHT, 80);
  const char16_t* names[] = {u"c", u"a", u"b"};
  for (int i = 0; i < 3; ++i) {
    view.InsertItem(i, names[i]);
    view.SetItemText(i, 1, u"1");
    view.SetItemData(i, DWORD_PTR(3 - i));
  }
  EXPECT_EQ(view.GetItemCount(), 3);
  EXPECT_EQ(view.GetItemText(0, 0), u"c");
  EXPECT_EQ(view.GetItemText(0, 5), u"");
  EXPECT_FALSE(view.GetCheck(1));
  view.SortItems(CALLBACK_ByData, 0);
  EXPECT_EQ(view.GetItemText(0, 0), u"b");
  EXPECT_EQ(view.GetItemText(2, 0), u"c");
  // The pen: a row selects it; the box toggles it; the header reports the column.
  int32_t row = Afx_LineHeight(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) + 4;
  RECT r;
  view.GetWindowRect(&r);
  Drv_Tap(r.left + 60, r.top + row + row + row / 2);  // second row's text
  Drv_Tap(r.left + 6, r.top + row + row / 2);         // first row's box
  Drv_Tap(r.left + 150, r.top + row / 2);             // the "Size" heading
  Pump();
  EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_TRUE(view.GetCheck(0));
  EXPECT_GE(host_.Count(LVN_ITEMCHANGED), 2u);
  EXPECT_EQ(host_.Count(LVN_COLUMNCLICK), 1u);
  EXPECT_GE(host_.Count(NM_CLICK), 2u);
  // Keys move the selection; space checks; Enter activates.
  Drv_Key(VK_DOWN);
  Drv_Key(VK_SPACE);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_TRUE(view.GetCheck(2));
  EXPECT_EQ(host_.Count(LVN_ITEMACTIVATE), 1u);
  // Deleting all: one notice, and none per item when the parent says so.
  host_.answer = 1;
  view.DeleteAllItems();
  EXPECT_EQ(host_.Count(LVN_DELETEALLITEMS), 1u);
  EXPECT_EQ(host_.Count(LVN_DELETEITEM), 0u);
  EXPECT_EQ(view.GetItemCount(), 0);
  EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), -1);
}

TEST_F(FrameworkControls, TreeViewExpandSelectAndKeys) {
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 240, 200),
                          &host_, 40));
  HTREEITEM root = tree.InsertItem(u"\\");
  HTREEITEM docs = tree.InsertItem(u"My Documents", root);
  HTREEITEM card = tree.InsertItem(u"Storage Card", root, TVI_FIRST);
  tree.InsertItem(u"Letters", docs);
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_EQ(tree.GetChildItem(root), card);
  EXPECT_EQ(tree.GetNextSiblingItem(card), docs);
  EXPECT_EQ(tree.GetParentItem(docs), root);
  EXPECT_EQ(tree.GetItemText(docs), u"My Documents");
  tree.SetItemData(docs, 5);
  EXPECT_EQ(tree.GetItemData(docs), 5u);
  tree.SetFocus();
  tree.SelectItem(root);
  Drv_Key(VK_RIGHT);  // expands
  Drv_Key(VK_DOWN);   // Storage Card
  Drv_Key(VK_DOWN);   // My Documents
  Drv_Key(VK_RIGHT);  // expands it
  Drv_Key(VK_RIGHT);  // into Letters
  Pump();
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), u"Letters");
  EXPECT_GE(host_.Count(TVN_ITEMEXPANDING), 2u);
  EXPECT_GE(host_.Count(TVN_SELCHANGED), 4u);
  EXPECT_GE(host_.Count(TVN_KEYDOWN), 5u);
  // A refused expansion stays closed.
  host_.answer = 1;
  EXPECT_FALSE(tree.Expand(card, TVE_EXPAND));
  host_.answer = 0;
  // Collapsing an ancestor of the caret moves the caret up.
  tree.Expand(docs, TVE_COLLAPSE);
  EXPECT_EQ(tree.GetSelectedItem(), docs);
  // Deleting a branch.
  tree.DeleteItem(docs);
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(tree.GetItemText(docs), u"");  // gone: not read
  EXPECT_EQ(host_.Count(TVN_DELETEITEM), 2u);
}

TEST_F(FrameworkControls, TabsProgressAndSpin) {
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(0, 0, 240, 24), &host_, 50));
  tabs.InsertItem(0, u"One");
  tabs.InsertItem(1, u"Two");
  EXPECT_EQ(tabs.GetCurSel(), 0);
  RECT r;
  tabs.GetItemRect(1, &r);
  POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  tabs.ClientToScreen(&p);
  host_.answer = 1;  // the parent refuses the change
  Drv_Tap(p.x, p.y);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 0);
  host_.answer = 0;
  Drv_Tap(p.x, p.y);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(host_.Count(TCN_SELCHANGE), 1u);
  tabs.SetItemSize(CSize(100, 20));
  tabs.ModifyStyle(0, TCS_FIXEDWIDTH);
  tabs.GetItemRect(1, &r);
  EXPECT_EQ(r.right - r.left, 100);
  TCITEMW item = {};
  char16_t buffer[16];
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 16;
  ASSERT_TRUE(tabs.GetItem(1, &item));
  EXPECT_EQ(std::u16string(buffer), u"Two");
  EXPECT_TRUE(tabs.DeleteItem(1));
  EXPECT_EQ(tabs.GetCurSel(), 0);

  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 40, 200, 50), &host_, 51));
  bar.SetRange32(0, 10);
  bar.SetStep(4);
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 8);
  bar.StepIt();  // past the end: round again
  EXPECT_EQ(bar.GetPos(), 2);
  EXPECT_EQ(bar.SetPos(50), 2);
  EXPECT_EQ(bar.GetPos(), 10);

  CEdit buddy;
  CSpinButtonCtrl spin;
  ASSERT_TRUE(buddy.Create(WS_VISIBLE, CRect(0, 60, 60, 80), &host_, 52));
  ASSERT_TRUE(spin.Create(WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_WRAP,
                          CRect(60, 60, 76, 80), &host_, 53));
  spin.SetBuddy(&buddy);
  spin.SetRange32(1, 3);
  spin.SetPos32(3);
  spin.SetFocus();
  Drv_Key(VK_UP);  // wraps to the start
  Pump();
  EXPECT_EQ(spin.GetPos32(), 1);
  EXPECT_EQ(host_.GetDlgItemInt(52), 1u);
  EXPECT_EQ(host_.Count(UDN_DELTAPOS), 1u);
}

namespace {
// A tab strip that handles its own selection change and draws its items,
// as the browser's window strip does.
class COwnTabs : public CTabCtrl {
 public:
  int changes = 0;
  std::vector<UINT> drawn;
  void OnSelChange(NMHDR*, LRESULT* result) {
    ++changes;
    *result = 0;
  }
  void DrawItem(DRAWITEMSTRUCT* item) override { drawn.push_back(item->itemID); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwnTabs, CTabCtrl)
ON_NOTIFY_REFLECT(TCN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

class CWatchedEdit : public CEdit {
 public:
  int changes = 0;
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CWatchedEdit, CEdit)
ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()
}  // namespace

TEST_F(FrameworkControls, ReflectedNotificationsAndOwnerDrawing) {
  COwnTabs tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE | TCS_OWNERDRAWFIXED | TCS_FIXEDWIDTH, CRect(0, 0, 240, 24),
                          &host_, 60));
  tabs.InsertItem(0, u"One");
  tabs.InsertItem(1, u"Two");
  tabs.SetItemSize(CSize(120, 24));
  Pump();
  EXPECT_EQ(tabs.drawn, std::vector<UINT>({0, 1}));
  Drv_Tap(180, 12);
  Pump();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(tabs.changes, 1);
  EXPECT_EQ(host_.Count(TCN_SELCHANGE), 0u);  // the strip took it

  CWatchedEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 40, 100, 60), &host_, 61));
  edit.SetFocus();
  Drv_Type(u"ab");
  Pump();
  EXPECT_EQ(edit.changes, 2);
  EXPECT_FALSE(host_.Saw(61, EN_CHANGE));
  // A window made elsewhere and subclassed later routes through its table.
  HWND raw = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE, 0, 70, 100, 20, host_.m_hWnd,
                             62, nullptr, nullptr);
  CWatchedEdit late;
  ASSERT_TRUE(late.SubclassDlgItem(62, &host_));
  late.SetWindowText(u"x");
  EXPECT_EQ(late.changes, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), &late);
  EXPECT_EQ(late.UnsubclassWindow(), raw);
  late.SetWindowText(u"y");
  EXPECT_EQ(late.changes, 1);
  DestroyWindow(raw);
}

TEST_F(FrameworkControls, ComboConfirmsAChoiceBeforeItsListCloses) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 10, 120, 30), &host_, 30));
  for (const char16_t* t : {u"Never", u"Daily", u"Weekly"}) combo.AddString(t);
  combo.SetCurSel(0);
  combo.SetFocus();
  host_.watch = combo.m_hWnd;
  using Log = std::vector<std::pair<UINT, bool>>;
  // By the pen: open with a tap, tap the third row.
  RECT r;
  combo.GetWindowRect(&r);
  int32_t row = int32_t(combo.SendMessage(CB_GETITEMHEIGHT, 0, 0));
  Drv_Tap(r.left + 4, r.top + 4);
  Pump();
  Drv_Tap(r.left + 4, r.bottom + 1 + 2 * row + row / 2);
  Pump();
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_EQ(host_.watched, (Log{{CBN_DROPDOWN, false},
                                {CBN_SELCHANGE, true},
                                {CBN_SELENDOK, true},
                                {CBN_CLOSEUP, false}}));
  // By the keys, choosing the item already chosen: no change to report.
  host_.watched.clear();
  combo.SetFocus();
  Drv_Key(VK_SPACE);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_EQ(host_.watched,
            (Log{{CBN_DROPDOWN, false}, {CBN_SELENDOK, true}, {CBN_CLOSEUP, false}}));
  // Dismissed: cancelled while still down.
  host_.watched.clear();
  Drv_Key(VK_SPACE);
  Drv_Key(VK_UP);
  Drv_Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_EQ(host_.watched,
            (Log{{CBN_DROPDOWN, false}, {CBN_SELENDCANCEL, true}, {CBN_CLOSEUP, false}}));
}

TEST_F(FrameworkControls, ComboFieldHeightAndStorage) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 10, 120, 30), &host_, 31));
  EXPECT_GE(combo.SendMessage(CB_INITSTORAGE, 10, 2048), 10);
  EXPECT_EQ(combo.SendMessage(CB_SETITEMHEIGHT, WPARAM(-1), 17), 0);
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, WPARAM(-1), 0), 17);
  RECT r;
  combo.GetWindowRect(&r);
  EXPECT_EQ(r.bottom - r.top, 17 + 2 * Afx_Scale(2)) << "the box grows around its field";
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(combo.SendMessage(CB_SETITEMHEIGHT, 0, 22), 0);
  EXPECT_EQ(combo.SendMessage(CB_GETITEMHEIGHT, 0, 0), 22) << "the open list's rows";
  EXPECT_EQ(combo.SendMessage(CB_SETITEMHEIGHT, WPARAM(-1), 0), CB_ERR);
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(0, 40, 100, 100), &host_, 32));
  EXPECT_GE(list.SendMessage(LB_INITSTORAGE, 5, 100), 5);
  EXPECT_EQ(list.GetCount(), 0) << "reserving adds no items";
}

// WS_VSCROLL asks for a scroll bar where there are rows to scroll: a combo
// box's goes to its open list and a one-line field has none, so neither
// loses width (the drop button, the field's end) to a scroll bar.
TEST_F(FrameworkControls, OneRowBoxesShowNoScrollBar) {
  const struct {
    const char16_t* cls;
    DWORD style;
    bool bar;
  } cases[] = {
      {WC_COMBOBOX, CBS_DROPDOWN | CBS_AUTOHSCROLL, false},
      {WC_COMBOBOX, CBS_DROPDOWNLIST, false},
      {WC_EDIT, ES_AUTOHSCROLL, false},
      {WC_EDIT, ES_PASSWORD | ES_AUTOHSCROLL, false},
      {WC_EDIT, ES_MULTILINE | ES_AUTOVSCROLL, true},
  };
  int id = 40;
  for (const auto& c : cases) {
    HWND w = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | c.style, 0, 0, 120,
                             20, host_.m_hWnd, id++, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right < 120, c.bar) << c.style;
    // A drop-down box's field runs up to the drop button at its right end.
    if (HWND field = GetWindow(w, GW_CHILD)) {
      RECT f;
      GetWindowRect(field, &f);
      RECT box;
      GetWindowRect(w, &box);
      EXPECT_EQ(box.right - f.right, Afx_Scale(16));
    }
    DestroyWindow(w);
  }
}

TEST_F(FrameworkControls, ListBoxSelectsItemByItem) {
  struct Case {
    uint32_t style;
    bool extended;
  } cases[] = {{LBS_MULTIPLESEL, false}, {LBS_EXTENDEDSEL, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "style " << k.style);
    host_.commands.clear();
    CListBox list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY | k.style, CRect(0, 0, 100, 200), &host_, 40));
    for (const char16_t* t : {u"a", u"b", u"c", u"d"}) list.AddString(t);
    EXPECT_EQ(list.SendMessage(LB_SETSEL, 1, 0), 0);
    EXPECT_EQ(list.SendMessage(LB_SETSEL, 1, 2), 0);
    EXPECT_EQ(list.SendMessage(LB_SETSEL, 1, 9), LB_ERR);
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 2, 0), 1);
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 7, 0), LB_ERR);
    EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT, 0, 0), 2);
    int32_t items[4] = {-1, -1, -1, -1};
    EXPECT_EQ(list.SendMessage(LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 0);
    EXPECT_EQ(items[1], 2);
    EXPECT_EQ(list.SendMessage(LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1);
    EXPECT_EQ(list.SendMessage(LB_GETCARETINDEX, 0, 0), 2);
    EXPECT_EQ(list.SendMessage(LB_SETCURSEL, 1, 0), LB_ERR) << "no single selection here";
    // Deleting an item keeps the others' states.
    list.DeleteString(1);
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 1, 0), 1);
    list.InsertString(1, u"b");
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 2, 0), 1);
    // A tap on the second row: toggles it, or selects it alone.
    int32_t row = int32_t(list.SendMessage(LB_GETITEMHEIGHT, 0, 0));
    RECT r;
    list.GetWindowRect(&r);
    Drv_Tap(r.left + 5, r.top + 1 + row + row / 2);
    Pump();
    EXPECT_EQ(list.SendMessage(LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT, 0, 0), k.extended ? 1 : 3);
    EXPECT_TRUE(host_.Saw(40, LBN_SELCHANGE));
    // Shift extends an extended list from the tapped item; a plain one
    // moves its caret with Down and toggles with space.
    Drv_KeyDown(VK_SHIFT);
    Drv_Key(VK_DOWN);
    Drv_KeyUp(VK_SHIFT);
    Pump();
    if (k.extended) {
      EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT, 0, 0), 2) << "rows 1 and 2";
    }
    Drv_Key(VK_SPACE);
    Pump();
    EXPECT_EQ(list.SendMessage(LB_GETCARETINDEX, 0, 0), 2);
    if (k.extended) {
      EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT, 0, 0), 1) << "space: the caret's item alone";
      EXPECT_EQ(list.SendMessage(LB_GETSEL, 2, 0), 1);
    } else {
      EXPECT_EQ(list.SendMessage(LB_GETSEL, 2, 0), 0) << "space took item 2 off";
    }
    EXPECT_EQ(list.SendMessage(LB_SETSEL, 0, -1), 0);
    EXPECT_EQ(list.SendMessage(LB_GETSELCOUNT, 0, 0), 0);
    list.DestroyWindow();
  }
  // A single-selection list answers the selection questions its own way.
  CListBox single;
  ASSERT_TRUE(single.Create(WS_VISIBLE, CRect(0, 0, 100, 100), &host_, 41));
  single.AddString(u"a");
  single.AddString(u"b");
  single.SetCurSel(1);
  EXPECT_EQ(single.SendMessage(LB_SETSEL, 1, 0), LB_ERR);
  EXPECT_EQ(single.SendMessage(LB_GETSEL, 1, 0), 1);
  EXPECT_EQ(single.SendMessage(LB_GETSEL, 0, 0), 0);
  EXPECT_EQ(single.SendMessage(LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(single.SendMessage(LB_GETCARETINDEX, 0, 0), 1);
}

TEST_F(FrameworkControls, ListBoxItemFromPoint) {
  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(0, 0, 100, 200), &host_, 42));
  EXPECT_EQ(list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 5)), MAKELPARAM(0, 1))
      << "an empty list has no item anywhere";
  for (const char16_t* t : {u"a", u"b", u"c"}) list.AddString(t);
  ASSERT_EQ(list.SendMessage(LB_SETITEMHEIGHT, 0, 20), 0);
  struct Case {
    int32_t x, y;
    int32_t index, outside;
  } cases[] = {
      {5, 1, 0, 0},   {5, 20, 0, 0},   {5, 21, 1, 0},
      {5, 60, 2, 0},  {5, 61, 2, 1},    // below the last item
      {5, 150, 2, 1}, {150, 30, 1, 1},  // right of the list
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
    LRESULT hit = list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(k.x, k.y));
    EXPECT_EQ(LOWORD(hit), k.index);
    EXPECT_EQ(HIWORD(hit), k.outside);
  }
  list.SendMessage(LB_SETTOPINDEX, 1, 0);
  EXPECT_EQ(LOWORD(list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 5))), 1)
      << "rows count from the first item shown";
}

TEST_F(FrameworkControls, EditLinesFromUnits) {
  CEdit area;
  ASSERT_TRUE(area.Create(WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 120, 80), &host_, 50));
  area.SetWindowText(u"ab\r\ncd\r\n\r\nef");
  EXPECT_EQ(area.SendMessage(EM_GETLINECOUNT, 0, 0), 4);
  struct Case {
    int32_t unit, line;
  } from_char[] = {{0, 0}, {2, 0}, {4, 1}, {8, 2}, {10, 3}, {12, 3}, {99, 3}};
  for (const Case& k : from_char) {
    EXPECT_EQ(area.SendMessage(EM_LINEFROMCHAR, WPARAM(k.unit), 0), k.line) << k.unit;
  }
  struct Index {
    int32_t line, start;
  } index[] = {{0, 0}, {1, 4}, {2, 8}, {3, 10}, {4, -1}};
  for (const Index& k : index) {
    EXPECT_EQ(area.SendMessage(EM_LINEINDEX, WPARAM(k.line), 0), k.start) << k.line;
  }
  // -1: where the caret is, or where the selection starts.
  area.SetSel(5, 5);
  EXPECT_EQ(area.SendMessage(EM_LINEFROMCHAR, WPARAM(-1), 0), 1);
  EXPECT_EQ(area.SendMessage(EM_LINEINDEX, WPARAM(-1), 0), 4);
  area.SetSel(1, 11);
  EXPECT_EQ(area.SendMessage(EM_LINEFROMCHAR, WPARAM(-1), 0), 0);
  CEdit line;
  ASSERT_TRUE(line.Create(WS_VISIBLE, CRect(0, 90, 120, 110), &host_, 51));
  line.SetWindowText(u"abc");
  EXPECT_EQ(line.SendMessage(EM_LINEFROMCHAR, 2, 0), 0);
  EXPECT_EQ(line.SendMessage(EM_LINEINDEX, 0, 0), 0);
  EXPECT_EQ(line.SendMessage(EM_LINEINDEX, 1, 0), -1);
}

// A multi-line edit that cannot scroll sideways wraps its lines at its
// width, after the last space that fits; one that scrolls keeps them whole.
TEST_F(FrameworkControls, EditWrapsLinesItCannotScroll) {
  const std::u16string text = u"one two three four five six seven\r\nx";
  CEdit area, scrolling;
  ASSERT_TRUE(area.Create(WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 60, 200), &host_, 52));
  ASSERT_TRUE(scrolling.Create(WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, CRect(0, 0, 60, 200),
                               &host_, 53));
  area.SetWindowText(text.c_str());
  scrolling.SetWindowText(text.c_str());
  EXPECT_EQ(scrolling.SendMessage(EM_GETLINECOUNT, 0, 0), 2);
  const int32_t count = int32_t(area.SendMessage(EM_GETLINECOUNT, 0, 0));
  ASSERT_GT(count, 3);
  // The lines read one by one give the text back; each but the last of a
  // paragraph ends after a space.
  std::u16string joined;
  for (int32_t line = 0; line < count; ++line) {
    char16_t buffer[64] = {64};
    const int32_t n = int32_t(area.SendMessage(EM_GETLINE, WPARAM(line), LPARAM(buffer)));
    const int32_t start = int32_t(area.SendMessage(EM_LINEINDEX, WPARAM(line), 0));
    EXPECT_EQ(n, area.SendMessage(EM_LINELENGTH, WPARAM(start), 0)) << line;
    std::u16string piece(buffer, size_t(n));
    EXPECT_EQ(text.substr(size_t(start), piece.size()), piece) << line;
    if (line < count - 2) {
      EXPECT_EQ(piece.back(), u' ') << line;
    }
    EXPECT_EQ(area.SendMessage(EM_LINEFROMCHAR, WPARAM(start), 0), line);
    joined += piece;
  }
  EXPECT_EQ(joined, u"one two three four five six sevenx");
  // A word wider than the edit is cut inside.
  area.SetWindowText(u"abcdefghijklmnopqrstuvwxyz");
  EXPECT_GT(area.SendMessage(EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(FrameworkControls, ControlsAskTheirParentForColours) {
  host_.brush = CreateSolidBrush(RGB(0, 0, 0xFF));
  host_.ink = RGB(0xFF, 0xFF, 0);
  CEdit edit, read_only;
  CListBox list;
  CComboBox combo;
  CButton check;
  ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 100, 24), &host_, 60));
  ASSERT_TRUE(read_only.Create(WS_VISIBLE | ES_READONLY, CRect(0, 30, 100, 54), &host_, 61));
  ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(0, 60, 100, 120), &host_, 62));
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 130, 100, 154), &host_, 63));
  ASSERT_TRUE(check.Create(u"WWW", WS_VISIBLE | BS_CHECKBOX, CRect(0, 160, 100, 184), &host_, 64));
  edit.SetWindowText(u"WWW");
  list.AddString(u"WWW");
  combo.AddString(u"WWW");
  combo.SetCurSel(0);
  Pump();  // the host paints first
  host_.colour_asks.clear();
  for (CWnd* w : std::vector<CWnd*>{&edit, &read_only, &list, &combo, &check}) {
    w->Invalidate();
    w->UpdateWindow();
  }
  Pump();
  auto asked = [&](UINT m) {
    return std::count(host_.colour_asks.begin(), host_.colour_asks.end(), m) > 0;
  };
  EXPECT_TRUE(asked(WM_CTLCOLOREDIT));
  EXPECT_TRUE(asked(WM_CTLCOLORSTATIC));
  EXPECT_TRUE(asked(WM_CTLCOLORLISTBOX));
  for (CWnd* w : std::vector<CWnd*>{&edit, &read_only, &list, &combo, &check}) {
    RECT r;
    w->GetWindowRect(&r);
    SCOPED_TRACE(testing::Message() << "control at y " << r.top);
    EXPECT_EQ(Drv_Pixel(r.right - 22, r.bottom - 3), RGB(0, 0, 0xFF)) << "the parent's brush";
    bool yellow = false;
    for (int32_t y = r.top + 1; y < r.bottom - 1; ++y) {
      for (int32_t x = r.left + 1; x < r.left + 60; ++x)
        yellow |= Drv_Pixel(x, y) == RGB(0xFF, 0xFF, 0);
    }
    EXPECT_TRUE(yellow || w == &read_only) << "the parent's text colour";
  }
  // Without an answer the system colours stay.
  host_.brush = nullptr;
  edit.Invalidate();
  edit.UpdateWindow();
  Pump();
  RECT r;
  edit.GetWindowRect(&r);
  EXPECT_EQ(Drv_Pixel(r.right - 5, r.bottom - 3), GetSysColor(COLOR_WINDOW));
}

namespace {
int g_clock_calls;
void AdvanceTo(uint32_t due) {
  ++g_clock_calls;
  if (int32_t(due - Drv_Now()) > 0) Drv_Advance(due - Drv_Now());
}
void StandStill(uint32_t) {
  ++g_clock_calls;
}
}  // namespace

TEST_F(FrameworkControls, ModalLoopMovesTheDriverClockToQueuedInput) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7001, u"One");
  AppendMenuW(menu, MF_STRING, 7002, u"Two");
  uint32_t start = Drv_Now();
  g_clock_calls = 0;
  Afx_SetModalClockHook(AdvanceTo);
  // Input due later than the menu opens: the loop brings the clock to it.
  Drv_Wait(300);
  Drv_Key(VK_DOWN);
  Drv_Wait(300);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 40, 0, host_.m_hWnd, nullptr), 7002);
  EXPECT_GE(Drv_Now() - start, 600u);
  EXPECT_GE(g_clock_calls, 2);
  // A hook that cannot move the clock ends the loop instead of spinning.
  Afx_SetModalClockHook(StandStill);
  Drv_Wait(300);
  Drv_Key(VK_RETURN);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 40, 0, host_.m_hWnd, nullptr), 0);
  Afx_SetModalClockHook(nullptr);
  Drv_Settle();
  DestroyMenu(menu);
}
