// Content width measurement: one walk of a subtree with enter and leave
// events, a running horizontal offset of the block edges entered and a stack
// of the running values that float and inline-block flows measure apart.
#include "style/layout/content_width.h"

#include <algorithm>
#include <new>
#include <vector>

#include "style/layout/block_layout.h"
#include "style/layout/box_construct.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_grid.h"

using namespace lay;

namespace {

// Nested tables are measured on the way; tables nested deeper than this
// inside the box measured count as empty.
constexpr int kMaxTableDepth = 64;
thread_local int g_table_depth = 0;

struct Running {
  int64_t offset = 0;  // margins, borders and paddings of the blocks entered
  int64_t narrowest = 0, minimum = 0, maximum = 0, total = 0;
};

int32_t Clamp(int64_t v) {
  return Sat(std::max<int64_t>(v, 0));
}

// Horizontal edges of a block: its margins, borders and paddings in pixels,
// and its declared content width (-1 none). A table's wrapper counts only
// its margins (the table adds its own edges); cells and captions keep their
// edges in their own boxes.
void BlockEdges(RenderTree* tree, CellRef block, int64_t* edges, int32_t* width) {
  int32_t code = W(tree, block, BLOCK_CODE);
  CellRef element = Box_GetRef(tree, block, BLOCK_ELEMENT);
  *edges = 0;
  *width = -1;
  if (code == BLOCK_CODE_CELL || code == BLOCK_CODE_TABLE_CONTENT ||
      code == BLOCK_CODE_MARQUEE_CONTENT || code == BLOCK_CODE_ROOT)
    return;
  if (StateOf(tree, block) & STATE_REPLACED) {
    *width = W(tree, block, BLOCK_GIVEN_WIDTH);
  }
  if (!element || !tree->declarations) {
    const int32_t* v = Box_GetStyle0(tree, block)->value;
    *edges = int64_t{v[S0_BORDER_LEFT]} + v[S0_BORDER_RIGHT] + v[S0_PADDING_LEFT] +
             v[S0_PADDING_RIGHT];
    return;
  }
  BoxMetricDecls m;
  CollectMetrics(tree, element, &m);
  auto px = [](const DeclarationRecord& r) -> int64_t { return IsLength(r) ? Num(r) : 0; };
  *edges = px(m.margin[1]) + px(m.margin[3]);
  if (code == BLOCK_CODE_TABLE) return;
  for (int side : {1, 3}) {
    uint8_t style = m.border_style[side].keyword;
    if (style != CSS_KW_NONE && style != CSS_KW_HIDDEN) *edges += std::max<int64_t>(px(m.border_width[side]), 0);
    *edges += px(m.padding[side]);
  }
  if (*width < 0 && IsLength(m.width)) *width = std::max(Num(m.width), 0);
}

// Horizontal edges and content width of a block its measurement step has
// just prepared: its margin words and the borders and paddings of its
// geometry group.
void PreparedEdges(RenderTree* tree, CellRef block, int64_t* edges, int32_t* width) {
  const int32_t* v = Box_GetStyle0(tree, block)->value;
  *edges = int64_t{W(tree, block, BLOCK_MARGIN_LEFT)} + W(tree, block, BLOCK_MARGIN_RIGHT) +
           v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT] + v[S0_PADDING_LEFT] + v[S0_PADDING_RIGHT];
  *width = W(tree, block, BLOCK_GIVEN_WIDTH);
}

void Raise(Running* r, int64_t narrowest, int64_t minimum, int64_t maximum, int64_t total) {
  r->narrowest = std::max(r->narrowest, narrowest);
  r->minimum = std::max(r->minimum, minimum);
  r->maximum = std::max(r->maximum, maximum);
  r->total += total;
}

// The widths of a nested table, measured again (its content may have
// changed since its record was made).
bool TableWidths(RenderTree* tree, CellRef table, int64_t* narrowest, int64_t* minimum,
                 int64_t* maximum) {
  *narrowest = *minimum = *maximum = 0;
  if (g_table_depth >= kMaxTableDepth) return true;
  ++g_table_depth;
  int ok = Lay_MeasureTable(tree, table);
  --g_table_depth;
  if (!ok) return false;
  const TableRecord* record = Lay_TableRecordOf(tree, table);
  if (!record) return true;
  *narrowest = record->narrowest;
  *minimum = record->minimum;
  *maximum = record->maximum;
  return true;
}

struct Saved {
  Running state;
  CellRef group;  // the flow measured apart
};

}  // namespace

