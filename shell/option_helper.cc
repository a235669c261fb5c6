// The Helper page with its Add External Applications dialog, and the
// plug-in list it holds beside the external-application list.
#include <string>

#include "device/dates.h"
#include "device/device.h"
#include "device/framework/controls.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "shell/main_frame.h"
#include "shell/option_controls.h"
#include "shell/option_sheet.h"
#include "shell/preferences.h"

using namespace options;

namespace {

// Loads the mail and helper settings into the page's controls and writes them back on OK, with two
// lists sharing one area. Switching between them stores the list being left and reloads the one
// coming up, so part of the work is done before OK. In the plug-in list a row carries an index
// into entries_, which lets sorting move rows while the entries stay put, and Apply turns the
// ticks into plug-in state and tells whether a restart is needed. The add dialog hands back the
// chosen extension in m_result.
struct PluginSort {
  const std::vector<CPluginListCtrl::Entry>* entries;
  int column;
  int direction;
};
// ComparePlugins takes its context from here. The entries pointer is null outside SortByColumn, so
// the callback must not run at another time.
PluginSort g_plugin_sort = {};  // the sort under way
int g_plugin_direction = 1;     // one direction for every plug-in list

// Column numbers follow the InsertColumn calls in Init; 0 and unknown numbers give the name.
const std::string& PluginColumn(const CPluginEntry& plugin, int column) {
  switch (column) {
    case 1:
      return plugin.m_description;
    case 2:
      return plugin.m_suffixes;
    case 3:
      return plugin.m_mimeTypes;
    default:
      return plugin.m_name;
  }
}

// The arguments are row data, that is indexes into entries_, not row numbers. One out of range
// compares as equal.
int ComparePlugins(LPARAM a, LPARAM b, LPARAM) {
  const auto& entries = *g_plugin_sort.entries;
  if (size_t(a) >= entries.size() || size_t(b) >= entries.size()) return 0;
  const std::u16string x = Dev_Utf8ToUtf16(PluginColumn(*entries[size_t(a)].plugin, g_plugin_sort.column));
  const std::u16string y = Dev_Utf8ToUtf16(PluginColumn(*entries[size_t(b)].plugin, g_plugin_sort.column));
  const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREKANATYPE,
                               x.c_str(), int(x.size()), y.c_str(), int(y.size()));
  // CompareStringW answers 1, 2 or 3 for less, equal or greater, so taking away 2 gives the -1, 0
  // or 1 a sort callback returns. With direction -1 a smaller x becomes (1 - 2) * -1 = 1 and lands
  // after y.
  return (r - 2) * g_plugin_sort.direction;
}

}  // namespace

// ---- The plug-in list ----

BEGIN_MESSAGE_MAP(CPluginListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, OnItemChanged)
ON_NOTIFY_REFLECT(LVN_KEYDOWN, OnKeyDown)
ON_MESSAGE(WM_PLUGIN_TOGGLE, OnToggle)
END_MESSAGE_MAP()

CPluginList* CPluginListCtrl::List() const {
  if (source_) return source_;
  EngineInstance* engine = Shell_GetEngine();
  return engine ? Plg_PluginListOf(engine) : nullptr;
}

// The check-box style and the columns have to be there before Fill sets ticks and column texts.
void CPluginListCtrl::Init() {
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  SetFocus();
  InsertColumn(0, u"Name", LVCFMT_LEFT, 170);
  InsertColumn(1, u"Explanation", LVCFMT_LEFT, 200);
  InsertColumn(2, u"Extension", LVCFMT_LEFT, 180);
  InsertColumn(3, u"MIME-type", LVCFMT_LEFT, 180);
  Fill();
  SortByColumn(0, 1);
  ShowWindow(SW_SHOW);
}

