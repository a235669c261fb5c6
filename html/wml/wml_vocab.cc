/*
 * Serves the WML names to the generic DOM code as descriptors: pointers to constant records that
 * double as a node's name word. Parsing goes from a name or index through the binding callbacks to
 * a record; printing goes back from a record to its text. Because the printing functions tell
 * tables apart by address, a descriptor has to be the original record and not a copy. Registration
 * stores the binding first and then a vocabulary that points at the stored binding. The later
 * functions build, read and walk WML nodes on top of these descriptors.
 */
#include "html/wml/wml_vocab.h"

#include <cstring>

#include "markup/dom_builder.h"
#include "markup/wbxml_decoder.h"

namespace {

constexpr char kUnknownName[] = "<UNKNOWN>";
constexpr int32_t kUnknownLength = 9;

// Elements and attributes have separate default records, both outside the tables, so the address
// tests below reject them and they print as the unknown name.
const WmlElementRecord kUnknownElement = {0, 0, kNameTableEnd, kNameIdUnknown, 0};
const WmlAttrRecord kUnknownAttr = {0, 0, kNameTableEnd, kNameIdUnknown, 0};

// The presentation kinds: records of their own, named here.
struct PresentationName {
  const char* text;
  int32_t length;
};
constexpr int32_t kFirstPresentation = WML_EL_TBODY;
// Order matters: the record for a kind sits at kind minus kFirstPresentation, so a new kind has to
// extend the enum, this array and kPresentationNames in the same order.
const WmlElementRecord kPresentation[] = {
    {0, 0, kNameTableEnd, WML_EL_TBODY, 0},    {0, 0, kNameTableEnd, WML_EL_CAPTION, 0},
    {0, 0, kNameTableEnd, WML_EL_COLGROUP, 0}, {0, 0, kNameTableEnd, WML_EL_CDATA, 0},
    {0, 0, kNameTableEnd, WML_EL_RADIOSEL, 0}, {0, 0, kNameTableEnd, WML_EL_RADIOOPT, 0},
    {0, 0, kNameTableEnd, WML_EL_TEXT_NODE, 0},
};
// Parallel to kPresentation by index. The lengths are written by hand and leave out the
// terminator.
const PresentationName kPresentationNames[] = {
    {"tbody", 5},    {"<caption>", 9}, {"colgroup", 8},     {"<CDSELCT>", 9},
    {"radiosel", 8}, {"radioopt", 8},  {"<text_node>", 11},
};
constexpr int32_t kPresentationCount = int32_t(sizeof kPresentation / sizeof kPresentation[0]);

// Membership is judged by address alone, without reading the record, so a pointer to any kind of
// record may be tested.
bool IsPresentation(const void* d) {
  return d >= static_cast<const void*>(kPresentation) &&
         d < static_cast<const void*>(kPresentation + kPresentationCount);
}
bool IsTableElement(const void* d) {
  return d >= static_cast<const void*>(kWmlElementRecords) &&
         d < static_cast<const void*>(kWmlElementRecords + kWmlElementCount);
}
bool IsTableAttr(const void* d) {
  return d >= static_cast<const void*>(kWmlAttrRecords) &&
         d < static_cast<const void*>(kWmlAttrRecords + kWmlAttrCount);
}

// Binding lookups: by name, or with a null name by index.
const void* ElementLookup(const char* name, intptr_t length_or_index) {
  if (name == nullptr) {
    if (length_or_index < 0 || length_or_index >= kWmlElementCount) return nullptr;
    return &kWmlElementRecords[length_or_index];
  }
  return Wml_LookupElement(name, int32_t(length_or_index));
}
const void* AttrLookup(intptr_t, intptr_t, const char* name, intptr_t length_or_index) {
  if (name == nullptr) {
    if (length_or_index < 0 || length_or_index >= kWmlAttrCount) return nullptr;
    return &kWmlAttrRecords[length_or_index];
  }
  return Wml_LookupAttr(name, int32_t(length_or_index));
}
int PublicIdTest(const char* name, int32_t length) { return Wml_IsWmlPublicId(name, length); }

void SetName(NameText* out, NameText name) {
  if (out != nullptr) *out = name;
}

// Vocabulary operations: the name word holds the descriptor.
const void* ElementInfo(const Vocabulary*, const NameWord* word, NameText* out) {
  // Both a missing word and a word holding null give the default record, so the result is never
  // null.
  const void* d = word != nullptr && *word != nullptr ? *word : &kUnknownElement;
  SetName(out, Wml_ElementNameOf(d));
  return d;
}
int ElementName(const Vocabulary*, const NameWord* word, NameText* out) {
  SetName(out, Wml_ElementNameOf(word != nullptr ? *word : nullptr));
  return 1;
}
const void* AttrInfo(const Vocabulary*, const NameWord* word, NameText* out) {
  const void* d = word != nullptr && *word != nullptr ? *word : &kUnknownAttr;
  SetName(out, Wml_AttributeNameOf(d));
  return d;
}
int AttrName(const Vocabulary*, const NameWord* word, NameText* out) {
  SetName(out, Wml_AttributeNameOf(word != nullptr ? *word : nullptr));
  return 1;
}
// Name words point at constant records, so there is nothing to free.
void NameRelease(const Vocabulary*, const NameWord*) {}

Vocabulary MakeVocabulary(const NamespaceBinding* binding) {
  Vocabulary v;
  Doc_InitVocabRecord(&v, VOCAB_WML, 0, ElementInfo, ElementName, NameRelease, AttrInfo, AttrName,
                      NameRelease, binding);
  return v;
}
// The fallback when no registry holds the vocabulary; it has no namespace binding.
const Vocabulary kStandaloneVocabulary = MakeVocabulary(nullptr);

}  // namespace

