// The page event queue: queueing, the resumable dispatch through the
// capture, target and bubbling phases, the built-in listener actions, and
// the load event.
#include "engine/page_events.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/input_translation.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "net/load_requests.h"
#include "port/clock.h"

namespace {

// The queued event whose listeners run now. A listener may take away the
// subtree of its own event: the event is then only marked, its dispatch
// stops at once (the records it would walk on are going) and ends without
// its default action; the caller frees it as a finished one.
struct DispatchMark {
  // The page is compared as well as the cell, because a CellRef names a record only within one
  // page's store.
  PageObject* page;
  CellRef queued;
  bool dropped;
};
// Points at a mark on the stack of the running Page_DispatchQueuedEvent and is null between
// dispatches. A nested dispatch puts its own mark here and restores the outer one when it ends.
DispatchMark* g_dispatching = nullptr;

bool Dropped() { return g_dispatching != nullptr && g_dispatching->dropped; }

// Both hook tables start zeroed, so callers test a hook before calling it. Without step_handler a
// run counts as not pending, and without all_done no object holds back the load event.
PageScriptEventHooks g_script = {};
PageObjectRecordHooks g_objects = {};

constexpr uint32_t kLinkRequestFlags = 0x2000;  // a followed link
// Layout classes the load event's default action tells apart.
constexpr int32_t kClassResource = 0;  // an element that loads a resource
constexpr int32_t kClassDocument = 1;
constexpr int32_t kClassResourceFirst = 33;
constexpr int32_t kClassResourceLast = 36;

TreeStore* Store(PageObject* p) {
  return &p->store;
}

RenderTree* TreeOf(PageObject* p) {
  return p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
}

bool TreeUp(const RenderTree* t) {
  return t != nullptr && t->store.root != 0;
}

CellRef FirstChild(const PageObject* p, CellRef r) {
  return r != 0 ? Coll_TreeLinks(&p->store, r)->first_child : 0;
}

// The children form a ring: the last child's next link leads back to the first. Reaching the first
// child again is therefore the end of the list and is answered as 0. The record passed in must not
// be 0.
CellRef NextSibling(const PageObject* p, CellRef r) {
  const TreeLinks* l = Coll_TreeLinks(&p->store, r);
  const CellRef first = l->parent != 0 ? Coll_TreeLinks(&p->store, l->parent)->first_child : 0;
  return l->next != first ? l->next : 0;
}

CellRef ParentBox(const RenderTree* t, CellRef box) {
  return Coll_TreeLinks(&t->store, box)->parent;
}

// Whether the node record listens to the event in this phase.
bool Listens(const PageNodeRecord* n, int32_t type, intptr_t phase) {
  if (n->record_flags & PNR_REMOVED) return false;
  const bool capture = (n->record_flags & PNR_CAPTURE) != 0;
  // The target phase counts as not capturing, so a capturing listener on the target itself is
  // passed over, while ordinary listeners hear both the target and the bubbling phase.
  if (capture != (phase == PEV_PHASE_CAPTURE)) return false;
  if (n->record_flags & PNR_EVENT_MASK) {
    if (n->event & PNR_MASK_ALL) return true;
    int32_t bit = 0;
    switch (type) {
      case PEV_DOM_ACTIVATE: bit = PNR_MASK_ACTIVATE; break;
      case PEV_MOUSEDOWN: bit = PNR_MASK_MOUSEDOWN; break;
      case PEV_MOUSEUP: bit = PNR_MASK_MOUSEUP; break;
      case PEV_MOUSEOVER: bit = PNR_MASK_MOUSEOVER; break;
      case PEV_MOUSEOUT: bit = PNR_MASK_MOUSEOUT; break;
      case PEV_FOCUS: bit = PNR_MASK_FOCUS; break;
      case PEV_BLUR: bit = PNR_MASK_BLUR; break;
      // A type without a mask bit of its own reaches a mask record only through the PNR_MASK_ALL
      // test above.
      default: return false;
    }
    return (n->event & bit) != 0;
  }
  return n->event == type;
}

// The first script run of a queued event, 0 none.
CellRef RunOf(PageObject* p, CellRef queued) {
  return FirstChild(p, queued);
}

// Steps the event's script run: true when it is still pending.
bool StepRun(PageObject* p, CellRef queued, int32_t* wakeup) {
  const CellRef run = RunOf(p, queued);
  // An event without a run, or a page without the script hook, answers false, which callers read
  // as nothing left to wait for.
  if (run == 0 || g_script.step_handler == nullptr) return false;
  int32_t wish = PAGE_IDLE;
  const int done = g_script.step_handler(p, run, &wish);
  *wakeup = std::min(*wakeup, wish);
  // The finish hook gets the run while it is still linked under its event; the cells are freed
  // afterwards. The listener's result is not in the run but on its node record, where
  // TakeRunResult finds it.
  if (done) {
    if (g_script.finish_handler != nullptr) g_script.finish_handler(p, run);
    Coll_TreeDetach(Store(p), run);
    Coll_TreeFreeSubtree(Store(p), run);
    return false;
  }
  return true;
}

// What a listener whose script run has just ended left on its record (the
// script host marks it when the handler stopped the propagation or
// cancelled the default action): the event takes it.
void TakeRunResult(PageObject* p, PageEvent* event) {
  // RunElementListeners stores the listener in resume before it steps the run, so resume still
  // names the record whose run has just ended.
  if (event->resume == 0) return;
  const uint16_t left = Page_NodeRecordAt(p, CellRef(event->resume))->record_flags;
  if (left & PNR_LISTEN_STOP) event->flags |= PEV_STOPPED;
  if (left & PNR_LISTEN_PREVENT) event->flags |= PEV_PREVENTED;
}

void ReleaseRuns(PageObject* p, CellRef queued) {
  // The first child is read anew on each pass because the previous one has been freed. Pending
  // runs are finished without being stepped to their end.
  for (CellRef run = RunOf(p, queued); run != 0; run = RunOf(p, queued)) {
    if (g_script.finish_handler != nullptr) g_script.finish_handler(p, run);
    Coll_TreeDetach(Store(p), run);
    Coll_TreeFreeSubtree(Store(p), run);
  }
}

// The document's URL and the frame's loader, for followed links.
void FollowUrl(PageObject* p, StrAtom url, StrAtom target_name) {
  FrameRecord* f = p->frame;
  if (f == nullptr || url == nullptr) return;
  LoadRequest request;
  // A nonzero answer means the request could not be set up, and the link is then not followed.
  if (Page_InitDocumentRequest(p, &request, kLinkRequestFlags, url) != 0) return;
  FrameRecord* target = Page_ResolveTarget(f->view, f, target_name);
  // When the target name resolves to no frame, the request goes out as a new window under that
  // name. The request is freed below on both paths.
  if (target != nullptr) {
    Frm_LoadRequest(target, f, &request, 0);
  } else {
    Frm_RequestOpenWindow(f, target_name, nullptr, &request);
  }
  Load_FreeRequest(&request);
}

void RunLink(PageObject* p, CellRef node, PageEvent* event) {
  const PageNodeRecord* n = Page_NodeRecordAt(p, node);
  // A link record without a URL leaves the event untouched, so it goes on to the elements around
  // it.
  if (!(n->record_flags & PNR_HAS_URL) || n->value == 0) return;
  // The stop keeps an enclosing link from being followed for the same event. It takes effect in
  // NextBox, so the remaining listeners of this element still run. It is set even if the request
  // then fails.
  event->flags |= PEV_STOPPED;
  FollowUrl(p, reinterpret_cast<StrAtom>(n->value), reinterpret_cast<StrAtom>(n->second));
}

// An ISMAP image inside a link: the link's URL with the click point in
// image pixels.
void RunServerMap(PageObject* p, CellRef element, CellRef node, PageEvent* event) {
  event->flags |= PEV_STOPPED;
  // A server map record's value is the CellRef of its link record, not a URL. The link's kind and
  // URL are checked before its values are used as atoms.
  const CellRef link = CellRef(Page_NodeRecordAt(p, node)->value);
  if (link == 0) return;
  const PageNodeRecord* l = Page_NodeRecordAt(p, link);
  if (l->kind != PNR_LINK || !(l->record_flags & PNR_HAS_URL) || l->value == 0) return;
  const StrAtom url = reinterpret_cast<StrAtom>(l->value);
  const StrAtom target = reinterpret_cast<StrAtom>(l->second);
  int32_t x = int32_t(event->detail[PEV_D_X]);
  int32_t y = int32_t(event->detail[PEV_D_Y]);
  ImageSizes sizes = {};
  const CellRef image = Page_ElementAt(p, element)->box;
  // Without a frame or an image box the click point goes into the query unscaled.
  if (p->frame != nullptr && image != 0) {
    Page_GetImageSizes(p->frame, image, &sizes);
    Page_ScalePointToImage(p->frame, &sizes, &x, &y);
  }
  StrAtom query = Page_BuildIsmapQuery(url, x, y);
  if (query == nullptr) return;
  FollowUrl(p, query, target);
  // The built query atom belongs to this function and is released once the link has been followed.
  Str_AtomRelease(query);
}

void StartScript(PageObject* p, CellRef queued, CellRef element, CellRef node, PageEvent* event) {
  if (g_script.start_handler != nullptr) g_script.start_handler(p, queued, element, node, event);
}

// Runs the listeners of one element from after the resume record: 1 when
// the element is done, 0 when the dispatch must pause.
int RunElementListeners(PageObject* p, CellRef queued, CellRef element, PageEvent* event,
                        int32_t* wakeup) {
  const int32_t type = Page_EventTypeId(event);
  // After a pause the walk starts behind the listener that has already run; a resume of 0 starts
  // with the element's first record.
  CellRef node = event->resume != 0 ? NextSibling(p, CellRef(event->resume))
                                    : FirstChild(p, element);
  for (; node != 0; node = NextSibling(p, node)) {
    const PageNodeRecord* n = Page_NodeRecordAt(p, node);
    if (!Listens(n, type, event->phase)) continue;
    // The result bits are cleared first, so whatever is set afterwards comes from this run and not
    // from an earlier event.
    Page_NodeRecordAt(p, node)->record_flags &= uint16_t(~PNR_LISTEN_BITS);
    Page_RunListener(p, queued, element, node, event);
    // This must come before the record is read again: a dropped event's records are on their way
    // out.
    if (Dropped()) return 1;
    // The record is fetched anew because the listener may have allocated in the store, which ends
    // the validity of earlier payload addresses such as n.
    const uint16_t left = Page_NodeRecordAt(p, node)->record_flags;
    if (left & PNR_LISTEN_STOP) event->flags |= PEV_STOPPED;
    if (left & PNR_LISTEN_PREVENT) event->flags |= PEV_PREVENTED;
    if (left & PNR_LISTEN_AGAIN) {
      // The record before this one: the resumed dispatch starts with it.
      const CellRef before = node == FirstChild(p, element) ? 0 : Coll_TreePrevSibling(Store(p), node);
      // With records A, B, C and B asking to run again, resume becomes A and the next dispatch
      // starts at B. If A itself asks, resume is 0 and the walk starts at A.
      event->resume = intptr_t(before);
      return 0;
    }
    // Set before the run is stepped: TakeRunResult reads the listener from here, and a dispatch
    // paused on a pending run later goes on behind this listener.
    event->resume = intptr_t(node);
    if (left & PNR_LISTEN_SCRIPT_RUN) {
      if (StepRun(p, queued, wakeup)) return 0;
      if (Dropped()) return 1;
      TakeRunResult(p, event);
    }
  }
  return 1;
}

// Moves the dispatch on from the current element after its listeners ran.
void NextBox(const RenderTree* t, PageEvent* event) {
  // Resume names a record of the element being left, so it must not be carried to the next one.
  event->resume = 0;
  if (event->flags & PEV_STOPPED) {
    event->current = 0;
    return;
  }
  const CellRef current = CellRef(event->current);
  const CellRef target = CellRef(event->target);
  if (event->phase == PEV_PHASE_CAPTURE) {
    // Goes one box down towards the target. If the current box is no longer above the target the
    // answer is 0, which ends the walk.
    const CellRef next = Page_NextCaptureBox(t, current, target);
    event->current = intptr_t(next);
    if (next == target) event->phase = PEV_PHASE_TARGET;
    return;
  }
  // Reached in the target or bubbling phase: an event that does not bubble ends after its target's
  // listeners.
  if (!(event->flags & PEV_BUBBLES)) {
    event->current = 0;
    return;
  }
  event->current = intptr_t(ParentBox(t, current));
  event->phase = PEV_PHASE_BUBBLE;
}

// The listener phases: 1 when they ended, 0 when paused.
int RunPhases(PageObject* p, CellRef queued, PageEvent* event, int32_t* wakeup) {
  if (event->flags & PEV_DETACHED) {
    // Outside the document the target is the whole path: its own
    // listeners, once.
    if (event->current != 0 &&
        !RunElementListeners(p, queued, CellRef(event->current), event, wakeup))
      return 0;
    event->current = 0;
    return 1;
  }
  const RenderTree* t = TreeOf(p);
  if (!TreeUp(t)) {
    event->current = 0;
    return 1;
  }
  while (event->current != 0) {
    const CellRef box = CellRef(event->current);
    // The walk ends at the root box, whose kind is not an element and which has no listeners.
    if (Box_Kind(t, box) == BOX_KIND_ROOT) break;
    const CellRef record =
        Box_Kind(t, box) == BOX_KIND_ELEMENT ? Page_ElementPageRecord(t, box) : 0;
    if (record != 0) {
      const uint32_t flags = Page_ElementAt(p, record)->flags;
      // A pending element ends the listener phases but not the event: 1 is returned below, so the
      // default action still follows.
      if (flags & PEL_PENDING) break;
      // Listeners of a PEL_SKIP_TAB element are passed over, yet the event moves on to the next
      // box.
      if (!(flags & PEL_SKIP_TAB) && !RunElementListeners(p, queued, record, event, wakeup))
        return 0;
      if (Dropped()) return 1;
    }
    NextBox(t, event);
  }
  event->current = 0;
  return 1;
}

bool UnderBox(const RenderTree* t, CellRef box, const PageEvent* event) {
  const intptr_t target = event->target;
  // A detached event's target is a page element record, not a render box, so it must not be looked
  // up in the render tree.
  if (!TreeUp(t) || box == 0 || target == 0 || (event->flags & PEV_DETACHED)) return false;
  return CellRef(target) == box || Coll_TreeIsAncestor(&t->store, CellRef(target), box);
}

// Whether every load the load event waits for is done.
bool LoadsDone(PageObject* p) {
  for (CellRef r = FirstChild(p, p->load_list); r != 0; r = NextSibling(p, r)) {
    const LoadRecord* rec = Page_Record(p, r);
    // Released records and those marked as not waited for do not hold back the load event. An
    // empty list counts as done.
    if (rec->type == LOAD_TYPE_RELEASED || (rec->flags & LOAD_RECORD_NOT_WAITED)) continue;
    if (!Page_IsLoadRecordDone(p, r)) return false;
  }
  return true;
}

int32_t ClassOf(const RenderTree* t, CellRef element) {
  // The answer is -1 rather than 0 when there is no element, because 0 is itself a class,
  // kClassResource.
  if (!TreeUp(t) || element == 0 || Box_Kind(t, element) != BOX_KIND_ELEMENT) return -1;
  return Box_GetI32(t, element, ELEM_CLASS) & 0xFF;
}

// The render element record a load event of the document goes to.
CellRef DocumentElement(const RenderTree* t) {
  if (!TreeUp(t)) return 0;
  if (t->rootElement != 0) return t->rootElement;
  return Coll_TreeLinks(&t->store, t->store.root)->first_child;
}

}  // namespace