void CPluginListCtrl::Fill() {
  // Inserting rows and setting ticks send LVN_ITEMCHANGED before the row's entry exists, so
  // OnItemChanged ignores them while this is set.
  filling_ = true;
  DeleteAllItems();
  entries_.clear();
  if (CPluginList* list = List()) {
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      CPluginEntry* plugin = list->GetAt(i);
      // The tick shows the stored flag, not the running state. The two can differ, since Apply
      // stores the flag of a newly ticked plug-in and asks for a restart.
      const int enabled = plugin->ReadEnabledFlag() ? 1 : 0;
      const int row = InsertItem(GetItemCount(), Dev_Utf8ToUtf16(plugin->m_name).c_str());
      if (row < 0) continue;
      SetItemText(row, 1, Dev_Utf8ToUtf16(plugin->m_description).c_str());
      SetItemText(row, 2, Dev_Utf8ToUtf16(plugin->m_suffixes).c_str());
      SetItemText(row, 3, Dev_Utf8ToUtf16(plugin->m_mimeTypes).c_str());
      // The size before push_back is the index the new entry will get. The third entry gets 2 and
      // keeps it wherever sorting moves its row.
      SetItemData(row, DWORD_PTR(entries_.size()));
      SetCheck(row, enabled);
      entries_.push_back({plugin, enabled});
    }
  }
  filling_ = false;
}

// A positive or negative direction is stored and used as it is. Zero uses the stored one and flips
// it afterwards, so with 1 stored two such calls sort ascending, then descending.
void CPluginListCtrl::SortByColumn(int column, int direction) {
  if (direction != 0) g_plugin_direction = direction > 0 ? 1 : -1;
  g_plugin_sort = {&entries_, column, g_plugin_direction};
  SortItems(ComparePlugins, 0);
  g_plugin_sort = {};
  if (direction == 0) g_plugin_direction = -g_plugin_direction;
}

void CPluginListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  *result = 0;
}

// The range check covers the -1 of a missing selection mark and a posted row that has gone by the
// time it arrives.
void CPluginListCtrl::Toggle(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetCheck(row, !GetCheck(row));  // the entry follows through LVN_ITEMCHANGED
}

void CPluginListCtrl::OnClick(NMHDR* header, LRESULT* result) {
  const auto* click = reinterpret_cast<NMLISTVIEW*>(header);
  *result = 0;
  // The list flips a tap on the box itself; a tap elsewhere on the row
  // flips it here, after the tap is done.
  constexpr int kBoxWidth = 16;
  // iItem is -1 when the tap hit no row. Taps left of the scaled box width are left to the list,
  // since a second flip here would undo its own.
  if (click->iItem < 0 || click->ptAction.x < ScaleX(kBoxWidth)) return;
  PostMessage(WM_PLUGIN_TOGGLE, WPARAM(click->iItem));
}

LRESULT CPluginListCtrl::OnToggle(WPARAM row, LPARAM) {
  Toggle(int(row));
  return 0;
}

void CPluginListCtrl::OnItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  if (filling_ || change->iItem < 0 || !(change->uChanged & LVIF_STATE)) return;
  const size_t at = size_t(GetItemData(change->iItem));
  if (at < entries_.size()) entries_[at].enabled = GetCheck(change->iItem) ? 1 : 0;
}

void CPluginListCtrl::OnKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey != VK_RETURN) return;
  Toggle(GetSelectionMark());
}

BOOL CPluginListCtrl::PreTranslateMessage(MSG* message) {
  // Enter flips on its press; its release goes nowhere.
  if (message->message == WM_KEYUP && message->wParam == VK_RETURN) return TRUE;
  return CListCtrl::PreTranslateMessage(message);
}

// Returns 1 when a plug-in whose stored flag was off is now ticked, since turning on waits for a
// restart. A second call finds the flag written and returns 0, so callers set m_restartNeeded on 1
// and do not copy the result.
int CPluginListCtrl::Apply() {
  int restart = 0;
  for (int row = 0; row < GetItemCount(); ++row) {
    const size_t at = size_t(GetItemData(row));
    if (at >= entries_.size()) continue;
    CPluginEntry* plugin = entries_[at].plugin;
    const int ticked = GetCheck(row) ? 1 : 0;
    if (!ticked && plugin->IsEnabled()) {
      // Off at once: its types go and its library is let go.
      plugin->SetEnabled(0, 1);
      Plg_DestroyPluginInstances(plugin->m_host, plugin->m_plugin);
    }
    // The old flag has to be read before the next line overwrites it, or the restart would go
    // unnoticed.
    if (ticked && !plugin->ReadEnabledFlag()) restart = 1;
    plugin->WriteEnabledFlag(ticked);
  }
  return restart;
}

// ---- Helper ----

