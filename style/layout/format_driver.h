// The formatting driver: decides when and how much of a frame's box tree is
// laid out. It walks each layer's flow box by box, hands every box to the
// layout step for its kind, and does so in slices bounded by a time budget
// on the engine clock, keeping one format cursor per layer so that the next
// slice resumes where the last one stopped. A change restarts a layer at its
// first unformatted box. After formatting it computes the document extent,
// clamps the scroll position and has the page bring its records, scroll bars
// and screen up to date. It also answers where boxes are in the document.
//
// Does not: lay out lines or tables itself (line formatting and table layout
// are reached through Lay_InstallFormatters; until they are installed a line
// container is left without lines and a table's inside is not formatted),
// format a frameset document (its full pass makes and loads its frames,
// frame_loading.h), or restart a layer in the middle of floats it
// cannot rebuild (such a layer is formatted again from its top).
//
// Results: 1 / 0 as each function says; nothing here throws or blocks
// longer than the budget plus one box.
#pragma once

#include <cstdint>

#include "markup/render/layout_hooks.h"
#include "markup/render/render_tree.h"

// The format state of a layer lives in its LayerBox, words 4-22.
enum : int {
  LAYER_STATE = 4,           // LAYER_* flags below and LAYER_DIRTY (8)
  LAYER_CURSOR = 5,          // the box the walk meets next, 0 nothing to format
  LAYER_CURSOR_EDGE = 6,     // 1 entering that box, 0 leaving it
  LAYER_PAUSED_LINES = 7,    // line container whose lines paused in the slice, 0 none
  LAYER_WORK_FIRST = 8,      // 8-15 working words of block, line and table layout
  LAYER_REFORMAT_Y = 16,     // topmost y that needs reformatting, INT32_MAX none
  LAYER_MEASURED_TABLE = 17, // table measured across slices, 0 none
  LAYER_STATE_LAST = 22,
};

// Flags of LAYER_STATE beside LAYER_DIRTY (8: built, never formatted).
enum : int32_t {
  LAYER_BLOCK_WORKING = 1,      // block layout's working bit
  LAYER_REFORMAT_FROM_MARK = 2, // reformat from the first unformatted box
  LAYER_REFORMAT_ALL = 4,       // reformat the whole layer
  LAYER_MARKS = LAYER_REFORMAT_FROM_MARK | LAYER_REFORMAT_ALL | 8,
  LAYER_MARKS_TAKEN_SHIFT = 8,  // marks the running pass took (restored if it fails)
  LAYER_WALK_WHOLE = 0x10000,   // the walk under way formats the layer whole
};

// Render tree flags the driver reads beside the render tree's own.
enum : uint32_t {
  RT_FRAMESET_BUILT = 1,
  RT_FORMAT_SUSPENDED = 0x200,  // a handler is rebuilding part of the document
  // Set by the handler while its build takes in new content (cleared when
  // it waits for input or has finished): work below the view may wait.
  RT_INPUT_FLOWING = 0x10000,
};

// Record handed to line formatting for a whole pass.
struct InlineFormatOptions {
  // 1 a time-sliced pass; 2 such a pass that comes back to a container
  // whose lines paused in the last slice (nothing was walked in between).
  int32_t sliced;
  int32_t extentLeft;     // container's horizontal extent (out)
  int32_t extentRight;
  int32_t overflowRight;  // how far content reaches beyond the container (out)
  int32_t overflowLeft;
  int32_t msLeft;         // budget left, -1 without limit
  int32_t formatted;      // 1 when the slice formatted anything
  // How far the border boxes of inline elements reach above the first line
  // and below the last (out, 0 or more; below only once the last line is
  // placed for good).
  int32_t overhangTop;
  int32_t overhangBottom;
};

// Line formatting and table layout, installed by the modules that own them.
struct LayoutFormatters {
  // Formats the lines of a prepared line container and sets its height;
  // pauses by setting the current layer's LAYER_PAUSED_LINES. 1 / 0 (memory).
  int (*formatLines)(RenderTree* tree, CellRef container, InlineFormatOptions* options);
};
void Lay_InstallFormatters(const LayoutFormatters* formatters);

// Fills the render tree's hooks that the driver answers (reformat requests,
// offsets in a flow, aborting), leaving the other slots as they are.
void Lay_AddFormattingHooks(LayoutHooks* hooks);

// The slice budgets are set with Lay_SetSliceBudgets (render_tree.h).

// One time-sliced step: 0 serve again at once, 1 idle.
int Lay_FormatContent(RenderTree* tree);
// Formats everything at once and runs the after-pass: 1, or 0 when a layer
// failed (the page is still brought up to date). Options word 0 == 1: 1 at
// once, nothing done. With a frameset as root box and the view shown, it
// loads the frameset instead (Lay_LoadFrameset).
int Lay_FinishFormatPass(RenderTree* tree, const int32_t* options);

// Lay_RequestReformat, Lay_OffsetInFlow and Lay_AbortFormatting are the
// render tree's names (layout_hooks.h); these hooks answer them.
void Lay_MarkDirtyFrom(RenderTree* tree, CellRef box, int32_t y);
// The first (or with `last`, the last) box showing the content of an inline
// element shown without boxes of its own, in document order: a text run,
// what an inner element's mark shows (for the last, an inner inline
// element's end box), a block; 0 when nothing of it is shown or the
// element is no such element. (Box construction's.)
CellRef Lay_InlineContentBox(const RenderTree* tree, CellRef element, bool last);
void Lay_ReformatEnclosingRoot(RenderTree* tree, CellRef element, const int32_t* options);
void Lay_AbortFormattingAt(RenderTree* tree, CellRef element);
int Lay_IsElementFormatted(RenderTree* tree, CellRef element);

// Geometry.
enum : int32_t { LAY_POSITION_FIXED = 1, LAY_POSITION_MOVES = 2 };
int32_t Lay_AddAncestorOffsets(RenderTree* tree, CellRef box, int32_t* x, int32_t* y);
void Lay_ComputeDocumentExtent(RenderTree* tree);

// The layer whose state the running walk uses (0 between layers).
CellRef Lay_CurrentLayer(const RenderTree* tree);
// 1 while a table is measured across slices: a layer's walk stands at a
// table whose measure waits for its next slice (the next slice takes that
// layer first). Changes to the boxes wait for it: the presentation's build
// step does not run meanwhile.
int Lay_TableMeasureUnderWay(const RenderTree* tree);
// 1 when a layer has boxes left to format (a cursor, or marks that bring
// one back); 0 when the sliced step has nothing to do until a change.
int Lay_HasFormatWork(const RenderTree* tree);
