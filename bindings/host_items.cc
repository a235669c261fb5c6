// Items of host objects: indices and named items, option assignment, style
// sheets, and the binding tables' name lookups.
#include "bindings/host_items.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/num_format.h"
#include "bindings/bom_methods.names.h"
#include "bindings/bom_props.names.h"
#include "bindings/collections.h"
#include "bindings/css_methods.names.h"
#include "bindings/css_props.names.h"
#include "bindings/dom_exceptions.h"
#include "bindings/dom_methods.names.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/host_constructors.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/document_hooks.h"
#include "engine/instance.h"
#include "engine/page_events.h"
#include "engine/page_sheets.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "plugins/npapi.h"
#include "plugins/plugin_registry.h"
#include "script/codegen.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "style/layout/box_construct.h"

namespace {

// HostKinds whose items are served here.
enum : int32_t {
  KIND_MIME_TYPE_ARRAY = 3,
  KIND_MIME_TYPE = 4,
  KIND_PLUGIN_ARRAY = 6,
  KIND_PLUGIN = 7,
  KIND_FORM = 285,
  KIND_SELECT = 286,
  KIND_OPTION = 288,
  KIND_STYLE_SHEET_LIST = 514,
  KIND_STYLE_SHEET = 515,
};

// Frame flags that the frame walk of window.frames reads.
enum : uint32_t {
  kFrameNotCounted = FRAME_NESTED_FRAMESET,                 // a frameset holder
  kFrameClosed = FRAME_OUTER_FRAMESET | FRAME_HAS_OBJECTS,  // its children are not the window's
};

// The text scripts read from "version" when the runtime asks for it.
constexpr char kVersionText[] = "1.1.1.1";

// A FrameBox's word that holds its sub-frame record.
constexpr int kFrameBoxSubFrame = 1;

// ---- Names ----

// An item name is an index when all of it is a decimal integer (leading
// blanks and a sign allowed) that fits 32 bits.
bool ParseIndex(const char* text, int32_t length, int32_t* out) {
  if (length <= 0) return false;
  const char* end = nullptr;
  int32_t remaining = 0;
  int overflow = 0;
  const int32_t value = Num_ParseInt(text, length, &end, &remaining, 10, &overflow);
  if (end == text || remaining != 0 || overflow) return false;
  *out = value;
  return true;
}

bool IndexName(StrAtom name, int32_t* out) {
  return name != nullptr && ParseIndex(Str_AtomText(name), Str_AtomLength(name), out);
}

// The static name text of an HTML element: one address per tag, so that a
// collection filtered by it is the same collection wherever it is made.
const char* TagText(int32_t tag) {
  const auto* info = static_cast<const HtmlElementInfo*>(kHtmlElementTable.records) + tag;
  return kHtmlElementTable.names + info->name_offset;
}

// ---- Documents and nodes ----

// The document the object's frame shows and its node, or false.
bool DocumentAndNode(ScriptRuntime* runtime, JsObject object, DocumentRecord** document,
                     CellRef* node) {
  *document = nullptr;
  *node = 0;
  return Bind_ObjectDocumentAndNode(runtime, object, document, node) == 1 && *document != nullptr;
}

// Marks the native call to run again while the parser changes the document.
bool Busy(ScriptContext* context, DocumentRecord* document, CellRef node) {
  if (!Bind_IsDocumentBusy(document, node)) return false;
  Js_SuspendNative(context);
  return true;
}

// 1 when the element's HTML attribute `id` is exactly the given bytes; an
// empty name names nothing.
bool AttrEquals(DomTree* tree, CellRef node, int32_t id, const char* name, int32_t length) {
  int32_t offset = 0;
  int32_t value_length = 0;
  if (length <= 0 ||
      !Doc_GetAttribute(tree, node, nullptr, id, VOCAB_HTML, &offset, &value_length) || offset < 0)
    return false;
  return value_length == length &&
         std::memcmp(Doc_TextBase(tree) + offset, name, size_t(length)) == 0;
}

// The object of a node of the object's table, for the object's generation.
int32_t WrapNodeOf(ScriptContext* context, JsObject owner, CellRef node, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  WrapperTable* table = Bind_ObjectTable(runtime, owner);
  if (!Bind_WrapNode(table, context, Bind_ObjectGeneration(runtime, owner), node, 0, -1, out))
    return BIND_NO_MEMORY;
  return BIND_OK;
}

// The env and table of an object (its own page's).
PageScriptEnv* EnvOfObject(ScriptRuntime* runtime, JsObject object) {
  return Bind_ObjectEnv(runtime, object);
}

// ---- Collections of forms and select lists ----

// The property record that defines a collection member, or null while the
// module has no such row (the key then holds null, the same for every use).
const void* MemberRecord(const char* name) {
  return Bind_FindDomPropertyName(name, int32_t(std::strlen(name)));
}

int32_t ElementsOf(PageScriptEnv* env, ScriptContext* context, JsObject form, JsObject* out) {
  JsValue value = Js_Undefined();
  if (!Bind_WrapCollection(&env->wrappers, context, form, MemberRecord("elements"), "elements",
                           nullptr, HOST_KIND_HTML_COLLECTION, &value))
    return BIND_NO_MEMORY;
  *out = value.word;
  return BIND_OK;
}

int32_t OptionsOf(PageScriptEnv* env, ScriptContext* context, JsObject select, JsObject* out) {
  JsValue value = Js_Undefined();
  if (!Bind_WrapCollection(&env->wrappers, context, select, MemberRecord("options"), "options",
                           TagText(HTML_TAG_OPTION), HOST_KIND_HTML_COLLECTION, &value))
    return BIND_NO_MEMORY;
  *out = value.word;
  return BIND_OK;
}

// The wrapper record of a collection object of the object's table, or null.
const WrapperRecord* CollectionRecord(ScriptRuntime* runtime, JsObject object) {
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef wrapper = Bind_ObjectWrapper(runtime, object);
  if (table == nullptr || wrapper == 0) return nullptr;
  const WrapperRecord* record = Bind_WrapperAt(table, wrapper);
  return record->kind == WRAP_COLLECTION || record->kind == WRAP_NAMED_COLLECTION ? record
                                                                                  : nullptr;
}

const WrapperCollectionTail* CollectionTailOf(const WrapperRecord* record) {
  return reinterpret_cast<const WrapperCollectionTail*>(record + 1);
}

// The select element of an option collection (the one made for "options"),
// or 0.
JsObject SelectOfOptions(ScriptRuntime* runtime, JsObject object) {
  const WrapperRecord* record = CollectionRecord(runtime, object);
  if (record == nullptr || record->kind != WRAP_COLLECTION ||
      record->keyC != reinterpret_cast<uintptr_t>(TagText(HTML_TAG_OPTION)) ||
      record->keyB != reinterpret_cast<uintptr_t>(MemberRecord("options")))
    return 0;
  const auto owner = static_cast<JsObject>(record->keyA);
  return Bind_ObjectKind(runtime, owner) == KIND_SELECT ? owner : 0;
}

// The form of an unfiltered "elements" collection, or 0.
JsObject FormOfElements(ScriptRuntime* runtime, JsObject object) {
  const WrapperRecord* record = CollectionRecord(runtime, object);
  if (record == nullptr || record->kind != WRAP_COLLECTION || record->keyC != 0 ||
      CollectionTailOf(record)->code != COLLECTION_ELEMENTS)
    return 0;
  return static_cast<JsObject>(record->keyA);
}

// One item of a collection by position or by name; *found 0 when none.
int32_t CollectionAt(PageScriptEnv* env, ScriptContext* context, JsObject collection, int32_t mode,
                     int32_t index, const char* name, int32_t length, JsObject* found) {
  *found = 0;
  int32_t at = index;
  return Bind_CollectionItem(env, context, collection, mode, &at, name, length, found);
}

// The number of items of a collection.
int32_t CollectionCount(PageScriptEnv* env, ScriptContext* context, JsObject collection,
                        int32_t* count) {
  *count = 0;
  JsObject none = 0;
  return Bind_CollectionItem(env, context, collection, BIND_ITEM_COUNT, count, nullptr, 0, &none);
}

// ---- Plug-ins ----

const PluginRegistryAccess* Registry(const PageScriptEnv* env) {
  return env != nullptr ? Bind_PluginRegistry(env->host) : nullptr;
}

// The position of `record` among the records `at` answers, or -1.
template <typename At>
int32_t PositionOf(intptr_t record, At at) {
  if (record == 0) return -1;
  for (int32_t i = 0;; ++i) {
    const intptr_t r = at(i);
    if (r == 0) return -1;
    if (r == record) return i;
  }
}

// The item object of kind `kind` for position `index` of `owner`.
int32_t WrapItem(PageScriptEnv* env, ScriptContext* context, JsObject owner, int32_t index,
                 int32_t kind, JsValue* out) {
  if (index < 0) return BIND_NOT_FOUND;
  return Bind_WrapIndexedItem(&env->wrappers, context, owner, index, kind, out) ? BIND_OK
                                                                                : BIND_NO_MEMORY;
}

// ---- Frames ----

FrameRecord* ObjectFrame(ScriptRuntime* runtime, JsObject object) {
  return Bind_ObjectFrame(runtime, object);
}

// The index-th frame below `own` in the order the walk leaves them, or null.
FrameRecord* FrameAt(FrameRecord* own, int32_t index) {
  if (own->first_child == nullptr || index < 0) return nullptr;
  FrameIterator it;
  Frm_IterBegin(&it, own, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  Frm_IterNext(&it, &f, &phase, 1);
  int32_t counted = 0;
  while (true) {
    Frm_IterNext(&it, &f, &phase, 1);
    if (f == nullptr || (f == own && phase == 0)) return nullptr;
    if (phase == 1) {
      // The walk leaves a frame whose children are not the window's next.
      if (f != own && (f->flags & kFrameClosed)) Frm_IterSkipChildren(&it);
      continue;
    }
    if (f->flags & kFrameNotCounted) continue;
    if (counted++ == index) return f;
  }
}

// The first frame below `own`, in the order the walk enters them, whose name
// is the given text, or null.
FrameRecord* FrameNamed(FrameRecord* own, const char* name, int32_t length) {
  if (own->first_child == nullptr) return nullptr;
  FrameIterator it;
  Frm_IterBegin(&it, own, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  Frm_IterNext(&it, &f, &phase, 1);
  while (true) {
    Frm_IterNext(&it, &f, &phase, 1);
    if (f == nullptr || (f == own && phase == 0)) return nullptr;
    if (phase != 1 || f == own || f->name == nullptr) continue;
    if (Str_AtomLength(f->name) == length &&
        std::memcmp(Str_AtomText(f->name), name, size_t(length)) == 0)
      return f;
  }
}

int32_t WrapFrameWindow(PageScriptEnv* env, ScriptContext* context, FrameRecord* frame,
                        JsValue* out) {
  return Bind_WrapWindow(&env->wrappers, context, 0, out, frame, 0) ? BIND_OK : BIND_NO_MEMORY;
}

// ---- Window names ----

// Elements whose "name" attribute names them to the window.
bool NamedByName(int32_t tag) {
  switch (tag) {
    case HTML_TAG_A:
    case HTML_TAG_APPLET:
    case HTML_TAG_BUTTON:
    case HTML_TAG_EMBED:
    case HTML_TAG_FORM:
    case HTML_TAG_FRAME:
    case HTML_TAG_IFRAME:
    case HTML_TAG_IMAGE:
    case HTML_TAG_INPUT:
    case HTML_TAG_MAP:
    case HTML_TAG_META:
    case HTML_TAG_OBJECT:
    case HTML_TAG_PARAM:
    case HTML_TAG_SELECT:
    case HTML_TAG_TEXTAREA:
      return true;
    default:
      return false;
  }
}

// The first element of the document, up to the parser's position, that the
// name names, or 0.
CellRef FindWindowElement(DomTree* tree, const char* name, int32_t length) {
  CellRef stop = 0;
  int32_t stop_edge = 0;
  if (!(tree->flags & DOM_TREE_COMPLETE) && (tree->flags & DOM_TREE_PARSE_POINT))
    Doc_ParsePosition(tree, &stop, &stop_edge);
  TreeWalker walk;
  Coll_TreeWalkInit(&walk, tree->store.root, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&walk, &tree->store, &at, &edge), at != 0) {
    if (edge == 1 && Doc_NodeType(tree, at)->kind == DOM_KIND_ELEMENT) {
      const int32_t tag = Doc_HtmlTagOf(tree, at);
      if (tag >= 0 && ((NamedByName(tag) && AttrEquals(tree, at, HTML_ATTR_NAME, name, length)) ||
                       AttrEquals(tree, at, HTML_ATTR_ID, name, length)))
        return at;
    }
    if (at == stop && edge == stop_edge) break;
    if (at == tree->store.root && edge == 0) break;
  }
  return 0;
}

// ---- Select lists ----

// The select element object behind a select element or its options.
JsObject SelectElementOf(ScriptRuntime* runtime, JsObject object) {
  if (Bind_ObjectKind(runtime, object) == KIND_SELECT) return object;
  return SelectOfOptions(runtime, object);
}

bool SameDocument(ScriptRuntime* runtime, JsObject a, JsObject b) {
  DocumentRecord* da = nullptr;
  DocumentRecord* db = nullptr;
  CellRef na = 0;
  CellRef nb = 0;
  return DocumentAndNode(runtime, a, &da, &na) && DocumentAndNode(runtime, b, &db, &nb) && da == db;
}

// Maps a document change's answer: 0 stays, -8 raises HIERARCHY_REQUEST_ERR,
// -2 waits, anything else ends the script for lack of memory.
int32_t ChangeResult(ScriptContext* context, int32_t result) {
  switch (result) {
    case 0:
      return BIND_OK;
    case BIND_WAIT:
      Js_SuspendNative(context);
      return BIND_WAIT;
    case BIND_BAD_INPUT:
      Bind_ThrowDomException(context, 3);
      return BIND_BAD_INPUT;
    default:
      Js_AbortScript(context);
      return BIND_NO_MEMORY;
  }
}

// The node of an object of this document, 0 for none.
CellRef NodeOf(ScriptRuntime* runtime, JsObject object) {
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  return DocumentAndNode(runtime, object, &document, &node) ? node : 0;
}

// ---- Style sheets ----

// The page's top-level embedded and linked sheets that have started to
// hold a sheet (an idle record has neither text nor rules).
bool CountsAsSheet(const PageObject* page, CellRef record) {
  const StyleSheetRecord* sheet = Page_SheetAt(page, record);
  const uint32_t kind = sheet->flags & SHEET_KIND_MASK;
  return (kind == SHEET_EMBEDDED || kind == SHEET_LINKED) && sheet->state != SHEET_IDLE;
}

int32_t CountSheets(const PageObject* page) {
  if (page->sheets == 0) return 0;
  int32_t count = 0;
  for (CellRef c = Coll_TreeLinks(&page->store, page->sheets)->first_child; c != 0;
       c = Coll_TreeLinks(&page->store, c)->next)
    if (CountsAsSheet(page, c)) ++count;
  return count;
}

// ---- Item lookup by kind ----

// Step 1: an index of an object of `kind`. 0 found, -5 none, -2 or -6 as
// the item functions answer.
int32_t IndexedItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t kind,
                    int32_t index, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  JsObject found = 0;
  int32_t result = BIND_NOT_FOUND;
  switch (kind) {
    case KIND_MIME_TYPE_ARRAY:
      return Bind_MimeTypeArrayItem(env, context, object, BIND_ITEM_AT, index, nullptr, 0, out);
    case KIND_PLUGIN_ARRAY:
      return Bind_PluginArrayItem(env, context, object, BIND_ITEM_AT, index, nullptr, 0, out);
    case KIND_PLUGIN:
      return Bind_PluginItem(env, context, object, BIND_ITEM_AT, index, nullptr, 0, out);
    case HOST_KIND_WINDOW_COLLECTION:
    case HOST_KIND_WINDOW:
      return Bind_FrameItem(env, context, object, BIND_ITEM_AT, index, nullptr, 0, out);
    case HOST_KIND_NODE_LIST:
    case HOST_KIND_HTML_COLLECTION:
      result = CollectionAt(env, context, object, BIND_ITEM_AT, index, nullptr, 0, &found);
      break;
    case HOST_KIND_NAMED_NODE_MAP: {
      int32_t at = index;
      found = Bind_AttrMapLookup(env, context, object, BIND_ITEM_AT, &at, nullptr, 0);
      result = BIND_OK;
      break;
    }
    case KIND_FORM:
    case KIND_SELECT: {
      JsObject collection = 0;
      result = kind == KIND_FORM ? ElementsOf(env, context, object, &collection)
                                 : OptionsOf(env, context, object, &collection);
      if (result == BIND_OK)
        result = CollectionAt(env, context, collection, BIND_ITEM_AT, index, nullptr, 0, &found);
      break;
    }
    case KIND_STYLE_SHEET_LIST:
      return Bind_StyleSheetItem(env, context, object, index, out);
    default:
      return BIND_NOT_FOUND;
  }
  if (result != BIND_OK) return result;
  if (found == 0) return BIND_NOT_FOUND;
  *out = Js_ObjectValue(runtime, found);
  return BIND_OK;
}

// Step 2: a name of an object of `kind`.
int32_t NamedItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t kind,
                  const char* name, int32_t length, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  switch (kind) {
    case KIND_MIME_TYPE_ARRAY:
      return Bind_MimeTypeArrayItem(env, context, object, BIND_ITEM_BY_NAME, 0, name, length, out);
    case KIND_PLUGIN_ARRAY:
      return Bind_PluginArrayItem(env, context, object, BIND_ITEM_BY_NAME, 0, name, length, out);
    case KIND_PLUGIN:
      return Bind_PluginItem(env, context, object, BIND_ITEM_BY_NAME, 0, name, length, out);
    case HOST_KIND_WINDOW_COLLECTION:
      return Bind_FrameItem(env, context, object, BIND_ITEM_BY_NAME, 0, name, length, out);
    case HOST_KIND_WINDOW:
      return Bind_WindowNamedItem(env, context, object, name, length, out);
    case HOST_KIND_HTML_DOCUMENT:
      return Bind_DocumentNamedItem(env, context, object, name, length, out);
    case KIND_FORM:
      return Bind_FormNamedItem(env, context, object, name, length, out);
    case KIND_SELECT: {
      JsObject options = 0;
      JsObject found = 0;
      int32_t result = OptionsOf(env, context, object, &options);
      if (result == BIND_OK)
        result = CollectionAt(env, context, options, BIND_ITEM_BY_NAME, 0, name, length, &found);
      if (result != BIND_OK) return result;
      if (found == 0) return BIND_NOT_FOUND;
      *out = Js_ObjectValue(runtime, found);
      return BIND_OK;
    }
    case HOST_KIND_NODE_LIST:
    case HOST_KIND_HTML_COLLECTION: {
      if (JsObject form = FormOfElements(runtime, object))
        return Bind_FormNamedItem(env, context, form, name, length, out);
      JsObject found = 0;
      int32_t result = CollectionAt(env, context, object, BIND_ITEM_BY_ID, 0, name, length, &found);
      if (result == BIND_OK && found == 0)
        result = CollectionAt(env, context, object, BIND_ITEM_BY_NAME, 0, name, length, &found);
      if (result != BIND_OK) return result;
      if (found != 0) {
        *out = Js_ObjectValue(runtime, found);
        return BIND_OK;
      }
      JsObject select = SelectOfOptions(runtime, object);
      if (select == 0 || length != 13 || std::memcmp(name, "selectedIndex", 13) != 0)
        return BIND_NOT_FOUND;
      *out = Js_Undefined();
      Bind_SelectValue(env, context, select, KIND_SELECT, BIND_FORM_SELECTED_INDEX, out,
                       BIND_MODE_GET);
      return BIND_OK;
    }
    default:
      return BIND_NOT_FOUND;
  }
}

}  // namespace

