/*
 * Checks a slot pool and the linked list built on it: first slot sizes and page reuse, then the
 * list operations, and last random operations against a vector. Elements are known by slot number,
 * and 0 stands for no element: it ends a walk, and as a pivot it names the front or the back of
 * the list. A slot can be allocated without being linked, so list.count and pool.live_slots are
 * checked separately. Numbers stay the same when elements move, which lets the tests keep them
 * across calls.
 */
#include "base/slot_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(SlotPoolTest, SizesPerPage) {
  // Header and payload are each rounded up to 8, and a page has 4088 bytes for slots: 8 + 4 takes
  // 16, and 4088 / 16 gives 255. A header of 3 with a payload of 5 takes 16 too, not 8.
  struct Case {
    int32_t header, payload;
    int16_t slot_size, per_page;  // 0: refused
  } cases[] = {
      {0, 4088, 4088, 1}, {0, 16, 16, 255}, {8, 4, 16, 255}, {0, 1, 8, 511},
      {8, 4080, 4088, 1}, {0, 4089, 0, 0},  {0, 0, 0, 0},    {3, 5, 16, 255},
  };
  for (const Case& c : cases) {
    SlotPool pool;
    int ok = Coll_SlotPoolInit(&pool, c.header, c.payload);
    EXPECT_EQ(c.slot_size != 0, ok != 0) << c.header << "+" << c.payload;
    if (!ok) continue;
    EXPECT_EQ(c.slot_size, pool.slot_size);
    EXPECT_EQ(c.per_page, pool.slots_per_page);
    Coll_SlotPoolFree(&pool);
  }
}

TEST(SlotPoolTest, PagesFillAndAreGivenBack) {
  SlotPool pool;
  ASSERT_EQ(1, Coll_SlotPoolInitPlain(&pool, 16));  // 255 slots a page
  std::vector<int32_t> slots;
  // A slot number is a byte offset: 4096 per page, 8 at the start of the page, then 16 per slot.
  // The 256th slot is the first on page 1, at 4104.
  for (int i = 0; i < 256; i++) slots.push_back(Coll_SlotAllocZeroed(&pool));
  EXPECT_EQ(8, slots[0]);
  EXPECT_EQ(8 + 16 * 254, slots[254]);
  EXPECT_EQ(4096 + 8, slots[255]);
  EXPECT_EQ(2, pool.store.page_count);
  Coll_SlotSetWord(&pool, slots[3], 0x1234);
  EXPECT_EQ(0x1234u, Coll_SlotGetWord(&pool, slots[3]));
  // A freed slot is reused first; the lowest page with room is used.
  Coll_SlotFree(&pool, slots[3]);
  EXPECT_EQ(0, pool.first_room);
  EXPECT_EQ(slots[3], Coll_SlotAllocPlain(&pool));
  Coll_SlotFree(&pool, slots[255]);  // the last slot of page 1
  EXPECT_EQ(1, pool.store.page_count);
  // Page 0 is full at this point, so first_room marks where a search may start and does not
  // promise a free slot.
  EXPECT_EQ(0, pool.first_room);
  int32_t again = Coll_SlotAllocPlain(&pool);  // page 0 full: page 1 made again, zeroed
  EXPECT_EQ(4096 + 8, again);
  EXPECT_EQ(0u, Coll_SlotGetWord(&pool, again));
  EXPECT_EQ(256, pool.live_slots);
  // Clearing drops the pages but leaves the pool ready for use, so numbering starts at 8 again.
  Coll_SlotPoolClear(&pool);
  EXPECT_EQ(0, pool.store.page_count);
  EXPECT_EQ(8, Coll_SlotAllocPlain(&pool));
  Coll_SlotPoolFree(&pool);
}

class SlotListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(1, Coll_SlotListInitWords(&list)); }
  void TearDown() override { Coll_SlotListFree(&list); }
  std::vector<uintptr_t> Words() {
    std::vector<uintptr_t> words;
    for (int32_t e = list.head; e; e = Coll_SlotListNext(&list, e)) {
      words.push_back(Coll_SlotGetWord(&list.pool, e));
    }
    return words;
  }
  SlotList list{};
};

