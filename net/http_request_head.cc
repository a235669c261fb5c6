/*
 * Turns a URL and its settings into the text a client sends ahead of a request body. Routing cuts
 * the URL into spans and picks the peer to connect to. Composition reads that route to write the
 * request line, the header lines and, for https through a proxy, a separate CONNECT request.
 * Single lines can then be replaced in the open head, and finishing adds the body headers and the
 * blank line. That order matters, because a line appended after the blank line would land in the
 * body.
 */
#include "net/http_request_head.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "net/http_headers.h"
#include "net/url.h"

namespace {

// Indexed directly by HttpMethod, so the order has to follow the enum values 0 to 7.
const char* const kMethods[] = {"OPTIONS", "GET",    "HEAD",  "POST",
                                "PUT",     "DELETE", "TRACE", "CONNECT"};
// Indexed by HttpVersionId in the same way.
const char* const kVersions[] = {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1"};
const char kMultipartType[] = "Content-Type: multipart/form-data; boundary=";

bool Append(StrBuf buf, const char* bytes, int32_t length) {
  return Str_BufAppendBytes(buf, bytes, length) != 0;
}
bool Append(StrBuf buf, const char* text) {
  return Str_BufAppendCStr(buf, text) != 0;
}

const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

// Offset of the first line whose name (before its colon) equals name,
// ignoring case, or -1; *line_length gets the line with its end.
int32_t FindLine(StrBuf head, const char* name, int32_t name_length, int32_t* line_length) {
  const char* t = Text(head);
  int32_t n = Str_BufLength(head);
  // Lines are cut at LF, and a last line without one still counts. The caller gets an offset
  // rather than a pointer, so the result does not depend on where the handle keeps its bytes.
  for (int32_t at = 0; at < n;) {
    int32_t end = at;
    while (end < n && t[end] != '\n') ++end;
    if (end < n) ++end;
    // The length test keeps the colon lookup inside this line. The colon must sit right after the
    // name, so "Content" does not match "Content-Type:". For "Host" and "Host: a" CR LF, the line
    // has 9 bytes and the colon is at index 4.
    if (end - at > name_length && t[at + name_length] == ':' &&
        strncasecmp(t + at, name, size_t(name_length)) == 0) {
      *line_length = end - at;
      return at;
    }
    at = end;
  }
  return -1;
}

bool HasLine(StrBuf head, const char* name) {
  int32_t length = 0;
  return FindLine(head, name, int32_t(std::strlen(name)), &length) >= 0;
}

bool ContainsNoCase(const char* text, const char* word) {
  // A null text contains nothing, so callers can pass an optional field as it is.
  if (!text) return false;
  size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p) {
    if (strncasecmp(p, word, n) == 0) return true;
  }
  return false;
}

}  // namespace

bool Http_NoProxyExcludes(const char* list, const char* host, int32_t host_length) {
  if (!list) return false;
  const char* p = list;
  while (*p) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    const char* a = p;
    const char* b = end;
    while (a < b && *a == ' ') ++a;
    while (b > a && b[-1] == ' ') --b;
    int32_t n = int32_t(b - a);
    // An empty entry, as between two commas, would otherwise count as the ending of a host that
    // closes with a dot.
    if (n > 0) {
      if (n == host_length && std::memcmp(a, host, size_t(n)) == 0) return true;
      if (n < host_length && std::memcmp(a, host + host_length - n, size_t(n)) == 0 &&
          host[host_length - n - 1] == '.') {
        return true;
      }
    }
    // Steps over the comma, or stays on the closing NUL so that the loop ends.
    p = *end ? end + 1 : end;
  }
  return false;
}

