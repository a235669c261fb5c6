// Counting a view's loads, the busy and progress notices, and the page
// byte limit.
#include <algorithm>

#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "net/load_jobs.h"

namespace {

// Keeps bits 12 to 23 in place without shifting them: flags of 0x123456 give a kind of 0x123000.
constexpr uint32_t kLoadKindMask = 0xfff000;
constexpr int32_t kFullPercent = 100;
constexpr int32_t kMostPercent = 99;  // until every load is done

StrAtom JobUrl(LoadHandle h) {
  return h != nullptr && h->job != nullptr ? h->job->url : nullptr;
}

// A load the user waits for: its job is still at work.
bool Busy(LoadHandle h) {
  return h != nullptr && h->job != nullptr && !Load_IsComplete(h);
}

void PostProgress(EngineView* v) {
  (void)Eng_PostProgress(v->engine, v);
}

// A view class's hook replaces the standard computation entirely, for the polls as well as for the
// last notice.
void Compute(EngineView* v, ViewProgress* p) {
  if (v->view_class->progress_compute_hook != nullptr)
    v->view_class->progress_compute_hook(v, p);
  else
    Page_ComputeProgress(v, p);
}

// The last notice of a burst of loads: 100 % and every flag.
void PostLastProgress(EngineView* v) {
  // A percent of 100 means the last notice of this burst is already out, so counting down again at
  // zero does not repeat it.
  if (v->progress.percent == kFullPercent) return;
  // Gives a compute hook empty sums to start from; Page_ComputeProgress clears them itself as
  // well.
  Page_ResetProgress(&v->progress);
  Compute(v, &v->progress);
  // Set after the computation, because Page_ProgressPercent stops at 99 and unfinished frames
  // would have cleared flags.
  v->progress.percent = kFullPercent;
  v->progress.flags = PROGRESS_IDLE;
  PostProgress(v);
}

void CountDown(EngineView* v, int32_t delta, FrameRecord* frame, LoadHandle load, int32_t kind) {
  EngineInstance* e = v->engine;
  // Held at zero, so one count-down too many cannot eat into the next burst: 1 pending and a delta
  // of -2 leave 0.
  v->pending_loads = std::max(0, v->pending_loads + delta);
  if (load != nullptr) {
    const bool resource = (kind & NAV_COUNT_RESOURCE) != 0;
    const int32_t error = load->job != nullptr ? load->job->error : 0;
    // Errors of page resources are reported only when the setting asks for it; those of other
    // loads are reported unless the kind is silent.
    const bool report =
        !(kind & PENDING_KIND_SILENT) && (!resource || e->applied[ENG_SET_PENDING_LOADS_107] != 0);
    // A nonzero error proves that the load has a job, so the job can be read here without another
    // test.
    if (error != 0 && report) {
      (void)Eng_PostLoadError(e, frame, error, intptr_t(load->job->flags), JobUrl(load),
                              intptr_t(load->flags & kLoadKindMask), kind & 3, 0);
    }
    if (!resource && frame != nullptr) (void)Eng_PostFrameLoadEvent(e, frame, NAV_EVENT_ENDED);
    // Only loads that CountUp marked as busy lower the busy count. Dropping the mark keeps a
    // second count-down of the same handle from lowering it again.
    if (load->own_flags & LOAD_HANDLE_BUSY) {
      v->busy_loads = std::max(0, v->busy_loads + delta);
      load->own_flags &= ~LOAD_HANDLE_BUSY;
    }
  }
  // Everything below belongs to the end of a burst and waits until the last pending load is gone.
  // The final progress goes out before the idle notice.
  if (v->pending_loads > 0) return;
  v->state &= ~VIEW_STATE_BUSY;
  PostLastProgress(v);
  (void)Eng_PostBusyState(e, v, VIEW_BUSY_IDLE);
  // Starts the next burst from zero even if some busy load was never counted down.
  v->busy_loads = 0;
}

void CountUp(EngineView* v, int32_t delta, LoadHandle load) {
  EngineInstance* e = v->engine;
  // The first load of a burst opens it: the started notice, then a progress notice with no flag
  // set. The reset also takes the percent off 100, without which PostLastProgress would send
  // nothing at the end.
  if (v->pending_loads == 0) {
    (void)Eng_PostBusyState(e, v, VIEW_BUSY_STARTED);
    Page_ResetProgress(&v->progress);
    v->progress.flags = 0;
    PostProgress(v);
  }
  v->pending_loads += delta;
  // A load that is null, has no job or is already complete counts as pending but not as busy.
  if (!Busy(load)) return;
  load->own_flags |= LOAD_HANDLE_BUSY;
  // The state bit stays set until nothing is pending, so a busy count that drops to 0 and rises
  // again within one burst sends no second network notice.
  if (v->busy_loads == 0 && !(v->state & VIEW_STATE_BUSY)) {
    v->state |= VIEW_STATE_BUSY;
    (void)Eng_PostBusyState(e, v, VIEW_BUSY_NETWORK);
  }
  v->busy_loads += delta;
}

void AddJob(ViewProgress* p, LoadJob* job) {
  // Several handles can share one job; the mark lets only the first of them add it to the sums.
  if (job == nullptr || (job->sched_flags & JOB_SCHED_COUNTED)) return;
  Load_SetJobSchedFlags(job, JOB_SCHED_COUNTED, 1);
  p->sent_sum += job->request_size;
  p->sent_done += job->sent_bytes;
  const int32_t received = job->response != nullptr ? job->response->received : 0;
  // A job without a response yet has no known length, so it goes to the unknown side. A length of
  // 0 is a known one.
  const int32_t total = job->response != nullptr ? job->response->total_length : -1;
  if (total >= 0) {
    ++p->known_count;
    p->known_received += received;
    p->known_total += total;
  } else {
    ++p->unknown_count;
    p->unknown_received += received;
  }
}

// Sums are 64 bits and an all-empty set of known lengths divides nothing:
// a multi-megabyte page or a page of empty loads gives a sound percent.
}  // namespace

