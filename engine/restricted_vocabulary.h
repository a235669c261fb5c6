// The restricted HTML vocabulary the engine shares with its host: two
// namespace bindings (ids 2 and 3, HTML and XHTML) that admit only a fixed
// list of element and attribute kinds, the rest of the HTML tables being
// unknown to them. Registered at engine start after the markup
// vocabularies; a host may register binding 2 again with a stricter
// attribute filter that first asks these.
//
// Does not: change the HTML and XHTML bindings (0 and 1), or keep state:
// the admitted records are found once in the HTML tables.
#pragma once

#include <cstdint>

#include "markup/vocabulary.h"

// The element description of the HTML tables at an index, null when its
// kind is not admitted (or the index is outside the tables). `vocabulary`
// is the caller's and is not read.
const void* Eng_RestrictedElementInfo(const Vocabulary* vocabulary, intptr_t element_index);
// The same for an attribute of an element.
const void* Eng_RestrictedAttrInfo(const Vocabulary* vocabulary, intptr_t element,
                                   intptr_t attribute_source, intptr_t attribute_index);

// Fills a binding of the namespace id with the two filters: mode 0 as the
// HTML binding (no namespace test), mode 1 as the XHTML binding.
void Eng_InitRestrictedBinding(NamespaceBinding* binding, int32_t namespace_id);
void Eng_InitRestrictedBinding1(NamespaceBinding* binding, int32_t namespace_id);

// Adds bindings 2 (mode 0) and 3 (mode 1) to the registry; 1, or 0 when a
// binding slot could not be had.
int Eng_RegisterRestrictedBindings(VocabularyRegistry* registry);
