// A fresh device root for each test, device-file helpers, and python3 for
// the tests that check against it.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/files.h"
#include "device/framework/afx.h"

class DeviceRootTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-shellh-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The host path of a device path (below the root's "files" folder).
  std::string HostPath(const std::u16string& device_path) {
    std::string path = root_ + "/files";
    std::string rest = Dev_Utf16ToUtf8(device_path);
    for (char& c : rest)
      if (c == '\\') c = '/';
    if (!rest.empty() && rest[0] != '/') path += '/';
    return path + rest;
  }

  static void WriteDeviceFile(const char16_t* path, const std::string& text) {
    DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Dev_Utf16ToUtf8(path);
    uint32_t done = 0;
    ASSERT_EQ(WriteFile(file, text.data(), uint32_t(text.size()), &done), 1);
    CloseHandle(file);
  }
  static bool Exists(const char16_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  }

  std::string root_;  // host path of the temporary device root
};

// Runs a python3 script with arguments: its output (standard error too);
// *ok says whether it ran and succeeded.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args,
                             bool* ok) {
  *ok = false;
  char name[] = "/tmp/larkspan-shellh-py-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  fputs(script.c_str(), f);
  fclose(f);
  std::string command = "python3 ";
  command += name;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *ok = pclose(p) == 0;
  }
  remove(name);
  return out;
}
inline bool HavePython() {
  static const bool have = system("python3 -c '' >/dev/null 2>&1") == 0;
  return have;
}

inline std::vector<std::u16string> ToVector(CStringList& list) {
  std::vector<std::u16string> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).Str());
  return out;
}

// Readable failures.
inline void PrintTo(const CString& s, std::ostream* os) {
  *os << '"' << Dev_Utf16ToUtf8(s.Str()) << '"';
}
