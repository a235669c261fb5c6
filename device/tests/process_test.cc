/*
 * Checks how command lines are split and joined, how programs in the device root start, end and
 * report, and how files open with their registered program. The process tests install a helper as
 * \Windows\helper.exe, start it with a command such as "exit 3" or "cmdline", and judge it by its
 * exit code or by the file it writes. A start that succeeds through CreateProcessW hands back a
 * process and a thread handle, and the test closes both. Where a test asks which program a child
 * runs, it first waits for a named event that the child sets.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "device/process.h"
#include "device/registry.h"
#include "device/tests/fixture.h"

namespace {

// False means that the line holds arguments alone, with no program name in front.
std::vector<std::u16string> Split(const char16_t* line) {
  return Dev_SplitCommandLine(line, false);
}

TEST(CommandLine, SplitsAsThePlatformDoes) {
  // Backslashes count only in front of a quote: 2n of them give n and the quote switches quoting,
  // 2n+1 give n and a literal quote. An empty line gives no argument, but an empty pair of quotes
  // gives one empty argument. A missing closing quote is not an error; the argument runs to the
  // end of the line.
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"AppRunAtTime", {u"AppRunAtTime"}},
      {u" a  b\tc ", {u"a", u"b", u"c"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"a\"b c\"d", {u"ab cd"}},
      {u"\"\"", {u""}},
      {u"a\\b", {u"a\\b"}},
      {u"a\\\\\"b c\"", {u"a\\b c"}},  // 2 backslashes, quote: one backslash, quoting
      {u"a\\\"b", {u"a\"b"}},          // 1 backslash, quote: literal quote
      {u"a\\\\\\\"b", {u"a\\\"b"}},    // 3 backslashes, quote
      {u"\"a\"\"b\"", {u"a\"b"}},      // "" inside quotes
      {u"\"unterminated arg", {u"unterminated arg"}},
      {u"-m\\My Documents\\p.mht", {u"-m\\My", u"Documents\\p.mht"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.arguments) << Dev_Utf16ToUtf8(c.line);
  // With true the first word is the program name: its quotes go and its backslashes stay, while
  // the word after it follows the usual rule, so a\"b gives a"b.
  EXPECT_EQ(Dev_SplitCommandLine(u"\"\\Program Files\\x.exe\" a\\\"b", true),
            (std::vector<std::u16string>{u"\\Program Files\\x.exe", u"a\"b"}));
  // The backslash that ends the first word stands before a blank, not a quote, so it is kept and
  // the blank still ends the word.
  EXPECT_EQ(Dev_SplitCommandLine(u"C:\\dir\\x.exe\\ \"q\"", true),
            (std::vector<std::u16string>{u"C:\\dir\\x.exe\\", u"q"}));
}

TEST(CommandLine, JoinIsUndoneBySplit) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(7);
  // Seven characters, the ones that need quoting or escaping among them; the index is taken modulo
  // 7, so the literal's closing NUL at index 7 is not picked.
  const char16_t alphabet[] = u"ab \t\"\\x";
  for (int round = 0; round < 3000; ++round) {
    // Zero to three arguments of zero to five characters, so empty lists and empty arguments,
    // which must be written as "", come up too.
    std::vector<std::u16string> arguments(random() % 4);
    for (auto& a : arguments) {
      size_t length = random() % 6;
      for (size_t i = 0; i < length; ++i) a.push_back(alphabet[random() % 7]);
    }
    std::u16string line = Dev_JoinCommandLine(arguments);
    ASSERT_EQ(Dev_SplitCommandLine(line, false), arguments) << Dev_Utf16ToUtf8(line);
  }
}

using Processes = DeviceTest;

TEST_F(Processes, StartWaitAndExitCode) {
  InstallHelper();
  EXPECT_EQ(RunHelper(u"exit 0"), 0u);
  EXPECT_EQ(RunHelper(u"exit 3"), 3u);
  // 255 is the largest status a host process can return through exit.
  EXPECT_EQ(RunHelper(u"exit 255"), 255u);
}

TEST_F(Processes, ChildGetsItsLineUnchangedAndKnowsItsPath) {
  InstallHelper();
  // The double blank, the trailing blank and the shell characters are there to show any change: a
  // shell in between would cut the line at the semicolon and expand $(x).
  const std::u16string line = u"cmdline \\Temp\\out.txt  \"two words\" a\\\"b ;rm -rf / $(x) ";
  ASSERT_EQ(RunHelper(line), 0u);
  std::string text = ReadDeviceFile(u"\\Temp\\out.txt");
  // The helper writes the raw line, then its own device path, then its arguments one to a line, so
  // both the text passed and its splitting are compared.
  EXPECT_EQ(text, Dev_Utf16ToUtf8(line) + "\n" + "\\Windows\\helper.exe\n" +
                      "cmdline\n\\Temp\\out.txt\ntwo words\na\"b\n;rm\n-rf\n/\n$(x)\n");
}

TEST_F(Processes, ProgramNameFromTheCommandLineAndExeAdded) {
  InstallHelper();
  DevProcessInformation info;
  // Without a program argument the first word of the line names the program, here in quotes, and
  // "exit 9" is left for the helper.
  ASSERT_EQ(CreateProcessW(nullptr, u"\"\\Windows\\helper.exe\" exit 9", 0, &info), 1);
  // The thread handle is signalled at the end of the program as well, and the exit code can be
  // read after that.
  WaitForSingleObject(info.thread, INFINITE);
  uint32_t code = 0;
  GetExitCodeProcess(info.process, &code);
  EXPECT_EQ(code, 9u);
  CloseHandle(info.process);
  CloseHandle(info.thread);
  // Here the program is named apart, so the line holds arguments alone. The name matches without
  // regard to case, and .exe is added.
  ASSERT_EQ(CreateProcessW(u"\\windows\\HELPER", u"exit 4", CREATE_NEW_CONSOLE, &info), 1);
  WaitForSingleObject(info.process, INFINITE);
  GetExitCodeProcess(info.process, &code);
  EXPECT_EQ(code, 4u);
  CloseHandle(info.process);
  CloseHandle(info.thread);
}

TEST_F(Processes, OnlyProgramsInsideTheDeviceStart) {
  InstallHelper();
  DevProcessInformation info;
  EXPECT_EQ(CreateProcessW(u"\\Windows\\missing.exe", u"", 0, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A host path is not a device path, and in the next line ".." does not climb out of the device
  // root to the host's shell.
  EXPECT_EQ(CreateProcessW(u"/bin/sh", u"-c true", 0, &info), 0);
  EXPECT_EQ(CreateProcessW(u"\\..\\..\\bin\\sh", u"-c true", 0, &info), 0);
  // The file exists but cannot be run, which gives a different error from a missing one.
  WriteDeviceFile(u"\\Windows\\data.exe", "not a program");
  EXPECT_EQ(CreateProcessW(u"\\Windows\\data.exe", u"", 0, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Processes, WaitTimesOutAndTerminateEnds) {
  InstallHelper();
  DevProcessInformation info;
  // The event is never set, so the helper cannot end by itself before the checks below.
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"wait-event never-set", 0, &info), 1);
  // A timeout of 0 polls without blocking.
  EXPECT_EQ(WaitForSingleObject(info.process, 0), WAIT_TIMEOUT);
  uint32_t code = 0;
  GetExitCodeProcess(info.process, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(TerminateProcess(info.process, 1), 1);
  // The exit code is read after this wait, since before the end it would still be STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(info.process, INFINITE), WAIT_OBJECT_0);
  GetExitCodeProcess(info.process, &code);
  // The child dies by signal 9, reported as 128 + 9 = 137; the 1 given to TerminateProcess does
  // not come back.
  EXPECT_EQ(code, 128u + 9u);
  CloseHandle(info.process);
  CloseHandle(info.thread);
}

TEST_F(Processes, ModulePathOfThisProgram) {
  char16_t buffer[260];
  uint32_t n = GetModuleFileNameW(nullptr, buffer, 260);
  EXPECT_EQ(std::u16string(buffer, n), u"\\Program Files\\Larkspan33\\device_tests.exe");
  // Five units hold four characters and the NUL, so the path is cut to \Pro and the call returns
  // the buffer size instead of a length.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), u"\\Pro");
}

TEST_F(Processes, InstallationIsRecordedAsTheInstallerDoes) {
  // One call makes the folder and writes its path to InstallDir, under a key named after the
  // program.
  ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", u"\\Program Files\\Larkspan33\\x"), 1);
  EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\Larkspan33\\x"),
            uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  DevKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps\\ORVANE Larkspan33", &key), 0u);
  char16_t folder[130];
  // The size is in bytes: 130 units of 2 bytes.
  uint32_t size = 260, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"InstallDir", &type, reinterpret_cast<uint8_t*>(folder), &size),
            0u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(folder), u"\\Program Files\\Larkspan33\\x");
  RegCloseKey(key);
}

// A process is known by the program file it runs, not by its name.
TEST_F(Processes, AProcessIsKnownByTheProgramItRuns) {
  InstallHelper();
  ASSERT_EQ(Dev_InstallProgram(DEVICE_TEST_HELPER, u"\\Windows\\other.exe"), 1);
  // Made before the child starts, so a signal that comes before the wait is not lost.
  DevHandle published = CreateEventW(1, 0, u"p-published");
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"publish p", 0, &info), 1);
  ASSERT_EQ(WaitForSingleObject(published, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\helper.exe"), 1);
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\helper"), 1) << ".exe added";
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\other.exe"), 0)
      << "a copy of the same program is another file";
  EXPECT_EQ(Dev_IsProcessOfProgram(GetCurrentProcessId(), u"\\Windows\\helper.exe"), 0);
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\missing.exe"), 0);
  EXPECT_EQ(Dev_IsProcessOfProgram(0, u"\\Windows\\helper.exe"), 0);
  TerminateProcess(info.process, 1);
  WaitForSingleObject(info.process, INFINITE);
  // The process handle is still open here, yet an ended process no longer counts as running the
  // program.
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\helper.exe"), 0) << "ended";
  for (DevHandle h : {published, info.process, info.thread}) CloseHandle(h);
}

// A link starts the host program it names, under the link's device path,
// and follows the host file: a rebuilt program is what the next start runs.
TEST_F(Processes, ALinkStartsTheHostProgramItNames) {
  const std::string host = root_ + "/helper-build";
  std::filesystem::copy_file(DEVICE_TEST_HELPER, host);
  ASSERT_EQ(Dev_LinkProgram(host, u"\\Program Files\\Larkspan33\\linked.exe"), 1);
  EXPECT_NE(GetFileAttributesW(u"\\Program Files\\Larkspan33\\linked.exe"),
            INVALID_FILE_ATTRIBUTES);
  // The name is given without .exe, so the extension is added for links as well.
  EXPECT_EQ(RunProgram(u"\\Program Files\\Larkspan33\\linked", u"cmdline \\Temp\\out.txt"), 0u);
  // The child sees the link's device path as its own, not the host file's name.
  EXPECT_EQ(ReadDeviceFile(u"\\Temp\\out.txt"),
            "cmdline \\Temp\\out.txt\n\\Program "
            "Files\\Larkspan33\\linked.exe\ncmdline\n\\Temp\\out.txt\n");

  // The process is known by the link, and by no copy of the same program.
  InstallHelper();
  DevHandle published = CreateEventW(1, 0, u"l-published");
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Program Files\\Larkspan33\\linked.exe", u"publish l", 0, &info), 1);
  ASSERT_EQ(WaitForSingleObject(published, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Program Files\\Larkspan33\\linked.exe"), 1);
  EXPECT_EQ(Dev_IsProcessOfProgram(info.process_id, u"\\Windows\\helper.exe"), 0);
  TerminateProcess(info.process, 1);
  WaitForSingleObject(info.process, INFINITE);
  for (DevHandle h : {published, info.process, info.thread}) CloseHandle(h);

  // The host program replaced (a rebuild) is what runs next.
  std::filesystem::remove(host);
  // A file made by a stream has no execute permission, so the chmod below must come before the
  // start.
  std::ofstream(host) << "#!/bin/sh\nexit 7\n";
  ASSERT_EQ(chmod(host.c_str(), 0755), 0);
  EXPECT_EQ(RunProgram(u"\\Program Files\\Larkspan33\\linked.exe", u""), 7u);

  // Gone, or not a program: the link starts nothing. A copy over the link
  // is a program of its own again.
  ASSERT_EQ(chmod(host.c_str(), 0644), 0);
  EXPECT_EQ(CreateProcessW(u"\\Program Files\\Larkspan33\\linked.exe", u"", 0, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  std::filesystem::remove(host);
  EXPECT_EQ(CreateProcessW(u"\\Program Files\\Larkspan33\\linked.exe", u"", 0, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The host file is gone by now, so the exit code 5 below can come only from the installed copy.
  ASSERT_EQ(Dev_InstallProgram(DEVICE_TEST_HELPER, u"\\Program Files\\Larkspan33\\linked.exe"), 1);
  EXPECT_EQ(RunProgram(u"\\Program Files\\Larkspan33\\linked.exe", u"exit 5"), 5u);
}

// Only an executable host file is linked; a link's text written by a
// device program into a file of its own starts nothing.
TEST_F(Processes, LinksNameOnlyExecutableHostFiles) {
  EXPECT_EQ(Dev_LinkProgram(root_ + "/absent", u"\\Windows\\a.exe"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  const std::string data = root_ + "/data";
  std::ofstream(data) << "text";
  EXPECT_EQ(Dev_LinkProgram(data, u"\\Windows\\a.exe"), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\a.exe"), INVALID_FILE_ATTRIBUTES);
  WriteDeviceFile(u"\\Windows\\written.exe", "larkspan-program-link /bin/true\n");
  DevProcessInformation info;
  EXPECT_EQ(CreateProcessW(u"\\Windows\\written.exe", u"", 0, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace

namespace {

// A null value name sets the key's default value. The size is in bytes with the NUL: "tstfile"
// takes (7 + 1) * 2 = 16.
void SetDefault(const std::u16string& key, const std::u16string& value) {
  DevKey k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), &k, nullptr), 0u);
  ASSERT_EQ(RegSetValueExW(k, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           uint32_t((value.size() + 1) * 2)),
            0u);
  RegCloseKey(k);
}

}  // namespace

// A file opens with the program its extension's class names; the path,
// whatever it holds, is one argument, never read by a command interpreter.
TEST_F(Processes, ShellExecuteOpensAFileWithItsRegisteredProgram) {
  InstallHelper();
  // The lookup takes two steps: .tst names the class tstfile, and the class's Shell\Open\Command
  // holds the line to run.
  SetDefault(u".tst", u"tstfile");
  SetDefault(u"tstfile\\Shell\\Open\\Command", u"\"\\Windows\\helper.exe\" cmdline \"%1\"");
  SetDefault(u".two", u"twofile");
  // With no %1 in the command, the path is added as the last argument.
  SetDefault(u"twofile\\Shell\\Open\\Command", u"\\Windows\\helper.exe cmdline");  // no %1
  SetDefault(u".nocmd", u"nocmdfile");
  SetDefault(u".gone", u"gonefile");
  SetDefault(u"gonefile\\Shell\\Open\\Command", u"\\Windows\\missing.exe %1");
  CreateDirectoryW(u"\\My Documents");
  struct Case {
    const char16_t* file;
    int started;
    uint32_t error;
  } cases[] = {
      {u"\\My Documents\\a 'b'; $(touch x) & `c` %1.TST", 1, 0},
      {u"\\My Documents\\plain.two", 1, 0},
      {u"\\My Documents\\missing.tst", 0, ERROR_FILE_NOT_FOUND},
      {u"\\My Documents\\x.nocmd", 0, ERROR_NO_ASSOCIATION},
      {u"\\My Documents\\x.unknown", 0, ERROR_NO_ASSOCIATION},
      {u"\\My Documents\\noextension", 0, ERROR_NO_ASSOCIATION},
      {u"\\My Documents\\x.gone", 0, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const std::u16string file = c.file;
    // Files are made except where the file itself must be missing; x.gone expects the same error,
    // but there it is the program that is missing.
    if (c.error != ERROR_FILE_NOT_FOUND || file.find(u"missing") == std::u16string::npos)
      WriteDeviceFile(c.file, "old");
    DevShellExecuteInfo info = {};
    info.size = sizeof info;
    // Asks for the process handle in info.process, which the caller then has to close.
    info.mask = SEE_MASK_NOCLOSEPROCESS;
    info.file = c.file;
    // Cleared so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(ShellExecuteEx(&info), c.started) << Dev_Utf16ToUtf8(file);
    if (!c.started) {
      EXPECT_EQ(GetLastError(), c.error) << Dev_Utf16ToUtf8(file);
      EXPECT_LT(info.instance, 33);
      EXPECT_EQ(info.process, 0u);
      continue;
    }
    EXPECT_EQ(info.instance, 33);
    ASSERT_NE(info.process, 0u);
    // A limit instead of INFINITE, so a stuck child fails the test and does not hang it.
    ASSERT_EQ(WaitForSingleObject(info.process, 10000), WAIT_OBJECT_0);
    uint32_t code = 999;
    GetExitCodeProcess(info.process, &code);
    CloseHandle(info.process);
    EXPECT_EQ(code, 0u);
    // The helper wrote its command line into the file it was given.
    const std::string lines = ReadDeviceFile(c.file);
    const std::string path = Dev_Utf16ToUtf8(file);
    // The newlines on both sides demand the whole path as one argument, blanks and quotes
    // included.
    EXPECT_NE(lines.find("\ncmdline\n" + path + "\n"), std::string::npos) << lines;
  }
  // The first file name holds $(touch x); a shell that ran it would have made a file x.
  EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ShellExecuteEx(nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
