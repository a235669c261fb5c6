// Keyed records: children of a list node in the instance's cell store. A
// cell's address holds only until the heap next allocates, so records are
// copied to the stack before a copy or release function runs.
#include <algorithm>
#include <cstring>

#include "base/cell_pool.h"
#include "base/tree_store.h"
#include "engine/cert_lists.h"
#include "engine/instance.h"
#include "engine/views.h"

namespace {

// Record sizes are kept in 16 bits: Eng_InitKeyedRecordHeader narrows with uint16_t, so 65536
// would be stored as 0.
constexpr int32_t kMaxRecord = 0xffff;
constexpr auto kHeader = int32_t(sizeof(KeyedRecord));
// A stored record lives in one cell, so no stored record is larger: the
// stack copies below need no more than that.
constexpr int32_t kMaxStoredRecord = COLL_CELL_MAX;

TreeStore* Store(EngineInstance* e) {
  return &e->cells;
}

const KeyedRecord* Peek(EngineInstance* e, CellRef node) {
  return static_cast<const KeyedRecord*>(Coll_TreePayload(Store(e), node));
}

// Linear search in list order. The list must not be 0, so callers test for that first.
CellRef Find(EngineInstance* e, CellRef list, uint32_t key) {
  for (CellRef n = Coll_TreeLinks(Store(e), list)->first_child; n != 0;
       n = Coll_TreeLinks(Store(e), n)->next) {
    if (Peek(e, n)->key == key) return n;
  }
  return 0;
}

// The node is detached and freed before release runs, so release sees a list that no longer holds
// the record. It gets a stack copy and must let go only of what the record refers to, never of the
// record itself.
void FreeRecord(EngineInstance* e, CellRef node) {
  alignas(KeyedRecord) uint8_t copy[kMaxStoredRecord];
  const KeyedRecord* r = Peek(e, node);
  std::memcpy(copy, r, std::min<size_t>(r->size, sizeof copy));
  Coll_TreeDetach(Store(e), node);
  Coll_TreeFreeSubtree(Store(e), node);
  auto* k = reinterpret_cast<KeyedRecord*>(copy);
  if (k->release != nullptr) k->release(k);
}

// A new unattached node holding the bytes.
CellRef NewRecord(EngineInstance* e, const KeyedRecord* bytes) {
  // This may move the heap, so bytes must lie outside the cell store, and the payload address is
  // fetched only afterwards.
  const CellRef n = Coll_TreeNewNode(Store(e), bytes->size);
  if (n != 0) std::memcpy(Coll_TreePayload(Store(e), n), bytes, bytes->size);
  return n;
}

// A copy of the record through its copy function; 0 when that fails.
CellRef CopyRecord(EngineInstance* e, CellRef node) {
  alignas(KeyedRecord) uint8_t src[kMaxStoredRecord];
  alignas(KeyedRecord) uint8_t dst[kMaxStoredRecord];
  const KeyedRecord* r = Peek(e, node);
  if (r->size > sizeof src) return 0;
  std::memcpy(src, r, r->size);
  // The target starts as a byte copy, so a copy function needs to replace only the fields that
  // must not be shared.
  std::memcpy(dst, r, r->size);
  auto* s = reinterpret_cast<KeyedRecord*>(src);
  auto* d = reinterpret_cast<KeyedRecord*>(dst);
  // A copy function that answers 0 must first give back whatever it took, as release is not called
  // for it.
  if (s->copy != nullptr && s->copy(s, d) == 0) return 0;
  const CellRef n = NewRecord(e, d);
  // Without a copy function the target still shares the source's resources, and releasing it would
  // take them from the stored record.
  if (n == 0 && d->release != nullptr && s->copy != nullptr) d->release(d);
  return n;
}

EngineInstance* EngineOf(const FrameRecord* f) {
  return f->frame_class->engine;
}

}  // namespace

CellRef Frm_NewKeyedList(EngineInstance* e) {
  const CellRef list = Coll_TreeNewNodeZeroed(Store(e), 0);
  if (list == 0) return 0;
  if (e->keyed_root != 0) Coll_TreeInsertBefore(Store(e), e->keyed_root, 0, list);
  return list;
}

void Frm_ClearKeyedList(EngineInstance* e, CellRef list) {
  if (list == 0) return;
  // The first child is read afresh each round, because FreeRecord unlinks it and a release
  // function may change the list.
  CellRef n;
  while ((n = Coll_TreeLinks(Store(e), list)->first_child) != 0) FreeRecord(e, n);
}

void Frm_ReleaseKeyedList(EngineInstance* e, CellRef list) {
  if (list == 0) return;
  Frm_ClearKeyedList(e, list);
  Coll_TreeDetach(Store(e), list);
  Coll_TreeFreeSubtree(Store(e), list);
}

// Answers the stored size, not the bytes copied: a 40-byte record read with capacity 16 copies 16
// and answers 40. 0 means no such key, and out is left untouched. Capacity must not be negative.
int32_t Frm_ReadKeyedRecord(EngineInstance* e, CellRef list, uint32_t key, void* out,
                            int32_t capacity) {
  const CellRef n = list != 0 ? Find(e, list, key) : 0;
  if (n == 0) return 0;
  const KeyedRecord* r = Peek(e, n);
  std::memcpy(out, r, size_t(r->size < capacity ? r->size : capacity));
  return r->size;
}

