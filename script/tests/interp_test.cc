/*
 * Feeds hand-assembled instruction lists to the script interpreter and checks what is left behind:
 * run result, context state, completion value, globals, and frame and stack counts. A test wraps
 * its instructions in a unit and runs it at once, or starts a call on the context first, so that
 * the step counter can be set before execution resumes. Jump, case and handler operands are
 * absolute indexes into the unit's own list, counted from 0, so inserting an instruction shifts
 * the targets behind it. The tests share the fixture's context and runtime, and a test that runs
 * several programs prepares the context again between them. Timing tests use a fake clock that
 * advances when it is read.
 */
#include "script/interp.h"

#include <cstring>
#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/script_test.h"

namespace {

using InterpTest = EngineTest;

// LeftId pushes a name as a reference that can be assigned to, while Id pushes the value the name
// holds. The operators take their operands from the stack in source order, so the reference to y
// stays below x * 10 until the assignment consumes both.
TEST_F(InterpTest, AssignmentsAndOperators) {
  // x = 1; x += 2; y = x * 10; y++; return -y + (x < y) — the globals are
  // made by assignment to undeclared names.
  MemHandle unit = Unit({}, {
                                LeftId("x"),       Int(1),          Op(JSOP_ASSIGN),
                                LeftId("x"),       Int(2),          Op(JSOP_ADD_ASSIGN),
                                LeftId("y"),       Id("x"),         Int(10),
                                Op(JSOP_MUL),      Op(JSOP_ASSIGN), LeftId("y"),
                                Op(JSOP_POST_INC), Id("y"),         Op(JSOP_NEG),
                                Id("x"),           Id("y"),         Op(JSOP_LT),
                                Op(JSOP_ADD),      Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // JS_STATE_RETURNED marks an explicit return. Code that runs to its end finishes with
  // JS_STATE_NORMAL instead, although both report JS_RUN_DONE.
  EXPECT_EQ(ctx->state, JS_STATE_RETURNED);
  // y is 3 * 10 = 30 and becomes 31 by the increment, so the sum is -31 + (3 < 31), and true
  // counts as 1: -30.
  EXPECT_EQ(ResultInt(), -30);
  EXPECT_EQ(GlobalInt("x"), 3);
  EXPECT_EQ(GlobalInt("y"), 31);
}

TEST_F(InterpTest, EndOfFunctionCodeReturnsUndefined) {
  // The 5 is still on the stack when the code ends. It must not leak out as the result, because a
  // value is handed back by JSOP_RETURN and not by what happens to be on top.
  MemHandle unit = Unit({}, {Int(5), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_NORMAL);
  EXPECT_EQ(ResultText(), "undefined");
  EXPECT_FALSE(Js_ContextIsRunning(ctx));
}

// Covers argument binding in both directions: add gets one argument too many and then one too few.
// In fact, the false branch of JSOP_JF goes to index 6, the second Id("n"), which stays on the
// stack under the recursive call until JSOP_MUL uses it. A call that disturbed its caller's
// operands would give a wrong product.
TEST_F(InterpTest, CallsAndRecursion) {
  // function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
  MemHandle fact = Unit({JS_CODE_FUNCTION, "fact", {"n"}}, {
                                                               Id("n"),
                                                               Int(1),
                                                               Op(JSOP_LE),
                                                               Op(JSOP_JF, 6),
                                                               Int(1),
                                                               Op(JSOP_RETURN),
                                                               Id("n"),
                                                               LeftId("fact"),
                                                               Id("n"),
                                                               Int(1),
                                                               Op(JSOP_SUB),
                                                               Call(1),
                                                               Op(JSOP_MUL),
                                                               Op(JSOP_RETURN),
                                                               Op(JSOP_END_OF_CODE),
                                                           });
  // function add(a, b) { return a + b; } return fact(10) + add(2, 3, 4) + add(1);
  MemHandle add = Unit({JS_CODE_FUNCTION, "add", {"a", "b"}},
                       {Id("a"), Id("b"), Op(JSOP_ADD), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  // The functions listed in the unit can be called by name without any instruction that creates
  // them, so they are bound before its first instruction runs. The sum goes into a global and is
  // not returned, because a return in JS_CODE_GLOBAL code aborts the run.
  MemHandle unit = Unit({JS_CODE_GLOBAL, nullptr, {}, {}, {fact, add}}, {
                                                                            LeftId("result"),
                                                                            LeftId("fact"),
                                                                            Int(10),
                                                                            Call(1),
                                                                            LeftId("add"),
                                                                            Int(2),
                                                                            Int(3),
                                                                            Int(4),
                                                                            Call(3),
                                                                            Op(JSOP_ADD),
                                                                            LeftId("add"),
                                                                            Int(1),
                                                                            Call(1),
                                                                            Op(JSOP_TYPEOF),
                                                                            Op(JSOP_ADD),
                                                                            Op(JSOP_ASSIGN),
                                                                            Op(JSOP_END_OF_CODE),
                                                                        });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_NORMAL);
  JsValue result;
  // The 6 is the length of the name "result" and has to change together with it.
  Js_GetPropertyByName(ctx, Global(), "result", 6, &result);
  // Fatal on purpose: the next check reads result.string, which is meaningful under the string tag
  // alone.
  ASSERT_EQ(result.tag, JS_TAG_STRING);
  // fact(10) is 3628800 and add(2, 3, 4) is 5, its third argument being ignored, which gives
  // 3628805. In add(1) the missing b is undefined, and typeof NaN is "number", so the last
  // addition joins strings.
  EXPECT_STREQ(Js_StringText(result.string), "3628805number");  // 1 + undefined is NaN
  // Nested calls save a frame and push operands. Both counts back at 0 show that the ten levels of
  // recursion removed all they added.
  EXPECT_EQ(ctx->frames.count, 0);
  EXPECT_EQ(ctx->stack.count, 0);
}

// Runtime errors are ordinary script exceptions. With no handler the run still counts as
// JS_RUN_DONE, and the context moves to JS_STATE_UNCAUGHT and holds the error. JS_RUN_ABORTED is
// for runs the engine itself has to stop.
TEST_F(InterpTest, CallErrors) {
  struct Case {
    std::vector<JsInstruction> code;
    const char* message;
  };
  // The wording depends on what the callee is on the stack. A reference such as LeftId("$object")
  // is reported by its name, while a plain value such as 3, called with Call(0, 0), is reported by
  // its type, "number". $object has to resolve to an existing value, or its message would be the
  // "is not defined" of nowhere. The entries leave out the end marker, which the loop appends.
  std::vector<Case> cases = {
      {{LeftId("nowhere"), Call(0)}, "nowhere is not defined"},
      {{LeftId("$object"), Call(0)}, "$object is not a function"},
      {{Int(3), Call(0, 0)}, "number is not a function"},
      {{LeftId("$object"), Op(JSOP_NEW, 0, 0, 1)}, "$object is not a constructor"},
      {{Id("nowhere")}, "nowhere is not defined"},
      {{Op(JSOP_UNDEFINED), LeftId("x"), Op(JSOP_GETMEMBER)}, "undefined has no properties"},
      {{Int(1), Op(JSOP_NULL), Op(JSOP_IN)}, "The operand of 'in' is not an object"},
      {{Int(1), Int(2), Op(JSOP_INSTANCEOF)}, "The operand of 'instanceof' is not a function"},
      {{Op(JSOP_NULL), Op(JSOP_WITH)}, "fail to convert object to object"},
  };
  for (const Case& c : cases) {
    // A copy, because the case is const and the end marker is added to the list. Without that
    // marker the code would run off its end and abort before the state could be checked.
    std::vector<JsInstruction> code = c.code;
    code.push_back(Op(JSOP_END_OF_CODE));
    // The previous round left the context in its uncaught state, so it is made ready before
    // another unit runs in it.
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    EXPECT_EQ(Run(Unit({}, code)), JS_RUN_DONE) << c.message;
    EXPECT_EQ(ctx->state, JS_STATE_UNCAUGHT) << c.message;
    EXPECT_EQ(ErrorMessage(), c.message);
    // The thrown error stays in the context after the run, where ErrorMessage reads it. It is
    // cleared here so that the next case starts without it.
    Js_ClearCompletionValue(ctx);
  }
}

// Gives the host class a call hook that is not null. Both programs of the test below throw before
// a call takes place, so what it returns has no effect on them.
int HostCall(ScriptContext*, JsObject, JsObject, JsValueStack*) {
  return 1;
}

TEST_F(InterpTest, CallableHostObjectsWithoutConstructAreNotFunctions) {
  // Static because the object is given the table's address and can outlive this test body.
  // Starting from a copy of js_object_class leaves the hooks that are not set here, construct
  // among them, as they are for plain objects.
  static JsClassOps host_class = js_object_class;
  host_class.class_number = 13;
  host_class.call = HostCall;
  JsObject host = Js_NewObject(ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, host, &host_class);
  SetGlobal("host", Js_ObjectValue(&rt, host));
  // Creation leaves the object with a lock of one. The lock is given back once the global refers
  // to the object; released earlier, nothing would keep it from being collected.
  Js_AdjustLock(&rt, host, -1);
  // The same object fails twice, once through its name and once as a value. A call hook alone does
  // not make an object callable, and the message shows "host" for the reference but the type
  // "object" for the value.
  EXPECT_EQ(Evaluate({LeftId("host"), Call(0)}), "throws host is not a function");
  EXPECT_EQ(Evaluate({Id("host"), Call(0, 0)}), "throws object is not a function");
}

// The operand 1 of JSOP_TYPEOF and JSOP_DELETE says that a reference is on the stack, not a value.
// That lets them handle a name that resolves to nothing: typeof gives "undefined" and delete gives
// true, where Id("nowhere") would throw. The second typeof has no operand because the 1 below it
// is a plain value.
TEST_F(InterpTest, TypeofAndDeleteOfUndeclaredNames) {
  // typeof nowhere + typeof 1; delete nowhere
  MemHandle unit = Unit({}, {
                                LeftId("nowhere"),
                                Op(JSOP_TYPEOF, 1),
                                Int(1),
                                Op(JSOP_TYPEOF),
                                Op(JSOP_ADD),
                                LeftId("nowhere"),
                                Op(JSOP_DELETE, 1),
                                Op(JSOP_ADD),
                                Op(JSOP_RETURN),
                                Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultText(), "undefinednumbertrue");
}

// Recursion without an end has to be stopped by the count of saved frames and not by exhausting
// native memory. The result is an abort, which differs from the catchable errors in CallErrors.
TEST_F(InterpTest, DeepRecursionEndsAtTheFrameLimit) {
  // function f() { return f(); } f();
  MemHandle f =
      Unit({JS_CODE_FUNCTION, "f"}, {LeftId("f"), Call(0), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  MemHandle unit =
      Unit({JS_CODE_GLOBAL, nullptr, {}, {}, {f}}, {LeftId("f"), Call(0), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit, 1000), JS_RUN_ABORTED);
  EXPECT_EQ(ctx->state, JS_STATE_ABORTED);
  // One more than the limit: the frame that goes over it has already been saved when the run
  // stops.
  EXPECT_EQ(ctx->frames.count, JS_MAX_SAVED_FRAMES + 1);
  Js_DestroyContext(ctx);  // the host ends an aborted script
  // The pointer refers to a destroyed context from here on, so it is cleared before anything else
  // can use it.
  ctx = nullptr;
  // The collection comes after the destruction because the abandoned frames still refer to their
  // activations. Run earlier, it would find them reachable and the count below would stay high.
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  // A loose bound that leaves room for a few objects of the runtime's own. An activation leaked by
  // each frame would add up with the depth of the recursion.
  EXPECT_LT(rt.heap.live, 10);  // the activations went with the frames
}

// Malformed code whose catch or finally lies before the throw loops without
// a loop instruction: entering a try again and again ends at the frame
// limit, and a handler entered over and over is a step each time and finds
// the stack as its statement left it.
TEST_F(InterpTest, HandlersBeforeTheThrowEndByTheEnginesLimits) {
  // 0: 1  1: try (catch at 1)  2: 2  3: throw -- the catch re-enters the try.
  MemHandle again = Unit({JS_CODE_FUNCTION}, {Int(1), Op(JSOP_TRY, 1, -1), Int(2), Op(JSOP_THROW),
                                              Op(JSOP_END_OF_CODE)});
  // The operands of JSOP_TRY are the indexes of the catch and the finally, with -1 for none. The
  // throw at 3 goes to index 1, which is the try itself, so each round saves another frame until
  // the limit ends the run.
  EXPECT_EQ(Run(again, 1000), JS_RUN_ABORTED);
  EXPECT_EQ(ctx->frames.count, JS_MAX_SAVED_FRAMES + 1);
  // Frames pile up here but operands must not. If a throw left its round's values behind, the
  // stack would grow along with the number of frames.
  EXPECT_LE(ctx->stack.count, 8);
  Js_ResetContext(ctx);

  // 0: try (finally at 1)  1: 3  2: 4  3: throw -- the finally throws again.
  ASSERT_EQ(Js_PrepareContext(ctx), 1);
  // The round from 1 to 3 pushes 3 and 4 and throws the 4, which leaves the 3 over. Going to the
  // handler has to cut the stack back to its height at the try, or one more 3 would stay behind in
  // each round.
  MemHandle loop = Unit({JS_CODE_FUNCTION}, {Op(JSOP_TRY, -1, 1), Int(3), Int(4), Op(JSOP_THROW),
                                             Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(loop);
  // Starts the call without running it. The step counter belongs to the frame made here, so it can
  // be set from this point on and not before.
  ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
  Js_AdjustLock(&rt, f, -1);
  ctx->frame.steps = JS_MAX_STEPS - 10;  // as if it had looped a million times already
  EXPECT_EQ(Resume(), JS_RUN_ABORTED);
  // Here no frame limit is involved: going back to the handler uses up the last few steps. The
  // bound again shows that the rounds left no operands behind.
  EXPECT_LE(ctx->stack.count, 8);
}

// Global code may not return. The engine treats this as malformed code and stops the run, so the
// state is JS_STATE_ABORTED and not an uncaught exception. The same instructions are accepted in a
// unit made with the default header, as other tests here show.
TEST_F(InterpTest, TopLevelReturnAbortsTheScript) {
  MemHandle unit = Unit({JS_CODE_GLOBAL}, {Int(1), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_ABORTED);
  EXPECT_EQ(ctx->state, JS_STATE_ABORTED);
}

TEST_F(InterpTest, UnknownInstructionsAndWildJumpsAbort) {
  // Each program breaks one assumption of the interpreter: an instruction lacks its name or text,
  // a jump leaves the list, an addition finds an empty stack, an opcode is not executable, or a
  // block is closed or a handler entered without a matching start. These have to be detected while
  // running and must end in an abort, not in a read outside the code or the stack.
  const std::vector<std::vector<JsInstruction>> programs = {
      {Op(JSOP_K_IF)},     {Op(JSOP_ID)},  // no name
      {Op(JSOP_STRING)},   {Op(JSOP_JMP, 1000)}, {Op(JSOP_ADD)}, {Op(200)},
      {Op(JSOP_POP_WITH)}, {Op(JSOP_CATCH)},     {Int(1)},  // runs off the end
  };
  for (const auto& program : programs) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    EXPECT_EQ(Run(Unit({}, program)), JS_RUN_ABORTED);
    // An aborted context cannot simply go on with another program. It is reset here and prepared
    // again at the top of the loop.
    Js_ResetContext(ctx);
  }
}

// The loop `for (i = 0; i < n; i++) ;` takes n backward jumps.
std::vector<JsInstruction> CountingLoop(int32_t n) {
  // Index 3 starts the test and 11 is the exit, which returns i. A full turn runs the seven
  // instructions 3 to 9. The last, failing test runs 3 to 6 and then the two at 11 and 12. The
  // result equals n, so a caller can tell a finished loop from one that was cut short.
  return {
      EngineTest::LeftId("i"),
      EngineTest::Int(0),
      EngineTest::Op(JSOP_ASSIGN),
      EngineTest::Id("i"),
      EngineTest::Int(n),
      EngineTest::Op(JSOP_LT),
      EngineTest::Op(JSOP_JF, 11),
      EngineTest::LeftId("i"),
      EngineTest::Op(JSOP_POST_INC),
      EngineTest::Op(JSOP_JMP, 3),
      EngineTest::Op(JSOP_VAR),
      EngineTest::Id("i"),
      EngineTest::Op(JSOP_RETURN),
      EngineTest::Op(JSOP_END_OF_CODE),
  };
}

TEST_F(InterpTest, StepLimitCountsBackwardJumps) {
  // Tests both sides of the limit. With extra 0 the loop jumps back 10 times and the counter
  // reaches exactly JS_MAX_STEPS, which is still allowed. With extra 1 the eleventh jump takes it
  // one past the limit and the run is aborted.
  for (int32_t extra : {0, 1}) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    // The name i is listed as a local of the function, so the loop counts in a variable of this
    // call and leaves no global behind for the second round.
    JsObject f = FunctionOf(Unit({JS_CODE_FUNCTION, nullptr, {}, {"i"}}, CountingLoop(10 + extra)));
    ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
    Js_AdjustLock(&rt, f, -1);
    ctx->frame.steps = JS_MAX_STEPS - 10;  // as if the loop had run a million times already
    int result = Resume();
    if (extra == 0) {
      EXPECT_EQ(result, JS_RUN_DONE);
      EXPECT_EQ(ResultInt(), 10);
    } else {
      EXPECT_EQ(result, JS_RUN_ABORTED);
    }
    Js_ResetContext(ctx);
  }
}

// Conditional jumps back (a do-while's test) count as steps too, and the
// one past the limit stops the run though such a jump needs no other check.
TEST_F(InterpTest, StepLimitCountsBackwardConditionalJumps) {
  // Each constant is chosen so that the jump to 0 is taken: JSOP_JT jumps on true, JSOP_JF and
  // JSOP_COND on false. The loops therefore have no exit of their own, and the end marker is never
  // reached.
  const std::vector<JsInstruction> programs[] = {
      {EngineTest::Op(JSOP_BOOLEAN, 1), EngineTest::Op(JSOP_JT, 0), EngineTest::Op(JSOP_END_OF_CODE)},
      {EngineTest::Op(JSOP_BOOLEAN, 0), EngineTest::Op(JSOP_JF, 0), EngineTest::Op(JSOP_END_OF_CODE)},
      {EngineTest::Op(JSOP_BOOLEAN, 0), EngineTest::Op(JSOP_COND, 0), EngineTest::Op(JSOP_END_OF_CODE)},
  };
  for (const auto& program : programs) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    JsObject f = FunctionOf(Unit({JS_CODE_FUNCTION, nullptr, {}, {}}, program));
    ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
    Js_AdjustLock(&rt, f, -1);
    ctx->frame.steps = JS_MAX_STEPS - 10;  // as if it had looped a million times already
    // With 10 steps left, the eleventh jump stops the run. An interpreter that counted
    // unconditional jumps alone would hang in this call.
    EXPECT_EQ(Resume(), JS_RUN_ABORTED);
    Js_ResetContext(ctx);
  }
}

TEST_F(InterpTest, EndlessLoopYieldsEverySliceUntilTheStepLimit) {
  g_fake_tick_step = 1;
  // The jump goes back to index 0, so a turn is JSOP_FOR and JSOP_JMP, and one of those two counts
  // as a step.
  MemHandle unit = Unit({}, {Op(JSOP_FOR), Op(JSOP_JMP, 0), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(unit);
  ASSERT_EQ(Js_StartContextCall(ctx, Global(), f), 1);
  Js_AdjustLock(&rt, f, -1);
  for (int slice = 0; slice < 50; ++slice) {
    uint32_t before = g_fake_ticks;
    // Kept to measure this slice alone. The counter lives in the frame and goes on rising when a
    // slice ends, which is what lets the limit catch a loop that yields politely for ever.
    int32_t steps = ctx->frame.steps;
    // The quota is 5 ms. With the deadline read at time t, the reads at t + 1 to t + 5 are not
    // past it and the one at t + 6 is, so a slice lasts six strides.
    ASSERT_EQ(Js_Interpret(ctx, 5), JS_RUN_AGAIN);
    // One read to set the deadline, one every stride: the slice ends at the
    // first read past the quota, so it overran by less than one stride.
    EXPECT_EQ(g_fake_ticks - before, 5u + 2u);
    EXPECT_EQ(ctx->frame.steps - steps, (5 + 1) * JS_CLOCK_STRIDE / 2);  // two instructions a turn
  }
  // Puts the counter just below the limit, so that the next slices end by the limit and the test
  // need not run all the steps.
  ctx->frame.steps = JS_MAX_STEPS - 3;
  EXPECT_EQ(Resume(5), JS_RUN_ABORTED);
}

// Checks that cutting a run into slices changes neither its result nor the amount of work counted.
// The expected slice numbers round up, because the last slice may be shorter than a full one.
TEST_F(InterpTest, QuotaSlicesTheWork) {
  // Every clock read moves the test clock by 1 ms.
  g_fake_tick_step = 1;
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {"i"}}, CountingLoop(20));
  int slices = 0;
  // The third argument receives the number of slices the run took, and the second is the quota
  // given to each of them.
  EXPECT_EQ(Run(unit, 0, &slices), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 20);
  // The clock is read once a stride, so a quota of 0 runs one stride per
  // call: 3 + 20 * 7 + 6 instructions.
  EXPECT_EQ(slices, (149 + JS_CLOCK_STRIDE - 1) / JS_CLOCK_STRIDE);
  // The work counts every instruction, whatever the slicing.
  const uint64_t work = ctx->work;
  EXPECT_EQ(work, 149u);
  // The same unit runs again from its start in the prepared context. The work counter is not set
  // back by this, which is why the second run is measured as a difference.
  ASSERT_EQ(Js_PrepareContext(ctx), 1);
  int longer = 0;
  EXPECT_EQ(Run(unit, 1, &longer), JS_RUN_DONE);
  // With a quota of 1 ms the read after the first stride is exactly on the deadline and not past
  // it, so a second stride runs. That makes a slice twice as long as with a quota of 0.
  EXPECT_EQ(longer, (149 + 2 * JS_CLOCK_STRIDE - 1) / (2 * JS_CLOCK_STRIDE));
  EXPECT_EQ(ctx->work - work, 149u);
}

// The throw at 2 goes to the catch at 3, which binds the thrown 1 to e and sets r to 11. The code
// then continues into the finally at 9, and r becomes 22. JSOP_POP_FINALLY has no pending throw or
// return to resume here, so the code after it runs.
TEST_F(InterpTest, ThrowCatchFinally) {
  // try { throw 1 } catch (e) { r = e + 10 } finally { r = r * 2 } return r
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {"r"}}, {
                                                                    Op(JSOP_TRY, 3, 9),
                                                                    Int(1),
                                                                    Op(JSOP_THROW),
                                                                    Named(JSOP_CATCH, "e"),
                                                                    LeftId("r"),
                                                                    Id("e"),
                                                                    Int(10),
                                                                    Op(JSOP_ADD),
                                                                    Op(JSOP_ASSIGN),
                                                                    Op(JSOP_FINALLY),
                                                                    LeftId("r"),
                                                                    Id("r"),
                                                                    Int(2),
                                                                    Op(JSOP_MUL),
                                                                    Op(JSOP_ASSIGN),
                                                                    Op(JSOP_POP_FINALLY),
                                                                    Id("r"),
                                                                    Op(JSOP_RETURN),
                                                                    Op(JSOP_END_OF_CODE),
                                                                });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 22);
  EXPECT_EQ(ctx->frames.count, 0);
}

// The return at 2 is held back while the finally at 3 runs, and JSOP_POP_FINALLY then completes it
// with the saved value 1. The assignment inside the finally must not replace that value. Since log
// is not declared in g, it becomes a global that the caller can read afterwards.
TEST_F(InterpTest, FinallyRunsWhenTheTryBlockReturns) {
  // function g() { try { return 1 } finally { log = 5 } } return g() * 10 + log
  MemHandle g = Unit({JS_CODE_FUNCTION, "g"}, {
                                                  Op(JSOP_TRY, -1, 3),
                                                  Int(1),
                                                  Op(JSOP_RETURN),
                                                  Op(JSOP_FINALLY),
                                                  LeftId("log"),
                                                  Int(5),
                                                  Op(JSOP_ASSIGN),
                                                  Op(JSOP_POP_FINALLY),
                                                  Op(JSOP_END_OF_CODE),
                                              });
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {}, {g}},
                        {LeftId("g"), Call(0), Int(10), Op(JSOP_MUL), Id("log"), Op(JSOP_ADD),
                         Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // g() gives 1 and log is 5, so 1 * 10 + 5 = 15. Had the finally been skipped, reading log would
  // have thrown.
  EXPECT_EQ(ResultInt(), 15);
}

// The second operand of JSOP_JMP is the number of enclosing blocks the jump leaves. The break at
// 11 leaves the try, so the finally at 12 has to run before control arrives at 19. The jump at 18
// has no such operand, because the try has already been closed at 15.
TEST_F(InterpTest, BreakOutOfTryRunsFinally) {
  // i = 0; count = 0;
  // for (;; i++) { try { if (i === 3) break; } finally { count++ } }
  // return count * 100 + i
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"i", "count"}}, {
                                                                LeftId("i"),
                                                                Int(0),
                                                                Op(JSOP_ASSIGN),
                                                                LeftId("count"),
                                                                Int(0),
                                                                Op(JSOP_ASSIGN),
                                                                Op(JSOP_TRY, -1, 12),  // 6
                                                                Id("i"),
                                                                Int(3),
                                                                Op(JSOP_STRICT_EQ),
                                                                Op(JSOP_JF, 12),      // 7
                                                                Op(JSOP_JMP, 19, 1),  // 11: break
                                                                Op(JSOP_FINALLY),
                                                                LeftId("count"),
                                                                Op(JSOP_POST_INC),  // 12
                                                                Op(JSOP_POP_FINALLY),
                                                                LeftId("i"),
                                                                Op(JSOP_POST_INC),  // 15
                                                                Op(JSOP_JMP, 6),    // 18
                                                                Id("count"),
                                                                Int(100),
                                                                Op(JSOP_MUL),
                                                                Id("i"),
                                                                Op(JSOP_ADD),  // 19
                                                                Op(JSOP_RETURN),
                                                                Op(JSOP_END_OF_CODE),
                                                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // The finally runs for i = 0, 1, 2 and 3, so count is 4. The break skips i++, which leaves i at
  // 3: 4 * 100 + 3.
  EXPECT_EQ(ResultInt(), 403);
  EXPECT_EQ(ctx->stack.count, 0);
}

// The second throw comes from inside the catch, so the same try must not catch it again. Its
// finally at 7 sets f, and JSOP_POP_FINALLY at 11 resumes the throw of 2, which reaches the outer
// catch at 12. The outer try has no finally in the source, so its second operand points straight
// at the JSOP_POP_FINALLY that closes it, at 16.
TEST_F(InterpTest, ThrowInsideCatchRunsFinallyThenPropagates) {
  // try { try { throw 1 } catch (e) { throw 2 } finally { f = 1 } } catch (x) { r = x }
  // return r * 10 + f
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"r", "f"}}, {
                                                            Op(JSOP_TRY, 12, 16),  // 0
                                                            Op(JSOP_TRY, 4, 7),
                                                            Int(1),
                                                            Op(JSOP_THROW),  // 1
                                                            Named(JSOP_CATCH, "e"),
                                                            Int(2),
                                                            Op(JSOP_THROW),  // 4
                                                            Op(JSOP_FINALLY),
                                                            LeftId("f"),
                                                            Int(1),
                                                            Op(JSOP_ASSIGN),       // 7
                                                            Op(JSOP_POP_FINALLY),  // 11
                                                            Named(JSOP_CATCH, "x"),
                                                            LeftId("r"),
                                                            Id("x"),
                                                            Op(JSOP_ASSIGN),       // 12
                                                            Op(JSOP_POP_FINALLY),  // 16
                                                            Id("r"),
                                                            Int(10),
                                                            Op(JSOP_MUL),
                                                            Id("f"),
                                                            Op(JSOP_ADD),
                                                            Op(JSOP_RETURN),
                                                            Op(JSOP_END_OF_CODE),
                                                        });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // r is 2, from the second throw, and f is 1: 2 * 10 + 1. A result of 11 would mean that the
  // first value had been carried on.
  EXPECT_EQ(ResultInt(), 21);
}

// The pending throw of 1 is dropped when the finally returns on its own. JSOP_POP_FINALLY, which
// would have resumed the throw, is not reached, so the context ends as returned and not as
// uncaught.
TEST_F(InterpTest, ReturnInFinallyReplacesTheThrow) {
  // try { throw 1 } finally { return 2 }
  MemHandle unit = Unit({}, {
                                Op(JSOP_TRY, -1, 3),
                                Int(1),
                                Op(JSOP_THROW),
                                Op(JSOP_FINALLY),
                                Int(2),
                                Op(JSOP_RETURN),
                                Op(JSOP_POP_FINALLY),
                                Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_RETURNED);
  EXPECT_EQ(ResultInt(), 2);
}

TEST_F(InterpTest, UncaughtThrowLeavesTheValue) {
  // function thrower() { throw 7 } thrower(); never = 1
  MemHandle thrower =
      Unit({JS_CODE_FUNCTION, "thrower"}, {Int(7), Op(JSOP_THROW), Op(JSOP_END_OF_CODE)});
  // The assignment behind the call is a marker: it would create the global never if the caller
  // went on after the exception.
  MemHandle unit = Unit(
      {JS_CODE_FUNCTION, nullptr, {}, {}, {thrower}},
      {LeftId("thrower"), Call(0), LeftId("never"), Int(1), Op(JSOP_ASSIGN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_UNCAUGHT);
  JsValue value;
  // The call returns the same state that the context holds and stores the thrown value in its last
  // argument. The value arrives as thrown, an int 7, and is not wrapped in an error object.
  EXPECT_EQ(Js_GetContextResult(ctx, &value), JS_STATE_UNCAUGHT);
  EXPECT_EQ(value.tag, JS_TAG_INT);
  EXPECT_EQ(value.word, 7);
  // -99999 is what GlobalInt gives when the assignment has not happened; it would be 1 otherwise.
  EXPECT_EQ(GlobalInt("never"), -99999);
  // The exception passed through two calls without a handler, and the frames of both are gone.
  EXPECT_EQ(ctx->frames.count, 0);
}

// A name inside a with block is looked up in the object first. The object has a but not b, so the
// assignment to a changes the object while b becomes a global. The second block is left by the
// return, without a JSOP_POP_WITH, so the return itself has to remove the block's frame.
TEST_F(InterpTest, WithBlocks) {
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  JsValue one = Js_Int(1);
  Js_DefineProperty(ctx, o, "a", 1, &one, 0);
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // with (o) { a = a + 4; b = 2 } with (o) { return a * 10 + b }
  MemHandle unit =
      Unit({}, {
                   Id("o"),       Op(JSOP_WITH),   LeftId("a"),       Id("a"),
                   Int(4),        Op(JSOP_ADD),    Op(JSOP_ASSIGN),   LeftId("b"),
                   Int(2),        Op(JSOP_ASSIGN), Op(JSOP_POP_WITH), Id("o"),
                   Op(JSOP_WITH), Id("a"),         Int(10),           Op(JSOP_MUL),
                   Id("b"),       Op(JSOP_ADD),    Op(JSOP_RETURN),   Op(JSOP_END_OF_CODE),
               });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // a is 1 + 4 = 5 and b is 2, found outside the object: 5 * 10 + 2.
  EXPECT_EQ(ResultInt(), 52);
  JsValue a;
  // The object's own lock was given back earlier, and this handle is still usable because the
  // global o refers to the object.
  Js_GetPropertyByName(ctx, o, "a", 1, &a);
  EXPECT_EQ(a.word, 5);
  EXPECT_EQ(GlobalInt("b"), 2);  // unresolved inside with: a global
  EXPECT_EQ(ctx->frames.count, 0);
}

// JSOP_GETPROP at 7 puts the next name into k, or goes to 22 and leaves the loop's block when no
// name is left. The continue at 12 jumps back to 7 and stays inside the block, so it needs no
// count. The break at 17 leaves the block and carries a 1.
TEST_F(InterpTest, ForInWithBreakAndContinue) {
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  // The expected text depends on the names being visited in the order they are defined here. The
  // attribute 0 leaves them enumerable.
  for (const char* name : {"x", "y", "z", "w"}) {
    JsValue v = Js_Int(1);
    Js_DefineProperty(ctx, o, name, 1, &v, 0);
  }
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // s = ""; for (k in o) { if (k === "y") continue; if (k === "w") break; s += k } return s
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"k", "s"}}, {
                                                            LeftId("s"),
                                                            Text(""),
                                                            Op(JSOP_ASSIGN),
                                                            Op(JSOP_FOR),  // 0
                                                            LeftId("k"),
                                                            Id("o"),
                                                            Op(JSOP_FORIN),           // 4
                                                            Op(JSOP_GETPROP, 22, 1),  // 7
                                                            Id("k"),
                                                            Text("y"),
                                                            Op(JSOP_STRICT_EQ),
                                                            Op(JSOP_JF, 13),  // 8
                                                            Op(JSOP_JMP, 7),  // 12: continue
                                                            Id("k"),
                                                            Text("w"),
                                                            Op(JSOP_STRICT_EQ),
                                                            Op(JSOP_JF, 18),      // 13
                                                            Op(JSOP_JMP, 22, 1),  // 17: break
                                                            LeftId("s"),
                                                            Id("k"),
                                                            Op(JSOP_ADD_ASSIGN),  // 18
                                                            Op(JSOP_JMP, 7),      // 21
                                                            Id("s"),
                                                            Op(JSOP_RETURN),
                                                            Op(JSOP_END_OF_CODE),  // 22
                                                        });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // x is added, y is skipped, z is added, and w ends the loop before it can be added.
  EXPECT_EQ(ResultText(), "xz");
  EXPECT_EQ(ctx->frames.count, 0);
  // The loop's locks went with its frame.
  EXPECT_EQ(Js_ObjectRecord(&rt, o)->lock, 0);
}

// The arguments object shares its elements with the named parameters, so writing arguments[0]
// changes a. JSOP_MEMBER_REF leaves a reference that the assignment can write through, while
// JSOP_GETMEMBER reads the value.
TEST_F(InterpTest, ArgumentsAliasAndLength) {
  // function f(a) { arguments[0] = 5; return a * 10 + arguments.length } return f(1, 2, 3)
  MemHandle f = Unit({JS_CODE_FUNCTION, "f", {"a"}}, {
                                                         Id("arguments"),
                                                         Int(0),
                                                         Op(JSOP_MEMBER_REF),
                                                         Int(5),
                                                         Op(JSOP_ASSIGN),
                                                         Id("a"),
                                                         Int(10),
                                                         Op(JSOP_MUL),
                                                         Id("arguments"),
                                                         LeftId("length"),
                                                         Op(JSOP_GETMEMBER),
                                                         Op(JSOP_ADD),
                                                         Op(JSOP_RETURN),
                                                         Op(JSOP_END_OF_CODE),
                                                     });
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {}, {f}},
           {LeftId("f"), Int(1), Int(2), Int(3), Call(3), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // a is 5 after the write, and length counts the 3 arguments passed, not the one parameter
  // declared: 5 * 10 + 3.
  EXPECT_EQ(ResultInt(), 53);
}

// A unit of kind JS_CODE_EXPRESSION becomes a function object when Function(...) runs, and
// captures the scope active at that moment. Its name can be used inside its own body, which lets
// fib call itself, but it is not bound in the surrounding function.
TEST_F(InterpTest, ClosuresAndNamedFunctionExpressions) {
  // function make() { var n = 0; return function () { n = n + 1; return n } }
  MemHandle inner =
      Unit({JS_CODE_EXPRESSION}, {LeftId("n"), Id("n"), Int(1), Op(JSOP_ADD), Op(JSOP_ASSIGN),
                                  Id("n"), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  // n is a local of make, which has returned by the time the inner function runs. Its activation
  // has to live on as long as the closure does.
  MemHandle make = Unit({JS_CODE_FUNCTION, "make", {}, {"n"}, {inner}},
                        {LeftId("n"), Int(0), Op(JSOP_ASSIGN), Function(inner), Op(JSOP_RETURN),
                         Op(JSOP_END_OF_CODE)});
  // var g = function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2) }
  MemHandle fib = Unit({JS_CODE_EXPRESSION, "fib", {"k"}}, {
                                                               Id("k"),
                                                               Int(2),
                                                               Op(JSOP_LT),
                                                               Op(JSOP_COND, 6),
                                                               Id("k"),
                                                               Op(JSOP_JUMP_ELSE, 17),
                                                               LeftId("fib"),
                                                               Id("k"),
                                                               Int(1),
                                                               Op(JSOP_SUB),
                                                               Call(1),
                                                               LeftId("fib"),
                                                               Id("k"),
                                                               Int(2),
                                                               Op(JSOP_SUB),
                                                               Call(1),
                                                               Op(JSOP_ADD),
                                                               Op(JSOP_RETURN),
                                                               Op(JSOP_END_OF_CODE),
                                                           });
  // c = make(); c(); return c() * 1000 + g(10) + typeof fib
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"c", "g"}, {make, fib}}, {
                                                                         LeftId("c"),
                                                                         LeftId("make"),
                                                                         Call(0),
                                                                         Op(JSOP_ASSIGN),
                                                                         LeftId("g"),
                                                                         Function(fib),
                                                                         Op(JSOP_ASSIGN),
                                                                         LeftId("c"),
                                                                         Call(0),
                                                                         LeftId("c"),
                                                                         Call(0),
                                                                         Int(1000),
                                                                         Op(JSOP_MUL),
                                                                         LeftId("g"),
                                                                         Int(10),
                                                                         Call(1),
                                                                         Op(JSOP_ADD),
                                                                         LeftId("fib"),
                                                                         Op(JSOP_TYPEOF, 1),
                                                                         Op(JSOP_ADD),
                                                                         Op(JSOP_RETURN),
                                                                         Op(JSOP_END_OF_CODE),
                                                                     });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // The two calls of c share one n, so the second gives 2, and g(10) is 55: 2 * 1000 + 55. The
  // typeof finds no fib out here and adds "undefined".
  EXPECT_EQ(ResultText(), "2055undefined");
}

