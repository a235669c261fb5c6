// The Array class: array objects whose elements are ordinary properties named
// by decimal index texts, the "length" the class's put keeps in step, the
// Array constructor, the twelve Array.prototype methods and the element-range
// operations the reordering methods share.
//
// Elements that are plain data may be kept densely by the property storage
// (object.h): the range operations read and move them there as they would
// their records.
//
// Does not: check the class of `this` (every method is generic over "length"
// and index properties), or run script code itself: join and sort start the
// conversions and comparator calls they need and are entered again after.
//
// Long operations share the time slice: join suspends after 100 ms, and sort
// gives the interpreter its turn whenever the engine clock has moved during
// one entry, so the scheduler can end the slice at its deadline.
#pragma once

#include <cstdint>

#include "script/native.h"

enum : int32_t { JS_ARRAY_METHOD_COUNT = 12 };

extern const JsClassOps js_array_class;
extern const JsDefinition js_array_methods[JS_ARRAY_METHOD_COUNT];
extern const JsConstructorDefinition js_array_constructor;

// A new empty array ("length" 0, don't-enum and don't-delete), locked; 0
// after aborting the script.
JsObject Js_NewArray(ScriptContext* context);
// "length" through the object's get, as ToUint32.
uint32_t Js_ArrayLength(ScriptContext* context, JsObject object);
// Stores n as "length" through the object's put; 1, or 0 (thrown or aborted).
int Js_ArrayStoreLength(ScriptContext* context, JsObject object, uint32_t n);
// The index a name stands for, or JS_NO_ARRAY_INDEX.
uint32_t Js_ArrayIndexOfName(StrAtom name);
int Js_IsArray(ScriptRuntime* runtime, JsObject object);
// The class's put: "length" sets the length (RangeError "bad array length"
// for a value that is not an exact unsigned 32-bit integer); an index at or
// above the length raises it.
int Js_ArrayPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                uint32_t attributes);
// Whether the class's put of `name` would store the record and nothing
// more: not "length", and an element below the length as stored.
// `index` is what the name stands for when the caller knows it (the name of
// a small integer key), else JS_NO_ARRAY_INDEX and the name is read.
int Js_ArrayPutKeepsLength(ScriptContext* context, JsObject object, StrAtom name,
                           uint32_t index = JS_NO_ARRAY_INDEX);
// After element `index` was stored into the array's own records: raises
// "length" past it as the class's put would; 1, or 0 after aborting.
int Js_ArrayNoteElement(ScriptContext* context, JsObject object, uint32_t index);

// Range operations on index properties; each answers 1, or 0 after aborting
// the script for lack of memory.
// Copies the index records in [from, to) of `source` and its prototype chain
// to `destination` at k + shift, filling tombstones and missing indices
// there (with the values when `copy_values`, else undefined).
int Js_ArrayCopyRange(ScriptContext* context, JsObject source, uint32_t from, uint32_t to,
                      JsObject destination, int64_t shift, int copy_values);
int Js_ArrayCopyElements(ScriptContext* context, JsObject source, uint32_t from, uint32_t to,
                         JsObject destination, uint32_t start);
int Js_ArrayPullInherited(ScriptContext* context, JsObject object, uint32_t from, uint32_t to);
int Js_ArrayMaskInherited(ScriptContext* context, JsObject object, uint32_t from, uint32_t to);
// Reverses the own records (tombstones included) of [from, to) in place.
int Js_ArrayReverseRange(ScriptContext* context, JsObject object, uint32_t from, uint32_t to);

// The registry's hooks.
JsObject Js_ArrayProtoInit(ScriptContext* context, int generation);
int Js_ArrayInstall(ScriptContext* context, JsObject global);  // 1, or 0 (aborted)
