// RegExp objects over the runtime's expression store.
#include "script/regexp_builtins.h"

#include "base/bytes.h"
#include "base/cs_text.h"
#include "script/array.h"
#include "script/builtins.h"
#include "script/jsstring.h"
#include "script/lexer.h"
#include "script/runtime.h"

namespace {

// Gives scripts the RegExp class: pattern text is compiled into a tree in the runtime's store,
// wrapped in an object and run over strings. Literals and newly constructed objects meet in
// Js_MakeRegExpLiteral, which goes through Js_CompileRegExp and then Js_NewRegExpObject. exec and
// test share Js_RegExpExecText, which turns the character-based lastIndex into a byte offset,
// searches, and writes back lastIndex, the statics and, for exec, the result array. An object owns
// its tree from the last step of its construction until its finalizer runs; before that step the
// maker must free it.
constexpr uint32_t kFixed = JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;

// The string of argument i, "" when missing or undefined; null after a
// conversion was started or an abort. Borrowed from the slot.
ScriptString ArgTextOrEmpty(ScriptContext* context, JsValueStack* w, int32_t i) {
  return Js_GetArgStringOrUndefined(context, w, i, "", 0);
}

// `this` as a RegExp object, or 0 after the TypeError.
CellRef ThisRegExp(ScriptContext* context, JsObject self) {
  if (self == 0 || !Js_IsRegExpObject(context->runtime, self)) {
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  return Js_RegExpOf(context->runtime, self);
}

// The root has to be read before Js_DefaultFinalize takes the object apart. It is 0 for an object
// whose construction failed halfway, and then the tree still belongs to the caller of
// Js_NewRegExpObject and must not be freed here.
void RegExpFinalize(ScriptRuntime* runtime, JsObject object) {
  CellRef root = Js_RegExpOf(runtime, object);
  if (root) Js_RegexFree(&runtime->regexes, root);
  Js_DefaultFinalize(runtime, object);
}

const char* RegExpClassName(ScriptRuntime*, JsObject) {
  return "RegExp";
}

// Starts from the default operations and replaces only the finalizer. Being constexpr, it lets
// js_regexp_class be filled in before any code runs.
constexpr JsClassOps RegExpClassOps() {
  JsClassOps ops = Js_DefaultClassOps(JS_CLASS_REGEXP, RegExpClassName);
  ops.finalize = RegExpFinalize;
  return ops;
}

// Returns a fresh RegExp of a pattern and a flags text (null: none). Both
// stay locked while the expression and the object are made.
void ReturnNewRegExp(ScriptContext* context, ScriptString pattern, const char* flags,
                     int32_t flags_length, ScriptString flag_string) {
  // The maker allocates while it reads these characters through a plain pointer, so the buffer is
  // locked until the object exists.
  const char* text = Js_LockStringText(pattern);
  if (flag_string) flags = Js_LockStringText(flag_string);
  JsObject object =
      Js_MakeRegExpLiteral(context, text, Js_StringLength(pattern), flags, flags_length);
  if (flag_string) Mem_UnlockBuffer(flag_string);
  Mem_UnlockBuffer(pattern);
  // The maker has already thrown or aborted, so there is nothing to return.
  if (object == 0) return;
  Js_ReturnObject(context, object);
  // The creation lock goes only after the object has become the return value, so it is not left
  // unlocked with nothing referring to it.
  Js_AdjustLock(context->runtime, object, -1);
}

// Three cases: a RegExp argument in a plain call comes back as the same object, under `new` it is
// compiled again from its source and flags, and anything else is converted to pattern and flags
// text. A RegExp argument together with a defined second argument is a TypeError.
int32_t RegExpConstruct(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  JsValue first = Js_Undefined(), second = Js_Undefined();
  if (w->count > 0) Js_CopyArg(w, 0, &first);
  if (w->count > 1) Js_CopyArg(w, 1, &second);
  if (first.tag == JS_TAG_OBJECT && Js_IsRegExpObject(context->runtime, first.word)) {
    if (second.tag != JS_TAG_UNDEFINED) {
      Js_ThrowError(context, JS_TYPE_ERROR);
      return 0;
    }
    if (context->frame.kind != JS_FRAME_CONSTRUCT) {
      Js_ReturnObject(context, first.word);
      return 0;
    }
    JsValue source;
    Js_GetPropertyByName(context, first.word, "source", 6, &source);
    if (source.tag != JS_TAG_STRING) {
      Js_AbortScript(context);
      return 0;
    }
    // The flags come from the compiled expression, not from the object's properties, and are
    // spelled out again for the parser. Bits 6 (global 4 and ignore case 2) become "gi" with k =
    // 2; the text has no terminating zero, so k travels with it.
    uint32_t flags =
        Js_RegexFlags(&context->runtime->regexes, Js_RegExpOf(context->runtime, first.word));
    char flag_text[3];
    int32_t k = 0;
    if (flags & REGEX_GLOBAL) flag_text[k++] = 'g';
    if (flags & REGEX_IGNORE_CASE) flag_text[k++] = 'i';
    if (flags & REGEX_MULTILINE) flag_text[k++] = 'm';
    // Keeps the source string alive on its own reference while the new expression and object are
    // allocated.
    Js_RetainString(source.string);
    ReturnNewRegExp(context, source.string, flag_text, k, nullptr);
    Js_AddStringRef(source.string, -1);
    return 0;
  }
  ScriptString pattern = ArgTextOrEmpty(context, w, 0);
  if (!pattern) return 0;
  ScriptString flags = ArgTextOrEmpty(context, w, 1);
  if (!flags) return 0;
  // The first pointer was only borrowed from slot 0, so it is fetched again after the work on
  // argument 1 instead of being relied on across that call.
  pattern = Js_GetArgStringOrUndefined(context, w, 0, "", 0);  // still in its slot
  ReturnNewRegExp(context, pattern, nullptr, Js_StringLength(flags), flags);
  return 0;
}

int32_t RegExpToString(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  CellRef root = ThisRegExp(context, self);
  if (!root) return 0;
  JsValue source;
  Js_GetPropertyByName(context, self, "source", 6, &source);
  uint32_t flags = Js_RegexFlags(&context->runtime->regexes, root);
  // A source that is not a string counts as empty, which gives "//" plus the flags.
  int32_t n = source.tag == JS_TAG_STRING ? Js_StringLength(source.string) : 0;
  // Two slashes and three flag letters need at most n + 5 bytes. For the source ab with all flags,
  // "/ab/gim" fills 7 of the 8 bytes.
  auto* text = static_cast<char*>(Mem_Alloc(n + 6));  // a fixed block: it stays put
  if (!text) {
    Js_AbortScript(context);
    return 0;
  }
  int32_t k = 0;
  text[k++] = '/';
  // The string's text pointer is taken only now, after the allocation, and used at once.
  if (n) Mem_Copy(text + k, Js_StringText(source.string), n);
  k += n;
  text[k++] = '/';
  if (flags & REGEX_GLOBAL) text[k++] = 'g';
  if (flags & REGEX_IGNORE_CASE) text[k++] = 'i';
  if (flags & REGEX_MULTILINE) text[k++] = 'm';
  ScriptString result = Js_NewString(text, k);
  Mem_Free(text);
  if (!result) {
    Js_AbortScript(context);
    return 0;
  }
  Js_ReturnString(context, result);
  return 0;
}

// exec and test.
template <int WantArray>
int32_t RegExpRun(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  CellRef root = ThisRegExp(context, self);
  if (!root) return 0;
  // A missing argument is searched as the text "undefined", unlike in the constructor, where it
  // becomes an empty pattern.
  ScriptString text = Js_GetArgStringOr(context, w, 0, "undefined", 9);
  if (!text) return 0;
  // Js_RegExpExecText keeps raw pointers into the text while it creates arrays and properties. The
  // reference keeps the string alive and the lock keeps its characters in place; both are undone
  // before any result is examined, so no path leaves them behind.
  Js_RetainString(text);
  Js_LockStringText(text);
  int matched = 0;
  JsObject array = Js_RegExpExecText(context, self, root, text, WantArray, &matched);
  Mem_UnlockBuffer(text);
  Js_AddStringRef(text, -1);
  // After an error or abort the match results mean nothing, so this check comes before matched and
  // array are used.
  if (Js_ContextIsStopped(context)) return 0;
  if (!WantArray) {
    Js_ReturnBoolean(context, matched);
  } else if (array) {
    Js_ReturnObject(context, array);
    Js_AdjustLock(context->runtime, array, -1);
  } else {
    Js_ReturnNull(context);
  }
  return 0;
}

constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;

}  // namespace

constinit const JsClassOps js_regexp_class = RegExpClassOps();

// The number after each name is its length in bytes and must be kept in step with the text. exec
// and test are two instances of one template, which differ only in whether a result array is
// built.
const JsDefinition js_regexp_methods[JS_REGEXP_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, RegExpToString, kMethod, 0},
    {Js_DefineMethod, "exec", 4, RegExpRun<1>, kMethod, 1},
    {Js_DefineMethod, "test", 4, RegExpRun<0>, kMethod, 1},
};

