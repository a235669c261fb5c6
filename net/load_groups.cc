/*
 * Serves loads out of content groups: a handler whose polls ask the group's class to fill the job,
 * together with the jobs, handles and saved states of those groups. Load_NewGroupJob opens the
 * handler and then writes the group into the per-load record, which the poll needs to reach the
 * class. Load_StartInGroup wraps a job in a handle that holds a reference to the group. Groups and
 * their states are counted, and their class destroys them when the count reaches zero.
 */
#include "net/load_groups.h"

#include <cstdint>

#include "net/job_table.h"
#include "net/load_requests.h"
#include "net/loader_internal.h"

using namespace loader_internal;

namespace {

// Nothing-doing slots shared by every handler.
void NoAbort(intptr_t, SchemeHandler*) {}
void NoCommit(intptr_t, int, SchemeHandler*) {}
void NoPerLoad(intptr_t) {}
int32_t NoCacheUse(SchemeHandler*, StrAtom, int32_t, PostBody*, uint32_t, int32_t, int32_t* out) {
  if (out) *out = 0;
  return 0;
}
void NoFlush(SchemeHandler*) {}

constexpr int32_t kGroupWaitMs = 20;

// The group handler's per-load state.
struct GroupJobState {
  SchemeHandler* handler;
  intptr_t reserved;     // 0
  ContentGroup* group;   // filled by Load_NewGroupJob
  MemHandle self;        // the movable block holding this state
};

// The group is not among the arguments, so it is still null on return. A result of 0 reports that
// memory ran out.
intptr_t GroupOpen(SchemeHandler* handler, LoadJob*, uint32_t) {
  auto* s = Load_NewRecord<GroupJobState>();
  if (!s) return 0;
  s->handler = handler;
  return reinterpret_cast<intptr_t>(s);
}

// Only the record is freed. Its group pointer was stored without a reference, so there is none to
// drop.
void GroupClose(intptr_t state, LoadJob*, SchemeHandler*) {
  Load_FreeRecord(reinterpret_cast<GroupJobState*>(state));
}

// Turns the answer of fill_job into a poll result. A record without a group, or a class without
// fill_job, fails the job with LOAD_ERR_GENERIC.
int32_t GroupPoll(intptr_t state, LoadJob* job, int32_t* out_next) {
  auto* s = reinterpret_cast<GroupJobState*>(state);
  *out_next = 0;
  const ContentGroupClass* klass = s->group ? s->group->klass : nullptr;
  int32_t result = klass && klass->fill_job ? klass->fill_job(s->group, job) : LOAD_ERR_GENERIC;
  if (result == LOAD_ERR_NOT_COMPLETE) {
    // Nothing to do yet (content still arriving elsewhere): ask again a
    // little later instead of keeping the loader busy.
    *out_next = kGroupWaitMs;
    return POLL_WAITING;
  }
  if (result != LOAD_OK) {
    Load_SetJobError(job, result);
    return POLL_FAILED;
  }
  // LOAD_OK alone means progress, so a class can deliver in pieces, answering LOAD_OK each time;
  // the poll reports the end once JOB_COMPLETE is set.
  return (job->flags & JOB_COMPLETE) ? POLL_FINISHED : POLL_PROGRESS;
}

}  // namespace

// The slots set here can be called without a null test. Open, close and poll stay null until the
// specific handler fills them in.
void Load_InitHandlerRecord(SchemeHandler* handler, intptr_t context, intptr_t registry) {
  *handler = SchemeHandler{};
  handler->abort = NoAbort;
  handler->commit = NoCommit;
  handler->per_load = NoPerLoad;
  handler->decide_cache_use = NoCacheUse;
  handler->flush = NoFlush;
  handler->context = context;
  handler->scheme_registry = registry;
}

// Content groups -----------------------------------------------------------

void Load_InitGroup(ContentGroup* group, const ContentGroupClass* klass) {
  // Sets just the class and the creator's reference; the job table needs its own
  // Load_InitJobTable.
  group->klass = klass;
  group->ref_count = 1;
}

void Load_FiniGroupClass(ContentGroupClass*) {}

// Clears every operation. A missing find_job, fill_job or state_saver is answered with an error,
// but destroy is called untested, so it must be set before the last reference to a group goes.
void Load_InitGroupClass(ContentGroupClass* klass, LoaderContext* loader, SchemeHandler* handler) {
  *klass = ContentGroupClass{};
  klass->loader = loader;
  klass->kind = -1;
  klass->handler = handler;
}

void Load_InitGroupHandler(SchemeHandler* handler, intptr_t context, intptr_t registry) {
  // Has to come first, since it clears the whole record and would wipe the three slots below.
  Load_InitHandlerRecord(handler, context, registry);
  handler->open = GroupOpen;
  handler->close = GroupClose;
  handler->poll = GroupPoll;
}

void Load_RetainGroup(ContentGroup* group) { group->ref_count++; }

void Load_ReleaseGroup(ContentGroup* group) {
  if (--group->ref_count == 0) group->klass->destroy(group);
}

