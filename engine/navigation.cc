// Navigation: requests through the host, the pending load, the tick, the
// commit, leaving and stopping.
#include "engine/browsing_modes.h"
#include "engine/navigation.h"

#include "engine/history_frames.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/page_sheets.h"
#include "engine/posters.h"
#include "engine/settings.h"
#include "engine/view_commands.h"
#include "engine/viewport.h"
#include "markup/layout_handler.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/url.h"
#include "port/ui/ui_table.h"

namespace {

constexpr char kBlankBody[] = "<html></html>";
constexpr char kAboutBlank[] = "about:blank";
constexpr int32_t kHtml = 10;
constexpr int32_t kNoCharset = -2;
constexpr int32_t kJobGone = -598;  // the job was withdrawn before its content came
constexpr uint32_t kFormKindClear = 0xe33000;
constexpr uint32_t kLoadKindMask = 0xfff000;
constexpr uint32_t kCacheMode = 0xf00;
constexpr intptr_t kFormSubmission = 1;  // the request's form word

EngineInstance* Engine(const FrameRecord* f) {
  return f->frame_class->engine;
}

const FrameDocumentHooks* Docs(const FrameRecord* f) {
  return f->frame_class->documents;
}

LoadHandle Handle(intptr_t word) {
  return reinterpret_cast<LoadHandle>(word);
}

intptr_t Word(LoadHandle h) {
  return reinterpret_cast<intptr_t>(h);
}

bool Silent(LoadHandle h) {
  return h != nullptr && (h->flags & NAV_KIND_SILENT) != 0;
}

uint32_t RequestFlags(const LoadRequest* r) {
  return uint32_t(r->words[LREQ_FLAGS]);
}

StrAtom JobUrl(LoadHandle h) {
  return h != nullptr && h->job != nullptr ? h->job->url : nullptr;
}

void Post(bool ok) {
  (void)ok;  // a notice that cannot be queued is lost; nothing waits for it
}

void ResetScrollTarget(FrameRecord* f) {
  f->scroll.target_x = f->scroll.target_y = f->scroll.target_focus = -1;
}

void ClearExtra(intptr_t extra[3]) {
  extra[0] = extra[1] = extra[2] = 0;
}

void ResetLayoutWords(FrameRecord* f) {
  f->layout_mode = f->target_layout_mode = f->view->layout_mode;
  f->layout_sub_state = 0;
}

bool DocumentUp(const FrameRecord* f) {
  return (f->flags & FRAME_DOCUMENT) != 0;
}

void ReleaseAtom(StrAtom* atom) {
  if (*atom != nullptr) Str_AtomRelease(*atom);
  *atom = nullptr;
}

}  // namespace

int32_t Frm_PrepareRequest(FrameRecord* f, LoadRequest* r) {
  constexpr uint32_t kBits = VIEW_A_BIT_9 | VIEW_A_BIT_10;
  f->display.flags_a = (f->display.flags_a & ~kBits) | (f->view->display.flags_a & kBits);
  FrameClass* c = f->frame_class;
  if (c->display_block_hook != nullptr) c->display_block_hook(f);
  if (c->prepare_request_hook != nullptr) return c->prepare_request_hook(f, r);
  uint32_t flags = RequestFlags(r);
  if (f->view->state & VIEW_STATE_MARKS_REQUESTS) flags |= NAV_REQUEST_MARKED;
  if (f->display.flags_a & VIEW_A_BIT_9)
    flags &= ~NAV_REQUEST_NO_COOKIE;
  else
    flags |= NAV_REQUEST_NO_COOKIE;
  if (f->display.flags_a & VIEW_A_BIT_10)
    flags &= ~NAV_REQUEST_NO_REFERER;
  else
    flags |= NAV_REQUEST_NO_REFERER;
  r->words[LREQ_FLAGS] = intptr_t(flags);
  return 0;
}

int Frm_LoadRequest(FrameRecord* f, FrameRecord* source, LoadRequest* r, intptr_t history_entry) {
  EngineInstance* e = Engine(f);
  if (f->view->state & VIEW_STATE_HOST_NAVIGATED) {
    // The host navigates this view itself: it only hears of the request.
    const intptr_t summary[7] = {reinterpret_cast<intptr_t>(f), r->words[LREQ_URL], 0, 0, 0, 1, 0};
    const int posted = Eng_PostOpenUrl(e, 0, summary);
    Load_FreeRequest(r);
    std::memset(r, 0, sizeof *r);
    return posted;
  }
  Frm_PrepareRequest(f, r);
  return Eng_PostLoadUrl(e, f, source, r, history_entry, 0, nullptr);
}

