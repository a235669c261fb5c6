// The CSS parser: style-sheet text into the page's rule store (selectors,
// the declarations of each rule and the shared value records the cascade
// reads), and the value grammar with the shorthands.
//
// Does not: fetch imported sheets (the page's loader hook does), resolve
// URLs by itself (the page's resolver hook does; without one a url() keeps
// its text as written), decode character sets (text stays in the sheet's
// set; a multi-byte character is stepped over whole and counts as an
// identifier character), or push-parse: a sheet is parsed whole, and every
// error is recovered from by skipping to the next declaration or statement.
// Always parses leniently unless the environment's strict flag is set (no
// operation here sets it). Escapes above 255 become UTF-8 in the text.
//
// Memory: selectors, rules, sheet declarations and value records live in
// the store's arena until the store is cleared (reset or close); value
// records are shared by content; declarations of a style attribute live in
// a scratch arena of their own and are freed after use.
//
// Results: 1 done, 0 failed, unless a function says otherwise.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "style/css_share_table.h"
#include "style/css_vocabulary.h"
#include "style/decl_block.h"

struct CssParser;
struct CssDeclList;
struct VocabularyRegistry;

// ---- The page as the parser sees it ----

// The page's loader of an imported sheet: (page, offset of the rule in the
// importing text, importing sheet, resolved URL, media mask, the importing
// sheet's order word) -> 1 taken, 0 refused.
using PageAddImportedSheetFn = int (*)(void* page, int32_t rule_offset, void* sheet, StrAtom url,
                                       uint32_t media_mask, uint32_t order);
// The page's URL resolver: (page, base URL, text, length, text charset,
// out URL) -> 0 with a new URL atom, else an error code.
using DocResolveUrlTextFn = int32_t (*)(void* page, StrAtom base, const char* text,
                                        int32_t length, int32_t charset, StrAtom* out);

// View CSS flags the parser and the matcher read.
enum : uint32_t {
  CSS_VIEW_NO_DEFAULT_SHEET = 8,
  CSS_VIEW_NO_USER_SHEET = 16,
  CSS_VIEW_NO_STYLE_ATTRIBUTES = 0x100,
};

struct CssOwner {
  void* page;                    // handed back to the hooks
  uint32_t css_flags;            // CSS_VIEW_...
  uint32_t media_mask;           // the view's media (bit 1 << media index; bit 0 "all")
  uint32_t media_groups;         // CSS_GROUP_... bits of the view's media
  const VocabularyRegistry* vocabularies;  // element names; null: the HTML names only
  PageAddImportedSheetFn Page_AddImportedSheet;  // null: imports are parsed and ignored
  DocResolveUrlTextFn Doc_ResolveUrlText;        // null: url() text kept as written
};

// ---- Environment ----

enum : uint32_t {
  CSS_ENV_UNSHARED_VALUES = 1,  // value records are not shared
  CSS_ENV_STRICT = 2,           // strict mode
  CSS_ENV_NO_SYSTEM_COLORS = 4, // system colour names are not recognised
};

enum : int { CSS_DEVICE_PPI = 0, CSS_DEVICE_THICK = 1, CSS_DEVICE_MEDIUM = 2, CSS_DEVICE_THIN = 3 };

struct CssDeclaration;
struct CssValue;
struct CssSelector;
using CssPropertyParseFn = int (*)(CssParser* parser, int32_t index, CssDeclList* holder);
using CssPropertyNameReader = const CssPropertyRecord* (*)(CssParser* parser);
using CssDeclarationFilter = int (*)(CssParser* parser, const CssDeclaration* declaration,
                                     const CssValue* value);
using CssCascadeFilter = int (*)(const CssDeclaration* declaration);
using CssElementNameFilter = int (*)(CssParser* parser, const char* name, int32_t length);
using CssSelectorFilter = int (*)(CssParser* parser, int32_t origin, const CssSelector* selector);

struct CssEnvironment {
  StrBuf default_sheet;            // default style sheet text, null none
  StrBuf user_sheet;               // user style sheet text, null none
  int16_t device[4];               // CSS_DEVICE_...: 96 ppi, border widths 6, 4, 2 px
  CssPropertyNameReader read_property_name;
  CssPropertyParseFn parsers[kCssPropertyCount];  // by dictionary index; null: single value
  uint32_t flags;                  // CSS_ENV_...
  uint32_t refused_units[kCssUnitCount];  // nonzero refuses the unit in origins 2 and 3
  CssDeclarationFilter declaration_filter;  // null: all
  CssCascadeFilter cascade_filter;          // null: all
  CssElementNameFilter element_name_filter; // null: all
  CssSelectorFilter selector_filter;        // null: all
  const uint32_t* system_colors;   // 28 RGB words replacing the built-in ones, or null
};

