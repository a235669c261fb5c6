// The script tests' fixture: one runtime, environment and context.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/bytes.h"
#include "base/num_format.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/runtime.h"
#include "script/tests/fakes.h"

// One runtime, one environment with Object and Function prototypes and a
// global object, and one context.
class ScriptTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef LARK_CHECKED
    Mem_SetMoveOnAllocate(1);  // a text address kept across an allocation fails at once
#endif
    Mem_GetFreePageCount(&pages_before_);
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
    for (StrAtom atom : names_) Str_AtomAdjustRef(atom, -1);
    names_.clear();
    // Everything the test made went back to the heap, atoms included.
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
  JsValue Object(JsObject object) {
    return Js_ObjectValue(&rt, object);
  }
  bool Alive(JsObject object) {
    return Js_ObjectRecord(&rt, object)->generation != 0;
  }

  ScriptRuntime rt{};
  ScriptEnvironment env{};
  ScriptContext ctx{};

 private:
  std::vector<StrAtom> names_;
  int32_t pages_before_ = 0;
};
