/*
 * Checks how C++ natives take part in script calls and how definition tables put them on objects.
 * The small natives at the top are published as globals by the fixture, and bytecode built in the
 * tests calls them. A native that returns 0 without a result or an error is entered again from its
 * first line, so the natives keep progress in native state or in the argument window, not in
 * locals. File-level counters record entries, start calls and hook runs; the fixture resets the
 * first two, while tests that use the hook counter clear it themselves.
 */
#include "script/native.h"

#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/number.h"
#include "script/tests/script_test.h"

namespace {

int g_entries = 0;  // native entries in the current test

// sum(...): adds its arguments as numbers (objects convert first).
int32_t Sum(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // Counted before the conversions, so an entry that stops early for a script call is counted too.
  ++g_entries;
  // A local total starts from zero on each entry, so the arguments added before an interrupted
  // conversion are not added twice. For sum(1, o, 1) the first entry adds 1 and stops at o; the
  // second adds 1, 40 and 1.
  double total = 0;
  for (int32_t i = 0; i < w->count; ++i) {
    JsValue n;
    if (!Js_GetArgNumber(context, w, i, &n)) return 0;  // entered again after the call
    // NaN and results that are not numbers count as 0, which also keeps NaN out of the integer
    // cast below.
    total += Js_IsNumber(&n) && n.tag != JS_TAG_NAN ? Js_NumberToDouble(&n) : 0;
  }
  Js_ReturnInteger(context, static_cast<int32_t>(total));
  return 0;
}

// waiter(): suspends once, then answers 99.
int32_t Waiter(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  ++g_entries;
  // Slot 0 reads 0 on the first entry. It must be set before suspending, because the resumed call
  // starts at the top and would otherwise suspend again without end.
  if (Js_GetNativeState(context, 0) == 0) {
    Js_SetNativeState(context, 0, 1);
    Js_SuspendNative(context);
    return -2;
  }
  Js_ReturnInteger(context, 99);
  return 0;
}

// callTwice(f, x): f(x) + 1 through a nested call the native waits for.
int32_t CallPlusOne(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ++g_entries;
  // The two entries are told apart by native state: the first starts the nested call, the second
  // picks up its completion value and adds 1.
  if (Js_GetNativeState(context, 0) == 0) {
    JsValue f;
    Js_CopyArg(w, 0, &f);
    JsObject function = Js_GetCallableObject(&f);
    // The comma expression raises the error and then returns 0 from the native, with state still 0
    // and no nested call begun.
    if (function == 0) return (void)Js_ThrowError(context, JS_TYPE_ERROR), 0;
    Js_SetNativeState(context, 0, 1);
    // For callPlusOne(twice, 20) the count is 2, so one value is pending for the callee; with the
    // function alone it is 0.
    w->pending_count = w->count - 1;  // the arguments after f
    Js_CallFunction(context, 0, function, w);
    return 0;
  }
  JsValue result;
  Js_GetCompletionValue(context, &result);
  JsValue one = Js_Int(1);
  JsValue out;
  Js_Add(&result, &one, context->environment, &out);
  Js_SetResult(context, &out);
  return 0;
}

int32_t Thrower(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ErrorArgumentRange(context, 3);
  return 0;
}

int32_t Aborter(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_FlagNativeAbort(context);
  return -3;
}

// spin(): never answers; it starts near the step limit.
int32_t Spinner(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  // Only the first entry moves the step counter, so the remaining five steps bring five more
  // entries, six in all. The test relies on g_entries being 0 when this is first called.
  if (g_entries++ == 0) context->frame.steps = JS_MAX_STEPS - 5;
  return 0;
}

// text(a, b): a's string, then b's string or "dflt" when b is absent or
// undefined.
int32_t Texts(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // The returned strings serve only as null checks. The join below reads the window, so the
  // conversions and the default have to be stored there by these getters; that is how text() gives
  // "undefined+dflt" with no arguments at all.
  ScriptString a = Js_GetArgString(context, w, 0);
  if (a == nullptr) return 0;
  ScriptString b = Js_GetArgStringOrUndefined(context, w, 1, "dflt", 4);
  if (b == nullptr) return 0;
  // The last index is inclusive: 0 to 1 joins exactly two values, so a third argument is ignored.
  Js_ReturnString(context, Js_JoinArgs(w, 0, 1, "+", 1));
  return 0;
}

int g_started = 0;
int32_t Start(ScriptContext*, JsObject, JsObject, JsValueStack* w, void* argument) {
  // Adds rather than assigns, so a repeated start call would show up as a larger sum.
  g_started += *static_cast<int*>(argument) + w->count;
  return 0;
}

class NativeTest : public EngineTest {
 protected:
  // The counters are file-level and outlive a fixture, so they are cleared for each test.
  void SetUp() override {
    EngineTest::SetUp();
    g_entries = 0;
    g_started = 0;
  }
  // Publishes a native as a global. The creation lock is dropped only after the global refers to
  // the function. Start reads the argument pointer when the script calls the native, so what it
  // points to must still be alive then.
  void Native(const char* name, NativeFunction native, NativeStartFunction start = nullptr,
              void* argument = nullptr) {
    JsObject f =
        Js_NewNativeFunction(ctx, JS_GEN_OLD, native, 0, nullptr, nullptr, start, argument, name);
    SetGlobal(name, Js_ObjectValue(&rt, f));
    Js_AdjustLock(&rt, f, -1);
  }
};

TEST_F(NativeTest, ArgumentsAndResults) {
  Native("sum", Sum);
  Native("text", Texts);
  EXPECT_EQ(Evaluate({LeftId("sum"), Int(1), Int(2), Int(3), Call(3)}), "6");
  EXPECT_EQ(g_entries, 1);
  EXPECT_EQ(Evaluate({LeftId("sum"), Call(0)}), "0");
  EXPECT_EQ(Evaluate({LeftId("text"), Int(7), Call(1)}), "7+dflt");
  EXPECT_EQ(Evaluate({LeftId("text"), Call(0)}), "undefined+dflt");
  EXPECT_EQ(Evaluate({LeftId("text"), Text("a"), Op(JSOP_NULL), Call(2)}), "a+null");
  EXPECT_EQ(Evaluate({LeftId("text"), Text("a"), Op(JSOP_UNDEFINED), Int(3), Call(3)}), "a+dflt");
  EXPECT_EQ(ctx->stack.count, 0);
}

TEST_F(NativeTest, ObjectArgumentsConvertThroughScriptCalls) {
  Native("sum", Sum);
  // o.valueOf = function () { return 40 }
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  JsObject value_of =
      FunctionOf(Unit({JS_CODE_EXPRESSION}, {Int(40), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)}));
  JsValue method = Js_ObjectValue(&rt, value_of);
  Js_DefineProperty(ctx, o, "valueOf", 7, &method, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(&rt, value_of, -1);
  EXPECT_EQ(Evaluate({LeftId("sum"), Int(1), Id("o"), Int(1), Call(3)}), "42");
  EXPECT_EQ(g_entries, 2);  // entered again after valueOf ran
}

TEST_F(NativeTest, SuspendAndResume) {
  Native("waiter", Waiter);
  // The context is driven by hand here, since the test needs to see the state between the two
  // interpreter runs.
  EXPECT_EQ(Js_PrepareContext(ctx), 1);
  JsObject f = FunctionOf(Unit({}, {LeftId("waiter"), Call(0), Int(1), Op(JSOP_ADD),
                                    Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)}));
  ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
  Js_AdjustLock(&rt, f, -1);
  // The first run ends at the suspension with one entry made. The second enters Waiter again,
  // takes its 99 and goes on with the script's addition, giving 100.
  EXPECT_EQ(Js_Interpret(ctx, 100), JS_RUN_AGAIN);
  EXPECT_EQ(g_entries, 1);
  EXPECT_EQ(Js_Interpret(ctx, 100), JS_RUN_DONE);
  EXPECT_EQ(g_entries, 2);
  EXPECT_EQ(ResultInt(), 100);
}

