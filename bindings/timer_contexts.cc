// The script contexts timers run in.
#include "bindings/timer_contexts.h"

#include "bindings/script_host.h"
#include "script/codegen.h"
#include "script/code.h"
#include "script/heap.h"
#include "script/jsstring.h"
#include "script/object.h"

namespace {

// Makes and ends the contexts timer scripts run in, and keeps a function timer's call arguments
// alive until it fires. Bind_CopyTimerArgs stores the values with a lock or reference each,
// Bind_NewFunctionTimerContext later pushes them into a fresh context and starts the call, and
// Bind_FreeTimerArgs gives the holds back. Code timers skip the array and compile their text
// straight into a context. Both kinds of context are ended through Bind_EndTimerContext.
constexpr char kTimerContextName[] = "Timer";

// A new context named for timers, prepared; null on failure.
ScriptContext* NewTimerContext(PageScriptEnv* env) {
  ScriptRuntime* runtime = env->runtime;
  const char* previous = runtime->default_name;
  runtime->default_name = kTimerContextName;
  ScriptContext* context = Js_NewContext(env->script_env);
  // The name is lent to the runtime only for the creation. Restoring it before the null check
  // keeps a failed creation from leaving "Timer" behind for other contexts.
  runtime->default_name = previous;
  if (context == nullptr) return nullptr;
  if (Js_PrepareContext(context) != 1) {
    Js_DestroyContext(context);
    return nullptr;
  }
  return context;
}

void DropContext(ScriptContext* context) {
  Js_ResetContext(context);
  Js_DestroyContext(context);
}

// Releases one stored value: strings lose their reference, objects the
// lock the array held.
void ReleaseStored(ScriptRuntime* runtime, JsValue* value) {
  if (value->tag == JS_TAG_OBJECT && runtime != nullptr)
    Js_AdjustLock(runtime, JsObject(value->word), -1);
  Js_ReleaseValue(value);
}

}  // namespace

int Bind_CopyTimerArgs(ScriptContext* context, GrowArray* array, JsValueStack* arguments,
                       int32_t first) {
  if (!Coll_GrowArrayInit(array, int32_t(sizeof(JsValue)), 4 * int32_t(sizeof(JsValue)))) {
    Js_AbortScript(context);
    return 0;
  }
  // A negative start counts as 0. For setTimeout(f, 100, "a") copied from 0 the array holds f, 100
  // and "a", so the call's own arguments begin at index 2.
  for (int32_t i = first < 0 ? 0 : first; i < arguments->count; ++i) {
    JsValue raw;
    Js_CopyArg(arguments, i, &raw);
    JsValue stored = Js_Undefined();
    bool ok = Js_CopyValue(&raw, &stored) != 0;
    if (!ok && raw.tag == JS_TAG_STRING_VIEW) {
      // A borrowed view becomes a string of its own.
      ScriptString text = Js_ArgToNewString(arguments, i);
      if (text != nullptr) {
        stored = Js_Undefined();
        stored.tag = JS_TAG_STRING;
        stored.word = Js_StringLength(text);
        stored.string = text;  // the reference Js_ArgToNewString gave
        ok = true;
      }
    }
    if (ok && Coll_GrowArrayAppend(array, &stored, 1) < 0) {
      // This value never reached the array, so the cleanup below would miss it; its reference goes
      // back here.
      Js_ReleaseValue(&stored);
      ok = false;
    }
    if (!ok) {
      Bind_FreeTimerArgs(array);
      Js_AbortScript(context);
      return 0;
    }
    // The lock comes last, once the value is in the array. Bind_FreeTimerArgs takes one lock off
    // each stored object, so locking before a failed append would leave a lock nobody returns.
    if (stored.tag == JS_TAG_OBJECT) Js_AdjustLock(context->runtime, JsObject(stored.word), 1);
  }
  return 1;
}

void Bind_FreeTimerArgs(GrowArray* array) {
  if (array == nullptr || array->buffer == nullptr) {
    // A repeated call also ends here, since the first one left the array without a buffer.
    if (array != nullptr) *array = GrowArray{};
    return;
  }
  void* base = nullptr;
  const int32_t count = Coll_GrowArrayLock(array, 0, &base);
  for (int32_t i = 0; i < count; ++i) {
    auto* value = static_cast<JsValue*>(Coll_GrowArrayElement(array, i, base));
    ReleaseStored(value->tag == JS_TAG_OBJECT ? value->runtime : nullptr, value);
  }
  if (base != nullptr) Mem_UnlockHandle(array->buffer);
  Coll_GrowArrayFree(array);
  *array = GrowArray{};
}

ScriptContext* Bind_NewFunctionTimerContext(PageScriptEnv* env, JsObject function,
                                            GrowArray* array, int32_t first) {
  if (env == nullptr || function == 0) return nullptr;
  ScriptContext* context = NewTimerContext(env);
  if (context == nullptr) return nullptr;
  // The stored values are pushed as the call's arguments.
  JsValueStack* window = &context->frame.window;
  int32_t pushed = 0;
  const int32_t count = array != nullptr ? array->count : 0;
  // With [f, 100, "a", "b"] stored and `first` at 2, "a" and "b" are pushed and pending_count
  // becomes 2.
  for (int32_t i = first < 0 ? 0 : first; i < count; ++i) {
    JsValue value;
    Coll_GrowArrayGet(array, i, &value);
    if (!Js_PushValue(context, window, &value)) {
      DropContext(context);
      return nullptr;
    }
    ++pushed;
  }
  window->pending_count = pushed;
  window->callee_index = -1;
  if (Js_CallFunction(context, env->script_env->global, function, window) != 1) {
    DropContext(context);
    return nullptr;
  }
  return context;
}

ScriptContext* Bind_NewCodeTimerContext(PageScriptEnv* env, ScriptString code) {
  if (env == nullptr || code == nullptr) return nullptr;
  ScriptRuntime* runtime = env->runtime;
  const char* previous = runtime->default_name;
  runtime->default_name = kTimerContextName;
  // The text stays put while it is compiled.
  const char* text = Js_LockStringText(code);
  ScriptContext* context = Js_CompileInContext(env->script_env, text, Js_StringLength(code), 0, 1,
                                               JS_CODE_GLOBAL, nullptr, 0);
  Mem_UnlockBuffer(code);
  runtime->default_name = previous;
  return context;
}

void Bind_EndTimerContext(ScriptContext* context) {
  if (context == nullptr) return;
  // Read before the context is destroyed, because the collection flag is set afterwards.
  ScriptRuntime* runtime = context->runtime;
  DropContext(context);
  runtime->flags |= JS_RT_COLLECT_WANTED;
}
