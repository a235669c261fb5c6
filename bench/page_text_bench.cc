// Finding a word that is not there in a 1 MB page of paragraphs with bold
// and links among the prose, against memmem over the same text (which knows
// nothing of blocks, characters or case), as a ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "style/layout/page_text.h"
#include "style/layout/tests/page_text_support.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

const char kAbsent[] = "zebra";

page_text_test::PageText& Page() {
  static page_text_test::PageText page;
  static bool built = [] {
    const std::string paragraph =
        "<b>The quick brown fox <i>jumps</> over the lazy dog near the <i>caf\xC3\xA9</>; "
        "a na\xC3\xAFve reader turns the page, and the story goes on as before.</>";
    std::string markup;
    size_t text = 0;
    while (text < 1024 * 1024) {
      markup += paragraph;
      text += paragraph.size() - 14;
    }
    return page.Build(markup);
  }();
  if (!built) std::abort();
  return page;
}

// The page's find (from the top: no selection) with wrap around, as the
// find command asks.
void Find(benchmark::State& state, int32_t options) {
  RenderTree* tree = Page().tree();
  tree->rootBox = tree->rootElement;  // laid out as far as finding needs
  const auto* pattern = reinterpret_cast<const uint8_t*>(kAbsent);
  for (auto _ : state) {
    int result = Lay_FindText(tree, pattern, 5, CS_UTF8, options | LAY_FIND_WRAP);
    if (result != 0) state.SkipWithError("found");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().text().size()));
}

void FindAbsent_larkspan(benchmark::State& state) {
  Find(state, 0);
}
void FindAbsentNoCase_larkspan(benchmark::State& state) {
  Find(state, LAY_FIND_IGNORE_CASE | LAY_FIND_WHOLE_WORDS);
}

void FindAbsent_reference(benchmark::State& state) {
  const std::string& text = Page().text();
  for (auto _ : state) {
    const void* hit = memmem(text.data(), text.size(), kAbsent, 5);
    if (hit) state.SkipWithError("found");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(FindAbsent_larkspan)->Name("FindAbsent/larkspan");
BENCHMARK(FindAbsent_reference)->Name("FindAbsent/reference");
BENCHMARK(FindAbsentNoCase_larkspan)->Name("FindAbsentNoCase/larkspan");
BENCHMARK(FindAbsent_reference)->Name("FindAbsentNoCase/reference");
LARK_BENCHMARK_MAIN_WITH_RATIOS()
