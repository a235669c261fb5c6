/*
 * Runs the dialogs that choose a file or a folder, open a local file or save an image, and the
 * wait popups, and supplies their templates and pictures. The file chooser and the local files
 * page share CFilePane, which ties a tree to a location box and a type box and builds the tree
 * again when either changes. The folder and image dialogs drive a tree and location box of their
 * own. Except for the folder chooser, the dialogs start from a file-wide memory of the last place
 * and write it back later. Opening a file and saving an image go through the calls installed with
 * Shell_SetFileDialogHost.
 */
#include "shell/dialogs/file_choosers.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "device/files.h"
#include "device/framework/resources.h"
#include "device/system.h"
#include "device/ui/gdi.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/template_styles.h"

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr char16_t kAllFiles[] = u"*.*";

ShellFileDialogHost g_host{};  // installed by the shell; zero when none
// One memory for each kind of dialog, so that saving an image does not move the place where the
// file chooser opens next.
ShellFileMemory g_chooser_memory, g_local_memory, g_save_memory;

// Cancel is the default button, so a stray Enter neither deletes nor overwrites. The answer is the
// button's id, IDOK or IDCANCEL.
int Ask(CWnd* owner, const char16_t* text, const char16_t* caption) {
  return Shell_DialogMessageBox(owner, text, caption,
                                MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

// The selected entry's path, or "" without one.
CString SelectedPath(const CDirTreeCtrl& tree) {
  HTREEITEM item = tree.GetSelectedItem();
  return item ? tree.GetEntryPath(item) : CString();
}

// Expands the path and selects its entry when the tree finds it.
void ExpandAndSelect(CDirTreeCtrl& tree, const CString& path) {
  tree.ExpandPath(path);
  if (HTREEITEM item = tree.FindPath(path)) tree.SelectItem(item);
}

// Starts the tree over at a root.
void ReRoot(CDirTreeCtrl& tree, const char16_t* filter, const CString& root) {
  // Every HTREEITEM taken before this is invalid afterwards. A caller that wants to keep the
  // selection has to keep its path, as CFilePane::Rebuild does.
  tree.DeleteAllItems();
  tree.SetFilter(filter);
  tree.SetRoot(root);
}

}  // namespace

void Shell_SetFileDialogHost(const ShellFileDialogHost* host) {
  // The struct is copied and need not outlive the call. Null clears every member, which is why
  // each use tests its member before calling it.
  g_host = host ? *host : ShellFileDialogHost{};
}

ShellFileMemory* Shell_FileChooserMemory() {
  return &g_chooser_memory;
}
ShellFileMemory* Shell_LocalFilesMemory() {
  return &g_local_memory;
}
ShellFileMemory* Shell_SaveImageMemory() {
  return &g_save_memory;
}

// ---- The file tree and the type box ----

int CFileTreeCtrl::ConfirmDelete() {
  return Ask(this, u"Delete this file?", u"Misc");
}

int CFileTreeCtrl::RenameFile(const CString& path, CString* new_path) {
  // A tree without a pane has no m_specificType and passes 0. The new path is written whether the
  // dialog was confirmed or not, so the caller must look at the result: 1 for OK, 2 otherwise.
  CItemNameDialog dialog(path, 1, m_specificType ? *m_specificType : 0, GetParent());
  const intptr_t answer = dialog.DoModal();
  if (new_path) *new_path = dialog.ResultPath();
  return answer == IDOK ? 1 : 2;
}

BEGIN_MESSAGE_MAP(CFileTypeComboBox, CComboBox)
ON_WM_KEYDOWN()
ON_CONTROL_REFLECT(CBN_DROPDOWN, OnDropDown)
END_MESSAGE_MAP()

void CFileTypeComboBox::Fill(int select) {
  // Rows go in in the order of choices_, and PatternAt reads choices_ by the box's index, so the
  // two orders must stay the same.
  ResetContent();
  if (HasChoices()) {
    for (const ShellFileFilterRow& row : choices_) AddString(row.name);
  } else {
    CStringList filters;
    Shell_GetFileFilters(filters);
    for (POSITION pos = filters.GetHeadPosition(); pos;) AddString(filters.GetNext(pos));
  }
  SetCurSel(select);
}

CString CFileTypeComboBox::PatternAt(int index) const {
  if (choices_.empty()) return CString(kAllFiles);
  // No selection (-1) or an index past the end takes the first row. The empty list was dealt with
  // above, so that row exists.
  if (index < 0 || size_t(index) >= choices_.size()) index = 0;
  return choices_[size_t(index)].patterns;
}

// Fields alternate between name and patterns: "Images|*.gif;*.jpg|All|*.*" gives the rows "Images"
// with "*.gif;*.jpg" and "All" with "*.*". A name without patterns ends the parsing, and the rows
// before it are kept.
std::vector<ShellFileFilterRow> Shell_ParseFileFilter(const CString& filter) {
  std::vector<ShellFileFilterRow> rows;
  int at = 0;
  // The next field up to "|" (or the end).
  auto field = [&] {
    int end = filter.Find(u'|', at);
    if (end < 0) end = filter.GetLength();
    const CString text = filter.Mid(at, end - at);
    // Steps over the bar. After the last field this lies past the end of the text, which stops the
    // loop below.
    at = end + 1;
    return text;
  };
  while (at < filter.GetLength()) {
    ShellFileFilterRow row;
    row.name = field();
    row.patterns = field();
    if (row.name.IsEmpty() || row.patterns.IsEmpty()) break;
    rows.push_back(row);
  }
  return rows;
}

void CFileTypeComboBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  (void)repeat;
  (void)flags;
  // In a closed list an arrow key would change the type unseen; here it opens the list with the
  // selection kept. Once the list is open, the arrows move in it as usual.
  if ((key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) && !GetDroppedState()) {
    Fill(GetCurSel());
    ShowDropDown(TRUE);
    return;
  }
  Default();
}

