// Box style assignment. Every operation reads the element's computed block
// into group buffers first and stores them after the reader is closed: the
// reader's addresses do not survive the allocations that storing a group or
// an image use may make.
#include "style/layout/box_style.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "base/random.h"

#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "style/computed/computed_style.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_getters.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"

namespace {

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}

// A reader of an element's computed block, over a copy of the reference.
class Computed {
 public:
  Computed(RenderTree* tree, CellRef element)
      : ref_(element ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0),
        open_(tree->declarations != nullptr) {
    if (open_) Css_DeclIterBegin(&iter_, &ref_, tree->declarations);
  }
  ~Computed() { Close(); }
  Computed(const Computed&) = delete;
  Computed& operator=(const Computed&) = delete;
  bool ok() const { return open_; }
  const DeclIterator* it() const { return &iter_; }
  CellRef block() const { return ref_; }
  void Close() {
    if (open_) Css_DeclIterEnd(&iter_);
    open_ = false;
  }

 private:
  CellRef ref_;
  bool open_;
  DeclIterator iter_ = {};
};

int32_t VisibilityOf(RenderTree* tree, CellRef element) {
  const LayoutSettings* s = tree->settings;
  if (!s || !s->visibilityReader) return CSS_KW_VISIBLE;
  return s->visibilityReader(tree, Box_GetRef(tree, element, ELEM_STYLE_SECOND), s);
}

// Background words shared by groups 1, 3 and 5, without the image.
void ReadBackground(const DeclIterator* it, int32_t* v) {
  uint8_t unit_x = 0, unit_y = 0;
  v[SB_ATTACHMENT] = Css_GetBackgroundAttachment(it);
  v[SB_POS_X] = Css_GetBackgroundPosition(it, 0, &unit_x);
  v[SB_POS_Y] = Css_GetBackgroundPosition(it, 1, &unit_y);
  v[SB_UNIT_X] = unit_x;
  v[SB_UNIT_Y] = unit_y;
  v[SB_REPEAT] = Css_GetBackgroundRepeat(it);
  v[SB_COLOR] = static_cast<int32_t>(Css_GetBackgroundColor(it));
}

void ReadBorders(const DeclIterator* it, int32_t* v) {
  uint32_t colors[4];
  uint8_t styles[4];
  Css_GetBorderColors(it, colors);
  Css_GetBorderStyles(it, styles);
  for (int side = 0; side < 4; ++side) {
    v[SB_BORDER_COLOR + side] = static_cast<int32_t>(colors[side]);
    v[SB_BORDER_STYLE + side] = styles[side];
  }
}

// Line height in px from the computed block and the font's em size.
int32_t LineHeight(const DeclIterator* it, int32_t em_size) {
  int32_t absolute = -1, percent = -1;
  Css_GetLineHeight(it, &absolute, &percent);
  if (absolute >= 0) return absolute;
  return static_cast<int32_t>(static_cast<int64_t>(percent) * em_size / 100);
}

// Font fields of a text style: font, em size, ascent, descent.
void ReadFont(RenderTree* tree, const DeclIterator* it, int32_t* v, bool with_ascent) {
  LayFontMetrics font;
  Lay_FontMetrics(tree, it->font, &font);
  v[S2_FONT] = font.id;
  v[S2_SIZE] = font.emSize;
  if (with_ascent) v[S2_ASCENT] = font.ascent;
  v[S2_DESCENT] = font.descent;
}

// A text style's font fields, with the ascent, and the line height they give.
void ReadFontAndLineHeight(RenderTree* tree, const DeclIterator* it, int32_t* v) {
  ReadFont(tree, it, v, true);
  v[S2_LINE_HEIGHT] = LineHeight(it, v[S2_SIZE]);
}

void ReadBorderWidths(const DeclIterator* it, int32_t* v, int first) {
  int32_t widths[4];
  Css_GetBorderWidths(it, widths);
  for (int side = 0; side < 4; ++side) v[first + side] = widths[side];
}

CellRef ParentElement(const RenderTree* tree, CellRef element) {
  CellRef parent = Links(tree, element)->parent;
  return parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT ? parent : 0;
}

int PositioningOff(RenderTree* tree, const LayoutHooks* hooks) {
  return hooks && hooks->positioningOff ? hooks->positioningOff(tree) : 0;
}

// A computed block and what the visibility reader reads besides it, for
// styles read from the block alone and kept while a build step runs. The
// block is the same while the element it was last read for still names it
// and no element was freed or given other declarations since (elements hold
// counted references to their blocks, and each such change moves the
// element epoch): it was never freed and another made at its reference.
struct BlockKey {
  uint32_t step = 0;  // Lay_StyleSharingStep when kept; 0 nothing kept
  RenderTree* tree = nullptr;
  uint64_t epoch = 0;   // Box_ElementEpoch when kept
  CellRef element = 0;  // the last element that took it
  CellRef block = 0;    // its computed declarations
  const LayoutSettings* settings = nullptr;
  LayoutStyleReader reader = nullptr;
  const LayoutHooks* hooks = nullptr;
  int positioning_off = 0;

  static BlockKey Of(RenderTree* tree, uint32_t step, CellRef element, CellRef block) {
    const LayoutSettings* s = tree->settings;
    const LayoutHooks* hooks = Box_LayoutHooks();
    return BlockKey{step,  tree, Box_ElementEpoch(), element, block, s,
                    s ? s->visibilityReader : nullptr, hooks, PositioningOff(tree, hooks)};
  }
  // The epoch is compared before the element is read: a changed epoch may
  // mean the element is gone.
  bool Holds(RenderTree* t, uint32_t now, CellRef b) const {
    // Without a declaration store nothing is computed, kept or not.
    if (!now || !b || !t->declarations || step != now || tree != t || block != b ||
        epoch != Box_ElementEpoch() ||
        Box_GetRef(t, element, ELEM_STYLE_SECOND) != b)
      return false;
    const LayoutSettings* s = t->settings;
    const LayoutHooks* h = Box_LayoutHooks();
    return settings == s && reader == (s ? s->visibilityReader : nullptr) && hooks == h &&
           positioning_off == PositioningOff(t, h);
  }
};

