// Bookmarks: Internet-shortcut files (".url") in the device's Favorites
// folder and its subfolders; the folders on disk are the bookmark folders
// and there is no other store. The Bookmark page of the Open Item sheet
// shows and opens them and adds one for the current page; the Add
// Bookmark page of the add sheet saves the current page into a chosen
// folder; the name dialog adds or edits one bookmark.
//
// Writing is safe against failure: a bookmark is written whole into a
// temporary file beside it, which then takes the old file's place in one
// step; a failed write keeps the old bookmark and says "Cannot save file.".
// Addresses are written as stored (host names in their ASCII form), UTF-8.
//
// Does not: keep anything but the files (nothing is cached), or add to
// Auto-Cruise yet (the menu item is greyed).
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/folder_tree.h"

enum : uint32_t {
  IDD_BOOKMARK = 261,
  IDD_BOOKMARK_NAME = 262,
  IDD_BOOKMARK_ADD = 270,
  IDC_BOOKMARK_NAME = 1195,
  IDC_BOOKMARK_ADDRESS = 1210,
  IDC_BOOKMARK_TREE = 1798,
  IDC_BOOKMARK_NEW_FOLDER = 1804,
  IDC_BOOKMARK_ADD = 1807,
  IDC_BOOKMARK_ADD_NEW_FOLDER = 1837,
};

// The bookmark folder: the device's Favorites folder, read anew each time
// (empty when it cannot be found).
CString Shell_GetBookmarkFolder();

// The Bookmark page's tree: ".url" files, with the bookmark questions and
// the name dialog for Edit.
class CBookmarkTree : public CDirTreeCtrl {
 public:
  int ConfirmDelete() override;
  int RenameFile(const CString& path, CString* new_path) override;
  void ShowContextMenu(int x, int y) override;
  // "Add to Auto-Cruise": the selected bookmark (its name and address) in
  // the entry sheet; nothing for a folder, the root or an unreadable file.
  void OnAddToCruise();

 private:
  DECLARE_MESSAGE_MAP()
};

class CBookmark : public CCollectionPage {
 public:
  CBookmark();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  void OnTreeKeyDown(NMHDR* header, LRESULT* result);
  void OnNewFolder() { tree_.NewFolder(); }
  void OnAddBookmark() { AddBookmark(); }
  void OnCancelButton() { OnCancel(); }
  // A double tap or Enter on the selected item: a bookmark opens and ends
  // the sheet, a folder (or an unreadable file) opens or closes.
  void OpenSelected();
  // The name dialog for the current page, into the selected folder.
  void AddBookmark();
  CBookmarkTree& Tree() { return tree_; }
  const CPageArranger& Arranger() const { return arranger_; }

 private:
  // Opens a bookmark item and remembers the selection: false for a folder
  // or a file that does not read.
  bool OpenItem(HTREEITEM item);
  CBookmarkTree tree_;
  CPageArranger arranger_;
  DECLARE_MESSAGE_MAP()
};

class CBookmarkAdd : public CSheetPage {
 public:
  CBookmarkAdd();                                          // the current page
  CBookmarkAdd(const CString& title, const CString& url);  // a given page (the history's)
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  // The sheet's OK: saves while on show; a refused name or a failed write
  // keeps the sheet.
  BOOL OnApply() override;
  void OnOK() override { SaveBookmark(); }
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  void OnNewFolder() { tree_.NewFolder(); }
  void OnCancelButton() { OnCancel(); }
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  // Saves the Name into the selected folder; the sheet ends on success.
  // 1 saved or not on show, 0 not saved.
  int SaveBookmark();
  CDirTreeCtrl& Tree() { return tree_; }
  const CPageArranger& Arranger() const { return arranger_; }

 private:
  CDirTreeCtrl tree_;
  CPageArranger arranger_;
  CString title_, url_, folder_, display_url_;
  int32_t active_ = 0;
  DECLARE_MESSAGE_MAP()
};

// Adds a bookmark into a folder (mode 0) or edits one (mode 1). Ends with
// 1 saved, -1 saved over another bookmark (edit), 2 cancelled, 0 when the
// bookmark to edit cannot be read.
class CBookmarkNameDialog : public CDialog {
 public:
  CBookmarkNameDialog(const CString& folder, const CString& title, const CString& url,
                      const CString& display_url, CWnd* parent = nullptr);
  explicit CBookmarkNameDialog(const CString& path, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  // The folder and name of the saved bookmark, without the extension.
  const CString& ResultPath() const { return result_path_; }
  HWND MenuBar() const { return menu_bar_; }  // the OK / Cancel soft keys while shown

 private:
  void DestroyMenuBar();
  int mode_;  // 0 add, 1 edit
  CString path_, name_, url_, display_url_, result_path_;
  HWND menu_bar_ = nullptr;
  DECLARE_MESSAGE_MAP()
};

// Writes a bookmark file whole through a temporary beside `path`, which
// then replaces a file there: 1, or 0 with nothing changed.
int Shell_WriteBookmarkFile(const CString& path, const CString& url);
