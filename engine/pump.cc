// The event pump (timers, handler nodes, delivery) and the service pass.
#include "engine/pump.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/mem.h"
#include "crypto/ssl_context.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "port/clock.h"

namespace {

// A handler node's payload. The root has no filter (kind -1).
struct HandlerNode {
  MessageFilter filter;
  MessageHandlerRecord* handler;  // null: the node offers nothing
};

// These codes belong to separate answers that share numbers, so a value means something only
// beside its source: -2 is RESULT_AGAIN from a message handler but CONTENT_IN_PROGRESS from a
// content step, and -1 is both NO_FILTER and CONTENT_NONE.
enum : intptr_t {
  RESULT_AGAIN = -2,  // a handler asks the pump to come back at once
  RESULT_STOP = -3,   // a handler asks the pump not to come back
  NO_FILTER = -1,
  CONTENT_NO_HANDLER = -5,
  CONTENT_IN_PROGRESS = -2,
  END_NO_HANDLER = 5,    // the load ends: no content handler could take it
  IMAGE_LOADS_ONLY = 1,  // Page_ServiceLoads mode
  CONTENT_NONE = -1,     // the frame's load has nothing to hand on
  // Expired content.
  JOB_CONFIRM_REFUSED = -185,  // a resubmission whose confirmation was refused
  JOB_EXPIRED = -186,
  JOB_NO_MEMORY = -6,
  LOAD_HISTORY_OR_RELOAD = 0xC000,
  CONTENT_TYPE_HTML = 10,
  JOB_SUBSTITUTED = 16,
  RESPONSE_SUBSTITUTED = 2,
};

// Messages delivered in one step before the host's loop gets a turn: handlers
// that keep posting would otherwise hold the window for as long as they post.
constexpr int32_t kDispatchBudget = 64;
// View slices the low-memory reload runs at once; the pump runs the rest.
constexpr int32_t kRecoverySlices = 16;

// What the substitution of expired content did.
enum class Expired { kUntouched, kEnded, kReplaced };

// A refused resubmission: an ordinary load just ends; a history or reload
// load without data shows the expired-content page in its place.
Expired SubstituteExpired(EngineInstance* instance, intptr_t load, const LoadStatus& status) {
  // Needs a loader record; DefaultFrameContent calls this only after load_status has answered for
  // the load.
  const LoaderServices* l = instance->loader;
  if (status.job_error != JOB_CONFIRM_REFUSED && status.job_error != JOB_EXPIRED)
    return Expired::kUntouched;
  if (!(status.flags & LOAD_HISTORY_OR_RELOAD)) {
    // Only a refusal has its error cleared before the job ends; an expired job ends with its error
    // still set.
    if (status.job_error == JOB_CONFIRM_REFUSED && l->set_job_error != nullptr)
      l->set_job_error(load, 0);
    if (l->end_job != nullptr) l->end_job(load);
    return Expired::kEnded;
  }
  // Once any data is there the load goes on to its content handler as it is, since the expired
  // page would otherwise be mixed into it.
  if (status.has_data || l->write_body == nullptr) return Expired::kUntouched;
  const StrBuf text = instance->expired_text;
  const int32_t written = l->write_body(load, static_cast<const char*>(*text), Str_BufLength(text));
  // Running out of memory is the one result that skips the HTML type and the job flag. The
  // response flag below is set either way, and the answer is kReplaced either way.
  if (written != JOB_NO_MEMORY) {
    if (l->set_content_type != nullptr) l->set_content_type(load, CONTENT_TYPE_HTML);
    if (l->set_job_flag != nullptr) l->set_job_flag(load, JOB_SUBSTITUTED);
  }
  if (l->set_response_flag != nullptr) l->set_response_flag(load, RESPONSE_SUBSTITUTED);
  return Expired::kReplaced;
}

// The default content step: expired content first, then the content
// handler of the load's type.
int32_t DefaultFrameContent(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = instance->frames;
  const LoaderServices* l = instance->loader;
  // A load of 0 means nothing is pending or the hook is absent; the status checks are then skipped
  // and the content handler is tried directly.
  const intptr_t load = f->pending_load != nullptr ? f->pending_load(f->context, frame) : 0;
  LoadStatus status = {};
  if (load != 0 && l != nullptr && l->load_status != nullptr && l->load_status(load, &status)) {
    if (SubstituteExpired(instance, load, status) == Expired::kEnded) return CONTENT_NONE;
    // The status is read again because the substitution may just have written a body: has_data
    // from the first read would be out of date, and a complete load would be dropped below as
    // empty.
    l->load_status(load, &status);
    // CONTENT_NONE is not among the results Eng_HandleFrameContent lets pass, so it ends the load
    // there.
    if (status.complete && !status.has_data) return CONTENT_NONE;
  }
  if (f->run_content_handler == nullptr) return CONTENT_NO_HANDLER;
  return f->run_content_handler(f->context, frame);
}

HandlerNode* Node(EventPump* pump, CellRef cell) {
  return static_cast<HandlerNode*>(Coll_TreePayload(pump->cells, cell));
}

CellRef FirstChild(EventPump* pump) {
  return Coll_TreeLinks(pump->cells, pump->root)->first_child;
}

CellRef Next(EventPump* pump, CellRef cell) {
  return Coll_TreeLinks(pump->cells, cell)->next;
}

// The index-th child of the root; 0 past the last. Walking by index lets a
// handler add or remove handlers while a message is delivered.
CellRef ChildAt(EventPump* pump, int32_t index) {
  // Counts from the first child on each call: with three children, index 1 gives the second and
  // index 3 gives 0, which ends Dispatch's loop.
  CellRef cell = FirstChild(pump);
  while (cell != 0 && index-- > 0) cell = Next(pump, cell);
  return cell;
}

// Looks for an equal filter, not for one that matches a message. Eng_PumpAddHandler relies on this
// to keep at most one node for a filter.
CellRef FindNode(EventPump* pump, const MessageFilter* filter) {
  for (CellRef cell = FirstChild(pump); cell != 0; cell = Next(pump, cell)) {
    if (Eng_FiltersEqual(&Node(pump, cell)->filter, filter)) return cell;
  }
  return 0;
}

// A filter for everything is refused, so the one unfiltered place is the root, which is offered a
// message last.
bool Usable(const MessageFilter* filter) {
  return filter != nullptr && filter->kind != ENG_FILTER_ALL;
}

// The old timer is cancelled before the new one is armed, so the pump holds one timer at a time.
void Schedule(EventPump* pump, int32_t delay) {
  if (pump->timer != 0) pump->timers->cancel(pump->timers, pump->timer);
  pump->timer = pump->timers->schedule(pump->timers, delay, Eng_PumpOnTimer, pump);
  // Both bits are cleared first, so that a failed schedule leaves neither set and a later kick can
  // still arm a timer. A delay of 40 sets only ARMED; a delay of 0 sets both, and Eng_PumpKick
  // then has nothing to add.
  pump->flags &= ~(ENG_PUMP_ARMED | ENG_PUMP_ARMED_AT_ONCE);
  if (pump->timer != 0) pump->flags |= ENG_PUMP_ARMED;
  if (pump->timer != 0 && delay <= 0) pump->flags |= ENG_PUMP_ARMED_AT_ONCE;
}

// Eng_PumpOnTimer also comes here with the timer that has just fired, so the provider's cancel
// must accept the id of a timer that has already run.
void Disarm(EventPump* pump) {
  if (pump->timer != 0) pump->timers->cancel(pump->timers, pump->timer);
  pump->timer = 0;
  pump->flags &= ~(ENG_PUMP_ARMED | ENG_PUMP_ARMED_AT_ONCE);
}

// The bits gather in the pump's flags and wait there until NormalStep finds no view loading.
uint32_t NoticeBit(const EngineMessage* message) {
  if (message->type != ENG_MSG_INPUT_NOTICE) return 0;
  switch (Eng_MessageWord(message, ENG_NOTICE_SUBTYPE)) {
    case ENG_NOTICE_OUT_OF_MEMORY:
      // A page that stopped short to keep the heap's reserve stands: no
      // recovery replaces it.
      if (Eng_MessageWord(message, ENG_NOTICE_CODE) == kMemReserveKept) return 0;
      return ENG_PUMP_NOTICE_MEMORY;
    case ENG_NOTICE_OUT_OF_MEMORY_IMAGES:
      return ENG_PUMP_NOTICE_MEMORY_IMAGES;
    case ENG_NOTICE_CONTENT_ERROR:
      return ENG_PUMP_NOTICE_CONTENT;
    default:
      return 0;
  }
}

// Offers the message to a node; answers whether the node took it (its
// handler released it) and the handler's result.
bool Offer(EventPump* pump, CellRef cell, bool root, EngineMessage* message, intptr_t* result) {
  HandlerNode* node = Node(pump, cell);
  // The handler is read before it is called and the node is not touched afterwards, because a
  // handler may remove its own node while it runs.
  MessageHandlerRecord* handler = node->handler;
  if (handler == nullptr) return false;
  if (!root) {
    const MessageFilter filter = node->filter;
    if (!Eng_MessageMatches(&pump->instance->queue, message, &filter)) return false;
  }
  *result = Eng_CallMessageHandler(handler, message);
  // A handler signals that it took the message by leaving its type as ENG_MESSAGE_NONE. Otherwise
  // the message goes on to the next node, whose handler overwrites the result if it is called.
  return message->type == ENG_MESSAGE_NONE;
}

int32_t Dispatch(EventPump* pump) {
  EngineInstance* instance = pump->instance;
  // The budget counts down from 64, so 64 messages are handled; if a 65th is waiting, the loop
  // returns 0 and the next timer event carries on with it.
  for (int32_t budget = kDispatchBudget; Eng_GetMessageCount(instance) > 0; --budget) {
    if (budget == 0) return 0;  // the rest at once, after the host's turn
    EngineMessage* message = Eng_PopMessage(instance, 0);
    if (message == nullptr) return 0;
    // The notice is recorded before any handler sees the message, since a handler that takes it
    // releases it.
    pump->flags |= NoticeBit(message);
    intptr_t result = 0;
    bool taken = false;
    for (int32_t i = 0; !taken; ++i) {
      CellRef cell = ChildAt(pump, i);
      if (cell == 0) break;
      taken = Offer(pump, cell, false, message, &result);
    }
    // The default handler comes last and without a filter test, so it sees only what no filtered
    // handler took.
    if (!taken) taken = Offer(pump, pump->root, true, message, &result);
    if (!taken) {
      // The drop handler must run before the release, while the message still holds its contents.
      Eng_RunMessageDropHandler(message);
      Eng_ReleaseMessage(message);
    }
    // The result is looked at only after the message has been taken or released, so leaving early
    // leaks nothing. It is the answer of the last handler called, or 0 when none was.
    if (result == RESULT_AGAIN) return 0;
    // Messages still queued stay there: ENG_IDLE arms no timer, so they wait for the next kick.
    if (result == RESULT_STOP) return ENG_IDLE;
  }
  // An emptied queue asks for another event at once; that one finds no messages and runs the
  // service pass.
  return 0;
}

int32_t NormalStep(EventPump* pump) {
  // A handler or hook may run the host's loop and let a timer fire inside the step. The nested
  // event then does nothing and arms nothing; the outer step arms the next timer when it returns.
  if (pump->flags & (ENG_PUMP_IN_PASS | ENG_PUMP_IN_MODAL_PASS)) return ENG_IDLE;
  pump->flags |= ENG_PUMP_IN_PASS;
  EngineInstance* instance = pump->instance;
  const uint32_t notices = pump->flags & ENG_PUMP_NOTICES;
  // Notices are held back while any base-ring view has pending loads, so the hook hears of them
  // together once loading has settled.
  if (notices != 0 && Eng_CountLoadingViews(instance) == 0) {
    // The bits are cleared before the hook runs, so a notice that arrives during the hook is kept
    // for a later step. The hook learns the current ones from its argument.
    pump->flags &= ~ENG_PUMP_NOTICES;
    if (pump->notice_hook != nullptr) pump->notice_hook(pump, notices);
  }
  int32_t delay;
  if (Eng_GetMessageCount(instance) == 0) {
    // Zero means go on, so a pre-hook cannot use it to ask for an immediate pass; any other value,
    // ENG_IDLE included, replaces both the engine's pass and the post-hook.
    const int32_t pre = pump->pre_hook != nullptr ? pump->pre_hook(pump) : 0;
    if (pre != 0) {
      delay = pre;
    } else {
      delay = Eng_RunEngine(instance);
      // The post-hook can only bring the next pass nearer: an engine delay of 200 with a hook
      // answer of 50 gives 50, and with 500 it stays 200.
      if (pump->post_hook != nullptr) delay = std::min(delay, pump->post_hook(pump));
    }
  } else {
    delay = Dispatch(pump);
  }
  pump->flags &= ~ENG_PUMP_IN_PASS;
  return delay;
}

int32_t ModalStep(EventPump* pump) {
  // Only another modal step is refused. A modal step may run inside a normal one, as when a
  // message handler shows a prompt and the host's loop keeps firing timers.
  if (pump->flags & ENG_PUMP_IN_MODAL_PASS) return ENG_IDLE;
  pump->flags |= ENG_PUMP_IN_MODAL_PASS;
  const int32_t delay = Eng_RunModalPass(pump->instance);
  pump->flags &= ~ENG_PUMP_IN_MODAL_PASS;
  return delay;
}

const FrameServices* Frames(EngineInstance* instance) {
  return instance->frames;
}

// Walks the views of a ring once.
template <typename Fn>
void ForEachView(EngineInstance* instance, int32_t ring, Fn fn) {
  const FrameServices* f = Frames(instance);
  if (f == nullptr || f->first_view == nullptr || f->next_view == nullptr) return;
  // The view is handed to next_view after fn returns, so fn must leave it fit for that call.
  for (EngineView* view = f->first_view(f->context, ring); view != nullptr;
       view = f->next_view(f->context, view))
    fn(view);
}

// Walks the frames of a view's tree, depth-first, entering.
template <typename Fn>
void ForEachFrame(EngineInstance* instance, EngineView* view, Fn fn) {
  const FrameServices* f = Frames(instance);
  if (f == nullptr || f->top_frame == nullptr || f->next_frame == nullptr) return;
  FrameRecord* top = f->top_frame(f->context, view);
  for (FrameRecord* frame = top; frame != nullptr; frame = f->next_frame(f->context, top, frame))
    fn(frame);
}

void SetFlag(uint32_t* word, uint32_t bit, bool on) {
  // A null word is accepted because ViewFlags and FrameFlags answer null when the host supplies no
  // such hook.
  if (word == nullptr) return;
  if (on)
    *word |= bit;
  else
    *word &= ~bit;
}

uint32_t* ViewFlags(EngineInstance* instance, EngineView* view) {
  const FrameServices* f = Frames(instance);
  return f != nullptr && f->view_flags != nullptr ? f->view_flags(f->context, view) : nullptr;
}

uint32_t* FrameFlags(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = Frames(instance);
  return f != nullptr && f->frame_flags != nullptr ? f->frame_flags(f->context, frame) : nullptr;
}

}  // namespace

