/*
 * Converts text between charsets while expanding "&" references and adjusting whitespace, and
 * searches a TextScan for characters, strings and sets. Cs_ExpandText cuts its source at each "&":
 * plain text goes to PutRun, references go through Cs_PutEntity, Cs_LookupEntity and
 * Cs_PutCodePoint, and a null destination measures without writing. The searches compare bytes
 * where the charsets permit it and otherwise walk decoded characters with WalkRest; they finish in
 * Found or NotFound, which split the scan into token and rest. The reference scanner is shared by
 * the whole process and has to be installed before "&" means anything.
 */
#include "base/text_build.h"

#include <cstring>

#include "base/bytes.h"
#include "base/cs_onebyte.h"
#include "base/cs_text.h"
#include "base/mem.h"

namespace {

// While this is null, Cs_ExpandText treats "&" as ordinary text. A null g_named_character leaves
// named references to the converter's own lookup.
CsScanReferenceFn g_scan_reference = nullptr;  // the markup side's, once installed
CsNamedCharacterFn g_named_character = nullptr;

// One flag word per text context. The initializers copy the array as a block, sized by the
// destination, so the flags arrays in the options and the converter must not be longer than this
// one.
constexpr uint32_t kDefaultFlags[CS_TEXT_CONTEXTS] = {72, 0, 8, 384, 384, 0, 0, 0, 0, 0, 0};

inline bool IsSpace(uint8_t b) {
  return Str_CharHasClass(b, 0x204);
}

// Copies (same charset, or an unknown side) or converts a run; dst null measures.
int32_t PutRun(uint8_t* dst, const uint8_t* bytes, int32_t n, int32_t target, int32_t source) {
  if (n < 1) return 0;
  if (source == target || source == -1 || target == -1) {
    if (dst) std::memcpy(dst, bytes, size_t(n));
    return n;
  }
  CsText text = {bytes, n};
  // A failed conversion becomes 0 bytes, so callers can add the result to a running count without
  // checking for errors.
  int32_t r = Cs_Convert(dst, &text, target, source);
  return r < 0 ? 0 : r;
}

// The replacement of a whitespace or control byte under the flags (the byte
// itself when it stays).
uint8_t SpaceFor(uint8_t b, uint32_t flags) {
  // CR, LF and tab obey the break flag and not the control flag, and keeping tabs wins over both.
  // With both break and keep-tab flags set, 10 becomes a space and 9 stays 9; with the control
  // flag alone, 12 becomes a space and 10 stays.
  if (b == 13 || b == 10 || b == 9) {
    if (b == 9 && (flags & CS_TEXT_KEEP_TAB)) return b;
    return (flags & CS_TEXT_BREAKS_TO_SPACE) ? ' ' : b;
  }
  if (b < 32 && (flags & CS_TEXT_CONTROLS_TO_SPACE)) return ' ';
  return b;
}

// A code point as UTF-16BE converted to the target: one unit, or a pair for
// a code point above U+FFFF.
int32_t PutCode(uint8_t* dst, uint32_t c, int32_t target) {
  if (c <= 0xFFFF) return Cs_PutUtf16Unit(dst, c, target);
  if (c > 0x10FFFF) return 0;
  // U+1F600 leaves 0xF600 after the subtraction, which gives the units D83D and DE00. Both go
  // through one conversion, because half a pair is no character by itself.
  uint32_t v = c - 0x10000;
  uint32_t high = 0xD800 + (v >> 10), low = 0xDC00 + (v & 0x3FF);
  uint8_t units[4] = {uint8_t(high >> 8), uint8_t(high), uint8_t(low >> 8), uint8_t(low)};
  return PutRun(dst, units, 4, target, CS_UTF16_BE);
}

// Says where the match goes: dropped with bit 1, at the end of the token with bit 2, otherwise at
// the start of the rest. Bit 1 wins when both are set.
inline int32_t SplitMode(uint32_t flags) {
  return (flags & 1) ? STR_SPLIT_DROP : (flags & 2) ? STR_SPLIT_WITH_TOKEN : STR_SPLIT_WITH_REST;
}

// A charset without a known group is compared byte by byte, like a western one.
inline bool WesternOrUnknown(int32_t id) {
  int32_t g = Cs_Group(id);
  return g == CS_GROUP_WESTERN || g == -1;
}

// Whether a byte search for ASCII bytes finds only whole characters: no byte
// below 0x80 is ever part of a longer character.
inline bool AsciiBytesStandAlone(int32_t id) {
  const CharsetInfo* info = Cs_Info(id);
  return info->unit_width == 1 || id == CS_UTF8 || info->group == -1;
}

// Decides whether a pattern can be compared as bytes in another charset that keeps ASCII bytes to
// themselves, without converting it first.
int IsPrintableAscii(const uint8_t* bytes, int32_t n, int32_t id) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, id);
  return Cs_SpanIsPrintableAscii(&span);
}

