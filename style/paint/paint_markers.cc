// List markers: bullets through the host's marker slot, numbers and letters
// as text, and image markers with the type's marker when the image will
// never come.
#include <algorithm>
#include <cstdint>

#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

// List marker types the host draws as bullets.
enum : int32_t { MARKER_CIRCLE = 21, MARKER_DISC = 33, MARKER_SQUARE = 112 };

}  // namespace

// ---- List markers ----

void Paint_DrawListMarker(RenderTree* tree, PaintContext* pc) {
  CellRef mark = pc->element;
  if (BlinkedOff(tree, mark)) return;
  uint32_t colour = static_cast<uint32_t>(W(tree, mark, FLOW_COLOR));
  int32_t type = W(tree, pc->item_box, MARKER_STYLE) & 0xFFFF;
  if (type == MARKER_CIRCLE || type == MARKER_DISC || type == MARKER_SQUARE) {
    Frm_DrawListMarker(pc->frame, pc->target, type, &pc->item, colour);
    return;
  }
  char text[LAY_MARKER_TEXT_MAX];
  int32_t length = 0;
  Lay_FormatMarkerText(type, W(tree, pc->item_box, MARKER_ORDINAL), text, &length);
  DrawText(pc, DrawFont(tree, mark), reinterpret_cast<const uint8_t*>(text),
           std::clamp(length, 0, static_cast<int32_t>(LAY_MARKER_TEXT_MAX)), kMarkerCharset,
           pc->item, colour);
}

void Paint_DrawListImageMarker(RenderTree* tree, PaintContext* pc) {
  auto* page = static_cast<PageObject*>(tree->page);
  CellRef use = Box_GetRef(tree, pc->item_box, MARKER_USE);
  int result = IMG_DRAW_NO_IMAGE;
  if (page && use) {
    if (Meets(pc->item, pc->frame->visible)) {
      Paint_TouchImageUse(page, use);
      Paint_ClearDecodeDeferral(page, use);
    }
    ImageDrawTarget target{pc->frame, pc->target};
    result = Paint_DrawListImage(page, &target, use, &pc->item);
  }
  // An image that will never come: the marker of the list's type instead.
  if (result == IMG_DRAW_NO_IMAGE) Paint_DrawListMarker(tree, pc);
}

