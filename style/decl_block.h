// Declaration blocks: packed runs of CSS declarations (an element's cascaded
// style, a style attribute, presentational attributes, element defaults,
// computed values), shared between holders by reference counting, built
// through a writer, read through an iterator and typed getters, and compared
// to find how much of a page a style change costs.
//
// Does not: parse CSS (the parser and the value parsers write through a
// DeclWriter), run the cascade, compute values, or take locks. A block never
// changes once stored: writing builds a new one, and ending the writer finds
// an identical stored block by hash and shares it, so holders compare blocks
// by reference. Text and URL records name StrAtoms; a stored block holds one
// reference on each atom it names.
//
// A block is a cell of the page's DeclStore: the DeclBlock header, then the
// records in the order their properties were first put, ended by the 8-byte
// end record {255, 0, 0, 0}. Header and records together never pass the
// largest cell (COLL_CELL_MAX, 4088 bytes): a put that would is refused with
// a null record and counted in the writer's `dropped`. With one record per
// property of at most 32 bytes a block stays far below that; the limit keeps
// the format's promise that a block fits one cell page.
//
// Results: 1 done, 0 failed or absent, unless a function says otherwise.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/hash_index.h"
#include "base/mem.h"
#include "base/strings.h"
#include "style/css_words.h"

// The fixed head of a declaration record. Kinds 7-11 continue past it
// (Css_RecordSize): text and URL records keep a zero word and then the
// pointer-sized StrAtom at byte 8; a pair keeps its two u16 units in `value`
// and its two i32 values at bytes 8 and 12; a rectangle keeps four zero side
// bytes in `value`, four unit bytes at 8 and four i32 values (top, right,
// bottom, left) at 12.
struct DeclarationRecord {
  uint8_t property;  // CssPropertyId; CSS_PROPERTY_END ends a block
  uint8_t kind;      // CssValueKind; the record size follows from it
  uint8_t flags;     // bits 0-2 unit, CSS_DECL_LOCKED, CSS_DECL_INHERITED, level 0xE0
  uint8_t keyword;   // CssValueCode; CSS_CODE_VALUE when the value is in the record
  uint32_t value;    // kinds 2-6 the value word (i32 for numbers)
};
static_assert(sizeof(DeclarationRecord) == 8);

// Room for one record of any kind (32 bytes), for the readers that copy one.
union DeclRecordBuffer {
  DeclarationRecord record;
  uint64_t words[4];  // alignment and size only
};

// Flags byte of a record.
enum : uint8_t {
  CSS_DECL_UNIT_MASK = 7,      // unit of a number (CSS_UNIT_...)
  CSS_DECL_LOCKED = 8,         // a put of the same property is refused
  CSS_DECL_INHERITED = 16,     // copied from the parent block by inheritance
  CSS_DECL_LEVEL_MASK = 0xE0,  // level of the writer that put it
  CSS_LEVEL_HANDLER = 0xC0,    // the handler's own defaults
  CSS_LEVEL_GAP = 0xE0,        // only fills a gap when blocks are merged
};

// Change levels of a put with level and of a block comparison.
enum : int {
  CSS_CHANGE_NONE = 0,
  CSS_CHANGE_REPAINT = 1,
  CSS_CHANGE_MOVE = 2,      // the box only moved
  CSS_CHANGE_REFORMAT = 3,  // the box must be laid out again
  CSS_CHANGE_REBUILD = 4,   // the boxes must be rebuilt
  CSS_CHANGE_Z_INDEX = 1,   // outFlags bit: z-index changed
};

// Values the getters give for a property a block lacks.
struct CssDefaults {
  uint8_t display;                // CssValueCode, 52 inline
  uint8_t float_side;             // 82 none
  uint8_t position;               // 113 static
  uint8_t vertical_align;         // 13 baseline
  uint8_t cell_vertical_align;    // 74 middle
  uint8_t background_repeat;      // 93 repeat
  uint8_t background_attachment;  // 102 scroll
  uint8_t text_align;             // 63 left
  uint8_t white_space;            // 83 normal
  uint8_t border_style;           // 82 none
  uint8_t border_collapse;        // 106 separate
  uint8_t visibility;             // 138 visible
  uint8_t caption_side;           // 131 top
  uint8_t list_style_type;        // 33 disc
  uint8_t direction;              // 71 ltr
  int32_t line_height_percent;    // 100
  uint32_t background_color;      // 0xFF000000 transparent
  uint32_t color;                 // 0x00RRGGBB, 0 black
  StrAtom font_family;            // null: the engine's default family
  int32_t font_size;              // -5 medium (negative: a size step)
  int32_t larger_ratio[2];        // numerator, denominator: 150 / 100
  int32_t smaller_ratio[2];       // 100 / 150
};

extern const CssDefaults kCssBuiltinDefaults;