// ---- What the file chooser and the local files page share ----

void CFilePane::Init(CWnd* dialog, UINT tree_id, const CString& fixed_filter, int type_index,
                     ShellFileMemory* memory) {
  fixed_filter_ = fixed_filter;
  if (fixed_filter.Find(u'|') >= 0) {
    // Rows to choose from: the type box offers them, the first to start.
    m_type.SetChoices(Shell_ParseFileFilter(fixed_filter));
    // Emptied so that the steps below treat the rows as a free choice and do not lock the type
    // box.
    fixed_filter_.Empty();
    type_index = 0;
  }
  memory_ = memory;
  // The tree holds a pointer, not a copy: a rename started later sees the value that the latest
  // Rebuild stored.
  m_tree.m_specificType = &m_specificType;
  m_tree.SubclassDlgItem(tree_id, dialog);
  m_location.SubclassDlgItem(IDC_LOCATION, dialog);
  m_type.SubclassDlgItem(IDC_FILE_TYPE, dialog);
  // Both boxes must be attached and filled before Restore, which reads their selections to find
  // the root and the type.
  m_location.Fill();
  m_type.Fill(type_index);
  if (fixed_filter_.IsEmpty()) m_tree.SetFilter(CurrentType());
  Restore();
  if (!fixed_filter_.IsEmpty()) {
    // A fixed pattern that the box does not list gives -1 and leaves the box blank. The tree is
    // filtered by it all the same, since CurrentType returns fixed_filter_ before it looks at the
    // box.
    const int index = m_type.FindStringExact(-1, fixed_filter_);
    m_type.SetCurSel(index);
    m_type.EnableWindow(FALSE);
    m_tree.SetFilter(fixed_filter_);
    Rebuild();
  }
  // Noted only after Restore has moved the selections; otherwise a message for the row already on
  // show would count as a change and rebuild the tree.
  last_type_ = m_type.GetCurSel();
  last_location_ = m_location.GetCurSel();
  m_tree.SetFocus();
}

// The fixed pattern comes first, then the patterns of the caller's row, then the text of the box.
// Without a window or a selection every file is shown.
CString CFilePane::CurrentType() const {
  if (!fixed_filter_.IsEmpty()) return fixed_filter_;
  const int index = m_type.m_hWnd ? m_type.GetCurSel() : -1;
  if (m_type.HasChoices()) return m_type.PatternAt(index);
  if (index < 0) return CString(kAllFiles);
  CString text;
  m_type.GetLBText(index, text);
  return text;
}

void CFilePane::Rebuild() {
  // Read before ReRoot, which deletes the entry it comes from. The path is looked up again in the
  // new tree.
  const CString selected = SelectedPath(m_tree);
  const CString type = CurrentType();
  // 1 while the tree shows less than all files; RenameFile passes it to the name dialog.
  m_specificType = type != kAllFiles ? 1 : 0;
  ReRoot(m_tree, type, m_location.GetSelectedPath());
  if (!selected.IsEmpty()) ExpandAndSelect(m_tree, selected);
}

void CFilePane::Restore() {
  ShellFileMemory& memory = *memory_;
  // On first use the memory is empty and takes what the controls show now, so the steps below need
  // no case of their own for it.
  if (memory.folder.IsEmpty()) memory.folder = m_location.GetSelectedPath();
  if (memory.location.IsEmpty()) memory.location = m_location.GetSelectedPath();
  if (memory.type.IsEmpty()) memory.type = CurrentType();
  // A caller's rows start on their first, whatever type was used last.
  if (fixed_filter_.IsEmpty() && !m_type.HasChoices())
    m_type.SetCurSel(m_type.FindStringExact(-1, memory.type));
  // The location has to be selected before Rebuild, which takes the tree's root from it. The
  // remembered folder is opened last, in the finished tree.
  m_location.SelectPath(memory.location);
  Rebuild();
  ExpandAndSelect(m_tree, memory.folder);
}

void CFilePane::OnLocationChanged() {
  const int index = m_location.GetCurSel();
  // The message can also come for the row already selected. Building the tree again would then
  // close folders the user had opened.
  if (index == last_location_) return;
  last_location_ = index;
  Rebuild();
}

void CFilePane::OnTypeChanged() {
  const int index = m_type.GetCurSel();
  if (index == last_type_) return;
  last_type_ = index;
  Rebuild();
}

void CFilePane::Save() {
  // Without a memory Init has not run, and there is nothing to read from the controls.
  if (!memory_) return;
  // With nothing selected this stores an empty path, which the next Restore replaces with the
  // folder of the location box.
  memory_->folder = SelectedPath(m_tree);
  memory_->location = m_location.GetSelectedPath();
  // Patterns that came with a caller's rows belong to that call and are not remembered for the
  // next one.
  if (!m_type.HasChoices()) memory_->type = CurrentType();
}

// ---- The file chooser ----

BEGIN_MESSAGE_MAP(CFileChooserDialog, CDialog)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_CBN_SELCHANGE(IDC_FILE_TYPE, OnTypeChanged)
ON_NOTIFY(NM_DBLCLK, IDC_CHOOSER_TREE, OnTreeDoubleTap)
END_MESSAGE_MAP()

