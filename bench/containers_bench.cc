// Throughput of the engine's containers: cell allocation and free, tree
// builds and walks, and region arithmetic on a thousand rectangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/cell_pool.h"
#include "base/mem.h"
#include "base/region.h"
#include "base/tree_store.h"

namespace {

// One engine heap of the shell's size for the whole run, made on first use
// (inside main, after every static initialiser of the heap has run).
void EnsureHeap() {
  static const bool ready = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!ready) std::abort();
}

// Allocates 1,000 cells of 8 to 128 bytes, then frees them in random order.
void BM_CellAllocFree(benchmark::State& state) {
  EnsureHeap();
  std::mt19937 rng(1);
  std::vector<int32_t> sizes(1000);
  for (auto& s : sizes) s = 8 + rng() % 121;
  std::vector<size_t> order(1000);
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  CellPool pool;
  Coll_CellPoolInitPlain(&pool);
  std::vector<CellRef> refs(1000);
  for (auto _ : state) {
    for (size_t i = 0; i < refs.size(); i++) refs[i] = Coll_CellNew(&pool, sizes[i]);
    for (size_t i : order) Coll_CellFree(&pool, refs[i]);
  }
  Coll_CellPoolFree(&pool);
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_CellAllocFree);

// A pool holding `range(0)` cells: each step frees a random one and allocates
// a new one of another size, so allocation has to search for room.
void BM_CellChurn(benchmark::State& state) {
  EnsureHeap();
  std::mt19937 rng(2);
  CellPool pool;
  Coll_CellPoolInitPlain(&pool);
  std::vector<CellRef> live(state.range(0));
  for (auto& r : live) r = Coll_CellNew(&pool, 8 + rng() % 121);
  for (auto _ : state) {
    CellRef& victim = live[rng() % live.size()];
    Coll_CellFree(&pool, victim);
    victim = Coll_CellNew(&pool, 8 + rng() % 121);
  }
  Coll_CellPoolFree(&pool);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CellChurn)->Arg(1000)->Arg(20000);

// A random tree of 20,000 nodes: each node's parent is an earlier node.
struct Tree {
  TreeStore store;
  CellRef root;
  Tree() {
    std::mt19937 rng(3);
    Coll_TreeInit(&store);
    std::vector<CellRef> nodes;
    root = Coll_TreeNewNodeZeroed(&store, 24);
    Coll_TreeSetRoot(&store, root);
    nodes.push_back(root);
    for (int i = 1; i < 20000; i++) {
      CellRef n = Coll_TreeNewNodeZeroed(&store, 16 + rng() % 48);
      CellRef parent = nodes[nodes.size() - 1 - rng() % std::min<size_t>(nodes.size(), 8)];
      Coll_TreeInsertBefore(&store, parent, 0, n);
      nodes.push_back(n);
    }
  }
  ~Tree() { Coll_CellPoolFree(&store.pool); }
};

// Builds a table-shaped tree as a page build does and frees it: 3,000 rows of
// five cells, each cell holding a run made with its data child first and
// then linked: zeroed nodes appended, 48,001 of them a build.
void BM_TreeBuild(benchmark::State& state) {
  EnsureHeap();
  TreeStore store;
  Coll_TreeInit(&store);
  for (auto _ : state) {
    CellRef table = Coll_TreeNewNodeZeroed(&store, 56);
    for (int row = 0; row < 3000; row++) {
      CellRef r = Coll_TreeNewNodeZeroed(&store, 56);
      Coll_TreeInsertBefore(&store, table, 0, r);
      for (int cell = 0; cell < 5; cell++) {
        CellRef c = Coll_TreeNewNodeZeroed(&store, 96);
        Coll_TreeInsertBefore(&store, r, 0, c);
        CellRef data = Coll_TreeNewNodeZeroed(&store, 40);
        CellRef run = Coll_TreeNewNodeZeroed(&store, 48);
        Coll_TreeInsertBefore(&store, run, 0, data);
        Coll_TreeInsertBefore(&store, c, 0, run);
      }
    }
    benchmark::DoNotOptimize(table);
    Coll_CellPoolClear(&store.pool);
  }
  Coll_CellPoolFree(&store.pool);
  state.SetItemsProcessed(state.iterations() * 48001);
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);

void BM_TreeWalk(benchmark::State& state) {
  EnsureHeap();
  Tree tree;
  for (auto _ : state) {
    TreeWalker walker;
    Coll_TreeWalkInit(&walker, tree.root, 1);
    CellRef node = 0;
    int edge;
    while (!Coll_TreeWalkIsAt(&walker, tree.root, 0))
      Coll_TreeWalkNext(&walker, &tree.store, &node, &edge);
    benchmark::DoNotOptimize(node);
  }
  state.SetItemsProcessed(state.iterations() * 40000);  // events
}
BENCHMARK(BM_TreeWalk);

void BM_TreeWalkCursor(benchmark::State& state) {
  EnsureHeap();
  Tree tree;
  for (auto _ : state) {
    TreeWalkCursor walk;
    Coll_TreeWalkCursorInit(&walk, &tree.store, tree.root, 1);
    CellRef node;
    int edge;
    void* payload = nullptr;
    while (!Coll_TreeWalkCursorIsAt(&walk, tree.root, 0)) {
      Coll_TreeWalkCursorNext(&walk, &node, &edge, &payload);
    }
    benchmark::DoNotOptimize(payload);
    Coll_TreeWalkCursorClose(&walk);
  }
  state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_TreeWalkCursor);

std::vector<Rect> RandomRects(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Rect> rects(1000);
  for (auto& r : rects) {
    r = Rect{static_cast<int32_t>(rng() % 480), static_cast<int32_t>(rng() % 640),
             static_cast<int32_t>(1 + rng() % 64), static_cast<int32_t>(1 + rng() % 64)};
  }
  return rects;
}

// Adds 1,000 rectangles on a 480 x 640 screen to an empty region.
void BM_RegionAdd1000(benchmark::State& state) {
  EnsureHeap();
  std::vector<Rect> rects = RandomRects(4);
  int32_t count = 0;
  for (auto _ : state) {
    Region region = Rect_NewRegion();
    for (const Rect& r : rects) Rect_RegionAddRect(region, &r);
    count = Rect_RegionCount(region);
    Rect_FreeRegion(region);
  }
  state.counters["rects"] = count;
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RegionAdd1000)->Unit(benchmark::kMillisecond);

// Subtracts 1,000 rectangles from the region the adds above built.
void BM_RegionSubtract1000(benchmark::State& state) {
  EnsureHeap();
  std::vector<Rect> adds = RandomRects(4), subtracts = RandomRects(5);
  int32_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Region region = Rect_NewRegion();
    for (const Rect& r : adds) Rect_RegionAddRect(region, &r);
    state.ResumeTiming();
    for (const Rect& r : subtracts) Rect_RegionSubtractRect(region, &r);
    count = Rect_RegionCount(region);
    state.PauseTiming();
    Rect_FreeRegion(region);
    state.ResumeTiming();
  }
  state.counters["rects"] = count;
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RegionSubtract1000)->Unit(benchmark::kMillisecond);

}  // namespace
