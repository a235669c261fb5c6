#include "base/cell_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// Page layout as the pool keeps it: {free blocks, first free} then blocks of
// {size, next}, 4104 ending a list.
struct PageView {
  int16_t free_blocks;
  int16_t first_free;
  uint16_t largest;  // largest free block, kept so that searches skip full pages
};

const PageView* PageAt(const CellPool* pool, int32_t page) {
  return reinterpret_cast<const PageView*>(*pool->store.pages[page]);
}

uint16_t U16(const CellPool* pool, int32_t page, int32_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<uint8_t*>(*pool->store.pages[page]) + offset, 2);
  return v;
}

class CellPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(1, Coll_CellPoolInitPlain(&pool)); }
  void TearDown() override { Coll_CellPoolFree(&pool); }
  CellPool pool{};
};

TEST(CellRefTest, PackingIsPositionOver8AndSizeOver8) {
  struct Case {
    CellRef ref;
    int32_t position, size;
  } cases[] = {
      {0x00400001u, 8, 8},
      {0x7FC00001u, 8, 4088},
      {(511u << 22) | 0x3FFFFFu, 0x3FFFFF * 8, 4088},
      {(2u << 22) | 0x200u, 4096, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.position, Coll_CellPos(c.ref)) << std::hex << c.ref;
    EXPECT_EQ(c.size, Coll_CellSize(c.ref)) << std::hex << c.ref;
  }
}

TEST(PagedStoreTest, PagesAreMadeOnDemandAndTheTableGrowsToFit) {
  PagedStore store;
  ASSERT_EQ(1, Coll_PagedStoreInit(&store));
  EXPECT_EQ(2, store.capacity);
  EXPECT_EQ(0, store.page_count);
  MemHandle page5 = Coll_PagedStoreGetPage(&store, 5 * 4096 + 100);
  ASSERT_NE(nullptr, page5);
  EXPECT_EQ(6, store.capacity);
  EXPECT_EQ(1, store.page_count);
  EXPECT_EQ(page5, Coll_PagedStoreGetPage(&store, 5 * 4096));
  EXPECT_EQ(1, store.page_count);
  // New pages are zero-filled; lock and peek agree.
  uint8_t* peek = Coll_PagedStorePeek(&store, 5 * 4096 + 100);
  EXPECT_EQ(0, peek[0]);
  MemHandle locked = nullptr;
  EXPECT_EQ(peek, Coll_PagedStoreLock(&store, 5 * 4096 + 100, &locked));
  EXPECT_EQ(page5, locked);
  Mem_UnlockHandle(locked);
  Coll_PagedStoreFreePage(&store, 5 * 4096);
  EXPECT_EQ(0, store.page_count);
  EXPECT_EQ(nullptr, store.pages[5]);
  EXPECT_EQ(nullptr, Coll_PagedStoreGetPage(&store, -1));
  Coll_PagedStoreFree(&store);
}

TEST_F(CellPoolTest, SizesAcceptedAndRefused) {
  struct Case {
    int32_t payload;
    int32_t cell_size;  // 0 = refused
  } cases[] = {{0, 0}, {-1, 0}, {1, 8}, {8, 8}, {9, 16}, {4088, 4088}, {4089, 0}};
  for (const Case& c : cases) {
    CellRef ref = Coll_CellNew(&pool, c.payload);
    EXPECT_EQ(c.cell_size, ref ? Coll_CellSize(ref) : 0) << c.payload;
    if (ref) Coll_CellFree(&pool, ref);
  }
  EXPECT_EQ(1, Coll_CellPoolIsEmpty(&pool));
}

TEST_F(CellPoolTest, CellsAreCarvedFromTheEndOfTheBlock) {
  void* address = nullptr;
  CellRef a = Coll_CellAlloc(&pool, 24, &address);
  EXPECT_EQ(4096 - 24, Coll_CellPos(a));
  EXPECT_EQ(24, Coll_CellSize(a));
  EXPECT_EQ(Coll_CellPeek(&pool, a), address);
  EXPECT_EQ(24, U16(&pool, 0, 4096 - 24));  // the size is left in the first 16 bits
  CellRef b = Coll_CellNew(&pool, 8);
  EXPECT_EQ(4096 - 32, Coll_CellPos(b));
  EXPECT_EQ(1, PageAt(&pool, 0)->free_blocks);
  EXPECT_EQ(8, PageAt(&pool, 0)->first_free);
  EXPECT_EQ(4088 - 32, U16(&pool, 0, 8));
}

