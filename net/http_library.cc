// The library object: defaults, settings, the resolved-name cache, the SSL
// callback forwarders, credentials and cookies. Requests are in
// net/http_request.cc.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "net/http_headers.h"
#include "net/http_library.h"
#include "net/url.h"

namespace {

constexpr char kDefaultUserAgent[] = "KOVA HTTP Stream Library";
constexpr char kDefaultAccept[] =
    "Accept: image/png, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
constexpr uint32_t kTtlForever = 0xFFFFFFFF;
constexpr int64_t kMsPerDay = 86400000;
// The option bits the engine's settings may change.
constexpr uint32_t kSettableOptions = HTTP_OPT_USE_PROXY | HTTP_OPT_HTTP11_VIA_PROXY |
                                      HTTP_OPT_SEND_REFERER | HTTP_OPT_PROXY_KEEPALIVE |
                                      HTTP_OPT_COOKIES;

void ReleaseAtom(StrAtom* atom) {
  if (*atom) Str_AtomRelease(*atom);
  *atom = nullptr;
}
void FreeBuf(StrBuf* buf) {
  if (*buf) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

void OnDnsDone(void* user, int32_t query_id) {
  auto* library = static_cast<HttpLibrary*>(user);
  for (HttpRequest* r = library->requests; r; r = r->next) {
    if (r->dns_query == query_id && library->wake_hook) library->wake_hook(library->wake_user);
  }
}

void FreeDnsEntry(HttpDnsCacheEntry* entry) {
  Str_AtomRelease(entry->host);
  Mem_Free(entry);
}

bool Expired(const HttpDnsCacheEntry* entry, const TimeValue& now) {
  if (entry->flags & HTTP_DNS_NEVER_EXPIRES) return false;
  return now.days > entry->expiry.days ||
         (now.days == entry->expiry.days && now.milliseconds >= entry->expiry.milliseconds);
}

// ---- SSL forwarders: only the library's own connections reach the user ----

HttpLibrary* LibraryOf(void* user) {
  return static_cast<HttpLibrary*>(user);
}

int ServerCertForward(SslHandle connection, uint32_t status, CertList* chain, void* user) {
  HttpLibrary* l = LibraryOf(user);
  if (!l->server_cert_handler || !Http_OwnsConnection(l, connection)) return 0;
  return l->server_cert_handler(connection, status, chain, l->server_cert_user);
}
int ClientCertForward(SslHandle connection, CertListSet* candidates, void* user) {
  HttpLibrary* l = LibraryOf(user);
  if (!l->client_cert_handler || !Http_OwnsConnection(l, connection)) return 0;
  return l->client_cert_handler(connection, candidates, l->client_cert_user);
}
int ClientSignForward(SslHandle connection, const uint8_t* key, int32_t key_length,
                      const uint8_t* bytes, int32_t length, void* user) {
  HttpLibrary* l = LibraryOf(user);
  if (!l->client_sign_handler || !Http_OwnsConnection(l, connection)) return 0;
  return l->client_sign_handler(connection, key, key_length, bytes, length, l->client_sign_user);
}
void ClosedForward(SslHandle connection, void* user) {
  HttpLibrary* l = LibraryOf(user);
  if (!l->closed_handler || !Http_OwnsConnection(l, connection)) return;
  l->closed_handler(connection, l->closed_user);
}

void InstallForwarders(HttpLibrary* l) {
  SslContext* context = l->connections.ssl_context;
  if (!context) return;
  if (l->server_cert_handler) Ssl_SetServerCertCallback(context, ServerCertForward, l);
  if (l->client_cert_handler) Ssl_SetClientCertCallback(context, ClientCertForward, l);
  if (l->client_sign_handler) Ssl_SetClientSignCallback(context, ClientSignForward, l);
  if (l->closed_handler) Ssl_SetCloseCallback(context, ClosedForward, l);
}

// ---- The engine's settings ----

HttpLibrary* SettingsLibrary(void* context) {
  return static_cast<HttpLibrary*>(context);
}
void HookDnsPort(void* c, int32_t port) {
  Http_SetDnsPort(SettingsLibrary(c), port);
}
void HookDnsAttempts(void* c, int32_t attempts) {
  Http_SetDnsAttempts(SettingsLibrary(c), attempts);
}
void HookDnsTimeout(void* c, int32_t ms) {
  Http_SetDnsTimeout(SettingsLibrary(c), ms);
}
void HookDnsServers(void* c, uint32_t primary, uint32_t secondary) {
  NetAddress a = {4, htonl(primary)};
  NetAddress b = {4, htonl(secondary)};
  Http_SetDnsServers(SettingsLibrary(c), primary ? &a : nullptr, secondary ? &b : nullptr);
}
void HookProxy(void* c, StrAtom host, int32_t port, int32_t second_port, StrBuf exceptions) {
  HttpLibrary* l = SettingsLibrary(c);
  // The whole configuration: no host means no proxy.
  if (!host) ReleaseAtom(&l->proxy_host);
  const char* list = exceptions ? static_cast<const char*>(*exceptions) : "";
  Http_SetProxy(l, host, port, second_port, list);
}
void HookLibraryWord(void* c, int32_t index, int32_t value) {
  HttpLibrary* l = SettingsLibrary(c);
  switch (index) {
    case HTTP_WORD_DNS_CACHE_MAX:
      l->dns_cache_max = value;
      break;
    case HTTP_WORD_CONNECT_TIMEOUT:
      l->timeouts[HTTP_PHASE_CONNECT] = value;
      break;
    case HTTP_WORD_RECEIVE_TIMEOUT:
      l->timeouts[HTTP_PHASE_RECEIVE] = value;
      break;
    case HTTP_WORD_SEND_TIMEOUT:
      l->timeouts[HTTP_PHASE_SEND] = value;
      break;
    case HTTP_WORD_HTTP_PORT:
      l->http_port = value;
      break;
    case HTTP_WORD_HTTPS_PORT:
      l->https_port = value;
      break;
    case HTTP_WORD_MAX_HEAD:
      l->max_head_bytes = value;
      break;
    case HTTP_WORD_MAX_BODY:
      l->max_body_bytes = value;
      break;
    default:
      break;
  }
}
void HookLibraryOption(void* c, uint32_t bit, int on) {
  HttpLibrary* l = SettingsLibrary(c);
  bit &= kSettableOptions;
  l->options = on ? (l->options | bit) : (l->options & ~bit);
}
void HookMaxCookies(void* c, int32_t count) {
  Http_SetMaxCookies(SettingsLibrary(c), count);
}
void HookCookieLimits(void* c, int32_t first, int32_t second, int32_t third) {
  Cookie_SetLimits(&SettingsLibrary(c)->cookies, first, second, third);
}
void HookUserAgent(void* c, StrAtom user_agent) {
  Http_SetUserAgent(SettingsLibrary(c), user_agent);
}

}  // namespace

int Http_InitLibrary(HttpLibrary* l) {
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  l->options = HTTP_OPT_DEFAULT;
  l->http_port = HTTP_DEFAULT_PORT;
  l->https_port = HTTP_DEFAULT_SECURE_PORT;
  l->max_head_bytes = l->max_request_line = l->max_body_bytes = -1;
  l->proxy_port = l->proxy_port_secure = HTTP_DEFAULT_PROXY_PORT;
  l->dns_cache_max = HTTP_DNS_CACHE_DEFAULT;
  // A server cannot grow one head buffer without end: 64 KiB unless a
  // setting says otherwise.
  l->max_response_head = HTTP_DEFAULT_MAX_RESPONSE_HEAD;
  l->max_interim_responses = -1;
  for (int32_t& t : l->timeouts) t = HTTP_DEFAULT_TIMEOUT_MS;
  std::memset(l->request_header_mask, 0xFF, sizeof l->request_header_mask);
  std::memset(l->response_header_mask, 0xFF, sizeof l->response_header_mask);
  l->user_agent = Str_AtomFromCStr(kDefaultUserAgent);
  l->accept_text = Str_BufFromCStr(kDefaultAccept);
  bool ok = l->user_agent && l->accept_text && Http_InitResolver(&l->resolver, OnDnsDone, l) == 0 &&
            Http_ConnInit(&l->connections) &&
            Auth_InitStore(&l->credentials, HTTP_CREDENTIAL_HOSTS);
  if (!ok) {
    ReleaseAtom(&l->user_agent);
    FreeBuf(&l->accept_text);
    Http_FreeResolver(l->resolver);
    l->resolver = nullptr;
    return 0;
  }
  Cookie_InitJar(&l->cookies, HTTP_COOKIE_MAX, HTTP_COOKIE_MAX_PER_DOMAIN, HTTP_COOKIE_MAX_SIZE);
  l->cookies.mode = COOKIE_ACCEPT;
  l->cookies.ask = nullptr;
  return 1;
}

void Http_FreeLibrary(HttpLibrary* l) {
  while (l->requests) Http_DeleteRequest(l->requests);
  ReleaseAtom(&l->proxy_host);
  FreeBuf(&l->no_proxy_list);
  ReleaseAtom(&l->user_agent);
  FreeBuf(&l->accept_text);
  Http_ClearDnsCache(l);
  Http_ConnCloseAll(&l->connections);
  Cookie_ClearJar(&l->cookies);
  Auth_TermStore(&l->credentials);
  Http_FreeResolver(l->resolver);
  l->resolver = nullptr;
}

int Http_SetProxy(HttpLibrary* l, StrAtom host, int32_t port, int32_t secure_port,
                  const char* no_proxy) {
  if (port < 1 || secure_port < 1) return 0;
  l->options &= ~HTTP_OPT_PROXY_RESOLVED;
  if (host) {
    StrAtom kept = Str_AtomAddRef(host);
    ReleaseAtom(&l->proxy_host);
    l->proxy_host = kept;
    l->proxy_port = port;
    l->proxy_port_secure = secure_port;
  }
  if (no_proxy) {
    FreeBuf(&l->no_proxy_list);
    l->no_proxy_list = Str_BufFromCStr(no_proxy);
    if (!l->no_proxy_list) return 0;
  }
  return 1;
}

void Http_GetProxy(HttpLibrary* l, StrAtom* out_host, int32_t* out_port, int32_t* out_secure_port,
                   StrBuf* out_no_proxy) {
  if (out_host) *out_host = l->proxy_host ? Str_AtomAddRef(l->proxy_host) : nullptr;
  if (out_port) *out_port = l->proxy_port;
  if (out_secure_port) *out_secure_port = l->proxy_port_secure;
  if (out_no_proxy) *out_no_proxy = l->no_proxy_list ? Str_BufDuplicate(l->no_proxy_list) : nullptr;
}

int32_t Http_GetProxyUrl(HttpLibrary* l, int secure, StrAtom* out_url) {
  *out_url = nullptr;
  if (!l->proxy_host || Str_AtomLength(l->proxy_host) == 0) return -5;
  StrBuf text = Str_BufFromCStr("http://");
  char port[16];
  std::snprintf(port, sizeof port, ":%d", secure ? l->proxy_port_secure : l->proxy_port);
  bool ok = text && Str_BufAppendAtom(text, l->proxy_host) && Str_BufAppendCStr(text, port);
  if (ok) *out_url = Str_AtomFromBuf(text);
  if (text) Mem_FreeBuffer(text);
  return *out_url ? 0 : -6;
}

void Http_SetUserAgent(HttpLibrary* l, StrAtom user_agent) {
  StrAtom kept = user_agent ? Str_AtomAddRef(user_agent) : nullptr;
  ReleaseAtom(&l->user_agent);
  l->user_agent = kept;
}

int Http_SetAcceptHeader(HttpLibrary* l, const char* text) {
  FreeBuf(&l->accept_text);
  if (!text) return 1;
  l->accept_text = Str_BufFromCStr(text);
  return l->accept_text != nullptr;
}

void Http_SetHeaderMasks(HttpLibrary* l, const uint8_t request_mask[8],
                         const uint8_t response_mask[8]) {
  if (request_mask) std::memcpy(l->request_header_mask, request_mask, 8);
  if (response_mask) std::memcpy(l->response_header_mask, response_mask, 8);
}

void Http_SetHeaderMaskBit(uint8_t mask[8], int32_t id, int on) {
  if (id < 0 || id > 53) return;
  uint8_t bit = uint8_t(1u << (id & 7));
  mask[id >> 3] = on ? uint8_t(mask[id >> 3] | bit) : uint8_t(mask[id >> 3] & ~bit);
}

void Http_SetCookiePolicy(HttpLibrary* l, int32_t mode, CookieAskFn ask, void* user) {
  l->cookies.mode = mode;
  l->cookies.ask = ask;
  l->cookies.user = user;
}

void Http_SetMaxCookies(HttpLibrary* l, int32_t count) {
  Cookie_SetMaxBytes(&l->cookies, count);
}

void Http_SetDnsServers(HttpLibrary* l, const NetAddress* primary, const NetAddress* secondary) {
  Http_SetDnsServers(l->resolver, primary, secondary);
}
void Http_SetDnsPort(HttpLibrary* l, int32_t port) {
  Http_SetDnsPort(l->resolver, port);
}
void Http_SetDnsAttempts(HttpLibrary* l, int32_t attempts) {
  Http_SetDnsAttempts(l->resolver, attempts);
}
void Http_SetDnsTimeout(HttpLibrary* l, int32_t milliseconds) {
  Http_SetDnsTimeout(l->resolver, milliseconds);
}

void Http_ClearDnsCache(HttpLibrary* l) {
  while (HttpDnsCacheEntry* e = l->dns_cache) {
    l->dns_cache = e->next;
    FreeDnsEntry(e);
  }
  l->dns_cache_count = 0;
}

int32_t Http_LookupDnsCache(HttpLibrary* l, StrAtom host, NetAddress* out) {
  HttpDnsCacheEntry** link = &l->dns_cache;
  while (*link && (*link)->host != host) link = &(*link)->next;
  HttpDnsCacheEntry* e = *link;
  if (!e) return -5;
  TimeValue now;
  if (Time_Now(&now) && Expired(e, now)) {
    *link = e->next;
    FreeDnsEntry(e);
    l->dns_cache_count--;
    return -8;
  }
  *out = e->address;
  if (link != &l->dns_cache) {
    *link = e->next;
    e->next = l->dns_cache;
    l->dns_cache = e;
  }
  return 0;
}

int32_t Http_AddDnsCache(HttpLibrary* l, StrAtom host, const NetAddress* address, uint32_t ttl) {
  if (ttl == 0 || !host) return -8;
  auto* e = static_cast<HttpDnsCacheEntry*>(Mem_AllocZeroed(int32_t(sizeof(HttpDnsCacheEntry))));
  if (!e) return -6;
  e->host = Str_AtomAddRef(host);
  e->address = *address;
  TimeValue now;
  if (ttl == kTtlForever || !Time_Now(&now)) {
    e->flags = HTTP_DNS_NEVER_EXPIRES;
  } else {
    int64_t ms = int64_t(now.milliseconds) + int64_t(ttl) * 1000;
    e->expiry.days = now.days + int32_t(ms / kMsPerDay);
    e->expiry.milliseconds = int32_t(ms % kMsPerDay);
  }
  e->next = l->dns_cache;
  l->dns_cache = e;
  l->dns_cache_count++;
  // Drop the least recently used entries beyond the limit.
  int32_t limit = l->dns_cache_max > 0 ? l->dns_cache_max : 0;
  HttpDnsCacheEntry** link = &l->dns_cache;
  for (int32_t i = 0; *link && i < limit; ++i) link = &(*link)->next;
  while (HttpDnsCacheEntry* extra = *link) {
    *link = extra->next;
    FreeDnsEntry(extra);
    l->dns_cache_count--;
  }
  return 0;
}

void Http_CloseIdleConnections(HttpLibrary* l) {
  Http_ConnCloseIdle(&l->connections);
}

int32_t Http_NextServiceTime(HttpLibrary* l) {
  return Http_ConnService(&l->connections);
}

void Http_SetDefaultEventCallback(HttpLibrary* l, HttpEventFn function, void* user) {
  l->event_callback = function;
  l->event_user = user;
}

int Http_SetWakeHook(HttpLibrary* l, HttpWakeFn function, void* user) {
  l->wake_hook = function;
  l->wake_user = user;
  return 1;
}

void Http_SetSslContext(HttpLibrary* l, SslContext* context) {
  l->connections.ssl_context = context;
  InstallForwarders(l);
}

void Http_SetServerCertHandler(HttpLibrary* l, HttpServerCertFn function, void* user) {
  l->server_cert_handler = function;
  l->server_cert_user = user;
  InstallForwarders(l);
}
void Http_SetClientCertHandler(HttpLibrary* l, HttpClientCertFn function, void* user) {
  l->client_cert_handler = function;
  l->client_cert_user = user;
  InstallForwarders(l);
}
void Http_SetClientSignHandler(HttpLibrary* l, HttpClientSignFn function, void* user) {
  l->client_sign_handler = function;
  l->client_sign_user = user;
  InstallForwarders(l);
}
void Http_SetConnectionClosedHandler(HttpLibrary* l, HttpClosedFn function, void* user) {
  l->closed_handler = function;
  l->closed_user = user;
  InstallForwarders(l);
}

int32_t Http_SetSslExternalOps(HttpLibrary* l, const SslSessionCacheOps* table) {
  if (!l->connections.ssl_context) return -1;
  return Ssl_SetSessionCacheOps(l->connections.ssl_context, table);
}

int Http_OwnsConnection(HttpLibrary* l, const void* ssl) {
  for (HttpRequest* r = l->requests; r; r = r->next) {
    if (r->slot >= 0 && Http_ConnHoldsSsl(&l->connections, r->slot, ssl)) return 1;
  }
  return 0;
}

void Http_FillSettingsHooks(HttpLibrary* l, HttpSettingsHooks* h) {
  h->context = l;
  h->set_dns_port = HookDnsPort;
  h->set_dns_attempts = HookDnsAttempts;
  h->set_dns_timeout = HookDnsTimeout;
  h->set_dns_servers = HookDnsServers;
  h->set_proxy = HookProxy;
  h->set_library_word = HookLibraryWord;
  h->set_library_option = HookLibraryOption;
  h->set_max_cookies = HookMaxCookies;
  h->set_cookie_limits = HookCookieLimits;
  h->set_user_agent = HookUserAgent;
}

// ---- URLs, credentials, cookies ----

int Http_SplitUrl(HttpLibrary* l, StrAtom url, StrAtom* out_host, int32_t* out_port,
                  StrBuf* out_directory) {
  *out_host = nullptr;
  *out_directory = nullptr;
  *out_port = 0;
  if (!url) return 0;
  UrlParts parts;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &parts);
  const char* host = parts.host.text;
  int32_t host_length = parts.host.length;
  for (int32_t i = host_length - 1; i >= 0; --i) {
    if (host[i] == '@') {
      host += i + 1;
      host_length -= i + 1;
      break;
    }
  }
  if (host_length <= 0) return 0;
  bool plain = parts.scheme.length == 0 ||
               (parts.scheme.length == 5 && strncasecmp(parts.scheme.text, "http:", 5) == 0);
  *out_port = plain ? l->http_port : l->https_port;
  if (parts.port.length > 0) {
    int32_t port = 0;
    for (int32_t i = 0; i < parts.port.length && port <= 65535; ++i) {
      char c = parts.port.text[i];
      if (c < '0' || c > '9') break;
      port = port * 10 + (c - '0');
    }
    *out_port = port;
  }
  int32_t directory = parts.path.length;
  while (directory > 0 && parts.path.text[directory - 1] != '/') --directory;
  *out_host = Str_AtomFromBytes(host, host_length);
  *out_directory = Str_BufFromBytes(parts.path.text, directory);
  if (!*out_host || !*out_directory) {
    ReleaseAtom(out_host);
    FreeBuf(out_directory);
    return 0;
  }
  return 1;
}

