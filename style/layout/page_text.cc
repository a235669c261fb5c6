// Finding and copying the laid-out document's text (see page_text.h).
#include "style/layout/page_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/cs_names.h"
#include "base/cs_text.h"
#include "base/mem.h"
#include "engine/viewport.h"
#include "markup/dom_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/inline_format.h"
#include "style/layout/line_break.h"
#include "style/layout/text_selection.h"

namespace {

// The document's text store, locked while a walk reads it.
class StoreText {
 public:
  explicit StoreText(RenderTree* tree) : dom_(tree->document) {
    if (!dom_ || !dom_->textBuffer) return;
    bytes_ = static_cast<const uint8_t*>(Mem_LockBuffer(dom_->textBuffer));
    length_ = std::max(dom_->textEnd, 0);
    charset_ = dom_->textCharset >= 0 ? dom_->textCharset : static_cast<int32_t>(CS_UTF8);
  }
  ~StoreText() {
    if (bytes_) Mem_UnlockBuffer(dom_->textBuffer);
  }
  StoreText(const StoreText&) = delete;
  StoreText& operator=(const StoreText&) = delete;

  bool ok() const { return bytes_ != nullptr; }
  const uint8_t* bytes() const { return bytes_; }
  int32_t length() const { return length_; }
  int32_t charset() const { return charset_; }

 private:
  DomTree* dom_;
  const uint8_t* bytes_ = nullptr;
  int32_t length_ = 0;
  int32_t charset_ = CS_UTF8;
};

uint8_t ClassOf(const RenderTree* tree, CellRef element) {
  return static_cast<uint8_t>(Box_GetI32(tree, element, ELEM_CLASS) & 0xFF);
}

// The store bytes [begin, end) a text record contributes between two walk
// points; false when it has no run.
bool TextSpanOf(const RenderTree* tree, const StoreText& text, CellRef record,
                const SelectionBoundary& from, const SelectionBoundary& to, int32_t* begin, int32_t* end) {
  CellRef run = Box_GetRef(tree, record, 1);
  if (!run || Box_Kind(tree, run) != BOX_KIND_TEXT_RUN) return false;
  int64_t start = std::clamp<int64_t>(Box_GetI32(tree, run, RUN_START), 0, text.length());
  int64_t stop = std::clamp<int64_t>(start + Box_GetI32(tree, run, RUN_LENGTH), start,
                                     text.length());
  if (record == from.record && from.edge == 1)
    start = std::clamp<int64_t>(from.offset, start, stop);
  if (record == to.record && to.edge == 1) stop = std::clamp<int64_t>(to.offset, start, stop);
  *begin = static_cast<int32_t>(start);
  *end = static_cast<int32_t>(stop);
  return true;
}

// Walks the records from `from` to `to`, both included, in document order:
// on_text(record, begin, end) for each text record entered, on_element(record,
// edge) for each element event. Either answering false ends the walk.
template <typename OnText, typename OnElement>
void WalkRange(RenderTree* tree, const StoreText& text, const SelectionBoundary& from,
               const SelectionBoundary& to, OnText on_text, OnElement on_element) {
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, from.record, from.edge ? 1 : 0);
  for (;;) {
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
    if (!node || node == tree->store.root) return;
    uint32_t kind = Box_Kind(tree, node);
    if (kind == BOX_KIND_TEXT_RECORD && edge == 1) {
      int32_t begin = 0, end = 0;
      if (TextSpanOf(tree, text, node, from, to, &begin, &end) && !on_text(node, begin, end))
        return;
    } else if (kind == BOX_KIND_ELEMENT && !on_element(node, edge)) {
      return;
    }
    if (node == to.record && edge == (to.edge ? 1 : 0)) return;
  }
}

// Answers 0 a before b, 1 a after b, 2 the same, 3 unrelated.
int ComparePoints(const RenderTree* tree, const SelectionBoundary& a, const SelectionBoundary& b) {
  int order = Coll_TreeComparePositions(&tree->store, a.record, a.edge, b.record, b.edge);
  if (order != COLL_TREE_SAME) return order;
  if (a.offset == b.offset) return COLL_TREE_SAME;
  return a.offset > b.offset ? COLL_TREE_AFTER : COLL_TREE_BEFORE;
}

