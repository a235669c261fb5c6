// The registry key walker: the base of readers that step through registry
// keys. It keeps the chain of keys opened from a root down to the current
// key, enumerates the current key's subkeys and values through virtual
// callbacks, and reads single values. Readers override the callbacks.
//
// Does not: create, change or delete keys or values, or report errors to
// the user (they come back as codes, 0, -1 or null).
//
// The root entry only anchors the chain: counts, enumerations and queries
// need a key pushed below it, and answer 0, -1 or null without one.
//
// Every key the walker opened is closed by Pop or, at the latest, by the
// destructor; the root handle given to the constructor is never closed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/framework/afx.h"
#include "device/registry.h"

// One opened key of the chain.
struct CRegKeyEntry {
  DevKey root = 0;    // the key the name is relative to
  DevKey opened = 0;  // the open key, 0 when closed; the root itself for the root entry
  CString name;       // subkey path relative to root; empty for the root entry
  bool operator==(const CRegKeyEntry& other) const {
    return root == other.root && opened == other.opened && name == other.name;
  }
};

// The chain of keys, root entry first, current key last. Closes its
// entries from the last to the first when destroyed.
class CRegKeyPath : public CTypedList<CRegKeyEntry> {
 public:
  explicit CRegKeyPath(DevKey root);
  ~CRegKeyPath() override;
  // Closes the entry's key unless it is its root; its handle becomes 0.
  // The RegCloseKey result, 0 when nothing was closed.
  static uint32_t Close(CRegKeyEntry& entry);
};

class CRegKeyWalker {
 public:
  explicit CRegKeyWalker(DevKey root);
  // Also pushes the subkey; when it cannot be opened only the root entry is
  // there.
  CRegKeyWalker(DevKey root, const char16_t* subkey);
  virtual ~CRegKeyWalker() = default;
  CRegKeyWalker(const CRegKeyWalker&) = delete;
  CRegKeyWalker& operator=(const CRegKeyWalker&) = delete;

  // Called after PushAndEnter and PopAndLeave, whatever the push or pop gave.
  virtual int OnEnterKey() { return 0; }
  virtual int OnLeaveKey() { return 0; }
  // A value of the current key met by EnumValues: its index, the key's value
  // count, name (units), data (bytes) and type.
  virtual int OnValue(uint32_t index, uint32_t count, const char16_t* name, uint32_t name_length,
                      const uint8_t* data, uint32_t data_length, uint32_t type) {
    (void)index, (void)count, (void)name, (void)name_length, (void)data, (void)data_length,
        (void)type;
    return 0;
  }
  // A subkey met by EnumKeys: its index, its own subkey count (-1 when it
  // cannot be opened) and name.
  virtual int OnKey(uint32_t index, int32_t subkeys, const char16_t* name, uint32_t name_length) {
    (void)index, (void)subkeys, (void)name, (void)name_length;
    return 0;
  }

  // Opens a subkey of the current key and makes it current: the registry's
  // result (a failed open leaves the chain as it was); 1 with an empty chain.
  uint32_t Push(const char16_t* name);
  // Closes the current key and makes its parent current: the close result;
  // 0 with an empty chain.
  uint32_t Pop();
  void PushAndEnter(const char16_t* name);
  void PopAndLeave();

  // The names of the chain but the current key's, joined with "\" (the root
  // entry gives an empty first name).
  CString GetPath();
  // The current key's value count.
  uint32_t CountValues();
  // Subkeys of the current key's child `name` (null: of the current key);
  // -1 when that key cannot be opened.
  int32_t CountSubKeys(const char16_t* name);
  // Enumerate the current key; answer how many were handed on.
  uint32_t EnumValues();
  uint32_t EnumKeys();
  // A 4-byte value of the current key; 0 when missing.
  uint32_t QueryDword(const char16_t* name);
  // A copy of a value's data exactly as large as the value (its size in
  // *size when given); null when missing.
  std::unique_ptr<uint8_t[]> QueryValue(const char16_t* name, uint32_t* size = nullptr);

  int Depth() const { return path_.GetCount(); }  // entries in the chain, root included
  // The current key, or 0 with an empty chain.
  DevKey CurrentKey();

 private:
  static constexpr uint32_t kNameBytes = 2048;  // value and key names
  static constexpr uint32_t kDataBytes = 1024;  // value data
  // A key was pushed below the root entry.
  bool HasKey() const;

  CRegKeyPath path_;                   // root entry first
  std::vector<char16_t> name_buffer_;  // kNameBytes / 2 units
  std::vector<uint8_t> data_buffer_;   // kDataBytes bytes
};
