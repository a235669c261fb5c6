#include "base/tree_store.h"

#include <cstring>

#include "base/bytes.h"

namespace {

inline TreeLinks* L(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node);
}

inline int32_t PageOf(CellRef node) {
  return Coll_CellPos(node) >> COLL_PAGE_SHIFT;
}

void InitLinksAt(TreeLinks* links, CellRef node) {
  links->previous = node;
  links->next = 0;
  links->parent = 0;
  links->first_child = 0;
}

void InitLinks(TreeStore* store, CellRef node) {
  InitLinksAt(L(store, node), node);
}

// True when linking `node` under `parent` next to `reference` keeps the tree a
// tree: the node must not be the parent or one of its ancestors, and must not
// be its own reference sibling.
inline bool CanInsert(const TreeStore* store, CellRef parent, CellRef reference, CellRef node) {
  if (node == 0 || parent == 0 || node == parent || node == reference) return false;
  // Only a node with children can hold the parent: a leaf (every new node)
  // skips the walk up, which costs the depth on each insert of a deep tree.
  // So does a node whose only child is a leaf (a new record made with its
  // first part): it holds that child and nothing else.
  const CellRef child = L(store, node)->first_child;
  if (child == 0) return true;
  const TreeLinks* only = L(store, child);
  if (only->first_child == 0 && only->next == 0) return parent != child;
  return !Coll_TreeIsAncestor(store, parent, node);
}

// Points the cursor at a node, re-locking only when the page changes.
void* CursorSet(TreeStore* store, TreeCursor* cursor, CellRef node) {
  if (node == 0) return nullptr;
  if (cursor->page != nullptr && PageOf(node) == PageOf(cursor->node)) {
    cursor->cell = reinterpret_cast<TreeLinks*>(reinterpret_cast<uint8_t*>(cursor->cell) +
                                                (Coll_CellPos(node) - Coll_CellPos(cursor->node)));
  } else {
    if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
    cursor->cell = static_cast<TreeLinks*>(
        Coll_PagedStoreLock(&store->pool.store, Coll_CellPos(node), &cursor->page));
  }
  cursor->node = node;
  return reinterpret_cast<uint8_t*>(cursor->cell) + COLL_TREE_HEADER;
}

// Calls a visit callback with the node's page locked around the call.
int CallLocked(TreeStore* store, TreeVisitFn callback, CellRef node, int edge, void* context) {
  MemHandle page;
  auto* cell =
      static_cast<uint8_t*>(Coll_PagedStoreLock(&store->pool.store, Coll_CellPos(node), &page));
  int result = callback(node, edge, cell + COLL_TREE_HEADER, context);
  Mem_UnlockHandle(page);
  return result;
}

}  // namespace

int Coll_TreeInit(TreeStore* store) {
  store->root = 0;
  return Coll_CellPoolInit(&store->pool, COLL_TREE_HEADER);
}

void Coll_TreeTerm(TreeStore* store) {
  Coll_CellPoolClear(&store->pool);
  store->root = 0;
}

CellRef Coll_TreeNewNode(TreeStore* store, int32_t payload_size) {
  CellRef node = Coll_CellNew(&store->pool, payload_size);
  if (node) InitLinks(store, node);
  return node;
}

CellRef Coll_TreeNewNodeZeroed(TreeStore* store, int32_t payload_size) {
  // Most nodes are cut from the hinted page without a call. The payload is
  // cleared by Mem_Set, not by a memset the compiler sees the bound of here:
  // that one it makes a string instruction, which takes three times as long
  // as the library's for the few dozen bytes of a node.
  if (payload_size < 0 || payload_size > int32_t{COLL_CELL_MAX} - COLL_TREE_HEADER) return 0;
  const int32_t need = ((payload_size + 7) & ~7) + COLL_TREE_HEADER;
  CellRef node;
  uint8_t* cell = Coll_CellCutFromHint(&store->pool, need, &node);
  if (!cell) {
    void* address;
    node = Coll_CellAllocSlow(&store->pool, need, &address);
    if (node == 0) return 0;
    cell = static_cast<uint8_t*>(address);
  }
  InitLinksAt(reinterpret_cast<TreeLinks*>(cell), node);
  Mem_Set(cell + COLL_TREE_HEADER, 0, payload_size);
  return node;
}

CellRef Coll_TreeCloneRecord(TreeStore* store, CellRef node) {
  CellRef copy = Coll_CellDuplicate(&store->pool, node);
  if (copy) InitLinks(store, copy);
  return copy;
}

void Coll_TreeSetRoot(TreeStore* store, CellRef node) {
  if (store->root) Coll_TreeDetach(store, store->root);
  store->root = node;
}

