// Memory per page visited: the whole program on the headless 480 x 640
// screen visits loopback pages one after another (a text page, a table, a
// page with an image, one with a script and a form, one with links), and the
// run reports, after each stretch of visits, what the engine heap has in use,
// the C++ heap's bytes in use and the resident set. The visits either repeat
// the five addresses (BM_PageMemory/repeat) or make every address new with a
// query (BM_PageMemory/new): the second grows the history and the visited
// store by design, within their own limits.
//
// Reported counters: the growth per visit from the first checkpoint to the
// last ("engine_B_per_visit", "cxx_B_per_visit", "rss_B_per_visit") and over
// the last half alone ("..._late"): a plateau shows as a late figure near 0.
// VISITS=N sets the number of visits (default 3000). The table of
// checkpoints goes to standard error.
//
// Measured (release, 3000 visits each, a loaded machine):
//   repeated addresses: engine heap 319,632 B in use from visit 100 to 3000
//     (0 B a visit), C++ heap +0.4 B a visit, resident set flat: a plateau.
//   new addresses: engine heap 560 KB at 100 visits, 884 KB from visit 600
//     on and flat to 3000 (-2.8 B a visit over the last 1500), C++ heap
//     +0.6 B a visit, resident set flat: the stores that record addresses
//     (visited links 100, the back list 30, the disk cache 400 entries)
//     fill and then hold. Before queued messages gave back their load
//     requests, every address visited stayed live: 68 B a visit without end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "bench/program_browser.h"

namespace {

struct Sample {
  int visits;
  int64_t engine;  // engine heap bytes in use
  int64_t cxx;     // C++ heap bytes in use
  int64_t rss;     // resident set
};

Sample Measure(int visits) {
  int32_t page = 0, pages = 0, free_bytes = 0, largest = 0;
  Mem_GetPageSize(&page);
  Mem_GetHeapPageCount(&pages);
  Mem_GetFreeStats(&free_bytes, &largest);
  const struct mallinfo2 info = mallinfo2();
  long resident = 0, total = 0;
  std::ifstream("/proc/self/statm") >> total >> resident;
  return {visits, int64_t(page) * pages - free_bytes, int64_t(info.uordblks),
          int64_t(resident) * sysconf(_SC_PAGESIZE)};
}

void WritePages(const std::string& folder) {
  std::ofstream(folder + "/text.html")
      << "<html><head><title>Text</title></head><body><h1>Text</h1>"
      << std::string(40, 'x') << "<p>Some text to read, <b>bold</b> and <i>slanted</i>.</p>"
      << "<p><a href='table.html'>a table</a></p></body></html>\n";
  std::string table = "<html><head><title>Table</title></head><body><table border=1>";
  for (int r = 0; r < 30; ++r) {
    table += "<tr>";
    for (int c = 0; c < 5; ++c) table += "<td>cell " + std::to_string(r * 5 + c) + "</td>";
    table += "</tr>";
  }
  std::ofstream(folder + "/table.html") << table << "</table></body></html>\n";
  // A 1x1 GIF.
  static const unsigned char kGif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff,
      0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  std::ofstream(folder + "/dot.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(kGif), sizeof kGif);
  std::ofstream(folder + "/image.html")
      << "<html><head><title>Image</title><style>p{color:#336}</style></head><body>"
      << "<p>An image: <img src='dot.gif' width=40 height=40></p></body></html>\n";
  std::ofstream(folder + "/script.html")
      << "<html><head><title>Script</title></head><body><p id=p>before</p>"
      << "<form><input name=q value=x><select name=s><option>a<option>b</select></form>"
      << "<script>var s='';for(var i=0;i<50;i++){s+=i;}"
      << "document.getElementById('p').innerHTML='after '+s.length;</script></body></html>\n";
  std::string links = "<html><head><title>Links</title></head><body><ul>";
  for (int i = 0; i < 40; ++i)
    links += "<li><a href='text.html#" + std::to_string(i) + "'>link " + std::to_string(i) +
             "</a></li>";
  std::ofstream(folder + "/links.html") << links << "</ul></body></html>\n";
}

void BM_PageMemory(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  const char* env = std::getenv("VISITS");
  const int visits = env ? std::max(100, std::atoi(env)) : 3000;
  bench_program::Site site(WritePages);
  if (!site.ok) {
    state.SkipWithError("no loopback server");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  static const char* kPages[] = {"/text.html", "/table.html", "/image.html", "/script.html",
                                 "/links.html"};
  std::vector<Sample> samples;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 1; i <= visits; ++i) {
      std::string url = site.Url(kPages[i % 5]);
      if (fresh) url += "?v=" + std::to_string(i);
      double first = 0, complete = 0;
      if (!browser.Load(url, &first, &complete)) ++failed;
      if (i == 100 || i % (visits / 10) == 0) samples.push_back(Measure(i));
    }
  }
  std::fprintf(stderr, "%s: visits  engine heap in use  C++ heap in use  resident\n",
               fresh ? "new addresses" : "repeated addresses");
  for (const Sample& s : samples)
    std::fprintf(stderr, "  %6d  %12lld  %12lld  %12lld\n", s.visits, (long long)s.engine,
                 (long long)s.cxx, (long long)s.rss);
  if (samples.size() >= 3) {
    const Sample& a = samples.front();
    const Sample& m = samples[samples.size() / 2];
    const Sample& b = samples.back();
    auto per = [](int64_t from, int64_t to, int n) { return double(to - from) / n; };
    state.counters["engine_B_per_visit"] = per(a.engine, b.engine, b.visits - a.visits);
    state.counters["cxx_B_per_visit"] = per(a.cxx, b.cxx, b.visits - a.visits);
    state.counters["rss_B_per_visit"] = per(a.rss, b.rss, b.visits - a.visits);
    state.counters["engine_B_per_visit_late"] = per(m.engine, b.engine, b.visits - m.visits);
    state.counters["cxx_B_per_visit_late"] = per(m.cxx, b.cxx, b.visits - m.visits);
    state.counters["rss_B_per_visit_late"] = per(m.rss, b.rss, b.visits - m.visits);
  }
  state.counters["failed_loads"] = failed;
}

BENCHMARK(BM_PageMemory)->Arg(0)->Arg(1)->ArgName("new")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