const EventTypeTable* Page_EventType(int32_t id) {
  // An id outside the table gives null. Page_InitEvent then leaves the event without a type, and
  // Page_QueueEvent refuses it.
  return id >= 0 && id < PAGE_EVENT_TYPES ? &kEventTypeTable[id] : nullptr;
}

void Page_InitEvent(PageEvent* event, int32_t type_id) {
  *event = PageEvent{};
  event->type = Page_EventType(type_id);
  if (event->type != nullptr) event->flags = event->type->flags;
}

void Page_SetScriptEventHooks(const PageScriptEventHooks* hooks) {
  g_script = hooks != nullptr ? *hooks : PageScriptEventHooks{};
}

void Page_SetObjectRecordHooks(const PageObjectRecordHooks* hooks) {
  g_objects = hooks != nullptr ? *hooks : PageObjectRecordHooks{};
}

FrameRecord* Page_ObjectFrameOfElement(PageObject* p, CellRef element) {
  if (g_objects.record_of_element == nullptr || g_objects.frame_of == nullptr) return nullptr;
  const intptr_t record = g_objects.record_of_element(p, element);
  return record != 0 ? g_objects.frame_of(p, record) : nullptr;
}

PageEvent* Page_QueuedEvent(const PageObject* p, CellRef queued) {
  return static_cast<PageEvent*>(Coll_TreePayload(&p->store, queued));
}

