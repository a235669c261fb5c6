/*
 * Lets the user browse, open, add and rename saved pages, leaving the opening and saving to
 * callbacks of the collections host. A tree hangs under a location box: another location gives the
 * tree a new root, and a CTreeMemory object carries the selection over to the next showing. Adding
 * and renaming both run the name dialog, which does the file work in its own OnOK and hands a path
 * without the extension back to the tree. Controls are subclassed before they are filled, and the
 * tree memory needs its tree and box pointers before Restore.
 */
#include "shell/dialogs/page_memos.h"

#include "device/dates.h"
#include "device/files.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr char16_t kExtension[] = u".mht";
constexpr char16_t kFilter[] = u"*.mht";

const ShellCollectionsHost& Host() {
  return Shell_CollectionsHost();
}

// The title of the current page as a first suggestion. When the callback is not set or fails, the
// result is empty, so text from a failed call never reaches the name box.
CString DefaultName() {
  CString title;
  if (!Host().get_page_title || !Host().get_page_title(&title)) title.Empty();
  return title;
}

// A host without the callback counts as a failed save (0), which keeps the calling page or dialog
// open.
int SaveMemoFile(const CString& path) {
  return Host().save_page_memo ? Host().save_page_memo(path) : 0;
}

void ReRoot(CDirTreeCtrl& tree, const char16_t* filter, const CString& root) {
  tree.DeleteAllItems();
  tree.SetFilter(filter);
  tree.SetRoot(root);
}

}  // namespace

// A box without a window falls back to My Documents, so this may be called before the box is
// subclassed.
CString Shell_MemoRoot(const CLocationComboBox& location) {
  return location.m_hWnd ? location.GetSelectedPath() : Shell_GetMyDocumentsPath();
}

// ---- The memo tree ----

int CPagememoTree::ConfirmDelete() {
  return Shell_AskOkCancel(this, u"Delete this page memo?", u"Page Memo");
}

// Turns the dialog's answer into 1 (renamed) or 2 (not renamed). After a cancel new_path comes
// back empty, because the dialog sets its result only once the move succeeded.
int CPagememoTree::RenameFile(const CString& path, CString* new_path) {
  CPagememoNameDialog dialog(path, 1, GetParent());
  const int answer = int(dialog.DoModal());
  if (new_path) *new_path = dialog.ResultPath();
  if (m_hWnd) SetFocus();
  return answer == IDOK ? 1 : 2;
}

void CPagememoTree::ShowContextMenu(int x, int y) {
  CDirTreeCtrl::ShowContextMenu(x, y);  // Edit, Delete, Move
}

// ---- The Page Memo page ----

BEGIN_MESSAGE_MAP(CPagememo, CPropertyPage)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_BN_CLICKED(IDC_MEMO_NEW_FOLDER, OnNewFolder)
ON_BN_CLICKED(IDC_MEMO_ADD, OnAddMemo)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_NOTIFY(NM_DBLCLK, IDC_MEMO_TREE, OnTreeDoubleTap)
ON_NOTIFY(TVN_KEYDOWN, IDC_MEMO_TREE, OnTreeKeyDown)
ON_WM_SIZE()
END_MESSAGE_MAP()

CPagememo::CPagememo() : CCollectionPage(IDD_PAGE_MEMO) {}

BOOL CPagememo::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  const UINT ids[] = {IDC_LOCATION, IDC_MEMO_TREE, IDC_MEMO_NEW_FOLDER, IDC_MEMO_ADD, IDCANCEL};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_LOCATION, SHELL_ARRANGE_TREE, SHELL_ARRANGE_BUTTON,
                                    SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON};
  arranger_.Record(this, ids, kinds, 5);
  location_.SubclassDlgItem(IDC_LOCATION, this);
  tree_.SubclassDlgItem(IDC_MEMO_TREE, this);
  location_.Fill();
  tree_.SetFilter(kFilter);
  tree_.SetRoot(Shell_MemoRoot(location_));
  // The memory object outlives this page's controls, so its pointers are set anew at each start,
  // before Restore uses them.
  CTreeMemory* memory = Shell_PageMemoMemory();
  memory->m_tree = &tree_;
  memory->m_location = &location_;
  memory->Restore(this);
  // Read after Restore, which may have changed the box: OnLocationChanged compares with this value
  // to tell a real change from a repeated one.
  last_location_ = location_.GetCurSel();
  tree_.SetFocus();
  // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to the
  // first control.
  return FALSE;
}

void CPagememo::OnSize(UINT, int, int) {
  Default();
  arranger_.Apply();
}

// Picking the same location again leaves the tree as it is, with its selection and open folders;
// just a different index rebuilds it.
void CPagememo::OnLocationChanged() {
  const int index = location_.GetCurSel();
  if (index == last_location_) return;
  last_location_ = index;
  ReRoot(tree_, kFilter, Shell_MemoRoot(location_));
}

