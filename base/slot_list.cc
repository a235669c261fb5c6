/*
 * Hands out fixed-size slots from the pages of a store and threads them into rings by position
 * instead of pointer, so links survive a page that moves in the heap. A position is a page number
 * in the high bits and a byte offset in the low ones. Allocation searches upward from first_room,
 * below which no page has a free slot, and freeing keeps that bound true. List functions link a
 * slot after taking it from the pool and unlink it before giving it back. A cursor must be closed
 * after use, because it keeps the current element's page locked.
 */
#include "base/slot_list.h"

#include <cstring>

#include "base/bytes.h"

namespace {

// Page header of a slot pool page.
struct SlotPageHeader {
  int32_t free_slots;  // never-used and freed slots in the page
  int16_t never_used;  // offset of the next never-used slot, 0 once the page was filled
  int16_t freed;       // offset of the first freed slot, 0 when none
};
static_assert(sizeof(SlotPageHeader) == 8);

// Slots start right behind the page header, so no slot has offset 0 and the header fields and
// positions can use 0 for none.
constexpr int32_t kFirstSlot = 8;

inline SlotLinks* Links(const SlotList* list, int32_t element) {
  return reinterpret_cast<SlotLinks*>(Coll_SlotPeek(&list->pool, element));
}

inline int32_t PageOf(int32_t position) {
  return position >> COLL_PAGE_SHIFT;
}

}  // namespace

// Sizes are rounded so that slots and payloads begin on 8-byte offsets. A 16-byte payload behind 8
// bytes of links takes 24 bytes, and 4088 / 24 gives 170 slots a page. A refused size leaves the
// pool zeroed, with no store set up.
int Coll_SlotPoolInit(SlotPool* pool, int32_t header_size, int32_t payload_size) {
  *pool = SlotPool{};
  header_size = (header_size + 7) & ~7;
  int32_t slot_size = header_size + ((payload_size + 7) & ~7);
  // A slot holds the freed-list word, and a page at least one slot.
  if (header_size < 0 || payload_size < 0 || slot_size < 8 || slot_size > COLL_CELL_MAX) {
    return 0;
  }
  pool->header_size = static_cast<int16_t>(header_size);
  pool->payload_size = static_cast<int16_t>(payload_size);
  pool->slot_size = static_cast<int16_t>(slot_size);
  pool->slots_per_page = static_cast<int16_t>(COLL_CELL_MAX / slot_size);
  return Coll_PagedStoreInit(&pool->store);
}

int Coll_SlotPoolInitPlain(SlotPool* pool, int32_t payload_size) {
  return Coll_SlotPoolInit(pool, 0, payload_size);
}

void Coll_SlotPoolFree(SlotPool* pool) {
  Coll_PagedStoreFree(&pool->store);
  pool->live_slots = 0;
  pool->first_room = 0;
}

void Coll_SlotPoolClear(SlotPool* pool) {
  Coll_PagedStoreFreePages(&pool->store);
  pool->live_slots = 0;
  // The search position must go back to 0 with the pages, or the next allocation would start
  // beyond the freed ones.
  pool->first_room = 0;
}

// Takes the first page from first_room on that has a slot, preferring never-used slots to freed
// ones, and creates a page where none exists. When a page cannot be had it returns 0, with the
// counters untouched.
int32_t Coll_SlotAlloc(SlotPool* pool, void** out_address) {
  if (out_address) *out_address = nullptr;
  PagedStore* store = &pool->store;
  int32_t slot_size = pool->slot_size;
  for (int32_t page = PageOf(pool->first_room);; page++) {
    int32_t page_pos = page << COLL_PAGE_SHIFT;
    int32_t offset = 0;
    uint8_t* base;
    if (page >= store->capacity || store->pages[page] == nullptr) {
      MemHandle handle = Coll_PagedStoreGetPage(store, page_pos);
      if (handle == nullptr) return 0;
      base = static_cast<uint8_t*>(*handle);
      auto* header = reinterpret_cast<SlotPageHeader*>(base);
      header->never_used = static_cast<int16_t>(kFirstSlot + slot_size);
      header->freed = 0;
      header->free_slots = pool->slots_per_page;
      offset = kFirstSlot;
    } else {
      base = static_cast<uint8_t*>(*store->pages[page]);
      auto* header = reinterpret_cast<SlotPageHeader*>(base);
      if (header->never_used > 0) {
        int32_t next = header->never_used + slot_size;
        // With 24-byte slots the 170th starts at 4064 and leaves never_used at 4088; the next call
        // finds 4112 beyond the page, clears the field and turns to the freed slots.
        if (next <= COLL_PAGE_SIZE) {
          offset = header->never_used;
          header->never_used = static_cast<int16_t>(next);
        } else {
          header->never_used = 0;
        }
      }
      if (offset == 0 && header->freed != 0) {
        offset = header->freed;
        int32_t next_freed;
        std::memcpy(&next_freed, base + offset, sizeof(next_freed));
        header->freed = static_cast<int16_t>(next_freed);
      }
      if (offset == 0) continue;
    }
    reinterpret_cast<SlotPageHeader*>(base)->free_slots--;
    // Pages passed over on the way here were full, so the bound can move up to this page.
    pool->first_room = page_pos;
    pool->live_slots++;
    if (out_address) *out_address = base + offset;
    return page_pos + offset;
  }
}

