// Internationalised host names for display: a URL whose host has labels in
// their ASCII-compatible form ("xn--" and punycode) shown with those labels
// in Unicode. Punycode both ways, the label steps and the preparation
// profile the check of a decoded label needs.
//
// Does not (yet): rewrite hosts into their ASCII form while URLs are
// resolved (the scheme registry's host converter stays unset), check
// bidirectional text or unassigned code points.
//
// Labels are arrays of code points. The preparation profile maps ASCII and
// fullwidth letters to lower case, folds fullwidth and halfwidth forms of
// the Japanese scripts, digits and letters, joins voiced marks to their
// kana and removes invisible and prohibited code points; a label left empty
// is rejected.
#pragma once

#include <cstdint>

#include "base/strings.h"

enum : int32_t {
  URL_LABEL_ASCII_MAX = 63,     // bytes of a label in ASCII form
  URL_PUNYCODE_MAX = 59,        // characters after "xn--"
  URL_LABEL_UNICODE_MAX = 63,   // code points of a decoded label
};

// RFC 3492 punycode. Encode: the output length (lower-case letters), -8 when
// `limit` is reached, -1 on overflow. Decode: the count of code points, -8
// when `limit` is reached, -1 on a bad digit, a basic code point above
// 0x7F or overflow.
int32_t Url_PunycodeEncode(const uint32_t* input, int32_t count, int32_t limit, char* out);
int32_t Url_PunycodeDecode(const uint32_t* input, int32_t count, int32_t limit, uint32_t* out);

// The preparation profile, in place: the prepared count, or -8 when the
// label is left empty.
int32_t Url_Nameprep(uint32_t* label, int32_t count);

// One label to its ASCII form (up to 63 bytes into `out`): the length, or
// -8 when the label is rejected, -1 on punycode overflow.
int32_t Url_LabelToAscii(const uint32_t* label, int32_t count, char* out);
// One "xn--" label to Unicode (up to 63 code points into `out`): the count,
// or -8 when it is no valid encoded label (re-encoding must give it back),
// -1 on overflow.
int32_t Url_LabelToUnicode(const uint32_t* label, int32_t count, uint32_t* out);

// The URL (in `charset`) with its host's encoded labels decoded, in the
// same charset: a new StrBuf, or null when no label was decoded, the
// charset is unknown (-1) or memory ran out.
StrBuf Url_DecodeHostForDisplay(const char* url, int32_t length, int32_t charset);
