// The script runtime (one per engine), its environments (one per page, with
// the global object) and contexts (one per running script, with its frame
// stack and value stack); the errors scripts raise; and the scheduler that
// shares the host's time slice among the runnable contexts.
//
// Does not: compile (a context runs functions made elsewhere), install the
// built-in classes (their registration fills the registry), or block: a
// scheduler pass bounds itself by the engine clock and every script yields
// at the end of its quota.
#pragma once

#include <cstdint>

#include "script/builtins.h"
#include "script/heap.h"
#include "script/object.h"
#include "script/regexp.h"
#include "script/util.h"
#include "script/value.h"

// Runtime flags.
enum : uint32_t {
  JS_RT_ENV_DONTENUM = 1,    // new environments get JS_ENV_VERSION
  JS_RT_ENV_SEMICOLONS = 2,  // new environments get JS_ENV_SEMICOLONS
  JS_RT_COLLECT_WANTED = 4,  // the host wants a young collection in its idle work
};

// Environment flags.
enum : uint32_t {
  JS_ENV_INTEGER_ONLY = 1,    // integer arithmetic and number texts; skip 0x80 entries
  JS_ENV_SKIP_PROFILE_2 = 2,  // skip definition entries marked 0x100
  JS_ENV_VERSION = 4,         // "version" on constructors; for-in returns don't-enum names
  JS_ENV_SEMICOLONS = 8,      // the compiler requires semicolons
};

// Names the core looks up often, interned once per runtime: field, text.
#define JS_CORE_NAME_LIST(X)    \
  X(arguments, "arguments")     \
  X(callee, "callee")           \
  X(constructor, "constructor") \
  X(length, "length")           \
  X(prototype, "prototype")     \
  X(to_string, "toString")      \
  X(value_of, "valueOf")        \
  X(message, "message")         \
  X(name, "name")                \
  X(eval, "eval")

struct JsCoreNames {
#define JS_CORE_NAME_FIELD(field, text) StrAtom field;  // one reference held
  JS_CORE_NAME_LIST(JS_CORE_NAME_FIELD)
#undef JS_CORE_NAME_FIELD
};

// A primitive wrapper maker of the built-in registry: a new object of the
// Number, Boolean or String class holding the value, locked; 0 on failure.
using JsWrapFn = JsObject (*)(ScriptContext* context, int generation, const JsValue* value);

// The built-in registry entry of one class.
struct JsBuiltinClass {
  const JsClassOps* ops;  // the class's operation table, 0 until registered
  JsWrapFn wrap;          // primitive wrapper maker (Number, Boolean, String), or 0
};

struct ScriptEnvironment;
struct ScriptContext;

// Codes whose instructions a run of the interpreter keeps locked, each with
// a reference, so that a call and its return switch between codes without
// unlocking one and locking the other each time; all go when the run ends.
constexpr int32_t JS_HELD_CODES = 8;
struct JsHeldCode {
  MemHandle code;                 // 0: a free entry
  const JsValue* instructions;    // locked while held
  int32_t count;                  // instructions of code
};

struct ScriptRuntime {
  uint32_t flags;                           // JS_RT_*
  JsHeap heap;                              // object pool, gray stack, counters
  JsPropertyPool properties;                // property pool, hash and caches
  JsBuiltinClass builtins[JS_CLASS_COUNT];  // by class number
  JsBuiltinRegistry registry;               // the built-in classes' static data
  JsCoreNames names;                        // interned core names
  SlotList words;                           // word store of compiled code's name lists
  JsObject current_function;                // function whose code is entered, 0 when none
  MemHandle entered_code;                   // code whose instructions are locked, 0 when none
  const JsValue* instructions;              // the locked instructions of entered_code
  int32_t instruction_count;                // instructions of entered_code
  JsHeldCode held_codes[JS_HELD_CODES];     // locked codes of the run under way
  int32_t next_held;                        // the entry the next code not held takes
  ScriptEnvironment* environments;          // list head
  ScriptContext* contexts;                  // list head
  ScriptContext* cursor;                    // where the next scheduler pass starts; 0 the head
  const char* default_name;                 // name of new contexts; 0 means "Script"
  JsClock clock;                            // through which Date reads the time
  void* engine;                             // engine link for character-set conversion
  RegexStore regexes;                       // compiled regular expressions, one tree each
  // The one-byte strings by their byte (256 entries, the block made on first
  // use), each made on first use and shared by every holder (charAt,
  // indexing, fromCharCode); one reference each.
  ScriptString* single_bytes;
  // The answers of typeof by their place in the list Js_TypeOfString keeps,
  // each made on first use and shared the same way; one reference each.
  ScriptString type_names[6];
};

