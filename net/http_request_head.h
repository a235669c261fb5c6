// Request routing and request heads: whether a URL goes straight to its
// server or through the proxy (with the no-proxy list's suffix rule), the
// request line and the header lines in their fixed order, the CONNECT
// request of an https tunnel, and the completion of a head for a body.
//
// Does not: send anything, resolve names, or compute credentials (the owner
// hands in the Authorization values, written in their fixed place). Header
// lines of the fixed set are written only when their id is enabled in the
// mask.
#pragma once

#include <cstdint>

#include "base/strings.h"

enum HttpMethod : int32_t {
  HTTP_METHOD_OPTIONS = 0,
  HTTP_METHOD_GET = 1,
  HTTP_METHOD_HEAD = 2,
  HTTP_METHOD_POST = 3,
  HTTP_METHOD_PUT = 4,
  HTTP_METHOD_DELETE = 5,
  HTTP_METHOD_TRACE = 6,
  HTTP_METHOD_CONNECT = 7,
};

enum HttpVersionId : int32_t { HTTP_SEND_09 = 0, HTTP_SEND_10 = 1, HTTP_SEND_11 = 2 };

// Results.
enum : int32_t {
  HTTP_HEAD_OK = 0,
  HTTP_HEAD_BAD_URL = -1,
  HTTP_HEAD_NO_MEMORY = -6,
  HTTP_HEAD_LINE_TOO_LONG = -172,  // request line over the request's own limit
  HTTP_HEAD_TOO_LONG = -177,       // request line over the library's head limit
};

// What routing and composition take from the library.
struct HttpHeadSettings {
  const char* proxy_host;     // null or empty: no proxy
  int32_t proxy_port;         // for http:
  int32_t proxy_port_secure;  // for https: (the CONNECT tunnel)
  const char* no_proxy;       // ","-separated hosts and domains, or null
  bool use_proxy;
  bool http11_via_proxy;  // keep HTTP/1.1 through the proxy
  bool proxy_keep_alive;  // send Proxy-Connection: Keep-Alive to the proxy
  int32_t http_port;      // default ports
  int32_t https_port;
  const char* user_agent;   // null or empty: none
  const char* accept_text;  // whole lines with their CR LF, or null
  uint8_t header_mask[8];   // enabled header ids (bit n = id n)
  int32_t max_head_bytes;   // longest request line; 0 or less no limit
};

// The routing decision for a URL; spans point into the URL text.
struct HttpRoute {
  int32_t scheme;    // 0 http:, 1 https:
  const char* host;  // without user information
  int32_t host_length;
  int32_t port;        // origin port
  bool explicit_port;  // the URL names its port
  bool via_proxy;
  const char* connect_host;  // the proxy or the origin host
  int32_t connect_host_length;
  int32_t connect_port;
  const char* target;  // path and query
  int32_t target_length;
};

// True when host is excluded from proxying by the list: an entry equal to
// it, or a shorter entry that ends it after a ".". Bytes compared exactly.
bool Http_NoProxyExcludes(const char* list, const char* host, int32_t host_length);

int32_t Http_RouteRequest(const char* url, int32_t length, const HttpHeadSettings& settings,
                          HttpRoute* out);

struct HttpHeadRequest {
  HttpMethod method;
  const char* url;  // the whole URL text
  int32_t url_length;
  HttpVersionId version;  // asked for; through the proxy may become 1.0
  const char* extra;      // caller's header lines with their CR LF, or null
  bool no_cache;
  const char* authorization = nullptr;          // Authorization value, or null
  const char* proxy_authorization = nullptr;    // for a plain request through the proxy
  const char* connect_authorization = nullptr;  // Proxy-Authorization of the CONNECT request
};

// Composes the head without its final blank line into *head (a new buffer;
// the caller frees it) and the CONNECT request into *connect when the
// request is tunnelled (else null). *sent_version gets the version used.
int32_t Http_ComposeHead(const HttpHeadRequest& request, const HttpHeadSettings& settings,
                         const HttpRoute& route, StrBuf* head, StrBuf* connect,
                         HttpVersionId* sent_version);

// Appends "Name: value" CR LF for a header id (dropping the head's first
// line of that name first) unless the id is masked off. 1, or 0 when out of
// memory.
int Http_AddHeaderLine(StrBuf head, const uint8_t mask[8], int32_t id, const char* value,
                       int32_t length);

// A raw "Name: value" line (without its line end): the head's first line of
// that name is dropped, then the line is appended, unless the name is a
// table header whose id is masked off. 1, or 0 when out of memory or
// without a colon.
int Http_AddRawHeaderLine(StrBuf head, const uint8_t mask[8], const char* line, int32_t length);

// Body kinds for Http_FinishHead.
enum HttpBodyKind : int32_t {
  HTTP_BODY_FORM = 0,       // application/x-www-form-urlencoded
  HTTP_BODY_TEXT = 1,       // text/plain
  HTTP_BODY_MULTIPART = 2,  // multipart/form-data with boundary
};

// Ends the head: for a body (length 0 or more) a Content-Type unless one is
// there and a Content-Length unless one is there, then the blank line.
// request_line_max of 0 or more limits the request line (-172).
int32_t Http_FinishHead(StrBuf head, const uint8_t mask[8], int64_t body_length, HttpBodyKind kind,
                        const char* boundary, int32_t request_line_max);
