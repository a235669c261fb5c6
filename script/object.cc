// Script objects: property storage, class dispatch, scope chains, delayed
// values and the core classes.
#include "script/object.h"

#include <algorithm>
#include <cstddef>

#include "base/bytes.h"
#include "script/array.h"
#include "script/builtins.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/runtime.h"

namespace {

// Atoms are interned, so the atom's own address stands for its text: a
// lookup mixes two words instead of hashing the name's bytes every time.
// The object is scattered and the atom added as it is: names made one after
// another (the indexes a loop fills or reads) are neighbouring handles, so
// one object's elements take neighbouring buckets and a loop over them
// reads the bucket table in order instead of at random.
uint32_t KeyHash(JsObject object, StrAtom name) {
  return Js_PropertyKeyHash(object, name);
}

const JsClassOps* OpsOf(ScriptRuntime* runtime, JsObject object) {
  const JsClassOps* ops = Js_ObjectRecord(runtime, object)->ops;
  return ops != nullptr ? ops : &js_object_class;
}

JsValue NameValue(StrAtom name) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_NAME;
  v.atom = name;
  return v;
}

JsValue DelayValue(const JsDelayRecord* record) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_DELAY;
  v.delay = const_cast<JsDelayRecord*>(record);
  return v;
}

void ReleaseNegative(JsNegativeCacheEntry* entry) {
  if (entry->name != nullptr) Str_AtomAdjustRef(entry->name, -1);
  entry->object = 0;
  entry->name = nullptr;
}

// Puts ask the prototype chain for a read-only name only where one may be.
void NoteAttributes(ScriptRuntime* runtime, JsObject object, uint32_t attributes) {
  if (attributes & JS_ATTR_READ_ONLY) Js_ObjectRecord(runtime, object)->flags |= JS_OBJ_READ_ONLY;
}

// Forgets both cache entries of a key that is about to exist.
void ForgetKey(JsPropertyPool* pool, JsObject object, StrAtom name, uint32_t hash) {
  JsPositiveCacheEntry* positive = &pool->positive[hash & (JS_POSITIVE_CACHE - 1)];
  if (positive->object == object && positive->name == name) *positive = JsPositiveCacheEntry{};
  JsNegativeCacheEntry* negative = &pool->negative[hash & (JS_NEGATIVE_CACHE - 1)];
  if (negative->object == object && negative->name == name) ReleaseNegative(negative);
}

int32_t HashLookup(const JsPropertyPool* pool, JsObject object, StrAtom name, uint32_t hash) {
  for (int32_t p = pool->buckets[hash & pool->bucket_mask]; p != 0;) {
    const JsPropertyRecord* record = Js_PropertyAt(pool, p);
    if (record->object == object && record->name == name) return p;
    p = record->hash_next;
  }
  return 0;
}

void HashUnlink(JsPropertyPool* pool, int32_t position, const JsPropertyRecord* record,
                uint32_t hash) {
  int32_t* link = &pool->buckets[hash & pool->bucket_mask];
  while (*link != 0 && *link != position) link = &Js_PropertyAt(pool, *link)->hash_next;
  if (*link == position) {
    *link = record->hash_next;
    --pool->hashed;
  }
}

// Widens the buckets (doubling) once the records outnumber them, so chains
// stay about one record long however many properties live. Every record
// moves to its bucket under the wider mask; when the larger table cannot be
// had the chains just stay longer.
[[gnu::noinline]] void GrowBuckets(JsPropertyPool* pool) {
  uint32_t count = pool->bucket_mask + 1;
  if (uint32_t(pool->hashed) <= count || count >= (1u << 24)) return;
  uint32_t wide = count * 2;
  while (wide < uint32_t(pool->hashed) && wide < (1u << 24)) wide *= 2;
  int32_t* wider = static_cast<int32_t*>(Mem_AllocZeroed(int32_t(wide * sizeof(int32_t))));
  if (wider == nullptr) return;
  uint32_t mask = wide - 1;
  for (uint32_t b = 0; b < count; ++b) {
    for (int32_t p = pool->buckets[b]; p != 0;) {
      JsPropertyRecord* record = Js_PropertyAt(pool, p);
      int32_t next = record->hash_next;
      int32_t* bucket = &wider[KeyHash(record->object, record->name) & mask];
      record->hash_next = *bucket;
      *bucket = p;
      p = next;
    }
  }
  Mem_Free(pool->buckets);
  pool->buckets = wider;
  pool->bucket_mask = mask;
}

// Links record p of `object` into the hash (it forgets any cache entry
// of its key, left from an earlier object at the same handle).
void HashRecord(JsPropertyPool* pool, JsObject object, int32_t p, JsPropertyRecord* record) {
  const uint32_t hash = KeyHash(object, record->name);
  int32_t* bucket = &pool->buckets[hash & pool->bucket_mask];
  record->hash_next = *bucket;
  *bucket = p;
  ++pool->hashed;
  ForgetKey(pool, object, record->name, hash);
}

// An object's records go into the hash once its chain is longer than a
// lookup walks (JS_OBJ_MANY_PROPERTIES marks it from then on, and every
// record it gets later goes in as it is made). The few records of most
// objects are found by that walk alone: they take no bucket, add nothing
// to a widening, and their object is freed without unlinking them.
[[gnu::noinline]] void HashAllRecords(JsPropertyPool* pool, JsObject object,
                                      JsObjectRecord* owner) {
  for (int32_t p = owner->properties.first; p != 0;) {
    JsPropertyRecord* record = Js_PropertyAt(pool, p);
    HashRecord(pool, object, p, record);
    p = record->next;
  }
  owner->flags |= JS_OBJ_MANY_PROPERTIES;
  GrowBuckets(pool);
}

// Frees a record of the pool. One in its object's slot goes with the slot;
// until then it names no object, as a freed pool slot does, so that a
// position kept somewhere matches no (object, name) any more.
void FreeRecord(JsPropertyPool* pool, int32_t position, JsPropertyRecord* record) {
  if (position & JS_INLINE_POSITION) {
    record->object = 0;
    record->name = nullptr;
  } else {
    Js_SlotFree(&pool->slots, position);
  }
}

// Dense elements.


// Whether "length" is the array's one record, so that an element appended
// now is made after every property before it and before any after it.
bool AppendsDensely(ScriptRuntime* runtime, const JsObjectRecord* owner) {
  const int32_t first = owner->properties.first;
  return owner->ops == &js_array_class && first != 0 && first == owner->properties.last &&
         Js_PropertyAt(&runtime->properties, first)->name == runtime->names.length;
}

// The most slots a block may hold (its size fits a fixed block).
constexpr uint32_t kMaxDenseSlots = (INT32_MAX - sizeof(JsDenseElements)) / sizeof(JsValue);

// Appends `value` as the next dense element, making or growing the block;
// false when it cannot grow (a record takes the element then).
bool AppendDense(ScriptRuntime* runtime, JsObject object, const JsValue* value) {
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  const uint32_t count = dense != nullptr ? dense->count : 0;
  if (dense == nullptr || count == dense->capacity) {
    const uint32_t capacity = dense != nullptr ? dense->capacity : 0;
    const uint64_t grown = capacity < 64 ? capacity * 2 + 8 : capacity + capacity / 2;
    if (grown > kMaxDenseSlots) return false;
    const auto size = static_cast<int32_t>(sizeof(JsDenseElements) + (grown - 1) * sizeof(JsValue));
    void* block = dense != nullptr ? Mem_Realloc(dense, size) : Mem_Alloc(size);
    if (block == nullptr) return false;
    // The heap hands out blocks in whole size classes: the block takes as
    // many slots as its class holds, so that a ten-element literal fits the
    // class its first growth asked for instead of doubling into the next.
    const int64_t room = (int64_t{Mem_BlockSize(block)} - int64_t(offsetof(JsDenseElements, slots))) /
                         int64_t{sizeof(JsValue)};
    const uint64_t held = room > int64_t(grown) ? std::min<uint64_t>(uint64_t(room), kMaxDenseSlots) : grown;
    Js_NoteElementBytes(&runtime->heap, int64_t(held - capacity) * int64_t{sizeof(JsValue)});
    dense = static_cast<JsDenseElements*>(block);
    dense->count = count;
    dense->capacity = static_cast<uint32_t>(held);
    owner->value = Js_Undefined();
    owner->value.tag = JS_TAG_ELEMENTS;
    owner->value.native = dense;
  }
  Js_CopyValue(value, &dense->slots[count]);
  dense->count = count + 1;
  if (value->tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(runtime, object, owner, value->word);
  return true;
}

// Stores into a dense slot that exists (a hole is revived).
void StoreDense(ScriptRuntime* runtime, JsObject object, JsValue* slot, const JsValue* value) {
  if (value->tag == JS_TAG_OBJECT) Js_WriteBarrier(runtime, object, value->word);
  JsValue copy;
  Js_CopyValue(value, &copy);
  Js_ReleaseValue(slot);
  *slot = copy;
}

// Releases the values of a block and frees it.
void FreeDense(JsObjectRecord* owner) {
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  if (dense == nullptr) return;
  for (uint32_t i = 0; i < dense->count; ++i) Js_ReleaseValue(&dense->slots[i]);
  Mem_Free(dense);
  owner->value = Js_Undefined();
}

}  // namespace