// The not-found result: the token takes the whole rest.
int NotFound(TextScan* scan, int32_t charset, int32_t* out_count) {
  Str_ScanSplit(scan, scan->rest, 0, 0, 0, STR_SPLIT_WITH_REST);
  if (out_count) {
    TextSpan span;
    // The count is taken from the token, since the split has already moved the rest on. For "abc"
    // without a match the count is 3.
    Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(scan->token), scan->token_length,
                    charset);
    *out_count = Cs_SpanCharCount(&span);
  }
  return 0;
}

// Takes the byte offset for the split and the character count for the answer; the two differ in
// multi-byte text.
int Found(TextScan* scan, int32_t at, int32_t match_length, int32_t chars_before,
          int32_t* out_count, uint32_t flags) {
  int32_t mode = SplitMode(flags);
  int32_t rest = scan->rest_length > 0 ? scan->rest_length : 0;
  Str_ScanSplit(scan, scan->rest + at, rest - at, 1, match_length, mode);
  // Adds exactly 1 when the match joins the token, however many characters it has. Searching
  // "ab,c" for the comma counts 3 in that mode and 2 in the others.
  if (out_count) *out_count = chars_before + (mode == STR_SPLIT_WITH_TOKEN ? 1 : 0);
  return 1;
}

// In such a charset the meaning of a byte depends on escapes before it, so the searches below do
// not look at its text and answer not found.
inline bool Stateful(int32_t id) {
  return Cs_Info(id)->flags & CS_FLAG_STATEFUL;
}

inline int32_t RestLength(const TextScan* scan) {
  return scan->rest_length > 0 ? scan->rest_length : 0;
}

// Walks the valid characters of the rest; `stop` (CharInfo, byte position)
// ends the walk. Answers the position of the stop or -1; *chars counts the
// characters before it (invalid sequences count as one).
template <typename Stop>
int32_t WalkRest(const TextScan* scan, int32_t charset, int32_t* chars, int32_t* length,
                 Stop stop) {
  TextSpan span;
  Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(scan->rest), RestLength(scan), charset);
  CharReader reader;
  Cs_OpenCharReader(&span, &reader);
  *chars = 0;
  while (reader.position < span.length) {
    Cs_ReaderDecode(&reader);
    // The character and its position are taken before the step, because the step moves the reader
    // on.
    CharInfo c = reader.info;
    int32_t at = reader.position;
    if (Cs_ReaderStep(&reader, 0) != 0) break;
    // An invalid sequence is never offered to stop, though it is counted below. The stopping
    // character returns here and so is not counted.
    if (c.length > 0 && stop(c, at)) {
      *length = c.length;
      return at;
    }
    ++*chars;
  }
  return -1;
}

// Leaves room for the closing zero: with a 64-byte buffer, 63 bytes stay local and 64 need a
// block. The caller has to free the result when it is not the local buffer. Answers 0 when no
// memory is left.
int32_t WithCString(const uint8_t* bytes, int32_t n, char* local, int32_t local_size, char** out) {
  char* p = n < local_size ? local : static_cast<char*>(Mem_Alloc(n + 1));
  if (!p) return 0;
  if (n > 0) std::memcpy(p, bytes, size_t(n));
  p[n] = 0;
  *out = p;
  return 1;
}

}  // namespace

// Replaces both hooks for the whole process; null for either turns that part off again.
void Cs_SetMarkupScanner(CsScanReferenceFn scan, CsNamedCharacterFn named) {
  g_scan_reference = scan;
  g_named_character = named;
}

void Cs_InitTextOptions(TextOptions* options, void* owner) {
  options->owner = owner;
  std::memcpy(options->flags, kDefaultFlags, sizeof options->flags);
  options->map_code_point = nullptr;
}

