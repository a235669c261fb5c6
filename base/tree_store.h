// Tree stores: trees whose nodes are cells of a CellPool, each cell starting
// with a 16-byte link header of CellRefs, plus cursors that keep the current
// node's page locked and walkers that step through a subtree as enter and
// leave events.
//
// Does not: check that nodes belong to the store or are still alive, or that
// a reference sibling is a child of the parent given; free a detached subtree
// by itself; lock pages except through a cursor and around a visit callback
// (a payload address is valid only while that lock is held). An insert that
// would make a node its own ancestor, or link a node next to itself, is
// refused with 0 so that the tree never gets a cycle.
//
// Links: previous sibling (the first child's previous is the last child; an
// unlinked node points to itself), next sibling (0 after the last), parent (0
// for a top node), first child. Walk events: edge 1 entering a node before its
// children, edge 0 leaving it after them.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

struct TreeStore {
  CellPool pool;  // cells with a 16-byte header
  CellRef root;   // 0 = none
};

// The link header at the start of every node cell.
struct TreeLinks {
  CellRef previous;     // previous sibling; last child for a first child; itself when unlinked
  CellRef next;         // next sibling, 0 for the last child
  CellRef parent;       // 0 for a top node
  CellRef first_child;  // 0 for a leaf
};
static_assert(sizeof(TreeLinks) == 16);

enum : int32_t { COLL_TREE_HEADER = 16 };

struct TreeCursor {
  CellRef node;     // current node, 0 when closed
  MemHandle page;   // page locked by the cursor, null when none
  TreeLinks* cell;  // the node's links inside the locked page
};

struct TreeWalker {
  CellRef node;      // where the walker stands
  uint16_t edge;     // 1 entering the node, 0 leaving it
  uint16_t started;  // 0 until the first step was taken
};

struct TreeWalkCursor {
  TreeStore* store;   // null when closed
  TreeWalker walker;  // position of the walk
  TreeCursor cursor;  // locks the walker's node
};

// Visit callback: answers 0 to go on, 1 to stop with this node reported, and
// in the walk modes 2 to skip the node's children.
using TreeVisitFn = int (*)(CellRef node, int edge, void* payload, void* context);
using TreeFreeFn = void (*)(TreeStore* store, CellRef node, void* context);

// Links of a node, unlocked (valid until the heap next allocates).
inline TreeLinks* Coll_TreeLinks(const TreeStore* store, CellRef node) {
  return reinterpret_cast<TreeLinks*>(Coll_CellPeek(&store->pool, node));
}
inline void* Coll_TreePayload(const TreeStore* store, CellRef node) {
  return Coll_CellPeek(&store->pool, node) + COLL_TREE_HEADER;
}

// Store and nodes.
int Coll_TreeInit(TreeStore* store);
void Coll_TreeTerm(TreeStore* store);
CellRef Coll_TreeNewNode(TreeStore* store, int32_t payload_size);
CellRef Coll_TreeNewNodeZeroed(TreeStore* store, int32_t payload_size);
CellRef Coll_TreeCloneRecord(TreeStore* store, CellRef node);
void Coll_TreeSetRoot(TreeStore* store, CellRef node);
int Coll_TreeInsertAfter(TreeStore* store, CellRef parent, CellRef reference, CellRef node);
int Coll_TreeInsertBefore(TreeStore* store, CellRef parent, CellRef reference, CellRef node);
void Coll_TreeDetach(TreeStore* store, CellRef node);
int Coll_TreeIsAttached(const TreeStore* store, CellRef node);
int Coll_TreeIsAncestor(const TreeStore* store, CellRef node, CellRef other);
int32_t Coll_TreeDepth(const TreeStore* store, CellRef node);
void Coll_TreeFreeSubtree(TreeStore* store, CellRef node);
void Coll_TreeFreeSubtreeWith(TreeStore* store, CellRef node, TreeFreeFn function, void* context);
void Coll_TreeAlignDepths(const TreeStore* store, CellRef a, CellRef b, CellRef* out_a,
                          CellRef* out_b);
void Coll_TreeAncestorAtDepth(const TreeStore* store, CellRef deep, CellRef shallow,
                              CellRef* out_deep, CellRef* out_shallow);
int Coll_TreeSiblingAncestors(const TreeStore* store, CellRef a, CellRef b, CellRef* out_a,
                              CellRef* out_b);

