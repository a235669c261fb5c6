// Line formatting of a line container (see inline_format.h).
#include "style/layout/inline_format.h"

#include <algorithm>
#include <vector>

#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/layout/layout_common.h"
#include "style/layout/line_boxes.h"

namespace {

using namespace lay;

const InlineTextSource* g_source = nullptr;

// Clear keywords of a forced break as box construction stores them.
enum : uint16_t { CLEAR_KW_NONE = 82, CLEAR_KW_LEFT = 63, CLEAR_KW_RIGHT = 97, CLEAR_KW_BOTH = 17 };
enum : int { BREAK_CLEAR = 2, EDGE_WIDTH = 4, ATOMIC_OUTER_WIDTH = 4, ATOMIC_OUTER_HEIGHT = 5 };
constexpr int32_t kFormatted = 4;  // container flag: formatted by line formatting
constexpr uint32_t kKindLine = 38;

uint8_t ClearOf(int32_t word) {
  switch (static_cast<uint16_t>(word)) {
    case CLEAR_KW_LEFT: return CLEAR_LEFT;
    case CLEAR_KW_RIGHT: return CLEAR_RIGHT;
    case CLEAR_KW_BOTH: return CLEAR_BOTH;
    default: return CLEAR_NONE;
  }
}

bool IsAtomic(uint32_t kind) {
  return kind == 7 || kind == 23 || kind == 24 || kind == 25 || kind == 34;
}

// Frees a run's fragments but the last, which gets the run's whole text.
CellRef ResetRun(RenderTree* tree, CellRef run) {
  CellRef keep = 0;
  for (CellRef c = FirstChild(tree, run); c;) {
    CellRef next = Links(tree, c)->next;
    if (next) Box_FreeSubtree(tree, c); else keep = c;
    c = next;
  }
  if (keep) {
    SetW(tree, keep, FRAG_START, W(tree, run, RUN_START));
    SetW(tree, keep, FRAG_LENGTH, W(tree, run, RUN_LENGTH));
  }
  return keep;
}

struct Gathered {
  std::vector<InlineItem> items;
  std::vector<CellRef> boxes;     // the box of each item
  std::vector<CellRef> elements;  // element id -> the element's flow
};

constexpr uint32_t kKindSpanEnd = 32;  // an element open at the line start ends on it
constexpr uint32_t kKindSpan = 33;     // an element covers the whole line
enum : int { SPAN_TARGET = 1, SPAN_LINE = 2, SPAN_Y = 3 };

int32_t ElementId(Gathered* g, CellRef flow) {
  for (size_t i = 0; i < g->elements.size(); i++) {
    if (g->elements[i] == flow) return static_cast<int32_t>(i);
  }
  g->elements.push_back(flow);
  return static_cast<int32_t>(g->elements.size() - 1);
}

void Gather(RenderTree* tree, CellRef container, Gathered* g) {
  for (CellRef c = FirstChild(tree, container), next = 0; c; c = next) {
    next = Links(tree, c)->next;
    uint32_t kind = Kind(tree, c);
    if (kind == kKindSpan || kind == kKindSpanEnd) {  // the last format's spans
      Box_FreeSubtree(tree, c);
      continue;
    }
    InlineItem it = {};
    it.element = -1;
    if (kind == BOX_KIND_TEXT_RUN) {
      if (!ResetRun(tree, c)) continue;
      uint32_t sub = Box_Type(tree, c)->subkind;
      it.kind = sub == 1 ? ITEM_NBSP_RUN : sub == 2 ? ITEM_SOFT_HYPHEN : ITEM_TEXT;
      it.start = W(tree, c, RUN_START);
      it.length = W(tree, c, RUN_LENGTH);
      it.font = g_source->fontOf ? g_source->fontOf(tree, c) : nullptr;
    } else if (IsAtomic(kind)) {
      it.kind = ITEM_ATOMIC;
      it.width = std::max(W(tree, c, ATOMIC_OUTER_WIDTH), 0);
      it.height = std::max(W(tree, c, ATOMIC_OUTER_HEIGHT), 0);
    } else if (kind == BOX_KIND_INLINE_BOX || kind == BOX_KIND_INLINE_END) {
      it.kind = kind == BOX_KIND_INLINE_BOX ? ITEM_INLINE_START : ITEM_INLINE_END;
      it.width = W(tree, c, EDGE_WIDTH);
      it.element = ElementId(g, Box_GetRef(tree, c, INLINE_FLOW));
    } else if (kind == BOX_KIND_LINE_BREAK) {
      it.kind = ITEM_LINE_BREAK;
      it.clear = ClearOf(W(tree, c, BREAK_CLEAR));
    } else {
      continue;
    }
    g->items.push_back(it);
    g->boxes.push_back(c);
  }
}

struct HeightContext {
  const Gathered* g;
  int32_t fallback;
};

// A line is as tall as its tallest text font or atomic item.
int32_t LineHeightOf(void* context, const LineLayout& layout, const LineOut& line) {
  auto* h = static_cast<HeightContext*>(context);
  int32_t height = 0;
  for (int32_t k = 0; k < line.pieceCount; k++) {
    const InlineItem& it = h->g->items[layout.pieces[static_cast<size_t>(line.firstPiece + k)].item];
    if (it.kind <= ITEM_SOFT_HYPHEN && it.font) height = std::max(height, it.font->ascent + it.font->descent);
    if (it.kind == ITEM_ATOMIC) height = std::max(height, it.height);
  }
  return height ? height : h->fallback;
}

// The float bands of the container's flow, relative to the container.
struct FlowBands {
  RenderTree* tree;
  CellRef group;
  int32_t ox, oy;  // the container's origin in the flow
  int32_t limit;   // the width limit

