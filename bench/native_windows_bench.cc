// Moving the native windows of a page (form controls, inline frames,
// plug-in objects) after a scroll, a resize or a layout slice, on a render
// tree shaped like the table of 20 columns of the heavy pages with one text
// input in its first cell: row blocks of 20 records each (the first cell a
// block with the input in its line container, the others one small record
// each: the walk's cost is per record, and the render store holds 400,000
// of those, where it could not hold as many blocks). BM_MoveNativeWindows/
// <scale> has 200 x scale rows (100x: the 20,000 x 20 table); the
// cost of one move must not grow with the rows, as the page has one
// window.
//
// Instructions of one call (callgrind --toggle-collect=Paint_MoveNativeWindows,
// release, divided by calls_so_far; main's build at 24c51420 with this
// benchmark added, then this one; records: below the root layer):
//   scale (records)     1x (4,205)   10x (42,005)   100x (420,005)
//   main: a walk          487,774      4,870,774      48,700,774
//   the kept list             587            587             587
// Timed at load 15-19: 59 us, 587 us, 7.1 ms a call before; 45 ns at every
// scale now.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "base/mem.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/layout/layout_common.h"
#include "style/paint/paint.h"

namespace {

constexpr int32_t kWidth = 480, kHeight = 640, kColumns = 20, kRowHeight = 20;

int64_t g_moves = 0;
int64_t g_calls = 0;  // every call of the run, benchmark's trial runs included
const PaintWindowHooks kHooks = {
    [](RenderTree*, uint32_t, CellRef, const Rect*) {},
    [](RenderTree*, uint32_t, CellRef) { ++g_moves; },
    [](RenderTree*, uint32_t, CellRef, const Rect*) { ++g_moves; },
};

void ViewportRect(void* viewport, Rect* out) {
  const auto* vp = static_cast<const Viewport*>(viewport);
  *out = Rect{0, 0, vp->client_width, vp->client_height};
}

struct TablePage {
  LayoutSettings settings;
  std::unique_ptr<FrameRecord> frame = std::make_unique<FrameRecord>();
  UiPlatformTable table;
  RenderTree* tree = nullptr;
  int64_t records = 0;

  explicit TablePage(int32_t rows) {
    Box_InitLayoutSettings(&settings);
    Frm_ClearUiTable(&table);
    frame->viewport.frame = frame.get();
    frame->viewport.client_width = kWidth;
    frame->viewport.client_height = kHeight;
    Frm_SetViewportRectFn(ViewportRect);
    tree = &frame->viewport.tree;
    RenderFrame rf = {frame.get(), nullptr, &table, &frame->viewport, nullptr};
    Box_SetupRenderTree(tree, &settings, &rf);
    if (!Box_InitRenderTree(tree)) std::abort();
    Build(rows);
  }
  ~TablePage() {
    Box_TermRenderTree(tree);
    Frm_SetViewportRectFn(nullptr);
  }

  CellRef Block(CellRef parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    CellRef block = Box_InsertKind11(tree, parent, 0, BLOCK_CODE_BLOCK);
    if (!block) std::abort();
    Box_SetI32(tree, block, BLOCK_X, x);
    Box_SetI32(tree, block, BLOCK_Y, y);
    Box_SetI32(tree, block, BLOCK_WIDTH, width);
    Box_SetI32(tree, block, BLOCK_HEIGHT, height);
    lay::SetState(tree, block, lay::STATE_STARTED, true);
    return block;
  }

  void Build(int32_t rows) {
    CellRef layer = Box_NewKind3(tree, 0, 0);
    CellRef flow = Box_AddKind8Group(tree, layer);
    tree->rootBox = layer;
    CellRef root = Box_InsertKind11(tree, flow, 0, BLOCK_CODE_ROOT);
    Box_SetI32(tree, root, BLOCK_WIDTH, kWidth);
    Box_SetI32(tree, root, BLOCK_HEIGHT, rows * kRowHeight);
    lay::SetState(tree, root, lay::STATE_STARTED, true);
    CellRef mark = Box_InsertKind20(tree, 0, 0);
    if (!mark) std::abort();
    const int32_t cell_width = kWidth / kColumns;
    for (int32_t r = 0; r < rows; ++r) {
      CellRef row = Block(root, 0, r * kRowHeight, kWidth, kRowHeight);
      for (int32_t c = 0; c < kColumns; ++c) {
        if (r > 0 || c > 0) {
          // A cell's record: only its count matters to the walk.
          CellRef cell = Box_NewKind2(tree);
          if (!cell || !Coll_TreeInsertBefore(&tree->store, row, 0, cell)) std::abort();
          continue;
        }
        CellRef cell = Block(row, 0, 0, cell_width, kRowHeight);
        CellRef container = Box_InsertKind19(tree, cell, 0);
        CellRef input = Box_NewKind24(tree, static_cast<BoxWord>(mark), 0);
        if (!container || !input) std::abort();
        Box_SetRef(tree, input, OBJ_FLOW, mark);
        Coll_TreeInsertBefore(&tree->store, container, 0, input);
        Box_SetI32(tree, input, OBJ_WIDTH, cell_width);
        Box_SetI32(tree, input, OBJ_HEIGHT, kRowHeight);
      }
    }
    TreeWalker walker;
    Coll_TreeWalkInit(&walker, layer, 1);
    CellRef node = 0;
    int edge = 0;
    while (Coll_TreeWalkNext(&walker, &tree->store, &node, &edge), node != 0) {
      if (node == layer && edge == 0) break;
      records += edge == 1;
    }
  }
};

void BM_MoveNativeWindows(benchmark::State& state) {
  static bool heap = [] {
    MemRegion region = {nullptr, 32767 * 4096};  // 128 MB
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap) std::abort();
  TablePage page(static_cast<int32_t>(200 * state.range(0)));
  Paint_InstallWindowHooks(&kHooks);
  g_moves = 0;
  for (auto _ : state) {
    page.frame->viewport.scroll_y = (page.frame->viewport.scroll_y + kRowHeight) % kHeight;
    Paint_MoveNativeWindows(page.tree);
    ++g_calls;
  }
  Paint_InstallWindowHooks(nullptr);
  state.counters["records"] = static_cast<double>(page.records);
  // Under callgrind (--toggle-collect=Paint_MoveNativeWindows) the
  // instructions collected over this count are the cost of one call.
  state.counters["calls_so_far"] = static_cast<double>(g_calls);
  state.counters["moves_per_call"] =
      static_cast<double>(g_moves) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MoveNativeWindows)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
