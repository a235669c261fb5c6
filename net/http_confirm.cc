// Host confirmations of the HTTP scheme handler: POST re-sending,
// redirects and credentials.
#include "net/http_confirm.h"

#include "base/mem.h"
#include "net/http_auth.h"
#include "net/http_headers.names.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "net/url_schemes.names.h"

namespace {

// History navigation and reload kinds: a POST from them is sent again only
// when the host agrees.
constexpr uint32_t kResendKinds = 0xC000 | 0x30000;

// Takes the buffer by reference and nulls it, so a second call on the same variable does nothing.
void FreeBuf(StrBuf& buf) {
  if (buf) Mem_FreeBuffer(buf);
  buf = nullptr;
}

// Drops the POST body a redirect no longer sends.
void DropBody(HttpLoadState* st) {
  // With job->body null, neither Http_ConfirmPost nor Http_NeedsPostConfirmation asks about this
  // load any more.
  st->body_state = -1;
  if (st->job->body) {
    Http_ReleasePostBody(st->job->body);
    st->job->body = nullptr;
  }
}

// The method is held twice, in the load state and in the job, and both must change together.
// Whatever is not a POST loses its body here, so a later request cannot send it by mistake.
void SetMethod(HttpLoadState* st, int32_t method) {
  st->method = method;
  st->job->method = method;
  if (method != LOAD_METHOD_POST) DropBody(st);
}

// The request may be gone by the time the host answers; then there are no clocks to restart.
void Resume(HttpLoadState* st) {
  if (st->request) Http_ResumeTimeouts(st->request);
}

bool IsWebUrl(StrAtom url) {
  return Url_IsHttp(url) || Url_IsHttps(url);
}

// The value of the response's next line of a header id at or after offset.
bool NextValue(HttpLoadState* st, int32_t id, int32_t* offset, const char** value,
               int32_t* length) {
  // The offset counts from the start of the response head and moves past the value on success, so
  // repeated calls walk through all lines of one header. The value points into the head and is
  // bounded only by its length.
  int32_t at = 0;
  if (!Http_FindResponseHeaderValue(st->request, id, *offset, &at, length)) return false;
  *value = Http_GetResponseHead(st->request) + at;
  *offset = at + *length;
  // A value ends its line: step past it so the next search finds the next line.
  if (*length == 0) ++*offset;
  return true;
}

// "true", ASCII case ignored.
bool IsTrue(AuthSpan value) {
  static const char kTrue[] = "true";
  if (value.length != 4) return false;
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'T' is 0x54 and becomes 0x74.
  for (int32_t i = 0; i < 4; ++i)
    if ((value.text[i] | 0x20) != kTrue[i]) return false;
  return true;
}

}  // namespace

// Without a hook Http_ConfirmPost lets each POST go on unasked.
void Http_SetPostConfirmHook(HttpSchemeHandler* h, HttpPostConfirmFn hook, void* user) {
  h->post_confirm = hook;
  h->post_confirm_user = user;
}

// The hook is asked only while HTTP_HANDLER_ASK_REDIRECT is set too; otherwise redirects are
// followed at once.
void Http_SetRedirectHook(HttpSchemeHandler* h, HttpRedirectFn hook, void* user) {
  h->redirect = hook;
  h->redirect_user = user;
}

// The hook is asked only while HTTP_HANDLER_ASK_AUTH is set too; otherwise a challenge that no
// silent retry settles ends the load.
void Http_SetAuthHook(HttpSchemeHandler* h, HttpAuthFn hook, void* user) {
  h->auth = hook;
  h->auth_user = user;
}

void Http_SetLoadGoneHook(HttpSchemeHandler* h, HttpLoadGoneFn hook, void* user) {
  h->load_gone = hook;
  h->load_gone_user = user;
}

int32_t Http_RedirectMethod(int32_t status, int32_t method) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return LOAD_METHOD_GET;
    case 307:
      return method;
    // Takes in 300, 304 and 308 as well: Http_HandleRedirect then answers 1 and the response is
    // read like any other.
    default:
      return -1;
  }
}

