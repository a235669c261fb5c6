// Line formatting of a line container (see inline_format.h).
#include "style/layout/inline_format.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cell_table.h"
#include "base/charset.h"
#include "engine/views.h"
#include "markup/dom_tree.h"
#include "markup/render/box_place.h"
#include "markup/render/inline_changes.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "port/clock.h"
#include "style/css_keywords.names.h"
#include "style/images/image_records.h"
#include "style/layout/atomic_inline.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/layout_common.h"
#include "style/layout/line_boxes.h"

namespace {

using namespace lay;

const InlineTextSource* g_source = nullptr;

// Clear keywords of a forced break as box construction stores them.
enum : uint16_t { CLEAR_KW_NONE = 82, CLEAR_KW_LEFT = 63, CLEAR_KW_RIGHT = 97, CLEAR_KW_BOTH = 17 };
enum : int { BREAK_CLEAR = 2, EDGE_WIDTH = 4, ATOMIC_OUTER_WIDTH = 4, ATOMIC_OUTER_HEIGHT = 5 };
// Float placeholder words: flags (bit 0 placed), its flow, its side.
enum : int { FLOAT_FLAGS = 1, FLOAT_FLOW = 2, FLOAT_SIDE = 3 };
constexpr int32_t kFloatPlaced = 1;
// List marker words: its mark, outer width and height, style (type | position << 16),
// ordinal, image use.
enum : int { MARKER_MARK = 1, MARKER_WIDTH = 4, MARKER_HEIGHT = 5, MARKER_STYLE = 6,
             MARKER_ORDINAL = 7, MARKER_IMAGE = 8 };
constexpr int32_t kMarkerGapSetting = 8;  // pixels between an outside marker and its text
constexpr int32_t kFormatted = 4;  // container flag: formatted by line formatting
constexpr uint32_t kKindLine = 38;
constexpr uint32_t kKindSpanEnd = 32;  // an element open at the line start ends on it
constexpr uint32_t kKindSpan = 33;     // an element covers the whole line
constexpr uint32_t kKindInlineBlock = 34;
constexpr int INLINE_BLOCK_FLOW = 10;  // an inline-block's own flow
constexpr int IMAGE_USE = 11;          // an image box's use of its image
constexpr int INLINE_RIGHT_EDGE = 7;   // an inline start: its box's right edge on its line
enum : int { SPAN_TARGET = 1, SPAN_LINE = 2, SPAN_Y = 3 };

// The text style values of an element mark (the defaults without one).
const int32_t* TextStyleOf(const RenderTree* tree, CellRef mark) {
  if (!mark || Kind(tree, mark) != BOX_KIND_FLOW) return Box_DefaultStyle(2)->value;
  return Box_GetStyle2(const_cast<RenderTree*>(tree), mark)->value;
}

uint8_t ClearOf(int32_t word) {
  switch (static_cast<uint16_t>(word)) {
    case CLEAR_KW_LEFT: return CLEAR_LEFT;
    case CLEAR_KW_RIGHT: return CLEAR_RIGHT;
    case CLEAR_KW_BOTH: return CLEAR_BOTH;
    default: return CLEAR_NONE;
  }
}

bool IsAtomic(uint32_t kind) {
  return kind == 7 || kind == 23 || kind == 24 || kind == 25 || kind == kKindInlineBlock;
}

// Items whose boxes paint nothing of their own on a line.
bool DrawsNothing(uint8_t kind) {
  return kind == ITEM_INLINE_END || kind == ITEM_LINE_BREAK || kind == ITEM_FLOAT ||
         kind == ITEM_ANCHOR;
}

uint8_t AlignOf(int32_t keyword) {
  switch (keyword) {
    case CSS_KW_SUB: return VA_SUB;
    case CSS_KW_SUPER: return VA_SUPER;
    case CSS_KW_MIDDLE: return VA_MIDDLE;
    case CSS_KW_TEXT_TOP: return VA_TEXT_TOP;
    case CSS_KW_TEXT_BOTTOM: return VA_TEXT_BOTTOM;
    case CSS_KW_TOP: return VA_TOP;
    case CSS_KW_BOTTOM: return VA_BOTTOM;
    case CSS_CODE_VALUE: return VA_LENGTH;
    default: return VA_BASELINE;
  }
}

// Frees a run's fragments but the last, which gets the run's whole text
// (its start and length as read by the caller).
CellRef ResetRun(RenderTree* tree, CellRef run, int32_t start, int32_t length) {
  CellRef keep = 0;
  for (CellRef c = FirstChild(tree, run); c;) {
    CellRef next = Links(tree, c)->next;
    if (next) Box_FreeSubtree(tree, c); else keep = c;
    c = next;
  }
  if (keep && Kind(tree, keep) != BOX_KIND_TEXT_DATA) {  // only a span was left
    Box_FreeSubtree(tree, keep);
    keep = 0;
  }
  if (keep) Box_SetI32Words(tree, keep, FRAG_START, {start, length});
  return keep;
}

// A font kept while a large container is formatted over several slices:
// the items hold it, and it measures with the font the text source answers
// in the current slice (the source's fonts last only while the text is
// locked).
struct KeptFont {
  LineFont font;            // what the items hold (its context is this record)
  const LineFont* current;  // the source's font in this slice
  CellRef run;              // a run in this font, to ask the source again
};

// Record -> a small number: a container may hold tens of thousands of
// elements. The null record has a number of its own.
class RefIndex {
 public:
  // The number of `key`, or -1.
  int32_t Find(CellRef key) const {
    if (!key) return zeroValue_;
    const int32_t* value = table_.Find(key);
    return value ? *value : -1;
  }
  // Numbers `key` with `value` unless it has a number: the number it has,
  // and whether it was added.
  std::pair<int32_t, bool> Insert(CellRef key, int32_t value) {
    if (!key) {
      if (zeroValue_ >= 0) return {zeroValue_, false};
      zeroValue_ = value;
      return {value, true};
    }
    auto [held, added] = table_.Insert(key, value);
    return {*held, added};
  }
  // Room for `count` keys without growing.
  void Reserve(size_t count) { table_.Reserve(count); }

 private:
  CellTable<int32_t> table_;
  int32_t zeroValue_ = -1;
};

// A line as measured for line breaking.
struct MeasuredLine {
  int32_t first = -1;  // the line's first piece; -1 not measured
  int32_t count = 0;   // its pieces
  int32_t height = 0;  // pixels
};

// Lists kept from one format to the next: a page of table cells formats
// thousands of small containers, each of which would otherwise allocate and
// free the same lists. A format borrows them (one begun inside another
// finds them taken and makes its own) and hands them back when it ends; a
// list that would take the kept lists past kLineScratchKeep bytes is freed
// instead.
struct SpareLists {
  size_t bytes = 0;  // the capacity of the lists below, in bytes
  std::vector<InlineItem> items;
  std::vector<CellRef> boxes, marks, elements, lastFragment, endBox;
  std::vector<int32_t> open, tops, measuredTops, lineTops, nextOpen, firstOpen;
  std::vector<MeasuredLine> measured;
  std::vector<LinePiece> pieces;
  std::vector<LineOut> lines;
  std::vector<TextMetrics> memo;
};
SpareLists g_spare;

template <typename T>
size_t BytesOf(const std::vector<T>& list) {
  return list.capacity() * sizeof(T);
}
// `into` is a new list: the spare is left without one.
template <typename T>
void Borrow(std::vector<T>* spare, std::vector<T>* into) {
  g_spare.bytes -= BytesOf(*spare);
  into->swap(*spare);
}
template <typename T>
void HandBack(std::vector<T>* used, std::vector<T>* spare) {
  const size_t bytes = BytesOf(*used);
  // Freed with its owner when a list is kept already (a nested format's)
  // or there is no room for it.
  if (spare->capacity() > 0 || bytes > kLineScratchKeep - g_spare.bytes) return;
  used->clear();
  spare->swap(*used);
  g_spare.bytes += bytes;
}

// The container's inline items as line breaking sees them.
struct Gathered {
  Gathered() {
    Borrow(&g_spare.items, &items);
    Borrow(&g_spare.boxes, &boxes);
    Borrow(&g_spare.marks, &marks);
    Borrow(&g_spare.elements, &elements);
    Borrow(&g_spare.open, &open);
  }
  ~Gathered() {
    HandBack(&items, &g_spare.items);
    HandBack(&boxes, &g_spare.boxes);
    HandBack(&marks, &g_spare.marks);
    HandBack(&elements, &g_spare.elements);
    HandBack(&open, &g_spare.open);
  }
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;

