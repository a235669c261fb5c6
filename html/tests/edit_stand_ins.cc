// Stand-ins for node ranges, box removal and restyle (see edit_stand_ins.h).
#include "html/tests/edit_stand_ins.h"

#include "base/tree_store.h"
#include "markup/dom_builder.h"
#include "markup/render/render_tree.h"
#include "markup/script_text.h"
#include "style/decl_block.h"
#include "style/layout/box_removal.h"
#include "style/layout/page_animation.h"
#include "style/layout/restyle.h"

namespace edit_stand_ins {

Log& TheLog() {
  static Log log;
  return log;
}

int Log::Count(const std::string& name) const {
  int n = 0;
  for (const std::string& c : calls) n += c == name;
  return n;
}

void Log::Clear() {
  calls.clear();
  compare = nullptr;
  blink_added = 0;
  fail_merge = 0;
  merges = 0;
  restyled_subtrees = 0;
}

}  // namespace edit_stand_ins

using edit_stand_ins::TheLog;

namespace {

DomTree* Dom() {
  return TheLog().binding->tree;
}

void Note(const char* what) {
  TheLog().calls.push_back(what);
}

#ifdef LARK_LAYOUT_STAND_INS
void FreeBox(RenderTree* tree, CellRef box) {
  if (!box) return;
  Coll_TreeDetach(&tree->store, box);
  Box_FreeSubtree(tree, box);
}

// Every box of kind `kind` under `top` whose word `word` is `value`.
std::vector<CellRef> Find(RenderTree* tree, CellRef top, uint32_t kind, int word, CellRef value) {
  std::vector<CellRef> found;
  if (!top) return found;
  TreeWalker w;
  Coll_TreeWalkInit(&w, top, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &tree->store, &at, &edge), at) {
    if (edge == 1 && at != top && Box_Kind(tree, at) == kind && Box_GetRef(tree, at, word) == value)
      found.push_back(at);
    if (at == top && edge == 0) break;
  }
  return found;
}

#endif  // LARK_LAYOUT_STAND_INS

// Detaches every node's subtree children first, telling the handler.
void DetachSubtree(CellRef node, int free) {
  LayoutBinding* b = TheLog().binding;
  DomTree* dom = Dom();
  std::vector<CellRef> order;
  TreeWalker w;
  Coll_TreeWalkInit(&w, node, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
    if (edge == 0) order.push_back(at);
    if (at == node && edge == 0) break;
  }
  for (CellRef n : order) Doc_LayoutNodeRemoved(b, n, free, 1);
  Coll_TreeDetach(&dom->store, node);
  if (free) {
    Doc_FreeNode(dom, node);
  } else {
    Coll_TreeInsertBefore(&dom->store, dom->holder, 0, node);
  }
}

}  // namespace

int32_t Doc_InsertRange(DocumentRecord*, CellRef parent, CellRef reference, CellRef first,
                        CellRef last) {
  Note("insert");
  DomTree* dom = Dom();
  for (CellRef n = first; n;) {
    CellRef next = Coll_TreeLinks(&dom->store, n)->next;
    if (Doc_LayoutNodesInserting(TheLog().binding, parent, reference, n) != 0) return -6;
    Coll_TreeDetach(&dom->store, n);
    Coll_TreeInsertBefore(&dom->store, parent, reference, n);
    if (n == last) break;
    n = next;
  }
  return 0;
}

int32_t Doc_RemoveRange(DocumentRecord*, CellRef first, CellRef last, int quiet) {
  Note(quiet ? "remove quiet" : "remove");
  DomTree* dom = Dom();
  for (CellRef n = first; n;) {
    CellRef next = Coll_TreeLinks(&dom->store, n)->next;
    int free = quiet || Doc_LayoutMayFreeNode(TheLog().binding, n);
    DetachSubtree(n, free);
    if (n == last) break;
    n = next;
  }
  return 0;
}

#ifdef LARK_LAYOUT_STAND_INS
void Lay_RemoveElementBoxes(RenderTree* tree, CellRef record) {
  Note("boxes");
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  if (!box) return;
  if (Box_Kind(tree, box) == BOX_KIND_FLOW) {
    // An inline element: its start and end boxes in the containers of the
    // block that holds it.
    CellRef owner = Box_FindAncestorLinkedToBlock(tree, record);
    CellRef block = owner ? Box_GetRef(tree, owner, ELEM_PRINCIPAL) : 0;
    for (CellRef b : Find(tree, block, BOX_KIND_INLINE_END, 1, box)) FreeBox(tree, b);
    for (CellRef b : Find(tree, block, BOX_KIND_INLINE_BOX, INLINE_FLOW, box)) FreeBox(tree, b);
    FreeBox(tree, box);
  } else if (Box_Kind(tree, box) == BOX_KIND_BLOCK) {
    // An empty anonymous container left beside it goes too.
    FreeBox(tree, box);
  } else {
    FreeBox(tree, box);
  }
  Box_SetRef(tree, record, ELEM_PRINCIPAL, 0);
  Box_SetI32(tree, record, ELEM_CLASS, Box_GetI32(tree, record, ELEM_CLASS) & ~0xFF);
}

void Lay_DetachPageRecord(RenderTree*, CellRef) {
  Note("detach page record");
}
void Lay_DropPageRecord(RenderTree*, CellRef) {
  Note("drop page record");
}
void Lay_ForgetSubtree(RenderTree*, CellRef) {
  Note("forget");
}

void Lay_FreeElementRecord(RenderTree* tree, CellRef record) {
  Note("free record");
  FreeBox(tree, record);
}

void Lay_FreeTextNodeBoxes(RenderTree* tree, CellRef record) {
  Note("text boxes");
  FreeBox(tree, Box_GetRef(tree, record, 1));
  Box_SetRef(tree, record, 1, 0);
}

void Lay_FreeTextNodeRecord(RenderTree* tree, CellRef record) {
  Note("free text record");
  FreeBox(tree, record);
}

int Lay_MergeStyleChange(RenderTree* tree, CellRef record, CellRef block, int32_t* level,
                         uint32_t* flags, Rect* rect) {
  edit_stand_ins::Log& log = TheLog();
  ++log.merges;
  if (log.fail_merge) return 0;
  CellRef old = Box_GetRef(tree, record, ELEM_STYLE_FIRST);
  uint32_t out = 0;
  int32_t change = log.compare ? log.compare(old, block, &out) : (old == block ? 0 : 1);
  if (change > *level) *level = change;
  if (*level == CSS_CHANGE_MOVE && !rect) *level = CSS_CHANGE_REFORMAT;
  *flags |= out;
  Css_AssignBlock(&old, block, tree->declarations);
  Box_SetRef(tree, record, ELEM_STYLE_FIRST, old);
  return 1;
}

int Lay_RestyleSubtree(RenderTree*, CellRef, int* blink_added) {
  ++TheLog().restyled_subtrees;
  *blink_added = TheLog().blink_added;
  return 1;
}

// A later BODY tag's attributes restyle the root and the BODY at the end of
// the build; the recorded changes are the ones these tests count.
int Lay_ApplyStyleChange(RenderTree*, CellRef, CellRef, CellRef, int) {
  return 1;
}

// The formatting driver refreshes a marquee's page record on leaving it;
// these pages have none, and the real one would bring the real restyle in.
void Lay_PageRefreshMarquee(RenderTree*, CellRef) {}
#endif  // LARK_LAYOUT_STAND_INS
