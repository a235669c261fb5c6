// Box removal: freeing the boxes and records of elements and text nodes
// that leave the document, and forgetting the render tree's references to
// a subtree that moves.
//
// Records stay where a function says so: the document-change code frees a
// removed element's boxes first and its record last.
#pragma once

#include "base/cell_pool.h"

struct RenderTree;

// Frees the boxes of the element by its layout class; the element record
// stays, with no linked box and class 0.
void Lay_RemoveElementBoxes(RenderTree* tree, CellRef element_record);
// Marks the element's page record as removed and releases its releasable
// children; Lay_DropPageRecord unlinks and releases the page record.
void Lay_DetachPageRecord(RenderTree* tree, CellRef element_record);
void Lay_DropPageRecord(RenderTree* tree, CellRef element_record);
// Forgets the element's tree references, lets the page forget it, releases
// its declaration blocks and frees the record.
void Lay_FreeElementRecord(RenderTree* tree, CellRef element_record);
// The same for a text node's run boxes and its record.
void Lay_FreeTextNodeBoxes(RenderTree* tree, CellRef text_record);
void Lay_FreeTextNodeRecord(RenderTree* tree, CellRef text_record);
// Clears the tree's references to every element of a subtree (selection
// ends, remembered elements) and lets the page forget the subtree.
void Lay_ForgetSubtree(RenderTree* tree, CellRef record);
