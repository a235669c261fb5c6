/*
 * Implements a chained hash table whose records stay in the owner's storage and are reached by
 * reference through the owner's lock and unlock callbacks. Init records the callbacks and empties
 * the buckets, and must succeed before the other calls. Insert runs Find on the record's own key,
 * which yields both a possible duplicate and the bucket, then links the record at the head of that
 * chain. Remove hashes the stored key instead, so the two hash callbacks have to agree or a linked
 * record is sought in the wrong chain.
 */
#include "base/hash_index.h"

#include <cstring>

#include "base/bytes.h"

namespace {

inline HashRef* Buckets(const HashIndex* index) {
  return reinterpret_cast<HashRef*>(
      const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(index) + index->bucket_distance));
}

// With 8 buckets the mask is 7, so hash 29 lands in bucket 5; with 10 buckets the mask is 0 and 29
// % 10 gives bucket 9.
inline int32_t BucketOf(const HashIndex* index, uint32_t hash) {
  if (index->mask != 0) return static_cast<int32_t>(hash & static_cast<uint32_t>(index->mask));
  return static_cast<int32_t>(hash % static_cast<uint32_t>(index->bucket_count));
}

// Link words may sit at any offset: fixed-size copies, which compile to one move.
inline HashRef LinkOf(const HashIndex* index, const void* locked) {
  HashRef next;
  std::memcpy(&next, static_cast<const uint8_t*>(locked) + index->link_offset, sizeof(next));
  return next;
}

inline void SetLink(const HashIndex* index, void* locked, HashRef next) {
  std::memcpy(static_cast<uint8_t*>(locked) + index->link_offset, &next, sizeof(next));
}

}  // namespace

int Coll_HashInit(HashIndex* index, int32_t bucket_count, int32_t link_offset, void* store_context,
                  void* key_context, uintptr_t (*keyOf)(void*),
                  uint32_t (*hashStored)(void*, uintptr_t), uint32_t (*hashLookup)(uintptr_t),
                  int (*matches)(void*, uintptr_t, uintptr_t, uint32_t),
                  void* (*lock)(void*, HashRef), void (*unlock)(void*, HashRef), HashRef* buckets) {
  // Signed byte distance: the bucket array may also lie before the index record.
  intptr_t distance = reinterpret_cast<intptr_t>(buckets) - reinterpret_cast<intptr_t>(index);
  if (bucket_count < 1 || bucket_count > 32767 || distance < INT16_MIN || distance > INT16_MAX ||
      link_offset < 0 || link_offset > INT16_MAX) {
    return 0;
  }
  index->bucket_distance = static_cast<int16_t>(distance);
  index->bucket_count = static_cast<int16_t>(bucket_count);
  // A single bucket also gets mask 0 and takes the modulo path, where every hash % 1 is bucket 0.
  index->mask =
      static_cast<int16_t>((bucket_count & (bucket_count - 1)) == 0 ? bucket_count - 1 : 0);
  index->link_offset = static_cast<int16_t>(link_offset);
  index->store_context = store_context;
  index->key_context = key_context;
  index->keyOf = keyOf;
  index->hashStored = hashStored;
  index->hashLookup = hashLookup;
  index->matches = matches;
  index->lock = lock;
  index->unlock = unlock;
  Mem_Set(buckets, 0, bucket_count * static_cast<int32_t>(sizeof(HashRef)));
  return 1;
}

void Coll_HashTerm(HashIndex*) {}

// Answers the first match in the chain, already unlocked, or 0. The bucket is reported on a miss
// too, so a caller can go on to Coll_HashLinkAt without hashing again.
HashRef Coll_HashFind(const HashIndex* index, uintptr_t lookup_key, int32_t* out_bucket) {
  uint32_t hash = index->hashLookup(lookup_key);
  int32_t bucket = BucketOf(index, hash);
  if (out_bucket) *out_bucket = bucket;
  for (HashRef record = Buckets(index)[bucket]; record != 0;) {
    void* locked = index->lock(index->store_context, record);
    if (index->matches(index->key_context, index->keyOf(locked), lookup_key, hash)) {
      index->unlock(index->store_context, record);
      return record;
    }
    // The link lies inside the record, so it is read while the lock is still held.
    HashRef next = LinkOf(index, locked);
    index->unlock(index->store_context, record);
    record = next;
  }
  return 0;
}

// Pushes the record at the head of the chain without looking for a duplicate. The caller holds the
// record's lock and passes the bucket its key hashes to.
void Coll_HashLinkAt(HashIndex* index, HashRef record, void* locked, int32_t bucket) {
  HashRef* buckets = Buckets(index);
  SetLink(index, locked, buckets[bucket]);
  buckets[bucket] = record;
}

int Coll_HashInsert(HashIndex* index, HashRef record, HashRef* out_replaced, int flags) {
  if (out_replaced) *out_replaced = 0;
  void* locked = index->lock(index->store_context, record);
  int32_t bucket;
  // The stored key serves as the lookup key here, so hashLookup and matches must accept what keyOf
  // returns.
  HashRef existing = Coll_HashFind(index, index->keyOf(locked), &bucket);
  if (existing != 0) {
    if ((flags & COLL_HASH_REPLACE) == 0) {
      index->unlock(index->store_context, record);
      return 0;
    }
    Coll_HashRemove(index, existing);
    if (out_replaced) *out_replaced = existing;
  }
  // The bucket found before the removal still holds, since removing a record changes only links
  // and a bucket head.
  Coll_HashLinkAt(index, record, locked, bucket);
  index->unlock(index->store_context, record);
  return 1;
}

// Finds the record by reference, not by key equality; its key must still hash as it did when it
// was linked. Answers 0 when the chain does not contain it.
int Coll_HashRemove(HashIndex* index, HashRef record) {
  void* locked = index->lock(index->store_context, record);
  uint32_t hash = index->hashStored(index->key_context, index->keyOf(locked));
  index->unlock(index->store_context, record);
  HashRef* buckets = Buckets(index);
  int32_t bucket = BucketOf(index, hash);
  HashRef previous = 0;
  for (HashRef current = buckets[bucket]; current != 0;) {
    void* current_locked = index->lock(index->store_context, current);
    HashRef next = LinkOf(index, current_locked);
    index->unlock(index->store_context, current);
    if (current == record) {
      // The chain is singly linked, so the predecessor is locked again to be pointed past the
      // record; the first record has none and the bucket head changes instead.
      if (previous != 0) {
        void* previous_locked = index->lock(index->store_context, previous);
        SetLink(index, previous_locked, next);
        index->unlock(index->store_context, previous);
      } else {
        buckets[bucket] = next;
      }
      return 1;
    }
    previous = current;
    current = next;
  }
  return 0;
}
