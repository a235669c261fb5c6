/*
 * Holds the dialog templates and runs the log-in, script and open-window dialogs behind the prompt
 * table. Shell_InstallPromptDialogs puts the functions into that table; each log-in, script or
 * open-window function then builds its dialog on the stack, fills the members from its arguments,
 * runs DoModal and copies the results out. In between, OnInitDialog moves members into controls,
 * and the button handlers move them back while the window still exists. The log-in store and the
 * new-window check are shared by later dialogs, so they must be set before the dialog that needs
 * them opens.
 */
#include "shell/dialogs/script_dialogs.h"

#include "shell/dialogs/cert_dialogs.h"

namespace {

// A copy of the installed table. g_has_store tells a missing store from an installed one whose
// callbacks happen to be null.
ShellAuthStore g_store{};
bool g_has_store = false;
// Null means that nobody objects: the open-window dialog then offers a new window.
int (*g_may_open_new_window)() = nullptr;

constexpr uint32_t kTab = WS_VISIBLE | WS_TABSTOP;
constexpr uint32_t kText = WS_VISIBLE;
constexpr uint32_t kCheck = kTab | BS_AUTOCHECKBOX;
constexpr uint32_t kOk = kTab | BS_DEFPUSHBUTTON;
constexpr uint32_t kButton = kTab | BS_PUSHBUTTON;
// A read-only edit rather than a static text, so that a message longer than the box can be
// scrolled.
constexpr uint32_t kMessage =
    kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
constexpr uint32_t kDialog = WS_POPUP | WS_BORDER;
// Shared by labels and frames that no code looks up; an item that is read or changed needs an id
// of its own.
constexpr uint32_t kNoId = 0xFFFF;
constexpr const char16_t* kDisableText = u"Disable JavaScript on this page";

// Two lines for the site, so that the realm shows beside the host: the
// rows below it sit 9 units lower than a one-line site would leave them.
constexpr AfxDialogItem kAuthItems[] = {
    {WC_STATIC, u"Enter user ID and password.", kNoId, kText, 4, 2, 128, 8},
    {WC_STATIC, u"Site:", kNoId, kText, 4, 12, 24, 8},
    {WC_STATIC, u"", IDC_AUTH_SITE, kText | SS_NOPREFIX, 42, 12, 90, 18},
    {WC_STATIC, u"User ID:", kNoId, kText, 4, 34, 35, 8},
    {WC_COMBOBOX, u"", IDC_AUTH_USER, kTab | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 41, 31,
     91, 12},
    {WC_STATIC, u"Password:", kNoId, kText, 4, 48, 35, 8},
    {WC_EDIT, u"", IDC_AUTH_PASSWORD, kTab | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 41, 47, 91,
     12},
    {WC_BUTTON, u"Remember user name", IDC_AUTH_REMEMBER_USER, kCheck, 7, 63, 112, 9},
    {WC_BUTTON, u"Remember password", IDC_AUTH_REMEMBER_PASSWORD, kCheck, 7, 74, 112, 9},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 87, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 73, 87, 28, 12},
};
constexpr AfxDialogItem kAlertItems[] = {
    {WC_EDIT, u"", IDC_SCRIPT_MESSAGE, kMessage, 3, 3, 130, 45},
    {WC_BUTTON, kDisableText, IDC_ALERT_DISABLE, kCheck, 3, 54, 120, 11},
    {WC_BUTTON, u"OK", IDOK, kOk, 53, 72, 28, 12},
};
// The buttons span 35 to 63 and 73 to 101, which centres the pair on 68 in a dialog 135 units
// wide.
constexpr AfxDialogItem kConfirmItems[] = {
    {WC_EDIT, u"", IDC_SCRIPT_MESSAGE, kMessage, 3, 3, 130, 45},
    {WC_BUTTON, kDisableText, IDC_CONFIRM_DISABLE, kCheck, 3, 54, 119, 11},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 72, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 73, 72, 28, 12},
};
// The message box is 14 units lower in height than in the alert (31 against 45) to make room for
// the answer field at 39. Items are listed in tab order.
constexpr AfxDialogItem kPromptItems[] = {
    {WC_EDIT, u"", IDC_SCRIPT_MESSAGE, kMessage, 3, 3, 130, 31},
    {WC_EDIT, u"", IDC_SCRIPT_ANSWER, kTab | WS_BORDER | ES_AUTOHSCROLL, 3, 39, 130, 12},
    {WC_BUTTON, kDisableText, IDC_PROMPT_DISABLE, kCheck, 3, 55, 122, 11},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 73, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 73, 73, 28, 12},
};
// WS_GROUP on the first radio button starts the group within which BS_AUTORADIOBUTTON clears the
// other button. The script box has the same id as the one in the confirm dialog, so code must not
// take that id as proof of which dialog is open.
constexpr AfxDialogItem kOpenWindowItems[] = {
    {WC_BUTTON, u"Open in new window", IDC_OPEN_NEW_WINDOW, kTab | WS_GROUP | BS_AUTORADIOBUTTON,
     8, 10, 118, 10},
    {WC_BUTTON, u"Open in this window", IDC_OPEN_THIS_WINDOW, kTab | BS_AUTORADIOBUTTON, 8, 23,
     118, 10},
    {WC_BUTTON, u"", kNoId, kText | BS_GROUPBOX, 3, 3, 129, 34},
    {WC_BUTTON, u"Do not show this dialog", IDC_OPEN_DO_NOT_ASK, kCheck, 3, 41, 129, 10},
    {WC_BUTTON, kDisableText, IDC_CONFIRM_DISABLE, kCheck, 3, 53, 129, 10},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 68, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 73, 68, 28, 12},
};
constexpr AfxDialogItem kCertViewItems[] = {
    {WC_STATIC, u"Certificate path:", kNoId, kText, 3, 3, 116, 8},
    {WC_TREEVIEW, u"", IDC_CERT_PATH,
     kTab | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 3, 13, 131, 20},
    {WC_STATIC, u"Information:", kNoId, kText, 3, 38, 126, 8},
    {WC_LISTVIEW, u"", IDC_CERT_INFO, kTab | WS_BORDER | LVS_REPORT, 3, 48, 131, 98},
};
// LVS_SINGLESEL fits the prompt's answer, which is one index and not a set.
constexpr AfxDialogItem kClientCertItems[] = {
    {WC_STATIC, u"Select a certificate.", kNoId, kText, 5, 3, 75, 8},
    {WC_LISTVIEW, u"", IDC_CLIENT_CERT_LIST, kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 3, 13,
     132, 101},
    {WC_BUTTON, u"View", IDC_CLIENT_CERT_VIEW, kButton, 20, 120, 28, 12},
    {WC_BUTTON, u"OK", IDOK, kOk, 55, 120, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 89, 120, 28, 12},
};
// View is the default button, so Return shows a certificate. Delete starts disabled and has to be
// enabled by code. The list shares its id with the information list of the certificate view.
constexpr AfxDialogItem kCertManagerItems[] = {
    {WC_LISTVIEW, u"", IDC_CERT_INFO, kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 3, 3, 132,
     71},
    {WC_BUTTON, u"View", IDC_CERT_MANAGER_VIEW, kOk, 25, 79, 40, 12},
    {WC_BUTTON, u"Delete", IDC_CERT_MANAGER_DELETE, kButton | WS_DISABLED, 73, 79, 40, 12},
    {WC_BUTTON, u"Certificate uses", kNoId, kText | BS_GROUPBOX, 3, 95, 132, 49},
    {WC_BUTTON, u"Web sites verification", IDC_CERT_USE_WEB, kCheck, 8, 106, 118, 10},
    {WC_BUTTON, u"User authentication", IDC_CERT_USE_CLIENT, kCheck, 8, 118, 115, 10},
    {WC_BUTTON, u"CRL verification", IDC_CERT_USE_CRL, kCheck, 8, 130, 118, 10},
};

