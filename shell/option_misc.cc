// The Network page with its No-Proxy Host Setting dialog, and the Misc page
// with its Misc - Advanced and Edit User-Agent dialogs.
#include <algorithm>
#include <string>

#include "device/framework/controls.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/option_controls.h"
#include "shell/option_sheet.h"
#include "shell/preferences.h"

using namespace options;

namespace {

// Copies browser settings between the preference calls and the dialog controls: OnInitDialog loads
// them and OnOK stores them. The smaller dialogs store their values on their own OK, apart from
// the page that opened them, and the user-agent choice is stored as soon as it is made. Boxes that
// depend on a tick or a mode are enabled by one routine per dialog, run both at loading and on a
// change. Where a change needs more than storing, the new value is compared with the old one and a
// flag is set for later.
constexpr int32_t kPercentMax = 100;

// A percentage box with its up-down control.
void SetUpPercent(CWnd* dialog, int edit, int spin_id, int32_t value) {
  SetUpSpin(dialog, spin_id, edit, 0, kPercentMax, value);
  dialog->SetDlgItemText(edit, Decimal(value));
  // Three digits are enough for 100. Up to 999 can still be typed, and Shell_ReadScrollPercent
  // cuts that down when the dialog is stored.
  LimitText(dialog, edit, 3);
}

}  // namespace

// Forces the number into 0 to 100: 250 becomes 100 and -5 becomes 0.
int32_t Shell_ReadScrollPercent(const CString& text) {
  return std::clamp(Shell_ReadSignedDecimal(text), 0, kPercentMax);
}

// ---- Network ----

IMPLEMENT_DYNCREATE(CBrowserOptionConnect, CBrowserOptionPage)

BEGIN_MESSAGE_MAP(CBrowserOptionConnect, CBrowserOptionPage)
ON_BN_CLICKED(IDC_PROXY_AUTO, OnAutoClicked)
ON_BN_CLICKED(IDC_USE_PROXY, OnUseProxyClicked)
ON_BN_CLICKED(IDC_NO_PROXY_BUTTON, OnNoProxyHosts)
END_MESSAGE_MAP()

CBrowserOptionConnect::CBrowserOptionConnect() : CBrowserOptionPage(IDD_OPTION_NETWORK) {
  PanelEdit(IDC_PROXY_HOST);
  PanelEdit(IDC_PROXY_PORT);
}

BOOL CBrowserOptionConnect::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  Check(this, IDC_PROXY_AUTO, Shell_GetProxyAutoConfig());
  Check(this, IDC_USE_PROXY, Shell_GetUseProxy());
  CString host;
  int32_t port = 0;
  Shell_GetProxy(&host, &port);
  SetDlgItemText(IDC_PROXY_HOST, host);
  // Port 0 stands for none, and the box is left empty.
  if (port != 0) SetDlgItemText(IDC_PROXY_PORT, Decimal(port));
  Check(this, IDC_DIALOG_ON_DIAL, Shell_GetDialogOnDial());
  Check(this, IDC_AUTO_DIALUP, Shell_GetAutoDialup());
  // Runs after both proxy ticks are set, as ApplyEnabling reads one of them itself.
  ApplyEnabling(Checked(this, IDC_PROXY_AUTO));
  return TRUE;
}

// Automatic configuration greys the proxy tick, host and port, but the No-Proxy button follows the
// proxy tick alone. With both ticked, host and port are off while the button is on.
void CBrowserOptionConnect::ApplyEnabling(BOOL automatic) {
  Enable(this, IDC_USE_PROXY, !automatic);
  const bool use = Checked(this, IDC_USE_PROXY) != 0;
  Enable(this, IDC_PROXY_HOST, !automatic && use);
  Enable(this, IDC_PROXY_PORT, !automatic && use);
  Enable(this, IDC_NO_PROXY_BUTTON, use);
}

void CBrowserOptionConnect::OnAutoClicked() {
  ApplyEnabling(Checked(this, IDC_PROXY_AUTO));
}

void CBrowserOptionConnect::OnUseProxyClicked() {
  ApplyEnabling(Checked(this, IDC_PROXY_AUTO));
}

void CBrowserOptionConnect::OnNoProxyHosts() {
  CNoProxyHostsDialog hosts(this);
  hosts.DoModal();
}

