/*
 * Parses HTTP header text held in memory: header lines, status lines, the values of several
 * headers, and host addresses and paths. Most results are spans pointing into the caller's text,
 * so that text must outlive them and stay unmoved. Folded headers need unfolding first, since the
 * line scanner takes a continuation line for a line without a name. Lookups then run from a header
 * block through the line scanner to one value span, which a value parser splits further. The
 * parsers keep no state between calls except in the scan structures the caller passes in.
 */
#include "net/http_headers.h"

#include "base/bytes.h"

namespace {

constexpr int32_t kStatusDigits = 3;     // digits of a status code
constexpr int32_t kIpv4Parts = 4;        // dotted parts of an IPv4 address
constexpr int32_t kIpv6Groups = 8;       // 16-bit groups of an IPv6 address
constexpr int32_t kIpv6GroupDigits = 4;  // hex digits of one group

// Only the blanks allowed inside a line. Line breaks are left out because unfolding and status
// line parsing use them as boundaries; IsSpace includes them.
inline bool IsBlank(uint8_t b) {
  return b == ' ' || b == '\t';
}

inline bool IsSpace(uint8_t b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}

// Narrows the span from both ends by moving the pointer and the count; the text itself is not
// written. A span of nothing but spaces ends with length 0, and a negative length is left as it
// is.
void Trim(const char** p, int32_t* n) {
  while (*n > 0 && IsSpace(uint8_t(**p))) {
    ++*p;
    --*n;
  }
  while (*n > 0 && IsSpace(uint8_t((*p)[*n - 1]))) --*n;
}

HttpSpan Trimmed(const char* p, int32_t n) {
  Trim(&p, &n);
  return {p, n};
}

// A decimal number filling the whole span: 1 with the value, 0 when a byte
// is no digit, the span is empty or the value does not fit 31 bits.
int WholeDecimal(const char* p, int32_t n, int32_t* out) {
  if (n < 1) return 0;
  int64_t v = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!Str_IsDigit(uint8_t(p[i]))) return 0;
    v = v * 10 + (p[i] - '0');
    // Checking after each digit keeps the value below 2^31 before the next multiplication, so even
    // a very long run of digits cannot overflow the 64-bit sum. The result is written only on
    // success.
    if (v > INT32_MAX) return 0;
  }
  *out = int32_t(v);
  return 1;
}

// Leading digits as a number saturated at INT32_MAX; -1 when none.
int32_t LeadingDecimal(const char* p, int32_t n) {
  if (n < 1 || !Str_IsDigit(uint8_t(p[0]))) return -1;
  int64_t v = 0;
  for (int32_t i = 0; i < n && Str_IsDigit(uint8_t(p[i])); ++i) {
    v = v * 10 + (p[i] - '0');
    // Clamping inside the loop, not after it, keeps the next multiplication within 64 bits however
    // many digits follow.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return int32_t(v);
}

// Position of the first byte in [from, n) equal to c, outside double quotes; n when none.
int32_t FindOutsideQuotes(const char* p, int32_t from, int32_t n, char c) {
  for (int32_t i = from; i < n; ++i) {
    if (p[i] == c) return i;
    // A quoted part is skipped as a whole, and a backslash takes the next byte with it, so an
    // escaped quote does not close the string. With a missing closing quote the search runs to the
    // end and returns n.
    if (p[i] == '"') {
      ++i;
      while (i < n && p[i] != '"') i += p[i] == '\\' ? 2 : 1;
    }
  }
  return n;
}

}  // namespace

// One bit per header id, lowest bit first: id 10 is bit 2 of mask[1]. An id outside the table
// counts as set, so callers get 1 for headers the table does not know.
int Http_HeaderMaskHas(const uint8_t mask[8], int32_t id) {
  if (id < 0 || id >= kHttpHeaderCount) return 1;
  return (mask[id >> 3] >> (id & 7)) & 1;
}

const HttpHeaderRecord* Http_LookupHeaderName(const char* name, int32_t length) {
  if (!name || length < 1) return nullptr;
  return static_cast<const HttpHeaderRecord*>(Str_FindNameNoCase(kHttpHeaderTable, name, length));
}

