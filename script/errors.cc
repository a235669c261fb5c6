// Error objects: constructors, prototypes and toString.
#include "script/errors.h"

#include <cstring>

#include "base/bytes.h"
#include "base/strings.h"
#include "script/jsstring.h"

namespace {

// Builds the error constructors, their prototypes and the error objects that scripts and the
// engine create. The index in the type table ties it together: it selects the name, the code and
// the template instance behind each constructor. New errors take their prototype from the global
// constructor of that name, so the name is normally inherited and only the message is the object's
// own. All of them share one class table, whose address identifies an error.
struct ErrorType {
  const char* name;  // constructor and "name" text
  int32_t code;      // "code" under the version option; -1 for NaN
};
// The position is the type number taken by Js_NewErrorObject and the templates. Error must stay
// first: type 0 is the parent of the others and the fallback for an unknown number.
const ErrorType kErrorTypes[] = {
    {"Error", -1},        {"EvalError", 106}, {"RangeError", 101}, {"ReferenceError", 102},
    {"SyntaxError", 103}, {"TypeError", 104}, {"URIError", 105},
};
constexpr int kErrorTypeCount = sizeof(kErrorTypes) / sizeof(kErrorTypes[0]);

constexpr uint32_t TextLength(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

const char* ErrorClassName(ScriptRuntime*, JsObject) {
  return "Error";
}

const JsClassOps* MakeErrorClass() {
  // A copy of the plain object class in which only number and name change. It is static because
  // objects keep pointing to it.
  static JsClassOps ops = js_object_class;
  ops.class_number = 4;
  ops.name = ErrorClassName;
  return &ops;
}

const JsDefinition kErrorMethods[] = {
    {Js_DefineMethod, "toString", 8, Js_ErrorToString, JS_ATTR_DONT_ENUM, 1},
};

// The prototype of type T, made when its constructor is first created.
template <int T>
JsObject CreatePrototype(ScriptContext* context, int generation) {
  ScriptRuntime* runtime = context->runtime;
  JsObject object = Js_NewObject(context, generation);
  if (object == 0) return 0;
  Js_SetClassOps(runtime, object, Js_ErrorClass());
  JsObject parent =
      T == 0 ? context->environment->prototypes[0] : Js_GetStdPrototype(context, "Error", 5, -1);
  if (parent != 0) Js_SetPrototype(runtime, object, parent);
  const char* name = kErrorTypes[T].name;
  int ok = Js_DefineStringProperty(context, object, "name", 4, name, Str_Length(name),
                                   JS_ATTR_DONT_ENUM) &&
           Js_DefineStringProperty(context, object, "message", 7, "", 0, JS_ATTR_DONT_ENUM);
  // The numeric code exists only in environments with the version flag; TypeError then has 104,
  // and Error itself NaN.
  if (ok && (Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION)) {
    JsValue code = kErrorTypes[T].code < 0 ? Js_Tagged(JS_TAG_NAN) : Js_Int(kErrorTypes[T].code);
    ok = Js_DefineProperty(context, object, "code", 4, &code, 0);
  }
  // Only Error.prototype gets toString; the other types reach it through their prototype chain.
  if (ok && T == 0) ok = Js_DefineTable(context, object, kErrorMethods, 1);
  if (!ok) {
    Js_AdjustLock(runtime, object, -1);
    Js_AbortScript(context);
    return 0;
  }
  return object;
}

// Error(message), with or without new: the same new error object.
template <int T>
int32_t Construct(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ScriptString message = Js_GetArgStringOrUndefined(context, w, 0, "", 0);
  if (message == nullptr) return 0;  // a conversion runs first, or the script was aborted
  // Created only once the message is text, so a run stopped for a conversion leaves no spare
  // object behind.
  JsObject error = Js_NewErrorObject(context, T);
  if (error == 0) return 0;
  JsValue value = Js_Undefined();  // borrowed from the argument slot: the property copies it
  value.tag = JS_TAG_STRING;
  value.word = Js_StringLength(message);
  value.string = message;
  int ok =
      Js_DefaultPut(context, error, context->runtime->names.message, &value, JS_ATTR_DONT_DELETE);
  if (ok) Js_ReturnObject(context, error);
  // The lock is dropped only after the object has been handed over as the result; dropped earlier,
  // nothing would hold it.
  Js_AdjustLock(context->runtime, error, -1);
  if (!ok) Js_AbortScript(context);
  return 0;
}

#define ERROR_CONSTRUCTOR(T)                                                     \
  JsConstructorDefinition {                                                      \
    {Js_DefineConstructor, kErrorTypes[T].name, TextLength(kErrorTypes[T].name), \
     Construct<T>,         JS_ATTR_DONT_ENUM,   1},                              \
        nullptr, {nullptr, CreatePrototype<T>},                                  \
  }
// Needs one entry for each row of kErrorTypes, since the macro argument is the index into it.
const JsConstructorDefinition kErrorConstructors[] = {
    ERROR_CONSTRUCTOR(0), ERROR_CONSTRUCTOR(1), ERROR_CONSTRUCTOR(2), ERROR_CONSTRUCTOR(3),
    ERROR_CONSTRUCTOR(4), ERROR_CONSTRUCTOR(5), ERROR_CONSTRUCTOR(6),
};
#undef ERROR_CONSTRUCTOR

}  // namespace

const JsClassOps* Js_ErrorClass() {
  static const JsClassOps* ops = MakeErrorClass();
  return ops;
}

// The test for 0 comes first so that no class is looked up for a missing object.
int Js_IsErrorObject(ScriptRuntime* runtime, JsObject object) {
  return object != 0 && Js_GetClassOps(runtime, object) == Js_ErrorClass();
}

JsObject Js_GetStdPrototype(ScriptContext* context, const char* name, int32_t n, int slot) {
  ScriptEnvironment* env = context->environment;
  if (env == nullptr) return 0;
  // A filled slot wins over the global object, so a constructor that a script replaces later has
  // no effect on slots already cached.
  if (slot >= 0 && slot < 8 && env->prototypes[slot] != 0) return env->prototypes[slot];
  JsValue constructor;
  if (env->global == 0 || !Js_GetPropertyByName(context, env->global, name, n, &constructor) ||
      constructor.tag != JS_TAG_OBJECT) {
    return 0;
  }
  JsValue prototype;
  Js_GetProperty(context, constructor.word, context->runtime->names.prototype, &prototype);
  if (prototype.tag != JS_TAG_OBJECT) return 0;
  if (slot >= 0 && slot < 8) Js_SetPrototypeSlot(env, slot, prototype.word);
  return prototype.word;
}

JsObject Js_NewErrorObject(ScriptContext* context, int type) {
  // An unknown type is not refused: 9, for instance, creates a plain Error.
  if (type < 0 || type >= kErrorTypeCount) type = 0;
  ScriptRuntime* runtime = context->runtime;
  const char* name = kErrorTypes[type].name;
  // Slot -1 avoids the cache, so a prototype that a script has since replaced is used for new
  // errors.
  JsObject prototype = Js_GetStdPrototype(context, name, Str_Length(name), -1);
  JsObject error = Js_NewObject(context, JS_GEN_YOUNG);
  if (error == 0) return 0;
  Js_SetClassOps(runtime, error, Js_ErrorClass());
  if (prototype != 0) {
    Js_SetPrototype(runtime, error, prototype);
  } else {
    // No constructor to take the name from: the error carries its own.
    if (context->environment != nullptr && context->environment->prototypes[0] != 0) {
      Js_SetPrototype(runtime, error, context->environment->prototypes[0]);
    }
    if (!Js_DefineStringProperty(context, error, "name", 4, name, Str_Length(name),
                                 JS_ATTR_DONT_ENUM)) {
      Js_AdjustLock(runtime, error, -1);
      Js_AbortScript(context);
      return 0;
    }
  }
  return error;
}

int32_t Js_ErrorToString(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  // this.name and this.message wait in two slots past the arguments, where
  // an object's conversion (its own toString or valueOf) can run and come
  // back with the text.
  int32_t slot;
  // State 0 tells the first run from later ones. Reading and pushing again after a conversion
  // would lose the converted text and add two more slots.
  if (Js_GetNativeState(context, 0) == 0) {
    ScriptRuntime* runtime = context->runtime;
    JsValue name, message;
    Js_GetProperty(context, self, runtime->names.name, &name);
    Js_GetProperty(context, self, runtime->names.message, &message);
    // The count before the pushes is the index of the name, and the message follows it: with one
    // argument they lie in slots 1 and 2. State 1 keeps the index because the count has grown by
    // the next run.
    slot = w->count;
    if (!Js_PushValue(context, w, &name) || !Js_PushValue(context, w, &message)) return 0;
    Js_SetNativeState(context, 0, 1);
    Js_SetNativeState(context, 1, slot);
  } else {
    slot = int32_t(Js_GetNativeState(context, 1));
  }
  ScriptString name = Js_GetArgString(context, w, slot);
  if (name == nullptr) return 0;
  ScriptString message = Js_GetArgString(context, w, slot + 1);
  if (message == nullptr) return 0;
  const int32_t a = Js_StringLength(name);
  const int32_t b = Js_StringLength(message);
  // Two extra characters hold the colon and the space: "TypeError" and "bad" take 9 + 2 + 3 = 14.
  // The separator is written even when a part is empty, so an error without a message reads
  // "Error: ".
  ScriptString text = Js_NewString(nullptr, a + 2 + b);
  if (text == nullptr) return Js_AbortScript(context), 0;
  char* out = Js_StringText(text);
  std::memcpy(out, Js_StringText(name), size_t(a));
  out[a] = ':';
  out[a + 1] = ' ';
  std::memcpy(out + a + 2, Js_StringText(message), size_t(b));
  Js_SetStringLength(text, a + 2 + b);
  Js_ReturnString(context, text);
  return 0;
}

int Js_DefineErrorConstructors(ScriptContext* context, JsObject global) {
  for (const JsConstructorDefinition& d : kErrorConstructors) {
    // The constructors are only registered here; each prototype is made when its constructor is
    // first needed. A failure stops the loop and leaves the earlier ones defined.
    if (!Js_DefineDelayed(context, global, &d.entry)) return 0;
  }
  return 1;
}