// The count comes from the array's size, so adding an item needs no second edit; kAlertItems gives
// 3. It works on arrays only, as a pointer would give a wrong count.
#define LARK_ITEMS(items) items, int32_t(sizeof items / sizeof items[0])
constexpr AfxDialogTemplate kTemplates[] = {
    {IDD_AUTHENTICATION, u"User Authentication", kDialog, 135, 104, LARK_ITEMS(kAuthItems)},
    {IDD_SCRIPT_ALERT, u"JavaScript Warning", kDialog, 135, 92, LARK_ITEMS(kAlertItems)},
    {IDD_SCRIPT_CONFIRM, u"JavaScript Confirm", kDialog, 135, 92, LARK_ITEMS(kConfirmItems)},
    {IDD_SCRIPT_PROMPT, u"JavaScript Prompt", kDialog, 135, 92, LARK_ITEMS(kPromptItems)},
    {IDD_OPEN_WINDOW, u"Open Window", kDialog, 135, 85, LARK_ITEMS(kOpenWindowItems)},
    {IDD_CERT_VIEW, u"Certificate", kDialog, 139, 154, LARK_ITEMS(kCertViewItems)},
    {IDD_CLIENT_CERT, u"Select Client Certificate", kDialog, 139, 155, LARK_ITEMS(kClientCertItems)},
    {IDD_CERT_MANAGER, u"Certificate Manager", kDialog, 142, 152, LARK_ITEMS(kCertManagerItems)},
};
#undef LARK_ITEMS