// Styles kept for a few blocks at once: a table row's cells alternate
// between some (an aligned cell between plain ones), as do a list's terms
// and descriptions. A block has at most one entry; other blocks take the
// entries in turn.
template <typename Answer>
struct BlockMemo {
  struct Entry {
    BlockKey key;
    Answer answer;
  };
  static constexpr int kEntries = 4;
  Entry entries[kEntries];
  int next = 0;

  // The entry kept for `block` in this step, taken over by `element`; null
  // when there is none.
  const Answer* Find(RenderTree* tree, uint32_t step, CellRef element, CellRef block) {
    for (Entry& entry : entries) {
      if (entry.key.block != block) continue;
      if (!entry.key.Holds(tree, step, block)) return nullptr;
      entry.key.element = element;
      return &entry.answer;
    }
    return nullptr;
  }
  void Keep(RenderTree* tree, uint32_t step, CellRef element, CellRef block,
            const Answer& answer) {
    if (!step || !block) return;
    Entry* entry = nullptr;
    for (Entry& e : entries) {
      if (e.key.block == block) entry = &e;
    }
    if (!entry) {
      entry = &entries[next];
      next = (next + 1) % kEntries;
    }
    entry->key = BlockKey::Of(tree, step, element, block);
    entry->answer = answer;
  }
};

// The mark an inline mark hangs under: its parent box when that is a mark.
CellRef EnclosingMark(const RenderTree* tree, CellRef mark) {
  CellRef parent = Links(tree, mark)->parent;
  return parent && Box_Kind(tree, parent) == BOX_KIND_FLOW ? parent : 0;
}

// The paint group of a mark that draws no background or border of its own
// (a block's end mark, a list marker's): decoration colours from the bits.
void EndMarkPaint(uint32_t bits, uint32_t color, int32_t visibility, int32_t* p) {
  p[SB_ATTACHMENT] = CSS_KW_SCROLL;
  p[SB_IMAGE] = 0;
  p[SB_POS_X] = p[SB_POS_Y] = 0;
  p[SB_UNIT_X] = p[SB_UNIT_Y] = CSS_UNIT_PX;
  p[SB_REPEAT] = CSS_KW_REPEAT;
  p[SB_COLOR] = STYLE_COLOR_NONE;
  for (int side = 0; side < 4; ++side) {
    p[SB_BORDER_COLOR + side] = 0;
    p[SB_BORDER_STYLE + side] = CSS_KW_NONE;
  }
  p[S3_OVERLINE] = (bits & DECO_OVERLINE) ? static_cast<int32_t>(color) : STYLE_COLOR_NONE;
  p[S3_LINE_THROUGH] = (bits & DECO_LINE_THROUGH) ? static_cast<int32_t>(color) : STYLE_COLOR_NONE;
  p[S3_VISIBILITY] = visibility;
}

// What a new block box's geometry and paint groups take from its element's
// computed block alone (the paint without its image use).
struct BlockGroupsAnswer {
  StyleRecord geometry, paint;
  StrAtom image = nullptr;
  int32_t visibility = 0;
};
// One for blocks in flow, one for positioned ones.
thread_local BlockMemo<BlockGroupsAnswer> g_block_groups_memos[2];

// Block geometry and paint groups (0 and 1) of a block box.
int StyleBlockGroups(RenderTree* tree, CellRef element, CellRef block, bool positioned) {
  // A block with default groups (a new one) starts from what every such
  // block does: its groups are then a function of the element's block.
  const bool fresh =
      Box_GetRef(tree, block, BLOCK_STYLE0) == 0 && Box_GetRef(tree, block, BLOCK_STYLE1) == 0;
  const uint32_t step = fresh ? Lay_StyleSharingStep(tree) : 0;
  const CellRef declarations = element ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0;
  BlockMemo<BlockGroupsAnswer>& memo = g_block_groups_memos[positioned ? 1 : 0];
  BlockGroupsAnswer style;
  if (const BlockGroupsAnswer* kept = memo.Find(tree, step, element, declarations)) {
    style = *kept;
  } else {
    Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &style.geometry);
    Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &style.paint);
    {
      Computed c(tree, element);
      if (!c.ok()) return 0;
      const DeclIterator* it = c.it();
      int32_t* g = style.geometry.value;
      ReadBorderWidths(it, g, S0_BORDER_TOP);
      g[S0_CLEAR] = positioned ? static_cast<int32_t>(CSS_KW_NONE) : Css_GetClear(it);
      g[S0_TEXT_ALIGN] = Css_GetTextAlign(it);
      g[S0_WHITE_SPACE] = Css_GetWhiteSpace(it);
      int32_t* p = style.paint.value;
      ReadBackground(it, p);
      ReadBorders(it, p);
      for (int i = 0; i < 4; ++i) p[S1_CLEARED + i] = 0;
      p[S1_OVERFLOW] = Css_GetOverflow(it);
      style.image = Css_GetBackgroundImage(it);
    }
    style.visibility = VisibilityOf(tree, element);
    memo.Keep(tree, step, element, declarations, style);
  }
  StyleRecord& geometry = style.geometry;
  StyleRecord& paint = style.paint;
  const StrAtom image = style.image;
  uint32_t state = static_cast<uint32_t>(Box_GetI32(tree, block, BLOCK_FLAGS));
  if (paint.value[S1_OVERFLOW] != CSS_KW_VISIBLE && !(state & BLOCK_NEVER_CLIPS)) {
    state |= BLOCK_CLIPS;
  } else {
    state &= ~BLOCK_CLIPS;
  }
  Box_SetI32(tree, block, BLOCK_FLAGS, static_cast<int32_t>(state));
  paint.value[S1_VISIBILITY] = style.visibility;
  if (!Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &geometry)) return 0;
  CellRef use = static_cast<CellRef>(paint.value[SB_IMAGE]);
  if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_BACKGROUND, &use) != 0) return 0;
  paint.value[SB_IMAGE] = static_cast<int32_t>(use);
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &paint);
}

}  // namespace

int Lay_UpdateBackgroundImage(RenderTree* tree, CellRef element, const DeclIterator* iter,
                              CellRef* image_use) {
  return Lay_UpdateImageUse(tree, element, Css_GetBackgroundImage(iter), LAY_IMAGE_BACKGROUND,
                            image_use);
}