const JsConstructorDefinition js_regexp_constructor = {
    {Js_DefineConstructor, "RegExp", 6, RegExpConstruct, kMethod, 2},
    nullptr,
    {Js_DefinePrototype, Js_RegExpProtoInit},
};

// The flags are parsed first, so a bad flag is reported while there is no compiled tree to free.
// On success the caller owns the returned root.
CellRef Js_CompileRegExp(ScriptContext* context, const char* pattern, int32_t pattern_length,
                         const char* flags, int32_t flags_length) {
  uint32_t flag_bits = 0;
  if (flags) {
    int32_t end = 0, left = 0;
    flag_bits =
        Js_RegexParseFlags(reinterpret_cast<const uint8_t*>(flags), flags_length, &end, &left);
    // The parser stops at an unknown or repeated letter, so unread text means an error: "gg" stops
    // at the second g with left = 1.
    if (left != 0) {
      Js_ThrowError(context, JS_SYNTAX_ERROR);
      return 0;
    }
  }
  int32_t end = 0, left = 0, error = 0;
  // The end delimiter -1 makes the whole text the pattern, so a slash in it has no special role.
  CellRef root =
      Js_RegexCompile(&context->runtime->regexes, reinterpret_cast<const uint8_t*>(pattern),
                      pattern_length, context->environment->charset, -1, &end, &left, &error);
  if (!root) {
    if (error == REGEX_ERR_MEMORY)
      Js_AbortScript(context);
    else
      Js_ThrowError(context, JS_SYNTAX_ERROR);
    return 0;
  }
  // The compiler leaves the root's flags at 0; searches and the flag properties read them from
  // here on.
  Js_RegexSetFlags(&context->runtime->regexes, root, flag_bits);
  return root;
}

