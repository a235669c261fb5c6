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
// Lay_FindText and Lay_SelectionText act on the frame's own selection (the
// render tree's, text_selection.h): a find selects the match and scrolls it
// into view. Does not convert a pattern typed in another charset (the
// caller does).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/render/render_tree.h"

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
                   int32_t options, const SelectionRange* selection, SelectionRange* out_match);

// The text of a range as a new buffer the caller frees (Mem_FreeBuffer):
// every selected text byte in document order; `line_break` (NUL-terminated)
// after a block that held text, a table row and a line break; one space
// after a cell or a caption. At most `limit` bytes (negative: no limit), cut
// before a character that would not fit whole. Null with no root element
// record, no document, an empty, collapsed or unrelated range, or no memory.
StrBuf Lay_RangeText(RenderTree* tree, const SelectionRange* range, const char* line_break,
                     int32_t limit);

// Appends the bytes, or when fewer than `length` bytes remain below `limit`
// the longest prefix of whole characters that fits. Answers 0, -1 when the
// limit was reached, -6 when appending failed.
int Lay_AppendLimited(StrBuf buffer, StrBuilder* builder, const uint8_t* bytes, int32_t length,
                      int32_t charset, int32_t limit);

// Finds the pattern from the tree's selection (LAY_FIND_* options), selects
// the match (repainting) and, unless it is wholly in view, scrolls its
// top-left corner to the middle of the view. 1 when found, else 0 (no root
// box or element, no document, a bad pattern, nothing found or malformed
// text: the selection is kept).
int Lay_FindText(RenderTree* tree, const uint8_t* pattern, int32_t length, int32_t charset,
                 int32_t options);

// The text of the tree's selection as Lay_RangeText gives it; null without
// a root box or a selection.
StrBuf Lay_SelectionText(RenderTree* tree, const char* line_break, int32_t limit);
