// The loader: load requests, shared load jobs, the handles consumers hold on
// them, the response record a job fills, and the table of scheme handlers
// that serve jobs.
//
// Does not: fetch anything itself (scheme handlers do), run on more than one
// thread, keep a disk cache, follow a redirect without the handler asking,
// or unwrap DRM content itself (an installed agent would; none is).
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
#include "base/tree_store.h"
#include "base/time.h"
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
struct CertList;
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
  LOAD_FIRST_WRITE_MAX = 204800,  // bytes a known Content-Length reserves at once
  LOAD_METHOD_POST = 3,
  LOAD_QUEUE_BUCKETS = 256,
};

// Words of a LoadRequest, in order. A request is caller-owned; it owns its
// URL, fragment, referer, body, header text and parent clone until
// Load_FreeRequest.
enum : int32_t {
  LREQ_LOADER = 0,             // LoaderContext*
  LREQ_METHOD = 1,             // 1 GET, 3 POST
  LREQ_FLAGS = 2,              // the load flag word
  LREQ_URL = 3,                // StrAtom; without the fragment for a splitting scheme
  LREQ_FRAGMENT = 4,           // StrBuf with its "#", or 0
  LREQ_FRAGMENT_CHARSET = 5,   // charset id of the fragment text
  LREQ_SCHEME = 6,             // scheme id, -1 unknown
  LREQ_SPANS = 7,              // 7 pairs {offset, length}: scheme .. fragment
  LREQ_REFERER = 21,           // StrAtom or 0
  LREQ_BODY = 22,              // PostBody* or 0
  LREQ_EXTRA_HEADERS = 23,     // StrBuf of header lines ending in CR LF, or 0
  LREQ_EXTRA_WORD = LOAD_REQUEST_MARK_WORD,  // compared under mask 4 only
  LREQ_PARENT = 25,            // LoadHandle clone, or 0
};
static_assert(LREQ_PARENT + 1 == LOAD_REQUEST_WORDS, "request layout");

