#include "base/mem.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <climits>
#include <vector>

namespace {

constexpr int32_t kPage = 4096;

// Runs each test on a heap of its own over a small mapped region, then puts
// back the shell-sized heap that the test main set up.
class HeapTest : public testing::Test {
 protected:
  void SetUp() override { Start(256); }
  void TearDown() override {
    Stop();
    MemRegion region = {nullptr, 26214400};
    ASSERT_NE(Mem_InitHeapOverRegions(&region, -1), nullptr);
  }

  void Start(int32_t pages) {
    MemRegion region = {nullptr, 26214400};
    Mem_TermHeap(&region, -1);
    size_ = pages * kPage;
    memory_ = mmap(nullptr, size_t(size_), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory_, MAP_FAILED);
    base_ = static_cast<char*>(Mem_InitHeap(memory_, size_));
    ASSERT_EQ(base_, memory_);
  }
  void Stop() {
    MemRegion region = {memory_, size_};
    Mem_TermHeap(&region, 1);
    munmap(memory_, size_t(size_));
  }
  void Restart(int32_t pages) {
    Stop();
    Start(pages);
  }

  int32_t FreePages() {
    int32_t n = 0;
    Mem_GetFreePageCount(&n);
    return n;
  }
  int32_t PageOf(const void* p) { return int32_t((static_cast<const char*>(p) - base_) / kPage); }
  // Takes the largest free run as one block, writes every byte of it and
  // frees it: each of its pages must be committed once taken.
  static void FillTheLargestRun() {
    int32_t bytes = 0, largest = 0;
    Mem_GetFreeStats(&bytes, &largest);
    void* all = Mem_Alloc(largest * kPage);
    ASSERT_NE(all, nullptr);
    std::memset(all, 0x5A, size_t(largest) * kPage);
    Mem_Free(all);
  }

  void* memory_ = nullptr;
  int32_t size_ = 0;
  char* base_ = nullptr;
};

TEST_F(HeapTest, SizeClassesAndCapacities) {
  struct Case {
    int32_t size, capacity;
  } cases[] = {{0, 8},       {1, 8},       {8, 8},       {9, 16},      {100, 128},
               {1025, 2048}, {2048, 2048}, {2049, 4096}, {4096, 4096}, {4097, 8192}};
  for (const Case& k : cases) {
    void* fixed = Mem_Alloc(k.size);
    MemHandle handle = Mem_NewHandle(k.size);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Mem_BlockSize(fixed), k.capacity) << k.size;
    EXPECT_EQ(Mem_HandleSize(handle), k.capacity) << k.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fixed) % (k.capacity < kPage ? k.capacity : kPage), 0u);
    std::memset(fixed, 0xAB, size_t(k.capacity));  // the whole capacity is usable
    Mem_Free(fixed);
    Mem_FreeHandle(handle);
  }
  EXPECT_EQ(Mem_Alloc(-1), nullptr);
  EXPECT_EQ(Mem_NewHandle(-1), nullptr);
}

TEST_F(HeapTest, FixedBlocksFromTheHighEndMovableFromTheLow) {
  void* fixed = Mem_Alloc(3 * kPage);
  MemHandle movable = Mem_NewHandle(3 * kPage);
  EXPECT_GT(PageOf(fixed), PageOf(*movable));
  EXPECT_EQ(PageOf(fixed) + 3, 256 - 5) << "just below the five handle pages";
  Mem_Free(fixed);
  Mem_FreeHandle(movable);
}

TEST_F(HeapTest, SmallPagesAreGivenBackWhenEmpty) {
  int32_t before = FreePages();
  std::vector<void*> blocks;
  for (int i = 0; i < 2 * 512 + 1; ++i) blocks.push_back(Mem_Alloc(8));
  EXPECT_EQ(FreePages(), before - 3);
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  for (void* b : blocks) Mem_Free(b);
  EXPECT_EQ(FreePages(), before);
  // Once a page has been filled, a freed slot is the next one handed out.
  std::vector<void*> page;
  for (int i = 0; i < kPage / 64; ++i) page.push_back(Mem_Alloc(64));
  EXPECT_EQ(PageOf(page.front()), PageOf(page.back()));
  Mem_Free(page[10]);
  EXPECT_EQ(Mem_Alloc(64), page[10]);
  for (void* b : page) Mem_Free(b);
  EXPECT_EQ(FreePages(), before);
}

// An emptied class page goes back to the free runs at once: the free page
// count, the statistics and a request for the largest run all find it free,
// and the next request for a whole page from the high end takes it.
TEST_F(HeapTest, EmptiedClassPagesAreGivenBackAtOnce) {
  const int32_t at_start = FreePages();
  void* one = Mem_Alloc(64);
  ASSERT_NE(one, nullptr);
  const int32_t page = PageOf(one);
  EXPECT_EQ(FreePages(), at_start - 1);
  Mem_Free(one);
  EXPECT_EQ(FreePages(), at_start);
  void* whole = Mem_Alloc(kPage);
  EXPECT_EQ(PageOf(whole), page) << "the emptied page is free again";
  void* next = Mem_Alloc(64);
  EXPECT_NE(PageOf(next), page) << "the class takes a new page";
  Mem_Free(next);
  Mem_Free(whole);
  EXPECT_EQ(FreePages(), at_start);

  Restart(48);
  const int32_t before = FreePages();
  int32_t bytes_before = 0, largest_before = 0;
  Mem_GetFreeStats(&bytes_before, &largest_before);
  auto empty_every_class = [] {
    std::vector<void*> blocks;  // two pages of every class, then none
    for (int32_t size = 8; size <= 2048; size *= 2)
      for (int32_t i = 0; i < 2 * kPage / size; ++i) blocks.push_back(Mem_Alloc(size));
    for (void* b : blocks) Mem_Free(b);
  };
  empty_every_class();
  EXPECT_EQ(FreePages(), before);
  empty_every_class();
  int32_t bytes = 0, largest = 0;
  Mem_GetFreeStats(&bytes, &largest);
  EXPECT_EQ(bytes, bytes_before);
  EXPECT_EQ(largest, largest_before);
  empty_every_class();
  void* all = Mem_Alloc(largest_before * kPage);
  EXPECT_NE(all, nullptr) << "the emptied pages are free runs again";
  Mem_Free(all);
  empty_every_class();
  void* reserved = Mem_AllocReserving(16, before - 1);
  EXPECT_NE(reserved, nullptr) << "nor do they count against a reserve";
  Mem_Free(reserved);
#if defined(__SANITIZE_ADDRESS__)
  // An emptied page is poisoned while free: a stale pointer into it is caught.
  void* p = Mem_Alloc(64);
  Mem_Free(p);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
#endif
  EXPECT_EQ(FreePages(), before);
}

