// The shell's file-system dialogs built on the folder tree: the file
// chooser (a form's file input, file settings), the folder chooser (moving
// tree entries, folder settings), the local files page of the collections
// sheet, the save-image dialog, and the two timed pictures shown while the
// shell is busy.
//
// Does not: open or save anything itself: opening a local file, naming and
// saving the image under the pen and telling the main frame that a
// collection opened a page are the shell's, installed through
// ShellFileDialogHost; without a host nothing opens and no image saves.
// The choosers' and pages' remembered folders live for the process only.
#pragma once

#include <cstdint>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/folder_tree.h"

enum : uint32_t {
  IDD_WAIT_LONG = 178,
  IDB_WAIT_LONG = 179,
  IDB_WAIT_BRIEF = 181,
  IDD_WAIT_BRIEF = 196,
  IDD_FOLDER_CHOOSER = 263,
  IDD_LOCAL_FILES = 269,
  IDD_SAVE_IMAGE = 273,
  IDD_FILE_CHOOSER = 290,
  IDC_CHOOSER_NAME = 1250,
  IDC_CHOOSER_TREE = 1252,
  IDC_SAVE_TYPE = 1417,
  IDC_FOLDER_TREE = 1813,
  IDC_LOCATION = 1819,
  IDC_LOCAL_NEW_FOLDER = 1828,
  IDC_LOCAL_TREE = 1831,
  IDC_FILE_TYPE = 1834,
  IDC_NEW_FOLDER = 1837,
  IDC_SAVE_TREE = 1840,
  kShellWaitTimer = 4,
};

// One row of a file-open filter: the name the type box shows and the
// patterns it lists (";" between several).
struct ShellFileFilterRow {
  CString name;
  CString patterns;
};

// What the dialogs need of the shell above them; any member may be null.
struct ShellFileDialogHost {
  // Opens a local file in the current view: 1 opened, 0 refused (a folder).
  int (*open_local_file)(const CString& path);
  // A collection has just opened a page.
  void (*set_opened_from_collection)(int flag);
  // The image under the pen: its proposed name and extension (".gif",
  // ".jpg", ".bmp", ".png" or ".mng"); 0 when there is none.
  int (*get_image_name_and_type)(CString* name, CString* type);
  // Writes that image to the path, replacing a file there only once the
  // whole image is written: 1 saved, 0 not (an old file is then kept).
  int (*save_image_to_file)(const CString& path);
};
void Shell_SetFileDialogHost(const ShellFileDialogHost* host);  // copied; null removes it

// What a file dialog remembers between its runs.
struct ShellFileMemory {
  CString folder;    // the selected entry's path
  CString location;  // the location's root path
  CString type;      // the file pattern (file chooser and local files page)
};
// The process-wide records, for tests to look at or empty.
ShellFileMemory* Shell_FileChooserMemory();
ShellFileMemory* Shell_LocalFilesMemory();
ShellFileMemory* Shell_SaveImageMemory();

// The tree of the file chooser and the local files page: files are deleted
// after "Delete this file?" and renamed through the name dialog, keeping
// their extension while the tree shows one type of file.
class CFileTreeCtrl : public CDirTreeCtrl {
 public:
  int ConfirmDelete() override;
  int RenameFile(const CString& path, CString* new_path) override;
  const int32_t* m_specificType = nullptr;  // the owner's flag, or null
};

// The type box: the file patterns, rebuilt when it opens.
class CFileTypeComboBox : public CComboBox {
 public:
  void Fill(int select);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnDropDown() { Fill(GetCurSel()); }
  // The rows a caller offers (each a name shown and its patterns) in place
  // of the shell's file types; none: the shell's types, shown as patterns.
  void SetChoices(const std::vector<ShellFileFilterRow>& rows) { choices_ = rows; }
  bool HasChoices() const { return !choices_.empty(); }
  // The patterns of the row at `index` (the first row's when none is).
  CString PatternAt(int index) const;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<ShellFileFilterRow> choices_;
};

// The rows of a file-open filter "name|patterns|name|patterns||" (several
// patterns ";" apart), in order; a row without patterns ends the list.
std::vector<ShellFileFilterRow> Shell_ParseFileFilter(const CString& filter);

// Location box, type box and tree working together, with the remembered
// record: what the file chooser and the local files page share.
class CFilePane {
 public:
  // The controls are attached to the dialog's; the type box selects
  // `type_index` (the fixed filter, when there is one, instead). A filter
  // of rows ("name|patterns|...||") is offered in the type box, its first
  // row selected.
  void Init(CWnd* dialog, UINT tree_id, const CString& fixed_filter, int type_index,
            ShellFileMemory* memory);
  CString CurrentType() const;
  // The tree again for the current type and location, its selection kept.
  void Rebuild();
  void OnLocationChanged();
  void OnTypeChanged();
  void Save();

  CFileTreeCtrl m_tree;
  CLocationComboBox m_location;
  CFileTypeComboBox m_type;
  int32_t m_specificType = 0;  // the current type is not "*.*"