// An unknown load answers 0. The body is tested along with the method, so a POST without one needs
// no question.
int Http_NeedsPostConfirmation(HttpSchemeHandler* h, intptr_t load) {
  HttpLoadState* st = Http_FindLoad(h, load);
  return st && st->method == LOAD_METHOD_POST && st->job->body &&
                 (st->load_flags & kResendKinds)
             ? 1
             : 0;
}

// Translates the hook's answer: 0 becomes 1, HTTP_HOOK_LATER becomes 0, and any other value
// becomes -1. It sets neither a wait flag nor a job error itself.
int Http_ConfirmPost(HttpLoadState* st) {
  HttpSchemeHandler* h = st->handler;
  if (!h->post_confirm || st->method != LOAD_METHOD_POST || !st->job->body) return 1;
  int32_t answer = h->post_confirm(st->id, st->url, st->method, st->job->body, h->post_confirm_user);
  if (answer == 0) return 1;
  return answer == HTTP_HOOK_LATER ? 0 : -1;
}

// Checks the status, the Location, the redirect count and the target in that order, and only then
// follows the redirect or asks the host. An error path sets the job error and answers 0 without
// changing the method or dropping the body.
int Http_HandleRedirect(HttpLoadState* st) {
  HttpSchemeHandler* h = st->handler;
  LoadJob* job = st->job;
  const int32_t method = Http_RedirectMethod(st->status, st->method);
  if (method < 0) return 1;
  int32_t offset = 0, length = 0;
  const char* location = nullptr;
  if (!NextValue(st, HTTP_HEADER_LOCATION, &offset, &location, &length) || length == 0) {
    Load_SetJobError(job, HTTP_ERR_BAD_REDIRECT);
    return 0;
  }
  // Each redirect with a Location counts, even one refused further down, so a loop between servers
  // comes to an end.
  if (!Load_CountRedirect(job)) {
    Load_SetJobError(job, HTTP_ERR_TOO_MANY_REDIRECTS);
    return 0;
  }
  StrAtom target = nullptr;
  int32_t scheme = -1;
  const auto* registry = reinterpret_cast<const SchemeRegistry*>(h->base.scheme_registry);
  if (Url_ResolveRelative(st->url, location, length, registry, &target, &scheme) != URL_OK ||
      !target || !IsWebUrl(target)) {
    // A web page may send a load on to another web page only: never to a
    // local file or another scheme's handler.
    if (target) Str_AtomRelease(target);
    Load_SetJobError(job, HTTP_ERR_BAD_REDIRECT);
    return 0;
  }
  int result = 1;
  // Followed at once: the rest of this response is discarded and the load restarts with the new
  // target.
  if (!h->redirect || !(h->options & HTTP_HANDLER_ASK_REDIRECT)) {
    SetMethod(st, method);
    Load_SetJobRedirect(job, target);
    st->flags |= HTTP_LOAD_DISCARD | HTTP_LOAD_RESTART;
  } else {
    // The host is told the present method, not the one Http_RedirectMethod worked out; the method
    // for the next request comes back through Http_AnswerRedirect.
    int32_t answer = h->redirect(st->id, st->status, st->load_flags & LOAD_KIND_MASK, st->method,
                                 st->url, target, h->redirect_user);
    if (answer == 0) {
      st->flags |= HTTP_LOAD_WAIT_REDIRECT;
      // The host may take as long as it likes, so the request must not run into its time limits
      // meanwhile.
      if (st->request) Http_PauseTimeouts(st->request);
    } else if (answer != HTTP_ERR_REDIRECT_KEEP) {
      Load_SetJobError(job, answer);
      result = 0;
    }
  }
  // Gives back the reference from Url_ResolveRelative on all paths that got a usable target.
  Str_AtomRelease(target);
  return result;
}

