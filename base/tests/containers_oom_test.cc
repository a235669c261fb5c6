// The containers with the heap exhausted: every operation that needs memory
// fails with its failure result and leaves the container exactly as it was;
// memory is then given back a block at a time until the operation succeeds.
#include <gtest/gtest.h>

#include <vector>

#include "base/arrays.h"
#include "base/cell_pool.h"
#include "base/region.h"
#include "base/slot_list.h"
#include "base/tests/region_test_util.h"
#include "base/tree_store.h"

namespace {

// Drives the containers into failed allocations and back out again. Exhaust drains the allocator
// into hog_; Retry then runs an operation, checks the container after each failure and has
// GiveBack free one more block, until the operation succeeds. The tests fill their containers
// beforehand so that the next growth needs fresh memory, and they call Exhaust again before a
// further operation because the previous one ended with blocks handed back. hog_ is the shared
// state and works as a stack, so the order in which it is filled decides what a retry gets first.
class OutOfMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { Release(); }
  // Takes every free page, then every free small block of every class.
  void Exhaust() {
    // Going from 4096 bytes down to 8 leaves the smallest blocks at the end of hog_. GiveBack pops
    // from the end, so retries get 8-byte blocks first and the blocks taken as whole pages last.
    for (void* p; (p = Mem_Alloc(4096)) != nullptr;) hog_.push_back(p);
    for (int32_t size = 2048; size >= 8; size /= 2) {
      for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog_.push_back(p);
    }
  }
  // Gives back the block taken last; false when nothing is left to give.
  bool GiveBack() {
    if (hog_.empty()) return false;
    Mem_Free(hog_.back());
    hog_.pop_back();
    return true;
  }
  void Release() {
    // Clearing hog_ after the frees lets TearDown call this again after a test has already done
    // so, without freeing a block twice.
    for (void* p : hog_) Mem_Free(p);
    hog_.clear();
  }
  // Runs `attempt` until it succeeds, checking `unchanged` after each failure;
  // answers how many attempts failed.
  template <typename Attempt, typename Unchanged>
  int Retry(Attempt attempt, Unchanged unchanged) {
    int failures = 0;
    while (!attempt()) {
      unchanged();
      // An ASSERT inside `unchanged` leaves just that lambda, so the fatal failure has to be
      // looked up here to stop the loop. The -1 fails the callers' checks, which want more than 0
      // failures, or at least 0.
      if (::testing::Test::HasFatalFailure() || !GiveBack()) return -1;
      failures++;
    }
    return failures;
  }
  std::vector<void*> hog_;
};

TEST_F(OutOfMemoryTest, RegionOperations) {
  Region region = Rect_NewRegion();
  // The grid is 400 separate squares of side 6 with gaps of 4 between them, so the region holds
  // many rectangles that cannot merge.
  for (int y = 0; y < 20; y++) {
    for (int x = 0; x < 20; x++) {
      Rect r{x * 10, y * 10, 6, 6};
      Rect_RegionAddRect(region, &r);
    }
  }
  Region other = Rect_NewRegion();
  Rect a{0, 0, 50, 50}, b{100, 100, 50, 50};
  Rect_RegionAddRect(other, &a);
  Rect_RegionAddRect(other, &b);
  Exhaust();
  struct Op {
    const char* name;
    int (*run)(Region region, Region other);
  } ops[] = {
      {"subtract",
       [](Region r, Region) {
         Rect cut{3, 3, 150, 150};
         return Rect_RegionSubtractRect(r, &cut);
       }},
      {"add",
       [](Region r, Region) {
         Rect big{-5, -5, 300, 300};
         return Rect_RegionAddRect(r, &big);
       }},
      {"intersect region", [](Region r, Region o) { return Rect_RegionIntersectRegion(r, o); }},
  };
  // The operations run in this order on the same region. The cut spans 3 to 153 and so slices
  // through squares at its edges, the big rectangle spans -5 to 295 and covers the grid (0 to
  // 196), and the intersection then leaves the two squares of `other`.
  for (const Op& op : ops) {
    std::vector<Rect> before = RegionRects(region);
    int failures = Retry([&] { return op.run(region, other); },
                         [&] { ASSERT_EQ(before, RegionRects(region)) << op.name; });
    EXPECT_GT(failures, 0) << op.name;
    // A success that left the region as it was would mean that the operation had reported work it
    // did not do.
    EXPECT_NE(before, RegionRects(region)) << op.name;
    Exhaust();
  }
  Region copy = nullptr;
  EXPECT_GT(Retry([&] { return (copy = Rect_CopyRegion(region)) != nullptr; }, [] {}), 0);
  EXPECT_EQ(RegionRects(region), RegionRects(copy));
  Release();
  Rect_FreeRegion(copy);
  Rect_FreeRegion(other);
  Rect_FreeRegion(region);
}