// The header of a stored block; the records follow it.
struct DeclBlock {
  HashRef link;       // next block (CellRef) in the same sharing bucket, 0 = end
  int32_t ref_count;  // holders of the block
  uint32_t hash;      // Str_HashSpanFast over the `used` record bytes
  MemHandle font;     // font record of a computed block, null otherwise; not hashed
  // Bit (id AND 31) of word id / 32 set for each property present, and for
  // no other: a property a block lacks is known absent without a search.
  uint32_t presence[3];
  int32_t used;  // record bytes, end record included
};
static_assert(sizeof(DeclBlock) == 40);
static_assert(CSS_PROPERTY_COUNT <= 96, "a presence bit for every property");

// Whether a block's presence mask names the property.
inline bool Css_PresenceHas(const uint32_t presence[3], int32_t id) {
  return id >= 0 && id < CSS_PROPERTY_COUNT && ((presence[id >> 5] >> (id & 31)) & 1u);
}
inline void Css_PresenceAdd(uint32_t presence[3], int32_t id) {
  if (id >= 0 && id < CSS_PROPERTY_COUNT) presence[id >> 5] |= 1u << (id & 31);
}

enum : int32_t {
  CSS_BLOCK_MAX = COLL_CELL_MAX,  // header and records of a stored block, in bytes
  CSS_SCRATCH_SIZE = 4096,        // the writer's scratch block
  CSS_SHARING_BUCKETS = 23,
};

// The page's declaration store. It stays where it was set up until freed:
// its sharing table refers to its own pool and buckets.
struct DeclStore {
  CellPool pool;                         // the blocks (plain cells)
  const CssDefaults* defaults;           // never null after init
  const int16_t* medium_border_width;    // the parser's device value, null: 4 px
  int32_t used_medium_border_width;      // that value as the frame draws it, 0: unscaled
  HashIndex sharing;                     // stored blocks by hash
  HashRef buckets[CSS_SHARING_BUCKETS];  // the sharing table's buckets
};

// A reader of one block. Opened with Css_DeclIterBegin its addresses stay
// valid until the engine heap next allocates; Css_DeclIterBeginLocked holds
// the block's page until Css_DeclIterEnd.
struct DeclIterator {
  DeclStore* store;          // the store the block lives in
  CellRef* ref;              // the holder's block reference
  DeclBlock* block;          // the block, null when the reference is empty
  MemHandle font;            // the block's font word
  DeclarationRecord* first;  // first record (the end record when empty)
  MemHandle locked_page;     // page locked by Css_DeclIterBeginLocked, else null
  DeclBlock* copy;           // private copy of Css_DeclCopyBegin, else null
};

// A writer, on the caller's stack (its scratch block is part of it, so that
// writing a block costs no heap traffic); always ended or aborted, never
// copied. Between begin and end the destination reference is unchanged.
struct DeclWriter {
  DeclStore* store;      // the store the block lives in
  CellRef* destination;  // the holder's block reference
  CellRef parent;        // the parent block (inheritance, restatement test), 0 none
  uint8_t level;         // level flags (top three bits) ORed into every record put
  uint8_t font_changed;  // 1 once a property with id 33-39 was put
  int32_t dropped;       // puts refused because the block would pass `limit`
  int32_t limit;         // bytes the stored block may take: CSS_BLOCK_MAX
  DeclBlock* scratch;    // the block being built (in `room`), null once ended or aborted
  alignas(8) uint8_t room[CSS_SCRATCH_SIZE];  // laid out like a block, no end record
};

// The box-edge properties of a block, for the edge comparison.
struct BoxMetricDecls {
  DeclarationRecord margin[4];                 // top, right, bottom, left; default 0
  DeclarationRecord border_width[4];           // default 4 px
  DeclarationRecord padding[4];                // default 0
  DeclarationRecord border_style[4];           // default none
  DeclarationRecord width, height;             // default auto
  DeclarationRecord max_width, max_height;     // default none
  DeclarationRecord min_width, min_height;     // default 0
  DeclarationRecord left, right, top, bottom;  // default auto
  uint32_t changed_edges;                      // CSS_EDGE_... marked by a comparison
};

enum : uint32_t {
  CSS_EDGE_TOP = 1,
  CSS_EDGE_RIGHT = 2,
  CSS_EDGE_BOTTOM = 4,
  CSS_EDGE_LEFT = 8,
  CSS_EDGE_BORDER_STYLE = 16,
};

// The font a block gives (Css_GetFont).
struct CssFontRecord {
  int32_t size;      // px, or a negative size step
  int32_t reserved;  // 0
  uint8_t kind;      // 4
  uint8_t style;     // 0 normal, 1 italic, 2 oblique
  uint8_t variant;   // 0 normal, 1 small-caps
  uint8_t weight;    // CssValueCode of font-weight, 3 ("400") by default
};

