// The size of a list marker: its image, the host's bullet, or its text.
#include <algorithm>
#include <cstring>

#include "engine/page_fonts.h"
#include "engine/views.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/layout/box_construct.h"
#include "style/images/image_records.h"
#include "style/layout/box_services.h"

namespace {
// View flag: text sizes are scaled by the frame's text scale.
constexpr uint32_t kViewScalesText = 1;
// List marker words: its mark, width, height, style (type | position << 16),
// ordinal, image use.
enum : int { MARKER_MARK = 1, MARKER_WIDTH = 4, MARKER_HEIGHT = 5, MARKER_STYLE = 6,
             MARKER_ORDINAL = 7, MARKER_IMAGE = 8 };

bool IsMarker(const RenderTree* tree, CellRef box) {
  const uint32_t kind = Box_Kind(tree, box);
  return kind == BOX_KIND_MARKER || kind == BOX_KIND_IMAGE_MARKER;
}
}  // namespace

// Tries three sources in order: the image, the host's bullet, then formatted text. The first that
// applies ends the call. The outputs are zeroed up front, so a missing frame or a failed metrics
// query leaves zeros instead of the caller's old values. An image stands wholly above the
// baseline: one of 10 by 12, unscaled, gives width 10, ascent 12, descent 0.
void Lay_GetMarkerSize(RenderTree* tree, int32_t list_type, int32_t ordinal, CQZ3Font* font,
                       CellRef image_use, int32_t* width, int32_t* ascent, int32_t* descent) {
  *width = *ascent = *descent = 0;
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  const LayoutServices* services = Lay_BoxServices();
  int32_t w = 0, h = 0;
  // When the service cannot give the image's size, control falls through to list_type, so the
  // marker is measured as a bullet or text instead.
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
  // An image can be sized without a frame, but bullets and text are measured through the frame's
  // draw record, so this test comes after the image case.
  if (!frame) return;
  if (list_type == CSS_KW_DISC || list_type == CSS_KW_CIRCLE || list_type == CSS_KW_SQUARE) {
    Frm_ReservedQuery(&frame->draw, list_type, width, ascent, descent);
    return;
  }
  char text[LAY_MARKER_TEXT_MAX];
  int32_t length = 0;
  Lay_FormatMarkerText(list_type, ordinal, text, &length);
  *width = Frm_GetTextWidth(&frame->draw, font, reinterpret_cast<const uint8_t*>(text), length, 0);
  // The width stands even when the metrics query fails; only ascent and descent then stay 0.
  int32_t metrics[4] = {};
  if (Frm_GetFontMetrics(&frame->draw, font, metrics)) {
    *ascent = metrics[0];
    *descent = metrics[1];
  }
}

void Lay_SizeListMarker(RenderTree* tree, CellRef marker, int32_t* ascent, int32_t* descent) {
  CellRef mark = Box_GetRef(tree, marker, MARKER_MARK);
  CQZ3Font* font = nullptr;
  auto* page = static_cast<PageObject*>(tree->page);
  if (page && mark && Box_Kind(tree, mark) == BOX_KIND_FLOW) {
    // The font comes from the mark's flow. It stays null when there is no page, the mark is not a
    // flow or its style names no font cell, and measuring then goes ahead with the null font.
    CellRef cell = static_cast<CellRef>(Box_GetStyle2(tree, mark)->value[S2_FONT]);
    const FontRecord* record = cell ? Eng_FontRecord(Eng_FontAtCell(page, cell)) : nullptr;
    if (record) font = record->font;
  }
  // The image word is read for image markers only; 0 makes Lay_GetMarkerSize skip its image case.
  CellRef image =
      Box_Kind(tree, marker) == BOX_KIND_IMAGE_MARKER ? Box_GetRef(tree, marker, MARKER_IMAGE) : 0;
  int32_t width = 0;
  *ascent = *descent = 0;
  // The mask drops the position from the style word: 0x10005 passes type 5.
  Lay_GetMarkerSize(tree, Box_GetI32(tree, marker, MARKER_STYLE) & 0xFFFF,
                    Box_GetI32(tree, marker, MARKER_ORDINAL), font, image, &width, ascent, descent);
  *ascent = std::max(*ascent, 0);
  *descent = std::max(*descent, 0);
  // With negatives raised to 0, the stored height is the sum of the two values the caller
  // receives: ascent 12 and descent -3 give height 12.
  Box_SetI32(tree, marker, MARKER_WIDTH, std::max(width, 0));
  Box_SetI32(tree, marker, MARKER_HEIGHT, *ascent + *descent);
}

// The marker is accepted only as the first item, positioned marks aside, of the first container in
// the element's principal block. Any other item found there first means the answer is 0.
CellRef Lay_ListItemMarker(const RenderTree* tree, CellRef element) {
  CellRef block = element ? Box_GetRef(tree, element, ELEM_PRINCIPAL) : 0;
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return 0;
  for (CellRef c = Coll_TreeLinks(&tree->store, block)->first_child; c;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    if (Box_Kind(tree, c) != BOX_KIND_CONTAINER) continue;
    for (CellRef item = Coll_TreeLinks(&tree->store, c)->first_child; item;
         item = Coll_TreeLinks(&tree->store, item)->next) {
      if (Box_Kind(tree, item) == BOX_KIND_POSITIONED_MARK) continue;
      if (!IsMarker(tree, item)) return 0;
      CellRef mark = Box_GetRef(tree, item, MARKER_MARK);
      // The mark must point back to this element, so a marker that belongs to another element is
      // not returned.
      return mark && Box_GetRef(tree, mark, FLOW_ELEMENT) == element ? item : 0;
    }
    return 0;
  }
  return 0;
}

int Lay_ImageUseHasUrl(RenderTree* tree, CellRef use, StrAtom url) {
  auto* page = static_cast<PageObject*>(tree->page);
  if (!page || !use || !url || !(page->flags & PAGE_LISTS)) return 0;
  const CellRef record = Paint_UseRecord(page, use);
  const StrAtom shown = record ? Paint_Image(page, record)->url : nullptr;
  // The same atom needs no text comparison. Since url is not null here, a missing image url cannot
  // match.
  if (shown == url) return 1;
  return shown && std::strcmp(Str_AtomText(shown), Str_AtomText(url)) == 0 ? 1 : 0;
}
