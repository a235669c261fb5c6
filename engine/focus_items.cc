// Focus items: ring widths, rectangles, view tests and pseudo-class states.
#include "engine/focus_items.h"

#include <cstdio>

#include "base/random.h"
#include "engine/hit_test.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "markup/render/render_tree.h"
#include "style/css_keywords.names.h"

namespace {

// The flags that choose the ring of an element that is not an inline link. Page_FocusRingWidth
// compares the masked value as a whole, so a record is expected to carry one of them.
constexpr uint32_t kRingMask = PEL_FRAME | PEL_FORM_CONTROL | PEL_AREA_COPY | PEL_PLUGIN | PEL_BLOCK;
constexpr uint32_t kLinkBits = PEL_STATE_LINK | PEL_STATE_VISITED;

// A page without services gets a width of 1 for each ring. With services the index goes straight
// into the width table, so it must be one of the RING_* values.
int32_t Ring(const PageObject* p, int32_t which) {
  return p->services != nullptr ? p->services->ring_widths[which] : 1;
}
bool ServicesFlag(const PageObject* p, uint32_t bit) {
  return p->services != nullptr && (p->services->flags & bit) != 0;
}

// The ring of a link: none outside the ring mode; in it, the widest of
// the rings its contents call for.
int32_t LinkRing(const PageObject* p, uint32_t flags) {
  // Starting from 0 and only ever growing, the result cannot be negative, even if a service width
  // is.
  int32_t ring = 0;
  auto widen = [&ring](int32_t w) {
    if (w > ring) ring = w;
  };
  // The area ring depends on no service flag. The three below each need theirs, so without
  // services an area link gets 1 and the other links get 0.
  if (flags & PEL_AREA) widen(Ring(p, RING_DEFAULT));
  if ((flags & PEL_HAS_CONTROL) && ServicesFlag(p, PAGE_SERVICES_RING_FORMS))
    widen(Ring(p, RING_CONTROL));
  if ((flags & PEL_HAS_FRAME) && ServicesFlag(p, PAGE_SERVICES_RING_FRAMES))
    widen(Ring(p, RING_FRAME));
  if ((flags & PEL_HAS_OBJECT) && ServicesFlag(p, PAGE_SERVICES_RING_OBJECTS))
    widen(Ring(p, RING_OBJECT));
  return ring;
}

}  // namespace

int32_t Page_FocusRingWidth(const PageObject* p, int32_t kind, uint32_t flags) {
  switch (kind) {
    case FOCUS_ITEM_IMAGE_USE:
      return Ring(p, RING_DEFAULT);
    case FOCUS_ITEM_OBJECT_USE:
      return Ring(p, RING_OBJECT);
    case FOCUS_ITEM_ELEMENT:
      break;
    default:
      return 0;
  }
  // An exact match on the masked bits: flags with none of them, or with two at once, fall to the
  // default and get no ring.
  switch (flags & kRingMask) {
    case PEL_FRAME:
      return Ring(p, RING_FRAME);
    case PEL_FORM_CONTROL:
      return Ring(p, (flags & PEL_RING_INSIDE) ? RING_DEFAULT : RING_CONTROL);
    case PEL_AREA_COPY:
    case PEL_BLOCK:
      return Ring(p, RING_DEFAULT);
    case PEL_PLUGIN:
      return Ring(p, RING_OBJECT);
    default:
      return 0;
  }
}

// Link and visited exclude each other and link wins; the other states are added on top. A hovered,
// focused link gives 2 + 8 + 32 = 42. The pressed flag has no part in the code.
int32_t Page_PseudoStateCode(uint32_t flags) {
  int32_t code = 0;
  if (flags & PEL_STATE_LINK) {
    code = PSEUDO_LINK;
  } else if (flags & PEL_STATE_VISITED) {
    code = PSEUDO_VISITED;
  }
  if (flags & PEL_STATE_HOVER) code |= PSEUDO_HOVER;
  if (flags & PEL_STATE_ACTIVE) code |= PSEUDO_ACTIVE;
  if (flags & PEL_STATE_FOCUS) code |= PSEUDO_FOCUS;
  return code;
}