// A growing buffer gets its slack only while the heap keeps its reserve (an
// eighth of its pages) beside the whole grown block; near the end it gets
// what it needs.
TEST_F(HeapTest, GrowthSlackOnlyWhileTheReserveStays) {
  Restart(256);  // a reserve of 32 pages
  EXPECT_EQ(Mem_SizeWithSlack(10 * kPage, 5 * kPage), 15 * kPage);
  EXPECT_EQ(Mem_SizeWithSlack(10 * kPage, 0), 10 * kPage);
  EXPECT_EQ(Mem_SizeWithSlack(INT32_MAX - 10, 100), INT32_MAX - 10);
  void* most = Mem_Alloc((FreePages() - 40) * kPage);  // 8 pages above the reserve
  ASSERT_NE(most, nullptr);
  EXPECT_EQ(Mem_SizeWithSlack(4 * kPage, 4 * kPage), 8 * kPage);
  EXPECT_EQ(Mem_SizeWithSlack(4 * kPage, 5 * kPage), 4 * kPage);
  Mem_Free(most);
}

// Pages of freed whole-page blocks stay committed up to an allowance, so a
// block freed and made again costs no decommit and commit; they are free
// pages for every count and request, and reused or not they hold what is
// written to them.
TEST_F(HeapTest, FreedWholePagesAreKeptCommittedButNeverMissed) {
  Restart(2048);  // an allowance of 256 kept pages
  const int32_t before = FreePages();
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> blocks;  // 360 pages: more than the allowance
    for (int i = 0; i < 120; ++i) {
      void* p = Mem_Alloc(3 * kPage);
      ASSERT_NE(p, nullptr);
      std::memset(p, round * 120 + i, 3 * kPage);
      blocks.push_back(p);
    }
    for (int i = 0; i < 120; ++i) {
      const auto* bytes = static_cast<const uint8_t*>(blocks[size_t(i)]);
      ASSERT_EQ(bytes[0], uint8_t(round * 120 + i));
      ASSERT_EQ(bytes[3 * kPage - 1], uint8_t(round * 120 + i));
    }
    // Every other one first: the kept pages end up between live blocks.
    for (size_t i = 0; i < blocks.size(); i += 2) Mem_Free(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) Mem_Free(blocks[i]);
  }
  // A buffer growing page by page past a neighbour moves onto kept and fresh
  // pages alike.
  MemHandle grown = Mem_NewBuffer(3000);
  MemHandle blocker = Mem_NewHandle(kPage);
  for (int32_t pages = 1; pages <= 40; ++pages) {
    ASSERT_EQ(Mem_ResizeBuffer(grown, pages * kPage), 1);
    auto* bytes = static_cast<uint8_t*>(Mem_LockBuffer(grown));
    for (int32_t k = 0; k + 1 < pages; ++k) ASSERT_EQ(bytes[k * kPage], uint8_t(k)) << pages;
    bytes[(pages - 1) * kPage] = uint8_t(pages - 1);
    Mem_UnlockBuffer(grown);
  }
  Mem_FreeBuffer(grown);
  Mem_FreeHandle(blocker);
#if defined(__SANITIZE_ADDRESS__)
  void* stale = Mem_Alloc(3 * kPage);
  Mem_Free(stale);
  EXPECT_TRUE(__asan_address_is_poisoned(stale)) << "a kept page is poisoned while free";
#endif
  EXPECT_EQ(FreePages(), before);
  // Counting gave the kept pages back: the largest run is committed afresh.
  FillTheLargestRun();
  EXPECT_EQ(FreePages(), before);
}

// Resident pages of [block, block + pages * 4096), as the system counts them.
int32_t ResidentPages(const void* block, int32_t pages) {
  std::vector<unsigned char> in(size_t(pages), 0);
  if (mincore(const_cast<void*>(block), size_t(pages) * kPage, in.data()) != 0) return -1;
  int32_t resident = 0;
  for (unsigned char c : in) resident += c & 1;
  return resident;
}

// Pages freed one at a time beyond the kept allowance (a pool giving back
// thousands) are decommitted in runs, and only up to a bound stay
// committed; a long freed range is decommitted at once. Reused, every page
// holds what is written to it.
TEST_F(HeapTest, FreedPagesBeyondTheAllowanceAreDecommittedAndBounded) {
  Restart(2048);  // an allowance of 256 kept pages
  const int32_t before = FreePages();
  for (int round = 0; round < 2; ++round) {
    std::vector<void*> pages;
    for (int i = 0; i < 1200; ++i) {
      void* p = Mem_Alloc(kPage);
      ASSERT_NE(p, nullptr);
      std::memset(p, round + i, kPage);
      pages.push_back(p);
    }
    for (int i = 0; i < 1200; ++i)
      ASSERT_EQ(static_cast<uint8_t*>(pages[size_t(i)])[kPage - 1], uint8_t(round + i));
    // The lowest page of the blocks (fixed blocks come from the high end).
    const char* low = static_cast<const char*>(pages.back());
    for (void* p : pages) Mem_Free(p);
    const int32_t resident = ResidentPages(low, 1200);
    EXPECT_GE(resident, 0);
    EXPECT_LE(resident, 256 + 64) << "kept pages beyond a bound are decommitted";
    EXPECT_EQ(FreePages(), before);
  }
  void* large = Mem_Alloc(200 * kPage);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0x33, 200 * kPage);
  Mem_Free(large);
  EXPECT_EQ(ResidentPages(large, 200), 0) << "a long freed range is not kept";
  EXPECT_EQ(FreePages(), before);
}