// The tests run left to right, so a folder or an unset callback ends the call before anything is
// opened. The selection is saved after a successful open, not before.
bool CPagememo::OpenItem(HTREEITEM item) {
  if (!item || tree_.IsFolderEntry(item) || !Host().open_saved_page ||
      !Host().open_saved_page(tree_.GetEntryPath(item)))
    return false;
  Shell_PageMemoMemory()->Save(this);
  if (Host().set_opened_from_collection) Host().set_opened_from_collection(1);
  return true;
}

// What OpenItem refuses is toggled instead, so one gesture opens a memo and ends the sheet, or
// unfolds a folder and keeps the sheet.
void CPagememo::OpenSelected() {
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return;
  if (OpenItem(item)) {
    EndSheet(IDOK);
  } else {
    tree_.Expand(item, TVE_TOGGLE);
  }
}

// A result of 1 stops the tree control's own double-click handling, which would toggle the folder
// a second time and undo the Expand in OpenSelected.
void CPagememo::OnTreeDoubleTap(NMHDR*, LRESULT* result) {
  *result = tree_.GetSelectedItem() ? 1 : 0;
  OpenSelected();
}

// For Return with a selection the result is 1, which keeps the key out of the tree control's
// incremental search. Other keys get 0 and the usual handling.
void CPagememo::OnTreeKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey != VK_RETURN) return;
  *result = tree_.GetSelectedItem() ? 1 : 0;
  OpenSelected();
}

void CPagememo::AddMemo() {
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return;
  CString folder = tree_.GetEntryPath(item);
  // With a memo selected, its folder is used: "\Trips\a.mht" gives the head "\Trips\" and,
  // trimmed, "\Trips". A selected folder is taken as it is.
  if (!Shell_IsDirectory(folder)) folder = Shell_TrimTrailingSeparators(Shell_SplitPathHead(folder, kSeparator));
  CPagememoNameDialog dialog(folder, 0);
  // The dialog has already saved the page when it answers IDOK; what remains is to show the new
  // entry in the tree.
  if (dialog.DoModal() == IDOK) tree_.RefreshEntry(item, dialog.ResultPath());
  if (tree_.m_hWnd) tree_.SetFocus();
}

// A page not on show agrees with TRUE and does nothing. Unlike OpenSelected, a selected folder is
// not unfolded here: the sheet ends with m_opened left unset.
BOOL CPagememo::OnApply() {
  if (!IsActivePage()) return TRUE;
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return FALSE;  // the sheet stays
  if (OpenItem(item)) m_opened = 1;
  EndSheet(IDOK);  // opened or not
  return FALSE;
}

void CPagememo::OnCancel() {
  Shell_PageMemoMemory()->Save(this);
  EndSheet(IDCANCEL);
}

// ---- The Add Page Memo page ----

BEGIN_MESSAGE_MAP(CPagememoAdd, CPropertyPage)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_BN_CLICKED(IDC_NEW_FOLDER, OnNewFolder)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_EN_SETFOCUS(IDC_ITEM_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_ITEM_NAME, HidePanel)
ON_WM_SIZE()
END_MESSAGE_MAP()

CPagememoAdd::CPagememoAdd() : CSheetPage(IDD_PAGE_MEMO_ADD), name_(DefaultName()) {}

