// The URL parser and resolver, the escapers, the mailto parser, Content-Type
// values and the sniffers over one input, trapping on any inconsistency:
// spans must lie inside the text in order, resolving a resolved URL again
// must give it back, measuring must bound writing, and every atom made must
// be released.
//
// Input: byte 0 picks options (registry bits, charsets), then the base and
// the reference separated by the first LF; the whole input also serves as a
// Content-Type value, a mailto: URL and a body to sniff.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

// An empty span just past the last byte passes, since its end may equal text + length, but it must
// still point into the text.
void RequireInside(const UrlSpan& s, const char* text, int32_t length) {
  Require(s.length >= 0 && s.text >= text && s.text + s.length <= text + length);
}

// Scheme and host may have a gap between them, but path, query and fragment must touch: path and
// query together fill path_and_query exactly, and the fragment starts where that ends.
void CheckParse(const char* text, int32_t length) {
  UrlParts p;
  Url_Parse(text, length, &p);
  const UrlSpan* spans[] = {&p.scheme, &p.host,  &p.port,    &p.path_and_query,
                            &p.path,   &p.query, &p.fragment};
  for (const UrlSpan* s : spans) RequireInside(*s, text, length);
  Require(p.scheme.text + p.scheme.length <= p.host.text);
  Require(p.path.text == p.path_and_query.text && p.path.text + p.path.length == p.query.text);
  Require(p.query.text + p.query.length == p.path_and_query.text + p.path_and_query.length);
  Require(p.path_and_query.text + p.path_and_query.length == p.fragment.text);
  // The port number itself is not checked; the call only runs the conversion over whatever the
  // port span holds.
  Url_GetPort(&p);
}

// Both registries are initialised over the one store, so the three live together.
struct Registries {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
};

// Hands the URL back unchanged with a reference of its own, so the receiver can release it like a
// newly made atom.
int32_t ToAscii(StrAtom url, int32_t, StrAtom* out) {
  *out = Str_AtomAddRef(url);
  return URL_OK;
}

