// The response machine: reads one HTTP response from a connection's
// buffered bytes, states 14 to 20. It collects the head, parses the status
// line and the fields the client acts on (persistence, Keep-Alive
// parameters, transfer and content codings, body length, cookies), skips
// interim "100" responses and then hands out the body, de-chunked and, for
// a content coding, decoded.
//
// Does not: block, read the socket itself (a HttpResponseSource does),
// interpret redirects, challenges or caching (the owner reads the status and
// the raw head), or allocate while body bytes flow. A body that ends before
// its Content-Length, its chunks or its gzip trailer fails with
// HTTP_RSP_ERR_CLOSED rather than counting as complete.
#pragma once

#include <cstdint>

#include "net/http_conn.h"
#include "net/http_decoder.h"

// Machine states; the numbers follow the request's own states.
enum HttpResponseState : int32_t {
  HTTP_RSP_WAIT_FIRST = 14,    // nothing of the response has arrived
  HTTP_RSP_INTERIM = 15,       // a "100" head was parsed: start over
  HTTP_RSP_COLLECT_HEAD = 16,  // bytes of the head are being collected
  HTTP_RSP_PARSE_HEAD = 17,    // the head is complete: parse it
  HTTP_RSP_BODY = 18,          // delivering body bytes
  HTTP_RSP_COMPLETE = 19,      // the body ended
  HTTP_RSP_FINISHED = 20,      // nothing more to read
};

// flags.
enum : uint32_t {
  HTTP_RSP_HEADERS = 0x10,         // the final head has been parsed
  HTTP_RSP_CHUNKED = 0x20,         // Transfer-Encoding: chunked
  HTTP_RSP_LAST_CHUNK = 0x40,      // the zero-size chunk was read; trailer lines follow
  HTTP_RSP_KEEPALIVE = 0x100,      // the response announced Keep-Alive
  HTTP_RSP_CLOSE = 0x200,          // the response announced close
  HTTP_RSP_DEFLATE = 0x4000,       // the body is decoded as deflate
  HTTP_RSP_GZIP = 0x8000,          // the body is decoded as gzip
  HTTP_RSP_RAW_ENDED = 0x10000,    // the raw body (before decoding) has ended
  HTTP_RSP_DECODED_ALL = 0x20000,  // the decoder has handed out everything
  HTTP_RSP_CODED = 0x80000,        // a content coding was announced
};

// Results besides the decoder's (HTTP_BODY_MORE, HTTP_BODY_DONE, ...).
enum : int32_t {
  HTTP_RSP_ERR_BAD = -1,  // no status line, a bad chunk line, a refused cookie
  HTTP_RSP_ERR_NO_MEMORY = -6,
  HTTP_RSP_ERR_TOO_MANY_100 = -174,  // more "100" responses than allowed
  HTTP_RSP_ERR_HEAD_TOO_LONG = -175,
  HTTP_RSP_ERR_CLOSED = -194,  // the connection ended the response early; decoding failed
};

// responseVersion values.
enum : uint16_t {
  HTTP_VERSION_09 = 0,  // no status line
  HTTP_VERSION_10 = 1,
  HTTP_VERSION_11 = 2,  // also any other "HTTP/1." and a digit
  HTTP_VERSION_UNKNOWN = 0xFFFF,
};

// The connection's receive side. peek answers the count of unread bytes at
// *bytes, reading from the peer first when none are buffered; 0 when the
// peer has closed and nothing is left; HTTP_BODY_MORE or HTTP_BODY_WAIT_TURN
// to wait; another negative result on failure. consume drops bytes from the
// front of what peek showed.
struct HttpResponseSource {
  void* context;
  int32_t (*peek)(void* context, const uint8_t** bytes);
  void (*consume)(void* context, int32_t count);
};

