// Small ES3-era programs (string building, regular expressions, arithmetic
// loops, property access, recursion, calls and methods, numeric arrays,
// sorting, many live objects, string indexing, floating-point grids, big-number
// digit arithmetic, closures made and dropped) run by this engine and, side by side,
// by duktape and mujs; at the end each program's time under the other two
// engines is printed as a ratio to ours (above 1: ours is faster).
//
// Measured (release, a machine loaded to about 20: single runs move by a
// third; duktape's time over ours), before this round's mends and after the
// integer operators' own dispatch cases, the stores into locals and into
// records an object has, and the pools' page mark following the collected
// work (two runs each), then with compound assignments of integers in line
// as well (one run, beside a third run of the build before):
//   program           before          after       compound
//   bignum_multiply   0.45 0.42 0.42  0.50 0.52   0.58
//   recursion         0.54 0.80 0.80  0.92 0.86   0.83
//   sort_compare      0.79 0.86 0.92  0.84 0.91   0.86
//   string_index      0.69 0.83 0.84  0.85 0.79   0.84
//   methods           0.94 0.95 1.05  0.71 0.97   0.95
//   live_objects      0.64 0.64 0.63  0.78 0.37   0.66  (0.37 under a load
//                                                       spike: mujs's ratio
//                                                       halved with it)
//   calls             1.21 1.04 1.13  2.00 1.15   1.14
//   closures          1.75 1.35 1.51  2.59 2.88   2.17
//   float_grid        1.39 1.50 1.46  1.54 1.60   1.60
//   geometric mean    1.29 1.31 1.30  1.44 1.42   1.43
//
// Then locals found by the slot number their name instructions carry, plain
// assignments and steps of locals stored by slot, element reads by small
// index before the general operator path, the step limit checked at
// backward jumps, string wrappers made with their length record straight,
// and assignments of new properties to plain chains without the attribute
// walk. Wall times moved by half between runs at a load of about 20, so the
// instruction counts of single runs under callgrind (millions, the command
// -line runner, fixed work, duktape's own runner beside) say more:
//   program              before  after  duktape   (two bench runs, duktape/ours:
//   recursion (fib 20)     45.8   42.1     38.1    before 1.12 0.86, after 0.86 0.99)
//   bignum_multiply       147.8  105.3     71.8    (0.46 0.78 -> 0.62 0.93)
//   sort_compare           58.7   56.5     55.5    (1.55 1.15 -> 0.79 0.88)
//   sort, 20k, comparator 728.6  698.7    674.5
//   methods               401.9  364.2    365.8    (0.90 0.94 -> 0.96 1.10)
//   string_index          196.0  172.9    215.0    (0.78 0.87 -> 1.01 0.98)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <duktape.h>
#include <mujs.h>

#include "base/mem.h"
#include "script/date_builtins.h"
#include "script/regexp_builtins.h"
#include "script/string_builtins.h"
#include "script/tests/script_runner.h"

