// The runtime, environments and contexts, stopping a script with aborts,
// thrown objects and the engine's error messages, and the scheduler.
#include "script/runtime.h"

#include "base/bytes.h"
#include "port/clock.h"
#include "script/code.h"
#include "script/codegen.h"
#include "script/errors.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/precompiled.h"

// Manages the lifetimes and control state of scripts. A runtime links its environments and
// contexts in lists; a context has its own value and frame stacks, a state, and a completion value
// that holds its result or the thrown object. The error helpers build an error object and pass it
// to Js_ThrowObject, which ignores it if the context is already stopped. Js_CompileInContext
// makes, prepares and starts a context, and Js_RunScripts then gives live contexts a quota in
// turn. Full teardown goes from contexts to objects to environments, because contexts and
// environments hold locks on objects.
int Js_AbortScript(ScriptContext* context) {
  context->state = JS_STATE_ABORTED;
  return JS_STATE_ABORTED;
}

namespace {

// An object in the completion is held by a lock and other values by their own reference, so the
// two are released differently. Setting it to undefined afterwards keeps a second call from
// releasing twice.
void ClearCompletion(ScriptContext* context) {
  JsValue* completion = &context->completion;
  if (completion->tag == JS_TAG_OBJECT) {
    Js_AdjustLock(context->runtime, completion->word, -1);
  } else {
    Js_ReleaseValue(completion);
  }
  *completion = Js_Undefined();
}

// A new error object of the type, locked; 0 after aborting the script.
JsObject NewError(ScriptContext* context, int type) {
  return Js_NewErrorObject(context, type);
}

}  // namespace

void Js_SetCompletionValue(ScriptContext* context, const JsValue* source) {
  JsValue copy;
  Js_CopyValue(source, &copy);  // before the release: the source may be the completion
  ClearCompletion(context);
  context->completion = copy;
  // Pairs with the unlock in ClearCompletion, which expects an object in the completion to carry
  // one lock.
  if (copy.tag == JS_TAG_OBJECT) Js_AdjustLock(context->runtime, copy.word, 1);
}

void Js_ThrowObject(ScriptContext* context, JsObject object) {
  // The first stop wins: a later error neither replaces a pending exception nor turns an abort
  // back into something a script could catch.
  if (context->state == JS_STATE_THROWING || context->state == JS_STATE_ABORTED) return;
  ClearCompletion(context);
  context->state = JS_STATE_THROWING;
  context->completion = Js_ObjectValue(context->runtime, object);
  // The completion takes a lock of its own, so callers can drop theirs right after throwing.
  Js_AdjustLock(context->runtime, object, 1);
}

// Fills at most one directive: %d takes an integer, %s a C string, %F an atom. With a null out it
// only measures, so callers can size a buffer first; "%F is not defined" with the atom foo
// measures 3 + 15 = 18. The result excludes the terminating zero, and 0 also means that the buffer
// was too small.
int32_t Js_FormatMessage(char* out, int32_t capacity, const char* format, intptr_t argument) {
  int32_t length = 0;
  auto put = [&](const char* bytes, int32_t n) {
    // A piece that would leave no room for the terminating zero is skipped whole but still
    // counted, so the final length check notices the overflow.
    if (out != nullptr && length + n < capacity) Mem_Copy(out + length, bytes, n);
    length += n;
  };
  int filled = 0;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      put(p, 1);
      continue;
    }
    char directive = *++p;
    // A lone percent sign at the end stops here, before the loop could step past the terminating
    // zero.
    if (directive == 0) break;
    if (directive == '%') {
      put("%", 1);
      continue;
    }
    if (directive != 'd' && directive != 's' && directive != 'F') continue;  // dropped
    // There is only one argument, so a second directive ends the message at that point.
    if (filled) break;  // only the first directive is filled
    filled = 1;
    if (directive == 'd') {
      // The longest 32-bit value, -2147483648, takes 11 characters.
      char digits[12];
      put(digits, Num_FormatInt(digits, static_cast<int32_t>(argument)));
    } else if (directive == 's') {
      const char* text = reinterpret_cast<const char*>(argument);
      if (text != nullptr) put(text, Str_Length(text));
    } else if (argument != 0) {
      StrAtom atom = reinterpret_cast<StrAtom>(argument);
      put(Str_AtomText(atom), Str_AtomLength(atom));
    }
  }
  if (out == nullptr) return length;
  // Here the buffer has no terminating zero and may hold only some of the pieces, so it must not
  // be used.
  if (length + 1 > capacity) return 0;
  out[length] = 0;
  return length;
}