uint32_t Js_IndexOfName(StrAtom name) {
  const auto* block = static_cast<const StrAtomBlock*>(*name);
  const char* text = Str_AtomText(name);
  const int32_t n = block->length;
  if (n < 1 || n > 10 || (n > 1 && text[0] == '0')) return JS_NO_ARRAY_INDEX;
  uint64_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return JS_NO_ARRAY_INDEX;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value >= JS_NO_ARRAY_INDEX ? JS_NO_ARRAY_INDEX : static_cast<uint32_t>(value);
}

int Js_SpillDenseElements(ScriptRuntime* runtime, JsObject object) {
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  if (dense == nullptr) return 1;
  JsPropertyPool* pool = &runtime->properties;
  // Every record and name is made before anything changes, so a failure
  // leaves the block as it was. The records are chained through `next`.
  int32_t head = 0, tail = 0;
  bool ok = true;
  for (uint32_t i = 0; i < dense->count && ok; ++i) {
    StrAtom name = Js_IndexAtom(runtime, i);
    int32_t position = name != nullptr ? Js_SlotAlloc(&pool->slots) : 0;
    if (position == 0) {
      if (name != nullptr) Str_AtomAdjustRef(name, -1);
      ok = false;
      break;
    }
    JsPropertyRecord* record = Js_PropertyAt(pool, position);
    record->next = 0;
    record->object = object;
    record->name = name;  // the reference Js_IndexAtom gave
    if (tail != 0) {
      Js_PropertyAt(pool, tail)->next = position;
    } else {
      head = position;
    }
    tail = position;
  }
  if (!ok) {
    for (int32_t p = head; p != 0;) {
      JsPropertyRecord* record = Js_PropertyAt(pool, p);
      const int32_t next = record->next;
      Str_AtomAdjustRef(record->name, -1);
      Js_SlotFree(&pool->slots, p);
      p = next;
    }
    return 0;
  }
  // The values move over as they are (their references with them); the
  // records go in right after the first record, where the block stood.
  uint32_t i = 0;
  for (int32_t p = head; p != 0; p = Js_PropertyAt(pool, p)->next, ++i) {
    JsPropertyRecord* record = Js_PropertyAt(pool, p);
    const JsValue value = dense->slots[i];
    if (value.tag == JS_TAG_HOLE) {
      record->attributes = JS_ATTR_DELETED;
      record->value = Js_Undefined();
    } else {
      record->attributes = 0;
      record->value = value;
    }
    if (owner->flags & JS_OBJ_MANY_PROPERTIES) HashRecord(pool, object, p, record);
  }
  Mem_Free(dense);
  owner->value = Js_Undefined();
  if (head != 0) {
    JsPropertyRecord* first = Js_PropertyAt(pool, owner->properties.first);
    Js_PropertyAt(pool, tail)->next = first->next;
    first->next = head;
    if (owner->properties.last == owner->properties.first) owner->properties.last = tail;
  }
  Js_Restamp(runtime, owner);
  GrowBuckets(pool);
  return 1;
}

bool Js_ReadFirstRecord(ScriptRuntime* runtime, JsObject object, StrAtom name, JsValue* out) {
  const JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  if (owner->properties.first == 0 || (owner->ops != nullptr && owner->ops->get != Js_DefaultGet)) {
    return false;
  }
  const JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, owner->properties.first);
  if (record->name != name || (record->attributes & JS_ATTR_DELETED) ||
      record->value.tag == JS_TAG_DELAY) {
    return false;
  }
  *out = record->value;
  return true;
}

void Js_FitDenseElements(ScriptRuntime* runtime, JsObject object) {
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  // A block the growth left less than seven eighths full; a small one is
  // not worth the copy.
  if (dense == nullptr || dense->capacity < 1024 ||
      dense->capacity - dense->count <= dense->capacity / 8) {
    return;
  }
  const uint32_t capacity = dense->count > 0 ? dense->count : 1;
  const auto size =
      static_cast<int32_t>(sizeof(JsDenseElements) + (capacity - 1) * sizeof(JsValue));
  void* block = Mem_Realloc(dense, size);
  if (block == nullptr) return;  // the block stays as it was
  dense = static_cast<JsDenseElements*>(block);
  dense->capacity = capacity;
  owner->value.native = dense;
}

void Js_TraceDenseElements(ScriptRuntime* runtime, JsObject object) {
  const JsDenseElements* dense = Js_DenseElementsOf(Js_ObjectRecord(runtime, object));
  if (dense == nullptr) return;
  for (uint32_t i = 0; i < dense->count; ++i) Js_GrayValue(runtime, &dense->slots[i]);
}

// Storage.

StrAtom Js_IndexAtom(ScriptRuntime* runtime, uint32_t index) {
  JsPropertyPool* pool = &runtime->properties;
  uint32_t chunk = index / JS_INDEX_ATOM_CHUNK;
  if (chunk >= uint32_t{JS_INDEX_ATOM_CHUNKS}) return Js_UIntToAtom(index);
  StrAtom*& names = pool->index_atoms[chunk];
  if (names == nullptr) {
    names = static_cast<StrAtom*>(Mem_AllocZeroed(JS_INDEX_ATOM_CHUNK * int32_t{sizeof(StrAtom)}));
    if (names == nullptr) return Js_UIntToAtom(index);
  }
  StrAtom& name = names[index % JS_INDEX_ATOM_CHUNK];
  if (name == nullptr) {
    name = Js_UIntToAtom(index);
    if (name == nullptr) return nullptr;
  }
  return Str_AtomAddRef(name);
}

StrAtom Js_KeyToAtom(ScriptRuntime* runtime, const JsValue* key) {
  if (key->tag == JS_TAG_INT && key->word >= 0) return Js_IndexAtom(runtime, uint32_t(key->word));
  return Js_ValueToAtom(key);
}

int Js_InitProperties(ScriptRuntime* runtime) {
  JsPropertyPool* pool = &runtime->properties;
  Mem_Set(pool, 0, sizeof *pool);
  if (!Js_SlotPoolInit(&pool->slots, sizeof(JsPropertyRecord))) return 0;
  pool->buckets =
      static_cast<int32_t*>(Mem_AllocZeroed(JS_PROPERTY_BUCKETS * int32_t{sizeof(int32_t)}));
  pool->bucket_mask = JS_PROPERTY_BUCKETS - 1;
  JsCoreNames* names = &runtime->names;
  Mem_Set(names, 0, sizeof *names);
  int ok = pool->buckets != nullptr;
#define JS_CORE_NAME_INTERN(field, text)                      \
  if (ok) {                                                   \
    names->field = Str_AtomFromBytes(text, sizeof(text) - 1); \
    ok = names->field != nullptr;                             \
  }
  JS_CORE_NAME_LIST(JS_CORE_NAME_INTERN)
#undef JS_CORE_NAME_INTERN
  if (!ok) Js_TermProperties(runtime);
  return ok;
}

void Js_TermProperties(ScriptRuntime* runtime) {
  JsPropertyPool* pool = &runtime->properties;
  for (JsNegativeCacheEntry& entry : pool->negative) ReleaseNegative(&entry);
  JsCoreNames* names = &runtime->names;
#define JS_CORE_NAME_RELEASE(field, text)                           \
  if (names->field != nullptr) Str_AtomAdjustRef(names->field, -1); \
  names->field = nullptr;
  JS_CORE_NAME_LIST(JS_CORE_NAME_RELEASE)
#undef JS_CORE_NAME_RELEASE
  if (pool->buckets != nullptr) Mem_Free(pool->buckets);
  for (StrAtom* names : pool->index_atoms) {
    if (names == nullptr) continue;
    for (int32_t i = 0; i < JS_INDEX_ATOM_CHUNK; ++i) {
      if (names[i] != nullptr) Str_AtomAdjustRef(names[i], -1);
    }
    Mem_Free(names);
  }
  for (int32_t i = 0; i < pool->spare_node_count; ++i) Mem_FreeHandle(pool->spare_nodes[i]);
  Js_SlotPoolTerm(&pool->slots);
  Mem_Set(pool, 0, sizeof *pool);
}

void Js_ClearChainCache(JsPropertyPool* pool) {
  for (JsChainCacheEntry& entry : pool->chain) entry = JsChainCacheEntry{};
}

