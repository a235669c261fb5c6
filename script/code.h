// Compiled code: one unit of bytecode (top-level script, eval text or one
// function) with its names, nested units and source, shared by reference
// count, and the 16-byte instruction the interpreter executes.
//
// Does not: compile (the code generator fills units through Js_EmitInstruction
// and the name lists), resolve jump labels, or check instructions; the
// interpreter aborts a script on an instruction it cannot execute.
//
// An instruction has the layout of a value: the opcode in the tag, operand a
// in the word and operands b and c in the two halves of the pointer-sized
// word. Literals (opcodes 0-11) are the value they push; names, strings,
// objects and nested code sit in the pointer-sized word. A unit owns what its
// instructions hold: string references, object locks and name references.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/slot_list.h"
#include "script/util.h"
#include "script/value.h"

using JsInstruction = JsValue;

// Code kinds.
enum : int32_t {
  JS_CODE_GLOBAL = 0,      // top-level script code
  JS_CODE_EVAL = 1,        // eval text
  JS_CODE_FUNCTION = 2,    // function declarations, constructor bodies, host handlers
  JS_CODE_EXPRESSION = 3,  // function expressions
  JS_CODE_THIS_SCOPE = 5,  // host code whose variables live on its this object
};

enum : uint32_t {
  JS_CODE_FINISHED = 1,    // labels resolved
  JS_CODE_CONTIGUOUS = 2,  // the instructions sit in one block
  // Whether the unit's own code can reach its activation's "arguments" (it
  // names arguments or eval): worked out once, at the unit's first call.
  JS_CODE_ARGUMENTS_KNOWN = 4,
  JS_CODE_NAMES_ARGUMENTS = 8,
  // Whether a call of the unit may keep its parameters and variables in
  // value stack slots instead of properties of an activation object: worked
  // out once, at the unit's first call. Never stored in a precompiled image.
  JS_CODE_LOCALS_KNOWN = 0x100,
  JS_CODE_KEEPS_LOCALS = 0x200,
};

// Most parameters and variables a unit may keep in stack slots.
enum : int32_t { JS_MAX_STACK_LOCALS = 64 };

// Whether a call of `code` needs an "arguments" record on its activation:
// only when the unit's own instructions name "arguments" or "eval" (nested
// units have their own). The answer is kept on the unit.
int Js_CodeNamesArguments(MemHandle code, StrAtom arguments, StrAtom eval);

// Whether a call of `code` (a function) may keep its parameters and
// variables in stack slots: only when nothing but the call's own
// instructions can see its activation, that is when the unit names neither
// "arguments" nor "eval", holds no nested function and no with or catch
// block, and has at most JS_MAX_STACK_LOCALS names. The answer, and the
// table of names it needs, are kept on the unit, and every name read or
// name reference of a local carries the local's slot number plus one in
// operand a (0 for other names). Something that still needs
// the activation of such a call (an eval reached under another name, a
// function's "arguments" read by a computed name) makes it then from the
// slots.
int Js_CodeKeepsLocals(MemHandle code, StrAtom arguments, StrAtom eval);

// Operand a of a name reference to a local, and of the plain assignment
// that ends it, where the assignment's right side runs straight through
// (no jump, call or reference of its own): the reference pushes nothing and
// the assignment stores the value on top into the local's slot. The low
// bits are the slot number plus one; operand b of the assignment is the
// reference's index. An increment or decrement right after a reference to
// a local is fused the same way. Set with the slot numbers, never stored in
// an image.
enum : int32_t { JS_LOCAL_FUSED = 0x40000000, JS_LOCAL_NUMBER_MASK = 0xFFFF };

// Operand a of a name reference to a local that a compound assignment (`+=`
// and the others) ends, where the JSOP_FETCH follows the reference and the
// right side runs straight through: the reference pushes the local's value
// as the left operand and passes the JSOP_FETCH. The assignment then
// carries JS_LOCAL_FUSED in operand a (beside JS_ASSIGN_ENDS_STATEMENT),
// the reference's index in operand b and, in operand c, the number of
// instructions after it that do nothing at run time; it works on the two
// values on top and stores into the local's slot. Set with the slot
// numbers, never stored in an image.
enum : int32_t { JS_LOCAL_COMPOUND = 0x20000000 };

// Operand a of a compound assignment (`+=` and the others): set where the
// assignment is the last instruction of an expression statement, so that
// whatever earlier statements left on the stack below its reference is dead
// once its own value arrives.
enum : int32_t { JS_ASSIGN_ENDS_STATEMENT = 1 };

