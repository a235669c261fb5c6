// The script heap: slot pools, object records, locks, the write barrier and
// the two-generation mark-and-sweep collector.
#include "script/heap.h"

#include <cstring>

#include "base/bytes.h"
#include "script/jsstring.h"
#include "script/runtime.h"

// Slot pools. Every page begins with {i32 slots in use, i32 offset of its
// first free slot}; a page whose slots are all free goes back to the heap,
// leaving a hole in the table that the next new page fills.

namespace {

struct PageHeader {
  int32_t used;  // slots in use on the page
  int32_t free;  // offset of the first free slot, 0 when the page is full
};

PageHeader* HeaderOf(const JsSlotPool* pool, char* page) {
  return reinterpret_cast<PageHeader*>(page + pool->header);
}

int32_t& MirrorIndexOf(char* page) {
  return *reinterpret_cast<int32_t*>(page + JS_POOL_MIRROR_INDEX);
}

int32_t RoomyWords(int32_t capacity) {
  return (capacity + 63) / 64;
}

void MarkRoomy(JsSlotPool* pool, int32_t index) {
  pool->roomy[index >> 6] |= uint64_t{1} << (index & 63);
}

void ClearRoomy(JsSlotPool* pool, int32_t index) {
  pool->roomy[index >> 6] &= ~(uint64_t{1} << (index & 63));
}

// The first table entry at or after `index` whose page has a free slot, or
// the table's end.
int32_t FirstRoomy(const JsSlotPool* pool, int32_t index) {
  const int32_t words = RoomyWords(pool->page_count);
  for (int32_t w = index >> 6; w < words; ++w) {
    uint64_t bits = pool->roomy[w];
    if (w == index >> 6) bits &= ~uint64_t{0} << (index & 63);
    if (bits != 0) return w * 64 + __builtin_ctzll(bits);
  }
  return pool->page_count;
}

// A table entry for a new page: `index` when it is a hole or the end (the
// table grows), else 0.
int TableRoom(JsSlotPool* pool, int32_t index) {
  if (index != pool->page_count) return 1;
  if (pool->page_count >= JS_POOL_MAX_PAGES) return 0;
  if (pool->page_count == pool->page_capacity) {
    int32_t capacity = pool->page_capacity * 2;
    const int32_t words = RoomyWords(pool->page_capacity);
    void* roomy = Mem_Realloc(pool->roomy, RoomyWords(capacity) * int32_t{sizeof(uint64_t)});
    if (roomy == nullptr) return 0;
    pool->roomy = static_cast<uint64_t*>(roomy);
    Mem_Set(pool->roomy + words, 0, size_t(RoomyWords(capacity) - words) * sizeof(uint64_t));
    void* pages = Mem_Realloc(pool->pages, capacity * int32_t{sizeof(char*)});
    if (pages == nullptr) return 0;
    pool->pages = static_cast<char**>(pages);
    pool->page_capacity = capacity;
  }
  return 1;
}

// Puts `page` in the table at `index` (a hole or the end, with room).
void TakeEntry(JsSlotPool* pool, int32_t index, char* page) {
  if (index == pool->page_count) {
    ++pool->page_count;
  } else {
    --pool->holes;
  }
  pool->pages[index] = page;
}

// The first hole of the table, or its end.
int32_t FreeEntry(const JsSlotPool* pool) {
  int32_t index = 0;
  if (pool->holes == 0) return pool->page_count;
  while (pool->pages[index] != nullptr) ++index;
  return index;
}

// Lists another pool's page in the mirror's table; its index there, or -1.
// The header the mirror reads says full and in use.
int32_t Adopt(JsSlotPool* mirror, char* page) {
  const int32_t index = FreeEntry(mirror);
  if (!TableRoom(mirror, index)) return -1;
  TakeEntry(mirror, index, page);
  ++mirror->adopted;
  PageHeader* seen = HeaderOf(mirror, page);
  seen->used = 1;
  seen->free = 0;
  return index;
}

// Takes a page of the pool out of its mirror's table before it is freed.
void Disown(JsSlotPool* pool, char* page) {
  if (pool->mirror == nullptr) return;
  pool->mirror->pages[MirrorIndexOf(page)] = nullptr;
  ++pool->mirror->holes;
  --pool->mirror->adopted;
}

// The offset of the last slot of a page.
int32_t LastOffset(const JsSlotPool* pool) {
  int32_t last = JS_POOL_PAGE - pool->slot_size;
  return last - (last - pool->first) % pool->slot_size;
}

// Makes a page at table index `index` (a hole or the end) with every slot
// on its free list in ascending order.
int NewPage(JsSlotPool* pool, int32_t index) {
  if (!TableRoom(pool, index)) return 0;
  char* page = static_cast<char*>(Mem_AllocZeroed(JS_POOL_PAGE));
  if (page == nullptr) return 0;
  if (pool->mirror != nullptr) {
    const int32_t mirrored = Adopt(pool->mirror, page);
    if (mirrored < 0) {
      Mem_Free(page);
      return 0;
    }
    MirrorIndexOf(page) = mirrored;
  }
  int32_t next = 0;
  for (int32_t offset = LastOffset(pool); offset >= pool->first;
       offset -= pool->slot_size) {
    *reinterpret_cast<int32_t*>(page + offset) = next;
    next = offset;
  }
  HeaderOf(pool, page)->free = next;
  TakeEntry(pool, index, page);
  MarkRoomy(pool, index);
  ++pool->empty;
  ++pool->pages_made;
  return 1;
}

}  // namespace