CFileChooserDialog::CFileChooserDialog(const char16_t* initial, const char16_t* filter,
                                       CWnd* parent)
    : CDialog(IDD_FILE_CHOOSER, parent),
      name_(initial ? initial : u""),
      filter_(filter ? filter : u"") {}

BOOL CFileChooserDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_CHOOSER_NAME, name_);
  pane_.Init(this, IDC_CHOOSER_TREE, filter_, 0, &g_chooser_memory);
  return FALSE;  // the focus is the tree's
}

void CFileChooserDialog::OnTreeDoubleTap(NMHDR* header, LRESULT* result) {
  (void)header;
  *result = 1;  // handled: a folder does not open
  HTREEITEM item = pane_.m_tree.GetSelectedItem();
  if (!item) return;
  name_ = pane_.m_tree.GetEntryPath(item);
  if (!pane_.m_tree.IsFolderEntry(item)) SetDlgItemText(IDC_CHOOSER_NAME, name_);
}

void CFileChooserDialog::OnOK() {
  pane_.Save();
  GetDlgItemText(IDC_CHOOSER_NAME, name_);
  // A file only tapped, not double-tapped, is the one meant; a bare name
  // typed into the field is a file of the folder shown. Either way the
  // result is a whole path, which the form can read.
  HTREEITEM item = pane_.m_tree.GetSelectedItem();
  const CString selected = item ? pane_.m_tree.GetEntryPath(item) : CString();
  if (name_.IsEmpty() && item && !pane_.m_tree.IsFolderEntry(item)) {
    name_ = selected;
  } else if (!name_.IsEmpty() && name_[0] != u'\\') {
    // The folder for a bare name is the selected folder, else the one that holds the selected
    // file, else the location itself.
    CString folder = pane_.m_location.GetSelectedPath();
    if (item && pane_.m_tree.IsFolderEntry(item)) {
      folder = selected;
    } else if (item) {
      // With "\Docs\b.txt" selected the backslash is at 5, the folder is "\Docs", and a typed
      // "a.txt" becomes "\Docs\a.txt". For "\b.txt" it is at 0, the folder is empty, and the
      // separator added below makes "\a.txt".
      const int slash = selected.ReverseFind(u'\\');
      if (slash >= 0) folder = selected.Left(slash);
    }
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'\\') folder += u'\\';
    name_ = folder + name_;
  }
  EndDialog(IDOK);
}

void CFileChooserDialog::OnCancel() {
  pane_.Save();
  EndDialog(IDCANCEL);
}

int Shell_ChooseFileForForm(char16_t* path, int32_t size) {
  // The buffer is read as the initial name and written only on OK, so a cancelled dialog leaves it
  // as it was.
  if (!path || size <= 0) return 0;
  CFileChooserDialog dialog(path, nullptr);
  if (dialog.DoModal() != IDOK) return 0;
  const CString& chosen = dialog.GetPathName();
  // The size counts characters with the terminating zero: a buffer of 260 takes at most 259
  // characters of the path, and the rest is cut.
  const int32_t n = std::min<int32_t>(chosen.GetLength(), size - 1);
  std::copy(chosen.GetString(), chosen.GetString() + n, path);
  path[n] = 0;
  return 1;
}

// ---- The folder chooser ----

BEGIN_MESSAGE_MAP(CFolderChooserDialog, CDialog)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_BN_CLICKED(IDC_NEW_FOLDER, OnNewFolder)
END_MESSAGE_MAP()

CFolderChooserDialog::CFolderChooserDialog(const CString& initial, const CString& root,
                                           int locations, CWnd* parent)
    : CDialog(IDD_FOLDER_CHOOSER, parent),
      m_result(initial),
      locations_(locations),
      root_(root),
      initial_(initial) {}

BOOL CFolderChooserDialog::OnInitDialog() {
  CWaitCursor wait;
  CDialog::OnInitDialog();
  tree_.SubclassDlgItem(IDC_FOLDER_TREE, this);
  location_.SubclassDlgItem(IDC_LOCATION, this);
  location_.Fill();
  // Without a choice of locations the box is still attached and filled but stays hidden, and
  // OnLocationChanged ignores it.
  if (!locations_) location_.ShowWindow(SW_HIDE);
  last_location_ = location_.GetCurSel();
  tree_.m_menuEnabled = 0;
  ReRoot(tree_, nullptr, root_);
  tree_.ExpandPath(initial_);
  tree_.SetFocus();
  // An initial path of "" or "\" names nothing below the root, so no entry is looked up for it.
  if (initial_.GetLength() > 1) {
    if (HTREEITEM item = tree_.FindPath(initial_)) tree_.SelectItem(item);
  }
  ShowWindow(SW_HIDE);
  ShowWindow(SW_SHOW);
  return FALSE;
}

void CFolderChooserDialog::OnLocationChanged() {
  if (!locations_) return;
  const int index = location_.GetCurSel();
  if (index == last_location_) return;
  last_location_ = index;
  ReRoot(tree_, nullptr, location_.GetSelectedPath());
}

