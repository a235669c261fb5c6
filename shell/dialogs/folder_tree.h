// The device's file system in the shell's dialogs: the shared list of small
// file-type icons, the folder tree control (folders, and files of a chosen
// type, below a root folder, read afresh each time a folder opens, with a
// tap-and-hold menu to rename, delete and move entries), the storage
// location box (main memory and every storage card), and the dialog that
// names a new folder or renames an entry.
//
// Does not: watch the file system (a tree shows what it read when a folder
// was opened), keep paths longer than 259 characters (longer ones are
// refused like any failed change), or remember anything across runs.
//
// Changes are safe against failure: an item replaced by a rename or a new
// folder is moved aside first and deleted only once the change succeeded;
// a failed rename, folder creation, deletion or move leaves files and tree
// as they were and tells the user.
#pragma once

#include <cstdint>
#include <map>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/imagelist.h"
#include "shell/dialogs/common/dialog_bases.h"

enum : uint32_t {
  IDD_ITEM_NAME = 267,
  IDC_ITEM_NAME = 1822,        // the name box (also the save-image dialog's)
  IDB_ROOT_FOLDER = 327,       // the device root's picture in every tree
  ID_TREE_EDIT = 45296,        // tap-and-hold menu: "Edit"
  ID_TREE_DELETE = 45297,      // "Delete"
  ID_TREE_MOVE = 45298,        // "Move"
  kShellNameLimit = 210,       // characters a name box accepts
};

// The texts of the name checks and the tree's questions.
extern const char16_t kShellEnterName[];      // "Enter name."
extern const char16_t kShellForbiddenName[];  // the four lines naming the nine characters
extern const char16_t kShellInvalidName[];    // "Invalid name"
extern const char16_t kShellMainMemory[];     // "Main memory"
extern const char16_t kShellNewFolderName[];  // "New Folder"

// A typed name, checked without its outer blanks and tabs.
enum ShellNameCheck : int32_t {
  SHELL_NAME_OK = 0,
  SHELL_NAME_EMPTY = 1,      // nothing but blanks
  SHELL_NAME_FORBIDDEN = 2,  // one of \ / : * ? " < > |
  SHELL_NAME_DOTS = 3,       // "." or ".." (only when dots are refused)
};
ShellNameCheck Shell_CheckItemName(const CString& name, int refuse_dots);
// Tells the user why a name is refused (caption given, exclamation icon);
// 1 when it passes.
int Shell_ValidateItemName(CWnd* dialog, const CString& name, const char16_t* caption,
                           int refuse_dots);

// Replaces the item at `target` by running `change` (a rename onto it or
// the creation of a folder there): an existing item is first moved aside
// in its folder, put back when the change fails, and deleted with
// everything below it once the change succeeded. 1 changed, 0 not (the
// file system is then as it was).
int Shell_ReplaceItem(const CString& target, int (*change)(void* context), void* context);

// The shared small-icon list: the platform's icons, copied in as entries
// need them, and the device root's own picture. One instance, made at
// start-up before the main window; trees find it through Shared().
class CFileIconList : public CImageList {
 public:
  CFileIconList();
  ~CFileIconList() override;
  CFileIconList(const CFileIconList&) = delete;
  CFileIconList& operator=(const CFileIconList&) = delete;
  // The own index of a platform image, copied in on first use; -1 when the
  // platform has no such image.
  int IndexForSystemImage(int32_t system_index);
  static CFileIconList* Shared();  // the live instance, or null
  int32_t SystemImageCount() const { return system_count_; }

 private:
  std::map<int32_t, HICON> icons_;  // system index -> icon taken from the platform's list, owned
  std::map<int32_t, int32_t> own_;  // system index -> index in this list
  int32_t system_count_ = 0;        // images in the platform's list at start
  HIMAGELIST system_ = nullptr;     // the platform's list (not owned)
};

// The folder tree. Entries carry 1 (folder) or 0 (file) as their word.
class CDirTreeCtrl : public CTreeCtrl {
 public:
  CDirTreeCtrl();
  ~CDirTreeCtrl() override = default;

  // Hooks of the owners.
  virtual void AttachIconList();
  virtual void SetEntryIcon(TVITEMW* item, const CString& name, int is_folder,
                            const CString* parent_path);
  // Asks before a file is deleted: the button pressed.
  virtual int ConfirmDelete();
  // Renames a file: 1 apply the new name, -1 remove the entry, else nothing.
  virtual int RenameFile(const CString& path, CString* new_path);
  virtual void ShowContextMenu(int x, int y);