// ---- The host get and put operations' items ----

// ---- Scriptable plug-in objects ----

namespace {

// The page and node of an "object" or "embed" element object; false for
// any other object.
bool PluginElement(ScriptRuntime* runtime, JsObject object, PageObject** page, CellRef* node,
                   DocumentRecord** document) {
  FrameRecord* frame = Bind_ObjectFrame(runtime, object);
  if (frame == nullptr || !DocumentAndNode(runtime, object, document, node) || *node == 0)
    return false;
  const int32_t tag = Doc_HtmlTagOf(&(*document)->tree, *node);
  if (tag != HTML_TAG_OBJECT && tag != HTML_TAG_EMBED) return false;
  *page = &frame->page;
  return true;
}

// The plug-in registry when `object` is an "object" or "embed" element
// object of a page with one (its page, node and document filled), else null.
const PluginRegistryAccess* ElementPluginRegistry(ScriptRuntime* runtime, JsObject object,
                                                  PageObject** page, CellRef* node,
                                                  DocumentRecord** document) {
  PageScriptEnv* env = EnvOfObject(runtime, object);
  const PluginRegistryAccess* r = env != nullptr ? Registry(env) : nullptr;
  return r != nullptr && PluginElement(runtime, object, page, node, document) ? r : nullptr;
}

// A plug-in function's code on the running native call: -2 waits and calls
// again, -3 ends the script quietly, any other failure ends it.
void TakePluginCode(ScriptContext* context, int32_t code) {
  if (code == -2) {
    Js_SuspendNative(context);
  } else if (code == -3) {
    Js_FlagNativeAbort(context);
  } else {
    Js_AbortScript(context);
  }
}

// The object of a type-5 answer, its lock taken over from the plug-in; 0
// when the word names no locked object of this engine (it is not used).
JsObject TakeAnsweredObject(ScriptRuntime* runtime, const PluginScriptValue* answer) {
  if (answer->value <= 0 || answer->value > INT32_MAX) return 0;
  const JsObject object = JsObject(answer->value);
  return Js_IsLockedObject(runtime, object) ? object : 0;
}

// A plug-in's answer as a script value, its text freed: null, boolean,
// number, string; anything else (script text included: it is never run)
// undefined. False when memory ran out (the script was ended).
bool AnswerValue(ScriptContext* context, const PluginRegistryAccess* r, PluginScriptValue* answer,
                 JsValue* out) {
  bool ok = true;
  switch (answer->type) {
    case PLUGIN_SCRIPT_NULL:
      *out = Js_Null();
      break;
    case PLUGIN_SCRIPT_BOOLEAN:
      *out = Js_Bool(answer->value != 0);
      break;
    case PLUGIN_SCRIPT_NUMBER:
      *out = Js_Int(int32_t(answer->value));
      break;
    case PLUGIN_SCRIPT_STRING: {
      const char* text = reinterpret_cast<const char*>(answer->value);
      ScriptString string = Js_NewString(text != nullptr ? text : "",
                                         text != nullptr ? int32_t(std::strlen(text)) : 0);
      if (string == nullptr) {
        Js_AbortScript(context);
        ok = false;
        *out = Js_Undefined();
      } else {
        Js_MakeStringValue(out, string);
      }
      break;
    }
    case PLUGIN_SCRIPT_OBJECT: {
      // Objects answer methods only; the lock that came with one is still
      // the browser's to drop.
      const JsObject object = TakeAnsweredObject(context->runtime, answer);
      if (object != 0) Js_AdjustLock(context->runtime, object, -1);
      *out = Js_Undefined();
      break;
    }
    default:
      *out = Js_Undefined();
      break;
  }
  r->Plg_FreeScriptValue(r->registry, answer);
  return ok;
}

// The method native's state once the script text a method answered is
// under way.
constexpr intptr_t kPluginScriptRan = 1;

// The native behind every plug-in method: the arguments go as texts to the
// method of the function's name on the element's plug-in.
int32_t CallPluginMethod(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments) {
  // Entered again once the script text a method answered has run: its
  // value is the call's.
  if (Js_GetNativeState(context, 0) == kPluginScriptRan) {
    JsValue result;
    Js_GetCompletionValue(context, &result);
    Js_SetResult(context, &result);
    return 0;
  }
  ScriptRuntime* runtime = context->runtime;
  const JsNativeDescriptor* native = Js_GetNativeDescriptor(runtime, function);
  PageObject* page = nullptr;
  CellRef node = 0;
  DocumentRecord* document = nullptr;
  const PluginRegistryAccess* r = ElementPluginRegistry(runtime, self, &page, &node, &document);
  if (r == nullptr || r->Plg_CallScriptMethod == nullptr || native == nullptr ||
      native->name == nullptr) {
    Js_ReturnUndefined(context);
    return 0;
  }
  if (Busy(context, document, node)) return 0;
  std::vector<std::string> texts;
  const int32_t count = arguments != nullptr ? arguments->count : 0;
  for (int32_t i = 0; i < count; ++i) {
    // 0: a conversion runs first (the call comes again) or the script ended.
    ScriptString text = Js_GetArgString(context, arguments, i);
    if (text == nullptr) return 0;
    Mem_LockHandle(text);
    texts.emplace_back(Js_StringText(text), size_t(Js_StringLength(text)));
    Mem_UnlockHandle(text);
  }
  std::vector<const char*> argv;
  for (const std::string& t : texts) argv.push_back(t.c_str());
  PluginScriptValue answer = {};
  const int32_t code =
      r->Plg_CallScriptMethod(r->registry, page, static_cast<intptr_t>(node),
                              Str_AtomText(native->name), count, argv.data(), &answer);
  if (code != 0) {
    r->Plg_FreeScriptValue(r->registry, &answer);
    if (code == -5) {
      Js_ReturnUndefined(context);
    } else {
      TakePluginCode(context, code);
    }
    return 0;
  }
  switch (answer.type) {
    case PLUGIN_SCRIPT_NULL:
      Js_ReturnNull(context);
      break;
    case PLUGIN_SCRIPT_BOOLEAN:
      Js_ReturnBoolean(context, answer.value != 0);
      break;
    case PLUGIN_SCRIPT_NUMBER:
      Js_ReturnInteger(context, int32_t(answer.value));
      break;
    case PLUGIN_SCRIPT_STRING: {
      const char* text = reinterpret_cast<const char*>(answer.value);
      ScriptString string = Js_NewString(text != nullptr ? text : "",
                                         text != nullptr ? int32_t(std::strlen(text)) : 0);
      if (string == nullptr) {
        Js_AbortScript(context);
      } else {
        Js_ReturnString(context, string);
      }
      break;
    }
    case PLUGIN_SCRIPT_SCRIPT: {
      // Script text runs in the calling script's scope, as eval code would.
      const char* text = reinterpret_cast<const char*>(answer.value);
      MemHandle code =
          Js_CompileSource(context, text != nullptr ? text : "",
                           text != nullptr ? int32_t(std::strlen(text)) : 0, 1, JS_CODE_EVAL);
      r->Plg_FreeScriptValue(r->registry, &answer);
      if (code == nullptr) return 0;  // a SyntaxError is pending, or the script was ended
      Js_SetNativeState(context, 0, kPluginScriptRan);
      Js_StartEvalCall(context, code);
      Js_AdjustCodeRef(code, -1);  // the frame holds it
      return 0;
    }
    case PLUGIN_SCRIPT_OBJECT: {
      // The result holds the object now, so the lock the plug-in passed on
      // is dropped; a word naming no locked object is not trusted.
      const JsObject object = TakeAnsweredObject(runtime, &answer);
      if (object == 0) {
        Js_ReturnUndefined(context);
      } else {
        Js_ReturnObject(context, object);
        Js_AdjustLock(runtime, object, -1);
      }
      break;
    }
    default:
      Js_ReturnUndefined(context);
      break;
  }
  r->Plg_FreeScriptValue(r->registry, &answer);
  return 0;
}

}  // namespace

