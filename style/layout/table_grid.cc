// Table grid and width measurement: counting and filling the grid, cell and
// caption measurement, cell edges (position codes, frame and rules, the
// cell's own borders), collapsed borders and the column and table widths.
#include "style/layout/table_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "port/clock.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/block_layout.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/box_style.h"
#include "style/layout/content_width.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_outer.h"

using namespace lay;

namespace {

constexpr int32_t kEndOfGroup = 0x7FFFFFFF;

// Column group (kind 18) and column (kind 17) words.
enum : int { COLGROUP_ELEMENT = 2, COLGROUP_SPAN = 3, COLGROUP_RELATIVE = 6 };
enum : int { COLUMN_ELEMENT = 1, COLUMN_SPAN = 2, COLUMN_RELATIVE = 3 };
enum : int { COLS_WIDTH = 4, COLS_UNIT = 5 };  // both kinds

CellRef Next(const RenderTree* tree, CellRef node) {
  return Links(tree, node)->next;
}

int32_t ClampSpan(int32_t span, int32_t limit) {
  return span > limit ? limit : span;
}

int64_t Sum(const std::vector<int64_t>& v) {
  int64_t s = 0;
  for (int64_t x : v) s += x;
  return s;
}

// Shares `amount` in proportion to weights (equally when they sum to 0),
// truncating each share; the last takes the rest.
void Share(int64_t amount, const std::vector<int64_t>& weights, std::vector<int64_t>* shares) {
  size_t n = weights.size();
  shares->assign(n, 0);
  if (n == 0) return;
  int64_t total = Sum(weights);
  int64_t given = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    int64_t share = total > 0 ? amount * weights[i] / total : amount / static_cast<int64_t>(n);
    (*shares)[i] = share;
    given += share;
  }
  (*shares)[n - 1] = amount - given;
}

// Cell element (the flow block's element) of a TableCellBox.
CellRef CellElement(const RenderTree* tree, CellRef cell) {
  CellRef block = Lay_CellFlowBlock(tree, cell);
  return block ? Box_GetRef(tree, block, BLOCK_ELEMENT) : 0;
}

// ---- Counting ----

struct Counter {
  std::vector<int32_t> occupied;  // per column: the row before which it is taken
  void Reset() { occupied.clear(); }
  // The first free column from `column` in row `row`.
  int32_t Free(int32_t column, int32_t row) const {
    while (column < static_cast<int32_t>(occupied.size()) && occupied[column] > row) ++column;
    return column;
  }
  void Take(int32_t column, int32_t span, int32_t until) {
    if (static_cast<int64_t>(column) + span > static_cast<int64_t>(occupied.size()))
      occupied.resize(static_cast<size_t>(column) + span, 0);
    for (int32_t c = column; c < column + span; ++c) occupied[c] = until;
  }
};

}  // namespace

namespace {

// The cell content block (block code 112) of a cell's flow, 0 none.
CellRef ContentBlockOf(const RenderTree* tree, CellRef flow) {
  for (CellRef b = flow ? FirstChild(tree, flow) : 0; b; b = Next(tree, b)) {
    if (Kind(tree, b) == BOX_KIND_BLOCK && W(tree, b, BLOCK_CODE) == BLOCK_CODE_CELL) return b;
  }
  return 0;
}

}  // namespace

CellRef Lay_CellFlowBlock(const RenderTree* tree, CellRef cell) {
  return ContentBlockOf(tree, Lay_OwnFlowGroup(tree, cell));
}

void Lay_CountTableGrid(RenderTree* tree, CellRef table, int32_t* rows, int32_t* columns,
                        int32_t* captions) {
  *rows = *columns = *captions = 0;
  Counter counter;
  int32_t row = 0;
  int32_t widest = -1;
  for (CellRef part = FirstChild(tree, table); part; part = Next(tree, part)) {
    uint32_t kind = Kind(tree, part);
    if (kind == LAY_KIND_CAPTION) ++*captions;
    if (kind != LAY_KIND_ROW_GROUP) continue;
    counter.Reset();
    for (CellRef r = FirstChild(tree, part); r; r = Next(tree, r)) {
      if (Kind(tree, r) != LAY_KIND_ROW) continue;
      int32_t column = 0;
      for (CellRef cell = FirstChild(tree, r); cell; cell = Next(tree, cell)) {
        if (Kind(tree, cell) != BOX_KIND_CELL) continue;
        column = counter.Free(column, row);
        widest = std::max(widest, column);
        int32_t span = ClampSpan(W(tree, cell, CELL_COLUMN_SPAN), kMaxColumnSpan);
        if (span < 1) span = 1;
        int32_t row_span = ClampSpan(W(tree, cell, CELL_ROW_SPAN), kMaxRowSpan);
        counter.Take(column, span, row_span < 1 ? kEndOfGroup : row + row_span);
        column += span;
      }
      ++row;
    }
  }
  *rows = row;
  *columns = widest + 1;
}

// ---- The record ----

void Lay_ReleaseTable(RenderTree* tree, CellRef table) {
  if (!table) return;
  Lay_CancelTableMeasure(tree, table);
  if (TableRecord* record = Lay_TableRecordOf(tree, table)) std::free(record);
  Box_SetWord(tree, table, TABLE_RECORD, 0);
}

