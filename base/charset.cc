/*
 * Converts text between charsets and reads it character by character, driven by tables indexed by
 * charset id. Cs_Convert checks both ends and hands differing charsets to ConvertDispatch, which
 * picks an in-group converter, a direct path, or a route across 16-bit Unicode units, with
 * intermediate charsets where an end cannot cross by itself. A CharReader is opened on a TextSpan
 * and then stepped; its `current` field carries a measured length from one call to the next. A
 * null destination asks for a size, which may be an upper bound, so ConvertChain measures, grows
 * its buffer and then converts.
 */
#include "base/charset.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/cs_chinese_korean.h"
#include "base/cs_cjk_tables.h"
#include "base/cs_detect.h"
#include "base/cs_japanese.h"
#include "base/cs_onebyte.h"
#include "base/cs_unicode.h"
#include "base/mem.h"

namespace {

// The byte classes as ranges; the table is built from this list at compile time.
struct ByteRange {
  uint32_t bit;
  uint8_t first, last;
};
// Ranges may overlap, since MakeByteClasses ORs them together: 0x8E falls in nine of them, among
// them CS_BYTE_SS2, both Shift_JIS classes and CS_BYTE_UTF8_TRAIL. A class with gaps takes several
// rows, and both ends of a range are included.
constexpr ByteRange kByteRanges[] = {
    {CS_BYTE_PRINTABLE, 0x20, 0x7E},
    {CS_BYTE_EUC, 0xA1, 0xFE},
    {CS_BYTE_A0_FF, 0xA0, 0xFF},
    {CS_BYTE_C1, 0x80, 0x9F},
    {CS_BYTE_CONTROL, 0x00, 0x1F},
    {CS_BYTE_CONTROL, 0x7F, 0x7F},
    {CS_BYTE_A1_DF, 0xA1, 0xDF},
    {CS_BYTE_SJIS_FIRST, 0x81, 0x9F},
    {CS_BYTE_SJIS_FIRST, 0xE0, 0xFC},
    {CS_BYTE_SJIS_SECOND, 0x40, 0x7E},
    {CS_BYTE_SJIS_SECOND, 0x80, 0xFC},
    {CS_BYTE_SS2, 0x8E, 0x8E},
    {CS_BYTE_KANA, 0xA1, 0xDF},
    {CS_BYTE_SS3, 0x8F, 0x8F},
    {CS_BYTE_GBK_FIRST, 0x81, 0xFE},
    {CS_BYTE_GBK_SECOND, 0x40, 0x7E},
    {CS_BYTE_GBK_SECOND, 0x80, 0xFE},
    {CS_BYTE_BIG5_SECOND, 0x40, 0x7E},
    {CS_BYTE_BIG5_SECOND, 0xA1, 0xFE},
    {CS_BYTE_UTF8_LEAD2, 0xC0, 0xDF},
    {CS_BYTE_UTF8_TRAIL, 0x80, 0xBF},
    {CS_BYTE_UTF8_LEAD3, 0xE0, 0xEF},
    {CS_BYTE_UTF8_LEAD4, 0xF0, 0xF7},
    {CS_BYTE_UTF8_LEAD5, 0xF8, 0xFB},
    {CS_BYTE_UTF8_LEAD6, 0xFC, 0xFD},
    {CS_BYTE_UTF16_UNIT, 0x00, 0xD7},
    {CS_BYTE_UTF16_UNIT, 0xE0, 0xFF},
    {CS_BYTE_ANY, 0x00, 0xFF},
    {CS_BYTE_UTF8_LEAD2_WELL, 0xC2, 0xDF},
};

// A struct around the array, because a constexpr function cannot return a bare array.
struct ByteClassTable {
  uint32_t bits[256];
};
constexpr ByteClassTable MakeByteClasses() {
  ByteClassTable t{};
  // The inner loop counts in an int: a uint8_t would wrap from 0xFF to 0 and never get past a
  // range that ends at 0xFF, such as CS_BYTE_ANY.
  for (const ByteRange& r : kByteRanges)
    for (int b = r.first; b <= r.last; ++b) t.bits[b] |= r.bit;
  return t;
}
constexpr ByteClassTable kByteClasses = MakeByteClasses();

// The only names besides the registry's own.
struct Alias {
  const char* name;
  int32_t id;
};
// Cs_FindCharset tries these after the registry has no match. It indexes kCharsetRecords with the
// id unchecked, so each id must be a registered one.
constexpr Alias kAliases[] = {
    {"x-euc-jp", CS_EUC_JP},
    {"x-sjis", CS_SHIFT_JIS},
    {"ISO8859-1", CS_ISO_8859_1},
};

// Decoder in the extra last row of kCsCodecs, where CodecIndex sends every id outside the
// registry. The decoder state is ignored.
int32_t DecodeUnknown(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t*) {
  return Cs_DecodeOneByte(bytes, n, out, CS_UNKNOWN);
}
int32_t SingleByteLength(const uint8_t* bytes, int32_t n, int32_t* out_class) {
  return Cs_OneByteLength(bytes, n, out_class, CS_UNKNOWN);
}

// Whether conversions take the direct whole-text paths (on) or only the
// general ones (off, for the tests that compare the two).
bool direct_paths = true;

// The unsigned compare catches negative ids too: -1 becomes 4294967295 and so lands on row
// kCsCharsetCount. Tables indexed this way need kCsCharsetCount + 1 rows.
inline int32_t CodecIndex(int32_t id) {
  return uint32_t(id) < uint32_t(kCsCharsetCount) ? id : kCsCharsetCount;
}

int32_t Abs(int32_t v) {
  return v < 0 ? -v : v;
}

// The pair fast path of a charset: the two masks, or 0.
inline bool IsPair(const uint8_t* p, uint32_t first, uint32_t second) {
  // Both bytes are read, so callers first make sure that two remain.
  return (kCsByteClass[p[0]] & first) && (kCsByteClass[p[1]] & second);
}

// Measures the current character of a stateless reader: the signed length.
int32_t MeasureStateless(CharReader* r) {
  // The cheap tests come first: end of text (0), a lone ASCII byte, a pair by mask, and only then
  // the charset's own length function. A charset without one counts each byte that is left as a
  // character. A negative answer means an invalid sequence of that many bytes, and `klass` is
  // written only when the length function runs.
  const TextSpan* s = r->span;
  int32_t remaining = s->length - r->position;
  if (remaining < 1) return 0;
  const uint8_t* p = s->bytes + r->position;
  if (r->ascii_single && p[0] < 0x80) return 1;
  if (r->first_mask && remaining >= 2 && IsPair(p, r->first_mask, r->second_mask)) return 2;
  if (!r->length_fn) return 1;
  return r->length_fn(p, remaining, &r->klass);
}

// Whole-character runs over a reader, shared by copying and dispatching:
// calls `run` for each stretch of valid characters; invalid sequences between
// them are stepped over. Answers the total of the runs' results, or the first
// negative one; *consumed is where the reader stopped.
template <typename Run>
int32_t ForEachRun(const uint8_t* bytes, int32_t n, int32_t id, int32_t* consumed, Run run) {
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, id);
  CharReader reader;
  *consumed = 0;
  if (!Cs_OpenCharReader(&span, &reader)) return CS_ERR_NOT_AVAILABLE;
  int32_t total = 0;
  for (;;) {
    // For "AB", one invalid byte and "C", a copying `run` is called with 2 bytes at output offset
    // 0, then with 1 byte at offset 2; the total is 3 and *consumed is 4.
    int32_t start = reader.position;
    int32_t passed;
    int32_t result = Cs_ReaderAdvance(&reader, n - start, &passed, 0, 1);
    int32_t length = reader.position - start;
    if (length == 0) {
      // No valid character was passed. Unless an invalid sequence stands here the text is at its
      // end; otherwise the step moves past the length already measured, so the loop makes
      // progress.
      if (result != CS_READER_INVALID) break;
      Cs_ReaderStep(&reader, 0);
      continue;
    }
    int32_t produced = run(bytes + start, length, total);
    if (produced < 0) {
      *consumed = start;
      return produced;
    }
    total += produced;
    if (result == CS_READER_END) break;
    if (result == CS_READER_INVALID) Cs_ReaderStep(&reader, 0);  // measured: skip it
  }
  *consumed = reader.position;
  return total;
}

