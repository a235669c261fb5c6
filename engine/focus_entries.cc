// The focus, active-frame, shortcut and progress entries of the engine's
// public interface.
#include "engine/focus_entries.h"

#include <algorithm>

#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/page_elements.h"
#include "engine/settings.h"
#include "engine/views.h"

namespace {

constexpr int32_t kFullPercent = 100;
constexpr int32_t kFocusMapsAtPoint = 1;  // focus behaviour: map areas at the point

// Folds a missing frame and a frame without a view into one null, so the entries below need a
// single test for both.
EngineView* ViewOf(const FrameRecord* frame) {
  return frame != nullptr ? frame->view : nullptr;
}

// Accepts a null view and a view without an engine, so callers may pass on whatever they hold.
void Wake(const EngineView* view) {
  if (view != nullptr && view->engine != nullptr) Eng_WakeHost(view->engine);
}

// The distance that brings [start, start + size) into [0, room): the near
// edge wins when the item is larger than the room.
int32_t Delta(int32_t start, int32_t size, int32_t room) {
  // An item that starts before the edge is moved by its own start: -20 gives -20, which puts the
  // near edge at 0.
  if (start < 0) return start;
  // The end is summed in 64 bits because start plus size can exceed the 32-bit range.
  const int64_t end = int64_t(start) + size;
  if (end <= room) return 0;
  // With room 100, an item at 90 of size 30 ends at 120 and gives min(90, 20) = 20, just enough to
  // show its end. With size 150 it ends at 240 and gives min(90, 140) = 90, so the near edge stops
  // at 0 and the far end stays outside.
  return int32_t(std::min<int64_t>(start, end - room));
}

}  // namespace

// Answers 1 only if the page accepted the change and the view's active frame really differs
// afterwards. Setting the frame that is already active therefore answers 0 and leaves the host
// asleep. A target from another view is refused before anything changes.
int Eng_SetActiveFrame(FrameRecord* frame, FrameRecord* target) {
  EngineView* v = ViewOf(frame);
  if (v == nullptr || (target != nullptr && target->view != v)) return 0;
  // Has to be read before the page call, which may replace the field it is compared with.
  FrameRecord* before = v->active_frame;
  if (Page_SetActiveFrame(v, target) == 0 || v->active_frame == before) return 0;
  Wake(v);
  return 1;
}

int Eng_SetFocusNode(FrameRecord* frame, intptr_t record, int32_t dx, int32_t dy, uint32_t mode) {
  EngineView* v = ViewOf(frame);
  if (v == nullptr) return 0;
  const int result = Page_SetFocus(v, frame, record, dx, dy, mode);
  // The host is woken whatever the result, because the result does not tell whether the focus
  // moved.
  Wake(v);
  return result;
}

int Eng_SetFocusNodeQuiet(FrameRecord* frame, intptr_t record, int32_t dx) {
  EngineView* v = ViewOf(frame);
  return v != nullptr ? Page_SetFocus(v, frame, record, dx, 0, FOCUS_SCROLL) : 0;
}

void Eng_GetFocusInfo(EngineView* view, FocusInfo* out, int32_t dx, int32_t dy) {
  Eng_GetFocusInfoAt(view, out, 0, dx, dy);
}

void Eng_GetFocusInfoAt(EngineView* view, FocusInfo* out, intptr_t record, int32_t dx,
                        int32_t dy) {
  if (out == nullptr) return;
  Page_GetFocusInfo(view, out, record, dx, dy);
}