const WmlElementRecord* Wml_ElementDescriptor(int32_t kind) {
  if (kind >= 0 && kind < kWmlElementCount) return &kWmlElementRecords[kind];
  // Kind 47 gives index 1, the caption record. Kind 45 lies in the gap between the two ranges and
  // falls through to the default.
  if (kind >= kFirstPresentation && kind < kFirstPresentation + kPresentationCount)
    return &kPresentation[kind - kFirstPresentation];
  return &kUnknownElement;
}

const WmlAttrRecord* Wml_AttrDescriptor(int32_t kind) {
  if (kind >= 0 && kind < kWmlAttrCount) return &kWmlAttrRecords[kind];
  return &kUnknownAttr;
}

const WmlElementRecord* Wml_LookupElement(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return nullptr;
  return static_cast<const WmlElementRecord*>(Str_FindName(kWmlElementTable, name, length));
}

const WmlAttrRecord* Wml_LookupAttr(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return nullptr;
  return static_cast<const WmlAttrRecord*>(Str_FindName(kWmlAttrTable, name, length));
}

int32_t Wml_KindOf(const void* descriptor) {
  return descriptor != nullptr ? Doc_NameId(descriptor) : WML_KIND_UNKNOWN;
}

NameText Wml_ElementNameOf(const void* descriptor) {
  if (descriptor != nullptr && IsTableElement(descriptor)) {
    const auto* r = static_cast<const WmlElementRecord*>(descriptor);
    return NameText{kWmlElementNames + r->name_offset, r->length};
  }
  if (descriptor != nullptr && IsPresentation(descriptor)) {
    const PresentationName& n =
        kPresentationNames[static_cast<const WmlElementRecord*>(descriptor) - kPresentation];
    return NameText{n.text, n.length};
  }
  return NameText{kUnknownName, kUnknownLength};
}

NameText Wml_AttributeNameOf(const void* descriptor) {
  if (descriptor != nullptr && IsTableAttr(descriptor)) {
    const auto* r = static_cast<const WmlAttrRecord*>(descriptor);
    return NameText{kWmlAttrNames + r->name_offset, r->length};
  }
  return NameText{kUnknownName, kUnknownLength};
}

const Vocabulary* Wml_Vocabulary(const VocabularyRegistry* registry) {
  const Vocabulary* v = registry != nullptr ? Doc_FindVocabulary(registry, VOCAB_WML) : nullptr;
  return v != nullptr ? v : &kStandaloneVocabulary;
}

void Wml_InitBinding(NamespaceBinding* binding) {
  Doc_InitNamespaceBinding(binding, DOC_NS_WML, VOCAB_WML, ElementLookup, AttrLookup, PublicIdTest,
                           nullptr);
}

