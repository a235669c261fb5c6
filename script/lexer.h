// The script lexer: turns a whole source text into a list of 16-byte tokens
// before the parser reads any of them.
//
// Does not: parse, report line numbers in errors (a lexical error is a
// SyntaxError without a message), or compile regular expressions itself: a
// regular-expression literal goes to the maker installed with
// Js_SetRegexLiteralMaker, and without one it is a lexical error.
//
// A token has the layout of a value and of an instruction: the kind (a
// JsOpcode) in the tag, then by kind:
//   3 double (number), 4 int32 (word), 7 null, 8 boolean (word 0/1);
//   9 string {word = bytes, string = ScriptString, one reference};
//   11 regular expression {word = object, runtime}, one lock;
//   16 identifier {atom = interned name, one reference};
//   21-49 keyword; 50-100 punctuator ("{" keeps in `operands[1]` the byte
//   offset just after it, "}" its own offset);
//   20 line terminator {word = line number, operands[0] = offset of the next
//   line}: one token for a run of terminators.
// The list owns every reference its tokens hold until Js_FreeTokens; a
// reader that keeps a value takes its own reference.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "script/runtime.h"

using JsToken = JsValue;

struct JsTokenList {
  PagedArray tokens;       // JsToken, in source order
  int32_t read;            // index of the next token to read
  ScriptRuntime* runtime;  // owner of the objects tokens hold
};

// 1 on success; 0 with a SyntaxError thrown or the script aborted, the list
// then freed. `charset` is the character set of the source bytes.
int Js_Tokenize(ScriptContext* context, JsTokenList* list, const char* text, int32_t length,
                int32_t first_line, int32_t charset);
// Releases every reference the tokens hold and frees the list.
void Js_FreeTokens(JsTokenList* list);

// Regular-expression literals: a maker builds the RegExp object of a
// pattern and its flag letters, locked, or answers 0 after throwing.
using JsRegexLiteralFn = JsObject (*)(ScriptContext* context, const char* pattern, int32_t length,
                                      const char* flags, int32_t flags_length);
void Js_SetRegexLiteralMaker(JsRegexLiteralFn maker);

// Converts one UCS-2 character to the bytes of `charset` (at most 8); a
// character the charset lacks becomes '?'. Answers the byte count.
int32_t Js_Ucs2ToCharset(uint32_t code, int32_t charset, char* out);
// Converts a surrogate pair (a high code, then a low one) to the bytes of
// the one character it stands for in `charset` (at most 16); '?' where the
// charset lacks it. Answers the byte count.
int32_t Js_PairToCharset(uint32_t high, uint32_t low, int32_t charset, char* out);
// The UTF-16 code units of the one character of `charset` in p[0, n): one
// for a character of the basic plane, a high and a low surrogate for one
// beyond it; 0 when the character has no Unicode form.
int32_t Js_CharToUnits(const char* p, int32_t n, int32_t charset, uint16_t units[2]);
// The byte length of the character at `p` (1 for ASCII and invalid bytes).
int32_t Js_SourceCharLength(const char* p, int32_t n, int32_t charset);
// The length of a wide space of the charset at `p`, or 0.
int32_t Js_WideSpaceLength(const uint8_t* p, int32_t n, int32_t charset);
// The length of a line or paragraph separator (U+2028, U+2029) at p in a
// UTF-8 source, which ends a line like LF; 0 for anything else.
int32_t Js_LineSeparatorLength(const uint8_t* p, int32_t n, int32_t charset);