// Copies no text: host and target point into the URL and connect_host may point into settings, so
// both have to outlive the route. After a failure *out may be partly filled.
int32_t Http_RouteRequest(const char* url, int32_t length, const HttpHeadSettings& settings,
                          HttpRoute* out) {
  *out = HttpRoute{};
  UrlParts parts;
  Url_Parse(url, length, &parts);
  if (parts.host.length == 0) return HTTP_HEAD_BAD_URL;
  // The scheme span includes its colon, hence 6 bytes. Whatever is not "https:" is routed as plain
  // http.
  out->scheme = parts.scheme.length == 6 && strncasecmp(parts.scheme.text, "https:", 6) == 0;
  const char* host = parts.host.text;
  int32_t host_length = parts.host.length;
  // Searches from the end so that the last "@" ends the user information. "a@b@host" has it at
  // index 3, which leaves the 4 bytes of "host".
  for (int32_t i = host_length - 1; i >= 0; --i) {
    if (host[i] == '@') {
      host_length -= i + 1;
      host += i + 1;
      break;
    }
  }
  // Catches a URL with user information but nothing after the "@".
  if (host_length == 0) return HTTP_HEAD_BAD_URL;
  out->host = host;
  out->host_length = host_length;
  out->port = out->scheme ? settings.https_port : settings.http_port;
  if (parts.port.length > 0) {
    int32_t port = 0;
    for (int32_t i = 0; i < parts.port.length; ++i) {
      char c = parts.port.text[i];
      // The range test runs before each multiplication, so port never passes 655359 and cannot
      // overflow however many digits follow.
      if (c < '0' || c > '9' || port > 65535) return HTTP_HEAD_BAD_URL;
      port = port * 10 + (c - '0');
    }
    if (port == 0 || port > 65535) return HTTP_HEAD_BAD_URL;
    out->port = port;
    // Set even when the port equals the default, and the Host line then repeats it.
    out->explicit_port = true;
  }
  out->target = parts.path_and_query.text;
  out->target_length = parts.path_and_query.length;
  // The exclusion list is matched against the host without its user information and port.
  bool proxy = settings.use_proxy && settings.proxy_host && settings.proxy_host[0] &&
               !Http_NoProxyExcludes(settings.no_proxy, host, host_length);
  out->via_proxy = proxy;
  if (proxy) {
    out->connect_host = settings.proxy_host;
    out->connect_host_length = int32_t(std::strlen(settings.proxy_host));
    out->connect_port = out->scheme ? settings.proxy_port_secure : settings.proxy_port;
  } else {
    out->connect_host = host;
    out->connect_host_length = host_length;
    out->connect_port = out->port;
  }
  return HTTP_HEAD_OK;
}

int Http_AddHeaderLine(StrBuf head, const uint8_t mask[8], int32_t id, const char* value,
                       int32_t length) {
  const char* name = Http_HeaderName(id);
  if (!name) return 0;
  int32_t name_length = int32_t(std::strlen(name)) - 1;  // without the colon
  int32_t line_length = 0;
  int32_t at = FindLine(head, name, name_length, &line_length);
  // The old line goes before the mask is looked at, so a call for a masked-off id removes the
  // header and still returns 1. The value must not point into head, because this delete shifts the
  // bytes.
  if (at >= 0) Str_BufDeleteRange(head, at, line_length);
  if (!Http_HeaderMaskHas(mask, id)) return 1;
  return Append(head, name) && Append(head, " ") && Append(head, value, length) &&
         Append(head, "\r\n");
}

int Http_AddRawHeaderLine(StrBuf head, const uint8_t mask[8], const char* line, int32_t length) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(length)));
  // A line that starts with the colon has no name and is refused as well.
  if (!colon || colon == line) return 0;
  int32_t name_length = int32_t(colon - line);
  // The lookup takes the name together with its colon, hence the extra byte. Names outside the
  // table are not subject to the mask.
  const HttpHeaderRecord* known = Http_LookupHeaderName(line, name_length + 1);
  int32_t line_length = 0;
  int32_t at = FindLine(head, line, name_length, &line_length);
  if (at >= 0) Str_BufDeleteRange(head, at, line_length);
  if (known && !Http_HeaderMaskHas(mask, int32_t(known->id))) return 1;
  return Append(head, line, length) && Append(head, "\r\n");
}

namespace {

bool AddLine(StrBuf head, const uint8_t mask[8], int32_t id, const char* value) {
  return Http_AddHeaderLine(head, mask, id, value, int32_t(std::strlen(value))) != 0;
}

// Names the origin host and port, not the proxy's, because this is where the proxy is asked to
// connect. The new buffer belongs to the caller; null means that memory ran out.
StrBuf ComposeConnect(const HttpRoute& route, const HttpHeadSettings& settings,
                      HttpVersionId version, const char* authorization) {
  StrBuf connect = Str_BufFromCStr("");
  // A colon, at most 11 characters of a 32-bit number and the NUL need 13 bytes.
  char port[16];
  std::snprintf(port, sizeof port, ":%d", route.port);
  bool ok = connect && Append(connect, "CONNECT ") &&
            Append(connect, route.host, route.host_length) && Append(connect, port) &&
            Append(connect, " ") && Append(connect, kVersions[version]) && Append(connect, "\r\n");
  if (ok && Http_HeaderMaskHas(settings.header_mask, HTTP_HEADER_HOST)) {
    ok = Append(connect, "Host: ") && Append(connect, route.host, route.host_length) &&
         Append(connect, port) && Append(connect, "\r\n");
  }
  if (ok && settings.user_agent && settings.user_agent[0]) {
    ok = Append(connect, "User-Agent: ") && Append(connect, settings.user_agent) &&
         Append(connect, "\r\n");
  }
  if (ok && authorization) {
    ok = AddLine(connect, settings.header_mask, HTTP_HEADER_PROXY_AUTHORIZATION, authorization);
  }
  ok = ok && Append(connect, "\r\n");
  // A partly written request is freed here, so the caller sees either a whole one or null.
  if (!ok && connect) {
    Mem_FreeHandle(connect);
    connect = nullptr;
  }
  return connect;
}

}  // namespace

