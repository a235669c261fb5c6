// The HTTP cache: responses kept for reuse in three tiers, each keyed by
// {URL, method, POST body}:
//   held pool    responses loads are using now (kind CACHE_KIND_HELD);
//   memory part  released responses, limited by count and bytes (CACHE_KIND_MEMORY);
//   disk part    responses in numbered entry files of the cache folder,
//                listed in the index file "cache.fat" (CACHE_KIND_DISK).
// A response enters the held pool when a network load ends or when a load is
// served from memory or disk; at its last use it moves to the memory part;
// the HTTP handler writes it to disk when its load closes. An alias table
// remembers, for redirected loads, which final URL the first URL led to.
//
// Does not: decide freshness for a load (the HTTP handler does), check a
// stored certificate chain again when it is read back, or take locks.
//
// Entry files hold the header block, the body and the server's certificate
// chain in its serialised form, in this order; the index record gives the
// three lengths. A chain that is not exactly one serialised chain of the
// recorded length makes the read fail (-1), and the entry is removed.
//
// Files: the index is written to "cache.fat.new" and renamed over
// "cache.fat", so a short write never loses the old index; a write cut
// between the two steps is picked up from the new file at the next read.
// When an index is missing its tail or is rejected, the entry files that no
// kept record names are deleted. Entry files are opened by the path made
// from the folder and the record's number, never by the path text stored in
// the index.
//
// Entry ids are the entries' addresses (0: none); they stay valid until
// the entry is removed.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/time.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/files.h"

struct LoadJob;
struct PostBody;
struct ResponseInfo;

// Entry kinds; the low 16 bits name the HTTP cache.
enum : uint32_t {
  CACHE_KIND_HTTP = 2,
  CACHE_KIND_HELD = 0x10002,
  CACHE_KIND_MEMORY = 0x20002,
  CACHE_KIND_DISK = 0x40002,
};

// Response flags the cache reads and sets, besides the loader's RESP_*.
enum : uint32_t {
  CACHE_RESP_VIA_PROXY = 1,          // came through a proxy
  CACHE_RESP_INCOMPLETE = 16,        // the body is partial
  CACHE_RESP_CONFIRMED = 32,         // confirmed by a 304 or completed by a 206 since read
  CACHE_RESP_NOT_IN_MEMORY = 0x40,   // must not be kept in the memory part
  CACHE_RESP_EXPIRED = 0x80,         // marked expired
  CACHE_RESP_PROTECTED = 0x100,      // protected content: never written to disk
  CACHE_RESP_META_MASK = 0x1FF,
};

// Expiry kinds.
enum : int32_t { CACHE_EXPIRY_NONE = 0, CACHE_EXPIRY_KNOWN = 1, CACHE_EXPIRY_REVALIDATE = 2 };

enum : int32_t {
  CACHE_BUCKETS = 256,
  CACHE_ALIAS_LIMIT = 200,
  CACHE_BLOCK = 1024,           // disk sizes count in whole blocks of this
  CACHE_MEMORY_OVERHEAD = 40,   // counted for every memory entry
  CACHE_FILE_DIGITS = 8,        // entry file numbers are written with this many digits
  CACHE_POST_OVERHEAD = 12,     // counted for a key's POST body besides its bytes
};

// Results.
enum : int32_t {
  CACHE_OK = 0,
  CACHE_ERR_GENERIC = -1,
  CACHE_ERR_IN_USE = -2,
  CACHE_ERR_NOT_FOUND = -5,
  CACHE_ERR_NO_MEMORY = -6,
};

struct CacheKey {
  StrAtom url;      // one reference held by an entry; borrowed in lookups
  int32_t method;   // -1 none, 1 GET, 3 POST
  PostBody* body;   // POST only; one reference held by an entry
};

struct CacheEntry {
  CacheEntry* prev;       // recency list: more recent, 0 at the front
  CacheEntry* next;       // less recent
  CacheEntry* hash_next;  // bucket chain
  CacheKey key;
  int32_t use_count;       // loads using the entry
  ResponseInfo* response;  // held and memory entries (one reference)
  int32_t other_size;      // memory: key, header block and texts, allocated bytes; disk: H + R
  int32_t body_size;       // memory: allocated body bytes; disk: body bytes in the file
  // Disk entries.
  int32_t record_length;   // bytes of its index record
  CacheMeta meta;          // expiry_kind CACHE_EXPIRY_*; the texts are owned here
  int32_t header_length;   // H
  int32_t cert_length;     // R
  int32_t type_id;         // MIME type id
  int32_t file_number;     // -1 before one is chosen
};

