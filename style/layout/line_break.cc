// Line breaking of inline content (see line_break.h).
#include "style/layout/line_break.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "base/charset.h"
#include "base/cs_japanese.h"

namespace lay {
namespace {

// What the scan saw last: decides whether a break may come before the next
// character.
enum CharState : uint8_t {
  CS_LINE_START = 0,
  CS_AFTER_SPACE = 1,
  CS_AFTER_NARROW = 2,   // narrow word character
  CS_AFTER_WIDE = 3,     // character longer than the narrow limit
  CS_NO_END = 4,         // must not end a line (opening bracket)
  CS_NO_START = 5,       // must not start a line (closing punctuation)
  CS_AFTER_ATOMIC = 6,   // atomic item, float or marker
  CS_AFTER_START_EDGE = 7,
  CS_AFTER_END_EDGE = 8,
};

// Where a line ends.
enum BreakKind : uint8_t {
  BREAK_BEFORE_ITEM = 0,
  BREAK_AFTER_ITEM = 1,
  BREAK_IN_TEXT = 2,       // before the character at the offset, nothing dropped
  BREAK_AT_SPACE = 3,      // the space or newline at the offset is dropped
};

constexpr int32_t kNone = -1;
constexpr int32_t kUnbounded = 0x3FFFFFFF;
constexpr int kMaxLineRetries = 64;  // reruns of one line (floats, rooms below)

// One item as met on the line being filled.
struct Entry {
  int32_t item;
  int32_t start;   // text: first byte still on the line (after trimming)
  int32_t x;       // left edge on the line
  int32_t width;   // width when the item ended inside the line
};

// Widths of single ASCII bytes in one font, for the length of one call (the
// fonts are the caller's): a paragraph of one-letter runs (a letter in each
// of thousands of nested elements) measures every letter on its own.
struct ByteWidths {
  const LineFont* font = nullptr;  // the font the stamped widths are of
  uint32_t generation = 0;         // a width counts when its stamp is this
  uint32_t stamp[128] = {};
  int32_t width[128] = {};
};
thread_local ByteWidths t_byteWidths;

// The width of `length` bytes in `font`: summed from its ASCII widths when
// it has them and they know every byte, else as the font measures them.
int32_t MeasureWith(const LineFont* font, const uint8_t* text, int32_t length, int32_t charset) {
  if (const int16_t* widths = font->asciiWidths) {
    int32_t sum = 0;
    int32_t i = 0;
    for (; i < length; i++) {
      const uint8_t byte = text[i];
      if (byte >= 0x80 || widths[byte] < 0) break;
      sum += widths[byte];
    }
    if (i == length) return sum;
  }
  return font->measure(font->context, text, length, charset);
}

struct Scanner {
  const uint8_t* text;
  const InlineItem* items;
  int32_t count;
  const LineOptions* opt;
  bool measure = false;
  int32_t narrowLimit = 1;
  bool wrapping = true;
  bool preserve = false;
  bool japanese = false;
  bool forced = false;
  int32_t available = kUnbounded;

  // Per line.
  std::vector<Entry> entries;
  int32_t lineFirst = 0;
  int32_t indent = 0;
  int32_t committed = 0;
  int32_t pending = 0;
  int32_t segStart = kNone;
  int32_t segCount = 0;
  // The width of the open segment's bytes from summedFrom to summedTo,
  // added up as the scan passed over them: when the segment starts at
  // summedFrom and ends at summedTo it is not measured again. summedFrom
  // kNone: nothing added up (each text item starts anew: its font may differ).
  int32_t summedFrom = kNone;
  int32_t summedTo = kNone;
  int32_t summedWidth = 0;
  uint8_t state = CS_LINE_START;
  bool fragStart = false;
  int32_t brItem = kNone;
  int32_t brOffset = 0;
  uint8_t brKind = 0;
  bool wrapped = false;  // kept across lines
  uint8_t pendingClear = CLEAR_NONE;
  bool floatPlaced = false;
  bool outsideMarker = false;
  int32_t lineY = 0;

  // Current item.
  int32_t cur = 0;
  const LineFont* font = nullptr;
  int32_t spaceWidth = 0;

  // Floats and breaks the scan has taken.
  std::vector<uint8_t> placed;

  // The line's state before its last item (kept for a later call).
  struct Snapshot {
    int32_t item = kNone;  // the last item, kNone when not reached
    size_t entries = 0;
    int32_t committed = 0, pending = 0, segStart = kNone, segCount = 0;
    uint8_t state = CS_LINE_START;
    bool fragStart = false;
    int32_t brItem = kNone, brOffset = 0;
    uint8_t brKind = 0;
    bool wrapped = false, forced = false, outsideMarker = false;
    uint8_t pendingClear = CLEAR_NONE;
  } snapshot;
  int32_t lineOffset = 0;  // the offset the line starts at in its first item
  int64_t scanned = 0;     // items scanned

  void TakeSnapshot() {
    snapshot = {cur, entries.size(), committed, pending, segStart, segCount, state, fragStart,
                brItem, brOffset, brKind, wrapped, forced, outsideMarker, pendingClear};
  }
  // Back to the snapshot, to scan on from its item.
  void RestoreSnapshot() {
    const Snapshot& k = snapshot;
    entries.resize(k.entries);
    committed = k.committed;
    pending = k.pending;
    segStart = k.segStart;
    segCount = k.segCount;
    state = k.state;
    fragStart = k.fragStart;
    brItem = k.brItem;
    brOffset = k.brOffset;
    brKind = k.brKind;
    wrapped = k.wrapped;
    forced = k.forced;
    outsideMarker = k.outsideMarker;
    pendingClear = k.pendingClear;
    floatPlaced = false;
    font = nullptr;  // the space width is measured again with the next text
  }
  const LineBands* bands = nullptr;

