#include "shell/dialogs/prompt_dialogs.h"

namespace {
ShellPromptDialogs g_dialogs{};  // all null until the dialogs install theirs
}  // namespace

void Shell_SetPromptDialogs(const ShellPromptDialogs* dialogs) {
  g_dialogs = dialogs ? *dialogs : ShellPromptDialogs{};
}

void Shell_RunAlertDialog(const std::u16string& text, int* stop_scripts) {
  *stop_scripts = 0;
  if (g_dialogs.alert) g_dialogs.alert(text, stop_scripts);
}

int Shell_RunConfirmDialog(const std::u16string& text, int* stop_scripts) {
  *stop_scripts = 0;
  return g_dialogs.confirm && g_dialogs.confirm(text, stop_scripts) == 1 ? 1 : 0;
}

int Shell_RunPromptDialog(const std::u16string& text, std::u16string* value, int* stop_scripts) {
  *stop_scripts = 0;
  return g_dialogs.prompt && g_dialogs.prompt(text, value, stop_scripts) == 1 ? 1 : 0;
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
  return g_dialogs.http_auth && g_dialogs.http_auth(prompt) == 1 ? 1 : 0;
}
