// A runtime with a real global object in which sources compile and run, for
// the tests of the built-in classes that scripts reach by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/codegen.h"
#include "script/global.h"
#include "script/interp.h"
#include "script/runtime.h"

struct ScriptRunner {
  ScriptRuntime rt = {};
  ScriptEnvironment* env = nullptr;
  ScriptContext* ctx = nullptr;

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
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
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
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
    ctx->state = JS_STATE_NORMAL;
    JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, code, nullptr);
    Js_AdjustCodeRef(code, -1);
    EXPECT_EQ(Js_StartContextCall(ctx, env->global, f), 1);
    Js_AdjustLock(&rt, f, -1);
    int run = JS_RUN_AGAIN;
    for (int i = 0; i < 1000 && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(ctx, 100);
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