namespace {

// A deck moves between its cards without fetching again.
int SameDeck(LoadHandle doc, const LoadRequest* r) {
  constexpr uint32_t kAnyAge = 0x500, kNetwork = 0x200, kElementOrDocument = 0x42000;
  const uint32_t flags = RequestFlags(r);
  const auto url = reinterpret_cast<StrAtom>(r->words[LREQ_URL]);
  if (url == nullptr || !Url_Equal(url, doc->job->url, 63)) return 0;
  if ((flags & NAV_KIND_RELOAD) && (flags & kCacheMode) != kAnyAge) return 0;
  if (flags & NAV_KIND_10000) return 0;
  if ((flags & kElementOrDocument) && !(flags & NAV_KIND_HISTORY) && r->words[LREQ_FRAGMENT] == 0)
    return 0;
  return (flags & kCacheMode) != kNetwork;
}

}  // namespace

int Frm_IsSameDocumentLoad(FrameRecord* f, const LoadRequest* r) {
  LoadHandle doc = Handle(f->document_load);
  if (doc == nullptr || r == nullptr || doc->job == nullptr) return 0;
  if (Frm_ShowsWml(f)) return SameDeck(doc, r);
  const uint32_t flags = RequestFlags(r);
  if ((flags & NAV_KIND_HISTORY_1) && !(f->flags & FRAME_HISTORY_MOVES)) {
    f->next_flags |= FRAME_HISTORY_MOVES;
    return 0;
  }
  const auto url = reinterpret_cast<StrAtom>(r->words[LREQ_URL]);
  if (url == nullptr || url != doc->job->url) return 0;
  if (r->words[LREQ_FRAGMENT] == 0 || (flags & NAV_KIND_RELOAD)) return 0;
  // A form sends its fields: it is always fetched.
  if (r->words[LREQ_EXTRA_WORD] == kFormSubmission) return 0;
  if (!Url_IsHttp(url) && !Url_IsHttps(url)) return 1;
  if (flags & NAV_KIND_HISTORY) return 0;
  // A link to a part of the page only moves the view, however the page came.
  if (r->words[LREQ_METHOD] != LOAD_METHOD_POST) return 1;
  // A POST matches only a document fetched by POST with the same body.
  if (doc->job->method != LOAD_METHOD_POST) return 0;
  return Http_PostBodyEqual(reinterpret_cast<const PostBody*>(r->words[LREQ_BODY]), doc->job->body);
}

int32_t Frm_NavigateWithinDocument(FrameRecord* f, const LoadRequest* r) {
  LoadHandle doc = Handle(f->document_load);
  const auto fragment = reinterpret_cast<StrBuf>(r->words[LREQ_FRAGMENT]);
  StrBuf copy = fragment != nullptr ? Str_BufDuplicate(fragment) : nullptr;
  if (fragment != nullptr && copy == nullptr) return LOAD_ERR_NO_MEMORY;
  const uint32_t flags = RequestFlags(r);
  const bool wml = Frm_ShowsWml(f);
  const intptr_t history_marker = f->history_marker;
  // A deck's cards are documents of their own in the session history: the
  // card left keeps its entry (saved under its own fragment); a refresh
  // stays in the card's entry. A page's fragment gets an entry of its own
  // too, and the entry left keeps the place the jump started from.
  const bool new_entry = !wml || !(flags & NAV_KIND_RELOAD);
  if (new_entry) Frm_HistoryBeforeCommit(f, nullptr);
  if (doc->fragment != nullptr) Mem_FreeBuffer(doc->fragment);
  doc->fragment = copy;
  uint32_t clear = kFormKindClear;
  if (flags & NAV_KIND_HISTORY) clear |= NAV_KIND_HISTORY;
  doc->flags = (doc->flags & ~clear) | (flags & kLoadKindMask);
  f->history_marker = 0;
  if (wml) {
    // The deck is shown again at its new card.
    if (flags & NAV_KIND_RELOAD)
      Frm_SetScrollTarget(f, f->scroll.x, f->scroll.y, Page_FocusNumber(&f->page));
    if (!Frm_StartNewDocument(f)) return LOAD_ERR_NO_MEMORY;
    if (new_entry) Frm_HistoryCommitted(f, history_marker);
    Post(Eng_PostFrameLoadEvent(Engine(f), f, NAV_EVENT_COMMITTED));
    return 0;
  }
  // Back or Forward to another fragment of the page gives the entry its
  // place back; a jump adds an entry after the one left.
  Frm_HistoryCommitted(f, history_marker);
  Post(Eng_PostFrameLoadEvent(Engine(f), f, NAV_EVENT_COMMITTED));
  // The page stays; the view moves to the part the fragment names (a
  // document still loading gets there once its target is laid out).
  if (Viewport* vp = Frm_GetViewport(f)) {
    if (history_marker != 0)
      Page_ApplyPendingScroll(vp, 1);
    else
      Page_ScrollToFragment(vp, 1);
  }
  return 0;
}

