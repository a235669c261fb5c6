#include "net/url.h"

#include <cstring>
#include <initializer_list>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/num_format.h"

namespace {

bool IsSchemeChar(uint8_t byte) {
  return Str_IsAlnum(byte) || byte == '+' || byte == '.' || byte == '-';
}

// The first `byte` in [p, end), or end when there is none.
const char* Find(const char* p, const char* end, char byte) {
  if (p >= end) return end;
  const void* hit = Mem_FindByte(p, static_cast<uint8_t>(byte), static_cast<int32_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

// The text of an atom, locked so that it stays in place across allocations.
struct LockedAtom {
  StrAtom atom;
  const char* text;
  int32_t length;
  explicit LockedAtom(StrAtom a) : atom(a), text(""), length(0) {
    if (!atom) return;
    text = static_cast<const char*>(Mem_LockHandle(atom)) + sizeof(StrAtomBlock);
    length = Str_AtomLength(atom);
  }
  ~LockedAtom() {
    if (atom) Mem_UnlockHandle(atom);
  }
  LockedAtom(const LockedAtom&) = delete;
  LockedAtom& operator=(const LockedAtom&) = delete;
};

// Scratch space: on the stack when small (most URLs), else a block of the
// fixed heap; freed on every path.
struct Scratch {
  char* data = nullptr;
  char local[512];
  ~Scratch() {
    if (data && data != local) Mem_Free(data);
  }
  bool Get(int32_t size) {
    data = size <= static_cast<int32_t>(sizeof local)
               ? local
               : static_cast<char*>(Mem_Alloc(size > 0 ? size : 1));
    return data != nullptr;
  }
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// The last "@" in [p, end), or end when there is none. User information
// runs up to the last "@" of the authority: an "@" inside it (a bare one in a
// password) never ends it, so the host is the same however the URL is read.
const char* FindLastAt(const char* p, const char* end) {
  for (const char* at = end; at > p;) {
    if (*--at == '@') return at;
  }
  return end;
}

// Where the user information of a host span ends: just past its last "@",
// or 0 when there is none.
int32_t UserInfoLength(const UrlSpan& host) {
  const char* at = FindLastAt(host.text, host.text + host.length);
  return at < host.text + host.length ? static_cast<int32_t>(at - host.text) + 1 : 0;
}

}  // namespace

// ---- Parsing ----------------------------------------------------------------

int Url_IsSchemeName(const char* text, int32_t length) {
  if (text == nullptr || length < 1) return 0;
  for (int32_t i = 0; i < length; ++i)
    if (!IsSchemeChar(static_cast<uint8_t>(text[i]))) return 0;
  return 1;
}

int Url_Parse(const char* text, int32_t length, UrlParts* out) {
  Str_SpanTrimSpace(&text, &length);
  if (length < 0) length = 0;
  const char* p = text;
  const char* end = text + length;
  int empty_authority = 0;

  const char* hash = Find(p, end, '#');
  out->fragment = {hash, static_cast<int32_t>(end - hash)};
  end = hash;

  const char* s = p;
  while (s < end && IsSchemeChar(static_cast<uint8_t>(*s))) ++s;
  if (s < end && *s == ':' && s > p) {
    out->scheme = {p, static_cast<int32_t>(s + 1 - p)};
    p = s + 1;
  } else {
    out->scheme = {p, 0};
  }

  out->host = {p, 0};
  out->port = {p, 0};
  if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
    p += 2;
    // The authority ends at the first "/" or "?".
    const char* a = Find(p, Find(p, end, '/'), '?');
    const char* authority_end = a;
    if (a == p) empty_authority = 1;
    // The host (an IPv6 literal in brackets or a name) follows the user
    // information, which ends at the authority's last "@".
    const char* at = FindLastAt(p, a);
    const char* h = at < a ? at + 1 : p;
    const char* close = h < a && *h == '[' ? Find(h, a, ']') : a;
    if (close < a) {
      out->host = {p, static_cast<int32_t>(close + 1 - p)};
      const char* colon = Find(close + 1, a, ':');
      const char* port = colon < a ? colon + 1 : a;
      out->port = {port, static_cast<int32_t>(a - port)};
    } else {
      const char* colon = Find(h, a, ':');
      const char* port = colon < a ? colon + 1 : a;
      out->port = {port, static_cast<int32_t>(a - port)};
      const char* host_end = out->port.length > 0 ? colon : a;
      out->host = {p, static_cast<int32_t>(host_end - p)};
    }
    p = authority_end;
  }

  out->path_and_query = {p, static_cast<int32_t>(end - p)};
  const char* question = Find(p, end, '?');
  out->path = {p, static_cast<int32_t>(question - p)};
  out->query = {question, static_cast<int32_t>(end - question)};
  return empty_authority;
}

// ---- Paths ------------------------------------------------------------------

namespace {

bool At(const char* p, const char* end, const char* pattern, int32_t n) {
  return end - p >= n && Mem_Compare(p, pattern, n) == 0;
}

// Removes dot segments in place; answers the new length.
int32_t NormalisePath(char* buf, int32_t length) {
  // Every dot segment starts with "/.": up to the first one each byte stays
  // where it is, and a path without one is left as it is.
  int32_t o = 0;
  while (o + 1 < length && !(buf[o] == '/' && buf[o + 1] == '.')) ++o;
  if (o + 1 >= length) return length;
  const char* in = buf + o;
  const char* end = buf + length;
  while (in < end) {
    if (end - in < 3 || in[0] != '/' || in[1] != '.') {
      buf[o++] = *in++;  // no dot segment starts here
    } else if (At(in, end, "/./", 3)) {
      in += 2;  // "/" examined again
    } else if (At(in, end, "/../", 4)) {
      if (o == 0) {
        in += 3;
      } else {
        int32_t j = o - 1;
        while (j >= 0 && buf[j] != '/') --j;
        if (j >= 0) {
          o = j;
          in += 3;
        } else {
          o = 0;
          in += 4;
        }
      }
    } else {
      buf[o++] = *in++;
    }
  }
  if (o == 3 && At(buf, buf + 3, "/..", 3)) {
    o = 1;
  } else if (o >= 2 && buf[o - 2] == '/' && buf[o - 1] == '.') {
    o -= 1;
  } else if (o >= 3 && buf[o - 3] == '/' && buf[o - 2] == '.' && buf[o - 1] == '.') {
    o -= 3;
    int32_t j = o - 1;
    while (j >= 0 && buf[j] != '/') --j;
    o = j >= 0 ? j + 1 : 0;
  }
  return o;
}

// The bytes a merge of the two spans needs, NUL included; 0 when too long.
int32_t MergedSize(const UrlSpan* path, const UrlSpan* reference) {
  int32_t a = path->length > 0 ? path->length : 0;
  int32_t b = reference && reference->length > 0 ? reference->length : 0;
  return a > INT32_MAX - b - 1 ? 0 : a + b + 1;
}

}  // namespace

char* Url_MergePath(UrlSpan* path, const UrlSpan* reference) {
  const int32_t size = MergedSize(path, reference);
  auto* block = size ? static_cast<char*>(Mem_Alloc(size)) : nullptr;
  if (block == nullptr) return nullptr;
  const int32_t a = path->length > 0 ? path->length : 0;
  const int32_t b = reference && reference->length > 0 ? reference->length : 0;
  Mem_Copy(block, path->text, a);
  if (b) Mem_Copy(block + a, reference->text, b);
  const int32_t n = NormalisePath(block, a + b);
  block[n] = 0;
  *path = {block, n};
  return block;
}

int32_t Url_InternLowerScheme(const char* text, int32_t length, int32_t scheme_length,
                              StrAtom* out) {
  *out = nullptr;
  if (length < 0) length = 0;
  if (scheme_length > length) scheme_length = length;
  Scratch copy;
  if (!copy.Get(length)) return URL_ERR_NO_MEMORY;
  Str_PutCaseMapped(copy.data, text, scheme_length, 1);
  Mem_Copy(copy.data + scheme_length, text + scheme_length, length - scheme_length);
  *out = Str_AtomFromBytes(copy.data, length);
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

// ---- Resolution -------------------------------------------------------------

namespace {

// The components of a result being put together.
struct Result {
  UrlSpan scheme;
  UrlSpan host;
  UrlSpan port;
  UrlSpan path;
  UrlSpan query;
  UrlSpan fragment;
  int empty_authority;  // the result has "//" with nothing after it
};

// Writes the text of a result (at most ResultBound bytes): the scheme and
// the host (but not its user information) in lower case unless
// keep_host_case. Answers its length.
int32_t PutResult(char* dst, const Result& r, bool keep_host_case) {
  int32_t n = Str_PutCaseMapped(dst, r.scheme.text, r.scheme.length, 1);
  if (r.host.length > 0 || r.port.length > 0 || r.empty_authority) {
    n += Str_PutBytes(dst + n, "//", 2);
    int32_t user = keep_host_case ? r.host.length : UserInfoLength(r.host);
    n += Str_PutBytes(dst + n, r.host.text, user);
    n += Str_PutCaseMapped(dst + n, r.host.text + user, r.host.length - user, 1);
    if (r.port.length > 0) {
      dst[n++] = ':';
      n += Str_PutBytes(dst + n, r.port.text, r.port.length);
    }
  } else if (r.path.length >= 2 && r.path.text[0] == '/' && r.path.text[1] == '/') {
    // Without an authority a path that starts with "//" would read as one
    // (another host); "/." in front keeps it a path.
    n += Str_PutBytes(dst + n, "/.", 2);
  }
  for (const UrlSpan* s : {&r.path, &r.query, &r.fragment}) {
    n += Str_PutBytes(dst + n, s->text, s->length);
  }
  return n;
}

// Room for a result's text: its components and at most three bytes of
// separators ("//" and ":", or "/.").
int64_t ResultBound(const Result& r) {
  return int64_t(r.scheme.length) + r.host.length + r.port.length + r.path.length +
         r.query.length + r.fragment.length + 3;
}

int32_t InternResult(const Result& r, bool keep, StrAtom* out) {
  const int64_t bound = ResultBound(r);
  Scratch text;
  if (bound > INT32_MAX || !text.Get(static_cast<int32_t>(bound))) return URL_ERR_NO_MEMORY;
  *out = Str_AtomFromBytes(text.data, PutResult(text.data, r, keep));
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

// A reference and its base split into components: the spans point into the
// reference text and into the base's locked text.
struct Split {
  const char* text;  // the reference, spaces trimmed
  int32_t length;
  UrlParts ref;
  int ref_empty_authority;
  bool has_base;
  UrlParts base;  // all spans empty without a base
  int base_empty_authority;
};

void SplitReference(const LockedAtom& base, const char* text, int32_t length, Split* out) {
  Str_SpanTrimSpace(&text, &length);
  if (length < 0) length = 0;
  out->text = text;
  out->length = length;
  out->ref_empty_authority = Url_Parse(text, length, &out->ref);
  out->has_base = base.atom != nullptr;
  out->base = {};
  out->base_empty_authority = 0;
  if (out->has_base) out->base_empty_authority = Url_Parse(base.text, base.length, &out->base);
}

// The scheme that decides how a reference resolves: its own, else its base's.
const UrlSpan& DecidingScheme(const Split& s) {
  return s.ref.scheme.length > 0 || !s.has_base ? s.ref.scheme : s.base.scheme;
}

// What the registry knows of a scheme.
struct SchemeFacts {
  int32_t id;              // -1 when not registered
  uint32_t flags;          // URL_SCHEME_* bits
  UrlResolverFn resolver;  // the scheme's own resolver, or null
};

SchemeFacts SchemeOf(const SchemeRegistry* registry, const UrlSpan& scheme) {
  SchemeFacts facts = {Url_LookupScheme(registry, scheme.text, scheme.length), 0, nullptr};
  if (facts.id >= 0) Url_GetSchemeInfo(registry, facts.id, &facts.flags, &facts.resolver);
  return facts;
}

// A host the converter has to rewrite: one with a byte outside printable
// ASCII (8-bit text, or the escapes of a 7-bit multi-byte charset). Any other
// host is already in its ASCII form.
bool HostNeedsConversion(const UrlSpan& host) {
  for (int32_t i = 0; i < host.length; ++i) {
    uint8_t c = static_cast<uint8_t>(host.text[i]);
    if (c < 0x20 || c >= 0x80) return true;
  }
  return false;
}

// Resolves a split reference whose deciding scheme the registry has
// answered for. keep_host_case: the host is copied as it stands (a converter
// will rewrite it) instead of being lower-cased.
int32_t ResolveSplit(const LockedAtom& locked, const Split& s, const SchemeFacts& scheme,
                     bool keep_host_case, StrAtom* out, int32_t* out_scheme) {
  *out = nullptr;
  const UrlParts& ref = s.ref;
  const UrlParts& b = s.base;
  const int ref_empty_authority = s.ref_empty_authority;
  const StrAtom base = locked.atom;
  if (DecidingScheme(s).length == 0) return URL_ERR_MALFORMED;
  if (scheme.resolver) {
    *out_scheme = scheme.id;
    return scheme.resolver(base, s.text, s.length, out);
  }
  if (!(scheme.flags & URL_SCHEME_HIERARCHICAL)) {
    int32_t result =
        ref.scheme.length > 0 || !base
            ? Url_InternLowerScheme(s.text, s.length, ref.scheme.length, out)
            : Url_InternLowerScheme(
                  b.scheme.text, locked.length - static_cast<int32_t>(b.scheme.text - locked.text),
                  b.scheme.length, out);
    if (result == URL_OK) *out_scheme = scheme.id;
    return result;
  }

  Result r;
  bool path_rule = false;  // the path comes whole from the reference
  bool merge = false;      // the reference path is appended to the base directory
  if (!base) {
    r = {ref.scheme, ref.host, ref.port, ref.path, ref.query, ref.fragment, ref_empty_authority};
    path_rule = true;
  } else {
    r = {b.scheme, b.host, b.port, b.path, b.query, ref.fragment, s.base_empty_authority};
    bool only_fragment = ref.scheme.length == 0 && ref.host.length == 0 && ref.port.length == 0 &&
                         !ref_empty_authority && ref.path.length == 0 && ref.query.length == 0;
    if (!only_fragment) {
      r.query = ref.query;
      if (ref.scheme.length > 0) {
        r.scheme = ref.scheme;
        r.host = ref.host;
        r.port = ref.port;
        r.path = ref.path;
        r.empty_authority = ref_empty_authority;
        path_rule = true;
      } else if (ref.host.length > 0 || ref.port.length > 0 || ref_empty_authority) {
        r.host = ref.host;
        r.port = ref.port;
        r.path = ref.path;
        r.empty_authority = ref_empty_authority;
        path_rule = true;
      } else if (ref.path.length == 0) {
        // a query alone keeps the base path
      } else if (ref.path.text[0] == '/') {
        r.path = ref.path;
      } else {
        const char* slash = r.path.text + r.path.length;
        while (slash > r.path.text && slash[-1] != '/') --slash;
        r.path.length = static_cast<int32_t>(slash - r.path.text);
        // Under an authority the directory of an empty path is "/": written
        // straight after the host, the reference would become part of it.
        if (r.path.length == 0 && (r.host.length > 0 || r.port.length > 0 || r.empty_authority)) {
          r.path = {"/", 1};
        }
        merge = true;
      }
    }
  }

  char* merged = nullptr;  // the merged path, while the result is made
  if (path_rule && r.path.length == 0) {
    if (r.host.length > 0) r.path = {"/", 1};
  } else {
    merged = Url_MergePath(&r.path, merge ? &ref.path : nullptr);
    if (merged == nullptr) return URL_ERR_NO_MEMORY;
  }
  int32_t result = InternResult(r, keep_host_case, out);
  Mem_Free(merged);
  if (result == URL_OK) *out_scheme = scheme.id;
  return result;
}

int32_t ResolveRelative(StrAtom base, const char* text, int32_t length,
                        const SchemeRegistry* registry, bool keep_host_case, StrAtom* out,
                        int32_t* out_scheme) {
  LockedAtom locked(base);
  Split s;
  SplitReference(locked, text, length, &s);
  return ResolveSplit(locked, s, SchemeOf(registry, DecidingScheme(s)), keep_host_case, out,
                      out_scheme);
}

}  // namespace

int32_t Url_ResolveRelative(StrAtom base, const char* text, int32_t length,
                            const SchemeRegistry* registry, StrAtom* out, int32_t* out_scheme) {
  return ResolveRelative(base, text, length, registry, (registry->options & URL_OPT_IDN) != 0, out,
                         out_scheme);
}

// ---- Escaping ---------------------------------------------------------------

int32_t Url_EscapeText(char* dst, const char* text, int32_t length, int32_t charset) {
  return Url_EscapeTextMode(dst, text, length, charset, URL_ESCAPE_BYTES);
}

namespace {

// The charset a text is escaped in: one whose codec is not in this build is
// read byte by byte, so that no text is lost.
int32_t EscapingCharset(int32_t charset) {
  return Cs_CharsetAvailable(charset) ? charset : CS_ISO_8859_1;
}

// Whether every byte below 0x80 is a character by itself whatever comes
// before it: then printable ASCII is escaped without its decoder.
bool AsciiStandsAlone(int32_t charset) {
  return charset >= 0 && charset < kCsCharsetCount && Cs_KeepsAscii(charset);
}

// Printable ASCII that escaping copies unchanged (not a space, which becomes
// "%20", nor a backslash, which becomes "/").
bool KeptAsIs(uint8_t byte) {
  return byte > ' ' && byte < 0x7F && byte != '\\';
}

// Whether escaping in this charset gives the text back unchanged.
bool EscapeKeepsText(const char* text, int32_t length, int32_t charset) {
  if (!AsciiStandsAlone(EscapingCharset(charset))) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (!KeptAsIs(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

}  // namespace

int32_t Url_EscapeTextMode(char* dst, const char* text, int32_t length, int32_t charset, int mode) {
  if (length < 1) return 0;
  if (!dst) return length > INT32_MAX / 3 ? INT32_MAX : length * 3;
  charset = EscapingCharset(charset);
  CsDecodeFn decode =
      kCsCodecs[charset >= 0 && charset < kCsCharsetCount ? charset : kCsCharsetCount].decode;
  if (!decode) decode = kCsCodecs[CS_ISO_8859_1].decode;
  const bool ascii_alone = AsciiStandsAlone(charset);
  int32_t state[10];
  Cs_InitDecoderState(state);
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int32_t left = length;
  int32_t n = 0;
  while (left > 0) {
    if (ascii_alone && KeptAsIs(*p)) {
      dst[n++] = static_cast<char>(*p++);
      --left;
      continue;
    }
    CharInfo info;
    int32_t step = decode(p, left, &info, state);
    if (step == 0) break;  // the text ends inside a character
    if (step < 0) {        // an invalid sequence is skipped
      p -= step;
      left += step;
      continue;
    }
    if (info.klass == CS_CLASS_CONTROL) {
      // dropped
    } else if (step == 1 && *p >= 0x20 && *p < 0x7F) {
      if (*p == ' ') {
        n += Str_PutCStr(dst + n, "%20");
      } else {
        dst[n++] = *p == '\\' ? '/' : static_cast<char>(*p);
      }
    } else if (mode == URL_ESCAPE_KEEP_HIGH) {
      n += Str_PutBytes(dst + n, reinterpret_cast<const char*>(p), step);
    } else {
      n += Str_PercentEncode(dst + n, reinterpret_cast<const char*>(p), step, 1);
    }
    p += step;
    left -= step;
  }
  return n;
}

int32_t Url_Unescape(char* dst, const char* text, int32_t length) {
  if (length < 1) return 0;
  if (!dst) return length;
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '%' && i + 2 < length && Str_IsHexDigit(static_cast<uint8_t>(text[i + 1])) &&
        Str_IsHexDigit(static_cast<uint8_t>(text[i + 2]))) {
      dst[n++] = static_cast<char>(Num_DigitValue(static_cast<uint8_t>(text[i + 1])) * 16 +
                                   Num_DigitValue(static_cast<uint8_t>(text[i + 2])));
      i += 2;
    } else {
      dst[n++] = static_cast<char>(c);
    }
  }
  return n;
}

int32_t Url_ResolveAndEncode(StrAtom base, const char* text, int32_t length, int32_t text_charset,
                             int32_t document_charset, const SchemeRegistry* registry,
                             StrAtom* out) {
  *out = nullptr;
  LockedAtom locked(base);
  Split split;
  SplitReference(locked, text, length, &split);
  text = split.text;
  length = split.length;
  const SchemeFacts scheme = SchemeOf(registry, DecidingScheme(split));
  const uint32_t flags = scheme.flags;
  // A host already in ASCII form needs no converter: it is resolved (and
  // lower-cased) exactly as with the setting off.
  bool idn = (registry->options & URL_OPT_IDN) && (flags & URL_SCHEME_IDN_HOST) &&
             HostNeedsConversion(split.ref.host);
  int32_t url_charset = (registry->options & URL_OPT_UTF8) ? CS_UTF8 : document_charset;

  // Most references are printable ASCII that escaping gives back as it is,
  // and most have no line break to take out.
  const bool escape = (flags & URL_SCHEME_ESCAPE) &&
                      !(text_charset == url_charset && EscapeKeepsText(text, length, url_charset));
  const bool drop_breaks = !(flags & (URL_SCHEME_ESCAPE | URL_SCHEME_VERBATIM)) &&
                           (Mem_FindByte(text, '\r', length) || Mem_FindByte(text, '\n', length));
  Scratch converted;
  Scratch prepared;
  const char* use = text;
  int32_t use_length = length;
  if (escape) {
    if (text_charset != url_charset) {
      CsText source = {reinterpret_cast<const uint8_t*>(text), length};
      int32_t bound = Cs_Convert(nullptr, &source, url_charset, text_charset);
      if (bound >= 0) {
        if (!converted.Get(bound)) return URL_ERR_NO_MEMORY;
        source = {reinterpret_cast<const uint8_t*>(text), length};
        int32_t made = Cs_Convert(reinterpret_cast<uint8_t*>(converted.data), &source, url_charset,
                                  text_charset);
        if (made == CS_ERR_NO_MEMORY) return URL_ERR_NO_MEMORY;
        if (made >= 0) {
          use = converted.data;
          use_length = made;
        }
      } else if (bound == CS_ERR_NO_MEMORY) {
        return URL_ERR_NO_MEMORY;
      }
      // A conversion this build cannot make leaves the text as it is.
    }
    if (!prepared.Get(Url_EscapeText(nullptr, use, use_length, url_charset))) {
      return URL_ERR_NO_MEMORY;
    }
    int32_t n = 0;
    if (idn) {
      UrlParts again;
      Url_Parse(use, use_length, &again);
      int32_t head = static_cast<int32_t>(again.host.text + again.host.length - use);
      n = Url_EscapeTextMode(prepared.data, use, head, url_charset, URL_ESCAPE_KEEP_HIGH);
      n += Url_EscapeTextMode(prepared.data + n, use + head, use_length - head, url_charset,
                              URL_ESCAPE_BYTES);
    } else {
      n = Url_EscapeTextMode(prepared.data, use, use_length, url_charset, URL_ESCAPE_BYTES);
    }
    use = prepared.data;
    use_length = n;
  } else if (drop_breaks) {
    if (!prepared.Get(length)) return URL_ERR_NO_MEMORY;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (text[i] != '\r' && text[i] != '\n') prepared.data[n++] = text[i];
    }
    use = prepared.data;
    use_length = n;
  }

  int32_t scheme_id;
  StrAtom resolved = nullptr;
  // Text that needed no change resolves from the split already made.
  int32_t result = use == text ? ResolveSplit(locked, split, scheme, idn, &resolved, &scheme_id)
                               : ResolveRelative(base, use, use_length, registry, idn, &resolved,
                                                 &scheme_id);
  if (result != URL_OK || !idn) {
    *out = resolved;
    return result;
  }
  if (!registry->convert_host) {
    Str_AtomRelease(resolved);
    return URL_ERR_NO_HOST_CONVERTER;
  }
  StrAtom converted_url = nullptr;
  int32_t conversion = registry->convert_host(resolved, url_charset, &converted_url);
  Str_AtomRelease(resolved);
  if (conversion != URL_OK || !converted_url) {
    if (converted_url) Str_AtomRelease(converted_url);
    return URL_ERR_NO_MEMORY;
  }
  *out = converted_url;
  return URL_OK;
}

// ---- Tests and comparison ---------------------------------------------------

int Url_HasSchemePrefix(StrAtom url, const char* scheme, int32_t length) {
  return Str_SpanStartsWithNoCase(Str_AtomText(url), Str_AtomLength(url), scheme, length);
}

int Url_IsHttp(StrAtom url) {
  return Url_HasSchemePrefix(url, "http:", 5);
}

int Url_IsHttps(StrAtom url) {
  return Url_HasSchemePrefix(url, "https:", 6);
}

int32_t Url_GetPort(const UrlParts* parts) {
  if (parts->port.length > 0) {
    const char* end = nullptr;
    const char* p = parts->port.text;
    int32_t n = parts->port.length;
    if (*p == '+') {
      ++p;
      --n;
    }
    if (n < 1 || !Str_IsDigit(static_cast<uint8_t>(*p))) return URL_ERR_MALFORMED;
    uint32_t value = Num_ParseUInt(p, n, &end, nullptr, 10, nullptr);
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
  }
  if (Str_SpanEqualsCStrNoCase(parts->scheme.text, parts->scheme.length, "http:")) return 80;
  if (Str_SpanEqualsCStrNoCase(parts->scheme.text, parts->scheme.length, "https:")) return 443;
  return URL_ERR_NOT_FOUND;
}

int Url_CompareParts(const UrlParts* a, const UrlParts* b, uint32_t mask) {
  if (!(mask & URL_PART_ALL)) return 0;
  auto same_nocase = [](const UrlSpan& x, const UrlSpan& y) {
    return Str_SpanEqualsNoCase(x.text, x.length, y.text, y.length) != 0;
  };
  if ((mask & URL_PART_SCHEME) && !same_nocase(a->scheme, b->scheme)) return 0;
  if ((mask & URL_PART_HOST) && !same_nocase(a->host, b->host)) return 0;
  if (mask & URL_PART_PORT) {
    int32_t pa = Url_GetPort(a);
    if (pa == URL_ERR_MALFORMED || pa != Url_GetPort(b)) return 0;
  }
  if ((mask & URL_PART_PATH) &&
      !Str_SpanEquals(a->path.text, a->path.length, b->path.text, b->path.length)) {
    return 0;
  }
  if ((mask & URL_PART_QUERY) && !same_nocase(a->query, b->query)) return 0;
  if ((mask & URL_PART_FRAGMENT) && !same_nocase(a->fragment, b->fragment)) return 0;
  return 1;
}

int Url_CompareText(StrAtom url, const char* text, int32_t length, uint32_t mask) {
  UrlParts a;
  UrlParts b;
  Url_Parse(Str_AtomText(url), Str_AtomLength(url), &a);
  Url_Parse(text, length, &b);
  return Url_CompareParts(&a, &b, mask);
}

int Url_Equal(StrAtom a, StrAtom b, uint32_t mask) {
  return Url_CompareText(a, Str_AtomText(b), Str_AtomLength(b), mask);
}

// ---- New URLs from old ones -------------------------------------------------

namespace {

// Interns the concatenation of up to four spans.
StrAtom InternSpans(std::initializer_list<UrlSpan> spans) {
  int64_t total = 0;
  for (const UrlSpan& s : spans) total += s.length > 0 ? s.length : 0;
  if (total > INT32_MAX - 1) return nullptr;
  Scratch text;
  if (!text.Get(static_cast<int32_t>(total))) return nullptr;
  int32_t n = 0;
  for (const UrlSpan& s : spans) n += Str_PutBytes(text.data + n, s.text, s.length);
  return Str_AtomFromBytes(text.data, n);
}

UrlSpan Between(const char* from, const char* to) {
  return {from, static_cast<int32_t>(to - from)};
}

}  // namespace

StrAtom Url_ReplaceQuery(StrAtom url, StrBuf query, int keep_old) {
  LockedAtom u(url);
  UrlParts parts;
  Url_Parse(u.text, u.length, &parts);
  if (Str_SpanEqualsCStr(parts.scheme.text, parts.scheme.length, "javascript:")) {
    return Str_AtomAddRef(url);
  }
  // The query buffer is locked too: the new text is built with allocations.
  const char* q = query ? static_cast<const char*>(Mem_LockBuffer(query)) : "";
  UrlSpan new_query = {q, query ? Str_BufLength(query) : 0};
  UrlSpan head = Between(u.text, parts.path.text + parts.path.length);
  StrAtom result;
  if (keep_old && parts.query.length > 0) {
    result = InternSpans({head, parts.query, {"&", 1}, new_query, parts.fragment});
  } else {
    result = InternSpans({head, {"?", 1}, new_query, parts.fragment});
  }
  if (query) Mem_UnlockBuffer(query);
  return result;
}

StrAtom Url_SetQuery(StrAtom url, StrBuf query) {
  return Url_ReplaceQuery(url, query, 0);
}

int32_t Url_StripQuery(StrAtom url, StrAtom* out) {
  LockedAtom u(url);
  UrlParts parts;
  Url_Parse(u.text, u.length, &parts);
  if (parts.query.length == 0) {
    *out = Str_AtomAddRef(url);
  } else {
    *out = InternSpans({Between(u.text, parts.query.text), parts.fragment});
  }
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

int32_t Url_StripFragment(StrAtom url, StrAtom* out) {
  LockedAtom u(url);
  const char* hash = Find(u.text, u.text + u.length, '#');
  if (hash == u.text + u.length) {
    *out = Str_AtomAddRef(url);
  } else {
    // Locked, the text stays in place while the new atom is made.
    *out = Str_AtomFromBytes(u.text, static_cast<int32_t>(hash - u.text));
  }
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

int32_t Url_StripUserInfo(StrAtom url, StrAtom* out) {
  LockedAtom u(url);
  UrlParts parts;
  Url_Parse(u.text, u.length, &parts);
  int32_t user = UserInfoLength(parts.host);
  if (user == 0) {
    *out = Str_AtomAddRef(url);
  } else {
    *out = InternSpans(
        {Between(u.text, parts.host.text), Between(parts.host.text + user, u.text + u.length)});
  }
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

int32_t Url_GetFragmentText(StrAtom url, StrBuf* out) {
  *out = nullptr;
  LockedAtom u(url);
  const char* hash = Find(u.text, u.text + u.length, '#');
  if (hash == u.text + u.length) return URL_ERR_NOT_FOUND;
  *out = Str_BufFromBytes(hash, static_cast<int32_t>(u.text + u.length - hash));
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

int32_t Url_GetSchemeAndAuthority(StrAtom url, StrAtom* out) {
  *out = nullptr;
  LockedAtom u(url);
  UrlParts parts;
  Url_Parse(u.text, u.length, &parts);
  UrlSpan head = Between(u.text, parts.path_and_query.text);
  if (head.length == 0) return URL_ERR_MALFORMED;
  *out = InternSpans({head});
  return *out ? URL_OK : URL_ERR_NO_MEMORY;
}

int32_t Url_CopyText(char* dst, StrAtom url) {
  return Str_PutBytes(dst, Str_AtomText(url), Str_AtomLength(url));
}

StrAtom Url_MakeCidUrl(const char* content_id, int32_t length) {
  if (length < 3) return nullptr;
  return InternSpans({{"cid:", 4}, {content_id + 1, length - 2}});
}
