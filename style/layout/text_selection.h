// The text selection of a frame's render tree: one range between two
// boundary points (render tree's `selection`), set, cleared, collapsed and
// extended here, with the conversions between boundary points and the hit
// positions painting and hit testing use.
//
// A change repaints the whole viewport at once when asked to. Only one
// frame of a view holds a selection: selecting in a rectangle or with the
// pen makes the frame its view's selection frame first, which clears the
// range of the one before.
//
// Pen selection (Lay_StartSelectionAt, Lay_ExtendSelectionTo) needs the
// position under a point and lives with painting (style/paint/paint.h).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"

// A position in the render tree: a text run with a byte offset into the
// document text store, or a box with offset 0 (before it) or 1 (after it).
struct HitPosition {
  CellRef box;  // 0 none
  int32_t offset;
};

// Boundary comparison answers (the tree store's).
enum : int {
  LAY_BOUNDARY_BEFORE = 0,
  LAY_BOUNDARY_AFTER = 1,
  LAY_BOUNDARY_UNRELATED = 3,
};

// Stores a new range: 1 when it changed. Nothing happens (0) when it equals
// the stored one, or when both are empty or collapsed. With `repaint` the
// whole viewport is invalidated and repainted at once.
int Lay_SetSelection(RenderTree* tree, const SelectionRange* range, int repaint);
// The empty range.
void Lay_ClearSelection(RenderTree* tree, int repaint);
// From before the root element's content to after it; nothing without one.
void Lay_SelectAll(RenderTree* tree, int repaint);
// A non-collapsed range collapses to its start (repainted).
void Lay_CollapseSelection(RenderTree* tree);
// Selects from the first text fragment in document order that meets the
// rectangle (viewport coordinates) to the last one, making the frame its
// view's selection frame; a rectangle meeting no text changes nothing.
// Answers Lay_SetSelection's result.
int Lay_SelectInRect(RenderTree* tree, const Rect* rect, int repaint);
// 1 when a range exists whose two ends differ.
int Lay_HasSelection(const RenderTree* tree);
// 1 when the record is one end of the range.
int Lay_IsSelectionEnd(const RenderTree* tree, CellRef record);

// Conversions. The record owning a box: a replaced item's (inline frame,
// image, form control, plug-in object) and a block's element record, a
// text run's text record, a line break's element record; 0 for other boxes.
CellRef Lay_RecordOfBox(const RenderTree* tree, CellRef box);
// An element record gives (record, 1 for offset 0 else 0, 0), a text record
// (record, 1, offset); no box or record: the empty boundary.
void Lay_HitToBoundary(const RenderTree* tree, const HitPosition* hit, SelectionBoundary* out);
// A text record gives (its run, offset); an element record its shown box
// with 0 before its content (edge 1), 1 after.
void Lay_BoundaryToHit(const RenderTree* tree, const SelectionBoundary* boundary,
                       HitPosition* out);
// Document order of two points: LAY_BOUNDARY_AFTER when a comes later (at
// the same record and edge: when its offset is larger), LAY_BOUNDARY_BEFORE
// otherwise (equal points included), LAY_BOUNDARY_UNRELATED for points that
// share no tree.
int Lay_CompareBoundaries(const RenderTree* tree, const SelectionBoundary* a,
                          const SelectionBoundary* b);

// Installs the selection as box removal needs it (removing an end clears
// the range, repainted); null-safe to call more than once.
void Lay_InstallSelection();
