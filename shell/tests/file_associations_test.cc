// File associations: the browser takes .html, .htm, .url, .mht, http and
// https, keeps what it replaced (the first backup only), gives it all back,
// closes the file explorer only when that changed anything; a document
// whose path has a blank, opened by its association, reaches the command
// line reader whole.
#include "shell/file_associations.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/process.h"
#include "device/registry.h"
#include "device/ui/ui.h"
#include "shell/command_line.h"
#include "shell/tests/fixture.h"

namespace {

constexpr char16_t kProgram[] = u"\\Program Files\\Larkspan33\\Larkspan33.exe";

void SetDefault(const std::u16string& path, const std::u16string& text) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), &key, nullptr), 0u);
  ASSERT_EQ(RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                           uint32_t((text.size() + 1) * 2)),
            0u);
  RegCloseKey(key);
}

bool KeyExists(const std::u16string& path) {
  DevKey key = 0;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// A key's default text; "<none>" without the key, "<unset>" without a value.
std::u16string Default(const std::u16string& path) {
  DevKey key = 0;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), &key) != 0) return u"<none>";
  char16_t text[300] = {};
  uint32_t size = sizeof text - 2, type = 0;
  const uint32_t read = RegQueryValueExW(key, nullptr, &type, reinterpret_cast<uint8_t*>(text), &size);
  RegCloseKey(key);
  return read == 0 ? std::u16string(text) : u"<unset>";
}

uint32_t EditFlags(const std::u16string& path) {
  DevKey key = 0;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), &key) != 0) return 0;
  uint32_t flags = 0, size = sizeof flags, type = 0;
  RegQueryValueExW(key, u"EditFlags", &type, reinterpret_cast<uint8_t*>(&flags), &size);
  RegCloseKey(key);
  return type == REG_DWORD ? flags : 0;
}

// The device as it stands before the browser: ".html" and ".htm" with a
// class of their own, ".url" and ".mht" without one, http and https with
// an icon and a command of another program.
class FileAssociations : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    SetDefault(u".html", u"htmlfile");
    SetDefault(u".htm", u"htmlfile");
    SetDefault(u"htmlfile", u"HTML Document");
    for (const char16_t* protocol : {u"http", u"https"}) {
      const std::u16string p = protocol;
      SetDefault(p, u"URL: web address");
      SetDefault(p + u"\\DefaultIcon", u"\\Windows\\other.exe,-1");
      SetDefault(p + u"\\Shell\\Open\\Command", u"\"\\Windows\\other.exe\" %1");
    }
  }
};

