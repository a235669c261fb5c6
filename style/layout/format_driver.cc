// The formatting driver: sliced walks over each layer's flow, the search for
// the next layer with work, the full pass and the after-pass, and the
// geometry readers.
#include "style/layout/format_driver.h"

#include <algorithm>

#include "markup/dom_tree.h"
#include "markup/render/box_place.h"
#include "port/clock.h"
#include "style/layout/block_layout.h"
#include "style/layout/content_width.h"
#include "style/layout/frame_loading.h"
#include "style/layout/layout_common.h"
#include "style/layout/page_animation.h"
#include "style/layout/positioned.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"

using namespace lay;

namespace {

const LayoutFormatters* g_formatters = nullptr;

constexpr int32_t kUnlimited = INT32_MAX;
constexpr int kMaxAnchorDepth = 64;     // anchors of nested positioned flows
constexpr int kMaxWalksPerPass = 4096;  // layer walks in one time-sliced pass

enum WalkResult { WALK_DONE, WALK_TIME_UP, WALK_FAILED };

// Layout classes the block step tells apart.
enum : uint8_t {
  CLASS_FLOAT_BLOCK = 4,
  CLASS_FLOW_TABLE = 12,
  CLASS_FLOAT_TABLE = 13,
  CLASS_POSITIONED_TABLE = 14,
  CLASS_FLOW_MARQUEE = 37,
  CLASS_POSITIONED_MARQUEE = 38,
};
bool SizedByContent(uint8_t layout_class) {
  switch (layout_class) {
    case 11: case 24: case 28: case 32: case 36: return true;
    default: return false;
  }
}

// One pass: its start on the engine clock and its budget from there.
struct Slice {
  uint32_t start = 0;
  int32_t budget = kUnlimited;  // ms since start; kUnlimited none
  bool formatted = false;
  bool tablePaused = false;  // a table's measure stopped with the time
  InlineFormatOptions lines = {};

  int32_t Elapsed() const { return static_cast<int32_t>(Port_GetEngineTicks() - start); }
  // Checked after every box, so a slice ends at the first box past its
  // budget; a budget of 0 ms ends at the first box.
  bool Expired() const { return budget != kUnlimited && Elapsed() >= budget; }
  int32_t Left() const {
    return budget == kUnlimited ? kUnlimited : std::max(budget - Elapsed(), 0);
  }
};

// The tree's words the driver keeps: the layer being walked, so that the
// render tree knows a walk is under way.
void SetCurrentLayer(RenderTree* tree, CellRef layer) {
  tree->pendingCount = static_cast<int32_t>(layer);
}

uint8_t ClassOf(const RenderTree* tree, CellRef box) {
  CellRef element = Box_GetRef(tree, box, BLOCK_ELEMENT);
  return element ? Doc_NodeByte8(&tree->store, element) : 0;
}

// Layers: the root layer and the LayerBoxes below it through layers only.
CellRef FirstLayerChild(const RenderTree* tree, CellRef node, bool with_float_layers) {
  for (CellRef at = FirstChild(tree, node); at; at = Links(tree, at)->next) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_LAYER || (with_float_layers && kind == BOX_KIND_FLOAT_LAYER)) return at;
  }
  return 0;
}
CellRef NextLayerSibling(const RenderTree* tree, CellRef node, bool with_float_layers) {
  for (CellRef at = Links(tree, node)->next; at; at = Links(tree, at)->next) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_LAYER || (with_float_layers && kind == BOX_KIND_FLOAT_LAYER)) return at;
  }
  return 0;
}
CellRef NextLayer(const RenderTree* tree, CellRef layer, bool with_float_layers = false) {
  if (CellRef child = FirstLayerChild(tree, layer, with_float_layers)) return child;
  for (CellRef at = layer; at && at != tree->rootBox; at = Parent(tree, at)) {
    if (CellRef sibling = NextLayerSibling(tree, at, with_float_layers)) return sibling;
  }
  return 0;
}

CellRef FlowOf(const RenderTree* tree, CellRef layer) {
  return Box_GetRef(tree, layer, LAYER_GROUP);
}

void ResetState(RenderTree* tree, CellRef layer) {
  SetW(tree, layer, LAYER_CURSOR, 0);
  SetW(tree, layer, LAYER_CURSOR_EDGE, 0);
  SetW(tree, layer, LAYER_PAUSED_LINES, 0);
  // A measure stopped half-way leaves a record only partly filled.
  const CellRef measured = Box_GetRef(tree, layer, LAYER_MEASURED_TABLE);
  if (measured && Lay_TableMeasurePaused(tree, measured)) Lay_ReleaseTable(tree, measured);
  SetW(tree, layer, LAYER_MEASURED_TABLE, 0);
  for (int word = LAYER_MEASURED_TABLE + 1; word <= LAYER_STATE_LAST; ++word) SetW(tree, layer, word, 0);
}

void ClearNeverFormatted(RenderTree* tree, CellRef layer) {
  int32_t flags = W(tree, layer, LAYER_STATE);
  if (flags & LAYER_DIRTY) {
    SetW(tree, layer, LAYER_STATE, flags & ~static_cast<int32_t>(LAYER_DIRTY));
    if (tree->dirtyCount > 0) tree->dirtyCount--;
  }
}

void SetMarks(RenderTree* tree, CellRef layer, int32_t marks) {
  int32_t flags = W(tree, layer, LAYER_STATE);
  if ((marks & LAYER_DIRTY) && !(flags & LAYER_DIRTY)) tree->dirtyCount++;
  SetW(tree, layer, LAYER_STATE, flags | marks);
}

bool IsDone(const RenderTree* tree, CellRef node) {
  switch (Kind(tree, node)) {
    case BOX_KIND_CONTAINER: return (W(tree, node, CONT_FLAGS) & kContainerDone) != 0;
    case BOX_KIND_BLOCK: return (StateOf(tree, node) & STATE_STARTED) != 0;
    default: return true;
  }
}

// A box of a table not formatted, 0 none. A growing table gains rows at its
// end, so it is searched from its last box backwards.
CellRef UnformattedInTable(const RenderTree* tree, CellRef table) {
  const TreeStore* store = &tree->store;
  CellRef at = Coll_TreeLastChild(store, table);
  while (at) {
    uint32_t kind = Kind(tree, at);
    if ((kind == BOX_KIND_CONTAINER || kind == BOX_KIND_BLOCK) && !IsDone(tree, at)) return at;
    CellRef child = kind == BOX_KIND_CONTAINER ? 0 : Coll_TreeLastChild(store, at);
    if (child) {
      at = child;
      continue;
    }
    while (at && at != table && !Coll_TreePrevSibling(store, at)) at = Parent(tree, at);
    at = at && at != table ? Coll_TreePrevSibling(store, at) : 0;
  }
  return 0;
}

// The first box of a flow in document order that is not formatted: a line
// container without its done flag or a block not started.
CellRef FirstUnformatted(const RenderTree* tree, CellRef flow) {
  CellRef at = FirstChild(tree, flow);
  while (at) {
    uint32_t kind = Kind(tree, at);
    if ((kind == BOX_KIND_CONTAINER || kind == BOX_KIND_BLOCK) && !IsDone(tree, at)) return at;
    // Any box of a table restarts the walk at the table (see
    // RestartOutsideWholeBoxes), whichever one is found.
    if (kind == BOX_KIND_TABLE) {
      if (CellRef inside = UnformattedInTable(tree, at)) return inside;
    }
    CellRef child = kind == BOX_KIND_CONTAINER || kind == BOX_KIND_TABLE ? 0 : FirstChild(tree, at);
    if (child) {
      at = child;
      continue;
    }
    while (at && at != flow && !Links(tree, at)->next) at = Parent(tree, at);
    at = at && at != flow ? Links(tree, at)->next : 0;
  }
  return 0;
}

// Tables and marquees are formatted whole: a restart inside one starts at
// the parent of the outermost.
CellRef RestartOutsideWholeBoxes(const RenderTree* tree, CellRef box, CellRef flow) {
  CellRef restart = box;
  for (CellRef at = Parent(tree, box); at && at != flow; at = Parent(tree, at)) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_TABLE || kind == KIND_MARQUEE) restart = Parent(tree, at);
  }
  return restart;
}