namespace {

int64_t g_cells_measured = 0;

// Points the record's arrays into its block: header, columns, captions,
// then the slots of `room` rows, those rows, and with `halves` the
// collapsed half-borders of those slots (rows and halves last, so that a
// block grown in place keeps its slots where they are and moves only the
// rows; the halves are set again by every measure that collapses).
void PlaceArrays(TableRecord* record, int32_t room, bool halves) {
  uint8_t* at = reinterpret_cast<uint8_t*>(record) + sizeof(TableRecord);
  record->column = reinterpret_cast<TableColumn*>(at);
  at += static_cast<int64_t>(record->columns) * sizeof(TableColumn);
  record->caption = reinterpret_cast<TableCaption*>(at);
  at += static_cast<int64_t>(record->captions) * sizeof(TableCaption);
  record->grid = reinterpret_cast<TableSlot*>(at);
  at += static_cast<int64_t>(room) * record->columns * sizeof(TableSlot);
  record->row = reinterpret_cast<TableRow*>(at);
  at += static_cast<int64_t>(room) * sizeof(TableRow);
  record->halves = halves ? reinterpret_cast<TableHalves*>(at) : nullptr;
  record->rowRoom = room;
}

// Bytes of a record block with room for `room` rows; -1 past the limit.
int64_t RecordBytes(int32_t columns, int32_t captions, int32_t room, bool halves) {
  int64_t bytes = static_cast<int64_t>(sizeof(TableRecord)) +
                  static_cast<int64_t>(room) * columns * sizeof(TableSlot) +
                  static_cast<int64_t>(columns) * sizeof(TableColumn) +
                  static_cast<int64_t>(room) * sizeof(TableRow) +
                  static_cast<int64_t>(captions) * sizeof(TableCaption) +
                  (halves ? static_cast<int64_t>(room) * columns * sizeof(TableHalves) : 0);
  return bytes > 0x7FFF0000 ? -1 : bytes;
}

// A zeroed record with room for `room` rows (room >= rows).
TableRecord* NewRecord(int32_t rows, int32_t columns, int32_t captions, int32_t room, bool halves) {
  int64_t bytes = RecordBytes(columns, captions, room, halves);
  if (bytes < 0) return nullptr;
  auto* record = static_cast<TableRecord*>(std::calloc(1, static_cast<size_t>(bytes)));
  if (!record) return nullptr;
  record->rows = rows;
  record->columns = columns;
  record->captions = captions;
  PlaceArrays(record, room, halves);
  return record;
}

// The record for a grid of this size, named by the table's word 1: the
// table's own when it has the same columns and captions and collapses its
// borders as before (its rows and slots kept for the cells that stay;
// grown in place when it lacks room), else a new one. The columns,
// captions and the rows' entries past the kept ones are the filling's to
// set; the slots are the filling's to clear. Null when memory ran out (the
// old record stays).
TableRecord* RecordFor(RenderTree* tree, CellRef table, TableRecord* old, int32_t rows,
                       int32_t columns, int32_t captions, bool collapse) {
  bool same_shape = old && old->columns == columns && old->captions == captions &&
                    (old->halves != nullptr) == collapse;
  TableRecord* record = old;
  if (same_shape && rows > old->rowRoom) {
    // A table that grows gets a quarter as much room again, so that rows
    // added one slice after another do not grow it each time. The block
    // grows in place where the allocator can (a large block is remapped,
    // not copied beside the old one).
    int32_t room = rows;
    if (rows > 64) room = static_cast<int32_t>(std::min<int64_t>(int64_t{rows} * 5 / 4, kMaxRowSpan * 64));
    room = std::max(room, rows);
    const int64_t bytes = RecordBytes(columns, captions, room, collapse);
    if (bytes < 0) return nullptr;
    const int64_t rows_at = reinterpret_cast<uint8_t*>(old->row) - reinterpret_cast<uint8_t*>(old);
    const int32_t kept = old->rows;
    const uint32_t selection = old->selection;
    void* grown = std::realloc(old, static_cast<size_t>(bytes));
    if (!grown) return nullptr;
    record = static_cast<TableRecord*>(grown);
    // The header starts over as a new record's would, with the rows kept.
    *record = TableRecord{};
    record->rows = kept;
    record->columns = columns;
    record->captions = captions;
    record->selection = selection;
    PlaceArrays(record, room, collapse);
    std::memmove(record->row, static_cast<uint8_t*>(grown) + rows_at,
                 static_cast<size_t>(kept) * sizeof(TableRow));
    Box_SetWord(tree, table, TABLE_RECORD, reinterpret_cast<BoxWord>(record));
  } else if (!same_shape) {
    record = NewRecord(rows, columns, captions, rows, collapse);
    if (!record) return nullptr;
    Lay_ReleaseTable(tree, table);
    Box_SetWord(tree, table, TABLE_RECORD, reinterpret_cast<BoxWord>(record));
  }
  std::memset(record->column, 0, static_cast<size_t>(columns) * sizeof(TableColumn));
  std::memset(record->caption, 0, static_cast<size_t>(captions) * sizeof(TableCaption));
  return record;
}

// ---- Measuring cells and captions ----

// A cell's declared width and height with their unit flags, as read from
// its computed declarations (a stored block is shared by every element with
// the same computed style, and never changes).
struct DeclaredSizes {
  bool valid = false;
  CellRef declarations = 0;
  int32_t width = -1, height = -1;
  int32_t flags = 0;  // CELL_WIDTH_* and CELL_HEIGHT_* bits
};

constexpr int32_t kDeclaredSizeFlags =
    CELL_WIDTH_PX | CELL_WIDTH_PERCENT | CELL_HEIGHT_PX | CELL_HEIGHT_PERCENT;

// The declared width and height of a cell into its words 11-13. `last`
// (may be null) holds what the cell measured before it in the same fill
// read: a cell with the same declarations takes it without reading them
// again.
void CellDeclaredSizes(RenderTree* tree, CellRef cell, CellRef element, DeclaredSizes* last) {
  const CellRef declarations =
      element && tree->declarations ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0;
  DeclaredSizes sizes;
  if (last && last->valid && last->declarations == declarations) {
    sizes = *last;
  } else {
    Computed c(tree, element);
    if (c.open()) {
      uint8_t unit = 0;
      int32_t w = Css_GetWidth(&c.iter, &unit);
      if (w >= 0) {
        sizes.width = w;
        sizes.flags |= unit == CSS_UNIT_PERCENT ? CELL_WIDTH_PERCENT : CELL_WIDTH_PX;
      }
      int32_t h = Css_GetHeight(&c.iter, &unit);
      if (h >= 0) {
        sizes.height = h;
        sizes.flags |= unit == CSS_UNIT_PERCENT ? CELL_HEIGHT_PERCENT : CELL_HEIGHT_PX;
      }
      sizes.valid = true;
      sizes.declarations = declarations;
      if (last) *last = sizes;
    }
  }
  SetW(tree, cell, CELL_DECLARED_WIDTH, sizes.width);
  SetW(tree, cell, CELL_DECLARED_HEIGHT, sizes.height);
  SetW(tree, cell, CELL_FLAGS, (W(tree, cell, CELL_FLAGS) & ~kDeclaredSizeFlags) | sizes.flags);
}

int MeasureCell(RenderTree* tree, CellRef cell, TableSlot* slot, DeclaredSizes* last = nullptr) {
  CellDeclaredSizes(tree, cell, CellElement(tree, cell), last);
  int32_t narrowest = 0, minimum = 0, maximum = 0, total = 0;
  if (CellRef flow = Lay_OwnFlowGroup(tree, cell)) {
    if (!Lay_MeasureContentWidths(tree, flow, &maximum, &minimum, &total, &narrowest, true))
      return 0;
  }
  int32_t flags = W(tree, cell, CELL_FLAGS);
  slot->flags = (slot->flags & ~SLOT_MEASURED) | SLOT_AUTO_WIDTH;
  if (flags & CELL_WIDTH_PX) {
    maximum = std::max(maximum, W(tree, cell, CELL_DECLARED_WIDTH));
    slot->flags &= ~SLOT_AUTO_WIDTH;
  } else if (flags & CELL_WIDTH_PERCENT) {
    slot->flags = (slot->flags & ~SLOT_AUTO_WIDTH) | SLOT_PERCENT_WIDTH;
  }
  if (flags & CELL_NO_WRAP) minimum = maximum;
  if (minimum > maximum) maximum = minimum;
  slot->narrowest = std::min(narrowest, minimum);
  slot->minimum = minimum;
  slot->maximum = maximum;
  slot->total = total;
  SetW(tree, cell, CELL_MIN_WIDTH, minimum);
  return 1;
}

int MeasureCaption(RenderTree* tree, CellRef caption, TableCaption* out) {
  out->caption = caption;
  int32_t narrowest = 0, minimum = 0, maximum = 0;
  CellRef flow = Lay_OwnFlowGroup(tree, caption);
  CellRef block = flow ? FirstChild(tree, flow) : 0;
  if (block && Kind(tree, block) != BOX_KIND_BLOCK) block = 0;
  // The caption's declared width, read by its content block's step.
  SetW(tree, caption, CAPTION_DECLARED_WIDTH, -1);
  if (block && tree->declarations && !Lay_PrepareCaptionMeasure(tree, block)) return 0;
  if (!Lay_MeasureContentWidths(tree, caption, &maximum, &minimum, nullptr, &narrowest, true))
    return 0;
  // The caption's own borders and paddings (its style words) around its
  // content.
  const int64_t edges = int64_t{Lay_CaptionEdge(tree, caption, SIDE_LEFT)} +
                        Lay_CaptionEdge(tree, caption, SIDE_RIGHT);
  minimum = Sat(minimum + edges);
  maximum = Sat(maximum + edges);
  const int32_t declared = W(tree, caption, CAPTION_DECLARED_WIDTH);
  if (declared > 0) {
    minimum = std::max(minimum, declared);
    maximum = std::max(maximum, declared);
  }
  out->narrowest = narrowest;
  out->minimum = minimum;
  out->maximum = std::max(maximum, minimum);
  return 1;
}

// ---- Filling ----

void FillColumns(RenderTree* tree, CellRef table, TableRecord* record) {
  for (int32_t c = 0; c < record->columns; ++c) {
    record->column[c].automatic = 1;
    record->column[c].relative = -1;
  }
  int32_t next = 0;
  auto cover = [&](CellRef group, CellRef box, int32_t span, int32_t relative, int32_t width,
                   int32_t unit) {
    span = std::max(ClampSpan(span, kMaxColumnSpan), 1);
    for (int32_t i = 0; i < span && next < record->columns; ++i, ++next) {
      TableColumn& col = record->column[next];
      col.group = group;
      col.element = box;
      if (width >= 0) {
        if (unit == CSS_UNIT_PERCENT) col.percent = std::max(col.percent, width);
        else col.maximum = std::max(col.maximum, width);
        col.automatic = 0;
      }
      col.relative = relative;
    }
  };
  for (CellRef part = FirstChild(tree, table); part; part = Next(tree, part)) {
    if (Kind(tree, part) != LAY_KIND_COLUMN_GROUP) continue;
    bool any = false;
    for (CellRef col = FirstChild(tree, part); col; col = Next(tree, col)) {
      if (Kind(tree, col) != LAY_KIND_COLUMN) continue;
      any = true;
      cover(part, col, W(tree, col, COLUMN_SPAN), W(tree, col, COLUMN_RELATIVE),
            W(tree, col, COLS_WIDTH), W(tree, col, COLS_UNIT));
    }
    if (!any)
      cover(part, part, W(tree, part, COLGROUP_SPAN), W(tree, part, COLGROUP_RELATIVE),
            W(tree, part, COLS_WIDTH), W(tree, part, COLS_UNIT));
  }
}

// Whether every block and line container in a cell is formatted: nothing
// was added to it or marked changed since the walk last passed it, so its
// content measures as it did then.
bool CellFormatted(const RenderTree* tree, CellRef cell) {
  CellRef at = FirstChild(tree, cell);
  while (at) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_CONTAINER && !(W(tree, at, CONT_FLAGS) & kContainerDone)) return false;
    if (kind == BOX_KIND_BLOCK && !(StateOf(tree, at) & STATE_STARTED)) return false;
    at = NextInSubtree(tree, cell, at, kind != BOX_KIND_CONTAINER && kind != BOX_KIND_BAND_LIST);
  }
  return true;
}

