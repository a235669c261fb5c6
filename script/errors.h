// Error objects: the one error class, the seven error types with their
// constructors and prototypes, and the lookup of a global constructor's
// prototype that the built-in classes share.
//
// Does not: throw (runtime.h's throw functions create their objects here),
// or keep a line number or stack: an error has a name and a message.
#pragma once

#include <cstdint>

#include "script/native.h"

// The error class ("Error" in Object.prototype.toString).
const JsClassOps* Js_ErrorClass();
int Js_IsErrorObject(ScriptRuntime* runtime, JsObject object);

// A new error object of a type (JS_ERROR ... JS_URI_ERROR) whose prototype
// is the global constructor's current "prototype"; locked, or 0 after
// aborting the script.
JsObject Js_NewErrorObject(ScriptContext* context, int type);

// The "prototype" of the global constructor `name`: from the environment's
// prototype slot (0-7) when it holds one, else read from the global object
// and cached in the slot (-1: no caching). 0 when there is none.
JsObject Js_GetStdPrototype(ScriptContext* context, const char* name, int32_t n, int slot);

// Error.prototype.toString.
int32_t Js_ErrorToString(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);

// Defines the seven constructors on `global` as deferred built-ins; 1, or
// 0 after aborting.
int Js_DefineErrorConstructors(ScriptContext* context, JsObject global);