// The options hold borrowed pointers and flags, so there is nothing to release.
void Cs_TermTextOptions(TextOptions*) {}

// The flags are copied, so changing the options later does not change this converter. The code
// point map is still read through the options pointer, so the options have to outlive the
// converter.
void Cs_InitTextConverter(TextConverter* converter, const TextOptions* options, void* owner) {
  converter->options = options;
  std::memcpy(converter->flags, options ? options->flags : kDefaultFlags, sizeof converter->flags);
  converter->lookup = nullptr;
  converter->output = nullptr;
  converter->last_was_space = 0;
  converter->owner = owner;
}

void Cs_TermTextConverter(TextConverter*) {}

int32_t Cs_PutUtf16Unit(uint8_t* dst, uint32_t unit, int32_t target) {
  // High byte first, to match the source charset named in the call: 0x20AC becomes 20 AC.
  uint8_t bytes[2] = {uint8_t(unit >> 8), uint8_t(unit)};
  return PutRun(dst, bytes, 2, target, CS_UTF16_BE);
}

// Answers 0 when there is no map, no entry or an empty entry, which tells the caller to convert
// the code point the normal way. The mapped bytes are written as they come, without conversion to
// the target.
int32_t Cs_MapCodePoint(TextConverter* converter, uint8_t* dst, uint32_t code_point,
                        int32_t target) {
  const TextOptions* options = converter ? converter->options : nullptr;
  if (!options || !options->map_code_point) return 0;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (!options->map_code_point(code_point, target, &bytes, &length) || length < 1 || !bytes)
    return 0;
  if (dst) std::memcpy(dst, bytes, size_t(length));
  return length;
}

int32_t Cs_PutCodePoint(TextConverter* converter, uint8_t* dst, uint32_t c, int32_t target,
                        uint32_t flags) {
  // A NUL that is not allowed gives -1, which Cs_ExpandText takes for an unknown reference. This
  // differs from 0, which means the code point was accepted but produced no bytes.
  if (c == 0 && !(flags & CS_TEXT_ALLOW_NUL)) return -1;
  // The map is asked before the whitespace and control rules, so an entry in it overrides them.
  int32_t mapped = Cs_MapCodePoint(converter, dst, c, target);
  if (mapped > 0) return mapped;
  if (c == 13 || c == 10 || c == 9) return PutCode(dst, SpaceFor(uint8_t(c), flags), target);
  // A no-break space becomes a plain space if the flags say so. Otherwise western and Unicode
  // targets get it converted, and other targets get a plain space, or the raw byte 0xA0 when that
  // flag is set.
  if (c == 160) {
    if (flags & CS_TEXT_NBSP_TO_SPACE) return PutCode(dst, ' ', target);
    int32_t group = Cs_Group(target);
    if (group == CS_GROUP_WESTERN || group == CS_GROUP_UNICODE) return PutCode(dst, c, target);
    if (!(flags & CS_TEXT_NBSP_BYTE)) return PutCode(dst, ' ', target);
    if (dst) dst[0] = 0xA0;
    return 1;
  }
  if (c < 32 && (flags & CS_TEXT_CONTROLS_TO_SPACE)) return PutCode(dst, ' ', target);
  // Numbers 128 to 159 are read as windows-1252 bytes: 128 becomes U+20AC. The map is asked again,
  // since the first query was for the untranslated number. A byte without a value there writes
  // nothing.
  if (c >= 128 && c <= 159 && (flags & CS_TEXT_C1_AS_1252)) {
    int32_t c2 = Cs_OneByteDecodeValue(CS_WINDOWS_1252, uint8_t(c));
    if (c2 < 0) return 0;
    mapped = Cs_MapCodePoint(converter, dst, uint32_t(c2), target);
    if (mapped > 0) return mapped;
    return PutCode(dst, uint32_t(c2), target);
  }
  return PutCode(dst, c, target);
}

