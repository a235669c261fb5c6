// The prompts the request listener runs beside plain message boxes: the
// script alert, confirm and prompt dialogs, the open-window question, the
// client-certificate choice and the HTTP authentication dialog.
//
// Each runs through a table the dialogs install (Shell_InstallPromptDialogs,
// script_dialogs.h, at the engine host's start-up); without a table, or a
// slot of it, the prompt gives its refusing answer at once (nothing
// confirmed, nothing entered, no window, no certificate, the log-in
// cancelled) and shows nothing.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t {
  SHELL_OPEN_NEW_WINDOW = 0,   // open the page in a new window
  SHELL_OPEN_THIS_WINDOW = 1,  // open it in the opener's own window
  SHELL_OPEN_CANCELLED = 2,    // open nothing
  SHELL_NO_CLIENT_CERT = -1,   // no certificate chosen
};

// What the authentication dialog shows and hands back.
struct ShellAuthPrompt {
  std::u16string realm;       // the server's realm
  std::u16string url;         // the page that asks
  std::u16string user;        // suggested on entry, as entered on return
  std::u16string password;    // suggested on entry, as entered on return
  int32_t remember_user;      // the first option box: keep the user name (1 or 0)
  int32_t remember_password;  // the second option box: keep the password (1 or 0)
};

struct ShellPromptDialogs {
  // Each may be null: that prompt then refuses. `stop_scripts` (never null)
  // returns 1 when the user asked to stop the page's scripts.
  void (*alert)(const std::u16string& text, int* stop_scripts);
  int (*confirm)(const std::u16string& text, int* stop_scripts);  // 1 for OK
  // `value` holds the default text on entry and the entered text on return.
  int (*prompt)(const std::u16string& text, std::u16string* value, int* stop_scripts);
  // SHELL_OPEN_*; `remember` returns 1 when the choice is to be kept.
  int32_t (*open_window)(int by_script, int* stop_scripts, int* remember);
  // The index of the chosen certificate of the request, or SHELL_NO_CLIENT_CERT.
  int32_t (*choose_client_certificate)(const void* request);
  int (*http_auth)(ShellAuthPrompt* prompt);  // 1 for OK
};
// Installs the table (copied); null removes it.
void Shell_SetPromptDialogs(const ShellPromptDialogs* dialogs);

void Shell_RunAlertDialog(const std::u16string& text, int* stop_scripts);
int Shell_RunConfirmDialog(const std::u16string& text, int* stop_scripts);
int Shell_RunPromptDialog(const std::u16string& text, std::u16string* value, int* stop_scripts);
int32_t Shell_RunOpenWindowDialog(int by_script, int* stop_scripts, int* remember);
int32_t Shell_ChooseClientCertificate(const void* request);
int Shell_RunHttpAuthDialog(ShellAuthPrompt* prompt);
