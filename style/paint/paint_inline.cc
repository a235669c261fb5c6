// The lines of a line container and the drawing of their items: text with
// its decoration, selection and focused-link highlight, replaced items with
// their backgrounds, borders and host windows, inline element backgrounds
// across lines, list markers and focus rings.
#include <algorithm>
#include <cstdint>

#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_fonts.h"
#include "engine/page_services.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_decoration.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

constexpr uint32_t kSelectionFill = 0x800000;
constexpr uint32_t kSelectionText = 0xFFFFFF;


const PaintWindowHooks* g_windows = nullptr;
const PaintWindowHooks* g_subframes = nullptr;
const PaintWindowHooks* g_plugins = nullptr;

FrameRecord* FrameOf(const RenderTree* tree) {
  return static_cast<FrameRecord*>(tree->frame);
}
PageObject* PageOf(const RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}


void FillRow(PaintContext* pc, int32_t x, int32_t y, int32_t width, uint32_t colour) {
  if (colour == kColorNone || width <= 0) return;
  Rect row{x, y, width, 1};
  Frm_FillRect(pc->frame, pc->target, &row, colour);
}


// The inline paint group of a mark when it has one of its own.
const int32_t* OwnInlineGroup(RenderTree* tree, CellRef mark) {
  if (!mark || !Box_GetRef(tree, mark, FLOW_STYLE3)) return nullptr;
  return Box_GetStyle3(tree, mark)->value;
}

// ---- Replaced items ----

// The item rectangle inset by the element's margins.
Rect MarginInset(RenderTree* tree, CellRef mark, const Rect& r) {
  const int32_t* t = Box_GetStyle2(tree, mark)->value;
  Rect box = r;
  Rect_InsetEdges(&box, t[S2_MARGIN_TOP], t[S2_MARGIN_RIGHT], t[S2_MARGIN_BOTTOM],
                  t[S2_MARGIN_LEFT]);
  return box;
}

// The content rectangle grown by the element's paddings.
Rect PaddingOut(RenderTree* tree, CellRef mark, const Rect& content) {
  const int32_t* t = Box_GetStyle2(tree, mark)->value;
  Rect box = content;
  Rect_InsetEdges(&box, -t[S2_PADDING_TOP], -t[S2_PADDING_RIGHT], -t[S2_PADDING_BOTTOM],
                  -t[S2_PADDING_LEFT]);
  return box;
}

struct ReplacedBoxes {
  Rect content;   // position plus content offset, content size
  Rect border;    // item rectangle less the margins
  bool decorated; // the content size differs from the border box's: padding or border
};

ReplacedBoxes Replaced(RenderTree* tree, PaintContext* pc) {
  ReplacedBoxes b;
  b.content = ContentRect(tree, pc->item_box, pc->item);
  b.border = MarginInset(tree, pc->element, pc->item);
  b.decorated = b.content.width != b.border.width || b.content.height != b.border.height;
  return b;
}

void ReplacedBackground(RenderTree* tree, PaintContext* pc, const ReplacedBoxes& b) {
  PaintBackground(pc, Box_GetStyle3(tree, pc->element)->value, b.border, b.border, true, true);
}

void ReplacedBorder(RenderTree* tree, PaintContext* pc, const ReplacedBoxes& b) {
  Rect inner = PaddingOut(tree, pc->element, b.content);
  DrawBorder(pc, Box_GetStyle3(tree, pc->element)->value, b.border, inner);
}

// The item's host window to its content rectangle.
void ShowWindow(RenderTree* tree, PaintContext* pc, uint32_t kind, const Rect& content) {
  const PaintWindowHooks* hooks = Paint_WindowHooksFor(kind);
  if (hooks && hooks->show) hooks->show(tree, kind, pc->item_box, &content);
}

// Which kinds draw their ring during the paint (images always do).
bool RingDrawnInPaint(const RenderTree* tree, uint32_t kind) {
  const PageObject* page = PageOf(tree);
  uint32_t mask = page && page->services ? page->services->flags : PAGE_SERVICES_RING_OBJECTS;
  switch (kind) {
    case KIND_IMAGE: return true;
    case KIND_CONTROL: return mask & PAGE_SERVICES_RING_FORMS;
    case KIND_SUBFRAME: return mask & PAGE_SERVICES_RING_FRAMES;
    case KIND_PLUGIN: return mask & PAGE_SERVICES_RING_OBJECTS;
    default: return false;
  }
}

