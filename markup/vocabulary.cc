/*
 * Maps names to fixed table records and back for each markup vocabulary, and keeps the registry
 * through which a tree finds its vocabularies and namespace bindings. A binding turns parsed text
 * into a record and recognises a namespace; a vocabulary turns a stored name word into a record
 * and a printable name. Both rest on the same static tables, gathered per vocabulary in
 * VocabTables. Doc_InitVocabRegistry must run first, then Doc_RegisterMarkupVocabularies fills
 * bindings and slots. Doc_InfoOfNameIn is the general reader: it also resolves interned names of a
 * generic tree against a chosen vocabulary's tables.
 */
#include "markup/vocabulary.h"

#include <cstring>

#include "base/bytes.h"
#include "base/strings.h"

// ---- Unknown and pseudo records ----

const HtmlElementInfo kHtmlUnknownElement = {
    0, 0, kNameTableEnd, kNameIdUnknown, 0, HTML_CLASS_BLOCK, 0, 0};
// The unknown records carry an id outside the tables, so printing one ends at the unknown name and
// not at a table entry.
const HtmlAttrRecord kHtmlUnknownAttr = {0, 0, kNameTableEnd, kNameIdUnknown, 0};

namespace {

constexpr char kUnknownPlain[] = "<UNKNOWN>";   // the unknown name of most vocabularies
constexpr char kUnknownMarked[] = ">UNKNOWN<";  // HTML's, and unknown attributes'
// Both texts are 9 bytes long, and this one length is used for either of them. A changed text has
// to keep that length or get its own.
constexpr int32_t kUnknownLength = 9;

const NameRecord kUnknownName = {0, 0, kNameTableEnd, kNameIdUnknown, 0};
// RSS records and SMIL elements have a field more than NameRecord. They need unknown records of
// their own type, since code that casts a lookup result to that type would read past the end of
// kUnknownName.
const RssElementRecord kRssUnknownElement = {0, 0, kNameTableEnd, kNameIdUnknown, 0, 0};
const RssAttrRecord kRssUnknownAttr = {0, 0, kNameTableEnd, kNameIdUnknown, 0, 0};
const SmilElementRecord kSmilUnknownElement = {0, 0, kNameTableEnd, kNameIdUnknown, 0, 0};

// Pseudo element records: the fallback's values under ids of their own.
const HtmlElementInfo kHtmlPseudoElements[] = {
    {0, 0, kNameTableEnd, HTML_PSEUDO_REMOVED, 0, HTML_CLASS_BLOCK, 0, 0},
    {0, 0, kNameTableEnd, HTML_PSEUDO_IGNORED, 0, HTML_CLASS_BLOCK, 0, 0},
    {0, 0, kNameTableEnd, HTML_PSEUDO_VIEWER_ROOT, 0, HTML_CLASS_BLOCK, 0, 0},
    {0, 0, kNameTableEnd, HTML_PSEUDO_VIEWER_SYSTEM, 0, HTML_CLASS_BLOCK, 0, 0},
    {0, 0, kNameTableEnd, HTML_PSEUDO_VIEWER_USER, 0, HTML_CLASS_BLOCK, 0, 0},
};
// Parallel to kHtmlPseudoElements: both arrays are indexed by id - HTML_PSEUDO_REMOVED, so their
// order and the order of the ids must change together.
const char* const kHtmlPseudoElementNames[] = {">REMOVED<", ">IGNORED<", "ViewerRoot",
                                               "ViewerSystem", "ViewerUser"};
// Not part of the attribute table, so no name or index lookup finds it; it is reached by id
// through Doc_HtmlPseudoAttr.
const HtmlAttrRecord kHtmlPseudoAttr = {0, 0, kNameTableEnd, HTML_PSEUDO_ATTR_CONTENT_INDEX, 0};
constexpr char kHtmlPseudoAttrName[] = "VwrContentIdx";

// The record at an index of a table, or null outside it.
const void* RecordAt(const NameTable& table, int32_t count, intptr_t index) {
  // Valid indexes run from 0 to count - 1. Steps by the table's own record size, because the
  // record types differ in length and the table is held untyped.
  if (index < 0 || index >= count) return nullptr;
  return static_cast<const char*>(table.records) + index * table.header->record_size;
}

const char* NameOf(const NameTable& table, const void* record) {
  // Relies on every record type starting with the fields of NameRecord. The text is an offset into
  // the table's shared name block, and its length is taken from the record.
  return table.names + static_cast<const NameRecord*>(record)->name_offset;
}

// A lookup by name or, with a null name, by index.
template <const NameTable& kTable, int32_t kCount, bool kNoCase>
const void* LookupIn(const char* name, intptr_t length_or_index) {
  // With a null name the second argument changes meaning: (nullptr, 3) returns the fourth record.
  // A caller that may hold a null text together with a length must test it first, or it gets an
  // unrelated record.
  if (name == nullptr) return RecordAt(kTable, kCount, length_or_index);
  int32_t length = static_cast<int32_t>(length_or_index);
  return kNoCase ? Str_FindNameNoCase(kTable, name, length) : Str_FindName(kTable, name, length);
}
// The two leading arguments are ignored; they are there to fit the signature of NsAttrLookupFn.
template <const NameTable& kTable, int32_t kCount, bool kNoCase>
const void* LookupAttrIn(intptr_t, intptr_t, const char* name, intptr_t length_or_index) {
  return LookupIn<kTable, kCount, kNoCase>(name, length_or_index);
}

// RSS lookups see only the names of their binding's RSS versions.
template <const NameTable& kTable, int32_t kCount, uint32_t kVersions>
const void* LookupRss(const char* name, intptr_t length_or_index) {
  // The version filter applies to lookups by index too, so an index within the table can still
  // give null. A record with mask 0x40 is hidden from the 0x31 lookup (0x40 & 0x31 is 0) and
  // visible to the 0x4E one; a record with mask 0x41 is visible to both.
  const void* record = LookupIn<kTable, kCount, false>(name, length_or_index);
  // Elements and attributes share the record form: the mask follows the name fields.
  if (record && !(static_cast<const RssElementRecord*>(record)->version_mask & kVersions))
    return nullptr;
  return record;
}
template <const NameTable& kTable, int32_t kCount, uint32_t kVersions>
const void* LookupRssAttr(intptr_t, intptr_t, const char* name, intptr_t length_or_index) {
  return LookupRss<kTable, kCount, kVersions>(name, length_or_index);
}
// LookupRss reads attribute records through the element type. This checks only that the sizes
// agree; the position of version_mask in both types has to be kept equal by hand.
static_assert(sizeof(RssElementRecord) == sizeof(RssAttrRecord));

template <int32_t kNamespace>
int IsNamespace(const char* name, int32_t length) {
  // Goes through the table of known namespaces, so a name missing from that table matches no
  // binding, whatever its text.
  const KnownNamespaceRecord* record = Doc_LookupNamespace(name, length);
  return record != nullptr && record->namespace_id == kNamespace;
}

// What the operations of an indexed vocabulary need to know of it.
struct VocabTables {
  const NameTable* elements;      // element table
  int32_t element_count;          // its records
  const NameTable* attrs;         // attribute table, or null
  int32_t attr_count;             // its records
  bool no_case;                   // table lookups ignore case
  const void* unknown_element;    // record of an unknown element
  const void* unknown_attr;       // record of an unknown attribute
  const char* unknown_name;       // printed for ids outside the tables (9 bytes)
  const char* unknown_attr_name;  // the same for attributes
};

// Serves HTML and XHTML alike. Table lookups therefore ignore case for XHTML as well, although its
// registration does not set VOCAB_NO_CASE.
const VocabTables kHtmlTables = {
    &kHtmlElementTable,   kHtmlElementCount, &kHtmlAttrTable, kHtmlAttrCount, true,
    &kHtmlUnknownElement, &kHtmlUnknownAttr, kUnknownMarked,  kUnknownMarked};
// No attribute table: an interned attribute name read through this vocabulary gives the unknown
// record.
const VocabTables kFeedViewTables = {
    &kFeedViewElementTable, kFeedViewElementCount, nullptr,      0, false, &kUnknownName,
    &kUnknownName,          kUnknownPlain,         kUnknownPlain};
// Elements and attributes share one table, so an RDF name has the same id in both roles.
const VocabTables kRdfTables = {&kRdfNameTable, kRdfNameCount, &kRdfNameTable, kRdfNameCount, false,
                                &kUnknownName,  &kUnknownName, kUnknownPlain,  kUnknownPlain};
const VocabTables kRssTables = {
    &kRssElementTable,   kRssElementCount, &kRssAttrTable, kRssAttrCount, false,
    &kRssUnknownElement, &kRssUnknownAttr, kUnknownPlain,  kUnknownPlain};
const VocabTables kDcTables = {
    &kDcElementTable, kDcElementCount, nullptr,      0, false, &kUnknownName,
    &kUnknownName,    kUnknownPlain,   kUnknownPlain};
const VocabTables kSyndicationTables = {&kSyndicationElementTable,
                                        kSyndicationElementCount,
                                        nullptr,
                                        0,
                                        false,
                                        &kUnknownName,
                                        &kUnknownName,
                                        kUnknownPlain,
                                        kUnknownPlain};
const VocabTables kContentTables = {
    &kContentElementTable, kContentElementCount, nullptr,      0, false, &kUnknownName,
    &kUnknownName,         kUnknownPlain,        kUnknownPlain};
const VocabTables kAtomTables = {
    &kAtomElementTable, kAtomElementCount, &kAtomAttrTable, kAtomAttrCount, false,
    &kUnknownName,      &kUnknownName,     kUnknownPlain,   kUnknownPlain};
// Unknown elements and unknown attributes print differently here: "<UNKNOWN>" for the former,
// ">UNKNOWN<" for the latter.
const VocabTables kSmilTables = {
    &kSmilElementTable,   kSmilElementCount, &kSmilAttrTable, kSmilAttrCount, false,
    &kSmilUnknownElement, &kUnknownName,     kUnknownPlain,   kUnknownMarked};

// Null for the generic and unknown vocabularies and for ids not listed; callers test for it before
// using the tables. A new indexed vocabulary needs a case here, or its info callbacks return null.
const VocabTables* TablesOf(int32_t id) {
  switch (id) {
    case VOCAB_HTML:
    case VOCAB_XHTML:
      return &kHtmlTables;
    case VOCAB_FEED_VIEW:
      return &kFeedViewTables;
    case VOCAB_RDF:
      return &kRdfTables;
    case VOCAB_RSS:
      return &kRssTables;
    case VOCAB_DC:
      return &kDcTables;
    case VOCAB_SYNDICATION:
      return &kSyndicationTables;
    case VOCAB_CONTENT:
      return &kContentTables;
    case VOCAB_ATOM:
      return &kAtomTables;
    case VOCAB_SMIL:
      return &kSmilTables;
    default:
      return nullptr;
  }
}

void SetName(NameText* out, const char* text, int32_t length) {
  if (out == nullptr) return;
  // Stores the pointer without copying, so the text must live as long as `out` is used. Table
  // names and literals do; the text of an interned name depends on its atom.
  out->text = text;
  out->length = length;
}

// The printed name of a record of an indexed vocabulary.
void PrintName(const Vocabulary* vocabulary, const VocabTables* t, const void* record, bool element,
               NameText* out) {
  int32_t id = Doc_NameId(record);
  // HTML has pseudo records with ids beyond its tables, which the two HTML functions know how to
  // name. They expect a pointer to a name word, hence the local copy of the record pointer.
  if (vocabulary->id == VOCAB_HTML || vocabulary->id == VOCAB_XHTML) {
    NameWord word = record;
    if (element) {
      Doc_HtmlVocabElementName(vocabulary, &word, out);
    } else {
      Doc_HtmlVocabAttrName(vocabulary, &word, out);
    }
    return;
  }
  const NameTable* table = element ? t->elements : t->attrs;
  int32_t count = element ? t->element_count : t->attr_count;
  // The name is read from the table by id, not from `record` itself, so an unknown record or one
  // with an id out of range never has its offset applied to the name block.
  if (table != nullptr && id >= 0 && id < count) {
    const NameRecord* r = static_cast<const NameRecord*>(RecordAt(*table, count, id));
    SetName(out, NameOf(*table, r), r->length);
  } else if (!element && id == 0 && vocabulary->id == VOCAB_FEED_VIEW) {
    // The feed view has no attribute table, so its attribute id 0 gets this fixed 7-byte name; its
    // other attribute ids print as unknown.
    SetName(out, ">dummy<", 7);
  } else {
    SetName(out, element ? t->unknown_name : t->unknown_attr_name, kUnknownLength);
  }
}

// The record a name word stands for in an indexed vocabulary.
const void* RecordOfWord(const Vocabulary* vocabulary, const VocabTables* t, const NameWord* word,
                         bool element) {
  const void* unknown = element ? t->unknown_element : t->unknown_attr;
  // Both a missing word and a null word mean that there is no name, and the caller still gets a
  // record it can read.
  if (word == nullptr || *word == nullptr) return unknown;
  // The flag decides how a word is read. Without VOCAB_ATOM_NAMES the word is already the record
  // and is returned unchecked; with it the word is an interned string that has to be looked up.
  // Reading one as the other would misinterpret the pointer.
  if (!(vocabulary->flags & VOCAB_ATOM_NAMES)) return *word;
  const NameTable* table = element ? t->elements : t->attrs;
  if (table == nullptr) return unknown;
  StrAtom atom = static_cast<StrAtom>(const_cast<void*>(*word));
  const char* text = Str_AtomText(atom);
  int32_t length = Str_AtomLength(atom);
  // Case handling follows the tables, not the vocabulary's VOCAB_NO_CASE flag, so a temporary
  // reader that sets only VOCAB_ATOM_NAMES still finds HTML names in any case.
  const void* record =
      t->no_case ? Str_FindNameNoCase(*table, text, length) : Str_FindName(*table, text, length);
  return record ? record : unknown;
}

const void* IndexedInfo(const Vocabulary* vocabulary, const NameWord* word, NameText* out,
                        bool element) {
  const VocabTables* t = TablesOf(vocabulary->id);
  // The only way to get null when words are valid: an unknown name gives the unknown record
  // instead, so a non-null result does not prove that the name is known.
  if (t == nullptr) return nullptr;
  const void* record = RecordOfWord(vocabulary, t, word, element);
  if (out) PrintName(vocabulary, t, record, element, out);
  return record;
}

const void* IndexedAttrInfo(const Vocabulary* v, const NameWord* word, NameText* out) {
  return IndexedInfo(v, word, out, false);
}
// Returns 1 for unknown names too, with the unknown name in `out`; 0 means only that the
// vocabulary has no tables.
int IndexedElementName(const Vocabulary* v, const NameWord* word, NameText* out) {
  return IndexedInfo(v, word, out, true) != nullptr;
}
int IndexedAttrName(const Vocabulary* v, const NameWord* word, NameText* out) {
  return IndexedInfo(v, word, out, false) != nullptr;
}
// Names of indexed vocabularies are static text: nothing to release.
void ReleaseNothing(const Vocabulary*, const NameWord*) {}

// The generic and unknown vocabularies.
const void* GenericElementInfo(const Vocabulary*, const NameWord*, NameText* out) {
  // The word is not looked at, since a generic name has no record of its own. To give it a
  // meaning, read it through an indexed vocabulary with Doc_InfoOfNameIn.
  SetName(out, kUnknownPlain, kUnknownLength);
  return &kUnknownName;
}
const void* GenericAttrInfo(const Vocabulary*, const NameWord*, NameText* out) {
  SetName(out, kUnknownMarked, kUnknownLength);
  return &kUnknownName;
}
int GenericName(const Vocabulary* vocabulary, const NameWord* word, NameText* out,
                const char* unknown) {
  // Only a vocabulary that interns its names can print them. The unknown vocabulary is set up with
  // flags 0, so it prints the fallback even for a word that is not null.
  if ((vocabulary->flags & VOCAB_ATOM_NAMES) && word != nullptr && *word != nullptr) {
    StrAtom atom = static_cast<StrAtom>(const_cast<void*>(*word));
    // Points into the atom and takes no copy, which is why ReleaseNothing suits these vocabularies
    // as well.
    SetName(out, Str_AtomText(atom), Str_AtomLength(atom));
    return 1;
  }
  SetName(out, unknown, kUnknownLength);
  return 1;
}
int GenericElementName(const Vocabulary* v, const NameWord* word, NameText* out) {
  return GenericName(v, word, out, kUnknownPlain);
}
int GenericAttrName(const Vocabulary* v, const NameWord* word, NameText* out) {
  return GenericName(v, word, out, kUnknownMarked);
}

// Finds nothing by name and nothing by index. The default binding uses these two so that its
// lookups can be called like those of any other binding.
const void* NullElementLookup(const char*, intptr_t) {
  return nullptr;
}
const void* NullAttrLookup(intptr_t, intptr_t, const char*, intptr_t) {
  return nullptr;
}

void RegisterIndexed(VocabularyRegistry* registry, int32_t id, uint32_t flags,
                     const NamespaceBinding* binding) {
  // The local record is copied into its slot, so it may go out of scope. The binding is kept as a
  // pointer and has to outlive the registry's use of it, so pass one stored in the registry, or
  // null.
  Vocabulary vocabulary;
  Doc_InitVocabRecord(&vocabulary, id, flags, Doc_IndexedElementInfo, IndexedElementName,
                      ReleaseNothing, IndexedAttrInfo, IndexedAttrName, ReleaseNothing, binding);
  Doc_RegisterVocabulary(registry, &vocabulary);
}

}  // namespace