std::u16string DlgText(const CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return std::u16string(text.GetString(), size_t(text.GetLength()));
}

// Reduces the button state to 1 or 0, the form the prompt structure and the int results use.
int Checked(const CWnd* dialog, int id) {
  return dialog->IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0;
}

}  // namespace

// The table is copied, so the caller's may go away, but the context pointer in it is passed to the
// callbacks later and must stay valid while the store is installed. Null clears everything.
void Shell_SetAuthStore(const ShellAuthStore* store) {
  g_has_store = store != nullptr;
  g_store = store ? *store : ShellAuthStore{};
}

// Points to the copy kept here, so its contents change with the next Shell_SetAuthStore.
const ShellAuthStore* Shell_GetAuthStore() {
  return g_has_store ? &g_store : nullptr;
}

void Shell_SetNewWindowCheck(int (*may_open_new_window)()) {
  g_may_open_new_window = may_open_new_window;
}

// Cuts the host out of the address and adds the realm in quotes. From "u:p@host:81/x" after the
// scheme, with the realm "Staff", it makes host:81 "Staff"; the port stays.
std::u16string Shell_AuthSiteText(const std::u16string& url, const std::u16string& realm) {
  size_t start = url.find(u"://");
  start = start == std::u16string::npos ? 0 : start + 3;
  // Ends the host at a query or fragment too, for addresses without a path. Cutting here, before
  // the search for "@", keeps an "@" in the path from being taken for the end of the credentials.
  size_t end = url.find_first_of(u"/?#", start);
  if (end == std::u16string::npos) end = url.size();
  std::u16string host = url.substr(start, end - start);
  // Credentials inside the address are never shown.
  const size_t at = host.rfind(u'@');
  // The search ran from the right, so a password that itself contains "@" is removed whole.
  if (at != std::u16string::npos) host.erase(0, at + 1);
  if (realm.empty()) return host;
  return host + u" \"" + realm + u"\"";
}

std::u16string Shell_UrlFromLocationText(const std::u16string& text) {
  return text.find(u"://") == std::u16string::npos ? u"http://" + text : text;
}

