// The interpreter's dispatch: a tight counting loop and a loop of calls,
// each run as a function over hand-assembled bytecode. Argument 0 runs on
// the port's engine clock (one clock read per instruction, as the
// interpreter does), 1 on a stand-in clock that costs nothing, which shows
// the dispatch alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "port/clock.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/opcodes.h"
#include "script/runtime.h"
#include "script/tests/bytecode.h"
#include "script/tests/fakes.h"

namespace {

// Measures how fast the interpreter steps through bytecode and makes calls. The heap is set up
// during static initialization, before a benchmark body runs. Each benchmark picks a clock, builds
// an Engine, has it assemble a unit out of Loop's instructions, and then times Run, which starts a
// call of that unit and interprets it to its end. The unit is built once, outside the timed loop,
// and its reference is given back while the engine still lives.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

JsInstruction Op(int op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
  return Bytecode_Op(op, a, b, c);
}

JsInstruction Named(int op, const char* name) {
  return Bytecode_Named(op, name);
}

struct Engine {
  ScriptRuntime rt{};
  ScriptEnvironment* env = nullptr;
  ScriptContext* ctx = nullptr;
  // Holds one reference for each Name call, repeats included; the destructor gives them back.
  std::vector<StrAtom> names;
  Engine() {
    Js_InitRuntime(&rt, nullptr);
    env = Js_NewEnvironment(&rt, 31);
    ctx = Js_NewContext(env);
    JsObject global = Js_NewPlainObject(ctx, JS_GEN_OLD);
    Js_SetGlobalObject(env, global);
    Js_AdjustLock(&rt, global, -1);
  }
  ~Engine() {
    // The runtime goes down before the atoms lose these references, so the names its code uses
    // stay valid until then.
    Js_TermRuntime(&rt);
    for (StrAtom name : names) Str_AtomAdjustRef(name, -1);
  }
  StrAtom Name(const char* text) {
    names.push_back(Str_AtomFromCStr(text));
    return names.back();
  }
  MemHandle Unit(const char* name, std::vector<const char*> params, std::vector<const char*> vars,
                 std::vector<MemHandle> nested, const std::vector<JsInstruction>& code) {
    MemHandle unit = Js_NewCode(&rt.words, JS_CODE_FUNCTION, nullptr);
    if (name != nullptr) Js_SetCodeName(unit, Name(name));
    for (const char* p : params) Js_AddCodeParam(unit, Name(p));
    for (const char* v : vars) Js_AddCodeVar(unit, Name(v));
    for (MemHandle f : nested) Js_AddCodeFunction(unit, f);
    for (const JsInstruction& i : code) Js_EmitInstruction(unit, &i);
    Js_FinishCode(unit);
    return unit;
  }
  // Runs the unit as the context's outermost call; answers the result.
  int32_t Run(MemHandle unit) {
    Js_PrepareContext(ctx);
    JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, unit, nullptr);
    Js_StartContextCall(ctx, env->global, f);
    Js_AdjustLock(&rt, f, -1);
    // The interpreter may hand back control before the script has ended; JS_RUN_AGAIN asks for
    // another call on the same context.
    while (Js_Interpret(ctx, 100) == JS_RUN_AGAIN) {
    }
    JsValue result;
    Js_GetContextResult(ctx, &result);
    return result.word;
  }
};

// for (i = 0; i < n; i++) s += i; return s  — 9 instructions an iteration.
std::vector<JsInstruction> Loop(int32_t n, std::vector<JsInstruction> body) {
  std::vector<JsInstruction> code = {
      Named(JSOP_LEFTID, "s"), Op(JSOP_INTEGER, 0), Op(JSOP_ASSIGN),
      Named(JSOP_LEFTID, "i"), Op(JSOP_INTEGER, 0), Op(JSOP_ASSIGN),
      Named(JSOP_ID, "i"),     Op(JSOP_INTEGER, n), Op(JSOP_LT),
  };
  // The index just past the loop: 9 set-up and test instructions, the JF itself, the body and 3
  // closing ones. With a body of 3 that is 9 + 1 + 3 + 3 = 16, where the load of s stands.
  int32_t exit = static_cast<int32_t>(code.size() + 1 + body.size() + 3);
  code.push_back(Op(JSOP_JF, exit));
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(Named(JSOP_LEFTID, "i"));
  code.push_back(Op(JSOP_POST_INC));
  // Index 6 is the load of i that opens the test. The two assignments before it take 0 to 5, so
  // adding anything there moves this target.
  code.push_back(Op(JSOP_JMP, 6));
  code.push_back(Named(JSOP_ID, "s"));
  code.push_back(Op(JSOP_RETURN));
  code.push_back(Op(JSOP_END_OF_CODE));
  return code;
}

constexpr int32_t kIterations = 100000;

// Puts the stand-in clock in for argument 1, and the port's back after.
struct ClockChoice {
  explicit ClockChoice(const benchmark::State& state) {
    if (state.range(0) == 1) Fake_InstallClock();
  }
  ~ClockChoice() { Port_SetClockSource(nullptr); }
};

void BM_TightLoop(benchmark::State& state) {
  // Declared before the engine, so it is destroyed after it and the engine's teardown still runs
  // on the chosen clock.
  ClockChoice clock(state);
  Engine e;
  MemHandle unit = e.Unit(
      nullptr, {}, {"i", "s"}, {},
      Loop(kIterations, {Named(JSOP_LEFTID, "s"), Named(JSOP_ID, "i"), Op(JSOP_ADD_ASSIGN)}));
  for (auto _ : state) benchmark::DoNotOptimize(e.Run(unit));
  state.SetItemsProcessed(state.iterations() * kIterations * 9);  // instructions
  Js_AdjustCodeRef(unit, -1);
}
BENCHMARK(BM_TightLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Calls(benchmark::State& state) {
  ClockChoice clock(state);
  Engine e;
  MemHandle id =
      e.Unit("id", {"x"}, {}, {}, {Named(JSOP_ID, "x"), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  // The body is s += id(i): the reference to s is pushed first and waits under the call, whose
  // result ADD_ASSIGN then adds.
  MemHandle unit =
      e.Unit(nullptr, {}, {"i", "s"}, {id},
             Loop(kIterations, {Named(JSOP_LEFTID, "s"), Named(JSOP_LEFTID, "id"),
                                Named(JSOP_ID, "i"), Op(JSOP_CALL, 1, 0, 1), Op(JSOP_ADD_ASSIGN)}));
  for (auto _ : state) benchmark::DoNotOptimize(e.Run(unit));
  state.SetItemsProcessed(state.iterations() * kIterations);  // calls
  Js_AdjustCodeRef(unit, -1);
  Js_AdjustCodeRef(id, -1);
}
BENCHMARK(BM_Calls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