TEST_F(SlotListTest, InsertAfterZeroIsFirstInsertBeforeZeroIsLast) {
  int32_t a = Coll_SlotListInsertWordBefore(&list, 0, 1);  // [1]
  EXPECT_EQ(a, list.head);
  int32_t b = Coll_SlotListInsertWordBefore(&list, 0, 2);  // [1 2]
  int32_t c = Coll_SlotListInsertWordAfter(&list, 0, 3);   // [3 1 2]
  EXPECT_EQ(c, list.head);
  int32_t d = Coll_SlotListInsertWordBefore(&list, c, 4);  // before the head: [4 3 1 2]
  EXPECT_EQ(d, list.head);
  Coll_SlotListInsertWordAfter(&list, a, 5);  // [4 3 1 5 2]
  EXPECT_EQ((std::vector<uintptr_t>{4, 3, 1, 5, 2}), Words());
  EXPECT_EQ(5, list.count);
  EXPECT_EQ(b, Coll_SlotListLast(&list));
  EXPECT_EQ(0, Coll_SlotListPrev(&list, d));
  EXPECT_EQ(d, Coll_SlotListPrev(&list, c));
  EXPECT_EQ(0, Coll_SlotListNext(&list, b));
  // The pivot comes first and the element to move second: 4 goes behind 2 here. Moving the head
  // away makes the element after it the new head.
  Coll_SlotListMoveAfter(&list, b, d);  // [3 1 5 2 4]
  EXPECT_EQ((std::vector<uintptr_t>{3, 1, 5, 2, 4}), Words());
  Coll_SlotListMoveBefore(&list, c, a);  // [1 3 5 2 4]
  EXPECT_EQ((std::vector<uintptr_t>{1, 3, 5, 2, 4}), Words());
  EXPECT_EQ(a, list.head);
}

TEST_F(SlotListTest, UnlinkingTheOnlyElementLeavesItAllocated) {
  int32_t a = Coll_SlotListInsertWordAfter(&list, 0, 7);
  Coll_SlotListUnlink(&list, a);
  EXPECT_EQ(0, list.head);
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(0, Coll_SlotListIsLinked(&list, a));
  EXPECT_EQ(1, list.pool.live_slots);
  Coll_SlotListUnlink(&list, a);  // not linked: nothing happens
  EXPECT_EQ(0, list.count);
  // A null payload leaves the slot's bytes alone, so the word 7 is still there after linking.
  Coll_SlotListLinkBefore(&list, 0, a, nullptr);
  EXPECT_EQ(1, Coll_SlotListIsLinked(&list, a));
  EXPECT_EQ((std::vector<uintptr_t>{7}), Words());
  // Removal unlinks the element and frees its slot in one call. It was the last slot in use, so
  // the page goes as well.
  Coll_SlotListRemove(&list, a);
  EXPECT_EQ(0, list.pool.live_slots);
  EXPECT_EQ(0, list.pool.store.page_count);
}

TEST_F(SlotListTest, NthAndIndexOf) {
  std::vector<int32_t> e;
  for (int i = 0; i < 7; i++) e.push_back(Coll_SlotListInsertWordBefore(&list, 0, i));
  // Negative indexes count from the end: with 7 elements, -1 is number 6 and -7 is number 0. One
  // step further, 7 or -8, gives 0.
  struct Case {
    int32_t index;
    int expected;  // element number, -1 = none
  } cases[] = {{0, 0},  {3, 3},  {4, 4},  {6, 6},  {7, -1},
               {-1, 6}, {-3, 4}, {-4, 3}, {-7, 0}, {-8, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected < 0 ? 0 : e[c.expected], Coll_SlotListNth(&list, c.index)) << c.index;
  }
  EXPECT_EQ(5, Coll_SlotListIndexOf(&list, e[5]));
  Coll_SlotListUnlink(&list, e[5]);
  EXPECT_EQ(-1, Coll_SlotListIndexOf(&list, e[5]));
  SlotList empty;
  ASSERT_EQ(1, Coll_SlotListInit(&empty, 4));
  EXPECT_EQ(0, Coll_SlotListNth(&empty, 0));
  EXPECT_EQ(-1, Coll_SlotListIndexOf(&empty, e[0]));
  Coll_SlotListFree(&empty);
}

TEST_F(SlotListTest, CursorWalksBothWaysAndStopsAtTheEnds) {
  SlotListCursor cursor;
  EXPECT_EQ(0, Coll_SlotListCursorOpen(&list, 0, &cursor));
  EXPECT_EQ(nullptr, cursor.page);
  // 600 elements span three pages (255 a page).
  for (uintptr_t i = 0; i < 600; i++) Coll_SlotListInsertWordBefore(&list, 0, i);
  ASSERT_EQ(1, Coll_SlotListCursorOpen(&list, 0, &cursor));
  // The counter reaches 600 on the way forward and is then reused, lowered before each comparison,
  // so the way back starts at 599.
  uintptr_t expect = 0;
  void* payload = Coll_SlotListCursorFirst(&list, &cursor);
  for (; payload; payload = Coll_SlotListCursorNext(&list, &cursor)) {
    uintptr_t word;
    std::memcpy(&word, payload, sizeof(word));
    ASSERT_EQ(expect++, word);
  }
  EXPECT_EQ(600u, expect);
  EXPECT_EQ(Coll_SlotListLast(&list), cursor.element);  // unchanged at the end
  for (payload = Coll_SlotListCursorLast(&list, &cursor); payload;
       payload = Coll_SlotListCursorPrev(&list, &cursor)) {
    uintptr_t word;
    std::memcpy(&word, payload, sizeof(word));
    ASSERT_EQ(--expect, word);
  }
  EXPECT_EQ(list.head, cursor.element);
  EXPECT_EQ(nullptr, Coll_SlotListCursorSeek(&list, 0, &cursor));
  Coll_SlotListCursorClose(&list, &cursor);
  EXPECT_EQ(nullptr, cursor.page);
}