void CFolderChooserDialog::OnOK() {
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) {
    m_result = initial_;
  } else {
    const CString path = tree_.GetEntryPath(item);
    if (!path.IsEmpty()) {
      m_result = path;
      // The tail of the initial path moves to the chosen folder: with the tail "a.gif", "\Docs"
      // becomes "\Docs\a.gif". The root already ends in a backslash and gets no second one, so it
      // becomes "\a.gif". An initial path without a backslash adds nothing.
      const CString tail = Shell_SplitPathTail(initial_, kSeparator);
      if (initial_.Find(u'\\') >= 0 && !tail.IsEmpty()) {
        if (m_result != kSeparator) m_result += kSeparator;
        m_result += tail;
      }
    }
  }
  EndDialog(IDOK);
}

// ---- The page layouts ----

ShellPageLayout Shell_ComputePageLayout(const RECT (&controls)[kPageControls], int32_t screen_width,
                                        int32_t screen_height, int32_t page_top) {
  // The order in which the caller must pass the controls. The id list in
  // CLocalFilesPage::OnInitDialog and the row flags and tree index in OnSize follow it too.
  enum { kLocation, kType, kTree, kNewFolder, kCancel };
  ShellPageLayout out = {};
  // Sorting the sides makes both layouts independent of how the screen is turned at the moment, so
  // one computation serves every later rotation.
  const int32_t shorter = std::min(screen_width, screen_height);
  const int32_t longer = std::max(screen_width, screen_height);
  const bool small = screen_width < 480 || screen_height < 480;
  const int32_t m = small ? 5 : 10, g = small ? 20 : 40;
  const RECT& tree = controls[kTree];
  const int32_t x0 = tree.left, c = (tree.left + tree.right) / 2;
  const int32_t h_new = controls[kNewFolder].bottom - controls[kNewFolder].top;
  const int32_t h_cancel = controls[kCancel].bottom - controls[kCancel].top;
  for (int portrait = 1; portrait >= 0; --portrait) {
    const int32_t w = portrait ? shorter : longer, h = portrait ? longer : shorter;
    RECT* set = portrait ? out.portrait : out.landscape;
    // The top of the button row, counted up from the bottom of the screen. On 240 by 320 with the
    // page at 26 and a button 20 high, portrait gives 320 - 26 - 5 - 20 - 20 = 249, and the tree
    // ends 5 above that, at 244.
    const int32_t y = h - page_top - m - h_new - g;
    for (int i : {kLocation, kType}) {
      set[i] = controls[i];
      // The tree's left margin is repeated on the right: a left edge of 4 on a width of 240 puts
      // the right edge at 236.
      set[i].right = w - x0;
      if (small && set[i].bottom - set[i].top > 20) set[i].bottom = set[i].top + 20;
    }
    set[kTree] = tree;
    set[kTree].right = w - x0;
    set[kTree].bottom = y - m;
    // The buttons keep their distance from the middle. A tree from 4 to 236 has its centre at 120,
    // so on a width of 320 they move right by 160 - 120 = 40.
    const int32_t d = w / 2 - c;
    set[kNewFolder] = controls[kNewFolder];
    OffsetRect(&set[kNewFolder], d, 0);
    set[kNewFolder].top = y;
    set[kNewFolder].bottom = y + h_new;
    set[kCancel] = controls[kCancel];
    const int32_t right = controls[kCancel].right;
    // In portrait, a Cancel button that reaches past the tree's new right edge is aligned with
    // that edge instead of moving with the centre.
    OffsetRect(&set[kCancel], portrait && right > w - x0 ? (w - x0) - right : d, 0);
    set[kCancel].top = y;
    set[kCancel].bottom = y + h_cancel;
  }
  return out;
}

void Shell_KeepBottomRowInPage(CWnd* page, RECT* rects, const bool* row, int count, int tree) {
  RECT client = {};
  page->GetClientRect(&client);
  LONG bottom = 0;
  for (int i = 0; i < count; ++i)
    if (row[i]) bottom = std::max(bottom, rects[i].bottom);
  const LONG margin = 4;
  // How far the lowest button, with its margin, sticks out of the page. With a button ending at
  // 210 in a page 200 high this is 14: the row moves up by 14 and the tree gets 14 shorter, though
  // never less than its own top.
  const LONG over = bottom + margin - client.bottom;
  if (bottom == 0 || over <= 0) return;
  for (int i = 0; i < count; ++i)
    if (row[i]) OffsetRect(&rects[i], 0, -over);
  if (tree >= 0) rects[tree].bottom = std::max(rects[tree].top, rects[tree].bottom - over);
}

int Shell_PageLayoutIsLandscape(int32_t screen_width, int32_t screen_height) {
  const bool small = screen_width < 480 || screen_height < 480;
  // Decided by the width within each size class: 320 by 240 and 640 by 480 are landscape, 240 by
  // 320 and 480 by 640 are not. Square screens of 240 or 480 count as portrait.
  return (!small && screen_width >= 481) || (small && screen_width > 240) ? 1 : 0;
}

// ---- The local files page ----

BEGIN_MESSAGE_MAP(CLocalFilesPage, CPropertyPage)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_CBN_SELCHANGE(IDC_FILE_TYPE, OnTypeChanged)
ON_BN_CLICKED(IDC_LOCAL_NEW_FOLDER, OnNewFolder)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_NOTIFY(NM_DBLCLK, IDC_LOCAL_TREE, OnTreeDoubleTap)
ON_NOTIFY(NM_RETURN, IDC_LOCAL_TREE, OnTreeReturn)
ON_WM_SIZE()
END_MESSAGE_MAP()

CLocalFilesPage::CLocalFilesPage() : CPropertyPage(IDD_LOCAL_FILES) {}