  std::vector<InlineItem> items;
  std::vector<CellRef> boxes;      // the box of each item (a text item: its run)
  // A text item's first piece goes into its run's one fragment (gathering
  // leaves one a run, its first child), or, for the open line's first item
  // when formatting resumes, into the fragment it resumes at.
  int32_t resumeItem = -1;
  CellRef resumeFragment = 0;
  std::vector<CellRef> marks;      // the element mark each item counts its line height with
  size_t markRuns = 0;             // runs of items of one mark not the block's: at least the marks met
  std::vector<CellRef> elements;   // element id -> the element's mark
  RefIndex ids;                    // the element's mark -> its id
  std::vector<int32_t> open;       // elements open before the first item, outermost first
  CellRef blockMark = 0;           // the enclosing block's own text style
  bool floats = false;             // an item is a float
  const LineFont* firstFont = nullptr;  // the first text font (the strut without a block style)
  int32_t emSize = 0;              // largest font height met
  // With keepFonts the items hold kept fonts (KeptFont), found by the
  // source's font of this slice.
  bool keepFonts = false;
  std::vector<std::unique_ptr<KeptFont>> keptFonts;
  std::unordered_map<const LineFont*, const LineFont*> keptFor;
};

// The font of a text run as the items hold it.
const LineFont* RunFont(RenderTree* tree, Gathered* g, CellRef run) {
  const LineFont* font = g_source->fontOf ? g_source->fontOf(tree, run) : nullptr;
  if (!font || !g->keepFonts) return font;
  auto [at, added] = g->keptFor.try_emplace(font, nullptr);
  if (added) {
    auto kept = std::make_unique<KeptFont>();
    kept->font = {[](void* context, const uint8_t* text, int32_t length, int32_t charset) {
                    const LineFont* f = static_cast<KeptFont*>(context)->current;
                    return f && f->measure ? f->measure(f->context, text, length, charset) : 0;
                  },
                  kept.get(), font->ascent, font->descent};
    kept->current = font;
    kept->run = run;
    at->second = &kept->font;
    g->keptFonts.push_back(std::move(kept));
  }
  return at->second;
}

// A new slice: each kept font takes the source's font of this slice. False
// when one is no longer there or its metrics changed.
bool RenewKeptFonts(RenderTree* tree, Gathered* g) {
  g->keptFor.clear();
  for (const auto& kept : g->keptFonts) {
    const LineFont* font = g_source->fontOf ? g_source->fontOf(tree, kept->run) : nullptr;
    if (!font || font->ascent != kept->font.ascent || font->descent != kept->font.descent)
      return false;
    kept->current = font;
    g->keptFor.emplace(font, &kept->font);
  }
  return true;
}

// A container may hold thousands of elements (an unclosed inline chain):
// ids are found by hashing, not by a walk of those met before.
int32_t ElementId(Gathered* g, CellRef mark) {
  auto [id, added] = g->ids.Insert(mark, static_cast<int32_t>(g->elements.size()));
  if (added) g->elements.push_back(mark);
  return id;
}

// The outer size of the block of a float's or an inline-block's flow, with
// its margins.
void FlowBlockSize(RenderTree* tree, CellRef flow, int32_t* width, int32_t* height) {
  *width = *height = 0;
  CellRef block = flow ? FirstChild(tree, flow) : 0;
  while (block && Kind(tree, block) != BOX_KIND_BLOCK) block = Links(tree, block)->next;
  if (!block) return;
  *width = std::max(Sat(int64_t{W(tree, block, BLOCK_WIDTH)} + W(tree, block, BLOCK_MARGIN_LEFT) +
                        W(tree, block, BLOCK_MARGIN_RIGHT)), 0);
  *height = std::max(Sat(int64_t{W(tree, block, BLOCK_HEIGHT)} + W(tree, block, BLOCK_MARGIN_TOP) +
                         W(tree, block, BLOCK_MARGIN_BOTTOM)), 0);
}

// An image shown on a line is one the page must load and decode.
void NeedImage(RenderTree* tree, CellRef use) {
  auto* page = static_cast<PageObject*>(tree->page);
  if (page && use) Paint_MarkImageNeeded(page, use);
}

// Where a gathering stands: the next child to read.
struct GatherCursor {
  CellRef next = 0;
  CellRef from = 0;            // the first child read
  CellRef resumeFragment = 0;  // the open line's first fragment (in `from`), 0 none
  int32_t fitRoom = -1;
  bool resumed = false;
  bool measure = false;
};

// Starts gathering the items from the container's first child, or from
// `resume` (a fragment or item box) onward, leaving what lies before it as
// it is: the children to read.
size_t BeginGather(RenderTree* tree, CellRef container, CellRef resume, Gathered* g,
                   GatherCursor* cur, bool measure) {
  // In fit-to-width mode atomic content narrows into the line.
  const LayoutPageOps* page = Page_LayoutOpsSlot();
  bool fit = page && page->viewFlags && (page->viewFlags(tree) & LAYOUT_VIEW_FIT_TO_WIDTH);
  int32_t lineWidth = W(tree, container, CONT_LINE_WIDTH);
  int32_t fitRoom = fit && !measure && lineWidth >= 0 ? lineWidth : -1;
  CellRef block = Parent(tree, container);
  g->blockMark = block && Kind(tree, block) == BOX_KIND_BLOCK ? Box_GetRef(tree, block, BLOCK_FLOW) : 0;
  CellRef from = FirstChild(tree, container);
  CellRef resumeFragment = 0;
  if (resume) {
    if (Kind(tree, resume) == BOX_KIND_TEXT_DATA) {
      resumeFragment = resume;
      from = Parent(tree, resume);
    } else {
      from = resume;
    }
    // The elements open where the open line begins.
    for (CellRef c = FirstChild(tree, container); c && c != from; c = Links(tree, c)->next) {
      uint32_t kind = Kind(tree, c);
      if (kind != BOX_KIND_INLINE_BOX && kind != BOX_KIND_INLINE_END) continue;
      int32_t id = ElementId(g, Box_GetRef(tree, c, INLINE_FLOW));
      if (kind == BOX_KIND_INLINE_BOX) {
        g->open.push_back(id);
      } else {
        // Elements mostly end innermost first: look from the end.
        auto at = std::find(g->open.rbegin(), g->open.rend(), id);
        if (at != g->open.rend()) g->open.erase(std::next(at).base());
      }
    }
  }
  // Each child gives at most one item: the lists are made at their size at
  // once (a long paragraph's would otherwise grow by copies, each copy on
  // fresh memory). The last format's spans give none (gathering frees
  // them): a line that ends thousands of elements begun on an earlier line
  // holds a span for each.
  size_t children = 0;
  for (CellRef c = from; c; c = Links(tree, c)->next) {
    const uint32_t kind = Kind(tree, c);
    if (kind != kKindSpan && kind != kKindSpanEnd) children++;
  }
  g->items.reserve(g->items.size() + children);
  g->boxes.reserve(g->boxes.size() + children);
  g->marks.reserve(g->marks.size() + children);
  cur->next = cur->from = from;
  cur->resumeFragment = resumeFragment;
  cur->fitRoom = fitRoom;
  cur->resumed = resume != 0;
  cur->measure = measure;
  return children;
}

// Reads up to `limit` more children: true when none is left.
bool GatherSome(RenderTree* tree, Gathered* g, GatherCursor* cur, size_t limit) {
  const bool measure = cur->measure;
  const CellRef from = cur->from, resumeFragment = cur->resumeFragment;
  const int32_t fitRoom = cur->fitRoom;
  const bool resume = cur->resumed;
  const int32_t* lastStyle = nullptr;
  const LineFont* lastFont = nullptr;
  CellRef c = cur->next;
  for (CellRef next = 0; c && limit > 0; c = next, limit--) {
    next = Links(tree, c)->next;
    uint32_t kind = Kind(tree, c);
    if (kind == kKindSpan || kind == kKindSpanEnd) {  // the last format's spans
      if (!measure) Box_FreeSubtree(tree, c);
      continue;
    }
    InlineItem it = {};
    it.element = -1;
    CellRef mark = 0, fragment = 0;
    bool flowMark = false;  // mark is known to be 0 or a flow record
    if (kind == BOX_KIND_TEXT_RUN) {
      const int32_t runStart = W(tree, c, RUN_START), runLength = W(tree, c, RUN_LENGTH);
      int32_t end = runStart + std::max(runLength, 0);
      if (c == from && resumeFragment) {
        fragment = resumeFragment;
        g->resumeItem = static_cast<int32_t>(g->items.size());
        g->resumeFragment = fragment;
        it.start = W(tree, fragment, FRAG_START);
      } else if (measure) {
        it.start = runStart;
      } else {
        fragment = ResetRun(tree, c, runStart, runLength);
        if (!fragment) continue;
        it.start = runStart;
      }
      it.length = std::max(end - it.start, 0);
      uint32_t sub = Box_Type(tree, c)->subkind;
      it.kind = sub == 1 ? ITEM_NBSP_RUN : sub == 2 ? ITEM_SOFT_HYPHEN : ITEM_TEXT;
      mark = Box_GetRef(tree, c, RUN_MARK);
      if (mark && Kind(tree, mark) != BOX_KIND_FLOW) mark = 0;
      flowMark = true;
      const int32_t* v = mark ? Box_GetStyle2(tree, mark)->value : Box_DefaultStyle(2)->value;
      // Runs in one text style share its font (a run of unclosed elements
      // around letters is one style met thousands of times).
      if (v != lastStyle) {
        lastStyle = v;
        lastFont = RunFont(tree, g, c);
      }
      it.font = lastFont;
      if (it.font) g->emSize = std::max(g->emSize, it.font->ascent + it.font->descent);
      if (!g->firstFont) g->firstFont = it.font;
      it.letterSpacing = v[S2_LETTER_SPACING];
      it.wordSpacing = v[S2_WORD_SPACING];
    } else if (IsAtomic(kind)) {
      it.kind = ITEM_ATOMIC;
      if (kind == kKindInlineBlock) {
        FlowBlockSize(tree, Box_GetRef(tree, c, INLINE_BLOCK_FLOW), &it.width, &it.height);
        SetW(tree, c, ATOMIC_OUTER_WIDTH, it.width);
        SetW(tree, c, ATOMIC_OUTER_HEIGHT, it.height);
      } else {
        if (kind == BOX_KIND_INLINE_OBJECT && !measure) NeedImage(tree, Box_GetRef(tree, c, IMAGE_USE));
        Lay_SizeAtomicInline(tree, c, fitRoom, measure);
      }
      it.width = std::max(W(tree, c, ATOMIC_OUTER_WIDTH), 0);
      it.height = std::max(W(tree, c, ATOMIC_OUTER_HEIGHT), 0);
      mark = Box_GetRef(tree, c, OBJ_FLOW);
    } else if (kind == BOX_KIND_INLINE_BOX || kind == BOX_KIND_INLINE_END) {
      it.kind = kind == BOX_KIND_INLINE_BOX ? ITEM_INLINE_START : ITEM_INLINE_END;
      it.width = W(tree, c, EDGE_WIDTH);
      mark = Box_GetRef(tree, c, INLINE_FLOW);
      it.element = ElementId(g, mark);
    } else if (kind == BOX_KIND_LINE_BREAK) {
      it.kind = ITEM_LINE_BREAK;
      it.clear = ClearOf(W(tree, c, BREAK_CLEAR));
      mark = Box_GetRef(tree, c, 1);
    } else if (kind == BOX_KIND_FLOAT_MARK) {
      it.kind = ITEM_FLOAT;
      g->floats = true;
      if (!resume && !measure) SetW(tree, c, FLOAT_FLAGS, W(tree, c, FLOAT_FLAGS) & ~kFloatPlaced);
      it.placed = (W(tree, c, FLOAT_FLAGS) & kFloatPlaced) ? 1 : 0;
      it.clear = W(tree, c, FLOAT_SIDE) == FLOAT_SIDE_RIGHT ? FLOAT_RIGHT : FLOAT_LEFT;
      FlowBlockSize(tree, Box_GetRef(tree, c, FLOAT_FLOW), &it.width, &it.height);
      it.minWidth = it.width;
    } else if (kind == BOX_KIND_MARKER || kind == BOX_KIND_IMAGE_MARKER) {
      it.kind = ITEM_MARKER;
      if (kind == BOX_KIND_IMAGE_MARKER && !measure) NeedImage(tree, Box_GetRef(tree, c, MARKER_IMAGE));
      int32_t ascent = 0, descent = 0;
      Lay_SizeListMarker(tree, c, &ascent, &descent);
      it.width = W(tree, c, MARKER_WIDTH);
      it.height = W(tree, c, MARKER_HEIGHT);
      it.markerAscent = ascent;
      it.outside = ((W(tree, c, MARKER_STYLE) >> 16) & 0xFFFF) != CSS_KW_INSIDE;
      mark = Box_GetRef(tree, c, MARKER_MARK);
    } else if (kind == BOX_KIND_POSITIONED_MARK) {
      it.kind = ITEM_ANCHOR;
    } else {
      continue;
    }
    if (!flowMark && mark && Kind(tree, mark) != BOX_KIND_FLOW) mark = 0;
    if (mark && mark != g->blockMark && (g->marks.empty() || mark != g->marks.back())) g->markRuns++;
    g->items.push_back(it);
    g->boxes.push_back(c);
    g->marks.push_back(mark);
  }
  cur->next = c;
  return c == 0;
}

// Gathers all the items at once (see BeginGather).
void Gather(RenderTree* tree, CellRef container, CellRef resume, Gathered* g, bool measure = false) {
  GatherCursor cur;
  BeginGather(tree, container, resume, g, &cur, measure);
  GatherSome(tree, g, &cur, SIZE_MAX);
}

// Vertical metrics of the lines: each element's text style and its offset
// from its vertical-align against the enclosing element's.
// How many elements open at a line's start are looked at for its height.
constexpr int kMaxOpenSpans = 256;

struct LineMetricsContext {
  RenderTree* tree;
  const Gathered* g;
  bool nonNegative = false;
  // Each element's metrics once per format: a line may show thousands of
  // elements, each nested in the one before.
  RefIndex memoIndex;               // the element's mark -> its metrics in memo
  std::vector<TextMetrics> memo;