  static void At(void* c, int32_t y, int32_t* left, int32_t* right) {
    auto* b = static_cast<FlowBands*>(c);
    int32_t l = BOX_LOWEST, r = BOX_HIGHEST;
    Box_BandAt(b->tree, b->group, Sat(int64_t{b->oy} + y), &l, &r);
    *left = l == BOX_LOWEST ? 0 : Sat(int64_t{l} - b->ox);
    *right = r == BOX_HIGHEST ? b->limit : Sat(int64_t{r} - b->ox);
  }
  static int32_t Below(void* c, int32_t y) {
    auto* b = static_cast<FlowBands*>(c);
    int32_t at = Sat(int64_t{b->oy} + y);
    CellRef band = Box_BandContaining(b->tree, b->group, at);
    CellRef next = band ? Links(b->tree, band)->next : 0;
    if (!next) return 0;
    return std::max(W(b->tree, next, BAND_TOP) - at, 0);
  }
  static int32_t Clearance(void* c, int32_t y, uint8_t clear) {
    auto* b = static_cast<FlowBands*>(c);
    static const int32_t kCodes[] = {CLEAR_KW_NONE, CLEAR_KW_LEFT, CLEAR_KW_RIGHT, CLEAR_KW_BOTH};
    return Box_Clearance(b->tree, b->group, Sat(int64_t{b->oy} + y), kCodes[clear & 3]);
  }
};

void FreeLines(RenderTree* tree, CellRef list) {
  for (CellRef c = FirstChild(tree, list); c;) {
    CellRef next = Links(tree, c)->next;
    if (Kind(tree, c) == kKindLine) Box_FreeSubtree(tree, c);
    c = next;
  }
}

// A span of an element open at the line's start, inserted before the line's
// first item (the outermost first): 0 out of memory.
int MakeSpan(RenderTree* tree, const Gathered& g, const LineLayout& layout, const LineOut& line,
             const LineSpan& span, CellRef lineBox, CellRef first, CellRef* firstSpan) {
  CellRef made = 0;
  if (span.kind == SPAN_END) {
    CellRef end = 0;
    for (int32_t k = 0; k < line.pieceCount && !end; k++) {
      int32_t item = layout.pieces[static_cast<size_t>(line.firstPiece + k)].item;
      const InlineItem& it = g.items[static_cast<size_t>(item)];
      if (it.kind == ITEM_INLINE_END && it.element == span.element) end = g.boxes[static_cast<size_t>(item)];
    }
    made = Box_NewKind32(tree, static_cast<BoxWord>(end));
  } else {
    made = Box_NewKind33(tree, static_cast<BoxWord>(g.elements[static_cast<size_t>(span.element)]));
    if (made) {
      Box_SetRef(tree, made, SPAN_LINE, lineBox);
      SetW(tree, made, SPAN_Y, 0);
    }
  }
  if (!made) return 0;
  // Spans keep document order: each goes after the spans already made.
  CellRef parent = Parent(tree, first);
  if (!Coll_TreeInsertBefore(&tree->store, parent, first, made)) {
    Box_FreeSubtree(tree, made);
    return 0;
  }
  if (!*firstSpan) *firstSpan = made;
  return 1;
}

// Writes the pieces of the lines into the boxes: 0 out of memory.
int Place(RenderTree* tree, CellRef container, const Gathered& g, const LineLayout& layout,
          uint8_t align) {
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (list) FreeLines(tree, list);
  std::vector<CellRef> lastFragment(g.boxes.size(), 0);
  std::vector<LineSpan> spans =
      Lay_LineSpans(g.items.data(), static_cast<int32_t>(g.items.size()), layout);
  size_t nextSpan = 0;
  for (const LineOut& line : layout.lines) {
    int32_t height = 0;
    CellRef first = 0, last = 0;
    int32_t shift = Lay_AlignShift(align, line.available, line.width);
    for (int32_t k = 0; k < line.pieceCount; k++) {
      const LinePiece& p = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
      const InlineItem& it = g.items[static_cast<size_t>(p.item)];
      CellRef box = g.boxes[static_cast<size_t>(p.item)];
      int32_t x = line.x + shift + p.x;
      if (it.kind <= ITEM_SOFT_HYPHEN) {
        CellRef frag = lastFragment[static_cast<size_t>(p.item)];
        if (!frag) {
          frag = FirstChild(tree, box);
        } else {
          CellRef made = Box_NewKind22(tree, p.start, p.length);
          if (!made || !Coll_TreeInsertBefore(&tree->store, box, 0, made)) {
            if (made) Box_FreeSubtree(tree, made);
            return 0;
          }
          frag = made;
        }
        lastFragment[static_cast<size_t>(p.item)] = frag;
        int32_t h = it.font ? it.font->ascent + it.font->descent : 0;
        SetW(tree, frag, FRAG_START, p.start);
        SetW(tree, frag, FRAG_LENGTH, p.length);
        SetW(tree, frag, FRAG_X, x);
        SetW(tree, frag, FRAG_Y, line.y);
        SetW(tree, frag, FRAG_WIDTH, p.width);
        SetW(tree, frag, FRAG_HEIGHT, h);
        box = frag;
      } else {
        SetW(tree, box, OBJ_X, x);
        SetW(tree, box, OBJ_Y, line.y);
      }
      if (!first) first = box;
      last = box;
    }
    size_t index = static_cast<size_t>(&line - layout.lines.data());
    int32_t next = index + 1 < layout.lines.size() ? layout.lines[index + 1].y : line.y;
    height = std::max(next - line.y, 0);
    if (!list) continue;
    BoxWord draft[7] = {0, line.x + shift, line.y, line.width, height, static_cast<BoxWord>(first),
                        static_cast<BoxWord>(last)};
    CellRef lineBox = Box_NewKind38(tree, draft);
    if (!lineBox || !Coll_TreeInsertBefore(&tree->store, list, 0, lineBox)) {
      if (lineBox) Box_FreeSubtree(tree, lineBox);
      return 0;
    }
    int32_t lineIndex = static_cast<int32_t>(index);
    for (; nextSpan < spans.size() && spans[nextSpan].line < lineIndex; nextSpan++) {}
    if (!first) continue;
    CellRef firstSpan = 0;
    for (; nextSpan < spans.size() && spans[nextSpan].line == lineIndex; nextSpan++) {
      if (!MakeSpan(tree, g, layout, line, spans[nextSpan], lineBox, first, &firstSpan)) return 0;
    }
    if (firstSpan) SetW(tree, lineBox, LINE_FIRST, static_cast<int32_t>(firstSpan));
  }
  return 1;
}

// White-space, text-align and the first line's indent of the enclosing
// block; the frame's fit-to-width and break-anywhere modes.
void ReadBlockStyle(RenderTree* tree, CellRef container, LineOptions* o, uint8_t* align) {
  const LayoutPageOps* page = Page_LayoutOpsSlot();
  uint32_t view = page && page->viewFlags ? page->viewFlags(tree) : 0;
  o->fitToWidth = (view & LAYOUT_VIEW_FIT_TO_WIDTH) ? 1 : 0;
  o->wordWrap = (view & LAYOUT_VIEW_BREAK_ANYWHERE) ? 0 : 1;
  CellRef block = Parent(tree, container);
  if (!block || Kind(tree, block) != BOX_KIND_BLOCK) return;
  const int32_t* v = Box_GetStyle0(tree, block)->value;
  if (v[S0_WHITE_SPACE] == CSS_KW_PRE) {
    o->noWrap = 1;
    o->preserve = 1;
  } else if (v[S0_WHITE_SPACE] == CSS_KW_NOWRAP) {
    o->noWrap = 1;
  }
  *align = v[S0_TEXT_ALIGN] == CSS_KW_CENTER  ? ALIGN_CENTER
           : v[S0_TEXT_ALIGN] == CSS_KW_RIGHT ? ALIGN_RIGHT
                                              : ALIGN_LEFT;
  if (FirstChild(tree, block) == container) {
    o->textIndent = v[S0_TEXT_INDENT];
    if (o->fitToWidth) o->textIndent = std::clamp(o->textIndent, 0, std::max(o->widthLimit / 2, 0));
  }
}

}  // namespace

