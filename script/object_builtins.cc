// Object and Function built-ins.
#include "script/object_builtins.h"

#include "base/bytes.h"
#include "script/code.h"
#include "script/jsstring.h"
#include "script/number.h"

namespace {

// Implements the native methods that script code reaches through objects and functions, the
// conversion behind calling or constructing Object, and the tables that install them. Plain
// queries such as hasOwnProperty compute a result and return at once. The natives that must run
// another script function are entered twice: the first entry prepares the value stack, marks
// native state 0 and starts the nested call, and the later entry sees the mark and passes on the
// completion value. Atoms and locked objects obtained on the way are released by the native that
// obtained them.
enum : intptr_t {
  kCalling = 1,  // native state 0: the nested call has been started
};

int32_t ObjectToString(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  JsValue value = Js_ObjectValue(context->runtime, self);
  ScriptString text = Js_ValueToString(&value);
  if (text == nullptr) return Js_AbortScript(context), 0;
  Js_ReturnString(context, text);
  return 0;
}

int32_t ObjectValueOf(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  Js_ReturnObject(context, self);
  return 0;
}

// The name of argument 0 as an atom (one reference), or 0 when a conversion
// was started, an error thrown or the script aborted.
StrAtom NameArgument(ScriptContext* context, JsValueStack* w) {
  // A null string leaves nothing to release here, so callers simply return 0 without setting a
  // result.
  ScriptString name = Js_GetArgString(context, w, 0);
  if (name == nullptr) return nullptr;
  StrAtom atom = Js_StringToAtom(name);
  if (atom == nullptr) Js_AbortScript(context);
  return atom;
}

int32_t HasOwnProperty(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  StrAtom name = NameArgument(context, w);
  if (name == nullptr) return 0;
  int result = Js_HasOwnProperty(context, self, name);
  // Gives back the reference NameArgument handed out, once the lookup no longer needs the name.
  Str_AtomAdjustRef(name, -1);
  Js_ReturnBoolean(context, result);
  return 0;
}

int32_t IsPrototypeOf(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  Js_CopyArg(w, 0, &value);
  int result = 0;
  if (value.tag == JS_TAG_OBJECT) {
    ScriptRuntime* runtime = context->runtime;
    // The walk starts at the argument's prototype, not the argument, so o.isPrototypeOf(o) is
    // false. With a chain a -> b -> c, c.isPrototypeOf(a) compares b, then c, and gives true. A
    // non-object argument skips the walk and yields false.
    for (JsObject o = Js_GetPrototype(runtime, value.word); o != 0 && !result;
         o = Js_GetPrototype(runtime, o)) {
      result = o == self;
    }
  }
  Js_ReturnBoolean(context, result);
  return 0;
}

int32_t PropertyIsEnumerable(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  StrAtom name = NameArgument(context, w);
  if (name == nullptr) return 0;
  int result = Js_HasOwnProperty(context, self, name);
  int32_t position = Js_FindPropertyRecord(context->runtime, self, name);
  // Position 0 means there is no property record to read attributes from; the answer of
  // Js_HasOwnProperty then stands unchanged. With a record, either of the two attribute bits turns
  // the result to false.
  if (result && position != 0) {
    uint32_t attributes = Js_PropertyAt(&context->runtime->properties, position)->attributes;
    result = !(attributes & (JS_ATTR_DONT_ENUM | JS_ATTR_DELETED));
  }
  Str_AtomAdjustRef(name, -1);
  Js_ReturnBoolean(context, result);
  return 0;
}

// Body of the function object built by Js_NewFunctionPrototype, so calling that prototype yields
// undefined whatever the arguments.
int32_t ReturnUndefined(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}

int32_t FunctionToString(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  ScriptRuntime* runtime = context->runtime;
  int kind = Js_FunctionKind(runtime, self);
  // A negative kind means self is not a function, as when this method is borrowed by another
  // object.
  if (kind < 0) {
    Js_ErrorNotGeneric(context, self);
    return 0;
  }
  // Kind 4 functions have a native descriptor instead of script code, so their text is assembled
  // below; the other kinds return their source text.
  if (kind != 4) {
    Js_ReturnString(context, Js_CodeSourceText(Js_GetFunctionCode(runtime, self)));
    return 0;
  }
  const JsNativeDescriptor* descriptor = Js_GetNativeDescriptor(runtime, self);
  StrAtom name = descriptor->name;
  const char* prefix = "function ";
  const char* suffix = "() { [native code] }";
  // 9 and 20 are the lengths of prefix and suffix and must change with those literals. For the
  // name "apply" the total is 9 + 5 + 20 = 34, with the name at offset 9 and the suffix at offset
  // 14.
  int32_t n = 9 + Str_AtomLength(name) + 20;
  ScriptString text = Js_NewString(nullptr, n);
  if (text == nullptr) return Js_AbortScript(context), 0;
  char* out = Js_StringText(text);
  Mem_Copy(out, prefix, 9);
  Mem_Copy(out + 9, Str_AtomText(name), Str_AtomLength(name));
  Mem_Copy(out + 9 + Str_AtomLength(name), suffix, 20);
  Js_ReturnString(context, text);
  return 0;
}

// The result of the nested call, once it has ended.
int FinishCall(ScriptContext* context) {
  // On first entry the state is not yet kCalling, so 0 tells the native to go on. After StartCall
  // has set it, the result is forwarded and 1 tells the native to return. Natives must ask this
  // before anything else, or they would start the call again.
  if (Js_GetNativeState(context, 0) != kCalling) return 0;
  JsValue result;
  Js_GetCompletionValue(context, &result);
  Js_SetResult(context, &result);
  return 1;
}

// The function in this and the object for thisArg (argument 0), locked;
// 0 after an error.
JsObject CallTarget(ScriptContext* context, JsObject self, JsValueStack* w, JsObject* out_this) {
  JsValue callee = Js_ObjectValue(context->runtime, self);
  JsObject function = Js_GetCallableObject(&callee);
  if (function == 0) {
    Js_ErrorNotGeneric(context, self);
    return 0;
  }
  JsValue this_arg;
  Js_CopyArg(w, 0, &this_arg);
  if (this_arg.tag == JS_TAG_UNDEFINED || this_arg.tag == JS_TAG_NULL) {
    *out_this = context->environment->global;
    // Matches the lock that comes with the object from Js_ToObject, so callers drop exactly one
    // lock whichever branch ran. They may do so only after a nonzero return, since on failure
    // there is no lock to drop.
    Js_AdjustLock(context->runtime, *out_this, 1);
  } else {
    *out_this = Js_ToObject(context, JS_GEN_YOUNG, &this_arg);
    if (*out_this == 0) return 0;
  }
  return function;
}

void StartCall(ScriptContext* context, JsObject target_this, JsObject function, JsValueStack* w,
               int32_t count) {
  // The mark must be in place before the native returns, because FinishCall relies on it to
  // recognise the second entry. The native sets no result of its own after this.
  Js_SetNativeState(context, 0, kCalling);
  w->pending_count = count;
  w->callee_index = -1;
  Js_CallFunction(context, target_this, function, w);
}

// Object.prototype.toLocaleString: this.toString(), whatever it is.
int32_t ObjectToLocaleString(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  if (FinishCall(context)) return 0;
  JsValue method;
  Js_GetProperty(context, self, context->runtime->names.to_string, &method);
  // Reading the property can stop the script, in which case method must not be used.
  if (Js_ContextIsStopped(context)) return 0;
  JsObject function = Js_GetCallableObject(&method);
  if (function == 0) {
    Js_ErrorNotFunction(context, context->runtime->names.to_string, &method);
    return 0;
  }
  // Drops the caller's own arguments, so toLocaleString(1, 2) still calls toString with none.
  Js_DropValues(w, w->count);
  StartCall(context, self, function, w, 0);
  return 0;
}

int32_t FunctionCall(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  if (FinishCall(context)) return 0;
  JsObject target_this;
  JsObject function = CallTarget(context, self, w, &target_this);
  if (function == 0) return 0;
  // No arguments after thisArg: the function gets none (arguments.length 0).
  if (w->count < 1 && !Js_ResizeArgs(w, 1)) {
    // CallTarget has already locked the object, so this early exit must release it too.
    Js_AdjustLock(context->runtime, target_this, -1);
    return Js_AbortScript(context), 0;
  }
  // Everything above thisArg is passed on: f.call(t, 1, 2) has count 3 and passes 2. The resize
  // above keeps f.call() from passing -1.
  StartCall(context, target_this, function, w, w->count - 1);
  Js_AdjustLock(context->runtime, target_this, -1);  // the callee's frame holds it now
  return 0;
}

int32_t FunctionApply(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  if (FinishCall(context)) return 0;
  ScriptRuntime* runtime = context->runtime;
  JsValue list;
  Js_CopyArg(w, 1, &list);
  // A null or undefined list means a call without arguments; otherwise only an arguments object or
  // an array is accepted.
  int usable = list.tag == JS_TAG_UNDEFINED || list.tag == JS_TAG_NULL;
  if (list.tag == JS_TAG_OBJECT) {
    const JsClassOps* ops = Js_GetClassOps(runtime, list.word);
    usable = Js_IsArgumentsObject(runtime, list.word) ||
             (ops != nullptr && ops->class_number == JS_CLASS_ARRAY);
  }
  // Checked before CallTarget, so no lock is held on this exit.
  if (!usable) {
    Js_ErrorApplyArgument(context);
    return 0;
  }
  JsObject target_this;
  JsObject function = CallTarget(context, self, w, &target_this);
  if (function == 0) return 0;
  int32_t count = 0;
  int ok = 1;
  if (list.tag == JS_TAG_OBJECT) {
    JsValue length;
    Js_GetProperty(context, list.word, runtime->names.length, &length);
    count = Js_ToInt32(&length, context->environment);
    if (count < 0) count = 0;
    // The arguments go above thisArg and the list, which stay put.
    for (int32_t i = 0; ok && i < count; ++i) {
      JsValue element;
      Js_GetIndex(context, list.word, static_cast<uint32_t>(i), &element);
      // The first failed read or push ends the loop and prevents the call. For f.apply(t, [7, 8])
      // the stack becomes t, list, 7, 8, and count 2 covers just the last two.
      ok = !Js_ContextIsStopped(context) && Js_PushValue(context, w, &element);
    }
  }
  if (ok) StartCall(context, target_this, function, w, count);
  // Runs whether or not the call was started, since CallTarget's lock is owed either way.
  Js_AdjustLock(runtime, target_this, -1);
  return 0;
}

}  // namespace