  TextMetrics Own(CellRef mark) const { return OwnOf(TextStyleOf(tree, mark)); }
  static TextMetrics OwnOf(const int32_t* v) {
    TextMetrics m = {};
    m.lineHeight = v[S2_LINE_HEIGHT];
    m.ascent = v[S2_ASCENT];
    m.descent = v[S2_DESCENT];
    m.align = AlignOf(v[S2_VALIGN]);
    m.length = v[S2_VALIGN_LENGTH];
    if (m.lineHeight <= 0) m.lineHeight = m.ascent + m.descent;
    return m;
  }
  // The line's reference: the block's own text (or, without a style of
  // its own, the first text font) at offset 0. Found once per format, as
  // the elements' metrics are (the items are all gathered by then); most
  // text of a line is the block's own.
  TextMetrics Root() const {
    if (rootKnown) return root;
    TextMetrics m = g->blockMark ? Own(g->blockMark) : TextMetrics{};
    if (m.ascent + m.descent == 0 && g->firstFont) {
      m.ascent = g->firstFont->ascent;
      m.descent = g->firstFont->descent;
      m.lineHeight = std::max(m.lineHeight, m.ascent + m.descent);
    }
    m.offset = 0;
    root = m;
    rootKnown = true;
    return m;
  }
  CellRef ParentMark(CellRef mark) const {
    CellRef parent = mark ? Parent(tree, mark) : 0;
    return parent && Kind(tree, parent) == BOX_KIND_FLOW && parent != g->blockMark ? parent : 0;
  }
  // Metrics of an element's text with its offset against the line's
  // reference. The element answered last is kept beside the memo: the
  // pieces of a line are mostly of the element before or of one nested in
  // it (a chain of unclosed elements opens one more around each letter),
  // which then finds its parent's metrics without a lookup.
  TextMetrics Of(CellRef mark, int depth = 0) {
    if (!mark || mark == g->blockMark) return Root();
    if (mark == lastMark) return last;
    // Room first, so that the entry the index is given below is always
    // made (an index never names a missing entry).
    if (memo.size() == memo.capacity()) memo.reserve(std::max<size_t>(16, memo.size() * 2));
    // One probe finds the element or numbers its entry: the recursion below
    // never asks for it (an element is not its own ancestor).
    const auto [at, added] = memoIndex.Insert(mark, static_cast<int32_t>(memo.size()));
    if (!added) return Answer(mark, memo[static_cast<size_t>(at)]);
    memo.emplace_back();
    const int32_t* v = TextStyleOf(tree, mark);
    CellRef parent = depth < 64 ? ParentMark(mark) : 0;
    TextMetrics m;
    if (parent && parent == lastMark && v == lastStyle && AlignOf(v[S2_VALIGN]) == VA_BASELINE) {
      // The style of the element before, on its baseline: its metrics
      // (a chain of one element nested in the next, thousands deep).
      m = last;
    } else {
      m = OwnOf(v);
      Lay_VerticalOffset(&m, !parent ? Root() : parent == lastMark ? last : Of(parent, depth + 1),
                         nonNegative);
    }
    memo[static_cast<size_t>(at)] = m;
    return Answer(mark, m, v);
  }
  TextMetrics Answer(CellRef mark, const TextMetrics& m, const int32_t* style = nullptr) {
    lastMark = mark;
    last = m;
    lastStyle = style;
    return m;
  }
  // Text in a font: its element's metrics, or the font's where the element
  // has none of its own, placed against the enclosing element.
  TextMetrics Text(CellRef mark, const LineFont* font) {
    if (!mark || mark == g->blockMark) {
      TextMetrics m = Root();
      if (font && m.ascent + m.descent == 0) {
        m.ascent = font->ascent;
        m.descent = font->descent;
        m.lineHeight = std::max(m.lineHeight, m.ascent + m.descent);
      }
      return m;
    }
    TextMetrics m = Of(mark);
    if (!font || m.ascent + m.descent != 0) return m;
    m.ascent = font->ascent;
    m.descent = font->descent;
    m.lineHeight = std::max(m.lineHeight, m.ascent + m.descent);
    CellRef parent = ParentMark(mark);
    Lay_VerticalOffset(&m, parent ? Of(parent) : Root(), nonNegative);
    return m;
  }
  // An atomic item of outer height h with its element's vertical-align.
  TextMetrics Atomic(CellRef mark, int32_t h) {
    TextMetrics m = mark ? Own(mark) : TextMetrics{};
    m.lineHeight = m.ascent = h;
    m.descent = 0;
    CellRef parent = ParentMark(mark);
    Lay_VerticalOffset(&m, parent ? Of(parent) : Root(), nonNegative);
    return m;
  }

  // A list marker: its text (or image) stands on the line's baseline.
  TextMetrics Marker(CellRef mark, int32_t h, int32_t ascent) {
    TextMetrics m = Atomic(mark, h);
    if (ascent <= 0 || ascent >= h) return m;
    m.ascent = ascent;
    m.descent = h - ascent;
    m.align = VA_BASELINE;
    CellRef parent = ParentMark(mark);
    Lay_VerticalOffset(&m, parent ? Of(parent) : Root(), nonNegative);
    return m;
  }

  // Whether the last line measured showed nothing but an outside marker.
  bool markerOnly = false;
  // The pieces of a line whose only counting piece is an outside marker.
  std::vector<LineItemMetrics> items;

  // Piece k of a line as the line height sees it; `any`: a piece before it
  // counts.
  LineItemMetrics Piece(const LineLayout& layout, const LineOut& line, int32_t k, bool any) {
    const LinePiece& p = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
    const InlineItem& it = g->items[static_cast<size_t>(p.item)];
    CellRef mark = g->marks[static_cast<size_t>(p.item)];
    LineItemMetrics m = {};
    switch (it.kind) {
      case ITEM_TEXT:
      case ITEM_NBSP_RUN:
      case ITEM_SOFT_HYPHEN:
        m.style = Text(mark, it.font);
        m.text = 1;
        // Collapsed white space shows nothing: a line of it and of empty
        // inlines takes no height. Preformatted text keeps its blank lines.
        m.fragment = preserve;
        m.counts = p.width >= 1 || (preserve && k == line.pieceCount - 1 && !any);
        break;
      case ITEM_ATOMIC:
        m.style = Atomic(mark, it.height);
        m.height = it.height;
        m.counts = true;
        break;
      case ITEM_MARKER:
        m.style = Marker(mark, it.height, it.markerAscent);
        m.height = it.height;
        m.counts = !it.outside;
        break;
      case ITEM_INLINE_START:
      case ITEM_INLINE_END:
        m.style = Of(mark);
        m.text = 1;
        m.counts = it.width != 0;
        break;
      case ITEM_LINE_BREAK:
        m.style = Of(mark);
        m.text = 1;
        m.counts = k == line.pieceCount - 1 && !any;
        break;
      default:
        break;
    }
    return m;
  }
  // Whether an element open across a line's start shows on the whole of
  // it: a top or bottom border, a background colour or image.
  bool ShowsAcross(CellRef mark) const {
    const int32_t* text = TextStyleOf(tree, mark);
    if (text[S2_BORDER_TOP] > 0 || text[S2_BORDER_BOTTOM] > 0) return true;
    const int32_t* paint = Box_GetStyle3(tree, mark)->value;
    return paint[SB_IMAGE] != 0 || paint[SB_COLOR] != Box_DefaultStyle(3)->value[SB_COLOR];
  }
  // The spans of the elements open at the line's start (those enclosing
  // its first item that tells one) that show across it count as their
  // text would: a bordered or backgrounded element keeps its height on
  // every line it covers. Answers whether one counted.
  bool AddOpenSpans(const LineLayout& layout, const LineOut& line, LineMetricsSum* sum) {
    CellRef mark = 0;
    bool told = false;
    for (int32_t k = 0; k < line.pieceCount && !told; k++) {
      const LinePiece& p = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
      const InlineItem& it = g->items[static_cast<size_t>(p.item)];
      const CellRef own = g->marks[static_cast<size_t>(p.item)];
      told = true;
      switch (it.kind) {
        case ITEM_TEXT:
        case ITEM_NBSP_RUN:
        case ITEM_SOFT_HYPHEN:
        case ITEM_INLINE_END:
          mark = own;
          break;
        case ITEM_ATOMIC:
        case ITEM_LINE_BREAK:
        case ITEM_INLINE_START:
          mark = ParentMark(own);
          break;
        default:
          told = false;
          break;
      }
    }
    bool counted = false;
    // Chains of unclosed elements may run thousands deep: the walk is
    // bounded as the metrics' own is.
    for (int depth = 0;
         mark && mark != g->blockMark && Kind(tree, mark) == BOX_KIND_FLOW && depth < kMaxOpenSpans;
         mark = ParentMark(mark), depth++) {
      if (!ShowsAcross(mark)) continue;
      LineItemMetrics m = {};
      m.style = Of(mark);
      m.text = 1;
      m.counts = 1;
      sum->Add(m);
      counted = true;
    }
    return counted;
  }
  bool OutsideMarker(const LineLayout& layout, const LineOut& line, int32_t k) const {
    const LinePiece& p = layout.pieces[static_cast<size_t>(line.firstPiece + k)];
    const InlineItem& it = g->items[static_cast<size_t>(p.item)];
    return it.kind == ITEM_MARKER && it.outside;
  }

  // The height of a line and the top of each of its pieces. An outside
  // marker stands in the margin: it counts only on a line where nothing
  // else does, so an item that starts with a block (after an empty inline
  // start) still gets a line for its marker. Each piece is looked at once
  // and its metrics are not kept (a line of a long paragraph may hold tens
  // of thousands): the tops take the line's part once its height is known.
  // The tops go into `tops` from index `from` on (what stood there and
  // after it is dropped).
  int32_t Line(const LineLayout& layout, const LineOut& line, std::vector<int32_t>* tops,
               size_t from = 0) {
    lastStyle = nullptr;  // style records are read unlocked: kept within a line only
    LineMetricsSum sum(nonNegative);
    bool any = false;
    int32_t outsideMarker = -1;
    if (tops) {
      tops->resize(from);
      // A list the lines append to grows by doubling, not by each line.
      if (from == 0) tops->reserve(static_cast<size_t>(std::max(line.pieceCount, 0)));
    }
    edgeAligned.clear();
    any = AddOpenSpans(layout, line, &sum);
    for (int32_t k = 0; k < line.pieceCount; k++) {
      LineItemMetrics m = Piece(layout, line, k, any);
      if (outsideMarker < 0 && OutsideMarker(layout, line, k)) outsideMarker = k;
      any = any || m.counts;
      sum.Add(m);
      if (!tops) continue;
      tops->push_back(sum.PartialTop(m));
      if (m.style.align == VA_TOP || m.style.align == VA_BOTTOM)
        edgeAligned.push_back({k, m.style.align});
    }
    markerOnly = !any && outsideMarker >= 0;
    if (markerOnly) return MarkerLine(layout, line, outsideMarker, tops, from);
    int32_t height = sum.Height();
    if (tops) {
      size_t next = 0;
      int32_t* top = tops->data() + from;
      for (size_t k = 0; k < tops->size() - from; k++) {
        uint8_t align = VA_BASELINE;
        if (next < edgeAligned.size() && static_cast<size_t>(edgeAligned[next].first) == k)
          align = edgeAligned[next++].second;
        top[k] = sum.SettleTop(top[k], align);
      }
    }
    return height;
  }
  // The pieces of the line being measured that are top- or bottom-aligned.
  std::vector<std::pair<int32_t, uint8_t>> edgeAligned;
  // A line on which only an outside marker counts: the marker stands on the
  // baseline of a line of the block's text, as it does beside the first
  // line of a block that follows.
  int32_t MarkerLine(const LineLayout& layout, const LineOut& line, int32_t marker,
                     std::vector<int32_t>* tops, size_t from) {
    items.clear();
    bool any = false;
    for (int32_t k = 0; k < line.pieceCount; k++) {
      items.push_back(Piece(layout, line, k, any));
      any = any || items.back().counts;
    }
    items[static_cast<size_t>(marker)].counts = 1;
    LineItemMetrics strut = {};
    strut.style = Root();
    strut.text = 1;
    strut.counts = 1;
    items.push_back(strut);
    if (!tops || from == 0) return Lay_LineMetrics(items, nonNegative, tops);
    const int32_t height = Lay_LineMetrics(items, nonNegative, &lineTops);
    tops->resize(from);
    tops->insert(tops->end(), lineTops.begin(), lineTops.end());
    return height;
  }

  // The lines measured for line breaking, by line, with the tops of their
  // pieces, by piece: placing a line needs them again. Each piece's
  // metrics are not kept, only its top.
  std::vector<MeasuredLine> measured;
  std::vector<int32_t> measuredTops;
  std::vector<int32_t> lineTops;  // the tops of a marker's line, before they go into measuredTops
  mutable TextMetrics root = {};   // Root(), once rootKnown
  mutable bool rootKnown = false;
  CellRef lastMark = 0;   // the element Of answered last (0 none)
  TextMetrics last = {};  // its metrics, as the memo holds them
  bool lastLineOpen = false;  // the last line stays open, without bands
  const int32_t* lastStyle = nullptr;  // lastMark's text style when Of made its metrics
  bool preserve = false;               // the block keeps its white space (pre)

