// Shared inner parts of the device stand-in: the handle table, the mapping
// of device paths onto the host folder, and the folders of the root. Only the
// device's own sources include this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "device/device.h"

enum DevObjectKind : int {
  DEV_OBJ_FILE = 1,
  DEV_OBJ_FIND,
  DEV_OBJ_SYNC,     // named or unnamed mutex, event or semaphore
  DEV_OBJ_MAPPING,  // file mapping
  DEV_OBJ_THREAD,
  DEV_OBJ_PROCESS,
};

// One object behind a kernel handle; closing the last handle destroys it.
struct DevObject {
  explicit DevObject(int k) : kind(k) {}
  virtual ~DevObject() = default;
  // Waits until the object is signalled (kernel.h's WaitForSingleObject);
  // objects that cannot be waited on fail.
  virtual uint32_t Wait(uint32_t milliseconds);
  const int kind;  // a DevObjectKind
};

// The handle table. Add answers the new handle, or 0 when the table is full.
// Get answers the object when the handle holds one of that kind (0 = any).
DevHandle Dev_AddHandle(std::shared_ptr<DevObject> object);
std::shared_ptr<DevObject> Dev_GetHandle(DevHandle handle, int kind);
template <typename T>
std::shared_ptr<T> Dev_GetHandleAs(DevHandle handle, int kind) {
  return std::static_pointer_cast<T>(Dev_GetHandle(handle, kind));
}

// Folders of the root, each without a trailing "/".
std::string Dev_FilesDir();
// True when a root entry's name is the storage card's and a card is there.
bool Dev_IsCardName(std::u16string_view name);
std::string Dev_RunDir();

// A device path resolved to the host.
struct DevPath {
  std::string host;  // host path below Dev_FilesDir()
  bool exists;       // an entry of that name (any case) exists
  bool is_dir;       // it is a folder (only when exists)
  bool card_root = false;  // the storage card's own folder ("\Storage Card")
};

// Resolves a device path ("\a\b", "a/b": both separators, always from the
// device root) with names compared without regard to case. Refuses "..",
// names with characters the handset forbids, and symbolic links anywhere on
// the way (on the storage card: links whose target lies outside the card).
// Answers ERROR_SUCCESS or the error number. Only the last component may be
// missing.
uint32_t Dev_ResolvePath(std::u16string_view device_path, DevPath* out);

// Maps a host path below Dev_FilesDir() back to its device form ("\a\b"); an
// empty text when it lies outside.
std::u16string Dev_HostToDevicePath(const std::string& host_path);

// Answers a failure value after setting the last error.
inline int Dev_Fail(uint32_t error) {
  SetLastError(error);
  return 0;
}
