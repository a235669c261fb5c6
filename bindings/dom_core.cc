// The DOM module's core members: node names, types and values, the tree
// links, tree changes, attributes, character data, collections, creation,
// cloning, hasFeature and the object texts; and window.document.
#include "bindings/dom_core.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_text.h"
#include "bindings/collections.h"
#include "bindings/dom_exceptions.h"
#include "bindings/dom_methods.names.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/host_constructors.h"
#include "bindings/host_items.h"
#include "bindings/html_metrics.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "net/mime.h"
#include "style/layout/box_construct.h"
#include "script/jsstring.h"
#include "script/object.h"

namespace {

// HostKinds this file answers with or tests.
enum : int32_t {
  kKindDomImplementation = 256,
  kKindDocument = 258,
  kKindAnchor = 312,
  kKindArea = 318,
};

// DOM node types of the classes.
enum : int32_t {
  kElementNode = 1,
  kAttributeNode = 2,
  kTextNode = 3,
  kCdataNode = 4,
  kEntityNode = 6,
  kProcessingInstructionNode = 7,
  kCommentNode = 8,
  kDocumentNode = 9,
  kDocumentFragmentNode = 11,
  kNotationNode = 12,
};

// ---- Objects and their nodes ----

// A node object's place: its table and generation, its document and node.
struct NodeOf {
  WrapperTable* table;
  CellRef generation;
  DocumentRecord* document;
  CellRef node;
};

// The node behind a live node object (documents included); false for any
// other object.
bool FindNode(ScriptRuntime* runtime, JsObject object, NodeOf* out) {
  *out = NodeOf{};
  if (object == 0 || !Bind_IsLiveHostObject(runtime, object)) return false;
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0 || Bind_WrapperAt(table, wrapper)->kind != WRAP_NODE)
    return false;
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (!Bind_ObjectDocumentAndNode(runtime, object, &document, &node) || document == nullptr ||
      node == 0)
    return false;
  *out = NodeOf{table, Bind_ObjectGeneration(runtime, object), document, node};
  return true;
}

// The node type of the object's class, -1 for none.
int32_t ClassNodeType(const PageScriptEnv* env, int32_t kind) {
  const ClassRecord* record = env != nullptr ? Bind_ClassRecordOf(env->host, kind) : nullptr;
  return record != nullptr ? record->node_type : -1;
}

int32_t TextCharsetOf(const DomTree* tree) {
  return tree->textCharset >= 0 ? tree->textCharset : int32_t{CS_UTF8};
}

bool IsXmlDocument(const DomTree* tree) {
  return tree->mimeType >= 0 && tree->mimeType < MIME_BUILTIN_COUNT &&
         (kMimeTypeRecords[tree->mimeType].flags & MIME_CLASS_XML) != 0;
}

// A copy of a character-data node's bytes (the text store moves when the
// heap allocates).
std::string NodeText(const DomTree* tree, CellRef node) {
  const auto* payload = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
  if (payload->length <= 0) return std::string();
  return std::string(Doc_TextBase(tree) + payload->offset, size_t(payload->length));
}

bool IsTextNode(DomTree* tree, CellRef node) {
  return Doc_NodeKind(tree, node) == DOM_KIND_TEXT;
}

bool IsEndForm(const DomTree* tree, CellRef node) {
  return node != 0 && Doc_HtmlTagOf(tree, node) == HTML_TAG_END_FORM;
}

// The node before `node` in document order, 0 at the top.
CellRef PreviousInOrder(const DomTree* tree, CellRef node) {
  const TreeStore* store = &tree->store;
  CellRef previous = Coll_TreePrevSibling(store, node);
  if (previous == 0) return Coll_TreeLinks(store, node)->parent;
  for (CellRef last = Coll_TreeLastChild(store, previous); last != 0;
       last = Coll_TreeLastChild(store, previous))
    previous = last;
  return previous;
}

// The FORM element that an end marker closes, or 0.
CellRef FormOfMarker(const DomTree* tree, CellRef marker) {
  const CellRef before = PreviousInOrder(tree, marker);
  return before != 0 ? Doc_FindEnclosingForm(tree, before) : 0;
}

// An element's tag name text (`*out` until the release), as the document
// spells it.
bool ElementName(DomTree* tree, CellRef node, std::string* out) {
  const uint32_t kind = Doc_NodeKind(tree, node);
  if (kind != DOM_KIND_ELEMENT && kind != DOM_KIND_NAMED) return false;
  const NameRef name = static_cast<const DomNamedPayload*>(Doc_NodePayload(tree, node))->name;
  NameText text = {nullptr, 0};
  if (!Doc_NameRefGetText(&name, 1, &text)) return false;
  out->assign(text.text != nullptr ? text.text : "", size_t(text.length));
  Doc_NameRefReleaseText(&name, 1);
  return true;
}

// ---- Values ----

// A copy of an argument's string text (converted in place first). False
// when the conversion did not finish (the native is entered again, or the
// script ended).
bool ArgText(ScriptContext* context, JsValueStack* arguments, int32_t index, std::string* out) {
  ScriptString string = Js_GetArgString(context, arguments, index);
  if (string == nullptr) return false;
  out->assign(Js_StringText(string), size_t(Js_StringLength(string)));
  return true;
}

// The MethodRecord a method's function object carries.
const MethodRecord* RecordOf(ScriptRuntime* runtime, JsObject function) {
  return static_cast<const MethodRecord*>(Js_GetNativeData(runtime, function));
}

// The common opening of the natives: fewer arguments than the method's
// arity answer undefined.
bool TooFewArguments(ScriptContext* context, JsObject function, JsValueStack* arguments) {
  const MethodRecord* record = RecordOf(context->runtime, function);
  const int32_t arity = record != nullptr ? int32_t(record->arity) : 0;
  if (arguments != nullptr && arguments->count >= arity) return false;
  Js_ReturnUndefined(context);
  return true;
}

PageScriptEnv* EnvOfObject(ScriptContext* context, JsObject object) {
  return Bind_ObjectEnv(context->runtime, object);
}

// The running script's own environment (documents reached through another
// page's window get their objects there).
PageScriptEnv* RunningEnv(ScriptContext* context) {
  return context != nullptr && context->environment != nullptr ? Bind_EnvOf(context->environment)
                                                               : nullptr;
}

// A document edit's result as the script sees it: 0 returns `result`, -8
// raises HIERARCHY_REQUEST_ERR, -2 waits, anything else ends the script.
int32_t FinishChange(ScriptContext* context, int32_t code, JsObject result) {
  switch (code) {
    case BIND_OK:
      Js_ReturnObject(context, result);
      return 0;
    case BIND_BAD_INPUT:
      Bind_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
      return 0;
    case BIND_WAIT:
      Js_SuspendNative(context);
      return 0;
    default:
      Js_AbortScript(context);
      return BIND_ABORT;
  }
}

}  // namespace