int Css_InitEnvironment(CssEnvironment* env, CssPropertyNameReader reader);
void Css_FreeEnvironment(CssEnvironment* env);
int Css_SetDefaultSheetText(CssEnvironment* env, const char* text, int32_t length);
int Css_SetUserSheetText(CssEnvironment* env, const char* text, int32_t length);
void Css_SetDeviceValues(CssEnvironment* env, int16_t ppi, int16_t thick, int16_t medium,
                         int16_t thin);
void Css_InitParserTable(CssEnvironment* env);

// ---- Rule store ----

// CascadeOrder (higher wins): bits 28-30 importance class, 24-27 origin,
// 16-23 ids, 8-15 classes, attributes and pseudo-classes, 0-7 element names.
enum : uint32_t {
  CSS_ORIGIN_DEFAULT = 0,
  CSS_ORIGIN_USER = 1,
  CSS_ORIGIN_AUTHOR = 2,
  CSS_ORIGIN_STYLE_ATTRIBUTE = 3,
  CSS_IMPORTANT_DEFAULT = 0x40000000,
  CSS_IMPORTANT_AUTHOR = 0x50000000,
  CSS_IMPORTANT_STYLE_ATTRIBUTE = 0x60000000,
  CSS_IMPORTANT_USER = 0x70000000,
  CSS_ORDER_STYLE_ATTRIBUTE = 0x03010000,
};
inline uint32_t Css_InitSpecificity(uint32_t origin) {
  return origin << 24;
}
inline uint32_t Css_AddSpecificity(uint32_t order, uint32_t ids, uint32_t classes,
                                   uint32_t elements) {
  return order + (ids << 16) + (classes << 8) + elements;
}
uint32_t Css_ImportanceClass(uint32_t origin);

// Simple selector kinds.
enum : uint8_t {
  CSS_SEL_ID = 1,
  CSS_SEL_ATTR_PRESENT = 2,
  CSS_SEL_ATTR_EQUALS = 3,
  CSS_SEL_ATTR_WORD = 4,  // also class selectors (attribute "class")
  CSS_SEL_ATTR_DASH = 5,
  CSS_SEL_PSEUDO = 6,
  CSS_SEL_LANG = 7,
};
// Combinators (what follows a compound towards the subject).
enum : uint8_t { CSS_COMB_DESCENDANT = 0, CSS_COMB_ADJACENT = 1, CSS_COMB_CHILD = 2 };

struct CssSimpleSelector {
  uint8_t kind;                   // CSS_SEL_...
  const CssPseudoRecord* pseudo;  // kind 6 and 7, else null
  const char* name;               // attribute name (NUL-terminated, in the arena), or null
  int32_t name_length;
  const char* value;              // id, class, attribute value or lang argument, or null
  int32_t value_length;
  CssSimpleSelector* next;
};

struct CssCompound {
  const void* element;       // the element's name entry, null for none or "*"
  int32_t element_index;     // its index, -1 when none
  uint8_t combinator;        // CSS_COMB_...: how this compound relates to the one on its right
  CssSimpleSelector* parts;  // simple selectors in source order
  CssCompound* left;         // the compound to the left, null at the leftmost
};

struct CssRuleEntry {
  CssDeclList* declarations;   // the rule's declaration list
  CssRuleEntry* next_of_selector;
  CssRuleEntry* next_of_rule;  // the entry of the next selector of the same list
};

enum : uint32_t {
  CSS_SELF_NEEDS_CLASS = 1,  // the subject has a class selector
  CSS_SELF_NEEDS_ID = 2,     // the subject has an id selector
};

struct CssSelector {
  uint32_t order;          // CascadeOrder
  uint32_t pseudo_mask;    // pseudo bits (1 << pseudo index)
  uint32_t ancestor_mask;  // bits (name index AND 31) the ancestors must show; 0 none
  uint32_t class_key;      // bits (hash of a class value mod 31); bit 31: subject has an id
  uint32_t needs;          // CSS_SELF_...
  uint32_t hash;           // of the subject's simple selectors
  CssCompound* chain;      // subject (rightmost) compound first
  CssRuleEntry* rules;     // rule entries using this selector, in source order
  CssRuleEntry** rules_tail;
  CssSelector* next_in_bucket;
  CssSelector* next_same_hash;  // sharing table chain
};

struct CssBucket {
  const void* element;  // subject's element name entry, null: subjects without name
  CssSelector* first;
  CssSelector** tail;
  CssBucket* next;
};

enum : uint16_t { CSS_DF_IMPORTANT = 1, CSS_DF_NO_VALUE = 2 };