BOOL CLocalFilesPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Without a filter the type box stays free and starts on its second row, until the memory holds
  // a type from an earlier use.
  pane_.Init(this, IDC_LOCAL_TREE, CString(), 1, &g_local_memory);
  const UINT ids[kPageControls] = {IDC_LOCATION, IDC_FILE_TYPE, IDC_LOCAL_TREE,
                                   IDC_LOCAL_NEW_FOLDER, IDCANCEL};
  RECT rects[kPageControls] = {};
  for (int i = 0; i < kPageControls; ++i) {
    controls_[i] = GetDlgItem(int(ids[i]));
    if (!controls_[i]) continue;
    controls_[i]->GetWindowRect(&rects[i]);
    // The layout is computed in the page's coordinates. The controls are measured here, where the
    // template put them, and the layout is not computed again from moved ones.
    ScreenToClient(&rects[i]);
  }
  RECT page = {};
  GetWindowRect(&page);
  layout_ =
      Shell_ComputePageLayout(rects, Shell_GetScreenWidth(), Shell_GetScreenHeight(), page.top);
  return FALSE;  // the focus is the tree's
}

void CLocalFilesPage::OnSize(UINT type, int cx, int cy) {
  (void)type;
  (void)cx;
  (void)cy;
  Default();
  const RECT* chosen = Shell_PageLayoutIsLandscape(Shell_GetScreenWidth(), Shell_GetScreenHeight())
                           ? layout_.landscape
                           : layout_.portrait;
  // A copy, because fitting the row to the page changes the rectangles, and layout_ must stay as
  // computed for the next change of size.
  RECT set[kPageControls];
  std::copy(chosen, chosen + kPageControls, set);
  const bool row[kPageControls] = {false, false, false, true, true};
  Shell_KeepBottomRowInPage(this, set, row, kPageControls, 2);
  for (int i = 0; i < kPageControls; ++i) {
    // A size message may arrive before the controls have their windows, so missing ones are passed
    // over.
    if (controls_[i] && controls_[i]->m_hWnd) controls_[i]->MoveWindow(set[i], TRUE);
  }
}

void CLocalFilesPage::EndSheet(int result) {
  // Inside a sheet it is the sheet that runs modally, so ending the page alone would leave it
  // open.
  if (m_pSheet) {
    m_pSheet->EndDialog(result);
  } else {
    EndDialog(result);
  }
}

// Serves both the sheet's OK (from_sheet) and a double tap or Enter in the tree. The OK closes the
// sheet in every case, even with nothing selected or a file that did not open. A tap or Enter
// closes it only when a file was opened; on a folder it opens or closes the branch.
void CLocalFilesPage::OpenSelected(bool from_sheet) {
  CDirTreeCtrl& tree = pane_.m_tree;
  HTREEITEM item = tree.GetSelectedItem();
  if (!item) {
    if (from_sheet) EndSheet(IDOK);
    return;
  }
  if (tree.IsFolderEntry(item)) {
    if (from_sheet) {
      EndSheet(IDOK);
    } else {
      tree.Expand(item, TVE_TOGGLE);
    }
    return;
  }
  const CString path = tree.GetEntryPath(item);
  if (g_host.open_local_file && g_host.open_local_file(path)) {
    pane_.Save();
    if (g_host.set_opened_from_collection) g_host.set_opened_from_collection(1);
    if (from_sheet) m_opened = 1;
    EndSheet(IDOK);
    return;
  }
  if (from_sheet) EndSheet(IDOK);
}

void CLocalFilesPage::OnTreeDoubleTap(NMHDR* header, LRESULT* result) {
  (void)header;
  *result = 1;
  OpenSelected(false);
}

void CLocalFilesPage::OnTreeReturn(NMHDR* header, LRESULT* result) {
  (void)header;
  *result = 0;
  OpenSelected(false);
}

BOOL CLocalFilesPage::OnApply() {
  // Only the page on show acts for the sheet's OK.
  if (m_pSheet && m_pSheet->GetActivePage() != this) return TRUE;
  OpenSelected(true);
  return TRUE;
}

void CLocalFilesPage::OnCancel() {
  pane_.Save();
  EndSheet(IDCANCEL);
}

// ---- The save-image dialog ----

BEGIN_MESSAGE_MAP(CSaveImageDialog, CDialog)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_BN_CLICKED(IDC_NEW_FOLDER, OnNewFolder)
ON_EN_SETFOCUS(IDC_ITEM_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_ITEM_NAME, HidePanel)
END_MESSAGE_MAP()

CSaveImageDialog::CSaveImageDialog(CWnd* parent) : CDialog(IDD_SAVE_IMAGE, parent) {
  // A call that fails may have filled one of the two strings, so both are emptied.
  if (!g_host.get_image_name_and_type || !g_host.get_image_name_and_type(&name_, &type_)) {
    name_.Empty();
    type_.Empty();
  }
  // Half-typed text in the location bar is not left behind the dialog.
  Shell_ResetLocationBar();
}

CSaveImageDialog::~CSaveImageDialog() {
  // Done in the destructor so that it happens however the dialog ended, after its windows are
  // finished with.
  Port_ShowInputPanel(0);
  Shell_ReturnFocusToFrame();
}

void CSaveImageDialog::Rebuild(const CString& root) {
  // Remembers the root the tree really shows; Save stores this path rather than asking the box
  // again.
  location_path_ = root;
  ReRoot(tree_, nullptr, root);
}