BOOL CPagememoAdd::OnInitDialog() {
  ReleaseCapture();
  CPropertyPage::OnInitDialog();
  location_.SubclassDlgItem(IDC_LOCATION, this);
  tree_.SubclassDlgItem(IDC_MEMO_TREE, this);
  location_.Fill();
  tree_.SetFilter(u"");
  tree_.SetRoot(Shell_MemoRoot(location_));
  CTreeMemory* memory = Shell_PageMemoAddMemory();
  memory->m_tree = &tree_;
  memory->m_location = &location_;
  memory->Restore(this);
  last_location_ = location_.GetCurSel();
  tree_.SetFocus();
  // EM_LIMITTEXT limits typing but not text set by the program, so the title is cut to the limit
  // first.
  SetDlgItemText(IDC_ITEM_NAME, name_.Left(kShellNameLimit));
  if (CWnd* box = GetDlgItem(IDC_ITEM_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  const UINT ids[] = {IDC_ITEM_NAME, IDC_LOCATION, IDC_MEMO_TREE, IDC_NEW_FOLDER, IDOK, IDCANCEL};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_WIDE,   SHELL_ARRANGE_LOCATION, SHELL_ARRANGE_TREE,
                                    SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON,   SHELL_ARRANGE_BUTTON};
  arranger_.Record(this, ids, kinds, 6);
  ShowWindow(SW_SHOW);
  return FALSE;
}

void CPagememoAdd::OnSize(UINT, int, int) {
  Default();
  arranger_.Apply();
}

BOOL CPagememoAdd::OnSetActive() {
  active_ = 1;
  return CPropertyPage::OnSetActive();
}

BOOL CPagememoAdd::OnKillActive() {
  active_ = 0;
  return CPropertyPage::OnKillActive();
}

void CPagememoAdd::OnLocationChanged() {
  const int index = location_.GetCurSel();
  if (index == last_location_) return;
  last_location_ = index;
  ReRoot(tree_, u"", Shell_MemoRoot(location_));
}

void CPagememoAdd::OnCancel() {
  Shell_PageMemoAddMemory()->Save(this);
  EndSheet(IDCANCEL);
}

// Saves under the selected entry, or under the root when nothing is selected. The folder's
// trailing separator is trimmed before one is added, so "\Card\" and the name "News" give
// "\Card\News.mht". The tree memory is saved and the sheet ended only after the file was written.
int CPagememoAdd::SaveMemo() {
  if (!IsActivePage()) return 1;
  GetDlgItemText(IDC_ITEM_NAME, name_);
  if (!Shell_ValidateItemName(this, name_, u"Add Page Memo", 0)) return 0;
  HTREEITEM item = tree_.GetSelectedItem();
  const CString folder = item ? tree_.GetEntryPath(item) : tree_.GetRoot();
  const CString path = Shell_TrimTrailingSeparators(folder) + kSeparator + name_ + kExtension;
  if (!SaveMemoFile(path)) return 0;  // declined or failed: the page stays
  Shell_PageMemoAddMemory()->Save(this);
  EndSheet(IDOK);
  return 1;
}

// ---- The name dialog ----

BEGIN_MESSAGE_MAP(CPagememoNameDialog, CDialog)
ON_EN_SETFOCUS(IDC_ITEM_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_ITEM_NAME, HidePanel)
END_MESSAGE_MAP()

CPagememoNameDialog::CPagememoNameDialog(const CString& path, int mode, CWnd* parent)
    : CDialog(IDD_PAGE_MEMO_NAME, parent), mode_(mode), path_(path) {}

BOOL CPagememoNameDialog::OnInitDialog() {
  if (!CDialog::OnInitDialog()) {
    // DoModal then returns -1, which callers treat like a cancel since they test for IDOK.
    EndDialog(-1);
    return FALSE;
  }
  ReleaseCapture();
  // In mode 1 path_ is the memo's file and supplies its present name; in mode 0 it is the target
  // folder, so the page title is suggested instead.
  const CString name = mode_ == 1 ? Shell_GetFileTitle(path_, kSeparator) : DefaultName();
  SetDlgItemText(IDC_ITEM_NAME, name.Left(kShellNameLimit));
  if (CWnd* box = GetDlgItem(IDC_ITEM_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  menu_bar_ = Shell_CreateNameDialogMenuBar(this);
  CenterWindow();
  ShowWindow(SW_SHOW);
  return TRUE;
}

// Clearing the handle makes a second call harmless. OnOK and OnCancel call this before EndDialog.
void CPagememoNameDialog::DestroyMenuBar() {
  if (menu_bar_) ::DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
}

void CPagememoNameDialog::OnCancel() {
  DestroyMenuBar();
  EndDialog(IDCANCEL);
}

// Every early return leaves the dialog open with the typed name, so IDOK means that the file was
// really moved or saved.
void CPagememoNameDialog::OnOK() {
  CString name;
  GetDlgItemText(IDC_ITEM_NAME, name);
  if (!Shell_ValidateItemName(this, name, u"Page Memo", 0)) return;
  CString new_path;
  if (mode_ == 1) {
    // The name is joined on directly because the head keeps its trailing separator: "\Trips\a.mht"
    // and "b" give "\Trips\b.mht".
    new_path = Shell_SplitPathHead(path_, kSeparator) + name + kExtension;
    // The same memo, perhaps in other capitals: nothing to do.
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, new_path, -1, path_, -1) == CSTR_EQUAL)
      return;
    const bool exists = GetFileAttributesW(new_path) != INVALID_FILE_ATTRIBUTES;
    if (exists && Shell_AskOkCancel(this, u"A page memo with that\nname already exists.\nOverwrite?",
                                    u"Page Memo") == IDCANCEL)
      return;
    // The memo there gives way only once the move succeeded.
    if (!Shell_ReplaceWithFile(path_, new_path)) {
      Shell_TellCannotSave(this);
      return;
    }
  } else {
    new_path = Shell_TrimTrailingSeparators(path_) + kSeparator + name + kExtension;
    if (!SaveMemoFile(new_path)) return;
  }
  // Leaves the extension off, as the tree's callers expect: "\Trips\b.mht" is handed back as
  // "\Trips\b".
  result_path_ = Shell_SplitPathHead(new_path, kSeparator) + name;
  DestroyMenuBar();
  EndDialog(IDOK);
}
