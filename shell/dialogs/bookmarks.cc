/*
 * Lets the user open, add, edit and delete web shortcuts kept as ".url" files, with the folder
 * tree on disk as the only list. The two sheet pages and the name dialog reach the browser through
 * the hooks of Host(): page title and addresses come in that way, and a chosen address goes out
 * that way. Saving builds a path from folder, name and extension, asks before replacing a file,
 * then writes a temporary that takes the target's place. Each page points a shared tree memory at
 * its own tree before restoring the selection, and saves it again when it opens, saves or cancels.
 */
#include "shell/dialogs/bookmarks.h"

#include "device/files.h"
#include "device/ui/ui.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/dialogs/url_shortcut.h"

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr char16_t kExtension[] = u".url";
constexpr char16_t kOverwrite[] = u"A Bookmark with that\nname already exists.\nOverwrite?";

// Fetched again at each use instead of being kept here. A hook may be unset, so the callers below
// test each one before calling it.
const ShellCollectionsHost& Host() {
  return Shell_CollectionsHost();
}

CString DisplayForm(const CString& url) {
  return Host().decode_idn_url ? Host().decode_idn_url(url) : url;
}

bool Exists(const CString& path) {
  // True for a folder of that name too, and false whenever the attributes cannot be read, whatever
  // the reason.
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The folder a selected item stands for: itself, or the folder it is in.
CString FolderOf(const CDirTreeCtrl& tree, HTREEITEM item) {
  const CString path = tree.GetEntryPath(item);
  if (Shell_IsDirectory(path)) return path;
  // The head keeps its last separator, so it is trimmed: "\Favorites\News\Home.url" gives
  // "\Favorites\News\" and then "\Favorites\News".
  return Shell_TrimTrailingSeparators(Shell_SplitPathHead(path, kSeparator));
}

void FocusTree(CWnd* tree) {
  if (tree && tree->m_hWnd) tree->SetFocus();
}

}  // namespace

CString Shell_GetBookmarkFolder() {
  return Shell_GetFavoritesPath();
}

// The target is not touched until the shortcut stands complete in the temporary. When only the
// replacement fails, the temporary is deleted here so that no stray file stays beside the
// bookmarks.
int Shell_WriteBookmarkFile(const CString& path, const CString& url) {
  const CString temporary = Shell_TemporaryBeside(path);
  if (temporary.IsEmpty() || !Shell_WriteUrlShortcut(temporary, url)) return 0;
  if (!Shell_ReplaceWithFile(temporary, path)) {
    DeleteFileW(temporary);
    return 0;
  }
  return 1;
}

// ---- The Bookmark page's tree ----

BEGIN_MESSAGE_MAP(CBookmarkTree, CDirTreeCtrl)
ON_COMMAND(ID_ADD_CRUISE, OnAddToCruise)
END_MESSAGE_MAP()

void CBookmarkTree::OnAddToCruise() {
  HTREEITEM item = GetSelectedItem();
  CString url;
  // The tests run from cheap to costly: the file is read only for an item that is neither the root
  // nor a folder, and url is used only after a successful read.
  if (item != nullptr && item != GetRootItem() && !IsFolderEntry(item)) {
    const CString path = GetEntryPath(item);
    if (!Shell_IsDirectory(path) && Shell_ReadUrlShortcut(path, &url))
      Cruise_AddPageEntry(Shell_GetFileTitle(path, u"\\"), url);
  }
  FocusTree(this);
}

int CBookmarkTree::ConfirmDelete() {
  return Shell_AskOkCancel(this, u"Delete this bookmark?", u"Bookmark");
}

// Passes on the dialog's own end code (1, -1, 2 or 0). The result path is filled only by the
// dialog's OK, so after a cancel or an unreadable file *new_path is empty; look at the answer
// first.
int CBookmarkTree::RenameFile(const CString& path, CString* new_path) {
  CBookmarkNameDialog dialog(path, GetParent());
  const int answer = int(dialog.DoModal());
  if (new_path) *new_path = dialog.ResultPath();
  FocusTree(this);
  return answer;
}

void CBookmarkTree::ShowContextMenu(int x, int y) {
  if (!context_menu_.CreatePopupMenu()) return;
  context_menu_.AppendMenu(MF_STRING, ID_TREE_EDIT, u"Edit");
  context_menu_.AppendMenu(MF_STRING, ID_TREE_DELETE, u"Delete");
  context_menu_.AppendMenu(MF_STRING, ID_TREE_MOVE, u"Move");
  context_menu_.AppendMenu(MF_STRING, ID_ADD_CRUISE, u"Add to Auto-Cruise");
  // Takes screen coordinates and returns once the menu has closed, so the menu can be destroyed
  // right after. The choice reaches this tree as a WM_COMMAND message.
  context_menu_.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, x, y, this);
  context_menu_.DestroyMenu();
}