BOOL CSaveImageDialog::OnInitDialog() {
  Shell_ResetLocationBar();
  ReleaseCapture();
  CDialog::OnInitDialog();
  tree_.SubclassDlgItem(IDC_SAVE_TREE, this);
  location_.SubclassDlgItem(IDC_LOCATION, this);
  location_.Fill();
  last_location_ = location_.GetCurSel();
  tree_.m_locationsEnabled = 1;
  // The tree first starts at the box's own selection, which gives location_path_ a value for an
  // empty memory. It is built a second time only when the box can select the remembered location.
  Rebuild(location_.GetSelectedPath());
  ShellFileMemory& memory = g_save_memory;
  if (memory.folder.IsEmpty()) memory.folder = location_path_;
  if (memory.location.IsEmpty()) memory.location = location_path_;
  if (location_.SelectPath(memory.location)) {
    last_location_ = location_.GetCurSel();
    Rebuild(location_.GetSelectedPath());
  }
  ExpandAndSelect(tree_, memory.folder);
  // Limits what the user can type; a name set by the program is not shortened by it.
  if (CWnd* box = GetDlgItem(IDC_ITEM_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  SetDlgItemText(IDC_ITEM_NAME, name_);
  SetDlgItemText(IDC_SAVE_TYPE, type_);
  CenterWindow();
  tree_.SetFocus();
  ShowWindow(SW_SHOW);
  return FALSE;
}

void CSaveImageDialog::OnLocationChanged() {
  const int index = location_.GetCurSel();
  if (index == last_location_) return;
  last_location_ = index;
  Rebuild(location_.GetSelectedPath());
}

void CSaveImageDialog::Save() {
  g_save_memory.folder = SelectedPath(tree_);
  g_save_memory.location = location_path_;
}

void CSaveImageDialog::OnOK() {
  GetDlgItemText(IDC_ITEM_NAME, name_);
  // This return and the two below leave the dialog open with its entries, so the user can try
  // another name or folder. The memory is written only after a successful save.
  if (!Shell_ValidateItemName(this, name_, u"Save Image", 0)) return;
  folder_ = SelectedPath(tree_);
  CString path = folder_;
  // The root already ends in its separator: "\" with "a" and ".gif" gives "\a.gif", "\Docs" gives
  // "\Docs\a.gif". The type is appended as it is, so it has to bring its own dot.
  if (path != kSeparator) path += kSeparator;
  path += name_ + type_;
  // Anything that exists under this path leads to the question, a folder included.
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES &&
      Ask(this, u"An image with that\nname already exists.\nOverwrite?", u"Save Image") ==
          IDCANCEL) {
    return;
  }
  // The old file stays until the new one is whole: saving replaces it.
  if (!g_host.save_image_to_file || !g_host.save_image_to_file(path)) {
    Shell_DialogMessageBox(this, u"Cannot save file.", u"File Write Error", MB_ICONHAND);
    return;
  }
  Save();
  EndDialog(IDOK);
}

void CSaveImageDialog::OnCancel() {
  Save();
  EndDialog(IDCANCEL);
}

// Returns 1 whether the image was saved or the dialog cancelled; the caller does not learn which.
int Shell_RunSaveToFolderDialog() {
  Port_ShowInputPanel(0);
  CSaveImageDialog dialog;
  dialog.DoModal();
  return 1;
}

// ---- The wait popups ----

namespace {
// Not an owner: Shell_ToggleWaitPopup keeps its popup on the stack. Set in OnInitDialog and
// cleared by whatever ends the popup, so that it does not point to one that is gone.
CWaitPopup* g_showing = nullptr;  // the popup on screen
}  // namespace

BEGIN_MESSAGE_MAP(CWaitPopup, CBrowserFloatingDialog)
ON_WM_TIMER()
ON_WM_PAINT()
END_MESSAGE_MAP()

CWaitPopup::CWaitPopup(UINT template_id, CWnd* parent)
    : CBrowserFloatingDialog(template_id, parent) {}

CWaitPopup* CWaitPopup::Showing() {
  return g_showing;
}

BOOL CWaitPopup::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  CenterWindow();
  const bool brief = m_lpszTemplateName == IDD_WAIT_BRIEF;
  int32_t up = 0;
  if (!brief) {
    HDC screen = ::GetDC(nullptr);
    const int32_t dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    // The long popup sits a little above the centre: 3 pixels at 96 dpi, 16 from 97 up. Without a
    // screen DC 96 is assumed. The brief one stays centred through SWP_NOMOVE.
    up = dpi >= 97 ? 16 : 3;
  }
  RECT r = {};
  GetWindowRect(&r);
  SetWindowPos(&wndTopMost, r.left, r.top - up, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW | (brief ? SWP_NOMOVE : 0u));
  // Paints at once, because the Sleep below holds up the message loop and the popup would stand
  // empty until it ended.
  UpdateWindow();
  // Started before the Sleep, so those 300 ms count towards it: the brief popup is due about when
  // the Sleep ends, the long one after 1.5 seconds in all.
  SetTimer(kShellWaitTimer, brief ? 300 : 1500);
  g_showing = this;
  Sleep(300);
  return TRUE;
}

void CWaitPopup::OnTimer(UINT_PTR id) {
  if (id != kShellWaitTimer) return;
  // A window timer repeats until it is killed, and the popup should be ended just once.
  KillTimer(kShellWaitTimer);
  if (g_showing == this) g_showing = nullptr;
  EndDialog(m_lpszTemplateName == IDD_WAIT_BRIEF ? 1 : 0);
}

