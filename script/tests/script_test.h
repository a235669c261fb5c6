// The script tests' fixture: one runtime, environment and context.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/num_format.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/object_builtins.h"
#include "script/opcodes.h"
#include "script/runtime.h"
#include "script/tests/bytecode.h"
#include "script/tests/fakes.h"
#include "script/tests/script_runner.h"

// One runtime, one environment with Object and Function prototypes and a
// global object, and one context.
// What every script fixture shares: movable blocks that move on every
// allocation in the check build, interned names kept for the test, and the
// check that everything a test made went back to the heap.
class HeapCheckedTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef LARK_CHECKED
    Mem_SetMoveOnAllocate(1);  // a text address kept across an allocation fails at once
#endif
    Mem_GetFreePageCount(&pages_before_);
    Fake_InstallClock();
  }
  // After the fixture's own teardown: the names go, then the pages must be back.
  void CheckHeap() {
    for (StrAtom atom : names_) Str_AtomAdjustRef(atom, -1);
    names_.clear();
    int32_t pages;
    Mem_GetFreePageCount(&pages);
    EXPECT_EQ(pages, pages_before_);
  }
  // Interns a name; the fixture keeps the reference until the test ends.
  StrAtom Name(const char* text) {
    StrAtom atom = Str_AtomFromBytes(text, Str_Length(text));
    names_.push_back(atom);
    return atom;
  }

 private:
  std::vector<StrAtom> names_;
  int32_t pages_before_ = 0;
};

// Whole programs from source through a runner whose global object has every
// built-in class; cases are tables of {source, completion text}.
class ScriptSourceTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    ASSERT_TRUE(scripts_.Start());
  }
  void TearDown() override {
    scripts_.Stop();
    CheckHeap();
  }
  void Check(const char* const (*cases)[2], size_t n) {
    for (size_t i = 0; i < n; i++) EXPECT_EQ(scripts_.Run(cases[i][0]), cases[i][1]) << cases[i][0];
  }

  ScriptRunner scripts_;
};

class ScriptTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    ASSERT_EQ(Js_InitHeap(&rt), 1);
    ASSERT_EQ(Js_NameListInitStore(&rt.words), 1);
    ASSERT_EQ(Coll_PagedArrayInit(&ctx.frames, sizeof(JsCallFrame)), 1);
    env.runtime = &rt;
    ctx.runtime = &rt;
    ctx.environment = &env;
    ctx.next_frame_kind = -1;
    ctx.completion = Js_Undefined();
    rt.environments = &env;
    rt.contexts = &ctx;
    env.prototypes[0] = Js_NewObject(&ctx, JS_GEN_OLD);
    Js_SetClassOps(&rt, env.prototypes[0], &js_object_class);
    env.prototypes[1] = Js_NewPlainObject(&ctx, JS_GEN_OLD);
    env.global = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  }
  void TearDown() override {
    if (ctx.stack.buffer != nullptr) Js_ResetContext(&ctx);
    Coll_PagedArrayFree(&ctx.frames);
    if (ctx.completion.tag == JS_TAG_OBJECT) Js_AdjustLock(&rt, ctx.completion.word, -1);
    Js_ReleaseValue(&ctx.completion);
    Js_TermHeap(&rt);
    Coll_SlotListFree(&rt.words);
    CheckHeap();
  }
  // An empty unit of a kind with parameters "p0", "p1", ...; one reference.
  MemHandle NewCode(int32_t kind, int32_t params) {
    MemHandle code = Js_NewCode(&rt.words, kind, nullptr);
    for (int32_t i = 0; i < params; ++i) {
      char name[16] = "p";
      Num_FormatInt(name + 1, i);
      Js_AddCodeParam(code, Name(name));
    }
    return code;
  }
  JsValue Object(JsObject object) { return Js_ObjectValue(&rt, object); }
  bool Alive(JsObject object) { return Js_ObjectRecord(&rt, object)->generation != 0; }

  ScriptRuntime rt{};
  ScriptEnvironment env{};
  ScriptContext ctx{};
};

