// The paint walk: canvas, layers back to front, and each flow's blocks in
// document order with their backgrounds, borders and clips.
#include <cstdint>
#include <vector>

#include "base/mem.h"
#include "engine/focus_items.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/layout/format_driver.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_decoration.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

FrameDrawState* DrawStateOf(RenderTree* tree) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  return frame ? &frame->draw : nullptr;
}
const Viewport* ViewportOf(const RenderTree* tree) {
  return static_cast<const Viewport*>(tree->viewport);
}

// Background and border of a block at the context's origin: the colour and
// image fill its border box (the image placed against its padding box),
// unless either went to the canvas.
void PaintBlockDecoration(PaintContext* pc, CellRef block) {
  RenderTree* tree = pc->tree;
  if (!HasOwnPaintGroup(tree, block)) return;
  const int32_t* g = PaintGroup(tree, block);
  if (g[S1_VISIBILITY] != kVisible) return;
  uint32_t state = StateOf(tree, block);
  Rect border = BorderBox(tree, block, pc->origin_x, pc->origin_y);
  Rect padding = PaddingBox(tree, block, border);
  PaintBackground(pc, g, border, padding, !(state & PAINT_STATE_BACKGROUND_MOVED),
                  !(state & PAINT_STATE_IMAGE_MOVED));
  DrawBorder(pc, g, border, padding);
}

// Decoration kept in a box's own words (tables and captions): `first` is
// the word of its background attachment, followed as in a paint group by
// image, position, units and repeat; then the border colours, the border
// styles, the background colour and the visibility at the words given.
struct OwnWords {
  int first_background;
  int border_colours;
  int border_styles;
  int colour;
  int visibility;
  int border_widths;  // top, right, bottom, left
};
constexpr OwnWords kTableWords = {TABLE_BG_ATTACHMENT,      TABLE_BORDER_COLOR_FIRST,
                                  TABLE_BORDER_STYLE_FIRST, TABLE_BG_COLOR,
                                  TABLE_VISIBILITY,         TABLE_BORDER_FIRST};
constexpr OwnWords kCaptionWords = {CAPTION_BG_ATTACHMENT,      CAPTION_BORDER_COLOR_FIRST,
                                    CAPTION_BORDER_STYLE_FIRST, CAPTION_BG_COLOR,
                                    CAPTION_VISIBILITY,         CAPTION_BORDER_FIRST};

void PaintOwnDecoration(PaintContext* pc, CellRef box, const OwnWords& words, const Rect& border) {
  RenderTree* tree = pc->tree;
  if (W(tree, box, words.visibility) != kVisible) return;
  int32_t g[SB_BORDER_STYLE + 4];
  for (int i = SB_ATTACHMENT; i <= SB_REPEAT; ++i) g[i] = W(tree, box, words.first_background + i);
  g[SB_COLOR] = W(tree, box, words.colour);
  for (int side = 0; side < 4; ++side) {
    g[SB_BORDER_COLOR + side] = W(tree, box, words.border_colours + side);
    g[SB_BORDER_STYLE + side] = W(tree, box, words.border_styles + side);
  }
  Rect padding = border;
  const int b = words.border_widths;
  Rect_InsetEdges(&padding, W(tree, box, b), W(tree, box, b + 1), W(tree, box, b + 2),
                  W(tree, box, b + 3));
  if (padding.width < 0) padding.width = 0;
  if (padding.height < 0) padding.height = 0;
  PaintBackground(pc, g, border, padding, true, true);
  DrawBorder(pc, g, border, padding);
}

// Background colour and border of a table cell at the context's origin; an
// empty cell whose empty-cells is hide keeps its background only. A cell
// outside the repaint rectangle draws nothing (its background image, if
// any, is still offered, as it prepares its copy at any place).
void PaintCellDecoration(PaintContext* pc, CellRef cell) {
  RenderTree* tree = pc->tree;
  const int32_t* g = Box_GetStyle5(tree, cell)->value;
  if (g[S5_VISIBILITY] != kVisible) return;
  Rect border{Add(pc->origin_x, W(tree, cell, lay::CELL_X)),
              Add(pc->origin_y, W(tree, cell, lay::CELL_Y)), W(tree, cell, lay::CELL_WIDTH),
              W(tree, cell, CELL_HEIGHT)};
  if (!g[SB_IMAGE] && !Meets(border, pc->repaint)) return;
  const int32_t* m = Box_GetStyle4(tree, cell)->value;
  Rect padding = border;
  Rect_InsetEdges(&padding, m[lay::S4_BORDER_FIRST], m[lay::S4_BORDER_FIRST + 1],
                  m[lay::S4_BORDER_FIRST + 2], m[lay::S4_BORDER_FIRST + 3]);
  PaintBackground(pc, g, border, padding, true, true);
  CellRef flow_block = CellFlowBlock(tree, cell);
  constexpr uint32_t kHideEmpty = STATE_EMPTY_CELLS_HIDE | STATE_CELL_EMPTY;
  if (flow_block && (StateOf(tree, flow_block) & kHideEmpty) == kHideEmpty) return;
  DrawBorder(pc, g, border, padding);
}

