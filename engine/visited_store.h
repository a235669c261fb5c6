// The visited-link store: which URLs were visited, with their title and the
// time of the visit, so that links can be drawn as visited and the host can
// keep the list across runs as a "BrowserVisit" record stream (or read the
// older layout of plain little-endian records).
//
// Does not: read or write files (the host owns the file and hands bytes in
// and out), decide when a visit is recorded (the frame's load end does), or
// convert titles on lookup (they are kept in the storage charset).
//
// Entries form a list, most recent first, with a 16-bucket index by URL
// atom (atoms are interned, so equal URLs are one atom: the index goes by
// the atom, not its text). Lookups drop expired entries first; the clock is
// read again only when the engine clock says the oldest entry may have
// expired since the last reading, or a second has passed. Results: 0 done,
// negative failures (-5 not found, -6 out of memory, -8 bad argument) unless
// said otherwise.
#pragma once

#include <cstdint>

#include "base/record_stream.h"
#include "base/strings.h"
#include "base/time.h"

struct EngineInstance;

// Shared by the instance's view classes.
struct VisitedSettings {
  int32_t limit;        // most entries kept (setting 95); below 1 records nothing
  int32_t expiry_days;  // setting 28: -1 never, 0 everything at once
  uint32_t disabled;    // nonzero: no visit is recorded
};

enum : uint32_t { VISITED_FLAG = 1 };  // entry flag word: the visit's flag bit 2 came in set
enum : uint32_t { VISIT_FLAG = 2 };    // visit record flag that sets VISITED_FLAG

// Kinds a change callback hears.
enum : int32_t { VISITED_ADDED = 0, VISITED_UPDATED = 1, VISITED_REMOVED = 2 };

struct VisitedEntry {
  VisitedEntry* chain;    // next entry of the same index bucket
  StrAtom url;            // one reference held
  StrBuf title;           // owned, null when none
  intptr_t charset;       // of the title, -1 none
  TimeValue time;         // of the visit
  uintptr_t flags;        // VISITED_FLAG
  VisitedEntry* newer;    // list links, most recent first
  VisitedEntry* older;
};

// What a visit brings to Eng_VisitedAdd.
struct VisitRecord {
  uint32_t flags;      // VISIT_FLAG
  StrAtom url;         // not consumed
  intptr_t unread[2];  // not read by the store
  StrBuf title;        // copied, null when none
  int32_t charset;     // of the title
  TimeValue time;      // of the visit
};

struct VisitedStore;
using VisitedChangeFn = int (*)(VisitedStore* store, int32_t kind, VisitedEntry* entry,
                                const VisitRecord* visit, void* context);
using VisitedProducerFn = void (*)(VisitedStore* store, RecordProducer* out);
using VisitedConsumerFn = void (*)(VisitedStore* store, RecordConsumer* out);

constexpr int32_t kVisitedBuckets = 16;

// What the last reading of the clock showed: the oldest entry, as it was
// then, stays unexpired for `quiet_ms` engine milliseconds from `ticks`.
struct VisitedExpiryCheck {
  const VisitedEntry* oldest;  // null: no reading to go by
  TimeValue time;              // its visit time then
  int32_t days;                // the expiry setting then
  uint32_t ticks;              // engine clock at the reading
  uint32_t quiet_ms;           // the time it had left then, at most a second
};

struct VisitedStore {
  VisitedSettings* settings;
  VisitedEntry* newest;  // list head, null when empty
  VisitedEntry* oldest;
  int32_t count;
  int32_t entry_size;     // bytes of one entry (callers may carry words after the fields)
  intptr_t stream_state;  // 0 idle; a save's cursor; 1 / 2 during a load
  VisitedChangeFn change;
  void* change_context;
  VisitedProducerFn producer;
  VisitedConsumerFn consumer;
  VisitedEntry* buckets[kVisitedBuckets];
  VisitedExpiryCheck expiry_check;  // spares the clock between lookups
};

// Stream states during a load.
enum : intptr_t { VISITED_LOADING = 1, VISITED_ACCEPTED = 2 };

void Eng_InitVisitedSettings(VisitedSettings* settings);  // {100, -1, 0}
void Eng_TermVisitedSettings(VisitedSettings* settings);

// 1 done, 0 failed.
int Eng_InitVisitedStore(VisitedStore* store, VisitedSettings* settings);
int Eng_VisitedStoreSetup(VisitedStore* store, VisitedSettings* settings, int32_t entry_size,
                          VisitedChangeFn change, void* context, VisitedProducerFn producer,
                          VisitedConsumerFn consumer);
int32_t Eng_VisitedReconfigure(VisitedStore* store, int32_t entry_size, VisitedChangeFn change,
                               void* context, VisitedProducerFn producer,
                               VisitedConsumerFn consumer);
void Eng_TermVisitedStore(VisitedStore* store);

int32_t Eng_VisitedAdd(VisitedStore* store, const VisitRecord* visit);
int32_t Eng_VisitedSetTitle(VisitedStore* store, StrAtom url, StrBuf title, int32_t charset);
VisitedEntry* Frm_VisitedLookup(VisitedStore* store, StrAtom url);
void Eng_VisitedDropExpired(VisitedStore* store);
void Eng_VisitedTrim(VisitedStore* store);
void Eng_VisitedRemoveNth(VisitedStore* store, int32_t index);
void Eng_VisitedRemove(VisitedStore* store, VisitedEntry* entry);
void Eng_VisitedClear(VisitedStore* store);
// Whether an entry visited at `time` has expired by `now` after `days`.
bool Eng_VisitedExpired(TimeValue time, TimeValue now, int32_t days);

void Eng_VisitedGetProducer(VisitedStore* store, RecordProducer* out);
void Eng_VisitedGetConsumer(VisitedStore* store, RecordConsumer* out);

// The store the instance-level operations and the host's lookups use.
VisitedStore* Eng_InstanceVisitedStore(EngineInstance* instance);
void Eng_InstanceVisitedDropExpired(EngineInstance* instance);
void Eng_InstanceVisitedClear(EngineInstance* instance);

// The stream's size in bytes (buffer null: measured only), 0 on failure.
int32_t Eng_SaveVisited(EngineInstance* instance, uint8_t* buffer, int32_t size);
// Clears the store and reads a packed stream or the older layout; the bytes
// consumed, 0 on failure.
int32_t Eng_LoadVisited(EngineInstance* instance, const uint8_t* bytes, int32_t length);
// The same on a store (the instance-level forms call these).
int32_t Eng_VisitedSaveTo(VisitedStore* store, uint8_t* buffer, int32_t size);
int32_t Eng_VisitedLoadFrom(VisitedStore* store, const uint8_t* bytes, int32_t length);
// The older layout alone: the bytes consumed.
int32_t Eng_VisitedParseLegacy(VisitedStore* store, const uint8_t* bytes, int32_t length);

// Packed record streams to and from memory, pumped without a time budget:
// the writer's total (a buffer too small fails), or the reader's total; 0
// when the pump failed.
int32_t Eng_WritePackedStream(RecordProducer* producer, uint8_t* buffer, int32_t size);
int32_t Eng_ReadPackedStream(RecordConsumer* consumer, const uint8_t* bytes, int32_t length);