// Operand c of a plain assignment whose value nothing reads (it ends an
// expression statement or initialises a declared variable): in a function's
// code, where no statement's value is its completion, a store into a local
// by slot then takes the value off the stack. The low bits of operand c
// are the fused store's count of instructions that do nothing after it.
enum : int32_t { JS_ASSIGN_VALUE_DEAD = 0x10000, JS_ASSIGN_PASSED_MASK = 0xFFFF };

// Operators a read of a local or an integer literal may run together with,
// numbered from 1 (the number is an instruction's operand, 0 for none).
#define JS_FUSED_OPERATOR_LIST(X) \
  X(1, JSOP_ADD)                  \
  X(2, JSOP_SUB)                  \
  X(3, JSOP_MUL)                  \
  X(4, JSOP_DIV)                  \
  X(5, JSOP_MOD)                  \
  X(6, JSOP_BITAND)               \
  X(7, JSOP_BITOR)                \
  X(8, JSOP_BITXOR)               \
  X(9, JSOP_LSH)                  \
  X(10, JSOP_RSH)                 \
  X(11, JSOP_URSH)                \
  X(12, JSOP_LT)                  \
  X(13, JSOP_LE)                  \
  X(14, JSOP_GT)                  \
  X(15, JSOP_GE)                  \
  X(16, JSOP_EQ)                  \
  X(17, JSOP_NE)                  \
  X(18, JSOP_STRICT_EQ)           \
  X(19, JSOP_STRICT_NE)           \
  X(20, JSOP_GETMEMBER)

// Run-together forms, set with the slot numbers of a unit that keeps its
// locals (never stored in an image). A name read of a local carries its
// form in bits JS_FUSED_SHIFT up of operand a: the shape times 32 plus the
// operator's number. The instructions stay as they are: the first one,
// where both operands are numbers and the operator can answer them without
// a conversion, does the work of all and steps past them; anything else
// runs them one by one. A jump into the middle runs the rest one by one.
enum : int32_t {
  JS_FUSED_SHIFT = 16,
  JS_FUSED_FORM_MASK = 0x7F,
  // With the form: the operator's value goes on into the local a fused
  // assignment right after it stores (the value stays on top as well).
  JS_FUSED_STORES = 0x80,
  JS_FUSED_LOCAL_CONSTANT = 1,  // [local] [integer] [operator]
  JS_FUSED_LOCAL_LOCAL = 2,     // [local] [local] [operator]
  JS_FUSED_TOP_LOCAL = 3,       // [local] [operator], the value on top the left operand
};
// An integer literal that an operator follows carries the operator's number
// in operand b, with JS_FUSED_STORES as above: the value on top is the left
// operand. A fused assignment to a local carries in operand c (with
// JS_ASSIGN_VALUE_DEAD) the number of instructions after it that do nothing
// at run time (a declaration, a fused reference), which it steps past.

// The number of a fusable operator, 0 for another instruction.
int32_t Js_FusedOperatorNumber(uint32_t op);

// A name read of a local that carries a form also takes the tag
// JS_FUSED_TAG_BASE plus the form, past the opcodes, so that the
// interpreter's one dispatch reaches the form's own case. Everything that
// looks at instructions by their kind (Js_GetInstruction's copies, the
// release of what they hold) sees a name read (JSOP_ID); no other code may
// carry those tags (Js_EmitInstruction makes them unknown instructions).
enum : uint32_t { JS_FUSED_TAG_BASE = 100, JS_FUSED_TAG_FIRST = 133, JS_FUSED_TAG_LAST = 227 };
inline bool Js_IsFusedReadTag(uint32_t tag) {
  return tag >= JS_FUSED_TAG_FIRST && tag <= JS_FUSED_TAG_LAST;
}
// A fused read counts in bits JS_FUSED_MISS_SHIFT up of operand a the runs
// whose operands its form could not answer (strings compared, an object's
// member by name); at JS_FUSED_MISS_LIMIT the interpreter gives it the name
// read's tag again, and the form, left in place, goes unused.
enum : int32_t { JS_FUSED_MISS_SHIFT = 24, JS_FUSED_MISS_LIMIT = 63 };

struct JsCode {
  uint32_t flags;          // JS_CODE_*
  StrAtom name;            // function name, one reference; 0 when anonymous or top level
  int32_t kind;            // JS_CODE_*
  JsNameList params;       // parameter names (atoms, one reference each), in order
  JsNameList vars;         // names declared with var in this unit (atoms, one reference each)
  JsNameList functions;    // nested units (JsCode handles, one reference each), in source order
  GrowArray instructions;  // JsInstruction, one movable block
  int32_t refs;            // references held; freed at 0
  ScriptString source;     // source text of the whole compilation, one reference; 0 when none
  int32_t body_offset;     // byte offset of a function body in the source
  int32_t body_length;     // byte length of that body
  StrAtom* locals;         // JS_CODE_KEEPS_LOCALS: the local names, borrowed from the lists; 0 none
  int32_t local_count;     // names in `locals`
  int32_t local_shift;     // 32 less the bits of the name index that follows `locals`
  int32_t local_params;    // parameters, the first locals in order when no name repeats; else -1
  int32_t held;            // the runtime's held-code entry that took it last: a hint, checked
                           // against the entry (Js_EnterCode)
};