  // Line breaking asks for the height of the line it has just appended;
  // a line run again drops what was measured from it on. The last line of
  // a paragraph left open is not placed: with no float band to fit, its
  // height changes nothing (a long open line would be measured piece by
  // piece at every format while the page loads).
  static int32_t Height(void* context, const LineLayout& layout, const LineOut& line) {
    auto* m = static_cast<LineMetricsContext*>(context);
    if (m->lastLineOpen && line.last) return 0;
    if (layout.lines.empty() || layout.lines.back().firstPiece != line.firstPiece ||
        line.firstPiece < 0)
      return m->Line(layout, line, nullptr);
    // The tops go straight after those of the lines before it.
    const int32_t height =
        m->Line(layout, line, &m->measuredTops, static_cast<size_t>(line.firstPiece));
    m->measured.resize(layout.lines.size() - 1);
    m->measured.push_back({line.firstPiece, line.pieceCount, height});
    return height;
  }
  // The height of line `index` to place, and the tops of its pieces: as
  // measured when it was broken, if its pieces are those measured, else
  // measured now into `scratch`. They stay while nothing is measured.
  const int32_t* Placing(const LineLayout& layout, const LineOut& line, size_t index,
                         std::vector<int32_t>* scratch, int32_t* height) {
    if (index < measured.size()) {
      const MeasuredLine& m = measured[index];
      const size_t first = static_cast<size_t>(m.first);
      if (m.first == line.firstPiece && m.count == line.pieceCount &&
          first + static_cast<size_t>(m.count) <= measuredTops.size()) {
        *height = m.height;
        return measuredTops.data() + first;
      }
    }
    *height = Line(layout, line, scratch);
    return scratch->data();
  }
};

// The float bands of the container's flow, relative to the container.
struct FlowBands {
  RenderTree* tree;
  CellRef group;
  const Gathered* g;
  int32_t ox, oy;  // the container's origin in the flow
  int32_t limit;   // the width limit

  static void At(void* c, int32_t y, int32_t* left, int32_t* right) {
    auto* b = static_cast<FlowBands*>(c);
    int32_t l = BOX_LOWEST, r = BOX_HIGHEST;
    Box_BandAt(b->tree, b->group, Sat(int64_t{b->oy} + y), &l, &r);
    *left = l == BOX_LOWEST ? 0 : Sat(int64_t{l} - b->ox);
    *right = r == BOX_HIGHEST ? b->limit : Sat(int64_t{r} - b->ox);
  }
  static int32_t Below(void* c, int32_t y) {
    auto* b = static_cast<FlowBands*>(c);
    int32_t at = Sat(int64_t{b->oy} + y);
    CellRef band = Box_BandContaining(b->tree, b->group, at);
    CellRef next = band ? Links(b->tree, band)->next : 0;
    if (!next) return 0;
    return std::max(W(b->tree, next, BAND_TOP) - at, 0);
  }
  static int32_t Clearance(void* c, int32_t y, uint8_t clear) {
    auto* b = static_cast<FlowBands*>(c);
    static const int32_t kCodes[] = {CLEAR_KW_NONE, CLEAR_KW_LEFT, CLEAR_KW_RIGHT, CLEAR_KW_BOTH};
    return Box_Clearance(b->tree, b->group, Sat(int64_t{b->oy} + y), kCodes[clear & 3]);
  }
  // Places a float beside the line at y: its flow moves to the rectangle the
  // bands leave it, which then narrows the bands.
  static int32_t Place(void* c, int32_t item, int32_t y, int32_t width, int32_t height, uint8_t side) {
    auto* b = static_cast<FlowBands*>(c);
    RenderTree* tree = b->tree;
    CellRef placeholder = b->g->boxes[static_cast<size_t>(item)];
    CellRef flow = Box_GetRef(tree, placeholder, FLOAT_FLOW);
    CellRef block = flow ? FirstChild(tree, flow) : 0;
    while (block && Kind(tree, block) != BOX_KIND_BLOCK) block = Links(tree, block)->next;
    int32_t clear = block ? Box_GetStyle0(tree, block)->value[S0_CLEAR] : static_cast<int32_t>(CLEAR_KW_NONE);
    int32_t code = side == FLOAT_RIGHT ? FLOAT_SIDE_RIGHT : FLOAT_SIDE_LEFT;
    BoxRect rect = {0, Sat(int64_t{b->oy} + y), width, height};
    int32_t full = 0;
    Box_FindFloatPosition(tree, b->group, b->ox, Sat(int64_t{b->ox} + b->limit), &rect, code,
                          clear, &full);
    if (!Box_AddFloatBand(tree, b->group, &rect, code)) return y;
    if (flow) {
      SetW(tree, flow, GROUP_X, Sat(int64_t{rect.x} - b->ox));
      SetW(tree, flow, GROUP_Y, Sat(int64_t{rect.y} - b->oy));
    }
    SetW(tree, placeholder, FLOAT_FLAGS, W(tree, placeholder, FLOAT_FLAGS) | kFloatPlaced);
    return Sat(int64_t{rect.y} - b->oy);
  }
};

void FreeLines(RenderTree* tree, CellRef list) {
  for (CellRef c = FirstChild(tree, list); c;) {
    CellRef next = Links(tree, c)->next;
    if (Kind(tree, c) == kKindLine) Box_FreeSubtree(tree, c);
    c = next;
  }
}

// Per-line lookups by element id, kept across the lines of a format (ids
// are small and dense: a line that opens or closes thousands of elements
// costs a pass over its pieces, not a search per element).
struct LineScratch {
  std::vector<CellRef> endBox;     // element id -> its first end box on the line, 0 none
  std::vector<int32_t> firstOpen;  // element id -> its last start piece not yet ended, -1 none
  std::vector<int32_t> nextOpen;   // start piece -> the element's start before it, -1 none

  bool Known(int32_t id) const { return id >= 0 && static_cast<size_t>(id) < endBox.size(); }
};

// Notes the end box of each element that ends on the line (its first end
// piece there); ForgetEnds clears them again.
void NoteEnds(const Gathered& g, const LineLayout& layout, const LineOut& line, LineScratch* s) {
  for (int32_t k = 0; k < line.pieceCount; k++) {
    int32_t item = layout.pieces[static_cast<size_t>(line.firstPiece + k)].item;
    const InlineItem& it = g.items[static_cast<size_t>(item)];
    if (it.kind != ITEM_INLINE_END || !s->Known(it.element)) continue;
    CellRef& end = s->endBox[static_cast<size_t>(it.element)];
    if (!end) end = g.boxes[static_cast<size_t>(item)];
  }
}
void ForgetEnds(const Gathered& g, const LineLayout& layout, const LineOut& line, LineScratch* s) {
  for (int32_t k = 0; k < line.pieceCount; k++) {
    const InlineItem& it =
        g.items[static_cast<size_t>(layout.pieces[static_cast<size_t>(line.firstPiece + k)].item)];
    if (it.kind == ITEM_INLINE_END && s->Known(it.element))
      s->endBox[static_cast<size_t>(it.element)] = 0;
  }
}

// A span of an element open at the line's start, inserted before the line's
// first item (the outermost first): 0 out of memory. An end span takes the
// element's end box on the line (NoteEnds).
int MakeSpan(RenderTree* tree, const Gathered& g, const LineScratch& scratch, const LineSpan& span,
             CellRef lineBox, CellRef first, CellRef* firstSpan) {
  CellRef made = 0;
  if (span.kind == SPAN_END) {
    CellRef end =
        scratch.Known(span.element) ? scratch.endBox[static_cast<size_t>(span.element)] : 0;
    made = Box_NewKind32(tree, static_cast<BoxWord>(end));
  } else {
    made = Box_NewKind33(tree, static_cast<BoxWord>(g.elements[static_cast<size_t>(span.element)]));
    if (made) {
      Box_SetRef(tree, made, SPAN_LINE, lineBox);
      SetW(tree, made, SPAN_Y, 0);
    }
  }
  if (!made) return 0;
  // Spans keep document order: each goes after the spans already made.
  CellRef parent = Parent(tree, first);
  if (!Coll_TreeInsertBefore(&tree->store, parent, first, made)) {
    Box_FreeSubtree(tree, made);
    return 0;
  }
  if (!*firstSpan) *firstSpan = made;
  return 1;
}

// The fragment a text piece goes into: the item's first one, then a new one
// appended to its run per line. 0 out of memory.
CellRef FragmentFor(RenderTree* tree, const Gathered& g, std::vector<CellRef>* last, int32_t item,
                    int32_t start, int32_t length) {
  CellRef& frag = (*last)[static_cast<size_t>(item)];
  if (!frag) {
    frag = item == g.resumeItem ? g.resumeFragment
                                : FirstChild(tree, g.boxes[static_cast<size_t>(item)]);
  } else {
    CellRef made = Box_NewKind22(tree, start, length);
    if (!made || !Coll_TreeInsertBefore(&tree->store, g.boxes[static_cast<size_t>(item)], 0, made)) {
      if (made) Box_FreeSubtree(tree, made);
      return 0;
    }
    frag = made;
  }
  return frag;
}

// The outer edges of the inline elements on a line, for their borders and
// backgrounds: an element's start gets the right edge of its border box on
// the line (its end's x plus right padding and border, or the line's end
// when it goes on), its end the left edge of its part on the line (none when
// its start is on the same line, else the line's start). Pieces `from` to
// `to` of the line, in order; EndInlineEdges closes the line.
void MarkInlineEdges(RenderTree* tree, const Gathered& g, const LineLayout& layout,
                     const LineOut& line, int32_t lineX, LineScratch* s, int32_t from, int32_t to) {
  auto piece = [&](int32_t k) -> const LinePiece& {
    return layout.pieces[static_cast<size_t>(line.firstPiece + k)];
  };
  // One pass over the line: starts wait for their ends in a chain per
  // element (a line may open and close thousands of elements).
  if (s->nextOpen.size() < static_cast<size_t>(line.pieceCount))
    s->nextOpen.resize(static_cast<size_t>(line.pieceCount));
  const int32_t lineEnd = Sat(int64_t{lineX} + line.width);
  for (int32_t k = from; k < to; k++) {
    const InlineItem& it = g.items[static_cast<size_t>(piece(k).item)];
    if (it.kind != ITEM_INLINE_START && it.kind != ITEM_INLINE_END) continue;
    CellRef box = g.boxes[static_cast<size_t>(piece(k).item)];
    const bool known = s->Known(it.element);  // an edge's id (other kinds hold a height there)
    if (it.kind == ITEM_INLINE_START) {
      SetW(tree, box, INLINE_RIGHT_EDGE, lineEnd);  // goes on past the line, unless it ends here
      if (known) {
        int32_t& head = s->firstOpen[static_cast<size_t>(it.element)];
        s->nextOpen[static_cast<size_t>(k)] = head;
        head = k;
      }
    } else if (it.kind == ITEM_INLINE_END) {
      // Begun on this line, the element's start box draws it whole (with
      // its right edge); begun earlier, its span from the line's start.
      int32_t left = lineX;
      if (known && s->firstOpen[static_cast<size_t>(it.element)] >= 0) {
        // The end piece stands where the content ends: the box's right
        // edge lies past its padding and border, its margin outside.
        const int32_t* v = TextStyleOf(tree, g.marks[static_cast<size_t>(piece(k).item)]);
        int32_t right = Sat(int64_t{lineX} + piece(k).x + v[S2_PADDING_RIGHT] + v[S2_BORDER_RIGHT]);
        int32_t& head = s->firstOpen[static_cast<size_t>(it.element)];
        for (int32_t at = head; at >= 0; at = s->nextOpen[static_cast<size_t>(at)])
          SetW(tree, g.boxes[static_cast<size_t>(piece(at).item)], INLINE_RIGHT_EDGE, right);
        head = -1;
        left = BOX_HIGHEST;
      }
      SetW(tree, box, INLINE_END, left);
    }
  }
}
void EndInlineEdges(const Gathered& g, const LineLayout& layout, const LineOut& line,
                    LineScratch* s) {
  auto piece = [&](int32_t k) -> const LinePiece& {
    return layout.pieces[static_cast<size_t>(line.firstPiece + k)];
  };
  // Starts whose ends lie past the line wait no longer.
  for (int32_t k = 0; k < line.pieceCount; k++) {
    const InlineItem& it = g.items[static_cast<size_t>(piece(k).item)];
    if (it.kind == ITEM_INLINE_START && s->Known(it.element))
      s->firstOpen[static_cast<size_t>(it.element)] = -1;
  }
}

struct Placed {
  int32_t bottom = 0;  // bottom of the last line box
  int32_t left = 0;    // smallest item x (at most 0)
  size_t lines = 0;    // lines placed
  // Top and bottom of the drawn inline element boxes on the lines placed
  // (their borders and paddings reach past the line's text).
  int64_t edgesTop = INT64_MAX;
  int64_t edgesBottom = INT64_MIN;
};

// An inline element's start or end with a box of its own to draw: the top
// and bottom of that box as painting sees it (from the item's y down by the
// font and the vertical paddings and borders).
void RaiseInlineEdges(RenderTree* tree, CellRef mark, int32_t y, Placed* out) {
  if (!mark || Kind(tree, mark) != BOX_KIND_FLOW || !Box_GetRef(tree, mark, FLOW_STYLE3)) return;
  const int32_t* v = TextStyleOf(tree, mark);
  const int64_t height = int64_t{v[S2_ASCENT]} + v[S2_DESCENT] + v[S2_PADDING_TOP] +
                         v[S2_PADDING_BOTTOM] + v[S2_BORDER_TOP] + v[S2_BORDER_BOTTOM];
  out->edgesTop = std::min<int64_t>(out->edgesTop, y);
  out->edgesBottom = std::max<int64_t>(out->edgesBottom, y + std::max<int64_t>(height, 0));
}

// A time budget checked between lines: at least one line is placed.
struct LineBudget {
  bool limited = false;
  uint32_t start = 0;
  int32_t ms = 0;
  bool Spent() const {
    return limited && static_cast<int32_t>(Port_GetEngineTicks() - start) >= ms;
  }
};

// Writes the pieces of the first `lines` lines into the boxes and appends a
// line box for each. It may stop between lines when the budget is spent
// (after at least one line), and with a piece limit also inside a line
// after that many pieces: the line's box is appended once all its pieces
// are placed, and Run goes on from where it stopped.
struct Placer {
  RenderTree* tree;
  CellRef container;
  const Gathered* g;
  const LineLayout* layout;
  size_t lines;
  uint8_t align;
  LineMetricsContext* metrics;
  FlowBands* flow;
  std::vector<CellRef> lastFragment;
  std::vector<LineSpan> spans;
  size_t nextSpan = 0;
  std::vector<int32_t> tops;        // the tops of a line measured when it is placed
  const int32_t* lineTops = nullptr;  // the tops of the line being placed, by piece
  LineScratch scratch;
  Placed out;
  // Where placing stands: the line, and the next piece on it (-1: the line
  // not begun).
  size_t index = 0;
  int32_t piece = -1;
  int32_t height = 0, shift = 0;
  CellRef first = 0, last = 0;
  // Whether the lines placed so far stand in order (CONT_LINES_IN_ORDER),
  // checked piece by piece against the line's last piece and fragment.
  bool inOrder = true;
  int32_t orderItem = -1;        // the item of the line's last piece, -1 none
  int32_t orderX = INT32_MIN;    // the x of the line's last fragment