// The id indexes the records directly, and each record holds an offset into one shared character
// array. Http_FindHeader measures the result with Str_Length, so the names there must be
// zero-terminated.
const char* Http_HeaderName(int32_t id) {
  if (id < 0 || id >= kHttpHeaderCount) return nullptr;
  return kHttpHeaderNames + kHttpHeaderRecords[id].name_offset;
}

// ---- Header blocks ----------------------------------------------------------------------------

void Http_InitHeaderScan(HttpHeaderScan* scan, const char* block, int32_t length) {
  // A null block becomes an empty string of length 0, so the scan functions can form pointers from
  // it without a null test.
  if (length < 0 || !block) length = 0;
  scan->block = {block ? block : "", length};
  scan->rest = scan->block;
  scan->name = {scan->block.data, 0};
  scan->value = {scan->block.data, 0};
}

// Takes one line off the rest and splits it at the first colon. The result 0 means that this line
// has no usable name, not that the block has ended; callers must test rest.length for that. The
// rest moves on in either case, so a loop over it makes progress past bad lines.
int Http_NextHeaderLine(HttpHeaderScan* scan) {
  const char* p = scan->rest.data;
  int32_t n = scan->rest.length;
  int32_t end = 0;
  while (end < n && p[end] != '\r' && p[end] != '\n') ++end;
  int32_t next = end;
  // Accepts CR LF, a lone LF or a lone CR as one line end. CR is tested first so that the pair is
  // consumed together and leaves no empty line behind.
  if (next < n && p[next] == '\r') ++next;
  if (next < n && p[next] == '\n') ++next;
  scan->rest = {p + next, n - next};
  scan->name = {p, 0};
  scan->value = {p, 0};
  int32_t colon = 0;
  while (colon < end && p[colon] != ':') {
    uint8_t b = uint8_t(p[colon]);
    if (b <= ' ' || b == 0x7F) return 0;  // no name has blanks or control bytes
    ++colon;
  }
  // A line starting with a colon has an empty name, and one without a colon is no header. Status
  // lines normally fail earlier, at their first blank.
  if (colon == 0 || colon >= end) return 0;
  scan->name = {p, colon};
  scan->value = Trimmed(p + colon + 1, end - colon - 1);
  return 1;
}

// Continues from where the scan stands, so repeated calls find successive headers of the same
// name.
int Http_FindHeaderLine(HttpHeaderScan* scan, const char* name, int32_t name_length) {
  while (scan->rest.length > 0) {
    if (Http_NextHeaderLine(scan) &&
        Str_SpanEqualsNoCase(scan->name.data, scan->name.length, name, name_length))
      return 1;
  }
  // After a failed search the scan is rewound to the whole block, so the same scan can look for
  // another name. A caller looping over duplicates must stop at the first 0, or it starts again
  // from the top.
  scan->rest = scan->block;
  scan->name = {scan->block.data, 0};
  scan->value = {scan->block.data, 0};
  return 0;
}

// The span is both input and output: the block goes in and the value of the first matching header
// comes out. When nothing matches it is left untouched. A given name takes precedence over the id.
int Http_FindHeader(HttpSpan* block, const char* name, int32_t id) {
  int32_t length;
  if (name) {
    length = Str_Length(name);
  } else {
    name = Http_HeaderName(id);
    if (!name) return 0;
    length = Str_Length(name);
  }
  // Names may be passed with their colon, but the scanner's name spans end before it, so it is
  // dropped here before comparing.
  if (length > 0 && name[length - 1] == ':') --length;
  HttpHeaderScan scan;
  Http_InitHeaderScan(&scan, block->data, block->length);
  if (!Http_FindHeaderLine(&scan, name, length)) return 0;
  *block = scan.value;
  return 1;
}

