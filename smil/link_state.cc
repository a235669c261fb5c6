// Focus and activation looks of SMIL links (see link_state.h).
#include "smil/link_state.h"

#include "engine/focus_items.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "port/ui/frame_draw.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/box_style.h"
#include "style/layout/restyle.h"

namespace {

constexpr uint32_t kHighlight = DECO_FOCUS | DECO_FOCUSED_LINK;

void OnLinkState(PageObject* page, CellRef handle, PageNodeRecord*, PageEvent* event) {
  if (page == nullptr || event == nullptr) return;
  Smil_OnLinkStateEvent(page, Coll_TreeLinks(&page->store, handle)->parent,
                        Page_EventTypeId(event));
}

}  // namespace

uint32_t Smil_LinkStateEvents() {
  return PNR_MASK_FOCUS | PNR_MASK_BLUR | PNR_MASK_ACTIVATE | PNR_MASK_MOUSEOVER |
         PNR_MASK_MOUSEOUT;
}

uint32_t Smil_LinkFocusBits(uint32_t flags) {
  return (flags & PEL_STATE_FOCUS) ? kHighlight : 0;
}

int Smil_LinkStateBlock(DeclStore* store, CellRef own, uint32_t bits, CellRef* out) {
  *out = 0;
  CellRef block = 0;
  Css_AssignBlock(&block, own, store);
  DeclWriter writer;
  int ok = Css_BeginDeclWrite(&writer, store, &block, 0, 0) &&
           Css_SetFlagBits(&writer, CSS_PROP_FOCUS_BITS, 0, kHighlight & ~bits, 0) &&
           Css_SetFlagBits(&writer, CSS_PROP_FOCUS_BITS, 0, bits, 1);
  if (!ok && writer.scratch) Css_AbortDeclWrite(&writer);
  ok = ok && Css_EndDeclWrite(&writer);
  if (!ok) {
    Css_ReleaseBlock(&block, store);
    return 0;
  }
  *out = block;
  return 1;
}

int Smil_ListenForLinkStates(PageObject* page, CellRef record) {
  const auto callback = reinterpret_cast<intptr_t>(&OnLinkState);
  if (Page_FindChildRecordByValue(page, record, PNR_MODULE, callback) != 0) return 1;
  const CellRef listener =
      Page_NewCallbackRecord(page, int32_t(Smil_LinkStateEvents()), PNR_EVENT_MASK, callback,
                             nullptr, int32_t(sizeof(PageNodeRecord)));
  if (listener == 0) return 0;
  if (!Page_LinkRecord(page, record, listener)) {
    Page_ReleaseRecord(page, listener);
    return 0;
  }
  return 1;
}

int Smil_OnLinkStateEvent(PageObject* page, CellRef record, int32_t event) {
  if (record == 0 || page->frame == nullptr ||
      Page_ElementAt(page, record)->kind != PAGE_RECORD_ELEMENT)
    return 0;
  int32_t state = 0;
  int repaint = 0;
  const uint32_t before = Smil_LinkFocusBits(Page_ElementAt(page, record)->flags);
  if (!Page_UpdatePseudoFlags(page, record, event, &state, &repaint)) return 0;
  const PageElementRecord* e = Page_ElementAt(page, record);
  const uint32_t bits = Smil_LinkFocusBits(e->flags);
  RenderTree* tree = &page->frame->viewport.tree;
  if (bits != before && e->box != 0 && Box_Kind(tree, e->box) == BOX_KIND_ELEMENT &&
      tree->declarations != nullptr) {
    CellRef block = 0;
    if (Smil_LinkStateBlock(tree->declarations, Box_GetRef(tree, e->box, ELEM_STYLE_FIRST), bits,
                            &block)) {
      Lay_ApplyStyleChange(tree, CellRef(e->node), e->box, block, 1);
      Css_ReleaseBlock(&block, tree->declarations);
    }
  }
  // The ring around the link shows or goes with the focus.
  Rect ring;
  if (repaint && Page_GetFocusItemPosition(page, record, &ring, nullptr, FOCUS_RECT_RING)) {
    Viewport* vp = Frm_GetViewport(page->frame);
    Rect_Offset(&ring, -vp->scroll_x, -vp->scroll_y);
    Page_ClipToViewport(vp);
    Frm_InvalidateRect(&page->frame->draw, &ring);
    Frm_FlushRepaint(&page->frame->draw);
  }
  return 1;
}
