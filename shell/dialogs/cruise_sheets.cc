/*
 * Builds two property sheets, one for the Auto-Cruise settings and one for a single entry, and
 * carries their results to the manager. The pages hold copies of the values: they are filled
 * before DoModal, exchanged with the controls by DoDataExchange, and read back by the caller after
 * IDOK. The list page is different, for its rows point straight at the manager's entries, so it
 * stores the ticks before a change and refills after it. The option flags are split between the
 * Filter and Link pages and joined again with OR. The dialog templates the pages are created from
 * stand in tables at the end.
 */
#include "shell/dialogs/cruise_sheets.h"

#include <algorithm>

#include "device/dates.h"
#include "device/files.h"
#include "offline/cruise/cruise_manager.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/template_styles.h"

namespace {

constexpr char16_t kSeparator[] = u"\\";
// The second button, Cancel, is the default, so pressing Enter by habit does not confirm a
// deletion or an overwrite.
constexpr UINT kQuestion = MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr int32_t kLimitStepKb = 128;  // one step of the size limit's arrows
// Makes 16 steps of 128 KB; a larger limit is cut to this value when the Storage page is
// confirmed.
constexpr int32_t kLimitMaxKb = 2048;
constexpr int32_t kMaxDepth = 5;

// The check boxes of the two pages, in the order of the entry's option
// boxes (kCruiseOptionFlags): the Filter page's, then the Link page's.
constexpr UINT kFilterBoxes[kCruiseFilterBoxes] = {IDC_CRUISE_NO_IMAGES, IDC_CRUISE_NO_CSS,
                                                   IDC_CRUISE_NO_SCRIPT, IDC_CRUISE_NO_PLUGINS};
constexpr int kLinkBoxCount = kCruiseOptionBoxes - kCruiseFilterBoxes;
constexpr UINT kLinkBoxes[kLinkBoxCount] = {IDC_CRUISE_NO_EXTERNAL, IDC_CRUISE_NO_UPPER,
                                            IDC_CRUISE_NO_LOWER, IDC_CRUISE_NO_META_ROBOTS,
                                            IDC_CRUISE_NO_ROBOTS_TXT};

// A page's share of the option boxes: the box values it shows for the
// flags, and the flags its box values stand for.
void ChecksOfFlags(uint32_t flags, int first, int count, int* out) {
  // A temporary entry does the conversion, so the meaning of the bits is kept in one place, the
  // entry class.
  CAutoCruiseEntry entry;
  entry.flags = flags;
  int all[kCruiseOptionBoxes];
  entry.GetFlags(all);
  // The page's own boxes start at first: box 0 of the Link page is all[kCruiseFilterBoxes].
  for (int i = 0; i < count; ++i) out[i] = all[first + i];
}

// The other page's boxes stay 0 here, so the result holds this page's flags alone and the two
// pages' results can be joined with OR.
uint32_t FlagsOfChecks(const int* checks, int first, int count) {
  int all[kCruiseOptionBoxes] = {};
  for (int i = 0; i < count; ++i) all[first + i] = checks[i];
  CAutoCruiseEntry entry;
  entry.SetFlags(all);
  return entry.flags;
}

// Returns the button pressed; callers go on unless it is IDCANCEL.
int Ask(CWnd* dialog, const char16_t* text) {
  return Shell_DialogMessageBox(dialog, text, kCruiseSheetCaption, kQuestion);
}

void Tell(CWnd* dialog, const char16_t* text) {
  Shell_DialogMessageBox(dialog, text, kCruiseSheetCaption, MB_ICONHAND);
}

// Does nothing and returns 0 when the dialog has no such control.
LRESULT Send(CWnd* dialog, UINT id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  CWnd* control = dialog->GetDlgItem(int(id));
  return control ? control->SendMessage(message, wparam, lparam) : 0;
}

// Limits what the user can type; text set by the program may still be longer.
void Limit(CWnd* dialog, UINT id, int count) {
  Send(dialog, id, EM_LIMITTEXT, WPARAM(count));
}

// The spin style used here does not pick a neighbour by itself, so the edit that receives the
// position has to be named. The range is set first.
void SetSpin(CWnd* dialog, UINT spin, UINT buddy, int32_t low, int32_t high) {
  CWnd* edit = dialog->GetDlgItem(int(buddy));
  Send(dialog, spin, UDM_SETRANGE32, WPARAM(low), LPARAM(high));
  Send(dialog, spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit ? edit->m_hWnd : nullptr));
}

CString Decimal(int32_t value) {
  CString text;
  text.Format(u"%d", value);
  return text;
}

// The hook is optional. A call must be matched by ModalEnd once the dialog has closed, whatever
// the answer was.
void ModalBegin() {
  if (Shell_CollectionsHost().begin_modal) Shell_CollectionsHost().begin_modal();
}

void ModalEnd() {
  if (Shell_CollectionsHost().end_modal) Shell_CollectionsHost().end_modal();
}

// Without a decoder in the host the address is returned unchanged.
CString DisplayForm(const CString& address) {
  const auto decode = Shell_CollectionsHost().decode_idn_url;
  return decode ? decode(address) : address;
}