// Whether a table row paints nothing in the repaint rectangle, known from
// its place alone: the row was placed since its cells last changed and all
// they paint lies between its top and the spacing below it. The context's
// origin is the table's.
bool RowOutsideRepaint(const PaintContext* pc, CellRef row) {
  const RenderTree* tree = pc->tree;
  CellRef group = Links(tree, row)->parent;
  CellRef table = group ? Links(tree, group)->parent : 0;
  CellRef cell = Links(tree, row)->first_child;
  if (!table || Kind(tree, table) != BOX_KIND_TABLE || !cell || Kind(tree, cell) != BOX_KIND_CELL)
    return false;
  const TableRecord* record = Lay_TableRecordOf(tree, table);
  const int32_t r = W(tree, cell, CELL_ROW_INDEX);
  if (!record || r < 0 || r >= record->placeFrom || r >= record->rows) return false;
  const TableRow& placed = record->row[r];
  if (placed.row != row || !(placed.flags & ROW_PAINTS_WITHIN)) return false;
  const int64_t top = int64_t{pc->origin_y} + placed.y;
  const int64_t bottom = top + placed.height + record->spacingY;
  return bottom <= pc->repaint.y || top >= int64_t{pc->repaint.y} + pc->repaint.height;
}

// Narrows the frame's clip to `rect` and remembers the old one for `block`.
// False when the entry could not be allocated (nothing changed).
bool PushClip(PaintContext* pc, CellRef block, const Rect& rect) {
  auto* entry = static_cast<PaintClipEntry*>(Mem_Alloc(sizeof(PaintClipEntry)));
  if (!entry) return false;
  entry->saved = pc->frame->clip;
  entry->block = block;
  entry->below = pc->clips;
  pc->clips = entry;
  Rect narrowed;
  if (!Rect_Intersect(&entry->saved, &rect, &narrowed)) narrowed = Rect{rect.x, rect.y, 0, 0};
  Frm_SetClipRect(pc->frame, pc->target, &narrowed);
  return true;
}

void PopClip(PaintContext* pc, CellRef block) {
  PaintClipEntry* top = pc->clips;
  if (!top || top->block != block) return;
  pc->clips = top->below;
  Frm_SetClipRect(pc->frame, pc->target, &top->saved);
  Mem_Free(top);
}

void FreeClips(PaintContext* pc) {
  while (PaintClipEntry* top = pc->clips) {
    pc->clips = top->below;
    Mem_Free(top);
  }
}

// The intersection of the padding boxes of the blocks above the flow that
// clip their content, in viewport coordinates; false when none clips.
bool AncestorClip(PaintContext* pc, CellRef flow, Rect* out) {
  RenderTree* tree = pc->tree;
  bool any = false;
  CellRef at = flow;
  while (at && at != tree->rootBox) {
    CellRef up = Links(tree, at)->parent;
    if (Kind(tree, at) == BOX_KIND_GROUP) {
      // A positioned flow is clipped by its containing block and what clips
      // that, not by the blocks around its place in the text: an absolute
      // flow climbs on from its containing block, a fixed one from none.
      int32_t kind = FlowKind(tree, at);
      if (kind == lay::FLOW_ABSOLUTE) up = Box_GetRef(tree, at, GROUP_CONTAINING);
      if (kind == lay::FLOW_FIXED) up = 0;
    } else if (Kind(tree, at) == BOX_KIND_BLOCK && at != flow && ClipsContent(tree, at)) {
      int32_t x = 0, y = 0;
      CellRef parent = Links(tree, at)->parent;
      if (parent) Lay_AddAncestorOffsets(tree, parent, &x, &y);
      Rect padding = PaddingBox(tree, at, BorderBox(tree, at, x - pc->scroll_x, y - pc->scroll_y));
      if (!any) {
        *out = padding;
        any = true;
      } else if (!Rect_Intersect(out, &padding, out)) {
        *out = Rect{padding.x, padding.y, 0, 0};
      }
    }
    at = up;
  }
  return any;
}

