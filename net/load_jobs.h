// Load jobs: the loader of an engine instance, the shared fetch of one URL
// (a job), the handles consumers hold on jobs, the small refs that keep a job
// alive, the queue that Load_Service polls and the referer filter.
//
// Does not: fetch anything itself (scheme handlers do, net/load_groups.h),
// run on more than one thread, keep a disk cache, or follow a redirect
// without the handler asking. What a request holds and what a response
// received are in net/load_requests.h.
//
// Records (jobs, handles, refs, responses, handler states) live in movable
// blocks of the engine heap, each locked for its lifetime; queued jobs are
// found by {URL, method, body} through a 256-bucket index.
//
// Everything runs on the engine's single thread. A job moves only when
// Load_Service polls its handler. Several handles may stand on one job: a
// GET for a URL that is still arriving is fetched once.
//
// Results: 0 done, -1 no handler for the scheme (job error), -2 not complete
// yet, -5 not found, -6 out of memory, -8 refused, -12 no DRM agent, -597
// too many authentication attempts, -598 too many redirects, -599 an HTTP
// error answer without a body, -600 a per-type size limit exceeded.
#pragma once

#include <cstdint>

#include "base/hash_index.h"
#include "base/mem.h"
#include "base/strings.h"
#include "net/loader_services.h"

struct LoaderContext;
struct LoadJob;
struct LoadHandleRecord;
struct ContentGroup;
struct PostBody;
struct SchemeRegistry;
struct MimeRegistry;
struct ResolverCallbacks;
struct LoadRef;
struct SchemeHandler;
struct ResponseInfo;
struct DrmInfo;
struct DrmAgent;
using LoadHandle = LoadHandleRecord*;

enum : int32_t {
  LOAD_OK = 0,
  LOAD_ERR_GENERIC = -1,
  LOAD_ERR_NOT_FOUND = -5,
  LOAD_ERR_NO_MEMORY = -6,
  LOAD_ERR_REFUSED = -8,
  LOAD_ERR_NOT_COMPLETE = -2,
  LOAD_ERR_NO_DRM_AGENT = -12,
  LOAD_ERR_TOO_MANY_AUTH = -597,
  LOAD_ERR_TOO_MANY_REDIRECTS = -598,
  LOAD_ERR_EMPTY_ERROR_ANSWER = -599,
  LOAD_ERR_SIZE_LIMIT = -600,
  LOAD_IDLE_MS = 0x7FFFFFFF,
  LOAD_HANDLER_SLOTS = 8,
  LOAD_REDIRECT_LIMIT = 30,
  LOAD_QUEUE_BUCKETS = 256,
};

// Job status bits (the five lowest bits of a job's flags) and bit 7.
enum : uint32_t {
  JOB_COMPLETE = 1,
  JOB_FAILED = 2,
  JOB_STOPPED = 4,      // closed before it completed
  JOB_HAS_DATA = 8,     // the response has a body buffer
  JOB_TYPE_KNOWN = 16,
  JOB_WRITE_OPEN = 128,
};

// Job schedule flags.
enum : uint32_t {
  JOB_SCHED_NETWORK = 1,          // the HTTP handler went to the network
  JOB_SCHED_STALE_RETRY = 2,      // the one retry of a stale Digest nonce was made
  JOB_SCHED_EXPIRY_HEADER = 4,    // expiry set from a header
  JOB_SCHED_EXPIRY_DOCUMENT = 8,  // expiry set from the document
  JOB_SCHED_HIGH_PRIORITY = 16,
  JOB_SCHED_COUNTED = 32,         // already counted in the page's progress totals
  JOB_SCHED_INDEXED = 64,         // entered in the queue index
};

// Job progress states for the host.
enum : int32_t {
  JOB_STATE_UNSET = -1,
  JOB_STATE_OPENED = 0,
  JOB_STATE_CONNECTING = 1,
  JOB_STATE_SENDING = 2,
  JOB_STATE_WAITING = 3,
  JOB_STATE_HEADERS = 4,
  JOB_STATE_BODY = 5,
  JOB_STATE_DONE = 6,
  JOB_STATE_NO_NETWORK = 7,
  JOB_STATE_LOCAL_FILE = 8,
};

// Records of the loader and its handlers live in movable blocks of the
// engine heap. They are small enough never to be moved, so each stays locked
// from creation to release and its address serves as the caller's
// reference. T has a MemHandle field `self`.
template <typename T>
T* Load_NewRecord() {
  static_assert(sizeof(T) <= 2048, "a record must be small enough never to move");
  MemHandle block = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(T)));
  if (!block) return nullptr;
  T* record = static_cast<T*>(Mem_LockHandle(block));
  *record = T{};
  record->self = block;
  return record;
}
template <typename T>
void Load_FreeRecord(T* record) {
  MemHandle block = record->self;
  Mem_UnlockHandle(block);
  Mem_FreeHandle(block);
}