void Lay_PageLineFont(FrameRecord* frame, const FontRecord* record, int32_t charset,
                      PageLineFont* out) {
  out->frame = frame;
  out->record = record;
  Eng_TextLengthRuleFor(charset, &out->rule);
  out->font.measure = [](void* context, const uint8_t* text, int32_t length, int32_t) {
    auto* f = static_cast<PageLineFont*>(context);
    return Eng_MeasureText(f->frame, f->record, text, length, 0, &f->rule);
  };
  out->font.context = out;
  out->font.ascent = record ? record->metrics[FONT_METRIC_ASCENT] : 0;
  out->font.descent = record ? record->metrics[FONT_METRIC_DESCENT] : 0;
}

void Lay_InstallInlineTextSource(const InlineTextSource* source) {
  g_source = source;
}

const InlineTextSource* Lay_GetInlineTextSource() {
  return g_source;
}

int Lay_FormatInlineContainer(RenderTree* tree, CellRef container, InlineFormatOptions* options) {
  options->extentLeft = options->extentRight = 0;
  options->overflowLeft = options->overflowRight = 0;
  const uint8_t* text = nullptr;
  int32_t length = 0, charset = 0;
  if (!g_source || !g_source->lockText || !g_source->lockText(tree, &text, &length, &charset)) return 0;
  Gathered g;
  Gather(tree, container, &g);
  // Runs must lie inside the text.
  for (InlineItem& it : g.items) {
    if (it.kind > ITEM_SOFT_HYPHEN) continue;
    it.start = std::clamp(it.start, 0, length);
    it.length = std::clamp(it.length, 0, length - it.start);
  }
  int32_t width = W(tree, container, CONT_LINE_WIDTH);
  bool shrink = width < 0;
  LineOptions o = {};
  o.charset = charset;
  o.widthLimit = shrink ? kNoLimit : width;
  o.lineHeight = 0;
  o.wordWrap = 1;
  o.japaneseRules = 1;
  uint8_t align = ALIGN_LEFT;
  ReadBlockStyle(tree, container, &o, &align);
  LineLayout layout;
  HeightContext heights = {&g, 0};
  FlowBands flow = {tree, Box_FindAncestorOfKind(tree, container, BOX_KIND_GROUP), 0, 0, o.widthLimit};
  LineBands bands = {FlowBands::At, nullptr, FlowBands::Below, FlowBands::Clearance, &flow};
  if (flow.group) Lay_OffsetInFlow(tree, container, &flow.ox, &flow.oy);
  Lay_BreakLines(text, g.items.data(), static_cast<int32_t>(g.items.size()), o,
                 flow.group ? &bands : nullptr, LineHeightOf, &heights, &layout);
  int ok = Place(tree, container, g, layout, shrink ? static_cast<uint8_t>(ALIGN_LEFT) : align);
  if (g_source->unlockText) g_source->unlockText(tree);
  int32_t bottom = 0;
  if (!layout.lines.empty()) {
    const LineOut& last = layout.lines.back();
    bottom = last.y + LineHeightOf(&heights, layout, last);
    if (CellRef list = Box_GetRef(tree, container, CONT_LIST)) {
      // The last line box's height was not known while placing.
      CellRef lastLine = 0;
      for (CellRef c = FirstChild(tree, list); c; c = Links(tree, c)->next) lastLine = c;
      if (lastLine && Kind(tree, lastLine) == kKindLine) SetW(tree, lastLine, LINE_HEIGHT, bottom - last.y);
    }
  }
  SetW(tree, container, CONT_HEIGHT, bottom);
  if (shrink) SetW(tree, container, CONT_LINE_WIDTH, layout.widest);
  SetW(tree, container, CONT_FLAGS, W(tree, container, CONT_FLAGS) | kFormatted);
  options->extentRight = layout.widest;
  options->formatted = 1;
  return ok;
}

void Lay_InstallLineFormatting() {
  static const LayoutFormatters kFormatters = {Lay_FormatInlineContainer};
  Lay_InstallFormatters(&kFormatters);
}