int32_t Page_ProgressPercent(const ViewProgress* p) {
  if (p->known_count > 0 && p->known_total > 0) {
    // With one known load at 500 of 1000 bytes and one unknown load, this is 1 x 500 x 99 / (2 x
    // 1000) = 24: the unknown load counts as not begun.
    const int64_t numerator = int64_t(p->known_count) * p->known_received * kMostPercent;
    const int64_t denominator = int64_t(p->known_count + p->unknown_count) * p->known_total;
    // More bytes than announced would push the quotient past the limit, hence the minimum.
    return int32_t(std::min<int64_t>(kMostPercent, numerator / denominator));
  }
  // Also reached when every known length is 0, where the division above would have a zero divisor.
  return p->known_received + p->unknown_received == 0 ? 0 : 1;
}

namespace {

void ClearMark(LoadHandle h) {
  if (h != nullptr && h->job != nullptr) Load_SetJobSchedFlags(h->job, JOB_SCHED_COUNTED, 0);
}

// The data of a plug-in's element streams from loads the plug-in host holds
// rather than records of the page.
void VisitStreamLoads(FrameRecord* f, void (*visit)(void* argument, LoadHandle load),
                      void* argument) {
  const EngineInstance* e = f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  const PluginHostHooks* plugins = e != nullptr ? e->plugins : nullptr;
  if (plugins == nullptr || plugins->page_stream_loads == nullptr) return;
  // The callback is a plain function pointer and cannot capture, so the visitor and its argument
  // travel in this struct. It lives on the stack and is valid only during the call.
  struct Filter {
    void (*visit)(void*, LoadHandle);
    void* argument;
  } filter = {visit, argument};
  plugins->page_stream_loads(
      plugins->context, &f->page,
      [](void* a, LoadHandle load) {
        auto* filter = static_cast<Filter*>(a);
        if (load != nullptr) filter->visit(filter->argument, load);
      },
      &filter);
}

// The marks only keep a shared job from counting twice in one pass: every
// job the pass may have marked is cleared again, queued or not.
void ClearMarks(EngineView* v) {
  // Covers quiet and nested-frameset frames too, which the count may skip, so it clears at least
  // every mark the count can have set on a frame's loads.
  for (FrameWalk w(v->root, 1); w.Next();) {
    FrameRecord* f = w.frame;
    if (!w.Entering()) continue;
    ClearMark(reinterpret_cast<LoadHandle>(f->pending_load));
    ClearMark(reinterpret_cast<LoadHandle>(f->document_load));
    VisitStreamLoads(
        f, [](void*, LoadHandle load) { ClearMark(load); }, nullptr);
    PageObject* page = &f->page;
    if (!(page->flags & PAGE_LISTS) || page->load_list == 0) continue;
    for (CellRef c = Coll_TreeLinks(&page->store, page->load_list)->first_child; c != 0;
         c = Coll_TreeLinks(&page->store, c)->next)
      ClearMark(Page_Record(page, c)->load);
  }
  if (v->engine != nullptr) Load_ClearQueuedJobMarks(&v->engine->loader_context);
}

int PollSlot(void*, EngineView* v) {
  if (v->view_class->progress_poll_hook != nullptr) return v->view_class->progress_poll_hook(v);
  return Page_PollProgress(v);
}

void ProgressRecord(void*, EngineView* v, intptr_t out[9]) {
  Page_ProgressWords(&v->progress, out);
}

}  // namespace

