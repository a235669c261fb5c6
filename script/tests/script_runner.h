// A runtime with a real global object in which sources compile and run, for
// the tests of the built-in classes that scripts reach by name and for the
// benchmarks.
#pragma once

#include <string>

#include "script/codegen.h"
#include "script/global.h"
#include "script/interp.h"
#include "script/runtime.h"

// The text scripts would see for a value.
inline std::string ScriptValueText(const JsValue& v) {
  std::string out(size_t(Js_ValueTextInto(nullptr, &v)), '\0');
  out.resize(size_t(Js_ValueTextInto(out.data(), &v)));
  return out;
}

// Runs a compiled unit (taking its reference) as a call on the context's
// global object, at most `max_slices` interpreter calls of `slice` each; a run
// still going after them is aborted. Answers the completion value's text,
// "throws" and the error's name, or "aborted".
inline std::string RunScriptUnit(ScriptContext* ctx, MemHandle code, int32_t slice,
                                 int32_t max_slices) {
  if (Js_PrepareContext(ctx) != 1) {
    Js_AdjustCodeRef(code, -1);
    return "aborted";
  }
  ctx->state = JS_STATE_NORMAL;
  JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, code, nullptr);
  Js_AdjustCodeRef(code, -1);
  int started = f != 0 && Js_StartContextCall(ctx, ctx->environment->global, f) == 1;
  if (f != 0) Js_AdjustLock(ctx->runtime, f, -1);
  int run = started ? JS_RUN_AGAIN : 0;
  for (int i = 0; i < max_slices && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(ctx, slice);
  if (run == JS_RUN_AGAIN) Js_AbortScript(ctx);
  JsValue v;
  Js_GetCompletionValue(ctx, &v);
  std::string result;
  if (ctx->state == JS_STATE_UNCAUGHT && v.tag == JS_TAG_OBJECT) {
    JsValue name;
    Js_GetPropertyByName(ctx, v.word, "name", 4, &name);
    result = "throws " + ScriptValueText(name);
  } else if (ctx->state == JS_STATE_ABORTED) {
    result = "aborted";
  } else {
    result = ScriptValueText(v);
  }
  Js_ClearCompletionValue(ctx);
  Js_ResetContext(ctx);
  return result;
}

// Compiles a source as eval code and runs it as RunScriptUnit does; a source
// that does not compile answers "compile error" ("compile error (thrown)"
// where the compiler left an exception).
inline std::string RunScriptSource(ScriptContext* ctx, const std::string& source, int32_t slice,
                                   int32_t max_slices) {
  if (Js_PrepareContext(ctx) != 1) return "aborted";
  ctx->state = JS_STATE_NORMAL;
  MemHandle code = Js_CompileSource(ctx, source.data(), int32_t(source.size()), 1, JS_CODE_EVAL);
  if (code) return RunScriptUnit(ctx, code, slice, max_slices);
  std::string result =
      ctx->state == JS_STATE_THROWING ? "compile error (thrown)" : "compile error";
  Js_ClearCompletionValue(ctx);
  Js_ResetContext(ctx);
  return result;
}

struct ScriptRunner {
  ScriptRuntime rt = {};
  ScriptEnvironment* env = nullptr;
  ScriptContext* ctx = nullptr;
  int32_t slice = 100;        // the budget of one interpreter call
  int32_t max_slices = 1000;  // calls before a run counts as aborted

  bool Start() {
    if (Js_InitRuntime(&rt, nullptr) != 1) return false;
    env = Js_NewEnvironment(&rt, 31);
    ctx = env ? Js_NewContext(env) : nullptr;
    JsObject global = ctx ? Js_InitGlobalObject(env, ctx) : 0;
    if (global == 0) return false;
    Js_AdjustLock(&rt, global, -1);
    return true;
  }
  void Stop() { Js_TermRuntime(&rt); }

  std::string TextOf(const JsValue& v) { return ScriptValueText(v); }
  // The completion value's text, "throws" and the error's name, or "compile
  // error".
  std::string Run(const std::string& source) { return RunScriptSource(ctx, source, slice, max_slices); }
  // Runs a unit (taking its reference) as Run does.
  std::string RunCode(MemHandle code) { return RunScriptUnit(ctx, code, slice, max_slices); }
};
