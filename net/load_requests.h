// Load requests and what a load receives: the request record and its flag
// word, the response record a job fills, the protocol by which a scheme
// handler writes a body into a job, the operations by which consumers read a
// load through its handle, the cache metadata exchanged with the disk cache,
// the DRM hooks and memory documents.
//
// Does not: unwrap DRM content itself (an installed agent would; none is),
// or decide cache use (the HTTP handler does). Results are those of
// net/load_jobs.h.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/time.h"
#include "net/load_jobs.h"
#include "net/loader_services.h"

struct CertList;

enum : int32_t {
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

// Response flags.
enum : uint32_t {
  RESP_NO_CACHE = 2,
  RESP_NO_STORE = 4,
  RESP_COMMIT_DEFERRED = 8,
  RESP_DRM = 256,            // DRM-wrapped content
  RESP_META_MASK = 0x1FF,    // the bits a cache metadata record may carry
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

// Responses held apart from a job (the HTTP cache keeps them). A new one has
// one reference, no body and unknown lengths and type.
ResponseInfo* Load_NewResponse();
ResponseInfo* Load_RetainResponse(ResponseInfo* response);
void Load_ReleaseResponse(ResponseInfo* response);  // frees at the last reference
// The job holds the response (a reference added) in place of its own; job
// flag 8 when it has a body buffer, 16 when its type is known.
void Load_ReplaceJobResponse(LoadJob* job, ResponseInfo* response);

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