int32_t Page_QueuedEventCount(const PageObject* p) {
  if (!(p->flags & PAGE_LISTS) || p->events == 0) return 0;
  int32_t n = 0;
  for (CellRef q = FirstChild(p, p->events); q != 0; q = NextSibling(p, q)) ++n;
  return n;
}

CellRef Page_NextCaptureBox(const RenderTree* t, CellRef current, CellRef target) {
  if (!TreeUp(t) || current == 0 || target == 0) return 0;
  // Parent links lead only upwards, so the next box down is found by climbing from the target. On
  // a path A, B, C with target C and current A, the climb passes C and returns B. It gives 0 if
  // current is the target or not above it.
  for (CellRef c = target; c != 0;) {
    const CellRef parent = ParentBox(t, c);
    if (parent == current) return c;
    c = parent;
  }
  return 0;
}

int Page_QueueEvent(PageObject* p, const PageEvent* event) {
  if (!(p->flags & PAGE_LISTS) || p->events == 0 || event->type == nullptr) return 0;
  const CellRef queued = Coll_TreeNewNode(Store(p), int32_t(sizeof(PageEvent)));
  if (queued == 0) return 0;
  PageEvent copy = *event;
  const RenderTree* t = TreeOf(p);
  CellRef start = CellRef(copy.target);
  // The walk from the top is made only when the page has a capturing listener and the target is in
  // the tree. Otherwise the event starts at its target.
  if ((p->flags & PAGE_HAS_CAPTURE) && start != 0 && TreeUp(t) && !(copy.flags & PEV_DETACHED)) {
    const CellRef top = Coll_TreeLinks(&t->store, t->store.root)->first_child;
    if (top != 0 && UnderBox(t, top, &copy)) start = top;
  }
  copy.current = intptr_t(start);
  // If the topmost element is itself the target there is nothing to capture, and the event begins
  // in the target phase.
  copy.phase = start == CellRef(copy.target) ? PEV_PHASE_TARGET : PEV_PHASE_CAPTURE;
  copy.resume = 0;
  *Page_QueuedEvent(p, queued) = copy;
  if (!Coll_TreeInsertBefore(Store(p), p->events, 0, queued)) {
    Coll_TreeFreeSubtree(Store(p), queued);
    return 0;
  }
  // An event alone in the queue is dispatched at once. One queued by a listener finds the running
  // event still in the list, so it waits for Page_ServiceEvents and order is kept.
  if (FirstChild(p, p->events) == queued && NextSibling(p, queued) == 0) {
    int32_t wakeup = PAGE_IDLE;
    // A result of 0 means paused, and the event stays queued. PAGE_LISTS is tested again because a
    // listener may have taken down the lists that hold the event.
    if (Page_DispatchQueuedEvent(p, queued, &wakeup) != 0 && (p->flags & PAGE_LISTS))
      Page_FreeQueuedEvent(p, queued);
  }
  return 1;
}