// Keeps only the last band of a flow, unbounded above.
void ResetBands(RenderTree* tree, CellRef flow) {
  CellRef list = Box_GetRef(tree, flow, GROUP_BANDS);
  if (!list) return;
  CellRef last = Coll_TreeLastChild(&tree->store, list);
  while (CellRef first = FirstChild(tree, list)) {
    if (first == last) break;
    Coll_TreeDetach(&tree->store, first);
    Coll_TreeFreeSubtree(&tree->store, first);
  }
  if (last) SetW(tree, last, BAND_TOP, BOX_LOWEST);
}

// Whether a float was registered in the flow before `box`.
bool FloatBefore(const RenderTree* tree, CellRef flow, CellRef box) {
  CellRef at = FirstChild(tree, flow);
  while (at && at != box) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_FLOAT_MARK) return true;
    if (kind == BOX_KIND_GROUP && (W(tree, at, GROUP_TYPE) & FLOW_KIND_MASK) == FLOW_FLOAT) return true;
    CellRef child = FirstChild(tree, at);
    if (child && kind != BOX_KIND_BAND_LIST) {
      at = child;
      continue;
    }
    while (at && at != flow && !Links(tree, at)->next) at = Parent(tree, at);
    at = at && at != flow ? Links(tree, at)->next : 0;
  }
  return false;
}

// The page brings its element records up to date after a pass; records
// wholly before the place where the walks began keep their geometry. It is
// told the earliest such place in document order, or that none tells what
// moved (a walk of another layer, a full pass, an abort).
void NoteWalkedWhole(RenderTree* tree) {
  tree->walkedWhole = 1;
}
void NoteWalkedFrom(RenderTree* tree, CellRef box, int edge) {
  if (tree->walkedWhole || !box) return;
  if (tree->walkedFrom) {
    int order = Coll_TreeComparePositions(&tree->store, box, edge, tree->walkedFrom,
                                          tree->walkedFromEdge);
    if (order == COLL_TREE_APART) NoteWalkedWhole(tree);
    if (order != COLL_TREE_BEFORE) return;
  }
  tree->walkedFrom = box;
  tree->walkedFromEdge = edge;
}
// Where a walk of the layer begins: a paused line container, a table
// measured across slices, the cursor. Tables and marquees place their
// insides when the walk leaves them: a walk inside one moves it whole.
void NoteWalkStart(RenderTree* tree, CellRef layer) {
  if (layer != tree->rootBox) {
    NoteWalkedWhole(tree);
    return;
  }
  const CellRef flow = FlowOf(tree, layer);
  auto note = [&](CellRef box, int edge) {
    if (!box) return;
    const CellRef outside = RestartOutsideWholeBoxes(tree, box, flow);
    const uint32_t kind = Kind(tree, outside);
    if (outside != box || kind == BOX_KIND_TABLE || kind == KIND_MARQUEE) edge = 1;
    NoteWalkedFrom(tree, outside, edge);
  };
  note(Box_GetRef(tree, layer, LAYER_PAUSED_LINES), 1);
  note(Box_GetRef(tree, layer, LAYER_MEASURED_TABLE), 1);
  note(Box_GetRef(tree, layer, LAYER_CURSOR), W(tree, layer, LAYER_CURSOR_EDGE));
}

// The layer whose walk a table measured across slices holds (the walk
// stands at the table, whose measure waits for its next slice), 0 none.
CellRef HeldByTableMeasure(const RenderTree* tree) {
  for (CellRef layer = tree->rootBox; layer; layer = NextLayer(tree, layer)) {
    const CellRef measured = Box_GetRef(tree, layer, LAYER_MEASURED_TABLE);
    if (measured && Box_GetRef(tree, layer, LAYER_CURSOR) == measured &&
        Lay_TableMeasurePaused(tree, measured))
      return layer;
  }
  return 0;
}

// The next layer with work: its marks are turned into a cursor at the first
// box they invalidated. *taken gets the marks taken from the layer found.
CellRef FindWork(RenderTree* tree, int32_t* taken) {
  *taken = 0;
  // A table measured across slices holds the walk of its layer until it is
  // measured: that layer goes on first, and its marks wait for the walk to
  // leave the table.
  if (CellRef held = HeldByTableMeasure(tree)) return held;
  for (CellRef layer = tree->rootBox; layer; layer = NextLayer(tree, layer)) {
    CellRef flow = FlowOf(tree, layer);
    int32_t flags = W(tree, layer, LAYER_STATE);
    int32_t marks = flags & LAYER_MARKS;
    if (marks && flow) {
      CellRef cursor = Box_GetRef(tree, layer, LAYER_CURSOR);
      bool fresh = (flags & (LAYER_REFORMAT_FROM_MARK | LAYER_REFORMAT_ALL)) != 0;
      // A walk under way goes on from its cursor unless a new mark lies
      // before it: the search for the restart box is needed only then.
      CellRef restart = 0;
      if (!cursor || fresh) {
        restart = (flags & LAYER_REFORMAT_ALL) ? flow : FirstUnformatted(tree, flow);
        if (restart && restart != flow) restart = RestartOutsideWholeBoxes(tree, restart, flow);
      }
      bool before = restart && cursor &&
                    Coll_TreeComparePositions(&tree->store, restart, 1, cursor,
                                              W(tree, layer, LAYER_CURSOR_EDGE)) == COLL_TREE_BEFORE;
      if (!cursor || (fresh && before)) {
        // A layer formatted again from its top lays out an open paragraph
        // whole: what changed may lie above its open line.
        if (flags & LAYER_REFORMAT_ALL) tree->inlineResume = InlineResume{};
        ResetState(tree, layer);
        ClearNeverFormatted(tree, layer);
        if (restart) {
          if (restart != flow && FloatBefore(tree, flow, restart)) restart = flow;
          for (CellRef at = restart; at; at = Parent(tree, at)) {
            if (Kind(tree, at) == BOX_KIND_GROUP) ResetBands(tree, at);
            if (at == flow) break;
          }
          Box_SetRef(tree, layer, LAYER_CURSOR, restart);
          SetW(tree, layer, LAYER_CURSOR_EDGE, 1);
        }
      }
      // Until a walk that formats the layer whole has ended, tables are
      // measured whole (what changed may be anywhere in them).
      int32_t whole = (flags & LAYER_REFORMAT_ALL) ? LAYER_WALK_WHOLE : 0;
      SetW(tree, layer, LAYER_STATE,
           (W(tree, layer, LAYER_STATE) & ~(LAYER_REFORMAT_FROM_MARK | LAYER_REFORMAT_ALL)) | whole);
    }
    if (Box_GetRef(tree, layer, LAYER_CURSOR)) {
      *taken = marks;
      return layer;
    }
  }
  return 0;
}

void EmptyExtents(RenderTree* tree, CellRef box) {
  CellRef extents = Box_GetRef(tree, box, BLOCK_EXTENTS);
  if (!extents) return;
  auto* words = static_cast<int32_t*>(Coll_TreePayload(&tree->store, extents));
  for (int i = 0; i < EXTENT_LIMIT; ++i) words[i] = 0;
}

