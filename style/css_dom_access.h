// The document tree store as selector matching reads it: a CssTreeAccess
// over a DomTree, nodes handed over as their CellRefs.
//
// Does not: set attributes (the access's attribute setter is null: setting a
// style property from a script needs the page's layout handler, which
// installs its own access), or keep attribute values valid across an
// allocation (the matcher reads them before it allocates; decoding pins the
// text store while it copies).
#pragma once

#include "markup/dom_tree.h"
#include "style/css_cascade.h"

extern const CssTreeAccess kCssDomTreeAccess;

// A node as the matcher names it, and back.
inline CssNode Css_DomNode(CellRef node) {
  return reinterpret_cast<CssNode>(static_cast<uintptr_t>(node));
}
inline CellRef Css_DomCell(CssNode node) {
  return static_cast<CellRef>(reinterpret_cast<uintptr_t>(node));
}

// The document view of a tree, matching from its root element down. The
// values' charset is the tree's text charset (UTF-8 until one is recorded).
CssDocument Css_DomDocument(const DomTree* tree);

