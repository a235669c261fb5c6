/*
 * Provides growable arrays, iterators over a slot list, and a bit set. Both paged arrays turn an
 * index into a byte position in a PagedStore, whose high bits choose the page and low bits the
 * place in it; adding, popping and cursors are shared helpers working on that position. The grow
 * array keeps its elements in one buffer that is resized as needed. The iterators are a set of
 * functions hung on a ListIterator, with position 0 as the end. Element getters and setters do not
 * check the index, while cursor seeks and bit operations do.
 */
#include "base/arrays.h"

#include <cstring>

#include "base/bytes.h"

#include "base/slot_list.h"

namespace {

// The two paged kinds differ only in how an index becomes a position; the
// rest is shared.

void* AddSlot(PagedStore* store, int32_t* count, int32_t position) {
  // The page is fetched before the count moves, so a failure leaves the array as it was.
  MemHandle page = Coll_PagedStoreGetPage(store, position);
  if (page == nullptr) return nullptr;
  (*count)++;
  return static_cast<uint8_t*>(*page) + (position & COLL_PAGE_MASK);
}

// The position is that of the element being removed, worked out by the caller before the count
// drops. If it is the first place in a page, that page holds no other element and is given back.
void Pop(PagedStore* store, int32_t* count, int32_t new_last_position) {
  (*count)--;
  if ((new_last_position & COLL_PAGE_MASK) == 0) {
    Coll_PagedStoreFreePage(store, new_last_position);
  }
}

int32_t CursorOpen(PagedStore* store, int32_t count, int32_t start, int32_t position,
                   PagedArrayCursor* cursor) {
  *cursor = PagedArrayCursor{};
  // An empty array yields a cleared cursor and no lock; the position passed in is not used, and
  // closing such a cursor does nothing.
  if (count == 0) return 0;
  cursor->index = start;
  cursor->position = position;
  // The page stays locked until a seek leaves it or the cursor is closed, so each successful open
  // needs a close.
  cursor->address = static_cast<uint8_t*>(Coll_PagedStoreLock(store, position, &cursor->page));
  return count;
}

void* CursorSeek(PagedStore* store, int32_t index, int32_t position, PagedArrayCursor* cursor) {
  // The XOR leaves high bits only if the two positions lie in different pages. Within one page the
  // address just moves by the difference, for instance by 24 from position 16 to 40, and the lock
  // is kept.
  if (cursor->page != nullptr && ((position ^ cursor->position) & ~COLL_PAGE_MASK) == 0) {
    cursor->address += position - cursor->position;
  } else {
    // The old page is unlocked before the new one is locked, so a cursor holds one lock at most.
    if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
    cursor->address = static_cast<uint8_t*>(Coll_PagedStoreLock(store, position, &cursor->page));
  }
  cursor->index = index;
  cursor->position = position;
  return cursor->address;
}

void CursorClose(PagedArrayCursor* cursor) {
  if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
  // Clearing the page makes a second close harmless.
  cursor->page = nullptr;
  cursor->address = nullptr;
}

// Start index of a cursor: negative ones start at 0, ones past the end at the
// last element (whose page is sure to exist).
inline int32_t ClampStart(int32_t start, int32_t count) {
  if (start < 0) return 0;
  // With a count of 0 this gives -1 for a start of 0; CursorOpen tests the count before it uses
  // the position.
  return start < count ? start : count - 1;
}

}  // namespace

// The array is cleared before the size is checked, so a refused size leaves it zeroed. Sizes are
// rounded up to a multiple of 8, 12 to 16 for example, and an element must fit in one page.
int Coll_PagedArrayInit(PagedArray* array, int32_t element_size) {
  *array = PagedArray{};
  if (element_size < 1 || element_size > COLL_PAGE_SIZE) return 0;
  int32_t rounded = (element_size + 7) & ~7;
  int32_t per_page = COLL_PAGE_SIZE / rounded;
  array->element_size = static_cast<int16_t>(element_size);
  array->rounded_size = static_cast<int16_t>(rounded);
  array->per_page = static_cast<int16_t>(per_page);
  // What is left at the end of a page when no further whole element fits. If a page had 4096
  // bytes, elements of 24 would go in 170 times and leave 16.
  array->slack_per_page = static_cast<int16_t>(COLL_PAGE_SIZE - per_page * rounded);
  return Coll_PagedStoreInit(&array->store);
}

