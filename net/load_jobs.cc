/*
 * Runs loads as reference-counted jobs that several handles can share. Starting a request first
 * asks the parent's content group, then looks for an unfinished job with the same URL, method and
 * body, and only then opens a new job through its scheme handler and queues it. One array holds
 * the active jobs before the boundary and the parked ones from there on. The service call polls
 * the active part, follows redirects and parks what has ended. A job's abort count is kept against
 * its reference count, so that it stops once no holder wants it. Queue position, hash index and
 * priority count must change together, which the queue functions here see to.
 */
#include "net/load_jobs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "net/http_auth.h"
#include "net/load_groups.h"
#include "net/load_requests.h"
#include "net/loader_internal.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/url.h"
#include "port/clock.h"

using namespace loader_internal;

namespace {

constexpr int32_t kQueueGrowth = 16;

// Gives -1 when the URL has no scheme part, which the handler lookup treats as no handler.
int32_t SchemeIdOf(LoaderContext* context, StrAtom url) {
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  if (parts.scheme.length == 0) return -1;
  return Url_LookupScheme(context->scheme_registry, parts.scheme.text, parts.scheme.length);
}

// Queue ------------------------------------------------------------------

// The lookup key of the queue index.
struct JobKey {
  StrAtom url;
  int32_t method;
  const PostBody* body;
};

// The index stores job pointers and uses the pointer itself as the stored key. Lookups pass a
// JobKey pointer instead, so there is one hash function for each form. Both hash the URL alone and
// must stay in step, or a lookup would search the wrong bucket.
uintptr_t IndexKeyOf(void* record) { return reinterpret_cast<uintptr_t>(record); }

uint32_t IndexHashStored(void*, uintptr_t stored) {
  return Str_AtomHash(reinterpret_cast<LoadJob*>(stored)->url);
}

uint32_t IndexHashLookup(uintptr_t lookup) {
  return Str_AtomHash(reinterpret_cast<const JobKey*>(lookup)->url);
}

bool SameKey(const LoadJob* job, StrAtom url, int32_t method, const PostBody* body) {
  // Atoms are compared by pointer, so no text is read. The cheap tests come first, and the bodies
  // are compared only when both sides have one: two absent bodies match, an absent and a present
  // one do not.
  if (job->url != url || job->method != method) return false;
  if (!job->body || !body) return job->body == body;
  return Http_PostBodyEqual(job->body, body) != 0;
}

int IndexMatches(void*, uintptr_t stored, uintptr_t lookup, uint32_t) {
  const auto* key = reinterpret_cast<const JobKey*>(lookup);
  return SameKey(reinterpret_cast<LoadJob*>(stored), key->url, key->method, key->body);
}
// Records are addressed by plain pointers here, so locking is no more than a cast.
void* IndexLock(void*, HashRef record) { return reinterpret_cast<void*>(record); }
void IndexUnlock(void*, HashRef) {}

void IndexJob(LoadJob* job) {
  LoaderContext* c = job->loader;
  // A job without a URL is never indexed and so cannot be found for sharing. The mark keeps a job
  // from being linked twice, which would corrupt its bucket's chain.
  if ((job->sched_flags & JOB_SCHED_INDEXED) || !job->url) return;
  JobKey key{job->url, job->method, job->body};
  int32_t bucket = 0;
  // The search is made for the bucket number alone. An equal job already in the index is no
  // obstacle: a finished one and a fresh one for the same URL may stand side by side.
  Coll_HashFind(&c->index, reinterpret_cast<uintptr_t>(&key), &bucket);
  Coll_HashLinkAt(&c->index, reinterpret_cast<HashRef>(job), job, bucket);
  job->sched_flags |= JOB_SCHED_INDEXED;
}

int QueueInsert(LoaderContext* c, int32_t at, LoadJob* job) {
  // The array grows by 16 entries at a time. The new block is filled before the old one is freed,
  // so running out of memory leaves the queue as it was.
  if (c->queue_count == c->queue_capacity) {
    int32_t capacity = c->queue_capacity + kQueueGrowth;
    auto** grown = new (std::nothrow) LoadJob*[capacity];
    if (!grown) return 0;
    if (c->queue_count) std::memcpy(grown, c->queue, sizeof(LoadJob*) * c->queue_count);
    delete[] c->queue;
    c->queue = grown;
    c->queue_capacity = capacity;
  }
  // Opens a gap at the given place and keeps the order of the rest. The caller must adjust the
  // boundary if the new entry belongs to the active part.
  std::memmove(c->queue + at + 1, c->queue + at, sizeof(LoadJob*) * (c->queue_count - at));
  c->queue[at] = job;
  c->queue_count++;
  return 1;
}

int32_t QueueIndexOf(const LoaderContext* c, const LoadJob* job) {
  for (int32_t i = 0; i < c->queue_count; i++)
    if (c->queue[i] == job) return i;
  return -1;
}

// Moves an active job to the end of the queue (the parked part).
void ParkJob(LoadJob* job) {
  LoaderContext* c = job->loader;
  int32_t i = QueueIndexOf(c, job);
  // Parking twice would lower the boundary a second time and push an active job out of service.
  if (i < 0 || job->parked) return;
  // With A, B, C active and D parked, parking A gives B, C, D, A and the boundary falls from 3 to
  // 2. The count and the index entry stay, so the job is still queued.
  std::memmove(c->queue + i, c->queue + i + 1, sizeof(LoadJob*) * (c->queue_count - i - 1));
  c->queue[c->queue_count - 1] = job;
  c->boundary--;
  job->parked = 1;
}

int32_t OpenJobHandler(LoadJob* job, int32_t scheme) {
  // With scheme -1 the handler is chosen from the job's current URL, which a redirect relies on.
  // On failure the error is left in the job as well as returned, and the caller decides what
  // becomes of the job.
  SchemeHandler* h = Load_FindSchemeHandler(job->loader, job->url, scheme);
  if (!h) {
    Load_SetJobError(job, LOAD_ERR_GENERIC);
    return LOAD_ERR_NOT_FOUND;
  }
  job->handler = h;
  job->handler_state = h->open(h, job, job->flags);
  if (!job->handler_state) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

}  // namespace

namespace loader_internal {

// A handle as Load_InitHandle leaves it.
LoadHandle NewHandle() {
  auto* h = Load_NewRecord<LoadHandleRecord>();
  if (!h) return nullptr;
  // Minus one in the type override and in the fixed length means not set, since both are tested
  // for being zero or more. A cleared record would therefore read as type 0 with a fixed length of
  // 0.
  h->type_override = -1;
  h->forced_charset = -2;
  h->fixed_length = -1;
  return h;
}

// A handle for a request: its flags, a reference of its referer and a
// %-escaped copy of its fragment with the charset; 0 when out of memory.
LoadHandle HandleFromRequest(LoadRequest* request) {
  auto* handle = NewHandle();
  if (!handle) return nullptr;
  handle->flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  handle->fragment_charset = static_cast<int32_t>(request->words[LREQ_FRAGMENT_CHARSET]);
  if (auto referer = Word<StrAtom>(request, LREQ_REFERER)) handle->referer = Str_AtomAddRef(referer);
  bool fragment_ok = true;
  if (auto fragment = Word<StrBuf>(request, LREQ_FRAGMENT))
    fragment_ok = Load_SetHandleFragment(handle, static_cast<const char*>(*fragment),
                                         Str_BufLength(fragment), handle->fragment_charset);
  // A referer that was asked for but is missing from the handle means its reference could not be
  // taken. The release copes with a half-filled handle because it has no job or group yet.
  if ((request->words[LREQ_REFERER] && !handle->referer) || !fragment_ok) {
    Load_ReleaseHandle(handle);
    return nullptr;
  }
  return handle;
}

void UnindexJob(LoadJob* job) {
  // Must run while the job still has the URL it was indexed under, because the hash of a stored
  // entry is worked out from that field.
  if (!(job->sched_flags & JOB_SCHED_INDEXED)) return;
  Coll_HashRemove(&job->loader->index, reinterpret_cast<HashRef>(job));
  job->sched_flags &= ~JOB_SCHED_INDEXED;
}

// Jobs -------------------------------------------------------------------

LoadJob* NewJob(LoaderContext* c, int32_t method, StrAtom url, StrAtom referer, uint32_t flags) {
  auto* job = Load_NewRecord<LoadJob>();
  if (!job) return nullptr;
  job->response = NewResponse(0);
  if (!job->response) {
    Load_FreeRecord(job);
    return nullptr;
  }
  job->loader = c;
  // Status bits in the request's flags must not carry over into a job that has not begun.
  job->flags = flags & ~LOAD_STATUS_MASK;
  job->ref_count = 1;
  job->method = method;
  // The job takes its own references of both atoms, so the request can be freed before it. The new
  // job has one reference, which belongs to the caller, and is not queued.
  job->url = url ? Str_AtomAddRef(url) : nullptr;
  job->referer = referer ? Str_AtomAddRef(referer) : nullptr;
  job->origin = 1;
  job->state = JOB_STATE_UNSET;
  job->status_code = -1;
  job->buffer_window = -1;
  return job;
}

void FreeJob(LoadJob* job) {
  // Frees only what the job owns. The caller must have taken it out of the queue and closed its
  // handler first, or the queue and the index would keep a dangling pointer.
  ReleaseAtom(job->url);
  ReleaseAtom(job->referer);
  ReleaseAtom(job->redirect_target);
  ReleaseAtom(job->first_url);
  if (job->body) Http_ReleasePostBody(job->body);
  FreeBuf(job->extra_headers);
  FreeBuf(job->server_challenge);
  FreeBuf(job->proxy_challenge);
  for (UserCredential*& credential : job->user_credentials) {
    Auth_FreeUserCredential(credential);
    credential = nullptr;
  }
  ReleaseResponse(job->response);
  Load_FreeRecord(job);
}

void CloseHandler(LoadJob* job) {
  if (job->handler && job->handler_state) job->handler->close(job->handler_state, job, job->handler);
  // Clearing the state makes a second call harmless and tells the polling code that there is
  // nothing left to ask.
  job->handler_state = 0;
}

}  // namespace loader_internal

// The queue ----------------------------------------------------------------

int Load_QueueJob(LoaderContext* c, LoadJob* job, int parked) {
  // An active job goes in at the boundary, behind the other active ones and before the parked
  // ones, and the boundary then moves past it. Nothing else is touched until the insertion has
  // succeeded, so a result of 0 leaves the job and the counts unchanged.
  if (!QueueInsert(c, parked ? c->queue_count : c->boundary, job)) return 0;
  if (!parked) c->boundary++;
  // The count covers parked jobs too, so it must be undone when the job leaves the queue and not
  // when it is parked.
  if (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) c->high_priority_count++;
  IndexJob(job);
  job->queued = 1;
  job->parked = parked ? 1 : 0;
  return 1;
}

void Load_UnqueueJob(LoaderContext* c, LoadJob* job) {
  if (!job->queued) return;
  int32_t i = QueueIndexOf(c, job);
  if (i >= 0) {
    std::memmove(c->queue + i, c->queue + i + 1, sizeof(LoadJob*) * (c->queue_count - i - 1));
    c->queue_count--;
    // Only an entry from the active part moves the boundary; removing a parked one leaves it where
    // it is.
    if (i < c->boundary) c->boundary--;
  }
  if (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) c->high_priority_count--;
  UnindexJob(job);
  job->queued = 0;
  job->parked = 0;
}

int32_t Load_FindOrCreateJob(LoaderContext* c, LoadRequest* request, LoadJob** out) {
  int shareable = 0;
  uint32_t mode = 0;
  LoadJob* job = Load_FindQueuedJob(c, request, &shareable, &mode);
  // A match may come back although the request may not share it, for instance when its cache mode
  // demands the network. Both answers are needed before the job is reused.
  if (job && shareable) {
    Load_RetainJob(job);
    *out = job;
    return LOAD_OK;
  }
  // When a job is shared, the request keeps its body and extra headers; only a new job takes them
  // over.
  return Load_NewNetworkJob(c, request, out);
}

int32_t Load_NewNetworkJob(LoaderContext* c, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  uint32_t flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  int32_t method = static_cast<int32_t>(request->words[LREQ_METHOD]);
  StrAtom url = Load_RequestUrl(request);
  auto* body = Word<PostBody*>(request, LREQ_BODY);
  LoadJob* job = NewJob(c, method, url, Word<StrAtom>(request, LREQ_REFERER), flags);
  if (!job) return LOAD_ERR_NO_MEMORY;
  // Body and extra header text move into the job, and the request's words are cleared so that they
  // have one owner. This also holds on failure: they are then freed with the job, and the request
  // cannot be sent again with them.
  job->body = body;
  job->extra_headers = Word<StrBuf>(request, LREQ_EXTRA_HEADERS);
  SetWord(request, LREQ_BODY, 0);
  SetWord(request, LREQ_EXTRA_HEADERS, 0);
  job->state = JOB_STATE_OPENED;
  int32_t result = OpenJobHandler(job, static_cast<int32_t>(request->words[LREQ_SCHEME]));
  if (result != LOAD_OK) {
    FreeJob(job);
    return result;
  }
  // The handler is already open at this point, so it must be closed before the job is freed. In
  // the failure above there is no handler state to close.
  if (!Load_QueueJob(job->loader, job, 0)) {
    CloseHandler(job);
    FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  *out = job;
  return LOAD_OK;
}

namespace {

// Restarts the job in place at its redirect target, so that its holders keep their pointers. False
// means the caller must end the job, which may by then be out of the queue.
bool FollowRedirect(LoadJob* job) {
  if (!job->redirect_target) return false;
  StrAtom target = nullptr;
  int32_t result = Url_StripFragment(job->redirect_target, &target);
  ReleaseAtom(job->redirect_target);
  job->redirect_target = nullptr;
  if (result != URL_OK || !target) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return false;
  }
  // The new response is made before the job is changed, so a lack of memory up to here leaves the
  // job queued under its old URL.
  ResponseInfo* fresh = NewResponse(job->response->flags & ~(RESP_NO_CACHE | RESP_NO_STORE));
  if (!fresh) {
    ReleaseAtom(target);
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return false;
  }
  // The job must leave the queue before its URL changes, since its index entry is found by the
  // hash of that URL.
  Load_UnqueueJob(job->loader, job);
  // The first redirect moves the original URL into first_url together with its reference; later
  // ones drop only the URL in between. Going from A to B to C leaves first_url at A and url at C.
  if (job->first_url)
    ReleaseAtom(job->url);
  else
    job->first_url = job->url;
  job->url = target;
  CloseHandler(job);
  ReleaseResponse(job->response);
  job->response = fresh;
  job->flags &= ~(JOB_COMPLETE | JOB_HAS_DATA | JOB_TYPE_KNOWN);
  if (OpenJobHandler(job, -1) != LOAD_OK) return false;
  // A chain that comes back to where it began has no separate original URL any more.
  if (job->first_url == job->url) {
    ReleaseAtom(job->first_url);
    job->first_url = nullptr;
  }
  return Load_QueueJob(job->loader, job, 0) != 0;
}

void CheckSizeLimits(LoadJob* job) {
  LoaderContext* c = job->loader;
  for (int32_t i = 0; i < c->size_limit_count; i++) {
    const LoadSizeLimit& limit = c->size_limits[i];
    // A body of exactly the maximum passes; one byte more stops the job. The error is set after
    // the cancel and so remains as the reason, even when the job had already finished by itself.
    if (limit.type == job->response->type_id && limit.maximum < job->response->received) {
      Load_CancelJob(job);
      Load_SetJobError(job, LOAD_ERR_SIZE_LIMIT);
    }
  }
}

// Makes one pass over the active jobs of one priority class and returns the shortest wait that any
// of them asked for. Jobs waiting 50 and 20 ms give 20, and a single job in progress gives 0.
int32_t ServiceClass(LoaderContext* c, int high, int32_t* busy) {
  int32_t r = LOAD_IDLE_MS;
  int32_t i = 0;
  while (i < c->boundary) {
    LoadJob* job = c->queue[i];
    if (((job->sched_flags & JOB_SCHED_HIGH_PRIORITY) != 0) != (high != 0)) {
      i++;
      continue;
    }
    // A job that was completed or cancelled between passes, or has no handler state, is not
    // polled. It counts as finished, so this pass parks it.
    int32_t status = POLL_FINISHED;
    if (!(job->flags & JOB_COMPLETE) && job->handler_state) {
      int32_t next = LOAD_IDLE_MS;
      status = job->handler->poll(job->handler_state, job, &next);
      // Bit 0 is set in finished (1) and failed (3) but not in redirect (2) or waiting (4), so it
      // alone tells that the job has ended. Both low bits together mean failure.
      if (status & 1) job->flags |= JOB_COMPLETE;
      if ((status & 3) == 3) job->flags |= JOB_FAILED;
      if (status == POLL_PROGRESS || status == POLL_WAITING) {
        // Only jobs marked as using the network add to the busy count, and only while they are
        // unfinished.
        if (job->sched_flags & JOB_SCHED_NETWORK) ++*busy;
        if (status == POLL_PROGRESS) r = 0;
        if (next < r) r = next;
      }
    }
    // The body is closed before the type is resolved, so that a short answer which ends in its
    // first poll is judged with its body finished.
    if ((status & 1) && (job->flags & JOB_WRITE_OPEN)) Load_EndBodyWrite(job);
    if ((job->flags & JOB_HAS_DATA) && !(job->flags & JOB_TYPE_KNOWN)) {
      Load_ResolveJobType(job);
      if (c->drm_agent && (job->flags & JOB_TYPE_KNOWN) && job->response->type_id >= 0 &&
          Mime_TestTypeFlags(c->mime_registry, job->response->type_id, MIME_CLASS_DRM))
        job->response->flags |= RESP_DRM;
    }
    if (job->flags & JOB_TYPE_KNOWN) CheckSizeLimits(job);
    int32_t here = i;
    if ((status & 3) == POLL_REDIRECT) {
      if (!FollowRedirect(job)) {
        Load_CancelJob(job);
        // If the redirect failed after the job had been taken out of the queue, it has no place
        // there and must not be parked.
        if (job->queued) ParkJob(job);
      } else {
        // The new address is fetched on the next pass, which must come at
        // once: nothing else may be due to wake the loader.
        r = 0;
      }
    } else if (status & 1) {
      ParkJob(job);
      // In mode 1 the handler is told to commit as soon as the job ends. Otherwise the job is
      // marked and counted, and the commit waits until no active job is left.
      if (c->completion_mode == 1) {
        if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 1, job->handler);
      } else {
        c->deferred_count++;
        job->response->flags |= RESP_COMMIT_DEFERRED;
      }
      // An answer such as 404 without a body would otherwise look like a successful empty load.
      // 304 is left out because it has no body by definition, and an error that is already set is
      // kept.
      if ((status & 3) == POLL_FINISHED && job->status_code != -1 && job->status_code != 200 &&
          job->status_code != 304 && job->response->total_length == 0 && job->error == 0)
        Load_SetJobError(job, LOAD_ERR_EMPTY_ERROR_ANSWER);
    }
    // The job left its place (parked, redirected to the end, or dropped):
    // the next entry now stands where it stood.
    if (here < c->boundary && c->queue[here] == job) i = here + 1;
    else i = here;
  }
  return r;
}

}  // namespace