  // Measure results.
  int32_t widestSeg = 0;
  int32_t floatCount = 0;
  int32_t floatMin = 0;
  int32_t floatMaxSum = 0;

  const InlineItem& Item() const { return items[cur]; }

  int32_t Measure(int32_t from, int32_t length) const {
    if (!font || !font->measure || length <= 0) return 0;
    if (font->asciiWidths) return MeasureWith(font, text + from, length, opt->charset);
    if (length == 1 && text[from] < 0x80 && opt->charset == CS_UTF8) {
      ByteWidths& w = t_byteWidths;
      if (w.font != font) {
        w.font = font;
        if (++w.generation == 0) {  // the stamps wrapped: none counts
          std::fill(std::begin(w.stamp), std::end(w.stamp), 0u);
          w.generation = 1;
        }
      }
      const uint8_t byte = text[from];
      if (w.stamp[byte] != w.generation) {
        w.width[byte] = font->measure(font->context, text + from, 1, opt->charset);
        w.stamp[byte] = w.generation;
      }
      return w.width[byte];
    }
    return font->measure(font->context, text + from, length, opt->charset);
  }
  void RaiseWidest(int32_t w) { widestSeg = std::max(widestSeg, w); }

  void NoteBreak(int32_t offset, uint8_t kind, int32_t x) {
    brItem = cur;
    brOffset = offset;
    brKind = kind;
    committed = x;
    forced = false;
  }

  void Flush(int32_t end) {
    if (segStart != kNone && end > segStart) {
      const int32_t width = summedFrom == segStart && summedTo == end
                                ? summedWidth
                                : Measure(segStart, end - segStart);
      pending += width + segCount * Item().letterSpacing;
    }
    segStart = kNone;
    segCount = 0;
  }

  // Drops the spaces that open the fragment: it starts at pos, where the
  // line has reached committed + pending (those spaces left no segment open).
  void Trim(int32_t pos) {
    if (!entries.empty() && entries.back().item == cur) {
      entries.back().start = pos;
      entries.back().x = committed + pending;
    }
  }

  int TakeBreak(int32_t pos, int32_t newSeg, int32_t added) {
    Flush(pos);
    uint8_t kind = newSeg != kNone ? BREAK_IN_TEXT : BREAK_AT_SPACE;
    if (wrapping && committed + pending > available) {
      if (brItem == kNone) NoteBreak(pos, kind, committed + pending);
      wrapped = true;
      return 1;
    }
    NoteBreak(pos, kind, committed + pending);
    if (wrapping && committed + added >= available) {
      wrapped = true;
      return 1;
    }
    if (measure) {
      RaiseWidest(pending);
      pending = 0;
      committed += added;
    } else {
      pending = added;
    }
    segStart = newSeg;
    segCount = 0;
    return 0;
  }

  int StepSoftHyphen(int32_t pos, int32_t len) {
    Flush(pos);
    int32_t hyphen = Measure(pos, len);
    if (wrapping && committed + pending + hyphen > available) {
      if (brItem == kNone) NoteBreak(pos + len, BREAK_IN_TEXT, committed + pending + hyphen);
      wrapped = true;
      return 1;
    }
    if (measure) RaiseWidest(pending + hyphen);
    NoteBreak(pos + len, BREAK_IN_TEXT, committed + pending);
    pending = 0;
    segStart = kNone;
    segCount = 0;
    return 0;
  }

  static bool SpaceLike(uint8_t c) { return c == ' ' || (kCsByteClass[c] & CS_BYTE_CONTROL); }

  // Class after the Japanese line-start and line-end rules.
  uint8_t Kinsoku(uint8_t klass, uint8_t first, uint8_t byte) const {
    if (!japanese || forced) return klass;
    int32_t k = Cs_KinsokuClass(first, byte);
    if (k == 1) return CS_NO_START;
    return k == 2 ? static_cast<uint8_t>(CS_NO_END) : klass;
  }

  // Break opportunity before a character of `klass` in the current state.
  bool BreakBefore(uint8_t klass) const {
    switch (klass) {
      case CS_AFTER_WIDE:
        return state == 2 || state == 3 || state == 5 || state == 6 || state == 8;
      case CS_NO_END:
        return (state >= 2 && state <= 6) || state == 8;
      case CS_NO_START:
        return state == 5 || state == 6 || state == 8;
      default:
        return false;
    }
  }

  int StepWord(int32_t pos, uint8_t klass) {
    if (segStart == kNone) {
      segStart = pos;
      segCount = 0;
    }
    bool unbroken = Item().kind == ITEM_NBSP_RUN;
    if ((state == CS_LINE_START || state == CS_AFTER_SPACE) && fragStart) {
      Trim(pos);
    } else if (klass == CS_AFTER_NARROW) {
      if (state == CS_AFTER_NARROW && !unbroken) {
        if (forced) {
          if (TakeBreak(pos, pos, 0)) return 1;
          forced = true;  // forced breaking lasts to the first ordinary break
        } else if (!opt->wordWrap || (opt->fitToWidth && preserve)) {
          if (TakeBreak(pos, pos, 0)) return 1;
        }
      } else if (state == 3 || state == 5 || state == 6 || state == 8) {
        if (TakeBreak(pos, pos, 0)) return 1;
      }
    } else if (!unbroken && BreakBefore(klass)) {
      if (TakeBreak(pos, pos, 0)) return 1;
    }
    state = klass;
    fragStart = false;
    segCount++;
    return 0;
  }

