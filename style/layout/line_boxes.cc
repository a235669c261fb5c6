// Line boxes and vertical alignment (see line_boxes.h).
#include "style/layout/line_boxes.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace lay {

void Lay_VerticalOffset(TextMetrics* self, const TextMetrics& parent, bool nonNegative) {
  int32_t l = self->lineHeight, a = self->ascent, d = self->descent;
  int32_t h = Lay_HalfLeading(*self, nonNegative);
  int32_t p = parent.offset, pa = parent.ascent, pd = parent.descent;
  int32_t ph = Lay_HalfLeading(parent, nonNegative);
  int32_t r = p;
  switch (self->align) {
    case VA_BASELINE: r = p + ph + pa - h - a; break;
    case VA_SUB: r = p + ph + 3 * (pa + pd) / 5 - h; break;
    case VA_SUPER: r = p + ph + 3 * (pa + pd) / 5 - h - d - a; break;
    case VA_MIDDLE: r = p + ph + pa - (pa + pd) / 4 - ((l - h - d - a) + h + d + a) / 2; break;
    case VA_TEXT_TOP: r = p + ph - h; break;
    case VA_TEXT_BOTTOM: r = p + ph + pa + pd - h - d - a; break;
    case VA_LENGTH: r = p + ph + pa - self->length - h - a; break;
    default: break;
  }
  self->offset = r;
}

int32_t Lay_AlignShift(uint8_t align, int32_t available, int32_t width) {
  if (width >= available) return 0;
  if (align == ALIGN_CENTER) return (available - width) / 2;
  if (align == ALIGN_RIGHT) return available - width;
  return 0;
}

int32_t LineMetricsSum::Height() {
  if (!any_ && haveLast_ && last_.fragment) {
    if (last_.style.align != VA_TOP && last_.style.align != VA_BOTTOM) {
      top_ = last_.style.offset;
      bottom_ = last_.style.offset + Effective(last_);
    } else {
      edgeAligned_ = Effective(last_);
    }
  }
  if (top_ == INT32_MAX) top_ = bottom_ = 0;
  height_ = std::max(bottom_ - top_, edgeAligned_);
  return height_;
}

int32_t Lay_LineMetrics(std::vector<LineItemMetrics>& items, bool nonNegative,
                        std::vector<int32_t>* tops) {
  LineMetricsSum sum(nonNegative);
  for (const LineItemMetrics& it : items) sum.Add(it);
  int32_t height = sum.Height();
  if (tops) {
    tops->clear();
    for (const LineItemMetrics& it : items) tops->push_back(sum.Top(it));
  }
  return height;
}

std::vector<LineSpan> Lay_LineSpans(const InlineItem* items, int32_t count,
                                    const LineLayout& layout,
                                    const std::vector<int32_t>& openBefore) {
  std::vector<LineSpan> spans;
  std::vector<int32_t> open = openBefore;  // elements open before the line, outermost first
  // Element ids are small and dense: the ends of a line are flags by id, so
  // a line that closes thousands of elements costs a pass, not a search each.
  std::vector<uint8_t> ending;
  std::vector<int32_t> ends;  // the elements ending on the line (kept for the next one's)
  for (size_t li = 0; li < layout.lines.size(); li++) {
    const LineOut& line = layout.lines[li];
    // Which of the open elements end on this line.
    ends.clear();
    for (int32_t p = 0; p < line.pieceCount; p++) {
      const InlineItem& it = items[layout.pieces[static_cast<size_t>(line.firstPiece + p)].item];
      if (it.kind != ITEM_INLINE_END || it.element < 0) continue;
      if (static_cast<size_t>(it.element) >= ending.size()) ending.resize(static_cast<size_t>(it.element) + 1, 0);
      ending[static_cast<size_t>(it.element)] = 1;
      ends.push_back(it.element);
    }
    // A span for each open element: room for them at once (a line that
    // ends thousands of elements would otherwise double its list, the old
    // and the new one alive together).
    if (spans.capacity() - spans.size() < open.size())
      spans.reserve(std::max(spans.size() + open.size(), 2 * spans.capacity()));
    for (int32_t element : open) {
      bool endsHere = element >= 0 && static_cast<size_t>(element) < ending.size() &&
                       ending[static_cast<size_t>(element)];
      spans.push_back({static_cast<int32_t>(li), element, endsHere ? SPAN_END : SPAN_WHOLE_LINE});
    }
    for (int32_t element : ends) ending[static_cast<size_t>(element)] = 0;
    // The open set after the line; elements mostly end innermost first.
    for (int32_t p = 0; p < line.pieceCount; p++) {
      int32_t index = layout.pieces[static_cast<size_t>(line.firstPiece + p)].item;
      if (index < 0 || index >= count) continue;
      const InlineItem& it = items[index];
      if (it.kind == ITEM_INLINE_START) {
        open.push_back(it.element);
      } else if (it.kind == ITEM_INLINE_END) {
        auto at = std::find(open.rbegin(), open.rend(), it.element);
        if (at != open.rend()) open.erase(std::next(at).base());
      }
    }
  }
  return spans;
}

}  // namespace lay
