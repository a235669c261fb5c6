#include "script/interp.h"

#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/script_test.h"

namespace {

using InterpTest = EngineTest;

TEST_F(InterpTest, AssignmentsAndOperators) {
  // x = 1; x += 2; y = x * 10; y++; return -y + (x < y) — the globals are
  // made by assignment to undeclared names.
  MemHandle unit = Unit({}, {
                                LeftId("x"), Int(1), Op(JSOP_ASSIGN),
                                LeftId("x"), Int(2), Op(JSOP_ADD_ASSIGN),
                                LeftId("y"), Id("x"), Int(10), Op(JSOP_MUL), Op(JSOP_ASSIGN),
                                LeftId("y"), Op(JSOP_POST_INC),
                                Id("y"), Op(JSOP_NEG), Id("x"), Id("y"), Op(JSOP_LT), Op(JSOP_ADD),
                                Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_RETURNED);
  EXPECT_EQ(ResultInt(), -30);
  EXPECT_EQ(GlobalInt("x"), 3);
  EXPECT_EQ(GlobalInt("y"), 31);
}

TEST_F(InterpTest, EndOfFunctionCodeReturnsUndefined) {
  MemHandle unit = Unit({}, {Int(5), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_NORMAL);
  EXPECT_EQ(ResultText(), "undefined");
  EXPECT_FALSE(Js_ContextIsRunning(ctx));
}

TEST_F(InterpTest, CallsAndRecursion) {
  // function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
  MemHandle fact = Unit({JS_CODE_FUNCTION, "fact", {"n"}},
                        {
                            Id("n"), Int(1), Op(JSOP_LE), Op(JSOP_JF, 6), Int(1), Op(JSOP_RETURN),
                            Id("n"), LeftId("fact"), Id("n"), Int(1), Op(JSOP_SUB), Call(1),
                            Op(JSOP_MUL), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
                        });
  // function add(a, b) { return a + b; } return fact(10) + add(2, 3, 4) + add(1);
  MemHandle add = Unit({JS_CODE_FUNCTION, "add", {"a", "b"}},
                       {Id("a"), Id("b"), Op(JSOP_ADD), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  MemHandle unit = Unit({JS_CODE_GLOBAL, nullptr, {}, {}, {fact, add}},
                        {
                            LeftId("result"),
                            LeftId("fact"), Int(10), Call(1),
                            LeftId("add"), Int(2), Int(3), Int(4), Call(3), Op(JSOP_ADD),
                            LeftId("add"), Int(1), Call(1), Op(JSOP_TYPEOF), Op(JSOP_ADD),
                            Op(JSOP_ASSIGN), Op(JSOP_END_OF_CODE),
                        });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_NORMAL);
  JsValue result;
  Js_GetPropertyByName(ctx, Global(), "result", 6, &result);
  ASSERT_EQ(result.tag, JS_TAG_STRING);
  EXPECT_STREQ(Js_StringText(result.string), "3628805number");  // 1 + undefined is NaN
  EXPECT_EQ(ctx->frames.count, 0);
  EXPECT_EQ(ctx->stack.count, 0);
}

TEST_F(InterpTest, CallErrors) {
  struct Case {
    std::vector<JsInstruction> code;
    const char* message;
  };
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
    std::vector<JsInstruction> code = c.code;
    code.push_back(Op(JSOP_END_OF_CODE));
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    EXPECT_EQ(Run(Unit({}, code)), JS_RUN_DONE) << c.message;
    EXPECT_EQ(ctx->state, JS_STATE_UNCAUGHT) << c.message;
    EXPECT_EQ(ErrorMessage(), c.message);
    Js_ClearCompletionValue(ctx);
  }
}

TEST_F(InterpTest, TypeofAndDeleteOfUndeclaredNames) {
  // typeof nowhere + typeof 1; delete nowhere
  MemHandle unit = Unit({}, {
                                LeftId("nowhere"), Op(JSOP_TYPEOF, 1), Int(1), Op(JSOP_TYPEOF),
                                Op(JSOP_ADD), LeftId("nowhere"), Op(JSOP_DELETE, 1), Op(JSOP_ADD),
                                Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultText(), "undefinednumbertrue");
}

TEST_F(InterpTest, DeepRecursionEndsAtTheFrameLimit) {
  // function f() { return f(); } f();
  MemHandle f = Unit({JS_CODE_FUNCTION, "f"},
                     {LeftId("f"), Call(0), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  MemHandle unit = Unit({JS_CODE_GLOBAL, nullptr, {}, {}, {f}},
                        {LeftId("f"), Call(0), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit, 1000), JS_RUN_ABORTED);
  EXPECT_EQ(ctx->state, JS_STATE_ABORTED);
  EXPECT_EQ(ctx->frames.count, JS_MAX_SAVED_FRAMES + 1);
  Js_DestroyContext(ctx);  // the host ends an aborted script
  ctx = nullptr;
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  EXPECT_LT(rt.heap.live, 10);  // the activations went with the frames
}

TEST_F(InterpTest, TopLevelReturnAbortsTheScript) {
  MemHandle unit = Unit({JS_CODE_GLOBAL}, {Int(1), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_ABORTED);
  EXPECT_EQ(ctx->state, JS_STATE_ABORTED);
}

TEST_F(InterpTest, UnknownInstructionsAndWildJumpsAbort) {
  const std::vector<std::vector<JsInstruction>> programs = {
      {Op(JSOP_K_IF)},
      {Op(JSOP_JMP, 1000)},
      {Op(JSOP_ADD)},
      {Op(200)},
      {Op(JSOP_POP_WITH)},
      {Op(JSOP_CATCH)},
      {Int(1)},  // runs off the end
  };
  for (const auto& program : programs) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
    EXPECT_EQ(Run(Unit({}, program)), JS_RUN_ABORTED);
    Js_ResetContext(ctx);
  }
}

// The loop `for (i = 0; i < n; i++) ;` takes n backward jumps.
std::vector<JsInstruction> CountingLoop(int32_t n) {
  return {
      EngineTest::LeftId("i"),        EngineTest::Int(0),           EngineTest::Op(JSOP_ASSIGN),
      EngineTest::Id("i"),            EngineTest::Int(n),           EngineTest::Op(JSOP_LT),
      EngineTest::Op(JSOP_JF, 11),    EngineTest::LeftId("i"),      EngineTest::Op(JSOP_POST_INC),
      EngineTest::Op(JSOP_JMP, 3),    EngineTest::Op(JSOP_VAR),     EngineTest::Id("i"),
      EngineTest::Op(JSOP_RETURN),    EngineTest::Op(JSOP_END_OF_CODE),
  };
}

TEST_F(InterpTest, StepLimitCountsBackwardJumps) {
  for (int32_t extra : {0, 1}) {
    ASSERT_EQ(Js_PrepareContext(ctx), 1);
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

TEST_F(InterpTest, QuotaSlicesTheWork) {
  // Every clock read moves the test clock by 1 ms.
  g_fake_tick_step = 1;
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {"i"}}, CountingLoop(20));
  int slices = 0;
  EXPECT_EQ(Run(unit, 0, &slices), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 20);
  // A quota of 0 still runs one instruction per call: 3 + 20 * 7 + 6.
  EXPECT_EQ(slices, 149);
  ASSERT_EQ(Js_PrepareContext(ctx), 1);
  int longer = 0;
  EXPECT_EQ(Run(unit, 9, &longer), JS_RUN_DONE);
  EXPECT_EQ(longer, (149 + 9) / 10);  // ten instructions per 9 ms slice
}

TEST_F(InterpTest, ThrowCatchFinally) {
  // try { throw 1 } catch (e) { r = e + 10 } finally { r = r * 2 } return r
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"r"}},
           {
               Op(JSOP_TRY, 3, 9), Int(1), Op(JSOP_THROW),
               Named(JSOP_CATCH, "e"), LeftId("r"), Id("e"), Int(10), Op(JSOP_ADD), Op(JSOP_ASSIGN),
               Op(JSOP_FINALLY), LeftId("r"), Id("r"), Int(2), Op(JSOP_MUL), Op(JSOP_ASSIGN),
               Op(JSOP_POP_FINALLY), Id("r"), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
           });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 22);
  EXPECT_EQ(ctx->frames.count, 0);
}

TEST_F(InterpTest, FinallyRunsWhenTheTryBlockReturns) {
  // function g() { try { return 1 } finally { log = 5 } } return g() * 10 + log
  MemHandle g = Unit({JS_CODE_FUNCTION, "g"},
                     {
                         Op(JSOP_TRY, -1, 3), Int(1), Op(JSOP_RETURN),
                         Op(JSOP_FINALLY), LeftId("log"), Int(5), Op(JSOP_ASSIGN),
                         Op(JSOP_POP_FINALLY), Op(JSOP_END_OF_CODE),
                     });
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {}, {g}},
                        {LeftId("g"), Call(0), Int(10), Op(JSOP_MUL), Id("log"), Op(JSOP_ADD),
                         Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 15);
}

TEST_F(InterpTest, BreakOutOfTryRunsFinally) {
  // i = 0; count = 0;
  // for (;; i++) { try { if (i === 3) break; } finally { count++ } }
  // return count * 100 + i
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"i", "count"}},
           {
               LeftId("i"), Int(0), Op(JSOP_ASSIGN), LeftId("count"), Int(0), Op(JSOP_ASSIGN),
               Op(JSOP_TRY, -1, 12),                                          // 6
               Id("i"), Int(3), Op(JSOP_STRICT_EQ), Op(JSOP_JF, 12),          // 7
               Op(JSOP_JMP, 19, 1),                                           // 11: break
               Op(JSOP_FINALLY), LeftId("count"), Op(JSOP_POST_INC),          // 12
               Op(JSOP_POP_FINALLY), LeftId("i"), Op(JSOP_POST_INC),          // 15
               Op(JSOP_JMP, 6),                                               // 18
               Id("count"), Int(100), Op(JSOP_MUL), Id("i"), Op(JSOP_ADD),    // 19
               Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
           });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 403);
  EXPECT_EQ(ctx->stack.count, 0);
}