// While freed pages are held, none is decommitted however many are freed;
// when the last hold ends, what exceeds the allowance is decommitted, and
// every page serves again.
TEST_F(HeapTest, HeldFreedPagesAreDecommittedWhenTheHoldEnds) {
  Restart(2048);  // an allowance of 256 kept pages
  const int32_t before = FreePages();
  std::vector<void*> pages;
  for (int i = 0; i < 1200; ++i) {
    pages.push_back(Mem_Alloc(kPage));
    ASSERT_NE(pages.back(), nullptr);
    std::memset(pages.back(), i, kPage);
  }
  const char* low = static_cast<const char*>(pages.back());
  ASSERT_EQ(ResidentPages(low, 1200), 1200);
  EXPECT_EQ(Mem_HoldFreedPages(1), 1);
  EXPECT_EQ(Mem_HoldFreedPages(1), 2);
  // Every other one first: runs of one page until their neighbours go.
  for (size_t i = 0; i < pages.size(); i += 2) Mem_Free(pages[i]);
  for (size_t i = 1; i < pages.size(); i += 2) Mem_Free(pages[i]);
  EXPECT_EQ(FreePages(), before);
  EXPECT_EQ(ResidentPages(low, 1200), 1200) << "held: nothing decommitted";
  EXPECT_EQ(Mem_HoldFreedPages(0), 1);
  EXPECT_EQ(ResidentPages(low, 1200), 1200) << "the outer hold goes on";
  EXPECT_EQ(Mem_HoldFreedPages(0), 0);
  EXPECT_LE(ResidentPages(low, 1200), 256) << "decommitted down to the allowance";
  EXPECT_EQ(Mem_HoldFreedPages(0), 0);  // no hold to end: nothing changes
  EXPECT_EQ(FreePages(), before);
  for (int i = 0; i < 1200; ++i) {
    pages[size_t(i)] = Mem_Alloc(kPage);
    ASSERT_NE(pages[size_t(i)], nullptr);
    std::memset(pages[size_t(i)], 255 - i % 256, kPage);
  }
  for (int i = 0; i < 1200; ++i)
    ASSERT_EQ(static_cast<uint8_t*>(pages[size_t(i)])[kPage - 1], uint8_t(255 - i % 256));
  for (void* p : pages) Mem_Free(p);
  EXPECT_EQ(FreePages(), before);
}

// A heap growing a page at a time commits ahead of its blocks, each time
// twice the pages of the time before (so ever fewer calls) while it uses
// sixteen times as many at least, up to 511 pages ahead; once it gives kept
// pages back it starts again at 15. Every page taken holds what is written
// to it.
TEST_F(HeapTest, CommitsAheadGrowWhileTheHeapGrows) {
  Restart(16384);  // an allowance of 2048 kept pages
  int32_t total = 0;
  Mem_GetHeapPageCount(&total);
  // Pages committed and backed below the lowest block, after each new block.
  auto ahead_of = [](const void* block) {
    return ResidentPages(static_cast<const char*>(block) - 512 * kPage, 512);
  };
  struct Rise {
    int32_t ahead, in_use;  // pages committed ahead just now; pages in use then
  };
  auto rises = [](const std::vector<Rise>& steps) {
    std::vector<Rise> out;
    for (size_t i = 1; i < steps.size(); ++i)
      if (steps[i].ahead > steps[i - 1].ahead) out.push_back(steps[i]);
    return out;
  };
  auto take = [&](int count, std::vector<void*>* blocks, std::vector<Rise>* steps) {
    for (int i = 0; i < count; ++i) {
      void* p = Mem_Alloc(kPage);
      ASSERT_NE(p, nullptr);
      std::memset(p, int(blocks->size()), kPage);
      blocks->push_back(p);
      steps->push_back({ahead_of(p), total - FreePages()});
    }
  };
  std::vector<void*> blocks;
  std::vector<Rise> steps;
  take(10000, &blocks, &steps);
  for (size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t*>(blocks[i])[7], uint8_t(i)) << i;
  const std::vector<Rise> grown = rises(steps);
  ASSERT_GE(grown.size(), 6u);
  for (size_t i = 1; i < grown.size(); ++i) {
    const int32_t before = grown[i - 1].ahead, now = grown[i].ahead;
    EXPECT_TRUE(now == before || now == 2 * before + 1) << before << " then " << now;
    EXPECT_TRUE(now <= 15 || (now + 1) * 16 <= grown[i].in_use)
        << now << " ahead of " << grown[i].in_use;
  }
  EXPECT_EQ(grown.back().ahead, 511);
  // Given back: beyond the allowance, kept pages are decommitted. Taken
  // again, fresh pages are committed 15 ahead first.
  for (void* p : blocks) Mem_Free(p);
  blocks.clear();
  steps.assign(1, Rise{0, 0});
  take(100, &blocks, &steps);
  const std::vector<Rise> again = rises(steps);
  ASSERT_GE(again.size(), 1u);
  EXPECT_EQ(again[0].ahead, 15);
  for (void* p : blocks) Mem_Free(p);
}

// A heap over a region it reserved gives the region back whole at its end,
// kept pages and all, and a heap made again has every page free and usable.
TEST_F(HeapTest, TheReservedRegionIsReleasedWhole) {
  Stop();
  MemRegion region = {nullptr, 1024 * kPage};
  char* base = static_cast<char*>(Mem_InitHeapOverRegions(&region, -1));
  ASSERT_NE(base, nullptr);
  const int32_t fresh = FreePages();
  std::vector<void*> blocks;
  for (int i = 0; i < 300; ++i) blocks.push_back(Mem_Alloc(i % 3 == 0 ? 100 : 3 * kPage));
  for (void* p : blocks) {
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x77, 100);
  }
  for (void* p : blocks) Mem_Free(p);  // kept free pages
  Mem_TermHeap(&region, -1);
  std::vector<unsigned char> in(1024);
  EXPECT_NE(mincore(base, 1024 * kPage, in.data()), 0) << "the region is unmapped";
  char* again = static_cast<char*>(Mem_InitHeapOverRegions(&region, -1));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(FreePages(), fresh);
  FillTheLargestRun();
  EXPECT_EQ(FreePages(), fresh);
  Mem_TermHeap(&region, -1);
  Start(256);
}