// What the response tells its owner. Each function may be null.
struct HttpResponseHooks {
  void* context;
  // A Set-Cookie value; -1 fails the response.
  int32_t (*set_cookie)(void* context, const char* value, int32_t length);
  // Keep-alive for the connection: on with a time-out (ms, -1 the
  // manager's default) and most requests (-1 none), or off.
  void (*keep_alive)(void* context, int32_t on, int32_t timeout_ms, int32_t max_requests);
  // The machine moved to another state (every step that changed it).
  void (*state_changed)(void* context, int32_t state) = nullptr;
};

struct HttpResponseOptions {
  int32_t max_interim;    // "100" responses allowed; -1 any number
  int32_t max_head;       // longest head in bytes; 0 no limit
  bool raw_content;       // hand coded bodies out undecoded
  bool proxy_keep_alive;  // act on Proxy-Connection like Connection
  bool no_body;           // the request was HEAD: the response has no body
  // Header ids acted on (bit n = id n, net/http_headers.names); null: all.
  const uint8_t* header_mask = nullptr;
};

enum : int32_t {
  HTTP_RSP_HEAD_STEP = 16384,  // the head buffer grows in steps of this
  HTTP_RSP_LINE_MAX = 4096,    // longest chunk-size or trailer line
};

struct HttpResponse {
  HttpResponseState state;
  uint32_t flags;  // HTTP_RSP_*
  HttpResponseSource source;
  HttpResponseHooks hooks;
  HttpResponseOptions options;
  char* head;                  // the raw head (engine heap), NUL after head_bytes
  int32_t head_capacity;       // bytes allocated for head
  int32_t head_bytes;          // bytes in head; trailer lines are appended
  int32_t head_start;          // first byte after leading blanks while collecting
  int32_t prefix_read;         // HTTP/0.9: head bytes already handed out as body
  uint16_t version;            // HTTP_VERSION_*
  uint16_t status;             // status code; 0xFFFF before one is known
  int32_t status_line_length;  // bytes, without its line end
  int32_t reason_offset;       // reason phrase in head
  int32_t reason_length;
  int32_t fields_offset;  // header fields in head
  int32_t fields_length;
  int32_t head_end;            // just past the blank line (before trailers)
  int64_t body_read;           // raw body bytes taken, without chunk framing
  int64_t content_length;      // -1 none: until close or the last chunk
  int64_t chunk_remaining;     // bytes left in the current chunk
  int32_t interim_count;       // "100" responses skipped
  int32_t keep_alive_timeout;  // ms from Keep-Alive: timeout=, -1 none
  int32_t keep_alive_max;      // from Keep-Alive: maxreq=, -1 none
  HttpDecoder* decoder;        // made when the final head is parsed
  int32_t line_bytes;          // bytes of the chunk line being collected
  bool line_cr;                // the collected line ended in a CR awaiting its LF
  char line[HTTP_RSP_LINE_MAX];
};

void Http_ResponseInit(HttpResponse* response, const HttpResponseSource& source,
                       const HttpResponseHooks& hooks, const HttpResponseOptions& options);
// Frees the head and the decoder; the response may be initialised again.
void Http_ResponseFree(HttpResponse* response);

// Drives the machine: HTTP_BODY_MORE while in progress (bytes may have been
// delivered; the machine stops once after the head is parsed so the owner
// sees it before any body byte), HTTP_BODY_DONE (0) when complete or when the
// peer closed before any byte, a failure otherwise. A null buffer drops the
// body bytes.
int32_t Http_ReadResponse(HttpResponse* response, uint8_t* buffer, int32_t capacity,
                          int32_t* delivered);

// A request slot of the connection manager as a response's source, and
// hooks that hand keep-alive decisions to the manager (no cookie jar).
struct HttpConnBinding {
  HttpConnManager* manager;
  int32_t slot;
};
HttpResponseSource Http_ConnResponseSource(HttpConnBinding* binding);
HttpResponseHooks Http_ConnResponseHooks(HttpConnBinding* binding);