// A row of the last measure found again as it was: every cell in the slot
// it held, with the same spans and indexes, formatted since, and no other
// cell starting in the row. Its slots stay where they are (marked
// SLOT_KEPT) and the counter takes their columns. Nothing is written when
// this answers false: the row is then filled as any other.
bool KeepRowInPlace(RenderTree* tree, TableRecord* record, CellRef r, int32_t row,
                    int32_t rows_left, bool counting, Counter* counter, int32_t* widest,
                    bool* spans_reach) {
  TableSlot* first = Lay_TableSlot(record, row, 0);
  int32_t starts = 0;
  for (int32_t c = 0; c < record->columns; ++c) starts += first[c].cell ? 1 : 0;
  // Within a row a cell never finds a column its own row took (each starts
  // past the one before), so the row is checked before the counter takes it.
  int32_t column = 0, found = 0;
  bool reach = false;
  for (CellRef cell = FirstChild(tree, r); cell; cell = Next(tree, cell)) {
    if (Kind(tree, cell) != BOX_KIND_CELL) continue;
    column = counter->Free(column, row);
    if (column >= record->columns) {
      if (counting) return false;
      break;
    }
    int32_t span = ClampSpan(W(tree, cell, CELL_COLUMN_SPAN), kMaxColumnSpan);
    int32_t room = record->columns - column;
    const bool reaches = span == 0 || span > room;
    if (counting && reaches) return false;
    span = span == 0 ? room : std::min(std::max(span, 1), room);
    int32_t row_span = ClampSpan(W(tree, cell, CELL_ROW_SPAN), kMaxRowSpan);
    row_span = row_span < 1 ? rows_left : std::min(row_span, rows_left);
    const TableSlot& slot = first[column];
    if (slot.cell != cell || slot.columnSpan != span || slot.rowSpan != row_span ||
        W(tree, cell, CELL_ROW_INDEX) != row || W(tree, cell, CELL_COLUMN_INDEX) != column ||
        !CellFormatted(tree, cell)) {
      return false;
    }
    reach = reach || reaches;
    ++found;
    column += span;
  }
  if (found != starts) return false;
  *spans_reach = *spans_reach || reach;
  for (int32_t c = 0; c < record->columns; ++c) {
    if (!first[c].cell) continue;
    first[c].flags = (first[c].flags & SLOT_MEASURED) | SLOT_STARTS | SLOT_KEPT;
    counter->Take(c, first[c].columnSpan, row + first[c].rowSpan);
    *widest = std::max(*widest, c);
  }
  return true;
}

// Where a filling stands: it may stop between rows and go on in a later
// slice from the row it reached.
struct FillState {
  bool started = false;
  CellRef part = 0;  // the row group being filled, 0 past the last
  CellRef r = 0;     // the next row of that group to fill, 0 past its last
  int32_t row = 0;
  int32_t groupRow = 0, groupRows = 0;
  int32_t widest = -1;
  bool keeping = false;
  int32_t rowsKept = 0;
  bool spansReach = false;
  std::vector<TableSlot> before;
  // What each column's last measured cell declared: rows of alike cells
  // read their declarations once a column.
  std::vector<DeclaredSizes> declared;
  Counter counter;
};

CellRef RowGroupFrom(const RenderTree* tree, CellRef at) {
  while (at && Kind(tree, at) != LAY_KIND_ROW_GROUP) at = Next(tree, at);
  return at;
}

CellRef RowFrom(const RenderTree* tree, CellRef at) {
  while (at && Kind(tree, at) != LAY_KIND_ROW) at = Next(tree, at);
  return at;
}

void EnterRowGroup(const RenderTree* tree, FillState* st, CellRef part) {
  st->part = part;
  st->counter.Reset();
  st->groupRows = 0;
  st->groupRow = 0;
  for (CellRef r = part ? FirstChild(tree, part) : 0; r; r = Next(tree, r))
    if (Kind(tree, r) == LAY_KIND_ROW) ++st->groupRows;
  st->r = part ? RowFrom(tree, FirstChild(tree, part)) : 0;
}

// Fills one row: 1, 0 when memory ran out, 2 when counting gave other
// columns.
int FillRow(RenderTree* tree, TableRecord* record, int32_t kept_rows, bool counting,
            FillState* st) {
  const int32_t row = st->row;
  const CellRef part = st->part, r = st->r;
  const size_t row_bytes = static_cast<size_t>(record->columns) * sizeof(TableSlot);
  TableRow& out_row = record->row[row];
  st->keeping = st->keeping && row < kept_rows && out_row.row == r && out_row.group == part;
  int32_t rows_left = st->groupRows - st->groupRow;
  TableSlot* first = Lay_TableSlot(record, row, 0);
  if (st->keeping && KeepRowInPlace(tree, record, r, row, rows_left, counting, &st->counter,
                                    &st->widest, &st->spansReach)) {
    st->rowsKept = row + 1;
    return 1;
  }
  // A table of no columns has no slots to keep or clear (and no storage).
  if (row_bytes != 0) {
    if (st->keeping) std::memcpy(st->before.data(), first, row_bytes);
    std::memset(first, 0, row_bytes);
  }
  if (st->keeping) {
    st->rowsKept = row + 1;  // the row keeps its height and place too
  } else {
    out_row = TableRow{};
    out_row.row = r;
    out_row.group = part;
  }
  int32_t column = 0;
  for (CellRef cell = FirstChild(tree, r); cell; cell = Next(tree, cell)) {
    if (Kind(tree, cell) != BOX_KIND_CELL) continue;
    column = st->counter.Free(column, row);
    if (column >= record->columns) {
      if (counting) return 2;
      break;
    }
    int32_t span = ClampSpan(W(tree, cell, CELL_COLUMN_SPAN), kMaxColumnSpan);
    int32_t room = record->columns - column;
    if (span == 0 || span > room) {
      // Such a cell takes other columns than counting gave it.
      if (counting) return 2;
      st->spansReach = true;
    }
    st->widest = std::max(st->widest, column);
    span = span == 0 ? room : std::min(std::max(span, 1), room);
    int32_t row_span = ClampSpan(W(tree, cell, CELL_ROW_SPAN), kMaxRowSpan);
    row_span = row_span < 1 ? rows_left : std::min(row_span, rows_left);
    TableSlot* slot = Lay_TableSlot(record, row, column);
    st->counter.Take(column, span, row + row_span);
    SetW(tree, cell, CELL_ROW_INDEX, row);
    SetW(tree, cell, CELL_COLUMN_INDEX, column);
    const TableSlot* before = st->keeping ? &st->before[static_cast<size_t>(column)] : nullptr;
    if (before && before->cell == cell && before->columnSpan == span &&
        before->rowSpan == row_span && CellFormatted(tree, cell)) {
      *slot = *before;
      slot->flags = (slot->flags & SLOT_MEASURED) | SLOT_STARTS | SLOT_KEPT;
      column += span;
      continue;
    }
    slot->flags = SLOT_STARTS;
    slot->cell = cell;
    slot->columnSpan = span;
    slot->rowSpan = row_span;
    slot->baseline = -1;
    ++g_cells_measured;
    if (!MeasureCell(tree, cell, slot, &st->declared[static_cast<size_t>(column)])) return 0;
    column += span;
  }
  return 1;
}

