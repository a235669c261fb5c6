// Script objects: the class operation table every object access goes
// through, the default property storage most classes use (one pool per
// runtime with a hash index and two small caches), the generic operations
// that walk prototype chains, scope chains, delayed property values and the
// core classes: Object, arguments, activation, script and native functions.
//
// Does not: run calls (the call and construct operations of the function
// classes push frames that the interpreter runs), check read-only in the
// default put (Js_PutValue does), or convert string- and number-typed
// assignments (the interpreter converts before it stores).
#pragma once

#include <cstdint>

#include "script/heap.h"
#include "script/value.h"

struct JsValueStack;  // the argument window of a call frame

// Attribute bits of a property.
enum : uint32_t {
  JS_ATTR_READ_ONLY = 1,
  JS_ATTR_DONT_ENUM = 2,
  JS_ATTR_DONT_DELETE = 4,
  JS_ATTR_DELETED = 8,    // tombstone: skipped everywhere, revived by a put
  JS_ATTR_ABSENT = 0x10,  // attribute queries only
  JS_ATTR_STRING_TYPED = 0x20,
  JS_ATTR_NUMBER_TYPED = 0x40,
  JS_ATTR_PROFILE_1 = 0x80,  // definition-table profile bits, stored only
  JS_ATTR_PROFILE_2 = 0x100,
};

// Class numbers of the core and built-in classes.
enum : int {
  JS_CLASS_OBJECT = 0,
  JS_CLASS_ARRAY = 1,
  JS_CLASS_BOOLEAN = 2,
  JS_CLASS_ARGUMENTS = 5,
  JS_CLASS_ACTIVATION = 6,
  JS_CLASS_SCRIPT_FUNCTION = 7,
  JS_CLASS_NATIVE_FUNCTION = 8,
  JS_CLASS_MATH = 9,
  JS_CLASS_NUMBER = 10,
  JS_CLASS_REGEXP = 11,
  JS_CLASS_STRING = 12,
  JS_CLASS_COUNT = 16,
};

