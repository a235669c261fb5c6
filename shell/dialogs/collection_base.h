// What every collection page stands on: the shell's side (opening pages,
// saving memos, the page's texts, the visited store, the browser core's
// modal state) as a table of hooks, the remembered tree selections, the two
// arrangements of a page for portrait and landscape screens, and the base
// of the Open Item sheet's pages with their "opened" flag.
//
// Does not: reach the engine or the main frame itself: without a host
// nothing opens and nothing is saved, and the visited list is empty.
#pragma once

#include <cstdint>

#include "device/files.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/folder_tree.h"

enum : uint32_t {
  IDD_PAGE_PROPERTIES = 150,
  IDC_PROP_TITLE = 1027,
  IDC_PROP_PROTOCOL = 1030,
  IDC_PROP_TYPE = 1033,
  IDC_PROP_SIZE = 1042,
  IDC_PROP_ADDRESS = 1048,
  // The commands that open the sheets.
  ID_FILE_BOOKMARK = 32881,
  ID_FILE_PAGE_MEMO = 32883,
  ID_FILE_HISTORY = 32885,
  ID_FILE_LOCAL_FILES = 32879,
  ID_PAGE_PROPERTIES = 32813,
  ID_ADD_CRUISE = 45337,  // "Add to Auto-Cruise"
};

// What the pages show of the active page in Page Properties.
struct ShellPageProperties {
  CString address;  // display form; empty without one
  CString title;    // empty: none
  CString type;     // the MIME type's name
  int32_t size;     // the total length, 0 or less when not stated
};

// One visit of the visited store as the history page lists it.
struct ShellVisitItem {
  CString title;     // a single blank when the store has none
  CString url;
  DevFileTime time;  // of the last visit, local time
};

// What the collections need of the shell above them; any member may be null.
struct ShellCollectionsHost {
  int (*open_url)(const CString& url);               // in the active window: 1 opened
  int (*open_url_in_new_window)(const CString& url);  // 1 opened
  int (*open_saved_page)(const CString& path);       // an ".mht" file: 1 shown
  // Saves the active page as a memo: 0 when nothing was saved (declined or
  // failed, the user told), else 1.
  int (*save_page_memo)(const CString& path);
  int (*get_page_info_texts)(CString* title, CString* display_url, CString* url);
  int (*get_page_title)(CString* title);
  void (*set_opened_from_collection)(int flag);
  CString (*decode_idn_url)(const CString& url);  // display form
  // The visited store, newest first: a cursor (null when there is no
  // store), its entries (0 at the end), its end.
  void* (*open_visited_cursor)();
  int (*next_visited_entry)(void* cursor, ShellVisitItem* out);
  void (*close_visited_cursor)(void* cursor);
  void (*remove_visited_url)(const CString& url);
  // The browser core's modal state around a sheet.
  void (*begin_modal)();
  void (*end_modal)();
  // The main frame's last collection page.
  int (*get_last_sheet_page)();
  void (*set_last_sheet_page)(int page);
  // The active window's document: 0 when it has none.
  int (*get_page_properties)(ShellPageProperties* out);
};
void Shell_SetCollectionsHost(const ShellCollectionsHost* host);  // copied; null removes it
const ShellCollectionsHost& Shell_CollectionsHost();              // zeroed when none

// ---- The remembered tree selection ----

// What one collection page remembers between sheets: its selected path
// and, where a location box sets the tree's root, that root.
class CTreeSelectionMemory {
 public:
  virtual ~CTreeSelectionMemory() = default;
  // Put back into the page's tree / taken from it: 1, or 0 without a page.
  virtual int Restore(CWnd* page) = 0;
  virtual int Save(CWnd* page) = 0;
  CString m_path;
  CString m_root;
};

// A memory over a tree and, optionally, a location box.
class CTreeMemory : public CTreeSelectionMemory {
 public:
  int Restore(CWnd* page) override;
  int Save(CWnd* page) override;
  // The controls the page hands over before Restore or Save.
  CDirTreeCtrl* m_tree = nullptr;
  CLocationComboBox* m_location = nullptr;
};
// The process-wide memories of the four pages that keep one.
CTreeMemory* Shell_BookmarkMemory();
CTreeMemory* Shell_BookmarkAddMemory();
CTreeMemory* Shell_PageMemoMemory();
CTreeMemory* Shell_PageMemoAddMemory();

// ---- Arrangements ----

enum ShellArrangeKind : int32_t {
  SHELL_ARRANGE_WIDE = 0,      // a full-width control above the tree (edit box)
  SHELL_ARRANGE_LOCATION = 1,  // a location box: full width, at most 20 high on small screens
  SHELL_ARRANGE_TREE = 2,
  SHELL_ARRANGE_BUTTON = 3,    // the bottom row, in order; the last is Cancel
};
enum : int32_t { kShellArrangeMax = 8 };
struct ShellArrangement {
  int32_t count = 0;
  ShellArrangeKind kinds[kShellArrangeMax] = {};
  RECT portrait[kShellArrangeMax] = {};
  RECT landscape[kShellArrangeMax] = {};
};
// From the template rectangles (page coordinates), the screen's sides and
// the page's top on the screen.
ShellArrangement Shell_ComputeArrangement(const RECT* controls, const ShellArrangeKind* kinds,
                                          int32_t count, int32_t screen_width,
                                          int32_t screen_height, int32_t page_top);

// The page side of the arrangements: records the controls at
// OnInitDialog and moves them at WM_SIZE.
class CPageArranger {
 public:
  void Record(CWnd* page, const UINT* ids, const ShellArrangeKind* kinds, int32_t count);
  void Apply();
  const ShellArrangement& Arrangement() const { return arrangement_; }

 private:
  ShellArrangement arrangement_;
  CWnd* page_ = nullptr;
  CWnd* controls_[kShellArrangeMax] = {};
};

// ---- The sheets ----

// A page of either sheet.
class CSheetPage : public CPropertyPage {
 public:
  explicit CSheetPage(UINT template_id) : CPropertyPage(template_id) {}
  // The sheet's OK is this page's only while it is on show.
  bool IsActivePage() const;
  // Ends the sheet (or the page run alone).
  void EndSheet(int result);
};

// A page of the Open Item sheet, with its opened flag: set when the sheet's
// OK opened an item from it.
class CCollectionPage : public CSheetPage {
 public:
  explicit CCollectionPage(UINT template_id) : CSheetPage(template_id) {}
  int32_t m_opened = 0;
};

// A folder path without the separators it ends with.
CString Shell_TrimTrailingSeparators(CString folder);

// Asks with OK and Cancel, Cancel the default: the button pressed.
int Shell_AskOkCancel(CWnd* owner, const char16_t* text, const char16_t* caption);
// "Cannot save file." with the caption "File Write Error".
void Shell_TellCannotSave(CWnd* owner);
// Replaces `target` by the file `source` (both in one folder): a file
// there is replaced in one step, an empty folder there is moved aside and
// deleted once the move succeeded. 1 done; 0 with both left as they were.
int Shell_ReplaceWithFile(const CString& source, const CString& target);
// A name for a temporary file beside `target` that does not exist yet.
CString Shell_TemporaryBeside(const CString& target);