// Fills the grid and measures its cells. With `counting` the record's
// columns were not counted but taken from the last measure: the answer is
// 2 (nothing to keep of what was filled) when the cells start in other
// columns than counting would have given; a cell spanning to the row's end
// or past the last column stops that (st->spansReach says one was found).
// The first `kept_rows` rows hold
// the slots of the last measure: a cell found again at its slot with the
// same spans and formatted since keeps its slot (SLOT_KEPT); every other
// cell is measured. The leading rows found again in their places keep their
// heights and places as well: st->rowsKept says how many.
// With `expired` (may be null) the filling stops after a row when it
// answers true: the answer is then 3, and the same call goes on later.
int FillGrid(RenderTree* tree, CellRef table, TableRecord* record, int32_t kept_rows, bool counting,
             FillState* st, const std::function<bool()>& expired) {
  if (!st->started) {
    int32_t captions = 0;
    for (CellRef part = FirstChild(tree, table); part; part = Next(tree, part)) {
      if (Kind(tree, part) == LAY_KIND_CAPTION && captions < record->captions) {
        if (!MeasureCaption(tree, part, &record->caption[captions])) return 0;
        ++captions;
      }
    }
    st->before.assign(kept_rows > 0 ? static_cast<size_t>(record->columns) : 0, TableSlot{});
    st->keeping = kept_rows > 0;
    st->declared.assign(static_cast<size_t>(record->columns), DeclaredSizes{});
    EnterRowGroup(tree, st, RowGroupFrom(tree, FirstChild(tree, table)));
    st->started = true;
  }
  bool filled_one = false;
  for (;;) {
    while (st->part && !st->r) EnterRowGroup(tree, st, RowGroupFrom(tree, Next(tree, st->part)));
    if (!st->part) break;
    if (filled_one && expired && expired()) return 3;
    const int done = FillRow(tree, record, kept_rows, counting, st);
    if (done != 1) return done;
    filled_one = true;
    ++st->row;
    ++st->groupRow;
    st->r = RowFrom(tree, Next(tree, st->r));
  }
  // Counting takes the widest starting column.
  if (counting && st->widest + 1 != record->columns) return 2;
  return 1;
}

// ---- Edges ----

// Position codes of the cell at (row, column) spanning as the slot says.
void PositionCodes(const TableRecord* record, int32_t row, int32_t column, TableSlot* slot) {
  int32_t last_row = row + slot->rowSpan - 1;
  int32_t last_column = column + slot->columnSpan - 1;
  const TableRow* rows = record->row;
  const TableColumn* cols = record->column;
  slot->codes[SIDE_TOP] = row == 0 ? EDGE_TABLE_TOP
                          : rows[row - 1].group != rows[row].group ? EDGE_ROW | EDGE_GROUP
                                                                   : EDGE_ROW;
  slot->codes[SIDE_BOTTOM] =
      last_row >= record->rows - 1 ? EDGE_TABLE_BOTTOM
      : rows[last_row + 1].group != rows[last_row].group ? EDGE_ROW | EDGE_GROUP
                                                         : EDGE_ROW;
  slot->codes[SIDE_LEFT] = column == 0 ? EDGE_TABLE_LEFT
                           : cols[column - 1].group != cols[column].group ? EDGE_COLUMN | EDGE_GROUP
                                                                          : EDGE_COLUMN;
  slot->codes[SIDE_RIGHT] =
      last_column >= record->columns - 1 ? EDGE_TABLE_RIGHT
      : cols[last_column + 1].group != cols[last_column].group ? EDGE_COLUMN | EDGE_GROUP
                                                               : EDGE_COLUMN;
}

// The frame and rules of the table: which sides get a 1-pixel inset border,
// and which inner sides are hidden because the table selects only some.
void ApplyRules(uint32_t selection, TableSlot* slot) {
  constexpr uint32_t kEverything = 7 | 8 | 16 | 32 | 64;
  bool partial = selection != 0 && (selection & kEverything) != kEverything;
  for (int side = 0; side < 4; ++side) {
    uint8_t code = slot->codes[side];
    bool inner = (code & (EDGE_TABLE_TOP | EDGE_TABLE_RIGHT | EDGE_TABLE_BOTTOM | EDGE_TABLE_LEFT)) == 0;
    if (partial && inner && !(code & selection)) slot->codes[side] = code | EDGE_HIDDEN;
  }
}

// A value of the cell, else of its column, else of its column group.
CellRef ColumnElement(const RenderTree* tree, CellRef box) {
  if (!box) return 0;
  return Kind(tree, box) == LAY_KIND_COLUMN ? Box_GetRef(tree, box, COLUMN_ELEMENT)
                                            : Box_GetRef(tree, box, COLGROUP_ELEMENT);
}

// What a cell without its own vertical-align or background takes: its
// column's, else its column group's (middle and none without either).
void ColumnFallbacks(RenderTree* tree, const TableColumn& col, uint8_t* align, uint32_t* background) {
  *align = CSS_CODE_VALUE;
  *background = static_cast<uint32_t>(STYLE_COLOR_NONE);
  bool have_background = false;
  for (CellRef box : {col.element, col.group}) {
    CellRef element = ColumnElement(tree, box);
    if (!element) continue;
    Computed c(tree, element);
    if (!c.open()) continue;
    if (*align == CSS_CODE_VALUE) *align = Css_GetCellVerticalAlign(&c.iter);
    if (!have_background)
      have_background = Css_GetValueWord(&c.iter, CSS_PROP_BACKGROUND_COLOR, background) != 0;
  }
  if (*align == CSS_CODE_VALUE) *align = CSS_KW_MIDDLE;
}

// Gives a cell the style groups its edges make (`paint` without the image,
// which comes from `image`) and adds its horizontal edges to its widths.
int ApplyCellEdges(RenderTree* tree, CellRef cell, CellRef element, StrAtom image,
                   const StyleRecord& geometry, StyleRecord paint, int32_t edges, TableSlot* slot) {
  // The image use the cell had stays when its image did not change.
  CellRef use = static_cast<CellRef>(static_cast<uint32_t>(Box_GetStyle5(tree, cell)->value[SB_IMAGE]));
  if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_BACKGROUND, &use) != 0) return 0;
  paint.value[SB_IMAGE] = static_cast<int32_t>(use);
  StyleRecord own_geometry = geometry;
  if (!Lay_SetStyleGroup(tree, cell, BLOCK_STYLE0, &own_geometry)) return 0;
  if (!Lay_SetStyleGroup(tree, cell, BLOCK_STYLE1, &paint)) return 0;
  slot->minimum = Sat(int64_t{slot->minimum} + edges);
  slot->maximum = Sat(int64_t{slot->maximum} + edges);
  slot->total = Sat(int64_t{slot->total} + edges);
  SetW(tree, cell, CELL_MIN_WIDTH, slot->minimum);
  return 1;
}

// The style groups 4 and 5 a cell's edges give, and the width they add,
// from one set of inputs: its computed declarations (a stored block is
// shared by every element with the same computed style, and never changes),
// its position codes and its column (the table's selection is the same for
// every cell of one measure).
struct CellEdgeValues {
  bool valid = false;
  CellRef declarations = 0;
  uint8_t codes[4] = {0, 0, 0, 0};
  StyleRecord geometry, paint;  // paint without its image
  int32_t edges = 0;
};