namespace {

// Links a node with no parent under `parent` before `reference` (0: as the
// last child), each node's links found once. Never fails.
inline void LinkBefore(TreeStore* store, CellRef parent, CellRef reference, CellRef node,
                       TreeLinks* n) {
  TreeLinks* p = L(store, parent);
  n->parent = parent;
  const CellRef first = p->first_child;
  if (first == 0) {  // the only child: previous keeps pointing to itself
    p->first_child = node;
    return;
  }
  TreeLinks* f = L(store, first);
  if (reference == first) {     // the new first child
    n->previous = f->previous;  // the last child
    n->next = first;
    f->previous = node;
    p->first_child = node;
    return;
  }
  // After the last child, or between the reference and the one before it.
  TreeLinks* r = reference ? L(store, reference) : f;
  const CellRef before = r->previous;
  n->previous = before;
  n->next = reference;
  L(store, before)->next = node;
  r->previous = node;
}

}  // namespace

int Coll_TreeInsertAfter(TreeStore* store, CellRef parent, CellRef reference, CellRef node) {
  if (!CanInsert(store, parent, reference, node)) return 0;
  TreeLinks* n = L(store, node);
  if (n->parent) Coll_TreeDetach(store, node);
  // Before the reference's next sibling; at the front when there is no
  // reference, at the end after the last child.
  const CellRef after = reference ? L(store, reference)->next : L(store, parent)->first_child;
  LinkBefore(store, parent, after, node, n);
  return 1;
}

int Coll_TreeInsertBefore(TreeStore* store, CellRef parent, CellRef reference, CellRef node) {
  if (!CanInsert(store, parent, reference, node)) return 0;
  TreeLinks* n = L(store, node);
  if (n->parent) Coll_TreeDetach(store, node);
  LinkBefore(store, parent, reference, node, n);
  return 1;
}

void Coll_TreeDetach(TreeStore* store, CellRef node) {
  TreeLinks* n = L(store, node);
  CellRef parent = n->parent;
  if (parent == 0) {
    if (node == store->root) store->root = 0;
    return;
  }
  TreeLinks* p = L(store, parent);
  if (p->first_child != node) {
    L(store, n->previous)->next = n->next;
  } else {
    p->first_child = n->next;
  }
  if (p->first_child) {
    CellRef after = n->next ? n->next : p->first_child;
    L(store, after)->previous = n->previous;
  }
  n->previous = node;
  n->next = 0;
  n->parent = 0;
}

int Coll_TreeIsAttached(const TreeStore* store, CellRef node) {
  return L(store, node)->parent != 0 || node == store->root;
}

int Coll_TreeIsAncestor(const TreeStore* store, CellRef node, CellRef other) {
  for (CellRef up = L(store, node)->parent; up; up = L(store, up)->parent) {
    if (up == other) return 1;
  }
  return 0;
}

int32_t Coll_TreeDepth(const TreeStore* store, CellRef node) {
  int32_t depth = 0;
  for (CellRef up = L(store, node)->parent; up; up = L(store, up)->parent) depth++;
  return depth;
}

void Coll_TreeFreeSubtree(TreeStore* store, CellRef node) {
  Coll_TreeFreeSubtreeWith(store, node, nullptr, nullptr);
}

void Coll_TreeFreeSubtreeWith(TreeStore* store, CellRef node, TreeFreeFn function, void* context) {
  // Take the first child off until a leaf is reached, free the leaf, and go
  // back to its parent: children go before their parent, in order, and no
  // recursion is needed however deep the tree.
  CellRef current = node;
  for (;;) {
    CellRef child = L(store, current)->first_child;
    if (child) {
      current = child;
      continue;
    }
    if (current == node) break;
    CellRef parent = L(store, current)->parent;
    Coll_TreeDetach(store, current);
    if (current == store->root) store->root = 0;  // a root linked under another node
    if (function) function(store, current, context);
    Coll_CellFree(&store->pool, current);
    current = parent;
  }
  if (Coll_TreeIsAttached(store, node)) Coll_TreeDetach(store, node);
  if (node == store->root) store->root = 0;
  if (function) function(store, node, context);
  Coll_CellFree(&store->pool, node);
}

void Coll_TreeAncestorAtDepth(const TreeStore* store, CellRef deep, CellRef shallow,
                              CellRef* out_deep, CellRef* out_shallow) {
  int32_t steps = Coll_TreeDepth(store, deep) - Coll_TreeDepth(store, shallow);
  while (steps-- > 0) deep = L(store, deep)->parent;
  *out_deep = deep;
  *out_shallow = shallow;
}

