// Which files go to an external program, and how the program is started:
// classes and open commands in the device registry, a recording program
// installed in the device's files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "device/device.h"
#include "device/registry.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/external_apps.h"

namespace {

// Writes the default value of a key under HKEY_CLASSES_ROOT, making the key first; the null value
// name stands for the default. A failed ASSERT leaves only this helper, so the calling test goes
// on.
void SetDefault(const char16_t* key_path, const std::u16string& value) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path, &key, nullptr), 0u);
  // The size is in bytes and counts the ending null: "pdffile" has 7 units, so (7 + 1) * 2 = 16.
  ASSERT_EQ(RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           uint32_t((value.size() + 1) * 2)),
            0u);
  RegCloseKey(key);
}

// Each test starts with the same classes: .pdf and .zip have an open command, .htm has one too but
// is the browser's own, and .odd has a class without a command.
class ExternalApps : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    Shell_FillOwnExtensions(&own_);
    SetDefault(u".pdf", u"pdffile");
    SetDefault(u"pdffile", u"PDF Document");
    // The lookup must get reader.exe out of this: quotes, folder and arguments dropped, capitals
    // folded.
    SetDefault(u"pdffile\\Shell\\Open\\Command", u"\"\\Windows\\Reader.EXE\" -open \"%1\"");
    SetDefault(u".htm", u"htmlfile");
    SetDefault(u"htmlfile\\Shell\\Open\\Command", u"\\Windows\\other.exe %1");
    SetDefault(u".odd", u"oddfile");  // a class without an open command
    SetDefault(u".zip", u"zipfile");
    SetDefault(u"zipfile\\Shell\\Open\\Command", u"\\Windows\\unzip.exe");
  }
  ShellOwnExtensions own_;
};

TEST_F(ExternalApps, WhichFilesGoOutside) {
  EXPECT_EQ(Shell_IsOwnExtension(own_, u".jpe"), 1);
  EXPECT_EQ(Shell_IsOwnExtension(own_, u".xip"), 1);
  EXPECT_EQ(Shell_IsOwnExtension(own_, u".pdf"), 0);
  struct Case {
    const char16_t* name;
    int enable;
    const char16_t* registered;
    int found;
    const char16_t* application;
  } cases[] = {
      {u"report.pdf", 1, u".pdf:", 1, u"reader.exe"},
      {u"REPORT.PDF", 1, u".zip:.PDF:", 1, u"reader.exe"},
      {u"report.pdf", 0, u".pdf:", 0, u""},   // EnableExtApp 0
      {u"report", 1, u".pdf:", 0, u""},       // no extension
      {u"page.htm", 1, u".htm:", 0, u""},     // the browser's own
      {u"page.HTM", 1, u".htm:", 0, u""},
      {u"x.odd", 1, u".odd:", 0, u""},        // no open command
      {u"report.pdf", 1, u".zip:", 0, u""},   // not allowed
      {u"report.pdf", 1, u".pd:", 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string application;
    EXPECT_EQ(Shell_FindExternalApplication(own_, c.name, c.enable, c.registered, &application),
              c.found)
        << Dev_Utf16ToUtf8(c.name);
    EXPECT_EQ(application, c.application) << Dev_Utf16ToUtf8(c.name);
  }
  // Only .pdf is left to list: .zip is in the list passed in, .htm is the browser's own and .odd
  // has no open command.
  std::vector<CExtAppEntry> entries;
  EXPECT_EQ(Shell_ListUnregisteredExtensions(own_, u".zip:", u"Larkspan33.exe", &entries), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].extension, u".pdf");
  EXPECT_EQ(entries[0].description, u"PDF Document");
  EXPECT_EQ(Shell_RegisteredExtensions(u".pdf:.zip:.last"),
            (std::vector<std::u16string>{u".pdf", u".zip", u".last"}));
  EXPECT_TRUE(Shell_RegisteredExtensions(u"").empty());
}

// The program gets the file as one argument, whatever the name holds.
TEST_F(ExternalApps, TheProgramGetsTheFileAsOneArgument) {
  const std::string record = root_ + "/args.txt";
  // The script writes one argument a line into a .part file and renames it at the end, so the loop
  // below cannot open a half-written record.
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                             record + ".part && mv " + record + ".part " + record + "\n";
  CreateDirectoryW(u"\\Windows");
  WriteDeviceFile(u"\\Windows\\Reader.EXE", script);
  ASSERT_EQ(chmod(HostPath(u"\\Windows\\Reader.EXE").c_str(), 0755), 0);
  // Every character a command interpreter would act on that a file name may hold.
  const std::u16string file = u"\\My Documents\\a 'b'; $(rm -rf x) & `c` %1.pdf";
  CreateDirectoryW(u"\\My Documents");
  WriteDeviceFile(file.c_str(), "%PDF");
  ASSERT_NE(Shell_OpenWithShell(file), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string got;
  // The program runs on its own, so its record is awaited for up to ten seconds; on a timeout got
  // stays empty and the comparison fails.
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(record, std::ios::binary);
    if (in) {
      got.assign(std::istreambuf_iterator<char>(in), {});
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The %1 inside the file name must come through as it is; only the one in the command stands for
  // the file.
  EXPECT_EQ(got, "-open\n" + Dev_Utf16ToUtf8(file) + "\n");
  // 0 means nothing was started: oddfile has no open command, and the second name has no extension
  // to look up.
  EXPECT_EQ(Shell_OpenWithShell(u"\\My Documents\\x.odd"), 0);
  EXPECT_EQ(Shell_OpenWithShell(u"\\My Documents\\noextension"), 0);
}

}  // namespace
