// The numbers of the engine's CSS words: value kinds, units, keyword-code
// markers, initial-value flags, media groups and the value classes a
// property accepts. The CSS name lists (style/*.names) are written in these
// numbers, and every producer and reader of declarations uses them.
//
// Does not: name properties or keywords (the generated tables do, see
// style/css_vocabulary.h) or look anything up.
#pragma once

#include <cstdint>

// CssValueKind: byte 1 of a declaration record. The record size depends on
// the kind alone (Css_RecordSize).
enum CssValueKind : uint8_t {
  CSS_KIND_END = 0,      // end of block / empty
  CSS_KIND_KEYWORD = 1,  // code in byte 3
  CSS_KIND_INTEGER = 2,  // i32; unit in flag bits 0-2
  CSS_KIND_SCALED = 3,   // i32 24.8 fixed point (256 = 1.0); unit in flag bits 0-2
  CSS_KIND_BITS = 4,     // u32 bit set (text-decoration, focus bits)
  CSS_KIND_UNUSED5 = 5,  // no producer
  CSS_KIND_COLOR = 6,    // u32 0x00RRGGBB; 0xFF000000 transparent
  CSS_KIND_TEXT = 7,     // StrAtom: string, identifier or raw function text
  CSS_KIND_URL = 8,      // StrAtom: resolved URL
  CSS_KIND_PAIR = 9,     // two units, two i32
  CSS_KIND_UNUSED10 = 10,
  CSS_KIND_RECT = 11,  // four sides: units and i32 top, right, bottom, left
};

// Units: flag bits 0-2 of a record.
enum : uint8_t {
  CSS_UNIT_PX = 0,
  CSS_UNIT_EM = 1,
  CSS_UNIT_EX = 2,
  CSS_UNIT_PT = 3,
  CSS_UNIT_PERCENT = 4,
  CSS_UNIT_NUMBER = 5,
  CSS_UNIT_MASK = 7,
};

// CssValueCode markers beside the keyword codes 0-175 (CSS_KW_...).
enum : uint8_t {
  CSS_CODE_VALUE = 176,   // no keyword: the value is in the record
  CSS_CODE_ABSENT = 177,  // the block has no record of the property
};

// CssPropertyId markers beside the property ids 0-89 (CSS_PROP_...).
enum : uint8_t {
  CSS_PROPERTY_COUNT = 90,  // ids 0-89 may be stored
  CSS_PROPERTY_NONE = 94,   // a dictionary name with no stored property
  CSS_PROPERTY_END = 255,   // the end record of a block
};

// Initial-value flags: how a property inherits and what a change costs.
enum : uint8_t {
  CSS_INIT_INHERITED = 1,     // inherited
  CSS_INIT_NOT_FIXED = 2,     // initial value depends on other properties or the element
  CSS_INIT_REFORMAT = 4,      // a change lays the box out again (change level 3)
  CSS_INIT_REBUILD = 8,       // a change rebuilds the boxes (change level 4)
  CSS_INIT_EDGE_CHANGE = 16,  // a change is judged by the box-edge comparison
  CSS_INIT_BOX_EDGE = 32,     // collected into the box-edge record
};

// Where an initial value comes from when it is not the literal in the list.
enum : uint8_t {
  CSS_FROM_VALUE = 0,          // the literal initial value
  CSS_FROM_FONT_SIZE = 1,      // the defaults' font size
  CSS_FROM_COLOR = 2,          // the defaults' colour
  CSS_FROM_FAMILY = 3,         // the defaults' font family
  CSS_FROM_MEDIUM_BORDER = 4,  // the medium border width
};

// Media groups (bits of a property's groups and of a media type's group word).
enum : uint16_t {
  CSS_GROUP_PAGED = 1,
  CSS_GROUP_CONTINUOUS = 2,
  CSS_GROUP_VISUAL = 4,
  CSS_GROUP_AURAL = 8,
  CSS_GROUP_TACTILE = 16,
  CSS_GROUP_GRID = 32,
  CSS_GROUP_BITMAP = 64,
  CSS_GROUP_INTERACTIVE = 128,
  CSS_GROUP_STATIC = 256,
  CSS_GROUP_ALL = 511,
};

// Property flags of the property dictionary.
enum : uint8_t {
  CSS_PF_NO_NEGATIVE = 1,   // a negative number is refused
  CSS_PF_FIRST_LINE = 2,    // accepted with the first-line pseudo-element
  CSS_PF_FIRST_LETTER = 4,  // accepted with the first-letter pseudo-element
  CSS_PF_NO_INHERIT = 8,    // "inherit" is not accepted
};

// Value classes a property accepts besides its keywords and functions.
enum : uint16_t {
  CSS_ACC_ANGLE = 1,
  CSS_ACC_FREQUENCY = 2,
  CSS_ACC_INTEGER = 4,
  CSS_ACC_LENGTH = 8,
  CSS_ACC_NUMBER = 16,
  CSS_ACC_PERCENT = 32,
  CSS_ACC_TIME = 64,
  CSS_ACC_COLOR = 128,
  CSS_ACC_IDENT = 256,
  CSS_ACC_STRING = 512,
};

// Keyword usage words.
enum : uint8_t {
  CSS_USE_VALUE = 1,  // may be a property value
  CSS_USE_FONT = 2,   // one of the words the font shorthand scans
};

// Unit classes of the units dictionary.
enum : uint8_t {
  CSS_UNITCLASS_ANGLE = 0,
  CSS_UNITCLASS_FREQUENCY = 1,
  CSS_UNITCLASS_LENGTH = 3,
  CSS_UNITCLASS_TIME = 6,
};

// Function usage flags of the functions dictionary.
enum : uint8_t {
  CSS_FN_VALUE = 4,        // may stand as a property value
  CSS_FN_FONT_SOURCE = 8,  // belongs to the font-source set
};

// Pseudo kinds.
enum : uint8_t {
  CSS_PSEUDO_CLASS = 0,
  CSS_PSEUDO_ELEMENT = 1,
  CSS_PSEUDO_PAGE = 2,
};

// Bytes of a declaration record of a value kind (kinds above 11 count as 8).
// Text and URL records hold a pointer-sized handle after a zero word.
inline int32_t Css_RecordSize(int32_t kind) {
  if (kind == CSS_KIND_RECT) return 32;
  return kind >= CSS_KIND_TEXT && kind <= CSS_KIND_UNUSED10 ? 16 : 8;
}
