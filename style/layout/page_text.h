// The laid-out document as text: finding a text in it and copying a range
// of it out as plain text.
//
// Both walk the render tree's element and text records in document order
// between two points and read each text record's run bytes from the
// document's text store (UTF-8, or whatever charset the store was written
// in). A find feeds the bytes to a matcher that continues across inline
// elements only, so a word split by bold or a link is found, while blocks,
// line breaks, images, cells and every other element end a match. A copy
// appends the bytes with a line break where blocks, rows and breaks end and
// a space where cells and captions end.
//
// Does not: keep, set or paint the selection (the range comes from the
// caller and a find answers the match as a range), scroll to a match, or
// convert a pattern typed in another charset (the caller does).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/render/render_tree.h"

// A point between records: the record with an edge (1 before its content,
// 0 after it) and, for a text record, a byte offset into the text store
// (0 for elements).
struct LayTextPoint {
  CellRef record;
  int32_t edge;
  int32_t offset;
};

// Two points; start may lie after end (a range dragged backwards). A start
// record 0 is no range.
struct LayTextRange {
  LayTextPoint start;
  LayTextPoint end;
};

// Find options.
enum : int32_t {
  LAY_FIND_BACKWARD = 1,
  LAY_FIND_IGNORE_CASE = 2,   // ASCII letters only
  LAY_FIND_WHOLE_WORDS = 4,   // word characters: ASCII letters and digits
  LAY_FIND_WRAP = 8,          // nothing found: search the whole document once more
  LAY_FIND_FROM_TOP = 16,     // forward from the document start even with a range
  LAY_FIND_FROM_BOTTOM = 32,  // backward from the document end even with a range
};

// Find results.
enum : int {
  LAY_FIND_FOUND = 1,
  LAY_FIND_NONE = 0,
  LAY_FIND_MALFORMED = -1,    // a character of the text could not be read: search ended
  LAY_FIND_BAD_PATTERN = -2,  // empty, malformed, or not in the text store's charset
  LAY_FIND_NO_DOCUMENT = -3,  // no root element record or no document text
};

// Finds the pattern forward from the start of `selection` (its first
// character passed over, so a repeated find moves on) or backward to the
// match closest before its end; without a selection (null or start record
// 0) from the document start or end. On LAY_FIND_FOUND *out_match is the
// match: (text record, 1, offset) at each end.
int Lay_SearchText(RenderTree* tree, const uint8_t* pattern, int32_t length, int32_t charset,
                   int32_t options, const LayTextRange* selection, LayTextRange* out_match);

// The text of a range as a new buffer the caller frees (Mem_FreeBuffer):
// every selected text byte in document order; `line_break` (NUL-terminated)
// after a block that held text, a table row and a line break; one space
// after a cell or a caption. At most `limit` bytes (negative: no limit), cut
// before a character that would not fit whole. Null with no root element
// record, no document, an empty, collapsed or unrelated range, or no memory.
StrBuf Lay_RangeText(RenderTree* tree, const LayTextRange* range, const char* line_break,
                     int32_t limit);

// Appends the bytes, or when fewer than `length` bytes remain below `limit`
// the longest prefix of whole characters that fits. Answers 0, -1 when the
// limit was reached, -6 when appending failed.
int Lay_AppendLimited(StrBuf buffer, StrBuilder* builder, const uint8_t* bytes, int32_t length,
                      int32_t charset, int32_t limit);
