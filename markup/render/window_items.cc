// Records of the native-window kinds, kept in a list in the order they were
// last found in (document order after each look-up) with each one's place in
// it, so that a free takes one step and a look-up only climbs from each
// record to the top.
#include "markup/render/window_items.h"

#include <algorithm>
#include <vector>

#include "base/cell_table.h"
#include "markup/render/render_tree.h"

struct WindowItemIndex {
  std::vector<CellRef> items;  // 0 where a record was freed since the last look-up
  CellTable<int32_t> at;       // record -> its place in items
  int32_t freed = 0;
  std::vector<CellRef> below;  // the last look-up's answer
  std::vector<CellRef> apart;  // scratch: records outside the top
};

namespace {

// Each record's place after the list changed.
void Renumber(WindowItemIndex* index) {
  for (size_t i = 0; i < index->items.size(); ++i)
    index->at.Set(index->items[i], static_cast<int32_t>(i));
}

// Drops the places of freed records.
void Compact(WindowItemIndex* index) {
  if (index->freed == 0) return;
  index->items.erase(std::remove(index->items.begin(), index->items.end(), CellRef{0}),
                     index->items.end());
  index->freed = 0;
  Renumber(index);
}

bool Before(const RenderTree* tree, CellRef a, CellRef b) {
  return Coll_TreeComparePositions(&tree->store, a, 1, b, 1) == COLL_TREE_BEFORE;
}

}  // namespace

bool Box_IsWindowKind(uint32_t kind) {
  return kind == BOX_KIND_SUBFRAME || kind == BOX_KIND_CONTROL || kind == BOX_KIND_PLUGIN;
}

void Box_NoteWindowItem(RenderTree* tree, CellRef item) {
  if (!item) return;
  if (!tree->windowIndex) tree->windowIndex = new WindowItemIndex;
  WindowItemIndex* index = tree->windowIndex;
  if (index->at.Find(item)) return;
  index->at.Set(item, static_cast<int32_t>(index->items.size()));
  index->items.push_back(item);
}

void Box_ForgetWindowItem(RenderTree* tree, CellRef item) {
  WindowItemIndex* index = tree->windowIndex;
  if (!index) return;
  const int32_t* at = index->at.Find(item);
  if (!at) return;
  index->items[static_cast<size_t>(*at)] = 0;
  index->at.Erase(item);
  // A page that makes and frees many such records between look-ups keeps
  // its list no longer than twice what lives.
  if (++index->freed > 64 && static_cast<size_t>(index->freed) * 2 > index->items.size())
    Compact(index);
}

void Box_DropWindowItems(RenderTree* tree) {
  delete tree->windowIndex;
  tree->windowIndex = nullptr;
}

bool Box_HasWindowItem(const RenderTree* tree, CellRef item) {
  return tree->windowIndex && tree->windowIndex->at.Find(item) != nullptr;
}

int32_t Box_WindowItemsBelow(RenderTree* tree, CellRef top, const CellRef** items) {
  *items = nullptr;
  WindowItemIndex* index = tree->windowIndex;
  if (!index || !top) return 0;
  Compact(index);
  index->below.clear();
  index->apart.clear();
  bool mixed = false;  // a record outside the top stands before one below it
  for (CellRef item : index->items) {
    if (Coll_TreeIsAncestor(&tree->store, item, top)) {
      mixed = mixed || !index->apart.empty();
      index->below.push_back(item);
    } else {
      index->apart.push_back(item);
    }
  }
  // Records are made in the order layout meets them: most look-ups find the
  // list in order and compare neighbours only.
  bool ordered = true;
  for (size_t i = 1; i < index->below.size() && ordered; ++i)
    ordered = Before(tree, index->below[i - 1], index->below[i]);
  if (!ordered) {
    std::sort(index->below.begin(), index->below.end(),
              [tree](CellRef a, CellRef b) { return Before(tree, a, b); });
  }
  if (!ordered || mixed) {
    // The records below the top go first, in order, so that the next
    // look-up finds them so.
    index->items = index->below;
    index->items.insert(index->items.end(), index->apart.begin(), index->apart.end());
    Renumber(index);
  }
  *items = index->below.data();
  return static_cast<int32_t>(index->below.size());
}
