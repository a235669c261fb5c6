// Line breaking of inline content: walks a paragraph's inline items (text
// runs, atomic boxes, inline element edges, list markers, floats and forced
// line breaks), measures text in segments between break opportunities and
// cuts the paragraph into lines that fit their bands. Within text it drops
// the spaces that start a line, collapses runs of spaces, breaks preformatted
// text only at newlines, keeps no-break-space runs whole, lets a soft hyphen
// add its width only where the line breaks, breaks between any two wide
// (three-byte and longer UTF-8, or double-byte) characters, applies the
// Japanese line-start and line-end classes to text in a Japanese charset, and
// with word wrap off breaks at every character boundary. Measure mode gives
// the minimum and maximum content widths.
//
// Does not: own boxes or fonts. Items are the caller's array; widths come
// from the caller's font callbacks (the page fonts' text measurement in the
// engine, a fixed-width font in tests); floats are placed through the
// caller's band callbacks. Nothing here allocates except the output vectors.
//
// Malformed text: a character whose byte length reads as 0 is taken as one
// byte (and may break before it); a negative length -n is n bytes. Every
// byte of every text item ends up in exactly one line piece or is dropped
// as a collapsed space, so a scan always ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lay {

// A font as line breaking sees it.
struct LineFont {
  // Width in pixels of `length` bytes of text in charset `charset`.
  int32_t (*measure)(void* context, const uint8_t* text, int32_t length, int32_t charset);
  void* context;
  int32_t ascent;   // pixels above the baseline
  int32_t descent;  // pixels below it
  // Widths by byte of the ASCII bytes (128 entries) when `measure` answers
  // their plain sum for text of ASCII bytes only; a negative entry is one
  // only `measure` knows. Null: `measure` is always asked. A scan adds up
  // the words of ASCII text itself instead of calling out for each.
  const int16_t* asciiWidths = nullptr;
};

// Item kinds, in the order the box tree names their boxes.
enum InlineItemKind : uint8_t {
  ITEM_TEXT = 0,          // text run
  ITEM_NBSP_RUN = 1,      // text that never breaks inside
  ITEM_SOFT_HYPHEN = 2,   // one soft hyphen (its bytes are the hyphen)
  ITEM_ATOMIC = 3,        // image, form control, plug-in, subframe, inline block
  ITEM_INLINE_START = 4,  // start edge of an inline element
  ITEM_INLINE_END = 5,    // end edge of an inline element
  ITEM_LINE_BREAK = 6,    // forced break
  ITEM_FLOAT = 7,         // float placeholder
  ITEM_MARKER = 8,        // list marker
  ITEM_ANCHOR = 9,        // placeholder of a positioned element: notes where it would stand
};

// Clear keywords of a forced break.
enum LineClear : uint8_t { CLEAR_NONE = 0, CLEAR_LEFT = 1, CLEAR_RIGHT = 2, CLEAR_BOTH = 3 };
enum FloatSide : uint8_t { FLOAT_LEFT = 0, FLOAT_RIGHT = 1 };

struct InlineItem {
  InlineItemKind kind;
  uint8_t clear;           // ITEM_LINE_BREAK: LineClear; ITEM_FLOAT: FloatSide
  uint8_t outside;         // ITEM_MARKER: 1 placed outside the line (takes no room)
  uint8_t placed;          // ITEM_FLOAT: 1 already placed by an earlier call (takes no room here)
  int32_t start;           // text items: first byte in the text
  int32_t length;          // text items: bytes
  // One word by kind in each union: a container may hold tens of thousands
  // of items (a page of unclosed elements: a start, a text and an end each),
  // at 32 bytes each instead of 40. A reader reads the member of its item's
  // kind only.
  union {
    int32_t width;        // atomic, marker: outer width; edges: margin+border+padding; float: outer width
    int32_t wordSpacing;  // text items: pixels added per space
  };
  union {
    int32_t height;   // atomic, marker, float: outer height
    int32_t element;  // edges: caller's element id (edges, spans); -1 none
  };
  union {
    int32_t minWidth;       // float: its minimum content width (measure mode)
    int32_t letterSpacing;  // text items: pixels added per character
    int32_t markerAscent;   // ITEM_MARKER: the part of its height above the baseline (the caller's)
  };
  const LineFont* font;    // text items: their font (null: zero widths)
};
static_assert(sizeof(InlineItem) <= 32);

// Where a line may find room, and float placement.
struct LineBands {
  // Left and right edge of the room at y for a line of `height`.
  void (*bandAt)(void* context, int32_t y, int32_t* left, int32_t* right);
  // Places the float of item `item` (its outer size) at or below y on
  // `side`; answers its rectangle's top. Null: floats take no room.
  int32_t (*placeFloat)(void* context, int32_t item, int32_t y, int32_t width, int32_t height,
                        uint8_t side);
  // Distance below y to the next band change, 0 none.
  int32_t (*roomBelow)(void* context, int32_t y);
  // Distance below y that clears floats on the side(s) of a clear keyword.
  int32_t (*clearance)(void* context, int32_t y, uint8_t clear);
  void* context;
};

