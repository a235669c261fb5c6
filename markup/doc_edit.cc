// The document-level edit entry points: each goes to the frame's layout
// handler when one is bound, else to the document type's handler.
#include "markup/dom_builder.h"
#include "markup/layout_handler.h"

namespace {

// The bound layout handler's binding, or null.
LayoutBinding* Bound(DocumentRecord* document) {
  LayoutBinding* binding = Doc_RecordLayoutBinding(document);
  return binding != nullptr && binding->handler != nullptr ? binding : nullptr;
}

DocTypeHandler* HandlerOf(DocumentRecord* document) {
  return Doc_RecordParser(document)->handler;
}

// A successful change refused by the observer becomes -6; the change stays.
int32_t Observed(DocumentRecord* document, int32_t result, int32_t code, CellRef node) {
  if (result != 0 || document->observer == nullptr) return result;
  return document->observer(document, code, node) ? 0 : -6;
}

}  // namespace

int32_t Doc_CreateElementByName(DocumentRecord* document, const char* name, int32_t length,
                                int32_t flags, CellRef* out_node) {
  ParserInstance* parser = Doc_RecordParser(document);
  if (document->load == nullptr || parser->handler == nullptr) return -8;
  return Doc_SessionCreateElement(parser, name, length, flags, out_node);
}

CellRef Doc_CreateTextNode(DocumentRecord* document, const char* bytes, int32_t n,
                           uint32_t store_flags) {
  DomTree* tree = &document->tree;
  CellRef node = Doc_AddText(tree, bytes, n, store_flags);
  if (node != 0 && !Doc_AppendChild(tree, tree->holder, node)) {
    Doc_FreeNode(tree, node);
    return 0;
  }
  return node;
}

int32_t Doc_InsertNodes(DocumentRecord* document, CellRef parent, CellRef ref, CellRef first,
                        CellRef last) {
  if (LayoutBinding* b = Bound(document)) return Doc_LayoutInsertNodes(b, parent, ref, first, last);
  DocTypeHandler* h = HandlerOf(document);
  if (h == nullptr || h->insertNodes == nullptr) return -1;
  return h->insertNodes(Doc_RecordParser(document), parent, ref, first, last);
}

int32_t Doc_RemoveNodes(DocumentRecord* document, CellRef parent, CellRef first, CellRef last) {
  if (LayoutBinding* b = Bound(document)) return Doc_LayoutRemoveNodes(b, parent, first, last);
  DocTypeHandler* h = HandlerOf(document);
  if (h == nullptr || h->removeNodes == nullptr) return -1;
  return h->removeNodes(Doc_RecordParser(document), parent, first, last);
}

int32_t Doc_ReplaceNodes(DocumentRecord* document, intptr_t a, intptr_t b, intptr_t c) {
  if (LayoutBinding* binding = Bound(document)) return Doc_LayoutReplaceNodes(binding, a, b, c);
  DocTypeHandler* h = HandlerOf(document);
  if (h == nullptr || h->replaceNodes == nullptr) return -1;
  return h->replaceNodes(Doc_RecordParser(document), a, b, c);
}

int32_t Doc_SetAttributeValue(DocumentRecord* document, CellRef element, const NameRef* name,
                              const char* value, int32_t length) {
  int32_t result;
  if (LayoutBinding* b = Bound(document)) {
    result = Doc_LayoutSetAttribute(b, element, name, value, length);
  } else {
    DocTypeHandler* h = HandlerOf(document);
    if (h == nullptr || h->setAttribute == nullptr) return -10;
    result = h->setAttribute(Doc_RecordParser(document), element, name, value, length);
  }
  return Observed(document, result, DOC_OBSERVE_ATTR_SET, element);
}

int32_t Doc_RemoveAttributeValue(DocumentRecord* document, CellRef element, int32_t vocabulary_id,
                                 const void* attr_info) {
  int32_t result;
  if (LayoutBinding* b = Bound(document)) {
    result = Doc_LayoutRemoveAttribute(b, element, vocabulary_id, attr_info);
  } else {
    DocTypeHandler* h = HandlerOf(document);
    if (h == nullptr || h->removeAttribute == nullptr) return -10;
    result = h->removeAttribute(Doc_RecordParser(document), element, vocabulary_id, attr_info);
  }
  return Observed(document, result, DOC_OBSERVE_ATTR_REMOVED, element);
}

int32_t Doc_SetText(DocumentRecord* document, CellRef text_node, const char* bytes, int32_t n) {
  DomTree* tree = &document->tree;
  if (text_node == 0 || Doc_NodeKind(tree, text_node) != DOM_KIND_TEXT) return -8;
  int32_t offset, length;
  if (!Doc_StoreText(tree, bytes, n, DOM_STORE_COLLAPSE, &offset, &length)) return -6;
  LayoutBinding* b = Bound(document);
  const auto* old = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, text_node));
  const int32_t old_offset = old->offset, old_length = old->length;
  // The run that shows the node moves to the new text and its lines are
  // formatted again; it is told while the node still names the old span,
  // by which the run is found.
  const bool rebuild =
      b != nullptr && Doc_LayoutTextChanged(b, text_node, offset, length, offset - old_offset) != 0;
  // Without such a run the node's render records go while the span still
  // names the bytes they read (as when the node moves), and the layout
  // builds the node again from the new text.
  if (rebuild) Doc_LayoutNodesInserting(b, 0, 0, text_node);
  auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, text_node));
  p->offset = offset;
  p->length = length;
  Doc_FreeText(tree, old_offset, old_length);
  // Restyling a text node builds it again; laid out at once, as the other
  // changes are.
  if (rebuild && Doc_LayoutRestyle(b, text_node, 0) == 0) Doc_LayoutHandlerStep(b);
  return Observed(document, 0, DOC_OBSERVE_TEXT_CHANGED, text_node);
}

int Doc_IsFragmentCaller(DocumentRecord* document, intptr_t script_context) {
  if ((document->flags & DOC_FRAGMENT_PENDING) && document->fragmentScript == script_context)
    return 1;
  LayoutBinding* b = Bound(document);
  return b != nullptr && Doc_LayoutIsParseNode(b, static_cast<CellRef>(script_context)) ? 1 : 0;
}

namespace {

int FragmentTouches(DocumentRecord* document, CellRef node) {
  if (!(document->flags & DOC_FRAGMENT_PENDING) || node == 0 || document->fragmentTarget == 0)
    return 0;
  DomTree* tree = &document->tree;
  return Doc_IsAncestorOrSelf(tree, node, document->fragmentTarget) ||
         Doc_IsAncestorOrSelf(tree, document->fragmentTarget, node);
}

}  // namespace

int Doc_IsNodeBusy(DocumentRecord* document, CellRef node) {
  if (FragmentTouches(document, node)) return 1;
  LayoutBinding* b = Bound(document);
  return b != nullptr && Doc_LayoutIsNodeBusy(b, node) ? 1 : 0;
}

int Doc_IsNodeBusy2(DocumentRecord* document, CellRef node) {
  if (FragmentTouches(document, node)) return 1;
  LayoutBinding* b = Bound(document);
  return b != nullptr && Doc_LayoutIsNodeBusy2(b, node) ? 1 : 0;
}