int32_t RingWidth(const RenderTree* tree, uint32_t kind) {
  const PageObject* page = PageOf(tree);
  int32_t which = kind == KIND_CONTROL    ? RING_CONTROL
                  : kind == KIND_SUBFRAME ? RING_FRAME
                  : kind == KIND_PLUGIN   ? RING_OBJECT
                                          : RING_DEFAULT;
  return page && page->services ? page->services->ring_widths[which] : 1;
}

// While the frame's focused item asks for it, no item draws its ring in
// the paint (the focused item's ring is drawn after the frame).
bool RingsHeld(const RenderTree* tree) {
  const FrameRecord* frame = FrameOf(tree);
  const PageObject* page = PageOf(tree);
  if (!frame || !page || !(page->flags & PAGE_LISTS) || !frame->focused_record) return false;
  return (Page_ElementAt(page, static_cast<CellRef>(frame->focused_record))->flags & PEL_BLOCK) != 0;
}

}  // namespace

void Paint_InstallWindowHooks(const PaintWindowHooks* hooks) {
  g_windows = hooks;
}

const PaintWindowHooks* Paint_WindowHooks() {
  return g_windows;
}

void Paint_InstallSubframeWindowHooks(const PaintWindowHooks* hooks) {
  g_subframes = hooks;
}

void Paint_InstallPluginWindowHooks(const PaintWindowHooks* hooks) {
  g_plugins = hooks;
}

const PaintWindowHooks* Paint_PluginWindowHooks() {
  return g_plugins;
}

const PaintWindowHooks* Paint_WindowHooksFor(uint32_t kind) {
  return kind == KIND_SUBFRAME ? g_subframes : kind == KIND_PLUGIN ? g_plugins : g_windows;
}

// ---- Text ----

void Paint_DrawTextFragment(RenderTree* tree, PaintContext* pc, const uint8_t* text,
                            int32_t length) {
  if (length <= 0 || !text) return;
  CellRef mark = pc->element;
  if (BlinkedOff(tree, mark)) return;
  uint32_t deco = Decoration(tree, mark);
  bool highlighted = !pc->selection_mode && (deco & DECO_FOCUSED_LINK);
  // A highlighted link's text is drawn in the highlight colour, also the
  // parts of it outside a selection.
  const uint32_t colour =
      highlighted ? kHighlightText : static_cast<uint32_t>(W(tree, mark, FLOW_COLOR));
  const Rect& r = pc->item;
  if (highlighted) Frm_FillRect(pc->frame, pc->target, &r, kHighlightFill);
  if ((pc->selection & PAINT_SEL_STARTED) && !(pc->selection & PAINT_SEL_ENDED)) {
    Paint_DrawSelectedText(tree, pc, text, length, colour);
  } else {
    DrawRunText(pc, RunOf(tree, pc->item_box), DrawFont(tree, mark), text, length, r, colour);
  }
  uint32_t underline = static_cast<uint32_t>(W(tree, mark, FLOW_UNDERLINE));
  if (underline != kColorNone) {
    FillRow(pc, r.x, Add(r.y, r.height - 1), r.width, highlighted ? kHighlightText : underline);
  }
  if (const int32_t* g = OwnInlineGroup(tree, mark)) {
    uint32_t over = static_cast<uint32_t>(g[S3_OVERLINE]);
    uint32_t through = static_cast<uint32_t>(g[S3_LINE_THROUGH]);
    if (over != kColorNone) FillRow(pc, r.x, r.y, r.width, highlighted ? kHighlightText : over);
    if (through != kColorNone) {
      FillRow(pc, r.x, Add(r.y, r.height / 2), r.width, highlighted ? kHighlightText : through);
    }
  }
}