// Entering a block: decoration, then its offsets and clip. False when its
// subtree is left out.
bool EnterBlock(PaintContext* pc, CellRef block) {
  RenderTree* tree = pc->tree;
  uint32_t state = StateOf(tree, block);
  Rect test = TestBox(tree, block, BorderBox(tree, block, pc->origin_x, pc->origin_y));
  if (!(state & lay::STATE_STARTED) ||
      (!Meets(test, pc->repaint) && !(state & lay::STATE_SHRANK))) {
    pc->selection |= PAINT_SEL_SKIPPED;
    return false;
  }
  PaintBlockDecoration(pc, block);
  if (ClipsContent(tree, block)) {
    Rect border = BorderBox(tree, block, pc->origin_x, pc->origin_y);
    // Content that cannot be clipped is not painted at all: overflow that
    // must stay hidden would otherwise spill outside the box.
    if (!PushClip(pc, block, PaddingBox(tree, block, border))) {
      pc->selection |= PAINT_SEL_SKIPPED;
      return false;
    }
  }
  int32_t dx, dy;
  RelativeOffset(tree, block, &dx, &dy);
  pc->origin_x = Add(Add(pc->origin_x, W(tree, block, BLOCK_X)), dx);
  pc->origin_y = Add(Add(pc->origin_y, W(tree, block, BLOCK_Y)), dy);
  if (pc->start_hit.box == block && pc->start_hit.offset == 0) pc->selection |= PAINT_SEL_STARTED;
  if (pc->end_hit.box == block && pc->end_hit.offset == 0) pc->selection |= PAINT_SEL_ENDED;
  return true;
}

void LeaveBlock(PaintContext* pc, CellRef block) {
  RenderTree* tree = pc->tree;
  PopClip(pc, block);
  int32_t dx, dy;
  RelativeOffset(tree, block, &dx, &dy);
  pc->origin_x = Add(Add(pc->origin_x, -W(tree, block, BLOCK_X)), -dx);
  pc->origin_y = Add(Add(pc->origin_y, -W(tree, block, BLOCK_Y)), -dy);
  if (pc->start_hit.box == block && pc->start_hit.offset == 1) pc->selection |= PAINT_SEL_STARTED;
  if (pc->end_hit.box == block && pc->end_hit.offset == 1) pc->selection |= PAINT_SEL_ENDED;
}

}  // namespace