// Context ----------------------------------------------------------------

int Load_InitLoader(LoaderContext* c, intptr_t host_callback, intptr_t host_word,
                    MimeRegistry* mimes, SchemeRegistry* schemes) {
  *c = LoaderContext{};
  // Scheme 0 is a valid id, so a free slot is marked with -1 rather than left at zero.
  for (auto& entry : c->handlers) entry.scheme = -1;
  c->root_handle = Load_NewRecord<LoadHandleRecord>();
  if (!c->root_handle) return 0;
  c->root_handle->type_override = -1;
  c->root_handle->forced_charset = -2;
  c->root_handle->fixed_length = -1;
  c->default_cache_mode = LOAD_CACHE_NORMAL;
  c->completion_mode = 2;
  c->host_callback = host_callback;
  c->host_word = host_word;
  c->mime_registry = mimes;
  c->scheme_registry = schemes;
  c->redirect_limit = LOAD_REDIRECT_LIMIT;
  c->referer_filter = Load_DefaultRefererFilter;
  c->server_auth_limit = -1;
  c->proxy_auth_limit = -1;
  // The index links jobs through a field inside each job, hence the offset. It allocates no nodes,
  // and its buckets are part of the loader.
  Coll_HashInit(&c->index, LOAD_QUEUE_BUCKETS, static_cast<int32_t>(offsetof(LoadJob, index_link)),
                nullptr, nullptr, IndexKeyOf, IndexHashStored, IndexHashLookup, IndexMatches,
                IndexLock, IndexUnlock, c->index_buckets);
  return 1;
}