int32_t ConvertDispatch(uint8_t* dst, const uint8_t* bytes, int32_t n, int32_t to, int32_t from,
                        int32_t* consumed);

// The charset that text in `id` must first be turned into before it can cross to Unicode: `id`
// itself when it crosses directly, -1 for unknown ids. ISO-2022-JP (3) gives Shift_JIS (1).
int32_t BridgeSource(int32_t id) {
  return kCsBridges[CodecIndex(id)].source_substitute;
}
// The same for the way back, which can differ: windows-1254 (25) is read as itself but written by
// way of ISO-8859-9 (24).
int32_t BridgeTarget(int32_t id) {
  return kCsBridges[CodecIndex(id)].target_substitute;
}

// UTF-8 into a charset of the Japanese, Korean or Chinese groups: ASCII runs
// as they are (each of these charsets writes them so), every other code
// point straight from the bytes through `encode`, which stores the bytes the
// target's bridge writes for it and answers their number (0 or below: none).
// The same result as the character-wise path.
template <typename Encode>
int32_t Utf8ToBridgedWith(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t* consumed,
                          Encode encode) {
  // `out` advances even when dst is null, so a measuring call gives the exact size that a writing
  // call fills.
  int32_t pos = 0, out = 0;
  while (pos < n) {
    if (bytes[pos] < 0x80) {
      int32_t ascii = Cs_CopyAsciiRun(bytes + pos, n - pos, dst ? dst + out : nullptr);
      pos += ascii;
      out += ascii;
      continue;
    }
    uint32_t v;
    int32_t length = Cs_Utf8DecodeCommon(bytes + pos, n - pos, &v);
    if (length == 0) length = Cs_UnicodeDecodeValue(CS_UTF8, bytes + pos, n - pos, &v);
    if (length == 0) break;
    // The length is negative here, so subtracting it moves forward past the invalid bytes.
    if (length < 0) {
      pos -= length;
      continue;
    }
    pos += length;
    // Code points above 0xFFFF do not fit a 16-bit unit and are dropped, though their bytes count
    // as consumed: "A", U+1F600, "B" gives 2 bytes of output from 6 of input. Characters that
    // `encode` has no bytes for are dropped in the same way.
    if (v > 0xFFFF) continue;
    // `encode` writes without being told the size, so it must never store more than eight bytes.
    uint8_t written[8];
    int32_t k = encode(v, written);
    if (k <= 0) continue;
    if (dst)
      for (int32_t i = 0; i < k; ++i) dst[out + i] = written[i];
    out += k;
  }
  *consumed = pos;
  return out;
}

int32_t Utf8ToBridged(const uint8_t* bytes, int32_t n, uint8_t* dst, int32_t to,
                      int32_t* consumed) {
  if (direct_paths && to == CS_SHIFT_JIS) {
    // Shift_JIS reads its tables directly instead of through the bridge.
    const CsCjkTables tables = Cs_CjkTables(CS_CJK_SJIS);
    return Utf8ToBridgedWith(bytes, n, dst, consumed, [&](uint32_t v, uint8_t* out) {
      return Cs_SjisBridgeBytes(tables, v, out);
    });
  }
  // Called without a null check: both callers make sure that the target has a from_ucs2 before
  // they come here.
  CsBridgeFn from_ucs2 = kCsBridges[CodecIndex(to)].from_ucs2;
  return Utf8ToBridgedWith(bytes, n, dst, consumed, [&](uint32_t v, uint8_t* out) {
    CharInfo unit, written;
    Cs_MakeUcs2Char(&unit, v);
    int32_t k = from_ucs2(&unit, &written);
    if (k > 0) std::memcpy(out, written.bytes, size_t(k));
    return k;
  });
}

// The charsets whose whole text Cs_TwoByteToUtf8 converts: for each, the
// reader's character lengths are those of the charset's length function, so
// one pass over the text equals a pass over each run between invalid bytes.
bool IsTwoByteSource(int32_t id) {
  switch (id) {
    case CS_SHIFT_JIS:
    case CS_EUC_JP:
    case CS_EUC_KR:
    case CS_KS_C_5601:
    case CS_GB2312:
    case CS_GBK:
    case CS_BIG5:
      return true;
    default:
      return false;
  }
}

