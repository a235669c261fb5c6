// Pages loaded by the whole program on a headless 480 x 640 screen from
// python3's http.server on a loopback port: a large generated page (text,
// links, lists, a table, a style sheet) and real documentation pages that
// Debian installs under /usr/share/doc (those missing are skipped). Each
// run reports the time from the typed address to the first painted
// boxes ("first_paint_ms") and to the completely built and formatted page
// ("complete_ms"), and the growth of the process's peak resident set over
// the run ("peak_kb").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/program_browser.h"

namespace {

long StatusKb(const char* field) {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::string format = std::string(field) + ": %ld kB";
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, format.c_str(), &kb) == 1) break;
    std::fclose(f);
  }
  return kb;
}

std::string GeneratedPage() {
  std::string page =
      "<!DOCTYPE html><html><head><title>Generated</title>"
      "<link rel=stylesheet href=page.css></head><body><h1>A long page</h1>\n";
  for (int i = 0; i < 1500; ++i) {
    page += "<p class=p" + std::to_string(i % 5) + ">Paragraph " + std::to_string(i) +
            " with <a href='#p" + std::to_string(i) + "' name=p" + std::to_string(i) +
            ">a link</a>, <b>bold</b> and <i>italic</i> words that wrap over several lines "
            "on a narrow handset screen.</p>\n";
    if (i % 100 == 0) page += "<ul><li>one<li>two<li>three</ul>\n";
    if (i % 250 == 0)
      page += "<table border=1><tr><td>a<td>b<td>c<tr><td>d<td>e<td>f</table>\n";
  }
  return page + "</body></html>\n";
}

void WriteSite(const std::string& folder) {
  std::ofstream(folder + "/large.html") << GeneratedPage();
  std::ofstream(folder + "/page.css")
      << "body { margin: 6px } .p1 { color: #333366 } .p2 { margin-left: 12px }"
         " a { color: #0000cc } td { padding: 2px }\n";
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/usr/share/doc", folder + "/doc", ignored);
}

void LoadPage(benchmark::State& state, const char* path) {
  bench_program::Site site(WriteSite);
  if (!site.ok) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  if (std::string(path).rfind("/doc/", 0) == 0 &&
      !std::filesystem::exists("/usr/share/doc/" + std::string(path + 5))) {
    state.SkipWithError("the documentation page is not installed");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  const std::string url = site.Url(path);
  double first = 0, complete = 0, first_sum = 0, complete_sum = 0;
  const long peak_before = StatusKb("VmHWM");
  int64_t runs = 0;
  for (auto _ : state) {
    if (!browser.Load(url, &first, &complete)) {
      state.SkipWithError("the page did not complete");
      return;
    }
    first_sum += first;
    complete_sum += complete;
    ++runs;
    // Back to an empty page between runs, so each one loads afresh.
    state.PauseTiming();
    browser.Load(site.Url("/blank.html"), &first, &complete);
    state.ResumeTiming();
  }
  if (runs == 0) return;
  state.counters["first_paint_ms"] = first_sum / double(runs);
  state.counters["complete_ms"] = complete_sum / double(runs);
  state.counters["peak_kb"] = double(StatusKb("VmHWM") - peak_before);
}

void BM_LargeGeneratedPage(benchmark::State& state) { LoadPage(state, "/large.html"); }
void BM_DocSocat(benchmark::State& state) { LoadPage(state, "/doc/socat/socat.html"); }
void BM_DocPythonPolicy(benchmark::State& state) {
  LoadPage(state, "/doc/python3/python-policy.html");
}
void BM_DocZlibHowTo(benchmark::State& state) {
  LoadPage(state, "/doc/zlib1g-dev/examples/zlib_how.html");
}

BENCHMARK(BM_LargeGeneratedPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocSocat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocPythonPolicy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DocZlibHowTo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
