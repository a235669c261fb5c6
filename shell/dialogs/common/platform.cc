/*
 * Answers the shell's questions about the device by asking the port and device layers on each
 * call. The folder getters all go through one lookup into a fixed buffer, and turn its failure
 * into an empty string.
 */
#include "shell/dialogs/common/platform.h"

#include <string>

#include "device/files.h"
#include "device/system.h"
#include "port/ui/port_host.h"

namespace {

constexpr int kPathUnits = 260;         // MAX_PATH, with the NUL
constexpr int kPlatformTypeUnits = 50;  // the platform-type buffer, with the NUL

CString SpecialFolder(int folder_id) {
  CWnd* main = AfxGetMainWnd();
  char16_t path[kPathUnits];
  if (Shell_GetSpecialFolder(main ? main->m_hWnd : nullptr, folder_id, path) != SHELL_S_OK)
    return CString();
  return CString(path);
}

}  // namespace

CString Shell_GetInstallDir() {
  char16_t folder[kPathUnits];
  Port_GetInstallDir(folder, kPathUnits);
  CString dir(folder);
  // The port cuts at the last separator; a doubled one before the name
  // would leave one behind.
  dir.TrimRight(u'\\');
  return dir;
}

int32_t Shell_GetSpecialFolder(HWND owner, int folder_id, char16_t* path) {
  (void)owner;
  if (!path) return SHELL_E_FAIL;
  // Emptied before the lookup, so each later failure leaves an empty text.
  path[0] = 0;
  std::u16string found;
  // At most 259 units fit, as the NUL takes the last of the 260; a longer path fails rather than
  // being cut.
  if (!Dev_GetSpecialFolder(folder_id, &found) || found.size() >= size_t(kPathUnits))
    return SHELL_E_FAIL;
  found.copy(path, found.size());
  path[found.size()] = 0;
  return SHELL_S_OK;
}

CString Shell_GetFavoritesPath() {
  return SpecialFolder(CSIDL_FAVORITES);
}
CString Shell_GetMyDocumentsPath() {
  return SpecialFolder(CSIDL_PERSONAL);
}
CString Shell_GetSpecialFolderPath() {
  return SpecialFolder(CSIDL_DRIVES);
}

int Shell_IsPocketPcPlatform() {
  std::u16string type = Dev_GetPlatformType();
  // An exact comparison, case included.
  if (type.size() >= size_t(kPlatformTypeUnits) || type != u"PocketPC") return 0;
  DevVersionInfo version{};
  // When the version cannot be read, the platform name alone decides.
  if (!GetVersionExW(&version)) return 1;
  return version.major == 3 || version.major == 4;
}

int Shell_IsOsVersion5OrLater() {
  DevVersionInfo version{};
  return GetVersionExW(&version) && version.major >= 5;
}

int32_t Shell_GetScreenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}
int32_t Shell_GetScreenHeight() {
  return GetSystemMetrics(SM_CYSCREEN);
}