int Js_SlotPoolInit(JsSlotPool* pool, int32_t slot_size) {
  Mem_Set(pool, 0, sizeof *pool);
  pool->slot_size = (slot_size + 7) & ~7;
  pool->first = pool->slot_size % 64 == 0 ? 64 : JS_POOL_FIRST_OFFSET;
  pool->page_capacity = 16;
  pool->pages = static_cast<char**>(Mem_Alloc(pool->page_capacity * int32_t{sizeof(char*)}));
  pool->roomy = static_cast<uint64_t*>(
      Mem_AllocZeroed(RoomyWords(pool->page_capacity) * int32_t{sizeof(uint64_t)}));
  if (pool->pages != nullptr && pool->roomy != nullptr) return 1;
  Mem_Free(pool->pages);
  Mem_Free(pool->roomy);
  Mem_Set(pool, 0, sizeof *pool);
  return 0;
}

void Js_SlotPoolSetMirror(JsSlotPool* pool, JsSlotPool* mirror) {
  pool->mirror = mirror;
  pool->header = mirror != nullptr ? JS_POOL_FIRST_OFFSET : 0;
  if (pool->slot_size % 64 != 0) {
    pool->first = mirror != nullptr ? JS_POOL_MIRRORED_FIRST_OFFSET : JS_POOL_FIRST_OFFSET;
  }
}

void Js_SlotPoolTerm(JsSlotPool* pool) {
  // Adopted pages belong to the pool that lists them here: it has ended
  // first and taken them out.
  for (int32_t i = 0; i < pool->page_count; ++i) {
    if (pool->pages[i] == nullptr) continue;
    Disown(pool, pool->pages[i]);
    Mem_Free(pool->pages[i]);
  }
  if (pool->pages != nullptr) Mem_Free(pool->pages);
  if (pool->roomy != nullptr) Mem_Free(pool->roomy);
  Mem_Set(pool, 0, sizeof *pool);
}