  int StepNarrow(int32_t pos, int32_t len) {
    uint8_t c = text[pos];
    if (Item().kind == ITEM_SOFT_HYPHEN) return StepSoftHyphen(pos, len);
    bool letter = Item().kind == ITEM_NBSP_RUN;
    if (c == '\n' && preserve && !letter) {
      if (opt->fitToWidth && TakeBreak(pos, kNone, 0)) return 1;
      Flush(pos);
      if (measure) RaiseWidest(pending);
      NoteBreak(pos, BREAK_AT_SPACE, committed + pending);
      return 1;
    }
    if (!preserve && !letter && SpaceLike(c)) {
      switch (state) {
        case 2: case 3: case 5: case 6: case 8:
          if (TakeBreak(pos, kNone, spaceWidth)) return 1;
          break;
        case 4: case 7:
          Flush(pos);
          pending += spaceWidth;
          break;
        default:
          break;  // a line start or a repeated space adds nothing
      }
      if (state != CS_LINE_START) state = CS_AFTER_SPACE;
      return 0;
    }
    uint8_t klass = CS_AFTER_NARROW;
    if (c < 0x80 || len == 1) klass = Kinsoku(klass, 0, c);
    return StepWord(pos, klass);
  }

  // Class of a three-byte UTF-8 character: an opening quotation mark or
  // bracket never ends a line, a closing one or an ideographic comma or
  // full stop never starts one (a quotation mark left alone at a line's
  // end, its words on the next).
  uint8_t Punctuation(uint8_t klass, int32_t pos) const {
    // ‘ “ 〈 《 「 『 【 〔 （ ［ ｛
    static constexpr uint16_t kOpening[] = {0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E,
                                            0x3010, 0x3014, 0xFF08, 0xFF3B, 0xFF5B};
    // ’ ” 、 。 〉 》 」 』 】 〕 ！ ） ， ： ； ？ ］ ｝
    static constexpr uint16_t kClosing[] = {0x2019, 0x201D, 0x3001, 0x3002, 0x3009, 0x300B,
                                            0x300D, 0x300F, 0x3011, 0x3015, 0xFF01, 0xFF09,
                                            0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D};
    if (forced || opt->charset != CS_UTF8) return klass;
    const uint32_t c = (uint32_t(text[pos] & 0x0F) << 12) | (uint32_t(text[pos + 1] & 0x3F) << 6) |
                       (text[pos + 2] & 0x3F);
    if (std::find(std::begin(kOpening), std::end(kOpening), c) != std::end(kOpening))
      return CS_NO_END;
    if (std::find(std::begin(kClosing), std::end(kClosing), c) != std::end(kClosing))
      return CS_NO_START;
    return klass;
  }

  int StepWide(int32_t pos, int32_t len) {
    if (Item().kind == ITEM_SOFT_HYPHEN) return StepSoftHyphen(pos, len);
    uint8_t klass = Item().kind == ITEM_NBSP_RUN ? CS_AFTER_NARROW : CS_AFTER_WIDE;
    if (klass == CS_AFTER_WIDE && len == 2) klass = Kinsoku(klass, text[pos], text[pos + 1]);
    if (klass == CS_AFTER_WIDE && len == 3) klass = Punctuation(klass, pos);
    return StepWord(pos, klass);
  }

  // Bytes [from, to) of a word went into the open segment with `width`
  // from the font's ASCII widths (`known`: none of them unknown): the
  // segment's summed width reaches on to `to` when it reached `from`. Once
  // a byte of the segment is not summed the segment is measured whole
  // (summedTo kNone), and its bytes are not looked at again.
  void AddSummed(const int16_t* asciiWidths, int32_t from, int32_t to, int32_t width, bool known) {
    if (segStart == from) {  // the segment starts with these bytes
      summedFrom = from;
      summedTo = known ? to : kNone;
      summedWidth = width;
      return;
    }
    if (summedFrom != segStart || summedTo > from) {
      // A new segment: its first bytes came one at a time (its first
      // letter); they are added up here when the table knows them.
      summedFrom = summedTo = segStart;
      summedWidth = 0;
      for (; summedTo < from; summedTo++) {
        const uint8_t c = text[summedTo];
        if (c >= 0x80 || asciiWidths[c] < 0) break;
        summedWidth += asciiWidths[c];
      }
    }
    if (known && summedTo == from) {
      summedWidth += width;
      summedTo = to;
    } else {
      summedTo = kNone;
    }
  }

