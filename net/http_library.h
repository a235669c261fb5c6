// The HTTP library: the engine's HTTP/1.1 client object and its requests.
// One HttpLibrary owns the settings (ports, proxy, user agent, limits, time
// limits), the connection manager, the name resolver with a small cache of
// resolved names, the credential store, the cookie jar and every live
// HttpRequest. A request is prepared (method, URL, version, extra lines),
// given a body, run through its request machine until sent (states 2-13),
// then read through the response machine (states 14-19); state 20 means its
// connection was given up.
//
// Does not: block or own a thread (every call returns at once; -2 means call
// again), interpret redirects, authentication challenges or caching (the
// owner reads the status and head and decides), ask the user anything, or
// speak IPv6. A 401 or 407 is handed to the owner as an ordinary response;
// credentials it adds to the store are sent when the request is prepared
// again. A proxy's non-200 answer to CONNECT never becomes the origin's
// response: a 407 is shown with its head only (no body), anything else fails
// with -192. A request restarted on a new connection sends its head and body
// again from their first byte; a body handed in piece by piece by the
// caller (Http_SendBodyData) cannot be restarted once part of it was sent.
// A server that answers before the whole body is sent stops the upload, and
// that connection is never reused (the server's reading of the request is
// out of step). SSL 2.0 is never offered by default, and a server refusing
// the offered protocol version fails the request with -173. A Set-Cookie
// the jar refuses costs the response nothing.
//
// Results: 0 success, -2 call again, -3 waiting for a shared resource, -6
// out of memory, the HTTP failures -172 to -200 (net/http_conn.h,
// net/http_retry.h, net/http_request_head.h, net/http_response.h and below).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/time.h"
#include "crypto/ssl_context.h"
#include "net/cookie_jar.h"
#include "net/dns_resolver.h"
#include "net/http_auth.h"
#include "net/http_conn.h"
#include "net/http_request_head.h"
#include "net/http_response.h"
#include "net/http_retry.h"
#include "net/http_settings.h"
#include "net/post_body.h"

struct HttpRequest;
struct HttpLibrary;

// Options of HttpLibrary::options.
enum : uint32_t {
  HTTP_OPT_USE_PROXY = 0x01,         // through the proxy unless the no-proxy list excludes
  HTTP_OPT_PROXY_RESOLVED = 0x02,    // proxy_address holds the proxy's address
  HTTP_OPT_HTTP11_VIA_PROXY = 0x04,  // keep the caller's version through the proxy
  HTTP_OPT_SEND_REFERER = 0x08,      // Http_SetRequest adds Referer
  HTTP_OPT_PROXY_KEEPALIVE = 0x10,   // Proxy-Connection: Keep-Alive, and obey it
  HTTP_OPT_COOKIES = 0x20,           // Http_SetRequest adds Cookie from the jar
  HTTP_OPT_RESERVED_40 = 0x40,       // set by default; read by nothing
  HTTP_OPT_DEFAULT = 0x78,
};

// Request flags (HttpRequest::flags); Http_GetFlags adds the response bits
// of net/http_response.h (HTTP_RSP_HEADERS ... HTTP_RSP_CODED).
enum : uint32_t {
  HTTP_REQ_PIPELINE = 0x1,            // may queue on a connection carrying earlier requests
  HTTP_REQ_FORM_BODY = 0x2,           // URL-encoded or plain-text body (not multipart)
  HTTP_REQ_VIA_PROXY = 0x4,           // routed through the proxy
  HTTP_REQ_HEAD_DONE = 0x8,           // the head is complete (state 2 has run)
  HTTP_REQ_EXPLICIT_PORT = 0x1000,    // the URL names its port
  HTTP_REQ_TEXT_BODY = 0x2000,        // the body is text/plain
  HTTP_REQ_HOLD_HANDSHAKE = 0x20000,  // state 10 waits without driving the handshake
  HTTP_REQ_RAW_CONTENT = 0x40000,     // hand a coded response body out undecoded
};

