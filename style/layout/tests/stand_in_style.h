// A stand-in for computed style in tests that build boxes without it: the
// parent block's inherited properties, then the element's own
// declarations, stored as the element's second style reference.
#pragma once

#include "markup/render/render_tree.h"
#include "style/decl_block.h"

namespace stand_in_style {

inline int ComputeFrom(RenderTree* tree, CellRef element, CellRef parent_block) {
  CellRef own = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  // A fresh block: what the old one held and the new declarations lack
  // (a focus bit taken away) must go.
  CellRef result = 0;
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, tree->declarations, &result, parent_block, 0xC0)) return 0;
  Css_InheritDeclarations(&writer);
  Css_MergeDeclarations(&writer, own);
  if (!Css_EndDeclWrite(&writer)) return 0;
  CellRef old = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  Css_ReleaseBlock(&old, tree->declarations);
  Box_SetRef(tree, element, ELEM_STYLE_SECOND, result);
  return 1;
}

// The same against the parent record's computed block (none above the top),
// and for the root: the slots of a LayoutHooks table.
inline int ComputeElement(RenderTree* tree, CellRef element) {
  CellRef parent = Coll_TreeLinks(&tree->store, element)->parent;
  CellRef parent_block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                             ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                             : 0;
  return ComputeFrom(tree, element, parent_block);
}
inline int ComputeRoot(RenderTree* tree, CellRef element) {
  return ComputeFrom(tree, element, 0);
}

}  // namespace stand_in_style
