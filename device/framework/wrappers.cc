// The control classes' C++ wrappers.
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/internal.h"

namespace {
// Turns calls on the control classes into window messages, so the state lives in the control
// behind the handle and the methods here mostly pack arguments and unpack answers. Creation runs
// through CreateControl, which adds WS_CHILD, except for the rebar, which calls CreateEx itself.
// Tool-bar loading goes from a resource to its bitmap strip and then to the buttons, and
// UpdateToolButtons later asks a command target about each button through ToolCmdUI. A control has
// to be created before its messages have a window to reach, and a rebar takes its height only as
// bars are added.
BOOL CreateControl(CWnd* self, const char16_t* class_name, const char16_t* text, DWORD style,
                   const RECT& rect, CWnd* parent, UINT id) {
  return self->CreateEx(0, class_name, text, style | WS_CHILD, rect, parent, id);
}
}  // namespace

BOOL CStatic::Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_STATIC, text, style, rect, parent, id);
}
BOOL CButton::Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_BUTTON, text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_EDIT, u"", style, rect, parent, id);
}
// The selection is set first, because EM_SCROLLCARET scrolls to wherever the caret stands at that
// moment.
void CEdit::SetSel(int start, int end, BOOL no_scroll) {
  SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
  if (!no_scroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
  // The message writes 32-bit values through the two pointers. Starting from zero gives an empty
  // selection at 0 if nothing is written.
  uint32_t s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = int(s);
  end = int(e);
}
void CEdit::ReplaceSel(const char16_t* text, BOOL can_undo) {
  // The text goes out as given, with no replacement for null, unlike the item setters below.
  SendMessage(EM_REPLACESEL, WPARAM(can_undo), reinterpret_cast<LPARAM>(text));
}
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_LISTBOX, u"", style, rect, parent, id);
}
namespace {
// An item's text by its length and text messages.
void ItemText(const CWnd* list, int index, CString& text, uint32_t length, uint32_t get) {
  // The cast to int turns the error answer into a negative number, so a bad index ends with empty
  // text instead of a huge buffer.
  int n = int(list->SendMessage(length, WPARAM(index)));
  if (n < 0) {
    text.Empty();
    return;
  }
  // The length leaves out the terminator, which the text message writes as well. For "Open" n is
  // 4, the buffer holds 5 units, and ReleaseBuffer(4) drops the extra one from the string's
  // length.
  char16_t* buffer = text.GetBufferSetLength(n + 1);
  list->SendMessage(get, WPARAM(index), reinterpret_cast<LPARAM>(buffer));
  text.ReleaseBuffer(n);
}
}  // namespace
void CListBox::GetText(int index, CString& text) const {
  ItemText(this, index, text, LB_GETTEXTLEN, LB_GETTEXT);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_COMBOBOX, u"", style, rect, parent, id);
}
void CComboBox::GetLBText(int index, CString& text) const {
  ItemText(this, index, text, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_LISTVIEW, u"", style, rect, parent, id);
}
int CListCtrl::InsertColumn(int column, const char16_t* heading, int format, int width,
                            int sub_item) {
  LVCOLUMNW c = {};
  // A negative width or sub_item leaves its mask bit out, so the control ignores that field and
  // uses its default. With width 80 and sub_item -1 the mask is text, format and width.
  c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? uint32_t(LVCF_WIDTH) : 0u) |
           (sub_item >= 0 ? uint32_t(LVCF_SUBITEM) : 0u);
  c.fmt = format;
  c.cx = width;
  // The structure's text pointer is not const, though the control only reads it on insertion. A
  // null heading becomes an empty one.
  c.pszText = const_cast<char16_t*>(heading ? heading : u"");
  c.iSubItem = sub_item;
  return int(SendMessage(LVM_INSERTCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&c)));
}
int CListCtrl::InsertItem(int index, const char16_t* text) {
  LVITEMW it = {};
  it.mask = LVIF_TEXT;
  it.iItem = index;
  it.pszText = const_cast<char16_t*>(text ? text : u"");
  // Hands over to the overload that takes a filled structure, so its answer is this method's
  // answer.
  return InsertItem(&it);
}
BOOL CListCtrl::SetItemText(int index, int sub_item, const char16_t* text) {
  LVITEMW it = {};
  // No mask and no iItem are set, since this message takes the item from WPARAM and uses only the
  // sub-item and the text.
  it.iSubItem = sub_item;
  it.pszText = const_cast<char16_t*>(text ? text : u"");
  return BOOL(SendMessage(LVM_SETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&it)));
}
CString CListCtrl::GetItemText(int index, int sub_item) const {
  // The buffer starts as zeros, so a message that writes nothing yields an empty string. The size
  // passed on counts the terminator, which limits the text to 1023 units; longer text is cut.
  std::u16string buffer(1024, u'\0');
  LVITEMW it = {};
  it.iSubItem = sub_item;
  it.pszText = buffer.data();
  it.cchTextMax = int32_t(buffer.size());
  SendMessage(LVM_GETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&it));
  return CString(buffer.c_str());
}
BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMW it = {};
  // Only the mask bit for the data is set, so the item's text and state stay as they are.
  it.mask = LVIF_PARAM;
  it.iItem = index;
  it.lParam = LPARAM(data);
  return BOOL(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}