// ---- The Bookmark page ----

BEGIN_MESSAGE_MAP(CBookmark, CPropertyPage)
ON_BN_CLICKED(IDC_BOOKMARK_NEW_FOLDER, OnNewFolder)
ON_BN_CLICKED(IDC_BOOKMARK_ADD, OnAddBookmark)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_NOTIFY(NM_DBLCLK, IDC_BOOKMARK_TREE, OnTreeDoubleTap)
ON_NOTIFY(TVN_KEYDOWN, IDC_BOOKMARK_TREE, OnTreeKeyDown)
ON_WM_SIZE()
END_MESSAGE_MAP()

CBookmark::CBookmark() : CCollectionPage(IDD_BOOKMARK) {}

BOOL CBookmark::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The two arrays are matched by position, and the count passed to Record must equal their
  // length; a new control needs an entry in both.
  const UINT ids[] = {IDC_BOOKMARK_TREE, IDC_BOOKMARK_NEW_FOLDER, IDC_BOOKMARK_ADD, IDCANCEL};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_TREE, SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON,
                                    SHELL_ARRANGE_BUTTON};
  arranger_.Record(this, ids, kinds, 4);
  tree_.SubclassDlgItem(IDC_BOOKMARK_TREE, this);
  tree_.SetFilter(u"*.url");
  tree_.SetRoot(Shell_GetBookmarkFolder());
  // The memory is not owned by the page, so it must be pointed at this page's tree before Restore,
  // and any location left in it is cleared.
  CTreeMemory* memory = Shell_BookmarkMemory();
  memory->m_tree = &tree_;
  memory->m_location = nullptr;
  memory->Restore(this);
  tree_.SetFocus();
  // FALSE tells the dialog manager that the focus was already set, here to the tree; TRUE would
  // move it to the first control.
  return FALSE;
}

void CBookmark::OnSize(UINT, int, int) {
  Default();
  arranger_.Apply();
}

// Does not end the sheet: OpenSelected does that itself, while OnApply only marks the page as
// having opened something. The selection is saved here, while the tree still exists.
bool CBookmark::OpenItem(HTREEITEM item) {
  CString url;
  if (!item || tree_.IsFolderEntry(item) || !Shell_ReadUrlShortcut(tree_.GetEntryPath(item), &url))
    return false;
  if (Host().open_url) Host().open_url(url);
  Shell_BookmarkMemory()->Save(this);
  if (Host().set_opened_from_collection) Host().set_opened_from_collection(1);
  return true;
}

void CBookmark::OpenSelected() {
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return;
  if (OpenItem(item)) {
    EndSheet(IDOK);
  } else {
    tree_.Expand(item, TVE_TOGGLE);
  }
}

// The answer is stored before OpenSelected, which may end the sheet. A nonzero result keeps the
// tree control from adding its own expand or collapse to the toggle done there.
void CBookmark::OnTreeDoubleTap(NMHDR*, LRESULT* result) {
  *result = tree_.GetSelectedItem() ? 1 : 0;
  OpenSelected();
}

void CBookmark::OnTreeKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  // Other keys keep result 0 and so still reach the tree's search by typed letters; Enter on an
  // item answers 1 and is kept out of it.
  if (reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey != VK_RETURN) return;
  *result = tree_.GetSelectedItem() ? 1 : 0;
  OpenSelected();
}

void CBookmark::AddBookmark() {
  HTREEITEM item = tree_.GetSelectedItem();
  if (!item) return;
  const CString folder = FolderOf(tree_, item);
  CString title, display_url, url;
  // A failed hook may have filled some of the texts, so all three are emptied and the dialog
  // starts blank.
  if (!Host().get_page_info_texts || !Host().get_page_info_texts(&title, &display_url, &url)) {
    title.Empty();
    display_url.Empty();
    url.Empty();
  }
  CBookmarkNameDialog dialog(folder, title, url, display_url);
  // IDOK is 1, the code the name dialog ends with after an add.
  if (dialog.DoModal() == IDOK) tree_.RefreshEntry(item, dialog.ResultPath());
  FocusTree(&tree_);
}

BOOL CBookmark::OnApply() {
  // OK applies to the sheet's other pages as well, so a page that is not on show must not open its
  // selection.
  if (IsActivePage() && OpenItem(tree_.GetSelectedItem())) m_opened = 1;
  return TRUE;
}

void CBookmark::OnCancel() {
  Shell_BookmarkMemory()->Save(this);
  EndSheet(IDCANCEL);
}

// ---- The Add Bookmark page ----

BEGIN_MESSAGE_MAP(CBookmarkAdd, CPropertyPage)
ON_BN_CLICKED(IDC_BOOKMARK_ADD_NEW_FOLDER, OnNewFolder)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_EN_SETFOCUS(IDC_BOOKMARK_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_BOOKMARK_NAME, HidePanel)
ON_WM_SIZE()
END_MESSAGE_MAP()