void Load_TermLoader(LoaderContext* c) {
  // Frees the arrays but not the jobs in them. The jobs must be released beforehand, since
  // releasing a job still works on its loader's queue and counts.
  if (c->root_handle) Load_FreeRecord(c->root_handle);
  delete[] c->size_limits;
  delete[] c->queue;
  c->root_handle = nullptr;
  c->size_limits = nullptr;
  c->queue = nullptr;
  c->queue_count = c->queue_capacity = c->boundary = 0;
}

int Load_RegisterSchemeHandler(LoaderContext* c, int32_t scheme, SchemeHandler* handler) {
  for (auto& entry : c->handlers) {
    // Takes the first slot that is free or already has this scheme, and gives 0 when the table is
    // full. The loader stores only the pointer, so the handler must outlive its registration.
    if (entry.scheme == -1 || entry.scheme == scheme) {
      entry.scheme = scheme;
      entry.handler = handler;
      return 1;
    }
  }
  return 0;
}

void Load_UnregisterSchemeHandler(LoaderContext* c, int32_t scheme) {
  for (auto& entry : c->handlers) {
    if (entry.scheme == scheme) {
      entry.scheme = -1;
      entry.handler = nullptr;
      return;
    }
  }
}

SchemeHandler* Load_FindSchemeHandler(LoaderContext* c, StrAtom url, int32_t scheme) {
  // The URL is read only for -1 and -2; with an explicit scheme it may be null, as in the service
  // call.
  if (scheme == -1 || scheme == -2) scheme = SchemeIdOf(c, url);
  if (scheme < 0) return nullptr;
  for (auto& entry : c->handlers)
    if (entry.scheme == scheme) return entry.handler;
  return nullptr;
}