TEST_F(OutOfMemoryTest, PoolsAndTrees) {
  CellPool pool;
  ASSERT_EQ(1, Coll_CellPoolInitPlain(&pool));
  TreeStore tree;
  ASSERT_EQ(1, Coll_TreeInit(&tree));
  SlotList list;
  ASSERT_EQ(1, Coll_SlotListInit(&list, 100));
  // Fill a few pages of each so that growing needs a new page.
  std::vector<CellRef> cells;
  for (int i = 0; i < 24; i++) cells.push_back(Coll_CellNew(&pool, 500));  // 3 pages of 8
  ASSERT_EQ(3, pool.store.page_count);
  // Stops when the slots in use fill their pages exactly, so that the next insertion cannot be
  // served from a page already held.
  while (list.pool.live_slots % list.pool.slots_per_page != 0 || list.count < 100) {
    Coll_SlotListInsertBefore(&list, 0, nullptr);
  }
  Exhaust();
  int32_t live = pool.live_cells, pages = pool.store.page_count;
  EXPECT_GT(Retry([&] { return Coll_CellNew(&pool, 600) != 0; },
                  [&] {
                    ASSERT_EQ(live, pool.live_cells);
                    ASSERT_EQ(pages, pool.store.page_count);
                  }),
            0);
  Exhaust();
  int32_t count = list.count, head = list.head;
  EXPECT_GT(Retry([&] { return Coll_SlotListInsertAfter(&list, 0, nullptr) != 0; },
                  [&] {
                    ASSERT_EQ(count, list.count);
                    ASSERT_EQ(head, list.head);
                    // An entry takes one slot, so a slot kept by a failed insertion would show up
                    // here even though the list's own count is right.
                    ASSERT_EQ(count, list.pool.live_slots);
                  }),
            0);
  Exhaust();
  // Zero failures are accepted here, unlike above; the check rejects just the -1 of a retry that
  // never succeeded.
  EXPECT_GE(Retry([&] { return Coll_TreeNewNode(&tree, 64) != 0; },
                  [&] { ASSERT_EQ(0, tree.pool.live_cells); }),
            0);
  Release();
  Coll_SlotListFree(&list);
  Coll_CellPoolFree(&tree.pool);
  Coll_CellPoolFree(&pool);
}

TEST_F(OutOfMemoryTest, Arrays) {
  PagedArray paged;
  ASSERT_EQ(1, Coll_PagedArrayInit(&paged, 512));
  for (uint32_t i = 0; i < 24; i++) Coll_PagedArrayAppendWord(&paged, i);  // 3 full pages
  Pow2Array pow2;
  ASSERT_EQ(1, Coll_Pow2ArrayInit(&pow2, 1000));
  for (uint32_t i = 0; i < 12; i++) Coll_Pow2ArrayAppendWord(&pow2, i);
  GrowArray grow;
  ASSERT_EQ(1, Coll_GrowArrayInit(&grow, 16, 0));
  Coll_GrowArraySetCount(&grow, 10);
  Exhaust();
  EXPECT_GT(Retry([&] { return Coll_PagedArrayAppendWord(&paged, 99) >= 0; },
                  [&] { ASSERT_EQ(24, paged.count); }),
            0);
  // The failed attempts did not move the count, so the word lands at index 24, the first place of
  // a fourth page.
  EXPECT_EQ(99u, Coll_PagedArrayGetWord(&paged, 24));
  Exhaust();
  EXPECT_GT(Retry([&] { return Coll_Pow2ArrayAppendWord(&pow2, 77) >= 0; },
                  [&] { ASSERT_EQ(12, pow2.count); }),
            0);
  Exhaust();
  // With the 10 elements already there, 5010 elements of 16 bytes take 80160 bytes, more than 19
  // pages of 4096, so a single returned page is not enough.
  std::vector<uint8_t> bytes(16 * 5000, 1);
  EXPECT_GT(Retry([&] { return Coll_GrowArrayAppend(&grow, bytes.data(), 5000) >= 0; },
                  [&] {
                    ASSERT_EQ(10, grow.count);
                    ASSERT_EQ(10, grow.high_water);
                  }),
            0);
  EXPECT_EQ(5010, grow.count);
  Release();
  Coll_GrowArrayFree(&grow);
  Coll_Pow2ArrayFree(&pow2);
  Coll_PagedArrayFree(&paged);
}

}  // namespace