// Reads one item of a list separated by semicolons. For filename="a;b"; size=5 the first call
// gives the name filename with the value a;b, and the second gives size with 5. Empty items
// between semicolons are skipped, and an item without an equals sign comes back with an empty
// value.
int Http_NextParam(TextScan* scan, HttpSpan* name, HttpSpan* value) {
  const char* p = scan->rest;
  int32_t n = scan->rest_length > 0 ? scan->rest_length : 0;
  int32_t i = 0;
  while (i < n && (IsSpace(uint8_t(p[i])) || p[i] == ';')) ++i;
  if (i >= n) {
    scan->rest = p + n;
    scan->rest_length = 0;
    return 0;
  }
  int32_t stop = FindOutsideQuotes(p, i, n, ';');
  const char* item = p + i;
  int32_t length = stop - i;
  const char* eq = static_cast<const char*>(Mem_FindByte(item, '=', length));
  if (!eq) {
    *name = Trimmed(item, length);
    *value = {item + length, 0};
  } else {
    *name = Trimmed(item, int32_t(eq - item));
    HttpSpan v = Trimmed(eq + 1, int32_t(item + length - eq - 1));
    // Only the outer quotes are removed; backslashes inside stay in the value, as it points into
    // the original text. An escape step can jump one past the end, hence the clamp, and an
    // unclosed quote takes everything up to the end of the item.
    if (v.length > 0 && v.data[0] == '"') {
      int32_t close = 1;
      while (close < v.length && v.data[close] != '"') close += v.data[close] == '\\' ? 2 : 1;
      if (close > v.length) close = v.length;
      v = {v.data + 1, close - 1};
    }
    *value = v;
  }
  // The token keeps the raw item, quotes included. The rest starts at the semicolon itself, which
  // the skip loop of the next call steps over.
  scan->token = item;
  scan->token_length = length;
  scan->rest = p + stop;
  scan->rest_length = n - stop;
  return 1;
}

int Http_IsBlankContinuation(uint8_t byte) {
  return IsBlank(byte);
}

// Compacts the text in place with a read and a write position. Write never passes read, so no
// unread byte is overwritten. A line break followed by blanks becomes one space: "A: x", CR LF,
// two blanks, "y" turns into "A: x y". Returns the new length.
int32_t Http_UnfoldHeaderText(char* p, int32_t n) {
  if (!p || n < 1) return n > 0 ? n : 0;
  int32_t read = 0, write = 0;
  bool line_start = true;
  while (read < n) {
    char c = p[read];
    if (c == '\r' || c == '\n') {
      // The break is 2 bytes for CR LF and 1 otherwise, so a kept break is copied exactly as it
      // was.
      int32_t le = (c == '\r' && read + 1 < n && p[read + 1] == '\n') ? 2 : 1;
      if (line_start) {  // the empty line ends the block: the rest stays as it is
        // Whatever follows the empty line may be a body, so it is moved down unchanged. The two
        // ranges can overlap, which calls for a move and not a copy.
        Mem_Move(p + write, p + read, n - read);
        write += n - read;
        read = n;
        break;
      }
      int32_t after = read + le;
      if (after < n && Http_IsBlankContinuation(uint8_t(p[after]))) {
        while (after < n && Http_IsBlankContinuation(uint8_t(p[after]))) ++after;
        p[write++] = ' ';
        read = after;
        continue;
      }
      for (int32_t k = 0; k < le; ++k) p[write++] = p[read++];
      line_start = true;
      continue;
    }
    p[write++] = p[read++];
    line_start = false;
  }
  // The terminator is written only when the text became shorter, as the buffer need not have room
  // for a byte at position n.
  if (write < n) p[write] = 0;
  return write;
}

// Unfolds in place, then shrinks the buffer to the text plus its terminator. The new length is
// stored before the resize, so it is right even when the result is -6. Empty or null input counts
// as nothing to do and gives 0.
int Http_UnfoldHeaders(MemHandle buffer, int32_t* length) {
  if (!buffer || !length || *length < 1) return 0;
  const int32_t n = *length;
  const int32_t write = Http_UnfoldHeaderText(static_cast<char*>(Mem_LockBuffer(buffer)), n);
  Mem_UnlockBuffer(buffer);
  *length = write;
  if (write < n && !Mem_ResizeBuffer(buffer, write + 1)) return -6;
  return 0;
}

// ---- Value parsers ----------------------------------------------------------------------------