// The first operand of JSOP_NEW is the number of arguments. P has no return, so the new object is
// the result. R returns an object, which replaces the one made for it.
TEST_F(InterpTest, ConstructorsAndInstanceof) {
  // function P(x) { this.x = x }  function R() { return other }
  MemHandle p =
      Unit({JS_CODE_FUNCTION, "P", {"x"}}, {Op(JSOP_THIS), LeftId("x"), Op(JSOP_MEMBER_REF),
                                            Id("x"), Op(JSOP_ASSIGN), Op(JSOP_END_OF_CODE)});
  MemHandle r = Unit({JS_CODE_FUNCTION, "R"}, {Id("other"), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject other = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  SetGlobal("other", Js_ObjectValue(&rt, other));
  Js_AdjustLock(&rt, other, -1);
  // o = new P(7); return o.x * 100 + (o instanceof P) * 10 + (new R === other)
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {"o"}, {p, r}}, {
                                                                            LeftId("o"),
                                                                            LeftId("P"),
                                                                            Int(7),
                                                                            Op(JSOP_NEW, 1, 0, 1),
                                                                            Op(JSOP_ASSIGN),
                                                                            Id("o"),
                                                                            LeftId("x"),
                                                                            Op(JSOP_GETMEMBER),
                                                                            Int(100),
                                                                            Op(JSOP_MUL),
                                                                            Id("o"),
                                                                            Id("P"),
                                                                            Op(JSOP_INSTANCEOF),
                                                                            Int(10),
                                                                            Op(JSOP_MUL),
                                                                            Op(JSOP_ADD),
                                                                            LeftId("R"),
                                                                            Op(JSOP_NEW, 0, 0, 1),
                                                                            Id("other"),
                                                                            Op(JSOP_STRICT_EQ),
                                                                            Op(JSOP_ADD),
                                                                            Op(JSOP_RETURN),
                                                                            Op(JSOP_END_OF_CODE),
                                                                        });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // o.x is 7, o is an instance of P, and new R gives other itself: 7 * 100 + 1 * 10 + 1.
  EXPECT_EQ(ResultInt(), 711);
}