namespace {

bool IsUseKind(int32_t kind) {
  return kind == FOCUS_ITEM_IMAGE_USE || kind == FOCUS_ITEM_OBJECT_USE;
}

// The render tree of the page's frame, null before it has a root.
RenderTree* TreeOf(const PageObject* p) {
  return p->frame != nullptr && p->frame->viewport.tree.store.root != 0 ? &p->frame->viewport.tree
                                                                        : nullptr;
}

// A use's rectangle: the box that shows it, grown by the ring in mode 2.
int UseItemPosition(PageObject* p, CellRef record, Rect* out, int32_t* ring_out, int32_t mode) {
  // Uses carry no flags, so the kind alone decides the ring.
  const int32_t ring = Page_FocusRingWidth(p, Page_ElementAt(p, record)->kind, 0);
  Rect r;
  // The mode doubles as the "inner" switch: mode 0 asks for the whole box, modes 1 and 2 for the
  // box less its borders and the ring.
  if (!Page_GetItemBoxRect(TreeOf(p), p, record, &r, ring, mode)) return 0;
  if (mode == FOCUS_RECT_RING) {
    if (ring < 0) return 0;
    // Negative insets grow the rectangle. A ring of 2 around 10,10 sized 50 x 20 gives 8,8 sized
    // 54 x 24.
    Rect_Inset(&r, -ring, -ring);
  }
  *out = r;
  if (ring_out != nullptr) *ring_out = ring;
  return 1;
}

}  // namespace

CellRef Page_NewUseRecord(PageObject* p, int32_t kind, CellRef element, intptr_t node) {
  // Refused before anything is allocated, so a wrong kind or a page without lists leaves the store
  // as it was.
  if (!IsUseKind(kind) || !(p->flags & PAGE_LISTS) || p->uses == 0) return 0;
  // The zeroed node is what gives the record its empty flags and rectangle; only kind, node and
  // box are filled in below.
  const CellRef r = Coll_TreeNewNodeZeroed(&p->store, int32_t(sizeof(PageElementRecord)));
  if (r == 0) return 0;
  PageElementRecord* u = Page_ElementAt(p, r);
  u->kind = int16_t(kind);
  u->node = node;
  u->box = element;
  Coll_TreeInsertBefore(&p->store, p->uses, 0, r);
  return r;
}

int Page_GetItemBoxRect(RenderTree* t, const PageObject* p, CellRef record, Rect* out,
                        int32_t ring, int inner) {
  *out = Rect{};
  if (t == nullptr || record == 0) return 0;
  const PageElementRecord* u = Page_ElementAt(p, record);
  // The kind is tested first because `box` is read here as the element that shows a use. That
  // element must still be an element box in the tree.
  if (!IsUseKind(u->kind) || u->box == 0 || Box_Kind(t, u->box) != BOX_KIND_ELEMENT) return 0;
  const CellRef box = Page_ElementContentBox(t, u->box);
  int fixed = 0;
  Rect r;
  // Worked out in a local, so the caller's rectangle stays zeroed when the box has no place yet.
  if (box == 0 || !Page_PlaceBox(t, box, &r, &fixed)) return 0;
  if (inner) Page_BoxInnerRect(t, box, ring, &r);
  *out = r;
  return 1;
}