// The cell's style groups 4 and 5 from its own declarations, the table's
// selection and its column; its horizontal edges join its widths. `last`
// holds what the cell before it in the same column of this measure was
// given: a cell with the same declarations and position codes and no
// background image of its own is given the same without reading them
// again (thousands of rows alike cost one read a column).
int SetCellEdges(RenderTree* tree, TableRecord* record, uint32_t selection, int32_t row,
                 int32_t column, TableSlot* slot, CellEdgeValues* last) {
  CellRef cell = slot->cell;
  PositionCodes(record, row, column, slot);
  ApplyRules(selection, slot);
  const TableColumn& col = record->column[column];
  Box_SetRef(tree, cell, CELL_COLUMN_ELEMENT, col.element ? col.element : col.group);
  const CellRef element = CellElement(tree, cell);
  const CellRef declarations =
      element && tree->declarations ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0;
  if (last->valid && last->declarations == declarations &&
      std::memcmp(last->codes, slot->codes, sizeof last->codes) == 0) {
    return ApplyCellEdges(tree, cell, element, nullptr, last->geometry, last->paint, last->edges,
                          slot);
  }
  StyleRecord geometry = *Box_DefaultStyle(4);
  StyleRecord paint = *Box_DefaultStyle(5);
  int32_t widths[4] = {0, 0, 0, 0};
  uint8_t styles[4] = {CSS_KW_NONE, CSS_KW_NONE, CSS_KW_NONE, CSS_KW_NONE};
  int32_t paddings[4] = {0, 0, 0, 0};
  uint32_t colours[4] = {0, 0, 0, 0};
  uint8_t align = CSS_CODE_VALUE;
  bool own_background = false;
  uint32_t background = static_cast<uint32_t>(STYLE_COLOR_NONE);
  uint8_t visibility = CSS_KW_VISIBLE;
  bool declared_style[4] = {false, false, false, false};
  StrAtom image = nullptr;  // the cell's own background image, kept by the computed block
  {
    Computed c(tree, element);
    uint32_t frame = 0;
    for (int side = 0; side < 4; ++side) {
      if (slot->codes[side] & selection & 0x7F) frame |= (8u << side) | (side % 2 == 0 ? 2u : 4u);
    }
    if (c.open()) {
      Css_GetBorderWidthsFramed(&c.iter, frame, widths, styles);
      Lay_GetFixedSides(&c.iter, paddings, CSS_PROP_PADDING_TOP);
      Css_GetBorderColors(&c.iter, colours);
      align = Css_GetCellVerticalAlign(&c.iter);
      own_background = Css_GetValueWord(&c.iter, CSS_PROP_BACKGROUND_COLOR, &background) != 0;
      visibility = Css_GetVisibility(&c.iter);
      image = Css_GetBackgroundImage(&c.iter);
      uint8_t unit_x = 0, unit_y = 0;
      paint.value[SB_ATTACHMENT] = Css_GetBackgroundAttachment(&c.iter);
      paint.value[SB_POS_X] = Css_GetBackgroundPosition(&c.iter, 0, &unit_x);
      paint.value[SB_POS_Y] = Css_GetBackgroundPosition(&c.iter, 1, &unit_y);
      paint.value[SB_UNIT_X] = unit_x;
      paint.value[SB_UNIT_Y] = unit_y;
      paint.value[SB_REPEAT] = Css_GetBackgroundRepeat(&c.iter);
      for (int side = 0; side < 4; ++side) {
        uint8_t k;
        declared_style[side] = Css_GetKeyword(&c.iter, CSS_PROP_BORDER_TOP_STYLE + side, &k) != 0;
      }
    } else {
      for (int side = 0; side < 4; ++side) {
        if (frame & (8u << side)) {
          widths[side] = 1;
          styles[side] = CSS_KW_INSET;
        }
      }
    }
  }
  for (int side = 0; side < 4; ++side) {
    if ((slot->codes[side] & EDGE_HIDDEN) && !declared_style[side]) {
      styles[side] = CSS_KW_HIDDEN;
      widths[side] = 0;
    }
    if (styles[side] == CSS_KW_NONE || styles[side] == CSS_KW_HIDDEN) widths[side] = 0;
    widths[side] = std::max(widths[side], 0);
    paddings[side] = std::max(paddings[side], 0);
  }
  if (align == CSS_CODE_VALUE || !own_background) {
    uint8_t column_align;
    uint32_t column_background;
    ColumnFallbacks(tree, col, &column_align, &column_background);
    if (align == CSS_CODE_VALUE) align = column_align;
    if (!own_background) background = column_background;
  }
  geometry.value[S4_VALIGN] = align;
  for (int side = 0; side < 4; ++side) {
    geometry.value[S4_BORDER_FIRST + side] = widths[side];
    geometry.value[S4_PADDING_FIRST + side] = paddings[side];
    paint.value[SB_BORDER_COLOR + side] = static_cast<int32_t>(colours[side]);
    paint.value[SB_BORDER_STYLE + side] = styles[side];
  }
  paint.value[SB_COLOR] = static_cast<int32_t>(background);
  paint.value[S5_VISIBILITY] = visibility;
  int32_t edges = widths[SIDE_LEFT] + widths[SIDE_RIGHT] + paddings[SIDE_LEFT] + paddings[SIDE_RIGHT];
  last->valid = image == nullptr;
  if (last->valid) {
    last->declarations = declarations;
    std::memcpy(last->codes, slot->codes, sizeof last->codes);
    last->geometry = geometry;
    last->paint = paint;
    last->edges = edges;
  }
  return ApplyCellEdges(tree, cell, element, image, geometry, paint, edges, slot);
}

// ---- Collapsed borders ----

int StyleRank(int32_t style) {
  switch (style) {
    case CSS_KW_DOUBLE: return 8;
    case CSS_KW_SOLID: return 7;
    case CSS_KW_DASHED: return 6;
    case CSS_KW_DOTTED: return 5;
    case CSS_KW_RIDGE: return 4;
    case CSS_KW_OUTSET: return 3;
    case CSS_KW_GROOVE: return 2;
    case CSS_KW_INSET: return 1;
    default: return 0;
  }
}

struct Border {
  int32_t width;
  int32_t style;
  CellRef box;
};

Border CellBorder(RenderTree* tree, CellRef cell, int side) {
  const int32_t* g = Box_GetStyle4(tree, cell)->value;
  const int32_t* p = Box_GetStyle5(tree, cell)->value;
  return Border{g[S4_BORDER_FIRST + side], p[SB_BORDER_STYLE + side], cell};
}

int32_t HalfWon(int32_t width, int side) {
  int32_t r = side == SIDE_RIGHT || side == SIDE_BOTTOM ? 1 : 0;
  return Sat((int64_t{width} + r) / 2);
}
int32_t HalfLost(int32_t width, int side) {
  int32_t q = side == SIDE_TOP || side == SIDE_LEFT ? 1 : 0;
  return Sat(-(int64_t{width} + q) / 2);
}

// The cell whose slot covers (row, column), 0 none.
const TableSlot* CoveringSlot(TableRecord* record, int32_t row, int32_t column) {
  if (row < 0 || column < 0 || row >= record->rows || column >= record->columns) return nullptr;
  for (int32_t r = row; r >= 0; --r) {
    for (int32_t c = column; c >= 0; --c) {
      const TableSlot* s = Lay_TableSlot(record, r, c);
      if (s->cell && r + s->rowSpan > row && c + s->columnSpan > column) return s;
    }
  }
  return nullptr;
}

int CollapseBorders(RenderTree* tree, CellRef table, TableRecord* record) {
  // The table's own borders from its declarations: its border words hold
  // what the last measure kept of them.
  Border outer[4];
  CellRef wrapper = Parent(tree, table);
  CellRef element = wrapper && Kind(tree, wrapper) == BOX_KIND_BLOCK ? Box_GetRef(tree, wrapper, BLOCK_ELEMENT) : 0;
  BoxMetricDecls m;
  bool declared = element && CollectMetrics(tree, element, &m);
  for (int side = 0; side < 4; ++side) {
    int32_t style = W(tree, table, TABLE_BORDER_STYLE_FIRST + side);
    int32_t width = declared ? (IsLength(m.border_width[side]) ? std::max(Num(m.border_width[side]), 0) : 0)
                             : W(tree, table, TABLE_BORDER_FIRST + side);
    if (style == CSS_KW_NONE || style == CSS_KW_HIDDEN) width = 0;
    outer[side] = Border{width, style, table};
  }
  bool table_won[4] = {false, false, false, false};
  bool table_met[4] = {false, false, false, false};
  int32_t outer_width[4] = {0, 0, 0, 0};  // widest winning border along each outer side
  // Every cell's sides against the neighbour across them (or the table).
  for (int32_t row = 0; row < record->rows; ++row) {
    for (int32_t column = 0; column < record->columns; ++column) {
      TableSlot* slot = Lay_TableSlot(record, row, column);
      if (!slot->cell) continue;
      int32_t former_left = CellBorder(tree, slot->cell, SIDE_LEFT).width;
      int32_t former_right = CellBorder(tree, slot->cell, SIDE_RIGHT).width;
      StyleRecord geometry;
      Lay_GetStyleGroup(tree, slot->cell, BLOCK_STYLE0, 4, &geometry);
      int32_t* half = record->halves[slot - record->grid].side;
      for (int side = 0; side < 4; ++side) {
        Border own = CellBorder(tree, slot->cell, side);
        const TableSlot* across = nullptr;
        switch (side) {
          case SIDE_TOP: across = CoveringSlot(record, row - 1, column); break;
          case SIDE_BOTTOM: across = CoveringSlot(record, row + slot->rowSpan, column); break;
          case SIDE_LEFT: across = CoveringSlot(record, row, column - 1); break;
          default: across = CoveringSlot(record, row, column + slot->columnSpan); break;
        }
        Border other = across ? CellBorder(tree, across->cell, (side + 2) % 4) : outer[side];
        bool at_table = across == nullptr;
        Border winner = Lay_CompareBorders(own.width, own.style, other.width, other.style) ? own : other;
        if (winner.style == CSS_KW_HIDDEN) winner.width = 0;
        if (at_table) {
          table_met[side] = true;
          if (winner.box == table) table_won[side] = true;
          outer_width[side] = std::max(outer_width[side], winner.width);
        }
        if (winner.box == slot->cell) {
          half[side] = HalfWon(winner.width, side);
          geometry.value[S4_BORDER_FIRST + side] = winner.width;
        } else {
          half[side] = winner.width > 0 ? HalfLost(winner.width, side) : 0;
          geometry.value[S4_BORDER_FIRST + side] = 0;
        }
      }
      if (!Lay_SetStyleGroup(tree, slot->cell, BLOCK_STYLE0, &geometry)) return 0;
      // The cell's box is its columns plus its halves, and its content that
      // less its new borders: its columns must hold content + new borders -
      // halves (a side it lost, whose half is negative, needs more room).
      int64_t change = int64_t{geometry.value[S4_BORDER_FIRST + SIDE_LEFT]} +
                       geometry.value[S4_BORDER_FIRST + SIDE_RIGHT] - half[SIDE_LEFT] -
                       half[SIDE_RIGHT] - former_left - former_right;
      slot->minimum = Sat(std::max<int64_t>(slot->minimum + change, 0));
      slot->maximum = Sat(std::max<int64_t>(slot->maximum + change, 0));
    }
  }
  // The table's edge on each side is the outer half of the widest border
  // that won there, so that the cells' halves stay inside the table; it
  // draws a border of its own only where it won (or no cell meets it), and
  // then the whole of it: the cells beside it, which lost that side, start
  // past its inner half. Paddings do not count with collapsed borders.
  for (int side = 0; side < 4; ++side) {
    int32_t own = outer[side].style == CSS_KW_HIDDEN ? 0 : outer[side].width;
    bool keeps = !table_met[side] || table_won[side];
    int32_t width = table_met[side] ? outer_width[side] : own;
    record->edge[side] = HalfWon(width, side);
    SetW(tree, table, TABLE_BORDER_FIRST + side, keeps ? (table_met[side] ? width : record->edge[side]) : 0);
    SetW(tree, table, TABLE_PADDING_FIRST + side, 0);
  }
  return 1;
}