TEST_F(NativeTest, NativesCallScriptFunctions) {
  Native("callPlusOne", CallPlusOne);
  MemHandle twice = Unit({JS_CODE_FUNCTION, "twice", {"v"}},
                         {Id("v"), Int(2), Op(JSOP_MUL), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(twice);
  SetGlobal("twice", Js_ObjectValue(&rt, f));
  Js_AdjustLock(&rt, f, -1);
  EXPECT_EQ(Evaluate({LeftId("callPlusOne"), Id("twice"), Int(20), Call(2)}), "41");
  EXPECT_EQ(g_entries, 2);
  // A script function that throws: the exception passes through the native.
  MemHandle fails = Unit({JS_CODE_FUNCTION}, {Int(5), Op(JSOP_THROW), Op(JSOP_END_OF_CODE)});
  JsObject g = FunctionOf(fails);
  SetGlobal("fails", Js_ObjectValue(&rt, g));
  Js_AdjustLock(&rt, g, -1);
  // The thrown value is the number 5, not an error object, hence the placeholder text; the value
  // itself is checked next. No frame may be left behind after the exception has passed through the
  // native.
  EXPECT_EQ(Evaluate({LeftId("callPlusOne"), Id("fails"), Call(1)}), "throws <not an object>");
  EXPECT_EQ(ResultText(), "5");
  EXPECT_EQ(ctx->state, JS_STATE_UNCAUGHT);
  EXPECT_EQ(ctx->frames.count, 0);
}

// Counting the list from JSOP_TRY as 0, its operands 4 and 9 match the positions of JSOP_CATCH and
// JSOP_POP_FINALLY. Adding or removing an instruction means adjusting them.
TEST_F(NativeTest, ThrowsAreCaughtByScripts) {
  Native("thrower", Thrower);
  // try { thrower() } catch (e) { return e.message }
  EXPECT_EQ(Evaluate({Op(JSOP_TRY, 4, 9), LeftId("thrower"), Call(0), Op(JSOP_VAR),
                      Named(JSOP_CATCH, "e"), Id("e"), LeftId("message"), Op(JSOP_GETMEMBER),
                      Op(JSOP_RETURN), Op(JSOP_POP_FINALLY)}),
            "argument 3 is out of range");
}

TEST_F(NativeTest, AbortAndStepLimit) {
  Native("aborter", Aborter);
  Native("spin", Spinner);
  Evaluate({LeftId("aborter"), Call(0)}, JS_RUN_NATIVE_ABORT);
  // The aborted run is cleared before the same context evaluates again. Aborter does not touch
  // g_entries, so Spinner still sees 0 on its first entry.
  Js_ResetContext(ctx);
  Evaluate({LeftId("spin"), Call(0)}, JS_RUN_ABORTED);
  EXPECT_EQ(g_entries, 6);  // five more steps were allowed
}

TEST_F(NativeTest, StartFunctionRunsOnce) {
  int argument = 10;
  Native("started", Waiter, Start, &argument);
  EXPECT_EQ(Evaluate({LeftId("started"), Int(1), Int(2), Call(2)}), "99");
  // Waiter is entered twice because it suspends, but the start function adds only 10 + 2 = 12; a
  // second start call would make it 24.
  EXPECT_EQ(g_started, 12);  // once, with the two arguments
}

TEST_F(NativeTest, WindowOperations) {
  ScriptContext* c = ctx;
  JsValueStack* w = Js_LockFrameWindow(c);
  JsValue one = Js_Int(1);
  EXPECT_EQ(Js_PushValue(c, w, &one), 1);
  EXPECT_EQ(Js_PushNewString(w, "ab", 2), 1);
  ScriptString s = Js_NewStringFromCString("cd");
  EXPECT_EQ(Js_PushStringRef(w, s), 1);
  // Gives up the test's own reference; the window holds its own, as the join below still finds
  // "cd".
  Js_AddStringRef(s, -1);
  EXPECT_EQ(w->count, 3);
  EXPECT_EQ(Js_GetArg(w, 7), Js_GetArg(w, 8));  // the shared undefined
  EXPECT_EQ(Js_GetArg(w, 7)->tag, JS_TAG_UNDEFINED);
  Js_UnlockArg(w, 7);  // nothing to unlock
  JsValue* second = Js_GetArg(w, 1);
  EXPECT_STREQ(Js_StringText(second->string), "ab");
  Js_UnlockArg(w, 1);
  // A last index of -1 means up to the end of the window.
  ScriptString joined = Js_JoinArgs(w, 0, -1, ", ", 2);
  EXPECT_STREQ(Js_StringText(joined), "1, ab, cd");
  Js_AddStringRef(joined, -1);
  // Growing from 3 to 5 fills the new places with undefined. The pop takes one of them, read as
  // false, and the drop removes the other, which brings the count back to 3.
  EXPECT_EQ(Js_ResizeArgs(w, 5), 1);
  EXPECT_EQ(Js_PeekArg(w, 4)->tag, JS_TAG_UNDEFINED);
  EXPECT_EQ(Js_PopBoolean(w), 0);
  Js_DropValues(w, 1);
  EXPECT_EQ(w->count, 3);
  JsValue base;
  StrAtom name;
  EXPECT_EQ(Js_ReadReference(w, 0, &base, &name), 0);  // not a reference
  Js_ResizeArgs(w, 0);
  // The window is a stretch of the context's stack that begins at base, so emptying it leaves the
  // stack exactly that high.
  EXPECT_EQ(c->stack.count, w->base);
}

// Definition tables.

int32_t Push(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnInteger(context, 1);
  return 0;
}

JsObject MakePrototype(ScriptContext* context, int generation) {
  return Js_NewPlainObject(context, generation);
}

// Not reset by the fixture: a test that checks it must set it to 0 first.
int g_hooked = 0;
int Hook(ScriptContext*, JsObject) {
  ++g_hooked;
  return 1;
}

// The number after each name is its character count and must follow a rename. The last number
// becomes the function's length property, as checked for push. The profile attributes decide which
// environment flags hide an entry.
const JsDefinition kMethods[] = {
    {Js_DefineMethod, "push", 4, Push, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "getTime", 7, Push, JS_ATTR_DONT_ENUM | JS_ATTR_PROFILE_1, 0},
    {Js_DefineMethod, "getYear", 7, Push, JS_ATTR_DONT_ENUM | JS_ATTR_PROFILE_2, 0},
};
const JsConstructorDefinition kConstructor = {
    {Js_DefineConstructor, "Thing", 5, Push, JS_ATTR_DONT_ENUM, 2},
    Hook,
    {Js_DefinePrototype, MakePrototype},
};

TEST_F(NativeTest, DefinitionTablesInstallOnFirstRead) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {0, {"push", "getTime", "getYear"}},
      {JS_ENV_INTEGER_ONLY, {"push", "getYear"}},
      {JS_ENV_SKIP_PROFILE_2, {"push", "getTime"}},
  };
  // A new object is used for each case, so entries installed under earlier flags cannot hide a
  // missing one.
  for (const Case& c : cases) {
    env->flags = c.flags;
    JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
    ASSERT_EQ(Js_DefineTable(ctx, o, kMethods, 3), 1);
    for (const JsDefinition& entry : kMethods) {
      bool expected = false;
      for (const std::string& p : c.present) expected = expected || p == entry.name;
      EXPECT_EQ(Js_HasOwnProperty(ctx, o, Name(entry.name)), expected ? 1 : 0) << entry.name;
    }
    JsValue first, second;
    Js_GetProperty(ctx, o, Name("push"), &first);
    ASSERT_EQ(first.tag, JS_TAG_OBJECT);
    Js_GetProperty(ctx, o, Name("push"), &second);
    EXPECT_EQ(first.word, second.word);  // materialised once
    EXPECT_EQ(Js_FunctionKind(&rt, first.word), 4);
    JsValue length;
    Js_GetProperty(ctx, first.word, Name("length"), &length);
    EXPECT_EQ(length.word, 1);
    Js_AdjustLock(&rt, o, -1);
  }
  env->flags = 0;
}

