// Bytes per second of HTML into a document tree: the tokenizer, the HTML
// content sink and the tree store together, over a large real page (the
// Nettle manual shipped by Debian's nettle-dev, about 540 KB), fed whole and
// in network-sized pieces of 1460 bytes. markup_bench times the tokenizer
// alone over the same page, so the share of the tree building shows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/dom_builder.h"
#include "markup/html_sink.h"
#include "markup/text_references.h"

namespace {

const char kPage[] = "/usr/share/doc/nettle-dev/nettle.html";

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 64 << 20};
    Mem_InitHeapOverRegions(&region, -1);
    Xml_InstallTextScanners();
  }
} heap_set_up;

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::ifstream in(kPage, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return page;
}

// Builds the page's tree from pieces of `chunk` bytes into a set-up tree;
// answers its text bytes so the work cannot be dropped.
int64_t BuildPage(const std::vector<uint8_t>& page, int32_t chunk, DomTree& tree,
                  HtmlSinkInstance* sink) {
  HtmlSinkOptions options{};
  options.charset = CS_UTF8;
  options.sourceCharset = -1;
  options.defaultMedia = 1;
  if (!Doc_HtmlSinkBegin(sink, &tree, nullptr, &options)) return -1;
  const uint8_t* data = page.data();
  int32_t n = static_cast<int32_t>(page.size());
  int32_t done = 0, have = 0;
  while (done < n) {
    have = have + chunk < n ? have + chunk : n;
    int32_t used = Doc_HtmlSinkWrite(sink, data + done, have - done, have == n);
    if (used < 0) break;
    done += used;
    if (have == n && done < n) break;
  }
  Doc_HtmlEndDocument(sink);
  Doc_HtmlSinkRelease(sink);
  return tree.textEnd;
}

void BM_HtmlPageToTree(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  if (page.empty()) {
    state.SkipWithError("nettle-dev's nettle.html is not installed");
    return;
  }
  VocabularyRegistry registry;
  Doc_InitVocabRegistry(&registry);
  Doc_RegisterMarkupVocabularies(&registry);
  DomSettings settings;
  Doc_InitDomSettings(&settings, &registry);
  auto* sink = static_cast<HtmlSinkInstance*>(std::calloc(1, sizeof(HtmlSinkInstance)));
  int32_t chunk = static_cast<int32_t>(state.range(0));
  // Setting the tree up and tearing it down (freeing its pages) lie outside
  // the measured time.
  for (auto _ : state) {
    state.PauseTiming();
    DomTree tree{};
    Doc_SetDomSettings(&tree, &settings);
    if (!Doc_InitTree(&tree, nullptr)) {
      state.SkipWithError("out of memory");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(BuildPage(page, chunk, tree, sink));
    state.PauseTiming();
    Doc_TermTree(&tree);
    state.ResumeTiming();
  }
  std::free(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_HtmlPageToTree)->Arg(1 << 30)->Arg(1460)->Unit(benchmark::kMillisecond);

}  // namespace
