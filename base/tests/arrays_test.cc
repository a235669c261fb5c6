/*
 * Tests the two paged arrays, the growable array, the bit set and the slot list's iterators. Small
 * tests with worked sizes pin the layout, page boundaries and answers to bad input. The model
 * tests then apply random operations both to an array and to a std::vector and compare the two
 * after each step. Generators have fixed seeds, so a failing step number can be reproduced.
 */
#include "base/arrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/slot_list.h"

namespace {

// An element is rounded up to a multiple of 8 and does not straddle a 4096-byte page. Size 100
// takes 104 bytes, 39 of them fill 4056, and 40 are slack, so element 39 starts the second page at
// 4096 and not at 4056.
TEST(PagedArrayTest, LayoutPerElementSize) {
  struct Case {
    int32_t size;
    int16_t rounded, per_page, slack;
    int32_t index, position;
  } cases[] = {
      {24, 24, 170, 16, 170, 4096}, {24, 24, 170, 16, 169, 4056}, {4096, 4096, 1, 0, 3, 3 * 4096},
      {1, 8, 512, 0, 513, 4104},    {100, 104, 39, 40, 39, 4096}, {2049, 2056, 1, 2040, 2, 8192},
  };
  for (const Case& c : cases) {
    PagedArray a;
    ASSERT_EQ(1, Coll_PagedArrayInit(&a, c.size));
    EXPECT_EQ(c.rounded, a.rounded_size) << c.size;
    EXPECT_EQ(c.per_page, a.per_page) << c.size;
    EXPECT_EQ(c.slack, a.slack_per_page) << c.size;
    EXPECT_EQ(c.position, Coll_PagedArrayPos(&a, c.index)) << c.size;
    Coll_PagedArrayFree(&a);
  }
  PagedArray a;
  // An element has to fit in one page and have at least one byte.
  EXPECT_EQ(0, Coll_PagedArrayInit(&a, 4097));
  EXPECT_EQ(0, Coll_PagedArrayInit(&a, 0));
}

// The slot is the next power of two, but at least 2 bytes: size 1 has shift 1, and 2049 already
// takes a whole page with shift 12.
TEST(Pow2ArrayTest, ShiftPerElementSize) {
  struct Case {
    int32_t size;
    int16_t shift;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {2049, 12}, {4096, 12}};
  for (const Case& c : cases) {
    Pow2Array a;
    ASSERT_EQ(1, Coll_Pow2ArrayInit(&a, c.size));
    EXPECT_EQ(c.shift, a.shift) << c.size;
    Coll_Pow2ArrayFree(&a);
  }
  Pow2Array a;
  EXPECT_EQ(0, Coll_Pow2ArrayInit(&a, 4097));
  ASSERT_EQ(1, Coll_Pow2ArrayInit(&a, 3));
  // Size 3 takes 4-byte slots, 1024 to a page.
  EXPECT_EQ(4096, Coll_Pow2ArrayPos(&a, 1024));  // element 1024 starts page 1
  Coll_Pow2ArrayFree(&a);
}

TEST(PagedArrayTest, PoppingTheFirstElementOfAPageFreesIt) {
  PagedArray a;
  ASSERT_EQ(1, Coll_PagedArrayInit(&a, 24));
  // An append answers the new element's index. At 170 elements to a page, the 171st is alone on
  // the second page.
  for (uint32_t i = 0; i < 171; i++)
    ASSERT_EQ(static_cast<int32_t>(i), Coll_PagedArrayAppendWord(&a, i));
  EXPECT_EQ(2, a.store.page_count);
  // All bits are set so that the zero read after the next append can only come from a fresh page,
  // not from the old element.
  Coll_PagedArraySetWord(&a, 170, 0xFFFFFFFF);
  Coll_PagedArrayPop(&a);
  EXPECT_EQ(1, a.store.page_count);
  EXPECT_EQ(170, a.count);
  EXPECT_EQ(170, Coll_PagedArrayAppend(&a, nullptr));
  EXPECT_EQ(0u, Coll_PagedArrayGetWord(&a, 170));  // the page came back zero-filled
  EXPECT_EQ(169u, Coll_PagedArrayGetWord(&a, 169));
  Coll_PagedArrayFree(&a);
}

TEST(PagedArrayTest, CursorRelocksOnlyAcrossPages) {
  PagedArray a;
  ASSERT_EQ(1, Coll_PagedArrayInit(&a, 24));
  PagedArrayCursor cursor;
  // An empty array has no page to lock: opening answers 0 with a null page, and closing must
  // accept such a cursor.
  EXPECT_EQ(0, Coll_PagedArrayCursorOpen(&a, 0, &cursor));
  EXPECT_EQ(nullptr, cursor.page);
  Coll_PagedArrayCursorClose(&a, &cursor);  // nothing to undo
  for (uint32_t i = 0; i < 400; i++) Coll_PagedArrayAppendWord(&a, i * 3);
  // A negative start is taken as 0; the answer is the element count, not the index.
  EXPECT_EQ(400, Coll_PagedArrayCursorOpen(&a, -5, &cursor));
  EXPECT_EQ(0, cursor.index);
  MemHandle first = cursor.page;
  auto word = [](void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  // Element 169 is the last on the first page, so the page handle stays the same; 170 is the first
  // on the next page and must change it.
  EXPECT_EQ(169u * 3, word(Coll_PagedArrayCursorSeek(&a, 169, &cursor)));
  EXPECT_EQ(first, cursor.page);
  EXPECT_EQ(170u * 3, word(Coll_PagedArrayCursorSeek(&a, 170, &cursor)));
  EXPECT_NE(first, cursor.page);
  // A seek outside 0 to 399 answers null and leaves the cursor usable where it stood, as the later
  // seek to 399 shows.
  EXPECT_EQ(nullptr, Coll_PagedArrayCursorSeek(&a, 400, &cursor));
  EXPECT_EQ(nullptr, Coll_PagedArrayCursorSeek(&a, -1, &cursor));
  EXPECT_EQ(170, cursor.index);  // unchanged
  EXPECT_EQ(399u * 3, word(Coll_PagedArrayCursorSeek(&a, 399, &cursor)));
  Coll_PagedArrayCursorClose(&a, &cursor);
  // A start past the end stands on the last element.
  EXPECT_EQ(400, Coll_PagedArrayCursorOpen(&a, 1000, &cursor));
  EXPECT_EQ(399u * 3, word(cursor.address));
  Coll_PagedArrayCursorClose(&a, &cursor);
  Coll_PagedArrayFree(&a);
}

TEST(Pow2ArrayTest, WordsInTwoByteSlotsStayInTheirSlot) {
  Pow2Array a;
  ASSERT_EQ(1, Coll_Pow2ArrayInit(&a, 1));
  // The values are wider than a slot. Only the low 16 bits may be stored; a full 4-byte write
  // would spill into the next slot, or past the page at slot 2047.
  for (uint32_t i = 0; i < 2048; i++) Coll_Pow2ArrayAppendWord(&a, 0xAB0000 + i);
  EXPECT_EQ(1, a.store.page_count);  // 2048 slots of 2 bytes: one page exactly
  EXPECT_EQ(2047u, Coll_Pow2ArrayGetWord(&a, 2047));
  EXPECT_EQ(5u, Coll_Pow2ArrayGetWord(&a, 5));
  uint8_t byte;
  // The element size is 1 although the slot has 2 bytes, so a get may write only one byte here.
  Coll_Pow2ArrayGet(&a, 3, &byte);
  EXPECT_EQ(3, byte);
  Coll_Pow2ArrayFree(&a);
}

TEST(GrowArrayTest, GranuleHighWaterAndReuse) {
  GrowArray a;
  ASSERT_EQ(1, Coll_GrowArrayInit(&a, 12, 0));
  Coll_GrowArraySetGranule(&a, 64);
  ASSERT_EQ(1, Coll_GrowArraySetCount(&a, 10));
  // Ten elements of 12 bytes need 120 bytes, which the granule of 64 rounds up to 128.
  EXPECT_GE(Mem_BufferSize(a.buffer), 128);
  EXPECT_EQ(10, a.high_water);
  // Clearing sets the count to 0 but keeps the buffer, so ten elements can be appended again
  // without a resize.
  Coll_GrowArrayClear(&a);
  EXPECT_EQ(0, a.count);
  int32_t size = Mem_BufferSize(a.buffer);
  std::vector<uint8_t> bytes(12 * 10, 7);
  EXPECT_EQ(0, Coll_GrowArrayAppend(&a, bytes.data(), 10));  // within the high water: no resize
  EXPECT_EQ(size, Mem_BufferSize(a.buffer));
  // The answer is the index of the first element added, here 10, and the high water rises with the
  // count to 13.
  EXPECT_EQ(10, Coll_GrowArrayAppend(&a, bytes.data(), 3));
  EXPECT_EQ(13, a.count);
  EXPECT_EQ(13, a.high_water);
  uint8_t element[12] = {1, 2, 3};
  Coll_GrowArraySet(&a, 12, element);
  void* base = nullptr;
  // Locking answers the count and hands out the base address that element addresses are worked out
  // from; it is used only until the unlock.
  EXPECT_EQ(13, Coll_GrowArrayLock(&a, 0, &base));
  EXPECT_EQ(0, std::memcmp(element, Coll_GrowArrayElement(&a, 12, base), 12));
  EXPECT_EQ(7, *static_cast<uint8_t*>(Coll_GrowArrayElement(&a, 5, base)));
  Mem_UnlockBuffer(a.buffer);
  EXPECT_EQ(0, Coll_GrowArraySetCount(&a, -1));
  EXPECT_EQ(-1, Coll_GrowArrayAppend(&a, bytes.data(), -1));
  Coll_GrowArrayClear(&a);
  // An empty array answers 0 and a null base, and no unlock follows.
  EXPECT_EQ(0, Coll_GrowArrayLock(&a, 0, &base));
  EXPECT_EQ(nullptr, base);
  Coll_GrowArrayFree(&a);
  EXPECT_EQ(nullptr, a.buffer);
}

TEST(BitSetTest, Operations) {
  // Starts with all bits set, so that the init is seen to clear them.
  uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  BitSet set;
  Coll_BitSetInit(&set, bytes, 4);
  EXPECT_EQ(32, set.bit_count);
  EXPECT_EQ(0, bytes[0]);
  struct Step {
    int32_t index;
    int op, expected;
  } steps[] = {
      {9, COLL_BIT_TEST, 0},  {9, COLL_BIT_SET, 1},
      {9, COLL_BIT_SET, 0},   {9, COLL_BIT_TEST, 1},
      {9, COLL_BIT_CLEAR, 1}, {9, COLL_BIT_CLEAR, 0},
      {32, COLL_BIT_SET, 0},  {-1, COLL_BIT_SET, 0},
      {31, COLL_BIT_SET, 1},  {3, 7, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(s.expected, Coll_BitSetOp(&set, s.index, s.op)) << s.index;
  // Bit 31 is bit 7 of byte 3, as 31 = 3 * 8 + 7, which gives 0x80.
  EXPECT_EQ(0x80, bytes[3]);
}

TEST(ListIteratorTest, WalksPayloadsAndWords) {
  SlotList list;
  ASSERT_EQ(1, Coll_SlotListInitWords(&list));
  // Position 0 stands for the end of the list here: each insert lands behind the one before,
  // giving 10, 20, 30.
  for (uintptr_t i = 1; i <= 3; i++) Coll_SlotListInsertWordBefore(&list, 0, i * 10);
  ListIterator iter;
  Coll_SlotListIterWords(&list, &iter);
  // Iterating words hands out plain values, so there is nothing to release; callers must check for
  // null before calling it.
  EXPECT_EQ(nullptr, iter.release);
  std::vector<uintptr_t> words;
  for (int on = iter.first(&iter); on; on = iter.next(&iter)) words.push_back(iter.get(&iter));
  EXPECT_EQ((std::vector<uintptr_t>{10, 20, 30}), words);
  EXPECT_EQ(1, iter.atEnd(&iter));
  EXPECT_EQ(0, iter.next(&iter));

  Coll_SlotListIterPayloads(&list, &iter);
  words.clear();
  for (int on = iter.first(&iter); on; on = iter.next(&iter)) {
    uintptr_t word;
    std::memcpy(&word, reinterpret_cast<void*>(iter.get(&iter)), sizeof(word));
    // A payload is handed out by address, so the word is copied first and the payload released
    // before the next step.
    iter.release(&iter);
    words.push_back(word);
  }
  EXPECT_EQ((std::vector<uintptr_t>{10, 20, 30}), words);
  Coll_SlotListFree(&list);
}

// Random appends, pops and sets against std::vector, for both paged kinds.
template <typename Array, typename Ops>
void RunModel(int32_t element_size, const Ops& ops) {
  std::mt19937 rng(element_size);
  Array a;
  ASSERT_EQ(1, ops.init(&a, element_size));
  std::vector<std::vector<uint8_t>> model;
  std::vector<uint8_t> element(element_size), out(element_size);
  for (int step = 0; step < 2000; step++) {
    int op = rng() % 10;
    for (auto& b : element) b = static_cast<uint8_t>(rng());
    // At 250 elements an append turns into a pop, because the next branch also takes operations
    // below 5. On an empty array, operations from 5 up do nothing.
    if (op < 5 && model.size() < 250) {
      ASSERT_EQ(static_cast<int32_t>(model.size()), ops.append(&a, element.data()));
      model.push_back(element);
    } else if (op < 8 && !model.empty()) {
      ops.pop(&a);
      model.pop_back();
    } else if (!model.empty()) {
      int32_t i = rng() % model.size();
      ops.set(&a, i, element.data());
      model[i] = element;
    }
    ASSERT_EQ(static_cast<int32_t>(model.size()), a.count);
    // The cursor is opened anew in each step and closed before the next one, so no page is held
    // while the array grows or shrinks.
    PagedArrayCursor cursor;
    ASSERT_EQ(a.count, ops.open(&a, 0, &cursor));
    // Strides of 1 to 7 make the seeks both stay on a page and cross to the next. Each element is
    // read twice, by copy and through the cursor, and both must match.
    for (int32_t i = 0; i < a.count; i += 1 + static_cast<int32_t>(rng() % 7)) {
      ops.get(&a, i, out.data());
      ASSERT_EQ(model[i], out) << "step " << step;
      ASSERT_EQ(0, std::memcmp(model[i].data(), ops.seek(&a, i, &cursor), element_size));
    }
    ops.close(&a, &cursor);
  }
  ops.free(&a);
}

TEST(PagedArrayModelTest, RandomOperationsMatchTheModel) {
  Mem_SetMoveOnAllocate(1);
  // The operations of one paged kind, by name prefix.
#define LARK_PAGED_OPS(Kind)                                              \
  struct Kind##Ops {                                                      \
    decltype(&Coll_##Kind##Init) init = Coll_##Kind##Init;                \
    decltype(&Coll_##Kind##Append) append = Coll_##Kind##Append;          \
    decltype(&Coll_##Kind##Pop) pop = Coll_##Kind##Pop;                   \
    decltype(&Coll_##Kind##Set) set = Coll_##Kind##Set;                   \
    decltype(&Coll_##Kind##Get) get = Coll_##Kind##Get;                   \
    decltype(&Coll_##Kind##CursorOpen) open = Coll_##Kind##CursorOpen;    \
    decltype(&Coll_##Kind##CursorSeek) seek = Coll_##Kind##CursorSeek;    \
    decltype(&Coll_##Kind##CursorClose) close = Coll_##Kind##CursorClose; \
    decltype(&Coll_##Kind##Free) free = Coll_##Kind##Free;                \
  }
  using PagedOps = LARK_PAGED_OPS(PagedArray);
  using Pow2Ops = LARK_PAGED_OPS(Pow2Array);
#undef LARK_PAGED_OPS
  // The sizes vary how many pages 250 elements can need: 3 bytes stay within one page in both
  // kinds, while 1500 bytes fit only two to a page and reach 125 pages.
  for (int32_t size : {3, 24, 100, 1500}) {
    RunModel<PagedArray>(size, PagedOps{});
    RunModel<Pow2Array>(size, Pow2Ops{});
  }
  // Put back so that tests run later in the same process do not inherit the setting.
  Mem_SetMoveOnAllocate(0);
}

TEST(GrowArrayModelTest, RandomAppendsMatchTheModel) {
  std::mt19937 rng(11);
  GrowArray a;
  ASSERT_EQ(1, Coll_GrowArrayInit(&a, 6, 16));
  Coll_GrowArraySetGranule(&a, 32);
  // Holds raw bytes, six to an element, hence the divisions by 6.
  std::vector<uint8_t> model;
  for (int step = 0; step < 2000; step++) {
    int op = rng() % 10;
    if (op < 7) {
      // Zero is among the counts; such an append must still answer the current count.
      int32_t n = rng() % 9;
      std::vector<uint8_t> bytes(n * 6);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      ASSERT_EQ(static_cast<int32_t>(model.size() / 6), Coll_GrowArrayAppend(&a, bytes.data(), n));
      model.insert(model.end(), bytes.begin(), bytes.end());
    } else if (op < 9) {
      // Ranges from 0 to four above the current count, so it both shrinks and grows the array.
      int32_t count = rng() % (a.count + 5);
      ASSERT_EQ(1, Coll_GrowArraySetCount(&a, count));
      size_t kept = model.size();
      model.resize(count * 6);
      void* base;
      // A count of 0 answers 0 and is not locked, so the unlock belongs inside this branch. The
      // model copies the added bytes from the array because their values are not defined.
      if (Coll_GrowArrayLock(&a, 0, &base)) {  // added elements hold whatever the buffer had
        if (model.size() > kept) {
          std::memcpy(model.data() + kept, static_cast<uint8_t*>(base) + kept, model.size() - kept);
        }
        Mem_UnlockBuffer(a.buffer);
      }
    } else {
      Coll_GrowArrayClear(&a);
      model.clear();
    }
    ASSERT_EQ(static_cast<int32_t>(model.size() / 6), a.count);
    // The buffer has to cover the high water, which may lie above the count after a shrink.
    ASSERT_GE(Mem_BufferSize(a.buffer), a.high_water * 6);
    for (int32_t i = 0; i < a.count; i++) {
      uint8_t out[6];
      Coll_GrowArrayGet(&a, i, out);
      ASSERT_EQ(0, std::memcmp(out, &model[i * 6], 6)) << "step " << step;
    }
  }
  Coll_GrowArrayFree(&a);
}

}  // namespace
