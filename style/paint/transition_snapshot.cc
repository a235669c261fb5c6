#include "style/paint/transition_snapshot.h"

#include <algorithm>

#include "base/region.h"
#include "imaging/pixel_surface.h"
#include "style/paint/paint_boxes.h"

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

}  // namespace

int Paint_SnapshotBoxes(RenderTree* tree, CellRef first, PixelSurface* surface) {
  if (!tree || !first || !surface || !surface->format || surface->width <= 0 ||
      surface->height <= 0) {
    return 0;
  }
  int32_t ox = 0, oy = 0;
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
        if (enter) walk.Skip();
        break;
      default:
        break;
    }
  }
  return 1;
}