int32_t Js_SlotAlloc(JsSlotPool* pool) {
  // The first page with room at or after the hint, else the first hole, else
  // a new page at the end.
  int32_t index = FirstRoomy(pool, pool->room);
  if (index == pool->page_count) {
    index = FreeEntry(pool);
    if (!NewPage(pool, index)) return 0;
  }
  pool->room = index;
  char* page = pool->pages[index];
  PageHeader* header = HeaderOf(pool, page);
  int32_t offset = header->free;
  char* slot = page + offset;
  header->free = *reinterpret_cast<int32_t*>(slot);
  if (header->free == 0) {
    ClearRoomy(pool, index);
  } else {
    __builtin_prefetch(page + header->free, 1);  // most often the next slot taken
  }
  if (header->used++ == 0 && pool->empty > 0) --pool->empty;
  std::memset(slot, 0, size_t(pool->slot_size));
  ++pool->used;
  return (index << 12) | offset;
}

void Js_SlotFree(JsSlotPool* pool, int32_t position) {
  int32_t index = position >> 12;
  char* page = pool->pages[index];
  PageHeader* header = HeaderOf(pool, page);
  char* slot = page + (position & (JS_POOL_PAGE - 1));
  std::memset(slot, 0, size_t(pool->slot_size));
  *reinterpret_cast<int32_t*>(slot) = header->free;
  header->free = position & (JS_POOL_PAGE - 1);
  MarkRoomy(pool, index);
  --pool->used;
  if (--header->used == 0) ++pool->empty;
  if (index < pool->room) pool->room = index;
}

void Js_SlotPoolTrim(JsSlotPool* pool, int32_t keep) {
  for (int32_t index = pool->page_count - 1; index >= 0 && pool->empty > keep; --index) {
    char* page = pool->pages[index];
    if (page == nullptr || HeaderOf(pool, page)->used != 0) continue;
    Disown(pool, page);
    Mem_Free(page);
    pool->pages[index] = nullptr;
    ClearRoomy(pool, index);
    ++pool->holes;
    --pool->empty;
  }
}

namespace {

// Calls fn(position, record) for every live object, in position order. fn
// may free the object, and with it its page.
template <typename Fn>
void ForEachObject(ScriptRuntime* runtime, Fn fn) {
  JsSlotPool* pool = &runtime->heap.objects;
  for (int32_t page = 0; page < pool->page_count; ++page) {
    // Pages kept empty for the next burst hold no object.
    if (pool->pages[page] == nullptr || HeaderOf(pool, pool->pages[page])->used == 0) continue;
    for (int32_t offset = pool->first;
         pool->pages[page] != nullptr && offset + pool->slot_size <= JS_POOL_PAGE;
         offset += pool->slot_size) {
      JsObject object = (page << 12) | offset;
      JsObjectRecord* record = Js_ObjectRecord(runtime, object);
      if (record->generation != 0) fn(object, record);
    }
  }
}

int GrowGrayStack(JsHeap* heap) {
  int32_t capacity = heap->gray_capacity < 64 ? 64 : heap->gray_capacity * 2;
  void* gray = Mem_Realloc(heap->gray, capacity * int32_t{sizeof(JsObject)});
  if (gray == nullptr) {
    // A doubling can fail where one more element fits.
    capacity = heap->gray_capacity + 1;
    gray = Mem_Realloc(heap->gray, capacity * int32_t{sizeof(JsObject)});
    if (gray == nullptr) return 0;
  }
  heap->gray = static_cast<JsObject*>(gray);
  heap->gray_capacity = capacity;
  return 1;
}

}  // namespace

void Js_HeapTrace(ScriptRuntime*, JsObject, const char*) {}

namespace {
int g_collect_stress = 0;  // stress mode for runtimes made from now on
}  // namespace

void Js_SetCollectStress(int on) {
  g_collect_stress = on != 0;
}

// Objects.

