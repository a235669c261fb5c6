// The cookie export text and its import.
#include "net/cookie_export.h"

#include <cstring>

#include "base/mem.h"
#include "base/time.h"

namespace {

// Writes a jar's persistent, unexpired cookies as tab-separated lines and reads such lines back
// into a jar. Cookie_ExportJar walks the list from its oldest record and appends to one buffer;
// Cookie_ImportJar cuts the text at line feeds and hands the pieces to ImportLine, which passes a
// ParsedCookie to Cookie_Store. Because the export starts at the oldest record and the store step
// appends, an import rebuilds the same order of use. Both directions read the clock once, so a
// single moment decides expiry for the whole run.
constexpr char kExpiryFormat[] = "%d %b %Y %H:%M:%S GMT";
constexpr int32_t kFields = 5;  // tab-ended fields before the value

// Null means the time is unknown; the export then skips its expiry test. The result points at
// storage, which must outlive it.
const TimeValue* Now(const CookieJar* jar, TimeValue* storage) {
  const int known = jar->clock ? jar->clock(storage) : Time_Now(storage);
  return known ? storage : nullptr;
}

const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

// The decimal number of the whole span, or -1.
int64_t Decimal(CookieSpan s) {
  // At most nine digits keep the result at or below 999999999, so the later cast to uint32_t loses
  // nothing. A sign or blank is refused, while "007" gives 7.
  if (s.length < 1 || s.length > 9) return -1;
  int64_t value = 0;
  for (int32_t i = 0; i < s.length; ++i) {
    if (s.text[i] < '0' || s.text[i] > '9') return -1;
    value = value * 10 + (s.text[i] - '0');
  }
  return value;
}

enum class Line { kStored, kMalformed, kNoMemory };

// One line (without its line feed) into the jar.
Line ImportLine(CookieJar* jar, const char* line, int32_t length, const TimeValue* now) {
  // A CR would end a header line and a NUL would cut the text: such a
  // cookie could never be sent as it was stored.
  if (std::memchr(line, '\r', size_t(length)) || std::memchr(line, '\0', size_t(length)))
    return Line::kMalformed;
  CookieSpan field[kFields];
  const char* at = line;
  const char* end = line + length;
  // After the fifth tab, at stands on the first byte of the value, so further tabs belong to the
  // value.
  for (CookieSpan& f : field) {
    const char* tab = static_cast<const char*>(std::memchr(at, '\t', size_t(end - at)));
    if (!tab) return Line::kMalformed;
    f = {at, int32_t(tab - at)};
    at = tab + 1;
  }
  const CookieSpan& domain = field[0];
  const CookieSpan& path = field[1];
  const int64_t flags = Decimal(field[2]);
  if (domain.length == 0 || flags < 0) return Line::kMalformed;
  ParsedCookie cookie = {};
  if (!Time_Parse(field[3].text, field[3].length, TIME_PARSE_DEFAULT_UTC, &cookie.expiry))
    return Line::kMalformed;
  // Bits outside these five are dropped before the record sees them.
  cookie.flags = uint32_t(flags) & (COOKIE_PERSISTENT | COOKIE_SECURE | COOKIE_HAS_DOMAIN |
                                    COOKIE_HAS_PATH | COOKIE_VERSION_1);
  // Host and domain get the same span because Cookie_Store picks one or the other by
  // COOKIE_HAS_DOMAIN; the record ends up with this domain either way. The two path fields work
  // alike: without COOKIE_HAS_PATH the store step cuts after the last slash, which leaves an
  // exported "/docs/" as it is.
  cookie.host = domain;
  cookie.domain = domain;
  cookie.path = path;
  cookie.cookie_path = path;
  cookie.name = field[4];
  cookie.value = {at, int32_t(end - at)};
  // Too large, expired or evicted by the limits: the store step decides;
  // only running out of memory ends the import.
  return Cookie_Store(jar, &cookie, now) == COOKIE_NO_MEMORY ? Line::kNoMemory : Line::kStored;
}

}  // namespace

StrBuf Cookie_ExportJar(CookieJar* jar, int32_t* out_length) {
  if (out_length) *out_length = 0;
  StrBuf text = Str_BufFromCStr("");
  // A null jar gives the empty buffer, so null stays the sign of a failure.
  if (!text || !jar) return text;
  TimeValue clock;
  const TimeValue* now = Now(jar, &clock);
  StrBuilder b;
  Str_BuilderBegin(text, &b);
  bool ok = true;
  for (const CookieRecord* r = jar->oldest; r && ok; r = r->next) {
    if (!(r->flags & COOKIE_PERSISTENT)) continue;
    // A cookie that expires at this very moment is left out, in line with the store step, which
    // counts it as expired.
    if (now && !Time_Compare(&r->expiry, now, TIME_GREATER)) continue;
    TimeFields fields;
    Time_ToFields(&r->expiry, &fields);
    char expiry[64];
    const int32_t n = Time_Format(expiry, sizeof expiry, kExpiryFormat, &fields);
    // The chain stops at the first append that fails, and ok then ends the loop.
    ok = n > 0 && Str_BuilderAppendBytes(text, &b, Text(r->domain), r->domain_length) &&
         Str_BuilderAppendChar(text, &b, '\t') &&
         Str_BuilderAppendBytes(text, &b, Text(r->path), r->path_length) &&
         Str_BuilderAppendChar(text, &b, '\t') &&
         Str_BuilderAppendInt(text, &b, int32_t(r->flags)) &&
         Str_BuilderAppendChar(text, &b, '\t') && Str_BuilderAppendBytes(text, &b, expiry, n) &&
         Str_BuilderAppendChar(text, &b, '\t') &&
         Str_BuilderAppendBytes(text, &b, Text(r->name), r->name_length) &&
         Str_BuilderAppendChar(text, &b, '\t') &&
         Str_BuilderAppendBytes(text, &b, Text(r->value), r->value_length) &&
         Str_BuilderAppendChar(text, &b, '\n');
  }
  // The builder is closed on failure too, before its buffer is freed.
  const int32_t length = Str_BuilderEnd(text, &b);
  if (!ok) {
    Mem_FreeBuffer(text);
    return nullptr;
  }
  if (out_length) *out_length = length;
  return text;
}

int Cookie_ImportJar(CookieJar* jar, const char* text, int32_t length) {
  if (length <= 0) return 1;
  if (!jar || !text) return 0;
  TimeValue clock;
  const TimeValue* now = Now(jar, &clock);
  int whole = 1;
  const char* at = text;
  const char* end = text + length;
  // A final line feed leaves at equal to end, so no empty last line is read. An empty line in
  // between has no tab and counts as malformed.
  while (at < end) {
    const char* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
    const char* line_end = feed ? feed : end;
    switch (ImportLine(jar, at, int32_t(line_end - at), now)) {
      case Line::kStored:
        break;
      case Line::kMalformed:
        whole = 0;
        break;
      case Line::kNoMemory:
        // Cookies stored from earlier lines stay in the jar.
        return 0;
    }
    at = feed ? feed + 1 : end;
  }
  return whole;
}
