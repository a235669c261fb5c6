// Requests of the HTTP library: preparation (routing, head, credentials,
// cookies), bodies, the request machine (states 2-13) and the driver of the
// response machine (states 14-19) with its restart rules and time limits.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "net/http_headers.h"
#include "net/http_library.h"
#include "net/url.h"
#include "port/clock.h"

namespace {

// Indexed directly by HttpMethod, so the order must match that enum. Http_PrepareRequest checks
// the method's range before it reads here, and the text goes into the credential value that is
// built for the request.
constexpr const char* kMethodTexts[] = {"OPTIONS", "GET",    "HEAD",  "POST",
                                        "PUT",     "DELETE", "TRACE", "CONNECT"};
constexpr int32_t kHostMax = 255;
constexpr int32_t kStatusProbe = 16384;  // bytes looked at for an early answer
// The response bits Http_GetFlags shows beside the request's own.
constexpr uint32_t kResponseFlags = HTTP_RSP_HEADERS | HTTP_RSP_CHUNKED | HTTP_RSP_LAST_CHUNK |
                                    HTTP_RSP_KEEPALIVE | HTTP_RSP_CLOSE | HTTP_RSP_DEFLATE |
                                    HTTP_RSP_GZIP | HTTP_RSP_CODED;

// A null buffer reads as an empty text, so callers need no check of their own. The pointer leads
// into the buffer and must not be used once the buffer is freed.
const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

// The pointer is cleared after the release, so a second call does nothing. Reset relies on this,
// because it runs both at each preparation and at deletion.
void ReleaseAtom(StrAtom* atom) {
  if (*atom) Str_AtomRelease(*atom);
  *atom = nullptr;
}

void FreeBuf(StrBuf* buf) {
  if (*buf) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

HttpConnManager* Manager(HttpRequest* r) {
  return &r->library->connections;
}

// Called in the middle of the machines, which go on using the request afterwards, so a callback
// must not delete the request from here. The URL is null if the request was not prepared.
void Event(HttpRequest* r, int32_t event) {
  if (r->event_callback) r->event_callback(r, r->url, event, r->event_user);
}

void SetState(HttpRequest* r, uint16_t state) {
  r->state = state;
}

// bytes_sent counts head and body as one stream, so the body's share is what lies beyond the head.
// With a head of 200 bytes, 350 sent means 150 of the body, and 120 sent means 0.
int64_t BodySent(const HttpRequest* r) {
  return r->bytes_sent > r->head_length ? r->bytes_sent - r->head_length : 0;
}

// A body that can be produced again from its first byte.
bool BodyRestartable(const HttpRequest* r) {
  // A raw copy is addressed by offset and an encoder can be rewound, so both can start over.
  // Pieces handed in by the caller are not kept, so such a body can start over only while none of
  // it has gone out.
  return r->body_length <= 0 || r->body_data || r->body_encoder || BodySent(r) == 0;
}

// Frees the query whether it is still pending or already answered. PollName therefore copies the
// answer out before it calls this.
void CancelDnsQuery(HttpRequest* r) {
  if (r->dns_query >= 0 && r->library->resolver) {
    Http_FreeDnsQuery(r->library->resolver, r->dns_query);
  }
  r->dns_query = -1;
}

// Keep-alive has to be turned off before the release, while the slot still names the connection.
// Afterwards slot is -1, which the rest of the code reads as "no connection", so a repeated call
// does nothing.
void ReleaseSlot(HttpRequest* r, bool keep_alive) {
  if (r->slot < 0) return;
  if (!keep_alive) Http_ConnSetKeepAlive(Manager(r), r->slot, 0, -1, -1);
  Http_ConnRelease(Manager(r), r->slot);
  r->slot = -1;
}

// The length goes back to -1, meaning no body, which is not the same as 0, an empty one. The
// encoder goes first because it produces its bytes from post_body, whose reference is given up
// after it.
void FreeBody(HttpRequest* r) {
  Mem_Free(r->body_data);
  r->body_data = nullptr;
  Http_FreeBodyEncoder(r->body_encoder);
  r->body_encoder = nullptr;
  if (r->post_body) Http_ReleasePostBody(r->post_body);
  r->post_body = nullptr;
  r->body_length = -1;
  r->chunk_data = nullptr;
  r->chunk_length = r->chunk_sent = -1;
}

// Everything held is released; state 1.
void Reset(HttpRequest* r) {
  // The library link, event callback, time limits and max_request_line are left alone, so what was
  // set on the request before a preparation still holds after it.
  CancelDnsQuery(r);
  ReleaseSlot(r, false);
  FreeBody(r);
  FreeBuf(&r->head);
  FreeBuf(&r->connect_text);
  FreeBuf(&r->tunnel_reply);
  r->tunnel_reply_read = 0;
  r->tunnel_status = -1;
  ReleaseAtom(&r->url);
  ReleaseAtom(&r->host);
  ReleaseAtom(&r->connect_host);
  Http_ResponseFree(&r->response);
  // Clears the flags the caller set with Http_SetFlags as well, so flags meant for a request have
  // to be set after it is prepared.
  r->flags = 0;
  r->reconnects = 0;
  r->head_length = 0;
  r->bytes_sent = 0;
  r->reused_connection = r->response_started = r->tunnel_auth = r->body_cut = false;
  // The realms belong to the library's credential store. The request only points at them, so they
  // are dropped here and not freed.
  r->credential = r->proxy_credential = nullptr;
  r->target_offset = r->target_length = 0;
  r->port = r->connect_port = 0;
  r->address = {};
  SetState(r, HTTP_STATE_NEW);
}

// The texts are borrowed from the library, not copied, so the result is good only while those
// settings stay unchanged. Http_PrepareRequest uses it up within one call.
HttpHeadSettings HeadSettings(const HttpLibrary* l) {
  HttpHeadSettings s = {};
  s.proxy_host = l->proxy_host ? Str_AtomText(l->proxy_host) : nullptr;
  s.proxy_port = l->proxy_port;
  s.proxy_port_secure = l->proxy_port_secure;
  s.no_proxy = l->no_proxy_list ? Text(l->no_proxy_list) : nullptr;
  s.use_proxy = (l->options & HTTP_OPT_USE_PROXY) != 0;
  s.http11_via_proxy = (l->options & HTTP_OPT_HTTP11_VIA_PROXY) != 0;
  s.proxy_keep_alive = (l->options & HTTP_OPT_PROXY_KEEPALIVE) != 0;
  s.http_port = l->http_port;
  s.https_port = l->https_port;
  s.user_agent = l->user_agent ? Str_AtomText(l->user_agent) : nullptr;
  s.accept_text = l->accept_text ? Text(l->accept_text) : nullptr;
  std::memcpy(s.header_mask, l->request_header_mask, sizeof s.header_mask);
  s.max_head_bytes = l->max_head_bytes;
  return s;
}

// The Authorization value of the store's credential for the request, or
// null (also when out of memory: the request goes without it).
StrBuf CredentialValue(HttpRequest* r, int32_t target, const char* host, int32_t host_length,
                       int32_t port, const char* directory, int32_t directory_length,
                       const char* method, bool* digest, CredentialRealm** out_realm) {
  // *out_realm is written only once a value exists, so a realm recorded in the request means its
  // credentials really went into a head. *digest is set but never cleared here, so one flag can
  // gather the answer for server and proxy together.
  HttpLibrary* l = r->library;
  CredentialPath* path = nullptr;
  CredentialRealm* realm = Auth_FindForRequest(&l->credentials, target, host, host_length, port,
                                               directory, directory_length, &path);
  if (!realm) return nullptr;
  StrBuf value = Auth_BuildAuthorization(&l->credentials, realm, path, method, Str_AtomText(r->url),
                                         Str_AtomLength(r->url), nullptr);
  if (!value) return nullptr;
  *out_realm = realm;
  if (path && path->scheme == AUTH_DIGEST) *digest = true;
  return value;
}

// ---- The request machine ----

int32_t CompleteHead(HttpRequest* r) {
  // The flag makes sure the body's lines and the closing blank line are added once. From here on
  // head_length is final, and BodySent and the upload progress depend on it. A restart goes back
  // to state 5, not here, so the finished head is sent again as it is.
  if (!(r->flags & HTTP_REQ_HEAD_DONE)) {
    // Multipart is what remains when neither body flag is set. A raw multipart body uses the fixed
    // boundary, while an encoder with a boundary of its own supplies that one, since its bytes
    // already contain it.
    HttpBodyKind kind = HTTP_BODY_MULTIPART;
    const char* boundary = kPostRawBoundary;
    if (r->flags & HTTP_REQ_FORM_BODY) {
      kind = (r->flags & HTTP_REQ_TEXT_BODY) ? HTTP_BODY_TEXT : HTTP_BODY_FORM;
    } else if (r->body_encoder && r->body_encoder->boundary) {
      boundary = Text(r->body_encoder->boundary);
    }
    int32_t result = Http_FinishHead(r->head, r->library->request_header_mask, r->body_length, kind,
                                     boundary, r->max_request_line);
    if (result != HTTP_HEAD_OK) return result;
    r->head_length = Str_BufLength(r->head);
    r->flags |= HTTP_REQ_HEAD_DONE;
  }
  SetState(r, HTTP_STATE_ADDRESS);
  return -2;
}

// The address is kept in the library without an expiry time, so later proxied requests skip the
// lookup in ChooseAddress even after the name cache has dropped its entry.
void RememberProxyAddress(HttpRequest* r) {
  if (!(r->flags & HTTP_REQ_VIA_PROXY)) return;
  r->library->proxy_address = r->address;
  r->library->options |= HTTP_OPT_PROXY_RESOLVED;
}

int32_t ChooseAddress(HttpRequest* r) {
  // The cheapest source is tried first: the known proxy address, then a literal IP address, then
  // the name cache, and only then a resolver query. When the resolver is busy the state stays at
  // 3, so the next call goes through the whole order again.
  HttpLibrary* l = r->library;
  if ((r->flags & HTTP_REQ_VIA_PROXY) && (l->options & HTTP_OPT_PROXY_RESOLVED)) {
    r->address = l->proxy_address;
    SetState(r, HTTP_STATE_SLOT);
    return -2;
  }
  const char* name = Str_AtomText(r->connect_host);
  int32_t length = Str_AtomLength(r->connect_host);
  HttpHostAddress literal;
  if (length > 0 && Http_ParseIpAddress(name, length, &literal)) {
    int32_t result = Http_ConnAddressFromLiteral(&literal, &r->address);
    if (result != 0) return result;
    RememberProxyAddress(r);
    SetState(r, HTTP_STATE_SLOT);
    return -2;
  }
  if (Http_LookupDnsCache(l, r->connect_host, &r->address) == 0) {
    RememberProxyAddress(r);
    SetState(r, HTTP_STATE_SLOT);
    return -2;
  }
  // Checked only now because the earlier sources need no query. An empty name, or one over 255
  // bytes, fails with -200 and never reaches the resolver.
  if (length == 0 || length > kHostMax) return HTTP_ERR_BAD_HOST;
  int32_t id = Http_StartDnsQuery(l->resolver, name, length);
  if (id == DNS_BUSY) return -3;
  if (id < 0) return HTTP_ERR_BAD_HOST;
  r->dns_query = id;
  SetState(r, HTTP_STATE_RESOLVING);
  return -2;
}

int32_t PollName(HttpRequest* r) {
  HttpLibrary* l = r->library;
  int32_t result = Http_PollDnsQuery(l->resolver, r->dns_query);
  // The query stays open and the state unchanged, so the next call polls the same query. Every
  // other outcome below frees it exactly once.
  if (result == DNS_WAITING || result == DNS_BUSY) return result;
  if (result != DNS_OK) {
    CancelDnsQuery(r);
    return result == DNS_FAILED ? HTTP_ERR_DNS_NO_ANSWER : result == DNS_ERROR ? HTTP_ERR_DNS : -1;
  }
  NetAddress address = {};
  uint32_t ttl = 0;
  int32_t count = Http_GetDnsAnswers(l->resolver, r->dns_query, &address, 1, &ttl);
  CancelDnsQuery(r);
  // An answer without a usable address record names no reachable host.
  if (count == DNS_NO_NAME || count == 0) return HTTP_ERR_NO_SUCH_HOST;
  if (count < 0) return HTTP_ERR_DNS;
  r->address = address;
  // The time to live from the answer decides how long the name is kept, and 0 adds no entry. The
  // result is ignored because the request already has its address and can go on without the cache.
  Http_AddDnsCache(l, r->connect_host, &address, ttl);
  RememberProxyAddress(r);
  SetState(r, HTTP_STATE_SLOT);
  return -2;
}

int32_t TakeSlot(HttpRequest* r) {
  int32_t slot = Http_ConnTakeSlot(Manager(r));
  // No slot is free. The state stays at 5, so the request asks again on the next call.
  if (slot < 0) return -3;
  r->slot = slot;
  SetState(r, HTTP_STATE_ATTACH);
  return -2;
}

int32_t Attach(HttpRequest* r) {
  bool tunnel = (r->flags & HTTP_REQ_VIA_PROXY) && r->scheme == 1;
  int32_t result = Http_ConnAttach(Manager(r), r->slot, &r->address, r->connect_port,
                                   (r->flags & HTTP_REQ_PIPELINE) ? 1 : 0, r->scheme,
                                   tunnel ? 1 : 0, r->host, r->port);
  // The slot is kept and the state stays at 6, so only the attaching is repeated.
  // HTTP_CONN_WAIT_TURN differs: the slot is attached by then, so the state moves on although the
  // caller is told to wait.
  if (result == HTTP_CONN_AGAIN) return -3;  // no connection free now
  if (result != 0 && result != HTTP_CONN_WAIT_TURN) return result;
  // A new connection starts its connect clock; a kept-alive one does not.
  int32_t phase = HTTP_PHASE_NONE;
  // A phase that cannot be read counts as reused too. AfterFailure passes this on to the retry
  // decision, which can thus tell a kept-alive connection from a fresh one.
  r->reused_connection =
      Http_ConnPhase(Manager(r), r->slot, &phase) < 0 || phase != HTTP_PHASE_CONNECT;
  SetState(r, HTTP_STATE_CONNECTING);
  return result == 0 ? -2 : -3;
}

int32_t WaitConnected(HttpRequest* r) {
  int32_t result = Http_ConnWaitConnected(Manager(r), r->slot);
  if (result != 0) return result;
  // Head and body go out again from their first byte on every connection.
  r->bytes_sent = 0;
  // The encoder has a position of its own and must be rewound together with bytes_sent. A raw body
  // needs nothing more, because NextPiece derives its position from bytes_sent.
  if (r->body_encoder) Http_RewindBodyEncoder(r->body_encoder);
  // Every https request passes through state 8, also without a proxy. The tunnel state found there
  // tells whether a CONNECT is under way or the SSL handshake can start at once.
  SetState(r, r->scheme == 1 ? HTTP_STATE_TUNNEL : HTTP_STATE_SENDING);
  return -2;
}

int32_t StartSsl(HttpRequest* r) {
  int32_t result = Http_ConnAttachSsl(Manager(r), r->slot, r->ssl_protocols);
  // A lost connection keeps its own code so that AfterFailure can still decide on a retry. Any
  // other failure is reported as out of memory.
  if (result != 0) return result == HTTP_CONN_LOST ? result : int32_t(HTTP_CONN_NO_MEMORY);
  SetState(r, HTTP_STATE_HANDSHAKE);
  return -2;
}

int32_t Tunnel(HttpRequest* r) {
  int32_t result = Http_ConnSendTunnel(Manager(r), r->slot, Text(r->connect_text),
                                       Str_BufLength(r->connect_text));
  // The state does not change, so the run loop ends and the caller is told to call again instead
  // of waiting for a shared resource.
  if (result == -3) return -2;
  if (result != 0) return result;
  switch (Http_ConnTunnelState(Manager(r), r->slot)) {
    case HTTP_TUNNEL_WAITING:
      SetState(r, HTTP_STATE_TUNNEL_REPLY);
      return -2;
    // The connection already has its tunnel and SSL session, so CONNECT and handshake are skipped
    // and the head goes out next.
    case HTTP_TUNNEL_SSL_DONE:
      SetState(r, HTTP_STATE_SENDING);
      return -2;
    case HTTP_TUNNEL_READY:
      return StartSsl(r);
    default:
      return -2;  // CONNECT only partly sent
  }
}

// The three-digit code of a reply's status line ("HTTP/1.1 403 ..."), -1
// when it has none.
int32_t ReplyStatus(const char* reply, int32_t length) {
  // For "HTTP/1.1 407 Denied" the scan stops at the space at 8, moves to 9 and builds 4, 40, 407.
  // For "HTTP/1.1" followed by CR LF it stops at the CR with 2 bytes left, fewer than the 3
  // needed, and the answer is -1.
  int32_t at = 0;
  while (at < length && reply[at] != ' ' && reply[at] != '\r' && reply[at] != '\n') ++at;
  while (at < length && reply[at] == ' ') ++at;
  if (length - at < 3) return -1;
  int32_t code = 0;
  for (int32_t i = at; i < at + 3; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return -1;
    code = code * 10 + (reply[i] - '0');
  }
  return code;
}

int32_t TunnelReply(HttpRequest* r) {
  const char* reply = nullptr;
  int32_t length = 0;
  int32_t result = Http_ConnReadTunnelReply(Manager(r), r->slot, &reply, &length);
  // 200 stands in for a success that comes without reply text. When there is text, the next line
  // replaces it with the code actually read, or with -1 if none can be read.
  if (result == 0) r->tunnel_status = 200;
  if (reply != nullptr && length > 0) r->tunnel_status = ReplyStatus(reply, length);
  if (result == 0) return StartSsl(r);
  if (result == HTTP_TUNNEL_PROXY_AUTH) {
    // The proxy wants credentials: its answer's head becomes this request's
    // response, without its body.
    FreeBuf(&r->tunnel_reply);
    r->tunnel_reply = Str_BufFromBytes(reply, length);
    r->tunnel_reply_read = 0;
    if (!r->tunnel_reply) return HTTP_CONN_NO_MEMORY;
    r->tunnel_auth = true;
    // Skips states 10 to 12, because the origin's request never leaves. The response machine then
    // reads the saved head through PeekTunnelReply instead of the connection.
    SetState(r, HTTP_STATE_SENT);
    return -2;
  }
  return result;
}

int32_t Handshake(HttpRequest* r) {
  // The unchanged state ends the run loop, so the caller keeps getting -2 until the flag is
  // cleared. The time limit is still checked on each call.
  if (r->flags & HTTP_REQ_HOLD_HANDSHAKE) return -2;
  int32_t result = Http_ConnHandshake(Manager(r), r->slot);
  if (result != 0) return result;
  SetState(r, HTTP_STATE_HANDSHAKE_DONE);
  return -2;
}

// Whether the server has answered before the body is all sent: bytes other
// than a complete "100" status line are waiting.
bool AnsweredEarly(HttpRequest* r) {
  // The bytes are only looked at, not consumed, so the response machine finds them again later. A
  // failed or empty read counts as no answer, and the upload goes on.
  uint8_t* bytes = nullptr;
  int32_t n = Http_ConnRead(Manager(r), r->slot, &bytes, kStatusProbe, 0);
  if (n <= 0 || !bytes) return false;
  const char* p = reinterpret_cast<const char*>(bytes);
  const char* end = p + n;
  const char* line_end = static_cast<const char*>(std::memchr(p, '\n', size_t(n)));
  // Without a line end the status cannot be judged yet. Fewer than 4 bytes, or a start of "HTTP",
  // means wait for more. Any other start already counts as an answer.
  if (!line_end) return n >= 4 && strncasecmp(p, "HTTP", 4) != 0;  // not a status line
  const char* h = p;
  while (h + 4 <= line_end && strncasecmp(h, "HTTP", 4) != 0) ++h;
  if (h + 4 > line_end) return true;
  const char* code = static_cast<const char*>(std::memchr(h, ' ', size_t(line_end - h)));
  while (code && code < line_end && *code == ' ') ++code;
  // Only the first status line is judged. "HTTP/1.1 100 Continue" finds "100" after the space and
  // lets the upload go on, while "HTTP/1.1 413 ..." stops it. A line without a code counts as an
  // answer too.
  bool interim = code && end - code >= 3 && std::memcmp(code, "100", 3) == 0;
  return !interim;
}

// The next body piece: bytes and length (0 when none is ready). A result
// other than 0 ends the step.
int32_t NextPiece(HttpRequest* r, const uint8_t** piece, int32_t* length) {
  *piece = nullptr;
  *length = 0;
  int64_t left = r->body_length - BodySent(r);
  if (r->body_encoder) {
    BodyEncoder* e = r->body_encoder;
    // New output is encoded only when the last piece is used up. After a partial send the rest is
    // still there from output_start, and encoding again before then would lose it.
    if (e->output_count == 0) {
      int result = Http_EncodeNextPiece(e);
      if (result != 0 && result != -2) return result;
    }
    *piece = e->output + e->output_start;
    *length = e->output_count;
  } else if (r->body_data) {
    *piece = r->body_data + BodySent(r);
    *length = int32_t(left < int64_t(HTTP_CONN_BUFFER) ? left : int64_t(HTTP_CONN_BUFFER));
  } else if (r->chunk_data && r->chunk_length > 0) {
    // The head has already announced body_length, so more than that must not go out. With 1000
    // bytes announced and 900 sent, a caller's piece of 200 exceeds the 100 left and fails as a
    // whole instead of being cut.
    if (r->chunk_length > left) return HTTP_CONN_ERROR;
    *piece = r->chunk_data;
    *length = r->chunk_length;
  }
  if (*length > left) *length = int32_t(left);
  return 0;
}

int32_t SendBytes(HttpRequest* r, const void* bytes, int32_t length, int32_t* sent) {
  *sent = 0;
  int32_t result = Http_ConnSend(Manager(r), r->slot, bytes, length);
  if (result == -2 || result == -3) return result;
  if (result < 0) return result;
  *sent = result;
  // Only what the connection accepted is counted, which may be less than was offered. Each caller
  // works out its next offset from this count, so a partial send continues at the right byte.
  r->bytes_sent += result;
  return 0;
}

int32_t Send(HttpRequest* r) {
  // bytes_sent is the resume point: the step may be left after any partial send, and the next call
  // continues the head or the body from there. A send that takes nothing ends the step, so the
  // loop cannot spin.
  while (r->bytes_sent < r->head_length) {
    int32_t sent = 0;
    int32_t result =
        SendBytes(r, Text(r->head) + r->bytes_sent, int32_t(r->head_length - r->bytes_sent), &sent);
    if (result != 0) return result;
    if (sent == 0) return -2;
  }
  while (r->body_length > 0 && BodySent(r) < r->body_length) {
    const uint8_t* piece = nullptr;
    int32_t length = 0;
    int32_t result = NextPiece(r, &piece, &length);
    if (result != 0) return result;
    if (length == 0) {
      if (!r->body_data && !r->body_encoder) return -2;  // the caller's next piece
      break;  // the encoder ended early: nothing more to send
    }
    if (AnsweredEarly(r)) {
      // The server's reading of the request now ends short of what was
      // announced: the connection cannot carry another request.
      r->body_cut = true;
      Http_ConnSetKeepAlive(Manager(r), r->slot, 0, -1, -1);
      break;
    }
    int32_t sent = 0;
    result = SendBytes(r, piece, length, &sent);
    if (result != 0) return result;
    if (r->body_encoder) Http_BodyEncoderConsume(r->body_encoder, sent);
    // The caller's pointer is good for one call only and is dropped after a single send. If 600
    // bytes of a 1000-byte piece were taken, chunk_sent is 600 and the caller hands in the other
    // 400 next. Only a body that is now complete goes on to state 13.
    if (r->chunk_data) {
      r->chunk_sent = sent;
      r->chunk_data = nullptr;  // the caller hands in what is left
      r->chunk_length = -1;
      if (BodySent(r) < r->body_length) return -2;
    }
    if (sent == 0) return -2;
  }
  SetState(r, HTTP_STATE_SENT);
  return -2;
}

int32_t PeekResponse(void* context, const uint8_t** bytes);
void ConsumeResponse(void* context, int32_t count);
int32_t StoreCookie(void* context, const char* value, int32_t length);
void KeepAlive(void* context, int32_t on, int32_t timeout_ms, int32_t max_requests);
void ResponseStateChanged(void* context, int32_t state);

void StartResponse(HttpRequest* r) {
  HttpLibrary* l = r->library;
  // A restarted request comes through here again, so whatever was read on the earlier connection
  // is dropped before the new response is parsed.
  Http_ResponseFree(&r->response);
  HttpResponseSource source = {r, PeekResponse, ConsumeResponse};
  HttpResponseHooks hooks = {r, StoreCookie, KeepAlive, ResponseStateChanged};
  HttpResponseOptions options = {};
  options.max_interim = l->max_interim_responses;
  options.max_head = l->max_response_head;
  options.raw_content = (r->flags & HTTP_REQ_RAW_CONTENT) != 0;
  options.proxy_keep_alive = (l->options & HTTP_OPT_PROXY_KEEPALIVE) != 0;
  // A HEAD response may announce a length without sending a body, and of the proxy's 407 only the
  // head was kept. Waiting for body bytes would never end properly in either case.
  options.no_body = r->method == HTTP_METHOD_HEAD || r->tunnel_auth;
  options.header_mask = l->response_header_mask;
  Http_ResponseInit(&r->response, source, hooks, options);
  r->response_started = false;
  r->head_clock = Port_GetEngineTicks();
}

// The whole head must come within the receive time-out from the moment it
// is waited for: a server trickling a byte at a time restarts the
// connection's receive clock on every read, not this one. 0, or the
// time-out result.
int32_t CheckHeadTime(HttpRequest* r, int32_t* out_wait) {
  const int32_t limit = r->timeouts[HTTP_PHASE_RECEIVE];
  if (limit < 0 || (r->response.flags & HTTP_RSP_HEADERS) || r->slot < 0) return 0;
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
  // 0x00000100 gives 512. A difference too large for the signed type turns negative and counts as
  // expired.
  const int32_t elapsed = int32_t(Port_GetEngineTicks() - r->head_clock);
  if (elapsed >= 0 && elapsed < limit) {
    // Only lowers the wait that is already there, so CheckTime, which overwrites it, has to run
    // first. With a limit of 20000 and 15000 elapsed, a longer wait becomes 5000.
    if (out_wait && limit - elapsed < *out_wait) *out_wait = limit - elapsed;
    return 0;
  }
  Http_ConnSetKeepAlive(Manager(r), r->slot, 0, -1, -1);
  if (out_wait) *out_wait = 0;
  return HTTP_ERR_RECEIVE_TIMEOUT;
}

int32_t Sent(HttpRequest* r) {
  // With a 407 to CONNECT, the request itself was never sent, so the connection is not told that
  // one is awaiting its response.
  if (!r->tunnel_auth) {
    int32_t result = Http_ConnRequestSent(Manager(r), r->slot);
    if (result != 0) return result;
  }
  StartResponse(r);
  SetState(r, HTTP_STATE_RESPONSE);
  return 0;
}

// A step that gets on changes the state and returns -2. One that has to wait returns -2 or -3, and
// other negative values are failures. Http_RunRequest tells progress from waiting by comparing the
// state, so a new step must keep to this.
int32_t RequestStep(HttpRequest* r) {
  switch (r->state) {
    case HTTP_STATE_HEAD:
      return CompleteHead(r);
    case HTTP_STATE_ADDRESS:
      return ChooseAddress(r);
    case HTTP_STATE_RESOLVING:
      return PollName(r);
    case HTTP_STATE_SLOT:
      return TakeSlot(r);
    case HTTP_STATE_ATTACH:
      return Attach(r);
    case HTTP_STATE_CONNECTING:
      return WaitConnected(r);
    case HTTP_STATE_TUNNEL:
      return Tunnel(r);
    case HTTP_STATE_TUNNEL_REPLY:
      return TunnelReply(r);
    case HTTP_STATE_HANDSHAKE:
      return Handshake(r);
    case HTTP_STATE_HANDSHAKE_DONE:
      SetState(r, HTTP_STATE_SENDING);
      return -2;
    case HTTP_STATE_SENDING:
      return Send(r);
    case HTTP_STATE_SENT:
      return Sent(r);
    default:
      return 0;
  }
}

// The time limit of the slot's current phase: 0, or its time-out result.
int32_t CheckTime(HttpRequest* r, int32_t* out_wait) {
  int32_t remaining = HTTP_NO_DEADLINE;
  int32_t result = 0;
  // Limits belong to a slot, so a request still resolving its name is not timed here and reports
  // HTTP_NO_DEADLINE. *out_wait is overwritten on each call.
  if (r->slot >= 0) result = Http_CheckTimeLimit(Manager(r), r->slot, r->timeouts, &remaining);
  if (out_wait) *out_wait = remaining;
  return result;
}

// Gives the connection up and starts again at the slot step.
void Restart(HttpRequest* r) {
  // The address and the finished head are kept, which is why the request can start again at state
  // 5. The old connection is given up without keep-alive, so the retry does not get it back.
  ReleaseSlot(r, false);
  r->reconnects++;
  r->bytes_sent = 0;
  r->response_started = false;
  r->tunnel_auth = false;
  r->body_cut = false;
  if (r->body_encoder) Http_RewindBodyEncoder(r->body_encoder);
  SetState(r, HTTP_STATE_SLOT);
  Event(r, HTTP_STATE_SLOT);
}

// After a failure: -2 when the request starts again on a new connection,
// else the result to report.
int32_t AfterFailure(HttpRequest* r, int32_t result) {
  HttpRetryState s = {r->method, r->reconnects, r->reused_connection, r->response_started};
  int32_t reported = result;
  // Both conditions must hold: the retry rules allow another attempt and the body can be produced
  // again. The -2 looks like ordinary progress to the caller, whose next call sends the request
  // again.
  if (Http_DecideRetry(s, result, &reported) == HTTP_RETRY_RECONNECT && BodyRestartable(r)) {
    Restart(r);
    return -2;
  }
  return reported;
}

// ---- The response side ----

int32_t PeekResponse(void* context, const uint8_t** bytes) {
  auto* r = static_cast<HttpRequest*>(context);
  uint8_t* at = nullptr;
  int32_t n = Http_ConnRead(Manager(r), r->slot, &at, HTTP_CONN_BUFFER, 0);
  *bytes = at;
  // A single byte is enough. The retry decision takes this into account, since a server that has
  // begun to answer has evidently received the request.
  if (n > 0) r->response_started = true;
  return n;
}

void ConsumeResponse(void* context, int32_t count) {
  auto* r = static_cast<HttpRequest*>(context);
  Http_ConnConsume(Manager(r), r->slot, count);
}

// A cookie the jar refuses or cannot store costs the response nothing.
int32_t StoreCookie(void* context, const char* value, int32_t length) {
  auto* r = static_cast<HttpRequest*>(context);
  Cookie_SetFromHeader(&r->library->cookies, Str_AtomText(r->url), Str_AtomLength(r->url), value,
                       length);
  return 0;
}

void KeepAlive(void* context, int32_t on, int32_t timeout_ms, int32_t max_requests) {
  auto* r = static_cast<HttpRequest*>(context);
  // Send turned keep-alive off when it cut the body short, but the response head is parsed later
  // and could turn it on again. This keeps the connection from being reused whatever the server
  // says.
  if (r->body_cut) on = 0;
  Http_ConnSetKeepAlive(Manager(r), r->slot, on, timeout_ms, max_requests);
}

void ResponseStateChanged(void* context, int32_t state) {
  auto* r = static_cast<HttpRequest*>(context);
  SetState(r, uint16_t(state));
  // The end is not announced here, because Http_ReadResponse first settles the connection and then
  // reports state 20 itself. Otherwise the callback would hear of the end while the slot was still
  // held.
  if (state != HTTP_RSP_FINISHED) Event(r, state);
}

// The tunnel's 407 as a source: the proxy's head, then the end.
int32_t PeekTunnelReply(void* context, const uint8_t** bytes) {
  auto* r = static_cast<HttpRequest*>(context);
  *bytes = reinterpret_cast<const uint8_t*>(Text(r->tunnel_reply)) + r->tunnel_reply_read;
  r->response_started = true;
  return Str_BufLength(r->tunnel_reply) - r->tunnel_reply_read;
}

void ConsumeTunnelReply(void* context, int32_t count) {
  static_cast<HttpRequest*>(context)->tunnel_reply_read += count;
}

// Once the final head is parsed: refused credentials are forgotten, and a
// next nonce from the server is taken.
int32_t AfterHead(HttpRequest* r) {
  HttpLibrary* l = r->library;
  const HttpResponse& rs = r->response;
  HttpSpan block = {rs.head + rs.fields_offset, rs.fields_length};
  struct Info {
    int32_t id;
    CredentialRealm* realm;
  };
  const Info infos[] = {{HTTP_HEADER_AUTHENTICATION_INFO, r->credential},
                        {HTTP_HEADER_PROXY_AUTHENTICATION_INFO, r->proxy_credential}};
  for (const Info& info : infos) {
    // A fresh copy for each header, because the search narrows the span to the value it found.
    // Without it the second search would look only inside the first result.
    HttpSpan value = block;
    if (!info.realm || !Http_HeaderMaskHas(l->response_header_mask, info.id) ||
        !Http_FindHeader(&value, nullptr, info.id)) {
      continue;
    }
    if (!Auth_TakeNextNonce(&l->credentials, info.realm, value.data, value.length)) return -1;
  }
  // Removed only if the store would still choose this same realm for the URL. If the lookup now
  // gives another one, such as credentials added since the request was prepared, the store is left
  // as it is.
  if (rs.status == 401 && r->credential &&
      Http_FindCredential(l, r->url, 0, nullptr) == r->credential) {
    Http_RemoveCredentials(l, r->credential);
  }
  if (rs.status == 407 && r->proxy_credential &&
      Http_FindCredential(l, r->url, 1, nullptr) == r->proxy_credential) {
    Http_RemoveCredentials(l, r->proxy_credential);
  }
  return 0;
}

}  // namespace

// ---- Requests ----

HttpRequest* Http_NewRequest(HttpLibrary* l) {
  auto* r = static_cast<HttpRequest*>(Mem_AllocZeroed(int32_t(sizeof(HttpRequest))));
  if (!r) return nullptr;
  r->library = l;
  // The memory is zeroed, so only fields whose "none" is -1 need setting. Slot 0 and query 0 are
  // valid numbers and would otherwise be taken as held.
  r->slot = -1;
  r->dns_query = -1;
  r->body_length = -1;
  r->chunk_length = r->chunk_sent = -1;
  // These are copies, so later changes to the library's defaults do not reach requests that
  // already exist.
  r->max_request_line = l->max_request_line;
  r->event_callback = l->event_callback;
  r->event_user = l->event_user;
  std::memcpy(r->timeouts, l->timeouts, sizeof r->timeouts);
  Http_ResponseInit(&r->response, {}, {}, {});
  r->response.state = HTTP_RSP_FINISHED;
  SetState(r, HTTP_STATE_NEW);
  r->next = l->requests;
  l->requests = r;
  return r;
}

void Http_DeleteRequest(HttpRequest* r) {
  if (!r) return;
  Http_CloseConnection(r);
  // Sent after the connection is given up but before Reset, so the callback still gets the URL and
  // finds the request in the library's list.
  Event(r, HTTP_EVENT_DELETED);
  Reset(r);
  HttpRequest** link = &r->library->requests;
  while (*link && *link != r) link = &(*link)->next;
  if (*link) *link = r->next;
  Mem_Free(r);
}

int32_t Http_PrepareRequest(HttpRequest* r, HttpMethod method, StrAtom url, const char* extra,
                            HttpVersionId version, int no_cache, int pipelining,
                            uint32_t ssl_protocols) {
  HttpLibrary* l = r->library;
  // Releases the request's old URL before the new one gets its reference, so the caller must hold
  // a reference of its own to url, above all when it is the same atom. A failure below leaves
  // state 1, which Http_RunRequest refuses.
  Reset(r);
  if (!url || method < HTTP_METHOD_OPTIONS || method > HTTP_METHOD_CONNECT ||
      version < HTTP_SEND_09 || version > HTTP_SEND_11) {
    return HTTP_HEAD_BAD_URL;
  }
  r->url = Str_AtomAddRef(url);
  r->method = method;
  r->ssl_protocols = ssl_protocols;
  const char* text = Str_AtomText(url);
  int32_t length = Str_AtomLength(url);
  HttpHeadSettings settings = HeadSettings(l);
  HttpRoute route;
  int32_t result = Http_RouteRequest(text, length, settings, &route);
  if (result != HTTP_HEAD_OK) return result;
  r->scheme = uint16_t(route.scheme);
  r->port = route.port;
  r->connect_port = route.connect_port;
  r->target_offset = route.target ? int32_t(route.target - text) : 0;
  r->target_length = route.target_length;
  if (route.explicit_port) r->flags |= HTTP_REQ_EXPLICIT_PORT;
  if (route.via_proxy) r->flags |= HTTP_REQ_VIA_PROXY;
  r->host = Str_AtomFromBytes(route.host, route.host_length);
  r->connect_host = Str_AtomFromBytes(route.connect_host, route.connect_host_length);
  if (!r->host || !r->connect_host) return HTTP_HEAD_NO_MEMORY;

  // Credentials the store holds for the URL and for the proxy.
  bool digest = false;
  UrlParts parts;
  Url_Parse(text, length, &parts);
  // Cuts the path after its last slash, since the store looks credentials up by directory.
  // "/a/b/c.html" gives 5, the length of "/a/b/", and a path without a slash gives 0.
  int32_t directory = parts.path.length;
  while (directory > 0 && parts.path.text[directory - 1] != '/') --directory;
  const char* method_text = kMethodTexts[method];
  StrBuf authorization =
      CredentialValue(r, AUTH_SERVER, route.host, route.host_length, route.port, parts.path.text,
                      directory, method_text, &digest, &r->credential);
  StrBuf proxy_authorization = nullptr;
  StrBuf connect_authorization = nullptr;
  if (route.via_proxy) {
    // For https the proxy's credentials go into the CONNECT request, made for that method, and so
    // stay out of the head that travels through the tunnel to the origin. For http they go into
    // the request head itself.
    StrBuf* value = route.scheme == 1 ? &connect_authorization : &proxy_authorization;
    *value = CredentialValue(
        r, AUTH_PROXY, route.connect_host, route.connect_host_length, route.connect_port, "/", 1,
        route.scheme == 1 ? "CONNECT" : method_text, &digest, &r->proxy_credential);
  }
  HttpHeadRequest request = {method, text, length, version, extra, no_cache != 0};
  request.authorization = authorization ? Text(authorization) : nullptr;
  request.proxy_authorization = proxy_authorization ? Text(proxy_authorization) : nullptr;
  request.connect_authorization = connect_authorization ? Text(connect_authorization) : nullptr;
  HttpVersionId sent = version;
  result = Http_ComposeHead(request, settings, route, &r->head, &r->connect_text, &sent);
  // Freed only now because the request structure passed to Http_ComposeHead points into these
  // buffers.
  FreeBuf(&authorization);
  FreeBuf(&proxy_authorization);
  FreeBuf(&connect_authorization);
  r->version = sent;
  if (result != HTTP_HEAD_OK) return result;
  // Pipelining is limited to plain http, and a Digest value for server or proxy rules it out.
  // Attach reads the flag later to decide whether the request may queue behind others.
  if (r->scheme == 0 && pipelining && !digest) r->flags |= HTTP_REQ_PIPELINE;
  SetState(r, HTTP_STATE_HEAD);
  Event(r, HTTP_EVENT_PREPARED);
  return 0;
}

int32_t Http_SetRequest(HttpRequest* r, HttpMethod method, StrAtom url, const char* extra,
                        StrAtom referrer, HttpVersionId version, int no_cache, int pipelining,
                        uint32_t ssl_protocols) {
  int32_t result =
      Http_PrepareRequest(r, method, url, extra, version, no_cache, pipelining, ssl_protocols);
  if (result != 0) return result;
  HttpLibrary* l = r->library;
  // Referer and Cookie have to be added before the machine runs, because state 2 closes the head.
  // A Referer line from extra is replaced, not doubled.
  if ((l->options & HTTP_OPT_SEND_REFERER) && referrer && Str_AtomLength(referrer) > 0 &&
      !Http_AddRequestHeader(r, HTTP_HEADER_REFERER, Str_AtomText(referrer),
                             Str_AtomLength(referrer))) {
    return HTTP_HEAD_NO_MEMORY;
  }
  if (l->options & HTTP_OPT_COOKIES) {
    StrBuf cookie = Http_GetCookieHeader(l, url, r->scheme == 1);
    // A null cookie text adds no line and is no failure.
    bool ok = !cookie || Http_AddRequestHeaderBuf(r, HTTP_HEADER_COOKIE, cookie);
    FreeBuf(&cookie);
    if (!ok) return HTTP_HEAD_NO_MEMORY;
  }
  return 0;
}

int Http_AddRequestHeader(HttpRequest* r, int32_t id, const char* value, int32_t length) {
  // Refuses before a preparation has made a head and after state 2 has closed it, since a line
  // added then would land behind the blank line that ends the head.
  if (!r->head || (r->flags & HTTP_REQ_HEAD_DONE)) return 0;
  return Http_AddHeaderLine(r->head, r->library->request_header_mask, id, value, length);
}

int Http_AddRequestHeaderBuf(HttpRequest* r, int32_t id, StrBuf value) {
  if (!value) return 1;
  return Http_AddRequestHeader(r, id, Text(value), Str_BufLength(value));
}

int Http_AddRawHeader(HttpRequest* r, const char* line, int32_t length) {
  if (!r->head || (r->flags & HTTP_REQ_HEAD_DONE)) return 0;
  return Http_AddRawHeaderLine(r->head, r->library->request_header_mask, line, length);
}

namespace {

// The two flags carry the encoding to CompleteHead: URL-encoded sets the form flag, plain text
// sets both, multipart sets neither. A preparation clears them, so a body has to be set after it.
void SetBodyFlags(HttpRequest* r, uint32_t encoding) {
  r->flags &= ~(HTTP_REQ_FORM_BODY | HTTP_REQ_TEXT_BODY);
  if (encoding != POST_MULTIPART) r->flags |= HTTP_REQ_FORM_BODY;
  if (encoding == POST_TEXT_PLAIN) r->flags |= HTTP_REQ_TEXT_BODY;
}

bool OverLimit(const HttpRequest* r, int64_t length) {
  int32_t limit = r->library->max_body_bytes;
  // A length equal to the limit passes, and a limit of 0 or less allows any length.
  return limit >= 1 && length > limit;
}

}  // namespace

int32_t Http_SetRequestData(HttpRequest* r, uint32_t encoding, const void* bytes, int32_t length) {
  if (length < 0) return HTTP_CONN_ERROR;
  if (OverLimit(r, length)) return HTTP_ERR_BODY_TOO_LARGE;
  FreeBody(r);
  // With null bytes only the length is stored. That announces a body whose pieces come later
  // through Http_SendBodyData, and Send waits for them because there is neither a copy nor an
  // encoder.
  if (bytes && length > 0) {
    r->body_data = static_cast<uint8_t*>(Mem_Alloc(length));
    if (!r->body_data) return HTTP_CONN_NO_MEMORY;
    std::memcpy(r->body_data, bytes, size_t(length));
  }
  r->body_length = length;
  SetBodyFlags(r, encoding);
  return 0;
}

int32_t Http_SetRequestBody(HttpRequest* r, PostBody* body) {
  if (!body) return HTTP_ERR_NO_BODY;
  // The new encoder is made and measured before the old body is freed, so a refused body leaves
  // the previous one in place.
  BodyEncoder* encoder = Http_NewBodyEncoder(body, HTTP_BODY_PIECE);
  if (!encoder) return HTTP_CONN_NO_MEMORY;
  int32_t total = Http_BodyEncodedLength(encoder);
  if (total < 0 || OverLimit(r, total)) {
    Http_FreeBodyEncoder(encoder);
    return total < 0 ? int32_t(HTTP_CONN_ERROR) : int32_t(HTTP_ERR_BODY_TOO_LARGE);
  }
  FreeBody(r);
  r->post_body = Http_RetainPostBody(body);
  r->body_encoder = encoder;
  r->body_length = total;
  SetBodyFlags(r, body->encoding);
  return 0;
}

int32_t Http_SendBodyData(HttpRequest* r, const void* bytes, int32_t length, int32_t* out_sent,
                          int32_t* out_wait) {
  *out_sent = 0;
  r->chunk_data = static_cast<const uint8_t*>(bytes);
  r->chunk_length = length;
  r->chunk_sent = 0;
  // If the machine has not reached the body yet, none of the piece is sent and *out_sent is 0, so
  // the caller offers the same piece again. The pointer is dropped afterwards, and the caller's
  // memory is not needed beyond this call.
  int32_t result = Http_RunRequest(r, out_wait);
  *out_sent = r->chunk_sent > 0 ? r->chunk_sent : 0;
  r->chunk_data = nullptr;
  r->chunk_length = -1;
  return result;
}

int32_t Http_RunRequest(HttpRequest* r, int32_t* out_wait) {
  if (out_wait) *out_wait = HTTP_NO_DEADLINE;
  if (r->state >= HTTP_STATE_RESPONSE) return 0;
  if (r->state < HTTP_STATE_HEAD) return HTTP_CONN_ERROR;
  for (;;) {
    // Checked before and after each step, because a step can take a slot or enter another phase
    // and so change the limit and the wait to report. A time-out is returned directly and does not
    // go through the retry decision.
    int32_t result = CheckTime(r, out_wait);
    if (result != 0) return result;
    uint16_t before = r->state;
    result = RequestStep(r);
    int32_t timed = CheckTime(r, out_wait);
    if (timed != 0) return timed;
    if (r->state != before) Event(r, r->state);
    if (result == 0 && r->state == HTTP_STATE_RESPONSE) return 0;
    if (result == -3) return -3;
    if (result < 0 && result != -2) return AfterFailure(r, result);
    // An unchanged state means the step is waiting, so looping again would only spin. The two
    // handshake states also return to the caller after each step, which gives it control between
    // them and once the handshake is done.
    if (r->state == before || r->state == HTTP_STATE_HANDSHAKE ||
        r->state == HTTP_STATE_HANDSHAKE_DONE) {
      return -2;
    }
  }
}

void Http_SetEventCallback(HttpRequest* r, HttpEventFn function, void* user) {
  r->event_callback = function;
  r->event_user = user;
}

void Http_SetTimeout(HttpRequest* r, int32_t index, int32_t milliseconds) {
  if (index >= 0 && index < 3) r->timeouts[index] = milliseconds;
}

void Http_SetMaxRequestLine(HttpRequest* r, int32_t n) {
  r->max_request_line = n;
}

void Http_SetFlags(HttpRequest* r, uint32_t mask, int on) {
  r->flags = on ? (r->flags | mask) : (r->flags & ~mask);
}

uint32_t Http_GetFlags(const HttpRequest* r) {
  return r->flags | (r->response.flags & kResponseFlags);
}

int32_t Http_GetState(const HttpRequest* r) {
  return r->state;
}

int32_t Http_GetScheme(const HttpRequest* r) {
  return r->scheme;
}

// Until state 2 has run, the head counts as 0 and the total is the body alone. With a head of 200
// and a body of 1000 it then becomes 1200. The sent count falls back to 0 when the request
// restarts.
void Http_GetUploadProgress(const HttpRequest* r, int64_t* out_total, int64_t* out_sent) {
  *out_total = r->head_length + (r->body_length > 0 ? r->body_length : 0);
  *out_sent = r->bytes_sent;
}

CertList* Http_GetConnectionInfo(HttpRequest* r) {
  if (r->slot < 0) return nullptr;
  HttpSslInfo info;
  return Http_ConnSslInfo(Manager(r), r->slot, &info);
}

void Http_PauseTimeouts(HttpRequest* r) {
  if (r->slot >= 0) Http_ConnPauseClock(Manager(r), r->slot);
}

void Http_ResumeTimeouts(HttpRequest* r) {
  if (r->slot >= 0) Http_ConnResumeClock(Manager(r), r->slot);
}

// ---- Responses ----

int32_t Http_ReadResponse(HttpRequest* r, uint8_t* buffer, int32_t capacity, int32_t* out_delivered,
                          int32_t* out_wait) {
  *out_delivered = 0;
  if (out_wait) *out_wait = HTTP_NO_DEADLINE;
  if (r->state == HTTP_STATE_CLOSED) return 0;
  if (r->state < HTTP_STATE_HEAD || r->state > HTTP_RSP_COMPLETE) return HTTP_CONN_ERROR;
  if (r->state < HTTP_STATE_RESPONSE) {
    // Started again on a new connection: send it first.
    int32_t sent = Http_RunRequest(r, out_wait);
    if (sent != 0) return sent;
  }
  // StartResponse always installs the connection as the source, so the saved 407 head has to
  // replace it before any reading. Repeating this on later calls changes nothing, as the read
  // position is kept in the request.
  if (r->tunnel_auth) r->response.source = {r, PeekTunnelReply, ConsumeTunnelReply};
  int32_t result = CheckTime(r, out_wait);
  if (result == 0) result = CheckHeadTime(r, out_wait);
  if (result != 0) return result;
  // Compared with has_head below, so that AfterHead runs only in the call that completes the head.
  bool had_head = (r->response.flags & HTTP_RSP_HEADERS) != 0;
  result = Http_ReadResponse(&r->response, buffer, capacity, out_delivered);
  if (result == HTTP_BODY_MORE || result == HTTP_BODY_WAIT_TURN || result == 0) {
    int32_t timed = CheckTime(r, out_wait);
    if (timed == 0) timed = CheckHeadTime(r, out_wait);
    // A limit that ran out during the read does not spoil a finished response: a result of 0 wins
    // over the time-out.
    if (timed != 0 && result != 0) return timed;
  }
  bool has_head = (r->response.flags & HTTP_RSP_HEADERS) != 0;
  if (result == HTTP_BODY_DONE && r->response.state != HTTP_RSP_FINISHED &&
      r->response.state != HTTP_RSP_WAIT_FIRST) {
    result = HTTP_ERR_CLOSED;  // the machine stopped short of a complete response
  }
  if (has_head && !had_head) {
    int32_t applied = AfterHead(r);
    if (applied != 0) return applied;
  }
  if (result == HTTP_BODY_DONE && r->response.state == HTTP_RSP_FINISHED) {
    // Complete: the connection serves the next response, or closes.
    if (!r->tunnel_auth) Http_ConnResponseDone(Manager(r), r->slot);
    // A connection on which the proxy refused the tunnel is not kept for other requests. For the
    // rest, Http_ConnResponseDone has to come first, while the slot is still held.
    ReleaseSlot(r, !r->tunnel_auth);
    SetState(r, HTTP_STATE_CLOSED);
    Event(r, HTTP_STATE_CLOSED);
    return 0;
  }
  if (!has_head && r->tunnel_auth && result == HTTP_BODY_DONE) {
    return HTTP_ERR_TUNNEL_REPLY;  // the proxy's answer ended without a head
  }
  if (!has_head) {
    // Nothing of a final head yet: a connection lost under the request, or
    // a kept-alive one the server closed, may be tried again.
    if (result == HTTP_CONN_LOST || result == HTTP_ERR_CLOSED ||
        (result == HTTP_BODY_DONE && r->response.state == HTTP_RSP_WAIT_FIRST)) {
      return AfterFailure(r, result);
    }
  } else if (result == HTTP_CONN_LOST) {
    // Once the head is there the caller may already have taken body bytes, so the request is not
    // restarted and the loss is reported as a plain connection error.
    return HTTP_CONN_ERROR;
  }
  if (result == HTTP_BODY_WAIT_TURN) return -3;
  return result;
}

void Http_CloseConnection(HttpRequest* r) {
  CancelDnsQuery(r);
  if (r->slot >= 0) {
    bool complete = r->state == HTTP_STATE_CLOSED || r->response.state == HTTP_RSP_FINISHED;
    // The state check is needed because a new request's response machine also starts out as
    // finished. Without it, a request given up in the middle of sending could leave its connection
    // open for reuse.
    ReleaseSlot(r, complete && r->state >= HTTP_STATE_RESPONSE);
  }
  if (r->state != HTTP_STATE_NEW) {
    SetState(r, HTTP_STATE_CLOSED);
  }
}

int Http_HasResponseHeaders(const HttpRequest* r) {
  return (r->response.flags & HTTP_RSP_HEADERS) != 0;
}

int32_t Http_GetStatusCode(const HttpRequest* r) {
  return Http_HasResponseHeaders(r) ? r->response.status : -1;
}

int32_t Http_GetTunnelStatus(const HttpRequest* r) {
  return r->tunnel_status;
}

const char* Http_GetResponseHead(const HttpRequest* r) {
  return Http_HasResponseHeaders(r) ? r->response.head : nullptr;
}

int32_t Http_GetResponseHeadLength(const HttpRequest* r) {
  return r->response.head_bytes;
}

int64_t Http_GetContentLength(const HttpRequest* r) {
  return r->response.content_length;
}

int64_t Http_GetBodyBytesRead(const HttpRequest* r) {
  return r->response.body_read;
}

int Http_FindResponseHeaderValue(const HttpRequest* r, int32_t id, int32_t offset,
                                 int32_t* out_offset, int32_t* out_length) {
  const HttpResponse& rs = r->response;
  // A header id masked off in the library is reported as absent even when the head contains it.
  if (!Http_HasResponseHeaders(r) || !Http_HeaderMaskHas(r->library->response_header_mask, id)) {
    return 0;
  }
  const char* name = Http_HeaderName(id);
  if (!name) return 0;
  // An offset of 0 is moved past the status line: after "HTTP/1.1 200 OK" with CR LF the fields
  // start at 17. To find the next line of the same header, pass the last value's offset plus its
  // length.
  if (offset < rs.fields_offset) offset = rs.fields_offset;
  if (offset >= rs.head_bytes) return 0;
  HttpHeaderScan scan;
  Http_InitHeaderScan(&scan, rs.head + offset, rs.head_bytes - offset);
  int32_t name_length = int32_t(std::strlen(name)) - 1;  // without its colon
  while (scan.rest.length > 0) {
    // A line that yields no header is skipped. The loop ends only because the scan shortens its
    // rest on such lines too.
    if (!Http_NextHeaderLine(&scan)) continue;
    if (scan.name.length == name_length &&
        strncasecmp(scan.name.data, name, size_t(name_length)) == 0) {
      *out_offset = int32_t(scan.value.data - rs.head);
      *out_length = scan.value.length;
      return 1;
    }
  }
  return 0;
}

CredentialRealm* Http_GetRequestCredential(const HttpRequest* r, int proxy) {
  return proxy ? r->proxy_credential : r->credential;
}
