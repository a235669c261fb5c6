// The script runtime, environment and context records as far as values,
// the heap and objects need them.
//
// Does not: schedule, interpret, or keep frame stacks; the interpreter's
// parts of these records (the frame stack, the full call frame, the value
// stack's growth) join them with the interpreter. This header defines the
// fields that the heap, the objects and the operators read and write.
#pragma once

#include <cstdint>

#include "script/heap.h"
#include "script/object.h"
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
  X(name, "name")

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

struct ScriptRuntime {
  uint32_t flags;                           // JS_RT_*
  JsHeap heap;                              // object pool, gray stack, counters
  JsPropertyPool properties;                // property pool, hash and caches
  JsBuiltinClass builtins[JS_CLASS_COUNT];  // by class number
  JsCoreNames names;                        // interned core names
  ScriptEnvironment* environments;          // list head
  ScriptContext* contexts;                  // list head
  JsClock clock;                            // through which Date reads the time
};

struct ScriptEnvironment {
  JsObject prototypes[8];   // 0 Object, 1 Function, 2 Array, 3 String, 4 Boolean, 5 Number, ...
  JsObject global;          // locked while the environment exists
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

// Context states.
enum : int32_t {
  JS_STATE_NORMAL = 0,
  JS_STATE_RETURNED = 3,
  JS_STATE_UNCAUGHT = 4,
  JS_STATE_THROWING = 6,
  JS_STATE_ABORTED = 7,
};

// The fields of the running frame the object layer reads.
struct JsCallFrame {
  JsObject variables;  // activation, global object or this object of the code
  JsObject self;       // this
  MemHandle scope;     // scope chain node
  JsObject function;   // the running function, 0 for the base frame
  MemHandle code;      // compiled code of script frames
  int32_t kind;        // JS_FRAME_*
};

struct ScriptContext {
  ScriptRuntime* runtime;
  ScriptEnvironment* environment;
  JsCallFrame frame;        // the frame being executed
  GrowArray stack;          // JsValues of all frames; each frame sees a window
  int32_t charset;          // copied from the environment
  int32_t next_frame_kind;  // kind of the next pushed call frame; -1 at creation
  int32_t state;            // JS_STATE_*
  JsValue completion;       // return value or exception (an object holds one lock)
  ScriptContext* next;      // next context of the runtime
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
