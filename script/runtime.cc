// Stopping a script: aborts, thrown objects and the engine's error messages.
#include "script/runtime.h"

#include "base/bytes.h"
#include "script/jsstring.h"

int Js_AbortScript(ScriptContext* context) {
  context->state = JS_STATE_ABORTED;
  return JS_STATE_ABORTED;
}

namespace {

void ClearCompletion(ScriptContext* context) {
  JsValue* completion = &context->completion;
  if (completion->tag == JS_TAG_OBJECT) {
    Js_AdjustLock(context->runtime, completion->word, -1);
  } else {
    Js_ReleaseValue(completion);
  }
  *completion = Js_Undefined();
}

const char* const kErrorNames[] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                   "SyntaxError", "TypeError", "URIError"};

// A new error object of the type, locked; 0 after aborting the script.
JsObject NewError(ScriptContext* context, int type) {
  JsObject error = Js_NewPlainObject(context, JS_GEN_YOUNG);
  if (error == 0) return 0;
  const char* name = kErrorNames[type >= 0 && type <= JS_URI_ERROR ? type : 0];
  Js_DefineStringProperty(context, error, "name", 4, name, Str_Length(name), JS_ATTR_DONT_ENUM);
  return error;
}

}  // namespace

void Js_ThrowObject(ScriptContext* context, JsObject object) {
  if (context->state == JS_STATE_THROWING || context->state == JS_STATE_ABORTED) return;
  ClearCompletion(context);
  context->state = JS_STATE_THROWING;
  context->completion = Js_ObjectValue(context->runtime, object);
  Js_AdjustLock(context->runtime, object, 1);
}

int32_t Js_FormatMessage(char* out, int32_t capacity, const char* format, intptr_t argument) {
  int32_t length = 0;
  auto put = [&](const char* bytes, int32_t n) {
    if (out != nullptr && length + n < capacity) Mem_Copy(out + length, bytes, n);
    length += n;
  };
  int filled = 0;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      put(p, 1);
      continue;
    }
    char directive = *++p;
    if (directive == 0) break;
    if (directive == '%') {
      put("%", 1);
      continue;
    }
    if (directive != 'd' && directive != 's' && directive != 'F') continue;  // dropped
    if (filled) break;  // only the first directive is filled
    filled = 1;
    if (directive == 'd') {
      char digits[12];
      put(digits, Num_FormatInt(digits, static_cast<int32_t>(argument)));
    } else if (directive == 's') {
      const char* text = reinterpret_cast<const char*>(argument);
      if (text != nullptr) put(text, Str_Length(text));
    } else if (argument != 0) {
      StrAtom atom = reinterpret_cast<StrAtom>(argument);
      put(Str_AtomText(atom), Str_AtomLength(atom));
    }
  }
  if (out == nullptr) return length;
  if (length + 1 > capacity) return 0;
  out[length] = 0;
  return length;
}

void Js_ThrowError(ScriptContext* context, int type) {
  JsObject error = NewError(context, type);
  if (error == 0) return;
  Js_ThrowObject(context, error);
  Js_AdjustLock(context->runtime, error, -1);
}

void Js_ThrowErrorMessage(ScriptContext* context, int type, const char* format, intptr_t argument) {
  JsObject error = NewError(context, type);
  if (error == 0) return;
  int32_t length = Js_FormatMessage(nullptr, 0, format, argument);
  ScriptString message = Js_NewString(nullptr, length);
  if (message != nullptr) {  // without memory the error goes without its message
    Js_FormatMessage(Js_StringText(message), length + 1, format, argument);
    JsValue value;
    Js_MakeStringValue(&value, message);
    Js_DefaultPut(context, error, context->runtime->names.message, &value, JS_ATTR_DONT_DELETE);
    Js_DropUnownedString(&value);
  }
  Js_ThrowObject(context, error);
  Js_AdjustLock(context->runtime, error, -1);
}
