// The render records a page keeps once loaded, kind by kind: the whole
// program on the headless 480 x 640 screen loads a page of
// tools/make_bench_pages.py (table3000.html unless PAGE=name says another)
// from a loopback server, and the run reports the render store's records
// and bytes by kind, the bytes per table cell, the store's pages, the
// document's store and the engine heap in use. The breakdown goes to
// standard error; the counters carry the totals. It tells which records a
// footprint change would pay off on before anything is changed; the peak
// beside other browsers is browsers_bench's.
//
// Reading the counters: cell_B is the render store's bytes (its pages) per
// TableCellBox; kind_N_B the bytes of the records of kind N, linked or
// hanging from a group (its band list) or a line container (its line list);
// other_B what no walk reaches (a block's end mark).
//
// Measured (release, table3000.html, 15,005 cells; main's build at 08b55a7a
// and this one alike): 223,072 records in 12,248 KB of pages, 835.9 bytes
// a cell; the document's store 1,632 KB; the engine heap 14,960 KB in use.
// Bytes a cell by kind: text fragments (22) 153.1 and line boxes (38)
// 153.1 (41,005 each: the note column's cells break after nearly every
// word, 9.7 lines a cell), the cell (16) 96.0, its content block (11) 96.0,
// its group (8) 64.0, the blocks' end marks (20; not reached by the walk,
// 15,008 of 56 bytes) 56.0, element records (1) 57.6, the line container (19) 56.0,
// text runs (21) 40.0, text records (2) 32.4, line lists (37) 24.2, rows
// (15) 4.8. Beside the records the pages hold 40 KB (their 8-byte headers
// and free room), and the peak RSS is the idle RSS (VmHWM equals VmRSS
// once the page is idle): what a cell keeps is the whole difference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "bench/program_browser.h"
#include "engine/viewport.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"

namespace {

struct KindCount {
  int64_t records[BOX_KIND_COUNT] = {};
  int64_t bytes[BOX_KIND_COUNT] = {};
};

// Counts a record, then what hangs from it, then its children; an explicit
// stack keeps a deep page from deepening the C stack.
void Count(const RenderTree* tree, CellRef top, KindCount* out) {
  std::vector<CellRef> stack;
  if (top) stack.push_back(top);
  while (!stack.empty()) {
    const CellRef at = stack.back();
    stack.pop_back();
    const uint32_t kind = Box_Kind(tree, at);
    if (kind < BOX_KIND_COUNT) {
      out->records[kind]++;
      out->bytes[kind] += Coll_CellSize(at);
    }
    if (kind == BOX_KIND_GROUP && Box_GetRef(tree, at, GROUP_BANDS))
      stack.push_back(Box_GetRef(tree, at, GROUP_BANDS));
    if (kind == BOX_KIND_CONTAINER && Box_GetRef(tree, at, CONT_LIST))
      stack.push_back(Box_GetRef(tree, at, CONT_LIST));
    for (CellRef c = Coll_TreeLinks(&tree->store, at)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
  }
}

void BM_RenderRecords(benchmark::State& state) {
  const char* asked = std::getenv("PAGE");
  const std::string page = asked && *asked ? asked : "table3000.html";
  bench_program::Site site([](const std::string& folder) {
    const std::string make = "python3 " LARK_SOURCE_DIR "/tools/make_bench_pages.py " + folder +
                             " >/dev/null";
    if (std::system(make.c_str()) != 0) std::fprintf(stderr, "the pages were not made\n");
  });
  bench_program::Browser browser;
  if (!site.ok || !browser.ok()) {
    state.SkipWithError("the server or the program did not start");
    return;
  }
  double first = 0, complete = 0;
  for (auto _ : state) {
    if (!browser.Load(site.Url("/" + page), &first, &complete)) {
      state.SkipWithError("the page did not complete within 60 s");
      return;
    }
  }
  FrameRecord* frame = Shell_GetMainFrame()->GetActiveView()->root;
  const RenderTree* tree = &Frm_GetViewport(frame)->tree;
  KindCount counts;
  Count(tree, tree->store.root, &counts);
  Count(tree, tree->rootBox, &counts);
  const int64_t store_bytes = int64_t(tree->store.pool.store.page_count) * COLL_PAGE_SIZE;
  int64_t walked_records = 0, walked_bytes = 0;
  for (uint32_t k = 0; k < BOX_KIND_COUNT; ++k) {
    walked_records += counts.records[k];
    walked_bytes += counts.bytes[k];
  }
  const int64_t cells = counts.records[BOX_KIND_CELL];
  std::fprintf(stderr, "%s: %d records in %lld KB of pages, %lld table cells\n", page.c_str(),
               tree->store.pool.live_cells, static_cast<long long>(store_bytes / 1024),
               static_cast<long long>(cells));
  std::fprintf(stderr, "kind  records      bytes  per cell\n");
  for (uint32_t k = 0; k < BOX_KIND_COUNT; ++k) {
    if (!counts.records[k]) continue;
    std::fprintf(stderr, "%4d %8lld %10lld %9.1f\n", k, static_cast<long long>(counts.records[k]),
                 static_cast<long long>(counts.bytes[k]),
                 cells ? double(counts.bytes[k]) / double(cells) : 0.0);
    state.counters["kind_" + std::to_string(k) + "_B"] = double(counts.bytes[k]);
  }
  std::fprintf(stderr, "not reached by the walk: %lld records\n",
               static_cast<long long>(tree->store.pool.live_cells - walked_records));
  int32_t page_size = 0, pages = 0, free_bytes = 0, largest = 0;
  Mem_GetPageSize(&page_size);
  Mem_GetHeapPageCount(&pages);
  Mem_GetFreeStats(&free_bytes, &largest);
  DomTree* dom = Html_FrameDocumentTree(frame);
  state.counters["render_kb"] = double(store_bytes / 1024);
  state.counters["records"] = double(tree->store.pool.live_cells);
  state.counters["other_B"] = double(store_bytes - walked_bytes);
  state.counters["cells"] = double(cells);
  state.counters["cell_B"] = cells ? double(store_bytes) / double(cells) : 0.0;
  state.counters["document_kb"] =
      dom ? double(int64_t(dom->store.pool.store.page_count) * COLL_PAGE_SIZE / 1024) : 0.0;
  state.counters["heap_in_use_kb"] = double((int64_t(page_size) * pages - free_bytes) / 1024);
}
BENCHMARK(BM_RenderRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