int Eng_InitPump(EventPump* pump, EngineInstance* instance, TimerProvider* timers, void* context) {
  std::memset(pump, 0, sizeof *pump);
  pump->instance = instance;
  pump->cells = &instance->cells;
  pump->timers = timers;
  pump->context = context;
  // The pump starts suspended, so wakes that come before Eng_PumpResume arm nothing.
  pump->flags = ENG_PUMP_SUSPENDED;
  pump->root = Coll_TreeNewNode(pump->cells, sizeof(HandlerNode));
  if (pump->root == 0) return 0;
  HandlerNode* root = Node(pump, pump->root);
  root->filter = MessageFilter{NO_FILTER, 0, 0, 0};
  root->handler = nullptr;
  // Registered last, so a failed start leaves no wake handler behind. The instance keeps this
  // pointer, so the pump must stay at its address until Eng_TermPump.
  Eng_SetWakeHandler(instance, Eng_PumpWake, pump);
  return 1;
}

void Eng_TermPump(EventPump* pump) {
  // The timer goes first: a callback arriving after this would work on a pump without a root.
  Disarm(pump);
  if (pump->root != 0) Coll_TreeFreeSubtree(pump->cells, pump->root);
  pump->root = 0;
  // The wake handler is removed only while it still points to this pump; one installed since for
  // another argument stays in place.
  if (pump->instance != nullptr && pump->instance->wake_argument == pump)
    Eng_SetWakeHandler(pump->instance, nullptr, nullptr);
}