int32_t Js_FindPropertyRecord(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  JsPropertyPool* pool = &runtime->properties;
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  if (!(owner->flags & JS_OBJ_MANY_PROPERTIES)) {
    const int32_t p = Js_WalkOwnRecords(pool, owner, name);
    if (p >= 0) return p;
    HashAllRecords(pool, object, owner);
  }
  return HashLookup(pool, object, name, KeyHash(object, name));
}

namespace {

// The caches and the hash.
[[gnu::noinline]] int32_t FindHashed(JsPropertyPool* pool, JsObject object, StrAtom name,
                                     bool remember_absent) {
  uint32_t hash = KeyHash(object, name);
  JsPositiveCacheEntry* positive = &pool->positive[hash & (JS_POSITIVE_CACHE - 1)];
  if (positive->object == object && positive->name == name) return positive->position;
  JsNegativeCacheEntry* negative = &pool->negative[hash & (JS_NEGATIVE_CACHE - 1)];
  if (negative->object == object && negative->name == name) return 0;
  int32_t position = HashLookup(pool, object, name, hash);
  if (position != 0) {
    *positive = JsPositiveCacheEntry{object, position, name};
  } else if (remember_absent) {
    StrAtom held = Str_AtomAddRef(name);
    ReleaseNegative(negative);
    negative->object = object;
    negative->name = held;
  }
  return position;
}

// FindHashed for an object whose chain has just been found longer than a
// lookup walks (both ends of a lookup stay jumps).
[[gnu::noinline]] int32_t HashAndFind(JsPropertyPool* pool, JsObject object,
                                      JsObjectRecord* owner, StrAtom name, bool remember_absent) {
  HashAllRecords(pool, object, owner);
  return FindHashed(pool, object, name, remember_absent);
}

// The record of (object, name), or 0. With `remember_absent` a miss goes
// into the negative cache; a store that is about to add the record leaves
// it out, as the addition would take it out again.
//
// An object with few records is answered from its own chain, before any
// cache: they sit near one another in the pool, where a cache or a hash
// lookup would touch an entry and a record far apart, and an answer found
// that way is not worth a cache entry. The chain holds exactly the records
// the hash holds for the object, tombstones included, so both answer the
// same record; an object found to have more records than the walk allows
// is hashed and marked, and goes through the caches and the hash from then
// on.
inline int32_t FindProperty(ScriptRuntime* runtime, JsObject object, StrAtom name,
                            bool remember_absent) {
  JsPropertyPool* pool = &runtime->properties;
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  if (object != 0 && !(owner->flags & JS_OBJ_MANY_PROPERTIES)) {
    const int32_t p = Js_WalkOwnRecords(pool, owner, name);
    if (p >= 0) return p;
    return HashAndFind(pool, object, owner, name, remember_absent);
  }
  return FindHashed(pool, object, name, remember_absent);
}

}  // namespace

int32_t Js_FindProperty(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  return FindProperty(runtime, object, name, true);
}

int32_t Js_AddPropertyRecord(ScriptRuntime* runtime, JsObject object, StrAtom name,
                             uint32_t attributes, const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  const JsValue* value = &copy;
  JsPropertyPool* pool = &runtime->properties;
  // Object records never move: the owner's stays put through the allocation.
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  int32_t position;
  if (owner->inline_records < JS_INLINE_RECORDS) {
    // The object's page in the property pool's table, and the record's
    // offset in that page.
    const char* page = reinterpret_cast<const char*>(owner) - owner->page_offset;
    const int32_t mirrored = *reinterpret_cast<const int32_t*>(page + JS_POOL_MIRROR_INDEX);
    position = (mirrored << 12) |
               (owner->page_offset + int32_t{sizeof(JsObjectRecord)} +
                owner->inline_records * int32_t{sizeof(JsPropertyRecord)}) |
               JS_INLINE_POSITION;
    ++owner->inline_records;
  } else {
    position = Js_SlotAlloc(&pool->slots);
    if (position == 0) return 0;
  }
  JsPropertyRecord* record = Js_PropertyAt(pool, position);
  record->next = 0;  // an inline record may have served a chain freed before
  record->object = object;
  record->name = Str_AtomAddRef(name);
  record->attributes = attributes;
  Js_CopyValue(value, &record->value);
  Js_Restamp(runtime, owner);  // a name the chain cache may have passed over
  NoteAttributes(runtime, object, attributes);
  if (owner->properties.last != 0) {
    Js_PropertyAt(pool, owner->properties.last)->next = position;
  } else {
    owner->properties.first = position;
  }
  owner->properties.last = position;
  if (value->tag == JS_TAG_OBJECT) Js_WriteBarrierOnRecord(runtime, object, owner, value->word);
  if (owner->flags & JS_OBJ_MANY_PROPERTIES) {
    HashRecord(pool, object, position, record);
    if (uint32_t(pool->hashed) > pool->bucket_mask + 1) GrowBuckets(pool);
  }
  return position;
}

int32_t Js_FirstProperty(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->properties.first;
}

int32_t Js_NextProperty(ScriptRuntime* runtime, int32_t position) {
  return Js_PropertyAt(&runtime->properties, position)->next;
}

void Js_MarkPropertyDeleted(ScriptRuntime* runtime, int32_t position) {
  JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, position);
  Js_ReleaseValue(&record->value);
  record->value = Js_Undefined();
  record->attributes = JS_ATTR_DELETED;
  Js_Restamp(runtime, Js_ObjectRecord(runtime, record->object));
}

void Js_ReleaseProperty(ScriptRuntime* runtime, int32_t position) {
  JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, position);
  Js_ReleaseValue(&record->value);
  record->value = Js_Undefined();
}

void Js_SwapProperties(ScriptRuntime* runtime, int32_t a, int32_t b) {
  JsPropertyRecord* ra = Js_PropertyAt(&runtime->properties, a);
  JsPropertyRecord* rb = Js_PropertyAt(&runtime->properties, b);
  JsValue value = ra->value;
  uint32_t attributes = ra->attributes;
  ra->value = rb->value;
  ra->attributes = rb->attributes;
  rb->value = value;
  rb->attributes = attributes;
  NoteAttributes(runtime, ra->object, ra->attributes);
  NoteAttributes(runtime, rb->object, rb->attributes);
  // A tombstone may have changed places with a live record.
  Js_Restamp(runtime, Js_ObjectRecord(runtime, ra->object));
  Js_Restamp(runtime, Js_ObjectRecord(runtime, rb->object));
}

// A positive entry only ever names a record of the object, so the object's
// own records find every entry there is to clear (a freed object's handle is
// reused). Negative entries may stay: a new object at the same handle has no
// properties yet, and adding one forgets its key.
void Js_ClearObjectCache(ScriptRuntime* runtime, JsObject object) {
  JsPropertyPool* pool = &runtime->properties;
  for (int32_t p = Js_ObjectRecord(runtime, object)->properties.first; p != 0;) {
    const JsPropertyRecord* record = Js_PropertyAt(pool, p);
    JsPositiveCacheEntry* entry =
        &pool->positive[KeyHash(object, record->name) & (JS_POSITIVE_CACHE - 1)];
    if (entry->object == object && entry->name == record->name) *entry = JsPositiveCacheEntry{};
    p = record->next;
  }
}

// Forgets the object's positive cache entries on the way, as a clear would
// (only the lookups of a hashed object make them).
void Js_FreeProperties(ScriptRuntime* runtime, JsObject object) {
  if (!(Js_ObjectRecord(runtime, object)->flags & JS_OBJ_MANY_PROPERTIES)) {
    Js_FreePropertiesUnhashed(runtime, object);
    return;
  }
  JsPropertyPool* pool = &runtime->properties;
  FreeDense(Js_ObjectRecord(runtime, object));
  JsPropertyList* list = &Js_ObjectRecord(runtime, object)->properties;
  for (int32_t p = list->first; p != 0;) {
    JsPropertyRecord* record = Js_PropertyAt(pool, p);
    int32_t next = record->next;
    const uint32_t hash = KeyHash(object, record->name);
    JsPositiveCacheEntry* entry = &pool->positive[hash & (JS_POSITIVE_CACHE - 1)];
    if (entry->object == object && entry->name == record->name) *entry = JsPositiveCacheEntry{};
    HashUnlink(pool, p, record, hash);
    Str_AtomAdjustRef(record->name, -1);
    Js_ReleaseValue(&record->value);
    FreeRecord(pool, p, record);
    p = next;
  }
  list->first = list->last = 0;
  Js_ObjectRecord(runtime, object)->inline_records = 0;
  Js_Restamp(runtime, Js_ObjectRecord(runtime, object));
}

