// Items of host objects: indices and named items, option assignment, style
// sheets, and the binding tables' name lookups.
#include "bindings/host_items.h"

#include "bindings/bom_methods.names.h"
#include "bindings/bom_props.names.h"
#include "bindings/css_methods.names.h"
#include "bindings/css_props.names.h"
#include "bindings/dom_methods.names.h"
#include "bindings/dom_props.names.h"
#include "bindings/script_host.h"

int Bind_GetItem(ScriptContext*, JsObject, StrAtom, JsValue*) {
  return 0;
}

int32_t Bind_HasIndexedItem(ScriptContext*, JsObject, StrAtom, const JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_PutOption(PageScriptEnv*, ScriptContext*, JsObject, int32_t, const JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_SetOptionCount(PageScriptEnv*, ScriptContext*, JsObject, int32_t) {
  return BIND_NOT_FOUND;
}

int32_t Bind_StyleSheetCount(PageScriptEnv*, ScriptContext*, JsObject, int32_t* out_count) {
  *out_count = 0;
  return BIND_OK;
}

int32_t Bind_StyleSheetItem(PageScriptEnv*, ScriptContext*, JsObject, int32_t, JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_PluginArrayItem(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t,
                             const char*, int32_t, JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_PluginItem(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t, const char*,
                        int32_t, JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_MimeTypeArrayItem(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t,
                               const char*, int32_t, JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_FrameItem(PageScriptEnv*, ScriptContext*, JsObject, int32_t, int32_t, const char*,
                       int32_t, JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_WindowNamedItem(PageScriptEnv*, ScriptContext*, JsObject, const char*, int32_t,
                             JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_DocumentNamedItem(PageScriptEnv*, ScriptContext*, JsObject, const char*, int32_t,
                               JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_FormNamedItem(PageScriptEnv*, ScriptContext*, JsObject, const char*, int32_t,
                           JsValue*) {
  return BIND_NOT_FOUND;
}

int32_t Bind_FrameElementWindow(PageScriptEnv*, ScriptContext*, FrameRecord*, CellRef,
                                JsValue* out) {
  *out = Js_Null();
  return BIND_OK;
}

// ---- The binding tables ----

const MethodRecord* Bind_FindBomMethodName(const char* name, int32_t length) {
  return static_cast<const MethodRecord*>(Str_FindName(kBomMethodTable, name, length));
}

const PropertyRecord* Bind_FindBomPropertyName(const char* name, int32_t length) {
  return static_cast<const PropertyRecord*>(Str_FindName(kBomPropTable, name, length));
}

const MethodRecord* Bind_FindDomMethodName(const char* name, int32_t length) {
  return static_cast<const MethodRecord*>(Str_FindName(kDomMethodTable, name, length));
}

const PropertyRecord* Bind_FindDomPropertyName(const char* name, int32_t length) {
  return static_cast<const PropertyRecord*>(Str_FindName(kDomPropTable, name, length));
}

const MethodRecord* Bind_FindCssMethodName(const char* name, int32_t length) {
  return static_cast<const MethodRecord*>(Str_FindName(kCssMethodTable, name, length));
}

const PropertyRecord* Bind_FindCssPropertyName(const char* name, int32_t length) {
  return static_cast<const PropertyRecord*>(Str_FindName(kCssPropTable, name, length));
}

const ClassRecord* Bind_ClassRecordOf(const ScriptHost* host, int32_t kind) {
  const BindingModule* module = Bind_ModuleOfKind(host, kind);
  return module != nullptr ? Bind_ClassRecordAt(module, kind & 255) : nullptr;
}

const char* Bind_ClassNameOf(const ScriptHost* host, int32_t kind) {
  return Bind_KindClassName(host, kind);
}