// A heap over a region it reserves finds its page table reading zero: the
// table's pages are not written to clear it, and stay out of memory until
// pages they describe are used (the region's first 48 pages are all table
// however large an entry is).
TEST_F(HeapTest, AReservedRegionsPageTableIsNotTouchedToClearIt) {
  Stop();
  MemRegion region = {nullptr, 30000 * kPage};
  char* base = static_cast<char*>(Mem_InitHeapOverRegions(&region, -1));
  ASSERT_NE(base, nullptr);
  EXPECT_LE(ResidentPages(base, 48), 2);
  // The table reads as a clean one: blocks come and go as on any heap.
  const int32_t fresh = FreePages();
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(Mem_Alloc(i % 2 ? 40 : 2 * kPage));
  for (void* p : blocks) {
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x3C, 40);
  }
  for (void* p : blocks) Mem_Free(p);
  Mem_TermHeap(&region, -1);
  ASSERT_NE(Mem_InitHeapOverRegions(&region, -1), nullptr);
  EXPECT_EQ(FreePages(), fresh);
  Mem_TermHeap(&region, -1);
  Start(256);
}

// Whether [address, address + 4096) lies in a readable and writable mapping
// of this process.
bool PageIsWritable(const void* address) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool writable = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &low, &high, perms) != 3) continue;
    if (at >= low && at + kPage <= high) writable = perms[0] == 'r' && perms[1] == 'w';
  }
  std::fclose(maps);
  return writable;
}

// Start-up commits the page table and the free page after it, where the
// first movable block goes.
TEST_F(HeapTest, StartUpCommitsThePageAfterTheTable) {
  int32_t pages = 0;
  Mem_GetHeapPageCount(&pages);
  const int32_t table = pages - FreePages() - 5;  // less the five handle pages
  ASSERT_GT(table, 0);
  EXPECT_TRUE(PageIsWritable(base_ + (table - 1) * kPage));
  EXPECT_TRUE(PageIsWritable(base_ + table * kPage));
  EXPECT_FALSE(PageIsWritable(base_ + (table + 1) * kPage));
  MemHandle first = Mem_NewHandle(kPage);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PageOf(*first), table);
  std::memset(*first, 0x42, kPage);
  Mem_FreeHandle(first);
  EXPECT_EQ(FreePages(), pages - table - 5);
}

TEST_F(HeapTest, ResizeSmallBlocks) {
  void* p = Mem_Alloc(7);
  EXPECT_EQ(Mem_Realloc(p, 6), p) << "5..8 bytes stay in the 8-byte block";
  std::memcpy(p, "abcdefg", 8);
  void* q = Mem_Realloc(p, 3);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p) << "3 bytes need a new 8-byte block";
  EXPECT_EQ(Mem_BlockSize(q), 8);
  EXPECT_EQ(std::memcmp(q, "abc", 3), 0);
  void* r = Mem_Realloc(q, 5000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Mem_BlockSize(r), 2 * kPage);
  EXPECT_EQ(std::memcmp(r, "abc", 3), 0);
  void* s = Mem_Realloc(r, 100);
  EXPECT_EQ(Mem_BlockSize(s), 128);
  EXPECT_EQ(std::memcmp(s, "abc", 3), 0);
  Mem_Free(s);
}

TEST_F(HeapTest, ResizeBufferKeepsContentsAndTheHandle) {
  MemHandle h = Mem_NewBuffer(100);
  MemHandle blocker = Mem_NewHandle(kPage);  // keeps the buffer from growing in place
  std::memset(Mem_LockBuffer(h), 0x11, 100);
  Mem_UnlockBuffer(h);
  for (int32_t size : {3000, 9000, 40000, 5000, 2048, 100}) {
    ASSERT_EQ(Mem_ResizeBuffer(h, size), 1) << size;
    EXPECT_GE(Mem_BufferSize(h), size);
    auto* bytes = static_cast<uint8_t*>(Mem_LockBuffer(h));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0x11) << size;
    Mem_UnlockBuffer(h);
  }
  // A locked whole-page buffer can neither grow nor shrink.
  ASSERT_EQ(Mem_ResizeBuffer(h, 3 * kPage), 1);
  void* locked = Mem_LockBuffer(h);
  EXPECT_EQ(Mem_ResizeBuffer(h, 5 * kPage), 0);
  EXPECT_EQ(Mem_ResizeBuffer(h, kPage), 0);
  EXPECT_EQ(*h, locked);
  EXPECT_EQ(Mem_BufferSize(h), 3 * kPage);
  Mem_UnlockBuffer(h);
  Mem_FreeBuffer(h);
  Mem_FreeHandle(blocker);
}

TEST_F(HeapTest, RequestLargerThanTheFreePagesFailsWithoutCompacting) {
  MemHandle a = Mem_NewHandle(kPage);
  MemHandle b = Mem_NewHandle(kPage);
  Mem_FreeHandle(a);  // leaves a hole below b that compaction could close
  void* where = *b;
  EXPECT_EQ(Mem_NewHandle((FreePages() + 1) * kPage), nullptr);
  EXPECT_EQ(*b, where);
  Mem_FreeHandle(b);
}

// Fills every free page with one-page movable blocks and returns them.
std::vector<MemHandle> FillWithPages() {
  std::vector<MemHandle> all;
  for (;;) {
    int32_t free_pages = 0;
    Mem_GetFreePageCount(&free_pages);
    if (free_pages == 0) break;
    MemHandle h = Mem_NewHandle(kPage);
    if (h == nullptr) break;
    all.push_back(h);
  }
  return all;
}

// The reserve a builder leaves: an eighth of the heap's pages.
TEST_F(HeapTest, BelowReserveOnceAnEighthOfThePagesIsLeft) {
  EXPECT_EQ(Mem_BelowReserve(), 0);
  int32_t pages = 0;
  Mem_GetHeapPageCount(&pages);
  std::vector<MemHandle> taken;
  while (FreePages() >= pages / 8) {
    EXPECT_EQ(Mem_BelowReserve(), 0);
    MemHandle h = Mem_NewHandle(kPage);
    ASSERT_NE(h, nullptr);
    taken.push_back(h);
  }
  EXPECT_EQ(Mem_BelowReserve(), 1);
  Mem_FreeHandle(taken.back());
  taken.pop_back();
  EXPECT_EQ(Mem_BelowReserve(), 0);
  for (MemHandle h : taken) Mem_FreeHandle(h);
}

