/*
 * Shows the registered file extensions with their applications and lets the user sort, add and
 * delete them. The text m_registered, with ":" after each extension, is the source: Refresh
 * rebuilds rows_ and the list from it, while DeleteSelected and Save write it back from the rows
 * shown. Each item's data is its index in rows_, which lets sorting move items while rows_ keeps
 * its order.
 */
#include "shell/dialogs/external_app_list.h"

#include "device/dates.h"
#include "shell/dialogs/common/dialog_bases.h"

namespace {

constexpr char16_t kCaption[] = u"Delete External Application";

struct SortState {
  CExtAppListCtrl* control;
  const std::vector<CExtAppEntry>* rows;
  int column;
  int direction;
};
// Compare gets its rows, column and direction from here, so it must be set before SortItems and
// only one sort can run at a time.
SortState g_sort = {};  // the sort under way

const std::u16string& ColumnText(const CExtAppEntry& row, int column) {
  return column == 0 ? row.extension : column == 1 ? row.application : row.description;
}

int Compare(LPARAM a, LPARAM b, LPARAM) {
  const auto& rows = *g_sort.rows;
  if (size_t(a) >= rows.size() || size_t(b) >= rows.size()) return 0;
  const std::u16string& x = ColumnText(rows[size_t(a)], g_sort.column);
  const std::u16string& y = ColumnText(rows[size_t(b)], g_sort.column);
  const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.c_str(),
                               int(x.size()), y.c_str(), int(y.size()));
  // CompareStringW gives 1, 2 or 3, so subtracting 2 makes -1, 0 or 1. With direction -1, "b"
  // against "a" goes from 3 to 1 to -1 and the order is reversed.
  return (r - 2) * g_sort.direction;
}

}  // namespace

BEGIN_MESSAGE_MAP(CExtAppListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
END_MESSAGE_MAP()

void CExtAppListCtrl::Init() {
  // The column numbers must match those in ColumnText, and the columns must exist before Refresh
  // fills them.
  InsertColumn(0, u"Extension", LVCFMT_LEFT, 100);
  InsertColumn(1, u"Application", LVCFMT_LEFT, 200);
  InsertColumn(2, u"File type", LVCFMT_LEFT, 220);
  Refresh();
  ShowWindow(SW_SHOW);
}

int CExtAppListCtrl::Refresh() {
  DeleteAllItems();
  rows_.clear();
  for (const std::u16string& extension : Shell_RegisteredExtensions(m_registered)) {
    if (Shell_IsOwnExtension(m_own, extension)) continue;
    CExtAppEntry row;
    row.extension = extension;
    if (!Shell_LookupExtensionApp(extension, &row.class_name, &row.description, &row.application))
      continue;
    const int index = InsertItem(GetItemCount(), row.extension.c_str());
    if (index < 0) continue;
    SetItemText(index, 1, row.application.c_str());
    SetItemText(index, 2, row.description.c_str());
    // Taken before the push, so the size is the index this row is about to get. A failed insert
    // skips both.
    SetItemData(index, DWORD_PTR(rows_.size()));
    rows_.push_back(std::move(row));
  }
  direction_ = 1;
  SortByColumn(0);
  // The sort has just flipped the direction; resetting it makes the next click sort ascending.
  direction_ = 1;
  return GetItemCount();
}

void CExtAppListCtrl::SortByColumn(int column) {
  g_sort = {this, &rows_, column, direction_};
  SortItems(Compare, 0);
  g_sort = {};
  // One direction serves all columns, so a click on another column also sorts the opposite way to
  // the last sort.
  direction_ = -direction_;
}

void CExtAppListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  *result = 0;
}

void CExtAppListCtrl::AddExtension(const std::u16string& extension) {
  if (extension.empty() || extension[0] != u'.') return;
  // Entries end with ":", so a new one is appended without a separator before it.
  m_registered += extension + u":";
  Refresh();
}

void CExtAppListCtrl::DeleteSelected() {
  const int selected = GetSelectionMark();
  if (selected < 0) {
    Shell_DialogMessageBox(GetParent(), u"Select the item to delete.", kCaption,
                           MB_ICONEXCLAMATION);
    return;
  }
  if (Shell_DialogMessageBox(GetParent(), u"Delete this external application?", kCaption,
                             MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
    return;
  std::u16string kept;
  // Deleting row 1 of .doc, .pdf and .txt leaves ".doc:.txt:". The text is rebuilt before Refresh,
  // which would otherwise bring the deleted row back.
  for (int i = 0; i < GetItemCount(); ++i)
    if (i != selected) kept += GetItemText(i, 0).GetString() + std::u16string(u":");
  m_registered = kept;
  DeleteItem(selected);
  Refresh();
}

// The extensions are stored in the order shown, so the last sort decides their order.
void CExtAppListCtrl::Save() {
  std::u16string all;
  for (int i = 0; i < GetItemCount(); ++i) all += GetItemText(i, 0).GetString() + std::u16string(u":");
  m_registered = all;
}