// ---- Finding ----

bool IsWordByte(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

uint8_t Fold(uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte;
}

struct Pattern {
  const uint8_t* bytes;
  int32_t length;
  int32_t options;
  bool starts_word, ends_word;
};

// Checks the pattern reads as whole characters of the store's charset.
bool CompilePattern(Pattern* p, const uint8_t* bytes, int32_t length, int32_t charset,
                    int32_t store_charset, int32_t options) {
  if (!bytes || length <= 0 || charset != store_charset) return false;
  int32_t first_length = 0, last = 0;
  for (int32_t at = 0; at < length;) {
    int32_t n = Cs_CharLength(bytes + at, length - at, charset);
    if (n <= 0 || n > length - at) return false;
    if (at == 0) first_length = n;
    last = at;
    at += n;
  }
  *p = {bytes, length, options, first_length == 1 && IsWordByte(bytes[0]),
        length - last == 1 && IsWordByte(bytes[last])};
  return true;
}

struct Piece {
  CellRef record;
  int32_t store_begin;  // offset of the piece in the text store
  int32_t begin;        // offset of the piece in the segment
};

// The text between two match-breaking elements, gathered from the text
// records of its inline content.
struct Segment {
  std::string bytes;
  std::vector<Piece> pieces;
  std::vector<uint8_t> lengths;  // a character's byte length where it starts, else 0
  int32_t bad = INT32_MAX;  // first character that could not be read
  int32_t first = 0;        // first position a match may start at

  void Clear() {
    bytes.clear();
    pieces.clear();
    lengths.clear();
    bad = INT32_MAX;
    first = 0;
  }
  // The (record, offset) of segment position `at`, taken in the piece that
  // holds byte `at` (ends: byte at - 1).
  SelectionBoundary PointAt(int32_t at, bool end) const {
    int32_t probe = end ? at - 1 : at;
    auto it = std::upper_bound(pieces.begin(), pieces.end(), probe,
                               [](int32_t v, const Piece& p) { return v < p.begin; });
    const Piece& piece = *(it - 1);
    return {piece.record, 1, piece.store_begin + (at - piece.begin)};
  }
};

struct Match {
  SelectionBoundary start, end;
};

class Finder {
 public:
  Finder(RenderTree* tree, const StoreText& text, const Pattern& pattern)
      : tree_(tree), text_(text), p_(pattern), utf8_(text.charset() == CS_UTF8) {}

  // Searches [from, to]. Forward: the first match; backward: the last one
  // not ending exactly at `to`. Answers LAY_FIND_*.
  int Run(const SelectionBoundary& from, const SelectionBoundary& to, bool skip_first, bool backward,
          Match* out) {
    to_ = to;
    backward_ = backward;
    skip_ = skip_first;
    found_ = false;
    malformed_ = false;
    seg_.Clear();
    WalkRange(
        tree_, text_, from, to,
        [&](CellRef record, int32_t begin, int32_t end) { return AddText(record, begin, end); },
        [&](CellRef record, int) {
          if (ClassOf(tree_, record) == LC_INLINE) return true;
          return Search(true);
        });
    if (!malformed_ && !(found_ && !backward_)) Search(false);
    if (malformed_) return LAY_FIND_MALFORMED;
    if (!found_) return LAY_FIND_NONE;
    *out = match_;
    return LAY_FIND_FOUND;
  }

 private:
  bool AddText(CellRef record, int32_t begin, int32_t end) {
    if (end <= begin) return true;
    int32_t base = static_cast<int32_t>(seg_.bytes.size());
    seg_.pieces.push_back({record, begin, base});
    seg_.bytes.append(reinterpret_cast<const char*>(text_.bytes() + begin), size_t(end - begin));
    // Characters never continue from one text into the next.
    if (seg_.bad != INT32_MAX) return true;
    const uint8_t* bytes = text_.bytes() + begin;
    int32_t length = end - begin;
    // UTF-8 shows where characters start and which stand alone in the bytes
    // themselves; other charsets keep each character's length.
    if (!utf8_) seg_.lengths.resize(seg_.bytes.size(), 0);
    for (int32_t at = 0; at < length;) {
      int32_t n = 1;
      if (utf8_) {
        // Runs of ASCII need no decoding.
        while (at < length && bytes[at] < 0x80 && !skip_) ++at;
        if (at == length) break;
        if (bytes[at] >= 0x80) n = Cs_CharLength(bytes + at, length - at, text_.charset());
      } else {
        n = Cs_CharLength(bytes + at, length - at, text_.charset());
      }
      if (n <= 0 || n > length - at) {
        seg_.bad = base + at;
        break;
      }
      if (!utf8_) seg_.lengths[size_t(base + at)] = static_cast<uint8_t>(std::min(n, 255));
      if (skip_) {
        skip_ = false;
        seg_.first = base + at + n;
      }
      at += n;
    }
    return true;
  }

  // Whether a character starts at segment position `at` (before `bad`).
  bool StartsAt(int32_t at) const {
    if (utf8_) return (static_cast<uint8_t>(seg_.bytes[size_t(at)]) & 0xC0) != 0x80;
    return seg_.lengths[size_t(at)] != 0;
  }

  // Whether a one-byte word character starts at segment position `at`.
  bool WordAt(int32_t at) const {
    auto byte = static_cast<uint8_t>(seg_.bytes[size_t(at)]);
    if (utf8_) return IsWordByte(byte);  // a byte below 0x80 is a character of its own
    return seg_.lengths[size_t(at)] == 1 && IsWordByte(byte);
  }

  bool Matches(const uint8_t* at) const {
    if (!(p_.options & LAY_FIND_IGNORE_CASE)) return std::memcmp(at, p_.bytes, size_t(p_.length)) == 0;
    for (int32_t i = 0; i < p_.length; ++i) {
      if (Fold(at[i]) != Fold(p_.bytes[i])) return false;
    }
    return true;
  }

  // Searches the gathered segment; `closed`: an element ends it (a word
  // ends there), else the range ends inside it (what follows is unknown).
  // Answers false when the walk should stop.
  bool Search(bool closed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(seg_.bytes.data());
    int32_t size = static_cast<int32_t>(seg_.bytes.size());
    int32_t m = p_.length;
    bool words = (p_.options & LAY_FIND_WHOLE_WORDS) != 0;
    int32_t limit = std::min(size, seg_.bad);
    uint8_t lead = p_.bytes[0];
    bool fold = (p_.options & LAY_FIND_IGNORE_CASE) && lead < 0x80;
    for (int32_t s = seg_.first; s + m <= limit; ++s) {
      // Candidates start where the pattern's first byte does.
      if (!fold) {
        const void* hit = std::memchr(bytes + s, lead, size_t(limit - m - s + 1));
        if (!hit) break;
        s = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes);
      } else if (Fold(bytes[s]) != Fold(lead)) {
        continue;
      }
      if (!StartsAt(s)) continue;  // inside a character
      if (!Matches(bytes + s)) continue;
      int32_t e = s + m;
      if (words && p_.starts_word && s > 0 && WordAt(s - 1)) continue;
      if (words && p_.ends_word) {
        if (e == size) {
          if (!closed) continue;  // the next text would decide
        } else if (e >= seg_.bad || WordAt(e)) {
          continue;
        }
      }
      Match found{seg_.PointAt(s, false), seg_.PointAt(e, true)};
      if (backward_) {
        if (!closed && e == size && found.end.record == to_.record && to_.edge == 1 &&
            found.end.offset == to_.offset)
          continue;
        match_ = found;
        found_ = true;
        continue;
      }
      match_ = found;
      found_ = true;
      return false;
    }
    if (seg_.bad != INT32_MAX) {
      malformed_ = true;
      return false;
    }
    seg_.Clear();
    return true;
  }

  RenderTree* tree_;
  const StoreText& text_;
  const Pattern& p_;
  bool utf8_;
  SelectionBoundary to_ = {};
  bool backward_ = false, skip_ = false, found_ = false, malformed_ = false;
  Segment seg_;
  Match match_ = {};
};

}  // namespace

