// Element handlers for tables, frame sets, frames and inline frames: what
// the element start and end do for the elements whose boxes need more
// than the common element box. Each reads the element's attributes into
// the words its box takes and opens the box.
//
// Tables follow the frame's table-layout mode: tables laid out as tables
// (the table parts get their own boxes with their attributes), as plain
// boxes (TABLE, CAPTION and the row groups become blocks, rows and cells
// inline boxes; columns build nothing), or as tables whose wide columns may
// wrap (as tables, and each cell notes at its end whether it holds a
// nested table or a large image, as it does in fit-to-width views).
//
// An inline frame shows its content as an ordinary element box until the
// layout offers sub-frame views; only then does it get its frame box.
//
// Does not: build forms or their controls (form_handlers does), lay
// anything out, or make the sub-frames of a frame set (the formatting
// driver's full pass does, from the words given here).
//
// Results: 1 done (also when nothing was built), 0 out of memory.
#pragma once

#include <cstdint>

#include "html/element_start_end.h"
#include "style/layout/box_construct.h"

// The frame's table-layout modes.
enum : int32_t {
  HTML_TABLES_AS_TABLES = 0,
  HTML_TABLES_AS_BOXES = 1,  // plain block and inline boxes
  HTML_TABLES_MAY_WRAP = 2,  // wide tables may wrap their columns
};
// The mode of the frame the state builds for (HTML_TABLES_AS_TABLES for
// any value it does not know).
int32_t Html_TableLayoutMode(const HtmlLayoutState* state);

// Frame sides of a table's frame mask.
enum : int32_t {
  HTML_TABLE_FRAME_TOP = 8,
  HTML_TABLE_FRAME_RIGHT = 16,
  HTML_TABLE_FRAME_BOTTOM = 32,
  HTML_TABLE_FRAME_LEFT = 64,
  HTML_TABLE_FRAME_ALL = 120,
};
// Rules between cells.
enum : int32_t {
  HTML_TABLE_RULES_NONE = 0,
  HTML_TABLE_RULES_GROUPS = 1,
  HTML_TABLE_RULES_ROWS = 2,
  HTML_TABLE_RULES_COLS = 4,
  HTML_TABLE_RULES_ALL = 6,
};
// Row group kinds, in the order the table shows them.
enum : int32_t { HTML_ROW_GROUP_HEAD = 2, HTML_ROW_GROUP_BODY = 3, HTML_ROW_GROUP_FOOT = 4 };

// TABLE: align (CSS_KW_CENTER for "center", else CSS_CODE_VALUE), frame
// mask and rules from frame, rules and border.
TableAttributes Html_TableAttributes(const HtmlLayoutState* state, CellRef node);
// TD and TH: row span (first) and column span (second), both at least 1,
// and no-wrap (third, 0/1).
TablePartAttributes Html_CellAttributes(const HtmlLayoutState* state, CellRef node);
// COL and COLGROUP: span (first, at least 1) and relative width (second);
// a COL without a width takes its COLGROUP's.
TablePartAttributes Html_ColumnAttributes(const HtmlLayoutState* state, CellRef node);
// A width attribute's relative weight: the number before "*" (1 for "*"
// alone), -1 when the width is not relative.
int32_t Html_RelativeWidth(const char* value, int32_t length);

// What a cell's content holds, found at the cell's end. With `note`
// (fit-to-width view or wrapping tables) nested tables are skipped and
// noted and images other than spacers are noted; without it the scan ends
// at the first content. BLOCK_CELL_* bits.
uint32_t Html_CellContent(const HtmlLayoutState* state, const RenderTree* tree, CellRef cell,
                          bool note);

// 1 when the tag's start and end are handled here.
int Html_IsTableOrFrameTag(int32_t tag);
// The start: *record gets the element's render record (0 when none).
int Html_TableOrFrameStart(HtmlBoxBuild* build, int32_t tag, CellRef parent, CellRef node,
                           const CssCascadeList* matched, CellRef decls, CellRef* record);
// An inline frame (IFRAME, or an OBJECT shown as one) of the object record:
// its frame box once the page can make object frames, else an ordinary box
// for its content. *record gets the element's render record.
int Html_StartInlineFrame(HtmlBoxBuild* build, CellRef parent, CellRef node,
                          const CssCascadeList* matched, CellRef decls, CellRef object_record,
                          CellRef* record);
// The end, before the element's box is closed.
int Html_TableOrFrameEnd(HtmlBoxBuild* build, int32_t tag, CellRef node);