namespace {

// Bytes of strings and element blocks made after which object creation
// collects at the least (see YoungBytesOver): half a megabyte kept a program
// that cuts a text into words and drops them at a third less than the
// population alone, for about no more work.
constexpr int64_t kYoungBytes = int64_t{1} << 19;

// The bytes of strings and dense element blocks made since the last
// collection.
int64_t YoungBytes(const JsHeap* heap) {
  return Js_StringBytesMade() + heap->element_bytes_made - heap->bytes_at_gc;
}

// Whether so many bytes of strings and element blocks were made since the
// last collection that dead objects may be holding much of them: the object
// count alone lets a few dead arrays keep a great many strings (their
// elements) until objects enough are made. The allowance grows with the
// population, so that a program keeping many objects alive is not marked
// over and over for the text it makes.
bool YoungBytesOver(const JsHeap* heap) {
  const int64_t allowance = int64_t{heap->live_after_gc} * 128;
  return YoungBytes(heap) > (allowance > kYoungBytes ? allowance : kYoungBytes);
}

}  // namespace

JsObject Js_NewObjectRecord(ScriptRuntime* runtime, ScriptEnvironment*, int generation) {
  JsHeap* heap = &runtime->heap;
  if (heap->live >= heap->gray_capacity && !GrowGrayStack(heap)) return 0;
  int collected = 0;
  if (heap->stress || heap->live > (heap->live_after_gc + 128) * 2 || YoungBytesOver(heap)) {
    heap->automatic = 1;
    Js_CollectGarbage(runtime, JS_GEN_YOUNG);
    collected = 1;
  }
  JsObject object = Js_SlotAlloc(&heap->objects);
  if (object == 0 && !collected) {
    Js_CollectGarbage(runtime, JS_GEN_YOUNG);
    object = Js_SlotAlloc(&heap->objects);
  }
  if (object == 0) return 0;
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  record->value = Js_Undefined();
  record->lock = 1;
  record->generation = static_cast<int16_t>(generation);
  record->youngest = JS_GEN_NONE;
  record->page_offset = static_cast<uint16_t>(object & (JS_POOL_PAGE - 1));
  record->mark = static_cast<uint8_t>(heap->collecting);  // a finalizer's object survives the sweep
  ++heap->live;
  Js_HeapTrace(runtime, object, "new");
  return object;
}

JsObject Js_NewObject(ScriptContext* context, int generation) {
  JsObject object = Js_NewObjectRecord(context->runtime, context->environment, generation);
  if (object == 0) Js_AbortScript(context);
  return object;
}

JsObject Js_NewPlainObject(ScriptContext* context, int generation) {
  JsObject object = Js_NewObject(context, generation);
  if (object == 0) return 0;
  Js_SetClassOps(context->runtime, object, &js_object_class);
  if (context->environment != nullptr) {
    Js_SetPrototype(context->runtime, object, context->environment->prototypes[0]);
  }
  return object;
}

int32_t Js_AdjustLock(ScriptRuntime* runtime, JsObject object, int32_t delta) {
  if (object == 0) return -1;
  Js_HeapTrace(runtime, object, delta > 0 ? "gc lock" : "gc unlock");
  return Js_AdjustHeapLock(&runtime->heap, object, delta);
}

int Js_IsLockedObject(const ScriptRuntime* runtime, JsObject object) {
  const JsSlotPool* pool = &runtime->heap.objects;
  if (object <= 0) return 0;
  const int32_t index = object >> 12;
  const int32_t offset = object & (JS_POOL_PAGE - 1);
  if (index >= pool->page_count || pool->pages[index] == nullptr) return 0;
  if (offset < pool->first || (offset - pool->first) % pool->slot_size != 0 ||
      offset + pool->slot_size > JS_POOL_PAGE)
    return 0;
  const JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  return record->generation != 0 && record->page_offset == offset && record->lock > 0 ? 1 : 0;
}

void Js_GetInternalValue(ScriptRuntime* runtime, JsObject object, JsValue* out) {
  *out = Js_ObjectRecord(runtime, object)->value;
}

void Js_SetInternalValue(ScriptRuntime* runtime, JsObject object, const JsValue* value) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  record->value = *value;
  if (value->tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(runtime, object, record, value->word);
}

JsObject Js_GetPrototype(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->prototype;
}

