// The hooks painting lends the engine core: the viewport's paint, repaint
// and layout step, and the page's hit hooks (the box under a point, the box
// of a page record, a link's text, an image's sizes).
#include "engine/hit_test.h"
#include "engine/page_elements.h"
#include "style/images/image_records.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "style/layout/format_driver.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

namespace {

void PaintViewport(Viewport* vp, void* paint_context, const Rect* rect) {
  Paint_PaintFrame(&vp->tree, static_cast<HDC>(paint_context), rect);
}
void RepaintViewport(Viewport* vp, const Rect* rect) {
  Paint_RepaintRect(&vp->tree, rect);
}
int32_t LayoutStep(Viewport* vp) {
  return Lay_FormatContent(&vp->tree) == 1 ? 1 : -2;
}
void FinishFormatting(Viewport* vp) {
  Lay_FinishFormatPass(&vp->tree, nullptr);
}

// The element record a box belongs to: a block's own, a line item's
// (its element mark's).
CellRef ElementOfBox(RenderTree* tree, CellRef box) {
  uint32_t kind = paint::Kind(tree, box);
  if (kind == BOX_KIND_BLOCK) return Box_GetRef(tree, box, BLOCK_ELEMENT);
  CellRef mark = 0;
  if (kind == paint::KIND_FRAGMENT) {
    mark = Box_GetRef(tree, paint::RunOf(tree, box), RUN_MARK);
  } else if (paint::IsReplaced(kind) || kind == BOX_KIND_INLINE_BOX ||
             kind == BOX_KIND_INLINE_END || kind == BOX_KIND_MARKER ||
             kind == BOX_KIND_IMAGE_MARKER) {
    mark = Box_GetRef(tree, box, OBJ_FLOW);  // word 1 of each: its mark
  }
  return mark ? Box_GetRef(tree, mark, FLOW_ELEMENT) : 0;
}

// What the engine's hit test reads of a box: its element, and for replaced
// items their content kind, record and, for images, URL and sizes.
void DescribeBox(FrameRecord* frame, RenderTree* tree, CellRef box, PageHitBox* out) {
  out->element = ElementOfBox(tree, box);
  uint32_t kind = paint::Kind(tree, box);
  switch (kind) {
    case paint::KIND_IMAGE: {
      out->content_kind = HIT_BOX_IMAGE;
      out->kind_a = static_cast<intptr_t>(out->element);
      PageObject* page = &frame->page;
      CellRef use = Box_GetRef(tree, box, paint::IMAGE_USE);
      if (use && (page->flags & PAGE_LISTS)) {
        CellRef record = Paint_UseRecord(page, use);
        out->kind_b = static_cast<intptr_t>(record);
        if (record) {
          const ImageRecord* image = Paint_Image(page, record);
          out->image_url = image->url;
          if (image->flags & IMG_REC_SIZE_KNOWN) {
            out->image.natural_width = image->width;
            out->image.natural_height = image->height;
          }
        }
      }
      out->image.displayed_width = paint::W(tree, box, OBJ_CONTENT_WIDTH);
      out->image.displayed_height = paint::W(tree, box, OBJ_CONTENT_HEIGHT);
      break;
    }
    case paint::KIND_CONTROL:
    case paint::KIND_PLUGIN:
    case paint::KIND_SUBFRAME:
      out->content_kind = kind == paint::KIND_CONTROL  ? HIT_BOX_CONTROL
                          : kind == paint::KIND_PLUGIN ? HIT_BOX_OBJECT
                                                       : HIT_BOX_CHILD_VIEW;
      out->kind_a = static_cast<intptr_t>(Box_GetRef(tree, box, paint::ITEM_RECORD));
      break;
    default:
      break;
  }
}

int BoxAtPoint(FrameRecord* frame, int32_t x, int32_t y, PageHitBox* out) {
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  PaintHitRecord record;
  CellRef box = Paint_HitTestRecord(tree, x, y, &record);
  if (!box) return 0;
  *out = PageHitBox{};
  DescribeBox(frame, tree, box, out);
  if (paint::Kind(tree, box) == BOX_KIND_BLOCK) {
    int32_t bx = 0, by = 0;
    Lay_AddAncestorOffsets(tree, box, &bx, &by);
    const Viewport* vp = Frm_GetViewport(frame);
    out->local_x = x - (bx - vp->scroll_x);
    out->local_y = y - (by - vp->scroll_y);
  } else {
    out->local_x = x - record.rect.x;
    out->local_y = y - record.rect.y;
  }
  return 1;
}

// The box that shows an element: a block, or an inline element's content
// box (its image, control, inline frame or object, or its inline start).
CellRef ShownBox(RenderTree* tree, CellRef element) {
  if (!element || paint::Kind(tree, element) != BOX_KIND_ELEMENT) return 0;
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (box && paint::Kind(tree, box) == BOX_KIND_FLOW) box = Box_GetRef(tree, box, FLOW_SHOWN);
  return box;
}

CellRef RenderElementOfRecord(FrameRecord* frame, intptr_t record) {
  PageObject* page = &frame->page;
  if (!(page->flags & PAGE_LISTS) || !record) return 0;
  const PageElementRecord* e = Page_ElementAt(page, static_cast<CellRef>(record));
  return e->kind == PAGE_RECORD_ELEMENT ? static_cast<CellRef>(e->box) : 0;
}

int BoxOfRecord(FrameRecord* frame, intptr_t record, PageHitBox* out) {
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  CellRef box = ShownBox(tree, RenderElementOfRecord(frame, record));
  if (!box) return 0;
  *out = PageHitBox{};
  DescribeBox(frame, tree, box, out);
  return 1;
}

// Runs of an inline element shown without boxes of its own, in order: those
// of its text and of the inline elements inside it (a block inside shows
// its own lines).
template <typename Visit>
void EachContentRun(RenderTree* tree, CellRef element, Visit visit) {
  // A walk, not a recursion: a chain of unclosed elements is thousands deep.
  CellRef at = paint::Links(tree, element)->first_child;
  while (at) {
    bool descend = false;
    const uint32_t kind = paint::Kind(tree, at);
    if (kind == BOX_KIND_TEXT_RECORD) {
      if (CellRef run = Box_GetRef(tree, at, 1)) visit(run);
    } else if (kind == BOX_KIND_ELEMENT) {
      CellRef principal = Box_GetRef(tree, at, ELEM_PRINCIPAL);
      descend = principal && paint::Kind(tree, principal) == BOX_KIND_FLOW;
    }
    if (descend && paint::Links(tree, at)->first_child) {
      at = paint::Links(tree, at)->first_child;
      continue;
    }
    while (at && at != element && !paint::Links(tree, at)->next) at = paint::Links(tree, at)->parent;
    at = at && at != element ? paint::Links(tree, at)->next : 0;
  }
}

// The text of an inline element: its runs between its start and its end.
StrBuf LinkText(FrameRecord* frame, CellRef element) {
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  CellRef start = ShownBox(tree, element);
  CellRef mark = element ? Box_GetRef(tree, element, ELEM_PRINCIPAL) : 0;
  const bool boxless = !start && mark && paint::Kind(tree, mark) == BOX_KIND_FLOW;
  if (!boxless && (!start || paint::Kind(tree, start) != BOX_KIND_INLINE_BOX)) return nullptr;
  paint::TextView text;
  if (!paint::LockText(tree, &text)) return nullptr;
  StrBuf out = Str_BufFromBytes("", 0);
  auto append = [&](CellRef run) {
    int32_t at = paint::W(tree, run, RUN_START), length = paint::W(tree, run, RUN_LENGTH);
    if (!out || at < 0 || length <= 0 || at > text.length || length > text.length - at) return;
    if (!Str_BufAppendBytes(out, reinterpret_cast<const char*>(text.bytes + at), length)) {
      Mem_FreeBuffer(out);
      out = nullptr;
    }
  };
  if (boxless) {
    EachContentRun(tree, element, append);
  } else {
    CellRef end = Box_GetRef(tree, start, paint::INLINE_END_BOX);
    for (CellRef c = paint::Links(tree, start)->next; out && c && c != end;
         c = paint::Links(tree, c)->next) {
      if (paint::Kind(tree, c) == BOX_KIND_TEXT_RUN) append(c);
    }
  }
  paint::UnlockText(tree, &text);
  if (out && Str_BufLength(out) == 0) {
    Mem_FreeBuffer(out);
    out = nullptr;
  }
  return out;
}

int ImageSizesOf(FrameRecord* frame, CellRef element, ImageSizes* out) {
  RenderTree* tree = &Frm_GetViewport(frame)->tree;
  CellRef box = ShownBox(tree, element);
  if (!box || paint::Kind(tree, box) != paint::KIND_IMAGE) return 0;
  PageHitBox described{};
  DescribeBox(frame, tree, box, &described);
  if (described.image.natural_width <= 0) return 0;
  *out = described.image;
  return 1;
}

void MoveNativeWindows(Viewport* vp) {
  Paint_MoveNativeWindows(&vp->tree);
}

const PageViewportHooks kViewportHooks = {PaintViewport, RepaintViewport, LayoutStep,
                                          FinishFormatting, MoveNativeWindows};
const PageHitHooks kHitHooks = {BoxAtPoint, BoxOfRecord, LinkText, ImageSizesOf};

}  // namespace

void Paint_InstallHooks() {
  Page_InstallViewportHooks(&kViewportHooks);
  Page_InstallHitHooks(&kHitHooks);
  Paint_InstallSelection();
  Paint_InstallSubframeWindows();
}

const PageHitHooks* Paint_HitHooks() {
  return &kHitHooks;
}

void Paint_RemoveHooks() {
  Page_InstallViewportHooks(nullptr);
  Page_InstallHitHooks(nullptr);
  Paint_RemoveSelection();
  Paint_InstallSubframeWindowHooks(nullptr);
}
