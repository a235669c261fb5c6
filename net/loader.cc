/*
 * Turns requests for URLs into shared jobs, has a scheme handler fetch each job, and lets callers
 * read the answer through counted handles. A request is filled first and then started, which finds
 * a queued job to share or creates one; the job is queued, and repeated service calls poll it,
 * follow its redirects and park it once finished. Handlers write the body in begin, get space,
 * commit and end steps, and readers take it through a handle. The loader context holds the shared
 * state: the queue, whose active jobs lie before a boundary and parked ones after it, and a hash
 * index of queued jobs. Reference and abort counts on a job decide when it is stopped and when it
 * is freed.
 */
#include "net/loader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/bytes.h"
#include "crypto/cert_list.h"
#include "net/http_headers.h"
#include "net/job_table.h"
#include "net/mime.h"
#include "net/post_body.h"
#include "net/scheme.h"
#include "net/url.h"
#include "port/clock.h"

namespace {

// The queue array grows by this many slots whenever it is full, so sixteen insertions go by
// between two copies of it.
constexpr int32_t kQueueGrowth = 16;

// The null test lives here so that cleanup code can pass fields that were never filled.
void ReleaseAtom(StrAtom atom) {
  if (atom) Str_AtomRelease(atom);
}
void FreeBuf(MemHandle buf) {
  if (buf) Mem_FreeBuffer(buf);
}

// Reads one request word as a pointer or handle. No reference is taken, so the request still owns
// what the word points to, and the caller must name the type that was stored at that index.
template <typename T>
T Word(const LoadRequest* r, int32_t i) {
  return reinterpret_cast<T>(r->words[i]);
}
void SetWord(LoadRequest* r, int32_t i, intptr_t value) { r->words[i] = value; }

// Nothing-doing slots shared by every handler.
void NoAbort(intptr_t, SchemeHandler*) {}
void NoCommit(intptr_t, int, SchemeHandler*) {}
void NoPerLoad(intptr_t) {}
// Answers 0 and also stores 0 through the out pointer, so a caller that reads either one sees the
// same result.
int32_t NoCacheUse(SchemeHandler*, StrAtom, int32_t, PostBody*, uint32_t, int32_t, int32_t* out) {
  if (out) *out = 0;
  return 0;
}
void NoFlush(SchemeHandler*) {}

// Starts with one reference, which belongs to the caller. Lengths of -1 mean unknown, and type -2
// means that no type was set yet; Load_ReplaceJobResponse relies on that value to tell a typed
// response from an untyped one.
ResponseInfo* NewResponse(uint32_t flags) {
  auto* r = Load_NewRecord<ResponseInfo>();
  if (!r) return nullptr;
  r->flags = flags;
  r->ref_count = 1;
  r->total_length = -1;
  r->content_length = -1;
  r->type_id = -2;
  return r;
}

// A handle as Load_InitHandle leaves it.
LoadHandle NewHandle() {
  // The negative values switch the overrides off: a type_override or fixed_length of 0 or more
  // would take the place of what the job reports.
  auto* h = Load_NewRecord<LoadHandleRecord>();
  if (!h) return nullptr;
  h->type_override = -1;
  h->forced_charset = -2;
  h->fixed_length = -1;
  return h;
}

// Clearing the pointer at the end lets Load_GetDrmInfo ask the agent again later, and makes a
// second call do nothing.
void FreeDrmInfo(LoadHandle h) {
  if (!h->drm_info) return;
  if (h->drm_info->name) Str_AtomRelease(h->drm_info->name);
  if (h->drm_info->data) Mem_FreeBuffer(h->drm_info->data);
  Mem_Free(h->drm_info);
  h->drm_info = nullptr;
}

// Drops one reference and frees the buffers, the certificate list and the record when the last one
// goes. A null response is accepted.
void ReleaseResponse(ResponseInfo* r) {
  if (!r || --r->ref_count > 0) return;
  FreeBuf(r->body);
  FreeBuf(r->header_block);
  FreeBuf(r->etag);
  FreeBuf(r->last_modified);
  X509_FreeCertList(r->peer_certs);
  Load_FreeRecord(r);
}

// A handle for a request: its flags, a reference of its referer and a
// %-escaped copy of its fragment with the charset; 0 when out of memory.
LoadHandle HandleFromRequest(LoadRequest* request) {
  // The caller attaches the job afterwards. Until then the handle holds nothing but its own
  // strings, so releasing it touches no job.
  auto* handle = NewHandle();
  if (!handle) return nullptr;
  handle->flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  handle->fragment_charset = static_cast<int32_t>(request->words[LREQ_FRAGMENT_CHARSET]);
  if (auto referer = Word<StrAtom>(request, LREQ_REFERER)) handle->referer = Str_AtomAddRef(referer);
  bool fragment_ok = true;
  if (auto fragment = Word<StrBuf>(request, LREQ_FRAGMENT))
    fragment_ok = Load_SetHandleFragment(handle, static_cast<const char*>(*fragment),
                                         Str_BufLength(fragment), handle->fragment_charset);
  // A referer that was asked for but could not be referenced counts as a failure just like a
  // fragment that could not be copied. The half-filled handle goes through the normal release,
  // which skips the empty fields.
  if ((request->words[LREQ_REFERER] && !handle->referer) || !fragment_ok) {
    Load_ReleaseHandle(handle);
    return nullptr;
  }
  return handle;
}

// Gives -1 for a URL without a scheme. Load_FindSchemeHandler turns a negative id into "no
// handler", so callers need no separate test for that case.
int32_t SchemeIdOf(LoaderContext* context, StrAtom url) {
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  if (parts.scheme.length == 0) return -1;
  return Url_LookupScheme(context->scheme_registry, parts.scheme.text, parts.scheme.length);
}

// Queue ------------------------------------------------------------------

// The lookup key of the queue index.
struct JobKey {
  // The members are borrowed: a key is built on the stack for a single lookup and holds no
  // references.
  StrAtom url;
  int32_t method;
  const PostBody* body;
};

// The job's address serves as its stored key. The hash is therefore computed from the job's
// current URL, which must not change while the job is linked in the index.
uintptr_t IndexKeyOf(void* record) { return reinterpret_cast<uintptr_t>(record); }
uint32_t IndexHashStored(void*, uintptr_t stored) {
  return Str_AtomHash(reinterpret_cast<LoadJob*>(stored)->url);
}
uint32_t IndexHashLookup(uintptr_t lookup) {
  return Str_AtomHash(reinterpret_cast<const JobKey*>(lookup)->url);
}
// URLs are compared by atom identity, not by text. Two absent bodies match, an absent and a
// present one do not, and two present bodies are compared by their contents.
bool SameKey(const LoadJob* job, StrAtom url, int32_t method, const PostBody* body) {
  if (job->url != url || job->method != method) return false;
  if (!job->body || !body) return job->body == body;
  return Http_PostBodyEqual(job->body, body) != 0;
}
int IndexMatches(void*, uintptr_t stored, uintptr_t lookup, uint32_t) {
  const auto* key = reinterpret_cast<const JobKey*>(lookup);
  return SameKey(reinterpret_cast<LoadJob*>(stored), key->url, key->method, key->body);
}
// Index references are plain job addresses, so locking has nothing to pin and unlocking has
// nothing to undo.
void* IndexLock(void*, HashRef record) { return reinterpret_cast<void*>(record); }
void IndexUnlock(void*, HashRef) {}

// Links the job under its URL, method and body. A job without a URL, or one already marked as
// indexed, is left alone, so a job cannot be linked twice.
void IndexJob(LoadJob* job) {
  LoaderContext* c = job->loader;
  if ((job->sched_flags & JOB_SCHED_INDEXED) || !job->url) return;
  JobKey key{job->url, job->method, job->body};
  int32_t bucket = 0;
  // Called just for the bucket number. The result is ignored on purpose: jobs with equal keys may
  // stand side by side, for example a finished one next to its successor.
  Coll_HashFind(&c->index, reinterpret_cast<uintptr_t>(&key), &bucket);
  Coll_HashLinkAt(&c->index, reinterpret_cast<HashRef>(job), job, bucket);
  job->sched_flags |= JOB_SCHED_INDEXED;
}

// Must run before the job's URL changes, because the bucket is found by hashing that URL.
// FollowRedirect and Load_SetJobUrl both keep this order.
void UnindexJob(LoadJob* job) {
  if (!(job->sched_flags & JOB_SCHED_INDEXED)) return;
  Coll_HashRemove(&job->loader->index, reinterpret_cast<HashRef>(job));
  job->sched_flags &= ~JOB_SCHED_INDEXED;
}

// Inserts at an index from 0 to queue_count. When the larger array cannot be had, it returns 0 and
// the queue stays as it was, since the old array is deleted after the copy.
int QueueInsert(LoaderContext* c, int32_t at, LoadJob* job) {
  if (c->queue_count == c->queue_capacity) {
    int32_t capacity = c->queue_capacity + kQueueGrowth;
    auto** grown = new (std::nothrow) LoadJob*[capacity];
    if (!grown) return 0;
    // The first growth starts from a null queue with a count of 0, and the test keeps that null
    // pointer away from memcpy.
    if (c->queue_count) std::memcpy(grown, c->queue, sizeof(LoadJob*) * c->queue_count);
    delete[] c->queue;
    c->queue = grown;
    c->queue_capacity = capacity;
  }
  // Opens the gap by shifting the tail up one slot. With five jobs and at = 3, the two pointers in
  // slots 3 and 4 move to 4 and 5.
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

// Takes the job out of whichever part of the queue it stands in, and out of the index. A job that
// is not queued is ignored, so release code can call this without asking first.
void UnqueueJob(LoadJob* job) {
  LoaderContext* c = job->loader;
  if (!job->queued) return;
  int32_t i = QueueIndexOf(c, job);
  if (i >= 0) {
    std::memmove(c->queue + i, c->queue + i + 1, sizeof(LoadJob*) * (c->queue_count - i - 1));
    c->queue_count--;
    // The boundary moves down when the removed job stood before it. With a boundary of 3, removing
    // index 1 gives 2, while removing a parked job at index 4 leaves it at 3.
    if (i < c->boundary) c->boundary--;
  }
  // The counter covers parked jobs as well, because parking does not lower it; it is corrected
  // when the job leaves the queue.
  if (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) c->high_priority_count--;
  UnindexJob(job);
  job->queued = 0;
  job->parked = 0;
}

// Enters the job at the end of the active part.
int QueueActive(LoadJob* job) {
  // Inserting at the boundary moves the parked jobs up one slot, and raising the boundary then
  // takes the new job in. On failure nothing has been counted or indexed yet, so the caller may
  // close and free the job directly.
  LoaderContext* c = job->loader;
  if (!QueueInsert(c, c->boundary, job)) return 0;
  c->boundary++;
  if (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) c->high_priority_count++;
  IndexJob(job);
  job->queued = 1;
  job->parked = 0;
  return 1;
}

// Moves an active job to the end of the queue (the parked part).
void ParkJob(LoadJob* job) {
  // The number of queued jobs stays the same; one slot changes sides. With A and B active and C
  // parked, parking A gives B, C, A and the boundary drops from 2 to 1. The job also stays in the
  // index, which is why Load_FindQueuedJob has to skip finished jobs.
  LoaderContext* c = job->loader;
  int32_t i = QueueIndexOf(c, job);
  if (i < 0 || job->parked) return;
  std::memmove(c->queue + i, c->queue + i + 1, sizeof(LoadJob*) * (c->queue_count - i - 1));
  c->queue[c->queue_count - 1] = job;
  c->boundary--;
  job->parked = 1;
}

// Jobs -------------------------------------------------------------------

LoadJob* NewJob(LoaderContext* c, int32_t method, StrAtom url, StrAtom referer, uint32_t flags) {
  // Builds a job with one reference for the caller, its own references to URL and referer, and an
  // empty response. It is neither queued nor given a handler; that is left to the caller.
  auto* job = Load_NewRecord<LoadJob>();
  if (!job) return nullptr;
  job->response = NewResponse(0);
  if (!job->response) {
    Load_FreeRecord(job);
    return nullptr;
  }
  job->loader = c;
  // Status bits are masked out so that a request's flags cannot make a new job look finished or
  // failed.
  job->flags = flags & ~LOAD_STATUS_MASK;
  job->ref_count = 1;
  job->method = method;
  job->url = url ? Str_AtomAddRef(url) : nullptr;
  job->referer = referer ? Str_AtomAddRef(referer) : nullptr;
  job->origin = 1;
  job->state = JOB_STATE_UNSET;
  job->status_code = -1;
  // A negative window means the body buffer may grow freely; 0 or more would cap it in
  // Load_GetBodyWriteSpace.
  job->buffer_window = -1;
  return job;
}

// Releases what the job owns and nothing around it. A job with an open handler or a place in the
// queue must be taken through CloseHandler and UnqueueJob first, since both still read the job.
void FreeJob(LoadJob* job) {
  ReleaseAtom(job->url);
  ReleaseAtom(job->referer);
  ReleaseAtom(job->redirect_target);
  ReleaseAtom(job->first_url);
  if (job->body) Http_ReleasePostBody(job->body);
  FreeBuf(job->extra_headers);
  FreeBuf(job->server_challenge);
  FreeBuf(job->proxy_challenge);
  ReleaseResponse(job->response);
  Load_FreeRecord(job);
}

// Finds the handler and opens its per-load state. A scheme of -1 means that the id is taken from
// the job's URL. On failure the job carries an error as well, and its handler_state stays 0, so a
// later CloseHandler has nothing to close.
int32_t OpenJobHandler(LoadJob* job, int32_t scheme) {
  SchemeHandler* h = Load_FindSchemeHandler(job->loader, job->url, scheme);
  if (!h) {
    Load_SetJobError(job, LOAD_ERR_GENERIC);
    return LOAD_ERR_NOT_FOUND;
  }
  job->handler = h;
  // A state of 0 is how open reports failure, and it is treated as lack of memory.
  job->handler_state = h->open(h, job, job->flags);
  if (!job->handler_state) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

// Zeroing the state makes a second call harmless. It also marks the job as having nothing to poll,
// abort or commit, as the callers of those slots test for it.
void CloseHandler(LoadJob* job) {
  if (job->handler && job->handler_state) job->handler->close(job->handler_state, job, job->handler);
  job->handler_state = 0;
}

}  // namespace

// On success the caller owns one reference, whether the job was found or made. When a job is
// shared, the body and headers stay in the request; a new job takes them over.
int32_t Load_FindOrCreateJob(LoaderContext* c, LoadRequest* request, LoadJob** out) {
  int shareable = 0;
  uint32_t mode = 0;
  LoadJob* job = Load_FindQueuedJob(c, request, &shareable, &mode);
  if (job && shareable) {
    Load_RetainJob(job);
    *out = job;
    return LOAD_OK;
  }
  return Load_NewNetworkJob(c, request, out);
}

// Creates a job, opens its handler and queues it, in that order, so that Load_Service never meets
// a queued job from here without handler state. On failure whatever was built is undone and the
// out pointer stays null.
int32_t Load_NewNetworkJob(LoaderContext* c, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  uint32_t flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  int32_t method = static_cast<int32_t>(request->words[LREQ_METHOD]);
  StrAtom url = Load_RequestUrl(request);
  auto* body = Word<PostBody*>(request, LREQ_BODY);
  LoadJob* job = NewJob(c, method, url, Word<StrAtom>(request, LREQ_REFERER), flags);
  if (!job) return LOAD_ERR_NO_MEMORY;
  job->body = body;
  job->extra_headers = Word<StrBuf>(request, LREQ_EXTRA_HEADERS);
  // Body and extra headers have moved into the job. Clearing the words keeps Load_FreeRequest from
  // releasing them a second time, even when a later step fails and FreeJob disposes of them.
  SetWord(request, LREQ_BODY, 0);
  SetWord(request, LREQ_EXTRA_HEADERS, 0);
  job->state = JOB_STATE_OPENED;
  int32_t result = OpenJobHandler(job, static_cast<int32_t>(request->words[LREQ_SCHEME]));
  if (result != LOAD_OK) {
    FreeJob(job);
    return result;
  }
  if (!QueueActive(job)) {
    CloseHandler(job);
    FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  *out = job;
  return LOAD_OK;
}

namespace {

// Points the same job at its redirect target, so that handles holding it need no change. The
// target atom and the new response are made first, because a failure there must leave the queue,
// URL and old response untouched. After that the job leaves the queue, closes its old handler,
// opens one for the new URL and is queued again.
bool FollowRedirect(LoadJob* job) {
  if (!job->redirect_target) return false;
  StrAtom target = nullptr;
  // Job URLs are kept without the fragment, which belongs to the handles.
  int32_t result = Url_StripFragment(job->redirect_target, &target);
  ReleaseAtom(job->redirect_target);
  job->redirect_target = nullptr;
  if (result != URL_OK || !target) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return false;
  }
  // The new response inherits the old flags except the two that forbid storing, which described
  // the redirect answer alone.
  ResponseInfo* fresh = NewResponse(job->response->flags & ~(RESP_NO_CACHE | RESP_NO_STORE));
  if (!fresh) {
    ReleaseAtom(target);
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return false;
  }
  // Has to come before the URL is replaced: the index finds the job through the hash of its
  // current URL.
  UnqueueJob(job);
  // The first redirect moves the URL's reference into first_url; later ones drop the URL in
  // between. Going from A to B to C leaves first_url as A and url as C, with B released.
  if (job->first_url)
    ReleaseAtom(job->url);
  else
    job->first_url = job->url;
  job->url = target;
  CloseHandler(job);
  ReleaseResponse(job->response);
  job->response = fresh;
  // These bits described the answer that was just discarded. Left set, JOB_COMPLETE would keep
  // ServiceClass from polling the new address.
  job->flags &= ~(JOB_COMPLETE | JOB_HAS_DATA | JOB_TYPE_KNOWN);
  // At this point the job is already out of the queue, so on failure ServiceClass cancels it but
  // does not park it.
  if (OpenJobHandler(job, -1) != LOAD_OK) return false;
  // A redirect that leads back to the starting address leaves no separate original to remember.
  if (job->first_url == job->url) {
    ReleaseAtom(job->first_url);
    job->first_url = nullptr;
  }
  return QueueActive(job) != 0;
}

// Compares the bytes received so far with the limits set for the response's type. The maximum
// itself is allowed: with a limit of 1000, 1000 bytes pass and 1001 cancel the job.
void CheckSizeLimits(LoadJob* job) {
  LoaderContext* c = job->loader;
  for (int32_t i = 0; i < c->size_limit_count; i++) {
    const LoadSizeLimit& limit = c->size_limits[i];
    if (limit.type == job->response->type_id && limit.maximum < job->response->received) {
      Load_CancelJob(job);
      // Set after the cancel, so that this code stands whatever the handler's abort recorded. A
      // job that had already completed is not cancelled any more but still gets the error.
      Load_SetJobError(job, LOAD_ERR_SIZE_LIMIT);
    }
  }
}

// Makes one pass over the active jobs of one priority class and returns how many milliseconds may
// go by before the next pass. Unfinished network jobs are added to busy. Jobs may leave their slot
// during the pass, so the index moves on by what stands there afterwards.
int32_t ServiceClass(LoaderContext* c, int high, int32_t* busy) {
  int32_t r = LOAD_IDLE_MS;
  int32_t i = 0;
  while (i < c->boundary) {
    LoadJob* job = c->queue[i];
    if (((job->sched_flags & JOB_SCHED_HIGH_PRIORITY) != 0) != (high != 0)) {
      i++;
      continue;
    }
    // A job that is already complete, such as one cancelled since the last pass, is not polled
    // again. Starting from POLL_FINISHED sends it through the same parking steps.
    int32_t status = POLL_FINISHED;
    if (!(job->flags & JOB_COMPLETE) && job->handler_state) {
      int32_t next = LOAD_IDLE_MS;
      status = job->handler->poll(job->handler_state, job, &next);
      // The low bit of a poll status means done, and both low bits together mean done and failed.
      if (status & 1) job->flags |= JOB_COMPLETE;
      if ((status & 3) == 3) job->flags |= JOB_FAILED;
      if (status == POLL_PROGRESS || status == POLL_WAITING) {
        if (job->sched_flags & JOB_SCHED_NETWORK) ++*busy;
        // Progress asks for another pass at once. Waiting jobs merely shorten the delay: two of
        // them asking for 20 and 50 ms give 20.
        if (status == POLL_PROGRESS) r = 0;
        if (next < r) r = next;
      }
    }
    // Ends a body the handler left open, so that total_length is settled before the commit and the
    // empty-answer test below look at the response.
    if ((status & 1) && (job->flags & JOB_WRITE_OPEN)) Load_EndBodyWrite(job);
    // The type is worked out once, when the first data is there; JOB_TYPE_KNOWN keeps later passes
    // from doing it again.
    if ((job->flags & JOB_HAS_DATA) && !(job->flags & JOB_TYPE_KNOWN)) {
      Load_ResolveJobType(job);
      if (c->drm_agent && (job->flags & JOB_TYPE_KNOWN) && job->response->type_id >= 0 &&
          Mime_TestTypeFlags(c->mime_registry, job->response->type_id, MIME_CLASS_DRM))
        job->response->flags |= RESP_DRM;
    }
    if (job->flags & JOB_TYPE_KNOWN) CheckSizeLimits(job);
    // Remembered to find out afterwards whether the job kept its slot. If the one active job is
    // parked, queue[0] still holds it but the boundary has fallen to 0, so the test at the end of
    // the loop needs the boundary as well as the pointer.
    int32_t here = i;
    if ((status & 3) == POLL_REDIRECT) {
      if (!FollowRedirect(job)) {
        // Cancelling marks the job complete for its holders. It may have left the queue inside
        // FollowRedirect, hence the test before parking.
        Load_CancelJob(job);
        if (job->queued) ParkJob(job);
      } else {
        // The new address is fetched on the next pass, which must come at
        // once: nothing else may be due to wake the loader.
        r = 0;
      }
    } else if (status & 1) {
      ParkJob(job);
      // In mode 1 the handler commits right away. Otherwise the commit is put off and counted, and
      // under mode 2 Load_Service carries it out once no active job is left.
      if (c->completion_mode == 1) {
        if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 1, job->handler);
      } else {
        c->deferred_count++;
        job->response->flags |= RESP_COMMIT_DEFERRED;
      }
      // An error status with an empty body gives the reader nothing to show, so it becomes a load
      // error. A 404 with length 0 gets it; a 404 with a page of text, a 200 or a 304 does not,
      // and an error already set is kept.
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

// Parses the URL into the request's seven spans.
void StoreSpans(LoadRequest* request, StrAtom url, UrlParts* parts) {
  // Stores offsets into the URL text, not pointers, in pairs of start and length. The query is
  // entry 5, so it lies in words LREQ_SPANS + 10 and + 11. The spans must be stored again whenever
  // the URL text is replaced by a different one.
  const char* text = Str_AtomText(url);
  Url_Parse(text, Str_AtomLength(url), parts);
  const UrlSpan spans[7] = {parts->scheme, parts->host,  parts->port,    parts->path_and_query,
                            parts->path,   parts->query, parts->fragment};
  for (int32_t i = 0; i < 7; i++) {
    SetWord(request, LREQ_SPANS + 2 * i, spans[i].text - text);
    SetWord(request, LREQ_SPANS + 2 * i + 1, spans[i].length);
  }
}

// Returns a base name that cannot leave the folder it is saved in: the text
// after the last separator, with "..", colons and control bytes refused.
int32_t CopyBaseName(const char* text, int32_t length, StrBuf* out) {
  // Both slash kinds count as separators: for "a/b\c.txt" the copy starts at index 4 and gives
  // "c.txt".
  int32_t start = 0;
  for (int32_t i = 0; i < length; i++)
    if (text[i] == '/' || text[i] == '\\') start = i + 1;
  text += start;
  length -= start;
  // Text that ends in a separator has no name. LOAD_ERR_NOT_FOUND is used for refused names too,
  // because it lets Load_GetSuggestedFileName try its next source, while LOAD_ERR_NO_MEMORY ends
  // the search.
  if (length == 0) return LOAD_ERR_NOT_FOUND;
  if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.'))
    return LOAD_ERR_NOT_FOUND;
  for (int32_t i = 0; i < length; i++) {
    // The unsigned cast matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and wrongly refuse names in other alphabets.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || byte == ':') return LOAD_ERR_NOT_FOUND;
  }
  StrBuf buf = Str_BufFromBytes(text, length);
  if (!buf) return LOAD_ERR_NO_MEMORY;
  *out = buf;
  return LOAD_OK;
}

// Takes the text after the last slash of the path, without the query. From "/a/b%20c.txt" the
// slash at index 2 leaves nine characters, which unescape to "b c.txt". A path that ends in a
// slash gives LOAD_ERR_NOT_FOUND.
int32_t NameFromUrl(StrAtom url, StrBuf* out) {
  if (!url) return LOAD_ERR_NOT_FOUND;
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  const char* path = parts.path.text;
  int32_t length = parts.path.length;
  int32_t slash = -1;
  for (int32_t i = 0; i < length; i++)
    if (path[i] == '/') slash = i;
  if (length == 0 || slash < 0) return LOAD_ERR_NOT_FOUND;
  // The name is %-unescaped before it is checked, so that "%2F" or "%2E%2E"
  // cannot smuggle a separator or a parent name through.
  int32_t name_length = length - slash - 1;
  char* name = new (std::nothrow) char[name_length + 1];
  if (!name) return LOAD_ERR_NO_MEMORY;
  int32_t n = Url_Unescape(name, path + slash + 1, name_length);
  int32_t result = CopyBaseName(name, n, out);
  delete[] name;
  return result;
}

}  // namespace

void Load_InitHandlerRecord(SchemeHandler* handler, intptr_t context, intptr_t registry) {
  *handler = SchemeHandler{};
  // These slots get do-nothing functions so that callers can use them without a null test. The
  // slots open, close and poll stay null and must be filled before a job uses the handler;
  // wake_time may stay null, as Load_Service tests it.
  handler->abort = NoAbort;
  handler->commit = NoCommit;
  handler->per_load = NoPerLoad;
  handler->decide_cache_use = NoCacheUse;
  handler->flush = NoFlush;
  handler->context = context;
  handler->scheme_registry = registry;
}

// Context ----------------------------------------------------------------

int Load_InitLoader(LoaderContext* c, intptr_t host_callback, intptr_t host_word,
                    MimeRegistry* mimes, SchemeRegistry* schemes) {
  *c = LoaderContext{};
  // A scheme of -1 marks a free slot in the handler table. Zeroing alone would not do, since 0
  // could be taken for a scheme id.
  for (auto& entry : c->handlers) entry.scheme = -1;
  c->root_handle = Load_NewRecord<LoadHandleRecord>();
  if (!c->root_handle) return 0;
  c->root_handle->type_override = -1;
  c->root_handle->forced_charset = -2;
  c->root_handle->fixed_length = -1;
  c->default_cache_mode = LOAD_CACHE_NORMAL;
  // Mode 2 puts commits off until the queue has no active jobs; see ServiceClass and Load_Service.
  c->completion_mode = 2;
  c->host_callback = host_callback;
  c->host_word = host_word;
  c->mime_registry = mimes;
  c->scheme_registry = schemes;
  c->redirect_limit = LOAD_REDIRECT_LIMIT;
  c->referer_filter = Load_DefaultRefererFilter;
  // Values below 1 mean no limit to Load_CountRetry. For redirect_limit it is a negative value
  // that lifts the limit.
  c->server_auth_limit = -1;
  c->proxy_auth_limit = -1;
  // The index links jobs through their own index_link member and uses the bucket array inside the
  // context, so indexing a job needs no memory of its own. Jobs also point back to the context,
  // which therefore has to stay where it is while they live.
  Coll_HashInit(&c->index, LOAD_QUEUE_BUCKETS, static_cast<int32_t>(offsetof(LoadJob, index_link)),
                nullptr, nullptr, IndexKeyOf, IndexHashStored, IndexHashLookup, IndexMatches,
                IndexLock, IndexUnlock, c->index_buckets);
  return 1;
}

// Frees the context's own arrays and the root handle. Jobs that are still queued are not freed
// here; they belong to whoever holds references to them.
void Load_TermLoader(LoaderContext* c) {
  if (c->root_handle) Load_FreeRecord(c->root_handle);
  delete[] c->size_limits;
  delete[] c->queue;
  c->root_handle = nullptr;
  c->size_limits = nullptr;
  c->queue = nullptr;
  c->queue_count = c->queue_capacity = c->boundary = 0;
}

// Uses the first slot that is free or already has this scheme, and returns 0 when the table offers
// neither. The pointer alone is stored, so the handler must outlive its registration.
int Load_RegisterSchemeHandler(LoaderContext* c, int32_t scheme, SchemeHandler* handler) {
  for (auto& entry : c->handlers) {
    if (entry.scheme == -1 || entry.scheme == scheme) {
      entry.scheme = scheme;
      entry.handler = handler;
      return 1;
    }
  }
  return 0;
}

// Stops new lookups from finding the handler. Jobs opened earlier keep their own pointer to it and
// go on calling it until they are closed.
void Load_UnregisterSchemeHandler(LoaderContext* c, int32_t scheme) {
  for (auto& entry : c->handlers) {
    if (entry.scheme == scheme) {
      entry.scheme = -1;
      entry.handler = nullptr;
      return;
    }
  }
}

// Both -1 and -2 mean that the scheme is read from the URL; other negative ids find nothing. The
// URL may be null when the scheme id is given, as Load_Service does for HTTP.
SchemeHandler* Load_FindSchemeHandler(LoaderContext* c, StrAtom url, int32_t scheme) {
  if (scheme == -1 || scheme == -2) scheme = SchemeIdOf(c, url);
  if (scheme < 0) return nullptr;
  for (auto& entry : c->handlers)
    if (entry.scheme == scheme) return entry.handler;
  return nullptr;
}

// Sets the largest body size for a content type, which CheckSizeLimits enforces. A known type is
// changed in place; a new one needs an array one entry longer. If that fails the old limits stay
// in force and 0 is returned.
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

// The loader's heartbeat: the host calls it again after the returned number of milliseconds. While
// jobs are active it polls them, high priority first. With none active it carries out deferred
// commits and flushes the handlers.
int32_t Load_Service(LoaderContext* c, int32_t* out_busy) {
  int32_t busy = 0;
  int32_t t = LOAD_IDLE_MS;
  SchemeHandler* http = Load_FindSchemeHandler(c, nullptr, SCHEME_HTTP);
  if (http && http->wake_time) t = http->wake_time(http);
  if (c->boundary > 0) {
    if (c->high_priority_count > 0) t = ServiceClass(c, 1, &busy);
    int32_t normal = ServiceClass(c, 0, &busy);
    if (normal < t) t = normal;
  } else {
    if (c->completion_mode == 2) {
      // Jobs with a deferred commit are parked, so the search starts at the boundary and ends
      // early once the counter reaches 0.
      for (int32_t i = c->boundary; i < c->queue_count && c->deferred_count > 0; i++) {
        LoadJob* job = c->queue[i];
        if (!(job->response->flags & RESP_COMMIT_DEFERRED)) continue;
        if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 1, job->handler);
        // Flag and counter change together. Load_ReleaseJob lowers the counter for a job that
        // still has the flag, so leaving it set would count the job down twice.
        job->response->flags &= ~RESP_COMMIT_DEFERRED;
        c->deferred_count--;
      }
    }
    for (auto& entry : c->handlers)
      if (entry.scheme != -1 && entry.handler) entry.handler->flush(entry.handler);
  }
  if (out_busy) *out_busy = busy;
  return t;
}

// Requests ---------------------------------------------------------------

int32_t Load_InitRequest(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                         int32_t method, StrAtom referer, StrAtom url, int32_t fragment_charset,
                         LoadHandle parent) {
  *request = LoadRequest{};
  // The request gets its own reference to the URL and referer and its own clone of the parent, so
  // the caller keeps what it passed in.
  SetWord(request, LREQ_LOADER, reinterpret_cast<intptr_t>(loader));
  SetWord(request, LREQ_METHOD, method);
  SetWord(request, LREQ_FRAGMENT_CHARSET, fragment_charset);
  // The caller's values for these two bits are discarded; the loader's settings alone decide them.
  flags &= ~(LOAD_FLAG_NO_COOKIE | LOAD_FLAG_NO_REFERER);
  if (loader->request_bits & LOAD_REQUEST_NO_COOKIE) flags |= LOAD_FLAG_NO_COOKIE;
  if (loader->request_bits & LOAD_REQUEST_NO_REFERER) flags |= LOAD_FLAG_NO_REFERER;
  SetWord(request, LREQ_FLAGS, flags);
  if (parent) {
    // The clone holds the parent's job and group too, so the request stays usable if the caller
    // releases the parent. Nothing else is owned yet at this point, which is why a failure returns
    // without freeing the request.
    LoadHandle clone = Load_CloneHandle(parent);
    if (!clone) return LOAD_ERR_NO_MEMORY;
    SetWord(request, LREQ_PARENT, reinterpret_cast<intptr_t>(clone));
  }
  const char* text = Str_AtomText(url);
  UrlParts parts;
  // Measured on the full URL. If the fragment is cut off below, the offsets of the parts before it
  // still fit, because the shortened URL is a prefix of the full one.
  StoreSpans(request, url, &parts);
  int32_t scheme = parts.scheme.length
                       ? Url_LookupScheme(loader->scheme_registry, parts.scheme.text,
                                          parts.scheme.length)
                       : -1;
  SetWord(request, LREQ_SCHEME, scheme);
  uint32_t scheme_flags = 0;
  if (scheme >= 0) Url_GetSchemeInfo(loader->scheme_registry, scheme, &scheme_flags, nullptr);
  StrAtom own_url = nullptr;
  // Schemes without URL_SCHEME_SPLIT_FRAGMENT keep the fragment as part of the URL, so it takes
  // part in the job lookup.
  if (parts.fragment.length > 0 && (scheme_flags & URL_SCHEME_SPLIT_FRAGMENT)) {
    own_url = Str_AtomFromBytes(text, static_cast<int32_t>(parts.fragment.text - text));
    StrBuf fragment = Str_BufFromBytes(parts.fragment.text, parts.fragment.length);
    SetWord(request, LREQ_FRAGMENT, reinterpret_cast<intptr_t>(fragment));
    if (!fragment) {
      // Dropping the URL lets the common check further down report the missing fragment as lack of
      // memory.
      ReleaseAtom(own_url);
      own_url = nullptr;
    }
  } else {
    own_url = Str_AtomAddRef(url);
  }
  SetWord(request, LREQ_URL, reinterpret_cast<intptr_t>(own_url));
  if (referer) SetWord(request, LREQ_REFERER, reinterpret_cast<intptr_t>(Str_AtomAddRef(referer)));
  if (!own_url || (referer && !request->words[LREQ_REFERER])) {
    Load_FreeRequest(request);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

// Releases what the request owns and clears those words, so calling it twice does no harm. Words
// that moved into a job are already 0 and are skipped. The other words, such as flags and method,
// keep their values.
void Load_FreeRequest(LoadRequest* request) {
  ReleaseAtom(Word<StrAtom>(request, LREQ_URL));
  FreeBuf(Word<StrBuf>(request, LREQ_FRAGMENT));
  ReleaseAtom(Word<StrAtom>(request, LREQ_REFERER));
  if (auto* body = Word<PostBody*>(request, LREQ_BODY)) Http_ReleasePostBody(body);
  FreeBuf(Word<StrBuf>(request, LREQ_EXTRA_HEADERS));
  if (auto parent = Word<LoadHandle>(request, LREQ_PARENT)) Load_ReleaseHandle(parent);
  for (int32_t i : {LREQ_URL, LREQ_FRAGMENT, LREQ_REFERER, LREQ_BODY, LREQ_EXTRA_HEADERS,
                    LREQ_PARENT})
    SetWord(request, i, 0);
}

// Appends one "Name: value" line to the request's extra headers. With a negative name_length, name
// is not a pointer but a numeric header id that is looked up in the header table. It returns 0
// when the line is refused or memory runs out.
int Load_AddRequestHeader(LoadRequest* request, const char* name, int32_t name_length,
                          const char* value, int32_t value_length) {
  // A missing value with a positive length adds no line, yet counts as success.
  if (!value && value_length > 0) return 1;
  const char* name_text = name;
  bool add_colon = false;
  if (name_length < 0) {
    name_text = Http_HeaderName(static_cast<int32_t>(reinterpret_cast<intptr_t>(name)));
    if (!name_text) return 0;
    name_length = static_cast<int32_t>(std::strlen(name_text));
  } else {
    // Spaces and control bytes are trimmed from both ends of the name, and a colon is added if it
    // lacks one. " X-A " with the value "1" becomes the line "X-A: 1" followed by CR LF.
    while (name_length > 0 && static_cast<unsigned char>(*name_text) <= ' ') {
      name_text++;
      name_length--;
    }
    while (name_length > 0 && static_cast<unsigned char>(name_text[name_length - 1]) <= ' ')
      name_length--;
    add_colon = name_length == 0 || name_text[name_length - 1] != ':';
  }
  // A value may not end the line early and start a header of its own.
  for (int32_t i = 0; i < value_length; i++)
    if (value[i] == '\r' || value[i] == '\n') return 0;
  for (int32_t i = 0; i < name_length; i++)
    if (name_text[i] == '\r' || name_text[i] == '\n') return 0;
  auto buf = Word<StrBuf>(request, LREQ_EXTRA_HEADERS);
  bool made = false;
  if (!buf) {
    buf = Str_BufFromCStr("");
    if (!buf) return 0;
    made = true;
  }
  // The old length is noted before appending, so that a line that fails halfway can be taken back.
  int32_t before = Str_BufLength(buf);
  bool ok = Str_BufAppendBytes(buf, name_text, name_length) &&
            (!add_colon || Str_BufAppendBytes(buf, ":", 1)) && Str_BufAppendBytes(buf, " ", 1) &&
            (value_length <= 0 || Str_BufAppendBytes(buf, value, value_length)) &&
            Str_BufAppendBytes(buf, "\r\n", 2);
  // A partial line must not stay behind. A buffer made here is freed, as the request does not know
  // of it yet; an existing one is cut back to its former length.
  if (!ok) {
    if (made) {
      FreeBuf(buf);
    } else {
      Str_BufAssignBytes(buf, static_cast<const char*>(*buf), before);
    }
    return 0;
  }
  SetWord(request, LREQ_EXTRA_HEADERS, reinterpret_cast<intptr_t>(buf));
  return 1;
}

// Loads ------------------------------------------------------------------

int32_t Load_StartRequest(LoaderContext* c, LoadRequest* request, LoadHandle* out) {
  *out = nullptr;
  // Settles the cache mode first. A request that asks for its parent's mode takes it, or 0 without
  // a parent; 0 then becomes the loader's default, and a default of LOAD_CACHE_ONLY overrules the
  // rest. The result is written back to the request, so that handle and job see the same mode.
  uint32_t flags = static_cast<uint32_t>(request->words[LREQ_FLAGS]);
  uint32_t mode = flags & LOAD_CACHE_MASK;
  auto parent = Word<LoadHandle>(request, LREQ_PARENT);
  if (mode == LOAD_CACHE_AS_PARENT && parent) mode = parent->flags & LOAD_CACHE_MASK;
  else if (mode == LOAD_CACHE_AS_PARENT) mode = 0;
  if (mode == 0 || c->default_cache_mode == LOAD_CACHE_ONLY) mode = c->default_cache_mode;
  flags = (flags & ~LOAD_CACHE_MASK) | mode;
  SetWord(request, LREQ_FLAGS, flags);

  // A parent in a content group means the group is asked first. LOAD_ERR_NOT_FOUND says that the
  // group does not have the content, and the normal path goes on; other results, errors included,
  // are final.
  if (parent && parent->group) {
    int32_t result = Load_StartInGroup(parent->group, request, 0, out);
    if (result != LOAD_ERR_NOT_FOUND) return result;
  }

  // Made before the job, so that running out of memory here leaves no job started without a
  // holder.
  auto* handle = HandleFromRequest(request);
  if (!handle) return LOAD_ERR_NO_MEMORY;
  LoadJob* job = nullptr;
  int32_t result = c->job_hook ? c->job_hook->start(c->job_hook, request, &job)
                               : Load_FindOrCreateJob(c, request, &job);
  // A hook that reports success without a job would leave a handle with nothing behind it, so this
  // is turned into an error.
  if (result == LOAD_OK && !job) result = LOAD_ERR_GENERIC;
  if (result != LOAD_OK) {
    Load_ReleaseHandle(handle);
    return result;
  }
  // The reference that came with the job now belongs to the handle; it is not retained again.
  handle->job = job;
  *out = handle;
  return LOAD_OK;
}

// Passes on whether this handle already counted as aborted, so that it is not counted twice. The
// job goes before the group, because a group job's handler state points to the group and may need
// it while closing.
void Load_ReleaseHandle(LoadHandle handle) {
  if (!handle) return;
  if (handle->job) Load_ReleaseJob(handle->job, (handle->own_flags & LOAD_HANDLE_ABORTED) != 0);
  ReleaseAtom(handle->referer);
  FreeBuf(handle->fragment);
  if (handle->group) Load_ReleaseGroup(handle->group);
  FreeDrmInfo(handle);
  Load_FreeRecord(handle);
}

// Copies the record whole and then replaces the members that must not be shared. The clone gets
// its own referer reference, fragment copy, group reference and job reference, and it starts
// without DRM data, which Load_GetDrmInfo can fetch anew.
LoadHandle Load_CloneHandle(LoadHandle handle) {
  auto* clone = Load_NewRecord<LoadHandleRecord>();
  if (!clone) return nullptr;
  MemHandle self = clone->self;
  *clone = *handle;
  // The struct copy overwrote the clone's self with the original's. It must name the clone's own
  // memory block, so the saved value goes back.
  clone->self = self;
  clone->drm_info = nullptr;
  clone->referer = handle->referer ? Str_AtomAddRef(handle->referer) : nullptr;
  clone->fragment = handle->fragment ? Str_BufDuplicate(handle->fragment) : nullptr;
  // Stays null until the other copies have succeeded. Otherwise the failure path below would
  // release a job reference that was never taken.
  clone->job = nullptr;
  if (clone->group) Load_RetainGroup(clone->group);
  if ((handle->referer && !clone->referer) || (handle->fragment && !clone->fragment)) {
    Load_ReleaseHandle(clone);
    return nullptr;
  }
  clone->job = handle->job;
  if (clone->job) {
    Load_RetainJob(clone->job);
    // The clone inherits the aborted mark through the copy, so the job must count one more aborted
    // holder to match.
    if (clone->own_flags & LOAD_HANDLE_ABORTED) clone->job->abort_count++;
  }
  return clone;
}

// Withdraws this handle's interest alone. The job stops when as many aborts are counted as there
// are references, and the mark in own_flags keeps a handle from counting more than once.
void Load_Abort(LoadHandle handle) {
  if (!handle->job || (handle->own_flags & LOAD_HANDLE_ABORTED)) return;
  if (handle->job->flags & JOB_COMPLETE) return;
  Load_CountAbort(handle->job);
  handle->own_flags |= LOAD_HANDLE_ABORTED;
}

// Stops the job for everyone who holds it, unlike Load_Abort, which speaks for a single handle.
void Load_StopJob(LoadHandle handle) {
  if (handle->job && !(handle->job->flags & JOB_COMPLETE)) Load_CancelJob(handle->job);
}

int Load_IsComplete(LoadHandle handle) {
  // A handle with a fixed length has its own completeness, whatever its job is doing.
  if (handle->fixed_length >= 0) return handle->fixed_complete != 0;
  return handle->job && (handle->job->flags & JOB_COMPLETE) != 0;
}

int Load_ServerOutOfReach(LoadHandle handle) {
  const LoadJob* job = handle ? handle->job : nullptr;
  if (!job || (job->flags & (JOB_COMPLETE | JOB_FAILED)) || job->unreached_since == 0) return 0;
  // The tick difference is taken as a signed 32-bit number, so that it still comes out right when
  // a 32-bit counter wraps: from 4294967290 to 10 it is 16.
  return int32_t(Port_GetEngineTicks() - job->unreached_since) >= LOAD_REACH_HOLD_MS ? 1 : 0;
}

// A ref is a smaller hold on a job than a handle: it keeps the flags, type override, referer and
// job, but no fragment or group. The job is retained last, so that the failure path has just the
// record to free.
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
  if (ref->job) Load_RetainJob(ref->job);
  *out = ref;
  return LOAD_OK;
}

// Dresses a ref up as a handle in memory the caller provides, for functions that take handles. The
// view borrows the ref's job and referer without counting them, so it must not go to
// Load_ReleaseHandle nor be used after the ref is gone.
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
  // A ref has no aborted mark, so its departure is counted as an abort now.
  if (ref->job) Load_ReleaseJob(ref->job, 0);
  ReleaseAtom(ref->referer);
  Load_FreeRecord(ref);
}

// Unlike Load_GetContentType, this ignores the override until the job's own type is known, and
// reports -2 until then.
int32_t Load_GetRefContentType(const LoadRef* ref) {
  if (!ref->job || !(ref->job->flags & JOB_TYPE_KNOWN)) return -2;
  return ref->type_override >= 0 ? ref->type_override : ref->job->response->type_id;
}

// Jobs -------------------------------------------------------------------

void Load_SetJobPriority(LoadJob* job, int on) {
  // The loader's counter includes queued jobs alone. For a job not yet queued just the flag
  // changes, and QueueActive counts it later.
  bool was = (job->sched_flags & JOB_SCHED_HIGH_PRIORITY) != 0;
  if (was == (on != 0)) return;
  job->sched_flags ^= JOB_SCHED_HIGH_PRIORITY;
  if (job->queued) job->loader->high_priority_count += on ? 1 : -1;
}

void Load_ClearPriorityClass(LoaderContext* c) {
  for (int32_t i = 0; i < c->queue_count; i++) Load_SetJobPriority(c->queue[i], 0);
}

int32_t Load_RetainJob(LoadJob* job) { return ++job->ref_count; }

// Gives up one reference, where aborted says whether the holder was already counted by
// Load_CountAbort. With two holders and no aborts, the first to leave raises abort_count to 1 and
// then both counts drop by one, so the job runs on. Had the other one aborted before, the count
// would reach 2 and the job would close. The last release frees the job.
int32_t Load_ReleaseJob(LoadJob* job, int aborted) {
  if (!aborted) Load_CountAbort(job);
  if (job->ref_count > 1) {
    job->ref_count--;
    if (job->abort_count > 0) job->abort_count--;
    return job->ref_count;
  }
  // Teardown order: abort while the handler state exists, leave the queue and index while the URL
  // is still there, close the handler, then free the memory.
  Load_CloseJob(job);
  UnqueueJob(job);
  // The job will not get its deferred commit any more, so it must not stay in the counter that
  // Load_Service works off.
  if (job->response->flags & RESP_COMMIT_DEFERRED) job->loader->deferred_count--;
  CloseHandler(job);
  FreeJob(job);
  return 0;
}

// When no interested holder is left the job is closed. The count is then set to ref_count, so it
// cannot run past the number of references.
void Load_CountAbort(LoadJob* job) {
  job->abort_count++;
  if (job->abort_count >= job->ref_count) {
    Load_CloseJob(job);
    job->abort_count = job->ref_count;
  }
}

// Ends a running job early and does nothing to one that is complete. JOB_STOPPED tells it apart
// from a load that finished by itself.
void Load_CloseJob(LoadJob* job) {
  if (job->flags & JOB_COMPLETE) return;
  // The flags are set before the handler is called, so a nested call from its abort returns at
  // once.
  job->flags |= JOB_COMPLETE | JOB_STOPPED;
  if (job->handler && job->handler_state) job->handler->abort(job->handler_state, job->handler);
  if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
}

void Load_CancelJob(LoadJob* job) {
  if (job->flags & JOB_COMPLETE) return;
  // Counts all holders as aborted in one step, since the job ends for each of them.
  job->abort_count = job->ref_count;
  Load_CloseJob(job);
}

// A code of 0 clears the stored error but leaves JOB_FAILED as it was.
void Load_SetJobError(LoadJob* job, int32_t code) {
  job->error = code;
  if (code) job->flags |= JOB_FAILED;
}

void Load_SetJobFlags(LoadJob* job, uint32_t bits, int set) {
  if (set) job->flags |= bits;
  else job->flags &= ~bits;
}

// Notes where the job should go next. FollowRedirect uses it when the handler's poll returns
// POLL_REDIRECT; a null URL withdraws the target.
void Load_SetJobRedirect(LoadJob* job, StrAtom url) {
  ReleaseAtom(job->redirect_target);
  job->redirect_target = url ? Str_AtomAddRef(url) : nullptr;
}

// Counts the redirect and tells whether it is still allowed; acting on the answer is up to the
// caller. With a limit of 5 the fifth redirect gets 1 and the sixth gets 0. A negative limit
// allows them without end.
int Load_CountRedirect(LoadJob* job) {
  job->redirect_count++;
  return job->loader->redirect_limit < 0 || job->redirect_count <= job->loader->redirect_limit;
}

// Body writes --------------------------------------------------------------

void Load_BeginBodyWrite(LoadJob* job, int32_t expected) {
  // Opens the body for writing, with expected as the announced length or -1 when unknown. It may
  // be called again after Load_EndBodyWrite to add to the body that is already there.
  ResponseInfo* r = job->response;
  // If no date has been set, the current time stands in, so a response with a body has one to
  // report.
  if (r->date.days == 0 && r->date.milliseconds == 0) Time_Now(&r->date);
  // A length of 0 or more comes from an earlier write phase, so the new part is added and received
  // is kept. After 300 bytes, another 200 expected give 500; an unknown addition makes the total
  // unknown.
  if (r->total_length >= 0) {
    r->total_length = expected < 0 ? -1 : r->total_length + expected;
  } else {
    r->total_length = expected;
    r->content_length = expected;
    r->received = 0;
  }
  job->flags |= JOB_WRITE_OPEN;
}

// Grown by the writer's chunk alone, a body that cannot grow where it lies
// is copied whole at every chunk: a long body costs the square of its
// length. An eighth of what is held more keeps the copies linear.
int32_t Load_GrownBufferSize(int32_t used, int32_t wanted) {
  // With 8000 bytes held and 1000 more wanted, this asks for 9000 bytes and a slack of 1000.
  return Mem_SizeWithSlack(used + wanted, used / 8);
}

// A body whose length was announced grows towards the rest of it by as much
// as it holds (memory allowing), never past it: a 500 KB page is copied
// twice instead of some ten times, and each copy first touches fresh pages.
// A server that announces more than it sends gets at most twice what it sent.
int32_t Load_GrownBodySize(const ResponseInfo* r, int32_t used, int32_t wanted) {
  // Picks the smaller of two sizes: the whole rest of the announced body, or a step that about
  // doubles what is held. With 100000 announced and 20000 held the step wins; with 60000 held
  // doubling would overshoot, and the buffer gets exactly 100000.
  const int32_t grown = Load_GrownBufferSize(used, wanted);
  if (r->content_length < 0 || r->content_length <= r->received) return grown;
  // Works from what is still to come, because the reader may have consumed part of the body. With
  // 50000 announced, 30000 received and 10000 still held, 30000 bytes are enough. The 64-bit sum
  // cannot overflow for 32-bit inputs.
  const int64_t whole = int64_t(used) + (int64_t(r->content_length) - r->received);
  if (whole < int64_t(used) + wanted) return grown;  // more comes than was announced
  const int32_t doubled = Mem_SizeWithSlack(used + wanted, used);
  const int32_t step = doubled > grown ? doubled : grown;
  return whole < step ? int32_t(whole) : step;
}

// Returns where the next bytes go and how many fit. Whenever a body buffer exists it is left
// locked, even if null is returned, because the Load_CommitBodyWrite that must follow unlocks it.
char* Load_GetBodyWriteSpace(LoadJob* job, int32_t wanted, int32_t* out_space) {
  ResponseInfo* r = job->response;
  *out_space = 0;
  if (!r->body) {
    int32_t size = wanted;
    // The first buffer already reserves the announced length, up to LOAD_FIRST_WRITE_MAX, so a
    // short body fits without growing and a huge announcement does not claim its full size at
    // once.
    if (r->content_length >= 0) {
      int32_t reserve = r->content_length < LOAD_FIRST_WRITE_MAX ? r->content_length
                                                                 : LOAD_FIRST_WRITE_MAX;
      if (reserve > size) size = reserve;
    }
    if (size < 1) size = 1;
    r->body = Mem_NewBuffer(size);
    if (!r->body) return nullptr;
    *out_space = size;
    return static_cast<char*>(Mem_LockBuffer(r->body));
  }
  // Consumed bytes have been moved out of the buffer, so the write position is the unread length
  // and not the total received.
  int32_t used = r->received - job->consumed;
  // With a window the buffer has a fixed size. A window of 4096 with 1000 unread bytes offers
  // 3096; a full window or one of size 0 gives null, and the writer has to wait until the reader
  // consumes something.
  if (job->buffer_window >= 0) {
    if (job->buffer_window == 0 || used >= job->buffer_window) {
      Mem_LockBuffer(r->body);
      return nullptr;
    }
    if (Mem_BufferSize(r->body) != job->buffer_window &&
        !Mem_ResizeBuffer(r->body, job->buffer_window)) {
      Mem_LockBuffer(r->body);
      return nullptr;
    }
    *out_space = job->buffer_window - used;
    return static_cast<char*>(Mem_LockBuffer(r->body)) + used;
  }
  if (Mem_BufferSize(r->body) < used + wanted &&
      !Mem_ResizeBuffer(r->body, Load_GrownBodySize(r, used, wanted))) {
    Mem_LockBuffer(r->body);
    return nullptr;
  }
  *out_space = Mem_BufferSize(r->body) - used;
  return static_cast<char*>(Mem_LockBuffer(r->body)) + used;
}

// Closes the pair opened by Load_GetBodyWriteSpace. It has to be called after a null result or an
// unused space too, with written as 0, so that the lock is taken off.
void Load_CommitBodyWrite(LoadJob* job, int32_t written) {
  ResponseInfo* r = job->response;
  if (r->body) Mem_UnlockBuffer(r->body);
  if (written > 0) {
    r->received += written;
    job->flags |= JOB_HAS_DATA;
  }
}

// Fixes the total at what really arrived, whatever was announced, and trims the buffer to the
// unread bytes. One byte stays as a minimum, and a larger window keeps its size.
void Load_EndBodyWrite(LoadJob* job) {
  ResponseInfo* r = job->response;
  r->total_length = r->received;
  if (r->body) {
    int32_t used = r->received - job->consumed;
    int32_t size = used > 0 ? used : 1;
    if (job->buffer_window > size) size = job->buffer_window;
    Mem_ResizeBuffer(r->body, size);
    // Set even for an empty body as long as a buffer exists, because ServiceClass waits for this
    // flag before it works out the type.
    job->flags |= JOB_HAS_DATA;
  }
  job->flags &= ~JOB_WRITE_OPEN;
}

// Runs the full write sequence for a body that is complete in memory. One byte of space is
// requested for an empty body too, so that a buffer exists. If space is short nothing is copied,
// but commit and end still run to unlock and close the body.
int32_t Load_WriteWholeBody(LoadJob* job, const char* bytes, int32_t length) {
  Load_BeginBodyWrite(job, length);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, length > 0 ? length : 1, &space);
  int32_t written = 0;
  if (at && space >= length) {
    if (length > 0) std::memcpy(at, bytes, length);
    written = length;
  }
  Load_CommitBodyWrite(job, written);
  Load_EndBodyWrite(job);
  if (written != length || (!at && length > 0)) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return LOAD_ERR_NO_MEMORY;
  }
  return LOAD_OK;
}

// Reading ----------------------------------------------------------------

// The unwrapped content a DRM agent gave the handle, or null.
namespace {
// A record without data, such as the one Load_GetDrmInfo may leave behind when there is no agent,
// does not count as unwrapped content.
const DrmInfo* Unwrapped(LoadHandle h) {
  return h->drm_info && h->drm_info->data ? h->drm_info : nullptr;
}
}  // namespace

// Unwrapped DRM content hides the job's body. The buffer is borrowed: its owner may resize or free
// it later.
MemHandle Load_GetDataBuffer(LoadHandle h) {
  if (const DrmInfo* drm = Unwrapped(h)) return drm->data;
  return h->job ? h->job->response->body : nullptr;
}

// A fixed length on the handle comes first, then the unwrapped content, then the job.
int32_t Load_GetReceivedLength(LoadHandle h) {
  if (h->fixed_length >= 0) return h->fixed_length;
  if (const DrmInfo* drm = Unwrapped(h)) return drm->received;
  return h->job ? h->job->response->received : 0;
}

int32_t Load_GetTotalLength(LoadHandle h) {
  // While the fixed part is incomplete its length is not the total, so the question passes on to
  // the DRM data or the job.
  if (h->fixed_length >= 0 && h->fixed_complete) return h->fixed_length;
  if (const DrmInfo* drm = Unwrapped(h)) return drm->total_length;
  return h->job ? h->job->response->total_length : -1;
}

int32_t Load_GetUnreadLength(LoadHandle h) {
  // Load_ConsumeData works on the job's body and leaves the unwrapped data alone, so here
  // everything received is still unread.
  if (const DrmInfo* drm = Unwrapped(h)) return drm->received;
  return h->job ? h->job->response->received - h->job->consumed : 0;
}

// Removes up to n bytes from the front of the unread data and returns how many went. With 1000
// received and 200 consumed, taking 300 moves the last 500 bytes to the front and raises consumed
// to 500. The job itself changes, so other handles on it lose these bytes too.
int32_t Load_ConsumeData(LoadHandle h, int32_t n) {
  LoadJob* job = h->job;
  if (!job || n < 1) return 0;
  // Commits with 0, where finished jobs commit with 1, before the buffer stops holding the
  // complete body.
  if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
  int32_t unread = job->response->received - job->consumed;
  if (n > unread) n = unread;
  MemHandle body = job->response->body;
  if (!body || n <= 0) return 0;
  char* bytes = static_cast<char*>(Mem_LockBuffer(body));
  std::memmove(bytes, bytes + n, unread - n);
  Mem_UnlockBuffer(body);
  job->consumed += n;
  // A windowed buffer keeps its size, as the freed room is what the writer is waiting for;
  // otherwise it shrinks to the unread rest.
  if (job->buffer_window < 0) Mem_ResizeBuffer(body, unread - n > 0 ? unread - n : 1);
  return n;
}

// Sets the capacity of the body buffer. A negative size lets it grow freely again, and 0 stops
// further writes into an existing buffer without resizing it. As in Load_ConsumeData, the handler
// is first committed with 0.
void Load_SetBufferWindow(LoadHandle h, int32_t size) {
  LoadJob* job = h->job;
  if (!job) return;
  if (job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
  job->buffer_window = size;
  if (job->response->body && size > 0) Mem_ResizeBuffer(job->response->body, size);
}

// The handle's override wins over the type found inside DRM content, which wins over the
// response's type. Negative values in the first two mean unset.
int32_t Load_GetContentType(LoadHandle h) {
  if (h->type_override >= 0) return h->type_override;
  if (h->drm_info && h->drm_info->inner_type >= 0) return h->drm_info->inner_type;
  return h->job ? h->job->response->type_id : -1;
}

void Load_SetContentType(LoadHandle h, int32_t type, int handle_only) {
  if (handle_only || !h->job) {
    h->type_override = type;
    return;
  }
  // Changes the type for everyone who holds the job, and marking it known keeps ServiceClass from
  // replacing it later. An override already in the handle still takes precedence there.
  h->job->response->type_id = type;
  h->job->flags |= JOB_TYPE_KNOWN;
}

int32_t Load_GetError(LoadHandle h) { return h->job ? h->job->error : 0; }

// Reads the type from the stored header block and gives -1, also as the charset, if the block or
// header is missing or cannot be parsed.
int32_t Load_GetHeaderContentType(LoadJob* job, int32_t* out_charset) {
  if (out_charset) *out_charset = -1;
  StrBuf block = job->response->header_block;
  if (!block) return -1;
  HttpSpan span{static_cast<const char*>(*block), Str_BufLength(block)};
  if (!Http_FindHeader(&span, "Content-Type", 0)) return -1;
  int32_t type = -1;
  int32_t charset = -1;
  if (!Mime_ParseContentType(job->loader->mime_registry, span.data, span.length, &type, &charset))
    return -1;
  if (out_charset) *out_charset = charset;
  return type;
}

// Tries the Content-Disposition name first when mode asks for it, then the URL. The low two bits
// of mode pick the URL source: 0 means none, 2 means the address before redirects, and the others
// mean the current one. The caller owns the returned buffer.
int32_t Load_GetSuggestedFileName(LoadJob* job, StrBuf* out, uint32_t mode) {
  *out = nullptr;
  if ((mode & LOAD_NAME_DISPOSITION) && job->response->header_block) {
    StrBuf block = job->response->header_block;
    HttpSpan span{static_cast<const char*>(*block), Str_BufLength(block)};
    int attachment = 0;
    if (Http_FindHeader(&span, "Content-Disposition", 0) &&
        Http_ParseContentDisposition(&span, &attachment) && span.length > 0) {
      int32_t result = CopyBaseName(span.data, span.length, out);
      // A name that is missing or refused falls through to the URL; success and lack of memory
      // both end the search.
      if (result != LOAD_ERR_NOT_FOUND) return result;
    }
  }
  if ((mode & 3) == 0) return LOAD_ERR_NOT_FOUND;
  StrAtom first = job->first_url ? job->first_url : job->url;
  int32_t result = NameFromUrl((mode & 3) == 2 ? first : job->url, out);
  // With LOAD_NAME_FIRST_URL, a current URL without a usable name gives way to the one the job
  // started from.
  if (result == LOAD_ERR_NOT_FOUND && (mode & LOAD_NAME_FIRST_URL))
    result = NameFromUrl(first, out);
  return result;
}

StrAtom Load_GetFullUrlWithCharset(LoadHandle h, int32_t* out_charset) {
  if (out_charset) *out_charset = h->fragment_charset;
  return Load_GetFullUrl(h);
}

// Joins the job's URL and the handle's unescaped fragment into a new atom, or returns another
// reference to the job's URL if there is no fragment. Either way the caller must release the
// result, and null means no URL or no memory.
StrAtom Load_GetFullUrl(LoadHandle h) {
  if (!h->job || !h->job->url) return nullptr;
  if (!h->fragment) return Str_AtomAddRef(h->job->url);
  StrBuf text = Str_BufFromBytes(Str_AtomText(h->job->url), Str_AtomLength(h->job->url));
  if (!text) return nullptr;
  StrBuf fragment = Load_GetFragmentDecoded(h);
  StrAtom full = nullptr;
  if (fragment && Str_BufAppendBuf(text, fragment)) full = Str_AtomFromBuf(text);
  FreeBuf(fragment);
  FreeBuf(text);
  return full;
}

// Runs the loader's filter over the stored referer and returns null when none may be sent. The
// filter gets the kind of load as well, so a filter set by the host can decide by it.
StrAtom Load_GetJobReferer(LoadJob* job) {
  if (!job->referer || (job->flags & LOAD_FLAG_NO_REFERER)) return nullptr;
  return job->loader->referer_filter(job->loader, job->url, job->referer,
                                     job->flags & LOAD_KIND_MASK);
}

// Does the same as Load_GetJobReferer, but with the handle's own referer and flags. A shared job
// keeps just the referer of the request that created it, so the two may differ.
StrAtom Load_CallSchemeFamilyHook(LoadHandle h) {
  if (!h || !h->job || !h->referer || (h->flags & LOAD_FLAG_NO_REFERER)) return nullptr;
  LoaderContext* c = h->job->loader;
  return c->referer_filter(c, h->job->url, h->referer, h->flags & LOAD_KIND_MASK);
}

StrAtom Load_DefaultRefererFilter(LoaderContext* c, StrAtom url, StrAtom referer,
                                  uint32_t /*load_kind*/) {
  if (!referer) return nullptr;
  int32_t from = SchemeIdOf(c, referer);
  int32_t to = SchemeIdOf(c, url);
  // An HTTP page may send its address on to a target of whatever scheme, an HTTPS page to HTTPS
  // targets alone, and pages of other schemes not at all. Going from https to http thus yields
  // null.
  if (from != SCHEME_HTTP && !(from == SCHEME_HTTPS && to == SCHEME_HTTPS)) return nullptr;
  // A Referer never carries credentials or the fragment of the page.
  StrAtom without_fragment = nullptr;
  // The two stripping steps each produce a new atom. The one in between is released, and the final
  // one passes to the caller.
  if (Url_StripFragment(referer, &without_fragment) != URL_OK || !without_fragment) return nullptr;
  StrAtom clean = nullptr;
  int32_t result = Url_StripUserInfo(without_fragment, &clean);
  ReleaseAtom(without_fragment);
  return result == URL_OK ? clean : nullptr;
}

// Content groups -----------------------------------------------------------

void Load_RetainGroup(ContentGroup* group) { group->ref_count++; }

void Load_ReleaseGroup(ContentGroup* group) {
  // The class supplied the group, so its destroy slot also decides how the memory is freed.
  if (--group->ref_count == 0) group->klass->destroy(group);
}

// Starts a handle on a job from a content group, either a given table entry or whatever the class
// finds for the request. The new handle keeps the group alive with a reference of its own.
int32_t Load_StartInGroup(ContentGroup* group, LoadRequest* request, CellRef entry,
                          LoadHandle* out) {
  *out = nullptr;
  LoadJob* job = nullptr;
  if (entry) {
    job = Load_GetJobTableJob(group, entry);
    if (!job) return LOAD_ERR_NOT_FOUND;
    // The table lends its job, so a reference is taken here. The find_job path takes none, because
    // the slot hands one over with the job.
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
  // Without a request the handle takes the job's load flags, minus the bits that describe the
  // job's progress.
  if (!request) handle->flags = job->flags & ~LOAD_STATUS_MASK;
  handle->job = job;
  handle->group = group;
  Load_RetainGroup(group);
  *out = handle;
  return LOAD_OK;
}

ResponseInfo* Load_NewResponse() {
  return NewResponse(0);
}

ResponseInfo* Load_RetainResponse(ResponseInfo* response) {
  if (response) ++response->ref_count;
  return response;
}

void Load_ReleaseResponse(ResponseInfo* response) {
  ReleaseResponse(response);
}

// Puts another response into the job, and the caller keeps its own reference to it. The new one is
// retained before the old one is released, so passing the response already in place works. The
// flags are brought up to date for a response that arrives filled.
void Load_ReplaceJobResponse(LoadJob* job, ResponseInfo* response) {
  Load_RetainResponse(response);
  ReleaseResponse(job->response);
  job->response = response;
  if (response->body) job->flags |= JOB_HAS_DATA;
  if (response->type_id != -2) job->flags |= JOB_TYPE_KNOWN;
}

namespace {

constexpr int32_t kGroupWaitMs = 20;

// The group handler's per-load state.
struct GroupJobState {
  SchemeHandler* handler;
  intptr_t reserved;     // 0
  ContentGroup* group;   // filled by Load_NewGroupJob
  MemHandle self;        // the movable block holding this state
};

// The open slot has no parameter for the group, so the state starts without one and
// Load_NewGroupJob fills it in. GroupPoll reports LOAD_ERR_GENERIC if that has not happened.
intptr_t GroupOpen(SchemeHandler* handler, LoadJob*, uint32_t) {
  auto* s = Load_NewRecord<GroupJobState>();
  if (!s) return 0;
  s->handler = handler;
  return reinterpret_cast<intptr_t>(s);
}

void GroupClose(intptr_t state, LoadJob*, SchemeHandler*) {
  Load_FreeRecord(reinterpret_cast<GroupJobState*>(state));
}

// Lets the group's class produce the content and translates its result into a poll status. A
// fill_job that returns LOAD_OK must set JOB_COMPLETE itself when it is done; until then the job
// counts as progressing and is polled again at once.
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
  return (job->flags & JOB_COMPLETE) ? POLL_FINISHED : POLL_PROGRESS;
}

}  // namespace

// The creator owns the first reference and gives it up through Load_ReleaseGroup.
void Load_InitGroup(ContentGroup* group, const ContentGroupClass* klass) {
  group->klass = klass;
  group->ref_count = 1;
}

void Load_FiniGroupClass(ContentGroupClass*) {}

void Load_InitGroupClass(ContentGroupClass* klass, LoaderContext* loader, SchemeHandler* handler) {
  *klass = ContentGroupClass{};
  klass->loader = loader;
  klass->kind = -1;
  klass->handler = handler;
}

// Takes the default slots first and then sets the three that have no default. In the reverse order
// the defaults would wipe them out.
void Load_InitGroupHandler(SchemeHandler* handler, intptr_t context, intptr_t registry) {
  Load_InitHandlerRecord(handler, context, registry);
  handler->open = GroupOpen;
  handler->close = GroupClose;
  handler->poll = GroupPoll;
}

// Makes a job whose content comes from a group and not from a scheme handler. It is queued so that
// Load_Service polls it, but kept out of the index. The request may be null, which gives a plain
// GET without flags or referer.
int32_t Load_NewGroupJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  const ContentGroupClass* klass = group->klass;
  LoaderContext* c = klass->loader;
  StrAtom url = request ? Load_RequestUrl(request) : nullptr;
  StrAtom empty = nullptr;
  if (!url) {
    empty = Str_AtomFromCStr("");
    if (!empty) return LOAD_ERR_NO_MEMORY;
    url = empty;
  }
  uint32_t flags = request ? static_cast<uint32_t>(request->words[LREQ_FLAGS]) : 0;
  int32_t method = request ? static_cast<int32_t>(request->words[LREQ_METHOD]) : LOAD_METHOD_GET;
  LoadJob* job = NewJob(c, method, url, request ? Word<StrAtom>(request, LREQ_REFERER) : nullptr, flags);
  // NewJob took its own reference, so this one can go whether or not the job was made.
  ReleaseAtom(empty);
  if (!job || !job->url) {
    if (job) FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  if (request) {
    // The body moves into the job; extra header lines mean nothing here.
    job->body = Word<PostBody*>(request, LREQ_BODY);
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
  // The state has the GroupJobState layout just when GroupOpen made it. A class may name a handler
  // with another open slot, and then the cast would write into foreign memory. No reference to the
  // group is taken here.
  if (h->open == GroupOpen) reinterpret_cast<GroupJobState*>(job->handler_state)->group = group;
  if (!QueueActive(job)) {
    CloseHandler(job);
    FreeJob(job);
    return LOAD_ERR_NO_MEMORY;
  }
  UnindexJob(job);  // no other request ever shares it
  *out = job;
  return LOAD_OK;
}

int Load_HandleInGroup(LoadHandle handle, const ContentGroup* group) {
  return handle && group && handle->group == group;
}

void Load_InitStateSaver(GroupStateSaver* saver, intptr_t klass) {
  *saver = GroupStateSaver{};
  saver->klass = klass;
}

// Saving is optional for a class: without a saver or its save slot the answer is LOAD_ERR_REFUSED,
// while a null result from save counts as lack of memory.
int32_t Load_SaveGroupState(ContentGroup* group, intptr_t argument, GroupState** out) {
  *out = nullptr;
  GroupStateSaver* saver = group->klass->state_saver;
  if (!saver || !saver->save) return LOAD_ERR_REFUSED;
  *out = saver->save(saver, group, argument);
  return *out ? LOAD_OK : LOAD_ERR_NO_MEMORY;
}

int32_t Load_RestoreGroupFromState(GroupState* state, intptr_t argument, ContentGroup** out) {
  *out = nullptr;
  if (!state->klass->restore) return LOAD_ERR_REFUSED;
  *out = state->klass->restore(state, argument);
  return *out ? LOAD_OK : LOAD_ERR_NO_MEMORY;
}

// The same state is equal to itself without asking its class. Different states need the same class
// and a compare slot; without one they count as different.
int Load_GroupStateEqual(const GroupState* a, const GroupState* b) {
  if (a == b) return 1;
  if (!a || !b || a->klass != b->klass || !a->klass->compare) return 0;
  return a->klass->compare(a, b) != 0;
}

void Load_RetainGroupState(GroupState* state) { state->ref_count++; }

void Load_ReleaseGroupState(GroupState* state) {
  if (state && --state->ref_count == 0) state->klass->destroy(state);
}

// The job has no handler and no place in the queue, so Load_Service does not touch it. The caller
// owns its single reference.
LoadJob* Load_NewDetachedJob(LoaderContext* loader, StrAtom url, uint32_t flags) {
  return NewJob(loader, LOAD_METHOD_GET, url, nullptr, flags);
}

// Memory documents -------------------------------------------------------

int32_t Load_NewMemoryHandle(LoaderContext* c, StrAtom url, int32_t type, int32_t forced_charset,
                             uint32_t flags, LoadHandle* out) {
  *out = nullptr;
  // Memory documents are not fetched, so the cache mode is forced to a fixed value in both handle
  // and job. The job stays out of the queue: its body comes from Load_AppendMemoryData, and
  // Load_FinishMemoryData completes it.
  flags = (flags & ~LOAD_CACHE_MASK) | LOAD_CACHE_NETWORK;
  auto* handle = NewHandle();
  if (!handle) return LOAD_ERR_NO_MEMORY;
  handle->flags = flags;
  handle->forced_charset = forced_charset;
  LoadJob* job = NewJob(c, LOAD_METHOD_GET, url, nullptr, flags);
  if (!job || (url && !job->url)) {
    if (job) FreeJob(job);
    // The job is not attached yet and the handle owns nothing else, so freeing the bare record is
    // enough.
    Load_FreeRecord(handle);
    return LOAD_ERR_NO_MEMORY;
  }
  job->state = JOB_STATE_NO_NETWORK;
  job->response->type_id = type;
  Load_BeginBodyWrite(job, -1);
  handle->job = job;
  *out = handle;
  return LOAD_OK;
}

int Load_AppendMemoryData(LoadHandle h, const char* bytes, int32_t length) {
  LoadJob* job = h->job;
  // A type given at creation is announced with the first data; a negative one stays open.
  if (job->response->type_id >= 0) job->flags |= JOB_TYPE_KNOWN;
  // Reopens a body that was already ended. The bytes received so far are kept, so the new text
  // goes behind them.
  if (!(job->flags & JOB_WRITE_OPEN)) Load_BeginBodyWrite(job, -1);
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, length, &space);
  if (!at || space < length) {
    // The buffer may be locked even though no space came back, so an empty commit has to undo that
    // before the error is set.
    Load_CommitBodyWrite(job, 0);
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return 0;
  }
  if (length > 0) std::memcpy(at, bytes, length);
  Load_CommitBodyWrite(job, length);
  return 1;
}

void Load_FinishMemoryData(LoadHandle h) {
  if (h->job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(h->job);
  h->job->flags |= JOB_COMPLETE;
}

// More request operations ----------------------------------------------------

int32_t Load_InitRequestFromHandle(LoadRequest* request, uint32_t flags, LoadHandle handle) {
  *request = LoadRequest{};
  // Builds a request that repeats the handle's load: same URL, method, referer and charset, with
  // the handle as parent. Without a job and URL there is nothing to repeat, and the request stays
  // zeroed.
  LoadJob* job = handle ? handle->job : nullptr;
  if (!job || !job->url) return LOAD_ERR_NOT_FOUND;
  int32_t result = Load_InitRequest(request, job->loader, flags, job->method, handle->referer,
                                    job->url, handle->fragment_charset, handle);
  if (result != LOAD_OK) return result;
  // The fragment usually lives in the handle and not in the job's URL, so it is copied over unless
  // Load_InitRequest already split one off.
  if (handle->fragment && !request->words[LREQ_FRAGMENT]) {
    StrBuf fragment = Str_BufDuplicate(handle->fragment);
    if (!fragment) {
      Load_FreeRequest(request);
      return LOAD_ERR_NO_MEMORY;
    }
    SetWord(request, LREQ_FRAGMENT, reinterpret_cast<intptr_t>(fragment));
  }
  // The body is shared by reference, not copied.
  if (job->body) Load_SetRequestBody(request, job->body);
  return LOAD_OK;
}

int32_t Load_InitRequestRelative(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                                 int32_t method, StrAtom referer, StrAtom base, const char* text,
                                 int32_t length, int32_t fragment_charset, LoadHandle parent) {
  *request = LoadRequest{};
  // Resolves the text against the base and then follows the normal path. The request was zeroed
  // first, so freeing it after a failed resolve finds nothing to release.
  StrAtom url = nullptr;
  int32_t scheme = -1;
  int32_t result = Url_ResolveRelative(base, text, length, loader->scheme_registry, &url, &scheme);
  if (result != URL_OK) return result;
  if (!url) return LOAD_ERR_NO_MEMORY;
  result = Load_InitRequest(request, loader, flags, method, referer, url, fragment_charset, parent);
  ReleaseAtom(url);
  return result;
}

// Exchanges the query of the request's URL. The new URL is built in full before the old one is
// released, so on failure the request is unchanged.
int Load_SetRequestQuery(LoadRequest* request, const char* text, int32_t length) {
  StrBuf query = Str_BufFromBytes(text, length > 0 ? length : 0);
  if (!query) return 0;
  auto url = Word<StrAtom>(request, LREQ_URL);
  StrAtom replaced = url ? Url_ReplaceQuery(url, query, 0) : nullptr;
  FreeBuf(query);
  if (!replaced) return 0;
  ReleaseAtom(url);
  SetWord(request, LREQ_URL, reinterpret_cast<intptr_t>(replaced));
  UrlParts parts;
  // The parts have moved within the new text, so the stored offsets must be computed again.
  StoreSpans(request, replaced, &parts);
  return 1;
}

// The request takes a reference of its own and the caller keeps its one. Retaining before the
// release makes setting the same body again harmless.
int Load_SetRequestBody(LoadRequest* request, PostBody* body) {
  if (!body) return 0;
  Http_RetainPostBody(body);
  if (auto* old = Word<PostBody*>(request, LREQ_BODY)) Http_ReleasePostBody(old);
  SetWord(request, LREQ_BODY, reinterpret_cast<intptr_t>(body));
  return 1;
}

// Wraps raw bytes in a post body. Three content types have an encoding of their own and must match
// as a whole, so "text/plain; charset=utf-8" matches none of them and is sent as a header line.
int Load_SetRequestRawBody(LoadRequest* request, const char* content_type, const char* data,
                           int32_t length) {
  uint32_t encoding = 0;
  int32_t type_length = content_type ? static_cast<int32_t>(std::strlen(content_type)) : 0;
  if (Str_SpanEqualsCStrNoCase(content_type, type_length, "application/x-www-form-urlencoded"))
    encoding = POST_URL_ENCODED;
  else if (Str_SpanEqualsCStrNoCase(content_type, type_length, "text/plain"))
    encoding = POST_TEXT_PLAIN;
  else if (Str_SpanEqualsCStrNoCase(content_type, type_length, "multipart/form-data"))
    encoding = POST_MULTIPART;
  PostBody* body = Http_NewPostBody(POST_KIND_RAW, encoding);
  if (!body) return 0;
  int ok = Http_SetPostData(body, data, length > 0 ? length : 0) == 0;
  // A type the body encodings do not name travels as a header line of its own.
  if (ok && encoding == 0 && type_length > 0)
    ok = Load_AddRequestHeader(request, "Content-Type", 12, content_type, type_length);
  if (ok) ok = Load_SetRequestBody(request, body);
  // The request holds its own reference by now, so the one from creation is dropped on success and
  // failure alike.
  Http_ReleasePostBody(body);
  return ok;
}

// Passes ownership on by copying the words and clearing the source. The destination is overwritten
// without being released, so it must not own anything beforehand.
void Load_MoveRequest(LoadRequest* destination, LoadRequest* source) {
  *destination = *source;
  *source = LoadRequest{};
}

namespace {

bool SameAtomOrBothAbsent(StrAtom a, StrAtom b) {
  if (!a || !b) return a == b;
  return Url_Equal(a, b, 63) != 0;
}

}  // namespace

// Compares scheme, URL and method in any case, and the body for POST requests. The mask adds
// further checks: 1 for the referer, 2 for the extra headers and 4 for the extra word.
int Load_RequestsEqual(const LoadRequest* a, const LoadRequest* b, uint32_t mask) {
  if (a->words[LREQ_SCHEME] != b->words[LREQ_SCHEME]) return 0;
  auto url_a = Word<StrAtom>(a, LREQ_URL);
  auto url_b = Word<StrAtom>(b, LREQ_URL);
  if (!url_a || !url_b || !Url_Equal(url_a, url_b, 63)) return 0;
  if (a->words[LREQ_METHOD] != b->words[LREQ_METHOD]) return 0;
  if (a->words[LREQ_METHOD] == LOAD_METHOD_POST) {
    auto* body_a = Word<PostBody*>(a, LREQ_BODY);
    auto* body_b = Word<PostBody*>(b, LREQ_BODY);
    if ((!body_a || !body_b) ? body_a != body_b : !Http_PostBodyEqual(body_a, body_b)) return 0;
  }
  if ((mask & 1) && !SameAtomOrBothAbsent(Word<StrAtom>(a, LREQ_REFERER), Word<StrAtom>(b, LREQ_REFERER)))
    return 0;
  if (mask & 2) {
    auto ha = Word<StrBuf>(a, LREQ_EXTRA_HEADERS);
    auto hb = Word<StrBuf>(b, LREQ_EXTRA_HEADERS);
    // No header buffer and an empty one count as different. Two buffers are compared byte by byte,
    // so the same headers in another order do not match.
    if (!ha || !hb) {
      if (ha != hb) return 0;
    } else if (Str_BufLength(ha) != Str_BufLength(hb) ||
               std::memcmp(*ha, *hb, Str_BufLength(ha)) != 0) {
      return 0;
    }
  }
  if ((mask & 4) && a->words[LREQ_EXTRA_WORD] != b->words[LREQ_EXTRA_WORD]) return 0;
  return 1;
}

// Function and context are both required; if one is missing, the record is left as it was. The
// user word may be 0.
int Load_InitCallbackRecord(LoadCallbackRecord* record, intptr_t function, intptr_t context,
                            intptr_t user) {
  if (!function || !context) return 0;
  *record = LoadCallbackRecord{function, context, user};
  return 1;
}

// More job operations ------------------------------------------------------------

LoadJob* Load_FindQueuedJob(LoaderContext* c, const LoadRequest* request, int* shareable,
                            uint32_t* cache_mode) {
  // Looks for a running job with the same URL, method and body. The shareable result depends on
  // the request alone: a GET whose cache mode does not demand the network. It is set even when no
  // job is found, so callers must test both.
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
  // Again called just for the bucket. The chain is then walked by hand and may contain jobs whose
  // keys differ but share the bucket, so each one is compared in full.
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

// Polls one job outside the queue pass. Redirects, size limits and parking are not dealt with
// here; for a queued job, the next ServiceClass pass sees JOB_COMPLETE and parks it.
int32_t Load_PollHandle(LoadHandle h, int32_t* out_next_ms) {
  *out_next_ms = LOAD_IDLE_MS;
  LoadJob* job = h->job;
  if (!job || (job->flags & JOB_COMPLETE) || !job->handler_state) return POLL_FINISHED;
  int32_t status = job->handler->poll(job->handler_state, job, out_next_ms);
  if (status & 1) job->flags |= JOB_COMPLETE;
  if ((status & 3) == 3) job->flags |= JOB_FAILED;
  return status;
}

// Counts an authentication attempt and tells whether it is still within the limit: with a limit of
// 2 the third attempt gets 0. Proxy and server have separate counters.
int Load_CountRetry(LoadJob* job, int proxy) {
  int32_t limit = proxy ? job->loader->proxy_auth_limit : job->loader->server_auth_limit;
  uint8_t& count = proxy ? job->proxy_auth_count : job->server_auth_count;
  // The counter is one byte and stops at 255. Wrapping to 0 would make an exhausted limit look
  // fresh.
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
  // Priority takes the detour through Load_SetJobPriority because the loader's counter has to
  // follow the flag.
  if (bits & JOB_SCHED_HIGH_PRIORITY) {
    Load_SetJobPriority(job, set);
    bits &= ~JOB_SCHED_HIGH_PRIORITY;
  }
  bits &= ~JOB_SCHED_INDEXED;  // the queue's own mark
  if (set) job->sched_flags |= bits;
  else job->sched_flags &= ~bits;
}

// Returns the cache bits that differ from before, so 0 means the mode was already set.
uint32_t Load_SetJobCacheMode(LoadJob* job, uint32_t mode) {
  uint32_t before = job->flags;
  job->flags = (job->flags & ~LOAD_CACHE_MASK) | (mode & LOAD_CACHE_MASK);
  return (before ^ job->flags) & LOAD_CACHE_MASK;
}

int Load_SetJobUrl(LoadJob* job, StrAtom url) {
  if (!url) return 0;
  bool indexed = (job->sched_flags & JOB_SCHED_INDEXED) != 0;
  // The job leaves the index under the old URL and returns under the new one, but just if it was
  // indexed: a group job must stay out.
  UnindexJob(job);
  StrAtom old = job->url;
  // The new reference is taken before the old one is dropped, so setting the URL the job already
  // has is harmless.
  job->url = Str_AtomAddRef(url);
  ReleaseAtom(old);
  if (indexed) IndexJob(job);
  return 1;
}

// Changes the URL but remembers the original. Going from A to B stores A in first_url; going back
// to A drops it again, since current and original are then the same.
int Load_SetJobUrlKeepOriginal(LoadJob* job, StrAtom url) {
  if (!url) return 0;
  if (!job->first_url) {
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

// Makes a job that is finished and failed from the start, for callers that need a handle on
// something even though the load could not begin. The request keeps its body and headers.
LoadJob* Load_NewFailedJob(LoaderContext* c, LoadRequest* request) {
  StrAtom url = request ? Load_RequestUrl(request) : nullptr;
  uint32_t flags = request ? static_cast<uint32_t>(request->words[LREQ_FLAGS]) : 0;
  int32_t method = request ? static_cast<int32_t>(request->words[LREQ_METHOD]) : LOAD_METHOD_GET;
  LoadJob* job = NewJob(c, method, url, request ? Word<StrAtom>(request, LREQ_REFERER) : nullptr,
                        flags);
  if (!job) return nullptr;
  // One byte of buffer gives readers something to lock; received stays 0, so no content is
  // reported.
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

// Response fields ----------------------------------------------------------------

int32_t Load_GetHeaderCharset(LoadJob* job) {
  int32_t charset = -1;
  // The type is not needed here. The call leaves -1 in charset when the header is missing or
  // unreadable.
  Load_GetHeaderContentType(job, &charset);
  return charset;
}

// Copies the new block before freeing the old one, so on failure the response keeps its headers.
// Null bytes remove the block.
int Load_SetHeaderBlock(LoadJob* job, const char* bytes, int32_t length) {
  StrBuf block = nullptr;
  if (bytes) {
    block = Str_BufFromBytes(bytes, length > 0 ? length : 0);
    if (!block) return 0;
  }
  FreeBuf(job->response->header_block);
  job->response->header_block = block;
  return 1;
}

void Load_SetResponseFlags(ResponseInfo* r, uint32_t bits, int set) {
  if (set) r->flags |= bits;
  else r->flags &= ~bits;
}

// Without a time the previous expiry value stays in place; Load_GetResponseExpiry hands it out for
// kind 1 alone.
void Load_SetResponseExpiry(ResponseInfo* r, int32_t kind, const TimeValue* time) {
  r->expiry_kind = kind;
  if (time) r->expiry = *time;
}

// Handle getters and setters -----------------------------------------------------

int32_t Load_GetJobState(LoadHandle h) { return h->job ? h->job->state : JOB_STATE_UNSET; }
int32_t Load_GetStatusCode(LoadHandle h) { return h->job ? h->job->status_code : -1; }
int Load_IsStopped(LoadHandle h) { return h->job && (h->job->flags & JOB_STOPPED); }
int Load_IsFailed(LoadHandle h) { return h->job && (h->job->flags & JOB_FAILED); }
int Load_IsFinishedOk(LoadHandle h) {
  // Tests the three bits together: complete must be set while failed and stopped must both be
  // clear.
  return h->job && (h->job->flags & (JOB_COMPLETE | JOB_FAILED | JOB_STOPPED)) == JOB_COMPLETE;
}
uint32_t Load_GetLoadKind(LoadHandle h) { return h->job ? h->job->flags & LOAD_KIND_MASK : 0; }
int Load_IsHttps(LoadHandle h) { return h->job && h->job->url && Url_IsHttps(h->job->url); }

int Load_HasPeerCertChain(LoadHandle h) {
  return h->job && h->job->response && h->job->response->peer_certs;
}

const CertList* Load_GetPeerCertChain(LoadHandle h) {
  return h->job && h->job->response ? h->job->response->peer_certs : nullptr;
}

// Gives 0 when both parts are zero, which is how a date that was never set looks.
int Load_GetResponseDate(LoadHandle h, TimeValue* out) {
  *out = TimeValue{};
  if (!h->job) return 0;
  *out = h->job->response->date;
  return out->days != 0 || out->milliseconds != 0;
}

int32_t Load_GetResponseExpiry(LoadHandle h, TimeValue* out) {
  *out = TimeValue{};
  if (!h->job || !h->job->response) return 0;
  const ResponseInfo* r = h->job->response;
  if (r->expiry_kind == 1) *out = r->expiry;
  return r->expiry_kind;
}

// The block is lent, without a copy or a reference, and Load_SetHeaderBlock frees it when it puts
// another in its place.
StrBuf Load_GetHeaderBlock(LoadHandle h) { return h->job ? h->job->response->header_block : nullptr; }
int32_t Load_GetHandleHeaderCharset(LoadHandle h) { return h->job ? Load_GetHeaderCharset(h->job) : -1; }

void Load_DropJobCommit(LoadHandle h) {
  LoadJob* job = h->job;
  if (job && job->handler && job->handler_state) job->handler->commit(job->handler_state, 0, job->handler);
}

// Must be paired with Load_UnlockData, which looks the buffer up again in the same way. The
// handle's DRM data or job body must therefore not be exchanged in between, or the wrong buffer
// would be unlocked.
void* Load_LockData(LoadHandle h) {
  MemHandle body = Load_GetDataBuffer(h);
  return body ? Mem_LockBuffer(body) : nullptr;
}

void Load_UnlockData(LoadHandle h) {
  if (MemHandle body = Load_GetDataBuffer(h)) Mem_UnlockBuffer(body);
}

// Reports the header's value as an offset into the block and not as a pointer, so the result still
// holds if the block's memory moves.
int Load_FindResponseHeader(LoadJob* job, const char* name, int32_t id, int32_t* out_offset,
                            int32_t* out_length) {
  *out_offset = *out_length = 0;
  StrBuf block = job->response->header_block;
  if (!block) return 0;
  const char* start = static_cast<const char*>(*block);
  HttpSpan span{start, Str_BufLength(block)};
  if (!Http_FindHeader(&span, name, id)) return 0;
  *out_offset = static_cast<int32_t>(span.data - start);
  *out_length = span.length;
  return 1;
}

int32_t Load_GetDispositionFileName(LoadHandle h, StrBuf* out) {
  *out = nullptr;
  return h->job ? Load_GetSuggestedFileName(h->job, out, LOAD_NAME_DISPOSITION)
                : LOAD_ERR_NOT_FOUND;
}

// Prefers the name from the Content-Disposition header and falls back to the last path segment of
// the current URL.
int32_t Load_GetSaveFileName(LoadHandle h, StrBuf* out) {
  *out = nullptr;
  return h->job
             ? Load_GetSuggestedFileName(h->job, out, LOAD_NAME_DISPOSITION | LOAD_NAME_CURRENT_URL)
             : LOAD_ERR_NOT_FOUND;
}

// Stores an escaped copy of the text together with its charset. Null or empty text removes the
// fragment. The old one is freed after the new one exists, so a failure changes nothing.
int Load_SetHandleFragment(LoadHandle h, const char* text, int32_t length, int32_t charset) {
  StrBuf escaped = nullptr;
  if (text && length > 0) {
    // A first run without a buffer gives the room to allocate.
    int32_t bound = Url_EscapeText(nullptr, text, length, charset);
    char* buffer = static_cast<char*>(Mem_Alloc(bound + 1));
    if (!buffer) return 0;
    int32_t n = Url_EscapeTextMode(buffer, text, length, charset, URL_ESCAPE_BYTES);
    escaped = Str_BufFromBytes(buffer, n);
    Mem_Free(buffer);
    if (!escaped) return 0;
  }
  FreeBuf(h->fragment);
  h->fragment = escaped;
  h->fragment_charset = charset;
  return 1;
}

StrBuf Load_GetFragment(LoadHandle h) { return h->fragment; }

// Returns a new buffer that the caller frees. Null stands both for a handle without a fragment and
// for lack of memory, so a caller that must know the difference has to look at the handle's
// fragment first.
StrBuf Load_GetFragmentDecoded(LoadHandle h) {
  if (!h->fragment) return nullptr;
  int32_t length = Str_BufLength(h->fragment);
  char* buffer = static_cast<char*>(Mem_Alloc(length + 1));
  if (!buffer) return nullptr;
  int32_t n = Url_Unescape(buffer, static_cast<const char*>(*h->fragment), length);
  StrBuf out = Str_BufFromBytes(buffer, n);
  Mem_Free(buffer);
  return out;
}

int32_t Load_GetHandleCharset(LoadHandle h) { return h->fragment_charset; }

// Mind the last parameter: a nonzero value clears the bits here, whereas in Load_SetJobFlags and
// Load_SetResponseFlags it sets them.
void Load_SetHandleFlags(LoadHandle h, uint32_t bits, int clear) {
  if (clear) h->flags &= ~bits;
  else h->flags |= bits;
}

void Load_SetHandleCacheMode(LoadHandle h, uint32_t mode) {
  h->flags = (h->flags & ~LOAD_CACHE_MASK) | (mode & LOAD_CACHE_MASK);
}

void Load_SetTotalLength(ResponseInfo* r, int32_t length) { r->total_length = length; }
void Load_SetContentLength(ResponseInfo* r, int32_t length) { r->content_length = length; }
void Load_SetResponseType(ResponseInfo* r, int32_t type) { r->type_id = type; }
void Load_SetResponseDate(ResponseInfo* r, const TimeValue* date) { r->date = *date; }

// The response takes ownership of the buffer and frees the one it had, unless both are the same.
// The received count is not adjusted here.
void Load_SetBodyBuffer(ResponseInfo* r, MemHandle buffer) {
  if (r->body != buffer) FreeBuf(r->body);
  r->body = buffer;
}

namespace {

// Makes the copy first, so that the old text survives a failed allocation. Null text empties the
// field, and a negative length is treated as 0.
int ReplaceText(StrBuf* field, const char* text, int32_t length) {
  StrBuf copy = nullptr;
  if (text) {
    copy = Str_BufFromBytes(text, length > 0 ? length : 0);
    if (!copy) return 0;
  }
  FreeBuf(*field);
  *field = copy;
  return 1;
}

}  // namespace

int Load_SetEtag(ResponseInfo* r, const char* text, int32_t length) {
  return ReplaceText(&r->etag, text, length);
}

int Load_SetLastModified(ResponseInfo* r, const char* text, int32_t length) {
  return ReplaceText(&r->last_modified, text, length);
}

// Takes ownership of the chain. Setting the chain that is already there must not free it, hence
// the comparison.
void Load_SetPeerCertChain(ResponseInfo* r, CertList* chain) {
  if (r->peer_certs != chain) X509_FreeCertList(r->peer_certs);
  r->peer_certs = chain;
  r->peer_certs_size = X509_SerializedSize(chain);
}

// DRM hooks ----------------------------------------------------------------------

int Load_IsDrmContent(LoadHandle h) {
  // Judges by the response's own type and ignores a type override in the handle.
  if (!h->job) return 0;
  int32_t type = h->job->response->type_id;
  return type >= 0 && Mime_TestTypeFlags(h->job->loader->mime_registry, type, MIME_CLASS_DRM) != 0;
}

// Fetches the DRM record for a finished load and keeps it in the handle, so the agent is asked
// once and later calls reuse its answer. The record stays the handle's property.
int32_t Load_GetDrmInfo(LoadHandle h, intptr_t argument, DrmInfo** out) {
  if (out) *out = nullptr;
  if (!Load_IsDrmContent(h)) return LOAD_ERR_REFUSED;
  if (!Load_IsComplete(h)) return LOAD_ERR_NOT_COMPLETE;
  DrmAgent* agent = h->job->loader->drm_agent;
  if (!h->drm_info) {
    h->drm_info = static_cast<DrmInfo*>(Mem_AllocZeroed(sizeof(DrmInfo)));
    if (!h->drm_info) return LOAD_ERR_NO_MEMORY;
    // A negative inner type is passed over by Load_GetContentType until the agent fills in a real
    // one.
    h->drm_info->inner_type = -2;
    if (agent && agent->get_info) {
      int32_t result = agent->get_info(agent, h, argument, h->drm_info);
      if (result != LOAD_OK) {
        // A failed record is thrown away, so the next call asks the agent again.
        FreeDrmInfo(h);
        return result;
      }
    }
  }
  if (!agent) return LOAD_ERR_NO_DRM_AGENT;  // an empty record stays in the handle
  if (out) *out = h->drm_info;
  return LOAD_OK;
}

int Load_CheckDrmRights(LoadHandle h) {
  if (!Load_IsDrmContent(h)) return 0;
  DrmAgent* agent = h->job->loader->drm_agent;
  if (!agent || !agent->check_rights) return 1;
  return agent->check_rights(agent, h);
}

void Load_InitDrmArg(intptr_t* argument) { *argument = 0; }

// The engine's hook table -----------------------------------------------------

namespace {

// The hook table passes handles as plain integers, with 0 for none. The hooks below convert them
// back and test for null where a job is needed.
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

// The out value is 0 after a failure, because Load_StartRequest leaves the handle null then.
int32_t ServiceStart(void* context, LoadRequest* request, intptr_t* out_load) {
  LoadHandle handle = nullptr;
  int32_t result = Load_StartRequest(static_cast<LoaderContext*>(context), request, &handle);
  *out_load = reinterpret_cast<intptr_t>(handle);
  return result;
}

int32_t ServiceService(void* context, int32_t* out_waiting) {
  return Load_Service(static_cast<LoaderContext*>(context), out_waiting);
}

// Fills the status from both sides: error and data come from the job, the flags from the handle.
// It returns 0 without touching the record if there is no job.
int ServiceLoadStatus(intptr_t load, LoadStatus* out) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return 0;
  out->job_error = h->job->error;
  out->flags = h->flags;
  out->complete = Load_IsComplete(h);
  out->has_data = (h->job->flags & JOB_HAS_DATA) != 0;
  return 1;
}

void ServiceSetJobError(intptr_t load, int32_t error) {
  if (AsHandle(load) && AsHandle(load)->job) Load_SetJobError(AsHandle(load)->job, error);
}

// Completes the job as a normal finish. Unlike Load_CloseJob, it neither calls the handler's abort
// nor sets JOB_STOPPED.
void ServiceEndJob(intptr_t load) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return;
  if (h->job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(h->job);
  h->job->flags |= JOB_COMPLETE;
}

int32_t ServiceWriteBody(intptr_t load, const char* bytes, int32_t length) {
  LoadHandle h = AsHandle(load);
  if (!h || !h->job) return LOAD_ERR_GENERIC;
  return Load_WriteWholeBody(h->job, bytes, length);
}

void ServiceSetContentType(intptr_t load, int32_t type) {
  // Passes 0 for handle_only, so the type goes to the job and its other holders see it too.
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

// Gives the engine a table of functions to reach the loader without depending on its types. The
// context is stored as a bare pointer and handed back to the hooks that need it, so it must live
// as long as the table is in use.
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