// Sets the largest body size accepted for a content type, adding an entry if the type has none.
// The size check in the service pass reads this table.
int Load_SetLoaderPair(LoaderContext* c, int32_t type, int32_t maximum) {
  bool found = false;
  for (int32_t i = 0; i < c->size_limit_count; i++) {
    if (c->size_limits[i].type == type) {
      c->size_limits[i].maximum = maximum;
      found = true;
    }
  }
  if (found) return 1;
  auto* grown = new (std::nothrow) LoadSizeLimit[c->size_limit_count + 1];
  if (!grown) return 0;
  if (c->size_limit_count)
    std::memcpy(grown, c->size_limits, sizeof(LoadSizeLimit) * c->size_limit_count);
  grown[c->size_limit_count++] = {type, maximum};
  delete[] c->size_limits;
  c->size_limits = grown;
  return 1;
}

int32_t Load_Service(LoaderContext* c, int32_t* out_busy) {
  int32_t busy = 0;
  int32_t t = LOAD_IDLE_MS;
  // The handler may know of work that belongs to no queued job, so its wake time is where the wait
  // starts from.
  SchemeHandler* http = Load_FindSchemeHandler(c, nullptr, SCHEME_HTTP);
  if (http && http->wake_time) t = http->wake_time(http);
  if (c->boundary > 0) {
    if (c->high_priority_count > 0) t = ServiceClass(c, 1, &busy);
    int32_t normal = ServiceClass(c, 0, &busy);
    if (normal < t) t = normal;
  } else {
    // Reached only when every queued job is parked. Held-back commits are then made in queue
    // order, and the walk ends early once the count reaches zero.
    if (c->completion_mode == 2) {
      for (int32_t i = c->boundary; i < c->queue_count && c->deferred_count > 0; i++) {
        LoadJob* job = c->queue[i];
        if (!(job->response->flags & RESP_COMMIT_DEFERRED)) continue;
        if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 1, job->handler);
        job->response->flags &= ~RESP_COMMIT_DEFERRED;
        c->deferred_count--;
      }
    }
    // Flushing is left to the idle passes, after the commits, so that it does not compete with
    // running loads.
    for (auto& entry : c->handlers)
      if (entry.scheme != -1 && entry.handler) entry.handler->flush(entry.handler);
  }
  if (out_busy) *out_busy = busy;
  return t;
}