void Eng_PumpResume(EventPump* pump) {
  // Must come before the kick, which does nothing on a suspended pump. The kick also makes up for
  // wakes that came while it was suspended.
  pump->flags &= ~ENG_PUMP_SUSPENDED;
  Eng_PumpKick(pump);
}

void Eng_PumpSuspend(EventPump* pump) {
  Disarm(pump);
  pump->flags |= ENG_PUMP_SUSPENDED;
}

// Answers 0 only when no timer could be armed; a suspended pump answers 1 although nothing was
// armed.
int Eng_PumpKick(EventPump* pump) {
  // A burst of wakes arms one timer; a pass armed for later (a page timer's
  // delay) would leave the input or message that woke the pump waiting
  // until then.
  if (pump->flags & (ENG_PUMP_SUSPENDED | ENG_PUMP_ARMED_AT_ONCE)) return 1;
  // The later pass is given up only once the one at once is armed.
  const uint32_t later = pump->timer;
  // With a pass armed 500 ms away, the 0 ms timer is armed first and then the old one cancelled.
  // If arming fails, the old timer and its flags stand and the pass still comes, only later.
  const uint32_t timer = pump->timers->schedule(pump->timers, 0, Eng_PumpOnTimer, pump);
  if (timer == 0) return 0;
  if (later != 0) pump->timers->cancel(pump->timers, later);
  pump->timer = timer;
  pump->flags |= ENG_PUMP_ARMED | ENG_PUMP_ARMED_AT_ONCE;
  return 1;
}

