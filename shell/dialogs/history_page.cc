/*
 * Shows the browsing history as a tree of dates, sites and visited pages, and lets the user open,
 * bookmark, delete or inspect a visit. Populate reads the visits through a host cursor and hands
 * each to Insert, which finds or makes its date and site and files the page below them. Page items
 * carry a raw pointer to an entry that the tree object owns in a list, so items must go before
 * entries are freed. The property page fills the tree when its dialog starts and turns double
 * taps, Enter and OK into opening the selected page, which also ends the sheet.
 */
#include "shell/dialogs/history_page.h"

#include <vector>

#include "device/dates.h"
#include "device/ui/gdi.h"
#include "device/ui/ui.h"
#include "shell/dialogs/bookmarks.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/dialogs/folder_tree.h"

namespace {

// The tree's depths: 0 the root, 1 a date, 2 a site, 3 a visited page.
constexpr int32_t kDepthEntry = 3;
constexpr uint64_t kFileTimeDay = 864000000000ull;  // 100-ns units in a day

// The host's callbacks may be null, so callers test each one before using it.
const ShellCollectionsHost& Host() {
  return Shell_CollectionsHost();
}

uint64_t Ticks(const DevFileTime& t) {
  return (uint64_t(t.high) << 32) | t.low;
}

// The day of a local file time, counted from 1601; 1 added so that a date
// item's word is never 0.
DWORD_PTR DayKey(const DevFileTime& t) {
  // The quotient drops the time of day, so all visits of one local day share a key: ticks in the
  // first day give 1, in the second 2.
  return DWORD_PTR(Ticks(t) / kFileTimeDay + 1);
}

// Gives only the label; dates are matched and ordered by DayKey, so a "?" here does not disturb
// the grouping.
CString ShortDate(const DevFileTime& t) {
  DevSystemTime fields = {};
  if (!FileTimeToSystemTime(&t, &fields)) return CString(u"?");
  char16_t text[64] = {};
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, text, 64))
    return CString(u"?");
  return CString(text);
}

HTREEITEM InsertAfter(CTreeCtrl& tree, HTREEITEM parent, HTREEITEM after, const CString& text,
                      int image, DWORD_PTR data) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = const_cast<char16_t*>(text.GetString());
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.lParam = LPARAM(data);
  return tree.InsertItem(&insert);
}

}  // namespace

CString Shell_GetUrlSite(const CString& display_url) {
  CString rest = display_url;
  const int scheme = rest.Find(u"://");
  if (scheme >= 0) rest = rest.Mid(scheme + 3);
  const int slash = rest.Find(u'/');
  return slash >= 0 ? rest.Left(slash) : rest;
}

// ---- The tree ----