int32_t Coll_SlotAllocPlain(SlotPool* pool) {
  return Coll_SlotAlloc(pool, nullptr);
}

int32_t Coll_SlotAllocZeroed(SlotPool* pool) {
  void* address;
  int32_t position = Coll_SlotAlloc(pool, &address);
  if (position) {
    Mem_Set(static_cast<uint8_t*>(address) + pool->header_size, 0, pool->payload_size);
  }
  return position;
}

// Pushes the slot on its page's freed list, whose links live in the first four bytes of the freed
// slots. Freeing a position twice would link it to itself and miscount the page.
void Coll_SlotFree(SlotPool* pool, int32_t position) {
  if (position == 0) return;
  int32_t page_pos = position & ~COLL_PAGE_MASK;
  uint8_t* base = Coll_PagedStorePeek(&pool->store, page_pos);
  auto* header = reinterpret_cast<SlotPageHeader*>(base);
  pool->live_slots--;
  int32_t next_freed = header->freed;
  std::memcpy(base + (position & COLL_PAGE_MASK), &next_freed, sizeof(next_freed));
  header->freed = static_cast<int16_t>(position & COLL_PAGE_MASK);
  // No live slot is left, so the page goes back with its freed list. Searching from page 0 next
  // time lets the gap be filled again.
  if (++header->free_slots == pool->slots_per_page) {
    Coll_PagedStoreFreePage(&pool->store, page_pos);
    pool->first_room = 0;
  } else if (page_pos < pool->first_room) {
    pool->first_room = page_pos;
  }
}

void Coll_SlotGetPayload(const SlotPool* pool, int32_t position, void* destination) {
  Mem_Copy(destination, Coll_SlotPayload(pool, position), pool->payload_size);
}

void Coll_SlotSetPayload(SlotPool* pool, int32_t position, const void* source) {
  Mem_Copy(Coll_SlotPayload(pool, position), source, pool->payload_size);
}

uintptr_t Coll_SlotGetWord(const SlotPool* pool, int32_t position) {
  uintptr_t value;
  std::memcpy(&value, Coll_SlotPayload(pool, position), sizeof(value));
  return value;
}

void Coll_SlotSetWord(SlotPool* pool, int32_t position, uintptr_t value) {
  std::memcpy(Coll_SlotPayload(pool, position), &value, sizeof(value));
}

int Coll_SlotListInitEx(SlotList* list, int32_t header_size, int32_t payload_size) {
  list->head = 0;
  list->count = 0;
  return Coll_SlotPoolInit(&list->pool, header_size, payload_size);
}

int Coll_SlotListInit(SlotList* list, int32_t payload_size) {
  return Coll_SlotListInitEx(list, COLL_SLOT_LINKS, payload_size);
}

int Coll_SlotListInitWords(SlotList* list) {
  return Coll_SlotListInitEx(list, COLL_SLOT_LINKS, sizeof(uintptr_t));
}

void Coll_SlotListFree(SlotList* list) {
  Coll_SlotPoolFree(&list->pool);
  list->head = 0;
  list->count = 0;
}

void Coll_SlotListClear(SlotList* list) {
  Coll_SlotPoolClear(&list->pool);
  list->head = 0;
  list->count = 0;
}

