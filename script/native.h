// The native-call interface: how native functions (the built-ins and every
// host function) read their arguments, set results, throw, start nested
// script calls, suspend or abort the script; the raw value-window operations
// the call machinery uses; and the definition tables from which built-in
// classes and the global object install their functions on first read.
//
// Does not: let a native block or run the interpreter. A native that needs a
// script function's result starts the call and returns; it is entered again
// when the call has ended and finds the result in the completion value. A
// native that must wait for the host suspends and is entered again on a
// later slice; it tells a first entry from a later one by its own state.
//
// A native's arguments are the whole window of its own frame: copies it may
// grow, shrink and overwrite, released when the frame ends. Results end the
// native's call at once: the frame is gone when they return.
#pragma once

#include <cstdint>

#include "script/runtime.h"

// Results.
void Js_SetResult(ScriptContext* context, const JsValue* value);
void Js_ReturnBoolean(ScriptContext* context, int b);
void Js_ReturnObject(ScriptContext* context, JsObject object);
void Js_ReturnUndefined(ScriptContext* context);
void Js_ReturnNull(ScriptContext* context);
void Js_ReturnNaN(ScriptContext* context);
void Js_ReturnInteger(ScriptContext* context, int32_t n);
void Js_ReturnString(ScriptContext* context, ScriptString string);  // takes the caller's reference
int Js_ReturnNewString(ScriptContext* context, const char* bytes, int32_t n);  // 0: aborted

// Control.
void Js_SuspendNative(ScriptContext* context);
void Js_FlagNativeAbort(ScriptContext* context);
void Js_ClearNativeFlags(ScriptContext* context);
inline void Js_SetNativeState(ScriptContext* context, int index, intptr_t value) {
  if (index >= 0 && index < 3) context->frame.data.native_state[index] = value;
}
inline intptr_t Js_GetNativeState(const ScriptContext* context, int index) {
  return index >= 0 && index < 3 ? context->frame.data.native_state[index] : 0;
}
void Js_DiscardSavedFrame(ScriptContext* context);
// The `this` of a String method called on a member of a string primitive
// (JS_FRAME_STRING_THIS), borrowed from the caller's reference, which holds
// it until the call ends; 0 for any other call.
ScriptString Js_GetStringThis(const ScriptContext* context);

// Arguments of a window. Addresses are valid until the next allocation;
// Js_GetArg locks the stack for the caller (Js_UnlockArg undoes it).
JsValue* Js_GetArg(JsValueStack* w, int32_t i);
void Js_UnlockArg(JsValueStack* w, int32_t i);
JsValue* Js_PeekArg(JsValueStack* w, int32_t i);
void Js_UnpeekArg(JsValueStack* w, int32_t i);
// Raw copies in and out of a window slot (no reference changes hands); in
// line, as the sort and the call machinery read their slots in every step.
inline void Js_CopyArg(const JsValueStack* w, int32_t i, JsValue* out) {
  *out = i >= 0 && i < w->count ? static_cast<const JsValue*>(*w->array->buffer)[w->base + i]
                                : Js_Undefined();
}
inline void Js_SetArg(JsValueStack* w, int32_t i, const JsValue* value) {
  if (i >= 0 && i < w->count) static_cast<JsValue*>(*w->array->buffer)[w->base + i] = *value;
}
int Js_ResizeArgs(JsValueStack* w, int32_t n);  // 0 when it cannot grow
// Makes room for the window of the top frame to hold n values without
// growing again (a native about to push many); 0 when it cannot grow.
int Js_ReserveArgs(JsValueStack* w, int32_t n);
void Js_DropValues(JsValueStack* w, int32_t n);
int Js_PushValue(ScriptContext* context, JsValueStack* w, const JsValue* value);  // 0: aborted
int Js_PushStringRef(JsValueStack* w, ScriptString string);
int Js_PushNewString(JsValueStack* w, const char* bytes, int32_t n);
void Js_PopValue(JsValueStack* w);
int Js_PopBoolean(JsValueStack* w);

// Conversions in place. An object argument starts its default-value call and
// answers 0: the native returns at once and is entered again with the
// primitive in the slot. Lack of memory aborts the script and answers 0.
ScriptString Js_GetArgString(ScriptContext* context, JsValueStack* w, int32_t i);
ScriptString Js_GetArgStringOr(ScriptContext* context, JsValueStack* w, int32_t i, const char* text,
                               int32_t n);
ScriptString Js_GetArgStringOrUndefined(ScriptContext* context, JsValueStack* w, int32_t i,
                                        const char* text, int32_t n);
int Js_GetArgNumber(ScriptContext* context, JsValueStack* w, int32_t i, JsValue* out);
int Js_GetArgNumberOr(ScriptContext* context, JsValueStack* w, int32_t i, const JsValue* fallback,
                      JsValue* out);