// An object argument comes back as itself and any other value except undefined and null is
// wrapped, even under new, so new Object(5) returns the wrapper and not self. Without a usable
// value, a construct returns self and a plain call makes a new object.
int32_t Js_ObjectFunction(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  Js_CopyArg(w, 0, &value);
  if (value.tag == JS_TAG_OBJECT) {
    Js_ReturnObject(context, value.word);
    return 0;
  }
  if (value.tag != JS_TAG_UNDEFINED && value.tag != JS_TAG_NULL) {
    JsObject wrapper = Js_ToObject(context, JS_GEN_YOUNG, &value);
    if (wrapper == 0) return 0;
    Js_ReturnObject(context, wrapper);
    // The lock is dropped only after the wrapper has been handed over as the result, so it is
    // never left without a holder in between.
    Js_AdjustLock(context->runtime, wrapper, -1);
    return 0;
  }
  if (context->frame.kind == JS_FRAME_CONSTRUCT) {
    Js_ReturnObject(context, self);  // the object the construct made
    return 0;
  }
  JsObject object = Js_NewPlainObject(context, JS_GEN_YOUNG);
  if (object == 0) return 0;
  Js_ReturnObject(context, object);
  Js_AdjustLock(context->runtime, object, -1);
  return 0;
}

// The number after each name is its length and must be kept in step with it, as 8 for "toString".
const JsDefinition js_object_methods[6] = {
    {Js_DefineMethod, "toString", 8, ObjectToString, JS_ATTR_DONT_ENUM, 0},
    {Js_DefineMethod, "toLocaleString", 14, ObjectToLocaleString, JS_ATTR_DONT_ENUM, 0},
    {Js_DefineMethod, "valueOf", 7, ObjectValueOf, JS_ATTR_DONT_ENUM, 0},
    {Js_DefineMethod, "hasOwnProperty", 14, HasOwnProperty, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "isPrototypeOf", 13, IsPrototypeOf, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "propertyIsEnumerable", 20, PropertyIsEnumerable, JS_ATTR_DONT_ENUM, 1},
};

