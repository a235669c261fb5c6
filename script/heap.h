// The script heap: object records in one pool per runtime, addressed by
// handle, kept alive by locks and by reachability, and freed by a
// two-generation mark-and-sweep collector.
//
// Does not: run on a thread of its own, move records (a record's address is
// computed from its handle without locking), or scan objects of the old
// generation in a young collection unless the write barrier recorded that
// they reference young objects.
//
// Generations: 253 for objects scripts create, 254 for the built-in functions
// of the definition tables. Collection level 253 frees only the young
// generation; 254 frees both.
#pragma once

#include <cstdint>

#include "script/value.h"

struct JsClassOps;
struct JsPropertyPool;

enum : int {
  JS_GEN_YOUNG = 253,  // objects scripts create
  JS_GEN_OLD = 254,    // built-in functions of the definition tables
  JS_GEN_NONE = 255,   // "references nothing younger" in the youngest field
};

enum : uint8_t {
  JS_OBJ_MARK_INTERNAL = 1,  // the internal value holds an object to mark
  JS_OBJ_EXPOSED = 2,        // an activation handed out as a value (its arguments object)
  JS_OBJ_READ_ONLY = 4,      // a read-only property was ever stored here (never cleared)
  JS_OBJ_MANY_PROPERTIES = 8,  // had more records than a lookup walks in its own chain: they
                               // are in the property hash from then on (never cleared)
  // A native function asked once whether it is a String method that takes a
  // string primitive as `this` (Js_IsStringMethod), and its answer.
  JS_OBJ_STRING_METHOD_KNOWN = 16,
  JS_OBJ_STRING_METHOD = 32,
  // An entry of the chain cache passed this object: it has a stamp, made
  // anew at each change (Js_Restamp); other objects keep 0 and skip that.
  JS_OBJ_CHAIN_CACHED = 64,
};

// A page pool of fixed-size slots: 4096-byte pages from the engine heap that
// never move; a slot's position is (page index << 12) | offset and is never
// 0. Each page chains its own free slots; empty pages are freed by a trim.
//
// A pool may list its pages in a second pool's table as well (its mirror):
// a slot of such a page then also has a position in the mirror, read
// through the mirror's table like the mirror's own (the object pool's pages
// in the property pool's table give the records in an object's slot a
// property position). The mirror takes those pages for full ones in use and
// never hands out, trims or frees them; their own header comes after the
// header the mirror reads.
struct JsSlotPool {
  char** pages;           // page table of fixed 4096-byte blocks; 0 for a freed page
  int32_t page_count;     // table entries in use, holes included
  int32_t page_capacity;  // entries the table holds
  int32_t slot_size;      // bytes per slot, a multiple of 8
  int32_t room;           // no page below this index has a free slot
  // Bit i (word i >> 6): the page at table entry i has a free slot. Taking
  // a slot looks here rather than at each full page's header in turn: a
  // large pool after a collection has its free slots spread thinly over
  // pages that are not in the cache.
  uint64_t* roomy;
  int32_t holes;          // freed pages whose table entries wait for reuse
  int32_t empty;          // pages with no slot in use, kept for reuse until trimmed
  int32_t used;           // slots handed out
  int32_t pages_made;     // pages ever taken from the engine heap, for tests and statistics
  int32_t first;          // offset of a page's first slot: past the header, on a 64-byte
                          // line where the slots are whole lines (as many fit either way)
  int32_t header;         // offset of the page's own header: 0, or 8 with a mirror
  int32_t adopted;        // entries of this table that are another pool's pages
  JsSlotPool* mirror;     // the pool whose table lists this pool's pages too, or 0
};

// A pool's table holds at most JS_POOL_MAX_PAGES pages (a gigabyte). Slots
// sit on 8-byte boundaries, so a position's low three bits are free: a
// property position with bit 0 set names a record kept in its object's own
// slot (see JS_INLINE_POSITION). A page with a mirror keeps its index in the
// mirror's table at JS_POOL_MIRROR_INDEX.
enum : int32_t {
  JS_POOL_PAGE = 4096,
  JS_POOL_FIRST_OFFSET = 8,
  JS_POOL_MAX_PAGES = 1 << 18,
  JS_POOL_MIRROR_INDEX = 16,
  JS_POOL_MIRRORED_FIRST_OFFSET = 24,
};