int32_t Http_ParseStatusLine(StrBuf block, int32_t* out_offset, int32_t* out_length) {
  if (!block) return -1;
  const char* text = static_cast<const char*>(*block);
  int32_t n = Str_BufLength(block);
  int32_t at = -1;
  // Bytes before the first "HTTP/" are passed over, and the offset tells the caller where the line
  // really begins.
  for (int32_t i = 0; i + 5 <= n; ++i) {
    if (Str_SpanStartsWithCStrNoCase(text + i, n - i, "HTTP/")) {
      at = i;
      break;
    }
  }
  if (at < 0) return -1;
  int32_t end = at;
  while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
  // Offset and length are set before the code is read, so they describe the line even if -1
  // follows because it has no digits. Without any "HTTP/" they stay unwritten.
  if (out_offset) *out_offset = at;
  if (out_length) *out_length = end - at;
  int32_t i = at;
  while (i < end && !IsBlank(uint8_t(text[i]))) ++i;
  while (i < end && IsBlank(uint8_t(text[i]))) ++i;
  if (i >= end) return -1;
  int32_t code = 0, digits = 0;
  // At most three digits are read and anything after them is ignored, so "HTTP/1.1 200 OK" gives
  // 200.
  while (digits < kStatusDigits && i + digits < end && Str_IsDigit(uint8_t(text[i + digits]))) {
    code = code * 10 + (text[i + digits] - '0');
    ++digits;
  }
  return digits > 0 ? code : -1;
}

int32_t Http_ParseCacheControl(const char* value, int32_t length, int32_t* out_max_age,
                               int* out_no_cache, int* out_no_store, int* out_must_revalidate) {
  // The outputs are reset first, so an absent directive reads as -1 for the age and 0 for the
  // flags, whatever the caller had there. Each output may be null.
  if (out_max_age) *out_max_age = -1;
  if (out_no_cache) *out_no_cache = 0;
  if (out_no_store) *out_no_store = 0;
  if (out_must_revalidate) *out_must_revalidate = 0;
  if (!value || length < 1) return 0;
  int32_t count = 0;
  int32_t i = 0;
  while (i <= length) {
    // Commas inside quotes do not split, so no-cache="a, b" stays one directive. A trailing comma
    // gives one last empty item, which is skipped.
    int32_t stop = FindOutsideQuotes(value, i, length, ',');
    HttpSpan d = Trimmed(value + i, stop - i);
    i = stop + 1;
    if (d.length == 0) continue;
    const char* eq = static_cast<const char*>(Mem_FindByte(d.data, '=', d.length));
    HttpSpan name = eq ? Trimmed(d.data, int32_t(eq - d.data)) : d;
    HttpSpan arg = eq ? Trimmed(eq + 1, int32_t(d.data + d.length - eq - 1)) : HttpSpan{d.data, 0};
    if (Str_SpanStartsWithCStrNoCase(d.data, d.length, "max-age")) {
      if (Str_SpanStartsWithCStrNoCase(name.data, name.length, "max-age") && arg.length > 0) {
        // Accepts a quoted number: "60" with its quotes is four bytes, and dropping the first and
        // last leaves 60.
        if (arg.data[0] == '"' && arg.length >= 2) arg = {arg.data + 1, arg.length - 2};
        int32_t seconds = LeadingDecimal(arg.data, arg.length);
        if (seconds >= 0) {
          if (out_max_age) *out_max_age = seconds;
          ++count;
        }
      }
    } else if (Str_SpanStartsWithCStrNoCase(d.data, d.length, "no-cache")) {
      // The name without its argument is compared, so no-cache with a list of header names also
      // sets the plain flag. The listed names are not reported.
      if (Str_SpanEqualsCStrNoCase(name.data, name.length, "no-cache")) {
        if (out_no_cache) *out_no_cache = 1;
        ++count;
      }
    } else if (Str_SpanEqualsCStrNoCase(d.data, d.length, "no-store")) {
      if (out_no_store) *out_no_store = 1;
      ++count;
    } else if (Str_SpanEqualsCStrNoCase(d.data, d.length, "must-revalidate")) {
      if (out_must_revalidate) *out_must_revalidate = 1;
      ++count;
    }
  }
  // Counts the recognized directives, a max-age only if it carries a number: "max-age=60,
  // no-store, x" gives 2. Repeated ones count again, and the last max-age wins.
  return count;
}