TEST_F(FileAssociations, TakenOverThenGivenBack) {
  const std::u16string p = kProgram;
  ASSERT_EQ(Shell_RegisterFileAssociations(kProgram, 1), 1);
  const struct {
    const char16_t* key;
    std::u16string value;
  } taken[] = {
      {u".html", u"htmlfile_larkspan3"},
      {u".htm", u"htmlfile_larkspan3"},
      {u".url", u"urlfile_larkspan3"},
      {u".mht", u"mhtfile_larkspan3"},
      {u"htmlfile_larkspan3", u"HTML Document"},  // the previous owner's description
      {u"htmlfile_larkspan3\\DefaultIcon", p + u",-224"},
      {u"htmlfile_larkspan3\\Shell\\Open\\Command", u"\"" + p + u"\" \"file://%1\""},
      {u"htmlfile_larkspan3\\KeyBackup\\.html", u"htmlfile"},
      {u"htmlfile_larkspan3\\KeyBackup\\.htm", u"htmlfile"},
      {u"urlfile_larkspan3\\DefaultIcon", p + u",-225"},
      {u"urlfile_larkspan3\\Shell\\Open\\Command", u"\"" + p + u"\" -u\"%1\""},
      {u"urlfile_larkspan3\\KeyBackup\\.url", u""},  // no class before: kept empty
      {u"mhtfile_larkspan3", u"message/rfc822"},
      {u"mhtfile_larkspan3\\Shell\\Open\\Command", u"\"" + p + u"\" -m\"%1\""},
      {u"http\\DefaultIcon", p + u",-225"},
      {u"http\\Shell\\Open\\Command", u"\"" + p + u"\" \"%1\""},
      {u"https\\Shell\\Open\\Command", u"\"" + p + u"\" \"%1\""},
      {u"http.org\\Shell\\Open\\Command", u"\"\\Windows\\other.exe\" %1"},
      {u"https.org\\DefaultIcon", u"\\Windows\\other.exe,-1"},
  };
  for (const auto& row : taken) EXPECT_EQ(Default(row.key), row.value) << Dev_Utf16ToUtf8(row.key);
  for (const char16_t* type : {u"htmlfile_larkspan3", u"urlfile_larkspan3", u"mhtfile_larkspan3"})
    EXPECT_EQ(EditFlags(type), kClassEditFlags) << Dev_Utf16ToUtf8(type);

  // Again: nothing changes, the first backup stays.
  EXPECT_EQ(Shell_RegisterFileAssociations(kProgram, 1), 0);
  EXPECT_EQ(Default(u"htmlfile_larkspan3\\KeyBackup\\.html"), u"htmlfile");
  EXPECT_EQ(Default(u"http.org\\DefaultIcon"), u"\\Windows\\other.exe,-1");

  ASSERT_EQ(Shell_RegisterFileAssociations(kProgram, 0), 1);
  const struct {
    const char16_t* key;
    const char16_t* value;
  } given_back[] = {
      {u".html", u"htmlfile"},
      {u".htm", u"htmlfile"},
      {u".url", u""},  // an empty class, as it had none
      {u".mht", u""},
      {u"http\\DefaultIcon", u"\\Windows\\other.exe,-1"},
      {u"http\\Shell\\Open\\Command", u"\"\\Windows\\other.exe\" %1"},
      {u"https", u"URL: web address"},
      {u"https\\Shell\\Open\\Command", u"\"\\Windows\\other.exe\" %1"},
      {u"http.org", u"<none>"},
      {u"https.org", u"<none>"},
      {u"http.restoring", u"<none>"},
      {u"htmlfile_larkspan3\\KeyBackup\\.html", u"htmlfile"},  // the class stays
  };
  for (const auto& row : given_back)
    EXPECT_EQ(Default(row.key), row.value) << Dev_Utf16ToUtf8(row.key);
  EXPECT_EQ(Shell_RegisterFileAssociations(kProgram, 0), 0);
  EXPECT_EQ(Default(u".html"), u"htmlfile");
}

TEST_F(FileAssociations, TheFileExplorerClosesOnlyOnAChange) {
  static int closes;
  closes = 0;
  WNDCLASSW c{};
  c.lpfnWndProc = [](HWND w, uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CLOSE) {
      ++closes;
      return 0;  // stays, to count the next
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  c.lpszClassName = kFileExplorerClass;
  RegisterClassW(&c);
  HWND explorer = CreateWindowExW(0, kFileExplorerClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0,
                                  nullptr, nullptr);
  ASSERT_NE(explorer, nullptr);
  const struct {
    int on, changed, closes;
  } steps[] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 2}, {0, 0, 2}, {1, 1, 3}};
  for (const auto& s : steps) {
    EXPECT_EQ(Shell_RegisterFileAssociations(kProgram, s.on), s.changed);
    EXPECT_EQ(closes, s.closes);
  }
  DestroyWindow(explorer);
  UnregisterClassW(kFileExplorerClass, nullptr);
}

