/*
 * Walks a registry tree with a stack of open keys: the root handle sits at the bottom, Push opens
 * a subkey of the top key and Pop closes it. The two enumerations read the top key and hand what
 * they find to OnValue or OnKey, which may push and walk further down. They share one name buffer,
 * so a nested walk overwrites the outer one's name.
 */
#include "shell/dialogs/common/reg_walker.h"

CRegKeyPath::CRegKeyPath(DevKey root) {
  AddTail(CRegKeyEntry{root, root, CString()});
}

CRegKeyPath::~CRegKeyPath() {
  while (!IsEmpty()) {
    Close(GetTail());
    RemoveTail();
  }
}

// An entry whose opened handle equals its root is the one made from the constructor's root key,
// and that key is left open. Zeroing the handle makes a second call do nothing.
uint32_t CRegKeyPath::Close(CRegKeyEntry& entry) {
  uint32_t result = 0;
  if (entry.opened && entry.opened != entry.root) result = RegCloseKey(entry.opened);
  entry.opened = 0;
  return result;
}

CRegKeyWalker::CRegKeyWalker(DevKey root)
    : path_(root), name_buffer_(kNameBytes / 2), data_buffer_(kDataBytes) {}

CRegKeyWalker::CRegKeyWalker(DevKey root, const char16_t* subkey) : CRegKeyWalker(root) {
  Push(subkey);
}

DevKey CRegKeyWalker::CurrentKey() {
  return path_.IsEmpty() ? 0 : path_.GetTail().opened;
}

// The root entry counts as one, so a walker with no successful Push has no key, and nothing is
// enumerated or queried.
bool CRegKeyWalker::HasKey() const {
  return path_.GetCount() > 1;
}

uint32_t CRegKeyWalker::Push(const char16_t* name) {
  if (path_.IsEmpty()) return 1;
  DevKey parent = CurrentKey();
  DevKey opened = 0;
  uint32_t result = RegOpenKeyExW(parent, name, &opened);
  if (result == ERROR_SUCCESS) path_.AddTail(CRegKeyEntry{parent, opened, CString(name)});
  return result;
}

uint32_t CRegKeyWalker::Pop() {
  if (path_.IsEmpty()) return 0;
  uint32_t result = CRegKeyPath::Close(path_.GetTail());
  path_.RemoveTail();
  return result;
}

void CRegKeyWalker::PushAndEnter(const char16_t* name) {
  Push(name);
  OnEnterKey();
}

void CRegKeyWalker::PopAndLeave() {
  Pop();
  OnLeaveKey();
}

CString CRegKeyWalker::GetPath() {
  CString path;
  int remaining = path_.GetCount() - 1;
  bool first = true;
  for (POSITION pos = path_.GetHeadPosition(); pos && remaining > 0; --remaining) {
    if (!first) path += u"\\";
    path += path_.GetNext(pos).name;
    first = false;
  }
  return path;
}

uint32_t CRegKeyWalker::CountValues() {
  if (!HasKey()) return 0;
  uint32_t values = 0;
  if (RegQueryInfoKeyW(CurrentKey(), nullptr, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return values;
}

// A null name counts below the current key; a given name is opened just for the count. Failure
// gives -1, to keep it apart from a key with 0 subkeys.
int32_t CRegKeyWalker::CountSubKeys(const char16_t* name) {
  if (!HasKey()) return -1;
  DevKey key = CurrentKey();
  DevKey opened = 0;
  if (name) {
    if (RegOpenKeyExW(key, name, &opened) != ERROR_SUCCESS) return -1;
    key = opened;
  }
  uint32_t subkeys = 0;
  uint32_t result = RegQueryInfoKeyW(key, &subkeys, nullptr, nullptr, nullptr, nullptr);
  if (opened) RegCloseKey(opened);
  return result == ERROR_SUCCESS ? int32_t(subkeys) : -1;
}

// The count handed to OnValue includes values too large for the buffers: with 3 values, one of
// them too large, OnValue sees count 3 and the result is 2.
uint32_t CRegKeyWalker::EnumValues() {
  if (!HasKey()) return 0;
  DevKey key = CurrentKey();
  uint32_t count = CountValues();
  uint32_t visited = 0;
  for (uint32_t index = 0;; ++index) {
    uint32_t name_size = uint32_t(name_buffer_.size());
    uint32_t data_size = uint32_t(data_buffer_.size());
    uint32_t type = 0;
    uint32_t result = RegEnumValueW(key, index, name_buffer_.data(), &name_size, &type,
                                    data_buffer_.data(), &data_size);
    if (result == ERROR_MORE_DATA) continue;  // too large for the buffers: not handed on
    if (result != ERROR_SUCCESS) break;       // the end, or a key that went away
    OnValue(index, count, name_buffer_.data(), name_size, data_buffer_.data(), data_size, type);
    ++visited;
  }
  return visited;
}

// OnKey has to leave the stack as it found it: key is fixed before the loop, but CountSubKeys
// opens the next name below CurrentKey().
uint32_t CRegKeyWalker::EnumKeys() {
  if (!HasKey()) return 0;
  DevKey key = CurrentKey();
  uint32_t visited = 0;
  for (uint32_t index = 0;; ++index) {
    uint32_t name_size = uint32_t(name_buffer_.size());
    uint32_t result = RegEnumKeyExW(key, index, name_buffer_.data(), &name_size);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    // The callback may push and pop, and walk the child with these buffers:
    // the name is handed on first and not used again.
    OnKey(index, CountSubKeys(name_buffer_.data()), name_buffer_.data(), name_size);
    ++visited;
  }
  return visited;
}

uint32_t CRegKeyWalker::QueryDword(const char16_t* name) {
  if (!HasKey()) return 0;
  // The size limits the read to 4 bytes; a longer value fails the query and gives 0, as a missing
  // one does.
  uint32_t value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExW(CurrentKey(), name, &type, reinterpret_cast<uint8_t*>(&value), &size) !=
      ERROR_SUCCESS)
    return 0;
  return value;
}

std::unique_ptr<uint8_t[]> CRegKeyWalker::QueryValue(const char16_t* name, uint32_t* size) {
  if (size) *size = 0;
  if (!HasKey()) return nullptr;
  uint32_t type = 0, bytes = 0;
  if (RegQueryValueExW(CurrentKey(), name, &type, nullptr, &bytes) != ERROR_SUCCESS) return nullptr;
  // At least one byte, so an empty value gives a non-null pointer with size 0, while null means
  // failure.
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes ? bytes : 1]);
  uint32_t read = bytes;
  if (RegQueryValueExW(CurrentKey(), name, &type, data.get(), &read) != ERROR_SUCCESS)
    return nullptr;
  if (size) *size = read;
  return data;
}