void CBrowserOptionConnect::OnOK() {
  const int automatic = Checked(this, IDC_PROXY_AUTO);
  Shell_SetProxyAutoConfig(automatic);
  // Under automatic configuration the manual settings are not touched, and without the proxy tick
  // the stored host and port stay, so they are back when it is ticked again.
  if (!automatic) {
    const int use = Checked(this, IDC_USE_PROXY);
    Shell_SetUseProxy(use);
    if (use) {
      Shell_SetProxy(Text(this, IDC_PROXY_HOST),
                     Shell_ReadSignedDecimal(Text(this, IDC_PROXY_PORT)));
    }
  }
  Shell_SetDialogOnDial(Checked(this, IDC_DIALOG_ON_DIAL));
  Shell_SetAutoDialup(Checked(this, IDC_AUTO_DIALUP));
  CBrowserOptionPage::OnOK();
}

// ---- No-Proxy Host Setting ----

BEGIN_MESSAGE_MAP(CNoProxyHostsDialog, COptionSubDialog)
ON_BN_CLICKED(IDC_USE_NO_PROXY, OnUseClicked)
END_MESSAGE_MAP()

CNoProxyHostsDialog::CNoProxyHostsDialog(CWnd* parent)
    : COptionSubDialog(IDD_NO_PROXY_HOSTS, parent) {
  PanelEdit(IDC_NO_PROXY_HOSTS);
}

BOOL CNoProxyHostsDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  Check(this, IDC_USE_NO_PROXY, Shell_GetUseNoProxyHosts());
  SetDlgItemText(IDC_NO_PROXY_HOSTS, Shell_GetNoProxyHosts());
  // Setting the tick by code sends no click, so the edit is enabled or greyed by hand.
  OnUseClicked();
  CreateMenuBar();
  return TRUE;
}

void CNoProxyHostsDialog::OnUseClicked() {
  Enable(this, IDC_NO_PROXY_HOSTS, Checked(this, IDC_USE_NO_PROXY) != 0);
}

void CNoProxyHostsDialog::OnOK() {
  Shell_SetUseNoProxyHosts(Checked(this, IDC_USE_NO_PROXY));
  // The text is stored even with the tick off, so the list is kept for the next time it is
  // switched on.
  Shell_SetNoProxyHosts(Text(this, IDC_NO_PROXY_HOSTS));
  Close(IDOK);
}

// ---- Misc ----

IMPLEMENT_DYNCREATE(CBrowserOptionMisc, CBrowserOptionPage)

BEGIN_MESSAGE_MAP(CBrowserOptionMisc, CBrowserOptionPage)
ON_CBN_SELCHANGE(IDC_KEY_MODE, OnModeChanged)
ON_CBN_SELCHANGE(IDC_USER_AGENT, OnUserAgentChanged)
ON_BN_CLICKED(IDC_USER_AGENT_EDIT, OnEditUserAgent)
ON_BN_CLICKED(IDC_ADVANCED_SETTING, OnAdvanced)
END_MESSAGE_MAP()

CBrowserOptionMisc::CBrowserOptionMisc() : CBrowserOptionPage(IDD_OPTION_MISC) {}

BOOL CBrowserOptionMisc::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  Check(this, IDC_DEFAULT_BROWSER, Shell_GetUseLarkspanDefault());
  Check(this, IDC_USE_WML, Shell_GetUseWml());
  Check(this, IDC_SMART_FRAME, Shell_GetSmartFrameOperation());
  Check(this, IDC_WM5_MENU, Shell_GetWm5Menu());
  // The order gives the key mode its number: 0 scrolls, 1 and 2 select links. OnModeChanged and
  // OnOK rely on 0 being Scroll.
  for (const char16_t* mode : {u"Scroll", u"Select link (jump)", u"Select link (scroll)"})
    ListAdd(this, IDC_KEY_MODE, mode);
  ListSelect(this, IDC_KEY_MODE, Shell_GetKeyMode());
  Check(this, IDC_FWD_BACK_KEYS, Shell_GetFwdBackByRightLeft());
  OnModeChanged();
  FillUserAgents();
  if (!Shell_IsOsVersion5OrLater()) Enable(this, IDC_WM5_MENU, false);
  return TRUE;
}

