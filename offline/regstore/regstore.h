// RegStore: a small registry-like tree of named keys holding named, typed
// values, kept in memory and saved to a chunk file of its own; item lists
// keep numbered records of text fields in one key of such a store.
//
// Does not: share a store between threads, keep sibling order, compare
// names without case, store a chunk longer than 0xFFFFFF bytes (a save of
// such a store fails), keep a binary value's length past its padding to 4
// (it loads as the padded length), or read a file whose chunks do not nest exactly.
//
// Names and texts are 8-bit; results are 1 for success and 0 for failure
// unless stated. A failed call leaves the tree and every content size as it
// was.
//
// File: chunks of a letter and a 24-bit big-endian content length.
//   'P' header (length: every byte after it up to the end of the last chunk)
//   'C' checksum (only directly after 'P'; bytes 2-3 the 16-bit value)
//   'S' key: 's' name, then its 'K' values, then its child 'S' keys
//   'K' value: 's' name, then one data chunk
//   'i' 32-bit big-endian number; 's' text + NUL, zero-padded to 4;
//   'b' bytes zero-padded to 4; 'm' 'i' count then one 's' per string.
// A save writes "<path>.new" and renames it over the path, so a failed save
// keeps the old file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum RegValueType : int32_t {
  REG_TYPE_DWORD = 0,
  REG_TYPE_STRING = 1,
  REG_TYPE_BINARY = 2,
  REG_TYPE_MULTI = 3,
};

// File open modes of the store's file callbacks.
enum : uint32_t {
  REG_FILE_READ = 1,    // an existing file, read through a buffer
  REG_FILE_WRITE = 14,  // created or truncated, written through a buffer
};

struct RegFile;  // the file layer's object; null when an open failed

struct RegFileCalls {
  RegFile* (*open)(const char* path, uint32_t mode);
  int (*close)(RegFile* file);                                     // nonzero done
  int32_t (*write)(RegFile* file, const uint8_t* bytes, int32_t n);  // bytes written, -1
  int32_t (*read)(RegFile* file, uint8_t* bytes, int32_t n);         // bytes read, -1
  int (*rename)(const char* from, const char* to);                 // 0 done
  int (*remove)(const char* path);                                 // 0 done
};

struct RegValue {
  RegValue* next = nullptr;          // next value of the same key
  int32_t type = REG_TYPE_DWORD;     // RegValueType
  std::string name;                  // exact-match name
  int32_t size = 0;                  // content bytes of its 'K' chunk
  uint32_t number = 0;               // dword
  std::string text;                  // string
  std::vector<uint8_t> bytes;        // binary, as stored
  std::vector<std::string> strings;  // multi-string slots ("" for an empty one)
};

struct RegKey {
  RegKey* parent = nullptr;  // null for the root
  RegKey* child = nullptr;   // newest child first
  RegKey* next = nullptr;    // next sibling
  std::string name;          // empty for the root (and the item-list key)
  int32_t size = 0;          // content bytes of its 'S' chunk (root: of all its 'S' chunks)
  int32_t to_read = 0;       // bytes of its chunk still unread while loading
  RegValue* values = nullptr;  // newest first
};

struct RegStore {
  uint32_t checksum = 0;  // nonzero: saves carry a 'C' chunk
  uint32_t changed = 0;   // set by every change, cleared by load and save
  RegKey root;            // the tree (not used in a view)
  RegStore* store = nullptr;  // a view's store; null in a store
  RegKey* base = nullptr;     // the key a view works below; null in a store
  RegFileCalls files{};       // set by Store_InitRegStore
};

struct RegItemList {
  RegStore* store = nullptr;  // store or view holding the items
  int32_t fields = 0;         // strings per item
};

// ---- Store ----
int Store_InitRegStore(RegStore* store);
void Store_ClearRegStore(RegStore* store);
int Store_LoadRegStore(RegStore* store, const char* path);
int Store_SaveRegStore(RegStore* store, const char* path, int32_t minimum_size);
int Store_VerifyRegStoreFile(const char* path);
int Store_ExportRegStoreText(RegStore* store, const char* path);
int32_t Store_RegStoreFileSize(const RegStore* store);  // -1 for a view or none
int Store_RegStoreIsChanged(const RegStore* store);
int Store_RegSetChecksum(RegStore* store, uint32_t flag);
int Store_OpenRegView(RegStore* store, const char* path, RegStore* view);

// ---- Keys ----
int Store_RegDeleteKey(RegStore* store, const char* path);
int Store_RegRenameKey(RegStore* store, const char* path, const char* new_name);

// ---- Values ----
int Store_RegGetDword(RegStore* store, const char* path, const char* name, uint32_t* out);
int Store_RegSetDword(RegStore* store, const char* path, const char* name, uint32_t number);
int Store_RegGetString(RegStore* store, const char* path, const char* name,
                       const std::string** out);
int Store_RegSetString(RegStore* store, const char* path, const char* name, const char* text);
int Store_RegTakeString(RegStore* store, const char* path, const char* name, std::string* text);
int Store_RegGetBinary(RegStore* store, const char* path, const char* name,
                       const uint8_t** out_data, int32_t* out_length);
int Store_RegSetBinary(RegStore* store, const char* path, const char* name,
                       const uint8_t* bytes, int32_t n);
int Store_RegTakeBinary(RegStore* store, const char* path, const char* name,
                        std::vector<uint8_t>* buffer);
int Store_RegGetMultiCount(RegStore* store, const char* path, const char* name, int32_t* out);
int Store_RegSetMultiCount(RegStore* store, const char* path, const char* name, int32_t n);
int Store_RegGetMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                          const std::string** out);
int Store_RegSetMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                          const char* text);
int Store_RegTakeMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                           std::string* text);
// Any type: out_data gets the number (dword), the text or the bytes
// (null for a multi-string); out_length the stored data length.
int Store_RegGetValue(RegStore* store, const char* path, const char* name,
                      const void** out_data, int32_t* out_length, int32_t* out_type);
// By type: data is the number (passed as its value through a pointer to
// uint32_t), a text, or n bytes; a multi-string gets n empty slots.
int Store_RegSetValue(RegStore* store, const char* path, const char* name, int32_t type,
                      const void* data, int32_t n);
int Store_RegDeleteValue(RegStore* store, const char* path, const char* name);
int Store_RegRenameValue(RegStore* store, const char* path, const char* old_name,
                         const char* new_name);

// ---- Item lists ----
int Store_InitItemList(RegItemList* list, RegStore* store, int32_t fields);
void Store_TermItemList(RegItemList* list);
int32_t Store_ItemListAppend(RegItemList* list);  // new index, -1
int32_t Store_ItemListCount(RegItemList* list);   // -1 without a list
int Store_ItemListGetField(RegItemList* list, int32_t index, int32_t field,
                           const std::string** out);
int Store_ItemListSetField(RegItemList* list, int32_t index, int32_t field, const char* text);
int Store_ItemListRemove(RegItemList* list, int32_t index);
int32_t Store_ItemListFind(RegItemList* list, int32_t start, int32_t field, const char* text);
int Store_ItemListSwap(RegItemList* list, int32_t i, int32_t j);

// ---- File layer (the callbacks Store_InitRegStore installs) ----
RegFile* Store_RegFileOpen(const char* path, uint32_t mode);
int Store_RegFileClose(RegFile* file);
int32_t Store_RegFileRead(RegFile* file, uint8_t* bytes, int32_t n);
int32_t Store_RegFileWrite(RegFile* file, const uint8_t* bytes, int32_t n);
