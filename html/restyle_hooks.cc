// Layout's restyle hooks of the document layer (see restyle_hooks.h).
#include "html/restyle_hooks.h"

#include "base/tree_store.h"
#include "engine/focus_items.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "markup/dom_tree.h"
#include "markup/layout_handler.h"
#include "style/css_cascade.h"
#include "style/layout/restyle.h"

namespace {

bool IsElementNode(DomTree* dom, CellRef node) {
  return Doc_NodeType(dom, node)->kind == DOM_KIND_ELEMENT;
}

// Only an element's payload holds a render record, so the kind is checked before the cast. Text
// and other nodes give 0, the same answer as an element without boxes.
CellRef RenderRecordOf(DomTree* dom, CellRef node) {
  if (!IsElementNode(dom, node)) return 0;
  return static_cast<CellRef>(
      static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
}

// The element node under `top` (itself included) whose render record is
// `record`; 0 when none is.
CellRef NodeOfRecord(DomTree* dom, CellRef top, CellRef record) {
  // `record` must not be 0, since nodes without a render record also answer 0 and would match.
  if (!top) return 0;
  if (RenderRecordOf(dom, top) == record) return top;
  TreeWalker w;
  Coll_TreeWalkInit(&w, top, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
    if (edge == 1 && at != top && RenderRecordOf(dom, at) == record) return at;
    // Edge 1 enters a node and edge 0 leaves it. Leaving `top` ends the search, or the walk would
    // go on into nodes outside the item.
    if (at == top && edge == 0) break;
  }
  return 0;
}

// Visited is tested first, so a code with both bits set counts as visited.
uint32_t LinkStateFor(int32_t state) {
  if (state & PSEUDO_VISITED) return HTML_LINK_VISITED;
  if (state & PSEUDO_LINK) return HTML_LINK_UNVISITED;
  return HTML_LINK_NONE;
}

// The bits add up: hover with focus gives CSS_STATE_HOVER | CSS_STATE_FOCUS. Link and visited bits
// are ignored here because LinkStateFor handles them.
uint32_t DynamicStatesFor(int32_t state) {
  uint32_t mask = 0;
  if (state & PSEUDO_HOVER) mask |= CSS_STATE_HOVER;
  if (state & PSEUDO_ACTIVE) mask |= CSS_STATE_ACTIVE;
  if (state & PSEUDO_FOCUS) mask |= CSS_STATE_FOCUS;
  return mask;
}

}  // namespace

int Html_StateStyle(RenderTree* tree, CellRef item, intptr_t dom_node, CellRef element,
                    int32_t state, CellRef* out) {
  *out = 0;
  // A card's elements are styled by the deck's own defaults (the WML
  // handler's slot 5, through Html_BuildElementDecls).
  HtmlLayoutState* s = Html_StateOfTree(tree);
  if (!s) s = Html_DeckStateOfTree(tree);
  DomTree* dom = s ? s->binding.tree : nullptr;
  // Nothing to style is not an error: the answer is 1 with *out still 0, which keeps 0 for running
  // out of memory.
  if (!dom || !s->page.decls || dom_node <= 0) return 1;
  auto top = static_cast<CellRef>(dom_node);
  if (!IsElementNode(dom, top)) return 1;
  CellRef node = element == item ? top : NodeOfRecord(dom, top, element);
  if (!node) return 1;
  const CssCascadeList* matched = nullptr;
  if (Html_MatchStyleRules(s, node, &matched) == -6) return 0;
  // The block to inherit from is read from the render tree. It stays 0 when the parent is missing
  // or is not an element record.
  CellRef parent = Coll_TreeLinks(&tree->store, element)->parent;
  CellRef parent_block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                             ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                             : 0;
  // The element and everything inside the item see the item's states, as
  // the build lets a link's content see its link state.
  const uint32_t saved_link = s->link_state;
  const uint32_t saved_dynamic = s->dynamic_states;
  s->link_state = LinkStateFor(state);
  s->dynamic_states = DynamicStatesFor(state);
  CellRef block = 0;
  int ok = Html_BuildElementDecls(s, node, matched, parent_block, &block);
  // Both states are put back before the result is tested, so a failed build cannot leave the
  // item's states behind for later builds.
  s->link_state = saved_link;
  s->dynamic_states = saved_dynamic;
  if (!ok) return 0;
  *out = block;
  return 1;
}

// Any nonzero answer from the handler becomes -1. Unlike Html_StateStyle, this does not turn to a
// deck's state when the tree has no HTML state.
int32_t Html_RestyleViaHandler(RenderTree* tree, CellRef dom_node) {
  HtmlLayoutState* s = Html_StateOfTree(tree);
  if (!s || !dom_node || !s->binding.tree) return -1;
  return Doc_LayoutRestyle(&s->binding, dom_node, 0) == 0 ? 0 : -1;
}

void Html_InstallRestyleHooks(int install) {
  Lay_SetStateStyleFn(install ? Html_StateStyle : nullptr);
  Lay_SetRestyleViaHandlerFn(install ? Html_RestyleViaHandler : nullptr);
}
