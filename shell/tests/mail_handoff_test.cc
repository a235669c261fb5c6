/*
 * Checks how mail fields taken from a page or a mailto: link become the argument list of a
 * separate mail program, and which Accept lines a request carries. The plain tests call the text
 * builders directly, so templates, question texts and header blocks are compared with literal
 * results. The fixture tests go further: they install a script in place of the mail program, run
 * the whole hand-off and read back what the script received. Options and prompt answers must be
 * set before the hand-off, because it reads them and asks its question while it runs.
 */
#include "shell/mail_handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/process.h"
#include "shell/preferences.h"
#include "shell/request_headers.h"
#include "shell/url_policy.h"
#include "shell/tests/fixture.h"

namespace {

using Args = std::vector<std::u16string>;

// The initializer is positional: to, cc, bcc, subject, body. Bcc is left empty on purpose, so the
// tests can see that an empty field still yields an argument of its own.
ShellMailFields Fields() {
  return {u"a@x.example;b@y.example", u"c@x.example", u"", u"Hello there", u"Line one"};
}

TEST(MailTemplates, ProgramAndArguments) {
  const struct {
    const char* name;
    const char16_t* command_template;
    const char16_t* program;
    Args arguments;
  } cases[] = {
      {"built-in", kShellBuiltinMailTemplate, u"\\Windows\\tmail.exe",
       {u"-To", u"a@x.example;b@y.example", u"-Body", u"Line one", u"-Cc", u"c@x.example",
        u"-Bcc", u"", u"-Subject", u"Hello there"}},
      {"lone % after a field", u"mailer %to%", u"mailer", {u"a@x.example;b@y.example%"}},
      {"%% before a keyword", u"mailer %%to", u"mailer", {u"%a@x.example;b@y.example"}},
      {"no keyword", u"mailer %x 100% %TO %", u"mailer", {u"%x", u"100%", u"%TO", u"%"}},
      {"keywords side by side", u"mailer %bcc%body%cc%subject", u"mailer",
       {u"Line onec@x.exampleHello there"}},
      {"leading blanks, tab", u" \t mailer\t-s %subject", u"mailer", {u"-s", u"Hello there"}},
      {"program only", u"mailer", u"mailer", {}},
      {"quoted program with blanks", u"\"\\Program Files\\m.exe\"-to %to", u"\\Program Files\\m.exe",
       {u"-to", u"a@x.example;b@y.example"}},
      {"field inside a word", u"m --to=%to, --cc=\"%cc\"", u"m",
       {u"--to=a@x.example;b@y.example,", u"--cc=c@x.example"}},
  };
  for (const auto& c : cases) {
    std::u16string program;
    // Starting with an old entry shows that the builder replaces the list instead of appending to
    // it.
    Args arguments{u"stale"};
    ASSERT_EQ(Shell_BuildMailCommand(c.command_template, Fields(), &program, &arguments), 1)
        << c.name;
    EXPECT_EQ(program, c.program) << c.name;
    EXPECT_EQ(arguments, c.arguments) << c.name;
  }
}

TEST(MailTemplates, BrokenTemplatesFail) {
  // A template needs a program name, and an opening quote needs its closing one; otherwise the
  // result is 0.
  for (const char16_t* broken : {u"", u"   \t ", u"\"\\Windows\\tmail.exe -To %to", u"\""}) {
    std::u16string program;
    Args arguments;
    EXPECT_EQ(Shell_BuildMailCommand(broken, Fields(), &program, &arguments), 0)
        << Dev_Utf16ToUtf8(broken);
  }
}

// A page's field text stays one argument: blanks, quotes and backslashes
// cannot split it or add arguments, and the program gets it back whole.
TEST(MailTemplates, FieldsStayOneArgument) {
  ShellMailFields fields = Fields();
  fields.subject = u"x\" -Body \"owned";
  fields.to = u"a@x.example\\\" & del *";
  fields.body = u"tab\there \\\\\"";
  std::u16string program;
  Args arguments;
  ASSERT_EQ(Shell_BuildMailCommand(kShellBuiltinMailTemplate, fields, &program, &arguments), 1);
  // Five switches and five values make ten arguments, with the values at odd positions. The size
  // is asserted first because the indexing below would otherwise run past the end.
  ASSERT_EQ(arguments.size(), 10u);
  EXPECT_EQ(arguments[1], fields.to);
  EXPECT_EQ(arguments[3], fields.body);
  EXPECT_EQ(arguments[9], fields.subject);
  // What the started program splits its command line into.
  EXPECT_EQ(Dev_SplitCommandLine(Dev_JoinCommandLine(arguments), false), arguments);
}

TEST(MailQuestions, Texts) {
  // With neither Cc nor Bcc the short question is used. Either one switches to the long text,
  // where each address line brings its own leading newline and an empty field adds no line.
  EXPECT_EQ(Shell_MailConfirmText(u"", u""), u"E-mail application will be started.\nContinue?");
  const std::u16string head =
      u"E-mail application will be started specifying the following addresses for CC/BCC in "
      u"the e-mail.\nContinue?\n--";
  EXPECT_EQ(Shell_MailConfirmText(u"c@x", u""), head + u"\nCc:c@x");
  EXPECT_EQ(Shell_MailConfirmText(u"", u"b@x"), head + u"\nBcc:b@x");
  EXPECT_EQ(Shell_MailConfirmText(u"c@x", u"b@x"), head + u"\nCc:c@x\nBcc:b@x");
}

TEST(RequestHeaders, AcceptLines) {
  // The first value picks the Accept list, the second the language line. The primary language is
  // the low ten bits: 0x0811 & 0x3ff is 0x011, Japanese, while 0x0111 & 0x3ff stays 0x111 and gets
  // plain "en".
  const struct {
    int wml;
    uint16_t language;
    const char* block;
  } cases[] = {
      {0, 0x0409,
       "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
       "Accept-Language: en\r\n"},
      {0, 0x0411,
       "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
       "Accept-Language: ja,en\r\n"},
      {1, 0x0411,
       "Accept: application/vnd.wap.xhtml+xml, application/xhtml+xml; "
       "profile=\"http://www.wapforum.org/xhtml\", text/vnd.wap.wml, image/vnd.wap.wbmp, */*\r\n"
       "Accept-Language: ja,en\r\n"},
      {1, 0x0407,
       "Accept: application/vnd.wap.xhtml+xml, application/xhtml+xml; "
       "profile=\"http://www.wapforum.org/xhtml\", text/vnd.wap.wml, image/vnd.wap.wbmp, */*\r\n"
       "Accept-Language: en\r\n"},
      // Only the primary language counts: a sublanguage of Japanese, and
      // a primary language whose low byte is 0x11 but is not Japanese.
      {0, 0x0811, "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                  "Accept-Language: ja,en\r\n"},
      {0, 0x0111, "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                  "Accept-Language: en\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shell_BuildRequestHeaders(c.wml, c.language), c.block) << c.language;
  EXPECT_EQ(Shell_SetRequestHeaders(nullptr, 1), 1);
  EXPECT_EQ(Shell_SetRequestHeaders(nullptr, 0), 0);
}

// A fake mail program that writes its arguments, one a line, to a host
// file once it has them all.
class MailHandOffTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    record_ = root_ + "/mail-args";
    const std::string script_path = root_ + "/fake-mail.sh";
    // The script writes to a .part file and renames it at the end, so the record appears under its
    // final name only when complete. Quoting "$@" keeps empty arguments, which become empty lines.
    // The temporary stream closes at the end of this statement, before the script can be run.
    std::ofstream(script_path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                               << record_ << ".part'\nmv '" << record_ << ".part' '" << record_
                               << "'\n";
    ASSERT_EQ(chmod(script_path.c_str(), 0755), 0);
    ASSERT_EQ(Dev_InstallProgram(script_path, u"\\Windows\\tmail.exe"), 1);
    // The blanks in this path make a template quote the program name.
    ASSERT_EQ(Dev_InstallProgram(script_path, u"\\Program Files\\mail\\my mailer.exe"), 1);
    Shell_SetMailOptions(1, 0);
    Shell_SetConfirmAtMailOpen(1);
    Shell_SetUserMailCommandLine(CString(u""));
  }
  void TearDown() override {
    Shell_SetMailOptions(0, 0);
    Shell_SetConfirmAtMailOpen(1);
    ShellTest::TearDown();
  }
  // The recorded arguments; waits for the program to write them.
  std::vector<std::string> Recorded() {
    // Waits up to 1000 times 10 ms, about ten seconds. If the program never writes, the file
    // cannot be opened and the result is an empty list, so the caller's comparison fails instead
    // of hanging.
    for (int i = 0; i < 1000 && access(record_.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string record_;
};

TEST_F(MailHandOffTest, BuiltInProgramGetsEachFieldAsOneArgument) {
  Drv_AnswerPrompts({IDOK});
  ShellMailFields fields = Fields();
  // Quotes, a semicolon and $HOME would change if a shell or a second round of splitting handled
  // the text; the expected value has them unaltered.
  fields.subject = u"x\" -Body \"owned; rm -rf $HOME";
  ASSERT_EQ(Shell_MailHandOff(nullptr, fields), 1);
  const std::vector<std::string> want = {
      "-To", "a@x.example;b@y.example", "-Body", "Line one", "-Cc", "c@x.example", "-Bcc", "",
      "-Subject", "x\" -Body \"owned; rm -rf $HOME"};
  EXPECT_EQ(Recorded(), want);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].caption, kShellMailConfirmCaption);
  // Fields() has a Cc but no Bcc, so the question lists just the Cc line.
  EXPECT_EQ(Drv_Prompts()[0].text, Shell_MailConfirmText(u"c@x.example", u""));
  EXPECT_EQ(Drv_Prompts()[0].type, uint32_t(MB_OKCANCEL | MB_ICONQUESTION));
}

// A link's mailto: URL reaches the mail program and is never loaded.
TEST_F(MailHandOffTest, LinkToMailProgram) {
  Shell_SetConfirmAtMailOpen(0);
  ShellSchemeActions actions{nullptr, nullptr, [](void*, const ShellMailFields& fields) {
                               EXPECT_EQ(Shell_MailHandOff(nullptr, fields), 1);
                             }};
  // The scheme matches in any letter case, the comma between addresses becomes a semicolon, and
  // %20 and %22 are decoded. Cc and body are absent from the URL and arrive as empty arguments.
  ShellSchemeQuery query{"MAILTO:ann@x.example,bob@y.example?subject=Hi%20%22there%22&bcc=z@x",
                         "http://a/", 0, 1, 1, 1, 0};
  EXPECT_EQ(Shell_CheckUrlScheme(query, actions), 0);
  const std::vector<std::string> want = {
      "-To", "ann@x.example;bob@y.example", "-Body", "", "-Cc", "", "-Bcc", "z@x",
      "-Subject", "Hi \"there\""};
  EXPECT_EQ(Recorded(), want);
}

TEST_F(MailHandOffTest, UserTemplate) {
  // The second option selects the user's template over the built-in one.
  Shell_SetMailOptions(1, 1);
  Shell_SetConfirmAtMailOpen(0);
  Shell_SetUserMailCommandLine(CString(u"\"\\Program Files\\mail\\my mailer.exe\" %to% %%to"));
  ASSERT_EQ(Shell_MailHandOff(nullptr, Fields()), 1);
  const std::vector<std::string> want = {"a@x.example;b@y.example%", "%a@x.example;b@y.example"};
  EXPECT_EQ(Recorded(), want);
  EXPECT_TRUE(Drv_Prompts().empty());
}

TEST_F(MailHandOffTest, CancelAndFailures) {
  // Cancel starts nothing.
  Drv_AnswerPrompts({IDCANCEL});
  EXPECT_EQ(Shell_MailHandOff(nullptr, Fields()), 0);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_NE(access(record_.c_str(), F_OK), 0);

  // Templates that cannot start: each says so once.
  Shell_SetConfirmAtMailOpen(0);
  Shell_SetMailOptions(1, 1);
  // The first two fail while the template is split; the third splits well but names a program that
  // is not installed. The user sees the same message for all three.
  const char16_t* templates[] = {u"", u"\"\\Program Files\\mail\\my mailer.exe %to",
                                 u"\\Windows\\missing.exe %to"};
  // The prompt record still holds the cancelled question, so counting starts from the current size
  // and each round must add exactly one.
  size_t prompts = Drv_Prompts().size();
  for (const char16_t* t : templates) {
    Shell_SetUserMailCommandLine(CString(t));
    EXPECT_EQ(Shell_MailHandOff(nullptr, Fields()), 0) << Dev_Utf16ToUtf8(t);
    ASSERT_EQ(Drv_Prompts().size(), prompts + 1);
    EXPECT_EQ(Drv_Prompts().back().text, kShellMailFailedText);
    EXPECT_EQ(Drv_Prompts().back().caption, kShellMailFailedCaption);
    EXPECT_EQ(Drv_Prompts().back().type, uint32_t(MB_OK | MB_ICONEXCLAMATION));
    prompts = Drv_Prompts().size();
  }
  EXPECT_NE(access(record_.c_str(), F_OK), 0);
}

}  // namespace