int Frm_StartNewDocument(FrameRecord* f) {
  const FrameDocumentHooks* d = Docs(f);
  if (d != nullptr && d->stop != nullptr) d->stop(d->context, f);
  Frm_FinishDocument(f);
  Page_StopLoads(&f->page, FRAME_STOP_STARTS);
  if (d != nullptr && d->leave != nullptr) d->leave(d->context, f, FRAME_LEAVE_KEEP);
  Page_Reset(&f->page, 1);
  f->focused_record = f->previous_focused_record = 0;
  f->flags &= ~(FRAME_DOCUMENT | FRAME_UNLOAD_RUNNING | FRAME_UNLOAD_DONE | FRAME_STOP_WORK |
                FRAME_STOP_STARTS);
  if (!Page_InitLists(&f->page, 1)) return 0;
  if (d != nullptr && d->restart != nullptr && !d->restart(d->context, f, nullptr)) {
    Page_Reset(&f->page, 0);
    return 0;
  }
  f->flags = (f->flags | FRAME_DOCUMENT) & ~(FRAME_PARSED | FRAME_FINISHED);
  // Leaving the old document closed its viewport.
  Page_OpenViewport(&f->viewport);
  if (!Silent(Handle(f->document_load)))
    Page_ChangePendingLoads(f->view, +1, f, nullptr, NAV_COUNT_DOCUMENT);
  return 1;
}

void Frm_PostLoadState(FrameRecord* f, int pending_side, int final) {
  LoadHandle h = Handle(pending_side ? f->pending_load : f->document_load);
  int32_t& recorded = pending_side ? f->pending_load_state : f->document_load_state;
  const StrAtom url = JobUrl(h);
  if (url == nullptr) return;
  int32_t state = h->job->state;
  if (final) state = JOB_STATE_DONE;
  if (state == JOB_STATE_UNSET || state == -2) return;
  const bool ended = recorded == JOB_STATE_DONE || recorded == JOB_STATE_NO_NETWORK ||
                     recorded == JOB_STATE_LOCAL_FILE;
  if (state == recorded || ended) return;
  if (Eng_PostFrameLoadState(Engine(f), f, state, url)) recorded = state;
}

void Frm_SetLoadContext(FrameRecord* f, LoadHandle h) {
  if (f->pending_load != 0) Frm_StopPending(f, NAV_DROP_REPLACED);
  f->next_flags |= f->flags & FRAME_OBJECT;
  f->pending_load = Word(h);
  f->pending_load_state = -1;
  ClearExtra(f->pending_extra);
  if (!Silent(h)) {
    Page_ChangePendingLoads(f->view, +1, f, h, NAV_COUNT_PENDING);
    Post(Eng_PostFrameLoadEvent(Engine(f), f, NAV_EVENT_STARTED));
  }
  Frm_PostLoadState(f, 1, 0);
}

void Frm_StopPending(FrameRecord* f, int32_t reason) {
  if (f->frame_class->stop_pending_hook != nullptr) {
    f->frame_class->stop_pending_hook(f, reason);
    return;
  }
  LoadHandle h = Handle(f->pending_load);
  const bool had_load = h != nullptr;
  if (h != nullptr) {
    Frm_PostLoadState(f, 1, 1);
    if (!Silent(h)) Page_ChangePendingLoads(f->view, -1, f, h, NAV_COUNT_PENDING);
    if (reason != NAV_DROP_HANDED_OVER) Load_Abort(h);
    Load_ReleaseHandle(h);
  }
  f->pending_load = 0;
  f->pending_load_state = -1;
  ClearExtra(f->pending_extra);
  if (f->history_marker != 0) Frm_HistoryLoadDropped(f, f->history_marker);
  f->history_marker = 0;
  Frm_ClearKeyedList(Engine(f), f->next_keyed);
  // The parent's page waits for its frames' loads before its own load
  // event; a dropped load ends too (a replaced one goes on in the new load).
  if (had_load && reason != NAV_DROP_REPLACED && f->parent != nullptr)
    Page_OnSubframeDone(&f->parent->page, f);
}

