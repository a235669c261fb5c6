// Set-Cookie parsing, the acceptance checks, the jar's list and the Cookie
// header.
#include "net/cookie_jar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "net/url.h"

namespace {

#include "net/public_suffixes.inc"

// Parses Set-Cookie text, decides which cookies to accept, keeps them in a doubly linked list and
// builds the Cookie header from it. Cookie_StoreFromHeader runs Cookie_ParseNext, Cookie_Validate
// and Cookie_Store in turn; the parsed spans refer to the caller's text until the store step makes
// buffers that the record owns. The list runs from least to most recently used: storing appends,
// sending moves records to the end, and eviction starts at the oldest. The jar's count and
// total_bytes must change together with the list, and Cookie_InitJar has to come first.
enum : int32_t {
  kDefaultMaxCookies = 1000,
  kDefaultMaxPerDomain = 10,
  kDefaultMaxSize = 4096,
};

// Parser states (the numbers are the machine's own).
enum ParseState : int {
  kStateName = 0,
  kStateAttribute = 1,
  kStateValue = 2,
  // Separate from kStateValue because a comma inside a date must not end the cookie.
  kStateExpires = 3,
  kStateQuoted = 4,
};

// kEnd stands for the end of the text and also for a last ";" followed only by blanks.
enum Delimiter : int { kQuote, kEquals, kSemicolon, kComma, kEnd };

// The attribute whose value is being read.
enum Attribute : int {
  kAttrCookieValue,
  kAttrComment,
  kAttrDomain,
  kAttrExpires,
  kAttrMaxAge,
  kAttrPath,
  kAttrSecure,
  kAttrVersion,
  kAttrOther,
};

// CR and LF count as blanks, so they vanish around a token; those inside one remain for
// HasLineBreak to find.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Changes ASCII letters only and does not depend on the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Reads n bytes from both sides, so the caller must have compared the lengths first.
bool EqualNoCase(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool SpanIs(CookieSpan s, const char* word) {
  int32_t n = int32_t(std::strlen(word));
  return s.length == n && EqualNoCase(s.text, word, n);
}

// An all-blank range gives a zero-length span that sits at end, not at begin.
CookieSpan Trim(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return {begin, int32_t(end - begin)};
}

// Removes one pair of quotes and keeps blanks inside it. The length test stops a lone quote from
// serving as both opening and closing mark.
CookieSpan Unquote(CookieSpan s) {
  s = Trim(s.text, s.text + s.length);
  if (s.length >= 2 && s.text[0] == '"' && s.text[s.length - 1] == '"') {
    return {s.text + 1, s.length - 2};
  }
  return s;
}

// Reading position within one cookie. Cookie_ParseNext makes a new one per call, so the comma rule
// starts switched off for the next cookie.
struct Tokenizer {
  const char* at;  // next byte to read
  const char* end;
  bool comma;             // the comma is a delimiter (after "version")
  const char* token_end;  // end of the last token, blanks trimmed
  CookieSpan token;
};

// Reads up to the next delimiter and leaves at just behind it. The token itself is trimmed, but
// callers mostly need token_end, since a name or value may stretch over several tokens.
Delimiter NextToken(Tokenizer* t) {
  const char* p = t->at;
  while (p < t->end && *p != '"' && *p != '=' && *p != ';' && !(t->comma && *p == ',')) ++p;
  t->token = Trim(t->at, p);
  t->token_end = t->token.text + t->token.length;
  if (t->token.length == 0) t->token_end = p;
  if (p == t->end) {
    t->at = p;
    return kEnd;
  }
  t->at = p + 1;
  switch (*p) {
    case '"':
      return kQuote;
    case '=':
      return kEquals;
    case ',':
      return kComma;
    default: {
      // For "a=b; " the ";" is reported as kEnd, so no empty attribute follows b.
      const char* rest = t->at;
      while (rest < t->end && IsBlank(*rest)) ++rest;
      return rest == t->end ? kEnd : kSemicolon;  // a final ";" ends the text
    }
  }
}

// Names outside the table map to kAttrOther, whose value is read and then dropped by StoreValue.
Attribute AttributeOf(CookieSpan name) {
  static const struct {
    const char* name;
    Attribute attribute;
  } kNames[] = {{"comment", kAttrComment}, {"domain", kAttrDomain}, {"expires", kAttrExpires},
                {"max-age", kAttrMaxAge},  {"path", kAttrPath},     {"secure", kAttrSecure},
                {"version", kAttrVersion}};
  for (const auto& entry : kNames) {
    if (SpanIs(name, entry.name)) return entry.attribute;
  }
  return kAttrOther;
}

// The longest lifetime a max-age gives (about 68 years): a longer one is
// cut to it, so that a server's "for ever" of many digits keeps the cookie
// and its expiry stays a date the store writes and reads back.
constexpr int64_t kMaxAgeLimit = 0x7FFFFFFF;

// Reads a max-age value: seconds (at most kMaxAgeLimit), or -1 when empty,
// not decimal or below 1.
int64_t MaxAgeSeconds(CookieSpan s) {
  s = Unquote(s);
  if (s.length == 0) return -1;
  int64_t n = 0;
  for (int32_t i = 0; i < s.length; ++i) {
    if (s.text[i] < '0' || s.text[i] > '9') return -1;
    // Cutting after each digit keeps the product within 21474836479, far inside int64_t, however
    // many digits follow.
    n = std::min(n * 10 + (s.text[i] - '0'), kMaxAgeLimit);
  }
  return n < 1 ? -1 : n;
}

// Files one finished value under its attribute. Repeated attributes overwrite earlier ones, and
// max-age and expires share the expiry field, so the later of the two in the text wins. The
// cookie's own value keeps its quotes, whereas the attribute values lose theirs.
void StoreValue(ParsedCookie* c, Attribute attribute, CookieSpan value, const TimeValue* now) {
  switch (attribute) {
    case kAttrCookieValue:
      c->value = value;
      break;
    case kAttrComment:
      c->comment = Unquote(value);
      break;
    case kAttrDomain:
      c->domain = Unquote(value);
      // Set even for an empty domain, which Cookie_Validate then refuses.
      c->flags |= COOKIE_HAS_DOMAIN;
      break;
    case kAttrPath:
      c->cookie_path = Unquote(value);
      c->flags |= COOKIE_HAS_PATH;
      break;
    case kAttrMaxAge:
      // A max-age is relative, so without a known time it is ignored and the cookie's persistence
      // stays as it was.
      if (now) {
        c->expiry = *now;
        // For "0" or a malformed number this adds -1, which puts the expiry one second in the
        // past; Cookie_Store then treats the cookie as a deletion.
        Time_AddSeconds(&c->expiry, MaxAgeSeconds(value));
        c->flags |= COOKIE_PERSISTENT;
      }
      break;
    case kAttrVersion: {
      CookieSpan v = Unquote(value);
      if (v.length == 1 && v.text[0] == '1') {
        c->flags |= COOKIE_VERSION_1;
      } else {
        c->flags &= ~uint32_t(COOKIE_VERSION_1);
      }
      break;
    }
    case kAttrExpires: {
      CookieSpan v = Unquote(value);
      if (Time_Parse(v.text, v.length, TIME_PARSE_DEFAULT_UTC, &c->expiry)) {
        c->flags |= COOKIE_PERSISTENT;
      } else {
        // An unreadable date makes a session cookie, even when an earlier max-age had set the
        // flag.
        c->flags &= ~uint32_t(COOKIE_PERSISTENT);
      }
      break;
    }
    // The secure flag is set from the name alone in Cookie_ParseNext, so a value given to it
    // changes nothing.
    case kAttrSecure:
    case kAttrOther:
      break;
  }
}

// Gives the least number of labels a cookie domain must have, judged by its last two. An all-digit
// last label suggests an IPv4 address and needs four, so "2.3.4" is too short.
int LabelsNeeded(CookieSpan last, CookieSpan second) {
  bool number = last.length > 0;
  for (int32_t i = 0; i < last.length; ++i)
    number = number && last.text[i] >= '0' && last.text[i] <= '9';
  if (number) return 4;
  static const char* const kTwo[] = {"com", "net", "org", "info", "biz",  "gov",
                                     "edu", "int", "mil", "coop", "aero", "museum"};
  static const char* const kThree[] = {"name", "pro", "ai", "au", "bd", "bh", "ck", "eg", "et",
                                       "fk",   "il",  "in", "kh", "kr", "mk", "mt", "na", "np",
                                       "nz",   "pg",  "pk", "qa", "sa", "sb", "sg", "sv", "ua",
                                       "ug",   "uk",  "uy", "vn", "za", "zw"};
  for (const char* word : kTwo) {
    if (SpanIs(last, word)) return 2;
  }
  for (const char* word : kThree) {
    if (SpanIs(last, word)) return 3;
  }
  // For endings in neither list the second label decides: "example.de" passes with two, but
  // "co.jp" has a short second label and needs three.
  return second.length > 2 ? 2 : 3;
}

// NUL is included because ImportLine rejects lines that hold a CR or NUL; refusing them here keeps
// such cookies from being exported as unreadable lines.
bool HasLineBreak(CookieSpan s) {
  for (int32_t i = 0; i < s.length; ++i) {
    if (s.text[i] == '\r' || s.text[i] == '\n' || s.text[i] == '\0') return true;
  }
  return false;
}

// Binary search for an exact entry, so the table must stay sorted in the byte order of strncmp.
bool FindRule(const char* rule, int32_t length) {
  size_t lo = 0, hi = sizeof kPublicSuffixes / sizeof kPublicSuffixes[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const char* entry = kPublicSuffixes[mid];
    int c = std::strncmp(entry, rule, size_t(length));
    // An entry that merely begins with the rule sorts after it: looking for "co", the entry "com"
    // compares equal over two bytes, and this sends the search to the lower half.
    if (c == 0 && entry[length] != '\0') c = 1;
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

// With an unknown time nothing expires. Session cookies do not expire here either, and an expiry
// equal to now already counts as past.
bool IsExpired(const CookieRecord* r, const TimeValue* now) {
  return now && (r->flags & COOKIE_PERSISTENT) && Time_Compare(&r->expiry, now, TIME_LESS_EQUAL);
}

// A missing neighbour means r is at that end of the list, so the jar's own end pointer is moved
// instead. The counters are left alone, which lets Cookie_BuildHeader use this to reorder records.
void Unlink(CookieJar* jar, CookieRecord* r) {
  (r->previous ? r->previous->next : jar->oldest) = r->next;
  (r->next ? r->next->previous : jar->newest) = r->previous;
  r->previous = r->next = nullptr;
}

void Append(CookieJar* jar, CookieRecord* r) {
  r->previous = jar->newest;
  r->next = nullptr;
  (jar->newest ? jar->newest->next : jar->oldest) = r;
  jar->newest = r;
}

// Frees r, so a caller walking the list must read r->next beforehand. The bytes subtracted are
// name plus value, the same sum Cookie_Store adds.
void Remove(CookieJar* jar, CookieRecord* r) {
  Unlink(jar, r);
  jar->total_bytes -= r->name_length + r->value_length;
  jar->count--;
  jar->changes++;
  Mem_FreeBuffer(r->name);
  Mem_FreeBuffer(r->value);
  Mem_FreeBuffer(r->domain);
  Mem_FreeBuffer(r->path);
  Mem_Free(r);
}

// Makes room for extra more bytes. With a limit of 100, 90 bytes held and 20 to come, the oldest
// records go until at most 80 remain; a negative limit means none is set.
void TrimToBytes(CookieJar* jar, int32_t extra) {
  if (jar->max_total_bytes < 0) return;
  while (jar->oldest && jar->total_bytes + extra > jar->max_total_bytes) Remove(jar, jar->oldest);
}

// Null tells callers that the time is unknown, which switches off the expiry tests. The result
// points at storage.
const TimeValue* ReadClock(const CookieJar* jar, TimeValue* storage) {
  int known = jar->clock ? jar->clock(storage) : Time_Now(storage);
  return known ? storage : nullptr;
}

const char* Text(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}

}  // namespace

void Cookie_InitJar(CookieJar* jar, int32_t max_cookies, int32_t max_per_domain, int32_t max_size) {
  // Overwrites the list pointers without freeing records, so a jar in use must go through
  // Cookie_ClearJar first.
  std::memset(jar, 0, sizeof *jar);
  jar->mode = COOKIE_ASK;
  jar->max_total_bytes = -1;
  Cookie_SetLimits(jar, max_cookies, max_per_domain, max_size);
}

// Zero or a negative number selects the default. Nothing is evicted here; the new limits first
// apply when Cookie_Store adds a cookie.
void Cookie_SetLimits(CookieJar* jar, int32_t max_cookies, int32_t max_per_domain,
                      int32_t max_size) {
  jar->max_cookies = max_cookies > 0 ? max_cookies : kDefaultMaxCookies;
  jar->max_per_domain = max_per_domain > 0 ? max_per_domain : kDefaultMaxPerDomain;
  jar->max_size = max_size > 0 ? max_size : kDefaultMaxSize;
}

void Cookie_SetMaxBytes(CookieJar* jar, int32_t limit) {
  // Zero is a real limit that leaves no room for name or value bytes; only negative numbers lift
  // it.
  jar->max_total_bytes = limit < 0 ? -1 : limit;
  TrimToBytes(jar, 0);
}

void Cookie_ClearJar(CookieJar* jar) {
  while (jar->oldest) Remove(jar, jar->oldest);
}

int Cookie_SplitUrl(const char* url, int32_t length, CookieSpan* host, CookieSpan* path) {
  UrlParts parts;
  Url_Parse(url, length, &parts);
  const char* h = parts.host.text;
  int32_t n = parts.host.length;
  // Searching from the back finds the last "@", so "a@b@host" yields "host".
  for (int32_t i = n - 1; i >= 0; --i) {
    if (h[i] == '@') {  // user information is no part of the host
      h += i + 1;
      n -= i + 1;
      break;
    }
  }
  *host = {h ? h : "", h ? n : 0};
  // An empty path becomes "/", so the path handed on has at least one byte.
  if (parts.path.length <= 1) {
    *path = {"/", 1};
  } else {
    *path = {parts.path.text, parts.path.length};
  }
  return 1;
}

// A state machine over NextToken that reads one cookie and moves *text behind it. The spans in c
// refer to the input, which must stay alive while c is used. COOKIE_PARSE_MORE means a comma ended
// this cookie and another may follow.
int32_t Cookie_ParseNext(const char** text, const char* end, ParsedCookie* c,
                         const TimeValue* now) {
  // Host and path belong to the request, not to the cookie, so they survive the reset; this lets
  // the caller reuse c for the next cookie.
  CookieSpan host = c->host, path = c->path;
  std::memset(c, 0, sizeof *c);
  c->host = host;
  c->path = path;
  Tokenizer t = {*text, end, false, *text, {*text, 0}};
  int state = kStateName;
  int back = kStateName;     // where a quoted section returns to
  const char* item = *text;  // start of the name or attribute name being read
  const char* value_start = nullptr;
  Attribute attribute = kAttrCookieValue;
  for (;;) {
    Delimiter d = NextToken(&t);
    // Inside quotes only the closing quote counts, so ";", "=" and "," are plain text there. If it
    // never comes, the rest of the text is given up.
    if (state == kStateQuoted) {
      if (d == kQuote) {
        state = back;
      } else if (d == kEnd) {
        *text = end;
        return COOKIE_PARSE_ERROR;
      }
      continue;
    }
    if (d == kQuote) {
      // Quotes may open in a name, an attribute or a value, so the state to resume is remembered.
      back = state;
      state = kStateQuoted;
      continue;
    }
    // Measured from item and not from the last token, because a quoted section splits a name into
    // several tokens.
    CookieSpan whole = Trim(item, t.token_end);
    switch (state) {
      case kStateName:
        c->name = whole;
        if (d == kEquals) {
          value_start = t.at;
          attribute = kAttrCookieValue;
          state = kStateValue;
          break;
        }
        if (d == kSemicolon) {
          item = t.at;
          state = kStateAttribute;
          break;
        }
        *text = t.at;
        return d == kComma ? COOKIE_PARSE_MORE : COOKIE_PARSE_END;
      case kStateAttribute: {
        Attribute a = AttributeOf(whole);
        // Tested before the delimiter is looked at, so both "secure" and "secure=x" set the flag.
        if (a == kAttrSecure) c->flags |= COOKIE_SECURE;
        if (d == kEquals) {
          value_start = t.at;
          attribute = a;
          // Only from here on does a comma separate cookies: "a=1; version=1, b=2" holds two, but
          // "a=1,b=2" is one cookie with the value "1,b=2".
          if (a == kAttrVersion) t.comma = true;
          state = a == kAttrExpires ? kStateExpires : kStateValue;
          break;
        }
        if (d == kSemicolon) {
          item = t.at;
          break;
        }
        *text = t.at;
        return d == kComma ? COOKIE_PARSE_MORE : COOKIE_PARSE_END;
      }
      case kStateValue:
      case kStateExpires: {
        // value_start stays where it was, so "a=b=c" ends up with the value "b=c".
        if (d == kEquals && state == kStateValue) break;   // part of the value
        if (d == kComma && state == kStateExpires) break;  // part of the date
        CookieSpan value = Trim(value_start, t.token_end < value_start ? value_start : t.token_end);
        StoreValue(c, attribute, value, now);
        if (d == kSemicolon) {
          item = t.at;
          state = kStateAttribute;
          break;
        }
        *text = t.at;
        return d == kComma ? COOKIE_PARSE_MORE : COOKIE_PARSE_END;
      }
    }
  }
}

// Tries the rules from most to least specific: an exception, the domain itself, then a wildcard
// for its first label. The exception must come first, or the wildcard it lifts would still match.
int Cookie_IsPublicSuffix(const char* domain, int32_t length) {
  if (length > 0 && domain[0] == '.') {
    ++domain;
    --length;
  }
  // The bound keeps both local buffers large enough: 253 bytes plus the one-character prefix.
  if (length <= 0 || length > 253) return 0;
  char lower[256];
  // One buffer serves two lookups: from index 0 it reads as an exception rule, from index 1 as the
  // plain domain.
  lower[0] = '!';
  for (int32_t i = 0; i < length; ++i) lower[i + 1] = Lower(domain[i]);
  if (FindRule(lower, length + 1)) return 0;  // an exception to a wildcard
  if (FindRule(lower + 1, length)) return 1;
  const char* dot = static_cast<const char*>(std::memchr(lower + 1, '.', size_t(length)));
  if (!dot) return 1;  // a top-level label on its own
  char wildcard[258] = "*";
  // For "foo.ck" the dot is at offset 3, so rest is 6 - 3 = 3 and the rule looked up is "*.ck",
  // four bytes long.
  int32_t rest = length - int32_t(dot - (lower + 1));
  std::memcpy(wildcard + 1, dot, size_t(rest));
  return FindRule(wildcard, rest + 1) ? 1 : 0;
}

// Checks the shape of a domain, then the label count and the public suffix list. One leading dot
// is allowed, a second one is not.
int Cookie_ValidDomain(const char* domain, int32_t length) {
  if (length < 1) return 0;
  if (domain[0] == '.') {
    ++domain;
    --length;
  }
  if (length < 1 || domain[0] == '.') return 0;
  CookieSpan labels[2] = {};
  int32_t count = 0;
  int32_t end = length;
  // Runs from the back so that labels[0] is the last label and labels[1] the one before. Index -1
  // acts as a dot before the first label: in "example.com" the dot at 7 yields "com" (11 - 7 - 1 =
  // 3 bytes) and -1 yields "example".
  for (int32_t i = length - 1; i >= -1; --i) {
    if (i >= 0 && domain[i] != '.') continue;
    if (end - i - 1 <= 0) return 0;  // an empty label
    if (count < 2) labels[count] = {domain + i + 1, end - i - 1};
    count++;
    end = i;
  }
  // "co.uk" has two labels where three are needed and fails here, before the suffix list is asked.
  if (count < 2 || count < LabelsNeeded(labels[0], labels[1])) return 0;
  return Cookie_IsPublicSuffix(domain, length) ? 0 : 1;
}

// Compares from the end of the host, ignoring case. An empty domain matches an empty host only.
int Cookie_DomainMatch(const char* domain, int32_t domain_length, const char* host,
                       int32_t host_length) {
  if (domain_length == 0) return host_length == 0;
  // Lets ".example.com" match the bare host "example.com", which is one byte shorter.
  if (domain_length == host_length + 1 && domain[0] == '.' &&
      EqualNoCase(domain + 1, host, host_length)) {
    return 1;
  }
  if (domain_length > host_length) return 0;
  int32_t front = host_length - domain_length;
  if (!EqualNoCase(host + front, domain, domain_length)) return 0;
  // Without its own leading dot the domain must begin at a label: "example.com" against
  // "badexample.com" leaves front = 3, and host[2] is "d", so there is no match.
  if (domain[0] != '.' && front > 0 && host[front - 1] != '.') return 0;
  return 1;
}

// Expects host and path to hold the request's own, since domain and path attributes are checked
// against them.
int Cookie_Validate(const ParsedCookie* c) {
  if (c->name.length == 0 && c->value.length == 0) return 0;
  // The export text is line-based: a line break in any part would split it.
  if (HasLineBreak(c->name) || HasLineBreak(c->value) || HasLineBreak(c->domain) ||
      HasLineBreak(c->cookie_path)) {
    return 0;
  }
  bool has_domain = c->flags & COOKIE_HAS_DOMAIN;
  // Without version 1 only a given domain is checked; a path attribute is taken as it comes.
  if (!(c->flags & COOKIE_VERSION_1)) {
    if (!has_domain) return 1;
    return Cookie_ValidDomain(c->domain.text, c->domain.length) &&
           Cookie_DomainMatch(c->domain.text, c->domain.length, c->host.text, c->host.length);
  }
  if (c->flags & COOKIE_HAS_PATH) {
    // The length test comes first so that memcmp stays within the request path, of which the
    // attribute must be a prefix.
    if (c->cookie_path.length == 0 || c->cookie_path.length > c->path.length) return 0;
    if (std::memcmp(c->cookie_path.text, c->path.text, size_t(c->cookie_path.length)) != 0) {
      return 0;
    }
  }
  if (has_domain) {
    const CookieSpan& d = c->domain;
    if (d.length == 0 || d.text[0] != '.') return 0;
    if (!Cookie_ValidDomain(d.text, d.length)) return 0;
    if (!Cookie_DomainMatch(d.text, d.length, c->host.text, c->host.length)) return 0;
    int32_t front = c->host.length - d.length;
    if (front > 0 && std::memchr(c->host.text, '.', size_t(front))) return 0;
  }
  return 1;
}

// Replaces, deletes or adds one cookie; domain, path and name together identify it. Validation is
// the caller's part. The spans in c must not point into this jar's records, since some may be
// freed before c is read for the new one.
int32_t Cookie_Store(CookieJar* jar, const ParsedCookie* c, const TimeValue* now) {
  int32_t size = c->name.length + c->value.length;
  if (size > jar->max_size) return COOKIE_TOO_LARGE;
  // Refused before the list is touched; otherwise the trimming below would empty the jar for a
  // cookie that still could not fit.
  if (jar->max_total_bytes >= 0 && size > jar->max_total_bytes) return COOKIE_TOO_LARGE;
  CookieSpan domain = (c->flags & COOKIE_HAS_DOMAIN) ? c->domain : c->host;
  CookieSpan path = c->cookie_path;
  if (!(c->flags & COOKIE_HAS_PATH)) {
    // The default path is the request path up to and including its last slash: "/docs/page" gives
    // "/docs/".
    int32_t n = c->path.length;
    while (n > 0 && c->path.text[n - 1] != '/') --n;
    path = {c->path.text, n};
  }

  CookieRecord* existing = nullptr;
  CookieRecord* oldest = nullptr;
  CookieRecord* oldest_of_domain = nullptr;
  int32_t count = 0, of_domain = 0;
  // One pass drops expired records, counts the rest and notes the eviction candidates. As the list
  // runs from the least recently used, the first record seen is the one to evict.
  for (CookieRecord* r = jar->oldest; r;) {
    CookieRecord* next = r->next;
    if (IsExpired(r, now)) {
      Remove(jar, r);
      r = next;
      continue;
    }
    count++;
    if (!oldest) oldest = r;
    if (r->domain_length == domain.length &&
        EqualNoCase(Text(r->domain), domain.text, domain.length)) {
      of_domain++;
      if (!oldest_of_domain) oldest_of_domain = r;
      if (r->path_length == path.length && r->name_length == c->name.length &&
          std::memcmp(Text(r->path), path.text, size_t(path.length)) == 0 &&
          std::memcmp(Text(r->name), c->name.text, size_t(c->name.length)) == 0) {
        existing = r;
        // The counts are incomplete after this, which does no harm: they are used only when no
        // existing cookie was found.
        break;
      }
    }
    r = next;
  }

  bool persistent = c->flags & COOKIE_PERSISTENT;
  if (now && persistent && Time_Compare(&c->expiry, now, TIME_LESS_EQUAL)) {
    if (existing) Remove(jar, existing);  // the server deletes the cookie
    return COOKIE_OK;
  }
  if (!existing) {
    // One removal is enough, as one cookie is added. The domain limit goes first, and its eviction
    // makes room in the whole jar as well.
    if (of_domain >= jar->max_per_domain && oldest_of_domain) {
      Remove(jar, oldest_of_domain);
    } else if (count >= jar->max_cookies && oldest) {
      Remove(jar, oldest);
    }
  } else {
    // Without a clock a past date cannot be recognised, so an expiry earlier than the stored one,
    // or a dated cookie replacing a session cookie, is taken as a deletion.
    bool deletion = !now && persistent &&
                    (!(existing->flags & COOKIE_PERSISTENT) ||
                     Time_Compare(&existing->expiry, &c->expiry, TIME_GREATER));
    Remove(jar, existing);
    if (deletion) return COOKIE_OK;
  }
  // Comes after the old version is removed, so its bytes do not push out other cookies.
  TrimToBytes(jar, size);

  auto* r = static_cast<CookieRecord*>(Mem_AllocZeroed(sizeof(CookieRecord)));
  if (!r) return COOKIE_NO_MEMORY;
  r->name = Str_BufFromBytes(c->name.text, c->name.length);
  r->value = Str_BufFromBytes(c->value.text, c->value.length);
  r->domain = Str_BufFromBytes(domain.text, domain.length);
  r->path = Str_BufFromBytes(path.text, path.length);
  // The record is not linked yet, so it can be taken apart without touching the list or the
  // counters.
  if (!r->name || !r->value || !r->domain || !r->path) {
    Mem_FreeBuffer(r->name);
    Mem_FreeBuffer(r->value);
    Mem_FreeBuffer(r->domain);
    Mem_FreeBuffer(r->path);
    Mem_Free(r);
    return COOKIE_NO_MEMORY;
  }
  r->name_length = c->name.length;
  r->value_length = c->value.length;
  r->domain_length = domain.length;
  r->path_length = path.length;
  r->expiry = c->expiry;
  r->flags = c->flags;
  // A replaced cookie also lands at the end and counts as just used.
  Append(jar, r);
  jar->count++;
  jar->changes++;
  jar->total_bytes += size;
  return COOKIE_OK;
}

// Stores the cookies of one header that pass validation; a refused one does not stop the rest.
// Malformed text still answers COOKIE_OK, so running out of memory is the only failure reported.
int32_t Cookie_StoreFromHeader(CookieJar* jar, const char* url, int32_t url_length,
                               const char* text, int32_t length) {
  ParsedCookie cookie = {};
  Cookie_SplitUrl(url, url_length, &cookie.host, &cookie.path);
  TimeValue clock;
  const TimeValue* now = ReadClock(jar, &clock);
  const char* at = text;
  const char* end = text + length;
  for (;;) {
    int32_t r = Cookie_ParseNext(&at, end, &cookie, now);
    if (r == COOKIE_PARSE_ERROR) return COOKIE_OK;
    if (Cookie_Validate(&cookie) && Cookie_Store(jar, &cookie, now) == COOKIE_NO_MEMORY) {
      return COOKIE_NO_MEMORY;
    }
    // The second test ends the loop when a separating comma was the last byte.
    if (r == COOKIE_PARSE_END || at >= end) return COOKIE_OK;
  }
}

int32_t Cookie_SetFromHeader(CookieJar* jar, const char* url, int32_t url_length, const char* text,
                             int32_t length) {
  if (jar->mode == COOKIE_ACCEPT) return Cookie_StoreFromHeader(jar, url, url_length, text, length);
  // In the remaining modes the cookie is dropped without an error.
  if (jar->mode != COOKIE_ASK) return COOKIE_OK;
  // Without an answer to come, the cookie is refused; the response it came
  // with is not harmed.
  if (!jar->ask || !jar->ask(jar, jar->user, url, url_length, text, length)) return COOKIE_REFUSED;
  // ask has taken the matter on; nothing has been stored at this point.
  return COOKIE_OK;
}

// Picks the matching records, sorts them, writes the header and marks them as used. Null is
// returned both when no cookie matches and when memory runs out; out_length is then 0. The jar can
// change even so, because expired records are removed on the way.
StrBuf Cookie_BuildHeader(CookieJar* jar, const char* url, int32_t url_length, int secure,
                          int32_t* out_length) {
  CookieSpan host, path;
  Cookie_SplitUrl(url, url_length, &host, &path);
  TimeValue clock;
  const TimeValue* now = ReadClock(jar, &clock);
  // Pick, in jar order.
  int32_t picked = 0;
  CookieRecord** list = nullptr;
  if (jar->count > 0) {
    // The jar's count is the upper bound for picked, so it must agree with the list.
    list = static_cast<CookieRecord**>(Mem_Alloc(int32_t(sizeof(CookieRecord*)) * jar->count));
    if (!list) return nullptr;
  }
  bool version_1 = false;
  for (CookieRecord* r = jar->oldest; r;) {
    CookieRecord* next = r->next;
    if (IsExpired(r, now)) {
      Remove(jar, r);
    } else if (Cookie_DomainMatch(Text(r->domain), r->domain_length, host.text, host.length) &&
               r->path_length <= path.length &&
               std::memcmp(Text(r->path), path.text, size_t(r->path_length)) == 0 &&
               (secure || !(r->flags & COOKIE_SECURE))) {
      list[picked++] = r;
      // One version 1 cookie among those picked is enough to put $Version in front of the whole
      // header.
      if (r->flags & COOKIE_VERSION_1) version_1 = true;
    }
    r = next;
  }
  // Longest path first; equal lengths keep jar order (insertion sort is stable).
  for (int32_t i = 1; i < picked; ++i) {
    CookieRecord* r = list[i];
    int32_t j = i;
    while (j > 0 && list[j - 1]->path_length < r->path_length) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = r;
  }
  StrBuf out = nullptr;
  if (picked > 0) out = Str_BufFromBytes("", 0);
  bool ok = out != nullptr;
  StrBuilder b;
  if (ok) Str_BuilderBegin(out, &b);
  if (ok && version_1) ok = Str_BuilderAppendCStr(out, &b, "$Version=\"1\"; ");
  for (int32_t i = 0; ok && i < picked; ++i) {
    // A version 1 cookie comes out as a=1; $Path="/docs/"; $Domain=".example.com", with path and
    // domain only if the server had given them. Others are just name=value.
    const CookieRecord* r = list[i];
    if (i > 0) ok = ok && Str_BuilderAppendCStr(out, &b, "; ");
    ok = ok && Str_BuilderAppendBytes(out, &b, Text(r->name), r->name_length) &&
         Str_BuilderAppendChar(out, &b, '=') &&
         Str_BuilderAppendBytes(out, &b, Text(r->value), r->value_length);
    if (r->flags & COOKIE_VERSION_1) {
      if (r->flags & COOKIE_HAS_PATH) {
        ok = ok && Str_BuilderAppendCStr(out, &b, "; $Path=\"") &&
             Str_BuilderAppendBytes(out, &b, Text(r->path), r->path_length) &&
             Str_BuilderAppendChar(out, &b, '"');
      }
      if (r->flags & COOKIE_HAS_DOMAIN) {
        ok = ok && Str_BuilderAppendCStr(out, &b, "; $Domain=\"") &&
             Str_BuilderAppendBytes(out, &b, Text(r->domain), r->domain_length) &&
             Str_BuilderAppendChar(out, &b, '"');
      }
    }
  }
  int32_t length = 0;
  if (out) length = Str_BuilderEnd(out, &b);
  if (ok) {
    // Only a finished header counts as use. The records move to the end in header order, so they
    // are the last to be evicted; counters and changes stay as they are.
    for (int32_t i = 0; i < picked; ++i) {
      Unlink(jar, list[i]);
      Append(jar, list[i]);
    }
  } else if (out) {
    Mem_FreeBuffer(out);
    out = nullptr;
  }
  Mem_Free(list);
  if (out_length) *out_length = out ? length : 0;
  return out;
}
