// The device registry: three roots of keys holding typed values, kept as
// hive files in the root's "registry" folder.
//
// Does not: keep security descriptors, classes or time stamps of keys,
// notify of changes, or grow values beyond 1 MiB or key names beyond 255
// units.
//
// Key and value names compare without regard to case and keep the case they
// were made with; value data are kept byte for byte as given (a string stored
// without its terminating NUL reads back without it). Keys and values
// enumerate in the order they were made.
//
// Changes live in memory until RegFlushKey or the end of the process, as on
// the handset. A flush writes a new hive file and renames it over the old
// one, so a crash loses at most the unflushed changes and never the file.
// Several processes share the registry: a process sees the others' flushed
// changes at its next call, and its own flush merges its changes into what
// the others flushed before.
//
// Every call answers ERROR_SUCCESS (0) or the platform's error number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/device.h"

using DevKey = uint32_t;
constexpr DevKey HKEY_CLASSES_ROOT = 0x80000000u;
constexpr DevKey HKEY_CURRENT_USER = 0x80000001u;
constexpr DevKey HKEY_LOCAL_MACHINE = 0x80000002u;

enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

enum : uint32_t { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// Opens subkey (a "\"-separated path; null or empty: the key itself) of an
// open or root key.
uint32_t RegOpenKeyExW(DevKey key, const char16_t* subkey, DevKey* result);
// Opens or creates the whole path; disposition (when given) says which.
uint32_t RegCreateKeyExW(DevKey key, const char16_t* subkey, DevKey* result, uint32_t* disposition);
uint32_t RegCloseKey(DevKey key);

// Reads a value (null or empty name: the key's default value). Without a data
// buffer *size receives the byte count; with one that is too small the answer
// is ERROR_MORE_DATA and *size the count needed.
uint32_t RegQueryValueExW(DevKey key, const char16_t* name, uint32_t* type, uint8_t* data,
                          uint32_t* size);
uint32_t RegSetValueExW(DevKey key, const char16_t* name, uint32_t type, const uint8_t* data,
                        uint32_t size);
uint32_t RegDeleteValueW(DevKey key, const char16_t* name);
// Deletes subkey with everything below it. Handles still open on a deleted
// key answer ERROR_KEY_DELETED.
uint32_t RegDeleteKeyW(DevKey key, const char16_t* subkey);

// Enumeration by index from 0 until ERROR_NO_MORE_ITEMS. Name sizes count
// UTF-16 units: in, the buffer's capacity with room for the NUL; out, the
// name's length without it. A short name buffer gives ERROR_MORE_DATA.
uint32_t RegEnumKeyExW(DevKey key, uint32_t index, char16_t* name, uint32_t* name_size);
uint32_t RegEnumValueW(DevKey key, uint32_t index, char16_t* name, uint32_t* name_size,
                       uint32_t* type, uint8_t* data, uint32_t* data_size);
// Counts and the longest names (units) and data (bytes); any may be null.
uint32_t RegQueryInfoKeyW(DevKey key, uint32_t* subkeys, uint32_t* max_subkey_length,
                          uint32_t* values, uint32_t* max_value_name_length,
                          uint32_t* max_value_length);
// Writes the key's hive (and so every change made in it) to its file.
uint32_t RegFlushKey(DevKey key);

// Copies every value and subkey of one key into another, recursively.
uint32_t Dev_RegCopyTree(DevKey from, DevKey to);

// Checks a hive file image: 1 when it reads as a whole and intact hive, else
// 0. The loader uses the same reader; a damaged hive file is kept aside as
// "<name>.hive.damaged" and the hive starts empty.
int Dev_CheckHiveImage(const uint8_t* data, size_t size);
