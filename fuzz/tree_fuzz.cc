// Drives random sequences of tree operations (new, insert after and before,
// detach, move, free a subtree, set the root, compare, cursor moves) and after
// each one checks that every walk ends and the links agree with each other.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/tree_store.h"
#include "fuzz/containers_fuzz_input.h"

namespace {

// The n-th child of a parent (counting round), or 0 for none.
CellRef ChildAt(const TreeStore* store, CellRef parent, uint32_t n) {
  CellRef first = Coll_TreeLinks(store, parent)->first_child;
  // One value of n in four gives no reference even when children exist, so inserts without a
  // sibling get exercised too.
  if (first == 0 || n % 4 == 0) return 0;
  CellRef c = first;
  // With three children, n = 5 takes five steps, wraps once past the end and lands on the third
  // child.
  for (uint32_t i = 0; i < n % 16; i++)
    c = Coll_TreeLinks(store, c)->next ? Coll_TreeLinks(store, c)->next : first;
  return c;
}

// Walks every top node's subtree: each live node must be met exactly once,
// within a bounded number of steps, with consistent links on the way.
void CheckAll(const TreeStore* store, const std::vector<CellRef>& live) {
  size_t seen = 0;
  for (CellRef top : live) {
    const TreeLinks* t = Coll_TreeLinks(store, top);
    if (t->parent != 0) continue;
    // A first sibling's previous link holds the last sibling, so a node without a parent, being
    // alone, must point to itself.
    Require(t->previous == top && t->next == 0);
    TreeWalker walker;
    Coll_TreeWalkInit(&walker, top, 1);
    size_t steps = 0;
    while (!Coll_TreeWalkIsAt(&walker, top, 0)) {
      // A walk passes each node twice, entering and leaving, so a longer one is caught in a loop.
      Require(++steps <= 2 * live.size());
      CellRef node;
      int edge;
      Coll_TreeWalkNext(&walker, store, &node, &edge);
      Require(node != 0);
      // Only the entering pass counts; otherwise a node with its two passes would be counted
      // twice.
      if (!edge) continue;
      seen++;
      const TreeLinks* l = Coll_TreeLinks(store, node);
      CellRef first = l->first_child;
      if (first) {
        const TreeLinks* f = Coll_TreeLinks(store, first);
        Require(f->parent == node);
        // The first child's previous link leads straight to the last child, which must end the
        // chain and share the parent.
        CellRef last = f->previous;
        Require(Coll_TreeLinks(store, last)->next == 0 &&
                Coll_TreeLinks(store, last)->parent == node);
      }
      if (l->next) Require(Coll_TreeLinks(store, l->next)->previous == node);
    }
  }
  // Nodes linked in a ring have no top node above them, so they are never reached and leave this
  // count short.
  Require(seen == live.size());
  // The root may be unset, but it must not still name a node that has been freed.
  bool root_live = store->root == 0;
  for (CellRef n : live) root_live |= n == store->root;
  Require(root_live);
  // Catches cells that the pool still counts after their node was freed, or the reverse.
  Require(store->pool.live_cells == static_cast<int32_t>(live.size()));
}

void Erase(std::vector<CellRef>* live, CellRef node) {
  for (size_t i = 0; i < live->size(); i++) {
    if ((*live)[i] == node) {
      (*live)[i] = live->back();
      // Order in the list carries no meaning, so the last entry fills the gap.
      live->pop_back();
      return;
    }
  }
  // Reached when a freed subtree held a node that is not in the list, or held one twice.
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  TreeStore store;
  Require(Coll_TreeInit(&store) == 1);
  FuzzInput in{data, size};
  std::vector<CellRef> live;
  // Needs a non-empty list, since the modulo would divide by zero.
  auto pick = [&]() { return live[in.Take() % live.size()]; };
  while (!in.Done()) {
    uint32_t op = in.Take() % 10;
    // Below two nodes every operation becomes a creation, so the cases further down can always
    // pick.
    if (op == 0 || live.size() < 2) {
      if (live.size() >= 300) continue;
      CellRef n = in.Take() & 1 ? Coll_TreeNewNodeZeroed(&store, 1 + in.Take() * 8)
                                : (live.empty() ? 0 : Coll_TreeCloneRecord(&store, pick()));
      // 0 comes from cloning with an empty list or from a failed creation, and must not enter the
      // list as a node.
      if (n) live.push_back(n);
      continue;
    }
    switch (op) {
      case 1:
      case 2:
      case 3: {
        CellRef parent = pick(), node = pick();
        CellRef reference = ChildAt(&store, parent, in.Take());
        // Worked out before the insert changes the links. A node may not go under itself or its
        // own descendant, nor be placed relative to itself.
        bool cycle =
            node == parent || node == reference || Coll_TreeIsAncestor(&store, parent, node);
        int done = op == 1 ? Coll_TreeInsertAfter(&store, parent, reference, node)
                           : Coll_TreeInsertBefore(&store, parent, reference, node);
        // The picked node may already sit elsewhere in a tree; the insert must then move it and
        // still answer 1.
        Require(done == (cycle ? 0 : 1));
        if (done) Require(Coll_TreeLinks(&store, node)->parent == parent);
        break;
      }
      case 4:
        Coll_TreeDetach(&store, pick());
        break;
      case 5: {
        CellRef node = pick();
        // Only a node without a parent is made root here, though a later insert may still put it
        // under another.
        if (Coll_TreeLinks(&store, node)->parent == 0) Coll_TreeSetRoot(&store, node);
        break;
      }
      case 6: {  // free a subtree: collect it first
        CellRef node = pick();
        std::vector<CellRef> gone;
        TreeWalker walker;
        Coll_TreeWalkInit(&walker, node, 1);
        while (!Coll_TreeWalkIsAt(&walker, node, 0)) {
          CellRef n;
          int edge;
          Coll_TreeWalkNext(&walker, &store, &n, &edge);
          // Taking the entering pass alone lists each node once; a second entry would make Erase
          // abort.
          if (edge) gone.push_back(n);
        }
        // The walk has to come first, because the links it follows go away with the cells.
        Coll_TreeFreeSubtree(&store, node);
        for (CellRef n : gone) Erase(&live, n);
        break;
      }
      case 7: {
        CellRef a = pick(), b = pick();
        int result = Coll_TreeComparePositions(&store, a, in.Take() & 1, b, in.Take() & 1);
        Require(result >= 0 && result <= 3);
        break;
      }
      case 8: {  // cursor moves
        TreeCursor cursor;
        // A cursor that did not open is neither moved nor closed, but CheckAll still runs.
        if (!Coll_TreeCursorOpen(&store, pick(), &cursor)) break;
        for (uint32_t moves = in.Take() % 16; moves > 0; moves--) {
          switch (in.Take() % 5) {
            case 0:
              Coll_TreeCursorToParent(&store, &cursor);
              break;
            case 1:
              Coll_TreeCursorToFirstChild(&store, &cursor);
              break;
            case 2:
              Coll_TreeCursorToLastChild(&store, &cursor);
              break;
            case 3:
              Coll_TreeCursorToNextSibling(&store, &cursor);
              break;
            default:
              Coll_TreeCursorToPrevSibling(&store, &cursor);
              break;
          }
          // The cursor keeps a direct cell pointer beside its node, and both must name the same
          // cell after every move, including one that had nowhere to go.
          Require(reinterpret_cast<uint8_t*>(cursor.cell) ==
                  Coll_CellPeek(&store.pool, cursor.node));
        }
        Coll_TreeCursorClose(&store, &cursor);
        break;
      }
      default: {  // a backward walk of some subtree ends too
        CellRef node = pick();
        TreeWalker walker;
        Coll_TreeWalkInit(&walker, node, 1);
        size_t steps = 0;
        while (!Coll_TreeWalkIsAt(&walker, node, 0)) {
          Require(++steps <= 2 * live.size());
          Coll_TreeWalkPrev(&walker, &store, nullptr, nullptr);
        }
        break;
      }
    }
    CheckAll(&store, live);
  }
  // Releases the pool as a whole, so nodes still in the list need no freeing one by one.
  Coll_CellPoolFree(&store.pool);
  return 0;
}