// ---- Arguments ----

int Bind_ArgNode(JsValueStack* arguments, ScriptRuntime* runtime, int32_t index, JsObject* out) {
  *out = 0;
  if (arguments == nullptr || index < 0 || index >= arguments->count) return -1;
  JsValue value;
  Js_CopyArg(arguments, index, &value);
  if (value.tag == JS_TAG_NULL) return 0;
  if (value.tag != JS_TAG_OBJECT || !Bind_IsLiveHostObject(runtime, value.word)) return -1;
  *out = Bind_ResolveHostObject(runtime, value.word);
  return 0;
}

// ---- Property handlers ----

int Bind_DomNodeName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord*, JsValue* value, int mode) {
  if (mode != BIND_MODE_GET || value == nullptr) return mode == BIND_MODE_GET ? 0 : 1;
  const char* fixed = nullptr;
  switch (ClassNodeType(env, kind)) {
    case kElementNode:
      return Bind_DomTagName(context, env, object, kind, nullptr, value, mode);
    case kAttributeNode:
      return Bind_AttrName(env, object, value);
    case kTextNode:
      fixed = "#text";
      break;
    case kCdataNode:
      fixed = "#cdata-section";
      break;
    case kCommentNode:
      fixed = "#comment";
      break;
    case kDocumentNode:
      fixed = "#document";
      break;
    case kDocumentFragmentNode:
      fixed = "#document-fragment";
      break;
    default:
      *value = Js_Null();
      return 1;
  }
  return Bind_ReturnText(context, value, fixed, int32_t(std::strlen(fixed)));
}

int Bind_DomTagName(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                    const PropertyRecord*, JsValue* value, int mode) {
  if (mode != BIND_MODE_GET || value == nullptr) return mode == BIND_MODE_GET ? 0 : 1;
  NodeOf n;
  std::string name;
  if (!FindNode(context->runtime, object, &n) || !ElementName(&n.document->tree, n.node, &name)) {
    *value = Js_Null();
    return 1;
  }
  if (!IsXmlDocument(&n.document->tree)) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return Bind_ReturnText(context, value, name.data(), int32_t(name.size()));
}

int Bind_DomNodeType(ScriptContext*, PageScriptEnv* env, JsObject, int32_t kind,
                     const PropertyRecord*, JsValue* value, int mode) {
  if (mode != BIND_MODE_GET || value == nullptr) return mode == BIND_MODE_GET ? 0 : 1;
  const int32_t type = ClassNodeType(env, kind);
  *value = type >= 0 ? Js_Int(type) : Js_Undefined();
  return 1;
}

int Bind_DomNodeValue(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 1;  // writable
  const int get = mode == BIND_MODE_GET;
  switch (ClassNodeType(env, kind)) {
    case kAttributeNode:
      return Bind_AttrValue(env, context, object, value, get, 0);
    case kTextNode: {
      NodeOf n;
      if (!FindNode(context->runtime, object, &n) || !IsTextNode(&n.document->tree, n.node)) {
        if (get) *value = Js_Null();
        return 1;
      }
      if (get) {
        const std::string text = NodeText(&n.document->tree, n.node);
        return Bind_ReturnText(context, value, text.data(), int32_t(text.size()));
      }
      if (Bind_IsDocumentBusy(n.document, n.node)) {
        Js_SuspendNative(context);
        return 1;
      }
      JsValue text;
      if (!Js_ValueToStringValue(context, value, &text)) return 1;
      const std::string bytes(Js_StringText(text.string), size_t(Js_StringLength(text.string)));
      Js_ReleaseValue(&text);
      if (Doc_SetText(n.document, n.node, bytes.data(), int32_t(bytes.size())) == BIND_NO_MEMORY)
        Js_AbortScript(context);
      return 1;
    }
    case kCdataNode:
    case kProcessingInstructionNode:
    case kCommentNode:
      return 1;  // undefined; writes ignored
    default:
      if (get) *value = Js_Null();
      return 1;
  }
}

int Bind_DomData(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord* record, JsValue* value, int mode) {
  if (ClassNodeType(env, kind) == kProcessingInstructionNode) return 1;
  return Bind_DomNodeValue(context, env, object, kind, record, value, mode);
}

int Bind_DomLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;  // read-only for these classes
  if (mode != BIND_MODE_GET) return 1;
  ScriptRuntime* runtime = context->runtime;
  ScriptHost* host = env != nullptr ? env->host : nullptr;
  int32_t count = 0;
  if (Bind_KindIsA(host, kind, HOST_KIND_NAMED_NODE_MAP)) {
    Bind_AttrMapLookup(env, context, object, BIND_ITEM_COUNT, &count, nullptr, 0);
  } else if (Bind_KindIsA(host, kind, HOST_KIND_NODE_LIST) ||
             Bind_KindIsA(host, kind, HOST_KIND_HTML_COLLECTION)) {
    JsObject item = 0;
    if (Bind_CollectionItem(env, context, object, BIND_ITEM_COUNT, &count, nullptr, 0, &item) !=
        BIND_OK)
      return 1;
  } else {
    NodeOf n;
    if (!FindNode(runtime, object, &n) || !IsTextNode(&n.document->tree, n.node)) return 1;
    const std::string text = NodeText(&n.document->tree, n.node);
    count = Cs_CountChars(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                          TextCharsetOf(&n.document->tree));
  }
  *value = Js_Int(count);
  return 1;
}

// ---- The box that positions an element ----

namespace {

// Absolutely positioned elements: their boxes hang from a group of their
// own, and they position their descendants.
bool IsAbsoluteClass(int32_t cls) {
  switch (cls) {
    case LC_POSITIONED:
    case LC_IMAGE_POSITIONED:
    case LC_TABLE_POSITIONED:
    case LC_OBJECT_POSITIONED:
    case 27:  // positioned form controls
    case 31:
    case LC_IFRAME_POSITIONED:
    case LC_MARQUEE_POSITIONED:
      return true;
    default:
      return false;
  }
}

int32_t ClassOf(const RenderTree* tree, CellRef element) {
  return int32_t(Box_GetI32(tree, element, ELEM_CLASS) & 0xFF);
}

// An absolutely positioned element whose group is fixed to the viewport.
bool IsFixed(const RenderTree* tree, CellRef element) {
  for (CellRef at = Box_GetRef(tree, element, ELEM_PRINCIPAL); at != 0;
       at = Coll_TreeLinks(&tree->store, at)->parent) {
    if (Box_Kind(tree, at) == BOX_KIND_GROUP) return (Box_GetI32(tree, at, GROUP_TYPE) & 7) == 3;
  }
  return false;
}

}  // namespace

