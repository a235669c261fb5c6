// HTML elements of a document tree: the element and attribute info of a
// node, making HTML elements and attributes, the root, head and body of a
// document, the FORM / "_end-form" pair, the tests the HTML builder applies
// before a script may change attributes or move nodes, the escaping of
// text, the serialiser that writes part of a tree back as markup, and the
// handler slots through which the multi-document handler finds the handler
// of a part's type.
//
// Does not: parse, decide nesting, or write anything but HTML (elements of
// other vocabularies are passed over, their content written). Attribute
// values are written as stored (undecoded, as the sink keeps them); only the
// quote that delimits a value is written as a character reference where the
// value holds it, so a value never ends early when the markup is read again.
//
// Results: 1 done / 0 out of memory for the writers; the serialiser 0 ok /
// -6 out of memory (the buffer freed).
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/dom_tree.h"
#include "markup/vocabulary.h"

// The printed name of the fallback element record (elements that are not
// HTML), 9 bytes.
extern const char kHtmlFallbackName[];

// ---- Descriptors ----

// The HTML info of a name: through the name's own vocabulary, or the HTML
// tables for a generic (interned) name; the unknown record otherwise.
const HtmlElementInfo* Doc_HtmlElementInfoOfName(const NameRef* name, NameText* out);
// The info of a node payload: HTML or generic elements through their name;
// any other node or vocabulary gives the fallback record (id -1, class 3,
// printed ">UNKNOWN<").
const HtmlElementInfo* Doc_HtmlElementInfo(const void* payload, NameText* out);
// The record an HTML element's payload carries as its word (what
// Doc_HtmlElementInfo answers for it), read without a lookup; null for any
// other payload or an element whose record must be looked up.
inline const HtmlElementInfo* Doc_HtmlPayloadWordRecord(const DomElementPayload* element) {
  if (element->type->kind != DOM_KIND_ELEMENT) return nullptr;
  const Vocabulary* vocabulary = element->name.vocabulary;
  if (vocabulary == nullptr || vocabulary->id != VOCAB_HTML || element->name.word == nullptr ||
      !Doc_ElementWordIsRecord(vocabulary))
    return nullptr;
  return static_cast<const HtmlElementInfo*>(element->name.word);
}
// The same for a node (null for 0).
inline const HtmlElementInfo* Doc_HtmlWordRecord(const DomTree* tree, CellRef node) {
  if (node == 0) return nullptr;
  return Doc_HtmlPayloadWordRecord(
      static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node)));
}
// The info of a node (the fallback record for 0). Inline: the layout and
// the parser ask for an element's record many times, and most elements
// carry it as their word.
inline const HtmlElementInfo* Doc_HtmlNodeInfo(const DomTree* tree, CellRef node) {
  if (const HtmlElementInfo* info = Doc_HtmlWordRecord(tree, node)) return info;
  return node ? Doc_HtmlElementInfo(Doc_NodePayload(tree, node), nullptr) : &kHtmlUnknownElement;
}
// The tag id of a node (-1 for anything but an HTML element).
inline int32_t Doc_HtmlTagOf(const DomTree* tree, CellRef node) {
  return Doc_NameId(Doc_HtmlNodeInfo(tree, node));
}
const HtmlAttrRecord* Doc_HtmlAttrInfoOfName(const NameRef* name);

// The HTML vocabulary of the tree's registry (null before settings are set).
const Vocabulary* Doc_HtmlVocabularyOf(const DomTree* tree);
// A kind 2 element named by the HTML vocabulary and info, unlinked; 0 when
// out of memory.
CellRef Doc_NewHtmlElement(DomTree* tree, const HtmlElementInfo* info, CellRef attrs,
                           int32_t builder_word);
// Appends {HTML, info} with the value (line ends normalised); the list must
// have room.
int Doc_AppendHtmlAttribute(AttrList* list, DomTree* tree, const HtmlAttrRecord* info,
                            const char* value, int32_t length);

