// The in-memory document store: a content group holding complete documents
// the engine makes itself, each an entry with its own load job.
//
// Does not: persist anything, share entries between stores, or hold more
// than kMemoryStoreMaxEntries documents.
#pragma once

#include <cstdint>

#include "net/loader.h"

constexpr int32_t kMemoryStoreMaxEntries = 4096;
constexpr int32_t kGroupKindMemoryStore = 3;

struct MemoryStore {
  ContentGroup base;
  LoadJob** entries;      // entry id n is entries[n - 1]; 0 slots are free
  int32_t count;          // entries used
  int32_t capacity;       // entries allocated
  int32_t current_entry;  // what a load without a request gets, 0 none
};

void Load_InitMemoryStoreClass(ContentGroupClass* klass, LoaderContext* loader);
// A new store with one reference (Load_ReleaseGroup frees it), or null.
MemoryStore* Load_NewMemoryStore(const ContentGroupClass* klass);
// A complete document of the type; the id given replaces that entry (0: a
// new one). The entry id, or 0 when out of memory.
int32_t Load_MemoryStoreAdd(MemoryStore* store, const char* url, int32_t url_length, int32_t type,
                            const char* body, int32_t body_length, int32_t replace);
void Load_SetStoreCurrentEntry(MemoryStore* store, int32_t entry);
int32_t Load_GetStoreEntryCount(const MemoryStore* store);
// The entry whose URL equals the text in every component, or 0.
int32_t Load_FindStoreEntry(const MemoryStore* store, const char* url, int32_t length);
// The entry job's URL with a reference added; 0 for no entry or no URL.
StrAtom Load_GetStoreEntryUrl(const MemoryStore* store, int32_t entry);
// With set, stores the type in the entry's response; answers the entry's
// type, -1 for no entry.
int32_t Load_SetStoreEntryType(MemoryStore* store, int32_t entry, int32_t type, int set);
// Drops one reference (the last frees every entry).
void Load_ReleaseMemoryStore(MemoryStore* store);
void Load_FiniMemoryStoreClass(ContentGroupClass* klass);
// A handle on the entry named by URL (when given) or id; -5 when none.
int32_t Load_OpenStoreEntry(MemoryStore* store, const char* url, int32_t length, int32_t entry,
                            LoadHandle* out);
