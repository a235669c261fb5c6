// Hash index: chained buckets over records that live elsewhere (cell pools,
// slot pools, movable blocks, plain memory). The index owns nothing but the
// bucket heads' contents; the owner supplies the bucket array, the chain link
// (a word inside each record), the keys, the hashing, the comparison, and a
// lock/unlock pair through which every record is reached.
//
// Does not: allocate or free anything, resize, dereference a record
// reference itself, or keep a record locked between calls.
//
// Record references are pointer-sized words chosen by the owner (a CellRef, a
// handle, a pointer); 0 is none. The bucket array holds bucket-count such
// words and must lie within 32 KB of the index record (normally right behind
// it) so that both may move together. hashLookup(k) must equal
// hashStored(key_context, keyOf(r)) whenever record r has key k.
#pragma once

#include <cstdint>

using HashRef = uintptr_t;

struct HashIndex {
  int16_t bucket_distance;           // bucket array address minus this record's address
  int16_t bucket_count;              // 1 .. 32767
  int16_t mask;                      // bucket count - 1 for a power of two, else 0 (modulo)
  int16_t link_offset;               // byte offset of the next-link word inside a record
  void* store_context;               // first argument of lock and unlock
  void* key_context;                 // first argument of hashStored and matches
  uintptr_t (*keyOf)(void* record);  // key of a locked record
  uint32_t (*hashStored)(void* key_context, uintptr_t stored_key);  // hash of a stored key
  uint32_t (*hashLookup)(uintptr_t lookup_key);                     // hash of a lookup key
  int (*matches)(void* key_context, uintptr_t stored_key, uintptr_t lookup_key, uint32_t hash);
  void* (*lock)(void* store_context, HashRef record);  // the record's bytes
  void (*unlock)(void* store_context, HashRef record);
};

enum : int { COLL_HASH_REPLACE = 1 };

// Sets every field and clears the bucket array. Answers 0 (nothing set) when
// the count is outside 1 .. 32767 or the array lies farther than 32 KB away.
int Coll_HashInit(HashIndex* index, int32_t bucket_count, int32_t link_offset, void* store_context,
                  void* key_context, uintptr_t (*keyOf)(void*),
                  uint32_t (*hashStored)(void*, uintptr_t), uint32_t (*hashLookup)(uintptr_t),
                  int (*matches)(void*, uintptr_t, uintptr_t, uint32_t),
                  void* (*lock)(void*, HashRef), void (*unlock)(void*, HashRef), HashRef* buckets);
void Coll_HashTerm(HashIndex* index);
HashRef Coll_HashFind(const HashIndex* index, uintptr_t lookup_key, int32_t* out_bucket);
void Coll_HashLinkAt(HashIndex* index, HashRef record, void* locked, int32_t bucket);
int Coll_HashInsert(HashIndex* index, HashRef record, HashRef* out_replaced, int flags);
int Coll_HashRemove(HashIndex* index, HashRef record);