  // 1 when the line ends inside or right after the fragment.
  int ScanText(int32_t from) {
    const InlineItem& item = Item();
    if (font != item.font) {
      font = item.font;
      static const uint8_t kSpace = ' ';
      spaceWidth = (font && font->measure ? MeasureWith(font, &kSpace, 1, opt->charset) : 0) +
                   item.wordSpacing;
    }
    fragStart = true;
    entries.push_back({cur, from, committed + pending, 0});
    int32_t end = item.start + item.length;
    const bool plainRuns = opt->charset == CS_UTF8 && !japanese && item.kind != ITEM_SOFT_HYPHEN &&
                           opt->wordWrap && !(opt->fitToWidth && preserve);
    // Words of printable ASCII are added up from the font's widths as they
    // are scanned, where the font's measure is that sum.
    const int16_t* asciiWidths =
        plainRuns && !preserve && font && font->measure ? font->asciiWidths : nullptr;
    summedFrom = kNone;
    for (int32_t pos = from; pos < end;) {
      // A printable ASCII letter after a space or at a line's start offers
      // no break before it, as one after a letter does (the fragment's
      // first drops the spaces before it).
      const bool wordGoesOn =
          state == CS_AFTER_NARROW ||
          (!preserve && (state == CS_AFTER_SPACE || state == CS_LINE_START));
      if (plainRuns && wordGoesOn && !forced) {
        // Inside a word of printable ASCII nothing can break: the run goes
        // into the open segment at once (a word of megabytes is one step).
        // Kept spaces and other ASCII controls but the newline go on a word
        // as its letters do.
        int32_t run = pos;
        int32_t width = 0;
        int32_t unknown = 0;  // negative when a byte's width is not in the table
        if (preserve) {
          while (run < end && text[run] < 0x80 && text[run] != '\n') ++run;
        } else if (asciiWidths) {
          const uint8_t* at = text + pos;
          const uint8_t* const stop = text + end;
          for (; at < stop; ++at) {
            const uint32_t c = *at;
            if (c - 0x21u >= 0x7Fu - 0x21u) break;  // a space, a control or past ASCII
            const int32_t w = asciiWidths[c];
            width += w;
            unknown |= w;
          }
          run = static_cast<int32_t>(at - text);
        } else {
          while (run < end && text[run] > 0x20 && text[run] < 0x7F) ++run;
        }
        if (run > pos) {
          if (segStart == kNone) {
            segStart = pos;
            segCount = 0;
          }
          if (fragStart && state != CS_AFTER_NARROW) Trim(pos);
          if (asciiWidths) AddSummed(asciiWidths, pos, run, width, unknown >= 0);
          segCount += run - pos;
          state = CS_AFTER_NARROW;
          fragStart = false;
          pos = run;
          continue;
        }
      }
      int32_t len = Lay_TextCharLength(text + pos, end - pos, opt->charset);
      int ended = len <= narrowLimit ? StepNarrow(pos, len) : StepWide(pos, len);
      if (ended) return 1;
      pos += len;
    }
    Flush(end);
    if (wrapping && brItem != kNone && committed + pending > available) {
      wrapped = true;
      return 1;
    }
    entries.back().width = committed + pending - entries.back().x;
    return 0;
  }

  int PlaceAtomic(int32_t w, uint8_t after) {
    int32_t x = committed + pending;
    if (measure) RaiseWidest(pending);
    if (wrapping) {
      bool first = cur == lineFirst;
      if (x <= available && x + w > available) {
        if (state == CS_LINE_START || state == CS_NO_END || state == CS_AFTER_START_EDGE) {
          if (brItem == kNone) NoteBreak(0, BREAK_AFTER_ITEM, x + w);
          entries.push_back({cur, 0, x, w});
          wrapped = true;
          return 1;
        }
        if (!first) {
          NoteBreak(0, BREAK_BEFORE_ITEM, x);
          return 1;
        }
      } else if (x > available) {
        if (brItem != kNone) {
          wrapped = true;
          return 1;
        }
        if (!first) {
          NoteBreak(0, BREAK_BEFORE_ITEM, x);
          return 1;
        }
      }
    }
    entries.push_back({cur, 0, x, w});
    if (state == CS_NO_END || state == CS_AFTER_START_EDGE) {
      pending += w;
    } else {
      if (measure) RaiseWidest(w);
      NoteBreak(0, BREAK_AFTER_ITEM, x + w);
      pending = 0;
    }
    state = after;
    return 0;
  }

  int PlaceEdge() {
    const InlineItem& item = Item();
    uint8_t after = item.kind == ITEM_INLINE_START ? CS_AFTER_START_EDGE : CS_AFTER_END_EDGE;
    if (item.width != 0) {
      const bool lineStart = state == CS_LINE_START;
      if (PlaceAtomic(item.width, after)) return 1;
      // An inline's start edge that opens the line leaves it at its start:
      // the spaces after the edge are dropped as those before it are.
      if (lineStart && item.kind == ITEM_INLINE_START) state = CS_LINE_START;
      return 0;
    }
    entries.push_back({cur, 0, committed + pending, 0});
    return 0;
  }

  int PlaceMarker() {
    const InlineItem& item = Item();
    // Clamped by its setting, then scaled with the text.
    int32_t gap = std::max(opt->markerGap, 0);
    if (item.outside) {
      int32_t x = -(gap + item.width);
      // Where the room holds the marker, it stays inside it (the gap gives
      // way); where it does not, the marker stands as the gap puts it.
      if (opt->markerBounded && item.width > 0 && x < -opt->markerRoom &&
          opt->markerRoom >= item.width)
        x = -opt->markerRoom;
      entries.push_back({cur, 0, x, item.width});
      outsideMarker = true;
      return 0;
    }
    if (measure) RaiseWidest(std::max(pending, gap + item.width));
    int32_t x = committed + pending;
    entries.push_back({cur, 0, x, item.width});
    if (state == CS_LINE_START) {
      // A marker that opens the line keeps what follows it: a break right
      // after it would leave it alone on its line, the item's text below.
      pending += item.width + gap;
      state = CS_NO_END;
      return 0;
    }
    NoteBreak(0, BREAK_AFTER_ITEM, x + item.width + gap);
    pending = 0;
    state = CS_AFTER_ATOMIC;
    return 0;
  }

