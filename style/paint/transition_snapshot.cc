#include "style/paint/transition_snapshot.h"

#include <algorithm>
#include <optional>

#include "base/region.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_surface.h"
#include "style/images/image_records.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

using namespace paint;

uint32_t Paint_ColorToPixel(uint32_t colour, int32_t format) {
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  const uint32_t rgb565 = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  switch (format) {
    case 1:
      return colour & 0xFFFFFF;
    case 4:
    case 8:
      return rgb565;
    case 6:
    case 27:
    case 28:
      return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 10:
      return rgb565 | 0x20;
    default:
      return colour;
  }
}

namespace {
const PaintTransitionHooks* g_transition_hooks = nullptr;
}  // namespace

void Paint_InstallTransitionHooks(const PaintTransitionHooks* hooks) { g_transition_hooks = hooks; }
const PaintTransitionHooks* Paint_TransitionHooks() { return g_transition_hooks; }

namespace {

// Fills `rect` with a colour word, clipped to the surface; no colour, no fill.
void FillColour(PixelSurface* surface, const Rect& rect, uint32_t colour) {
  if (colour == kColorNone) return;
  const Rect bounds{0, 0, surface->width, surface->height};
  Rect clipped;
  if (!Meets(rect, bounds) || !Rect_Intersect(&rect, &bounds, &clipped)) return;
  Pix_FillRect(surface, &clipped, Paint_ColorToPixel(colour, surface->format_code));
}

// A caption's border box less its own border widths (words top, right,
// bottom, left).
Rect CaptionInside(RenderTree* tree, CellRef caption, int32_t ox, int32_t oy) {
  Rect r = CaptionBox(tree, caption, ox, oy);
  const int32_t top = W(tree, caption, CAPTION_BORDER_FIRST);
  const int32_t right = W(tree, caption, CAPTION_BORDER_FIRST + 1);
  const int32_t bottom = W(tree, caption, CAPTION_BORDER_FIRST + 2);
  const int32_t left = W(tree, caption, CAPTION_BORDER_FIRST + 3);
  r.x = Add(r.x, left);
  r.y = Add(r.y, top);
  r.width = static_cast<int32_t>(std::max<int64_t>(0, int64_t{r.width} - left - right));
  r.height = static_cast<int32_t>(std::max<int64_t>(0, int64_t{r.height} - top - bottom));
  return r;
}

// The document's text locked for a walk, through the installed source.
class LockedText {
 public:
  explicit LockedText(RenderTree* tree) : tree_(tree) { LockText(tree, &view_); }
  ~LockedText() { UnlockText(tree_, &view_); }
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  const TextView& view() const { return view_; }