void Paint_DrawSelectedText(RenderTree* tree, PaintContext* pc, const uint8_t* text,
                            int32_t length, uint32_t colour) {
  CellRef fragment = pc->item_box;
  CellRef run = RunOf(tree, fragment);
  int32_t start = W(tree, fragment, FRAG_START);
  int32_t from = 0, to = length;
  if (pc->selection & PAINT_SEL_STARTS_HERE) {
    from = std::clamp(pc->start_hit.offset - start, 0, length);
  }
  if (pc->selection & PAINT_SEL_ENDS_HERE) to = std::clamp(pc->end_hit.offset - start, from, length);
  CQZ3Font* font = DrawFont(tree, pc->element);
  const int32_t cuts[4] = {0, from, to, length};
  int32_t x = pc->item.x;
  for (int segment = 0; segment < 3; ++segment) {
    int32_t a = cuts[segment], b = cuts[segment + 1];
    if (b <= a) continue;
    // A segment that ends the fragment takes what is left of its width.
    int32_t width = b == length ? Add(Add(pc->item.x, pc->item.width), -x)
                                : MeasureRun(tree, run, text + a, b - a, pc->charset);
    Rect r{x, pc->item.y, std::max(width, 0), pc->item.height};
    if (segment == 1) {
      Frm_FillRect(pc->frame, pc->target, &r, kSelectionFill);
      DrawRunText(pc, run, font, text + a, b - a, r, kSelectionText);
    } else {
      DrawRunText(pc, run, font, text + a, b - a, r, colour);
    }
    x = Add(x, r.width);
  }
}

// ---- Replaced items ----

void Paint_DrawImageBox(RenderTree* tree, PaintContext* pc) {
  ReplacedBoxes b = Replaced(tree, pc);
  PageObject* page = PageOf(tree);
  CellRef use = Box_GetRef(tree, pc->item_box, IMAGE_USE);
  if (page && use && Meets(b.content, pc->frame->visible)) {
    Paint_TouchImageUse(page, use);
    Paint_ClearDecodeDeferral(page, use);
  }
  ReplacedBackground(tree, pc, b);
  if (page && use) {
    ImageDrawTarget target{pc->frame, pc->target};
    Paint_DrawImageUse(page, &target, use, &b.content);
  }
  if (b.content.width != pc->item.width || b.content.height != pc->item.height) {
    ReplacedBorder(tree, pc, b);
  }
  Paint_DrawFocusRing(tree, pc);
}

namespace {

// An item that stands for a host window: its background and border when it
// has padding or a border, the window moved to its content and shown, and
// its ring when its kind draws one in the paint.
void DrawWindowItem(RenderTree* tree, PaintContext* pc, uint32_t kind) {
  ReplacedBoxes b = Replaced(tree, pc);
  if (b.decorated) ReplacedBackground(tree, pc, b);
  ShowWindow(tree, pc, kind, b.content);
  if (b.decorated) ReplacedBorder(tree, pc, b);
  if (RingDrawnInPaint(tree, kind)) Paint_DrawFocusRing(tree, pc);
}

}  // namespace

void Paint_DrawFormControlBox(RenderTree* tree, PaintContext* pc) {
  DrawWindowItem(tree, pc, KIND_CONTROL);
}

void Paint_DrawSubframeBox(RenderTree* tree, PaintContext* pc) {
  DrawWindowItem(tree, pc, KIND_SUBFRAME);
}

void Paint_DrawPluginBox(RenderTree* tree, PaintContext* pc) {
  DrawWindowItem(tree, pc, KIND_PLUGIN);
}

// ---- Inline element backgrounds ----

void Paint_DrawInlineBox(RenderTree* tree, PaintContext* pc) {
  const int32_t* g = OwnInlineGroup(tree, pc->element);
  if (!g) return;
  const int32_t* t = Box_GetStyle2(tree, pc->element)->value;
  Rect background = pc->item;
  background.x = Add(background.x, t[S2_MARGIN_LEFT]);
  background.width -= t[S2_MARGIN_LEFT];
  if (background.width < 0) background.width = 0;
  CellRef end = Box_GetRef(tree, pc->item_box, INLINE_END_BOX);
  // The element ends on this line unless its end records a start on a later one.
  bool ends_here = end && W(tree, end, END_START_X) == BOX_HIGHEST;
  Rect inner = background;
  Rect_InsetEdges(&inner, t[S2_BORDER_TOP], ends_here ? t[S2_BORDER_RIGHT] : 0,
                  t[S2_BORDER_BOTTOM], t[S2_BORDER_LEFT]);
  PaintBackground(pc, g, background, inner, true, true);
  DrawBorder(pc, g, background, inner);
}