// The sort under way: its column and direction.
struct SortState {
  int column;
  int direction;
};
// Kept outside the list because CompareRows gets its column and direction from here; SortItems
// passes it 0 as its third argument.
SortState g_sort = {0, 1};

// Receives the item data of two rows, which Fill sets to entry pointers.
int CompareRows(LPARAM a, LPARAM b, LPARAM) {
  const auto* x = reinterpret_cast<const CAutoCruiseEntry*>(a);
  const auto* y = reinterpret_cast<const CAutoCruiseEntry*>(b);
  if (x == nullptr || y == nullptr) return 0;
  const CString& p = g_sort.column == 0 ? x->title : x->address;
  const CString& q = g_sort.column == 0 ? y->title : y->address;
  const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREKANATYPE, p,
                               p.GetLength(), q, q.GetLength());
  // CompareStringW answers 1, 2 or 3, and subtracting CSTR_EQUAL (2) makes that -1, 0 or 1. For
  // "apple" and "Bear" it gives -1; a direction of -1 turns this into 1 and puts "Bear" first.
  return (r - CSTR_EQUAL) * g_sort.direction;
}

}  // namespace

// ---- The page base ----

IMPLEMENT_DYNCREATE(CBrowserAutoCruiseOptionPage, CPropertyPage)

BOOL CBrowserAutoCruiseOptionPage::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT id = LOWORD(wparam), code = HIWORD(wparam);
  // Only edits registered with PanelEdit bring up the input panel; focus changes of other controls
  // pass through untouched.
  if ((code == EN_SETFOCUS || code == EN_KILLFOCUS) &&
      std::find(panel_edits_.begin(), panel_edits_.end(), id) != panel_edits_.end()) {
    if (code == EN_SETFOCUS) {
      Shell_DialogShowInputPanel(this);
    } else {
      Shell_DialogHideInputPanel(this);
    }
  }
  // Called in either case, so that the message maps of the derived pages still see the command.
  return CPropertyPage::OnCommand(wparam, lparam);
}

// ---- The entries' list ----

int CAutoCruiseListCtrl::s_direction = 1;

// A list's notifications go to its parent window; reflection hands them back, so the list sorts
// itself without help from the page.
BEGIN_MESSAGE_MAP(CAutoCruiseListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_NOTIFY_REFLECT(LVN_DELETEALLITEMS, OnDeleteAll)
END_MESSAGE_MAP()

void CAutoCruiseListCtrl::Fill(CAutoCruiseManager* manager) {
  // The rows go first, then the pointers, so no row is left whose entry is unknown to entries_.
  DeleteAllItems();
  entries_.clear();
  if (manager == nullptr) return;
  int row = 0;
  for (CAutoCruiseEntry& entry : manager->Entries()) {
    const int at = InsertItem(row, entry.title);
    // A row that could not be inserted is skipped and row is not advanced, so the next entry takes
    // its place.
    if (at < 0) continue;
    entries_.push_back(&entry);
    // The row keeps the entry's address, not a copy. It holds only while the manager's entries
    // stay where they are, hence a new Fill after adding or removing.
    SetItemData(at, reinterpret_cast<DWORD_PTR>(&entry));
    SetCheck(at, entry.enabled ? TRUE : FALSE);
    SetItemText(at, 1, entry.address);
    ++row;
  }
}

// Carries the ticks from the rows into the manager's entries. Fill sets the ticks from those
// entries, so ticks not stored before a refill are lost.
void CAutoCruiseListCtrl::StoreChecks() {
  for (int row = 0; row < GetItemCount(); ++row)
    if (CAutoCruiseEntry* entry = EntryAt(row)) entry->enabled = GetCheck(row) ? 1 : 0;
}

// Takes the -1 that GetNextItem returns when nothing is selected and answers null, so callers need
// a single test.
CAutoCruiseEntry* CAutoCruiseListCtrl::EntryAt(int row) const {
  if (row < 0 || row >= GetItemCount()) return nullptr;
  auto* entry = reinterpret_cast<CAutoCruiseEntry*>(GetItemData(row));
  // Only an entry the list was filled with: the item data is never trusted
  // beyond that.
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end() ? entry : nullptr;
}

// Column 1 sorts by address and other values by title; the direction is reduced to 1 or -1 because
// CompareRows multiplies by it.
void CAutoCruiseListCtrl::SortByColumn(int column, int direction) {
  s_direction = direction < 0 ? -1 : 1;
  g_sort = {column == 1 ? 1 : 0, s_direction};
  SortItems(CompareRows, 0);
}

void CAutoCruiseListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
  // Reverses the last direction whichever column is clicked. After a refill, which sorts by title
  // with 1, a first click on Address therefore sorts in descending order.
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem, -s_direction);
  *result = 0;
}

void CAutoCruiseListCtrl::OnDeleteAll(NMHDR*, LRESULT* result) {
  // From here on EntryAt finds no entry, even if it is asked before the list is filled again.
  entries_.clear();
  *result = 0;
}

// ---- Entries ----

BEGIN_MESSAGE_MAP(CAutoCruiseList, CBrowserAutoCruiseOptionPage)
ON_BN_CLICKED(IDC_CRUISE_ADD, OnAdd)
ON_BN_CLICKED(IDC_CRUISE_EDIT, OnEdit)
ON_BN_CLICKED(IDC_CRUISE_DELETE, OnDelete)
END_MESSAGE_MAP()

