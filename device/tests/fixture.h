// A fresh device root for each test, with the helper program installed as
// "\Windows\helper.exe".
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/device.h"
#include "device/files.h"
#include "device/kernel.h"
#include "device/process.h"

class DeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-device-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void InstallHelper() {
    ASSERT_EQ(Dev_InstallProgram(DEVICE_TEST_HELPER, u"\\Windows\\helper.exe"), 1);
  }

  // Starts the helper with a command line and answers its exit code.
  uint32_t RunHelper(const std::u16string& command_line) {
    return RunProgram(u"\\Windows\\helper.exe", command_line);
  }
  // Starts a device program and answers its exit code (999: not started).
  uint32_t RunProgram(const char16_t* program, const std::u16string& command_line) {
    DevProcessInformation info;
    if (!CreateProcessW(program, command_line.c_str(), 0, &info)) return 999;
    EXPECT_EQ(WaitForSingleObject(info.process, INFINITE), WAIT_OBJECT_0);
    uint32_t code = 999;
    GetExitCodeProcess(info.process, &code);
    CloseHandle(info.process);
    CloseHandle(info.thread);
    return code;
  }

  // The whole content of a device file, empty when missing.
  std::string ReadDeviceFile(const char16_t* path) {
    DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    uint32_t done = 0;
    while (ReadFile(file, buffer, sizeof buffer, &done) && done) text.append(buffer, done);
    CloseHandle(file);
    return text;
  }

  void WriteDeviceFile(const char16_t* path, const std::string& text) {
    DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint32_t done = 0;
    ASSERT_EQ(WriteFile(file, text.data(), uint32_t(text.size()), &done), 1);
    ASSERT_EQ(done, text.size());
    CloseHandle(file);
  }

  std::string root_;  // host path of the temporary device root
};
