// A temporary device root for fuzz targets that read files: made once,
// removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/device.h"

// The root's host path (with its "files" folder made), or "" when it
// cannot be made. `pattern` is a mkdtemp pattern ending in XXXXXX.
inline const std::string& FuzzDeviceRoot(const char* pattern) {
  static std::string root;
  static bool ready = [pattern] {
    std::string name = pattern;
    if (!mkdtemp(name.data())) return false;
    root = name;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    if (Dev_SetRoot(root) != 1) return false;
    std::error_code ignored;
    std::filesystem::create_directories(root + "/files", ignored);
    return true;
  }();
  static const std::string none;
  return ready ? root : none;
}