JsObject Js_NewRegExpObject(ScriptContext* context, CellRef root, const char* source,
                            int32_t source_length) {
  JsValue value = Js_Undefined();
  value.tag = JS_REGEXP_VALUE_TAG;
  value.word = int32_t(root);
  // The object takes the expression only once it is whole.
  JsValue none = Js_Undefined();
  // While the properties are being defined the internal value names root 0. If one of them fails
  // and the object is collected, its finalizer finds nothing to free and the tree stays with the
  // caller.
  none.tag = JS_REGEXP_VALUE_TAG;
  none.word = 0;
  JsObject object =
      Js_NewBuiltinObject(context, JS_GEN_YOUNG, &js_regexp_class, JS_PROTO_REGEXP, &none);
  if (object == 0) return 0;
  uint32_t flags = Js_RegexFlags(&context->runtime->regexes, root);
  const JsValue global = Js_Bool((flags & REGEX_GLOBAL) != 0);
  const JsValue ignore_case = Js_Bool((flags & REGEX_IGNORE_CASE) != 0);
  const JsValue multiline = Js_Bool((flags & REGEX_MULTILINE) != 0);
  const JsValue zero = Js_Int(0);
  // lastIndex alone lacks the read-only attribute, because both scripts and exec move it. The
  // others describe the compiled expression and stay fixed.
  if (!Js_DefineStringProperty(context, object, "source", 6, source, source_length, kFixed) ||
      !Js_DefineProperty(context, object, "global", 6, &global, kFixed) ||
      !Js_DefineProperty(context, object, "ignoreCase", 10, &ignore_case, kFixed) ||
      !Js_DefineProperty(context, object, "multiline", 9, &multiline, kFixed) ||
      !Js_DefineProperty(context, object, "lastIndex", 9, &zero,
                         JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE)) {
    Js_AdjustLock(context->runtime, object, -1);
    Js_AbortScript(context);
    return 0;
  }
  // Ownership passes here, after the last step that can fail.
  Js_SetInternalValue(context->runtime, object, &value);
  return object;
}

