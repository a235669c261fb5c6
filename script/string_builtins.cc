// String objects and the String methods over the character-set functions.
#include "script/string_builtins.h"

#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "base/cs_names.h"
#include "base/cs_text.h"
#include "base/cs_unicode_case.h"
#include "script/array.h"
#include "script/builtins.h"
#include "script/jsstring.h"
#include "script/lexer.h"
#include "script/number.h"
#include "script/regexp_builtins.h"
#include "script/runtime.h"

namespace {

constexpr int32_t kMaxIndex = 2147483647;

// A growing result in a fixed block (its address stays put).
struct Out {
  char* bytes;
  int32_t length;
  int32_t capacity;
  int failed;
};

// Makes room for n more bytes; 0 when memory ran out.
int Reserve(Out* out, int32_t n) {
  if (out->failed) return 0;
  if (out->length + n > out->capacity) {
    int32_t capacity = out->capacity + (n > 2040 ? n : 2040);
    void* grown = out->bytes ? Mem_Realloc(out->bytes, capacity) : Mem_Alloc(capacity);
    if (!grown) {
      out->failed = 1;
      return 0;
    }
    out->bytes = static_cast<char*>(grown);
    out->capacity = capacity;
  }
  return 1;
}

// Appends bytes that stay put (a fixed block or a locked text).
void Put(Out* out, const char* bytes, int32_t n) {
  if (n <= 0 || !Reserve(out, n)) return;
  Mem_Copy(out->bytes + out->length, bytes, n);
  out->length += n;
}

// Appends a string, read after the room is made (its text may move).
void PutString(Out* out, ScriptString s) {
  int32_t n = Js_StringLength(s);
  if (n <= 0 || !Reserve(out, n)) return;
  Mem_Copy(out->bytes + out->length, Js_StringText(s), n);
  out->length += n;
}

// Returns the result as a new string and frees it.
void ReturnOut(ScriptContext* context, Out* out) {
  ScriptString s = out->failed ? nullptr : Js_NewString(out->bytes, out->length);
  if (out->bytes) Mem_Free(out->bytes);
  *out = Out{};
  if (!s) {
    Js_AbortScript(context);
    return;
  }
  Js_ReturnString(context, s);
}

int ReturnBytes(ScriptContext* context, const char* bytes, int32_t n) {
  if (n == 1) {
    // A single character, as a scan by charAt makes them: the shared one.
    ScriptString s = Js_SingleByteString(context->runtime, static_cast<uint8_t>(bytes[0]));
    if (s == nullptr) return Js_AbortScript(context), 0;
    Js_ReturnString(context, s);
    return 1;
  }
  return Js_ReturnNewString(context, n > 0 ? bytes : "", n > 0 ? n : 0);
}

int32_t Charset(const ScriptContext* context) {
  return context->environment->charset;
}

// A string value that owns its one reference.
JsValue OwnedString(ScriptString s) {
  JsValue value;
  value.tag = JS_TAG_STRING;
  value.word = Js_StringLength(s);
  value.string = s;
  return value;
}

// n bytes of a string's own text from byte `from` as a new value (one
// character of a byte shared, as ReturnBytes makes it); false when memory
// ran out. The text stays locked while the new string is made.
bool PartValue(ScriptRuntime* runtime, ScriptString s, int32_t from, int32_t n, JsValue* out) {
  ScriptString part;
  const char* text = Js_LockStringText(s);
  if (n == 1) {
    part = Js_SingleByteString(runtime, static_cast<uint8_t>(text[from]));
  } else {
    part = Js_NewString(n > 0 ? text + from : "", n > 0 ? n : 0);
  }
  Mem_UnlockBuffer(s);
  if (part == nullptr) return false;
  *out = OwnedString(part);
  return true;
}

// Whether the string's characters are its bytes: an ASCII text in a charset
// that keeps ASCII.
bool BytesAreCharacters(const ScriptContext* context, ScriptString s) {
  return Js_StringIsAscii(s) && Js_CharsetKeepsAscii(Charset(context));
}

const uint8_t* U8(const char* p) {
  return reinterpret_cast<const uint8_t*>(p);
}

// `this` as a string, borrowed; null after a conversion was started or the
// script stopped. A String object gives its string; anything else is stored
// once in an argument slot past the method's arity and converted there.
ScriptString StringThis(ScriptContext* context, JsObject self, JsValueStack* w, int32_t arity) {
  ScriptRuntime* runtime = context->runtime;
  if (context->frame.kind == JS_FRAME_CONSTRUCT) {  // the methods are not constructors
    Js_ThrowError(context, JS_TYPE_ERROR);
    return nullptr;
  }
  if (ScriptString primitive = Js_GetStringThis(context)) return primitive;
  if (self != 0 && Js_GetClassOps(runtime, self) == &js_string_class) {
    JsValue v;
    Js_GetInternalValue(runtime, self, &v);
    return v.string;
  }
  int32_t slot;
  if (Js_GetNativeState(context, 0) == 0) {
    slot = w->count > arity ? w->count : arity;
    if (!Js_ResizeArgs(w, slot)) {
      Js_AbortScript(context);
      return nullptr;
    }
    const JsValue value = self != 0 ? Js_ObjectValue(runtime, self) : Js_Undefined();
    if (!Js_PushValue(context, w, &value)) return nullptr;
    Js_SetNativeState(context, 0, 1);
    Js_SetNativeState(context, 1, slot);
  } else {
    slot = int32_t(Js_GetNativeState(context, 1));
  }
  ScriptString s = Js_GetArgString(context, w, slot);
  // The conversion counter runs in slot order; `this` sits past the
  // arguments, so once it is converted the arguments start afresh.
  if (s && (w->conversion == 2 * slot + 1 || w->conversion == 2 * slot + 2)) w->conversion = 0;
  return s;
}

// Argument i as a saturated 32-bit integer (NaN 0); missing or undefined
// give fallback. 0 after a conversion was started.
int IntArg(ScriptContext* context, JsValueStack* w, int32_t i, int32_t fallback, int32_t* out) {
  JsValue arg = Js_Undefined();
  if (i < w->count) Js_CopyArg(w, i, &arg);
  if (arg.tag == JS_TAG_UNDEFINED) {
    *out = fallback;
    return 1;
  }
  if (arg.tag == JS_TAG_INT) {  // the usual index: nothing to convert
    *out = arg.word;
    return 1;
  }
  JsValue number;
  if (!Js_GetArgNumber(context, w, i, &number)) return 0;
  Js_NumberToInt32Clamped(&number, out);
  return 1;
}

// Finds needle in text from byte from on character boundaries; the byte
// offset or -1.
int32_t Find(const ScriptContext* context, const char* text, int32_t n, const char* needle,
             int32_t m, int32_t from, bool ascii) {
  if (ascii) {
    // Every byte starts a character: the first byte is searched for, then
    // the rest compared.
    for (int32_t p = from; m > 0 && p + m <= n; ++p) {
      const void* hit = std::memchr(text + p, needle[0], size_t(n - m + 1 - p));
      if (hit == nullptr) return -1;
      p = int32_t(static_cast<const char*>(hit) - text);
      if (std::memcmp(text + p + 1, needle + 1, size_t(m - 1)) == 0) return p;
    }
    return m == 0 && from <= n ? from : -1;
  }
  for (int32_t p = from; p + m <= n; p = Js_RegexNextOffset(U8(text), n, p, Charset(context)))
    if (std::memcmp(text + p, needle, size_t(m)) == 0) return p;
  return -1;
}

const char* StringClassName(ScriptRuntime*, JsObject) {
  return "String";
}

void StringFinalize(ScriptRuntime* runtime, JsObject object) {
  JsValue v;
  Js_GetInternalValue(runtime, object, &v);
  if (v.tag == JS_TAG_STRING && v.string) Js_AddStringRef(v.string, -1);
  Js_DefaultFinalize(runtime, object);
}

constexpr JsClassOps StringClassOps() {
  JsClassOps ops = Js_DefaultClassOps(JS_CLASS_STRING, StringClassName);
  ops.get = Js_StringGet;
  ops.finalize = StringFinalize;
  return ops;
}

int32_t StringConstruct(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  ScriptString s;
  if (w->count == 0) {
    s = Js_NewString("", 0);
    if (!s) return Js_AbortScript(context), 0;
  } else {
    s = Js_GetArgString(context, w, 0);
    if (!s) return 0;
    Js_RetainString(s);
  }
  if (context->frame.kind == JS_FRAME_CONSTRUCT) {
    JsObject object = Js_NewStringObject(context, s);
    if (object) {
      Js_ReturnObject(context, object);
      Js_AdjustLock(context->runtime, object, -1);
    }
    Js_AddStringRef(s, -1);
  } else {
    Js_ReturnString(context, s);
  }
  return 0;
}

// The string of one code unit given as an integer (a lone surrogate, which
// the string's charset cannot hold, reads '?'), one character of a byte
// shared; false when memory ran out.
bool OneCodeValue(const ScriptContext* context, const JsValue* code, JsValue* out) {
  const uint16_t u = Js_ToUint16(code, context->environment);
  char bytes[8];
  const int32_t k = u >= 0xD800 && u < 0xE000 ? (bytes[0] = '?', 1)
                                              : Js_Ucs2ToCharset(u, Charset(context), bytes);
  ScriptString s = k == 1 ? Js_SingleByteString(context->runtime, static_cast<uint8_t>(bytes[0]))
                          : Js_NewString(bytes, k > 0 ? k : 0);
  if (s == nullptr) return false;
  *out = OwnedString(s);
  return true;
}

int32_t StringFromCharCode(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  if (context->frame.kind == JS_FRAME_CONSTRUCT) {  // not a constructor
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  int32_t n = w->count;
  JsValue only = Js_Undefined();
  if (n == 1) Js_CopyArg(w, 0, &only);
  if (only.tag == JS_TAG_INT) {
    // One code given as an integer (a loop making characters): converted
    // in place, without the buffers of the general path.
    JsValue value;
    if (!OneCodeValue(context, &only, &value)) return Js_AbortScript(context), 0;
    Js_ReturnString(context, value.string);  // its reference passes
    return 0;
  }
  auto* units = static_cast<uint8_t*>(Mem_Alloc(2 * n + 2));
  if (!units) return Js_AbortScript(context), 0;
  for (int32_t i = 0; i < n; i++) {
    JsValue number;
    if (!Js_GetArgNumber(context, w, i, &number)) {
      Mem_Free(units);
      return 0;
    }
    uint16_t u = Js_ToUint16(&number, context->environment);
    units[2 * i] = uint8_t(u >> 8);
    units[2 * i + 1] = uint8_t(u);
  }
  // A pair of surrogates is one character; a lone one has no form in the
  // string's charset and becomes '?', as in a literal, instead of vanishing.
  for (int32_t i = 0; i < n; i++) {
    const uint16_t u = uint16_t(units[2 * i] << 8 | units[2 * i + 1]);
    if (u < 0xD800 || u >= 0xE000) continue;
    const uint16_t next = i + 1 < n ? uint16_t(units[2 * i + 2] << 8 | units[2 * i + 3]) : 0;
    if (u < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      ++i;
      continue;
    }
    units[2 * i] = 0;
    units[2 * i + 1] = '?';
  }
  CsText measure = {units, 2 * n};
  int32_t size = Cs_Convert(nullptr, &measure, Charset(context), CS_UCS2_BE);
  auto* text = static_cast<char*>(Mem_Alloc((size > 0 ? size : 0) + 8));
  int32_t length = 0;
  if (text && size > 0) {
    CsText source = {units, 2 * n};
    length = Cs_Convert(reinterpret_cast<uint8_t*>(text), &source, Charset(context), CS_UCS2_BE);
  }
  if (text)
    ReturnBytes(context, text, length > 0 ? length : 0);
  else
    Js_AbortScript(context);
  if (text) Mem_Free(text);
  Mem_Free(units);
  return 0;
}

int32_t StringValueOf(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  if (ScriptString primitive = Js_GetStringThis(context)) {
    Js_ReturnString(context, Js_RetainString(primitive));
    return 0;
  }
  if (self == 0 || Js_GetClassOps(context->runtime, self) != &js_string_class) {
    Js_ErrorNotGeneric(context, self);
    return 0;
  }
  JsValue v;
  Js_GetInternalValue(context->runtime, self, &v);
  Js_ReturnString(context, Js_RetainString(v.string));
  return 0;
}

// The bytes [start, end) of the character range, cut to the text.
void CharRange(const ScriptContext* context, ScriptString s, int32_t start, int32_t end,
               int32_t* out_from, int32_t* out_to) {
  if (start < 0) start = 0;
  if (end <= start) {
    *out_from = *out_to = 0;
    return;
  }
  // The end is found from the start, so that the string's mark stays at the
  // start, where the next index of a loop over the text begins its walk.
  const int32_t cs = Charset(context);
  const int32_t from = Js_StringCharOffset(s, start, cs);
  *out_from = from;
  *out_to = Js_StringCharsOn(s, from, end - start, cs);
}

// What charAt (Code 0) or charCodeAt (1) answers for the character at
// `pos`, as a value owning its reference; false when memory ran out.
template <int Code>
bool CharAtValue(const ScriptContext* context, ScriptString s, int32_t pos, JsValue* out) {
  int32_t from = 0, to = 0;
  const bool ascii = BytesAreCharacters(context, s);
  if (Code && !ascii && pos >= 0 && Js_StringIsUtf8(s) && Charset(context) == CS_UTF8) {
    // Well-formed UTF-8: the character's lead byte tells its length, so its
    // end needs no second search.
    const int32_t at = Js_StringCharOffset(s, pos, CS_UTF8);
    if (at >= Js_StringLength(s)) {
      *out = Js_Tagged(JS_TAG_NAN);
      return true;
    }
    const char* text = Js_StringText(s) + at;
    const uint8_t lead = static_cast<uint8_t>(text[0]);
    const int32_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Beyond the basic plane: the high surrogate, as for any charset.
    uint16_t units[2];
    *out = Js_CharToUnits(text, length, CS_UTF8, units) == 0 ? Js_Tagged(JS_TAG_NAN)
                                                             : Js_Int(units[0]);
    return true;
  }
  if (ascii) {
    if (pos >= 0 && pos < Js_StringLength(s)) from = pos, to = pos + 1;
  } else if (pos >= 0 && pos < kMaxIndex) {
    CharRange(context, s, pos, pos + 1, &from, &to);
  }
  if (!Code) return PartValue(context->runtime, s, from, to - from, out);
  const char* text = Js_StringText(s);
  if (to - from == 1 && static_cast<uint8_t>(text[from]) < 0x80 &&
      (ascii || Js_CharsetKeepsAscii(Charset(context)))) {
    // A byte below 0x80 in a charset that keeps ASCII is its own code.
    *out = Js_Int(static_cast<uint8_t>(text[from]));
    return true;
  }
  // A character beyond the basic plane is one character here: its first
  // code unit (the high surrogate) is its code.
  uint16_t units[2];
  const int32_t k = to > from ? Js_CharToUnits(text + from, to - from, Charset(context), units) : 0;
  *out = k == 0 ? Js_Tagged(JS_TAG_NAN) : Js_Int(units[0]);
  return true;
}

// Answers a value made by one of the cores above (its reference passes).
void ReturnValue(ScriptContext* context, const JsValue& value) {
  if (value.tag == JS_TAG_STRING) return Js_ReturnString(context, value.string);
  Js_SetResult(context, &value);
}

template <int Code>
int32_t StringCharAt(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 1);
  if (!s) return 0;
  int32_t pos;
  if (!IntArg(context, w, 0, 0, &pos)) return 0;
  JsValue value;
  if (!CharAtValue<Code>(context, s, pos, &value)) return Js_AbortScript(context), 0;
  ReturnValue(context, value);
  return 0;
}

int32_t StringConcat(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  int32_t args = Js_GetNativeState(context, 0) ? int32_t(Js_GetNativeState(context, 1)) : w->count;
  ScriptString s = StringThis(context, self, w, w->count);
  if (!s) return 0;
  for (int32_t i = 0; i < args; i++)
    if (!Js_GetArgString(context, w, i)) return 0;
  Out out = {};
  s = StringThis(context, self, w, args);
  PutString(&out, s);
  for (int32_t i = 0; i < args; i++) PutString(&out, Js_GetArgString(context, w, i));
  ReturnOut(context, &out);
  return 0;
}

// indexOf (Last 0) or lastIndexOf (1) of `search` in s from `pos`.
template <int Last>
int32_t IndexIn(const ScriptContext* context, ScriptString s, ScriptString search, int32_t pos) {
  if (pos < 0) pos = 0;
  const int32_t cs = Charset(context);
  const bool ascii = BytesAreCharacters(context, s);
  int32_t n = Js_StringLength(s);
  int32_t count = ascii ? n : Js_StringCharCount(s, cs);
  int32_t m = Js_StringLength(search);
  if (m == 0) return pos < count ? pos : count;
  const int32_t start = pos < count ? pos : count;
  const int32_t from = ascii ? start : Js_StringCharOffset(s, start, cs);
  const char* text = Js_StringText(s);
  const char* needle = Js_StringText(search);
  int32_t result = -1;
  if (!Last) {
    int32_t at = Find(context, text, n, needle, m, from, ascii);
    if (at >= 0) result = ascii ? at : Js_StringCharIndex(s, at, cs);
  } else {
    for (int32_t at = Find(context, text, n, needle, m, 0, ascii); at >= 0;) {
      int32_t index = ascii ? at : Js_StringCharIndex(s, at, cs);
      if (index > pos) break;
      result = index;
      at = Find(context, text, n, needle, m, Js_RegexNextOffset(U8(text), n, at, cs), ascii);
    }
  }
  return result;
}

template <int Last>
int32_t StringIndexOf(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  ScriptString search = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (!search) return 0;
  int32_t pos = 0;
  if (Last) {
    JsValue arg = Js_Undefined(), number;
    if (w->count > 1) Js_CopyArg(w, 1, &arg);
    pos = kMaxIndex;
    if (arg.tag != JS_TAG_UNDEFINED) {
      if (!Js_GetArgNumber(context, w, 1, &number)) return 0;
      if (number.tag != JS_TAG_NAN) Js_NumberToInt32Clamped(&number, &pos);
    }
  } else if (!IntArg(context, w, 1, 0, &pos)) {
    return 0;
  }
  search = Js_GetArgString(context, w, 0);
  s = StringThis(context, self, w, 2);
  Js_ReturnInteger(context, IndexIn<Last>(context, s, search, pos));
  return 0;
}

int32_t StringLocaleCompare(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 1);
  if (!s) return 0;
  ScriptString that = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (!that) return 0;
  s = StringThis(context, self, w, 1);
  Js_ReturnInteger(context, Js_CompareStrings(s, that, Charset(context)));
  return 0;
}

