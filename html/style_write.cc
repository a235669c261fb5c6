// Writing one property into an element's style attribute.

#include "html/style_write.h"

#include "html/attribute_changes.h"
#include "html/html_layout.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/layout_handler.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"
#include "style/css_dom_access.h"
#include "style/css_vocabulary.h"

namespace {

// The same code the style parser returns for running out of memory, so a caller sees one value
// wherever the memory ran out.
constexpr int kNoMemory = -6;

// The document view a write parses through: the document tree as matching
// reads it, and its style attribute set as a document edit (the page's
// layout handler restyles the element; the document's observer hears of
// it).
struct StyleWriteTree {
  const DomTree* dom;        // the document tree
  DocumentRecord* document;  // the document that holds it
};

// The cast is unchecked: every function in kStyleWriteAccess expects the CssDocument's tree
// pointer to be a StyleWriteTree, so the table must not be paired with a bare DomTree.
const DomTree* DomOf(const void* tree) {
  return static_cast<const StyleWriteTree*>(tree)->dom;
}

// Reads go to the plain DOM access with the inner tree, so a write sees the same nodes and
// attributes as rule matching. Only WriteSetAttribute behaves differently.
CssNode WriteParent(const void* tree, CssNode node) {
  return kCssDomTreeAccess.parent(DomOf(tree), node);
}
CssNode WritePreviousSibling(const void* tree, CssNode node) {
  return kCssDomTreeAccess.previous_sibling(DomOf(tree), node);
}
int WriteIsElement(const void* tree, CssNode node) {
  return kCssDomTreeAccess.is_element(DomOf(tree), node);
}
const void* WriteElementName(const void* tree, CssNode node) {
  return kCssDomTreeAccess.element_name(DomOf(tree), node);
}
int WriteFindAttribute(const void* tree, CssNode element, const char* name, int32_t length,
                       const char** value, int32_t* value_length) {
  return kCssDomTreeAccess.Doc_FindAttribute(DomOf(tree), element, name, length, value,
                                             value_length);
}
StrBuf WriteDecodeAttribute(const void* tree, const char* value, int32_t length) {
  return kCssDomTreeAccess.Doc_DecodeAttrToStrBuf(DomOf(tree), value, length);
}
// Called back by the parser to store the attribute's text. It goes through the document record,
// not straight into the tree, because that makes it a document edit.
int WriteSetAttribute(const void* tree, CssNode element, const char* name, int32_t name_length,
                      const char* value, int32_t length) {
  const auto* write = static_cast<const StyleWriteTree*>(tree);
  const Vocabulary* html = Doc_HtmlVocabularyOf(write->dom);
  const HtmlAttrRecord* info = Doc_LookupHtmlAttr(name, name_length);
  // Refused before anything changes: the tree needs an HTML vocabulary, and the name must be a
  // known HTML attribute.
  if (html == nullptr || info == nullptr) return HTML_ATTR_CHANGE_REFUSED;
  NameRef ref = {};
  if (!Doc_NameRefInitIndexed(&ref, html, info)) return kNoMemory;
  const int32_t result =
      Doc_SetAttributeValue(write->document, Css_DomCell(element), &ref, value, length);
  // The name reference is released whether or not the edit succeeded, and the edit's own result is
  // passed on.
  Doc_NameRefRelease(&ref);
  return result;
}

// The entries are positional and must follow the member order of CssTreeAccess. WriteParent and
// WritePreviousSibling have the same signature, so swapping them would still compile.
const CssTreeAccess kStyleWriteAccess = {
    WriteParent,        WritePreviousSibling, WriteIsElement,   WriteElementName,
    WriteFindAttribute, WriteDecodeAttribute, WriteSetAttribute};

}  // namespace

int Html_WriteStyleProperty(CssParser* style, DocumentRecord* document, CellRef element,
                            int32_t property, const char* value, int32_t length) {
  // The dictionary's record, shorthands included (a stored id names only
  // the properties a declaration keeps).
  const CssPropertyRecord* record =
      property >= 0 && property < kCssPropertyCount ? &kCssPropertyRecords[property] : nullptr;
  // An index outside 0 to kCssPropertyCount - 1, such as -1, has left `record` null and is refused
  // here, before the document is touched.
  if (style == nullptr || document == nullptr || record == nullptr) return HTML_ATTR_CHANGE_REFUSED;
  // This view and `access` below live on the stack and point into the document, so they are good
  // for this call only.
  const StyleWriteTree tree = {&document->tree, document};
  // Supplies the root and charset. `access` keeps both and swaps in the function table and tree
  // pointer that can write.
  const CssDocument plain = Css_DomDocument(&document->tree);
  const CssDocument access = {&kStyleWriteAccess, &tree, plain.root, plain.charset};
  // The binding is read as an HtmlLayoutState only when its handler is of the HTML kind, as
  // another handler's binding need not be one. Without such a binding the base URL is null.
  LayoutBinding* binding = Doc_RecordLayoutBinding(document);
  const StrAtom base_url = binding != nullptr && binding->handler != nullptr &&
                                   binding->handler->kind == LAYOUT_KIND_HTML
                               ? reinterpret_cast<HtmlLayoutState*>(binding)->page.base_url
                               : nullptr;
  return Css_ParseStyleAttribute(style->env, style->owner, &access, Css_DomNode(element), record,
                                 value, length, plain.charset, base_url);
}
