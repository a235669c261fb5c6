#include "engine/restricted_vocabulary.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Pseudo kinds the HTML builder makes ("_x_caption", "_end-form", "_x_td")
// are admitted by name like the others; a name the tables lack admits
// nothing.
constexpr const char* kElements[] = {
    "a",        "b",        "base",     "body",    "br",     "button",   "_x_caption", "center",
    "dd",       "dir",      "div",      "dl",      "dt",     "fieldset", "font",       "form",
    "_end-form", "frame",   "frameset", "h1",      "h2",     "h3",       "h4",         "h5",
    "h6",       "head",     "hr",       "html",    "i",      "iframe",   "image",      "img",
    "input",    "label",    "li",       "link",    "menu",   "meta",     "nobr",       "noembed",
    "noframes", "noscript", "ol",       "optgroup", "option", "p",       "q",          "s",
    "script",   "select",   "style",    "td",      "_x_td",  "textarea", "th",         "title",
    "tr",       "ul",
};
static_assert(std::size(kElements) == 58);

constexpr const char* kAttributes[] = {
    "accept-charset", "accept",      "accesskey",   "action",    "alt",        "border",
    "bordercolor",    "charset",     "checked",     "cols",      "content",    "dir",
    "disabled",       "enctype",     "for",         "frameborder", "height",   "hidden",
    "href",           "http-equiv",  "id",          "label",     "lang",       "language",
    "marginheight",   "marginwidth", "maxlength",   "media",     "method",     "multiple",
    "name",           "noresize",    "readonly",    "rel",       "rows",       "scrolling",
    "selected",       "size",        "src",         "start",     "tabbable",   "tabindex",
    "target",         "title",       "type",        "value",     "width",      "wrap",
    "xmlns",
};
static_assert(std::size(kAttributes) == 49);

// The HTML binding's lookups and the records the lists admit, found once.
struct Admitted {
  NamespaceBinding html;
  std::array<const void*, std::size(kElements)> elements{};
  std::array<const void*, std::size(kAttributes)> attributes{};
};

const Admitted& Tables() {
  static const Admitted admitted = [] {
    Admitted a;
    Doc_InitHtmlBinding(&a.html, DOC_NS_HTML);
    for (size_t i = 0; i < std::size(kElements); ++i)
      a.elements[i] = a.html.elementLookup(kElements[i], intptr_t(std::strlen(kElements[i])));
    for (size_t i = 0; i < std::size(kAttributes); ++i)
      a.attributes[i] =
          a.html.attrLookup(0, 0, kAttributes[i], intptr_t(std::strlen(kAttributes[i])));
    return a;
  }();
  return admitted;
}

template <size_t N>
const void* IfAdmitted(const std::array<const void*, N>& list, const void* record) {
  if (record == nullptr) return nullptr;
  return std::find(list.begin(), list.end(), record) != list.end() ? record : nullptr;
}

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
  binding->elementLookup = ElementLookup;
  binding->attrLookup = AttrLookup;
}

void Eng_InitRestrictedBinding1(NamespaceBinding* binding, int32_t namespace_id) {
  Doc_InitXhtmlBinding(binding, namespace_id);
  binding->elementLookup = ElementLookup;
  binding->attrLookup = AttrLookup;
}

int Eng_RegisterRestrictedBindings(VocabularyRegistry* registry) {
  NamespaceBinding binding;
  Eng_InitRestrictedBinding(&binding, DOC_NS_RESTRICTED_HTML);
  if (Doc_AddNamespaceBinding(registry, &binding) == nullptr) return 0;
  Eng_InitRestrictedBinding1(&binding, DOC_NS_RESTRICTED_XHTML);
  return Doc_AddNamespaceBinding(registry, &binding) != nullptr ? 1 : 0;
}
