// Delivering a page event to an element from code below the page's event
// queue: an image fires its load and error events at its element. The
// event queue installs its dispatch when it lands; until then nothing is
// delivered and the caller is told so.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct PageObject;

// Hands the event (a page event type) to the element node's listeners: 1
// queued, 0 not (the page takes no events, or there was no memory).
using PageElementEventFn = int (*)(PageObject* page, CellRef node, int32_t type);

inline PageElementEventFn& Page_ElementEventSlot() {
  static PageElementEventFn dispatch = nullptr;
  return dispatch;
}
// Installs (or with null removes) the dispatch.
inline void Page_InstallElementEvents(PageElementEventFn dispatch) {
  Page_ElementEventSlot() = dispatch;
}
inline int Page_DispatchElementEvent(PageObject* page, CellRef node, int32_t type) {
  const PageElementEventFn dispatch = Page_ElementEventSlot();
  return dispatch != nullptr ? dispatch(page, node, type) : 0;
}
