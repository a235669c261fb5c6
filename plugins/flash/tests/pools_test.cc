// The player core's pools: size classes, chunk release and reuse, single
// blocks, the clean-ups at release, refused frees and the out-of-memory
// exit.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "plugins/flash/call_context.h"
#include "plugins/flash/pools.h"

namespace {

// Each test starts with a set of its own, so chunk counts and serials begin at 0 whatever ran
// before.
class PoolFixture : public testing::Test {
 protected:
  void SetUp() override { Flash_PoolSetInit(&set_); }
  void TearDown() override { Flash_PoolSetRelease(&set_); }
  FlashPoolSet set_;
};

struct ClassCase {
  int32_t size;
  int32_t kind;
  int32_t class_index;  // -1: a single block
};

TEST_F(PoolFixture, RequestsGoToTheSmallestClassThatHoldsThem) {
  // The sizes sit on the edges of the classes: 16 still fits class 0 and 17 moves to class 1; 1008
  // is the last size with a class and 1009 gets a single block. A request of 0 bytes still returns
  // a block of class 0. The other kinds get single blocks even at 8 bytes.
  const ClassCase cases[] = {
      {0, 0, 0},    {1, 0, 0},     {16, 0, 0},     {17, 0, 1},  {32, 0, 1},
      {33, 0, 2},   {128, 0, 3},   {129, 0, 4},    {512, 0, 5}, {513, 0, 6},
      {1008, 0, 6}, {1009, 0, -1}, {100000, 0, -1}, {8, 1, -1},  {8, 2, -1},
  };
  for (const ClassCase& c : cases) {
    void* p = Flash_PoolAlloc(&set_, c.size, c.kind);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Flash_PoolClassOf(p), c.class_index) << c.size << " kind " << c.kind;
    std::memset(p, 0xA5, size_t(c.size));  // the whole request is usable
    EXPECT_EQ(Flash_PoolFree(&set_, p, c.kind), 1);
  }
}

TEST_F(PoolFixture, ChunksHoldWhatFitsInFourKilobytes) {
  // 16-byte class: elements of 32 bytes behind a 40-byte chunk header.
  std::vector<void*> held;
  // 4096 - 40 leaves 4056 bytes, and 4056 / 32 is 126 whole elements, so the 127th allocation has
  // to open a second chunk.
  for (int k = 0; k < 126; ++k) held.push_back(Flash_PoolAlloc(&set_, 16, 0));
  EXPECT_EQ(Flash_PoolChunkCount(&set_, 0), 1);
  held.push_back(Flash_PoolAlloc(&set_, 16, 0));
  EXPECT_EQ(Flash_PoolChunkCount(&set_, 0), 2);
  for (void* p : held) Flash_PoolFree(&set_, p, 0);
  EXPECT_EQ(Flash_PoolChunkCount(&set_, 0), 0);
}

TEST_F(PoolFixture, TheLastFreeOfAChunkReleasesIt) {
  void* p = Flash_PoolAlloc(&set_, 40, 0);
  EXPECT_EQ(Flash_PoolSerialOf(p), 0);
  // A request of 40 bytes belongs to class 2, the index asked for here. Its chunk goes at once
  // when the element is freed; none is kept in reserve.
  EXPECT_EQ(Flash_PoolChunkCount(&set_, 2), 1);
  Flash_PoolFree(&set_, p, 0);
  EXPECT_EQ(Flash_PoolChunkCount(&set_, 2), 0);
  void* q = Flash_PoolAlloc(&set_, 40, 0);
  EXPECT_EQ(Flash_PoolSerialOf(q), 1);  // a new chunk with the next serial
  Flash_PoolFree(&set_, q, 0);
}

TEST_F(PoolFixture, AllocationPrefersTheOldestChunkWithRoom) {
  // 1008-byte class: three elements a chunk. Fill chunks 0 to 3.
  std::vector<void*> held;
  // Three elements a chunk put held[k] into chunk k / 3: held[9] is in chunk 3 and held[3] in
  // chunk 1.
  for (int k = 0; k < 12; ++k) held.push_back(Flash_PoolAlloc(&set_, 1000, 0));
  ASSERT_EQ(Flash_PoolChunkCount(&set_, 6), 4);
  ASSERT_EQ(Flash_PoolSerialOf(held[9]), 3);
  ASSERT_EQ(Flash_PoolSerialOf(held[3]), 1);
  // Chunk 3 gets room before chunk 1 does, so taking serial 1 next shows that the chunk's age
  // decides and not which had room first.
  Flash_PoolFree(&set_, held[9], 0);  // chunk 3
  Flash_PoolFree(&set_, held[3], 0);  // chunk 1
  void* next = Flash_PoolAlloc(&set_, 1000, 0);
  EXPECT_EQ(Flash_PoolSerialOf(next), 1);
  // The freed element was the only free one in chunk 1, so the same address must come back.
  EXPECT_EQ(next, held[3]);
  held[3] = next;
  // This element is already freed. The null keeps the loop below from freeing it twice; a null
  // free just answers 0.
  held[9] = nullptr;
  for (void* p : held) Flash_PoolFree(&set_, p, 0);
}

