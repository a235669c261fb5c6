// The Array class.
#include "script/array.h"

#include <algorithm>
#include <cmath>

#include "base/bytes.h"
#include "port/clock.h"
#include "script/builtins.h"
#include "script/jsstring.h"
#include "script/number.h"

namespace {

constexpr uint32_t kLengthAttributes = JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;

JsValue LengthValue(double n) {
  JsValue value;
  Js_MakeNormalNumber(&value, n);
  return value;
}

JsPropertyRecord* RecordAt(ScriptContext* context, int32_t position) {
  return Js_PropertyAt(&context->runtime->properties, position);
}

// The index of a name in the context's environment (the integer-only
// profile stops below 2147483647).
uint32_t IndexIn(ScriptContext* context, StrAtom name) {
  uint32_t index = Js_ArrayIndexOfName(name);
  if (index >= 2147483647u && (Js_EnvironmentFlags(context->environment) & JS_ENV_INTEGER_ONLY)) {
    return JS_NO_ARRAY_INDEX;
  }
  return index;
}

// The "length" record of an array: its first record, which every array
// made by Js_NewArray has from the start and keeps (it is never deleted), so
// element stores read it without a lookup; 0 when there is none.
int32_t LengthRecord(ScriptContext* context, JsObject object) {
  ScriptRuntime* runtime = context->runtime;
  const int32_t first = Js_FirstProperty(runtime, object);
  if (first != 0 && RecordAt(context, first)->name == runtime->names.length) return first;
  return Js_FindProperty(runtime, object, runtime->names.length);
}

// The dense slots of [from, to) of an object that keeps any, or none.
struct DenseRange {
  JsValue* slots;
  uint32_t from, to;
};
DenseRange DenseSlots(ScriptContext* context, JsObject object, uint32_t from, uint32_t to) {
  JsDenseElements* dense = Js_DenseElementsOf(Js_ObjectRecord(context->runtime, object));
  if (dense == nullptr || from >= dense->count) return DenseRange{nullptr, 0, 0};
  return DenseRange{dense->slots, from, to < dense->count ? to : dense->count};
}

// Turns the elements of [from, to) into tombstones (holes where dense),
// don't-delete or not.
void DeleteRange(ScriptContext* context, JsObject object, uint32_t from, uint32_t to) {
  ScriptRuntime* runtime = context->runtime;
  const DenseRange dense = DenseSlots(context, object, from, to);
  for (uint32_t i = dense.from; i < dense.to; ++i) {
    Js_ReleaseValue(&dense.slots[i]);
    dense.slots[i] = Js_Undefined();
    dense.slots[i].tag = JS_TAG_HOLE;
  }
  for (int32_t p = Js_FirstProperty(runtime, object); p != 0; p = Js_NextProperty(runtime, p)) {
    const JsPropertyRecord* record = RecordAt(context, p);
    if (record->attributes & JS_ATTR_DELETED) continue;
    uint32_t k = IndexIn(context, record->name);
    if (k != JS_NO_ARRAY_INDEX && k >= from && k < to) Js_MarkPropertyDeleted(runtime, p);
  }
}

// The own "length" of an array as stored, as an unsigned number.
uint32_t OwnLength(ScriptContext* context, JsObject object) {
  int32_t position = LengthRecord(context, object);
  if (position == 0) return 0;
  JsValue value = RecordAt(context, position)->value;
  // Every store of an element below 2^31 asks: a small length answers at once.
  if (value.tag == JS_TAG_INT && value.word >= 0) return static_cast<uint32_t>(value.word);
  uint32_t n;
  Js_IsUint32(&value, context->environment, &n);
  return n;
}

int StoreOwnLength(ScriptContext* context, JsObject object, double n) {
  const JsValue value = LengthValue(n);
  return Js_DefaultPut(context, object, context->runtime->names.length, &value, kLengthAttributes);
}

int SetLength(ScriptContext* context, JsObject object, const JsValue* value) {
  uint32_t n;
  if (!Js_IsUint32(value, context->environment, &n)) {
    Js_ErrorBadArrayLength(context);
    return 0;
  }
  uint32_t old = OwnLength(context, object);
  if (n < old) DeleteRange(context, object, n, old);
  return StoreOwnLength(context, object, n);
}

// A name for an index, one reference; 0 after aborting.
StrAtom IndexName(ScriptContext* context, uint64_t index) {
  StrAtom name = Js_IndexAtom(context->runtime, static_cast<uint32_t>(index));
  if (name == nullptr) Js_AbortScript(context);
  return name;
}

}  // namespace

uint32_t Js_ArrayIndexOfName(StrAtom name) {
  return Js_IndexOfName(name);
}

int Js_IsArray(ScriptRuntime* runtime, JsObject object) {
  return object != 0 && Js_GetClassOps(runtime, object) == &js_array_class;
}

int Js_ArrayPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* source,
                uint32_t attributes) {
  const JsValue value = *source;  // the source may sit in a block an allocation moves
  if (name == context->runtime->names.length) return SetLength(context, object, &value);
  if (!Js_DefaultPut(context, object, name, &value, attributes)) return 0;
  return Js_ArrayNoteElement(context, object, Js_IndexOfName(name));
}

int Js_ArrayNoteElement(ScriptContext* context, JsObject object, uint32_t index) {
  if (index >= 2147483647u && (Js_EnvironmentFlags(context->environment) & JS_ENV_INTEGER_ONLY)) {
    return 1;  // no index in the integer-only profile
  }
  if (index == JS_NO_ARRAY_INDEX || index < OwnLength(context, object)) return 1;
  return StoreOwnLength(context, object, static_cast<double>(index) + 1);
}