const JsDefinition js_function_methods[3] = {
    {Js_DefineMethod, "toString", 8, FunctionToString, JS_ATTR_DONT_ENUM, 0},
    {Js_DefineMethod, "apply", 5, FunctionApply, JS_ATTR_DONT_ENUM, 2},
    {Js_DefineMethod, "call", 4, FunctionCall, JS_ATTR_DONT_ENUM, 1},
};

int Js_DefineObjectMethods(ScriptContext* context, JsObject object) {
  // The count must equal the size of the table; a method added there is not installed until both
  // numbers grow.
  return Js_DefineTable(context, object, js_object_methods, 6);
}

int Js_DefineFunctionMethods(ScriptContext* context, JsObject object) {
  return Js_DefineTable(context, object, js_function_methods, 3);
}

// Returns 0 if the function cannot be created. The environment's prototypes[0] must be filled in
// beforehand, because the new object is linked to it here.
JsObject Js_NewFunctionPrototype(ScriptContext* context) {
  JsObject prototype = Js_NewNativeFunction(context, JS_GEN_OLD, ReturnUndefined, 0, nullptr,
                                            nullptr, nullptr, nullptr, "prototype");
  if (prototype == 0) return 0;
  Js_SetPrototype(context->runtime, prototype, context->environment->prototypes[0]);
  return prototype;
}