// ---- HTML ----

const HtmlElementInfo* Doc_HtmlElementInfoAt(const char* name, intptr_t length_or_index) {
  // Takes a name with its length, or null with an index. Null is returned for an unknown name and
  // for an index outside the table.
  return static_cast<const HtmlElementInfo*>(
      LookupIn<kHtmlElementTable, kHtmlElementCount, true>(name, length_or_index));
}

const HtmlAttrRecord* Doc_HtmlAttrInfoAt(intptr_t, intptr_t, const char* name,
                                         intptr_t length_or_index) {
  return static_cast<const HtmlAttrRecord*>(
      LookupIn<kHtmlAttrTable, kHtmlAttrCount, true>(name, length_or_index));
}

const HtmlAttrRecord* Doc_HtmlAttrInfoOrUnknown(intptr_t a, intptr_t b, const char* name,
                                                intptr_t length_or_index) {
  const HtmlAttrRecord* record = Doc_HtmlAttrInfoAt(a, b, name, length_or_index);
  // For callers that want to read a record without testing for null first.
  return record ? record : &kHtmlUnknownAttr;
}

// Unlike Doc_HtmlElementInfoAt this has no index form: `name` goes straight to the search.
const HtmlElementInfo* Doc_LookupHtmlTag(const char* name, int32_t length) {
  return static_cast<const HtmlElementInfo*>(Str_FindNameNoCase(kHtmlElementTable, name, length));
}