// Request machine states; 14-20 are HttpResponseState's.
enum HttpRequestState : uint16_t {
  HTTP_STATE_NEW = 1,              // created or reset
  HTTP_STATE_HEAD = 2,             // head composed; the body's lines and blank line still to add
  HTTP_STATE_ADDRESS = 3,          // choose the address of connect_host
  HTTP_STATE_RESOLVING = 4,        // a resolver query is pending
  HTTP_STATE_SLOT = 5,             // take a connection-manager slot
  HTTP_STATE_ATTACH = 6,           // attach the slot to a connection
  HTTP_STATE_CONNECTING = 7,       // wait for the connection
  HTTP_STATE_TUNNEL = 8,           // send CONNECT, or decide there is no tunnel
  HTTP_STATE_TUNNEL_REPLY = 9,     // read the proxy's answer to CONNECT
  HTTP_STATE_HANDSHAKE = 10,       // SSL handshake steps
  HTTP_STATE_HANDSHAKE_DONE = 11,  // handshake completed
  HTTP_STATE_SENDING = 12,         // head and body going out
  HTTP_STATE_SENT = 13,            // completely sent
  HTTP_STATE_RESPONSE = 14,        // the response machine runs (through 19)
  HTTP_STATE_CLOSED = 20,          // the connection was given up
};

// Events handed to the event callback besides the state numbers 2-20.
enum : int32_t { HTTP_EVENT_PREPARED = 0, HTTP_EVENT_DELETED = 21 };

// Library-level failures besides those of the included modules.
enum : int32_t {
  HTTP_ERR_TOO_MANY_100 = -174,
  HTTP_ERR_BODY_TOO_LARGE = -176,
  HTTP_ERR_NO_BODY = -185,
  HTTP_ERR_NO_SUCH_HOST = -197,
  HTTP_ERR_DNS_NO_ANSWER = -198,
  HTTP_ERR_DNS = -199,
  HTTP_ERR_BAD_HOST = -200,
};

enum : int32_t {
  HTTP_DEFAULT_PORT = 80,
  HTTP_DEFAULT_SECURE_PORT = 443,
  HTTP_DEFAULT_PROXY_PORT = 8080,
  HTTP_DEFAULT_TIMEOUT_MS = 20000,
  HTTP_DEFAULT_MAX_RESPONSE_HEAD = 65536,  // bytes of a response head (trailers included)
  HTTP_DNS_CACHE_DEFAULT = 10,
  HTTP_CREDENTIAL_HOSTS = 5,
  HTTP_COOKIE_MAX = 1000,
  HTTP_COOKIE_MAX_PER_DOMAIN = 10,
  HTTP_COOKIE_MAX_SIZE = 4096,
  HTTP_BODY_PIECE = 1460,  // bytes the body encoder produces at a time
};

// Indexes of the settings words the engine writes (HttpSettingsHooks::
// set_library_word).
enum : int32_t {
  HTTP_WORD_DNS_CACHE_MAX = 22,
  HTTP_WORD_CONNECT_TIMEOUT = 50,
  HTTP_WORD_HTTP_PORT = 53,
  HTTP_WORD_SEND_TIMEOUT = 54,
  HTTP_WORD_RECEIVE_TIMEOUT = 55,
  HTTP_WORD_HTTPS_PORT = 56,
  HTTP_WORD_MAX_HEAD = 89,
  HTTP_WORD_MAX_BODY = 90,
};

// The event callback: request, its URL, event (0 prepared, 2-20 the new
// state, 21 deleted), user word.
using HttpEventFn = void (*)(HttpRequest* request, StrAtom url, int32_t event, void* user);
// Asked when network work became ready for a request (a name was resolved).
using HttpWakeFn = void (*)(void* user);
// The user's SSL callbacks, called through the library's forwarders only
// for SSL connections that belong to one of the library's live requests.
using HttpServerCertFn = SslServerCertFn;
using HttpClientCertFn = SslClientCertFn;
using HttpClientSignFn = SslClientSignFn;
using HttpClosedFn = SslCloseFn;

// One resolved name, most recently used first.
struct HttpDnsCacheEntry {
  HttpDnsCacheEntry* next;
  StrAtom host;        // one reference held; compared by identity
  NetAddress address;  // IPv4
  uint32_t flags;      // HTTP_DNS_NEVER_EXPIRES
  TimeValue expiry;    // without the flag
};
enum : uint32_t { HTTP_DNS_NEVER_EXPIRES = 1 };

