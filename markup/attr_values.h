// HTML attribute value parsers: the readers that give an attribute's stored
// text a meaning. The content sink stores values exactly as written; every
// consumer reads them through these small parsers: numbers, keywords,
// colours, comma lists, frameset length lists and their distribution over
// the available space, media lists, script language names, META refresh
// contents and WML input format masks, plus a walk over a tag's attribute
// text.
//
// Does not: allocate (but for the frame-grid record, which owns its entry
// block), fail, or decode character references (the decoders that do live
// with the document's converter). Every parser is a pure
// function over a (bytes, length) span and answers its documented default
// for a value it does not understand. "White space" is a byte of class
// control or blank (0x00-0x20, 0x7F); keyword comparisons ignore ASCII case.
#pragma once

#include <cstdint>

#include "base/strings.h"

// ---- Numbers ----

// A signed decimal number (leading white space skipped, optional sign),
// clamped to -32768..32767. *end / *left: just after the digits (or the
// text itself when there were none); either may be null.
int32_t Doc_ParseInt16(const char* text, int32_t n, const char** end, int32_t* left);
// An unsigned decimal number (optional "+", no "-"); above 32767, overflow
// included, it is 32767.
int32_t Doc_ParseUInt15(const char* text, int32_t n, const char** end, int32_t* left);

// ---- Attribute texts ----

// The state of a walk over a tag's attribute text.
struct AttrScan {
  const char* rest;     // text not yet read
  int32_t rest_length;  // bytes
  const char* value;    // the last attribute's value, null when it had none
  int32_t value_length;
  const char* name;  // the last attribute's name
  int32_t name_length;
};
void Doc_AttrScanInit(const char* text, int32_t length, AttrScan* scan);
// 1 with the next attribute's name and value; 0 at the end, or when the
// text holds no further well-formed attribute.
int Doc_AttrScanNext(AttrScan* scan);
// 1 when an attribute named `name` (NUL-terminated, ASCII case ignored) is
// in the text; its value span (null when it has none) is returned.
int Doc_FindAttrInText(const char* text, int32_t length, const char* name, const char** value,
                       int32_t* value_length);

// A value that starts with a quote (" or '): the text inside the quotes, or
// to the end when the closing quote is missing. Other values stay.
void Doc_SpanUnquote(const char** text, int32_t* n);

// ---- Keywords ----

enum : int32_t {
  DOC_INPUT_TEXT = 0,
  DOC_INPUT_PASSWORD = 1,
  DOC_INPUT_CHECKBOX = 2,
  DOC_INPUT_RADIO = 3,
  DOC_INPUT_SUBMIT = 4,
  DOC_INPUT_RESET = 5,
  DOC_INPUT_FILE = 6,
  DOC_INPUT_HIDDEN = 7,
  DOC_INPUT_IMAGE = 8,
  DOC_INPUT_BUTTON = 9,
};
// The INPUT type code; text (0) for a null text and any other value.
int32_t Doc_ParseInputType(const char* text, int32_t n);

enum : int32_t { DOC_SCROLLING_AUTO = 0, DOC_SCROLLING_YES = 2, DOC_SCROLLING_NO = 4 };
int32_t Doc_ParseScrolling(const char* text, int32_t n);

// 0 for "no" and for a number 0; 1 for a null text, "yes", another number
// or any other text.
int Doc_ParseYesNoNumber(const char* text, int32_t n);

// The CSS value codes an align attribute maps to.
enum : int32_t {
  DOC_ALIGN_BASELINE = 13,
  DOC_ALIGN_BOTTOM = 18,
  DOC_ALIGN_CENTER = 20,
  DOC_ALIGN_LEFT = 63,
  DOC_ALIGN_MIDDLE = 74,
  DOC_ALIGN_RIGHT = 97,
  DOC_ALIGN_TEXT_BOTTOM = 127,
  DOC_ALIGN_TEXT_TOP = 128,
  DOC_ALIGN_TOP = 131,
  DOC_ALIGN_NONE = 176,
};
// Vertical: middle, absmiddle, top, texttop, bottom, absbottom, baseline;
// horizontal: left, right, center. Not trimmed. DOC_ALIGN_NONE otherwise.
int32_t Doc_ParseAlignKeyword(const char* text, int32_t n, int vertical);

// 1 when the text names a script language (not trimmed): it begins with
// "javascript" or is "jscript", "ecmascript" or "livescript". With
// `with_prefix` it must first begin with "text/" (then an optional "x-") or
// "application/x-".
int Doc_IsScriptType(const char* text, int32_t n, int with_prefix);

// CSS codes of direction and unicode-bidi, and the flags they give.
enum : int32_t { DOC_CSS_RTL = 99, DOC_CSS_EMBED = 37, DOC_CSS_BIDI_OVERRIDE = 14 };
enum : uint32_t { DOC_BIDI_RTL = 1, DOC_BIDI_EMBED = 2, DOC_BIDI_OVERRIDE = 4 };
uint32_t Doc_BidiFlags(int32_t direction, int32_t unicode_bidi);

// ---- Lists ----

// Bit (1 << id) for every listed media type of the media table with id
// below 32; unknown media add nothing.
uint32_t Doc_MediaListMatches(const char* text, int32_t n);

