// A runtime with a real global object in which sources compile and run, for
// the tests of the built-in classes that scripts reach by name and for the
// benchmarks.
#pragma once

#include <string>

#include "script/codegen.h"
#include "script/global.h"
#include "script/interp.h"
#include "script/runtime.h"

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

  std::string TextOf(const JsValue& v) {
    std::string out(size_t(Js_ValueTextInto(nullptr, &v)), '\0');
    out.resize(size_t(Js_ValueTextInto(out.data(), &v)));
    return out;
  }
  // The completion value's text, "throws" and the error's name, or "compile
  // error".
  std::string Run(const std::string& source) {
    if (Js_PrepareContext(ctx) != 1) return "aborted";
    ctx->state = JS_STATE_NORMAL;
    MemHandle code = Js_CompileSource(ctx, source.data(), int32_t(source.size()), 1, JS_CODE_EVAL);
    if (code) return RunCode(code);
    std::string result =
        ctx->state == JS_STATE_THROWING ? "compile error (thrown)" : "compile error";
    Js_ClearCompletionValue(ctx);
    Js_ResetContext(ctx);
    return result;
  }
  // Runs a unit (taking its reference) as Run does.
  std::string RunCode(MemHandle code) {
    if (Js_PrepareContext(ctx) != 1) {
      Js_AdjustCodeRef(code, -1);
      return "aborted";
    }
    ctx->state = JS_STATE_NORMAL;
    JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, code, nullptr);
    Js_AdjustCodeRef(code, -1);
    int started = f != 0 && Js_StartContextCall(ctx, env->global, f) == 1;
    if (f != 0) Js_AdjustLock(&rt, f, -1);
    int run = started ? JS_RUN_AGAIN : 0;
    for (int i = 0; i < max_slices && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(ctx, slice);
    if (run == JS_RUN_AGAIN) Js_AbortScript(ctx);
    JsValue v;
    Js_GetCompletionValue(ctx, &v);
    std::string result;
    if (ctx->state == JS_STATE_UNCAUGHT && v.tag == JS_TAG_OBJECT) {
      JsValue name;
      Js_GetPropertyByName(ctx, v.word, "name", 4, &name);
      result = "throws " + TextOf(name);
    } else if (ctx->state == JS_STATE_ABORTED) {
      result = "aborted";
    } else {
      result = TextOf(v);
    }
    Js_ClearCompletionValue(ctx);
    Js_ResetContext(ctx);
    return result;
  }
};