// Words are separated by spaces or commas and may come in any order. An output is written only
// when its word is present with a number, so callers must set their defaults beforehand.
void Http_ParseKeepAlive(const char* value, int32_t length, int32_t* out_timeout_ms,
                         int32_t* out_max) {
  if (!value) return;
  int32_t i = 0;
  while (i < length) {
    while (i < length && (IsSpace(uint8_t(value[i])) || value[i] == ',')) ++i;
    int32_t start = i;
    while (i < length && !IsSpace(uint8_t(value[i])) && value[i] != ',') ++i;
    const char* word = value + start;
    int32_t n = i - start;
    if (Str_SpanStartsWithCStrNoCase(word, n, "timeout=")) {
      int32_t seconds = LeadingDecimal(word + 8, n - 8);
      if (seconds >= 0 && out_timeout_ms) {
        // Half a second is taken off the announced time: "timeout=15" gives 14500 ms. The product
        // is formed in 64 bits because a saturated seconds value would overflow 32, and is then
        // limited to INT32_MAX.
        int64_t ms = int64_t(seconds) * 1000 - 500;
        *out_timeout_ms = ms > INT32_MAX ? INT32_MAX : int32_t(ms);
      }
    } else if (Str_SpanStartsWithCStrNoCase(word, n, "maxreq=")) {
      int32_t max = LeadingDecimal(word + 7, n - 7);
      if (max >= 0 && out_max) *out_max = max;
    }
  }
}

int Http_ParseDispositionParams(DispositionParts* parts) {
  const char* p = parts->rest.data;
  int32_t n = parts->rest.length > 0 ? parts->rest.length : 0;
  const char* end = p + n;
  // All spans first become empty at the end of the text, so a parameter that is missing has length
  // 0. The rest is emptied too, because the whole value is consumed in one call.
  parts->type = parts->filename = parts->creation_date = parts->modification_date =
      parts->read_date = parts->size = {end, 0};
  parts->rest = {end, 0};
  if (!p || Trimmed(p, n).length == 0) return 0;
  int32_t semi = FindOutsideQuotes(p, 0, n, ';');
  parts->type = Trimmed(p, semi);
  // The scan begins on the semicolon after the type, which the parameter reader skips. Without a
  // semicolon the length is 0 and the loop ends at once.
  TextScan scan = {p + semi, n - semi, p + semi, 0};
  HttpSpan name, value;
  struct Named {
    const char* name;
    HttpSpan* span;
  };
  const Named named[] = {{"filename", &parts->filename},
                         {"creation-date", &parts->creation_date},
                         {"modification-date", &parts->modification_date},
                         {"read-date", &parts->read_date},
                         {"size", &parts->size}};
  while (Http_NextParam(&scan, &name, &value)) {
    // Unknown parameters are ignored; a repeated one overwrites the earlier span, so the last
    // wins.
    for (const Named& k : named)
      if (Str_SpanEqualsCStrNoCase(name.data, name.length, k.name)) *k.span = value;
  }
  return 1;
}

// On success the value span is replaced by the file name, empty if there is none. On failure it
// keeps the original value and the attachment flag is 0.
int Http_ParseContentDisposition(HttpSpan* value, int* out_attachment) {
  DispositionParts parts = {};
  parts.rest = *value;
  if (out_attachment) *out_attachment = 0;
  if (!Http_ParseDispositionParams(&parts)) return 0;
  if (out_attachment)
    *out_attachment = Str_SpanEqualsCStrNoCase(parts.type.data, parts.type.length, "attachment");
  *value = parts.filename;
  return 1;
}