int32_t Bind_GetPluginMember(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  PageObject* page = nullptr;
  CellRef node = 0;
  DocumentRecord* document = nullptr;
  const PluginRegistryAccess* r = ElementPluginRegistry(runtime, object, &page, &node, &document);
  if (r == nullptr || r->Plg_GetScriptMember == nullptr) return BIND_NOT_FOUND;
  if (Busy(context, document, node)) return -2;
  int32_t is_method = 0;
  PluginScriptValue answer = {};
  const int32_t code = r->Plg_GetScriptMember(r->registry, page, static_cast<intptr_t>(node),
                                              Str_AtomText(name), &is_method, &answer);
  if (code == -5) return BIND_NOT_FOUND;
  if (code != 0) {
    r->Plg_FreeScriptValue(r->registry, &answer);
    TakePluginCode(context, code);
    return code == -6 ? BIND_NO_MEMORY : code;
  }
  if (!is_method) return AnswerValue(context, r, &answer, out) ? BIND_OK : BIND_NO_MEMORY;
  // One function object per page and method name, made on first use: a
  // call goes to the plug-in of its `this`. The name's atom is the key; the
  // function holds a reference on it, so it stays that name's for as long
  // as the entry lives.
  auto make = [](ScriptContext* c, void* data) {
    return Js_NewNativeFunction(c, JS_GEN_YOUNG, CallPluginMethod, 0, nullptr, nullptr, nullptr,
                                nullptr, Str_AtomText(static_cast<StrAtom>(data)));
  };
  if (!Bind_WrapMethod(Bind_ObjectTable(runtime, object), context,
                       reinterpret_cast<const char*>(name), make, name, out))
    return BIND_NO_MEMORY;  // the script was ended
  return BIND_OK;
}