namespace {

// Writes a head through one builder, so that its buffer grows once.
struct HeadWriter {
  StrBuf buf;
  StrBuilder builder;
  // Stays false after the first failure and turns later writes into no-ops, so a run of writes
  // needs only one check at its end.
  bool ok = true;

  explicit HeadWriter(StrBuf target, int32_t expected) : buf(target) {
    Str_BuilderBegin(buf, &builder);
    ok = Str_BuilderReserve(buf, &builder, expected) != 0;
  }
  // Closes the builder on each return path of the composer, early failures included.
  ~HeadWriter() { Str_BuilderEnd(buf, &builder); }
  // A copy would end the same builder a second time.
  HeadWriter(const HeadWriter&) = delete;
  HeadWriter& operator=(const HeadWriter&) = delete;

  void Put(const char* bytes, int32_t length) {
    ok = ok && Str_BuilderAppendBytes(buf, &builder, bytes, length);
  }
  void Put(const char* text) {
    // Null writes nothing, which lets optional texts such as accept_text and extra be passed
    // unchecked.
    if (text) Put(text, int32_t(std::strlen(text)));
  }
  // "Name: value" CR LF unless the id is masked off.
  void Line(const uint8_t mask[8], int32_t id, const char* value, int32_t length) {
    if (!Http_HeaderMaskHas(mask, id)) return;
    Put(Http_HeaderName(id));
    Put(" ", 1);
    Put(value, length);
    Put("\r\n", 2);
  }
  void Line(const uint8_t mask[8], int32_t id, const char* value) {
    Line(mask, id, value, int32_t(std::strlen(value)));
  }
};

int32_t TextLength(const char* text) {
  return text ? int32_t(std::strlen(text)) : 0;
}

}  // namespace

