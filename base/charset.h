// Character-set registry and the one conversion entry of the engine.
//
// Does not: guess a charset from text, change case, compare text, expand
// entities, or allocate except for the intermediate buffers of a chained
// conversion. It never substitutes a character: invalid sequences and
// characters the target lacks are dropped, and a replacement character is the
// caller's business. Characters above U+FFFF pass between UTF-8, UTF-16 and
// UCS-4 but not through UCS-2, so they are lost on the way to any other group.
//
// Every text carries a charset id 0-37 (the CS_* enum of base/cs_names.h);
// any other id, -1 (unknown) in particular, selects kUnknownCharsetInfo.
// Engine text is UTF-8 (31); the script engine's strings are UCS-2
// big-endian (34); every conversion between script groups pivots on UCS-2.
//
// Every registered charset has its codec in this build; Cs_CharsetAvailable
// and CS_ERR_NOT_AVAILABLE remain for a build that leaves a family out.
//
// Lengths follow one sign rule: positive = a valid character of that many
// bytes; negative = an invalid sequence of that many bytes, skipped as a
// unit; 0 = the text is empty or ends inside a character.
#pragma once

#include <cstdint>

#include "base/cs_names.h"

// CharsetInfo (generated, base/cs_names.h) is one record of the registry:
//   name_offset, hash, next, id, length: the NameTable fields (name length
//     in bytes; id is the record's index, 0xFFFF in kUnknownCharsetInfo);
//   group: script group 0-15, -1 unknown (CS_GROUP_*);
//   unit_width: fixed bytes per character, 0 = variable;
//   max_bytes, min_bytes: bytes per character (max 0 = no bound);
//   flags: CS_FLAG_*;
//   first_mask, second_mask: kCsByteClass bits that the two bytes of a
//     two-byte character carry on the fast path (0 = no fast path).

constexpr int32_t kCsCharsetCount = kCharsetCount;  // ids 0-37
constexpr int32_t CS_UNKNOWN = -1;

enum : uint8_t {
  CS_FLAG_STATEFUL = 1,         // decoding needs the decoder state
  CS_FLAG_NO_ASCII_SINGLE = 2,  // a byte below 0x80 is not a character by itself
  CS_FLAG_MULTIBYTE = 4,        // characters of more than one byte
};

// Script groups.
enum : int32_t {
  CS_GROUP_WESTERN = 0,
  CS_GROUP_JAPANESE = 1,
  CS_GROUP_KOREAN = 2,
  CS_GROUP_SIMPLIFIED_CHINESE = 3,
  CS_GROUP_TRADITIONAL_CHINESE = 4,
  CS_GROUP_BALTIC = 5,
  CS_GROUP_CENTRAL_EUROPEAN = 6,
  CS_GROUP_CYRILLIC = 7,
  CS_GROUP_GREEK = 8,
  CS_GROUP_NORDIC = 9,
  CS_GROUP_SOUTH_EUROPEAN = 10,
  CS_GROUP_THAI = 11,
  CS_GROUP_TURKISH = 12,
  CS_GROUP_ARABIC = 13,
  CS_GROUP_HEBREW = 14,
  CS_GROUP_UNICODE = 15,
  CS_GROUP_COUNT = 16,
};

// Byte classes: kCsByteClass[b] holds the bits of the sets byte b is in.
enum : uint32_t {
  CS_BYTE_PRINTABLE = 0x1,             // 20-7E
  CS_BYTE_EUC = 0x2,                   // A1-FE (EUC bytes; Big5 first byte)
  CS_BYTE_A0_FF = 0x4,                 // A0-FF
  CS_BYTE_C1 = 0x8,                    // 80-9F
  CS_BYTE_CONTROL = 0x10,              // 00-1F, 7F
  CS_BYTE_A1_DF = 0x20,                // A1-DF
  CS_BYTE_SJIS_FIRST = 0x40,           // 81-9F, E0-FC
  CS_BYTE_SJIS_SECOND = 0x80,          // 40-7E, 80-FC
  CS_BYTE_SS2 = 0x100,                 // 8E
  CS_BYTE_KANA = 0x200,                // A1-DF
  CS_BYTE_SS3 = 0x400,                 // 8F
  CS_BYTE_GBK_FIRST = 0x800,           // 81-FE
  CS_BYTE_GBK_SECOND = 0x1000,         // 40-7E, 80-FE
  CS_BYTE_BIG5_SECOND = 0x2000,        // 40-7E, A1-FE
  CS_BYTE_UTF8_LEAD2 = 0x4000,         // C0-DF
  CS_BYTE_UTF8_TRAIL = 0x8000,         // 80-BF
  CS_BYTE_UTF8_LEAD3 = 0x10000,        // E0-EF
  CS_BYTE_UTF8_LEAD4 = 0x20000,        // F0-F7
  CS_BYTE_UTF8_LEAD5 = 0x40000,        // F8-FB
  CS_BYTE_UTF8_LEAD6 = 0x80000,        // FC-FD
  CS_BYTE_UTF16_UNIT = 0x100000,       // 00-D7, E0-FF (high byte of no surrogate)
  CS_BYTE_ANY = 0x200000,              // 00-FF
  CS_BYTE_UTF8_LEAD2_WELL = 0x400000,  // C2-DF (lead byte of a well-formed pair)
};
extern const uint32_t (&kCsByteClass)[256];

