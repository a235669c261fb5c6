// Line boxes: the height of a line from the vertical alignment of what it
// holds, every piece's top, the horizontal shift of text-align, the vertical
// offset an element's vertical-align gives it against its parent, and the
// spans of inline elements that are open across a line's start (a span that
// covers the whole line, or the end of an element begun on an earlier line).
//
// Does not: break lines (line_break.h) or paint.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "style/layout/line_break.h"

namespace lay {

// Vertical-align keywords as the computed text style carries them.
enum VerticalAlign : uint8_t {
  VA_BASELINE = 0,
  VA_SUB,
  VA_SUPER,
  VA_MIDDLE,
  VA_TEXT_TOP,
  VA_TEXT_BOTTOM,
  VA_LENGTH,   // raise the baseline by `length` pixels
  VA_TOP,
  VA_BOTTOM,
};

// The line metrics of an element's text style.
struct TextMetrics {
  int32_t lineHeight;
  int32_t ascent;
  int32_t descent;
  uint8_t align;     // VerticalAlign
  int32_t length;    // VA_LENGTH: pixels
  int32_t offset;    // top of the line-height box against the line's reference
};

// Half-leading of a text style, clamped at 0 in the non-negative mode.
inline int32_t Lay_HalfLeading(const TextMetrics& m, bool nonNegative) {
  int32_t h = (m.lineHeight - (m.ascent + m.descent)) / 2;
  return nonNegative && h < 0 ? 0 : h;
}
// Height an item of these metrics takes on a line.
inline int32_t Lay_EffectiveHeight(const TextMetrics& m, bool nonNegative) {
  int32_t h = (m.lineHeight - (m.ascent + m.descent)) / 2;
  if (!nonNegative) return m.lineHeight;
  if (h < 0) h = 0;
  int32_t l = m.lineHeight - h;
  return l - std::min(0, l - (m.ascent + m.descent));
}
// Sets `self->offset` from its vertical-align and the parent's metrics.
void Lay_VerticalOffset(TextMetrics* self, const TextMetrics& parent, bool nonNegative);

// Text-align of a line.
enum TextAlign : uint8_t { ALIGN_LEFT = 0, ALIGN_CENTER, ALIGN_RIGHT, ALIGN_JUSTIFY };
// Shift of a line of `width` in `available` pixels (justify lays out as left).
int32_t Lay_AlignShift(uint8_t align, int32_t available, int32_t width);

// One piece on a line as the metrics see it.
struct LineItemMetrics {
  TextMetrics style;  // the style the piece counts with
  uint8_t text;       // 1 a text piece (its top takes the half-leading)
  uint8_t counts;     // 0 does not count for the line height
  int32_t height;     // atomic pieces: outer height (their effective height)
  uint8_t fragment;   // 1 kept white space: counts when the line's last and nothing else does
};
// Height of a line and the top of each piece (relative to the line top).
int32_t Lay_LineMetrics(std::vector<LineItemMetrics>& items, bool nonNegative,
                        std::vector<int32_t>* tops);

// The same a piece at a time, for a line too long to hold every piece's
// metrics at once: Add each piece in order, take Height, then the Top of
// each piece (given again).
// Each piece of a long line passes through Add, PartialTop and SettleTop:
// they are inline.
class LineMetricsSum {
 public:
  explicit LineMetricsSum(bool nonNegative) : nonNegative_(nonNegative) {}
  void Add(const LineItemMetrics& it) {
    last_ = it;
    haveLast_ = true;
    if (!it.counts) return;
    any_ = true;
    int32_t e = Effective(it);
    if (it.style.align == VA_TOP || it.style.align == VA_BOTTOM) {
      edgeAligned_ = std::max(edgeAligned_, e);
    } else {
      top_ = std::min(top_, it.style.offset);
      bottom_ = std::max(bottom_, it.style.offset + e);
    }
  }
  int32_t Height();
  // A piece's top once Height was taken.
  int32_t Top(const LineItemMetrics& it) const { return SettleTop(PartialTop(it), it.style.align); }
  // The same in two steps, so that a piece is looked at once: its part of
  // the top that does not depend on the line (any time), then its top from
  // that part and its vertical-align once Height was taken.
  int32_t PartialTop(const LineItemMetrics& it) const {
    if (it.style.align == VA_BOTTOM) return -Effective(it);
    int32_t h = it.text ? Lay_HalfLeading(it.style, true) : 0;
    if (it.style.align == VA_TOP) return h;
    return h + it.style.offset;
  }
  int32_t SettleTop(int32_t partial, uint8_t align) const {
    if (align == VA_BOTTOM) return height_ + partial;
    if (align == VA_TOP) return partial;
    return partial - top_;
  }

 private:
  int32_t Effective(const LineItemMetrics& it) const {
    return it.text ? Lay_EffectiveHeight(it.style, nonNegative_) : it.height;
  }
  bool nonNegative_;
  bool any_ = false, haveLast_ = false;
  int32_t top_ = INT32_MAX, bottom_ = INT32_MIN, edgeAligned_ = 0, height_ = 0;
  LineItemMetrics last_ = {};
};

// Spans of inline elements over the lines of a layout.
enum SpanKind : uint8_t { SPAN_WHOLE_LINE = 0, SPAN_END = 1 };
struct LineSpan {
  int32_t line;     // index of the line
  int32_t element;  // the element's id (InlineItem.element)
  uint8_t kind;     // SpanKind
};
// For each line, the spans of the elements open at its start, outermost
// first: SPAN_END when the element ends on that line, else SPAN_WHOLE_LINE.
// `open` lists the elements already open before the first item (a
// paragraph resumed in the middle), outermost first.
std::vector<LineSpan> Lay_LineSpans(const InlineItem* items, int32_t count,
                                    const LineLayout& layout,
                                    const std::vector<int32_t>& open = {});

}  // namespace lay