// ---- Column values ----

void SingleColumnCells(const RenderTree* tree, TableRecord* record) {
  for (int32_t row = 0; row < record->rows; ++row) {
    for (int32_t column = 0; column < record->columns; ++column) {
      const TableSlot* s = Lay_TableSlot(record, row, column);
      if (!s->cell || s->columnSpan != 1) continue;
      TableColumn& col = record->column[column];
      col.narrowest = std::max(col.narrowest, s->narrowest);
      col.minimum = std::max(col.minimum, s->minimum);
      col.maximum = std::max(col.maximum, s->maximum);
      col.total = std::max(col.total, s->total);
      col.automatic = std::min(col.automatic, Lay_SlotAutoWeight(s));
      col.percent = std::max(col.percent, Lay_SlotPercent(tree, s));
    }
  }
}

// The minimum (or narrowest) excess of a spanning cell: first in
// proportion to how far each column's upper value exceeds its lower one,
// then single pixels left to right to columns still below their upper
// value, then the rest to the last.
void SpreadLower(int64_t excess, std::vector<int32_t*> lower, const std::vector<int32_t>& upper) {
  size_t n = lower.size();
  if (excess <= 0 || n == 0) return;
  std::vector<int64_t> room(n);
  for (size_t i = 0; i < n; ++i) room[i] = std::max<int64_t>(int64_t{upper[i]} - *lower[i], 0);
  int64_t room_sum = Sum(room);
  if (room_sum > 0) {
    int64_t part = std::min(excess, room_sum);
    for (size_t i = 0; i < n; ++i) {
      int64_t share = part * room[i] / room_sum;
      *lower[i] = Sat(int64_t{*lower[i]} + share);
      excess -= share;
    }
    for (size_t i = 0; i < n && excess > 0; ++i) {
      if (*lower[i] < upper[i]) {
        *lower[i] = Sat(int64_t{*lower[i]} + 1);
        --excess;
      }
    }
  }
  if (excess > 0) *lower[n - 1] = Sat(int64_t{*lower[n - 1]} + excess);
}

void SpanningCell(const RenderTree* tree, TableRecord* record, const TableSlot* s, int32_t first) {
  int32_t n = s->columnSpan;
  TableColumn* cols = record->column + first;
  int64_t spacing = int64_t{n - 1} * record->spacingX;
  std::vector<int64_t> weights(n), shares;
  // Maximum.
  int64_t sum_max = 0, sum_min = 0, sum_narrow = 0, sum_total = 0, sum_pct = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum_max += cols[i].maximum;
    sum_min += cols[i].minimum;
    sum_narrow += cols[i].narrowest;
    sum_total += cols[i].total;
    sum_pct += cols[i].percent;
  }
  int64_t excess = s->maximum - sum_max - spacing;
  if (excess > 0) {
    bool some_flexible = false;
    for (int32_t i = 0; i < n; ++i) some_flexible |= cols[i].automatic > 0 || cols[i].percent > 0;
    for (int32_t i = 0; i < n; ++i) {
      bool take = !some_flexible || cols[i].automatic > 0 || cols[i].percent > 0;
      weights[i] = take ? cols[i].maximum : 0;
    }
    if (sum_max == 0 || Sum(weights) == 0) {
      // Equally over the columns that take it.
      int64_t takers = 0;
      for (int32_t i = 0; i < n; ++i) {
        bool take = sum_max == 0 || !some_flexible || cols[i].automatic > 0 || cols[i].percent > 0;
        weights[i] = take ? 1 : 0;
        takers += weights[i];
      }
      if (takers == 0) std::fill(weights.begin(), weights.end(), 1);
    }
    // The remainder goes to the last column that takes a share.
    int32_t last = n - 1;
    while (last > 0 && weights[last] == 0) --last;
    std::vector<int64_t> w(weights.begin(), weights.begin() + last + 1);
    Share(excess, w, &shares);
    for (int32_t i = 0; i <= last; ++i) cols[i].maximum = Sat(cols[i].maximum + shares[i]);
  }
  // Minimum and narrowest.
  {
    std::vector<int32_t*> lower(n);
    std::vector<int32_t> upper(n);
    for (int32_t i = 0; i < n; ++i) {
      lower[i] = &cols[i].minimum;
      upper[i] = cols[i].maximum;
    }
    SpreadLower(s->minimum - sum_min - spacing, lower, upper);
    for (int32_t i = 0; i < n; ++i) {
      lower[i] = &cols[i].narrowest;
      upper[i] = cols[i].minimum;
    }
    SpreadLower(s->narrowest - sum_narrow - spacing, lower, upper);
  }
  // Total.
  excess = s->total - sum_total - spacing;
  if (excess > 0) {
    for (int32_t i = 0; i < n; ++i) weights[i] = cols[i].maximum;
    Share(excess, weights, &shares);
    for (int32_t i = 0; i < n; ++i) cols[i].total = Sat(cols[i].total + shares[i]);
  }
  // Automatic weight.
  int32_t given = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t weight = Lay_SlotAutoWeight(s);
    int32_t part = i + 1 < n ? weight / n : weight - given;
    given += weight / n;
    cols[i].automatic = std::min(cols[i].automatic, part);
  }
  // Percent.
  const int32_t percent = Lay_SlotPercent(tree, s);
  int64_t pct_excess = percent - sum_pct;
  if (percent > 0 && pct_excess > 0) {
    std::vector<int32_t> without;
    for (int32_t i = 0; i < n; ++i)
      if (cols[i].percent == 0) without.push_back(i);
    if (!without.empty()) {
      std::vector<int64_t> w(without.size());
      int64_t sum = 0;
      for (size_t k = 0; k < without.size(); ++k) sum += cols[without[k]].maximum;
      for (size_t k = 0; k < without.size(); ++k) w[k] = sum > 0 ? cols[without[k]].maximum : 1;
      Share(pct_excess, w, &shares);
      for (size_t k = 0; k < without.size(); ++k)
        cols[without[k]].percent = Sat(cols[without[k]].percent + shares[k]);
    }
  }
}

void TableWidths(RenderTree* tree, CellRef table, TableRecord* record) {
  int64_t base = int64_t{record->columns + 1} * record->spacingX + record->edge[SIDE_LEFT] +
                 record->edge[SIDE_RIGHT];
  if (record->columns == 0) base = int64_t{record->edge[SIDE_LEFT]} + record->edge[SIDE_RIGHT];
  auto sums = [&]() {
    int64_t narrowest = 0, minimum = 0, maximum = 0;
    for (int32_t c = 0; c < record->columns; ++c) {
      narrowest += record->column[c].narrowest;
      minimum += record->column[c].minimum;
      maximum += record->column[c].maximum;
    }
    record->narrowest = Sat(narrowest);
    record->minimum = Sat(base + minimum);
    record->maximum = Sat(base + std::max(maximum, minimum));
  };
  sums();
  int32_t caption_min = 0, caption_max = 0;
  for (int32_t i = 0; i < record->captions; ++i) {
    caption_min = std::max(caption_min, record->caption[i].minimum);
    caption_max = std::max(caption_max, record->caption[i].maximum);
  }
  if (record->columns == 0) {
    record->minimum = std::max(record->minimum, caption_min);
    record->maximum = std::max(record->maximum, caption_max);
  } else if (caption_min > record->minimum) {
    std::vector<int32_t> weights(record->columns), shares(record->columns);
    for (int32_t c = 0; c < record->columns; ++c) weights[c] = record->column[c].maximum;
    Lay_SpreadByWeight(caption_min - record->minimum, weights.data(), record->columns, shares.data());
    for (int32_t c = 0; c < record->columns; ++c) {
      TableColumn& col = record->column[c];
      col.minimum = Sat(int64_t{col.minimum} + shares[c]);
      col.maximum = std::max(col.maximum, col.minimum);
    }
    sums();
  }
  if (!W(tree, table, TABLE_WIDTH_AUTO)) {
    int32_t width = W(tree, table, TABLE_OUTER_WIDTH);
    record->minimum = std::max(record->minimum, width);
    record->maximum = record->minimum;
  }
  record->maximum = std::max(record->maximum, record->minimum);
}

}  // namespace

