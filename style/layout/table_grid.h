// Table grid and width measurement: builds the model of one TableBox (its
// cell grid from the row groups, rows, cells, column groups and columns),
// measures every cell and caption, applies the table's frame and rules and
// collapsed borders to the cells, and gives every column and the table its
// narrowest, minimum and maximum widths. Column widths and row heights are
// chosen from the same record (table_columns.h).
//
// Does not: choose widths or place anything; keep spans the markup did not
// give (a cell box's span 0 reaches to the end of its row or row group, a
// span never crosses its row group). Column spans above kMaxColumnSpan and
// row spans above kMaxRowSpan count as those limits, so that one attribute
// cannot ask for a grid larger than the page.
//
// Measuring again: while a table grows (rows added as the page loads), the
// record stays and each entry measures only the cells that are new or whose
// content changed since; the rows before them keep their slots, and the
// column and table values are gathered again from the slots. A walk that
// formats its layer whole (a restyle, a removal, a full pass) measures every
// cell again.
//
// Memory: the record is one block of the process heap (slots, columns, rows
// and captions behind its header, with room for more rows, and the slots'
// collapsed half-borders when the table collapses its borders), named by TableBox
// word 1 and released with the box (the render tree frees it) or by
// Lay_ReleaseTable. It lives outside the engine heap: it grows with the table
// in steps, and a block of that size may not be found in the engine's fixed
// region while the page is built. Results: 1, or 0 when memory ran out (the
// record is then released).
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// Limits on spans as cells give them.
enum : int32_t { kMaxColumnSpan = 1000, kMaxRowSpan = 65534 };

// TableBox words beside table_outer.h's.
enum : int {
  TABLE_RECORD = 1,      // the TableRecord (fixed heap block), 0 none
  TABLE_CONTENT_TOP = 7, // y of the table's own box below top captions
  TABLE_WIDTH = 8,       // border-box width the columns give (the wrapper's width)
  TABLE_BOX_HEIGHT = 9,  // height from TABLE_CONTENT_TOP to the bottom of the last caption
  TABLE_FRAME = 25,      // frame sides: 8 top, 16 right, 32 bottom, 64 left
  TABLE_RULES = 26,      // rules: 1 groups, 2 rows, 4 columns
};

// TableCellBox words.
enum : int {
  CELL_ROW_SPAN = 1,
  CELL_COLUMN_SPAN = 2,
  CELL_ROW_INDEX = 3,
  CELL_COLUMN_INDEX = 4,
  CELL_EXTRA_SPACING = 5,  // 0x8000 one horizontal spacing more, 0x800000 one vertical
  CELL_COLUMN_ELEMENT = 6, // the column (or column group) box above it, 0 none
  CELL_BOX_HEIGHT = 10,
  CELL_DECLARED_WIDTH = 11,
  CELL_DECLARED_HEIGHT = 12,
  CELL_FLAGS = 13,
  CELL_MIN_WIDTH = 16,
};
enum : int32_t {
  CELL_NO_WRAP = 1,
  CELL_WIDTH_PX = 2,
  CELL_WIDTH_PERCENT = 4,
  CELL_HEIGHT_PX = 8,
  CELL_HEIGHT_PERCENT = 16,
  CELL_EXTRA_X = 0x8000,
  CELL_EXTRA_Y = 0x800000,
};

// Position code bits of a cell side.
enum : uint8_t {
  EDGE_GROUP = 1,
  EDGE_ROW = 2,
  EDGE_COLUMN = 4,
  EDGE_TABLE_TOP = 8,
  EDGE_TABLE_RIGHT = 16,
  EDGE_TABLE_BOTTOM = 32,
  EDGE_TABLE_LEFT = 64,
  EDGE_HIDDEN = 0x80,
};

// Record flags.
enum : int32_t { TABLE_WRAPPED = 1, TABLE_IMAGE_GRID = 2 };
// Slot flags. SLOT_AUTO_WIDTH: the cell declares no width, so its columns
// stay automatic (weighted by its column span). SLOT_PERCENT_WIDTH: it
// declares a percent width (its word CELL_DECLARED_WIDTH, which only
// measuring the cell writes). SLOT_MEASURED: the bits a measure of the cell
// gives, which a kept slot keeps.
enum : uint8_t {
  SLOT_STARTS = 1,
  SLOT_NEW_VISUAL_ROW = 4,
  SLOT_KEPT = 8,
  SLOT_AUTO_WIDTH = 16,
  SLOT_PERCENT_WIDTH = 32,
  SLOT_MEASURED = SLOT_AUTO_WIDTH | SLOT_PERCENT_WIDTH,
};
// Row flags. ROW_PAINTS_WITHIN: everything its cells paint lies between
// its top and the spacing below it (no cell spans down, reaches above or
// spills out of its cell), so painting may pass the row by whole.
enum : int32_t { ROW_FIXED = 1, ROW_PAINTS_WITHIN = 2 };

