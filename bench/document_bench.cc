// Plain text as a page: a 1 MB text arriving through a memory load in
// network-sized pieces of 1460 bytes, parsed by the driver with the
// plain-text builder into html, head, body, pre; and the text store's three
// treatments over the same text, in an engine instance. Bytes per second of
// the text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "engine/instance.h"
#include "markup/dom_builder.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

constexpr int32_t kTextBytes = 1024 * 1024;
constexpr int32_t kPiece = 1460;

// An engine instance: its loader, record pool and plain-text builder.
struct World {
  EngineInstance engine;
  DocumentClass plain_class = {nullptr, nullptr};
  DocTypePair pair = {nullptr, nullptr};
  std::string text;

  World() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    Eng_InitLibrary();
    if (!Eng_InitInstance(&engine)) std::abort();
    engine.applied[0] = -1;  // parse budget: no limit
    engine.dom_settings.tabWidth = 8;
    pair = {&engine.auto_link.base, &plain_class};
    const std::string line = "The quick\tbrown fox jumps over the lazy dog; caf\xC3\xA9 na\xC3\xAFve.\r\n";
    while (static_cast<int32_t>(text.size()) < kTextBytes) text += line;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Arg 0: the text arrives in pieces with a service pass after each; 1: the
// whole text is there before the first pass.
void BM_PlainTextPage(benchmark::State& state) {
  World& w = TheWorld();
  const bool whole = state.range(0) != 0;
  for (auto _ : state) {
    StrAtom url = Str_AtomFromCStr("about:bench");
    LoadHandle load = nullptr;
    Load_NewMemoryHandle(&w.engine.loader_context, url, MIME_TEXT_PLAIN, CS_UTF8, 0, &load);
    Str_AtomRelease(url);
    DocumentChain chain;
    Doc_InitChain(&chain, &w.engine.doc_pool_ref);
    Doc_ChainBegin(&chain, load, &w.pair);
    int32_t wake = 0;
    const auto n = static_cast<int32_t>(w.text.size());
    for (int32_t at = 0; at < n; at += whole ? n : kPiece) {
      int32_t piece = whole ? n : (n - at < kPiece ? n - at : kPiece);
      Load_AppendMemoryData(load, w.text.data() + at, piece);
      if (!whole) Doc_ChainService(&chain, &wake);
    }
    Load_FinishMemoryData(load);
    while (!Doc_ChainService(&chain, &wake)) {
    }
    benchmark::DoNotOptimize(chain.first.tree.textEnd);
    Doc_ChainClear(&chain);
    Load_ReleaseHandle(load);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.text.size()));
}
BENCHMARK(BM_PlainTextPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StoreText(benchmark::State& state) {
  World& w = TheWorld();
  const auto flags = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    DomTree tree{};
    Doc_SetDomSettings(&tree, &w.engine.dom_settings);
    Doc_InitTree(&tree, nullptr);
    const auto n = static_cast<int32_t>(w.text.size());
    for (int32_t at = 0; at < n; at += kPiece)
      Doc_StoreText(&tree, w.text.data() + at, n - at < kPiece ? n - at : kPiece, flags, nullptr,
                    nullptr);
    benchmark::DoNotOptimize(tree.textEnd);
    Doc_TermTree(&tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.text.size()));
}
BENCHMARK(BM_StoreText)
    ->Arg(DOM_STORE_COLLAPSE)
    ->Arg(DOM_STORE_KEEP)
    ->Arg(DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