// Direct paths for the commonest pairs across the bridge, with the results
// of the general path (runs between invalid sequences, each converted through
// the Unicode bridge or a chain). False: no direct path for the pair.
bool ConvertDirect(uint8_t* dst, const uint8_t* bytes, int32_t n, int32_t to, int32_t from,
                   int32_t* consumed, int32_t* result) {
  // When the answer is false, *consumed and *result are left as they were and the caller goes on
  // to the general path.
  if (!direct_paths) return false;
  if (to == CS_UTF8 && from == CS_ISO_2022_JP) {
    *result = Cs_Iso2022JpToUtf8(bytes, n, dst, consumed);
    return true;
  }
  if (to == CS_UTF8 && IsTwoByteSource(from)) {
    *result = Cs_TwoByteToUtf8(bytes, n, from, dst, consumed);
    return true;
  }
  int32_t tg = Cs_Group(to);
  // The last two conditions keep out targets that need a further step: ISO-2022-JP has no
  // from_ucs2, and GB18030 is reached through GBK (10 has the substitute 9).
  if (from == CS_UTF8 && tg >= CS_GROUP_JAPANESE && tg <= CS_GROUP_TRADITIONAL_CHINESE &&
      kCsBridges[CodecIndex(to)].from_ucs2 && BridgeTarget(to) == to) {
    // UTF-8's reader lengths are those of its value decoder: one pass.
    *result = Utf8ToBridged(bytes, n, dst, to, consumed);
    return true;
  }
  return false;
}

// Across the Unicode bridge, character by character; the pairs of a one-byte
// and a Unicode charset take direct paths with the same results.
int32_t ConvertAcross(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                      int32_t* consumed) {
  // Without both halves of the bridge no shortcut applies, and Cs_ConvertCharwise at the end
  // copies whole characters instead of converting them.
  bool bridged = kCsBridges[CodecIndex(from)].to_ucs2 && kCsBridges[CodecIndex(to)].from_ucs2;
  if (bridged && Cs_OneByteTable(from) >= 0 && Cs_Group(to) == CS_GROUP_UNICODE)
    return Cs_OneByteToUnicode(bytes, n, from, dst, to, consumed);
  if (bridged && Cs_Group(from) == CS_GROUP_UNICODE && Cs_OneByteTable(to) >= 0)
    return Cs_UnicodeToOneByte(bytes, n, from, dst, to, consumed);
  int32_t tg = Cs_Group(to);
  if (bridged && from == CS_UTF8 && tg >= CS_GROUP_JAPANESE && tg <= CS_GROUP_TRADITIONAL_CHINESE)
    return Utf8ToBridged(bytes, n, dst, to, consumed);
  if (bridged && to == CS_UTF8) {
    // A negative answer is not passed on as an error; the character-wise path then does the work.
    int32_t r = Cs_TwoByteToUtf8(bytes, n, from, dst, consumed);
    if (r >= 0) return r;
  }
  return Cs_ConvertCharwise(bytes, n, from, dst, to, consumed);
}

// One step of a chain: the span's charset to `to`, within a group or across
// the Unicode bridge.
int32_t ConvertStep(const TextSpan* span, int32_t* consumed, uint8_t* dst, int32_t to) {
  int32_t from = span->info->id;
  // Groups of -1 must not count as equal, hence the test on `sg`. Between two different groups a
  // step works only if one of them is Unicode; any other pair consumes nothing and answers -1, so
  // chains have to be built with that in mind.
  int32_t sg = span->info->group, tg = Cs_Group(to);
  if (sg >= 0 && sg == tg) {
    CsText text = {span->bytes, span->length};
    if (from == CS_ISO_2022_JP && to != from) {
      // A chain converts each run once: the text after the last designation
      // must not be left behind for a next call that never comes.
      int32_t r = Cs_Iso2022JpConvertAll(dst, &text, to);
      *consumed = text.length;
      return r;
    }
    int32_t r = Cs_ConvertInGroup(dst, &text, to, from);
    *consumed = text.length;
    return r;
  }
  if (sg == CS_GROUP_UNICODE || tg == CS_GROUP_UNICODE)
    return ConvertAcross(span->bytes, span->length, from, dst, to, consumed);
  *consumed = 0;
  return -1;
}

// Grows a fixed block to at least `size` bytes; null when it cannot.
uint8_t* Grow(uint8_t* block, int32_t size) {
  // At least one byte is asked for, so an empty step still has a block. The result may be null, so
  // the caller must not overwrite its own pointer before checking it.
  if (size < 1) size = 1;
  if (Mem_BlockSize(block) >= size) return block;
  return static_cast<uint8_t*>(Mem_Realloc(block, size));
}

int32_t ConvertChain(const TextSpan* source, int32_t* consumed, uint8_t* dst, int32_t to,
                     const int32_t* chain, int32_t k) {
  // Two buffers take turns as source and destination. With k = 2 the text goes from the source to
  // buffer 0 in chain[0], to buffer 1 in chain[1], and from there to dst in `to`. They start at
  // one byte so that Grow has a block to work on. `k` must be at least 1, since *consumed is set
  // by the first step of the loop.
  uint8_t* buffers[2] = {static_cast<uint8_t*>(Mem_Alloc(1)), nullptr};
  if (!buffers[0]) return CS_ERR_NO_MEMORY;
  buffers[1] = static_cast<uint8_t*>(Mem_Alloc(1));
  if (!buffers[1]) {
    Mem_Free(buffers[0]);
    return CS_ERR_NO_MEMORY;
  }
  TextSpan current = *source;
  int32_t result = 0;
  int free_index = 0;
  for (int32_t i = 0; i < k && result >= 0; ++i) {
    int32_t used;
    int32_t size = ConvertStep(&current, &used, nullptr, chain[i]);
    // Only the first step reads the caller's bytes; later steps count bytes of intermediate text,
    // which mean nothing to the caller.
    if (i == 0) *consumed = used;
    if (size < 0) {
      result = size;
      break;
    }
    uint8_t* grown = Grow(buffers[free_index], size);
    if (!grown) {
      result = CS_ERR_NO_MEMORY;
      break;
    }
    buffers[free_index] = grown;
    // The first call only measured, possibly too high, so the span for the next step is set up
    // from the length really written.
    int32_t written = ConvertStep(&current, &used, grown, chain[i]);
    Cs_InitTextSpan(&current, grown, written < 0 ? 0 : written, chain[i]);
    // The buffer just written is now the source, so the next step must write into the other one.
    free_index ^= 1;
  }
  if (result >= 0) {
    int32_t used;
    result = ConvertStep(&current, &used, dst, to);
  }
  Mem_Free(buffers[0]);
  Mem_Free(buffers[1]);
  return result;
}