int32_t Frm_StartRequest(FrameRecord* f, LoadRequest* r, const intptr_t* extra,
                         intptr_t history_entry, int* started) {
  *started = 0;
  // A script URL runs in the frame's page instead of loading anything.
  if (ScriptUrlHook hook = Engine(f)->script_url; hook != nullptr) {
    int not_handled = 1;
    hook(f, r, nullptr, &not_handled);
    if (!not_handled) return 0;
  }
  if (history_entry != 0) f->history_marker = history_entry;
  int32_t result;
  // The shown document's layout may refuse to be left (a deck's card, a
  // list page): the navigation then ends here with its answer.
  if (const FrameDocumentHooks* d = Docs(f); d != nullptr && d->navigate != nullptr) {
    int go_on = 0;
    result = d->navigate(d->context, f, r, reinterpret_cast<StrAtom>(r->words[LREQ_URL]), &go_on);
    if (result == LOAD_ERR_NO_MEMORY || !go_on) {
      f->history_marker = 0;
      return result;
    }
  }
  if (Frm_IsSameDocumentLoad(f, r)) {
    result = Frm_NavigateWithinDocument(f, r);
    if (result == 0) return 0;
  } else {
    LoadHandle h = nullptr;
    FrameClass* c = f->frame_class;
    if (c->start_load_hook != nullptr)
      result = c->start_load_hook(f, r, &h);
    else if (c->loader != nullptr)
      result = Load_StartRequest(c->loader, r, &h);
    else
      result = LOAD_ERR_GENERIC;
    if (result == 0 && h != nullptr) {
      Frm_Stop(f, FRAME_STOP_LOADS);
      Frm_SetLoadContext(f, h);
      if (extra != nullptr) std::memcpy(f->pending_extra, extra, sizeof f->pending_extra);
      if (!(RequestFlags(r) & NAV_KIND_RELOAD)) ResetScrollTarget(f);
      *started = 1;
      return 0;
    }
    if (result == 0) result = LOAD_ERR_GENERIC;
    if (result != LOAD_ERR_NO_MEMORY && (f->flags & FRAME_NEW_CHILD)) {
      // A frame that never showed a document gets an empty one meanwhile.
      if (Frm_LoadAboutBlank(f, nullptr, NAV_KIND_SILENT)) {
        f->next_flags |= FRAME_PLACEHOLDER;
        *started = 1;
      }
    }
  }
  Post(Eng_PostLoadError(Engine(f), f, result, -1, reinterpret_cast<StrAtom>(r->words[LREQ_URL]),
                         intptr_t(RequestFlags(r) & kLoadKindMask), 0, 0));
  f->history_marker = 0;
  return result;
}

namespace {

// A document load that has received part of its body and waits for more,
// none of which the document's reader has read yet: a server that sent a
// first part too short for the reader to settle the charset on, and holds
// the rest.
bool HoldsUnreadPart(FrameRecord* f) {
  LoadHandle h = Handle(f->document_load);
  LoadJob* job = h != nullptr ? h->job : nullptr;
  if (job == nullptr || (job->flags & (JOB_COMPLETE | JOB_FAILED)) ||
      !(job->flags & JOB_HAS_DATA) || job->response == nullptr || job->response->received <= 0 ||
      job->redirect_target != nullptr)
    return false;
  const FrameDocumentHooks* d = Docs(f);
  return d != nullptr && d->charset != nullptr && d->charset(d->context, f, 0) < 0;
}

// A pending load that has received part of its body and waits for more
// before its type is settled: a server that sent no type, or a first part
// too short for the sniffers to settle it on, and holds the rest.
bool PendingHoldsPart(FrameRecord* f) {
  LoadHandle h = Handle(f->pending_load);
  LoadJob* job = h != nullptr ? h->job : nullptr;
  return job != nullptr && !(job->flags & (JOB_COMPLETE | JOB_FAILED)) &&
         (job->flags & JOB_HAS_DATA) && job->response != nullptr && job->response->received > 0 &&
         job->redirect_target == nullptr;
}

// Stops the frame's work and loads as `stop` says. With keep_what_came, a
// load that holds a first part it has not used ends as if the server had
// closed the connection instead: a pending load's type is then settled
// from what came (sniffed as at a close) and the page committed, and a
// document's reader takes what came; it is shown rather than thrown away,
// which for so little takes a pass.
void StopFrame(FrameRecord* f, uint32_t stop, bool keep_what_came) {
  f->flags |= stop;
  const bool loads = (stop & FRAME_STOP_LOADS) != 0;
  if (loads && keep_what_came && PendingHoldsPart(f)) {
    Load_CloseJob(Handle(f->pending_load)->job);
  } else if (loads && f->pending_load != 0) {
    Frm_StopPending(f, NAV_DROP_STOP);
  }
  if (loads && keep_what_came && HoldsUnreadPart(f)) {
    Load_CloseJob(Handle(f->document_load)->job);
  } else if (f->document_load != 0) {
    if (stop & FRAME_STOP_WORK) {
      const FrameDocumentHooks* d = Docs(f);
      if (d != nullptr && d->stop != nullptr) d->stop(d->context, f);
      Frm_FinishDocument(f);
    }
    if (loads) Frm_AbortDocumentLoad(f);
  }
  Page_StopLoads(&f->page, stop);
  if (loads && f->frame_class != nullptr) {
    const PluginHostHooks* plugins = Engine(f)->plugins;
    if (plugins != nullptr && plugins->stop_loads != nullptr)
      plugins->stop_loads(plugins->context, &f->page);
  }
  f->layout_sub_state = 0;
  f->target_layout_mode = f->layout_mode;
}

}  // namespace

