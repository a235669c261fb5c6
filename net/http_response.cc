/*
 * Reads one HTTP response from a peek-and-consume byte source as a state machine: wait for a first
 * byte, collect the head, parse it, stream the body, finish. Http_ReadResponse repeats Step while
 * the state moves. Body bytes go from the source through RawRead, which removes the framing, into
 * the decoder and then the caller's buffer. All stages share the head buffer, flags and counters
 * in HttpResponse, and the flags set from header fields decide how the body is read. Initialise
 * the response before the first read and free it afterwards.
 */
#include "net/http_response.h"

#include <strings.h>

#include <cstring>

#include "base/mem.h"
#include "net/http_headers.h"

namespace {

enum : int32_t {
  kVersionProbeBytes = 8,  // "HTTP/1.x" decides between a head and HTTP/0.9
};

// The parameter is unsigned so that bytes above 127 do not turn negative and pass as control
// characters.
bool IsBlankOrControl(uint8_t c) {
  return c <= ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The lengths are compared first, so a span that is not NUL-terminated is never read past its end.
bool EqualsIgnoringCase(const char* a, int32_t length, const char* b) {
  int32_t n = int32_t(std::strlen(b));
  return n == length && strncasecmp(a, b, size_t(n)) == 0;
}

bool StartsIgnoringCase(const char* a, int32_t length, const char* b) {
  int32_t n = int32_t(std::strlen(b));
  return length >= n && strncasecmp(a, b, size_t(n)) == 0;
}

// Reports the timeout and maximum held in the response at that moment, so callers set those before
// calling.
void KeepAlive(HttpResponse* r, bool on) {
  if (r->hooks.keep_alive) {
    r->hooks.keep_alive(r->hooks.context, on ? 1 : 0, r->keep_alive_timeout, r->keep_alive_max);
  }
}

// Grows the head to hold extra more bytes and a NUL; false when out of memory.
bool ReserveHead(HttpResponse* r, int32_t extra) {
  // Summed in 64 bits so that a large head cannot wrap. The capacity is then rounded up to whole
  // steps: if the step were 4096, a need of 4097 would give 8192.
  int64_t need = int64_t(r->head_bytes) + extra + 1;
  if (need <= r->head_capacity) return true;
  int64_t capacity = (need + HTTP_RSP_HEAD_STEP - 1) / HTTP_RSP_HEAD_STEP * HTTP_RSP_HEAD_STEP;
  // The allocator is given a 32-bit size.
  if (capacity > 0x7FFFFFFF) return false;
  void* grown = r->head ? Mem_Realloc(r->head, int32_t(capacity)) : Mem_Alloc(int32_t(capacity));
  if (!grown) return false;
  // Assigned only after success, so a failed growth leaves the old pointer in place for ResetHead.
  r->head = static_cast<char*>(grown);
  r->head_capacity = int32_t(capacity);
  return true;
}

// Keeps the head NUL-terminated after each append. The buffer may move, so pointers into the head
// do not survive this call, while offsets do.
bool AppendHead(HttpResponse* r, const void* bytes, int32_t n) {
  if (!ReserveHead(r, n)) return false;
  std::memcpy(r->head + r->head_bytes, bytes, size_t(n));
  r->head_bytes += n;
  r->head[r->head_bytes] = 0;
  return true;
}

// Clears what belongs to a single head, body state and decoder included. The interim count, the
// keep-alive values, the source, hooks and options stay, which is what lets Step call this between
// a 100 answer and the next head.
void ResetHead(HttpResponse* r) {
  Mem_Free(r->head);
  r->head = nullptr;
  r->head_capacity = r->head_bytes = r->head_start = r->prefix_read = 0;
  r->version = HTTP_VERSION_UNKNOWN;
  r->status = 0xFFFF;
  r->status_line_length = r->reason_offset = r->reason_length = -1;
  r->fields_offset = r->fields_length = r->head_end = -1;
  // -1 means that the head is not complete yet; CollectHead sets 0 when it is.
  r->body_read = -1;
  r->content_length = -1;
  r->chunk_remaining = 0;
  r->flags &= ~(HTTP_RSP_CHUNKED | HTTP_RSP_LAST_CHUNK | HTTP_RSP_KEEPALIVE | HTTP_RSP_CLOSE |
                HTTP_RSP_DEFLATE | HTTP_RSP_GZIP | HTTP_RSP_CODED | HTTP_RSP_RAW_ENDED |
                HTTP_RSP_DECODED_ALL);
  Http_FreeDecoder(r->decoder);
  r->decoder = nullptr;
  r->line_bytes = 0;
  r->line_cr = false;
}

// The earliest of CR LF CR LF, CR CR and LF LF at or after from; the offset
// just past it, or -1.
int32_t FindHeadEnd(const char* head, int32_t from, int32_t length) {
  // Each form is tested at every offset, so the earliest end wins. In "a" CR LF CR LF the match
  // starts at 1 and the result is 5.
  for (int32_t i = from; i + 1 < length; ++i) {
    if (head[i] == '\n' && head[i + 1] == '\n') return i + 2;
    if (head[i] == '\r' && head[i + 1] == '\r') return i + 2;
    if (head[i] == '\r' && head[i + 1] == '\n' && i + 3 < length && head[i + 2] == '\r' &&
        head[i + 3] == '\n') {
      return i + 4;
    }
  }
  return -1;
}

// ---- State 16: collecting the head ----

int32_t CollectHead(HttpResponse* r) {
  const uint8_t* bytes = nullptr;
  int32_t n = r->source.peek(r->source.context, &bytes);
  // Closed before any byte ends the exchange; inside a head, or after an
  // interim answer with no final one, it is cut short.
  if (n == 0) {
    return r->head_bytes > 0 || r->interim_count > 0 ? int32_t(HTTP_RSP_ERR_CLOSED)
                                                     : int32_t(HTTP_BODY_DONE);
  }
  // Waits and failures from the source pass through unchanged; what was collected stays for the
  // next call.
  if (n < 0) return n;
  int32_t before = r->head_bytes;
  // The whole piece is copied before anything is consumed. Once the end is known, only the head's
  // share is taken from the source.
  if (!AppendHead(r, bytes, n)) return HTTP_RSP_ERR_NO_MEMORY;
  if (r->version == HTTP_VERSION_UNKNOWN) {
    int32_t start = 0;
    while (start < r->head_bytes && IsBlankOrControl(uint8_t(r->head[start]))) ++start;
    // Found again from offset 0 on each piece until the version is settled, because the blanks may
    // span several pieces.
    r->head_start = start;
    // Waits for more than 8 bytes after the blanks, so the digit at p[7] is present when it is
    // tested.
    if (r->head_bytes - start <= kVersionProbeBytes) {
      r->source.consume(r->source.context, n);
      // Blank lines before the status line count against the head's limit.
      if (r->options.max_head > 0 && r->head_bytes > r->options.max_head)
        return HTTP_RSP_ERR_HEAD_TOO_LONG;
      return HTTP_BODY_MORE;
    }
    const char* p = r->head + start;
    if (!(StartsIgnoringCase(p, r->head_bytes - start, "HTTP/1.") && IsDigit(p[7]))) {
      // No status line: everything, these bytes included, is body.
      r->source.consume(r->source.context, n);
      r->version = HTTP_VERSION_09;
      r->body_read = 0;
      r->prefix_read = 0;
      r->flags &= ~HTTP_RSP_CHUNKED;
      return HTTP_BODY_MORE;
    }
    r->version = HTTP_VERSION_11;  // settled when the head is parsed
    // Earlier pieces were only probed, not searched, so the search has to begin at the status
    // line.
    before = start;
  }
  // CR LF CR LF may straddle two pieces with up to three bytes in the older one, so the search
  // backs up by three, but not to before the status line.
  int32_t from = before - 3 > r->head_start ? before - 3 : r->head_start;
  int32_t end = FindHeadEnd(r->head, from, r->head_bytes);
  if (end < 0) {
    r->source.consume(r->source.context, n);
    if (r->options.max_head > 0 && r->head_bytes > r->options.max_head) {
      return HTTP_RSP_ERR_HEAD_TOO_LONG;
    }
    return HTTP_BODY_MORE;
  }
  // With 100 bytes held before, a piece of 50 and an end at 120, 20 bytes are consumed and the
  // other 30 stay in the source for the body.
  int32_t old_bytes = r->head_bytes - n;
  r->source.consume(r->source.context, end - old_bytes);
  r->head_bytes = end;
  r->head[end] = 0;
  // Moves body_read off -1, which is how Step learns that the head is whole.
  r->body_read = 0;
  if (r->options.max_head > 0 && r->head_bytes > r->options.max_head) {
    return HTTP_RSP_ERR_HEAD_TOO_LONG;
  }
  return HTTP_BODY_MORE;
}

// ---- State 17: parsing the head ----

// Joins folded lines in place: a line break followed by blanks becomes one
// space, up to the blank line that ends the head.
void UnfoldHead(HttpResponse* r) {
  r->head_bytes = Http_UnfoldHeaderText(r->head, r->head_bytes);
  r->head[r->head_bytes] = 0;
}

// Acts on each token separated by blanks or commas, so "keep-alive, close" sets both flags and the
// last report to the hook is the one for close.
void ApplyConnectionTokens(HttpResponse* r, const char* value, int32_t length, bool proxy) {
  int32_t i = 0;
  while (i < length) {
    while (i < length && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) ++i;
    int32_t start = i;
    while (i < length && value[i] != ' ' && value[i] != ',' && value[i] != '\t') ++i;
    const char* token = value + start;
    if (EqualsIgnoringCase(token, i - start, "close")) {
      r->flags |= HTTP_RSP_CLOSE;
      KeepAlive(r, false);
    } else if (EqualsIgnoringCase(token, i - start, "keep-alive")) {
      // Parameters behind the token are read before the report below, which passes them on.
      if (proxy)
        Http_ParseKeepAlive(value + i, length - i, &r->keep_alive_timeout, &r->keep_alive_max);
      r->flags |= HTTP_RSP_KEEPALIVE;
      KeepAlive(r, true);
    }
  }
}

// A decimal length: -1 unless the whole value is digits that fit.
int64_t ParseLength(const char* value, int32_t length) {
  // 18 digits stay below the 64-bit limit of about 9.2 times 10 to the 18th, so the loop cannot
  // overflow. The result -1 reads like a missing length later on.
  if (length == 0 || length > 18) return -1;
  int64_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (!IsDigit(value[i])) return -1;
    n = n * 10 + (value[i] - '0');
  }
  return n;
}

// Whether the owner lets the machine act on a header of this name.
bool Enabled(const HttpResponse* r, HttpSpan name) {
  // Without a mask every header is acted on.
  if (!r->options.header_mask) return true;
  char text[64];
  if (name.length < 1 || name.length >= int32_t(sizeof text) - 1) return true;  // not in the table
  // The lookup wants the name with its colon, so it is copied and the colon is set behind it,
  // whatever follows the name in the head.
  std::memcpy(text, name.data, size_t(name.length));
  text[name.length] = ':';
  const HttpHeaderRecord* known = Http_LookupHeaderName(text, name.length + 1);
  return !known || Http_HeaderMaskHas(r->options.header_mask, known->id);
}

int32_t ApplyField(HttpResponse* r, HttpSpan name, HttpSpan value, int64_t* length) {
  const char* v = value.data;
  int32_t n = value.length;
  // A disabled header is passed over as if absent, though its text stays in the head. This holds
  // for the framing headers too.
  if (!Enabled(r, name)) return HTTP_BODY_MORE;
  if (EqualsIgnoringCase(name.data, name.length, "Set-Cookie")) {
    // A hook result of -1 gives up the whole response; other results let parsing go on.
    if (r->hooks.set_cookie && r->hooks.set_cookie(r->hooks.context, v, n) == -1) {
      return HTTP_RSP_ERR_BAD;
    }
  } else if (EqualsIgnoringCase(name.data, name.length, "Connection")) {
    ApplyConnectionTokens(r, v, n, false);
  } else if (EqualsIgnoringCase(name.data, name.length, "Proxy-Connection")) {
    if (r->options.proxy_keep_alive) ApplyConnectionTokens(r, v, n, true);
  } else if (EqualsIgnoringCase(name.data, name.length, "Keep-Alive")) {
    Http_ParseKeepAlive(v, n, &r->keep_alive_timeout, &r->keep_alive_max);
    // Keep-Alive may come after the Connection line that already reported. Reporting again passes
    // on the new values; in the other order the Connection line picks them up.
    if (r->flags & HTTP_RSP_KEEPALIVE) KeepAlive(r, true);
  } else if (EqualsIgnoringCase(name.data, name.length, "Transfer-Encoding")) {
    if (StartsIgnoringCase(v, n, "chunked")) {
      r->flags = (r->flags & ~HTTP_RSP_LAST_CHUNK) | HTTP_RSP_CHUNKED;
      r->chunk_remaining = 0;
    }
  } else if (EqualsIgnoringCase(name.data, name.length, "Content-Encoding")) {
    HttpDecoderKind kind = HTTP_DECODE_IDENTITY;
    if (StartsIgnoringCase(v, n, "gzip") || StartsIgnoringCase(v, n, "x-gzip")) {
      kind = HTTP_DECODE_GZIP;
    } else if (StartsIgnoringCase(v, n, "deflate")) {
      kind = HTTP_DECODE_DEFLATE;
    }
    if (kind != HTTP_DECODE_IDENTITY) {
      // Set for raw content too, so the owner can tell that the bytes are still coded. Only the
      // gzip and deflate flags below make ParseHead choose a decompressing decoder.
      r->flags |= HTTP_RSP_CODED;
      if (!r->options.raw_content) {
        r->flags = (r->flags & ~(HTTP_RSP_GZIP | HTTP_RSP_DEFLATE)) |
                   (kind == HTTP_DECODE_GZIP ? HTTP_RSP_GZIP : HTTP_RSP_DEFLATE);
      }
    }
  } else if (EqualsIgnoringCase(name.data, name.length, "Content-Length")) {
    // An empty value leaves the length as it was, while a malformed one makes it -1.
    if (n > 0) *length = ParseLength(v, n);
  }
  return HTTP_BODY_MORE;
}

// Declared early because ParseHead hands it to the decoder as its source.
int32_t RawRead(void* context, uint8_t* buffer, int32_t capacity, int32_t* count);

// Runs once per collected head. Fields are applied first and framing is decided afterwards, since
// Transfer-Encoding and Content-Length may come in either order.
int32_t ParseHead(HttpResponse* r) {
  // Drop what came before the status line.
  if (r->head_start > 0) {
    std::memmove(r->head, r->head + r->head_start, size_t(r->head_bytes - r->head_start));
    r->head_bytes -= r->head_start;
    r->head[r->head_bytes] = 0;
    r->head_start = 0;
  }
  // Has to come before any offset is taken, because joining lines moves the bytes behind them.
  UnfoldHead(r);
  r->head_end = r->head_bytes;
  // Nothing below appends to the head, so this pointer stays valid while the fields are parsed.
  const char* h = r->head;
  int32_t line_end = 0;
  while (line_end < r->head_bytes && h[line_end] != '\r' && h[line_end] != '\n') ++line_end;
  r->status_line_length = line_end;
  int32_t word = 0;
  while (word < line_end && h[word] != ' ' && h[word] != '\t') ++word;
  if (!(word >= 8 && StartsIgnoringCase(h, word, "HTTP/1.") && IsDigit(h[7])))
    return HTTP_RSP_ERR_BAD;
  // "HTTP/1.0" is 8 characters long with "0" at index 7. Any other minor version, "1.10" included,
  // is handled as 1.1.
  r->version = word == 8 && h[7] == '0' ? HTTP_VERSION_10 : HTTP_VERSION_11;
  int32_t code = word;
  while (code < line_end && (h[code] == ' ' || h[code] == '\t')) ++code;
  if (code + 3 > line_end || !IsDigit(h[code]) || !IsDigit(h[code + 1]) || !IsDigit(h[code + 2])) {
    return HTTP_RSP_ERR_BAD;
  }
  r->status = uint16_t((h[code] - '0') * 100 + (h[code + 1] - '0') * 10 + (h[code + 2] - '0'));
  // In "HTTP/1.1 404 Not Found" the code starts at 9, the reason at 13 and the line ends at 22,
  // which gives a reason length of 9. A missing reason gives length 0.
  int32_t reason = code + 3;
  while (reason < line_end && (h[reason] == ' ' || h[reason] == '\t')) ++reason;
  r->reason_offset = reason;
  r->reason_length = line_end - reason;
  r->content_length = -1;
  r->flags &= ~(HTTP_RSP_CHUNKED | HTTP_RSP_KEEPALIVE | HTTP_RSP_CLOSE);
  int32_t fields = line_end;
  // Accepts CR LF, a bare CR or a bare LF as the end of the status line.
  if (fields < r->head_bytes && h[fields] == '\r') ++fields;
  if (fields < r->head_bytes && h[fields] == '\n') ++fields;
  r->fields_offset = fields;
  r->fields_length = r->head_bytes - fields;

  int64_t length = -1;
  HttpHeaderScan scan;
  Http_InitHeaderScan(&scan, h + fields, r->fields_length);
  while (scan.rest.length > 0) {
    // A false result only skips that line; the loop ends when the rest of the text is used up.
    if (!Http_NextHeaderLine(&scan)) continue;
    int32_t result = ApplyField(r, scan.name, scan.value, &length);
    if (result != HTTP_BODY_MORE) return result;
  }
  bool chunked = r->flags & HTTP_RSP_CHUNKED;
  // A coded body's length is its coded length, and frames it like any other.
  if (!chunked) r->content_length = length;
  bool bodiless = r->options.no_body || r->status == 204 || r->status == 304 ||
                  (r->status >= 100 && r->status < 200);
  if (bodiless && (r->content_length < 0 || r->options.no_body)) r->content_length = 0;

  // Persistence.
  if (!chunked && r->content_length < 0) {
    r->flags &= ~HTTP_RSP_KEEPALIVE;
    KeepAlive(r, false);  // the body ends when the connection does
  } else if (r->version == HTTP_VERSION_10) {
    // HTTP/1.0 closes by default. If the flag is set, the token handler has already reported it.
    if (!(r->flags & HTTP_RSP_KEEPALIVE)) KeepAlive(r, false);
  } else if (!(r->flags & (HTTP_RSP_CLOSE | HTTP_RSP_KEEPALIVE))) {
    r->flags |= HTTP_RSP_KEEPALIVE;
    // KeepAlive reports the values stored in the response, so they are swapped for this one call
    // and then put back.
    int32_t timeout = r->keep_alive_timeout;
    int32_t max = r->keep_alive_max;
    r->keep_alive_timeout = r->keep_alive_max = -1;  // the manager's default, no maximum
    KeepAlive(r, true);
    r->keep_alive_timeout = timeout;
    r->keep_alive_max = max;
  }
  // Leaves before a decoder is made; Step drops this head and collects the next one.
  if (r->status == 100) {
    r->state = HTTP_RSP_INTERIM;
    return HTTP_BODY_MORE;
  }
  HttpDecoderKind kind = (r->flags & HTTP_RSP_GZIP)      ? HTTP_DECODE_GZIP
                         : (r->flags & HTTP_RSP_DEFLATE) ? HTTP_DECODE_DEFLATE
                                                         : HTTP_DECODE_IDENTITY;
  // The decoder keeps the address of the response as its context, so the response must not be
  // moved or copied while the decoder exists.
  r->decoder = Http_NewDecoder(kind, {RawRead, r});
  if (!r->decoder) return HTTP_RSP_ERR_NO_MEMORY;
  r->flags |= HTTP_RSP_HEADERS;
  r->state = HTTP_RSP_BODY;
  return HTTP_BODY_MORE;
}

// ---- State 18: the raw body ----

// Takes up to want bytes from the connection into buffer (or drops them).
// The count taken; 0 when the peer closed; a wait or failure result.
int32_t Take(HttpResponse* r, uint8_t* buffer, int64_t want, int32_t* taken) {
  *taken = 0;
  const uint8_t* bytes = nullptr;
  int32_t n = r->source.peek(r->source.context, &bytes);
  if (n <= 0) return n;
  // Compared in 64 bits before narrowing, since want may be a whole chunk or content length.
  int32_t take = want < n ? int32_t(want) : n;
  if (buffer) std::memcpy(buffer, bytes, size_t(take));
  r->source.consume(r->source.context, take);
  *taken = take;
  // Counts body bytes as they arrive, before decoding and without chunk framing.
  r->body_read += take;
  return take;
}

// Collects one chunk-size or trailer line; 1 with the line (without its end)
// in line, HTTP_BODY_MORE to wait, or a failure.
int32_t ReadLine(HttpResponse* r) {
  // The partial line and a pending CR are kept in the response, so a line may be split over any
  // number of pieces and calls. The caller resets line_bytes once it has used the line.
  for (;;) {
    const uint8_t* bytes = nullptr;
    int32_t n = r->source.peek(r->source.context, &bytes);
    if (n == 0) {
      if (r->line_cr) {  // a bare CR ended the last line
        r->line_cr = false;
        return 1;
      }
      return HTTP_RSP_ERR_BAD;  // closed inside the chunk framing
    }
    if (n < 0) return n == HTTP_BODY_WAIT_TURN ? HTTP_BODY_MORE : n;
    int32_t i = 0;
    // The CR was the last byte of the previous piece. A LF now belongs to the same line end and is
    // dropped; any other byte is left for the next line.
    if (r->line_cr) {
      r->line_cr = false;
      if (bytes[0] == '\n') r->source.consume(r->source.context, 1);
      return 1;
    }
    for (; i < n; ++i) {
      if (bytes[i] == '\n') {
        r->source.consume(r->source.context, i + 1);
        return 1;
      }
      if (bytes[i] == '\r') {
        if (i + 1 < n) {
          r->source.consume(r->source.context, bytes[i + 1] == '\n' ? i + 2 : i + 1);
          return 1;
        }
        // Whether a LF follows is not known yet, so the decision waits for the next piece.
        r->line_cr = true;
        r->source.consume(r->source.context, i + 1);
        break;
      }
      // Bounds the line buffer: exactly HTTP_RSP_LINE_MAX bytes fit, and one more fails.
      if (r->line_bytes == HTTP_RSP_LINE_MAX) return HTTP_RSP_ERR_BAD;
      r->line[r->line_bytes++] = char(bytes[i]);
    }
    // After the break above, i is n - 1, so the piece is not consumed twice.
    if (i == n) r->source.consume(r->source.context, n);
  }
}

// A chunk-size line: the size, or -1 when malformed.
int64_t ParseChunkSize(const char* line, int32_t length) {
  // An extension after ";" is ignored. "1a;x=1" keeps "1a", and 1 * 16 + 10 gives 26.
  int32_t end = 0;
  while (end < length && line[end] != ';') ++end;
  int32_t start = 0;
  while (start < end && (line[start] == ' ' || line[start] == '\t')) ++start;
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  // 15 hex digits are 60 bits, which fit a signed 64-bit size.
  if (start == end || end - start > 15) return -1;
  int64_t size = 0;
  for (int32_t i = start; i < end; ++i) {
    char c = line[i];
    int digit = IsDigit(c)               ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return -1;
    size = size * 16 + digit;
  }
  return size;
}

// Alternates between chunk data and framing lines, with its place held in chunk_remaining and the
// last-chunk flag, so it can stop when the buffer fills and resume later. For the lines "5",
// "hello", "0" and an empty one, it takes the size, delivers 5 bytes, skips the line end, sets the
// flag and finishes on the empty line.
int32_t ReadChunked(HttpResponse* r, uint8_t* buffer, int32_t capacity, int32_t* count) {
  while (*count < capacity) {
    if (r->chunk_remaining > 0) {
      int32_t taken = 0;
      int64_t want =
          capacity - *count < r->chunk_remaining ? capacity - *count : r->chunk_remaining;
      int32_t result = Take(r, buffer ? buffer + *count : nullptr, want, &taken);
      if (result == 0) return HTTP_RSP_ERR_BAD;  // closed inside a chunk
      // A wait becomes MORE, and bytes already counted in this call are still delivered.
      if (result < 0) return result == HTTP_BODY_WAIT_TURN ? HTTP_BODY_MORE : result;
      *count += taken;
      r->chunk_remaining -= taken;
      continue;
    }
    int32_t result = ReadLine(r);
    if (result != 1) return result;
    int32_t length = r->line_bytes;
    // Reset before the line is used, so that every path below starts the next line afresh; length
    // and the bytes in r->line remain usable until then.
    r->line_bytes = 0;
    if (r->flags & HTTP_RSP_LAST_CHUNK) {
      // The empty line after the last chunk and its trailers ends the body.
      if (length == 0) return HTTP_BODY_DONE;
      // Trailer fields join the head so they can be found like header fields.
      if (!AppendHead(r, r->line, length) || !AppendHead(r, "\r\n", 2)) {
        return HTTP_RSP_ERR_NO_MEMORY;
      }
      // The trailers join the head, and its limit holds for them too.
      if (r->options.max_head > 0 && r->head_bytes > r->options.max_head)
        return HTTP_RSP_ERR_HEAD_TOO_LONG;
      continue;
    }
    if (length == 0) continue;  // the line end after chunk data
    int64_t size = ParseChunkSize(r->line, length);
    if (size < 0) return HTTP_RSP_ERR_BAD;
    if (size == 0) {
      r->flags |= HTTP_RSP_LAST_CHUNK;
    } else {
      r->chunk_remaining = size;
    }
  }
  return HTTP_BODY_MORE;
}

// The decoder's source: the body without its framing.
int32_t RawRead(void* context, uint8_t* buffer, int32_t capacity, int32_t* count) {
  auto* r = static_cast<HttpResponse*>(context);
  *count = 0;
  // Once the body has ended the source is not touched again, because its next bytes belong to the
  // next response.
  if (r->flags & HTTP_RSP_RAW_ENDED) return HTTP_BODY_DONE;
  int32_t result;
  if (r->version == HTTP_VERSION_09 && r->prefix_read < r->head_bytes) {
    // Bytes taken while looking for a status line come first.
    int32_t n = r->head_bytes - r->prefix_read;
    if (n > capacity) n = capacity;
    if (buffer) std::memcpy(buffer, r->head + r->prefix_read, size_t(n));
    // Counts how much of the collected head has been handed out as body; the source is read only
    // after all of it is gone.
    r->prefix_read += n;
    r->body_read += n;
    *count = n;
    return HTTP_BODY_MORE;
  }
  if (r->flags & HTTP_RSP_CHUNKED) {
    result = ReadChunked(r, buffer, capacity, count);
  } else {
    int64_t want = capacity;
    // Never asks for more than the body still has. With a length of 100, 90 read and a capacity of
    // 64, want is 10.
    if (r->content_length >= 0 && r->content_length - r->body_read < want) {
      want = r->content_length - r->body_read;
    }
    int32_t taken = 0;
    result = want > 0 ? Take(r, buffer, want, &taken) : HTTP_BODY_DONE;
    *count = taken;
    if (result > 0) {
      // The last bytes and DONE can come from the same call, so count matters even when the result
      // is DONE.
      result = r->content_length >= 0 && r->body_read >= r->content_length ? HTTP_BODY_DONE
                                                                           : HTTP_BODY_MORE;
    } else if (result == 0 && want > 0) {
      // The peer closed: the end of a body without a length, early otherwise.
      result = r->content_length < 0 ? int32_t(HTTP_BODY_DONE) : int32_t(HTTP_RSP_ERR_CLOSED);
    } else if (result == HTTP_BODY_WAIT_TURN) {
      result = HTTP_BODY_MORE;
    }
  }
  if (result == HTTP_BODY_DONE) r->flags |= HTTP_RSP_RAW_ENDED;
  return result;
}

int32_t ReadBody(HttpResponse* r, uint8_t* buffer, int32_t capacity, int32_t* delivered) {
  // Also covers requests that expect no body, for which ParseHead sets 0 even if the head
  // announced chunks. It completes without needing room in the buffer.
  if (r->content_length == 0) {
    r->flags |= HTTP_RSP_RAW_ENDED;
    r->state = HTTP_RSP_COMPLETE;
    return HTTP_BODY_MORE;
  }
  // Without room nothing is read and the state stays, so the caller has to come back with a larger
  // buffer.
  if (capacity < 1) return HTTP_BODY_MORE;
  int32_t count = 0;
  int32_t result = HTTP_BODY_DONE;
  // If the drain below has to wait, this flag sends the next call straight back to it instead of
  // into a finished decoder.
  if (!(r->flags & HTTP_RSP_DECODED_ALL)) {
    result = Http_DecoderRead(r->decoder, buffer, capacity, &count);
    *delivered += count;
  }
  if (result != HTTP_BODY_DONE) return result;
  r->flags |= HTTP_RSP_DECODED_ALL;
  // A decoded body may end before its framing does (the last chunk, bytes
  // after the gzip trailer): read the rest so the connection is left at the
  // next response, whatever pieces the bytes came in.
  while (!(r->flags & HTTP_RSP_RAW_ENDED)) {
    // A null buffer drops the bytes; the step size only sets how many are asked for at a time.
    result = RawRead(r, nullptr, HTTP_RSP_HEAD_STEP, &count);
    // Nothing arrived, so this returns and the drain goes on in a later call.
    if (result == HTTP_BODY_MORE && count == 0) return HTTP_BODY_MORE;
    if (result != HTTP_BODY_MORE && result != HTTP_BODY_DONE) return result;
  }
  r->state = HTTP_RSP_COMPLETE;
  return HTTP_BODY_MORE;
}

// Performs one step of the machine. MORE with a new state means that the caller may go on at once;
// MORE with the same state means that it needs more input or more room.
int32_t Step(HttpResponse* r, uint8_t* buffer, int32_t capacity, int32_t* delivered) {
  switch (r->state) {
    case HTTP_RSP_WAIT_FIRST: {
      const uint8_t* bytes = nullptr;
      int32_t n = r->source.peek(r->source.context, &bytes);
      if (n <= 0) return n;  // 0: closed before any byte
      r->state = HTTP_RSP_COLLECT_HEAD;
      return HTTP_BODY_MORE;
    }
    case HTTP_RSP_INTERIM:
      // A negative maximum means no limit. With a maximum of 1 the first 100 answer is accepted
      // and the second fails.
      if (r->options.max_interim >= 0 && r->interim_count >= r->options.max_interim) {
        return HTTP_RSP_ERR_TOO_MANY_100;
      }
      ++r->interim_count;
      ResetHead(r);
      r->state = HTTP_RSP_COLLECT_HEAD;
      return HTTP_BODY_MORE;
    case HTTP_RSP_COLLECT_HEAD: {
      int32_t result = CollectHead(r);
      if (result != HTTP_BODY_MORE) return result;
      if (r->version == HTTP_VERSION_09) {
        r->decoder = Http_NewDecoder(HTTP_DECODE_IDENTITY, {RawRead, r});
        if (!r->decoder) return HTTP_RSP_ERR_NO_MEMORY;
        // Without a head, the body can end only with the connection.
        KeepAlive(r, false);
        r->state = HTTP_RSP_BODY;
      } else if (r->body_read == 0) {
        r->state = HTTP_RSP_PARSE_HEAD;
      }
      return HTTP_BODY_MORE;
    }
    case HTTP_RSP_PARSE_HEAD:
      return ParseHead(r);
    case HTTP_RSP_BODY:
      return ReadBody(r, buffer, capacity, delivered);
    case HTTP_RSP_COMPLETE:
      // A body that came without a length gets the count actually received, taken before decoding.
      if (r->content_length < 0) r->content_length = r->body_read;
      r->state = HTTP_RSP_FINISHED;
      return HTTP_BODY_DONE;
    case HTTP_RSP_FINISHED:
      return HTTP_BODY_DONE;
  }
  return HTTP_RSP_ERR_BAD;
}

}  // namespace