  Placer(RenderTree* t, CellRef c, const Gathered* gathered, const LineLayout* l, size_t n,
         uint8_t a, LineMetricsContext* m, FlowBands* f, int32_t startY)
      : tree(t), container(c), g(gathered), layout(l), lines(n), align(a), metrics(m), flow(f),
        // Spans are for inline elements: none without an element's edge.
        spans(gathered->elements.empty()
                  ? std::vector<LineSpan>{}
                  : Lay_LineSpans(gathered->items.data(),
                                  static_cast<int32_t>(gathered->items.size()), *l, gathered->open)) {
    Borrow(&g_spare.lastFragment, &lastFragment);
    Borrow(&g_spare.tops, &tops);
    Borrow(&g_spare.nextOpen, &scratch.nextOpen);
    Borrow(&g_spare.endBox, &scratch.endBox);
    Borrow(&g_spare.firstOpen, &scratch.firstOpen);
    scratch.endBox.assign(gathered->elements.size(), 0);
    scratch.firstOpen.assign(gathered->elements.size(), -1);
    lastFragment.assign(gathered->boxes.size(), 0);
    out.bottom = startY;
  }
  ~Placer() {
    HandBack(&lastFragment, &g_spare.lastFragment);
    HandBack(&tops, &g_spare.tops);
    HandBack(&scratch.nextOpen, &g_spare.nextOpen);
    HandBack(&scratch.endBox, &g_spare.endBox);
    HandBack(&scratch.firstOpen, &g_spare.firstOpen);
  }
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;
  bool Done() const { return index >= lines; }

  // 0 out of memory, else 1 (Done() tells whether every line is placed).
  int Run(const LineBudget& budget, int32_t pieceLimit = INT32_MAX) {
    bool progressed = false;
    while (index < lines) {
      const LineOut& line = layout->lines[index];
      if (piece < 0) {
        if (progressed && budget.Spent()) return 1;
        out.lines = index + 1;
        first = last = 0;
        shift = Lay_AlignShift(align, line.available, line.width);
        lineTops = metrics->Placing(*layout, line, index, &tops, &height);
        piece = 0;
        orderItem = -1;
        orderX = INT32_MIN;
      }
      while (piece < line.pieceCount) {
        if (progressed && pieceLimit != INT32_MAX && budget.Spent()) return 1;
        const int32_t to = static_cast<int32_t>(
            std::min<int64_t>(line.pieceCount, int64_t{piece} + pieceLimit));
        if (!PlacePieces(line, piece, to)) return 0;
        if (!g->elements.empty())  // inline edges met
          MarkInlineEdges(tree, *g, *layout, line, line.x + shift, &scratch, piece, to);
        piece = to;
        progressed = true;
      }
      if (!g->elements.empty()) EndInlineEdges(*g, *layout, line, &scratch);
      if (!EndLine(line)) return 0;
      index++;
      piece = -1;
      progressed = true;
    }
    return 1;
  }

 private:
  int PlacePieces(const LineOut& line, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; k++) {
      const LinePiece& p = layout->pieces[static_cast<size_t>(line.firstPiece + k)];
      const InlineItem& it = g->items[static_cast<size_t>(p.item)];
      CellRef box = g->boxes[static_cast<size_t>(p.item)];
      int32_t x = line.x + shift + p.x;
      int32_t y = line.y + lineTops[k];
      out.left = std::min(out.left, x);
      // An item between two pieces without one of its own would be walked
      // with the line, where it was left.
      if (orderItem >= 0 && p.item != orderItem + 1) inOrder = false;
      if (it.kind > ITEM_SOFT_HYPHEN && !DrawsNothing(it.kind)) inOrder = false;
      orderItem = p.item;
      if (it.kind <= ITEM_SOFT_HYPHEN) {
        CellRef frag = FragmentFor(tree, *g, &lastFragment, p.item, p.start, p.length);
        if (!frag) return 0;
        const int32_t fragHeight = it.font ? it.font->ascent + it.font->descent : 0;
        static_assert(FRAG_LENGTH == FRAG_START + 1 && FRAG_X == FRAG_START + 2 &&
                      FRAG_Y == FRAG_START + 3 && FRAG_WIDTH == FRAG_START + 4 &&
                      FRAG_HEIGHT == FRAG_START + 5);
        Box_SetI32Words(tree, frag, FRAG_START, {p.start, p.length, x, y, p.width, fragHeight});
        inOrder = inOrder && x >= orderX && x >= -kLinesInOrderReach && x <= kLinesInOrderReach &&
                  fragHeight <= height;
        orderX = x;
        box = frag;
      } else if (it.kind == ITEM_FLOAT || it.kind == ITEM_LINE_BREAK) {
        // A float stands where the bands put it; a break has no place.
      } else if (it.kind == ITEM_ANCHOR) {
        SetW(tree, box, ITEM_X, x);
        SetW(tree, box, ITEM_Y, line.y);
      } else {
        SetW(tree, box, OBJ_X, x);
        SetW(tree, box, OBJ_Y, y);
        if (it.kind == ITEM_INLINE_START || it.kind == ITEM_INLINE_END)
          RaiseInlineEdges(tree, g->marks[static_cast<size_t>(p.item)], y, &out);
        if (Kind(tree, box) == kKindInlineBlock) {  // its flow stands where the item does
          if (CellRef own = Box_GetRef(tree, box, INLINE_BLOCK_FLOW)) {
            SetW(tree, own, GROUP_X, x);
            SetW(tree, own, GROUP_Y, y);
          }
        }
      }
      if (!first) first = box;
      last = box;
    }
    return 1;
  }

  // The line's box and the spans of the elements open at its start.
  int EndLine(const LineOut& line) {
    if (line.clear != CLEAR_NONE && flow && flow->group)
      height += std::max(FlowBands::Clearance(flow, line.y + height, line.clear), 0);
    out.bottom = std::max(out.bottom, line.y + height);
    CellRef list = Box_GetRef(tree, container, CONT_LIST);
    if (!list) return 1;
    BoxWord draft[7] = {0, line.x + shift, line.y, line.width, height, static_cast<BoxWord>(first),
                        static_cast<BoxWord>(last)};
    CellRef lineBox = Box_NewKind38(tree, draft);
    if (!lineBox || !Coll_TreeInsertBefore(&tree->store, list, 0, lineBox)) {
      if (lineBox) Box_FreeSubtree(tree, lineBox);
      return 0;
    }
    int32_t lineIndex = static_cast<int32_t>(index);
    for (; nextSpan < spans.size() && spans[nextSpan].line < lineIndex; nextSpan++) {}
    if (!first) return 1;
    CellRef firstSpan = 0;
    const bool spanned = nextSpan < spans.size() && spans[nextSpan].line == lineIndex;
    if (spanned) NoteEnds(*g, *layout, line, &scratch);
    for (; nextSpan < spans.size() && spans[nextSpan].line == lineIndex; nextSpan++) {
      if (!MakeSpan(tree, *g, scratch, spans[nextSpan], lineBox, first, &firstSpan)) return 0;
    }
    if (spanned) ForgetEnds(*g, *layout, line, &scratch);
    if (firstSpan) SetW(tree, lineBox, LINE_FIRST, static_cast<int32_t>(firstSpan));
    return 1;
  }
};

// White-space, text-align and the first line's indent of the enclosing
// block; the frame's fit-to-width and break-anywhere modes.
void ReadBlockStyle(RenderTree* tree, CellRef container, LineOptions* o, uint8_t* align) {
  const LayoutPageOps* page = Page_LayoutOpsSlot();
  uint32_t view = page && page->viewFlags ? page->viewFlags(tree) : 0;
  o->fitToWidth = (view & LAYOUT_VIEW_FIT_TO_WIDTH) ? 1 : 0;
  o->wordWrap = (view & LAYOUT_VIEW_BREAK_ANYWHERE) ? 0 : 1;
  o->japaneseRules = (view & LAYOUT_VIEW_NO_KINSOKU) ? 0 : 1;
  CellRef block = Parent(tree, container);
  if (!block || Kind(tree, block) != BOX_KIND_BLOCK) return;
  const int32_t* v = Box_GetStyle0(tree, block)->value;
  if (v[S0_WHITE_SPACE] == CSS_KW_PRE) {
    o->noWrap = 1;
    o->preserve = 1;
  } else if (v[S0_WHITE_SPACE] == CSS_KW_NOWRAP) {
    o->noWrap = 1;
  }
  *align = v[S0_TEXT_ALIGN] == CSS_KW_CENTER  ? ALIGN_CENTER
           : v[S0_TEXT_ALIGN] == CSS_KW_RIGHT ? ALIGN_RIGHT
                                              : ALIGN_LEFT;
  if (FirstChild(tree, block) == container) {
    o->textIndent = v[S0_TEXT_INDENT];
    if (o->fitToWidth) o->textIndent = std::clamp(o->textIndent, 0, std::max(o->widthLimit / 2, 0));
  }
}