// Boundary points: a node with a start flag (nonzero before its content, 0
// after it). Answers 0 A before B, 1 A after B, 2 the same point, 3 not
// comparable (a node 0, or different trees).
enum : int { COLL_TREE_BEFORE = 0, COLL_TREE_AFTER = 1, COLL_TREE_SAME = 2, COLL_TREE_APART = 3 };
int Coll_TreeComparePositions(const TreeStore* store, CellRef a, int start_a, CellRef b,
                              int start_b);

// Visits. Modes: 0 every event without payload (no lock taken), 1 enter
// events only with the payload, 2 every event with the payload, 3 the start
// node and its ancestors below the top.
enum : int {
  COLL_VISIT_EVENTS = 0,
  COLL_VISIT_ENTER = 1,
  COLL_VISIT_EVENTS_PAYLOAD = 2,
  COLL_VISIT_ANCESTORS = 3,
};
int Coll_TreeVisit(TreeStore* store, int mode, CellRef start, TreeVisitFn callback, void* context,
                   CellRef* out_found);
int Coll_TreeVisitAncestors(TreeStore* store, CellRef start, TreeVisitFn callback, void* context,
                            CellRef* out_found);

// Cursors. Every move answers the payload address of the new current node, or
// null with the cursor unchanged.
int Coll_TreeCursorOpen(TreeStore* store, CellRef node, TreeCursor* cursor);
void Coll_TreeCursorClose(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorMoveTo(TreeStore* store, CellRef node, TreeCursor* cursor);
void* Coll_TreeCursorToRoot(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorToParent(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorToFirstChild(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorToLastChild(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorToNextSibling(TreeStore* store, TreeCursor* cursor);
void* Coll_TreeCursorToPrevSibling(TreeStore* store, TreeCursor* cursor);

// Walkers. A step answers 1 when it went down to a first (or, backwards, last)
// child, -1 when it went up to the parent, 0 otherwise.
void Coll_TreeWalkInit(TreeWalker* walker, CellRef node, int edge);
int Coll_TreeWalkPrev(TreeWalker* walker, const TreeStore* store, CellRef* out_node, int* out_edge);
void Coll_TreeWalkCurrent(const TreeWalker* walker, CellRef* out_node, int* out_edge);
void Coll_TreeWalkRewind(TreeWalker* walker);
void Coll_TreeWalkSetNode(TreeWalker* walker, CellRef node);

int Coll_TreeWalkCursorInit(TreeWalkCursor* walk, TreeStore* store, CellRef node, int edge);
void Coll_TreeWalkCursorClose(TreeWalkCursor* walk);
int Coll_TreeWalkCursorNext(TreeWalkCursor* walk, CellRef* out_node, int* out_edge,
                            void** out_payload);
void* Coll_TreeWalkCursorCurrent(TreeWalkCursor* walk, CellRef* out_node, int* out_edge);
int Coll_TreeWalkCursorIsAt(const TreeWalkCursor* walk, CellRef node, int edge);
void Coll_TreeWalkCursorRewind(TreeWalkCursor* walk);
void Coll_TreeWalkCursorSetNode(TreeWalkCursor* walk, CellRef node);

// The readers and the forward step that builds and layout call for every
// node, made where they are called.

// Previous sibling, 0 for a first child or an unlinked node.
inline CellRef Coll_TreePrevSibling(const TreeStore* store, CellRef node) {
  const TreeLinks* n = Coll_TreeLinks(store, node);
  if (n->parent == 0 || Coll_TreeLinks(store, n->parent)->first_child == node) return 0;
  return n->previous;
}

// Last child, 0 for a leaf.
inline CellRef Coll_TreeLastChild(const TreeStore* store, CellRef node) {
  const CellRef first = Coll_TreeLinks(store, node)->first_child;
  return first ? Coll_TreeLinks(store, first)->previous : 0;
}

inline int Coll_TreeWalkIsAt(const TreeWalker* walker, CellRef node, int edge) {
  return walker->started && walker->node == node && walker->edge == edge;
}

inline int Coll_TreeWalkNext(TreeWalker* walker, const TreeStore* store, CellRef* out_node,
                             int* out_edge) {
  int result = 0;
  if (!walker->started) {
    walker->started = 1;
  } else if (walker->node == 0) {
    result = -1;  // walked off the top: stay there
  } else {
    const TreeLinks* links = Coll_TreeLinks(store, walker->node);
    if (walker->edge == 1) {
      if (links->first_child) {
        walker->node = links->first_child;
        result = 1;
      } else {
        walker->edge = 0;
      }
    } else if (links->next) {
      walker->node = links->next;
      walker->edge = 1;
    } else {
      walker->node = links->parent;
      result = -1;
    }
  }
  if (out_node) *out_node = walker->node;
  if (out_edge) *out_edge = walker->edge;
  return result;
}
