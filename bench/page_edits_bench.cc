// DOM edits through the HTML handler's change queue against loading the
// page in its final form, both in the whole program on a headless screen
// with pages from python3's http.server on a loopback port. The page holds
// a 2000-row table (two cells of text a row) between two paragraphs.
//
// BM_TableOutAndBackIn takes the table out through the document's remove
// entry point and puts it back before the last paragraph through the
// insert entry point (the benchmark holds the node, as a script would, so
// it is kept detached in between), running the engine until it is idle
// after each edit. BM_TableFreshLoad loads the same page afresh. Both
// report the whole time ("total_ms") and the longest single layout step of
// the frame ("longest_step_ms", what a user feels as a frozen screen); the
// edits also the removal alone ("removal_ms", "longest_removal_step_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "bench/program_browser.h"
#include "html/dom_changes.h"
#include "html/html_frames.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "shell/tests/dom_lookup.h"

namespace {

constexpr int kRows = 2000;

std::string TablePage() {
  std::string page = "<html><head><style>td { padding: 1px }</style></head><body><p>before</p><table>";
  for (int r = 0; r < kRows; ++r)
    page += "<tr><td>row " + std::to_string(r) + "</td><td>cell text</td></tr>";
  return page + "</table><p>after</p></body></html>\n";
}

void WriteSite(const std::string& folder) {
  std::ofstream(folder + "/table.html") << TablePage();
}

// Times every layout step of the program's frames: the frame class's
// document table is swapped for a copy whose layout step is timed.
class StepTimer {
 public:
  explicit StepTimer(FrameClass* frame_class) : frame_class_(frame_class) {
    original_ = frame_class->documents;
    if (!original_ || !original_->layout_step) return;
    timed_ = *original_;
    timed_.layout_step = Timed;
    frame_class->documents = &timed_;
    g_original = original_;
  }
  ~StepTimer() {
    if (original_) frame_class_->documents = original_;
    g_original = nullptr;
  }
  void Reset() { g_longest_ms = 0; }
  double longest_ms() const { return g_longest_ms; }

 private:
  static int Timed(void* context, FrameRecord* frame) {
    const auto start = std::chrono::steady_clock::now();
    const int r = g_original->layout_step(context, frame);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_longest_ms = std::max(g_longest_ms, ms);
    return r;
  }
  static inline const FrameDocumentHooks* g_original = nullptr;
  static inline double g_longest_ms = 0;
  FrameClass* frame_class_;
  const FrameDocumentHooks* original_ = nullptr;
  FrameDocumentHooks timed_ = {};
};

using shelltest::ElementOf;

// Runs the engine until the change queue is empty and the engine idle:
// false when that takes more than 60 s.
bool Settle(HtmlLayoutState* state) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Drv_RunUntilIdle();
    const HtmlChangeQueue* q = state->changes;
    if (!q || (q->entries.empty() && !q->subtree && !q->releasing)) return true;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
    Drv_Advance(10);
  }
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_TableOutAndBackIn(benchmark::State& state) {
  bench_program::Site site(WriteSite);
  if (!site.ok) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  bench_program::Browser browser;
  double first = 0, complete = 0;
  if (!browser.ok() || !browser.Load(site.Url("/table.html"), &first, &complete)) {
    state.SkipWithError("the page did not load");
    return;
  }
  FrameRecord* frame = Shell_GetMainFrame()->GetActiveView()->root;
  HtmlLayoutState* html = Html_StateOfFrame(frame);
  DocumentRecord* doc = html ? html->binding.document : nullptr;
  HtmlChangeQueue* queue = html ? Html_ChangeQueue(html) : nullptr;
  if (!doc || !queue) {
    state.SkipWithError("the page has no HTML document");
    return;
  }
  // The benchmark holds the table between the edits, as a script would.
  queue->questions.mayFree = [](void*, CellRef) { return 0; };
  DomTree* dom = &doc->tree;
  const CellRef body = ElementOf(dom, HTML_TAG_BODY);
  const CellRef table = ElementOf(dom, HTML_TAG_TABLE);
  const CellRef after = ElementOf(dom, HTML_TAG_P, 1);
  StepTimer timer(frame->frame_class);
  double total = 0, removal = 0, longest = 0, longest_removal = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    timer.Reset();
    const auto start = std::chrono::steady_clock::now();
    if (Doc_RemoveNodes(doc, body, table, table) != 0 || !Settle(html) ||
        Coll_TreeLinks(&dom->store, table)->parent == body) {
      state.SkipWithError("the removal was refused, did not settle or left the table");
      return;
    }
    removal += Since(start);
    longest_removal = std::max(longest_removal, timer.longest_ms());
    if (Doc_InsertNodes(doc, body, after, table, table) != 0 || !Settle(html) ||
        Coll_TreeLinks(&dom->store, table)->parent != body) {
      state.SkipWithError("the insertion was refused, did not settle or left the table out");
      return;
    }
    total += Since(start);
    longest = std::max(longest, timer.longest_ms());
    ++runs;
  }
  if (runs == 0) return;
  state.counters["total_ms"] = total / double(runs);
  state.counters["removal_ms"] = removal / double(runs);
  state.counters["longest_step_ms"] = longest;
  state.counters["longest_removal_step_ms"] = longest_removal;
}

void BM_TableFreshLoad(benchmark::State& state) {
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
  StepTimer timer(Shell_GetMainFrame()->GetActiveView()->root->frame_class);
  double first = 0, complete = 0, total = 0, longest = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    timer.Reset();
    if (!browser.Load(site.Url("/table.html"), &first, &complete)) {
      state.SkipWithError("the page did not complete");
      return;
    }
    total += complete;
    longest = std::max(longest, timer.longest_ms());
    ++runs;
    state.PauseTiming();
    browser.Load(site.Url("/blank.html"), &first, &complete);
    state.ResumeTiming();
  }
  if (runs == 0) return;
  state.counters["total_ms"] = total / double(runs);
  state.counters["longest_step_ms"] = longest;
}

BENCHMARK(BM_TableOutAndBackIn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableFreshLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