TEST_F(CellPoolTest, ASmallRestGoesWithTheCell) {
  // 4088 - 4080 = 8 bytes would be left: more than 4, so a plain pool keeps it.
  CellRef big = Coll_CellNew(&pool, 4080);
  EXPECT_EQ(4080, Coll_CellSize(big));
  Coll_CellFree(&pool, big);
  // With a 16-byte header a rest of 16 bytes (not above the header) goes along.
  CellPool headed;
  ASSERT_EQ(1, Coll_CellPoolInit(&headed, 12));
  EXPECT_EQ(16, headed.header_size);
  CellRef c = Coll_CellNew(&headed, 4088 - 16 - 16);
  EXPECT_EQ(4088, Coll_CellSize(c));
  EXPECT_EQ(8, Coll_CellPos(c));
  EXPECT_EQ(0, reinterpret_cast<const PageView*>(*headed.store.pages[0])->free_blocks);
  CellRef d = Coll_CellNew(&headed, 8);  // the page is full: a second page
  EXPECT_EQ(1, Coll_CellPos(d) >> 12);
  Coll_CellFree(&headed, c);
  EXPECT_EQ(nullptr, headed.store.pages[0]);  // wholly free again: given back
  Coll_CellFree(&headed, d);
  Coll_CellPoolFree(&headed);
}

// Allocations at the edges of the common case (one free block on the hinted
// page): each step asks for a payload and expects the cell's page, offset
// and size, and the hinted page after it. The pool has 16-byte headers.
TEST(CellPoolEdgeTest, AllocationsAroundTheCommonCase) {
  struct Step {
    const char* what;
    int32_t payload;  // > 0 allocate; < 0 free the cell made at step -payload - 1
    int32_t page, offset, size, hint;  // expected cell (allocations) and hint after
  };
  const Step steps[] = {
      {"first cell, from the end of a fresh page", 40, 0, 4040, 56, 0},
      {"cut again: 24 bytes stay at 8", 3992, 0, 32, 4008, 0},
      {"the page's last block goes whole with the cell", 8, 0, 8, 24, 0},
      {"a full page: the next page is made and hinted", 16, 1, 4064, 32, 1},
      {"freeing on a lower page moves the hint down", -1, 0, 0, 0, 0},
      {"the freed cell is the page's only block: cut from its end", 8, 0, 4072, 24, 0},
      {"a rest of exactly a header goes with the cell", 0, 0, 4040, 32, 0},
      {"the hinted page is full: the lowest page with room serves", 40, 1, 4008, 56, 1},
      {"a freed cell apart from the big block makes a second block", -4, 0, 0, 0, 1},
      {"with two blocks the first that fits serves", 8, 1, 3984, 24, 1},
      {"the first block taken whole leaves the hole alone", 3960, 1, 8, 3976, 1},
      {"the hole, now the only block, taken whole", 16, 1, 4064, 32, 1},
      {"freeing on page 0 hints it again", -2, 0, 0, 0, 0},
      {"cut from the end of the freed cell", 8, 0, 4016, 24, 0},
  };
  CellPool pool;
  ASSERT_EQ(1, Coll_CellPoolInit(&pool, 16));
  std::vector<CellRef> made;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.payload < 0) {
      Coll_CellFree(&pool, made[-s.payload - 1]);
      made.push_back(0);
    } else {
      CellRef ref = Coll_CellNew(&pool, s.payload);
      made.push_back(ref);
      ASSERT_NE(0u, ref);
      EXPECT_EQ(s.page, Coll_CellPos(ref) >> 12);
      EXPECT_EQ(s.offset, Coll_CellPos(ref) & 0xFFF);
      EXPECT_EQ(s.size, Coll_CellSize(ref));
    }
    EXPECT_EQ(s.hint, pool.hint);
  }
  Coll_CellPoolFree(&pool);
}