// Adds a way to build objects whose conversion to a primitive runs script code. An operator that
// meets such an operand has to call a method in the middle of its work and then continue with the
// value it returned.
class ConversionTest : public InterpTest {
 protected:
  // An object whose valueOf and toString are script functions with these
  // bodies (an empty body leaves the method out).
  void MakeObject(const char* name, std::vector<JsInstruction> value_of,
                  std::vector<JsInstruction> to_string) {
    JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
    // The object is published under its name before the methods are made. From then on the global
    // keeps it alive, so its handle stays usable through the allocations in the loop.
    SetGlobal(name, Js_ObjectValue(&rt, o));
    Js_AdjustLock(&rt, o, -1);
    const char* methods[2] = {"valueOf", "toString"};
    // Runs parallel to the array of names, so index i selects a method and its body. The bodies
    // are parameters passed by value, which makes it harmless to append to them below.
    std::vector<JsInstruction>* bodies[2] = {&value_of, &to_string};
    for (int i = 0; i < 2; ++i) {
      // Has to come before the two appends, because afterwards no body would be empty and an
      // omitted method would exist as one that returns without a value.
      if (bodies[i]->empty()) continue;
      bodies[i]->push_back(Op(JSOP_RETURN));
      bodies[i]->push_back(Op(JSOP_END_OF_CODE));
      JsObject f = FunctionOf(Unit({JS_CODE_EXPRESSION}, *bodies[i]));
      JsValue value = Js_ObjectValue(&rt, f);
      // Not enumerable, so the methods would not turn up in a for-in over the object.
      Js_DefineProperty(ctx, o, methods[i], Str_Length(methods[i]), &value, JS_ATTR_DONT_ENUM);
      // The object refers to the function now, so the lock from its creation can go.
      Js_AdjustLock(&rt, f, -1);
    }
  }
};

