// The Object and Function built-in functions: the Object function, the six
// Object.prototype methods, Function.prototype itself and its toString,
// call and apply.
//
// Does not: compile (the Function constructor, which compiles its argument
// texts, comes with the compiler), or install anything on a global object:
// the global object's set-up calls the two Define functions and defines the
// Object function itself.
#pragma once

#include <cstdint>

#include "script/native.h"

// Object(value): an object as it is, another value other than undefined and
// null wrapped, else a new plain object.
int32_t Js_ObjectFunction(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments);

// The method tables, in the order of the definitions.
extern const JsDefinition js_object_methods[6];
extern const JsDefinition js_function_methods[3];

int Js_DefineObjectMethods(ScriptContext* context, JsObject object);    // 1, or 0 (aborted)
int Js_DefineFunctionMethods(ScriptContext* context, JsObject object);  // 1, or 0 (aborted)

// Function.prototype: a native function named "prototype" that answers
// undefined, whose prototype is the environment's Object prototype. Locked;
// 0 after aborting.
JsObject Js_NewFunctionPrototype(ScriptContext* context);