  // A line may break after a float or a break taken before. A float stands
  // outside the text: at a line's start or after a space it changes
  // nothing, so the spaces around it collapse into one (floats written
  // between spaces do not each add a space to the line).
  void BreakAfterPlaced() {
    if (state != CS_LINE_START && state != CS_AFTER_SPACE) {
      NoteBreak(0, BREAK_AFTER_ITEM, committed + pending);
      pending = 0;
      state = CS_AFTER_ATOMIC;
    }
  }

  int PlaceFloat() {
    const InlineItem& item = Item();
    entries.push_back({cur, 0, committed + pending, 0});
    if (measure) {
      RaiseWidest(pending);
      BreakAfterPlaced();
      floatCount++;
      floatMin = std::max(floatMin, item.minWidth);
      floatMaxSum += item.width;
      return 0;
    }
    if (placed[cur] || item.placed || !bands || !bands->placeFloat) {
      BreakAfterPlaced();
      return 0;
    }
    bool lineEmpty = committed + pending == indent && entries.size() == 1;
    if (wrapping && !lineEmpty && committed + pending + item.width > available) {
      entries.pop_back();
      if (brItem == kNone && cur != lineFirst) NoteBreak(0, BREAK_BEFORE_ITEM, committed + pending);
      wrapped = true;
      if (brItem != kNone) return 1;
    }
    bands->placeFloat(bands->context, cur, lineY, item.width, item.height, item.clear);
    placed[cur] = 1;
    floatPlaced = true;
    return 1;
  }

  int PlaceLineBreak() {
    const InlineItem& item = Item();
    if (measure) RaiseWidest(pending);
    if (placed[cur]) return 0;
    if (item.clear == CLEAR_NONE && wrapped && committed == indent && pending == 0 &&
        entries.empty()) {
      placed[cur] = 1;  // a break right after a wrapped line makes no empty line
      return 0;
    }
    wrapped = false;
    entries.push_back({cur, 0, committed + pending, 0});
    if (wrapping && committed + pending > available && brItem != kNone) {
      pendingClear = item.clear;
      return 1;
    }
    NoteBreak(0, BREAK_AFTER_ITEM, committed + pending);
    pending = 0;
    pendingClear = item.clear;
    return 1;
  }

  // 1 when the line ends at an earlier break, 0 when it holds the rest.
  int EndLineContent() {
    if (measure) RaiseWidest(pending);
    if (wrapping && committed + pending > available && brItem != kNone) {
      wrapped = true;
      return 1;
    }
    committed += pending;
    pending = 0;
    cur = count - 1;
    const InlineItem& last = items[cur];
    bool text = last.kind <= ITEM_SOFT_HYPHEN;
    brItem = cur;
    brKind = text ? BREAK_IN_TEXT : BREAK_AFTER_ITEM;
    brOffset = text ? last.start + last.length : 0;
    return 0;
  }

  // Fills one line from (item, offset): 1 when it holds all the rest.
  int FillLine(int32_t item, int32_t offset) {
    entries.clear();
    lineFirst = item;
    lineOffset = offset;
    committed = indent;
    pending = 0;
    segStart = kNone;
    segCount = 0;
    state = CS_LINE_START;
    brItem = kNone;
    brOffset = 0;
    brKind = 0;
    pendingClear = CLEAR_NONE;
    floatPlaced = false;
    outsideMarker = false;
    snapshot.item = kNone;
    return ScanOn(item);
  }

  // Goes on filling the line from item `from` (its first item, or one the
  // scan stood before): 1 when it holds all the rest.
  int ScanOn(int32_t from) {
    for (cur = from; cur < count; cur++) {
      const InlineItem& it = items[cur];
      if (cur == count - 1) TakeSnapshot();
      scanned++;
      int ended = 0;
      switch (it.kind) {
        case ITEM_TEXT:
        case ITEM_NBSP_RUN:
        case ITEM_SOFT_HYPHEN:
          ended = ScanText(cur == lineFirst ? lineOffset : it.start);
          break;
        case ITEM_ATOMIC:
          ended = PlaceAtomic(it.width, CS_AFTER_ATOMIC);
          break;
        case ITEM_INLINE_START:
        case ITEM_INLINE_END:
          ended = PlaceEdge();
          break;
        case ITEM_LINE_BREAK:
          ended = PlaceLineBreak();
          break;
        case ITEM_FLOAT:
          ended = PlaceFloat();
          break;
        case ITEM_MARKER:
          ended = PlaceMarker();
          break;
        case ITEM_ANCHOR:
          entries.push_back({cur, 0, committed + pending, 0});
          break;
      }
      if (ended) return 0;
    }
    return EndLineContent() ? 0 : 1;
  }

  bool IsText(int32_t i) const { return items[i].kind <= ITEM_SOFT_HYPHEN; }

  // Nothing is left for a line: no item, or, for the paragraph's first
  // line, only white space that collapses away at a line's start (the space
  // after a link shown as a block, before its parent's end), which makes no
  // line of its own. (A line after a forced or wrapped break keeps such
  // space, as it always has; so does the first line of a paragraph resumed
  // below its committed lines, which is not the paragraph's first.)
  bool NothingToShow(bool first_line) const {
    if (outsideMarker) return false;
    if (entries.empty()) return true;
    if (!first_line || preserve || state != CS_LINE_START) return false;
    for (const Entry& e : entries)
      if (items[e.item].kind != ITEM_TEXT) return false;
    return true;
  }
  int32_t End(int32_t i) const { return items[i].start + items[i].length; }

