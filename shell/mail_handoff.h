// Handing a "mailto:" URL to a mail program: the device's own mail
// program, or the one the user configured as a command template.
//
// A template is a program (a word, or a text in double quotes) followed by
// arguments, with the placeholders "%to", "%subject", "%cc", "%bcc" and
// "%body". The arguments are split by the platform's command-line rules
// before the placeholders are filled in, and the program gets them back as
// one argument list: a field's text stays inside the argument its
// placeholder was in, whatever blanks or quotes it holds, so an address or
// a subject from a page can never add arguments of its own.
//
// Does not: go through a shell, or search a path list for the program.
#pragma once

#include <string>
#include <vector>

#include "device/ui/ui.h"

struct ShellMailFields {
  std::u16string to;  // addresses separated by ";"
  std::u16string cc;
  std::u16string bcc;
  std::u16string subject;
  std::u16string body;
};

// The device's mail program with every field.
inline constexpr char16_t kShellBuiltinMailTemplate[] =
    u"\"\\Windows\\tmail.exe\" -To \"%to\" -Body \"%body\" -Cc \"%cc\" -Bcc \"%bcc\" "
    u"-Subject \"%subject\"";

// The program and the filled-in arguments of a template. 0 for a template
// that is empty or blank, or whose quoted program is never closed.
int Shell_BuildMailCommand(std::u16string_view command_template, const ShellMailFields& fields,
                           std::u16string* program, std::vector<std::u16string>* arguments);

// Starts the mail program of a template with the fields (no inherited
// handles, default environment and folder). 1 when the process started.
int Shell_StartMailWith(std::u16string_view command_template, const ShellMailFields& fields);
// The template from the preferences: the built-in one unless UseUserMail
// is on, then UserMailCommandLine (empty: fails).
int Shell_StartMail(const ShellMailFields& fields);

// The question asked before a mail program starts.
std::u16string Shell_MailConfirmText(std::u16string_view cc, std::u16string_view bcc);
inline constexpr char16_t kShellMailConfirmCaption[] = u"Start Application";
inline constexpr char16_t kShellMailFailedText[] = u"Cannot start e-mail application.";
inline constexpr char16_t kShellMailFailedCaption[] = u"Execution Error";

// Asks (when ConfirmAtMailOpen is on; anything but OK ends it), starts the
// mail program, and says so over `owner` when it cannot. 1 when started.
int Shell_MailHandOff(HWND owner, const ShellMailFields& fields);