intptr_t Eng_PumpWake(void* pump) {
  return Eng_PumpKick(static_cast<EventPump*>(pump));
}

void Eng_PumpOnTimer(void* argument) {
  auto* pump = static_cast<EventPump*>(argument);
  // The fired timer is forgotten before the step, so that a kick during the step arms a fresh one
  // and is not mistaken for already armed.
  Disarm(pump);
  if (pump->flags & ENG_PUMP_SUSPENDED) return;
  const int32_t delay = (pump->flags & ENG_PUMP_MODAL) ? ModalStep(pump) : NormalStep(pump);
  // ARMED here means a kick came during the step. Its 0 ms timer is at least as early as the delay
  // just computed, so it is left alone.
  if (delay == ENG_IDLE || (pump->flags & ENG_PUMP_ARMED)) return;
  // The step may itself have suspended the pump. These reads after the step also mean that the
  // pump's memory must outlast every handler and hook.
  if (pump->flags & ENG_PUMP_SUSPENDED) return;
  Schedule(pump, delay);
}

// Only changes which step the next timer event takes; no timer is armed or cancelled.
void Eng_PumpBeginModal(EventPump* pump) {
  pump->flags |= ENG_PUMP_MODAL;
}

uint32_t Eng_PumpEndModal(EventPump* pump) {
  // The flags from before the change are returned, so the caller can tell whether a modal state
  // was in force.
  const uint32_t before = pump->flags;
  pump->flags &= ~ENG_PUMP_MODAL;
  return before;
}

