// Table column widths and row heights: the width distribution, wrapping of
// wide tables onto visual rows, horizontal placement of cells and captions,
// row heights, a declared table height, vertical placement and alignment.
#include "style/layout/table_columns.h"

#include <algorithm>
#include <new>
#include <vector>

#include "markup/render/box_place.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/block_layout.h"
#include "style/layout/box_construct.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_outer.h"

using namespace lay;

namespace {

constexpr int32_t kWrapThreshold = 20;   // px a run and the rest must exceed to wrap
constexpr int32_t kSpacerLimit = 10;     // an image narrower or lower is a spacer

// Running totals behind Lay_TableRowsPlaced and Lay_TableCellsPlaced. The code here only adds to
// them, so the work of one pass is the difference between two readings.
int64_t g_rows_placed = 0;
int64_t g_cells_placed = 0;

CellRef Next(const RenderTree* tree, CellRef node) {
  return Links(tree, node)->next;
}

int64_t Sum64(const std::vector<int64_t>& v) {
  int64_t s = 0;
  for (int64_t x : v) s += x;
  return s;
}

// Shares `amount` in proportion to weights (equally when they sum to 0),
// each share truncated, the last taking the rest.
std::vector<int64_t> Shares(int64_t amount, const std::vector<int64_t>& weights) {
  // The shares add up to exactly `amount`: 10 over weights 1, 1, 1 gives 3, 3 and 4. The rounding
  // remainder lands on the last entry even when its weight is 0. Empty weights give an empty
  // result, so the subtraction for the last entry never indexes an empty list.
  size_t n = weights.size();
  std::vector<int64_t> out(n, 0);
  if (n == 0) return out;
  int64_t total = Sum64(weights);
  int64_t given = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    out[i] = total > 0 ? amount * weights[i] / total : amount / static_cast<int64_t>(n);
    given += out[i];
  }
  out[n - 1] = amount - given;
  return out;
}

bool WrapMode(const RenderTree* tree) {
  return (ViewFlags(tree) & LAYOUT_VIEW_WRAP_TABLES) != 0;
}
bool FitMode(const RenderTree* tree) {
  return (ViewFlags(tree) & LAYOUT_VIEW_FIT_TO_WIDTH) != 0;
}

// Gives 0 when the table's parent is not a block. ContainerWidth then reports no limit, and the
// layout passes skip their wrapper updates.
CellRef WrapperOf(const RenderTree* tree, CellRef table) {
  CellRef wrapper = Parent(tree, table);
  return wrapper && Kind(tree, wrapper) == BOX_KIND_BLOCK ? wrapper : 0;
}

// The width the table's container offers at the table's place, between the
// floats there, less the wrapper's margins; -1 for a positioned table (not
// limited). A table in flow whose minimum does not fit beside the floats is
// moved below them (its wrapper clears both sides) and offered the whole
// width.
int32_t ContainerWidth(RenderTree* tree, CellRef table, int32_t minimum) {
  CellRef wrapper = WrapperOf(tree, table);
  if (!wrapper) return -1;
  CellRef outer = Parent(tree, wrapper);
  // A block outside the wrapper whose code lies from BLOCK_CODE_FLOAT_LEFT up to BLOCK_CODE_ROOT
  // takes the table out of flow. Its positioned part returns -1 just below; the others are still
  // limited by the container's width but not by floats beside them.
  bool in_flow = !outer || Kind(tree, outer) != BOX_KIND_BLOCK ||
                 W(tree, outer, BLOCK_CODE) < BLOCK_CODE_FLOAT_LEFT ||
                 W(tree, outer, BLOCK_CODE) >= BLOCK_CODE_ROOT;
  if (outer && Kind(tree, outer) == BOX_KIND_BLOCK && W(tree, outer, BLOCK_CODE) >= BLOCK_CODE_POSITIONED &&
      W(tree, outer, BLOCK_CODE) < BLOCK_CODE_ROOT)
    return -1;
  CellRef container = Lay_ContainerOf(tree, wrapper);
  // A container sized by its content takes its width from what it holds, so its present width
  // cannot serve as a limit for the table.
  if (container && (StateOf(tree, container) & STATE_CONTENT_SIZED)) return -1;
  int64_t full = container ? W(tree, container, BLOCK_GIVEN_WIDTH) : ViewGeometry(tree).layoutWidth;
  int64_t margins = int64_t{W(tree, wrapper, BLOCK_MARGIN_LEFT)} + W(tree, wrapper, BLOCK_MARGIN_RIGHT);
  int64_t room = full;
  if (in_flow && container) {
    // The flag may be left from an earlier pass. It is cleared before measuring, so that the
    // decision to move below the floats is made afresh with the present minimum and floats.
    SetState(tree, wrapper, BLOCK_CLEAR_BOTH, false);
    int32_t y = 0, left = 0, right = 0;
    Box_ApplyClearance(tree, wrapper, CSS_KW_NONE, outer, &y);
    Box_WidthLimits(tree, container, y, &left, &right);
    room = std::min<int64_t>(full, std::max(right - left, 0));
    bool clears_both = Box_GetStyle0(tree, wrapper)->value[S0_CLEAR] == CSS_KW_BOTH;
    // Example: the container is 500 wide, the floats leave 300 and the margins are 0. A minimum of
    // 350 does not fit, so the wrapper gets BLOCK_CLEAR_BOTH and the table is offered 500; a
    // minimum of 250 stays beside the floats with 300. A wrapper whose style clears both sides
    // already is left alone.
    if (room < full && minimum > room - margins && !clears_both) {
      SetState(tree, wrapper, BLOCK_CLEAR_BOTH, true);
      room = full;
    }
  }
  // The floor at 0 matters to the caller, which reads a negative result as "no limit"; margins
  // wider than the room must give 0 instead.
  return Sat(std::max<int64_t>(room - margins, 0));
}

// ---- Distribution over a set of columns ----