// The name comes without "&" and ";", for example "#65" or "#x41". On failure *out_code keeps its
// old value.
int Cs_LookupEntity(TextConverter* converter, const char* name, int32_t n, int semicolon,
                    uint32_t* out_code, uint32_t flags) {
  if (!semicolon && (flags & CS_TEXT_NEED_SEMICOLON)) return 0;
  if (n < 1) return 0;
  uint32_t code = 0;
  int found = 0;
  if (name[0] == '#') {
    int hex = n > 1 && (name[1] == 'x' || name[1] == 'X');
    int32_t i = hex ? 2 : 1;
    // A "#" or "#x" with no digits after it is no reference.
    found = i < n;
    // Digits are gathered until the value passes 0x10FFFF and are then just checked. The value
    // therefore stays at or below 0x10FFFFF and cannot overflow, while "#12a" still fails on its
    // last character.
    for (; i < n && found; ++i) {
      int d = Num_DigitValue(uint8_t(name[i]));
      if (d < 0 || d >= (hex ? 16 : 10)) {
        found = 0;
      } else if (code <= 0x10FFFF) {
        code = code * (hex ? 16 : 10) + uint32_t(d);
      }
    }
    // Out of range, NUL and the surrogates name no character: the
    // replacement character stands for them.
    if (code > 0x10FFFF || code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  } else {
    // The installed name table has priority; the converter's own lookup sees just the names it
    // does not know.
    found = g_named_character && g_named_character(name, n, &code);
    if (!found && converter && converter->lookup)
      found = converter->lookup(converter, name, n, semicolon, &code, flags);
  }
  // Numeric references never arrive here as 0, having been replaced above, so the NUL test
  // concerns the two name lookups.
  if (!found || (code == 0 && !(flags & CS_TEXT_ALLOW_NUL))) return 0;
  *out_code = code;
  return 1;
}

int32_t Cs_PutEntity(TextConverter* converter, uint8_t* dst, const char* name, int32_t n,
                     int semicolon, int32_t target, uint32_t flags) {
  // An output hook takes over the whole reference, so neither the lookup nor the code point rules
  // run. Its negative result means the same to Cs_ExpandText as the -1 below.
  if (converter && converter->output)
    return converter->output(converter, dst, name, n, semicolon, target, flags);
  uint32_t code;
  if (!Cs_LookupEntity(converter, name, n, semicolon, &code, flags)) return -1;
  return Cs_PutCodePoint(converter, dst, code, target, flags);
}

// Answers the byte count or CS_TEXT_FAILED. Unlike the helpers it calls, it needs a converter, as
// the space state is kept there.
int32_t Cs_ExpandText(TextConverter* converter, uint8_t* dst, const uint8_t* source, int32_t n,
                      int32_t target, int32_t source_charset, uint32_t flags) {
  int32_t mode = 16 | ((flags & CS_TEXT_STRICT) ? 2 : 0) | ((flags & CS_TEXT_SCAN_MODE) ? 1 : 0);
  // Collapsing starts afresh with each call: a space at the end of one call does not swallow one
  // at the start of the next.
  converter->last_was_space = 0;
  int32_t count = 0, pos = 0;
  // The measuring pass walks the same way, so that pieces converted one by
  // one (each with its own escapes in a stateful target) are counted as
  // written; it cannot see whether a reference gave a space, so it never
  // collapses after one and stays an upper bound.
  bool walk = (flags & (CS_TEXT_BREAKS_TO_SPACE | CS_TEXT_CONTROLS_TO_SPACE | CS_TEXT_COLLAPSE)) &&
              !(Cs_Info(source_charset)->flags & CS_FLAG_NO_ASCII_SINGLE);
  // Appends source text at dst + count. Without a walk the run is converted in one piece;
  // otherwise it is cut into single whitespace bytes and runs of other bytes.
  auto put_text = [&](const uint8_t* p, int32_t k) {
    if (!walk) {
      count += PutRun(dst ? dst + count : nullptr, p, k, target, source_charset);
      if (k > 0) converter->last_was_space = 0;
      return;
    }
    int32_t i = 0;
    while (i < k) {
      if (IsSpace(p[i])) {
        // The first space of a run has been written and the others are passed over. It keeps its
        // own form: with the collapse flag alone, "a", LF, space, "b" comes out as "a", LF, "b".
        if ((flags & CS_TEXT_COLLAPSE) && converter->last_was_space) {
          while (i < k && IsSpace(p[i])) ++i;
          continue;
        }
        uint8_t b = SpaceFor(p[i], flags);
        // The byte is plain ASCII at this point, so it is converted from ASCII and not from the
        // source charset.
        count += PutRun(dst ? dst + count : nullptr, &b, 1, target, CS_US_ASCII);
        converter->last_was_space = 1;
        ++i;
        continue;
      }
      int32_t j = i;
      while (j < k && !IsSpace(p[j])) ++j;
      count += PutRun(dst ? dst + count : nullptr, p + i, j - i, target, source_charset);
      converter->last_was_space = 0;
      i = j;
    }
  };
  while (pos < n) {
    if (source[pos] == '&' && g_scan_reference) {
      CsReference ref;
      // A length below 1 would stop the loop from advancing, and one beyond the input would read
      // past it. Both are treated like a failed scan.
      if (!g_scan_reference(source + pos, n - pos, mode, &ref) || ref.length < 1 ||
          ref.length > n - pos) {
        if (mode & 2) return CS_TEXT_FAILED;
        put_text(source + pos, 1);  // not a reference: the "&" is text
        ++pos;
        continue;
      }
      int32_t r = Cs_PutEntity(converter, dst ? dst + count : nullptr, ref.name, ref.name_length,
                               ref.semicolon, target, flags);
      // Strict mode gives up on an unknown reference unless such references are to be kept. In the
      // other cases its source text is copied as written.
      if (r < 0) {
        if ((mode & 2) && !(flags & CS_TEXT_KEEP_UNKNOWN)) return CS_TEXT_FAILED;
        put_text(source + pos, ref.length);
      } else {
        // Looks at the byte just written, so it needs a real destination.
        bool one_space = dst && r == 1 && IsSpace(dst[count]);
        // Setting r to 0 drops the space: the count does not advance, and the next piece
        // overwrites the byte. With collapsing on, " &#32;b" writes 2 bytes to a one-byte charset,
        // while measuring gives 3.
        if (one_space && (flags & CS_TEXT_COLLAPSE) && converter->last_was_space) r = 0;
        count += r;
        // A dropped space leaves the state set, so further spaces are dropped too. Any other
        // result clears it, or sets it for a single space.
        if (r > 0 || !one_space) converter->last_was_space = one_space;
      }
      pos += ref.length;
      continue;
    }
    // Starts one past pos, so a run has at least one byte. With no scanner installed it reaches to
    // the end of the input, "&" included.
    int32_t end = pos + 1;
    while (end < n && !(source[end] == '&' && g_scan_reference)) ++end;
    put_text(source + pos, end - pos);
    pos = end;
  }
  return count;
}

// Scans ----------------------------------------------------------------------------

int32_t Cs_ScanTakeChars(TextScan* scan, int32_t n, int32_t charset) {
  TextSpan span;
  Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(scan->rest), RestLength(scan), charset);
  int32_t chars = 0, bytes = 0;
  Cs_AdvanceSpan(&span, n, &chars, &bytes, 1);
  scan->token = scan->rest;
  scan->token_length = bytes;
  scan->rest += bytes;
  // RestLength still reads the old length here, since just the pointer has moved so far.
  scan->rest_length = RestLength(scan) - bytes;
  return chars;
}