const HtmlAttrRecord* Doc_LookupHtmlAttr(const char* name, int32_t length) {
  return static_cast<const HtmlAttrRecord*>(Str_FindNameNoCase(kHtmlAttrTable, name, length));
}

const HtmlElementInfo* Doc_HtmlPseudoElement(int32_t id) {
  // The ids from HTML_PSEUDO_REMOVED to HTML_PSEUDO_VIEWER_USER must be consecutive, five in all:
  // the first gives entry 0, the last entry 4.
  if (id < HTML_PSEUDO_REMOVED || id > HTML_PSEUDO_VIEWER_USER) return nullptr;
  return &kHtmlPseudoElements[id - HTML_PSEUDO_REMOVED];
}

const HtmlAttrRecord* Doc_HtmlPseudoAttr(int32_t id) {
  return id == HTML_PSEUDO_ATTR_CONTENT_INDEX ? &kHtmlPseudoAttr : nullptr;
}

int Doc_HtmlVocabElementName(const Vocabulary*, const NameWord* word, NameText* out) {
  // No word is treated as id -1, which fails each range test below and ends at the unknown name.
  int32_t id = word && *word ? Doc_NameId(*word) : -1;
  if (id >= 0 && id < kHtmlElementCount) {
    // A record's id is also its index in the table, so the name can be fetched from the id alone.
    const NameRecord* r =
        static_cast<const NameRecord*>(RecordAt(kHtmlElementTable, kHtmlElementCount, id));
    SetName(out, NameOf(kHtmlElementTable, r), r->length);
  } else if (id >= HTML_PSEUDO_REMOVED && id <= HTML_PSEUDO_VIEWER_USER) {
    const char* name = kHtmlPseudoElementNames[id - HTML_PSEUDO_REMOVED];
    SetName(out, name, Str_Length(name));
  } else {
    SetName(out, kUnknownMarked, kUnknownLength);
  }
  // An unknown name is still an answer, so the result is 1 in every case.
  return 1;
}

