// The CSS dictionaries: properties, keywords, units, functions, pseudo-classes
// and pseudo-elements, at-rules, media types and system colours, as constant
// name tables generated from the lists style/css_*.names, with their lookups.
//
// Does not: read CSS text (the parser reads an identifier and then asks here),
// know colour names or element names (they belong to the document's markup
// vocabularies), or parse values. Lookups never allocate and ignore ASCII
// case; a name not found gives null.
//
// The property table's records 0-89 are the stored properties in id order,
// so CSS_PROP_<NAME> is the CssPropertyId and Css_PropertyById reaches a
// property's initial value and change impact; the keyword table's records
// 0-175 are the keyword codes, so CSS_KW_<WORD> is the CssValueCode.
#pragma once

#include <cstdint>

#include "markup/media_types.names.h"
#include "style/css_at_rules.names.h"
#include "style/css_functions.names.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_pseudos.names.h"
#include "style/css_system_colors.names.h"
#include "style/css_units.names.h"
#include "style/css_words.h"

// Dictionary numbers of Css_LookupDictionaryWord (the parser's reading of a
// word from one dictionary). 6 colour names and 8 element names are the
// document's vocabularies and are answered by the parser itself.
enum : int {
  CSS_DICT_PROPERTIES = 1,
  CSS_DICT_KEYWORDS = 2,   // usage CSS_USE_VALUE only
  CSS_DICT_FUNCTIONS = 3,  // flag CSS_FN_VALUE only
  CSS_DICT_SYSTEM_COLORS = 4,
  CSS_DICT_PSEUDOS = 5,
  CSS_DICT_COLOR_NAMES = 6,
  CSS_DICT_UNITS = 7,
  CSS_DICT_ELEMENT_NAMES = 8,
  CSS_DICT_AT_RULES = 9,
  CSS_DICT_MEDIA_TYPES = 10,
  CSS_DICT_FONT_KEYWORDS = 12,   // usage CSS_USE_FONT only
  CSS_DICT_FONT_FUNCTIONS = 13,  // flag CSS_FN_FONT_SOURCE only
};

const CssPropertyRecord* Css_LookupProperty(const char* name, int32_t length);
const CssKeywordRecord* Css_LookupKeyword(const char* name, int32_t length);
const CssUnitRecord* Css_LookupUnit(const char* name, int32_t length);
const CssFunctionRecord* Css_LookupFunction(const char* name, int32_t length);
const CssPseudoRecord* Css_LookupPseudo(const char* name, int32_t length);
const CssAtRuleRecord* Css_LookupAtRule(const char* name, int32_t length);
const CssSystemColorRecord* Css_LookupSystemColor(const char* name, int32_t length);

// The entry of one CSS dictionary with its usage filter applied, or null for
// a name not found, a word the filter refuses, or a dictionary number that is
// not a CSS dictionary (including 6 and 8).
const void* Css_LookupDictionaryWord(int dictionary, const char* name, int32_t length);

// The union of the group words of the media types in a media mask (bit
// 1 << index per type).
uint32_t Css_MediaGroupsOf(uint32_t media_mask);

// The RGB of a system colour: the host's table of 28 words when it installed
// one, else the built-in value.
uint32_t Css_SystemColorRgb(const CssSystemColorRecord* color, const uint32_t* host_colors);

// The property record of a stored property id (0-89), or null.
inline const CssPropertyRecord* Css_PropertyById(int32_t id) {
  return id >= 0 && id < CSS_PROPERTY_COUNT ? &kCssPropertyRecords[id] : nullptr;
}

// 1 when a property takes a keyword (by the keyword's dictionary record) as
// its value.
inline int Css_PropertyAcceptsKeyword(const CssPropertyRecord* property,
                                      const CssKeywordRecord* keyword) {
  return (property->keywords[keyword->id >> 5] >> (keyword->id & 31)) & 1;
}

// 1 when a property takes a function (by its dictionary record) as its value.
inline int Css_PropertyAcceptsFunction(const CssPropertyRecord* property,
                                       const CssFunctionRecord* function) {
  return (property->functions[0] >> function->id) & 1;
}