CAutoCruiseList::CAutoCruiseList(CAutoCruiseManager* manager)
    : CBrowserAutoCruiseOptionPage(IDD_CRUISE_LIST), manager_(manager) {}

BOOL CAutoCruiseList::OnInitDialog() {
  CBrowserAutoCruiseOptionPage::OnInitDialog();
  // Has to come first: the calls on list_ below need the control's window attached.
  list_.SubclassDlgItem(IDC_CRUISE_LIST, this);
  // The check box style must be set before Refill, whose SetCheck calls depend on it.
  list_.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_TRACKSELECT | LVS_EX_FULLROWSELECT |
                         LVS_EX_ONECLICKACTIVATE | 0x10000000);
  list_.SetFocus();
  // Both columns must exist before the rows are filled, and their order is the one CompareRows and
  // SortByColumn count by.
  list_.InsertColumn(0, u"Title", LVCFMT_LEFT, 220);
  list_.InsertColumn(1, u"Address", LVCFMT_LEFT, 400);
  Refill();
  list_.ShowWindow(SW_SHOW);
  return FALSE;  // the list has the focus
}

// Also returns to sorting by ascending title, whatever column the user had chosen.
void CAutoCruiseList::Refill() {
  list_.Fill(manager_);
  list_.SortByColumn(0, 1);
}

void CAutoCruiseList::OnOK() {
  // Ticks are not written when they are clicked; this is where they reach the entries when the
  // user confirms.
  list_.StoreChecks();
  CBrowserAutoCruiseOptionPage::OnOK();
}

void CAutoCruiseList::OnAdd() {
  list_.StoreChecks();
  CString title, display, address;
  const auto texts = Shell_CollectionsHost().get_page_info_texts;
  // If the host has no such hook or it fails, the texts are cleared, so that nothing half filled
  // reaches the sheet.
  if (texts == nullptr || !texts(&title, &display, &address)) title = display = address = u"";
  // A result of 0 means that no entry was added, so the rows and their pointers can stay as they
  // are.
  if (Cruise_AddPageEntry(title, display)) Refill();
}

void CAutoCruiseList::OnEdit() {
  CAutoCruiseEntry* entry = list_.EntryAt(list_.GetNextItem(-1, LVNI_SELECTED));
  if (entry == nullptr) return;
  // Done before the sheet opens, since the Refill after it would set the ticks back to the stored
  // values.
  list_.StoreChecks();
  CAutoCruiseEntrySheet sheet(this);
  // The sheet works on copies; until IDOK the entry itself is untouched, and Cancel simply
  // returns.
  sheet.Show(entry->title, entry->address, entry->depth, entry->flags);
  if (sheet.DoModal() != IDOK) return;
  entry->title = sheet.m_entry.m_title;
  entry->address = sheet.m_entry.m_address;
  entry->depth = sheet.m_link.m_depth;
  entry->flags = sheet.Flags();
  Refill();
}

void CAutoCruiseList::OnDelete() {
  CAutoCruiseEntry* entry = list_.EntryAt(list_.GetNextItem(-1, LVNI_SELECTED));
  if (entry == nullptr) return;
  if (Ask(this, kCruiseDeleteItem) == IDCANCEL) return;
  // Must come before RemoveEntry, because it writes through the pointer of each row, including the
  // one about to be removed.
  list_.StoreChecks();
  if (manager_ != nullptr) manager_->RemoveEntry(entry);
  // Needed at once: the deleted entry's row still holds its old address.
  Refill();
}

// ---- One entry ----

CAutoCruiseOptionEntry::CAutoCruiseOptionEntry() : CBrowserAutoCruiseOptionPage(IDD_CRUISE_ENTRY) {
  PanelEdit(IDC_CRUISE_TITLE);
  PanelEdit(IDC_CRUISE_URL);
}

void CAutoCruiseOptionEntry::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_CRUISE_TITLE, m_title);
  DDX_Text(dx, IDC_CRUISE_URL, m_address);
}

bool CAutoCruiseOptionEntry::IsValid() {
  m_address.TrimLeft(u" \t");
  m_address.TrimRight(u" \t");
  if (m_title.IsEmpty()) return false;
  return m_address.Find(u"http://") == 0 || m_address.Find(u"https://") == 0;
}

BOOL CAutoCruiseOptionEntry::OnApply() {
  // A page that was never opened has no window and no controls to read; its members still hold
  // what Show put there.
  if (m_hWnd != nullptr) UpdateData(TRUE);
  if (IsValid()) return TRUE;
  Tell(this, m_title.IsEmpty() ? kCruiseInvalidName : kCruiseInvalidAddress);
  if (m_hWnd != nullptr) {
    UpdateData(FALSE);  // the trimmed address
    // Puts the focus on the field the message was about; the title is tested first, as in IsValid.
    if (CWnd* edit = GetDlgItem(int(m_title.IsEmpty() ? IDC_CRUISE_TITLE : IDC_CRUISE_URL)))
      edit->SetFocus();
  }
  // FALSE keeps the property sheet open, so the user can correct the text.
  return FALSE;
}

// ---- Storage ----

