// Box removal against building: a 2000-row table (two cells of text a row)
// is built into a render tree through box construction; one case removes
// the table's boxes and records and builds it again, the other builds it
// fresh into an empty body. Both are timed per round, so the figures say
// what a script that takes a large table out and puts it back costs
// against the page loading with the table in its final form.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/mem.h"
#include "engine/layout_page.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_removal.h"
#include "style/layout/tests/stand_in_style.h"

namespace {

constexpr int kRows = 2000;


struct Page {
  DeclStore store = {};
  LayoutSettings settings = {};
  LayoutHooks hooks = {};
  RenderTree tree = {};
  CellRef body = 0;
  CellRef display[4] = {};  // block, table, row, cell

  Page() {
    static bool heap = [] {
      MemRegion region = {nullptr, 64 << 20};
      return Mem_InitHeapOverRegions(&region, -1) != 0;
    }();
    if (!heap || Css_InitDeclStore(&store, nullptr, nullptr) != 1) std::abort();
    Lay_FillBoxHooks(&hooks);
    hooks.computeRootStyle = stand_in_style::ComputeRoot;
    hooks.computeElementStyle = stand_in_style::ComputeElement;
    Box_InstallLayoutHooks(&hooks);
    Box_InitLayoutSettings(&settings);
    RenderFrame frame = {};
    Box_SetupRenderTree(&tree, &settings, &frame);
    if (Box_InitRenderTree(&tree) != 1) std::abort();
    tree.declarations = &store;
    const int32_t kinds[4] = {CSS_KW_BLOCK, CSS_KW_TABLE, CSS_KW_TABLE_ROW, CSS_KW_TABLE_CELL};
    for (int i = 0; i < 4; ++i) {
      DeclWriter w;
      Css_BeginDeclWrite(&w, &store, &display[i], 0, 0x80);
      Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, kinds[i]);
      Css_EndDeclWrite(&w);
    }
    CellRef root = Box_BuildRoot(&tree, display[0]);
    if (!root || !Lay_OpenElementBox(&tree, root, nullptr, 0, display[0], &body)) std::abort();
  }
  ~Page() {
    Box_TermRenderTree(&tree);
    for (CellRef& block : display) Css_ReleaseBlock(&block, &store);
    Css_FreeDeclStore(&store);
    Box_InstallLayoutHooks(nullptr);
  }

  CellRef BuildTable() {
    CellRef table = 0, group = 0;
    if (!Lay_OpenTableBox(&tree, body, nullptr, display[1], nullptr, &table) ||
        !Lay_OpenTableRowGroupBox(&tree, table, nullptr, display[0], 3, &group) ||
        !Box_GetRef(&tree, group, ELEM_PRINCIPAL))
      std::abort();
    for (int r = 0; r < kRows; ++r) {
      CellRef row = 0;
      if (!Lay_OpenTableRowBox(&tree, group, nullptr, display[2], &row)) std::abort();
      for (int c = 0; c < 2; ++c) {
        CellRef cell = 0, text = 0;
        if (!Lay_OpenTableCellBox(&tree, row, nullptr, display[3], nullptr, &cell) ||
            !Lay_AddTextRun(&tree, cell, nullptr, 0, 8, &text) || !Lay_CloseElementBox(&tree, nullptr, cell))
          std::abort();
      }
      Lay_CloseElementBox(&tree, nullptr, row);
    }
    Lay_CloseElementBox(&tree, nullptr, group);
    Lay_CloseElementBox(&tree, nullptr, table);
    return table;
  }
  void RemoveTable(CellRef table) {
    Lay_RemoveSubtreeBoxes(&tree, table);
    Lay_FreeElementRecord(&tree, table);
  }
};

// Removal and re-insertion of the table.
void BM_RemoveAndRebuildTable(benchmark::State& state) {
  Page page;
  CellRef table = page.BuildTable();
  for (auto _ : state) {
    page.RemoveTable(table);
    table = page.BuildTable();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RemoveAndRebuildTable)->Unit(benchmark::kMillisecond);

// Removal alone (the build between rounds not timed).
void BM_RemoveTable(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    state.PauseTiming();
    CellRef table = page.BuildTable();
    state.ResumeTiming();
    page.RemoveTable(table);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RemoveTable)->Unit(benchmark::kMillisecond);

// The page loading with the table in its final form: a fresh build.
void BM_BuildTableFresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Page page;
      state.ResumeTiming();
      page.BuildTable();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildTableFresh)->Unit(benchmark::kMillisecond);

}  // namespace
