// The loader: load requests, shared load jobs, the handles consumers hold on
// them, the response record a job fills, and the table of scheme handlers
// that serve jobs.
//
// Does not: fetch anything itself (scheme handlers do), run on more than one
// thread, keep a disk cache, follow a redirect without the handler asking,
// or unwrap DRM content (no agent is ever installed).
//
// Everything runs on the engine's single thread. A job moves only when
// Load_Service polls its handler. Several handles may stand on one job: a
// GET for a URL that is still arriving is fetched once.
//
// Results: 0 done, -1 no handler for the scheme (job error), -5 not found,
// -6 out of memory, -8 refused, -599 an HTTP error answer without a body,
// -600 a per-type size limit exceeded.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/time.h"
#include "net/loader_services.h"

struct LoaderContext;
struct LoadJob;
struct LoadHandleRecord;
struct ContentGroup;
struct PostBody;
struct SchemeRegistry;
struct MimeRegistry;
using LoadHandle = LoadHandleRecord*;

enum : int32_t {
  LOAD_OK = 0,
  LOAD_ERR_GENERIC = -1,
  LOAD_ERR_NOT_FOUND = -5,
  LOAD_ERR_NO_MEMORY = -6,
  LOAD_ERR_REFUSED = -8,
  LOAD_ERR_EMPTY_ERROR_ANSWER = -599,
  LOAD_ERR_SIZE_LIMIT = -600,
  LOAD_IDLE_MS = 0x7FFFFFFF,
  LOAD_HANDLER_SLOTS = 8,
  LOAD_REDIRECT_LIMIT = 30,
  LOAD_FIRST_WRITE_MAX = 204800,  // bytes a known Content-Length reserves at once
  LOAD_METHOD_POST = 3,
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
  JOB_SCHED_NETWORK = 1,
  JOB_SCHED_HIGH_PRIORITY = 16,
};

// Job progress states for the host.
enum : int32_t {
  JOB_STATE_UNSET = -1,
  JOB_STATE_OPENED = 0,
  JOB_STATE_DONE = 6,
  JOB_STATE_NO_NETWORK = 7,
  JOB_STATE_LOCAL_FILE = 8,
};

// Response flags.
enum : uint32_t {
  RESP_NO_CACHE = 2,
  RESP_NO_STORE = 4,
  RESP_COMMIT_DEFERRED = 8,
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
  int32_t status_code;     // HTTP status, -1 none
  int32_t error;           // 0 or a negative code
  ResponseInfo* response;  // what was received
  int32_t buffer_window;   // -1 the buffer grows; else fixed at this size
  int32_t consumed;        // bytes removed from the front of the body buffer
  int32_t queued;          // 1 while in the queue
  int32_t parked;          // 1 once finished (parked part of the queue)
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
};
enum : uint32_t { LOAD_HANDLE_ABORTED = 2 };

// Referer filter: the referer to send for a load, with a new reference, or 0.
using LoadRefererFilter = StrAtom (*)(LoaderContext* context, StrAtom url, StrAtom referer,
                                      uint32_t load_kind);

struct LoadSizeLimit {
  int32_t type;     // MIME type id
  int32_t maximum;  // bytes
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
  uint32_t request_bits;      // 1: no Cookie on new requests; 2: no Referer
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

// Loads.
int32_t Load_StartRequest(LoaderContext* context, LoadRequest* request, LoadHandle* out);
void Load_ReleaseHandle(LoadHandle handle);
LoadHandle Load_CloneHandle(LoadHandle handle);
void Load_Abort(LoadHandle handle);
void Load_StopJob(LoadHandle handle);
int Load_IsComplete(LoadHandle handle);

// A small hold that keeps a job alive after the consumer's handle is gone.
struct LoadRef {
  LoadJob* job;           // one reference
  uint32_t flags;         // copied from the handle
  StrAtom referer;        // one reference, or 0
  int32_t type_override;  // copied from the handle
};
int32_t Load_NewRef(LoadHandle handle, LoadRef** out);  // 0 or -6
void Load_ReleaseRef(LoadRef* ref);
// -2 while the job's type is not known, else the override or the response's.
int32_t Load_GetRefContentType(const LoadRef* ref);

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

// Body writes by scheme handlers.
void Load_BeginBodyWrite(LoadJob* job, int32_t expected);
char* Load_GetBodyWriteSpace(LoadJob* job, int32_t wanted, int32_t* out_space);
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
// The response's header block (may be 0) and the Content-Type of it.
int32_t Load_GetHeaderContentType(LoadJob* job, int32_t* out_charset);
// A base name for saving (never a separator, "..", ":" or control byte):
// mode bit 4 the Content-Disposition filename, mode & 3: 1/3 current URL,
// 2 first URL; bit 2 tries the first URL after the current one. 0, -5, -6.
int32_t Load_GetSuggestedFileName(LoadJob* job, StrBuf* out, uint32_t mode);
// The job's URL followed by the handle's fragment (new atom) or 0.
StrAtom Load_GetFullUrl(LoadHandle handle);
// The referer the job may send (new reference) or 0.
StrAtom Load_GetJobReferer(LoadJob* job);
StrAtom Load_DefaultRefererFilter(LoaderContext* context, StrAtom url, StrAtom referer,
                                  uint32_t load_kind);

// Content groups: containers that serve loads from content they hold.
// find_job answers 0 with a job (one reference added), -5 when the group
// does not hold the content, or another error.
struct ContentGroupClass {
  LoaderContext* loader;
  int32_t kind;  // 3: in-memory document store
  int32_t (*find_job)(ContentGroup* group, LoadRequest* request, LoadJob** out);
  void (*destroy)(ContentGroup* group);  // at the last reference
};
struct ContentGroup {
  const ContentGroupClass* klass;
  int32_t ref_count;  // 1 at creation
};
void Load_RetainGroup(ContentGroup* group);
void Load_ReleaseGroup(ContentGroup* group);
// A handle on a job the group holds (request 0: its current content).
int32_t Load_StartInGroup(ContentGroup* group, LoadRequest* request, LoadHandle* out);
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
