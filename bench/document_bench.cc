// Plain text as a page: a 1 MB text arriving through a memory load in
// network-sized pieces of 1460 bytes, parsed by the driver with the
// plain-text builder into html, head, body, pre; and the text store's three
// treatments over the same text. Bytes per second of the text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/strings.h"
#include "base/text_build.h"
#include "markup/auto_link.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/dom_builder.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

constexpr int32_t kTextBytes = 1024 * 1024;
constexpr int32_t kPiece = 1460;

struct World {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
  VocabularyRegistry vocabularies;
  DomSettings dom;
  TextOptions text_options;
  int32_t group = 0;
  DocResolverCallbacks callbacks;
  intptr_t settings[1] = {-1};
  AutoLinkHandler plain;
  DocumentClass plain_class = {nullptr, nullptr};
  DocTypePair pair = {nullptr, nullptr};
  DocumentRecord slots[DOC_POOL_RECORDS];
  DocumentRecordPool pool;
  DocumentRecordPool* pool_word = nullptr;
  std::string text;

  World() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    Mem_InitHeapOverRegions(&region, -1);
    Str_AtomTableInit();
    Coll_TreeInit(&store);
    Url_InitSchemeRegistry(&schemes, &store);
    Mime_InitRegistry(&mime, &store);
    Load_InitLoader(&loader, 0, 0, &mime, &schemes);
    Doc_InitVocabRegistry(&vocabularies);
    Doc_RegisterMarkupVocabularies(&vocabularies);
    Doc_InitDomSettings(&dom, &vocabularies);
    dom.tabWidth = 8;
    Cs_InitTextOptions(&text_options, nullptr);
    callbacks = {&mime, &group, {&mime, Doc_DeclaredCharsetHook}, -1};
    Doc_InitAutoLinkBuilder(&plain, &schemes, &text_options, &callbacks, &vocabularies, settings);
    pair = {&plain.base, &plain_class};
    Doc_InitRecordPool(&pool, slots, DOC_POOL_RECORDS, nullptr, &dom, &loader, &callbacks);
    Doc_SetRecordPool(&pool_word, &pool);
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
    Load_NewMemoryHandle(&w.loader, url, MIME_TEXT_PLAIN, CS_UTF8, 0, &load);
    Str_AtomRelease(url);
    DocumentChain chain;
    Doc_InitChain(&chain, &w.pool_word);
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
    Doc_SetDomSettings(&tree, &w.dom);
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