namespace {

// Allocates a slot and links it after or before `at`; copies the payload from
// `source` when one is given.
int32_t NewLinked(SlotList* list, int32_t at, bool after, const void* source, void** out_address) {
  void* address;
  int32_t element = Coll_SlotAlloc(&list->pool, &address);
  // Answers the start of the slot, where the links are, and not the payload; null when allocation
  // failed, with the list unchanged.
  if (out_address) *out_address = element ? address : nullptr;
  if (element == 0) return 0;
  if (after) {
    Coll_SlotListLinkAfter(list, at, element, address);
  } else {
    Coll_SlotListLinkBefore(list, at, element, address);
  }
  if (source) {
    Mem_Copy(static_cast<uint8_t*>(address) + list->pool.header_size, source,
             list->pool.payload_size);
  }
  return element;
}

}  // namespace

int32_t Coll_SlotListNewAfter(SlotList* list, int32_t after, void** out_address) {
  return NewLinked(list, after, true, nullptr, out_address);
}

int32_t Coll_SlotListNewBefore(SlotList* list, int32_t before, void** out_address) {
  return NewLinked(list, before, false, nullptr, out_address);
}

int32_t Coll_SlotListInsertAfter(SlotList* list, int32_t after, const void* source) {
  return NewLinked(list, after, true, source, nullptr);
}

int32_t Coll_SlotListInsertBefore(SlotList* list, int32_t before, const void* source) {
  return NewLinked(list, before, false, source, nullptr);
}

int32_t Coll_SlotListInsertWordAfter(SlotList* list, int32_t after, uintptr_t value) {
  int32_t element = NewLinked(list, after, true, nullptr, nullptr);
  if (element) Coll_SlotSetWord(&list->pool, element, value);
  return element;
}

int32_t Coll_SlotListInsertWordBefore(SlotList* list, int32_t before, uintptr_t value) {
  int32_t element = NewLinked(list, before, false, nullptr, nullptr);
  if (element) Coll_SlotSetWord(&list->pool, element, value);
  return element;
}

// The element must be outside the ring, or its old neighbours would still point to it. A known
// address saves the lookup.
void Coll_SlotListLinkAfter(SlotList* list, int32_t after, int32_t element, void* address) {
  SlotLinks* e = address ? static_cast<SlotLinks*>(address) : Links(list, element);
  list->count++;
  if (list->head == 0) {
    e->previous = e->next = element;
    list->head = element;
    return;
  }
  // In a ring A, B with A as head, after 0 picks B as the neighbour: N goes between B and A and
  // becomes the head, giving N, A, B.
  if (after == 0) {  // the element becomes the head
    after = Links(list, list->head)->previous;
    list->head = element;
  }
  SlotLinks* a = Links(list, after);
  e->previous = after;
  e->next = a->next;
  // The old successor is found through a->next, so it must be updated before a->next is
  // overwritten.
  Links(list, a->next)->previous = element;
  a->next = element;
}

void Coll_SlotListLinkBefore(SlotList* list, int32_t before, int32_t element, void* address) {
  SlotLinks* e = address ? static_cast<SlotLinks*>(address) : Links(list, element);
  list->count++;
  if (list->head == 0) {
    e->previous = e->next = element;
    list->head = element;
    return;
  }
  // Before the head and before 0 link at the same place, between last and head; moving the head is
  // what makes the element first instead of last.
  if (before == list->head) {
    list->head = element;
  } else if (before == 0) {  // appended: the head stays
    before = list->head;
  }
  SlotLinks* b = Links(list, before);
  e->next = before;
  e->previous = b->previous;
  Links(list, b->previous)->next = element;
  b->previous = element;
}

// `after` must be 0 or another linked element, since the unlinking changes the ring before the
// neighbour is looked up.
void Coll_SlotListMoveAfter(SlotList* list, int32_t after, int32_t element) {
  Coll_SlotListUnlink(list, element);
  Coll_SlotListLinkAfter(list, after, element, nullptr);
}

void Coll_SlotListMoveBefore(SlotList* list, int32_t before, int32_t element) {
  Coll_SlotListUnlink(list, element);
  Coll_SlotListLinkBefore(list, before, element, nullptr);
}

// Previous 0 marks an element as out of the ring, so a second unlink does nothing. The slot itself
// stays allocated.
void Coll_SlotListUnlink(SlotList* list, int32_t element) {
  SlotLinks* e = Links(list, element);
  if (e->previous == 0) return;
  list->count--;
  if (e->next == element) {  // the only element
    list->head = 0;
  } else {
    if (list->head == element) list->head = e->next;
    Links(list, e->previous)->next = e->next;
    Links(list, e->next)->previous = e->previous;
  }
  e->previous = 0;
}

