// Line formatting of a line container in the box tree: gathers the
// container's inline items (text runs, atomic boxes, inline edges, forced
// breaks, floats, list markers and the placeholders of positioned boxes),
// breaks them into lines, cuts each text run into one fragment per line,
// gives every item its place and appends one line box per line to the
// container's line list. It is what the formatting driver calls for a line
// container once Lay_InstallLineFormatting has run.
//
// Reads the enclosing block's white-space, text-align and first-line indent
// and the frame's fit-to-width and break-anywhere modes; lines beside the
// flow's float bands are narrowed and moved below them when nothing fits,
// and a float met in a line is placed in the bands there. A line is as tall
// as the vertical alignment of what it holds makes it. An inline element
// open at a line's start gets a span on that line: one that covers the
// line, or the end of the element on its last line. A large container's
// final format may be spread over slices (Lay_SetLineFormatPiece). In a time-sliced pass
// the last line of a container that may still grow (no block follows it,
// the document is not complete) stays open: the render tree's resume record
// names it, and the next format of the container continues from there.
//
// Does not: measure the content of floats or inline-blocks (their boxes
// come sized), align text by direction, or justify.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/page_fonts.h"
#include "markup/render/render_tree.h"
#include "style/layout/format_driver.h"
#include "style/layout/line_break.h"

// The document text and the fonts of its runs, installed by the module that
// owns the page's document and fonts.
struct InlineTextSource {
  // The document's text bytes (locked until unlockText) and charset id;
  // 0 when the frame has no document.
  int (*lockText)(RenderTree* tree, const uint8_t** bytes, int32_t* length, int32_t* charset);
  void (*unlockText)(RenderTree* tree);
  // The font a text run is measured in (null: zero widths), which follows
  // the text style of the run's mark (runs of one style are asked once);
  // may throw std::bad_alloc, which its callers turn into a failed result.
  const lay::LineFont* (*fontOf)(RenderTree* tree, CellRef run);
};
// The source line formatting reads (null none): painting and hit testing
// read the same text and fonts.
const InlineTextSource* Lay_GetInlineTextSource();

// A page font as line breaking measures it: text widths through the page
// fonts' measurement with the charset's length rule, ascent and descent from
// the font's metrics. `frame` and `font` must outlive the line font.
struct PageLineFont {
  lay::LineFont font;   // what line breaking is handed (its context is this record)
  FrameRecord* frame;
  const FontRecord* record;
  TextLengthRule rule;
};
void Lay_PageLineFont(FrameRecord* frame, const FontRecord* record, int32_t charset,
                      PageLineFont* out);

// Line box words (kind 38).
enum : int {
  LINE_X = 1, LINE_Y = 2, LINE_WIDTH = 3, LINE_HEIGHT = 4, LINE_FIRST = 5, LINE_LAST = 6,
};
// Container flag (word CONT_FLAGS): every line of the container lists text
// fragments left to right in the order they come, each no taller than its
// line and within kLinesInOrderReach of the container's left, among items
// that draw nothing of their own (forced breaks, inline ends, the marks of
// floats and positioned boxes); no item stands between two of a line's
// pieces without one. Painting stops a line at its first fragment wholly
// right of what it repaints. A format clears it when it begins and sets it
// when it ends or pauses with such lines.
constexpr int32_t CONT_LINES_IN_ORDER = 32;
constexpr int32_t kLinesInOrderReach = 1 << 29;
// Text fragment words (kind 22).
enum : int {
  FRAG_START = 1, FRAG_LENGTH = 2, FRAG_X = 3, FRAG_Y = 4, FRAG_WIDTH = 5, FRAG_HEIGHT = 6,
};
// Text run words (kind 21).
enum : int { RUN_MARK = 1, RUN_START = 2, RUN_LENGTH = 3 };

// A text node's text moved to a new span of the document's text store:
// the run of its text record (kind 2, word 1) takes the new span, each of
// the run's fragments moves by `change` (new start less old start) and is
// kept within the new text, a selection point in the text moves with it,
// and the run's lines are formatted again from the topmost of them
// (Lay_MarkDirtyFrom at its document position). 1, or 0 when the record
// shows no run (nothing changes then).
int Lay_TextRunChanged(RenderTree* tree, CellRef text_record, int32_t offset, int32_t length,
                       int32_t change);
// Formats the lines of a container: 1, or 0 without a text source or memory.
// A frame without a document gives the container no lines (and 1).
int Lay_FormatInlineContainer(RenderTree* tree, CellRef container, InlineFormatOptions* options);
// 1 when the container's last line is left open for more text.
int Lay_IsLineContainerOpen(const RenderTree* tree, CellRef container);

// The item after `item` on its line in line order: the next sibling, or
// after a text run's last fragment the item after that run; a text run met
// stands for its first fragment (a run without one is passed over). 0 at
// the end of the container's items.
CellRef Lay_NextLineItem(const RenderTree* tree, CellRef item);
// The container's widths without laying it out (its boxes are not
// touched): the widest unbreakable piece (minimum), the widest line when
// only forced breaks end lines (maximum, plus the floats met), the sum of
// those lines (total) and the smaller of the minimum and the largest font
// height (narrowest). Each out may be null. 1, or 0 without a document.
int Lay_MeasureInlineContainer(RenderTree* tree, CellRef container, int32_t* narrowest,
                               int32_t* minimum, int32_t* maximum, int32_t* total);
// A time-sliced format of a container whose lines are final (no more text
// may come) and that has at least twice `items` children to read goes a
// piece of `items` at a time (children gathered, items broken into lines,
// pieces placed) and, when the budget is spent, stops and goes on in the
// next slice where it stood, if nothing in the container changed
// meanwhile; a line's box is appended once all its pieces are placed. The
// lines are those of one format at once. Default 8192; 0 sets the default.
void Lay_SetLineFormatPiece(int32_t items);
// For tests: the bytes of the lists kept from one format for the next (at
// most lay::kLineScratchKeep, and as much again for line breaking's), and
// freeing them (the next format makes its lists anew).
size_t Lay_LineFormatScratchBytes();
void Lay_FreeLineFormatScratch();
// Installs Lay_FormatInlineContainer as the driver's line formatter with the
// text source it reads (null takes both out: containers are then left
// without lines).
void Lay_InstallLineFormatting(const InlineTextSource* source);