// The options of a container's lines (text, width, block style).
LineOptions OptionsOf(RenderTree* tree, CellRef container, int32_t charset, bool* shrink,
                      uint8_t* align) {
  int32_t width = W(tree, container, CONT_LINE_WIDTH);
  *shrink = width < 0;
  LineOptions o = {};
  o.charset = charset;
  o.widthLimit = width;
  if (*shrink) {
    // Lines of a block that takes its content's width wrap at the room its
    // own container leaves it.
    CellRef block = Parent(tree, container);
    int32_t limit = block && Kind(tree, block) == BOX_KIND_BLOCK ? Box_GetExtentLimit(tree, block) : 0;
    o.widthLimit = limit > 0 ? limit : kNoLimit;
  }
  o.wordWrap = 1;
  o.japaneseRules = 1;
  o.markerGap = Lay_MarkerGap(kMarkerGapSetting, false, 100);
  // The gap grows with the text where the view scales its text.
  const auto* frame = static_cast<const FrameRecord*>(tree->frame);
  if (frame != nullptr && (frame->display.flags_a & VIEW_A_TEXT_SCALE))
    o.markerGap = Frm_ScaleTextSize(frame, o.markerGap);
  *align = ALIGN_LEFT;
  ReadBlockStyle(tree, container, &o, align);
  return o;
}

// An outside marker stays within the document: left of its line there is
// only the room to the document's left edge (a fixed box scrolls with the
// view, so it keeps the plain gap). Only placing lines needs it: a measure
// of widths never reads where a marker stands, and is spared the climb.
void BoundMarkers(RenderTree* tree, CellRef container, LineOptions* o) {
  int32_t x = 0, y = 0;
  if (!(Lay_AddAncestorOffsets(tree, container, &x, &y) & 1)) {
    o->markerBounded = 1;
    o->markerRoom = std::max(x, 0);
  }
}

// Runs must lie inside the text.
void ClampRuns(Gathered* g, int32_t length) {
  for (InlineItem& it : g->items) {
    if (it.kind > ITEM_SOFT_HYPHEN) continue;
    it.start = std::clamp(it.start, 0, length);
    it.length = std::clamp(it.length, 0, length - it.start);
  }
}

// The resume record when it names this container, is still valid (its
// item still inside it, the container where and as wide as it was) and
// the pass is time-sliced; otherwise it is dropped when it names it.
CellRef ResumeItem(RenderTree* tree, CellRef container, bool sliced) {
  InlineResume& r = tree->inlineResume;
  if (r.container != container) return 0;
  CellRef item = r.item;
  bool valid = sliced && item && W(tree, container, CONT_Y) == r.top &&
               W(tree, container, CONT_LINE_WIDTH) == r.width;
  if (valid) {
    CellRef parent = Parent(tree, item);
    if (parent && Kind(tree, item) == BOX_KIND_TEXT_DATA) parent = Parent(tree, parent);
    valid = parent == container;
  }
  if (!valid) {
    r = InlineResume{};
    return 0;
  }
  return item;
}

// Whether text may still be appended to the container: the document is not
// complete and nothing follows the container in its flow (a block after it,
// or after any block it is in, closes it).
bool MayGrow(const RenderTree* tree, CellRef container) {
  if (tree->flags & RT_RELAYOUT) return false;
  if (tree->document && (tree->document->flags & DOM_TREE_COMPLETE)) return false;
  if (W(tree, container, CONT_FLAGS) & static_cast<int32_t>(CONT_BLOCK_FOLLOWS)) return false;
  for (CellRef at = container; at && Kind(tree, at) != BOX_KIND_GROUP; at = Parent(tree, at)) {
    for (CellRef next = Links(tree, at)->next; next; next = Links(tree, next)->next) {
      uint32_t kind = Kind(tree, next);
      if (kind != BOX_KIND_GROUP && kind != BOX_KIND_LAYER_REF) return false;
    }
  }
  return true;
}

// An open line at least this large (items plus text bytes) waits to be
// broken again until as much again has come after it: breaking it again
// each slice would cost its whole length each time.
constexpr int32_t kLongOpenLine = 8192;

int32_t TextLengthOf(const RenderTree* tree, CellRef box) {
  return Kind(tree, box) == BOX_KIND_TEXT_RUN ? std::max(W(tree, box, RUN_LENGTH), 0) : 0;
}

// Text that offers no break opportunity where lines break by default:
// ASCII letters and digits only (a space, punctuation, a wide character or
// a hyphen may be one).
bool UnbreakableBytes(const uint8_t* text, int32_t length, int32_t from, int32_t to) {
  if (to > length) return false;  // bytes not in the text yet: not known
  from = std::clamp(from, 0, length);
  to = std::max(to, from);
  for (int32_t i = from; i < to; i++) {
    const uint8_t c = text[i];
    if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) return false;
  }
  return true;
}

// Line breaking as by default: words break only at their opportunities.
bool BreaksByDefault(const LineOptions& o) {
  return o.wordWrap && !o.fitToWidth && !o.noWrap && !o.preserve &&
         !(o.japaneseRules && Cs_Group(o.charset) == CS_GROUP_JAPANESE);
}

// Whether an item of the open line keeps it without a break opportunity:
// such text, or an element's start or end with no edge of its own (an edge
// with a width is one).
bool UnbreakableItem(const InlineItem& it, int32_t from, const uint8_t* text, int32_t length) {
  switch (it.kind) {
    case ITEM_TEXT:
      return UnbreakableBytes(text, length, from, it.start + it.length);
    case ITEM_INLINE_START:
    case ITEM_INLINE_END:
      return it.width == 0;
    default:
      return false;
  }
}

// The same for an item box appended after the open line was broken, its
// text from byte `from` of its run on.
bool UnbreakableBox(RenderTree* tree, CellRef box, int32_t from, const uint8_t* text,
                    int32_t length) {
  switch (Kind(tree, box)) {
    case BOX_KIND_TEXT_RUN: {
      if (Box_Type(tree, box)->subkind != 0) return false;
      const int32_t start = W(tree, box, RUN_START);
      return UnbreakableBytes(text, length, start + from, start + TextLengthOf(tree, box));
    }
    case BOX_KIND_INLINE_BOX:
    case BOX_KIND_INLINE_END:
      return W(tree, box, EDGE_WIDTH) == 0;
    default:
      return false;
  }
}

// Counts what came after a long open line since it was last counted (its
// last item's new text, the items after it and their text): true while it
// is still less than the line was, so the line's breaks cannot have changed
// enough to break it again yet, or while the line and all that came hold no
// break opportunity (it is still one line, whatever its width). The count
// moves on with the items, so each one is counted (and its text read) once.
bool OpenLineWaits(RenderTree* tree, CellRef container, InlineResume* r, const uint8_t* text,
                   int32_t textLength) {
  CellRef last = r->lastItem;
  if (r->openSize < kLongOpenLine || !last || Parent(tree, last) != container) return false;
  const int32_t length = TextLengthOf(tree, last);
  if (length < r->lastLength) return false;  // changed, not grown
  int64_t grown = int64_t{r->grown} + (length - r->lastLength);
  bool unbreakable =
      r->unbreakable && UnbreakableBox(tree, last, r->lastLength, text, textLength);
  for (CellRef c = Links(tree, last)->next; c && (unbreakable || grown < r->openSize);
       c = Links(tree, c)->next) {
    grown += 1 + TextLengthOf(tree, c);
    unbreakable = unbreakable && UnbreakableBox(tree, c, 0, text, textLength);
    last = c;
  }
  r->lastItem = last;
  r->lastLength = TextLengthOf(tree, last);
  r->grown = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
  r->unbreakable = unbreakable ? 1 : 0;
  return unbreakable || grown < r->openSize;
}

// The size of the open line from piece `p` on (items plus text bytes).
int32_t OpenLineSize(const Gathered& g, const LinePiece& p) {
  int64_t size = 0;
  for (size_t i = static_cast<size_t>(p.item); i < g.items.size(); i++) {
    const InlineItem& it = g.items[i];
    size += 1;
    if (it.kind <= ITEM_SOFT_HYPHEN)
      size += i == static_cast<size_t>(p.item) ? it.start + it.length - p.start : it.length;
  }
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// The bottom of the container's last line box, 0 without one.
int32_t LinesBottom(RenderTree* tree, CellRef container) {
  CellRef list = Box_GetRef(tree, container, CONT_LIST);
  CellRef last = list ? Coll_TreeLastChild(&tree->store, list) : 0;
  if (!last || Kind(tree, last) != kKindLine) return 0;
  return Sat(int64_t{W(tree, last, LINE_Y)} + W(tree, last, LINE_HEIGHT));
}

// Whether the container's lines show nothing but an outside list marker:
// one line on which nothing else counts.
bool ShowsOutsideMarkerOnly(const Gathered& g, const LineLayout& layout, LineMetricsContext* metrics) {
  if (layout.lines.size() != 1) return false;
  bool marker = false;
  for (const InlineItem& it : g.items) marker = marker || (it.kind == ITEM_MARKER && it.outside);
  if (!marker) return false;
  metrics->Line(layout, layout.lines[0], nullptr);
  return metrics->markerOnly;
}

// Holds the document's text locked while a container is formatted or
// measured; unlocks it on every way out, a failed allocation's included.
class LockedText {
 public:
  explicit LockedText(RenderTree* tree) : tree_(tree) {}
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  ~LockedText() {
    if (locked_) g_source->unlockText(tree_);
  }
  bool Lock(const uint8_t** text, int32_t* length, int32_t* charset) {
    locked_ = g_source->lockText(tree_, text, length, charset) != 0;
    return locked_;
  }

 private:
  RenderTree* tree_;
  bool locked_ = false;
};

}  // namespace

void Lay_PageLineFont(FrameRecord* frame, const FontRecord* record, int32_t charset,
                      PageLineFont* out) {
  out->frame = frame;
  out->record = record;
  Eng_TextLengthRuleFor(charset, &out->rule);
  out->font.measure = [](void* context, const uint8_t* text, int32_t length, int32_t) {
    auto* f = static_cast<PageLineFont*>(context);
    return Eng_MeasureText(f->frame, f->record, text, length, 0, &f->rule);
  };
  out->font.context = out;
  out->font.ascent = record ? record->metrics[FONT_METRIC_ASCENT] : 0;
  out->font.descent = record ? record->metrics[FONT_METRIC_DESCENT] : 0;
  // The page's measure of ASCII text where each ASCII byte is one
  // character is the sum of the record's widths, a negative one asked of
  // the host.
  out->font.asciiWidths = record && record->widths && out->rule.ascii_single ? record->widths : nullptr;
}

const InlineTextSource* Lay_GetInlineTextSource() {
  return g_source;
}

namespace {

// A container's format: its items, options, lines and placing. A large
// container's final format in a time-sliced pass is kept between slices
// (FormatWork) and goes on in the next one, a piece at a time.
struct FormatJob {
  RenderTree* tree;
  CellRef container;
  CellRef resume;      // the open line's first item, 0 from the first child
  InlineResume saved;  // the resume record the format began with
  Gathered g;
  GatherCursor cursor;
  bool shrink = false;
  uint8_t align = ALIGN_LEFT;
  LineOptions o = {};
  LineLayout layout;
  LineMetricsContext metrics;
  FlowBands flow;
  LineBands bands;
  std::optional<Placer> placer;
  bool keptInOrder = true;  // the lines kept from an earlier format stand in order

