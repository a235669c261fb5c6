/*
 * Filters the HTML tables down to fixed lists of elements and attributes. On first use each listed
 * name is looked up and its record pointer stored; later lookups ask the HTML binding and pass the
 * answer on only if that pointer is in the list. A binding is first filled as ordinary HTML or
 * XHTML, then its two lookup functions are replaced by the filtering ones.
 */
#include "engine/restricted_vocabulary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "markup/browsing_modes.h"

namespace {

// The HTML binding's lookups and the records the lists admit, found once.
struct Admitted {
  NamespaceBinding html;
  std::array<const void*, kRestrictedElementCount> elements{};
  std::array<const void*, kRestrictedAttributeCount> attributes{};
};

// The static local is filled by the first call and C++ guarantees that this happens once, also
// with several threads. Later callers read it without change.
const Admitted& Tables() {
  static const Admitted admitted = [] {
    Admitted a;
    Doc_InitHtmlBinding(&a.html, DOC_NS_HTML);
    for (int32_t i = 0; i < kRestrictedElementCount; ++i)
      a.elements[i] = a.html.elementLookup(kRestrictedElementNames[i], intptr_t(std::strlen(kRestrictedElementNames[i])));
    for (int32_t i = 0; i < kRestrictedAttributeCount; ++i)
      a.attributes[i] =
          a.html.attrLookup(0, 0, kRestrictedAttributeNames[i], intptr_t(std::strlen(kRestrictedAttributeNames[i])));
    return a;
  }();
  return admitted;
}

template <size_t N>
const void* IfAdmitted(const std::array<const void*, N>& list, const void* record) {
  if (record == nullptr) return nullptr;
  return std::find(list.begin(), list.end(), record) != list.end() ? record : nullptr;
}

// With a name the second argument is its length; with a null name it is an index. Both ways end at
// the same table record, so one pointer comparison serves both.
const void* ElementLookup(const char* name, intptr_t length_or_index) {
  const Admitted& a = Tables();
  return IfAdmitted(a.elements, a.html.elementLookup(name, length_or_index));
}

const void* AttrLookup(intptr_t element, intptr_t source, const char* name,
                       intptr_t length_or_index) {
  const Admitted& a = Tables();
  return IfAdmitted(a.attributes, a.html.attrLookup(element, source, name, length_or_index));
}

}  // namespace

const void* Eng_RestrictedElementInfo(const Vocabulary*, intptr_t element_index) {
  return element_index >= 0 ? ElementLookup(nullptr, element_index) : nullptr;
}

const void* Eng_RestrictedAttrInfo(const Vocabulary*, intptr_t element, intptr_t attribute_source,
                                   intptr_t attribute_index) {
  return attribute_index >= 0 ? AttrLookup(element, attribute_source, nullptr, attribute_index)
                              : nullptr;
}

void Eng_InitRestrictedBinding(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitHtmlBinding(binding, namespace_id);
  // Set after the ordinary fill, which would otherwise overwrite the filters.
  binding->elementLookup = ElementLookup;
  binding->attrLookup = AttrLookup;
}

void Eng_InitRestrictedBinding1(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitXhtmlBinding(binding, namespace_id);
  binding->elementLookup = ElementLookup;
  binding->attrLookup = AttrLookup;
}

// A failure on the second binding returns 0 but leaves the first one registered.
int Eng_RegisterRestrictedBindings(VocabularyRegistry* registry) {
  NamespaceBinding binding;
  Eng_InitRestrictedBinding(&binding, DOC_NS_RESTRICTED_HTML);
  if (Doc_AddNamespaceBinding(registry, &binding) == nullptr) return 0;
  Eng_InitRestrictedBinding1(&binding, DOC_NS_RESTRICTED_XHTML);
  return Doc_AddNamespaceBinding(registry, &binding) != nullptr ? 1 : 0;
}
