// The dialogs' fresh device root, with a headless screen for each test.
#pragma once

#include <string>

#include "device/registry.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/tests/fixture.h"

class ShellTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(width_, height_), 1);
  }
  void TearDown() override {
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  // The whole content of a device file, empty when missing.
  static std::string ReadDeviceFile(const char16_t* path) {
    DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    uint32_t done = 0;
    while (ReadFile(file, buffer, sizeof buffer, &done) && done) text.append(buffer, done);
    CloseHandle(file);
    return text;
  }

  // The system version the device reports from now on.
  static void SetOsMajor(uint32_t major) {
    DevKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Larkspan Device", &key, nullptr), 0u);
    ASSERT_EQ(RegSetValueExW(key, u"OsMajor", REG_DWORD, reinterpret_cast<const uint8_t*>(&major), 4),
              0u);
    RegCloseKey(key);
  }

  int32_t width_ = 240, height_ = 320;  // the screen, set before SetUp
};