int Cs_FindChar(TextScan* scan, int32_t text_charset, const uint8_t* ch, int32_t ch_length,
                int32_t ch_charset, int32_t* out_count, uint32_t flags) {
  if (Stateful(text_charset)) return NotFound(scan, text_charset, out_count);
  CharInfo sought;
  // The sought character has to be valid and to exist in the text's charset; if it does not, no
  // text can contain it.
  if (Cs_ReadChar(&sought, ch, ch_length, ch_charset) < 1 || sought.length < 1 ||
      !Cs_CharToCharset(&sought, text_charset))
    return NotFound(scan, text_charset, out_count);
  // Here one byte is one character, so the index i serves as both the byte offset and the
  // character count passed to Found.
  if (WesternOrUnknown(text_charset) &&
      (WesternOrUnknown(ch_charset) || sought.klass == CS_CLASS_ASCII) && sought.length == 1) {
    const char* rest = scan->rest;
    int32_t length = RestLength(scan);
    for (int32_t i = 0; i < length; ++i) {
      uint8_t b = uint8_t(rest[i]);
      bool match = (flags & CS_SCAN_NO_CASE) ? kStrLowerCase[b] == kStrLowerCase[sought.bytes[0]]
                                             : b == sought.bytes[0];
      if (match) return Found(scan, i, 1, i, out_count, flags);
    }
    return NotFound(scan, text_charset, out_count);
  }
  int compare = (flags & CS_SCAN_NO_CASE) ? CS_COMPARE_NO_CASE : 0;
  int32_t chars, length = 0;
  // In other charsets the text is compared character by character, so a byte inside a longer
  // character cannot match.
  int32_t at = WalkRest(scan, text_charset, &chars, &length, [&](const CharInfo& c, int32_t) {
    return Cs_CompareChars(&c, &sought, compare) == 0;
  });
  if (at < 0) return NotFound(scan, text_charset, out_count);
  return Found(scan, at, length, chars, out_count, flags);
}