// Record accessors.
inline StrAtom Css_RecordAtom(const DeclarationRecord* record) {
  StrAtom atom;
  __builtin_memcpy(&atom, reinterpret_cast<const uint8_t*>(record) + 8, sizeof(atom));
  return atom;
}
inline int32_t Css_RecordWord(const DeclarationRecord* record, int32_t byte_offset) {
  int32_t word;
  __builtin_memcpy(&word, reinterpret_cast<const uint8_t*>(record) + byte_offset, 4);
  return word;
}
// Pair: which 0 or 1. Rectangle: side 0 top .. 3 left.
inline int32_t Css_PairValue(const DeclarationRecord* r, int which) {
  return Css_RecordWord(r, 8 + 4 * which);
}
inline uint16_t Css_PairUnit(const DeclarationRecord* r, int which) {
  return static_cast<uint16_t>(which ? r->value >> 16 : r->value & 0xFFFF);
}
inline int32_t Css_RectValue(const DeclarationRecord* r, int side) {
  return Css_RecordWord(r, 12 + 4 * side);
}
inline uint8_t Css_RectUnit(const DeclarationRecord* r, int side) {
  return reinterpret_cast<const uint8_t*>(r)[8 + side];
}
// The record after `record`, or null at the end record.
inline DeclarationRecord* Css_DeclNext(const DeclarationRecord* record);

// Store.
int Css_InitDeclStore(DeclStore* store, const int16_t* medium_border_width,
                      const CssDefaults* defaults);
void Css_FreeDeclStore(DeclStore* store);
int Css_AssignBlock(CellRef* destination, CellRef source, DeclStore* store);
void Css_ReleaseBlock(CellRef* ref, DeclStore* store);
inline void Css_ClearBlockRef(CellRef* ref) {
  *ref = 0;
}
int Css_GetInitialValue(const DeclStore* store, int32_t id, DeclRecordBuffer* out);
// The width a border gets when it names no width: the medium width as a
// declared "medium" computes, so that `border: solid` and `border-width:
// medium` draw alike.
int32_t Css_MediumBorderWidth(const DeclStore* store);
// Sets that width (the device value after the frame's text scale); 0 goes
// back to the device value.
void Css_SetUsedMediumBorderWidth(DeclStore* store, int32_t width);
// The device value itself, whatever the frame's scale.
int32_t Css_DeviceMediumBorderWidth(const DeclStore* store);

// Writer.
int Css_BeginDeclWrite(DeclWriter* writer, DeclStore* store, CellRef* destination, CellRef parent,
                       uint8_t level_flags);
DeclarationRecord* Css_PutDeclaration(DeclWriter* writer, int32_t id, int32_t kind, int32_t flags,
                                      int32_t keyword);
int Css_SetKeyword(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword);
int Css_SetNumber(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, int32_t value);
int Css_SetScaledNumber(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword,
                        int32_t value);
int Css_SetBits(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, uint32_t bits);
int Css_SetColor(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, uint32_t rgb);
int Css_SetString(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, StrAtom text);
int Css_SetUrl(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, StrAtom url);
int Css_SetPair(DeclWriter* writer, int32_t id, int32_t flags, int32_t keyword, int32_t value1,
                int32_t value2, int32_t unit1, int32_t unit2);
int Css_SetFlagBits(DeclWriter* writer, int32_t id, int32_t flags, uint32_t bits, int on);
int Css_CopyDeclaration(DeclWriter* writer, const DeclarationRecord* record, uint8_t level_flags);
int Css_PutDeclarationWithLevel(DeclWriter* writer, const DeclarationRecord* record,
                                uint32_t* out_flags);
void Css_InheritDeclarations(DeclWriter* writer);
int Css_InheritProperty(DeclWriter* writer, int32_t id);
void Css_MergeDeclarations(DeclWriter* writer, CellRef other);
int Css_EndDeclWrite(DeclWriter* writer);
void Css_AbortDeclWrite(DeclWriter* writer);

// Reading.
DeclarationRecord* Css_DeclIterBegin(DeclIterator* iter, CellRef* ref, DeclStore* store);
DeclarationRecord* Css_DeclIterBeginLocked(DeclIterator* iter, CellRef* ref, DeclStore* store);
void Css_DeclIterEnd(DeclIterator* iter);
DeclarationRecord* Css_DeclCopyBegin(DeclIterator* iter, CellRef* ref, DeclStore* store);
int Css_DeclCopyEnd(DeclIterator* iter);
DeclarationRecord* Css_FindDeclaration(const DeclIterator* iter, int32_t id);
int Css_GetElementDeclarationRaw(CellRef ref, DeclStore* store, DeclRecordBuffer* record);
void Css_InitEmptyDeclaration(DeclarationRecord* record);
int Css_RecordsEqual(const DeclarationRecord* a, const DeclarationRecord* b);
int Css_BlocksEqual(CellRef a, CellRef b, DeclStore* store);
int Css_CompareBlocks(CellRef old_block, CellRef new_block, DeclStore* store, uint32_t* out_flags);
void Css_CollectBoxMetrics(BoxMetricDecls* metrics, const DeclarationRecord* records,
                           int32_t medium_border_width);
int Css_CompareBoxMetrics(const BoxMetricDecls* old_metrics, const BoxMetricDecls* new_metrics);

inline DeclarationRecord* Css_DeclNext(const DeclarationRecord* record) {
  auto* next = reinterpret_cast<DeclarationRecord*>(
      const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(record)) +
      Css_RecordSize(record->kind));
  return next->property == CSS_PROPERTY_END ? nullptr : next;
}