struct HttpLibrary {
  DnsResolver* resolver;            // made by Http_InitLibrary
  HttpConnManager connections;      // sockets, slots, transports
  CredentialStore credentials;      // server and proxy credentials
  uint32_t options;                 // HTTP_OPT_*
  int32_t http_port;                // for "http:" URLs without a port; 80
  int32_t https_port;               // for "https:" URLs without a port; 443
  int32_t max_head_bytes;           // longest request line composed; 0 or less no limit (-177)
  int32_t max_request_line;         // copied into new requests; -1 no limit (-172)
  int32_t max_body_bytes;           // largest request body; 0 or less no limit (-176)
  StrAtom proxy_host;               // null: none
  NetAddress proxy_address;         // valid with HTTP_OPT_PROXY_RESOLVED
  int32_t proxy_port;               // for "http:" requests; 8080
  int32_t proxy_port_secure;        // for "https:" requests (CONNECT); 8080
  StrBuf no_proxy_list;             // ","-separated hosts and domain suffixes; null: empty
  StrAtom user_agent;               // null: no User-Agent line
  StrBuf accept_text;               // a whole Accept line with its CR LF; null: none
  CookieJar cookies;                // mode COOKIE_ACCEPT at start
  HttpDnsCacheEntry* dns_cache;     // most recently used first
  int32_t dns_cache_count;          // entries in dns_cache
  int32_t dns_cache_max;            // 10
  int32_t max_response_head;        // bytes; 0 or less no limit (-175)
  int32_t max_interim_responses;    // "100" responses allowed; -1 any (-174)
  int32_t timeouts[3];              // ms: connect, receive, send; -1 none; 20000 each
  uint8_t request_header_mask[8];   // header ids the library writes (bit n = id n)
  uint8_t response_header_mask[8];  // header ids the library acts on
  HttpRequest* requests;            // every live request, newest first
  HttpWakeFn wake_hook;             // null: nobody is woken
  void* wake_user;
  HttpServerCertFn server_cert_handler;
  void* server_cert_user;
  HttpClientCertFn client_cert_handler;
  void* client_cert_user;
  HttpClosedFn closed_handler;
  void* closed_user;
  HttpClientSignFn client_sign_handler;
  void* client_sign_user;
  HttpEventFn event_callback;  // copied into each new request
  void* event_user;
};

struct HttpRequest {
  HttpLibrary* library;  // owner
  HttpRequest* next;     // in library->requests
  uint16_t state;        // HttpRequestState, or an HttpResponseState 14-19
  uint16_t reconnects;   // automatic restarts so far (at most HTTP_MAX_RECONNECTS)
  uint32_t flags;        // HTTP_REQ_*
  StrAtom url;           // one reference held
  HttpMethod method;
  HttpVersionId version;      // sent
  uint16_t scheme;            // 0 http:, 1 https:
  StrAtom host;               // origin host, without user information
  int64_t body_length;        // bytes; -1 no body
  uint8_t* body_data;         // copy of raw body bytes (Http_SetRequestData), or null
  const uint8_t* chunk_data;  // the caller's current piece (Http_SendBodyData), or null
  int32_t chunk_length;       // its bytes; -1 none
  int32_t chunk_sent;         // bytes of it sent by the last step; -1 none
  PostBody* post_body;        // one reference held, or null
  BodyEncoder* body_encoder;  // produces post_body's bytes, or null
  StrBuf head;                // the request head being composed, then sent
  int32_t head_length;        // its final length
  uint32_t ssl_protocols;     // HTTP_SSL_* offered
  StrBuf connect_text;        // the CONNECT request of a tunnel, or null
  StrAtom connect_host;       // the proxy or the origin
  int32_t target_offset;      // the request target inside the URL text
  int32_t target_length;
  int32_t port;                 // origin port
  int32_t connect_port;         // port of connect_host
  int32_t dns_query;            // pending resolver query, -1 none
  NetAddress address;           // of connect_host
  int32_t slot;                 // connection-manager slot, -1 none
  int64_t bytes_sent;           // of head and body, on the current connection
  bool reused_connection;       // the connection was kept alive from an earlier request
  bool response_started;        // a byte of the response arrived on this connection
  bool body_cut;                // the server answered before the whole body went out: never reused
  bool tunnel_auth;             // the response is the proxy's 407 to CONNECT (head only)
  StrBuf tunnel_reply;          // that 407's head, read as the response; or null
  int32_t tunnel_reply_read;    // bytes of it handed to the response machine
  int32_t tunnel_status;        // the proxy's status code answering CONNECT, -1 none yet
  HttpResponse response;        // the response machine (states 14-19)
  CredentialRealm* credential;  // the realm Authorization was made from, or null
  CredentialRealm* proxy_credential;  // the realm Proxy-Authorization was made from
  int32_t timeouts[3];                // ms: connect, receive, send; -1 none
  uint32_t head_clock;                // tick the response's head was first waited for
  int32_t max_request_line;           // -1 no limit
  HttpEventFn event_callback;
  void* event_user;
};