void Js_SetPrototype(ScriptRuntime* runtime, JsObject object, JsObject prototype) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  record->prototype = prototype;
  Js_Restamp(runtime, record);
  Js_WriteBarrierOnRecord(runtime, object, record, prototype);
}

MemHandle Js_GetScopeChain(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->scope;
}

void Js_SetScopeChain(ScriptRuntime* runtime, JsObject object, MemHandle scope) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  record->scope = scope;
  for (MemHandle node = scope; node != nullptr; node = Js_ScopeNext(node)) {
    Js_WriteBarrierOnRecord(runtime, object, record, Js_ScopeObject(node));
  }
}

const JsClassOps* Js_GetClassOps(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->ops;
}

void Js_SetClassOps(ScriptRuntime* runtime, JsObject object, const JsClassOps* ops) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  record->ops = ops;
  Js_Restamp(runtime, record);
}

int Js_GetMark(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->mark;
}

void Js_SetMark(ScriptRuntime* runtime, JsObject object, int mark) {
  Js_ObjectRecord(runtime, object)->mark = static_cast<uint8_t>(mark);
}

void Js_SetObjectFlags(ScriptRuntime* runtime, JsObject object, int flags) {
  Js_ObjectRecord(runtime, object)->flags |= static_cast<uint8_t>(flags);
}

void Js_WriteBarrier(ScriptRuntime* runtime, JsObject parent, JsObject child) {
  Js_WriteBarrierOnRecord(runtime, parent, Js_ObjectRecord(runtime, parent), child);
}

void Js_WriteBarrierOnRecord(ScriptRuntime* runtime, JsObject parent, JsObjectRecord* record,
                             JsObject child) {
  if (child == 0) return;
  int16_t generation = Js_ObjectRecord(runtime, child)->generation;
  if (generation < record->youngest) {
    record->youngest = generation;
    Js_HeapTrace(runtime, parent, "write barrier parent");
    Js_HeapTrace(runtime, child, "write barrier child");
  }
}

namespace {

void FreeObject(ScriptRuntime* runtime, JsObject object, bool all) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  if (record->ops != nullptr && record->ops->finalize != nullptr) {
    record->ops->finalize(runtime, object);
  }
  if (all) {
    Js_FreePropertiesUnhashed(runtime, object);
  } else {
    Js_FreeProperties(runtime, object);  // and their cache entries
  }
  if (record->scope != nullptr) Js_ReleaseScope(record->scope, -1);
  Js_SlotFree(&runtime->heap.objects, object);
  --runtime->heap.live;
  Js_HeapTrace(runtime, object, "finalize");
}

}  // namespace

void Js_FreeObject(ScriptRuntime* runtime, JsObject object) {
  FreeObject(runtime, object, false);
}

void Js_ResetObject(ScriptRuntime* runtime, JsObject object, int finalize) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  if (finalize && record->ops != nullptr && record->ops->finalize != nullptr) {
    record->ops->finalize(runtime, object);
  }
  record->prototype = 0;
  record->ops = &js_object_class;
  Js_Restamp(runtime, record);
}

void Js_RenewStamps(ScriptRuntime* runtime) {
  Js_ClearChainCache(&runtime->properties);
  runtime->properties.stamps = 1;  // 0 is no object's stamp
  ForEachObject(runtime, [runtime](JsObject, JsObjectRecord* record) {
    if (record->flags & JS_OBJ_CHAIN_CACHED) record->stamp = ++runtime->properties.stamps;
  });
}

void Js_FreeAllObjects(ScriptRuntime* runtime) {
  JsSlotPool* pool = &runtime->heap.objects;
  for (int32_t page = pool->page_count - 1; page >= 0; --page) {
    for (int32_t offset = LastOffset(pool);
         pool->pages[page] != nullptr && offset >= pool->first;
         offset -= pool->slot_size) {
      JsObject object = (page << 12) | offset;
      if (Js_ObjectRecord(runtime, object)->generation != 0) FreeObject(runtime, object, true);
    }
  }
  // Every record has gone with its object. Meanwhile a finalizer reads
  // internal values only: a record freed unhashed ends its chain early.
  Js_EmptyPropertyHash(runtime);
}