namespace {

// The credential target of a URL or of the proxy: host, port, directory.
struct AuthTarget {
  StrAtom host = nullptr;
  int32_t port = 0;
  StrBuf directory = nullptr;
  int32_t target = AUTH_SERVER;
  ~AuthTarget() {
    ReleaseAtom(&host);
    FreeBuf(&directory);
  }
};

bool TargetOf(HttpLibrary* l, StrAtom url, int proxy, AuthTarget* out) {
  if (!proxy) return Http_SplitUrl(l, url, &out->host, &out->port, &out->directory) != 0;
  if (!l->proxy_host) return false;
  out->target = AUTH_PROXY;
  out->host = Str_AtomAddRef(l->proxy_host);
  bool secure = url && Str_AtomLength(url) >= 6 && strncasecmp(Str_AtomText(url), "https:", 6) == 0;
  out->port = secure ? l->proxy_port_secure : l->proxy_port;
  out->directory = Str_BufFromCStr("/");
  return out->directory != nullptr;
}

const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

}  // namespace

CredentialRealm* Http_FindCredential(HttpLibrary* l, StrAtom url, int proxy, const char* realm) {
  AuthTarget t;
  if (!TargetOf(l, url, proxy, &t)) return nullptr;
  if (realm) {
    return Auth_FindRealmByName(&l->credentials, t.target, Str_AtomText(t.host),
                                Str_AtomLength(t.host), t.port, realm);
  }
  return Auth_FindForRequest(&l->credentials, t.target, Str_AtomText(t.host),
                             Str_AtomLength(t.host), t.port, Text(t.directory),
                             Str_BufLength(t.directory), nullptr);
}