int Doc_HtmlVocabAttrName(const Vocabulary*, const NameWord* word, NameText* out) {
  // Follows the same steps as the element version, with a single pseudo id to test after the
  // table.
  int32_t id = word && *word ? Doc_NameId(*word) : -1;
  if (id >= 0 && id < kHtmlAttrCount) {
    const NameRecord* r =
        static_cast<const NameRecord*>(RecordAt(kHtmlAttrTable, kHtmlAttrCount, id));
    SetName(out, NameOf(kHtmlAttrTable, r), r->length);
  } else if (id == HTML_PSEUDO_ATTR_CONTENT_INDEX) {
    SetName(out, kHtmlPseudoAttrName, Str_Length(kHtmlPseudoAttrName));
  } else {
    SetName(out, kUnknownMarked, kUnknownLength);
  }
  return 1;
}

// ---- Other tables ----

const KnownNamespaceRecord* Doc_LookupNamespace(const char* name, int32_t length) {
  // The match respects case, unlike the HTML, colour and media type lookups.
  return static_cast<const KnownNamespaceRecord*>(Str_FindName(kKnownNamespaceTable, name, length));
}

const EntityRecord* Doc_LookupEntity(const char* name, int32_t length, int exact) {
  // Character names can differ in case alone, as Eacute and eacute do in HTML. Pass `exact` to
  // keep such pairs apart; without it either spelling may give the other's record.
  return static_cast<const EntityRecord*>(exact ? Str_FindNameMixed(kEntityTable, name, length)
                                                : Str_FindNameNoCase(kEntityTable, name, length));
}