int Eng_PumpIsSuspended(const EventPump* pump) {
  return (pump->flags & ENG_PUMP_SUSPENDED) ? 1 : 0;
}

int Eng_PumpInPass(const EventPump* pump) {
  return (pump->flags & (ENG_PUMP_IN_PASS | ENG_PUMP_IN_MODAL_PASS)) ? 1 : 0;
}

uint32_t Eng_PumpNotices(const EventPump* pump) {
  return pump->flags & ENG_PUMP_NOTICES;
}

PumpNoticeHook Eng_PumpSetNoticeHook(EventPump* pump, PumpNoticeHook hook) {
  // The old hook is returned so that the caller can restore it or call on to it; null removes the
  // hook.
  return std::exchange(pump->notice_hook, hook);
}

PumpPreHook Eng_PumpSetPreHook(EventPump* pump, PumpPreHook hook) {
  return std::exchange(pump->pre_hook, hook);
}

PumpPostHook Eng_PumpSetPostHook(EventPump* pump, PumpPostHook hook) {
  return std::exchange(pump->post_hook, hook);
}

MessageHandlerRecord* Eng_PumpSetDefaultHandler(EventPump* pump, MessageHandlerRecord* handler) {
  // Needs a pump whose Eng_InitPump succeeded, since the handler lives in the root node.
  return std::exchange(Node(pump, pump->root)->handler, handler);
}