// With no error object the script has already been aborted. Otherwise the creation lock is dropped
// once Js_ThrowObject has had the chance to take its own.
void Js_ThrowError(ScriptContext* context, int type) {
  JsObject error = NewError(context, type);
  if (error == 0) return;
  Js_ThrowObject(context, error);
  Js_AdjustLock(context->runtime, error, -1);
}

void Js_ThrowErrorMessage(ScriptContext* context, int type, const char* format, intptr_t argument) {
  JsObject error = NewError(context, type);
  if (error == 0) return;
  // The message is formatted twice: once to measure and once straight into a string of that size.
  // "radix %d is out of range" with 40 measures 24, and the second pass needs 25 bytes with the
  // zero.
  int32_t length = Js_FormatMessage(nullptr, 0, format, argument);
  ScriptString message = Js_NewString(nullptr, length);
  if (message != nullptr) {  // without memory the error goes without its message
    Js_FormatMessage(Js_StringText(message), length + 1, format, argument);
    JsValue value;
    Js_MakeStringValue(&value, message);
    Js_DefaultPut(context, error, context->runtime->names.message, &value, JS_ATTR_DONT_DELETE);
    // Gives up the string if the property did not take hold of it.
    Js_DropUnownedString(&value);
  }
  Js_ThrowObject(context, error);
  Js_AdjustLock(context->runtime, error, -1);
}

// Besides the message, the error object gets a lineNumber property, so a script that catches it
// can tell where compilation failed.
void Js_ThrowSyntaxError(ScriptContext* context, const JsCompileError* error) {
  JsObject object = NewError(context, JS_SYNTAX_ERROR);
  if (object == 0) return;
  if (error->message != nullptr) {
    JsValue message = Js_Undefined();  // borrowed: the property takes its own reference
    message.tag = JS_TAG_STRING;
    message.word = Js_StringLength(error->message);
    message.string = error->message;
    Js_DefaultPut(context, object, context->runtime->names.message, &message, JS_ATTR_DONT_DELETE);
  }
  JsValue line = Js_Int(error->line);
  Js_DefineProperty(context, object, "lineNumber", 10, &line, JS_ATTR_DONT_DELETE);
  Js_ThrowObject(context, object);
  Js_AdjustLock(context->runtime, object, -1);
}

// The error table.

namespace {

intptr_t TextArgument(const char* text) {
  return reinterpret_cast<intptr_t>(text);
}

// Both texts must fit their argument: named uses %F, which reads an atom, and typed uses %s, which
// reads a C string. Swapping them would make the formatter read a pointer as the wrong type.
void NamedOrTyped(ScriptContext* context, StrAtom name, const JsValue* value, const char* named,
                  const char* typed) {
  if (name != nullptr) {
    Js_ThrowErrorMessage(context, JS_TYPE_ERROR, named, reinterpret_cast<intptr_t>(name));
  } else {
    Js_ThrowErrorMessage(context, JS_TYPE_ERROR, typed, TextArgument(Js_TypeOfText(value)));
  }
}

}  // namespace