int Lay_StyleBlockBox(RenderTree* tree, CellRef element) {
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return 1;
  if (!StyleBlockGroups(tree, element, block, false)) return 0;
  // A list item restyled in place takes its marker along (while its boxes
  // are built the marker comes after the block and is styled then).
  if (Doc_NodeByte8(&tree->store, element) != LC_LIST_ITEM) return 1;
  CellRef marker = Lay_ListItemMarker(tree, element);
  return marker ? Lay_StyleListItemMarker(tree, element, Box_GetRef(tree, marker, 1)) : 1;
}

int Lay_StylePositionedBlock(RenderTree* tree, CellRef element) {
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return 1;
  return StyleBlockGroups(tree, element, block, true);
}

int Lay_AssignRootBlockStyle(RenderTree* tree, CellRef block) {
  CellRef element = Box_GetRef(tree, block, BLOCK_ELEMENT);
  for (int word = BLOCK_MARGIN_TOP; word <= BLOCK_MARGIN_LEFT; ++word)
    Box_SetI32(tree, block, word, 0);
  int32_t width = 0, height = 0;
  Lay_ViewportSize(tree, &width, &height);
  Box_SetI32(tree, block, BLOCK_GIVEN_WIDTH, width);
  StyleRecord paint;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &paint);
  StrAtom image = nullptr;
  bool relative = (Box_GetI32(tree, block, BLOCK_FLAGS) & BLOCK_RELATIVE) != 0;
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    const DeclIterator* it = c.it();
    image = Css_GetBackgroundImage(it);
    int32_t* p = paint.value;
    ReadBackground(it, p);
    ReadBorders(it, p);
    for (int i = 0; i < 4; ++i) p[S1_CLEARED + i] = 0;
    // A relatively positioned root keeps its offsets where every block's
    // are read.
    p[lay::S1_RELATIVE_LEFT] = 0;
    p[lay::S1_RELATIVE_TOP] = 0;
    if (relative) {
      uint8_t unit = 0;
      p[lay::S1_RELATIVE_LEFT] = Css_GetLeft(it, &unit);
      p[lay::S1_RELATIVE_TOP] = Css_GetTop(it, &unit);
    }
    p[S1_OVERFLOW] = Css_GetOverflow(it);
  }
  CellRef use = static_cast<CellRef>(paint.value[SB_IMAGE]);
  if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_BACKGROUND, &use) != 0) return 0;
  paint.value[SB_IMAGE] = static_cast<int32_t>(use);
  paint.value[S1_VISIBILITY] = VisibilityOf(tree, element);
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &paint);
}

int Lay_StyleReplacedWrapper(RenderTree* tree, CellRef element, CellRef block) {
  Box_SetI32(tree, block, BLOCK_GIVEN_WIDTH, -1);
  Box_SetI32(tree, block, BLOCK_FLAGS,
             Box_GetI32(tree, block, BLOCK_FLAGS) |
                 static_cast<int32_t>(BLOCK_CONTENT_SIZED | BLOCK_REPLACED_SIZED));
  for (int word = BLOCK_MARGIN_TOP; word <= BLOCK_MARGIN_LEFT; ++word)
    Box_SetI32(tree, block, word, 0);
  StyleRecord geometry = *Box_DefaultStyle(0);
  StyleRecord paint;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &paint);
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    geometry.value[S0_CLEAR] = Css_GetClear(c.it());
  }
  paint.value[S1_VISIBILITY] = VisibilityOf(tree, element);
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &geometry) &&
         Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &paint);
}