CBookmarkAdd::CBookmarkAdd() : CSheetPage(IDD_BOOKMARK_ADD) {
  // The page's texts are taken when the object is built, not when it is shown, so the bookmark is
  // for the page current at that moment.
  if (!Host().get_page_info_texts || !Host().get_page_info_texts(&title_, &display_url_, &url_)) {
    title_.Empty();
    display_url_.Empty();
    url_.Empty();
  }
  folder_ = Shell_GetBookmarkFolder();
}

CBookmarkAdd::CBookmarkAdd(const CString& title, const CString& url)
    : CSheetPage(IDD_BOOKMARK_ADD), title_(title), url_(url) {
  display_url_ = DisplayForm(url);
  folder_ = Shell_GetBookmarkFolder();
}

BOOL CBookmarkAdd::OnInitDialog() {
  ReleaseCapture();
  CPropertyPage::OnInitDialog();
  tree_.SubclassDlgItem(IDC_BOOKMARK_TREE, this);
  tree_.SetFilter(u"");
  tree_.SetRoot(folder_);
  CTreeMemory* memory = Shell_BookmarkAddMemory();
  memory->m_tree = &tree_;
  memory->m_location = nullptr;
  memory->Restore(this);
  tree_.SetFocus();
  SetDlgItemText(IDC_BOOKMARK_NAME, title_);
  SetDlgItemText(IDC_BOOKMARK_ADDRESS, display_url_);
  // EM_LIMITTEXT bounds only what the user types; text set by the program before it is not
  // shortened.
  for (UINT id : {IDC_BOOKMARK_NAME, IDC_BOOKMARK_ADDRESS}) {
    if (CWnd* box = GetDlgItem(int(id))) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  }
  const UINT ids[] = {IDC_BOOKMARK_NAME, IDC_BOOKMARK_ADDRESS, IDC_BOOKMARK_TREE,
                      IDC_BOOKMARK_ADD_NEW_FOLDER, IDOK, IDCANCEL};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_WIDE,   SHELL_ARRANGE_WIDE,   SHELL_ARRANGE_TREE,
                                    SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON};
  arranger_.Record(this, ids, kinds, 6);
  ShowWindow(SW_SHOW);
  return FALSE;
}

void CBookmarkAdd::OnSize(UINT, int, int) {
  Default();
  arranger_.Apply();
}

BOOL CBookmarkAdd::OnSetActive() {
  active_ = 1;
  return CPropertyPage::OnSetActive();
}

BOOL CBookmarkAdd::OnKillActive() {
  active_ = 0;
  return CPropertyPage::OnKillActive();
}

void CBookmarkAdd::OnCancel() {
  Shell_BookmarkAddMemory()->Save(this);
  EndSheet(IDCANCEL);
}

BOOL CBookmarkAdd::OnApply() {
  return SaveBookmark();
}

int CBookmarkAdd::SaveBookmark() {
  // Answering 1 lets the sheet go on when another page is on show; 0 would hold it open.
  if (!IsActivePage()) return 1;
  GetDlgItemText(IDC_BOOKMARK_NAME, title_);
  if (!Shell_ValidateItemName(this, title_, u"Add Bookmark", 0)) return 0;
  HTREEITEM item = tree_.GetSelectedItem();
  const CString folder = item ? tree_.GetEntryPath(item) : tree_.GetRoot();
  // Trimming first avoids a doubled separator: "\Favorites\News\" with the name "Home" becomes
  // "\Favorites\News\Home.url". With nothing selected the tree's root is the folder.
  CString path = Shell_TrimTrailingSeparators(folder);
  path += kSeparator;
  path += title_;
  path += kExtension;
  if (Exists(path) && Shell_AskOkCancel(this, kOverwrite, u"Add Bookmark") == IDCANCEL) return 0;
  // The new file takes the old one's place only once it is written whole.
  if (!Shell_WriteBookmarkFile(path, url_)) {
    Shell_TellCannotSave(this);
    return 0;
  }
  Shell_BookmarkAddMemory()->Save(this);
  EndSheet(IDOK);
  return 1;
}

// ---- The name dialog ----

BEGIN_MESSAGE_MAP(CBookmarkNameDialog, CDialog)
ON_EN_SETFOCUS(IDC_BOOKMARK_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_BOOKMARK_NAME, HidePanel)
ON_EN_SETFOCUS(IDC_BOOKMARK_ADDRESS, ShowPanel)
ON_EN_KILLFOCUS(IDC_BOOKMARK_ADDRESS, HidePanel)
END_MESSAGE_MAP()