int Wml_RegisterVocabulary(VocabularyRegistry* registry) {
  NamespaceBinding binding;
  Wml_InitBinding(&binding);
  const NamespaceBinding* slot = Doc_AddNamespaceBinding(registry, &binding);
  if (slot == nullptr) return 0;
  // Built on the registry's slot, not on the local binding, whose address would dangle after the
  // return.
  Vocabulary v = MakeVocabulary(slot);
  Doc_RegisterVocabulary(registry, &v);
  return 1;
}

int Wml_IsWmlPublicId(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return 0;
  for (int32_t number : {10, 9, 4, 2}) {
    const char* id = Xml_WbxmlPublicIdText(number);
    // Lengths are compared first, so memcmp stays inside both texts and the input needs no
    // terminator.
    if (int32_t(std::strlen(id)) == length && std::memcmp(id, text, size_t(length)) == 0) return 1;
  }
  return 0;
}

const void* Wml_GetElementDescriptor(const DomTree* tree, CellRef node, NameText* out) {
  const void* d = &kUnknownElement;
  // The node type is checked before the payload is cast, and the vocabulary before the word is
  // used, since only a WML name's word is a WML descriptor.
  if (tree != nullptr && node != 0 &&
      Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT) {
    const auto* p = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node));
    if (p->name.vocabulary != nullptr && p->name.vocabulary->id == VOCAB_WML &&
        p->name.word != nullptr)
      d = p->name.word;
  }
  SetName(out, Wml_ElementNameOf(d));
  return d;
}

int32_t Wml_NodeKind(const DomTree* tree, CellRef node) {
  return Wml_KindOf(Wml_GetElementDescriptor(tree, node, nullptr));
}

CellRef Wml_NextBelow(const DomTree* tree, CellRef node, CellRef root, bool enter) {
  const TreeLinks* links = Coll_TreeLinks(&tree->store, node);
  if (enter && links->first_child != 0) return links->first_child;
  // Climbs until an ancestor has a next sibling, testing for root before looking at siblings so
  // the walk cannot leave the subtree. With root holding A and C, and A holding B, the step from B
  // climbs to A and returns C; from C it reaches root and returns 0.
  for (CellRef at = node; at != root && at != 0; at = Coll_TreeLinks(&tree->store, at)->parent)
    if (const CellRef next = Coll_TreeLinks(&tree->store, at)->next) return next;
  return 0;
}

CellRef Wml_NewElementOfKind(DomTree* tree, const Vocabulary* vocabulary, const void* descriptor,
                             CellRef attrs, int32_t builder_word) {
  NameRef name;
  Doc_NameRefInitIndexed(&name, vocabulary, descriptor);
  return Doc_NewElement(tree, &name, attrs, builder_word);
}

int Wml_PutAttribute(AttrList* list, DomTree* tree, const Vocabulary* vocabulary,
                     const void* descriptor, const char* value, int32_t length) {
  NameRef name;
  Doc_NameRefInitIndexed(&name, vocabulary, descriptor);
  // A null value becomes an empty text, but the length is passed on unchanged, so the two have to
  // agree.
  return Doc_AttrListPut(list, tree, &name, value != nullptr ? value : "", length, 0, -1);
}

int Wml_GetAttr(DomTree* tree, CellRef node, int32_t attr_kind, const char** value,
                int32_t* length) {
  int32_t offset = 0, n = 0;
  // On 0 the caller's value and length are left untouched.
  if (!Doc_GetAttribute(tree, node, nullptr, attr_kind, VOCAB_WML, &offset, &n)) return 0;
  // A negative offset means present but without stored text, so it is reported as an empty value,
  // not as absent.
  if (offset < 0) {
    *value = "";
    *length = 0;
    return 1;
  }
  *value = Doc_TextBase(tree) + offset;
  *length = n;
  return 1;
}

int32_t Wml_ParseColumns(const char* text, int32_t length) {
  int32_t a = 0, b = length;
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  // Nine digits give at most 999999999, which fits int32_t, so the loop needs no overflow check.
  // Empty or all-blank text ends here too.
  if (b == a || b - a > 9) return 0;
  int32_t value = 0;
  for (int32_t i = a; i < b; ++i) {
    // Signs and inner blanks are refused: " 12 " trims to "12" and gives 1, then 1 * 10 + 2 = 12,
    // while "1 2" gives 0.
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}