static int32_t DispatchQueuedEvent(PageObject* p, CellRef queued, int32_t* wakeup);

int32_t Page_DispatchQueuedEvent(PageObject* p, CellRef queued, int32_t* wakeup) {
  DispatchMark mark{p, queued, false};
  DispatchMark* outer = g_dispatching;
  g_dispatching = &mark;
  int32_t result = DispatchQueuedEvent(p, queued, wakeup);
  g_dispatching = outer;
  // The event itself stays linked, since the caller frees it; the result 1 tells it to do so.
  if (mark.dropped) {
    if (p->flags & PAGE_LISTS) ReleaseRuns(p, queued);
    result = 1;
  }
  return result;
}

static int32_t DispatchQueuedEvent(PageObject* p, CellRef queued, int32_t* wakeup) {
  *wakeup = PAGE_IDLE;
  // The dispatch works on a copy because listeners may allocate in the store and so invalidate the
  // payload's address. The copy is written back after the phases, which is what lets a paused
  // event resume.
  PageEvent event = *Page_QueuedEvent(p, queued);
  const int32_t type = Page_EventTypeId(&event);
  // This type walks no boxes and has no default action here: it is finished as soon as its script
  // run is.
  if (type == PEV_SCRIPT_SCHEME) {
    if (StepRun(p, queued, wakeup)) return 0;
    ReleaseRuns(p, queued);
    return 1;
  }
  // Noted before the step, because a finished run is freed by it. After a PNR_LISTEN_AGAIN pause
  // there was no run, and resume then names the record before the listener, whose result was
  // already taken.
  const bool had_run = RunOf(p, queued) != 0;
  if (StepRun(p, queued, wakeup)) return 0;
  if (Dropped()) return 1;
  if (had_run) TakeRunResult(p, &event);
  const int ended = RunPhases(p, queued, &event, wakeup);
  if (Dropped()) return 1;
  if (p->flags & PAGE_LISTS) *Page_QueuedEvent(p, queued) = event;
  if (!ended) return 0;
  int32_t result = 1;
  RenderTree* t = TreeOf(p);
  if (t != nullptr && !(event.flags & PEV_DETACHED)) {
    int32_t wish = PAGE_IDLE;
    // The default action may itself return 0 to be called again. By then current is 0, so the next
    // dispatch runs no listener twice and comes straight back to this call.
    result = Page_DefaultAction(t, &event, &wish);
    *wakeup = std::min(*wakeup, wish);
    if (p->flags & PAGE_LISTS) *Page_QueuedEvent(p, queued) = event;
  }
  if (result <= 0) return result;
  if (p->flags & PAGE_LISTS) ReleaseRuns(p, queued);
  return 1;
}