// Widths for content width w over the columns (normal distribution, or
// with `fit` shrinking to the narrowest widths).
std::vector<int64_t> Distribute(const TableRecord* record, const std::vector<int32_t>& cols,
                                int64_t w, bool fit) {
  // The clamping below makes narrowest <= minimum <= candidate <= maximum in each column, so the
  // sums satisfy N <= M <= K <= A. The width w falls between two of them, each column starts from
  // the lower bound, and the rest is shared by the distance to the upper one. The result adds up
  // to w, except that without `fit` it never goes under the minimums, and with a negative w it is
  // all zeros.
  size_t n = cols.size();
  std::vector<int64_t> narrowest(n), minimum(n), candidate(n), maximum(n), automatic(n);
  int64_t N = 0, M = 0, K = 0, A = 0, auto_max = 0;
  bool any_auto = false;
  for (size_t i = 0; i < n; ++i) {
    const TableColumn& c = record->column[cols[i]];
    narrowest[i] = std::min(c.narrowest, c.minimum);
    minimum[i] = c.minimum;
    maximum[i] = std::max(c.maximum, c.minimum);
    candidate[i] = std::min(std::max<int64_t>(c.candidate, minimum[i]), maximum[i]);
    automatic[i] = c.automatic > 0 ? 1 : 0;
    N += narrowest[i];
    M += minimum[i];
    K += candidate[i];
    A += maximum[i];
    if (automatic[i]) {
      any_auto = true;
      auto_max += maximum[i];
    }
  }
  std::vector<int64_t> widths(n);
  if (n == 0) return widths;
  // Wider than all the maximums: automatic columns take the spare in proportion to their maximums,
  // and the others stay at theirs. With an automatic maximum of 100, a fixed one of 50 and w =
  // 210, the spare 60 goes to the automatic column: 160 and 50.
  if (w > A) {
    std::vector<int64_t> weights(n);
    if (any_auto && auto_max > 0) {
      for (size_t i = 0; i < n; ++i) weights[i] = automatic[i] ? maximum[i] : 0;
    } else if (K < A) {
      // Reached when no automatic column can take the spare. In LayoutColumns the relative columns
      // arrive this way: they are no longer automatic but may keep a candidate below their
      // maximum, and that gap is their weight.
      for (size_t i = 0; i < n; ++i) weights[i] = maximum[i] - candidate[i];
    } else if (A == 0) {
      // Zero weights make Shares split the width equally, which is the only basis left when each
      // maximum is 0.
      std::fill(weights.begin(), weights.end(), 0);
    } else {
      weights = maximum;
    }
    std::vector<int64_t> s = Shares(w - A, weights);
    for (size_t i = 0; i < n; ++i) widths[i] = maximum[i] + s[i];
  } else if (w > K) {
    // Example: minimums 20 and 30, candidates 20 and 50, maximums 100 and 50, w = 110. K is 70, so
    // 40 is shared by the gaps 80 and 0, giving 60 and 50.
    std::vector<int64_t> weights(n);
    for (size_t i = 0; i < n; ++i) weights[i] = maximum[i] - candidate[i];
    std::vector<int64_t> s = Shares(w - K, weights);
    for (size_t i = 0; i < n; ++i) widths[i] = candidate[i] + s[i];
  } else if (w > M) {
    std::vector<int64_t> weights(n);
    for (size_t i = 0; i < n; ++i) weights[i] = candidate[i] - minimum[i];
    std::vector<int64_t> s = Shares(w - M, weights);
    for (size_t i = 0; i < n; ++i) widths[i] = minimum[i] + s[i];
  } else if (!fit) {
    // Without `fit` the minimums hold even when they add up to more than w, and the table then
    // overflows its width.
    widths = minimum;
  } else if (w < 0) {
    // A negative width would give negative shares, so it is answered with zeros before sharing is
    // tried.
    std::fill(widths.begin(), widths.end(), 0);
  } else if (w < N) {
    // Not even the narrowest widths fit, so w itself is split in their proportion: 60 over
    // narrowest widths 40 and 80 gives 20 and 40.
    std::vector<int64_t> s = Shares(w, narrowest);
    widths = s;
  } else {
    std::vector<int64_t> weights(n);
    for (size_t i = 0; i < n; ++i) weights[i] = minimum[i] - narrowest[i];
    std::vector<int64_t> s = Shares(w - N, weights);
    for (size_t i = 0; i < n; ++i) widths[i] = narrowest[i] + s[i];
  }
  for (int64_t& x : widths) x = std::max<int64_t>(x, 0);
  return widths;
}

// Whether a run of columns fits content width w: the width reaches the
// run's minimums and no column gets less than its maximum while also
// getting under a tenth of its total text width.
bool ColumnsFit(const TableRecord* record, const std::vector<int32_t>& cols, int64_t w) {
  // Example for the text test: a column with maximum 300 and total 2000 that gets 150 fails, since
  // 150 is under 300 and 1500 under 2000. At 200 it passes, because ten times the width reaches
  // the total. A column that gets its full maximum passes whatever its total is.
  int64_t minimum = 0;
  for (int32_t c : cols) minimum += record->column[c].minimum;
  if (w < minimum) return false;
  std::vector<int64_t> widths = Distribute(record, cols, w, false);
  for (size_t i = 0; i < cols.size(); ++i) {
    const TableColumn& c = record->column[cols[i]];
    if (widths[i] < c.maximum && widths[i] * 10 < c.total) return false;
  }
  return true;
}

// ---- Image grids ----

enum CellContent { CONTENT_NONE, CONTENT_IMAGE, CONTENT_TEXT };

// Walks the cell's boxes in document order. Text or a nested table settles the answer at once,
// while an image is only remembered, because text may still follow it and outweighs it.
CellContent ContentOf(RenderTree* tree, CellRef cell) {
  CellContent found = CONTENT_NONE;
  CellRef at = FirstChild(tree, cell);
  while (at) {
    uint32_t kind = Kind(tree, at);
    bool descend = true;
    if (kind == BOX_KIND_TABLE || kind == BOX_KIND_TEXT_RUN) {
      // A run of length 0 does not count as text, so a cell holding only such runs stays
      // CONTENT_NONE.
      if (kind == BOX_KIND_TABLE || W(tree, at, RUN_LENGTH) > 0) return CONTENT_TEXT;
      descend = false;
    } else if (kind == BOX_KIND_INLINE_OBJECT) {
      // Both sides must reach the limit: an object of 200 by 5 is still a spacer and leaves the
      // cell without an image.
      if (W(tree, at, OBJ_WIDTH) >= kSpacerLimit && W(tree, at, OBJ_HEIGHT) >= kSpacerLimit)
        found = CONTENT_IMAGE;
      descend = false;
    } else if (kind == BOX_KIND_BAND_LIST) {
      descend = false;
    }
    at = NextInSubtree(tree, cell, at, descend);
  }
  return found;
}

// ---- Placement helpers ----

const int32_t* CellGeometry(RenderTree* tree, CellRef cell) {
  return Box_GetStyle4(tree, cell)->value;
}

// Whether all a cell paints lies within its row and the spacing below it:
// one row, its box inside the row, and one flow holding only its block,
// neither moved by a relative offset nor reaching out of its box.
bool PaintsWithinRow(const RenderTree* tree, CellRef cell, const TableSlot* s, const TableRow& row,
                     int64_t sy) {
  // Reads CELL_Y, CELL_BOX_HEIGHT and the flow's GROUP_Y, so LayoutRows may call it only after it
  // has written them for this cell. A doubtful case answers false, which merely leaves
  // ROW_PAINTS_WITHIN unset.
  if (s->rowSpan != 1) return false;
  const int64_t row_top = row.y, row_bottom = row_top + row.height + sy;
  const int64_t top = W(tree, cell, CELL_Y);
  if (top < row_top || top + W(tree, cell, CELL_BOX_HEIGHT) > row_bottom) return false;
  const CellRef flow = Lay_OwnFlowGroup(tree, cell);
  if (!flow || flow != FirstChild(tree, cell) || Next(tree, flow)) return false;
  const CellRef block = FirstChild(tree, flow);
  // Each condition rules out a way to paint outside the box: a sibling block, recorded extents
  // beyond the block, or a block that is relative or shrank. The remaining block can then be
  // judged by its plain rectangle.
  if (!block || Kind(tree, block) != BOX_KIND_BLOCK || Next(tree, block) ||
      W(tree, block, BLOCK_CODE) != BLOCK_CODE_CELL || Box_GetRef(tree, block, BLOCK_EXTENTS) ||
      (StateOf(tree, block) & (STATE_RELATIVE | STATE_SHRANK))) {
    return false;
  }
  // The offsets are nested: the block's place counts from its flow, and the flow's from the cell,
  // so they are added before comparing with the row's range.
  const int64_t block_top = top + W(tree, flow, GROUP_Y) + W(tree, block, BLOCK_Y);
  return block_top >= row_top && block_top + W(tree, block, BLOCK_HEIGHT) <= row_bottom;
}