TEST_F(CellPoolTest, FreeingEveryCellGivesThePageBack) {
  std::vector<CellRef> refs;
  for (int i = 0; i < 10; i++) refs.push_back(Coll_CellNew(&pool, 40));
  EXPECT_EQ(1, pool.store.page_count);
  for (CellRef r : refs) Coll_CellFree(&pool, r);
  EXPECT_EQ(0, pool.store.page_count);
  EXPECT_EQ(0, pool.hint);
  CellRef again = Coll_CellNewZeroed(&pool, 40);
  EXPECT_NE(0u, again);
  EXPECT_EQ(1, pool.store.page_count);
}

// A pool page is made zero-filled even where the heap hands back pages that
// held other data: a new cell of a fresh page reads zero, in either kind of
// pool.
TEST(CellPoolFreshPageTest, NewCellsOfAFreshPageReadZero) {
  for (int32_t header : {0, 12}) {
    std::vector<MemHandle> dirty;
    for (int i = 0; i < 64; i++) {
      MemHandle h = Mem_NewHandle(4096);
      ASSERT_NE(nullptr, h);
      std::memset(*h, 0xA5, 4096);
      dirty.push_back(h);
    }
    for (MemHandle h : dirty) Mem_FreeHandle(h);
    CellPool pool{};
    ASSERT_EQ(1, header ? Coll_CellPoolInit(&pool, header) : Coll_CellPoolInitPlain(&pool));
    for (int32_t payload : {40, 8, 200}) {
      CellRef ref = Coll_CellNew(&pool, payload);
      ASSERT_NE(0u, ref);
      std::vector<uint8_t> bytes(size_t(payload), 0xFF);
      Coll_CellRead(&pool, ref, 0, payload, bytes.data());
      // A plain pool's cell carved from a block's end keeps its size in its
      // first 16 bits; every other byte is fresh.
      for (int32_t i = header ? 0 : 2; i < payload; i++)
        ASSERT_EQ(0, bytes[size_t(i)]) << header << " " << payload << " " << i;
    }
    Coll_CellPoolFree(&pool);
  }
}

TEST_F(CellPoolTest, NeighboursMergeInEitherOrder) {
  for (int order = 0; order < 2; order++) {
    CellRef keep = Coll_CellNew(&pool, 8);  // keeps the page alive
    CellRef a = Coll_CellNew(&pool, 16);
    CellRef b = Coll_CellNew(&pool, 32);
    CellRef c = Coll_CellNew(&pool, 8);  // separates the pair from the big block
    ASSERT_EQ(Coll_CellPos(b) + 32, Coll_CellPos(a));
    Coll_CellFree(&pool, order ? a : b);
    Coll_CellFree(&pool, order ? b : a);
    // Free list: the big block at 8, then one block of 48 where b and a were.
    const PageView* page = PageAt(&pool, 0);
    EXPECT_EQ(2, page->free_blocks) << order;
    uint16_t second = U16(&pool, 0, 8 + 2);
    EXPECT_EQ(Coll_CellPos(b), second) << order;
    EXPECT_EQ(48, U16(&pool, 0, second)) << order;
    Coll_CellFree(&pool, c);
    Coll_CellFree(&pool, keep);
    EXPECT_EQ(0, pool.store.page_count);
  }
}

TEST_F(CellPoolTest, NoReferenceBeyondThePositionLimit) {
  CellRef full = Coll_CellNew(&pool, 4088);  // page 0, no room left
  // Make every page a reference can name exist and be full: the last one for
  // real (a zeroed page has no free block), the others as aliases of page 0.
  ASSERT_NE(nullptr, Coll_PagedStoreGetPage(&pool.store, 8191 * 4096));
  for (int32_t p = 1; p < 8191; p++) pool.store.pages[p] = pool.store.pages[0];
  pool.highest_page = 8191 * 4096;
  EXPECT_EQ(0u, Coll_CellNew(&pool, 8));  // page 8192 would pass position / 8 = 0x3FFFFF
  EXPECT_EQ(1, pool.live_cells);
  pool.store.pages[4000] = nullptr;  // a missing page is taken first
  CellRef ref = Coll_CellNew(&pool, 8);
  EXPECT_EQ(4000, Coll_CellPos(ref) >> 12);
  Coll_CellFree(&pool, ref);
  for (int32_t p = 1; p < 8191; p++) pool.store.pages[p] = nullptr;
  Coll_PagedStoreFreePage(&pool.store, 8191 * 4096);
  Coll_CellFree(&pool, full);
}