TEST_F(ConversionTest, ObjectOperandsCallTheirMethods) {
  MakeObject("number", {Int(42)}, {});
  // Its valueOf returns the object itself, which is no primitive, so the conversion has to go on
  // to toString.
  MakeObject("selfish", {Op(JSOP_THIS)}, {Text("s")});
  // Both methods return the object, so there is no primitive to be had and the operator has to
  // throw.
  MakeObject("stubborn", {Op(JSOP_THIS)}, {Op(JSOP_THIS)});
  MakeObject("bare", {}, {});
  EXPECT_EQ(Evaluate({Id("number"), Int(1), Op(JSOP_ADD)}), "43");
  // The object is the right operand here and the left one in the line before, so the conversion is
  // checked for both positions.
  EXPECT_EQ(Evaluate({Int(2), Id("number"), Op(JSOP_MUL)}), "84");
  EXPECT_EQ(Evaluate({Id("number"), Op(JSOP_NEG)}), "-42");
  EXPECT_EQ(Evaluate({Id("number"), Int(42), Op(JSOP_EQ)}), "true");
  EXPECT_EQ(Evaluate({Id("selfish"), Int(1), Op(JSOP_ADD)}), "s1");  // valueOf gave an object
  EXPECT_EQ(Evaluate({Id("stubborn"), Int(2), Op(JSOP_MUL)}), "throws <no message>");
  EXPECT_EQ(Evaluate({Id("bare"), Int(2), Op(JSOP_MUL)}), "throws <no message>");
  // x = number; x += 1 converts the fetched value too.
  EXPECT_EQ(Evaluate({LeftId("x"), Id("number"), Op(JSOP_ASSIGN), LeftId("x"), Int(1),
                      Op(JSOP_ADD_ASSIGN)}),
            "43");
  // Relies on the global x that the previous evaluation left at 43, so these two checks have to
  // stay in this order.
  EXPECT_EQ(Evaluate({LeftId("x"), Op(JSOP_PRE_INC)}), "44");
  EXPECT_EQ(Evaluate({Id("number"), LeftId("valueOf"), Op(JSOP_GETMEMBER), Op(JSOP_TYPEOF)}),
            "function");
}

