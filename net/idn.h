// Internationalised host names: a URL's host rewritten label by label into
// its ASCII-compatible form ("xn--" and punycode) when URLs are resolved (the
// scheme registry's host converter), and shown with those labels in Unicode
// again. Punycode both ways, the label steps and the preparation profile.
//
// Does not: check bidirectional text or unassigned code points, or touch the
// user information before the host, which keeps its bytes and case.
//
// Labels are arrays of code points. The preparation profile maps ASCII and
// fullwidth letters to lower case, folds fullwidth and halfwidth forms of
// the Japanese scripts, digits and letters, joins voiced marks to their
// kana and removes invisible code points; a label holding a prohibited code
// point (non-ASCII spaces and controls, non-characters, surrogates, tags and
// the like) or left empty is rejected. A label that cannot be converted is
// written back as it came, percent-escaped, so the URL still loads.
#pragma once

#include <cstdint>

#include "base/strings.h"

struct SchemeRegistry;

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
// same charset: a new StrBuf (an unchanged copy when no label decodes), or
// null when the charset is unknown (-1) or memory ran out.
StrBuf Url_DecodeHostForDisplay(const char* url, int32_t length, int32_t charset);

// The label step a URL's host goes through.
enum UrlLabelStep : int32_t {
  URL_LABEL_TO_ASCII = 0,    // IDNA ToASCII: what is resolved and sent
  URL_LABEL_TO_UNICODE = 1,  // IDNA ToUnicode: what is shown
};

// The URL (in `charset`) rebuilt with every host label through the step;
// labels are split at the four full stops and joined with "."; empty labels
// and a trailing dot stay. A URL without a host comes back unchanged. A new
// StrBuf, or null when the charset is unknown or memory ran out.
// Url_ConvertHostCounted also answers how many labels the step changed.
StrBuf Url_ConvertHost(const char* url, int32_t length, int32_t charset, UrlLabelStep step);
StrBuf Url_ConvertHostCounted(const char* url, int32_t length, int32_t charset, UrlLabelStep step,
                              int32_t* out_converted);
StrBuf Url_HostToAsciiText(const char* url, int32_t length, int32_t charset);
// The same for atoms: a new atom, or null.
StrAtom Url_ConvertHostAtom(StrAtom url, int32_t charset, UrlLabelStep step);
StrAtom Url_HostToAsciiAtom(StrAtom url, int32_t charset);
StrAtom Url_HostToUnicodeAtom(StrAtom url, int32_t charset);

// The scheme registry's host converter (UrlHostConvertFn): the ASCII form,
// 0, or -6 when memory ran out.
int32_t Url_ConvertHostForResolve(StrAtom url, int32_t charset, StrAtom* out);
// Installs it as the registry's convert_host.
void Url_InstallHostConverter(SchemeRegistry* registry);