// ---- Document structure ----

CellRef Doc_RootElement(const DomTree* tree);
CellRef Doc_RootFirstChild(const DomTree* tree);   // HEAD in an HTML document
CellRef Doc_RootSecondChild(const DomTree* tree);  // BODY or FRAMESET
// The document node for a node in the document, the top of its detached
// subtree for one under the holder, else its topmost ancestor; 0 for 0.
CellRef Doc_OwnerRoot(const DomTree* tree, CellRef node);
// The form a node belongs to: walking back in document order, the first
// form element met; 0 when an "_end-form" comes first or none is found.
CellRef Doc_FindEnclosingForm(const DomTree* tree, CellRef node);
// Walking forward from node, the first "_end-form"; 0 when another form
// comes first or none is found.
CellRef Doc_FindFormEnd(const DomTree* tree, CellRef node);
CellRef Doc_FormEndOf(const DomTree* tree, CellRef node);

// ---- Builder tests ----

// 1 unless one of the siblings first..last is a document node or an html,
// head or body element (1 when first or last is 0).
int Doc_CanRelocateRange(const DomTree* tree, CellRef first, CellRef last);
// 1 when the HTML builder applies a script's change of the attribute in place.
int Doc_IsBuilderSettableAttribute(const DomTree* tree, CellRef node,
                                   const HtmlElementInfo* element, const HtmlAttrRecord* attr);
int Doc_IsBuilderRemovableAttribute(const DomTree* tree, CellRef node,
                                    const HtmlElementInfo* element, const HtmlAttrRecord* attr);

// ---- Escaping and serialising ----

// The character data node's text with < > & " ' written as entities.
int Doc_WriteEscapedText(const DomTree* tree, CellRef node, StrBuf buf, StrBuilder* b);
// Each named HTML or generic entry as ` name="value"` (apostrophes when the
// value holds a double quote); a missing or empty value as `=""`.
int Doc_WriteAttributes(const DomTree* tree, CellRef list, StrBuf buf, StrBuilder* b);
// edge 1: the start tag (" />" for an element without end tag when
// self_close is set); edge 0: the end tag, nothing without one.
int Doc_WriteElementTag(const DomTree* tree, CellRef element, StrBuf buf, StrBuilder* b, int edge,
                        int has_end_tag, int self_close);
// 1 when an element of this class has an end tag.
int Doc_HtmlHasEndTag(const HtmlElementInfo* info);

enum : uint32_t {
  DOC_SERIALIZE_SELF_CLOSE = 1,  // empty elements end in " />"
  DOC_SERIALIZE_OUTER = 2,       // the start and end nodes' own tags too
  DOC_SERIALIZE_TEXT_ONLY = 4,   // no element tags at all
};
// Markup of the tree from entering start to leaving end (end 0: start
// itself, or a form's "_end-form"); *out a new StrBuf.
int32_t Doc_SerializeRange(const DomTree* tree, CellRef start, CellRef end, uint32_t flags,
                           StrBuf* out);

// ---- Handler slots of the multi-document handler ----

constexpr int32_t DOC_HANDLER_SLOTS = 8;
struct DocHandlerSlots {
  int32_t largest_instance;  // bytes, the largest instance size bound so far
  struct {
    int32_t mime_type;  // MIME type id, -1 = free
    void* handler;      // the bound handler
  } slots[DOC_HANDLER_SLOTS];
};
void Doc_InitHandlerSlots(DocHandlerSlots* record);
// The handler of a type or null; *slot is its index, else the first free
// index, else -1. Type -1 finds nothing.
void* Doc_MultiDocFindHandler(const DocHandlerSlots* record, int32_t mime_type, int32_t* slot);
// 1 bound (the previous handler reported), 0 when the table is full.
int Doc_MultiDocBindHandler(DocHandlerSlots* record, int32_t mime_type, void* handler,
                            int32_t instance_size, void** previous);