// JSOP_OR and JSOP_AND keep the value that decides the expression and jump over the other operand;
// otherwise they drop it and go on. JSOP_CASE compares with the switch value below it and leaves
// that value there after a mismatch, which is why the 2 is pushed once for both cases. The jump at
// 20 is the default, taken when no case matched.
TEST_F(InterpTest, LogicalOperatorsAndSwitch) {
  // r = (0 || "a") + (1 && 2) + (null ? 1 : 3);
  // switch (2) { case 1: r += "x"; case 2: r += "y"; default: r += "z" } return r
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {"r"}}, {
                                                                    LeftId("r"),
                                                                    Int(0),
                                                                    Op(JSOP_OR, 4),
                                                                    Text("a"),  // 0
                                                                    Int(1),
                                                                    Op(JSOP_AND, 7),
                                                                    Int(2),
                                                                    Op(JSOP_ADD),  // 4
                                                                    Op(JSOP_NULL),
                                                                    Op(JSOP_COND, 12),
                                                                    Int(1),
                                                                    Op(JSOP_JUMP_ELSE, 13),  // 8
                                                                    Int(3),
                                                                    Op(JSOP_ADD),
                                                                    Op(JSOP_ASSIGN),  // 12
                                                                    Int(2),
                                                                    Int(1),
                                                                    Op(JSOP_CASE, 21),
                                                                    Int(2),
                                                                    Op(JSOP_CASE, 24),  // 15
                                                                    Op(JSOP_JMP, 27),   // 20
                                                                    LeftId("r"),
                                                                    Text("x"),
                                                                    Op(JSOP_ADD_ASSIGN),  // 21
                                                                    LeftId("r"),
                                                                    Text("y"),
                                                                    Op(JSOP_ADD_ASSIGN),  // 24
                                                                    LeftId("r"),
                                                                    Text("z"),
                                                                    Op(JSOP_ADD_ASSIGN),  // 27
                                                                    Id("r"),
                                                                    Op(JSOP_RETURN),
                                                                    Op(JSOP_END_OF_CODE),  // 30
                                                                });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  // "a" + 2 + 3 is joined from the left and gives "a23". The second case matches and goes to 24,
  // and control then falls through to the default, so y and z are added but x is not.
  EXPECT_EQ(ResultText(), "a23yz");
}