// ---- Library creation and settings ----

// 1, or 0 when a part cannot be made (what was made is released).
int Http_InitLibrary(HttpLibrary* library);
// Every request must have been deleted before.
void Http_FreeLibrary(HttpLibrary* library);

// host null keeps the host; no_proxy null keeps the list. Ports below 1:
// 0 and nothing changes. 1, or 0 when out of memory.
int Http_SetProxy(HttpLibrary* library, StrAtom host, int32_t port, int32_t secure_port,
                  const char* no_proxy);
// New references and copies for the caller (each out may be null).
void Http_GetProxy(HttpLibrary* library, StrAtom* out_host, int32_t* out_port,
                   int32_t* out_secure_port, StrBuf* out_no_proxy);
// "http://host:port" for the flag's port: 0, -5 without a proxy, -6.
int32_t Http_GetProxyUrl(HttpLibrary* library, int secure, StrAtom* out_url);
void Http_SetUserAgent(HttpLibrary* library, StrAtom user_agent);
// text: a whole line with its CR LF, or null for none. 1, or 0 out of memory.
int Http_SetAcceptHeader(HttpLibrary* library, const char* text);
void Http_SetHeaderMasks(HttpLibrary* library, const uint8_t request_mask[8],
                         const uint8_t response_mask[8]);
void Http_SetHeaderMaskBit(uint8_t mask[8], int32_t id, int on);
void Http_SetCookiePolicy(HttpLibrary* library, int32_t mode, CookieAskFn ask, void* user);
void Http_SetMaxCookies(HttpLibrary* library, int32_t count);
void Http_SetDnsServers(HttpLibrary* library, const NetAddress* primary,
                        const NetAddress* secondary);
void Http_SetDnsPort(HttpLibrary* library, int32_t port);
void Http_SetDnsAttempts(HttpLibrary* library, int32_t attempts);
void Http_SetDnsTimeout(HttpLibrary* library, int32_t milliseconds);
void Http_ClearDnsCache(HttpLibrary* library);
// 0 with the address; -5 not cached; -8 the entry had expired (dropped).
int32_t Http_LookupDnsCache(HttpLibrary* library, StrAtom host, NetAddress* out);
// ttl in seconds: 0 adds nothing (-8), 0xFFFFFFFF never expires; 0 or -6.
int32_t Http_AddDnsCache(HttpLibrary* library, StrAtom host, const NetAddress* address,
                         uint32_t ttl);
void Http_CloseIdleConnections(HttpLibrary* library);
// The connection manager's service pass: ms until the next expiry, 0 now,
// 0x7FFFFFFF idle.
int32_t Http_NextServiceTime(HttpLibrary* library);
void Http_SetDefaultEventCallback(HttpLibrary* library, HttpEventFn function, void* user);
int Http_SetWakeHook(HttpLibrary* library, HttpWakeFn function, void* user);

// The SSL context the library's https connections use; the library puts
// its forwarders for the callbacks below into it.
void Http_SetSslContext(HttpLibrary* library, SslContext* context);
void Http_SetServerCertHandler(HttpLibrary* library, HttpServerCertFn function, void* user);
void Http_SetClientCertHandler(HttpLibrary* library, HttpClientCertFn function, void* user);
void Http_SetClientSignHandler(HttpLibrary* library, HttpClientSignFn function, void* user);
void Http_SetConnectionClosedHandler(HttpLibrary* library, HttpClosedFn function, void* user);
// The SSL context's external session-cache operations (null: none), handed
// on unchanged: 0, -1 without a context, or the context's
// refusal of an incomplete table.
int32_t Http_SetSslExternalOps(HttpLibrary* library, const SslSessionCacheOps* table);
// Nonzero when a live request holds an open SSL connection on that handle.
int Http_OwnsConnection(HttpLibrary* library, const void* ssl);

