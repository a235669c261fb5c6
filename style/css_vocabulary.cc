/*
 * Turns CSS words into constant records and derives values from those records. The typed lookups
 * share one case-insensitive search and differ only in the table searched and the record type its
 * untyped result is cast to, so table and cast must change together. Css_LookupDictionaryWord
 * picks a lookup by number and may then filter the hit. No function here writes shared state, so
 * calls can come in any order.
 */
#include "style/css_vocabulary.h"

#include "base/name_table.h"
#include "markup/vocabulary.h"

// Css_PropertyAcceptsFunction shifts functions[0] alone by the function id, so ids must stay
// within 0-31.
static_assert(kCssFunctionCount <= 32, "function sets are one word");
static_assert(kCssSystemColorCount == 28, "hosts install 28 system colours");
static_assert(CSS_PROP_Z_INDEX == 82 && CSS_PROP_WAP_INPUT_REQUIRED == 89,
              "ids are record indices");
// Ids also address bits in a property's keyword set: 175 selects keywords[5], bit 15.
static_assert(CSS_KW_INHERIT == 51 && CSS_KW_160X240 == 175, "codes are record indices");

const CssPropertyRecord* Css_LookupProperty(const char* name, int32_t length) {
  return static_cast<const CssPropertyRecord*>(Str_FindNameNoCase(kCssPropertyTable, name, length));
}

const CssKeywordRecord* Css_LookupKeyword(const char* name, int32_t length) {
  return static_cast<const CssKeywordRecord*>(Str_FindNameNoCase(kCssKeywordTable, name, length));
}

const CssUnitRecord* Css_LookupUnit(const char* name, int32_t length) {
  return static_cast<const CssUnitRecord*>(Str_FindNameNoCase(kCssUnitTable, name, length));
}

const CssFunctionRecord* Css_LookupFunction(const char* name, int32_t length) {
  return static_cast<const CssFunctionRecord*>(Str_FindNameNoCase(kCssFunctionTable, name, length));
}

const CssPseudoRecord* Css_LookupPseudo(const char* name, int32_t length) {
  return static_cast<const CssPseudoRecord*>(Str_FindNameNoCase(kCssPseudoTable, name, length));
}

const CssAtRuleRecord* Css_LookupAtRule(const char* name, int32_t length) {
  return static_cast<const CssAtRuleRecord*>(Str_FindNameNoCase(kCssAtRuleTable, name, length));
}

const CssSystemColorRecord* Css_LookupSystemColor(const char* name, int32_t length) {
  return static_cast<const CssSystemColorRecord*>(
      Str_FindNameNoCase(kCssSystemColorTable, name, length));
}

// The result is untyped, so the caller must cast it to the record type that belongs to the
// dictionary number it passed.
const void* Css_LookupDictionaryWord(int dictionary, const char* name, int32_t length) {
  switch (dictionary) {
    case CSS_DICT_PROPERTIES:
      return Css_LookupProperty(name, length);
    case CSS_DICT_KEYWORDS:
    case CSS_DICT_FONT_KEYWORDS: {
      const CssKeywordRecord* keyword = Css_LookupKeyword(name, length);
      // Both keyword dictionaries search one table; a word carrying both usage bits is found
      // through either.
      int usage = dictionary == CSS_DICT_KEYWORDS ? CSS_USE_VALUE : CSS_USE_FONT;
      return keyword && (keyword->usage & usage) ? keyword : nullptr;
    }
    case CSS_DICT_FUNCTIONS:
    case CSS_DICT_FONT_FUNCTIONS: {
      const CssFunctionRecord* function = Css_LookupFunction(name, length);
      int flag = dictionary == CSS_DICT_FUNCTIONS ? CSS_FN_VALUE : CSS_FN_FONT_SOURCE;
      return function && (function->flags & flag) ? function : nullptr;
    }
    case CSS_DICT_SYSTEM_COLORS:
      return Css_LookupSystemColor(name, length);
    case CSS_DICT_PSEUDOS:
      return Css_LookupPseudo(name, length);
    case CSS_DICT_UNITS:
      return Css_LookupUnit(name, length);
    case CSS_DICT_AT_RULES:
      return Css_LookupAtRule(name, length);
    case CSS_DICT_MEDIA_TYPES:
      return Doc_LookupMediaType(name, length);
    default:
      return nullptr;
  }
}

// Bits at or above kMediaTypeCount are ignored and an empty mask gives 0; mask 5 merges the groups
// of records 0 and 2.
uint32_t Css_MediaGroupsOf(uint32_t media_mask) {
  uint32_t groups = 0;
  for (int32_t i = 0; i < kMediaTypeCount; ++i) {
    if (media_mask & (1u << i)) groups |= kMediaTypeRecords[i].groups;
  }
  return groups;
}

uint32_t Css_SystemColorRgb(const CssSystemColorRecord* color, const uint32_t* host_colors) {
  // A host table replaces the built-in colours as a whole: a zero entry is returned as it stands,
  // with no fallback to rgb. The record must not be null.
  return host_colors ? host_colors[color->id] : color->rgb;
}