// A multiline edit breaks lines at CR LF, not at a bare LF. "a\nb\r\nc" becomes "a\r\nb\r\nc": the
// look at the previous character keeps an existing pair from gaining a second CR.
std::u16string Shell_DialogLineBreaks(const std::u16string& text) {
  std::u16string out;
  // Room for eight added CRs; with more, the string simply grows.
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

// ---- Authentication ----

BEGIN_MESSAGE_MAP(CAuthenticationDialog, CBrowserFloatingDialog)
ON_EN_SETFOCUS(IDC_AUTH_PASSWORD, ShowPanel)
ON_EN_KILLFOCUS(IDC_AUTH_PASSWORD, HidePanel)
ON_CBN_SETFOCUS(IDC_AUTH_USER, ShowPanel)
ON_CBN_KILLFOCUS(IDC_AUTH_USER, HidePanel)
END_MESSAGE_MAP()

CAuthenticationDialog::CAuthenticationDialog(const std::u16string& site, CWnd* parent)
    : CBrowserFloatingDialog(IDD_AUTHENTICATION, parent), m_site(site) {}

BOOL CAuthenticationDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  SetDlgItemText(IDC_AUTH_SITE, m_site.c_str());
  // With no store, or one that cannot list names, the user box just has an empty list and still
  // takes typed text.
  if (m_store != nullptr && m_store->list_names != nullptr) {
    std::vector<std::u16string> names;
    m_store->list_names(m_store->context, m_url, m_realm, &names);
    if (user_box_.SubclassDlgItem(IDC_AUTH_USER, this)) {
      for (const std::u16string& name : names) user_box_.AddString(name.c_str());
    }
  }
  SetDlgItemText(IDC_AUTH_USER, m_user.c_str());
  SetDlgItemText(IDC_AUTH_PASSWORD, m_password.c_str());
  CheckDlgButton(IDC_AUTH_REMEMBER_USER, m_rememberUser ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_AUTH_REMEMBER_PASSWORD, m_rememberPassword ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

// The members change here and not on Cancel. The controls are read before EndDialog, while their
// window is still there.
void CAuthenticationDialog::OnOK() {
  m_user = DlgText(this, IDC_AUTH_USER);
  m_password = DlgText(this, IDC_AUTH_PASSWORD);
  m_rememberUser = Checked(this, IDC_AUTH_REMEMBER_USER);
  m_rememberPassword = Checked(this, IDC_AUTH_REMEMBER_PASSWORD);
  EndDialog(IDOK);
}

int Shell_AuthenticationDialog(ShellAuthPrompt* prompt) {
  CAuthenticationDialog dialog(Shell_AuthSiteText(prompt->url, prompt->realm));
  dialog.m_store = g_has_store ? &g_store : nullptr;
  dialog.m_url = prompt->url;
  dialog.m_realm = prompt->realm;
  dialog.m_user = prompt->user;
  dialog.m_password = prompt->password;
  dialog.m_rememberUser = prompt->remember_user;
  dialog.m_rememberPassword = prompt->remember_password;
  // Any answer but OK leaves the prompt as the caller filled it, with the suggested name and
  // password.
  if (dialog.DoModal() != IDOK) return 0;
  prompt->user = dialog.m_user;
  prompt->password = dialog.m_password;
  prompt->remember_user = dialog.m_rememberUser;
  prompt->remember_password = dialog.m_rememberPassword;
  return 1;
}

// The dialog itself stores nothing; this has to be called for the option boxes to take effect. A
// part not to be kept is passed as an empty text: with just the user name ticked, the store gets
// the name and an empty password.
void Shell_KeepLogin(const ShellAuthPrompt& prompt) {
  if (!g_has_store || g_store.save == nullptr) return;
  if (!prompt.remember_user && !prompt.remember_password) return;
  g_store.save(g_store.context, prompt.url, prompt.realm,
               prompt.remember_user ? prompt.user : std::u16string(),
               prompt.remember_password ? prompt.password : std::u16string());
}

// ---- Script dialogs ----

BEGIN_MESSAGE_MAP(CScriptDialog, CBrowserFloatingDialog)
ON_BN_CLICKED(IDC_PROMPT_DISABLE, OnDisableClicked)
ON_EN_SETFOCUS(IDC_SCRIPT_ANSWER, ShowPanel)
ON_EN_KILLFOCUS(IDC_SCRIPT_ANSWER, HidePanel)
END_MESSAGE_MAP()

CScriptDialog::CScriptDialog(UINT template_id, const std::u16string& message, CWnd* parent)
    : CBrowserFloatingDialog(template_id, parent), message_(Shell_DialogLineBreaks(message)) {}

// The three templates give the same box different ids, so the shared code has to ask here. The
// prompt's id is the default case.
UINT CScriptDialog::DisableBox() const {
  switch (m_lpszTemplateName) {
    case IDD_SCRIPT_ALERT:
      return IDC_ALERT_DISABLE;
    case IDD_SCRIPT_CONFIRM:
      return IDC_CONFIRM_DISABLE;
    default:
      return IDC_PROMPT_DISABLE;
  }
}

BOOL CScriptDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  SetDlgItemText(IDC_SCRIPT_MESSAGE, message_.c_str());
  // Only the prompt template has an answer field.
  if (m_lpszTemplateName == IDD_SCRIPT_PROMPT) SetDlgItemText(IDC_SCRIPT_ANSWER, m_answer.c_str());
  CheckDlgButton(int(DisableBox()), m_disable ? BST_CHECKED : BST_UNCHECKED);
  SetForegroundWindow();
  return TRUE;
}

// Runs on OK and on Cancel, so the prompt's text survives both ways out.
void CScriptDialog::Exchange() {
  m_disable = Checked(this, int(DisableBox()));
  if (m_lpszTemplateName == IDD_SCRIPT_PROMPT) m_answer = DlgText(this, IDC_SCRIPT_ANSWER);
}

void CScriptDialog::OnOK() {
  Exchange();
  EndDialog(IDOK);
}

void CScriptDialog::OnCancel() {
  Exchange();
  EndDialog(IDCANCEL);
  // Must follow Exchange, which would set the flag again from the box: a cancelled dialog never
  // asks to stop scripts.
  m_disable = 0;
}

// The message map ties this to the prompt's box alone. A tick greys the answer field, and removing
// it makes the field usable again.
void CScriptDialog::OnDisableClicked() {
  if (CWnd* answer = GetDlgItem(IDC_SCRIPT_ANSWER))
    answer->EnableWindow(Checked(this, IDC_PROMPT_DISABLE) ? FALSE : TRUE);
}

void Shell_AlertDialog(const std::u16string& text, int* stop_scripts) {
  CScriptDialog dialog(IDD_SCRIPT_ALERT, text);
  *stop_scripts = dialog.DoModal() == IDOK ? dialog.m_disable : 0;
}

// Answers 1 or 2 in the manner of IDOK and IDCANCEL; Shell_RunConfirmDialog turns everything but 1
// into 0.
int Shell_ConfirmDialog(const std::u16string& text, int* stop_scripts) {
  CScriptDialog dialog(IDD_SCRIPT_CONFIRM, text);
  const bool ok = dialog.DoModal() == IDOK;
  *stop_scripts = ok ? dialog.m_disable : 0;
  return ok ? 1 : 2;
}

int Shell_PromptDialog(const std::u16string& text, std::u16string* value, int* stop_scripts) {
  CScriptDialog dialog(IDD_SCRIPT_PROMPT, text);
  // Set before DoModal, because OnInitDialog copies it into the field as the default answer.
  dialog.m_answer = *value;
  const bool ok = dialog.DoModal() == IDOK;
  *value = dialog.m_answer;  // handed back after Cancel too
  *stop_scripts = ok ? dialog.m_disable : 0;
  return ok ? 1 : 2;
}

// ---- Open window ----

BEGIN_MESSAGE_MAP(COpenWindowDialog, CBrowserFloatingDialog)
ON_BN_CLICKED(IDC_OPEN_NEW_WINDOW, OnNewWindow)
ON_BN_CLICKED(IDC_OPEN_THIS_WINDOW, OnThisWindow)
ON_BN_CLICKED(IDC_CONFIRM_DISABLE, OnDisableScripts)
ON_BN_CLICKED(IDC_OPEN_DO_NOT_ASK, OnDoNotAsk)
END_MESSAGE_MAP()

COpenWindowDialog::COpenWindowDialog(int by_script, CWnd* parent)
    : CBrowserFloatingDialog(IDD_OPEN_WINDOW, parent), by_script_(by_script) {}

// Once scripts are to be stopped, both choices are greyed. Otherwise "this window" is usable, and
// "new window" only if the check allowed one. The choice itself is not altered.
void COpenWindowDialog::EnableRadios() {
  const BOOL scripts_on = m_disableScripts ? FALSE : TRUE;
  if (CWnd* b = GetDlgItem(IDC_OPEN_NEW_WINDOW)) b->EnableWindow(scripts_on && may_open_new_);
  if (CWnd* b = GetDlgItem(IDC_OPEN_THIS_WINDOW)) b->EnableWindow(scripts_on);
}

BOOL COpenWindowDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  // The conditional applies to the whole "or": no check installed, or one that answers nonzero,
  // gives 1.
  may_open_new_ = g_may_open_new_window == nullptr || g_may_open_new_window() ? 1 : 0;
  // Moves the choice before the radio buttons are set, so the greyed one is never the one marked.
  if (!may_open_new_) m_choice = SHELL_OPEN_THIS_WINDOW;
  CheckDlgButton(IDC_OPEN_NEW_WINDOW, m_choice == SHELL_OPEN_NEW_WINDOW ? BST_CHECKED : 0);
  CheckDlgButton(IDC_OPEN_THIS_WINDOW, m_choice == SHELL_OPEN_THIS_WINDOW ? BST_CHECKED : 0);
  // A window not opened by a script has no script to stop, so the box is greyed.
  if (!by_script_) {
    if (CWnd* box = GetDlgItem(IDC_CONFIRM_DISABLE)) box->EnableWindow(FALSE);
  }
  CheckDlgButton(IDC_CONFIRM_DISABLE, m_disableScripts ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_OPEN_DO_NOT_ASK, m_doNotAsk ? BST_CHECKED : BST_UNCHECKED);
  // Comes last, as it depends on both may_open_new_ and m_disableScripts.
  EnableRadios();
  return TRUE;
}

