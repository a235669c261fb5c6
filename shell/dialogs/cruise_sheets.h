// The Auto-Cruise sheets: the settings sheet (Entries, Storage, Filter,
// Link, Schedule) and the entry sheet (Entries, Filter, Link) that edits
// one site, opened from the Entries page and from "Add to Auto-Cruise" in
// the bookmarks and history.
//
// The settings sheet's OK stores the save folder, the size limit, the
// defaults new entries get and the schedule, and writes the index file;
// the entries' checks are stored by the Entries page. Every other change
// of an entry (Add, Edit, Delete) takes effect at once and is written with
// the next write of the index.
//
// The entry sheet stays open while its title is empty or its address does
// not begin with "http://" or "https://" (the user is told which), so an
// OK always carries a usable entry.
//
// Does not: reach the main frame or the browser core itself: the
// collections' host (shell/dialogs/collection_base.h) gives the current
// page's texts, the display form of addresses and the modal state.
#pragma once

#include <cstdint>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "offline/cruise/cruise_manager.h"
#include "offline/cruise/cruise_schedule.h"
#include "shell/dialogs/common/dialog_bases.h"

class CAutoCruiseManager;
struct CAutoCruiseEntry;

enum : uint32_t {
  ID_CRUISE_SETTING = 32924,  // the main frame's "Auto-Cruise Setting"
  IDD_CRUISE_LIST = 204,
  IDD_CRUISE_LINK = 205,
  IDD_CRUISE_FILE = 206,
  IDD_CRUISE_FILTER = 207,
  IDD_CRUISE_ENTRY = 208,
  IDD_CRUISE_SCHEDULE = 295,
  // Entries
  IDC_CRUISE_LIST = 1197,
  IDC_CRUISE_ADD = 1199,
  IDC_CRUISE_EDIT = 1200,
  IDC_CRUISE_DELETE = 1201,
  // One entry
  IDC_CRUISE_TITLE = 1102,
  IDC_CRUISE_URL = 1224,
  // Filter
  IDC_CRUISE_NO_IMAGES = 1217,
  IDC_CRUISE_NO_CSS = 1155,
  IDC_CRUISE_NO_SCRIPT = 1218,
  IDC_CRUISE_NO_PLUGINS = 1219,
  // Link
  IDC_CRUISE_DEPTH = 1100,
  IDC_CRUISE_DEPTH_SPIN = 1213,
  IDC_CRUISE_NO_EXTERNAL = 1209,
  IDC_CRUISE_NO_UPPER = 1208,
  IDC_CRUISE_NO_LOWER = 1154,
  IDC_CRUISE_NO_META_ROBOTS = 1211,
  IDC_CRUISE_NO_ROBOTS_TXT = 1212,
  // Storage
  IDC_CRUISE_LOCATION = 1205,
  IDC_CRUISE_BROWSE = 1207,
  IDC_CRUISE_DELETE_ALL = 1260,
  IDC_CRUISE_LIMIT = 1960,
  IDC_CRUISE_LIMIT_SPIN = 1525,
  IDC_CRUISE_LIMIT_STEPS = 1876,  // the up-down control's hidden buddy
  // Schedule
  IDC_CRUISE_REGULAR = 2010,
  IDC_CRUISE_HOUR = 2009,
  IDC_CRUISE_MINUTE = 2011,
  IDC_CRUISE_MONDAY = 2000,  // to 2006, Sunday
};

inline constexpr char16_t kCruiseSheetCaption[] = u"Auto-Cruise";
inline constexpr char16_t kCruiseInvalidName[] = u"Invalid name.";
inline constexpr char16_t kCruiseInvalidAddress[] = u"Invalid address.";
inline constexpr char16_t kCruiseOverwrite[] = u"An item with that\nname already exists.\nOverwrite?";
inline constexpr char16_t kCruiseDeleteItem[] = u"Delete this item?";
inline constexpr char16_t kCruiseDeleteAll[] = u"Are you sure\nyou want to delete all?";
inline constexpr char16_t kCruiseNoDays[] =
    u"Days of the week for regular Auto-Cruise have not been specified.";

// The base of every Auto-Cruise page. Edits named with PanelEdit show the
// input panel while they have the focus.
class CBrowserAutoCruiseOptionPage : public CPropertyPage {
  DECLARE_DYNCREATE(CBrowserAutoCruiseOptionPage)
 public:
  CBrowserAutoCruiseOptionPage() = default;
  explicit CBrowserAutoCruiseOptionPage(UINT template_id) : CPropertyPage(template_id) {}
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  int m_inSettingsSheet = 0;  // 1 in the settings sheet, 0 in the entry sheet

 protected:
  void PanelEdit(UINT id) { panel_edits_.push_back(id); }

 private:
  std::vector<UINT> panel_edits_;
};

