// Markup text into the document: character and entity references expanded,
// the whitespace rules of a context applied, the result converted into a
// target charset (TextOptions, TextConverter, Cs_ExpandText); charset-aware
// scans over a TextScan; and the quoted-token scan.
//
// Does not: scan references itself or know any entity name. Both come from
// the markup side through Cs_SetMarkupScanner; until it installs its
// reference scanner, "&" is ordinary text and no named reference expands
// (numeric references need the scanner too, to be found). Code points above
// U+FFFF are written as surrogate pairs and so survive only into targets
// that hold them. The charset-aware scans do not look into stateful text
// (ISO-2022-JP): they answer not found.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/text_scan.h"

// Conversion flags, one word per context.
enum : uint32_t {
  CS_TEXT_C1_AS_1252 = 0x1,       // code points 128-159 are windows-1252 bytes
  CS_TEXT_ALLOW_NUL = 0x2,        // a code point 0 is accepted
  CS_TEXT_NEED_SEMICOLON = 0x4,   // a named reference must end with ";"
  CS_TEXT_BREAKS_TO_SPACE = 0x8,  // CR, LF (and TAB unless 0x80) become spaces
  CS_TEXT_CONTROLS_TO_SPACE = 0x10,
  CS_TEXT_NBSP_TO_SPACE = 0x20,
  CS_TEXT_COLLAPSE = 0x40,  // runs of whitespace become one character
  CS_TEXT_KEEP_TAB = 0x80,
  CS_TEXT_NBSP_BYTE = 0x100,     // NBSP as byte A0 where the target lacks it
  CS_TEXT_STRICT = 0x200,        // a malformed reference fails the text (-8)
  CS_TEXT_SCAN_MODE = 0x400,     // a further scanner mode bit
  CS_TEXT_KEEP_UNKNOWN = 0x800,  // under 0x200, an unresolved reference stays as text
};

constexpr int32_t CS_TEXT_CONTEXTS = 11;
constexpr int32_t CS_TEXT_FAILED = -8;

// The host's code-point mapping: nonzero when it supplies the bytes itself.
using CsMapCodePointFn = int (*)(uint32_t code_point, int32_t charset, const uint8_t** out_bytes,
                                 int32_t* out_length);

// One per engine.
struct TextOptions {
  void* owner;                       // given at init
  uint32_t flags[CS_TEXT_CONTEXTS];  // conversion flags per context
  CsMapCodePointFn map_code_point;   // the host's hook, null = none
};

struct TextConverter;
using CsEntityLookupFn = int (*)(TextConverter* converter, const char* name, int32_t n,
                                 int semicolon, uint32_t* out_code, uint32_t flags);
using CsEntityOutputFn = int32_t (*)(TextConverter* converter, uint8_t* dst, const char* name,
                                     int32_t n, int semicolon, int32_t target, uint32_t flags);

struct TextConverter {
  const TextOptions* options;        // the engine's options
  uint32_t flags[CS_TEXT_CONTEXTS];  // copied from the options at init
  CsEntityLookupFn lookup;           // declared entities, null = none
  CsEntityOutputFn output;           // replaces reference handling when set
  int32_t last_was_space;            // the last output was one whitespace byte
  void* owner;                       // given at init
};

// What the markup side gives: its reference scanner and its named characters.
struct CsReference {
  int32_t length;       // bytes of the whole reference, "&" included
  const char* name;     // the name ("#65", "#x41" for numeric references)
  int32_t name_length;  // its bytes
  int semicolon;        // the reference ended with ";"
};
// Scans the reference at bytes[0] == '&': 1 and *out, or 0 when malformed.
using CsScanReferenceFn = int (*)(const uint8_t* bytes, int32_t n, int32_t mode, CsReference* out);
// The code point of a built-in named character: 1 found, 0 not.
using CsNamedCharacterFn = int (*)(const char* name, int32_t n, uint32_t* out_code);
void Cs_SetMarkupScanner(CsScanReferenceFn scan, CsNamedCharacterFn named);