BEGIN_MESSAGE_MAP(CAutoCruiseOptionFile, CBrowserAutoCruiseOptionPage)
ON_EN_CHANGE(IDC_CRUISE_LIMIT_STEPS, OnStepsChanged)
ON_BN_CLICKED(IDC_CRUISE_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_CRUISE_DELETE_ALL, OnDeleteAll)
END_MESSAGE_MAP()

CAutoCruiseOptionFile::CAutoCruiseOptionFile(CAutoCruiseManager* manager)
    : CBrowserAutoCruiseOptionPage(IDD_CRUISE_FILE), manager_(manager) {
  PanelEdit(IDC_CRUISE_LOCATION);
  PanelEdit(IDC_CRUISE_LIMIT);
}

BOOL CAutoCruiseOptionFile::OnInitDialog() {
  // Setting the steps text below raises EN_CHANGE. Without this mark, OnStepsChanged would replace
  // the stored limit by a whole step: 1000 KB is 7 steps, which would show as 896.
  initialising_ = 1;
  CBrowserAutoCruiseOptionPage::OnInitDialog();
  // The arrows run from 4 to 16 steps, that is from 512 to 2048 KB; smaller limits can still be
  // typed into the limit field.
  SetSpin(this, IDC_CRUISE_LIMIT_SPIN, IDC_CRUISE_LIMIT_STEPS, 4, kLimitMaxKb / kLimitStepKb);
  Limit(this, IDC_CRUISE_LIMIT, 4);
  Limit(this, IDC_CRUISE_LIMIT_STEPS, 4);
  // The arrows stand where the limit lies; the limit itself is shown as
  // stored, not rounded to a step.
  SetDlgItemText(IDC_CRUISE_LIMIT_STEPS, Decimal(m_sizeLimitKb / kLimitStepKb));
  // The arrows turn the steps edit, not the limit edit, and a change there is converted by
  // OnStepsChanged.
  Send(this, IDC_CRUISE_LIMIT_SPIN, UDM_SETPOS32, 0, LPARAM(m_sizeLimitKb / kLimitStepKb));
  initialising_ = 0;
  return TRUE;
}

void CAutoCruiseOptionFile::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_CRUISE_LOCATION, m_location);
  DDX_Text(dx, IDC_CRUISE_LIMIT, m_sizeLimitKb);
}

void CAutoCruiseOptionFile::OnStepsChanged() {
  if (initialising_) return;
  CString steps;
  GetDlgItemText(IDC_CRUISE_LIMIT_STEPS, steps);
  int32_t n = 0;
  // Reads leading digits and stops at the first other character; an empty text gives 0. The test n
  // < 10000 keeps n at or below 99999, so the product with 128 fits in 32 bits. "12" becomes 1536
  // KB.
  for (int i = 0; i < steps.GetLength() && steps[i] >= u'0' && steps[i] <= u'9' && n < 10000; ++i)
    n = n * 10 + (steps[i] - u'0');
  SetDlgItemText(IDC_CRUISE_LIMIT, Decimal(n * kLimitStepKb));
}

void CAutoCruiseOptionFile::OnBrowse() {
  // Fetches what has been typed so far, the limit included; otherwise UpdateData(FALSE) at the end
  // would put older values back into the fields.
  UpdateData(TRUE);
  CString folder = m_location;
  if (!Shell_SplitPathTail(folder, kSeparator).IsEmpty()) folder += kSeparator;
  CFolderChooserDialog chooser(folder, Shell_GetSpecialFolderPath(), 1, this);
  if (chooser.DoModal() != IDOK) return;
  m_location = chooser.m_result;
  UpdateData(FALSE);
}

void CAutoCruiseOptionFile::OnDeleteAll() {
  if (Ask(this, kCruiseDeleteAll) == IDCANCEL) return;
  CString path;
  // Uses the folder shown in the field at this moment, even if it has not been confirmed yet.
  GetDlgItemText(IDC_CRUISE_LOCATION, path);
  // The names below are appended directly: without the separator, "\Cache" would give
  // "\Cacheqz3psc.dat". The test for empty comes first because the index of the last character
  // would be -1.
  if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\') path += kSeparator;
  DeleteFileW(path + u"qz3psc.dat");
  Shell_DeleteFolderTree(path + u"http\\");
  Shell_DeleteFolderTree(path + u"https\\");
}

void CAutoCruiseOptionFile::OnOK() {
  UpdateData(TRUE);
  // Zero and negative limits do not mean "no limit"; they become the default. Confirmed values
  // thus lie between 1 and 2048.
  if (m_sizeLimitKb < 1) m_sizeLimitKb = CRUISE_DEFAULT_LIMIT_KB;
  if (m_sizeLimitKb >= kLimitMaxKb) m_sizeLimitKb = kLimitMaxKb;
  const CString clean = Shell_CleanFolderPath(m_location);
  // A text that names no folder keeps the folder there was.
  if (!clean.IsEmpty()) {
    m_location = clean;
  } else if (manager_ != nullptr) {
    m_location = manager_->GetSaveFolder();
  }
  CBrowserAutoCruiseOptionPage::OnOK();
}

// ---- Filter and Link ----

CAutoCruiseOptionFilter::CAutoCruiseOptionFilter()
    : CBrowserAutoCruiseOptionPage(IDD_CRUISE_FILTER) {}

