// Script values: copy and release, and the conversions to boolean, text,
// names and objects.
#include "script/value.h"

#include "base/bytes.h"
#include "script/jsstring.h"
#include "script/numtext.h"
#include "script/opcodes.h"
#include "script/runtime.h"

// Takes a reference for strings and atoms, then copies the whole value. The target is overwritten
// without being released, so it must not hold a counted value. A refused copy still leaves it
// valid, as undefined, and returns 0.
int Js_CopyCountedValue(const JsValue* src, JsValue* dst) {
  if (src->tag == JS_TAG_STRING) {
    Js_RetainString(src->string);
  } else if (src->tag == JS_TAG_NAME) {
    Str_AtomAddRef(src->atom);
  } else if (src->tag > JS_TAG_BOOLEAN && src->tag != JS_TAG_OBJECT && src->tag != JS_TAG_DELAY &&
             src->tag != JS_TAG_NATIVE_TEXT) {
    *dst = Js_Undefined();  // views, code, descriptors and unknown tags are never shared
    return 0;
  }
  *dst = *src;  // numbers, undefined, null, booleans, objects, delay values
  return 1;
}

// Only strings and atoms are counted here; an object's lock is not dropped. Resetting the value to
// undefined makes a second release of the same value do nothing.
void Js_ReleaseCountedValue(JsValue* value) {
  if (value->tag == JS_TAG_STRING) {
    Js_AddStringRef(value->string, -1);
  } else if (value->tag == JS_TAG_NAME) {
    Str_AtomAdjustRef(value->atom, -1);
  } else {
    return;
  }
  *value = Js_Undefined();
}

// Hands the string over without a holder: a new string's count goes from 1 to 0, and the first
// copy of the value raises it to 1 again. Whoever keeps the value must copy it, set the count, or
// free it with Js_DropUnownedString.
void Js_MakeStringValue(JsValue* value, ScriptString string) {
  value->tag = JS_TAG_STRING;
  value->word = Js_StringLength(string);
  value->string = string;
  // The count is the first word of the string's block. It is lowered directly because going
  // through Js_AddStringRef would free the string on reaching 0.
  --*static_cast<int32_t*>(*string);
}

// Frees a string value that nobody took a reference to. With a count of 1 or more it leaves the
// value alone and returns 0.
int Js_DropUnownedString(JsValue* value) {
  if (value->tag != JS_TAG_STRING || Js_GetStringRefCount(value->string) > 0) return 0;
  Mem_FreeBuffer(value->string);
  *value = Js_Undefined();
  return 1;
}

// Returns the object's own handle, without an added lock, if its class has a call operation. 0
// covers non-objects, an empty handle and classes that can't be called.
JsObject Js_GetCallableObject(const JsValue* value) {
  if (value->tag != JS_TAG_OBJECT || value->word == 0) return 0;
  const JsClassOps* ops = Js_ObjectRecord(value->runtime, value->word)->ops;
  return ops != nullptr && ops->call != nullptr ? value->word : 0;
}

int Js_ToBoolean(const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_OBJECT:
      return 1;
    case JS_TAG_DOUBLE:
      return value->number != 0.0;  // a NaN stored as a double is true
    case JS_TAG_INT:
    case JS_TAG_BOOLEAN:
      return value->word != 0;
    case JS_TAG_STRING:
    case JS_TAG_STRING_VIEW:
      // The word of a string value is its length, so the text need not be read; "0" has length 1
      // and is true.
      return value->word >= 1;
    default:
      return 0;
  }
}

namespace {

// With a null `out` nothing is copied and the length is still returned, which lets the same code
// measure and write. No terminating NUL is added.
int32_t PutText(char* out, const char* text, int32_t n) {
  if (out != nullptr) Mem_Copy(out, text, n);
  return n;
}

int32_t PutCText(char* out, const char* text) {
  return PutText(out, text, Str_Length(text));
}

// "[object " + at most `limit` bytes of the class name + "]".
int32_t PutObjectText(char* out, const JsValue* value, int32_t limit) {
  const char* name = Js_ClassName(value->runtime, value->word);
  int32_t n = Str_Length(name);
  if (n > limit) n = limit;
  int32_t length = PutText(out, "[object ", 8);
  // Null must stay null while measuring: adding the length to it would give a pointer that PutText
  // takes for a real buffer.
  length += PutText(out != nullptr ? out + length : nullptr, name, n);
  length += PutText(out != nullptr ? out + length : nullptr, "]", 1);
  return length;
}

}  // namespace