void Coll_PagedArrayFree(PagedArray* array) {
  Coll_PagedStoreFree(&array->store);
  array->count = 0;
}

// Adds the unused tail of each full page that comes before the index, so no element crosses a page
// boundary. With 24-byte elements and 4096-byte pages, index 169 is at 4056 and index 170 at 16 +
// 4080 = 4096, the start of the next page.
int32_t Coll_PagedArrayPos(const PagedArray* array, int32_t index) {
  return (index / array->per_page) * array->slack_per_page + index * array->rounded_size;
}

// The new element's index is the old count, so the position must be computed before AddSlot raises
// it.
void* Coll_PagedArrayAddSlot(PagedArray* array) {
  return AddSlot(&array->store, &array->count, Coll_PagedArrayPos(array, array->count));
}

int32_t Coll_PagedArrayAppend(PagedArray* array, const void* source) {
  void* slot = Coll_PagedArrayAddSlot(array);
  if (slot == nullptr) return -1;
  // A null source still adds the element, but its bytes are not set here.
  if (source) Mem_Copy(slot, source, array->element_size);
  return array->count - 1;
}

int32_t Coll_PagedArrayAppendWord(PagedArray* array, uint32_t value) {
  void* slot = Coll_PagedArrayAddSlot(array);
  if (slot == nullptr) return -1;
  std::memcpy(slot, &value, sizeof(value));  // slots are at least 8 bytes
  return array->count - 1;
}

void Coll_PagedArrayPop(PagedArray* array) {
  if (array->count <= 0) return;
  Pop(&array->store, &array->count, Coll_PagedArrayPos(array, array->count - 1));
}

// Copies element_size bytes, not the rounded size. The index must be below the count and not
// negative.
void Coll_PagedArrayGet(const PagedArray* array, int32_t index, void* destination) {
  Mem_Copy(destination, Coll_PagedStorePeek(&array->store, Coll_PagedArrayPos(array, index)),
           array->element_size);
}

void Coll_PagedArraySet(PagedArray* array, int32_t index, const void* source) {
  Mem_Copy(Coll_PagedStorePeek(&array->store, Coll_PagedArrayPos(array, index)), source,
           array->element_size);
}

uint32_t Coll_PagedArrayGetWord(const PagedArray* array, int32_t index) {
  uint32_t value;
  std::memcpy(&value, Coll_PagedStorePeek(&array->store, Coll_PagedArrayPos(array, index)),
              sizeof(value));
  return value;
}

void Coll_PagedArraySetWord(PagedArray* array, int32_t index, uint32_t value) {
  std::memcpy(Coll_PagedStorePeek(&array->store, Coll_PagedArrayPos(array, index)), &value,
              sizeof(value));
}

int32_t Coll_PagedArrayCursorOpen(PagedArray* array, int32_t start, PagedArrayCursor* cursor) {
  start = ClampStart(start, array->count);
  return CursorOpen(&array->store, array->count, start, Coll_PagedArrayPos(array, start), cursor);
}

void* Coll_PagedArrayCursorSeek(PagedArray* array, int32_t index, PagedArrayCursor* cursor) {
  // A refused index leaves the cursor as it was, with its page still locked.
  if (index < 0 || index >= array->count) return nullptr;
  return CursorSeek(&array->store, index, Coll_PagedArrayPos(array, index), cursor);
}

void Coll_PagedArrayCursorClose(PagedArray*, PagedArrayCursor* cursor) {
  CursorClose(cursor);
}