// Finds the first block child of the caption's own flow. Without a flow or a block the result is
// 0, and LayoutRows then counts only the caption's borders and padding.
CellRef CaptionBlock(const RenderTree* tree, CellRef caption, CellRef* flow) {
  *flow = Lay_OwnFlowGroup(tree, caption);
  CellRef block = *flow ? FirstChild(tree, *flow) : 0;
  while (block && Kind(tree, block) != BOX_KIND_BLOCK) block = Next(tree, block);
  return block;
}

// Any side word other than bottom places the caption above the table.
bool CaptionBelow(const RenderTree* tree, CellRef caption) {
  return W(tree, caption, CAPTION_SIDE_WORD) == CSS_KW_BOTTOM;
}

void CaptionMargins(RenderTree* tree, CellRef caption, int32_t* left, int32_t* right) {
  *left = W(tree, caption, CAPTION_MARGIN_FIRST + SIDE_LEFT);
  *right = W(tree, caption, CAPTION_MARGIN_FIRST + SIDE_RIGHT);
}

// Shifts the cells of one visual row right by half the spare width.
void CenterVisualRow(RenderTree* tree, const std::vector<CellRef>& cells, int64_t used, int64_t width) {
  // `used` is the right end of the last cell and `width` the right end of the widest visual row,
  // both measured from the table's left. With 200 used of 300, each cell moves right by 50; an odd
  // spare is rounded down.
  int64_t spare = width - used;
  if (spare <= 0) return;
  for (CellRef cell : cells) SetW(tree, cell, CELL_X, Sat(W(tree, cell, CELL_X) + spare / 2));
}

}  // namespace

// A negative border or padding word counts as 0, so it cannot reduce the caption's height.
int32_t Lay_CaptionEdge(const RenderTree* tree, CellRef caption, int side) {
  return Sat(int64_t{std::max(W(tree, caption, CAPTION_BORDER_WIDTH_FIRST + side), 0)} +
             std::max(W(tree, caption, CAPTION_PADDING_FIRST + side), 0));
}

int Lay_TableIsImageGrid(RenderTree* tree, CellRef, const TableRecord* record) {
  // Two tests: no row may switch between image and text more than twice, and at least two thirds
  // of the cells must hold images. A row of image, text, image, text has three switches and fails;
  // 4 images among 6 cells pass, as 12 >= 12. Empty cells count towards the total but neither make
  // nor break a switch.
  int64_t cells = 0, images = 0;
  for (int32_t row = 0; row < record->rows; ++row) {
    int changes = 0;
    CellContent last = CONTENT_NONE;
    for (int32_t column = 0; column < record->columns; ++column) {
      const TableSlot* s = &record->grid[static_cast<int64_t>(row) * record->columns + column];
      if (!s->cell) continue;
      ++cells;
      CellContent content = ContentOf(tree, s->cell);
      if (content == CONTENT_IMAGE) ++images;
      if (content == CONTENT_NONE) continue;
      if (last != CONTENT_NONE && content != last) ++changes;
      last = content;
    }
    if (changes > 2) return 0;
  }
  return cells > 0 && images * 3 >= cells * 2 ? 1 : 0;
}

// Gives the bottom of the cell's first line, measured from the top of the cell's box, or -1 when
// it has no line. The flow's own GROUP_Y is left out, because LayoutRows derives that offset from
// this value.
int32_t Lay_CellBaseline(RenderTree* tree, CellRef cell) {
  CellRef block = Lay_CellFlowBlock(tree, cell);
  if (!block) return -1;
  // The first line container in document order, with the offsets of the
  // blocks passed on the way down.
  CellRef at = FirstChild(tree, block);
  int64_t y = W(tree, block, BLOCK_Y);
  std::vector<CellRef> path;
  while (at) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_CONTAINER) {
      CellRef list = Box_GetRef(tree, at, CONT_LIST);
      CellRef line = list ? FirstChild(tree, list) : 0;
      if (line) {
        // Example: one container at 0 with a line at 0 of height 18, blocks at 0, a top border of
        // 1 and a padding of 4 give a baseline of 23.
        int64_t offset = y + W(tree, at, CONT_Y) + W(tree, line, LINE_Y) + W(tree, line, LINE_HEIGHT);
        for (CellRef b : path) offset += W(tree, b, BLOCK_Y);
        const int32_t* g = CellGeometry(tree, cell);
        return Sat(offset + g[S4_BORDER_FIRST + SIDE_TOP] + g[S4_PADDING_FIRST + SIDE_TOP]);
      }
    } else if (kind == BOX_KIND_BLOCK) {
      // `path` holds the blocks entered between the cell's block and the current box. Their
      // offsets are added only when a line is found, so a block left without one must be taken off
      // again.
      if (CellRef child = FirstChild(tree, at)) {
        path.push_back(at);
        at = child;
        continue;
      }
    }
    // Climbs until a box has a following sibling, dropping each block left behind from `path`.
    // Reaching the cell's own block means that its subtree is used up.
    while (at && at != block && !Next(tree, at)) {
      at = Parent(tree, at);
      if (!path.empty() && path.back() == at) path.pop_back();
    }
    at = at && at != block ? Next(tree, at) : 0;
  }
  return -1;
}

// A negative budget measures the whole table; otherwise the measuring gets the budget. A measuring
// result of 2 is passed on before any column is placed, so the column layout runs only on a
// finished measurement.
int Lay_EnterTable(RenderTree* tree, CellRef table, int32_t budget) {
  const int measured =
      budget < 0 ? Lay_MeasureTable(tree, table) : Lay_MeasureTableFor(tree, table, budget);
  if (measured == 2) return 2;
  if (!measured || !Lay_LayoutTableColumns(tree, table)) return 0;
  // LayoutRows later caps settledRows at this row count.
  if (TableRecord* record = Lay_TableRecordOf(tree, table)) record->laidOutFrom = record->rows;
  return 1;
}

