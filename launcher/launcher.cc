#include "launcher/launcher.h"

#include "device/files.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/registry.h"
#include "device/system.h"

namespace {

// The installed package's folder: empty when the key or value is missing.
std::u16string InstallFolder() {
  DevKey key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLauncherPackageKey, &key) != 0) return {};
  char16_t folder[LAUNCHER_INSTALL_DIR_BYTES / 2] = {};
  uint32_t type = 0;
  uint32_t bytes = LAUNCHER_INSTALL_DIR_BYTES;
  const uint32_t error =
      RegQueryValueExW(key, u"InstallDir", &type, reinterpret_cast<uint8_t*>(folder), &bytes);
  RegCloseKey(key);
  if (error != 0 || type != REG_SZ) return {};
  // A value that filled the buffer may lack its NUL.
  folder[LAUNCHER_INSTALL_DIR_BYTES / 2 - 1] = 0;
  return std::u16string(folder);
}

// Only the blank splits the line; a tab belongs to the name or argument it
// stands in.
bool IsBlank(char16_t c) {
  return c == u' ';
}

}  // namespace

int Launcher_Plan(std::u16string_view line, LaunchPlan* plan) {
  plan->program.clear();
  plan->arguments.clear();
  if (line == kLauncherRunAtTime) {
    const std::u16string folder = InstallFolder();
    if (folder.empty()) return 0;
    plan->program = folder + kLauncherBrowserFile;
    plan->arguments = kLauncherRunAtTime;
  } else {
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t end;
    if (at < line.size() && line[at] == u'"') {
      ++at;
      end = line.find(u'"', at);
    } else {
      end = at;
      while (end < line.size() && !IsBlank(line[end])) ++end;
    }
    if (end == std::u16string_view::npos || end >= line.size()) {
      plan->program = std::u16string(line.substr(at));
    } else {
      plan->program = std::u16string(line.substr(at, end - at));
      // After the character that ended the name: a quoted name keeps the
      // blank that follows its closing quote.
      plan->arguments = std::u16string(line.substr(end + 1));
    }
  }
  // Names and arguments that do not fit their buffers are refused rather
  // than cut: a cut name could start another program.
  if (plan->program.empty() || plan->program.size() >= LAUNCHER_PATH_UNITS ||
      plan->arguments.size() >= LAUNCHER_ARGUMENT_UNITS) {
    plan->program.clear();
    plan->arguments.clear();
    return 0;
  }
  return 1;
}

int Launcher_Run(std::u16string_view line) {
  LaunchPlan plan;
  if (!Launcher_Plan(line, &plan)) return 0;
  for (uint32_t check = 1;; ++check) {
    if (GetFileAttributesW(plan.program.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(LAUNCHER_CHECK_PAUSE_MS);
    if (check == LAUNCHER_CHECKS) return 0;
  }
  Sleep(LAUNCHER_SETTLE_MS);
  DevProcessInformation information = {};
  if (!CreateProcessW(plan.program.c_str(), plan.arguments.c_str(), CREATE_NEW_CONSOLE,
                      &information))
    return 0;
  CloseHandle(information.process);
  CloseHandle(information.thread);
  return 1;
}