int32_t Bind_PutPluginMember(ScriptContext* context, JsObject object, StrAtom name,
                             const JsValue* value, uint32_t* attributes) {
  ScriptRuntime* runtime = context->runtime;
  PageObject* page = nullptr;
  CellRef node = 0;
  DocumentRecord* document = nullptr;
  const PluginRegistryAccess* r = ElementPluginRegistry(runtime, object, &page, &node, &document);
  if (r == nullptr || r->Plg_ScriptMemberKind == nullptr || r->Plg_PutScriptMember == nullptr ||
      name == nullptr)
    return BIND_NOT_FOUND;
  // A query only answers what is known: the write that follows waits.
  if (attributes != nullptr ? Bind_IsDocumentBusy(document, node) : Busy(context, document, node))
    return attributes != nullptr ? BIND_NOT_FOUND : -2;
  const int32_t kind =
      r->Plg_ScriptMemberKind(r->registry, page, static_cast<intptr_t>(node), Str_AtomText(name));
  if (kind == BIND_NOT_FOUND || (attributes != nullptr && kind < 0)) return BIND_NOT_FOUND;
  if (kind < 0) {
    TakePluginCode(context, kind);
    return kind == -6 ? BIND_NO_MEMORY : kind;
  }
  if (attributes != nullptr) {
    // A property takes texts; a method cannot be written.
    *attributes = kind == 1 ? JS_ATTR_READ_ONLY : JS_ATTR_STRING_TYPED;
    return BIND_OK;
  }
  if (kind == 1) return BIND_OK;  // a method stays as it is
  // The engine has made a string of the value (the property is string
  // typed); other values go as their text.
  std::string text(size_t(Js_ValueTextInto(nullptr, value)), '\0');
  text.resize(size_t(Js_ValueTextInto(text.data(), value)));
  const int32_t code = r->Plg_PutScriptMember(r->registry, page, static_cast<intptr_t>(node),
                                              Str_AtomText(name), text.c_str());
  if (code == 0 || code == BIND_NOT_FOUND) return code;
  TakePluginCode(context, code);
  return code == -6 ? BIND_NO_MEMORY : code;
}