// Character classes of CharInfo.klass. The codec families add their own.
enum : int32_t {
  CS_CLASS_UPPER_HALF = 0,  // byte 80-FF of a one-byte charset
  CS_CLASS_CONTROL = 1,     // 00-1F, 7F
  CS_CLASS_ASCII = 2,       // printable ASCII 20-7E
};

// Result codes of the conversion entry and the reader.
enum : int32_t {
  CS_ERR_NOT_AVAILABLE = -1,  // a charset whose codec is not in this build
  CS_READER_END = -2,         // the text ended (or ends inside a character)
  CS_ERR_NO_MEMORY = -6,      // intermediate buffers could not be had
  CS_READER_INVALID = -8,     // the current character is an invalid sequence
};

// One decoded character.
struct CharInfo {
  int32_t charset;   // charset id of the character
  int32_t klass;     // class: CS_CLASS_* or a codec family's class
  int32_t aux;       // family's auxiliary value (UTF-8: announced length)
  int32_t length;    // length in bytes, with the sign rule
  uint8_t bytes[8];  // the character's bytes as in the text (charset's byte order)
};

// Text in and out of a converter: the caller's source; the converter writes
// back in `length` the number of source bytes it consumed.
struct CsText {
  const uint8_t* bytes;  // source bytes, not owned
  int32_t length;        // in: source bytes; out: bytes consumed
};

// Codec functions. A decoder fills `out` and answers its length; stateless
// decoders ignore `state`. A length function answers the length of the first
// character without decoding it and stores its class.
using CsDecodeFn = int32_t (*)(const uint8_t* bytes, int32_t n, CharInfo* out, int32_t* state);
using CsLengthFn = int32_t (*)(const uint8_t* bytes, int32_t n, int32_t* out_class);
// A bridge re-expresses one character: to UCS-2 big-endian (charset 34) or
// from it. It answers the length of `out`: 0 or below when there is no
// equivalent (from UCS-2: negative; 0 writes nothing).
using CsBridgeFn = int32_t (*)(const CharInfo* in, CharInfo* out);
// An in-group converter (dst or null = measure): answers the bytes produced
// and stores the bytes consumed in text->length.
using CsInGroupFn = int32_t (*)(uint8_t* dst, CsText* text, int32_t to, int32_t from);
// A detector: answers the charset it settles on, or -2 undecided.
using CsDetectFn = int32_t (*)(const uint8_t* bytes, int32_t n, int final_flag,
                               int32_t* out_confidence);

struct CharsetCodec {
  CsDecodeFn decode;  // null: codec not in this build
  CsLengthFn length;  // null: every character counts one byte on the fast paths
};

struct UnicodeBridge {
  CsBridgeFn to_ucs2;         // null: none
  CsBridgeFn from_ucs2;       // null: none
  int32_t source_substitute;  // charset the text is first re-expressed in
  int32_t target_substitute;  // charset converted into before the in-group step
};

struct ScriptGroupEntry {
  CsInGroupFn convert;  // between two charsets of the group; null: copy whole chars
  CsDetectFn detect;    // null: no detector in this build
};

// The registry's tables: entries 0-37, then the entry for unknown ids.
extern const NameTable kCsNameTable;
extern const CharsetInfo kUnknownCharsetInfo;
extern const CharsetCodec kCsCodecs[kCsCharsetCount + 1];
extern const UnicodeBridge kCsBridges[kCsCharsetCount + 1];
extern const ScriptGroupEntry kCsScriptGroups[CS_GROUP_COUNT];
extern const int32_t kCsStorageCharsets[CS_GROUP_COUNT];

// The charset state a document, parser or stream keeps.
struct TextCharset {
  int32_t* default_group;  // the engine's default script group word, not owned
  int32_t declared;        // declared charset id, -1 none (the owner's field)
  int16_t charset;         // charset in effect, -1 unknown
  int16_t group;           // its script group, -1 unknown
};

// Text in one charset; does not own the bytes.
struct TextSpan {
  const uint8_t* bytes;     // the text
  int32_t length;           // bytes
  int32_t count;            // characters, -1 = not counted yet
  const CharsetInfo* info;  // the charset's record (kUnknownCharsetInfo for unknown ids)
};

// A cursor over a TextSpan, valid while the span's bytes are.
struct CharReader {
  const TextSpan* span;  // the text
  int32_t position;      // byte offset of the current character
  int32_t index;         // characters passed so far
  int32_t current;       // its length: -1 not measured, 0 end/incomplete, > 0 bytes
  int32_t stateless;     // 1 unless the charset is stateful
  int32_t ascii_single;  // 1 when a byte below 0x80 is one character
  uint32_t first_mask;   // the charset's pair masks (0 = no pair fast path)
  uint32_t second_mask;  // (the second byte's classes)
  CsLengthFn length_fn;  // the charset's length function, or null
  CsDecodeFn decode_fn;  // its decoder (that of unknown ids for them), or null
  int32_t klass;         // scratch class written by the length function
  CharInfo info;         // the current character, once decoded
  int32_t state[10];     // decoder state of a stateful charset
};