// The shared fetch of one URL.
struct LoadJob {
  LoaderContext* loader;   // owner
  uint32_t flags;          // JOB_* status bits; above bit 4 the request's flags
  int16_t ref_count;       // holders; 1 at creation
  int16_t abort_count;     // holders that gave the load up
  int16_t redirect_count;  // redirects followed
  int32_t method;          // 1 GET, 3 POST
  StrAtom url;             // current URL
  StrAtom referer;         // or 0
  PostBody* body;          // taken over from the request, or 0
  StrAtom redirect_target; // asked for by the handler, or 0
  StrAtom first_url;       // the URL before the first redirect, or 0
  StrBuf extra_headers;    // taken over from the request, or 0
  SchemeHandler* handler;  // serving the job
  intptr_t handler_state;  // from open, 0 when closed
  int32_t origin;          // 1 network; others from stores
  uint32_t sched_flags;    // JOB_SCHED_* bits
  int32_t state;           // JOB_STATE_*
  uint32_t unreached_since;  // engine tick (never 0) since which the handler has looked up or
                             // connected to the server; 0 once reached, or never tried
  int32_t status_code;     // HTTP status, -1 none
  int32_t error;           // 0 or a negative code
  ResponseInfo* response;  // what was received
  int32_t buffer_window;   // -1 the buffer grows; else fixed at this size
  int32_t consumed;        // bytes removed from the front of the body buffer
  int32_t queued;          // 1 while in the queue
  int32_t parked;          // 1 once finished (parked part of the queue)
  uint8_t server_auth_count;  // authentication attempts against the server
  uint8_t proxy_auth_count;   // and against the proxy
  int32_t request_size;    // bytes of the request being sent (head and body)
  int32_t sent_bytes;      // bytes of it sent so far
  MemHandle server_challenge;  // a buffer (Mem_NewBuffer) the HTTP handler keeps; freed with the job
  MemHandle proxy_challenge;   // likewise
  // The host's credentials for the next request to the server and to the
  // proxy (the HTTP handler's); freed with the job.
  struct UserCredential* user_credentials[2];
  HashRef index_link;      // next job in the queue index bucket
  MemHandle self;          // the movable block holding this record
};

// One consumer's hold on a job.
struct LoadHandleRecord {
  LoadJob* job;             // 0 for the root handle
  uint32_t flags;           // the request's flags
  StrAtom referer;          // owned, or 0
  StrBuf fragment;          // %-escaped with its "#", or 0
  int32_t fragment_charset;
  int32_t type_override;    // -1 none
  int32_t forced_charset;   // -2 none
  uint32_t own_flags;       // LOAD_HANDLE_ABORTED
  ContentGroup* group;      // the group that served the load (one reference), or 0
  int32_t fixed_length;     // -1 none; else reported with fixed_complete
  uint32_t fixed_complete;
  struct DrmInfo* drm_info; // the DRM agent's answer, kept once asked, or 0
  intptr_t drm_arg;         // the DRM agent's argument record, or 0
  MemHandle self;           // the movable block holding this record
};
enum : uint32_t { LOAD_HANDLE_ABORTED = 2 };

// Referer filter: the referer to send for a load, with a new reference, or 0.
using LoadRefererFilter = StrAtom (*)(LoaderContext* context, StrAtom url, StrAtom referer,
                                      uint32_t load_kind);

// An object that serves loads in place of the loader's own job sharing (the
// offline page store): word 0 is its own, then the operation.
struct LoadJobHook {
  intptr_t word;
  // 0 and a job with one reference for the request, or an error.
  int32_t (*start)(LoadJobHook* hook, LoadRequest* request, LoadJob** out);
};

struct LoadSizeLimit {
  int32_t type;     // MIME type id
  int32_t maximum;  // bytes
};

// The loader-wide request bits: set, every new request gets the matching
// flag (LOAD_FLAG_NO_COOKIE, LOAD_FLAG_NO_REFERER).
enum : uint32_t {
  LOAD_REQUEST_NO_COOKIE = 1,
  LOAD_REQUEST_NO_REFERER = 2,
};

