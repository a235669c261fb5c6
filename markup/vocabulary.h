// Vocabularies: the element and attribute names of every markup language the
// engine knows, as constant name tables (generated from markup/*.names), the
// engine's vocabulary registry and the namespace bindings that tie
// namespace names to vocabularies; plus the tables of known namespaces,
// character entities, colour names and CSS media types.
//
// Does not: allocate, intern names (names no vocabulary knows are the
// document tree's business, held as StrAtoms under the generic vocabulary),
// or build document nodes. A node's name word is the static info record of
// its vocabulary's table (a NameRecord followed by the table's payload), or
// a StrAtom under the generic vocabulary (flag VOCAB_ATOM_NAMES).
//
// Records of an unknown name carry id 0xFFFF (Doc_NameId answers -1) and an
// empty name. Lookups by name answer null for names not in a table; the
// "OrUnknown" and info operations answer the vocabulary's unknown record.
#pragma once

#include <cstdint>

#include "base/name_table.h"
#include "markup/atom_attrs.names.h"
#include "markup/atom_elements.names.h"
#include "markup/colors.names.h"
#include "markup/content_elements.names.h"
#include "markup/dc_elements.names.h"
#include "markup/entities.names.h"
#include "markup/feed_view_elements.names.h"
#include "markup/html_attrs.names.h"
#include "markup/html_elements.names.h"
#include "markup/media_types.names.h"
#include "markup/namespaces.names.h"
#include "markup/rdf_names.names.h"
#include "markup/rss_attrs.names.h"
#include "markup/rss_elements.names.h"
#include "markup/smil_attrs.names.h"
#include "markup/smil_elements.names.h"
#include "markup/syndication_elements.names.h"

// ---- HTML elements ----

// HtmlElementInfo content flags: how the HTML content sink treats a tag.
enum : uint32_t {
  HTML_EL_HEAD_OK = 0x1,                    // allowed before the BODY opens
  HTML_EL_CLOSES_P = 0x2,                   // its start tag closes a current P
  HTML_EL_TABLE_PART = 0x4,                 // allowed directly in table context
  HTML_EL_TABLE_GROUP = 0x8,                // a row group, column group or caption
  HTML_EL_TABLE_ROW = 0x10,                 // a row
  HTML_EL_TABLE_SECTION = 0x20,             // rows may go directly into it
  HTML_EL_TABLE_CELL = 0x40,                // a cell
  HTML_EL_STARTS_CONTENT = 0x80,            // marks the visible content as begun
  HTML_EL_FRAMESET_PART = 0x100,            // honoured after a FRAMESET
  HTML_EL_LIST_SCOPE = 0x200,               // bounds the search for an open LI
  HTML_EL_DEF_SCOPE = 0x400,                // bounds the search for an open DD or DT
  HTML_EL_FIELDSET_SCOPE = 0x800,           // bounds the search for an open LEGEND
  HTML_EL_SELECT_OK = 0x1000,               // allowed inside a SELECT
  HTML_EL_SKIP_SPACE_AFTER_START = 0x2000,  // white space after its start tag is dropped
  HTML_EL_SKIP_SPACE_AFTER_END = 0x4000,    // white space after its end tag is dropped
  HTML_EL_PARAM_OWNER = 0x8000,             // takes PARAM children
  HTML_EL_DROP_FIRST_NEWLINE = 0x10000,     // a line end right after the start tag is dropped
  HTML_EL_BLOCK = 0x20000,                  // an open A is not closed by a new A across it
};

// Element classes: they select the sink's start- and end-tag rules.
enum : uint32_t {
  HTML_CLASS_EMPTY = 1,
  HTML_CLASS_PHRASE = 2,
  HTML_CLASS_BLOCK = 3,  // also the fallback record's
  HTML_CLASS_TITLE = 4,
  HTML_CLASS_SCRIPT = 5,
  HTML_CLASS_STYLE = 6,
  HTML_CLASS_HTML = 7,
  HTML_CLASS_HEAD = 8,
  HTML_CLASS_BASE = 9,
  HTML_CLASS_BODY = 10,
  HTML_CLASS_ANCHOR = 11,
  HTML_CLASS_TABLE = 12,
  HTML_CLASS_CAPTION = 13,
  HTML_CLASS_COLGROUP = 14,
  HTML_CLASS_COL = 15,
  HTML_CLASS_SECTION = 16,
  HTML_CLASS_ROW = 17,
  HTML_CLASS_CELL = 18,
  HTML_CLASS_FRAMESET = 19,
  HTML_CLASS_FRAME = 20,
  HTML_CLASS_IFRAME = 21,
  HTML_CLASS_LI = 22,
  HTML_CLASS_LIST = 23,
  HTML_CLASS_DEF = 24,
  HTML_CLASS_FORM = 25,
  HTML_CLASS_INPUT = 26,
  HTML_CLASS_BUTTON = 27,
  HTML_CLASS_LEGEND = 28,
  HTML_CLASS_OPTGROUP = 29,
  HTML_CLASS_OPTION = 30,
  HTML_CLASS_SELECT = 31,
  HTML_CLASS_TEXTAREA = 32,
  HTML_CLASS_PLAINTEXT = 33,
  HTML_CLASS_XMP = 34,
  HTML_CLASS_PRE = 35,
  HTML_CLASS_APPLET = 36,
  HTML_CLASS_MAP = 37,
  HTML_CLASS_AREA = 38,
  HTML_CLASS_META = 39,
  HTML_CLASS_LINK = 40,
  HTML_CLASS_NOEMBED = 41,
  HTML_CLASS_NOFRAMES = 42,
  HTML_CLASS_NOSCRIPT = 43,
};