void Frm_Stop(FrameRecord* f, uint32_t stop) {
  StopFrame(f, stop, false);
}

void Frm_StopTree(FrameRecord* top, uint32_t stop) {
  for (FrameWalk w(top, 1); w.Next();) {
    if (!w.Entering()) Frm_Stop(w.frame, stop);  // leaving: children first
  }
}

void Frm_StopTreeKeepingWhatCame(FrameRecord* top) {
  for (FrameWalk w(top, 1); w.Next();) {
    if (!w.Entering()) StopFrame(w.frame, FRAME_STOP_ALL, true);
  }
}

int32_t Frm_CheckPendingLoad(FrameRecord* f, int32_t* next) {
  LoadHandle h = Handle(f->pending_load);
  if (h != nullptr) {
    const uint32_t both = JOB_HAS_DATA | JOB_TYPE_KNOWN;
    if (Load_IsComplete(h) || (h->job != nullptr && (h->job->flags & both) == both)) {
      *next = 0;
      return NAV_TICK_READY;
    }
    Frm_PostLoadState(f, 1, 0);
    return 0;
  }
  Frm_PostLoadState(f, 0, 0);
  return 0;
}

int32_t Frm_Tick(FrameRecord* f, int32_t* next) {
  *next = PAGE_IDLE;
  if (f->flags & FRAME_KEPT) return NAV_TICK_DONE;
  ++f->repaint_lock;
  f->flags |= FRAME_TICKING;
  *next = std::min(*next, Page_ServiceLoads(&f->page, 0));
  int32_t result = Frm_CheckPendingLoad(f, next);
  if (result != NAV_TICK_READY && DocumentUp(f)) {
    const FrameDocumentHooks* d = Docs(f);
    const int parsed = d == nullptr || d->parse_step == nullptr ? 1 : d->parse_step(d->context, f);
    if (parsed == 1)
      f->flags |= FRAME_PARSED;
    else if (parsed != 2)
      *next = 0;
    const uint32_t live = f->page.flags & (PAGE_LISTS | PAGE_STOPPED);
    // Sheets that are only loading wait for their loads' progress.
    const int sheets = live == PAGE_LISTS ? Page_StepStyleSheets(&f->page) : 1;
    if (sheets != 1 && sheets != 2) *next = 0;
    const int step = d == nullptr || d->layout_step == nullptr ? 1 : d->layout_step(d->context, f);
    // A step that ended out of turn (a callback that left it) holds no
    // guard over the next one.
    Engine(f)->flags &= ~uint32_t{LAYOUT_ENGINE_IN_STEP};
    const bool laid_out = step == 1;
    if (step == 0) *next = 0;
    Page_ProcessorStep(&f->page);
    if (laid_out && (f->flags & FRAME_PARSED) && !(f->flags & FRAME_FINISHED))
      Frm_FinishDocument(f);
    Page_ProcessorResult(&f->page);
    if (laid_out && (f->flags & FRAME_FINISHED)) result = NAV_TICK_DONE;
  }
  LoadHandle doc = Handle(f->document_load);
  if (result != NAV_TICK_READY && doc != nullptr && Load_IsComplete(doc) &&
      !(f->flags & FRAME_LOAD_COUNTED)) {
    f->flags |= FRAME_LOAD_COUNTED;
    if (!Silent(doc)) Page_ChangePendingLoads(f->view, -1, f, doc, NAV_COUNT_DOCUMENT);
    if (!Silent(doc)) Frm_RecordVisit(f);
  }
  f->flags &= ~FRAME_TICKING;
  --f->repaint_lock;
  return result;
}

int Frm_DispatchUnload(FrameRecord* top) {
  const FrameDocumentHooks* d = Docs(top);
  int32_t count = 0;
  auto wants = [&](FrameRecord* g) {
    return DocumentUp(g) && !(g->flags & (FRAME_UNLOAD_RUNNING | FRAME_UNLOAD_DONE)) &&
           d != nullptr && d->handles_events != nullptr && d->queue_unload != nullptr &&
           d->handles_events(d->context, g);
  };
  for (FrameWalk w(top, 1); w.Next();) {
    if (w.Entering() && wants(w.frame)) ++count;
  }
  if (count == 0) {
    top->flags |= FRAME_UNLOAD_DONE;
    return 0;
  }
  int32_t queued = 0;
  for (FrameWalk w(top, 1); w.Next();) {
    FrameRecord* f = w.frame;
    if (!w.Entering() || !wants(f)) continue;
    if (d->queue_unload(d->context, f, top, f == top ? count : 0)) {
      f->flags |= FRAME_UNLOAD_RUNNING;
      ++queued;
    }
  }
  if (queued == 0) {
    top->flags |= FRAME_UNLOAD_DONE;
    return 0;
  }
  top->flags |= FRAME_UNLOAD_RUNNING;
  return 1;
}