void Paint_DrawLineSpan(RenderTree* tree, PaintContext* pc) {
  const int32_t* g = OwnInlineGroup(tree, pc->element);
  if (!g) return;
  const int32_t* t = Box_GetStyle2(tree, pc->element)->value;
  Rect background = pc->item;
  Rect inner;
  if (Kind(tree, pc->item_box) == KIND_SPAN) {
    background.height = t[S2_ASCENT] + t[S2_DESCENT] + t[S2_PADDING_TOP] + t[S2_PADDING_BOTTOM] +
                        t[S2_BORDER_TOP] + t[S2_BORDER_BOTTOM];
    if (background.height < 0) background.height = 0;
    inner = background;
    Rect_InsetEdges(&inner, t[S2_BORDER_TOP], 0, t[S2_BORDER_BOTTOM], 0);
  } else {
    background.width -= t[S2_MARGIN_RIGHT];
    if (background.width < 0) background.width = 0;
    inner = background;
    Rect_InsetEdges(&inner, t[S2_BORDER_TOP], t[S2_BORDER_RIGHT], t[S2_BORDER_BOTTOM], 0);
  }
  PaintBackground(pc, g, background, inner, true, true);
  DrawBorder(pc, g, background, inner);
}

// ---- Focus rings ----

void Paint_DrawFocusRing(RenderTree* tree, PaintContext* pc) {
  CellRef mark = pc->element;
  if (!(Decoration(tree, mark) & (DECO_FOCUSED_LINK | DECO_FOCUS_RING))) return;
  if (pc->selection_mode || RingsHeld(tree)) return;
  uint32_t kind = Kind(tree, pc->item_box);
  Rect content = ContentRect(tree, pc->item_box, pc->item);
  if (Rect_IsEmpty(&content)) return;
  int32_t width = RingWidth(tree, kind);
  if (width <= 0) return;
  Rect ring = MarginInset(tree, mark, pc->item);
  if (kind == KIND_IMAGE) Page_BoxInnerRect(tree, pc->item_box, width, &ring);
  Frm_DrawFocusRect(pc->frame, pc->target, &ring, width);
}

// ---- The walk of lines ----