int32_t ConvertViaUnicode(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                          int32_t* consumed) {
  // Builds the shortest route with one side in Unicode. GB18030 (10) to UTF-8 (31) has f = 9 and t
  // = 31, so the chain is {9}: GB18030 to GBK within the group, then GBK to UTF-8. UTF-8 to
  // windows-1254 has the chain {24}. An end without a substitute consumes all the text and
  // produces nothing, which is not reported as an error.
  int32_t f = BridgeSource(from), t = BridgeTarget(to);
  if (f < 0 || t < 0) {
    *consumed = n;
    return 0;
  }
  int32_t chain[2], k = 0;
  if (f != from) chain[k++] = f;
  if (t != to) chain[k++] = t;
  if (k == 0) return ConvertAcross(bytes, n, from, dst, to, consumed);
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, from);
  return ConvertChain(&span, consumed, dst, to, chain, k);
}

int32_t ConvertViaPivot(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                        int32_t* consumed) {
  // Neither end is Unicode here, and ConvertStep cannot go straight from one such group to
  // another, so the text passes through a pivot. `q` is what the pivot is written as and `q2` what
  // it is read as; they are usually one entry.
  int32_t p = Cs_PivotCharset();
  int32_t f = BridgeSource(from), q = BridgeTarget(p);
  int32_t q2 = BridgeSource(q), t = BridgeTarget(to);
  if (f < 0 || q < 0 || q2 < 0 || t < 0) {
    *consumed = n;
    return 0;
  }
  // At most four entries: f, q, q2 and t, with repeats left out. If the pivot were UTF-8 (31),
  // Big5 (11) to windows-1254 (25) would give {31, 24}, and ConvertChain adds the last step to 25.
  int32_t chain[4], k = 0;
  if (f != from) chain[k++] = f;
  chain[k++] = q;
  if (q2 != chain[k - 1]) chain[k++] = q2;
  if (t != to) chain[k++] = t;
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, from);
  return ConvertChain(&span, consumed, dst, to, chain, k);
}

int32_t ConvertDispatch(uint8_t* dst, const uint8_t* bytes, int32_t n, int32_t to, int32_t from,
                        int32_t* consumed) {
  *consumed = 0;
  const CharsetInfo* target = Cs_Info(to);
  bool known_target = uint32_t(to) < uint32_t(kCsCharsetCount);
  int32_t fg = Cs_Group(from), tg = Cs_Group(to);
  if (!dst && fg >= 0 && fg == tg && kCsScriptGroups[fg].convert == Cs_ChineseInGroupConvert) {
    // The Chinese groups pass text as it stands, four-byte GB18030 forms and
    // all: the bound is the source itself, not characters times two.
    *consumed = n;
    return n;
  }
  // A size request is answered with a bound instead of a trial conversion. Targets whose max_bytes
  // is 0 have no such factor and go on to the paths below with a null dst, which measure by
  // converting.
  if (!dst && !(known_target && target->max_bytes == 0)) {
    TextSpan span;
    Cs_InitTextSpan(&span, bytes, n, from);
    CharReader reader;
    int32_t chars = 0;
    if (Cs_OpenCharReader(&span, &reader)) Cs_ReaderAdvance(&reader, n, &chars, 0, 0);
    // Cs_ReaderAdvance was asked to count bytes, so its count is replaced by the reader's
    // character index. Invalid sequences are included, which can only raise the bound.
    chars = reader.index;
    *consumed = n;
    // Worked out in 64 bits and capped, because characters times max_bytes can exceed an int32_t.
    // Three characters into a target of at most 4 bytes give 12.
    int64_t bound = int64_t(chars) * (known_target ? target->max_bytes : 1);
    return bound > INT32_MAX ? INT32_MAX : int32_t(bound);
  }
  if (from == to) {
    CsText text = {bytes, n};
    int32_t r = Cs_CopyWholeChars(dst, &text, to);
    *consumed = text.length;
    return r;
  }
  if (fg >= 0 && fg == tg) {
    CsText text = {bytes, n};
    int32_t r = Cs_ConvertInGroup(dst, &text, to, from);
    *consumed = text.length;
    return r;
  }
  int32_t direct;
  if (ConvertDirect(dst, bytes, n, to, from, consumed, &direct)) return direct;
  // The groups differ by now, so at most one of the two is Unicode.
  bool via_unicode = fg == CS_GROUP_UNICODE || tg == CS_GROUP_UNICODE;
  if (Cs_Info(from)->flags & CS_FLAG_STATEFUL) {
    // Cut into runs at its invalid sequences, a stateful text would restart
    // each run unshifted: its first step (re-expressing it within its group)
    // takes it whole and skips those sequences with the shift state kept.
    int32_t r = via_unicode ? ConvertViaUnicode(bytes, n, from, dst, to, consumed)
                            : ConvertViaPivot(bytes, n, from, dst, to, consumed);
    return r;
  }
  // `at` is the output produced by earlier runs, so the runs land back to back in dst. Each run is
  // whole valid characters, which is why `used` is not looked at.
  return ForEachRun(bytes, n, from, consumed, [&](const uint8_t* run, int32_t length, int32_t at) {
    int32_t used;
    uint8_t* out = dst ? dst + at : nullptr;
    return via_unicode ? ConvertViaUnicode(run, length, from, out, to, &used)
                       : ConvertViaPivot(run, length, from, out, to, &used);
  });
}

}  // namespace

const uint32_t (&kCsByteClass)[256] = kByteClasses.bits;

const NameTable kCsNameTable = kCharsetTable;

// Cs_Info answers this record for ids outside the registry, so its result is never null and can be
// dereferenced unchecked. Its group of -1 is what marks a charset as unknown elsewhere.
const CharsetInfo kUnknownCharsetInfo = {0, 0, kNameTableEnd, 0xFFFF, 0, -1, 1, 1, 0, 0, 0, 0};

