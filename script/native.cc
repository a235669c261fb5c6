// The native-call interface: results, control, arguments, frame windows and
// the definition tables.
#include "script/native.h"

#include "base/bytes.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/number.h"

namespace {

// Serves native functions: setting the result, reading and converting arguments, pushing values,
// and installing natives on objects from tables. Arguments live in a JsValueStack, a window of
// base and count onto one growing array; the window must be the topmost one to grow, and its count
// and the array's move together. Converting an object argument may start a script call, so a 0 or
// null answer can mean a call under way rather than a failure. Table entries are stored as delay
// values, and functions such as Js_DefineMethod later put the real function or object in their
// place.
const JsValue kUndefined = Js_Undefined();

// The pointer goes stale when the array grows and its buffer moves, so fetch it again after any
// push or resize.
inline JsValue* Slots(const JsValueStack* w) {
  return static_cast<JsValue*>(*w->array->buffer);
}

// Makes room for values up to index i, padding with undefined; 0 aborts.
int Reach(ScriptContext* context, JsValueStack* w, int32_t i) {
  if (i < w->count) return 1;
  if (Js_ResizeArgs(w, i + 1)) return 1;
  Js_AbortScript(context);
  return 0;
}

}  // namespace

// Results.

void Js_SetResult(ScriptContext* context, const JsValue* value) {
  Js_SetCompletionValue(context, value);
  Js_Unwind(context, JS_UNWIND_RETURN);
}

void Js_ReturnBoolean(ScriptContext* context, int b) {
  JsValue value = Js_Bool(b);
  Js_SetResult(context, &value);
}

void Js_ReturnObject(ScriptContext* context, JsObject object) {
  JsValue value = object != 0 ? Js_ObjectValue(context->runtime, object) : Js_Null();
  Js_SetResult(context, &value);
}

void Js_ReturnUndefined(ScriptContext* context) {
  Js_SetResult(context, &kUndefined);
}

void Js_ReturnNull(ScriptContext* context) {
  JsValue value = Js_Null();
  Js_SetResult(context, &value);
}

void Js_ReturnNaN(ScriptContext* context) {
  JsValue value = Js_Tagged(JS_TAG_NAN);
  Js_SetResult(context, &value);
}

void Js_ReturnInteger(ScriptContext* context, int32_t n) {
  JsValue value = Js_Int(n);
  Js_SetResult(context, &value);
}

void Js_ReturnString(ScriptContext* context, ScriptString string) {
  // A null string is taken as a failed allocation, so a caller can pass on the answer of a string
  // maker unchecked.
  if (string == nullptr) return (void)Js_AbortScript(context);
  JsValue value;
  Js_MakeStringValue(&value, string);  // the caller's reference passes to the result
  Js_SetResult(context, &value);
  Js_DropUnownedString(&value);
}