// The loader of one engine instance.
struct LoaderContext {
  struct Entry {
    int32_t scheme;  // -1 free
    SchemeHandler* handler;
  } handlers[LOAD_HANDLER_SLOTS];
  LoadJob** queue;            // queued jobs, active ones first, then parked ones
  int32_t queue_count;        // entries used
  int32_t queue_capacity;     // entries allocated
  int32_t boundary;           // index of the first parked entry (queue_count: none)
  int32_t high_priority_count;
  uint32_t request_bits;        // LOAD_REQUEST_NO_COOKIE, LOAD_REQUEST_NO_REFERER
  uint32_t default_cache_mode;  // 0x400 after init; 0x600 forces itself
  int32_t completion_mode;    // 1 commit at once, 2 deferred to an idle pass
  int32_t deferred_count;     // finished jobs whose commit is deferred
  intptr_t host_callback;     // kept for the engine core
  intptr_t host_word;
  MimeRegistry* mime_registry;
  SchemeRegistry* scheme_registry;
  LoadSizeLimit* size_limits; // Load_SetLoaderPair entries
  int32_t size_limit_count;
  int32_t redirect_limit;     // 30; negative unlimited
  LoadHandle root_handle;     // a handle without job
  LoadRefererFilter referer_filter;
  int32_t server_auth_limit;  // attempts per job against the server; below 1 unlimited
  int32_t proxy_auth_limit;   // against the proxy; below 1 unlimited
  ResolverCallbacks* resolver_callbacks;  // set: jobs' types are resolved with them
  DrmAgent* drm_agent;        // 0 in this system
  LoadJobHook* job_hook;      // set: it gets the jobs of new requests
  // Every queued job by {URL atom, method, body}, hashed by the URL text.
  HashIndex index;
  HashRef index_buckets[LOAD_QUEUE_BUCKETS];
};

// Context.
int Load_InitLoader(LoaderContext* context, intptr_t host_callback, intptr_t host_word,
                    MimeRegistry* mimes, SchemeRegistry* schemes);
void Load_TermLoader(LoaderContext* context);
int Load_RegisterSchemeHandler(LoaderContext* context, int32_t scheme, SchemeHandler* handler);
void Load_UnregisterSchemeHandler(LoaderContext* context, int32_t scheme);
// scheme -1 or -2: the URL's own scheme counts.
SchemeHandler* Load_FindSchemeHandler(LoaderContext* context, StrAtom url, int32_t scheme);
int Load_SetLoaderPair(LoaderContext* context, int32_t type, int32_t maximum);
int32_t Load_Service(LoaderContext* context, int32_t* out_busy);

// Fills a {function, context, user} record; 0 when function or context is missing.
struct LoadCallbackRecord {
  intptr_t function;
  intptr_t context;
  intptr_t user;
};
int Load_InitCallbackRecord(LoadCallbackRecord* record, intptr_t function, intptr_t context,
                            intptr_t user);

// Loads.
int32_t Load_StartRequest(LoaderContext* context, LoadRequest* request, LoadHandle* out);
void Load_ReleaseHandle(LoadHandle handle);
LoadHandle Load_CloneHandle(LoadHandle handle);
void Load_Abort(LoadHandle handle);
void Load_StopJob(LoadHandle handle);
int Load_IsComplete(LoadHandle handle);
// How long a load that holds a page's showing (a blocking style sheet, a
// script the parser waits for, an image without a size) may try to reach
// its server (find its name, connect) before the page goes on without
// waiting for it: a host that cannot be reached must not keep the page
// blank until the time-outs of the name lookup and the connection.
enum : int32_t { LOAD_REACH_HOLD_MS = 1500 };
// 1 when the load, not ended, has been trying to reach its server for
// LOAD_REACH_HOLD_MS or more without reaching it; else 0.
int Load_ServerOutOfReach(LoadHandle handle);
// Polls the job's handler once: its status and the ms it wants to wait. A
// complete job answers 1 and 0x7FFFFFFF.
int32_t Load_PollHandle(LoadHandle handle, int32_t* out_next_ms);

// A small hold that keeps a job alive after the consumer's handle is gone.
struct LoadRef {
  LoadJob* job;           // one reference
  uint32_t flags;         // copied from the handle
  StrAtom referer;        // one reference, or 0
  int32_t type_override;  // copied from the handle
  MemHandle self;         // the movable block holding this record
};
int32_t Load_NewRef(LoadHandle handle, LoadRef** out);  // 0 or -6
void Load_ReleaseRef(LoadRef* ref);
// -2 while the job's type is not known, else the override or the response's.
int32_t Load_GetRefContentType(const LoadRef* ref);
// The getters of a load for a ref: fills `view` as a handle on the ref's job
// with its flags, referer and type override (no fragment, fixed length or
// DRM record) and answers it. The view borrows everything: pass it to the
// reading operations only, never to Load_ReleaseHandle, Load_CloneHandle,
// Load_Abort or a setter of the handle's own fields.
LoadHandle Load_ViewRef(const LoadRef* ref, LoadHandleRecord* view);