void Js_ErrorNotFunction(ScriptContext* context, StrAtom name, const JsValue* value) {
  NamedOrTyped(context, name, value, "%F is not a function", "%s is not a function");
}
void Js_ErrorNotConstructor(ScriptContext* context, StrAtom name, const JsValue* value) {
  NamedOrTyped(context, name, value, "%F is not a constructor", "%s is not a constructor");
}
void Js_ErrorNoObject(ScriptContext* context, const JsValue* value) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "fail to convert %s to object",
                       TextArgument(Js_TypeOfText(value)));
}
void Js_ErrorNoProperties(ScriptContext* context, const JsValue* value) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "%s has no properties",
                       TextArgument(Js_TypeOfText(value)));
}
void Js_ErrorInOperand(ScriptContext* context) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "The operand of 'in' is not an object", 0);
}
void Js_ErrorInstanceofOperand(ScriptContext* context) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "The operand of 'instanceof' is not a function", 0);
}
void Js_ErrorNotGeneric(ScriptContext* context, JsObject object) {
  // There is no class to ask without an object, so the message says "undefined".
  const char* name = object != 0 ? Js_ClassName(context->runtime, object) : "undefined";
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "%s is used with none generic method",
                       TextArgument(name));
}
void Js_ErrorNotObject(ScriptContext* context, const char* text) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "'%s' is not an object", TextArgument(text));
}
void Js_ErrorApplyArgument(ScriptContext* context) {
  Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "second argument to apply is not an array", 0);
}
void Js_ErrorBadArrayLength(ScriptContext* context) {
  Js_ThrowErrorMessage(context, JS_RANGE_ERROR, "bad array length", 0);
}
void Js_ErrorArgumentRange(ScriptContext* context, int32_t n) {
  Js_ThrowErrorMessage(context, JS_RANGE_ERROR, "argument %d is out of range", n);
}
void Js_ErrorRadixRange(ScriptContext* context, int32_t n) {
  Js_ThrowErrorMessage(context, JS_RANGE_ERROR, "radix %d is out of range", n);
}
void Js_ErrorNotDefined(ScriptContext* context, StrAtom name) {
  Js_ThrowErrorMessage(context, JS_REFERENCE_ERROR, "%F is not defined",
                       reinterpret_cast<intptr_t>(name));
}
void Js_ErrorUriSequence(ScriptContext* context) {
  Js_ThrowErrorMessage(context, JS_URI_ERROR, "invalid URI sequence", 0);
}

// Runtime.

int Js_InitRuntime(ScriptRuntime* runtime, void* engine) {
  // Zeroing first makes the lists empty and the caches null, which the teardown code relies on.
  Mem_Set(runtime, 0, sizeof *runtime);
  runtime->engine = engine;
  Js_InitBuiltinRegistry(runtime);
  if (!Js_InitHeap(runtime)) return 0;
  if (!Js_NameListInitStore(&runtime->words)) {
    Js_TermHeap(runtime);
    return 0;
  }
  // Each failure undoes the earlier steps in reverse order, so a result of 0 leaves nothing for
  // Js_TermRuntime to release.
  if (!Coll_TreeInit(&runtime->regexes)) {
    Coll_SlotListFree(&runtime->words);
    Js_TermHeap(runtime);
    return 0;
  }
  return 1;
}

void Js_TermRuntime(ScriptRuntime* runtime) {
  // Nearly every page the runtime used is freed below, in no order: they
  // go back to the system once they lie in long runs.
  Mem_HoldFreedPages(1);
  // Scripts go first and the heap next, because finalizers still use the expression store, which
  // is therefore ended after them.
  Js_DestroyAllScripts(runtime);
  Js_TermHeap(runtime);
  Coll_SlotListFree(&runtime->words);
  // The collector's finalizers have freed every expression by now.
  Coll_TreeTerm(&runtime->regexes);
  Coll_CellPoolFree(&runtime->regexes.pool);
  if (runtime->single_bytes != nullptr) {
    // Slots are filled only in part, so each is tested. The runtime gives back its own reference;
    // the string itself lasts while others hold it.
    for (int32_t i = 0; i < 256; ++i) {
      if (runtime->single_bytes[i] != nullptr) Js_AddStringRef(runtime->single_bytes[i], -1);
    }
    Mem_Free(runtime->single_bytes);
    runtime->single_bytes = nullptr;
  }
  for (ScriptString& kept : runtime->type_names) {
    if (kept != nullptr) Js_AddStringRef(kept, -1);
    kept = nullptr;
  }
  Mem_HoldFreedPages(0);
}

