// Code generation: the instruction buffers the parser fills, jump labels and
// their resolution, constant folding, and the entries that compile source
// text into a unit of code.
//
// Does not: parse (parser.h walks the tokens and calls these), run code, or
// check what it emits beyond the limits: a buffer holds at most 2^24
// instructions and side buffers nest at most 255 deep; past either, or out
// of memory, the compilation aborts the script.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "script/code.h"
#include "script/runtime.h"

enum : int32_t {
  JS_MAX_BUFFER_INSTRUCTIONS = 1 << 24,  // per buffer
  JS_MAX_BUFFER_LEVEL = 255,             // side buffers inside side buffers
};

// An instruction buffer: the main one of a unit, or a side buffer (the
// bodies of a switch, the update of a for) appended to its parent later.
struct JsCodeBuffer {
  GrowArray code;       // JsInstruction; each holds the references it carries
  int32_t id;           // serial of the buffer within its compilation, tags label positions
  int32_t level;        // 0 main, parent + 1 for a switch, the parent's for a for update
  int32_t barrier;      // highest position a label was set at: no folding below it
  int32_t first_label;  // first label allocated while this buffer was current
};

// A label: where it was set (buffer id and index), or buffer -1 when unset.
struct JsLabel {
  int32_t buffer;  // id of the buffer holding the position, -1 unset
  int32_t index;   // instruction index in that buffer
};

// The code generator's state of one unit.
struct JsCodeGen {
  ScriptContext* context;  // where errors go
  MemHandle unit;          // the JsCode being filled, one reference held by its creator
  JsCodeBuffer* current;   // buffer the parser emits into
  GrowArray labels;        // JsLabel
  int32_t next_buffer_id;  // serial for the next side buffer
  int failed;              // an error is pending or the script was aborted
};

int Js_CodeGenInit(JsCodeGen* gen, ScriptContext* context, MemHandle unit, JsCodeBuffer* main);
void Js_CodeGenFree(JsCodeGen* gen);
int Js_BufferInit(JsCodeGen* gen, JsCodeBuffer* buffer, int32_t level);  // 1, or 0 aborted
void Js_BufferFree(JsCodeBuffer* buffer);  // releases what the instructions hold

// Appends; takes over the references the instruction holds (released on
// failure). Answers 1, or 0 after aborting the script.
int Js_Emit(JsCodeGen* gen, const JsInstruction* instruction);
int Js_EmitOp(JsCodeGen* gen, int op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
// A named instruction: adds its own reference of the name.
int Js_EmitNamed(JsCodeGen* gen, int op, StrAtom name);
// An operator, folding literal operands at compile time where it may.
int Js_EmitOperator(JsCodeGen* gen, int op, int32_t b = 0);
// The last instruction of the current buffer as a reference (ID to LEFTID,
// GETMEMBER to MEMBER_REF): 1 when it was a name or member read.
int Js_MakeReference(JsCodeGen* gen);
int32_t Js_BufferCount(const JsCodeGen* gen);
// Whether an opcode is a compound assignment (`+=` and the others).
int Js_IsCompoundAssignment(int op);
// Marks the last instruction of the current buffer, when it is a compound
// assignment, as the end of an expression statement.
void Js_MarkStatementEnd(JsCodeGen* gen);

int32_t Js_NewLabel(JsCodeGen* gen);              // -1 after aborting
void Js_SetLabel(JsCodeGen* gen, int32_t label);  // at the end of the current buffer

// Appends a side buffer to the current one, moving the labels set in it,
// and frees it. 1, or 0 after aborting.
int Js_AppendBuffer(JsCodeGen* gen, JsCodeBuffer* side);

// Copies the main buffer into the unit with every label resolved and
// finishes it. 1, or 0 after aborting.
int Js_FinishUnit(JsCodeGen* gen, JsCodeBuffer* main);

// Compiles source text of a kind (JS_CODE_*): the unit with one reference,
// or 0 with a SyntaxError pending or the script aborted.
MemHandle Js_CompileSource(ScriptContext* context, const char* text, int32_t length,
                           int32_t first_line, int32_t kind);
// Fills the parameter names of `code` from a parameter text; 1, or 0.
int Js_CompileParamList(ScriptContext* context, MemHandle code, const char* text, int32_t length);