// The formatting step of a block on entry: 1, 0 when a style group could
// not be stored (no memory).
int EnterBlock(RenderTree* tree, CellRef box) {
  SetState(tree, box, STATE_STARTED, true);
  EmptyExtents(tree, box);
  uint8_t layout_class = ClassOf(tree, box);
  bool replaced = (StateOf(tree, box) & STATE_REPLACED) != 0;
  int ok = 1;
  switch (W(tree, box, BLOCK_CODE)) {
    case BLOCK_CODE_BLOCK:
    case BLOCK_CODE_MARQUEE:
      if (layout_class == CLASS_FLOW_MARQUEE)
        ok = Lay_LayoutFlowMarquee(tree, box);
      else if (!SizedByContent(layout_class))
        ok = Lay_LayoutFlowBlock(tree, box);
      Box_SizeBlock(tree, box);
      // Rules, marquees and blocks that clip their content (a formatting
      // context of their own) keep to the room beside floats.
      if (ok && (StateOf(tree, box) & (STATE_BESIDE_FLOATS | STATE_CLIPS)))
        ok = Lay_NarrowBlockBesideFloats(tree, box);
      break;
    case BLOCK_CODE_FLOAT_LEFT:
    case BLOCK_CODE_FLOAT_RIGHT:
      if (!replaced) {
        if (layout_class == CLASS_FLOAT_TABLE) ok = Lay_LayoutFloatTable(tree, box);
        else ok = Lay_LayoutFloatBlock(tree, box);
      }
      Box_ComputeInnerSize(tree, box);
      break;
    case BLOCK_CODE_POSITIONED:
    case BLOCK_CODE_POSITIONED + 4:  // fixed
    case BLOCK_CODE_POSITIONED_MARQUEE:
    case BLOCK_CODE_POSITIONED_MARQUEE + 4:
      if (replaced) Lay_RepositionBox(tree, box);
      else if (layout_class == CLASS_POSITIONED_TABLE) ok = Lay_LayoutPositionedTable(tree, box);
      else if (layout_class == CLASS_POSITIONED_MARQUEE)
        ok = Lay_LayoutPositionedMarquee(tree, box);
      else ok = Lay_LayoutPositionedBlock(tree, box);
      Box_ComputeInnerSize(tree, box);
      break;
    case BLOCK_CODE_ROOT:
      Lay_LayoutRootBlock(tree, box);
      Box_ComputeInnerSize(tree, box);
      break;
    case BLOCK_CODE_TABLE:
      if (layout_class == CLASS_FLOW_TABLE) ok = Lay_LayoutFlowTable(tree, box);
      Box_SizeBlock(tree, box);
      break;
    case BLOCK_CODE_CELL:
      ok = Lay_LayoutCellFlow(tree, box);
      Box_ComputeInnerSize(tree, box);
      break;
    case BLOCK_CODE_TABLE_CONTENT:
      Lay_LayoutCaptionFlow(tree, box);
      Box_ComputeInnerSize(tree, box);
      break;
    case 176: {  // marquee content
      Box_ComputeInnerSize(tree, box);
      CellRef flow = Box_FindAncestorOfKind(tree, box, BOX_KIND_GROUP);
      if (flow) SetW(tree, flow, GROUP_X, 32767);
      break;
    }
    case 192:  // inline-block content
      ok = Lay_LayoutFloatBlock(tree, box);
      Box_ComputeInnerSize(tree, box);
      break;
    default:
      ok = Lay_LayoutFlowBlock(tree, box);
      Box_SizeBlock(tree, box);
      break;
  }
  return ok;
}

// Adds a block's overflow beyond its parent block to the parent's extents:
// 1, 0 when the extents record cannot be made.
int AddOverflowToParent(RenderTree* tree, CellRef box) {
  CellRef parent = Parent(tree, box);
  if (!parent || Kind(tree, parent) != BOX_KIND_BLOCK) return 1;
  Box_SettleHeight(tree, parent);
  int64_t x = W(tree, box, BLOCK_X), y = W(tree, box, BLOCK_Y);
  int64_t right = x + W(tree, box, BLOCK_WIDTH) + Box_GetExtent(tree, box, 0) - W(tree, parent, BLOCK_WIDTH);
  int64_t left = Box_GetExtent(tree, box, 1) - x;
  int64_t bottom = y + W(tree, box, BLOCK_HEIGHT) + Box_GetExtent(tree, box, 2) - W(tree, parent, BLOCK_HEIGHT);
  int64_t top = Box_GetExtent(tree, box, 3) - y;
  if (right > 0 && !Box_RaiseExtent0(tree, parent, Sat(right))) return 0;
  if (left > 0 && !Box_RaiseExtent1(tree, parent, Sat(left))) return 0;
  if (bottom > 0 && !Box_RaiseExtent2(tree, parent, Sat(bottom))) return 0;
  if (top > 0 && !Box_RaiseExtent3(tree, parent, Sat(top))) return 0;
  return 1;
}

// A marquee's content lies in a flow of its own, which gives its height to
// nothing: the marquee's outer block, when its height is automatic, is made
// as tall as the content between its top and bottom borders.
void FitMarqueeToContent(RenderTree* tree, CellRef content) {
  CellRef flow = Parent(tree, content);
  CellRef marquee = flow ? Parent(tree, flow) : 0;
  CellRef outer = marquee ? Parent(tree, marquee) : 0;
  if (!outer || Kind(tree, outer) != BOX_KIND_BLOCK) return;
  const int32_t* v = Box_GetStyle0(tree, outer)->value;
  if (v[S0_EXTRA_HEIGHT] >= 0) return;
  Box_SettleHeight(tree, outer);
  const int64_t height = int64_t(v[S0_BORDER_TOP]) + W(tree, content, BLOCK_HEIGHT) +
                         v[S0_BORDER_BOTTOM];
  if (height > W(tree, outer, BLOCK_HEIGHT)) SetW(tree, outer, BLOCK_HEIGHT, Sat(height));
}

// An automatic height keeps within min-height and max-height once the
// content is in. A block raised to its min-height holds its last child's
// bottom margin, as behind a bottom border (`closes`: a block in flow,
// whose margins would otherwise pass out of it); one cut to its max-height
// lets its content overflow. A block left again without being formatted
// anew starts from its content's own height, not the one set last time.
// 1, 0 on lack of memory.
int LimitAutoHeight(RenderTree* tree, CellRef box, bool closes) {
  const int32_t* v = Box_GetStyle0(tree, box)->value;
  const int32_t flags = W(tree, box, BLOCK_FLAGS) & ~static_cast<int32_t>(BLOCK_HEIGHT_LIMITED);
  const bool limited_before = W(tree, box, BLOCK_FLAGS) & BLOCK_HEIGHT_LIMITED;
  SetW(tree, box, BLOCK_FLAGS, flags);
  if (v[S0_EXTRA_HEIGHT] >= 0) return 1;
  const int32_t before = W(tree, box, BLOCK_HEIGHT);
  const bool bottom_edge = v[S0_PADDING_BOTTOM] || v[S0_BORDER_BOTTOM];
  if (limited_before && !bottom_edge)
    SetW(tree, box, BLOCK_HEIGHT, Box_ContentBottom(tree, box, 0));
  const int32_t min = std::max(v[S0_MIN_HEIGHT], 0);
  const int32_t max = std::max(v[S0_MAX_HEIGHT], min);
  const int64_t extras =
      int64_t{v[S0_BORDER_TOP]} + v[S0_PADDING_TOP] + v[S0_PADDING_BOTTOM] + v[S0_BORDER_BOTTOM];
  int64_t content = W(tree, box, BLOCK_HEIGHT) - extras;
  bool limited = false;
  if (content < min && closes) {
    limited = true;
    if (!bottom_edge) Box_PlaceVertically(tree, box, PLACE_BOTTOM);
    content = W(tree, box, BLOCK_HEIGHT) - extras;
  }
  const int64_t kept = std::max<int64_t>(std::min<int64_t>(content, max), min);
  if (kept != content) {
    limited = true;
    SetW(tree, box, BLOCK_HEIGHT, Sat(kept + extras));
    if (kept < content && !(StateOf(tree, box) & STATE_CLIPS) &&
        !Box_RaiseExtent2(tree, box, Sat(content - kept)))
      return 0;
  }
  if (limited) SetW(tree, box, BLOCK_FLAGS, flags | static_cast<int32_t>(BLOCK_HEIGHT_LIMITED));
  const int32_t after = W(tree, box, BLOCK_HEIGHT);
  if (after != before) Box_PropagateOverflow(tree, box, Sat(int64_t{after} - before), 0, -1);
  return 1;
}