// A runtime made by Js_InitRuntime with one environment (Object and
// Function prototypes, a global object) and one prepared context, plus a
// small assembler for units of hand-written bytecode.
class EngineTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    g_fake_tick_step = 0;
    ASSERT_EQ(Js_InitRuntime(&rt, nullptr), 1);
    env = Js_NewEnvironment(&rt, 31);
    ASSERT_NE(env, nullptr);
    ctx = Js_NewContext(env);
    ASSERT_NE(ctx, nullptr);
    JsObject object_prototype = Js_NewObject(ctx, JS_GEN_OLD);
    Js_SetClassOps(&rt, object_prototype, &js_object_class);
    Js_SetPrototypeSlot(env, 0, object_prototype);
    JsObject function_prototype = Js_NewPlainObject(ctx, JS_GEN_OLD);
    Js_SetPrototypeSlot(env, 1, function_prototype);
    JsObject global = Js_NewPlainObject(ctx, JS_GEN_OLD);
    Js_SetGlobalObject(env, global);
    // The prototypes stay reachable from the global object.
    JsValue value = Js_ObjectValue(&rt, object_prototype);
    Js_DefineProperty(ctx, global, "$object", 7, &value, JS_ATTR_DONT_ENUM);
    value = Js_ObjectValue(&rt, function_prototype);
    Js_DefineProperty(ctx, global, "$function", 9, &value, JS_ATTR_DONT_ENUM);
    Js_AdjustLock(&rt, object_prototype, -1);
    Js_AdjustLock(&rt, function_prototype, -1);
    Js_AdjustLock(&rt, global, -1);
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
  }
  void TearDown() override {
    for (MemHandle code : codes_) Js_AdjustCodeRef(code, -1);
    codes_.clear();
    Js_TermRuntime(&rt);
    g_fake_tick_step = 0;
    CheckHeap();
  }
  JsObject Global() { return env->global; }
  // A real Function.prototype ("$function" on the global object), and the
  // methods on the Object and Function prototypes.
  void InstallPrototypeMethods() {
    JsObject function_prototype = Js_NewFunctionPrototype(ctx);
    ASSERT_NE(function_prototype, 0);
    Js_SetPrototypeSlot(env, 1, function_prototype);
    JsValue value = Js_ObjectValue(&rt, function_prototype);
    Js_DefineProperty(ctx, Global(), "$function", 9, &value, JS_ATTR_DONT_ENUM);
    Js_AdjustLock(&rt, function_prototype, -1);
    ASSERT_EQ(Js_DefineObjectMethods(ctx, env->prototypes[0]), 1);
    ASSERT_EQ(Js_DefineFunctionMethods(ctx, function_prototype), 1);
  }

  // Instructions. Name-carrying ones hold their own reference.
 public:
  static JsInstruction Op(int op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
    return Bytecode_Op(op, a, b, c);
  }
  static JsInstruction Int(int32_t n) { return Op(JSOP_INTEGER, n); }
  static JsInstruction Named(int op, const char* name) { return Bytecode_Named(op, name); }
  static JsInstruction Id(const char* name) { return Named(JSOP_ID, name); }
  static JsInstruction LeftId(const char* name) { return Named(JSOP_LEFTID, name); }
  static JsInstruction Text(const char* text) {
    JsInstruction i = Op(JSOP_STRING);
    i.string = Js_NewStringFromCString(text);
    i.word = Js_StringLength(i.string);
    return i;
  }
  static JsInstruction Function(MemHandle code) {
    JsInstruction i = Op(JSOP_FUNCTION);
    i.code = code;
    return i;
  }
  static JsInstruction Call(int32_t count, int reference = 1) {
    return Op(JSOP_CALL, count, 0, reference);
  }

 protected:
  struct UnitSpec {
    UnitSpec(int32_t kind_ = JS_CODE_FUNCTION, const char* name_ = nullptr,
             std::vector<const char*> params_ = {}, std::vector<const char*> vars_ = {},
             std::vector<MemHandle> functions_ = {})
        : kind(kind_), name(name_), params(params_), vars(vars_), functions(functions_) {}
    int32_t kind;
    const char* name;
    std::vector<const char*> params;
    std::vector<const char*> vars;
    std::vector<MemHandle> functions;  // nested units (the test keeps its own reference)
  };
  // A unit; the fixture keeps one reference until the test ends.
  MemHandle Unit(const UnitSpec& spec, std::vector<JsInstruction> code) {
    MemHandle unit = Js_NewCode(&rt.words, spec.kind, nullptr);
    if (spec.name != nullptr) Js_SetCodeName(unit, Name(spec.name));
    for (const char* p : spec.params) Js_AddCodeParam(unit, Name(p));
    for (const char* v : spec.vars) Js_AddCodeVar(unit, Name(v));
    for (MemHandle f : spec.functions) Js_AddCodeFunction(unit, f);
    for (const JsInstruction& i : code) Js_EmitInstruction(unit, &i);
    Js_FinishCode(unit);
    codes_.push_back(unit);
    return unit;
  }
  // A script function over [global] for a unit, locked.
  JsObject FunctionOf(MemHandle unit) {
    JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, unit, nullptr);
    return f;
  }

  // Starts `unit` as the context's outermost call and runs it to the end
  // with a quota per slice; answers the last interpreter result.
  int Run(MemHandle unit, int32_t quota = 100, int* slices = nullptr) {
    JsObject f = FunctionOf(unit);
    if (f == 0) return -100;
    int started = Js_StartContextCall(ctx, Global(), f);
    Js_AdjustLock(&rt, f, -1);
    if (!started) return -101;
    return Resume(quota, slices);
  }
  int Resume(int32_t quota = 100, int* slices = nullptr) {
    int result;
    int n = 0;
    do {
      result = Js_Interpret(ctx, quota);
      ++n;
    } while (result == JS_RUN_AGAIN && n < 100000);
    if (slices != nullptr) *slices = n;
    return result;
  }
  // Runs `code` + return as a fresh call: the result's text, "throws " and
  // the error's message, or "aborted".
  std::string Evaluate(std::vector<JsInstruction> code, int expect = JS_RUN_DONE) {
    code.push_back(Op(JSOP_RETURN));
    code.push_back(Op(JSOP_END_OF_CODE));
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
    EXPECT_EQ(Run(Unit({}, code)), expect);
    if (ctx->state == JS_STATE_UNCAUGHT) return "throws " + ErrorMessage();
    if (ctx->state == JS_STATE_ABORTED) return "aborted";
    return ResultText();
  }
  // The completion value as an integer (-99999 when it is not one).
  int32_t ResultInt() {
    JsValue v;
    Js_GetContextResult(ctx, &v);
    return v.tag == JS_TAG_INT ? v.word : -99999;
  }
  std::string ResultText() {
    JsValue v;
    Js_GetCompletionValue(ctx, &v);
    char buffer[256];
    int32_t n = Js_ValueTextInto(nullptr, &v);
    if (n > 200) return "<long>";
    n = Js_ValueTextInto(buffer, &v);
    return std::string(buffer, n);
  }
  // The "message" of the thrown error.
  std::string ErrorMessage() {
    JsValue v, message;
    Js_GetCompletionValue(ctx, &v);
    if (v.tag != JS_TAG_OBJECT) return "<not an object>";
    Js_GetPropertyByName(ctx, v.word, "message", 7, &message);
    if (message.tag != JS_TAG_STRING) return "<no message>";
    return std::string(Js_StringText(message.string), Js_StringLength(message.string));
  }
  int32_t GlobalInt(const char* name) {
    JsValue v;
    Js_GetPropertyByName(ctx, Global(), name, Str_Length(name), &v);
    return v.tag == JS_TAG_INT ? v.word : -99999;
  }
  void SetGlobal(const char* name, const JsValue& value) {
    Js_DefineProperty(ctx, Global(), name, Str_Length(name), &value, 0);
  }

  ScriptRuntime rt{};
  ScriptEnvironment* env = nullptr;
  ScriptContext* ctx = nullptr;

 private:
  std::vector<MemHandle> codes_;
};
