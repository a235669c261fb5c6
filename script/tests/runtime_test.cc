/*
 * Tests how a runtime shares time among script contexts, and how contexts, environments and the
 * runtime itself are created, stopped and destroyed. The scheduler tests use a native that does
 * not finish and a fake clock that moves when it is read, so the number of native steps shows
 * exactly how long a context ran. The context tests drive the interpreter by hand and inspect the
 * state and completion value it leaves. Object locks are dropped once something else holds the
 * object, because the fixtures' heap checks expect nothing left over.
 */
#include "script/runtime.h"

#include <map>
#include <string>
#include <vector>

#include "script/native.h"
#include "script/tests/script_test.h"

namespace {

// Global because the native is a plain function and has just its context to tell it who is
// calling.
std::map<uintptr_t, int> g_steps;  // native steps by context host word

// spin(): never answers; counts its steps per context.
int32_t Spin(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  ++g_steps[context->host_word];
  // Zero means not finished, so the interpreter calls the native again on its next step.
  return 0;
}

class SchedulerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The map outlives a single test, so counts from the previous one are removed.
    g_steps.clear();
    spin_ =
        Js_NewNativeFunction(ctx, JS_GEN_OLD, Spin, 0, nullptr, nullptr, nullptr, nullptr, "spin");
  }
  void TearDown() override {
    // The lock is dropped while the runtime still exists; the base teardown comes after.
    Js_AdjustLock(&rt, spin_, -1);
    EngineTest::TearDown();
  }
  // A running context with host word `id` that spins for ever.
  ScriptContext* Spinning(uintptr_t id) {
    // New contexts go to the front of the list, so contexts made as 1, 2, 3 are visited as 3, 2,
    // 1. The environment owns them, which is why most tests do not destroy them.
    ScriptContext* c = Js_NewContext(env);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(Js_PrepareContext(c), 1);
    Js_SetContextHostWord(c, id);
    EXPECT_EQ(Js_StartContextCall(c, Global(), spin_), 1);
    return c;
  }
  JsObject spin_ = 0;
};

TEST_F(SchedulerTest, SharesTheBudgetAmongLiveContexts) {
  g_fake_tick_step = 1;  // every clock read takes a millisecond
  Spinning(1);
  Spinning(2);
  Spinning(3);
  // Each context gets 100 / 3 = 33 ms: its native runs until the 34th
  // millisecond is past.
  EXPECT_EQ(Js_RunScripts(&rt, 100, -1), 0);
  EXPECT_EQ(g_steps, (std::map<uintptr_t, int>{{1, 34}, {2, 34}, {3, 34}}));
  g_steps.clear();
  // 2 / 3 is 0 in whole numbers, so the share is raised to 1 ms. The fixture's idle context does
  // not count towards the divisor.
  EXPECT_EQ(Js_RunScripts(&rt, 2, -1), 0);  // quota 1 each, budget spent after the first
  EXPECT_EQ(g_steps.size(), 1u);
}

TEST_F(SchedulerTest, ANewPassStartsWhereTheLastStopped) {
  g_fake_tick_step = 1;
  Spinning(1);
  Spinning(2);
  Spinning(3);                              // the list runs 3, 2, 1
  // A quota given explicitly replaces the equal share. A context takes 11 steps to get past 10 ms,
  // which already exceeds the budget of 5, so the pass stops there and the cursor waits at the
  // next context.
  EXPECT_EQ(Js_RunScripts(&rt, 5, 10), 0);  // the budget runs out after the first context
  EXPECT_EQ(g_steps, (std::map<uintptr_t, int>{{3, 11}}));
  EXPECT_EQ(Js_RunScripts(&rt, 5, 10), 0);
  EXPECT_EQ(g_steps, (std::map<uintptr_t, int>{{3, 11}, {2, 11}}));
  EXPECT_EQ(Js_RunScripts(&rt, 5, 10), 0);
  EXPECT_EQ(Js_RunScripts(&rt, 1000, 10), 0);  // from 3: 3, 2, 1, and the fixture's idle one
  EXPECT_EQ(g_steps, (std::map<uintptr_t, int>{{3, 22}, {2, 22}, {1, 22}}));
}

