// The global object and the global functions.
#include "script/global.h"

#include "script/array.h"
#include "script/boolean_math.h"
#include "script/number_builtins.h"

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "base/strings.h"
#include "script/codegen.h"
#include "script/date_builtins.h"
#include "script/errors.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/lexer.h"
#include "script/number.h"
#include "script/numtext.h"
#include "script/object_builtins.h"
#include "script/regexp_builtins.h"
#include "script/string_builtins.h"

namespace {

// Text building: a new string, appended to, then handed out.
struct Text {
  ScriptString string;
  ScriptStringBuilder builder;
  // Sticky: once an append fails this stays 0, so a native can go on writing and leave the failure
  // to ReturnText.
  int ok;
};

// On 0 the script is already aborted and there is no string or builder to close, so the caller
// just returns.
int OpenText(ScriptContext* context, Text* t) {
  t->string = Js_NewString(nullptr, 0);
  t->ok = t->string != nullptr;
  if (!t->ok) return Js_AbortScript(context), 0;
  Js_BuilderOpen(t->string, &t->builder);
  return 1;
}

// Does nothing after an earlier failure, which is why the loops below don't test each write.
void Put(Text* t, const void* bytes, int32_t n) {
  if (t->ok) t->ok = Js_BuilderAppendBytes(t->string, &t->builder, bytes, n);
}

// Takes the low eight bits of the value and writes them with upper-case digits: 0x2F gives "%2F".
void PutHex(Text* t, int byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  char out[3] = {'%', kDigits[(byte >> 4) & 15], kDigits[byte & 15]};
  Put(t, out, 3);
}

// Hands the text out as the native's result; 0 in all cases.
int32_t ReturnText(ScriptContext* context, Text* t) {
  // The builder is closed before the string is either handed out or dropped, on the failure path
  // too.
  Js_BuilderClose(t->string, &t->builder);
  if (!t->ok) {
    Js_AddStringRef(t->string, -1);
    return Js_AbortScript(context), 0;
  }
  // No reference is dropped on this path: the one OpenText obtained goes out with the result.
  Js_ReturnString(context, t->string);
  return 0;
}

// The way out for output that is no longer wanted, used when a URI function finds malformed input.
void DropText(Text* t) {
  Js_BuilderClose(t->string, &t->builder);
  Js_AddStringRef(t->string, -1);
}

// OR with 0x20 folds upper-case letters onto lower case, so 'F' (0x46) becomes 'f' (0x66) and
// gives 15. Any other character gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Reads two digits as one byte: "2F" gives 2 * 16 + 15 = 47. With fewer than two characters left
// the answer is -1, so callers may pass the position just after a '%' that ends the text.
int HexByteAt(const char* p, const char* end) {
  if (end - p < 2) return -1;
  int a = HexDigit(p[0]);
  int b = HexDigit(p[1]);
  return a < 0 || b < 0 ? -1 : a * 16 + b;
}

// A string argument's text, locked while the native reads it.
struct ArgText {
  ScriptString string;
  const char* text;
  int32_t length;
};

// A missing argument reads as the text "undefined". On 0 nothing is locked, so CloseArgText must
// not follow.
int OpenArgText(ScriptContext* context, JsValueStack* w, ArgText* a) {
  a->string = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (a->string == nullptr) return 0;
  a->text = Js_LockStringText(a->string);
  a->length = Js_StringLength(a->string);
  return 1;
}

// Undoes the lock and nothing else. No reference is dropped, just as ParseFloat drops none for a
// string it gets the same way.
void CloseArgText(ArgText* a) {
  Mem_UnlockBuffer(a->string);
}

// The argument text and a new output text; 0 when the native must return.
int OpenTexts(ScriptContext* context, JsValueStack* w, ArgText* a, Text* t) {
  if (!OpenArgText(context, w, a)) return 0;
  if (OpenText(context, t)) return 1;
  // The argument is already locked here; unlocking it means that a 0 leaves nothing for the caller
  // to close.
  CloseArgText(a);
  return 0;
}

// Entered twice for source text. The first entry compiles the text, starts a frame for it and
// returns without a result; the second finds native state 1 and hands out the completion value of
// the code that ran.
int32_t Eval(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  if (Js_GetNativeState(context, 0) == 1) {
    JsValue result;
    Js_GetCompletionValue(context, &result);
    Js_SetResult(context, &result);
    return 0;
  }
  JsValue argument;
  Js_CopyArg(w, 0, &argument);
  if (w->count < 1) argument = Js_Undefined();
  // Anything but a string is its own result, so eval(5) gives 5 and eval() gives undefined.
  if (argument.tag != JS_TAG_STRING) {
    Js_SetResult(context, &argument);
    return 0;
  }
  ScriptString source = argument.string;
  const char* text = Js_LockStringText(source);
  // The text pointer is used under the lock, which lasts just as long as the compilation.
  MemHandle code = Js_CompileSource(context, text, Js_StringLength(source), 1, JS_CODE_EVAL);
  Mem_UnlockBuffer(source);
  if (code == nullptr) return 0;  // a SyntaxError is pending, or the script was aborted
  // Marks this call as started, so that the next entry takes the branch at the top instead of
  // compiling the source again.
  Js_SetNativeState(context, 0, 1);
  Js_StartEvalCall(context, code);
  Js_AdjustCodeRef(code, -1);  // the frame holds it
  return 0;
}

// The text argument is converted before the radix, and the scan starts after both conversions have
// succeeded.
int32_t ParseInt(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ScriptString string = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (string == nullptr) return 0;
  JsValue radix_value;
  const JsValue zero = Js_Int(0);
  if (!Js_GetArgNumberOr(context, w, 1, &zero, &radix_value)) return 0;
  int32_t radix = Js_ToInt32(&radix_value, context->environment);
  // Unlike the string fetched above, this one carries a reference of its own, dropped after the
  // scan.
  string = Js_ArgToNewString(w, 0);  // the slot may have moved on conversion
  if (string == nullptr) return Js_AbortScript(context), 0;
  // The result when the radix is out of range: 1 or 37 gives NaN without scanning the text.
  JsValue out = Js_Tagged(JS_TAG_NAN);
  // Radix 0, which is also what a missing argument gives, is passed on for the scanner to settle.
  if (radix == 0 || (radix >= 2 && radix <= 36)) {
    const char* end = nullptr;
    int32_t remaining = 0;
    // Where the scan stopped is not looked at, so text after the number is no error.
    Js_ScanInteger(Js_StringText(string), Js_StringLength(string), radix, context->environment,
                   &end, &remaining, &out);
  }
  Js_AddStringRef(string, -1);
  Js_SetResult(context, &out);
  return 0;
}

// With no second argument to convert, the string can be read straight from its slot, without the
// fresh copy ParseInt takes.
int32_t ParseFloat(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ScriptString string = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (string == nullptr) return 0;
  JsValue out;
  const char* end = nullptr;
  int32_t remaining = 0;
  Js_ScanDecimal(Js_StringText(string), Js_StringLength(string), context->environment, &end,
                 &remaining, &out);
  Js_SetResult(context, &out);
  return 0;
}

int32_t IsNaN(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // The default for a missing argument, so isNaN() is true.
  const JsValue nan = Js_Tagged(JS_TAG_NAN);
  JsValue n;
  if (!Js_GetArgNumberOr(context, w, 0, &nan, &n)) return 0;
  Js_ReturnBoolean(context, n.tag == JS_TAG_NAN);
  return 0;
}

int32_t IsFinite(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // The same default makes isFinite() false.
  const JsValue nan = Js_Tagged(JS_TAG_NAN);
  JsValue n;
  if (!Js_GetArgNumberOr(context, w, 0, &nan, &n)) return 0;
  Js_ReturnBoolean(
      context, n.tag != JS_TAG_NAN && n.tag != JS_TAG_POS_INFINITY && n.tag != JS_TAG_NEG_INFINITY);
  return 0;
}

// Bytes compare as unsigned values. A zero byte is not found in any set, because the terminator
// ends the loop first.
int Contains(const char* set, int c) {
  for (; *set != 0; ++set) {
    if (static_cast<uint8_t>(*set) == c) return 1;
  }
  return 0;
}

// The 0x20 fold adds no false matches: bytes from 0x80 up keep their high bit and stay above 'z'.
int IsAsciiAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

int32_t Escape(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ArgText a;
  Text t;
  if (!OpenTexts(context, w, &a, &t)) return 0;
  const char* p = a.text;
  const char* end = a.text + a.length;
  while (p < end) {
    uint8_t c = static_cast<uint8_t>(*p);
    // The step is a whole character of the context's charset, so a multi-byte character is
    // converted as one and not byte by byte.
    int32_t n = Js_SourceCharLength(p, static_cast<int32_t>(end - p), context->charset);
    if (c < 0x80 && (IsAsciiAlnum(c) || Contains("@*_+-./", c))) {
      Put(&t, p, 1);
    } else {
      // A character beyond the basic plane gives both its code units.
      uint16_t units[2];
      // Works on UTF-16 code units, not on bytes: U+00E9 gives "%E9", U+4E2D gives "%u4E2D", and
      // U+1F600 gives "%uD83D%uDE00".
      const int32_t k = Js_CharToUnits(p, n, context->charset, units);
      for (int32_t i = 0; i < k; ++i) {
        const int32_t code = units[i];
        if (code < 256) {
          PutHex(&t, code);
          continue;
        }
        Put(&t, "%u", 2);
        static const char kDigits[] = "0123456789ABCDEF";
        char digits[4] = {kDigits[(code >> 12) & 15], kDigits[(code >> 8) & 15],
                          kDigits[(code >> 4) & 15], kDigits[code & 15]};
        Put(&t, digits, 4);
      }
    }
    p += n;
  }
  // The lock has to last until here, since p and end point into the argument's text.
  CloseArgText(&a);
  return ReturnText(context, &t);
}

// Tries the six-character form, then the three-character form, and copies what fits neither.
// Malformed escapes are therefore kept as text and raise no error, unlike in Decode.
int32_t Unescape(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ArgText a;
  Text t;
  if (!OpenTexts(context, w, &a, &t)) return 0;
  const char* p = a.text;
  const char* end = a.text + a.length;
  while (p < end) {
    int32_t code = -1;
    int32_t used = 0;
    if (*p == '%' && end - p >= 6 && p[1] == 'u') {
      int hi = HexByteAt(p + 2, end);
      int lo = HexByteAt(p + 4, end);
      // "%u4E2D" gives 0x4E * 256 + 0x2D = 20013, and six characters are consumed.
      if (hi >= 0 && lo >= 0) code = hi * 256 + lo, used = 6;
    }
    // Also reached when the "%u" form failed. Since 'u' is no hex digit, such an escape fails here
    // too and its '%' is copied.
    if (code < 0 && *p == '%') {
      int b = HexByteAt(p + 1, end);
      if (b >= 0) code = b, used = 3;
    }
    // A high surrogate is held back to see whether another "%u" escape follows; twelve characters
    // must be left for both.
    if (code >= 0xD800 && code < 0xDC00 && used == 6 && end - p >= 12 && p[6] == '%' &&
        p[7] == 'u') {
      // Two escapes of a surrogate pair are the one character they stand for.
      const int hi = HexByteAt(p + 8, end), lo = HexByteAt(p + 10, end);
      const int low = hi * 256 + lo;
      // The digit checks reject a low half computed from a -1. If the second escape is no low
      // surrogate, the first is converted alone below and the second is read on the next turn.
      if (hi >= 0 && lo >= 0 && low >= 0xDC00 && low < 0xE000) {
        char bytes[16];
        Put(&t, bytes, Js_PairToCharset(uint32_t(code), uint32_t(low), context->charset, bytes));
        p += 12;
        continue;
      }
    }
    if (code >= 0) {
      char bytes[8];
      // The number is a code unit, not a raw byte: "%E9" is U+00E9 written in whatever form the
      // context's charset gives it.
      Put(&t, bytes, Js_Ucs2ToCharset(static_cast<uint32_t>(code), context->charset, bytes));
      p += used;
    } else {
      // For a malformed escape this copies the '%' by itself; the characters after it are then
      // examined in their turn.
      int32_t n = Js_SourceCharLength(p, static_cast<int32_t>(end - p), context->charset);
      Put(&t, p, n);
      p += n;
    }
  }
  CloseArgText(&a);
  return ReturnText(context, &t);
}

// The end of a URI function: the text as its result, or a URIError (with
// the sequence message for decoding) when the input was malformed.
int32_t EndUri(ScriptContext* context, ArgText* a, Text* t, int bad, int decoding) {
  // Unlocked before the outcome is looked at, so that the result and both error paths leave the
  // argument released.
  CloseArgText(a);
  if (!bad) return ReturnText(context, t);
  DropText(t);
  if (decoding) {
    Js_ErrorUriSequence(context);
  } else {
    Js_ThrowError(context, JS_URI_ERROR);
  }
  return 0;
}

// Letters, digits and the characters of `unreserved` pass as they are; any other character becomes
// the escapes of its UTF-8 bytes, so U+00E9 gives "%C3%A9". The first character that can't be
// converted ends the loop and turns the result into a URIError.
int32_t Encode(ScriptContext* context, JsValueStack* w, const char* unreserved) {
  ArgText a;
  Text t;
  if (!OpenTexts(context, w, &a, &t)) return 0;
  const char* p = a.text;
  const char* end = a.text + a.length;
  int bad = 0;
  while (p < end && !bad) {
    uint8_t c = static_cast<uint8_t>(*p);
    int32_t n = Js_SourceCharLength(p, static_cast<int32_t>(end - p), context->charset);
    if (c < 0x80 && (IsAsciiAlnum(c) || Contains(unreserved, c))) {
      Put(&t, p, 1);
    } else {
      uint8_t utf8[16];
      int32_t m = -1;
      if (context->charset == CS_UTF8) {
        // Only a whole, valid character passes.
        const auto* bytes = reinterpret_cast<const uint8_t*>(p);
        // The two length functions must agree. When they don't, m stays -1 and the input counts as
        // malformed.
        if (Cs_CharLength(bytes, static_cast<int32_t>(end - p), CS_UTF8) == n && n <= 16) {
          Mem_Copy(utf8, p, n);
          m = n;
        }
      } else {
        CsText source{reinterpret_cast<const uint8_t*>(p), n};
        m = Cs_Convert(utf8, &source, CS_UTF8, context->charset);
      }
      if (m <= 0 || m > 16) {
        bad = 1;
      } else {
        for (int32_t i = 0; i < m; ++i) PutHex(&t, utf8[i]);
      }
    }
    p += n;
  }
  return EndUri(context, &a, &t, bad, 0);
}

// Keeps the delimiters of a whole URI: '/' passes here but becomes "%2F" in EncodeUriComponent.
// '%' is in neither set, so text that is already escaped is escaped again, "%20" to "%2520".
int32_t EncodeUri(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Encode(context, w, ";/?:@&=+$,-_.!~*'()#");
}

int32_t EncodeUriComponent(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Encode(context, w, "-_.!~*'()");
}

// Gathers the escapes of one UTF-8 sequence, then converts them together to the context's charset.
// A bad digit, a bad lead byte or a missing continuation ends in a URIError, and the output so far
// is dropped.
int32_t Decode(ScriptContext* context, JsValueStack* w, const char* reserved) {
  ArgText a;
  Text t;
  if (!OpenTexts(context, w, &a, &t)) return 0;
  const char* p = a.text;
  const char* end = a.text + a.length;
  int bad = 0;
  while (p < end && !bad) {
    if (*p != '%') {
      Put(&t, p, 1);
      ++p;
      continue;
    }
    int b = HexByteAt(p + 1, end);
    if (b < 0) {
      bad = 1;
      break;
    }
    uint8_t bytes[4] = {static_cast<uint8_t>(b), 0, 0, 0};
    // The lead byte's high bits give the sequence length: 0xE4 & 0xF0 is 0xE0, so "%E4%B8%AD" is
    // read as three bytes. A continuation byte in first place (0x80 to 0xBF) and anything from
    // 0xF8 up give 0.
    int32_t count = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (count == 0) {
      bad = 1;
      break;
    }
    // Kept so that a reserved character can be copied as it was written, with the case of its
    // digits.
    const char* escape = p;
    p += 3;
    for (int32_t i = 1; i < count && !bad; ++i) {
      // Each continuation byte needs an escape of its own, with 10 as its top two bits; a plain
      // character in between is an error.
      int next = p < end && *p == '%' ? HexByteAt(p + 1, end) : -1;
      if (next < 0 || (next & 0xC0) != 0x80) {
        bad = 1;
      } else {
        bytes[i] = static_cast<uint8_t>(next);
        p += 3;
      }
    }
    if (bad) break;
    // Reserved characters stay escaped, so decodeURI leaves "%2F" alone and the text still splits
    // at the same places. The sets hold ASCII characters, hence the test for one-byte sequences.
    if (count == 1 && Contains(reserved, b)) {
      Put(&t, escape, 3);
      continue;
    }
    uint8_t out[16];
    CsText source{bytes, count};
    int32_t m = Cs_Convert(out, &source, context->charset, CS_UTF8);
    if (m <= 0 || m > 16) {
      // A well-formed sequence for which the conversion gives no usable result becomes a question
      // mark, not a URIError.
      Put(&t, "?", 1);
    } else {
      Put(&t, out, m);
    }
  }
  return EndUri(context, &a, &t, bad, 1);
}

int32_t DecodeUri(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Decode(context, w, ";/?:@&=+$,#");
}

int32_t DecodeUriComponent(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Decode(context, w, "");
}

constexpr uint32_t kProfile1 = JS_ATTR_PROFILE_1;

// Each entry gives the name, its length, the native, the attributes and the declared parameter
// count. The length is written by hand and must be changed along with the name.
const JsDefinition kGlobalFunctions[] = {
    {Js_DefineMethod, "eval", 4, Eval, JS_ATTR_DONT_ENUM | kProfile1, 1},
    {Js_DefineMethod, "parseInt", 8, ParseInt, JS_ATTR_DONT_ENUM, 2},
    {Js_DefineMethod, "parseFloat", 10, ParseFloat, JS_ATTR_DONT_ENUM | kProfile1, 1},
    {Js_DefineMethod, "isNaN", 5, IsNaN, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "isFinite", 8, IsFinite, JS_ATTR_DONT_ENUM | kProfile1, 1},
    {Js_DefineMethod, "escape", 6, Escape, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "unescape", 8, Unescape, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "encodeURI", 9, EncodeUri, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "encodeURIComponent", 18, EncodeUriComponent, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "decodeURI", 9, DecodeUri, JS_ATTR_DONT_ENUM, 1},
    {Js_DefineMethod, "decodeURIComponent", 18, DecodeUriComponent, JS_ATTR_DONT_ENUM, 1},
};

// The prototypes of Object and Function are the environment's slots 0 and 1.
JsObject ObjectPrototype(ScriptContext* context, int) {
  JsObject p = context->environment->prototypes[0];
  // The caller receives a lock of its own, separate from the creation lock that BuildGlobal
  // releases.
  Js_AdjustLock(context->runtime, p, 1);
  return p;
}

// Reads slot 1, so BuildGlobal fills that slot before it defines the constructors.
JsObject FunctionPrototype(ScriptContext* context, int) {
  JsObject p = context->environment->prototypes[1];
  Js_AdjustLock(context->runtime, p, 1);
  return p;
}

const JsGlobalDefinition kObjectConstructor = {
    "Object", 6, Js_ObjectFunction, JS_ATTR_DONT_ENUM, 1, nullptr, ObjectPrototype};
const JsGlobalDefinition kFunctionConstructor = {
    "Function", 8, Js_FunctionConstructor, JS_ATTR_DONT_ENUM, 1, nullptr, FunctionPrototype};

int DefineValue(ScriptContext* context, JsObject global, const char* name, const JsValue& value,
                uint32_t attributes) {
  return Js_DefineProperty(context, global, name, Str_Length(name), &value, attributes);
}

// The order matters: the prototypes come first, then the constructors that refer to them, then the
// methods, values and functions. A 0 leaves the global half built, and Js_InitGlobalObject gives
// it up.
int BuildGlobal(ScriptEnvironment* env, ScriptContext* context, JsObject global) {
  ScriptRuntime* runtime = context->runtime;
  // Not Js_NewPlainObject, which would link the object to whatever slot 0 holds: this object is
  // the end of the prototype chain.
  JsObject object_prototype = Js_NewObject(context, JS_GEN_OLD);
  if (object_prototype == 0) return 0;
  Js_SetClassOps(runtime, object_prototype, &js_object_class);
  Js_SetPrototypeSlot(env, 0, object_prototype);
  // The global was made before slot 0 held this object, so its prototype link has to be set here.
  Js_SetPrototype(runtime, global, object_prototype);  // the global keeps it alive
  Js_AdjustLock(runtime, object_prototype, -1);
  JsObject function_prototype = Js_NewFunctionPrototype(context);
  if (function_prototype == 0) return 0;
  Js_SetPrototypeSlot(env, 1, function_prototype);
  // The result is kept rather than returned at once, so that the creation lock below is released
  // on failure too.
  int ok = Js_DefineGlobalFunction(context, global, &kObjectConstructor) &&
           Js_DefineGlobalFunction(context, global, &kFunctionConstructor);
  Js_AdjustLock(runtime, function_prototype, -1);  // Function.prototype keeps it alive
  if (!ok) return 0;
  if (!Js_DefineObjectMethods(context, object_prototype) ||
      !Js_DefineFunctionMethods(context, function_prototype)) {
    return 0;
  }
  const uint32_t kFixed = JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;
  const uint32_t flags = Js_EnvironmentFlags(env);
  if (!DefineValue(context, global, "NaN", Js_Tagged(JS_TAG_NAN), kFixed)) return 0;
  // Integer-only environments get no Infinity property, though NaN is defined for them all the
  // same.
  if (!(flags & JS_ENV_INTEGER_ONLY) &&
      !DefineValue(context, global, "Infinity", Js_Tagged(JS_TAG_POS_INFINITY), kFixed)) {
    return 0;
  }
  if (!DefineValue(context, global, "undefined", Js_Undefined(), kFixed)) return 0;
  // With no attributes, unlike the constants above. The global refers to itself here, which
  // doesn't keep it alive: the collector marks from locks and stacks, not from reference counts.
  if (!DefineValue(context, global, "window", Js_ObjectValue(runtime, global), 0)) return 0;
  if (!Js_DefineTable(context, global, kGlobalFunctions,
                      sizeof(kGlobalFunctions) / sizeof(kGlobalFunctions[0]))) {
    return 0;
  }
  // The built-in classes make themselves on first read.
  return Js_DefineErrorConstructors(context, global) && Js_NumberInstall(context, global) &&
         Js_BooleanInstall(context, global) && Js_ArrayInstall(context, global) &&
         Js_MathInstall(context, global) && Js_StringInstall(context, global) &&
         Js_RegExpInstall(context, global) && Js_DateInstall(context, global);
}

}  // namespace