// The sign of delta picks the direction. A delta of 0 takes the count-down path, so it can report
// a load's error and, with nothing pending, end the burst.
void Page_ChangePendingLoads(EngineView* v, int32_t delta, FrameRecord* frame, LoadHandle load,
                             int32_t kind) {
  if (v == nullptr) return;
  if (delta <= 0)
    CountDown(v, delta, frame, load, kind);
  else
    CountUp(v, delta, load);
}

void Page_ResetProgress(ViewProgress* p) {
  *p = ViewProgress{};
  // Starts out as idle; the computation then clears a flag for each thing it finds unfinished.
  p->flags = PROGRESS_IDLE;
}

void Page_AddJobToProgress(ViewProgress* p, LoadHandle load) {
  // Leaves the job marked, so adding it again has no effect until ClearMarks has run.
  if (load != nullptr) AddJob(p, load->job);
}

void Page_AddLoadsToProgress(FrameRecord* f, ViewProgress* p) {
  PageObject* page = &f->page;
  if (!(page->flags & PAGE_LISTS) || page->load_list == 0) {
    // A page that has no load list yet cannot vouch for its resources, so they count as
    // incomplete.
    p->flags &= ~PROGRESS_RESOURCES_COMPLETE;
    return;
  }
  const StrAtom own = Frm_GetDocumentUrl(f);
  TreeStore* store = &page->store;
  for (CellRef c = Coll_TreeLinks(store, page->load_list)->first_child; c != 0;
       c = Coll_TreeLinks(store, c)->next) {
    const LoadRecord* r = Page_Record(page, c);
    if (r->flags & LOAD_RECORD_NOT_WAITED) continue;
    // The document's own load is added by Page_ComputeProgress and is not a resource of the page,
    // so its record is passed over.
    if (own != nullptr && r->url == own) continue;
    if (r->load == nullptr) continue;
    // Tested apart from AddJob, which skips a job already counted: an unfinished shared job must
    // still hold back the flag.
    if (!Load_IsComplete(r->load)) p->flags &= ~PROGRESS_RESOURCES_COMPLETE;
    AddJob(p, r->load->job);
  }
  VisitStreamLoads(
      f,
      [](void* argument, LoadHandle load) {
        auto* progress = static_cast<ViewProgress*>(argument);
        if (!Load_IsComplete(load)) progress->flags &= ~PROGRESS_RESOURCES_COMPLETE;
        AddJob(progress, load->job);
      },
      p);
}