// A constructor whose init hook fails is not kept: the read gives
// undefined and the property keeps its delay value, so a later read sets
// the constructor up again, hook and all.
int g_hook_fails = 0;
// Fails as many times as g_hook_fails says, then succeeds. With 1, the first run returns 0 and the
// second 1; the count then goes below zero, which still means success.
int FailingHook(ScriptContext*, JsObject) {
  ++g_hooked;
  return g_hook_fails-- > 0 ? 0 : 1;
}
const JsConstructorDefinition kFailingConstructor = {
    {Js_DefineConstructor, "Thing", 5, Push, JS_ATTR_DONT_ENUM, 2},
    FailingHook,
    {Js_DefinePrototype, MakePrototype},
};

TEST_F(NativeTest, AConstructorWhoseSetUpFailsKeepsItsDelayValue) {
  g_hooked = 0;
  g_hook_fails = 1;
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  // Only the address of the inner entry is passed, yet the hook runs, so the enclosing definition
  // is reached through it. A separate copy of the entry would not do.
  ASSERT_EQ(Js_DefineDelayed(ctx, o, &kFailingConstructor.entry), 1);
  JsValue thing;
  Js_GetProperty(ctx, o, Name("Thing"), &thing);
  EXPECT_EQ(thing.tag, JS_TAG_UNDEFINED);
  EXPECT_EQ(g_hooked, 1);
  // A context left aborted by the failed set-up has to be reset and prepared before the second
  // read.
  if (ctx->state == JS_STATE_ABORTED) Js_ResetContext(ctx), Js_PrepareContext(ctx);
  Js_GetProperty(ctx, o, Name("Thing"), &thing);
  ASSERT_EQ(thing.tag, JS_TAG_OBJECT);
  EXPECT_EQ(g_hooked, 2) << "set up again";
  Js_AdjustLock(&rt, o, -1);
}