// Units of a length-list item.
enum : int32_t { DOC_LENGTH_PIXELS = 0, DOC_LENGTH_PERCENT = 37, DOC_LENGTH_RELATIVE = 42 };
// The item count (at least 1) of a FRAMESET rows/cols list; with arrays
// (one entry per item), each item's value and unit. Items are runs between
// commas and white space; "n%" percent, "n*" a relative share (1 when n is
// missing or 0), anything else pixels (0 without digits). No items: one
// item (1, relative).
int32_t Doc_ParseLengthList(const char* text, int32_t n, int32_t* values, int32_t* units);

// ---- Frameset geometry ----

// The parsed FRAMESET rows and cols a frame keeps.
struct DocFrameGridEntry {
  int32_t value;  // the length as written
  int32_t unit;   // DOC_LENGTH_*
  intptr_t word;  // the frame code's, copied as it is
};
struct DocFrameGrid {
  StrAtom rows;                // the rows text, one reference, or null
  StrAtom cols;                // the cols text, one reference, or null
  int32_t row_count;           // entries for rows
  int32_t column_count;        // entries for columns
  int32_t words[2];            // the frame code's layout words, copied as they are
  DocFrameGridEntry* entries;  // row_count + column_count entries (Mem_Alloc), or null
};
// Unless `keep`, releases the two texts and frees the entries; then the
// record is all zero (with `keep` the caller took what it held).
void Doc_FrameGridClear(DocFrameGrid* grid, int keep);
// dst is cleared and takes over src, which is left zero.
void Doc_FrameGridMove(DocFrameGrid* dst, DocFrameGrid* src);
// A deep copy: both texts of src are needed (new references) and the
// entries get a block of their own. 1, or 0 (dst left cleared) when src
// lacks a text or memory runs out.
int Doc_FrameGridCopy(DocFrameGrid* dst, const DocFrameGrid* src);

// The working record of a frameset's geometry: this header, then one entry
// per column (the first group) and one per row (the second group). The frame
// window code owns it; the layout is the one the child views keep.
struct DocFrameLayout {
  int32_t fixed;         // nonzero: sizes are not redistributed (a border drag runs)
  int32_t first_count;   // column entries
  int32_t second_count;  // row entries
  int32_t border;        // border width, pixels
};
enum : int32_t { DOC_GRID_PIXELS = 0, DOC_GRID_PERCENT = 1, DOC_GRID_RELATIVE = 2 };
struct DocFrameLayoutEntry {
  int32_t value;       // the length as written
  int32_t unit;        // DOC_GRID_*
  int32_t words[3];    // the frame code's (border colour, no-resize, edge)
  int32_t computed;    // size over the available (virtual) length, pixels
  int32_t final_size;  // size scaled to the window, pixels
};
DocFrameLayoutEntry* Doc_FrameLayoutEntries(DocFrameLayout* layout);

// Byte size of a layout with that many rows and columns.
int32_t Doc_FrameGridLayoutSize(int32_t rows, int32_t columns);
int32_t Doc_FrameGridLayoutSizeOf(const DocFrameLayout* layout);
// Works out both groups' sizes for a window of width x height; the sizes
// are found on the larger virtual canvas and scaled down to the window.
void Doc_FrameGridDistribute(DocFrameLayout* layout, int32_t width, int32_t height,
                             int32_t virtual_width, int32_t virtual_height);
// One group: `count` entries from `first`, `available` pixels to share and
// `total` pixels to scale the result to.
void Doc_DistributeLengths(DocFrameLayout* layout, int32_t total, int32_t available, int32_t first,
                           int32_t count);
// Moves the border after entry `index` of a group by delta: 1 moved, 0
// refused (either neighbour would drop below 1 pixel, or no such border).
int Doc_FrameGridMoveBorder(DocFrameLayout* layout, int32_t index, int32_t delta,
                            int32_t window_length, int32_t virtual_length, int first_group);
// Every entry of a group becomes a pixel length of its computed size.
void Doc_FrameGridResetOffsets(DocFrameLayout* layout, int32_t a, int32_t b, int first_group);

// ---- Other values ----

constexpr uint32_t kDocNoColor = 0xFF000000u;
// A colour name or a hexadecimal colour as 0x00RRGGBB; kDocNoColor for an
// empty value. Forms of fewer than four digits are black.
uint32_t Doc_ParseHtmlColor(const char* text, int32_t n);

// The content of a META refresh: 1 with the delay in ms (and a URL span, null
// when none); 0 (delay -1) when it starts with no number.
int Doc_ParseRefreshContent(const char* text, int32_t n, int32_t* delay_ms, const char** url,
                            int32_t* url_length);

// ---- WML input format masks ----

int Doc_IsInputMaskCode(uint8_t byte);   // A a N n X x M m
int Doc_MaskUpperOk(uint8_t byte);       // "A": upper-case letter, punctuation or space
int Doc_MaskLowerOk(uint8_t byte);       // "a": lower-case letter, punctuation or space
int Doc_MaskNumericOk(uint8_t byte);     // "n": digit, punctuation or space
int Doc_MaskUpperOrDigit(uint8_t byte);  // "X"
int Doc_MaskLowerOrDigit(uint8_t byte);  // "x"
// 1 when `byte` is accepted by mask code `code`.
int Doc_MaskCodeAccepts(uint8_t code, uint8_t byte);
// Characters the mask asks for at least; -1 for an invalid mask, 0 for an
// empty one.
int32_t Doc_CountInputMaskEntries(const char* mask, int32_t length);
// 1 when the text fits the mask (an invalid or empty mask and "*m" accept
// everything).
int Doc_InputMatchesMask(StrBuf text, const char* mask, int32_t length);
int Doc_InputSpanMatchesMask(const char* text, int32_t n, const char* mask, int32_t length);
