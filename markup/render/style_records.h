// Style records: the computed values of a box in six groups, kept as
// immutable, shared, reference-counted records in the render tree's style
// pool and found through a hash index, so that boxes with equal values share
// one record. A holder word of 0 means the group's static default record.
//
// Does not: compute values from the cascade (layout fills a group buffer and
// stores it here), lock anything across calls except through the
// lock/unlock readers.
//
// Holders: block boxes keep types 0 and 1 in words 14 and 15, table cells
// types 4 and 5 in the same words, flow records types 2 and 3 in words 2 and 6.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/hash_index.h"
#include "markup/render/render_tree.h"

enum : int32_t { STYLE_TYPES = 6, STYLE_MAX_VALUES = 26 };

// One record: the header, then its type's value words (i32 each).
struct StyleRecord {
  HashRef chain;     // next record of the same bucket (owned by the index)
  uint32_t refs;     // holders naming it; 0 in the static defaults
  uint32_t hash;     // Str_HashSpanFast over the value words
  uint32_t type;     // 0-5
  int32_t value[STYLE_MAX_VALUES];  // only the type's count is stored
};

enum : int32_t { STYLE_HEADER_BYTES = static_cast<int32_t>(offsetof(StyleRecord, value)) };

// Value words per type (17, 24, 26, 19, 9, 17).
int32_t Box_StyleValueCount(uint32_t type);
// Bytes a stored record of the type takes (header included).
inline int32_t Box_StyleRecordBytes(uint32_t type) {
  return STYLE_HEADER_BYTES + 4 * Box_StyleValueCount(type);
}

// Type 0: box metrics.
enum : int {
  S0_BORDER_TOP = 0, S0_BORDER_RIGHT, S0_BORDER_BOTTOM, S0_BORDER_LEFT,
  S0_PADDING_TOP, S0_PADDING_RIGHT, S0_PADDING_BOTTOM, S0_PADDING_LEFT,
  S0_CLEAR,         // value code, 82 none
  S0_TEXT_ALIGN,    // 63 left
  S0_TEXT_INDENT,
  S0_EXTRA_HEIGHT,  // added to the content height, -1 none
  S0_MAX_WIDTH, S0_MIN_WIDTH, S0_MAX_HEIGHT, S0_MIN_HEIGHT,
  S0_WHITE_SPACE,
};
// Types 1, 3 and 5 begin with the same background words.
enum : int {
  SB_ATTACHMENT = 0, SB_IMAGE, SB_POS_X, SB_POS_Y, SB_UNIT_X, SB_UNIT_Y, SB_REPEAT, SB_COLOR,
  SB_BORDER_COLOR = 8,   // 4 words: top, right, bottom, left
  SB_BORDER_STYLE = 12,  // 4 words
  S1_CLEARED = 16,       // 4 words
  S1_OVERFLOW = 20, S1_VISIBILITY = 21,
  S3_OVERLINE = 16, S3_LINE_THROUGH = 17, S3_VISIBILITY = 18,
  S5_VISIBILITY = 16,
};
// Type 2: text and font.
enum : int {
  S2_SIZE = 0, S2_LINE_HEIGHT, S2_FONT, S2_ASCENT, S2_DESCENT, S2_BASELINE,
  S2_VALIGN, S2_VALIGN_LENGTH,
  S2_MARGIN_TOP = 8, S2_MARGIN_RIGHT, S2_MARGIN_BOTTOM, S2_MARGIN_LEFT,
  S2_BORDER_TOP = 12, S2_BORDER_RIGHT, S2_BORDER_BOTTOM, S2_BORDER_LEFT,
  S2_PADDING_TOP = 16, S2_PADDING_RIGHT, S2_PADDING_BOTTOM, S2_PADDING_LEFT,
  S2_LETTER_SPACING = 20, S2_WORD_SPACING,
  S2_FIXED_WIDTH = 22, S2_FIXED_HEIGHT,  // -1 none
  S2_DIRECTION = 24, S2_UNICODE_BIDI,
};
// Type 4: table cell metrics.
enum : int { S4_VALIGN = 0, S4_BORDER_TOP = 1, S4_PADDING_TOP = 5 };