void Page_FreeQueuedEvent(PageObject* p, CellRef queued) {
  ReleaseRuns(p, queued);
  Coll_TreeDetach(Store(p), queued);
  Coll_TreeFreeSubtree(Store(p), queued);
}

int32_t Page_ServiceEvents(PageObject* p, int32_t budget) {
  int32_t next = PAGE_IDLE;
  if (!(p->flags & PAGE_LISTS) || p->events == 0) return next;
  const uint32_t start = Port_GetEngineTicks();
  // The head is read anew each time, since a listener may have queued or dropped events.
  for (CellRef q = FirstChild(p, p->events); q != 0; q = FirstChild(p, p->events)) {
    int32_t wakeup = PAGE_IDLE;
    const int32_t result = Page_DispatchQueuedEvent(p, q, &wakeup);
    next = std::min(next, wakeup);
    if (!(p->flags & PAGE_LISTS)) return next;
    // A paused event keeps its place at the head and holds up those behind it.
    if (result == 0) break;
    Page_FreeQueuedEvent(p, q);
    // The budget is tested after an event, so one is dispatched even with a budget of 0. The
    // unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 gives 32.
    if (int32_t(Port_GetEngineTicks() - start) > budget) {
      if (FirstChild(p, p->events) != 0) next = 0;
      break;
    }
  }
  if (Page_FireLoadIfReady(p)) next = 0;
  return next;
}