void Js_FreePropertiesUnhashed(ScriptRuntime* runtime, JsObject object) {
  JsPropertyPool* pool = &runtime->properties;
  FreeDense(Js_ObjectRecord(runtime, object));
  JsPropertyList* list = &Js_ObjectRecord(runtime, object)->properties;
  for (int32_t p = list->first; p != 0;) {
    JsPropertyRecord* record = Js_PropertyAt(pool, p);
    int32_t next = record->next;
    Str_AtomAdjustRef(record->name, -1);
    Js_ReleaseValue(&record->value);
    FreeRecord(pool, p, record);  // a freed slot ends any chain that still reaches it
    p = next;
  }
  list->first = list->last = 0;
  Js_ObjectRecord(runtime, object)->inline_records = 0;
  Js_Restamp(runtime, Js_ObjectRecord(runtime, object));
}

void Js_EmptyPropertyHash(ScriptRuntime* runtime) {
  JsPropertyPool* pool = &runtime->properties;
  if (pool->buckets != nullptr) {
    Mem_Set(pool->buckets, 0, int32_t((pool->bucket_mask + 1) * sizeof(int32_t)));
  }
  pool->hashed = 0;
  for (JsPositiveCacheEntry& entry : pool->positive) entry = JsPositiveCacheEntry{};
  for (JsNegativeCacheEntry& entry : pool->negative) ReleaseNegative(&entry);
}

// Default operations.

const char* Js_DefaultClassName(ScriptRuntime*, JsObject) {
  return "Object";
}
const char* Js_DefaultTypeOf(ScriptRuntime*, JsObject) {
  return "object";
}
const char* Js_FunctionTypeOf(ScriptRuntime*, JsObject) {
  return "function";
}

namespace {

// The dense slot of (object, name), or null where the records decide. A
// name the dense elements hold has no record, so the records are asked
// first and this only where they have none.
[[gnu::noinline]] JsValue* DenseSlotOf(JsDenseElements* dense, StrAtom name) {
  const uint32_t index = Js_IndexOfName(name);
  return index < dense->count ? &dense->slots[index] : nullptr;
}
inline JsValue* DenseSlot(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  JsDenseElements* dense = Js_DenseElementsOf(Js_ObjectRecord(runtime, object));
  if (dense == nullptr) [[likely]] return nullptr;
  return DenseSlotOf(dense, name);
}

inline int DefaultGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  int32_t position = FindProperty(runtime, object, name, true);
  if (position == 0) {
    const JsValue* slot = DenseSlot(runtime, object, name);
    if (slot == nullptr || slot->tag == JS_TAG_HOLE) return 0;
    *out = *slot;
    return 1;
  }
  JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, position);
  if (record->attributes & JS_ATTR_DELETED) return 0;
  if (record->value.tag == JS_TAG_DELAY) {
    // Delay records of every kind begin with their materialiser.
    const void* delay = record->value.delay;
    JsMaterializeFn materialize = *static_cast<const JsMaterializeFn*>(delay);
    if (!materialize(context, object, name, static_cast<const JsDelayRecord*>(delay), out)) {
      *out = Js_Undefined();
    }
    return 1;
  }
  *out = record->value;
  return 1;
}

inline int DefaultHas(ScriptContext* context, JsObject object, StrAtom name) {
  int32_t position = FindProperty(context->runtime, object, name, true);
  if (position == 0) {
    const JsValue* slot = DenseSlot(context->runtime, object, name);
    return slot != nullptr && slot->tag != JS_TAG_HOLE;
  }
  return !(Js_PropertyAt(&context->runtime->properties, position)->attributes & JS_ATTR_DELETED);
}

}  // namespace

int Js_DefaultGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  return DefaultGet(context, object, name, out);
}

namespace {

// Stores a value over the one a record of `object` holds (the value must not
// sit in a block that moves); answers the record.
JsPropertyRecord* StoreIntoRecord(ScriptRuntime* runtime, JsObject object, int32_t position,
                                  const JsValue* value) {
  if (value->tag == JS_TAG_OBJECT) Js_WriteBarrier(runtime, object, value->word);
  JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, position);
  JsValue copy;
  Js_CopyValue(value, &copy);
  Js_ReleaseValue(&record->value);
  record->value = copy;
  return record;
}

}  // namespace

namespace {

// Gives the dense elements back to records, collecting once when memory is
// short; false after aborting the script.
bool SpillOrAbort(ScriptContext* context, JsObject object) {
  ScriptRuntime* runtime = context->runtime;
  if (Js_SpillDenseElements(runtime, object)) return true;
  Js_CollectGarbage(runtime, JS_GEN_YOUNG);
  if (Js_SpillDenseElements(runtime, object)) return true;
  Js_AbortScript(context);
  return false;
}

// A put of an array element where the dense elements keep it or may take
// it: 1 stored, -1 aborted, 0 where a new record takes it, 2 where the
// block went back to records, one of which holds the name now.
[[gnu::noinline]] int PutDense(ScriptContext* context, JsObject object, StrAtom name,
                              const JsValue* value, uint32_t attributes) {
  ScriptRuntime* runtime = context->runtime;
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  const uint32_t count = dense != nullptr ? dense->count : 0;
  const uint32_t index = Js_IndexOfName(name);
  if (index < count) {
    JsValue* slot = &dense->slots[index];
    // A live record keeps its attributes (0 here); a revived one takes the
    // new ones, which only a record holds.
    if (Js_IsDenseValue(*value) && (attributes == 0 || slot->tag != JS_TAG_HOLE)) {
      StoreDense(runtime, object, slot, value);
      return 1;
    }
    return SpillOrAbort(context, object) ? 2 : -1;
  }
  if (index == count && attributes == 0 && Js_IsDenseValue(*value) &&
      AppendsDensely(runtime, owner) && AppendDense(runtime, object, value)) {
    return 1;
  }
  return 0;
}

}  // namespace

int Js_DefaultPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* source,
                  uint32_t attributes) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  const JsValue* value = &copy;
  ScriptRuntime* runtime = context->runtime;
  // An object without properties (a new activation, a new literal) has no
  // record to find.
  int32_t position = Js_ObjectRecord(runtime, object)->properties.first == 0
                         ? 0
                         : FindProperty(runtime, object, name, false);
  if (position != 0) {
    JsPropertyRecord* record = StoreIntoRecord(runtime, object, position, value);
    if (record->attributes & JS_ATTR_DELETED) {
      record->attributes = attributes;
      NoteAttributes(runtime, object, attributes);
      Js_Restamp(runtime, Js_ObjectRecord(runtime, object));  // the name is back
    }
    return 1;
  }
  // The names the dense elements hold have no records.
  if (Js_ObjectRecord(runtime, object)->ops == &js_array_class) {
    const int dense = PutDense(context, object, name, value, attributes);
    if (dense == 2) return Js_DefaultPut(context, object, name, value, attributes);
    if (dense != 0) return dense > 0;
  }
  if (Js_AddPropertyRecord(runtime, object, name, attributes, value) != 0) return 1;
  Js_CollectGarbage(runtime, JS_GEN_YOUNG);
  if (Js_AddPropertyRecord(runtime, object, name, attributes, value) != 0) return 1;
  Js_AbortScript(context);
  return 0;
}

namespace {

bool MayBeReadOnly(ScriptRuntime* runtime, JsObject object);

// Js_PutOwnPlain of an array element the dense elements keep or take next:
// 1 stored, 0 where the general path must decide, -1 where the records do.
inline int PutOwnDense(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                uint32_t index) {
  ScriptRuntime* runtime = context->runtime;
  if (index == JS_NO_ARRAY_INDEX) {
    if (name == runtime->names.length) return 0;
    index = Js_IndexOfName(name);
    if (index == JS_NO_ARRAY_INDEX) return -1;
  }
  JsObjectRecord* owner = Js_ObjectRecord(runtime, object);
  JsDenseElements* dense = Js_DenseElementsOf(owner);
  const uint32_t count = dense != nullptr ? dense->count : 0;
  if (index < count) {
    // An own element of attributes 0, or a hole the general path revives.
    JsValue* slot = &dense->slots[index];
    if (slot->tag == JS_TAG_HOLE) return 0;
    // An array with dense elements has "length" as its first record.
    const JsValue& length = Js_PropertyAt(&runtime->properties, owner->properties.first)->value;
    if ((length.tag != JS_TAG_INT || index >= uint32_t(length.word)) &&
        !Js_ArrayPutKeepsLength(context, object, name, index)) {
      return 0;
    }
    StoreDense(runtime, object, slot, value);
    return 1;
  }
  // The next element, where no object of the chain may hold a read-only or
  // typed name: what the general path would store, and "length" after it.
  if (index == count && AppendsDensely(runtime, owner) && !MayBeReadOnly(runtime, object) &&
      AppendDense(runtime, object, value)) {
    // "length", the array's one record, raised in place where it counted
    // the elements as an integer: what the put of the new length stores.
    JsValue& length = Js_PropertyAt(&runtime->properties, owner->properties.first)->value;
    if (length.tag == JS_TAG_INT && uint32_t(length.word) == index && index < INT32_MAX - 1) {
      length.word = int32_t(index + 1);
      return 1;
    }
    return Js_ArrayNoteElement(context, object, index);
  }
  return -1;
}

}  // namespace

