/*
 * Carries out host requests on frames, views and the engine's content processor. Frame operations
 * first check that the page has its lists, and answer 0 otherwise. Those that change a frame or
 * start a load wake the host once the change is made. Content and URLs go through one shared
 * routine that creates a processor, feeds it, takes its result and destroys it, so both follow the
 * same error and ownership rules.
 */
#include "engine/frame_entries.h"

#include "engine/instance.h"
#include "imaging/decoded_image.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_images.h"
#include "engine/posters.h"
#include "engine/settings.list.h"
#include "engine/views.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// The cache mode of a start load that is not a host's choice: offline
// content first.
constexpr uint32_t kOfflineFirst = 1536;

EngineInstance* EngineOf(const FrameRecord* frame) {
  return frame != nullptr && frame->view != nullptr ? frame->view->engine : nullptr;
}

void Wake(EngineInstance* e) {
  if (e != nullptr) Eng_WakeHost(e);
}

bool HasPage(const FrameRecord* frame) {
  return frame != nullptr && (frame->page.flags & PAGE_LISTS) != 0;
}

const ContentProcessorFactory* Processor(const EngineInstance* e) {
  return e != nullptr ? static_cast<const ContentProcessorFactory*>(e->content_processor) : nullptr;
}

// Runs one processor of the kind over the input; the count, or the
// negative error (posted to the host).
template <typename Feed>
int32_t RunProcessor(EngineInstance* e, int32_t kind, StrAtom atom, intptr_t* out_result,
                     Feed feed) {
  const ContentProcessorFactory* f = Processor(e);
  // Without a usable factory the answer is 0, the same as for a run that yields no result, and
  // out_result is left untouched.
  if (f == nullptr || f->create == nullptr || f->take_result == nullptr) return 0;
  int32_t error = 0;
  const intptr_t processor = f->create(f->context, nullptr, kind, &error);
  // A failed create keeps its own negative error; when it reported none, -6 stands in so that the
  // failure still reaches the host.
  int32_t result = processor != 0 ? feed(f, processor) : (error < 0 ? error : -6);
  intptr_t taken = 0;
  if (result >= 0) result = f->take_result(f->context, processor, &taken);
  // Destroyed on success and on failure alike, and before the taken result is handed over or
  // freed, so that result has to outlive its processor.
  if (processor != 0 && f->destroy != nullptr) f->destroy(f->context, processor);
  if (result < 0) {
    Eng_PostProcessorError(e, kind, 0, 0, atom, result);
    return result;
  }
  // With out_result the caller takes over the result; without it the result is freed here, as
  // nobody else would hold it.
  if (out_result != nullptr) {
    *out_result = taken;
  } else if (taken != 0 && f->free_result != nullptr) {
    f->free_result(f->context, taken);
  }
  // Only the presence of a result counts: a feed answering 5 still gives 1 here, or 0 when nothing
  // was taken.
  return taken != 0 ? 1 : 0;
}

int StartIn(EngineView* view, ContentGroup* group, uint32_t cache_mode) {
  if (view == nullptr || view->root == nullptr || group == nullptr) return 0;
  LoadHandle load = nullptr;
  if (Load_StartInGroup(group, nullptr, 0, &load) != 0 || load == nullptr) return 0;
  // Set before the frame receives the handle; a mode of 0 leaves the load's own mode alone.
  if (cache_mode != 0) Load_SetHandleCacheMode(load, cache_mode);
  Frm_SetLoadContext(view->root, load);  // the frame keeps the handle
  Wake(view->engine);
  return 1;
}

}  // namespace

int Eng_SetFrameFocusMode(FrameRecord* frame, int on) {
  if (!HasPage(frame) || !(frame->flags & FRAME_DOCUMENT) || frame->view == nullptr) return 0;
  if (on) {
    frame->page.flags |= PAGE_FOCUS_MODE;
  } else {
    frame->page.flags &= ~PAGE_FOCUS_MODE;
  }
  // The focused item is focused again under the new flag, with scrolling. Without one, only the
  // flag changes.
  const intptr_t focused = Frm_GetFocusedRecord(frame);
  if (focused != 0) Page_SetFocus(frame->view, frame, focused, 0, 0, FOCUS_SCROLL);
  Wake(frame->view->engine);
  return 1;
}