// When the count of object stamps wraps around: the chain cache is emptied
// and every object it passed takes a new stamp, so that no stamp an entry
// held comes back.
void Js_RenewStamps(ScriptRuntime* runtime);

// Gives an object the chain cache passed a stamp no object has had since
// the cache was last emptied (Js_RenewStamps); nothing for any other object
// (a slot used again starts unmarked with 0, which no entry holds).
inline void Js_Restamp(ScriptRuntime* runtime, JsObjectRecord* record) {
  if (!(record->flags & JS_OBJ_CHAIN_CACHED)) return;
  if (++runtime->properties.stamps == 0) {
    Js_RenewStamps(runtime);
    ++runtime->properties.stamps;
  }
  record->stamp = runtime->properties.stamps;
}

struct ScriptEnvironment {
  JsObject
      prototypes[8];  // 0 Object, 1 Function, 2 Array, 3 String, 4 Boolean, 5 Number, ...; locked
  JsObject global;    // locked while the environment exists
  ScriptRuntime* runtime;   // owner
  int32_t charset;          // character set of script strings here
  void* host_data;          // the host's page environment
  uint32_t flags;           // JS_ENV_*
  void* user_word;          // set and read by the host
  ScriptEnvironment* next;  // next environment of the runtime
};

// Frame kinds.
enum : int32_t {
  JS_FRAME_NONE = 0,
  JS_FRAME_BASE = 1,
  JS_FRAME_WITH = 2,
  JS_FRAME_TRY = 3,
  JS_FRAME_CATCH = 4,
  JS_FRAME_FINALLY = 5,
  JS_FRAME_CALL = 6,
  JS_FRAME_CONSTRUCT = 7,
  JS_FRAME_FOR_IN = 8,
};

// Frame flags.
enum : int32_t {
  JS_FRAME_SUSPEND = 1,  // a native asks to suspend the script
  JS_FRAME_STARTED = 2,  // a native's start function has run
  // A String method called on a string primitive's member: its `this` is
  // that string, the base of the caller's reference (Js_GetStringThis).
  JS_FRAME_STRING_THIS = 4,
  JS_FRAME_ABORT = 8,    // a native asks to abort the script
  // A call whose code keeps its locals in stack slots: they sit below its
  // window from `first_local` on and go with its values.
  JS_FRAME_LOCALS = 16,
  // ... and they live there still: the call has no activation object
  // (`variables` is 0). Cleared once something made the activation.
  JS_FRAME_REGISTERS = 32,
  // ... and its scope is its function's own chain, which the function (that
  // the frame locks) holds: the frame takes no reference of its own on it.
  // Cleared with JS_FRAME_REGISTERS, when the call's new node replaces it.
  JS_FRAME_SHARED_SCOPE = 64,
  // ... and it was made by a call instruction of the frame below, whose
  // window ends with the call's slots right below the callee's locals (its
  // callee slot, then the arguments): the return drops them with the locals
  // and leaves the value in the callee slot without the general checks.
  // Meaningful only with JS_FRAME_SHARED_SCOPE (an activation clears that).
  JS_FRAME_QUICK_RETURN = 128,
};

// Context states.
enum : int32_t {
  JS_STATE_NORMAL = 0,
  JS_STATE_RETURNED = 3,
  JS_STATE_UNCAUGHT = 4,
  JS_STATE_THROWING = 6,
  JS_STATE_ABORTED = 7,
};

