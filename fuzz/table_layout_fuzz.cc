// Random tables in the box tree: bytes choose captions (with borders and
// paddings), column groups and columns with widths and '*' weights, row
// groups, rows and cells with any spans (0 and huge ones included),
// no-wrap, frame and rules, text and nested tables, laid out by the
// formatting driver at a random width in normal, fit-to-width or
// table-layout mode 2, with a fixed-width font. Checks: formatting ends,
// and after a whole pass (not one cut short by memory) every cell of every
// measured table lies inside its table's box and every caption's box holds
// its borders and paddings. With LARK_FUZZ_WHY set, a failing check says
// which one and where the cell was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "engine/layout_page.h"
#include "fuzz/fixed_layout_page.h"
#include "fuzz/fixed_text_source.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_words.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"

namespace {

#define Check(ok) CheckAt(ok, __LINE__)
void CheckAt(bool ok, int line) {
  if (ok) return;
  if (std::getenv("LARK_FUZZ_WHY")) std::fprintf(stderr, "check at line %d failed\n", line);
  std::abort();
}

bool SetUp() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) return false;
    static LayoutHooks hooks = {};
    Lay_AddFormattingHooks(&hooks);
    Box_InstallLayoutHooks(&hooks);
    Lay_InstallLineFormatting(&kFuzzTextSource);
    Page_InstallLayoutOps(&kFixedPageOps);
    return true;
  }();
  return ready;
}

// Reads the input as a stream of small choices.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

class Builder {
 public:
  explicit Builder(RenderTree* tree, Bytes* in) : tree_(tree), in_(in) {}

  // An element record of the layout class, so that the driver treats the
  // wrapper as a table in flow.
  CellRef Element(uint8_t layout_class) {
    CellRef record = 0;
    if (!Box_InsertElementRecord(tree_, tree_->store.root, 0, 0, 0, &record) || !record) return 0;
    Box_SetLowByte(tree_, record, ELEM_CLASS, layout_class);
    return record;
  }

  // A line container of text from the input.
  void Text(CellRef block) {
    CellRef container = Box_InsertKind19(tree_, block, 0);
    if (!container) return;
    int32_t length = in_->Next() % 24;
    int32_t start = static_cast<int32_t>(in_->at);
    if (start + length > g_fuzz_text.length) length = std::max(g_fuzz_text.length - start, 0);
    if (length > 0) Box_InsertKind21_0(tree_, container, 0, 0, start, length);
    in_->at += static_cast<size_t>(length);
  }

  void Cell(CellRef row, int depth) {
    CellRef cell = Box_InsertKind16(tree_, row, 0);
    if (!cell) return;
    uint8_t pick = in_->Next();
    // Spans: mostly 1, sometimes 0, 2-4, or far too many.
    static const int32_t kSpans[] = {1, 1, 1, 2, 3, 0, 4, 100000};
    Box_SetI32(tree_, cell, CELL_COLUMN_SPAN, kSpans[pick & 7]);
    Box_SetI32(tree_, cell, CELL_ROW_SPAN, kSpans[(pick >> 3) & 7]);
    if (pick & 0x40) Box_SetI32(tree_, cell, CELL_FLAGS, CELL_NO_WRAP);
    CellRef flow = Box_AddKind8Group(tree_, cell);
    CellRef block = flow ? Box_InsertKind11(tree_, flow, 0, BLOCK_CODE_CELL) : 0;
    if (!block) return;
    Text(block);
    if ((pick & 0x80) && depth < 3) Table(block, depth + 1);
  }