// Empties the box first, as it runs again after an edit and would otherwise list the names twice.
// Entries go in by record number, so a position can be used as the user-agent index.
void CBrowserOptionMisc::FillUserAgents() {
  Send(this, IDC_USER_AGENT, CB_RESETCONTENT);
  for (int32_t i = 0; i < UA_RECORDS; ++i) ListAdd(this, IDC_USER_AGENT, Shell_GetUserAgentName(i));
  ListSelect(this, IDC_USER_AGENT, Shell_GetUserAgentIndex());
}

void CBrowserOptionMisc::OnModeChanged() {
  Enable(this, IDC_FWD_BACK_KEYS, ListChoice(this, IDC_KEY_MODE) != 0);
}

void CBrowserOptionMisc::OnUserAgentChanged() {
  const int chosen = ListChoice(this, IDC_USER_AGENT);
  // Stored at once, not in OnOK: after an edit FillUserAgents selects the stored index again, and
  // an unsaved choice would be lost.
  if (chosen >= 0) Shell_SetUserAgentIndex(chosen);
}

void CBrowserOptionMisc::OnEditUserAgent() {
  const int index = ListChoice(this, IDC_USER_AGENT);
  if (index < 0) return;
  CUserAgentEditDialog editor(index, this);
  if (editor.DoModal() == IDOK) FillUserAgents();
}

void CBrowserOptionMisc::OnAdvanced() {
  CMiscAdvancedDialog advanced(this);
  advanced.DoModal();
  m_styleSheetChanged = advanced.m_changed;
}

void CBrowserOptionMisc::OnOK() {
  Shell_SetUseLarkspanDefault(Checked(this, IDC_DEFAULT_BROWSER));
  const int wml = Checked(this, IDC_USE_WML);
  // The stored value is reduced to 0 or 1 before comparing, so that another non-zero number does
  // not count as a change. The test has to come before the setter.
  if (wml != (Shell_GetUseWml() ? 1 : 0)) m_wmlChanged = 1;
  Shell_SetUseWml(wml);
  const int mode = ListChoice(this, IDC_KEY_MODE);
  if (mode >= 0) Shell_SetKeyMode(mode);
  // Scroll mode forces 0, because the box is greyed there but can still hold a tick: ticked with
  // mode 0 gives 0, with mode 1 gives 1.
  Shell_SetFwdBackByRightLeft(Checked(this, IDC_FWD_BACK_KEYS) && mode != 0 ? 1 : 0);
  const int smart = Checked(this, IDC_SMART_FRAME);
  if (smart != (Shell_GetSmartFrameOperation() ? 1 : 0)) m_restartNeeded = 1;
  Shell_SetSmartFrameOperation(smart);
  // On older systems the box is greyed, so the stored value is kept.
  if (Shell_IsOsVersion5OrLater()) {
    const int menu = Checked(this, IDC_WM5_MENU);
    if (menu != (Shell_GetWm5Menu() ? 1 : 0)) m_restartNeeded = 1;
    Shell_SetWm5Menu(menu);
  }
  CBrowserOptionPage::OnOK();
}

// ---- Misc - Advanced ----

BEGIN_MESSAGE_MAP(CMiscAdvancedDialog, COptionSubDialog)
ON_BN_CLICKED(IDC_USE_USER_CSS, OnUseCssClicked)
ON_BN_CLICKED(IDC_USER_CSS_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CMiscAdvancedDialog::CMiscAdvancedDialog(CWnd* parent)
    : COptionSubDialog(IDD_MISC_ADVANCED, parent) {
  PanelEdit(IDC_USER_CSS_PATH);
  PanelEdit(IDC_SCROLL_AMOUNT2);
  PanelEdit(IDC_SCROLL_AMOUNT);
}

BOOL CMiscAdvancedDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  CString path;
  Check(this, IDC_USE_USER_CSS, Shell_GetUserStyleSheet(&path));
  SetDlgItemText(IDC_USER_CSS_PATH, path);
  OnUseCssClicked();
  SetUpPercent(this, IDC_SCROLL_AMOUNT2, IDC_SCROLL_SPIN2, Shell_GetScrollAmount2());
  SetUpPercent(this, IDC_SCROLL_AMOUNT, IDC_SCROLL_SPIN, Shell_GetScrollAmount());
  Check(this, IDC_CASE_SENSITIVE, Shell_GetCaseSensitive());
  Check(this, IDC_SEND_REFERER, Shell_GetSendReferer());
  Check(this, IDC_UTF8_URL, Shell_GetUtf8EncodedUrl());
  CreateMenuBar();
  return TRUE;
}