// Registry.
const CharsetInfo* Cs_Info(int32_t id);  // kUnknownCharsetInfo outside 0-37
const char* Cs_Name(int32_t id);         // "" for unknown ids
int32_t Cs_Group(int32_t id);            // -1 for unknown ids
int Cs_CharsetAvailable(int32_t id);     // 0 for a registered charset without codec
const CharsetInfo* Cs_FindCharset(const char* name, int32_t n);
const CharsetInfo* Cs_FindCharsetExact(const char* name, int32_t n);

// Start-up hooks (nothing to do: every table is constant).
void Cs_InitConversion();
void Cs_InitDetection();

// Script context and charset state.
void Cs_InitScriptContext(int32_t* word, int32_t group);
void Cs_TermScriptContext(int32_t* word);
void Cs_InitTextCharset(int32_t* context_word, TextCharset* tc);
void Cs_TermTextCharset(TextCharset* tc);
void Cs_SetTextCharset(TextCharset* tc, int32_t id);
int32_t Cs_StorageCharset(const TextCharset* tc);
int32_t Cs_ConvertDocumentText(const TextCharset* tc, uint8_t* dst, CsText* text);
int32_t Cs_CopyPlainRun(uint8_t* dst, CsText* text);

// Spans, characters and the reader.
void Cs_InitTextSpan(TextSpan* span, const uint8_t* bytes, int32_t length, int32_t id);
int32_t Cs_ReadChar(CharInfo* out, const uint8_t* bytes, int32_t n, int32_t id);
int32_t Cs_CharLength(const uint8_t* bytes, int32_t n, int32_t id);
void Cs_InitDecoderState(int32_t* state);
int Cs_OpenCharReader(const TextSpan* span, CharReader* reader);  // 0: codec not available
void Cs_ReaderDecode(CharReader* reader);
int32_t Cs_ReaderStep(CharReader* reader, int stop_on_invalid);
int32_t Cs_ReaderAdvance(CharReader* reader, int32_t n, int32_t* out_count, int count_chars,
                         int stop_on_invalid);

// Conversion. With dst, writes the converted bytes (no terminator) and
// answers their number; with dst null, answers an upper bound to reserve.
// Either way text->length becomes the source bytes consumed (an incomplete
// last character is not). Negative: CS_ERR_*, with the bytes consumed so far.
int32_t Cs_Convert(uint8_t* dst, CsText* text, int32_t to, int32_t from);

// For the tests: with 0, conversions between the Japanese, Korean and Chinese
// charsets and UTF-8 leave their direct whole-text paths for the general
// ones (runs between invalid sequences, bridges, chains), and the Unicode
// loops their block copies of ASCII runs; both give the same results more
// slowly. On (1) by default.
void Cs_SetDirectPaths(int on);
int Cs_DirectPathsOn();

// Fills a decoded character: charset, class, aux 0, the signed length, and
// the first |length| bytes of the text (at most n, at most 8). Answers length.
int32_t Cs_SetCharInfo(CharInfo* out, int32_t charset, int32_t klass, const uint8_t* bytes,
                       int32_t n, int32_t length);

// Pieces of the conversion, for the codec families.
int32_t Cs_CopyText(uint8_t* dst, CsText* text, int32_t id);
int32_t Cs_CopyWholeChars(uint8_t* dst, CsText* text, int32_t id);
int32_t Cs_ConvertInGroup(uint8_t* dst, CsText* text, int32_t to, int32_t from);
int32_t Cs_ConvertCharwise(const uint8_t* bytes, int32_t n, int32_t from, uint8_t* dst, int32_t to,
                           int32_t* out_consumed);
// Whether every byte below 80 in the charset is that character on its own
// (no shift states, no byte of it inside a multibyte character).
inline bool Cs_KeepsAscii(int32_t charset) {
  return !(Cs_Info(charset)->flags & (CS_FLAG_STATEFUL | CS_FLAG_NO_ASCII_SINGLE));
}
// Copies the bytes below 80 at the start of the text (dst null: counts
// them), eight at a time while it can; answers how many. The converters'
// ASCII runs: every charset but the 16- and 32-bit forms writes them so.
inline int32_t Cs_CopyAsciiRun(const uint8_t* p, int32_t n, uint8_t* dst) {
  int32_t i = 0;
  while (n - i >= 8) {
    uint64_t word;
    __builtin_memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
    if (dst) __builtin_memcpy(dst + i, &word, 8);
    i += 8;
  }
  while (i < n && p[i] < 0x80) {
    if (dst) dst[i] = p[i];
    ++i;
  }
  return i;
}

constexpr int32_t Cs_PivotCharset() {
  return CS_UCS2_BE;
}