enum : int { kSlice, kSubstring, kSubstr };

template <int Kind>
bool RangeValue(const ScriptContext* context, ScriptString s, int32_t start, int32_t second,
                JsValue* out);

template <int Kind>
int32_t StringRange(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  int32_t start, second;
  if (!IntArg(context, w, 0, 0, &start) || !IntArg(context, w, 1, kMaxIndex, &second)) return 0;
  s = StringThis(context, self, w, 2);
  JsValue value;
  if (!RangeValue<Kind>(context, s, start, second, &value)) return Js_AbortScript(context), 0;
  ReturnValue(context, value);
  return 0;
}

// What slice, substring or substr answers for its two arguments as
// integers, as a value owning its reference; false when memory ran out.
template <int Kind>
bool RangeValue(const ScriptContext* context, ScriptString s, int32_t start, int32_t second,
                JsValue* out) {
  int32_t count = Js_StringCharCount(s, Charset(context));
  int64_t a = start, b = second;
  if (Kind == kSlice) {
    if (a < 0) a += count;
    if (b < 0) b += count;
  } else if (Kind == kSubstring) {
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    if (a > b) std::swap(a, b);
  } else {
    if (a < 0) a += count;
    if (a < 0) a = 0;
    b = a + (b > 0 ? b : 0);
    if (b > kMaxIndex) b = kMaxIndex;
  }
  if (a > count) a = count;
  if (b > count) b = count;
  int32_t from, to;
  CharRange(context, s, int32_t(a), int32_t(b), &from, &to);
  return PartValue(context->runtime, s, from, to - from, out);
}