// The leaving step of a block: 1, 0 on lack of memory.
int LeaveBlock(RenderTree* tree, CellRef layer, CellRef box) {
  Box_SettleHeight(tree, box);
  int32_t code = W(tree, box, BLOCK_CODE);
  const int32_t* v = Box_GetStyle0(tree, box)->value;
  bool auto_height = v[S0_EXTRA_HEIGHT] < 0;
  bool bottom_edge = v[S0_PADDING_BOTTOM] || v[S0_BORDER_BOTTOM];
  switch (code) {
    case BLOCK_CODE_BLOCK:
    case BLOCK_CODE_MARQUEE:
      if (bottom_edge && auto_height) Box_PlaceVertically(tree, box, PLACE_BOTTOM);
      SetState(tree, box, STATE_SHRANK, false);
      break;
    case BLOCK_CODE_ROOT:
    case BLOCK_CODE_CELL:
      Box_PlaceVertically(tree, box, PLACE_BOTTOM);
      SetW(tree, layer, LAYER_STATE, W(tree, layer, LAYER_STATE) & ~LAYER_BLOCK_WORKING);
      break;
    case BLOCK_CODE_FLOAT_LEFT:
    case BLOCK_CODE_FLOAT_RIGHT:
      if (ClassOf(tree, box) == CLASS_FLOAT_TABLE) Box_PlaceVertically(tree, box, PLACE_BOTTOM);
      break;
    case BLOCK_CODE_POSITIONED:
    case BLOCK_CODE_POSITIONED + 4:
    case BLOCK_CODE_POSITIONED_MARQUEE:
    case BLOCK_CODE_POSITIONED_MARQUEE + 4:
      if (StateOf(tree, box) & STATE_REPLACED) Lay_RepositionBox(tree, box);
      break;
    case 176:  // marquee content
      FitMarqueeToContent(tree, box);
      break;
    default:
      break;
  }
  // Blocks of content (not tables, marquees or replaced content, which
  // are sized their own way).
  const uint8_t layout_class = ClassOf(tree, box);
  const bool content_block =
      !SizedByContent(layout_class) && layout_class != CLASS_FLOW_TABLE &&
      layout_class != CLASS_FLOAT_TABLE && layout_class != CLASS_POSITIONED_TABLE &&
      layout_class != CLASS_FLOW_MARQUEE && !(StateOf(tree, box) & STATE_REPLACED);
  switch (code) {
    case BLOCK_CODE_BLOCK:
    case BLOCK_CODE_FLOAT_LEFT:
    case BLOCK_CODE_FLOAT_RIGHT:
    case BLOCK_CODE_POSITIONED:
    case BLOCK_CODE_POSITIONED + 4:
      if (content_block && !LimitAutoHeight(tree, box, code == BLOCK_CODE_BLOCK)) return 0;
      break;
    default:
      break;
  }
  if (Box_GetStyle0(tree, box)->value[S0_EXTRA_HEIGHT] >= 0 && !(StateOf(tree, box) & STATE_CLIPS))
    Box_PropagateHeight(tree, box);
  if (!AddOverflowToParent(tree, box)) return 0;
  if (StateOf(tree, box) & STATE_POSITIONED_INSIDE) {
    for (CellRef at = FirstChild(tree, box); at && Kind(tree, at) == BOX_KIND_LAYER_REF;
         at = Links(tree, at)->next) {
      CellRef positioned = Box_GetRef(tree, at, 1);
      CellRef flow = positioned ? FlowOf(tree, positioned) : 0;
      if (flow && (W(tree, flow, GROUP_TYPE) & FLOW_DEPENDS_ON_CONTAINER))
        SetMarks(tree, positioned, LAYER_REFORMAT_ALL);
    }
  }
  return 1;
}

// Closes a flow: its first block grows by the clearance floats still need
// below it; an absolute or fixed flow is placed against right and bottom.
void LeaveFlow(RenderTree* tree, CellRef flow) {
  CellRef first = FirstChild(tree, flow);
  while (first && Kind(tree, first) != BOX_KIND_BLOCK) first = Links(tree, first)->next;
  if (!first) return;
  int32_t bottom = Sat(static_cast<int64_t>(W(tree, first, BLOCK_Y)) + W(tree, first, BLOCK_HEIGHT));
  int32_t clearance = Box_Clearance(tree, flow, bottom, CSS_KW_BOTH);
  if (clearance > 0) SetW(tree, first, BLOCK_HEIGHT, Sat(static_cast<int64_t>(W(tree, first, BLOCK_HEIGHT)) + clearance));
  int32_t kind = W(tree, flow, GROUP_TYPE) & FLOW_KIND_MASK;
  if (kind == FLOW_ABSOLUTE || kind == FLOW_FIXED) Lay_PlaceFromRightBottom(tree, flow);
}

// Formats the lines of a container: 1, 0 on lack of memory.
int EnterContainer(RenderTree* tree, CellRef layer, CellRef container, bool resuming,
                   Slice* slice) {
  if (!resuming) Box_SizeLineContainer(tree, container);
  if (g_formatters && g_formatters->formatLines) {
    InlineFormatOptions* options = &slice->lines;
    options->sliced = slice->budget == kUnlimited ? 0 : resuming ? 2 : 1;
    options->msLeft = slice->budget == kUnlimited ? -1 : slice->Left();
    options->extentLeft = options->extentRight = 0;
    options->overflowLeft = options->overflowRight = 0;
    options->overhangTop = options->overhangBottom = 0;
    if (!g_formatters->formatLines(tree, container, options)) return 0;
    if (W(tree, layer, LAYER_PAUSED_LINES)) return 1;
    int32_t x = W(tree, container, CONT_X);
    Box_PropagateOverflow(tree, container, W(tree, container, CONT_HEIGHT),
                          x + std::min(options->extentLeft, 0),
                          x + std::max(options->extentRight, 0));
    CellRef block = Parent(tree, container);
    if (block && Kind(tree, block) == BOX_KIND_BLOCK) {
      if (options->overflowRight > 0 && !Box_RaiseExtent0(tree, block, options->overflowRight)) return 0;
      if (options->overflowLeft > 0 && !Box_RaiseExtent1(tree, block, options->overflowLeft)) return 0;
      // Inline borders past the lines: painted there, and a table cell
      // grows by what reaches below its last line. Below, only what passes
      // the block's own bottom padding and border counts, and only from
      // its last container.
      if (options->overhangBottom > 0 && Links(tree, container)->next == 0) {
        const int32_t* v = Box_GetStyle0(tree, block)->value;
        const int64_t below = int64_t{options->overhangBottom} - v[S0_PADDING_BOTTOM] - v[S0_BORDER_BOTTOM];
        if (below > 0 && !Box_RaiseExtent2(tree, block, Sat(below))) return 0;
      }
      if (options->overhangTop > 0 && !Box_RaiseExtent3(tree, block, options->overhangTop)) return 0;
    }
  }
  // A container whose last line was left open for more text is formatted
  // again (from there) when it grows or the document is complete.
  if (tree->inlineResume.container != container)
    SetW(tree, container, CONT_FLAGS, W(tree, container, CONT_FLAGS) | kContainerDone);
  return 1;
}

int Step(RenderTree* tree, CellRef layer, CellRef node, int edge, bool resuming, Slice* slice,
         bool* skip, CellRef* past);

// Where a walk goes after `node` at `edge` (1 entering, 0 leaving): into
// its first child unless `skip`, on to `past` or out of the box itself
// once entered; after leaving, to the next sibling or out of the parent,
// and nowhere (0) after leaving `top`. *next_edge gets the edge there.
CellRef NextInWalk(const RenderTree* tree, CellRef node, int edge, bool skip, CellRef past,
                   CellRef top, int* next_edge) {
  *next_edge = 0;
  if (edge == 1) {
    if (CellRef child = skip ? 0 : FirstChild(tree, node)) {
      *next_edge = 1;
      return child;
    }
    return past ? past : node;
  }
  if (node == top) return 0;
  if (CellRef sibling = Links(tree, node)->next) {
    *next_edge = 1;
    return sibling;
  }
  return Parent(tree, node);
}

// Set while a marquee's content is walked whole: marquees nested in it are
// walked on the way (no time limit applies to them either).
thread_local bool g_in_marquee = false;