 private:
  void Restore();
  CString fixed_filter_;              // fixed by the caller, or empty
  ShellFileMemory* memory_ = nullptr;  // the remembered record
  int last_type_ = -1;
  int last_location_ = -1;
};

class CFileChooserDialog : public CDialog {
 public:
  CFileChooserDialog(const char16_t* initial, const char16_t* filter, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const CString& GetPathName() const { return name_; }
  void OnLocationChanged() { pane_.OnLocationChanged(); }
  void OnTypeChanged() { pane_.OnTypeChanged(); }
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  CFilePane& Pane() { return pane_; }

 private:
  CFilePane pane_;
  CString name_;    // the initial text, then the result
  CString filter_;  // fixed by the caller, or empty
  DECLARE_MESSAGE_MAP()
};

class CFolderChooserDialog : public CDialog {
 public:
  CFolderChooserDialog(const CString& initial, const CString& root, int locations,
                       CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnLocationChanged();
  void OnNewFolder() { tree_.NewFolder(); }
  CDirTreeCtrl& Tree() { return tree_; }
  CString m_result;  // the chosen path; the initial path until OK

 private:
  CDirTreeCtrl tree_;
  CLocationComboBox location_;
  int32_t locations_;
  int last_location_ = -1;
  CString root_;
  CString initial_;
  DECLARE_MESSAGE_MAP()
};

// Arrangement of a collection page for portrait and landscape screens:
// location box, type box, tree, "New Folder" and Cancel.
enum : int32_t { kPageControls = 5 };
struct ShellPageLayout {
  RECT portrait[kPageControls];
  RECT landscape[kPageControls];
};
// From the template rectangles (page coordinates), the screen's sides and
// the page's top on the screen.
ShellPageLayout Shell_ComputePageLayout(const RECT (&controls)[kPageControls], int32_t screen_width,
                                        int32_t screen_height, int32_t page_top);
// Whether a screen of this width shows the landscape arrangement.
int Shell_PageLayoutIsLandscape(int32_t screen_width, int32_t screen_height);
// The arrangements place a page's bottom row of buttons for a sheet that
// reaches the screen's foot; a sheet that ends above its soft keys gives its
// pages less room, so the row moves up into the page and the tree above it
// (index tree, or -1) gives up the room. row[i] marks the row's controls.
void Shell_KeepBottomRowInPage(CWnd* page, RECT* rects, const bool* row, int count, int tree);

class CLocalFilesPage : public CPropertyPage {
 public:
  CLocalFilesPage();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override;
  void OnNewFolder() { pane_.m_tree.NewFolder(); }
  void OnLocationChanged() { pane_.OnLocationChanged(); }
  void OnTypeChanged() { pane_.OnTypeChanged(); }
  void OnCancelButton() { OnCancel(); }
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  void OnTreeReturn(NMHDR* header, LRESULT* result);
  void OnSize(UINT type, int cx, int cy);
  CFilePane& Pane() { return pane_; }
  const ShellPageLayout& Layout() const { return layout_; }
  int32_t m_opened = 0;  // a file was opened by the sheet's OK

 private:
  // Opens the selected entry; `from_sheet` when the sheet's OK asked.
  void OpenSelected(bool from_sheet);
  void EndSheet(int result);
  CFilePane pane_;
  ShellPageLayout layout_ = {};
  CWnd* controls_[kPageControls] = {};
  DECLARE_MESSAGE_MAP()
};

class CSaveImageDialog : public CDialog {
 public:
  explicit CSaveImageDialog(CWnd* parent = nullptr);
  ~CSaveImageDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnLocationChanged();
  void OnNewFolder() { tree_.NewFolder(); }
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  CDirTreeCtrl& Tree() { return tree_; }

 private:
  void Rebuild(const CString& root);
  void Save();
  CDirTreeCtrl tree_;
  CLocationComboBox location_;
  CString name_;           // proposed, then typed
  CString folder_;         // the folder saved into
  CString type_;           // the image's extension with its dot
  CString location_path_;  // the current location's root
  int last_location_ = -1;
  DECLARE_MESSAGE_MAP()
};

// A picture shown for a moment: IDD_WAIT_BRIEF ends with 1 after 300 ms,
// IDD_WAIT_LONG with 0 after 1500 ms.
class CWaitPopup : public CBrowserFloatingDialog {
 public:
  explicit CWaitPopup(UINT template_id, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id);
  void OnPaint();
  static CWaitPopup* Showing();  // the popup on screen, or null

 private:
  DECLARE_MESSAGE_MAP()
};

// The command functions: the save-image dialog (input panel lowered
// first); the brief popup for 0, and for anything else the popup on
// screen, if any, is closed. Both answer 1.
int Shell_RunSaveToFolderDialog();
int Shell_ToggleWaitPopup(int flag);
// A form's file input: the file chooser; 1 and the path (cut to `size`)
// on OK.
int Shell_ChooseFileForForm(char16_t* path, int32_t size);

// Every template of these dialogs and of the name dialog, and the pictures
// (the device root's, the two popups'), for the program's resources.
const AfxDialogTemplate* Shell_FileDialogTemplates(int32_t* count);
const AfxBitmapResource* Shell_FileDialogBitmaps(int32_t* count);