int Js_ReturnNewString(ScriptContext* context, const char* bytes, int32_t n) {
  ScriptString string = Js_NewString(bytes, n);
  if (string == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  Js_ReturnString(context, string);
  return 1;
}

// Control.

void Js_SuspendNative(ScriptContext* context) {
  context->frame.flags |= JS_FRAME_SUSPEND;
}

void Js_FlagNativeAbort(ScriptContext* context) {
  context->frame.flags |= JS_FRAME_ABORT;
}

void Js_ClearNativeFlags(ScriptContext* context) {
  context->frame.flags &= ~(JS_FRAME_SUSPEND | JS_FRAME_ABORT);
}

void Js_DiscardSavedFrame(ScriptContext* context) {
  PagedArray* frames = &context->frames;
  if (frames->count == 0) return;
  // The frame is copied out and popped first, and what it held is then released from the copy, so
  // the list no longer shows a frame whose objects may be gone.
  JsCallFrame frame;
  Coll_PagedArrayGet(frames, frames->count - 1, &frame);
  Coll_PagedArrayPop(frames);
  ScriptRuntime* runtime = context->runtime;
  Js_AdjustLock(runtime, frame.variables, -1);
  Js_AdjustLock(runtime, frame.self, -1);
  Js_AdjustLock(runtime, frame.function, -1);
  if (frame.code != nullptr) {
    // The code is left before its reference is dropped, because that may be the last one.
    if (runtime->entered_code == frame.code) Js_LeaveCode(context);
    Js_AdjustCodeRef(frame.code, -1);
  }
  if (frame.scope != nullptr && !(frame.flags & JS_FRAME_SHARED_SCOPE)) {
    Js_ReleaseScope(frame.scope, -1);
  }
}

// Arguments.

JsValue* Js_GetArg(JsValueStack* w, int32_t i) {
  // An index outside the window gives the shared constant undefined and takes no lock. Callers
  // must not write through that pointer, since the constant serves every such read.
  if (i < 0 || i >= w->count) return const_cast<JsValue*>(&kUndefined);
  return static_cast<JsValue*>(Mem_LockBuffer(w->array->buffer)) + w->base + i;
}

void Js_UnlockArg(JsValueStack* w, int32_t i) {
  // Uses the range test of Js_GetArg so that locks pair up; the window's end must therefore not
  // move across i between the two calls.
  if (i >= 0 && i < w->count) Mem_UnlockBuffer(w->array->buffer);
}

// Unlike Js_GetArg this takes no lock, so the pointer holds only until the stack next grows.
JsValue* Js_PeekArg(JsValueStack* w, int32_t i) {
  if (i < 0 || i >= w->count) return const_cast<JsValue*>(&kUndefined);
  return Slots(w) + w->base + i;
}

void Js_UnpeekArg(JsValueStack*, int32_t) {}

int Js_ResizeArgs(JsValueStack* w, int32_t n) {
  if (n < 0) n = 0;
  if (n <= w->count) {
    Js_DropValues(w, w->count - n);
    return 1;
  }
  // New slots are added at the array's end, which is the window's end only for the topmost window.
  // With base 4, count 2 and n 5, add is 3 and slots 6 to 8 become undefined.
  int32_t add = n - w->count;
  int32_t old = w->array->count;
  if (!Coll_GrowArraySetCount(w->array, old + add)) return 0;
  JsValue* slots = Slots(w);
  for (int32_t i = old; i < old + add; ++i) slots[i] = Js_Undefined();
  w->count = n;
  return 1;
}

int Js_ReserveArgs(JsValueStack* w, int32_t n) {
  GrowArray* stack = w->array;
  // Computed in 64 bits, as base plus n may pass the range of int32_t.
  const int64_t wanted = int64_t{w->base} + n;
  if (wanted <= stack->high_water) return 1;
  // The stack grows a granule at a time: one step to the size wanted spares
  // a long run of pushes its many moves of the whole block.
  const int32_t count = stack->count;
  if (wanted > INT32_MAX || !Coll_GrowArraySetCount(stack, static_cast<int32_t>(wanted))) return 0;
  // The larger count was set just to get the room; putting it back leaves the window and its
  // values as they were.
  stack->count = count;
  return 1;
}

// Releases the top n values, at most the whole window, before both counts go down. Js_WindowPopN
// lowers the counts alone, for values whose references are handled elsewhere.
void Js_DropValues(JsValueStack* w, int32_t n) {
  if (n > w->count) n = w->count;
  if (n <= 0) return;
  JsValue* slots = Slots(w);
  int32_t top = w->base + w->count;
  for (int32_t i = top - n; i < top; ++i) Js_ReleaseValue(&slots[i]);
  w->count -= n;
  w->array->count -= n;
}

int Js_PushValue(ScriptContext* context, JsValueStack* w, const JsValue* value) {
  JsValue copy;
  // The stack gets a reference of its own and the caller keeps the one it had; the copy is
  // released if the push fails.
  Js_CopyValue(value, &copy);
  if (Js_WindowAppend(w, &copy) >= 0) return 1;
  Js_ReleaseValue(&copy);
  Js_AbortScript(context);
  return 0;
}

namespace {

// Pushes a tag-9 value that takes over one reference of `string`.
int PushStringOwned(JsValueStack* w, ScriptString string) {
  JsValue value = Js_Undefined();
  value.tag = JS_TAG_STRING;
  value.word = Js_StringLength(string);
  value.string = string;
  if (Js_WindowAppend(w, &value) >= 0) return 1;
  Js_ReleaseValue(&value);
  return 0;
}

}  // namespace

int Js_PushStringRef(JsValueStack* w, ScriptString string) {
  return PushStringOwned(w, Js_RetainString(string));
}

int Js_PushNewString(JsValueStack* w, const char* bytes, int32_t n) {
  ScriptString string = Js_NewString(bytes, n);
  return string != nullptr && PushStringOwned(w, string);
}

void Js_PopValue(JsValueStack* w) {
  Js_DropValues(w, 1);
}

int Js_PopBoolean(JsValueStack* w) {
  if (w->count == 0) return 0;
  // A plain copy without a reference: the slot keeps the value alive until Js_DropValues, so the
  // test must come first.
  JsValue top = Slots(w)[w->base + w->count - 1];
  int result = Js_ToBoolean(&top);
  Js_DropValues(w, 1);
  return result;
}

// Conversions.

int Js_ConvertSlotToPrimitive(ScriptContext* context, JsValueStack* w, int32_t slot, int32_t k,
                              int hint) {
  JsValue value = Slots(w)[slot];
  if (value.tag != JS_TAG_OBJECT) return 1;
  // The counter records how far the arguments have come: argument k uses 2k+1 for its first
  // attempt and 2k+2 for its second. For k = 1, a counter of 3 resumes at the second attempt and 4
  // leaves none, which ends in the TypeError. Arguments must be converted in rising order, since a
  // later one's counter would close the earlier ones.
  int32_t counter = w->conversion;
  if (counter < 2 * k + 2) {
    for (int attempt = counter == 2 * k + 1; attempt < 2; ++attempt) {
      w->pending_count = 0;
      // Points the call's result at the object's own slot, where Js_StoreCallResult replaces the
      // object with what the method gave.
      w->callee_index = slot;
      w->callee_slots = 1;
      w->conversion = 2 * k + attempt + 1;
      // A nonzero answer leaves the call fields set and returns 0 without an error thrown here;
      // converting the same argument again goes on from the counter.
      if (Js_CallDefaultValue(context, value.word, hint, attempt)) return 0;
      if (Js_ContextIsStopped(context)) break;
    }
    // Back to the state Js_OpenWindow sets for no call, before any error is raised.
    w->pending_count = -1;
    w->callee_index = -1;
    w->callee_slots = 0;
    if (Js_ContextIsStopped(context)) return 0;
  }
  // Neither method gave a primitive.
  Js_ThrowError(context, JS_TYPE_ERROR);
  return 0;
}

int Js_ConvertArgToPrimitive(ScriptContext* context, JsValueStack* w, int32_t i, int hint) {
  // An absent argument is first padded with undefined. The slot is an index into the whole array,
  // while i alone numbers the attempts.
  return Reach(context, w, i) && Js_ConvertSlotToPrimitive(context, w, w->base + i, i, hint);
}

// The converted text replaces the argument, so a second read finds a string and runs no
// conversion. The answer belongs to the slot: a caller that keeps it beyond the window needs its
// own reference.
ScriptString Js_GetArgString(ScriptContext* context, JsValueStack* w, int32_t i) {
  if (!Js_ConvertArgToPrimitive(context, w, i, 1)) return nullptr;
  JsValue value = Slots(w)[w->base + i];
  if (value.tag == JS_TAG_STRING) return value.string;
  JsValue text;
  if (!Js_ValueToStringValue(context, &value, &text)) return nullptr;
  JsValue old = Slots(w)[w->base + i];
  Slots(w)[w->base + i] = text;
  Js_ReleaseValue(&old);
  return text.string;
}

namespace {

// Puts a new string of the text into slot i (which must exist).
ScriptString PutDefaultString(ScriptContext* context, JsValueStack* w, int32_t i, const char* text,
                              int32_t n) {
  ScriptString string = Js_NewString(text, n);
  if (string == nullptr) return Js_AbortScript(context), nullptr;
  JsValue value = Js_Undefined();
  value.tag = JS_TAG_STRING;
  value.word = Js_StringLength(string);
  value.string = string;  // the slot takes the new string's reference
  JsValue old = Slots(w)[w->base + i];
  Slots(w)[w->base + i] = value;
  Js_ReleaseValue(&old);
  return string;
}

}  // namespace

ScriptString Js_GetArgStringOr(ScriptContext* context, JsValueStack* w, int32_t i, const char* text,
                               int32_t n) {
  // Just a missing argument takes the default here; an undefined that was passed is converted like
  // other values. Js_GetArgStringOrUndefined treats both as missing.
  if (i >= w->count) {
    if (!Reach(context, w, i)) return nullptr;
    return PutDefaultString(context, w, i, text, n);
  }
  return Js_GetArgString(context, w, i);
}

ScriptString Js_GetArgStringOrUndefined(ScriptContext* context, JsValueStack* w, int32_t i,
                                        const char* text, int32_t n) {
  if (i < w->count && Slots(w)[w->base + i].tag == JS_TAG_UNDEFINED) {
    return PutDefaultString(context, w, i, text, n);
  }
  return Js_GetArgStringOr(context, w, i, text, n);
}

int Js_GetArgNumber(ScriptContext* context, JsValueStack* w, int32_t i, JsValue* out) {
  if (!Js_ConvertArgToPrimitive(context, w, i, 2)) return 0;
  // The slot holds a primitive by now, as objects were dealt with above. The number then takes the
  // argument's place, and out may be null.
  JsValue value = Slots(w)[w->base + i];
  JsValue number;
  Js_ToNumber(&value, context->environment, &number);
  JsValue old = Slots(w)[w->base + i];
  Slots(w)[w->base + i] = number;
  Js_ReleaseValue(&old);
  if (out != nullptr) *out = number;
  return 1;
}

int Js_GetArgNumberOr(ScriptContext* context, JsValueStack* w, int32_t i, const JsValue* fallback,
                      JsValue* out) {
  if (i >= w->count) {
    if (!Reach(context, w, i)) return 0;
    // Stored as it is, with no reference taken, so fallback must be a value that owns nothing,
    // such as a number.
    Slots(w)[w->base + i] = *fallback;
    if (out != nullptr) *out = *fallback;
    return 1;
  }
  return Js_GetArgNumber(context, w, i, out);
}

int Js_GetArgNumberOrUndefined(ScriptContext* context, JsValueStack* w, int32_t i,
                               const JsValue* fallback, JsValue* out) {
  if (i < w->count && Slots(w)[w->base + i].tag == JS_TAG_UNDEFINED) {
    Slots(w)[w->base + i] = *fallback;
    if (out != nullptr) *out = *fallback;
    return 1;
  }
  return Js_GetArgNumberOr(context, w, i, fallback, out);
}

int Js_GetArgBoolean(JsValueStack* w, int32_t i) {
  // Truth needs no method call on an object, so there is no conversion to wait for; an index
  // outside the window is false.
  if (i < 0 || i >= w->count) return 0;
  JsValue value = Slots(w)[w->base + i];
  return Js_ToBoolean(&value);
}

ScriptString Js_ArgToNewString(JsValueStack* w, int32_t i) {
  JsValue value;
  Js_CopyArg(w, i, &value);
  return Js_ValueToString(&value);
}

ScriptString Js_JoinArgs(JsValueStack* w, int32_t from, int32_t to, const char* separator,
                         int32_t separator_length) {
  // Negative bounds count from the end, and to is included: with three arguments, 0 and -1 join
  // indexes 0 to 2. If from ends up past to, the result is an empty string.
  if (from < 0) from += w->count;
  if (to < 0) to += w->count;
  if (from < 0) from = 0;
  if (to >= w->count) to = w->count - 1;
  ScriptString string = Js_NewString(nullptr, 0);
  if (string == nullptr) return nullptr;
  ScriptStringBuilder builder;
  Js_BuilderOpen(string, &builder);
  int ok = 1;
  for (int32_t i = from; ok && i <= to; ++i) {
    if (i > from) ok = Js_BuilderAppendBytes(string, &builder, separator, separator_length);
    JsValue value;
    Js_CopyArg(w, i, &value);
    ok = ok && Js_BuilderAppendValueText(string, &builder, &value);
  }
  Js_BuilderClose(string, &builder);
  if (!ok) {
    Js_AddStringRef(string, -1);
    return nullptr;
  }
  return string;
}

// Frame windows.

void Js_AttachWindow(JsValueStack* w, GrowArray* array) {
  w->array = array;
  w->base = array->count;
  w->count = 0;
}

void Js_OpenWindow(JsValueStack* w, GrowArray* array) {
  // -1 means no call is being prepared, which differs from 0, a call without arguments.
  // Js_AttachWindow leaves these fields alone, so a window that is merely placed anew keeps its
  // call state.
  w->pending_count = -1;
  w->callee_index = -1;
  w->callee_slots = 0;
  w->conversion = 0;
  Js_AttachWindow(w, array);
}

void Js_CloseWindow(JsValueStack* w) {
  // Cuts the array back without releasing anything; references still held in the window have to be
  // dropped beforehand, as by Js_DropValues.
  w->array->count = w->base;
  w->count = 0;
}

int32_t Js_WindowAppend(JsValueStack* w, const JsValue* value) {
  GrowArray* stack = w->array;
  // high_water is the room the buffer already has. The value goes in as it stands with no
  // reference taken, and the answer is its index within the window, or -1 when the array cannot
  // grow.
  if (stack->count >= stack->high_water) return Js_WindowAppendN(w, value, 1);
  // Room left: the value goes straight in (calls push their arguments so).
  static_cast<JsValue*>(*stack->buffer)[stack->count++] = *value;
  return w->count++;
}

int32_t Js_WindowAppendN(JsValueStack* w, const JsValue* values, int32_t n) {
  if (Coll_GrowArrayAppend(w->array, values, n) < 0) return -1;
  int32_t index = w->count;
  w->count += n;
  return index;
}

void Js_WindowPop(JsValueStack* w) {
  Js_WindowPopN(w, 1);
}

void Js_WindowPopN(JsValueStack* w, int32_t n) {
  if (n > w->count) n = w->count;
  w->count -= n;
  w->array->count -= n;
}

// Hands out a plain copy: no reference is taken and i is not checked against the window.
void Js_WindowGet(const JsValueStack* w, int32_t i, JsValue* out) {
  *out = Slots(w)[w->base + i];
}

// The old value is not released, so the caller must have dealt with it.
void Js_WindowSet(JsValueStack* w, int32_t i, const JsValue* value) {
  Slots(w)[w->base + i] = *value;
}

int32_t Js_WindowLock(JsValueStack* w, JsValue** out_base) {
  *out_base = static_cast<JsValue*>(Mem_LockBuffer(w->array->buffer)) + w->base;
  return w->count;
}

void Js_WindowUnlock(JsValueStack* w) {
  Mem_UnlockBuffer(w->array->buffer);
}

JsValue* Js_WindowAt(JsValueStack*, JsValue* base, int32_t i) {
  return base + i;
}

ScriptString Js_GetStringThis(const ScriptContext* context) {
  const JsCallFrame& f = context->frame;
  if (!(f.flags & JS_FRAME_STRING_THIS)) return nullptr;
  // The reference [string, name, value slot] and the call's arguments end
  // where the native's window starts.
  const intptr_t at = f.window.base - f.saved[1] - 3;
  // With base 10 and 2 in saved[1], the index is 5: slots 5 to 7 hold the reference, and 8 and 9
  // the arguments. A negative index means there is no such run below the window.
  if (at < 0) return nullptr;
  const JsValue& base = Slots(&f.window)[at];
  return base.tag == JS_TAG_STRING ? base.string : nullptr;
}

int Js_ReadReference(JsValueStack* w, int32_t i, JsValue* out_base, StrAtom* out_name) {
  // Needs a pair at i and i + 1 in a window of three or more slots, as a reference fills three.
  // The outputs are borrowed from the stack, with no reference added.
  if (w->count < 3 || i < 0 || i + 1 >= w->count) return 0;
  JsValue base = Slots(w)[w->base + i];
  JsValue name = Slots(w)[w->base + i + 1];
  if ((base.tag != JS_TAG_OBJECT && base.tag != JS_TAG_NULL) || name.tag != JS_TAG_NAME) return 0;
  *out_base = base;
  *out_name = name.atom;
  return 1;
}

int Js_CopyCallArguments(ScriptContext* context, JsValueStack* callee, const JsValueStack* caller) {
  int32_t n = caller->pending_count > 0 ? caller->pending_count : 0;
  if (n > caller->count) n = caller->count;
  // The arguments are the caller's last n values: base 4, count 5 and n 2 give first 7, so slots 7
  // and 8. The caller's own copies stay until Js_DropCallSlots.
  int32_t first = caller->base + caller->count - n;
  for (int32_t i = 0; i < n; ++i) {
    // Copied to a local first, because pushing to the callee may move a buffer both windows share.
    JsValue value = Slots(caller)[first + i];
    if (!Js_PushValue(context, callee, &value)) return 0;
  }
  return 1;
}

void Js_DropCallSlots(JsValueStack* w) {
  if (w->pending_count > 0) Js_DropValues(w, w->pending_count);
  // With the arguments gone, a three-slot reference on top loses its upper two slots, so its first
  // slot alone is left for the result.
  if (w->callee_index >= 0 && w->callee_slots == 3 && w->base + w->count == w->callee_index + 3) {
    Js_DropValues(w, 2);
  }
}

void Js_StoreCallResult(ScriptContext* context, JsValueStack* w, const JsValue* value) {
  // Also covers a callee_index of -1, when no call was prepared, and a slot the window no longer
  // reaches.
  if (w->callee_index < w->base || w->callee_index >= w->base + w->count) return;
  JsValue copy;
  Js_CopyValue(value, &copy);
  // The copy is made and stored before the old value goes, since the old value may be what keeps
  // the new one alive.
  JsValue old = Slots(w)[w->callee_index];
  Slots(w)[w->callee_index] = copy;
  Js_ReleaseValue(&old);
  (void)context;
}

// Definitions.

namespace {

// Valid only while the delay record sits at the very start of a table entry.
const JsDefinition* EntryOf(const JsDelayRecord* record) {
  return reinterpret_cast<const JsDefinition*>(record);
}

// The function of an entry; locked, or 0.
JsObject NewEntryFunction(ScriptContext* context, StrAtom name, const JsDefinition* entry,
                          JsPrototypeCreator creator) {
  return Js_NewNativeFunction(context, JS_GEN_OLD, entry->native,
                              static_cast<int32_t>(entry->arity), creator, nullptr, nullptr,
                              nullptr, Str_AtomText(name));
}

// Stores an entry's function over its delay value. Puts it in out and
// answers 1; else 0. Either way the function's lock is given back.
int StoreEntryFunction(ScriptContext* context, JsObject object, StrAtom name,
                       const JsDefinition* entry, JsObject function, JsValue* out) {
  JsValue value = Js_ObjectValue(context->runtime, function);
  const int stored = Js_DefaultPut(context, object, name, &value, entry->attributes);
  // The output gets no lock of its own, so a caller that keeps the function beyond the stored
  // property must take one.
  if (stored) *out = value;
  Js_AdjustLock(context->runtime, function, -1);
  return stored ? 1 : 0;
}

int FinishConstructor(ScriptContext* context, JsObject function, JsInitHook init) {
  // The version property goes on before the init hook runs; without a hook that step counts as
  // done.
  if (Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION) {
    if (!Js_DefineStringProperty(context, function, "version", 7, "1.1.1.1", 7,
                                 JS_ATTR_READ_ONLY)) {
      return 0;
    }
  }
  return init == nullptr || init(context, function);
}

}  // namespace

int Js_DefineMethod(ScriptContext* context, JsObject object, StrAtom name,
                    const JsDelayRecord* record, JsValue* out) {
  *out = Js_Undefined();
  const JsDefinition* entry = EntryOf(record);
  JsObject function = NewEntryFunction(context, name, entry, nullptr);
  if (function == 0) return 0;
  return StoreEntryFunction(context, object, name, entry, function, out);
}

int Js_DefineConstructor(ScriptContext* context, JsObject object, StrAtom name,
                         const JsDelayRecord* record, JsValue* out) {
  *out = Js_Undefined();
  const auto* entry = reinterpret_cast<const JsConstructorDefinition*>(record);
  JsObject function = NewEntryFunction(context, name, &entry->entry, entry->prototype.creator);
  if (function == 0) return 0;
  // Only a constructor wholly set up replaces the delay value: one whose
  // set-up failed is dropped, and a later read tries again.
  if (!FinishConstructor(context, function, entry->init)) {
    Js_AdjustLock(context->runtime, function, -1);
    return 0;
  }
  return StoreEntryFunction(context, object, name, &entry->entry, function, out);
}

int Js_DefineObject(ScriptContext* context, JsObject object, StrAtom name,
                    const JsDelayRecord* record, JsValue* out) {
  *out = Js_Undefined();
  JsObject made = record->creator(context, JS_GEN_OLD);
  if (made == 0) return 0;
  JsValue value = Js_ObjectValue(context->runtime, made);
  int ok = Js_DefaultPut(context, object, name, &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, made, -1);
  if (ok) *out = value;
  return ok;
}

int Js_DefinePrototype(ScriptContext* context, JsObject object, StrAtom name,
                       const JsDelayRecord* record, JsValue* out) {
  *out = Js_Undefined();
  JsObject made = record->creator(context, JS_GEN_OLD);
  if (made == 0) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsValue value = Js_ObjectValue(runtime, made);
  JsValue owner = Js_ObjectValue(runtime, object);
  // Links both ways: object gets the prototype under name, and the prototype's constructor
  // property points back at object.
  int ok = Js_DefaultPut(context, object, name, &value, 0) &&
           Js_DefaultPut(context, made, runtime->names.constructor, &owner, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(runtime, made, -1);
  if (ok) *out = value;
  return ok;
}

int Js_DefineDelayed(ScriptContext* context, JsObject object, const JsDefinition* entry) {
  StrAtom name = Str_AtomFromBytes(entry->name, static_cast<int32_t>(entry->name_length));
  if (name == nullptr) return Js_AbortScript(context), 0;
  JsValue value = Js_Undefined();
  value.tag = JS_TAG_DELAY;
  // Only the entry's address is stored, so the table must live as long as an object may still hold
  // the delay value.
  value.delay = const_cast<JsDefinition*>(entry);
  int ok = Js_DefaultPut(context, object, name, &value, entry->attributes);
  Str_AtomAdjustRef(name, -1);
  return ok;
}

int Js_DefineTable(ScriptContext* context, JsObject object, const JsDefinition* table,
                   int32_t count) {
  uint32_t flags = Js_EnvironmentFlags(context->environment);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t attributes = table[i].attributes;
    // An entry marked for a profile is passed over when the environment's flags rule it out; that
    // does not count as an error.
    if ((flags & JS_ENV_INTEGER_ONLY) && (attributes & JS_ATTR_PROFILE_1)) continue;
    if ((flags & JS_ENV_SKIP_PROFILE_2) && (attributes & JS_ATTR_PROFILE_2)) continue;
    if (!Js_DefineDelayed(context, object, &table[i])) return Js_AbortScript(context), 0;
  }
  return 1;
}

int Js_DefineGlobalFunction(ScriptContext* context, JsObject object,
                            const JsGlobalDefinition* definition) {
  JsObject function = Js_NewNativeFunction(
      context, JS_GEN_OLD, definition->native, static_cast<int32_t>(definition->arity),
      definition->creator, nullptr, nullptr, nullptr, definition->name);
  if (function == 0) return 0;
  JsValue value = Js_ObjectValue(context->runtime, function);
  // The function is made at once, not as a delay value, and stored before version and init are
  // applied; in Js_DefineConstructor the storing comes last. A failure from here on aborts the
  // script.
  int ok = Js_DefineProperty(context, object, definition->name,
                             static_cast<int32_t>(definition->name_length), &value,
                             definition->attributes) &&
           FinishConstructor(context, function, definition->init);
  Js_AdjustLock(context->runtime, function, -1);
  if (!ok) Js_AbortScript(context);
  return ok;
}