void Js_DestroyAllScripts(ScriptRuntime* runtime) {
  while (runtime->contexts != nullptr) Js_DestroyContext(runtime->contexts);
  // The global locks are released before the objects are freed, and the field is zeroed so that
  // the lock cannot be released again.
  for (ScriptEnvironment* e = runtime->environments; e != nullptr; e = e->next) {
    if (e->global != 0) Js_AdjustLock(runtime, e->global, -1);
    e->global = 0;
  }
  Js_FreeAllObjects(runtime);
  // The environments go last, so they are still valid memory while the objects are being freed.
  while (runtime->environments != nullptr) {
    ScriptEnvironment* next = runtime->environments->next;
    Mem_Free(runtime->environments);
    runtime->environments = next;
  }
}

// Environments.

ScriptEnvironment* Js_NewEnvironment(ScriptRuntime* runtime, int32_t charset) {
  auto* environment = static_cast<ScriptEnvironment*>(Mem_AllocZeroed(sizeof(ScriptEnvironment)));
  if (environment == nullptr) return nullptr;
  environment->runtime = runtime;
  environment->charset = charset;
  // The runtime's flags are turned into environment flags once, at creation; changing them later
  // does not reach environments that already exist.
  if (runtime->flags & JS_RT_ENV_DONTENUM) environment->flags |= JS_ENV_VERSION;
  if (runtime->flags & JS_RT_ENV_SEMICOLONS) environment->flags |= JS_ENV_SEMICOLONS;
  environment->next = runtime->environments;
  runtime->environments = environment;
  return environment;
}

void Js_DestroyEnvironment(ScriptEnvironment* environment) {
  ScriptRuntime* runtime = environment->runtime;
  for (ScriptContext* c = runtime->contexts; c != nullptr;) {
    // The next link is saved first because destroying the context frees it.
    ScriptContext* next = c->next;
    if (c->environment == environment) Js_DestroyContext(c);
    c = next;
  }
  if (environment->global != 0) Js_AdjustLock(runtime, environment->global, -1);
  for (JsObject prototype : environment->prototypes) Js_AdjustLock(runtime, prototype, -1);
  // Walking the address of each link lets the head and the middle of the list be unlinked by the
  // same assignment.
  ScriptEnvironment** link = &runtime->environments;
  while (*link != nullptr && *link != environment) link = &(*link)->next;
  if (*link != nullptr) *link = environment->next;
  Mem_Free(environment);
  // Without environments nothing can run any more, so everything left is destroyed. Otherwise a
  // collection of the old generation reclaims what only this environment kept alive.
  if (runtime->environments == nullptr) {
    Js_DestroyAllScripts(runtime);
  } else {
    Js_CollectGarbage(runtime, JS_GEN_OLD);
  }
}

void Js_SetGlobalObject(ScriptEnvironment* environment, JsObject global) {
  // The new object is locked before the old one is unlocked, so setting the same global again
  // never takes its lock count to zero.
  if (global != 0) Js_AdjustLock(environment->runtime, global, 1);
  if (environment->global != 0) Js_AdjustLock(environment->runtime, environment->global, -1);
  environment->global = global;
}

void Js_SetPrototypeSlot(ScriptEnvironment* environment, int slot, JsObject prototype) {
  // A slot holds a lock: the prototype stays even when a script deletes or
  // replaces the global constructor it came from.
  if (slot < 0 || slot >= 8) return;
  ScriptRuntime* runtime = environment->runtime;
  if (prototype != 0) Js_AdjustLock(runtime, prototype, 1);
  if (environment->prototypes[slot] != 0) Js_AdjustLock(runtime, environment->prototypes[slot], -1);
  environment->prototypes[slot] = prototype;
}

JsObject Js_GetPrototypeSlot(const ScriptEnvironment* environment, int slot) {
  return slot >= 0 && slot < 8 ? environment->prototypes[slot] : 0;
}