constexpr int SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3;

// One grid slot; only the slot where a cell starts is filled. A table of
// thousands of rows holds one per cell: it keeps only what measuring and
// placing read (which box won a collapsed border shows in the cell's own
// border widths; the collapsed half-borders are the record's, behind its
// rows, and only a table that collapses its borders has them; a declared
// percent width or height is read from the cell's own words).
struct TableSlot {
  CellRef cell;          // the TableCellBox starting here, 0 none
  int32_t rowSpan;       // rows covered, within the row group
  int32_t columnSpan;    // columns covered, within the table
  int32_t narrowest, minimum, maximum, total;  // px, borders and paddings included
  int32_t height;        // row height contribution, px
  int32_t baseline;      // offset of the first line's bottom from the cell top, -1 none
  uint8_t codes[4];      // position codes per side (EDGE_*)
  uint8_t flags;         // SLOT_*
};
static_assert(sizeof(TableSlot) == 44, "a slot is held per cell of every table");
// The collapsed half-borders of one slot (negative: the cell lost the side).
struct TableHalves {
  int32_t side[4];
};

struct TableColumn {
  int32_t occupiedUntil;  // row before which a cell from above holds the column (building)
  CellRef group;          // column group box covering it, 0 none
  CellRef element;        // column box (or the group when it has none), 0 none
  int32_t narrowest, minimum, maximum, total;  // px
  int32_t automatic;      // weight: 1 unless a cell or column gives a width
  int32_t candidate;      // px, chosen by column layout
  int32_t percent;        // declared, 0 none
  int32_t effectivePercent;
  int32_t relative;       // weight from a '*' width, -1 none
  int32_t trial;          // px
  int32_t width;          // chosen width, px
  // Where the last placement put the column (x, width): cells of rows that
  // were kept since stand where it placed them while these stay the same.
  int32_t placedX, placedWidth;
};

struct TableRow {
  int32_t flags;          // ROW_*
  CellRef row;            // the TableRowBox
  CellRef group;          // its row group box
  int32_t height;         // px
  int32_t percentHeight;  // 0 none
  int32_t baseline;       // offset of the row's baseline from its top, 0 none
  int32_t y;              // top in the table, px
  // The rightmost cell edge (x + width) of this row and the rows above it,
  // as placed; INT32_MIN when none of them holds a cell.
  int32_t rightSoFar;
};

struct TableCaption {
  CellRef caption;  // the TableCaptionBox
  int32_t narrowest, minimum, maximum;
};

struct TableRecord {
  int32_t flags;     // TABLE_WRAPPED, TABLE_IMAGE_GRID
  int32_t rows;      // grid rows
  int32_t columns;   // grid columns
  int32_t captions;
  TableSlot* grid;        // rows x columns, row by row
  TableColumn* column;    // columns
  TableRow* row;          // rows
  TableCaption* caption;  // captions
  int32_t narrowest, minimum, maximum;  // px, the table's
  int32_t edge[4];       // border + padding per side (collapsed halves with border-collapse)
  int32_t ownEdge[4];    // the same before collapsing
  int32_t spacingX, spacingY;  // border spacing in use
  int32_t captionTop;    // height of the captions above the table
  int32_t rowRoom;       // rows the block has room for (rows <= rowRoom)
  uint32_t selection;    // frame and rules the cells' edges were set for
  // Rows before this one keep the heights and places they were last given:
  // nothing they are made from changed since (their cells were kept, their
  // edges are the same). Measuring and the walk lower it; placing the rows
  // raises it to the row count.
  int32_t placeFrom;
  // Rows the walk passes by whole: in the last walk every cell of theirs
  // kept its content, and since then nothing of theirs changed (measures,
  // widths). A walk lowers laidOutFrom to the row of each cell it lays out.
  int32_t settledRows;
  int32_t laidOutFrom;
  // Rows before this one hold the cells the last placement of the columns
  // placed (at each column's placedX and placedWidth, spacing
  // placedSpacing), kept since: placing them again at the same columns
  // would write what they hold. Measuring lowers it to the first row with a
  // cell measured or edged again; 0 when the placement is not kept (fitting
  // to the width or columns wrapped onto visual rows).
  int32_t placedRows;
  int32_t placedSpacing;
  // 1 when no cell spans to its row's end or past the last column: the
  // next measure may take the columns from this one and let the filling
  // check them, instead of counting the cells first.
  int32_t fillCounts;
  // Collapsed half-borders, one entry per grid slot (row by row, with
  // room for rowRoom rows), behind the rows: only the record of a table
  // that collapses its borders has them. Null: every half is 0.
  TableHalves* halves;
};

