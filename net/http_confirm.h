// What the HTTP scheme handler asks the host: before a POST body is sent
// (again), before a redirect is followed, and when a server or proxy asks
// for credentials; the redirect rules and the handling of 401 and 407
// challenges, with one silent retry of a stale Digest nonce.
//
// The hooks answer at once: either a decision, or that the host will answer
// later, when the load waits (every poll does nothing) until one of the
// answer functions runs. An answer names the load by the identity the hook
// was given; an answer for a load that has closed meanwhile does nothing.
// While a load waits for its redirect answer or its credentials, its
// request's time limits are paused.
//
// Does not: follow a redirect to a scheme other than http and https (the
// Location is refused with -180), or keep the typed password anywhere but
// the library's credential store.
//
// Hook answers:
//   POST confirmation: 0 go on; -2 the host answers later; else fail with -185.
//   redirect: 0 the host answers later; -178 do not follow (the 3xx
//     response is the document); else fail with that code.
//   authentication: 0 the host answers later; -181 show the 401 or 407
//     response; else fail with that code.
#pragma once

#include <cstdint>

#include "net/http_handler.h"

enum : int32_t {
  HTTP_ERR_REDIRECT_KEEP = -178,         // hook: the 3xx response is the document
  HTTP_ERR_REDIRECT_CANCELED = -179,     // "Redirection is canceled"
  HTTP_ERR_BAD_REDIRECT = -180,          // "Unknown Redirect format"
  HTTP_ERR_AUTH_SHOW = -181,             // hook: the 401 or 407 response is the document
  HTTP_ERR_BAD_AUTH = -182,              // "Unknown Authentication format"
  HTTP_ERR_NO_AUTH_HEADER = -183,        // "No Authentication header"
  HTTP_ERR_AUTH_SCHEME = -184,           // "Unknown Authentication type"
  HTTP_ERR_POST_REFUSED = -185,          // the POST confirmation was refused
  HTTP_ERR_TOO_MANY_AUTH = -597,         // "too many authentication"
  HTTP_ERR_TOO_MANY_REDIRECTS = -598,    // "too many redirection"
  HTTP_HOOK_LATER = -2,                  // POST confirmation hook: the host answers later
};

void Http_SetPostConfirmHook(HttpSchemeHandler* handler, HttpPostConfirmFn hook, void* user);
void Http_SetRedirectHook(HttpSchemeHandler* handler, HttpRedirectFn hook, void* user);
void Http_SetAuthHook(HttpSchemeHandler* handler, HttpAuthFn hook, void* user);
void Http_SetLoadGoneHook(HttpSchemeHandler* handler, HttpLoadGoneFn hook, void* user);

// The method a redirect leaves: 303, 301 and 302 turn anything into GET,
// 307 keeps it. -1 for a status that is no redirect.
int32_t Http_RedirectMethod(int32_t status, int32_t method);
// 1 for a POST with a body from history navigation or a reload.
int Http_NeedsPostConfirmation(HttpSchemeHandler* handler, intptr_t load);

// Answers.
void Http_ResumeAfterConfirm(HttpSchemeHandler* handler, intptr_t load);
void Http_CancelAfterConfirm(HttpSchemeHandler* handler, intptr_t load);
void Http_AnswerRedirect(HttpSchemeHandler* handler, intptr_t load, int32_t method, StrAtom url);
void Http_CancelRedirect(HttpSchemeHandler* handler, intptr_t load);
// scheme AUTH_BASIC or AUTH_DIGEST, target AUTH_SERVER or AUTH_PROXY.
void Http_AnswerCredentials(HttpSchemeHandler* handler, intptr_t load, int32_t scheme,
                            int32_t target, const char* params, const char* realm,
                            const char* user, const char* password, int remember_user,
                            int remember_password);
void Http_CancelCredentials(HttpSchemeHandler* handler, intptr_t load);

// Steps of the handler. Each answers 1 to go on reading the response and 0
// to end the load (the job error tells why).
int Http_ConfirmPost(HttpLoadState* state);  // 1 go on, 0 wait, -1 refused
int Http_HandleAuthChallenge(HttpLoadState* state);
int Http_HandleRedirect(HttpLoadState* state);
// Hands a record to the library's credential store for the URL: 0, or -6.
int32_t Http_StoreUserCredentials(HttpLibrary* library, const UserCredential* record,
                                  StrAtom url);
// Before a request is sent: the job's server and proxy records go to the
// store (the proxy's only while a proxy is configured) and are freed.
// 0, or -6.
int32_t Http_ApplyCredentials(HttpLoadState* state);
// Stores credentials for the load's URL (or its proxy) at once and keeps
// them on the job for its next request; 1, or 0.
int Http_SetLoadCredentials(HttpLoadState* state, int32_t scheme, int32_t target,
                            const char* params, const char* realm, const char* user,
                            const char* password, int remember_user, int remember_password);

// Fills the HTTP client's slots of a loader table (stored credentials, the
// POST-confirmation test and the host's answers) for the handler, which
// becomes the table's http word. A request named by a slot is the load
// identity the hook was given. A null handler empties those slots.
struct LoaderServices;
void Http_FillAnswerServices(LoaderServices* services, HttpSchemeHandler* handler);