// Measures a marquee's content and lays it out whole, whatever the slice
// has left: a marquee moves as one piece and is never shown half formatted.
// 1, 0 on lack of memory.
int WalkMarqueeWhole(RenderTree* tree, CellRef layer, CellRef marquee) {
  if (!Lay_MeasureMarquee(tree, marquee)) return 0;
  CellRef node = FirstChild(tree, marquee);
  if (!node) return 1;
  g_in_marquee = true;
  Slice whole;
  whole.start = Port_GetEngineTicks();
  int edge = 1;
  int ok = 1;
  while (node) {
    bool skip = false;
    CellRef past = 0;
    if (!Step(tree, layer, node, edge, false, &whole, &skip, &past)) {
      ok = 0;
      break;
    }
    int next_edge = 0;
    const CellRef next = NextInWalk(tree, node, edge, skip, past, marquee, &next_edge);
    node = next == marquee ? 0 : next;  // the marquee itself is left by the caller's walk
    edge = next_edge;
  }
  g_in_marquee = false;
  return ok;
}

// A table met by a walk with a time limit is measured across slices: its
// measure goes on from where the last slice stopped it, and the walk stays
// at the table until it is done. Within a marquee, without a time limit,
// and for a table inside the one being measured (measured with it) the
// measure is whole.
int EnterTable(RenderTree* tree, CellRef layer, CellRef table, Slice* slice) {
  const CellRef measured = Box_GetRef(tree, layer, LAYER_MEASURED_TABLE);
  if (slice->budget == kUnlimited || g_in_marquee || (measured && measured != table))
    return Lay_EnterTable(tree, table);
  Box_SetRef(tree, layer, LAYER_MEASURED_TABLE, table);
  const int entered = Lay_EnterTable(tree, table, slice->Left());
  if (entered == 2) slice->tablePaused = true;
  return entered == 0 ? 0 : 1;
}

// One event of a walk. *skip asks not to enter the box's children; *past,
// when set, names a later sibling the walk leaves next, having passed by
// the boxes between (they ask for nothing).
int Step(RenderTree* tree, CellRef layer, CellRef node, int edge, bool resuming, Slice* slice,
         bool* skip, CellRef* past) {
  *skip = false;
  *past = 0;
  switch (Kind(tree, node)) {
    case BOX_KIND_CONTAINER:
      if (edge != 1) return 1;
      if (!EnterContainer(tree, layer, node, resuming, slice)) return 0;
      *skip = true;
      return 1;
    case BOX_KIND_BLOCK:
      if (edge == 1) return EnterBlock(tree, node);
      return LeaveBlock(tree, layer, node);
    case BOX_KIND_GROUP:
      if (edge == 1) ResetBands(tree, node);
      else LeaveFlow(tree, node);
      return 1;
    case BOX_KIND_CELL:
      // A cell whose content and width did not change keeps its lines: the
      // table is walked whole, but rows that arrive lay out only their own
      // cells (and the cells of columns whose width changed).
      if (edge == 1) {
        if (Lay_KeepsCellContent(tree, node)) *skip = true;
        else Lay_NoteCellLaidOut(tree, node);
      }
      return 1;
    case KIND_ROW:
      // A row whose cells all kept their content in the last walk and did
      // not change since is passed by whole, and so are the rows like it
      // that follow.
      if (edge == 1 && Lay_WalkPassesRow(tree, node)) {
        *skip = true;
        CellRef last = node;
        for (CellRef next = Links(tree, last)->next;
             next && Kind(tree, next) == KIND_ROW && Lay_WalkPassesRow(tree, next);
             next = Links(tree, next)->next) {
          last = next;
        }
        if (last != node) *past = last;
      }
      return 1;
    case BOX_KIND_TABLE: {
      // Measured and given its column widths on entry; its cells' flows are
      // formatted at those widths on the way through; rows on leaving.
      if (edge == 1) return EnterTable(tree, layer, node, slice);
      const int laid = Lay_LayoutTableRows(tree, node);
      if (Box_GetRef(tree, layer, LAYER_MEASURED_TABLE) == node)
        Box_SetRef(tree, layer, LAYER_MEASURED_TABLE, 0);
      return laid;
    }
    case KIND_MARQUEE:
      // A marquee's content is as wide as it is without wrapping; it is
      // laid out whole on entry, and its page record learns its new size
      // on leaving.
      if (edge != 1) {
        if (CellRef outer = Parent(tree, node))
          Lay_PageRefreshMarquee(tree, Box_GetRef(tree, outer, BLOCK_ELEMENT));
        return 1;
      }
      if (g_in_marquee) return Lay_MeasureMarquee(tree, node);
      *skip = true;
      return WalkMarqueeWhole(tree, layer, node);
    case BOX_KIND_BAND_LIST:
      *skip = true;
      return 1;
    default:
      return 1;
  }
}

// The sliced walk over a layer's flow from its cursor.
WalkResult WalkFlow(RenderTree* tree, CellRef layer, Slice* slice, CellRef* out_failed) {
  CellRef flow = FlowOf(tree, layer);
  SetCurrentLayer(tree, layer);
  WalkResult result = WALK_DONE;
  for (;;) {
    CellRef paused = Box_GetRef(tree, layer, LAYER_PAUSED_LINES);
    CellRef node = paused ? paused : Box_GetRef(tree, layer, LAYER_CURSOR);
    if (!node || !flow) break;
    int edge = paused ? 1 : W(tree, layer, LAYER_CURSOR_EDGE);
    SetW(tree, layer, LAYER_PAUSED_LINES, 0);
    bool skip = false;
    CellRef past = 0;
    if (!Step(tree, layer, node, edge, paused != 0, slice, &skip, &past)) {
      *out_failed = node;
      result = WALK_FAILED;
      break;
    }
    slice->formatted = true;
    slice->lines.formatted = 1;
    if (W(tree, layer, LAYER_PAUSED_LINES) || slice->tablePaused) {
      // The walk stays at the box: its next slice goes on with it.
      slice->tablePaused = false;
      result = WALK_TIME_UP;
      break;
    }
    int next_edge = 0;
    const CellRef next = NextInWalk(tree, node, edge, skip, past, flow, &next_edge);
    Box_SetRef(tree, layer, LAYER_CURSOR, next);
    SetW(tree, layer, LAYER_CURSOR_EDGE, next_edge);
    if (!next) {
      SetW(tree, layer, LAYER_STATE, W(tree, layer, LAYER_STATE) & ~LAYER_WALK_WHOLE);
      break;
    }
    if (slice->Expired()) {
      result = WALK_TIME_UP;
      break;
    }
  }
  SetCurrentLayer(tree, 0);
  return result;
}

// The walk, with the content bottoms of wide blocks kept and automatic
// heights held while it runs.
WalkResult Walk(RenderTree* tree, CellRef layer, Slice* slice, CellRef* out_failed) {
  Box_BeginBottomWalk(tree);
  const bool holds = Box_BeginHeldHeights(tree);
  WalkResult result = WalkFlow(tree, layer, slice, out_failed);
  // The held blocks enclose where the walk stopped (or failed).
  if (holds) {
    CellRef at = result == WALK_FAILED ? *out_failed : Box_GetRef(tree, layer, LAYER_PAUSED_LINES);
    if (!at) at = Box_GetRef(tree, layer, LAYER_CURSOR);
    Box_EndHeldHeights(tree, at);
  }
  Box_EndBottomWalk(tree);
  return result;
}

void AbortFrom(RenderTree* tree, CellRef root) {
  if (!root || (Kind(tree, root) != BOX_KIND_LAYER && Kind(tree, root) != BOX_KIND_FLOAT_LAYER))
    return;
  NoteWalkedWhole(tree);
  tree->inlineResume = InlineResume{};  // an open paragraph is laid out whole next time
  for (CellRef layer = root; layer; layer = NextLayer(tree, layer)) {
    if (layer != root && !Box_IsDescendantOf(tree, root, layer)) break;
    ResetState(tree, layer);
  }
  SetCurrentLayer(tree, 0);
}

void RequestReformatImpl(RenderTree* tree) {
  tree->flags |= RT_REFORMAT;
  const LayoutPageOps* ops = Page_LayoutOps();
  if (ops && ops->dropImageFramesOutside) ops->dropImageFramesOutside(tree);
}