// Decoders and length functions by id.
const CharsetCodec kCsCodecs[kCsCharsetCount + 1] = {
    {Cs_DecodeOneByteAs<0>, Cs_OneByteLengthAs<0>},    // US-ASCII
    {Cs_DecodeSjis, Cs_SjisCharLength},                // Shift_JIS
    {Cs_DecodeEucJp, Cs_EucJpCharLength},              // EUC-JP
    {Cs_DecodeIso2022Jp, nullptr},                     // ISO-2022-JP
    {Cs_DecodeOneByteAs<4>, Cs_OneByteLengthAs<4>},    // ISO-8859-1
    {Cs_DecodeOneByteAs<5>, Cs_OneByteLengthAs<5>},    // windows-1252
    {Cs_DecodeEucKr, Cs_EucKrCharLength},              // EUC-KR
    {Cs_DecodeKsc5601, Cs_Ksc5601CharLength},          // KS_C_5601-1987
    {Cs_DecodeGb2312, Cs_Gb2312CharLength},            // GB2312
    {Cs_DecodeGbk, Cs_GbkCharLength},                  // GBK
    {Cs_DecodeGb18030, Cs_Gb18030CharLength},          // GB18030
    {Cs_DecodeBig5, Cs_Big5CharLength},                // Big5
    {Cs_DecodeOneByteAs<12>, Cs_OneByteLengthAs<12>},  // ISO-8859-4
    {Cs_DecodeOneByteAs<13>, Cs_OneByteLengthAs<13>},  // windows-1257
    {Cs_DecodeOneByteAs<14>, Cs_OneByteLengthAs<14>},  // ISO-8859-2
    {Cs_DecodeOneByteAs<15>, Cs_OneByteLengthAs<15>},  // windows-1250
    {Cs_DecodeOneByteAs<16>, Cs_OneByteLengthAs<16>},  // ISO-8859-5
    {Cs_DecodeOneByteAs<17>, Cs_OneByteLengthAs<17>},  // windows-1251
    {Cs_DecodeOneByteAs<18>, nullptr},                 // koi8-r
    {Cs_DecodeOneByteAs<19>, Cs_OneByteLengthAs<19>},  // ISO-8859-7
    {Cs_DecodeOneByteAs<20>, Cs_OneByteLengthAs<20>},  // windows-1253
    {Cs_DecodeOneByteAs<21>, Cs_OneByteLengthAs<21>},  // ISO-8859-10
    {Cs_DecodeOneByteAs<22>, Cs_OneByteLengthAs<22>},  // ISO-8859-3
    {Cs_DecodeOneByteAs<23>, nullptr},                 // windows-874
    {Cs_DecodeOneByteAs<24>, Cs_OneByteLengthAs<24>},  // ISO-8859-9
    {Cs_DecodeOneByteAs<25>, Cs_OneByteLengthAs<25>},  // windows-1254
    {Cs_DecodeOneByteAs<26>, Cs_OneByteLengthAs<26>},  // ISO-8859-6
    {Cs_DecodeOneByteAs<27>, Cs_OneByteLengthAs<27>},  // windows-1256
    {Cs_DecodeOneByteAs<28>, Cs_OneByteLengthAs<28>},  // ISO-8859-8
    {Cs_DecodeOneByteAs<29>, Cs_OneByteLengthAs<29>},  // ISO-8859-8-i
    {Cs_DecodeOneByteAs<30>, Cs_OneByteLengthAs<30>},  // windows-1255
    {Cs_DecodeUtf8, Cs_Utf8CharLength},                // UTF-8
    {Cs_DecodeUtf16Be, Cs_Utf16BeCharLength},          // UTF-16BE
    {Cs_DecodeUtf16Le, Cs_Utf16LeCharLength},          // UTF-16LE
    {Cs_DecodeUcs2Be, Cs_Ucs2BeCharLength},            // ISO-10646-UCS-2
    {Cs_DecodeUcs2Le, Cs_Ucs2LeCharLength},            // ISO-10646-UCS-2_LE
    {Cs_DecodeUcs4Be, Cs_Ucs4BeCharLength},            // ISO-10646-UCS-4
    {Cs_DecodeUcs4Le, Cs_Ucs4LeCharLength},            // ISO-10646-UCS-4_LE
    {DecodeUnknown, SingleByteLength},                 // unknown ids
};

// Row for a one-byte charset that crosses the bridge by itself: both substitutes are its own id.
#define LARK_ONEBYTE_BRIDGE(id) \
  { Cs_OneByteToUcs2, Cs_Ucs2ToOneByteAs<id>, id, id }
// Rows stand in id order: to UCS-2, from UCS-2, then the substitutes for reading and writing. A
// substitute must belong to the same group as its row, because ConvertStep reaches it by an
// in-group conversion, and it must cross the bridge itself, because substitutes are not followed a
// second time.
const UnicodeBridge kCsBridges[kCsCharsetCount + 1] = {
    LARK_ONEBYTE_BRIDGE(0),
    {Cs_SjisToUcs2, Cs_Ucs2ToSjis, 1, 1},
    {Cs_EucJpToUcs2, Cs_Ucs2ToEucJp, 2, 2},
    {nullptr, nullptr, 1, 1},  // ISO-2022-JP goes through Shift_JIS both ways
    LARK_ONEBYTE_BRIDGE(4),
    LARK_ONEBYTE_BRIDGE(5),
    {Cs_KoreanToUcs2, Cs_Ucs2ToEucKr, 6, 6},
    {Cs_KoreanToUcs2, Cs_Ucs2ToKsc5601, 7, 7},
    {Cs_ChineseToUcs2, Cs_Ucs2ToGb2312, 8, 8},
    {Cs_ChineseToUcs2, Cs_Ucs2ToGbk, 9, 9},
    {Cs_ChineseToUcs2, Cs_Ucs2ToGb18030, 9, 9},  // GB18030 goes through GBK
    {Cs_Big5ToUcs2, Cs_Ucs2ToBig5, 11, 11},
    LARK_ONEBYTE_BRIDGE(12),
    LARK_ONEBYTE_BRIDGE(13),
    LARK_ONEBYTE_BRIDGE(14),
    LARK_ONEBYTE_BRIDGE(15),
    LARK_ONEBYTE_BRIDGE(16),
    LARK_ONEBYTE_BRIDGE(17),
    LARK_ONEBYTE_BRIDGE(18),
    LARK_ONEBYTE_BRIDGE(19),
    LARK_ONEBYTE_BRIDGE(20),
    LARK_ONEBYTE_BRIDGE(21),
    LARK_ONEBYTE_BRIDGE(22),
    LARK_ONEBYTE_BRIDGE(23),
    LARK_ONEBYTE_BRIDGE(24),
    {Cs_OneByteToUcs2, nullptr, 25, 24},  // windows-1254 is written as ISO-8859-9
    LARK_ONEBYTE_BRIDGE(26),
    LARK_ONEBYTE_BRIDGE(27),
    LARK_ONEBYTE_BRIDGE(28),
    {Cs_OneByteToUcs2, Cs_Ucs2ToOneByteAs<28>, 28, 28},  // ISO-8859-8-i is ISO-8859-8
    LARK_ONEBYTE_BRIDGE(30),
    {Cs_Utf8ToUcs2, Cs_Ucs2ToUtf8, 31, 31},
    {Cs_Utf16BeToUcs2, Cs_Ucs2ToUtf16Be, 32, 32},
    {Cs_Utf16LeToUcs2, Cs_Ucs2ToUtf16Le, 33, 33},
    {Cs_Ucs2BeToUcs2, Cs_Ucs2BeToUcs2, 34, 34},
    {Cs_Ucs2LeToUcs2, Cs_Ucs2ToUcs2Le, 35, 35},
    {Cs_Ucs4BeToUcs2, Cs_Ucs2ToUcs4Be, 36, 36},
    {Cs_Ucs4LeToUcs2, Cs_Ucs2ToUcs4Le, 37, 37},
    {nullptr, nullptr, -1, -1},  // unknown ids
};
#undef LARK_ONEBYTE_BRIDGE

