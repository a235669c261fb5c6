// Table column widths and row heights: with a table measured
// (table_grid.h), chooses its column widths for the width its container
// offers (automatic, percentage, relative and fixed widths; in fit-to-width
// mode columns narrow down to their narrowest widths; in table-layout mode 2
// a wide table wraps its columns onto several centred visual rows) and
// places every cell and caption horizontally; after the cells' content was
// laid out, sets row heights, shares a declared table height, places and
// vertically aligns every cell, and gives the table and its wrapper their
// height so that what follows flows below.
//
// Does not: measure (a table without a record is measured first), lay out
// cell content (the formatting driver formats each cell's flow at the width
// placed here; what inline borders reach below a cell's last line comes with
// its content block's extents and adds to the cell's height). A bottom
// caption is placed below the table; a caption's borders and paddings are
// its own box's, around its content. With wrapped columns a row span covers
// only the visual row its cell starts in: the next row's visual rows lie
// across the columns it would reach. The table's box starts at its wrapper
// (x offset 0): with collapsed borders its outer halves are inside its width.
//
// Results: 1, or 0 when memory ran out.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"
#include "style/layout/table_grid.h"

// TableCaptionBox words written here (beside CAPTION_X, CAPTION_Y,
// CAPTION_WIDTH of layout_common.h).
enum : int { CAPTION_BOX_HEIGHT = 5 };
// TableCaptionBox style words (box style assignment writes them; the
// caption's content sits inside its borders and paddings).
enum : int {
  CAPTION_SIDE_WORD = 8,          // caption-side keyword
  CAPTION_BORDER_WIDTH_FIRST = 10,  // 10-13 top, right, bottom, left, px (0 when none or hidden)
  CAPTION_PADDING_FIRST = 14,     // 14-17, px
  CAPTION_MARGIN_FIRST = 18,      // 18-21, px
  CAPTION_BACKGROUND_FIRST = 22,  // 22 attachment, 23 image use, 24-25 position x, y,
                                  // 26-27 their units, 28 repeat
  CAPTION_BORDER_COLOUR_FIRST = 29,  // 29-32
  CAPTION_BORDER_STYLE_WORD = 33,    // 33-36
  CAPTION_BACKGROUND = 37,        // background colour
  CAPTION_VISIBILITY_WORD = 38,
};
// The caption's border + padding on a side (SIDE_TOP ...).
int32_t Lay_CaptionEdge(const RenderTree* tree, CellRef caption, int side);

// State bits of a cell's flow block that painting and hit testing read.
enum : uint32_t {
  CELL_BLOCK_EMPTY = 0x10,          // the cell shows no content
  CELL_BLOCK_ROWS_PLACED = 0x10000, // the table's rows are placed
};

// The driver's steps: measuring and column widths when its walk enters a
// TableBox, rows when it leaves it. With a `budget` (ms, -1 none) the
// measure may stop before it is done: the answer is then 2 (nothing laid
// out yet), and entering the table again goes on with it.
int Lay_EnterTable(RenderTree* tree, CellRef table, int32_t budget = -1);
int Lay_LayoutTableColumns(RenderTree* tree, CellRef table);
int Lay_LayoutTableRows(RenderTree* tree, CellRef table);
// Rows given their heights and places since the program started (a table
// places its rows from the first one that changed).
int64_t Lay_TableRowsPlaced();
// Cells given their x and width since the program started (rows kept since
// the last placement, at columns that stayed where they were, are not
// placed again).
int64_t Lay_TableCellsPlaced();

// 1 when most cells of the table hold images (at least two thirds, and per
// row images and text alternate at most twice).
int Lay_TableIsImageGrid(RenderTree* tree, CellRef table, const TableRecord* record);
// The bottom of the first line of a cell's content, from the cell's top
// border edge; -1 when it has no line.
int32_t Lay_CellBaseline(RenderTree* tree, CellRef cell);