void AbortImpl(RenderTree* tree, CellRef root_box) {
  AbortFrom(tree, root_box);
}

void OffsetInParentImpl(RenderTree* tree, CellRef box, int32_t* x, int32_t* y) {
  int wx = -1, wy = -1;
  switch (Kind(tree, box)) {
    case BOX_KIND_BLOCK: wx = BLOCK_X; wy = BLOCK_Y; break;
    case BOX_KIND_TABLE:
    case KIND_CAPTION:
    case BOX_KIND_CONTAINER: wx = TABLE_X; wy = TABLE_Y; break;
    case BOX_KIND_CELL: wx = CELL_X; wy = CELL_Y; break;
    default: return;
  }
  if (x) *x = Sat(static_cast<int64_t>(*x) + W(tree, box, wx));
  if (y) *y = Sat(static_cast<int64_t>(*y) + W(tree, box, wy));
}

void OffsetInFlowImpl(RenderTree* tree, CellRef box, int32_t* x, int32_t* y) {
  for (CellRef at = box; at && Kind(tree, at) != BOX_KIND_GROUP; at = Parent(tree, at))
    OffsetInParentImpl(tree, at, x, y);
}

// Fails the running slice for good: the heap could not hold what the walk
// needed, and a walk tried again would fail again on every slice. Every
// cursor and mark goes, so the page keeps what was laid out and the engine
// goes idle; the user hears of the lack of memory. A later change of the
// page (more content, a new width) formats it again.
void FailSlice(RenderTree* tree) {
  AbortFrom(tree, tree->rootBox);
  for (CellRef layer = tree->rootBox; layer; layer = NextLayer(tree, layer)) {
    ClearNeverFormatted(tree, layer);
    SetW(tree, layer, LAYER_STATE, W(tree, layer, LAYER_STATE) & ~static_cast<int32_t>(LAYER_MARKS));
  }
  // Passes without work may sleep now, as after a finished document: a
  // later change of the page brings formatting back.
  RequestReformatImpl(tree);
  const LayoutPageOps* ops = Page_LayoutOps();
  if (ops && ops->postLowMemoryNotice) ops->postLowMemoryNotice(tree);
}

void AfterPass(RenderTree* tree) {
  // Beside the root layer, layers place boxes by anchors and floats narrow
  // lines anywhere: no place in the root layer tells what moved.
  if (tree->rootBox && NextLayer(tree, tree->rootBox, true)) NoteWalkedWhole(tree);
  Lay_ComputeDocumentExtent(tree);
  const LayoutPageOps* ops = Page_LayoutOps();
  if (ops && ops->viewDisplayed && ops->viewDisplayed(tree) && ops->afterFormat) ops->afterFormat(tree);
  // A place the page did not take is not kept: the boxes it names may go
  // before the next pass.
  if (tree->walkedFrom) {
    tree->walkedFrom = 0;
    NoteWalkedWhole(tree);
  }
}

// While the document's build keeps taking in new content, what it added
// below the visible area waits for the next pass, so that one walk and one
// after-pass serve many steps of the build instead of one each: nothing on
// the screen changes meanwhile. The wait ends when the build has caught up
// with its input or finished, and at the latest kBatchMs after the last pass
// that formatted, so that the document's extent follows a long load. Only a
// plain flow waits: one layer, no paragraph or table resumed across slices,
// a view that has reached its initial position.
constexpr uint32_t kBatchMs = 500;
// A pass may cost in proportion to the whole page rather than to what was
// added: a chain of blocks that nothing closes is left block by block on
// every walk. Formatted after every step of the build, such a page costs
// the square of its size, and the more so the slower the machine (its
// build takes more steps). After a pass that took long, what follows waits
// kPaceFactor times as long as that pass took, wherever it lies and before
// the view has reached its initial position too (unless a walk cut short
// goes on with nothing new): formatting then takes at most a fifth of the
// load's time, however long each pass becomes. A pass takes long when that
// wait would pass kLongPause, the engine's own slice: a quicker one takes
// less than a quarter of a step of the build anyway.
constexpr uint32_t kPaceFactor = 4;
constexpr uint32_t kLongPause = 100;

// The tree's layout word holds the engine ms until which new content may
// wait (0 after set-up: long ago; to the ms but for its lowest bit), that
// bit set when the last pass took long. A due time further ahead than any pause is one the clock has
// wrapped past.
constexpr uint32_t kLongestPause = 3600u * 1000u;
void NoteFormatted(RenderTree* tree, uint32_t start, uint32_t end) {
  const uint32_t cost = end - start;
  const uint32_t paced = cost > kLongestPause / kPaceFactor ? kLongestPause : cost * kPaceFactor;
  const uint32_t took_long = paced > kLongPause ? 1 : 0;
  tree->layoutWord = static_cast<int32_t>(((start + std::max(paced, kBatchMs)) & ~1u) | took_long);
}
bool PausedAfterFormat(const RenderTree* tree, uint32_t now) {
  const uint32_t ahead = (static_cast<uint32_t>(tree->layoutWord) & ~1u) - now;
  return ahead > 0 && ahead <= kLongestPause;
}
bool LastPassTookLong(const RenderTree* tree) {
  return (tree->layoutWord & 1) != 0;
}

// `resuming`: the layer's walk was cut short by the last pass, and nothing
// has changed since.
bool WaitsForMoreInput(const RenderTree* tree, CellRef layer, const LayoutViewGeometry& g,
                       uint32_t now, bool resuming) {
  if (!(tree->flags & RT_INPUT_FLOWING) || (tree->flags & RT_RELAYOUT)) return false;
  if (!PausedAfterFormat(tree, now)) return false;
  if (layer != tree->rootBox || NextLayer(tree, layer, true)) return false;
  if (Box_GetRef(tree, layer, LAYER_PAUSED_LINES) || Box_GetRef(tree, layer, LAYER_MEASURED_TABLE))
    return false;
  if (LastPassTookLong(tree) && !resuming) return true;
  const LayoutPageOps* ops = Page_LayoutOps();
  if (!ops || !ops->viewSettled || !ops->viewSettled(tree)) return false;
  int32_t position = W(tree, layer, LAYER_REFORMAT_Y);
  if (position == INT32_MAX) position = g.documentHeight;
  return static_cast<int64_t>(g.scrollY) + g.visibleHeight < position;
}

// Anchor climbs one offset walk may make. Each anchored group may start two
// (one an axis), so hostile anchor chains would otherwise take exponential
// time; past the budget a box counts as moving, as past the depth limit.
constexpr int32_t kClimbBudget = 4096;

