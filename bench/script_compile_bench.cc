// The compiler's throughput on a generated page-sized script (functions,
// loops, object literals, strings and operators): tokenising alone, the
// whole compilation, and compiling and running it once. Bytes per second
// are the source bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "base/mem.h"
#include "script/code.h"
#include "script/codegen.h"
#include "script/lexer.h"
#include "tools/script/shell.h"

namespace {

// Three benchmarks push one shared source text through successively more of the engine: tokens
// only, then code, then execution. Each opens its shell and fetches the text before the timed loop
// and closes the shell after it, so neither cost is measured. What an iteration produces is
// released inside the loop, which makes the release part of the time.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// About 40 KB of ordinary script.
const std::string& Source() {
  // Built on the first call and kept for the program's life, so the returned reference stays valid
  // and later callers get the same text.
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) {
      std::string n = std::to_string(i);
      s += "function f" + n + "(a, b) {\n  var o = {x: a, 'y': b, z: " + n + "};\n";
      // With a equal to i, the loop breaks at once for f0, while from f3 on it runs all three
      // rounds and adds -1 + 1 + 3 = 3 to z.
      s += "  for (var k = 0; k < 3; k++) { if (o.x > k) o.z += k * 2 - 1; else break; }\n";
      // The doubled backslash leaves an escape for the script's own lexer to decode. For i = 7 the
      // numbers add first, 7 + 2 = 9, and the rest joins on as text.
      s += "  return o.x + o.y + \"text " + n + "\\n\" + (a ? b : -1);\n}\n";
      // No semicolon ends this statement, so the compiler has to supply one at the line break
      // after the comment.
      s += "var v" + n + " = f" + n + "(" + n + ", 2) // comment\n";
    }
    return s;
  }();
  return text;
}

void BM_Tokenize(benchmark::State& state) {
  ScriptShell shell;
  Shell_Open(&shell, 0);
  const std::string& s = Source();
  for (auto _ : state) {
    JsTokenList list;
    benchmark::DoNotOptimize(
        Js_Tokenize(shell.context, &list, s.data(), static_cast<int32_t>(s.size()), 1, 31));
    Js_FreeTokens(&list);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
  Shell_Close(&shell);
}
BENCHMARK(BM_Tokenize);

void BM_Compile(benchmark::State& state) {
  ScriptShell shell;
  Shell_Open(&shell, 0);
  const std::string& s = Source();
  for (auto _ : state) {
    MemHandle code = Js_CompileSource(shell.context, s.data(), static_cast<int32_t>(s.size()), 1,
                                      JS_CODE_GLOBAL);
    benchmark::DoNotOptimize(code);
    // Drops the reference from the compilation, so compiled code does not pile up over the
    // iterations.
    Js_AdjustCodeRef(code, -1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
  Shell_Close(&shell);
}
BENCHMARK(BM_Compile);

void BM_CompileAndRun(benchmark::State& state) {
  ScriptShell shell;
  Shell_Open(&shell, 0);
  const std::string& s = Source();
  char out[64];
  char name[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Shell_Run(&shell, s.data(), static_cast<int32_t>(s.size()),
                                       JS_CODE_GLOBAL, out, sizeof out, name, sizeof name));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
  Shell_Close(&shell);
}
BENCHMARK(BM_CompileAndRun);

}  // namespace
