/*
 * Paints the colour and image behind a box and the border around it from the words of a paint
 * group, and holds the selection hooks that the line walk reads.
 */
#include "style/paint/paint_decoration.h"

#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/paint/paint_boxes.h"

namespace paint {

namespace {
// Only the pointer is kept, so the installed table must outlive its use here.
const PaintSelectionHooks* g_selection = nullptr;
}  // namespace

const PaintSelectionHooks* PaintSelection() {
  return g_selection;
}

void PaintBackground(PaintContext* pc, const int32_t* g, const Rect& area, const Rect& positioning,
                     bool colour, bool image) {
  uint32_t fill = static_cast<uint32_t>(g[SB_COLOR]);
  // Filled before the image, which is drawn over it; the return below leaves this fill in place.
  if (colour && fill != kColorNone) Frm_FillRect(pc->frame, pc->target, &area, fill);
  auto* page = static_cast<PageObject*>(pc->tree->page);
  if (!image || !g[SB_IMAGE] || !page) return;
  ImageBackground background{};
  background.attachment = g[SB_ATTACHMENT];
  background.use = static_cast<CellRef>(static_cast<uint32_t>(g[SB_IMAGE]));
  background.x = g[SB_POS_X];
  background.y = g[SB_POS_Y];
  background.x_unit = g[SB_UNIT_X];
  background.y_unit = g[SB_UNIT_Y];
  background.repeat = g[SB_REPEAT];
  ImageDrawTarget target{pc->frame, pc->target};
  Paint_DrawBackgroundImage(page, &target, &area, &positioning, &background);
}

void DrawBorder(PaintContext* pc, const int32_t* g, const Rect& border, const Rect& inner) {
  // One differing edge is enough to draw: a left border of 2 on a width of 100 gives inner.x + 2
  // and width 98.
  if (inner.x == border.x && inner.y == border.y && inner.width == border.width &&
      inner.height == border.height) {
    return;
  }
  uint32_t colours[4];
  int32_t styles[4];
  for (int side = 0; side < 4; ++side) {
    // Each side's word is found by offset, so the four must stay adjacent in the group.
    colours[side] = static_cast<uint32_t>(g[SB_BORDER_COLOR + side]);
    styles[side] = g[SB_BORDER_STYLE + side];
  }
  Frm_DrawBevel(pc->frame, pc->target, &border, &inner, colours, styles);
}

}  // namespace paint

void Paint_InstallSelectionHooks(const PaintSelectionHooks* hooks) {
  paint::g_selection = hooks;
}