namespace {

// An own plain record of (object, name) that an assignment may store into
// at once: neither deleted nor read-only (the default query answers only
// read-only from the object's own record, so such a record decides the
// attributes the assignment would see); 0 where there is none.
inline int32_t StorableRecord(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  if (Js_ObjectRecord(runtime, object)->properties.first == 0) return 0;
  const int32_t position = FindProperty(runtime, object, name, false);
  if (position == 0 || (Js_PropertyAt(&runtime->properties, position)->attributes &
                        (JS_ATTR_DELETED | JS_ATTR_READ_ONLY))) {
    return 0;
  }
  return position;
}

// Js_PutOwnPlain of an array: an element its dense elements keep or take
// next, else a record that leaves the length as it is.
[[gnu::noinline]] int PutOwnPlainInArray(ScriptContext* context, JsObject object, StrAtom name,
                                         const JsValue* value, uint32_t index) {
  ScriptRuntime* runtime = context->runtime;
  if (Js_IsDenseValue(*value)) {
    const int stored = PutOwnDense(context, object, name, value, index);
    if (stored >= 0) return stored;
  }
  const int32_t position = StorableRecord(runtime, object, name);
  if (position == 0 || !Js_ArrayPutKeepsLength(context, object, name, index)) return 0;
  StoreIntoRecord(runtime, object, position, value);  // what the default put does with it
  return 1;
}

}  // namespace

int Js_PutOwnPlain(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                   uint32_t index) {
  ScriptRuntime* runtime = context->runtime;
  const JsClassOps* ops = OpsOf(runtime, object);
  if (ops->query != Js_DefaultQuery) return 0;
  if (ops->put == Js_ArrayPut) return PutOwnPlainInArray(context, object, name, value, index);
  if (ops->put != Js_DefaultPut) return 0;
  const int32_t position = StorableRecord(runtime, object, name);
  if (position == 0) return 0;
  StoreIntoRecord(runtime, object, position, value);  // what the default put does with it
  return 1;
}

int Js_PutOwnDenseElement(ScriptContext* context, JsObject object, const JsValue* value,
                          uint32_t index) {
  const JsClassOps* ops = OpsOf(context->runtime, object);
  if (ops->query != Js_DefaultQuery || ops->put != Js_ArrayPut || !Js_IsDenseValue(*value) ||
      index == JS_NO_ARRAY_INDEX) {
    return 0;
  }
  // A known index is all PutOwnDense reads of the name.
  return PutOwnDense(context, object, nullptr, value, index) > 0;
}

uint32_t Js_DefaultQuery(ScriptContext* context, JsObject object, StrAtom name) {
  int32_t position = Js_FindProperty(context->runtime, object, name);
  if (position == 0) {
    const JsValue* slot = DenseSlot(context->runtime, object, name);
    return slot == nullptr || slot->tag == JS_TAG_HOLE ? uint32_t{JS_ATTR_ABSENT} : 0u;
  }
  uint32_t attributes = Js_PropertyAt(&context->runtime->properties, position)->attributes;
  return (attributes & JS_ATTR_DELETED) ? JS_ATTR_ABSENT : (attributes & JS_ATTR_READ_ONLY);
}

int Js_DefaultHas(ScriptContext* context, JsObject object, StrAtom name) {
  return DefaultHas(context, object, name);
}

int Js_DefaultDelete(ScriptContext* context, JsObject object, StrAtom name) {
  int32_t position = Js_FindProperty(context->runtime, object, name);
  if (position == 0) {
    if (JsValue* slot = DenseSlot(context->runtime, object, name)) {
      Js_ReleaseValue(slot);
      *slot = Js_Undefined();
      slot->tag = JS_TAG_HOLE;
    }
    return 1;
  }
  uint32_t attributes = Js_PropertyAt(&context->runtime->properties, position)->attributes;
  if (attributes & JS_ATTR_DELETED) return 1;
  if (attributes & JS_ATTR_DONT_DELETE) return 0;
  Js_MarkPropertyDeleted(context->runtime, position);
  return 1;
}

int Js_DefaultValue(ScriptContext* context, JsObject object, int hint, int attempt) {
  const JsCoreNames* names = &context->runtime->names;
  bool string_first = hint == 1;
  StrAtom name = (string_first == (attempt == 0)) ? names->to_string : names->value_of;
  JsValue method;
  Js_GetProperty(context, object, name, &method);
  JsObject function = Js_GetCallableObject(&method);
  if (function == 0) return 0;
  Js_CallFunction(context, object, function, nullptr);
  return 1;
}

// The enumeration cursor: 0 at the start, a record's position, or -(i + 1)
// for dense element i; the dense elements stand between the first record
// and the next.
StrAtom Js_DefaultEnumerate(ScriptContext* context, JsObject object, int32_t* cursor) {
  ScriptRuntime* runtime = context->runtime;
  uint32_t skip = JS_ATTR_DELETED;
  if (!(Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION)) skip |= JS_ATTR_DONT_ENUM;
  const int32_t first = Js_FirstProperty(runtime, object);
  int32_t p = *cursor == 0 ? first : 0;
  if (*cursor > 0 && *cursor != first) p = Js_NextProperty(runtime, *cursor);
  if (p == first && first != 0) {
    const JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, first);
    if (!(record->attributes & skip)) {
      *cursor = first;
      return Str_AtomAddRef(record->name);
    }
  }
  if (p == first || *cursor == first || *cursor < 0) {
    // After the first record: the dense elements, then the records after it.
    uint32_t i = *cursor < 0 ? uint32_t(-(*cursor + 1)) + 1 : 0;
    const JsDenseElements* dense = Js_DenseElementsOf(Js_ObjectRecord(runtime, object));
    p = first != 0 ? Js_NextProperty(runtime, first) : 0;
    if (dense != nullptr) {
      for (; i < dense->count; ++i) {
        if (dense->slots[i].tag == JS_TAG_HOLE) continue;
        *cursor = -int32_t(i) - 1;
        StrAtom name = Js_IndexAtom(runtime, i);
        if (name == nullptr) Js_AbortScript(context);
        return name;
      }
    } else if (*cursor < 0) {
      // The elements went back to records meanwhile, in the same place: the
      // walk goes on after the record of the element last answered.
      StrAtom name = Js_IndexAtom(runtime, i - 1);
      if (name == nullptr) return Js_AbortScript(context), nullptr;
      const int32_t at = Js_FindPropertyRecord(runtime, object, name);
      Str_AtomAdjustRef(name, -1);
      p = at != 0 ? Js_NextProperty(runtime, at) : 0;
    }
  }
  for (; p != 0; p = Js_NextProperty(runtime, p)) {
    const JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, p);
    if (record->attributes & skip) continue;
    *cursor = p;
    return Str_AtomAddRef(record->name);
  }
  return nullptr;
}

void Js_DefaultFinalize(ScriptRuntime*, JsObject) {}

// Generic operations.

int Js_GetProperty(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  for (JsObject o = object; o != 0; o = Js_GetPrototype(runtime, o)) {
    const JsClassOps* ops = OpsOf(runtime, o);
    // Most objects read their own records: that read is made here directly.
    if (ops->get == Js_DefaultGet) {
      if (DefaultGet(context, o, name, out)) return 1;
    } else if (ops->get != nullptr && ops->get(context, o, name, out)) {
      return 1;
    }
  }
  *out = Js_Undefined();
  return 0;
}

namespace {

// Reads through a name made for the purpose (one reference, given up here);
// no name means no memory.
int GetThroughNewName(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  if (name == nullptr) {
    *out = Js_Undefined();
    Js_AbortScript(context);
    return 0;
  }
  int found = Js_GetProperty(context, object, name, out);
  Str_AtomAdjustRef(name, -1);
  return found;
}

// Js_PutValue through a name made for the purpose.
int PutThroughNewName(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value) {
  if (name == nullptr) return Js_AbortScript(context), 0;
  int result = Js_PutValue(context, object, name, value);
  Str_AtomAdjustRef(name, -1);
  return result;
}

}  // namespace

int Js_GetPropertyByName(ScriptContext* context, JsObject object, const char* bytes, int32_t n,
                         JsValue* out) {
  return GetThroughNewName(context, object, Str_AtomFromBytes(bytes, n), out);
}

int Js_GetIndex(ScriptContext* context, JsObject object, uint32_t index, JsValue* out) {
  // A live dense element answers from its slot (no record holds a name the
  // slots hold): no name is made for it.
  if (object != 0 && OpsOf(context->runtime, object)->get == Js_DefaultGet &&
      Js_ReadDenseElement(Js_ObjectRecord(context->runtime, object), index, out)) {
    return 1;
  }
  return GetThroughNewName(context, object, Js_IndexAtom(context->runtime, index), out);
}