bool Bind_DomIsPositioned(const RenderTree* tree, CellRef element) {
  if (element == 0 || Box_Kind(tree, element) != BOX_KIND_ELEMENT) return false;
  const CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  return box != 0 && Box_Kind(tree, box) == BOX_KIND_BLOCK &&
         (Box_GetI32(tree, box, BLOCK_FLAGS) & BLOCK_RELATIVE) != 0;
}

CellRef Bind_DomPositioningBox(const RenderTree* tree, CellRef element) {
  const TreeStore* store = &tree->store;
  if (element == 0 || store->root == 0) return 0;
  const CellRef html = Coll_TreeLinks(store, store->root)->first_child;
  const CellRef body = html != 0 ? Coll_TreeLinks(store, html)->first_child : 0;
  if (html == 0 || body == 0 || element == html || element == body ||
      Box_Kind(tree, element) != BOX_KIND_ELEMENT)
    return 0;
  // An element without boxes (display none, inside such an element) is
  // positioned by nothing.
  if (ClassOf(tree, element) == LC_NONE) return 0;
  bool positioned = false;
  if (IsAbsoluteClass(ClassOf(tree, element))) {
    if (IsFixed(tree, element)) return body;
  } else {
    positioned = Bind_DomIsPositioned(tree, element);
  }
  for (CellRef at = Coll_TreeLinks(store, element)->parent; at != 0;
       at = Coll_TreeLinks(store, at)->parent) {
    if (Box_Kind(tree, at) != BOX_KIND_ELEMENT) return 0;
    if (at == html || at == body) return at;
    const int32_t cls = ClassOf(tree, at);
    if (IsAbsoluteClass(cls) || Bind_DomIsPositioned(tree, at)) return at;
    if (!positioned && (cls == LC_TABLE || cls == LC_TABLE_FLOAT || cls == LC_CELL)) return at;
  }
  return 0;
}

namespace {

// offsetParent: the element among the node's ancestors whose render record
// is the box that positions the node's box.
int OffsetParent(ScriptContext* context, JsObject object, const NodeOf& n, JsValue* value) {
  RenderTree* tree = nullptr;
  CellRef record = 0;
  const int32_t found = Bind_ElementRenderRecord(context, object, 1, &tree, &record);
  if (found == BIND_LAYOUT_WAIT) {
    *value = Js_Undefined();
    return 0;
  }
  if (found != BIND_LAYOUT_RECORD) return 1;
  const CellRef box = Bind_DomPositioningBox(tree, record);
  if (box == 0) return 1;
  const DomTree* dom = &n.document->tree;
  for (CellRef at = Coll_TreeLinks(&dom->store, n.node)->parent; at != 0;
       at = Coll_TreeLinks(&dom->store, at)->parent) {
    if (Doc_NodeType(dom, at) != &kDomElementType) continue;
    const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(dom, at));
    if (CellRef(payload->renderRecord) == box) {
      Bind_WrapNode(n.table, context, n.generation, at, 0, -1, value);
      return 1;
    }
  }
  return 1;
}

}  // namespace

int Bind_DomNavigate(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                     const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Null();
  NodeOf n;
  if (!FindNode(context->runtime, object, &n)) return 1;
  if (Doc_IsNodeBusy(n.document, n.node)) {
    *value = Js_Undefined();
    Js_SuspendNative(context);
    return 1;
  }
  DomTree* tree = &n.document->tree;
  const TreeStore* store = &tree->store;
  const TreeLinks* links = Coll_TreeLinks(store, n.node);
  CellRef target = 0;
  switch (record->name.id) {
    case DOM_PROP_OFFSETPARENT:
      return OffsetParent(context, object, n, value);
    case DOM_PROP_PARENTNODE:
    case DOM_PROP_PARENTELEMENT: {
      switch (ClassNodeType(env, kind)) {
        case kAttributeNode:
        case kEntityNode:
        case kDocumentNode:
        case kDocumentFragmentNode:
        case kNotationNode:
          return 1;
        default:
          break;
      }
      const CellRef parent = links->parent;
      if (parent == 0 || parent == tree->holder) return 1;
      if (parent == store->root)
        return Bind_WrapNode(n.table, context, n.generation, parent, 1, HOST_KIND_HTML_DOCUMENT,
                             value),
               1;
      target = parent;
      break;
    }
    case DOM_PROP_FIRSTCHILD:
      target = links->first_child;
      if (IsEndForm(tree, target)) return 1;
      break;
    case DOM_PROP_NEXTSIBLING:
      target = links->next;
      if (IsEndForm(tree, target)) return 1;
      break;
    case DOM_PROP_PREVIOUSSIBLING:
      target = Coll_TreePrevSibling(store, n.node);
      if (IsEndForm(tree, target)) target = FormOfMarker(tree, target);
      break;
    case DOM_PROP_LASTCHILD: {
      target = Coll_TreeLastChild(store, n.node);
      // A FORM's content ends at its end marker.
      const CellRef end = Doc_FormEndOf(tree, n.node);
      if (end != 0 && Coll_TreeLinks(store, end)->parent == n.node)
        target = Coll_TreePrevSibling(store, end);
      if (IsEndForm(tree, target)) target = FormOfMarker(tree, target);
      break;
    }
    default:
      return 0;
  }
  if (target == 0) return 1;
  Bind_WrapNode(n.table, context, n.generation, target, 0, -1, value);
  return 1;
}

int Bind_DomCollection(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Null();
  ScriptRuntime* runtime = context->runtime;
  NodeOf n;
  if (!FindNode(runtime, object, &n)) return 1;
  if (record->name.id == DOM_PROP_ATTRIBUTES) {
    if (ClassNodeType(env, kind) == kElementNode) Bind_ElementAttrMap(env, context, object, value);
    return 1;
  }
  Bind_WrapCollection(n.table, context, object, record, "childNodes", nullptr, HOST_KIND_NODE_LIST,
                      value);
  return 1;
}

int Bind_DomDocumentObject(ScriptContext* context, PageScriptEnv* env, JsObject object,
                           int32_t kind, const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Null();
  NodeOf n;
  if (ClassNodeType(env, kind) == kDocumentNode || !FindNode(context->runtime, object, &n))
    return 1;
  Bind_WrapNode(n.table, context, n.generation, n.document->tree.store.root, 0, kKindDocument,
                value);
  return 1;
}

int Bind_DomDocumentElement(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                            const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Null();
  NodeOf n;
  if (!FindNode(context->runtime, object, &n)) return 1;
  const CellRef root = Doc_RootElement(&n.document->tree);
  if (root != 0 && Doc_HtmlTagOf(&n.document->tree, root) == HTML_TAG_HTML)
    Bind_WrapNode(n.table, context, n.generation, root, 0, -1, value);
  return 1;
}