int Coll_Pow2ArrayInit(Pow2Array* array, int32_t element_size) {
  *array = Pow2Array{};
  if (element_size < 1 || element_size > COLL_PAGE_SIZE) return 0;
  // Finds the smallest power of two that holds the element, but at least 2 bytes: size 1 gives
  // shift 1, size 4 gives 2 and size 5 gives 3.
  int16_t shift = 1;
  while ((element_size - 1) >> shift) shift++;
  array->element_size = static_cast<int16_t>(element_size);
  array->shift = shift;
  return Coll_PagedStoreInit(&array->store);
}

void Coll_Pow2ArrayFree(Pow2Array* array) {
  Coll_PagedStoreFree(&array->store);
  array->count = 0;
}

// Slots are powers of two, so the position is a plain shift with no tail to add per page, unlike
// Coll_PagedArrayPos. A 5-byte element takes 8 bytes, and index 3 is at 24.
int32_t Coll_Pow2ArrayPos(const Pow2Array* array, int32_t index) {
  return index << array->shift;
}

void* Coll_Pow2ArrayAddSlot(Pow2Array* array) {
  return AddSlot(&array->store, &array->count, Coll_Pow2ArrayPos(array, array->count));
}

int32_t Coll_Pow2ArrayAppend(Pow2Array* array, const void* source) {
  void* slot = Coll_Pow2ArrayAddSlot(array);
  if (slot == nullptr) return -1;
  if (source) Mem_Copy(slot, source, array->element_size);
  return array->count - 1;
}

namespace {

// Bytes of a word that fit a slot: 2-byte slots keep the word's low half, so a
// word never spills into the next slot or past the end of the page.
inline size_t WordBytes(const Pow2Array* array) {
  return array->shift == 1 ? 2 : 4;
}

}  // namespace

int32_t Coll_Pow2ArrayAppendWord(Pow2Array* array, uint32_t value) {
  void* slot = Coll_Pow2ArrayAddSlot(array);
  if (slot == nullptr) return -1;
  std::memcpy(slot, &value, WordBytes(array));
  return array->count - 1;
}

void Coll_Pow2ArrayPop(Pow2Array* array) {
  if (array->count <= 0) return;
  Pop(&array->store, &array->count, Coll_Pow2ArrayPos(array, array->count - 1));
}

void Coll_Pow2ArrayGet(const Pow2Array* array, int32_t index, void* destination) {
  Mem_Copy(destination, Coll_PagedStorePeek(&array->store, Coll_Pow2ArrayPos(array, index)),
           array->element_size);
}

void Coll_Pow2ArraySet(Pow2Array* array, int32_t index, const void* source) {
  Mem_Copy(Coll_PagedStorePeek(&array->store, Coll_Pow2ArrayPos(array, index)), source,
           array->element_size);
}

uint32_t Coll_Pow2ArrayGetWord(const Pow2Array* array, int32_t index) {
  // Starting from 0 clears the upper half when the slot has 2 bytes: 0x12345678 stored there reads
  // back as 0x5678.
  uint32_t value = 0;
  std::memcpy(&value, Coll_PagedStorePeek(&array->store, Coll_Pow2ArrayPos(array, index)),
              WordBytes(array));
  return value;
}

void Coll_Pow2ArraySetWord(Pow2Array* array, int32_t index, uint32_t value) {
  std::memcpy(Coll_PagedStorePeek(&array->store, Coll_Pow2ArrayPos(array, index)), &value,
              WordBytes(array));
}

int32_t Coll_Pow2ArrayCursorOpen(Pow2Array* array, int32_t start, PagedArrayCursor* cursor) {
  start = ClampStart(start, array->count);
  return CursorOpen(&array->store, array->count, start, Coll_Pow2ArrayPos(array, start), cursor);
}

void* Coll_Pow2ArrayCursorSeek(Pow2Array* array, int32_t index, PagedArrayCursor* cursor) {
  if (index < 0 || index >= array->count) return nullptr;
  return CursorSeek(&array->store, index, Coll_Pow2ArrayPos(array, index), cursor);
}

void Coll_Pow2ArrayCursorClose(Pow2Array*, PagedArrayCursor* cursor) {
  CursorClose(cursor);
}