// JSOP_INIT_PROP consumes a key and a value but leaves the object on the stack, so the second
// property follows without another Id("o"). The last "a" in o looks again after the delete, to
// show that the property is really gone and not just reported as deleted.
TEST_F(InterpTest, InitPropertyAndMembers) {
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // o.a = 1 via ".=2"; o["b"] = 2 via a name key; return o.a + o.b + ("a" in o) + delete o.a
  MemHandle unit = Unit({}, {
                                Id("o"),
                                Named(JSOP_DOTID, "a"),
                                Int(1),
                                Op(JSOP_INIT_PROP),
                                Text("b"),
                                Int(2),
                                Op(JSOP_INIT_PROP),
                                Op(JSOP_VAR),
                                Id("o"),
                                LeftId("a"),
                                Op(JSOP_GETMEMBER),
                                Id("o"),
                                Text("b"),
                                Op(JSOP_GETMEMBER),
                                Op(JSOP_ADD),
                                Text("a"),
                                Id("o"),
                                Op(JSOP_IN),
                                Op(JSOP_ADD),
                                Id("o"),
                                LeftId("a"),
                                Op(JSOP_MEMBER_REF),
                                Op(JSOP_DELETE, 1),
                                Op(JSOP_ADD),
                                Text("a"),
                                Id("o"),
                                Op(JSOP_IN),
                                Op(JSOP_ADD),
                                Op(JSOP_RETURN),
                                Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 5);  // 1 + 2 + true + true + false
}

}  // namespace

