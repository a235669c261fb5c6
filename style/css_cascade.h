// Selector matching and the cascade: which declarations of the rule store
// apply to an element, as a shared cascade list ordered by CascadeOrder and
// source order, and the cursor that walks a list for one state (hover,
// focus, active, link, visited, or a pseudo-element) and yields, property
// by property, the declaration that wins.
//
// Does not: decide link, visited or the dynamic states (the cursor's state
// mask does), compute values, or backtrack in descendant matching: each
// compound of a selector takes the nearest ancestor that matches it, so a
// selector that needs a farther ancestor for an inner compound does not
// match. lang() never matches. A style attribute's ":" pseudo groups apply
// in every state.
//
// The document is reached only through CssTreeAccess, the narrow view of
// the document tree that matching needs.
#pragma once

#include <cstdint>

#include "style/css_parser.h"

// ---- The document tree as matching reads it ----

using CssNode = const void*;

struct CssTreeAccess {
  // The parent node, null above the top.
  CssNode (*parent)(const void* tree, CssNode node);
  // The previous sibling of any kind (text included), null for the first.
  CssNode (*previous_sibling)(const void* tree, CssNode node);
  // 1 for an element node (node kind 2).
  int (*is_element)(const void* tree, CssNode node);
  // The element's name entry (an info record of its vocabulary), or null.
  const void* (*element_name)(const void* tree, CssNode node);
  // An attribute by name (ASCII case ignored): 1 with the raw value.
  int (*Doc_FindAttribute)(const void* tree, CssNode element, const char* name, int32_t length,
                           const char** value, int32_t* value_length);
  // The attribute value with character references expanded, as a new
  // StrBuf; null when it cannot be decoded. May be null: raw values are used.
  StrBuf (*Doc_DecodeAttrToStrBuf)(const void* tree, const char* value, int32_t length);
  // Sets an attribute through the document's layout handler; may be null.
  int (*Doc_LayoutSetAttribute)(const void* tree, CssNode element, const char* name,
                                int32_t name_length, const char* value, int32_t length);
};

struct CssDocument {
  const CssTreeAccess* access;
  const void* tree;  // handed to every access function
  CssNode root;      // matching never walks above it
  int32_t charset;   // of the attribute values (charset id), 0 or CS_UTF8 for plain bytes
};

// ---- Cascade lists ----

enum : int32_t { CSS_LIST_MAX_ENTRIES = 255 };

struct CssCascadeEntry {
  const CssValue* value;  // the winning declaration's shared value record
  uint32_t pseudo_mask;   // the selector's pseudo bits
  uint32_t order;         // CascadeOrder with the importance class
  int32_t sequence;       // source order
  int32_t reserved;       // 0 (lists are compared byte by byte)
};

struct CssCascadeList {
  CssCascadeList* link;   // next in the sharing bucket
  uint32_t hash;
  int32_t count;          // entries, 1-255
  uint32_t pseudo_bits;   // OR of the entries' pseudo masks
  CssCascadeEntry entries[1];  // `count` of them, ascending by order, then sequence
};

// A list being built (on the caller's stack).
struct CssListScratch {
  int32_t count;
  uint32_t pseudo_bits;
  struct {
    const CssDeclaration* declaration;
    uint32_t pseudo_mask;
    uint32_t order;
    int32_t sequence;
  } entries[CSS_LIST_MAX_ENTRIES];
};

int Css_AddToCascadeList(CssListScratch* scratch, CssParser* parser,
                         const CssDeclaration* chain, uint32_t pseudo_mask, int64_t order);
// Drops the entries without value and stores the list (shared); *out is 0
// when no entry remains. 1 done, 0 out of memory.
int Css_StoreCascadeList(CssParser* parser, CssListScratch* scratch, const CssCascadeList** out);

// Matches an element: 1 with the shared list in *out (null when nothing
// applies), 0 out of memory.
int Css_MatchElement(CssParser* parser, const CssDocument* document, StrAtom base_url,
                     CssNode element, const CssCascadeList** out);