template <int Upper>
int32_t StringChangeCase(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 0);
  if (!s) return 0;
  int32_t n = Js_StringLength(s);
  // Mapped letters may take more bytes or fewer (German sharp s upper-cases
  // to two letters): the text is measured first.
  int32_t need = Cs_ChangeCaseUnicode(U8(Js_StringText(s)), n, nullptr, Charset(context), Upper);
  auto* out = static_cast<uint8_t*>(Mem_Alloc(need + 8));
  if (!out) return Js_AbortScript(context), 0;
  int32_t k = Cs_ChangeCaseUnicode(U8(Js_StringText(s)), n, out, Charset(context), Upper);
  ReturnBytes(context, reinterpret_cast<char*>(out), k);
  Mem_Free(out);
  return 0;
}

// The HTML methods: a template with $& the string and $1 the argument.
template <int Index>
int32_t StringHtml(ScriptContext* context, JsObject self, JsObject, JsValueStack* w);

struct HtmlTemplate {
  const char* text;
  int with_argument;
};
const HtmlTemplate kHtml[] = {
    {"<a name=\"$1\">$&</a>", 1},
    {"<a href=\"$1\">$&</a>", 1},
    {"<font color=\"$1\">$&</font>", 1},
    {"<font size=\"$1\">$&</font>", 1},
    {"<big>$&</big>", 0},
    {"<blink>$&</blink>", 0},
    {"<b>$&</b>", 0},
    {"<tt>$&</tt>", 0},
    {"<i>$&</i>", 0},
    {"<small>$&</small>", 0},
    {"<strike>$&</strike>", 0},
    {"<sub>$&</sub>", 0},
    {"<sup>$&</sup>", 0},
};