// Borrows url: the caller still owns it and releases it afterwards.
void CheckUrl(StrAtom url, const SchemeRegistry* registry) {
  const char* text = Str_AtomText(url);
  int32_t length = Str_AtomLength(url);
  CheckParse(text, length);
  StrAtom again = nullptr;
  int32_t id;
  UrlParts p;
  Url_Parse(text, length, &p);
  uint32_t flags = 0;
  int32_t scheme = Url_LookupScheme(registry, p.scheme.text, p.scheme.length);
  if (scheme >= 0) Url_GetSchemeInfo(registry, scheme, &flags, nullptr);
  if (Url_ResolveRelative(nullptr, text, length, registry, &again, &id) == URL_OK) {
    // Resolution is idempotent on what it made, as long as the text has no
    // bytes that trimming removes.
    if (length == 0 ||
        (static_cast<uint8_t>(text[0]) > 0x20 && text[0] != 0x7F &&
         static_cast<uint8_t>(text[length - 1]) > 0x20 && text[length - 1] != 0x7F)) {
      // The failure handler prints only the line and the raw input, so both texts are shown here
      // before the check aborts.
      if (again != url) {
        std::fprintf(stderr, "[%.*s] -> [%.*s]\n", length, text, Str_AtomLength(again),
                     Str_AtomText(again));
      }
      // Compares atoms by pointer, so equal text has to come back as the same atom.
      Require(again == url);
    }
    Str_AtomRelease(again);
  }
  // A result is owned only on URL_OK, and is released before the next call reuses the variable.
  StrAtom out = nullptr;
  if (Url_StripUserInfo(url, &out) == URL_OK) Str_AtomRelease(out);
  if (Url_StripQuery(url, &out) == URL_OK) Str_AtomRelease(out);
  if (Url_StripFragment(url, &out) == URL_OK) Str_AtomRelease(out);
  if (Url_GetSchemeAndAuthority(url, &out) == URL_OK) Str_AtomRelease(out);
  Require(Url_Equal(url, url, URL_PART_ALL & ~URL_PART_PORT) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process. A failed heap setup is remembered as null, so later inputs return at
  // once.
  static Registries* r = [] {
    if (!SetUpNetFuzzHeap()) return static_cast<Registries*>(nullptr);
    static Registries registries;
    // The store has to be ready before either registry is initialised over it.
    Coll_TreeInit(&registries.store);
    Url_InitSchemeRegistry(&registries.schemes, &registries.store);
    Url_RegisterScheme(&registries.schemes, "mailto:", 0);
    Url_RegisterScheme(&registries.schemes, "tel:", 0);
    registries.schemes.convert_host = ToAscii;
    Mime_InitRegistry(&registries.mime, &registries.store);
    return &registries;
  }();
  // The size cap keeps length at 65535 or less, so the int32_t casts and the buffer size below
  // cannot overflow.
  if (!r || size < 1 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  const uint8_t options = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  // Bits 0-1 go to the registry and later steer the mailto parser too; bits 2-3 and 4-5 index the
  // charset table and bit 6 picks the type hint. For 0x48 the text is CS_SHIFT_JIS, the document
  // CS_UTF8, and the hint is the parsed type.
  r->schemes.options = options & 3;
  const int32_t charsets[] = {CS_UTF8, CS_ISO_8859_1, CS_SHIFT_JIS, CS_UTF16_BE};
  const int32_t text_charset = charsets[(options >> 2) & 3];
  const int32_t document_charset = charsets[(options >> 4) & 3];

  CheckParse(text, length);
  const char* newline = static_cast<const char*>(std::memchr(text, '\n', length));
  // Without an LF the whole text is the reference and base stays null. Later LFs remain in the
  // reference.
  const char* ref = newline ? newline + 1 : text;
  const int32_t ref_length = static_cast<int32_t>(text + length - ref);
  StrAtom base = nullptr;
  int32_t id;
  if (newline) {
    Url_ResolveRelative(nullptr, text, static_cast<int32_t>(newline - text), &r->schemes, &base,
                        &id);
  }
  StrAtom url = nullptr;
  if (Url_ResolveRelative(base, ref, ref_length, &r->schemes, &url, &id) == URL_OK) {
    CheckUrl(url, &r->schemes);
    Str_AtomRelease(url);
  }
  if (Url_ResolveAndEncode(base, ref, ref_length, text_charset, document_charset, &r->schemes,
                           &url) == URL_OK) {
    CheckUrl(url, &r->schemes);
    Str_AtomRelease(url);
  }
  if (base) Str_AtomRelease(base);

  // Three bytes per input byte is the size of a %XX escape; ten input bytes get 31.
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(length) * 3 + 1));
  for (int mode = 0; mode < 2; ++mode) {
    int32_t n = Url_EscapeTextMode(out, text, length, text_charset, mode);
    // A null output only measures. The measure is an upper bound, so writing less is accepted.
    Require(n >= 0 && n <= Url_EscapeTextMode(nullptr, text, length, text_charset, mode));
  }
  // Unescaping may only shrink the text, as "%41" becomes "A", so the same buffer is big enough.
  int32_t n = Url_Unescape(out, text, length);
  Require(n >= 0 && n <= length);
  std::free(out);

  MailtoRecord mailto;
  Url_InitMailto(&mailto, (options & 1) ? uint32_t{MAILTO_SHELL_FLAGS} : 0xFFu);
  Url_ParseMailto(&mailto, text, length, options & 2);
  Url_FreeMailto(&mailto);

  int32_t type = -1;
  int32_t charset = -1;
  Mime_ParseContentType(&r->mime, text, length, &type, &charset);
  // The type stays -1 when none is recognised; otherwise it must be a built-in index.
  Require(type == -1 || (type >= 0 && type < MIME_BUILTIN_COUNT));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t markup = Mime_SniffMarkup(bytes, length);
  Require(markup >= -2 && markup < MIME_BUILTIN_COUNT);
  int32_t signature = Mime_SniffSignature(bytes, length);
  Require(signature >= -2 && signature < MIME_BUILTIN_COUNT);
  Mime_RefineGenericType(bytes, length, options, (options & 0x40) ? type : -1);
  return 0;
}