CredentialRealm* Http_AddCredentials(HttpLibrary* l, StrAtom url, int proxy, int32_t scheme,
                                     const char* user, const char* password, const char* realm,
                                     const char* params, int remember_user, int remember_password) {
  AuthTarget t;
  if (!TargetOf(l, url, proxy, &t)) return nullptr;
  return Auth_AddCredentials(&l->credentials, t.target, scheme, Str_AtomText(t.host),
                             Str_AtomLength(t.host), t.port, user, password, Text(t.directory),
                             Str_BufLength(t.directory), realm, params, remember_user,
                             remember_password);
}

CredentialRealm* Http_SetCredentials(HttpLibrary* l, int32_t scheme, int32_t target,
                                     const char* params, const char* realm, const char* user,
                                     const char* password, StrAtom url, StrAtom proxy_url,
                                     int32_t proxy_port, int remember_user, int remember_password) {
  if (target != AUTH_PROXY) {
    return Http_AddCredentials(l, url, 0, scheme, user, password, realm, params, remember_user,
                               remember_password);
  }
  AuthTarget t;
  int32_t ignored = 0;
  StrBuf directory = nullptr;
  if (!Http_SplitUrl(l, proxy_url, &t.host, &ignored, &directory)) return nullptr;
  FreeBuf(&directory);
  return Auth_AddCredentials(&l->credentials, AUTH_PROXY, scheme, Str_AtomText(t.host),
                             Str_AtomLength(t.host), proxy_port, user, password, "/", 1, realm,
                             params, remember_user, remember_password);
}