template <int Index>
int32_t StringHtml(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  const HtmlTemplate& t = kHtml[Index];
  ScriptString s = StringThis(context, self, w, 1);
  if (!s) return 0;
  ScriptString arg = nullptr;
  if (t.with_argument && !(arg = Js_GetArgStringOr(context, w, 0, "undefined", 9))) return 0;
  s = StringThis(context, self, w, 1);
  // The string and the argument side by side, so that both are captures of
  // one text.
  int32_t n = Js_StringLength(s), m = arg ? Js_StringLength(arg) : 0;
  auto* joined = static_cast<char*>(Mem_Alloc(n + m + 1));
  if (!joined) return Js_AbortScript(context), 0;
  Mem_Copy(joined, Js_StringText(s), n);
  if (m) Mem_Copy(joined + n, Js_StringText(arg), m);
  const RegexSpan captures[2] = {{0, n}, {n, m}};
  int32_t tn = int32_t(std::strlen(t.text));
  int32_t size = Js_ExpandReplacement(t.text, tn, joined, n + m, captures, arg ? 2 : 1, nullptr);
  auto* out = static_cast<char*>(Mem_Alloc(size + 1));
  if (out) {
    Js_ExpandReplacement(t.text, tn, joined, n + m, captures, arg ? 2 : 1, out);
    ReturnBytes(context, out, size);
    Mem_Free(out);
  } else {
    Js_AbortScript(context);
  }
  Mem_Free(joined);
  return 0;
}

// The expression argument i of match, search, split and replace: a RegExp
// object's, or a temporary one compiled from texts (*out_temporary 1).
// 0 after a conversion was started or an error.
CellRef ExpressionArg(ScriptContext* context, JsValueStack* w, int with_flags, JsObject* out_object,
                      int* out_temporary) {
  *out_object = 0;
  *out_temporary = 0;
  JsValue arg = Js_Undefined();
  if (w->count > 0) Js_CopyArg(w, 0, &arg);
  if (arg.tag == JS_TAG_OBJECT && Js_IsRegExpObject(context->runtime, arg.word)) {
    *out_object = arg.word;
    return Js_RegExpOf(context->runtime, arg.word);
  }
  ScriptString pattern = Js_GetArgStringOrUndefined(context, w, 0, "", 0);
  if (!pattern) return 0;
  ScriptString flags = nullptr;
  if (with_flags && !(flags = Js_GetArgStringOrUndefined(context, w, 1, "", 0))) return 0;
  pattern = Js_GetArgString(context, w, 0);
  const char* p = Js_LockStringText(pattern);
  const char* f = flags ? Js_LockStringText(flags) : nullptr;
  CellRef root =
      Js_CompileRegExp(context, p, Js_StringLength(pattern), f, flags ? Js_StringLength(flags) : 0);
  if (flags) Mem_UnlockBuffer(flags);
  Mem_UnlockBuffer(pattern);
  *out_temporary = root != 0;
  return root;
}

int32_t StringMatch(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  JsObject object;
  int temporary;
  CellRef root = ExpressionArg(context, w, 1, &object, &temporary);
  if (!root) return 0;
  s = StringThis(context, self, w, 2);
  RegexStore* store = &context->runtime->regexes;
  Js_RetainString(s);
  char* text = Js_LockStringText(s);
  int32_t n = Js_StringLength(s);
  int matched = 0;
  if (!(Js_RegexFlags(store, root) & REGEX_GLOBAL)) {
    JsObject array = Js_RegExpExecText(context, object, root, s, 1, &matched);
    if (array) {
      Js_ReturnObject(context, array);
      Js_AdjustLock(context->runtime, array, -1);
    } else if (!Js_ContextIsStopped(context)) {
      Js_ReturnNull(context);
    }
  } else {
    RegexMatch* match = Js_NewRegexMatch(store, root);
    JsObject array = match ? Js_NewArray(context) : 0;
    int ok = array != 0;
    uint32_t count = 0;
    int32_t last = 0;
    while (ok && last <= n) {
      int32_t from = last;
      int32_t at = Js_RegexSearch(store, root, U8(text), n, &last, Charset(context), match);
      if (at < 0) break;
      ok = Js_PutIndexString(context, array, count++, text + at, match->spans[0].length) &&
           Js_UpdateRegExpStatics(context, match, text);
      if (last == at) last = Js_RegexNextOffset(U8(text), n, last, Charset(context));
      (void)from;
    }
    if (object) Js_SetLastIndex(context, object, 0);
    if (!ok) {
      Js_AbortScript(context);
    } else if (count == 0) {
      Js_ReturnNull(context);
    } else {
      Js_ReturnObject(context, array);
    }
    if (array) Js_AdjustLock(context->runtime, array, -1);
    Js_FreeRegexMatch(match);
  }
  Mem_UnlockBuffer(s);
  Js_AddStringRef(s, -1);
  if (temporary) Js_RegexFree(store, root);
  return 0;
}

int32_t StringSearch(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 1);
  if (!s) return 0;
  JsObject object;
  int temporary;
  CellRef root = ExpressionArg(context, w, 0, &object, &temporary);
  if (!root) return 0;
  s = StringThis(context, self, w, 1);
  RegexStore* store = &context->runtime->regexes;
  Js_RetainString(s);
  char* text = Js_LockStringText(s);
  int32_t n = Js_StringLength(s);
  RegexMatch* match = Js_NewRegexMatch(store, root);
  if (match) {
    int32_t at = -1;
    if (Js_RegexFlags(store, root) & REGEX_GLOBAL) {
      Js_RegexSetFlags(store, root, Js_RegexFlags(store, root) & ~uint32_t(REGEX_GLOBAL));
      at = Js_RegexSearch(store, root, U8(text), n, &at, Charset(context), match);
      Js_RegexSetFlags(store, root, Js_RegexFlags(store, root) | REGEX_GLOBAL);
    } else {
      int32_t last = 0;
      at = Js_RegexSearch(store, root, U8(text), n, &last, Charset(context), match);
    }
    if (Js_UpdateRegExpStatics(context, match, text))
      Js_ReturnInteger(context, at < 0 ? -1 : Js_StringCharIndex(s, at, Charset(context)));
    else
      Js_AbortScript(context);
    Js_FreeRegexMatch(match);
  } else {
    Js_AbortScript(context);
  }
  Mem_UnlockBuffer(s);
  Js_AddStringRef(s, -1);
  if (temporary) Js_RegexFree(store, root);
  return 0;
}

