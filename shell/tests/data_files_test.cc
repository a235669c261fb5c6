// The visited-link file: missing reads nothing, a write that cannot make
// the file says so, a write replaces the file whole and leaves no backup
// behind, and what was written reads back.
#include "shell/data_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/files.h"
#include "shell/dialogs/common/platform.h"
#include "shell/tests/fixture.h"

namespace {

class VisitedFile : public ShellTest {};

// The install folder's file names as device paths.
std::u16string InstallPath(const char16_t* name) {
  const CString folder = Shell_GetInstallDir();
  return std::u16string(static_cast<const char16_t*>(folder)) + name;
}

// Makes the install folder, each level in turn.
void MakeInstallFolder() {
  const CString install = Shell_GetInstallDir();
  const std::u16string folder = static_cast<const char16_t*>(install);
  for (size_t at = folder.find(u'\\', 1); ; at = folder.find(u'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str());  // may be there already
    if (at == std::u16string::npos) break;
  }
}

TEST_F(VisitedFile, WritesThroughABackupThatDoesNotStay) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(Shell_ReadVisitedFile(nullptr, &bytes), 0);  // no file yet
  EXPECT_TRUE(bytes.empty());
  // No install folder: the file cannot be made.
  ASSERT_EQ(GetFileAttributesW(Shell_GetInstallDir()), INVALID_FILE_ATTRIBUTES);
  const uint8_t one[1] = {1};
  EXPECT_EQ(Shell_WriteVisitedFile(nullptr, one, 1), 0);
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().text, kShellCannotSaveFileText);
  EXPECT_EQ(Drv_Prompts().back().caption, kShellFileWriteErrorCaption);
  MakeInstallFolder();
  const std::string contents[] = {std::string(5000, 'a'), "shorter"};
  for (const std::string& text : contents) {
    ASSERT_EQ(Shell_WriteVisitedFile(nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                     int32_t(text.size())),
              1);
    EXPECT_EQ(ReadDeviceFile(InstallPath(kShellVisitedFile).c_str()), text);
    EXPECT_TRUE(ReadDeviceFile(InstallPath(kShellVisitedBackup).c_str()).empty());
    ASSERT_EQ(Shell_ReadVisitedFile(nullptr, &bytes), 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  }
  // Without an engine nothing is loaded or saved.
  EXPECT_EQ(Shell_LoadVisitedLinks(nullptr), 0);
  EXPECT_EQ(Shell_SaveVisitedLinks(nullptr), 0);
}

}  // namespace