// Compares the address of the class table, so it holds only for objects made with js_regexp_class
// itself.
int Js_IsRegExpObject(ScriptRuntime* runtime, JsObject object) {
  return Js_GetClassOps(runtime, object) == &js_regexp_class;
}

CellRef Js_RegExpOf(ScriptRuntime* runtime, JsObject object) {
  JsValue v;
  Js_GetInternalValue(runtime, object, &v);
  return v.tag == JS_REGEXP_VALUE_TAG ? CellRef(v.word) : 0;
}

// A negative integer is returned as it is; Js_RegExpExecText treats it as out of range.
int32_t Js_GetLastIndex(ScriptContext* context, JsObject object) {
  JsValue v;
  Js_GetPropertyByName(context, object, "lastIndex", 9, &v);
  return v.tag == JS_TAG_INT ? v.word : 0;
}

void Js_SetLastIndex(ScriptContext* context, JsObject object, int32_t n) {
  const JsValue v = Js_Int(n);
  Js_PutByName(context, object, "lastIndex", 9, &v);
}

int Js_UpdateRegExpStatics(ScriptContext* context, const RegexMatch* match, const char* text) {
  // A failed match leaves $1 to $9 as the last successful one set them.
  if (!(match->flags & REGEX_MATCH_FOUND)) return 1;
  JsValue holder;
  // The constructor is looked up by name on every match, so a script may have replaced it. If it
  // is no longer an object the update is skipped, which counts as success.
  Js_GetPropertyByName(context, context->environment->global, "RegExp", 6, &holder);
  if (holder.tag != JS_TAG_OBJECT) return 1;
  char name[3] = {'$', '0', 0};
  for (int32_t k = 1; k <= 9; k++) {
    name[1] = char('0' + k);
    // Names beyond the expression's groups are set to "", so no text from an earlier match
    // survives. With two groups capacity is 3, and $3 to $9 become empty.
    const RegexSpan* s = k < match->capacity ? &match->spans[k] : nullptr;
    bool set = s && s->start >= 0;
    if (!Js_DefineStringProperty(context, holder.word, name, 2, set ? text + s->start : "",
                                 set ? s->length : 0, JS_ATTR_READ_ONLY))
      return 0;
  }
  return 1;
}

