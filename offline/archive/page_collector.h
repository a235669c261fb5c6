// The page collector: the engine's index of saved pages. While an archive is
// written it records, for every resource, where its bytes lie (archive file,
// format, start and end offset) with the resource's HTTP metadata, and it
// serves later requests for those URLs from the archive files. Aliases
// (redirect sources, "cid:" and "mid:" identifiers) are kept as alias copies
// of records. The records of one archive form a page chain in the order they
// were written; the first record of a chain is the page's main document.
//
// Does not: write or read archive files itself (archive.h, mht.h), decide
// where Auto-Cruise keeps its files, or evict anything: the page store is
// never emptied through the cache.
//
// Modes: exactly 1 is the normal mode (the collector is not consulted); any
// other value puts the collector's policy and hooks in the HTTP handler; bit
// 1 then also consults the disk cache, bit 4 prefers the page store and
// marks records made in that mode (PCOPY_SAVED_IN_STORE_MODE).
//
// Results: 1 done, 0 out of memory, unless said otherwise; serving answers 0,
// -5 no usable copy, -6 out of memory, or a reader's error.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/time.h"
#include "net/http_handler.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "offline/archive/archive.h"

struct EngineInstance;
struct PageCollector;
struct CollectorUrl;

// Flags of a stored copy.
enum : uint32_t {
  PCOPY_MARKED = 1,                 // marked for replacement
  PCOPY_SAVED_IN_STORE_MODE = 2,    // saved while the mode has 4
  PCOPY_CONFIRMED = 4,              // confirmed by a revalidation
  PCOPY_INCOMPLETE = 0x10000,
  PCOPY_NO_CACHE = 0x20000,
  PCOPY_NO_STORE = 0x40000,
  PCOPY_HAS_EXPIRY = 0x80000,       // expiry holds an absolute time
  PCOPY_MUST_REVALIDATE = 0x100000,
  PCOPY_ALIAS_IDENTIFIER = 0x200000,  // alias copy of kind 0 ("cid:", "mid:")
  PCOPY_ALIAS_REQUESTED = 0x400000,   // alias copy of kind 1 (a redirect source)
  PCOPY_ALIASES = PCOPY_ALIAS_IDENTIFIER | PCOPY_ALIAS_REQUESTED,
  PCOPY_KEPT_IN_FILE = 0xFFFF0000u,   // the bits the index file keeps
};

enum : int32_t {
  PCOLLECTOR_MODE_NORMAL = 1,
  PCOLLECTOR_MODE_DISK = 1,    // bit: the disk cache is consulted too
  PCOLLECTOR_MODE_STORE = 4,   // bit: the page store is preferred
  PCOLLECTOR_BUCKETS = 256,
  PCOPY_TO_END = 0x7FFFFFFF,   // an end offset: to the end of the file
  PCOLLECTOR_READ_CHUNK = 1024,
  // The cache key kind of page store entries in the HTTP handler's hooks.
  PCOLLECTOR_KEY_KIND = 4,
};

// One stored copy of a URL. Offsets are 32-bit as in the index file.
struct StoredCopy {
  uint32_t flags;           // PCOPY_*
  StrAtom file;             // archive file path (one reference; an image shares it)
  uint32_t group;           // the file owner's word, 0 when new
  uint32_t format;          // ARCH_FORMAT_* in the low half, the version above
  StoredCopy* previous;     // in the page chain, 0 for the first
  StoredCopy* next;         // in the page chain, 0 for the last
  int32_t start;            // of the resource in the file, -1 unknown
  int32_t end;              // -1 unknown, PCOPY_TO_END to the end of the file
  TimeValue date;
  TimeValue expiry;         // with PCOPY_HAS_EXPIRY
  int32_t status;           // HTTP status, -1 unknown
  int32_t length;           // body length, -1 unknown
  StrBuf etag;              // or 0 (owned by a record, shared by an image)
  StrBuf last_modified;     // or 0
  // Where a record (not an image) hangs: its URL node and the next record
  // of that URL (newest first).
  CollectorUrl* owner;
  StoredCopy* sibling;
};

struct CollectorUrl {
  CollectorUrl* hash_next;  // in its bucket
  CollectorUrl* next;       // in the collector's order (oldest first)
  CollectorUrl* previous;
  StrAtom url;              // one reference
  StoredCopy* first;        // newest record first
};