// Builds one record, hands it to the store for immediate use and then keeps it in the job's slot.
// Any failure leaves the slot as it was, so an earlier record survives a refused one.
int Http_SetLoadCredentials(HttpLoadState* st, int32_t scheme, int32_t target, const char* params,
                            const char* realm, const char* user, const char* password,
                            int remember_user, int remember_password) {
  if ((scheme != AUTH_BASIC && scheme != AUTH_DIGEST) || !realm) return 0;
  HttpLibrary* library = &st->handler->library;
  StrAtom proxy_url = nullptr;
  int32_t proxy_port = -1;
  if (target == AUTH_PROXY) {
    // Credentials for the proxy need a proxy.
    const int secure = Url_IsHttps(st->url);
    if (Http_GetProxyUrl(library, secure, &proxy_url) != 0) return 0;
    proxy_port = secure ? library->proxy_port_secure : library->proxy_port;
  }
  UserCredential* record =
      Auth_NewUserCredential(scheme, target, params, realm, user, password, proxy_url, proxy_port,
                             remember_user, remember_password);
  if (proxy_url) Str_AtomRelease(proxy_url);
  // The record belongs to this function until the slot takes it, so a failed store must free it
  // here.
  if (!record || Http_StoreUserCredentials(library, record, st->url) != 0) {
    Auth_FreeUserCredential(record);
    return 0;
  }
  // Kept for the next request too, in case the store drops the realm first.
  UserCredential*& slot = st->job->user_credentials[target == AUTH_PROXY ? 1 : 0];
  // Each target has one slot: the record of an earlier answer is freed before the new one takes
  // its place.
  Auth_FreeUserCredential(slot);
  slot = record;
  return 1;
}

// Only reads the record, which stays with the caller. A missing text is passed on as null, not as
// an empty string.
int32_t Http_StoreUserCredentials(HttpLibrary* library, const UserCredential* record,
                                  StrAtom url) {
  auto text = [](StrBuf buf) { return buf ? static_cast<const char*>(*buf) : nullptr; };
  CredentialRealm* stored = Http_SetCredentials(
      library, record->scheme, record->target, text(record->params), text(record->realm),
      text(record->user), text(record->password), url, record->proxy_url, record->proxy_port,
      (record->flags & USER_CREDENTIAL_REMEMBER_USER) != 0,
      (record->flags & USER_CREDENTIAL_REMEMBER_PASSWORD) != 0);
  return stored ? 0 : LOAD_ERR_NO_MEMORY;
}

int32_t Http_ApplyCredentials(HttpLoadState* st) {
  HttpLibrary* library = &st->handler->library;
  LoadJob* job = st->job;
  // The target doubles as the slot index, so AUTH_SERVER and AUTH_PROXY must stay 0 and 1, the
  // places Http_SetLoadCredentials fills.
  for (int32_t target = AUTH_SERVER; target <= AUTH_PROXY; ++target) {
    UserCredential*& slot = job->user_credentials[target];
    if (!slot) continue;
    // Proxy credentials only while a proxy is configured.
    if (target == AUTH_PROXY) {
      StrAtom proxy_url = nullptr;
      // Without a proxy its record stays in the slot for a later request; the server's record has
      // been handled by then.
      if (Http_GetProxyUrl(library, Url_IsHttps(st->url), &proxy_url) != 0) return 0;
      Str_AtomRelease(proxy_url);
    }
    const int32_t stored = Http_StoreUserCredentials(library, slot, st->url);
    // Freed and cleared before the result is tested, so a failed store leaves no record behind in
    // this slot.
    Auth_FreeUserCredential(slot);
    slot = nullptr;
    if (stored != 0) return stored;
  }
  return 0;
}