TEST_F(CellPoolTest, ReadWriteAndDuplicate) {
  CellRef a = Coll_CellNew(&pool, 20);
  const char text[] = "twenty bytes of data";
  Coll_CellWrite(&pool, a, 0, 20, text);
  CellRef b = Coll_CellDuplicate(&pool, a);
  ASSERT_NE(0u, b);
  EXPECT_EQ(Coll_CellSize(a), Coll_CellSize(b));
  char out[21] = {};
  Coll_CellRead(&pool, b, 0, 20, out);
  EXPECT_STREQ(text, out);
  Coll_CellRead(&pool, b, 7, 5, out);
  EXPECT_EQ(0, std::memcmp(out, "bytes", 5));
}

TEST_F(CellPoolTest, ClearEmptiesThePool) {
  for (int i = 0; i < 300; i++) Coll_CellNew(&pool, 100);
  EXPECT_GT(pool.store.page_count, 5);
  Coll_CellPoolClear(&pool);
  EXPECT_EQ(0, pool.store.page_count);
  EXPECT_EQ(1, Coll_CellPoolIsEmpty(&pool));
  EXPECT_EQ(0, pool.highest_page);
  EXPECT_EQ(4096 - 8, Coll_CellPos(Coll_CellNew(&pool, 8)));
}

// The page an allocation of `need` bytes (header included) must land on: the
// hinted page when it fits, else the lowest page that fits, else the lowest
// absent page up to the highest, else a page above the highest.
int32_t ExpectedPage(const CellPool* pool, int32_t need) {
  if (pool->live_cells == 0) return 0;
  auto fits = [&](int32_t p) {
    return p < pool->store.capacity && pool->store.pages[p] != nullptr &&
           PageAt(pool, p)->largest >= need;
  };
  if (fits(pool->hint)) return pool->hint;
  int32_t highest = pool->highest_page >> 12;
  for (int32_t p = 0; p <= highest; p++) {
    if (fits(p)) return p;
  }
  for (int32_t p = 0; p <= highest; p++) {
    if (pool->store.pages[p] == nullptr) return p;
  }
  return highest + 1;
}

// Where in its page an allocation of `need` bytes must land, with the cell's
// size: cut from the end of the first free block that holds it, or that
// whole block when no more than a header (at least 4 bytes) would be left;
// on a page not made yet, from the end of its one block.
struct Place {
  int32_t offset;
  int32_t size;
};
Place ExpectedPlace(const CellPool* pool, int32_t page, int32_t need) {
  int32_t limit = std::max<int32_t>(4, pool->header_size);
  int32_t block = 8, size = 4088;
  if (page < pool->store.capacity && pool->store.pages[page] != nullptr) {
    for (block = PageAt(pool, page)->first_free; block != 4104; block = U16(pool, page, block + 2)) {
      size = U16(pool, page, block);
      if (size >= need) break;
    }
  }
  if (size - need > limit) return {block + size - need, need};
  return {block, size};
}