namespace {

struct Program {
  const char* name;
  const char* source;
};

const Program kPrograms[] = {
    {"strings",
     "var s = ''; for (var i = 0; i < 3000; i++) { s += 'ab' + i; if (s.length > 4000) s = "
     "s.substring(2000); } s.length"},
    {"regex",
     "var t = 'The quick brown fox 123 jumps over 456 lazy dogs'; var n = 0;"
     "for (var i = 0; i < 300; i++) { n += t.replace(/\\d+/g, '#').length;"
     " if (/fox\\s+\\d+/.test(t)) n++; n += t.split(/\\s+/).length; } n"},
    {"arithmetic", "var x = 0; for (var i = 0; i < 100000; i++) { x = (x + i * 3) % 1000003; } x"},
    {"properties",
     "var o = {a: 1, b: 2, c: 3}; var s = 0;"
     "for (var i = 0; i < 50000; i++) { o.a = o.b + o.c; o.b = i & 7; s += o.a; } s"},
    {"recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(20)"},
    {"calls", "function inc(a) { return a + 1; } var x = 0; for (var i = 0; i < 100000; i++) x = inc(x); x"},
    {"methods",
     "function P(x, y) { this.x = x; this.y = y; }"
     "P.prototype.add = function (o) { return new P(this.x + o.x, this.y + o.y); };"
     "P.prototype.len = function () { return this.x * this.x + this.y * this.y; };"
     "var p = new P(0, 0); var s = 0;"
     "for (var i = 0; i < 20000; i++) { p = p.add(new P(1, 2)); s += p.len() % 7; } s"},
    {"build_string",
     "function build(n) { var s = ''; for (var i = 0; i < n; i++) s += 'x' + i; return s; }"
     "build(20000).length"},
    {"numeric_array",
     "var a = []; for (var i = 0; i < 20000; i++) a[i] = i * 2;"
     "var t = 0; for (var k = 0; k < 5; k++) for (var j = 0; j < a.length; j++) t += a[j]; t"},
    {"sort", "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 10007); a.sort(); a[1000]"},
    {"sort_compare",
     "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 10007);"
     "a.sort(function (x, y) { return x - y; }); a[1000]"},
    {"live_objects",
     "var l = []; for (var i = 0; i < 20000; i++) l.push({v: i, next: null});"
     "var t = 0; for (var j = 0; j < l.length; j++) t += l[j].v; t"},
    {"list",
     "var head = null; for (var i = 0; i < 20000; i++) head = {v: i, next: head};"
     "var t = 0; for (var n = head; n; n = n.next) t += n.v; t"},
    {"string_index",
     "var s = '\\u00e9'; for (var i = 0; i < 2000; i++) s += 'abcdefghi\\u00e9';"
     "var t = 0; for (var k = 0; k < s.length; k += 3) t += s.charCodeAt(k);"
     "for (var k = 0; k < 20000; k++) t += s.charCodeAt(19999) + s.length; t"},
    {"float_grid",
     "var N = 30, W = N + 2, x = [], x0 = [];"
     "for (var i = 0; i < W * W; i++) { x[i] = 0; x0[i] = (i % 7) * 0.5; }"
     "for (var k = 0; k < 8; k++) for (var j = 1; j <= N; j++) { var r = j * W;"
     " for (var i = 1; i <= N; i++) x[r + i] = (x0[r + i] + 0.1 * (x[r + i - 1] + x[r + i + 1] +"
     " x[r + i - W] + x[r + i + W])) / 1.4; }"
     "var s = 0; for (var i = 0; i < W * W; i++) s += x[i]; Math.round(s * 1000)"},
    {"bignum_multiply",
     "function mul(a, b) { var r = []; for (var i = 0; i < a.length + b.length; i++) r[i] = 0;"
     " for (var i = 0; i < a.length; i++) { var c = 0, al = a[i] & 0x3fff, ah = a[i] >> 14;"
     "  for (var j = 0; j < b.length; j++) { var bl = b[j] & 0x3fff, bh = b[j] >> 14;"
     "   var m = ah * bl + bh * al; var l = al * bl + ((m & 0x3fff) << 14) + r[i + j] + c;"
     "   c = (l >> 28) + (m >> 14) + ah * bh; r[i + j] = l & 0xfffffff; }"
     "  r[i + b.length] = c; } return r; }"
     "var a = [], b = []; for (var i = 0; i < 20; i++) { a[i] = (i * 7919 + 17) & 0xfffffff;"
     " b[i] = (i * 104729 + 3) & 0xfffffff; }"
     "var t = 0; for (var n = 0; n < 40; n++) { var r = mul(a, b); t = (t + r[n % 40]) & 0xfffffff;"
     " a[n % 20] = r[20 + n % 20]; } t"},
    {"closures",
     "function make(n) { var head = null; for (var i = 0; i < n; i++) {"
     " (function (k) { head = {v: k, f: function () { return k; }, next: head}; })(i); }"
     " return head; }"
     "var t = 0; for (var r = 0; r < 4; r++) for (var h = make(3000); h; h = h.next) t += h.f(); t"},
};

bool HeapReady() {
  static const bool ready = [] {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

void RunLarkspan(benchmark::State& state, const Program* program) {
  ScriptRunner engine;
  engine.slice = 1000000;
  engine.max_slices = 1000000;
  if (!HeapReady() || !engine.Start() || !Js_StringInstall(engine.ctx, engine.env->global) ||
      !Js_RegExpInstall(engine.ctx, engine.env->global) ||
      !Js_DateInstall(engine.ctx, engine.env->global)) {
    state.SkipWithError("engine did not start");
    return;
  }
  for (auto _ : state) {
    std::string result = engine.Run(program->source);
    if (result == "aborted" || result.compare(0, 6, "throws") == 0 ||
        result.compare(0, 7, "compile") == 0) {
      state.SkipWithError(result.c_str());
      break;
    }
  }
  engine.Stop();
}

void RunDuktape(benchmark::State& state, const Program* program) {
  duk_context* ctx = duk_create_heap_default();
  for (auto _ : state) {
    if (duk_peval_string(ctx, program->source) != 0) {
      state.SkipWithError(duk_safe_to_string(ctx, -1));
      break;
    }
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
}

void RunMujs(benchmark::State& state, const Program* program) {
  js_State* J = js_newstate(nullptr, nullptr, 0);
  for (auto _ : state) {
    if (js_dostring(J, program->source) != 0) {
      state.SkipWithError("mujs failed");
      break;
    }
  }
  js_freestate(J);
}

// Prints, per program, the other engines' times over ours.
class EngineRatios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      size_t slash = name.rfind('/');
      if (slash != std::string::npos && !run.error_occurred)
        times_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double log_sum = 0;
    int counted = 0;
    for (auto& [name, sides] : times_) {
      double ours = sides["larkspan"];
      if (ours <= 0) continue;
      std::printf("ratio %-18s duktape %6.2fx  mujs %6.2fx\n", name.c_str(),
                  sides["duktape"] / ours, sides["mujs"] / ours);
      if (sides["duktape"] > 0) {
        log_sum += std::log(sides["duktape"] / ours);
        ++counted;
      }
    }
    if (counted > 0)
      std::printf("geometric mean over duktape %6.2fx\n", std::exp(log_sum / counted));
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Program& p : kPrograms) {
    std::string base = std::string("es3/") + p.name;
    benchmark::RegisterBenchmark((base + "/larkspan").c_str(), RunLarkspan, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/duktape").c_str(), RunDuktape, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/mujs").c_str(), RunMujs, &p)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  EngineRatios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
