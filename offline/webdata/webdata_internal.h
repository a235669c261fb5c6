// What the store's own files share: adding that answers the entry, and the
// list of records a running load has appended.
#pragma once

#include <cstdint>
#include <vector>

#include "offline/webdata/webdata.h"

// Store_AddEntry (append 0) or Store_AppendEntry (append 1) with flags that
// a new entry starts with (so that they count before the limit is checked)
// and that an existing one gains: the entry, or null when the add failed
// (*out_ok 0) or the new entry was evicted at once (*out_ok 1).
WebDataEntry* Wd_AddEntry(WebDataStore* store, const WebDataKey* key, int append, uint16_t flags,
                          int* out_ok);

// A running load's appended entries in file order (null where an entry went
// since), and the user-name entries waiting for a password that follows them
// in the file.
struct WebDataLoad {
  std::vector<WebDataEntry*> records;
  struct Pending {
    int32_t user;      // index in records
    int32_t password;  // index in records of its password
  };
  std::vector<Pending> pending;
  const void* owner = nullptr;  // the consumer running the load
};

// The first text an entry sorts by (kind 1 the value, kind 0 the user
// name), or null.
StrBuf Wd_FirstText(const WebDataEntry* entry);