// A shared value record: a link word, then the declaration record.
struct CssValue {
  CssValue* link;          // next in the sharing bucket
  uint32_t hash;
  DeclRecordBuffer value;  // the record (text and URL records hold one atom reference)
};

struct CssDeclaration {
  const CssPropertyRecord* property;
  uint32_t order;          // CascadeOrder with the importance class
  uint16_t flags;          // CSS_DF_...
  int32_t sequence;        // source order (far below every parsed one for built-in rules)
  CssDeclaration* next;
  const CssValue* value;   // null when CSS_DF_NO_VALUE
};

struct CssDeclList {
  CssDeclaration* first;  // latest stored first
  CssDeclList* next;      // the store's chain of sheet lists
};

// A bump arena of Mem_Alloc chunks.
struct CssArenaChunk;
struct CssArena {
  CssArenaChunk* chunks;  // newest first
  uint8_t* at;            // free space of the newest chunk
  int32_t left;           // bytes free there
  CssArenaChunk* spare;   // emptied chunks kept for reuse
};
void* Css_ArenaAlloc(CssArena* arena, int32_t size);  // zeroed, 8-aligned; null: out of memory
void Css_ArenaClear(CssArena* arena);  // empties it, keeping its chunks for reuse
void Css_ArenaFree(CssArena* arena);   // gives every chunk back

struct CssCascadeList;

enum : int32_t {
  CSS_ELEMENT_BUCKETS = 89,
  CSS_SELECTOR_BUCKETS = 59,  // the sharing tables' first bucket counts
  CSS_VALUE_BUCKETS = 23,
  CSS_LIST_BUCKETS = 23,
};

// The sharing tables' views of their records.
inline uint32_t Css_SharedValueHash(const CssValue* v) { return v->hash; }
using CssValueIndex = CssShareIndex<CssValue, &CssValue::link, Css_SharedValueHash>;

struct CssRuleStore {
  CssArena arena;
  CssBucket* buckets[CSS_ELEMENT_BUCKETS];     // by element name entry
  CssShareTable selectors;                     // identical selectors
  CssShareTable values;                        // identical value records
  CssShareTable lists;                         // identical cascade lists
  CssBucket* unnamed;                          // the bucket of subjects without name, or null
  uint32_t any_ancestor_mask;                  // OR of all selectors' ancestor masks
  int32_t selector_count;
  // The cascade list stored or found last (one of `lists`), null none: the
  // next element often matches the same rules, found without hashing.
  const CssCascadeList* last_list;
};

// ---- Parser ----

enum : uint32_t {
  CSS_ERROR_STATEMENT = 1,  // an error in the current statement
  // The heap could not give what a statement needed. It stays set until the
  // next sheet: every further statement would only fail again, and each
  // failure would run the low-memory callbacks once more.
  CSS_ERROR_NO_MEMORY = 2,
};

struct CssParser {
  CssEnvironment* env;
  const CssOwner* owner;   // may be null: all media, HTML element names, no hooks
  int16_t device[4];       // copied from the environment
  CssRuleStore store;
  char* held;              // the last unescaped identifier or string (Mem_Alloc), or null
  int32_t held_capacity;
  StrAtom base_url;        // not owned
  const char* start;       // the text being parsed
  const char* pos;
  const char* end;
  int32_t charset;
  uint32_t origin;         // CSS_ORIGIN_...
  uint32_t error;          // CSS_ERROR_...
  int32_t sequence;        // source order of declarations
  uint32_t order;          // CascadeOrder of the selector or rule being parsed
  uint32_t pseudo_mask;    // of the selector being parsed
  CssArena* decl_arena;    // where declarations go (the store's, or a scratch arena)
  int32_t depth;           // nesting of blocks being parsed
  CssArena attribute_arena;   // declarations of the style attribute being matched
  struct CssListScratch* list_scratch;  // the cascade list being built (Mem_Alloc), or null
};

// A token: a span of the text or of the held text.
struct CssToken {
  const char* text;
  int32_t length;
};

// The parser's medium border width, for the page's declaration store
// (Css_InitDeclStore), so that both read the same device value.
inline const int16_t* Css_ParserMediumBorderWidth(const CssParser* parser) {
  return &parser->device[CSS_DEVICE_MEDIUM];
}

int Css_OpenParser(CssParser* parser, CssEnvironment* env, const CssOwner* owner);
void Css_ResetParser(CssParser* parser);
void Css_CloseParser(CssParser* parser);