int Js_ArrayPutKeepsLength(ScriptContext* context, JsObject object, StrAtom name, uint32_t index) {
  if (index == JS_NO_ARRAY_INDEX) {
    if (name == context->runtime->names.length) return 0;
    index = Js_ArrayIndexOfName(name);
  }
  return index == JS_NO_ARRAY_INDEX || index < OwnLength(context, object);
}

JsObject Js_NewArray(ScriptContext* context) {
  const JsValue none = Js_Undefined();
  JsObject array =
      Js_NewBuiltinObject(context, JS_GEN_YOUNG, &js_array_class, JS_PROTO_ARRAY, &none);
  if (array != 0 && !StoreOwnLength(context, array, 0)) {
    Js_AdjustLock(context->runtime, array, -1);
    return 0;
  }
  return array;
}

uint32_t Js_ArrayLength(ScriptContext* context, JsObject object) {
  JsValue length;
  Js_GetProperty(context, object, context->runtime->names.length, &length);
  return static_cast<uint32_t>(Js_ToInt32(&length, context->environment));
}

int Js_ArrayStoreLength(ScriptContext* context, JsObject object, uint32_t n) {
  const JsValue value = LengthValue(n);
  const JsClassOps* ops = Js_GetClassOps(context->runtime, object);
  return ops == nullptr || ops->put == nullptr ||
         ops->put(context, object, context->runtime->names.length, &value, 0);
}

// Range operations.

namespace {

// One element of the copy: where the destination has it live it stays;
// a tombstone there takes the attributes and value, and a missing one is
// made with them. 1, or 0 after aborting.
int CopyOne(ScriptContext* context, JsObject destination, uint64_t k, uint32_t attributes,
            const JsValue* value) {
  StrAtom name = IndexName(context, k);
  if (name == nullptr) return 0;
  int ok = Js_DefaultHas(context, destination, name) ||
           Js_DefaultPut(context, destination, name, value, attributes);
  Str_AtomAdjustRef(name, -1);
  return ok;
}

}  // namespace

int Js_ArrayCopyRange(ScriptContext* context, JsObject source, uint32_t from, uint32_t to,
                      JsObject destination, int64_t shift, int copy_values) {
  ScriptRuntime* runtime = context->runtime;
  for (JsObject o = source; o != 0; o = Js_GetPrototype(runtime, o)) {
    // The chain's order: the first record ("length", no index), the dense
    // elements, then the other records. A copy may move the source's block
    // (when it is the destination's too), so each slot is read afresh.
    for (uint32_t k = from;; ++k) {
      const DenseRange dense = DenseSlots(context, o, k, to);
      if (dense.slots == nullptr || k >= dense.to) break;
      const JsValue element = dense.slots[k];
      if (element.tag == JS_TAG_HOLE) continue;
      const JsValue value = copy_values ? element : Js_Undefined();
      if (!CopyOne(context, destination, k + shift, 0, &value)) return 0;
    }
    for (int32_t p = Js_FirstProperty(runtime, o); p != 0; p = Js_NextProperty(runtime, p)) {
      const JsPropertyRecord* record = RecordAt(context, p);
      if (record->attributes & JS_ATTR_DELETED) continue;
      uint32_t k = IndexIn(context, record->name);
      if (k == JS_NO_ARRAY_INDEX || k < from || k >= to) continue;
      const uint32_t attributes = record->attributes;
      const JsValue value = copy_values ? record->value : Js_Undefined();
      if (!CopyOne(context, destination, k + shift, attributes, &value)) return 0;
    }
  }
  return 1;
}

int Js_ArrayCopyElements(ScriptContext* context, JsObject source, uint32_t from, uint32_t to,
                         JsObject destination, uint32_t start) {
  return Js_ArrayCopyRange(context, source, from, to, destination,
                           static_cast<int64_t>(start) - from, 1);
}

int Js_ArrayPullInherited(ScriptContext* context, JsObject object, uint32_t from, uint32_t to) {
  JsObject prototype = Js_GetPrototype(context->runtime, object);
  return Js_ArrayCopyRange(context, prototype, from, to, object, 0, 1);
}

int Js_ArrayMaskInherited(ScriptContext* context, JsObject object, uint32_t from, uint32_t to) {
  JsObject prototype = Js_GetPrototype(context->runtime, object);
  return Js_ArrayCopyRange(context, prototype, from, to, object, 0, 0);
}

int Js_ArrayReverseRange(ScriptContext* context, JsObject object, uint32_t from, uint32_t to) {
  ScriptRuntime* runtime = context->runtime;
  if (to <= from + 1) return 1;
  const DenseRange dense = DenseSlots(context, object, 0, to);
  if (dense.slots != nullptr && dense.to == to) {
    // Every name of the range is a dense slot, live or a hole: the pairs
    // exchange in place.
    std::reverse(dense.slots + from, dense.slots + to);
    return 1;
  }
  if (dense.slots != nullptr && !Js_SpillDenseElements(runtime, object)) {
    return Js_AbortScript(context), 0;
  }
  // Records made during the walk join the end of the chain and are reached.
  for (int32_t p = Js_FirstProperty(runtime, object); p != 0; p = Js_NextProperty(runtime, p)) {
    uint32_t k = IndexIn(context, RecordAt(context, p)->name);
    if (k == JS_NO_ARRAY_INDEX || k < from || k >= to) continue;
    uint64_t m = uint64_t{from} + to - 1 - k;
    if (m == k) continue;
    StrAtom name = IndexName(context, m);
    if (name == nullptr) return 0;
    int32_t mirror = Js_FindPropertyRecord(runtime, object, name);
    if (mirror == 0) {
      const JsValue none = Js_Undefined();
      mirror = Js_AddPropertyRecord(runtime, object, name, JS_ATTR_DELETED, &none);
    }
    Str_AtomAdjustRef(name, -1);
    if (mirror == 0) return Js_AbortScript(context), 0;
    if (k < m) Js_SwapProperties(runtime, p, mirror);
  }
  return 1;
}

