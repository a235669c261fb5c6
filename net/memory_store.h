// The in-memory document store: a content group holding complete documents
// the engine makes itself, each an entry of the group's job table with its
// own load job. An entry id is the entry's CellRef; 0 is none.
//
// Does not: persist anything, share entries between stores, or hold more
// than kMemoryStoreMaxEntries documents.
#pragma once

#include <cstdint>

#include "net/load_groups.h"
#include "net/load_jobs.h"

constexpr int32_t kMemoryStoreMaxEntries = 4096;
constexpr int32_t kGroupKindMemoryStore = 3;

struct MemoryStore {
  ContentGroup base;      // its job table's first list holds the entries
  CellRef current_entry;  // what a load without a request gets, 0 none
  MemHandle self;         // the movable block holding this record
};

// A complete in-memory document of the type under the URL, as a store entry
// holds it (one reference), or null (nothing left behind).
LoadJob* Load_NewCompleteJob(LoaderContext* loader, const char* url, int32_t url_length,
                             int32_t type, const char* body, int32_t body_length);

// The class of memory stores: entries are cells of the pool; group jobs
// (none are made here) would be served by the handler.
void Load_InitMemoryStoreClass(ContentGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                               SchemeHandler* group_handler);
void Load_FiniMemoryStoreClass(ContentGroupClass* klass);
// A new store with one reference (Load_ReleaseMemoryStore frees it), or null.
MemoryStore* Load_NewMemoryStore(const ContentGroupClass* klass);
// A complete document of the type; the entry given is replaced in place (0:
// a new one). The entry id, or 0 when out of memory or the entry is not the
// store's.
CellRef Load_MemoryStoreAdd(MemoryStore* store, const char* url, int32_t url_length, int32_t type,
                            const char* body, int32_t body_length, CellRef replace);
void Load_SetStoreCurrentEntry(MemoryStore* store, CellRef entry);
int32_t Load_GetStoreEntryCount(const MemoryStore* store);
// The entry whose URL equals the text in every component, or 0.
CellRef Load_FindStoreEntry(MemoryStore* store, const char* url, int32_t length);
// The entry job's URL with a reference added; 0 for no entry or no URL.
StrAtom Load_GetStoreEntryUrl(MemoryStore* store, CellRef entry);
// With set, stores the type in the entry's response; answers the entry's
// type, -1 for no entry.
int32_t Load_SetStoreEntryType(MemoryStore* store, CellRef entry, int32_t type, int set);
// Drops one reference (the last frees every entry).
void Load_ReleaseMemoryStore(MemoryStore* store);
// A handle on the entry named by URL (when given) or id; -5 when none.
int32_t Load_OpenStoreEntry(MemoryStore* store, const char* url, int32_t length, CellRef entry,
                            LoadHandle* out);