void Lay_SpreadByWeight(int32_t amount, const int32_t* weights, int32_t count, int32_t* shares) {
  if (count <= 0) return;
  std::vector<int64_t> w(weights, weights + count), s;
  Share(amount, w, &s);
  for (int32_t i = 0; i < count; ++i) shares[i] = Sat(s[i]);
}

int Lay_CompareBorders(int32_t width_a, int32_t style_a, int32_t width_b, int32_t style_b) {
  if (style_a == CSS_KW_HIDDEN) return 1;
  if (style_b == CSS_KW_HIDDEN) return 0;
  bool none_a = style_a == CSS_KW_NONE || width_a <= 0;
  bool none_b = style_b == CSS_KW_NONE || width_b <= 0;
  if (none_a != none_b) return none_b ? 1 : 0;
  if (width_a != width_b) return width_a > width_b ? 1 : 0;
  return StyleRank(style_a) >= StyleRank(style_b) ? 1 : 0;
}

int64_t Lay_TableCellsMeasured() {
  return g_cells_measured;
}

namespace {

int64_t g_cells_laid_out = 0;

// Whether a cell holds only its own flow of blocks and line containers, each
// formatted since it last changed (as CellFormatted), with no float, table,
// marquee or positioned box: what such content lays out to depends on its
// width alone.
bool PlainAndFormatted(const RenderTree* tree, CellRef cell, CellRef flow) {
  CellRef at = FirstChild(tree, cell);
  while (at) {
    bool descend = false;
    switch (Kind(tree, at)) {
      case BOX_KIND_GROUP:
        if (at != flow) return false;
        descend = true;
        break;
      case BOX_KIND_BLOCK:
        if (!(StateOf(tree, at) & STATE_STARTED)) return false;
        descend = true;
        break;
      case BOX_KIND_CONTAINER:
        if ((W(tree, at, CONT_FLAGS) & (kContainerDone | CONT_HOLDS_FLOAT)) != kContainerDone)
          return false;
        break;
      case BOX_KIND_BAND_LIST:
        break;
      default:
        return false;
    }
    at = NextInSubtree(tree, cell, at, descend);
  }
  return true;
}

}  // namespace

int Lay_KeepsCellContent(RenderTree* tree, CellRef cell) {
  if (!Lay_WalkKeepsTableMeasures(tree)) return 0;
  const CellRef flow = Lay_OwnFlowGroup(tree, cell);
  const CellRef block = ContentBlockOf(tree, flow);
  if (!block || !(StateOf(tree, block) & STATE_STARTED)) return 0;
  const int32_t width = Lay_CellContentWidth(tree, cell);
  if (width < 0 || width != W(tree, block, BLOCK_GIVEN_WIDTH)) return 0;
  return PlainAndFormatted(tree, cell, flow) ? 1 : 0;
}

void Lay_NoteCellLaidOut(RenderTree* tree, CellRef cell) {
  ++g_cells_laid_out;
  CellRef table = Links(tree, cell)->parent;
  while (table && Kind(tree, table) != BOX_KIND_TABLE) table = Links(tree, table)->parent;
  TableRecord* record = table ? Lay_TableRecordOf(tree, table) : nullptr;
  if (!record) return;
  const int32_t row = std::max(W(tree, cell, CELL_ROW_INDEX), 0);
  record->placeFrom = std::min(record->placeFrom, row);
  record->laidOutFrom = std::min(record->laidOutFrom, row);
}

int Lay_WalkPassesRow(const RenderTree* tree, CellRef row) {
  CellRef group = Links(tree, row)->parent;
  CellRef table = group ? Links(tree, group)->parent : 0;
  CellRef cell = Links(tree, row)->first_child;
  if (!table || Kind(tree, table) != BOX_KIND_TABLE || !cell || Kind(tree, cell) != BOX_KIND_CELL)
    return 0;
  const TableRecord* record = Lay_TableRecordOf(tree, table);
  const int32_t r = W(tree, cell, CELL_ROW_INDEX);
  return record && r >= 0 && r < record->settledRows && r < record->rows && record->row[r].row == row;
}

int64_t Lay_TableCellsLaidOut() {
  return g_cells_laid_out;
}

