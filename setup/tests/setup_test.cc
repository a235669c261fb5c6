// The install hooks loaded from their library as the device's installer
// loads them: the font folder of the installation being replaced emptied
// (up to a file in use), the packaged shortcuts moved into Favorites (an
// existing favourite kept), user agent 1 chosen on the marked handset only;
// every hook answers 0.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/files.h"
#include "device/kernel.h"
#include "device/modules.h"
#include "device/process.h"
#include "device/registry.h"
#include "launcher/launcher.h"

namespace {

using InitHook = int32_t (*)(void*, int32_t, int32_t, const char16_t*);
using ExitHook = int32_t (*)(void*, const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t);
using UninstallInitHook = int32_t (*)(void*, const char16_t*);
using UninstallExitHook = int32_t (*)(void*);

// Serves both as the InstallDir text the hooks read back and as the tree the tests build, so a
// change here moves both together.
constexpr char16_t kFolder[] = u"\\Program Files\\Larkspan33";
constexpr char16_t kFavorites[] = u"\\Windows\\Favorites";

// Stores the text with its NUL, so an empty text still writes 2 bytes and the value exists. A
// failed ASSERT leaves this helper but not the test that called it.
void SetText(DevKey root, const char16_t* path, const char16_t* name, const std::u16string& text) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(root, path, &key, nullptr), 0u);
  RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                 uint32_t((text.size() + 1) * 2));
  RegCloseKey(key);
}

// A value's bytes as stored; "<none>" when missing.
std::string Bytes(const char16_t* path, const char16_t* name) {
  DevKey key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, &key) != 0) return "<none>";
  // Zeroed and larger than the values read here: the longest, the user agent text, is 57 units or
  // 114 bytes. The result is cut to the size the query reports, so a stray NUL at the end would
  // show up in a comparison.
  uint8_t data[600] = {};
  uint32_t size = sizeof data, type = 0;
  const uint32_t read = RegQueryValueExW(key, name, &type, data, &size);
  RegCloseKey(key);
  return read == 0 ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
}

// The text's units in memory order with no NUL added, which is how Install_Exit stores its two
// agent texts.
std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Replaces a file of the same name. The folder has to exist already.
void Write(const std::u16string& path, const std::string& text) {
  DevHandle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  WriteFile(file, text.data(), uint32_t(text.size()), &done);
  CloseHandle(file);
}

std::string Read(const std::u16string& path) {
  DevHandle file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[256];
  uint32_t done = 0;
  ReadFile(file, buffer, sizeof buffer, &done);
  CloseHandle(file);
  return std::string(buffer, done);
}

// A device path as the host path below the root's files.
std::string Host(const std::u16string& path) {
  // The replacement is sound on UTF-8 because no byte of a multi-byte character equals a
  // backslash. "\Windows\Favorites" becomes "/Windows/Favorites", ready to follow root_ +
  // "/files".
  std::string out = Dev_Utf16ToUtf8(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// True for folders as well as files, since just the failure value is tested.
bool Exists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each test gets a fresh device root and calls the hooks in its own process through pointers
// looked up by their exported names. A fatal failure in SetUp skips the test body, but TearDown
// still runs.
class SetupHooks : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/larkspan-setup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The root has to be set before any device path is used: the next two steps install the
    // library under it and load it from there.
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    ASSERT_EQ(Dev_InstallProgram(LARKSPAN_SETUP_LIBRARY, u"\\Windows\\LarkspanSetup.dll"), 1);
    library_ = LoadLibraryW(u"\\Windows\\LarkspanSetup.dll");
    ASSERT_NE(library_, nullptr);
    init_ = reinterpret_cast<InitHook>(GetProcAddressW(library_, u"Install_Init"));
    exit_ = reinterpret_cast<ExitHook>(GetProcAddressW(library_, u"Install_Exit"));
    uninit_ = reinterpret_cast<UninstallInitHook>(GetProcAddressW(library_, u"Uninstall_Init"));
    unexit_ = reinterpret_cast<UninstallExitHook>(GetProcAddressW(library_, u"Uninstall_Exit"));
    ASSERT_TRUE(init_ && exit_ && uninit_ && unexit_);
  }
  void TearDown() override {
    // Null when SetUp stopped early. The hook pointers are invalid once the library is freed.
    if (library_) FreeLibrary(library_);
    std::filesystem::remove_all(root_);
  }
  // The old installation: glyph caches in "\font", packaged shortcuts in
  // "\cache", one of them under the partner's short name.
  void OldInstallation(bool record_folder) {
    // Parents are made before children. Results of calls that may meet an existing folder are
    // ignored, since this runs once per case on the same root; for the program folder, existing
    // counts as success.
    const std::u16string folder = kFolder;
    CreateDirectoryW(u"\\Program Files");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str()) || Exists(folder));
    CreateDirectoryW((folder + u"\\font").c_str());
    CreateDirectoryW((folder + u"\\cache").c_str());
    CreateDirectoryW(u"\\Windows");
    CreateDirectoryW(kFavorites);
    for (const char16_t* name : {u"a.gwc", u"b.gwc", u"c.gwc"})
      Write(folder + u"\\font\\" + name, "old");
    Write(folder + u"\\cache\\News.url", "[InternetShortcut]\r\nURL=http://news.example/\r\n");
    Write(folder + u"\\cache\\NWA.url", "[InternetShortcut]\r\nURL=http://nwa.example/\r\n");
    // Does not match "*.url", so it shows that the move into Favorites takes nothing else from the
    // cache.
    Write(folder + u"\\cache\\page.htm", "<p>stays</p>");
    // Without this value both hooks find no folder and leave the files alone.
    if (record_folder)
      SetText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVANE\\Larkspan33", u"InstallDir", folder);
  }
  std::string root_;
  HMODULE library_ = nullptr;
  InitHook init_ = nullptr;
  ExitHook exit_ = nullptr;
  UninstallInitHook uninit_ = nullptr;
  UninstallExitHook unexit_ = nullptr;
};

