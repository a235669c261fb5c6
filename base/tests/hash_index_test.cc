/*
 * Checks a chained hash index whose records belong to the caller. The index is given callbacks to
 * lock a record, read its key, hash and compare, and keeps its chain links inside the records, so
 * the tests can inspect both. A reference of 0 means no record, which is why references start at
 * 1. The fixture repeats its tests for several bucket counts, and a random run then compares the
 * index with a simple model. Locks are counted throughout and must balance.
 */
#include "base/hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

struct Record {
  uint32_t key;  // the record's key
  HashRef next;  // chain link, owned by the index
};

// Records live in a vector and are named by index + 1; every lock must be
// paired with an unlock.
struct Store {
  std::vector<Record> records;
  int locked = 0;
};

// The returned pointer leads into the vector, so the records must not be resized while it is in
// use. A reference of 0 or past the end makes at() throw.
void* Lock(void* context, HashRef ref) {
  auto* store = static_cast<Store*>(context);
  store->locked++;
  return &store->records.at(ref - 1);
}
void Unlock(void* context, HashRef) {
  static_cast<Store*>(context)->locked--;
}
uintptr_t KeyOf(void* record) {
  return static_cast<Record*>(record)->key;
}
// The product wraps at 32 bits, which is well defined for unsigned values: key 2 gives 1013904226.
uint32_t Hash(uintptr_t key) {
  return static_cast<uint32_t>(key) * 2654435761u;
}
// Must agree with Hash; otherwise a record could be linked in one bucket and looked for in
// another.
uint32_t HashStored(void*, uintptr_t key) {
  return Hash(key);
}
int Matches(void*, uintptr_t stored, uintptr_t lookup, uint32_t) {
  return stored == lookup;
}

// The buckets directly follow the index, so their distance from it is sizeof(HashIndex), as the
// first test expects. The 64 entries cover the largest count used with them, 59.
struct Owner {
  HashIndex index;
  HashRef buckets[64];
};

class HashIndexTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    store.records.resize(400);
    for (size_t i = 0; i < store.records.size(); i++) {
      // Keys repeat every 50 records, so references 8 and 58 both have key 7. The junk link value
      // shows that the index does not rely on what the field held before.
      store.records[i] = {static_cast<uint32_t>(i % 50), 0xDEAD};
    }
    ASSERT_EQ(1, Coll_HashInit(&owner.index, GetParam(), offsetof(Record, next), &store, nullptr,
                               KeyOf, HashStored, Hash, Matches, Lock, Unlock, owner.buckets));
  }
  // Runs after each fixture test, so a lock left open by any operation fails that test.
  void TearDown() override {
    Coll_HashTerm(&owner.index);
    EXPECT_EQ(0, store.locked);
  }
  Store store;
  Owner owner;
};

TEST_P(HashIndexTest, BucketSelectionAndEmptyFinds) {
  int32_t count = GetParam();
  // The mask is set for powers of two: 32 gives 31. For 33 and 59 it is 0, and so it is for a
  // single bucket.
  int16_t mask = (count & (count - 1)) == 0 ? static_cast<int16_t>(count - 1) : 0;
  EXPECT_EQ(mask, owner.index.mask);
  EXPECT_EQ(static_cast<int16_t>(sizeof(HashIndex)), owner.index.bucket_distance);
  for (uint32_t key = 0; key < 100; key++) {
    int32_t bucket = -1;
    EXPECT_EQ(0u, Coll_HashFind(&owner.index, key, &bucket));
    // The bucket is reported even when nothing is found, so that a record can then be linked
    // there.
    EXPECT_EQ(static_cast<int32_t>(Hash(key) % static_cast<uint32_t>(count)), bucket);
  }
}

TEST_P(HashIndexTest, LinkAtKeepsDuplicatesNewestFirst) {
  int32_t bucket;
  EXPECT_EQ(0u, Coll_HashFind(&owner.index, 7, &bucket));
  Coll_HashLinkAt(&owner.index, 8, &store.records[7], bucket);    // key 7
  // Linking does not look for duplicates; the new record goes in front and hides the older one
  // until it is removed.
  Coll_HashLinkAt(&owner.index, 58, &store.records[57], bucket);  // key 7 again
  EXPECT_EQ(58u, Coll_HashFind(&owner.index, 7, nullptr));
  EXPECT_EQ(1, Coll_HashRemove(&owner.index, 58));
  EXPECT_EQ(8u, Coll_HashFind(&owner.index, 7, nullptr));
  EXPECT_EQ(0, Coll_HashRemove(&owner.index, 58));  // no longer linked
  EXPECT_EQ(1, Coll_HashRemove(&owner.index, 8));
  EXPECT_EQ(0u, owner.buckets[bucket]);
}