int Js_HasProperty(ScriptContext* context, JsObject object, StrAtom name) {
  ScriptRuntime* runtime = context->runtime;
  for (JsObject o = object; o != 0; o = Js_GetPrototype(runtime, o)) {
    const JsClassOps* ops = OpsOf(runtime, o);
    if (ops->has == Js_DefaultHas) {
      if (DefaultHas(context, o, name)) return 1;
    } else if (ops->has != nullptr && ops->has(context, o, name)) {
      return 1;
    }
  }
  return 0;
}

int Js_HasOwnProperty(ScriptContext* context, JsObject object, StrAtom name) {
  const JsClassOps* ops = OpsOf(context->runtime, object);
  return ops->has != nullptr && ops->has(context, object, name);
}

uint32_t Js_QueryAttributes(ScriptContext* context, JsObject object, StrAtom name) {
  ScriptRuntime* runtime = context->runtime;
  for (JsObject o = object; o != 0; o = Js_GetPrototype(runtime, o)) {
    const JsClassOps* ops = OpsOf(runtime, o);
    if (ops->query == nullptr) continue;
    uint32_t attributes = ops->query(context, o, name);
    if ((attributes & 0x11) != JS_ATTR_ABSENT) return attributes;
  }
  return 0;
}

namespace {

// Whether some object of the chain could refuse a put as read-only: one that
// answers queries itself, or a plain one that has held a read-only property.
// Most chains have neither, and a put then skips a lookup per prototype.
bool MayBeReadOnly(ScriptRuntime* runtime, JsObject object) {
  for (JsObject o = object; o != 0;) {
    const JsObjectRecord* record = Js_ObjectRecord(runtime, o);
    const JsClassOps* ops = record->ops != nullptr ? record->ops : &js_object_class;
    if (ops->query != nullptr &&
        (ops->query != Js_DefaultQuery || (record->flags & JS_OBJ_READ_ONLY))) {
      return true;
    }
    o = record->prototype;
  }
  return false;
}

}  // namespace

uint32_t Js_QueryPutAttributes(ScriptContext* context, JsObject object, StrAtom name) {
  // Without an object that answers queries itself or has held a read-only
  // property, every answer of the chain is "absent" or plain.
  if (!MayBeReadOnly(context->runtime, object)) return 0;
  return Js_QueryAttributes(context, object, name);
}

int Js_PutValue(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value) {
  if (MayBeReadOnly(context->runtime, object) &&
      (Js_QueryAttributes(context, object, name) & 0x11) == JS_ATTR_READ_ONLY) {
    return 1;
  }
  const JsClassOps* ops = OpsOf(context->runtime, object);
  return ops->put != nullptr ? ops->put(context, object, name, value, 0) : 1;
}

int Js_PutByName(ScriptContext* context, JsObject object, const char* bytes, int32_t n,
                 const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  return PutThroughNewName(context, object, Str_AtomFromBytes(bytes, n), &copy);
}

int Js_PutIndex(ScriptContext* context, JsObject object, uint32_t index, const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  // An element an array's dense slots keep or take next needs no name: the
  // built-ins that fill arrays (push, sort, splice) then make no atom per
  // index, nor keep one for each of the first indexes.
  if (index != JS_NO_ARRAY_INDEX && Js_IsDenseValue(copy)) {
    const JsClassOps* ops = OpsOf(context->runtime, object);
    if (ops->put == Js_ArrayPut && ops->query == Js_DefaultQuery &&
        PutOwnDense(context, object, nullptr, &copy, index) > 0) {
      return 1;
    }
  }
  return PutThroughNewName(context, object, Js_IndexAtom(context->runtime, index), &copy);
}

int Js_PutIndexString(ScriptContext* context, JsObject object, uint32_t index, const char* bytes,
                      int32_t n) {
  ScriptString string = Js_NewString(bytes, n);
  if (string == nullptr) return Js_AbortScript(context), 0;
  JsValue value;
  Js_MakeStringValue(&value, string);
  int result = Js_PutIndex(context, object, index, &value);
  Js_DropUnownedString(&value);
  return result;
}

int Js_DeleteProperty(ScriptContext* context, JsObject object, StrAtom name) {
  const JsClassOps* ops = OpsOf(context->runtime, object);
  return ops->remove != nullptr ? ops->remove(context, object, name) : 1;
}

int Js_DeleteIndex(ScriptContext* context, JsObject object, uint32_t index) {
  StrAtom name = Js_IndexAtom(context->runtime, index);
  if (name == nullptr) return 1;
  int result = Js_DeleteProperty(context, object, name);
  Str_AtomAdjustRef(name, -1);
  return result;
}

int Js_DefineProperty(ScriptContext* context, JsObject object, const char* name, int32_t n,
                      const JsValue* source, uint32_t attributes) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  const JsValue* value = &copy;
  StrAtom atom = Str_AtomFromBytes(name, n);
  if (atom == nullptr) return Js_AbortScript(context), 0;
  int result = Js_DefaultPut(context, object, atom, value, attributes);
  Str_AtomAdjustRef(atom, -1);
  return result;
}

int Js_DefineStringProperty(ScriptContext* context, JsObject object, const char* name, int32_t n,
                            const char* text, int32_t text_length, uint32_t attributes) {
  ScriptString string = Js_NewString(text, text_length);
  if (string == nullptr) return Js_AbortScript(context), 0;
  JsValue value;
  Js_MakeStringValue(&value, string);
  int result = Js_DefineProperty(context, object, name, n, &value, attributes);
  Js_DropUnownedString(&value);
  return result;
}

int Js_CallDefaultValue(ScriptContext* context, JsObject object, int hint, int attempt) {
  const JsClassOps* ops = OpsOf(context->runtime, object);
  return ops->default_value != nullptr ? ops->default_value(context, object, hint, attempt) : 0;
}

const char* Js_ClassName(ScriptRuntime* runtime, JsObject object) {
  const JsClassOps* ops = OpsOf(runtime, object);
  return ops->name != nullptr ? ops->name(runtime, object) : "Object";
}

StrAtom Js_NextForInName(ScriptContext* context, JsObject object, JsForInCursor* cursor) {
  ScriptRuntime* runtime = context->runtime;
  while (cursor->current != 0) {
    const JsClassOps* ops = OpsOf(runtime, cursor->current);
    StrAtom name = ops->enumerate != nullptr
                       ? ops->enumerate(context, cursor->current, &cursor->cursor)
                       : nullptr;
    if (name == nullptr) {
      cursor->current = Js_GetPrototype(runtime, cursor->current);
      cursor->cursor = 0;
      continue;
    }
    bool shadowed = false;
    for (JsObject o = object; o != cursor->current && !shadowed; o = Js_GetPrototype(runtime, o)) {
      shadowed = Js_HasOwnProperty(context, o, name);
    }
    if (!shadowed) return name;
    Str_AtomAdjustRef(name, -1);
  }
  return nullptr;
}

// Scope chains.

namespace {

using ScopeNode = JsScopeNode;

ScopeNode* NodeOf(MemHandle node) {
  return static_cast<ScopeNode*>(*node);
}

}  // namespace

MemHandle Js_NewScopeNode(JsObject object, MemHandle next) {
  MemHandle node = Mem_NewHandle(sizeof(ScopeNode));
  if (node == nullptr) return nullptr;
  *NodeOf(node) = ScopeNode{object, next, 1};
  if (next != nullptr) ++NodeOf(next)->count;
  return node;
}

MemHandle Js_NewScopeNodeAfter(MemHandle node, JsObject object) {
  MemHandle added = Mem_NewHandle(sizeof(ScopeNode));
  if (added == nullptr) return nullptr;
  // The old next moves from `node` to the new node: its count is unchanged.
  *NodeOf(added) = ScopeNode{object, NodeOf(node)->next, 1};
  NodeOf(node)->next = added;
  return added;
}

namespace {

int32_t ReleaseScope(JsPropertyPool* keeper, MemHandle node, int32_t delta) {
  if (node == nullptr) return 0;
  int32_t count = NodeOf(node)->count += delta;
  while (node != nullptr && NodeOf(node)->count <= 0) {
    MemHandle next = NodeOf(node)->next;
    if (keeper != nullptr && keeper->spare_node_count < JS_SPARE_SCOPE_NODES) {
      keeper->spare_nodes[keeper->spare_node_count++] = node;
    } else {
      Mem_FreeHandle(node);
    }
    node = next;
    if (node != nullptr) --NodeOf(node)->count;
  }
  return count;
}

}  // namespace

int32_t Js_ReleaseScope(MemHandle node, int32_t delta) {
  return ReleaseScope(nullptr, node, delta);
}

MemHandle Js_NewCallScopeNode(ScriptRuntime* runtime, JsObject object, MemHandle next) {
  JsPropertyPool* pool = &runtime->properties;
  if (pool->spare_node_count == 0) return Js_NewScopeNode(object, next);
  MemHandle node = pool->spare_nodes[--pool->spare_node_count];
  *NodeOf(node) = ScopeNode{object, next, 1};
  if (next != nullptr) ++NodeOf(next)->count;
  return node;
}