// DOM interface ids of element script objects: HTMLElement, then the
// specific interfaces up to HTMLIFrameElement.
enum : uint32_t { HTML_DOM_ELEMENT = 275, HTML_DOM_LAST = 328 };

// HTML pseudo element ids (names printed, never found by lookup) and the
// pseudo attribute id.
enum : int32_t {
  HTML_PSEUDO_REMOVED = 106,
  HTML_PSEUDO_IGNORED = 107,
  HTML_PSEUDO_VIEWER_ROOT = 108,
  HTML_PSEUDO_VIEWER_SYSTEM = 109,
  HTML_PSEUDO_VIEWER_USER = 110,
  HTML_PSEUDO_ATTR_CONTENT_INDEX = 142,
};

constexpr uint16_t kNameIdUnknown = 0xFFFF;

// The fallback element record (class 3, id -1) and the unknown attribute.
extern const HtmlElementInfo kHtmlUnknownElement;
extern const HtmlAttrRecord kHtmlUnknownAttr;

// A record's id: its index in its table, -1 for an unknown record.
inline int32_t Doc_NameId(const void* record) {
  uint16_t id = static_cast<const NameRecord*>(record)->id;
  return id == kNameIdUnknown ? -1 : id;
}

// Element and attribute records by name (ASCII case ignored) or, with a
// null name, by index (0 outside the table).
const HtmlElementInfo* Doc_HtmlElementInfoAt(const char* name, intptr_t length_or_index);
const HtmlAttrRecord* Doc_HtmlAttrInfoAt(intptr_t, intptr_t, const char* name,
                                         intptr_t length_or_index);
// The same, with the unknown attribute record in place of null.
const HtmlAttrRecord* Doc_HtmlAttrInfoOrUnknown(intptr_t, intptr_t, const char* name,
                                                intptr_t length_or_index);
const HtmlElementInfo* Doc_LookupHtmlTag(const char* name, int32_t length);
const HtmlAttrRecord* Doc_LookupHtmlAttr(const char* name, int32_t length);
// The record of an HTML pseudo element id (106-110), else null.
const HtmlElementInfo* Doc_HtmlPseudoElement(int32_t id);
const HtmlAttrRecord* Doc_HtmlPseudoAttr(int32_t id);  // 142, else null

// ---- Other tables ----

// Namespace ids: what the known-namespace records and the bindings carry.
enum : int32_t {
  DOC_NS_HTML = 0,
  DOC_NS_XHTML = 1,
  DOC_NS_RESTRICTED_HTML = 2,
  DOC_NS_RESTRICTED_XHTML = 3,
  DOC_NS_RDF = 4,
  DOC_NS_RSS = 5,
  DOC_NS_RSS_MODULE = 6,
  DOC_NS_DC = 7,
  DOC_NS_SYNDICATION = 8,
  DOC_NS_CONTENT = 9,
  DOC_NS_ATOM = 10,
  DOC_NS_SMIL = 12,
  DOC_NS_SVG = 13,
  DOC_NS_VOICEXML = 14,
  DOC_NS_XML_EVENTS = 15,
  DOC_NS_XHTML_VOICE = 16,
};

// CSS 2 media groups of a media type's mask.
enum : uint32_t {
  CSS_MEDIA_GROUP_PAGED = 1,
  CSS_MEDIA_GROUP_CONTINUOUS = 2,
  CSS_MEDIA_GROUP_VISUAL = 4,
  CSS_MEDIA_GROUP_AURAL = 8,
  CSS_MEDIA_GROUP_TACTILE = 16,
  CSS_MEDIA_GROUP_GRID = 32,
  CSS_MEDIA_GROUP_BITMAP = 64,
  CSS_MEDIA_GROUP_INTERACTIVE = 128,
  CSS_MEDIA_GROUP_STATIC = 256,
};

