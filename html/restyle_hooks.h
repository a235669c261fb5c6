// What layout's restyle asks of the document layer: an element's
// declarations while a page element is in a pseudo-class state (hover,
// active, focus, link or visited), built by the HTML cascade with those
// states matched, and the rebuild of an element's boxes through its
// frame's layout handler (its restyle slot) when a change needs one.
//
// Does not: switch states or repaint (the page's state listener and
// layout's restyle do), or keep a visited store (a link is visited when the
// page's state code says so).
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// The declarations of `element` (the item's render record or one under it)
// for the page's state code `state` (PSEUDO_... bits): 1 with a new block
// in *out (the caller releases it; 0 when the element belongs to no bound
// HTML document), 0 out of memory.
int Html_StateStyle(RenderTree* tree, CellRef item, intptr_t dom_node, CellRef element,
                    int32_t state, CellRef* out);

// Hands a rebuild of the node's boxes to the layout handler of the tree's
// frame: 0 taken, -1 not (no bound state, or the handler refused it).
int32_t Html_RestyleViaHandler(RenderTree* tree, CellRef dom_node);

// Installs both on layout's restyle (install 0 takes them out).
void Html_InstallRestyleHooks(int install);