// The operation table of a class. Get answers a borrowed copy (no reference
// added); enumerate answers a name with one reference.
struct JsClassOps {
  intptr_t class_number;  // slot 0: JS_CLASS_*, 13-15 for host classes
  // 1: class name text.
  const char* (*name)(ScriptRuntime* runtime, JsObject object);
  // 2: typeof text ("object", "function" for callable classes).
  const char* (*type_of)(ScriptRuntime* runtime, JsObject object);
  // 3: 1 when the object itself has the property; out borrowed.
  int (*get)(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
  // 4: stores (no read-only check); 1, 0 on failure.
  int (*put)(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
             uint32_t attributes);
  // 5: attribute bits, JS_ATTR_ABSENT when absent.
  uint32_t (*query)(ScriptContext* context, JsObject object, StrAtom name);
  // 6: has own property, 1/0.
  int (*has)(ScriptContext* context, JsObject object, StrAtom name);
  // 7: delete: 1 deleted or absent, 0 refused.
  int (*remove)(ScriptContext* context, JsObject object, StrAtom name);
  // 8: 1 when it started a toString/valueOf call, 0 when there is none.
  int (*default_value)(ScriptContext* context, JsObject object, int hint, int attempt);
  // 9: the next enumerable name after the cursor (one reference), or 0.
  StrAtom (*enumerate)(ScriptContext* context, JsObject object, int32_t* cursor);
  // 10: releases what the object holds outside its properties.
  void (*finalize)(ScriptRuntime* runtime, JsObject object);
  // 11: construct, 1/0; 0 in the slot: not a constructor.
  int (*construct)(ScriptContext* context, JsObject new_object, JsObject function,
                   JsValueStack* arguments);
  // 12: call, 1/0; 0 in the slot: not callable.
  int (*call)(ScriptContext* context, JsObject self, JsObject function, JsValueStack* arguments);
  // 13: instanceof, 1/0.
  int (*has_instance)(ScriptContext* context, JsObject function, const JsValue* value);
  // 14: nonzero keeps an unlocked object through a collection.
  int (*keep_alive)(ScriptRuntime* runtime, JsObject object);
  // 15: grays the objects held outside properties.
  void (*trace)(ScriptRuntime* runtime, JsObject object);
};

// One property: a slot of the runtime's property pool.
struct JsPropertyRecord {
  int32_t next;         // next property of the same object, 0 at the end
  JsObject object;      // owner
  StrAtom name;         // one reference held
  uint32_t attributes;  // JS_ATTR_*
  int32_t hash_next;    // next record of the same hash bucket, 0 at the end
  JsValue value;        // one reference held for tags 9 and 17
};

// The first JS_INLINE_RECORDS records an object gets are made in its own
// slot, right after its object record: an object of few properties is read
// from one place (its record and its values on neighbouring lines) instead
// of from two pools apart. The property pool's table lists the object
// pool's pages too, so their positions are their place in that table with
// JS_INLINE_POSITION set, and they are read as any record is; they go with
// the object's slot, never one by one (records are freed only all together).
enum : int32_t {
  JS_INLINE_RECORDS = 3,
  JS_INLINE_POSITION = 1,
  JS_OBJECT_SLOT_SIZE =
      int32_t{sizeof(JsObjectRecord)} + JS_INLINE_RECORDS * int32_t{sizeof(JsPropertyRecord)},
};
static_assert(sizeof(JsPropertyRecord) % 8 == 0, "records keep a position's low bits free");

enum : int32_t {
  JS_PROPERTY_BUCKETS = 1024,  // the hash's first size; it doubles as records pass one a bucket
  JS_POSITIVE_CACHE = 256,
  JS_NEGATIVE_CACHE = 64,
};

struct JsPositiveCacheEntry {
  JsObject object;   // 0 when empty
  int32_t position;  // the record found for (object, name)
  StrAtom name;      // no reference held: the record holds one
};
struct JsNegativeCacheEntry {
  JsObject object;  // 0 when empty
  StrAtom name;     // one reference held
};

// A name read found on a prototype of the object it was read from (a
// method): the objects the lookup passed, each with the stamp it had, and
// the record it ended at. It holds while the same chain keeps those stamps
// (no object gained or lost a name, changed prototype or class). Handles
// are only compared, never followed: the objects read are those of the
// live chain being looked up.
enum : int32_t { JS_CHAIN_CACHE = 256, JS_CHAIN_CACHE_DEPTH = 3 };
struct JsChainCacheEntry {
  JsObject objects[JS_CHAIN_CACHE_DEPTH + 1];  // the object read, its prototypes, the holder last
  uint32_t stamps[JS_CHAIN_CACHE_DEPTH + 1];   // their stamps when the entry was made
  StrAtom name;                                // 0 when empty; no reference held
  int32_t position;                            // the holder's record of the name
  int32_t depth;                               // 1 .. JS_CHAIN_CACHE_DEPTH: the holder's index
};

// What an array's index lookups answer for a name that is no index.
enum : uint32_t { JS_NO_ARRAY_INDEX = 4294967295u };

// The dense elements of an array: the values of the element records named
// 0 .. count - 1, in index order. They stand in the object's chain right
// after its first record ("length") and before every other record, as the
// records would had they been made one by one; a hole stands for a deleted
// record (a tombstone), which a store revives in place. Only plain data is
// kept this way (attributes 0; numbers, booleans, undefined, null, strings,
// objects); anything else goes to a record. Elements are appended here only
// while "length" is the object's one record, so the order of the chain is
// always the order the properties were made in.
enum : uint32_t {
  JS_TAG_HOLE = 12,      // a dense slot that stands for a tombstone; never leaves the block
  JS_TAG_ELEMENTS = 19,  // internal value of an array with dense elements
};
struct JsDenseElements {
  uint32_t count;     // slots in use
  uint32_t capacity;  // slots the block holds
  JsValue slots[1];   // `capacity` values
};
inline JsDenseElements* Js_DenseElementsOf(const JsObjectRecord* record) {
  return record->value.tag == JS_TAG_ELEMENTS ? static_cast<JsDenseElements*>(record->value.native)
                                              : nullptr;
}
// The element `index` of an object that keeps it densely, borrowed; false
// when the object keeps no such element there (a hole, beyond the block or
// no block: the general lookup decides).
inline bool Js_ReadDenseElement(const JsObjectRecord* record, uint32_t index, JsValue* out) {
  const JsDenseElements* dense = Js_DenseElementsOf(record);
  if (dense == nullptr || index >= dense->count || dense->slots[index].tag == JS_TAG_HOLE) {
    return false;
  }
  *out = dense->slots[index];
  return true;
}
// Whether a value may sit in a dense slot: the plain data a record holds
// with no reference beyond one on a string.
inline bool Js_IsDenseValue(const JsValue& value) {
  return value.tag <= JS_TAG_STRING || value.tag == JS_TAG_OBJECT;
}
// What a get of `name` answers where it is the object's first record, live
// and plain, and the class reads its records itself (an array's "length"):
// the value, borrowed; false where the general read must decide.
bool Js_ReadFirstRecord(ScriptRuntime* runtime, JsObject object, StrAtom name, JsValue* out);
// Gives the dense elements of `object` back to records (in the chain where
// they stood); 1, or 0 when memory ran out (nothing changed then).
int Js_SpillDenseElements(ScriptRuntime* runtime, JsObject object);
// Gives back the room a grown block of dense elements holds beyond them
// where it is much (before a pass that holds a copy of them all: a sort).
void Js_FitDenseElements(ScriptRuntime* runtime, JsObject object);
// Grays the objects an array keeps densely (the class's trace).
void Js_TraceDenseElements(ScriptRuntime* runtime, JsObject object);
// The index a name stands for (its exact decimal text below 4294967295),
// or JS_NO_ARRAY_INDEX.
uint32_t Js_IndexOfName(StrAtom name);

// The most records a lookup walks in an object's own chain before it goes
// through the caches and the hash (JS_OBJ_MANY_PROPERTIES marks an object
// found to have more; only such an object's records are in the hash).
constexpr int JS_CHAIN_WALK = 8;

// The property storage of a runtime.
// Scope nodes a runtime keeps after their calls end: nearly every call makes
// one for its activation and frees it on return.
constexpr int32_t JS_SPARE_SCOPE_NODES = 16;

// Names of array indexes below JS_INDEX_ATOM_CHUNKS * JS_INDEX_ATOM_CHUNK
// are kept once made: element loops then skip the decimal text and the
// atom table.
enum : int32_t { JS_INDEX_ATOM_CHUNK = 1024, JS_INDEX_ATOM_CHUNKS = 64 };

struct JsPropertyPool {
  JsSlotPool slots;                                  // property records; lists object pages too
  int32_t* buckets;                                  // bucket_mask + 1 record positions
  uint32_t bucket_mask;                              // buckets - 1; a power of two less one
  int32_t hashed;                                    // records linked in the hash
  JsPositiveCacheEntry positive[JS_POSITIVE_CACHE];  // (object, name) -> record
  JsNegativeCacheEntry negative[JS_NEGATIVE_CACHE];  // (object, name) known absent
  MemHandle spare_nodes[JS_SPARE_SCOPE_NODES];       // freed scope nodes kept for calls
  int32_t spare_node_count;                          // of spare_nodes
  StrAtom* index_atoms[JS_INDEX_ATOM_CHUNKS];        // names of small indexes, one reference each
  uint32_t stamps;                                   // the last object stamp handed out
  JsChainCacheEntry chain[JS_CHAIN_CACHE];           // names found up prototype chains
};

// Forgets every entry of the chain cache.
void Js_ClearChainCache(JsPropertyPool* pool);

// One table read for either kind of record: the offset's mask drops
// JS_INLINE_POSITION.
inline JsPropertyRecord* Js_PropertyAt(const JsPropertyPool* pool, int32_t position) {
  return reinterpret_cast<JsPropertyRecord*>(pool->slots.pages[position >> 12] +
                                             (position & (JS_POOL_PAGE - 8)));
}

extern const JsClassOps js_array_class;

// The key of (object, name) in the property hash and the caches.
inline uint32_t Js_PropertyKeyHash(JsObject object, StrAtom name) {
  const uintptr_t atom = reinterpret_cast<uintptr_t>(name);
  return ((static_cast<uint32_t>(object) * 0x9E3779B1u) >> 8) + static_cast<uint32_t>(atom >> 3);
}

// The live record the positive cache holds for (object, name), or 0 when it
// holds none (the lookups then decide).
inline int32_t Js_FindCachedProperty(const JsPropertyPool* pool, JsObject object, StrAtom name) {
  const JsPositiveCacheEntry& entry =
      pool->positive[Js_PropertyKeyHash(object, name) & (JS_POSITIVE_CACHE - 1)];
  if (entry.object != object || entry.name != name || object == 0) return 0;
  return (Js_PropertyAt(pool, entry.position)->attributes & JS_ATTR_DELETED) ? 0 : entry.position;
}

// The dense slot that a plain store of element `index` (attributes 0, a
// value Js_IsDenseValue takes) writes in place, and all it does: a live
// element of an array below its "length". Such an element answers every
// query from itself (attributes 0), so no prototype decides the store, and
// the length stays as it is. Null where the general store decides (a hole,
// beyond the block, an array without one, another class).
inline JsValue* Js_DenseStoreSlot(const JsPropertyPool* pool, const JsObjectRecord* record,
                                  uint32_t index) {
  JsDenseElements* dense = Js_DenseElementsOf(record);
  if (dense == nullptr || index >= dense->count || dense->slots[index].tag == JS_TAG_HOLE ||
      record->ops != &js_array_class) {
    return nullptr;
  }
  // An array with dense elements has "length" as its first record.
  const JsValue& length = Js_PropertyAt(pool, record->properties.first)->value;
  if (length.tag != JS_TAG_INT || index >= static_cast<uint32_t>(length.word)) return nullptr;
  return &dense->slots[index];
}

// A record of `owner`'s own chain: one in the owner's slot is found from
// the owner's address, on the same page (no page table read).
inline const JsPropertyRecord* Js_OwnRecordAt(const JsPropertyPool* pool,
                                              const JsObjectRecord* owner, int32_t position) {
  if (position & JS_INLINE_POSITION) {
    const char* page = reinterpret_cast<const char*>(owner) - owner->page_offset;
    return reinterpret_cast<const JsPropertyRecord*>(page + (position & (JS_POOL_PAGE - 8)));
  }
  return Js_PropertyAt(pool, position);
}

// The walk of an object's own chain for `name` that lookups make while the
// object has few records: the record's position, 0 when the chain ends
// without it, -1 when it is longer than JS_CHAIN_WALK records.
inline int32_t Js_WalkOwnRecords(const JsPropertyPool* pool, const JsObjectRecord* owner,
                                 StrAtom name) {
  int32_t p = owner->properties.first;
  for (int walked = 0; p != 0; ++walked) {
    if (walked == JS_CHAIN_WALK) return -1;
    const JsPropertyRecord* record = Js_OwnRecordAt(pool, owner, p);
    if (record->name == name) return p;
    p = record->next;
  }
  return 0;
}

// A delay record: the first word materialises the value on first read,
// stores it over the delayed value and answers it (borrowed); 1 or 0.
struct JsDelayRecord;
using JsMaterializeFn = int (*)(ScriptContext* context, JsObject object, StrAtom name,
                                const JsDelayRecord* record, JsValue* out);
using JsPrototypeCreator = JsObject (*)(ScriptContext* context, int generation);
struct JsDelayRecord {
  JsMaterializeFn materialize;  // creates the real value
  JsPrototypeCreator creator;   // the lazy prototype's object maker; 0 for other kinds
};

// The native-function signature; the interpreter ignores the result.
using NativeFunction = int32_t (*)(ScriptContext* context, JsObject self, JsObject function,
                                   JsValueStack* arguments);
using NativeStartFunction = int32_t (*)(ScriptContext* context, JsObject self, JsObject function,
                                        JsValueStack* arguments, void* start_argument);

// A native's work done in place of its call, with no frame, where `this`
// and the arguments need no conversion: it throws nothing and calls
// nothing. `self` is the call's `this` as it stands: an object, or the
// string primitive a String method is called on. 1 with *out set (owning
// what it holds); 0 when the call must run after all, nothing changed.
// `arguments` are the call's `count` values as they stand on the stack:
// they are read before any memory is allocated, as the stack may move.
using JsDirectNative = int (*)(ScriptContext* context, const JsValue* self,
                               const JsValue* arguments, int32_t count, JsValue* out);

// The internal value of a native function points at this fixed block.
struct JsNativeDescriptor {
  StrAtom name;               // one reference held
  NativeFunction step;        // called on every entry
  NativeStartFunction start;  // called once before the first step, or 0
  void* start_argument;       // per-function data of the host
  JsDirectNative direct;      // the step's frameless form, or 0 (Js_DirectNativeOf)
};

// Storage, pool and caches.
int Js_InitProperties(ScriptRuntime* runtime);  // 1, or 0 with nothing allocated
void Js_TermProperties(ScriptRuntime* runtime);
int32_t Js_FindProperty(ScriptRuntime* runtime, JsObject object, StrAtom name);  // 0 absent
int32_t Js_FindPropertyRecord(ScriptRuntime* runtime, JsObject object, StrAtom name);
// The name of array index `index`, one reference; 0 no memory.
StrAtom Js_IndexAtom(ScriptRuntime* runtime, uint32_t index);
// The kept name of a small index with no reference added (the pool holds
// it until the runtime ends), or 0 when it is not kept yet.
inline StrAtom Js_KeptIndexAtom(const JsPropertyPool* pool, uint32_t index) {
  const uint32_t chunk = index / JS_INDEX_ATOM_CHUNK;
  if (chunk >= uint32_t{JS_INDEX_ATOM_CHUNKS} || pool->index_atoms[chunk] == nullptr) return nullptr;
  return pool->index_atoms[chunk][index % JS_INDEX_ATOM_CHUNK];
}
// The property name a key value stands for (Js_ValueToAtom, with indexes
// through Js_IndexAtom); one reference, 0 no memory.
StrAtom Js_KeyToAtom(ScriptRuntime* runtime, const JsValue* key);
// A name an array's dense elements hold takes no record: Js_SpillDenseElements
// first (the default put does).
int32_t Js_AddPropertyRecord(ScriptRuntime* runtime, JsObject object, StrAtom name,
                             uint32_t attributes, const JsValue* value);  // 0 no memory
int32_t Js_FirstProperty(ScriptRuntime* runtime, JsObject object);
int32_t Js_NextProperty(ScriptRuntime* runtime, int32_t position);
void Js_MarkPropertyDeleted(ScriptRuntime* runtime, int32_t position);
void Js_ReleaseProperty(ScriptRuntime* runtime, int32_t position);
void Js_SwapProperties(ScriptRuntime* runtime, int32_t a, int32_t b);
void Js_ClearObjectCache(ScriptRuntime* runtime, JsObject object);
void Js_FreeProperties(ScriptRuntime* runtime, JsObject object);
// When every object goes at once: each object's records are freed without
// leaving the hash one by one, and the hash and caches are emptied after.
void Js_FreePropertiesUnhashed(ScriptRuntime* runtime, JsObject object);
void Js_EmptyPropertyHash(ScriptRuntime* runtime);

// Default class operations.
const char* Js_DefaultClassName(ScriptRuntime* runtime, JsObject object);
const char* Js_DefaultTypeOf(ScriptRuntime* runtime, JsObject object);
const char* Js_FunctionTypeOf(ScriptRuntime* runtime, JsObject object);
int Js_DefaultGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
int Js_DefaultPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                  uint32_t attributes);
uint32_t Js_DefaultQuery(ScriptContext* context, JsObject object, StrAtom name);
int Js_DefaultHas(ScriptContext* context, JsObject object, StrAtom name);
int Js_DefaultDelete(ScriptContext* context, JsObject object, StrAtom name);
int Js_DefaultValue(ScriptContext* context, JsObject object, int hint, int attempt);
StrAtom Js_DefaultEnumerate(ScriptContext* context, JsObject object, int32_t* cursor);
void Js_DefaultFinalize(ScriptRuntime* runtime, JsObject object);