int32_t StringSplit(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  JsValue sep = Js_Undefined(), lim = Js_Undefined();
  if (w->count > 0) Js_CopyArg(w, 0, &sep);
  if (w->count > 1) Js_CopyArg(w, 1, &lim);
  // The separator is converted before the limit: a native's arguments are
  // converted in their order (an object limit converted first left an
  // object separator unconvertible, a TypeError).
  JsObject regexp = 0;
  ScriptString separator = nullptr;
  if (sep.tag == JS_TAG_OBJECT && Js_IsRegExpObject(context->runtime, sep.word)) {
    regexp = sep.word;
  } else if (sep.tag != JS_TAG_UNDEFINED && !(separator = Js_GetArgString(context, w, 0))) {
    return 0;
  }
  uint32_t limit = kMaxIndex;
  if (lim.tag != JS_TAG_UNDEFINED) {
    JsValue number;
    if (!Js_GetArgNumber(context, w, 1, &number)) return 0;
    Js_IsUint32(&number, context->environment, &limit);
  }
  s = StringThis(context, self, w, 2);
  JsObject array = Js_NewArray(context);
  if (!array) return 0;
  Js_RetainString(s);
  char* text = Js_LockStringText(s);
  int32_t n = Js_StringLength(s);
  const int32_t cs = Charset(context);
  uint32_t count = 0;
  int ok = 1;
  auto add = [&](const char* bytes, int32_t length) {
    if (ok && count < limit) ok = Js_PutIndexString(context, array, count++, bytes, length);
  };
  if (sep.tag == JS_TAG_UNDEFINED) {
    add(text, n);  // the whole string, unless the limit is 0
  } else if (regexp) {
    RegexStore* store = &context->runtime->regexes;
    CellRef root = Js_RegExpOf(context->runtime, regexp);
    RegexMatch* match = Js_NewRegexMatch(store, root);
    ok = match != nullptr;
    if (ok && n == 0) {
      if (Js_RegexMatchAt(store, root, U8(text), 0, 0, cs, match) < 0) add(text, 0);
    } else if (ok) {
      int32_t p = 0, q = 0;
      while (ok && q < n && count < limit) {
        int32_t e = Js_RegexMatchAt(store, root, U8(text), n, q, cs, match);
        if (e < 0 || e == p) {
          q = Js_RegexNextOffset(U8(text), n, q, cs);
          continue;
        }
        add(text + p, q - p);
        for (int32_t g = 1; g < match->capacity && count < limit && ok; g++) {
          const RegexSpan& c = match->spans[g];
          const JsValue none = Js_Undefined();
          if (c.start >= 0)
            add(text + c.start, c.length);
          else
            ok = Js_PutIndex(context, array, count++, &none);
        }
        ok = ok && Js_UpdateRegExpStatics(context, match, text);
        p = q = e;
      }
      add(text + p, n - p);
    }
    Js_FreeRegexMatch(match);
  } else {
    const char* needle = Js_StringText(separator);
    int32_t m = Js_StringLength(separator);
    if (m == 0) {
      for (int32_t p = 0; p < n && ok && count < limit;) {
        int32_t next = Js_RegexNextOffset(U8(text), n, p, cs);
        add(text + p, next - p);
        p = next;
      }
    } else {
      int32_t p = 0;
      const bool ascii = BytesAreCharacters(context, s);
      for (int32_t at = Find(context, text, n, needle, m, 0, ascii); at >= 0 && count < limit;
           at = Find(context, text, n, needle, m, p, ascii)) {
        add(text + p, at - p);
        p = at + m;
      }
      add(text + p, n - p);
    }
  }
  Mem_UnlockBuffer(s);
  Js_AddStringRef(s, -1);
  if (ok)
    Js_ReturnObject(context, array);
  else
    Js_AbortScript(context);
  Js_AdjustLock(context->runtime, array, -1);
  return 0;
}

// replace with a function: one match per entry. The progress lives in
// argument slots after `this` (native state word 2 = the first of them + 1):
// the partial result, the function's result being converted, the byte
// position of the next search, the bytes of the text already copied, and the
// phase (0 searching, 1 a call is under way, 2 its result is converting).
enum : int32_t { kResultSlot, kReturnedSlot, kPositionSlot, kCopiedSlot, kPhaseSlot, kSlotCount };

int32_t SlotInt(const JsValueStack* w, int32_t slot) {
  JsValue v;
  Js_CopyArg(w, slot, &v);
  return v.tag == JS_TAG_INT ? v.word : 0;
}

void SetSlotInt(JsValueStack* w, int32_t slot, int32_t n) {
  const JsValue v = Js_Int(n);
  Js_SetArg(w, slot, &v);  // the slot holds an integer: nothing to release
}

// Stores an owned string in a slot, releasing what it held.
void SetSlotString(JsValueStack* w, int32_t slot, ScriptString string) {
  JsValue old;
  Js_CopyArg(w, slot, &old);
  JsValue v = Js_Undefined();
  v.tag = JS_TAG_STRING;
  v.word = Js_StringLength(string);
  v.string = string;
  Js_SetArg(w, slot, &v);
  Js_ReleaseValue(&old);
}

// Appends the bytes [from, to) of a locked text and then a string (or none)
// to the partial result; 0 when memory ran out.
int AppendToResult(JsValueStack* w, int32_t base, const char* text, int32_t from, int32_t to,
                   ScriptString piece) {
  JsValue result;
  Js_CopyArg(w, base + kResultSlot, &result);
  Out out = {};
  if (!Reserve(&out, result.word + (to - from) + (piece ? Js_StringLength(piece) : 0) + 1))
    return 0;
  PutString(&out, result.string);
  Put(&out, text + from, to - from);
  if (piece) PutString(&out, piece);
  ScriptString joined = out.failed ? nullptr : Js_NewString(out.bytes, out.length);
  if (out.bytes) Mem_Free(out.bytes);
  if (!joined) return 0;
  SetSlotString(w, base + kResultSlot, joined);
  return 1;
}

