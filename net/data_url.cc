/*
 * Serves a load from the text of its own URL. Opening parses the URL, gives the job a header block
 * with the content type and keeps the encoding and the offset of the data; the first poll then
 * decodes the data into the job's body, and later polls report the outcome. The done flag joins
 * the two steps: a failed open leaves it at 1, so poll does not decode a URL that was not parsed.
 * The decoder can count or write, and poll uses both to fit the buffer it is offered.
 */
#include "net/data_url.h"

#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/strings.h"
#include "net/http_codec.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

namespace {

constexpr char kDefaultType[] = "text/plain;charset=US-ASCII";
constexpr char kBase64[] = ";base64";
constexpr int32_t kBase64Length = int32_t(sizeof kBase64) - 1;

bool IsSpaceOrControl(uint8_t c) { return c <= 0x20 || c == 0x7F; }

bool StartsNoCase(const char* p, const char* end, const char* word, int32_t length) {
  return end - p >= length && Str_SpanStartsWithNoCase(p, int32_t(end - p), word, length);
}

// Stops at the first byte found in set, or at end. A NUL byte stops it too, because strchr also
// matches the terminator of set.
const char* FindAny(const char* p, const char* end, const char* set) {
  while (p < end && !std::strchr(set, *p)) ++p;
  return p;
}

// Per-load state.
struct DataUrlState {
  SchemeHandler* handler;
  int32_t done;        // 1 once the body is produced or the open failed
  int32_t encoding;    // DATA_URL_*
  StrAtom url;         // one reference
  int32_t data_offset; // of the data span in the URL text
  MemHandle self;
};

intptr_t DataOpen(SchemeHandler* handler, LoadJob* job, uint32_t) {
  auto* s = Load_NewRecord<DataUrlState>();
  if (!s) return 0;
  s->handler = handler;
  // Set before anything can fail, so that the early returns below leave a state that poll reports
  // as failed; it is cleared once the header block is in place.
  s->done = 1;
  s->url = Str_AtomAddRef(job->url);
  if (!s->url) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return reinterpret_cast<intptr_t>(s);
  }
  const char* text = Str_AtomText(s->url);
  DataUrlParts parts;
  int32_t encoding = DATA_URL_PERCENT;
  if (!Url_ParseDataUrl(text, Str_AtomLength(s->url), &parts, &encoding)) {
    Load_SetJobError(job, LOAD_ERR_DATA_URL_MALFORMED);
    return reinterpret_cast<intptr_t>(s);
  }
  s->encoding = encoding;
  // Kept as an offset: poll rebuilds the span from the atom's text, which the reference taken
  // above keeps alive.
  s->data_offset = int32_t(parts.data.text - text);
  // The media type and its parameters exactly as written.
  const char* type = parts.media_type.length ? parts.media_type.text : kDefaultType;
  // The parameters directly follow the media type, so one span covers both. For
  // "data:text/html;charset=utf-8;base64,QQ==" it is 9 + 14 = 23 bytes, and the base64 marker
  // stays out of the header.
  const int32_t type_length = parts.media_type.length
                                  ? int32_t(parts.parameters.text + parts.parameters.length - type)
                                  : int32_t(sizeof kDefaultType) - 1;
  constexpr char kName[] = "Content-Type:";
  constexpr int32_t kNameLength = int32_t(sizeof kName) - 1;
  const int32_t size = kNameLength + type_length + 4;
  char* block = static_cast<char*>(Mem_Alloc(size));
  int ok = block != nullptr;
  if (ok) {
    std::memcpy(block, kName, size_t(kNameLength));
    std::memcpy(block + kNameLength, type, size_t(type_length));
    std::memcpy(block + kNameLength + type_length, "\r\n\r\n", 4);
    ok = Load_SetHeaderBlock(job, block, size);
    Mem_Free(block);
  }
  if (!ok) {
    Load_SetJobError(job, LOAD_ERR_NO_MEMORY);
    return reinterpret_cast<intptr_t>(s);
  }
  s->done = 0;
  return reinterpret_cast<intptr_t>(s);
}