// The initial bytes do not raise high_water, so the first append goes through
// Coll_GrowArraySetCount, which compares the real buffer size.
int Coll_GrowArrayInit(GrowArray* array, int32_t element_size, int32_t initial_bytes) {
  *array = GrowArray{};
  array->element_size = element_size;
  array->granule = 1;
  if (element_size < 1) return 0;
  array->buffer = Mem_NewBuffer(initial_bytes);
  return array->buffer != nullptr;
}

void Coll_GrowArrayFree(GrowArray* array) {
  if (array->buffer) Mem_FreeBuffer(array->buffer);
  array->buffer = nullptr;
  array->count = 0;
  array->high_water = 0;
}

// The buffer and high_water stay, so refilling up to the earlier size needs no allocation.
void Coll_GrowArrayClear(GrowArray* array) {
  array->count = 0;
}

// Must be a power of two, because Coll_GrowArraySetCount rounds with a mask; 0 or less counts as 1
// there.
void Coll_GrowArraySetGranule(GrowArray* array, int32_t bytes) {
  array->granule = bytes;
}

int Coll_GrowArraySetCount(GrowArray* array, int32_t count) {
  int64_t bytes = int64_t{array->element_size} * count;
  int64_t granule = array->granule > 0 ? array->granule : 1;
  // Rounds up to the granule: 10 elements of 12 bytes with a granule of 64 need 120, and (64 +
  // 119) & -64 gives 128. The 64-bit types let the limit be tested after the arithmetic.
  int64_t needed = (granule + bytes - 1) & -granule;
  if (count < 0 || needed > INT32_MAX || array->buffer == nullptr) return 0;
  // The buffer only grows here; a smaller count keeps it. If resizing fails, the count is
  // unchanged.
  if (Mem_BufferSize(array->buffer) < needed &&
      !Mem_ResizeBuffer(array->buffer, static_cast<int32_t>(needed))) {
    return 0;
  }
  array->count = count;
  // The largest count the buffer has been sized for. Coll_GrowArrayAppend relies on it, so code
  // that shrinks the buffer would have to lower it as well.
  if (count > array->high_water) array->high_water = count;
  return 1;
}

// Returns the index of the first new element, or -1 with the count unchanged. A null source adds
// the elements without filling them.
int32_t Coll_GrowArrayAppend(GrowArray* array, const void* source, int32_t n) {
  int32_t old = array->count;
  if (n < 0 || int64_t{old} + n > INT32_MAX) return -1;
  int32_t count = old + n;
  // Up to high_water the buffer is known to be large enough, so the size check is skipped.
  if (count <= array->high_water) {
    array->count = count;
  } else if (!Coll_GrowArraySetCount(array, count)) {
    return -1;
  }
  if (source && n > 0) {
    // SetCount checked that the whole buffer fits 32 bits.
    Mem_Copy(static_cast<uint8_t*>(*array->buffer) + int64_t{old} * array->element_size, source,
             n * array->element_size);
  }
  return old;
}

// The address is taken from the handle on each call, because a resize may have moved the buffer.
// The index is not checked.
void Coll_GrowArrayGet(const GrowArray* array, int32_t index, void* destination) {
  Mem_Copy(destination,
           static_cast<uint8_t*>(*array->buffer) + int64_t{index} * array->element_size,
           array->element_size);
}

void Coll_GrowArraySet(GrowArray* array, int32_t index, const void* source) {
  Mem_Copy(static_cast<uint8_t*>(*array->buffer) + int64_t{index} * array->element_size, source,
           array->element_size);
}

int32_t Coll_GrowArrayLock(GrowArray* array, int32_t, void** out_base) {
  // Nothing is locked for an empty array, so only a nonzero result leaves a lock to be undone.
  if (array->count == 0) {
    *out_base = nullptr;
    return 0;
  }
  *out_base = Mem_LockBuffer(array->buffer);
  return array->count;
}

