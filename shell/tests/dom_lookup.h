// Finding elements of a shown document for tests and benchmarks that edit
// it through the document's entry points.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"

namespace shelltest {

// The nth element (document order, from 0) with the tag, 0 when none.
inline CellRef ElementOf(DomTree* dom, int32_t tag, int nth = 0) {
  TreeWalker w;
  Coll_TreeWalkInit(&w, dom->store.root, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
    if (edge == 1 && Doc_NodeType(dom, at)->kind == DOM_KIND_ELEMENT &&
        Doc_HtmlTagOf(dom, at) == tag && nth-- == 0)
      return at;
    if (at == dom->store.root && edge == 0) break;
  }
  return 0;
}

}  // namespace shelltest
