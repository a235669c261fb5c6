// LarkspanSetup: the hooks the device's application installer calls while
// it installs or removes the browser package. Before the copy the glyph
// caches of the installation being replaced go (they would describe old
// fonts); after it the packaged Internet shortcuts move into Favorites and,
// on the handset model this build is made for, user agent 1 is chosen.
// Removal does nothing.
//
// Every hook answers 0 on every path: nothing it meets stops the
// installation. A path that would not fit 260 units is skipped.
//
// The library calls the device's functions that the loading program
// exports (device/library_exports.list).
#include <cstdint>
#include <string>

#include "device/device.h"
#include "device/files.h"
#include "device/registry.h"

namespace {

constexpr size_t kPathUnits = 260;  // with the NUL
constexpr char16_t kProductKey[] = u"SOFTWARE\\ORVANE\\Larkspan33";
constexpr char16_t kPlatformKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\User Agent\\Post Platform";
constexpr char16_t kMarkedModel[] = u"DAVEK/KX210DV; PPC; 480x640";
constexpr char16_t kAgentKey[] = u"Software\\ORVANE\\Larkspan33\\UAData1";
constexpr char16_t kAgentIndexKey[] = u"Software\\ORVANE\\Larkspan33\\UA";
constexpr char16_t kAgent[] = u"Mozilla/4.08 (DAVEK/KX210DV; QZ33PPC3AR/1.0) Larkspan/3.3";
constexpr char16_t kAgentName[] = u"KX210DV";
// The packaged shortcut of the browser's partner, renamed from its short
// name to its full one.
constexpr char16_t kShortcutShortName[] = u"NWA.url";
constexpr char16_t kShortcutFullName[] = u"日本ウェブ協会.url";

// A string value read into 522 bytes; false when missing.
bool ReadText(DevKey root, const char16_t* path, const char16_t* name, std::u16string* text) {
  DevKey key = 0;
  if (RegOpenKeyExW(root, path, &key) != 0) return false;
  // 260 units and a NUL fill the 522 bytes; the unit behind them keeps a
  // value stored without its NUL terminated.
  char16_t buffer[kPathUnits + 2] = {};
  uint32_t size = (kPathUnits + 1) * sizeof(char16_t), type = 0;
  const uint32_t read = RegQueryValueExW(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size);
  RegCloseKey(key);
  if (read != 0) return false;
  if (text) *text = buffer;
  return true;
}

bool Fits(const std::u16string& path) {
  return path.size() < kPathUnits;
}

// Stored without a NUL: the reader takes the value whole.
void SetTextWithoutNul(DevKey key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                 uint32_t(text.size() * sizeof(char16_t)));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t Install_Init(void*, int32_t, int32_t,
                                                            const char16_t*) {
  std::u16string folder;
  if (!ReadText(HKEY_LOCAL_MACHINE, kProductKey, u"InstallDir", &folder) || folder.empty()) return 0;
  const std::u16string fonts = folder + u"\\font\\";
  const std::u16string pattern = fonts + u"*.*";
  if (!Fits(pattern)) return 0;
  DevFindData entry{};
  DevHandle search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::u16string file = fonts + entry.name;
    // The walk ends at the first entry that cannot go (a folder, a file in use).
    if (!Fits(file) || !DeleteFileW(file.c_str())) break;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return 0;
}

__attribute__((visibility("default"))) int32_t Install_Exit(void*, const char16_t*, uint32_t,
                                                            uint32_t, uint32_t, uint32_t,
                                                            uint32_t) {
  std::u16string folder;
  if (ReadText(HKEY_LOCAL_MACHINE, kProductKey, u"InstallDir", &folder) && !folder.empty()) {
    const std::u16string cache = folder + u"\\cache\\";
    const std::u16string short_name = cache + kShortcutShortName;
    const std::u16string full_name = cache + kShortcutFullName;
    if (Fits(full_name) && GetFileAttributesW(short_name.c_str()) != INVALID_FILE_ATTRIBUTES)
      MoveFileW(short_name.c_str(), full_name.c_str());
    std::u16string favorites;
    const std::u16string pattern = cache + u"*.url";
    if (Dev_GetSpecialFolder(CSIDL_FAVORITES, &favorites) &&
        GetFileAttributesW(favorites.c_str()) != INVALID_FILE_ATTRIBUTES && Fits(pattern)) {
      DevFindData entry{};
      DevHandle search = FindFirstFileW(pattern.c_str(), &entry);
      if (search != INVALID_HANDLE_VALUE) {
        do {
          const std::u16string from = cache + entry.name;
          const std::u16string to = favorites + u"\\" + entry.name;
          if (!Fits(from) || !Fits(to)) continue;
          // A favourite of that name stays; the packaged one goes.
          MoveFileW(from.c_str(), to.c_str());
          DeleteFileW(from.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
      }
    }
  }
  if (!ReadText(HKEY_LOCAL_MACHINE, kPlatformKey, kMarkedModel, nullptr)) return 0;
  DevKey key = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kAgentKey, &key, nullptr) == 0) {
    SetTextWithoutNul(key, u"UA", kAgent);
    SetTextWithoutNul(key, u"name", kAgentName);
    RegCloseKey(key);
  }
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kAgentIndexKey, &key, nullptr) != 0) return 0;
  const uint32_t index = 1;
  RegSetValueExW(key, u"UAIndex", REG_DWORD, reinterpret_cast<const uint8_t*>(&index),
                 sizeof index);
  RegCloseKey(key);
  return 0;
}

__attribute__((visibility("default"))) int32_t Uninstall_Init(void*, const char16_t*) {
  return 0;
}

__attribute__((visibility("default"))) int32_t Uninstall_Exit(void*) {
  return 0;
}

}  // extern "C"