// The block of `locals` goes on past the names with an open-addressed index
// of them: a power-of-two table of one-byte slots (the local's number, or
// -1 for an empty one) at most half full, keyed by the atom's address. Every
// read and write of a local asks for its slot by name, so a scan of the
// names would cost a compare per local before it.
inline uint32_t Js_CodeLocalBucket(StrAtom name, int32_t shift) {
  return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B1u) >> shift;
}

// The slot of `name` among a unit's locals (parameters first, in order, a
// repeated one once; then the variables no parameter names), or -1.
inline int32_t Js_CodeLocalIndex(const JsCode* record, StrAtom name) {
  const StrAtom* locals = record->locals;
  if (locals == nullptr) return -1;
  const int8_t* index = reinterpret_cast<const int8_t*>(locals + record->local_count);
  const uint32_t mask = 0xFFFFFFFFu >> record->local_shift;
  for (uint32_t b = Js_CodeLocalBucket(name, record->local_shift);; b = (b + 1) & mask) {
    const int32_t k = index[b];
    if (k < 0 || locals[k] == name) return k;
  }
}

inline JsCode* Js_CodeRecord(MemHandle code) {
  return static_cast<JsCode*>(*code);
}

// A new empty unit with one reference; it takes one reference of `source`
// (may be 0). `words` is the runtime's word store for the name lists.
MemHandle Js_NewCode(SlotList* words, int32_t kind, ScriptString source);
// Frees a unit whose count has ended, and everything it holds.
void Js_FreeCode(MemHandle code);
// Adds delta; at 0 or below frees the unit and everything it holds. Answers
// the new count, -1 for a null code. In line: every call and return counts.
inline int32_t Js_AdjustCodeRef(MemHandle code, int32_t delta) {
  if (code == nullptr) return -1;
  const int32_t count = Js_CodeRecord(code)->refs += delta;
  if (count <= 0) Js_FreeCode(code);
  return count;
}

int32_t Js_CodeKind(MemHandle code);
int32_t Js_CodeParamCount(MemHandle code);
StrAtom Js_CodeName(MemHandle code);
ScriptString Js_CodeSource(MemHandle code);
void Js_SetCodeSourceSpan(MemHandle code, int32_t offset, int32_t length);
int32_t Js_CodeInstructionCount(MemHandle code);
void Js_GetInstruction(MemHandle code, int32_t index, JsInstruction* out);
// The unit's name lists, in order: parameter and variable names (atoms) and
// nested units (code handles). Valid while the unit lives and is not built on.
const JsNameList* Js_CodeParams(MemHandle code);
const JsNameList* Js_CodeVars(MemHandle code);
const JsNameList* Js_CodeFunctions(MemHandle code);

// Reads a unit's instructions one by one while the unit stays locked.
struct JsCodeCursor {
  MemHandle code;
  const JsInstruction* base;  // 0 for an empty unit
  int32_t count;
};
void Js_OpenCodeCursor(MemHandle code, JsCodeCursor* cursor);
// 1 and the instruction, or 0 when the index lies outside the unit.
int Js_CursorInstruction(const JsCodeCursor* cursor, int32_t index, JsInstruction* out);
void Js_CloseCodeCursor(JsCodeCursor* cursor);

// Building. Each answers 1, or 0 when out of memory (nothing taken over).
// Appending takes over the references the instruction holds.
int32_t Js_EmitInstruction(MemHandle code, const JsInstruction* instruction);  // index, -1
int Js_SetCodeName(MemHandle code, StrAtom name);                              // adds a reference
int Js_AddCodeParam(MemHandle code, StrAtom name);                             // adds a reference
int Js_AddCodeVar(MemHandle code, StrAtom name);                               // adds a reference
int Js_AddCodeFunction(MemHandle code, MemHandle nested);                      // adds a reference
void Js_FinishCode(MemHandle code);
// Gives back what one instruction holds: its string reference, object lock
// or name reference.
void Js_ReleaseInstruction(JsInstruction* instruction);

// The instructions for execution: the block locked and its address, or 0
// for an empty unit. Every lock is undone by Js_UnlockInstructions.
const JsInstruction* Js_LockInstructions(MemHandle code);
void Js_UnlockInstructions(MemHandle code);

// "function " name "(" params ") {" body "}"; 0 when out of memory.
ScriptString Js_CodeSourceText(MemHandle code);
