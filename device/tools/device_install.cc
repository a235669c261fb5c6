// device_install: installs a package on the device as the handset's
// application installer does, or removes it. It records the package
// (SOFTWARE\Apps\<package> "InstallDir"), writes the package's own
// "InstallDir" value when asked, loads the package's setup library and
// calls its hooks around the copy: Install_Init before the files are
// copied into the folder, Install_Exit after; Uninstall_Init and
// Uninstall_Exit around a removal. A hook's answer is reported, never
// acted on.
//
// Usage: device_install [--root FOLDER] --package NAME --folder DEVICE_FOLDER
//                       [--install-key KEY] [--setup HOST_LIBRARY]
//                       [--link NAME=HOST_PROGRAM]... [--remove] [HOST_FILE...]
//   --root FOLDER       the device root (default: LARKSPAN_ROOT, else
//                       $XDG_DATA_HOME/larkspan, else ~/.local/share/larkspan)
//   --install-key KEY   also write "InstallDir" under HKEY_LOCAL_MACHINE KEY
//   --setup LIBRARY     the package's setup library (a host file)
//   --link NAME=HOST_PROGRAM
//                       the program NAME in the folder is a link to the host
//                       program (Dev_LinkProgram): the device starts the
//                       host file itself, rebuilt or not
//   HOST_FILE           copied into the folder under its own name
// Exits with 0, 1 when a step failed, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
#include "device/files.h"
#include "device/modules.h"
#include "device/process.h"
#include "device/registry.h"

namespace {

using InitHook = int32_t (*)(void*, int32_t, int32_t, const char16_t*);
using ExitHook = int32_t (*)(void*, const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t);
using UninstallInitHook = int32_t (*)(void*, const char16_t*);
using UninstallExitHook = int32_t (*)(void*);

constexpr char16_t kSetupCopy[] = u"\\Windows\\AppMgr\\setup.dll";

int Usage() {
  std::fprintf(stderr,
               "usage: device_install [--root FOLDER] --package NAME --folder DEVICE_FOLDER\n"
               "                      [--install-key KEY] [--setup HOST_LIBRARY]\n"
               "                      [--link NAME=HOST_PROGRAM]... [--remove] [HOST_FILE...]\n");
  return 2;
}

// The setup library, copied into the device and loaded; null without one
// or when it does not load.
HMODULE LoadSetup(const std::string& host_library) {
  if (host_library.empty()) return nullptr;
  if (!Dev_InstallProgram(host_library, kSetupCopy)) {
    std::fprintf(stderr, "device_install: cannot copy the setup library %s\n",
                 host_library.c_str());
    return nullptr;
  }
  HMODULE module = LoadLibraryW(kSetupCopy);
  if (!module) std::fprintf(stderr, "device_install: the setup library does not load\n");
  return module;
}

void Report(const char* hook, int32_t answer) {
  std::printf("%s answered %d\n", hook, int(answer));
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string package, folder, install_key;
  std::string setup;
  std::vector<std::string> files;
  std::vector<std::pair<std::u16string, std::string>> links;  // device name, host program
  bool remove = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--root") && has_value) {
      if (!Dev_SetRoot(argv[++i])) {
        std::fprintf(stderr, "device_install: cannot use the root folder %s\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--package") && has_value) {
      package = Dev_Utf8ToUtf16(argv[++i]);
    } else if (!std::strcmp(argv[i], "--folder") && has_value) {
      folder = Dev_Utf8ToUtf16(argv[++i]);
    } else if (!std::strcmp(argv[i], "--install-key") && has_value) {
      install_key = Dev_Utf8ToUtf16(argv[++i]);
    } else if (!std::strcmp(argv[i], "--setup") && has_value) {
      setup = argv[++i];
    } else if (!std::strcmp(argv[i], "--link") && has_value) {
      const std::string link = argv[++i];
      const size_t equals = link.find('=');
      if (equals == 0 || equals == std::string::npos || equals + 1 == link.size() ||
          link.find_first_of("\\/") < equals)
        return Usage();
      links.emplace_back(Dev_Utf8ToUtf16(link.substr(0, equals)), link.substr(equals + 1));
    } else if (!std::strcmp(argv[i], "--remove")) {
      remove = true;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (package.empty() || folder.empty() || folder[0] != u'\\') return Usage();
  if (Dev_GetRoot().empty()) {
    std::fprintf(stderr, "device_install: no device root folder\n");
    return 2;
  }
  int status = 0;
  HMODULE module = LoadSetup(setup);
  if (!setup.empty() && !module) status = 1;
  if (remove) {
    if (auto hook =
            module ? reinterpret_cast<UninstallInitHook>(GetProcAddressW(module, u"Uninstall_Init"))
                   : nullptr)
      Report("Uninstall_Init", hook(nullptr, folder.c_str()));
    const std::string host = Dev_HostFilePath(folder.c_str());
    std::error_code error;
    if (!host.empty()) std::filesystem::remove_all(host, error);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Apps\\" + package).c_str());
    if (auto hook =
            module ? reinterpret_cast<UninstallExitHook>(GetProcAddressW(module, u"Uninstall_Exit"))
                   : nullptr)
      Report("Uninstall_Exit", hook(nullptr));
  } else {
    const DevKey probe_root = HKEY_LOCAL_MACHINE;
    DevKey probe = 0;
    const bool previously =
        RegOpenKeyExW(probe_root, (u"SOFTWARE\\Apps\\" + package).c_str(), &probe) == 0;
    if (previously) RegCloseKey(probe);
    if (!Dev_RecordInstallation(package.c_str(), folder.c_str())) {
      std::fprintf(stderr, "device_install: cannot record the package\n");
      status = 1;
    }
    if (!install_key.empty()) {
      DevKey key = 0;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, install_key.c_str(), &key, nullptr) == 0) {
        RegSetValueExW(key, u"InstallDir", REG_SZ, reinterpret_cast<const uint8_t*>(folder.c_str()),
                       uint32_t((folder.size() + 1) * sizeof(char16_t)));
        RegFlushKey(key);
        RegCloseKey(key);
      } else {
        status = 1;
      }
    }
    if (auto hook =
            module ? reinterpret_cast<InitHook>(GetProcAddressW(module, u"Install_Init")) : nullptr)
      Report("Install_Init", hook(nullptr, 1, previously ? 1 : 0, folder.c_str()));
    uint32_t failed = 0;
    for (const std::string& file : files) {
      const std::u16string name = Dev_Utf8ToUtf16(std::filesystem::path(file).filename().string());
      if (!Dev_InstallProgram(file, (folder + u"\\" + name).c_str())) {
        std::fprintf(stderr, "device_install: cannot copy %s\n", file.c_str());
        ++failed;
      }
    }
    for (const auto& [name, program] : links) {
      if (!Dev_LinkProgram(program, (folder + u"\\" + name).c_str())) {
        std::fprintf(stderr, "device_install: cannot link %s to %s\n",
                     Dev_Utf16ToUtf8(name).c_str(), program.c_str());
        ++failed;
      }
    }
    if (failed) status = 1;
    if (auto hook =
            module ? reinterpret_cast<ExitHook>(GetProcAddressW(module, u"Install_Exit")) : nullptr)
      Report("Install_Exit", hook(nullptr, folder.c_str(), 0, failed, 0, 0, 0));
  }
  if (module) FreeLibrary(module);
  DeleteFileW(kSetupCopy);
  return status;
}
