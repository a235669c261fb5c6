// Table style and outer sizing: copies a table's own style into its
// TableBox's words and decides the table's outer width, margins and declared
// height before table layout distributes the width over the columns. A table
// is a wrapper BlockBox (96) holding the TableBox; a floating table has a
// float BlockBox (17/18) above the wrapper, a positioned table a positioned
// BlockBox (24/28).
//
// Does not: measure or lay out columns and rows (table layout does). The
// table's background image use (word 28) comes from the box services; it
// is 0 without them. A positioned table is placed like a
// positioned block: the containing box's border counts once, its margin
// never.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// TableBox words written here.
enum : int {
  TABLE_OUTER_WIDTH = 10,   // border box width, px; 0 until formatted
  TABLE_WIDTH_AUTO = 11,    // 1 the width was auto (or, at style time, not px)
  TABLE_HEIGHT = 12,        // px; -1 auto
  TABLE_BORDER_FIRST = 13,  // 13-16 border widths top, right, bottom, left
  TABLE_PADDING_FIRST = 17, // 17-20 paddings top, right, bottom, left
  TABLE_SPACING_X = 21,
  TABLE_SPACING_Y = 22,
  TABLE_COLLAPSE = 23,      // border-collapse keyword
  TABLE_ALIGN = 24,         // alignment keyword from box construction, 176 none
  TABLE_BG_ATTACHMENT = 27,
  TABLE_BG_IMAGE = 28,
  TABLE_BG_POS_X = 29, TABLE_BG_POS_Y = 30, TABLE_BG_UNIT_X = 31, TABLE_BG_UNIT_Y = 32,
  TABLE_BG_REPEAT = 33,
  TABLE_BORDER_COLOR_FIRST = 34,  // 34-37
  TABLE_BORDER_STYLE_FIRST = 38,  // 38-41
  TABLE_BG_COLOR = 42,
  TABLE_VISIBILITY = 43,
};

// The TableBox under a wrapper, 0 when none.
CellRef Lay_TableOfWrapper(const RenderTree* tree, CellRef wrapper);

// Style of a table at construction and restyle (wrapper given): 1, or 0
// when no memory is left for its background image use (the words after it
// keep their old values).
int Lay_StyleTable(RenderTree* tree, CellRef wrapper);
// Measurement pre-passes: a table in flow (wrapper), and a floating or
// positioned table (its float or positioned block).
int Lay_PrepareTableMeasure(RenderTree* tree, CellRef wrapper);
int Lay_PrepareFloatTableMeasure(RenderTree* tree, CellRef block);

// Outer width against available width A, with the height base (-1: the
// container's used height). Answers 1 when the width counts as auto.
int Lay_ComputeTableWidth(RenderTree* tree, CellRef wrapper, CellRef table, CellRef container,
                          int32_t available, int32_t height_base);
void Lay_FitTableToWidth(RenderTree* tree, CellRef wrapper, CellRef table, int32_t available);

// Formatting steps: the wrapper (in flow), the float block, the positioned
// block.
int Lay_LayoutFlowTable(RenderTree* tree, CellRef wrapper);
int Lay_LayoutFloatTable(RenderTree* tree, CellRef block);
int Lay_LayoutPositionedTable(RenderTree* tree, CellRef block);