void DataClose(intptr_t state, LoadJob*, SchemeHandler*) {
  auto* s = reinterpret_cast<DataUrlState*>(state);
  if (s->url) Str_AtomRelease(s->url);
  Load_FreeRecord(s);
}

// Closes a body write still open, with nothing more committed, before reporting the failure. A
// code of 0 leaves the job's error as it stands.
int32_t Failed(LoadJob* job, int32_t code) {
  if (job->flags & JOB_WRITE_OPEN) {
    Load_CommitBodyWrite(job, 0);
    Load_EndBodyWrite(job);
  }
  if (code) Load_SetJobError(job, code);
  return POLL_FAILED;
}

int32_t DataPoll(intptr_t state, LoadJob* job, int32_t* out_next) {
  auto* s = reinterpret_cast<DataUrlState*>(state);
  *out_next = LOAD_IDLE_MS;
  if (s->done) return (job->flags & JOB_FAILED) || job->error ? POLL_FAILED : POLL_FINISHED;
  // Set before decoding, so a further poll cannot produce the body twice, whichever way this one
  // ends.
  s->done = 1;
  const char* text = Str_AtomText(s->url);
  DataUrlParts parts = {};
  parts.data = {text + s->data_offset, Str_AtomLength(s->url) - s->data_offset};
  const int32_t n = parts.data.length;
  Load_BeginBodyWrite(job, -1);
  // An upper estimate that avoids a counting pass: base64 makes at most 3 bytes from 4 characters,
  // with a partial group rounded up (10 characters give 9), and percent-decoding never lengthens
  // the text.
  int32_t wanted = s->encoding == DATA_URL_BASE64 ? (n / 4 + (n % 4 ? 1 : 0)) * 3 : n;
  if (wanted < 1) wanted = 1;
  int32_t space = 0;
  char* at = Load_GetBodyWriteSpace(job, wanted, &space);
  if (at && space < wanted) {
    // The estimate was too much for the buffer offered: ask for the exact size.
    Load_CommitBodyWrite(job, 0);
    wanted = Load_DecodeDataUrl(&parts, s->encoding, nullptr, 0);
    at = Load_GetBodyWriteSpace(job, wanted > 0 ? wanted : 1, &space);
    if (at && space < wanted) return Failed(job, LOAD_ERR_NO_MEMORY);
  }
  if (!at) return Failed(job, LOAD_ERR_NO_MEMORY);
  // Gets here only when the exact count was not positive and the buffer offered no room either.
  if (space <= 0) return Failed(job, 0);
  const int32_t made = Load_DecodeDataUrl(&parts, s->encoding, at, space);
  // "data:," is well formed and opens normally; its empty data fails here.
  if (made <= 0) return Failed(job, LOAD_ERR_DATA_URL_EMPTY);
  Load_CommitBodyWrite(job, made);
  Load_EndBodyWrite(job);
  job->state = JOB_STATE_NO_NETWORK;
  return POLL_FINISHED;
}

}  // namespace

