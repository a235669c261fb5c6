// Small helpers that block, positioned and table layout share: reading the
// box-edge declarations of an element's computed block, classifying and
// rewriting their records, and what the frame's viewport answers.
//
// Does not: allocate, or read anything but the computed block (element
// record word 5) and the render tree's style groups.
#pragma once

#include <cstdint>

#include "base/random.h"
#include "engine/layout_page.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/decl_block.h"

namespace lay {

// Block box state bits (word 2) that layout reads and writes beside the
// render tree's own.
enum : uint32_t {
  STATE_CONTENT_SIZED = 0x1,             // the width is found by measuring the content
  STATE_REPLACED = 0x2,                  // sized by replaced content: only placed
  STATE_BESIDE_FLOATS = 0x4,             // narrowed to the room beside floats
  STATE_STARTED = 0x40,                  // formatting of the block has started
  STATE_RELATIVE = 0x200,                // relatively positioned
  STATE_POSITIONED_INSIDE = 0x400,       // positioned descendants depend on this block
  STATE_MARGIN_LEVELS = 0x1000,          // note the level of the vertical margins
  STATE_SHRANK = 0x8000,                 // became shorter while being formatted
  STATE_TOP_FROM_DEFAULTS = 0x20000,     // margin-top came from the element defaults
  STATE_BOTTOM_FROM_DEFAULTS = 0x40000,  // margin-bottom likewise
  STATE_CLIPS = 0x100000,                // clips its content
};

// The level bits of a declaration written by the element defaults.
constexpr uint8_t kDefaultsLevel = 0x20;

// Line container word 1: its lines are formatted. Putting content into the
// container clears it (the render tree's insertion point does).
constexpr int32_t kContainerDone = 1;

// The block paint group's relative offsets (left, top) of a relatively
// positioned block.
enum : int { S1_RELATIVE_LEFT = 22, S1_RELATIVE_TOP = 23 };

constexpr int32_t kNoLimit = 0x7FFFFFFF;

// Flow kinds of a FlowRootBox (word 1, low 3 bits) and its flag bit 4.
enum : int32_t {
  FLOW_ROOT = 0,
  FLOW_FLOAT = 1,
  FLOW_ABSOLUTE = 2,
  FLOW_FIXED = 3,
  FLOW_MARQUEE = 5,
  FLOW_KIND_MASK = 7,
  FLOW_DEPENDS_ON_CONTAINER = 16,  // some values came from percentages
};
// Words of a FlowRootBox beside the render tree's named ones.
enum : int { GROUP_X = 4, GROUP_Y = 5, GROUP_STATIC_X_LINE = 7, GROUP_STATIC_Y_LINE = 8 };

// The position line formatting gives a positioned element's placeholder in
// its line container (words 1 and 2 name its flow and reference box).
enum : int { ITEM_X = 3, ITEM_Y = 4 };

// TableBox (12), TableCaptionBox (13), TableCellBox (16) words read here.
enum : int {
  TABLE_X = 2,
  TABLE_Y = 3,
  CAPTION_X = 2,
  CAPTION_Y = 3,
  CAPTION_WIDTH = 4,
  CAPTION_DECLARED_WIDTH = 6,   // px; 0 for a percentage, -1 auto
  CAPTION_DECLARED_HEIGHT = 7,  // likewise
  CELL_X = 7,
  CELL_Y = 8,
  CELL_WIDTH = 9,
};
// Type 4 (cell) group: borders top, right, bottom, left from word 1,
// paddings from word 5.
enum : int { S4_BORDER_FIRST = 1, S4_PADDING_FIRST = 5 };

// Kinds the driver and the geometry readers treat specially.
enum : uint32_t {
  KIND_FRAMESET = 5,
  KIND_CAPTION = 13,
  KIND_ROW = 15,
  KIND_MARQUEE = 39,
};

inline int32_t W(const RenderTree* tree, CellRef node, int word) {
  return Box_GetI32(tree, node, word);
}
inline void SetW(RenderTree* tree, CellRef node, int word, int32_t value) {
  Box_SetI32(tree, node, word, value);
}
inline uint32_t Kind(const RenderTree* tree, CellRef node) {
  return Box_Kind(tree, node);
}
inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline CellRef Parent(const RenderTree* tree, CellRef node) {
  return Links(tree, node)->parent;
}
inline CellRef FirstChild(const RenderTree* tree, CellRef node) {
  return Links(tree, node)->first_child;
}
// The box after `at` in document order within `root`'s subtree: its first
// child when `descend` holds and it has one, else the next sibling of it or
// of its nearest ancestor below `root` that has one; 0 past the subtree.
inline CellRef NextInSubtree(const RenderTree* tree, CellRef root, CellRef at, bool descend) {
  if (descend) {
    if (CellRef child = FirstChild(tree, at)) return child;
  }
  while (at && at != root && !Links(tree, at)->next) at = Parent(tree, at);
  return at && at != root ? Links(tree, at)->next : 0;
}
inline uint32_t StateOf(const RenderTree* tree, CellRef block) {
  return static_cast<uint32_t>(W(tree, block, BLOCK_FLAGS));
}
inline void SetState(RenderTree* tree, CellRef block, uint32_t bits, bool on) {
  uint32_t state = StateOf(tree, block);
  SetW(tree, block, BLOCK_FLAGS, static_cast<int32_t>(on ? state | bits : state & ~bits));
}
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  return Num_MulDivSaturate(a, b, c);
}
inline int32_t Sat(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Records of the box-edge declarations.
inline bool IsAuto(const DeclarationRecord& r) {
  return r.keyword == CSS_KW_AUTO;
}
inline bool IsInherit(const DeclarationRecord& r) {
  return r.keyword == CSS_KW_INHERIT;
}
inline bool IsNumber(const DeclarationRecord& r) {
  return r.keyword == CSS_CODE_VALUE && (r.kind == CSS_KIND_INTEGER || r.kind == CSS_KIND_SCALED);
}
inline bool IsPercent(const DeclarationRecord& r) {
  return IsNumber(r) && (r.flags & CSS_UNIT_MASK) == CSS_UNIT_PERCENT;
}
inline bool IsLength(const DeclarationRecord& r) {
  return IsNumber(r) && !IsPercent(r);
}
// The number of a record (a scaled value loses its fraction); 0 for keywords.
inline int32_t Num(const DeclarationRecord& r) {
  if (!IsNumber(r)) return 0;
  int32_t v = static_cast<int32_t>(r.value);
  return r.kind == CSS_KIND_SCALED ? v / 256 : v;
}
// Makes the record a pixel length, keeping its level bits.
inline void SetPx(DeclarationRecord* r, int32_t px) {
  r->keyword = CSS_CODE_VALUE;
  r->kind = CSS_KIND_INTEGER;
  r->flags = static_cast<uint8_t>((r->flags & ~CSS_UNIT_MASK) | CSS_UNIT_PX);
  r->value = static_cast<uint32_t>(px);
}
inline void SetAuto(DeclarationRecord* r) {
  r->keyword = CSS_KW_AUTO;
  r->kind = CSS_KIND_KEYWORD;
  r->value = 0;
}

// The computed declarations of an element as box-edge records: 1, or 0 when
// the tree has no declaration store (the records then keep their defaults).
int CollectMetrics(RenderTree* tree, CellRef element, BoxMetricDecls* metrics);
// One number of the computed block (keyword in *keyword, CSS_CODE_ABSENT
// when missing).
int32_t ComputedNumber(RenderTree* tree, CellRef element, int32_t property, uint8_t* keyword,
                       uint8_t* unit);
// The computed number of the element, or, while it is "inherit", of the
// nearest ancestor with a block: a percentage is inherited as a percentage.
int32_t InheritedNumber(RenderTree* tree, CellRef element, int32_t property, uint8_t* keyword,
                        uint8_t* unit);

// An element's computed block, open while the reader lives (nothing may
// allocate on the engine heap meanwhile); not open without a declaration
// store or element.
struct Computed {
  DeclIterator iter;
  CellRef ref = 0;
  Computed(RenderTree* tree, CellRef element) {
    ref = element && tree->declarations ? Box_GetRef(tree, element, ELEM_STYLE_SECOND) : 0;
    Css_DeclIterBegin(&iter, &ref, tree->declarations);
  }
  ~Computed() { Css_DeclIterEnd(&iter); }
  Computed(const Computed&) = delete;
  Computed& operator=(const Computed&) = delete;
  bool open() const { return iter.block != nullptr; }
};

// The viewport geometry of the tree's frame, zeros without one.
LayoutViewGeometry ViewGeometry(const RenderTree* tree);
uint32_t ViewFlags(const RenderTree* tree);
bool CompactFit(const RenderTree* tree);

}  // namespace lay
