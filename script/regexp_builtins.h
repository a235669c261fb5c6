// RegExp objects: the RegExp constructor, toString, exec and test, the
// lastIndex rules, the RegExp.$1-$9 statics, and the maker of the lexer's
// regular-expression literals.
//
// Does not: compile or match patterns (regexp.h), or implement the String
// methods that take expressions.
//
// A RegExp object's internal value is {tag JS_REGEXP_VALUE_TAG, word: the
// root of its expression in the runtime's store}; the object owns the
// expression and its finalizer frees it.
#pragma once

#include <cstdint>

#include "script/native.h"
#include "script/regexp.h"

enum : int32_t { JS_REGEXP_METHOD_COUNT = 3 };
enum : uint32_t { JS_REGEXP_VALUE_TAG = 1022 };

extern const JsClassOps js_regexp_class;
extern const JsDefinition js_regexp_methods[JS_REGEXP_METHOD_COUNT];
extern const JsConstructorDefinition js_regexp_constructor;

// Compiles a pattern with a flags text (null: none) in the context's
// character set; 0 after a SyntaxError or an abort.
CellRef Js_CompileRegExp(ScriptContext* context, const char* pattern, int32_t pattern_length,
                         const char* flags, int32_t flags_length);
// A RegExp object owning root (locked once), or 0 after aborting; on failure
// the caller still owns root.
JsObject Js_NewRegExpObject(ScriptContext* context, CellRef root, const char* source,
                            int32_t source_length);
int Js_IsRegExpObject(ScriptRuntime* runtime, JsObject object);
CellRef Js_RegExpOf(ScriptRuntime* runtime, JsObject object);

// "lastIndex" when it holds an integer, else 0; and its store.
int32_t Js_GetLastIndex(ScriptContext* context, JsObject object);
void Js_SetLastIndex(ScriptContext* context, JsObject object, int32_t n);

// The exec core: searches the subject (its text locked by the caller) from
// the object's lastIndex when the expression is global, keeps lastIndex,
// updates the statics, and answers the match as a new array (locked once),
// or 0 for no match (*out_matched 0) or after an abort. With want_array 0 no
// array is made and 0 comes back either way. The array's "input" is the
// subject itself, not a copy.
JsObject Js_RegExpExecText(ScriptContext* context, JsObject object, CellRef root,
                           ScriptString subject, int want_array, int* out_matched);
// Defines RegExp.$1-$9 from a successful match over text; 0 when memory ran
// out.
int Js_UpdateRegExpStatics(ScriptContext* context, const RegexMatch* match, const char* text);

// The literal maker the lexer calls (installed by Js_RegExpInstall).
JsObject Js_MakeRegExpLiteral(ScriptContext* context, const char* pattern, int32_t length,
                              const char* flags, int32_t flags_length);

JsObject Js_RegExpProtoInit(ScriptContext* context, int generation);
int Js_RegExpInstall(ScriptContext* context, JsObject global);  // 1, or 0 (aborted)