BEGIN_MESSAGE_MAP(CBrowserVisitLogTree, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_COMMAND(ID_HISTORY_NEW_WINDOW, OnOpenInNewWindow)
ON_COMMAND(ID_HISTORY_BOOKMARK, OnAddBookmark)
ON_COMMAND(ID_HISTORY_DELETE, OnDelete)
ON_COMMAND(ID_HISTORY_PROPERTIES, OnProperties)
ON_COMMAND(ID_ADD_CRUISE, OnAddToCruise)
END_MESSAGE_MAP()

CBrowserVisitLogTree::~CBrowserVisitLogTree() {
  Clear();
}

void CBrowserVisitLogTree::Clear() {
  // The page items point into the entries, so they are removed before the entries are deleted.
  // Without a window there are no items to remove.
  if (m_hWnd) DeleteAllItems();
  for (POSITION pos = entries_.GetHeadPosition(); pos;)
    delete static_cast<CVisitLogEntry*>(entries_.GetNext(pos));
  entries_.RemoveAll();
}

static int32_t DepthOf(const CTreeCtrl& tree, HTREEITEM item) {
  int32_t depth = 0;
  for (HTREEITEM p = tree.GetParentItem(item); p; p = tree.GetParentItem(p)) ++depth;
  return depth;
}

CVisitLogEntry* CBrowserVisitLogTree::EntryOf(HTREEITEM item) const {
  // The depth test must come before the cast: a date's word is a day key and a site's is 0, and
  // only a page's word is a pointer.
  if (!item || DepthOf(*this, item) != kDepthEntry) return nullptr;
  return reinterpret_cast<CVisitLogEntry*>(GetItemData(item));
}

void CBrowserVisitLogTree::Populate() {
  Clear();
  // Insert looks the root up with GetRootItem, so it has to exist before the first visit is read.
  HTREEITEM root = InsertAfter(*this, TVI_ROOT, TVI_LAST, CString(u"History"), 0, 0);
  if (!root) return;
  const ShellCollectionsHost& host = Host();
  void* cursor = host.open_visited_cursor ? host.open_visited_cursor() : nullptr;
  if (cursor) {
    ShellVisitItem visit;
    while (host.next_visited_entry && host.next_visited_entry(cursor, &visit)) {
      auto* entry = new CVisitLogEntry{visit.title, visit.url, visit.time};
      Insert(entry);
    }
    if (host.close_visited_cursor) host.close_visited_cursor(cursor);
  }
  Expand(root, TVE_EXPAND);
  // Dates run newest first, so this opens the latest day.
  if (HTREEITEM first = GetChildItem(root)) Expand(first, TVE_EXPAND);
}

// Takes ownership of the entry: it ends up in entries_, or is deleted here when an item can't be
// made.
void CBrowserVisitLogTree::Insert(CVisitLogEntry* entry) {
  HTREEITEM root = GetRootItem();
  const DWORD_PTR day = DayKey(entry->time);
  // Dates by their value, newest first (their texts would put 9 May after
  // 10 May).
  HTREEITEM date = nullptr, after = TVI_FIRST;
  for (HTREEITEM k = GetChildItem(root); k; k = GetNextSiblingItem(k)) {
    const DWORD_PTR key = GetItemData(k);
    if (key == day) {
      date = k;
      break;
    }
    // Ends as the last date newer than this one: with keys 12, 10 and 7, day 9 goes after 10. With
    // no newer date it stays TVI_FIRST.
    if (key > day) after = k;
  }
  if (!date) date = InsertAfter(*this, root, after, ShortDate(entry->time), 0, day);
  // The decoded address serves only for the site's label; the entry keeps its URL as the host gave
  // it.
  const CString site_text =
      Shell_GetUrlSite(Host().decode_idn_url ? Host().decode_idn_url(entry->url) : entry->url);
  HTREEITEM site = nullptr;
  after = TVI_FIRST;
  for (HTREEITEM k = date ? GetChildItem(date) : nullptr; k; k = GetNextSiblingItem(k)) {
    const CString text = GetItemText(k);
    if (text == site_text) {
      site = k;
      break;
    }
    // Sites are kept in descending order of their UTF-16 code units: "b" goes after "c" and before
    // "a".
    if (std::u16string(text.Str()) > std::u16string(site_text.Str())) after = k;
  }
  if (date && !site) site = InsertAfter(*this, date, after, site_text, 1, 0);
  if (!date || !site) {
    delete entry;
    return;
  }
  // Before the first later visit of the site, so its visits run oldest
  // first.
  after = TVI_FIRST;
  HTREEITEM previous = nullptr;
  bool later_found = false;
  for (HTREEITEM k = GetChildItem(site); k; k = GetNextSiblingItem(k)) {
    const auto* other = reinterpret_cast<const CVisitLogEntry*>(GetItemData(k));
    // Strictly later, so a visit with an equal time goes behind those already there: with times
    // 10, 20 and 30, a new 20 lands between 20 and 30.
    if (other && Ticks(other->time) > Ticks(entry->time)) {
      later_found = true;
      break;
    }
    previous = k;
  }
  if (later_found) {
    after = previous ? previous : TVI_FIRST;
  } else {
    after = TVI_LAST;
  }
  if (!InsertAfter(*this, site, after, entry->title, 2, DWORD_PTR(entry))) {
    delete entry;
    return;
  }
  entries_.AddTail(entry);
}

// Returns 0 and leaves the sheet open unless a page is selected; OnApply relies on this to tell
// whether the sheet was ended.
int CBrowserVisitLogTree::OpenSelectedEntry() {
  CVisitLogEntry* entry = EntryOf(GetSelectedItem());
  if (!entry) return 0;
  if (Host().open_url) Host().open_url(entry->url);
  if (Host().set_opened_from_collection) Host().set_opened_from_collection(1);
  if (m_page) m_page->EndSheet(IDOK);
  return 1;
}

// Removes children first, asking for the first child afresh each time because the previous one is
// gone. EntryOf must run before DeleteItem, as it reads the item's depth and word. The entry
// object itself stays in entries_ until Clear.
void CBrowserVisitLogTree::DeleteItemAndEntries(HTREEITEM item) {
  while (HTREEITEM child = GetChildItem(item)) DeleteItemAndEntries(child);
  if (CVisitLogEntry* entry = EntryOf(item)) {
    if (Host().remove_visited_url) Host().remove_visited_url(entry->url);
  }
  DeleteItem(item);
}

void CBrowserVisitLogTree::DeleteSelected() {
  HTREEITEM item = GetSelectedItem();
  if (!item || item == GetRootItem()) return;
  if (Shell_AskOkCancel(this, u"Delete this history?", u"History") == IDCANCEL) return;
  // Read now, because the item's handle is no longer valid after the deletion.
  HTREEITEM parent = GetParentItem(item);
  DeleteItemAndEntries(item);
  // A site or date left empty goes too; the root stays.
  while (parent && parent != GetRootItem() && !GetChildItem(parent)) {
    // Deleting the only page of a date's only site removes the site, then the date, so the next
    // parent is fetched before each deletion.
    HTREEITEM up = GetParentItem(parent);
    DeleteItem(parent);
    parent = up;
  }
}

HTREEITEM CBrowserVisitLogTree::ItemAt(POINT point) const {
  return Shell_TreeItemAt(*this, point);
}

void CBrowserVisitLogTree::OnLButtonDown(UINT, CPoint point) {
  const POINT at = {point.x, point.y};
  if (Ui_RecognizeTapAndHold(m_hWnd, at)) {
    // The menu and its commands work on the selection, so it moves to the held item first. A hold
    // beside the items leaves the selection as it was.
    if (HTREEITEM item = ItemAt(at)) SelectItem(item);
    POINT screen = at;
    ClientToScreen(&screen);
    ShowMenu(screen);
    return;
  }
  Default();
}

void CBrowserVisitLogTree::ShowMenu(POINT screen) {
  if (!menu_.CreatePopupMenu()) return;
  // Only a page has an address to open, bookmark or show; Delete stays enabled because it also
  // works on whole dates and sites.
  const UINT entry = EntryOf(GetSelectedItem()) ? MF_STRING : MF_STRING | MF_GRAYED;
  menu_.AppendMenu(entry, ID_HISTORY_NEW_WINDOW, u"Open in New Window");
  menu_.AppendMenu(entry, ID_HISTORY_BOOKMARK, u"Add Bookmark");
  menu_.AppendMenu(entry, ID_ADD_CRUISE, u"Add to Auto-Cruise");
  menu_.AppendMenu(MF_STRING, ID_HISTORY_DELETE, u"Delete");
  menu_.AppendMenu(entry, ID_HISTORY_PROPERTIES, u"Properties");
  menu_.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, this);
  menu_.DestroyMenu();
}