const ColorNameRecord* Doc_LookupColorName(const char* name, int32_t length) {
  return static_cast<const ColorNameRecord*>(Str_FindNameNoCase(kColorNameTable, name, length));
}

const MediaTypeRecord* Doc_LookupMediaType(const char* name, int32_t length) {
  return static_cast<const MediaTypeRecord*>(Str_FindNameNoCase(kMediaTypeTable, name, length));
}

int Doc_ResolveNamedCharacter(const char* name, int32_t length, int semicolon,
                              uint32_t* code_point) {
  const EntityRecord* record =
      length > 0 && name[0] != '#' ? Doc_LookupEntity(name, length, 1) : nullptr;
  // Without a semicolon only entities that carry DOC_ENTITY_NO_SEMICOLON resolve. The same
  // unflagged name gives 1 with `semicolon` set and 0 without it.
  if (record == nullptr || (!semicolon && !(record->flags & DOC_ENTITY_NO_SEMICOLON))) {
    // The output is cleared on failure, so a caller that ignores the result sees 0 and not an old
    // value.
    if (code_point) *code_point = 0;
    return 0;
  }
  if (code_point) *code_point = record->code_point;
  return 1;
}

// ---- Registry ----

void Doc_InitVocabRecord(Vocabulary* vocabulary, int32_t id, uint32_t flags,
                         VocabInfoFn element_info, VocabNameFn element_name,
                         VocabReleaseFn element_name_release, VocabInfoFn attr_info,
                         VocabNameFn attr_name, VocabReleaseFn attr_name_release,
                         const NamespaceBinding* binding) {
  // Also used for short-lived readers on the stack, with null callbacks. Such a record must go
  // straight to IndexedInfo, which reads only the id and the flags and calls none of them.
  vocabulary->id = id;
  vocabulary->flags = flags;
  vocabulary->elementInfo = element_info;
  vocabulary->elementName = element_name;
  vocabulary->elementNameRelease = element_name_release;
  vocabulary->attrInfo = attr_info;
  vocabulary->attrName = attr_name;
  vocabulary->attrNameRelease = attr_name_release;
  vocabulary->binding = binding;
}

void Doc_InitNamespaceBinding(NamespaceBinding* binding, int32_t namespace_id,
                              int32_t vocabulary_id, NsElementLookupFn element_lookup,
                              NsAttrLookupFn attr_lookup, NsTestFn namespace_test,
                              NsTestFn second_test) {
  // A namespace id of -1 marks a free slot in the registry, so a binding meant to be added needs
  // another id.
  binding->namespaceId = namespace_id;
  binding->vocabularyId = vocabulary_id;
  binding->elementLookup = element_lookup;
  binding->attrLookup = attr_lookup;
  binding->namespaceTest = namespace_test;
  binding->secondTest = second_test;
}

