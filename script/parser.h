// The script parser: walks a token list once and emits postfix code into a
// unit through the code generator; there is no syntax tree.
//
// Does not: recover from errors (the first one ends the compilation), or
// nest without bound: function bodies, brackets, braces, prefix operators
// and statements nest at most JS_MAX_NESTING deep, past which the
// compilation aborts the script instead of exhausting the machine stack.
//
// Compile errors are SyntaxErrors whose "lineNumber" is -1.
#pragma once

#include <cstdint>

#include "script/code.h"
#include "script/lexer.h"

enum : int32_t { JS_MAX_NESTING = 1000 };

// Parses the whole token list into `unit` (whose kind says whether return
// is allowed) and finishes it. 1, or 0 with an error pending or the script
// aborted; the unit keeps what was made and is the caller's to release.
int Js_ParseUnit(ScriptContext* context, MemHandle unit, JsTokenList* tokens);
// Parses a parameter text (names separated by commas) into the unit's
// parameter names. 1, or 0 with an error pending.
int Js_ParseParamText(ScriptContext* context, MemHandle unit, JsTokenList* tokens);