TEST_P(HashIndexTest, InsertRefusesOrReplacesADuplicate) {
  // Starts at 99 to show that the insert writes 0 when nothing was replaced.
  HashRef replaced = 99;
  EXPECT_EQ(1, Coll_HashInsert(&owner.index, 4, &replaced, 0));  // key 3
  EXPECT_EQ(0u, replaced);
  store.records[53].next = 0xBEEF;
  EXPECT_EQ(0, Coll_HashInsert(&owner.index, 54, &replaced, 0));  // key 3: refused
  EXPECT_EQ(0xBEEFu, store.records[53].next);                     // link word untouched
  EXPECT_EQ(4u, Coll_HashFind(&owner.index, 3, nullptr));
  EXPECT_EQ(1, Coll_HashInsert(&owner.index, 54, &replaced, COLL_HASH_REPLACE));
  EXPECT_EQ(4u, replaced);
  EXPECT_EQ(54u, Coll_HashFind(&owner.index, 3, nullptr));
  // The replaced record is no longer linked, so removing it answers 0.
  EXPECT_EQ(0, Coll_HashRemove(&owner.index, 4));
}

INSTANTIATE_TEST_SUITE_P(Counts, HashIndexTest, ::testing::Values(1, 32, 33, 59));

TEST(HashIndexInitTest, RefusesBadCountsAndFarArrays) {
  Owner owner;
  Store store;
  auto init = [&](int32_t count, HashRef* buckets) {
    return Coll_HashInit(&owner.index, count, 8, &store, nullptr, KeyOf, HashStored, Hash, Matches,
                         Lock, Unlock, buckets);
  };
  EXPECT_EQ(0, init(0, owner.buckets));
  EXPECT_EQ(0, init(32768, owner.buckets));
  // The bucket distance is a 16-bit value, so an array too far from the index is refused. The last
  // element is passed with a count of 1, which stays inside the vector.
  std::vector<HashRef> far(40000);
  EXPECT_EQ(0, init(1, far.data() + 39999));
}

// Random links, inserts and removes against a map of key -> refs in link order.
TEST(HashIndexModelTest, RandomOperationsMatchTheModel) {
  std::mt19937 rng(5);
  Store store;
  store.records.resize(600);
  Owner owner;
  ASSERT_EQ(1, Coll_HashInit(&owner.index, 23, offsetof(Record, next), &store, nullptr, KeyOf,
                             HashStored, Hash, Matches, Lock, Unlock, owner.buckets));
  // The last reference in each list is the newest, the one a find must answer.
  std::map<uint32_t, std::vector<HashRef>> model;
  std::vector<HashRef> free_refs, linked;
  for (HashRef r = 1; r <= store.records.size(); r++) free_refs.push_back(r);
  for (int step = 0; step < 5000; step++) {
    int op = rng() % 4;
    // Operations 0 and 1 both add a record. When none is free, or when a removal finds nothing
    // linked, the step becomes a lookup instead.
    if (op <= 1 && !free_refs.empty()) {
      HashRef r = free_refs[rng() % free_refs.size()];
      uint32_t key = rng() % 80;
      // The key is changed only while the record is unlinked; a linked record would be left in the
      // bucket of its old key.
      store.records[r - 1].key = key;
      auto& refs = model[key];
      int linked_now;
      if (op == 0) {  // find, then link at the bucket it gave
        int32_t bucket;
        HashRef found = Coll_HashFind(&owner.index, key, &bucket);
        ASSERT_EQ(refs.empty() ? 0 : refs.back(), found);
        store.locked++;
        Coll_HashLinkAt(&owner.index, r, &store.records[r - 1], bucket);
        store.locked--;
        linked_now = 1;
      } else {
        int flags = rng() % 2;
        HashRef replaced = 0;
        linked_now = Coll_HashInsert(&owner.index, r, &replaced, flags);
        ASSERT_EQ(refs.empty() || flags ? 1 : 0, linked_now);
        ASSERT_EQ(refs.empty() || !flags ? 0 : refs.back(), replaced);
        if (replaced) {
          // A replacement takes out just the newest duplicate; older ones with the same key stay
          // linked.
          refs.pop_back();
          linked.erase(std::find(linked.begin(), linked.end(), replaced));
          free_refs.push_back(replaced);
        }
      }
      if (linked_now) {
        refs.push_back(r);
        linked.push_back(r);
        free_refs.erase(std::find(free_refs.begin(), free_refs.end(), r));
      }
    } else if (op == 2 && !linked.empty()) {
      size_t i = rng() % linked.size();
      HashRef r = linked[i];
      auto& refs = model[store.records[r - 1].key];
      refs.erase(std::find(refs.begin(), refs.end(), r));
      linked.erase(linked.begin() + i);
      free_refs.push_back(r);
      ASSERT_EQ(1, Coll_HashRemove(&owner.index, r));
      ASSERT_EQ(0, Coll_HashRemove(&owner.index, r));
    } else {
      // Keys 80 to 89 are never inserted, so some lookups are certain to miss.
      uint32_t key = rng() % 90;
      auto it = model.find(key);
      HashRef expected = it == model.end() || it->second.empty() ? 0 : it->second.back();
      ASSERT_EQ(expected, Coll_HashFind(&owner.index, key, nullptr)) << "step " << step;
    }
    ASSERT_EQ(0, store.locked);
  }
  // Every chain holds exactly the linked records.
  size_t chained = 0;
  // Walks the links directly, since a lost or leftover record hidden behind a newer duplicate
  // would not show in a find.
  for (int32_t b = 0; b < 23; b++) {
    for (HashRef r = owner.buckets[b]; r; r = store.records[r - 1].next) chained++;
  }
  EXPECT_EQ(linked.size(), chained);
}

}  // namespace
