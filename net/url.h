// URLs: splitting URL text into components, resolving references against a
// base, escaping reference text into the form that is sent and stored, and
// small operations on absolute URLs.
//
// Does not: allocate while parsing (spans point into the caller's text),
// validate hosts, ports or escapes, convert internationalised host names
// itself (the registry's converter does), or resolve "javascript:", "data:"
// and "about:" references, which are taken verbatim (a reference without a
// scheme against such a base yields the base).
//
// An absolute URL is an interned StrAtom holding its whole text; components
// are found again by parsing. Only the host is lower-cased when a URL is
// rebuilt: user information (name and password) keeps its case, and
// Url_StripUserInfo gives the form that may be shown or sent as a Referer.
//
// Results: 0 success, -5 not found, -6 out of memory, -8 malformed, -9 a
// non-ASCII host name and no host-name converter installed; calls
// that answer an atom answer null on failure.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "net/scheme.h"

enum : int32_t {
  URL_OK = 0,
  URL_ERR_NOT_FOUND = -5,
  URL_ERR_NO_MEMORY = -6,
  URL_ERR_MALFORMED = -8,
  URL_ERR_NO_HOST_CONVERTER = -9,
};

// A part of a text; owns nothing.
struct UrlSpan {
  const char* text;  // first byte, inside the parsed text
  int32_t length;    // bytes; 0 when the component is missing
};

// The components of a URL text, in this order. A missing component has
// length 0 and points where it would begin.
struct UrlParts {
  UrlSpan scheme;          // with its ":" ("http:")
  UrlSpan host;            // authority without the port; user information (up to the last "@") included
  UrlSpan port;            // text after the port's ":"
  UrlSpan path_and_query;  // from the end of the authority up to the fragment
  UrlSpan path;            // up to the "?"
  UrlSpan query;           // with its "?"
  UrlSpan fragment;        // with its "#"
};

// Comparison mask bits of Url_CompareParts.
enum : uint32_t {
  URL_PART_SCHEME = 1,     // ASCII case ignored
  URL_PART_HOST = 2,       // case ignored
  URL_PART_PORT = 4,       // by Url_GetPort value
  URL_PART_PATH = 8,       // byte for byte
  URL_PART_QUERY = 16,     // case ignored
  URL_PART_FRAGMENT = 32,  // case ignored
  URL_PART_ALL = 63,
};

// Escaping modes.
enum : int {
  URL_ESCAPE_BYTES = 0,      // characters outside printable ASCII become %XX per byte
  URL_ESCAPE_KEEP_HIGH = 1,  // they are copied raw (a host before name conversion)
};

// Parsing. Answers 1 when the text has "//" followed by an empty authority.
int Url_Parse(const char* text, int32_t length, UrlParts* out);

// Resolution. *out is cleared first; *out_scheme gets the scheme id (or -1)
// on every successful path.
int32_t Url_ResolveRelative(StrAtom base, const char* text, int32_t length,
                            const SchemeRegistry* registry, StrAtom* out, int32_t* out_scheme);
// Escapes the reference by its scheme's flags first (charset conversion from
// text_charset to the URL charset, then escaping), and converts the host
// name when the registry asks for it and the reference's host is not ASCII
// already (an ASCII host is lower-cased as with the setting off).
int32_t Url_ResolveAndEncode(StrAtom base, const char* text, int32_t length, int32_t text_charset,
                             int32_t document_charset, const SchemeRegistry* registry,
                             StrAtom* out);
// Merges and normalises: a new Mem_Alloc block holding path + reference with
// dot segments removed; path is set to it; the caller frees the block. Null
// when out of memory.
char* Url_MergePath(UrlSpan* path, const UrlSpan* reference);
int32_t Url_InternLowerScheme(const char* text, int32_t length, int32_t scheme_length,
                              StrAtom* out);

// Escaping and unescaping. With a null destination, answer the worst case
// (three times the length / the length).
int32_t Url_EscapeText(char* dst, const char* text, int32_t length, int32_t charset);
int32_t Url_EscapeTextMode(char* dst, const char* text, int32_t length, int32_t charset, int mode);
int32_t Url_Unescape(char* dst, const char* text, int32_t length);

// Tests and comparison.
// 1 when the bytes are a scheme name as a URL's scheme is read (one or more
// letters, digits, "+", "-" and "."; no ":"), else 0.
int Url_IsSchemeName(const char* text, int32_t length);
int Url_HasSchemePrefix(StrAtom url, const char* scheme, int32_t length);
int Url_IsHttp(StrAtom url);
int Url_IsHttps(StrAtom url);
int Url_CompareParts(const UrlParts* a, const UrlParts* b, uint32_t mask);
int Url_CompareText(StrAtom url, const char* text, int32_t length, uint32_t mask);
int Url_Equal(StrAtom a, StrAtom b, uint32_t mask);
// The port: the number in the port span; without one 80 for "http:", 443 for
// "https:", -5 for other schemes; -8 when the span starts with no digit.
int32_t Url_GetPort(const UrlParts* parts);

// New URLs from old ones.
StrAtom Url_ReplaceQuery(StrAtom url, StrBuf query, int keep_old);
StrAtom Url_SetQuery(StrAtom url, StrBuf query);
int32_t Url_StripQuery(StrAtom url, StrAtom* out);
int32_t Url_StripFragment(StrAtom url, StrAtom* out);
// The URL without "user:password@" in its authority (the same atom, one more
// reference, when it has none): what is shown to users or sent as a Referer.
int32_t Url_StripUserInfo(StrAtom url, StrAtom* out);
int32_t Url_GetFragmentText(StrAtom url, StrBuf* out);
int32_t Url_GetSchemeAndAuthority(StrAtom url, StrAtom* out);
int32_t Url_CopyText(char* dst, StrAtom url);
StrAtom Url_MakeCidUrl(const char* content_id, int32_t length);