// Answers 0 when the message fails, because the structure starts zeroed; a caller can't tell that
// from a stored 0.
DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMW it = {};
  it.mask = LVIF_PARAM;
  it.iItem = index;
  SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return DWORD_PTR(it.lParam);
}
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMW it = {};
  it.state = state;
  // Only the bits named in mask change. State 0 with a mask bit set clears that bit, and bits
  // outside the mask keep their value.
  it.stateMask = mask;
  return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&it)));
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_TABCONTROL, u"", style, rect, parent, id);
}
int CTabCtrl::InsertItem(int index, const char16_t* text, LPARAM data) {
  TCITEMW it = {};
  // The data word is stored even when it is 0, as its mask bit is always set.
  it.mask = TCIF_TEXT | TCIF_PARAM;
  it.pszText = const_cast<char16_t*>(text ? text : u"");
  it.lParam = data;
  return int(SendMessage(TCM_INSERTITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&it)));
}
// Both sizes travel as two 16-bit halves, width low and height high. An old value of 0x00140060
// comes back as 96 by 20.
CSize CTabCtrl::SetItemSize(CSize size) {
  LRESULT old = SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
  return CSize(LOWORD(uintptr_t(old)), HIWORD(uintptr_t(old)));
}
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, PROGRESS_CLASS, u"", style, rect, parent, id);
}
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, UPDOWN_CLASS, u"", style, rect, parent, id);
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  // The answer is the previous buddy, wrapped from its handle. A null argument sends a null
  // handle.
  return CWnd::FromHandle(reinterpret_cast<HWND>(
      SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_TREEVIEW, u"", style, rect, parent, id);
}
HTREEITEM CTreeCtrl::InsertItem(const char16_t* text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW ins = {};
  ins.hParent = parent;
  ins.hInsertAfter = after;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = const_cast<char16_t*>(text ? text : u"");
  return InsertItem(&ins);
}
CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  std::u16string buffer(1024, u'\0');
  TVITEMW it = {};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = buffer.data();
  it.cchTextMax = int32_t(buffer.size());
  // Here a failed message is told apart by its answer, but the caller sees an empty string either
  // way.
  if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return CString();
  return CString(buffer.c_str());
}
BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char16_t* text) {
  TVITEMW it = {};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = const_cast<char16_t*>(text ? text : u"");
  return BOOL(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}
// As in the list control, a failed read gives 0, the value the structure starts with.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW it = {};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return DWORD_PTR(it.lParam);
}
BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW it = {};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  it.lParam = LPARAM(data);
  return BOOL(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}

BOOL CToolBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, TOOLBARCLASSNAME, u"", style, rect, parent, id);
}
// The bitmap is named by resource id in the program's resource module. The answer is the index of
// the first new image, negative on failure, which LoadBitmap tests for.
int CToolBarCtrl::AddBitmap(int count, UINT bitmap_id) {
  TBADDBITMAP add = {AfxGetResourceHandle(), bitmap_id};
  return int(SendMessage(TB_ADDBITMAP, WPARAM(count), reinterpret_cast<LPARAM>(&add)));
}

namespace {
// A tool-bar button's state while its command is asked.
class ToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    // Set on each call, even if the button keeps its state, so that a caller can tell that the
    // state was decided.
    m_bEnableChanged = TRUE;
    m_pOther->SendMessage(TB_ENABLEBUTTON, m_nID, on);
  }
  // Any nonzero value counts as checked, so an indeterminate 2 shows like 1.
  void SetCheck(int check) override { m_pOther->SendMessage(TB_CHECKBUTTON, m_nID, check != 0); }
  void SetRadio(BOOL on) override { SetCheck(on); }
  // The text is dropped, so a handler shared with a menu item can set it without changing the
  // button.
  void SetText(const char16_t*) override {}
};

// Asks the target about each button in turn. Buttons whose data can't be read are passed over,
// which also covers a bar that shrinks while handlers run, since the count is taken once.
void UpdateToolButtons(CToolBarCtrl* bar, CCmdTarget* target, BOOL disable_if_no_handler) {
  int n = bar->GetButtonCount();
  for (int i = 0; i < n; ++i) {
    TBBUTTON b = {};
    if (!bar->SendMessage(TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&b))) continue;
    if (b.fsStyle & TBSTYLE_SEP) continue;
    // A new object for each button keeps one button's enable flag from carrying over to the next.
    ToolCmdUI ui;
    ui.m_nID = UINT(b.idCommand);
    ui.m_nIndex = UINT(i);
    ui.m_pOther = bar;
    ui.DoUpdate(target, disable_if_no_handler);
  }
}
}  // namespace

