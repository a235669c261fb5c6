// The engine's settings as the HTTP scheme handler receives them: its own
// words and options, the cache limits, the SSL versions it offers, the
// "file:" binding, and the library's settings passed on to its library.
#include "net/cache_store.h"
#include "net/http_handler.h"
#include "net/http_retry.h"
#include "net/http_settings.h"
#include "net/load_jobs.h"
#include "net/scheme.h"

namespace {

HttpSettingsTarget* TargetOf(void* context) {
  return static_cast<HttpSettingsTarget*>(context);
}
HttpSchemeHandler* HandlerOf(void* context) {
  return TargetOf(context)->handler;
}
HttpLibrary* LibraryOf(void* context) {
  return &HandlerOf(context)->library;
}

// The library's own entries; their context is the library.
const HttpSettingsHooks& LibraryHooks() {
  static const HttpSettingsHooks hooks = [] {
    HttpSettingsHooks table = {};
    Http_FillSettingsHooks(nullptr, &table);
    return table;
  }();
  return hooks;
}

void DnsPort(void* c, int32_t port) {
  LibraryHooks().set_dns_port(LibraryOf(c), port);
}
void DnsAttempts(void* c, int32_t attempts) {
  LibraryHooks().set_dns_attempts(LibraryOf(c), attempts);
}
void DnsTimeout(void* c, int32_t ms) {
  LibraryHooks().set_dns_timeout(LibraryOf(c), ms);
}
void DnsServers(void* c, uint32_t primary, uint32_t secondary) {
  LibraryHooks().set_dns_servers(LibraryOf(c), primary, secondary);
}
void Proxy(void* c, StrAtom host, int32_t port, int32_t second_port, StrBuf exceptions) {
  LibraryHooks().set_proxy(LibraryOf(c), host, port, second_port, exceptions);
}
void LibraryWord(void* c, int32_t index, int32_t value) {
  LibraryHooks().set_library_word(LibraryOf(c), index, value);
}
void LibraryOption(void* c, uint32_t bit, int on) {
  LibraryHooks().set_library_option(LibraryOf(c), bit, on);
}
void MaxCookies(void* c, int32_t count) {
  LibraryHooks().set_max_cookies(LibraryOf(c), count);
}
void CookieLimits(void* c, int32_t first, int32_t second, int32_t third) {
  LibraryHooks().set_cookie_limits(LibraryOf(c), first, second, third);
}
void UserAgent(void* c, StrAtom user_agent) {
  LibraryHooks().set_user_agent(LibraryOf(c), user_agent);
}

void HandlerWord(void* c, int32_t index, int32_t value) {
  HttpSchemeHandler* h = HandlerOf(c);
  switch (index) {
    case HTTP_HANDLER_WORD_MAX_AGE:
      h->default_max_age = value < 0 ? -1 : value;
      break;
    case HTTP_HANDLER_WORD_CONCURRENCY:
      // A limit of 0 would keep every load waiting for ever: no limit.
      h->concurrency_limit = value < 1 ? -1 : value;
      break;
    case HTTP_HANDLER_WORD_91:
      if (value >= 1 && value <= 4) h->settings_word_91 = value;
      break;
    case HTTP_HANDLER_FIELD_15:
      h->settings_field_15 = value;
      break;
    default:
      break;  // a word the handler does not keep
  }
}

// Only the pipelining bit is the engine's to set.
void HandlerOption(void* c, uint32_t bit, int on) {
  HttpSchemeHandler* h = HandlerOf(c);
  bit &= HTTP_HANDLER_PIPELINE;
  h->options = on ? (h->options | bit) : (h->options & ~bit);
}

// The cookie acceptance mode: 0 ask the host, 1 accept, anything else ignore.
void ProtocolOptions(void* c, int32_t options) {
  LibraryOf(c)->cookies.mode = options;
}

// In the settings' order: memory entries, total, body; disk entries, total,
// body. Negative values keep the current limits.
void CacheLimits(void* c, const int32_t limits[6]) {
  int32_t v[6];
  for (int i = 0; i < 6; ++i) v[i] = limits[i];
  Cache_SetLimits(&HandlerOf(c)->cache, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

void RegisterScheme(void* c, int32_t scheme) {
  HttpSettingsTarget* t = TargetOf(c);
  if (scheme == SCHEME_FILE && t->loader && t->file_handler)
    Load_RegisterSchemeHandler(t->loader, scheme, t->file_handler);
}
void UnregisterScheme(void* c, int32_t scheme) {
  HttpSettingsTarget* t = TargetOf(c);
  if (scheme == SCHEME_FILE && t->loader) Load_UnregisterSchemeHandler(t->loader, scheme);
}

// SSL 2.0 is never offered: its handshake and records are broken beyond
// repair, so the bit is dropped even when the settings ask for it.
void SslVersions(void* c, uint32_t versions) {
  HandlerOf(c)->ssl_protocols = versions & (HTTP_SSL_V3 | HTTP_SSL_TLS1);
}

}  // namespace

void Http_FillHandlerSettingsHooks(HttpSettingsTarget* target, HttpSettingsHooks* h) {
  h->context = target;
  h->set_dns_port = DnsPort;
  h->set_dns_attempts = DnsAttempts;
  h->set_dns_timeout = DnsTimeout;
  h->set_dns_servers = DnsServers;
  h->set_proxy = Proxy;
  h->set_library_word = LibraryWord;
  h->set_library_option = LibraryOption;
  h->set_handler_word = HandlerWord;
  h->set_handler_option = HandlerOption;
  h->set_protocol_options = ProtocolOptions;
  h->set_max_cookies = MaxCookies;
  h->set_cookie_limits = CookieLimits;
  h->set_cache_limits = CacheLimits;
  h->register_scheme_handler = RegisterScheme;
  h->unregister_scheme_handler = UnregisterScheme;
  h->set_ssl_versions = SslVersions;
  h->set_user_agent = UserAgent;
}