namespace {

// Rows and captions as Lay_CountTableGrid counts them, without the cells.
void CountRowsAndCaptions(RenderTree* tree, CellRef table, int32_t* rows, int32_t* captions) {
  *rows = *captions = 0;
  for (CellRef part = FirstChild(tree, table); part; part = Next(tree, part)) {
    uint32_t kind = Kind(tree, part);
    if (kind == LAY_KIND_CAPTION) ++*captions;
    if (kind != LAY_KIND_ROW_GROUP) continue;
    for (CellRef r = FirstChild(tree, part); r; r = Next(tree, r))
      if (Kind(tree, r) == LAY_KIND_ROW) ++*rows;
  }
}

// A measure of one table: what it took from the last measure, and where
// its filling stands. With `may_count_in_fill` a table whose cells started
// in the columns counting gives (no cell spanning to the row's end or past
// the last column) takes its columns from the last measure and has them
// checked by the filling, which walks the cells anyway: the filling then
// answers 2 when they differ (the table is then measured again, counted and
// whole).
struct TableMeasure {
  CellRef table = 0;
  bool mayCount = true;
  int32_t rows = 0, columns = 0, captions = 0;
  bool collapse = false, counting = false;
  uint32_t selection = 0;
  int32_t keptRows = 0;
  std::vector<CellRef> oldColumns;
  // Rows placed before and what their places start from.
  int32_t placeFrom = 0, oldTop = 0, oldSpacing = 0, settled = 0;
  // The last placement of the columns, kept for the rows that stay.
  int32_t placedRows = 0, placedSpacing = 0;
  std::vector<int32_t> placed;
  FillState fill;
};

// Counts the grid and makes the record: 1, or 0 when memory ran out.
int BeginMeasure(RenderTree* tree, TableMeasure* m) {
  const CellRef table = m->table;
  m->collapse = W(tree, table, TABLE_COLLAPSE) == CSS_KW_COLLAPSE;
  m->selection = static_cast<uint32_t>(W(tree, table, TABLE_RULES) & 7) |
                 static_cast<uint32_t>(W(tree, table, TABLE_FRAME) & 0x78);
  // Collapsed borders are settled between neighbours over the whole grid:
  // such a table is measured whole.
  TableRecord* old = Lay_TableRecordOf(tree, table);
  m->counting = m->mayCount && old && old->fillCounts && !m->collapse &&
                old->selection == m->selection && Lay_WalkKeepsTableMeasures(tree);
  if (m->counting) {
    CountRowsAndCaptions(tree, table, &m->rows, &m->captions);
    m->columns = old->columns;
    m->counting = m->captions == old->captions;
  }
  if (!m->counting) Lay_CountTableGrid(tree, table, &m->rows, &m->columns, &m->captions);
  if (m->mayCount && old && !m->collapse && old->selection == m->selection &&
      old->columns == m->columns && old->captions == m->captions &&
      Lay_WalkKeepsTableMeasures(tree)) {
    m->keptRows = std::min(old->rows, m->rows);
    m->placeFrom = old->placeFrom;
    m->settled = old->settledRows;
    m->oldTop = old->edge[SIDE_TOP];
    m->oldSpacing = old->spacingY;
    for (int32_t c = 0; c < m->columns; ++c) {
      m->oldColumns.push_back(old->column[c].group);
      m->oldColumns.push_back(old->column[c].element);
    }
    m->placedRows = old->placedRows;
    m->placedSpacing = old->placedSpacing;
    for (int32_t c = 0; c < m->columns && m->placedRows > 0; ++c) {
      m->placed.push_back(old->column[c].placedX);
      m->placed.push_back(old->column[c].placedWidth);
    }
  }
  TableRecord* record = RecordFor(tree, table, old, m->rows, m->columns, m->captions, m->collapse);
  if (!record) return 0;
  record->rows = m->rows;
  record->selection = m->selection;
  record->spacingX = m->collapse ? 0 : std::max(W(tree, table, TABLE_SPACING_X), 0);
  record->spacingY = m->collapse ? 0 : std::max(W(tree, table, TABLE_SPACING_Y), 0);
  for (int side = 0; side < 4; ++side) {
    record->edge[side] = Sat(int64_t{std::max(W(tree, table, TABLE_BORDER_FIRST + side), 0)} +
                             std::max(W(tree, table, TABLE_PADDING_FIRST + side), 0));
    record->ownEdge[side] = record->edge[side];
  }
  // While the filling is under way no row counts as placed: painting reads
  // the placed rows.
  record->placeFrom = 0;
  FillColumns(tree, table, record);
  // A cell's edges come from its column too: changed columns keep nothing.
  for (int32_t c = 0; c < m->columns && m->keptRows > 0; ++c) {
    if (m->oldColumns[2 * c] != record->column[c].group ||
        m->oldColumns[2 * c + 1] != record->column[c].element)
      m->keptRows = 0;
  }
  return 1;
}

// Edges, collapsed borders and widths once the grid is filled: 1, or 0
// when memory ran out.
int FinishMeasure(RenderTree* tree, TableMeasure* m) {
  const CellRef table = m->table;
  TableRecord* record = Lay_TableRecordOf(tree, table);
  const int32_t rows = m->rows, columns = m->columns;
  const uint32_t selection = m->selection;
  const int32_t rows_kept = m->fill.rowsKept;
  record->fillCounts = m->fill.spansReach ? 0 : 1;
  int32_t placed_rows = m->keptRows == 0 ? 0 : m->placedRows;
  for (int32_t c = 0; c < columns && placed_rows > 0; ++c) {
    record->column[c].placedX = m->placed[2 * c];
    record->column[c].placedWidth = m->placed[2 * c + 1];
  }
  // The first row holding a cell measured or edged again.
  int32_t changed_from = rows_kept;
  int32_t place_from = m->placeFrom;
  if (record->edge[SIDE_TOP] != m->oldTop || record->spacingY != m->oldSpacing) place_from = 0;
  place_from = std::min(place_from, rows_kept);
  std::vector<CellEdgeValues> last_edges(static_cast<size_t>(columns));
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      TableSlot* slot = Lay_TableSlot(record, row, column);
      if (!slot->cell) continue;
      if (slot->flags & SLOT_KEPT) {
        slot->flags &= ~SLOT_KEPT;
        // Its neighbours below were kept too: its position codes stand.
        if (int64_t{row} + slot->rowSpan < rows_kept) continue;
        TableSlot probe = *slot;
        PositionCodes(record, row, column, &probe);
        ApplyRules(selection, &probe);
        if (std::memcmp(probe.codes, slot->codes, sizeof probe.codes) == 0) continue;
        // Its place in the table changed (rows came below the last one):
        // its edges are set again, from a fresh measure.
        TableSlot fresh = {};
        fresh.flags = SLOT_STARTS;
        fresh.cell = slot->cell;
        fresh.columnSpan = slot->columnSpan;
        fresh.rowSpan = slot->rowSpan;
        fresh.baseline = -1;
        *slot = fresh;
        ++g_cells_measured;
        if (!MeasureCell(tree, slot->cell, slot)) return 0;
      }
      if (!SetCellEdges(tree, record, selection, row, column, slot, &last_edges[column])) return 0;
      place_from = std::min(place_from, row);
      changed_from = std::min(changed_from, row);
    }
  }
  record->placeFrom = place_from;
  record->placedRows = std::min(placed_rows, changed_from);
  record->placedSpacing = m->placedSpacing;
  record->settledRows = std::min(m->settled, place_from);
  if (m->collapse && !CollapseBorders(tree, table, record)) return 0;

  SingleColumnCells(tree, record);
  for (int32_t column = columns - 1; column >= 0; --column) {
    for (int32_t row = 0; row < rows; ++row) {
      const TableSlot* s = Lay_TableSlot(record, row, column);
      if (s->cell && s->columnSpan > 1) SpanningCell(tree, record, s, column);
    }
  }
  TableWidths(tree, table, record);
  return 1;
}

// Runs a measure on: 1 measured, 0 memory ran out (the record is freed),
// 2 measure again counted and whole, 3 stopped with `expired`.
int RunMeasure(RenderTree* tree, TableMeasure* m, const std::function<bool()>& expired) {
  if (!m->fill.started && !BeginMeasure(tree, m)) {
    Lay_ReleaseTable(tree, m->table);
    return 0;
  }
  const int filled = FillGrid(tree, m->table, Lay_TableRecordOf(tree, m->table), m->keptRows,
                              m->counting, &m->fill, expired);
  if (filled == 2 || filled == 3) return filled;
  if (!filled || !FinishMeasure(tree, m)) {
    Lay_ReleaseTable(tree, m->table);
    return 0;
  }
  return 1;
}

// Measures under way across slices, by tree and table.
std::map<std::pair<const RenderTree*, CellRef>, std::unique_ptr<TableMeasure>>& PendingMeasures() {
  static thread_local std::map<std::pair<const RenderTree*, CellRef>, std::unique_ptr<TableMeasure>>
      pending;
  return pending;
}

// A measure paused between slices still matches its table: the rows and
// captions it counted are there, and the row it goes on from still hangs
// in its group of this table. Anything else starts it over.
bool PausedMeasureHolds(RenderTree* tree, const TableMeasure& m) {
  int32_t rows = 0, captions = 0;
  CountRowsAndCaptions(tree, m.table, &rows, &captions);
  if (rows != m.rows || captions != m.captions) return false;
  if (m.fill.part && Parent(tree, m.fill.part) != m.table) return false;
  return !m.fill.r || Parent(tree, m.fill.r) == m.fill.part;
}

// The measure again, counted and whole, once the columns counting took
// from the last one proved wrong.
int MeasureWhole(RenderTree* tree, CellRef table) {
  TableMeasure whole;
  whole.table = table;
  whole.mayCount = false;
  return RunMeasure(tree, &whole, nullptr);
}

int MeasureInSlices(RenderTree* tree, CellRef table, int32_t budget) {
  auto& pending = PendingMeasures();
  const auto key = std::make_pair(static_cast<const RenderTree*>(tree), table);
  // The measure leaves the list while it runs: a failure releases the table.
  std::unique_ptr<TableMeasure> m;
  if (auto found = pending.find(key); found != pending.end()) {
    m = std::move(found->second);
    pending.erase(found);
    if (!PausedMeasureHolds(tree, *m)) {
      // Its record is filled only in part: the measure starts over from
      // nothing.
      m.reset();
      Lay_ReleaseTable(tree, table);
    }
  }
  if (!m) {
    m = std::make_unique<TableMeasure>();
    m->table = table;
  }
  const uint32_t start = Port_GetEngineTicks();
  const std::function<bool()> expired = [&] {
    return budget >= 0 && static_cast<int32_t>(Port_GetEngineTicks() - start) >= budget;
  };
  const int measured = RunMeasure(tree, m.get(), expired);
  if (measured == 3) {
    pending.emplace(key, std::move(m));
    return 2;
  }
  return measured == 2 ? MeasureWhole(tree, table) : measured;
}

}  // namespace

int Lay_MeasureTable(RenderTree* tree, CellRef table) {
  // A measure stopped half-way left its record filled in part.
  if (Lay_TableMeasurePaused(tree, table)) Lay_ReleaseTable(tree, table);
  try {
    TableMeasure counted;
    counted.table = table;
    const int measured = RunMeasure(tree, &counted, nullptr);
    return measured == 2 ? MeasureWhole(tree, table) : measured;
  } catch (const std::bad_alloc&) {
    // A working list that cannot be made fails the measure as a record
    // that cannot be made does: the half-built record goes.
    Lay_ReleaseTable(tree, table);
    return 0;
  }
}

int Lay_MeasureTableFor(RenderTree* tree, CellRef table, int32_t budget) {
  try {
    return MeasureInSlices(tree, table, budget);
  } catch (const std::bad_alloc&) {
    Lay_ReleaseTable(tree, table);  // drops the paused measure as well
    return 0;
  }
}

void Lay_CancelTableMeasure(const RenderTree* tree, CellRef table) {
  auto& pending = PendingMeasures();
  if (pending.empty()) return;
  pending.erase(std::make_pair(tree, table));
}

int Lay_TableMeasurePaused(const RenderTree* tree, CellRef table) {
  const auto& pending = PendingMeasures();
  return !pending.empty() && pending.count(std::make_pair(tree, table)) ? 1 : 0;
}