int32_t ReplaceCall(ScriptContext* context, JsObject self, JsValueStack* w, JsObject regexp,
                    JsObject function) {
  ScriptRuntime* runtime = context->runtime;
  int32_t base = int32_t(Js_GetNativeState(context, 2)) - 1;
  if (base < 0) {
    base = w->count;
    ScriptString empty = Js_NewString("", 0);
    if (!empty) return Js_AbortScript(context), 0;
    const JsValue zero = Js_Int(0);
    const JsValue none = Js_Undefined();
    if (!Js_PushValue(context, w, &none) || !Js_PushValue(context, w, &none) ||
        !Js_PushValue(context, w, &zero) || !Js_PushValue(context, w, &zero) ||
        !Js_PushValue(context, w, &zero)) {
      Js_AddStringRef(empty, -1);
      return 0;
    }
    SetSlotString(w, base + kResultSlot, empty);
    Js_SetNativeState(context, 2, base + 1);
  }
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  RegexStore* store = &runtime->regexes;
  CellRef root = regexp ? Js_RegExpOf(runtime, regexp) : 0;
  bool global = root && (Js_RegexFlags(store, root) & REGEX_GLOBAL);
  int32_t phase = SlotInt(w, base + kPhaseSlot);
  if (phase == 1) {
    JsValue returned;
    Js_GetCompletionValue(context, &returned);
    if (returned.tag == JS_TAG_STRING) Js_RetainString(returned.string);
    JsValue old;
    Js_CopyArg(w, base + kReturnedSlot, &old);
    Js_SetArg(w, base + kReturnedSlot, &returned);
    Js_ReleaseValue(&old);
    SetSlotInt(w, base + kPhaseSlot, phase = 2);
  }
  Js_RetainString(s);
  char* text = Js_LockStringText(s);
  const int32_t n = Js_StringLength(s);
  int ok = 1, done = 0;
  if (phase == 2) {
    ScriptString piece = Js_GetArgString(context, w, base + kReturnedSlot);
    if (!piece) {
      Mem_UnlockBuffer(s);
      Js_AddStringRef(s, -1);
      return 0;  // converting, or the script stopped
    }
    w->conversion = 0;  // the next result converts from its first attempt
    ok = AppendToResult(w, base, text, 0, 0, piece);
    SetSlotInt(w, base + kPhaseSlot, 0);
    done = !global;
  }
  const int32_t copied = SlotInt(w, base + kCopiedSlot);
  int32_t at = -1, end = 0;
  RegexMatch* match = nullptr;
  if (ok && !done) {
    int32_t position = SlotInt(w, base + kPositionSlot);
    if (regexp) {
      match = Js_NewRegexMatch(store, root);
      ok = match != nullptr;
      int32_t last = position;
      if (ok && position <= n) {
        if (!global) last = 0;
        at = Js_RegexSearch(store, root, U8(text), n, &last, Charset(context), match);
        end = last;
      }
    } else if (position == 0) {
      ScriptString pattern = Js_GetArgString(context, w, 0);
      at = Find(context, text, n, Js_StringText(pattern), Js_StringLength(pattern), 0, false);
      end = at + Js_StringLength(pattern);
    }
    done = at < 0;
  }
  if (ok && done) {
    ok = AppendToResult(w, base, text, copied, n, nullptr);
    if (ok && global) Js_SetLastIndex(context, regexp, 0);
    if (ok) {
      JsValue result;
      Js_CopyArg(w, base + kResultSlot, &result);
      Js_ReturnString(context, Js_RetainString(result.string));
    }
  } else if (ok) {
    // The text before the match, then the call with (match, captures...,
    // index, string); an empty match steps one character on.
    ok = AppendToResult(w, base, text, copied, at, nullptr);
    int32_t next = end > at ? end : Js_RegexNextOffset(U8(text), n, end, Charset(context));
    SetSlotInt(w, base + kPositionSlot, regexp ? next : n + 1);
    SetSlotInt(w, base + kCopiedSlot, end);
    int32_t pushed = 0;
    if (match) {
      for (int32_t g = 0; ok && g < match->capacity; g++, pushed++) {
        const RegexSpan& c = match->spans[g];
        const JsValue none = Js_Undefined();
        ok = c.start >= 0 ? Js_PushNewString(w, text + c.start, c.length)
                          : Js_PushValue(context, w, &none);
      }
      ok = ok && Js_UpdateRegExpStatics(context, match, text);
    } else {
      ok = Js_PushNewString(w, text + at, end - at);
      pushed = 1;
    }
    const JsValue index = Js_Int(Js_StringCharIndex(s, at, Charset(context)));
    ok = ok && Js_PushValue(context, w, &index) && Js_PushStringRef(w, s);
    pushed += 2;
    if (ok && global) Js_SetLastIndex(context, regexp, Js_StringCharIndex(s, end, Charset(context)));
    if (ok) {
      SetSlotInt(w, base + kPhaseSlot, 1);
      w->pending_count = pushed;
      w->callee_index = -1;
      Js_CallFunction(context, context->environment->global, function, w);
    }
  }
  Js_FreeRegexMatch(match);
  Mem_UnlockBuffer(s);
  Js_AddStringRef(s, -1);
  if (!ok && !Js_ContextIsStopped(context)) Js_AbortScript(context);
  return 0;
}

int32_t StringReplace(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  ScriptString s = StringThis(context, self, w, 2);
  if (!s) return 0;
  JsValue pat = Js_Undefined();
  if (w->count > 0) Js_CopyArg(w, 0, &pat);
  JsObject regexp =
      pat.tag == JS_TAG_OBJECT && Js_IsRegExpObject(context->runtime, pat.word) ? pat.word : 0;
  ScriptString pattern = nullptr;
  if (!regexp && !(pattern = Js_GetArgStringOr(context, w, 0, "undefined", 9))) return 0;
  JsValue with = Js_Undefined();
  if (w->count > 1) Js_CopyArg(w, 1, &with);
  if (with.tag == JS_TAG_OBJECT && Js_GetClassOps(context->runtime, with.word)->call != nullptr)
    return ReplaceCall(context, self, w, regexp, with.word);
  ScriptString replacement = Js_GetArgStringOr(context, w, 1, "undefined", 9);
  if (!replacement) return 0;
  if (!regexp) pattern = Js_GetArgString(context, w, 0);
  s = StringThis(context, self, w, 2);
  Js_RetainString(s);
  char* text = Js_LockStringText(s);
  const char* tmpl = Js_LockStringText(replacement);
  int32_t n = Js_StringLength(s), tn = Js_StringLength(replacement);
  const int32_t cs = Charset(context);
  Out out = {};
  auto expand = [&](const RegexSpan* captures, int32_t count) {
    int32_t size = Js_ExpandReplacement(tmpl, tn, text, n, captures, count, nullptr);
    auto* buffer = static_cast<char*>(Mem_Alloc(size + 1));
    if (!buffer) {
      out.failed = 1;
      return;
    }
    Js_ExpandReplacement(tmpl, tn, text, n, captures, count, buffer);
    Put(&out, buffer, size);
    Mem_Free(buffer);
  };
  if (!regexp) {
    int32_t m = Js_StringLength(pattern);
    int32_t at = Find(context, text, n, Js_StringText(pattern), m, 0, false);
    if (at < 0) {
      Put(&out, text, n);
    } else {
      const RegexSpan whole = {at, m};
      Put(&out, text, at);
      expand(&whole, 1);
      Put(&out, text + at + m, n - at - m);
    }
  } else {
    RegexStore* store = &context->runtime->regexes;
    CellRef root = Js_RegExpOf(context->runtime, regexp);
    bool global = (Js_RegexFlags(store, root) & REGEX_GLOBAL) != 0;
    RegexMatch* match = Js_NewRegexMatch(store, root);
    if (!match) out.failed = 1;
    int32_t copied = 0, last = 0;
    while (match && !out.failed && last <= n) {
      int32_t at = Js_RegexSearch(store, root, U8(text), n, &last, cs, match);
      if (at < 0) break;
      Put(&out, text + copied, at - copied);
      expand(match->spans, match->capacity);
      copied = last;
      if (!Js_UpdateRegExpStatics(context, match, text)) out.failed = 1;
      if (!global) break;
      if (last == at) {
        // An empty match: the next character is copied as it is.
        int32_t next = Js_RegexNextOffset(U8(text), n, last, cs);
        if (next > n) break;
        last = next;
      }
    }
    Put(&out, text + copied, n - copied);
    if (global) Js_SetLastIndex(context, regexp, 0);
    Js_FreeRegexMatch(match);
  }
  Mem_UnlockBuffer(replacement);
  Mem_UnlockBuffer(s);
  Js_AddStringRef(s, -1);
  ReturnOut(context, &out);
  return 0;
}

constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;