void Page_ComputeProgress(EngineView* v, ViewProgress* p) {
  Page_ResetProgress(p);
  // Nothing has been marked at this point, so leaving without ClearMarks is fine; the result is
  // idle at 0 percent.
  if (v->root == nullptr) return;
  bool counted = false;
  for (FrameWalk w(v->root, 1); w.Next();) {
    FrameRecord* f = w.frame;
    if (!w.Entering() || (f->flags & FRAME_NESTED_FRAMESET)) continue;
    counted = true;
    // Quiet frames still affect the document flags, but their bytes stay out of the sums.
    const bool quiet = (f->flags & FRAME_QUIET) != 0;
    auto* pending = reinterpret_cast<LoadHandle>(f->pending_load);
    auto* document = reinterpret_cast<LoadHandle>(f->document_load);
    // A pending load goes before the shown document: while a new one is on its way, all three
    // flags are off and the old document's bytes are not counted.
    if (pending != nullptr) {
      p->flags &= ~uint32_t{PROGRESS_IDLE};
      if (!quiet) AddJob(p, pending->job);
    } else if (document != nullptr) {
      if (!Load_IsComplete(document))
        p->flags &= ~PROGRESS_DOCUMENTS_COMPLETE;
      else if (!(f->flags & FRAME_FINISHED))
        p->flags &= ~PROGRESS_DOCUMENTS_FINISHED;
      if (!quiet) {
        AddJob(p, document->job);
        Page_AddLoadsToProgress(f, p);
      }
    }
  }
  // Has to follow every count: a mark left over would make the next pass skip that job and report
  // too little.
  ClearMarks(v);
  if (counted) p->percent = Page_ProgressPercent(p);
}

int Page_PollProgress(EngineView* v) {
  EngineInstance* e = v->engine;
  const bool notices = (e->flags & ENG_INSTANCE_PROGRESS) != 0;
  // The limit applies only while busy loads remain, as there is nothing to stop otherwise.
  const bool limited = v->page_byte_limit > 0 && v->busy_loads > 0;
  if (!notices && !limited) return 1;
  // Computed into a copy, so that the view's last values are still there to compare with below.
  ViewProgress p;
  Compute(v, &p);
  // Past the limit the loads are stopped once: stopping them ends the busy
  // loads, so the next poll no longer applies the limit.
  if (limited && p.known_received + p.unknown_received > v->page_byte_limit && v->root != nullptr) {
    // When the notice cannot be posted the loads are left running, so a later poll finds the limit
    // passed again and retries.
    if (!Eng_PostInputError(e, ENG_NOTICE_VIEW, v, ENG_NOTICE_TOO_BIG, nullptr, 0)) return 0;
    Frm_StopTree(v->root, FRAME_STOP_LOADS);
    // The stop has changed the loads, so the sums are taken again before they are compared and
    // stored.
    Compute(v, &p);
  }
  // Only a new percent or a new number of known lengths is worth a notice; bytes that leave both
  // alone are stored silently.
  const bool changed = p.percent != v->progress.percent || p.known_count != v->progress.known_count;
  v->progress = p;
  if (notices && changed) return Eng_PostProgress(e, v);
  return 1;
}

void Page_ProgressWords(const ViewProgress* p, intptr_t out[9]) {
  // The order of these words is the layout that readers of the notice rely on, so a new field must
  // not shift the ones before it.
  out[0] = intptr_t(p->flags);
  out[1] = intptr_t(p->sent_sum);
  out[2] = intptr_t(p->sent_done);
  out[3] = p->known_count;
  out[4] = intptr_t(p->known_received);
  out[5] = intptr_t(p->known_total);
  out[6] = p->unknown_count;
  out[7] = intptr_t(p->unknown_received);
  out[8] = p->percent;
}

void Page_FillProgressServices(FrameServices* s) {
  s->view_step = PollSlot;
  s->progress_record = ProgressRecord;
}
