// A 1000-row table made by a page's script against the same table served
// as markup, both loaded by the whole program on a headless 480 x 640
// screen from python3's http.server on a loopback port. The script builds
// the table with createElement and appendChild, rebuilds it with innerHTML
// and restyles every row with a style write; the static page carries the
// final table with its styles. Each run times the typed address to the
// settled paint (the page built, formatted and painted, no load, message,
// event or script left); the manual time is that span. Each step also runs
// alone (the restyle over the markup table). At the end each scripted
// page's median is divided by the static one's: how many times longer it
// takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/program_browser.h"
#include "engine/instance.h"
#include "engine/page_events.h"
#include "engine/viewport.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"

namespace {

constexpr int kRows = 1000;

const char* RowColour(int i) {
  return i % 2 ? "blue" : "maroon";
}

std::string StaticPage() {
  std::string page = "<html><head><title>Table</title></head><body><div id=holder><table>";
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    page += "<tr style=\"color: " + std::string(RowColour(i)) + "\"><td>r" + n + "c0</td><td>r" +
            n + "c1</td><td>r" + n + "c2</td></tr>\n";
  }
  return page + "</table></div></body></html>\n";
}

// The script's steps, each alone on a page of its own too.
enum Steps : unsigned { kBuild = 1, kRebuild = 2, kRestyle = 4 };

std::string ScriptedPage(unsigned steps) {
  std::string script = "var rows = " + std::to_string(kRows) + ";\n"
                       "var holder = document.getElementById('holder');\n";
  if (steps & kBuild)
    script +=
        "var table = document.createElement('table');\n"
        "var body = document.createElement('tbody');\n"
        "table.appendChild(body);\n"
        "for (var i = 0; i < rows; i++) {\n"
        "  var tr = document.createElement('tr');\n"
        "  for (var j = 0; j < 3; j++) {\n"
        "    var td = document.createElement('td');\n"
        "    td.appendChild(document.createTextNode('r' + i + 'c' + j));\n"
        "    tr.appendChild(td);\n"
        "  }\n"
        "  body.appendChild(tr);\n"
        "}\n"
        "holder.appendChild(table);\n";
  if (steps & kRebuild)
    script +=
        "var markup = [];\n"
        "for (var i = 0; i < rows; i++)\n"
        "  markup.push('<tr><td>r' + i + 'c0</td><td>r' + i + 'c1</td><td>r' + i + 'c2</td></tr>');\n"
        "holder.innerHTML = '<table>' + markup.join('\\n') + '</table>';\n";
  if (steps & kRestyle)
    script +=
        "var trs = document.getElementsByTagName('tr');\n"
        "for (var i = 0; i < trs.length; i++) trs[i].style.color = i % 2 ? 'blue' : 'maroon';\n";
  // Restyled alone, the rows are the static page's without their styles.
  std::string holder = "<div id=holder></div>";
  if (steps == kRestyle) {
    const std::string page = StaticPage();
    const size_t start = page.find("<div id=holder>"), end = page.find("</div>") + 6;
    holder = page.substr(start, end - start);
    for (size_t at; (at = holder.find(" style=\"")) != std::string::npos;)
      holder.erase(at, holder.find('"', at + 8) + 1 - at);
  }
  return "<html><head><title>Table</title></head><body>" + holder + "<script>\n" + script +
         "</script></body></html>\n";
}

void WriteSite(const std::string& folder) {
  std::ofstream(folder + "/static.html") << StaticPage();
  std::ofstream(folder + "/scripted.html") << ScriptedPage(kBuild | kRebuild | kRestyle);
  std::ofstream(folder + "/built.html") << ScriptedPage(kBuild);
  std::ofstream(folder + "/rebuilt.html") << ScriptedPage(kRebuild);
  std::ofstream(folder + "/restyled.html") << ScriptedPage(kRestyle);
}

// Opens the address and runs the program until the page has settled: its
// milliseconds of real time, or -1 when it did not settle in 60 s.
double LoadToSettledPaint(const std::string& url) {
  CMainFrame* frame = Shell_GetMainFrame();
  EngineView* v = frame != nullptr ? frame->GetActiveView() : nullptr;
  if (v == nullptr) return -1;
  const auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return -1;
  while (since() < 60000) {
    Drv_Advance(10);
    FrameRecord* f = v->root;
    StrAtom shown = Frm_GetDocumentUrl(f);
    if (shown == nullptr || url != Str_AtomText(shown) || !Html_FrameDocumentBuilt(f) ||
        !(f->flags & FRAME_FINISHED) || v->pending_loads != 0 ||
        Eng_GetMessageCount(GetEngine()) != 0 || Page_QueuedEventCount(&f->page) != 0 ||
        !Page_IsRootFinished(Frm_GetViewport(f)))
      continue;
    Drv_RunUntilIdle();  // the last paint
    return since();
  }
  return -1;
}

// The rows of the shown table, counted in one walk of the document.
int Rows() {
  FrameRecord* f = Shell_GetMainFrame()->GetActiveView()->root;
  DomTree* dom = Html_FrameDocumentTree(f);
  if (dom == nullptr) return 0;
  TreeWalker w;
  Coll_TreeWalkInit(&w, dom->store.root, 1);
  CellRef at = 0;
  int edge = 0, n = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at != 0) {
    if (at == dom->store.root && edge == 0) break;
    n += edge == 1 && Doc_NodeType(dom, at)->kind == DOM_KIND_ELEMENT &&
         Doc_HtmlTagOf(dom, at) == HTML_TAG_TR;
  }
  return n;
}

std::map<std::string, std::vector<double>> g_times;  // each page's runs, ms

void LoadTable(benchmark::State& state, const char* path) {
  bench_program::Site site(WriteSite);
  if (!site.ok) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  for (auto _ : state) {
    const double ms = LoadToSettledPaint(site.Url(path));
    if (ms < 0) {
      state.SkipWithError("the page did not settle");
      return;
    }
    if (Rows() != kRows) {
      state.SkipWithError(("the page shows " + std::to_string(Rows()) + " rows").c_str());
      return;
    }
    state.SetIterationTime(ms / 1000);
    g_times[path].push_back(ms);
    // Back to an empty page between runs, so each one loads afresh.
    if (LoadToSettledPaint(site.Url("/blank.html")) < 0) {
      state.SkipWithError("the blank page did not settle");
      return;
    }
  }
}

void BM_StaticTable(benchmark::State& state) { LoadTable(state, "/static.html"); }
void BM_ScriptedTable(benchmark::State& state) { LoadTable(state, "/scripted.html"); }
// Each step alone: createElement, innerHTML, style writes over the markup.
void BM_BuiltOnly(benchmark::State& state) { LoadTable(state, "/built.html"); }
void BM_RebuiltOnly(benchmark::State& state) { LoadTable(state, "/rebuilt.html"); }
void BM_RestyledOnly(benchmark::State& state) { LoadTable(state, "/restyled.html"); }

BENCHMARK(BM_StaticTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ScriptedTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_BuiltOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RebuiltOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RestyledOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double fixed = Median(g_times["/static.html"]);
  if (fixed <= 0) return 0;
  std::printf("\nload to settled paint against the static table (medians, %.1f ms):\n", fixed);
  for (const char* page : {"/scripted.html", "/built.html", "/rebuilt.html", "/restyled.html"}) {
    const double ms = Median(g_times[page]);
    if (ms > 0) std::printf("  %-16s %8.1f ms  %6.2fx\n", page + 1, ms, ms / fixed);
  }
  return 0;
}