// Rows stand in the order of the CS_GROUP_ values. ConvertDispatch knows the Chinese groups by
// comparing the convert pointer with Cs_ChineseInGroupConvert, so giving those rows another
// function also changes how their output size is bounded.
const ScriptGroupEntry kCsScriptGroups[CS_GROUP_COUNT] = {
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_ISO_8859_1>},    // Western
    {Cs_JpInGroupConvert, Cs_DetectJapanese},                     // Japanese
    {Cs_KoreanInGroupConvert, Cs_DetectKorean},                   // Korean
    {Cs_ChineseInGroupConvert, Cs_DetectFixed<CS_GB2312>},        // Simplified Chinese
    {Cs_ChineseInGroupConvert, Cs_DetectFixed<CS_BIG5>},          // Traditional Chinese
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_1257>},  // Baltic
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_1250>},  // Central European
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_1251>},  // Cyrillic
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_ISO_8859_7>},    // Greek
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_ISO_8859_10>},   // Nordic
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_ISO_8859_3>},    // South European
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_874>},   // Thai
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_ISO_8859_9>},    // Turkish
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_1256>},  // Arabic
    {Cs_OneByteInGroupConvert, Cs_DetectFixed<CS_WINDOWS_1255>},  // Hebrew
    {Cs_UnicodeInGroupConvert, Cs_DetectUnicode},                 // Unicode
};

// Every group stores its text as charset 31, UTF-8.
const int32_t kCsStorageCharsets[CS_GROUP_COUNT] = {31, 31, 31, 31, 31, 31, 31, 31,
                                                    31, 31, 31, 31, 31, 31, 31, 31};

// Registry ------------------------------------------------------------------------

const CharsetInfo* Cs_Info(int32_t id) {
  return uint32_t(id) < uint32_t(kCsCharsetCount) ? &kCharsetRecords[id] : &kUnknownCharsetInfo;
}

const char* Cs_Name(int32_t id) {
  return uint32_t(id) < uint32_t(kCsCharsetCount) ? kCharsetNames + kCharsetRecords[id].name_offset
                                                  : "";
}

int32_t Cs_Group(int32_t id) {
  return Cs_Info(id)->group;
}

// The extra row for unknown ids has a decoder too, so an id outside the registry also counts as
// available.
int Cs_CharsetAvailable(int32_t id) {
  return kCsCodecs[CodecIndex(id)].decode != nullptr;
}

const CharsetInfo* Cs_FindCharsetExact(const char* name, int32_t n) {
  if (!name || n < 1) return nullptr;
  return static_cast<const CharsetInfo*>(Str_FindNameNoCase(kCharsetTable, name, n));
}

const CharsetInfo* Cs_FindCharset(const char* name, int32_t n) {
  // The registry goes first, so a registered name always wins over an alias.
  const CharsetInfo* info = Cs_FindCharsetExact(name, n);
  if (info) return info;
  for (const Alias& alias : kAliases)
    if (Str_SpanEqualsCStrNoCase(name, n, alias.name)) return &kCharsetRecords[alias.id];
  return nullptr;
}

void Cs_InitConversion() {}
void Cs_InitDetection() {}

// Charset state -------------------------------------------------------------------

void Cs_InitScriptContext(int32_t* word, int32_t group) {
  *word = group;
}
void Cs_TermScriptContext(int32_t*) {}

// Keeps the pointer to the context word rather than its value: the word must outlive `tc`, and a
// default group changed later is seen by the next Cs_SetTextCharset. In the other fields -1 means
// not set.
void Cs_InitTextCharset(int32_t* context_word, TextCharset* tc) {
  tc->default_group = context_word;
  tc->declared = -1;
  tc->charset = -1;
  tc->group = -1;
}
void Cs_TermTextCharset(TextCharset*) {}

// A charset that belongs to one script fixes the group; Unicode or an unknown one says nothing
// about the script, so the context's default is used. With a Japanese default, UTF-8 gives the
// Japanese group while EUC-KR still gives the Korean one. An id of -1 leaves `tc` as it was.
void Cs_SetTextCharset(TextCharset* tc, int32_t id) {
  if (id == -1) return;
  int32_t group = Cs_Group(id);
  tc->charset = int16_t(id);
  if (group == CS_GROUP_UNICODE || group == -1) group = tc->default_group ? *tc->default_group : -1;
  tc->group = int16_t(group);
}

int32_t Cs_StorageCharset(const TextCharset* tc) {
  if (tc->group == -1) return CS_US_ASCII;
  if (tc->group >= 0 && tc->group < CS_GROUP_COUNT) return kCsStorageCharsets[tc->group];
  return -1;
}

int32_t Cs_ConvertDocumentText(const TextCharset* tc, uint8_t* dst, CsText* text) {
  // Without a group only plain ASCII is let through, up to the first other byte. A group outside
  // the table passes -1 as the target, which Cs_Convert replaces by the source charset, so the
  // text is copied unconverted.
  if (tc->group == -1) return Cs_CopyPlainRun(dst, text);
  if (tc->group >= 0 && tc->group < CS_GROUP_COUNT)
    return Cs_Convert(dst, text, Cs_StorageCharset(tc), tc->charset);
  return Cs_Convert(dst, text, -1, tc->charset);
}