  // The start of the next line after the break.
  void NextStart(int32_t* item, int32_t* offset) const {
    int32_t i = brItem;
    int32_t o = brOffset;
    switch (brKind) {
      case BREAK_BEFORE_ITEM:
        *item = i;
        *offset = IsText(i) ? items[i].start : 0;
        return;
      case BREAK_AFTER_ITEM:
        i++;
        o = i < count && IsText(i) ? items[i].start : 0;
        break;
      case BREAK_AT_SPACE:
        if (o < End(i)) o += Lay_TextCharLength(text + o, End(i) - o, opt->charset);
        [[fallthrough]];
      case BREAK_IN_TEXT:
        if (o >= End(i)) {
          i++;
          o = i < count && IsText(i) ? items[i].start : 0;
        }
        break;
    }
    *item = i;
    *offset = o;
  }

  // Turns the line's entries into pieces up to the break; answers the
  // line's width.
  int32_t Commit(LineLayout* out, size_t skip = 0) {
    int32_t width = committed;
    for (size_t at = skip; at < entries.size(); at++) {
      const Entry& e = entries[at];
      if (e.item > brItem) break;
      LinePiece p = {e.item, e.start, 0, e.x, e.width};
      const InlineItem& it = items[e.item];
      bool isText = IsText(e.item);
      if (e.item == brItem) {
        if (brKind == BREAK_BEFORE_ITEM) break;
        if (isText && brKind != BREAK_AFTER_ITEM) {
          p.length = brOffset - e.start;
          p.width = committed - e.x;
          if (it.kind == ITEM_SOFT_HYPHEN && brOffset == End(e.item)) {
            p.width = it.font && it.font->measure
                          ? it.font->measure(it.font->context, text + e.start, p.length, opt->charset)
                          : 0;
            width += p.width;
          }
          if (p.length <= 0) break;
        } else if (isText) {
          p.length = End(e.item) - e.start;
        }
      } else if (isText) {
        p.length = End(e.item) - e.start;
        if (it.kind == ITEM_SOFT_HYPHEN) {
          p.length = 0;  // a hyphen shows only where the line breaks
          p.width = 0;
        }
      }
      out->pieces.push_back(p);
    }
    return width;
  }

