// The built-in classes over whole scripts: an insertion sort of numbers
// compared as strings, a sort with a script comparator, a join, number
// texts and Math calls. Each iteration compiles and runs the script afresh
// in one shell.
#include <benchmark/benchmark.h>

#include <string>

#include "base/mem.h"
#include "script/code.h"
#include "tools/script/shell.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// Runs `source` once per iteration; the array size is the argument.
void RunScript(benchmark::State& state, const std::string& body) {
  ScriptShell shell;
  if (!Shell_Open(&shell, 0)) {
    state.SkipWithError("the engine did not start");
    return;
  }
  shell.max_slices = 1 << 30;
  std::string source = "var n = " + std::to_string(state.range(0)) +
                       ", a = []; for (var i = 0; i < n; i++) a[i] = (i * 7919) % n;\n" + body;
  char out[256];
  char name[64];
  for (auto _ : state) {
    int r = Shell_Run(&shell, source.data(), static_cast<int32_t>(source.size()), JS_CODE_GLOBAL,
                      out, sizeof out, name, sizeof name);
    if (r != SHELL_DONE) state.SkipWithError(out);
  }
  Shell_Close(&shell);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortAsStrings(benchmark::State& state) {
  RunScript(state, "a.sort();");
}
BENCHMARK(BM_SortAsStrings)->Arg(100)->Arg(400);

void BM_SortWithComparator(benchmark::State& state) {
  RunScript(state, "a.sort(function (x, y) { return x - y; });");
}
BENCHMARK(BM_SortWithComparator)->Arg(100)->Arg(400);

void BM_Join(benchmark::State& state) {
  RunScript(state, "var s = a.join('-');");
}
BENCHMARK(BM_Join)->Arg(1000)->Arg(10000);

void BM_NumberTexts(benchmark::State& state) {
  RunScript(state,
            "for (var i = 0; i < n; i++) { var x = i / 7; x.toString(); x.toFixed(3); "
            "x.toPrecision(5); }");
}
BENCHMARK(BM_NumberTexts)->Arg(1000);

void BM_Math(benchmark::State& state) {
  RunScript(state,
            "var t = 0; for (var i = 0; i < n; i++) t += Math.sqrt(i) + Math.floor(i / 3) + "
            "Math.max(i, 5);");
}
BENCHMARK(BM_Math)->Arg(1000);

}  // namespace
