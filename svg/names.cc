/*
 * Maps SVG names to table records and ids, prints records back as text, and answers the
 * conditional-processing tests. Exact lookups return null for a name outside the tables; the
 * binding and vocabulary callbacks turn that null into an unlisted record, so tree code gets a
 * record it can read. Svg_VocabularySetInit plugs those callbacks into one engine's set, and
 * nothing here changes state outside that set. The three list tests share one token walker and
 * differ in separators, token test and stopping value.
 */
#include "svg/names.h"

#include "base/bytes.h"
#include "base/strings.h"

// The id field holds kNameIdUnknown (-1), which is what makes NameTextIn fall back to the fixed
// text for these two records.
const SvgElementRecord kSvgUnlistedElement = {0, 0, kNameTableEnd, kNameIdUnknown, 0};
const SvgAttrRecord kSvgUnlistedAttr = {0, 0, kNameTableEnd, kNameIdUnknown, 0};

namespace {

constexpr char kUnknownElementText[] = "<unknown-el>";
constexpr char kUnknownAttrText[] = "<unknown-at>";
// One length serves both texts above: each is exactly 12 characters, so changing either text means
// keeping them equally long or splitting this constant.
constexpr int32_t kUnknownTextLength = 12;

template <typename Record>
const Record* RecordAt(const Record* records, int32_t count, intptr_t index) {
  // The index is compared at full intptr_t width before use, so a large value cannot be narrowed
  // into a valid position.
  if (index < 0 || index >= count) return nullptr;
  return &records[index];
}

// Stores the pointer without copying, so the text must outlive the NameText. A null out is allowed
// and means the caller wants no text.
void SetText(NameText* out, const char* text, int32_t length) {
  if (out == nullptr) return;
  out->text = text;
  out->length = length;
}

// The printed name of a record of one table, or the fixed text for an id
// outside it.
void NameTextIn(const char* names, int32_t count, const void* record, const char* unknown,
                NameText* out) {
  // A null record is treated like an unlisted one. With 126 elements, id 125 prints from the table
  // while 126 and -1 print the fixed text; the record's offset is read only after this range
  // check.
  int32_t id = record ? Svg_NameId(record) : -1;
  if (id >= 0 && id < count) {
    const NameRecord* r = static_cast<const NameRecord*>(record);
    SetText(out, names + r->name_offset, r->length);
  } else {
    SetText(out, unknown, kUnknownTextLength);
  }
}

// Separators of the two token lists.
bool IsFeatureSeparator(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
// A comma splits language lists only; in a feature or extension list it stays part of the token.
bool IsLanguageSeparator(uint8_t c) {
  return c == ',' || IsFeatureSeparator(c);
}

// Walks the tokens of a list: answers 0 when there is none, else the first
// token's test result that equals stop_on, else !stop_on.
template <typename Separator, typename Test>
int TestTokens(const char* text, int32_t length, Separator separator, Test test, int stop_on) {
  // With stop_on 0 this means "all must pass": the first failing token answers 0, otherwise the
  // end answers 1. With stop_on 1 it means "one is enough": "fr, ja" answers 1 at the second
  // token, "fr, de" runs out and answers 0.
  if (text == nullptr || length <= 0) return 0;
  bool any = false;
  int32_t i = 0;
  while (i < length) {
    while (i < length && separator(static_cast<uint8_t>(text[i]))) ++i;
    int32_t start = i;
    while (i < length && !separator(static_cast<uint8_t>(text[i]))) ++i;
    // Only trailing separators were left, so no empty token reaches the test.
    if (i == start) break;
    any = true;
    if (test(text + start, i - start) == stop_on) return stop_on;
  }
  // A list made of separators alone answers 0 in both modes; without the flag, stop_on 0 would
  // answer 1 for it.
  return any ? !stop_on : 0;
}

const void* RecordOfWord(const Vocabulary* vocabulary, const NameWord* word, bool element) {
  const void* unlisted = element ? static_cast<const void*>(&kSvgUnlistedElement)
                                 : static_cast<const void*>(&kSvgUnlistedAttr);
  if (word == nullptr || *word == nullptr) return unlisted;
  // Without VOCAB_ATOM_NAMES the word already is the record pointer and is returned unchecked.
  // Reading an atom as a record, or the reverse, would misread memory, so the flag must match how
  // the words were made.
  if (!(vocabulary->flags & VOCAB_ATOM_NAMES)) return *word;
  StrAtom atom = static_cast<StrAtom>(const_cast<void*>(*word));
  const char* text = Str_AtomText(atom);
  int32_t length = Str_AtomLength(atom);
  const void* record = element ? static_cast<const void*>(Svg_LookupElementName(text, length))
                               : static_cast<const void*>(Svg_LookupAttrName(text, length));
  return record ? record : unlisted;
}

int PrintWord(const Vocabulary* vocabulary, const NameWord* word, NameText* out, bool element) {
  // Answers 0 and leaves out untouched when there is no name.
  if (word == nullptr || *word == nullptr) return 0;
  // An atom prints its own text even when the tables lack it, whereas Svg_VocabElementInfo prints
  // the fixed unknown text for the same word.
  if (vocabulary->flags & VOCAB_ATOM_NAMES) {
    StrAtom atom = static_cast<StrAtom>(const_cast<void*>(*word));
    SetText(out, Str_AtomText(atom), Str_AtomLength(atom));
    return 1;
  }
  if (element) {
    Svg_ElementNameText(*word, out);
  } else {
    Svg_AttrNameText(*word, out);
  }
  return 1;
}

}  // namespace

const SvgElementRecord* Svg_LookupElementName(const char* text, int32_t length) {
  return static_cast<const SvgElementRecord*>(Str_FindName(kSvgElementTable, text, length));
}
const SvgAttrRecord* Svg_LookupAttrName(const char* text, int32_t length) {
  return static_cast<const SvgAttrRecord*>(Str_FindName(kSvgAttrTable, text, length));
}
const SvgKeywordRecord* Svg_LookupKeyword(const char* text, int32_t length) {
  return static_cast<const SvgKeywordRecord*>(Str_FindName(kSvgKeywordTable, text, length));
}
const SvgFeatureRecord* Svg_LookupFeature(const char* text, int32_t length) {
  return static_cast<const SvgFeatureRecord*>(Str_FindName(kSvgFeatureTable, text, length));
}
int32_t Svg_KeywordId(const char* text, int32_t length) {
  const SvgKeywordRecord* record = Svg_LookupKeyword(text, length);
  return record ? record->id : -1;
}

void Svg_ElementNameText(const void* record, NameText* out) {
  NameTextIn(kSvgElementNames, kSvgElementCount, record, kUnknownElementText, out);
}
void Svg_AttrNameText(const void* record, NameText* out) {
  NameTextIn(kSvgAttrNames, kSvgAttrCount, record, kUnknownAttrText, out);
}
NameText Svg_KeywordText(int32_t id) {
  NameText text = {"", 0};
  if (id >= 0 && id < kSvgKeywordCount) {
    // Indexes the records directly by id, which works because a keyword's id is its position in
    // the table.
    const SvgKeywordRecord& r = kSvgKeywordRecords[id];
    text = {kSvgKeywordNames + r.name_offset, r.length};
  }
  return text;
}

const void* Svg_BindingElementInfo(const char* name, intptr_t length_or_index) {
  // The second argument changes meaning with the first: a text length when name is given, a table
  // position when it is null.
  const void* record = name ? Svg_LookupElementName(name, static_cast<int32_t>(length_or_index))
                            : RecordAt(kSvgElementRecords, kSvgElementCount, length_or_index);
  return record ? record : &kSvgUnlistedElement;
}

const void* Svg_BindingAttrInfo(intptr_t, intptr_t, const char* name, intptr_t length_or_index) {
  // The two unnamed arguments are ignored, so an attribute name gives the same record on whichever
  // element it appears.
  const void* record = name ? Svg_LookupAttrName(name, static_cast<int32_t>(length_or_index))
                            : RecordAt(kSvgAttrRecords, kSvgAttrCount, length_or_index);
  return record ? record : &kSvgUnlistedAttr;
}

int Svg_IsSvgNamespace(const char* uri, int32_t length) {
  const KnownNamespaceRecord* record = Doc_LookupNamespace(uri, length);
  // A URI that is known but belongs to another namespace answers 0, just like an unknown one.
  return record != nullptr && record->namespace_id == DOC_NS_SVG;
}

const void* Svg_VocabElementInfo(const Vocabulary* vocabulary, const NameWord* word,
                                 NameText* out) {
  const void* record = RecordOfWord(vocabulary, word, true);
  if (out) Svg_ElementNameText(record, out);
  return record;
}
const void* Svg_VocabAttrInfo(const Vocabulary* vocabulary, const NameWord* word, NameText* out) {
  const void* record = RecordOfWord(vocabulary, word, false);
  if (out) Svg_AttrNameText(record, out);
  return record;
}
int Svg_VocabElementName(const Vocabulary* vocabulary, const NameWord* word, NameText* out) {
  return PrintWord(vocabulary, word, out, true);
}
int Svg_VocabAttrName(const Vocabulary* vocabulary, const NameWord* word, NameText* out) {
  return PrintWord(vocabulary, word, out, false);
}
// Interned names hand out their text without a lock, so nothing is held
// between a name and its release.
void Svg_VocabNameRelease(const Vocabulary*, const NameWord*) {}

void Svg_VocabularySetInit(SvgVocabularySet* set, DomSettings* settings) {
  // The set keeps this pointer and the vocabulary is given the address of the set's own binding,
  // so the settings must outlive the set and the set must not be moved or copied once filled.
  set->settings = settings;
  Doc_InitNamespaceBinding(&set->binding, DOC_NS_SVG, VOCAB_SVG, Svg_BindingElementInfo,
                           Svg_BindingAttrInfo, Svg_IsSvgNamespace, nullptr);
  Doc_InitVocabRecord(&set->vocabulary, VOCAB_SVG, 0, Svg_VocabElementInfo, Svg_VocabElementName,
                      Svg_VocabNameRelease, Svg_VocabAttrInfo, Svg_VocabAttrName,
                      Svg_VocabNameRelease, &set->binding);
}

const NamespaceBinding* Svg_VocabularySetTerm(SvgVocabularySet* set) {
  return &set->binding;
}

namespace {

// The event attributes' DOM event names, in attribute id order.
struct SvgEventName {
  // The pairs are spelled out because the event name cannot be derived from the attribute name:
  // onload gives "SVGLoad" but onclick gives plain "click".
  int32_t attr_id;
  const char* name;
};
constexpr SvgEventName SvgEventNames[] = {
    {SVG_AT_ONABORT, "SVGAbort"},      {SVG_AT_ONACTIVATE, "DOMActivate"},
    {SVG_AT_ONBEGIN, "beginEvent"},    {SVG_AT_ONCLICK, "click"},
    {SVG_AT_ONEND, "endEvent"},        {SVG_AT_ONERROR, "SVGError"},
    {SVG_AT_ONFOCUSIN, "DOMFocusIn"},  {SVG_AT_ONFOCUSOUT, "DOMFocusOut"},
    {SVG_AT_ONLOAD, "SVGLoad"},        {SVG_AT_ONMOUSEDOWN, "mousedown"},
    {SVG_AT_ONMOUSEMOVE, "mousemove"}, {SVG_AT_ONMOUSEOUT, "mouseout"},
    {SVG_AT_ONMOUSEOVER, "mouseover"}, {SVG_AT_ONMOUSEUP, "mouseup"},
    {SVG_AT_ONREPEAT, "repeatEvent"},  {SVG_AT_ONRESIZE, "SVGResize"},
    {SVG_AT_ONSCROLL, "SVGScroll"},    {SVG_AT_ONUNLOAD, "SVGUnload"},
    {SVG_AT_ONZOOM, "SVGZoom"},
};

}  // namespace

int Svg_EventNameOf(int32_t attr_id, const char** out) {
  // Entries are matched by id, not by position, so a new pair may go anywhere in the table.
  for (const SvgEventName& entry : SvgEventNames) {
    if (entry.attr_id == attr_id) {
      *out = entry.name;
      return 1;
    }
  }
  *out = nullptr;
  return 0;
}

int Svg_FeatureSupported(const char* text, int32_t length) {
  // A feature may be listed yet marked unsupported; that answers 0 just as an unlisted string
  // does.
  const SvgFeatureRecord* record = Svg_LookupFeature(text, length);
  return record != nullptr && record->supported != 0;
}
int Svg_ExtensionSupported(const char*, int32_t) {
  return 0;
}
int Svg_LanguageSupported(const char* text, int32_t length) {
  // A prefix test, so a regional tag such as "en-US" passes as well as "en".
  return Str_SpanStartsWithCStrNoCase(text, length, "en") ||
         Str_SpanStartsWithCStrNoCase(text, length, "ja");
}

int Svg_TestRequiredFeatures(void*, const char* text, int32_t length) {
  // Stops at the first unsupported feature, so one unknown token keeps the element out.
  return TestTokens(text, length, IsFeatureSeparator, Svg_FeatureSupported, 0);
}
int Svg_TestRequiredExtensions(void*, const char* text, int32_t length) {
  return TestTokens(text, length, IsFeatureSeparator, Svg_ExtensionSupported, 0);
}
int Svg_TestSystemLanguage(void*, const char* text, int32_t length) {
  // Stops at the first supported language; the order of the list does not affect the answer.
  return TestTokens(text, length, IsLanguageSeparator, Svg_LanguageSupported, 1);
}