void CBrowserVisitLogTree::OnOpenInNewWindow() {
  CVisitLogEntry* entry = EntryOf(GetSelectedItem());
  if (!entry || !Host().open_url_in_new_window) return;
  // The sheet closes only when the host reports that the window was opened.
  if (Host().open_url_in_new_window(entry->url) && m_page) m_page->EndSheet(IDOK);
}

void CBrowserVisitLogTree::OnAddBookmark() {
  CVisitLogEntry* entry = EntryOf(GetSelectedItem());
  if (!entry) return;
  {
    CBookmarkAdd page(entry->title, entry->url);
    CBrowserPropertySheet sheet(u"", nullptr, 0);
    sheet.AddPage(&page);
    sheet.DoModal();
  }
  if (m_hWnd) SetFocus();
}

void CBrowserVisitLogTree::OnAddToCruise() {
  if (CVisitLogEntry* entry = EntryOf(GetSelectedItem())) Cruise_AddPageEntry(entry->title, entry->url);
  if (m_hWnd) SetFocus();
}

void CBrowserVisitLogTree::OnProperties() {
  CVisitLogEntry* entry = EntryOf(GetSelectedItem());
  if (!entry) return;
  CHistoryPropertiesDialog dialog(entry, GetParent());
  dialog.DoModal();
  if (m_hWnd) SetFocus();
}