// ---- Walking a list ----

// State bits a cursor may be asked for (pseudo bits of the pseudo dictionary).
enum : uint32_t {
  CSS_STATE_BASE = 1,  // always set (first-child is decided at match time)
  CSS_STATE_LINK = 1u << CSS_PSEUDO_LINK,
  CSS_STATE_VISITED = 1u << CSS_PSEUDO_VISITED,
  CSS_STATE_HOVER = 1u << CSS_PSEUDO_HOVER,
  CSS_STATE_ACTIVE = 1u << CSS_PSEUDO_ACTIVE,
  CSS_STATE_FOCUS = 1u << CSS_PSEUDO_FOCUS,
  CSS_STATE_AFTER = 1u << CSS_PSEUDO_AFTER,
  CSS_STATE_BEFORE = 1u << CSS_PSEUDO_BEFORE,
};

struct CssCascadeCursor {
  CssParser* parser;
  const CssCascadeList* list;
  uint32_t state;           // with CSS_STATE_BASE
  int32_t index;            // current entry, -1 before the first
  const CssValue* current;  // the last winner
  uint32_t current_order;
  uint32_t best[CSS_PROPERTY_NONE];  // best order so far per property id 0-93
};

int Css_CascadeCursorOpen(CssParser* parser, const CssCascadeList* list, uint32_t state,
                          CssCascadeCursor* cursor);
void Css_CascadeCursorClose(CssCascadeCursor* cursor);
// The next winner, or null at the end; origin_filter -1 for all origins.
const DeclarationRecord* Css_NextWinningDeclaration(CssCascadeCursor* cursor, int lock,
                                                    int32_t origin_filter);
void Css_CascadeCursorRelease(CssCascadeCursor* cursor);
void Css_DeclarationApplied(CssCascadeCursor* cursor);

int Css_ListHasPseudo(const CssParser* parser, const CssCascadeList* list, uint32_t mask);
int Css_TestRecordFlag(const CssParser* parser, const CssCascadeList* list, int32_t bit);
int Css_ListPseudoBits(const CssParser* parser, const CssCascadeList* list, uint32_t mask);

// ---- Style attributes and script style properties ----

// Parses the element's "style" attribute into *out (null without one) in
// the scratch arena, which the caller frees. 1 done (also without an
// attribute), 0 when the text cannot be decoded.
int Css_ParseStyleAttributeText(CssParser* parser, StrAtom base_url, const CssDocument* document,
                                CssNode element, CssArena* scratch, CssDeclList* out);

// The text of one property (by dictionary index) of an element's style
// attribute: 0 with a new StrBuf in *out (possibly empty), -6 out of memory.
int Css_GetStyleProperty(CssEnvironment* env, const CssOwner* owner, const CssDocument* document,
                         CssNode element, int32_t index, StrBuf* out);
// Sets one property of the element's style attribute from a script: the
// result of setting the attribute, -10 without a document or without its
// attribute setter, -6 out of memory.
int Css_ParseStyleAttribute(CssEnvironment* env, const CssOwner* owner,
                            const CssDocument* document, CssNode element,
                            const CssPropertyRecord* property, const char* value, int32_t length,
                            int32_t charset, StrAtom base_url);

// ---- Writing CSS text ----

int Css_ValueText(StrBuf buf, StrBuilder* builder, const DeclarationRecord* record);
StrBuf Css_PropertyText(const CssRuleStore* store, const CssCascadeList* list, int32_t index);
// Every entry with a value: "name: value[ !important]; ". String values
// and URLs that need it are written quoted, so that the text reads back
// as the same declarations.
StrBuf Css_DeclarationsText(const CssRuleStore* store, const CssCascadeList* list);
// One declaration in that form.
int Css_DeclarationText(StrBuf buf, StrBuilder* builder, const DeclarationRecord* record,
                        int important);
const char* Css_KeywordName(int32_t code);