  void Table(CellRef parent, int depth) {
    CellRef element = Element(LC_TABLE);
    CellRef wrapper = element ? Box_InsertKind11(tree_, parent, 0, BLOCK_CODE_TABLE) : 0;
    if (!wrapper) return;
    Box_SetRef(tree_, wrapper, BLOCK_ELEMENT, element);
    CellRef table = Box_InsertKind12(tree_, wrapper, 0);
    if (!table) return;
    uint8_t shape = in_->Next();
    Box_SetI32(tree_, table, TABLE_FRAME, (shape & 0xF) << 3);
    Box_SetI32(tree_, table, TABLE_RULES, (shape >> 4) & 7);
    if (shape & 0x80) {
      CellRef caption = Box_InsertKind13(tree_, table, 0);
      CellRef flow = caption ? Box_AddKind8Group(tree_, caption) : 0;
      CellRef block = flow ? Box_InsertKind11(tree_, flow, 0, BLOCK_CODE_TABLE_CONTENT) : 0;
      if (block) Text(block);
      // Its own borders and paddings, any of them wide.
      uint8_t edges = in_->Next();
      for (int side = 0; caption && side < 4; ++side) {
        Box_SetI32(tree_, caption, CAPTION_BORDER_WIDTH_FIRST + side, (edges >> side) & 1 ? in_->Next() : 0);
        Box_SetI32(tree_, caption, CAPTION_PADDING_FIRST + side, (edges >> (side + 4)) & 1 ? in_->Next() : 0);
      }
    }
    uint8_t columns = in_->Next();
    for (int g = 0; g < (columns & 3); ++g) {
      BoxWord words[7] = {};
      words[1] = 1;
      words[3] = (columns >> 2) & 3;
      words[4] = (columns & 0x10) ? in_->Next() : -1;
      words[5] = (columns & 0x20) ? CSS_UNIT_PERCENT : CSS_UNIT_PX;
      words[6] = (columns & 0x40) ? (columns >> 6) - 1 : -1;
      CellRef group = Box_InsertKind18(tree_, table, 0, words);
      if (!group || !(columns & 0x80)) continue;
      BoxWord col[6] = {};
      col[2] = in_->Next() % 4;
      col[3] = static_cast<int32_t>(in_->Next() % 4) - 1;
      col[4] = in_->Next() % 3 == 0 ? in_->Next() : -1;
      col[5] = CSS_UNIT_PX;
      Box_InsertKind17(tree_, group, 0, col);
    }
    int groups = 1 + in_->Next() % 3;
    for (int g = 0; g < groups && !in_->Done(); ++g) {
      CellRef group = Box_InsertKind14(tree_, table, 0);
      if (!group) return;
      int rows = in_->Next() % 5;
      for (int r = 0; r < rows && !in_->Done(); ++r) {
        CellRef row = Box_InsertKind15(tree_, group, 0);
        if (!row) return;
        int cells = in_->Next() % 6;
        for (int c = 0; c < cells && !in_->Done(); ++c) Cell(row, depth);
      }
    }
  }

 private:
  RenderTree* tree_;
  Bytes* in_;
};

// Every TableBox of the tree.
std::vector<CellRef> Tables(RenderTree* tree) {
  std::vector<CellRef> out, stack = {tree->rootBox};
  while (!stack.empty()) {
    CellRef at = stack.back();
    stack.pop_back();
    for (CellRef c = Coll_TreeLinks(&tree->store, at)->first_child; c;
         c = Coll_TreeLinks(&tree->store, c)->next)
      stack.push_back(c);
    if (Box_Kind(tree, at) == BOX_KIND_TABLE) out.push_back(at);
  }
  return out;
}