// The window of one frame on its context's value stack, with the
// bookkeeping of the call or conversion the frame is making. A native
// receives its frame's window as its arguments.
struct JsValueStack {
  GrowArray* array;       // the context's value stack (JsValues)
  int32_t base;           // stack index of the window's first value
  int32_t count;          // values in the window; base + count is the stack's top
  int32_t pending_count;  // values on top that are the arguments of the call being made; -1 none
  int32_t callee_index;  // stack index that receives the call's result; -1: it stays the completion
  int32_t callee_slots;  // 1 a value, 3 a reference, 0 none
  int32_t conversion;    // 2 x operand + attempt of the object-to-primitive conversion under way
};

// A try statement's block frame.
struct JsTryData {
  int32_t catch_pc;     // -1 when there is no catch block
  int32_t finally_pc;   // the finally block, or the statement's end
  int32_t saved_kind;   // unwind reason saved at finally entry: 0 none, 2 jump, 3 return, 4 throw
  int32_t jump_target;  // the saved pending jump
  int32_t jump_depth;   // frames that jump still leaves
  JsValue saved_value;  // the saved completion value (an object holds one lock)
};

// A for-in loop's block frame.
struct JsForInData {
  JsObject object;       // the object enumerated, locked
  JsObject base;         // the loop variable's base (the global object when unresolved), locked
  StrAtom name;          // the loop variable's name, one reference
  JsForInCursor cursor;  // enumeration position
};

// One frame: the running frame inside the context and the element of its
// frame stack, copied between the two by value.
struct JsCallFrame {
  JsValueStack window;    // first, so that a native's arguments are its frame
  JsObject variables;     // activation, global object or this of the code; locked by call frames
  JsObject self;          // this; locked by call frames
  MemHandle scope;        // scope chain node; one reference held by call, with and catch frames
  JsObject function;      // the running function, locked; 0 for the base frame
  MemHandle code;         // compiled code of script frames, one reference
  NativeFunction native;  // step function of native frames, 0 for script frames
  int32_t pc;             // instruction index; -1 for native frames
  int32_t steps;          // backward jumps and native steps in this frame
  int32_t flags;          // JS_FRAME_SUSPEND, JS_FRAME_STARTED, JS_FRAME_ABORT
  int32_t kind;           // JS_FRAME_*
  int32_t first_local;    // JS_FRAME_LOCALS: stack index of the call's first local slot
  union {
    JsTryData try_block;       // kinds 3, 4 and 5
    JsForInData for_in;        // kind 8
    intptr_t native_state[3];  // native frames: the native's own progress
  } data;
  uintptr_t host_word;  // set by the host; 0 in new native frames
  intptr_t saved[2];    // kept across block frames: the call's argument window {base, count}
};

struct ScriptContext {
  ScriptRuntime* runtime;          // owner
  ScriptEnvironment* environment;  // where the context's code runs
  JsCallFrame frame;               // the frame being executed
  PagedArray frames;               // saved frames (JsCallFrame); the count is the call depth
  GrowArray stack;                 // JsValues of all frames; each frame sees a window
  int32_t charset;                 // copied from the environment
  int32_t next_frame_kind;         // kind of the next pushed call frame; -1 at creation
  int32_t state;                   // JS_STATE_*
  JsValue completion;              // return value or exception (an object holds one lock)
  int32_t jump_target;             // pc of a jump that leaves frames
  int32_t jump_depth;              // frames that jump still leaves
  uintptr_t host_word;             // set by the host, 0 at creation
  uintptr_t reserved;              // 0x80000000 at creation
  const char* name;                // the runtime's default name or "Script"
  ScriptContext* next;             // next context of the runtime
  uint64_t work;                   // instructions and native steps run; bounds a host's run
};

inline JsObjectRecord* Js_ObjectRecord(const ScriptRuntime* runtime, JsObject object) {
  return static_cast<JsObjectRecord*>(Js_SlotAddress(&runtime->heap.objects, object));
}
inline uint32_t Js_EnvironmentFlags(const ScriptEnvironment* environment) {
  return environment ? environment->flags : 0;
}

