// The built-in registry and the standard prototypes.
#include "script/builtins.h"

#include <cmath>

#include "base/strings.h"
#include "script/array.h"
#include "script/boolean_math.h"
#include "script/date_builtins.h"
#include "script/errors.h"
#include "script/native.h"
#include "script/number.h"
#include "script/number_builtins.h"
#include "script/object_builtins.h"
#include "script/regexp_builtins.h"
#include "script/string_builtins.h"

// Ties the built-in classes to the runtime and supplies the helpers their natives share. This
// function fills two tables: the registry, with operations, method tables and constructors by
// name, and runtime->builtins, indexed by class number. Objects are then made by
// Js_NewBuiltinObject, which finds a prototype by slot, allocates, and sets class, prototype and
// internal value; Js_NewBuiltinPrototype adds a method table on top. Js_ThisClassValue reads the
// internal value back for methods tied to one class. Js_ValueDouble and Js_MakeSignedNumber carry
// numbers between tagged values and doubles.
void Js_InitBuiltinRegistry(ScriptRuntime* runtime) {
  JsBuiltinRegistry* r = &runtime->registry;
  r->array_ops = &js_array_class;
  r->array_methods = js_array_methods;
  r->array_method_count = JS_ARRAY_METHOD_COUNT;
  r->array_constructor = &js_array_constructor;

  r->boolean_ops = &js_boolean_class;
  r->boolean_methods = js_boolean_methods;
  r->boolean_method_count = JS_BOOLEAN_METHOD_COUNT;
  r->boolean_constructor = &js_boolean_constructor;

  r->arguments_ops = &js_arguments_class;
  r->arguments_delay = &js_lazy_arguments;
  r->activation_ops = &js_activation_class;
  r->script_function_ops = &js_script_function_class;
  r->native_function_ops = &js_native_function_class;
  r->function_methods = js_function_methods;
  // Written as a literal, so it has to change together with js_function_methods.
  r->function_method_count = 3;

  r->math_ops = &js_math_class;
  r->math_methods = js_math_methods;
  r->math_method_count = JS_MATH_METHOD_COUNT;
  r->math_object = &js_math_object;

  r->number_ops = &js_number_class;
  r->number_methods = js_number_methods;
  r->number_method_count = JS_NUMBER_METHOD_COUNT;
  r->number_constructor = &js_number_constructor;

  r->object_ops = &js_object_class;
  r->lazy_prototype = &js_lazy_prototype;
  r->object_methods = js_object_methods;
  // Also a literal, to be kept in step with js_object_methods.
  r->object_method_count = 6;

  r->date_ops = &js_date_class;
  r->date_statics = js_date_statics;
  r->date_static_count = JS_DATE_STATIC_COUNT;
  r->date_methods = js_date_methods;
  r->date_method_count = JS_DATE_METHOD_COUNT;
  r->date_constructor = &js_date_constructor;

  r->regexp_ops = &js_regexp_class;
  r->regexp_methods = js_regexp_methods;
  r->regexp_method_count = JS_REGEXP_METHOD_COUNT;
  r->regexp_constructor = &js_regexp_constructor;

  r->string_ops = &js_string_class;
  r->string_statics = js_string_statics;
  r->string_static_count = JS_STRING_STATIC_COUNT;
  r->string_methods = js_string_methods;
  r->string_method_count = JS_STRING_METHOD_COUNT;
  r->string_constructor = &js_string_constructor;

  runtime->builtins[JS_CLASS_OBJECT].ops = &js_object_class;
  runtime->builtins[JS_CLASS_ARRAY].ops = &js_array_class;
  // Boolean, Number and String also get a function that wraps a primitive in an object; the other
  // classes here set ops alone and leave the rest of their entry as it was.
  runtime->builtins[JS_CLASS_BOOLEAN] = {&js_boolean_class, Js_WrapBoolean};
  runtime->builtins[JS_CLASS_ARGUMENTS].ops = &js_arguments_class;
  runtime->builtins[JS_CLASS_ACTIVATION].ops = &js_activation_class;
  runtime->builtins[JS_CLASS_SCRIPT_FUNCTION].ops = &js_script_function_class;
  runtime->builtins[JS_CLASS_NATIVE_FUNCTION].ops = &js_native_function_class;
  runtime->builtins[JS_CLASS_MATH].ops = &js_math_class;
  runtime->builtins[JS_CLASS_NUMBER] = {&js_number_class, Js_WrapNumber};
  runtime->builtins[JS_CLASS_STRING] = {&js_string_class, Js_WrapString};
  runtime->builtins[JS_CLASS_DATE].ops = &js_date_class;
  runtime->builtins[JS_CLASS_REGEXP].ops = &js_regexp_class;
}