// Answers the number of characters before the match, or -1. The code is taken as the character's
// value in the text's own charset and is not converted from another one.
int32_t Cs_FindCodePoint(TextScan* scan, uint32_t code, int32_t text_charset, int split_mode,
                         int ignore_case) {
  const CharsetInfo* info = Cs_Info(text_charset);
  int32_t width = info->unit_width;
  // Without a fixed unit width the value decides: 0x41 takes one byte, 0x3042 two.
  if (width < 1) width = code < 0x100 ? 1 : code < 0x10000 ? 2 : code < 0x1000000 ? 3 : 4;
  if (width > 4) width = 4;
  bool little =
      text_charset == CS_UTF16_LE || text_charset == CS_UCS2_LE || text_charset == CS_UCS4_LE;
  uint8_t bytes[4];
  for (int32_t i = 0; i < width; ++i) {
    // Lays the value out in the byte order of the charset: with two bytes, 0x41 becomes 41 00 in
    // little-endian charsets and 00 41 in the others.
    int32_t shift = little ? 8 * i : 8 * (width - 1 - i);
    bytes[i] = uint8_t(code >> shift);
  }
  uint32_t flags = (split_mode == 1   ? 1u
                    : split_mode == 2 ? 2u
                                      : 0u) |
                   (ignore_case ? CS_SCAN_NO_CASE : 0u);
  int32_t count = 0;
  if (!Cs_FindChar(scan, text_charset, bytes, width, text_charset, &count, flags)) return -1;
  // In split mode 2 Found counted the match as well; taking it off gives the same answer in every
  // mode.
  return split_mode == 2 ? count - 1 : count;
}

// Gives the bytes in the text's charset. When they can be used as they are, the span points at the
// caller's bytes and *out_block is null; otherwise the block belongs to the caller, who must free
// it after using the span.
int Cs_ToCommonCharset(TextSpan* out_span, const uint8_t* bytes, int32_t length,
                       int32_t text_charset, int32_t other_charset, void** out_block) {
  *out_block = nullptr;
  bool self_standing = !(Cs_Info(text_charset)->flags & CS_FLAG_NO_ASCII_SINGLE);
  if (other_charset == text_charset ||
      (self_standing &&
       (other_charset == CS_US_ASCII || IsPrintableAscii(bytes, length, other_charset)))) {
    Cs_InitTextSpan(out_span, bytes, length, text_charset);
    return 1;
  }
  CsText text = {bytes, length};
  int32_t measured = Cs_Convert(nullptr, &text, text_charset, other_charset);
  // Text that cannot be converted gives an empty span and still succeeds, so the caller decides
  // what that means. Lack of memory is reported as 0.
  if (measured <= 0) {
    Cs_InitTextSpan(out_span, bytes, 0, text_charset);
    return measured == CS_ERR_NO_MEMORY ? 0 : 1;
  }
  auto* block = static_cast<uint8_t*>(Mem_Alloc(measured));
  if (!block) return 0;
  // Cs_Convert gets the text by pointer, so it is set again to start the second pass from the full
  // run.
  text = {bytes, length};
  int32_t written = Cs_Convert(block, &text, text_charset, other_charset);
  if (written < 0) {
    Mem_Free(block);
    return 0;
  }
  Cs_InitTextSpan(out_span, block, written, text_charset);
  *out_block = block;
  return 1;
}