  FormatJob(RenderTree* t, CellRef c, CellRef r, const InlineResume& s)
      : tree(t), container(c), resume(r), saved(s), metrics{t, &g, false, {}, {}, false, {}, {}, {}, {}, {}, {}, false, 0, {}, false, nullptr},
        flow{t, Box_FindAncestorOfKind(t, c, BOX_KIND_GROUP), &g, 0, 0, 0},
        bands{FlowBands::At, FlowBands::Place, FlowBands::Below, FlowBands::Clearance, &flow} {
    Borrow(&g_spare.pieces, &layout.pieces);
    Borrow(&g_spare.lines, &layout.lines);
    Borrow(&g_spare.memo, &metrics.memo);
    Borrow(&g_spare.measuredTops, &metrics.measuredTops);
    Borrow(&g_spare.lineTops, &metrics.lineTops);
    Borrow(&g_spare.measured, &metrics.measured);
  }
  ~FormatJob() {
    HandBack(&layout.pieces, &g_spare.pieces);
    HandBack(&layout.lines, &g_spare.lines);
    HandBack(&metrics.memo, &g_spare.memo);
    HandBack(&metrics.measuredTops, &g_spare.measuredTops);
    HandBack(&metrics.lineTops, &g_spare.lineTops);
    HandBack(&metrics.measured, &g_spare.measured);
  }
  FormatJob(const FormatJob&) = delete;
  FormatJob& operator=(const FormatJob&) = delete;

  // A format from the first child drops the old lines first: their boxes
  // name fragments that gathering frees. The children left to read.
  size_t Begin() {
    // A resumed format keeps the committed lines, and their order; until
    // this one ends or pauses the container promises none.
    const int32_t flags = W(tree, container, CONT_FLAGS);
    keptInOrder = !resume || (flags & CONT_LINES_IN_ORDER);
    SetW(tree, container, CONT_FLAGS, flags & ~CONT_LINES_IN_ORDER);
    if (!resume) {
      if (CellRef list = Box_GetRef(tree, container, CONT_LIST)) FreeLines(tree, list);
    }
    return BeginGather(tree, container, resume, &g, &cursor, false);
  }
  // Once every item is gathered: the options and the lines' start.
  void Prepare(int32_t length, int32_t charset) {
    g.ids = RefIndex{};  // ids are given while gathering only: its table goes before the lines'
    ClampRuns(&g, length);
    o = OptionsOf(tree, container, charset, &shrink, &align);
    BoundMarkers(tree, container, &o);
    if (shrink) align = ALIGN_LEFT;
    metrics.preserve = o.preserve != 0;
    CellRef list = Box_GetRef(tree, container, CONT_LIST);
    if (resume) {
      o.startY = LinesBottom(tree, container);
      o.startWrapped = static_cast<uint8_t>(saved.wrapped);
      if (list && FirstChild(tree, list)) {
        // The paragraph's first line is committed: the open line takes no
        // indent, and white space alone makes a line of it as it does in
        // one format of the whole paragraph.
        o.textIndent = 0;
        o.continued = 1;
      }
    }
    const size_t marks = std::max(g.elements.size(), g.markRuns);
    metrics.memoIndex.Reserve(marks);
    metrics.memo.reserve(marks);
    layout.pieces.reserve(g.items.size());
    flow.limit = o.widthLimit;
    if (flow.group) Lay_OffsetInFlow(tree, container, &flow.ox, &flow.oy);
  }
  // Breaks items [0, count) into lines: with a kept scan, going on where
  // the last call stood (line heights only once the last item is in).
  // `lastOpen`: the last line will be left open, not placed.
  void Break(const uint8_t* text, int32_t count, KeptLineScan* kept, bool lastOpen = false) {
    const bool all = count == static_cast<int32_t>(g.items.size());
    const bool floats = FloatsNear();
    metrics.lastLineOpen = lastOpen && !floats;
    Lay_BreakLinesKept(text, g.items.data(), count, o, floats ? &bands : nullptr,
                       all ? LineMetricsContext::Height : nullptr, &metrics, &layout, kept);
  }
  // Whether the lines may meet a float: one of the items, or one already in
  // the flow (its band list is made with its first float). Without either
  // every line has the whole width and nothing to clear, as without bands,
  // and breaking skips asking for them at every line.
  bool FloatsNear() const {
    if (!flow.group) return false;
    if (g.floats) return true;
    CellRef list = Box_GetRef(tree, flow.group, GROUP_BANDS);
    return list && FirstChild(tree, list);
  }
  void StartPlacing(size_t lines) {
    placer.emplace(tree, container, &g, &layout, lines, align, &metrics,
                   flow.group ? &flow : nullptr, o.startY);
  }
  int32_t Right() const {
    return resume ? std::max(saved.right, layout.widest) : layout.widest;
  }
  // Whether every line the container lists stands in order.
  bool LinesInOrder() const { return keptInOrder && (!placer || placer->inOrder); }
  int32_t Left() const {
    return resume ? std::min(saved.left, placer->out.left) : placer->out.left;
  }
};

// A format's job is made in storage kept from one format to the next (a
// page of table cells formats thousands of small containers, each of which
// would otherwise allocate and free it); one made while the storage is
// taken (a nested format, or the kept format of a large container) is made
// on the heap.
struct JobDelete {
  void operator()(FormatJob* job) const;
};
using JobPtr = std::unique_ptr<FormatJob, JobDelete>;
alignas(FormatJob) thread_local unsigned char g_jobStorage[sizeof(FormatJob)];
thread_local bool g_jobStorageTaken = false;

JobPtr NewJob(RenderTree* tree, CellRef container, CellRef resume, const InlineResume& saved) {
  if (g_jobStorageTaken) return JobPtr(new FormatJob(tree, container, resume, saved));
  auto* job = new (g_jobStorage) FormatJob(tree, container, resume, saved);
  g_jobStorageTaken = true;
  return JobPtr(job);
}

void JobDelete::operator()(FormatJob* job) const {
  if (reinterpret_cast<unsigned char*>(job) != g_jobStorage) {
    delete job;
    return;
  }
  job->~FormatJob();
  g_jobStorageTaken = false;
}

// The container's height, flags and extents once its lines are placed.
int Conclude(FormatJob* job, InlineFormatOptions* options, int ok, bool paused, bool keepOpen,
             int32_t left, int32_t right) {
  RenderTree* tree = job->tree;
  const CellRef container = job->container;
  const Placed& placed = job->placer->out;
  SetW(tree, container, CONT_HEIGHT, placed.bottom);
  int32_t flags = W(tree, container, CONT_FLAGS) & ~static_cast<int32_t>(CONT_MARKER_ONLY);
  if (ok && ShowsOutsideMarkerOnly(job->g, job->layout, &job->metrics))
    flags |= static_cast<int32_t>(CONT_MARKER_ONLY);
  if (ok && job->LinesInOrder()) flags |= CONT_LINES_IN_ORDER;
  SetW(tree, container, CONT_FLAGS, flags);
  if (job->shrink && !paused) SetW(tree, container, CONT_LINE_WIDTH, right);
  SetW(tree, container, CONT_FLAGS, W(tree, container, CONT_FLAGS) | kFormatted);
  options->extentLeft = std::min(left, 0);
  options->extentRight = right;
  options->formatted = 1;
  if (placed.edgesTop != INT64_MAX) options->overhangTop = Sat(std::max<int64_t>(-placed.edgesTop, 0));
  // Below the last line only once that line is final: an open line moves
  // on when more text comes.
  if (!keepOpen && placed.edgesBottom != INT64_MIN)
    options->overhangBottom = Sat(std::max<int64_t>(placed.edgesBottom - placed.bottom, 0));
  return ok;
}

// A container with at least twice this many children to read is formatted
// a piece of this many items (children, items broken, pieces placed) at a
// time when its last line is final and the pass has a budget.
int32_t g_workPiece = 8192;

// The format kept between slices: its stage, the kept scan of its one line
// while it is broken in pieces, and what must not have changed when it goes
// on (the tree's inline changes, the container's place and width, its last
// child and that child's text).
struct FormatWork {
  JobPtr job;
  enum Stage { GATHER, BREAK, PLACE } stage = GATHER;
  KeptLineScan kept;
  int32_t broken = 0;  // items broken so far
  bool whole = false;  // the items are broken at once (not one line, or floats)
  uint64_t epoch = 0;
  int32_t top = 0, width = 0;
  CellRef lastChild = 0;
  int32_t lastLength = 0;
};
std::unique_ptr<FormatWork> g_work;

CellRef LastChild(RenderTree* tree, CellRef node) {
  return Coll_TreeLastChild(&tree->store, node);
}

// Whether the kept format of the container may go on in this slice.
bool WorkGoesOn(RenderTree* tree, CellRef container, const InlineFormatOptions* options) {
  FormatWork* w = g_work.get();
  if (!w || w->job->tree != tree || w->job->container != container) return false;
  CellRef last = LastChild(tree, container);
  return options->sliced == 2 && w->epoch == Box_InlineEpoch() &&
         W(tree, container, CONT_Y) == w->top && W(tree, container, CONT_LINE_WIDTH) == w->width &&
         last == w->lastChild && (!last || TextLengthOf(tree, last) == w->lastLength) &&
         RenewKeptFonts(tree, &w->job->g);
}

// Goes on with the kept format until it is done or the budget is spent
// (after a piece at least): 1, or 0 out of memory (the format is dropped).
int RunWork(InlineFormatOptions* options, const LineBudget& budget, const uint8_t* text,
            int32_t length, int32_t charset) {
  FormatWork& w = *g_work;
  FormatJob& job = *w.job;
  const size_t piece = static_cast<size_t>(std::max(g_workPiece, 1));
  for (;;) {
    if (w.stage == FormatWork::GATHER) {
      if (GatherSome(job.tree, &job.g, &job.cursor, piece)) {
        job.Prepare(length, charset);
        w.stage = FormatWork::BREAK;
        for (const InlineItem& it : job.g.items) w.whole = w.whole || it.kind == ITEM_FLOAT;
      }
    } else if (w.stage == FormatWork::BREAK) {
      const int32_t count = static_cast<int32_t>(job.g.items.size());
      // One line broken a piece at a time goes on from its kept scan; once
      // the items make more than one line they are broken at once.
      if (w.broken > 0 && !w.kept.state) w.whole = true;
      const int32_t to = w.whole ? count : static_cast<int32_t>(std::min<int64_t>(
                                                count, int64_t{w.broken} + static_cast<int64_t>(piece)));
      w.kept.itemsComing = count;
      job.Break(text, to, w.whole ? nullptr : &w.kept);
      w.broken = to;
      if (to == count) {
        w.kept = KeptLineScan{};
        job.StartPlacing(job.layout.lines.size());
        w.stage = FormatWork::PLACE;
      }
    } else {
      if (!job.placer->Run(budget, static_cast<int32_t>(piece))) {
        g_work.reset();
        return 0;
      }
      if (job.placer->Done()) {
        std::unique_ptr<FormatWork> done = std::move(g_work);
        return Conclude(&job, options, 1, false, false, job.Left(), job.Right());
      }
    }
    if (budget.Spent()) break;
  }
  // Paused: the driver comes back to this container in the next slice.
  RenderTree* tree = job.tree;
  const CellRef container = job.container;
  w.epoch = Box_InlineEpoch();
  w.top = W(tree, container, CONT_Y);
  w.width = W(tree, container, CONT_LINE_WIDTH);
  w.lastChild = LastChild(tree, container);
  w.lastLength = w.lastChild ? TextLengthOf(tree, w.lastChild) : 0;
  SetW(tree, Lay_CurrentLayer(tree), LAYER_PAUSED_LINES, static_cast<int32_t>(container));
  SetW(tree, container, CONT_HEIGHT, LinesBottom(tree, container));
  SetW(tree, container, CONT_FLAGS,
       W(tree, container, CONT_FLAGS) | kFormatted | (job.LinesInOrder() ? CONT_LINES_IN_ORDER : 0));
  options->extentLeft = job.resume ? std::min(job.saved.left, 0) : 0;
  options->extentRight = job.resume ? std::max(job.saved.right, 0) : 0;
  options->formatted = 1;
  return 1;
}

int FormatInline(RenderTree* tree, CellRef container, InlineFormatOptions* options) {
  const uint8_t* text = nullptr;
  int32_t length = 0, charset = 0;
  LockedText lock(tree);
  if (!lock.Lock(&text, &length, &charset)) {
    // No document: nothing to lay out (not a lack of memory).
    if (g_work && g_work->job->container == container) g_work.reset();
    if (CellRef list = Box_GetRef(tree, container, CONT_LIST)) FreeLines(tree, list);
    SetW(tree, container, CONT_HEIGHT, 0);
    SetW(tree, container, CONT_FLAGS, W(tree, container, CONT_FLAGS) | kFormatted);
    return 1;
  }
  bool sliced = options->sliced != 0;
  // With a time budget the lines placed so far are kept and the rest is
  // placed when the driver comes back (it pauses at this container).
  LineBudget budget;
  CellRef layer = Lay_CurrentLayer(tree);
  budget.limited = sliced && options->msLeft >= 0 && layer != 0;
  if (budget.limited) budget.start = Port_GetEngineTicks();
  budget.ms = options->msLeft;
  if (g_work && g_work->job->container == container) {
    if (budget.limited && WorkGoesOn(tree, container, options))
      return RunWork(options, budget, text, length, charset);
    // Something changed: the container is formatted again from its start.
    g_work.reset();
  }
  CellRef resume = ResumeItem(tree, container, sliced);
  if (resume && W(tree, container, CONT_LINE_WIDTH) >= 0 && MayGrow(tree, container) &&
      OpenLineWaits(tree, container, &tree->inlineResume, text, length)) {
    // As a break of the open line alone would leave it: nothing placed,
    // the container as tall as its committed lines.
    const InlineResume& r = tree->inlineResume;
    SetW(tree, container, CONT_HEIGHT, LinesBottom(tree, container));
    SetW(tree, container, CONT_FLAGS, W(tree, container, CONT_FLAGS) | kFormatted);
    options->extentLeft = std::min(r.left, 0);
    options->extentRight = std::max(r.right, 0);
    return 1;
  }
  InlineResume saved = tree->inlineResume;
  tree->inlineResume = InlineResume{};
  JobPtr made = NewJob(tree, container, resume, saved);
  FormatJob& job = *made;
  const size_t children = job.Begin();
  if (budget.limited && !MayGrow(tree, container) &&
      children >= 2 * static_cast<size_t>(std::max(g_workPiece, 1))) {
    // A large container whose lines are final: formatted a piece at a time,
    // across slices when the budget runs out.
    g_work = std::make_unique<FormatWork>();
    g_work->job = std::move(made);
    g_work->job->g.keepFonts = true;
    return RunWork(options, budget, text, length, charset);
  }
  Gathered& g = job.g;
  GatherSome(tree, &g, &job.cursor, SIZE_MAX);
  job.Prepare(length, charset);
  const LineOptions& o = job.o;
  const bool shrink = job.shrink;
  LineLayout& layout = job.layout;
  // While more text may come, the last line stays open: it is laid out
  // again, with what follows it, when the container grows or closes.
  const bool mayGrow = sliced && MayGrow(tree, container);
  job.Break(text, static_cast<int32_t>(g.items.size()), nullptr, mayGrow);
  size_t lines = layout.lines.size();
  bool keepOpen = mayGrow && lines > 0;
  if (keepOpen) lines--;
  job.StartPlacing(lines);
  Placer& placer = *job.placer;
  int ok = placer.Run(budget);
  const Placed& placed = placer.out;
  bool paused = ok && placed.lines < lines;
  if (paused) {
    lines = placed.lines;
    keepOpen = true;
    SetW(tree, layer, LAYER_PAUSED_LINES, static_cast<int32_t>(container));
  }
  int32_t right = job.Right();
  int32_t left = job.Left();
  if (keepOpen) {
    layout.widest = 0;
    for (size_t i = 0; i < lines; i++)
      layout.widest = std::max(layout.widest, layout.lines[i].x + layout.lines[i].width);
    right = job.Right();
  }
  if (ok && keepOpen) {
    // The open line's first item: its text goes into one fragment holding
    // the rest of its run.
    const LineOut& open = layout.lines[lines];
    CellRef item = 0;
    if (open.pieceCount > 0) {
      const LinePiece& p = layout.pieces[static_cast<size_t>(open.firstPiece)];
      const InlineItem& it = g.items[static_cast<size_t>(p.item)];
      item = g.boxes[static_cast<size_t>(p.item)];
      if (it.kind <= ITEM_SOFT_HYPHEN) {
        int32_t rest = it.start + it.length - p.start;
        item = FragmentFor(tree, g, &placer.lastFragment, p.item, p.start, rest);
        if (item) {
          SetW(tree, item, FRAG_START, p.start);
          SetW(tree, item, FRAG_LENGTH, rest);
        } else {
          ok = 0;
        }
      }
    }
    if (item) {
      InlineResume& r = tree->inlineResume;
      r.container = container;
      r.item = item;
      r.top = W(tree, container, CONT_Y);
      r.width = W(tree, container, CONT_LINE_WIDTH);
      r.right = right;
      r.left = left;
      r.wrapped = lines > 0 ? layout.lines[lines - 1].wrapped : resume ? saved.wrapped : 0;
      if (!paused && open.pieceCount > 0 && !shrink) {
        const LinePiece& first = layout.pieces[static_cast<size_t>(open.firstPiece)];
        r.openSize = OpenLineSize(g, first);
        r.lastItem = g.boxes.back();
        r.lastLength = TextLengthOf(tree, r.lastItem);
        bool unbreakable = r.openSize >= kLongOpenLine && BreaksByDefault(o);
        for (size_t i = static_cast<size_t>(first.item); unbreakable && i < g.items.size(); i++) {
          const InlineItem& it = g.items[i];
          unbreakable = UnbreakableItem(it, i == static_cast<size_t>(first.item) ? first.start
                                                                               : it.start,
                                        text, length);
        }
        r.unbreakable = unbreakable ? 1 : 0;
      }
    }
  }
  return Conclude(&job, options, ok, paused, keepOpen, left, right);
}

int MeasureInline(RenderTree* tree, CellRef container, int32_t* narrowest, int32_t* minimum,
                  int32_t* maximum, int32_t* total) {
  const uint8_t* text = nullptr;
  int32_t length = 0, charset = 0;
  LockedText lock(tree);
  if (!lock.Lock(&text, &length, &charset)) return 0;
  Gathered g;
  Gather(tree, container, 0, &g, true);
  ClampRuns(&g, length);
  bool shrink = false;
  uint8_t align = ALIGN_LEFT;
  LineOptions o = OptionsOf(tree, container, charset, &shrink, &align);
  InlineMeasure m = Lay_MeasureInline(text, g.items.data(), static_cast<int32_t>(g.items.size()), o);
  if (narrowest) *narrowest = g.emSize > 0 ? std::min(m.minimum, g.emSize) : m.minimum;
  if (minimum) *minimum = m.minimum;
  if (maximum) *maximum = m.maximum;
  if (total) *total = m.total;
  return 1;
}

}  // namespace

