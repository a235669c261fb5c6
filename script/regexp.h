// Regular expressions: the pattern compiler and the backtracking matcher that
// RegExp objects and the String methods are built on.
//
// Does not: know RegExp objects, lastIndex properties or the RegExp statics;
// convert text to UCS-2 (text is matched as the bytes of its character set,
// grouped into that set's characters); change the case of letters the
// character set's case mapping leaves alone; run without bounds (a search
// gives up, as a failed match with REGEX_MATCH_GAVE_UP set, after a number of
// steps that grows with the text, or when its backtracking stack would pass a
// fixed size).
//
// A compiled expression is one tree in a RegexStore, named by its root node.
// Character codes: a character's bytes read as one big-endian number. An
// escape (\xHH, \uHHHH, \cX, ...) gives a code below 128 as that byte; above,
// in UTF-8 text the character's UTF-8 bytes, elsewhere one byte below 256 and
// two bytes (high first) above. Class members are whole characters of up to
// four bytes.
//
// Positions and lengths are byte offsets into the text. Results: see each
// function.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

using RegexStore = TreeStore;

enum : uint32_t {
  REGEX_MULTILINE = 1,
  REGEX_IGNORE_CASE = 2,
  REGEX_GLOBAL = 4,
};

enum : int32_t {
  REGEX_ERR_SYNTAX = 1,  // malformed pattern, or it does not end at the delimiter
  REGEX_ERR_MEMORY = 2,
};

// Node kinds: the first word of every node's payload.
enum : int32_t {
  REGEX_ROOT = 0,
  REGEX_ALTERNATION = 1,
  REGEX_SEQUENCE = 2,
  REGEX_GROUP = 3,
  REGEX_EMPTY = 4,
  REGEX_LITERAL = 5,
  REGEX_BACKREF = 6,
  REGEX_ANY = 7,
  REGEX_LINE_START = 8,
  REGEX_LINE_END = 9,
  REGEX_WORD_BOUNDARY = 10,
  REGEX_NOT_WORD_BOUNDARY = 11,
  REGEX_DIGIT = 12,  // 12-17: \d \D \s \S \w \W
  REGEX_NOT_DIGIT = 13,
  REGEX_SPACE = 14,
  REGEX_NOT_SPACE = 15,
  REGEX_WORD = 16,
  REGEX_NOT_WORD = 17,
  REGEX_CLASS = 18,
  REGEX_LOOKAHEAD = 0x20000000,
  REGEX_REPEAT = 0x40000000,
};

enum : int32_t { REGEX_UNBOUNDED = 0x7FFFFFFF };

// Escape bits of a class node.
enum : int32_t { REGEX_CLASS_DIGIT = 1, REGEX_CLASS_SPACE = 2, REGEX_CLASS_WORD = 4 };

// The payload of every node; which fields count depends on the kind.
struct RegexNode {
  int32_t kind;  // REGEX_*
  // root: flags, group count. group and back-reference: group index (0-based).
  // class: negated flag, included escapes, included negated escapes.
  // look-ahead: '=' or '!'. repetition: minimum, maximum, greedy flag, first
  // inner group (-1 none), inner group count, fixed byte width (-1 variable).
  int32_t a, b, c, d, e, f;
  int32_t spare;  // keeps the text handle aligned
  // literal: the bytes; class: (low, high) code pairs as uint32; else null
  MemHandle text;
};

enum : uint32_t {
  REGEX_MATCH_FOUND = 1,    // the match succeeded
  REGEX_MATCH_GAVE_UP = 2,  // the step or backtracking bound ended the search
};

struct RegexSpan {
  int32_t start;   // byte offset; 0 when the group is unset
  int32_t length;  // bytes; 0 when unset
};

struct RegexMatch {
  uint32_t flags;      // REGEX_MATCH_*
  int32_t capacity;    // groups + 1 entries in spans
  RegexSpan* spans;    // 0: the whole match; i: group i (1-based)
  int32_t start;       // byte offset where the match starts
  int32_t bytes_left;  // text bytes from start to the end of the text
};

// Parses a pattern up to the end delimiter ('/' for literals, -1 for the end
// of the text). Answers the root, or 0 with *out_error REGEX_ERR_*. The end
// position is the offset just past the delimiter (the text length for -1).
// The root's flags are 0.
CellRef Js_RegexCompile(RegexStore* store, const uint8_t* text, int32_t length, int32_t charset,
                        int32_t end_delimiter, int32_t* out_end, int32_t* out_left,
                        int32_t* out_error);
// Reads up to three distinct flag letters g, i, m; stops at another character
// or a repeated letter. Answers the REGEX_* bits.
uint32_t Js_RegexParseFlags(const uint8_t* text, int32_t length, int32_t* out_end,
                            int32_t* out_left);

void Js_RegexSetFlags(RegexStore* store, CellRef root, uint32_t flags);
uint32_t Js_RegexFlags(const RegexStore* store, CellRef root);
int32_t Js_RegexGroupCount(const RegexStore* store, CellRef root);
void Js_RegexFree(RegexStore* store, CellRef root);

// A result record for an expression's groups; null when memory is short.
RegexMatch* Js_NewRegexMatch(const RegexStore* store, CellRef root);
void Js_FreeRegexMatch(RegexMatch* match);

// Searches from the last index (global flag) or 0. Answers the match's start
// or -1; *in_out_last_index becomes the match's end, 0 on failure.
int32_t Js_RegexSearch(RegexStore* store, CellRef root, const uint8_t* text, int32_t length,
                       int32_t* in_out_last_index, int32_t charset, RegexMatch* out);
// Matches at exactly one offset; answers the end offset or -1. out may be null.
int32_t Js_RegexMatchAt(RegexStore* store, CellRef root, const uint8_t* text, int32_t length,
                        int32_t start, int32_t charset, RegexMatch* out);

// The offset of the character after the one at offset (offset + 1 at or past
// the last byte), and the bytes of the first count characters.
int32_t Js_RegexNextOffset(const uint8_t* text, int32_t length, int32_t offset, int32_t charset);
int32_t Js_RegexCharOffset(const uint8_t* text, int32_t length, int32_t count, int32_t charset);