void Paint_PaintFlow(RenderTree* tree, CellRef flow, FrameDrawState* frame, HDC target,
                     const Rect* rect) {
  PaintContext pc{};
  pc.tree = tree;
  pc.frame = frame;
  pc.target = target;
  pc.repaint = *rect;
  if (const Viewport* vp = ViewportOf(tree)) {
    pc.scroll_x = vp->scroll_x;
    pc.scroll_y = vp->scroll_y;
  }
  int32_t x = 0, y = 0;
  Lay_AddAncestorOffsets(tree, flow, &x, &y);
  pc.origin_x = Add(x, -pc.scroll_x);
  pc.origin_y = Add(y, -pc.scroll_y);

  TextView text;
  if (LockText(tree, &text)) {
    pc.text = text.bytes;
    pc.text_length = text.length;
    pc.charset = text.charset;
  }
  if (const PaintSelectionHooks* hooks = PaintSelection(); hooks && hooks->prepare) {
    hooks->prepare(tree, flow, &pc);
  }

  const Rect walk_clip = frame->clip;
  Rect ancestors;
  if (AncestorClip(&pc, flow, &ancestors)) {
    Rect narrowed;
    if (!Rect_Intersect(&walk_clip, &ancestors, &narrowed)) narrowed = Rect{0, 0, 0, 0};
    Frm_SetClipRect(frame, target, &narrowed);
  }

  FlowWalk walk(tree, flow);
  CellRef node;
  bool enter;
  while (walk.Next(&node, &enter)) {
    switch (Kind(tree, node)) {
      case BOX_KIND_GROUP:
        if (!FlowInPlace(tree, node)) {
          if (enter) walk.Skip();
          break;
        }
        {
          int32_t sign = enter ? 1 : -1;
          pc.origin_x = Add(pc.origin_x, sign * W(tree, node, lay::GROUP_X));
          pc.origin_y = Add(pc.origin_y, sign * W(tree, node, lay::GROUP_Y));
        }
        break;
      case BOX_KIND_BLOCK:
        if (enter) {
          if (!EnterBlock(&pc, node)) {
            // A cell's flow block left out still holds back its row group.
            if (CellRef group = UnplacedRowGroup(tree, node, &pc.origin_x, &pc.origin_y)) {
              walk.SkipPast(group);
            } else {
              walk.Skip();
            }
          }
        } else {
          LeaveBlock(&pc, node);
          // A cell of a table whose rows are not placed yet: the rest of its
          // row group waits for them.
          if (CellRef group = UnplacedRowGroup(tree, node, &pc.origin_x, &pc.origin_y)) {
            pc.selection |= PAINT_SEL_SKIPPED;
            walk.SkipPast(group);
          }
        }
        break;
      case BOX_KIND_CELL: {
        if (enter) PaintCellDecoration(&pc, node);
        int32_t sign = enter ? 1 : -1;
        pc.origin_x = Add(pc.origin_x, sign * W(tree, node, lay::CELL_X));
        pc.origin_y = Add(pc.origin_y, sign * W(tree, node, lay::CELL_Y));
        break;
      }
      case kKindRowGroup:
        pc.selection |= PAINT_SEL_SKIPPED;
        break;
      case lay::KIND_ROW:
        // Rows above and below the repaint rectangle are passed by whole.
        if (enter && RowOutsideRepaint(&pc, node)) {
          pc.selection |= PAINT_SEL_SKIPPED;
          walk.Skip();
        }
        break;
      case lay::KIND_CAPTION:
      case BOX_KIND_TABLE: {
        bool caption = Kind(tree, node) == lay::KIND_CAPTION;
        if (enter) {
          Rect border = caption ? CaptionBox(tree, node, pc.origin_x, pc.origin_y)
                                : TableBox(tree, node, pc.origin_x, pc.origin_y);
          PaintOwnDecoration(&pc, node, caption ? kCaptionWords : kTableWords, border);
          if (caption) pc.selection |= PAINT_SEL_SKIPPED;
        }
        int32_t sign = enter ? 1 : -1;
        pc.origin_x = Add(pc.origin_x, sign * W(tree, node, lay::TABLE_X));
        pc.origin_y = Add(pc.origin_y, sign * W(tree, node, lay::TABLE_Y));
        break;
      }
      case BOX_KIND_CONTAINER:
        if (enter) {
          PaintLineContainer(&pc, node);
          walk.Skip();
        }
        break;
      default:
        break;
    }
  }
  FreeClips(&pc);
  UnlockText(tree, &text);
  if (frame->clip.x != walk_clip.x || frame->clip.y != walk_clip.y ||
      frame->clip.width != walk_clip.width || frame->clip.height != walk_clip.height) {
    Frm_SetClipRect(frame, target, &walk_clip);
  }
}

void Paint_PaintLayer(RenderTree* tree, CellRef top, FrameDrawState* frame, HDC target,
                      const Rect* rect) {
  auto is_layer = [&](CellRef n) {
    uint32_t k = Kind(tree, n);
    return k == BOX_KIND_LAYER || k == BOX_KIND_FLOAT_LAYER;
  };
  // Each layer: its layers of a negative level that come before its flow,
  // then the flow, then its other layers in order. Positioned boxes nest as
  // deep as the page nests them, so the walk keeps its own stack.
  struct Open {
    CellRef layer;
    CellRef at;        // the next child to look at (0 none left)
    CellRef flow;      // the layer's flow among its children (0 none)
    bool flow_done;    // the layers before the flow and the flow are painted
    bool before_flow;  // `at` comes before the flow (in the second pass)
  };
  std::vector<Open> open;
  open.push_back({top, Links(tree, top)->first_child, 0, false, false});
  while (!open.empty()) {
    Open& o = open.back();
    if (!o.flow_done) {
      CellRef c = o.at;
      for (; c; c = Links(tree, c)->next) {
        if (Kind(tree, c) == BOX_KIND_GROUP) {
          o.flow = c;
          c = 0;
          break;
        }
        if (is_layer(c) && W(tree, c, LAYER_LEVEL) < 0) break;
      }
      if (c) {
        o.at = Links(tree, c)->next;
        open.push_back({c, Links(tree, c)->first_child, 0, false, false});
        continue;
      }
      // A float's (or an inline-block's) flow stays in the block beside its
      // line container; its layer names it.
      const CellRef own = o.flow ? o.flow : Box_GetRef(tree, o.layer, LAYER_GROUP);
      if (own && Kind(tree, own) == BOX_KIND_GROUP) Paint_PaintFlow(tree, own, frame, target, rect);
      o.flow_done = true;
      o.before_flow = o.flow != 0;
      o.at = Links(tree, o.layer)->first_child;
      continue;
    }
    CellRef c = o.at;
    for (; c; c = Links(tree, c)->next) {
      if (c == o.flow) {
        o.before_flow = false;
        continue;
      }
      if (!is_layer(c)) continue;
      if (o.before_flow && W(tree, c, LAYER_LEVEL) < 0) continue;  // painted above
      break;
    }
    if (!c) {
      open.pop_back();
      continue;
    }
    o.at = Links(tree, c)->next;
    open.push_back({c, Links(tree, c)->first_child, 0, false, false});
  }
}