// Marking.

void Js_PushGray(ScriptRuntime* runtime, JsObject object) {
  JsHeap* heap = &runtime->heap;
  // Every object is pushed at most once per collection, so the stack, never
  // smaller than the live count, has room; a trace operation that pushes an
  // object twice gets the room made rather than a write past the end.
  if (heap->gray_count >= heap->gray_capacity && !GrowGrayStack(heap)) return;
  heap->gray[heap->gray_count++] = object;
}

namespace {

void GrayNow(ScriptRuntime* runtime, JsObject object) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  if (record->mark != 0 || record->generation == 0) return;
  // An array's elements are traced when it is scanned, soon after.
  if (record->value.tag == JS_TAG_ELEMENTS) __builtin_prefetch(record->value.native);
  record->mark = 1;
  Js_PushGray(runtime, object);
  Js_HeapTrace(runtime, object, "gc set gray");
}

// Grays the objects still waiting for their records, the oldest first.
void GrayPending(ScriptRuntime* runtime) {
  JsHeap* heap = &runtime->heap;
  const int32_t count = heap->pending_count;
  const int32_t first = count < JS_GRAY_PENDING ? 0 : heap->pending_next;
  heap->pending_count = 0;
  heap->pending_next = 0;
  for (int32_t i = 0; i < count; ++i) {
    GrayNow(runtime, heap->pending[(first + i) % JS_GRAY_PENDING]);
  }
}

}  // namespace

void Js_GrayObject(ScriptRuntime* runtime, JsObject object) {
  if (object == 0) return;
  JsHeap* heap = &runtime->heap;
  if (!heap->collecting || heap->objects.page_count < heap->pending_from) {
    GrayNow(runtime, object);
    return;
  }
  // The record is fetched now and looked at JS_GRAY_PENDING objects later:
  // a large heap's records are seldom in the cache, and the marker would
  // otherwise wait for each in turn.
  const char* record = static_cast<const char*>(Js_SlotAddress(&heap->objects, object));
  __builtin_prefetch(record);
  __builtin_prefetch(record + sizeof(JsObjectRecord) - 1);
  if (heap->pending_count < JS_GRAY_PENDING) {
    heap->pending[heap->pending_count++] = object;
    return;
  }
  const int32_t at = heap->pending_next;
  const JsObject oldest = heap->pending[at];
  heap->pending[at] = object;
  heap->pending_next = (at + 1) % JS_GRAY_PENDING;
  GrayNow(runtime, oldest);
}

void Js_GrayValue(ScriptRuntime* runtime, const JsValue* value) {
  if (value->tag == JS_TAG_OBJECT) Js_GrayObject(runtime, value->word);
}