int32_t Load_NewGroupJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  const ContentGroupClass* klass = group->klass;
  LoaderContext* c = klass->loader;
  StrAtom url = request ? Load_RequestUrl(request) : nullptr;
  StrAtom empty = nullptr;
  // Stands in for a missing request or URL, so the job has a URL atom either way; the temporary
  // atom is released once NewJob has run.
  if (!url) {
    empty = Str_AtomFromCStr("");
    if (!empty) return LOAD_ERR_NO_MEMORY;
    url = empty;
  }
  uint32_t flags = request ? static_cast<uint32_t>(request->words[LREQ_FLAGS]) : 0;
  int32_t method = request ? static_cast<int32_t>(request->words[LREQ_METHOD]) : LOAD_METHOD_GET;
  LoadJob* job = NewJob(c, method, url, request ? Word<StrAtom>(request, LREQ_REFERER) : nullptr, flags);
  ReleaseAtom(empty);
  // A job can come back without its URL, which counts as running out of memory too.
  if (!job || !job->url) {
    if (job) FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  if (request) {
    // The body moves into the job; extra header lines mean nothing here.
    job->body = Word<PostBody*>(request, LREQ_BODY);
    // Clearing the slot leaves the job as the body's one holder. A failure further down does not
    // give the body back to the request.
    SetWord(request, LREQ_BODY, 0);
    FreeBuf(Word<StrBuf>(request, LREQ_EXTRA_HEADERS));
    SetWord(request, LREQ_EXTRA_HEADERS, 0);
  }
  job->state = JOB_STATE_NO_NETWORK;
  SchemeHandler* h = klass->handler;
  job->handler = h;
  job->handler_state = h ? h->open(h, job, job->flags) : 0;
  if (!job->handler_state) {
    FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  // Only a state made by GroupOpen has this layout; the state of another handler is left alone.
  if (h->open == GroupOpen) reinterpret_cast<GroupJobState*>(job->handler_state)->group = group;
  if (!Load_QueueJob(job->loader, job, 0)) {
    // The handler is open by now, so its state is closed before the job is freed. The earlier
    // failures had no state to close.
    CloseHandler(job);
    FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  UnindexJob(job);  // no other request ever shares it
  *out = job;
  return LOAD_OK;
}

// A null group never matches, not even a handle that belongs to no group.
int Load_HandleInGroup(LoadHandle handle, const ContentGroup* group) {
  return handle && group && handle->group == group;
}

int32_t Load_StartInGroup(ContentGroup* group, LoadRequest* request, CellRef entry,
                          LoadHandle* out) {
  *out = nullptr;
  LoadJob* job = nullptr;
  if (entry) {
    job = Load_GetJobTableJob(group, entry);
    if (!job) return LOAD_ERR_NOT_FOUND;
    // Gives the handle a reference of its own, beside the table's. In the other branch find_job
    // supplies the one that the handle takes over or the failure path releases.
    Load_RetainJob(job);
  } else {
    if (!group->klass->find_job) return LOAD_ERR_GENERIC;
    int32_t result = group->klass->find_job(group, request, &job);
    if (result != LOAD_OK) return result;
    if (!job) return LOAD_ERR_GENERIC;
  }
  LoadHandle handle = request ? HandleFromRequest(request) : NewHandle();
  if (!handle) {
    Load_ReleaseJob(job, 1);
    return LOAD_ERR_NO_MEMORY;
  }
  // Without a request the handle takes the job's flags, minus the status bits.
  if (!request) handle->flags = job->flags & ~LOAD_STATUS_MASK;
  handle->job = job;
  handle->group = group;
  Load_RetainGroup(group);
  *out = handle;
  return LOAD_OK;
}

void Load_InitStateSaver(GroupStateSaver* saver, intptr_t klass) {
  *saver = GroupStateSaver{};
  saver->klass = klass;
}

// LOAD_ERR_REFUSED means the class cannot save at all; a save that yields null is reported as lack
// of memory.
int32_t Load_SaveGroupState(ContentGroup* group, intptr_t argument, GroupState** out) {
  *out = nullptr;
  GroupStateSaver* saver = group->klass->state_saver;
  if (!saver || !saver->save) return LOAD_ERR_REFUSED;
  *out = saver->save(saver, group, argument);
  return *out ? LOAD_OK : LOAD_ERR_NO_MEMORY;
}

// Works from the state's own class, so no existing group is needed.
int32_t Load_RestoreGroupFromState(GroupState* state, intptr_t argument, ContentGroup** out) {
  *out = nullptr;
  if (!state->klass->restore) return LOAD_ERR_REFUSED;
  *out = state->klass->restore(state, argument);
  return *out ? LOAD_OK : LOAD_ERR_NO_MEMORY;
}

// Two null states are equal. States of different classes, or of a class without compare, are equal
// only when they are the same object.
int Load_GroupStateEqual(const GroupState* a, const GroupState* b) {
  if (a == b) return 1;
  if (!a || !b || a->klass != b->klass || !a->klass->compare) return 0;
  return a->klass->compare(a, b) != 0;
}

void Load_RetainGroupState(GroupState* state) { state->ref_count++; }

// Accepts null, unlike Load_RetainGroupState.
void Load_ReleaseGroupState(GroupState* state) {
  if (state && --state->ref_count == 0) state->klass->destroy(state);
}