TEST_F(InterpTest, ThrowInsideCatchRunsFinallyThenPropagates) {
  // try { try { throw 1 } catch (e) { throw 2 } finally { f = 1 } } catch (x) { r = x }
  // return r * 10 + f
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"r", "f"}},
           {
               Op(JSOP_TRY, 12, 16),                                           // 0
               Op(JSOP_TRY, 4, 7), Int(1), Op(JSOP_THROW),                     // 1
               Named(JSOP_CATCH, "e"), Int(2), Op(JSOP_THROW),                 // 4
               Op(JSOP_FINALLY), LeftId("f"), Int(1), Op(JSOP_ASSIGN),         // 7
               Op(JSOP_POP_FINALLY),                                           // 11
               Named(JSOP_CATCH, "x"), LeftId("r"), Id("x"), Op(JSOP_ASSIGN),  // 12
               Op(JSOP_POP_FINALLY),                                           // 16
               Id("r"), Int(10), Op(JSOP_MUL), Id("f"), Op(JSOP_ADD), Op(JSOP_RETURN),
               Op(JSOP_END_OF_CODE),
           });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 21);
}

TEST_F(InterpTest, ReturnInFinallyReplacesTheThrow) {
  // try { throw 1 } finally { return 2 }
  MemHandle unit = Unit({}, {
                                Op(JSOP_TRY, -1, 3), Int(1), Op(JSOP_THROW),
                                Op(JSOP_FINALLY), Int(2), Op(JSOP_RETURN),
                                Op(JSOP_POP_FINALLY), Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_RETURNED);
  EXPECT_EQ(ResultInt(), 2);
}

TEST_F(InterpTest, UncaughtThrowLeavesTheValue) {
  // function thrower() { throw 7 } thrower(); never = 1
  MemHandle thrower =
      Unit({JS_CODE_FUNCTION, "thrower"}, {Int(7), Op(JSOP_THROW), Op(JSOP_END_OF_CODE)});
  MemHandle unit = Unit({JS_CODE_FUNCTION, nullptr, {}, {}, {thrower}},
                        {LeftId("thrower"), Call(0), LeftId("never"), Int(1), Op(JSOP_ASSIGN),
                         Op(JSOP_END_OF_CODE)});
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ctx->state, JS_STATE_UNCAUGHT);
  JsValue value;
  EXPECT_EQ(Js_GetContextResult(ctx, &value), JS_STATE_UNCAUGHT);
  EXPECT_EQ(value.tag, JS_TAG_INT);
  EXPECT_EQ(value.word, 7);
  EXPECT_EQ(GlobalInt("never"), -99999);
  EXPECT_EQ(ctx->frames.count, 0);
}