int Eng_PumpAddHandler(EventPump* pump, MessageHandlerRecord* handler, const MessageFilter* filter,
                       MessageHandlerRecord** out_previous) {
  if (!Usable(filter) || handler == nullptr) return 0;
  CellRef cell = FindNode(pump, filter);
  MessageHandlerRecord* previous = nullptr;
  if (cell != 0) {
    previous = Node(pump, cell)->handler;
    // A node that already has this filter is taken out and put back at the front, so replacing a
    // handler also makes it the first one tried.
    Coll_TreeDetach(pump->cells, cell);
  } else {
    cell = Coll_TreeNewNode(pump->cells, sizeof(HandlerNode));
    if (cell == 0) return 0;
  }
  HandlerNode* node = Node(pump, cell);
  node->filter = *filter;
  node->handler = handler;
  // FirstChild is asked for after the detach, so the cell is never placed before itself.
  Coll_TreeInsertBefore(pump->cells, pump->root, FirstChild(pump), cell);
  // Null for a new filter, otherwise the handler replaced. On failure the caller's variable is
  // left untouched.
  if (out_previous != nullptr) *out_previous = previous;
  return 1;
}

int Eng_PumpRemoveHandler(EventPump* pump, MessageHandlerRecord* handler) {
  int found = 0;
  for (CellRef cell = FirstChild(pump); cell != 0;) {
    // The next cell is read before this one may be freed. The walk goes on after a hit, because
    // one handler can be registered under several filters.
    const CellRef next = Next(pump, cell);
    if (Node(pump, cell)->handler == handler) {
      Coll_TreeDetach(pump->cells, cell);
      Coll_TreeFreeSubtree(pump->cells, cell);
      found = 1;
    }
    cell = next;
  }
  HandlerNode* root = Node(pump, pump->root);
  // The root node stays and only its handler is cleared. Without the null test, removing a null
  // handler would report success whenever no default is set.
  if (root->handler == handler && handler != nullptr) {
    root->handler = nullptr;
    found = 1;
  }
  return found;
}

int Eng_PumpFindHandler(EventPump* pump, const MessageFilter* filter,
                        MessageHandlerRecord** out_handler) {
  if (!Usable(filter)) return 0;
  const CellRef cell = FindNode(pump, filter);
  if (cell == 0) return 0;
  if (out_handler != nullptr) *out_handler = Node(pump, cell)->handler;
  return 1;
}

int32_t Eng_ServiceNetwork(EngineInstance* instance, int32_t* out_waiting) {
  int32_t waiting = 0;
  // ENG_IDLE is the largest int32_t, so each part can only lower it by min, and an absent part has
  // no effect.
  int32_t next = ENG_IDLE;
  const LoaderServices* l = instance->loader;
  if (l != nullptr && l->service != nullptr)
    next = std::min(next, l->service(l->context, &waiting));
  if (l != nullptr && l->http_next_service != nullptr)
    next = std::min(next, l->http_next_service(l->http));
  if (instance->ssl_in_use != nullptr)
    next = std::min(next, Ssl_NextServiceTime(instance->ssl_in_use));
  if (out_waiting != nullptr) *out_waiting = waiting;
  return next;
}

int32_t Eng_RunEngine(EngineInstance* instance) {
  if (instance->halt != 0) return ENG_IDLE;
  instance->flags |= ENG_INSTANCE_IN_SERVICE;
  // Eng_PassSliceLeft measures from this tick while the in-service flag is set.
  instance->pass_began = Port_GetEngineTicks();
  int32_t waiting = 0;
  int32_t next = Eng_ServiceNetwork(instance, &waiting);
  const PluginHostHooks* p = instance->plugins;
  if (p != nullptr && p->service != nullptr) next = std::min(next, p->service(p->context));
  const FrameServices* f = Frames(instance);
  if (f != nullptr && f->service_downloads != nullptr)
    next = std::min(next, f->service_downloads(f->context));
  const PageServicesHooks* page = instance->page_services;
  if (page != nullptr && page->modules_next_wake != nullptr)
    next = std::min(next, page->modules_next_wake(page->services));
  for (int32_t ring : {ENG_RING_BASE, ENG_RING_HOST})
    ForEachView(instance, ring,
                [&](EngineView* view) { next = std::min(next, Eng_RunViewSlice(instance, view)); });
  // Loads a view's slice started (a script's new image, say) are started
  // on the network now: the wake asked for before them knew nothing of them.
  int32_t started = 0;
  next = std::min(next, Eng_ServiceNetwork(instance, &started));
  // The larger count and not the sum, since a load awaited in both services would be counted
  // twice; only whether it exceeds 0 matters below.
  waiting = std::max(waiting, started);
  if (page != nullptr && page->modules_idle != nullptr)
    next = std::min(next, page->modules_idle(page->services));
  if (p != nullptr && p->service_idle != nullptr)
    next = std::min(next, p->service_idle(p->context));
  if (Eng_GetMessageCount(instance) > 0) next = 0;
  // While only the network is awaited, a floor keeps the pump from
  // spinning the processor.
  const int32_t floor = static_cast<int32_t>(instance->applied[ENG_SET_SERVICE_FLOOR_MS]);
  // With loads waiting and a floor of 10, a delay of 0 becomes 10 while 200 stays 200. This also
  // lifts the 0 set for queued messages, but a kick made during the pass has its own 0 ms timer,
  // which Eng_PumpOnTimer keeps.
  if (waiting > 0 && floor > 0) next = std::max(next, floor);
  instance->flags &= ~ENG_INSTANCE_IN_SERVICE;
  return next;
}