// Growing a block whose freed neighbours are still committed: when no run
// of the new length turns up, the neighbours are decommitted, never the
// block itself, and a failed grow leaves the block whole behind its handle
// (the retry's compaction may move it, which reads its pages).
TEST_F(HeapTest, AFailedGrowBetweenKeptNeighboursKeepsTheBlock) {
  struct Case {
    int32_t extra_free;  // single locked pages freed elsewhere
    int32_t grow_to;     // pages asked for
  };
  for (const Case& c : {Case{0, 10}, Case{2, 10}, Case{2, 11}}) {
    Restart(256);
    MemHandle a = Mem_NewHandle(3 * kPage);
    MemHandle b = Mem_NewHandle(3 * kPage);
    MemHandle cc = Mem_NewHandle(3 * kPage);
    ASSERT_NE(cc, nullptr);
    ASSERT_EQ(PageOf(*b), PageOf(*a) + 3);
    ASSERT_EQ(PageOf(*cc), PageOf(*b) + 3);
    for (int32_t i = 0; i < 3 * kPage; ++i) static_cast<uint8_t*>(*b)[i] = uint8_t(i * 7 + 1);
    std::vector<MemHandle> rest = FillWithPages();
    ASSERT_GT(rest.size(), size_t(2 * c.extra_free + 2));
    for (MemHandle h : rest) Mem_LockHandle(h);
    for (int32_t k = 0; k < c.extra_free; ++k) {
      MemHandle h = rest[size_t(2 * k + 1)];
      Mem_UnlockHandle(h);
      Mem_FreeHandle(h);
      rest[size_t(2 * k + 1)] = nullptr;
    }
    Mem_FreeHandle(a);
    Mem_FreeHandle(cc);
    EXPECT_EQ(Mem_ResizeBuffer(b, c.grow_to * kPage), 0) << c.extra_free << " " << c.grow_to;
    EXPECT_EQ(Mem_BufferSize(b), 3 * kPage);
    const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(b));
    for (int32_t i = 0; i < 3 * kPage; ++i) ASSERT_EQ(bytes[i], uint8_t(i * 7 + 1)) << i;
    Mem_UnlockBuffer(b);
    // The pages given back are whole again: a block over them is usable.
    ASSERT_EQ(Mem_ResizeBuffer(b, kPage), 1);
    FillTheLargestRun();
    Mem_FreeBuffer(b);
    for (MemHandle h : rest) {
      if (h == nullptr) continue;
      Mem_UnlockHandle(h);
      Mem_FreeHandle(h);
    }
  }
}

TEST_F(HeapTest, CompactionMovesAnUnlockedBlockToMakeRoom) {
  std::vector<MemHandle> all = FillWithPages();
  ASSERT_GT(all.size(), 10u);
  // Free pages a and a + 2; the block at a + 1 is the only unlocked one.
  size_t a = 4;
  MemHandle middle = all[a + 1];
  std::memset(*middle, 0x5C, kPage);
  for (size_t i = 0; i < all.size(); ++i)
    if (i != a && i != a + 1 && i != a + 2) Mem_LockHandle(all[i]);
  void* page_a = *all[a];
  Mem_FreeHandle(all[a]);
  Mem_FreeHandle(all[a + 2]);
  void* middle_before = *middle;

  MemHandle two = Mem_NewHandle(2 * kPage);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(*middle, page_a) << "the unlocked block slid down into the hole";
  EXPECT_NE(*middle, middle_before);
  for (int i = 0; i < kPage; ++i) ASSERT_EQ(static_cast<uint8_t*>(*middle)[i], 0x5C);
  EXPECT_EQ(*two, static_cast<char*>(page_a) + kPage);
  // Nothing locked moved.
  for (size_t i = 0; i < all.size(); ++i) {
    if (i != a && i != a + 1 && i != a + 2) {
      EXPECT_EQ(PageOf(*all[i]), PageOf(*all[0]) + int(i));
    }
  }
}

TEST_F(HeapTest, CompactionNeverMovesALockedBlock) {
  std::vector<MemHandle> all = FillWithPages();
  for (size_t i = 0; i < all.size(); i += 2) Mem_FreeHandle(all[i]);
  std::vector<void*> where;
  for (size_t i = 1; i < all.size(); i += 2) {
    Mem_LockHandle(all[i]);
    where.push_back(*all[i]);
  }
  Mem_Compact();
  EXPECT_EQ(Mem_NewHandle(2 * kPage), nullptr);
  for (size_t i = 1, k = 0; i < all.size(); i += 2, ++k) EXPECT_EQ(*all[i], where[k]);
  // Unlocked, the same blocks make room.
  for (size_t i = 1; i < all.size(); i += 2) Mem_UnlockHandle(all[i]);
  Mem_Compact();
  int32_t free_bytes = 0, largest = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  EXPECT_EQ(largest, FreePages()) << "one free run after compaction";
}

// A full heap fails a request a compaction could not make room for without
// compacting again; freeing or unlocking a block lets compaction try again.
TEST_F(HeapTest, AFailedCompactionIsTriedAgainOnceABlockIsFreedOrUnlocked) {
  std::vector<MemHandle> all = FillWithPages();
  ASSERT_GT(all.size(), 10u);
  for (size_t i = 0; i < all.size(); i += 2) Mem_FreeHandle(all[i]);
  for (size_t i = 1; i < all.size(); i += 2) Mem_LockHandle(all[i]);
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(Mem_Alloc(2 * kPage), nullptr) << attempt;
  EXPECT_EQ(Mem_NewHandle(3 * kPage), nullptr);
  void* one = Mem_Alloc(kPage);  // a single free page is still found
  ASSERT_NE(one, nullptr);
  Mem_Free(one);
  // Unlocked, one block slides down and leaves two pages side by side.
  Mem_UnlockHandle(all[3]);
  void* two = Mem_Alloc(2 * kPage);
  EXPECT_NE(two, nullptr);
  EXPECT_EQ(Mem_Alloc(2 * kPage), nullptr) << "the rest is locked again";
  // Freed, a locked block leaves room as well.
  Mem_FreeHandle(all[7]);
  all[7] = nullptr;
  void* again = Mem_Alloc(2 * kPage);
  EXPECT_NE(again, nullptr);
  Mem_Free(two);
  Mem_Free(again);
  for (size_t i = 1; i < all.size(); i += 2) {
    if (all[i] == nullptr) continue;
    if (i != 3) Mem_UnlockHandle(all[i]);
    Mem_FreeHandle(all[i]);
  }
}