int32_t Cs_CopyPlainRun(uint8_t* dst, CsText* text) {
  // When only measuring, the full length is answered as an upper bound and text->length is left
  // alone.
  if (!dst) return text->length > 0 ? text->length : 0;
  int32_t i = 0;
  while (i < text->length) {
    uint8_t b = text->bytes[i];
    // Tab to carriage return and the printable ASCII bytes pass. "Hi", 0xE9, "!" copies 2 bytes
    // and sets text->length to 2, which tells the caller where the run stopped.
    if (!((b >= 0x09 && b <= 0x0D) || (b >= 0x20 && b <= 0x7E))) break;
    dst[i] = b;
    ++i;
  }
  text->length = i;
  return i;
}

// Spans, characters and the reader ---------------------------------------------

void Cs_InitTextSpan(TextSpan* span, const uint8_t* bytes, int32_t length, int32_t id) {
  // The bytes are not copied, so they must stay in place as long as the span is used; ConvertChain
  // points its span into a buffer for this reason and sets it up again after each step.
  span->bytes = bytes;
  span->length = length < 0 ? 0 : length;
  span->count = -1;
  span->info = Cs_Info(id);
}

void Cs_InitDecoderState(int32_t* state) {
  // Decoder state is ten int32_t; every array passed here must have that many.
  std::memset(state, 0, 10 * sizeof(int32_t));
}

// Decodes one character with a fresh state, so text in a stateful charset is read as if nothing
// had come before it. The answer is the length without its sign; whether the sequence was valid
// has to be read from out->length.
int32_t Cs_ReadChar(CharInfo* out, const uint8_t* bytes, int32_t n, int32_t id) {
  const CharsetCodec& codec = kCsCodecs[CodecIndex(id)];
  if (!codec.decode) {
    std::memset(out, 0, sizeof *out);
    out->charset = id;
    return 0;
  }
  int32_t state[10];
  Cs_InitDecoderState(state);
  return Abs(codec.decode(bytes, n < 0 ? 0 : n, out, state));
}

// The same order of tests as MeasureStateless, for callers without a reader. The answer keeps its
// sign: negative for an invalid sequence, 0 when nothing can be read.
int32_t Cs_CharLength(const uint8_t* bytes, int32_t n, int32_t id) {
  if (n < 1) return 0;
  const CharsetInfo* info = Cs_Info(id);
  const CharsetCodec& codec = kCsCodecs[CodecIndex(id)];
  if (!codec.decode) return 0;
  if (!(info->flags & CS_FLAG_NO_ASCII_SINGLE) && bytes[0] < 0x80) return 1;
  if (info->first_mask && n >= 2 && IsPair(bytes, info->first_mask, info->second_mask)) return 2;
  if (!codec.length) return 1;
  int32_t klass;
  return codec.length(bytes, n, &klass);
}

int Cs_OpenCharReader(const TextSpan* span, CharReader* r) {
  const CharsetInfo* info = span->info;
  const CharsetCodec& codec = kCsCodecs[CodecIndex(info->id)];
  // The reader keeps a pointer to the span, which must outlive it.
  r->span = span;
  r->position = 0;
  r->index = 0;
  // `current` is the reader's state: -1 when the character at `position` is not yet measured, 0 at
  // the end, and otherwise the length measured there but not yet passed.
  r->current = -1;
  r->stateless = !(info->flags & CS_FLAG_STATEFUL);
  r->ascii_single = !(info->flags & CS_FLAG_NO_ASCII_SINGLE);
  r->first_mask = info->first_mask;
  r->second_mask = info->second_mask;
  r->length_fn = codec.length;
  r->decode_fn = codec.decode;
  r->klass = 0;
  std::memset(&r->info, 0, sizeof r->info);
  Cs_InitDecoderState(r->state);
  if (!codec.decode) {
    r->current = 0;  // nothing can be read: the reader is at its end
    return 0;
  }
  return 1;
}

void Cs_ReaderDecode(CharReader* r) {
  if (!r->decode_fn) {
    r->current = 0;
    return;
  }
  int32_t remaining = r->span->length - r->position;
  if (remaining < 0) remaining = 0;
  // Does not move the reader. Since `current` is now set, the next Cs_ReaderStep passes this
  // character without decoding it again, which matters in a stateful charset, where a second
  // decode would start from a state the first may have changed.
  int32_t length = r->decode_fn(r->span->bytes + r->position, remaining, &r->info, r->state);
  r->current = Abs(length);
}

int32_t Cs_ReaderStep(CharReader* r, int stop_on_invalid) {
  // Invalid input is reported once, at the moment of measuring. A length of -2 with
  // stop_on_invalid sets `current` to 2 and returns without moving; the next call skips this block
  // and steps over the 2 bytes. After an explicit Cs_ReaderDecode the report never comes, so such
  // a caller must look at info.length itself.
  if (r->current == -1) {
    int32_t length;
    if (r->stateless) {
      length = MeasureStateless(r);
    } else {
      Cs_ReaderDecode(r);
      length = r->info.length;
      if (r->current == 0) length = 0;
    }
    r->current = Abs(length);
    if (length < 0 && stop_on_invalid) return CS_READER_INVALID;
  }
  if (r->current == 0) return CS_READER_END;
  r->position += r->current;
  r->index += 1;
  r->current = -1;
  return 0;
}

int32_t Cs_ReaderAdvance(CharReader* r, int32_t n, int32_t* out_count, int count_chars,
                         int stop_on_invalid) {
  int32_t dummy;
  // The count is always written somewhere, so the code below needs no null checks.
  if (!out_count) out_count = &dummy;
  *out_count = 0;
  if (n < 1) return 0;
  int32_t width = r->span->info->unit_width;
  // Characters of varying width are passed one by one until `n` is reached. Counting bytes, the
  // last character may overshoot: with n = 2, a one-byte and a two-byte character give a count of
  // 3.
  if (width == 0 || !r->decode_fn) {
    // In a stateless charset where a byte below 0x80 is a character of its
    // own, a stretch of such bytes is passed in one step (a document is
    // mostly ASCII; a step of the reader costs some twenty instructions).
    const bool ascii_runs = r->stateless && r->ascii_single;
    int32_t passed = 0;
    while (passed < n) {
      // Only when nothing is measured yet: a pending character, possibly an invalid one, has to be
      // passed by the step first. An ASCII byte is both one byte and one character, so `passed`
      // grows by k in either way of counting.
      if (ascii_runs && r->current == -1) {
        const uint8_t* p = r->span->bytes + r->position;
        const int32_t most = std::min(n - passed, r->span->length - r->position);
        int32_t k = 0;
        while (k < most && p[k] < 0x80) ++k;
        r->position += k;
        r->index += k;
        passed += k;
        if (passed >= n) break;
      }
      int32_t before = r->position;
      int32_t result = Cs_ReaderStep(r, stop_on_invalid);
      if (result != 0) {
        *out_count = passed;
        return result;
      }
      passed += count_chars ? 1 : r->position - before;
    }
    *out_count = passed;
    return 0;
  }
  int64_t remaining = r->span->length - r->position;
  // With a fixed width the move is plain arithmetic, done in 64 bits because n times the width can
  // overflow. No unit is checked for validity here, and success answers the count instead of 0.
  int64_t m = count_chars ? int64_t(n) * width : n;
  if (m > remaining) m = remaining;
  if (m < 0) m = 0;
  int32_t whole = int32_t(m - m % width);
  r->position += whole;
  r->index += whole / width;
  // The position has moved, so a length measured before no longer applies.
  if (whole > 0) r->current = -1;
  *out_count = count_chars ? whole / width : whole;
  // A partial unit is left over: with width 2 and 5 bytes, 4 are passed as 2 characters, and
  // setting `current` to 0 makes later steps report the end.
  if (m % width > 0) {
    r->current = 0;
    return CS_READER_END;
  }
  return *out_count;
}