inline void* Js_SlotAddress(const JsSlotPool* pool, int32_t position) {
  return pool->pages[position >> 12] + (position & (JS_POOL_PAGE - 1));
}
int Js_SlotPoolInit(JsSlotPool* pool, int32_t slot_size);  // 1, or 0 (no memory)
// Lists the pool's pages in `mirror`'s table as well, from the pool's first
// page on: call it before the pool makes any. A pool with a mirror ends
// before its mirror does.
void Js_SlotPoolSetMirror(JsSlotPool* pool, JsSlotPool* mirror);
void Js_SlotPoolTerm(JsSlotPool* pool);
int32_t Js_SlotAlloc(JsSlotPool* pool);  // position, 0 when out of memory
void Js_SlotFree(JsSlotPool* pool, int32_t position);
// Frees empty pages, from the top of the table down, until at most `keep`
// remain; live slots keep their positions.
void Js_SlotPoolTrim(JsSlotPool* pool, int32_t keep);

// The properties of one object: a chain in insertion order, in the
// runtime's property pool (every object's is the same pool, so the record
// does not hold its address: a 64-byte object record instead of 72).
struct JsPropertyList {
  int32_t first;  // position of the first property record, 0 when none
  int32_t last;   // position of the last property record, 0 when none
};

// One object record; free slots have generation 0.
struct JsObjectRecord {
  JsValue value;              // internal value: wrapped primitive, code, descriptor, host data
  JsPropertyList properties;  // own properties
  JsObject prototype;         // 0 = none
  // Once the chain cache passed the object (JS_OBJ_CHAIN_CACHED): made anew,
  // a number from the runtime's count (Js_Restamp), whenever the object
  // gains or loses a name, changes prototype or class; 0 before. A lookup
  // that found a name up a chain of objects holds while each keeps its stamp.
  uint32_t stamp;
  MemHandle scope;            // scope chain a function closes over; one reference held
  const JsClassOps* ops;      // class operation table; 0 until set
  int32_t lock;               // locks held; a nonzero count makes the object a root
  int16_t generation;         // JS_GEN_YOUNG or JS_GEN_OLD; 0 marks a free slot
  int16_t youngest;           // lowest generation this object was made to reference
  int16_t class_data;         // free for the class (host classes keep their kind here)
  uint8_t mark;               // 0 white, 1 gray or black; valid during a collection
  uint8_t flags;              // JS_OBJ_*
  uint8_t inline_records;     // records made in the object's own slot (JS_INLINE_RECORDS)
  uint8_t spare;
  uint16_t page_offset;       // the object's offset in its pool page: its handle's low 12 bits
};
static_assert(sizeof(JsObjectRecord) == 64, "an object record fills a cache line's worth");

// JS_GRAY_PENDING_FROM: object pool pages from which the marker lets the
// objects it meets wait (a megabyte): a smaller pool is mostly in the
// cache, where waiting is only more work.
enum : int32_t { JS_GRAY_PENDING = 8, JS_GRAY_PENDING_FROM = 256 };

// The heap fields of a runtime.
struct JsHeap {
  JsSlotPool objects;     // object records
  JsObject* gray;         // gray stack (fixed block); never smaller than the live count
  int32_t gray_capacity;  // entries the gray stack holds
  int32_t gray_count;     // entries pushed in the current collection
  // Objects met while marking whose records are being fetched: each is
  // looked at (and grayed) only after this many more, so that the marker
  // waits for several records at once instead of for one after another.
  JsObject pending[JS_GRAY_PENDING];
  int32_t pending_count;  // entries of pending in use
  int32_t pending_next;   // the oldest entry once all are in use: the next one looked at
  int32_t pending_from;   // JS_GRAY_PENDING_FROM; tests lower it
  int32_t live;           // objects alive
  int32_t live_after_gc;  // live count after the last collection; 256 at start
  int32_t collecting;     // 1 while a collection runs (no nested collections)
  int32_t stress;         // 1: collect (young) before every object creation
  int32_t collections;    // collections run, for tests and statistics
  int32_t object_peak;    // pages the object pool used before recent collections, decaying
  int32_t property_peak;  // the same for the property pool
  int32_t automatic;      // 1 while object creation's own collection runs
  // Bytes of dense element blocks made or grown (never falls); with the
  // string bytes made (Js_StringBytesMade) it makes the young-allocation
  // count below.
  int64_t element_bytes_made;
  int64_t bytes_at_gc;    // that count when the last collection ended
};

