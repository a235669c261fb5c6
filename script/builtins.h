// The built-in registry: where a runtime finds the read-only data of every
// built-in class (operation table, method table, constructor entry), and the
// lookup of the environment's standard prototypes that the class modules
// share.
//
// Does not: create anything at start. The registry holds addresses of static
// tables only; constructors, prototypes and methods are made per environment
// on first read from the delay values the global installers define.
//
// A group stays 0 until its module registers it in Js_InitBuiltinRegistry.
#pragma once

#include <cstdint>

#include "script/object.h"
#include "script/value.h"

struct JsDefinition;
struct JsConstructorDefinition;
struct JsGlobalDefinition;
struct JsDelayRecord;

// The addresses of the built-in classes' static data, in the order of the
// classes' names. A table pointer comes with its entry count.
struct JsBuiltinRegistry {
  // Array
  const JsClassOps* array_ops;                       // class 1
  const JsDefinition* array_methods;                 // Array.prototype
  int32_t array_method_count;                        // 12
  const JsConstructorDefinition* array_constructor;  // global "Array"
  // Boolean
  const JsClassOps* boolean_ops;                       // class 2
  const JsDefinition* boolean_methods;                 // Boolean.prototype
  int32_t boolean_method_count;                        // 2
  const JsConstructorDefinition* boolean_constructor;  // global "Boolean"
  // Date
  const JsClassOps* date_ops;                       // class 3
  const JsDefinition* date_statics;                 // on the constructor
  int32_t date_static_count;                        // 2
  const JsDefinition* date_methods;                 // Date.prototype
  int32_t date_method_count;                        // 44
  const JsConstructorDefinition* date_constructor;  // global "Date"
  // Error
  const JsClassOps* error_ops;                           // class 4
  const JsDefinition* error_methods;                     // Error.prototype
  int32_t error_method_count;                            // 1
  const JsConstructorDefinition* error_constructors[7];  // Error, then the six native types
  // Core classes
  const JsClassOps* arguments_ops;                 // class 5
  const JsDelayRecord* arguments_delay;            // an activation's lazy "arguments"
  const JsClassOps* activation_ops;                // class 6
  const JsClassOps* script_function_ops;           // class 7
  const JsClassOps* native_function_ops;           // class 8
  const JsGlobalDefinition* function_constructor;  // global "Function"
  const JsDefinition* function_methods;            // Function.prototype
  int32_t function_method_count;                   // 3
  const JsDefinition* global_functions;            // on the global object
  int32_t global_function_count;                   // 11
  // Math
  const JsClassOps* math_ops;        // class 9
  const JsDefinition* math_methods;  // on the Math object
  int32_t math_method_count;         // 18
  const JsDelayRecord* math_object;  // {object definer, Js_NewMathObject}
  // Number
  const JsClassOps* number_ops;                       // class 10
  const JsDefinition* number_methods;                 // Number.prototype
  int32_t number_method_count;                        // 6
  const JsConstructorDefinition* number_constructor;  // global "Number"
  // Object
  const JsClassOps* object_ops;                  // class 0
  const JsGlobalDefinition* object_constructor;  // global "Object"
  const JsDelayRecord* lazy_prototype;           // a function's lazy "prototype"
  const JsDefinition* object_methods;            // Object.prototype
  int32_t object_method_count;                   // 6
  // RegExp
  const JsClassOps* regexp_ops;                       // class 11
  const JsDefinition* regexp_methods;                 // RegExp.prototype
  int32_t regexp_method_count;                        // 3
  const JsConstructorDefinition* regexp_constructor;  // global "RegExp"
  // String
  const JsClassOps* string_ops;                       // class 12
  const JsDefinition* string_statics;                 // on the constructor
  int32_t string_static_count;                        // 1
  const JsDefinition* string_methods;                 // String.prototype
  int32_t string_method_count;                        // 32
  const JsConstructorDefinition* string_constructor;  // global "String"
};

// A class table with the default operations of plain objects and no call
// slots, for the built-in classes that replace none or a few of them.
constexpr JsClassOps Js_DefaultClassOps(intptr_t number,
                                        const char* (*name)(ScriptRuntime*, JsObject)) {
  return JsClassOps{number,
                    name,
                    Js_DefaultTypeOf,
                    Js_DefaultGet,
                    Js_DefaultPut,
                    Js_DefaultQuery,
                    Js_DefaultHas,
                    Js_DefaultDelete,
                    Js_DefaultValue,
                    Js_DefaultEnumerate,
                    Js_DefaultFinalize,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr};
}

// Prototype slots of an environment.
enum : int {
  JS_PROTO_OBJECT = 0,
  JS_PROTO_FUNCTION = 1,
  JS_PROTO_ARRAY = 2,
  JS_PROTO_STRING = 3,
  JS_PROTO_BOOLEAN = 4,
  JS_PROTO_NUMBER = 5,
  JS_PROTO_DATE = 6,
  JS_PROTO_REGEXP = 7,
};

// Records the addresses; called once while the runtime is made. Also fills
// the runtime's by-class table (operations and primitive wrappers).
void Js_InitBuiltinRegistry(ScriptRuntime* runtime);

// The prototype of the standard class of a slot (JS_PROTO_*), found through
// the global constructor of that name and cached in the slot; the Object
// prototype stands in for a missing one (0 when that is missing too).
JsObject Js_BuiltinPrototype(ScriptContext* context, int slot);

// A new object of a built-in class with the slot's prototype and an
// internal value; locked once, or 0 after aborting the script.
JsObject Js_NewBuiltinObject(ScriptContext* context, int generation, const JsClassOps* ops,
                             int slot, const JsValue* value);

// The frameless form of a built-in native (JsDirectNative), or 0.
JsDirectNative Js_DirectNativeOf(NativeFunction step);

// The exact double of a number form (NaN, the infinities and -0 included).
double Js_ValueDouble(const JsValue* value);
// A double as a normalised number that keeps the sign of a zero.
void Js_MakeSignedNumber(JsValue* out, double d);

// A prototype of a built-in class: an object of the class holding `value`,
// with the Object prototype and the method table; locked, or 0 after
// aborting the script.
JsObject Js_NewBuiltinPrototype(ScriptContext* context, int generation, const JsClassOps* ops,
                                const JsValue* value, const JsDefinition* table, int32_t count);

// The internal value of `self` when it is an object of the class, into out;
// otherwise the TypeError of methods that are not generic and 0.
int Js_ThisClassValue(ScriptContext* context, JsObject self, int class_number, JsValue* out);