void CAutoCruiseOptionFilter::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < kCruiseFilterBoxes; ++i) DDX_Check(dx, int(kFilterBoxes[i]), m_checks[i]);
}

// Reads the boxes only if the page was opened; otherwise m_checks keeps what SetFlags put there
// and Flags() returns those options unchanged.
void CAutoCruiseOptionFilter::OnOK() {
  if (m_hWnd != nullptr) UpdateData(TRUE);
  CBrowserAutoCruiseOptionPage::OnOK();
}

// Takes the full set of flags and picks out the boxes of this page, so the callers can give both
// pages the same value.
void CAutoCruiseOptionFilter::SetFlags(uint32_t flags) {
  ChecksOfFlags(flags, 0, kCruiseFilterBoxes, m_checks);
}

uint32_t CAutoCruiseOptionFilter::Flags() const {
  return FlagsOfChecks(m_checks, 0, kCruiseFilterBoxes);
}

CAutoCruiseOptionLink::CAutoCruiseOptionLink() : CBrowserAutoCruiseOptionPage(IDD_CRUISE_LINK) {}

BOOL CAutoCruiseOptionLink::OnInitDialog() {
  CBrowserAutoCruiseOptionPage::OnInitDialog();
  SetSpin(this, IDC_CRUISE_DEPTH_SPIN, IDC_CRUISE_DEPTH, 0, kMaxDepth);
  // Setting the position also writes it into the depth edit, through UDS_SETBUDDYINT. A stored
  // depth of 9 puts the arrows at 5 and the edit too.
  Send(this, IDC_CRUISE_DEPTH_SPIN, UDM_SETPOS32, 0, LPARAM(std::clamp(m_depth, 0, kMaxDepth)));
  Limit(this, IDC_CRUISE_DEPTH, 3);
  // Puts the stored depth back, so a 9 is still shown as 9; moved above the spin calls, this line
  // would lose its effect.
  SetDlgItemText(IDC_CRUISE_DEPTH, Decimal(m_depth));
  return TRUE;
}

void CAutoCruiseOptionLink::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_CRUISE_DEPTH, m_depth);
  for (int i = 0; i < kLinkBoxCount; ++i) DDX_Check(dx, int(kLinkBoxes[i]), m_checks[i]);
}

void CAutoCruiseOptionLink::OnOK() {
  if (m_hWnd != nullptr) UpdateData(TRUE);
  CBrowserAutoCruiseOptionPage::OnOK();
}

void CAutoCruiseOptionLink::SetFlags(uint32_t flags) {
  ChecksOfFlags(flags, kCruiseFilterBoxes, kLinkBoxCount, m_checks);
}

// Yields the Link boxes' flags only; a caller must OR them with the Filter page's to get the whole
// set.
uint32_t CAutoCruiseOptionLink::Flags() const {
  return FlagsOfChecks(m_checks, kCruiseFilterBoxes, kLinkBoxCount);
}

// ---- Schedule ----

BEGIN_MESSAGE_MAP(CAutoCruiseOptionSchedule, CBrowserAutoCruiseOptionPage)
ON_BN_CLICKED(IDC_CRUISE_REGULAR, OnRegularClicked)
END_MESSAGE_MAP()

CAutoCruiseOptionSchedule::CAutoCruiseOptionSchedule(const CruiseSchedule& schedule)
    : CBrowserAutoCruiseOptionPage(IDD_CRUISE_SCHEDULE), m_schedule(schedule) {}

void CAutoCruiseOptionSchedule::EnableTimes(bool on) {
  // Relies on the seven day boxes having consecutive ids from Monday on, as in the template.
  for (UINT id = IDC_CRUISE_MONDAY; id < IDC_CRUISE_MONDAY + 7; ++id)
    if (CWnd* box = GetDlgItem(int(id))) box->EnableWindow(on ? TRUE : FALSE);
  for (UINT id : {IDC_CRUISE_HOUR, IDC_CRUISE_MINUTE})
    if (CWnd* combo = GetDlgItem(int(id))) combo->EnableWindow(on ? TRUE : FALSE);
}