int Frm_BeginDocument(FrameRecord* f, intptr_t handler, intptr_t handler_context) {
  if (DocumentUp(f) || !Page_InitLists(&f->page, 0)) return 0;
  LoadHandle doc = Handle(f->document_load);
  const FrameDocumentHooks* d = Docs(f);
  if (d != nullptr && d->begin != nullptr && !d->begin(d->context, f, doc, handler, handler_context)) {
    Page_Reset(&f->page, 0);
    return 0;
  }
  f->flags &= ~(FRAME_PARSED | FRAME_FINISHED | FRAME_STOP_ALL);
  f->flags |= FRAME_DOCUMENT;
  f->charset_pair_kept = 0;  // a new document is read in its own character set
  // A frameset grid belongs to the document that built it; a rebuilt
  // frameset (a reload) keeps its frames and gets its grid again.
  Doc_FrameGridClear(&f->grid, 0);
  // Without a render tree the viewport stays inactive and scrolls nothing.
  Page_OpenViewport(&f->viewport);
  Frm_TakeScrollTarget(f);  // a reload keeps its place
  if (!Silent(doc)) Page_ChangePendingLoads(f->view, +1, f, nullptr, NAV_COUNT_DOCUMENT);
  return 1;
}

void Frm_FinishDocument(FrameRecord* f) {
  if (!DocumentUp(f) || (f->flags & FRAME_FINISHED)) return;
  f->page.flags |= PAGE_FINISHED;
  // A fragment or a kept place waits for the finished root; when layout
  // has nothing left to do, no later pass would apply it.
  if (Page_IsRootFinished(&f->viewport)) Page_ApplyPendingScroll(&f->viewport, 1);
  Page_FireLoadIfReady(&f->page);
  Page_DropConsumedScripts(&f->page);
  if (f->title == nullptr) Frm_SetTitle(f, nullptr, 0, 0);
  f->flags |= FRAME_FINISHED;
  if (!Silent(Handle(f->document_load)))
    Page_ChangePendingLoads(f->view, -1, f, nullptr, NAV_COUNT_DOCUMENT);
}

void Frm_AbortDocumentLoad(FrameRecord* f) {
  LoadHandle doc = Handle(f->document_load);
  if (doc == nullptr) return;
  Frm_PostLoadState(f, 0, 1);
  if (!(f->flags & FRAME_LOAD_COUNTED)) {
    f->flags |= FRAME_LOAD_COUNTED;
    if (!Silent(doc)) Page_ChangePendingLoads(f->view, -1, f, doc, NAV_COUNT_DOCUMENT);
  }
  Load_Abort(doc);
}

int32_t Frm_CommitPendingLoad(FrameRecord* f, intptr_t handler, intptr_t handler_context) {
  LoadHandle h = Handle(f->pending_load);
  if (h == nullptr) return -1;
  if (Load_GetError(h) == kJobGone) {
    Frm_StopPending(f, NAV_DROP_COMMIT_FAILED);
    return -1;
  }
  // Unload handlers of the old documents run first; the tick comes back.
  constexpr uint32_t kUnload = FRAME_UNLOAD_RUNNING | FRAME_UNLOAD_DONE;
  if (!(f->flags & kUnload) && Frm_DispatchUnload(f)) return -2;
  if ((f->flags & kUnload) == FRAME_UNLOAD_RUNNING) return -2;
  if ((f->flags & kUnload) == kUnload) {
    f->flags &= ~FRAME_UNLOAD_RUNNING;
    return -2;
  }
  const bool reload = (h->flags & NAV_KIND_RELOAD) != 0;
  const intptr_t history_marker = f->history_marker;
  Frm_HistoryBeforeCommit(f, h);
  if (!(f->next_flags & FRAME_PLACEHOLDER))
    Frm_ResetTree(f, reload ? FRAME_RESET_RELOAD : FRAME_RESET_REPLACE);
  // The tree reset may have dropped nothing of the pending side.
  f->document_load = f->pending_load;
  f->document_load_state = f->pending_load_state;
  std::memcpy(f->document_extra, f->pending_extra, sizeof f->document_extra);
  f->pending_load = 0;
  f->pending_load_state = -1;
  ClearExtra(f->pending_extra);
  const bool blocked = (h->flags & NAV_KIND_KEEP_BLOCKED) && (f->flags & FRAME_SCRIPTS_BLOCKED);
  const bool first_document = (f->flags & FRAME_NEW_CHILD) != 0;
  f->flags = f->next_flags | FRAME_FINISHED | (blocked ? uint32_t{FRAME_SCRIPTS_BLOCKED} : 0u);
  f->next_flags = 0;
  if (f->parent != nullptr && (f->parent->flags & FRAME_SCRIPTS_BLOCKED))
    f->flags |= FRAME_SCRIPTS_BLOCKED;
  std::swap(f->next_keyed, f->current_keyed);
  f->history_marker = 0;
  // The document's mode first: its display flags depend on it.
  Doc_SettleBrowsingMode(f);
  const uint32_t stop = Frm_ApplyDocumentFlags(f, Load_GetContentType(h));
  (void)stop;  // a new page has no loads yet
  if (!Frm_BeginDocument(f, handler, handler_context)) {
    Frm_AbortDocumentLoad(f);
    return -1;
  }
  EngineInstance* e = Engine(f);
  Frm_HistoryCommitted(f, history_marker, first_document);
  if (!Silent(h)) Post(Eng_PostFrameLoadEvent(e, f, NAV_EVENT_COMMITTED));
  Post(Eng_PostLocationChanged(e, f, NAV_LOCATION_COMMITTED));
  if (Frm_CanTakeFocus(f)) Post(Eng_PostLocationChanged(e, f, NAV_LOCATION_FOCUSABLE));
  if (f->view->root == f && e->reserve == nullptr) e->reserve = Mem_NewHandle(ENG_MEMORY_RESERVE);
  return 0;
}

