// The render tree: storing style groups into many boxes (most of them equal,
// so that they share records), and building a block of lines of text runs
// with floats placed in its bands. Items per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "markup/render/box_place.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"

namespace {

struct World {
  LayoutSettings settings;
  World() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    Box_InitLayoutSettings(&settings);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

struct Tree {
  RenderTree tree;
  explicit Tree(const LayoutSettings* settings) {
    Box_SetupRenderTree(&tree, settings, nullptr);
    if (!Box_InitRenderTree(&tree)) std::abort();
  }
  ~Tree() { Box_TermRenderTree(&tree); }
};

// 1000 block boxes of one tree restyled in turn: each is given a type 0
// group of one of `distinct` values, the value moving on every round, so
// that each store drops one shared record and finds or makes another.
void BM_StoreStyleGroups(benchmark::State& state) {
  World& world = TheWorld();
  const int distinct = static_cast<int>(state.range(0));
  Tree t(&world.settings);
  std::vector<CellRef> boxes(1000);
  for (CellRef& box : boxes) box = Box_NewKind11(&t.tree, 16);
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < 1000; ++i) {
      StyleRecord group;
      Lay_GetStyleGroup(&t.tree, boxes[i], BLOCK_STYLE0, 0, &group);
      group.value[S0_PADDING_TOP] = 1 + (i + round) % (distinct + 1);
      if (!Lay_SetStyleGroup(&t.tree, boxes[i], BLOCK_STYLE0, &group)) std::abort();
    }
    benchmark::DoNotOptimize(t.tree.stylePool.live_cells);
  }
  for (CellRef box : boxes) Box_FreeSubtree(&t.tree, box);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StoreStyleGroups)->Arg(1)->Arg(10)->Arg(1000);

// A root group with one block of 200 lines of 5 text runs, a float every 20
// lines placed through the bands.
void BM_BuildAndPlace(benchmark::State& state) {
  World& world = TheWorld();
  Tree t(&world.settings);
  for (auto _ : state) {
    CellRef layer = Box_InsertKind3(&t.tree, 0, 0, 0, 1);
    CellRef group = Box_AddKind8Group(&t.tree, layer);
    CellRef block = Box_InsertKind11(&t.tree, group, 0, BLOCK_CODE_BLOCK);
    for (int line = 0; line < 200; ++line) {
      CellRef container = Box_InsertKind19(&t.tree, block, 0);
      for (int run = 0; run < 5; ++run) Box_InsertKind21_0(&t.tree, container, 0, run, run * 6, 5);
      if (line % 20 == 0) {
        BoxRect rect = {0, line * 10, 40, 30};
        int32_t full;
        Box_FindFloatPosition(&t.tree, group, 0, 300, &rect, FLOAT_SIDE_LEFT, 82, &full);
        Box_AddFloatBand(&t.tree, group, &rect, FLOAT_SIDE_LEFT);
      }
    }
    benchmark::DoNotOptimize(Box_Clearance(&t.tree, group, 0, 17));
    Box_FreeSubtree(&t.tree, layer);
  }
  state.SetItemsProcessed(state.iterations() * 200 * 6);
}
BENCHMARK(BM_BuildAndPlace);

}  // namespace