// The item lists, lines and fonts of a container live on the C++ heap: when
// it runs out the container is left unformatted and the answer is 0, as for
// the engine heap, never an exception into the layout driver.
int Lay_FormatInlineContainer(RenderTree* tree, CellRef container, InlineFormatOptions* options) {
  options->extentLeft = options->extentRight = 0;
  options->overflowLeft = options->overflowRight = 0;
  options->overhangTop = options->overhangBottom = 0;
  if (!g_source || !g_source->lockText) return 0;
  InlineResume saved = tree->inlineResume;
  try {
    return FormatInline(tree, container, options);
  } catch (const std::bad_alloc&) {
    g_work.reset();
    tree->inlineResume = saved;
    return 0;
  }
}

int Lay_IsLineContainerOpen(const RenderTree* tree, CellRef container) {
  return container && tree->inlineResume.container == container ? 1 : 0;
}

int Lay_MeasureInlineContainer(RenderTree* tree, CellRef container, int32_t* narrowest,
                               int32_t* minimum, int32_t* maximum, int32_t* total) {
  if (!g_source || !g_source->lockText) return 0;
  try {
    return MeasureInline(tree, container, narrowest, minimum, maximum, total);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

size_t Lay_LineFormatScratchBytes() {
  return g_spare.bytes + lay::Lay_LineScratchBytes();
}

void Lay_FreeLineFormatScratch() {
  g_spare = SpareLists{};
  lay::Lay_FreeLineScratch();
}

void Lay_SetLineFormatPiece(int32_t items) {
  g_workPiece = items > 0 ? items : 8192;
  g_work.reset();
}

namespace {

// A selection point inside the changed text keeps its place in it.
void MoveSelectionPoint(SelectionBoundary* point, CellRef text_record, int32_t offset,
                        int32_t length, int32_t change) {
  if (point->record != text_record) return;
  const int64_t moved = int64_t{point->offset} + change;
  point->offset = static_cast<int32_t>(std::clamp<int64_t>(moved, offset, int64_t{offset} + length));
}

}  // namespace

int Lay_TextRunChanged(RenderTree* tree, CellRef text_record, int32_t offset, int32_t length,
                       int32_t change) {
  if (!text_record || Kind(tree, text_record) != BOX_KIND_TEXT_RECORD) return 0;
  const CellRef run = Box_GetRef(tree, text_record, 1);
  if (!run || Kind(tree, run) != BOX_KIND_TEXT_RUN) return 0;
  SetW(tree, run, RUN_START, offset);
  SetW(tree, run, RUN_LENGTH, length);
  // Fragments point into the text until the lines are formatted again:
  // they follow it and never reach past its end.
  const int64_t end = int64_t{offset} + length;
  int32_t top = INT32_MAX;
  for (CellRef f = FirstChild(tree, run); f; f = Links(tree, f)->next) {
    if (Kind(tree, f) != BOX_KIND_TEXT_DATA) continue;
    const int64_t start = std::clamp<int64_t>(int64_t{W(tree, f, FRAG_START)} + change, offset, end);
    const int64_t stop = std::min<int64_t>(start + std::max(W(tree, f, FRAG_LENGTH), 0), end);
    SetW(tree, f, FRAG_START, static_cast<int32_t>(start));
    SetW(tree, f, FRAG_LENGTH, static_cast<int32_t>(stop - start));
    const int32_t y = W(tree, f, FRAG_Y);
    if (y != BOX_LOWEST && y < top) top = y;
  }
  MoveSelectionPoint(&tree->selection.start, text_record, offset, length, change);
  MoveSelectionPoint(&tree->selection.end, text_record, offset, length, change);
  // A container's format kept between slices read the old text.
  Box_NoteTextChange();
  int32_t x = 0, y = top;
  if (top != INT32_MAX) Lay_AddAncestorOffsets(tree, run, &x, &y);
  Lay_MarkDirtyFrom(tree, run, y);
  return 1;
}

void Lay_InstallLineFormatting(const InlineTextSource* source) {
  static const LayoutFormatters kFormatters = {Lay_FormatInlineContainer};
  g_work.reset();
  g_source = source;
  Lay_InstallFormatters(source ? &kFormatters : nullptr);
}

CellRef Lay_NextLineItem(const RenderTree* tree, CellRef item) {
  const TreeStore* store = &tree->store;
  CellRef next = Coll_TreeLinks(store, item)->next;
  if (!next) {
    const CellRef parent = Coll_TreeLinks(store, item)->parent;
    if (parent && Box_Kind(tree, parent) == BOX_KIND_TEXT_RUN)
      next = Coll_TreeLinks(store, parent)->next;
  }
  while (next && Box_Kind(tree, next) == BOX_KIND_TEXT_RUN) {
    const CellRef first = Coll_TreeLinks(store, next)->first_child;
    if (first) return first;
    next = Coll_TreeLinks(store, next)->next;
  }
  return next;
}