int Load_InitCallbackRecord(LoadCallbackRecord* record, intptr_t function, intptr_t context,
                            intptr_t user) {
  if (!function || !context) return 0;
  *record = LoadCallbackRecord{function, context, user};
  return 1;
}

// Loads ------------------------------------------------------------------

int32_t Load_StartRequest(LoaderContext* c, LoadRequest* request, LoadHandle* out) {
  *out = nullptr;
  uint32_t flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  uint32_t mode = flags & LOAD_CACHE_MASK;
  auto parent = Word<LoadHandle>(request, LREQ_PARENT);
  // A request that follows its parent takes the parent's cache mode, or the default when it has no
  // parent. A default of cache-only overrides every request. The result is written back because
  // the group and job code read the mode from the request.
  if (mode == LOAD_CACHE_AS_PARENT && parent) mode = parent->flags & LOAD_CACHE_MASK;
  else if (mode == LOAD_CACHE_AS_PARENT) mode = 0;
  if (mode == 0 || c->default_cache_mode == LOAD_CACHE_ONLY) mode = c->default_cache_mode;
  flags = (flags & ~LOAD_CACHE_MASK) | mode;
  SetWord(request, LREQ_FLAGS, flags);

  if (parent && parent->group) {
    int32_t result = Load_StartInGroup(parent->group, request, 0, out);
    // Only "not found" falls through to an ordinary load. Any other answer of the group is final,
    // errors included.
    if (result != LOAD_ERR_NOT_FOUND) return result;
  }

  // The handle is made before the job, so running out of memory here leaves no job behind. The
  // failure path below can release it because its job is still null.
  auto* handle = HandleFromRequest(request);
  if (!handle) return LOAD_ERR_NO_MEMORY;
  LoadJob* job = nullptr;
  int32_t result = c->job_hook ? c->job_hook->start(c->job_hook, request, &job)
                               : Load_FindOrCreateJob(c, request, &job);
  if (result == LOAD_OK && !job) result = LOAD_ERR_GENERIC;
  if (result != LOAD_OK) {
    Load_ReleaseHandle(handle);
    return result;
  }
  handle->job = job;
  *out = handle;
  return LOAD_OK;
}

void Load_ReleaseHandle(LoadHandle handle) {
  if (!handle) return;
  // A handle that has aborted was already counted in the job's abort count, and the release must
  // be told so or it would be counted twice.
  if (handle->job) Load_ReleaseJob(handle->job, (handle->own_flags & LOAD_HANDLE_ABORTED) != 0);
  ReleaseAtom(handle->referer);
  FreeBuf(handle->fragment);
  if (handle->group) Load_ReleaseGroup(handle->group);
  FreeDrmInfo(handle);
  Load_FreeRecord(handle);
}

LoadHandle Load_CloneHandle(LoadHandle handle) {
  auto* clone = Load_NewRecord<LoadHandleRecord>();
  if (!clone) return nullptr;
  // The whole record is copied over, so the clone's own self word has to be saved and put back.
  MemHandle self = clone->self;
  *clone = *handle;
  clone->self = self;
  // These fields are owned singly and would be freed twice if they stayed copied. The job stays
  // null until nothing can fail any more, because the failure path must not give back a reference
  // that was never taken.
  clone->drm_info = nullptr;
  clone->referer = handle->referer ? Str_AtomAddRef(handle->referer) : nullptr;
  clone->fragment = handle->fragment ? Str_BufDuplicate(handle->fragment) : nullptr;
  clone->job = nullptr;
  if (clone->group) Load_RetainGroup(clone->group);
  if ((handle->referer && !clone->referer) || (handle->fragment && !clone->fragment)) {
    Load_ReleaseHandle(clone);
    return nullptr;
  }
  clone->job = handle->job;
  if (clone->job) {
    Load_RetainJob(clone->job);
    // The clone inherits the aborted mark, and its later release relies on that abort having been
    // counted.
    if (clone->own_flags & LOAD_HANDLE_ABORTED) clone->job->abort_count++;
  }
  return clone;
}

void Load_Abort(LoadHandle handle) {
  // Each handle counts once. The job itself goes on as long as another holder has not aborted.
  if (!handle->job || (handle->own_flags & LOAD_HANDLE_ABORTED)) return;
  if (handle->job->flags & JOB_COMPLETE) return;
  Load_CountAbort(handle->job);
  handle->own_flags |= LOAD_HANDLE_ABORTED;
}

void Load_StopJob(LoadHandle handle) {
  // Unlike an abort, this ends the job for all its holders.
  if (handle->job && !(handle->job->flags & JOB_COMPLETE)) Load_CancelJob(handle->job);
}

int Load_IsComplete(LoadHandle handle) {
  // A handle with a fixed length answers for itself and ignores its job.
  if (handle->fixed_length >= 0) return handle->fixed_complete != 0;
  return handle->job && (handle->job->flags & JOB_COMPLETE) != 0;
}

