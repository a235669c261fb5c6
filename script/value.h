// Script values: the 16-byte tagged value every part of the script engine
// moves around, with its copy and release rules and its conversions to
// boolean, to text, to interned names and to objects.
//
// Does not: convert to numbers or run operators (number.h), call script
// methods (an object's text here is "[object " class "]"; the interpreter
// converts object operands before they get here), or manage string storage
// (jsstring.h).
//
// Values passed by address are read before any allocation or copied first,
// so they may sit in movable blocks; results written through `out` need an
// address that stays put for the call (a locked value stack).
//
// Ownership: a tag-9 string value or a tag-17 name value held in a stack
// slot, a property or a completion slot owns one reference, dropped with
// Js_ReleaseValue. Tag-10 values are borrowed views that cannot be copied.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "script/base_link.h"

struct ScriptRuntime;
struct ScriptEnvironment;
struct ScriptContext;

// An object: the byte position of its record in the runtime's object pool;
// 0 is no object.
using JsObject = int32_t;

// A reference-counted script string: a movable buffer {i32 count, text, NUL}.
using ScriptString = MemHandle;

// Value tags. 0-5 are the number forms; their order ranks operands in the
// arithmetic dispatch (NaN first, then the infinities, doubles, integers).
enum : uint32_t {
  JS_TAG_NAN = 0,
  JS_TAG_POS_INFINITY = 1,
  JS_TAG_NEG_INFINITY = 2,
  JS_TAG_DOUBLE = 3,
  JS_TAG_INT = 4,
  JS_TAG_NEG_ZERO = 5,
  JS_TAG_UNDEFINED = 6,
  JS_TAG_NULL = 7,
  JS_TAG_BOOLEAN = 8,
  JS_TAG_STRING = 9,        // owning: one reference held by the holder
  JS_TAG_STRING_VIEW = 10,  // borrowed: no reference, never copied
  JS_TAG_OBJECT = 11,
  JS_TAG_DELAY = 13,        // property values only: materialised on first read
  JS_TAG_NATIVE_TEXT = 14,  // display kind only, never stored
  JS_TAG_CODE = 15,         // compiled code of a script function
  JS_TAG_NATIVE = 16,       // native-function descriptor of a native function
  JS_TAG_NAME = 17,         // interned name: one atom reference held
  // Value stack only: the base of a reference to a local the running call
  // keeps in a stack slot; the word is the local's index. Never copied.
  JS_TAG_LOCAL = 18,
};

// A script value: a tag and, by tag, a 32-bit word and a pointer-sized word.
// Numbers in doubles use only `number`; the layout stays 16 bytes on 64-bit.
struct JsValue {
  uint32_t tag;  // JS_TAG_*
  int32_t word;  // integer value, boolean 0/1, string length in bytes, object handle
  union {
    double number;           // JS_TAG_DOUBLE
    ScriptString string;     // JS_TAG_STRING, JS_TAG_STRING_VIEW
    ScriptRuntime* runtime;  // JS_TAG_OBJECT: the runtime that owns the object
    StrAtom atom;            // JS_TAG_NAME
    void* delay;             // JS_TAG_DELAY: delay record (first word: its materialiser)
    MemHandle code;          // JS_TAG_CODE
    void* native;            // JS_TAG_NATIVE: the function's native descriptor
    int32_t operands[2];     // instructions: operands b and c
  };
};
static_assert(sizeof(JsValue) == 16, "a script value is 16 bytes");

// Constructors of plain values (no references involved).
inline JsValue Js_Undefined() {
  JsValue v;
  v.tag = JS_TAG_UNDEFINED;
  v.word = 0;
  v.number = 0;
  return v;
}
inline JsValue Js_Null() {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_NULL;
  return v;
}
inline JsValue Js_Int(int32_t n) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_INT;
  v.word = n;
  return v;
}
inline JsValue Js_Bool(int b) {
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_BOOLEAN;
  v.word = b ? 1 : 0;
  return v;
}
inline JsValue Js_Tagged(uint32_t tag) {
  JsValue v = Js_Undefined();
  v.tag = tag;
  return v;
}
inline JsValue Js_ObjectValue(ScriptRuntime* runtime, JsObject object) {
  JsValue v;
  v.tag = JS_TAG_OBJECT;
  v.word = object;
  v.runtime = runtime;
  return v;
}
inline int Js_IsNumber(const JsValue* v) {
  return v->tag <= JS_TAG_NEG_ZERO;
}
inline int Js_IsString(const JsValue* v) {
  return v->tag == JS_TAG_STRING || v->tag == JS_TAG_STRING_VIEW;
}

// Copy and release. Js_CopyValue answers 1, or 0 with dst undefined for the
// tags that cannot be copied (views, code, descriptors, unknown tags).
// Values that hold no reference (numbers, undefined, null, booleans,
// objects) are copied and released in line; the rest go through the calls.
int Js_CopyCountedValue(const JsValue* src, JsValue* dst);
void Js_ReleaseCountedValue(JsValue* value);
inline int Js_CopyValue(const JsValue* src, JsValue* dst) {
  if (src->tag <= JS_TAG_BOOLEAN || src->tag == JS_TAG_OBJECT) {
    *dst = *src;
    return 1;
  }
  return Js_CopyCountedValue(src, dst);
}
inline void Js_ReleaseValue(JsValue* value) {
  if (value->tag == JS_TAG_STRING || value->tag == JS_TAG_NAME) Js_ReleaseCountedValue(value);
}

// Makes `value` a tag-9 value of `string` and gives up the caller's
// reference: the value owns nothing until a holder copies it.
void Js_MakeStringValue(JsValue* value, ScriptString string);
// Frees the string of a tag-9 value whose count is 0 or below; 1 when freed.
int Js_DropUnownedString(JsValue* value);

// The object of a tag-11 value whose class can be called, else 0.
JsObject Js_GetCallableObject(const JsValue* value);

// Conversions.
int Js_ToBoolean(const JsValue* value);
// Writes the display text (no NUL) into out, or measures it when out is 0
// (a double then measures 64). Answers the length.
int32_t Js_ValueTextInto(char* out, const JsValue* value);
ScriptString Js_ValueToString(const JsValue* value);  // 0 when out of memory
// The same as a tag-9 value in out; out of memory aborts the script.
int Js_ValueToStringValue(ScriptContext* context, const JsValue* value, JsValue* out);
StrAtom Js_ValueToAtom(const JsValue* value);  // one reference; 0 no memory
StrAtom Js_StringToAtom(ScriptString string);
StrAtom Js_UIntToAtom(uint32_t n);
const char* Js_TypeOfText(const JsValue* value);
// The display text of a token or instruction, which has the layout of a
// value with the kind as its tag: kinds 21-100 their name, 101-114 nothing,
// the name-carrying kinds 12, 16 and 17 their atom (in `atom`), everything
// else its value text. Measures when out is 0 (a double then measures 64).
int32_t Js_TokenText(char* out, const JsValue* instruction);
// ToObject: the object, locked once more (the caller unlocks), or 0 after an
// error was thrown or the script was aborted.
JsObject Js_ToObject(ScriptContext* context, int generation, const JsValue* value);