// EntityRecord flags.
enum : uint32_t { DOC_ENTITY_NO_SEMICOLON = 1 };  // accepted without a closing ";"

const KnownNamespaceRecord* Doc_LookupNamespace(const char* name, int32_t length);
// Exact spelling with the flag; otherwise ASCII case ignored.
const EntityRecord* Doc_LookupEntity(const char* name, int32_t length, int exact);
const ColorNameRecord* Doc_LookupColorName(const char* name, int32_t length);
const MediaTypeRecord* Doc_LookupMediaType(const char* name, int32_t length);

// The code point of a named character reference as the HTML and feed
// builders resolve it: exact spelling; a name without ";" only when its
// record allows it. 1 found, 0 not (also for "#..." names, which are
// numeric references and not looked up).
int Doc_ResolveNamedCharacter(const char* name, int32_t length, int semicolon,
                              uint32_t* code_point);

// ---- Vocabularies and the registry ----

// Vocabulary ids.
enum : int32_t {
  VOCAB_UNKNOWN = -2,
  VOCAB_GENERIC = -1,
  VOCAB_HTML = 0,
  VOCAB_XHTML = 1,
  VOCAB_FEED_VIEW = 2,
  VOCAB_RDF = 3,
  VOCAB_RSS = 4,
  VOCAB_DC = 5,
  VOCAB_SYNDICATION = 6,
  VOCAB_CONTENT = 7,
  VOCAB_ATOM = 8,
  VOCAB_WML = 9,
  VOCAB_SMIL = 10,
  VOCAB_SVG = 11,
  VOCAB_SLOTS = 24,  // ids 0-23
};

// Vocabulary flags.
enum : uint32_t {
  VOCAB_NO_CASE = 1,       // names compare without regard to case
  VOCAB_ATOM_NAMES = 2,    // name words are StrAtoms (the generic vocabulary)
  VOCAB_INFO_RECORDS = 8,  // name words are info records
};

// The printed name of a name word.
struct NameText {
  const char* text;  // not NUL-terminated in general
  int32_t length;    // bytes
};

// A name word: an info record, or a StrAtom under VOCAB_ATOM_NAMES.
using NameWord = const void*;

struct Vocabulary;
using VocabInfoFn = const void* (*)(const Vocabulary* vocabulary, const NameWord* word,
                                    NameText* out_name);
using VocabNameFn = int (*)(const Vocabulary* vocabulary, const NameWord* word, NameText* out_name);
using VocabReleaseFn = void (*)(const Vocabulary* vocabulary, const NameWord* word);

// Lookups of a binding: a null name takes the length word as an index.
using NsElementLookupFn = const void* (*)(const char* name, intptr_t length_or_index);
using NsAttrLookupFn = const void* (*)(intptr_t, intptr_t, const char* name,
                                       intptr_t length_or_index);
using NsTestFn = int (*)(const char* name, int32_t length);

struct NamespaceBinding {
  int32_t namespaceId;              // DOC_NS_*; -1 = free slot / default
  int32_t vocabularyId;             // VOCAB_*
  NsElementLookupFn elementLookup;  // element info record or null
  NsAttrLookupFn attrLookup;        // attribute info record or null
  NsTestFn namespaceTest;           // nonzero when a namespace name is this one's; may be null
  NsTestFn secondTest;              // a second test, or null
};

struct Vocabulary {
  int32_t id;                         // VOCAB_*; VOCAB_UNKNOWN in an empty slot
  uint32_t flags;                     // VOCAB_NO_CASE | VOCAB_ATOM_NAMES | VOCAB_INFO_RECORDS
  VocabInfoFn elementInfo;            // info record (unknown record when not known)
  VocabNameFn elementName;            // printed name: 1, or 0 when there is none
  VocabReleaseFn elementNameRelease;  // ends the use of a printed name
  VocabInfoFn attrInfo;               // the same for attributes
  VocabNameFn attrName;
  VocabReleaseFn attrNameRelease;
  const NamespaceBinding* binding;  // the vocabulary's binding, or null
};

struct VocabularyRegistry {
  Vocabulary generic;               // id -1, flags 3: names held as StrAtoms
  Vocabulary unknown;               // id -2, flags 0
  Vocabulary slots[VOCAB_SLOTS];    // by vocabulary id; id -2 = empty
  NamespaceBinding defaultBinding;  // {-1, -2, null lookups, no tests}
  int32_t bindingCount;             // slots taken
  NamespaceBinding bindings[32];    // namespace id -1 = free
};