int Load_ServerOutOfReach(LoadHandle handle) {
  const LoadJob* job = handle ? handle->job : nullptr;
  if (!job || (job->flags & (JOB_COMPLETE | JOB_FAILED)) || job->unreached_since == 0) return 0;
  // The elapsed time is taken as a signed 32-bit difference, so a start slightly ahead of the
  // present gives a negative value and the answer 0.
  return int32_t(Port_GetEngineTicks() - job->unreached_since) >= LOAD_REACH_HOLD_MS ? 1 : 0;
}

int32_t Load_NewRef(LoadHandle handle, LoadRef** out) {
  *out = nullptr;
  auto* ref = Load_NewRecord<LoadRef>();
  if (!ref) return LOAD_ERR_NO_MEMORY;
  ref->flags = handle->flags;
  ref->type_override = handle->type_override;
  if (handle->referer) {
    ref->referer = Str_AtomAddRef(handle->referer);
    if (!ref->referer) {
      Load_FreeRecord(ref);
      return LOAD_ERR_NO_MEMORY;
    }
  }
  ref->job = handle->job;
  // A ref counts as a holder. With one handle and one ref the job has two references, so an abort
  // by the handle alone does not stop it.
  if (ref->job) Load_RetainJob(ref->job);
  *out = ref;
  return LOAD_OK;
}

LoadHandle Load_ViewRef(const LoadRef* ref, LoadHandleRecord* view) {
  *view = LoadHandleRecord{};
  view->job = ref->job;
  view->flags = ref->flags;
  view->referer = ref->referer;
  view->type_override = ref->type_override;
  view->forced_charset = -2;
  view->fixed_length = -1;
  return view;
}

void Load_ReleaseRef(LoadRef* ref) {
  if (!ref) return;
  if (ref->job) Load_ReleaseJob(ref->job, 0);
  ReleaseAtom(ref->referer);
  Load_FreeRecord(ref);
}

int32_t Load_GetRefContentType(const LoadRef* ref) {
  // The type stays -2 until the job knows its own, even when an override is set.
  if (!ref->job || !(ref->job->flags & JOB_TYPE_KNOWN)) return -2;
  return ref->type_override >= 0 ? ref->type_override : ref->job->response->type_id;
}

// Jobs -------------------------------------------------------------------

void Load_SetJobPriority(LoadJob* job, int on) {
  bool was = (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) != 0;
  if (was == (on != 0)) return;
  job->sched_flags ^= JOB_SCHED_HIGH_PRIORITY;
  // Outside the queue only the flag changes; queueing the job adds it to the count later.
  if (job->queued) job->loader->high_priority_count += on ? 1 : -1;
}

void Load_ClearPriorityClass(LoaderContext* c) {
  for (int32_t i = 0; i < c->queue_count; i++) Load_SetJobPriority(c->queue[i], 0);
}

int32_t Load_RetainJob(LoadJob* job) { return ++job->ref_count; }

int32_t Load_ReleaseJob(LoadJob* job, int aborted) {
  // A holder that leaves without having aborted counts as one that no longer wants the data. With
  // two references and one abort, its release brings the aborts to 2 and stops the job, then
  // leaves one reference and one abort.
  if (!aborted) Load_CountAbort(job);
  if (job->ref_count > 1) {
    job->ref_count--;
    if (job->abort_count > 0) job->abort_count--;
    return job->ref_count;
  }
  // The last reference stops the handler first, then takes the job out of the queue while its URL
  // is intact, then closes the handler and frees the job.
  Load_CloseJob(job);
  Load_UnqueueJob(job->loader, job);
  if (job->response->flags & RESP_COMMIT_DEFERRED) job->loader->deferred_count--;
  CloseHandler(job);
  FreeJob(job);
  return 0;
}

void Load_CountAbort(LoadJob* job) {
  job->abort_count++;
  // The job stops when its aborts reach its references. The clamp keeps the count from passing
  // them.
  if (job->abort_count >= job->ref_count) {
    Load_CloseJob(job);
    job->abort_count = job->ref_count;
  }
}

void Load_CloseJob(LoadJob* job) {
  if (job->flags & JOB_COMPLETE) return;
  // The flags are set before the handler is called, so a call back into this function during the
  // abort returns at once.
  job->flags |= JOB_COMPLETE | JOB_STOPPED;
  if (job->handler && job->handler_state) job->handler->abort(job->handler_state, job->handler);
  if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
}

void Load_CancelJob(LoadJob* job) {
  if (job->flags & JOB_COMPLETE) return;
  // All holders are counted as having aborted, which matches a job that nobody will receive more
  // from.
  job->abort_count = job->ref_count;
  Load_CloseJob(job);
}

void Load_SetJobError(LoadJob* job, int32_t code) {
  job->error = code;
  if (code) job->flags |= JOB_FAILED;
}

void Load_SetJobFlags(LoadJob* job, uint32_t bits, int set) {
  if (set) job->flags |= bits;
  else job->flags &= ~bits;
}

void Load_SetJobRedirect(LoadJob* job, StrAtom url) {
  ReleaseAtom(job->redirect_target);
  job->redirect_target = url ? Str_AtomAddRef(url) : nullptr;
}

int Load_CountRedirect(LoadJob* job) {
  job->redirect_count++;
  // A negative limit means no limit. With a limit of 5 the fifth redirect is still allowed and the
  // sixth refused.
  return job->loader->redirect_limit < 0 || job->redirect_count <= job->loader->redirect_limit;
}

// More job operations ------------------------------------------------------------