namespace paint {

namespace {

void HideWindow(RenderTree* tree, uint32_t kind, CellRef item) {
  const PaintWindowHooks* hooks = Paint_WindowHooksFor(kind);
  if (hooks && hooks->hide) hooks->hide(tree, kind, item);
}

void DrawItem(RenderTree* tree, PaintContext* pc, uint32_t kind) {
  switch (kind) {
    case KIND_FRAGMENT: {
      const uint8_t* text = nullptr;
      int32_t length = 0;
      TextView view;
      view.bytes = pc->text;
      view.length = pc->text_length;
      if (FragmentText(tree, view, pc->item_box, &text, &length)) {
        Paint_DrawTextFragment(tree, pc, text, length);
      }
      break;
    }
    case KIND_IMAGE: Paint_DrawImageBox(tree, pc); break;
    case KIND_CONTROL: Paint_DrawFormControlBox(tree, pc); break;
    case KIND_SUBFRAME: Paint_DrawSubframeBox(tree, pc); break;
    case KIND_PLUGIN: Paint_DrawPluginBox(tree, pc); break;
    case BOX_KIND_INLINE_BOX: Paint_DrawInlineBox(tree, pc); break;
    case KIND_SPAN:
    case KIND_SPAN_END: Paint_DrawLineSpan(tree, pc); break;
    case BOX_KIND_MARKER: Paint_DrawListMarker(tree, pc); break;
    case BOX_KIND_IMAGE_MARKER: Paint_DrawListImageMarker(tree, pc); break;
    default: break;
  }
}

// Where the selection stands at a text fragment about to be drawn.
void EnterFragment(RenderTree* tree, PaintContext* pc, CellRef fragment) {
  CellRef run = RunOf(tree, fragment);
  int32_t start = W(tree, fragment, FRAG_START);
  int32_t end = Add(start, W(tree, fragment, FRAG_LENGTH));
  if (pc->selection & PAINT_SEL_SKIPPED) {
    const PaintSelectionHooks* hooks = PaintSelection();
    if ((pc->start_hit.box || pc->end_hit.box) && hooks && hooks->update_run) {
      hooks->update_run(tree, pc, run, start);
    }
    pc->selection &= ~PAINT_SEL_SKIPPED;
  }
  auto inside = [&](const HitPosition& hit) {
    return hit.box == run && hit.offset >= start && hit.offset <= end;
  };
  if (inside(pc->start_hit)) pc->selection |= PAINT_SEL_STARTS_HERE | PAINT_SEL_STARTED;
  if (inside(pc->end_hit)) pc->selection |= PAINT_SEL_ENDS_HERE;
}

// Whether a text item's box, widened by its height for glyphs that reach
// past it, lies wholly beside the part repainted: a line of one long word
// runs far past the view, and its pieces there draw nothing.
bool BesideRepaint(const Rect& r, const Rect& repaint) {
  const int64_t slack = std::max(r.height, 0);
  return int64_t{r.x} - slack >= int64_t{repaint.x} + repaint.width ||
         int64_t{r.x} + r.width + slack <= int64_t{repaint.x};
}

void PaintItem(RenderTree* tree, PaintContext* pc, CellRef line, CellRef item) {
  if (pc->start_hit.box == item) pc->selection |= PAINT_SEL_STARTED;
  uint32_t kind = Kind(tree, item);
  Rect r;
  CellRef mark = 0;
  ItemShape shape = ItemRect(tree, line, item, &r, &mark);
  if (shape == ITEM_LAYER) pc->selection |= PAINT_SEL_SKIPPED;
  if (shape == ITEM_DRAWN) {
    Rect_Offset(&r, pc->line_x, pc->line_y);
    pc->item = r;
    pc->item_box = item;
    pc->element = mark;
    if (kind == KIND_FRAGMENT) EnterFragment(tree, pc, item);
    if (MarkVisible(tree, mark)) {
      if (kind != KIND_FRAGMENT || !BesideRepaint(r, pc->repaint)) DrawItem(tree, pc, kind);
    } else if (IsReplaced(kind)) {
      HideWindow(tree, kind, item);
    }
    if (kind == KIND_FRAGMENT) {
      if (pc->selection & PAINT_SEL_ENDS_HERE) pc->selection |= PAINT_SEL_ENDED;
      pc->selection &= ~(PAINT_SEL_STARTS_HERE | PAINT_SEL_ENDS_HERE);
    }
  }
  if (pc->end_hit.box == item) pc->selection |= PAINT_SEL_ENDED;
}

}  // namespace

void PaintLineContainer(PaintContext* pc, CellRef container) {
  RenderTree* tree = pc->tree;
  pc->line_x = Add(pc->origin_x, W(tree, container, CONT_X));
  pc->line_y = Add(pc->origin_y, W(tree, container, CONT_Y));
  // Inline borders and overhangs reach above and below the lines by the
  // extents of the container's block.
  int32_t above = 0, below = 0;
  CellRef block = Links(tree, container)->parent;
  if (block && Kind(tree, block) == BOX_KIND_BLOCK && Box_GetRef(tree, block, BLOCK_EXTENTS)) {
    above = std::max(Box_GetExtent(tree, block, 3), 0);
    below = std::max(Box_GetExtent(tree, block, 2), 0);
  }
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (!list) return;
  // Lines whose fragments stand in order end at the first fragment that
  // starts a line's height right of the repainted part: every item after it
  // lies as far right (a line of one long word runs far past the view).
  const bool inOrder = (W(tree, container, CONT_FLAGS) & CONT_LINES_IN_ORDER) &&
                       pc->line_x >= -kLinesInOrderReach && pc->line_x <= kLinesInOrderReach;
  const int64_t right = int64_t{pc->repaint.x} + pc->repaint.width - pc->line_x;
  for (CellRef line = Links(tree, list)->first_child; line; line = Links(tree, line)->next) {
    if (Kind(tree, line) != KIND_LINE) continue;
    Rect test{0, Add(Add(pc->line_y, W(tree, line, LINE_Y)), -above),
              std::max(Add(Add(W(tree, line, LINE_X), W(tree, line, LINE_WIDTH)), pc->line_x), 0),
              Add(Add(W(tree, line, LINE_HEIGHT), above), below)};
    if (!Meets(test, pc->repaint)) {
      pc->selection |= PAINT_SEL_SKIPPED;
      continue;
    }
    CellRef last = Box_GetRef(tree, line, LINE_LAST);
    const int64_t beyond = right + std::max(W(tree, line, LINE_HEIGHT), 0);
    // Only a line that reaches that far is looked at item by item.
    const bool passes =
        inOrder && int64_t{W(tree, line, LINE_X)} + W(tree, line, LINE_WIDTH) >= beyond;
    for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
         item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
      if (passes && Kind(tree, item) == KIND_FRAGMENT && W(tree, item, FRAG_X) >= beyond) {
        pc->selection |= PAINT_SEL_SKIPPED;
        break;
      }
      PaintItem(tree, pc, line, item);
    }
  }
}

}  // namespace paint