void CToolBarCtrl::UpdateButtons(CCmdTarget* target) {
  // Passing TRUE asks for buttons whose command has no handler to be disabled;
  // CToolBar::OnUpdateCmdUI leaves that choice to its caller.
  UpdateToolButtons(this, target, TRUE);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD control_style, DWORD style, UINT id) {
  CRect r(0, 0, 0, 0);
  if (parent) {
    parent->GetClientRect(&r);
    // The starting height is 24 units scaled for the display, across the parent's client width.
    // Without a parent the rectangle stays empty.
    r.bottom = r.top + Afx_Scale(24);
  }
  return Create(style | control_style | WS_CHILD, r, parent, id);
}
BOOL CToolBar::LoadBitmap(UINT bitmap_id) {
  const AfxBitmapResource* b = Afx_FindBitmap(bitmap_id);
  // A height of zero would divide by zero on the next line.
  if (!b || b->height <= 0) return FALSE;
  // Images are taken as square, side by side in one strip, so a 128 by 16 bitmap holds 8 of them.
  return AddBitmap(b->width / b->height, bitmap_id) >= 0;
}
BOOL CToolBar::LoadToolBar(UINT resource_id) {
  const AfxToolBarResource* r = Afx_FindToolBar(resource_id);
  // The item list is checked before anything changes, because SetButtons empties the bar before
  // its own checks. The bitmap shares the tool bar's resource id, and the images must be in place
  // before buttons refer to them.
  if (!r || r->count < 0 || (r->count > 0 && !r->items) || !LoadBitmap(resource_id)) return FALSE;
  return SetButtons(r->items, r->count);
}
BOOL CToolBar::InsertMenuBar(UINT menu_id) {
  HMENU menu = LoadMenuW(nullptr, menu_id);
  if (!menu) return FALSE;
  // The menu belongs to this method until the bar accepts it, so a refusal has to destroy it here.
  if (!SendMessage(TB_INSERTMENUBAR, 0, reinterpret_cast<LPARAM>(menu))) {
    DestroyMenu(menu);
    return FALSE;
  }
  return TRUE;
}

