// Box removal and clean-up: takes apart the render records of content that
// leaves the document or must be rebuilt: the boxes an element owns (by its
// layout class), the line containers around a removed block (joined again),
// the background image uses their style groups hold, the page records that
// mirror the element, its declaration blocks, and the render tree's own
// references to it.
//
// Does not: free the document's text of removed text nodes (the document
// code does), release boxes in time slices (the caller walks a range and
// decides when to stop), or rebuild anything. Nothing here allocates or
// fails. A removal during a formatting pass is safe: every layer whose walk
// was under way is marked to be formatted again from its top before its
// cursor is dropped, and the layer that held the removed boxes is marked
// for a reformat.
//
// Order: an element's boxes go after those of its child elements and text
// nodes (Lay_RemoveSubtreeBoxes does that for a whole subtree); an element
// record is freed after its boxes (Lay_FreeElementRecord removes any that
// are left first).
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// The text selection as removal needs it. The selection keeps render
// records as its two ends; an element or text node at one end clears the
// selection before its boxes go. The selection module installs these;
// without it nothing is ever selected.
struct LaySelectionHooks {
  // 1 when the record is one end of the tree's current selection.
  int (*isEnd)(const RenderTree* tree, CellRef record);
  // Clears the tree's selection (and repaints what it covered).
  void (*clear)(RenderTree* tree);
};
void Lay_SetSelectionHooks(const LaySelectionHooks* hooks);  // copied; null: none
// Clears the selection through the hooks (nothing without them).
void Lay_ClearSelection(RenderTree* tree);

// Frees the boxes of the element by its layout class; the element record
// stays, with no linked box and class 0.
void Lay_RemoveElementBoxes(RenderTree* tree, CellRef element);
// The boxes of every element and text node of the subtree, children first
// (the records stay).
void Lay_RemoveSubtreeBoxes(RenderTree* tree, CellRef record);
// Forgets the element's tree references, lets the page forget it (its
// queued events are dropped), releases its two declaration blocks and frees
// the record (with its subtree).
void Lay_FreeElementRecord(RenderTree* tree, CellRef element);
// A text node's run box (its fragments with it); the record stays.
void Lay_FreeTextNodeBoxes(RenderTree* tree, CellRef text_record);
void Lay_FreeTextNodeRecord(RenderTree* tree, CellRef text_record);
// Marks the element's page record as removed and releases its releasable
// children; Lay_DropPageRecord unlinks and frees it.
void Lay_DetachPageRecord(RenderTree* tree, CellRef element);
void Lay_DropPageRecord(RenderTree* tree, CellRef element);
// Clears the tree's references to every element of the subtree and the page
// records' links to them.
void Lay_ForgetSubtree(RenderTree* tree, CellRef record);
// The box that stands for the element (or text node) in its parent's flow,
// or 0.
CellRef Lay_GetOuterBox(const RenderTree* tree, CellRef record);
// The container loses its line boxes and is formatted again (its items and
// their fragments stay; line formatting rebuilds the lines).
void Lay_ResetInlineContainer(RenderTree* tree, CellRef container);