void Cs_InitTextOptions(TextOptions* options, void* owner);
void Cs_TermTextOptions(TextOptions* options);
void Cs_InitTextConverter(TextConverter* converter, const TextOptions* options, void* owner);
void Cs_TermTextConverter(TextConverter* converter);

// Bytes produced (dst null: an upper bound, exact but for whitespace that
// would collapse after a reference), or CS_TEXT_FAILED.
int32_t Cs_ExpandText(TextConverter* converter, uint8_t* dst, const uint8_t* source, int32_t n,
                      int32_t target, int32_t source_charset, uint32_t flags);
int32_t Cs_PutCodePoint(TextConverter* converter, uint8_t* dst, uint32_t code_point, int32_t target,
                        uint32_t flags);  // -1 for code 0 without 0x2
int32_t Cs_PutUtf16Unit(uint8_t* dst, uint32_t unit, int32_t target);
int32_t Cs_MapCodePoint(TextConverter* converter, uint8_t* dst, uint32_t code_point,
                        int32_t target);
int Cs_LookupEntity(TextConverter* converter, const char* name, int32_t n, int semicolon,
                    uint32_t* out_code, uint32_t flags);
int32_t Cs_PutEntity(TextConverter* converter, uint8_t* dst, const char* name, int32_t n,
                     int semicolon, int32_t target, uint32_t flags);  // -1: unknown name

// Charset-aware scans. Flags: bit 0 split mode 1, else bit 1 split mode 2,
// else split mode 3; CS_SCAN_STOP_IN_SET; CS_SCAN_NO_CASE; CS_SCAN_CONSUME_ALL.
// The out count: characters in the token, plus 1 in split mode 2 after a match.
enum : uint32_t {
  CS_SCAN_SPLIT_DROP = 0x1,
  CS_SCAN_SPLIT_WITH_TOKEN = 0x2,
  CS_SCAN_STOP_IN_SET = 0x8,  // stop at the first character in the set / passing the test
  CS_SCAN_NO_CASE = 0x10,
  CS_SCAN_CONSUME_ALL = 0x20,  // not found: the rest becomes empty (always so here)
};
using CsCharTestFn = int (*)(const CharInfo* c);
int32_t Cs_ScanTakeChars(TextScan* scan, int32_t n, int32_t charset);
int Cs_FindChar(TextScan* scan, int32_t text_charset, const uint8_t* ch, int32_t ch_length,
                int32_t ch_charset, int32_t* out_count, uint32_t flags);
int32_t Cs_FindCodePoint(TextScan* scan, uint32_t code, int32_t text_charset, int split_mode,
                         int ignore_case);
int Cs_FindSubstring(TextScan* scan, int32_t text_charset, const uint8_t* needle, int32_t n,
                     int32_t needle_charset, int32_t* out_count, uint32_t flags);
int32_t Cs_FindText(TextScan* scan, const char* needle, int32_t charset, int split_mode,
                    int ignore_case);
int Cs_FindCharInSet(TextScan* scan, int32_t text_charset, const uint8_t* set, int32_t set_length,
                     int32_t set_charset, CsCharTestFn test, int32_t* out_count, uint32_t flags);
int Cs_FindCharWhere(TextScan* scan, int32_t text_charset, CsCharTestFn test, int32_t* out_count,
                     uint32_t flags);
// `bytes` as text of `text_charset`: 1 (out_span set; *out_block is null or
// a block holding the converted text, which the caller frees), 0 out of memory.
int Cs_ToCommonCharset(TextSpan* out_span, const uint8_t* bytes, int32_t length,
                       int32_t text_charset, int32_t other_charset, void** out_block);

// A TextScan that also reports the whole quoted item.
struct QuotedScan {
  TextScan scan;        // token: the text between the quotes
  const char* item;     // the item from its opening quote
  int32_t item_length;  // to its closing quote, or to the end
};
int Str_ScanQuoted(QuotedScan* q);  // 1 when a closing quote was found
