// The frame's image work over the view's decode area.
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/settings.list.h"
#include "engine/views.h"
#include "engine/viewport.h"
#include "port/ui/frame_draw.h"

namespace {

// Picks how far around the visible area images stay decoded and hands that margin to the page
// image hooks, which do the work. Requests without images or hooks end with 0.
// Frm_LoadVisibleImages and Frm_ScheduleImages lead into Frm_DropImageFramesOutside, while
// Frm_DecodeVisibleImages uses the view's separate decode margin.
constexpr int32_t kKeepAll = 0x7FFFFFFF;

bool HasImages(const FrameRecord* f) {
  return f != nullptr && (f->page.flags & PAGE_LISTS) && (f->page.flags & PAGE_HAS_IMAGES);
}

// Without an engine behind the frame, the setting's built-in default stands in for the applied
// value.
int32_t Setting(const FrameRecord* f, int32_t index) {
  const EngineInstance* e = f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  return e != nullptr ? int32_t(e->applied[index]) : int32_t(kEngSettingInfo[index].default_value);
}

}  // namespace

int Frm_DropImageFramesOutside(FrameRecord* f, CellRef record, int32_t mode) {
  const PageImageHooks* hooks = Page_ImageHooks();
  if (!HasImages(f) || hooks == nullptr || hooks->apply_decode_area == nullptr) return 0;
  // Starts from the whole document; background mode narrows it to margin 0 if the schedule setting
  // is nonzero, and needs no view.
  int32_t margin = kKeepAll;
  if (mode == FRAME_IMAGES_VIEW_AREA) {
    if (f->view == nullptr) return 0;
    margin = f->view->display.load_margin;
  } else if (Setting(f, ENG_SET_IMAGE_SCHEDULE_142) != 0) {
    margin = 0;
  }
  return hooks->apply_decode_area(&f->page, record, margin);
}

int Frm_DecodeVisibleImages(FrameRecord* f, CellRef record) {
  const PageImageHooks* hooks = Page_ImageHooks();
  if (!HasImages(f) || hooks == nullptr || hooks->apply_decode_area == nullptr ||
      f->view == nullptr)
    return 0;
  const int32_t margin = f->view->display.decode_margin;
  // The whole document as the area leaves nothing outside it.
  if (margin < 0 || margin == kKeepAll) return 0;
  return hooks->apply_decode_area(&f->page, record, margin);
}

int Frm_LoadVisibleImages(FrameRecord* f, CellRef record, int background) {
  return Frm_DropImageFramesOutside(f, record,
                                    background ? FRAME_IMAGES_BACKGROUND : FRAME_IMAGES_VIEW_AREA);
}

int Frm_ScheduleImages(FrameRecord* f, CellRef record, int shrink) {
  if (f == nullptr || f->document_load == 0) return 0;
  // Without shrink the view's load margin applies; with it the margin is 0, whatever the setting
  // says.
  if (!shrink) return Frm_LoadVisibleImages(f, record, 0);
  const PageImageHooks* hooks = Page_ImageHooks();
  if (!HasImages(f) || hooks == nullptr || hooks->apply_decode_area == nullptr) return 0;
  return hooks->apply_decode_area(&f->page, record, 0);
}

void Frm_RefreshAnimations(FrameRecord* f) {
  const PageImageHooks* hooks = Page_ImageHooks();
  if (f == nullptr || !(f->page.flags & PAGE_LISTS) || hooks == nullptr ||
      hooks->drop_outside == nullptr)
    return;
  // Frames go first, then the whole layout area is invalidated and flushed at once, so the repaint
  // runs without them.
  hooks->drop_outside(&f->page, nullptr, 1);
  int32_t width = 0, height = 0;
  Frm_GetViewLayoutSize(&f->draw, &width, &height);
  const Rect all = {0, 0, width, height};
  Frm_InvalidateRect(&f->draw, &all);
  Frm_FlushRepaint(&f->draw);
}