inline TableSlot* Lay_TableSlot(TableRecord* record, int32_t row, int32_t column) {
  return &record->grid[static_cast<int64_t>(row) * record->columns + column];
}
// A slot's collapsed half-border on one side, 0 when the table does not
// collapse its borders.
inline int32_t Lay_SlotHalf(const TableRecord* record, const TableSlot* slot, int side) {
  return record->halves ? record->halves[slot - record->grid].side[side] : 0;
}
// The weight a slot's cell gives its columns as automatic ones: its column
// span when it declares no width, else 0.
inline int32_t Lay_SlotAutoWeight(const TableSlot* slot) {
  return (slot->flags & SLOT_AUTO_WIDTH) ? slot->columnSpan : 0;
}
// The percent width a slot's cell declares, 0 none.
inline int32_t Lay_SlotPercent(const RenderTree* tree, const TableSlot* slot) {
  if (!(slot->flags & SLOT_PERCENT_WIDTH)) return 0;
  const int32_t declared = Box_GetI32(tree, slot->cell, CELL_DECLARED_WIDTH);
  return declared > 0 ? declared : 0;
}
inline TableRecord* Lay_TableRecordOf(const RenderTree* tree, CellRef table) {
  return reinterpret_cast<TableRecord*>(Box_GetWord(tree, table, TABLE_RECORD));
}

// Builds the record, grid and column values of a TableBox: 1, or 0 when
// memory ran out.
int Lay_MeasureTable(RenderTree* tree, CellRef table);
// The same measure in slices: it stops between rows once `budget` ms (-1
// none) have passed and goes on from there at the next call for the table.
// 1 measured, 2 not finished, 0 memory ran out (the record is freed).
int Lay_MeasureTableFor(RenderTree* tree, CellRef table, int32_t budget);
// Drops the measure under way for the table, if any.
void Lay_CancelTableMeasure(const RenderTree* tree, CellRef table);
// 1 while a measure of the table waits for its next slice.
int Lay_TableMeasurePaused(const RenderTree* tree, CellRef table);
// Frees the record and clears the box's word 1.
void Lay_ReleaseTable(RenderTree* tree, CellRef table);

// Cells measured since the program started (each entry counts the cells
// whose content it measured, not those it kept).
int64_t Lay_TableCellsMeasured();
// Whether the walk under way may keep the measures of a table's unchanged
// cells (format_driver.cc): not while it formats its layer whole.
int Lay_WalkKeepsTableMeasures(const RenderTree* tree);
// 1 when the walk under way may leave a cell's content as it was last laid
// out: the walk keeps table measures, the content was formatted since it
// last changed, holds nothing whose place depends on more than its width
// (floats, tables, marquees, positioned boxes), and its width is the one it
// was laid out at. Rows that arrive then cost only their own cells.
int Lay_KeepsCellContent(RenderTree* tree, CellRef cell);
// The walk lays out a cell's content again (it was not kept): counted, and
// its table's rows are placed again from the cell's row.
void Lay_NoteCellLaidOut(RenderTree* tree, CellRef cell);
// Cells whose content the walk laid out (not kept) since the program
// started.
int64_t Lay_TableCellsLaidOut();

// Whether the walk under way may pass a TableRowBox by whole (its table's
// settled rows hold it).
int Lay_WalkPassesRow(const RenderTree* tree, CellRef row);

// Counts rows, columns and captions as the grid will hold them.
void Lay_CountTableGrid(RenderTree* tree, CellRef table, int32_t* rows, int32_t* columns,
                        int32_t* captions);
// Shares `amount` over n columns in proportion to weights (equally when
// they sum to 0), each share truncated and the last taking the rest.
void Lay_SpreadByWeight(int32_t amount, const int32_t* weights, int32_t count, int32_t* shares);
// 1 when border a wins over border b: hidden over all, none loses, wider,
// then by style.
int Lay_CompareBorders(int32_t width_a, int32_t style_a, int32_t width_b, int32_t style_b);
// The group a TableCellBox's or TableCaptionBox's content flows in (its
// first group child), 0 none. Table code reaches a cell's group through this
// one reader, so that where a cell keeps its flow can change in one place.
inline CellRef Lay_OwnFlowGroup(const RenderTree* tree, CellRef part) {
  for (CellRef c = Coll_TreeLinks(&tree->store, part)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Box_Kind(tree, c) == BOX_KIND_GROUP) return c;
  }
  return 0;
}
// The TableCellBox's flow block (block code 112), 0 none.
CellRef Lay_CellFlowBlock(const RenderTree* tree, CellRef cell);