// A canonical decimal index ("0", "12", not "012" or "+1"), or -1.
int64_t CanonicalIndex(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 10 || (n > 1 && name[0] == '0')) return -1;
  int64_t value = 0;
  for (size_t i = 0; i < n; i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

}  // namespace

int32_t Js_ExpandReplacement(const char* tmpl, int32_t tmpl_length, const char* text,
                             int32_t text_length, const RegexSpan* captures, int32_t count,
                             char* out) {
  int32_t k = 0;
  auto put = [&](const char* bytes, int32_t n) {
    if (n <= 0) return;
    if (out) Mem_Copy(out + k, bytes, n);
    k += n;
  };
  auto capture = [&](int32_t i) {
    if (i < count && captures[i].start >= 0) put(text + captures[i].start, captures[i].length);
  };
  for (int32_t i = 0; i < tmpl_length;) {
    if (tmpl[i] != '$') {
      put(tmpl + i, 1);
      i++;
      continue;
    }
    char c = i + 1 < tmpl_length ? tmpl[i + 1] : 0;
    if (i + 1 >= tmpl_length) {
      put("$", 1);
      i++;
    } else if (c == '$') {
      put("$", 1);
      i += 2;
    } else if (c == '&') {
      capture(0);
      i += 2;
    } else if (c == '`') {
      put(text, count > 0 ? captures[0].start : 0);
      i += 2;
    } else if (c == '\'') {
      int32_t end = count > 0 ? captures[0].start + captures[0].length : text_length;
      put(text + end, text_length - end);
      i += 2;
    } else if (c >= '0' && c <= '9') {
      int32_t digits = 1, number = c - '0';
      if (i + 2 < tmpl_length && tmpl[i + 2] >= '0' && tmpl[i + 2] <= '9') {
        digits = 2;
        number = number * 10 + (tmpl[i + 2] - '0');
      }
      if (number == 0) {
        put("$", 1);
        i++;
      } else {
        capture(number);  // beyond the captures: nothing
        i += 1 + digits;
      }
    } else {
      put("$", 1);
      i++;
    }
  }
  return k;
}

constinit const JsClassOps js_string_class = StringClassOps();

const JsDefinition js_string_statics[JS_STRING_STATIC_COUNT] = {
    {Js_DefineMethod, "fromCharCode", 12, StringFromCharCode, kMethod, 1},
};

const JsDefinition js_string_methods[JS_STRING_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, StringValueOf, kMethod, 0},
    {Js_DefineMethod, "valueOf", 7, StringValueOf, kMethod, 0},
    {Js_DefineMethod, "charAt", 6, StringCharAt<0>, kMethod, 1},
    {Js_DefineMethod, "charCodeAt", 10, StringCharAt<1>, kMethod, 1},
    {Js_DefineMethod, "concat", 6, StringConcat, kMethod, 1},
    {Js_DefineMethod, "indexOf", 7, StringIndexOf<0>, kMethod, 1},
    {Js_DefineMethod, "lastIndexOf", 11, StringIndexOf<1>, kMethod, 1},
    {Js_DefineMethod, "localeCompare", 13, StringLocaleCompare, kMethod, 1},
    {Js_DefineMethod, "slice", 5, StringRange<kSlice>, kMethod, 2},
    {Js_DefineMethod, "substring", 9, StringRange<kSubstring>, kMethod, 2},
    {Js_DefineMethod, "substr", 6, StringRange<kSubstr>, kMethod, 2},
    {Js_DefineMethod, "split", 5, StringSplit, kMethod, 2},
    {Js_DefineMethod, "match", 5, StringMatch, kMethod, 1},
    {Js_DefineMethod, "replace", 7, StringReplace, kMethod, 2},
    {Js_DefineMethod, "search", 6, StringSearch, kMethod, 1},
    {Js_DefineMethod, "toLowerCase", 11, StringChangeCase<0>, kMethod, 0},
    {Js_DefineMethod, "toLocaleLowerCase", 17, StringChangeCase<0>, kMethod, 0},
    {Js_DefineMethod, "toUpperCase", 11, StringChangeCase<1>, kMethod, 0},
    {Js_DefineMethod, "toLocaleUpperCase", 17, StringChangeCase<1>, kMethod, 0},
    {Js_DefineMethod, "anchor", 6, StringHtml<0>, kMethod, 1},
    {Js_DefineMethod, "link", 4, StringHtml<1>, kMethod, 1},
    {Js_DefineMethod, "fontcolor", 9, StringHtml<2>, kMethod, 1},
    {Js_DefineMethod, "fontsize", 8, StringHtml<3>, kMethod, 1},
    {Js_DefineMethod, "big", 3, StringHtml<4>, kMethod, 0},
    {Js_DefineMethod, "blink", 5, StringHtml<5>, kMethod, 0},
    {Js_DefineMethod, "bold", 4, StringHtml<6>, kMethod, 0},
    {Js_DefineMethod, "fixed", 5, StringHtml<7>, kMethod, 0},
    {Js_DefineMethod, "italics", 7, StringHtml<8>, kMethod, 0},
    {Js_DefineMethod, "small", 5, StringHtml<9>, kMethod, 0},
    {Js_DefineMethod, "strike", 6, StringHtml<10>, kMethod, 0},
    {Js_DefineMethod, "sub", 3, StringHtml<11>, kMethod, 0},
    {Js_DefineMethod, "sup", 3, StringHtml<12>, kMethod, 0},
};

const JsConstructorDefinition js_string_constructor = {
    {Js_DefineConstructor, "String", 6, StringConstruct, kMethod, 1},
    Js_StringStatics,
    {Js_DefinePrototype, Js_StringProtoInit},
};

namespace {

// An argument of a quick call as an integer: missing or undefined give
// fallback; false for anything that needs a conversion.
bool QuickInt(const JsValue* args, int32_t count, int32_t i, int32_t fallback, int32_t* out) {
  if (i >= count || args[i].tag == JS_TAG_UNDEFINED) {
    *out = fallback;
    return true;
  }
  if (args[i].tag != JS_TAG_INT) return false;
  *out = args[i].word;
  return true;
}

// The frameless forms (JsDirectNative) answer for a string primitive
// `this` only: a String object or any other `this` takes the call.
template <int Code>
int QuickCharAt(ScriptContext* context, const JsValue* self, const JsValue* args, int32_t count,
                JsValue* out) {
  int32_t pos;
  return self->tag == JS_TAG_STRING && QuickInt(args, count, 0, 0, &pos) &&
         CharAtValue<Code>(context, self->string, pos, out);
}

template <int Kind>
int QuickRange(ScriptContext* context, const JsValue* self, const JsValue* args, int32_t count,
               JsValue* out) {
  int32_t start, second;
  return self->tag == JS_TAG_STRING && QuickInt(args, count, 0, 0, &start) &&
         QuickInt(args, count, 1, kMaxIndex, &second) &&
         RangeValue<Kind>(context, self->string, start, second, out);
}

// String.fromCharCode of one integer (its `this` is the constructor).
int QuickFromCharCode(ScriptContext* context, const JsValue*, const JsValue* args, int32_t count,
                      JsValue* out) {
  return count == 1 && args[0].tag == JS_TAG_INT && OneCodeValue(context, &args[0], out);
}

int QuickIndexOf(ScriptContext* context, const JsValue* self, const JsValue* args, int32_t count,
                 JsValue* out) {
  int32_t pos;
  if (self->tag != JS_TAG_STRING || count < 1 || args[0].tag != JS_TAG_STRING ||
      !QuickInt(args, count, 1, 0, &pos))
    return 0;
  *out = Js_Int(IndexIn<0>(context, self->string, args[0].string, pos));
  return 1;
}

}  // namespace

