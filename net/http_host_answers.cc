// The host's answers to the HTTP scheme handler's questions, as the engine's
// loader table carries them: each slot names the handler and the load the
// question was about, and does nothing once that load has closed.
#include <cstring>

#include "base/mem.h"
#include "net/http_auth.h"
#include "net/http_confirm.h"
#include "net/http_handler.h"
#include "net/loader_services.h"

namespace {

constexpr int32_t kRealmMax = 1024;  // longer realms are not looked up

HttpSchemeHandler* HandlerOf(void* http) {
  return static_cast<HttpSchemeHandler*>(http);
}

int NeedsPostConfirmation(void* http, intptr_t load) {
  return Http_NeedsPostConfirmation(HandlerOf(http), load);
}

// The stored login for the realm of the URL's server, or of the proxy the
// URL is loaded through when the proxy asked; both null when none.
void StoredCredentials(void* http, const char* realm, int32_t realm_length, StrAtom url,
                       intptr_t target, StrBuf* user, StrBuf* password, intptr_t* remember_user,
                       intptr_t* remember_password) {
  *user = *password = nullptr;
  *remember_user = *remember_password = 0;
  if (!realm || realm_length < 0 || realm_length > kRealmMax || !url) return;
  char text[kRealmMax + 1];
  std::memcpy(text, realm, size_t(realm_length));
  text[realm_length] = '\0';
  HttpCredentialRecord found;
  if (!Http_LookupCredentials(&HandlerOf(http)->library, url, target == AUTH_PROXY, text,
                              &found))
    return;
  *user = found.user;
  *password = found.password;
  *remember_user = found.remember_user;
  *remember_password = found.remember_password;
}

void StoreCookie(void* http, intptr_t, StrAtom url, const char* text, int32_t length) {
  if (!url || !text || length < 0) return;
  Cookie_StoreFromHeader(&HandlerOf(http)->library.cookies, Str_AtomText(url), Str_AtomLength(url),
                         text, length);
}

void ResumeAfterConfirm(void* http, intptr_t load) {
  Http_ResumeAfterConfirm(HandlerOf(http), load);
}
void CancelAfterConfirm(void* http, intptr_t load) {
  Http_CancelAfterConfirm(HandlerOf(http), load);
}

void AnswerRedirect(void* http, intptr_t load, intptr_t method, StrAtom location) {
  Http_AnswerRedirect(HandlerOf(http), load, int32_t(method), location);
}
void CancelRedirect(void* http, intptr_t load) {
  Http_CancelRedirect(HandlerOf(http), load);
}

// The question carried the challenge's target and scheme (see the engine's
// authentication hook); the answer's last two words are whether to keep
// the user name and the password.
void AnswerCredentials(void* http, intptr_t load, intptr_t target, intptr_t scheme,
                       const char* challenge, int32_t, const char* realm, int32_t, const char* user,
                       const char* password, intptr_t, intptr_t, intptr_t remember_user,
                       intptr_t remember_password) {
  Http_AnswerCredentials(HandlerOf(http), load, int32_t(scheme), int32_t(target), challenge, realm,
                         user, password, remember_user != 0, remember_password != 0);
}
void CancelCredentials(void* http, intptr_t load) {
  Http_CancelCredentials(HandlerOf(http), load);
}

// The network pass's turn of the connections: expired kept-alive ones are
// closed, and the pass learns when the next one expires.
int32_t NextServiceTime(void* http) {
  return Http_NextServiceTime(&HandlerOf(http)->library);
}

}  // namespace

void Http_FillAnswerServices(LoaderServices* s, HttpSchemeHandler* handler) {
  s->http = handler;
  if (!handler) {
    s->needs_post_confirmation = nullptr;
    s->stored_credentials = nullptr;
    s->store_cookie = nullptr;
    s->resume_after_confirm = s->cancel_after_confirm = nullptr;
    s->answer_redirect = nullptr;
    s->cancel_redirect = s->cancel_credentials = nullptr;
    s->answer_credentials = nullptr;
    s->http_next_service = nullptr;
    return;
  }
  s->needs_post_confirmation = NeedsPostConfirmation;
  s->stored_credentials = StoredCredentials;
  s->store_cookie = StoreCookie;
  s->resume_after_confirm = ResumeAfterConfirm;
  s->cancel_after_confirm = CancelAfterConfirm;
  s->answer_redirect = AnswerRedirect;
  s->cancel_redirect = CancelRedirect;
  s->answer_credentials = AnswerCredentials;
  s->cancel_credentials = CancelCredentials;
  s->http_next_service = NextServiceTime;
}
