// The cookie jar's persistent cookies as a text and back: one line per
// cookie that has an expiry still ahead, six tab-separated fields (domain,
// path, flags in decimal, expiry "%d %b %Y %H:%M:%S GMT", name, value: the
// rest of the line), each line ended by a line feed, least recently used
// first, no header.
//
// Does not: read or write files, or encipher (the host stores the text).
// Importing stores each cookie through the jar's ordinary store step with
// the domain as its request host and the path as its request path, so the
// jar's limits, expiry and replacement rules apply; no validation runs.
//
// A malformed line (a missing tab, a flags field that is no decimal number,
// a date that does not parse, an empty domain, a CR or NUL byte) is skipped
// and the import goes on with the next line; the answer then says so.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "net/cookie_jar.h"

// A new buffer with the export text (an empty text for a jar without
// persistent cookies) and its length; null and length 0 when memory ran
// out.
StrBuf Cookie_ExportJar(CookieJar* jar, int32_t* out_length);
// Nonzero when every line was read; 0 when a line was malformed (skipped)
// or memory ran out (the import stops). A length of 0 answers 1.
int Cookie_ImportJar(CookieJar* jar, const char* text, int32_t length);