int32_t Eng_PassSliceLeft(const EngineInstance* instance, int32_t budget, int32_t floor) {
  if (budget < 0 || !(instance->flags & ENG_INSTANCE_IN_SERVICE)) return budget;
  const int64_t spent = int32_t(Port_GetEngineTicks() - instance->pass_began);
  // For a budget of 50 and a floor of 10, 30 ms spent leaves 20, and 45 ms spent leaves 10 rather
  // than 5. The lower bound is min(floor, budget) because std::clamp requires that it not exceed
  // the upper one.
  return int32_t(std::clamp<int64_t>(budget - std::max<int64_t>(spent, 0), std::min(floor, budget),
                                     budget));
}

int32_t Eng_RunModalPass(EngineInstance* instance) {
  const FrameServices* f = Frames(instance);
  int32_t next = ENG_IDLE;
  instance->flags |= ENG_INSTANCE_IN_SERVICE;
  ForEachView(instance, ENG_RING_BASE, [&](EngineView* view) {
    // The lambdas use f without a test: with no frame services ForEachView returns before calling
    // them.
    ForEachFrame(instance, view, [&](FrameRecord* frame) {
      if (f->repaint_lock != nullptr) f->repaint_lock(f->context, frame, +1);
      uint32_t* flags = FrameFlags(instance, frame);
      SetFlag(flags, ENG_FRAME_MODAL_PASS, true);
      if (f->service_loads != nullptr)
        next = std::min(next, f->service_loads(f->context, frame, IMAGE_LOADS_ONLY));
      // The flag word is fetched again after the loads were serviced rather than reusing the
      // earlier pointer.
      SetFlag(FrameFlags(instance, frame), ENG_FRAME_MODAL_PASS, false);
      if (f->repaint_lock != nullptr) f->repaint_lock(f->context, frame, -1);
      // The flush comes after the lock is given back, so that what the loads changed can be
      // painted.
      if (f->flush_repaint != nullptr) f->flush_repaint(f->context, frame);
    });
  });
  instance->flags &= ~ENG_INSTANCE_IN_SERVICE;
  return next;
}

int32_t Eng_RunViewSlice(EngineInstance* instance, EngineView* view) {
  const FrameServices* f = Frames(instance);
  if (view == nullptr || f == nullptr) return ENG_IDLE;
  SetFlag(ViewFlags(instance, view), ENG_VIEW_IN_SLICE, true);
  // With loads pending, a view_step answer of 0 ends the slice here: layout and frame ticks are
  // skipped and 0 asks for another slice at once. The in-slice flag has to be cleared on this exit
  // as well as the last.
  if (f->pending_loads != nullptr && f->pending_loads(f->context, view) > 0 &&
      f->view_step != nullptr && f->view_step(f->context, view) == 0) {
    SetFlag(ViewFlags(instance, view), ENG_VIEW_IN_SLICE, false);
    return 0;
  }
  int32_t next = ENG_IDLE;
  const uint32_t* flags = ViewFlags(instance, view);
  // The mode check runs only in slices that do no layout work.
  if (flags != nullptr && (*flags & ENG_VIEW_LAYOUT_WORK) && f->layout_work != nullptr)
    next = std::min(next, f->layout_work(f->context, view));
  else if (flags != nullptr && f->mode_check != nullptr)
    f->mode_check(f->context, view);
  ForEachFrame(instance, view, [&](FrameRecord* frame) {
    if (f->tick == nullptr) return;
    // Starts at ENG_IDLE so that a tick which sets no time does not hasten the next pass.
    int32_t frame_next = ENG_IDLE;
    const int32_t state = f->tick(f->context, frame, &frame_next);
    next = std::min(next, frame_next);
    if (state == ENG_TICK_NEEDS_CONTENT) Eng_HandleFrameContent(instance, frame);
  });
  SetFlag(ViewFlags(instance, view), ENG_VIEW_IN_SLICE, false);
  return next;
}