struct CssSheetContext {
  void* sheet;         // handed to the import loader
  StrAtom base_url;
  const char* text;
  int32_t length;
  int32_t charset;
  uint32_t order;      // the sheet's order word
  int import_pass;     // 1: only the imports are read and handed to the loader
  uint32_t media;      // in/out: media masks of @media rules are ORed in
  // A long sheet is read in pieces: the rules pass goes on from `resume`
  // (0: the start) and, with `chunk` > 0, stops at the first statement that
  // begins `chunk` bytes or more past it, leaving its offset in `resume`;
  // `resume` is 0 once the text is read through.
  int32_t resume;
  int32_t chunk;
};
// 1 read (through, or up to `resume`); -6 the heap ran out: the rules read
// before stay stored, the rest of the sheet is not read (`resume` is 0).
int Css_ParseAuthorSheet(CssParser* parser, CssSheetContext* sheet);
// The sheet parser at the parser's current origin (used by the built-in
// sheets and by tests that parse a text as the default or user sheet).
int Css_ParseSheetText(CssParser* parser, const char* text, int32_t length,
                       CssSheetContext* import_context);

int Css_AddRule(CssParser* parser, const void* element, int32_t element_index,
                const CssSimpleSelector* simple, const CssPropertyRecord* property,
                const DeclarationRecord* value, int64_t order);

// Lower level.
enum : int {
  CSS_SCAN_PEEK = 0,
  CSS_SCAN_MORE = 1,
  CSS_SCAN_TAKE = 2,
  CSS_SCAN_IS_NEXT = 3,
  CSS_SCAN_EAT = 4,
  CSS_SCAN_SKIP_CLASS = 5,
  CSS_SCAN_SKIP_NOT_CLASS = 6,
};
// Character classes of Css_Scan modes 5 and 6.
enum : uint32_t { CSS_CC_SPACE = 1, CSS_CC_IDENT = 2, CSS_CC_HEX = 4, CSS_CC_DIGIT = 8 };
int Css_Scan(CssParser* parser, int mode, uint8_t* out, uint8_t c, uint32_t char_class);
// Bytes to step over at `at`: a backslash escape (2), a whole character of
// a multi-byte character set (whose later bytes may look like "\" or "}"),
// else 1; 0 at the end of the text.
int32_t Css_CharStep(const CssParser* parser, const char* at);
void Css_SkipSpace(CssParser* parser);
int Css_ReadIdentifier(CssParser* parser, CssToken* out);
int Css_ReadString(CssParser* parser, CssToken* out);
int Css_ReadUrl(CssParser* parser, CssToken* out);
const void* Css_ReadDictionaryWord(CssParser* parser, int dictionary);
const CssPropertyRecord* Css_ReadPropertyName(CssParser* parser);
int Css_ParseDeclaration(CssParser* parser, CssDeclList* holder);
int Css_ParseDeclarationBlock(CssParser* parser, CssDeclList* holder);
uint32_t Css_ParseMediaList(CssParser* parser, uint8_t terminator);
int Css_MediaApplies(const CssParser* parser, uint32_t mask);

// ---- Values ----

enum : uint8_t {
  CSS_NUM_INTEGER = 0,
  CSS_NUM_NUMBER = 1,
  CSS_NUM_PERCENT = 2,
  CSS_NUM_LENGTH = 3,
  CSS_NUM_ANGLE = 4,
  CSS_NUM_TIME = 5,
  CSS_NUM_FREQUENCY = 6,
};
struct CssNumber {
  int32_t value;  // 24.8 fixed point, converted to px, deg, ms or Hz
  uint8_t cls;    // CSS_NUM_...
  uint8_t unit;   // for lengths: CSS_UNIT_PX, _EM or _EX
};
int Css_ReadNumber(CssParser* parser, CssNumber* out);
int Css_ReadNumberWithUnit(CssParser* parser, CssNumber* out);
int Css_ParseColor(CssParser* parser, const CssToken* token, uint32_t* rgb);

// A declaration being built by a value parser.
struct CssDeclEntry {
  const CssPropertyRecord* property;
  uint16_t flags;  // CSS_DF_NO_VALUE until assigned
};
void Css_InitValue(DeclRecordBuffer* value, int32_t index);
void Css_InitDeclEntry(CssDeclEntry* entry, int32_t index);
int Css_ParseValue(CssParser* parser, DeclRecordBuffer* value, int32_t index, int in_shorthand);
int Css_StoreValues(CssParser* parser, int32_t count, CssDeclEntry* entries,
                    DeclRecordBuffer* values, CssDeclList* holder);
int Css_StoreEmptyValue(CssParser* parser, int32_t index, CssDeclList* holder);
int Css_ParseSingleValue(CssParser* parser, int32_t index, CssDeclList* holder);
// Frees a value record the parser built but did not store (its atom).
void Css_ReleaseValue(DeclRecordBuffer* value);