// Random operations against a std::vector of {element, value}, compared in
// both directions after every step.
TEST(SlotListModelTest, RandomOperationsMatchTheModel) {
  Mem_SetMoveOnAllocate(1);
  std::mt19937 rng(7);
  SlotList list;
  ASSERT_EQ(1, Coll_SlotListInit(&list, 24));
  struct Item {
    int32_t element;
    uint8_t bytes[24];
  };
  std::vector<Item> model;
  std::vector<int32_t> unlinked;  // allocated, not in the ring
  for (int step = 0; step < 4000; step++) {
    int op = rng() % 8;
    size_t at = model.empty() ? 0 : rng() % model.size();
    int32_t pivot = model.empty() || rng() % 5 == 0 ? 0 : model[at].element;
    if (op <= 2 && model.size() < 700) {  // insert after / before
      Item item;
      for (auto& b : item.bytes) b = static_cast<uint8_t>(rng());
      bool after = op == 0;
      item.element = after ? Coll_SlotListInsertAfter(&list, pivot, item.bytes)
                           : Coll_SlotListInsertBefore(&list, pivot, item.bytes);
      ASSERT_NE(0, item.element);
      // With pivot 0, after means the front and before means the back. Otherwise, for at = 1, the
      // new item lands at 2 or at 1.
      size_t pos = pivot == 0 ? (after ? 0 : model.size()) : (after ? at + 1 : at);
      model.insert(model.begin() + pos, item);
    } else if (op == 3 && !model.empty()) {  // remove
      Coll_SlotListRemove(&list, model[at].element);
      model.erase(model.begin() + at);
    } else if (op == 4 && !model.empty()) {  // unlink, keep for later
      Coll_SlotListUnlink(&list, model[at].element);
      unlinked.push_back(model[at].element);
      model.erase(model.begin() + at);
    } else if (op == 5 && !unlinked.empty()) {  // link an unlinked one again
      Item item;
      item.element = unlinked.back();
      unlinked.pop_back();
      // Only the number was kept while the slot was unlinked, so its bytes are read back from the
      // slot for the model.
      Coll_SlotGetPayload(&list.pool, item.element, item.bytes);
      Coll_SlotListLinkBefore(&list, pivot, item.element, nullptr);
      model.insert(model.begin() + (pivot == 0 ? model.size() : at), item);
    } else if (op == 6 && model.size() > 1) {  // move
      size_t from = rng() % model.size();
      // An element is not moved behind itself. Nothing has changed, so the comparison for this
      // step is skipped too.
      if (model[from].element == pivot) continue;
      Item item = model[from];
      Coll_SlotListMoveAfter(&list, pivot, item.element);
      // The erase comes first because it can shift the pivot: with [a b c], moving a behind c
      // finds c at 1, and a goes in at 2. The index taken before the erase would be one too high.
      model.erase(model.begin() + from);
      size_t pos = 0;
      if (pivot) {
        pos = std::find_if(model.begin(), model.end(),
                           [&](const Item& i) { return i.element == pivot; }) -
              model.begin() + 1;
      }
      model.insert(model.begin() + pos, item);
    } else if (op == 7 && !model.empty()) {
      // For n elements the index runs from -n - 1 to n, one beyond the valid range at each end;
      // with 3 elements that is -4 to 3.
      int32_t index = static_cast<int32_t>(rng() % (2 * model.size() + 2)) -
                      static_cast<int32_t>(model.size()) - 1;
      int32_t expected = 0;
      if (index >= 0 && index < static_cast<int32_t>(model.size())) {
        expected = model[index].element;
      } else if (index < 0 && -index <= static_cast<int32_t>(model.size())) {
        // The negative index wraps around in the unsigned sum: 3 + -1 gives 2.
        expected = model[model.size() + index].element;
      }
      ASSERT_EQ(expected, Coll_SlotListNth(&list, index)) << index;
    }
    ASSERT_EQ(static_cast<int32_t>(model.size()), list.count);
    // Unlinked elements still hold their slots, so they count here but not in list.count.
    ASSERT_EQ(static_cast<int32_t>(model.size() + unlinked.size()), list.pool.live_slots);
    int32_t e = list.head;
    for (size_t i = 0; i < model.size(); i++, e = Coll_SlotListNext(&list, e)) {
      ASSERT_EQ(model[i].element, e) << "step " << step;
      ASSERT_EQ(0, std::memcmp(model[i].bytes, Coll_SlotPayload(&list.pool, e), 24));
    }
    // After as many steps as the model has items, the walk must be at its end; an extra element
    // would show here.
    ASSERT_EQ(0, e);
    e = Coll_SlotListLast(&list);
    for (size_t i = model.size(); i-- > 0; e = Coll_SlotListPrev(&list, e)) {
      ASSERT_EQ(model[i].element, e) << "step " << step;
    }
    ASSERT_EQ(0, e);
  }
  Coll_SlotListFree(&list);
  Mem_SetMoveOnAllocate(0);
}

}  // namespace
