// The text position nearest to a point: the layers front to back, each flow
// from its last box to its first, then the character, item or line edge
// that answers.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/viewport.h"
#include "style/layout/format_driver.h"
#include "style/layout/line_break.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

// What the search found (box kinds as numbers; -1 nothing yet).
constexpr int32_t kFoundNothing = -1;

struct LineAt {
  CellRef line = 0;
  int32_t lx = 0, ly = 0;  // origin of its container (viewport)
  Rect rect{};             // the line (viewport)
};

struct Search {
  RenderTree* tree = nullptr;
  int32_t x = 0, y = 0;
  int32_t scroll_x = 0, scroll_y = 0;
  int32_t kind = kFoundNothing;  // 22 fragment, 7/23/24/25 replaced, 38 line, 11 block, 19 container
  CellRef item = 0;
  Rect rect{};
  LineAt line;         // the line holding the point (kind 38) or the item's line
  LineAt nearest;      // the horizontally nearest line whose vertical span holds the point
  int64_t nearest_distance = 0;
  CellRef block = 0;   // the block found
  // The nearest box above the point: a block, or a line.
  CellRef above = 0;
  LineAt above_line;
  int64_t above_distance = 0;
};

void NoteAbove(Search* s, CellRef box, const Rect& r, const LineAt* line) {
  int64_t distance = PointDistance(r, s->x, s->y);
  // A tie keeps the box found first: the later one in document order.
  if (s->above && distance >= s->above_distance) return;
  s->above = box;
  s->above_distance = distance;
  s->above_line = line ? *line : LineAt{};
}

CellRef LastChild(const RenderTree* tree, CellRef node) {
  CellRef first = Links(tree, node)->first_child;
  return first ? Links(tree, first)->previous : 0;
}
CellRef PreviousChild(const RenderTree* tree, CellRef node) {
  CellRef parent = Links(tree, node)->parent;
  return parent && Links(tree, parent)->first_child == node ? 0 : Links(tree, node)->previous;
}

bool PositionLineContainer(Search* s, CellRef container, int32_t ox, int32_t oy) {
  RenderTree* tree = s->tree;
  int32_t lx = Add(ox, W(tree, container, CONT_X));
  int32_t ly = Add(oy, W(tree, container, CONT_Y));
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  bool found = false;
  if (list) {
    for (CellRef line = LastChild(tree, list); line && !found; line = PreviousChild(tree, line)) {
      if (Kind(tree, line) != KIND_LINE) continue;
      LineAt at{line, lx, ly,
                Rect{Add(lx, W(tree, line, LINE_X)), Add(ly, W(tree, line, LINE_Y)),
                     W(tree, line, LINE_WIDTH), W(tree, line, LINE_HEIGHT)}};
      CellRef last = Box_GetRef(tree, line, LINE_LAST);
      for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
           item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
        Rect r;
        if (ItemHitRect(tree, line, item, lx, ly, &r) && Holds(r, s->x, s->y)) {
          s->kind = static_cast<int32_t>(Kind(tree, item));
          s->item = item;
          s->rect = r;
          s->line = at;
          found = true;
          break;
        }
      }
      if (found) break;
      const Rect& lr = at.rect;
      if (Holds(lr, s->x, s->y)) {
        s->kind = static_cast<int32_t>(KIND_LINE);
        s->line = at;
        found = true;
      } else if (s->y >= lr.y && static_cast<int64_t>(s->y) < static_cast<int64_t>(lr.y) + lr.height) {
        int64_t distance = HorizontalDistance(lr, s->x);
        if (!s->nearest.line || distance < s->nearest_distance) {
          s->nearest = at;
          s->nearest_distance = distance;
        }
      } else if (static_cast<int64_t>(s->y) >= static_cast<int64_t>(lr.y) + lr.height) {
        NoteAbove(s, line, lr, &at);
      }
    }
  }
  if (!found && s->nearest.line) found = true;
  if (!found) {
    Rect box{lx, ly, W(tree, container, CONT_LINE_WIDTH), W(tree, container, CONT_HEIGHT)};
    if (Holds(box, s->x, s->y)) {
      s->kind = static_cast<int32_t>(BOX_KIND_CONTAINER);
      found = true;
    }
  }
  if (found) s->block = Links(tree, container)->parent;
  return found;
}