void Doc_InitVocabRegistry(VocabularyRegistry* registry) {
  // The generic and unknown vocabularies point at this member of the same registry. A registry
  // copied or moved after this call would still refer to the old object.
  Doc_InitNamespaceBinding(&registry->defaultBinding, -1, VOCAB_UNKNOWN, NullElementLookup,
                           NullAttrLookup, nullptr, nullptr);
  Doc_InitVocabRecord(&registry->generic, VOCAB_GENERIC, VOCAB_NO_CASE | VOCAB_ATOM_NAMES,
                      GenericElementInfo, GenericElementName, ReleaseNothing, GenericAttrInfo,
                      GenericAttrName, ReleaseNothing, &registry->defaultBinding);
  Doc_InitVocabRecord(&registry->unknown, VOCAB_UNKNOWN, 0, GenericElementInfo, GenericElementName,
                      ReleaseNothing, GenericAttrInfo, GenericAttrName, ReleaseNothing,
                      &registry->defaultBinding);
  // A slot counts as empty while its id differs from its position, which is what
  // Doc_FindVocabulary tests; VOCAB_UNKNOWN serves as that mark.
  for (Vocabulary& slot : registry->slots)
    Doc_InitVocabRecord(&slot, VOCAB_UNKNOWN, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  registry->bindingCount = 0;
  // The id -1 makes each slot free for Doc_AddNamespaceBinding and invisible to the searches.
  for (NamespaceBinding& slot : registry->bindings)
    Doc_InitNamespaceBinding(&slot, -1, VOCAB_UNKNOWN, nullptr, nullptr, nullptr, nullptr);
}

void Doc_RegisterVocabulary(VocabularyRegistry* registry, const Vocabulary* vocabulary) {
  // An id outside the slots is dropped without a report. The generic and unknown vocabularies are
  // members of their own and are not registered this way.
  if (vocabulary->id < 0 || vocabulary->id >= VOCAB_SLOTS) return;
  // Copies the record and replaces an earlier registration of the same id; pointers already handed
  // out to that slot then see the new contents.
  registry->slots[vocabulary->id] = *vocabulary;
}

const Vocabulary* Doc_FindVocabulary(const VocabularyRegistry* registry, int32_t id) {
  if (id == VOCAB_GENERIC) return &registry->generic;
  if (id == VOCAB_UNKNOWN) return &registry->unknown;
  // The range is checked before the slot is read. A slot that was never filled holds another id,
  // so an unregistered vocabulary gives null.
  if (id < 0 || id >= VOCAB_SLOTS || registry->slots[id].id != id) return nullptr;
  return &registry->slots[id];
}

const NamespaceBinding* Doc_AddNamespaceBinding(VocabularyRegistry* registry,
                                                const NamespaceBinding* binding) {
  // Slots fill from the front, so by the time a free one is reached all used ones have been
  // compared and no id can appear twice. With ids A and B stored, adding B again overwrites the
  // second slot and the count stays 2; adding C takes the third slot and the count becomes 3.
  for (NamespaceBinding& slot : registry->bindings) {
    if (slot.namespaceId == -1) {
      ++registry->bindingCount;
    } else if (slot.namespaceId != binding->namespaceId) {
      continue;
    }
    slot = *binding;
    // Returns the stored copy, whose address stays valid with the registry. Null after the loop
    // means that all slots are taken by other ids.
    return &slot;
  }
  return nullptr;
}

const NamespaceBinding* Doc_FindNamespaceBinding(const VocabularyRegistry* registry,
                                                 const char* name, int32_t length_or_id, int mode) {
  // The default binding is kept outside the array and has id -1, the same value that marks free
  // slots, so it has to be answered before the loop.
  if (mode == DOC_FIND_BY_ID && length_or_id == -1) return &registry->defaultBinding;
  for (const NamespaceBinding& slot : registry->bindings) {
    if (slot.namespaceId == -1) continue;
    // `length_or_id` is an id in the first mode and the length of `name` in the other two.
    // Bindings without the test in question are passed over, and an unknown mode gives null.
    switch (mode) {
      case DOC_FIND_BY_ID:
        if (slot.namespaceId == length_or_id) return &slot;
        break;
      case DOC_FIND_BY_NAME:
        if (slot.namespaceTest && slot.namespaceTest(name, length_or_id)) return &slot;
        break;
      case DOC_FIND_BY_SECOND_TEST:
        if (slot.secondTest && slot.secondTest(name, length_or_id)) return &slot;
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

const void* Doc_LookupNameInBindings(const VocabularyRegistry* registry, const char* name,
                                     int32_t length, int element) {
  // A null name would make the table lookups treat `length` as an index, so it is refused here.
  if (name == nullptr) return nullptr;
  for (const NamespaceBinding& slot : registry->bindings) {
    if (slot.namespaceId == -1) continue;
    const void* record = nullptr;
    if (element) {
      if (slot.elementLookup) record = slot.elementLookup(name, length);
    } else if (slot.attrLookup) {
      record = slot.attrLookup(0, 0, name, length);
    }
    // The first binding that knows the name wins, in slot order. After
    // Doc_RegisterMarkupVocabularies a name known to both HTML and Atom therefore gives the HTML
    // record, and the result does not say which vocabulary it came from.
    if (record) return record;
  }
  return nullptr;
}

// ---- Bindings and registrations ----

void Doc_InitHtmlBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // Has neither test function, so this binding is found by id but never by a namespace name.
  Doc_InitNamespaceBinding(binding, namespace_id, VOCAB_HTML,
                           LookupIn<kHtmlElementTable, kHtmlElementCount, true>,
                           LookupAttrIn<kHtmlAttrTable, kHtmlAttrCount, true>, nullptr, nullptr);
}

void Doc_InitXhtmlBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // Differs from the HTML binding in its vocabulary id and in having a namespace test; the tables
  // and the lookups that ignore case are the same.
  Doc_InitNamespaceBinding(
      binding, namespace_id, VOCAB_XHTML, LookupIn<kHtmlElementTable, kHtmlElementCount, true>,
      LookupAttrIn<kHtmlAttrTable, kHtmlAttrCount, true>, IsNamespace<DOC_NS_XHTML>, nullptr);
}

void Doc_InitRdfBinding(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitNamespaceBinding(
      binding, namespace_id, VOCAB_RDF, LookupIn<kRdfNameTable, kRdfNameCount, false>,
      LookupAttrIn<kRdfNameTable, kRdfNameCount, false>, IsNamespace<DOC_NS_RDF>, nullptr);
}

// RSS 0.91 documents carry no namespace; their DOCTYPE names them.
static int IsRss091PublicId(const char* name, int32_t length) {
  static const char kPublicId[] = "-//Netscape Communications//DTD RSS 0.91//EN";
  // The length is compared first, so memcmp reads no further than `name` reaches. sizeof counts
  // the closing NUL, hence the - 1 in both places.
  return name != nullptr && length == int32_t(sizeof kPublicId - 1) &&
         std::memcmp(name, kPublicId, sizeof kPublicId - 1) == 0;
}

void Doc_InitRssBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // RSS 1.0 (and 0.90) documents use the names of versions 0x31; the rss091
  // module of RSS 1.0 brings those of 0x4E.
  if (namespace_id == DOC_NS_RSS_MODULE) {
    // The only binding here with a second test, so it is the one that DOC_FIND_BY_SECOND_TEST can
    // return for an RSS 0.91 public id.
    Doc_InitNamespaceBinding(
        binding, namespace_id, VOCAB_RSS, LookupRss<kRssElementTable, kRssElementCount, 0x4E>,
        LookupRssAttr<kRssAttrTable, kRssAttrCount, 0x4E>, IsNamespace<DOC_NS_RSS_MODULE>,
        IsRss091PublicId);
  } else {
    // Every id other than DOC_NS_RSS_MODULE ends up here. Both variants share VOCAB_RSS and its
    // tables, and differ in the version mask and the tests.
    Doc_InitNamespaceBinding(
        binding, namespace_id, VOCAB_RSS, LookupRss<kRssElementTable, kRssElementCount, 0x31>,
        LookupRssAttr<kRssAttrTable, kRssAttrCount, 0x31>, IsNamespace<DOC_NS_RSS>, nullptr);
  }
}

void Doc_InitDcBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // Has no attribute table, so the attribute lookup is the one that finds nothing; the syndication
  // and content bindings do the same.
  Doc_InitNamespaceBinding(binding, namespace_id, VOCAB_DC,
                           LookupIn<kDcElementTable, kDcElementCount, false>, NullAttrLookup,
                           IsNamespace<DOC_NS_DC>, nullptr);
}

