// The script contexts timers run in: the stored arguments of a function
// timer (setTimeout(f, delay, a, b)), the context that calls the function
// with them, the context that compiles and runs a code timer's text, and the
// end of either. The timer list itself and its firing live in
// bindings/window.h.
//
// Stored arguments: a GrowArray of JsValues; every object value in it holds
// one lock on its object while it is stored, and every string one reference.
//
// Results: 1 done, 0 failed; a failure to store ends the running script as
// out of memory (Js_AbortScript). Contexts are named "Timer" in the engine's
// error messages.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "script/native.h"

struct PageScriptEnv;

// Copies arguments `first` .. last of the call frame into `array`
// (initialised here; JsValues). 1, or 0 after freeing the array and ending
// the script as out of memory.
int Bind_CopyTimerArgs(ScriptContext* context, GrowArray* array, JsValueStack* arguments,
                       int32_t first);
// Releases every stored value (one lock or reference less each) and frees
// the array's buffer; the array is left empty.
void Bind_FreeTimerArgs(GrowArray* array);

// A context of the environment that calls `function` with the stored values
// from `first` on as arguments and the environment's global object as
// `this`; null on any failure (nothing is left behind).
ScriptContext* Bind_NewFunctionTimerContext(PageScriptEnv* env, JsObject function,
                                            GrowArray* array, int32_t first);
// A context of the environment that runs `code` compiled as a global script
// of its window; null after a compile error or lack of memory. The string
// stays the caller's.
ScriptContext* Bind_NewCodeTimerContext(PageScriptEnv* env, ScriptString code);
// Resets and destroys the context and asks for a collection on the next
// idle pass.
void Bind_EndTimerContext(ScriptContext* context);