struct PageCollector {
  CollectorUrl* buckets[PCOLLECTOR_BUCKETS];
  CollectorUrl* first;  // URL nodes in the order they were made
  CollectorUrl* last;
  ArchiveClass* archives;   // the engine's archive class (reading contexts)
  int32_t mode;             // PCOLLECTOR_MODE_*; 1 at first
  HttpSchemeHandler* handler;  // 0 until Arch_SetCollectorSettings
  HttpCacheHooks own;       // the collector's policy and hooks
  HttpCacheHooks saved;     // the handler's, saved by Arch_SetCollectorSettings
  ArchiveContext reading;   // used while a stored copy is read
  StoredCopy* current;      // the tail of the chain being written, or 0
  LoadJobHook job_hook;     // {collector, Arch_CollectorJobHook}
};

int Arch_InitPageCollector(PageCollector* collector, ArchiveClass* archives);
void Arch_TermPageCollector(PageCollector* collector);
void Arch_SetCollectorSettings(PageCollector* collector, HttpSchemeHandler* handler);
// Fills the hook record with the collector's job hook; the caller hands it
// to the loader (LoaderContext::job_hook).
void Arch_SetCollectorJobCallback(PageCollector* collector, LoaderContext* loader,
                                  LoadJobHook* record);
void Arch_SetCollectorMode(PageCollector* collector, int32_t mode);
void Arch_ClearCollector(PageCollector* collector);

// Makes the context report what it writes to the collector, then sets its
// archive file. Answers Arch_SetArchiveFile's result.
int Arch_BeginCollectorSave(PageCollector* collector, ArchiveContext* context, const char* path,
                            int32_t length);

// The record that serves the URL, or 0; with an image, a copy of its fields
// (next link 0) that shares the record's file and texts.
StoredCopy* Arch_FindStoredCopy(PageCollector* collector, StrAtom url, int any_copy,
                                StoredCopy* image);
// Puts a record or an image into its cleared form; with release (records
// only) the file atom is dropped, the record unlinked from its chain and its
// texts freed.
void Arch_ClearStoredCopy(PageCollector* collector, StoredCopy* copy, int release);
// Stores an image under the URL (a record of the same file, group, format
// and offsets is updated in place). The record, or 0 out of memory.
StoredCopy* Arch_CollectorPutRecord(PageCollector* collector, StrAtom url, const StoredCopy* image,
                                    int take_date);
// 0 mark, 1 delete the marked chain, 2 unmark: the chain of the first
// record of that file (for 1: the first marked one).
void Arch_CollectorMarkFile(PageCollector* collector, StrAtom file, int32_t mode);
void Arch_CollectorDropFile(PageCollector* collector, StrAtom file);
int Arch_SetCollectorFileGroup(PageCollector* collector, const char* path, int32_t length,
                               uint32_t group);
int Arch_DropCollectorFilePage(PageCollector* collector, const char* path, int32_t length);
// The URL of the page an archive file holds (its chain's main document),
// or 0 when no page is recorded for that file.
StrAtom Arch_CollectorFilePageUrl(PageCollector* collector, const char* path, int32_t length);
// The URL of a record (not of an image).
StrAtom Arch_StoredCopyUrl(const StoredCopy* record);

// Fills the job from the archive file of the URL's copy.
int32_t Arch_ServeStoredCopy(PageCollector* collector, LoaderContext* loader, StrAtom url,
                             LoadJob* job, int any_copy);
// The cache metadata of a record; with duplicate, the texts are copies the
// meta owns (0 or -6), else shared.
int32_t Arch_RecordToCacheMeta(const StoredCopy* record, CacheMeta* meta, int duplicate);

// The store policy (the handler's decide slot while the collector is
// installed): HTTP_CACHE_* and the key kind of the copy to use.
int32_t Arch_StorePolicy(PageCollector* collector, StrAtom url, int32_t method, PostBody* body,
                         uint32_t cache_mode, int32_t flags, int32_t* out_kind);

// The context callbacks (exposed for tests).
int Arch_CollectorResourceDone(ArchiveContext* context, ArchiveResource* resource);
int Arch_CollectorAlias(ArchiveContext* context, StrAtom url, StrAtom alias, int32_t kind);
int Arch_CollectorFileChanged(ArchiveContext* context, StrAtom old_file, StrAtom new_file);
int32_t Arch_CollectorJobHook(LoadJobHook* hook, LoadRequest* request, LoadJob** out);

// The offline module's set-up step: every instance made afterwards gets a
// page collector (in mode 1: loads behave as without it).
void Arch_InstallPageStore();
void Arch_RemovePageStore();
// The engine's collector, or 0.
PageCollector* Arch_EngineCollector(EngineInstance* engine);
void Arch_SetStoreMode(EngineInstance* engine, int32_t mode);
int Arch_BeginStoreSave(EngineInstance* engine, ArchiveContext* context, const char* path,
                        int32_t length);
int Arch_DropFilePage(EngineInstance* engine, const char* path, int32_t length);
int Arch_SetFileGroup(EngineInstance* engine, const char* path, int32_t length, uint32_t group);