intptr_t Eng_GetFocusItemValue(FrameRecord* frame) {
  // 0 means either that focus mode is off or that nothing is focused.
  if (!HasPage(frame) || !(frame->page.flags & PAGE_FOCUS_MODE)) return 0;
  return Frm_GetFocusedRecord(frame);
}

int Eng_RedrawFrameImages(FrameRecord* frame) {
  EngineInstance* e = EngineOf(frame);
  if (e == nullptr || !HasPage(frame)) return 0;
  Img_ReleaseSpareFrame(&e->pages.formats);
  Frm_RefreshAnimations(frame);
  Wake(e);
  return 1;
}

int32_t Eng_CountFrameLoadRecords(FrameRecord* frame) {
  if (!HasPage(frame)) return 0;
  int32_t count = 0;
  // The search serves as a plain walk: the callback answers 0 for each record, so none ends it as
  // a match, and the count is gathered through the context pointer.
  Page_FindLoadRecordByCallback(
      &frame->page, 0,
      [](const LoadRecord* record, void* context) {
        if (record->type != LOAD_TYPE_RELEASED) ++*static_cast<int32_t*>(context);
        return 0;
      },
      &count);
  return count;
}

int Eng_SetLoadGroupStart(EngineView* view, ContentGroup* group) {
  return StartIn(view, group, 0);
}

int Eng_SetViewStartLoad(EngineView* view, ContentGroup* group) {
  if (view == nullptr || view->engine == nullptr) return 0;
  // The engine's applied cache mode counts only when the view's option asks for it. If that
  // setting is 0, StartIn sets no mode at all.
  const uint32_t mode = (view->host_options & VIEW_HOST_START_CACHE_MODE)
                            ? uint32_t(view->engine->applied[ENG_SET_CACHE_MODE])
                            : kOfflineFirst;
  return StartIn(view, group, mode);
}

int32_t Eng_ProcessContent(EngineInstance* instance, const void* bytes, int32_t length,
                           int32_t content_type, int32_t charset, intptr_t* out_result,
                           int32_t* out_count) {
  if (out_count != nullptr) *out_count = 0;
  // Null bytes are accepted only together with length 0, so empty content still runs through the
  // processor.
  if (instance == nullptr || (bytes == nullptr && length > 0) || length < 0) return 0;
  const int32_t n = RunProcessor(
      instance, 0, nullptr, out_result, [&](const ContentProcessorFactory* f, intptr_t p) {
        return f->feed != nullptr ? f->feed(f->context, p, bytes, length, content_type, charset)
                                  : int32_t(-8);
      });
  // RunProcessor answers at most 1, so the count is 0 or 1; after an error it stays 0 and the
  // negative value is returned.
  if (out_count != nullptr && n > 0) *out_count = n;
  return n;
}

int32_t Eng_ProcessUrl(EngineInstance* instance, const char* text, int32_t length,
                       int32_t charset, intptr_t* out_result) {
  if (instance == nullptr || text == nullptr || length <= 0) return 0;
  StrAtom url = Str_AtomFromBytes(text, length);
  if (url == nullptr) return 0;
  const int32_t n = RunProcessor(
      instance, 1, url, out_result, [&](const ContentProcessorFactory* f, intptr_t p) {
        const int32_t kind = f->check != nullptr ? f->check(f->context, p, url, charset) : 0;
        // Only a negative check stops the run. A kind of 3 becomes 0 and the result is then taken,
        // while -2 is passed on as the error. A missing check counts as 0.
        return kind < 0 ? kind : 0;
      });
  // Held until here because RunProcessor uses the atom both for the check and when it posts an
  // error.
  Str_AtomRelease(url);
  return n;
}