namespace {

void ScanObject(ScriptRuntime* runtime, JsObject object) {
  JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  const JsPropertyPool* pool = &runtime->properties;
  for (int32_t p = record->properties.first; p != 0;) {
    const JsPropertyRecord* property = Js_OwnRecordAt(pool, record, p);
    if (!(property->attributes & JS_ATTR_DELETED)) Js_GrayValue(runtime, &property->value);
    p = property->next;
  }
  if (record->flags & JS_OBJ_MARK_INTERNAL) Js_GrayValue(runtime, &record->value);
  Js_GrayObject(runtime, record->prototype);
  if (record->ops != nullptr && record->ops->trace != nullptr) record->ops->trace(runtime, object);
  for (MemHandle node = record->scope; node != nullptr; node = Js_ScopeNext(node)) {
    Js_GrayObject(runtime, Js_ScopeObject(node));
  }
  Js_HeapTrace(runtime, object, "gc mark black");
}

// A high-water mark that loses an eighth unless `held` is higher. A
// collection that object creation brought about loses an eighth of what the
// pool held before it instead, so the loss follows the work done since the
// last one: a program whose population falls and rises again runs many
// small collections on the way up (each at twice the last survivors), and a
// mark that lost an eighth of itself at each of them gave its pages back
// just before they were needed again. A program that has shrunk for good
// still returns them, after about eight times the mark's worth of collected
// pages, and a collection asked for from outside (the host at rest, a
// low-memory pass) returns them at the old pace.
int32_t Decayed(int32_t peak, int32_t held, bool automatic) {
  int32_t decayed = peak - ((automatic ? held : peak) + 7) / 8;
  return held > decayed ? held : decayed;
}

int32_t PagesHeld(const JsSlotPool* pool) {
  return pool->page_count - pool->holes - pool->adopted;
}

// Pages with a slot in use. Collections free nearly every slot that goes,
// so before one this is about the most pages the pool has needed since the
// last.
int32_t PagesInUse(const JsSlotPool* pool) {
  return PagesHeld(pool) - pool->empty;
}

// The empty pages a trim leaves: at least `keep`, and as many as let the
// pool still hold `peak` pages.
int32_t EmptyToKeep(const JsSlotPool* pool, int32_t keep, int32_t peak) {
  int32_t in_use = PagesInUse(pool);
  return peak - in_use > keep ? peak - in_use : keep;
}

// Frees the objects left white, a page at a time: the element blocks of a
// page's dead arrays and the property records in the dead objects' slots
// are fetched together first, so that freeing them waits for one fetch
// rather than one each.
void SweepObjects(ScriptRuntime* runtime) {
  JsSlotPool* pool = &runtime->heap.objects;
  JsObject dead[int32_t{JS_POOL_PAGE} / int32_t{JS_OBJECT_SLOT_SIZE} + 1];
  for (int32_t page = 0; page < pool->page_count; ++page) {
    if (pool->pages[page] == nullptr || HeaderOf(pool, pool->pages[page])->used == 0) continue;
    int32_t count = 0;
    for (int32_t offset = pool->first; offset + pool->slot_size <= JS_POOL_PAGE;
         offset += pool->slot_size) {
      const JsObject object = (page << 12) | offset;
      const JsObjectRecord* record = Js_ObjectRecord(runtime, object);
      if (record->generation == 0 || record->mark != 0) continue;
      if (record->value.tag == JS_TAG_ELEMENTS) __builtin_prefetch(record->value.native);
      // The rest of the slot, its first property records, which freeing
      // reads and clears.
      const char* rest = reinterpret_cast<const char*>(record + 1);
      __builtin_prefetch(rest + 32, 1);
      __builtin_prefetch(rest + pool->slot_size - int32_t{sizeof(JsObjectRecord)} - 1, 1);
      dead[count++] = object;
    }
    for (int32_t i = 0; i < count; ++i) Js_FreeObject(runtime, dead[i]);
  }
}

}  // namespace