 private:
  RenderTree* tree_;
  TextView view_;
};

// One text fragment at `r` (surface pixels): its text, then its rows.
void SnapshotFragment(RenderTree* tree, PixelSurface* surface, CellRef mark, const uint8_t* text,
                      int32_t length, int32_t charset, const Rect& r) {
  if (length <= 0 || BlinkedOff(tree, mark)) return;
  const bool highlighted = (Decoration(tree, mark) & DECO_FOCUSED_LINK) != 0;
  if (highlighted) FillColour(surface, r, kHighlightFill);
  const uint32_t colour =
      highlighted ? kHighlightText : static_cast<uint32_t>(W(tree, mark, FLOW_COLOR));
  FrameRecord* frame = static_cast<FrameRecord*>(tree->frame);
  if (!g_transition_hooks->draw_text(frame, surface, DrawFont(tree, mark), text, length, charset,
                                     &r, colour))
    return;
  auto row = [&](int32_t y, uint32_t c) {
    if (c != kColorNone)
      FillColour(surface, Rect{r.x, y, r.width, 1}, highlighted ? kHighlightText : c);
  };
  row(Add(r.y, r.height - 1), static_cast<uint32_t>(W(tree, mark, FLOW_UNDERLINE)));
  if (Box_GetRef(tree, mark, FLOW_STYLE3)) {
    const int32_t* g = Box_GetStyle3(tree, mark)->value;
    row(r.y, static_cast<uint32_t>(g[S3_OVERLINE]));
    row(Add(r.y, r.height / 2), static_cast<uint32_t>(g[S3_LINE_THROUGH]));
  }
}

// The text of a line container's lines, the container's block at (ox, oy).
void SnapshotLines(RenderTree* tree, CellRef container, int32_t ox, int32_t oy,
                   PixelSurface* surface, const TextView& view) {
  const int32_t lx = Add(ox, W(tree, container, CONT_X));
  const int32_t ly = Add(oy, W(tree, container, CONT_Y));
  // Inline overhangs reach above and below the lines by the block's extents.
  int32_t above = 0, below = 0;
  const CellRef block = Links(tree, container)->parent;
  if (block && Kind(tree, block) == BOX_KIND_BLOCK && Box_GetRef(tree, block, BLOCK_EXTENTS)) {
    above = std::max(Box_GetExtent(tree, block, 3), 0);
    below = std::max(Box_GetExtent(tree, block, 2), 0);
  }
  const Rect bounds{0, 0, surface->width, surface->height};
  const CellRef list = Box_GetRef(tree, container, CONT_LIST);
  if (!list) return;
  for (CellRef line = Links(tree, list)->first_child; line; line = Links(tree, line)->next) {
    if (Kind(tree, line) != KIND_LINE) continue;
    const Rect reach{0, Add(Add(ly, W(tree, line, LINE_Y)), -above),
                     std::max(Add(Add(W(tree, line, LINE_X), W(tree, line, LINE_WIDTH)), lx), 0),
                     Add(Add(W(tree, line, LINE_HEIGHT), above), below)};
    if (!Meets(reach, bounds)) continue;
    const CellRef last = Box_GetRef(tree, line, LINE_LAST);
    for (CellRef item = Box_GetRef(tree, line, LINE_FIRST); item;
         item = item == last ? 0 : Lay_NextLineItem(tree, item)) {
      if (Kind(tree, item) != KIND_FRAGMENT) continue;
      Rect r;
      CellRef mark = 0;
      const uint8_t* text = nullptr;
      int32_t length = 0;
      if (ItemRect(tree, line, item, &r, &mark) != ITEM_DRAWN ||
          !FragmentText(tree, view, item, &text, &length))
        continue;
      Rect_Offset(&r, lx, ly);
      SnapshotFragment(tree, surface, mark, text, length, view.charset, r);
    }
  }
}

}  // namespace

