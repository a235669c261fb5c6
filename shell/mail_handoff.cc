/*
 * Turns the fields of a mail message into a running mail program. Shell_MailHandOff may ask first,
 * then Shell_StartMail picks a template and Shell_StartMailWith starts it. Shell_BuildMailCommand
 * cuts the template into a program and arguments, and Expand fills each argument on its own. Every
 * step reports failure as 0, which travels back up to Shell_MailHandOff, where the user is told.
 */
#include "shell/mail_handoff.h"

#include "device/kernel.h"
#include "device/process.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view SkipBlanks(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// Fills the placeholders of one argument, left to right; a "%" that starts
// no placeholder stays as it is.
std::u16string Expand(std::u16string_view argument, const ShellMailFields& fields) {
  // No keyword is the beginning of another, so their order does not matter. Nothing marks the end
  // of a keyword either: "%total" becomes the To field followed by "tal".
  const struct {
    std::u16string_view keyword;
    const std::u16string* field;
  } keywords[] = {
      {u"to", &fields.to},   {u"subject", &fields.subject}, {u"cc", &fields.cc},
      {u"bcc", &fields.bcc}, {u"body", &fields.body},
  };
  std::u16string out;
  size_t i = 0;
  while (i < argument.size()) {
    const size_t percent = argument.find(u'%', i);
    if (percent == std::u16string_view::npos) {
      out += argument.substr(i);
      break;
    }
    // The scan moves over the argument only, never over what was added to the output, so a "%cc"
    // inside a subject is not filled in.
    out += argument.substr(i, percent - i);
    i = percent + 1;
    const std::u16string_view rest = argument.substr(i);
    bool matched = false;
    for (const auto& k : keywords) {
      if (rest.substr(0, k.keyword.size()) != k.keyword) continue;
      out += *k.field;
      i += k.keyword.size();
      matched = true;
      break;
    }
    // Only the percent sign is consumed here, so the text after it is still searched: "%%to" gives
    // "%" and then the To field.
    if (!matched) out += u'%';
  }
  return out;
}

}  // namespace

int Shell_BuildMailCommand(std::u16string_view command_template, const ShellMailFields& fields,
                           std::u16string* program, std::vector<std::u16string>* arguments) {
  std::u16string_view text = SkipBlanks(command_template);
  if (text.empty()) return 0;
  std::u16string_view rest;
  if (text[0] == u'"') {
    const size_t close = text.find(u'"', 1);
    // Both outputs are still untouched at this point.
    if (close == std::u16string_view::npos) return 0;
    *program = std::u16string(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else {
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    *program = std::u16string(text.substr(0, end));
    rest = text.substr(end);
  }
  arguments->clear();
  // Only arguments are expanded; a placeholder in the program part stays as written.
  for (const std::u16string& argument : Dev_SplitCommandLine(SkipBlanks(rest), false))
    arguments->push_back(Expand(argument, fields));
  return 1;
}

int Shell_StartMailWith(std::u16string_view command_template, const ShellMailFields& fields) {
  std::u16string program;
  std::vector<std::u16string> arguments;
  if (!Shell_BuildMailCommand(command_template, fields, &program, &arguments)) return 0;
  // A template starting with an empty pair of quotes builds successfully but names no program.
  if (program.empty()) return 0;
  const std::u16string command_line = Dev_JoinCommandLine(arguments);
  DevProcessInformation information{};
  if (!CreateProcessW(program.c_str(), command_line.c_str(), 0, &information)) return 0;
  // Closing the handles does not end the new process; nothing here waits for it.
  CloseHandle(information.process);
  CloseHandle(information.thread);
  return 1;
}

int Shell_StartMail(const ShellMailFields& fields) {
  int32_t use_mailto = 0, use_user_mail = 0;
  Shell_GetMailOptions(&use_mailto, &use_user_mail);
  if (!use_user_mail) return Shell_StartMailWith(kShellBuiltinMailTemplate, fields);
  const CString user_template = Shell_GetUserMailCommandLine();
  if (user_template.IsEmpty()) return 0;
  return Shell_StartMailWith(user_template.Str(), fields);
}

std::u16string Shell_MailConfirmText(std::u16string_view cc, std::u16string_view bcc) {
  if (cc.empty() && bcc.empty()) return u"E-mail application will be started.\nContinue?";
  // Each address line brings its own leading line break, so a missing Cc or Bcc leaves no gap.
  std::u16string text =
      u"E-mail application will be started specifying the following addresses for CC/BCC in "
      u"the e-mail.\nContinue?\n--";
  if (!cc.empty()) {
    text += u"\nCc:";
    text += cc;
  }
  if (!bcc.empty()) {
    text += u"\nBcc:";
    text += bcc;
  }
  return text;
}

int Shell_MailHandOff(HWND owner, const ShellMailFields& fields) {
  if (Shell_GetConfirmAtMailOpen()) {
    const std::u16string question = Shell_MailConfirmText(fields.cc, fields.bcc);
    // Declining returns 0 as a failed start does, but without the error box.
    if (Shell_MessageBox(owner, question.c_str(), kShellMailConfirmCaption,
                         MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
      return 0;
  }
  if (Shell_StartMail(fields)) return 1;
  Shell_MessageBox(owner, kShellMailFailedText, kShellMailFailedCaption, MB_OK | MB_ICONEXCLAMATION);
  return 0;
}