// The library's entries of the engine's settings table (DNS, proxy, user agent, the
// library's words and option bits, cookie limits); the scheme handler fills
// the others. context becomes the library: the entries the scheme handler
// adds receive it too, and reach the handler that embeds the library.
void Http_FillSettingsHooks(HttpLibrary* library, HttpSettingsHooks* hooks);

// ---- URLs, credentials and cookies ----

// Host (a new atom), port (explicit, else the library's default for the
// scheme) and directory (the path up to its last "/", a new buffer; empty
// without one). 1, or 0 when out of memory or without a host.
int Http_SplitUrl(HttpLibrary* library, StrAtom url, StrAtom* out_host, int32_t* out_port,
                  StrBuf* out_directory);
// The usable credential for a URL's host, port and directory, or with
// proxy set for the proxy host and port (realm may be null: any). Null
// when none.
CredentialRealm* Http_FindCredential(HttpLibrary* library, StrAtom url, int proxy,
                                     const char* realm);
// Stores what the user typed for a challenge of a URL (or, with proxy set,
// of the library's proxy): scheme AUTH_BASIC or AUTH_DIGEST, realm and the
// challenge's parameter text. The next preparation of a request to the URL
// sends it. The realm, or null when out of memory.
CredentialRealm* Http_AddCredentials(HttpLibrary* library, StrAtom url, int proxy, int32_t scheme,
                                     const char* user, const char* password, const char* realm,
                                     const char* params, int remember_user, int remember_password);
// The same with the target given as for a load's stored credentials:
// AUTH_SERVER for the URL's host, port and directory; AUTH_PROXY for the
// host of proxy_url (from Http_GetProxyUrl) and proxy_port. A realm already
// stored keeps its user name and password when user or password is null
// (a new challenge for it). The realm, or null.
CredentialRealm* Http_SetCredentials(HttpLibrary* library, int32_t scheme, int32_t target,
                                     const char* params, const char* realm, const char* user,
                                     const char* password, StrAtom url, StrAtom proxy_url,
                                     int32_t proxy_port, int remember_user, int remember_password);
// The stored user name and password of a realm of the URL's server (or,
// with proxy set, of the proxy): new buffers the caller frees, both null
// (and 0) when nothing is stored; the remember answers may be null.
int Http_GetStoredCredentials(HttpLibrary* library, StrAtom url, int proxy, const char* realm,
                              StrBuf* out_user, StrBuf* out_password, int* out_remember_user,
                              int* out_remember_password);
// What Http_LookupCredentials finds: new buffers the caller frees (with
// Http_FreeCredentialRecord), null when the store keeps none.
struct HttpCredentialRecord {
  StrBuf user;            // the stored user name, or null
  StrBuf password;        // the stored password, or null
  int remember_user;      // 1: the user asked to keep the user name
  int remember_password;  // 1: the user asked to keep the password
};
// The same lookup as Http_GetStoredCredentials filling a record (cleared
// first); nonzero when a user name or password was found.
int Http_LookupCredentials(HttpLibrary* library, StrAtom url, int proxy, const char* realm,
                           HttpCredentialRecord* out);
void Http_FreeCredentialRecord(HttpCredentialRecord* record);
// Forgets the realm (refused credentials, or the user cleared them).
void Http_RemoveCredentials(HttpLibrary* library, CredentialRealm* realm);
void Http_ClearCredentials(HttpLibrary* library);
// A script's cookie write for the URL: the jar's result.
int32_t Http_SetCookieFromText(HttpLibrary* library, StrAtom url, const char* text, int32_t length);
// The Cookie value for a URL (secure: https use), a new buffer, or null.
StrBuf Http_GetCookieHeader(HttpLibrary* library, StrAtom url, int secure);

// ---- Requests ----

// A new request in state 1, or null when out of memory.
HttpRequest* Http_NewRequest(HttpLibrary* library);
// Gives up the connection, tells the event callback (21), frees everything.
void Http_DeleteRequest(HttpRequest* request);
// Resets the request and composes its head: 0, -1 bad URL, -6, -177.
int32_t Http_PrepareRequest(HttpRequest* request, HttpMethod method, StrAtom url, const char* extra,
                            HttpVersionId version, int no_cache, int pipelining,
                            uint32_t ssl_protocols);