// Generic operations through the class table.
int Js_GetProperty(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
int Js_GetPropertyByName(ScriptContext* context, JsObject object, const char* bytes, int32_t n,
                         JsValue* out);
int Js_GetIndex(ScriptContext* context, JsObject object, uint32_t index, JsValue* out);
int Js_HasProperty(ScriptContext* context, JsObject object, StrAtom name);
int Js_HasOwnProperty(ScriptContext* context, JsObject object, StrAtom name);
uint32_t Js_QueryAttributes(ScriptContext* context, JsObject object, StrAtom name);
// What an assignment to `name` on `object` must heed (read-only, typed): the
// same answer as Js_QueryAttributes but 0 at once for a chain of plain
// objects that never held a read-only property.
uint32_t Js_QueryPutAttributes(ScriptContext* context, JsObject object, StrAtom name);
int Js_PutValue(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value);
int Js_PutByName(ScriptContext* context, JsObject object, const char* bytes, int32_t n,
                 const JsValue* value);
// An assignment to a property the object has itself, where the class keeps
// plain records and nothing else follows the store (no read-only name, no
// typed name, no array length to raise): stores and answers 1. 0 when the
// general path (attributes through the chain, then the class's put) must
// decide; nothing was done then.
// `index` is the array index the name stands for when the caller knows it
// (the name of a small integer key), else JS_NO_ARRAY_INDEX.
int Js_PutOwnPlain(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                   uint32_t index = JS_NO_ARRAY_INDEX);
// An array's element by its index alone, where its dense elements keep the
// element or take it next and the store decides nothing else: stores a
// dense value (Js_IsDenseValue) and answers 1. 0 when the general path must
// decide (it then needs the index's name); nothing was done then.
int Js_PutOwnDenseElement(ScriptContext* context, JsObject object, const JsValue* value,
                          uint32_t index);
int Js_PutIndex(ScriptContext* context, JsObject object, uint32_t index, const JsValue* value);
int Js_PutIndexString(ScriptContext* context, JsObject object, uint32_t index, const char* bytes,
                      int32_t n);
int Js_DeleteProperty(ScriptContext* context, JsObject object, StrAtom name);
int Js_DeleteIndex(ScriptContext* context, JsObject object, uint32_t index);
int Js_DefineProperty(ScriptContext* context, JsObject object, const char* name, int32_t n,
                      const JsValue* value, uint32_t attributes);
int Js_DefineStringProperty(ScriptContext* context, JsObject object, const char* name, int32_t n,
                            const char* text, int32_t text_length, uint32_t attributes);
int Js_CallDefaultValue(ScriptContext* context, JsObject object, int hint, int attempt);
const char* Js_ClassName(ScriptRuntime* runtime, JsObject object);

// For-in: the object whose own names are being walked and the class cursor.
struct JsForInCursor {
  JsObject current;  // object being enumerated, starting with the for-in object
  int32_t cursor;    // the enumerate operation's cursor within it
};
StrAtom Js_NextForInName(ScriptContext* context, JsObject object, JsForInCursor* cursor);

// Scope chains: movable nodes {object, next node, reference count}.
MemHandle Js_NewScopeNode(JsObject object, MemHandle next);  // count 1; 0 no memory
MemHandle Js_NewScopeNodeAfter(MemHandle node, JsObject object);
int32_t Js_ReleaseScope(MemHandle node, int32_t delta);
// The same through the runtime's spare nodes: a call's node comes from them
// and goes back to them when its count ends.
MemHandle Js_NewCallScopeNode(ScriptRuntime* runtime, JsObject object, MemHandle next);
int32_t Js_ReleaseCallScope(ScriptRuntime* runtime, MemHandle node, int32_t delta);
struct JsScopeNode {
  JsObject object;  // the scope object
  MemHandle next;   // the enclosing node, one reference held; 0 at the end
  int32_t count;    // references to this node
};
// Name lookups walk the chain at every unresolved name: these read in line.
inline JsObject Js_ScopeObject(MemHandle node) {
  return static_cast<const JsScopeNode*>(*node)->object;
}
inline MemHandle Js_ScopeNext(MemHandle node) {
  return static_cast<const JsScopeNode*>(*node)->next;
}
void Js_ScopeNodeFields(MemHandle node, JsObject* out_object, MemHandle* out_next,
                        int32_t* out_count);

// Functions.
JsObject Js_NewScriptFunction(ScriptContext* context, int generation, MemHandle code,
                              MemHandle scope);
JsObject Js_NewNativeFunction(ScriptContext* context, int generation, NativeFunction native,
                              int32_t arity, JsPrototypeCreator prototype_creator, MemHandle scope,
                              NativeStartFunction start, void* start_argument, const char* name);
int Js_CallFunction(ScriptContext* context, JsObject self, JsObject function,
                    JsValueStack* arguments);
int Js_ConstructFunction(ScriptContext* context, JsObject new_object, JsObject function,
                         JsValueStack* arguments);
// The same with the running frame's window as the arguments (the
// interpreter's calls).
int Js_CallFunctionAt(ScriptContext* context, JsObject self, JsObject function);
int Js_ConstructFunctionAt(ScriptContext* context, JsObject new_object, JsObject function);
int Js_CallInstance(ScriptContext* context, JsObject function, const JsValue* value);
// 1 when a saved call frame of the context runs `function` with this `self`.
int Js_IsActiveCall(ScriptContext* context, JsObject self, JsObject function);
int Js_FunctionKind(ScriptRuntime* runtime, JsObject object);
int Js_IsActivation(ScriptRuntime* runtime, JsObject object);
int Js_IsArgumentsObject(ScriptRuntime* runtime, JsObject object);
MemHandle Js_GetFunctionCode(ScriptRuntime* runtime, JsObject function);
void* Js_GetNativeData(ScriptRuntime* runtime, JsObject function);
void Js_SetNativeData(ScriptRuntime* runtime, JsObject function, void* data);
const JsNativeDescriptor* Js_GetNativeDescriptor(ScriptRuntime* runtime, JsObject function);

// Activations and arguments objects. The activation of a call at `depth`
// has the internal value {integer, depth + 1}. The arguments object aliases
// the first min(argc, parameter count) elements to the activation's
// parameters and copies the rest; `arguments` and `params` stay put for the
// call (a locked frame window).
JsObject Js_NewActivation(ScriptContext* context, int32_t depth);
JsObject Js_NewArgumentsObject(ScriptContext* context, JsObject activation, JsObject function,
                               const JsValue* arguments, int32_t count, const StrAtom* params,
                               int32_t param_count);

// The core classes and delay records.
extern const JsClassOps js_object_class;
extern const JsClassOps js_arguments_class;
extern const JsClassOps js_activation_class;
extern const JsClassOps js_script_function_class;
extern const JsClassOps js_native_function_class;
extern const JsDelayRecord js_lazy_prototype;
extern const JsDelayRecord js_lazy_arguments;  // an activation's "arguments"
// Gives a call's activation its lazy "arguments"; 0 after aborting.
int Js_PutLazyArguments(ScriptContext* context, JsObject activation);

// The call operations of the function classes: a call pushes a frame for the
// function (kind 6, or 7 for a construct) and returns; the interpreter runs
// it. The arguments are the top `pending_count` values of `arguments` (none
// when it is 0 or `arguments` is 0).
int Js_ScriptFunctionCall(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);
int Js_ScriptFunctionConstruct(ScriptContext* context, JsObject new_object, JsObject function,
                               JsValueStack* arguments);
int Js_NativeFunctionCall(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);
int Js_NativeFunctionConstruct(ScriptContext* context, JsObject new_object, JsObject function,
                               JsValueStack* arguments);