void Js_SetEnvironmentHostData(ScriptEnvironment* environment, void* data) {
  environment->host_data = data;
}

uint32_t Js_SetEnvironmentFlags(ScriptEnvironment* environment, uint32_t flags) {
  uint32_t old = environment->flags;
  // Flags can only be added this way; the returned old value cannot be used to clear them.
  environment->flags |= flags;
  return old;
}

void Js_SetEnvironmentUserWord(ScriptEnvironment* environment, void* word) {
  environment->user_word = word;
}

void* Js_GetEnvironmentUserWord(const ScriptEnvironment* environment) {
  return environment->user_word;
}

// Contexts.

ScriptContext* Js_NewContext(ScriptEnvironment* environment) {
  ScriptRuntime* runtime = environment->runtime;
  auto* context = static_cast<ScriptContext*>(Mem_AllocZeroed(sizeof(ScriptContext)));
  if (context == nullptr) return nullptr;
  // The value stack is not allocated here but in Js_PrepareContext, so a context that was never
  // prepared has no stack buffer, and Js_DestroyContext tests for that.
  if (!Coll_PagedArrayInit(&context->frames, sizeof(JsCallFrame))) {
    Mem_Free(context);
    return nullptr;
  }
  context->runtime = runtime;
  context->environment = environment;
  context->charset = environment->charset;
  context->next_frame_kind = -1;
  context->state = JS_STATE_NORMAL;
  context->completion = Js_Undefined();
  context->reserved = 0x80000000u;
  // The name is borrowed, not copied, so the default name must outlive the context.
  context->name = runtime->default_name != nullptr ? runtime->default_name : "Script";
  // New contexts go to the head of the list. A scheduler pass that began at an older one meets
  // them after it wraps around.
  context->next = runtime->contexts;
  runtime->contexts = context;
  return context;
}

// Builds an empty base frame and clears what an earlier run left, so a context can be prepared
// again. An existing stack is kept, and the frame's window starts above the values still on it.
int Js_PrepareContext(ScriptContext* context) {
  if (context->stack.buffer == nullptr &&
      !Coll_GrowArrayInit(&context->stack, sizeof(JsValue), 4096)) {
    Js_AbortScript(context);
    return 0;
  }
  Coll_GrowArraySetGranule(&context->stack, 4096);
  context->frame = JsCallFrame{};
  JsValueStack* w = &context->frame.window;
  w->array = &context->stack;
  w->base = context->stack.count;
  w->pending_count = 0;
  w->callee_index = -1;
  w->callee_slots = 1;
  context->frame.pc = -1;
  context->frame.kind = JS_FRAME_BASE;
  context->state = JS_STATE_NORMAL;
  ClearCompletion(context);
  return 1;
}

namespace {

// A function over a unit (taking the unit's reference); 0 for no unit.
JsObject FunctionOfUnit(ScriptContext* context, int generation, MemHandle scope, MemHandle code) {
  if (code == nullptr) return 0;
  const JsObject function = Js_NewScriptFunction(context, generation, code, scope);
  // The function holds the unit from here on. If none could be made, dropping this reference lets
  // the unit go.
  Js_AdjustCodeRef(code, -1);
  return function;
}

}  // namespace

JsObject Js_CompileFunction(ScriptContext* context, int generation, MemHandle scope,
                            const char* text, int32_t length, int32_t first_line, int32_t kind) {
  return FunctionOfUnit(
      context, generation, scope,
      Js_CompileSource(context, text, length, first_line > 0 ? first_line : 1, kind));
}

JsObject Js_LoadFunction(ScriptContext* context, int generation, MemHandle scope,
                         const uint8_t* data, int32_t length) {
  MemHandle code = nullptr;
  if (Js_LoadImage(context, data, length, &code) != JS_IMAGE_OK) return 0;
  return FunctionOfUnit(context, generation, scope, code);
}