// The entries with a check box each (ticked: fetched by a run), sortable by
// a tapped column.
class CAutoCruiseListCtrl : public CListCtrl {
 public:
  // Every entry of the manager in its order: title, its check, address.
  void Fill(CAutoCruiseManager* manager);
  // The entries take the rows' checks.
  void StoreChecks();
  // Sorts by the column; the direction is +1 or -1 (ascending, descending).
  void SortByColumn(int column, int direction);
  CAutoCruiseEntry* EntryAt(int row) const;
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnDeleteAll(NMHDR* header, LRESULT* result);
  static int s_direction;  // the last sort's, shared by every list

 private:
  std::vector<CAutoCruiseEntry*> entries_;  // the rows' entries
  DECLARE_MESSAGE_MAP()
};

class CAutoCruiseList : public CBrowserAutoCruiseOptionPage {
 public:
  explicit CAutoCruiseList(CAutoCruiseManager* manager);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void Refill();
  CAutoCruiseListCtrl& List() { return list_; }

 private:
  CAutoCruiseManager* manager_;
  CAutoCruiseListCtrl list_;
  DECLARE_MESSAGE_MAP()
};

class CAutoCruiseOptionEntry : public CBrowserAutoCruiseOptionPage {
 public:
  CAutoCruiseOptionEntry();
  void DoDataExchange(CDataExchange* dx) override;
  // Refuses (and says why) an empty title or an address that is not http
  // or https once trimmed of blanks and tabs; the page keeps the trimmed
  // address.
  BOOL OnApply() override;
  // The title is not empty and the trimmed address begins with "http://"
  // or "https://"; the address is trimmed.
  bool IsValid();
  CString m_title;
  CString m_address;
};

class CAutoCruiseOptionFile : public CBrowserAutoCruiseOptionPage {
 public:
  explicit CAutoCruiseOptionFile(CAutoCruiseManager* manager);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnStepsChanged();
  void OnBrowse();
  void OnDeleteAll();
  CString m_location;
  int m_sizeLimitKb = 512;

 private:
  CAutoCruiseManager* manager_;
  int initialising_ = 0;
  DECLARE_MESSAGE_MAP()
};

class CAutoCruiseOptionFilter : public CBrowserAutoCruiseOptionPage {
 public:
  CAutoCruiseOptionFilter();
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;  // takes the boxes' state
  void SetFlags(uint32_t flags);
  uint32_t Flags() const;  // the filter's bits only
  int m_checks[kCruiseFilterBoxes] = {};  // images, CSS, script, plug-ins
};

class CAutoCruiseOptionLink : public CBrowserAutoCruiseOptionPage {
 public:
  CAutoCruiseOptionLink();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;  // takes the depth and the boxes' state
  void SetFlags(uint32_t flags);
  uint32_t Flags() const;  // the link bits only
  int m_depth = 0;
  int m_checks[kCruiseOptionBoxes - kCruiseFilterBoxes] =
      {};  // external, upper, lower, meta robots, robots.txt
};

class CAutoCruiseOptionSchedule : public CBrowserAutoCruiseOptionPage {
 public:
  explicit CAutoCruiseOptionSchedule(const CruiseSchedule& schedule);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnRegularClicked();
  CruiseSchedule m_schedule;

 private:
  void EnableTimes(bool on);
  DECLARE_MESSAGE_MAP()
};

// The settings sheet, its pages in tab order Entries, Storage, Filter,
// Link, Schedule.
class CAutoCruiseOptionSheet : public CBrowserPropertySheet {
 public:
  explicit CAutoCruiseOptionSheet(CAutoCruiseManager* manager, CWnd* parent = nullptr);
  CAutoCruiseList m_list;
  CAutoCruiseOptionFile m_file;
  CAutoCruiseOptionFilter m_filter;
  CAutoCruiseOptionLink m_link;
  CAutoCruiseOptionSchedule m_schedule;
};

// The entry sheet, its pages in tab order Entries, Filter, Link.
class CAutoCruiseEntrySheet : public CBrowserPropertySheet {
 public:
  explicit CAutoCruiseEntrySheet(CWnd* parent = nullptr);
  // The pages show the entry's values.
  void Show(const CString& title, const CString& address, int32_t depth, uint32_t flags);
  uint32_t Flags() const { return m_filter.Flags() | m_link.Flags(); }
  CAutoCruiseOptionEntry m_entry;
  CAutoCruiseOptionFilter m_filter;
  CAutoCruiseOptionLink m_link;
};

// "Auto-Cruise Setting": the settings sheet over the program's manager;
// OK stores its pages. 1 when it ran.
int Cruise_ShowOptionSheet();
// The entry sheet for a page (its title and address): on OK the entry is
// added, or, after the user agreed, replaces the one with the page's
// address; the index is written. New entries are not ticked. 1 when an
// entry was added or replaced, 0 otherwise.
int Cruise_AddPageEntry(const CString& title, const CString& address);

// The sheets' templates, for the program's resources.
const AfxDialogTemplate* Shell_CruiseSheetTemplates(int32_t* count);
