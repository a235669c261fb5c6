// The bytecode interpreter: a stack machine over a context's value stack
// that runs one context for at most its quota of milliseconds, and the frame
// machinery (push, pop, unwind) that calls, blocks and exceptions share.
//
// Does not: recurse. Script calls, native calls and the implicit
// toString/valueOf calls of conversions all push frames on the context's
// frame stack and return to the one loop; an instruction that waits for such
// a call keeps its pc and runs again afterwards. A script therefore yields at
// the end of every quota, and deep recursion ends at the frame limit with the
// script aborted, never with the native stack exhausted.
#pragma once

#include <cstdint>

#include "script/runtime.h"

// Unwind reasons.
enum : int {
  JS_UNWIND_END = 0,       // end of code
  JS_UNWIND_WITH = 1,      // leave a with block
  JS_UNWIND_JUMP = 2,      // a jump that leaves block frames
  JS_UNWIND_RETURN = 3,    // return
  JS_UNWIND_THROW = 4,     // throw
  JS_UNWIND_FINALLY = 5,   // end of a finally block
  JS_UNWIND_TEARDOWN = 8,  // the context is being emptied
};

enum : int32_t {
  JS_MAX_SAVED_FRAMES = 1024,  // a call or block with more frames saved aborts the script
  JS_MAX_STEPS = 1000000,      // backward jumps and native steps one frame may take
  // Instructions between two reads of the engine clock. A slice therefore
  // ends at most this many instructions (some tens of microseconds of
  // ordinary work, well under 1 ms) after its quota is spent; native steps
  // read the clock after each step, and the first instruction after a
  // native returns reads it as well. A read costs about as much as a dozen
  // plain instructions on a virtual machine's clock, hence the stride.
  JS_CLOCK_STRIDE = 256,
};

// Interpreter results.
enum : int {
  JS_RUN_DONE = 0,           // nothing (more) to run, or the script ended
  JS_RUN_AGAIN = -2,         // the quota ran out or a native suspended: call again
  JS_RUN_NATIVE_ABORT = -3,  // a native asked to abort
  JS_RUN_ABORTED = -6,       // the script was aborted (state 7)
};

int Js_Interpret(ScriptContext* context, int32_t quota);

void Js_Unwind(ScriptContext* context, int reason);
// Takes the top value as completion value first (return, throw, and end of
// code of eval and this-scoped code), then unwinds.
void Js_UnwindTop(ScriptContext* context, int reason);
void Js_ReturnFromContext(ScriptContext* context);

// Frames. Push saves the running frame for a call (0 and the script aborted
// when more than JS_MAX_SAVED_FRAMES are saved); block frames are saved
// without the limit.
int Js_PushFrame(ScriptContext* context);
int Js_PushBlockFrame(ScriptContext* context);
void Js_PopFrame(ScriptContext* context);
void Js_PopBlockFrame(ScriptContext* context);
void Js_DropFrameValues(ScriptContext* context, JsCallFrame* frame);
int Js_CheckStepLimit(ScriptContext* context);  // 1, or 0 after aborting the script

// From a native: runs eval code as a new frame on the variables, this and
// scope chain of the frame that called the native; the native is entered
// again with the code's completion value. 1, or 0 after aborting.
int Js_StartEvalCall(ScriptContext* context, MemHandle code);

// Gives the call of frame `index` (the running frame at frames.count, or a
// block frame of the call) its activation object when it keeps its locals
// in stack slots: the locals move into it and every frame of the call uses
// it from then on. 1 (also when there is nothing to do), or 0 after
// aborting.
int Js_MakeFrameActivation(ScriptContext* context, int32_t index);