namespace {

// Returns an array made by the caller (one lock, given up here).
void ReturnArray(ScriptContext* context, JsObject array) {
  Js_ReturnObject(context, array);
  Js_AdjustLock(context->runtime, array, -1);
}

void ReturnLength(ScriptContext* context, double n) {
  const JsValue value = LengthValue(n);
  Js_SetResult(context, &value);
}

// Converts arguments 0 .. n-1 to numbers in place; 0 when a conversion was
// started (the native is entered again) or the script stopped.
int NumberArgs(ScriptContext* context, JsValueStack* w, int32_t n) {
  for (int32_t i = 0; i < n && i < w->count; ++i) {
    if (!Js_GetArgNumber(context, w, i, nullptr)) return 0;
  }
  return 1;
}

// A relative position (slice, splice): negative counts from the length.
uint32_t RelativeIndex(const JsValue* number, uint32_t length) {
  double d = Js_ValueDouble(number);
  if (std::isnan(d)) return 0;
  d = d < 0 ? std::ceil(d) : std::floor(d);
  if (d < 0) d += length;
  if (d < 0) return 0;
  return d > length ? length : static_cast<uint32_t>(d);
}

// Pushes the array's elements [from, to) into a new array at 0.
JsObject NewSlice(ScriptContext* context, JsObject self, uint32_t from, uint32_t to) {
  JsObject result = Js_NewArray(context);
  if (result == 0) return 0;
  uint32_t n = to > from ? to - from : 0;
  int ok = n == 0 || (Js_ArrayCopyElements(context, self, from, to, result, 0) &&
                      Js_ArrayMaskInherited(context, result, 0, n));
  if (!ok || !Js_ArrayStoreLength(context, result, n)) {
    Js_AdjustLock(context->runtime, result, -1);
    return 0;
  }
  return result;
}

// join, toString and toLocaleString.

enum : intptr_t {
  kJoinConverting = 1,  // state 1: element i - 1 is being converted in argument 2
};

// The result being collected in argument 1, open for appending while a
// join entry runs (closed before every return).
struct Collector {
  JsValueStack* window;         // the join's arguments
  ScriptString string;          // argument 1's string
  ScriptStringBuilder builder;  // open on it while `open`
  int open;                     // 1 until closed
};

void OpenCollector(Collector* c, JsValueStack* w) {
  JsValue value;
  Js_CopyArg(w, 1, &value);
  c->window = w;
  c->string = value.string;
  c->open = 1;
  Js_BuilderOpen(c->string, &c->builder);
}

// Closes before anything that may start a call: the window then belongs to
// the callee's frame.
void CloseCollector(Collector* c) {
  if (!c->open) return;
  c->open = 0;
  JsValue value;
  Js_CopyArg(c->window, 1, &value);
  value.word = Js_BuilderClose(c->string, &c->builder);
  Js_SetArg(c->window, 1, &value);
}

// Appends a primitive's text; 0 after aborting the script.
int Append(ScriptContext* context, Collector* c, const JsValue* value) {
  int ok = Js_IsString(value) ? Js_BuilderAppendString(c->string, &c->builder, value->string)
                              : Js_BuilderAppendValueText(c->string, &c->builder, value);
  if (!ok) Js_AbortScript(context);
  return ok;
}

// Appends the converted element in argument 2 and drops it.
int AppendConverted(ScriptContext* context, Collector* c) {
  JsValue converted;
  Js_CopyArg(c->window, 2, &converted);
  if (!Append(context, c, &converted)) return 0;
  Js_PopValue(c->window);
  c->window->conversion = 0;
  return 1;
}

int32_t JoinFrom(ScriptContext* context, JsObject self, JsValueStack* w, Collector* c,
                 uint64_t next) {
  const uint32_t length = Js_ArrayLength(context, self);
  const uint32_t start = Port_GetEngineTicks();
  for (uint64_t i = next; i < length; ++i) {
    if (i > 0) {
      JsValue separator;
      Js_CopyArg(w, 0, &separator);
      if (!Append(context, c, &separator)) return 0;
    }
    JsValue element;
    Js_GetIndex(context, self, static_cast<uint32_t>(i), &element);
    if (Js_ContextIsStopped(context)) return 0;
    if (element.tag == JS_TAG_OBJECT) {
      Js_SetNativeState(context, 0, static_cast<intptr_t>(i + 1));
      Js_SetNativeState(context, 1, kJoinConverting);
      if (!Js_PushValue(context, w, &element)) return 0;
      w->conversion = 0;
      CloseCollector(c);
      Js_GetArgString(context, w, 2);  // starts the conversion: entered again after it
      return 0;
    } else if (element.tag != JS_TAG_UNDEFINED && element.tag != JS_TAG_NULL) {
      if (!Append(context, c, &element)) return 0;
    }
    if (i + 1 < length && Port_GetEngineTicks() - start >= 100) {
      Js_SetNativeState(context, 0, static_cast<intptr_t>(i + 1));
      Js_SetNativeState(context, 1, 0);
      Js_SuspendNative(context);
      return 0;
    }
  }
  return 1;
}

int32_t ArrayJoin(ScriptContext* context, JsObject self, JsObject function, JsValueStack* w) {
  intptr_t next = Js_GetNativeState(context, 0);
  if (next == 0) {
    if (Js_GetArgStringOrUndefined(context, w, 0, ",", 1) == nullptr) return 0;
    if (Js_IsActiveCall(context, self, function)) {
      Js_ReturnNewString(context, "", 0);  // a cycle: the inner join is empty
      return 0;
    }
    Js_ResizeArgs(w, 1);
    if (!Js_PushNewString(w, "", 0)) return Js_AbortScript(context), 0;
  } else if (Js_GetNativeState(context, 1) == kJoinConverting &&
             Js_GetArgString(context, w, 2) == nullptr) {
    return 0;
  }
  Collector c;
  OpenCollector(&c, w);
  int done = (next == 0 || Js_GetNativeState(context, 1) != kJoinConverting ||
              AppendConverted(context, &c)) &&
             JoinFrom(context, self, w, &c, static_cast<uint64_t>(next));
  CloseCollector(&c);
  if (done) {
    JsValue result;
    Js_CopyArg(w, 1, &result);
    Js_SetResult(context, &result);
  }
  return 0;
}

int32_t ArrayToString(ScriptContext* context, JsObject self, JsObject function, JsValueStack* w) {
  if (Js_GetNativeState(context, 0) == 0) Js_DropValues(w, w->count);
  return ArrayJoin(context, self, function, w);
}

int32_t ArrayPop(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  uint32_t length = Js_ArrayLength(context, self);
  if (length == 0) {
    if (Js_ArrayStoreLength(context, self, 0)) Js_ReturnUndefined(context);
    return 0;
  }
  JsValue element, kept;
  Js_GetIndex(context, self, length - 1, &element);
  Js_CopyValue(&element, &kept);
  ScriptRuntime* runtime = context->runtime;
  if (kept.tag == JS_TAG_OBJECT) Js_AdjustLock(runtime, kept.word, 1);
  Js_DeleteIndex(context, self, length - 1);
  if (Js_ArrayStoreLength(context, self, length - 1)) Js_SetResult(context, &kept);
  if (kept.tag == JS_TAG_OBJECT) Js_AdjustLock(runtime, kept.word, -1);
  Js_ReleaseValue(&kept);
  return 0;
}

// Whether a length grown by n stays a length; else the RangeError, before
// anything was written.
int LengthCanGrow(ScriptContext* context, uint32_t length, int64_t n) {
  if (int64_t{length} + n <= int64_t{UINT32_MAX}) return 1;
  Js_ErrorBadArrayLength(context);
  return 0;
}

int32_t ArrayPush(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  uint32_t length = Js_ArrayLength(context, self);
  if (!LengthCanGrow(context, length, w->count)) return 0;
  for (int32_t i = 0; i < w->count; ++i) {
    JsValue value;
    Js_CopyArg(w, i, &value);
    if (!Js_PutIndex(context, self, length + static_cast<uint32_t>(i), &value)) return 0;
  }
  double n = static_cast<double>(length) + w->count;
  if (Js_ArrayStoreLength(context, self, static_cast<uint32_t>(n))) ReturnLength(context, n);
  return 0;
}

int32_t ArrayReverse(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  uint32_t length = Js_ArrayLength(context, self);
  if (Js_ArrayPullInherited(context, self, 0, length) &&
      Js_ArrayReverseRange(context, self, 0, length) &&
      Js_ArrayMaskInherited(context, self, 0, length)) {
    Js_ReturnObject(context, self);
  }
  return 0;
}

int32_t ArrayShift(ScriptContext* context, JsObject self, JsObject function, JsValueStack* w) {
  uint32_t length = Js_ArrayLength(context, self);
  if (length == 0) {
    if (Js_ArrayStoreLength(context, self, 0)) Js_ReturnUndefined(context);
    return 0;
  }
  // Rotate element 0 to the end, then pop it.
  if (Js_ArrayPullInherited(context, self, 0, length) &&
      Js_ArrayReverseRange(context, self, 1, length) &&
      Js_ArrayReverseRange(context, self, 0, length) &&
      Js_ArrayMaskInherited(context, self, 0, length)) {
    ArrayPop(context, self, function, w);
  }
  return 0;
}

int32_t ArrayUnshift(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  uint32_t length = Js_ArrayLength(context, self);
  uint32_t n = static_cast<uint32_t>(w->count);
  if (!LengthCanGrow(context, length, n)) return 0;
  if (n > 0) {
    // Move every element up by n.
    if (!Js_ArrayPullInherited(context, self, 0, length) ||
        !Js_ArrayReverseRange(context, self, 0, length) ||
        !Js_ArrayReverseRange(context, self, 0, length + n) ||
        !Js_ArrayMaskInherited(context, self, n, length + n)) {
      return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
      JsValue value;
      Js_CopyArg(w, static_cast<int32_t>(i), &value);
      if (!Js_PutIndex(context, self, i, &value)) return 0;
    }
  }
  if (Js_ArrayStoreLength(context, self, length + n))
    ReturnLength(context, static_cast<double>(length) + n);
  return 0;
}

int32_t ArraySlice(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue first, second;
  Js_CopyArg(w, 1, &second);  // undefined means the length: not converted
  if (!Js_GetArgNumber(context, w, 0, &first)) return 0;
  if (second.tag != JS_TAG_UNDEFINED && !Js_GetArgNumber(context, w, 1, &second)) return 0;
  uint32_t length = Js_ArrayLength(context, self);
  uint32_t start = RelativeIndex(&first, length);
  uint32_t end = second.tag == JS_TAG_UNDEFINED ? length : RelativeIndex(&second, length);
  JsObject result = NewSlice(context, self, start, end);
  if (result != 0) ReturnArray(context, result);
  return 0;
}

int32_t ArraySplice(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  if (w->count == 0) {
    Js_ReturnUndefined(context);
    return 0;
  }
  if (!NumberArgs(context, w, 2)) return 0;
  uint32_t length = Js_ArrayLength(context, self);
  JsValue first, second;
  Js_CopyArg(w, 0, &first);
  Js_CopyArg(w, 1, &second);
  uint32_t start = RelativeIndex(&first, length);
  double count = w->count < 2 ? 2147483647.0 : Js_ValueDouble(&second);
  count = std::isnan(count) || count < 0 ? 0 : std::floor(count);
  uint32_t deleted = count > length - start ? length - start : static_cast<uint32_t>(count);
  uint32_t n = w->count > 2 ? static_cast<uint32_t>(w->count - 2) : 0;
  if (!LengthCanGrow(context, length - deleted, n)) return 0;
  JsObject result = NewSlice(context, self, start, start + deleted);
  if (result == 0) return 0;
  ScriptRuntime* runtime = context->runtime;
  const uint32_t tail = start + deleted;
  const uint64_t new_length = uint64_t{length} - deleted + n;
  int ok = 1;
  if (n != deleted) {
    // Move the tail [tail, length) to start + n, holes and all.
    ok = Js_ArrayPullInherited(context, self, tail, length) &&
         Js_ArrayReverseRange(context, self, tail, length);
    if (ok && n < deleted) {
      DeleteRange(context, self, start + n, tail);
      ok = Js_ArrayReverseRange(context, self, start + n, length);
    } else if (ok) {
      ok = Js_ArrayReverseRange(context, self, tail, static_cast<uint32_t>(new_length));
    }
    ok = ok && Js_ArrayMaskInherited(context, self, start + n, static_cast<uint32_t>(new_length));
  }
  for (uint32_t i = 0; ok && i < n; ++i) {
    JsValue value;
    Js_CopyArg(w, static_cast<int32_t>(i + 2), &value);
    ok = Js_PutIndex(context, self, start + i, &value);
  }
  if (ok && Js_ArrayStoreLength(context, self, static_cast<uint32_t>(new_length))) {
    Js_ReturnObject(context, result);
  }
  Js_AdjustLock(runtime, result, -1);
  return 0;
}

int32_t ArrayConcat(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptRuntime* runtime = context->runtime;
  JsObject result = Js_NewArray(context);
  if (result == 0) return 0;
  uint64_t at = 0;
  int ok = 1;
  for (int32_t i = -1; ok && i < w->count; ++i) {
    JsValue value;
    if (i < 0) {
      value = Js_ObjectValue(runtime, self);
    } else {
      Js_CopyArg(w, i, &value);
    }
    if (value.tag == JS_TAG_OBJECT && Js_IsArray(runtime, value.word)) {
      uint32_t n = Js_ArrayLength(context, value.word);
      ok = Js_ArrayCopyElements(context, value.word, 0, n, result, static_cast<uint32_t>(at));
      at += n;
    } else {
      ok = Js_PutIndex(context, result, static_cast<uint32_t>(at), &value);
      ++at;
    }
  }
  if (ok && Js_ArrayStoreLength(context, result, static_cast<uint32_t>(at))) {
    Js_ReturnObject(context, result);
  }
  Js_AdjustLock(runtime, result, -1);
  return 0;
}

// sort: a stable bottom-up merge sort over copies of the elements kept in
// the native's own window, so the comparator may run script (and the
// collector) between any two comparisons. Runs of width 1, 2, 4 ... are
// merged in place: the shorter run of each pair moves to a buffer after the
// values (half their count at the most, where a second copy of them all
// would double what a large sort holds) and the merge fills the pair's
// range from the end the buffered run came from. The merge position lives
// in the window too, so the native is entered again after each comparator
// call and after each yield with nothing lost. Undefined values go after
// the sorted ones, then the holes.
enum : intptr_t {
  kSortCalling = 1,     // state 2: the comparator call is under way
  kSortConverting = 2,  // state 2: the two operands in kSortLeft and kSortRight are being converted
};

// Window slots of the sort: the comparator, the two operands of a
// conversion, the merge position as integers, then the two halves.
enum : int32_t {
  kSortComparator = 0,
  kSortLeft = 1,        // the left operand, converted in place
  kSortRight = 2,       // the right operand
  kSortCount = 3,       // values being sorted (undefined and holes excluded)
  kSortUndefined = 4,   // undefined values seen
  kSortWidth = 5,       // the width of the runs being merged
  kSortLow = 6,         // the first index of the pair of runs being merged
  kSortI = 7,           // next index of the left run (in the buffer when it is there)
  kSortJ = 8,           // next index of the right run (in the buffer when it is there)
  kSortK = 9,           // next value index written
  kSortMerge = 10,      // a kSortMerge* value
  kSortValues = 11,     // the values; the buffer follows them
};
enum : int32_t {
  kSortMergeToSetUp = 0,  // the merge of the pair at kSortLow is still to be set up
  kSortMergeUp = 1,       // the left run is in the buffer and the merge goes up
  kSortMergeDown = 2,     // the right run is, and it goes down
};

int32_t SortInt(const JsValueStack* w, int32_t slot) {
  JsValue v;
  Js_CopyArg(w, slot, &v);
  return v.word;
}
void SetSortInt(JsValueStack* w, int32_t slot, int32_t n) {
  const JsValue v = Js_Int(n);
  Js_SetArg(w, slot, &v);
}

// Compares two primitives as strings in the context's character set. The
// texts of numbers, booleans and null are ASCII, which every character set
// orders by code: those compare in place without making strings.
int CompareAsStrings(ScriptContext* context, const JsValue* a, const JsValue* b, int* out) {
  if (!Js_IsString(a) && !Js_IsString(b)) {
    char ta[80], tb[80];
    int32_t na = Js_ValueTextInto(ta, a);
    int32_t nb = Js_ValueTextInto(tb, b);
    int r = Mem_Compare(ta, tb, na < nb ? na : nb);
    *out = r != 0 ? r : na - nb;
    return 1;
  }
  ScriptString sa = Js_IsString(a) ? Js_RetainString(a->string) : Js_ValueToString(a);
  ScriptString sb = Js_IsString(b) ? Js_RetainString(b->string) : Js_ValueToString(b);
  int ok = sa != nullptr && sb != nullptr;
  if (ok) *out = Js_CompareStrings(sa, sb, context->charset);
  if (sa != nullptr) Js_AddStringRef(sa, -1);
  if (sb != nullptr) Js_AddStringRef(sb, -1);
  if (!ok) Js_AbortScript(context);
  return ok;
}

// The sign of comparing the left value with the right one, or 2 when a
// call or conversion was started, 3 when the script stopped.
int StartCompare(ScriptContext* context, JsObject self, JsValueStack* w, const JsValue* a,
                 const JsValue* b) {
  JsValue comparator;
  Js_CopyArg(w, kSortComparator, &comparator);
  if (comparator.tag == JS_TAG_OBJECT) {
    if (!Js_PushValue(context, w, a) || !Js_PushValue(context, w, b)) return 3;
    Js_SetNativeState(context, 2, kSortCalling);
    w->pending_count = 2;
    w->callee_index = -1;
    Js_CallFunction(context, self, comparator.word, w);
    return 2;
  }
  if (a->tag != JS_TAG_OBJECT && b->tag != JS_TAG_OBJECT) {
    int r = 0;
    if (!CompareAsStrings(context, a, b, &r)) return 3;
    return r > 0 ? 1 : r < 0 ? -1 : 0;
  }
  // Objects become strings in place, each through its own toString.
  JsValue held;
  Js_CopyArg(w, kSortLeft, &held);
  Js_ReleaseValue(&held);
  Js_CopyArg(w, kSortRight, &held);
  Js_ReleaseValue(&held);
  JsValue copy;
  Js_CopyValue(a, &copy);
  Js_SetArg(w, kSortLeft, &copy);
  Js_CopyValue(b, &copy);
  Js_SetArg(w, kSortRight, &copy);
  Js_SetNativeState(context, 2, kSortConverting);
  w->conversion = 0;
  return 2;
}

// The result of the comparison under way, once its call has ended: the
// sign, 2 while a conversion still runs, 3 when the script stopped.
int FinishCompare(ScriptContext* context, JsValueStack* w) {
  if (Js_GetNativeState(context, 2) == kSortCalling) {
    Js_SetNativeState(context, 2, 0);
    JsValue result, number;
    Js_GetCompletionValue(context, &result);
    Js_ToNumber(&result, context->environment, &number);
    double d = Js_ValueDouble(&number);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
  }
  if (Js_GetArgString(context, w, kSortLeft) == nullptr ||
      Js_GetArgString(context, w, kSortRight) == nullptr) {
    return Js_ContextIsStopped(context) ? 3 : 2;
  }
  JsValue a, b;
  Js_CopyArg(w, kSortLeft, &a);
  Js_CopyArg(w, kSortRight, &b);
  int r = 0;
  if (!CompareAsStrings(context, &a, &b, &r)) return 3;
  w->conversion = 0;
  Js_SetNativeState(context, 2, 0);
  return r > 0 ? 1 : r < 0 ? -1 : 0;
}

// One element read for the sort: undefined values are counted, the others
// pushed on the window; 0 when the script stopped.
int TakeSortValue(ScriptContext* context, JsValueStack* w, const JsValue* value,
                  int32_t* undefined) {
  if (value->tag == JS_TAG_UNDEFINED) {
    ++*undefined;
    return 1;
  }
  return Js_PushValue(context, w, value);
}

// Copies the elements below the length into the window's first half in
// index order and makes room for the second; 0 when the script stopped.
int GatherSortValues(ScriptContext* context, JsObject self, JsValueStack* w, uint32_t length) {
  ScriptRuntime* runtime = context->runtime;
  if (!Js_ResizeArgs(w, kSortValues)) return Js_AbortScript(context), 0;
  int32_t undefined = 0;
  const JsClassOps* ops = Js_GetClassOps(runtime, self);
  if (ops == nullptr || ops->get == js_array_class.get || ops->get == Js_DefaultGet) {
    // The elements are dense slots and property records: walk them rather
    // than every index below a length that may be far beyond them. The
    // slots come first in index order; every record's index is above them.
    int32_t n = 0;
    for (int32_t p = Js_FirstProperty(runtime, self); p != 0; p = Js_NextProperty(runtime, p)) {
      const JsPropertyRecord* record = RecordAt(context, p);
      if (record->attributes & JS_ATTR_DELETED) continue;
      uint32_t k = IndexIn(context, record->name);
      if (k == JS_NO_ARRAY_INDEX || k >= length) continue;
      ++n;
    }
    // The values and the buffer at once, at most what the elements need.
    const int64_t most = int64_t{DenseSlots(context, self, 0, length).to} + n;
    if (most + most / 2 + kSortValues > INT32_MAX ||
        !Js_ReserveArgs(w, static_cast<int32_t>(most + most / 2 + kSortValues))) {
      return Js_AbortScript(context), 0;
    }
    for (uint32_t k = 0;; ++k) {
      const DenseRange dense = DenseSlots(context, self, k, length);
      if (dense.slots == nullptr || k >= dense.to) break;
      const JsValue value = dense.slots[k];
      if (value.tag != JS_TAG_HOLE && !TakeSortValue(context, w, &value, &undefined)) return 0;
    }
    struct Keyed {
      uint32_t index;
      int32_t position;
    };
    Keyed* keys = n > 0 ? static_cast<Keyed*>(Mem_Alloc(n * int32_t{sizeof(Keyed)})) : nullptr;
    if (n > 0 && keys == nullptr) return Js_AbortScript(context), 0;
    int32_t at = 0;
    for (int32_t p = Js_FirstProperty(runtime, self); p != 0 && at < n;
         p = Js_NextProperty(runtime, p)) {
      const JsPropertyRecord* record = RecordAt(context, p);
      if (record->attributes & JS_ATTR_DELETED) continue;
      uint32_t k = IndexIn(context, record->name);
      if (k == JS_NO_ARRAY_INDEX || k >= length) continue;
      keys[at++] = Keyed{k, p};
    }
    std::sort(keys, keys + at, [](const Keyed& x, const Keyed& y) { return x.index < y.index; });
    int ok = 1;
    for (int32_t i = 0; i < at && ok; ++i) {
      JsValue value = RecordAt(context, keys[i].position)->value;
      if (value.tag == JS_TAG_DELAY) {
        ok = Js_GetIndex(context, self, keys[i].index, &value) && !Js_ContextIsStopped(context);
      }
      ok = ok && TakeSortValue(context, w, &value, &undefined);
    }
    Mem_Free(keys);
    if (!ok) return 0;
  } else {
    for (uint32_t k = 0; k < length; ++k) {
      JsValue value;
      StrAtom name = IndexName(context, k);
      if (name == nullptr) return 0;
      int present = Js_HasProperty(context, self, name);
      Str_AtomAdjustRef(name, -1);
      if (!present) continue;
      Js_GetIndex(context, self, k, &value);
      if (Js_ContextIsStopped(context) || !TakeSortValue(context, w, &value, &undefined)) return 0;
    }
  }
  const int32_t count = w->count - kSortValues;
  if (!Js_ResizeArgs(w, kSortValues + count + count / 2)) return Js_AbortScript(context), 0;
  SetSortInt(w, kSortCount, count);
  SetSortInt(w, kSortUndefined, undefined);
  SetSortInt(w, kSortWidth, 1);
  SetSortInt(w, kSortLow, 0);
  SetSortInt(w, kSortI, 0);
  SetSortInt(w, kSortJ, 0);
  SetSortInt(w, kSortK, 0);
  SetSortInt(w, kSortMerge, kSortMergeToSetUp);
  return 1;
}

// Moves a value from one window slot to another (no reference changes
// hands: the source slot is left undefined).
void MoveSortValue(JsValueStack* w, int32_t from, int32_t to) {
  JsValue v;
  Js_CopyArg(w, from, &v);
  Js_SetArg(w, to, &v);
  const JsValue none = Js_Undefined();
  Js_SetArg(w, from, &none);
}

// Writes the sorted values back, then the undefined ones, then deletes the
// rest of the indices below the length; 0 when the script stopped.
int StoreSortedValues(ScriptContext* context, JsObject self, JsValueStack* w, uint32_t length) {
  const int32_t count = SortInt(w, kSortCount);
  const int32_t undefined = SortInt(w, kSortUndefined);
  for (int32_t i = 0; i < count; ++i) {
    JsValue value;
    Js_CopyArg(w, kSortValues + i, &value);
    if (!Js_PutIndex(context, self, uint32_t(i), &value) || Js_ContextIsStopped(context)) return 0;
  }
  const JsValue none = Js_Undefined();
  for (int32_t i = 0; i < undefined; ++i) {
    if (!Js_PutIndex(context, self, uint32_t(count + i), &none) || Js_ContextIsStopped(context)) {
      return 0;
    }
  }
  const uint32_t filled = uint32_t(count) + uint32_t(undefined);
  if (filled < length) {
    DeleteRange(context, self, filled, length);
    if (!Js_ArrayMaskInherited(context, self, filled, length)) return 0;
  }
  return 1;
}

int32_t ArraySort(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  if (Js_GetNativeState(context, 0) == 0) {
    JsValue comparator;
    Js_CopyArg(w, kSortComparator, &comparator);
    if (comparator.tag != JS_TAG_UNDEFINED && Js_GetCallableObject(&comparator) == 0) {
      Js_ErrorNotFunction(context, nullptr, &comparator);
      return 0;
    }
    const uint32_t length = Js_ArrayLength(context, self);
    if (!Js_ArrayPullInherited(context, self, 0, length)) return 0;
    // The sort holds its copy of the values beside the array's own.
    Js_FitDenseElements(context->runtime, self);
    if (!GatherSortValues(context, self, w, length)) return 0;
    Js_SetNativeState(context, 0, 1);
  }
  const int32_t count = SortInt(w, kSortCount);
  // The clock is first read some comparisons in: a comparator's call ends
  // each entry after one comparison, and then no read is needed at all.
  uint32_t start = 0;
  for (int32_t compared = 0;; ++compared) {
    int32_t width = SortInt(w, kSortWidth);
    if (width >= count) {
      if (StoreSortedValues(context, self, w, Js_ArrayLength(context, self))) {
        Js_ReturnObject(context, self);
      }
      return 0;
    }
    const int32_t values = kSortValues;
    const int32_t buffer = kSortValues + count;
    const int32_t low = SortInt(w, kSortLow);
    const int32_t middle = low + width < count ? low + width : count;
    const int32_t high = low + 2 * width < count ? low + 2 * width : count;
    int32_t i = SortInt(w, kSortI);
    int32_t j = SortInt(w, kSortJ);
    int32_t k = SortInt(w, kSortK);
    const int32_t merge = SortInt(w, kSortMerge);
    bool backward = merge == kSortMergeDown;
    if (merge == kSortMergeToSetUp) {
      // The pair's shorter run goes to the buffer (at most half the count:
      // the shorter of two runs is at most half of both); a last run with
      // no partner stays where it is.
      if (middle < high) {
        backward = high - middle < middle - low;
        if (!backward) {
          for (int32_t m = low; m < middle; ++m) MoveSortValue(w, values + m, buffer + m - low);
          i = 0;
          j = middle;
          k = low;
        } else {
          for (int32_t m = middle; m < high; ++m) {
            MoveSortValue(w, values + m, buffer + m - middle);
          }
          i = middle - 1;
          j = high - middle - 1;
          k = high - 1;
        }
      } else {
        // Nothing to merge: the buffer is taken as spent, and the next
        // step ends the pair.
        i = middle - low;
        j = high;
        k = low;
        backward = false;
      }
      SetSortInt(w, kSortMerge, backward ? kSortMergeDown : kSortMergeUp);
    } else if (!backward ? i < middle - low && j < high : j >= 0 && i >= low) {
      int r;
      if (Js_GetNativeState(context, 2) != 0) {
        r = FinishCompare(context, w);
      } else {
        // The left value goes first to the comparator, whichever run is
        // buffered.
        JsValue a, b;
        Js_CopyArg(w, !backward ? buffer + i : values + i, &a);
        Js_CopyArg(w, !backward ? values + j : buffer + j, &b);
        r = StartCompare(context, self, w, &a, &b);
      }
      if (r == 3 || r == 2) return 0;  // 2: entered again when the call has ended
      // The left run wins ties, which keeps equal values in their order:
      // going up it is written first, going down last.
      if (!backward) {
        if (r > 0) {
          MoveSortValue(w, values + j++, values + k++);
        } else {
          MoveSortValue(w, buffer + i++, values + k++);
        }
      } else if (r > 0) {
        MoveSortValue(w, values + i--, values + k--);
      } else {
        MoveSortValue(w, buffer + j--, values + k--);
      }
    } else {
      // One run is spent: the rest of the buffered one follows (the other's
      // rest is in place already), then the next pair.
      if (!backward) {
        while (i < middle - low) MoveSortValue(w, buffer + i++, values + k++);
      } else {
        while (j >= 0) MoveSortValue(w, buffer + j--, values + k--);
      }
      int32_t next = low + 2 * width;
      if (next >= count) {
        next = 0;
        width *= 2;
        SetSortInt(w, kSortWidth, width);
      }
      SetSortInt(w, kSortLow, next);
      SetSortInt(w, kSortMerge, kSortMergeToSetUp);
    }
    SetSortInt(w, kSortI, i);
    SetSortInt(w, kSortJ, j);
    SetSortInt(w, kSortK, k);
    // A long sort lets the interpreter keep its deadline: returning without
    // a result enters this native again unless the slice is over.
    if ((compared & 63) == 31) start = Port_GetEngineTicks();
    if ((compared & 63) == 63 && Port_GetEngineTicks() != start) return 0;
  }
}

int32_t ArrayConstruct(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ScriptRuntime* runtime = context->runtime;
  JsValue first;
  Js_CopyArg(w, 0, &first);
  uint32_t length = 0;
  if (w->count == 1 && Js_IsNumber(&first) && !Js_IsUint32(&first, context->environment, &length)) {
    Js_ErrorBadArrayLength(context);
    return 0;
  }
  JsObject array = Js_NewArray(context);
  if (array == 0) return 0;
  int ok = 1;
  if (w->count == 1 && Js_IsNumber(&first)) {
    ok = Js_ArrayStoreLength(context, array, length);
  } else {
    for (int32_t i = 0; ok && i < w->count; ++i) {
      JsValue value;
      Js_CopyArg(w, i, &value);
      ok = Js_PutIndex(context, array, static_cast<uint32_t>(i), &value);
    }
  }
  if (ok) Js_ReturnObject(context, array);
  Js_AdjustLock(runtime, array, -1);
  return 0;
}

const char* ArrayClassName(ScriptRuntime*, JsObject) {
  return "Array";
}

constexpr JsClassOps ArrayClass() {
  JsClassOps ops = Js_DefaultClassOps(JS_CLASS_ARRAY, ArrayClassName);
  ops.put = Js_ArrayPut;
  ops.trace = Js_TraceDenseElements;
  return ops;
}

constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;

}  // namespace