TEST_F(SchedulerTest, IdleWithoutRunningContexts) {
  g_fake_tick_step = 1;
  // With nothing to run, the call has to return before it touches the clock.
  uint32_t before = g_fake_ticks;
  EXPECT_EQ(Js_RunScripts(&rt, 100, -1), JS_IDLE);
  EXPECT_EQ(g_fake_ticks, before);  // the clock was not read
  // A finished context is not live either.
  ScriptContext* done = Js_NewContext(env);
  ASSERT_EQ(Js_PrepareContext(done), 1);
  MemHandle unit = Unit({}, {Int(1), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(unit);
  ASSERT_EQ(Js_StartContextCall(done, Global(), f), 1);
  // The started call keeps the function alive, so the test's lock can go before the run.
  Js_AdjustLock(&rt, f, -1);
  EXPECT_EQ(Js_RunScripts(&rt, 100, -1), JS_IDLE);  // it ran to its end
  JsValue result;
  // The result remains readable after the context has finished, until the context is used again or
  // destroyed.
  EXPECT_EQ(Js_GetContextResult(done, &result), JS_STATE_RETURNED);
  EXPECT_EQ(result.word, 1);
  EXPECT_EQ(Js_RunScripts(&rt, 100, -1), JS_IDLE);
}

TEST_F(SchedulerTest, DestroyingTheCursorContextMovesTheCursor) {
  g_fake_tick_step = 1;
  ScriptContext* one = Spinning(1);
  ScriptContext* two = Spinning(2);
  EXPECT_EQ(Js_RunScripts(&rt, 5, 10), 0);  // ran two, stopped at one
  EXPECT_EQ(rt.cursor, one);
  // The runtime still points at this context as the place to resume. Destroying it has to move
  // that pointer to the next in the list, or the following pass would start from freed memory.
  Js_DestroyContext(one);
  EXPECT_EQ(rt.cursor, ctx);  // the fixture's context follows
  EXPECT_EQ(Js_RunScripts(&rt, 1000, 10), 0);
  // Two passes of 11 steps each.
  EXPECT_EQ(g_steps[2], 22);
  Js_DestroyContext(two);
  EXPECT_EQ(Js_RunScripts(&rt, 1000, -1), JS_IDLE);
}

TEST_F(SchedulerTest, AbortedContextsAreLeftToTheHost) {
  ScriptContext* c = Spinning(1);
  Js_AbortScript(c);
  // An aborted context is not live for the scheduler. It stays allocated, reports its state when
  // interpreted, refuses to be stopped, and is destroyed by its owner.
  EXPECT_EQ(Js_RunScripts(&rt, 100, -1), JS_IDLE);
  EXPECT_EQ(Js_Interpret(c, 10), JS_RUN_ABORTED);
  EXPECT_EQ(Js_StopContext(c), 0);
  Js_DestroyContext(c);
}

using ContextTest = EngineTest;

TEST_F(ContextTest, NamesAndDefaults) {
  EXPECT_STREQ(ctx->name, "Script");
  EXPECT_EQ(ctx->reserved, 0x80000000u);
  EXPECT_EQ(ctx->next_frame_kind, -1);
  // The default name is taken when a context is created, so the fixture's existing context keeps
  // "Script".
  rt.default_name = "Handler";
  ScriptContext* named = Js_NewContext(env);
  EXPECT_STREQ(named->name, "Handler");
  EXPECT_EQ(Js_NextContext(&rt, nullptr), named);
  EXPECT_EQ(Js_NextContext(&rt, named), ctx);
  Js_DestroyContext(named);
  rt.default_name = nullptr;
  // Environments inherit the runtime's flags.
  rt.flags = JS_RT_ENV_DONTENUM | JS_RT_ENV_SEMICOLONS;
  ScriptEnvironment* second = Js_NewEnvironment(&rt, 0);
  EXPECT_EQ(second->flags, static_cast<uint32_t>(JS_ENV_VERSION | JS_ENV_SEMICOLONS));
  // The setter returns the flags that were in force before the call.
  EXPECT_EQ(Js_SetEnvironmentFlags(second, JS_ENV_INTEGER_ONLY),
            static_cast<uint32_t>(JS_ENV_VERSION | JS_ENV_SEMICOLONS));
  // An index out of range must not write, so reading it back gives 0 and not 123.
  Js_SetPrototypeSlot(second, 9, 123);  // ignored
  EXPECT_EQ(Js_GetPrototypeSlot(second, 9), 0);
  int word = 0;
  Js_SetEnvironmentUserWord(second, &word);
  EXPECT_EQ(Js_GetEnvironmentUserWord(second), &word);
  Js_DestroyEnvironment(second);
  rt.flags = 0;
}

TEST_F(ContextTest, StopContextThrowsIntoTryBlocks) {
  // try { waiting() } catch (e) { return e }  — the host stops the script
  // while the native waits, with the completion value as the exception.
  JsObject waiting = Js_NewNativeFunction(
      ctx, JS_GEN_OLD,
      [](ScriptContext* context, JsObject, JsObject, JsValueStack*) -> int32_t {
        // Suspending marks the context as waiting, and -2 leaves the call open, unlike Spin's 0,
        // which asks for another step.
        Js_SuspendNative(context);
        return -2;
      },
      0, nullptr, nullptr, nullptr, nullptr, "waiting");
  SetGlobal("waiting", Js_ObjectValue(&rt, waiting));
  // The global property now holds the function.
  Js_AdjustLock(&rt, waiting, -1);
  // The two operands of JSOP_TRY are instruction indexes: 3 is the JSOP_CATCH and 6 the
  // JSOP_POP_FINALLY.
  MemHandle unit = Unit({}, {Op(JSOP_TRY, 3, 6), LeftId("waiting"), Call(0), Named(JSOP_CATCH, "e"),
                             Id("e"), Op(JSOP_RETURN), Op(JSOP_POP_FINALLY), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(unit);
  ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
  Js_AdjustLock(&rt, f, -1);
  EXPECT_EQ(Js_Interpret(ctx, 10), JS_RUN_AGAIN);
  JsValue reason = Js_Int(9);
  // The value has to be set before the stop, which throws whatever the completion value is. The
  // catch binds it to e, and the script returns 9.
  Js_SetCompletionValue(ctx, &reason);
  EXPECT_EQ(Js_StopContext(ctx), 1);
  EXPECT_EQ(Js_Interpret(ctx, 10), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 9);
}

TEST_F(ContextTest, DestroyingAnEnvironmentDestroysItsContexts) {
  ScriptEnvironment* second = Js_NewEnvironment(&rt, 0);
  ScriptContext* a = Js_NewContext(second);
  ScriptContext* b = Js_NewContext(second);
  ASSERT_EQ(Js_PrepareContext(a), 1);
  JsObject global = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  Js_SetGlobalObject(second, global);
  // With this lock gone, the second environment is what keeps its global object alive.
  Js_AdjustLock(&rt, global, -1);
  (void)b;
  Js_DestroyEnvironment(second);
  EXPECT_EQ(Js_NextContext(&rt, nullptr), ctx);
  EXPECT_EQ(ctx->next, nullptr);
  EXPECT_EQ(Js_ObjectRecord(&rt, global)->generation, 0);  // the full collection freed it
}

TEST_F(ContextTest, ErrorFunctionsThrowTheirMessages) {
  JsValue number = Js_Int(1);
  // One signature serves all the raisers, so lambdas adapt those that take other arguments or
  // none. Values appear in the messages by type, so the integer 1 reads as "number".
  struct Case {
    void (*raise)(ScriptContext*, const JsValue*);
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {[](ScriptContext* c, const JsValue* v) { Js_ErrorNoObject(c, v); }, "TypeError",
       "fail to convert number to object"},
      {[](ScriptContext* c, const JsValue*) { Js_ErrorNotGeneric(c, c->environment->global); },
       "TypeError", "Object is used with none generic method"},
      {[](ScriptContext* c, const JsValue*) { Js_ErrorNotObject(c, "prototype"); }, "TypeError",
       "'prototype' is not an object"},
      {[](ScriptContext* c, const JsValue*) { Js_ErrorBadArrayLength(c); }, "RangeError",
       "bad array length"},
      {[](ScriptContext* c, const JsValue*) { Js_ErrorRadixRange(c, 40); }, "RangeError",
       "radix 40 is out of range"},
      {[](ScriptContext* c, const JsValue*) { Js_ErrorUriSequence(c); }, "URIError",
       "invalid URI sequence"},
      {[](ScriptContext* c, const JsValue* v) { Js_ErrorNotConstructor(c, nullptr, v); },
       "TypeError", "number is not a constructor"},
  };
  for (const Case& c : cases) {
    // The previous case left the context throwing.
    ctx->state = JS_STATE_NORMAL;
    c.raise(ctx, &number);
    EXPECT_EQ(ctx->state, JS_STATE_THROWING);
    EXPECT_EQ(ErrorMessage(), c.message);
    JsValue error, name;
    Js_GetCompletionValue(ctx, &error);
    Js_GetPropertyByName(ctx, error.word, "name", 4, &name);
    EXPECT_STREQ(Js_StringText(name.string), c.name);
  }
  // A compile error carries its line.
  ctx->state = JS_STATE_NORMAL;
  ScriptString text = Js_NewStringFromCString("missing ; before statement");
  JsCompileError compile = {text, 12};
  Js_ThrowSyntaxError(ctx, &compile);
  // The message is read after this, so the error must hold its own reference to the text.
  Js_AddStringRef(text, -1);
  EXPECT_EQ(ErrorMessage(), "missing ; before statement");
  JsValue error, line;
  Js_GetCompletionValue(ctx, &error);
  Js_GetPropertyByName(ctx, error.word, "lineNumber", 10, &line);
  EXPECT_EQ(line.word, 12);
  Js_ClearCompletionValue(ctx);
  ctx->state = JS_STATE_NORMAL;
}

// A runtime ending with many objects alive frees every page it took, and
// holds the pages it frees meanwhile only until it has ended.
class RuntimeEndTest : public HeapCheckedTest {
 protected:
  void TearDown() override { CheckHeap(); }
};

TEST_F(RuntimeEndTest, EndingFreesEveryPageAndHoldsNoneAfter) {
  ScriptRuntime rt{};
  ASSERT_EQ(Js_InitRuntime(&rt, nullptr), 1);
  ScriptEnvironment* env = Js_NewEnvironment(&rt, 31);
  ASSERT_NE(env, nullptr);
  ScriptContext* ctx = Js_NewContext(env);
  ASSERT_NE(ctx, nullptr);
  // Enough objects to spread over many pages, each with a property, so that the ending has real
  // work to do.
  for (int32_t i = 0; i < 2000; ++i) {
    JsObject object = Js_NewPlainObject(ctx, JS_GEN_YOUNG);  // locked: alive to the end
    ASSERT_NE(object, 0);
    JsValue value = Js_Int(i);
    ASSERT_EQ(Js_DefineProperty(ctx, object, "n", 1, &value, 0), 1);
  }
  // The call answers 1 for a first hold and 0 once it is released. Asking again after the runtime
  // has ended shows whether its own hold was given back.
  EXPECT_EQ(Mem_HoldFreedPages(1), 1) << "no hold before";
  EXPECT_EQ(Mem_HoldFreedPages(0), 0);
  Js_TermRuntime(&rt);
  EXPECT_EQ(Mem_HoldFreedPages(1), 1) << "no hold after";
  EXPECT_EQ(Mem_HoldFreedPages(0), 0);
}

TEST(Messages, FormatAndErrorTexts) {
  char out[64];
  StrAtom foo = Str_AtomFromBytes("foo", 3);
  // The count leaves out the terminator: "foo is not defined" is 18 characters.
  EXPECT_EQ(Js_FormatMessage(out, 64, "%F is not defined", reinterpret_cast<intptr_t>(foo)), 18);
  EXPECT_STREQ(out, "foo is not defined");
  // A null buffer just measures. One argument is given, so the count covers "12 and ", 7
  // characters.
  EXPECT_EQ(Js_FormatMessage(nullptr, 0, "%d and %d", 12), 7);  // stops at the second directive
  Str_AtomAdjustRef(foo, -1);
}

}  // namespace