// A host read that must wait suspends the frame; the instruction runs again
// on the next slice and the script sees only the final value. A host's new
// text read by typeof is dropped, not kept.
int g_busy_reads = 0;

// The return value tells whether the hook answered for the name: 1 for busy and text, 0 for
// others. A read that has to wait also returns 1, after it has asked for the suspension.
int BusyHostGet(ScriptContext* context, JsObject, StrAtom name, JsValue* out) {
  *out = Js_Undefined();
  if (std::strcmp(Str_AtomText(name), "busy") == 0) {
    // Counts each attempt, the repeated ones included. Attempts 1 and 2 suspend and the third
    // delivers the text.
    if (++g_busy_reads < 3) {
      Js_SuspendNative(context);
      return 1;
    }
    // Makes a new string for this read, held by no property, so the reader of the value is
    // responsible for it.
    Js_MakeStringValue(out, Js_NewStringFromCString("ready"));
    return 1;
  }
  if (std::strcmp(Str_AtomText(name), "text") == 0) {
    Js_MakeStringValue(out, Js_NewStringFromCString("new text"));
    return 1;
  }
  return 0;
}

TEST_F(InterpTest, HostReadsThatMustWaitRunAgain) {
  static JsClassOps host_class = js_object_class;
  host_class.class_number = 13;
  host_class.get = BusyHostGet;
  JsObject host = Js_NewObject(ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, host, &host_class);
  SetGlobal("host", Js_ObjectValue(&rt, host));
  Js_AdjustLock(&rt, host, -1);
  // The counter is shared by the whole program, so it is set back before the attempts are counted.
  g_busy_reads = 0;
  // The instruction starts over after each suspension, so its operands must still be on the stack
  // at that point. The undefined that the hook stored while waiting must not become the result.
  EXPECT_EQ(Evaluate({Id("host"), Text("busy"), Op(JSOP_GETMEMBER)}), "ready");
  // Two suspended attempts and the one that succeeded. A higher count would mean that the finished
  // read had been repeated.
  EXPECT_EQ(g_busy_reads, 3);
  // JSOP_MEMBER_REF leaves a reference, so the read happens inside typeof, which needs the type of
  // the new text and not the text itself.
  EXPECT_EQ(Evaluate({Id("host"), Text("text"), Op(JSOP_MEMBER_REF), Op(JSOP_TYPEOF, 1)}),
            "string");
}