static int LayoutColumns(RenderTree* tree, CellRef table) {
  // Settles the column widths and the cells' horizontal places. The table's width T is found
  // first, percent and relative columns then rewrite maximum and candidate, Distribute turns those
  // into widths, and cells, captions and wrapper are placed from them. The order matters, since
  // each step reads the column fields as the one before left them.
  TableRecord* record = Lay_TableRecordOf(tree, table);
  if (!record) {
    if (!Lay_MeasureTable(tree, table)) return 0;
    record = Lay_TableRecordOf(tree, table);
  }
  const bool fit = FitMode(tree);
  const bool wrap_mode = WrapMode(tree);
  const int32_t n = record->columns;
  bool collapse = W(tree, table, TABLE_COLLAPSE) == CSS_KW_COLLAPSE;
  if (fit && !collapse) {
    for (int side = 0; side < 4; ++side)
      record->edge[side] = Sat(int64_t{std::max(W(tree, table, TABLE_BORDER_FIRST + side), 0)} +
                               std::max(W(tree, table, TABLE_PADDING_FIRST + side), 0));
  }
  int64_t sx = record->spacingX;
  // Everything in the table's width that is not column content: both edges and one spacing more
  // than there are columns. Edges of 2 and 2 with three columns and a spacing of 2 make 12. It
  // captures sx by reference, so calls after the spacing shrinks see the new value.
  auto extras = [&]() {
    return int64_t{record->edge[SIDE_LEFT]} + record->edge[SIDE_RIGHT] + (n > 0 ? (n + 1) * sx : 0);
  };
  const bool automatic = W(tree, table, TABLE_WIDTH_AUTO) != 0;
  // For an automatic table this word is the room offered, otherwise the declared width. The end of
  // this function overwrites it with the result, so a later pass reads that result unless the word
  // is set again.
  const int64_t declared = std::max(W(tree, table, TABLE_OUTER_WIDTH), 0);
  int64_t limit = automatic ? declared : INT32_MAX;  // an automatic table stays within its room
  // Example for an automatic table with maximum 300 and minimum 120: a room of 500 gives 300, and
  // a room of 100 gives 120.
  int64_t T = automatic ? std::min<int64_t>(declared, record->maximum) : declared;
  T = std::max<int64_t>(T, record->minimum);
  record->flags = 0;
  if (fit || wrap_mode) {
    int32_t room = ContainerWidth(tree, table, record->minimum);
    if (room >= 0) {
      // This cap comes after the floor at the minimum, so in these two modes T can end up below
      // the table's minimum. Wrapping or the fitting distribution then has to deal with the
      // shortage.
      T = std::min<int64_t>(T, room);
      limit = std::min<int64_t>(limit, room);
    }
  }
  if ((fit || wrap_mode) && Lay_TableIsImageGrid(tree, table, record)) record->flags |= TABLE_IMAGE_GRID;

  // Candidates: the minimum of an automatic column, else its maximum.
  for (int32_t c = 0; c < n; ++c) {
    TableColumn& col = record->column[c];
    col.maximum = std::max(col.maximum, col.minimum);
    col.candidate = col.automatic > 0 ? col.minimum : col.maximum;
    col.effectivePercent = 0;
  }
  // Percent columns.
  int64_t total = 0;
  bool any_percent = false;
  for (int32_t c = 0; c < n; ++c) {
    TableColumn& col = record->column[c];
    if (col.percent <= 0) continue;
    any_percent = true;
    // Percentages are granted from left to right until 100 is used up: 60, 50 and 20 become 60, 40
    // and 0.
    col.effectivePercent = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(col.percent, 100 - total), 0));
    total += col.effectivePercent;
  }
  if (any_percent && total >= 1) {
    bool auto_without = false, other_without = false;
    for (int32_t c = 0; c < n; ++c) {
      const TableColumn& col = record->column[c];
      if (col.percent > 0) continue;
      if (col.automatic > 0) auto_without = true;
      else other_without = true;
    }
    // With an automatic column beside them, percentages are taken of the full 100 and that column
    // gets what is left.
    if (auto_without) {
      total = 100;
    } else if (total < 100 && other_without) {
      // Fixed columns share the unclaimed percentage by their maximums. After a 40 percent column,
      // maximums of 100 and 200 split the other 60 into 20 and 40. When every column has a
      // percentage, `total` keeps its sum instead and the columns scale up to fill: 30 and 20 of a
      // width of 200 give 120 and 80.
      std::vector<int32_t> without;
      std::vector<int64_t> weights;
      for (int32_t c = 0; c < n; ++c) {
        if (record->column[c].percent > 0) continue;
        without.push_back(c);
        weights.push_back(record->column[c].maximum);
      }
      std::vector<int64_t> s = Shares(100 - total, weights);
      for (size_t i = 0; i < without.size(); ++i)
        record->column[without[i]].effectivePercent = static_cast<int32_t>(s[i]);
      total = 100;
    }
    int64_t w = T - extras();
    // An automatic table grows until each percentage is wide enough for its column's maximum: a
    // maximum of 150 at 25 percent asks for a content width of 600. The result still stays within
    // the limit, but not below the table's minimum.
    if (automatic) {
      for (int32_t c = 0; c < n; ++c) {
        const TableColumn& col = record->column[c];
        if (col.effectivePercent > 0) w = std::max<int64_t>(w, int64_t{col.maximum} * total / col.effectivePercent);
      }
      T = std::min<int64_t>(std::max<int64_t>(w + extras(), record->minimum), std::max<int64_t>(limit, record->minimum));
      w = T - extras();
    }
    w = std::max<int64_t>(w, 0);
    for (int32_t c = 0; c < n; ++c) {
      TableColumn& col = record->column[c];
      if (col.automatic > 0 && col.percent <= 0) continue;
      // A percent column starts from its minimum, so its percentage may make it narrower than its
      // text would like. A fixed column starts from its maximum and can only be widened here.
      int64_t from = col.percent > 0 ? col.minimum : col.maximum;
      col.maximum = Sat(std::max<int64_t>(from, int64_t{col.effectivePercent} * w / total));
      col.maximum = std::max(col.maximum, col.minimum);
      col.candidate = col.maximum;
      // Clearing `automatic` marks the column as settled: the relative step below skips it, and
      // Distribute gives spare width to columns that are still automatic first.
      col.automatic = 0;
    }
  }
  // Relative columns.
  {
    // Finds the width of one relative unit as the largest any column asks for. Columns of 1 and 3
    // units with maximums 100 and 240 and minimums 40 and 60 give unit_max 100 and unit_min 40. A
    // negative `relative` means the column is not a relative one.
    int64_t unit_max = 0, unit_min = 0;
    bool any = false;
    for (int32_t c = 0; c < n; ++c) {
      const TableColumn& col = record->column[c];
      if (col.relative < 0 || col.automatic <= 0) continue;
      any = true;
      if (col.relative > 0) {
        unit_max = std::max<int64_t>(unit_max, col.maximum / col.relative);
        unit_min = std::max<int64_t>(unit_min, col.minimum / col.relative);
      }
    }
    if (any) {
      int64_t sum_max = 0;
      for (int32_t c = 0; c < n; ++c) {
        TableColumn& col = record->column[c];
        if (col.relative >= 0 && col.automatic > 0) {
          // A column of 0 units is held at its minimum.
          if (col.relative == 0) {
            col.maximum = col.candidate = col.minimum;
          } else {
            // The added 1 makes up for the truncated division, so the product covers the maximum
            // the unit came from. In the example above, the maximums become 101 and 303 and the
            // candidates 40 and 120, close to the ratio 1 to 3.
            col.maximum = Sat(std::max<int64_t>(col.maximum, col.relative * (unit_max + 1)));
            col.candidate = Sat(std::max<int64_t>(col.minimum, col.relative * unit_min));
          }
          col.automatic = 0;
        }
        sum_max += col.maximum;
      }
      if (automatic)
        T = std::min<int64_t>(std::max<int64_t>(sum_max + extras(), record->minimum),
                              std::max<int64_t>(limit, record->minimum));
    }
  }
  // Wrapping onto visual rows.
  std::vector<int32_t> starts;  // first column of each visual row
  std::vector<int64_t> widths(n, 0);
  int64_t content = T - extras();
  // Gathers columns from left to right into runs that fit the room. A run is closed before the
  // column that no longer fits, and that column opens the next one without a test of its own, so
  // each visual row holds at least one column. Image grids are never wrapped.
  if (wrap_mode && !(record->flags & TABLE_IMAGE_GRID) && n > 1) {
    int64_t room = T - record->edge[SIDE_LEFT] - record->edge[SIDE_RIGHT];
    // In a narrow table the threshold is half the room, so a room of 30 asks for more than 15; at
    // 40 both rules give 20.
    int64_t threshold = room <= 40 ? room / 2 : kWrapThreshold;
    starts.push_back(0);
    std::vector<int32_t> run;
    for (int32_t c = 0; c < n; ++c) {
      std::vector<int32_t> tried = run;
      tried.push_back(c);
      int64_t w = room - (static_cast<int64_t>(tried.size()) + 1) * sx;
      if (!run.empty() && !ColumnsFit(record, tried, w)) {
        int64_t run_max = 0, rest_max = 0;
        for (int32_t k : run) run_max += record->column[k].maximum;
        for (int32_t k = c; k < n; ++k) rest_max += record->column[k].maximum;
        // Breaks only when both sides are wide enough to be worth a visual row. Otherwise the
        // column joins the run although it does not fit, and a later column may still cause the
        // break. The rest includes column c itself.
        if (run_max > threshold && rest_max > threshold) {
          starts.push_back(c);
          run.clear();
          run.push_back(c);
          continue;
        }
      }
      run = tried;
    }
    if (starts.size() > 1) {
      record->flags |= TABLE_WRAPPED;
      for (size_t g = 0; g < starts.size(); ++g) {
        int32_t first = starts[g];
        int32_t end = g + 1 < starts.size() ? starts[g + 1] : n;
        std::vector<int32_t> cols;
        for (int32_t c = first; c < end; ++c) cols.push_back(c);
        int64_t w = room - (static_cast<int64_t>(cols.size()) + 1) * sx;
        int64_t full = 0;
        for (int32_t c : cols) full += record->column[c].maximum;
        // Each visual row is distributed by itself and is not stretched past the sum of its
        // maximums; CenterVisualRow evens out what remains.
        std::vector<int64_t> got = Distribute(record, cols, std::min(w, full), false);
        for (size_t i = 0; i < cols.size(); ++i) widths[cols[i]] = got[i];
      }
    } else {
      // A single run means that nothing wrapped. The list is emptied so that the code below treats
      // the table as an ordinary one.
      starts.clear();
    }
  }
  if (!(record->flags & TABLE_WRAPPED)) {
    std::vector<int32_t> cols(n);
    for (int32_t c = 0; c < n; ++c) cols[c] = c;
    // The spacings alone exceed the width, so they shrink by the shortage divided by n + 1,
    // rounded up. With 3 columns, content -10 and a spacing of 5, the shrink is 13 / 4 = 3; the
    // spacing becomes 2 and the content 2. The new spacing is stored, as LayoutRows reads it from
    // the record.
    if (fit && content < 0 && n > 0) {
      int64_t shrink = (n - content) / (n + 1);
      sx = std::max<int64_t>(sx - shrink, 0);
      record->spacingX = static_cast<int32_t>(sx);
      content = T - extras();
    }
    widths = Distribute(record, cols, content, fit);
  }
  for (int32_t c = 0; c < n; ++c) record->column[c].width = Sat(widths[c]);

  // Horizontal placement.
  std::vector<int64_t> x(n + 1);
  std::vector<bool> new_row(n, false);
  for (size_t g = 1; g < starts.size(); ++g) new_row[starts[g]] = true;
  int64_t widest = 0;
  {
    // Example: a left edge of 2, a spacing of 2 and widths 50 and 60 put the columns at 4 and 56.
    // `widest` becomes 118, which includes the spacing after the last column but not the right
    // edge. With wrapping, each visual row starts again at the left.
    int64_t at = record->edge[SIDE_LEFT] + sx;
    for (int32_t c = 0; c < n; ++c) {
      if (new_row[c]) {
        widest = std::max(widest, at);
        at = record->edge[SIDE_LEFT] + sx;
      }
      x[c] = at;
      at += widths[c] + sx;
    }
    widest = std::max(widest, at);
  }
  const bool wrapped = (record->flags & TABLE_WRAPPED) != 0;
  if (wrapped) record->settledRows = 0;
  // Rows kept since the last placement, at columns placed as they are now,
  // hold what placing them would write: placing starts below them.
  const bool keeps_placement = !fit && !wrapped;
  // Reuse needs the same spacing as well as the same place and width for every column; one
  // difference sets the start back to row 0.
  int32_t place_from = keeps_placement && record->placedSpacing == sx ? record->placedRows : 0;
  for (int32_t c = 0; c < n && place_from > 0; ++c) {
    if (record->column[c].placedX != x[c] || record->column[c].placedWidth != widths[c]) place_from = 0;
  }
  place_from = std::clamp(place_from, 0, record->rows);
  std::vector<CellRef> visual;  // the cells of the visual row being placed (wrapped columns)
  for (int32_t row = place_from; row < record->rows; ++row) {
    visual.clear();
    int64_t visual_end = 0;
    // The rightmost cell edge of this row and all rows above it. It continues from the row before,
    // so placing can resume in mid-table and LayoutRows needs only the last row's value. INT32_MIN
    // stands for "no cell so far".
    int64_t right = row > 0 ? record->row[row - 1].rightSoFar : INT32_MIN;
    for (int32_t column = 0; column < n; ++column) {
      TableSlot* s = Lay_TableSlot(record, row, column);
      if (!s->cell) continue;
      int32_t last = column + s->columnSpan - 1;
      int64_t width = x[last] + widths[last] - x[column];
      bool starts_row = new_row[column];
      for (int32_t c = column + 1; c <= last; ++c) {
        if (new_row[c]) width = std::min<int64_t>(widest - sx - x[column], width);
      }
      if (wrapped) {
        width = std::max<int64_t>(std::min<int64_t>(width, T - record->edge[SIDE_LEFT] - record->edge[SIDE_RIGHT] - 2 * sx), 0);
        // The mark tells LayoutRows where a visual row begins. It is read only while the table is
        // wrapped, so it needs no clearing otherwise.
        s->flags = (s->flags & ~SLOT_NEW_VISUAL_ROW) | (starts_row ? SLOT_NEW_VISUAL_ROW : 0);
        // The first cell of a new visual row closes the one before, whose right end is known only
        // now, so this is where it gets centred. The last one is centred after the loop.
        if (starts_row && !visual.empty()) {
          CenterVisualRow(tree, visual, visual_end, widest - sx);
          visual.clear();
        }
      }
      // The box reaches over its slot halves on both sides. With the column at 10, halves of 1 and
      // 2 and a width of 50, the box starts at 9 and is 53 wide.
      int64_t left = x[column] - Lay_SlotHalf(record, s, SIDE_LEFT);
      width += Lay_SlotHalf(record, s, SIDE_LEFT) + Lay_SlotHalf(record, s, SIDE_RIGHT);
      if (W(tree, s->cell, CELL_EXTRA_SPACING) & CELL_EXTRA_X) width += sx;
      ++g_cells_placed;
      SetW(tree, s->cell, CELL_X, Sat(left));
      const int32_t cell_width = Sat(std::max<int64_t>(width, 0));
      if (W(tree, s->cell, CELL_WIDTH) != cell_width) {
        SetW(tree, s->cell, CELL_WIDTH, cell_width);
        record->settledRows = std::min(record->settledRows, row);  // its content is laid out again
      }
      right = std::max<int64_t>(right, int64_t{Sat(left)} + cell_width);
      if (wrapped) visual.push_back(s->cell);
      visual_end = left + width;
      // The flow starts inside the left border and padding; its vertical place waits for
      // LayoutRows, which knows the row heights.
      if (CellRef flow = Lay_OwnFlowGroup(tree, s->cell)) {
        const int32_t* g = CellGeometry(tree, s->cell);
        SetW(tree, flow, GROUP_X, g[S4_BORDER_FIRST + SIDE_LEFT] + g[S4_PADDING_FIRST + SIDE_LEFT]);
      }
    }
    if (wrapped && !visual.empty()) CenterVisualRow(tree, visual, visual_end, widest - sx);
    record->row[row].rightSoFar = Sat(right);
  }
  // Wrapping moves cells after rightSoFar is taken, and fitting can change the spacing, so those
  // placements are not offered for reuse. A count of 0 also makes LayoutRows scan the cells
  // instead of trusting rightSoFar.
  record->placedRows = keeps_placement ? record->rows : 0;
  record->placedSpacing = static_cast<int32_t>(sx);
  for (int32_t c = 0; c < n; ++c) {
    record->column[c].placedX = Sat(x[c]);
    record->column[c].placedWidth = Sat(widths[c]);
  }
  // The table is at least as wide as its columns make it (they overflow a
  // narrower width only where nothing could shrink them).
  int64_t table_width = std::max<int64_t>(widest + record->edge[SIDE_RIGHT], 0);
  // Only an unwrapped table is widened to T. A wrapped one is as wide as its widest visual row,
  // and one without columns takes T as it stands.
  if (!(record->flags & TABLE_WRAPPED)) table_width = std::max(table_width, T);
  if (n == 0) table_width = T;
  table_width = std::max<int64_t>(table_width, 0);
  // Captions span the table less their margins.
  for (int32_t i = 0; i < record->captions; ++i) {
    CellRef caption = record->caption[i].caption;
    int32_t left, right;
    CaptionMargins(tree, caption, &left, &right);
    SetW(tree, caption, CAPTION_X, left);
    SetW(tree, caption, CAPTION_WIDTH, Sat(std::max<int64_t>(table_width - left - right, 0)));
  }
  SetW(tree, table, TABLE_X, 0);
  SetW(tree, table, TABLE_WIDTH, Sat(table_width));
  SetW(tree, table, TABLE_OUTER_WIDTH, Sat(table_width));
  if (CellRef wrapper = WrapperOf(tree, table)) {
    // The wrapper gets its width before Box_PlaceHorizontally runs, so that it is placed with the
    // table's new width.
    SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, Sat(table_width));
    Box_PlaceHorizontally(tree, wrapper);
  }
  return 1;
}

