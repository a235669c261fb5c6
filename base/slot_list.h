// Slot pools and slot lists: fixed-size records in the pages of a PagedStore,
// named by their byte position (never 0), and circular doubly linked lists of
// such records with a head and a count.
//
// Does not: check positions (an element must be a live slot of this pool),
// check that an element being linked is unlinked, keep addresses valid across
// an allocation (peek again, or hold a cursor), lock pages except through a
// cursor.
//
// Each page keeps its own list of freed slots and a never-used offset, so
// allocation and free are constant time; a page whose slots are all free is
// given back to the heap. A list element starts with the link header
// {previous, next} (positions; previous 0 while the element is not linked).
// Results: 1 done, 0 failed or none; positions 0 for none.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

struct SlotPool {
  PagedStore store;        // the pages
  int16_t header_size;     // bytes before the payload, a multiple of 8 (8 for lists)
  int16_t payload_size;    // payload bytes copied by get and set
  int16_t slot_size;       // header + payload rounded up to 8
  int16_t slots_per_page;  // 4088 / slot size
  int32_t live_slots;      // slots allocated and not freed
  int32_t first_room;      // position of the first page that may have a free slot
};

struct SlotList {
  SlotPool pool;  // the elements
  int32_t head;   // position of the first element, 0 when empty
  int32_t count;  // elements linked into the ring
};

// Link header of every list element.
struct SlotLinks {
  int32_t previous;  // previous element (the head's is the last), 0 when not linked
  int32_t next;      // next element (the last one's is the head)
};

struct SlotListCursor {
  int32_t element;     // current element, 0 when none
  MemHandle page;      // page locked by the cursor, null when none
  SlotLinks* address;  // the element's link header inside the locked page
};

enum : int32_t { COLL_SLOT_LINKS = 8 };

// Address of a slot, unlocked (valid until the heap next allocates).
inline uint8_t* Coll_SlotPeek(const SlotPool* pool, int32_t position) {
  return Coll_PagedStorePeek(&pool->store, position);
}
inline uint8_t* Coll_SlotPayload(const SlotPool* pool, int32_t position) {
  return Coll_PagedStorePeek(&pool->store, position) + pool->header_size;
}

// Slot pool. A slot must hold at least 8 bytes and at most 4088; other sizes
// are refused at init.
int Coll_SlotPoolInit(SlotPool* pool, int32_t header_size, int32_t payload_size);
int Coll_SlotPoolInitPlain(SlotPool* pool, int32_t payload_size);
void Coll_SlotPoolFree(SlotPool* pool);
void Coll_SlotPoolClear(SlotPool* pool);
int32_t Coll_SlotAlloc(SlotPool* pool, void** out_address);
int32_t Coll_SlotAllocPlain(SlotPool* pool);
int32_t Coll_SlotAllocZeroed(SlotPool* pool);
void Coll_SlotFree(SlotPool* pool, int32_t position);
void Coll_SlotGetPayload(const SlotPool* pool, int32_t position, void* destination);
void Coll_SlotSetPayload(SlotPool* pool, int32_t position, const void* source);
// The payload's first word. Words are pointer-sized so that word lists can
// hold handles; every slot has room for one (payloads are rounded up to 8).
uintptr_t Coll_SlotGetWord(const SlotPool* pool, int32_t position);
void Coll_SlotSetWord(SlotPool* pool, int32_t position, uintptr_t value);

// Slot list. `after` and `before` are element positions or 0: insert after 0
// puts the element first, insert before 0 appends it.
int Coll_SlotListInitEx(SlotList* list, int32_t header_size, int32_t payload_size);
int Coll_SlotListInit(SlotList* list, int32_t payload_size);
int Coll_SlotListInitWords(SlotList* list);
void Coll_SlotListFree(SlotList* list);
void Coll_SlotListClear(SlotList* list);
int32_t Coll_SlotListNewAfter(SlotList* list, int32_t after, void** out_address);
int32_t Coll_SlotListNewBefore(SlotList* list, int32_t before, void** out_address);
int32_t Coll_SlotListInsertAfter(SlotList* list, int32_t after, const void* source);
int32_t Coll_SlotListInsertBefore(SlotList* list, int32_t before, const void* source);
int32_t Coll_SlotListInsertWordAfter(SlotList* list, int32_t after, uintptr_t value);
int32_t Coll_SlotListInsertWordBefore(SlotList* list, int32_t before, uintptr_t value);
void Coll_SlotListLinkAfter(SlotList* list, int32_t after, int32_t element, void* address);
void Coll_SlotListLinkBefore(SlotList* list, int32_t before, int32_t element, void* address);
void Coll_SlotListMoveAfter(SlotList* list, int32_t after, int32_t element);
void Coll_SlotListMoveBefore(SlotList* list, int32_t before, int32_t element);
void Coll_SlotListUnlink(SlotList* list, int32_t element);
void Coll_SlotListRemove(SlotList* list, int32_t element);
int Coll_SlotListIsLinked(const SlotList* list, int32_t element);
int32_t Coll_SlotListLast(const SlotList* list);
int32_t Coll_SlotListNext(const SlotList* list, int32_t element);
int32_t Coll_SlotListPrev(const SlotList* list, int32_t element);
int32_t Coll_SlotListNth(const SlotList* list, int32_t index);
int32_t Coll_SlotListIndexOf(const SlotList* list, int32_t element);

// Cursors: moves answer the payload address of the new current element, or
// null with the cursor unchanged.
int Coll_SlotListCursorOpen(SlotList* list, int32_t element, SlotListCursor* cursor);
void Coll_SlotListCursorClose(SlotList* list, SlotListCursor* cursor);
void* Coll_SlotListCursorSeek(SlotList* list, int32_t element, SlotListCursor* cursor);
void* Coll_SlotListCursorFirst(SlotList* list, SlotListCursor* cursor);
void* Coll_SlotListCursorLast(SlotList* list, SlotListCursor* cursor);
void* Coll_SlotListCursorNext(SlotList* list, SlotListCursor* cursor);
void* Coll_SlotListCursorPrev(SlotList* list, SlotListCursor* cursor);
