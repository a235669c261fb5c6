// The rule store's sharing tables (identical value records, selectors and
// cascade lists): chained hash tables over records the store's arena holds,
// whose bucket count grows with the records they hold, so that a sheet of a
// hundred thousand distinct rules still finds or adds each record in a few
// steps. The bucket array lives in the engine heap; a table that cannot grow
// keeps its buckets (its chains grow longer, nothing is lost).
#pragma once

#include <cstdint>

#include "base/mem.h"

struct CssShareTable {
  void** buckets;  // Mem_Alloc, null before the first record
  int32_t size;    // buckets, odd
  int32_t count;   // records linked
  int32_t retry_at;  // after a failed growth: the count at which to try again
};

// Gives the buckets back (the records stay where the arena holds them).
inline void Css_FreeShareTable(CssShareTable* t) {
  Mem_Free(t->buckets);
  *t = CssShareTable{};
}

// `Link` is the record's chain field; `HashOf` its full hash (the bucket is
// the hash modulo the bucket count).
template <typename Record, Record* Record::*Link, uint32_t (*HashOf)(const Record*)>
struct CssShareIndex {
  // The chain where a record of `hash` stands, null when there is none.
  static Record* Chain(const CssShareTable* t, uint32_t hash) {
    return t->buckets ? static_cast<Record*>(t->buckets[hash % uint32_t(t->size)]) : nullptr;
  }

  // Links a record the table does not hold. `first_size` is the bucket count
  // of a table still without buckets. False when not even that could be had.
  static bool Add(CssShareTable* t, Record* record, int32_t first_size) {
    if (!t->buckets && !Resize(t, first_size)) return false;
    // Four records a bucket on average (a few bytes a record on a heap that
    // may be near its end): past that the table doubles. A growth that
    // failed is tried again only when the count has doubled, not for every
    // record: each failure runs the heap's low-memory callbacks.
    if (t->count / 4 >= t->size && t->size < kMaxSize && t->count >= t->retry_at &&
        !Resize(t, 2 * t->size + 1)) {
      t->retry_at = 2 * t->count;
    }
    void** head = &t->buckets[HashOf(record) % uint32_t(t->size)];
    record->*Link = static_cast<Record*>(*head);
    *head = record;
    ++t->count;
    return true;
  }

  template <typename Visit>
  static void ForEach(const CssShareTable* t, Visit visit) {
    for (int32_t i = 0; t->buckets && i < t->size; ++i) {
      for (Record* r = static_cast<Record*>(t->buckets[i]); r; r = r->*Link) visit(r);
    }
  }

 private:
  static constexpr int32_t kMaxSize = (int32_t(1) << 24) - 1;

  static bool Resize(CssShareTable* t, int32_t size) {
    auto** fresh = static_cast<void**>(Mem_AllocZeroed(size * int32_t(sizeof(void*))));
    if (!fresh) return false;
    for (int32_t i = 0; t->buckets && i < t->size; ++i) {
      for (Record* r = static_cast<Record*>(t->buckets[i]); r;) {
        Record* next = r->*Link;
        void** head = &fresh[HashOf(r) % uint32_t(size)];
        r->*Link = static_cast<Record*>(*head);
        *head = r;
        r = next;
      }
    }
    Mem_Free(t->buckets);
    t->buckets = fresh;
    t->size = size;
    return true;
  }
};