// Checks every page against the live cells: the free list ascending and
// merged, and cells plus free blocks tiling bytes 8..4095 of each page exactly.
void CheckPages(const CellPool* pool, const std::map<CellRef, std::vector<uint8_t>>& live) {
  std::vector<std::pair<int32_t, int32_t>> spans;  // {position, size} of cells and free blocks
  std::map<int32_t, int32_t> cells_per_page;
  for (const auto& [ref, bytes] : live) {
    spans.push_back({Coll_CellPos(ref), Coll_CellSize(ref)});
    cells_per_page[Coll_CellPos(ref) >> 12]++;
    ASSERT_EQ(0, std::memcmp(Coll_CellPeek(pool, ref), bytes.data(), bytes.size()));
  }
  int32_t pages = 0;
  for (int32_t p = 0; p < pool->store.capacity; p++) {
    if (pool->store.pages[p] == nullptr) continue;
    pages++;
    ASSERT_TRUE(cells_per_page.count(p)) << "page " << p << " holds no cell but was kept";
    const PageView* page = PageAt(pool, p);
    int32_t blocks = 0, end = 0, largest = 0;
    for (int32_t b = page->first_free; b != 4104; b = U16(pool, p, b + 2)) {
      int32_t size = U16(pool, p, b);
      largest = std::max(largest, size);
      ASSERT_GT(b, end) << "free blocks out of order or not merged";
      ASSERT_EQ(0, size % 8);
      spans.push_back({p * 4096 + b, size});
      end = b + size;
      blocks++;
    }
    ASSERT_EQ(page->free_blocks, blocks);
    ASSERT_EQ(page->largest, largest);
  }
  ASSERT_EQ(pool->store.page_count, pages);
  ASSERT_EQ(static_cast<int32_t>(live.size()), pool->live_cells);
  std::sort(spans.begin(), spans.end());
  int32_t expect = -1;  // where the next span must start
  for (const auto& [pos, size] : spans) {
    if ((pos & 0xFFF) == 8 || expect < 0) {
      ASSERT_TRUE(expect < 0 || (expect & 0xFFF) == 0) << "gap before page end at " << expect;
      ASSERT_EQ(8, pos & 0xFFF) << "page does not start with a span";
    } else {
      ASSERT_EQ(expect, pos) << "spans overlap or leave a gap";
    }
    expect = pos + size;
  }
  ASSERT_TRUE(expect < 0 || (expect & 0xFFF) == 0);
}

TEST(CellPoolModelTest, RandomOperationsMatchTheModel) {
  Mem_SetMoveOnAllocate(1);  // a kept address would go stale at once
  std::mt19937 rng(1234);
  for (int32_t header : {0, 16}) {
    CellPool pool;
    ASSERT_EQ(1, Coll_CellPoolInit(&pool, header));
    std::map<CellRef, std::vector<uint8_t>> live;  // whole cell bytes beyond the size word
    std::vector<CellRef> order;
    for (int step = 0; step < 3000; step++) {
      bool alloc = live.empty() || (rng() % 100) < (live.size() < 150 ? 60 : 35);
      if (alloc) {
        int32_t payload = rng() % 4 == 0 ? 1 + rng() % 4000 : 1 + rng() % 200;
        void* address;
        int32_t need = ((payload + 7) & ~7) + header;
        int32_t expected_page = need > 4088 ? -1 : ExpectedPage(&pool, need);
        Place expected = need > 4088 ? Place{} : ExpectedPlace(&pool, expected_page, need);
        CellRef ref = Coll_CellAlloc(&pool, payload, &address);
        if (need > 4088) {
          ASSERT_EQ(0u, ref);
          continue;
        }
        ASSERT_NE(0u, ref);
        ASSERT_EQ(expected_page, Coll_CellPos(ref) >> 12) << "step " << step;
        ASSERT_EQ(expected.offset, Coll_CellPos(ref) & 0xFFF) << "step " << step;
        ASSERT_EQ(expected.size, Coll_CellSize(ref)) << "step " << step;
        ASSERT_EQ(address, Coll_CellPeek(&pool, ref));
        ASSERT_FALSE(live.count(ref));
        std::vector<uint8_t> bytes(Coll_CellSize(ref));
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        std::memcpy(address, bytes.data(), bytes.size());
        live[ref] = bytes;
        order.push_back(ref);
      } else {
        size_t i = rng() % order.size();
        CellRef ref = order[i];
        order[i] = order.back();
        order.pop_back();
        live.erase(ref);
        Coll_CellFree(&pool, ref);
      }
      ASSERT_NO_FATAL_FAILURE(CheckPages(&pool, live)) << "step " << step;
    }
    Coll_CellPoolFree(&pool);
  }
  Mem_SetMoveOnAllocate(0);
}

}  // namespace