TEST_F(FileAssociations, EdgeCases) {
  // A path of 260 units or more registers nothing.
  const std::u16string long_path = u"\\" + std::u16string(259, u'p') + u".exe";
  EXPECT_EQ(Shell_RegisterFileAssociations(long_path.c_str(), 1), 0);
  EXPECT_EQ(Default(u".html"), u"htmlfile");
  EXPECT_FALSE(KeyExists(u"http.org"));
  // Restoring what was never registered changes nothing.
  EXPECT_EQ(Shell_RestoreFileType(u".html", kHtmlFileClass), 0);
  EXPECT_EQ(Shell_RestoreProtocol(u"http"), 0);
  EXPECT_EQ(Default(u".html"), u"htmlfile");
  // A protocol already taken over is left alone.
  SetDefault(u"http.org", u"kept");
  EXPECT_EQ(Shell_TakeOverProtocol(u"http", u"icon", u"command"), 0);
  EXPECT_EQ(Default(u"http\\DefaultIcon"), u"\\Windows\\other.exe,-1");
  EXPECT_EQ(Default(u"http.org"), u"kept");
  // A protocol without a key is not taken (nothing to keep), and one
  // without an icon or an open command gets none made.
  EXPECT_EQ(Shell_TakeOverProtocol(u"ftp", u"icon", u"command"), 0);
  EXPECT_FALSE(KeyExists(u"ftp.org"));
  EXPECT_FALSE(KeyExists(u"ftp"));
  SetDefault(u"gopher", u"bare");
  EXPECT_EQ(Shell_TakeOverProtocol(u"gopher", u"icon", u"command"), 1);
  EXPECT_FALSE(KeyExists(u"gopher\\DefaultIcon"));
  EXPECT_FALSE(KeyExists(u"gopher\\Shell"));
  // Restoring builds the key from the copy even where the key went.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"gopher"), 0u);
  EXPECT_EQ(Shell_RestoreProtocol(u"gopher"), 1);
  EXPECT_EQ(Default(u"gopher"), u"bare");
  EXPECT_FALSE(KeyExists(u"gopher\\DefaultIcon"));
  EXPECT_FALSE(KeyExists(u"gopher.org"));
}

// A document whose path has a blank, opened by its association: the
// command line the program is started with reads back as that path.
TEST_F(FileAssociations, APathWithABlankReachesTheProgramWhole) {
  const std::string record = root_ + "/line.txt";
  const std::string script = root_ + "/program.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$LARKSPAN_CMDLINE\" > '" << record
                        << ".part' && mv '" << record << ".part' '" << record << "'\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(Dev_InstallProgram(script, kProgram), 1);
  ASSERT_EQ(Shell_RegisterFileAssociations(kProgram, 1), 1);
  const struct {
    const char16_t* file;
    ShellStartKind kind;
    std::u16string argument;
  } cases[] = {
      {u"\\My Documents\\a page.htm", SHELL_START_URL, u"file://\\My Documents\\a page.htm"},
      {u"\\My Documents\\a link.url", SHELL_START_SHORTCUT, u"\\My Documents\\a link.url"},
      {u"\\My Documents\\a saved page.mht", SHELL_START_SAVED_PAGE,
       u"\\My Documents\\a saved page.mht"},
  };
  CreateDirectoryW(u"\\My Documents");
  for (const auto& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.file));
    std::remove(record.c_str());
    WriteDeviceFile(c.file, "x");
    DevShellExecuteInfo info{};
    info.size = sizeof info;
    info.file = c.file;
    ASSERT_EQ(ShellExecuteEx(&info), 1);
    std::string line;
    for (int i = 0; i < 1000 && line.empty(); ++i) {
      std::ifstream in(record);
      std::stringstream text;
      text << in.rdbuf();
      line = text.str();
      if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(line.empty()) << "the program was not started";
    const ShellStartRequest request = Shell_ParseCommandLine(Dev_Utf8ToUtf16(line).c_str());
    EXPECT_EQ(request.kind, c.kind) << line;
    EXPECT_EQ(request.argument.Str(), c.argument) << line;
  }
}

}  // namespace
