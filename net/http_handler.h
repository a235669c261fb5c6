// The HTTP scheme handler: the loader's handler for http and https. It owns
// the HTTP library and the cache store and turns each load job into either a
// response served from the cache or one HTTP exchange: it decides freshness
// and revalidation, adds Referer, Cookie, conditional and range lines,
// reacts to 304, 206, 401, 407 and redirects, asks the host (through hooks,
// net/http_confirm.h) before re-posting, following a redirect or retrying
// with credentials, and hands finished responses to the cache.
//
// Does not: block (the loader polls it), show anything (the hooks' owner
// does), send SSL 2.0 by default, fall back to an older SSL protocol on its
// own, or follow a redirect to a scheme other than http and https. https
// responses are cached like http ones unless marked no-store.
//
// Poll results are the loader's POLL_*; job errors besides the library's:
// -6 no memory, -186 not in the cache (cache-only mode, or a 304 or 206 whose
// entry has gone), -187 / -188 response / request time-out, and those of
// net/http_confirm.h.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "net/cache_store.h"
#include "net/http_library.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

struct HttpLoadState;
struct HttpSchemeHandler;

// HttpSchemeHandler::options.
enum : uint32_t {
  HTTP_HANDLER_PIPELINE = 1,         // requests may be pipelined
  HTTP_HANDLER_READ_ALL = 2,         // read as much as the job's buffer offers
  HTTP_HANDLER_CACHE_HTTPS = 4,      // look https URLs up in the cache too
  HTTP_HANDLER_ASK_REDIRECT = 8,     // ask the redirect hook before following
  HTTP_HANDLER_ASK_AUTH = 16,        // ask the authentication hook for 401 / 407
  HTTP_HANDLER_REFERER_NO_QUERY = 32,  // send the Referer without its query
  HTTP_HANDLER_STORE_CODED_PARTIAL = 64,  // keep a partial body even when content-coded
  HTTP_HANDLER_DEFAULT_OPTIONS = 3,
};

// HttpLoadState::flags.
enum : uint32_t {
  HTTP_LOAD_HEADERS_DONE = 0x0001,   // the response head has been handled
  HTTP_LOAD_DISCARD = 0x0002,        // drain the rest of the body: it is not the document
  HTTP_LOAD_RESTART = 0x0004,        // the job has a new URL: restart when the body is done
  HTTP_LOAD_RELOAD = 0x0008,         // load the same URL again when the body is done
  HTTP_LOAD_WAIT_POST = 0x0010,      // waiting for the host's POST confirmation
  HTTP_LOAD_WAIT_REDIRECT = 0x0020,  // waiting for the host's redirect answer
  HTTP_LOAD_WAIT_AUTH = 0x0040,      // waiting for the host's credentials
  HTTP_LOAD_REVALIDATING = 0x0080,   // a conditional or range request
  HTTP_LOAD_RANGES = 0x0100,         // the server accepts byte ranges
  HTTP_LOAD_FROM_CACHE = 0x0200,     // served from the cache, or written to the disk part
  HTTP_LOAD_REMOVE_ENTRY = 0x1000,   // remove the cache entry when the load closes
  HTTP_LOAD_NO_STORE = 0x2000,       // do not store the response
  HTTP_LOAD_CODED = 0x4000,          // the body is content-coded
  HTTP_LOAD_WAITING = HTTP_LOAD_WAIT_POST | HTTP_LOAD_WAIT_REDIRECT | HTTP_LOAD_WAIT_AUTH,
};

// Request state of a load before it has a request.
enum : int32_t {
  HTTP_LOAD_UNCONFIRMED = -2,  // the POST confirmation is not yet asked
  HTTP_LOAD_READY = -1,        // ready to start
};

// Cache decisions (slot 6).
enum : int32_t {
  HTTP_CACHE_FETCH = 0,       // from the network, unconditionally
  HTTP_CACHE_REVALIDATE = 1,  // a conditional or range request
  HTTP_CACHE_SERVE = 2,       // the stored copy, without the network
  HTTP_CACHE_MISSING = 3,     // cache-only mode without an entry
};

// Lookup bits of a cache decision.
enum : int32_t {
  HTTP_LOOKUP_NO_REVALIDATE = 1,  // history navigation: a no-cache or must-revalidate entry serves
  HTTP_LOOKUP_ALIASES = 2,        // follow the redirect aliases
  HTTP_LOOKUP_SKIP = 4,           // do not look up at all
};

// Job errors of the handler.
enum : int32_t {
  HTTP_ERR_NOT_IN_CACHE = -186,
};

// Job schedule bit: the one silent retry for a stale Digest nonce was made.
enum : uint32_t { JOB_SCHED_STALE_RETRIED = 2 };

// The host's hooks (net/http_confirm.h says what they answer).
using HttpPostConfirmFn = int32_t (*)(intptr_t load, StrAtom url, int32_t method, PostBody* body,
                                      void* user);
using HttpRedirectFn = int32_t (*)(intptr_t load, int32_t status, uint32_t load_kind,
                                   int32_t method, StrAtom url, StrAtom target, void* user);
using HttpAuthFn = int32_t (*)(intptr_t load, int32_t target, int32_t scheme, const char* params,
                               int32_t params_length, const char* realm, int32_t realm_length,
                               StrAtom url, StrAtom proxy_url, int32_t proxy_port, void* user);
// A load's state is freed: questions about it that still wait for their
// answer are moot.
using HttpLoadGoneFn = void (*)(intptr_t load, void* user);