void Page_ReleaseQueuedEvents(PageObject* p) {
  if (!(p->flags & PAGE_LISTS) || p->events == 0) return;
  // Only the script runs are released; the events stay linked in the list.
  for (CellRef q = FirstChild(p, p->events); q != 0; q = NextSibling(p, q)) ReleaseRuns(p, q);
}

void Page_DropEventsUnder(PageObject* p, CellRef box) {
  if (!(p->flags & PAGE_LISTS) || p->events == 0) return;
  const RenderTree* t = TreeOf(p);
  CellRef q = FirstChild(p, p->events);
  while (q != 0) {
    // Read first, because the event may be freed in this step.
    const CellRef next = NextSibling(p, q);
    if (UnderBox(t, box, Page_QueuedEvent(p, q))) {
      // The running event cannot be freed under its own dispatch, so it is only marked;
      // Page_DispatchQueuedEvent then ends it.
      if (g_dispatching != nullptr && g_dispatching->page == p && g_dispatching->queued == q) {
        g_dispatching->dropped = true;
      } else {
        Page_FreeQueuedEvent(p, q);
      }
    }
    q = next;
  }
}

void Page_ClearEventBoxesUnder(PageObject* p, CellRef box) {
  if (!(p->flags & PAGE_LISTS) || p->events == 0) return;
  const RenderTree* t = TreeOf(p);
  for (CellRef q = FirstChild(p, p->events); q != 0; q = NextSibling(p, q)) {
    PageEvent* e = Page_QueuedEvent(p, q);
    // With current at 0 a waiting event visits no more boxes when it is dispatched, but its
    // default action still runs.
    if (UnderBox(t, box, e)) e->current = 0;
  }
}