enum : int32_t { STYLE_COLOR_NONE = static_cast<int32_t>(0xFF000000u) };

// The static default record of a type (never freed, never counted).
const StyleRecord* Box_DefaultStyle(uint32_t type);

// The store (set up and torn down with the render tree).
void Lay_SetDefaultStyleGroups(LayoutSettings* settings);
int Lay_InitStyleGroupTable(RenderTree* tree);
void Lay_TermStyleGroupTable(RenderTree* tree);
// Table callbacks.
uintptr_t Lay_StyleGroupKeyOf(void* record);
int Lay_StyleGroupsEqual(void* context, uintptr_t stored, uintptr_t lookup, uint32_t hash);
void* Lay_StyleGroupAddress(void* pool, HashRef record);
void Lay_StyleGroupIdentity(void* pool, HashRef record);

// Group storage. Get copies the record a holder word names (or the type's
// default) into a buffer; Set stores a buffer into the holder word by the
// sharing rules (1 ok; 0 out of memory, the holder keeps its record).
void Lay_GetStyleGroup(RenderTree* tree, CellRef holder, int word, uint32_t type,
                       StyleRecord* buffer);
int Lay_SetStyleGroup(RenderTree* tree, CellRef holder, int word, StyleRecord* buffer);
// Drops the holder word's reference and sets it to 0 (for a box being freed).
void Lay_ReleaseStyleGroup(RenderTree* tree, CellRef holder, int word);
// Record of a style CellRef (unlocked), for tests and readers.
const StyleRecord* Box_StyleAt(const RenderTree* tree, CellRef style);

// The six types, for declaring and defining one reader set each.
#define LARK_STYLE_TYPES(X) X(0) X(1) X(2) X(3) X(4) X(5)

// The holder word of each type.
inline constexpr int kStyleHolderWords[STYLE_TYPES] = {BLOCK_STYLE0, BLOCK_STYLE1, FLOW_STYLE2,
                                                       FLOW_STYLE3,  BLOCK_STYLE0, BLOCK_STYLE1};

// The record a holder's word of the type names (unlocked), or the type's
// default. Inline: the line builders and painters peek at every item's.
inline const StyleRecord* Box_PeekStyle(const RenderTree* tree, CellRef holder, uint32_t type) {
  const CellRef ref = Box_GetRef(tree, holder, kStyleHolderWords[type]);
  return ref ? reinterpret_cast<const StyleRecord*>(Coll_CellPeek(&tree->stylePool, ref))
             : Box_DefaultStyle(type);
}

// Readers: lock (page locked until unlock), unlock, peek (unlocked), release
// (closes a peek; changes nothing). A holder word of 0 gives the default.
#define LARK_STYLE_READERS(n)                                                   \
  const StyleRecord* Box_LockStyle##n(RenderTree* tree, CellRef holder);        \
  void Box_UnlockStyle##n(RenderTree* tree, CellRef holder);                    \
  inline const StyleRecord* Box_GetStyle##n(RenderTree* tree, CellRef holder) { \
    return Box_PeekStyle(tree, holder, n);                                      \
  }                                                                             \
  void Box_ReleaseStyle##n(RenderTree* tree, CellRef holder);
LARK_STYLE_TYPES(LARK_STYLE_READERS)
#undef LARK_STYLE_READERS

// Extents of a block box (word 16): {overflow 0-3, limit}.
enum : int32_t { EXTENT_WORDS = 5, EXTENT_LIMIT = 4 };
CellRef Box_NewExtents(RenderTree* tree);
int Box_RaiseExtent0(RenderTree* tree, CellRef box, int32_t value);
int Box_RaiseExtent1(RenderTree* tree, CellRef box, int32_t value);
int Box_RaiseExtent2(RenderTree* tree, CellRef box, int32_t value);
int Box_RaiseExtent3(RenderTree* tree, CellRef box, int32_t value);
int Box_SetExtentLimit(RenderTree* tree, CellRef box, int32_t value);
int32_t Box_GetExtentLimit(const RenderTree* tree, CellRef box);
// An extent word, 0 (limit: 0x7FFFFFFF) when the box has no record.
int32_t Box_GetExtent(const RenderTree* tree, CellRef box, int which);