int Js_SetFunctionParams(ScriptContext* context, JsObject function, const char* text,
                         int32_t length) {
  ScriptRuntime* runtime = context->runtime;
  MemHandle code = function != 0 ? Js_GetFunctionCode(runtime, function) : nullptr;
  // A function without script code, such as a native one, has no parameter list to replace.
  if (code == nullptr || !Js_CompileParamList(context, code, text, length)) return 0;
  // The function's length was its unit's parameter count when it was made.
  JsValue count = Js_Int(Js_CodeParamCount(code));
  // The length property was fixed when the function was made and has to follow the new parameter
  // count.
  return Js_DefaultPut(context, function, runtime->names.length, &count,
                       JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE) != 0;
}

// Answers a context that is ready for Js_RunScripts, or null. On failure the context is destroyed
// together with any error thrown in it, so the caller learns only that it failed.
ScriptContext* Js_CompileInContext(ScriptEnvironment* environment, const char* text, int32_t length,
                                   int precompiled, int32_t first_line, int32_t kind,
                                   MemHandle scope, int use_scope_this) {
  if (environment == nullptr || text == nullptr || length < 0) return nullptr;
  ScriptContext* context = Js_NewContext(environment);
  if (context == nullptr) return nullptr;
  // Prepared first: a compile error is thrown on the context's stack.
  if (Js_PrepareContext(context) != 1) {
    Js_DestroyContext(context);
    return nullptr;
  }
  const JsObject function =
      precompiled
          ? Js_LoadFunction(context, JS_GEN_YOUNG, scope, reinterpret_cast<const uint8_t*>(text),
                            length)
          : Js_CompileFunction(context, JS_GEN_YOUNG, scope, text, length, first_line, kind);
  const JsObject self =
      use_scope_this && scope != nullptr ? Js_ScopeObject(scope) : environment->global;
  const int started = function != 0 && Js_StartContextCall(context, self, function) == 1;
  // The lock from compiling or loading is dropped whether or not the call started.
  if (function != 0) Js_AdjustLock(context->runtime, function, -1);
  if (!started) {
    Js_DestroyContext(context);
    return nullptr;
  }
  return context;
}

// Clears the window's pending count and callee first, so the call does not pick up arguments from
// an earlier use of the base frame.
int Js_StartContextCall(ScriptContext* context, JsObject self, JsObject function) {
  context->frame.window.pending_count = 0;
  context->frame.window.callee_index = -1;
  if (Js_CallFunction(context, self, function, &context->frame.window)) return 1;
  Js_StopContext(context);
  return 0;
}

int Js_StopContext(ScriptContext* context) {
  // An abort is final: the state stays as it is and no frames are unwound.
  if (context->state == JS_STATE_ABORTED) return 0;
  // The state is put back to normal before the unwinding, so the frames are unwound for a context
  // that no longer counts as throwing.
  context->state = JS_STATE_NORMAL;
  Js_Unwind(context, JS_UNWIND_THROW);
  return 1;
}

// The test makes a second call harmless, which Js_DestroyContext relies on after Js_ResetContext.
void Js_PopAllFrames(ScriptContext* context) {
  if (context->frames.count > 0 || Js_ContextIsRunning(context)) {
    Js_Unwind(context, JS_UNWIND_TEARDOWN);
  }
}

// Frames are popped before the values are freed, since their windows lie in that stack. Afterwards
// the context needs Js_PrepareContext before it can run again.
void Js_ResetContext(ScriptContext* context) {
  Js_PopAllFrames(context);
  Js_FreeValueArray(&context->stack);
  Coll_GrowArrayFree(&context->stack);
  context->frame = JsCallFrame{};
  context->frame.kind = JS_FRAME_NONE;
}

void Js_DestroyContext(ScriptContext* context) {
  ScriptRuntime* runtime = context->runtime;
  // The scheduler's cursor must not keep pointing at a context about to be freed, so it moves on
  // to the next one.
  if (runtime->cursor == context) runtime->cursor = context->next;
  if (context->stack.buffer != nullptr) Js_ResetContext(context);
  Js_PopAllFrames(context);
  // Cleared after the unwinding, so a value left there by a frame is released as well.
  ClearCompletion(context);
  Js_UnlinkAndFreeContext(runtime, context);
}

