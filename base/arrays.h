// Indexed arrays of fixed-size elements over the movable heap, a list
// iterator record, and a bit set over caller memory.
//
// Does not: check indexes in Get/Set (callers stay below the count), shrink a
// grow array's buffer, keep an element address valid across an allocation
// (only a cursor keeps its page locked), or own a bit set's bytes.
//
//   PagedArray: elements packed into 4096-byte pages, none straddling two;
//     element i at (i / per page) * 4096 + (i % per page) * rounded size.
//   Pow2Array: the same with slots of the next power of two (at least 2), so
//     element i is at i << shift.
//   GrowArray: elements back to back in one resizable buffer handle.
//   ListIterator: walks a SlotList through a table of operations.
//   BitSet: bit i is bit i % 8 of byte i / 8.
// Pages are created as elements are appended and given back as they are
// popped. Results: 1 done, 0 failed; indexes -1 and addresses null on failure.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/mem.h"

struct SlotList;

struct PagedArray {
  PagedStore store;        // the pages
  int16_t element_size;    // bytes copied per element, 1 .. 4096
  int16_t rounded_size;    // element size rounded up to 8
  int16_t per_page;        // 4096 / rounded size
  int16_t slack_per_page;  // unused bytes at the end of each page
  int32_t count;           // elements in the array
};

struct Pow2Array {
  PagedStore store;      // the pages
  int16_t element_size;  // bytes copied per element, 1 .. 4096
  int16_t shift;         // log2 of the slot size, 1 .. 12
  int32_t count;         // elements in the array
};

// A cursor over either paged kind; holds its page locked while it has one.
struct PagedArrayCursor {
  int32_t index;     // current element
  int32_t position;  // its byte position
  MemHandle page;    // locked page, null when none
  uint8_t* address;  // the element inside the locked page
};

struct GrowArray {
  int32_t element_size;  // bytes per element
  int32_t count;         // elements in use
  int32_t high_water;    // largest count the buffer has been sized for
  int32_t granule;       // buffer sizes round up to this many bytes (a power of two)
  MemHandle buffer;      // the elements back to back
};

// Nine words: where the walk is and the operations that move it.
struct ListIterator {
  void* source;                          // the list walked
  uintptr_t spare;                       // not used
  int32_t current;                       // current element position, 0 = none
  int (*atEnd)(ListIterator* iter);      // nonzero at the end
  int (*first)(ListIterator* iter);      // nonzero when on an element
  int (*next)(ListIterator* iter);       // nonzero when on an element
  uintptr_t (*get)(ListIterator* iter);  // the element's data (address or word)
  void (*release)(ListIterator* iter);   // undoes what get locked; null when nothing
  uintptr_t spare_end;                   // not used (0)
};

struct BitSet {
  int32_t bit_count;  // bits in the set
  uint8_t* bytes;     // caller memory, bit_count / 8 bytes
};

enum : int { COLL_BIT_TEST = 0, COLL_BIT_SET = 1, COLL_BIT_CLEAR = 2 };

// PagedArray.
int Coll_PagedArrayInit(PagedArray* array, int32_t element_size);
void Coll_PagedArrayFree(PagedArray* array);
int32_t Coll_PagedArrayPos(const PagedArray* array, int32_t index);
void* Coll_PagedArrayAddSlot(PagedArray* array);
int32_t Coll_PagedArrayAppend(PagedArray* array, const void* source);
int32_t Coll_PagedArrayAppendWord(PagedArray* array, uint32_t value);
void Coll_PagedArrayPop(PagedArray* array);
void Coll_PagedArrayGet(const PagedArray* array, int32_t index, void* destination);
void Coll_PagedArraySet(PagedArray* array, int32_t index, const void* source);
uint32_t Coll_PagedArrayGetWord(const PagedArray* array, int32_t index);
void Coll_PagedArraySetWord(PagedArray* array, int32_t index, uint32_t value);
int32_t Coll_PagedArrayCursorOpen(PagedArray* array, int32_t start, PagedArrayCursor* cursor);
void* Coll_PagedArrayCursorSeek(PagedArray* array, int32_t index, PagedArrayCursor* cursor);
void Coll_PagedArrayCursorClose(PagedArray* array, PagedArrayCursor* cursor);

// Pow2Array. Word operations on slots of 2 bytes touch only those 2 bytes.
int Coll_Pow2ArrayInit(Pow2Array* array, int32_t element_size);
void Coll_Pow2ArrayFree(Pow2Array* array);
int32_t Coll_Pow2ArrayPos(const Pow2Array* array, int32_t index);
void* Coll_Pow2ArrayAddSlot(Pow2Array* array);
int32_t Coll_Pow2ArrayAppend(Pow2Array* array, const void* source);
int32_t Coll_Pow2ArrayAppendWord(Pow2Array* array, uint32_t value);
void Coll_Pow2ArrayPop(Pow2Array* array);
void Coll_Pow2ArrayGet(const Pow2Array* array, int32_t index, void* destination);
void Coll_Pow2ArraySet(Pow2Array* array, int32_t index, const void* source);
uint32_t Coll_Pow2ArrayGetWord(const Pow2Array* array, int32_t index);
void Coll_Pow2ArraySetWord(Pow2Array* array, int32_t index, uint32_t value);
int32_t Coll_Pow2ArrayCursorOpen(Pow2Array* array, int32_t start, PagedArrayCursor* cursor);
void* Coll_Pow2ArrayCursorSeek(Pow2Array* array, int32_t index, PagedArrayCursor* cursor);
void Coll_Pow2ArrayCursorClose(Pow2Array* array, PagedArrayCursor* cursor);

// GrowArray.
int Coll_GrowArrayInit(GrowArray* array, int32_t element_size, int32_t initial_bytes);
void Coll_GrowArrayFree(GrowArray* array);
void Coll_GrowArrayClear(GrowArray* array);
void Coll_GrowArraySetGranule(GrowArray* array, int32_t bytes);
int Coll_GrowArraySetCount(GrowArray* array, int32_t count);
int32_t Coll_GrowArrayAppend(GrowArray* array, const void* source, int32_t n);
void Coll_GrowArrayGet(const GrowArray* array, int32_t index, void* destination);
void Coll_GrowArraySet(GrowArray* array, int32_t index, const void* source);
int32_t Coll_GrowArrayLock(GrowArray* array, int32_t index, void** out_base);
void* Coll_GrowArrayElement(const GrowArray* array, int32_t index, void* base);

// ListIterator over a SlotList.
void Coll_SlotListIterInit(SlotList* list, ListIterator* iter);
void Coll_SlotListIterPayloads(SlotList* list, ListIterator* iter);
void Coll_SlotListIterWords(SlotList* list, ListIterator* iter);
int Coll_SlotIterAtEnd(ListIterator* iter);
int Coll_SlotIterFirst(ListIterator* iter);
int Coll_SlotIterNext(ListIterator* iter);
uintptr_t Coll_SlotIterLockPayload(ListIterator* iter);
void Coll_SlotIterUnlockPayload(ListIterator* iter);
uintptr_t Coll_SlotIterWord(ListIterator* iter);

// BitSet.
void Coll_BitSetInit(BitSet* set, uint8_t* bytes, int32_t byte_count);
int Coll_BitSetOp(BitSet* set, int32_t index, int operation);
