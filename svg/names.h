// SVG names: the four read-only name tables of the SVG engine (element
// names, attribute names, keyword values and feature strings), the SVG
// vocabulary and namespace binding handed to the document tree, and the
// conditional-processing tests (requiredFeatures, requiredExtensions,
// systemLanguage).
//
// Does not: fold case (every lookup is exact: "Rect" is no element), intern
// names, or register the SVG vocabulary in the engine's registry: each SVG
// engine keeps its own SvgVocabularySet and hands it to its loader.
//
// Tables are generated from svg/*.names; a name's id is its position in the
// list, and the loader stores ids in its records, so the lists never reorder.
// The records of names outside the tables carry id -1 (kNameIdUnknown).
#pragma once

#include <cstdint>

#include "markup/dom_tree.h"
#include "markup/vocabulary.h"
#include "svg/svg_attrs.names.h"
#include "svg/svg_elements.names.h"
#include "svg/svg_features.names.h"
#include "svg/svg_keywords.names.h"

// The element and attribute records that stand for names outside the tables.
extern const SvgElementRecord kSvgUnlistedElement;
extern const SvgAttrRecord kSvgUnlistedAttr;

// A record's id, -1 for the unlisted records.
inline int32_t Svg_NameId(const void* record) {
  return Doc_NameId(record);
}

// Exact lookups: the table record, or null for a name not in the table.
const SvgElementRecord* Svg_LookupElementName(const char* text, int32_t length);
const SvgAttrRecord* Svg_LookupAttrName(const char* text, int32_t length);
const SvgKeywordRecord* Svg_LookupKeyword(const char* text, int32_t length);
const SvgFeatureRecord* Svg_LookupFeature(const char* text, int32_t length);
// The keyword id of a text, or -1.
int32_t Svg_KeywordId(const char* text, int32_t length);

// The printed name of a record: its text in the table for ids 0-125
// (attributes 0-313), else "<unknown-el>" ("<unknown-at>").
void Svg_ElementNameText(const void* record, NameText* out);
void Svg_AttrNameText(const void* record, NameText* out);
// The printed name of a keyword id, or "" outside the table.
NameText Svg_KeywordText(int32_t id);

// Binding lookups: with a name, the record of that name; with a null name,
// the record at index length_or_index. The unlisted record when there is
// none: never null. The element id of the attribute lookup plays no part.
const void* Svg_BindingElementInfo(const char* name, intptr_t length_or_index);
const void* Svg_BindingAttrInfo(intptr_t, intptr_t element_id, const char* name,
                                intptr_t length_or_index);
// 1 when the known-namespace table gives the URI the SVG namespace id.
int Svg_IsSvgNamespace(const char* uri, int32_t length);

// Vocabulary slots. A name word is an info record of the tables, or under
// VOCAB_ATOM_NAMES an interned string looked up by its text.
const void* Svg_VocabElementInfo(const Vocabulary* vocabulary, const NameWord* word, NameText* out);
const void* Svg_VocabAttrInfo(const Vocabulary* vocabulary, const NameWord* word, NameText* out);
int Svg_VocabElementName(const Vocabulary* vocabulary, const NameWord* word, NameText* out);
int Svg_VocabAttrName(const Vocabulary* vocabulary, const NameWord* word, NameText* out);
void Svg_VocabNameRelease(const Vocabulary* vocabulary, const NameWord* word);

// One per SVG engine, inside its loader context.
struct SvgVocabularySet {
  DomSettings* settings;     // the engine's tree settings; not owned
  NamespaceBinding binding;  // namespace DOC_NS_SVG -> vocabulary VOCAB_SVG
  Vocabulary vocabulary;     // id VOCAB_SVG, flags 0, binding = &binding
};

// Stores the settings and fills the binding and the vocabulary.
void Svg_VocabularySetInit(SvgVocabularySet* set, DomSettings* settings);
// Releases nothing; answers the binding.
const NamespaceBinding* Svg_VocabularySetTerm(SvgVocabularySet* set);

// The DOM event an event attribute (onabort .. onzoom) stands for: 1 and the
// name, or 0 and null for any other attribute id.
int Svg_EventNameOf(int32_t attr_id, const char** out);

// Conditional processing: each test gets the attribute's value text and
// answers 1 (the element takes part) or 0. The context is not read.
int Svg_FeatureSupported(const char* text, int32_t length);
int Svg_ExtensionSupported(const char* text, int32_t length);  // always 0
int Svg_LanguageSupported(const char* text, int32_t length);   // "en..." or "ja..."
// Tokens separated by space, LF, CR and TAB; none gives 0; every one must
// be a supported feature.
int Svg_TestRequiredFeatures(void* context, const char* text, int32_t length);
// No token gives 0; no extension is supported, so any token gives 0 too.
int Svg_TestRequiredExtensions(void* context, const char* text, int32_t length);
// Tokens separated by comma, space, LF, CR and TAB; 1 as soon as one is a
// supported language.
int Svg_TestSystemLanguage(void* context, const char* text, int32_t length);