// Picks a source for the rectangle (the block box, fresh geometry for items fixed to the viewport,
// or the stored rectangle), then unites area copies and applies the ring. Output is zeroed first
// and filled only on success. Coordinates are the document's, except for viewport-fixed items in
// mode FOCUS_RECT_PLACE, which come back in view coordinates.
int Page_GetFocusItemPosition(PageObject* p, CellRef record, Rect* out, int32_t* ring_out,
                              int32_t mode) {
  *out = Rect{};
  if (record == 0) return 0;
  const PageElementRecord* e = Page_ElementAt(p, record);
  if (IsUseKind(e->kind)) return UseItemPosition(p, record, out, ring_out, mode);
  if (e->kind != PAGE_RECORD_ELEMENT) return 0;
  const uint32_t flags = e->flags;
  const CellRef element = e->box;
  // Null when there is no frame, no element or no root yet; the branches that measure boxes are
  // then skipped and the stored rectangle is used.
  RenderTree* t = p->frame != nullptr && element != 0 && p->frame->viewport.tree.store.root != 0
                      ? &p->frame->viewport.tree
                      : nullptr;
  Rect r{};
  bool found = false;
  bool placed = false;  // the rectangle is final: no areas are united in
  // With PEL_NO_RECT nothing is found here, and only an area in ring mode can still get a
  // rectangle, from its copies.
  if (!(flags & PEL_NO_RECT)) {
    int fixed = 0;
    const CellRef block = t != nullptr && (flags & PEL_BLOCK) && mode == FOCUS_RECT_BLOCK
                              ? Page_ElementContentBox(t, element)
                              : 0;
    // If the content box is not a block or has no place yet, control falls through to the other
    // sources instead of failing.
    if (block != 0 && Box_Kind(t, block) == BOX_KIND_BLOCK && Page_PlaceBox(t, block, &r, &fixed)) {
      found = placed = true;
    } else if ((flags & PEL_VIEWPORT_FIXED) && t != nullptr) {
      // Where it is now: the stored rectangle went with the scroll of the
      // last layout.
      GeometryResult g;
      const int32_t measured = Page_BoxGeometry(t, element, (flags & PEL_OWN_BOX) != 0, &g);
      // Taking the scroll off turns document into view coordinates: an item at 500 with the page
      // scrolled by 480 lies at 20.
      if (mode == FOCUS_RECT_PLACE) {
        if (measured < 0) return 0;
        const Viewport* vp = Frm_GetViewport(p->frame);
        r = g.rect;
        Rect_Offset(&r, -vp->scroll_x, -vp->scroll_y);
        found = placed = true;
      } else {
        // Outside the place mode a failed measurement still counts as found, with an empty
        // rectangle, where the place mode answers 0.
        r = measured < 0 ? Rect{} : g.rect;
        found = true;
      }
    } else {
      r = e->rect;
      found = true;
      // Without boxes to measure, the stored rectangle stands for them.
      if ((flags & PEL_VIEWPORT_FIXED) && mode == FOCUS_RECT_PLACE && p->frame != nullptr) {
        const Viewport* vp = Frm_GetViewport(p->frame);
        Rect_Offset(&r, -vp->scroll_x, -vp->scroll_y);
        placed = true;
      }
    }
  }
  if (!placed && mode == FOCUS_RECT_RING && (flags & PEL_AREA)) {
    // An AREA element's ring covers every copy of it the images made.
    for (CellRef a = Coll_TreeLinks(&p->store, p->page_records)->first_child; a != 0;
         a = Coll_TreeLinks(&p->store, a)->next) {
      const PageElementRecord* copy = Page_ElementAt(p, a);
      if (copy->kind != PAGE_RECORD_ELEMENT || !(copy->flags & PEL_AREA_COPY) ||
          copy->node != e->node)
        continue;
      Rect united;
      Rect_Union(&r, &copy->rect, &united);
      r = united;
    }
    // Replaces the earlier answer: an area whose united rectangle is empty has no position, even
    // if a stored rectangle was found above.
    found = !Rect_IsEmpty(&r);
  }
  if (!found) return 0;
  int32_t ring;
  // An inline link reports a ring only in ring mode. Other elements, block links included, report
  // theirs in each mode.
  if ((flags & kLinkBits) && !(flags & PEL_BLOCK)) {
    ring = mode == FOCUS_RECT_RING ? LinkRing(p, flags) : 0;
  } else {
    ring = Page_FocusRingWidth(p, FOCUS_ITEM_ELEMENT, flags);
    // A ring drawn inside the border: the rectangle within the borders,
    // less the ring, so that the ring grown back out meets the border.
    if ((flags & PEL_RING_INSIDE) && mode != FOCUS_RECT_PLACE)
      Page_BoxInnerRect(t, t != nullptr ? Page_ElementContentBox(t, element) : 0, ring, &r);
  }
  if (mode == FOCUS_RECT_RING) {
    // A negative width means there is no ring to show, which in this mode means no rectangle
    // either. The other modes still succeed and hand the negative width out.
    if (ring < 0) return 0;
    Rect_Inset(&r, -ring, -ring);
  }
  *out = r;
  if (ring_out != nullptr) *ring_out = ring;
  return 1;
}

int Page_GetFocusItemRect(PageObject* p, intptr_t record, Rect* out, int32_t* ring, int32_t mode) {
  // Record 0 is answered here so that the output is cleared without a look into the store.
  if (record == 0) {
    *out = Rect{};
    return 0;
  }
  return Page_GetFocusItemPosition(p, CellRef(record), out, ring, mode);
}

int Page_RectInScrolledView(FrameRecord* frame, const Rect* rect, int32_t dx, int32_t dy) {
  const Viewport* vp = Frm_GetViewport(frame);
  int32_t x, y;
  Page_ClampScroll(vp, dx, dy, &x, &y);
  // The view after the scroll, in document coordinates: its origin is the clamped scroll position,
  // so a request beyond the page's end tests the place the view can really reach.
  const Rect view{x, y, Page_ViewportWidth(vp), Page_ViewportHeight(vp)};
  return Rect_Intersect(&view, rect, nullptr);
}