namespace {

// The decorations an element and its ancestors give the text below them:
// the bits of all of them (blink ends at a floating or positioned table,
// for it and everything above), and the colour of the nearest underlining
// one.
struct AncestorDecoration {
  uint32_t bits = 0;
  int32_t underline = STYLE_COLOR_NONE;
};

// Answers of DecorationOfAncestors, so that each element's chain is read
// once however deep the document is: kept per element while its computed
// declarations, layout class and parent stay and no element changed since.
struct KeptDecoration {
  const RenderTree* tree = nullptr;
  CellRef element = 0;
  CellRef declarations = 0;
  CellRef parent = 0;
  uint8_t layoutClass = 0;
  uint64_t epoch = 0;
  AncestorDecoration answer;
};
constexpr size_t kKeptDecorations = 1024;
// Made when a thread first formats: as a thread's own array (40 KB, not
// zero) it was copied into every thread the program starts, most of which
// never format. Short of memory, one slot serves (answers are only kept).
thread_local std::unique_ptr<KeptDecoration[]> g_kept_decorations;
thread_local KeptDecoration g_kept_decoration_spare;

KeptDecoration* KeptSlot(CellRef element) {
  if (!g_kept_decorations) {
    g_kept_decorations.reset(new (std::nothrow) KeptDecoration[kKeptDecorations]);
    if (!g_kept_decorations) return &g_kept_decoration_spare;
  }
  return &g_kept_decorations[(element * 2654435761u) % kKeptDecorations];
}

bool KeptFresh(const RenderTree* tree, CellRef element, const KeptDecoration& kept) {
  return kept.tree == tree && kept.element == element && kept.epoch == Box_ElementEpoch() &&
         kept.declarations == Box_GetRef(tree, element, ELEM_STYLE_SECOND) &&
         kept.parent == Links(tree, element)->parent &&
         kept.layoutClass == Doc_NodeByte8(&tree->store, element);
}

// The chain of `element` (0: none): climbs to the nearest element whose
// chain is kept, then folds the elements below it in, keeping each.
bool DecorationOfAncestors(RenderTree* tree, CellRef element, AncestorDecoration* out) {
  *out = AncestorDecoration{};
  std::vector<CellRef> open;
  CellRef at = element;
  for (; at; at = ParentElement(tree, at)) {
    const KeptDecoration& kept = *KeptSlot(at);
    if (KeptFresh(tree, at, kept)) {
      *out = kept.answer;
      break;
    }
    // The chain's elements are kept on the heap: lack of memory there is
    // an answer of false, like a computation that fails.
    try {
      open.push_back(at);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const uint64_t epoch = Box_ElementEpoch();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    CellRef record = *it;
    uint8_t layout_class = Doc_NodeByte8(&tree->store, record);
    uint32_t d, color;
    {
      Computed c(tree, record);
      if (!c.ok()) return false;
      d = Css_GetTextDecoration(c.it());
      color = Css_GetColor(c.it());
    }
    if (d & DECO_UNDERLINE) out->underline = static_cast<int32_t>(color);
    out->bits |= d;
    if (layout_class == LC_TABLE_FLOAT || layout_class == LC_TABLE_POSITIONED)
      out->bits &= ~static_cast<uint32_t>(DECO_BLINK);
    KeptDecoration* kept = KeptSlot(record);
    kept->tree = tree;
    kept->element = record;
    kept->declarations = Box_GetRef(tree, record, ELEM_STYLE_SECOND);
    kept->parent = Links(tree, record)->parent;
    kept->layoutClass = layout_class;
    kept->epoch = epoch;
    kept->answer = *out;
  }
  return true;
}

}  // namespace

namespace {

// What a new block's mark takes from its element's computed block alone.
struct BlockTextAnswer {
  StyleRecord text;
  uint32_t color = 0, bits = 0;
  int32_t visibility = 0;
};
thread_local BlockMemo<BlockTextAnswer> g_block_text_memo;

}  // namespace

int Lay_AssignBlockTextStyle(RenderTree* tree, CellRef block) {
  CellRef mark = Box_GetRef(tree, block, BLOCK_FLOW);
  CellRef element = Box_GetRef(tree, block, BLOCK_ELEMENT);
  if (!mark || !element) return 1;
  // A mark with default groups (a new one) starts from what every such mark
  // does: what it reads is then a function of the element's block alone.
  const bool fresh =
      Box_GetRef(tree, mark, FLOW_STYLE2) == 0 && Box_GetRef(tree, mark, FLOW_STYLE3) == 0;
  const uint32_t step = fresh ? Lay_StyleSharingStep(tree) : 0;
  const CellRef declarations = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  BlockTextAnswer own;
  StyleRecord paint;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE3, 3, &paint);
  if (const BlockTextAnswer* kept = g_block_text_memo.Find(tree, step, element, declarations)) {
    own = *kept;
  } else {
    Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &own.text);
    {
      Computed c(tree, element);
      if (!c.ok()) return 0;
      const DeclIterator* it = c.it();
      int32_t* t = own.text.value;
      ReadFontAndLineHeight(tree, it, t);
      t[S2_BASELINE] = -((t[S2_LINE_HEIGHT] - t[S2_SIZE]) / 2) - t[S2_ASCENT];
      own.color = Css_GetColor(it);
      own.bits = Css_GetTextDecoration(it);
    }
    own.visibility = VisibilityOf(tree, element);
    g_block_text_memo.Keep(tree, step, element, declarations, own);
  }
  StyleRecord& text = own.text;
  const uint32_t color = own.color;
  uint32_t bits = own.bits;
  int32_t underline = (bits & DECO_UNDERLINE) ? static_cast<int32_t>(color) : STYLE_COLOR_NONE;
  // Decorations of the ancestors: the nearest underlining one gives the
  // underline colour; blink stops at a floating or positioned table.
  uint32_t mask = ~0u;
  if (tree->settings && (tree->settings->flags & LAYOUT_FOCUS_NOT_INHERITED) &&
      (bits & DECO_FOCUS))
    mask &= ~(DECO_FOCUS | DECO_FOCUSED_LINK);
  AncestorDecoration above;
  if (!DecorationOfAncestors(tree, ParentElement(tree, element), &above)) return 0;
  if (underline == STYLE_COLOR_NONE) underline = above.underline;
  bits |= above.bits & mask;
  Box_SetI32(tree, mark, MARK_COLOR, static_cast<int32_t>(color));
  Box_SetI32(tree, mark, MARK_UNDERLINE, underline);
  Box_SetI32(tree, mark, MARK_DECORATION, static_cast<int32_t>(bits));
  EndMarkPaint(bits, color, own.visibility, paint.value);
  return Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text) &&
         Lay_SetStyleGroup(tree, mark, FLOW_STYLE3, &paint);
}