int32_t Js_ReleaseCallScope(ScriptRuntime* runtime, MemHandle node, int32_t delta) {
  return ReleaseScope(&runtime->properties, node, delta);
}

void Js_ScopeNodeFields(MemHandle node, JsObject* out_object, MemHandle* out_next,
                        int32_t* out_count) {
  const ScopeNode* fields = NodeOf(node);
  if (out_object != nullptr) *out_object = fields->object;
  if (out_next != nullptr) *out_next = fields->next;
  if (out_count != nullptr) *out_count = fields->count;
}

// Core classes.

namespace {

const char* ActivationName(ScriptRuntime*, JsObject) {
  return "Activation";
}
const char* FunctionName(ScriptRuntime*, JsObject) {
  return "Function";
}

JsObject ActivationOf(ScriptRuntime* runtime, JsObject arguments) {
  const JsValue* value = &Js_ObjectRecord(runtime, arguments)->value;
  return value->tag == JS_TAG_OBJECT ? value->word : 0;
}

// An element of an arguments object whose value is a name reads the
// activation's variable of that name.
int ArgumentsGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  if (!Js_DefaultGet(context, object, name, out)) return 0;
  if (out->tag == JS_TAG_NAME) {
    JsObject activation = ActivationOf(context->runtime, object);
    StrAtom variable = out->atom;
    if (activation == 0 || !Js_GetProperty(context, activation, variable, out)) {
      *out = Js_Undefined();
    }
  }
  return 1;
}

int ArgumentsPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                 uint32_t attributes) {
  ScriptRuntime* runtime = context->runtime;
  int32_t position = Js_FindProperty(runtime, object, name);
  if (position != 0) {
    const JsPropertyRecord* record = Js_PropertyAt(&runtime->properties, position);
    JsObject activation = ActivationOf(runtime, object);
    if (!(record->attributes & JS_ATTR_DELETED) && record->value.tag == JS_TAG_NAME &&
        activation != 0) {
      return Js_PutValue(context, activation, record->value.atom, value);
    }
  }
  return Js_DefaultPut(context, object, name, value, attributes);
}

// "arguments" of a function object: the running call's arguments object when
// the function runs in the current frame, else null.
int FunctionArguments(ScriptContext* context, JsObject function, JsValue* out) {
  const JsCallFrame* frame = &context->frame;
  if (frame->function == function && (frame->flags & JS_FRAME_REGISTERS) &&
      !Js_MakeFrameActivation(context, context->frames.count)) {
    return 0;
  }
  if (frame->function == function && frame->variables != 0 &&
      Js_IsActivation(context->runtime, frame->variables)) {
    ScriptRuntime* runtime = context->runtime;
    if (Js_FindProperty(runtime, frame->variables, runtime->names.arguments) == 0 &&
        !Js_PutLazyArguments(context, frame->variables)) {
      return 0;
    }
    Js_GetProperty(context, frame->variables, runtime->names.arguments, out);
  } else {
    *out = Js_Null();
  }
  return 1;
}

int ScriptFunctionGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  if (name == context->runtime->names.arguments) return FunctionArguments(context, object, out);
  return Js_DefaultGet(context, object, name, out);
}

int NativeFunctionGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  if (name == context->runtime->names.arguments) {
    *out = Js_Null();
    return 1;
  }
  return Js_DefaultGet(context, object, name, out);
}

int FunctionHas(ScriptContext* context, JsObject object, StrAtom name) {
  return name == context->runtime->names.arguments || Js_DefaultHas(context, object, name);
}

void ScriptFunctionFinalize(ScriptRuntime* runtime, JsObject object) {
  JsValue* value = &Js_ObjectRecord(runtime, object)->value;
  if (value->tag == JS_TAG_CODE && value->code != nullptr) Js_AdjustCodeRef(value->code, -1);
  *value = Js_Undefined();
}

void NativeFunctionFinalize(ScriptRuntime* runtime, JsObject object) {
  JsValue* value = &Js_ObjectRecord(runtime, object)->value;
  if (value->tag == JS_TAG_NATIVE && value->native != nullptr) {
    JsNativeDescriptor* descriptor = static_cast<JsNativeDescriptor*>(value->native);
    if (descriptor->name != nullptr) Str_AtomAdjustRef(descriptor->name, -1);
    Mem_Free(descriptor);
  }
  *value = Js_Undefined();
}

int FunctionHasInstance(ScriptContext* context, JsObject function, const JsValue* value) {
  if (value->tag != JS_TAG_OBJECT) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsValue prototype;
  Js_GetProperty(context, function, runtime->names.prototype, &prototype);
  if (prototype.tag != JS_TAG_OBJECT) {
    Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "'%s' is not an object",
                         reinterpret_cast<intptr_t>("prototype"));
    return 0;
  }
  for (JsObject o = Js_GetPrototype(runtime, value->word); o != 0;
       o = Js_GetPrototype(runtime, o)) {
    if (o == prototype.word) return 1;
  }
  return 0;
}

// The lazy "prototype": a plain object whose "constructor" names the
// function, stored over the delayed value.
int MaterializePrototype(ScriptContext* context, JsObject function, StrAtom name,
                         const JsDelayRecord* record, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  int generation = Js_ObjectRecord(runtime, function)->generation;
  JsObject prototype = record->creator != nullptr ? record->creator(context, generation)
                                                  : Js_NewPlainObject(context, generation);
  if (prototype == 0) return 0;
  JsValue function_value = Js_ObjectValue(runtime, function);
  JsValue prototype_value = Js_ObjectValue(runtime, prototype);
  int ok = Js_DefaultPut(context, prototype, runtime->names.constructor, &function_value,
                         JS_ATTR_DONT_ENUM) &&
           Js_DefaultPut(context, function, name, &prototype_value, 0);
  Js_AdjustLock(runtime, prototype, -1);
  if (!ok) return 0;
  *out = prototype_value;
  return 1;
}

JsObject NewFunctionObject(ScriptContext* context, int generation, const JsClassOps* ops,
                           MemHandle scope) {
  JsObject function = Js_NewObject(context, generation);
  if (function == 0) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsObjectRecord* record = Js_ObjectRecord(runtime, function);
  record->ops = ops;
  if (context->environment != nullptr) {
    Js_SetPrototype(runtime, function, context->environment->prototypes[1]);
  }
  if (scope != nullptr) {
    Js_ReleaseScope(scope, 1);
    Js_SetScopeChain(runtime, function, scope);
  }
  return function;
}

// Gives up a half-made function: unlocked, it goes with the next collection.
JsObject FailFunction(ScriptContext* context, JsObject function) {
  Js_AdjustLock(context->runtime, function, -1);
  Js_AbortScript(context);
  return 0;
}

}  // namespace

namespace {

constexpr JsClassOps ArgumentsClass() {
  JsClassOps ops = Js_DefaultClassOps(JS_CLASS_ARGUMENTS, Js_DefaultClassName);
  ops.get = ArgumentsGet;
  ops.put = ArgumentsPut;
  return ops;
}

constexpr JsClassOps FunctionClass(intptr_t number) {
  JsClassOps ops = Js_DefaultClassOps(number, FunctionName);
  ops.type_of = Js_FunctionTypeOf;
  ops.has = FunctionHas;
  ops.has_instance = FunctionHasInstance;
  if (number == JS_CLASS_SCRIPT_FUNCTION) {
    ops.get = ScriptFunctionGet;
    ops.finalize = ScriptFunctionFinalize;
    ops.construct = Js_ScriptFunctionConstruct;
    ops.call = Js_ScriptFunctionCall;
  } else {
    ops.get = NativeFunctionGet;
    ops.finalize = NativeFunctionFinalize;
    ops.construct = Js_NativeFunctionConstruct;
    ops.call = Js_NativeFunctionCall;
  }
  return ops;
}

}  // namespace

constinit const JsClassOps js_object_class =
    Js_DefaultClassOps(JS_CLASS_OBJECT, Js_DefaultClassName);
constinit const JsClassOps js_arguments_class = ArgumentsClass();
constinit const JsClassOps js_activation_class =
    Js_DefaultClassOps(JS_CLASS_ACTIVATION, ActivationName);
constinit const JsClassOps js_script_function_class = FunctionClass(JS_CLASS_SCRIPT_FUNCTION);
constinit const JsClassOps js_native_function_class = FunctionClass(JS_CLASS_NATIVE_FUNCTION);

const JsDelayRecord js_lazy_prototype = {MaterializePrototype, nullptr};

// Functions.