LoadJob* Load_FindQueuedJob(LoaderContext* c, const LoadRequest* request, int* shareable,
                            uint32_t* cache_mode) {
  // Sharing is judged by the request's own mode, not by the default reported through cache_mode.
  // The job is returned without a new reference; the caller takes one if it shares it.
  const uint32_t mode = uint32_t(request->words[LREQ_FLAGS]) & LOAD_CACHE_MASK;
  const auto method = int32_t(request->words[LREQ_METHOD]);
  *cache_mode = mode != 0 ? mode : c->default_cache_mode & LOAD_CACHE_MASK;
  *shareable = method == LOAD_METHOD_GET && mode != LOAD_CACHE_NETWORK &&
               mode != LOAD_CACHE_ALWAYS_NETWORK;
  const StrAtom url = Load_RequestUrl(request);
  auto* body = reinterpret_cast<PostBody*>(request->words[LREQ_BODY]);
  if (!url) return nullptr;
  // The first match the index finds may be a finished job that stays parked
  // for its holders; the rest of its bucket may hold a sharable one.
  JobKey key{url, method, body};
  int32_t bucket = 0;
  Coll_HashFind(&c->index, reinterpret_cast<uintptr_t>(&key), &bucket);
  for (HashRef ref = c->index_buckets[bucket]; ref;) {
    auto* job = reinterpret_cast<LoadJob*>(ref);
    ref = job->index_link;
    if (!SameKey(job, url, method, body)) continue;
    // A finished job is never shared; nor is one made in memory.
    if (job->flags & (uint32_t{JOB_COMPLETE} | uint32_t{LOAD_KIND_GENERATED})) continue;
    return job;
  }
  return nullptr;
}

int32_t Load_PollHandle(LoadHandle h, int32_t* out_next_ms) {
  *out_next_ms = LOAD_IDLE_MS;
  LoadJob* job = h->job;
  if (!job || (job->flags & JOB_COMPLETE) || !job->handler_state) return POLL_FINISHED;
  int32_t status = job->handler->poll(job->handler_state, job, out_next_ms);
  if (status & 1) job->flags |= JOB_COMPLETE;
  if ((status & 3) == 3) job->flags |= JOB_FAILED;
  return status;
}

int Load_CountRetry(LoadJob* job, int proxy) {
  int32_t limit = proxy ? job->loader->proxy_auth_limit : job->loader->server_auth_limit;
  uint8_t& count = proxy ? job->proxy_auth_count : job->server_auth_count;
  // The count stops at 255 so that it cannot wrap to 0 and allow retries again. A limit below 1
  // means no limit; with 3, the fourth attempt is refused.
  if (count < 255) count++;
  return limit < 1 || count <= limit;
}

void Load_SetJobState(LoadJob* job, int32_t state) { job->state = state; }
void Load_SetJobStatusCode(LoadJob* job, int32_t code) { job->status_code = code; }
void Load_SetJobOrigin(LoadJob* job, int32_t origin) { job->origin = origin; }

void Load_SetJobProgress(LoadJob* job, int32_t request_size, int32_t sent_bytes) {
  job->request_size = request_size;
  job->sent_bytes = sent_bytes;
}

void Load_SetJobSchedFlags(LoadJob* job, uint32_t bits, int set) {
  if (bits & JOB_SCHED_HIGH_PRIORITY) {
    // Priority goes through its own setter because the loader counts such jobs. Changing the bit
    // directly would make that count wrong.
    Load_SetJobPriority(job, set);
    bits &= ~JOB_SCHED_HIGH_PRIORITY;
  }
  bits &= ~JOB_SCHED_INDEXED;  // the queue's own mark
  if (set) job->sched_flags |= bits;
  else job->sched_flags &= ~bits;
}

uint32_t Load_SetJobCacheMode(LoadJob* job, uint32_t mode) {
  uint32_t before = job->flags;
  job->flags = (job->flags & ~LOAD_CACHE_MASK) | (mode & LOAD_CACHE_MASK);
  // Returns the mode bits that changed, so 0 means the mode was already set.
  return (before ^ job->flags) & LOAD_CACHE_MASK;
}

int Load_SetJobUrl(LoadJob* job, StrAtom url) {
  if (!url) return 0;
  bool indexed = (job->sched_flags & JOB_SCHED_INDEXED) != 0;
  // The index entry is removed under the old URL and made again under the new one. The new
  // reference is taken before the old is dropped, so passing the job's present URL does no harm.
  UnindexJob(job);
  StrAtom old = job->url;
  job->url = Str_AtomAddRef(url);
  ReleaseAtom(old);
  if (indexed) IndexJob(job);
  return 1;
}

int Load_SetJobUrlKeepOriginal(LoadJob* job, StrAtom url) {
  if (!url) return 0;
  if (!job->first_url) {
    // Takes a separate reference, because the call below drops the one held by the job's URL.
    // Returning to the original URL clears the record of it.
    job->first_url = job->url ? Str_AtomAddRef(job->url) : nullptr;
  } else if (job->first_url == url) {
    ReleaseAtom(job->first_url);
    job->first_url = nullptr;
  }
  return Load_SetJobUrl(job, url);
}

void Load_ClearQueuedJobMarks(LoaderContext* c) {
  for (int32_t i = 0; i < c->queue_count; i++) c->queue[i]->sched_flags &= ~JOB_SCHED_COUNTED;
}

LoadJob* Load_NewFailedJob(LoaderContext* c, LoadRequest* request) {
  StrAtom url = request ? Load_RequestUrl(request) : nullptr;
  uint32_t flags = request ? static_cast<uint32_t>(request->words[LREQ_FLAGS]) : 0;
  int32_t method = request ? static_cast<int32_t>(request->words[LREQ_METHOD]) : LOAD_METHOD_GET;
  LoadJob* job = NewJob(c, method, url, request ? Word<StrAtom>(request, LREQ_REFERER) : nullptr,
                        flags);
  if (!job) return nullptr;
  // The job gets a body and is marked as having data, so readers find a finished, failed answer
  // rather than a missing one. It has no handler and is never queued.
  job->response->body = Mem_NewBuffer(1);
  if (!job->response->body) {
    FreeJob(job);
    return nullptr;
  }
  job->response->type_id = -1;
  job->flags |= JOB_COMPLETE | JOB_FAILED | JOB_HAS_DATA;
  job->error = LOAD_ERR_GENERIC;
  job->state = JOB_STATE_NO_NETWORK;
  return job;
}

// Referers ---------------------------------------------------------------