namespace {

// What a new mark takes from its computed block alone, kept for the next
// elements of an equal block while a build step runs: a run of alike inline
// elements (the words of a paragraph's links, a chain of unclosed ones)
// reads the same twenty declarations for each.
struct MarkAnswer {
  StyleRecord text, paint;
  uint32_t color = 0, own = 0;
  StrAtom image = nullptr;
  int32_t visibility = 0;
};
// One for each kind of mark: atomic content or not, with edges or not.
thread_local BlockMemo<MarkAnswer> g_mark_memos[4];

// The inline groups of a mark (inline elements and atomic content): own
// colour and bits come from the element, the rest from the enclosing mark.
int StyleMark(RenderTree* tree, CellRef element, CellRef mark, bool atomic, bool edges) {
  CellRef enclosing = EnclosingMark(tree, mark);
  // A mark with default groups (a new one) starts from what every such mark
  // does: its groups are then a function of its block alone.
  const bool fresh =
      Box_GetRef(tree, mark, FLOW_STYLE2) == 0 && Box_GetRef(tree, mark, FLOW_STYLE3) == 0;
  const uint32_t step = fresh ? Lay_StyleSharingStep(tree) : 0;
  BlockMemo<MarkAnswer>& memo = g_mark_memos[(atomic ? 2 : 0) + (edges ? 1 : 0)];
  if (!tree->declarations) return 0;
  const CellRef declarations = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  // The kept style needs no reader of the block.
  const MarkAnswer* kept = memo.Find(tree, step, element, declarations);
  MarkAnswer read;
  if (!kept) {
    MarkAnswer& style = read;
    {
      Computed c(tree, element);
      if (!c.ok()) return 0;
      const DeclIterator* it = c.it();
      Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &style.text);
      Lay_GetStyleGroup(tree, mark, FLOW_STYLE3, 3, &style.paint);
      int32_t* t = style.text.value;
      ReadFont(tree, it, t, !atomic);
      if (atomic) {
        t[S2_DESCENT] = 0;
        t[S2_FIXED_WIDTH] = t[S2_FIXED_HEIGHT] = -1;
      } else {
        t[S2_LINE_HEIGHT] = LineHeight(it, t[S2_SIZE]);
        int32_t length = 0;
        uint8_t unit = 0;
        t[S2_VALIGN] = Css_GetVerticalAlign(it, &length, &unit);
        if (unit == CSS_UNIT_PERCENT)
          length = static_cast<int32_t>(static_cast<int64_t>(length) * t[S2_LINE_HEIGHT] / 100);
        t[S2_VALIGN_LENGTH] = length;
      }
      // Atomic content (an image, an inline frame, a plug-in object) keeps
      // its margins and paddings too: its line item is sized and drawn with
      // them (hspace and vspace are margins).
      if (edges) {
        int32_t sides[4];
        Lay_GetFixedSides(it, sides, CSS_PROP_MARGIN_TOP);
        for (int i = 0; i < 4; ++i) t[S2_MARGIN_TOP + i] = sides[i];
        Lay_GetFixedSides(it, sides, CSS_PROP_PADDING_TOP);
        for (int i = 0; i < 4; ++i) t[S2_PADDING_TOP + i] = sides[i];
      }
      ReadBorderWidths(it, t, S2_BORDER_TOP);
      t[S2_LETTER_SPACING] = t[S2_WORD_SPACING] = 0;
      t[S2_DIRECTION] = Css_GetDirection(it);
      t[S2_UNICODE_BIDI] = Css_GetUnicodeBidi(it);
      style.color = Css_GetColor(it);
      style.own = atomic ? 0 : Css_GetTextDecoration(it);
      int32_t* p = style.paint.value;
      ReadBackground(it, p);
      ReadBorders(it, p);
      style.image = Css_GetBackgroundImage(it);
    }
    // Read with the block's reader closed, as every other reader here.
    style.visibility = VisibilityOf(tree, element);
    memo.Keep(tree, step, element, declarations, style);
    kept = &read;
  }
  StyleRecord text = kept->text;
  StyleRecord paint = kept->paint;
  const uint32_t color = kept->color, own = kept->own;
  const StrAtom image = kept->image;
  const int32_t visibility = kept->visibility;
  uint32_t enclosing_bits =
      enclosing ? static_cast<uint32_t>(Box_GetI32(tree, enclosing, MARK_DECORATION)) : 0;
  int32_t underline = STYLE_COLOR_NONE;
  if (!atomic) {
    underline = (own & DECO_UNDERLINE) ? static_cast<int32_t>(color)
                : enclosing                ? Box_GetI32(tree, enclosing, MARK_UNDERLINE)
                                           : STYLE_COLOR_NONE;
  }
  Box_SetI32(tree, mark, MARK_COLOR, static_cast<int32_t>(color));
  Box_SetI32(tree, mark, MARK_UNDERLINE, underline);
  Box_SetI32(tree, mark, MARK_DECORATION, static_cast<int32_t>(own | enclosing_bits));
  int32_t* p = paint.value;
  if (atomic) {
    p[S3_OVERLINE] = p[S3_LINE_THROUGH] = STYLE_COLOR_NONE;
  } else {
    const int32_t* above = enclosing ? Box_GetStyle3(tree, enclosing)->value : nullptr;
    p[S3_OVERLINE] = (own & DECO_OVERLINE) ? static_cast<int32_t>(color)
                     : above               ? above[S3_OVERLINE]
                                           : STYLE_COLOR_NONE;
    p[S3_LINE_THROUGH] = (own & DECO_LINE_THROUGH) ? static_cast<int32_t>(color)
                         : above                   ? above[S3_LINE_THROUGH]
                                                   : STYLE_COLOR_NONE;
  }
  p[S3_VISIBILITY] = visibility;
  if (!Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text)) return 0;
  CellRef use = static_cast<CellRef>(paint.value[SB_IMAGE]);
  if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_BACKGROUND, &use) != 0) return 0;
  paint.value[SB_IMAGE] = static_cast<int32_t>(use);
  return Lay_SetStyleGroup(tree, mark, FLOW_STYLE3, &paint);
}

}  // namespace

int Lay_StyleInlineBox(RenderTree* tree, CellRef element) {
  CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!mark || Box_Kind(tree, mark) != BOX_KIND_FLOW) return 1;
  return StyleMark(tree, element, mark, false, true);
}

int Lay_StyleAtomicMark(RenderTree* tree, CellRef element, uint32_t kind) {
  CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!mark || Box_Kind(tree, mark) != BOX_KIND_FLOW) return 1;
  // A form control's box keeps the size its native control gives it.
  if (!StyleMark(tree, element, mark, true, kind != LAY_KIND_FORM_CONTROL)) return 0;
  CellRef content = Box_GetRef(tree, mark, FLOW_SHOWN);
  if (kind != BOX_KIND_INLINE_OBJECT || !content ||
      Box_Kind(tree, content) != BOX_KIND_INLINE_OBJECT)
    return 1;
  // The image's flags: whether its size is known, and whether the element
  // declares both sizes (not looked at while the image is still loading).
  CellRef use = Box_GetRef(tree, content, 11);
  const LayoutServices* services = Lay_BoxServices();
  int loading = 0;
  int known = use && services && services->imageKnowsSize
                  ? services->imageKnowsSize(tree, use, &loading)
                  : 0;
  int declared = 0;
  if (!loading) {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    uint8_t unit = 0;
    declared = Css_GetWidth(c.it(), &unit) >= 0 && Css_GetHeight(c.it(), &unit) >= 0;
  }
  uint32_t flags = static_cast<uint32_t>(Box_GetI32(tree, content, IMAGE_FLAGS)) &
                   ~(IMAGE_SIZE_DECLARED | IMAGE_SIZE_KNOWN);
  if (known) flags |= IMAGE_SIZE_KNOWN;
  if (declared) flags |= IMAGE_SIZE_DECLARED;
  Box_SetI32(tree, content, IMAGE_FLAGS, static_cast<int32_t>(flags));
  return 1;
}