int Js_GetArgNumberOrUndefined(ScriptContext* context, JsValueStack* w, int32_t i,
                               const JsValue* fallback, JsValue* out);
int Js_GetArgBoolean(JsValueStack* w, int32_t i);
ScriptString Js_ArgToNewString(JsValueStack* w, int32_t i);
ScriptString Js_JoinArgs(JsValueStack* w, int32_t from, int32_t to, const char* separator,
                         int32_t separator_length);
// 1 when slot i is (now) not an object; 0 when a call was started or an
// error thrown.
int Js_ConvertArgToPrimitive(ScriptContext* context, JsValueStack* w, int32_t i, int hint);
// The same for stack slot `slot`, the conversion's operand k of the window's
// instruction or native: the hint's first method, then its other method on
// the same object (a method that answers an object leaves the slot as it
// was); a TypeError when neither gives a primitive.
int Js_ConvertSlotToPrimitive(ScriptContext* context, JsValueStack* w, int32_t slot, int32_t k,
                              int hint);

// Frame windows.
void Js_AttachWindow(JsValueStack* w, GrowArray* array);
void Js_OpenWindow(JsValueStack* w, GrowArray* array);
void Js_CloseWindow(JsValueStack* w);
int32_t Js_WindowAppend(JsValueStack* w, const JsValue* value);  // window index, or -1
int32_t Js_WindowAppendN(JsValueStack* w, const JsValue* values, int32_t n);
void Js_WindowPop(JsValueStack* w);
void Js_WindowPopN(JsValueStack* w, int32_t n);
void Js_WindowGet(const JsValueStack* w, int32_t i, JsValue* out);
void Js_WindowSet(JsValueStack* w, int32_t i, const JsValue* value);
int32_t Js_WindowLock(JsValueStack* w, JsValue** out_base);  // the count; base locked
void Js_WindowUnlock(JsValueStack* w);
JsValue* Js_WindowAt(JsValueStack* w, JsValue* base, int32_t i);
int Js_ReadReference(JsValueStack* w, int32_t i, JsValue* out_base, StrAtom* out_name);
int Js_CopyCallArguments(ScriptContext* context, JsValueStack* callee, const JsValueStack* caller);
void Js_DropCallSlots(JsValueStack* w);
void Js_StoreCallResult(ScriptContext* context, JsValueStack* w, const JsValue* value);

// Definition tables. An entry is read-only data; a constructor entry
// continues with its init hook and lazy-prototype record.
struct JsDefinition;
using JsDefinerFn = JsMaterializeFn;
using JsInitHook = int (*)(ScriptContext* context, JsObject constructor);
struct JsDefinition {
  JsDefinerFn definer;    // materialiser run on first read
  const char* name;       // name text
  uint32_t name_length;   // bytes
  NativeFunction native;  // the function
  uint32_t attributes;    // 2, plus JS_ATTR_PROFILE_1 / JS_ATTR_PROFILE_2
  uint32_t arity;         // "length"
};
struct JsConstructorDefinition {
  JsDefinition entry;       // first: its address is the entry's
  JsInitHook init;          // called with the new constructor, or 0
  JsDelayRecord prototype;  // {prototype definer, prototype creator}
};
// An object or namespace: {definer, creator}.
using JsObjectDefinition = JsDelayRecord;

// The definers.
int Js_DefineMethod(ScriptContext* context, JsObject object, StrAtom name,
                    const JsDelayRecord* entry, JsValue* out);
int Js_DefineConstructor(ScriptContext* context, JsObject object, StrAtom name,
                         const JsDelayRecord* entry, JsValue* out);
int Js_DefineObject(ScriptContext* context, JsObject object, StrAtom name,
                    const JsDelayRecord* entry, JsValue* out);
int Js_DefinePrototype(ScriptContext* context, JsObject object, StrAtom name,
                       const JsDelayRecord* entry, JsValue* out);

int Js_DefineTable(ScriptContext* context, JsObject object, const JsDefinition* table,
                   int32_t count);
int Js_DefineDelayed(ScriptContext* context, JsObject object, const JsDefinition* entry);

// A global function made at once.
struct JsGlobalDefinition {
  const char* name;            // name text
  uint32_t name_length;        // bytes
  NativeFunction native;       // the function
  uint32_t attributes;         // of the global property
  uint32_t arity;              // "length"
  JsInitHook init;             // or 0
  JsPrototypeCreator creator;  // prototype creator of a constructor, or 0
};
int Js_DefineGlobalFunction(ScriptContext* context, JsObject object,
                            const JsGlobalDefinition* definition);