JsObject Js_NewScriptFunction(ScriptContext* context, int generation, MemHandle code,
                              MemHandle scope) {
  ScriptRuntime* runtime = context->runtime;
  MemHandle own_scope = nullptr;
  if (scope == nullptr) {
    own_scope = Js_NewScopeNode(context->environment->global, nullptr);
    if (own_scope == nullptr) return Js_AbortScript(context), 0;
    scope = own_scope;
  }
  JsObject function = NewFunctionObject(context, generation, &js_script_function_class, scope);
  if (own_scope != nullptr) Js_ReleaseScope(own_scope, -1);  // the function holds it now
  if (function == 0) return 0;
  JsValue code_value = Js_Undefined();
  code_value.tag = JS_TAG_CODE;
  code_value.code = code;
  Js_AdjustCodeRef(code, 1);
  Js_ObjectRecord(runtime, function)->value = code_value;
  JsValue prototype = DelayValue(&js_lazy_prototype);
  JsValue length = Js_Int(Js_CodeParamCount(code));
  if (!Js_DefaultPut(context, function, runtime->names.prototype, &prototype,
                     JS_ATTR_DONT_DELETE) ||
      !Js_DefaultPut(context, function, runtime->names.length, &length,
                     JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE)) {
    return FailFunction(context, function);
  }
  return function;
}

JsObject Js_NewNativeFunction(ScriptContext* context, int generation, NativeFunction native,
                              int32_t arity, JsPrototypeCreator prototype_creator, MemHandle scope,
                              NativeStartFunction start, void* start_argument, const char* name) {
  ScriptRuntime* runtime = context->runtime;
  JsObject function = NewFunctionObject(context, generation, &js_native_function_class, scope);
  if (function == 0) return 0;
  auto* descriptor = static_cast<JsNativeDescriptor*>(Mem_Alloc(sizeof(JsNativeDescriptor)));
  if (descriptor == nullptr) return FailFunction(context, function);
  const char* text = name != nullptr ? name : "anonymous";
  *descriptor =
      JsNativeDescriptor{Str_AtomFromBytes(text, Str_Length(text)), native, start, start_argument,
                         start == nullptr ? Js_DirectNativeOf(native) : nullptr};
  JsValue* value = &Js_ObjectRecord(runtime, function)->value;
  value->tag = JS_TAG_NATIVE;
  value->word = 0;
  value->native = descriptor;
  if (descriptor->name == nullptr) return FailFunction(context, function);
  const uint32_t kFixed = JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;
  JsValue length = Js_Int(arity);
  if (!Js_DefaultPut(context, function, runtime->names.length, &length, kFixed)) {
    return FailFunction(context, function);
  }
  JsValue prototype = DelayValue(&js_lazy_prototype);
  JsObject made = 0;
  if (prototype_creator != nullptr) {
    made = prototype_creator(context, generation);
    if (made == 0) return FailFunction(context, function);
    prototype = Js_ObjectValue(runtime, made);
    JsValue function_value = Js_ObjectValue(runtime, function);
    if (!Js_DefaultPut(context, made, runtime->names.constructor, &function_value,
                       JS_ATTR_DONT_ENUM)) {
      Js_AdjustLock(runtime, made, -1);
      return FailFunction(context, function);
    }
  }
  int ok = Js_DefaultPut(context, function, runtime->names.prototype, &prototype, kFixed);
  if (made != 0) Js_AdjustLock(runtime, made, -1);
  if (!ok) return FailFunction(context, function);
  return function;
}

namespace {

// Call and construct: the callee's frame kind first, then the class slot; a
// class without the slot gets a TypeError.
int DispatchCall(ScriptContext* context, int32_t kind, JsObject self, JsObject function,
                 JsValueStack* arguments) {
  context->next_frame_kind = kind;
  const JsClassOps* ops = OpsOf(context->runtime, function);
  auto slot = kind == JS_FRAME_CALL ? ops->call : ops->construct;
  if (slot == nullptr) {
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  return slot(context, self, function, arguments);
}

}  // namespace

int Js_CallFunction(ScriptContext* context, JsObject self, JsObject function,
                    JsValueStack* arguments) {
  return DispatchCall(context, JS_FRAME_CALL, self, function, arguments);
}

int Js_ConstructFunction(ScriptContext* context, JsObject new_object, JsObject function,
                         JsValueStack* arguments) {
  return DispatchCall(context, JS_FRAME_CONSTRUCT, new_object, function, arguments);
}

int Js_CallFunctionAt(ScriptContext* context, JsObject self, JsObject function) {
  return DispatchCall(context, JS_FRAME_CALL, self, function, &context->frame.window);
}

int Js_ConstructFunctionAt(ScriptContext* context, JsObject new_object, JsObject function) {
  return DispatchCall(context, JS_FRAME_CONSTRUCT, new_object, function, &context->frame.window);
}

int Js_CallInstance(ScriptContext* context, JsObject function, const JsValue* value) {
  const JsClassOps* ops = OpsOf(context->runtime, function);
  if (ops->has_instance == nullptr) {
    Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "The operand of 'instanceof' is not a function",
                         0);
    return 0;
  }
  return ops->has_instance(context, function, value);
}

int Js_FunctionKind(ScriptRuntime* runtime, JsObject object) {
  const JsObjectRecord* record = Js_ObjectRecord(runtime, object);
  if (record->ops == &js_native_function_class) return 4;
  if (record->ops == &js_script_function_class && record->value.tag == JS_TAG_CODE) {
    return Js_CodeKind(record->value.code);
  }
  return -1;
}

int Js_IsActivation(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->ops == &js_activation_class;
}

int Js_IsArgumentsObject(ScriptRuntime* runtime, JsObject object) {
  return Js_ObjectRecord(runtime, object)->ops == &js_arguments_class;
}

MemHandle Js_GetFunctionCode(ScriptRuntime* runtime, JsObject function) {
  const JsValue* value = &Js_ObjectRecord(runtime, function)->value;
  return value->tag == JS_TAG_CODE ? value->code : nullptr;
}

const JsNativeDescriptor* Js_GetNativeDescriptor(ScriptRuntime* runtime, JsObject function) {
  const JsValue* value = &Js_ObjectRecord(runtime, function)->value;
  return value->tag == JS_TAG_NATIVE ? static_cast<const JsNativeDescriptor*>(value->native)
                                     : nullptr;
}

void* Js_GetNativeData(ScriptRuntime* runtime, JsObject function) {
  const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(runtime, function);
  return descriptor != nullptr ? descriptor->start_argument : nullptr;
}

void Js_SetNativeData(ScriptRuntime* runtime, JsObject function, void* data) {
  JsValue* value = &Js_ObjectRecord(runtime, function)->value;
  if (value->tag == JS_TAG_NATIVE)
    static_cast<JsNativeDescriptor*>(value->native)->start_argument = data;
}

// Activations and arguments objects.

JsObject Js_NewActivation(ScriptContext* context, int32_t depth) {
  JsObject activation = Js_NewObject(context, JS_GEN_YOUNG);
  if (activation == 0) return 0;
  JsObjectRecord* record = Js_ObjectRecord(context->runtime, activation);
  record->ops = &js_activation_class;
  record->value = Js_Int(depth + 1);
  return activation;
}

JsObject Js_NewArgumentsObject(ScriptContext* context, JsObject activation, JsObject function,
                               const JsValue* arguments, int32_t count, const StrAtom* params,
                               int32_t param_count) {
  ScriptRuntime* runtime = context->runtime;
  JsObject object = Js_NewObject(context, JS_GEN_YOUNG);
  if (object == 0) return 0;
  Js_SetClassOps(runtime, object, &js_arguments_class);
  if (context->environment != nullptr) {
    Js_SetPrototype(runtime, object, context->environment->prototypes[0]);
  }
  JsValue activation_value = Js_ObjectValue(runtime, activation);
  Js_SetInternalValue(runtime, object, &activation_value);
  // The arguments object may outlive the call: the activation is left to
  // the collector.
  Js_SetObjectFlags(runtime, activation, JS_OBJ_EXPOSED);
  Js_SetObjectFlags(runtime, object, JS_OBJ_MARK_INTERNAL);
  JsValue length = Js_Int(count);
  JsValue callee = Js_ObjectValue(runtime, function);
  int ok = Js_DefaultPut(context, object, runtime->names.length, &length, JS_ATTR_DONT_ENUM) &&
           Js_DefaultPut(context, object, runtime->names.callee, &callee, JS_ATTR_DONT_ENUM);
  for (int32_t i = 0; ok && i < count; ++i) {
    JsValue element = i < param_count ? NameValue(params[i]) : arguments[i];
    StrAtom index = Js_IndexAtom(runtime, static_cast<uint32_t>(i));
    ok = index != nullptr && Js_DefaultPut(context, object, index, &element, JS_ATTR_DONT_ENUM);
    if (index != nullptr) Str_AtomAdjustRef(index, -1);
  }
  if (!ok) {
    Js_AdjustLock(runtime, object, -1);
    Js_AbortScript(context);
    return 0;
  }
  return object;
}