constinit const JsClassOps js_array_class = ArrayClass();

const JsDefinition js_array_methods[JS_ARRAY_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, ArrayToString, kMethod, 0},
    {Js_DefineMethod, "toLocaleString", 14, ArrayToString, kMethod, 0},
    {Js_DefineMethod, "concat", 6, ArrayConcat, kMethod, 1},
    {Js_DefineMethod, "join", 4, ArrayJoin, kMethod, 1},
    {Js_DefineMethod, "pop", 3, ArrayPop, kMethod, 0},
    {Js_DefineMethod, "push", 4, ArrayPush, kMethod, 1},
    {Js_DefineMethod, "reverse", 7, ArrayReverse, kMethod, 0},
    {Js_DefineMethod, "shift", 5, ArrayShift, kMethod, 0},
    {Js_DefineMethod, "slice", 5, ArraySlice, kMethod, 2},
    {Js_DefineMethod, "sort", 4, ArraySort, kMethod, 1},
    {Js_DefineMethod, "splice", 6, ArraySplice, kMethod, 2},
    {Js_DefineMethod, "unshift", 7, ArrayUnshift, kMethod, 1},
};

const JsConstructorDefinition js_array_constructor = {
    {Js_DefineConstructor, "Array", 5, ArrayConstruct, kMethod, 1},
    nullptr,
    {Js_DefinePrototype, Js_ArrayProtoInit},
};

JsObject Js_ArrayProtoInit(ScriptContext* context, int generation) {
  const JsValue none = Js_Undefined();
  JsObject prototype = Js_NewBuiltinPrototype(context, generation, &js_array_class, &none,
                                              js_array_methods, JS_ARRAY_METHOD_COUNT);
  if (prototype != 0 && !StoreOwnLength(context, prototype, 0)) {
    Js_AdjustLock(context->runtime, prototype, -1);
    return 0;
  }
  return prototype;
}

int Js_ArrayInstall(ScriptContext* context, JsObject global) {
  return Js_DefineDelayed(context, global, &js_array_constructor.entry);
}