// Overwrites the response without freeing, so a used one has to go through Http_ResponseFree
// first. Source, hooks and options are copied, but what their pointers refer to must stay valid
// while the response is in use.
void Http_ResponseInit(HttpResponse* r, const HttpResponseSource& source,
                       const HttpResponseHooks& hooks, const HttpResponseOptions& options) {
  // Zeroing first gives ResetHead null pointers to release instead of stray ones.
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  r->state = HTTP_RSP_WAIT_FIRST;
  r->source = source;
  r->hooks = hooks;
  r->options = options;
  r->keep_alive_timeout = r->keep_alive_max = -1;
  ResetHead(r);
}

// Leaves the response finished with null pointers, so a later read returns DONE and a second call
// has nothing left to free.
void Http_ResponseFree(HttpResponse* r) {
  ResetHead(r);
  r->state = HTTP_RSP_FINISHED;
}

int32_t Http_ReadResponse(HttpResponse* r, uint8_t* buffer, int32_t capacity, int32_t* delivered) {
  *delivered = 0;
  // Relies on the order of the state values.
  if (r->state < HTTP_RSP_WAIT_FIRST || r->state > HTTP_RSP_COMPLETE) return HTTP_BODY_DONE;
  for (;;) {
    HttpResponseState before = r->state;
    // The buffer moves on by what is already delivered, so a later step writes behind the bytes of
    // an earlier one.
    int32_t result =
        Step(r, buffer ? buffer + *delivered : nullptr, capacity - *delivered, delivered);
    // Runs before the result is looked at, so the change to the finished state is reported too.
    if (r->state != before && r->hooks.state_changed) {
      r->hooks.state_changed(r->hooks.context, r->state);
    }
    // Returning on an unchanged state keeps the loop from spinning while input or room is lacking.
    if (result != HTTP_BODY_MORE || r->state == before) return result;
    // Stop on entering head collection or the body, so the owner sees the
    // parsed head before any body byte.
    if (r->state == HTTP_RSP_COLLECT_HEAD || r->state == HTTP_RSP_BODY) return result;
  }
}