TEST_F(NativeTest, ConstructorEntriesGetPrototypeVersionAndHook) {
  for (uint32_t flags : {0u, static_cast<uint32_t>(JS_ENV_VERSION)}) {
    env->flags = flags;
    g_hooked = 0;
    JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
    ASSERT_EQ(Js_DefineDelayed(ctx, o, &kConstructor.entry), 1);
    JsValue thing, prototype, constructor, version;
    Js_GetProperty(ctx, o, Name("Thing"), &thing);
    ASSERT_EQ(thing.tag, JS_TAG_OBJECT);
    EXPECT_EQ(g_hooked, 1);
    Js_GetProperty(ctx, thing.word, Name("prototype"), &prototype);
    ASSERT_EQ(prototype.tag, JS_TAG_OBJECT);
    Js_GetProperty(ctx, prototype.word, Name("constructor"), &constructor);
    // The link must run both ways: the prototype's constructor is the same object that was read
    // from Thing.
    EXPECT_EQ(constructor.word, thing.word);
    int found = Js_GetProperty(ctx, thing.word, Name("version"), &version);
    if (flags == 0) {
      EXPECT_EQ(found, 0);
    } else {
      ASSERT_EQ(version.tag, JS_TAG_STRING);
      EXPECT_STREQ(Js_StringText(version.string), "1.1.1.1");
      // Compared for equality, so the version property may carry read-only and no other attribute.
      EXPECT_EQ(Js_QueryAttributes(ctx, thing.word, Name("version")),
                static_cast<uint32_t>(JS_ATTR_READ_ONLY));
    }
    Js_AdjustLock(&rt, o, -1);
  }
  env->flags = 0;
  const JsGlobalDefinition global = {"Made", 4, Push, JS_ATTR_DONT_ENUM, 3, Hook, MakePrototype};
  g_hooked = 0;
  ASSERT_EQ(Js_DefineGlobalFunction(ctx, Global(), &global), 1);
  // Checked before Made is read: a global definition runs its hook while being defined, without
  // waiting for a first read.
  EXPECT_EQ(g_hooked, 1);
  JsValue made;
  Js_GetProperty(ctx, Global(), Name("Made"), &made);
  EXPECT_EQ(Js_FunctionKind(&rt, made.word), 4);
}

}  // namespace