TEST_F(HeapTest, LowMemoryCallbacks) {
  struct Reserve {
    std::vector<void*> blocks;
    int calls = 0;
    static int Release(void* context, int32_t) {
      auto* self = static_cast<Reserve*>(context);
      self->calls++;
      if (self->blocks.empty()) return 0;
      Mem_Free(self->blocks.back());
      self->blocks.pop_back();
      return 1;
    }
  } reserve;
  auto never = [](void*, int32_t) { return 0; };
  EXPECT_EQ(Mem_AddLowMemoryCallback(Reserve::Release, &reserve), 1);
  EXPECT_EQ(Mem_AddLowMemoryCallback(never, nullptr), 1);
  EXPECT_EQ(Mem_AddLowMemoryCallback(never, &reserve), 0) << "both slots taken";
  EXPECT_EQ(Mem_RemoveLowMemoryCallback(never, &reserve), 0) << "not registered";

  while (void* p = Mem_AllocReserving(kPage, 0)) reserve.blocks.push_back(p);
  ASSERT_EQ(FreePages(), 0);
  size_t held = reserve.blocks.size();
  // Two pages need two releases; the retry loop asks until it fits.
  void* two = Mem_Alloc(2 * kPage);
  EXPECT_NE(two, nullptr);
  EXPECT_EQ(reserve.blocks.size(), held - 2);
  Mem_Free(two);
  while (!reserve.blocks.empty()) Reserve::Release(&reserve, 0);

  // Nothing left to release: the allocation fails after one round of asking.
  std::vector<MemHandle> all = FillWithPages();
  for (MemHandle h : all) Mem_LockHandle(h);
  reserve.calls = 0;
  EXPECT_EQ(Mem_NewHandle(kPage), nullptr);
  EXPECT_EQ(reserve.calls, 1);
  EXPECT_EQ(Mem_RemoveLowMemoryCallback(Reserve::Release, &reserve), 1);
  EXPECT_EQ(Mem_RemoveLowMemoryCallback(never, nullptr), 1);
}

TEST_F(HeapTest, ReservingCallsKeepTheReserve) {
  int32_t free_pages = FreePages();
  EXPECT_EQ(Mem_AllocReserving(kPage, free_pages + 1), nullptr);
  EXPECT_EQ(Mem_AllocReserving(2 * kPage, free_pages - 1), nullptr) << "would dip into it";
  EXPECT_EQ(FreePages(), free_pages) << "the block was given back";
  void* p = Mem_AllocReserving(2 * kPage, free_pages - 2);
  ASSERT_NE(p, nullptr);
  MemHandle h = Mem_NewHandleReserving(kPage, free_pages - 2);
  EXPECT_EQ(h, nullptr);
  Mem_Free(p);
  h = Mem_NewBufferReserving(kPage, 1);
  ASSERT_NE(h, nullptr);
  Mem_FreeBuffer(h);
  EXPECT_EQ(FreePages(), free_pages);
}

TEST_F(HeapTest, HandlePagesGrowAndShrink) {
  int32_t before = FreePages();
  std::vector<MemHandle> handles;
  for (int i = 0; i < 5 * 511; ++i) handles.push_back(Mem_NewHandle(16));
  int32_t with_initial_pages = FreePages();
  handles.push_back(Mem_NewHandle(16));
  EXPECT_EQ(FreePages(), with_initial_pages - 1) << "a sixth handle page";
  std::set<MemHandle> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), handles.size());
  for (MemHandle h : handles) Mem_FreeHandle(h);
  EXPECT_EQ(FreePages(), before) << "the extra page went back, the five initial stayed";
}

// Many handle pages beyond the first five empty in a scrambled order: each
// goes back as it empties, the handles on the others keep their blocks,
// and handles made again find room as before.
TEST_F(HeapTest, ManyHandlePagesEmptyInAnyOrder) {
  Restart(2048);
  const int32_t before = FreePages();
  using Held = std::vector<std::pair<MemHandle, int32_t>>;  // a handle and what its block holds
  for (int round = 0; round < 2; ++round) {
    std::map<uintptr_t, Held> by_page;  // by the page that holds the handle's slot
    for (int32_t i = 0; i < 40 * 511; ++i) {
      MemHandle h = Mem_NewHandle(8);
      ASSERT_NE(h, nullptr);
      *static_cast<int32_t*>(*h) = i;
      by_page[reinterpret_cast<uintptr_t>(h) / kPage].emplace_back(h, i);
    }
    ASSERT_GE(by_page.size(), 40u);
    std::vector<Held*> pages;
    for (auto& [page, held] : by_page) pages.push_back(&held);
    for (size_t k = 0; k < pages.size(); ++k) {
      Held* emptied = pages[(k * 17 + size_t(round)) % pages.size()];
      for (const auto& [h, value] : *emptied) Mem_FreeHandle(h);
      emptied->clear();
      for (const Held* rest : pages)
        for (const auto& [h, value] : *rest) ASSERT_EQ(*static_cast<int32_t*>(*h), value);
    }
    EXPECT_EQ(FreePages(), before) << round;
  }
}

// Slots freed on pages far below the newest are found again before a new
// handle page is taken, however many full pages lie between.
TEST_F(HeapTest, FreedHandleSlotsAreReusedAcrossManyFullPages) {
  std::vector<MemHandle> handles;
  for (int i = 0; i < 24 * 511; ++i) handles.push_back(Mem_NewHandle(16));
  std::set<MemHandle> freed;
  for (size_t i = 3 * 511 + 7; i < handles.size(); i += 2 * 511 + 13) {
    freed.insert(handles[i]);
    Mem_FreeHandle(handles[i]);
    handles[i] = nullptr;
  }
  ASSERT_GE(freed.size(), 8u);
  const int32_t pages = FreePages();
  std::set<MemHandle> again;
  for (size_t i = 0; i < freed.size(); ++i) again.insert(Mem_NewHandle(16));
  EXPECT_EQ(again, freed) << "every freed slot, and no other, was taken again";
  EXPECT_EQ(FreePages(), pages) << "no new handle page";
  MemHandle more = Mem_NewHandle(16);  // every page full now: a new one
  EXPECT_EQ(freed.count(more), 0u);
  Mem_FreeHandle(more);
  for (MemHandle h : again) Mem_FreeHandle(h);
  for (MemHandle h : handles) {
    if (h != nullptr) Mem_FreeHandle(h);
  }
}