int Bind_DomObjectProperty(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                           const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  switch (record->name.id) {
    case DOM_PROP_IMPLEMENTATION: {
      WrapperTable* table = Bind_ObjectTable(context->runtime, object);
      if (table != nullptr)
        Bind_WrapPropertyValue(table, context, object, record, kKindDomImplementation, value);
      return 1;
    }
    case DOM_PROP_ENTITIES:
    case DOM_PROP_NOTATIONS:
      *value = Js_Null();
      return 1;
    default:
      return 1;  // doctype: undefined
  }
}

int Bind_DomDocumentDomain(ScriptContext*, PageScriptEnv*, JsObject, int32_t, const PropertyRecord*,
                           JsValue* value, int mode) {
  // Names of namespaces, entities and notations are not kept: undefined,
  // and a write is ignored.
  if (value == nullptr) return mode == BIND_MODE_PUT ? 1 : 0;
  return 1;
}

int Bind_DomBooleanInfo(ScriptContext*, PageScriptEnv*, JsObject, int32_t, const PropertyRecord*,
                        JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_GET) *value = Js_Bool(1);
  return 1;
}

int Bind_DomName(ScriptContext*, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;  // read-only for an Attr and a DocumentType
  if (mode != BIND_MODE_GET) return 1;
  if (ClassNodeType(env, kind) == kAttributeNode) Bind_AttrName(env, object, value);
  return 1;
}

int Bind_DomTarget(ScriptContext*, PageScriptEnv*, JsObject, int32_t, const PropertyRecord*,
                   JsValue* value, int) {
  return value == nullptr ? 0 : 1;  // undefined, read-only
}

int Bind_WindowDocument(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                        const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  PageScriptEnv* running = RunningEnv(context);
  if (running == nullptr) running = env;
  if (running == nullptr) return 1;
  Bind_FrameDocument(&running->wrappers, context, object, 1, HOST_KIND_HTML_DOCUMENT, value);
  return 1;
}

// ---- Tree changes ----