int Lay_SearchText(RenderTree* tree, const uint8_t* pattern, int32_t length, int32_t charset,
                   int32_t options, const SelectionRange* selection, SelectionRange* out_match) {
  if (!tree || !tree->rootElement) return LAY_FIND_NO_DOCUMENT;
  StoreText text(tree);
  if (!text.ok()) return LAY_FIND_NO_DOCUMENT;
  Pattern p;
  if (!CompilePattern(&p, pattern, length, charset, text.charset(), options))
    return LAY_FIND_BAD_PATTERN;
  const SelectionBoundary top = {tree->rootElement, 1, 0}, bottom = {tree->rootElement, 0, 0};
  bool has = selection && selection->start.record && selection->end.record;
  SelectionBoundary first = {}, last = {};
  if (has) {
    first = selection->start;
    last = selection->end;
    int order = ComparePoints(tree, first, last);
    if (order == COLL_TREE_APART) {
      has = false;
    } else if (order == COLL_TREE_AFTER) {
      std::swap(first, last);
    }
  }
  bool backward = (options & LAY_FIND_BACKWARD) != 0;
  SelectionBoundary from = top, to = bottom;
  bool skip = false;
  if (!backward && has && !(options & LAY_FIND_FROM_TOP)) {
    from = first;
    skip = true;
  } else if (backward && has && !(options & LAY_FIND_FROM_BOTTOM)) {
    to = last;
  }
  Finder finder(tree, text, p);
  Match match = {};
  int result = finder.Run(from, to, skip, backward, &match);
  bool whole = from.record == top.record && from.edge == 1 && to.record == bottom.record &&
               to.edge == 0;
  if (result == LAY_FIND_NONE && (options & LAY_FIND_WRAP) && !whole)
    result = finder.Run(top, bottom, false, backward, &match);
  if (result == LAY_FIND_FOUND && out_match) *out_match = {match.start, match.end};
  return result;
}