// A handle made right after one was freed takes its slot at once, however
// full the page around it: a temporary handle beside every kept one (a
// string made through a scratch buffer) costs no scan of the taken slots.
TEST_F(HeapTest, AHandleTakesTheSlotFreedLast) {
  std::vector<MemHandle> kept;
  for (int i = 0; i < 3 * 511; ++i) {
    MemHandle scratch = Mem_NewHandle(16);
    ASSERT_NE(scratch, nullptr);
    kept.push_back(Mem_NewHandle(16));
    Mem_FreeHandle(scratch);
    MemHandle again = Mem_NewHandle(16);
    EXPECT_EQ(again, scratch) << i;
    Mem_FreeHandle(again);
  }
  std::set<MemHandle> distinct(kept.begin(), kept.end());
  EXPECT_EQ(distinct.size(), kept.size());
  for (MemHandle h : kept) Mem_FreeHandle(h);
}

// A heap past 32767 pages (128 MB): runs, blocks and page links longer than
// 16 bits count right, blocks past the first 128 MB are found, freed and
// moved, and so are handles whose slots lie there.
TEST_F(HeapTest, HeapsPastOneHundredAndTwentyEightMegabytes) {
  constexpr int32_t kPages = 40960;  // 160 MB
  Restart(kPages);
  const int32_t all_free = FreePages();
  ASSERT_GT(all_free, 40000);
  int32_t free_bytes = 0, largest = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  EXPECT_GT(largest, 40000) << "one run of every free page";

  // One block of 33000 pages, written at both ends.
  constexpr int32_t kBig = 33000;
  MemHandle big = Mem_NewHandle(kBig * kPage);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Mem_HandleSize(big), kBig * kPage);
  EXPECT_EQ(FreePages(), all_free - kBig);
  static_cast<char*>(*big)[0] = 1;
  static_cast<char*>(*big)[kBig * kPage - 1] = 2;
  Mem_FreeHandle(big);
  EXPECT_EQ(FreePages(), all_free);

  // 140 blocks of a megabyte (past 128 MB), every other one freed, then a
  // request that only compaction can place: the blocks above slide down and
  // keep their bytes, their handles (made at the top, past 128 MB) follow.
  std::vector<MemHandle> blocks;
  for (int i = 0; i < 140; ++i) {
    MemHandle h = Mem_NewHandle(256 * kPage);
    ASSERT_NE(h, nullptr) << i;
    std::memset(*h, i, 256 * kPage);
    blocks.push_back(h);
  }
  EXPECT_GT(PageOf(blocks.back()), 32767) << "a handle slot past 128 MB";
  EXPECT_GT(PageOf(*blocks.back()), 32767) << "a block past 128 MB";
  std::vector<MemHandle> kept;
  for (int i = 0; i < 140; ++i) {
    if (i % 2 == 0) {
      Mem_FreeHandle(blocks[i]);
    } else {
      kept.push_back(blocks[i]);
    }
  }
  Mem_GetFreeStats(&free_bytes, &largest);
  ASSERT_LT(largest, 70 * 256) << "the free pages lie in holes";
  MemHandle wide = Mem_NewHandle(70 * 256 * kPage);
  ASSERT_NE(wide, nullptr) << "compaction made one run of the holes";
  for (size_t k = 0; k < kept.size(); ++k) {
    const auto* bytes = static_cast<const uint8_t*>(*kept[k]);
    const uint8_t expected = uint8_t(2 * k + 1);
    ASSERT_EQ(bytes[0], expected) << k;
    ASSERT_EQ(bytes[256 * kPage - 1], expected) << k;
  }
  Mem_FreeHandle(wide);
  for (MemHandle h : kept) Mem_FreeHandle(h);

  // Small blocks come from the top, past 128 MB, in every class.
  std::vector<void*> small;
  for (int32_t size : {8, 100, 2048}) {
    for (int i = 0; i < 600; ++i) {
      void* p = Mem_Alloc(size);
      ASSERT_NE(p, nullptr);
      EXPECT_GT(PageOf(p), 32767);
      std::memset(p, 0x33, size_t(size));
      small.push_back(p);
    }
  }
  std::set<void*> distinct(small.begin(), small.end());
  EXPECT_EQ(distinct.size(), small.size());
  for (void* p : small) Mem_Free(p);
  EXPECT_EQ(FreePages(), all_free);
}

TEST_F(HeapTest, ZeroedAndArrayAllocations) {
  for (int32_t size : {0, 5, 2048, 2049, 12000}) {
    void* p = Mem_AllocZeroed(size);
    MemHandle h = Mem_NewHandleZeroed(size);
    for (int32_t i = 0; i < size; ++i) {
      ASSERT_EQ(static_cast<uint8_t*>(p)[i], 0);
      ASSERT_EQ(static_cast<uint8_t*>(*h)[i], 0);
    }
    std::memset(p, 0xFF, size_t(size));
    Mem_Free(p);
    Mem_FreeHandle(h);
  }
  MemHandle array = Mem_NewHandleArray(100, 12);
  EXPECT_GE(Mem_HandleSize(array), 1200);
  Mem_FreeHandle(array);
  EXPECT_EQ(Mem_NewHandleArray(1 << 20, 1 << 20), nullptr) << "the product overflows";
}

TEST_F(HeapTest, MoveOnAllocateMovesEveryUnlockedBlock) {
  MemHandle unlocked = Mem_NewHandle(3 * kPage);
  MemHandle locked = Mem_NewHandle(3 * kPage);
  std::memset(*unlocked, 0x42, 3 * kPage);
  void* pinned = Mem_LockHandle(locked);
  void* before = *unlocked;
  Mem_SetMoveOnAllocate(1);
  void* small = Mem_Alloc(8);
  Mem_SetMoveOnAllocate(0);
  EXPECT_NE(*unlocked, before);
  EXPECT_EQ(*locked, pinned);
  for (int i = 0; i < 3 * kPage; ++i) ASSERT_EQ(static_cast<uint8_t*>(*unlocked)[i], 0x42);
  Mem_Free(small);
  Mem_UnlockHandle(locked);
  Mem_FreeHandle(locked);
  Mem_FreeHandle(unlocked);
}