namespace {

int32_t ConnPeek(void* context, const uint8_t** bytes) {
  auto* b = static_cast<HttpConnBinding*>(context);
  uint8_t* at = nullptr;
  // The result goes back unchanged, so it is read by the rules of a peek: a positive count, 0 for
  // a closed connection, or a negative wait or failure.
  int32_t n = Http_ConnRead(b->manager, b->slot, &at, HTTP_CONN_BUFFER, 0);
  *bytes = at;
  return n;
}

void ConnConsume(void* context, int32_t count) {
  auto* b = static_cast<HttpConnBinding*>(context);
  Http_ConnConsume(b->manager, b->slot, count);
}

void ConnKeepAlive(void* context, int32_t on, int32_t timeout_ms, int32_t max_requests) {
  auto* b = static_cast<HttpConnBinding*>(context);
  Http_ConnSetKeepAlive(b->manager, b->slot, on, timeout_ms, max_requests);
}

}  // namespace

// Stores the binding's address, so the binding has to outlive each response that uses this source.
HttpResponseSource Http_ConnResponseSource(HttpConnBinding* binding) {
  return {binding, ConnPeek, ConnConsume};
}

// Only keep-alive reports are connected. The other hooks are null, which is allowed because each
// hook is tested before it is called.
HttpResponseHooks Http_ConnResponseHooks(HttpConnBinding* binding) {
  return {binding, nullptr, ConnKeepAlive};
}
