// The two orders in which the keyboard moves the focus through a page's
// focusable elements: the position order (by place on the page) and the
// document order (with positive tab indexes first when they are enabled).
//
// Does not: walk the render tree or keep the orders' links in the element
// records (the element records' rebuild feeds the focusable records here
// and stores the result); decide which records are focusable.
#pragma once

#include <cstdint>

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