int Http_ParseMultipartParams(MultipartParams* params) {
  const char* p = params->rest.data;
  int32_t n = params->rest.length > 0 && p ? params->rest.length : 0;
  const char* end = p ? p + n : "";
  params->boundary = params->type = params->start = params->start_info = {end, 0};
  params->rest = {end, 0};
  int32_t semi = FindOutsideQuotes(p, 0, n, ';');
  // This is the media type before the first semicolon and is only checked here. The type field of
  // the result holds the parameter named "type" instead.
  HttpSpan type = Trimmed(p, semi);
  if (!Str_SpanStartsWithCStrNoCase(type.data, type.length, "multipart/")) return 0;
  TextScan scan = {p + semi, n - semi, p + semi, 0};
  HttpSpan name, value;
  while (Http_NextParam(&scan, &name, &value)) {
    if (Str_SpanEqualsCStrNoCase(name.data, name.length, "boundary"))
      params->boundary = value;
    else if (Str_SpanEqualsCStrNoCase(name.data, name.length, "type"))
      params->type = value;
    else if (Str_SpanEqualsCStrNoCase(name.data, name.length, "start"))
      params->start = value;
    else if (Str_SpanEqualsCStrNoCase(name.data, name.length, "start-info"))
      params->start_info = value;
  }
  return 1;
}

// Parses values such as "bytes 0-99/200" into 0, 99 and 200. A "*" for the range or the total
// leaves the matching outputs at -1 and still succeeds, so callers must test for negative values.
// On failure all three are -1, as they are filled only at the end.
int Http_ParseContentRange(const char* value, int32_t length, int32_t* out_first, int32_t* out_last,
                           int32_t* out_total) {
  *out_first = *out_last = *out_total = -1;
  if (!value) return 0;
  HttpSpan v = Trimmed(value, length);
  int32_t space = 0;
  while (space < v.length && v.data[space] != ' ') ++space;
  if (!Str_SpanEqualsCStrNoCase(v.data, space, "bytes") || space >= v.length) return 0;
  const char* rest = v.data + space + 1;
  int32_t rest_length = v.length - space - 1;
  const char* slash = static_cast<const char*>(Mem_FindByte(rest, '/', rest_length));
  if (!slash) return 0;
  HttpSpan range = Trimmed(rest, int32_t(slash - rest));
  HttpSpan total = Trimmed(slash + 1, int32_t(rest + rest_length - slash - 1));
  int32_t t = -1;
  if (!(total.length == 1 && total.data[0] == '*')) {
    if (!WholeDecimal(total.data, total.length, &t) || t < 1) return 0;
  }
  int32_t first = -1, last = -1;
  if (!(range.length == 1 && range.data[0] == '*')) {
    const char* dash = static_cast<const char*>(Mem_FindByte(range.data, '-', range.length));
    if (!dash) return 0;
    // Both ends must be plain digits up to the dash, without blanks around it. The last position
    // is inclusive, so "5-5" is a range of one byte.
    if (!WholeDecimal(range.data, int32_t(dash - range.data), &first)) return 0;
    if (!WholeDecimal(dash + 1, int32_t(range.data + range.length - dash - 1), &last)) return 0;
    if (last < first) return 0;
    if (t >= 1 && last > t) return 0;
  }
  *out_first = first;
  *out_last = last;
  *out_total = t;
  return 1;
}

namespace {

// The value of a header in a block, or an empty span; 1 when found.
int FindValue(HttpSpan block, int32_t id, HttpSpan* out) {
  HttpSpan span = block;
  if (!Http_FindHeader(&span, nullptr, id)) return 0;
  *out = span;
  return 1;
}

}  // namespace

