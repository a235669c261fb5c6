/*
 * Turns the items of a laid-out line into rectangles and element marks, and gets their text
 * measured, cut to the clip and drawn. ItemRect gives geometry relative to the line's container,
 * and ItemHitRect builds on it, adding the visibility test and the container's origin. Text is
 * read through a TextView: LockText fills it, FragmentText hands out pointers into it, and
 * UnlockText ends their use. DrawRunText measures through MeasureRun, lets ShownText choose the
 * bytes, and passes them to DrawText, which takes the direction flags from the context's current
 * element.
 */
#include "style/paint/paint_lines.h"

#include <algorithm>
#include <new>

#include "engine/page.h"
#include "engine/page_fonts.h"
#include "engine/page_timers.h"
#include "engine/views.h"
#include "markup/attr_values.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/layout/line_break.h"
#include "style/paint/paint_boxes.h"

namespace paint {

namespace {

// The height of an inline element's box on a line when layout left none:
// its font's ascent and descent with its vertical paddings and borders.
int32_t InlineHeight(RenderTree* tree, CellRef box, CellRef mark) {
  int32_t height = W(tree, box, INLINE_HEIGHT);
  // Without a mark there is no style to add up, so a zero or negative height goes back as it is;
  // ItemRect raises a negative one to 0.
  if (height > 0 || !mark) return height;
  const int32_t* t = Box_GetStyle2(tree, mark)->value;
  return t[S2_ASCENT] + t[S2_DESCENT] + t[S2_PADDING_TOP] + t[S2_PADDING_BOTTOM] +
         t[S2_BORDER_TOP] + t[S2_BORDER_BOTTOM];
}

}  // namespace

// A blinking element in the page's off phase is not drawn, unless the view
// holds its drawing (the phase then stands still).
bool BlinkedOff(const RenderTree* tree, CellRef mark) {
  uint32_t deco = Decoration(tree, mark);
  // DECO_BLINK_SHOWN settles the answer before the page's phase is looked at.
  if (!(deco & DECO_BLINK) || (deco & DECO_BLINK_SHOWN)) return false;
  const PageObject* page = static_cast<const PageObject*>(tree->page);
  if (!page || !(page->flags & PAGE_BLINK_PHASE)) return false;
  const FrameRecord* frame = static_cast<const FrameRecord*>(tree->frame);
  return !(frame && frame->view && (frame->view->state & VIEW_STATE_HOLD_DRAWING));
}

// The host font an element's text is drawn in: its text style's page font.
CQZ3Font* DrawFont(RenderTree* tree, CellRef mark) {
  PageObject* page = static_cast<PageObject*>(tree->page);
  if (!page || !(page->flags & PAGE_LISTS) || !mark) return nullptr;
  // The text style holds a cell, not a font: it has to go through the page's font record, and 0
  // means no font is named.
  CellRef cell = static_cast<CellRef>(Box_GetStyle2(tree, mark)->value[S2_FONT]);
  if (!cell) return nullptr;
  const FontRecord* record = Eng_FontRecord(Eng_FontAtCell(page, cell));
  return record ? record->font : nullptr;
}

uint32_t BidiFlags(RenderTree* tree, CellRef mark) {
  if (!mark) return 0;
  const int32_t* style = Box_GetStyle2(tree, mark)->value;
  return Doc_BidiFlags(style[S2_DIRECTION], style[S2_UNICODE_BIDI]);
}

void DrawText(PaintContext* pc, CQZ3Font* font, const uint8_t* text, int32_t length,
              int32_t charset, const Rect& r, uint32_t colour) {
  // Also catches the empty range ShownText leaves when every chunk lies left of the clip.
  if (length <= 0) return;
  Frm_DrawText(pc->frame, pc->target, font, text, length, charset, r.x, r.y, r.width, r.height,
               colour, BidiFlags(pc->tree, pc->element));
}

void ShownText(const uint8_t* text, int32_t length, int32_t charset, int32_t x, int32_t left,
               int32_t right, int32_t margin, const TextWidthFn& width, int32_t* from,
               int32_t* to, int32_t* at) {
  constexpr int32_t kWhole = 512;  // bytes below which a text is drawn whole
  constexpr int32_t kChunk = 64;   // characters measured at a time
  *from = 0;
  *to = length;
  *at = x;
  // Without a measuring function no cut can be placed, so the defaults above stand and the whole
  // text is drawn.
  if (length <= kWhole || !width.measure) return;
  // The pen is 64 bits wide because the summed widths of a very long text can pass the int32_t
  // range.
  int64_t pen = x;
  int32_t pos = 0;
  bool shown = false;  // a chunk reaching into the clip was met
  while (pos < length) {
    int32_t end = pos;
    // Steps by whole characters, so neither *from nor *to can fall inside a multibyte one.
    for (int32_t n = 0; n < kChunk && end < length; ++n)
      end += lay::Lay_TextCharLength(text + end, length - end, charset);
    const int64_t after = pen + width.measure(width.context, text + pos, end - pos, charset);
    // With x -1000, left 0, right 800, margin 20 and single-byte chunks 300 wide, the pen reaches
    // -700, -400 and -100, all below -20: *from becomes 192 and *at -100. The fourth chunk ends at
    // 200 and is kept; the seventh ends at 1100, past 820, so *to is 448.
    if (!shown && after < int64_t{left} - margin) {
      *from = end;  // wholly left of the clip
      *at = static_cast<int32_t>(std::min<int64_t>(after, INT32_MAX));
    } else {
      // Once set, *from and *at stay fixed, so the bytes kept are one unbroken range even if a
      // later chunk measures oddly.
      shown = true;
      if (after > int64_t{right} + margin) {
        *to = end;
        return;
      }
    }
    pen = after;
    pos = end;
  }
}

void DrawRunText(PaintContext* pc, CellRef run, CQZ3Font* font, const uint8_t* text,
                 int32_t length, const Rect& r, uint32_t colour) {
  if (!pc->frame) {
    DrawText(pc, font, text, length, pc->charset, r, colour);
    return;
  }
  const Rect& clip = pc->frame->clip;
  // Only the horizontal extent counts here; a rectangle inside the clip from side to side needs no
  // measuring.
  if (r.x >= clip.x && int64_t{r.x} + r.width <= int64_t{clip.x} + clip.width) {
    DrawText(pc, font, text, length, pc->charset, r, colour);
    return;
  }
  // The measuring callback is a plain function pointer and cannot capture, so the tree and run
  // travel through its context. The struct lives on this stack frame, which outlasts the ShownText
  // call.
  struct Measure {
    RenderTree* tree;
    CellRef run;
  } m = {pc->tree, run};
  const TextWidthFn width = {
      [](void* c, const uint8_t* t, int32_t n, int32_t charset) {
        auto* m = static_cast<Measure*>(c);
        return MeasureRun(m->tree, m->run, t, n, charset);
      },
      &m};
  int32_t from = 0, to = 0, at = 0;
  ShownText(text, length, pc->charset, r.x, clip.x, Add(clip.x, clip.width),
            std::max(r.height, 0), width, &from, &to, &at);
  // The left edge moves to the first byte drawn while the right edge stays: x -1000 and width 3000
  // with at -100 give width 2100, still ending at 2000.
  const Rect part{at, r.y, Add(Add(r.x, r.width), -at), r.height};
  DrawText(pc, font, text + from, to - from, pc->charset, part, colour);
}

// Reads the words that belong to the item's kind, since each kind keeps its geometry elsewhere.
// The outputs count only with ITEM_DRAWN: an item without a mark returns ITEM_NOTHING although its
// rectangle was filled in.
ItemShape ItemRect(RenderTree* tree, CellRef line, CellRef item, Rect* rect, CellRef* mark) {
  uint32_t kind = Kind(tree, item);
  switch (kind) {
    case KIND_FRAGMENT:
      *rect = Rect{W(tree, item, FRAG_X), W(tree, item, FRAG_Y), W(tree, item, FRAG_WIDTH),
                   W(tree, item, FRAG_HEIGHT)};
      *mark = Box_GetRef(tree, RunOf(tree, item), RUN_MARK);
      break;
    case KIND_SUBFRAME:
    case KIND_IMAGE:
    case KIND_CONTROL:
    case KIND_PLUGIN:
    case BOX_KIND_MARKER:
    case BOX_KIND_IMAGE_MARKER:
      *rect = Rect{W(tree, item, OBJ_X), W(tree, item, OBJ_Y), W(tree, item, OBJ_WIDTH),
                   W(tree, item, OBJ_HEIGHT)};
      *mark = Box_GetRef(tree, item, OBJ_FLOW);
      break;
    // With an end box and a right edge set, the box spans from its x to that edge: 40 to 140 gives
    // 100. Otherwise only its own side's edge width is covered.
    case BOX_KIND_INLINE_BOX: {
      int32_t x = W(tree, item, OBJ_X);
      int32_t right = W(tree, item, INLINE_RIGHT);
      int32_t width = Box_GetRef(tree, item, INLINE_END_BOX) && right != BOX_LOWEST
                          ? Add(right, -x)
                          : W(tree, item, INLINE_EDGE_WIDTH);
      *mark = Box_GetRef(tree, item, INLINE_FLOW);
      *rect = Rect{x, W(tree, item, OBJ_Y), width, InlineHeight(tree, item, *mark)};
      break;
    }
    // The item only points at the inline end box; position, height and mark are all read from that
    // box.
    case KIND_SPAN_END: {
      CellRef end = Box_GetRef(tree, item, SPAN_TARGET);
      if (!end) return ITEM_NOTHING;
      int32_t start = W(tree, end, END_START_X);
      // Begun on an earlier line: the span starts with the line.
      if (start == BOX_HIGHEST || start == 0) start = line ? W(tree, line, LINE_X) : 0;
      int32_t right = Add(W(tree, end, OBJ_X), W(tree, end, INLINE_EDGE_WIDTH));
      *mark = Box_GetRef(tree, end, INLINE_FLOW);
      *rect = Rect{start, W(tree, end, OBJ_Y), Add(right, -start), InlineHeight(tree, end, *mark)};
      break;
    }
    // Covers the full width and height of its line, shifted down by SPAN_Y. The span's own line
    // takes precedence over the one passed in.
    case KIND_SPAN: {
      CellRef span_line = Box_GetRef(tree, item, SPAN_LINE);
      if (!span_line) span_line = line;
      if (!span_line) return ITEM_NOTHING;
      *rect = Rect{W(tree, span_line, LINE_X),
                   Add(W(tree, span_line, LINE_Y), W(tree, item, SPAN_Y)),
                   W(tree, span_line, LINE_WIDTH), W(tree, span_line, LINE_HEIGHT)};
      *mark = Box_GetRef(tree, item, SPAN_TARGET);
      break;
    }
    case BOX_KIND_FLOAT_MARK:
    case BOX_KIND_POSITIONED_MARK:
    case KIND_INLINE_BLOCK:
      return ITEM_LAYER;
    default:
      return ITEM_NOTHING;
  }
  if (rect->width < 0) rect->width = 0;
  if (rect->height < 0) rect->height = 0;
  return *mark ? ITEM_DRAWN : ITEM_NOTHING;
}

// Only the position of item_rect is used, so the result stays in whatever coordinates the caller
// passed.
Rect ContentRect(const RenderTree* tree, CellRef item, const Rect& item_rect) {
  Rect r{Add(item_rect.x, W(tree, item, OBJ_CONTENT_LEFT)),
         Add(item_rect.y, W(tree, item, OBJ_CONTENT_TOP)), W(tree, item, OBJ_CONTENT_WIDTH),
         W(tree, item, OBJ_CONTENT_HEIGHT)};
  if (r.width < 0) r.width = 0;
  if (r.height < 0) r.height = 0;
  return r;
}

bool ItemHitRect(RenderTree* tree, CellRef line, CellRef item, int32_t lx, int32_t ly, Rect* out) {
  uint32_t kind = Kind(tree, item);
  // Kinds that cannot answer a point leave before any geometry is read; *out is written only on
  // success.
  if (kind != KIND_FRAGMENT && !IsReplaced(kind)) return false;
  CellRef mark = 0;
  Rect r;
  if (ItemRect(tree, line, item, &r, &mark) != ITEM_DRAWN || !MarkVisible(tree, mark)) return false;
  if (IsReplaced(kind)) r = ContentRect(tree, item, r);
  Rect_Offset(&r, lx, ly);
  *out = r;
  return true;
}

bool MarkVisible(RenderTree* tree, CellRef mark) {
  if (!mark || !Box_GetRef(tree, mark, FLOW_STYLE3)) return true;
  return Box_GetStyle3(tree, mark)->value[S3_VISIBILITY] == kVisible;
}

int32_t MeasureRun(RenderTree* tree, CellRef run, const uint8_t* text, int32_t length,
                   int32_t charset) {
  const InlineTextSource* source = Lay_GetInlineTextSource();
  if (!source || !source->fontOf || length <= 0) return 0;
  const lay::LineFont* font = nullptr;
  try {
    // The font lookup can run out of memory; catching that here keeps the exception from passing
    // through the measuring callback into painting.
    font = source->fontOf(tree, run);
  } catch (const std::bad_alloc&) {
    return 0;  // no memory for the run's font: nothing of it is measured
  }
  if (!font || !font->measure) return 0;
  return font->measure(font->context, text, length, charset);
}

bool LockText(RenderTree* tree, TextView* view) {
  *view = TextView{};
  const InlineTextSource* source = Lay_GetInlineTextSource();
  if (!source || !source->lockText) return false;
  // A failed lock may have filled some fields, so the view is cleared again and UnlockText then
  // does nothing.
  if (!source->lockText(tree, &view->bytes, &view->length, &view->charset)) {
    *view = TextView{};
    return false;
  }
  // Set before the bytes are checked: a store locked with null bytes counts as empty but must
  // still be unlocked.
  view->locked = true;
  if (!view->bytes || view->length < 0) view->length = 0;
  return true;
}

void UnlockText(RenderTree* tree, TextView* view) {
  const InlineTextSource* source = Lay_GetInlineTextSource();
  // Only a view that holds the lock releases it, and the reset below makes a second call harmless.
  // Pointers from FragmentText must not be used after this.
  if (view->locked && source && source->unlockText) source->unlockText(tree);
  *view = TextView{};
}

bool FragmentText(const RenderTree* tree, const TextView& view, CellRef fragment,
                  const uint8_t** text, int32_t* length) {
  int32_t start = W(tree, fragment, FRAG_START);
  int32_t count = W(tree, fragment, FRAG_LENGTH);
  // Comparing count with the remainder avoids overflow in start + count. For a length of 100,
  // start 90 allows a count of 10 but not 11, and start 100 allows only 0.
  if (!view.bytes || start < 0 || count < 0 || start > view.length ||
      count > view.length - start) {
    return false;
  }
  *text = view.bytes + start;
  *length = count;
  return true;
}

int64_t HorizontalDistance(const Rect& r, int32_t x) {
  // The right edge is the last column inside: x 10 and width 5 end at 14, so 14 is at distance 0
  // and 15 at 1. An empty rectangle is therefore never at distance 0.
  int64_t left = r.x, right = static_cast<int64_t>(r.x) + r.width - 1;
  if (x < left) return left - x;
  if (x > right) return x - right;
  return 0;
}

int64_t PointDistance(const Rect& r, int32_t x, int32_t y) {
  int64_t top = r.y, bottom = static_cast<int64_t>(r.y) + r.height - 1;
  // The bottom row is inclusive in the same way. For a rectangle at (10, 20) sized 5 by 5, the
  // point (16, 30) is 2 across and 6 down, 8 in all.
  int64_t vertical = y < top ? top - y : y > bottom ? y - bottom : 0;
  return HorizontalDistance(r, x) + vertical;
}

}  // namespace paint