TEST_F(HeapTest, RegionsWithAGap) {
  Stop();
  memory_ = mmap(nullptr, 64 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  size_ = 64 * kPage;
  char* m = static_cast<char*>(memory_);
  MemRegion regions[2] = {{m + 40 * kPage, 24 * kPage}, {m, 30 * kPage}};
  ASSERT_EQ(Mem_InitHeapOverRegions(regions, 2), memory_);
  EXPECT_EQ(regions[0].start, m) << "sorted by address";
  // Pages 30..39 are not ours: no block may land there.
  std::vector<MemHandle> all = FillWithPages();
  for (MemHandle h : all) {
    int32_t page = PageOf(*h);
    EXPECT_TRUE(page < 30 || page >= 40) << page;
  }
  for (MemHandle h : all) Mem_FreeHandle(h);
  Mem_TermHeap(regions, 2);
  ASSERT_NE(Mem_InitHeap(memory_, size_), nullptr);
}

// Random operations against a model of what every block must hold, once
// plainly and once with every unlocked block moved at each allocation.
class HeapRandomTest : public HeapTest, public testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(MoveOnAllocate, HeapRandomTest, testing::Values(0, 1));

TEST_P(HeapRandomTest, RandomOperationsKeepEveryBlockIntact) {
  Restart(200);
  Mem_SetMoveOnAllocate(GetParam());
  struct Block {
    MemHandle handle;  // movable, or null for a fixed block
    void* fixed;
    int32_t size;
    uint8_t fill;
    int locks;
  };
  std::vector<Block> live;
  std::mt19937 rng(2024);
  auto address = [](const Block& b) { return b.handle ? *b.handle : b.fixed; };
  auto check = [&](const Block& b) {
    const auto* bytes = static_cast<const uint8_t*>(address(b));
    for (int32_t i = 0; i < b.size; i += 61) ASSERT_EQ(bytes[i], b.fill);
    if (b.size > 0) {
      ASSERT_EQ(bytes[b.size - 1], b.fill);
    }
  };
  for (int step = 0; step < 6000; ++step) {
    int op = int(rng() % 10);
    int32_t size = rng() % 4 == 0 ? int32_t(rng() % (6 * kPage)) : int32_t(rng() % 300);
    if (op < 4 || live.empty()) {
      Block b{nullptr, nullptr, size, uint8_t(rng()), 0};
      if (op & 1) {
        b.fixed = Mem_Alloc(size);
      } else {
        b.handle = Mem_NewHandle(size);
      }
      if (address(b) == nullptr) continue;
      std::memset(address(b), b.fill, size_t(size));
      live.push_back(b);
    } else if (op < 7) {
      size_t i = rng() % live.size();
      Block& b = live[i];
      check(b);
      if (b.handle) {
        while (b.locks-- > 0) Mem_UnlockHandle(b.handle);
        Mem_FreeHandle(b.handle);
      } else {
        Mem_Free(b.fixed);
      }
      live.erase(live.begin() + long(i));
    } else if (op == 7) {
      Block& b = live[rng() % live.size()];
      if (b.locks > 0) continue;  // small blocks ignore locks, so a resize could move them
      int32_t old_size = b.size;
      bool ok;
      if (b.handle) {
        ok = Mem_ResizeBuffer(b.handle, size) == 1;
      } else {
        void* moved = Mem_Realloc(b.fixed, size);
        ok = moved != nullptr;
        if (ok) b.fixed = moved;
      }
      if (ok) {
        b.size = size;
        if (size > old_size)
          std::memset(static_cast<char*>(address(b)) + old_size, b.fill, size_t(size - old_size));
      }
      check(b);
    } else if (op == 8) {
      Block& b = live[rng() % live.size()];
      if (!b.handle) continue;
      if (b.locks > 0 && rng() % 2) {
        EXPECT_EQ(Mem_UnlockHandle(b.handle), Mem_HandleSize(b.handle) > 2048 ? b.locks : 0);
        b.locks--;
      } else {
        void* a = Mem_LockHandle(b.handle);
        EXPECT_EQ(a, *b.handle);
        b.locks++;
      }
    } else {
      // A locked block's address must survive compaction.
      std::map<size_t, void*> pinned;
      for (size_t i = 0; i < live.size(); ++i)
        if (live[i].handle && live[i].locks > 0) pinned[i] = *live[i].handle;
      Mem_Compact();
      for (auto& [i, where] : pinned) ASSERT_EQ(*live[i].handle, where);
    }
    if (step % 97 == 0)
      for (const Block& b : live) check(b);
  }
  for (Block& b : live) {
    check(b);
    if (b.handle) {
      while (b.locks-- > 0) Mem_UnlockHandle(b.handle);
      Mem_FreeHandle(b.handle);
    } else {
      Mem_Free(b.fixed);
    }
  }
  Mem_SetMoveOnAllocate(0);
  int32_t free_bytes = 0, largest = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  EXPECT_EQ(largest, FreePages()) << "everything merged back into one run";
}

#if defined(LARK_CHECKED)
using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, BadUseIsCaught) {
  EXPECT_DEATH(
      {
        void* keep = Mem_Alloc(40);  // keeps the class page alive
        void* p = Mem_Alloc(40);
        Mem_Free(p);
        Mem_Free(p);
        Mem_Free(keep);
      },
      "already freed");
  EXPECT_DEATH(
      {
        void* p = Mem_Alloc(40);  // its page is emptied and given back
        Mem_Free(p);
        Mem_Free(p);
      },
      "already freed");
  EXPECT_DEATH(
      {
        void* p = Mem_Alloc(3 * kPage);
        Mem_Free(p);
        Mem_Free(p);
      },
      "already freed");
  EXPECT_DEATH(
      {
        MemHandle h = Mem_NewHandle(3 * kPage);
        Mem_UnlockHandle(h);
      },
      "not locked");
  EXPECT_DEATH(
      {
        void* p = Mem_Alloc(64);
        Mem_Free(static_cast<char*>(p) + 8);
      },
      "inside a block");
  int outside = 0;
  EXPECT_DEATH({ Mem_Free(&outside); }, "outside the heap");
}
#endif

}  // namespace