namespace {

enum TreeChange { kAppend, kInsertBefore, kRemove, kReplace };

int32_t ChangeTree(ScriptContext* context, JsObject self, JsObject function,
                   JsValueStack* arguments, TreeChange change) {
  if (TooFewArguments(context, function, arguments)) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsObject first = 0, second = 0;
  const bool two = change == kInsertBefore || change == kReplace;
  NodeOf parent, a, b;
  if (Bind_ArgNode(arguments, runtime, 0, &first) != 0 ||
      (two && Bind_ArgNode(arguments, runtime, 1, &second) != 0) || first == 0 ||
      (change == kReplace && second == 0) || !FindNode(runtime, self, &parent) ||
      !FindNode(runtime, first, &a) || (second != 0 && !FindNode(runtime, second, &b))) {
    Js_ReturnUndefined(context);
    return 0;
  }
  if (a.document != parent.document || (second != 0 && b.document != parent.document)) {
    Bind_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  DocumentRecord* document = parent.document;
  switch (change) {
    case kAppend:
      return FinishChange(context, Doc_InsertNodes(document, parent.node, 0, a.node, a.node),
                          first);
    case kInsertBefore:
      return FinishChange(
          context, Doc_InsertNodes(document, parent.node, second != 0 ? b.node : 0, a.node, a.node),
          first);
    case kRemove:
      return FinishChange(context, Doc_RemoveNodes(document, parent.node, a.node, a.node), first);
    case kReplace:
      return FinishChange(
          context,
          Doc_ReplaceNodes(document, intptr_t(parent.node), intptr_t(a.node), intptr_t(b.node)),
          second);
  }
  return 0;
}

}  // namespace

int32_t Bind_DomAppendChild(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments) {
  return ChangeTree(context, self, function, arguments, kAppend);
}

int32_t Bind_DomInsertBefore(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  return ChangeTree(context, self, function, arguments, kInsertBefore);
}

int32_t Bind_DomRemoveChild(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments) {
  return ChangeTree(context, self, function, arguments, kRemove);
}

int32_t Bind_DomReplaceChild(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  return ChangeTree(context, self, function, arguments, kReplace);
}

int32_t Bind_DomHasChildNodes(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  NodeOf n;
  if (!FindNode(context->runtime, self, &n)) {
    Js_ReturnBoolean(context, 1);
    return 0;
  }
  Js_ReturnBoolean(context, Coll_TreeLinks(&n.document->tree.store, n.node)->first_child != 0);
  return 0;
}

// ---- Cloning ----

namespace {
// An Attr's name and value texts.
bool AttrTexts(PageScriptEnv* env, ScriptContext* context, JsObject attr, std::string* name,
               std::string* value) {
  JsValue v = Js_Undefined();
  if (!Bind_AttrName(env, attr, &v) || v.tag != JS_TAG_STRING) return false;
  // Answers of get bodies are borrowed or unowned: nothing to release but
  // an unowned string.
  name->assign(Js_StringText(v.string), size_t(Js_StringLength(v.string)));
  Js_DropUnownedString(&v);
  v = Js_Undefined();
  if (!Bind_AttrValue(env, context, attr, &v, 1, 0) || v.tag != JS_TAG_STRING) return false;
  value->assign(Js_StringText(v.string), size_t(Js_StringLength(v.string)));
  Js_DropUnownedString(&v);
  return true;
}

// The copy gets the Attrs of the original's object (scripts' values the
// document does not keep among them); a node without an object has none.
bool CopyAttrObjects(PageScriptEnv* env, ScriptContext* context, const NodeOf& from, CellRef node,
                     JsObject copy) {
  const WrapperKey key = {WRAP_NODE, WRAP_NODE_PLAIN, from.generation, node, 0};
  const CellRef wrapper = Bind_FindWrapper(from.table, &key);
  if (wrapper == 0) return true;
  JsValue map = Js_Undefined();
  if (!Bind_ElementAttrMap(env, context, Bind_WrapperAt(from.table, wrapper)->object, &map) ||
      map.tag != JS_TAG_OBJECT)
    return true;
  int32_t count = 0;
  Bind_AttrMapLookup(env, context, map.word, BIND_ITEM_COUNT, &count, nullptr, 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = i;
    const JsObject attr =
        Bind_AttrMapLookup(env, context, map.word, BIND_ITEM_AT, &index, nullptr, 0);
    std::string name, value;
    if (attr == 0 || !AttrTexts(env, context, attr, &name, &value)) continue;
    if (Bind_AddAttrObject(env, context, copy, name.data(), int32_t(name.size()), value.data(),
                           int32_t(value.size())) == 0)
      return false;
  }
  return true;
}

// Copies the document attributes of `from` onto the new element `to`.
bool CopyDocumentAttributes(DomTree* tree, CellRef from, CellRef to) {
  const CellRef list = Doc_NodeAttrList(tree, from);
  if (list == 0) return true;
  // Names and values are copied out first: setting attributes may move the
  // text store and the lists.
  struct Entry {
    NameRef name;
    std::string value;
    bool has_value;
  };
  std::vector<Entry> entries;
  AttrIterator it;
  if (Doc_AttrIterBegin(&it, tree, list)) {
    AttrEntry* entry = nullptr;
    const char* bytes = nullptr;
    int32_t length = 0;
    while (Doc_AttrIterNext(&it, &entry, &bytes, &length)) {
      if (!Doc_NameRefIsSet(&entry->name)) continue;
      Entry copy{entry->name, std::string(), bytes != nullptr && entry->valueOffset >= 0};
      if (copy.has_value && length > 0) copy.value.assign(bytes, size_t(length));
      entries.push_back(std::move(copy));
    }
    Doc_AttrIterEnd(&it);
  }
  for (const Entry& entry : entries) {
    if (!Doc_SetAttribute(tree, to, &entry.name, entry.has_value ? entry.value.data() : nullptr,
                          int32_t(entry.value.size()), 0))
      return false;
  }
  return true;
}

// A copy of `node` alone outside the tree: its object locked once into
// *out. BIND_OK, BIND_WAIT, BIND_BAD_INPUT (a node that is not copied) or a
// failure (the script ended).
int32_t CloneNode(PageScriptEnv* env, ScriptContext* context, const NodeOf& from, CellRef node,
                  CellRef* out_node, JsObject* out) {
  ScriptRuntime* runtime = context->runtime;
  DocumentRecord* document = from.document;
  DomTree* tree = &document->tree;
  *out = 0;
  *out_node = 0;
  JsValue object = Js_Undefined();
  CellRef copy = 0;
  int32_t result = BIND_OK;
  if (IsTextNode(tree, node)) {
    const std::string text = NodeText(tree, node);
    result = Bind_CreateTextNode(env, context, document, text.data(), int32_t(text.size()), &copy,
                                 &object);
  } else {
    std::string name;
    if (!ElementName(tree, node, &name)) return BIND_BAD_INPUT;
    result = Bind_CreateElement(env, context, document, name.data(), int32_t(name.size()), &copy,
                                &object);
    if (result == BIND_OK && !CopyDocumentAttributes(tree, node, copy)) {
      Js_AbortScript(context);
      result = BIND_NO_MEMORY;
    }
  }
  if (result != BIND_OK || object.tag != JS_TAG_OBJECT) {
    return result != BIND_OK ? result : BIND_NO_MEMORY;
  }
  Js_AdjustLock(runtime, object.word, 1);
  *out = object.word;
  *out_node = copy;
  if (!IsTextNode(tree, node) && !CopyAttrObjects(env, context, from, node, object.word))
    return BIND_NO_MEMORY;
  return BIND_OK;
}

// A copy of `node` (and, when deep, of its descendants) outside the tree:
// its object locked once into *out. BIND_OK, BIND_WAIT or a failure (the
// script ended). Pages nest elements as deep as they like, so the copy
// keeps its own stack of the levels open: each child's copy goes under its
// parent's, in order, its object held until its own children are copied.
int32_t CloneSubtree(PageScriptEnv* env, ScriptContext* context, const NodeOf& from, CellRef node,
                     bool deep, CellRef* out_node, JsObject* out) {
  int32_t result = CloneNode(env, context, from, node, out_node, out);
  if (result != BIND_OK || !deep) return result;
  ScriptRuntime* runtime = context->runtime;
  DomTree* tree = &from.document->tree;
  // From `child` on, the first sibling that is copied (text or element).
  auto copied_from = [tree](CellRef child) {
    for (; child != 0; child = Coll_TreeLinks(&tree->store, child)->next) {
      const uint32_t kind = Doc_NodeKind(tree, child);
      if (kind == DOM_KIND_TEXT || kind == DOM_KIND_ELEMENT) break;
    }
    return child;
  };
  struct Level {
    CellRef copy;     // the copy the next child's copy goes under
    CellRef next;     // the next child to copy, 0 when done
    JsObject object;  // the copy's object, held while the level is open (0: the caller's)
  };
  std::vector<Level> levels;
  levels.push_back({*out_node, copied_from(Coll_TreeLinks(&tree->store, node)->first_child), 0});
  while (!levels.empty()) {
    Level& level = levels.back();
    const CellRef child = level.next;
    if (child == 0) {
      if (level.object != 0) Js_AdjustLock(runtime, level.object, -1);
      levels.pop_back();
      continue;
    }
    level.next = copied_from(Coll_TreeLinks(&tree->store, child)->next);
    CellRef child_copy = 0;
    JsObject child_object = 0;
    result = CloneNode(env, context, from, child, &child_copy, &child_object);
    if (result == BIND_BAD_INPUT) continue;
    if (result == BIND_OK) {
      Coll_TreeDetach(&tree->store, child_copy);
      if (!Doc_AppendChild(tree, level.copy, child_copy)) result = BIND_NO_MEMORY;
    }
    if (result != BIND_OK) {
      if (child_object != 0) Js_AdjustLock(runtime, child_object, -1);
      for (const Level& open : levels)
        if (open.object != 0) Js_AdjustLock(runtime, open.object, -1);
      return result;
    }
    levels.push_back(
        {child_copy, copied_from(Coll_TreeLinks(&tree->store, child)->first_child), child_object});
  }
  return BIND_OK;
}

}  // namespace

int32_t Bind_DomCloneNode(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  NodeOf n;
  PageScriptEnv* env = EnvOfObject(context, self);
  if (!FindNode(context->runtime, self, &n) || env == nullptr) {
    Js_ReturnUndefined(context);
    return 0;
  }
  DomTree* tree = &n.document->tree;
  const uint32_t kind = Doc_NodeKind(tree, n.node);
  if (kind != DOM_KIND_TEXT && kind != DOM_KIND_ELEMENT) {
    Js_ReturnUndefined(context);  // documents are not copied
    return 0;
  }
  if (Bind_IsDocumentBusy(n.document, n.node)) {
    Js_SuspendNative(context);
    return 0;
  }
  const bool deep = Js_GetArgBoolean(arguments, 0) != 0;
  CellRef copy = 0;
  JsObject object = 0;
  const int32_t result = CloneSubtree(env, context, n, n.node, deep, &copy, &object);
  if (result == BIND_OK) {
    Js_ReturnObject(context, object);
  } else if (result == BIND_WAIT) {
    Js_SuspendNative(context);
  } else {
    Js_AbortScript(context);
  }
  if (object != 0) Js_AdjustLock(context->runtime, object, -1);
  return 0;
}

// ---- Attributes ----

namespace {

// The element node of `self` when it is an HTML element (tag known), its
// attribute record for `name`, or null for a name the vocabulary does not
// know.
const HtmlAttrRecord* KnownHtmlAttribute(const NodeOf& n, const std::string& name) {
  if (Doc_HtmlTagOf(&n.document->tree, n.node) < 0) return nullptr;
  return Doc_LookupHtmlAttr(name.data(), int32_t(name.size()));
}

// 1 when the element's document attributes hold `name`.
bool HasDocumentAttribute(const NodeOf& n, const std::string& name) {
  DomTree* tree = &n.document->tree;
  const uint32_t kind = Doc_NodeKind(tree, n.node);
  if (kind != DOM_KIND_ELEMENT && kind != DOM_KIND_NAMED) return false;
  int32_t offset = 0, length = 0;
  return Doc_GetAttribute(tree, n.node, name.data(), int32_t(name.size()), -1, &offset, &length) !=
         0;
}

// Removal results.
enum Removal { kRemoved, kRefused, kStopped };

// Removes the attribute from the document and from the element's Attrs. A
// document attribute the document does not let a script remove (or one of
// no vocabulary it knows) stays, and so does its Attr. kStopped: the native
// must stop (it waits, or the script ended).
Removal RemoveAttribute(PageScriptEnv* env, ScriptContext* context, JsObject self, const NodeOf& n,
                        const std::string& name) {
  if (HasDocumentAttribute(n, name)) {
    const HtmlAttrRecord* attr = KnownHtmlAttribute(n, name);
    const int32_t result = attr != nullptr
                               ? Bind_RemoveDomAttr(env, context, self, VOCAB_HTML, attr)
                               : int32_t{BIND_NO_HANDLER};
    if (result == BIND_NO_HANDLER) return kRefused;
    if (result != BIND_OK) return kStopped;  // marked to run again, or ended
  }
  Bind_RemoveAttrObject(env, context, self, name.data(), int32_t(name.size()));
  return kRemoved;
}

// setAttribute's body on strings. 1 done, 0 stop (waits, raised, ended).
int SetAttribute(PageScriptEnv* env, ScriptContext* context, JsObject self, const NodeOf& n,
                 const std::string& name, const std::string& text, JsValueStack* arguments,
                 int32_t value_index) {
  if (const HtmlAttrRecord* attr = KnownHtmlAttribute(n, name)) {
    const int32_t result =
        Bind_SetDomAttr(env, context, self, VOCAB_HTML, attr, text.data(), int32_t(text.size()));
    if (result != BIND_OK && result != BIND_NO_HANDLER) return 0;
    return Bind_AddAttrObject(env, context, self, name.data(), int32_t(name.size()), text.data(),
                              int32_t(text.size())) != 0;
  }
  StrAtom atom = Str_AtomFromBytes(name.data(), int32_t(name.size()));
  if (atom == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  const uint32_t bits = Bind_HostQuery(context, self, atom);
  int done = 1;
  if (!(bits & JS_ATTR_ABSENT)) {
    if (bits & JS_ATTR_READ_ONLY) {
      Bind_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
      done = 0;
    } else if (arguments != nullptr) {
      JsValue value;
      Js_CopyArg(arguments, value_index, &value);
      Bind_HostPut(context, self, atom, &value, 0);
    }
  } else if (Bind_AddAttrObject(env, context, self, name.data(), int32_t(name.size()), text.data(),
                                int32_t(text.size())) == 0) {
    done = 0;
  }
  Str_AtomRelease(atom);
  return done;
}

// The owner element of an Attr object, or 0.
JsObject AttrOwner(ScriptRuntime* runtime, JsObject attr) {
  if (Bind_ObjectKind(runtime, attr) != HOST_KIND_ATTR) return 0;
  WrapperTable* table = Bind_ObjectTable(runtime, attr);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, attr);
  if (table == nullptr || wrapper == 0) return 0;
  const WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  return record->kind == WRAP_ATTRIBUTE ? static_cast<JsObject>(record->keyA) : 0;
}

// The element node of self, or false with undefined returned.
bool SelfElement(ScriptContext* context, JsObject self, NodeOf* n, PageScriptEnv** env) {
  *env = EnvOfObject(context, self);
  if (*env != nullptr && FindNode(context->runtime, self, n)) {
    const uint32_t kind = Doc_NodeKind(&n->document->tree, n->node);
    if (kind == DOM_KIND_ELEMENT || kind == DOM_KIND_NAMED) return true;
  }
  Js_ReturnUndefined(context);
  return false;
}

}  // namespace

int32_t Bind_DomGetAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  ScriptRuntime* runtime = context->runtime;
  PageScriptEnv* env = EnvOfObject(context, self);
  // A member of that name answers for the attribute (a link's href is its
  // resolved URL).
  BindingMember member;
  StrAtom atom = Str_AtomFromBytes(name.data(), int32_t(name.size()));
  if (atom == nullptr) {
    Js_AbortScript(context);
    return BIND_ABORT;
  }
  const bool property =
      Js_DefaultHas(context, self, atom) ||
      (env != nullptr && Bind_FindMember(env->host, Bind_ObjectKind(runtime, self), name.data(),
                                         int32_t(name.size()), &member) == BIND_MEMBER_PROPERTY);
  JsValue value = Js_Undefined();
  if (property) {
    const int got = Bind_HostGet(context, self, atom, &value);
    Str_AtomRelease(atom);
    if (!got) return 0;  // raised
    JsValue text;
    const int converted = Js_ValueToStringValue(context, &value, &text);
    Js_DropUnownedString(&value);
    if (!converted) return 0;
    Js_SetResult(context, &text);
    Js_ReleaseValue(&text);
    return 0;
  }
  Str_AtomRelease(atom);
  // The attribute's value; an absent one is the empty string, never null.
  if (env == nullptr ||
      !Bind_ElementAttr(env, context, self, name.data(), int32_t(name.size()), &value, 1, 0))
    return 0;
  if (value.tag != JS_TAG_STRING) return Js_ReturnNewString(context, "", 0) ? 0 : BIND_ABORT;
  Js_SetResult(context, &value);
  Js_DropUnownedString(&value);
  return 0;
}

