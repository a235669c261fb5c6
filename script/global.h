// The global object of a script environment and the global functions:
// eval, parseInt, parseFloat, isNaN, isFinite, escape, unescape and the four
// URI functions, plus the Object and Function constructors that every
// global object starts with.
//
// Does not: define the other built-in classes (Number, Boolean, Array,
// String, Date, RegExp, Math) or the host's window members; those install
// themselves on the same object.
#pragma once

#include <cstdint>

#include "script/native.h"

// Builds the environment's global object: locked once for the caller, or 0
// with the environment's global cleared when a step failed.
JsObject Js_InitGlobalObject(ScriptEnvironment* environment, ScriptContext* context);

// The Function constructor: compiles its argument texts into a function.
int32_t Js_FunctionConstructor(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments);