// Checks that a partial response continues the same stored body. Returns 0 when it fits or has no
// Content-Range, -1 when a validator, the header's form or the body length disagrees, and -8 when
// it is well formed but covers another range or total.
int Http_CheckPartialResponse(HttpSpan block, const HttpSpan* etag, const HttpSpan* last_modified,
                              int32_t first, int32_t last, int32_t total, int32_t length) {
  if (!block.data || block.length < 1) return -1;
  HttpSpan found;
  // Validators are compared byte for byte, and only if the caller has one and the response repeats
  // it; an absent header is no mismatch.
  if (etag && FindValue(block, HTTP_HEADER_ETAG, &found) &&
      !Str_SpanEquals(found.data, found.length, etag->data, etag->length))
    return -1;
  if (last_modified && FindValue(block, HTTP_HEADER_LAST_MODIFIED, &found) &&
      !Str_SpanEquals(found.data, found.length, last_modified->data, last_modified->length))
    return -1;
  if (!FindValue(block, HTTP_HEADER_CONTENT_RANGE, &found)) return 0;
  int32_t f, l, t;
  if (!Http_ParseContentRange(found.data, found.length, &f, &l, &t) || f < 0 || l < 0) return -1;
  // Totals are compared only when both are known, as "*" and a negative argument both mean
  // unknown. The start must always match, the end only if one was asked for.
  if (t >= 0 && total >= 0 && t != total) return -8;
  if (f != first || (last >= 0 && l != last)) return -8;
  // The range is inclusive: 100-199 needs a length of 100. The 64-bit sum keeps 0 to INT32_MAX
  // from overflowing.
  if (length >= 0 && int64_t(length) != int64_t(l) - f + 1) return -1;
  return 0;
}

int Http_GetResponseRange(StrBuf block, int32_t status, int32_t full_length, int32_t* out_offset,
                          int32_t* out_length, int32_t* out_total) {
  *out_offset = 0;
  *out_length = full_length;
  *out_total = full_length;
  // The outputs already describe the full body at this point, so they are usable even when -5
  // reports that there is no block or no Content-Range.
  if (!block) return -5;
  HttpSpan found;
  if (!FindValue({static_cast<const char*>(*block), Str_BufLength(block)},
                 HTTP_HEADER_CONTENT_RANGE, &found))
    return -5;
  int32_t f, l, t;
  if (!Http_ParseContentRange(found.data, found.length, &f, &l, &t)) return -8;
  if (f < 0) {
    if (status == 206) return -8;  // a partial response must say which part it is
    return 0;
  }
  *out_offset = f;
  *out_length = l - f + 1;
  *out_total = t;
  return 0;
}

// ---- Addresses, paths, extensions --------------------------------------------------------------

namespace {

// The caller must have checked that the text holds only digits and dots, since the digits are not
// tested here. Parts are read as decimal, leading zeros included, and the output is written only
// once all four are valid.
int ParseIpv4(const char* p, int32_t n, HttpHostAddress* out) {
  uint8_t bytes[kIpv4Parts];
  int32_t part = 0, i = 0;
  while (part < kIpv4Parts) {
    int32_t start = i, value = 0;
    while (i < n && p[i] != '.') {
      value = value * 10 + (p[i] - '0');
      if (value > 255) return 0;  // a part above 255 is no address (never its low 8 bits)
      ++i;
    }
    if (i == start) return 0;
    bytes[part++] = uint8_t(value);
    if (part < kIpv4Parts) {
      if (i >= n) return 0;  // too few parts
      ++i;
    } else if (i < n) {
      return 0;  // too many parts
    }
  }
  Mem_Set(out, 0, int32_t(sizeof *out));
  out->family = 4;
  Mem_Copy(out->bytes, bytes, kIpv4Parts);
  return 1;
}

int ParseIpv6(const char* p, int32_t n, HttpHostAddress* out) {
  // Brackets, as used around IPv6 hosts in URLs, are removed only as a pair; a single one fails
  // the character check below.
  if (n >= 2 && p[0] == '[' && p[n - 1] == ']') {
    ++p;
    n -= 2;
  }
  if (n < 1) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (!Str_IsHexDigit(uint8_t(p[i])) && p[i] != ':') return 0;
  uint16_t groups[kIpv6Groups];
  // The gap is the number of groups read before "::", or -1 without one. The groups themselves are
  // collected without the zeros it stands for.
  int32_t count = 0, gap = -1, i = 0;
  if (n >= 2 && p[0] == ':' && p[1] == ':') {
    gap = 0;
    i = 2;
  } else if (p[0] == ':') {
    return 0;
  }
  while (i < n) {
    int32_t start = i;
    uint32_t v = 0;
    while (i < n && p[i] != ':') {
      if (i - start >= kIpv6GroupDigits) return 0;
      v = v * 16 + uint32_t(Num_DigitValue(uint8_t(p[i])));
      ++i;
    }
    if (i == start) return 0;
    if (count >= kIpv6Groups) return 0;
    groups[count++] = uint16_t(v);
    if (i >= n) break;
    ++i;  // the ":"
    if (i < n && p[i] == ':') {
      if (gap >= 0) return 0;  // one "::" at most
      gap = count;
      ++i;
    } else if (i >= n) {
      return 0;  // a single trailing ":"
    }
  }
  uint8_t bytes[16] = {};
  if (count == kIpv6Groups && gap < 0) {
    for (int32_t g = 0; g < count; ++g) {
      bytes[2 * g] = uint8_t(groups[g] >> 8);
      bytes[2 * g + 1] = uint8_t(groups[g]);
    }
  } else if (gap >= 0 && count >= 1 && count < kIpv6Groups) {
    for (int32_t g = 0; g < gap; ++g) {
      bytes[2 * g] = uint8_t(groups[g] >> 8);
      bytes[2 * g + 1] = uint8_t(groups[g]);
    }
    int32_t tail = count - gap;
    for (int32_t g = 0; g < tail; ++g) {
      int32_t to = kIpv6Groups - tail + g;
      bytes[2 * to] = uint8_t(groups[gap + g] >> 8);
      bytes[2 * to + 1] = uint8_t(groups[gap + g]);
    }
  } else {
    return 0;
  }
  out->family = 6;
  Mem_Copy(out->bytes, bytes, 16);
  return 1;
}

}  // namespace