int Bind_GetItem(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  PageScriptEnv* env = EnvOfObject(runtime, object);
  if (env == nullptr || name == nullptr) return 0;
  const int32_t kind = Bind_ObjectKind(runtime, object);
  int32_t index = 0;
  int32_t result =
      IndexName(name, &index)
          ? IndexedItem(env, context, object, kind, index, out)
          : NamedItem(env, context, object, kind, Str_AtomText(name), Str_AtomLength(name), out);
  // A busy document or a failure has marked or ended the script: the read
  // is over either way.
  if (result != BIND_NOT_FOUND) {
    if (result != BIND_OK) *out = Js_Undefined();
    return 1;
  }
  // The members an element's plug-in offers.
  result = Bind_GetPluginMember(context, object, name, out);
  if (result != BIND_NOT_FOUND) {
    if (result != BIND_OK) *out = Js_Undefined();
    return 1;
  }
  // Then the host's own last word, when it has one.
  if (ScriptMemberHook hook = env->host != nullptr ? env->host->fallback_member : nullptr) {
    JsValue found = Js_Undefined();
    result = hook(context, object, name, &found);
    if (result == -6) {
      Js_AbortScript(context);
      *out = Js_Undefined();
      return 1;
    }
    if (result == 0 || result == -2) {
      *out = found;
      return 1;
    }
  }
  if ((Js_EnvironmentFlags(env->script_env) & JS_ENV_VERSION) &&
      std::strcmp(Str_AtomText(name), "version") == 0) {
    ScriptString text = Js_NewString(kVersionText, int32_t(sizeof kVersionText) - 1);
    if (text == nullptr) {
      Js_AbortScript(context);
      *out = Js_Undefined();
      return 1;
    }
    Js_MakeStringValue(out, text);
    return 1;
  }
  return 0;
}

int32_t Bind_HasIndexedItem(ScriptContext* context, JsObject object, StrAtom name,
                            const JsValue* value) {
  ScriptRuntime* runtime = context->runtime;
  int32_t index = 0;
  if (!IndexName(name, &index) || SelectElementOf(runtime, object) == 0) return BIND_NOT_FOUND;
  if (value == nullptr) return BIND_OK;
  PageScriptEnv* env = EnvOfObject(runtime, object);
  if (env == nullptr) return BIND_NOT_FOUND;
  const int32_t result = Bind_PutOption(env, context, object, index, value);
  return result == BIND_NO_MEMORY ? BIND_NO_MEMORY : BIND_OK;
}

int32_t Bind_PutOption(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t index,
                       const JsValue* value) {
  ScriptRuntime* runtime = context->runtime;
  JsObject select = SelectElementOf(runtime, object);
  DocumentRecord* document = nullptr;
  CellRef select_node = 0;
  if (select == 0 || index < 0 || !DocumentAndNode(runtime, select, &document, &select_node) ||
      select_node == 0)
    return BIND_OK;
  if (Busy(context, document, select_node)) return BIND_WAIT;
  JsObject options = 0;
  int32_t result = OptionsOf(env, context, select, &options);
  JsObject old = 0;
  if (result == BIND_OK)
    result = CollectionAt(env, context, options, BIND_ITEM_AT, index, nullptr, 0, &old);
  if (result != BIND_OK) return result;
  DomTree* tree = &document->tree;
  const CellRef old_node = old != 0 ? NodeOf(runtime, old) : 0;
  if (value->tag == JS_TAG_NULL || value->tag == JS_TAG_UNDEFINED) {
    if (old_node == 0) return BIND_OK;
    const CellRef parent = Coll_TreeLinks(&tree->store, old_node)->parent;
    return ChangeResult(context, Doc_RemoveNodes(document, parent, old_node, old_node));
  }
  if (value->tag != JS_TAG_OBJECT || Bind_ObjectKind(runtime, value->word) != KIND_OPTION ||
      !SameDocument(runtime, value->word, select))
    return BIND_OK;
  const CellRef option = NodeOf(runtime, value->word);
  if (option == 0 || option == old_node) return BIND_OK;
  if (old_node != 0) {
    const CellRef parent = Coll_TreeLinks(&tree->store, old_node)->parent;
    return ChangeResult(context, Doc_ReplaceNodes(document, intptr_t(parent), intptr_t(option),
                                                  intptr_t(old_node)));
  }
  return ChangeResult(context, Doc_InsertNodes(document, select_node, 0, option, option));
}

