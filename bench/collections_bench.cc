// Reading a live collection's items by index, c[i], over a div's children:
// 500 to 5000 elements. BM_ItemsInOrder reads i = 0, 1, 2 ... (what a
// script's for loop does): each read steps once from the collection's
// cached position, so the time per item stays flat as the collection grows.
// BM_ItemsBackwards, the peer in the same run, reads from the last item
// down, where the cached position never helps and each read walks from the
// first item: its time per item grows with the collection. BM_RebuildInOrder
// resets the page's collections first (as a change to the document does),
// so the walk finds the items again and reads them in order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/mem.h"
#include "bindings/collections.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/vocabulary.h"
#include "script/tests/script_runner.h"

namespace {

// The engine heap, as the program's start makes it.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 64 << 20};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
  }
} heap_set_up;

// A page without the engine: one frame showing a document whose div holds
// `n` elements, its script environment, and the div's children collection.
class Page {
 public:
  explicit Page(int32_t n) {
    Doc_InitVocabRegistry(&vocabularies_);
    Doc_RegisterMarkupVocabularies(&vocabularies_);
    Doc_InitDomSettings(&settings_, &vocabularies_);
    document_ = std::make_unique<DocumentRecord>();
    Doc_SetDomSettings(&document_->tree, &settings_);
    ok_ = Doc_InitTree(&document_->tree, nullptr) == 1 && runner_.Start();
    if (!ok_) return;
    DomTree* tree = &document_->tree;
    const CellRef div = Element(tree->store.root, "div");
    for (int32_t i = 0; i < n && ok_; ++i) ok_ = Element(div, "i") != 0;

    host_ops_ = js_object_class;
    host_ops_.class_number = HOST_CLASS_OBJECT;
    host_ops_.finalize = Bind_HostFinalize;
    host_ops_.keep_alive = Bind_HostKeepAlive;
    host_ops_.trace = Bind_HostMarkRelated;
    Bind_InitWrapperHost(&host_);
    host_.hostOps = &host_ops_;
    host_.constructorOps = &host_ops_;
    host_.frameDocument = [](void* context, FrameRecord*) -> DocumentRecord* {
      return static_cast<Page*>(context)->document_.get();
    };
    host_.frameLoading = [](void*, FrameRecord*) -> int { return 0; };
    host_.hookContext = this;
    frame_ = std::make_unique<FrameRecord>();
    env_.runtime = &runner_.rt;
    env_.frame = frame_.get();
    ScriptContext* ctx = runner_.ctx;
    JsValue window, node, collection;
    ok_ = ok_ && Bind_InitWrapperTable(&env_.wrappers, &host_, &runner_.rt, &env_) &&
          Bind_WrapWindow(&env_.wrappers, ctx, ctx->environment->global, &window, frame_.get(), 1) &&
          Bind_WrapNode(&env_.wrappers, ctx, Bind_ObjectGeneration(&runner_.rt, window.word), div, 0,
                        -1, &node) &&
          Bind_WrapCollection(&env_.wrappers, ctx, node.word, "children", "children", nullptr,
                              HOST_KIND_HTML_COLLECTION, &collection);
    table_ready_ = ok_;
    collection_ = ok_ ? collection.word : 0;
    // The collection and the div are kept by a script's variables.
    ok_ = ok_ && Js_PutByName(ctx, ctx->environment->global, "c", 1, &collection) &&
          Js_PutByName(ctx, ctx->environment->global, "d", 1, &node);
  }
  ~Page() {
    if (table_ready_) Bind_TermWrapperTable(&env_.wrappers);
    runner_.Stop();
    if (document_) Doc_TermTree(&document_->tree);
    Doc_TermDomSettings(&settings_);
  }
  bool ok() const { return ok_; }

  JsObject Item(int32_t index) {
    JsObject item = 0;
    Bind_CollectionItem(&env_, runner_.ctx, collection_, BIND_ITEM_AT, &index, nullptr, 0, &item);
    return item;
  }
  void Reset() { Bind_ResetLiveCollections(&host_, frame_.get()); }

 private:
  CellRef Element(CellRef parent, const char* tag) {
    DomTree* tree = &document_->tree;
    CellRef node = Doc_NewHtmlElement(tree, Doc_LookupHtmlTag(tag, int32_t(std::strlen(tag))), 0, -1);
    if (node != 0 && !Doc_AppendChild(tree, parent, node)) return 0;
    return node;
  }

  VocabularyRegistry vocabularies_;
  DomSettings settings_;
  std::unique_ptr<DocumentRecord> document_;
  ScriptRunner runner_;
  JsClassOps host_ops_;
  WrapperHost host_;
  std::unique_ptr<FrameRecord> frame_;
  PageScriptEnv env_ = {};
  JsObject collection_ = 0;
  bool table_ready_ = false;
  bool ok_ = false;
};

void PerItem(benchmark::State& state, int64_t n) {
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_item"] = benchmark::Counter(double(state.iterations()) * double(n),
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
}

void BM_ItemsInOrder(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  Page page(n);
  if (!page.ok()) return state.SkipWithError("no page");
  if (page.Item(n - 1) == 0) return state.SkipWithError("no item");
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(page.Item(i));
  }
  PerItem(state, n);
}
BENCHMARK(BM_ItemsInOrder)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000);

void BM_ItemsBackwards(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  Page page(n);
  if (!page.ok() || page.Item(n - 1) == 0) return state.SkipWithError("no page");
  for (auto _ : state) {
    for (int32_t i = n - 1; i >= 0; --i) benchmark::DoNotOptimize(page.Item(i));
  }
  PerItem(state, n);
}
BENCHMARK(BM_ItemsBackwards)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000);

void BM_RebuildInOrder(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  Page page(n);
  if (!page.ok() || page.Item(n - 1) == 0) return state.SkipWithError("no page");
  for (auto _ : state) {
    page.Reset();
    for (int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(page.Item(i));
  }
  PerItem(state, n);
}
BENCHMARK(BM_RebuildInOrder)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000);

}  // namespace