// The cases share one root and one registry, so each starts by clearing what the one before left.
// The file work hangs on install_dir and the user agent on marked_model, independently: "no
// install folder" keeps its files and still gets agent 1.
TEST_F(SetupHooks, InstallOverAnOldOne) {
  const struct Case {
    const char* name;
    bool install_dir, marked_model, favourite_exists, font_in_use;
  } cases[] = {
      {"marked model", true, true, false, false},
      {"other model", true, false, false, false},
      {"no install folder", false, true, false, false},
      {"favourite of the same name", true, true, true, false},
      {"font in use", true, false, false, true},
  };
  const std::u16string folder = kFolder;
  const std::u16string favorites = kFavorites;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char16_t* tree : {kFolder, kFavorites})
      std::filesystem::remove_all(root_ + "/files" + Host(tree));
    // Deleting the parent keys has to take everything below them. Otherwise "other model" would
    // still see the marker and the agent values of "marked model" before it.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVANE");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft");
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\ORVANE");
    OldInstallation(c.install_dir);
    // The marker is a value whose name is the model text. Its data may be empty, because
    // Install_Exit asks just whether it can be read.
    if (c.marked_model)
      SetText(HKEY_LOCAL_MACHINE,
              u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\User "
              u"Agent\\Post Platform",
              u"DAVEK/KX210DV; PPC; 480x640", u"");
    if (c.favourite_exists) Write(favorites + u"\\News.url", "mine");
    DevHandle held = INVALID_HANDLE_VALUE;
    // Share mode 0 makes the hook's DeleteFileW on b.gwc fail while this handle is open.
    if (c.font_in_use)
      held = CreateFileW((folder + u"\\font\\b.gwc").c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0);

    EXPECT_EQ(init_(nullptr, 1, 1, u"\\ignored"), 0);
    // ... the installer copies the package's files here ...
    EXPECT_EQ(exit_(nullptr, u"\\ignored", 0, 0, 0, 0, 0), 0);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    // With b.gwc held, the walk deletes a.gwc, stops at b.gwc and does not reach c.gwc. So a.gwc
    // goes whenever the folder is recorded, while c.gwc also needs no file in use. This counts on
    // the search listing the names in order.
    const bool fonts_gone = c.install_dir && !c.font_in_use;
    EXPECT_EQ(Exists(folder + u"\\font\\a.gwc"), !c.install_dir);
    EXPECT_EQ(Exists(folder + u"\\font\\c.gwc"), !fonts_gone);
    if (c.font_in_use) {
      EXPECT_TRUE(Exists(folder + u"\\font\\b.gwc"));
    }
    // Gone even when the favourite exists: the move then fails, and the delete after it removes
    // the packaged copy.
    EXPECT_EQ(Exists(folder + u"\\cache\\News.url"), !c.install_dir);
    EXPECT_EQ(Exists(folder + u"\\cache\\NWA.url"), !c.install_dir);
    EXPECT_TRUE(Exists(folder + u"\\cache\\page.htm"));
    // The rename inside the cache comes before the walk over "*.url", so the shortcut arrives
    // under its full name.
    EXPECT_EQ(Exists(favorites + u"\\日本ウェブ協会.url"), c.install_dir);
    EXPECT_EQ(Read(favorites + u"\\News.url"),
              c.favourite_exists ? "mine"
              : c.install_dir    ? "[InternetShortcut]\r\nURL=http://news.example/\r\n"
                                 : "<none>");
    EXPECT_EQ(Bytes(u"Software\\ORVANE\\Larkspan33\\UAData1", u"UA"),
              c.marked_model
                  ? Utf16Bytes(u"Mozilla/4.08 (DAVEK/KX210DV; QZ33PPC3AR/1.0) Larkspan/3.3")
                  : "<none>");
    EXPECT_EQ(Bytes(u"Software\\ORVANE\\Larkspan33\\UAData1", u"name"),
              c.marked_model ? Utf16Bytes(u"KX210DV") : "<none>");
    // The length 4 is needed because the literal holds NULs; without it the string would end after
    // its first byte. The bytes are the number 1 in little-endian order.
    EXPECT_EQ(Bytes(u"Software\\ORVANE\\Larkspan33\\UA", u"UAIndex"),
              c.marked_model ? std::string("\x01\0\0\0", 4) : "<none>");
  }
}