// Stopping a script.
int Js_AbortScript(ScriptContext* context);  // state 7; answers 7
void Js_ThrowObject(ScriptContext* context, JsObject object);

// Error types.
enum : int {
  JS_ERROR = 0,
  JS_EVAL_ERROR = 1,
  JS_RANGE_ERROR = 2,
  JS_REFERENCE_ERROR = 3,
  JS_SYNTAX_ERROR = 4,
  JS_TYPE_ERROR = 5,
  JS_URI_ERROR = 6,
};
// Fills a template with one argument: %d decimal, %s text, %F an atom's
// text, %% a percent sign; a second directive ends the output. Measures when
// out is 0; 0 when the buffer cannot hold the text and its NUL.
int32_t Js_FormatMessage(char* out, int32_t capacity, const char* format, intptr_t argument);
void Js_ThrowError(ScriptContext* context, int type);
void Js_ThrowErrorMessage(ScriptContext* context, int type, const char* format, intptr_t argument);
// A compile error as the compiler reports it.
struct JsCompileError {
  ScriptString message;  // the message text, borrowed
  int32_t line;          // line number of the error
};
void Js_ThrowSyntaxError(ScriptContext* context, const JsCompileError* error);
// Stores a value as completion value (copy; an object gets one lock).
void Js_SetCompletionValue(ScriptContext* context, const JsValue* value);

// The engine's error messages; `name` is an atom or 0.
void Js_ErrorNotFunction(ScriptContext* context, StrAtom name, const JsValue* value);
void Js_ErrorNotConstructor(ScriptContext* context, StrAtom name, const JsValue* value);
void Js_ErrorNoObject(ScriptContext* context, const JsValue* value);
void Js_ErrorNoProperties(ScriptContext* context, const JsValue* value);
void Js_ErrorInOperand(ScriptContext* context);
void Js_ErrorInstanceofOperand(ScriptContext* context);
void Js_ErrorNotGeneric(ScriptContext* context, JsObject object);
void Js_ErrorNotObject(ScriptContext* context, const char* text);
void Js_ErrorApplyArgument(ScriptContext* context);
void Js_ErrorBadArrayLength(ScriptContext* context);
void Js_ErrorArgumentRange(ScriptContext* context, int32_t n);
void Js_ErrorRadixRange(ScriptContext* context, int32_t n);
void Js_ErrorNotDefined(ScriptContext* context, StrAtom name);
void Js_ErrorUriSequence(ScriptContext* context);

// Runtime. Init answers 1, or 0 with nothing left made.
int Js_InitRuntime(ScriptRuntime* runtime, void* engine);
// Frees every object, running the finalizers. The engine's own classes hold
// nothing outside the engine heap: a process that releases the heap whole
// (Mem_TermHeap over a region it reserved) and ends may skip this, unless
// classes of its own hold more than heap blocks.
void Js_TermRuntime(ScriptRuntime* runtime);
void Js_DestroyAllScripts(ScriptRuntime* runtime);

// Environments: fixed records, linked at the head of the runtime's list.
ScriptEnvironment* Js_NewEnvironment(ScriptRuntime* runtime, int32_t charset);  // 0 no memory
void Js_DestroyEnvironment(ScriptEnvironment* environment);
void Js_SetGlobalObject(ScriptEnvironment* environment, JsObject global);                // locks it
void Js_SetPrototypeSlot(ScriptEnvironment* environment, int slot, JsObject prototype);  // locks it
JsObject Js_GetPrototypeSlot(const ScriptEnvironment* environment, int slot);
void Js_SetEnvironmentHostData(ScriptEnvironment* environment, void* data);
uint32_t Js_SetEnvironmentFlags(ScriptEnvironment* environment, uint32_t flags);  // old flags
void Js_SetEnvironmentUserWord(ScriptEnvironment* environment, void* word);
void* Js_GetEnvironmentUserWord(const ScriptEnvironment* environment);