int Page_IsFocusItemShown(PageObject* p, CellRef record) {
  if (record == 0 || p->frame == nullptr) return 0;
  const PageElementRecord* e = Page_ElementAt(p, record);
  // A use shows through the element that holds its image or object.
  if (e->kind != PAGE_RECORD_ELEMENT && !IsUseKind(e->kind)) return 0;
  // An area copy shows as part of the image whose record follows the copies
  // (the AREA element itself draws no box).
  for (CellRef r = record; e->flags & PEL_AREA_COPY;) {
    r = Coll_TreeLinks(&p->store, r)->next;
    if (r == 0) return 0;
    e = Page_ElementAt(p, r);
    if (e->kind != PAGE_RECORD_ELEMENT) return 0;
  }
  if (e->box == 0) return 0;
  RenderTree* t = &Frm_GetViewport(p->frame)->tree;
  if (Box_Kind(t, e->box) != BOX_KIND_ELEMENT) return 0;
  return Page_BoxVisibility(t, Box_GetRef(t, e->box, ELEM_PRINCIPAL)) == CSS_KW_VISIBLE ? 1 : 0;
}

int Page_IsFocusItemInView(PageObject* p, CellRef record, int32_t dx, int32_t dy, Rect* out) {
  Rect r;
  if (!Page_GetFocusItemPosition(p, record, &r, nullptr, FOCUS_RECT_PLACE)) return 0;
  // Written before the visibility test, so a caller can receive the rectangle together with the
  // answer 0.
  if (out != nullptr) *out = r;
  if (!Page_IsFocusItemShown(p, record)) return 0;
  // Items fixed to the viewport came back in view coordinates.
  if (Page_ElementAt(p, record)->flags & PEL_VIEWPORT_FIXED) {
    // Adding the scroll back, 20 + 480 = 500 in the example above, gives the document coordinates
    // that Page_RectInScrolledView expects.
    const Viewport* vp = Frm_GetViewport(p->frame);
    Rect_Offset(&r, vp->scroll_x, vp->scroll_y);
  }
  return Page_RectInScrolledView(p->frame, &r, dx, dy);
}

int Page_UpdatePseudoFlags(PageObject* p, CellRef record, int32_t event, int32_t* state,
                           int* repaint) {
  *repaint = 0;
  Rect ring{};
  // An item without a rectangle counts as having an empty ring, so focus and blur change its flags
  // but ask for no repaint.
  if (!Page_GetFocusItemPosition(p, record, &ring, nullptr, FOCUS_RECT_RING)) ring = Rect{};
  const uint32_t old = Page_ElementAt(p, record)->flags;
  uint32_t flags = old;
  const bool pressable = (flags & PEL_PRESSABLE) != 0;
  switch (event) {
    case PAGE_EVENT_ACTIVATE:
      flags |= PEL_STATE_ACTIVE;
      *repaint = 1;
      break;
    case PAGE_EVENT_MOUSEDOWN:
      if (pressable) {
        // The pressed flag is not part of the state code, so a press reports a change while the
        // code stays the same.
        flags |= PEL_PRESSED;
        *repaint = 1;
      }
      break;
    case PAGE_EVENT_MOUSEUP:
      if (pressable) {
        flags &= ~uint32_t{PEL_PRESSED};
        *repaint = 1;
      }
      break;
    case PAGE_EVENT_MOUSEOVER:
      flags |= PEL_STATE_HOVER;
      *repaint = 1;
      break;
    case PAGE_EVENT_MOUSEOUT:
      flags &= ~uint32_t{PEL_STATE_HOVER};
      // A pressable item asks for a repaint on leaving only if it was still pressed, and the press
      // is dropped with it; other items ask each time the hover ends.
      if (!pressable) {
        *repaint = 1;
      } else if (flags & PEL_PRESSED) {
        flags &= ~uint32_t{PEL_PRESSED};
        *repaint = 1;
      }
      break;
    case PAGE_EVENT_FOCUS:
      flags |= PEL_STATE_FOCUS;
      *repaint = !Rect_IsEmpty(&ring);
      break;
    case PAGE_EVENT_BLUR:
      // Losing the focus ends the active state as well: a focused, active link goes from 2 + 16 +
      // 32 = 50 back to 2.
      flags &= ~uint32_t{PEL_STATE_FOCUS | PEL_STATE_ACTIVE};
      *repaint = !Rect_IsEmpty(&ring);
      break;
    default:
      break;
  }
  // The cases ask for a repaint without checking whether the flag was already set, so a second
  // mouseover has its request withdrawn here. `state` is not written on this path.
  if (flags == old) {
    *repaint = 0;
    return 0;
  }
  Page_ElementAt(p, record)->flags = flags;
  *state = Page_PseudoStateCode(flags);
  return 1;
}