// Usage figures and limits of one part.
struct CachePart {
  CacheEntry* first;  // most recent
  CacheEntry* last;   // least recent
  CacheEntry* buckets[CACHE_BUCKETS];
  int32_t count;         // entries
  int32_t max_entries;   // 0: the part is off
  int32_t max_total;     // limit of total_used
  int32_t max_body;      // limit of body_used
  int32_t total_used;    // memory: overhead + other + body; disk: file bytes in whole blocks
  int32_t body_used;     // body bytes
  int32_t total_in_use;  // the same two over entries whose use count is above 0
  int32_t body_in_use;
};

// The disk's file calls; tests put their own in to cut writes short.
struct CacheFileOps {
  PortFile (*open)(const char* path, uint32_t mode);
  int (*close)(PortFile file);
  int32_t (*read)(PortFile file, void* buffer, int32_t count);
  int32_t (*write)(PortFile file, const void* buffer, int32_t count);
  int (*remove)(const char* path);
  int (*rename)(const char* from, const char* to);
};

struct CacheDiskPart {
  CachePart part;
  int32_t index_bytes;      // sum of the entries' record lengths
  uint8_t loaded;           // the part is usable
  uint8_t changed;          // the index must be written
  StrBuf directory;         // the cache folder, or 0
  StrBuf index_path;        // folder, "/", "cache.fat"
  CacheFileOps files;
  void (*index_rejected)(void* context);  // does nothing unless a test sets it
  void* rejected_context;
};

struct CacheAlias {
  StrAtom target;  // where the redirected load ended (one reference)
  StrAtom first;   // the URL it began at (one reference)
};

struct CacheStore {
  CachePart memory;
  CacheDiskPart disk;
  CachePart held;                       // limits unused
  CacheAlias aliases[CACHE_ALIAS_LIMIT];  // most recent first
  int32_t alias_count;
};

int Cache_Init(CacheStore* store);  // 1, or 0
void Cache_Term(CacheStore* store);
// 0; -1 part not loaded or empty text; -2 a disk entry in use; -6.
int32_t Cache_SetDirectory(CacheStore* store, const char* directory, int32_t length);
// Negative inputs keep the current value and receive it.
void Cache_SetLimits(CacheStore* store, int32_t* memory_entries, int32_t* memory_total,
                     int32_t* memory_body, int32_t* disk_entries, int32_t* disk_total,
                     int32_t* disk_body);
int32_t Cache_GetMemoryUsage(CacheStore* store, int which_body, int in_use_only);
int32_t Cache_GetDiskUsage(CacheStore* store, int which_body, int in_use_only);

// Entry id, held pool first, then memory, then disk; 0 when none. Following
// aliases may replace the key's URL (borrowed) by the alias target.
intptr_t Cache_FindEntry(CacheStore* store, int follow_aliases, CacheKey* key,
                         uint32_t* out_kind);
// The response metadata of an entry. The texts are borrowed from the entry:
// the caller frees nothing (never Load_FreeCacheMeta).
void Cache_GetInfo(CacheStore* store, uint32_t kind, intptr_t id, CacheMeta* out);
// A held entry for the job's URL, method, body and response; 0 on no memory.
intptr_t Cache_StoreHeld(CacheStore* store, LoadJob* job);
// Loads the key's memory or disk entry into a new held entry (giving back
// the use the caller took), attaching it to the job when one is given.
// 0; -5 no entry or no entry file; -1 read error (the disk entry, unless
// in use, is removed with its file); -6.
int32_t Cache_LoadEntry(CacheStore* store, CacheKey* key, intptr_t* out_held, LoadJob* job,
                        int follow_aliases);
int32_t Cache_AdjustEntryUse(CacheStore* store, intptr_t held, int32_t delta);
int32_t Cache_AdjustUseByKey(CacheStore* store, CacheKey* key, int32_t delta, int follow_aliases);
intptr_t Cache_HoldUrl(CacheStore* store, CacheKey* key);
ResponseInfo* Cache_HeldResponse(intptr_t held);  // borrowed
int Cache_CommitHeld(CacheStore* store, intptr_t held);  // nonzero when written to disk
void Cache_RefreshDiskEntry(CacheStore* store, intptr_t held);
void Cache_RemoveKey(CacheStore* store, CacheKey* key);
intptr_t Cache_AddAlias(CacheStore* store, StrAtom final_url, StrAtom first_url);
void Cache_DropAlias(CacheStore* store, StrAtom url);
int Cache_EvictOne(CacheStore* store);
int Cache_ClearMemory(CacheStore* store, int all);
int Cache_ClearDisk(CacheStore* store, int notify);
int Cache_ReadIndex(CacheStore* store);   // 1 usable, 0 out of memory
int Cache_WriteIndex(CacheStore* store);  // 1 when written
// The number a new entry file takes, and its path (a new buffer, or 0).
int32_t Cache_NewEntryFileNumber(CacheStore* store);
StrBuf Cache_EntryFilePath(CacheStore* store, int32_t number);