// Settles a 401 or 407 in steps: find a challenge with a known scheme, take its realm, try the
// silent stale-nonce retry, count the attempt, then ask the host. Any other status answers 1
// untouched.
int Http_HandleAuthChallenge(HttpLoadState* st) {
  HttpSchemeHandler* h = st->handler;
  LoadJob* job = st->job;
  int32_t target, header;
  if (st->status == 401) {
    target = AUTH_SERVER;
    header = HTTP_HEADER_WWW_AUTHENTICATE;
  } else if (st->status == 407) {
    target = AUTH_PROXY;
    header = HTTP_HEADER_PROXY_AUTHENTICATE;
  } else {
    return 1;
  }
  int32_t offset = 0, length = 0;
  const char* value = nullptr;
  if (!NextValue(st, header, &offset, &value, &length)) {
    Load_SetJobError(job, HTTP_ERR_NO_AUTH_HEADER);
    return 1;
  }
  // Set before the challenge is parsed, so a response with a broken challenge carries the mark as
  // well.
  job->response->flags |= RESP_NO_CACHE;
  AuthSpan params{nullptr, 0};
  int32_t scheme = Auth_ParseChallenge(value, length, &params);
  // A response may carry several challenge lines; the first one with a known scheme is used.
  while (scheme == AUTH_NONE && NextValue(st, header, &offset, &value, &length))
    scheme = Auth_ParseChallenge(value, length, &params);
  if (scheme == AUTH_NONE) {
    Load_SetJobError(job, HTTP_ERR_AUTH_SCHEME);
    return 1;
  }
  AuthSpan realm{nullptr, 0}, stale{nullptr, 0};
  if (!Auth_GetParam(params, "realm=", &realm)) {
    Load_SetJobError(job, HTTP_ERR_BAD_AUTH);
    return 1;
  }
  const bool stale_nonce = Auth_GetParam(params, "stale=", &stale) && IsTrue(stale);
  // The spans point into the response head without a terminator, while Http_SetLoadCredentials
  // takes C strings, hence the copies.
  StrBuf params_text = Str_BufFromBytes(params.text, params.length);
  StrBuf realm_text = Str_BufFromBytes(realm.text, realm.length);
  if (!params_text || !realm_text) {
    FreeBuf(params_text);
    FreeBuf(realm_text);
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return 0;
  }
  StrAtom proxy_url = nullptr;
  int32_t proxy_port = -1;
  if (target == AUTH_PROXY) {
    const int secure = Url_IsHttps(st->url);
    Http_GetProxyUrl(&h->library, secure, &proxy_url);
    proxy_port = secure ? h->library.proxy_port_secure : h->library.proxy_port;
  }
  // -1 means undecided; each step below runs only while no earlier one has settled the result.
  int result = -1;
  // The storing call comes last, so the store is touched only when the retry will really happen.
  // User and password go as null: only the new challenge parameters are handed on.
  if (!(job->sched_flags & JOB_SCHED_STALE_RETRIED) && scheme == AUTH_DIGEST && stale_nonce &&
      Http_SetLoadCredentials(st, scheme, target, static_cast<const char*>(*params_text),
                              static_cast<const char*>(*realm_text), nullptr, nullptr, 0, 0)) {
    // The password was right; only the nonce aged. Once, silently.
    st->flags |= HTTP_LOAD_DISCARD | HTTP_LOAD_RELOAD;
    // The mark stays on the job, so a second stale challenge takes the counted path below.
    job->sched_flags |= JOB_SCHED_STALE_RETRIED;
    result = 1;
  }
  if (result < 0 && !Load_CountRetry(job, target == AUTH_PROXY)) {
    // A server that refuses every answer would otherwise ask the user forever.
    Load_SetJobError(job, HTTP_ERR_TOO_MANY_AUTH);
    result = 0;
  }
  if (result < 0) {
    if ((h->options & HTTP_HANDLER_ASK_AUTH) && h->auth) {
      int32_t answer = h->auth(st->id, target, scheme, params.text, params.length, realm.text,
                               realm.length, st->url, proxy_url, proxy_port, h->auth_user);
      if (answer == HTTP_ERR_AUTH_SHOW) {
        result = 1;
      } else if (answer == 0) {
        // The body is drained while the host decides. Http_AnswerCredentials later clears only the
        // wait flag, which leaves the reload in force.
        st->flags |= HTTP_LOAD_WAIT_AUTH | HTTP_LOAD_RELOAD | HTTP_LOAD_DISCARD;
        if (st->request) Http_PauseTimeouts(st->request);
        result = 1;
      } else {
        Load_SetJobError(job, answer);
        result = 0;
      }
    } else {
      result = 0;  // ends after the head, with its status and no error
    }
  }
  if (proxy_url) Str_AtomRelease(proxy_url);
  FreeBuf(params_text);
  FreeBuf(realm_text);
  return result;
}