namespace {

struct PrototypeName {
  const char* text;  // the global constructor's name
  int32_t length;    // bytes
};

// Indexed by prototype slot, so the order must match the JS_PROTO_ constants, with Object first.
// The bound 8 is repeated in Js_BuiltinPrototype.
const PrototypeName kPrototypeNames[8] = {
    {"Object", 6},  {"Function", 8}, {"Array", 5}, {"String", 6},
    {"Boolean", 7}, {"Number", 6},   {"Date", 4},  {"RegExp", 6},
};

}  // namespace

JsObject Js_BuiltinPrototype(ScriptContext* context, int slot) {
  if (slot < 0 || slot >= 8 || context->environment == nullptr) return 0;
  JsObject prototype =
      Js_GetStdPrototype(context, kPrototypeNames[slot].text, kPrototypeNames[slot].length, slot);
  // When the class's own prototype cannot be had, Object's stands in, so objects still inherit the
  // common methods. The answer can still be 0, which callers have to allow for.
  if (prototype == 0 && slot != JS_PROTO_OBJECT) prototype = context->environment->prototypes[0];
  return prototype;
}

JsObject Js_NewBuiltinObject(ScriptContext* context, int generation, const JsClassOps* ops,
                             int slot, const JsValue* source) {
  const JsValue value = *source;  // the source may sit in a block an allocation moves
  JsObject prototype = Js_BuiltinPrototype(context, slot);
  // A prototype of 0 does not by itself mean failure, so the context is asked whether the lookup
  // stopped the script.
  if (Js_ContextIsStopped(context)) return 0;
  // Nothing in the new object refers to the prototype yet, so a lock holds it through the
  // allocation. It is released before the null test below, so that a failed allocation does not
  // leave it locked.
  if (prototype != 0) Js_AdjustLock(context->runtime, prototype, 1);
  JsObject object = Js_NewObject(context, generation);
  if (prototype != 0) Js_AdjustLock(context->runtime, prototype, -1);
  if (object == 0) return 0;
  ScriptRuntime* runtime = context->runtime;
  Js_SetClassOps(runtime, object, ops);
  Js_SetPrototype(runtime, object, prototype);
  Js_SetInternalValue(runtime, object, &value);
  return object;
}

JsObject Js_NewBuiltinPrototype(ScriptContext* context, int generation, const JsClassOps* ops,
                                const JsValue* value, const JsDefinition* table, int32_t count) {
  JsObject prototype = Js_NewBuiltinObject(context, generation, ops, JS_PROTO_OBJECT, value);
  // A prototype with part of its methods is never handed out: if the table fails, the lock is
  // given back and the caller sees 0.
  if (prototype != 0 && !Js_DefineTable(context, prototype, table, count)) {
    Js_AdjustLock(context->runtime, prototype, -1);
    return 0;
  }
  return prototype;
}

int Js_ThisClassValue(ScriptContext* context, JsObject self, int class_number, JsValue* out) {
  const JsClassOps* ops = self != 0 ? Js_GetClassOps(context->runtime, self) : nullptr;
  // A self of 0 has no operations and ends here too. The number must match exactly, so
  // Boolean.prototype.toString applied to a Number object raises the error and leaves out
  // unwritten.
  if (ops == nullptr || ops->class_number != class_number) {
    Js_ErrorNotGeneric(context, self);
    return 0;
  }
  Js_GetInternalValue(context->runtime, self, out);
  return 1;
}

JsDirectNative Js_DirectNativeOf(NativeFunction step) {
  if (const JsDirectNative math = Js_MathDirectOf(step)) return math;
  if (const JsDirectNative date = Js_DateDirectOf(step)) return date;
  // The last lookup's answer is returned as it is, so a null from it means the native has no
  // direct form.
  return Js_StringDirectOf(step);
}

// The value must be a number already; callers convert it or test Js_IsNumber first. NaN, the
// infinities and -0 are told by tag alone, so they are settled here before Js_NumberToDouble sees
// the value.
double Js_ValueDouble(const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_NAN:
      return NAN;
    case JS_TAG_POS_INFINITY:
      return INFINITY;
    case JS_TAG_NEG_INFINITY:
      return -INFINITY;
    case JS_TAG_NEG_ZERO:
      return -0.0;
    default:
      return Js_NumberToDouble(value);
  }
}

void Js_MakeSignedNumber(JsValue* out, double d) {
  // -0 == 0 is true, so the sign bit has to be tested as well. Normalising turns integral results
  // into integers, and an integer zero has no sign; the separate tag keeps 1 / Math.round(-0.2) at
  // -Infinity.
  if (d == 0 && std::signbit(d)) {
    *out = Js_Tagged(JS_TAG_NEG_ZERO);
  } else {
    Js_MakeNormalNumber(out, d);
  }
}