void Frm_Leave(FrameRecord* f, int32_t mode) {
  if (mode == FRAME_LEAVE_KEEP && (f->flags & FRAME_KEPT)) return;
  EngineInstance* e = Engine(f);
  FrameClass* c = f->frame_class;
  Frm_FinishDocument(f);
  if (c->leave_hook != nullptr) c->leave_hook(f, mode);
  if (c->page_services != nullptr && DocumentUp(f))
    Page_NotifyPageLeft(c->page_services, f, mode == FRAME_LEAVE_DROP);
  const FrameDocumentHooks* d = Docs(f);
  if (d != nullptr && d->leave != nullptr) d->leave(d->context, f, mode);
  f->flags &= ~FRAME_BIT_15;
  Page_CloseViewport(&f->viewport);
  Page_Reset(&f->page, mode == FRAME_LEAVE_KEEP);
  f->flags &= ~FRAME_DOCUMENT;
  if (mode != FRAME_LEAVE_KEEP && f->document_load != 0) {
    Frm_AbortDocumentLoad(f);
    Load_ReleaseHandle(Handle(f->document_load));
    f->document_load = 0;
    f->document_load_state = -1;
    ClearExtra(f->document_extra);
  }
  LoadHandle pending = Handle(f->pending_load);
  if (mode == FRAME_LEAVE_REPLACE && pending != nullptr &&
      (pending->flags & (NAV_KIND_10000 | NAV_KIND_RELOAD)))
    Frm_MergeKeyedRecords(f, f->current_keyed, f->next_keyed, 0);
  if (mode != FRAME_LEAVE_KEEP) Frm_ClearKeyedList(e, f->current_keyed);
  if (mode == FRAME_LEAVE_DROP) Frm_StopPending(f, NAV_DROP_LEAVE);
  // A frame set's view gives its cells up and shows its own window again.
  if (f->flags & FRAME_CHILD_VIEWS_SHOWN) {
    Frm_ValidateView(&f->draw);
    f->flags &= ~FRAME_CHILD_VIEWS_SHOWN;
  }
  if (mode == FRAME_LEAVE_KEEP) {
    f->flags &= ~FRAME_OUTER_FRAMESET;
    f->flags |= FRAME_KEPT;
  }
  Eng_CancelFrameMessages(e, f, mode);
  f->focused_record = f->previous_focused_record = 0;
  if (mode != FRAME_LEAVE_KEEP && f->title != nullptr) {
    Mem_FreeBuffer(f->title);
    f->title = nullptr;
  }
  if (mode == FRAME_LEAVE_DROP) {
    ReleaseAtom(&f->name);
    ReleaseAtom(&f->source_url);
    ResetLayoutWords(f);
    return;
  }
  if (mode == FRAME_LEAVE_KEEP) Frm_SetTitle(f, nullptr, 0, 0);
  f->display = f->view->display;
  if (mode == FRAME_LEAVE_REPLACE) ResetLayoutWords(f);
}

int Frm_LoadMemoryDocument(FrameRecord* f, StrAtom url, int32_t type, const char* body,
                           int32_t length, int32_t charset, uint32_t kind) {
  LoaderContext* loader = f->frame_class->loader;
  if (loader == nullptr || url == nullptr) return 0;
  Frm_Stop(f, FRAME_STOP_LOADS);
  LoadHandle h = nullptr;
  if (Load_NewMemoryHandle(loader, url, type, charset, kind, &h) != 0 || h == nullptr) return 0;
  if (body != nullptr && length > 0 && !Load_AppendMemoryData(h, body, length)) {
    Load_ReleaseHandle(h);
    return 0;
  }
  Frm_SetLoadContext(f, h);
  ResetScrollTarget(f);
  return 1;
}