int32_t Cs_SetCharInfo(CharInfo* out, int32_t charset, int32_t klass, const uint8_t* bytes,
                       int32_t n, int32_t length) {
  out->charset = charset;
  out->klass = klass;
  out->aux = 0;
  out->length = length;
  std::memset(out->bytes, 0, sizeof out->bytes);
  // Copies the smallest of the length without its sign, the bytes available and 8, while
  // out->length keeps the signed value: a length of -3 with n = 2 stores 2 bytes and still says
  // -3.
  int32_t k = length < 0 ? -length : length;
  if (k > n) k = n;
  if (k > 8) k = 8;
  if (k > 0) std::memcpy(out->bytes, bytes, size_t(k));
  return length;
}

// Conversion ----------------------------------------------------------------------

int32_t Cs_Convert(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  int32_t n = text->length > 0 ? text->length : 0;
  const CharsetInfo* source = Cs_Info(from);
  // A target without a group cannot be converted to, so the text stays in its own charset.
  int32_t target = Cs_Group(to) != -1 ? to : from;
  if (!Cs_CharsetAvailable(target) || !Cs_CharsetAvailable(from)) {
    text->length = 0;
    return CS_ERR_NOT_AVAILABLE;
  }
  text->length = n;
  // Text of unknown origin is not converted: it is copied by the character rules of the target.
  if (source->group == -1) return Cs_CopyText(dst, text, target);
  if (target != from) {
    int32_t consumed;
    int32_t r = ConvertDispatch(dst, text->bytes, n, target, from, &consumed);
    // On return text->length is the number of source bytes used, which the caller needs to go on
    // after a partial conversion.
    text->length = consumed;
    return r;
  }
  return Cs_CopyText(dst, text, from);
}

void Cs_SetDirectPaths(int on) {
  // One switch for the whole program: it affects every later conversion, not a single text.
  direct_paths = on != 0;
}

int Cs_DirectPathsOn() {
  return direct_paths;
}

int32_t Cs_CopyText(uint8_t* dst, CsText* text, int32_t id) {
  // A bound, as invalid sequences are left out only by the real copy; text->length stays
  // unchanged.
  if (!dst) return text->length > 0 ? text->length : 0;
  return Cs_CopyWholeChars(dst, text, id);
}

int32_t Cs_CopyWholeChars(uint8_t* dst, CsText* text, int32_t id) {
  int32_t n = text->length > 0 ? text->length : 0;
  const uint8_t* bytes = text->bytes;
  int32_t width = Cs_Info(id)->unit_width;
  // Fixed-width text is cut to whole units without looking into them: 5 bytes of width 2 copy 4.
  if (width >= 1 && Cs_CharsetAvailable(id)) {
    int32_t whole = n - n % width;
    if (dst && whole > 0) std::memcpy(dst, bytes, size_t(whole));
    text->length = whole;
    return whole;
  }
  int32_t consumed;
  // Valid runs are closed up over the invalid sequences between them, so the output never exceeds
  // n, while text->length also counts the bytes skipped.
  int32_t r =
      ForEachRun(bytes, n, id, &consumed, [&](const uint8_t* run, int32_t length, int32_t at) {
        if (dst) std::memcpy(dst + at, run, size_t(length));
        return length;
      });
  text->length = consumed;
  return r;
}

int32_t Cs_ConvertInGroup(uint8_t* dst, CsText* text, int32_t to, int32_t from) {
  // The converter is chosen by the target's group alone, so callers must make sure that the source
  // belongs to the same one.
  int32_t group = Cs_Group(to);
  CsInGroupFn convert = group >= 0 ? kCsScriptGroups[group].convert : nullptr;
  if (!convert) return Cs_CopyWholeChars(dst, text, to);
  return convert(dst, text, to, from);
}

int32_t Cs_ConvertCharwise(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                           int32_t* out_consumed) {
  CsBridgeFn to_ucs2 = kCsBridges[CodecIndex(from)].to_ucs2;
  CsBridgeFn from_ucs2 = kCsBridges[CodecIndex(to)].from_ucs2;
  // One half of the bridge is missing, as for ISO-2022-JP: whole characters are copied in the
  // source charset.
  if (!to_ucs2 || !from_ucs2) {
    CsText text = {bytes, n};
    int32_t r = Cs_CopyWholeChars(dst, &text, from);
    *out_consumed = text.length;
    return r;
  }
  TextSpan span;
  Cs_InitTextSpan(&span, bytes, n, from);
  CharReader reader;
  int32_t total = 0;
  if (Cs_OpenCharReader(&span, &reader)) {
    while (reader.position < span.length) {
      // Decoding comes first because both the sign of the length and the character itself are
      // needed; the step after it only moves the reader on.
      Cs_ReaderDecode(&reader);
      int32_t length = reader.info.length;
      if (Cs_ReaderStep(&reader, 0) != 0) break;
      if (length < 0) continue;
      CharInfo unit, out;
      // A character with no 16-bit form, or none in the target, is dropped without a replacement
      // mark; its source bytes still count as consumed.
      if (to_ucs2(&reader.info, &unit) < 1) continue;
      int32_t written = from_ucs2(&unit, &out);
      if (written <= 0) continue;
      if (dst) std::memcpy(dst + total, out.bytes, size_t(written));
      total += written;
    }
  }
  *out_consumed = reader.position;
  return total;
}