CBookmarkNameDialog::CBookmarkNameDialog(const CString& folder, const CString& title,
                                         const CString& url, const CString& display_url,
                                         CWnd* parent)
    : CDialog(IDD_BOOKMARK_NAME, parent), mode_(0), path_(folder), name_(title), url_(url),
      display_url_(display_url) {}

CBookmarkNameDialog::CBookmarkNameDialog(const CString& path, CWnd* parent)
    : CDialog(IDD_BOOKMARK_NAME, parent), mode_(1), path_(path) {}

BOOL CBookmarkNameDialog::OnInitDialog() {
  if (!CDialog::OnInitDialog()) {
    EndDialog(-1);
    return FALSE;
  }
  ReleaseCapture();
  // path_ is the bookmark file itself when editing but the folder when adding; only the edit has
  // to read its name and address from disk.
  if (mode_ == 1) {
    if (!Shell_ReadUrlShortcut(path_, &url_)) {
      Shell_DialogMessageBox(this, u"Cannot open file.", u"File Read Error", MB_ICONHAND);
      EndDialog(0);
      return FALSE;
    }
    name_ = Shell_GetFileTitle(path_, kSeparator);
    display_url_ = DisplayForm(url_);
  }
  // Cut here because the limit set below does not shorten text put in by the program.
  SetDlgItemText(IDC_BOOKMARK_NAME, name_.Left(kShellNameLimit));
  SetDlgItemText(IDC_BOOKMARK_ADDRESS, display_url_);
  if (CWnd* box = GetDlgItem(IDC_BOOKMARK_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  // OK and Cancel go to the soft keys; the dialog's own buttons hide.
  menu_bar_ = Shell_CreateNameDialogMenuBar(this);
  CenterWindow();
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CBookmarkNameDialog::DestroyMenuBar() {
  // Clearing the handle makes a second call harmless and stops MenuBar() from giving out a
  // destroyed window.
  if (menu_bar_) ::DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
}

void CBookmarkNameDialog::OnCancel() {
  DestroyMenuBar();
  EndDialog(2);
}

void CBookmarkNameDialog::OnOK() {
  const CString old_name = name_;
  CString name;
  GetDlgItemText(IDC_BOOKMARK_NAME, name);
  // A refused name returns without ending the dialog, and the soft keys stay, since the menu bar
  // is destroyed only just before EndDialog.
  if (!Shell_ValidateItemName(this, name, u"Bookmark", 0)) return;
  name_ = name;
  int result = 1;
  CString new_path;
  if (mode_ == 1) {
    // The head keeps its separator, so the names join directly: "\Favorites\Home.url" renamed to
    // "Start" gives "\Favorites\" and "\Favorites\Start.url".
    const CString folder = Shell_SplitPathHead(path_, kSeparator);
    new_path = folder + name + kExtension;
    const CString old_path = folder + old_name + kExtension;
    // The address as the dialog shows it or the user typed it.
    CString url;
    GetDlgItemText(IDC_BOOKMARK_ADDRESS, url);
    // File names on this platform ignore case, so "news.url" and "News.url" are one file. Deleting
    // the old path in that case would delete the bookmark just written.
    const bool same_file = new_path.CompareNoCase(old_path) == 0;
    if (Exists(new_path) && name != old_name) {
      if (Shell_AskOkCancel(this, kOverwrite, u"Bookmark") == IDCANCEL) return;
      // Reports that a different bookmark was replaced, so the caller can tell this from a plain
      // save.
      if (!same_file) result = -1;
    }
    // Written whole beside the old file first: a failure keeps the old
    // bookmark and the dialog.
    const CString temporary = Shell_TemporaryBeside(new_path);
    if (temporary.IsEmpty() || !Shell_WriteUrlShortcut(temporary, url)) {
      Shell_TellCannotSave(this);
      return;
    }
    const CString target = same_file ? old_path : new_path;
    if (!Shell_ReplaceWithFile(temporary, target)) {
      DeleteFileW(temporary);
      Shell_TellCannotSave(this);
      return;
    }
    if (same_file) {
      // Only the capitals changed: the entry takes the new spelling.
      if (new_path != old_path) MoveFileW(old_path, new_path);
    } else {
      // Only now, with the new file in place, may the old one go; an earlier failure has already
      // returned and left it there.
      DeleteFileW(old_path);
    }
  } else {
    new_path = Shell_TrimTrailingSeparators(path_) + kSeparator + name + kExtension;
    if (Exists(new_path) && Shell_AskOkCancel(this, kOverwrite, u"Bookmark") == IDCANCEL) return;
    if (!Shell_WriteBookmarkFile(new_path, url_)) Shell_TellCannotSave(this);
  }
  // The path without its extension: "\Favorites\Start.url" gives "\Favorites\Start".
  result_path_ = Shell_SplitPathHead(new_path, kSeparator) + name;
  DestroyMenuBar();
  EndDialog(result);
}