  void SetRoot(const CString& path);
  const CString& GetRoot() const { return root_; }
  // "*.*" all files with extensions; "*.ext" matching files without it;
  // null or "" folders only.
  void SetFilter(const char16_t* pattern);
  const CString& GetFilter() const { return filter_; }
  // The new item, 1 when skipped, 0 on failure.
  HTREEITEM AddEntry(const CString& name, HTREEITEM parent, int is_folder,
                     const CString* parent_path, int check_duplicates);
  int Populate(HTREEITEM item, const CString& filter, int check_duplicates);
  CString GetEntryPath(HTREEITEM item) const;
  HTREEITEM FindPath(const CString& path);
  int ExpandPath(const CString& path);
  void RefreshEntry(HTREEITEM item, const CString& path);
  int IsFolderEntry(HTREEITEM item) const { return item && GetItemData(item) == 1; }

  int NewFolder();
  int RenameSelected();
  int DeleteSelected();
  int MoveSelected();
  void OnEdit() { RenameSelected(); }
  void OnDelete() { DeleteSelected(); }
  void OnMove() { MoveSelected(); }

  void OnItemExpanding(NMHDR* header, LRESULT* result);
  void OnItemExpanded(NMHDR*, LRESULT* result) { *result = 0; }
  void OnLButtonDown(UINT flags, CPoint point);
  // The entry at a client point, or null.
  HTREEITEM ItemAt(POINT point) const;

  int32_t m_locationsEnabled = 1;  // handed to the folder chooser Move opens
  int32_t m_menuEnabled = 1;       // tap-and-hold opens the menu

 protected:
  // The children flag from whether the entry has children now.
  void SetExpandButton(HTREEITEM item);
  // Collapses and re-reads an entry's folder.
  void Reread(HTREEITEM item);
  // Re-reads the parent after its child `item` went away.
  void DropEntry(HTREEITEM item);
  // The components of `path` below the root; false when it is not below it.
  bool ComponentsBelowRoot(const CString& path, CStringList* out) const;
  HTREEITEM FindChild(HTREEITEM parent, const CString& text, int kind) const;

  CFileIconList* icon_list_ = nullptr;  // the shared list, or null
  CMenu context_menu_;                  // while it is shown
  CString filter_ = CString(u"*.*");    // files shown besides folders
  CString root_ = CString(u"\\");       // the root folder
  CString filter_extension_;            // after the filter's last "."; empty for "*.*" and none
  DECLARE_MESSAGE_MAP()
};

// The item of a tree shown at a client point, or null (only shown rows
// have a rectangle).
HTREEITEM Shell_TreeItemAt(const CTreeCtrl& tree, POINT point);

// The storage location box: "Main memory", then the storage cards.
class CLocationComboBox : public CComboBox {
 public:
  void Fill();
  CString GetSelectedPath() const;
  CString GetSelectedText() const;
  int SelectPath(const CString& path);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnDropDown();
  void OnSelEndOk();
  int32_t m_storageLocations = 1;  // 0: main memory only, notifications swallowed

 protected:
  void Rebuild(int keep_index);
  DECLARE_MESSAGE_MAP()
};

// The OK / Cancel soft keys of a small naming dialog: when the bar can be
// made, the dialog's own OK and Cancel buttons hide. The bar, or null.
HWND Shell_CreateNameDialogMenuBar(CDialog* dialog);

// Names a new folder (mode 0) or renames an entry (mode 1) and makes the
// change itself. With keep_extension a file shown without its extension
// keeps it. IDOK: the change was made and ResultPath names the item (a
// file without its extension when keep_extension). IDCANCEL: nothing.
class CItemNameDialog : public CDialog {
 public:
  CItemNameDialog(const CString& path, int mode, int keep_extension, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const CString& ResultPath() const { return result_path_; }
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }

 private:
  void DestroyMenuBar();
  int mode_;            // 1 rename, 0 new folder
  int keep_extension_;  // a file shown without its extension
  CString path_;        // rename: the item; new folder: its folder (or a file in it)
  CString result_path_;
  HWND menu_bar_ = nullptr;  // owned while shown
  DECLARE_MESSAGE_MAP()
};

// The dialog template of the name dialog.
const AfxDialogTemplate* Shell_ItemNameTemplate();
