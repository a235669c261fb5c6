// The HTTP client's readers of outside input, one source, four targets
// chosen at build time:
//   HTTP2_FUZZ_DNS: a DNS response message; stored addresses within capacity.
//   HTTP2_FUZZ_COOKIE: a Set-Cookie text stored into a jar from a URL, then
//     the Cookie header built; the jar's totals must add up.
//   HTTP2_FUZZ_AUTH: a WWW-Authenticate value, its parameters, and the
//     Digest value built from it; spans must lie inside the input.
//   HTTP2_FUZZ_CONNECT: a proxy's reply to CONNECT, fed in chunks through a
//     transport that serves the input; a reply is only ever inside the buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "base/strings.h"
#include "fuzz/net_fuzz_support.h"
#include "net/cookie_jar.h"
#include "net/dns_resolver.h"
#include "net/http_auth.h"
#include "net/http_conn.h"

namespace {

bool SetUp() { return SetUpNetFuzzHeap(); }

[[maybe_unused]] void Inside(const char* p, int32_t n, const char* text, int32_t length) {
  // An empty span passes with any pointer, null included; any other must lie whole within the
  // text.
  Require(n >= 0);
  if (n > 0) Require(p >= text && p + n <= text + length);
}

#if defined(HTTP2_FUZZ_DNS)
void Run(const uint8_t* data, int32_t size) {
  NetAddress out[4];
  uint32_t ttls[4];
  int32_t r = Dns_ParseAnswers(data, size, out, 4, ttls);
  Require(r >= -5 && r <= 4);
  // 0 is accepted only for a message of at least 12 bytes, the size of a DNS header.
  Require(r != 0 || size >= 12);
}
#elif defined(HTTP2_FUZZ_COOKIE)
// A fixed time, so that expiry comes out the same whenever an input is run again.
int Clock(TimeValue* out) {
  *out = {20454, 0};
  return 1;
}
void Run(const uint8_t* data, int32_t size) {
  CookieJar jar;
  Cookie_InitJar(&jar, 8, 4, 4096);
  jar.mode = COOKIE_ACCEPT;
  jar.clock = Clock;
  const char* urls[] = {"http://www.site.co.uk/a/b/page", "https://x.y.example.com/",
                        "http://10.0.0.1/p"};
  const char* text = reinterpret_cast<const char*>(data);
  // The jar is kept across the URLs, so later stores and headers meet the cookies left by earlier
  // ones.
  for (const char* url : urls) {
    Require(Cookie_SetFromHeader(&jar, url, int32_t(std::strlen(url)), text, size) == 0);
    int32_t length = -1;
    StrBuf header = Cookie_BuildHeader(&jar, url, int32_t(std::strlen(url)), 1, &length);
    if (header) {
      Require(length == Str_BufLength(header));
      // A newline inside the value would end the Cookie line early and start another in the
      // request.
      Require(!std::memchr(*header, '\n', size_t(length)));
      Mem_FreeBuffer(header);
    }
  }
  int32_t count = 0, bytes = 0;
  // Recounts from the list itself: a record with name length 2 and value length 3 adds 5 bytes.
  // The 8 is the first limit given to Cookie_InitJar.
  for (const CookieRecord* r = jar.oldest; r; r = r->next) {
    ++count;
    bytes += r->name_length + r->value_length;
  }
  Require(count == jar.count && bytes == jar.total_bytes && count <= 8);
  Cookie_ClearJar(&jar);
}
#elif defined(HTTP2_FUZZ_AUTH)
// A constant client nonce keeps the digest the same from run to run.
int Nonce(char* out) {
  std::strcpy(out, "0a4f113b");
  return 1;
}
void Run(const uint8_t* data, int32_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  AuthSpan params;
  int32_t scheme = Auth_ParseChallenge(text, size, &params);
  Require(scheme >= AUTH_NONE && scheme <= AUTH_DIGEST);
  Inside(params.text, params.length, text, size);
  for (const char* name :
       {"realm=", "nonce=", "algorithm=", "opaque=", "qop=", "stale=", "nextnonce="}) {
    AuthSpan value;
    if (Auth_GetParam(params, name, &value)) Inside(value.text, value.length, text, size);
  }
  CredentialStore store;
  Auth_InitStore(&store, 5);
  store.make_cnonce = Nonce;
  // The parameters are a span of the input with no terminator, while the call below takes them
  // without a length, so they are copied and terminated.
  char* copy = static_cast<char*>(std::malloc(size_t(params.length) + 1));
  std::memcpy(copy, params.text, size_t(params.length));
  copy[params.length] = '\0';
  CredentialRealm* realm = Auth_AddCredentials(&store, AUTH_SERVER, AUTH_DIGEST, "h", 1, 80, "u",
                                               "p", "/", 1, "r", copy, 0, 0);
  if (realm) {
    StrBuf value = Auth_BuildDigest(&store, realm, "GET", "http://h/x?y", 12, nullptr);
    if (value) Mem_FreeBuffer(value);
    Auth_TakeNextNonce(&store, realm, text, size);
  }
  Auth_TermStore(&store);
  // Freed after the store has ended, so the copy outlives any pointer the store may hold to it.
  std::free(copy);
}
#elif defined(HTTP2_FUZZ_CONNECT)
// The unread input and the largest piece handed out at once. They are globals because the
// transport's context is the connection manager; Run sets them before any read.
const uint8_t* g_in;
int32_t g_left;
int32_t g_chunk;
int32_t Open(void* context, int32_t, int32_t* out) {
  static_cast<HttpConnManager*>(context)->sockets[0].socket = 7;
  *out = 0;
  return 0;
}
int32_t Release(void* context, int32_t) {
  static_cast<HttpConnManager*>(context)->sockets[0] = {-1, nullptr};
  return 0;
}
int32_t Connect(void*, int32_t, const NetAddress*, int32_t) {
  return 0;
}
int32_t Zero(void*, int32_t) {
  return 0;
}
// Hands out the least of what is left, the room and the piece size. With 100 bytes left, ample
// room and pieces of 64, calls return 64, 36 and then 0, which is how a socket reports a closed
// peer.
int32_t Receive(void*, int32_t, void* buffer, int32_t n) {
  int32_t k = g_left < n ? g_left : n;
  if (k > g_chunk) k = g_chunk;
  std::memcpy(buffer, g_in, size_t(k));
  g_in += k;
  g_left -= k;
  return k;
}
int32_t Send(void*, int32_t, const void*, int32_t n) {
  return n;
}
void Run(const uint8_t* data, int32_t size) {
  if (size < 1) return;
  static HttpConnManager m;
  Http_ConnInit(&m);
  TransportOps ops = {&m,      Open, Release, Connect, Zero,    Receive, Send,
                      nullptr, Zero, Zero,    nullptr, nullptr, nullptr};
  Http_SetTransportOps(&m, &ops);
  // Pieces of 1 to 64 bytes, never 0, which would look like a close: a first byte of 130 gives 3.
  g_chunk = data[0] % 64 + 1;
  g_in = data + 1;
  g_left = size - 1;
  NetAddress address = {4, 0x0100007F};
  int32_t slot = Http_ConnTakeSlot(&m);
  Require(Http_ConnAttach(&m, slot, &address, 8080, 0, 0, 1, nullptr, 443) == 0);
  const char connect[] = "CONNECT h:443 HTTP/1.1\r\n\r\n";
  Require(Http_ConnSendTunnel(&m, slot, connect, int32_t(sizeof connect - 1)) == 0);
  const HttpConnection* c = m.slots[slot].connection;
  int32_t r = HTTP_CONN_AGAIN;
  // At most 65535 reply bytes follow the first byte, so even pieces of one byte run out within
  // this many reads.
  for (int i = 0; i < 100000 && r == HTTP_CONN_AGAIN; ++i) {
    const char* reply = nullptr;
    int32_t length = 0;
    r = Http_ConnReadTunnelReply(&m, slot, &reply, &length);
    if (reply) {
      // The reply is checked against the connection's own buffer, not the input, because Receive
      // copies the bytes out.
      Inside(reply, length, reinterpret_cast<const char*>(c->buffer), HTTP_CONN_BUFFER);
    }
  }
  // Still asking for more is a failure while input remains, as it means the passes ran out without
  // progress.
  Require(r != HTTP_CONN_AGAIN || g_left == 0);
  Http_ConnRelease(&m, slot);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The size limit also makes the cast to int32_t below lossless.
  if (!SetUp() || size > 65536) return 0;
  Run(data, int32_t(size));
  return 0;
}