// The model marker is read into 522 bytes: 260 units and their NUL still
// mark the handset, a longer value does not fit and counts as missing.
TEST_F(SetupHooks, TheModelMarkerFillsItsWholeBuffer) {
  // SetText adds the NUL, so the stored sizes are 2, 520, 522 and 524 bytes. The third fills the
  // hook's 522 bytes exactly, and the fourth makes the query fail.
  const struct Case {
    size_t units;
    bool marked;
  } cases[] = {{0, true}, {259, true}, {260, true}, {261, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft");
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\ORVANE");
    SetText(HKEY_LOCAL_MACHINE,
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\User "
            u"Agent\\Post Platform",
            u"DAVEK/KX210DV; PPC; 480x640", std::u16string(c.units, u'x'));
    // No InstallDir is set in this test, so the hook passes over the shortcuts and goes straight
    // to the marker.
    EXPECT_EQ(exit_(nullptr, u"\\ignored", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Bytes(u"Software\\ORVANE\\Larkspan33\\UAData1", u"name"),
              c.marked ? Utf16Bytes(u"KX210DV") : "<none>");
  }
}

// The folder is recorded, so the hooks could find it. The files checked are ones the install hooks
// would have deleted or moved.
TEST_F(SetupHooks, RemovalDoesNothing) {
  OldInstallation(true);
  EXPECT_EQ(uninit_(nullptr, kFolder), 0);
  EXPECT_EQ(unexit_(nullptr), 0);
  EXPECT_TRUE(Exists(std::u16string(kFolder) + u"\\font\\a.gwc"));
  EXPECT_TRUE(Exists(std::u16string(kFolder) + u"\\cache\\News.url"));
}

// The device's package installer calls the hooks around the copy: the same
// results, and the package recorded; removal takes the folder and the
// record away.
TEST_F(SetupHooks, ThePackageInstallerCallsTheHooksAroundTheCopy) {
  // The folder is left unrecorded on purpose: the installer must write InstallDir itself, from
  // --install-key, before it calls Install_Init, or a.gwc would survive.
  OldInstallation(false);
  SetText(HKEY_LOCAL_MACHINE,
          u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\User "
          u"Agent\\Post Platform",
          u"DAVEK/KX210DV; PPC; 480x640", u"");
  Write(std::u16string(kFavorites) + u"\\News.url", "mine");
  // The installer runs as a separate process, so what this one has set, the model marker included,
  // must reach the hive files first.
  for (DevKey root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    DevKey key = 0;
    ASSERT_EQ(RegCreateKeyExW(root, u"Software", &key, nullptr), 0u);
    RegFlushKey(key);  // the installer reads the hive file
    RegCloseKey(key);
  }
  const std::string packaged = root_ + "/readme.txt";
  {
    // A host file beside the device's "files" tree, written with stdio because the installer is
    // given its host path.
    std::FILE* f = std::fopen(packaged.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
  }
  // Single quotes keep the shell from splitting at spaces or eating backslashes. The log lies
  // under the root and goes with it in TearDown.
  const std::string command =
      std::string(DEVICE_INSTALL) + " --root '" + root_ +
      "' --package 'ORVANE Larkspan33' --folder '\\Program Files\\Larkspan33'"
      " --install-key 'SOFTWARE\\ORVANE\\Larkspan33' --setup '" +
      LARKSPAN_SETUP_LIBRARY + "' '" + packaged + "' > '" + root_ + "/log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::u16string folder = kFolder;
  EXPECT_FALSE(Exists(folder + u"\\font\\a.gwc"));
  EXPECT_EQ(Read(folder + u"\\readme.txt"), "new");
  EXPECT_EQ(Read(std::u16string(kFavorites) + u"\\News.url"), "mine");
  EXPECT_TRUE(Exists(std::u16string(kFavorites) + u"\\日本ウェブ協会.url"));
  EXPECT_FALSE(Exists(folder + u"\\cache\\News.url"));
  EXPECT_EQ(Bytes(u"Software\\ORVANE\\Larkspan33\\UA", u"UAIndex"), std::string("\x01\0\0\0", 4));
  // The installer recorded the package where qz3Launcher looks for the
  // browser, and the package its own folder where the hooks read it.
  LaunchPlan plan;
  // The test packages just readme.txt, yet the plan is expected to name the browser's program in
  // the folder.
  ASSERT_EQ(Launcher_Plan(u"AppRunAtTime", &plan), 1);
  EXPECT_EQ(plan.program, folder + u"\\Larkspan33.exe");
  DevKey key = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVANE\\Larkspan33", &key), 0u);
  RegCloseKey(key);

  const std::string removal =
      std::string(DEVICE_INSTALL) + " --root '" + root_ +
      "' --package 'ORVANE Larkspan33' --folder '\\Program Files\\Larkspan33' --remove --setup '" +
      LARKSPAN_SETUP_LIBRARY + "' > '" + root_ + "/log' 2>&1";
  ASSERT_EQ(std::system(removal.c_str()), 0);
  // The whole folder goes, including page.htm from the old installation, which the package did not
  // bring.
  EXPECT_FALSE(Exists(folder));
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps\\ORVANE Larkspan33", &key), 0u);
  EXPECT_EQ(Launcher_Plan(u"AppRunAtTime", &plan), 0) << "nothing left to start";
}

// The installer's links: a name in the folder and a host program; a link
// that names a folder, no program or a missing one is refused or fails,
// and the links made stand beside the copies.
TEST_F(SetupHooks, ThePackageInstallerLinksTheNamedHostPrograms) {
  const std::string base = std::string(DEVICE_INSTALL) + " --root '" + root_ +
                           "' --package 'ORVANE Larkspan33' --folder '\\Program Files\\Larkspan33'";
  // Exit code 2 is for a link refused by its form: no name, no "=", no program, or a name holding
  // either kind of slash. Code 1 is for a well-formed link whose program does not exist. The good
  // link comes first and must outlast the failing runs, since it is started below.
  struct Case {
    const char* link;
    int status;  // the installer's exit code
  } cases[] = {
      {"Larkspan33.exe=" DEVICE_INSTALL, 0},
      {"=" DEVICE_INSTALL, 2},
      {"Larkspan33.exe", 2},
      {"Larkspan33.exe=", 2},
      {"bin\\x.exe=" DEVICE_INSTALL, 2},
      {"a/x.exe=" DEVICE_INSTALL, 2},
      {"x.exe=" DEVICE_INSTALL ".absent", 1},
  };
  for (const Case& c : cases) {
    const std::string command = base + " --link '" + c.link + "' > '" + root_ + "/log' 2>&1";
    // The result is a wait status, not an exit code, so it is unpacked with the two macros.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.link;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.link;
  }
  DevProcessInformation information;
  // Started with an empty command line, the linked installer has no arguments to work on and ends
  // with 2, the code it also gives for malformed links.
  ASSERT_EQ(CreateProcessW(u"\\Program Files\\Larkspan33\\Larkspan33.exe", u"", 0, &information),
            1);
  EXPECT_EQ(WaitForSingleObject(information.process, INFINITE), WAIT_OBJECT_0);
  // Starts at a value other than the expected 2, so a query that wrote nothing could not pass.
  uint32_t code = 1;
  GetExitCodeProcess(information.process, &code);
  EXPECT_EQ(code, 2u) << "the linked installer ran, and answered its usage";
  CloseHandle(information.process);
  CloseHandle(information.thread);
  // The last case fails on its missing program and must not leave the link's name behind.
  EXPECT_FALSE(Exists(u"\\Program Files\\Larkspan33\\x.exe"));
}

}  // namespace