// Counts the base ring only. Without the pending_loads hook it answers 0, so notices are then
// passed on without waiting.
int32_t Eng_CountLoadingViews(EngineInstance* instance) {
  const FrameServices* f = Frames(instance);
  int32_t count = 0;
  ForEachView(instance, ENG_RING_BASE, [&](EngineView* view) {
    if (f->pending_loads != nullptr && f->pending_loads(f->context, view) > 0) ++count;
  });
  return count;
}

int32_t Eng_HandleFrameContent(EngineInstance* instance, FrameRecord* frame) {
  const FrameServices* f = Frames(instance);
  int32_t result;
  // This hook replaces the default step entirely, including the substitution of expired content.
  if (instance->unhandled_content != nullptr)
    result = instance->unhandled_content(instance, frame);
  else if (f != nullptr)
    result = DefaultFrameContent(instance, frame);
  else
    return CONTENT_NO_HANDLER;
  // A result of -5, -2 or 0 leaves the load alone; any other, such as the -1 for a load with
  // nothing to hand on, ends it with code 5.
  if (result != CONTENT_NO_HANDLER && result != CONTENT_IN_PROGRESS && result != 0 &&
      f != nullptr && f->end_load != nullptr)
    f->end_load(f->context, frame, END_NO_HANDLER);
  return result;
}

int Eng_RecoverFromLowMemory(EngineInstance* instance, EngineView* view) {
  if (view == nullptr || instance->reserve == nullptr) return 0;
  Mem_FreeHandle(instance->reserve);
  // The null reserve is what limits recovery to one attempt. It is given up before the checks
  // below, so an attempt that fails there is spent too.
  instance->reserve = nullptr;
  const FrameServices* f = Frames(instance);
  if (f == nullptr || f->top_frame == nullptr || f->top_load_url == nullptr) return 0;
  FrameRecord* top = f->top_frame(f->context, view);
  intptr_t kind = 0;
  StrAtom url = top != nullptr ? f->top_load_url(f->context, view, &kind) : nullptr;
  if (url == nullptr) return 0;
  if (f->reset_navigation != nullptr) f->reset_navigation(f->context, view);
  if (f->load_about_blank == nullptr || !f->load_about_blank(f->context, top, url, kind)) return 0;
  SetFlag(FrameFlags(instance, top), ENG_FRAME_LOW_MEMORY_RELOAD, true);
  // A few slices start the empty page; a view that wants more gets them from
  // the pump's next passes, so that the window is not held meanwhile.
  for (int32_t slice = 0; slice < kRecoverySlices; ++slice) {
    // A nonzero delay means the view no longer asks to run at once. Sixteen answers of 0 in a row
    // leave the loop, and the wake hands the rest to the pump.
    if (Eng_RunViewSlice(instance, view) != 0) return 1;
  }
  Eng_WakeHost(instance);
  return 1;
}

int Eng_KeepPageAfterLowMemory(EngineInstance* instance, EngineView* view) {
  const FrameServices* f = Frames(instance);
  if (view == nullptr || f == nullptr || f->keep_page == nullptr ||
      !f->keep_page(f->context, view))
    return 0;
  // The reserve lets what was built be laid out and drawn.
  if (instance->reserve != nullptr) Mem_FreeHandle(instance->reserve);
  instance->reserve = nullptr;
  Eng_WakeHost(instance);
  return 1;
}

int Eng_InitTimerProvider(TimerProvider* provider,
                          uint32_t (*schedule)(TimerProvider*, int32_t, TimerCallback, void*),
                          void (*cancel)(TimerProvider*, uint32_t), void* context) {
  // All three pointers are checked before the record is written; the context may be null.
  if (provider == nullptr || schedule == nullptr || cancel == nullptr) return 0;
  *provider = TimerProvider{schedule, cancel, context};
  return 1;
}

void Eng_TermTimerProvider(TimerProvider*) {}