int32_t Bind_DomSetAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name, text;
  if (!ArgText(context, arguments, 0, &name) || !ArgText(context, arguments, 1, &text)) return 0;
  NodeOf n;
  PageScriptEnv* env = nullptr;
  if (!SelfElement(context, self, &n, &env)) return 0;
  if (SetAttribute(env, context, self, n, name, text, arguments, 1)) Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_DomGetAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  PageScriptEnv* env = EnvOfObject(context, self);
  const JsObject attr =
      env != nullptr ? Bind_FindAttrObject(env, context, self, name.data(), int32_t(name.size()))
                     : 0;
  if (attr != 0) {
    Js_ReturnObject(context, attr);
  } else {
    Js_ReturnNull(context);
  }
  return 0;
}

int32_t Bind_DomHasAttribute(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  NodeOf n;
  PageScriptEnv* env = nullptr;
  if (!SelfElement(context, self, &n, &env)) return 0;
  Js_ReturnBoolean(context,
                   Bind_FindAttrObject(env, context, self, name.data(), int32_t(name.size())) != 0);
  return 0;
}

int32_t Bind_DomRemoveAttribute(ScriptContext* context, JsObject self, JsObject function,
                                JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  NodeOf n;
  PageScriptEnv* env = nullptr;
  if (!SelfElement(context, self, &n, &env)) return 0;
  if (RemoveAttribute(env, context, self, n, name) != kStopped) Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_DomRemoveAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                    JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsObject attr = 0;
  NodeOf n;
  PageScriptEnv* env = nullptr;
  if (Bind_ArgNode(arguments, runtime, 0, &attr) != 0 || attr == 0 ||
      !SelfElement(context, self, &n, &env)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  std::string name, value;
  if (AttrOwner(runtime, attr) != self || !AttrTexts(env, context, attr, &name, &value)) {
    Bind_ThrowDomException(context, DOM_NOT_FOUND_ERR);
    return 0;
  }
  switch (RemoveAttribute(env, context, self, n, name)) {
    case kRemoved:
      Js_ReturnObject(context, attr);
      break;
    case kRefused:
      Bind_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
      break;
    case kStopped:
      break;
  }
  return 0;
}

int32_t Bind_DomSetAttributeNode(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsObject attr = 0;
  NodeOf n;
  PageScriptEnv* env = nullptr;
  if (Bind_ArgNode(arguments, runtime, 0, &attr) != 0 || attr == 0 ||
      Bind_ObjectKind(runtime, attr) != HOST_KIND_ATTR || !SelfElement(context, self, &n, &env)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const JsObject owner = AttrOwner(runtime, attr);
  if (owner == self) {
    Js_ReturnNull(context);  // already this element's
    return 0;
  }
  NodeOf owner_node;
  if (owner != 0 && FindNode(runtime, owner, &owner_node) && owner_node.document != n.document) {
    Bind_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  // Every Attr belongs to an element: one of another element is in use.
  Bind_ThrowDomException(context, DOM_INUSE_ATTRIBUTE_ERR);
  return 0;
}

int32_t Bind_DomReturnTrue(ScriptContext* context, JsObject, JsObject function,
                           JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  Js_ReturnBoolean(context, 1);
  return 0;
}

int32_t Bind_DomReturnUndefined(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Collections and creation ----

int32_t Bind_DomGetElementsByTagName(ScriptContext* context, JsObject self, JsObject function,
                                     JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  ScriptRuntime* runtime = context->runtime;
  const char* tag = nullptr;  // every element
  if (name != "*") {
    const HtmlElementInfo* info = Doc_LookupHtmlTag(name.data(), int32_t(name.size()));
    // The parser's own implicit elements are no names a page can ask for.
    if (info == nullptr || name.empty() || name[0] == '_') {
      Js_ReturnUndefined(context);
      return 0;
    }
    tag = kHtmlElementNames + info->name_offset;
  }
  NodeOf n;
  if (!FindNode(runtime, self, &n)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const int32_t kind = Bind_ObjectKind(runtime, self) == kKindDocument ? HOST_KIND_NODE_LIST
                                                                       : HOST_KIND_HTML_COLLECTION;
  JsValue list = Js_Undefined();
  if (Bind_WrapCollection(n.table, context, self, RecordOf(runtime, function),
                          "getElementsByTagName", tag, kind, &list))
    Js_ReturnObject(context, list.word);
  return 0;
}

namespace {

using CreateFn = int32_t (*)(PageScriptEnv*, ScriptContext*, DocumentRecord*, const char*, int32_t,
                             CellRef*, JsValue*);

int32_t CreateNode(ScriptContext* context, JsObject self, JsObject function,
                   JsValueStack* arguments, CreateFn create) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string text;
  if (!ArgText(context, arguments, 0, &text)) return 0;
  NodeOf n;
  PageScriptEnv* env = EnvOfObject(context, self);
  if (env == nullptr || !FindNode(context->runtime, self, &n)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  CellRef node = 0;
  JsValue object = Js_Undefined();
  const int32_t result =
      create(env, context, n.document, text.data(), int32_t(text.size()), &node, &object);
  if (result == BIND_OK && object.tag == JS_TAG_OBJECT) {
    Js_ReturnObject(context, object.word);
  } else if (result == BIND_WAIT) {
    Js_SuspendNative(context);
  } else {
    Js_ReturnUndefined(context);
  }
  return 0;
}

}  // namespace

int32_t Bind_DomCreateElement(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments) {
  return CreateNode(context, self, function, arguments, Bind_CreateElement);
}

int32_t Bind_DomCreateTextNode(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments) {
  return CreateNode(context, self, function, arguments, Bind_CreateTextNode);
}

int32_t Bind_DomItem(ScriptContext* context, JsObject self, JsObject function,
                     JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  int32_t index = 0;
  if (!Bind_ArgToInt(context, arguments, 0, &index)) return 0;
  ScriptRuntime* runtime = context->runtime;
  PageScriptEnv* env = EnvOfObject(context, self);
  JsObject item = 0;
  if (env != nullptr && index >= 0) {
    if (Bind_ObjectKind(runtime, self) == HOST_KIND_NAMED_NODE_MAP) {
      item = Bind_AttrMapLookup(env, context, self, BIND_ITEM_AT, &index, nullptr, 0);
    } else if (Bind_CollectionItem(env, context, self, BIND_ITEM_AT, &index, nullptr, 0, &item) !=
               BIND_OK) {
      return 0;  // waits, or ended
    }
  }
  if (item != 0) {
    Js_ReturnObject(context, item);
  } else {
    Js_ReturnNull(context);
  }
  return 0;
}

int32_t Bind_DomNamedItem(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  PageScriptEnv* env = EnvOfObject(context, self);
  JsObject item = 0;
  for (int32_t mode : {BIND_ITEM_BY_ID, BIND_ITEM_BY_NAME}) {
    int32_t index = 0;
    if (env == nullptr || item != 0) break;
    if (Bind_CollectionItem(env, context, self, mode, &index, name.data(), int32_t(name.size()),
                            &item) != BIND_OK)
      return 0;
  }
  if (item != 0) {
    Js_ReturnObject(context, item);
  } else {
    Js_ReturnUndefined(context);
  }
  return 0;
}

int32_t Bind_DomGetNamedItem(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string name;
  if (!ArgText(context, arguments, 0, &name)) return 0;
  PageScriptEnv* env = EnvOfObject(context, self);
  int32_t index = 0;
  const JsObject attr = env != nullptr
                            ? Bind_AttrMapLookup(env, context, self, BIND_ITEM_BY_NAME, &index,
                                                 name.data(), int32_t(name.size()))
                            : 0;
  if (attr != 0) {
    Js_ReturnObject(context, attr);
  } else {
    Js_ReturnNull(context);
  }
  return 0;
}

// ---- Character data ----

namespace {

enum DataEdit { kAppendData, kInsertData, kDeleteData, kReplaceData };

// The text node of self, or false with undefined returned.
bool SelfText(ScriptContext* context, JsObject self, NodeOf* n) {
  if (FindNode(context->runtime, self, n) && IsTextNode(&n->document->tree, n->node)) return true;
  Js_ReturnUndefined(context);
  return false;
}

int32_t EditData(ScriptContext* context, JsObject self, JsObject function, JsValueStack* arguments,
                 DataEdit edit) {
  if (TooFewArguments(context, function, arguments)) return 0;
  // Arguments first: a conversion may enter the native again.
  int32_t offset = 0, count = 0;
  std::string text;
  switch (edit) {
    case kAppendData:
      if (!ArgText(context, arguments, 0, &text)) return 0;
      break;
    case kInsertData:
      if (!Bind_ArgToInt(context, arguments, 0, &offset) || !ArgText(context, arguments, 1, &text))
        return 0;
      break;
    case kDeleteData:
      if (!Bind_ArgToInt(context, arguments, 0, &offset) ||
          !Bind_ArgToInt(context, arguments, 1, &count))
        return 0;
      break;
    case kReplaceData:
      if (!Bind_ArgToInt(context, arguments, 0, &offset) ||
          !Bind_ArgToInt(context, arguments, 1, &count) || !ArgText(context, arguments, 2, &text))
        return 0;
      break;
  }
  NodeOf n;
  if (!SelfText(context, self, &n)) return 0;
  if (Bind_IsDocumentBusy(n.document, n.node)) {
    Js_SuspendNative(context);
    return 0;
  }
  if (edit == kAppendData) {
    const std::string old = NodeText(&n.document->tree, n.node);
    offset = Cs_CountChars(reinterpret_cast<const uint8_t*>(old.data()), int32_t(old.size()),
                           TextCharsetOf(&n.document->tree));
  }
  switch (Bind_EditCharacterData(n.document, n.node, offset, count, text.data(),
                                 int32_t(text.size()))) {
    case BIND_OK:
      Js_ReturnUndefined(context);
      return 0;
    case BIND_BAD_INPUT:
      Bind_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
      return 0;
    case BIND_WAIT:
      Js_SuspendNative(context);
      return 0;
    default:
      Js_AbortScript(context);
      return BIND_ABORT;
  }
}

}  // namespace

int32_t Bind_DomAppendData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments) {
  return EditData(context, self, function, arguments, kAppendData);
}

int32_t Bind_DomInsertData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments) {
  return EditData(context, self, function, arguments, kInsertData);
}

int32_t Bind_DomDeleteData(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments) {
  return EditData(context, self, function, arguments, kDeleteData);
}

int32_t Bind_DomReplaceData(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments) {
  return EditData(context, self, function, arguments, kReplaceData);
}

int32_t Bind_DomSubstringData(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  int32_t offset = 0, count = 0;
  if (!Bind_ArgToInt(context, arguments, 0, &offset) ||
      !Bind_ArgToInt(context, arguments, 1, &count))
    return 0;
  NodeOf n;
  if (!SelfText(context, self, &n)) return 0;
  const std::string text = NodeText(&n.document->tree, n.node);
  const int32_t charset = TextCharsetOf(&n.document->tree);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = Cs_CountChars(bytes, int32_t(text.size()), charset);
  if (offset < 0 || count < 0 || offset > length) {
    Bind_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  CsTake take = {bytes, int32_t(text.size()), nullptr, 0};
  Cs_TakeChars(&take, offset, charset);
  const int32_t wanted = count < length - offset ? count : length - offset;
  Cs_TakeChars(&take, wanted, charset);
  return Js_ReturnNewString(context, reinterpret_cast<const char*>(take.slice),
                            wanted > 0 ? take.slice_length : 0)
             ? 0
             : BIND_ABORT;
}

// ---- DOMImplementation and the object texts ----

int32_t Bind_DomHasFeature(ScriptContext* context, JsObject, JsObject function,
                           JsValueStack* arguments) {
  if (TooFewArguments(context, function, arguments)) return 0;
  std::string feature, version;
  if (!ArgText(context, arguments, 0, &feature) || !ArgText(context, arguments, 1, &version))
    return 0;
  const bool html = feature.size() == 4 && Str_SpanEqualsNoCase(feature.data(), 4, "HTML", 4);
  Js_ReturnBoolean(context, html && (version.empty() || version == "1.0"));
  return 0;
}

namespace {

int32_t ObjectText(ScriptContext* context, JsObject self, JsObject function,
                   JsValueStack* arguments, NativeFunction generic) {
  ScriptRuntime* runtime = context->runtime;
  const int32_t kind = Bind_IsHostObject(runtime, self) ? Bind_ObjectKind(runtime, self) : 0;
  if (kind != kKindAnchor && kind != kKindArea) return generic(context, self, function, arguments);
  if (TooFewArguments(context, function, arguments)) return 0;
  PageScriptEnv* env = EnvOfObject(context, self);
  StrAtom href = nullptr;
  if (env == nullptr || Bind_LinkHref(env, context, self, &href) != BIND_OK || href == nullptr)
    return Js_ReturnNewString(context, "", 0) ? 0 : BIND_ABORT;
  const int made = Js_ReturnNewString(context, Str_AtomText(href), Str_AtomLength(href));
  Str_AtomRelease(href);
  return made ? 0 : BIND_ABORT;
}

}  // namespace

int32_t Bind_DomToString(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments) {
  return ObjectText(context, self, function, arguments, Bind_ObjectToString);
}

int32_t Bind_DomValueOf(ScriptContext* context, JsObject self, JsObject function,
                        JsValueStack* arguments) {
  return ObjectText(context, self, function, arguments, Bind_ObjectValueOf);
}