JsObject Js_RegExpExecText(ScriptContext* context, JsObject object, CellRef root,
                           ScriptString subject, int want_array, int* out_matched) {
  *out_matched = 0;
  RegexStore* store = &context->runtime->regexes;
  const int32_t charset = context->environment->charset;
  const char* text = Js_StringText(subject);
  const int32_t length = Js_StringLength(subject);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  bool global = (Js_RegexFlags(store, root) & REGEX_GLOBAL) != 0;
  // lastIndex counts characters while the matcher works in bytes. Without the global flag, or
  // without an object, the search starts at 0.
  int32_t start_chars = global && object ? Js_GetLastIndex(context, object) : 0;
  RegexMatch* match = Js_NewRegexMatch(store, root);
  if (!match) {
    Js_AbortScript(context);
    return 0;
  }
  // Offsets and indexes go through the string's own count and position
  // mark, so an exec loop over a long text stays linear in all.
  int32_t found = -1, last = 0;
  // A start equal to the character count is allowed, since an empty match can succeed at the very
  // end. Anything outside the range skips the search, leaves found at -1 and so resets lastIndex
  // to 0 below.
  if (start_chars >= 0 && start_chars <= Js_StringCharCount(subject, charset)) {
    last = Js_StringCharOffset(subject, start_chars, charset);
    found = Js_RegexSearch(store, root, bytes, length, &last, charset, match);
  }
  JsObject array = 0;
  if (found < 0) {
    if (global && object) Js_SetLastIndex(context, object, 0);
  } else {
    *out_matched = 1;
    int32_t index = Js_StringCharIndex(subject, found, charset);
    // The new lastIndex is the match's end in characters. In UTF-8 text "éa", /a/g is found at
    // byte 2, so index is 1, and one matched character makes lastIndex 2.
    if (global && object) {
      Js_SetLastIndex(context, object,
                      index + Cs_CountChars(bytes + found, match->spans[0].length, charset));
    }
    bool ok = true;
    if (want_array) {
      array = Js_NewArray(context);
      ok = array != 0;
      // Entry 0 is the whole match and entry i is group i, so the array has one entry more than
      // the expression has groups.
      for (int32_t i = 0; ok && i < match->capacity; i++) {
        // A group that took no part is undefined, as the language has it.
        const RegexSpan& s = match->spans[i];
        const JsValue none = Js_Undefined();
        ok = s.start >= 0 ? Js_PutIndexString(context, array, uint32_t(i), text + s.start, s.length)
                          : Js_PutIndex(context, array, uint32_t(i), &none);
      }
      const JsValue at = Js_Int(index);
      JsValue input = Js_Undefined();
      input.tag = JS_TAG_STRING;
      input.word = length;
      input.string = subject;
      ok = ok && Js_DefineProperty(context, array, "index", 5, &at, 0) &&
           Js_DefineProperty(context, array, "input", 5, &input, 0);
    }
    // The statics are updated for test as well as for exec.
    ok = ok && Js_UpdateRegExpStatics(context, match, text);
    // A failure drops the half-built array and aborts. *out_matched stays 1 then, so callers must
    // check for a stopped context first.
    if (!ok) {
      if (array) Js_AdjustLock(context->runtime, array, -1);
      array = 0;
      Js_AbortScript(context);
    }
  }
  Js_FreeRegexMatch(match);
  return array;
}

JsObject Js_MakeRegExpLiteral(ScriptContext* context, const char* pattern, int32_t length,
                              const char* flags, int32_t flags_length) {
  CellRef root = Js_CompileRegExp(context, pattern, length, flags, flags_length);
  if (!root) return 0;
  JsObject object = Js_NewRegExpObject(context, root, pattern, length);
  // Js_NewRegExpObject takes the tree only on success, so the failed case frees it here.
  if (!object) Js_RegexFree(&context->runtime->regexes, root);
  return object;
}

// The prototype is returned still locked once; a failed method table gives that lock back.
JsObject Js_RegExpProtoInit(ScriptContext* context, int generation) {
  JsObject prototype = Js_NewPlainObject(context, generation);
  if (prototype == 0) return 0;
  if (!Js_DefineTable(context, prototype, js_regexp_methods, JS_REGEXP_METHOD_COUNT)) {
    Js_AdjustLock(context->runtime, prototype, -1);
    return 0;
  }
  return prototype;
}

int Js_RegExpInstall(ScriptContext* context, JsObject global) {
  // Regular-expression literals reach this class through the hook. It takes no context, so it is
  // not tied to the one being set up.
  Js_SetRegexLiteralMaker(Js_MakeRegExpLiteral);
  return Js_DefineDelayed(context, global, &js_regexp_constructor.entry);
}