void Page_RunListener(PageObject* p, CellRef queued, CellRef element, CellRef node,
                      PageEvent* event) {
  const PageNodeRecord* n = Page_NodeRecordAt(p, node);
  RenderTree* t = TreeOf(p);
  switch (n->kind) {
    case PNR_LINK:
      RunLink(p, node, event);
      break;
    case PNR_SERVER_MAP:
      RunServerMap(p, element, node, event);
      break;
    case PNR_RADIO:
      Page_FormCheckRadio(t, n->value);
      break;
    case PNR_CHECKBOX:
      Page_FormToggleControl(t, n->value);
      break;
    case PNR_PSEUDO:
      Page_OnPseudoEvent(p, element, n->value, Page_EventTypeId(event));
      break;
    case PNR_ATTR_HANDLER:
    case PNR_SCRIPT_HANDLER:
      StartScript(p, queued, element, node, event);
      break;
    case PNR_MODULE: {
      // A module record keeps its callback in value; a null one is skipped.
      const auto callback = reinterpret_cast<PageEventCallback>(n->value);
      if (callback != nullptr) callback(p, node, Page_NodeRecordAt(p, node), event);
      break;
    }
    default:
      // Map names and labels listen to nothing; a marquee takes its events
      // from its own timer.
      break;
  }
}

int Page_QueueElementEvent(PageObject* p, CellRef node, int32_t type) {
  PageEvent event;
  Page_InitEvent(&event, type);
  RenderTree* t = p != nullptr ? TreeOf(p) : nullptr;
  if (t == nullptr || t->document == nullptr || node == 0 || event.type == nullptr) return 0;
  // The event goes to the element's render record; an element not built
  // yet (or a node that is no element) takes no event.
  if (Doc_NodeType(t->document, node) != &kDomElementType) return 0;
  const auto* element = static_cast<const DomElementPayload*>(Doc_NodePayload(t->document, node));
  const auto render = CellRef(element->renderRecord);
  if (render == 0) {
    // A node outside the document (an image a script made) has only the
    // listeners the script gave it.
    const CellRef record = Page_DetachedNodeRecord(p, intptr_t(node), 0);
    if (record == 0) return 0;
    event.flags |= PEV_DETACHED;
    // A detached node has no parent boxes to bubble to, and its own record stands in for the
    // target box.
    event.flags &= ~uint32_t(PEV_BUBBLES);
    event.target = intptr_t(record);
    return Page_QueueEvent(p, &event);
  }
  // Listeners given before the node had a box are taken over now.
  if ((p->flags & PAGE_HAS_DETACHED) && Page_ElementPageRecord(t, render) == 0 &&
      Page_DetachedNodeRecord(p, intptr_t(node), 0) != 0)
    Page_GetNodeRecord(t, render, intptr_t(node));
  event.target = intptr_t(render);
  return Page_QueueEvent(p, &event);
}