int Url_ParseDataUrl(const char* text, int32_t length, DataUrlParts* out, int32_t* out_encoding) {
  *out = DataUrlParts{};
  *out_encoding = DATA_URL_PERCENT;
  if (!text || length < 5) return 0;
  const char* end = text + length;
  const char* colon = static_cast<const char*>(std::memchr(text, ':', size_t(length)));
  // The first colon must be the fifth byte; the scheme's case does not matter.
  if (!colon || colon - text != 4 || !StartsNoCase(text, end, "data:", 5)) return 0;
  const char* p = colon + 1;
  if (p >= end) return 0;
  out->scheme = {text, 5};
  out->media_type = {p, 0};
  out->parameters = {p, 0};
  if (*p != ',' && *p != ';') {
    const char* stop = FindAny(p, end, ";,");
    if (stop >= end) return 0;
    out->media_type = {p, int32_t(stop - p)};
    p = stop;
    const char* params = p;
    // p stands on a ";" or a "," each time round.
    while (p < end && *p != ',') {
      if (StartsNoCase(p, end, kBase64, kBase64Length)) {
        // The marker, unless it is a parameter named "base64".
        const char* q = p + kBase64Length;
        while (q < end && IsSpaceOrControl(uint8_t(*q))) ++q;
        // Stopping here leaves p on the marker for the check after the loop, which wants a comma
        // right behind it: ";base64x," is therefore malformed.
        if (!(q < end && *q == '=' && end - q >= 2)) break;
      }
      ++p;
      while (p < end && IsSpaceOrControl(uint8_t(*p))) ++p;
      p = FindAny(p, end, " \t\r=;,");
      // The value ends at a blank, ";" or ",". Quotes have no special meaning, so a comma inside a
      // quoted value already starts the data.
      if (p < end && *p == '=') p = FindAny(p + 1, end, ", \t\r;");
      p = FindAny(p, end, ",;");
    }
    out->parameters = {params, int32_t(p - params)};
    if (p >= end) return 0;
  }
  // A comma reached without the marker means percent-encoding, the default set at the top. A ";"
  // here must begin the marker, even when the media type is empty.
  if (*p == ',') {
    out->data = {p + 1, int32_t(end - p - 1)};
    return 1;
  }
  // ";base64," and nothing else.
  if (!StartsNoCase(p, end, kBase64, kBase64Length) || p + kBase64Length >= end ||
      p[kBase64Length] != ',')
    return 0;
  *out_encoding = DATA_URL_BASE64;
  p += kBase64Length + 1;
  out->data = {p, int32_t(end - p)};
  return 1;
}

// The first separator found decides for the whole data: "QUJD%20REVG" gives "%20". Other escapes
// are passed over.
const char* Load_DataUrlSeparator(const char* data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (c == '\r') return i + 1 < length && data[i + 1] == '\n' ? "\r\n" : "\n";
    if (c == '\n') return "\n";
    if (c == ' ') return " ";
    if (c == '%' && i + 2 < length && data[i + 1] == '2' && data[i + 2] == '0') return "%20";
  }
  return "";
}

int32_t Load_DecodeDataUrl(const DataUrlParts* parts, int32_t encoding, char* out,
                           int32_t capacity) {
  const char* data = parts->data.text;
  const int32_t n = parts->data.length;
  if (n <= 0) return 0;
  if (encoding == DATA_URL_BASE64) {
    return Http_Base64Decode(data, n, reinterpret_cast<uint8_t*>(out), out ? capacity : 0,
                             Load_DataUrlSeparator(data, n), nullptr);
  }
  if (!out) {
    // Every complete escape makes one byte of three.
    int32_t count = 0;
    // "a%20b" counts 3. An incomplete escape such as a final "%2" counts byte by byte as plain
    // text.
    for (int32_t i = 0; i < n; ++i, ++count) {
      if (data[i] == '%' && i + 2 < n && Str_IsHexDigit(uint8_t(data[i + 1])) &&
          Str_IsHexDigit(uint8_t(data[i + 2])))
        i += 2;
    }
    return count;
  }
  // One byte at a time, so that a small buffer is never overrun.
  int32_t made = 0;
  for (int32_t i = 0; i < n && made < capacity; ++made) {
    // The same test as in the counting pass; the two must stay alike, or the exact size poll asks
    // for would not match what is written here.
    const bool escape = data[i] == '%' && i + 2 < n && Str_IsHexDigit(uint8_t(data[i + 1])) &&
                        Str_IsHexDigit(uint8_t(data[i + 2]));
    const int32_t step = escape ? 3 : 1;
    Url_Unescape(out + made, data + i, step);
    i += step;
  }
  return made;
}

int Load_InitDataUrlHandler(SchemeHandler* handler, intptr_t context, intptr_t registry) {
  // Runs before the slots are filled, so that nothing it sets can overwrite them.
  Load_InitHandlerRecord(handler, context, registry);
  handler->open = DataOpen;
  handler->close = DataClose;
  handler->poll = DataPoll;
  return 1;
}