void Doc_InitVocabRegistry(VocabularyRegistry* registry);
void Doc_InitVocabRecord(Vocabulary* vocabulary, int32_t id, uint32_t flags,
                         VocabInfoFn element_info, VocabNameFn element_name,
                         VocabReleaseFn element_name_release, VocabInfoFn attr_info,
                         VocabNameFn attr_name, VocabReleaseFn attr_name_release,
                         const NamespaceBinding* binding);
// Copies the record into the slot of its id (ids outside 0-23 are ignored).
void Doc_RegisterVocabulary(VocabularyRegistry* registry, const Vocabulary* vocabulary);
// The registered vocabulary of an id (the generic and unknown ones for -1
// and -2), or null for an empty slot or an id out of range.
const Vocabulary* Doc_FindVocabulary(const VocabularyRegistry* registry, int32_t id);

void Doc_InitNamespaceBinding(NamespaceBinding* binding, int32_t namespace_id,
                              int32_t vocabulary_id, NsElementLookupFn element_lookup,
                              NsAttrLookupFn attr_lookup, NsTestFn namespace_test,
                              NsTestFn second_test);
// Into the first free slot or the one bound to the same namespace id; null
// when all 32 hold other namespaces.
const NamespaceBinding* Doc_AddNamespaceBinding(VocabularyRegistry* registry,
                                                const NamespaceBinding* binding);
enum : int { DOC_FIND_BY_ID = 0, DOC_FIND_BY_NAME = 1, DOC_FIND_BY_SECOND_TEST = 2 };
const NamespaceBinding* Doc_FindNamespaceBinding(const VocabularyRegistry* registry,
                                                 const char* name, int32_t length_or_id, int mode);
// The first info record a bound vocabulary gives for the name, or null.
const void* Doc_LookupNameInBindings(const VocabularyRegistry* registry, const char* name,
                                     int32_t length, int element);

// Binding initialisers: this vocabulary's id, lookups and namespace test.
void Doc_InitHtmlBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitXhtmlBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitRdfBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitRssBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitDcBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitSyndicationBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitContentBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitAtomBinding(NamespaceBinding* binding, int32_t namespace_id);
void Doc_InitSmilBinding(NamespaceBinding* binding, int32_t namespace_id);

// Registrations: fill the vocabulary record with the binding and register it.
void Doc_RegisterHtmlVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterXhtmlVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterFeedViewVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterRdfVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterRssVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterDcVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterSyndicationVocabulary(VocabularyRegistry* registry,
                                       const NamespaceBinding* binding);
void Doc_RegisterContentVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterAtomVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);
void Doc_RegisterSmilVocabulary(VocabularyRegistry* registry, const NamespaceBinding* binding);

// The registration made at engine start, in order: HTML (namespace 0),
// XHTML (1), feed view, RDF (4), RSS (5, then the module binding 6), Dublin
// Core (7), Syndication (8), Content (9), Atom (10), SMIL (12). 1 done, 0
// when a binding slot could not be had.
int Doc_RegisterMarkupVocabularies(VocabularyRegistry* registry);

// The HTML name printers (pseudo ids included).
int Doc_HtmlVocabElementName(const Vocabulary* vocabulary, const NameWord* word, NameText* out);
int Doc_HtmlVocabAttrName(const Vocabulary* vocabulary, const NameWord* word, NameText* out);

// The element info operation of the indexed vocabularies (HTML, the feed
// and SMIL vocabularies).
const void* Doc_IndexedElementInfo(const Vocabulary* vocabulary, const NameWord* word,
                                   NameText* out);

// Whether the vocabulary's element words are the elements' info records
// themselves (an indexed vocabulary that does not intern names), so that a
// reader takes the record without asking the vocabulary. Inline: an
// element's tag is asked many times an element.
inline bool Doc_ElementWordIsRecord(const Vocabulary* vocabulary) {
  return vocabulary->elementInfo == Doc_IndexedElementInfo &&
         !(vocabulary->flags & VOCAB_ATOM_NAMES);
}

// The info record of a name word of `vocabulary` read as a name of
// vocabulary `id` (element names with `element` set, else attributes): a
// word of vocabulary `id` itself through its own info operation; a
// generic (interned) name looked up by its text in the tables of `id`;
// anything else, or a null word, gives the unknown record of `id`. Null
// only when `id` has no tables. The printed name goes to `out` when given.
const void* Doc_InfoOfNameIn(int32_t id, const Vocabulary* vocabulary, NameWord word, int element,
                             NameText* out);
// The element record of index `index` of vocabulary `id`, or null outside
// its table.
const void* Doc_VocabElementAt(int32_t id, int32_t index);