int Page_FireLoadIfReady(PageObject* p) {
  constexpr uint32_t kReady = PAGE_LISTS | PAGE_FINISHED;
  if ((p->flags & kReady) != kReady || (p->flags & PAGE_LOAD_FIRED)) return 0;
  if (g_objects.all_done != nullptr && !g_objects.all_done(p)) return 0;
  if (!LoadsDone(p)) return 0;
  RenderTree* t = TreeOf(p);
  // Set before the event is queued: Page_QueueEvent may dispatch it at once, and what runs then
  // can come back here and would otherwise fire a second load event.
  p->flags |= PAGE_LOAD_FIRED;
  PageEvent event;
  Page_InitEvent(&event, PEV_LOAD);
  event.target = intptr_t(DocumentElement(t));
  Page_QueueEvent(p, &event);
  return 1;
}

void Page_OnSubframeDone(PageObject* p, FrameRecord* child) {
  if (child == nullptr || !(child->flags & FRAME_OBJECT)) return;
  if (g_objects.record_of_frame != nullptr && g_objects.mark_done != nullptr) {
    const intptr_t record = g_objects.record_of_frame(p, child);
    if (record != 0) g_objects.mark_done(p, record);
  }
  Page_FireLoadIfReady(p);
}

int Page_DispatchFrameLoad(PageObject* p, FrameRecord* child) {
  const intptr_t record =
      g_objects.record_of_frame != nullptr ? g_objects.record_of_frame(p, child) : 0;
  const CellRef element =
      record != 0 && g_objects.element_of != nullptr ? g_objects.element_of(p, record) : 0;
  RenderTree* t = TreeOf(p);
  // Class 0 and the -1 for no element go past this branch: their object record is marked done
  // directly instead of through a load event on the element.
  if (element != 0 && ClassOf(t, element) > 0) {
    PageEvent load;
    Page_InitEvent(&load, PEV_LOAD);
    Page_DispatchEvent(t, element, &load);
    return 1;
  }
  if (record != 0 && g_objects.mark_done != nullptr) g_objects.mark_done(p, record);
  Page_FireLoadIfReady(p);
  return 0;
}

int Page_QueueUnloadEvent(FrameRecord* frame, FrameRecord* source, int32_t count) {
  if (frame == nullptr) return 0;
  RenderTree* t = &frame->viewport.tree;
  PageEvent unload;
  Page_InitEvent(&unload, PEV_UNLOAD);
  // The unload event goes to the given frame's own page, and carries the source frame and the
  // count in its details.
  unload.detail[PEV_D_UNLOAD_FRAME] = intptr_t(source);
  unload.detail[PEV_D_UNLOAD_PENDING] = count;
  unload.target = intptr_t(DocumentElement(t));
  return Page_QueueEvent(&frame->page, &unload);
}

void Page_LoadEventDefault(PageObject* p, PageEvent* event, int32_t* wakeup) {
  *wakeup = PAGE_IDLE;
  const RenderTree* t = TreeOf(p);
  const int32_t cls = ClassOf(t, CellRef(event->target));
  FrameRecord* f = p->frame;
  if (cls == kClassDocument) {
    // A document in a frame that is not an object of a parent page has nobody to tell, so its load
    // event ends here.
    if (f == nullptr || !(f->flags & FRAME_OBJECT) || f->parent == nullptr) return;
    // The FRAME or IFRAME element's own listeners hear it first (its
    // default action marks the record done), or the record is done now;
    // either way the parent's page has work.
    Page_DispatchFrameLoad(&f->parent->page, f);
    *wakeup = 0;
    return;
  }
  if (cls == kClassResource || (cls >= kClassResourceFirst && cls <= kClassResourceLast)) {
    if (g_objects.record_of_element == nullptr) return;
    const intptr_t record = g_objects.record_of_element(p, CellRef(event->target));
    if (record == 0) return;
    // Marking this object done may have removed the last thing the page's own load event waited
    // for, so that is tried right after.
    if (g_objects.mark_done != nullptr) g_objects.mark_done(p, record);
    if (Page_FireLoadIfReady(p)) *wakeup = 0;
  }
}