// The order matters: freeing overwrites the slot's first bytes, which hold the previous link, and
// may release the page.
void Coll_SlotListRemove(SlotList* list, int32_t element) {
  Coll_SlotListUnlink(list, element);
  Coll_SlotFree(&list->pool, element);
}

int Coll_SlotListIsLinked(const SlotList* list, int32_t element) {
  return Links(list, element)->previous != 0;
}

int32_t Coll_SlotListLast(const SlotList* list) {
  return list->head ? Links(list, list->head)->previous : 0;
}

int32_t Coll_SlotListNext(const SlotList* list, int32_t element) {
  int32_t next = Links(list, element)->next;
  return next == list->head ? 0 : next;
}

int32_t Coll_SlotListPrev(const SlotList* list, int32_t element) {
  return element == list->head ? 0 : Links(list, element)->previous;
}

// Takes the shorter way round, at most count / 2 steps. A negative index counts from the end, -1
// being the last. With 10 elements, index 7 becomes -3, three steps back from the head, and -8
// becomes 2 steps forward. An index out of range answers 0.
int32_t Coll_SlotListNth(const SlotList* list, int32_t index) {
  int32_t n = list->count;
  int32_t forward;  // steps forwards from the head; negative: backwards
  if (index >= 0 && index < n) {
    forward = index > n / 2 ? index - n : index;
  } else if (index < 0 && index >= -n) {
    forward = -index <= n / 2 ? index : n + index;
  } else {
    return 0;
  }
  int32_t element = list->head;
  for (; forward > 0; forward--) element = Links(list, element)->next;
  for (; forward < 0; forward++) element = Links(list, element)->previous;
  return element;
}

int32_t Coll_SlotListIndexOf(const SlotList* list, int32_t element) {
  int32_t index = 0;
  for (int32_t e = list->head; e; e = Coll_SlotListNext(list, e), index++) {
    if (e == element) return index;
  }
  return -1;
}

// The cursor is cleared first because the seek reads its page field. An empty list answers 0 with
// nothing locked.
int Coll_SlotListCursorOpen(SlotList* list, int32_t element, SlotListCursor* cursor) {
  cursor->element = 0;
  cursor->page = nullptr;
  cursor->address = nullptr;
  if (list->head == 0) return 0;
  Coll_SlotListCursorSeek(list, element ? element : list->head, cursor);
  return 1;
}

void Coll_SlotListCursorClose(SlotList*, SlotListCursor* cursor) {
  if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
  cursor->page = nullptr;
  cursor->address = nullptr;
  cursor->element = 0;
}

void* Coll_SlotListCursorSeek(SlotList* list, int32_t element, SlotListCursor* cursor) {
  if (element == 0) return nullptr;
  // Positions count bytes, so within the locked page the address moves by the position difference:
  // from 32 to 56 is 24 bytes on. A move to another page releases the old lock before taking the
  // new one.
  if (cursor->page != nullptr && PageOf(element) == PageOf(cursor->element)) {
    cursor->address = reinterpret_cast<SlotLinks*>(reinterpret_cast<uint8_t*>(cursor->address) +
                                                   (element - cursor->element));
  } else {
    if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
    cursor->address =
        static_cast<SlotLinks*>(Coll_PagedStoreLock(&list->pool.store, element, &cursor->page));
  }
  cursor->element = element;
  return reinterpret_cast<uint8_t*>(cursor->address) + list->pool.header_size;
}

void* Coll_SlotListCursorFirst(SlotList* list, SlotListCursor* cursor) {
  return Coll_SlotListCursorSeek(list, list->head, cursor);
}

void* Coll_SlotListCursorLast(SlotList* list, SlotListCursor* cursor) {
  return Coll_SlotListCursorSeek(list, Coll_SlotListLast(list), cursor);
}

void* Coll_SlotListCursorNext(SlotList* list, SlotListCursor* cursor) {
  if (cursor->address == nullptr) return nullptr;
  int32_t next = cursor->address->next;
  return Coll_SlotListCursorSeek(list, next == list->head ? 0 : next, cursor);
}

// The head's previous link leads to the last element, so stopping at the head keeps the walk from
// going round.
void* Coll_SlotListCursorPrev(SlotList* list, SlotListCursor* cursor) {
  if (cursor->address == nullptr || cursor->element == list->head) return nullptr;
  return Coll_SlotListCursorSeek(list, cursor->address->previous, cursor);
}
