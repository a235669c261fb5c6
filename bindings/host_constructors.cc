#include "bindings/host_constructors.h"

#include "bindings/wrappers.h"
#include "script/number.h"
#include "script/object.h"
#include "script/runtime.h"

int Bind_ArgToInt(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out) {
  JsValue number;
  if (!Js_GetArgNumber(context, arguments, index, &number)) return 0;
  *out = Js_ToInt32(&number, context->environment);
  return 1;
}

// ---- DOM constants ----

const DomConstantRecord* Bind_FindDomConstant(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const DomConstantRecord*>(Str_FindName(kDomConstantTable, name, length));
}

namespace {

// The constant of that name that the constructor object carries, or null.
const DomConstantRecord* ConstantOf(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  const DomConstantRecord* record =
      Bind_FindDomConstant(Str_AtomText(name), Str_AtomLength(name));
  if (record == nullptr || int32_t(record->kind) != Bind_ObjectKind(runtime, object)) return nullptr;
  return record;
}

}  // namespace

int Bind_ConstructorGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  if (Js_DefaultGet(context, object, name, out)) return 1;
  const DomConstantRecord* record = ConstantOf(context->runtime, object, name);
  if (record == nullptr) return 0;
  *out = Js_Int(int32_t(record->value));
  return 1;
}

int Bind_ConstructorHas(ScriptContext* context, JsObject object, StrAtom name) {
  if (Js_DefaultHas(context, object, name)) return 1;
  return ConstantOf(context->runtime, object, name) != nullptr ? 1 : 0;
}

// ---- Image and Option ----

int32_t Bind_ImageConstructor(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_OptionConstructor(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}

int Bind_WrapImageConstructor(ScriptContext*, JsValue* out) {
  *out = Js_Undefined();
  return 0;
}

int Bind_WrapOptionConstructor(ScriptContext*, JsValue* out) {
  *out = Js_Undefined();
  return 0;
}