// The last argument is the body and those before it are parameter names: Function("a", "b",
// "return a+b") compiles "return a+b" with the parameters "a,b".
int32_t Js_FunctionConstructor(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  const int32_t count = w->count;
  for (int32_t i = 0; i < count; ++i) {
    // Every argument is converted, from first to last, before any text is joined or copied, so an
    // early return here has nothing to release.
    if (Js_GetArgString(context, w, i) == nullptr) return 0;  // a conversion runs first
  }
  // With three arguments the join covers 0 to 1. With one or none there are no parameters and the
  // text is empty.
  ScriptString params =
      count >= 2 ? Js_JoinArgs(w, 0, count - 2, ",", 1) : Js_NewString("", 0);  // inclusive end
  ScriptString body = count > 0 ? Js_ArgToNewString(w, count - 1) : Js_NewString("", 0);
  if (params == nullptr || body == nullptr) {
    // Either string may have been made without the other, so each is checked before its reference
    // is dropped.
    if (params != nullptr) Js_AddStringRef(params, -1);
    if (body != nullptr) Js_AddStringRef(body, -1);
    return Js_AbortScript(context), 0;
  }
  const char* text = Js_LockStringText(body);
  JsObject function = Js_CompileFunction(context, JS_GEN_YOUNG, nullptr, text,
                                         Js_StringLength(body), 1, JS_CODE_FUNCTION);
  Mem_UnlockBuffer(body);
  // The body is finished with whether or not it compiled; the parameter text is needed a little
  // longer.
  Js_AddStringRef(body, -1);
  int ok = function != 0;
  if (ok) {
    const char* names = Js_LockStringText(params);
    ok = Js_SetFunctionParams(context, function, names, Js_StringLength(params));
    Mem_UnlockBuffer(params);
  }
  Js_AddStringRef(params, -1);
  if (!ok) {
    // The body compiled but the parameters were refused: without its lock the function is left to
    // the collector.
    if (function != 0) Js_AdjustLock(context->runtime, function, -1);
    return 0;
  }
  Js_ReturnObject(context, function);
  // Released after the function has been set as the result, so it is not without a holder in
  // between.
  Js_AdjustLock(context->runtime, function, -1);
  return 0;
}

JsObject Js_InitGlobalObject(ScriptEnvironment* environment, ScriptContext* context) {
  JsObject global = Js_NewPlainObject(context, JS_GEN_OLD);
  if (global == 0) return 0;
  // Set before the build, which is why a failed build has to take it out again.
  Js_SetGlobalObject(environment, global);
  if (!BuildGlobal(environment, context, global)) {
    // Cleared before the lock goes, so the environment doesn't name an object that the collector
    // may free.
    Js_SetGlobalObject(environment, 0);
    Js_AdjustLock(context->runtime, global, -1);
    return 0;
  }
  return global;
}
