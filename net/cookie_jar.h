// The cookie jar: Set-Cookie texts (Netscape cookies and RFC 2109 version 1
// cookies) parsed, checked against the URL that sent them, stored under the
// jar's limits, and the value of the Cookie request header built for a URL.
//
// Does not: read or write files (the export text is another module's),
// know third-party rules, or keep a cookie whose text holds CR, LF or NUL.
// Domains that are public suffixes (co.uk, com.br, github.io ...) are
// refused from a table made from the public suffix list. The list is kept
// by last use: the oldest end is evicted first.
//
// Results: 0 done; -1 refused by the host; -6 out of memory; -8 too large.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/time.h"

enum : int32_t {
  COOKIE_OK = 0,
  COOKIE_REFUSED = -1,
  COOKIE_NO_MEMORY = -6,
  COOKIE_TOO_LARGE = -8,
};

// Flags of a cookie.
enum : uint32_t {
  COOKIE_PERSISTENT = 1,  // has an expiry
  COOKIE_SECURE = 2,      // sent over https only
  COOKIE_HAS_DOMAIN = 4,  // the domain came from the cookie
  COOKIE_HAS_PATH = 8,    // the path came from the cookie
  COOKIE_VERSION_1 = 16,  // an RFC 2109 cookie
};

// Acceptance modes.
enum : int32_t {
  COOKIE_ASK = 0,     // ask the host about every Set-Cookie text
  COOKIE_ACCEPT = 1,  // store without asking
  // any other value: ignore every Set-Cookie text
};

// Results of Cookie_ParseNext.
enum : int32_t { COOKIE_PARSE_MORE = 0, COOKIE_PARSE_END = 1, COOKIE_PARSE_ERROR = 3 };

struct CookieJar;

// Asked in mode 0: nonzero when the host was asked (its answer comes later
// through Cookie_StoreFromHeader), 0 when nobody was asked.
using CookieAskFn = int (*)(CookieJar* jar, void* user, const char* url, int32_t url_length,
                            const char* text, int32_t length);
// The time now: 1 and *out set, 0 when unknown.
using CookieClockFn = int (*)(TimeValue* out);

struct CookieRecord {
  CookieRecord* previous;  // towards the oldest end
  CookieRecord* next;      // towards the newest end
  StrBuf name;
  StrBuf value;
  StrBuf domain;  // lower or mixed case as given; compared ignoring case
  StrBuf path;
  int32_t name_length;  // bytes of each text
  int32_t value_length;
  int32_t domain_length;
  int32_t path_length;
  TimeValue expiry;  // with COOKIE_PERSISTENT
  uint32_t flags;    // COOKIE_*
};

struct CookieJar {
  uint32_t parser_options;  // 0
  int32_t mode;             // COOKIE_ASK, COOKIE_ACCEPT or ignore
  void* user;               // handed to ask
  CookieAskFn ask;          // null: nobody is asked
  CookieRecord* oldest;     // head of the list
  CookieRecord* newest;     // tail
  int32_t max_cookies;      // most cookies in the jar, 1000
  int32_t max_per_domain;   // most cookies with one domain text, 10
  int32_t max_size;         // most bytes of name and value of one cookie, 4096
  int32_t total_bytes;      // name and value bytes of every cookie
  int32_t max_total_bytes;  // -1: no limit
  int32_t count;            // cookies in the jar
  CookieClockFn clock;      // null: Time_Now
  uint32_t changes;         // bumped by every cookie stored or removed; wraps
};

// A span of the text being parsed.
struct CookieSpan {
  const char* text;
  int32_t length;
};

struct ParsedCookie {
  uint32_t flags;
  CookieSpan host;  // request host
  CookieSpan path;  // request path ("/" when at most one byte)
  CookieSpan name;
  CookieSpan value;
  CookieSpan comment;
  CookieSpan domain;
  TimeValue expiry;
  CookieSpan cookie_path;
};

void Cookie_InitJar(CookieJar* jar, int32_t max_cookies, int32_t max_per_domain, int32_t max_size);
void Cookie_SetLimits(CookieJar* jar, int32_t max_cookies, int32_t max_per_domain,
                      int32_t max_size);
void Cookie_SetMaxBytes(CookieJar* jar, int32_t limit);
void Cookie_ClearJar(CookieJar* jar);

// By the acceptance mode. In mode 0 a text that nobody could be asked
// about is refused: nothing is stored and the answer is COOKIE_REFUSED,
// which only says so (the response goes on).
int32_t Cookie_SetFromHeader(CookieJar* jar, const char* url, int32_t url_length, const char* text,
                             int32_t length);
// Parses and stores every cookie of the text; -6 on no memory, else 0.
int32_t Cookie_StoreFromHeader(CookieJar* jar, const char* url, int32_t url_length,
                               const char* text, int32_t length);
// The Cookie header value for the URL (a new buffer), or null when no
// cookie applies or memory ran out.
StrBuf Cookie_BuildHeader(CookieJar* jar, const char* url, int32_t url_length, int secure,
                          int32_t* out_length);

// The steps, for tests and the export module.
int Cookie_SplitUrl(const char* url, int32_t length, CookieSpan* host, CookieSpan* path);
// Parses the next cookie from *text (advanced past it); now null when the
// time is unknown.
int32_t Cookie_ParseNext(const char** text, const char* end, ParsedCookie* cookie,
                         const TimeValue* now);
int Cookie_Validate(const ParsedCookie* cookie);
int Cookie_ValidDomain(const char* domain, int32_t length);
int Cookie_DomainMatch(const char* domain, int32_t domain_length, const char* host,
                       int32_t host_length);
int Cookie_IsPublicSuffix(const char* domain, int32_t length);
int32_t Cookie_Store(CookieJar* jar, const ParsedCookie* cookie, const TimeValue* now);
