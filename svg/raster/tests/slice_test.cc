// Deadlines on the engine clock (moved by hand through the port's clock
// seam), block pools and result merging.
#include <gtest/gtest.h>

#include <cstdint>

#include "port/tests/manual_clock.h"
#include "svg/raster/block_pool.h"
#include "svg/raster/deadline.h"
#include "svg/raster/results.h"

namespace {

TEST(ResultTest, MergingLetsARealErrorWin) {
  struct Case {
    int first, second, merged;
  };
  // The order of strength is 0, then -3, then -2, then the remaining codes, which count as real
  // errors. Between two real errors the first is kept: -6 with -8 gives -6. Both orders of most
  // pairs are listed, so a merge that simply took the later or the smaller code would show.
  const Case cases[] = {
      {0, -6, -6},  {-6, 0, -6},  {-2, 0, -2},  {-2, -3, -2}, {-2, -6, -6},
      {-3, 0, -3},  {-3, -2, -2}, {0, 0, 0},    {0, -2, -2},  {0, -3, -3},
      {-3, -6, -6}, {-6, -8, -6}, {-6, -2, -6}, {-8, -3, -8}, {-2, -2, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Svg_MergeResult(c.first, c.second), c.merged) << c.first << ", " << c.second;
}

TEST(DeadlineTest, UnlimitedAndZeroBudgets) {
  ManualClock clock(1000);
  SvgDeadline deadline;
  Svg_DeadlineStart(&deadline, -1);
  // The largest signed step shows that an unlimited slice does not count elapsed ticks at all.
  clock.ticks += 0x7FFFFFFF;
  EXPECT_EQ(Svg_DeadlineActive(&deadline), 1);
  EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 0x7FFFFFFF);
  // Any negative duration is a slice without limit, for both questions.
  Svg_DeadlineStart(&deadline, -5);
  clock.ticks += 10;
  EXPECT_EQ(Svg_DeadlineActive(&deadline), 1);
  EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 0x7FFFFFFF);

  Svg_DeadlineStart(&deadline, 0);
  EXPECT_EQ(Svg_DeadlineActive(&deadline), 0);
  EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 0);
}

TEST(DeadlineTest, BudgetsRunOutAcrossTheClocksWrap) {
  // The last two starts lie just below the wrap of the 32-bit tick counter. Elapsed time has to be
  // an unsigned difference: from 0xFFFFFFFF, 299 ticks later the counter reads 298, and 298 -
  // 0xFFFFFFFF is 299 again.
  for (uint32_t start : {0u, 5000u, 0xFFFFFF00u, 0xFFFFFFFFu}) {
    ManualClock clock(start);
    SvgDeadline deadline;
    Svg_DeadlineStart(&deadline, 300);
    EXPECT_EQ(deadline.start, start);
    EXPECT_EQ(Svg_DeadlineActive(&deadline), 1) << start;
    EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 300) << start;
    clock.ticks += 299;  // 0xFFFFFF00 + 299 has wrapped to 43
    EXPECT_EQ(Svg_DeadlineActive(&deadline), 1) << start;
    EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 1) << start;
    clock.ticks += 1;
    EXPECT_EQ(Svg_DeadlineActive(&deadline), 0) << start;
    EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 0) << start;
    // Long after the end the remainder stays at 0 and does not turn negative.
    clock.ticks += 100000;
    EXPECT_EQ(Svg_DeadlineActive(&deadline), 0) << start;
    EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 0) << start;
  }
}

// Of the budget of 100, only the 50 ticks before the pause are used up, although the raw counter
// moves on by 10000 and wraps meanwhile.
TEST(DeadlineTest, PausedEngineTimeDoesNotCount) {
  ManualClock clock(0xFFFFFF00u);
  SvgDeadline deadline;
  Svg_DeadlineStart(&deadline, 100);
  clock.ticks += 50;
  Port_PauseEngineClock();
  clock.ticks += 10000;  // suspended
  Port_ResumeEngineClock();
  EXPECT_EQ(Svg_DeadlineActive(&deadline), 1);
  EXPECT_EQ(Svg_DeadlineRemaining(&deadline), 50);
}

TEST(BlockPoolTest, TwoSlots) {
  SvgBlockPool pool;
  // A block of 20 bytes is not a multiple of an 8-byte pointer, so on such a platform the second
  // block is aligned only if the slot size is rounded up.
  ASSERT_EQ(Svg_PoolInit(&pool, 20, 2), 1);
  auto* a = static_cast<uint8_t*>(Svg_PoolAlloc(&pool));
  auto* b = static_cast<uint8_t*>(Svg_PoolAlloc(&pool));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Svg_PoolAlloc(&pool), nullptr);  // full
  EXPECT_EQ(pool.in_use, 2);
  // Blocks are pointer-aligned and start zero-filled.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(void*), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(void*), 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i] | b[i], 0) << i;
  // Both blocks are dirtied so that the checks after the release can tell a cleared slot from one
  // that was never written.
  for (int i = 0; i < 20; ++i) a[i] = b[i] = 0xAB;

  Svg_PoolRelease(&pool, a);
  EXPECT_EQ(pool.in_use, 1);
  Svg_PoolRelease(&pool, a);  // a second release changes nothing
  Svg_PoolRelease(&pool, a + 1);  // nor does an address inside a block
  Svg_PoolRelease(&pool, nullptr);
  EXPECT_EQ(pool.in_use, 1);
  auto* again = static_cast<uint8_t*>(Svg_PoolAlloc(&pool));
  EXPECT_EQ(again, a);  // the first slot again, zero-filled
  for (int i = 0; i < 20; ++i) EXPECT_EQ(again[i], 0) << i;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b[i], 0xAB) << i;  // its neighbour untouched
  Svg_PoolRelease(&pool, b);
  Svg_PoolRelease(&pool, again);
  EXPECT_EQ(pool.in_use, 0);
  Svg_PoolTerm(&pool);
  EXPECT_EQ(pool.slots, nullptr);
}

TEST(BlockPoolTest, BlocksFromTheHeap) {
  SvgBlockPool pool;
  // A slot count of -1 takes blocks from the heap: there is no slot array, and in_use still counts
  // the blocks handed out.
  ASSERT_EQ(Svg_PoolInit(&pool, 48, -1), 1);
  EXPECT_EQ(pool.slots, nullptr);
  void* blocks[10];
  for (void*& block : blocks) {
    block = Svg_PoolAlloc(&pool);
    ASSERT_NE(block, nullptr);
  }
  EXPECT_EQ(pool.in_use, 10);
  for (void* block : blocks) Svg_PoolRelease(&pool, block);
  EXPECT_EQ(pool.in_use, 0);
  Svg_PoolTerm(&pool);
}

TEST(BlockPoolTest, SizesThatCannotBeMet) {
  SvgBlockPool pool;
  EXPECT_EQ(Svg_PoolInit(&pool, -1, 4), 0);
  EXPECT_EQ(Svg_PoolInit(&pool, 16, -2), 0);
  EXPECT_EQ(Svg_PoolInit(&pool, 0x7FFFFFF0, 4), 0);  // more than 32 bits of slots
  // A pool whose init failed must still accept Svg_PoolAlloc and Svg_PoolTerm.
  EXPECT_EQ(pool.slots, nullptr);
  EXPECT_EQ(Svg_PoolAlloc(&pool), nullptr);
  Svg_PoolTerm(&pool);
  ASSERT_EQ(Svg_PoolInit(&pool, 16, 0), 1);  // an empty pool is always full
  EXPECT_EQ(Svg_PoolAlloc(&pool), nullptr);
  Svg_PoolTerm(&pool);
}

}  // namespace