// The cache policy and the six cache hooks through which the handler
// reaches stored responses, in this order: lookup, info, release info,
// adjust use, load, remove. Entry kinds with the low half 2 are the
// handler's own cache (CACHE_KIND_*); the page store puts its table in their
// place and answers for a kind of its own, handing the others to the table
// it replaced. `context` is handed to every slot.
struct HttpCacheHooks {
  void* context;
  // HTTP_CACHE_* for a URL under a cache mode and lookup bits; -6.
  int32_t (*policy)(void* context, SchemeHandler* handler, StrAtom url, int32_t method,
                    PostBody* body, uint32_t cache_mode, int32_t lookup, int32_t* out_kind);
  // The entry of that kind for the key (0 none) and its exact kind.
  intptr_t (*lookup)(void* context, uint32_t kind, CacheKey* key, int32_t follow_aliases,
                     uint32_t* out_kind);
  // The entry's metadata, its texts borrowed. Nonzero done.
  int32_t (*info)(void* context, uint32_t kind, intptr_t entry, CacheMeta* out);
  // Gives back what info lent.
  int32_t (*release_info)(void* context, uint32_t kind, CacheMeta* meta);
  // A load's use of an entry (by id, or by key for a kind that keeps none).
  int32_t (*adjust_use)(void* context, uint32_t kind, intptr_t entry, CacheKey* key, int32_t delta,
                        int follow_aliases);
  // Fills the job from the entry; a held entry's id comes back (0 when the
  // store keeps none). `revalidated`: after a 304 or 206 confirmed it.
  // 0, -5 gone, -1 unreadable, -6.
  int32_t (*load)(void* context, uint32_t kind, CacheKey* key, LoadJob* job, int follow_aliases,
                  int revalidated, intptr_t* out_held);
  int32_t (*remove)(void* context, uint32_t kind, CacheKey* key);
};

struct HttpSchemeHandler {
  SchemeHandler base;         // the loader's slots; base.context and scheme_registry are the two words
  HttpLibrary library;        // the HTTP client, its credentials and cookies
  CacheStore cache;           // memory and disk cache
  int32_t chunk_size;         // most body bytes read per poll: 16384
  int32_t http_version;       // HTTP_SEND_11 for every new request
  StrBuf extra_headers;       // lines sent before each request's own; empty at first
  HttpPostConfirmFn post_confirm;
  void* post_confirm_user;
  HttpRedirectFn redirect;
  void* redirect_user;
  HttpAuthFn auth;
  void* auth_user;
  HttpLoadGoneFn load_gone;  // told each load's id as its state is freed; null none
  void* load_gone_user;
  uint32_t ssl_protocols;     // HTTP_SSL_* offered: SSL 3.0 and TLS 1.0
  uint32_t options;           // HTTP_HANDLER_*
  int32_t default_max_age;    // seconds of freshness without Expires; -1 none
  int32_t concurrency_limit;  // most requests in flight; -1 no limit
  int32_t active_requests;    // requests now in flight
  // The engine's settings 91 (1-4; 4 until set) and 15 (-1 until set): the
  // handler keeps its copies of them for the engine; no load reads them.
  int32_t settings_word_91;
  int32_t settings_field_15;
  HttpLoadState* loads;       // every open load, newest first
  int terminated;             // 1 after Http_TermHandler: open loads only wait to be closed
  int32_t next_load_id;       // identity of the next load opened
  HttpCacheHooks hooks;       // the table in use: the handler's own (Http_CacheHooks) or the page store's
};

struct HttpLoadState {
  HttpSchemeHandler* handler;
  HttpLoadState* next;         // in handler->loads
  int32_t request_state;       // HTTP_LOAD_UNCONFIRMED, HTTP_LOAD_READY, else the request's state
  intptr_t id;                 // the load's identity for the host (never reused)
  StrAtom url;                 // one reference
  int32_t method;              // 1 GET, 3 POST
  int32_t body_state;          // -1: the POST body was dropped by a redirect
  HttpRequest* request;        // or null
  int32_t result;              // last poll result
  uint32_t flags;              // HTTP_LOAD_*
  int32_t status;              // HTTP status of the response, -1 before one
  int32_t last_state;          // request state seen at the previous service
  LoadJob* job;
  uint32_t load_flags;         // the flags the load was opened with
  uint32_t entry_kind;         // the cache entry the load holds a use of (0 none)
  intptr_t entry_id;
  StrBuf if_range;             // texts of a revalidation, freed once sent
  StrBuf range;
  StrBuf if_none_match;
  StrBuf if_modified_since;
  StrBuf cookie;               // the Cookie value for the URL, or null
};

// 1, or 0 with nothing left allocated. The cache folder is "/cache".
int Http_InitHandler(HttpSchemeHandler* handler, intptr_t context, intptr_t registry);
// Ends the library and the cache (the index written). Loads still open lose
// their requests and fail; closing them afterwards only frees them.
void Http_TermHandler(HttpSchemeHandler* handler);

// Slot 6: HTTP_CACHE_* for a URL, method and body under a cache mode
// (LOAD_CACHE_*) and lookup bits; -6 out of memory. *out_kind is the entry
// kind for REVALIDATE and SERVE, else 0.
int32_t Http_DecideCacheUse(SchemeHandler* handler, StrAtom url, int32_t method, PostBody* body,
                            uint32_t cache_mode, int32_t lookup, int32_t* out_kind);

// The handler's own policy and cache hooks over its cache store.
HttpCacheHooks Http_CacheHooks(HttpSchemeHandler* handler);

// The state of a load by its identity, or null when it has closed.
HttpLoadState* Http_FindLoad(HttpSchemeHandler* handler, intptr_t load);

// Used by the host confirmations.
void Http_DropConditional(HttpLoadState* state);
