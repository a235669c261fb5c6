// Pages nested deep, loaded by the whole program on a headless 480 x 640
// screen: parse, build, format and paint, from a loopback server.
//
// BM_Deep/<shape>/<depth>: one page whose body nests `depth` levels of one
// shape around a word: <div>s, unclosed <b>s, <fieldset>s, and a WML card
// of nested <b>s (shown with WML on). "cpu_ms" is the processor time of
// the load, "longest_pass_ms" its longest engine pass; the cost must grow
// linearly with the depth (compare 12,000 with 100,000).
// Release, load 15-20, cpu_ms at 12,000 and 100,000 levels; before, every
// box placed carried its height change (and, once the levels were narrowed
// to nothing, its reach to the right) through every level above it; after,
// each level is measured when the walk leaves it:
//   divs        before 88 / 385        after 93 / 352
//   bold        before 26 / 244        after 51 / 225
//   fieldsets   before 2,041 / 172,046 after 107 / 470
//   wml_card    the load does not complete within 60 s at 12,000 (the
//               program sits idle meanwhile), before and after alike
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "bench/program_browser.h"
#include "engine/instance.h"

namespace {

enum Shape { kDivs, kBold, kFieldsets, kWmlCard, kShapes };
const char* const kShapeNames[kShapes] = {"divs", "bold", "fieldsets", "wml_card"};

std::string Page(Shape shape, int64_t depth) {
  static const char* const kOpen[kShapes] = {"<div>", "<b>", "<fieldset>", "<b>"};
  std::string page = shape == kWmlCard
                         ? "<?xml version=\"1.0\"?>\n<wml><card id=\"c\" title=\"Deep\"><p>"
                         : "<!DOCTYPE html><html><head><title>Deep</title></head><body>";
  for (int64_t i = 0; i < depth; ++i) page += kOpen[shape];
  page += "deep";
  if (shape == kWmlCard) {
    for (int64_t i = 0; i < depth; ++i) page += "</b>";
    return page + "</p></card></wml>\n";
  }
  return page + "</body></html>\n";
}

double CpuMs() {
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
}

void BM_Deep(benchmark::State& state) {
  const auto shape = Shape(state.range(0));
  const int64_t depth = state.range(1);
  const std::string name =
      std::string("deep_") + std::to_string(depth) + (shape == kWmlCard ? ".wml" : ".html");
  bench_program::Site site(
      [&](const std::string& folder) { std::ofstream(folder + "/" + name) << Page(shape, depth); });
  if (!site.ok) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  bench_program::Browser browser(shape == kWmlCard);
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  for (auto _ : state) {
    double first = 0, complete = 0;
    bool memory_full = false;
    const double before = CpuMs();
    if (!browser.Load(site.Url("/" + name), &first, &complete, &memory_full)) {
      state.SkipWithError("the page did not complete within 60 s");
      break;
    }
    state.counters["cpu_ms"] = CpuMs() - before;
    state.counters["complete_ms"] = complete;
    state.counters["memory_full"] = memory_full ? 1 : 0;
  }
  state.SetLabel(kShapeNames[shape]);
}
BENCHMARK(BM_Deep)
    ->ArgsProduct({{kDivs, kBold, kFieldsets, kWmlCard}, {12000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