int Http_ParseIpAddress(const char* text, int32_t length, HttpHostAddress* out) {
  if (!text || length < 1) return 0;
  bool digits_and_dots = true, dot = false;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '.')
      dot = true;
    else if (!Str_IsDigit(uint8_t(text[i])))
      digits_and_dots = false;
  }
  // Text of digits and dots is only ever tried as IPv4, and a bare number is refused. Other text
  // goes to the IPv6 parser, where a host name like "face" passes the hex check but fails for
  // having one group and no "::".
  if (digits_and_dots) return dot ? ParseIpv4(text, length, out) : 0;
  return ParseIpv6(text, length, out);
}

int Http_ComparePaths(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  // The null cases come before the lengths: two null paths are equal, and a null one against any
  // other, even an empty one, gives 3.
  if (!a) return b ? 3 : 0;
  if (!b) return 3;
  if (a_length <= 0) return b_length <= 0 ? 0 : 1;
  if (b_length <= 0) return 2;
  if (a_length == b_length) return Mem_Compare(a, b, a_length) == 0 ? 0 : 3;
  if (a_length < b_length) {
    if (b[a_length - 1] == '/' && Mem_Compare(a, b, a_length) == 0)
      return b_length == a_length + 1 ? 0 : 1;
    return 3;
  }
  if (a[b_length - 1] == '/' && Mem_Compare(a, b, b_length) == 0)
    return a_length == b_length + 1 ? 0 : 2;
  return 3;
}

int Mime_MatchExtensionList(const char* name, int32_t length, const char* list) {
  // An empty or null list sets no restriction, so it matches before the name is looked at, even a
  // null name.
  if (!list || !*list) return 1;
  if (!name || length < 1) return 0;
  const char* dot = nullptr;
  // Searching from the end picks the last extension: "a.tar.gz" is matched by "gz", not by "tar".
  for (int32_t i = length - 1; i >= 0; --i) {
    if (name[i] == '.') {
      dot = name + i;
      break;
    }
  }
  if (!dot) return 0;
  const char* ext = dot + 1;
  int32_t ext_length = int32_t(name + length - ext);
  const char* w = list;
  for (;;) {
    while (*w && (uint8_t(*w) <= ' ' || *w == ',' || *w == 0x7F)) ++w;
    if (!*w) return 0;
    const char* start = w;
    while (*w && !(uint8_t(*w) <= ' ' || *w == ',' || *w == 0x7F)) ++w;
    // The whole word must equal the extension, ignoring case, so list entries are written without
    // a dot. Both are compared by length, since neither needs to be terminated.
    if (Str_SpanEqualsNoCase(start, int32_t(w - start), ext, ext_length)) return 1;
  }
}