void Http_ResumeAfterConfirm(HttpSchemeHandler* h, intptr_t load) {
  HttpLoadState* st = Http_FindLoad(h, load);
  if (st) st->flags &= ~HTTP_LOAD_WAIT_POST;
}

void Http_CancelAfterConfirm(HttpSchemeHandler* h, intptr_t load) {
  HttpLoadState* st = Http_FindLoad(h, load);
  // An answer counts only while the load waits for it, so a late or repeated one changes nothing.
  if (!st || !(st->flags & HTTP_LOAD_WAIT_POST)) return;
  st->flags &= ~HTTP_LOAD_WAIT_POST;
  Load_SetJobError(st->job, HTTP_ERR_POST_REFUSED);
  st->result = POLL_FAILED;
  Http_DropConditional(st);
}

void Http_AnswerRedirect(HttpSchemeHandler* h, intptr_t load, int32_t method, StrAtom url) {
  HttpLoadState* st = Http_FindLoad(h, load);
  if (!st || !(st->flags & HTTP_LOAD_WAIT_REDIRECT)) return;
  st->flags &= ~HTTP_LOAD_WAIT_REDIRECT;
  // Done before the URL is checked, so the clocks run again on the failing paths too.
  Resume(st);
  // The host's URL is held to the same http and https rule as a server's Location.
  if (!url || !IsWebUrl(url)) {
    Load_SetJobError(st->job, HTTP_ERR_BAD_REDIRECT);
    st->result = POLL_FAILED;
    return;
  }
  Load_SetJobRedirect(st->job, url);
  if (!st->job->redirect_target) {
    Load_SetJobError(st->job, LOAD_ERR_NO_MEMORY);
    st->result = POLL_FAILED;
    return;
  }
  // Comes after the target is set: a failure above leaves method and body alone. Any method but
  // POST drops the body.
  SetMethod(st, method);
  st->flags |= HTTP_LOAD_DISCARD | HTTP_LOAD_RESTART;
}

void Http_CancelRedirect(HttpSchemeHandler* h, intptr_t load) {
  HttpLoadState* st = Http_FindLoad(h, load);
  if (!st || !(st->flags & HTTP_LOAD_WAIT_REDIRECT)) return;
  st->flags &= ~HTTP_LOAD_WAIT_REDIRECT;
  Resume(st);
  Load_SetJobError(st->job, HTTP_ERR_REDIRECT_CANCELED);
  st->result = POLL_FAILED;
}

// Clearing reload and discard along with the wait makes the 401 or 407 response the document; no
// job error is set.
void Http_CancelCredentials(HttpSchemeHandler* h, intptr_t load) {
  HttpLoadState* st = Http_FindLoad(h, load);
  if (!st || !(st->flags & HTTP_LOAD_WAIT_AUTH)) return;
  st->flags &= ~(HTTP_LOAD_NO_STORE | HTTP_LOAD_WAIT_AUTH | HTTP_LOAD_RELOAD | HTTP_LOAD_DISCARD);
  Resume(st);
}

void Http_AnswerCredentials(HttpSchemeHandler* h, intptr_t load, int32_t scheme, int32_t target,
                            const char* params, const char* realm, const char* user,
                            const char* password, int remember_user, int remember_password) {
  HttpLoadState* st = Http_FindLoad(h, load);
  if (!st || !(st->flags & HTTP_LOAD_WAIT_AUTH)) return;
  // The wait flag must still be set here, because Http_CancelCredentials does nothing without it.
  // Credentials that cannot be stored thus end with the challenge response shown.
  if (!Http_SetLoadCredentials(st, scheme, target, params, realm, user, password, remember_user,
                               remember_password)) {
    Http_CancelCredentials(h, load);
    return;
  }
  st->flags &= ~HTTP_LOAD_WAIT_AUTH;  // reloads once the challenge's body is drained
  Resume(st);
}