// ---- Copying ----

int Lay_AppendLimited(StrBuf buffer, StrBuilder* builder, const uint8_t* bytes, int32_t length,
                      int32_t charset, int32_t limit) {
  if (length <= 0) return 0;
  int32_t room = std::max(limit - builder->length, 0);
  if (length <= room) {
    return Str_BuilderAppendBytes(buffer, builder, reinterpret_cast<const char*>(bytes), length)
               ? 0
               : -6;
  }
  int32_t chars = 0;
  int32_t fits = room > 0 ? Cs_WholeCharPrefix(bytes, room, &chars, charset) : 0;
  if (fits > 0 &&
      !Str_BuilderAppendBytes(buffer, builder, reinterpret_cast<const char*>(bytes), fits))
    return -6;
  return -1;
}

StrBuf Lay_RangeText(RenderTree* tree, const SelectionRange* range, const char* line_break,
                     int32_t limit) {
  if (!tree || !tree->rootElement || !range || !range->start.record || !range->end.record)
    return nullptr;
  StoreText text(tree);
  if (!text.ok()) return nullptr;
  SelectionBoundary from = range->start, to = range->end;
  int order = ComparePoints(tree, from, to);
  if (order == COLL_TREE_APART || order == COLL_TREE_SAME) return nullptr;
  if (order == COLL_TREE_AFTER) std::swap(from, to);
  if (limit < 0) limit = 0x7FFFFFFF;
  StrBuf buffer = Str_BufFromCStr("");
  if (!buffer) return nullptr;
  const auto* brk = reinterpret_cast<const uint8_t*>(line_break ? line_break : "");
  int32_t brk_length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(brk)));
  StrBuilder builder;
  Str_BuilderBegin(buffer, &builder);
  bool had_text = false, stopped = false;
  auto append = [&](const uint8_t* bytes, int32_t length) {
    if (Lay_AppendLimited(buffer, &builder, bytes, length, text.charset(), limit) != 0)
      stopped = true;
    return !stopped;
  };
  WalkRange(
      tree, text, from, to,
      [&](CellRef, int32_t begin, int32_t end) {
        if (end <= begin) return true;
        had_text = true;
        return append(text.bytes() + begin, end - begin);
      },
      [&](CellRef record, int edge) {
        switch (ClassOf(tree, record)) {
          case LC_BLOCK:
            if (!had_text) return true;
            had_text = false;
            return append(brk, brk_length);
          case LC_ROW:
          case LC_LINE_BREAK:
            return edge == 1 || append(brk, brk_length);
          case LC_CAPTION:
          case LC_CELL:
            return edge == 1 || append(reinterpret_cast<const uint8_t*>(" "), 1);
          default:
            return true;
        }
      });
  Str_BuilderEnd(buffer, &builder);
  return buffer;
}