// Notes a dense element block made or grown by `bytes`.
inline void Js_NoteElementBytes(JsHeap* heap, int64_t bytes) {
  heap->element_bytes_made += bytes;
}

JsObject Js_NewObjectRecord(ScriptRuntime* runtime, ScriptEnvironment* environment, int generation);
JsObject Js_NewObject(ScriptContext* context, int generation);       // aborts on failure
JsObject Js_NewPlainObject(ScriptContext* context, int generation);  // Object class and prototype
int32_t Js_AdjustLock(ScriptRuntime* runtime, JsObject object, int32_t delta);
// 1 when `object` names a live object record of the runtime that holds at
// least one lock: a word handed over from outside the engine (a plug-in's
// answer) is checked with it before it is used as an object.
int Js_IsLockedObject(const ScriptRuntime* runtime, JsObject object);
// The same on a runtime's heap, in line for the call path, which moves the
// locks of a frame's objects on every call and return.
inline int32_t Js_AdjustHeapLock(JsHeap* heap, JsObject object, int32_t delta) {
  if (object == 0) return -1;
  return static_cast<JsObjectRecord*>(Js_SlotAddress(&heap->objects, object))->lock += delta;
}

void Js_GetInternalValue(ScriptRuntime* runtime, JsObject object, JsValue* out);  // borrowed
void Js_SetInternalValue(ScriptRuntime* runtime, JsObject object, const JsValue* value);
JsObject Js_GetPrototype(ScriptRuntime* runtime, JsObject object);
void Js_SetPrototype(ScriptRuntime* runtime, JsObject object, JsObject prototype);
MemHandle Js_GetScopeChain(ScriptRuntime* runtime, JsObject object);
// Takes over one reference on the chain that the caller holds.
void Js_SetScopeChain(ScriptRuntime* runtime, JsObject object, MemHandle scope);
const JsClassOps* Js_GetClassOps(ScriptRuntime* runtime, JsObject object);
void Js_SetClassOps(ScriptRuntime* runtime, JsObject object, const JsClassOps* ops);
int Js_GetMark(ScriptRuntime* runtime, JsObject object);
void Js_SetMark(ScriptRuntime* runtime, JsObject object, int mark);
void Js_SetObjectFlags(ScriptRuntime* runtime, JsObject object, int flags);

void Js_WriteBarrier(ScriptRuntime* runtime, JsObject parent, JsObject child);
void Js_WriteBarrierOnRecord(ScriptRuntime* runtime, JsObject parent, JsObjectRecord* record,
                             JsObject child);

void Js_FreeObject(ScriptRuntime* runtime, JsObject object);
void Js_ResetObject(ScriptRuntime* runtime, JsObject object, int finalize);
void Js_FreeAllObjects(ScriptRuntime* runtime);
// One collection pass at level 253 or 254; answers the runtime flags as they
// were and clears the collection-wanted flag.
uint32_t Js_CollectGarbage(ScriptRuntime* runtime, int level);

// Marking for the trace operations of classes.
void Js_GrayObject(ScriptRuntime* runtime, JsObject object);
void Js_GrayValue(ScriptRuntime* runtime, const JsValue* value);
void Js_PushGray(ScriptRuntime* runtime, JsObject object);

int Js_InitHeap(ScriptRuntime* runtime);  // 1, or 0 with nothing left allocated

// Debugging aid for the check build: when on, runtimes made afterwards
// collect their young generation before every object creation, so that an
// object kept without a lock or a reference is freed at once. Off by default.
void Js_SetCollectStress(int on);
void Js_TermHeap(ScriptRuntime* runtime);

// The collector's debugging trace: every event goes here and nothing happens.
void Js_HeapTrace(ScriptRuntime* runtime, JsObject object, const char* text);