TEST_F(PoolFixture, AFreeOfAnotherKindIsRefused) {
  void* plain = Flash_PoolAlloc(&set_, 2000, FLASH_KIND_PLAIN);
  void* font = Flash_PoolAlloc(&set_, 64, FLASH_KIND_FONT);
  // In a debug build the free runs in a child process that must die with this message. With NDEBUG
  // it runs right here and has to leave the block untouched, or the matching frees below would
  // fail.
  EXPECT_DEBUG_DEATH(Flash_PoolFree(&set_, plain, FLASH_KIND_JPEG), "another kind");
  EXPECT_DEBUG_DEATH(Flash_PoolFree(&set_, font, FLASH_KIND_PLAIN), "another kind");
#ifdef NDEBUG
  EXPECT_EQ(Flash_PoolFree(&set_, plain, FLASH_KIND_JPEG), 0);
#endif
  // Both blocks are still where they were and free with their own kinds.
  EXPECT_EQ(Flash_PoolFree(&set_, plain, FLASH_KIND_PLAIN), 1);
  EXPECT_EQ(Flash_PoolFree(&set_, font, FLASH_KIND_FONT), 1);
  EXPECT_EQ(Flash_PoolFree(&set_, nullptr, FLASH_KIND_PLAIN), 0);
}

// ---- Release ----

std::vector<std::string>* g_events = nullptr;
// The JPEG library's own destructor, saved so that RecordDestruct can pass the call on. One
// pointer serves both decompressors, because the library gives each the same function.
void (*g_self_destruct)(j_common_ptr) = nullptr;

// Notes the event and then lets the library free its memory; without the second call that memory
// would leak.
void RecordDestruct(j_common_ptr info) {
  g_events->push_back("decompressor destroyed");
  g_self_destruct(info);
}

void RecordFont(void* data) {
  g_events->push_back("font " + std::to_string(*static_cast<int*>(data)));
}

TEST(PoolRelease, CleansUpEveryObjectBeforeItsBlockGoes) {
  std::vector<std::string> events;
  g_events = &events;
  Flash_SetFontRecordCleanup(RecordFont);
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  jpeg_error_mgr errors;
  for (int k = 0; k < 2; ++k) {
    auto* info = static_cast<jpeg_decompress_struct*>(
        Flash_PoolAlloc(&set, int32_t(sizeof(jpeg_decompress_struct)), FLASH_KIND_JPEG));
    // The error manager has to be in place before jpeg_create_decompress, which reports its
    // failures through it. The memory manager exists only after that call, so the hook is put in
    // last.
    info->err = jpeg_std_error(&errors);
    jpeg_create_decompress(info);
    g_self_destruct = info->mem->self_destruct;
    info->mem->self_destruct = RecordDestruct;
  }
  for (int k = 1; k <= 2; ++k)
    *static_cast<int*>(Flash_PoolAlloc(&set, int32_t(sizeof(int)), FLASH_KIND_FONT)) = k;
  // One plain block from a size class and one single block: neither has a clean-up, so neither may
  // appear among the events.
  Flash_PoolAlloc(&set, 20, FLASH_KIND_PLAIN);
  Flash_PoolAlloc(&set, 5000, FLASH_KIND_PLAIN);
  Flash_PoolSetRelease(&set);
  // Newest first within a list; the heap is back where it was (the sanitizer
  // and valgrind see every block go).
  EXPECT_EQ(events, (std::vector<std::string>{"decompressor destroyed", "decompressor destroyed",
                                              "font 2", "font 1"}));
  Flash_SetFontRecordCleanup(nullptr);
}

// ---- The out-of-memory exit ----

TEST(PoolExit, AnAllocationTheHeapCannotServeLeavesByTheJump) {
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  FlashCallContext* context = Flash_GetCallContext();
  // The negative size must leave by the jump like the huge ones and not pass for a small request.
  const int32_t sizes[] = {64 << 20, -1, 0x10000000};
  for (int32_t size : sizes) {
    // Volatile, because a local changed between setjmp and longjmp has no reliable value after the
    // jump otherwise.
    volatile int reached = 0;
    // The raised depth marks the context as inside an entry. It is lowered after both branches, so
    // each size starts from the same depth.
    ++context->depth;
    if (setjmp(context->jump) == 0) {
      Flash_PoolAlloc(&set, size, FLASH_KIND_PLAIN);
      reached = 1;
    } else {
      reached = 2;
    }
    --context->depth;
    EXPECT_EQ(reached, 2) << size;
  }
  Flash_PoolSetRelease(&set);
}

}  // namespace