// The children of `parent` from the last to the first, each block before
// its own children and answering itself when none of them does. Blocks
// nest as deep as the page nests them, so the search keeps its own stack.
bool PositionChildren(Search* s, CellRef parent, int32_t ox, int32_t oy, int32_t depth) {
  RenderTree* tree = s->tree;
  struct Open {
    CellRef at;          // the next child to look at, going backwards (0 none left)
    int32_t ox, oy;      // the children's origin (viewport)
    int32_t depth;       // blocks entered above the children
    CellRef block;       // the block whose children these are (0 another box)
    Rect test;           // that block's test box
  };
  std::vector<Open> open;
  open.push_back({LastChild(tree, parent), ox, oy, depth, 0, Rect{}});
  while (!open.empty()) {
    Open& o = open.back();
    const CellRef c = o.at;
    if (c == 0) {
      const Open done = o;
      open.pop_back();
      if (done.block && Holds(done.test, s->x, s->y)) {
        s->kind = static_cast<int32_t>(BOX_KIND_BLOCK);
        s->block = done.block;
        return true;
      }
      continue;
    }
    o.at = PreviousChild(tree, c);
    const Open at = o;  // `o` does not survive a push
    auto enter = [&](int32_t x, int32_t y) {
      open.push_back({LastChild(tree, c), x, y, at.depth, 0, Rect{}});
    };
    switch (Kind(tree, c)) {
      case BOX_KIND_GROUP:
        if (FlowInPlace(tree, c))
          enter(Add(at.ox, W(tree, c, lay::GROUP_X)), Add(at.oy, W(tree, c, lay::GROUP_Y)));
        break;
      case BOX_KIND_TABLE:
        enter(Add(at.ox, W(tree, c, lay::TABLE_X)), Add(at.oy, W(tree, c, lay::TABLE_Y)));
        break;
      case lay::KIND_CAPTION:
        enter(Add(at.ox, W(tree, c, lay::CAPTION_X)), Add(at.oy, W(tree, c, lay::CAPTION_Y)));
        break;
      case kKindRowGroup:
      case lay::KIND_ROW:
        enter(at.ox, at.oy);
        break;
      case BOX_KIND_CELL:
        enter(Add(at.ox, W(tree, c, lay::CELL_X)), Add(at.oy, W(tree, c, lay::CELL_Y)));
        break;
      case BOX_KIND_BLOCK: {
        if (!(StateOf(tree, c) & lay::STATE_STARTED)) break;
        const Rect test = TestBox(tree, c, BorderBox(tree, c, at.ox, at.oy));
        const int64_t bottom = static_cast<int64_t>(test.y) + test.height;
        if (at.depth == 0) {
          if (!Holds(test, s->x, s->y)) break;
          s->above = 0;
        } else if (s->y < test.y) {
          break;
        } else if (s->y >= bottom) {
          NoteAbove(s, c, test, nullptr);
          break;
        }
        int32_t dx, dy;
        RelativeOffset(tree, c, &dx, &dy);
        open.push_back({LastChild(tree, c), Add(Add(at.ox, W(tree, c, BLOCK_X)), dx),
                        Add(Add(at.oy, W(tree, c, BLOCK_Y)), dy), at.depth + 1, c, test});
        break;
      }
      case BOX_KIND_CONTAINER:
        if (PositionLineContainer(s, c, at.ox, at.oy)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// The block that starts a flow, 0 none.
CellRef FirstBlock(const RenderTree* tree, CellRef flow) {
  for (CellRef c = Links(tree, flow)->first_child; c; c = Links(tree, c)->next) {
    if (Kind(tree, c) == BOX_KIND_BLOCK) return c;
  }
  return 0;
}

bool PositionFlow(Search* s, CellRef flow) {
  RenderTree* tree = s->tree;
  int32_t ox = 0, oy = 0;
  Lay_AddAncestorOffsets(tree, flow, &ox, &oy);
  CellRef first = FirstBlock(tree, flow);
  bool root_flow = first && W(tree, first, BLOCK_CODE) == BLOCK_CODE_ROOT;
  if (PositionChildren(s, flow, Add(ox, -s->scroll_x), Add(oy, -s->scroll_y), root_flow ? 1 : 0)) {
    return true;
  }
  if (!root_flow) return false;
  s->kind = static_cast<int32_t>(BOX_KIND_BLOCK);
  s->block = first;
  return true;
}

bool PositionLayer(Search* s, CellRef top) {
  RenderTree* tree = s->tree;
  return FrontToBackLayers(tree, top, [&](CellRef layer) {
    for (CellRef f = Links(tree, layer)->first_child; f; f = Links(tree, f)->next) {
      if (Kind(tree, f) == BOX_KIND_GROUP) return PositionFlow(s, f);
    }
    return false;
  });
}

// A position in a run, kept within the run's bytes whatever its fragment
// says.
HitPosition InRun(const RenderTree* tree, CellRef run, int64_t offset) {
  int64_t start = W(tree, run, RUN_START);
  int64_t end = start + std::max(W(tree, run, RUN_LENGTH), 0);
  return HitPosition{run, static_cast<int32_t>(std::clamp(offset, start, end))};
}

// The offset in a fragment under x: after the character whose right half
// holds x, before the one whose left half does; false beyond the fragment.
bool CharacterAt(Search* s, const TextView& text, CellRef fragment, const Rect& r,
                 HitPosition* out) {
  RenderTree* tree = s->tree;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (!FragmentText(tree, text, fragment, &bytes, &length)) return false;
  CellRef run = RunOf(tree, fragment);
  int32_t start = W(tree, fragment, FRAG_START);
  if (s->x < r.x) {
    *out = InRun(tree, run, start);
    return true;
  }
  int64_t left = r.x;
  for (int32_t i = 0; i < length;) {
    int32_t n = lay::Lay_TextCharLength(bytes + i, length - i, text.charset);
    int64_t width = MeasureRun(tree, run, bytes + i, n, text.charset);
    if (s->x < left + width) {
      bool left_half = s->x - left < (width + 1) / 2;
      *out = InRun(tree, run, int64_t{start} + i + (left_half ? 0 : n));
      return true;
    }
    left += width;
    i += n;
  }
  return false;
}

// The start or end position of a line from its items.
bool LineEdge(RenderTree* tree, CellRef line, bool at_end, HitPosition* out) {
  bool found = false;
  CellRef last = Box_GetRef(tree, line, LINE_LAST);
  for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
       item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
    uint32_t kind = Kind(tree, item);
    HitPosition p{};
    if (kind == KIND_FRAGMENT) {
      int64_t start = W(tree, item, FRAG_START);
      p = InRun(tree, RunOf(tree, item), at_end ? start + W(tree, item, FRAG_LENGTH) : start);
    } else if (IsReplaced(kind) || kind == BOX_KIND_LINE_BREAK) {
      p = HitPosition{item, 0};
    } else {
      continue;
    }
    *out = p;
    found = true;
    if (!at_end) break;
  }
  return found;
}

// Kind 38: the item of the line whose horizontal span holds x.
void ItemOfLine(Search* s) {
  RenderTree* tree = s->tree;
  CellRef line = s->line.line;
  CellRef last = Box_GetRef(tree, line, LINE_LAST);
  for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
       item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
    Rect r;
    if (!ItemHitRect(tree, line, item, s->line.lx, s->line.ly, &r)) continue;
    if (s->x >= r.x && static_cast<int64_t>(s->x) < static_cast<int64_t>(r.x) + r.width) {
      s->kind = static_cast<int32_t>(Kind(tree, item));
      s->item = item;
      s->rect = r;
      return;
    }
  }
}

}  // namespace

CellRef Paint_PositionAtPoint(RenderTree* tree, int32_t x, int32_t y, HitPosition* out) {
  *out = HitPosition{};
  CellRef root = tree->rootBox;
  if (!root || Kind(tree, root) != BOX_KIND_LAYER) return 0;
  Search s;
  s.tree = tree;
  s.x = x;
  s.y = y;
  if (const auto* vp = static_cast<const Viewport*>(tree->viewport)) {
    s.scroll_x = vp->scroll_x;
    s.scroll_y = vp->scroll_y;
  }
  PositionLayer(&s, root);
  TextView text;
  LockText(tree, &text);
  HitPosition pos{};
  if (s.kind == static_cast<int32_t>(KIND_LINE)) ItemOfLine(&s);
  if (s.kind == static_cast<int32_t>(KIND_FRAGMENT)) {
    CharacterAt(&s, text, s.item, s.rect, &pos);
  } else if (s.kind >= 0 && IsReplaced(static_cast<uint32_t>(s.kind))) {
    pos = HitPosition{s.item, 0};
  }
  if (!pos.box && s.kind == static_cast<int32_t>(KIND_LINE) && !s.nearest.line) {
    s.nearest = s.line;
    s.nearest.rect = s.line.rect;
  }
  if (!pos.box && s.nearest.line) {
    LineEdge(tree, s.nearest.line, x >= s.nearest.rect.x, &pos);
  }
  if (!pos.box && s.block) {
    if (!s.above) {
      pos = HitPosition{s.block, 0};
    } else if (Kind(tree, s.above) == BOX_KIND_BLOCK) {
      pos = HitPosition{s.above, 1};
    } else if (Kind(tree, s.above) == KIND_LINE) {
      LineEdge(tree, s.above, true, &pos);
    }
  }
  UnlockText(tree, &text);
  *out = pos;
  return pos.box;
}