namespace {
// The positions are the values of m_shownList: 0 for external applications, 1 for plug-ins.
constexpr const char16_t* kSwitchEntries[] = {u"External application", u"Plug-in"};
constexpr char16_t kBlanks[] = u" \t";
}  // namespace

// Empty text counts as blank too, because no character outside the set is found in it.
bool Shell_IsBlankCommand(const CString& text) {
  return text.Str().find_first_not_of(kBlanks) == std::u16string::npos;
}

IMPLEMENT_DYNCREATE(CBrowserOptionHelper, CBrowserOptionPage)

BEGIN_MESSAGE_MAP(CBrowserOptionHelper, CBrowserOptionPage)
ON_BN_CLICKED(IDC_USE_USER_MAIL, OnUserMailClicked)
ON_CBN_SELCHANGE(IDC_HELPER_SWITCH, OnSwitch)
ON_BN_CLICKED(IDC_EXT_APP_ADD, OnAdd)
ON_BN_CLICKED(IDC_EXT_APP_DELETE, OnDelete)
END_MESSAGE_MAP()

CBrowserOptionHelper::CBrowserOptionHelper() : CBrowserOptionPage(IDD_OPTION_HELPER) {
  PanelEdit(IDC_MAIL_COMMAND);
}

BOOL CBrowserOptionHelper::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  int32_t mailto = 0, user_mail = 0;
  Shell_GetMailOptions(&mailto, &user_mail);
  Check(this, IDC_ENABLE_MAILTO, mailto);
  Check(this, IDC_USE_USER_MAIL, user_mail);
  SetDlgItemText(IDC_MAIL_COMMAND, Shell_GetUserMailCommandLine());
  for (const char16_t* entry : kSwitchEntries) ListAdd(this, IDC_HELPER_SWITCH, entry);
  if (m_extApps.SubclassDlgItem(IDC_EXT_APP_LIST, this)) {
    Shell_FillOwnExtensions(&m_extApps.m_own);
    m_extApps.m_registered = Shell_GetRegisteredExtAssocs().Str();
    m_extApps.Init();
  }
  if (m_plugins.SubclassDlgItem(IDC_PLUGIN_LIST, this)) m_plugins.Init();
  ListSelect(this, IDC_HELPER_SWITCH, m_shownList);
  ShowList();
  return TRUE;
}

void CBrowserOptionHelper::CommitExtApps() {
  if (!m_extApps.m_hWnd) return;
  m_extApps.Save();
  Shell_SetRegisteredExtAssocs(CString(m_extApps.m_registered));
}

// Stores the list being left, then swaps visibility, then reloads the list coming up. m_shownList
// must already name the new list when this is called.
void CBrowserOptionHelper::ShowList() {
  const bool plugins = m_shownList == 1;
  if (plugins) {
    CommitExtApps();
  } else if (m_plugins.m_hWnd && m_plugins.Apply()) {
    m_restartNeeded = 1;
  }
  if (m_extApps.m_hWnd) m_extApps.ShowWindow(plugins ? SW_HIDE : SW_SHOW);
  if (m_plugins.m_hWnd) m_plugins.ShowWindow(plugins ? SW_SHOW : SW_HIDE);
  for (int id : {IDC_EXT_APP_ADD, IDC_EXT_APP_DELETE})
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(plugins ? SW_HIDE : SW_SHOW);
  if (plugins) {
    if (m_plugins.m_hWnd) m_plugins.Fill();
  } else if (m_extApps.m_hWnd) {
    m_extApps.m_registered = Shell_GetRegisteredExtAssocs().Str();
    m_extApps.Refresh();
  }
}

void CBrowserOptionHelper::OnSwitch() {
  const int chosen = ListChoice(this, IDC_HELPER_SWITCH);
  if (chosen < 0 || chosen == m_shownList) return;
  m_shownList = chosen;
  ShowList();
}

void CBrowserOptionHelper::OnUserMailClicked() {
  if (!Checked(this, IDC_ENABLE_MAILTO) || !Checked(this, IDC_USE_USER_MAIL)) return;
  if (!Shell_IsBlankCommand(Text(this, IDC_MAIL_COMMAND))) return;
  Shell_DialogMessageBoxById(this, IDS_OPT_NO_MAIL, IDS_OPT_START_APPLICATION,
                             MB_OK | MB_ICONEXCLAMATION);
  Check(this, IDC_USE_USER_MAIL, 0);
}