// Boxes are mirrored into members at every click, so the results can be read after the window is
// gone.
void COpenWindowDialog::OnDisableScripts() {
  m_disableScripts = Checked(this, IDC_CONFIRM_DISABLE);
  EnableRadios();
}

void COpenWindowDialog::OnDoNotAsk() {
  m_doNotAsk = Checked(this, IDC_OPEN_DO_NOT_ASK);
}

// The base call only ends the modal loop; the flags are cleared before DoModal returns, so the
// caller sees 0 for both.
void COpenWindowDialog::OnCancel() {
  CBrowserFloatingDialog::OnCancel();
  m_disableScripts = 0;
  m_doNotAsk = 0;
}

// The flags need no test of the answer here, unlike in the script prompts, because OnCancel has
// already zeroed them.
int32_t Shell_OpenWindowDialog(int by_script, int* stop_scripts, int* remember) {
  COpenWindowDialog dialog(by_script);
  const bool ok = dialog.DoModal() == IDOK;
  *stop_scripts = dialog.m_disableScripts;
  *remember = dialog.m_doNotAsk;
  return ok ? dialog.m_choice : SHELL_OPEN_CANCELLED;
}

// ---- Installation ----

const AfxDialogTemplate* Shell_PromptDialogTemplates(int32_t* count) {
  *count = int32_t(sizeof kTemplates / sizeof kTemplates[0]);
  // Points to static data, so the caller must not free it; the count is 8.
  return kTemplates;
}

// The entries are matched to the slots by position, so their order must follow ShellPromptDialogs.
void Shell_InstallPromptDialogs() {
  static const ShellPromptDialogs kDialogs = {
      Shell_AlertDialog,
      [](const std::u16string& text, int* stop) { return Shell_ConfirmDialog(text, stop); },
      Shell_PromptDialog,
      Shell_OpenWindowDialog,
      [](const void* request) {
        // The request travels through the prompt table as an untyped pointer, and nothing checks
        // the cast: whoever asks for a certificate must pass a CertListSet.
        return Shell_ChooseClientCertificateFromSet(static_cast<const CertListSet*>(request));
      },
      Shell_AuthenticationDialog,
  };
  Shell_SetPromptDialogs(&kDialogs);
}