int Paint_SnapshotBoxes(RenderTree* tree, CellRef first, PixelSurface* surface, int32_t origin_x,
                        int32_t origin_y) {
  if (!tree || !first || !surface || !surface->format || surface->width <= 0 ||
      surface->height <= 0) {
    return 0;
  }
  int32_t ox = origin_x, oy = origin_y;
  const bool text = g_transition_hooks != nullptr && g_transition_hooks->draw_text != nullptr;
  std::optional<LockedText> locked;
  if (text) locked.emplace(tree);
  FlowWalk walk(tree, first);
  CellRef node;
  bool enter;
  while (walk.Next(&node, &enter)) {
    const int32_t sign = enter ? 1 : -1;
    switch (Kind(tree, node)) {
      case BOX_KIND_GROUP:
        ox = Add(ox, sign * W(tree, node, lay::GROUP_X));
        oy = Add(oy, sign * W(tree, node, lay::GROUP_Y));
        break;
      case BOX_KIND_BLOCK: {
        // A block not formatted yet has no geometry to picture.
        if (enter && !(StateOf(tree, node) & lay::STATE_STARTED)) {
          walk.Skip();
          break;
        }
        if (enter) {
          const int32_t* g = PaintGroup(tree, node);
          FillColour(surface, PaddingBox(tree, node, BorderBox(tree, node, ox, oy)),
                     static_cast<uint32_t>(g[SB_COLOR]));
        }
        int32_t dx, dy;
        RelativeOffset(tree, node, &dx, &dy);
        ox = Add(ox, sign * Add(W(tree, node, BLOCK_X), dx));
        oy = Add(oy, sign * Add(W(tree, node, BLOCK_Y), dy));
        break;
      }
      case BOX_KIND_CELL:
        ox = Add(ox, sign * W(tree, node, lay::CELL_X));
        oy = Add(oy, sign * W(tree, node, lay::CELL_Y));
        break;
      case lay::KIND_CAPTION:
        if (enter) {
          FillColour(surface, CaptionInside(tree, node, ox, oy),
                     static_cast<uint32_t>(W(tree, node, CAPTION_BG_COLOR)));
        }
        [[fallthrough]];
      case BOX_KIND_TABLE:
        ox = Add(ox, sign * W(tree, node, lay::TABLE_X));
        oy = Add(oy, sign * W(tree, node, lay::TABLE_Y));
        break;
      case BOX_KIND_CONTAINER:
        if (!enter) break;
        if (text) SnapshotLines(tree, node, ox, oy, surface, locked->view());
        walk.Skip();
        break;
      default:
        break;
    }
  }
  return 1;
}

namespace {

// `image` (just made) given one complete frame: a copy of `surface`.
bool FillFromSurface(MemHandle image, PixelSurface* surface) {
  const int32_t w = surface->width, h = surface->height;
  if (!Img_SetFirstFrame(image, IMG_PURPOSE_TRANSPARENT, w, h)) return false;
  PixelSurface* frame = Img_LockFrame(image, 0);
  Pix_FreePixels(frame);
  const bool ok = Pix_MakeCopy(frame, surface->format_code, w, h, surface) != 0;
  if (ok) {
    frame->flags |= PIX_FLAG_COMPLETE | PIX_FLAG_CONVERTED |
                    (surface->flags & (PIX_FLAG_TRANSPARENCY | PIX_FLAG_TRANSPARENT_COLOUR));
    frame->ready_rows = h;
  }
  Img_UnlockFrame(image, 0);
  if (!ok) return false;
  DecodedImage* d = Img_LockRecord(image);
  d->width = w;
  d->height = h;
  d->current_frame = 0;
  d->loop_count = IMG_LOOPS_SINGLE;
  Img_UnlockRecord(image);
  return true;
}

}  // namespace

CellRef Paint_ImageFromSurface(PageObject* page, PixelSurface* surface, CellRef* use) {
  if (use != nullptr) *use = 0;
  if (page == nullptr || surface == nullptr || surface->format == nullptr || surface->width <= 0 ||
      surface->height <= 0 || (surface->flags & PIX_STORAGE_MASK) == PIX_STORAGE_NONE) {
    return 0;
  }
  const CellRef record = Paint_NewImageRecord(page, nullptr, nullptr, 0);
  if (record == 0) return 0;
  const int32_t w = surface->width, h = surface->height;
  const CellRef u = FillFromSurface(Paint_Image(page, record)->image, surface)
                        ? Paint_AddImageUse(page, record, 0, 0, 0)
                        : 0;
  if (u == 0) {
    Paint_FreeImageRecord(page, record);
    return 0;
  }
  ImageRecord* rec = Paint_Image(page, record);
  rec->state = IMG_STATE_IDLE;
  rec->flags = IMG_REC_SIZE_KNOWN | IMG_REC_DISPLAYABLE | IMG_REC_DECODED | IMG_REC_ENDED;
  rec->width = rec->decode_width = w;
  rec->height = rec->decode_height = h;
  ImageUse* u_rec = Paint_Use(page, u);
  u_rec->layout_width = w;
  u_rec->layout_height = h;
  if (use != nullptr) *use = u;
  return record;
}
