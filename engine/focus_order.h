// The two orders in which the keyboard moves the focus through a page's
// focusable elements: the position order (by place on the page) and the
// document order (with positive tab indexes first when they are enabled),
// kept as links in the element records; the next item in a direction; the
// records of image-map areas; and giving the focus back after layout.
//
// Does not: decide which records are focusable (the element records say)
// or measure boxes (the records carry the rectangles layout stored). An item
// without a rectangle, or whose first box is not visible, is not shown.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "engine/image_maps.h"

struct FocusOrderItem {
  intptr_t record;    // the element record
  int32_t key_y;      // position order: rectangle top, or start y
  int32_t key_x;      // start x
  int32_t tab_index;  // 0 none, positive: an explicit place
};

// Position order: each item, taken in record order, goes right after the
// last-walked item whose key is strictly smaller, walking from the end;
// items with equal keys therefore end up in reverse record order. In place.
void Page_SortPositionOrder(FocusOrderItem* items, int32_t count);
// Document order with tab indexes: items with a positive tab index move to
// the front in ascending tab index (equal ones keep document order), the
// rest follow in document order. In place.
void Page_SortTabIndexOrder(FocusOrderItem* items, int32_t count);

// ---- Orders over a page's element records ----

struct PageObject;

// Directions of the next-item search.
enum : int32_t {
  FOCUS_SECONDARY_BACK = 0,     // from the secondary order's end, backwards
  FOCUS_SECONDARY_FORWARD = 1,
  FOCUS_PRIMARY_BACK = 2,
  FOCUS_PRIMARY_FORWARD = 3,
};

// Order-setting bits (the engine's tab-order setting).
enum : int32_t {
  TAB_ORDER_DOCUMENT_PRIMARY = 1,  // the primary order is the document order
  TAB_ORDER_START_POINT = 2,       // the position order sorts by start point
  TAB_ORDER_BOTH = 4,              // both orders are built
};

// Rebuilds both orders into the records' links and the page's order ends.
void Page_BuildFocusOrders(PageObject* page);
// The next focus item in a direction from a record (0: from the order's
// end, the first tab-focusable item in the visible area); 0 at the end.
CellRef Page_NextFocusItemInView(PageObject* page, CellRef record, int32_t direction,
                                 int* in_view, Rect* out);
// Rebuilds the area records in front of an image record that uses a map:
// one per linked area of the map, scaled from natural to displayed size and
// placed at the image's origin. Answers how many were made.
int32_t Page_BuildAreaRecords(PageObject* page, CellRef image, const Rect* image_rect,
                              const ImageSizes* sizes);
// After layout: brings one record up to date with its boxes: 1 updated, 0
// nothing to do, -2 layout has not reached its box yet.
int32_t Page_UpdateElementRecord(PageObject* page, CellRef record);
// Updates every record up to the first layout has not reached, and rebuilds
// the orders when something changed or they are stale.
void Page_AfterLayout(PageObject* page);
// After a style change that moved boxes without a new layout pass: link
// records take their rectangles and start points again, images with a map
// move to their new origin with their area records. The orders stay.
void Page_UpdateRecordRects(PageObject* page);
// Moves a record's rectangle and start point (and an image's area records).
void Page_OffsetElementRecord(PageObject* page, CellRef record, int32_t dx, int32_t dy);
// The shown record with the lowest positive tab index, 0 none.
CellRef Page_FirstTabIndexRecord(PageObject* page);
// After layout: gives the focus back (or chooses the initial focus).
void Page_RestoreFocus(PageObject* page);
// Element sequence numbers around a record's node, remembered for the
// focus over a reload: both are the node's own number when it has one;
// otherwise the numbers of the nearest numbered elements before and after
// it in document order (-1 none; a missing "before" is 0 when an "after"
// exists). For an area copy the image record after its area copies gets
// the same into *image_before and *image_after (-1 otherwise).
void Page_GetNodePositions(PageObject* page, CellRef record, int32_t* before, int32_t* after,
                           int32_t* image_before, int32_t* image_after);
void Page_ChooseInitialFocus(PageObject* page);