int Frm_LoadAboutBlank(FrameRecord* f, StrAtom url, uint32_t kind) {
  StrAtom own = url != nullptr ? Str_AtomAddRef(url) : Str_AtomFromCStr(kAboutBlank);
  if (own == nullptr) return 0;
  const int ok = Frm_LoadMemoryDocument(f, own, kHtml, kBlankBody, int32_t(sizeof kBlankBody - 1),
                                        kNoCharset, kind);
  Str_AtomRelease(own);
  if (ok) Load_FinishMemoryData(Handle(f->pending_load));
  return ok;
}

// The frame services' navigation and page slots.
namespace {

FrameRecord* F(FrameRecord* f) {
  return f;
}
void ChangePending(void*, EngineView* v, int32_t delta, FrameRecord* f, intptr_t load,
                   int32_t kind) {
  Page_ChangePendingLoads(v, delta, f, Handle(load), kind);
}
int LoadRequestSlot(void*, FrameRecord* f, LoadRequest* r) {
  return Frm_LoadRequest(F(f), nullptr, r, 0);
}
int32_t StartLoadSlot(void*, FrameRecord* f, LoadRequest* r, const ActionOrigin*, intptr_t,
                      intptr_t history_entry, int* taken) {
  return Frm_StartRequest(f, r, nullptr, history_entry, taken);
}
void ResourceDecided(void*, FrameRecord* f, intptr_t record, intptr_t load) {
  Page_ResourceDecided(&f->page, CellRef(record), Handle(load));
}
void ProcessorAnswer(void*, FrameRecord* f, intptr_t kind, StrAtom atom, intptr_t decision) {
  if (kind == 0) {
    const FrameDocumentHooks* d = Docs(f);
    if (d != nullptr && d->processor_answered != nullptr)
      d->processor_answered(d->context, f, int32_t(decision));
  } else if (kind == 1) {
    f->page.processor_flags &= ~PROCESSOR_ANSWER_WAITING;
    Page_ProcessorAnswer(&f->page, atom, decision);
  }
}
StrAtom TopLoadUrl(void*, EngineView* v, intptr_t* kind) {
  LoadHandle h = v->root != nullptr ? Handle(v->root->document_load) : nullptr;
  if (h == nullptr || h->job == nullptr) return nullptr;
  *kind = intptr_t(h->flags & kLoadKindMask);
  return h->job->url;
}
int LoadAboutBlankSlot(void*, FrameRecord* f, StrAtom url, intptr_t kind) {
  return Frm_LoadAboutBlank(f, url, uint32_t(kind));
}
// Something was built (the render tree has its root box) from the document
// the top frame shows, and no other document is about to replace it: the
// page stops where it stands.
int KeepPageSlot(void*, EngineView* v) {
  FrameRecord* top = v->root;
  if (top == nullptr || top->document_load == 0 || top->pending_load != 0 ||
      top->viewport.tree.rootBox == 0)
    return 0;
  Frm_StopTree(top, FRAME_STOP_ALL);
  return 1;
}
int32_t TickSlot(void*, FrameRecord* f, int32_t* next) {
  return Frm_Tick(f, next);
}
intptr_t PendingLoadSlot(void*, FrameRecord* f) {
  return f->pending_load;
}
// Content dispatch by type; without a dispatcher a ready load is refused.
int32_t RunContent(void*, FrameRecord* f) {
  if (f->frame_class->dispatch == nullptr) return -1;
  return f->frame_class->dispatch(f);
}
void EndLoad(void*, FrameRecord* f, int32_t reason) {
  Frm_StopPending(f, reason);
}
int32_t ServiceLoads(void*, FrameRecord* f, int32_t mode) {
  return Page_ServiceLoads(&f->page, mode);
}
void RepaintLock(void*, FrameRecord* f, int32_t delta) {
  f->repaint_lock += delta;
}
void ApplyViewOption(void*, FrameRecord* top, const intptr_t option[4]) {
  Frm_ApplyViewOption(top, option);
}

}  // namespace

void Frm_FillNavigationServices(FrameServices* s) {
  s->change_pending_loads = ChangePending;
  s->load_request = LoadRequestSlot;
  s->start_load = StartLoadSlot;
  s->resource_decided = ResourceDecided;
  s->processor_answer = ProcessorAnswer;
  s->top_load_url = TopLoadUrl;
  s->load_about_blank = LoadAboutBlankSlot;
  s->keep_page = KeepPageSlot;
  s->tick = TickSlot;
  s->pending_load = PendingLoadSlot;
  s->run_content_handler = RunContent;
  s->end_load = EndLoad;
  s->service_loads = ServiceLoads;
  s->repaint_lock = RepaintLock;
  s->apply_view_option = ApplyViewOption;
}