TEST_F(InterpTest, WithBlocks) {
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  JsValue one = Js_Int(1);
  Js_DefineProperty(ctx, o, "a", 1, &one, 0);
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // with (o) { a = a + 4; b = 2 } with (o) { return a * 10 + b }
  MemHandle unit = Unit({}, {
                                Id("o"), Op(JSOP_WITH),
                                LeftId("a"), Id("a"), Int(4), Op(JSOP_ADD), Op(JSOP_ASSIGN),
                                LeftId("b"), Int(2), Op(JSOP_ASSIGN),
                                Op(JSOP_POP_WITH),
                                Id("o"), Op(JSOP_WITH),
                                Id("a"), Int(10), Op(JSOP_MUL), Id("b"), Op(JSOP_ADD),
                                Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),
                            });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultInt(), 52);
  JsValue a;
  Js_GetPropertyByName(ctx, o, "a", 1, &a);
  EXPECT_EQ(a.word, 5);
  EXPECT_EQ(GlobalInt("b"), 2);  // unresolved inside with: a global
  EXPECT_EQ(ctx->frames.count, 0);
}

TEST_F(InterpTest, ForInWithBreakAndContinue) {
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  for (const char* name : {"x", "y", "z", "w"}) {
    JsValue v = Js_Int(1);
    Js_DefineProperty(ctx, o, name, 1, &v, 0);
  }
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // s = ""; for (k in o) { if (k === "y") continue; if (k === "w") break; s += k } return s
  MemHandle unit =
      Unit({JS_CODE_FUNCTION, nullptr, {}, {"k", "s"}},
           {
               LeftId("s"), Text(""), Op(JSOP_ASSIGN), Op(JSOP_FOR),         // 0
               LeftId("k"), Id("o"), Op(JSOP_FORIN),                         // 4
               Op(JSOP_GETPROP, 22, 1),                                      // 7
               Id("k"), Text("y"), Op(JSOP_STRICT_EQ), Op(JSOP_JF, 13),      // 8
               Op(JSOP_JMP, 7),                                              // 12: continue
               Id("k"), Text("w"), Op(JSOP_STRICT_EQ), Op(JSOP_JF, 18),      // 13
               Op(JSOP_JMP, 22, 1),                                          // 17: break
               LeftId("s"), Id("k"), Op(JSOP_ADD_ASSIGN),                    // 18
               Op(JSOP_JMP, 7),                                              // 21
               Id("s"), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE),               // 22
           });
  EXPECT_EQ(Run(unit), JS_RUN_DONE);
  EXPECT_EQ(ResultText(), "xz");
  EXPECT_EQ(ctx->frames.count, 0);
  // The loop's locks went with its frame.
  EXPECT_EQ(Js_ObjectRecord(&rt, o)->lock, 0);
}

}  // namespace
