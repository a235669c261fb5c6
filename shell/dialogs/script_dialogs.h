// The dialogs that answer an engine's request for the user: HTTP log-in,
// the script alert, confirm and prompt, and the open-window question.
// Shell_InstallPromptDialogs puts them behind the request listener's
// prompts (prompt_dialogs.h).
//
// Does not: store credentials or stop scripts itself: the runners hand the
// answers back and the caller acts on them. User names saved for a site
// come through a hook the saved-data store installs; without one the user
// box starts empty.
//
// The log-in dialog names the host that asks and shows the server's realm
// apart, in quotes, so that a realm cannot pass for another site. The
// caller keeps an accepted log-in with Shell_KeepLogin: the saved-log-in
// store gets the user name only when "Remember user name" is ticked and the
// password only when "Remember password" is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/framework/afxwin.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/prompt_dialogs.h"

enum : uint32_t {
  IDD_AUTHENTICATION = 159,
  IDD_SCRIPT_PROMPT = 183,
  IDD_SCRIPT_ALERT = 232,
  IDD_SCRIPT_CONFIRM = 233,
  IDD_OPEN_WINDOW = 253,
  IDC_AUTH_USER = 1171,
  IDC_AUTH_PASSWORD = 1174,
  IDC_AUTH_SITE = 1177,
  IDC_AUTH_REMEMBER_USER = 1879,
  IDC_AUTH_REMEMBER_PASSWORD = 1882,
  IDC_SCRIPT_MESSAGE = 1231,
  IDC_SCRIPT_ANSWER = 1234,
  IDC_PROMPT_DISABLE = 1630,
  IDC_CONFIRM_DISABLE = 1633,  // also the open-window dialog's script box
  IDC_ALERT_DISABLE = 1639,
  IDC_OPEN_NEW_WINDOW = 1708,
  IDC_OPEN_THIS_WINDOW = 1711,
  IDC_OPEN_DO_NOT_ASK = 1636,
};

// Saved log-ins, installed by the saved-data store. Either may be null.
struct ShellAuthStore {
  void* context;
  // The user names saved for the URL and realm, in the store's order.
  void (*list_names)(void* context, const std::u16string& url, const std::u16string& realm,
                     std::vector<std::u16string>* names);
  // Keeps what the user asked to keep: `user` or `password` is empty when
  // its box was not ticked.
  void (*save)(void* context, const std::u16string& url, const std::u16string& realm,
               const std::u16string& user, const std::u16string& password);
};
void Shell_SetAuthStore(const ShellAuthStore* store);  // copied; null removes it
const ShellAuthStore* Shell_GetAuthStore();           // the one set, or null
// Hands what the user asked to keep of an accepted log-in (its URL, realm,
// user name and password, with the two option boxes) to the store's save;
// nothing when neither box is ticked or no store is set.
void Shell_KeepLogin(const ShellAuthPrompt& prompt);

// Whether a further browser window may be opened; installed by the shell.
// Without one a new window is always offered.
void Shell_SetNewWindowCheck(int (*may_open_new_window)());

// "Site:" text: the URL's host (with its port), then the realm in quotes.
std::u16string Shell_AuthSiteText(const std::u16string& url, const std::u16string& realm);
// A location text as an address: "http://" in front unless it has "://".
std::u16string Shell_UrlFromLocationText(const std::u16string& text);
// Every "\n" not already after "\r" becomes "\r\n".
std::u16string Shell_DialogLineBreaks(const std::u16string& text);

class CAuthenticationDialog : public CBrowserFloatingDialog {
 public:
  CAuthenticationDialog(const std::u16string& site, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  const ShellAuthStore* m_store = nullptr;  // where the saved names come from, or null
  std::u16string m_url, m_realm;            // of the request
  std::u16string m_site;                    // shown after "Site:"
  std::u16string m_user, m_password;        // preset, then as entered at OK
  int m_rememberUser = 0, m_rememberPassword = 0;

 private:
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  CComboBox user_box_;  // the user names (1171)
  DECLARE_MESSAGE_MAP()
};

// One class for the three script dialogs: the template says which.
class CScriptDialog : public CBrowserFloatingDialog {
 public:
  CScriptDialog(UINT template_id, const std::u16string& message, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDisableClicked();
  std::u16string m_answer;  // the prompt's field: default text, then as typed
  int m_disable = 0;        // "Disable JavaScript on this page"

 private:
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  UINT DisableBox() const;
  void Exchange();
  std::u16string message_;
  DECLARE_MESSAGE_MAP()
};

class COpenWindowDialog : public CBrowserFloatingDialog {
 public:
  COpenWindowDialog(int by_script, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnNewWindow() { m_choice = SHELL_OPEN_NEW_WINDOW; }
  void OnThisWindow() { m_choice = SHELL_OPEN_THIS_WINDOW; }
  void OnDisableScripts();
  void OnDoNotAsk();
  int m_disableScripts = 0;  // stop the page's scripts
  int m_doNotAsk = 0;        // keep the choice
  int m_choice = SHELL_OPEN_NEW_WINDOW;

 private:
  void EnableRadios();
  int by_script_;
  int may_open_new_ = 1;  // a further window may be opened
  DECLARE_MESSAGE_MAP()
};

// The runners the listener's prompts call.
void Shell_AlertDialog(const std::u16string& text, int* stop_scripts);
int Shell_ConfirmDialog(const std::u16string& text, int* stop_scripts);  // 1 OK, 2 Cancel
int Shell_PromptDialog(const std::u16string& text, std::u16string* value, int* stop_scripts);
int32_t Shell_OpenWindowDialog(int by_script, int* stop_scripts, int* remember);
int Shell_AuthenticationDialog(ShellAuthPrompt* prompt);  // 1 OK

// Every dialog template of the prompts, for the program's resources.
const AfxDialogTemplate* Shell_PromptDialogTemplates(int32_t* count);
// Installs the dialogs as the listener's prompts.
void Shell_InstallPromptDialogs();