int32_t Http_ComposeHead(const HttpHeadRequest& request, const HttpHeadSettings& settings,
                         const HttpRoute& route, StrBuf* head_out, StrBuf* connect,
                         HttpVersionId* sent_version) {
  *head_out = nullptr;
  *connect = nullptr;
  HttpVersionId version = request.version;
  // Only 1.1 is lowered; a request for 0.9 or 1.0 keeps its version.
  if (route.via_proxy && !settings.http11_via_proxy && version > HTTP_SEND_10) {
    version = HTTP_SEND_10;
  }
  *sent_version = version;
  bool tunnel = route.via_proxy && route.scheme == 1;
  if (tunnel) {
    *connect = ComposeConnect(route, settings, version, request.connect_authorization);
    if (!*connect) return HTTP_HEAD_NO_MEMORY;
  }
  // Both buffers reach the caller through the out pointers even if a later step fails, so it has
  // to free them whatever the result is.
  StrBuf head = Str_BufFromCStr("");
  if (!head) return HTTP_HEAD_NO_MEMORY;
  *head_out = head;
  const uint8_t* mask = settings.header_mask;
  // Excludes the tunnel case. A proxy that forwards plain http needs the whole URL, while inside a
  // tunnel the head is written as for the origin server, with the path alone.
  bool absolute = route.via_proxy && route.scheme == 0;
  // Room for the fixed lines besides the texts that come from outside.
  int32_t expected = 256 + request.url_length + TextLength(settings.accept_text) +
                     TextLength(settings.user_agent) + TextLength(request.authorization) +
                     TextLength(request.proxy_authorization) + TextLength(request.extra);
  HeadWriter w(head, expected);
  w.Put(kMethods[request.method]);
  w.Put(" ", 1);
  if (absolute) {
    w.Put(request.url, request.url_length);
  } else if (route.target_length > 0) {
    w.Put(route.target, route.target_length);
  } else {
    w.Put("/", 1);
  }
  w.Put(" ", 1);
  w.Put(kVersions[version]);
  w.Put("\r\n", 2);
  if (!w.ok) return HTTP_HEAD_NO_MEMORY;
  // Measured here because the builder holds just the request line and its CR LF; the header lines
  // that follow are not counted.
  if (settings.max_head_bytes > 0 && w.builder.length > settings.max_head_bytes) {
    return HTTP_HEAD_TOO_LONG;
  }
  w.Put(settings.accept_text);
  // Host, with the port only when the URL named one.
  if (Http_HeaderMaskHas(mask, HTTP_HEADER_HOST)) {
    w.Put(Http_HeaderName(HTTP_HEADER_HOST));
    w.Put(" ", 1);
    w.Put(route.host, route.host_length);
    if (route.explicit_port) {
      char port[16];
      // The arguments are evaluated before Put runs, so the text is in place by then, and snprintf
      // returns its length.
      w.Put(port, std::snprintf(port, sizeof port, ":%d", route.port));
    }
    w.Put("\r\n", 2);
  }
  // A User-Agent line among the caller's own lines wins, which avoids sending two.
  if (settings.user_agent && settings.user_agent[0] &&
      !ContainsNoCase(request.extra, "User-Agent:")) {
    w.Line(mask, HTTP_HEADER_USER_AGENT, settings.user_agent);
  }
  if (request.authorization) w.Line(mask, HTTP_HEADER_AUTHORIZATION, request.authorization);
  // For a tunnel these credentials belong in the CONNECT request; in this head they would reach
  // the origin server.
  if (absolute && request.proxy_authorization) {
    w.Line(mask, HTTP_HEADER_PROXY_AUTHORIZATION, request.proxy_authorization);
  }
  if (request.no_cache) {
    w.Line(mask, HTTP_HEADER_PRAGMA, "no-cache");
    // Uses the version after any lowering, since Cache-Control came with HTTP/1.1.
    if (version == HTTP_SEND_11) w.Line(mask, HTTP_HEADER_CACHE_CONTROL, "no-cache");
  }
  if (!absolute) {
    w.Line(mask, HTTP_HEADER_CONNECTION, "Keep-Alive");
  } else if (settings.proxy_keep_alive) {
    w.Line(mask, HTTP_HEADER_PROXY_CONNECTION, "Keep-Alive");
  }
  w.Line(mask, HTTP_HEADER_ACCEPT_ENCODING, "deflate, gzip");
  // The last of these lines needs its own CR LF. Without it, the CR LF added by Http_FinishHead
  // would merely end that line and the head would have no blank line.
  w.Put(request.extra);
  return w.ok ? HTTP_HEAD_OK : HTTP_HEAD_NO_MEMORY;
}

int32_t Http_FinishHead(StrBuf head, const uint8_t mask[8], int64_t body_length, HttpBodyKind kind,
                        const char* boundary, int32_t request_line_max) {
  bool ok = true;
  // A negative length means that there is no body, so neither body header is added; 0 is an empty
  // body and gets both.
  if (body_length >= 0) {
    if (!HasLine(head, "Content-Type")) {
      if (kind == HTTP_BODY_MULTIPART) {
        ok = Append(head, kMultipartType) && Append(head, boundary ? boundary : "") &&
             Append(head, "\r\n");
      } else {
        ok = AddLine(head, mask, HTTP_HEADER_CONTENT_TYPE,
                     kind == HTTP_BODY_TEXT ? "text/plain" : "application/x-www-form-urlencoded");
      }
    }
    if (ok && !HasLine(head, "Content-Length")) {
      // The longest 64-bit length has 19 digits, so 24 bytes hold it with its NUL.
      char length[24];
      std::snprintf(length, sizeof length, "%lld", static_cast<long long>(body_length));
      ok = AddLine(head, mask, HTTP_HEADER_CONTENT_LENGTH, length);
    }
  }
  if (!ok || !Append(head, "\r\n")) return HTTP_HEAD_NO_MEMORY;
  if (request_line_max >= 0) {
    const char* t = Text(head);
    // The limit covers the request line without its CR LF. It is checked last, so the head is
    // already complete when the result is too long.
    const char* end = std::strstr(t, "\r\n");
    if (end && end - t > request_line_max) return HTTP_HEAD_LINE_TOO_LONG;
  }
  return HTTP_HEAD_OK;
}
