// What the engine core asks of the page's images: their load and animation
// steps in the page's service pass, dropping decoded image data (low memory,
// the view's decode area) and releasing everything of them before the
// page's records go. The image library installs the table at start-up;
// while none is installed pages have no image work.
#pragma once

#include <cstdint>

#include "base/region.h"

struct PageObject;

struct PageImageHooks {
  // Steps every image record: ms until the next image work (0x7FFFFFFF idle).
  int32_t (*service)(PageObject* page);
  // Drops the decoded data of images with no use inside the rectangle (null:
  // all): 1 when a running decode was stopped.
  int (*drop_outside)(PageObject* page, const Rect* rect, int only_animated);
  // Before the page's records are released or its store goes.
  void (*release)(PageObject* page);
  // The largest size the page's images are fitted to (INT32_MAX: no limit
  // in that direction); it follows the viewport when the settings say so.
  void (*fit_size)(PageObject* page, int32_t* width, int32_t* height);
  // Makes every image record of the page choose its fitted size again.
  void (*refit)(PageObject* page);
};

void Page_SetImageHooks(const PageImageHooks* hooks);  // null: none
const PageImageHooks* Page_ImageHooks();