int32_t Bind_SetOptionCount(PageScriptEnv* env, ScriptContext* context, JsObject options,
                            int32_t n) {
  ScriptRuntime* runtime = context->runtime;
  JsObject select = SelectElementOf(runtime, options);
  DocumentRecord* document = nullptr;
  CellRef select_node = 0;
  if (select == 0 || n < 0 || !DocumentAndNode(runtime, select, &document, &select_node) ||
      select_node == 0)
    return BIND_OK;
  if (Busy(context, document, select_node)) return BIND_WAIT;
  JsObject collection = 0;
  int32_t result = OptionsOf(env, context, select, &collection);
  int32_t count = 0;
  if (result == BIND_OK) result = CollectionCount(env, context, collection, &count);
  if (result != BIND_OK) return result;
  DomTree* tree = &document->tree;
  if (n > count) {
    // New empty options, appended one after the other.
    for (int32_t i = count; i < n; ++i) {
      CellRef node = 0;
      JsValue made = Js_Undefined();
      result = Bind_CreateElement(env, context, document, "option", 6, &node, &made);
      if (result != BIND_OK) {
        if (result != BIND_NO_MEMORY) Js_AbortScript(context);
        return BIND_NO_MEMORY;
      }
      result = ChangeResult(context, Doc_InsertNodes(document, select_node, 0, node, node));
      if (result != BIND_OK) return result;
    }
    return BIND_OK;
  }
  if (n == count) return BIND_OK;
  // The run of option siblings that ends with the last option, back to the
  // n-th, goes in one removal.
  JsObject last = 0;
  result = CollectionAt(env, context, collection, BIND_ITEM_AT, count - 1, nullptr, 0, &last);
  if (result != BIND_OK) return result;
  const CellRef last_node = last != 0 ? NodeOf(runtime, last) : 0;
  if (last_node == 0) return BIND_OK;
  CellRef first_node = last_node;
  int32_t removed = 1;
  while (count - removed > n) {
    const CellRef previous = Coll_TreePrevSibling(&tree->store, first_node);
    if (previous == 0 || Doc_NodeType(tree, previous)->kind != DOM_KIND_ELEMENT ||
        Doc_HtmlTagOf(tree, previous) != HTML_TAG_OPTION)
      break;
    first_node = previous;
    ++removed;
  }
  const CellRef parent = Coll_TreeLinks(&tree->store, last_node)->parent;
  result = ChangeResult(context, Doc_RemoveNodes(document, parent, first_node, last_node));
  if (result != BIND_OK) return result;
  if (count - removed > n) {
    // Options that were no run of siblings: the call runs again for the rest.
    Js_SuspendNative(context);
    return BIND_WAIT;
  }
  return BIND_OK;
}

int32_t Bind_FormElements(PageScriptEnv* env, ScriptContext* context, JsObject form, JsValue* out) {
  JsObject collection = 0;
  const int32_t result = ElementsOf(env, context, form, &collection);
  *out = result == BIND_OK ? Js_ObjectValue(context->runtime, collection) : Js_Undefined();
  return result;
}

int32_t Bind_SelectOptions(PageScriptEnv* env, ScriptContext* context, JsObject select,
                           JsValue* out) {
  JsObject collection = 0;
  const int32_t result = OptionsOf(env, context, select, &collection);
  *out = result == BIND_OK ? Js_ObjectValue(context->runtime, collection) : Js_Undefined();
  return result;
}

// ---- Style sheets ----

int32_t Bind_StyleSheetCount(PageScriptEnv*, ScriptContext* context, JsObject object,
                             int32_t* out_count) {
  *out_count = 0;
  FrameRecord* frame = ObjectFrame(context->runtime, object);
  if (frame == nullptr) return BIND_OK;
  *out_count = CountSheets(&frame->page);
  return BIND_OK;
}

int32_t Bind_StyleSheetItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                            int32_t index, JsValue* out) {
  FrameRecord* frame = ObjectFrame(context->runtime, object);
  int32_t count = 0;
  Bind_StyleSheetCount(env, context, object, &count);
  if (frame == nullptr || index < 0 || index >= count) return BIND_NOT_FOUND;
  return WrapItem(env, context, object, index, KIND_STYLE_SHEET, out);
}

// ---- Items by kind ----

int32_t Bind_PluginArrayItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                             int32_t mode, int32_t index, const char* name, int32_t length,
                             JsValue* out) {
  const PluginRegistryAccess* r = Registry(env);
  if (r == nullptr) return BIND_NOT_FOUND;
  auto at = [r](int32_t i) { return r->Plg_PluginAt(r->registry, i); };
  if (mode == BIND_ITEM_BY_NAME)
    index = PositionOf(r->Plg_FindPluginByName(r->registry, name, length), at);
  else if (at(index) == 0)
    return BIND_NOT_FOUND;
  return WrapItem(env, context, object, index, KIND_PLUGIN, out);
}

int32_t Bind_PluginItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t mode,
                        int32_t index, const char* name, int32_t length, JsValue* out) {
  const PluginRegistryAccess* r = Registry(env);
  if (r == nullptr) return BIND_NOT_FOUND;
  // A Plugin object is the item of its plug-in array at its position.
  const WrapperRecord* record =
      Bind_WrapperAt(&env->wrappers, Bind_ObjectWrapper(context->runtime, object));
  if (record == nullptr || record->kind != WRAP_INDEXED_ITEM) return BIND_NOT_FOUND;
  const intptr_t plugin = r->Plg_PluginAt(r->registry, int32_t(record->keyB));
  if (plugin == 0) return BIND_NOT_FOUND;
  auto at = [r, plugin](int32_t i) { return r->Plg_PluginMimeTypeAt(r->registry, plugin, i); };
  if (mode == BIND_ITEM_BY_NAME)
    index = PositionOf(r->Plg_FindPluginMimeType(r->registry, plugin, name, length), at);
  else if (at(index) == 0)
    return BIND_NOT_FOUND;
  return WrapItem(env, context, object, index, KIND_MIME_TYPE, out);
}

int32_t Bind_MimeTypeArrayItem(PageScriptEnv* env, ScriptContext* context, JsObject object,
                               int32_t mode, int32_t index, const char* name, int32_t length,
                               JsValue* out) {
  const PluginRegistryAccess* r = Registry(env);
  if (r == nullptr) return BIND_NOT_FOUND;
  auto at = [r](int32_t i) { return r->Plg_MimeTypeAt(r->registry, i); };
  if (mode == BIND_ITEM_BY_NAME)
    index = PositionOf(r->Plg_FindMimeType(r->registry, name, length), at);
  else if (at(index) == 0)
    return BIND_NOT_FOUND;
  return WrapItem(env, context, object, index, KIND_MIME_TYPE, out);
}