// Only unlinks and frees memory: frames, stack and completion must be gone already. It moves the
// cursor itself, for callers that do not come through Js_DestroyContext.
void Js_UnlinkAndFreeContext(ScriptRuntime* runtime, ScriptContext* context) {
  ScriptContext** link = &runtime->contexts;
  while (*link != nullptr && *link != context) link = &(*link)->next;
  if (*link != nullptr) *link = context->next;
  if (runtime->cursor == context) runtime->cursor = context->next;
  Coll_PagedArrayFree(&context->frames);
  Mem_Free(context);
}

int Js_ContextIsStopped(const ScriptContext* context) {
  return context->state == JS_STATE_THROWING || context->state == JS_STATE_ABORTED;
}

// The value is copied without taking a reference or lock, so it stays valid only while the
// completion is unchanged.
void Js_GetCompletionValue(const ScriptContext* context, JsValue* out) {
  *out = context->completion;
}

void Js_ClearCompletionValue(ScriptContext* context) {
  ClearCompletion(context);
}

int32_t Js_GetContextResult(const ScriptContext* context, JsValue* out) {
  int32_t state = context->state;
  // A context that is still running, throwing or aborted has no result to show; the caller gets
  // undefined and 0.
  if (!Js_ContextIsRunning(context) &&
      (state == JS_STATE_NORMAL || state == JS_STATE_RETURNED || state == JS_STATE_UNCAUGHT)) {
    *out = context->completion;
    return state;
  }
  *out = Js_Undefined();
  return 0;
}

void Js_SetContextState(ScriptContext* context, int32_t state) {
  context->state = state;
}
void Js_SetNextFrameKind(ScriptContext* context, int32_t kind) {
  context->next_frame_kind = kind;
}
void Js_SetBaseFrameKind(ScriptContext* context, int32_t kind) {
  context->frame.kind = kind;
}

// Starts a walk when given null and continues it otherwise. Fetch the next context before
// destroying the current one.
ScriptContext* Js_NextContext(ScriptRuntime* runtime, ScriptContext* context) {
  return context == nullptr ? runtime->contexts : context->next;
}

// Despite the name no lock is counted: this and the two functions below return the address of a
// field, which is valid until the context is freed.
JsValueStack* Js_LockFrameWindow(ScriptContext* context) {
  return &context->frame.window;
}
GrowArray* Js_LockValueStack(ScriptContext* context) {
  return &context->stack;
}
PagedArray* Js_LockFrameStack(ScriptContext* context) {
  return &context->frames;
}

void Js_SetContextHostWord(ScriptContext* context, uintptr_t word) {
  context->host_word = word;
}
void Js_SetFrameHostWord(ScriptContext* context, uintptr_t word) {
  context->frame.host_word = word;
}

// Makes the current frame's instructions available to the interpreter. Recently used units stay
// locked in a small table, so moving back and forth between a few functions does not lock and
// unlock on every call. A native frame has no unit and leaves the instruction fields empty.
void Js_EnterCode(ScriptContext* context) {
  ScriptRuntime* runtime = context->runtime;
  MemHandle code = context->frame.native == nullptr ? context->frame.code : nullptr;
  runtime->current_function = context->frame.function;
  if (code != nullptr && runtime->entered_code == code && runtime->instructions != nullptr) {
    return;  // the same code, already locked
  }
  runtime->entered_code = nullptr;
  runtime->instructions = nullptr;
  runtime->instruction_count = 0;
  if (code == nullptr) return;
  JsHeldCode* held = nullptr;
  for (JsHeldCode& entry : runtime->held_codes) {
    if (entry.code == code) {
      held = &entry;
      break;
    }
  }
  if (held == nullptr) {
    // The entry taken longest ago makes way; its code goes once no frame
    // holds it either.
    held = &runtime->held_codes[runtime->next_held];
    // The slots are reused in a ring, so the victim is the entry filled longest ago, even if it
    // was used a moment ago.
    runtime->next_held = (runtime->next_held + 1) % JS_HELD_CODES;
    if (held->code != nullptr) {
      MemHandle old = held->code;
      // The slot is emptied before the old unit is released, because dropping the last reference
      // may free it.
      held->code = nullptr;
      Js_UnlockInstructions(old);
      Js_AdjustCodeRef(old, -1);
    }
    // The table holds its own reference, so the locked instructions stay valid even after the
    // function that owns them is gone.
    Js_AdjustCodeRef(code, 1);
    held->code = code;
    held->instructions = Js_LockInstructions(code);
    held->count = Js_CodeInstructionCount(code);
  }
  // The unit records its slot number, the distance of the entry from the start of the table.
  Js_CodeRecord(code)->held = static_cast<int32_t>(held - runtime->held_codes);
  runtime->entered_code = code;
  runtime->instructions = held->instructions;
  runtime->instruction_count = held->count;
}

