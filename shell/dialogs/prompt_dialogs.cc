#include "shell/dialogs/prompt_dialogs.h"

#include "shell/dialogs/common/dialog_bases.h"

namespace {
ShellPromptDialogs g_dialogs{};  // all null until the dialogs install theirs
}  // namespace

void Shell_SetPromptDialogs(const ShellPromptDialogs* dialogs) {
  g_dialogs = dialogs ? *dialogs : ShellPromptDialogs{};
}

// The prompts below (all but the open-window question) give the main frame
// back its input-panel layout once they close: the dialog lowered the panel
// when it opened, and its own field may have raised it again.
void Shell_RunAlertDialog(const std::u16string& text, int* stop_scripts) {
  *stop_scripts = 0;
  if (!g_dialogs.alert) return;
  g_dialogs.alert(text, stop_scripts);
  Shell_RefreshInputPanel();
}

int Shell_RunConfirmDialog(const std::u16string& text, int* stop_scripts) {
  *stop_scripts = 0;
  if (!g_dialogs.confirm) return 0;
  const int answer = g_dialogs.confirm(text, stop_scripts);
  Shell_RefreshInputPanel();
  return answer == 1 ? 1 : 0;
}

int Shell_RunPromptDialog(const std::u16string& text, std::u16string* value, int* stop_scripts) {
  *stop_scripts = 0;
  if (!g_dialogs.prompt) return 0;
  const int answer = g_dialogs.prompt(text, value, stop_scripts);
  Shell_RefreshInputPanel();
  return answer == 1 ? 1 : 0;
}

int32_t Shell_RunOpenWindowDialog(int by_script, int* stop_scripts, int* remember) {
  *stop_scripts = 0;
  *remember = 0;
  if (!g_dialogs.open_window) return SHELL_OPEN_CANCELLED;
  const int32_t choice = g_dialogs.open_window(by_script, stop_scripts, remember);
  return choice == SHELL_OPEN_NEW_WINDOW || choice == SHELL_OPEN_THIS_WINDOW ? choice
                                                                             : SHELL_OPEN_CANCELLED;
}

int32_t Shell_ChooseClientCertificate(const void* request) {
  return g_dialogs.choose_client_certificate ? g_dialogs.choose_client_certificate(request)
                                             : SHELL_NO_CLIENT_CERT;
}

int Shell_RunHttpAuthDialog(ShellAuthPrompt* prompt) {
  if (!g_dialogs.http_auth) return 0;
  const int answer = g_dialogs.http_auth(prompt);
  Shell_RefreshInputPanel();
  return answer == 1 ? 1 : 0;
}