  void Setup(const LineOptions& options, bool measureMode) {
    opt = &options;
    measure = measureMode;
    narrowLimit = options.charset == CS_UTF8 ? 2 : 1;
    preserve = options.preserve != 0;
    wrapping = !options.noWrap || options.fitToWidth;
    japanese = options.japaneseRules && Cs_Group(options.charset) == CS_GROUP_JAPANESE;
    placed.assign(static_cast<size_t>(count), 0);
    entries.reserve(static_cast<size_t>(count));  // a line may hold every item
  }
};

}  // namespace

int32_t Lay_TextCharLength(const uint8_t* bytes, int32_t n, int32_t charset) {
  if (n <= 0) return 0;
  if (bytes[0] < 0x80 && charset == CS_UTF8) return 1;  // most text: no table to ask
  int32_t len = Cs_CharLength(bytes, n, charset);
  if (len < 0) len = -len;   // a malformed character of -len bytes
  if (len == 0) len = 1;     // unreadable: one byte, so the scan always moves on
  return std::min(len, n);
}

namespace {

// The room a line of `height` at y has beside every float it reaches: the
// rightmost left edge and the leftmost right edge of the bands it crosses.
void RoomOver(const LineBands* bands, int32_t y, int32_t height, int32_t limit, int32_t* left,
              int32_t* right) {
  *left = 0;
  *right = limit;
  if (!bands || !bands->bandAt) return;
  bands->bandAt(bands->context, y, left, right);
  if (!bands->roomBelow) return;
  const int64_t bottom = int64_t{y} + height;
  int64_t at = y;
  for (int step = 0; step < kMaxLineRetries; step++) {
    const int32_t below = bands->roomBelow(bands->context, static_cast<int32_t>(at));
    if (below <= 0 || at + below >= bottom) return;
    at += below;
    int32_t l = 0, r = limit;
    bands->bandAt(bands->context, static_cast<int32_t>(at), &l, &r);
    *left = std::max(*left, l);
    *right = std::min(*right, r);
  }
}

}  // namespace

struct LineScanState {
  Scanner scanner;
  LineOptions options = {};
  int32_t count = 0;      // items of the call that kept it
  int32_t left = 0;       // the line's room then
  int32_t available = 0;
};

void LineScanStateDelete::operator()(LineScanState* state) const {
  delete state;
}

namespace {

using ScanState = std::unique_ptr<LineScanState, LineScanStateDelete>;

// The scan buffers of the last call that kept none. A call takes them, so a
// break run from inside another's callback finds none and makes its own.
thread_local ScanState t_spareScan;

size_t ScanBytes(const Scanner& s) {
  return s.entries.capacity() * sizeof(Entry) + s.placed.capacity() * sizeof(uint8_t);
}

// A scan in its first state, on the spare buffers when there are some.
ScanState TakeScan() {
  if (!t_spareScan) return ScanState(new LineScanState());
  ScanState state = std::move(t_spareScan);
  std::vector<Entry> entries = std::move(state->scanner.entries);
  std::vector<uint8_t> placed = std::move(state->scanner.placed);
  *state = LineScanState{};
  entries.clear();
  placed.clear();
  state->scanner.entries = std::move(entries);
  state->scanner.placed = std::move(placed);
  return state;
}

// Keeps a finished scan's buffers for the next call, unless they grew large.
void GiveBackScan(ScanState state) {
  if (state && ScanBytes(state->scanner) <= kLineScratchKeep) t_spareScan = std::move(state);
}

bool SameOptions(const LineOptions& a, const LineOptions& b) {
  return a.charset == b.charset && a.widthLimit == b.widthLimit && a.textIndent == b.textIndent &&
         a.lineHeight == b.lineHeight && a.noWrap == b.noWrap && a.preserve == b.preserve &&
         a.wordWrap == b.wordWrap && a.japaneseRules == b.japaneseRules &&
         a.fitToWidth == b.fitToWidth && a.markerGap == b.markerGap &&
         a.markerBounded == b.markerBounded && a.markerRoom == b.markerRoom &&
         a.startY == b.startY && a.startWrapped == b.startWrapped && a.continued == b.continued;
}

}  // namespace

int Lay_BreakLines(const uint8_t* text, const InlineItem* items, int32_t count,
                   const LineOptions& options, const LineBands* bands, LineHeightFn lineHeight,
                   void* heightContext, LineLayout* out) {
  return Lay_BreakLinesKept(text, items, count, options, bands, lineHeight, heightContext, out,
                            nullptr);
}

int Lay_BreakLinesKept(const uint8_t* text, const InlineItem* items, int32_t count,
                       const LineOptions& options, const LineBands* bands, LineHeightFn lineHeight,
                       void* heightContext, LineLayout* out, KeptLineScan* kept) {
  t_byteWidths.font = nullptr;  // fonts may have changed since the last call
  ScanState state = kept ? std::move(kept->state) : nullptr;
  // The kept scan goes on only where the last call's items lead these.
  bool resume = state && count > 0 && state->count <= count && state->count > 0 &&
                state->scanner.snapshot.item == state->count - 1 &&
                SameOptions(state->options, options);
  out->keptPieces = 0;
  const size_t keptPieces = resume ? state->scanner.snapshot.entries : 0;
  if (resume && out->pieces.size() < keptPieces) resume = false;
  if (!resume) {
    out->pieces.clear();
    state = TakeScan();
  }
  out->lines.clear();
  out->widest = 0;
  if (count <= 0) {
    GiveBackScan(std::move(state));
    return 1;
  }
  Scanner& s = state->scanner;
  s.text = text;
  s.items = items;
  s.count = count;
  s.bands = bands;
  s.scanned = 0;
  if (resume) {
    // Floats and breaks taken before the kept item stay taken.
    s.opt = &options;
    s.placed.resize(static_cast<size_t>(count), 0);
    std::fill(s.placed.begin() + (state->count - 1), s.placed.end(), 0);
  } else {
    s.Setup(options, false);
  }
  if (kept && kept->itemsComing > count) s.entries.reserve(static_cast<size_t>(kept->itemsComing));
  int32_t limit = options.widthLimit;
  bool forcedAllowed = options.fitToWidth && (options.wordWrap || s.japanese);
  int32_t item = 0;
  int32_t offset = s.IsText(0) ? items[0].start : 0;
  int32_t y = options.startY;
  s.wrapped = options.startWrapped != 0;
  s.indent = options.textIndent;
  bool keepable = false;  // the only line, filled at the first try
  while (item < count) {
    bool triedForced = false;
    bool firstTry = true;
    size_t skip = 0;  // entries whose pieces the layout holds
    int32_t left = 0;
    int32_t right = limit;
    int32_t all = 0;
    // The height the line's room must hold for: its top only at first; a
    // line found taller than the room beside the floats it reaches is run
    // again in the room left beside every one of them.
    int32_t span = 1;
    int32_t h = 0;
    bool ended = false;  // nothing is left to place
    for (int fit = 0;; fit++) {
      for (int retry = 0;; retry++) {
        int32_t bandLeft = 0, bandRight = limit;
        RoomOver(bands, y, span, limit, &bandLeft, &bandRight);
        left = std::max(bandLeft, 0);
        int32_t width = std::min(limit, bandRight);
        right = width;
        s.available = std::max(width - left, 0);
        s.lineY = y;
        if (resume && (left != state->left || s.available != state->available)) {
          resume = false;
          out->pieces.clear();
          s.Setup(options, false);
        }
        if (resume) {
          // The line as it stood before the kept item, and on from there.
          resume = false;
          s.lineFirst = item;
          s.lineOffset = offset;
          s.RestoreSnapshot();
          out->pieces.resize(keptPieces);
          skip = keptPieces;
          all = s.ScanOn(state->count - 1);
        } else {
          if (out->lines.empty()) out->pieces.clear();  // the kept pieces of a rerun line
          skip = 0;
          all = s.FillLine(item, offset);
        }
        if (fit > 0 || retry > 0) firstTry = false;
        if (retry >= kMaxLineRetries) break;
        if (s.floatPlaced) continue;  // the band narrowed: run the line again
        if (all && s.NothingToShow(out->lines.empty() && !options.continued)) break;
        if (s.committed > s.available) {
          int32_t below = bands && bands->roomBelow ? bands->roomBelow(bands->context, y) : 0;
          if (below > 0) {
            y += below;
            continue;
          }
          if (forcedAllowed && !triedForced) {
            triedForced = true;
            s.forced = true;
            continue;
          }
        }
        break;
      }
      if (all && s.NothingToShow(out->lines.empty() && !options.continued)) {
        ended = true;
        break;
      }
      if (!all && s.brItem == kNone) {
        // Ended without a break (reruns exhausted): the line takes the item
        // that ended it.
        s.brItem = std::min(s.cur, count - 1);
        bool text = s.IsText(s.brItem);
        s.brKind = text ? BREAK_IN_TEXT : BREAK_AFTER_ITEM;
        s.brOffset = text ? s.End(s.brItem) : 0;
      }
      // Kept pieces stand for entries before the kept item: a break before
      // it makes the line's pieces anew.
      if (skip > 0 && s.brItem < state->count - 1) {
        out->pieces.resize(0);
        skip = 0;
      }
      LineOut line = {};
      line.firstPiece = static_cast<int32_t>(out->pieces.size()) - static_cast<int32_t>(skip);
      out->keptPieces = static_cast<int32_t>(skip);
      line.width = s.Commit(out, skip);
      line.pieceCount = static_cast<int32_t>(out->pieces.size()) - line.firstPiece;
      if (line.pieceCount == 0 && s.preserve && s.IsText(item) && offset < s.End(item) &&
          text[offset] == '\n') {
        // A blank line of preformatted text: an empty piece of its text gives
        // the line the text's height, where nothing would give it none.
        out->pieces.push_back({item, offset, 0, 0, 0});
        line.pieceCount = 1;
      }
      line.x = left;
      line.y = y;
      line.available = s.available;
      line.wrapped = s.wrapped;
      line.clear = s.pendingClear;
      line.last = all ? 1 : 0;
      out->lines.push_back(line);
      h = lineHeight ? lineHeight(heightContext, *out, line) : options.lineHeight;
      if (fit < kMaxLineRetries && h > span && bands && bands->bandAt && bands->roomBelow) {
        int32_t lowLeft = 0, lowRight = limit;
        RoomOver(bands, y, h, limit, &lowLeft, &lowRight);
        if (std::max(lowLeft, 0) > left || std::min(limit, lowRight) < right) {
          out->lines.pop_back();
          out->pieces.resize(static_cast<size_t>(line.firstPiece));
          out->keptPieces = 0;
          span = h;
          continue;
        }
      }
      break;
    }
    if (ended) break;
    const LineOut& line = out->lines.back();
    keepable = out->lines.size() == 1 && all && firstTry && !triedForced &&
               s.snapshot.item == count - 1;
    out->widest = std::max(out->widest, line.width + left);
    s.forced = false;
    y += std::max(h, 0);
    if (s.pendingClear != CLEAR_NONE && bands && bands->clearance) {
      y += std::max(bands->clearance(bands->context, y, s.pendingClear), 0);
    }
    if (all) break;
    keepable = false;
    int32_t nextItem, nextOffset;
    s.NextStart(&nextItem, &nextOffset);
    if (nextItem < item || (nextItem == item && nextOffset <= offset)) {
      // No progress: the first item goes whole onto the line.
      nextItem = item + 1;
      nextOffset = nextItem < count && s.IsText(nextItem) ? items[nextItem].start : 0;
      LinePiece& first = out->pieces[static_cast<size_t>(line.firstPiece)];
      if (line.pieceCount == 0) {
        out->pieces.push_back({item, offset, s.IsText(item) ? s.End(item) - offset : 0, 0, 0});
        out->lines.back().pieceCount = 1;
      } else if (s.IsText(item)) {
        first.length = s.End(item) - first.start;
      }
    }
    item = nextItem;
    offset = nextOffset;
    s.indent = 0;
  }
  if (kept) {
    kept->itemsScanned += s.scanned;
    if (keepable && out->lines.size() == 1) {
      state->options = options;
      state->count = count;
      state->left = out->lines[0].x;
      state->available = out->lines[0].available;
      state->scanner.opt = &state->options;
      kept->state = std::move(state);
    }
  }
  GiveBackScan(std::move(state));
  return 1;
}

InlineMeasure Lay_MeasureInline(const uint8_t* text, const InlineItem* items, int32_t count,
                                const LineOptions& options) {
  InlineMeasure m = {0, 0, 0};
  if (count <= 0) return m;
  t_byteWidths.font = nullptr;
  ScanState state = TakeScan();
  Scanner& s = state->scanner;
  s.text = text;
  s.items = items;
  s.count = count;
  s.Setup(options, true);
  s.available = kUnbounded;
  s.wrapping = true;
  int32_t widestLine = 0;
  int32_t item = 0;
  int32_t offset = s.IsText(0) ? items[0].start : 0;
  s.indent = options.textIndent;
  while (item < count) {
    int all = s.FillLine(item, offset);
    widestLine = std::max(widestLine, s.committed);
    m.total += s.committed;
    if (all) break;
    int32_t nextItem, nextOffset;
    s.NextStart(&nextItem, &nextOffset);
    if (nextItem < item || (nextItem == item && nextOffset <= offset)) {
      nextItem = item + 1;
      nextOffset = nextItem < count && s.IsText(nextItem) ? items[nextItem].start : 0;
    }
    item = nextItem;
    offset = nextOffset;
    s.indent = 0;
  }
  m.minimum = std::max(options.noWrap && !options.fitToWidth ? widestLine : s.widestSeg, s.floatMin);
  m.maximum = widestLine + s.floatMaxSum;
  m.total += s.floatMaxSum;
  GiveBackScan(std::move(state));
  return m;
}

size_t Lay_LineScratchBytes() {
  return t_spareScan ? ScanBytes(t_spareScan->scanner) : 0;
}

void Lay_FreeLineScratch() {
  t_spareScan.reset();
}

}  // namespace lay
