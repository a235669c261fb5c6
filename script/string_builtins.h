// The String class: String objects with their "length" and character
// indexing, the String constructor with fromCharCode, the String.prototype
// methods (the four that take regular expressions included) and the
// replacement-pattern expander.
//
// Does not: know locales (the locale forms are the plain ones). Positions and
// lengths count characters of the context's character set.
#pragma once

#include <cstdint>

#include "script/native.h"
#include "script/regexp.h"

enum : int32_t {
  JS_STRING_STATIC_COUNT = 1,
  JS_STRING_METHOD_COUNT = 32,
};

extern const JsClassOps js_string_class;
extern const JsDefinition js_string_statics[JS_STRING_STATIC_COUNT];
extern const JsDefinition js_string_methods[JS_STRING_METHOD_COUNT];
extern const JsConstructorDefinition js_string_constructor;

// A new String object holding the string (a reference is taken); locked once,
// or 0 after aborting.
JsObject Js_NewStringObject(ScriptContext* context, ScriptString string);
JsObject Js_WrapString(ScriptContext* context, int generation, const JsValue* value);
int Js_StringGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
// Whether the step is one of the String.prototype methods, which read their
// `this` as a string and never keep or return it as an object: called on a
// string primitive they take the primitive (Js_GetStringThis) unwrapped.
bool Js_IsStringMethod(NativeFunction step);
// The frameless form (JsDirectNative) of the String method `step`
// (charAt, charCodeAt, indexOf, slice, substring, substr), or 0: it answers
// for a string primitive `this` whose arguments need no conversion
// (integers or undefined for positions, a string to search for).
JsDirectNative Js_StringDirectOf(NativeFunction step);
// The character of a string primitive that the name reads as an index, as
// its wrapper would answer it: 1 with *out holding it (one reference), 0
// when the name is no index of a character, -1 after aborting.
int Js_ReadStringIndex(ScriptContext* context, ScriptString s, StrAtom name, JsValue* out);

// Writes the expansion of a replacement template into out (null: measures)
// and answers its length. Captures are (start, length) pairs into text,
// capture 0 the whole match; a start below 0 is a group that took no part.
int32_t Js_ExpandReplacement(const char* tmpl, int32_t tmpl_length, const char* text,
                             int32_t text_length, const RegexSpan* captures, int32_t count,
                             char* out);

JsObject Js_StringProtoInit(ScriptContext* context, int generation);
int Js_StringStatics(ScriptContext* context, JsObject constructor);
// Defines the global "String" and makes primitive strings wrap as String
// objects; 1, or 0 (aborted).
int Js_StringInstall(ScriptContext* context, JsObject global);