// Jobs.
void Load_SetJobPriority(LoadJob* job, int on);
void Load_ClearPriorityClass(LoaderContext* context);
int32_t Load_RetainJob(LoadJob* job);
int32_t Load_ReleaseJob(LoadJob* job, int aborted);
void Load_CountAbort(LoadJob* job);
void Load_CloseJob(LoadJob* job);
void Load_CancelJob(LoadJob* job);
void Load_SetJobError(LoadJob* job, int32_t code);
void Load_SetJobFlags(LoadJob* job, uint32_t bits, int set);
void Load_SetJobRedirect(LoadJob* job, StrAtom url);
int Load_CountRedirect(LoadJob* job);
// Counts an authentication attempt (proxy 0: server, 1: proxy); nonzero
// while within the context's limit.
int Load_CountRetry(LoadJob* job, int proxy);
void Load_SetJobState(LoadJob* job, int32_t state);
void Load_SetJobStatusCode(LoadJob* job, int32_t code);
void Load_SetJobOrigin(LoadJob* job, int32_t origin);
void Load_SetJobProgress(LoadJob* job, int32_t request_size, int32_t sent_bytes);
void Load_SetJobSchedFlags(LoadJob* job, uint32_t bits, int set);
// Replaces the 0xF00 field; answers the bits that changed.
uint32_t Load_SetJobCacheMode(LoadJob* job, uint32_t mode);
// The job's URL (one reference taken). 1, or 0 when out of memory.
int Load_SetJobUrl(LoadJob* job, StrAtom url);
// Same, keeping the first URL aside the first time and dropping it again
// when the URL is set back to it.
int Load_SetJobUrlKeepOriginal(LoadJob* job, StrAtom url);
void Load_ClearQueuedJobMarks(LoaderContext* context);
// A job that is complete and failed already (error -1, state 7), with an
// empty body buffer; null when out of memory.
LoadJob* Load_NewFailedJob(LoaderContext* context, LoadRequest* request);
// Enters the job at the end of the active part of the loader's queue, or
// with parked set at the end of the parked part (a finished job still
// referenced); indexed for sharing either way. Nonzero, or 0 out of memory.
int Load_QueueJob(LoaderContext* context, LoadJob* job, int parked);
// Takes a queued job out of the queue and its index (nothing when not queued).
void Load_UnqueueJob(LoaderContext* context, LoadJob* job);
// The queued job for the request's {URL, method, body} that is neither
// finished nor made in memory, or 0 (no reference added). *shareable: 1
// when the request may share that job (a GET whose cache mode is neither
// network-only kind), else 0. *cache_mode: the cache mode (0xF00 bits) a
// new job for the request loads with: the request's own, or the loader's
// default when it has none.
LoadJob* Load_FindQueuedJob(LoaderContext* context, const LoadRequest* request, int* shareable,
                            uint32_t* cache_mode);
// The loader's own job for a request: a queued one shared when the cache
// mode allows it, else a new network job. 0 with a job (one reference), or
// an error.
int32_t Load_FindOrCreateJob(LoaderContext* context, LoadRequest* request, LoadJob** out);
// A new job for the request, opened by its scheme's handler and queued; it
// takes the request's body and extra header text. 0, -5 no handler, or -6.
int32_t Load_NewNetworkJob(LoaderContext* context, LoadRequest* request, LoadJob** out);

// The referer the job may send (new reference) or 0.
StrAtom Load_GetJobReferer(LoadJob* job);
// The same for a request, before any job is made for it (new reference or
// 0; 0 also when its flags forbid a Referer).
StrAtom Load_GetRequestReferer(const LoadRequest* request);
// The referer a handle or a ref keeps, through the loader's referer filter
// against its job's URL (new reference or 0; 0 also when the flags forbid a
// Referer).
StrAtom Load_CallSchemeFamilyHook(LoadHandle handle);
StrAtom Load_DefaultRefererFilter(LoaderContext* context, StrAtom url, StrAtom referer,
                                  uint32_t load_kind);

// A job that no handler serves and no queue holds, for stores to fill.
LoadJob* Load_NewDetachedJob(LoaderContext* loader, StrAtom url, uint32_t flags);

// Fills the engine's hook table with this loader's operations (a load is a
// LoadHandle). The HTTP client's slots stay null until it joins.
void Load_FillServices(LoaderServices* services, LoaderContext* context);