void CWaitPopup::OnPaint() {
  PAINTSTRUCT paint = {};
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client = {};
  GetClientRect(&client);
  const UINT picture = m_lpszTemplateName == IDD_WAIT_BRIEF ? IDB_WAIT_BRIEF : IDB_WAIT_LONG;
  if (HBITMAP bitmap = LoadBitmapW(nullptr, picture)) {
    BITMAP size = {};
    GetObjectW(bitmap, sizeof size, &size);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // The client area comes from the template and need not match the bitmap's size, so the picture
    // is stretched to fill it.
    StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, size.bmWidth, size.bmHeight,
               SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
  } else {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(m_hWnd, &paint);
}

int Shell_ToggleWaitPopup(int flag) {
  // Nonzero closes the popup on screen, if there is one. Zero shows the brief popup and does not
  // return until its timer or a nonzero call has ended it.
  if (flag != 0) {
    if (CWaitPopup* popup = g_showing) {
      // The timer is stopped and the pointer cleared before the dialog ends, so a late tick cannot
      // end it a second time.
      popup->KillTimer(kShellWaitTimer);
      g_showing = nullptr;
      popup->EndDialog(1);
    }
    return 1;
  }
  CWaitPopup popup(IDD_WAIT_BRIEF);
  popup.DoModal();
  // The popup is a local, so the pointer must not outlive this call if the dialog ended without
  // clearing it.
  if (g_showing == &popup) g_showing = nullptr;
  return 1;
}

// ---- Templates and pictures ----

namespace {

using namespace template_styles;

// CFilePane::Init attaches its boxes by IDC_LOCATION and IDC_FILE_TYPE, so a template used with
// the pane must hold both, along with the tree whose id the dialog passes.
const AfxDialogItem kFileChooserItems[] = {
    {WC_STATIC, u"Name:", kStatic, kVisible, 3, 5, 34, 9},
    {WC_EDIT, u"", IDC_CHOOSER_NAME, kEdit, 38, 3, 95, 12},
    {WC_STATIC, u"Location:", kStatic, kVisible, 3, 22, 34, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 38, 20, 95, 12},
    {WC_STATIC, u"Type:", kStatic, kVisible, 3, 38, 23, 12},
    {WC_COMBOBOX, u"", IDC_FILE_TYPE, kDropList, 38, 36, 95, 12},
    {WC_TREEVIEW, u"", IDC_CHOOSER_TREE, kTree, 3, 54, 131, 75},
    {WC_BUTTON, u"OK", IDOK, kDefault, 38, 135, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 76, 135, 28, 12},
};
const AfxDialogItem kFolderChooserItems[] = {
    {WC_STATIC, u"Location:", kStatic, kVisible, 3, 4, 33, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 37, 3, 99, 12},
    {WC_TREEVIEW, u"", IDC_FOLDER_TREE, kTree, 2, 20, 134, 112},
    {WC_BUTTON, u"New Folder", IDC_NEW_FOLDER, kButton, 2, 138, 42, 12},
    {WC_BUTTON, u"OK", IDOK, kDefault, 54, 138, 37, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 99, 138, 37, 12},
};
// A child page without an OK button of its own: the sheet's OK arrives through OnApply.
const AfxDialogItem kLocalFilesItems[] = {
    {WC_STATIC, u"Location:", kStatic, kVisible, 3, 5, 33, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 37, 3, 100, 12},
    {WC_STATIC, u"Type:", kStatic, kVisible, 3, 19, 23, 12},
    {WC_COMBOBOX, u"", IDC_FILE_TYPE, kDropList, 37, 18, 100, 12},
    {WC_TREEVIEW, u"", IDC_LOCAL_TREE, kTree, 2, 32, 134, 90},
    {WC_BUTTON, u"New Folder", IDC_LOCAL_NEW_FOLDER, kButton, 2, 126, 42, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 108, 126, 28, 12},
};
// The type field only displays type_. OnOK builds the path from type_ and does not read the field
// back.
const AfxDialogItem kSaveImageItems[] = {
    {WC_STATIC, u"Save Image", kStatic, kVisible, 4, 3, 126, 12},
    {WC_STATIC, u"Name:", kStatic, kVisible, 4, 17, 29, 11},
    {WC_EDIT, u"", IDC_ITEM_NAME, kEdit, 38, 15, 97, 12},
    {WC_STATIC, u"Type:", kStatic, kVisible, 4, 32, 30, 11},
    {WC_EDIT, u"", IDC_SAVE_TYPE, kEdit | ES_READONLY, 38, 31, 97, 12},
    {WC_STATIC, u"Location:", kStatic, kVisible, 4, 48, 32, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 38, 47, 97, 12},
    {WC_TREEVIEW, u"", IDC_SAVE_TREE, kTree, 4, 63, 131, 66},
    {WC_BUTTON, u"New Folder", IDC_NEW_FOLDER, kButton, 4, 134, 44, 12},
    {WC_BUTTON, u"OK", IDOK, kDefault, 65, 134, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 107, 134, 28, 12},
};

#define COUNT(items) int32_t(sizeof items / sizeof items[0])
// The wait popups have no items, since CWaitPopup::OnPaint covers their whole client area.
const AfxDialogTemplate kTemplates[] = {
    {IDD_FILE_CHOOSER, u"Select File", WS_POPUP | WS_BORDER, 143, 156, kFileChooserItems,
     COUNT(kFileChooserItems)},
    {IDD_FOLDER_CHOOSER, nullptr, WS_POPUP | WS_BORDER, 143, 151, kFolderChooserItems,
     COUNT(kFolderChooserItems)},
    {IDD_LOCAL_FILES, u"Local Files", WS_CHILD, 143, 148, kLocalFilesItems,
     COUNT(kLocalFilesItems)},
    {IDD_SAVE_IMAGE, nullptr, WS_POPUP | WS_BORDER, 139, 155, kSaveImageItems,
     COUNT(kSaveImageItems)},
    {IDD_WAIT_LONG, nullptr, WS_POPUP | WS_BORDER, 127, 87, nullptr, 0},
    {IDD_WAIT_BRIEF, nullptr, WS_POPUP | WS_BORDER, 127, 109, nullptr, 0},
};
#undef COUNT

// The pictures, drawn once.
struct Picture {
  int32_t width, height;
  // Row by row from the top, width times height values; the pixel at x, y is at y * width + x.
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  Picture(int32_t w, int32_t h, uint32_t ground)
      : width(w), height(h), pixels(size_t(w * h), ground) {}
  // The right and bottom edges are left out, and whatever lies outside the picture is clipped:
  // Box(4, 1, 12, 15) paints columns 4 to 11 and rows 1 to 14.
  void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    for (int32_t y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(width, x1); ++x)
        pixels[size_t(y * width + x)] = colour;
  }
};

// The root: a handset on white (white is its transparent colour).
Picture RootPicture() {
  Picture p(16, 16, 0xFFFFFF);
  p.Box(4, 1, 12, 15, 0x404040);
  p.Box(5, 2, 11, 14, 0xC0C0C0);
  p.Box(5, 3, 11, 10, 0x3C78C8);
  return p;
}

// An hourglass on a light ground with a frame.
Picture WaitPicture(int32_t w, int32_t h) {
  Picture p(w, h, 0xF4F4F0);
  p.Box(0, 0, w, 2, 0x506070);
  p.Box(0, h - 2, w, h, 0x506070);
  p.Box(0, 0, 2, h, 0x506070);
  p.Box(w - 2, 0, w, h, 0x506070);
  // At 190 by 141 this gives cx 95, top 28, bottom 113 and half 42, so the neck of the glass is at
  // row 70.
  const int32_t cx = w / 2, top = h / 5, bottom = h - h / 5, half = (bottom - top) / 2;
  for (int32_t y = top; y < bottom; ++y) {
    // The distance from the neck: 42 at row 28, 0 at row 70, 42 again at row 112. Two thirds of it
    // is the half width, 28 at the ends and at least 1 at the neck.
    const int32_t d = y < top + half ? (top + half - y) : (y - top - half);
    const int32_t reach = std::max<int32_t>(1, d * 2 / 3);
    // Sand fills the lower half of each bulb: rows 50 to 69 and 93 to 112 in the same example.
    const bool sand = (y > top + half / 2 && y < top + half) || y > bottom - half / 2;
    p.Box(cx - reach, y, cx + reach, y + 1, sand ? 0xD8B040 : 0x8090A0);
  }
  p.Box(cx - half, top - 3, cx + half, top, 0x604020);
  p.Box(cx - half, bottom, cx + half, bottom + 3, 0x604020);
  return p;
}

// The pictures are drawn when first shown (the wait popups' take a quarter
// of a megabyte, and most runs never show them).
constexpr int32_t kWaitWidth = 190, kWaitLongHeight = 141, kWaitBriefHeight = 177;
// Each picture is built on the first request for its id and never deleted, so the returned pixels
// stay valid while the program runs. An id not listed gives null.
const uint32_t* MakePicture(uint32_t id) {
  switch (id) {
    case IDB_ROOT_FOLDER: {
      static const Picture* root = new Picture(RootPicture());
      return root->pixels.data();
    }
    case IDB_WAIT_LONG: {
      static const Picture* wait = new Picture(WaitPicture(kWaitWidth, kWaitLongHeight));
      return wait->pixels.data();
    }
    case IDB_WAIT_BRIEF: {
      static const Picture* wait = new Picture(WaitPicture(kWaitWidth, kWaitBriefHeight));
      return wait->pixels.data();
    }
    default:
      return nullptr;
  }
}

// The sizes must agree with the pictures MakePicture builds, because its pointer carries no size
// of its own.
const AfxBitmapResource kPictures[] = {
    {IDB_ROOT_FOLDER, 16, 16, nullptr, AFX_RES_BITMAP, nullptr, MakePicture},
    {IDB_WAIT_LONG, kWaitWidth, kWaitLongHeight, nullptr, AFX_RES_BITMAP, nullptr, MakePicture},
    {IDB_WAIT_BRIEF, kWaitWidth, kWaitBriefHeight, nullptr, AFX_RES_BITMAP, nullptr, MakePicture},
};

}  // namespace

const AfxDialogTemplate* Shell_FileDialogTemplates(int32_t* count) {
  // Built on the first call and never freed, so the returned array stays valid. The item name
  // template is added here because it is defined elsewhere. Nothing may be appended later, as that
  // could move the array under a caller.
  static std::vector<AfxDialogTemplate>* all = [] {
    auto* v = new std::vector<AfxDialogTemplate>(std::begin(kTemplates), std::end(kTemplates));
    v->push_back(*Shell_ItemNameTemplate());
    return v;
  }();
  *count = int32_t(all->size());
  return all->data();
}

const AfxBitmapResource* Shell_FileDialogBitmaps(int32_t* count) {
  *count = int32_t(std::size(kPictures));
  return kPictures;
}
