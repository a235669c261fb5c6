// The Boolean class (wrapper objects, constructor, toString and valueOf) and
// the Math object (eight constants and eighteen functions).
//
// Does not: define Math in the integer-only profile, or draw key material:
// Math.random takes the base library's general generator, which is not
// meant for secrets.
//
// Math functions settle ECMA-262's special values (NaN, infinities, signed
// zeros) themselves and give ordinary values to the C library; results are
// normalised, so integral results are integers.
#pragma once

#include <cstdint>

#include "script/native.h"

enum : int32_t { JS_BOOLEAN_METHOD_COUNT = 2, JS_MATH_METHOD_COUNT = 18 };

extern const JsClassOps js_boolean_class;
extern const JsDefinition js_boolean_methods[JS_BOOLEAN_METHOD_COUNT];
extern const JsConstructorDefinition js_boolean_constructor;

extern const JsClassOps js_math_class;
extern const JsDefinition js_math_methods[JS_MATH_METHOD_COUNT];
extern const JsObjectDefinition js_math_object;  // {object definer, Js_NewMathObject}

// A new Boolean object holding ToBoolean of the value; locked, or 0 after
// aborting.
JsObject Js_NewBooleanObject(ScriptContext* context, int b);
JsObject Js_WrapBoolean(ScriptContext* context, int generation, const JsValue* value);
JsObject Js_BooleanProtoInit(ScriptContext* context, int generation);
int Js_BooleanInstall(ScriptContext* context, JsObject global);  // 1, or 0 (aborted)

// The Math object with its constants and members; locked, or 0.
JsObject Js_NewMathObject(ScriptContext* context, int generation);
// The frameless form of a Math function (JsDirectNative), or 0.
JsDirectNative Js_MathDirectOf(NativeFunction step);
// Defines "Math" on the global object as a delay value; nothing in the
// integer-only profile. 1, or 0 (aborted).
int Js_MathInstall(ScriptContext* context, JsObject global);