int Lay_StyleListItemMarker(RenderTree* tree, CellRef element, CellRef mark) {
  if (!mark || Box_Kind(tree, mark) != BOX_KIND_FLOW) return 1;
  CellRef marker = Box_GetRef(tree, mark, FLOW_SHOWN);
  if (!marker) return 1;
  const uint32_t kind = Box_Kind(tree, marker);
  if (kind != BOX_KIND_MARKER && kind != BOX_KIND_IMAGE_MARKER) return 1;
  CellRef enclosing = EnclosingMark(tree, mark);
  StyleRecord text, paint;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &text);
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE3, 3, &paint);
  uint32_t color, own;
  int32_t type, position;
  StrAtom image;
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    const DeclIterator* it = c.it();
    int32_t* t = text.value;
    ReadFontAndLineHeight(tree, it, t);
    color = Css_GetColor(it);
    own = Css_GetTextDecoration(it);
    type = Css_GetListStyleType(it);
    position = Css_GetListStylePosition(it);
    image = Css_GetListStyleImage(it);
  }
  Box_SetI32(tree, marker, LAY_MARKER_STYLE,
             static_cast<int32_t>(static_cast<uint32_t>(type & 0xFFFF) |
                                  (static_cast<uint32_t>(position & 0xFFFF) << 16)));
  if (kind == BOX_KIND_IMAGE_MARKER) {
    // A use of another image (or none asked for now) is given up; a new
    // image gets a use the element owns. Without one the type is drawn.
    CellRef use = Box_GetRef(tree, marker, LAY_MARKER_IMAGE);
    if (use && !Lay_ImageUseHasUrl(tree, use, image)) {
      Lay_SetImageUseOwner(tree, use, 0);
      use = 0;
    }
    if (!use && image) {
      if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_LIST, &use) != 0) use = 0;
      if (use) Lay_SetImageUseOwner(tree, use, element);
    }
    Box_SetRef(tree, marker, LAY_MARKER_IMAGE, use);
  }
  int32_t* t = text.value;
  // The font must be stored before the marker text is measured in it.
  if (!Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text)) return 0;
  int32_t ascent = 0, descent = 0;
  Lay_SizeListMarker(tree, marker, &ascent, &descent);
  // The marker's line holds both its text and the marker.
  t[S2_VALIGN_LENGTH] = ascent;
  t[S2_ASCENT] = std::max(t[S2_ASCENT], ascent);
  t[S2_DESCENT] = std::max(t[S2_DESCENT], descent);
  t[S2_LINE_HEIGHT] = std::max(t[S2_LINE_HEIGHT], t[S2_ASCENT] + t[S2_DESCENT]);
  t[S2_BASELINE] = -((t[S2_LINE_HEIGHT] - t[S2_ASCENT] - t[S2_DESCENT]) / 2) - t[S2_ASCENT];
  uint32_t enclosing_bits =
      enclosing ? static_cast<uint32_t>(Box_GetI32(tree, enclosing, MARK_DECORATION)) : 0;
  Box_SetI32(tree, mark, MARK_COLOR, static_cast<int32_t>(color));
  Box_SetI32(tree, mark, MARK_UNDERLINE,
             (own & DECO_UNDERLINE) ? static_cast<int32_t>(color) : STYLE_COLOR_NONE);
  Box_SetI32(tree, mark, MARK_DECORATION, static_cast<int32_t>(own | enclosing_bits));
  // As a block's end mark: no background, decoration colours of its own.
  EndMarkPaint(own, color, VisibilityOf(tree, element), paint.value);
  return Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text) &&
         Lay_SetStyleGroup(tree, mark, FLOW_STYLE3, &paint);
}

int Lay_StyleInlineBlockMark(RenderTree* tree, CellRef element) {
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  CellRef root = block ? Links(tree, block)->parent : 0;
  CellRef box = root ? Box_GetRef(tree, root, GROUP_PLACEHOLDER) : 0;
  if (!box || Box_Kind(tree, box) != LAY_KIND_INLINE_BLOCK) return 1;
  CellRef mark = Box_GetRef(tree, box, 1);
  CellRef enclosing = EnclosingMark(tree, mark);
  StyleRecord text;
  Lay_GetStyleGroup(tree, mark, FLOW_STYLE2, 2, &text);
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    const DeclIterator* it = c.it();
    int32_t* t = text.value;
    ReadFont(tree, it, t, false);
    t[S2_DESCENT] = 0;
    int32_t length = 0;
    uint8_t unit = 0;
    t[S2_VALIGN] = Css_GetVerticalAlign(it, &length, &unit);
    if (unit == CSS_UNIT_PERCENT)
      length = static_cast<int32_t>(static_cast<int64_t>(length) * LineHeight(it, t[S2_SIZE]) / 100);
    t[S2_VALIGN_LENGTH] = length;
    t[S2_DIRECTION] = Css_GetDirection(it);
    t[S2_UNICODE_BIDI] = Css_GetUnicodeBidi(it);
  }
  Box_SetI32(tree, mark, MARK_COLOR, 0);
  Box_SetI32(tree, mark, MARK_UNDERLINE, STYLE_COLOR_NONE);
  Box_SetI32(tree, mark, MARK_DECORATION,
             enclosing ? Box_GetI32(tree, enclosing, MARK_DECORATION) : 0);
  return Lay_SetStyleGroup(tree, mark, FLOW_STYLE2, &text);
}

