// A fresh device root and a headless screen for each test, and readable
// texts in failures.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/device.h"
#include "device/files.h"
#include "device/framework/afx.h"
#include "device/ui/driver.h"

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    ASSERT_EQ(Drv_Start(width_, height_), 1);
  }
  void TearDown() override {
    Drv_Stop();
    std::filesystem::remove_all(root_);
  }

  static void WriteDeviceFile(const char16_t* path, const std::string& text) {
    DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Dev_Utf16ToUtf8(path);
    uint32_t done = 0;
    ASSERT_EQ(WriteFile(file, text.data(), uint32_t(text.size()), &done), 1);
    CloseHandle(file);
  }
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

  int32_t width_ = 240, height_ = 320;  // the screen, set before SetUp
  std::string root_;                    // host path of the temporary device root
};

inline void PrintTo(const CString& s, std::ostream* os) {
  *os << '"' << Dev_Utf16ToUtf8(s.Str()) << '"';
}