void CMiscAdvancedDialog::OnUseCssClicked() {
  const bool on = Checked(this, IDC_USE_USER_CSS) != 0;
  Enable(this, IDC_USER_CSS_PATH, on);
  Enable(this, IDC_USER_CSS_BROWSE, on);
}

void CMiscAdvancedDialog::OnBrowse() {
  CFileChooserDialog chooser(Text(this, IDC_USER_CSS_PATH), u"*.css", this);
  if (chooser.DoModal() == IDOK) SetDlgItemText(IDC_USER_CSS_PATH, chooser.GetPathName());
}

void CMiscAdvancedDialog::OnOK() {
  Shell_SetSendReferer(Checked(this, IDC_SEND_REFERER));
  Shell_SetUtf8EncodedUrl(Checked(this, IDC_UTF8_URL));
  CString old_path;
  // The old tick and path must be fetched before Shell_SetUserStyleSheet replaces them.
  const int32_t old_on = Shell_GetUserStyleSheet(&old_path) ? 1 : 0;
  const int32_t on = Checked(this, IDC_USE_USER_CSS);
  const CString path = Text(this, IDC_USER_CSS_PATH);
  Shell_SetUserStyleSheet(on, path);
  Shell_SetScrollAmount2(Shell_ReadScrollPercent(Text(this, IDC_SCROLL_AMOUNT2)));
  Shell_SetScrollAmount(Shell_ReadScrollPercent(Text(this, IDC_SCROLL_AMOUNT)));
  // A new path counts even with the tick off. OnAdvanced passes the flag on as
  // m_styleSheetChanged.
  if (on != old_on || path != old_path) m_changed = 1;
  Shell_SetCaseSensitive(Checked(this, IDC_CASE_SENSITIVE));
  Close(IDOK);
}

// ---- Edit User-Agent ----

namespace {
// The edits of the seven texts, in the record's order (name, UA,
// AppCodeName, AppName, AppVersion, Language, Platform).
constexpr UINT kUserAgentEdits[UA_TEXTS] = {IDC_UA_NAME,        IDC_UA_TEXT,
                                            IDC_UA_CODE_NAME,   IDC_UA_APP_NAME,
                                            IDC_UA_APP_VERSION, IDC_UA_LANGUAGE,
                                            IDC_UA_PLATFORM};
// Applies to the code name, app name and version edits; the other texts get no limit here.
constexpr int kNavigatorTextLimit = 64;
}  // namespace

CUserAgentEditDialog::CUserAgentEditDialog(int32_t index, CWnd* parent)
    : COptionSubDialog(IDD_USER_AGENT_EDIT, parent), index_(index) {
  for (UINT id : kUserAgentEdits) PanelEdit(id);
}

BOOL CUserAgentEditDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  CString texts[UA_TEXTS];
  Shell_GetUserAgentEntry(index_, texts);
  for (int32_t i = 0; i < UA_TEXTS; ++i) {
    const int id = int(kUserAgentEdits[i]);
    // The limit holds for typing and not for text set by code, so a longer stored text is still
    // shown whole.
    if (id == IDC_UA_APP_NAME || id == IDC_UA_APP_VERSION || id == IDC_UA_CODE_NAME)
      LimitText(this, id, kNavigatorTextLimit);
    SetDlgItemText(id, texts[i]);
    // The built-in identity is shown, never edited.
    if (index_ == 0) Send(this, id, EM_SETREADONLY, TRUE);
  }
  CreateMenuBar();
  return TRUE;
}

void CUserAgentEditDialog::OnOK() {
  CString texts[UA_TEXTS];
  // Read back in the order Shell_GetUserAgentEntry filled them. Both loops follow kUserAgentEdits,
  // so changing that order would put texts in the wrong fields.
  for (int32_t i = 0; i < UA_TEXTS; ++i) texts[i] = Text(this, int(kUserAgentEdits[i]));
  Shell_SetUserAgentEntry(texts);
  Close(IDOK);
}