int32_t Climb(RenderTree* tree, CellRef box, int32_t* x, int32_t* y, int depth, int32_t* budget) {
  if (--*budget < 0) return LAY_POSITION_MOVES;
  int32_t result = 0;
  auto add = [](int32_t* to, int32_t value) {
    if (to) *to = Sat(static_cast<int64_t>(*to) + value);
  };
  for (CellRef at = box; at;) {
    uint32_t kind = Kind(tree, at);
    switch (kind) {
      case BOX_KIND_LAYER:
      case BOX_KIND_FLOAT_LAYER:
        return result;
      case BOX_KIND_BLOCK:
        add(x, W(tree, at, BLOCK_X));
        add(y, W(tree, at, BLOCK_Y));
        if (StateOf(tree, at) & STATE_RELATIVE) {
          const int32_t* p = Box_GetStyle1(tree, at)->value;
          add(x, p[S1_RELATIVE_LEFT]);
          add(y, p[S1_RELATIVE_TOP]);
        }
        if (StateOf(tree, at) & STATE_CLIPS) result |= LAY_POSITION_MOVES;
        break;
      case BOX_KIND_TABLE:
      case KIND_CAPTION:
      case BOX_KIND_CONTAINER:
        add(x, W(tree, at, TABLE_X));
        add(y, W(tree, at, TABLE_Y));
        break;
      case BOX_KIND_CELL:
        add(x, W(tree, at, CELL_X));
        add(y, W(tree, at, CELL_Y));
        break;
      case BOX_KIND_GROUP: {
        int32_t flow_kind = W(tree, at, GROUP_TYPE) & FLOW_KIND_MASK;
        add(x, W(tree, at, GROUP_X));
        add(y, W(tree, at, GROUP_Y));
        CellRef anchor = Box_GetRef(tree, at, GROUP_CONTAINING);
        CellRef anchor_x = Box_GetRef(tree, at, GROUP_STATIC_X_LINE);
        CellRef anchor_y = Box_GetRef(tree, at, GROUP_STATIC_Y_LINE);
        if (flow_kind == FLOW_FIXED) {
          LayoutViewGeometry g = ViewGeometry(tree);
          result |= LAY_POSITION_FIXED;
          if (anchor_x && anchor_x == anchor_y && depth < kMaxAnchorDepth) {
            return result | Climb(tree, anchor_x, x, y, depth + 1, budget);
          }
          if (anchor_x && depth < kMaxAnchorDepth) result |= Climb(tree, anchor_x, x, nullptr, depth + 1, budget);
          else add(x, g.scrollX);
          if (anchor_y && depth < kMaxAnchorDepth) result |= Climb(tree, anchor_y, nullptr, y, depth + 1, budget);
          else add(y, g.scrollY);
          return result;
        }
        if (anchor || anchor_x || anchor_y) {
          if (depth >= kMaxAnchorDepth) return result | LAY_POSITION_MOVES;
          CellRef from_x = anchor_x ? anchor_x : anchor;
          CellRef from_y = anchor_y ? anchor_y : anchor;
          // One climb serves both axes when they share their anchor.
          if (from_x && from_x == from_y) return result | Climb(tree, from_x, x, y, depth + 1, budget);
          if (from_x) result |= Climb(tree, from_x, x, nullptr, depth + 1, budget);
          if (from_y) result |= Climb(tree, from_y, nullptr, y, depth + 1, budget);
          return result;
        }
        if (flow_kind == FLOW_MARQUEE) result |= LAY_POSITION_MOVES;
        break;
      }
      default:
        break;
    }
    at = Parent(tree, at);
  }
  return result;
}

// The box standing for an element: its own, or the nearest ancestor
// element's; an element mark stands for its content box.
CellRef ElementBox(const RenderTree* tree, CellRef element) {
  for (CellRef at = element; at && Kind(tree, at) == BOX_KIND_ELEMENT; at = Parent(tree, at)) {
    CellRef box = Box_GetRef(tree, at, ELEM_PRINCIPAL);
    if (!box) continue;
    if (Kind(tree, box) == BOX_KIND_FLOW) {
      box = Box_GetRef(tree, box, FLOW_SHOWN);
      // An inline element shown without boxes: its first content box.
      if (!box) box = Lay_InlineContentBox(tree, at, false);
    }
    if (box) return box;
  }
  return 0;
}

CellRef LayerAbove(const RenderTree* tree, CellRef box) {
  for (CellRef at = box; at; at = Parent(tree, at)) {
    if (Kind(tree, at) == BOX_KIND_LAYER) return at;
  }
  return 0;
}

}  // namespace

void Lay_InstallFormatters(const LayoutFormatters* formatters) {
  g_formatters = formatters;
}

void Lay_AddFormattingHooks(LayoutHooks* hooks) {
  hooks->requestReformat = RequestReformatImpl;
  hooks->offsetInFlow = OffsetInFlowImpl;
  hooks->offsetInParent = OffsetInParentImpl;
  hooks->abortFormatting = AbortImpl;
}

CellRef Lay_CurrentLayer(const RenderTree* tree) {
  return static_cast<CellRef>(tree->pendingCount);
}

int Lay_HasFormatWork(const RenderTree* tree) {
  if (!tree->rootBox || Kind(tree, tree->rootBox) != BOX_KIND_LAYER) return 0;
  for (CellRef layer = tree->rootBox; layer; layer = NextLayer(tree, layer)) {
    if (Box_GetRef(tree, layer, LAYER_CURSOR)) return 1;
    if ((W(tree, layer, LAYER_STATE) & LAYER_MARKS) && FlowOf(tree, layer)) return 1;
  }
  return 0;
}

int Lay_FormatContent(RenderTree* tree) {
  if (tree->flags & RT_FORMAT_SUSPENDED) return 0;
  const LayoutPageOps* ops = Page_LayoutOps();
  if (!ops || !ops->viewDisplayed || !ops->viewDisplayed(tree)) return 1;
  if (!ops->hasDocumentLoad || !ops->hasDocumentLoad(tree)) return 1;
  if (!tree->rootBox) return 0;
  if (Kind(tree, tree->rootBox) != BOX_KIND_LAYER) return 1;
  // Once the document is complete, a line left open for more text is
  // committed.
  CellRef open = tree->inlineResume.container;
  bool complete = (tree->flags & RT_RELAYOUT) ||
                  (tree->document && (tree->document->flags & DOM_TREE_COMPLETE));
  // A container whose lines paused in the last slice is not marked: the walk
  // resumes there and commits the line itself. Marked, it would restart the
  // walk above it, and inside a table at the table's start, each pass.
  if (complete && open) {
    CellRef layer = Kind(tree, open) == BOX_KIND_CONTAINER ? LayerAbove(tree, open) : 0;
    bool paused_there = layer && Box_GetRef(tree, layer, LAYER_PAUSED_LINES) == open;
    if (Kind(tree, open) != BOX_KIND_CONTAINER) tree->inlineResume = InlineResume{};
    else if (!paused_there) Lay_MarkDirtyFrom(tree, open, W(tree, open, CONT_Y));
  }
  bool unlimited = ops->formatsUnlimited && ops->formatsUnlimited(tree);
  if (unlimited && !(tree->flags & RT_RELAYOUT)) return 0;
  bool records = ops->takeRecordsRequest && ops->takeRecordsRequest(tree);
  // A shared image proportion holds for one pass only.
  tree->imageRatio.newWidth = tree->imageRatio.oldWidth = -1;
  tree->imageRatio.flags &= ~IMAGE_RATIO_RECORD;
  Slice slice;
  slice.start = Port_GetEngineTicks();
  bool awaiting = tree->dirtyCount > 0;
  // A walk the last pass cut short goes on at once unless new content came
  // meanwhile (which may restart it).
  const bool resuming = Box_GetRef(tree, tree->rootBox, LAYER_CURSOR) != 0 &&
                        !(W(tree, tree->rootBox, LAYER_STATE) & LAYER_MARKS);
  int32_t taken = 0;
  CellRef layer = FindWork(tree, &taken);
  if (!layer) {
    if (tree->flags & RT_REFORMAT) {
      if (records) AfterPass(tree);
      return 1;
    }
    if (tree->flags & RT_RELAYOUT) RequestReformatImpl(tree);
    if (awaiting && ops->applyPendingScroll && ops->applyPendingScroll(tree) &&
        ops->refreshAfterClamp)
      ops->refreshAfterClamp(tree);
    if (records) AfterPass(tree);
    return 0;
  }
  LayoutViewGeometry g = ViewGeometry(tree);
  if (!unlimited && !records && WaitsForMoreInput(tree, layer, g, slice.start, resuming))
    return 0;
  const int32_t foreground = tree->settings ? tree->settings->sliceBudgets[0] : 100;
  const int32_t background = tree->settings ? tree->settings->sliceBudgets[1] : 100;
  // Walks of one pass are bounded: layers that keep marking each other
  // cannot hold the engine in one pass.
  for (int walks = 0; layer && walks < kMaxWalksPerPass; ++walks) {
    if (!unlimited) {
      int32_t position = W(tree, layer, LAYER_REFORMAT_Y);
      if (position == INT32_MAX) position = g.documentHeight;
      bool below = static_cast<int64_t>(g.scrollY) + g.visibleHeight < position;
      slice.budget = std::min(slice.budget, below ? background : foreground);
    }
    SetW(tree, layer, LAYER_REFORMAT_Y, INT32_MAX);
    NoteWalkStart(tree, layer);
    CellRef failed = 0;
    WalkResult result = Walk(tree, layer, &slice, &failed);
    if (result == WALK_FAILED) {
      FailSlice(tree);
      AfterPass(tree);
      return 0;
    }
    if (result == WALK_TIME_UP || slice.Left() < 1) break;
    layer = FindWork(tree, &taken);
    if (!layer && (tree->flags & RT_RELAYOUT) && tree->dirtyCount == 0) {
      RequestReformatImpl(tree);
      AfterPass(tree);
      return 0;
    }
  }
  if (slice.formatted || records) AfterPass(tree);
  // The pass's cost counts its after-pass, which may walk the page too.
  if (slice.formatted) NoteFormatted(tree, slice.start, Port_GetEngineTicks());
  return 0;
}