namespace {

int MeasureContentWidths(RenderTree* tree, CellRef box, int32_t* maximum, int32_t* minimum,
                         int32_t* total, int32_t* narrowest, bool run_steps) {
  Running run;
  std::vector<Saved> stack;
  std::vector<int64_t> edges;  // per block entered
  CellRef at = box;
  bool entering = true;
  for (;;) {
    bool descend = false;
    if (entering) {
      uint32_t kind = Kind(tree, at);
      switch (kind) {
        case BOX_KIND_TABLE: {
          int64_t n, mn, mx;
          if (!TableWidths(tree, at, &n, &mn, &mx)) return 0;
          Raise(&run, n, mn + run.offset, mx + run.offset, mx + run.offset);
          break;
        }
        case BOX_KIND_GROUP: {
          int32_t flow = W(tree, at, GROUP_TYPE) & FLOW_KIND_MASK;
          if (flow == lay::FLOW_ABSOLUTE || flow == lay::FLOW_FIXED) break;
          if ((flow == lay::FLOW_FLOAT || flow == FLOW_INLINE_BLOCK) && at != box) {
            stack.push_back(Saved{run, at});
            run = Running{};
          }
          descend = true;
          break;
        }
        case BOX_KIND_BLOCK: {
          int64_t e;
          int32_t width;
          // A block still to be formatted takes its measurement step; one
          // already formatted keeps its words (its cell may keep its
          // lines) and is read from its declarations alike.
          int prepared = 1;
          if (run_steps && tree->declarations && Box_GetRef(tree, at, BLOCK_ELEMENT) &&
              !(StateOf(tree, at) & STATE_STARTED)) {
            prepared = Lay_PrepareMeasure(tree, at);
            if (!prepared) return 0;
          }
          if (prepared == 2) PreparedEdges(tree, at, &e, &width);
          else BlockEdges(tree, at, &e, &width);
          edges.push_back(e);
          run.offset += e;
          int64_t candidate = e + std::max(width, 0);
          Raise(&run, 0, candidate, candidate, candidate);
          descend = true;
          break;
        }
        case BOX_KIND_CONTAINER: {
          int32_t n = 0, mn = 0, mx = 0, t = 0;
          // Without a text source the container measures nothing; with one,
          // a failed measure is lack of memory, which fails the whole.
          if (Lay_GetInlineTextSource() == nullptr) {
            n = mn = mx = t = 0;
          } else if (!Lay_MeasureInlineContainer(tree, at, &n, &mn, &mx, &t)) {
            return 0;
          }
          Raise(&run, n, mn + run.offset, mx + run.offset, t + run.offset);
          break;
        }
        case LAY_KIND_MARQUEE:
          descend = at == box;
          break;
        case BOX_KIND_BAND_LIST:
          break;
        default:
          descend = true;
          break;
      }
      if (descend) {
        if (CellRef child = FirstChild(tree, at)) {
          at = child;
          continue;
        }
      }
      // Leaf or skipped: a leave event only for blocks and flows entered.
      if (!descend) {
        entering = false;
        goto next;
      }
      entering = false;
    }
    // Leave events.
    {
      uint32_t kind = Kind(tree, at);
      if (kind == BOX_KIND_BLOCK && !edges.empty()) {
        run.offset -= edges.back();
        edges.pop_back();
      } else if (kind == BOX_KIND_GROUP && !stack.empty() && stack.back().group == at) {
        int32_t flow = W(tree, at, GROUP_TYPE) & FLOW_KIND_MASK;
        CellRef holder = Box_GetRef(tree, at, GROUP_PLACEHOLDER);
        if (holder) {
          uint32_t holder_kind = Kind(tree, holder);
          if (flow == lay::FLOW_FLOAT && holder_kind == BOX_KIND_FLOAT_MARK) {
            SetW(tree, holder, FLOAT_MEASURED_MIN, Clamp(run.minimum));
            SetW(tree, holder, FLOAT_MEASURED_MAX, Clamp(run.maximum));
          } else if (flow == FLOW_INLINE_BLOCK && holder_kind == LAY_KIND_INLINE_BLOCK) {
            SetW(tree, holder, INLINE_BLOCK_MEASURED_MIN, Clamp(run.minimum));
            SetW(tree, holder, INLINE_BLOCK_MEASURED_MAX, Clamp(run.maximum));
          }
        }
        run = stack.back().state;
        stack.pop_back();
      }
    }
  next:
    if (at == box) break;
    if (CellRef sibling = Links(tree, at)->next) {
      at = sibling;
      entering = true;
      continue;
    }
    at = Parent(tree, at);
    if (!at) break;
    entering = false;
  }
  if (maximum) *maximum = std::max(*maximum, Clamp(run.maximum));
  if (minimum) *minimum = std::max(*minimum, Clamp(run.minimum));
  if (total) *total = std::max(*total, Clamp(run.total));
  if (narrowest) *narrowest = std::max(*narrowest, Clamp(run.narrowest));
  return 1;
}

}  // namespace

int Lay_MeasureContentWidths(RenderTree* tree, CellRef box, int32_t* maximum, int32_t* minimum,
                             int32_t* total, int32_t* narrowest, bool run_steps) {
  if (!box) return 1;
  // The walk's stacks grow on the heap: lack of memory there fails the
  // measure like any other.
  try {
    return MeasureContentWidths(tree, box, maximum, minimum, total, narrowest, run_steps);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

CellRef Lay_MarqueeContentBlock(const RenderTree* tree, CellRef marquee) {
  CellRef flow = marquee ? FirstChild(tree, marquee) : 0;
  while (flow && Kind(tree, flow) != BOX_KIND_GROUP) flow = Links(tree, flow)->next;
  CellRef content = flow ? FirstChild(tree, flow) : 0;
  while (content && Kind(tree, content) != BOX_KIND_BLOCK) content = Links(tree, content)->next;
  return content;
}

int Lay_MeasureMarquee(RenderTree* tree, CellRef marquee) {
  int32_t maximum = 0;
  if (!Lay_MeasureContentWidths(tree, marquee, &maximum, nullptr, nullptr, nullptr, true)) return 0;
  const CellRef content = Lay_MarqueeContentBlock(tree, marquee);
  // Its width is known now: what it holds is laid out at that width.
  if (content) {
    SetW(tree, content, BLOCK_GIVEN_WIDTH, maximum);
    SetState(tree, content, STATE_CONTENT_SIZED, false);
  }
  return 1;
}