// A working list that cannot be made fails the table for this pass, as a
// record that cannot be made does.
int Lay_LayoutTableColumns(RenderTree* tree, CellRef table) {
  try {
    return LayoutColumns(tree, table);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int64_t Lay_TableRowsPlaced() {
  return g_rows_placed;
}

int64_t Lay_TableCellsPlaced() {
  return g_cells_placed;
}

static int LayoutRows(RenderTree* tree, CellRef table) {
  // Settles heights from the inside out: baselines, cell heights, row heights, a declared table
  // height, then the places of rows, cells and captions, and last the wrapper. It relies on
  // LayoutColumns having set the wrap flag and on the cells' blocks having their heights. A table
  // without a record has nothing to place and counts as done.
  TableRecord* record = Lay_TableRecordOf(tree, table);
  if (!record) return 1;
  const int32_t rows = record->rows, n = record->columns;
  const int64_t sy = record->spacingY;
  const bool wrapped = (record->flags & TABLE_WRAPPED) != 0;
  const int32_t declared_height = W(tree, table, TABLE_HEIGHT);
  // Rows before `from` keep their heights and places: nothing they are made
  // of changed. Wrapped rows and a declared height share space over every
  // row, so those tables are placed whole; a cell reaching down from above
  // takes the rows it spans with it.
  int32_t from = wrapped || declared_height >= 0 ? 0 : std::clamp(record->placeFrom, 0, rows);
  // Runs upwards so that a start moved up is tested against the rows above it too. With a start of
  // 5, a cell in row 3 spanning 3 rows reaches row 6 and moves the start to 3; a cell in row 1
  // spanning 3 then moves it to 1.
  for (int32_t r = from - 1; r >= 0; --r) {
    for (int32_t c = 0; c < n; ++c) {
      const TableSlot* s = Lay_TableSlot(record, r, c);
      if (s->cell && int64_t{r} + s->rowSpan > from) from = r;
    }
  }
  g_rows_placed += rows - from;
  for (int32_t r = from; r < rows; ++r) {
    // The passes below only raise these values or set flags, so an old height left here would keep
    // the row from getting shorter.
    record->row[r].height = 0;
    record->row[r].percentHeight = 0;
    record->row[r].baseline = 0;
    record->row[r].flags = 0;
  }
  // Baselines.
  for (int32_t r = from; r < rows; ++r) {
    // This is a separate pass because a cell's shift depends on the largest baseline of its row,
    // which is known only after the whole row has been seen. A baseline of -1 means the cell does
    // not take part.
    for (int32_t c = 0; c < n; ++c) {
      TableSlot* s = Lay_TableSlot(record, r, c);
      if (!s->cell) continue;
      s->baseline = -1;
      if (CellGeometry(tree, s->cell)[S4_VALIGN] != CSS_KW_BASELINE || wrapped) continue;
      s->baseline = Lay_CellBaseline(tree, s->cell);
      if (s->baseline >= 0) record->row[r].baseline = std::max(record->row[r].baseline, s->baseline);
    }
  }
  // Cell heights; single-row cells give their rows' heights.
  // The content's height and what its inline borders reach below its
  // last line.
  auto content_height = [&](CellRef cell) -> int64_t {
    CellRef block = Lay_CellFlowBlock(tree, cell);
    if (!block) return 0;
    return int64_t{std::max(W(tree, block, BLOCK_HEIGHT), 0)} + std::max(Box_GetExtent(tree, block, 2), 0);
  };
  for (int32_t r = from; r < rows; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      TableSlot* s = Lay_TableSlot(record, r, c);
      if (!s->cell) continue;
      const int32_t* g = CellGeometry(tree, s->cell);
      int64_t h = content_height(s->cell) + g[S4_BORDER_FIRST + SIDE_TOP] + g[S4_BORDER_FIRST + SIDE_BOTTOM] +
                  g[S4_PADDING_FIRST + SIDE_TOP] + g[S4_PADDING_FIRST + SIDE_BOTTOM];
      // Moving a cell down to the row's baseline makes it need that much more height: a row
      // baseline of 30 and a cell baseline of 18 add 12.
      if (s->baseline >= 0) h += record->row[r].baseline - s->baseline;
      int32_t flags = W(tree, s->cell, CELL_FLAGS);
      bool declared = (flags & CELL_HEIGHT_PX) != 0;
      // A declared height is a lower limit, compared with a height that already includes borders
      // and padding.
      if (declared) h = std::max<int64_t>(h, W(tree, s->cell, CELL_DECLARED_HEIGHT));
      const int32_t percent_height =
          (flags & CELL_HEIGHT_PERCENT) ? std::max(W(tree, s->cell, CELL_DECLARED_HEIGHT), 0) : 0;
      // The halves reach beyond the row, so they do not count towards its height. Placement adds
      // them back to CELL_BOX_HEIGHT.
      h -= int64_t{Lay_SlotHalf(record, s, SIDE_TOP)} + Lay_SlotHalf(record, s, SIDE_BOTTOM);
      s->height = Sat(std::max<int64_t>(h, 0));
      // In a wrapped table a spanning cell counts in its first row only, since the pass that
      // spreads spans over rows is skipped there.
      if (s->rowSpan == 1 || wrapped) {
        TableRow& row = record->row[r];
        row.height = std::max(row.height, s->height);
        if (declared) row.flags |= ROW_FIXED;
        row.percentHeight = std::max(row.percentHeight, percent_height);
      }
    }
  }
  if (!wrapped) {
    for (int32_t r = from; r < rows; ++r) {
      for (int32_t c = 0; c < n; ++c) {
        TableSlot* s = Lay_TableSlot(record, r, c);
        if (!s->cell || s->rowSpan <= 1) continue;
        // The spacings between the spanned rows count as height the cell already has. For rows of
        // 20 and 40, a spacing of 2 and a cell of 92, `have` is 62 and the excess 30 is split into
        // 10 and 20. Later spans see the rows already grown.
        int64_t have = (s->rowSpan - 1) * sy;
        std::vector<int64_t> weights;
        for (int32_t k = r; k < r + s->rowSpan && k < rows; ++k) {
          have += record->row[k].height;
          weights.push_back(record->row[k].height);
        }
        bool declared = (W(tree, s->cell, CELL_FLAGS) & CELL_HEIGHT_PX) != 0;
        int64_t excess = s->height - have;
        if (excess > 0) {
          std::vector<int64_t> shares = Shares(excess, weights);
          for (size_t i = 0; i < shares.size(); ++i)
            record->row[r + i].height = Sat(record->row[r + i].height + shares[i]);
        }
        if (declared)
          for (int32_t k = r; k < r + s->rowSpan && k < rows; ++k) record->row[k].flags |= ROW_FIXED;
      }
    }
  }
  // Visual rows: the cells of each keep their own height, and each visual
  // row is as tall as its tallest cell.
  std::vector<std::vector<int64_t>> visual_heights;
  std::vector<int32_t> visual_of;
  if (wrapped) {
    visual_heights.resize(static_cast<size_t>(rows));
    visual_of.assign(static_cast<size_t>(rows) * std::max(n, 0), 0);
    for (int32_t r = 0; r < rows; ++r) {
      int32_t v = 0;
      std::vector<int64_t>& heights = visual_heights[r];
      heights.assign(1, 0);
      for (int32_t c = 0; c < n; ++c) {
        TableSlot* s = Lay_TableSlot(record, r, c);
        if (!s->cell) continue;
        // A new visual row opens only when the current one has some height. Cells without height
        // at its start therefore share a visual row with the next ones and add no extra spacing.
        if ((s->flags & SLOT_NEW_VISUAL_ROW) && heights.back() > 0) {
          ++v;
          heights.push_back(0);
        }
        visual_of[static_cast<size_t>(r) * n + c] = v;
        heights.back() = std::max<int64_t>(heights.back(), s->height);
      }
      int64_t total = 0;
      for (int64_t h : heights) total += h;
      // Spacing lies only between visual rows: heights of 20 and 30 with a spacing of 2 make a row
      // of 52.
      total += static_cast<int64_t>(heights.size() - 1) * sy;
      record->row[r].height = Sat(total);
    }
  }
  // A declared table height.
  if (declared_height >= 0 && rows > 0) {
    int64_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) sum += record->row[r].height;
    int64_t spare = declared_height - sum - (rows + 1) * sy - record->edge[SIDE_TOP] - record->edge[SIDE_BOTTOM];
    // Percent rows are served first, from top to bottom, while there is spare height. The
    // percentage is of the whole declared height, so 25 percent of 400 asks for 100. A row already
    // taller than that keeps its height.
    for (int32_t r = 0; r < rows && spare > 0; ++r) {
      TableRow& row = record->row[r];
      if (row.percentHeight <= 0) continue;
      int64_t want = int64_t{declared_height} * row.percentHeight / 100;
      int64_t grow = std::min(spare, want - row.height);
      if (grow > 0) {
        row.height = Sat(row.height + grow);
        spare -= grow;
      }
    }
    if (spare > 0) {
      int32_t fixed = 0;
      for (int32_t r = 0; r < rows; ++r) fixed += (record->row[r].flags & ROW_FIXED) ? 1 : 0;
      // Rows holding a cell with a declared height are passed over, unless all rows are like that
      // or none is; then every row shares in proportion to its height.
      bool all = fixed == 0 || fixed == rows;
      std::vector<int32_t> takers;
      std::vector<int64_t> weights;
      for (int32_t r = 0; r < rows; ++r) {
        if (!all && (record->row[r].flags & ROW_FIXED)) continue;
        takers.push_back(r);
        weights.push_back(record->row[r].height);
      }
      std::vector<int64_t> shares = Shares(spare, weights);
      for (size_t i = 0; i < takers.size(); ++i)
        record->row[takers[i]].height = Sat(record->row[takers[i]].height + shares[i]);
    }
  }
  // Vertical placement.
  int64_t y = record->edge[SIDE_TOP] + sy;
  // Placing resumes right below the last kept row, whose place and height still hold.
  if (from > 0) y = int64_t{record->row[from - 1].y} + record->row[from - 1].height + sy;
  for (int32_t r = from; r < rows; ++r) {
    record->row[r].y = Sat(y);
    y += int64_t{record->row[r].height} + sy;
  }
  // y already includes the spacing after the last row, so only the bottom edge is missing. An edge
  // of 1, a spacing of 2 and rows of 20 and 30 give places 3 and 25, y = 57 and a height of 58.
  int64_t height = rows > 0 ? y + record->edge[SIDE_BOTTOM]
                            : int64_t{record->edge[SIDE_TOP]} + record->edge[SIDE_BOTTOM];
  if (declared_height >= 0) height = std::max<int64_t>(height, declared_height);
  for (int32_t r = from; r < rows; ++r) {
    // Stays true only for an unwrapped row whose children are all cells and whose cells each pass
    // PaintsWithinRow.
    bool within = !wrapped;
    for (CellRef part = FirstChild(tree, record->row[r].row); part && within; part = Next(tree, part))
      within = Kind(tree, part) == BOX_KIND_CELL;
    for (int32_t c = 0; c < n; ++c) {
      TableSlot* s = Lay_TableSlot(record, r, c);
      if (!s->cell) continue;
      int64_t top = record->row[r].y;
      int64_t cell_height;
      if (wrapped) {
        int32_t v = visual_of[static_cast<size_t>(r) * n + c];
        // A cell in a later visual row starts below the earlier ones of the same row, each
        // followed by one spacing.
        for (int32_t k = 0; k < v; ++k) top += visual_heights[r][k] + sy;
        cell_height = visual_heights[r][v];
      } else {
        // A span reaching past the last row ends there. The height runs to the bottom of the last
        // spanned row and so includes the spacings between.
        int32_t last = std::min(r + s->rowSpan, rows) - 1;
        cell_height = int64_t{record->row[last].y} + record->row[last].height - record->row[r].y;
      }
      top -= Lay_SlotHalf(record, s, SIDE_TOP);
      cell_height += int64_t{Lay_SlotHalf(record, s, SIDE_TOP)} + Lay_SlotHalf(record, s, SIDE_BOTTOM);
      if (W(tree, s->cell, CELL_EXTRA_SPACING) & CELL_EXTRA_Y) cell_height += sy;
      SetW(tree, s->cell, CELL_Y, Sat(top));
      SetW(tree, s->cell, CELL_BOX_HEIGHT, Sat(std::max<int64_t>(cell_height, 0)));
      const int32_t* g = CellGeometry(tree, s->cell);
      int64_t inner_top = g[S4_BORDER_FIRST + SIDE_TOP] + g[S4_PADDING_FIRST + SIDE_TOP];
      int64_t inner = cell_height - inner_top - g[S4_BORDER_FIRST + SIDE_BOTTOM] -
                      g[S4_PADDING_FIRST + SIDE_BOTTOM];
      // Example: an inner height of 60 and content of 20 leave 40, so bottom alignment moves the
      // flow by 40 and the default by 20. In a wrapped table the content stays at the top.
      int64_t spare = inner - content_height(s->cell);
      int64_t offset = 0;
      if (!wrapped) {
        switch (g[S4_VALIGN]) {
          case CSS_KW_BOTTOM: offset = spare; break;
          case CSS_KW_TOP: offset = 0; break;
          case CSS_KW_BASELINE:
            offset = s->baseline >= 0 ? record->row[r].baseline - s->baseline : 0;
            break;
          default: offset = spare / 2; break;
        }
      }
      // Content taller than its cell gives a negative offset; the floor keeps it from moving above
      // the top padding.
      offset = std::max<int64_t>(offset, 0);
      if (CellRef flow = Lay_OwnFlowGroup(tree, s->cell)) SetW(tree, flow, GROUP_Y, Sat(inner_top + offset));
      if (CellRef block = Lay_CellFlowBlock(tree, s->cell)) {
        uint32_t state = StateOf(tree, block) | CELL_BLOCK_ROWS_PLACED;
        // Both conditions are needed: a block with children but no height is not marked empty.
        if (content_height(s->cell) == 0 && !FirstChild(tree, block)) state |= CELL_BLOCK_EMPTY;
        else state &= ~CELL_BLOCK_EMPTY;
        SetW(tree, block, BLOCK_FLAGS, static_cast<int32_t>(state));
      }
      if (within && !PaintsWithinRow(tree, s->cell, s, record->row[r], sy)) within = false;
    }
    if (within) record->row[r].flags |= ROW_PAINTS_WITHIN;
  }
  // Block layout keeps a cell at least as wide as its borders even where
  // fitting left its columns narrower: the table grows to hold it.
  // With collapsed borders a cell's outer half already fills the table's
  // edge.
  const bool collapsed = W(tree, table, TABLE_COLLAPSE) == CSS_KW_COLLAPSE;
  const int64_t beyond = collapsed ? 0 : int64_t{record->spacingX} + record->edge[SIDE_RIGHT];
  int64_t right = 0;
  // Taken only when the columns pass placed all rows without wrapping or fitting, so rightSoFar
  // matches the stored cell places. Otherwise each cell is read again.
  if (record->placedRows == rows && !FitMode(tree)) {
    // Nothing moved the cells since the columns placed them.
    if (rows > 0 && record->row[rows - 1].rightSoFar != INT32_MIN)
      right = std::max<int64_t>(0, int64_t{record->row[rows - 1].rightSoFar} + beyond);
  } else {
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < n; ++c) {
        const TableSlot* s = Lay_TableSlot(record, r, c);
        if (s->cell)
          right = std::max<int64_t>(right, int64_t{W(tree, s->cell, CELL_X)} + W(tree, s->cell, lay::CELL_WIDTH) +
                                               beyond);
      }
    }
  }
  // Only widens the table. The wrapper's given and actual widths are both written, because it is
  // not placed horizontally again here.
  if (right > W(tree, table, TABLE_OUTER_WIDTH)) {
    SetW(tree, table, TABLE_WIDTH, Sat(right));
    SetW(tree, table, TABLE_OUTER_WIDTH, Sat(right));
    if (CellRef wrapper = WrapperOf(tree, table)) {
      SetW(tree, wrapper, BLOCK_GIVEN_WIDTH, Sat(right));
      SetW(tree, wrapper, BLOCK_WIDTH, Sat(right));
    }
  }
  // Captions above and below.
  int64_t above = 0, below = 0;
  // The first pass sizes the captions and places those below the table. Those above must wait,
  // because their places depend on the height of all of them together.
  for (int32_t i = 0; i < record->captions; ++i) {
    CellRef caption = record->caption[i].caption;
    CellRef flow;
    CellRef block = CaptionBlock(tree, caption, &flow);
    int64_t h = block ? std::max(W(tree, block, BLOCK_HEIGHT), 0) : 0;
    h += int64_t{Lay_CaptionEdge(tree, caption, SIDE_TOP)} + Lay_CaptionEdge(tree, caption, SIDE_BOTTOM);
    SetW(tree, caption, CAPTION_BOX_HEIGHT, Sat(h));
    if (CaptionBelow(tree, caption)) {
      SetW(tree, caption, CAPTION_Y, Sat(height + below));
      below += h;
    } else {
      above += h;
    }
  }
  int64_t placed = 0;
  for (int32_t i = 0; i < record->captions; ++i) {
    CellRef caption = record->caption[i].caption;
    if (CaptionBelow(tree, caption)) continue;
    // Places above the table are negative: two captions of 20 and 30 get -50 and -30. TABLE_Y is
    // set to 50 below, which leaves room for both.
    SetW(tree, caption, CAPTION_Y, Sat(placed - above));
    placed += W(tree, caption, CAPTION_BOX_HEIGHT);
  }
  record->captionTop = Sat(above);
  // Marks all rows as placed, so a later pass keeps those before this index; whatever changes a
  // row has to lower it first. Tables that share height over all rows start from 0 each time.
  record->placeFrom = wrapped || declared_height >= 0 ? 0 : rows;
  record->settledRows = wrapped || declared_height >= 0 ? 0 : std::min(record->laidOutFrom, rows);
  SetW(tree, table, TABLE_Y, Sat(above));
  SetW(tree, table, TABLE_CONTENT_TOP, Sat(above));
  SetW(tree, table, TABLE_BOX_HEIGHT, Sat(height + below));
  if (CellRef wrapper = WrapperOf(tree, table)) {
    const int32_t* s = Box_GetStyle0(tree, wrapper)->value;
    int64_t wrapper_height = above + height + below + s[S0_BORDER_TOP] + s[S0_BORDER_BOTTOM] +
                             s[S0_PADDING_TOP] + s[S0_PADDING_BOTTOM];
    Box_SettleHeight(tree, wrapper);  // its height is the table's from here on
    // Read after Box_SettleHeight, so the difference passed on is against the height stored at
    // that moment. An unchanged height is passed on as 1, so the amount given to
    // Box_PropagateOverflow is never 0.
    int32_t old = W(tree, wrapper, BLOCK_HEIGHT);
    SetW(tree, wrapper, BLOCK_HEIGHT, Sat(wrapper_height));
    int32_t x = W(tree, wrapper, BLOCK_X);
    Box_PropagateOverflow(tree, wrapper, Sat(wrapper_height - old) == 0 ? 1 : Sat(wrapper_height - old), x,
                          Sat(int64_t{x} + W(tree, wrapper, BLOCK_WIDTH)));
  }
  return 1;
}

// A working list that cannot be made fails the table for this pass.
int Lay_LayoutTableRows(RenderTree* tree, CellRef table) {
  try {
    return LayoutRows(tree, table);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