void Eng_GetFocusInfoWithMaps(EngineView* view, FocusInfo* out, int32_t x, int32_t y) {
  if (out == nullptr) return;
  Page_GetFocusInfo(view, out, 0, 0, 0);
  // Cleared before the first early return below, so each way out leaves a valid count.
  out->map_area_count = 0;
  // Before anything took the focus the areas are the top frame's.
  FrameRecord* f = out->frame != nullptr ? out->frame : view != nullptr ? view->root : nullptr;
  if (f == nullptr || f->focused_record != 0 || !(f->page.flags & PAGE_LISTS)) return;
  const EngineInstance* e = f->frame_class->engine;
  if (e == nullptr || !(e->applied[ENG_SET_FOCUS_BITS] & kFocusMapsAtPoint) ||
      e->applied[ENG_SET_IMAGE_MAP_FOCUS] == 0)
    return;
  const PageFocusHooks* focus = Page_FocusHooks();
  // Without the hook the page counts as not being in focus mode, and the search goes on.
  if (focus->use_record_mode != nullptr && focus->use_record_mode(focus->context, f) != 0) return;
  // The image under the point and the map it uses.
  const PageHitHooks* hits = Page_HitHooks();
  PageHitBox box{};
  if (hits->box_at_point == nullptr || hits->box_at_point(f, x, y, &box) == 0 ||
      box.content_kind != HIT_BOX_IMAGE || box.element == 0)
    return;
  RenderTree* tree = &f->viewport.tree;
  PageObject* page = &f->page;
  // From the image's element to its page record, to that record's map name, to the map of that
  // name. Each step passes 0 or null on when something is missing, so the single test of the map
  // at the end covers the whole chain.
  const CellRef record = Page_ElementPageRecord(tree, box.element);
  const CellRef name = record != 0 ? Page_FindChildRecord(page, record, 0, PNR_MAP_NAME) : 0;
  const auto atom = name != 0 ? reinterpret_cast<StrAtom>(Page_NodeRecordAt(page, name)->value)
                              : nullptr;
  const CellRef map = atom != nullptr ? Page_LookupNameAtom(page, atom, NAME_MASK_MAP) : 0;
  if (map == 0) return;
  ImageSizes sizes{};
  Page_GetImageSizes(f, box.element, &sizes);
  MapAreaHit hits_at[FOCUS_MAP_AREAS];
  // The sizes are handed over only when the natural width is known; otherwise the areas are tested
  // without them.
  const int32_t count = Page_MapAreasAtPoint(
      page, map, box.local_x, box.local_y, sizes.natural_width > 0 ? &sizes : nullptr,
      (1u << AREA_CIRCLE) | (1u << AREA_POLY), hits_at, FOCUS_MAP_AREAS);
  // The point less its offset inside the image is the image's origin. With x 150 and local_x 30
  // the image starts at 120, and an area 10 into it is reported at 130.
  const int32_t image_x = x - box.local_x, image_y = y - box.local_y;
  for (int32_t i = 0; i < std::min(count, int32_t(FOCUS_MAP_AREAS)); ++i) {
    const MapArea* area = Page_MapAreaRecord(page, hits_at[i].area);
    out->map_areas[i] = {area->element, hits_at[i].index,
                         Rect{image_x + hits_at[i].x, image_y + hits_at[i].y, hits_at[i].width,
                              hits_at[i].height}};
  }
  out->map_area_count = std::min(count, int32_t(FOCUS_MAP_AREAS));
}

int Eng_FocusScrollDelta(const FocusInfo* info, int32_t index, int32_t* out_dx, int32_t* out_dy) {
  int32_t dx = 0, dy = 0;
  int found = 0;
  if (info != nullptr && info->frame != nullptr && index >= 0 && index < ENG_FOCUS_ENTRY_COUNT) {
    // Entry 0 has fields of its own, so entries 1 to 4 are found at candidates 0 to 3.
    const int32_t record =
        index == ENG_FOCUS_ENTRY_CURRENT ? info->current : info->candidates[index - 1];
    const Rect& r =
        index == ENG_FOCUS_ENTRY_CURRENT ? info->current_rect : info->candidate_rects[index - 1];
    if (record != 0) {
      const Viewport& port = info->frame->viewport;
      dx = Delta(r.x, r.width, port.client_width);
      dy = Delta(r.y, r.height, port.client_height);
      found = 1;
    }
  }
  // Either output may be null. Those given are written on failure too, as zeros, so a caller may
  // apply them without looking at the result.
  if (out_dx != nullptr) *out_dx = dx;
  if (out_dy != nullptr) *out_dy = dy;
  return found;
}

int32_t Eng_GetMapFocusSetting(const FocusInfo* info) {
  if (info == nullptr || info->frame == nullptr) return 0;
  const EngineInstance* e = info->frame->frame_class->engine;
  return e != nullptr ? e->applied[ENG_SET_IMAGE_MAP_FOCUS] : 0;
}

int Eng_ActivateShortcutKey(FrameRecord* frame, intptr_t key, intptr_t, intptr_t) {
  if (frame == nullptr) return 0;
  const int taken = Page_HandleShortcutKey(&frame->viewport.tree, key);
  Wake(frame->view);
  return taken;
}

int Eng_ActivateFocused(FrameRecord* frame, intptr_t) {
  if (frame == nullptr || frame->focused_record == 0) return 0;
  PageObject* page = &frame->page;
  if (!(page->flags & PAGE_LISTS)) return 0;
  const PageElementRecord* r = Page_ElementAt(page, CellRef(frame->focused_record));
  // Activation works on the element's box, so a focused record of another kind or without a box
  // answers 0.
  if (r == nullptr || r->kind != PAGE_RECORD_ELEMENT || r->box == 0) return 0;
  Page_ActivateElement(&frame->viewport.tree, r->box, nullptr);
  Wake(frame->view);
  return 1;
}

void Eng_ResetProgress(EngineView* view, ViewProgress* progress) {
  if (progress == nullptr) return;
  Page_ResetProgress(progress);
  // Set after the general reset, which would otherwise be free to overwrite them, and before the
  // hook, which has to see the finished record and may still change it.
  progress->flags = PROGRESS_IDLE;
  progress->percent = kFullPercent;
  if (view != nullptr && view->view_class != nullptr &&
      view->view_class->progress_compute_hook != nullptr)
    view->view_class->progress_compute_hook(view, progress);
}