// Writes the value's text without a NUL and returns its length, or only measures if `out` is null.
// Both passes give the same length except for doubles, which measure as 64, so a caller must use
// the length returned by the writing pass.
int32_t Js_ValueTextInto(char* out, const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_NAN:
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_NEG_ZERO:
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL:
    case JS_TAG_DELAY:
    case JS_TAG_NATIVE_TEXT:
    case JS_TAG_CODE:
      // These tags are used directly as opcode numbers, so their values have to stay in step with
      // the names in the opcode list.
      return PutCText(out, Js_OpcodeName(static_cast<int>(value->tag)));
    case JS_TAG_DOUBLE: {
      // An upper bound, the size of the local buffer below, spares formatting the number twice.
      if (out == nullptr) return 64;
      char buffer[64];
      return PutText(out, buffer, Js_NumberToText(value->number, 10, buffer));
    }
    case JS_TAG_INT:
      return Num_FormatInt(out, value->word);
    case JS_TAG_BOOLEAN:
      return PutCText(out, value->word ? "true" : "false");
    case JS_TAG_STRING:
    case JS_TAG_STRING_VIEW:
      return Js_StringTextInto(out, value->string);
    case JS_TAG_OBJECT:
      return PutObjectText(out, value, INT32_MAX);
    case JS_TAG_NAME:
      return PutText(out, Str_AtomText(value->atom), Str_AtomLength(value->atom));
    default:
      return PutCText(out, "[unknown type]");
  }
}

// Returns a new string with one reference for the caller, or null when memory runs out. A string
// source is copied, not shared.
ScriptString Js_ValueToString(const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block the allocation moves
  const JsValue* value = &copy;
  // Measured first and made at its size: a block grown by steps and shrunk
  // again would take and give back heap pages at every conversion.
  constexpr int32_t kShortText = 96;
  const int32_t measured = Js_ValueTextInto(nullptr, value);
  // Short texts are built on the stack first; doubles always come this way, since they measure 64.
  // Strings are kept out whatever their length and are copied straight from block to block below.
  if (measured <= kShortText && !Js_IsString(value)) {
    char text[kShortText];
    return Js_NewString(text, Js_ValueTextInto(text, value));
  }
  ScriptString string = Js_NewString(nullptr, measured);
  if (string == nullptr) return nullptr;
  char* text = Js_StringText(string);  // the source's text is read after the allocation
  const int32_t written = Js_ValueTextInto(text, value);
  if (written < measured) Js_SetStringLength(string, written);
  return string;
}

int Js_ValueToStringValue(ScriptContext* context, const JsValue* value, JsValue* out) {
  ScriptString string = Js_ValueToString(value);
  if (string == nullptr) {
    *out = Js_Undefined();
    // Running out of memory ends the script here; it is not thrown as an error the script could
    // catch.
    Js_AbortScript(context);
    return 0;
  }
  // Unlike Js_MakeStringValue, this leaves the new string's reference with `out`, so the caller
  // must release it.
  out->tag = JS_TAG_STRING;
  out->word = Js_StringLength(string);
  out->string = string;
  return 1;
}

// The returned atom carries a reference that the caller must drop, also when the value was a name
// already.
StrAtom Js_ValueToAtom(const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_NAME:
      return Str_AtomAddRef(value->atom);
    case JS_TAG_STRING:
    case JS_TAG_STRING_VIEW:
      return Js_StringToAtom(value->string);
    case JS_TAG_OBJECT: {
      char buffer[96];
      // The class name is cut at 50 bytes, so the text takes at most 8 + 50 + 1 = 59 of the 96
      // bytes. Js_ValueTextInto sets no such limit and could overrun the buffer.
      return Str_AtomFromBytes(buffer, PutObjectText(buffer, value, 50));
    }
    case JS_TAG_NATIVE:
    case JS_TAG_LOCAL:
      return Str_AtomFromCStr("[xxxxx]");  // internal values have no name text
    default: {
      if (value->tag > JS_TAG_NAME) return Str_AtomFromCStr("[xxxxx]");
      char buffer[96];
      return Str_AtomFromBytes(buffer, Js_ValueTextInto(buffer, value));
    }
  }
}