// The code stays locked while it is held: only the run's end unlocks it.
void Js_LeaveCode(ScriptContext* context) {
  ScriptRuntime* runtime = context->runtime;
  // Only the current-code fields are cleared. The table entry remains, so entering the same unit
  // again finds it without a new lock.
  runtime->entered_code = nullptr;
  runtime->instructions = nullptr;
  runtime->instruction_count = 0;
  runtime->current_function = 0;
}

void Js_ReleaseHeldCodes(ScriptRuntime* runtime) {
  runtime->entered_code = nullptr;
  runtime->instructions = nullptr;
  runtime->instruction_count = 0;
  for (JsHeldCode& entry : runtime->held_codes) {
    MemHandle code = entry.code;
    if (code == nullptr) continue;
    // The entry is wiped before its unit is released, so the table never names a unit that may
    // already be freed.
    entry = JsHeldCode{};
    Js_UnlockInstructions(code);
    Js_AdjustCodeRef(code, -1);
  }
  runtime->next_held = 0;
}

// Scheduler.

namespace {

int IsLive(const ScriptContext* context) {
  return Js_ContextIsRunning(context) && context->state != JS_STATE_ABORTED;
}

}  // namespace

// Runs each live context for up to quota and stops when the list has been covered or the budget is
// spent. A negative quota means an equal share: a budget of 100 over 3 live contexts gives 33
// each, and 2 over 5 gives 0, which is raised to 1 so that each can advance.
int32_t Js_RunScripts(ScriptRuntime* runtime, int32_t budget, int32_t quota) {
  if (quota < 0) {
    int32_t live = 0;
    for (ScriptContext* c = runtime->contexts; c != nullptr; c = c->next) live += IsLive(c);
    if (live == 0) return JS_IDLE;
    quota = budget / live;
    if (quota < 1) quota = 1;
  }
  ScriptContext* start = runtime->cursor != nullptr ? runtime->cursor : runtime->contexts;
  if (start == nullptr) return JS_IDLE;
  // A pass that starts mid-list runs to the end, wraps to the head once and stops on reaching its
  // start again. One that starts at the head needs no wrap and stops at the end.
  int from_head = start == runtime->contexts;
  uint32_t began = Port_GetEngineTicks();
  int more = 0;
  ScriptContext* context = start;
  for (;;) {
    if (IsLive(context) && Js_Interpret(context, quota) == JS_RUN_AGAIN) more = 1;
    // The interpreter never destroys contexts, so `context` is still linked.
    context = context->next;
    if (context == nullptr && !from_head) {
      from_head = 1;
      context = runtime->contexts;
    }
    if (context == nullptr || context == start) break;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ticks. The check follows the first context, so even a zero budget reaches one.
    if (static_cast<int32_t>(Port_GetEngineTicks() - began) > budget) break;
  }
  // The next pass resumes where this one stopped, so contexts late in the list also get their turn
  // under a small budget. A null cursor means starting again at the head.
  runtime->cursor = context;
  return more ? 0 : JS_IDLE;
}