HMENU CToolBar::GetBarMenu() const {
  return reinterpret_cast<HMENU>(SendMessage(TB_GETMENUBAR));
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  while (GetButtonCount() > 0) SendMessage(TB_DELETEBUTTON, 0);
  // The old buttons are already gone by now, so a refused list leaves the bar empty.
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  // Separators use up no image. For the ids 10, ID_SEPARATOR, 11 the two commands get images 0 and
  // 1, so the strip must hold pictures for commands only, in list order.
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON b = {};
    b.idCommand = int32_t(ids[i]);
    if (ids[i] == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
    } else {
      b.iBitmap = image++;
      b.fsState = TBSTATE_ENABLED;
    }
    if (!AddButtons(1, &b)) return FALSE;
  }
  return TRUE;
}
// Looking for ID_SEPARATOR finds the first separator, because GetItemID reports separators under
// that id. The first match wins when an id occurs twice.
int CToolBar::CommandToIndex(UINT id) const {
  int n = GetButtonCount();
  for (int i = 0; i < n; ++i) {
    if (GetItemID(i) == id) return i;
  }
  return -1;
}
UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b = {};
  // A negative index is stopped here, as the cast to WPARAM would make it a very large one.
  if (index < 0 || !SendMessage(TB_GETBUTTON, WPARAM(index), reinterpret_cast<LPARAM>(&b))) {
    return ID_SEPARATOR;
  }
  return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : UINT(b.idCommand);
}
void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  TBBUTTON b = {};
  if (index < 0 || !SendMessage(TB_GETBUTTON, WPARAM(index), reinterpret_cast<LPARAM>(&b))) {
    id = ID_SEPARATOR;
    style = 0;
    image = 0;
    return;
  }
  id = UINT(b.idCommand);
  // Packs two bytes into one value, style in bits 0 to 7 and state in bits 8 to 15. Style 0x02
  // with state 0x04 gives 0x0402, the form SetButtonInfo takes apart again.
  style = UINT(b.fsStyle) | (UINT(b.fsState) << 8);
  image = b.iBitmap;
}
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  TBBUTTON b = {};
  // The button is read first so that fields not passed in, such as its data word, survive the
  // replacement.
  if (index < 0 || !SendMessage(TB_GETBUTTON, WPARAM(index), reinterpret_cast<LPARAM>(&b))) return;
  b.idCommand = int32_t(id);
  b.fsStyle = uint8_t(style);
  // A value without state bits keeps the present state: 0x0002 changes the style only, while
  // 0x0402 also sets state 0x04. A state of zero can't be set this way.
  if (style >> 8) b.fsState = uint8_t(style >> 8);
  b.iBitmap = image;
  // Deleting comes first so that the new button takes the same index and its neighbours keep
  // theirs.
  SendMessage(TB_DELETEBUTTON, WPARAM(index));
  SendMessage(TB_INSERTBUTTONW, WPARAM(index), reinterpret_cast<LPARAM>(&b));
}
UINT CToolBar::GetButtonStyle(int index) const {
  UINT id = 0, style = 0;
  int image = 0;
  GetButtonInfo(index, id, style, image);
  return style;
}
// Reads id and image only to write them back unchanged. For a bad index the placeholder values go
// no further, since SetButtonInfo refuses the same index.
void CToolBar::SetButtonStyle(int index, UINT style) {
  UINT id = 0, old = 0;
  int image = 0;
  GetButtonInfo(index, id, old, image);
  SetButtonInfo(index, id, style, image);
}
// The second size is accepted but unused; only the button size reaches the control.
void CToolBar::SetSizes(SIZE button, SIZE) {
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
}
CSize CToolBar::GetButtonSize() const {
  const uintptr_t size = uintptr_t(SendMessage(TB_GETBUTTONSIZE));
  return CSize(int(LOWORD(size)), int(HIWORD(size)));
}
BOOL CToolBar::SetToolTips(const CString* tips, int count) {
  if (count < 0 || (count > 0 && !tips)) return FALSE;
  // The array lives only for the length of the message, and its entries point into the caller's
  // strings.
  std::vector<const char16_t*> texts;
  for (int i = 0; i < count; ++i) texts.push_back(tips[i]);
  return BOOL(SendMessage(TB_SETTIPTEXTS, WPARAM(count), reinterpret_cast<LPARAM>(texts.data())));
}
CString CToolBar::GetToolTip(int index) const {
  // Negative values are refused because -1 has its own meaning in this message, used by
  // GetShownToolTip.
  if (index < 0) return CString();
  const auto* tip = reinterpret_cast<const char16_t*>(SendMessage(TB_GETTIPTEXT, WPARAM(index)));
  return CString(tip ? tip : u"");
}
CString CToolBar::GetShownToolTip() const {
  const auto* tip =
      reinterpret_cast<const char16_t*>(SendMessage(TB_GETTIPTEXT, WPARAM(intptr_t(-1))));
  return CString(tip ? tip : u"");
}
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  UpdateToolButtons(this, target, disable_if_no_handler);
}

BOOL CReBar::Create(CWnd* parent, DWORD control_style, DWORD style, UINT id) {
  CRect r(0, 0, 0, 0);
  if (parent) {
    parent->GetClientRect(&r);
    // The bar starts with no height; FitToBands gives it one when AddBar adds a band.
    r.bottom = 0;
  }
  return CreateEx(0, REBARCLASSNAME, u"", style | control_style | WS_CHILD, r, parent, id);
}
BOOL CReBar::AddBar(CWnd* child, const char16_t* text, DWORD band_style) {
  if (!child || !child->m_hWnd) return FALSE;
  REBARBANDINFOW info = {};
  info.cbSize = sizeof info;
  // Without text the mask bit is left out, so the null pointer in lpText is not used.
  info.fMask = RBBIM_CHILD | RBBIM_STYLE | (text ? RBBIM_TEXT : 0u);
  info.fStyle = band_style;
  info.hwndChild = child->m_hWnd;
  info.lpText = const_cast<char16_t*>(text);
  // The index -1 appends the band after the existing ones.
  if (!SendMessage(RB_INSERTBANDW, WPARAM(-1), reinterpret_cast<LPARAM>(&info))) return FALSE;
  FitToBands();
  return TRUE;
}
void CReBar::FitToBands() {
  CRect r;
  GetWindowRect(&r);
  // The bar's own width serves only when it has no parent to span.
  int width = r.Width();
  if (CWnd* parent = GetParent()) {
    CRect pr;
    parent->GetClientRect(&pr);
    width = pr.Width();
  }
  // The bands fill the client area; a border adds a row above and below,
  // but a bar with no band shown takes no room at all.
  const int bands = int(SendMessage(RB_GETBARHEIGHT));
  // A bordered bar with bands 30 high becomes 32 high, and one with none stays at 0.
  const int frame = (bands > 0 && (GetStyle() & WS_BORDER)) ? 2 : 0;
  SetWindowPos(nullptr, 0, 0, width, bands + frame, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