int Http_GetStoredCredentials(HttpLibrary* l, StrAtom url, int proxy, const char* realm,
                              StrBuf* out_user, StrBuf* out_password, int* out_remember_user,
                              int* out_remember_password) {
  *out_user = *out_password = nullptr;
  if (out_remember_user) *out_remember_user = 0;
  if (out_remember_password) *out_remember_password = 0;
  // With a realm, the login kept for it on the URL's host and port, whether
  // or not this run has used it yet (a kept login is offered after a
  // restart); without one, the usable login that covers the URL's host, port
  // and directory.
  if (realm) {
    AuthTarget t;
    if (!TargetOf(l, url, proxy, &t)) return 0;
    return Auth_GetSavedLogin(&l->credentials, t.target, Str_AtomText(t.host),
                              Str_AtomLength(t.host), t.port, realm, out_user, out_password,
                              out_remember_user, out_remember_password);
  }
  return Auth_CopyLogin(Http_FindCredential(l, url, proxy, nullptr), out_user, out_password,
                        out_remember_user, out_remember_password);
}

int Http_LookupCredentials(HttpLibrary* l, StrAtom url, int proxy, const char* realm,
                           HttpCredentialRecord* out) {
  *out = HttpCredentialRecord{};
  Http_GetStoredCredentials(l, url, proxy, realm, &out->user, &out->password, &out->remember_user,
                            &out->remember_password);
  return out->user || out->password ? 1 : 0;
}