int Cs_FindSubstring(TextScan* scan, int32_t text_charset, const uint8_t* needle, int32_t n,
                     int32_t needle_charset, int32_t* out_count, uint32_t flags) {
  if (Stateful(text_charset)) return NotFound(scan, text_charset, out_count);
  // An empty needle matches at the start. Bit 2 is cleared because there is no match to join to
  // the token, which would otherwise count as 1.
  if (n < 1) return Found(scan, 0, 0, 0, out_count, flags & ~2u);
  // Bytes can be compared directly when no ASCII byte hides inside a longer character and the
  // needle has the same bytes in both charsets.
  if (AsciiBytesStandAlone(text_charset) &&
      ((WesternOrUnknown(text_charset) && WesternOrUnknown(needle_charset)) ||
       IsPrintableAscii(needle, n, needle_charset))) {
    char local[64];
    char* pattern;
    if (!WithCString(needle, n, local, sizeof local, &pattern))
      return NotFound(scan, text_charset, out_count);
    const char* rest = scan->rest;
    int32_t length = RestLength(scan);
    int32_t at = -1;
    // The bound keeps the whole needle inside the rest: with length 5 and n 3 the starts are 0 to
    // 2.
    for (int32_t i = 0; i + n <= length && at < 0; ++i) {
      bool same = (flags & CS_SCAN_NO_CASE)
                      ? Str_SpanStartsWithNoCase(rest + i, length - i, pattern, n)
                      : std::memcmp(rest + i, pattern, size_t(n)) == 0;
      if (same) at = i;
    }
    if (pattern != local) Mem_Free(pattern);
    if (at < 0) return NotFound(scan, text_charset, out_count);
    TextSpan before;
    // Characters are counted once, after the match. In UTF-8 a two-byte letter before the match
    // gives at = 2 but a count of 1.
    Cs_InitTextSpan(&before, reinterpret_cast<const uint8_t*>(rest), at, text_charset);
    return Found(scan, at, n, Cs_SpanCharCount(&before), out_count, flags);
  }
  TextSpan common;
  void* block = nullptr;
  if (!Cs_ToCommonCharset(&common, needle, n, text_charset, needle_charset, &block) ||
      common.length < 1) {
    Mem_Free(block);
    return NotFound(scan, text_charset, out_count);
  }
  int compare = CS_COMPARE_PREFIX | ((flags & CS_SCAN_NO_CASE) ? CS_COMPARE_NO_CASE : 0);
  const auto* rest = reinterpret_cast<const uint8_t*>(scan->rest);
  int32_t length = RestLength(scan);
  int32_t chars, ignored = 0;
  // The prefix comparison is tried just where a character starts, so a match cannot begin in the
  // middle of one.
  int32_t at = WalkRest(scan, text_charset, &chars, &ignored, [&](const CharInfo&, int32_t p) {
    return Cs_CompareText(rest + p, length - p, text_charset, common.bytes, common.length,
                          text_charset, nullptr, compare) == 0;
  });
  int32_t match_length = common.length;
  Mem_Free(block);
  if (at < 0) return NotFound(scan, text_charset, out_count);
  return Found(scan, at, match_length, chars, out_count, flags);
}

// The needle is a zero-terminated string in the text's own charset. Null and "" give an empty
// token and the answer 0; a needle that is not there gives -1.
int32_t Cs_FindText(TextScan* scan, const char* needle, int32_t charset, int split_mode,
                    int ignore_case) {
  uint32_t flags = (split_mode == 1   ? 1u
                    : split_mode == 2 ? 2u
                                      : 0u) |
                   (ignore_case ? CS_SCAN_NO_CASE : 0u);
  int32_t n = needle ? Str_Length(needle) : 0;
  if (n == 0) {
    Found(scan, 0, 0, 0, nullptr, 0);  // an empty token at the start
    return 0;
  }
  int32_t count = 0;
  if (!Cs_FindSubstring(scan, charset, reinterpret_cast<const uint8_t*>(needle), n, charset, &count,
                        flags))
    return -1;
  // Found adds 1 for a needle of any length, so 1 is taken off: "::" in "ab::c" counts 3 in mode 2
  // and answers 2.
  return split_mode == 2 ? count - 1 : count;
}