JsDirectNative Js_StringDirectOf(NativeFunction step) {
  if (step == StringCharAt<0>) return QuickCharAt<0>;
  if (step == StringCharAt<1>) return QuickCharAt<1>;
  if (step == StringRange<kSubstring>) return QuickRange<kSubstring>;
  if (step == StringRange<kSlice>) return QuickRange<kSlice>;
  if (step == StringRange<kSubstr>) return QuickRange<kSubstr>;
  if (step == StringIndexOf<0>) return QuickIndexOf;
  if (step == StringFromCharCode) return QuickFromCharCode;
  return nullptr;
}

bool Js_IsStringMethod(NativeFunction step) {
  for (const JsDefinition& method : js_string_methods) {
    if (method.native == step) return true;
  }
  return false;
}

namespace {

// The name as a C text in key, which a name as long as an index's text
// fits; empty for a longer name or one with a NUL in it (no index either).
// A copy, as atoms move.
const char* NameKey(StrAtom name, char (&key)[12]) {
  key[0] = 0;
  const int32_t name_length = Str_AtomLength(name);
  if (name_length >= int32_t(sizeof key)) return key;
  Mem_Copy(key, Str_AtomText(name), name_length);
  key[name_length] = 0;
  if (int32_t(std::strlen(key)) != name_length) key[0] = 0;
  return key;
}

}  // namespace

int Js_ReadStringIndex(ScriptContext* context, ScriptString s, StrAtom name, JsValue* out) {
  const int32_t name_length = Str_AtomLength(name);
  const char first = name_length > 0 ? Str_AtomText(name)[0] : 0;
  if (first < '0' || first > '9') return 0;
  char key[12];
  const int64_t index = CanonicalIndex(NameKey(name, key));
  const bool ascii = BytesAreCharacters(context, s);
  const int32_t count = ascii ? Js_StringLength(s) : Js_StringCharCount(s, Charset(context));
  if (index < 0 || index >= count) return 0;
  int32_t from = int32_t(index), to = from + 1;
  if (!ascii) CharRange(context, s, from, to, &from, &to);
  ScriptString character;
  if (to - from == 1) {
    character = Js_SingleByteString(context->runtime, static_cast<uint8_t>(Js_StringText(s)[from]));
  } else {
    const char* text = Js_LockStringText(s);
    character = Js_NewString(text + from, to - from);
    Mem_UnlockBuffer(s);
  }
  if (character == nullptr) return Js_AbortScript(context), -1;
  *out = Js_Undefined();
  out->tag = JS_TAG_STRING;
  out->word = Js_StringLength(character);
  out->string = character;  // the reference made for it
  return 1;
}

int Js_StringGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  JsValue v;
  Js_GetInternalValue(context->runtime, object, &v);
  // Only a name starting with a digit or a minus sign can be an index or
  // "-1"; method names go straight to the records.
  const char first = Str_AtomLength(name) > 0 ? Str_AtomText(name)[0] : 0;
  const bool may_be_index = first == '-' || (first >= '0' && first <= '9');
  if (may_be_index && v.tag == JS_TAG_STRING && v.string) {
    char key[12];
    NameKey(name, key);
    int32_t count = Js_StringCharCount(v.string, Charset(context));
    if (std::strcmp(key, "-1") == 0) {
      *out = Js_Int(count);
      return 1;
    }
    int64_t index = CanonicalIndex(key);
    if (index >= 0 && index < count && !Js_HasOwnProperty(context, object, name)) {
      // The character becomes a fixed own property, so that the value
      // handed out has an owner.
      int32_t from, to;
      CharRange(context, v.string, int32_t(index), int32_t(index) + 1, &from, &to);
      const char* text = Js_LockStringText(v.string);
      int ok = Js_DefineStringProperty(context, object, key, int32_t(std::strlen(key)), text + from,
                                       to - from,
                                       JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE);
      Mem_UnlockBuffer(v.string);
      if (!ok) return Js_AbortScript(context), 0;
    }
  }
  return Js_DefaultGet(context, object, name, out);
}

JsObject Js_NewStringObject(ScriptContext* context, ScriptString string) {
  JsValue value = Js_Undefined();
  value.tag = JS_TAG_STRING;
  value.word = Js_StringLength(string);
  value.string = Js_RetainString(string);
  JsObject object =
      Js_NewBuiltinObject(context, JS_GEN_YOUNG, &js_string_class, JS_PROTO_STRING, &value);
  if (object == 0) {
    Js_AddStringRef(string, -1);
    return 0;
  }
  const JsValue length = Js_Int(Js_StringCharCount(string, Charset(context)));
  const uint32_t kFixed = JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;
  // The new wrapper has no records yet: its "length" is added straight
  // (every member read on a string primitive makes one), through the
  // general definition only when memory is short.
  if (Js_AddPropertyRecord(context->runtime, object, context->runtime->names.length, kFixed,
                           &length) == 0 &&
      !Js_DefineProperty(context, object, "length", 6, &length, kFixed)) {
    Js_AdjustLock(context->runtime, object, -1);
    Js_AbortScript(context);
    return 0;
  }
  return object;
}

JsObject Js_WrapString(ScriptContext* context, int, const JsValue* value) {
  // Strings never change, so the wrapper shares the primitive's text: a
  // member read on a long string copies nothing.
  if (value->tag == JS_TAG_STRING) return Js_NewStringObject(context, value->string);
  JsValue text;
  if (!Js_ValueToStringValue(context, value, &text)) return 0;
  JsObject object = Js_NewStringObject(context, text.string);
  Js_ReleaseValue(&text);
  return object;
}

JsObject Js_StringProtoInit(ScriptContext* context, int generation) {
  ScriptString empty = Js_NewString("", 0);
  if (!empty) return Js_AbortScript(context), 0;
  JsValue value = Js_Undefined();
  value.tag = JS_TAG_STRING;
  value.string = empty;  // the object takes the new string's reference
  JsObject prototype =
      Js_NewBuiltinObject(context, generation, &js_string_class, JS_PROTO_OBJECT, &value);
  if (prototype == 0) {
    Js_AddStringRef(empty, -1);
    return 0;
  }
  const JsValue zero = Js_Int(0);
  if (!Js_DefineProperty(context, prototype, "length", 6, &zero,
                         JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE) ||
      !Js_DefineTable(context, prototype, js_string_methods, JS_STRING_METHOD_COUNT)) {
    Js_AdjustLock(context->runtime, prototype, -1);
    return 0;
  }
  return prototype;
}

int Js_StringStatics(ScriptContext* context, JsObject constructor) {
  return Js_DefineTable(context, constructor, js_string_statics, JS_STRING_STATIC_COUNT);
}

int Js_StringInstall(ScriptContext* context, JsObject global) {
  context->runtime->builtins[JS_CLASS_STRING] = {&js_string_class, Js_WrapString};
  return Js_DefineDelayed(context, global, &js_string_constructor.entry);
}