// ---- The frame's selection ----

namespace {

// The match's top-left corner in document coordinates and the part of its
// first fragment from there: false when the run has no placed fragment.
bool MatchRect(RenderTree* tree, const StoreText& text, const SelectionBoundary& start,
               Rect* out) {
  CellRef run = Box_GetRef(tree, start.record, 1);
  if (!run || Box_Kind(tree, run) != BOX_KIND_TEXT_RUN) return false;
  for (CellRef f = Coll_TreeLinks(&tree->store, run)->first_child; f;
       f = Coll_TreeLinks(&tree->store, f)->next) {
    if (Box_Kind(tree, f) != BOX_KIND_TEXT_DATA) continue;
    int32_t begin = Box_GetI32(tree, f, FRAG_START);
    int32_t length = Box_GetI32(tree, f, FRAG_LENGTH);
    int32_t y = Box_GetI32(tree, f, FRAG_Y);
    if (y == INT32_MIN || start.offset < begin || start.offset - begin > length) continue;
    if (start.offset - begin == length && Coll_TreeLinks(&tree->store, f)->next) continue;
    int32_t x = Box_GetI32(tree, f, FRAG_X);
    int32_t lead = 0;
    const InlineTextSource* source = Lay_GetInlineTextSource();
    const lay::LineFont* font = source && source->fontOf ? source->fontOf(tree, run) : nullptr;
    if (font && font->measure && start.offset > begin && begin >= 0 &&
        start.offset <= text.length())
      lead = font->measure(font->context, text.bytes() + begin, start.offset - begin,
                           text.charset());
    Lay_AddAncestorOffsets(tree, f, &x, &y);
    *out = {x + lead, y, std::max(Box_GetI32(tree, f, FRAG_WIDTH) - lead, 0),
            Box_GetI32(tree, f, FRAG_HEIGHT)};
    return true;
  }
  return false;
}

// Scrolls the match's corner to the middle of the view unless the match's
// rectangle lies wholly in view.
void ShowMatch(RenderTree* tree, const StoreText& text, const SelectionBoundary& start) {
  auto* viewport = static_cast<Viewport*>(tree->viewport);
  Rect r;
  if (!viewport || !MatchRect(tree, text, start, &r)) return;
  const int64_t width = Page_ViewportWidth(viewport), height = Page_ViewportHeight(viewport);
  const int64_t left = viewport->scroll_x, top = viewport->scroll_y;
  const bool inside = r.x >= left && r.y >= top && int64_t(r.x) + r.width <= left + width &&
                      int64_t(r.y) + r.height <= top + height;
  if (inside) return;
  Page_ScrollTo(viewport, static_cast<int32_t>(r.x - width / 2),
                static_cast<int32_t>(r.y - height / 2), 1);
}

}  // namespace

int Lay_FindText(RenderTree* tree, const uint8_t* pattern, int32_t length, int32_t charset,
                 int32_t options) {
  if (!tree || !tree->rootBox || !tree->rootElement) return 0;
  SelectionRange match{};
  if (Lay_SearchText(tree, pattern, length, charset, options, &tree->selection, &match) !=
      LAY_FIND_FOUND)
    return 0;
  {
    StoreText text(tree);
    if (text.ok()) ShowMatch(tree, text, match.start);
  }
  Lay_SetSelection(tree, &match, 1);
  return 1;
}

StrBuf Lay_SelectionText(RenderTree* tree, const char* line_break, int32_t limit) {
  if (!tree || !tree->rootBox) return nullptr;
  return Lay_RangeText(tree, &tree->selection, line_break, limit);
}