struct LineOptions {
  int32_t charset;      // charset id of the text
  int32_t widthLimit;   // the container's width
  int32_t textIndent;   // first line only
  int32_t lineHeight;   // height a line advances by when the caller does not set it
  uint8_t noWrap;       // white-space nowrap or pre
  uint8_t preserve;     // white-space pre: spaces and newlines kept
  uint8_t wordWrap;     // 1 breaks only at word boundaries (the default)
  uint8_t japaneseRules;// line-start and line-end classes for Japanese charsets
  uint8_t fitToWidth;   // the frame fits content to its width
  int32_t markerGap;    // pixels between a marker and the text (0-10, scaled with the text)
  // With markerBounded, an outside marker that fits in the markerRoom pixels
  // left of the line (the room to the document's left edge) stays in them:
  // a wide gap never pushes it where it cannot be seen.
  uint8_t markerBounded;
  int32_t markerRoom;
  int32_t startY;       // top of the first line (a paragraph resumed below its committed lines)
  uint8_t startWrapped; // 1: the line before the first one ended because something did not fit
  uint8_t continued;    // 1: lines of the paragraph stand before the first one (it is resumed
                        // below them): the first line is not the paragraph's first
};

// A part of one item on one line.
struct LinePiece {
  int32_t item;    // index into the items
  int32_t start;   // text: first byte on this line
  int32_t length;  // text: bytes on this line
  int32_t x;       // left edge relative to the line's start
  int32_t width;   // width on this line
};

struct LineOut {
  int32_t firstPiece;  // index into the pieces
  int32_t pieceCount;
  int32_t x;           // left intrusion of floats
  int32_t y;           // top of the line
  int32_t width;       // committed width
  int32_t available;   // width of the band
  uint8_t wrapped;     // ended because something did not fit
  uint8_t clear;       // clear keyword pending after the line
  uint8_t last;        // holds every item left: the paragraph's last line
};

struct LineLayout {
  std::vector<LinePiece> pieces;
  std::vector<LineOut> lines;
  int32_t widest = 0;  // widest line end
  // Pieces before this one are those of the last call, unchanged (a kept
  // scan went on after them); 0 when all were made anew.
  int32_t keptPieces = 0;
};

// A paragraph's only line, kept between calls while more items may come
// (the open line of a page still loading): the scan of the line as it
// stood before its last item. A later call whose items begin with the same
// ones (the last may have grown) goes on from there, and the pieces before
// it stay in the layout, instead of scanning the whole line again.
struct LineScanState;
struct LineScanStateDelete {
  void operator()(LineScanState* state) const;
};
struct KeptLineScan {
  std::unique_ptr<LineScanState, LineScanStateDelete> state;  // null: nothing kept
  int64_t itemsScanned = 0;  // items scanned by the calls it was given to
  // The items the calls will have brought in the end, when the caller knows
  // (0 not known): the line's scratch is made that large at once instead of
  // doubling as the calls bring more.
  int32_t itemsComing = 0;
};

struct InlineMeasure {
  int32_t minimum;  // widest unbreakable segment (with no-wrap: widest line), at least the widest float minimum
  int32_t maximum;  // widest line plus the float maximums
  int32_t total;    // sum of the line widths plus the float maximums
};

// Breaks `items` over `text` into lines. `lineHeight(context, line)` answers
// each committed line's height (null: options.lineHeight). Bands may be
// null (the whole width limit everywhere). Answers 1.
using LineHeightFn = int32_t (*)(void* context, const LineLayout& layout, const LineOut& line);
int Lay_BreakLines(const uint8_t* text, const InlineItem* items, int32_t count,
                   const LineOptions& options, const LineBands* bands, LineHeightFn lineHeight,
                   void* heightContext, LineLayout* out);
// The same with a kept scan: `kept` (its state) comes from the last call
// with this `out`, whose items the caller vouches are the first of these,
// all but the last unchanged, with the same options and bands. The scan goes
// on where it stood when the last call made one line that held every item;
// otherwise the lines are broken from the start. On return `kept` holds this
// call's scan when it made such a line (no float placed, no rerun), else
// nothing.
int Lay_BreakLinesKept(const uint8_t* text, const InlineItem* items, int32_t count,
                       const LineOptions& options, const LineBands* bands, LineHeightFn lineHeight,
                       void* heightContext, LineLayout* out, KeptLineScan* kept);

// A call that keeps no scan borrows the scanner's buffers left by the last
// one instead of making them anew (a page of table cells breaks thousands
// of short paragraphs); buffers grown past this many bytes are freed
// again, so one huge paragraph does not hold its size for the rest.
constexpr size_t kLineScratchKeep = 64 * 1024;
// The bytes the buffers kept for the next call hold, and freeing them (the
// next call makes its own): for tests.
size_t Lay_LineScratchBytes();
void Lay_FreeLineScratch();

// Measure mode: only newlines of preformatted text and forced breaks end lines.
InlineMeasure Lay_MeasureInline(const uint8_t* text, const InlineItem* items, int32_t count,
                                const LineOptions& options);

// Byte length of the character at `bytes` (n > 0 bytes left) in `charset`,
// always between 1 and n: an unreadable length counts as one byte.
int32_t Lay_TextCharLength(const uint8_t* bytes, int32_t n, int32_t charset);

}  // namespace lay