StrAtom Load_GetJobReferer(LoadJob* job) {
  if (!job->referer || (job->flags & LOAD_FLAG_NO_REFERER)) return nullptr;
  return job->loader->referer_filter(job->loader, job->url, job->referer,
                                     job->flags & LOAD_KIND_MASK);
}

StrAtom Load_GetRequestReferer(const LoadRequest* request) {
  auto* c = Word<LoaderContext*>(request, LREQ_LOADER);
  auto referer = Word<StrAtom>(request, LREQ_REFERER);
  auto url = Word<StrAtom>(request, LREQ_URL);
  const auto flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  if (!c || !referer || (flags & LOAD_FLAG_NO_REFERER)) return nullptr;
  return c->referer_filter(c, url, referer, flags & LOAD_KIND_MASK);
}

StrAtom Load_CallSchemeFamilyHook(LoadHandle h) {
  // Uses the handle's referer and flags, since a job shared by several pages has only those of the
  // request that made it.
  if (!h || !h->job || !h->referer || (h->flags & LOAD_FLAG_NO_REFERER)) return nullptr;
  LoaderContext* c = h->job->loader;
  return c->referer_filter(c, h->job->url, h->referer, h->flags & LOAD_KIND_MASK);
}

StrAtom Load_DefaultRefererFilter(LoaderContext* c, StrAtom url, StrAtom referer,
                                  uint32_t /*load_kind*/) {
  if (!referer) return nullptr;
  int32_t from = SchemeIdOf(c, referer);
  int32_t to = SchemeIdOf(c, url);
  // A page loaded over HTTP may be named to any target, an HTTPS page only to another HTTPS
  // address. From HTTPS to HTTP nothing is sent, and neither is the address of a page of any other
  // scheme.
  if (from != SCHEME_HTTP && !(from == SCHEME_HTTPS && to == SCHEME_HTTPS)) return nullptr;
  // A Referer never carries credentials or the fragment of the page.
  StrAtom without_fragment = nullptr;
  if (Url_StripFragment(referer, &without_fragment) != URL_OK || !without_fragment) return nullptr;
  StrAtom clean = nullptr;
  int32_t result = Url_StripUserInfo(without_fragment, &clean);
  ReleaseAtom(without_fragment);
  return result == URL_OK ? clean : nullptr;
}

LoadJob* Load_NewDetachedJob(LoaderContext* loader, StrAtom url, uint32_t flags) {
  return NewJob(loader, LOAD_METHOD_GET, url, nullptr, flags);
}

// The engine's hook table -----------------------------------------------------

namespace {

LoadHandle AsHandle(intptr_t load) { return reinterpret_cast<LoadHandle>(load); }

int32_t ServiceInitRequest(void* context, LoadRequest* request, intptr_t flags, int32_t method,
                           StrAtom referer, StrAtom url, int32_t charset, intptr_t parent) {
  return Load_InitRequest(request, static_cast<LoaderContext*>(context),
                          static_cast<uint32_t>(flags), method, referer, url, charset,
                          AsHandle(parent));
}

int ServiceHasHandler(void* context, StrAtom url) {
  return Load_FindSchemeHandler(static_cast<LoaderContext*>(context), url, -1) != nullptr;
}

int32_t ServiceStart(void* context, LoadRequest* request, intptr_t* out_load) {
  LoadHandle handle = nullptr;
  int32_t result = Load_StartRequest(static_cast<LoaderContext*>(context), request, &handle);
  *out_load = reinterpret_cast<intptr_t>(handle);
  return result;
}

int32_t ServiceService(void* context, int32_t* out_waiting) {
  return Load_Service(static_cast<LoaderContext*>(context), out_waiting);
}

int ServiceLoadStatus(intptr_t load, LoadStatus* out) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return 0;
  // The error belongs to the shared job, while the flags are those of this handle.
  out->job_error = h->job->error;
  out->flags = h->flags;
  out->complete = Load_IsComplete(h);
  out->has_data = (h->job->flags & JOB_HAS_DATA) != 0;
  return 1;
}

void ServiceSetJobError(intptr_t load, int32_t error) {
  if (AsHandle(load) && AsHandle(load)->job) Load_SetJobError(AsHandle(load)->job, error);
}

void ServiceEndJob(intptr_t load) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return;
  // Ends the job as a normal completion: the body is closed first, and unlike closing a job this
  // neither marks it stopped nor calls the handler's abort.
  if (h->job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(h->job);
  h->job->flags |= JOB_COMPLETE;
}

int32_t ServiceWriteBody(intptr_t load, const char* bytes, int32_t length) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return LOAD_ERR_GENERIC;
  return Load_WriteWholeBody(h->job, bytes, length);
}

void ServiceSetContentType(intptr_t load, int32_t type) {
  if (AsHandle(load)) Load_SetContentType(AsHandle(load), type, 0);
}

void ServiceSetJobFlag(intptr_t load, uint32_t flag) {
  if (AsHandle(load) && AsHandle(load)->job) AsHandle(load)->job->flags |= flag;
}

void ServiceRetainPostBody(intptr_t body) {
  Http_RetainPostBody(reinterpret_cast<PostBody*>(body));
}

void ServiceSetResponseFlag(intptr_t load, uint32_t flag) {
  if (AsHandle(load) && AsHandle(load)->job) AsHandle(load)->job->response->flags |= flag;
}

}  // namespace

void Load_FillServices(LoaderServices* services, LoaderContext* context) {
  *services = LoaderServices{};
  services->context = context;
  services->init_request = ServiceInitRequest;
  services->has_scheme_handler = ServiceHasHandler;
  services->free_request = Load_FreeRequest;
  services->retain_post_body = ServiceRetainPostBody;
  services->start_request = ServiceStart;
  services->service = ServiceService;
  services->load_status = ServiceLoadStatus;
  services->set_job_error = ServiceSetJobError;
  services->end_job = ServiceEndJob;
  services->write_body = ServiceWriteBody;
  services->set_content_type = ServiceSetContentType;
  services->set_job_flag = ServiceSetJobFlag;
  services->set_response_flag = ServiceSetResponseFlag;
}