uint32_t Js_CollectGarbage(ScriptRuntime* runtime, int level) {
  uint32_t flags = runtime->flags;
  JsHeap* heap = &runtime->heap;
  if (heap->collecting || heap->gray == nullptr) {
    if (!heap->collecting) heap->automatic = 0;
    runtime->flags &= ~JS_RT_COLLECT_WANTED;
    return flags;
  }
  heap->collecting = 1;
  ++heap->collections;
  // Its entries are checked before use; emptied all the same, so that none
  // outlives the objects it names by long.
  Js_ClearChainCache(&runtime->properties);
  heap->gray_count = 0;
  const int32_t object_pages_before = PagesInUse(&heap->objects);
  const int32_t property_pages_before = PagesInUse(&runtime->properties.slots);

  // Colour every object: old ones black unless they reference the collected
  // generation, candidates gray when locked or kept by their class.
  ForEachObject(runtime, [&](JsObject object, JsObjectRecord* record) {
    if (record->generation > level) {
      record->mark = 1;
      if (record->youngest <= level) Js_PushGray(runtime, object);
    } else if (record->lock != 0 || (record->ops != nullptr && record->ops->keep_alive != nullptr &&
                                     record->ops->keep_alive(runtime, object))) {
      record->mark = 1;
      Js_PushGray(runtime, object);
    } else {
      record->mark = 0;
    }
  });

  // The value stacks of contexts with code loaded are roots.
  for (ScriptContext* context = runtime->contexts; context != nullptr; context = context->next) {
    if (context->frame.kind == JS_FRAME_NONE) continue;
    void* base = nullptr;
    int32_t count = Coll_GrowArrayLock(&context->stack, 0, &base);
    for (int32_t i = 0; i < count; ++i) {
      Js_GrayValue(runtime, static_cast<JsValue*>(Coll_GrowArrayElement(&context->stack, i, base)));
    }
    if (count > 0) Mem_UnlockBuffer(context->stack.buffer);
  }

  do {
    while (heap->gray_count > 0) ScanObject(runtime, heap->gray[--heap->gray_count]);
    GrayPending(runtime);
  } while (heap->gray_count > 0);

  SweepObjects(runtime);

  heap->live_after_gc = heap->live;
  heap->bytes_at_gc = Js_StringBytesMade() + heap->element_bytes_made;
  // Empty pages go back to the engine heap, except those the population the
  // next automatic collection allows will need; property pages in proportion.
  // A pool also keeps as many pages as it had in use before recent
  // collections (a high-water mark, see Decayed), so a program that makes
  // and drops many objects over and over does not give its pages back and
  // fault them in again at every cycle, while one that has shrunk for good
  // returns them over its next collections.
  const bool automatic = heap->automatic != 0;
  heap->automatic = 0;
  heap->object_peak = Decayed(heap->object_peak, object_pages_before, automatic);
  heap->property_peak = Decayed(heap->property_peak, property_pages_before, automatic);
  int32_t per_page = (JS_POOL_PAGE - heap->objects.first) / heap->objects.slot_size;
  int32_t keep = (heap->live_after_gc + 256) / per_page + 1;
  Js_SlotPoolTrim(&heap->objects, EmptyToKeep(&heap->objects, keep, heap->object_peak));
  Js_SlotPoolTrim(&runtime->properties.slots,
                  EmptyToKeep(&runtime->properties.slots, 2 * keep + 2, heap->property_peak));
  heap->collecting = 0;
  runtime->flags &= ~JS_RT_COLLECT_WANTED;
  return flags;
}

int Js_InitHeap(ScriptRuntime* runtime) {
  JsHeap* heap = &runtime->heap;
  Mem_Set(heap, 0, sizeof *heap);
  heap->live_after_gc = 256;
  heap->pending_from = JS_GRAY_PENDING_FROM;
  heap->bytes_at_gc = Js_StringBytesMade();
  heap->stress = g_collect_stress;
  if (!Js_SlotPoolInit(&heap->objects, JS_OBJECT_SLOT_SIZE)) return 0;
  if (!GrowGrayStack(heap) || !Js_InitProperties(runtime)) {
    if (heap->gray != nullptr) Mem_Free(heap->gray);
    Js_SlotPoolTerm(&heap->objects);
    Mem_Set(heap, 0, sizeof *heap);
    return 0;
  }
  // The records made in an object's slot are read through the property
  // pool's table like any other record.
  Js_SlotPoolSetMirror(&heap->objects, &runtime->properties.slots);
  return 1;
}

void Js_TermHeap(ScriptRuntime* runtime) {
  JsHeap* heap = &runtime->heap;
  if (heap->live > 0) Js_FreeAllObjects(runtime);
  Js_SlotPoolTerm(&heap->objects);  // before the property pool that lists its pages
  Js_TermProperties(runtime);
  if (heap->gray != nullptr) Mem_Free(heap->gray);
  Mem_Set(heap, 0, sizeof *heap);
}