StrAtom Js_StringToAtom(ScriptString string) {
  // An allocation may move the string's block, so it stays locked until the atom has been made
  // from its text.
  const char* text = Js_LockStringText(string);  // interning allocates
  StrAtom atom = Str_AtomFromBytes(text, Js_StringLength(string));
  Mem_UnlockBuffer(string);
  return atom;
}

StrAtom Js_UIntToAtom(uint32_t n) {
  // The largest value, 4294967295, needs ten digits.
  char digits[12];
  return Str_AtomFromBytes(digits, Num_FormatUInt(digits, n));
}

const char* Js_TypeOfText(const JsValue* value) {
  if (Js_IsNumber(value)) return "number";
  switch (value->tag) {
    case JS_TAG_BOOLEAN:
      return "boolean";
    case JS_TAG_STRING:
      return "string";
    case JS_TAG_NULL:
      return "object";
    case JS_TAG_OBJECT: {
      const JsClassOps* ops = Js_ObjectRecord(value->runtime, value->word)->ops;
      // The class decides first, which is how functions come to read "function"; without a type_of
      // operation the answer is "object".
      return ops != nullptr && ops->type_of != nullptr ? ops->type_of(value->runtime, value->word)
                                                       : "object";
    }
    default:
      return "undefined";
  }
}

// A nonzero result is locked for the caller, who must unlock it, even when the source was an
// object already. 0 means that an error was thrown or the script aborted, so callers should stop
// and leave the context's state as it is.
JsObject Js_ToObject(ScriptContext* context, int generation, const JsValue* source) {
  const JsValue copy = *source;  // the source may sit in a block an allocation moves
  const JsValue* value = &copy;
  ScriptRuntime* runtime = context->runtime;
  int class_number;
  if (Js_IsNumber(value)) {
    class_number = JS_CLASS_NUMBER;
  } else if (value->tag == JS_TAG_BOOLEAN) {
    class_number = JS_CLASS_BOOLEAN;
  } else if (value->tag == JS_TAG_STRING) {
    class_number = JS_CLASS_STRING;
  } else if (value->tag == JS_TAG_OBJECT) {
    Js_AdjustLock(runtime, value->word, 1);
    return value->word;
  } else if (value->tag == JS_TAG_UNDEFINED || value->tag == JS_TAG_NULL) {
    Js_ThrowErrorMessage(context, JS_TYPE_ERROR, "fail to convert %s to object",
                         reinterpret_cast<intptr_t>(Js_TypeOfText(value)));
    return 0;
  } else {
    Js_AbortScript(context);
    return 0;
  }
  JsWrapFn wrap = runtime->builtins[class_number].wrap;
  if (wrap == nullptr) {  // the class is not registered in this runtime
    Js_AbortScript(context);
    return 0;
  }
  JsObject object = wrap(context, generation, value);
  // A wrap function that fails without throwing, for example for lack of memory, would otherwise
  // return 0 with the script still running as normal.
  if (object == 0 && context->state != JS_STATE_THROWING) Js_AbortScript(context);
  return object;
}

// Follows the measuring rule of Js_ValueTextInto. The order of the range checks matters:
// instructions have to be sorted out by number before the remaining ones are read as values, whose
// tags share the same numbering.
int32_t Js_TokenText(char* out, const JsValue* instruction) {
  uint32_t kind = instruction->tag;
  if (kind >= JSOP_K_BREAK && kind <= JSOP_BITNOT) {
    return PutCText(out, Js_OpcodeName(static_cast<int>(kind)));
  }
  // These instructions have no spelling in the source, although Js_OpcodeName has names for them,
  // such as "+<2>" for JSOP_ADD.
  if (kind >= JSOP_ADD && kind <= JSOP_INIT_PROP) return 0;
  if (kind == JSOP_DOTID || kind == JSOP_ID || kind == JSOP_LEFTID) {
    if (instruction->atom == nullptr) return 0;
    return PutText(out, Str_AtomText(instruction->atom), Str_AtomLength(instruction->atom));
  }
  return Js_ValueTextInto(out, instruction);
}

const char* Js_OpcodeName(int kind) {
  // The macro drops each entry's number and keeps its text, so position alone links the two: the
  // list must run from 0 without gaps, and the bound of 114 below must follow its last entry.
  static const char* const kNames[] = {
#define JS_OPCODE_TEXT(number, name, text) text,
      JS_OPCODE_LIST(JS_OPCODE_TEXT)
#undef JS_OPCODE_TEXT
  };
  return kind >= 0 && kind <= 114 ? kNames[kind] : "";
}