void Paint_PaintCanvas(RenderTree* tree, FrameDrawState* frame, HDC target, const Rect* rect) {
  const Viewport* vp = ViewportOf(tree);
  Frm_FillRect(frame, target, rect, vp ? vp->background : kViewportBlank);
  auto* page = static_cast<PageObject*>(tree->page);
  const CellRef use = vp ? Page_CanvasImageUse(vp) : 0;
  if (!page || !use) return;
  Paint_TouchImageUse(page, use);
  Paint_ClearDecodeDeferral(page, use);
  // A frame that was complete before the canvas took the image (or that
  // came by a path without a notice) is shown as well.
  if (!(vp->flags & VIEWPORT_CANVAS_READY) && !Paint_IsUseDisplayable(page, use)) return;
  // The image covers the viewport (the wrappers keep it inside the repaint
  // rectangle) and is placed against the document's origin.
  auto word = [vp](int32_t value) {
    return static_cast<int32_t>(vp->background_data[VIEWPORT_BACKGROUND_VALUES + value]);
  };
  ImageBackground background{};
  background.attachment = word(SB_ATTACHMENT);
  background.use = use;
  background.x = word(SB_POS_X);
  background.y = word(SB_POS_Y);
  background.x_unit = word(SB_UNIT_X);
  background.y_unit = word(SB_UNIT_Y);
  background.repeat = word(SB_REPEAT);
  background.canvas = 1;
  const Rect area{0, 0, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
  Rect origin = area;
  Rect_Offset(&origin, -vp->scroll_x, -vp->scroll_y);
  ImageDrawTarget draw{frame, target};
  Paint_DrawBackgroundImage(page, &draw, &area, &origin, &background);
}

void Paint_DrawFocusedItemRing(RenderTree* tree, HDC target) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  const Viewport* vp = ViewportOf(tree);
  if (!frame || !vp || !frame->view || frame->view->focus_frame != frame) return;
  Rect ring_rect;
  int32_t width = 0;
  if (!Page_GetFocusItemRect(&frame->page, frame->focused_record, &ring_rect, &width,
                             FOCUS_RECT_RING) ||
      width <= 0) {
    return;
  }
  Rect_Offset(&ring_rect, -vp->scroll_x, -vp->scroll_y);
  Frm_DrawFocusRect(&frame->draw, target, &ring_rect, width);
}

void Paint_PaintFrame(RenderTree* tree, HDC target, const Rect* rect) {
  FrameDrawState* frame = DrawStateOf(tree);
  if (!frame || !target || !rect) return;
  CellRef root = tree->rootBox;
  if (!root || Kind(tree, root) != BOX_KIND_LAYER) return;
  // For this paint the visible area that image and item drawing test
  // against is the repaint rectangle: nothing outside it is converted,
  // touched or drawn.
  tree->flags |= RT_PAINTING;
  Rect whole = frame->visible;
  if (void* vp = tree->viewport) Page_GetViewportRect(vp, &whole);
  Rect area;
  if (!Rect_Intersect(rect, &whole, &area)) area = Rect{rect->x, rect->y, 0, 0};
  frame->visible = area;
  Paint_PaintCanvas(tree, frame, target, rect);
  Paint_PaintLayer(tree, root, frame, target, rect);
  Paint_DrawFocusedItemRing(tree, target);
  frame->visible = whole;
  tree->flags &= ~uint32_t{RT_PAINTING};
}

int Paint_RepaintRect(RenderTree* tree, const Rect* rect) {
  FrameDrawState* frame = DrawStateOf(tree);
  if (!frame) return 0;
  HDC target = Frm_BeginDraw(frame, 0);
  if (!target) return 0;
  Rect whole = frame->visible;
  Rect area = whole;
  if (rect && !Rect_Intersect(rect, &whole, &area)) {
    Frm_EndDraw(frame, target);
    return 1;
  }
  frame->clip = area;
  Paint_PaintFrame(tree, target, &area);
  Frm_EndDraw(frame, target);
  return 1;
}