void Coll_TreeAlignDepths(const TreeStore* store, CellRef a, CellRef b, CellRef* out_a,
                          CellRef* out_b) {
  int32_t depth_a = Coll_TreeDepth(store, a);
  int32_t depth_b = Coll_TreeDepth(store, b);
  for (; depth_a > depth_b; depth_a--) a = L(store, a)->parent;
  for (; depth_b > depth_a; depth_b--) b = L(store, b)->parent;
  *out_a = a;
  *out_b = b;
}

int Coll_TreeSiblingAncestors(const TreeStore* store, CellRef a, CellRef b, CellRef* out_a,
                              CellRef* out_b) {
  for (;;) {
    CellRef parent_a = L(store, a)->parent;
    CellRef parent_b = L(store, b)->parent;
    if (parent_a == 0 || parent_b == 0) return 0;
    if (parent_a == parent_b) {
      *out_a = a;
      *out_b = b;
      return 1;
    }
    a = parent_a;
    b = parent_b;
  }
}

int Coll_TreeComparePositions(const TreeStore* store, CellRef a, int start_a, CellRef b,
                              int start_b) {
  if (a == b && (start_a != 0) == (start_b != 0)) return COLL_TREE_SAME;
  if (a == 0 || b == 0) return COLL_TREE_APART;
  int32_t depth_a = Coll_TreeDepth(store, a);
  int32_t depth_b = Coll_TreeDepth(store, b);
  CellRef up_a = a;
  CellRef up_b = b;
  for (int32_t d = depth_a; d > depth_b; d--) up_a = L(store, up_a)->parent;
  for (int32_t d = depth_b; d > depth_a; d--) up_b = L(store, up_b)->parent;
  if (up_a == up_b) {
    // One point lies inside the other node (or both are the same node).
    if (depth_a <= depth_b) return start_a == 0 ? COLL_TREE_AFTER : COLL_TREE_BEFORE;
    return start_b != 0 ? COLL_TREE_AFTER : COLL_TREE_BEFORE;
  }
  CellRef child_a, child_b;
  if (!Coll_TreeSiblingAncestors(store, up_a, up_b, &child_a, &child_b)) return COLL_TREE_APART;
  for (CellRef s = child_a; s; s = L(store, s)->next) {
    if (s == child_b) return COLL_TREE_BEFORE;
  }
  return COLL_TREE_AFTER;
}

int Coll_TreeVisit(TreeStore* store, int mode, CellRef start, TreeVisitFn callback, void* context,
                   CellRef* out_found) {
  if (out_found) *out_found = 0;
  if (callback == nullptr) return 0;
  if (start == 0) start = store->root;
  if (start == 0) return 0;
  if (mode == COLL_VISIT_ANCESTORS) {
    return Coll_TreeVisitAncestors(store, start, callback, context, out_found);
  }
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, start, 1);
  CellRef node;
  int edge;
  for (;;) {
    Coll_TreeWalkNext(&walker, store, &node, &edge);
    if (mode == COLL_VISIT_EVENTS || mode == COLL_VISIT_EVENTS_PAYLOAD || edge == 1) {
      int result = mode == COLL_VISIT_EVENTS ? callback(node, edge, nullptr, context)
                                             : CallLocked(store, callback, node, edge, context);
      if (result == 1) {
        if (out_found) *out_found = node;
        return 1;
      }
      if (result == 2) walker.edge = 0;
    }
    // Ends after leaving the start node, or when its children were skipped.
    if (walker.node == start && walker.edge == 0) return 0;
  }
}

int Coll_TreeVisitAncestors(TreeStore* store, CellRef start, TreeVisitFn callback, void* context,
                            CellRef* out_found) {
  if (out_found) *out_found = 0;
  if (callback == nullptr) return 0;
  for (CellRef node = start; node && L(store, node)->parent; node = L(store, node)->parent) {
    if (CallLocked(store, callback, node, 0, context)) {
      if (out_found) *out_found = node;
      return 1;
    }
  }
  return 0;
}

int Coll_TreeCursorOpen(TreeStore* store, CellRef node, TreeCursor* cursor) {
  cursor->node = 0;
  cursor->page = nullptr;
  cursor->cell = nullptr;
  if (node == 0) node = store->root;
  if (node == 0) return 0;
  CursorSet(store, cursor, node);
  return 1;
}

void Coll_TreeCursorClose(TreeStore*, TreeCursor* cursor) {
  if (cursor->page != nullptr) Mem_UnlockHandle(cursor->page);
  cursor->page = nullptr;
  cursor->cell = nullptr;
  cursor->node = 0;
}

void* Coll_TreeCursorMoveTo(TreeStore* store, CellRef node, TreeCursor* cursor) {
  return CursorSet(store, cursor, node);
}