// Contexts: fixed records, linked at the head of the runtime's list.
ScriptContext* Js_NewContext(ScriptEnvironment* environment);  // 0 no memory
int Js_PrepareContext(ScriptContext* context);                 // 1, or 0 (aborted)
int Js_StartContextCall(ScriptContext* context, JsObject self, JsObject function);  // 1 or 0
// A script function of `generation` (locked once) over a unit of `kind`
// compiled from source text, with the scope chain `scope` (0: the global
// object); 0 with a SyntaxError pending or the script aborted.
JsObject Js_CompileFunction(ScriptContext* context, int generation, MemHandle scope,
                            const char* text, int32_t length, int32_t first_line, int32_t kind);
// The same from a precompiled image (script/precompiled.h): 0 with a
// SyntaxError "bad binary" pending or the script aborted.
JsObject Js_LoadFunction(ScriptContext* context, int generation, MemHandle scope,
                         const uint8_t* data, int32_t length);
// Compiles a parameter-name text ("a, b") into a script function's unit;
// 1, or 0 with a SyntaxError pending or the script aborted.
int Js_SetFunctionParams(ScriptContext* context, JsObject function, const char* text,
                         int32_t length);
// A new context of the environment running the text as a unit of `kind`
// (JsCodeKind) from `first_line`, or, with `precompiled` set, the unit of a
// precompiled image (script/precompiled.h) of `length` bytes. The unit's
// function has the scope chain `scope` (0: the global object); its this is
// the scope's first object when use_scope_this is set, else the global
// object. The context, or 0 after destroying it (a compile error, a
// malformed image, lack of memory).
ScriptContext* Js_CompileInContext(ScriptEnvironment* environment, const char* text, int32_t length,
                                   int precompiled, int32_t first_line, int32_t kind,
                                   MemHandle scope, int use_scope_this);
int Js_StopContext(ScriptContext* context);  // 1, or 0 when the context was aborted
void Js_PopAllFrames(ScriptContext* context);
void Js_ResetContext(ScriptContext* context);
void Js_DestroyContext(ScriptContext* context);
void Js_UnlinkAndFreeContext(ScriptRuntime* runtime, ScriptContext* context);
// A frame of code or a native is open: asked before every instruction.
inline int Js_ContextIsRunning(const ScriptContext* context) {
  return context->frame.kind != JS_FRAME_NONE && context->frame.kind != JS_FRAME_BASE;
}
int Js_ContextIsStopped(const ScriptContext* context);
void Js_GetCompletionValue(const ScriptContext* context, JsValue* out);  // borrowed copy
void Js_ClearCompletionValue(ScriptContext* context);
int32_t Js_GetContextResult(const ScriptContext* context, JsValue* out);  // state; borrowed
void Js_SetContextState(ScriptContext* context, int32_t state);
void Js_SetNextFrameKind(ScriptContext* context, int32_t kind);
void Js_SetBaseFrameKind(ScriptContext* context, int32_t kind);
ScriptContext* Js_NextContext(ScriptRuntime* runtime, ScriptContext* context);  // 0: the head
JsValueStack* Js_LockFrameWindow(ScriptContext* context);
GrowArray* Js_LockValueStack(ScriptContext* context);
PagedArray* Js_LockFrameStack(ScriptContext* context);
void Js_SetContextHostWord(ScriptContext* context, uintptr_t word);
void Js_SetFrameHostWord(ScriptContext* context, uintptr_t word);

// The code of the running frame: Enter locks its instructions and makes its
// function the runtime's current one; Leave undoes that. Every call out to
// code that may allocate a lot (natives, hosts) is bracketed by the two.
void Js_EnterCode(ScriptContext* context);
void Js_LeaveCode(ScriptContext* context);
// Unlocks and lets go of the codes the run under way held (its end).
void Js_ReleaseHeldCodes(ScriptRuntime* runtime);

// Scheduler: shares `budget` ms among the runnable contexts (quota < 0:
// budget / live contexts each). 0 while work remains, else 0x7FFFFFFF.
int32_t Js_RunScripts(ScriptRuntime* runtime, int32_t budget, int32_t quota);

enum : int32_t { JS_IDLE = 0x7FFFFFFF };