// ---- The page ----

BEGIN_MESSAGE_MAP(CHistory, CPropertyPage)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_NOTIFY(NM_DBLCLK, IDC_HISTORY_TREE, OnTreeDoubleTap)
ON_NOTIFY(TVN_KEYDOWN, IDC_HISTORY_TREE, OnTreeKeyDown)
ON_WM_SIZE()
END_MESSAGE_MAP()

CHistory::CHistory() : CCollectionPage(IDD_HISTORY) {}

BOOL CHistory::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  tree_.SubclassDlgItem(IDC_HISTORY_TREE, this);
  tree_.m_page = this;
  HDC screen = ::GetDC(nullptr);
  const int32_t dpi_x = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int32_t dpi_y = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  // Scales 16 by 15 pixels from 96 dpi, where adding 48 rounds to nearest: 131 dpi gives 22 by 20.
  const int cx = (16 * dpi_x + 48) / 96, cy = (15 * dpi_y + 48) / 96;
  if (images_.Create(cx, cy, ILC_MASK | ILC_COLOR32, 3, 0)) {
    if (HBITMAP strip = LoadBitmapW(nullptr, IDB_HISTORY_IMAGES)) {
      images_.Add(strip, COLORREF(0x00FF00));
      // The image list keeps its own copy of the pictures, so the strip can be freed.
      DeleteObject(strip);
    }
    // Items use images 0 to 2; with fewer loaded the tree goes without pictures.
    if (images_.GetImageCount() >= 3) tree_.SetImageList(&images_, TVSIL_NORMAL);
  }
  tree_.Populate();
  tree_.SetFocus();
  const UINT ids[] = {IDC_HISTORY_TREE, IDCANCEL};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_TREE, SHELL_ARRANGE_BUTTON};
  arranger_.Record(this, ids, kinds, 2);
  // FALSE keeps the focus just given to the tree.
  return FALSE;
}

void CHistory::OnSize(UINT, int, int) {
  Default();
  arranger_.Apply();
}

// Opens a selected page; a root, date or site is expanded or collapsed instead.
void CHistory::Activate(LRESULT* result) {
  *result = 0;
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return;
  if (tree_.EntryOf(item)) {
    tree_.OpenSelectedEntry();
  } else {
    tree_.Expand(item, TVE_TOGGLE);
  }
}

void CHistory::OnTreeDoubleTap(NMHDR*, LRESULT* result) {
  Activate(result);
}

void CHistory::OnTreeKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey == VK_RETURN) Activate(result);
}

BOOL CHistory::OnApply() {
  if (!IsActivePage()) return TRUE;
  HTREEITEM item = tree_.GetSelectedItem();
  // Dates and sites with children fall through to TRUE, so OK then closes the sheet without
  // opening a page.
  if (item && !tree_.ItemHasChildren(item) && tree_.OpenSelectedEntry()) {
    m_opened = 1;
    return FALSE;  // the sheet has been ended already
  }
  return TRUE;
}

// ---- Properties ----

BOOL CHistoryPropertiesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (entry_) {
    SetDlgItemText(1027, entry_->title);
    SetDlgItemText(1048, entry_->url);
  }
  CenterWindow();
  return TRUE;
}