const PluginRegistryAccess* Bind_PluginRegistry(const ScriptHost* host) {
  if (host == nullptr) return nullptr;
  if (host->plugin_host != 0)
    return reinterpret_cast<const PluginRegistryAccess*>(host->plugin_host);
  // The engine starts its plug-in host after the script module attached:
  // the table is then the one its hooks carry.
  const EngineInstance* engine = host->engine;
  return engine != nullptr && engine->plugins != nullptr
             ? static_cast<const PluginRegistryAccess*>(engine->plugins->registry)
             : nullptr;
}

namespace {

// The indexed-item wrapper of an object, or null.
const WrapperRecord* ItemRecord(PageScriptEnv* env, ScriptContext* context, JsObject object) {
  const WrapperRecord* record =
      Bind_WrapperAt(&env->wrappers, Bind_ObjectWrapper(context->runtime, object));
  return record != nullptr && record->kind == WRAP_INDEXED_ITEM ? record : nullptr;
}

}  // namespace

intptr_t Bind_PluginObjectRecord(PageScriptEnv* env, ScriptContext* context, JsObject object,
                                 int32_t kind) {
  const PluginRegistryAccess* r = Registry(env);
  const WrapperRecord* record = ItemRecord(env, context, object);
  if (r == nullptr || record == nullptr) return 0;
  const auto index = int32_t(record->keyB);
  if (kind == KIND_PLUGIN) return r->Plg_PluginAt(r->registry, index);
  if (kind != KIND_MIME_TYPE) return 0;
  // A MimeType is an item of a Plugin object (its plug-in's types) or of
  // the navigator's MimeTypeArray (all types in plug-in order).
  const auto owner = JsObject(record->keyA);
  if (ItemRecord(env, context, owner) != nullptr) {
    const intptr_t plugin = Bind_PluginObjectRecord(env, context, owner, KIND_PLUGIN);
    return plugin != 0 ? r->Plg_PluginMimeTypeAt(r->registry, plugin, index) : 0;
  }
  return r->Plg_MimeTypeAt(r->registry, index);
}

int32_t Bind_PluginListLength(PageScriptEnv* env, ScriptContext* context, JsObject object,
                              int32_t kind) {
  const PluginRegistryAccess* r = Registry(env);
  if (r == nullptr) return 0;
  intptr_t plugin = 0;
  if (kind == KIND_PLUGIN) {
    plugin = Bind_PluginObjectRecord(env, context, object, KIND_PLUGIN);
    if (plugin == 0) return 0;
  } else if (kind != KIND_PLUGIN_ARRAY && kind != KIND_MIME_TYPE_ARRAY) {
    return 0;
  }
  int32_t n = 0;
  while ((kind == KIND_PLUGIN_ARRAY      ? r->Plg_PluginAt(r->registry, n)
          : kind == KIND_MIME_TYPE_ARRAY ? r->Plg_MimeTypeAt(r->registry, n)
                                         : r->Plg_PluginMimeTypeAt(r->registry, plugin, n)) != 0)
    ++n;
  return n;
}

int32_t Bind_EnabledPlugin(PageScriptEnv* env, ScriptContext* context, JsObject mime_type,
                           JsValue* out) {
  *out = Js_Null();
  const PluginRegistryAccess* r = Registry(env);
  const intptr_t type = Bind_PluginObjectRecord(env, context, mime_type, KIND_MIME_TYPE);
  const intptr_t plugin =
      type != 0 && r->Plg_PluginOfType != nullptr ? r->Plg_PluginOfType(r->registry, type) : 0;
  if (plugin == 0) return BIND_OK;
  const WrapperRecord* record = ItemRecord(env, context, mime_type);
  auto owner = JsObject(record->keyA);
  // The Plugin object is the navigator's plug-in array's item: from a
  // Plugin's own list it is that Plugin; from the MimeTypeArray, the item
  // of the navigator's PluginArray.
  if (ItemRecord(env, context, owner) != nullptr) {
    *out = Js_ObjectValue(context->runtime, owner);
    return BIND_OK;
  }
  const WrapperRecord* list =
      Bind_WrapperAt(&env->wrappers, Bind_ObjectWrapper(context->runtime, owner));
  const PropertyRecord* plugins = Bind_FindBomPropertyName("plugins", 7);
  if (list == nullptr || list->kind != WRAP_PROPERTY_VALUE || plugins == nullptr) return BIND_OK;
  JsValue array = Js_Null();
  if (!Bind_WrapPropertyValue(&env->wrappers, context, JsObject(list->keyA), plugins,
                              KIND_PLUGIN_ARRAY, &array))
    return BIND_NO_MEMORY;
  auto at = [r](int32_t i) { return r->Plg_PluginAt(r->registry, i); };
  return WrapItem(env, context, JsObject(array.word), PositionOf(plugin, at), KIND_PLUGIN, out);
}

int32_t Bind_FrameElementCount(DocumentRecord* document) {
  if (document == nullptr) return 0;
  DomTree* tree = &document->tree;
  TreeWalker walk;
  Coll_TreeWalkInit(&walk, tree->store.root, 1);
  CellRef at = 0;
  int edge = 0;
  int32_t n = 0;
  while (Coll_TreeWalkNext(&walk, &tree->store, &at, &edge), at != 0) {
    if (edge == 1 && Doc_NodeType(tree, at)->kind == DOM_KIND_ELEMENT) {
      const int32_t tag = Doc_HtmlTagOf(tree, at);
      if (tag == HTML_TAG_FRAME || tag == HTML_TAG_IFRAME) ++n;
    }
    if (at == tree->store.root && edge == 0) break;
  }
  return n;
}

int32_t Bind_FrameItem(PageScriptEnv* env, ScriptContext* context, JsObject object, int32_t mode,
                       int32_t index, const char* name, int32_t length, JsValue* out) {
  FrameRecord* own = ObjectFrame(context->runtime, object);
  if (own == nullptr) return BIND_NOT_FOUND;
  FrameRecord* frame =
      mode == BIND_ITEM_BY_NAME ? FrameNamed(own, name, length) : FrameAt(own, index);
  if (frame == nullptr) return BIND_NOT_FOUND;
  return WrapFrameWindow(env, context, frame, out);
}

int32_t Bind_WindowNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject window,
                             const char* name, int32_t length, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  if (!Bind_CallHostHook(context, window, nullptr, HOST_OP_GET)) return BIND_NOT_FOUND;
  if (length == 5 && std::memcmp(name, "Image", 5) == 0)
    return Bind_WrapImageConstructor(context, out) ? BIND_OK : BIND_NO_MEMORY;
  if (length == 6 && std::memcmp(name, "Option", 6) == 0)
    return Bind_WrapOptionConstructor(context, out) ? BIND_OK : BIND_NO_MEMORY;
  FrameRecord* frame = ObjectFrame(runtime, window);
  DocumentRecord* document = frame != nullptr ? Html_FrameDocumentRecord(frame) : nullptr;
  if (document == nullptr) return BIND_NOT_FOUND;
  DomTree* tree = &document->tree;
  if (Busy(context, document, tree->store.root)) return BIND_WAIT;
  const CellRef found = FindWindowElement(tree, name, length);
  if (found == 0) return BIND_NOT_FOUND;
  const int32_t tag = Doc_HtmlTagOf(tree, found);
  if (tag == HTML_TAG_FRAME || tag == HTML_TAG_IFRAME)
    return Bind_FrameElementWindow(env, context, frame, found, out);
  return WrapNodeOf(context, window, found, out);
}