int Lay_StyleMarquee(RenderTree* tree, CellRef element) {
  CellRef content = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  CellRef root = content ? Links(tree, content)->parent : 0;
  CellRef marquee = root ? Links(tree, root)->parent : 0;
  CellRef outer = marquee ? Links(tree, marquee)->parent : 0;
  if (!outer || Box_Kind(tree, marquee) != LAY_KIND_MARQUEE) return 1;
  bool positioned = Doc_NodeByte8(&tree->store, element) == LC_MARQUEE_POSITIONED;
  StyleRecord outer_geometry, outer_paint, inner_geometry, inner_paint;
  Lay_GetStyleGroup(tree, outer, BLOCK_STYLE0, 0, &outer_geometry);
  Lay_GetStyleGroup(tree, outer, BLOCK_STYLE1, 1, &outer_paint);
  Lay_GetStyleGroup(tree, content, BLOCK_STYLE0, 0, &inner_geometry);
  Lay_GetStyleGroup(tree, content, BLOCK_STYLE1, 1, &inner_paint);
  int32_t speeds[3] = {0, 0, 0};
  const LayoutServices* services = Lay_BoxServices();
  if (services && services->marqueeSpeeds) services->marqueeSpeeds(tree, speeds);
  bool still = services && services->marqueesStill && services->marqueesStill(tree);
  StrAtom image = nullptr;
  int32_t words[MARQUEE_PARAMETER_WORDS] = {};
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    const DeclIterator* it = c.it();
    int32_t* g = outer_geometry.value;
    int32_t* i = inner_geometry.value;
    ReadBorderWidths(it, g, S0_BORDER_TOP);
    for (int side = 0; side < 4; ++side) i[S0_BORDER_TOP + side] = 0;
    g[S0_TEXT_ALIGN] = i[S0_TEXT_ALIGN] = Css_GetTextAlign(it);
    g[S0_CLEAR] = i[S0_CLEAR] = positioned ? static_cast<int32_t>(CSS_KW_NONE) : Css_GetClear(it);
    g[S0_WHITE_SPACE] = i[S0_WHITE_SPACE] = Css_GetWhiteSpace(it);
    int32_t* p = outer_paint.value;
    ReadBackground(it, p);
    ReadBorders(it, p);
    for (int k = 0; k < 4; ++k) p[S1_CLEARED + k] = 0;
    p[S1_OVERFLOW] = Css_GetOverflow(it);
    image = Css_GetBackgroundImage(it);
    words[MARQUEE_STYLE] = Css_GetMarqueeStyle(it);
    words[MARQUEE_DIRECTION] = Css_GetMarqueeDir(it);
    words[MARQUEE_LOOP] = Css_GetMarqueeLoop(it);
    words[MARQUEE_SPEED] = Css_GetMarqueeSpeed(it, speeds);
    words[MARQUEE_DISPLAY] = Css_GetDisplay(it);
    // Marquees stand still when the page says so, unless the display comes
    // from the element's defaults.
    const DeclarationRecord* display = Css_FindDeclaration(it, CSS_PROP_DISPLAY);
    words[MARQUEE_FLAGS] =
        still && (!display || (display->flags & 0xE0) != 0x20) ? MARQUEE_STILL : 0;
  }
  Box_SetI32(tree, outer, BLOCK_FLAGS,
             Box_GetI32(tree, outer, BLOCK_FLAGS) | static_cast<int32_t>(BLOCK_BESIDE_FLOATS));
  outer_paint.value[S1_VISIBILITY] = inner_paint.value[S1_VISIBILITY] = VisibilityOf(tree, element);
  inner_paint.value[SB_COLOR] = STYLE_COLOR_NONE;
  for (int word : {int{MARQUEE_STYLE}, int{MARQUEE_DIRECTION}, int{MARQUEE_LOOP},
                   int{MARQUEE_SPEED}, int{MARQUEE_DISPLAY}, int{MARQUEE_FLAGS}})
    Box_SetI32(tree, marquee, word, words[word]);
  if (!Lay_SetStyleGroup(tree, outer, BLOCK_STYLE0, &outer_geometry) ||
      !Lay_SetStyleGroup(tree, content, BLOCK_STYLE0, &inner_geometry))
    return 0;
  CellRef use = static_cast<CellRef>(outer_paint.value[SB_IMAGE]);
  if (Lay_UpdateImageUse(tree, element, image, LAY_IMAGE_BACKGROUND, &use) != 0) return 0;
  outer_paint.value[SB_IMAGE] = static_cast<int32_t>(use);
  return Lay_SetStyleGroup(tree, outer, BLOCK_STYLE1, &outer_paint) &&
         Lay_SetStyleGroup(tree, content, BLOCK_STYLE1, &inner_paint);
}

namespace {

// A cell's content block groups and whether it hides when empty, read from
// the cell's computed block alone.
struct CellStyleAnswer {
  StyleRecord geometry, paint;
  bool hide = false;
};
thread_local BlockMemo<CellStyleAnswer> g_cell_memo;

}  // namespace

int Lay_StyleTableCell(RenderTree* tree, CellRef element) {
  // The cell's content block, linked to the element.
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return 1;
  const uint32_t step = Lay_StyleSharingStep(tree);
  const CellRef declarations = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  CellStyleAnswer style;
  if (const CellStyleAnswer* kept = g_cell_memo.Find(tree, step, element, declarations)) {
    style = *kept;
  } else {
    style.geometry = *Box_DefaultStyle(0);
    style.paint = *Box_DefaultStyle(1);
    {
      Computed c(tree, element);
      if (!c.ok()) return 0;
      const DeclIterator* it = c.it();
      uint8_t unit = 0;
      int32_t* g = style.geometry.value;
      g[S0_TEXT_ALIGN] = Css_GetTextAlign(it);
      g[S0_MAX_WIDTH] = Css_GetMaxWidth(it, &unit);
      g[S0_MIN_WIDTH] = Css_GetMinWidth(it, &unit);
      g[S0_MAX_HEIGHT] = Css_GetMaxHeight(it, &unit);
      g[S0_MIN_HEIGHT] = Css_GetMinHeight(it, &unit);
      g[S0_WHITE_SPACE] = Css_GetWhiteSpace(it);
      style.hide = Css_GetEmptyCells(it) == CSS_KW_HIDE;
    }
    style.paint.value[S1_VISIBILITY] = VisibilityOf(tree, element);
    g_cell_memo.Keep(tree, step, element, declarations, style);
  }
  uint32_t state = static_cast<uint32_t>(Box_GetI32(tree, block, BLOCK_FLAGS));
  state = style.hide ? state | BLOCK_HIDE_EMPTY_CELLS : state & ~BLOCK_HIDE_EMPTY_CELLS;
  Box_SetI32(tree, block, BLOCK_FLAGS, static_cast<int32_t>(state));
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &style.geometry) &&
         Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &style.paint);
}

constexpr uint32_t kCaptionKind = 13;  // TableCaptionBox