// Http_PrepareRequest, then Referer (with HTTP_OPT_SEND_REFERER and a
// non-empty referrer) and Cookie (with HTTP_OPT_COOKIES).
int32_t Http_SetRequest(HttpRequest* request, HttpMethod method, StrAtom url, const char* extra,
                        StrAtom referrer, HttpVersionId version, int no_cache, int pipelining,
                        uint32_t ssl_protocols);
// Replaces the first line of the header id, unless masked off. 1, or 0.
int Http_AddRequestHeader(HttpRequest* request, int32_t id, const char* value, int32_t length);
int Http_AddRequestHeaderBuf(HttpRequest* request, int32_t id, StrBuf value);
// "Name: value" (without line end): replaces the first line of that name.
int Http_AddRawHeader(HttpRequest* request, const char* line, int32_t length);
// A raw body (encoding: POST_URL_ENCODED, POST_TEXT_PLAIN or
// POST_MULTIPART); bytes copied. 0, -176, -6.
int32_t Http_SetRequestData(HttpRequest* request, uint32_t encoding, const void* bytes,
                            int32_t length);
// A form body sent through its encoder. 0, -185, -1, -176, -6.
int32_t Http_SetRequestBody(HttpRequest* request, PostBody* body);
// The next piece of a caller-made body (its whole length given before with
// Http_SetRequestData(request, encoding, null, length)); runs the machine.
// *out_sent: bytes of this piece sent.
int32_t Http_SendBodyData(HttpRequest* request, const void* bytes, int32_t length,
                          int32_t* out_sent, int32_t* out_wait);
// Drives states 2-13: 0 once sent (state 14), -2 call again, -3 waiting,
// or a failure. *out_wait (may be null): ms until the next time limit.
int32_t Http_RunRequest(HttpRequest* request, int32_t* out_wait);
void Http_SetEventCallback(HttpRequest* request, HttpEventFn function, void* user);
void Http_SetTimeout(HttpRequest* request, int32_t index, int32_t milliseconds);
void Http_SetMaxRequestLine(HttpRequest* request, int32_t n);
void Http_SetFlags(HttpRequest* request, uint32_t mask, int on);
uint32_t Http_GetFlags(const HttpRequest* request);
int32_t Http_GetState(const HttpRequest* request);
int32_t Http_GetScheme(const HttpRequest* request);
void Http_GetUploadProgress(const HttpRequest* request, int64_t* out_total, int64_t* out_sent);
// The peer chain of the request's SSL connection (the caller owns it), or null.
CertList* Http_GetConnectionInfo(HttpRequest* request);
void Http_PauseTimeouts(HttpRequest* request);
void Http_ResumeTimeouts(HttpRequest* request);

// ---- Responses ----

// Drives states 14-19: -2 in progress (bytes may have been delivered), 0
// complete (also a peer that closed before any byte), or a failure. A null
// buffer drops the body.
int32_t Http_ReadResponse(HttpRequest* request, uint8_t* buffer, int32_t capacity,
                          int32_t* out_delivered, int32_t* out_wait);
// Gives up the slot (a response not complete turns keep-alive off first).
void Http_CloseConnection(HttpRequest* request);
int Http_HasResponseHeaders(const HttpRequest* request);
int32_t Http_GetStatusCode(const HttpRequest* request);        // -1 before the head
int32_t Http_GetTunnelStatus(const HttpRequest* request);      // the CONNECT reply's, -1 none
const char* Http_GetResponseHead(const HttpRequest* request);  // null before the head
int32_t Http_GetResponseHeadLength(const HttpRequest* request);
int64_t Http_GetContentLength(const HttpRequest* request);
int64_t Http_GetBodyBytesRead(const HttpRequest* request);
// The next line of a header id from offset: nonzero with the value's
// offset in the head and its length.
int Http_FindResponseHeaderValue(const HttpRequest* request, int32_t id, int32_t offset,
                                 int32_t* out_offset, int32_t* out_length);
// The realm the request's Authorization (proxy: Proxy-Authorization) was
// made from, or null; forgotten when the credentials were refused.
CredentialRealm* Http_GetRequestCredential(const HttpRequest* request, int proxy);
