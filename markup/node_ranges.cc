// The document-level moves and removals of node ranges: every node they
// touch is told to the frame's layout handler and the mutation observer.
#include "markup/dom_builder.h"
#include "markup/layout_handler.h"
#include "markup/script_text.h"

namespace {

LayoutBinding* Bound(DocumentRecord* record) {
  LayoutBinding* binding = Doc_RecordLayoutBinding(record);
  return binding != nullptr && binding->handler != nullptr ? binding : nullptr;
}

TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

// The first node of `root`'s subtree in children-first order.
CellRef DeepestFirst(DomTree* tree, CellRef root) {
  CellRef n = root;
  while (CellRef child = Links(tree, n)->first_child) n = child;
  return n;
}

// The node after `n` in children-first order within `root`'s subtree, 0
// after root. Taken before `n` is handled, since handling may free it.
CellRef NextAfterChildren(DomTree* tree, CellRef root, CellRef n) {
  if (n == root) return 0;
  if (CellRef next = Links(tree, n)->next) return DeepestFirst(tree, next);
  return Links(tree, n)->parent;
}

// Every node of the subtree, children before their parent.
bool NotifyRemoved(DocumentRecord* record, CellRef root) {
  DomTree* tree = &record->tree;
  for (CellRef n = DeepestFirst(tree, root); n != 0;) {
    CellRef next = NextAfterChildren(tree, root, n);
    if (!Doc_NotifyMutation(record, n, DOC_OBSERVE_ELEMENT_REMOVED, DOC_OBSERVE_TEXT_REMOVED))
      return false;
    n = next;
  }
  return true;
}

// Every node of the subtree, each before its children.
bool NotifyInserted(DocumentRecord* record, CellRef root) {
  DomTree* tree = &record->tree;
  CellRef n = root;
  while (n != 0) {
    if (!Doc_NotifyMutation(record, n, DOC_OBSERVE_ELEMENT_INSERTED, DOC_OBSERVE_TEXT_INSERTED))
      return false;
    if (CellRef child = Links(tree, n)->first_child) {
      n = child;
      continue;
    }
    while (n != root && Links(tree, n)->next == 0) n = Links(tree, n)->parent;
    n = n == root ? 0 : Links(tree, n)->next;
  }
  return true;
}

}  // namespace

int32_t Doc_InsertRange(DocumentRecord* record, CellRef parent, CellRef reference, CellRef first,
                        CellRef last) {
  if (first == 0) return 0;
  DomTree* tree = &record->tree;
  // Character data holds no children.
  if (parent == 0 || Doc_NodeKind(tree, parent) == DOM_KIND_TEXT) return -6;
  bool removal_notices = record->observer != nullptr && tree->store.root != 0 &&
                         Doc_IsAncestorOrSelf(tree, tree->store.root, first);
  LayoutBinding* binding = Bound(record);
  for (CellRef n = first; n != 0;) {
    // A node cannot go under itself or next to itself: nothing moves.
    if (n == reference || Doc_IsAncestorOrSelf(tree, n, parent)) return -6;
    if (reference != 0 && Links(tree, reference)->parent != parent) return -6;
    if (removal_notices && !NotifyRemoved(record, n)) return -6;
    if (binding != nullptr && Doc_LayoutNodesInserting(binding, parent, reference, n) == -6)
      return -6;
    CellRef next = Links(tree, n)->next;
    if (!Coll_TreeInsertBefore(&tree->store, parent, reference, n)) return -6;
    if (record->observer != nullptr && !NotifyInserted(record, n)) return -6;
    if (n == last) break;
    n = next;
  }
  return 0;
}

int32_t Doc_ReplaceRange(DocumentRecord* record, CellRef parent, CellRef first, CellRef last,
                         CellRef old_first, CellRef old_last) {
  int32_t r = Doc_InsertRange(record, parent, old_first, first, last);
  if (r != 0) return r;
  return Doc_RemoveRange(record, old_first, old_last, 0);
}

int32_t Doc_RemoveRange(DocumentRecord* record, CellRef first, CellRef last, int quiet) {
  DomTree* tree = &record->tree;
  LayoutBinding* binding = Bound(record);
  for (CellRef n = first; n != 0;) {
    CellRef next = Links(tree, n)->next;
    int ok;
    if (!quiet && binding != nullptr) {
      ok = Doc_DetachSubtree(record, binding, n, Doc_LayoutMayFreeNode(binding, n), 1);
    } else {
      ok = Doc_DetachSubtree(record, binding, n, 1, !quiet);
    }
    if (!ok) return -6;
    if (n == last) break;
    n = next;
  }
  return 0;
}

int Doc_DetachSubtree(DocumentRecord* record, LayoutBinding* binding, CellRef node, int free,
                      int notify) {
  DomTree* tree = &record->tree;
  if (node == 0) return 1;
  // While the document is still being built its parser may hold any node
  // (the open elements, the open form, the text a next line continues):
  // removed nodes are kept whole until the tree goes.
  if (!(record->flags & DOC_ENDED)) free = 0;
  for (CellRef n = DeepestFirst(tree, node); n != 0;) {
    CellRef next = NextAfterChildren(tree, node, n);
    if (notify && record->observer != nullptr &&
        !Doc_NotifyMutation(record, n, DOC_OBSERVE_ELEMENT_REMOVED, DOC_OBSERVE_TEXT_REMOVED))
      return 0;
    if (binding != nullptr && Doc_LayoutNodeRemoved(binding, n, free, notify) == -6) return 0;
    if (free) Doc_FreeNode(tree, n);
    n = next;
  }
  if (!free) Doc_AppendChild(tree, tree->holder, node);
  return 1;
}
