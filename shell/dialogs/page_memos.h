// Page memos: pages saved for offline reading as ".mht" files, in folders
// under the device's My Documents folder ("Main memory") or directly on a
// storage card. The Page Memo page of the Open Item sheet shows and opens
// them and adds one for the current page; the Add Page Memo page of the add
// sheet saves the current page into a chosen folder; the name dialog names
// a new memo or renames one.
//
// A rename onto an existing memo replaces it only once the move succeeded
// (else both stay and "Cannot save file." is told); a save that fails
// keeps the page or dialog open.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/folder_tree.h"

enum : uint32_t {
  IDD_PAGE_MEMO = 265,
  IDD_PAGE_MEMO_NAME = 268,
  IDD_PAGE_MEMO_ADD = 271,
  IDC_MEMO_ADD = 1248,
  IDC_MEMO_TREE = 1816,
  IDC_MEMO_NEW_FOLDER = 1825,
};

class CPagememoTree : public CDirTreeCtrl {
 public:
  int ConfirmDelete() override;
  int RenameFile(const CString& path, CString* new_path) override;
  void ShowContextMenu(int x, int y) override;
};

class CPagememo : public CCollectionPage {
 public:
  CPagememo();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  void OnLocationChanged();
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  void OnTreeKeyDown(NMHDR* header, LRESULT* result);
  void OnNewFolder() { tree_.NewFolder(); }
  void OnAddMemo() { AddMemo(); }
  void OnCancelButton() { OnCancel(); }
  void OpenSelected();
  void AddMemo();
  CPagememoTree& Tree() { return tree_; }
  CLocationComboBox& Location() { return location_; }

 private:
  // Opens a memo item and remembers the selection: false for a folder or
  // a file that does not open.
  bool OpenItem(HTREEITEM item);
  CPagememoTree tree_;
  CLocationComboBox location_;
  CPageArranger arranger_;
  int last_location_ = -1;
  DECLARE_MESSAGE_MAP()
};

class CPagememoAdd : public CSheetPage {
 public:
  CPagememoAdd();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnApply() override { return SaveMemo(); }
  void OnOK() override { SaveMemo(); }
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  void OnLocationChanged();
  void OnNewFolder() { tree_.NewFolder(); }
  void OnCancelButton() { OnCancel(); }
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  // 1 saved or not on show, 0 not saved (the sheet stays).
  int SaveMemo();
  CDirTreeCtrl& Tree() { return tree_; }
  CLocationComboBox& Location() { return location_; }

 private:
  CDirTreeCtrl tree_;
  CLocationComboBox location_;
  CPageArranger arranger_;
  CString name_;
  int last_location_ = -1;
  int32_t active_ = 0;
  DECLARE_MESSAGE_MAP()
};

// Names a new memo in a folder (mode 0, the page saved there) or renames
// a memo (mode 1). IDOK: done, ResultPath names it without the extension.
class CPagememoNameDialog : public CDialog {
 public:
  CPagememoNameDialog(const CString& path, int mode, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  const CString& ResultPath() const { return result_path_; }
  HWND MenuBar() const { return menu_bar_; }

 private:
  void DestroyMenuBar();
  int mode_;
  CString path_, result_path_;
  HWND menu_bar_ = nullptr;  // owned while shown
  DECLARE_MESSAGE_MAP()
};

// The memo root of a location box's selection: My Documents for "Main
// memory" (or none), "\" and the card's name for a card.
CString Shell_MemoRoot(const CLocationComboBox& location);
