// The render tree's records of the native-window kinds (inline frames,
// form controls, plug-in objects): kept as they are made and freed, so that
// what follows the page on every scroll, resize and layout slice visits
// those records only, not every record of the tree.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

struct RenderTree;

// Whether records of `kind` stand for a host window.
bool Box_IsWindowKind(uint32_t kind);

// Kept by the record constructors and the free of a subtree.
void Box_NoteWindowItem(RenderTree* tree, CellRef item);
void Box_ForgetWindowItem(RenderTree* tree, CellRef item);
// The tree's records go all at once (tear-down): the list goes with them.
void Box_DropWindowItems(RenderTree* tree);

// Whether `item` is a window record of the tree that was not freed.
bool Box_HasWindowItem(const RenderTree* tree, CellRef item);

// The window records below `top` in document order; *items is valid until
// the next call or the next record made or freed. Costs a climb to `top`
// for each record, and an ordering only when records changed places.
int32_t Box_WindowItemsBelow(RenderTree* tree, CellRef top, const CellRef** items);