void Doc_InitSyndicationBinding(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitNamespaceBinding(binding, namespace_id, VOCAB_SYNDICATION,
                           LookupIn<kSyndicationElementTable, kSyndicationElementCount, false>,
                           NullAttrLookup, IsNamespace<DOC_NS_SYNDICATION>, nullptr);
}

void Doc_InitContentBinding(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitNamespaceBinding(binding, namespace_id, VOCAB_CONTENT,
                           LookupIn<kContentElementTable, kContentElementCount, false>,
                           NullAttrLookup, IsNamespace<DOC_NS_CONTENT>, nullptr);
}

void Doc_InitAtomBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // Atom names are matched with case respected, for elements and attributes alike.
  Doc_InitNamespaceBinding(
      binding, namespace_id, VOCAB_ATOM, LookupIn<kAtomElementTable, kAtomElementCount, false>,
      LookupAttrIn<kAtomAttrTable, kAtomAttrCount, false>, IsNamespace<DOC_NS_ATOM>, nullptr);
}

void Doc_InitSmilBinding(NamespaceBinding* binding, int32_t namespace_id) {
  // Smil_AttrIdOfName resolves attribute names through the lookup set here.
  Doc_InitNamespaceBinding(
      binding, namespace_id, VOCAB_SMIL, LookupIn<kSmilElementTable, kSmilElementCount, false>,
      LookupAttrIn<kSmilAttrTable, kSmilAttrCount, false>, IsNamespace<DOC_NS_SMIL>, nullptr);
}

void Doc_RegisterHtmlVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  // VOCAB_ATOM_NAMES is not set here or in the registrations below, so the name words of these
  // vocabularies are pointers to table records.
  RegisterIndexed(registry, VOCAB_HTML, VOCAB_NO_CASE | VOCAB_INFO_RECORDS, binding);
}
void Doc_RegisterXhtmlVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_XHTML, VOCAB_INFO_RECORDS, binding);
}
void Doc_RegisterFeedViewVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  // The feed view is produced inside the program and not parsed from a namespace, so
  // Doc_RegisterMarkupVocabularies passes a null binding.
  RegisterIndexed(registry, VOCAB_FEED_VIEW, 0, binding);
}
void Doc_RegisterRdfVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_RDF, 0, binding);
}
void Doc_RegisterRssVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  // Called twice during setup, once for each RSS binding; both calls write the same slot.
  RegisterIndexed(registry, VOCAB_RSS, 0, binding);
}
void Doc_RegisterDcVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_DC, 0, binding);
}
void Doc_RegisterSyndicationVocabulary(VocabularyRegistry* registry,
                                       const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_SYNDICATION, 0, binding);
}
void Doc_RegisterContentVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_CONTENT, 0, binding);
}
void Doc_RegisterAtomVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_ATOM, 0, binding);
}
void Doc_RegisterSmilVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding) {
  RegisterIndexed(registry, VOCAB_SMIL, 0, binding);
}

