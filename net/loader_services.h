// What the engine core needs of the loader and the HTTP client: the load
// request record it carries in its messages, starting and servicing loads,
// and carrying out the host's answers to the HTTP client's questions. These
// components are built later; the component that lands installs its table
// on the engine instance (null while there is none: no request can be made,
// nothing is serviced and no answer reaches a request).
//
// Each operation receives the table's context first unless it acts on a
// record that knows its own owner (a request, a post body, a cache entry).
// Results follow the loader's codes: 0 done, -8 a refused URL, -6 out of
// memory, another negative value for other failures.
#pragma once

#include <cstdint>

#include "base/strings.h"

enum : int32_t {
  LOAD_REQUEST_WORDS = 26,
  LOAD_REQUEST_MARK_WORD = 24,  // nonzero: the request asks for a marked load
  LOAD_METHOD_GET = 1,
};

// A prepared load, owned by whoever holds it until Load_FreeRequest. Words
// are pointer-sized; their meaning lies with the loader.
struct LoadRequest {
  intptr_t words[LOAD_REQUEST_WORDS];
};

// What the engine reads of a load when it hands the load's content on.
struct LoadStatus {
  int32_t job_error;  // the load job's error, 0 none
  intptr_t flags;     // load flags; 0xC000: a history or reload load
  int32_t complete;   // 1: the load has ended
  int32_t has_data;   // 1: the load has a data buffer
};

struct LoaderServices {
  void* context;  // the loader, handed back to the operations that take it
  void* http;     // the HTTP scheme handler, handed to the HTTP client's operations
  // Load_InitRequest: (request, flags, method, referer or null, URL, charset
  // id, parent or 0) -> 0, -8 refused, -6 out of memory.
  int32_t (*init_request)(void* context, LoadRequest* request, intptr_t flags, int32_t method,
                          StrAtom referer, StrAtom url, int32_t charset, intptr_t parent);
  // Whether a handler is bound for the URL's scheme.
  int (*has_scheme_handler)(void* context, StrAtom url);
  void (*free_request)(LoadRequest* request);  // Load_FreeRequest
  // Load_StartRequest: 0 and the load handle, or a negative code.
  int32_t (*start_request)(void* context, LoadRequest* request, intptr_t* out_load);
  // Load_Service: ms until the loader next needs service (0x7FFFFFFF idle)
  // and the number of jobs waiting for the network.
  int32_t (*service)(void* context, int32_t* out_waiting);
  // Http_NextServiceTime of the HTTP scheme handler's library (called with
  // `http`): ms until a kept-alive connection next expires (0x7FFFFFFF none).
  int32_t (*http_next_service)(void* http);

  void (*retain_post_body)(intptr_t body);  // Http_RetainPostBody
  // Http_NeedsPostConfirmation.
  int (*needs_post_confirmation)(void* http, intptr_t request);
  // Http_GetStoredCredentials for the realm or the URL: new copies of the
  // user name and password (null for none) and two further words. target is
  // the challenge's (AUTH_PROXY: the proxy the URL is loaded through).
  void (*stored_credentials)(void* http, const char* realm, int32_t realm_length, StrAtom url,
                             intptr_t target, StrBuf* user, StrBuf* password, intptr_t* word_14,
                             intptr_t* word_15);

  // A load's state (Load_IsComplete, Load_GetDataBuffer, its job's error
  // and its flags); 0 when the handle names no load.
  int (*load_status)(intptr_t load, LoadStatus* out);
  void (*set_job_error)(intptr_t load, int32_t error);
  void (*end_job)(intptr_t load);
  // Writes a whole body into the load's job (begin, copy, commit, end):
  // 0, or -6 when no space can be had (the job's error is then -6).
  int32_t (*write_body)(intptr_t load, const char* bytes, int32_t length);
  void (*set_content_type)(intptr_t load, int32_t type);  // of the response
  void (*set_job_flag)(intptr_t load, uint32_t flag);
  void (*set_response_flag)(intptr_t load, uint32_t flag);

  // The host's answers, carried to a waiting request: the request is the
  // load identity the question named; an answer for a load that has closed
  // meanwhile does nothing.
  void (*store_cookie)(void* http, intptr_t request, StrAtom url, const char* text,
                       int32_t length);                        // Cookie_StoreFromHeader
  void (*resume_after_confirm)(void* http, intptr_t request);  // Http_ResumeAfterConfirm
  void (*cancel_after_confirm)(void* http, intptr_t request);  // Http_CancelAfterConfirm
  void (*answer_redirect)(void* http, intptr_t request, intptr_t method,
                          StrAtom location);              // Http_AnswerRedirect
  void (*cancel_redirect)(void* http, intptr_t request);  // Http_CancelRedirect
  // Http_AnswerCredentials: (request, value, value, challenge, its length,
  // realm, its length, user name, password, proxy, port, word, word).
  void (*answer_credentials)(void* http, intptr_t request, intptr_t value_6, intptr_t value_5,
                             const char* challenge, int32_t challenge_length, const char* realm,
                             int32_t realm_length, const char* user, const char* password,
                             intptr_t proxy, intptr_t port, intptr_t word_3, intptr_t word_4);
  void (*cancel_credentials)(void* http, intptr_t request);  // Http_CancelCredentials
};