int Lay_StyleTableCaption(RenderTree* tree, CellRef element) {
  CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return 1;
  Box_SetI32(tree, block, BLOCK_GIVEN_WIDTH, -1);
  StyleRecord geometry, paint;
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, block, BLOCK_STYLE1, 1, &paint);
  uint32_t background = static_cast<uint32_t>(STYLE_COLOR_NONE);
  // The caption box's own words: side, borders, paddings, margins, border
  // colours and styles. Its content block keeps none of them.
  int32_t words[CAPTION_BORDER_STYLE_WORD + 4] = {};
  CellRef flow = Links(tree, block)->parent;
  CellRef caption = flow ? Links(tree, flow)->parent : 0;
  if (caption && Box_Kind(tree, caption) != kCaptionKind) caption = 0;
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    const DeclIterator* it = c.it();
    if (caption) {
      // The caption's background image, kept (as its colour) in its box's
      // own words; without memory for the image use nothing else is stored.
      constexpr int kImage = CAPTION_BACKGROUND_FIRST + 1;
      CellRef use = Box_GetRef(tree, caption, kImage);
      const int32_t made = Lay_UpdateBackgroundImage(tree, element, it, &use);
      Box_SetRef(tree, caption, kImage, use);
      if (made != 0) return 0;
      uint8_t unit = 0;
      const int32_t x = Css_GetBackgroundPosition(it, 0, &unit);
      const uint8_t unit_x = unit;
      const int32_t y = Css_GetBackgroundPosition(it, 1, &unit);
      const int32_t background_words[] = {Css_GetBackgroundAttachment(it), 0, x, y, unit_x, unit,
                                          Css_GetBackgroundRepeat(it)};
      for (int i = 0; i < 7; ++i) {
        if (i != 1) Box_SetI32(tree, caption, CAPTION_BACKGROUND_FIRST + i, background_words[i]);
      }
    }
    geometry.value[S0_TEXT_ALIGN] = Css_GetTextAlign(it);
    Css_GetValueWord(it, CSS_PROP_BACKGROUND_COLOR, &background);
    words[CAPTION_SIDE_WORD] = Css_GetCaptionSide(it);
    int32_t widths[4], paddings[4], margins[4];
    uint8_t styles[4];
    uint32_t colours[4];
    Css_GetBorderWidths(it, widths);
    Css_GetBorderStyles(it, styles);
    Css_GetBorderColors(it, colours);
    Lay_GetFixedSides(it, paddings, CSS_PROP_PADDING_TOP);
    Lay_GetFixedSides(it, margins, CSS_PROP_MARGIN_TOP);
    for (int side = 0; side < 4; ++side) {
      bool shown = styles[side] != CSS_KW_NONE && styles[side] != CSS_KW_HIDDEN;
      words[CAPTION_BORDER_WIDTH_FIRST + side] = shown ? std::max(widths[side], 0) : 0;
      words[CAPTION_PADDING_FIRST + side] = std::max(paddings[side], 0);
      words[CAPTION_MARGIN_FIRST + side] = margins[side];
      words[CAPTION_BORDER_COLOUR_FIRST + side] = static_cast<int32_t>(colours[side]);
      words[CAPTION_BORDER_STYLE_WORD + side] = styles[side];
    }
  }
  paint.value[S1_VISIBILITY] = VisibilityOf(tree, element);
  // The caption box paints its own background and borders.
  if (caption) {
    Box_SetI32(tree, caption, CAPTION_SIDE_WORD, words[CAPTION_SIDE_WORD]);
    for (int word = CAPTION_BORDER_WIDTH_FIRST; word < CAPTION_MARGIN_FIRST + 4; ++word)
      Box_SetI32(tree, caption, word, words[word]);
    for (int word = CAPTION_BORDER_COLOUR_FIRST; word < CAPTION_BORDER_STYLE_WORD + 4; ++word)
      Box_SetI32(tree, caption, word, words[word]);
    Box_SetI32(tree, caption, CAPTION_BACKGROUND, static_cast<int32_t>(background));
    Box_SetI32(tree, caption, CAPTION_VISIBILITY_WORD, paint.value[S1_VISIBILITY]);
  }
  return Lay_SetStyleGroup(tree, block, BLOCK_STYLE0, &geometry) &&
         Lay_SetStyleGroup(tree, block, BLOCK_STYLE1, &paint);
}

namespace {
// Declared width and unit of a column or column group, in its words 4 and 5.
int StyleColumnWidth(RenderTree* tree, CellRef element, CellRef box) {
  int32_t width;
  uint8_t unit = 0;
  {
    Computed c(tree, element);
    if (!c.ok()) return 0;
    width = Css_GetWidth(c.it(), &unit);
  }
  Box_SetI32(tree, box, 4, width);
  Box_SetI32(tree, box, 5, unit);
  return 1;
}
}  // namespace

int Lay_StyleColumnGroup(RenderTree* tree, CellRef element) {
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  return box ? StyleColumnWidth(tree, element, box) : 1;
}

int Lay_StyleColumn(RenderTree* tree, CellRef element) {
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  return box ? StyleColumnWidth(tree, element, box) : 1;
}

// Field readers.
int32_t Lay_GetFixedWidth(const DeclIterator* iter) {
  uint8_t unit = 0;
  int32_t width = Css_GetWidth(iter, &unit);
  return width >= 0 && unit != CSS_UNIT_PERCENT ? width : 0;
}

void Lay_GetResolvedSides(const DeclIterator* iter, int32_t out[4], int32_t base,
                          int32_t first_id) {
  for (int side = 0; side < 4; ++side) {
    int32_t value = 0;
    uint8_t unit = 0, keyword = 0;
    out[side] = 0;
    if (!Css_GetValue(iter, first_id + side, &keyword, &value, &unit) || keyword != CSS_CODE_VALUE)
      continue;
    if (unit == CSS_UNIT_PERCENT) {
      out[side] = base >= 0 ? Num_MulDivSaturate(base, value, 100) : 0;
    } else {
      out[side] = value;
    }
  }
}

void Lay_GetFixedSides(const DeclIterator* iter, int32_t out[4], int32_t first_id) {
  Lay_GetResolvedSides(iter, out, -1, first_id);
}

int32_t Lay_GetFixedTextIndent(const DeclIterator* iter) {
  uint8_t unit = 0;
  int32_t indent = Css_GetTextIndent(iter, &unit);
  return unit == CSS_UNIT_PX ? indent : 0;
}