int32_t Frm_KeyedCount(EngineInstance* e, CellRef list) {
  int32_t count = 0;
  for (CellRef n = list ? Coll_TreeLinks(Store(e), list)->first_child : 0; n != 0;
       n = Coll_TreeLinks(Store(e), n)->next) {
    ++count;
  }
  return count;
}

CellRef Frm_PutKeyedRecord(FrameRecord* f, const KeyedRecord* record, int next_document) {
  EngineInstance* e = EngineOf(f);
  if (record->size < kHeader) return 0;
  if (next_document && f->pending_load == 0) return 0;
  const CellRef list = next_document ? f->next_keyed : f->current_keyed;
  return Eng_KeyedRecordPut(e, record, record->size, list);
}

// All or nothing: one failed record releases the copies made so far and answers 0. A list of 0
// gives a new empty list, so 0 always means failure. The caller owns the result.
CellRef Frm_CopyKeyedRecords(FrameRecord* f, CellRef list, int marked_only) {
  EngineInstance* e = EngineOf(f);
  const CellRef copy = Frm_NewKeyedList(e);
  if (copy == 0 || list == 0) return copy;
  for (CellRef n = Coll_TreeLinks(Store(e), list)->first_child; n != 0;
       n = Coll_TreeLinks(Store(e), n)->next) {
    if (marked_only && !(Peek(e, n)->flags & KEYED_TRAVELS)) continue;
    const CellRef c = CopyRecord(e, n);
    if (c == 0) {
      Frm_ReleaseKeyedList(e, copy);
      return 0;
    }
    Coll_TreeInsertBefore(Store(e), copy, 0, c);
  }
  return copy;
}

CellRef Frm_SaveKeyedRecords(FrameRecord* f) {
  return Frm_CopyKeyedRecords(f, f->current_keyed, 1);
}

// Moves nodes rather than copying them, so release runs only for replaced records. With keys 1, 2
// in the source and 2, 3 in the destination, replace leaves the source empty; without it, the
// source keeps its 2. Both lists must be nonzero and different.
void Frm_MergeKeyedRecords(FrameRecord* f, CellRef source, CellRef destination, int replace) {
  EngineInstance* e = EngineOf(f);
  CellRef n = Coll_TreeLinks(Store(e), source)->first_child;
  while (n != 0) {
    // Read before the move, which relinks the node into the destination.
    const CellRef next = Coll_TreeLinks(Store(e), n)->next;
    const CellRef there = Find(e, destination, Peek(e, n)->key);
    if (there == 0 || replace) {
      if (there != 0) FreeRecord(e, there);
      Coll_TreeDetach(Store(e), n);
      Coll_TreeInsertBefore(Store(e), destination, 0, n);
    }
    n = next;
  }
}

int Frm_RestoreKeyedRecords(FrameRecord* f, CellRef list) {
  EngineInstance* e = EngineOf(f);
  // Copying first leaves the frame's records unchanged on failure, and lets the saved list be
  // restored again.
  const CellRef copy = Frm_CopyKeyedRecords(f, list, 0);
  if (copy == 0) return 0;
  Frm_MergeKeyedRecords(f, copy, f->current_keyed, 1);
  Frm_ReleaseKeyedList(e, copy);
  return 1;
}

CellRef Eng_KeyedRecordFind(EngineInstance* e, uint32_t key, CellRef list) {
  return e != nullptr && list != 0 ? Find(e, list, key) : 0;
}

// A record with the same key is released before the new one is allocated, so the key is absent if
// that allocation fails. On success the stored copy takes over what the record refers to; on 0
// that stays with the caller.
CellRef Eng_KeyedRecordPut(EngineInstance* e, const KeyedRecord* record, int32_t size,
                           CellRef list) {
  if (e == nullptr || record == nullptr || list == 0) return 0;
  if (size < kHeader || size > kMaxRecord || record->size != size) return 0;
  const CellRef old = Find(e, list, record->key);
  if (old != 0) FreeRecord(e, old);
  const CellRef n = NewRecord(e, record);
  if (n != 0) Coll_TreeInsertBefore(Store(e), list, 0, n);
  return n;
}

void Eng_KeyedRecordRemove(EngineInstance* e, CellRef cell) {
  if (e != nullptr && cell != 0) FreeRecord(e, cell);
}

void Eng_KeyedRecordClear(EngineInstance* e, CellRef list) {
  if (e != nullptr) Frm_ClearKeyedList(e, list);
}

// Size counts the header plus the caller's data, which is not touched here. Flags start at 0, so
// Frm_SaveKeyedRecords skips the record until KEYED_TRAVELS is set.
int Eng_InitKeyedRecordHeader(KeyedRecord* record, uint32_t key,
                              void (*release)(KeyedRecord* record), int32_t size,
                              int (*copy)(const KeyedRecord* src, KeyedRecord* dst)) {
  if (record == nullptr || size < kHeader || size > kMaxRecord) return 0;
  record->key = key;
  record->release = release;
  record->flags = 0;
  record->spare = 0;
  record->size = uint16_t(size);
  record->copy = copy;
  return 1;
}