// The base must be the one Coll_GrowArrayLock gave out, and it serves only as long as that lock is
// held.
void* Coll_GrowArrayElement(const GrowArray* array, int32_t index, void* base) {
  return static_cast<uint8_t*>(base) + int64_t{index} * array->element_size;
}

namespace {

inline SlotList* SourceList(const ListIterator* iter) {
  return static_cast<SlotList*>(iter->source);
}

}  // namespace

// Sets the movement functions but no getter; the two functions below add one. The iterator counts
// as at its end until first is called.
void Coll_SlotListIterInit(SlotList* list, ListIterator* iter) {
  *iter = ListIterator{};
  iter->source = list;
  iter->atEnd = Coll_SlotIterAtEnd;
  iter->first = Coll_SlotIterFirst;
  iter->next = Coll_SlotIterNext;
}

void Coll_SlotListIterPayloads(SlotList* list, ListIterator* iter) {
  Coll_SlotListIterInit(list, iter);
  iter->get = Coll_SlotIterLockPayload;
  iter->release = Coll_SlotIterUnlockPayload;
}

// A word is returned by value and locks nothing, so no release function is set.
void Coll_SlotListIterWords(SlotList* list, ListIterator* iter) {
  Coll_SlotListIterInit(list, iter);
  iter->get = Coll_SlotIterWord;
}

int Coll_SlotIterAtEnd(ListIterator* iter) {
  return iter->current == 0;
}

int Coll_SlotIterFirst(ListIterator* iter) {
  iter->current = SourceList(iter)->head;
  return iter->current != 0;
}

int Coll_SlotIterNext(ListIterator* iter) {
  if (iter->current == 0) return 0;
  // The successor is looked up from the current element, which must therefore still be in the list
  // at this call.
  iter->current = Coll_SlotListNext(SourceList(iter), iter->current);
  return iter->current != 0;
}

// Locks the element's page and returns the address after the element's header. The iterator must
// stand on an element, and the lock lasts until Coll_SlotIterUnlockPayload.
uintptr_t Coll_SlotIterLockPayload(ListIterator* iter) {
  SlotList* list = SourceList(iter);
  auto* element =
      static_cast<uint8_t*>(Coll_PagedStoreLock(&list->pool.store, iter->current, nullptr));
  return reinterpret_cast<uintptr_t>(element + list->pool.header_size);
}

void Coll_SlotIterUnlockPayload(ListIterator* iter) {
  SlotList* list = SourceList(iter);
  // The page is worked out again from the current position, so the release must come before the
  // iterator moves; otherwise another page could be unlocked.
  Mem_UnlockHandle(list->pool.store.pages[iter->current >> COLL_PAGE_SHIFT]);
}

uintptr_t Coll_SlotIterWord(ListIterator* iter) {
  return Coll_SlotGetWord(&SourceList(iter)->pool, iter->current);
}

// The set uses the caller's bytes without copying them, so they must outlive it. A negative count
// becomes an empty set, for which each operation returns 0.
void Coll_BitSetInit(BitSet* set, uint8_t* bytes, int32_t byte_count) {
  if (byte_count < 0) byte_count = 0;
  Mem_Set(bytes, 0, byte_count);
  set->bytes = bytes;
  set->bit_count = byte_count * 8;
}

// Testing returns the bit, while setting and clearing return 1 only if the bit changed. An index
// out of range returns 0, just like a bit that is clear.
int Coll_BitSetOp(BitSet* set, int32_t index, int operation) {
  if (index < 0 || index >= set->bit_count) return 0;
  // Index 10 is in byte 1 under the mask 4, as bits are numbered from the lowest up.
  uint8_t& byte = set->bytes[index >> 3];
  uint8_t bit = static_cast<uint8_t>(1u << (index & 7));
  switch (operation) {
    case COLL_BIT_TEST:
      return (byte & bit) != 0;
    case COLL_BIT_SET:
      if (byte & bit) return 0;
      byte |= bit;
      return 1;
    case COLL_BIT_CLEAR:
      if (!(byte & bit)) return 0;
      byte &= static_cast<uint8_t>(~bit);
      return 1;
    default:
      return 0;
  }
}