void* Coll_TreeCursorToRoot(TreeStore* store, TreeCursor* cursor) {
  return CursorSet(store, cursor, store->root);
}

void* Coll_TreeCursorToParent(TreeStore* store, TreeCursor* cursor) {
  return cursor->cell ? CursorSet(store, cursor, cursor->cell->parent) : nullptr;
}

void* Coll_TreeCursorToFirstChild(TreeStore* store, TreeCursor* cursor) {
  return cursor->cell ? CursorSet(store, cursor, cursor->cell->first_child) : nullptr;
}

void* Coll_TreeCursorToLastChild(TreeStore* store, TreeCursor* cursor) {
  return cursor->cell ? CursorSet(store, cursor, Coll_TreeLastChild(store, cursor->node)) : nullptr;
}

void* Coll_TreeCursorToNextSibling(TreeStore* store, TreeCursor* cursor) {
  return cursor->cell ? CursorSet(store, cursor, cursor->cell->next) : nullptr;
}

void* Coll_TreeCursorToPrevSibling(TreeStore* store, TreeCursor* cursor) {
  return cursor->cell ? CursorSet(store, cursor, Coll_TreePrevSibling(store, cursor->node))
                      : nullptr;
}

void Coll_TreeWalkInit(TreeWalker* walker, CellRef node, int edge) {
  walker->node = node;
  walker->edge = static_cast<uint16_t>(edge);
  walker->started = 0;
}

// The backward twin of Coll_TreeWalkNext: last child and previous sibling.
int Coll_TreeWalkPrev(TreeWalker* walker, const TreeStore* store, CellRef* out_node,
                      int* out_edge) {
  int result = 0;
  if (!walker->started) {
    walker->started = 1;
  } else if (walker->node == 0) {
    result = -1;  // walked off the top: stay there
  } else if (walker->edge == 1) {
    CellRef child = Coll_TreeLastChild(store, walker->node);
    if (child) {
      walker->node = child;
      result = 1;
    } else {
      walker->edge = 0;
    }
  } else {
    CellRef sibling = Coll_TreePrevSibling(store, walker->node);
    if (sibling) {
      walker->node = sibling;
      walker->edge = 1;
    } else {
      walker->node = L(store, walker->node)->parent;
      result = -1;
    }
  }
  if (out_node) *out_node = walker->node;
  if (out_edge) *out_edge = walker->edge;
  return result;
}

void Coll_TreeWalkCurrent(const TreeWalker* walker, CellRef* out_node, int* out_edge) {
  if (out_node) *out_node = !walker->started && walker->edge == 1 ? 0 : walker->node;
  if (out_edge) *out_edge = walker->edge;
}

void Coll_TreeWalkRewind(TreeWalker* walker) {
  walker->edge = 0;
  walker->started = 0;
}

void Coll_TreeWalkSetNode(TreeWalker* walker, CellRef node) {
  walker->node = node;
  walker->edge = 0;
  walker->started = 0;
}

int Coll_TreeWalkCursorInit(TreeWalkCursor* walk, TreeStore* store, CellRef node, int edge) {
  walk->store = store;
  if (node == 0) node = store->root;
  Coll_TreeWalkInit(&walk->walker, node, edge);
  return Coll_TreeCursorOpen(store, node, &walk->cursor);
}

void Coll_TreeWalkCursorClose(TreeWalkCursor* walk) {
  if (walk->store) Coll_TreeCursorClose(walk->store, &walk->cursor);
  walk->store = nullptr;
}

int Coll_TreeWalkCursorNext(TreeWalkCursor* walk, CellRef* out_node, int* out_edge,
                            void** out_payload) {
  CellRef node;
  int result = Coll_TreeWalkNext(&walk->walker, walk->store, &node, out_edge);
  if (out_node) *out_node = node;
  void* payload = CursorSet(walk->store, &walk->cursor, node);
  if (out_payload) *out_payload = payload;
  return result;
}

void* Coll_TreeWalkCursorCurrent(TreeWalkCursor* walk, CellRef* out_node, int* out_edge) {
  CellRef node;
  Coll_TreeWalkCurrent(&walk->walker, &node, out_edge);
  if (out_node) *out_node = node;
  return CursorSet(walk->store, &walk->cursor, node);
}

int Coll_TreeWalkCursorIsAt(const TreeWalkCursor* walk, CellRef node, int edge) {
  return Coll_TreeWalkIsAt(&walk->walker, node, edge);
}

void Coll_TreeWalkCursorRewind(TreeWalkCursor* walk) {
  Coll_TreeWalkRewind(&walk->walker);
}

void Coll_TreeWalkCursorSetNode(TreeWalkCursor* walk, CellRef node) {
  Coll_TreeWalkSetNode(&walk->walker, node);
}