// Every cell of every measured table inside its table's box, and every
// caption holding its edges (only after a pass that ran to its end: one
// that memory cut short leaves tables it could not measure unplaced).
void CheckCells(RenderTree* tree) {
  for (CellRef at : Tables(tree)) {
    const TableRecord* record = Lay_TableRecordOf(tree, at);
    if (!record) continue;
    int64_t width = Box_GetI32(tree, at, TABLE_OUTER_WIDTH);
    int64_t height = Box_GetI32(tree, at, TABLE_BOX_HEIGHT);
    for (int64_t i = 0; i < int64_t{record->rows} * record->columns; ++i) {
      CellRef cell = record->grid[i].cell;
      if (!cell) continue;
      int64_t x = Box_GetI32(tree, cell, lay::CELL_X), y = Box_GetI32(tree, cell, lay::CELL_Y);
      int64_t w = Box_GetI32(tree, cell, lay::CELL_WIDTH), h = Box_GetI32(tree, cell, CELL_BOX_HEIGHT);
      Check(w >= 0 && h >= 0);
      if (std::getenv("LARK_FUZZ_WHY") && !(x >= 0 && x + w <= width && y >= 0 && y + h <= height))
        std::fprintf(stderr, "cell %lld %lld %lld %lld in %lld x %lld, flags %d, mode %u\n", (long long)x,
                     (long long)y, (long long)w, (long long)h, (long long)width, (long long)height,
                     record->flags, g_fixed_page.viewFlags);
      Check(x >= 0 && x + w <= width);
      Check(y >= 0 && y + h <= height);
    }
    // A caption's box holds its borders and paddings.
    for (int32_t i = 0; i < record->captions; ++i) {
      CellRef caption = record->caption[i].caption;
      Check(Box_GetI32(tree, caption, CAPTION_BOX_HEIGHT) >=
            int64_t{Lay_CaptionEdge(tree, caption, SIDE_TOP)} + Lay_CaptionEdge(tree, caption, SIDE_BOTTOM));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096 || !SetUp()) return 0;
  g_fixed_page.width = data[0] * 3;
  static const uint32_t kModes[] = {0, LAYOUT_VIEW_FIT_TO_WIDTH, LAYOUT_VIEW_WRAP_TABLES,
                                    LAYOUT_VIEW_FIT_TO_WIDTH | LAYOUT_VIEW_WRAP_TABLES};
  g_fixed_page.viewFlags = kModes[data[1] & 3];
  g_fuzz_text = {data, static_cast<int32_t>(size), 0};

  LayoutSettings settings;
  Box_InitLayoutSettings(&settings);
  RenderTree tree;
  Box_SetupRenderTree(&tree, &settings, nullptr);
  if (!Box_InitRenderTree(&tree)) return 0;
  CellRef layer = Box_NewKind3(&tree, 0, 0);
  CellRef flow = layer ? Box_AddKind8Group(&tree, layer) : 0;
  tree.rootBox = layer;
  CellRef root = flow ? Box_InsertKind11(&tree, flow, 0, BLOCK_CODE_ROOT) : 0;
  CellRef body = root ? Box_InsertKind11(&tree, root, 0, BLOCK_CODE_BLOCK) : 0;
  if (body) {
    Bytes in{data, size, 2};
    Builder builder(&tree, &in);
    for (int tables = 0; tables < 4 && !in.Done(); ++tables) {
      builder.Table(body, 0);
      builder.Text(body);
    }
    if (Lay_FinishFormatPass(&tree, nullptr) == 1) {
      CheckCells(&tree);
      // One input in four: the same tables measured again across slices of
      // no time at all (each measure stops after every row and goes on in
      // the next slice; every slice also brings the page up to date, so
      // this costs far more than the whole pass).
      if ((data[1] & 12) == 4) {
        for (CellRef table : Tables(&tree)) Lay_ReleaseTable(&tree, table);
        Lay_SetSliceBudgets(&settings, 0, 0);
        Box_SetI32(&tree, layer, LAYER_STATE,
                   Box_GetI32(&tree, layer, LAYER_STATE) | LAYER_REFORMAT_ALL);
        tree.flags |= RT_RELAYOUT;
        int passes = 0;
        while (Lay_FormatContent(&tree) == 0 && passes < 100000) ++passes;
        if (!Box_GetRef(&tree, layer, LAYER_CURSOR)) CheckCells(&tree);
      }
    }
  }
  Box_TermRenderTree(&tree);
  return 0;
}
