// The install folder, special folders, platform identity and screen size.
#include "shell/dialogs/common/platform.h"

#include "device/process.h"
#include "device/registry.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

using Platform = DeviceRootTest;

TEST_F(Platform, InstallDirIsTheProgramsFolderWithoutSeparator) {
  struct Case {
    const char16_t* module;    // the running program's device path
    const char16_t* expected;  // the install folder
  } cases[] = {
      {u"\\Storage Card\\Browser\\app.exe", u"\\Storage Card\\Browser"},
      {u"\\Program Files\\Larkspan33\\larkspan33.exe", u"\\Program Files\\Larkspan33"},
      {u"\\Windows\\x.exe", u"\\Windows"},
      {u"\\a\\\\b.exe", u"\\a"},  // a doubled separator leaves none behind
      {u"\\app.exe", u""},
  };
  for (const Case& c : cases) {
    Dev_SetModulePath(c.module);
    EXPECT_EQ(Shell_GetInstallDir(), c.expected) << Dev_Utf16ToUtf8(c.module);
  }
  // The shell's data file names are appended with a leading separator.
  Dev_SetModulePath(u"\\Storage Card\\Browser\\app.exe");
  EXPECT_EQ(Shell_GetInstallDir() + u"\\QZ3.his", u"\\Storage Card\\Browser\\QZ3.his");
}

TEST_F(Platform, SpecialFolders) {
  EXPECT_EQ(Shell_GetFavoritesPath(), u"\\Windows\\Favorites");
  EXPECT_EQ(Shell_GetMyDocumentsPath(), u"\\My Documents");
  EXPECT_EQ(Shell_GetSpecialFolderPath(), u"\\");
  char16_t path[260];
  EXPECT_EQ(Shell_GetSpecialFolder(nullptr, CSIDL_FAVORITES, path), SHELL_S_OK);
  EXPECT_EQ(CString(path), u"\\Windows\\Favorites");
  // A failed lookup leaves an empty path, never a partial one.
  path[0] = u'x';
  path[1] = 0;
  EXPECT_EQ(Shell_GetSpecialFolder(nullptr, 999, path), SHELL_E_FAIL);
  EXPECT_EQ(path[0], 0);
}

// The device's configuration: platform type and system major version.
void Configure(const char16_t* platform, uint32_t major) {
  DevKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Larkspan Device", &key, nullptr), 0u);
  std::u16string type = platform;
  ASSERT_EQ(
      RegSetValueExW(key, u"PlatformType", REG_SZ, reinterpret_cast<const uint8_t*>(type.c_str()),
                     uint32_t((type.size() + 1) * 2)),
      0u);
  ASSERT_EQ(RegSetValueExW(key, u"OsMajor", REG_DWORD, reinterpret_cast<const uint8_t*>(&major), 4),
            0u);
  RegCloseKey(key);
}

TEST_F(Platform, PocketPcAndVersionChecks) {
  struct Case {
    const char16_t* platform;
    uint32_t major;
    int pocket_pc;  // Shell_IsPocketPcPlatform
    int version_5;  // Shell_IsOsVersion5OrLater
  } cases[] = {
      {u"PocketPC", 4, 1, 0},   {u"PocketPC", 3, 1, 0},
      {u"PocketPC", 5, 0, 1},  // a version-5 Pocket PC
      {u"PocketPC", 6, 0, 1},   {u"PocketPC", 2, 0, 0},
      {u"SmartPhone", 4, 0, 0}, {u"SmartPhone", 5, 0, 1},
      {u"pocketpc", 4, 0, 0},  // compared exactly
      {u"PocketPC2", 4, 0, 0},
  };
  for (const Case& c : cases) {
    Configure(c.platform, c.major);
    EXPECT_EQ(Shell_IsPocketPcPlatform(), c.pocket_pc)
        << Dev_Utf16ToUtf8(c.platform) << " " << c.major;
    EXPECT_EQ(Shell_IsOsVersion5OrLater(), c.version_5)
        << Dev_Utf16ToUtf8(c.platform) << " " << c.major;
  }
}

TEST_F(Platform, DefaultDeviceIsVersion5) {
  EXPECT_EQ(Shell_IsPocketPcPlatform(), 0);
  EXPECT_EQ(Shell_IsOsVersion5OrLater(), 1);
}

TEST_F(Platform, ScreenSize) {
  for (auto [w, h] : {std::pair{240, 320}, std::pair{480, 640}, std::pair{320, 240}}) {
    ASSERT_EQ(Drv_Start(w, h), 1);
    EXPECT_EQ(Shell_GetScreenWidth(), w);
    EXPECT_EQ(Shell_GetScreenHeight(), h);
    Drv_Stop();
  }
}

}  // namespace