void Http_FreeCredentialRecord(HttpCredentialRecord* record) {
  FreeBuf(&record->user);
  FreeBuf(&record->password);
}

void Http_RemoveCredentials(HttpLibrary* l, CredentialRealm* realm) {
  if (!realm) return;
  // Requests that sent it forget it.
  for (HttpRequest* r = l->requests; r; r = r->next) {
    if (r->credential == realm) r->credential = nullptr;
    if (r->proxy_credential == realm) r->proxy_credential = nullptr;
  }
  Auth_ForgetRealm(&l->credentials, realm);
}

void Http_ClearCredentials(HttpLibrary* l) {
  for (HttpRequest* r = l->requests; r; r = r->next) r->credential = r->proxy_credential = nullptr;
  Auth_RemoveHosts(&l->credentials, nullptr, 0, -1, AUTH_BOTH_TARGETS);
}

int32_t Http_SetCookieFromText(HttpLibrary* l, StrAtom url, const char* text, int32_t length) {
  if (!url) return COOKIE_REFUSED;
  return Cookie_SetFromHeader(&l->cookies, Str_AtomText(url), Str_AtomLength(url), text, length);
}

StrBuf Http_GetCookieHeader(HttpLibrary* l, StrAtom url, int secure) {
  if (!url || l->cookies.count == 0) return nullptr;  // no clock reading for an empty jar
  int32_t length = 0;
  return Cookie_BuildHeader(&l->cookies, Str_AtomText(url), Str_AtomLength(url), secure, &length);
}
