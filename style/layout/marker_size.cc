// The size of a list marker: its image, the host's bullet, or its text.
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"

namespace {
// View flag: text sizes are scaled by the frame's text scale.
constexpr uint32_t kViewScalesText = 1;
}  // namespace

void Lay_GetMarkerSize(RenderTree* tree, int32_t list_type, int32_t ordinal, CQZ3Font* font,
                       CellRef image_use, int32_t* width, int32_t* ascent, int32_t* descent) {
  *width = *ascent = *descent = 0;
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  const LayoutServices* services = Lay_BoxServices();
  int32_t w = 0, h = 0;
  if (image_use && services && services->markerImageSize &&
      services->markerImageSize(tree, image_use, &w, &h)) {
    if (frame && (frame->display.flags_a & kViewScalesText)) {
      w = Frm_ScaleTextSize(frame, w);
      h = Frm_ScaleTextSize(frame, h);
    }
    *width = w;
    *ascent = h;
    return;
  }
  if (!frame) return;
  if (list_type == CSS_KW_DISC || list_type == CSS_KW_CIRCLE || list_type == CSS_KW_SQUARE) {
    Frm_ReservedQuery(&frame->draw, list_type, width, ascent, descent);
    return;
  }
  char text[LAY_MARKER_TEXT_MAX];
  int32_t length = 0;
  Lay_FormatMarkerText(list_type, ordinal, text, &length);
  *width = Frm_GetTextWidth(&frame->draw, font, reinterpret_cast<const uint8_t*>(text), length, 0);
  int32_t metrics[4] = {};
  if (Frm_GetFontMetrics(&frame->draw, font, metrics)) {
    *ascent = metrics[0];
    *descent = metrics[1];
  }
}
