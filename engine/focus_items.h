// Focus items: the page records the keyboard focus moves between, with
// their focus-ring widths, their rectangles (document, view or ring), whether
// they lie in view, the pseudo-class state their events switch, and the
// conversion of a point on an image into image pixels.
//
// Does not: compute the new style for a state (the style layer's restyle
// hook does, given the state code), decide when an image or object use is
// a focus item of its own (its maker does, through Page_NewUseRecord),
// compute an element's geometry from its boxes (the element records carry
// the rectangle layout last stored), or paint rings.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/image_maps.h"

struct FrameRecord;
struct PageObject;
struct RenderTree;

// Kinds of focus items.
enum : int32_t { FOCUS_ITEM_IMAGE_USE = 0, FOCUS_ITEM_OBJECT_USE = 1, FOCUS_ITEM_ELEMENT = 2 };

// Rings, as the page services keep their widths.
enum : int32_t { RING_DEFAULT = 0, RING_CONTROL = 1, RING_FRAME = 2, RING_OBJECT = 3 };

// Modes of Page_GetFocusItemPosition.
enum : int32_t {
  FOCUS_RECT_PLACE = 0,  // view coordinates for items fixed to the viewport, else the stored rect
  FOCUS_RECT_BLOCK = 1,  // a block box's own rectangle
  FOCUS_RECT_RING = 2,   // grown by the ring width
};

// Pseudo-class state codes.
enum : int32_t {
  PSEUDO_LINK = 2,
  PSEUDO_VISITED = 4,
  PSEUDO_HOVER = 8,
  PSEUDO_ACTIVE = 16,
  PSEUDO_FOCUS = 32,
};

// Page event type ids that switch states.
enum : int32_t {
  PAGE_EVENT_ACTIVATE = 2,
  PAGE_EVENT_MOUSEDOWN = 4,
  PAGE_EVENT_MOUSEUP = 5,
  PAGE_EVENT_MOUSEOVER = 6,
  PAGE_EVENT_MOUSEOUT = 8,
  PAGE_EVENT_FOCUS = 17,
  PAGE_EVENT_BLUR = 18,
};

// An image or object use that is a focus item of its own: a record of the
// element record's layout with kind FOCUS_ITEM_IMAGE_USE or
// FOCUS_ITEM_OBJECT_USE, `box` the render element record of the element
// that shows the use, `node` its document node, no flags. Kept on the
// page's use list, apart from the element records. 0 without page lists
// or memory, or for another kind.
CellRef Page_NewUseRecord(PageObject* page, int32_t kind, CellRef element, intptr_t node);
// The rectangle (document coordinates) of the box that shows a use's image
// or plug-in instance, with `inner` less its borders and the ring (as
// Page_BoxInnerRect). 1, or 0 for another kind, no box or a box not laid
// out yet.
int Page_GetItemBoxRect(RenderTree* tree, const PageObject* page, CellRef record, Rect* out,
                        int32_t ring, int inner);

// 1 when the item's element has a first box whose computed visibility is
// "visible"; a missing element or box, and table boxes, give 0.
int Page_IsFocusItemShown(PageObject* page, CellRef record);
int32_t Page_FocusRingWidth(const PageObject* page, int32_t kind, uint32_t flags);
int32_t Page_PseudoStateCode(uint32_t flags);
// The item's rectangle (element records; image and object uses through
// the box that shows them): 1 with the rectangle and the ring width, 0
// when it has none.
int Page_GetFocusItemPosition(PageObject* page, CellRef record, Rect* out, int32_t* ring,
                              int32_t mode);
int Page_GetFocusItemRect(PageObject* page, intptr_t record, Rect* out, int32_t* ring,
                          int32_t mode);
// Whether the rectangle (document coordinates) overlaps the view after a
// scroll by (dx, dy), clamped as scrolls are.
int Page_RectInScrolledView(FrameRecord* frame, const Rect* rect, int32_t dx, int32_t dy);
int Page_IsFocusItemInView(PageObject* page, CellRef record, int32_t dx, int32_t dy, Rect* out);
// Switches the item's state flags for an event: 1 when they changed (with
// the new state code and whether the ring needs repainting), else 0.
int Page_UpdatePseudoFlags(PageObject* page, CellRef record, int32_t event, int32_t* state,
                           int* repaint);
// Restyles an element record's element and subtree for a new pseudo-class
// state code through the page's style rules for the listener's key (the
// style layer installs it; without it the look stays as it was).
using PageRestyleForStateFn = void (*)(PageObject* page, CellRef record, intptr_t listener,
                                       int32_t state);
void Page_SetRestyleForStateFn(PageRestyleForStateFn function);
void Page_RestyleForState(PageObject* page, CellRef record, intptr_t listener, int32_t state);
// The built-in listener of element records for state events: switches the
// flags, restyles on a change and repaints the ring (view coordinates) when
// asked. 1 when the state changed.
int Page_OnPseudoEvent(PageObject* page, CellRef record, intptr_t listener, int32_t event);
// A point on a displayed image in image pixels: by natural over displayed
// size (a natural size below 1: no scaling), then by 256 over the frame's
// zoom scale.
void Page_ScalePointToImage(const FrameRecord* frame, const ImageSizes* sizes, int32_t* x,
                            int32_t* y);
// The server-side image map query: the link's URL, "?", x, ",", y. Null when
// out of memory.
StrAtom Page_BuildIsmapQuery(StrAtom url, int32_t x, int32_t y);