void CBrowserOptionHelper::OnAdd() {
  CAddExternalAppDialog add(this);
  // m_result is filled as the selection moves, so it can hold an extension after a cancel as well;
  // IDOK decides.
  if (add.DoModal() == IDOK && !add.m_result.IsEmpty()) m_extApps.AddExtension(add.m_result.Str());
}

void CBrowserOptionHelper::OnDelete() {
  m_extApps.DeleteSelected();
}

void CBrowserOptionHelper::OnOK() {
  const int mailto = Checked(this, IDC_ENABLE_MAILTO);
  int user_mail = Checked(this, IDC_USE_USER_MAIL);
  Shell_SetMailOptions(mailto, user_mail);
  // With the plug-in list up, ShowList has already stored the external applications on the way
  // there.
  if (m_shownList == 0) CommitExtApps();
  if (m_plugins.m_hWnd && m_plugins.Apply()) m_restartNeeded = 1;
  CBrowserOptionPage::OnOK();
  const CString command = Text(this, IDC_MAIL_COMMAND);
  // With both boxes ticked and a command of blanks, user_mail drops from 1 to 0 and m_mailNotice
  // records it. The second Shell_SetMailOptions then replaces the values stored at the start.
  if (mailto && user_mail && Shell_IsBlankCommand(command)) {
    user_mail = 0;
    m_mailNotice = 1;
  }
  Shell_SetMailOptions(mailto, user_mail);
  Shell_SetUserMailCommandLine(command);
}

// ---- Add External Applications ----

BEGIN_MESSAGE_MAP(CAddExternalAppDialog, COptionSubDialog)
ON_CBN_SELCHANGE(IDC_ADD_EXTENSION, OnSelectionChanged)
END_MESSAGE_MAP()

CAddExternalAppDialog::CAddExternalAppDialog(CWnd* parent)
    : COptionSubDialog(IDD_ADD_EXTERNAL_APP, parent) {}

BOOL CAddExternalAppDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  if (!GetDlgItem(IDC_ADD_EXTENSION)) {
    Shell_DialogMessageBox(this, u"Insufficient memory.", u"Browser Error", MB_OK | MB_ICONSTOP);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  Send(this, IDC_ADD_EXTENSION, CB_RESETCONTENT);
  candidates_.clear();
  ShellOwnExtensions own;
  Shell_FillOwnExtensions(&own);
  const int32_t count = Shell_ListUnregisteredExtensions(
      own, Shell_GetRegisteredExtAssocs().Str(), u"Larkspan33.exe", &candidates_);
  if (count <= 0) {
    Shell_DialogMessageBox(this, u"All suffixes are associated with applications.", u"Add Helper",
                           MB_OK | MB_ICONEXCLAMATION);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  for (const CExtAppEntry& candidate : candidates_)
    ListAdd(this, IDC_ADD_EXTENSION, candidate.extension.c_str());
  ListSelect(this, IDC_ADD_EXTENSION, 0);
  // Fills the fields and m_result for the first entry, so OK without a new choice returns it.
  OnSelectionChanged();
  CreateMenuBar();
  return TRUE;
}

void CAddExternalAppDialog::OnSelectionChanged() {
  const int chosen = ListChoice(this, IDC_ADD_EXTENSION);
  if (chosen < 0) return;
  CString text;
  const int length = int(Send(this, IDC_ADD_EXTENSION, CB_GETLBTEXTLEN, WPARAM(chosen)));
  Send(this, IDC_ADD_EXTENSION, CB_GETLBTEXT, WPARAM(chosen),
       reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
  // The match is by text and not by position, so it holds even if the box orders its entries
  // itself.
  for (const CExtAppEntry& candidate : candidates_) {
    if (candidate.extension != text.Str()) continue;
    SetDlgItemText(IDC_ADD_FILE_TYPE, CString(candidate.description));
    SetDlgItemText(IDC_ADD_APPLICATION, CString(candidate.application));
    m_result = CString(candidate.extension);
    return;
  }
}

void CAddExternalAppDialog::OnOK() {
  Close(IDOK);
}