// Stops at the first character in the set when CS_SCAN_STOP_IN_SET is given, otherwise at the
// first one outside it. A test function can replace the set or be combined with it.
int Cs_FindCharInSet(TextScan* scan, int32_t text_charset, const uint8_t* set, int32_t set_length,
                     int32_t set_charset, CsCharTestFn test, int32_t* out_count, uint32_t flags) {
  if (Stateful(text_charset)) return NotFound(scan, text_charset, out_count);
  bool stop_in = flags & CS_SCAN_STOP_IN_SET;
  bool has_set = set && set_length > 0;
  if (!test && has_set && AsciiBytesStandAlone(text_charset) &&
      ((WesternOrUnknown(text_charset) && WesternOrUnknown(set_charset)) ||
       IsPrintableAscii(set, set_length, set_charset))) {
    const char* rest = scan->rest;
    int32_t length = RestLength(scan);
    for (int32_t i = 0; i < length; ++i) {
      bool in = Mem_FindByte(set, rest[i], set_length) != nullptr;
      // Covers both directions at once: for the set " " and the text "  ab", the search for a byte
      // outside the set ends at i = 2.
      if (in == stop_in) {
        TextSpan before;
        Cs_InitTextSpan(&before, reinterpret_cast<const uint8_t*>(rest), i, text_charset);
        return Found(scan, i, 1, Cs_SpanCharCount(&before), out_count, flags);
      }
    }
    return NotFound(scan, text_charset, out_count);
  }
  TextSpan common = {};
  void* block = nullptr;
  if (has_set && !Cs_ToCommonCharset(&common, set, set_length, text_charset, set_charset, &block))
    return NotFound(scan, text_charset, out_count);
  int compare = (flags & CS_SCAN_NO_CASE) ? CS_COMPARE_NO_CASE : 0;
  // Walks the whole set anew for each text character, so the cost grows with the product of both
  // lengths. The span is copied to keep the original for the next call.
  auto in_set = [&](const CharInfo& c) {
    TextSpan span = common;
    CharReader reader;
    Cs_OpenCharReader(&span, &reader);
    while (reader.position < span.length) {
      Cs_ReaderDecode(&reader);
      CharInfo s = reader.info;
      if (Cs_ReaderStep(&reader, 0) != 0) break;
      if (s.length > 0 && Cs_CompareChars(&c, &s, compare) == 0) return true;
    }
    return false;
  };
  int32_t chars, length = 0;
  int32_t at = WalkRest(scan, text_charset, &chars, &length, [&](const CharInfo& c, int32_t) {
    // With both a set and a test, either one is enough to stop. Without the stop flag a character
    // therefore has to be in the set and pass the test for the walk to go on.
    if (stop_in) return (has_set && in_set(c)) || (test && test(&c));
    return (has_set && !in_set(c)) || (test && !test(&c));
  });
  Mem_Free(block);
  if (at < 0) return NotFound(scan, text_charset, out_count);
  return Found(scan, at, length, chars, out_count, flags);
}

int Cs_FindCharWhere(TextScan* scan, int32_t text_charset, CsCharTestFn test, int32_t* out_count,
                     uint32_t flags) {
  return Cs_FindCharInSet(scan, text_charset, nullptr, 0, text_charset, test, out_count, flags);
}

// Answers 1 for a closed string, with the body in the token and the quotes included in the item.
// For "ab" in double quotes followed by " c", the token has 2 bytes, the item 4 and the rest 2. A
// rest that does not start with a quote leaves the scan unchanged.
int Str_ScanQuoted(QuotedScan* q) {
  TextScan* scan = &q->scan;
  int32_t length = RestLength(scan);
  if (length < 1 || (scan->rest[0] != '"' && scan->rest[0] != '\'')) return 0;
  char quote = scan->rest[0];
  q->item = scan->rest;
  const char* body = scan->rest + 1;
  // The first quote of the same kind closes the string; there is no escape, and the other kind is
  // ordinary content.
  const char* close = static_cast<const char*>(Mem_FindByte(body, quote, length - 1));
  scan->token = body;
  // Without a closing quote everything after the opening one becomes the token and the rest is
  // empty. The answer is 0, as for unquoted text, but the item and the token are set.
  if (!close) {
    scan->token_length = length - 1;
    scan->rest = scan->rest + length;
    scan->rest_length = 0;
    q->item_length = length;
    return 0;
  }
  scan->token_length = int32_t(close - body);
  q->item_length = int32_t(close + 1 - q->item);
  scan->rest_length = length - q->item_length;
  scan->rest = close + 1;
  return 1;
}
