// The whole-document box build (see html_build.h).
#include "html/html_build.h"

#include "base/tree_store.h"
#include "html/element_start_end.h"

int Html_BuildDocumentBoxes(HtmlLayoutState* state, RenderTree* tree) {
  HtmlBoxBuild b{state, tree, {}, false};
  DomTree* dom = state->binding.tree;
  TreeStore* store = &dom->store;
  state->flags |= uint32_t{HTML_BUILD_STARTED} | HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF;
  // Document order without recursion: enter a node, go down, and leave
  // each node when its last child has been left.
  CellRef node = Coll_TreeLinks(store, store->root)->first_child;
  while (node) {
    uint32_t kind = Doc_NodeType(dom, node)->kind;
    int ok = kind == DOM_KIND_ELEMENT ? Html_Pass3ElementStart(&b, node)
             : kind == DOM_KIND_TEXT  ? Html_AddTextRuns(&b, node)
                                      : 1;
    if (ok != 1) {
      state->flags |= HTML_BUILD_DONE | HTML_BUILD_FAILED;
      return 0;
    }
    CellRef child = Coll_TreeLinks(store, node)->first_child;
    if (kind == DOM_KIND_ELEMENT && child) {
      node = child;
      continue;
    }
    // Leave the node and every ancestor whose last child it was.
    while (node && node != store->root) {
      if (Doc_NodeType(dom, node)->kind == DOM_KIND_ELEMENT && Html_Pass3ElementEnd(&b, node) != 1) {
        state->flags |= HTML_BUILD_DONE | HTML_BUILD_FAILED;
        return 0;
      }
      CellRef next = Coll_TreeLinks(store, node)->next;
      if (next) {
        node = next;
        break;
      }
      node = Coll_TreeLinks(store, node)->parent;
    }
    if (node == store->root) node = 0;
  }
  state->flags |= HTML_BUILD_DONE;
  return 1;
}