BOOL CAutoCruiseOptionSchedule::OnInitDialog() {
  CBrowserAutoCruiseOptionPage::OnInitDialog();
  // Hours are added from 0 to 23, so an item's index is the hour itself. The selection below and
  // OnOK both count on that.
  for (int hour = 0; hour < 24; ++hour) {
    CString text;
    text.Format(u"%2d", hour);
    Send(this, IDC_CRUISE_HOUR, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  // Twelve items in steps of five, so an item's index is the minute divided by 5.
  for (int minute = 0; minute < 60; minute += 5) {
    CString text;
    text.Format(u"%02d", minute);
    Send(this, IDC_CRUISE_MINUTE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  CheckDlgButton(IDC_CRUISE_REGULAR, m_schedule.enabled ? BST_CHECKED : BST_UNCHECKED);
  EnableTimes(m_schedule.enabled != 0);
  Send(this, IDC_CRUISE_HOUR, CB_SETCURSEL, WPARAM(m_schedule.hour));
  // Rounds down to a listed step: a stored minute of 37 selects index 7, shown as "35", and OK
  // then stores 35.
  Send(this, IDC_CRUISE_MINUTE, CB_SETCURSEL, WPARAM(m_schedule.minute / 5));
  for (int day = 0; day < 7; ++day)
    CheckDlgButton(int(IDC_CRUISE_MONDAY + UINT(day)),
                   m_schedule.days[day] ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CAutoCruiseOptionSchedule::OnRegularClicked() {
  // The check box has already changed its own state when the click arrives, so this reads the new
  // one.
  EnableTimes(IsDlgButtonChecked(IDC_CRUISE_REGULAR) == BST_CHECKED);
}

void CAutoCruiseOptionSchedule::OnOK() {
  m_schedule.enabled = IsDlgButtonChecked(IDC_CRUISE_REGULAR) == BST_CHECKED ? 1 : 0;
  // No choice (-1) keeps the stored value.
  const auto hour = int16_t(Send(this, IDC_CRUISE_HOUR, CB_GETCURSEL));
  const auto step = int16_t(Send(this, IDC_CRUISE_MINUTE, CB_GETCURSEL));
  if (hour >= 0) m_schedule.hour = hour;
  if (step >= 0) m_schedule.minute = int16_t(step * 5);
  bool any = false;
  for (int day = 0; day < 7; ++day) {
    m_schedule.days[day] =
        IsDlgButtonChecked(int(IDC_CRUISE_MONDAY + UINT(day))) == BST_CHECKED ? 1 : 0;
    any = any || m_schedule.days[day] != 0;
  }
  // A notice and no refusal: the page goes on to close, and the schedule is kept as enabled with
  // no day set.
  if (m_schedule.enabled && !any) Tell(this, kCruiseNoDays);
  CBrowserAutoCruiseOptionPage::OnOK();
}

// ---- The sheets ----

namespace {

// The schedule starts zeroed, so a field the read does not fill counts as off.
CruiseSchedule ReadSchedule() {
  CruiseSchedule schedule{};
  Cruise_ReadSchedule(&schedule);
  return schedule;
}

}  // namespace

// The pages are members of the sheet, so they live as long as the sheet that AddPage hands them
// to. Without a manager they keep their own starting values.
CAutoCruiseOptionSheet::CAutoCruiseOptionSheet(CAutoCruiseManager* manager, CWnd* parent)
    : CBrowserPropertySheet(u"", parent, 0),
      m_list(manager),
      m_file(manager),
      m_schedule(ReadSchedule()) {
  // The mark is set before the page joins the sheet; the entry sheet uses the same Filter and Link
  // classes without setting it.
  for (CBrowserAutoCruiseOptionPage* page :
       std::initializer_list<CBrowserAutoCruiseOptionPage*>{&m_list, &m_file, &m_filter, &m_link,
                                                            &m_schedule}) {
    page->m_inSettingsSheet = 1;
    AddPage(page);
  }
  if (manager != nullptr) {
    m_file.m_location = manager->GetSaveFolder();
    m_file.m_sizeLimitKb = manager->m_sizeLimitKb;
    m_link.m_depth = manager->m_defaultDepth;
    m_filter.SetFlags(manager->GetDefaultFlags());
    m_link.SetFlags(manager->GetDefaultFlags());
  }
}

CAutoCruiseEntrySheet::CAutoCruiseEntrySheet(CWnd* parent) : CBrowserPropertySheet(u"", parent, 0) {
  AddPage(&m_entry);
  AddPage(&m_filter);
  AddPage(&m_link);
}

// Call this before DoModal: the pages copy these members into their controls when they are
// created.
void CAutoCruiseEntrySheet::Show(const CString& title, const CString& address, int32_t depth,
                                 uint32_t flags) {
  m_entry.m_title = title;
  m_entry.m_address = address;
  m_link.m_depth = depth;
  m_filter.SetFlags(flags);
  m_link.SetFlags(flags);
}

namespace {

// Writes the index after the user changed the entries or the settings; a
// failure is told, since what was just set up lives only in memory now.
// (The write at exit says nothing: every change was written, or told, at
// one of these occasions.)
void SaveIndexTelling(CAutoCruiseManager* manager) {
  if (!manager->SaveIndex()) Shell_TellCannotSave(nullptr);
}

}  // namespace

// Returns 0 only when there is no manager; Cancel and OK both return 1, so the result does not
// tell whether anything changed.
int Cruise_ShowOptionSheet() {
  CAutoCruiseManager* manager = Cruise_Manager();
  if (manager == nullptr) return 0;
  Port_ShowInputPanel(0);
  CAutoCruiseOptionSheet sheet(manager);
  ModalBegin();
  const auto answer = sheet.DoModal();
  ModalEnd();
  if (answer != IDOK) return 1;
  int32_t limit = sheet.m_file.m_sizeLimitKb;
  // Repeats the page's check, because a Storage page that was never opened has not run its OnOK.
  if (limit < 1) limit = CRUISE_DEFAULT_LIMIT_KB;
  const int32_t depth = std::max(sheet.m_link.m_depth, 0);
  const CString& location = sheet.m_file.m_location;
  manager->SetSaveFolder(location, Shell_GetStorageCardOfPath(location));
  manager->m_sizeLimitKb = limit;
  manager->m_defaultDepth = depth;
  // Each page returns just its own boxes, so both parts are needed for the full set of defaults.
  manager->SetDefaultFlags(sheet.m_filter.Flags() | sheet.m_link.Flags());
  // Comes after the setters, so that the written index holds the new values; the schedule is
  // stored separately below.
  SaveIndexTelling(manager);
  Cruise_WriteSchedule(sheet.m_schedule.m_schedule);
  return 1;
}

// Returns 1 only if an entry was stored, which the list page takes as its sign to refill.
int Cruise_AddPageEntry(const CString& title, const CString& address) {
  CAutoCruiseManager* manager = Cruise_Manager();
  if (manager == nullptr) return 0;
  const CString shown = DisplayForm(address);
  CAutoCruiseEntrySheet sheet;
  // A new entry starts with the manager's default depth and options, which the user can change for
  // this entry alone.
  sheet.Show(title, shown, manager->m_defaultDepth, manager->GetDefaultFlags());
  // IsValid is asked again here and also leaves the address trimmed for AddEntry.
  if (sheet.DoModal() != IDOK || !sheet.m_entry.IsValid()) return 0;
  const int32_t depth = std::max(sheet.m_link.m_depth, 0);
  const uint32_t flags = sheet.Flags();
  int replace = 0;
  if (manager->HasEntryForUrl(shown)) {
    if (Shell_DialogMessageBox(nullptr, kCruiseOverwrite, kCruiseSheetCaption, kQuestion) ==
        IDCANCEL)
      return 0;
    // Tells AddEntry that the user agreed to replace the entry found; Cancel above leaves the old
    // one as it was.
    replace = 1;
  }
  manager->AddEntry(sheet.m_entry.m_title, sheet.m_entry.m_address, depth, flags, 0, replace);
  SaveIndexTelling(manager);
  return 1;
}

// ---- Templates ----

namespace {

using namespace template_styles;

// Not marked visible, since the property sheet shows and hides its pages itself.
constexpr uint32_t kPage = WS_CHILD;
constexpr uint32_t kCheck = kTab | BS_AUTOCHECKBOX;
constexpr uint32_t kGroup = kVisible | BS_GROUPBOX;
constexpr uint32_t kNumber = kEdit | ES_NUMBER;
// UDS_SETBUDDYINT makes the arrows write their position into the edit given by SetSpin.
constexpr uint32_t kSpin = kVisible | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
// Single selection lets Edit and Delete ask for one selected row, and the selection stays visible
// when the focus moves to those buttons.
constexpr uint32_t kList = kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

constexpr AfxDialogItem kListItems[] = {
    {WC_LISTVIEW, u"", IDC_CRUISE_LIST, kList, 4, 4, 154, 100},
    {WC_BUTTON, u"Add", IDC_CRUISE_ADD, kButton, 4, 108, 44, 12},
    {WC_BUTTON, u"Edit", IDC_CRUISE_EDIT, kButton, 58, 108, 44, 12},
    {WC_BUTTON, u"Delete", IDC_CRUISE_DELETE, kButton, 112, 108, 44, 12},
};

// The OK and Cancel buttons exist but have the visible style removed, so the page shows only its
// two fields.
constexpr AfxDialogItem kEntryItems[] = {
    {WC_STATIC, u"Title: ", kStatic, kVisible, 4, 6, 40, 9},
    {WC_EDIT, u"", IDC_CRUISE_TITLE, kEdit, 4, 16, 154, 12},
    {WC_STATIC, u"Address:", kStatic, kVisible, 4, 34, 40, 9},
    {WC_EDIT, u"", IDC_CRUISE_URL, kEdit, 4, 44, 154, 12},
    {WC_BUTTON, u"OK", IDOK, kDefault & ~uint32_t(WS_VISIBLE), 40, 64, 32, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton & ~uint32_t(WS_VISIBLE), 88, 64, 32, 12},
};

constexpr AfxDialogItem kFilterItems[] = {
    {WC_BUTTON, u"Ignore images", IDC_CRUISE_NO_IMAGES, kCheck, 6, 8, 150, 10},
    {WC_BUTTON, u"Ignore external CSS", IDC_CRUISE_NO_CSS, kCheck, 6, 22, 150, 10},
    {WC_BUTTON, u"Ignore external script", IDC_CRUISE_NO_SCRIPT, kCheck, 6, 36, 150, 10},
    {WC_BUTTON, u"Ignore plug-ins", IDC_CRUISE_NO_PLUGINS, kCheck, 6, 50, 150, 10},
};

constexpr AfxDialogItem kLinkItems[] = {
    {WC_STATIC, u"Depth: ", kStatic, kVisible, 6, 8, 30, 9},
    {WC_EDIT, u"", IDC_CRUISE_DEPTH, kNumber, 38, 6, 24, 12},
    {UPDOWN_CLASS, u"", IDC_CRUISE_DEPTH_SPIN, kSpin, 62, 6, 9, 12},
    {WC_BUTTON, u"Ignore external links", IDC_CRUISE_NO_EXTERNAL, kCheck, 6, 24, 150, 10},
    {WC_BUTTON, u"Ignore upper-level links", IDC_CRUISE_NO_UPPER, kCheck, 6, 37, 150, 10},
    {WC_BUTTON, u"Ignore lower-level links", IDC_CRUISE_NO_LOWER, kCheck, 6, 50, 150, 10},
    {WC_BUTTON, u"Ignore <meta name=\"robots\">", IDC_CRUISE_NO_META_ROBOTS, kCheck, 6, 63, 150,
     10},
    {WC_BUTTON, u"Ignore robots.txt", IDC_CRUISE_NO_ROBOTS_TXT, kCheck, 6, 76, 150, 10},
};

// The steps edit has no visible style and is one unit in size: it serves as the arrows' partner,
// and its changes are turned into KB for the limit field.
constexpr AfxDialogItem kFileItems[] = {
    {WC_STATIC, u"Location:", kStatic, kVisible, 6, 12, 40, 9},
    {WC_EDIT, u"", IDC_CRUISE_LOCATION, kEdit, 6, 22, 150, 12},
    {WC_BUTTON, u"Browse", IDC_CRUISE_BROWSE, kButton, 6, 38, 44, 12},
    {WC_BUTTON, u"Delete All", IDC_CRUISE_DELETE_ALL, kButton, 104, 38, 52, 12},
    {WC_BUTTON, u"Save to", kStatic, kGroup, 2, 1, 158, 56},
    {WC_STATIC, u"Stop when it gets less than:", kStatic, kVisible, 6, 70, 150, 9},
    {WC_EDIT, u"", IDC_CRUISE_LIMIT, kNumber, 6, 81, 30, 12},
    {UPDOWN_CLASS, u"", IDC_CRUISE_LIMIT_SPIN, kSpin, 36, 81, 9, 12},
    {WC_EDIT, u"", IDC_CRUISE_LIMIT_STEPS, ES_NUMBER, 0, 0, 1, 1},
    {WC_STATIC, u"KB", kStatic, kVisible, 48, 83, 14, 9},
    {WC_BUTTON, u"Size limit", kStatic, kGroup, 2, 59, 158, 40},
};

// The day boxes run from Monday as IDC_CRUISE_MONDAY + 0 to + 6, matching the index into the
// schedule's days; changing an id here breaks the loops over them.
constexpr AfxDialogItem kScheduleItems[] = {
    {WC_BUTTON, u"Enable regular Auto-Cruise", IDC_CRUISE_REGULAR, kCheck, 6, 6, 150, 10},
    {WC_STATIC, u"Start at: ", kStatic, kVisible, 6, 24, 36, 9},
    {WC_COMBOBOX, u"", IDC_CRUISE_HOUR, kDropList, 44, 22, 30, 80},
    {WC_STATIC, u":", kStatic, kVisible, 77, 24, 4, 9},
    {WC_COMBOBOX, u"", IDC_CRUISE_MINUTE, kDropList, 84, 22, 30, 80},
    {WC_BUTTON, u"Mon", IDC_CRUISE_MONDAY, kCheck, 8, 52, 34, 10},
    {WC_BUTTON, u"Tue", IDC_CRUISE_MONDAY + 1, kCheck, 46, 52, 34, 10},
    {WC_BUTTON, u"Wed", IDC_CRUISE_MONDAY + 2, kCheck, 84, 52, 34, 10},
    {WC_BUTTON, u"Thu", IDC_CRUISE_MONDAY + 3, kCheck, 122, 52, 34, 10},
    {WC_BUTTON, u"Fri", IDC_CRUISE_MONDAY + 4, kCheck, 8, 66, 34, 10},
    {WC_BUTTON, u"Sat", IDC_CRUISE_MONDAY + 5, kCheck, 46, 66, 34, 10},
    {WC_BUTTON, u"Sun", IDC_CRUISE_MONDAY + 6, kCheck, 84, 66, 34, 10},
    {WC_BUTTON, u"Day of the week", kStatic, kGroup, 2, 40, 158, 42},
};

// Gives the table and its length together, so the count follows when an item is added. It works on
// arrays only: with a pointer, sizeof would give a wrong count.
#define LARK_ITEMS(items) items, int32_t(sizeof items / sizeof items[0])
constexpr AfxDialogTemplate kTemplates[] = {
    {IDD_CRUISE_LIST, u"Entries", kPage, 162, 124, LARK_ITEMS(kListItems)},
    {IDD_CRUISE_ENTRY, u"Entries", kPage, 162, 80, LARK_ITEMS(kEntryItems)},
    {IDD_CRUISE_FILE, u"Storage", kPage, 162, 102, LARK_ITEMS(kFileItems)},
    {IDD_CRUISE_FILTER, u"Filter", kPage, 162, 66, LARK_ITEMS(kFilterItems)},
    {IDD_CRUISE_LINK, u"Link", kPage, 162, 90, LARK_ITEMS(kLinkItems)},
    {IDD_CRUISE_SCHEDULE, u"Schedule", kPage, 162, 86, LARK_ITEMS(kScheduleItems)},
};
#undef LARK_ITEMS

}  // namespace

// The table is static and must not be freed by the caller; count is written without a test and so
// must not be null.
const AfxDialogTemplate* Shell_CruiseSheetTemplates(int32_t* count) {
  *count = int32_t(sizeof kTemplates / sizeof kTemplates[0]);
  return kTemplates;
}
