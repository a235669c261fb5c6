/*
 * Maps the module calls straight onto the host's dynamic linker: the HMODULE handed out is the
 * dlopen handle itself, so symbol lookup and release need no table here, and a device path first
 * goes through Dev_ResolvePath to become a host path.
 */
#include "device/modules.h"

#include <dlfcn.h>

#include <string>

#include "device/device.h"
#include "device/internal.h"

HMODULE LoadLibraryW(const char16_t* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DevPath where;
  if (uint32_t error = Dev_ResolvePath(std::u16string_view(path, Dev_StrLen(path)), &where)) {
    SetLastError(error);
    return nullptr;
  }
  if (!where.exists || where.is_dir) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Local binding: two libraries that export the same names keep their own.
  void* module = dlopen(where.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) SetLastError(ERROR_FILE_NOT_FOUND);
  return module;
}

void* GetProcAddressW(HMODULE module, const char16_t* name) {
  if (!module || !name) return nullptr;
  const std::string narrow = Dev_Utf16ToUtf8(std::u16string_view(name, Dev_StrLen(name)));
  return dlsym(module, narrow.c_str());
}

int FreeLibrary(HMODULE module) {
  if (!module) return 0;
  dlclose(module);
  return 1;
}

std::string Dev_HostFilePath(const char16_t* path) {
  DevPath where;
  // Existence is not checked, so a path that resolves to a file not there yet still gets its host
  // name.
  if (!path || Dev_ResolvePath(std::u16string_view(path, Dev_StrLen(path)), &where) != 0)
    return std::string();
  return where.host;
}
