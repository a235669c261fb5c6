// What the engine core asks of the page's images: their load and animation
// steps in the page's service pass, dropping decoded image data (low memory,
// the view's decode area) and releasing everything of them before the
// page's records go. The image library installs the table at start-up;
// while none is installed pages have no image work.
//
// Also the frame's image work over the view's decode area: applying it
// (when the host sets it, when layout finishes, in the background) and
// restarting the animations.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"

struct FrameRecord;
struct PageObject;

struct PageImageHooks {
  // Steps every image record: ms until the next image work (0x7FFFFFFF idle).
  int32_t (*service)(PageObject* page);
  // Drops the decoded data of images with no use inside the rectangle (null:
  // all): 1 when a running decode was stopped.
  int (*drop_outside)(PageObject* page, const Rect* rect, int only_animated);
  // Before the page's records are released or its store goes.
  void (*release)(PageObject* page);
  // Applies a decode-area margin around the viewport to one image record
  // (0: every one): 0x80000000 drops all decoded data, 0x7FFFFFFF and
  // other negative margins leave it alone. 1 when a running decode was
  // stopped.
  int (*apply_decode_area)(PageObject* page, CellRef record, int32_t margin);
  // The largest size the page's images are fitted to (INT32_MAX: no limit
  // in that direction); it follows the viewport when the settings say so.
  void (*fit_size)(PageObject* page, int32_t* width, int32_t* height);
  // Makes every image record of the page choose its fitted size again.
  void (*refit)(PageObject* page);
  // Low memory: as drop_outside, answering nonzero when decoded data was
  // freed (0 when nothing was left to free).
  int (*drop_unused)(PageObject* page, const Rect* rect, int only_animated);
};

void Page_SetImageHooks(const PageImageHooks* hooks);  // null: none
const PageImageHooks* Page_ImageHooks();

// What Frm_DropImageFramesOutside applies.
enum : int32_t {
  FRAME_IMAGES_VIEW_AREA = 0,   // the view's decode area
  FRAME_IMAGES_BACKGROUND = 1,  // background work: the viewport alone when
                                // decoding waits for painting, else nothing
};

// Applies the decode area to one image record of the frame's page (0: all)
// when the page has image records: 1 when a running decode was stopped.
int Frm_DropImageFramesOutside(FrameRecord* frame, CellRef record, int32_t mode);
// The view's image areas applied to one image record of the frame's page
// (0: all), while the page has its lists. Decoding: the uses outside the
// viewport grown by the view's decode margin give up their decoded data
// (0x80000000: the whole document is the area; other negative margins do
// nothing). Loading: as Frm_DropImageFramesOutside with the view's load
// margin, or for background work the background margin. 1 when a running
// decode was stopped.
int Frm_DecodeVisibleImages(FrameRecord* frame, CellRef record);
int Frm_LoadVisibleImages(FrameRecord* frame, CellRef record, int background);
// Re-runs the frame's image-load scheduling by the view's load area; with
// `shrink` (the area went from unlimited to a limited one) the images
// outside the viewport give up their data at once. Frames without a
// document have nothing to schedule.
int Frm_ScheduleImages(FrameRecord* frame, CellRef record, int shrink);
// Drops the decoded frames of every animated image of the frame's page and
// repaints its viewport: the animations decode and play again from their
// start as they are painted.
void Frm_RefreshAnimations(FrameRecord* frame);