namespace {
// One hook serves the pages together; while it is null, states still switch but nothing is
// restyled.
PageRestyleForStateFn g_restyle = nullptr;
}  // namespace

void Page_SetRestyleForStateFn(PageRestyleForStateFn function) {
  g_restyle = function;
}

void Page_RestyleForState(PageObject* p, CellRef record, intptr_t listener, int32_t state) {
  if (g_restyle != nullptr && record != 0) g_restyle(p, record, listener, state);
}

// The order matters: the flags switch first, the restyle works from the new code, and the ring is
// repainted last. An event that changes nothing stops before the restyle.
int Page_OnPseudoEvent(PageObject* p, CellRef record, intptr_t listener, int32_t event) {
  if (record == 0 || Page_ElementAt(p, record)->kind != PAGE_RECORD_ELEMENT) return 0;
  int32_t state = 0;
  int repaint = 0;
  if (!Page_UpdatePseudoFlags(p, record, event, &state, &repaint)) return 0;
  Page_RestyleForState(p, record, listener, state);
  if (repaint && p->frame != nullptr) {
    Rect ring;
    // Asked for again after the restyle, which may have changed the item's geometry or ring.
    if (Page_GetFocusItemPosition(p, record, &ring, nullptr, FOCUS_RECT_RING)) {
      Viewport* vp = Frm_GetViewport(p->frame);
      // Ring rectangles are in document coordinates, for viewport-fixed items too, while the
      // repaint takes view coordinates.
      Rect_Offset(&ring, -vp->scroll_x, -vp->scroll_y);
      Page_ClipToViewport(vp);
      Frm_InvalidateRect(&p->frame->draw, &ring);
      // Comes after the invalidation so that the flush includes the ring just added.
      Frm_FlushRepaint(&p->frame->draw);
    }
  }
  return 1;
}

void Page_ScalePointToImage(const FrameRecord* frame, const ImageSizes* sizes, int32_t* x,
                            int32_t* y) {
  if (sizes != nullptr) {
    // Each axis is scaled on its own, and only if both its sizes are at least 1, which also keeps
    // the divisor from being 0. An image 400 wide shown at 200 turns x 50 into 100.
    if (sizes->natural_width >= 1 && sizes->displayed_width >= 1)
      *x = Num_MulDivSaturate(*x, sizes->natural_width, sizes->displayed_width);
    if (sizes->natural_height >= 1 && sizes->displayed_height >= 1)
      *y = Num_MulDivSaturate(*y, sizes->natural_height, sizes->displayed_height);
  }
  const int32_t zoom = frame != nullptr ? frame->display.zoom_scale : VIEW_SCALE_ONE;
  // A zoom of 0 or less is ignored rather than divided by. At zoom 512 the 100 from the example
  // becomes 100 * 256 / 512 = 50.
  if (zoom != VIEW_SCALE_ONE && zoom > 0) {
    *x = Num_MulDivSaturate(*x, VIEW_SCALE_ONE, zoom);
    *y = Num_MulDivSaturate(*y, VIEW_SCALE_ONE, zoom);
  }
}

StrAtom Page_BuildIsmapQuery(StrAtom url, int32_t x, int32_t y) {
  if (url == nullptr) return nullptr;
  // The longest text is "?-2147483648,-2147483648", 24 characters and the terminator, so 32 bytes
  // cannot be overrun.
  char point[32];
  const int n = std::snprintf(point, sizeof point, "?%d,%d", int(x), int(y));
  StrBuf text = Str_BufFromBytes(Str_AtomText(url), Str_AtomLength(url));
  if (text == nullptr) return nullptr;
  StrAtom query = nullptr;
  // A failed append leaves the result null. The atom must be made before the buffer is freed, and
  // the buffer is freed on both outcomes.
  if (Str_BufAppendBytes(text, point, n)) query = Str_AtomFromBuf(text);
  Mem_FreeBuffer(text);
  return query;
}