// The load flag word.
enum : uint32_t {
  LOAD_STATUS_MASK = 0x1F,
  LOAD_EXPECT_IMAGE = 0x20,
  LOAD_EXPECT_MARKUP = 0x40,
  LOAD_CACHE_MASK = 0xF00,
  LOAD_CACHE_NONE = 0x000,
  LOAD_CACHE_AS_PARENT = 0x100,
  LOAD_CACHE_NETWORK = 0x200,
  LOAD_CACHE_RELOAD = 0x300,
  LOAD_CACHE_NORMAL = 0x400,
  LOAD_CACHE_ANY_AGE = 0x500,
  LOAD_CACHE_ONLY = 0x600,
  LOAD_CACHE_ALWAYS_NETWORK = 0x700,
  LOAD_KIND_MASK = 0xFFF000,
  LOAD_KIND_ELEMENT = 0x1000,
  LOAD_KIND_DOCUMENT = 0x2000,
  LOAD_KIND_SIGNATURE_SNIFF = 0x80000,
  LOAD_KIND_GENERATED = 0x100000,  // made in memory; never shared
  LOAD_FLAG_IDENTITY = 0x1000000,
  LOAD_FLAG_NO_REFERER = 0x2000000,
  LOAD_FLAG_NO_COOKIE = 0x4000000,
  LOAD_FLAG_NO_CACHE_WRITE = 0x10000000,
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

// Response flags.
enum : uint32_t {
  RESP_NO_CACHE = 2,
  RESP_NO_STORE = 4,
  RESP_COMMIT_DEFERRED = 8,
  RESP_DRM = 256,            // DRM-wrapped content
  RESP_META_MASK = 0x1FF,    // the bits a cache metadata record may carry
};

// Poll status of a scheme handler.
enum : int32_t {
  POLL_PROGRESS = 0,   // call again at once
  POLL_FINISHED = 1,
  POLL_REDIRECT = 2,   // restart at the job's redirect target
  POLL_FAILED = 3,     // the handler has set the job error
  POLL_WAITING = 4,    // call again after the given ms
};

// What a load received. Reference-counted; held by its job.
struct ResponseInfo {
  uint32_t flags;          // RESP_* bits
  int32_t ref_count;       // 1 at creation
  TimeValue date;          // set when the first body write begins, zero until then
  MemHandle body;          // body bytes (Mem_NewBuffer), 0 until the first write
  StrBuf header_block;     // raw response header block, or 0
  int32_t received;        // body bytes written, including bytes consumed since
  int32_t total_length;    // expected total, -1 unknown; received once the write ends
  int32_t content_length;  // the Content-Length, -1 unknown
  int32_t type_id;         // MIME type id, -2 not resolved, -1 none found
  StrBuf etag;             // or 0
  StrBuf last_modified;    // or 0
  TimeValue expiry;        // when expiry_kind is 1
  int32_t expiry_kind;     // 0 none, 1 expires at expiry, 2 must be revalidated
  CertList* peer_certs;    // the server's certificate chain (owned), or 0
  int32_t peer_certs_size; // serialised bytes of that chain, 0 without one
  MemHandle self;          // the movable block holding this record
};

// A protocol served to the loader, registered per scheme id. Kinds may append
// fields of their own after it.
struct SchemeHandler {
  // Per-load state for a job being opened (again after a redirect); 0 is out
  // of memory.
  intptr_t (*open)(SchemeHandler* handler, LoadJob* job, uint32_t job_flags);
  void (*close)(intptr_t state, LoadJob* job, SchemeHandler* handler);
  int32_t (*poll)(intptr_t state, LoadJob* job, int32_t* out_next_ms);  // POLL_*
  void (*abort)(intptr_t state, SchemeHandler* handler);
  void (*commit)(intptr_t state, int on, SchemeHandler* handler);
  void (*per_load)(intptr_t state);  // never called by the loader
  // 0 network, 1 revalidate, 2 cached copy, 3 not available.
  int32_t (*decide_cache_use)(SchemeHandler* handler, StrAtom url, int32_t method, PostBody* body,
                              uint32_t cache_mode, int32_t kind, int32_t* out);
  void (*flush)(SchemeHandler* handler);
  intptr_t context;          // the engine's general context word
  intptr_t scheme_registry;  // the engine's second context word
  intptr_t reserved;         // 0
  // Only the handler of scheme id 0: ms until it next needs service.
  int32_t (*wake_time)(SchemeHandler* handler);
};

// Responses held apart from a job (the HTTP cache keeps them). A new one has
// one reference, no body and unknown lengths and type.
ResponseInfo* Load_NewResponse();
ResponseInfo* Load_RetainResponse(ResponseInfo* response);
void Load_ReleaseResponse(ResponseInfo* response);  // frees at the last reference
// The job holds the response (a reference added) in place of its own; job
// flag 8 when it has a body buffer, 16 when its type is known.
void Load_ReplaceJobResponse(LoadJob* job, ResponseInfo* response);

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

// Fills the slots that do nothing (abort, commit, per-load, decide, flush)
// and clears the rest.
void Load_InitHandlerRecord(SchemeHandler* handler, intptr_t context, intptr_t registry);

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

// What unwraps DRM-protected content. None is installed in this system.
struct DrmInfo {
  int32_t inner_type;  // -2 unset
  StrAtom name;        // or 0
  MemHandle data;      // the inner bytes, or 0
  int32_t total_length;
  int32_t received;
};
struct DrmAgent {
  // (agent, handle, argument, out info) -> 0 or an error.
  int32_t (*get_info)(DrmAgent* agent, LoadHandle handle, intptr_t argument, DrmInfo* out);
  // (agent, handle) -> nonzero when the content may be used.
  int (*check_rights)(DrmAgent* agent, LoadHandle handle);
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

// Requests.
inline LoaderContext* Load_RequestLoader(const LoadRequest* r) {
  return reinterpret_cast<LoaderContext*>(r->words[LREQ_LOADER]);
}
inline StrAtom Load_RequestUrl(const LoadRequest* r) {
  return reinterpret_cast<StrAtom>(r->words[LREQ_URL]);
}
int32_t Load_InitRequest(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                         int32_t method, StrAtom referer, StrAtom url, int32_t fragment_charset,
                         LoadHandle parent);
void Load_FreeRequest(LoadRequest* request);
int Load_AddRequestHeader(LoadRequest* request, const char* name, int32_t name_length,
                          const char* value, int32_t value_length);
// Repeats the load of a handle: its job's loader, URL, method and body, the
// handle's referer and fragment; the handle becomes the parent. 0 or -6.
int32_t Load_InitRequestFromHandle(LoadRequest* request, uint32_t flags, LoadHandle handle);
// The text resolved against the base URL. 0, a URL error or -6.
int32_t Load_InitRequestRelative(LoadRequest* request, LoaderContext* loader, uint32_t flags,
                                 int32_t method, StrAtom referer, StrAtom base, const char* text,
                                 int32_t length, int32_t fragment_charset, LoadHandle parent);
// Replaces the URL's query. 1, or 0 when out of memory.
int Load_SetRequestQuery(LoadRequest* request, const char* text, int32_t length);
// Attaches a body (one reference added); 0 when none is given.
int Load_SetRequestBody(LoadRequest* request, PostBody* body);
// Attaches a new raw body holding a copy of the bytes. 1, or 0.
int Load_SetRequestRawBody(LoadRequest* request, const char* content_type, const char* data,
                           int32_t length);
// Copies the record and clears the source, which then owns nothing.
void Load_MoveRequest(LoadRequest* destination, LoadRequest* source);
// Same scheme, URL, method (and body for POST); mask 1 adds the referers,
// 2 the extra header text, 4 the extra word.
int Load_RequestsEqual(const LoadRequest* a, const LoadRequest* b, uint32_t mask);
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

// Body writes by scheme handlers.
void Load_BeginBodyWrite(LoadJob* job, int32_t expected);
char* Load_GetBodyWriteSpace(LoadJob* job, int32_t wanted, int32_t* out_space);
// The size a buffer holding `used` bytes grows to for `wanted` more: an
// eighth more than needed while the heap keeps its reserve beside it.
int32_t Load_GrownBufferSize(int32_t used, int32_t wanted);
// The size a body's buffer holding `used` bytes grows to for `wanted` more:
// with an announced length, towards the rest of it by up to `used` more.
int32_t Load_GrownBodySize(const ResponseInfo* r, int32_t used, int32_t wanted);
void Load_CommitBodyWrite(LoadJob* job, int32_t written);
void Load_EndBodyWrite(LoadJob* job);
// begin, copy, commit, end; 0 or -6 (job error -6).
int32_t Load_WriteWholeBody(LoadJob* job, const char* bytes, int32_t length);

// Reading a load.
MemHandle Load_GetDataBuffer(LoadHandle handle);
int32_t Load_GetReceivedLength(LoadHandle handle);
int32_t Load_GetTotalLength(LoadHandle handle);
int32_t Load_GetUnreadLength(LoadHandle handle);
int32_t Load_ConsumeData(LoadHandle handle, int32_t n);
void Load_SetBufferWindow(LoadHandle handle, int32_t size);
int32_t Load_GetContentType(LoadHandle handle);
void Load_SetContentType(LoadHandle handle, int32_t type, int handle_only);
int32_t Load_GetError(LoadHandle handle);
// The charset of the response's Content-Type header, -1 without one.
int32_t Load_GetHeaderCharset(LoadJob* job);
// Response fields.
int Load_SetHeaderBlock(LoadJob* job, const char* bytes, int32_t length);  // 1 or 0
void Load_SetResponseFlags(ResponseInfo* response, uint32_t bits, int set);
void Load_SetResponseExpiry(ResponseInfo* response, int32_t kind, const TimeValue* time);

// The cache metadata exchanged between a response and the disk cache.
struct CacheMeta {
  uint32_t flags;          // the response flags
  TimeValue date;          // the server's date, zero unknown
  int32_t total_length;    // -1 unknown
  int32_t content_length;  // -1 unknown
  StrBuf etag;             // owned, or 0
  StrBuf last_modified;    // owned, or 0
  TimeValue expiry;        // when expiry_kind is 1
  int32_t expiry_kind;     // 0 none, 1 expires at expiry, 2 must be revalidated
};
void Load_InitCacheMeta(CacheMeta* meta);
void Load_FreeCacheMeta(CacheMeta* meta);
// Copies the fields, the texts as copies the meta owns (so that
// Load_FreeCacheMeta is always right). 0, or -6 with the meta freed.
int32_t Load_GetCacheMeta(const ResponseInfo* response, CacheMeta* meta);
// Moves the texts into the job's response.
void Load_ApplyCacheMeta(LoadJob* job, CacheMeta* meta);
// From a response header block; now zero when not known, default max-age
// negative for none. 0 or -6.
int32_t Load_ExtractCacheMeta(CacheMeta* meta, StrBuf header_block, const TimeValue* now,
                              int32_t default_max_age);

// DRM hooks: only an installed agent (none in this system) answers.
int Load_IsDrmContent(LoadHandle handle);
// 0, -8 not DRM content, -2 not complete, -12 no agent, -6.
int32_t Load_GetDrmInfo(LoadHandle handle, intptr_t argument, DrmInfo** out);
int Load_CheckDrmRights(LoadHandle handle);  // 0 not DRM, 1 without agent
void Load_InitDrmArg(intptr_t* argument);
// The response's header block (may be 0) and the Content-Type of it.
int32_t Load_GetHeaderContentType(LoadJob* job, int32_t* out_charset);
// A base name for saving (never a separator, "..", ":" or control byte):
// the Content-Disposition filename first when the mode asks for it, then by
// mode & 3 the URL: 1 and 3 the current one, 2 the first one (before any
// redirect); with bit value 2 the first URL is tried after the current one.
// 0, -5 no name, -6.
enum : uint32_t {
  LOAD_NAME_CURRENT_URL = 1,
  LOAD_NAME_FIRST_URL = 2,
  LOAD_NAME_DISPOSITION = 4,
};
int32_t Load_GetSuggestedFileName(LoadJob* job, StrBuf* out, uint32_t mode);
// The job's URL followed by the handle's fragment (new atom) or 0.
StrAtom Load_GetFullUrl(LoadHandle handle);
// The fragment's charset too (out may be null).
StrAtom Load_GetFullUrlWithCharset(LoadHandle handle, int32_t* out_charset);

// Getters of the job behind a handle (0 / -1 without job).
int32_t Load_GetJobState(LoadHandle handle);
int32_t Load_GetStatusCode(LoadHandle handle);
int Load_IsStopped(LoadHandle handle);
int Load_IsFailed(LoadHandle handle);
int Load_IsFinishedOk(LoadHandle handle);  // complete without failure or stop
uint32_t Load_GetLoadKind(LoadHandle handle);
int Load_IsHttps(LoadHandle handle);
// Whether the response carries the server's certificate chain, and the
// chain itself (the response's, not a copy; 0 without one).
int Load_HasPeerCertChain(LoadHandle handle);
const CertList* Load_GetPeerCertChain(LoadHandle handle);
int Load_GetResponseDate(LoadHandle handle, TimeValue* out);  // 1 when set
// The expiry kind (0 none, 1 at the time given, 2 always revalidate) and,
// for kind 1, the time (zero otherwise).
int32_t Load_GetResponseExpiry(LoadHandle handle, TimeValue* out);
StrBuf Load_GetHeaderBlock(LoadHandle handle);                // the response's, not a copy
int32_t Load_GetHandleHeaderCharset(LoadHandle handle);
// Tells the handler not to keep the body (a consumer takes it out).
void Load_DropJobCommit(LoadHandle handle);
void* Load_LockData(LoadHandle handle);  // the first unread byte, or null
void Load_UnlockData(LoadHandle handle);
// A header of the response block by name (a trailing ":" ignored) or, with a
// null name, by header-table id: the value as (offset into the block,
// length). Nonzero when found.
int Load_FindResponseHeader(LoadJob* job, const char* name, int32_t id, int32_t* out_offset,
                            int32_t* out_length);
// Load_GetSuggestedFileName with mode 4 (the disposition name only) and 5
// (the disposition name, else the current URL's).
int32_t Load_GetDispositionFileName(LoadHandle handle, StrBuf* out);
int32_t Load_GetSaveFileName(LoadHandle handle, StrBuf* out);

// The handle's own fields.
// The fragment text (with its "#") %-escaped in its charset. 1, or 0.
int Load_SetHandleFragment(LoadHandle handle, const char* text, int32_t length, int32_t charset);
StrBuf Load_GetFragment(LoadHandle handle);  // escaped, the handle's own; or 0
StrBuf Load_GetFragmentDecoded(LoadHandle handle);  // a new unescaped copy, or 0
int32_t Load_GetHandleCharset(LoadHandle handle);   // the fragment's charset
void Load_SetHandleFlags(LoadHandle handle, uint32_t bits, int clear);
void Load_SetHandleCacheMode(LoadHandle handle, uint32_t mode);

// Response setters (the old value freed).
void Load_SetTotalLength(ResponseInfo* response, int32_t length);
void Load_SetContentLength(ResponseInfo* response, int32_t length);
void Load_SetResponseType(ResponseInfo* response, int32_t type);
void Load_SetResponseDate(ResponseInfo* response, const TimeValue* date);
void Load_SetBodyBuffer(ResponseInfo* response, MemHandle buffer);
int Load_SetEtag(ResponseInfo* response, const char* text, int32_t length);          // 1 or 0
int Load_SetLastModified(ResponseInfo* response, const char* text, int32_t length);  // 1 or 0
// The response takes the chain over (0 for none), freeing the one it had,
// and notes its serialised size.
void Load_SetPeerCertChain(ResponseInfo* response, CertList* chain);
// The referer the job may send (new reference) or 0.
StrAtom Load_GetJobReferer(LoadJob* job);
// The referer a handle or a ref keeps, through the loader's referer filter
// against its job's URL (new reference or 0; 0 also when the flags forbid a
// Referer).
StrAtom Load_CallSchemeFamilyHook(LoadHandle handle);
StrAtom Load_DefaultRefererFilter(LoaderContext* context, StrAtom url, StrAtom referer,
                                  uint32_t load_kind);

// Content groups: containers that serve loads from content they hold.
// find_job answers 0 with a job (one reference added), -5 when the group
// does not hold the content, or another error.
struct GroupStateSaver;
struct ContentGroupClass {
  LoaderContext* loader;
  int32_t kind;  // 3: in-memory document store
  int32_t (*find_job)(ContentGroup* group, LoadRequest* request, LoadJob** out);
  void (*destroy)(ContentGroup* group);  // at the last reference
  GroupStateSaver* state_saver;          // or 0: the group's state cannot be kept
  SchemeHandler* handler;                // serves the group's queued jobs (the group handler)
  TreeStore* pool;                       // cells of the job tables, not owned; or 0
  // Called before an entry's job reference goes (payload: the entry's bytes).
  void (*release_entry)(ContentGroup* group, void* payload, int second_list);
  // Fills a group job: 0 done or progressing, -2 not yet, or an error.
  int32_t (*fill_job)(ContentGroup* group, LoadJob* job);
};
// The two entry lists a group keeps of the jobs it holds (cells of its
// class's pool; see net/job_table.h).
struct JobTable {
  CellRef first;         // root node of the first list, 0 before Load_InitJobTable
  int32_t first_count;   // entries in it
  CellRef second;        // root node of the second list
  int32_t second_count;  // entries in it
};
struct ContentGroup {
  const ContentGroupClass* klass;
  int32_t ref_count;  // 1 at creation
  JobTable table;     // zero until Load_InitJobTable
};
// Class and one reference; the job table stays as it is.
void Load_InitGroup(ContentGroup* group, const ContentGroupClass* klass);
void Load_FiniGroupClass(ContentGroupClass* klass);  // does nothing
void Load_RetainGroup(ContentGroup* group);
void Load_ReleaseGroup(ContentGroup* group);
// Kind -1, the loader and handler, every operation empty.
void Load_InitGroupClass(ContentGroupClass* klass, LoaderContext* loader, SchemeHandler* handler);
// The group handler: serves group jobs by their class's fill_job.
void Load_InitGroupHandler(SchemeHandler* handler, intptr_t context, intptr_t registry);
// A job of the group, queued but never shared (the request's extra header
// text is dropped; without request the URL is empty). 0 or -6.
int32_t Load_NewGroupJob(ContentGroup* group, LoadRequest* request, LoadJob** out);
// Whether the handle was served by that group.
int Load_HandleInGroup(LoadHandle handle, const ContentGroup* group);

// A group's state kept by the session history, so that a visit back can
// make the group again. Reference-counted; data of the kind follows.
struct GroupState;
struct GroupStateClass {
  int (*compare)(const GroupState* a, const GroupState* b);  // nonzero when equal, or null
  ContentGroup* (*restore)(GroupState* state, intptr_t argument);  // or null
  void (*destroy)(GroupState* state);  // at the last reference (frees the record)
};
struct GroupState {
  const GroupStateClass* klass;
  int32_t ref_count;  // 1 at creation
};
struct GroupStateSaver {
  intptr_t klass;  // its class word
  // A new state of the group with one reference, or null.
  GroupState* (*save)(GroupStateSaver* saver, ContentGroup* group, intptr_t argument);
};
void Load_InitStateSaver(GroupStateSaver* saver, intptr_t klass);
// 0 with a new state, -8 when the class keeps no state, -6.
int32_t Load_SaveGroupState(ContentGroup* group, intptr_t argument, GroupState** out);
// 0 with the group made again, -8 when the class cannot restore, -6.
int32_t Load_RestoreGroupFromState(GroupState* state, intptr_t argument, ContentGroup** out);
int Load_GroupStateEqual(const GroupState* a, const GroupState* b);
void Load_RetainGroupState(GroupState* state);
void Load_ReleaseGroupState(GroupState* state);
// A handle on a job the group holds: the job of the given job-table entry
// (-5 when the entry has none), else the one the class's find_job gives for
// the request (request 0: the group's current content; -1 without find_job,
// -5 when the group does not hold it). The handle takes the request's flags,
// referer and fragment and holds a reference of the group. 0, -5, -6.
int32_t Load_StartInGroup(ContentGroup* group, LoadRequest* request, CellRef entry,
                          LoadHandle* out);
// A job that no handler serves and no queue holds, for stores to fill.
LoadJob* Load_NewDetachedJob(LoaderContext* loader, StrAtom url, uint32_t flags);

// Memory documents: a job no scheme handler serves and that is not queued.
int32_t Load_NewMemoryHandle(LoaderContext* loader, StrAtom url, int32_t type,
                             int32_t forced_charset, uint32_t flags, LoadHandle* out);
int Load_AppendMemoryData(LoadHandle handle, const char* bytes, int32_t length);
void Load_FinishMemoryData(LoadHandle handle);

// Type resolution of a job whose body has begun: the declared type (from the
// Content-Type header), else the URL's extension, refined by sniffing the
// first bytes. Sets the response's type and JOB_TYPE_KNOWN.
void Load_ResolveJobType(LoadJob* job);
int32_t Load_GuessTypeFromExtension(LoadJob* job);

// Fills the engine's hook table with this loader's operations (a load is a
// LoadHandle). The HTTP client's slots stay null until it joins.
void Load_FillServices(LoaderServices* services, LoaderContext* context);