int32_t Bind_DocumentNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject document,
                               const char* name, int32_t length, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  if (!Bind_CallHostHook(context, document, nullptr, HOST_OP_CALL)) return BIND_NOT_FOUND;
  StrAtom atom = Str_AtomFromBytes(name, length);
  if (atom == nullptr) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  const char* member_name = "getElementsByName";
  JsValue list = Js_Undefined();
  if (!Bind_WrapNamedCollection(&env->wrappers, context, document,
                                Bind_FindDomMethodName(member_name, 17), member_name, atom,
                                HOST_KIND_NODE_LIST, &list))
    return BIND_NO_MEMORY;
  DocumentRecord* record = nullptr;
  CellRef node = 0;
  if (!DocumentAndNode(runtime, document, &record, &node)) return BIND_NOT_FOUND;
  DomTree* tree = &record->tree;
  for (int32_t i = 0;; ++i) {
    JsObject item = 0;
    const int32_t result =
        CollectionAt(env, context, list.word, BIND_ITEM_AT, i, nullptr, 0, &item);
    if (result != BIND_OK) return result;
    if (item == 0) break;
    const CellRef item_node = NodeOf(runtime, item);
    switch (item_node != 0 ? Doc_HtmlTagOf(tree, item_node) : -1) {
      case HTML_TAG_APPLET:
      case HTML_TAG_FORM:
      case HTML_TAG_IMG:
      case HTML_TAG_OBJECT:
        *out = Js_ObjectValue(runtime, item);
        return BIND_OK;
      case HTML_TAG_IFRAME:
        return Bind_FrameElementWindow(env, context, ObjectFrame(runtime, document), item_node,
                                       out);
      default:
        break;
    }
  }
  JsObject found = 0;
  const int32_t result =
      Bind_FindFirstMatch(env, context, document, BIND_MATCH_ATTRIBUTE, "id", name, length, &found);
  if (result != BIND_OK) return result;
  const CellRef found_node = found != 0 ? NodeOf(runtime, found) : 0;
  switch (found_node != 0 ? Doc_HtmlTagOf(tree, found_node) : -1) {
    case HTML_TAG_IMG:
    case HTML_TAG_OBJECT:
    case HTML_TAG_APPLET:
      *out = Js_ObjectValue(runtime, found);
      return BIND_OK;
    default:
      return BIND_NOT_FOUND;
  }
}

int32_t Bind_FormNamedItem(PageScriptEnv* env, ScriptContext* context, JsObject form,
                           const char* name, int32_t length, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  StrAtom atom = Str_AtomFromBytes(name, length);
  if (atom == nullptr) {
    Js_AbortScript(context);
    return BIND_NO_MEMORY;
  }
  JsValue named = Js_Undefined();
  if (!Bind_WrapNamedCollection(&env->wrappers, context, form, MemberRecord("elements"), "elements",
                                atom, HOST_KIND_HTML_COLLECTION, &named))
    return BIND_NO_MEMORY;
  int32_t count = 0;
  int32_t result = CollectionCount(env, context, named.word, &count);
  if (result != BIND_OK) return result;
  if (count == 0) return BIND_NOT_FOUND;
  if (count > 1) {
    *out = named;
    return BIND_OK;
  }
  JsObject only = 0;
  result = CollectionAt(env, context, named.word, BIND_ITEM_AT, 0, nullptr, 0, &only);
  if (result != BIND_OK) return result;
  if (only == 0) return BIND_NOT_FOUND;
  *out = Js_ObjectValue(runtime, only);
  return BIND_OK;
}

int32_t Bind_FrameElementWindow(PageScriptEnv* env, ScriptContext* context, FrameRecord* frame,
                                CellRef node, JsValue* out) {
  *out = Js_Null();
  DocumentRecord* document = frame != nullptr ? Html_FrameDocumentRecord(frame) : nullptr;
  if (document == nullptr || node == 0) return BIND_OK;
  if (Busy(context, document, node)) return BIND_WAIT;
  DomTree* tree = &document->tree;
  const int32_t tag = Doc_HtmlTagOf(tree, node);
  const auto record = static_cast<CellRef>(
      static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord);
  if (tag == HTML_TAG_IFRAME || tag == HTML_TAG_OBJECT) {
    // An inline frame (or an object shown as one) has its object frame.
    FrameRecord* object = record != 0 ? Page_ObjectFrameOfElement(&frame->page, record) : nullptr;
    return object != nullptr ? WrapFrameWindow(env, context, object, out) : BIND_OK;
  }
  if (tag != HTML_TAG_FRAME) return BIND_OK;
  RenderTree* render = &frame->viewport.tree;
  if (record == 0 || (Box_GetI32(render, record, ELEM_CLASS) & 0xFF) != LC_FRAME) return BIND_OK;
  const CellRef box = Box_GetRef(render, record, ELEM_PRINCIPAL);
  auto* sub = box != 0 ? reinterpret_cast<FrameRecord*>(Box_GetWord(render, box, kFrameBoxSubFrame))
                       : nullptr;
  if (sub == nullptr) return BIND_OK;
  return WrapFrameWindow(env, context, sub, out);
}

// ---- The binding tables ----

const MethodRecord* Bind_FindBomMethodName(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const MethodRecord*>(Str_FindName(kBomMethodTable, name, length));
}

const PropertyRecord* Bind_FindBomPropertyName(const char* name, int32_t length) {
  if (name == nullptr || length < 0 || kBomPropCount == 0) return nullptr;
  return static_cast<const PropertyRecord*>(Str_FindName(kBomPropTable, name, length));
}

const MethodRecord* Bind_FindDomMethodName(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const MethodRecord*>(Str_FindName(kDomMethodTable, name, length));
}

const PropertyRecord* Bind_FindDomPropertyName(const char* name, int32_t length) {
  if (name == nullptr || length < 0 || kDomPropCount == 0) return nullptr;
  return static_cast<const PropertyRecord*>(Str_FindName(kDomPropTable, name, length));
}

const MethodRecord* Bind_FindCssMethodName(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const MethodRecord*>(Str_FindName(kCssMethodTable, name, length));
}

const PropertyRecord* Bind_FindCssPropertyName(const char* name, int32_t length) {
  if (name == nullptr || length < 0 || kCssPropCount == 0) return nullptr;
  return static_cast<const PropertyRecord*>(Str_FindName(kCssPropTable, name, length));
}

const ClassRecord* Bind_ClassRecordOf(const ScriptHost* host, int32_t kind) {
  const BindingModule* module = Bind_ModuleOfKind(host, kind);
  return module != nullptr ? Bind_ClassRecordAt(module, kind & 255) : nullptr;
}

const char* Bind_ClassNameOf(const ScriptHost* host, int32_t kind) {
  return Bind_KindClassName(host, kind);
}
