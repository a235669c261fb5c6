// A page for the CSS binding tests and fuzz target: an HTML document loaded
// from memory into a frame of the headless screen through the whole page
// pipeline (parse, box build, formatting) with the script host attached,
// and scripts run in the page's environment. The window gets natives that
// hand out the CSS objects the element and document properties will give:
//   record(text)          keeps the text (csspage::Records())
//   styleOf(id)           the CSS2Properties of the element with that id
//   currentStyleOf(id)    its CurrentStyle
//   styleSheets()         the document's StyleSheetList
//   styleSheet()          a StyleSheet owned by the document
//   mediaList()           a MediaList owned by the document
// (null for an id no element has).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "bindings/css_bindings.h"
#include "bindings/script_host.h"
#include "bindings/tests/page_run.h"
#include "bindings/wrappers.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "net/mime.h"
#include "script/jsstring.h"
#include "script/native.h"

namespace csspage {

inline std::vector<std::string>& Records() {
  static std::vector<std::string> records;
  return records;
}

// The first element of the tree in document order for which `match`
// answers true, 0 when none.
template <typename Match>
CellRef FindElement(DomTree* tree, Match match) {
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, tree->store.root, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&walker, &tree->store, &at, &edge), at != 0) {
    if (at == tree->store.root && edge == 0) break;
    if (edge == 1 && Doc_NodeType(tree, at)->kind == DOM_KIND_ELEMENT && match(at)) return at;
  }
  return 0;
}

// The element whose "id" attribute is `id`, 0 when none.
inline CellRef FindById(DomTree* tree, const char* id, int32_t length) {
  return FindElement(tree, [&](CellRef node) {
    int32_t offset = -1;
    int32_t n = 0;
    return Doc_GetAttribute(tree, node, "id", 2, -1, &offset, &n) && offset >= 0 && n == length &&
           std::memcmp(Doc_TextBase(tree) + offset, id, size_t(n)) == 0;
  });
}

// The first HTML element of the tag (HTML_TAG_*), 0 when none.
inline CellRef FindByTag(DomTree* tree, int32_t tag) {
  return FindElement(tree, [&](CellRef node) { return Doc_HtmlTagOf(tree, node) == tag; });
}

// The generation of the environment's frame, made when missing.
inline CellRef Generation(PageScriptEnv* env) {
  const CellRef found = Bind_FindGeneration(&env->wrappers, env->frame);
  return found != 0 ? found : Bind_PushGeneration(&env->wrappers, env->frame);
}

inline int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  Records().emplace_back(Js_LockStringText(text), size_t(Js_StringLength(text)));
  Mem_UnlockBuffer(text);
  Js_ReturnUndefined(context);
  return 0;
}

// The style object (variant 0, CSS2Properties; 1, CurrentStyle) of the
// element named by the first argument.
inline int32_t OwnedStyle(ScriptContext* context, JsValueStack* arguments, int variant) {
  ScriptString id = Js_GetArgString(context, arguments, 0);
  if (id == nullptr) return 0;
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  DomTree* tree = env != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
  const std::string name(Js_LockStringText(id), size_t(Js_StringLength(id)));
  Mem_UnlockBuffer(id);
  const CellRef node = tree != nullptr ? FindById(tree, name.data(), int32_t(name.size())) : 0;
  const CellRef generation = node != 0 ? Generation(env) : 0;
  JsValue element = Js_Undefined();
  JsValue style = Js_Undefined();
  if (generation == 0 ||
      !Bind_WrapNode(&env->wrappers, context, generation, node, 0, -1, &element) ||
      !Bind_WrapOwned(&env->wrappers, context, element.word, variant,
                      variant == 0 ? HOST_KIND_CSS2_PROPERTIES : HOST_KIND_CURRENT_STYLE, &style)) {
    Js_ReturnNull(context);
    return 0;
  }
  Js_SetResult(context, &style);
  return 0;
}

inline int32_t StyleOf(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  return OwnedStyle(context, arguments, 0);
}
inline int32_t CurrentStyleOf(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  return OwnedStyle(context, arguments, 1);
}

// An object of `kind` owned by the document object (variant 2 + kind's
// class, so that each kind is one object per document).
inline int32_t DocumentOwned(ScriptContext* context, int32_t kind) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  DomTree* tree = env != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
  const CellRef generation = tree != nullptr ? Generation(env) : 0;
  JsValue document = Js_Undefined();
  JsValue owned = Js_Undefined();
  if (generation == 0 ||
      !Bind_WrapNode(&env->wrappers, context, generation, tree->store.root, 1,
                     HOST_KIND_HTML_DOCUMENT, &document) ||
      !Bind_WrapOwned(&env->wrappers, context, document.word, 2 + (kind & 255), kind, &owned)) {
    Js_ReturnNull(context);
    return 0;
  }
  Js_SetResult(context, &owned);
  return 0;
}

inline int32_t StyleSheets(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  return DocumentOwned(context, HOST_KIND_STYLE_SHEET_LIST);
}
inline int32_t StyleSheet(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  return DocumentOwned(context, HOST_KIND_STYLE_SHEET);
}
inline int32_t MediaList(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  return DocumentOwned(context, HOST_KIND_MEDIA_LIST);
}

inline void PutNative(ScriptContext* context, const char* name, NativeFunction native,
                      int32_t arity) {
  JsObject global = context->environment->global;
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, arity, nullptr, nullptr, nullptr,
                                    nullptr, name);
  if (f == 0) return;
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, global, name, int32_t(std::strlen(name)), &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

// The environment observer that puts the natives on every new window.
inline void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  PutNative(context, "record", Record, 1);
  PutNative(context, "styleOf", StyleOf, 1);
  PutNative(context, "currentStyleOf", CurrentStyleOf, 1);
  PutNative(context, "styleSheets", StyleSheets, 0);
  PutNative(context, "styleSheet", StyleSheet, 0);
  PutNative(context, "mediaList", MediaList, 0);
}

using pagerun::LoadPage;
using pagerun::RunScript;

}  // namespace csspage