int Doc_RegisterMarkupVocabularies(VocabularyRegistry* registry) {
  using InitBindingFn = void (*)(NamespaceBinding*, int32_t);
  using RegisterFn = void (*)(VocabularyRegistry*, const NamespaceBinding*);
  // The order matters twice. Binding slots are filled in this order, which sets the precedence in
  // Doc_LookupNameInBindings. The RSS module also comes after plain RSS, so the vocabulary's own
  // `binding` ends up as the module's, while both bindings stay in the array.
  static const struct {
    int32_t namespace_id;  // -1: no binding
    InitBindingFn init;
    RegisterFn reg;
  } kOrder[] = {
      {DOC_NS_HTML, Doc_InitHtmlBinding, Doc_RegisterHtmlVocabulary},
      {DOC_NS_XHTML, Doc_InitXhtmlBinding, Doc_RegisterXhtmlVocabulary},
      {-1, nullptr, Doc_RegisterFeedViewVocabulary},
      {DOC_NS_RDF, Doc_InitRdfBinding, Doc_RegisterRdfVocabulary},
      {DOC_NS_RSS, Doc_InitRssBinding, Doc_RegisterRssVocabulary},
      {DOC_NS_RSS_MODULE, Doc_InitRssBinding, Doc_RegisterRssVocabulary},
      {DOC_NS_DC, Doc_InitDcBinding, Doc_RegisterDcVocabulary},
      {DOC_NS_SYNDICATION, Doc_InitSyndicationBinding, Doc_RegisterSyndicationVocabulary},
      {DOC_NS_CONTENT, Doc_InitContentBinding, Doc_RegisterContentVocabulary},
      {DOC_NS_ATOM, Doc_InitAtomBinding, Doc_RegisterAtomVocabulary},
      {DOC_NS_SMIL, Doc_InitSmilBinding, Doc_RegisterSmilVocabulary},
  };
  for (const auto& step : kOrder) {
    const NamespaceBinding* slot = nullptr;
    if (step.init) {
      NamespaceBinding binding;
      step.init(&binding, step.namespace_id);
      // The stored copy is passed on, not the local one, because the vocabulary keeps the pointer
      // after this loop step ends.
      slot = Doc_AddNamespaceBinding(registry, &binding);
      // Happens when the binding slots run out. Steps already done stay in force, so after a 0 the
      // registry is partly filled.
      if (slot == nullptr) return 0;
    }
    step.reg(registry, slot);
  }
  return 1;
}

const void* Doc_IndexedElementInfo(const Vocabulary* v, const NameWord* word, NameText* out) {
  return IndexedInfo(v, word, out, true);
}

const void* Doc_InfoOfNameIn(int32_t id, const Vocabulary* vocabulary, NameWord word, int element,
                             NameText* out) {
  // The words of an indexed vocabulary that does not intern names are its
  // records: an element's tag, asked many times an element, needs no lookup.
  if (element && out == nullptr && vocabulary != nullptr && word != nullptr &&
      vocabulary->id == id && Doc_ElementWordIsRecord(vocabulary))
    return word;
  const VocabTables* t = TablesOf(id);
  // An id without tables, such as VOCAB_GENERIC, gives null and leaves `out` untouched.
  if (t == nullptr) return nullptr;
  Vocabulary reader;
  // Three cases follow. A name of vocabulary `id` is read by its own callbacks, a generic name is
  // looked up by its text in the tables of `id`, and anything else becomes the unknown record.
  if (vocabulary != nullptr && word != nullptr &&
      (vocabulary->id == id || vocabulary->id == VOCAB_GENERIC)) {
    if (vocabulary->id == id) {
      return element ? vocabulary->elementInfo(vocabulary, &word, out)
                     : vocabulary->attrInfo(vocabulary, &word, out);
    }
    // Without interned names the word of a generic vocabulary cannot be read as a string, so it is
    // dropped and the result is the unknown record.
    if (!(vocabulary->flags & VOCAB_ATOM_NAMES)) word = nullptr;
    // A reader of this vocabulary's tables that takes the word as an interned name.
    Doc_InitVocabRecord(&reader, id, VOCAB_ATOM_NAMES, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  } else {
    // The reader supplies only the id that selects the tables; with a null word RecordOfWord
    // returns the unknown record and the unknown name is printed.
    Doc_InitVocabRecord(&reader, id, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
    word = nullptr;
  }
  // For a generic tree asked through VOCAB_SMIL, the reader has the SMIL id and VOCAB_ATOM_NAMES,
  // so the atom's text is searched in the SMIL table with case respected.
  return IndexedInfo(&reader, &word, out, element != 0);
}

const void* Doc_VocabElementAt(int32_t id, int32_t index) {
  const VocabTables* t = TablesOf(id);
  // Null for a vocabulary without tables and for an index outside them. NewFeedViewElement depends
  // on this to refuse a wrong element id.
  return t ? RecordAt(*t->elements, t->element_count, index) : nullptr;
}