int Lay_FinishFormatPass(RenderTree* tree, const int32_t* options) {
  CellRef root = tree->rootBox;
  if (!root) return 1;
  const LayoutPageOps* ops = Page_LayoutOps();
  // A frameset document is never formatted: its frames are made and loaded
  // once, when its view is shown, by any pass (the sliced step never
  // reaches them, so the end of the document's build must).
  if (Lay_IsFramesetBox(tree, root))
    return ops && ops->viewDisplayed && ops->viewDisplayed(tree) ? Lay_LoadFrameset(tree, root) : 1;
  if (options && options[0] == 1) return 1;
  if (Kind(tree, root) != BOX_KIND_LAYER) return 1;
  NoteWalkedWhole(tree);
  LayoutViewGeometry before = ViewGeometry(tree);
  if (ops && ops->setScroll) ops->setScroll(tree, 0, 0);
  int ok = 1;
  Slice slice;
  slice.start = Port_GetEngineTicks();
  for (CellRef layer = root; layer; layer = NextLayer(tree, layer)) {
    CellRef flow = FlowOf(tree, layer);
    ResetState(tree, layer);
    ClearNeverFormatted(tree, layer);
    SetW(tree, layer, LAYER_STATE,
         (W(tree, layer, LAYER_STATE) & ~(LAYER_REFORMAT_FROM_MARK | LAYER_REFORMAT_ALL)) |
             LAYER_WALK_WHOLE);
    SetW(tree, layer, LAYER_REFORMAT_Y, INT32_MAX);
    if (!flow) continue;
    Box_SetRef(tree, layer, LAYER_CURSOR, flow);
    SetW(tree, layer, LAYER_CURSOR_EDGE, 1);
    CellRef failed = 0;
    if (Walk(tree, layer, &slice, &failed) == WALK_FAILED) {
      FailSlice(tree);
      ok = 0;
      break;
    }
  }
  Lay_ComputeDocumentExtent(tree);
  LayoutViewGeometry after = ViewGeometry(tree);
  int32_t x = before.scrollX, y = before.scrollY;
  if (static_cast<int64_t>(x) + after.visibleWidth > after.documentWidth)
    x = std::max(after.documentWidth - after.visibleWidth, 0);
  if (static_cast<int64_t>(y) + after.visibleHeight > after.documentHeight)
    y = std::max(after.documentHeight - after.visibleHeight, 0);
  if (ops && ops->setScroll) ops->setScroll(tree, x, y);
  if (ops && ops->viewDisplayed && ops->viewDisplayed(tree) && ops->afterFormat) ops->afterFormat(tree);
  return ok;
}

int Lay_TableMeasureUnderWay(const RenderTree* tree) {
  return tree->rootBox && HeldByTableMeasure(tree) ? 1 : 0;
}

int Lay_WalkKeepsTableMeasures(const RenderTree* tree) {
  CellRef layer = Lay_CurrentLayer(tree);
  if (!layer) return 0;
  return (W(tree, layer, LAYER_STATE) & LAYER_WALK_WHOLE) ? 0 : 1;
}

void Lay_MarkDirtyFrom(RenderTree* tree, CellRef box, int32_t y) {
  CellRef layer = LayerAbove(tree, box);
  if (!layer) return;
  for (CellRef at = box; at && at != layer; at = Parent(tree, at)) {
    uint32_t kind = Kind(tree, at);
    if (kind == BOX_KIND_CONTAINER) {
      SetW(tree, at, CONT_FLAGS, W(tree, at, CONT_FLAGS) & ~kContainerDone);
      break;
    }
    if (kind == BOX_KIND_BLOCK) {
      SetState(tree, at, STATE_STARTED, false);
      break;
    }
  }
  SetMarks(tree, layer, LAYER_REFORMAT_FROM_MARK);
  if (y < W(tree, layer, LAYER_REFORMAT_Y)) SetW(tree, layer, LAYER_REFORMAT_Y, y);
}

void Lay_ReformatEnclosingRoot(RenderTree* tree, CellRef element, const int32_t*) {
  CellRef box = ElementBox(tree, element);
  CellRef layer = box ? LayerAbove(tree, box) : 0;
  if (!layer) return;
  SetMarks(tree, layer, LAYER_REFORMAT_ALL);
  for (CellRef child = FirstLayerChild(tree, layer, false); child;
       child = NextLayerSibling(tree, child, false))
    SetMarks(tree, child, LAYER_REFORMAT_ALL);
}

void Lay_AbortFormattingAt(RenderTree* tree, CellRef element) {
  CellRef box = ElementBox(tree, element);
  CellRef layer = box ? LayerAbove(tree, box) : 0;
  if (layer) AbortFrom(tree, layer);
}

int Lay_IsElementFormatted(RenderTree* tree, CellRef element) {
  CellRef box = ElementBox(tree, element);
  if (!box) return 1;
  for (CellRef at = box; at; at = Parent(tree, at)) {
    uint32_t kind = Kind(tree, at);
    if ((kind == BOX_KIND_CONTAINER || kind == BOX_KIND_BLOCK) && !IsDone(tree, at)) return 0;
    if (kind != BOX_KIND_LAYER) continue;
    if (W(tree, at, LAYER_STATE) & (LAYER_REFORMAT_FROM_MARK | LAYER_REFORMAT_ALL)) return 0;
    CellRef cursor = Box_GetRef(tree, at, LAYER_CURSOR);
    if (!cursor) return 1;
    // The walk has passed the box once it has left it.
    int order = Coll_TreeComparePositions(&tree->store, cursor, W(tree, at, LAYER_CURSOR_EDGE), box, 0);
    return order == COLL_TREE_AFTER ? 1 : 0;
  }
  return 1;
}

int32_t Lay_AddAncestorOffsets(RenderTree* tree, CellRef box, int32_t* x, int32_t* y) {
  int32_t budget = kClimbBudget;
  return Climb(tree, box, x, y, 0, &budget);
}

void Lay_ComputeDocumentExtent(RenderTree* tree) {
  int32_t width = 0, height = 0;
  CellRef root = tree->rootBox;
  if (root && Kind(tree, root) == BOX_KIND_LAYER) {
    for (CellRef layer = root; layer; layer = NextLayer(tree, layer, true)) {
      CellRef flow = FlowOf(tree, layer);
      CellRef first = flow ? FirstChild(tree, flow) : 0;
      while (first && Kind(tree, first) != BOX_KIND_BLOCK) first = Links(tree, first)->next;
      if (!first) continue;
      int32_t right = Sat(static_cast<int64_t>(W(tree, first, BLOCK_X)) + W(tree, first, BLOCK_WIDTH) +
                          W(tree, first, BLOCK_MARGIN_RIGHT) + Box_GetExtent(tree, first, 0));
      int32_t bottom = Sat(static_cast<int64_t>(W(tree, first, BLOCK_Y)) + W(tree, first, BLOCK_HEIGHT) +
                           W(tree, first, BLOCK_MARGIN_BOTTOM) + Box_GetExtent(tree, first, 2));
      int32_t budget = kClimbBudget;
      if (Climb(tree, flow, &right, &bottom, 0, &budget) & LAY_POSITION_MOVES) continue;
      width = std::max(width, right);
      height = std::max(height, bottom);
    }
  }
  const LayoutPageOps* ops = Page_LayoutOps();
  if (ops && ops->setDocumentExtent) ops->setDocumentExtent(tree, width, height);
}
