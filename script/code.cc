// Compiled code units: creation, the name lists, instruction storage and
// release of everything a unit holds.
#include "script/code.h"

#include "base/bytes.h"
#include "script/codegen.h"
#include "script/heap.h"
#include "script/jsstring.h"
#include "script/opcodes.h"

// What one instruction holds and gives back when its unit is freed.
void Js_ReleaseInstruction(JsInstruction* instruction) {
  switch (Js_IsFusedReadTag(instruction->tag) ? uint32_t{JSOP_ID} : instruction->tag) {
    case JSOP_STRING:
      if (instruction->string != nullptr) Js_AddStringRef(instruction->string, -1);
      break;
    case JSOP_OBJECT:
      if (instruction->runtime != nullptr) {
        Js_AdjustLock(instruction->runtime, instruction->word, -1);
      }
      break;
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID:
    case JSOP_CATCH:
    case JSOP_VAR:
      if (instruction->atom != nullptr) Str_AtomAdjustRef(instruction->atom, -1);
      break;
    default:
      break;
  }
}

namespace {

void ReleaseAtoms(JsNameList* list) {
  for (int32_t p = list->first; p != 0; p = Js_NameListNext(list, p)) {
    Str_AtomAdjustRef(reinterpret_cast<StrAtom>(Js_NameListWord(list, p)), -1);
  }
  Js_NameListFree(list);
}

void FreeCode(MemHandle code) {
  JsCode* record = Js_CodeRecord(code);
  if (record->name != nullptr) Str_AtomAdjustRef(record->name, -1);
  ReleaseAtoms(&record->params);
  ReleaseAtoms(&Js_CodeRecord(code)->vars);
  JsNameList* functions = &Js_CodeRecord(code)->functions;
  for (int32_t p = functions->first; p != 0; p = Js_NameListNext(functions, p)) {
    Js_AdjustCodeRef(reinterpret_cast<MemHandle>(Js_NameListWord(functions, p)), -1);
  }
  Js_NameListFree(&Js_CodeRecord(code)->functions);
  GrowArray* instructions = &Js_CodeRecord(code)->instructions;
  void* base = nullptr;
  int32_t count = Coll_GrowArrayLock(instructions, 0, &base);
  for (int32_t i = 0; i < count; ++i) {
    Js_ReleaseInstruction(
        static_cast<JsInstruction*>(Coll_GrowArrayElement(instructions, i, base)));
  }
  if (count > 0) Mem_UnlockBuffer(instructions->buffer);
  Coll_GrowArrayFree(instructions);
  if (Js_CodeRecord(code)->source != nullptr) Js_AddStringRef(Js_CodeRecord(code)->source, -1);
  if (Js_CodeRecord(code)->locals != nullptr) Mem_Free(Js_CodeRecord(code)->locals);
  Mem_FreeHandle(code);
}

int AppendAtom(JsNameList* list, StrAtom name) {
  if (Js_NameListAppend(list, reinterpret_cast<uintptr_t>(name)) == 0) return 0;
  Str_AtomAddRef(name);
  return 1;
}

}  // namespace

MemHandle Js_NewCode(SlotList* words, int32_t kind, ScriptString source) {
  MemHandle code = Mem_NewHandleZeroed(sizeof(JsCode));
  if (code == nullptr) return nullptr;
  JsCode* record = Js_CodeRecord(code);
  record->kind = kind;
  record->refs = 1;
  Js_NameListInit(&record->params, words);
  Js_NameListInit(&record->vars, words);
  Js_NameListInit(&record->functions, words);
  // Code is read far more than built: the block starts small and doubles.
  if (!Coll_GrowArrayInit(&Js_CodeRecord(code)->instructions, sizeof(JsInstruction),
                          8 * sizeof(JsInstruction))) {
    Mem_FreeHandle(code);
    return nullptr;
  }
  record = Js_CodeRecord(code);
  Coll_GrowArraySetGranule(&record->instructions, 8 * sizeof(JsInstruction));
  if (source != nullptr) record->source = Js_RetainString(source);
  record->body_length = source != nullptr ? Js_StringLength(source) : 0;
  return code;
}

void Js_FreeCode(MemHandle code) {
  FreeCode(code);
}

int32_t Js_CodeKind(MemHandle code) {
  return Js_CodeRecord(code)->kind;
}
int32_t Js_CodeParamCount(MemHandle code) {
  return Js_CodeRecord(code)->params.count;
}
StrAtom Js_CodeName(MemHandle code) {
  return Js_CodeRecord(code)->name;
}
ScriptString Js_CodeSource(MemHandle code) {
  return Js_CodeRecord(code)->source;
}
void Js_SetCodeSourceSpan(MemHandle code, int32_t offset, int32_t length) {
  Js_CodeRecord(code)->body_offset = offset;
  Js_CodeRecord(code)->body_length = length;
}
int32_t Js_CodeInstructionCount(MemHandle code) {
  return Js_CodeRecord(code)->instructions.count;
}
void Js_GetInstruction(MemHandle code, int32_t index, JsInstruction* out) {
  Coll_GrowArrayGet(&Js_CodeRecord(code)->instructions, index, out);
  if (Js_IsFusedReadTag(out->tag)) out->tag = JSOP_ID;
}

int32_t Js_EmitInstruction(MemHandle code, const JsInstruction* instruction) {
  JsInstruction copy = *instruction;  // the source may sit in a movable block
  // An integer's other half is its fused operator, and the fused tags are
  // the marks' alone.
  if (copy.tag == JSOP_INTEGER) copy.number = 0;
  if (Js_IsFusedReadTag(copy.tag)) copy.tag = JSOP_COUNT;
  GrowArray* instructions = &Js_CodeRecord(code)->instructions;
  if (instructions->count >= (1 << 24)) return -1;
  return Coll_GrowArrayAppend(instructions, &copy, 1);
}

int Js_SetCodeName(MemHandle code, StrAtom name) {
  JsCode* record = Js_CodeRecord(code);
  if (record->name != nullptr) Str_AtomAdjustRef(record->name, -1);
  record->name = name != nullptr ? Str_AtomAddRef(name) : nullptr;
  return 1;
}

int Js_AddCodeParam(MemHandle code, StrAtom name) {
  return AppendAtom(&Js_CodeRecord(code)->params, name);
}

int Js_AddCodeVar(MemHandle code, StrAtom name) {
  return AppendAtom(&Js_CodeRecord(code)->vars, name);
}

int Js_AddCodeFunction(MemHandle code, MemHandle nested) {
  JsNameList* functions = &Js_CodeRecord(code)->functions;
  if (Js_NameListAppend(functions, reinterpret_cast<uintptr_t>(nested)) == 0) return 0;
  Js_AdjustCodeRef(nested, 1);
  return 1;
}

int Js_CodeNamesArguments(MemHandle code, StrAtom arguments, StrAtom eval) {
  JsCode* record = Js_CodeRecord(code);
  if (!(record->flags & JS_CODE_ARGUMENTS_KNOWN)) {
    uint32_t names = 0;
    const int32_t count = Js_CodeInstructionCount(code);
    for (int32_t i = 0; i < count && names == 0; ++i) {
      JsInstruction instruction;
      Js_GetInstruction(code, i, &instruction);
      if ((instruction.tag == JSOP_ID || instruction.tag == JSOP_LEFTID) &&
          (instruction.atom == arguments || instruction.atom == eval)) {
        names = JS_CODE_NAMES_ARGUMENTS;
      }
    }
    record = Js_CodeRecord(code);
    record->flags |= JS_CODE_ARGUMENTS_KNOWN | names;
  }
  return (record->flags & JS_CODE_NAMES_ARGUMENTS) != 0;
}

namespace {

bool ListHolds(const JsNameList& list, StrAtom name) {
  for (int32_t p = list.first; p != 0; p = Js_NameListNext(&list, p)) {
    if (reinterpret_cast<StrAtom>(Js_NameListWord(&list, p)) == name) return true;
  }
  return false;
}

// Whether a function the unit makes may look past its own activation: it
// names anything but its own parameters and variables, calls anything (an
// alias of eval among them, whose text could name what the function does
// not), or makes functions or scopes of its own. One that does none of
// these (a comparator of its two arguments) can neither see nor change
// the variables of the unit that made it, which may then keep them in
// slots.
bool SeesOuterScope(MemHandle nested) {
  const int32_t count = Js_CodeInstructionCount(nested);
  for (int32_t i = 0; i < count; ++i) {
    JsInstruction instruction;
    Js_GetInstruction(nested, i, &instruction);
    switch (instruction.tag) {
      case JSOP_CALL:
      case JSOP_NEW:
      case JSOP_FUNCTION:
      case JSOP_WITH:
      case JSOP_CATCH:
        return true;
      case JSOP_ID:
      case JSOP_LEFTID: {
        if (instruction.tag == JSOP_LEFTID && i + 1 < count) {
          // A member's name, read or referenced by the next instruction.
          JsInstruction next;
          Js_GetInstruction(nested, i + 1, &next);
          if (next.tag == JSOP_GETMEMBER || next.tag == JSOP_MEMBER_REF) break;
        }
        const JsCode* record = Js_CodeRecord(nested);
        if (instruction.atom == nullptr ||
            (!ListHolds(record->params, instruction.atom) &&
             !ListHolds(record->vars, instruction.atom))) {
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return false;
}

// Whether any instruction lets something other than the unit's own
// instructions reach its activation, or puts a scope in front of it.
bool SharesActivation(MemHandle code) {
  const int32_t count = Js_CodeInstructionCount(code);
  for (int32_t i = 0; i < count; ++i) {
    JsInstruction instruction;
    Js_GetInstruction(code, i, &instruction);
    if (instruction.tag == JSOP_WITH || instruction.tag == JSOP_CATCH ||
        (instruction.tag == JSOP_FUNCTION &&
         (instruction.code == nullptr || SeesOuterScope(instruction.code)))) {
      return true;
    }
  }
  return false;
}

// Adds `name` to the table unless it is there; false when it is full.
bool AddLocal(StrAtom* locals, int32_t* count, StrAtom name) {
  for (int32_t i = 0; i < *count; ++i) {
    if (locals[i] == name) return true;
  }
  if (*count >= JS_MAX_STACK_LOCALS) return false;
  locals[(*count)++] = name;
  return true;
}

// The table of a unit's local names, or false when the unit has too many.
bool BuildLocals(MemHandle code) {
  StrAtom names[JS_MAX_STACK_LOCALS];
  int32_t count = 0;
  const JsNameList params = Js_CodeRecord(code)->params;
  for (int32_t p = params.first; p != 0; p = Js_NameListNext(&params, p)) {
    if (!AddLocal(names, &count, reinterpret_cast<StrAtom>(Js_NameListWord(&params, p)))) {
      return false;
    }
  }
  const int32_t distinct_params = count == params.count ? count : -1;
  const JsNameList vars = Js_CodeRecord(code)->vars;
  for (int32_t p = vars.first; p != 0; p = Js_NameListNext(&vars, p)) {
    if (!AddLocal(names, &count, reinterpret_cast<StrAtom>(Js_NameListWord(&vars, p)))) {
      return false;
    }
  }
  StrAtom* table = nullptr;
  int32_t shift = 32;
  if (count > 0) {
    int32_t bits = 1;
    while ((1 << bits) < 2 * count) ++bits;
    shift = 32 - bits;
    const int32_t names_size = count * int32_t{sizeof(StrAtom)};
    table = static_cast<StrAtom*>(Mem_Alloc(names_size + (1 << bits)));
    if (table == nullptr) return false;
    Mem_Copy(table, names, names_size);
    int8_t* index = reinterpret_cast<int8_t*>(table + count);
    Mem_Set(index, 0xFF, 1 << bits);
    const uint32_t mask = (1u << bits) - 1;
    for (int32_t k = 0; k < count; ++k) {
      uint32_t b = Js_CodeLocalBucket(names[k], shift);
      while (index[b] >= 0) b = (b + 1) & mask;
      index[b] = int8_t(k);
    }
  }
  JsCode* record = Js_CodeRecord(code);
  record->locals = table;
  record->local_count = count;
  record->local_shift = shift;
  record->local_params = distinct_params;
  return true;
}

// How an instruction of a plain assignment's right side changes the stack:
// +1 or -1 values, 0 for a unary operator, or kNotStraight where the right
// side may jump, call, take a reference or do anything else the assignment's
// fusing does not follow.
constexpr int32_t kNotStraight = 99;
int32_t StraightStackEffect(uint32_t op) {
  if (op <= JSOP_OBJECT || op == JSOP_ID) return 1;
  switch (op) {
    case JSOP_NOT:
    case JSOP_NEG:
    case JSOP_POS:
    case JSOP_BITNOT:
      return 0;
    case JSOP_ADD:
    case JSOP_SUB:
    case JSOP_MUL:
    case JSOP_DIV:
    case JSOP_MOD:
    case JSOP_LSH:
    case JSOP_RSH:
    case JSOP_URSH:
    case JSOP_BITAND:
    case JSOP_BITOR:
    case JSOP_BITXOR:
    case JSOP_LT:
    case JSOP_LE:
    case JSOP_GT:
    case JSOP_GE:
    case JSOP_EQ:
    case JSOP_NE:
    case JSOP_STRICT_EQ:
    case JSOP_STRICT_NE:
    case JSOP_GETMEMBER:
      return -1;
    default:
      return kNotStraight;
  }
}

// The assignment that ends the plain assignment (or, with `compound`, the
// compound assignment) whose right side starts at `from`, when that right
// side runs straight through (no jump, no assignment, and no reference but
// the callee of a call); else -1. A reference another assignment takes
// leaves more than the value below that assignment, which then ends
// nothing here.
int32_t StraightAssignmentEnd(const JsInstruction* code, int32_t count, int32_t from,
                              bool compound) {
  int32_t depth = 0;
  for (int32_t i = from; i < count; ++i) {
    const uint32_t op = code[i].tag;
    if (op == JSOP_ASSIGN) return !compound && depth == 1 ? i : -1;
    if (Js_IsCompoundAssignment(static_cast<int>(op))) return compound && depth == 1 ? i : -1;
    const uint32_t next = i + 1 < count ? code[i + 1].tag : 0;
    if (op == JSOP_LEFTID && next == JSOP_GETMEMBER) {
      ++i;  // a member read by name: the holder on top becomes the value
      continue;
    }
    int32_t effect;
    if (op == JSOP_LEFTID && next == JSOP_MEMBER_REF) {
      ++i;
      effect = 2;  // [holder] becomes [holder, name, value slot]
    } else if (op == JSOP_LEFTID) {
      // A reference to a name, [base, name, value slot]; those after `at`
      // push all three (none is fused yet: marking goes forward).
      effect = 3;
    } else if (op == JSOP_CALL || op == JSOP_NEW) {
      // The callee's slots and the arguments become the result.
      effect = -code[i].word - ((code[i].operands[1] & 1) ? 2 : 0);
      if (code[i].word < 0) return -1;
    } else if (op == JSOP_THIS || op == JSOP_MEMBER_REF) {
      effect = 1;  // MEMBER_REF: [holder, key] becomes [holder, name, value slot]
    } else {
      effect = StraightStackEffect(op);
    }
    if (effect == kNotStraight) return -1;
    depth += effect;
    if (depth < 1) return -1;
  }
  return -1;
}

// JS_FUSED_STORES when the instruction at `at` is a fused assignment to a
// local, else 0.
int32_t StoresAfter(const JsInstruction* first, int32_t count, int32_t at) {
  return at < count && first[at].tag == JSOP_ASSIGN && (first[at].word & JS_LOCAL_FUSED)
             ? JS_FUSED_STORES
             : 0;
}

// Whether the instruction does nothing at run time: a declaration, the
// start of a for statement, or a reference to a local fused with what ends it.
bool DoesNothing(const JsInstruction& instruction) {
  return instruction.tag == JSOP_VAR || instruction.tag == JSOP_FOR ||
         (instruction.tag == JSOP_LEFTID && (instruction.word & JS_LOCAL_FUSED));
}

// Marks the operators that run together with the local or integer literal
// before them (JS_FUSED_*). Only instruction shapes are looked at: what the
// operands hold is the interpreter's to test when they run.
void MarkFusedOperators(JsInstruction* first, int32_t count) {
  auto is_local = [](const JsInstruction& i) {
    return i.tag == JSOP_ID && i.atom != nullptr && (i.word & JS_LOCAL_NUMBER_MASK) > 0;
  };
  for (int32_t i = 0; i + 1 < count; ++i) {
    JsInstruction* instruction = &first[i];
    const JsInstruction& next = first[i + 1];
    if (instruction->tag == JSOP_INTEGER) {
      const int32_t op = Js_FusedOperatorNumber(next.tag);
      instruction->operands[0] = op == 0 ? 0 : op | StoresAfter(first, count, i + 2);
      continue;
    }
    if (!is_local(*instruction)) continue;
    int32_t shape = 0, op = 0;
    if (i + 2 < count && (op = Js_FusedOperatorNumber(first[i + 2].tag)) != 0 &&
        (next.tag == JSOP_INTEGER || is_local(next))) {
      shape = next.tag == JSOP_INTEGER ? JS_FUSED_LOCAL_CONSTANT : JS_FUSED_LOCAL_LOCAL;
    } else if ((op = Js_FusedOperatorNumber(next.tag)) != 0) {
      shape = JS_FUSED_TOP_LOCAL;
    }
    if (shape == 0) continue;
    const int32_t stores = StoresAfter(first, count, i + (shape == JS_FUSED_TOP_LOCAL ? 2 : 3));
    instruction->word |= (shape * 32 + op + stores) << JS_FUSED_SHIFT;
    instruction->tag = JS_FUSED_TAG_BASE + shape * 32 + op;
  }
}

// Writes into every name read and name reference of a local its slot
// number plus one, so that a call keeping its locals in slots finds the slot
// without looking the name up; other names get 0. A plain assignment to a
// local whose right side runs straight through is fused: its reference
// pushes nothing and its assignment stores the value on top into the slot;
// so does one that an increment or decrement follows, which then steps the
// slot itself. A compound assignment to a local whose right side runs
// straight through reads the local where its reference stood and stores
// into the slot (JS_LOCAL_COMPOUND).
void MarkLocalNames(MemHandle code) {
  GrowArray* instructions = &Js_CodeRecord(code)->instructions;
  void* base = nullptr;
  const int32_t count = Coll_GrowArrayLock(instructions, 0, &base);
  const JsCode* record = Js_CodeRecord(code);
  auto* first = count > 0 ? static_cast<JsInstruction*>(Coll_GrowArrayElement(instructions, 0, base))
                          : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    JsInstruction* instruction = &first[i];
    if ((instruction->tag == JSOP_ID || instruction->tag == JSOP_LEFTID) &&
        instruction->atom != nullptr) {
      instruction->word = Js_CodeLocalIndex(record, instruction->atom) + 1;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    JsInstruction* reference = &first[i];
    if (reference->tag != JSOP_LEFTID || reference->word <= 0) continue;
    const uint32_t next = i + 1 < count ? first[i + 1].tag : 0;
    if (next == JSOP_PRE_INC || next == JSOP_POST_INC || next == JSOP_PRE_DEC ||
        next == JSOP_POST_DEC) {
      first[i + 1].word = JS_LOCAL_FUSED | reference->word;
      first[i + 1].operands[0] = i;
      first[i + 1].operands[1] = 0;
      reference->word |= JS_LOCAL_FUSED;
      continue;
    }
    if (next == JSOP_FETCH) {
      // A compound assignment: the reference pushes the local's value.
      const int32_t end = StraightAssignmentEnd(first, count, i + 2, true);
      if (end < 0) continue;
      first[end].word = JS_LOCAL_FUSED | (first[end].word & JS_ASSIGN_ENDS_STATEMENT);
      first[end].operands[0] = i;
      first[end].operands[1] = 0;
      reference->word |= JS_LOCAL_COMPOUND;
      continue;
    }
    const int32_t end = StraightAssignmentEnd(first, count, i + 1, false);
    if (end < 0) continue;
    JsInstruction* assignment = &first[end];
    assignment->word = JS_LOCAL_FUSED | reference->word;
    assignment->operands[0] = i;  // the reference, whose name a call that lost its slots needs
    assignment->operands[1] &= JS_ASSIGN_VALUE_DEAD;
    reference->word |= JS_LOCAL_FUSED;
  }
  for (int32_t i = 0; i < count; ++i) {
    JsInstruction* assignment = &first[i];
    if (!(assignment->word & JS_LOCAL_FUSED)) continue;
    const bool compound = Js_IsCompoundAssignment(static_cast<int>(assignment->tag)) != 0;
    if (assignment->tag != JSOP_ASSIGN && !compound) continue;
    int32_t passed = 0;
    while (i + 1 + passed < count && DoesNothing(first[i + 1 + passed])) ++passed;
    if (compound) {
      assignment->operands[1] = passed;
    } else {
      assignment->operands[1] = (assignment->operands[1] & JS_ASSIGN_VALUE_DEAD) | passed;
    }
  }
  MarkFusedOperators(first, count);
  if (count > 0) Mem_UnlockBuffer(instructions->buffer);
}

// Whether the unit declares functions: its call puts those on its
// activation. Every nested unit is on the list; function expressions among
// them are made by the unit's own instructions (SharesActivation decides).
bool DeclaresFunctions(const JsCode* record) {
  const JsNameList* functions = &record->functions;
  for (int32_t p = functions->first; p != 0; p = Js_NameListNext(functions, p)) {
    const MemHandle nested = reinterpret_cast<MemHandle>(Js_NameListWord(functions, p));
    if (Js_CodeKind(nested) != JS_CODE_EXPRESSION) return true;
  }
  return false;
}

}  // namespace

static_assert(JS_FUSED_TAG_FIRST > JSOP_COUNT - 1 &&
                  JS_FUSED_TAG_BASE + JS_FUSED_LOCAL_CONSTANT * 32 + 1 >= JS_FUSED_TAG_FIRST &&
                  JS_FUSED_TAG_BASE + JS_FUSED_TOP_LOCAL * 32 + 20 <= JS_FUSED_TAG_LAST,
              "the fused reads' tags lie past the opcodes");

int32_t Js_FusedOperatorNumber(uint32_t op) {
  switch (op) {
#define JS_FUSED_OPERATOR_NUMBER(number, name) \
  case name:                                    \
    return number;
    JS_FUSED_OPERATOR_LIST(JS_FUSED_OPERATOR_NUMBER)
#undef JS_FUSED_OPERATOR_NUMBER
    default:
      return 0;
  }
}

int Js_CodeKeepsLocals(MemHandle code, StrAtom arguments, StrAtom eval) {
  JsCode* record = Js_CodeRecord(code);
  if (!(record->flags & JS_CODE_LOCALS_KNOWN)) {
    const int32_t kind = record->kind;
    const bool keeps = (kind == JS_CODE_FUNCTION || kind == JS_CODE_EXPRESSION) &&
                       !DeclaresFunctions(record) &&
                       !Js_CodeNamesArguments(code, arguments, eval) && !SharesActivation(code) &&
                       BuildLocals(code);
    if (keeps) MarkLocalNames(code);
    record = Js_CodeRecord(code);
    record->flags |= JS_CODE_LOCALS_KNOWN | (keeps ? uint32_t{JS_CODE_KEEPS_LOCALS} : 0u);
  }
  return (record->flags & JS_CODE_KEEPS_LOCALS) != 0;
}

void Js_FinishCode(MemHandle code) {
  Js_CodeRecord(code)->flags |= JS_CODE_FINISHED | JS_CODE_CONTIGUOUS;
}

const JsInstruction* Js_LockInstructions(MemHandle code) {
  GrowArray* instructions = &Js_CodeRecord(code)->instructions;
  void* base = nullptr;
  Coll_GrowArrayLock(instructions, 0, &base);
  return static_cast<const JsInstruction*>(base);
}

void Js_UnlockInstructions(MemHandle code) {
  GrowArray* instructions = &Js_CodeRecord(code)->instructions;
  if (instructions->count > 0) Mem_UnlockBuffer(instructions->buffer);
}

const JsNameList* Js_CodeParams(MemHandle code) {
  return &Js_CodeRecord(code)->params;
}

const JsNameList* Js_CodeVars(MemHandle code) {
  return &Js_CodeRecord(code)->vars;
}

const JsNameList* Js_CodeFunctions(MemHandle code) {
  return &Js_CodeRecord(code)->functions;
}

void Js_OpenCodeCursor(MemHandle code, JsCodeCursor* cursor) {
  cursor->code = code;
  cursor->count = Js_CodeInstructionCount(code);
  cursor->base = Js_LockInstructions(code);
}

int Js_CursorInstruction(const JsCodeCursor* cursor, int32_t index, JsInstruction* out) {
  if (cursor->base == nullptr || index < 0 || index >= cursor->count) return 0;
  *out = cursor->base[index];
  return 1;
}

void Js_CloseCodeCursor(JsCodeCursor* cursor) {
  if (cursor->code != nullptr) Js_UnlockInstructions(cursor->code);
  *cursor = JsCodeCursor{};
}

ScriptString Js_CodeSourceText(MemHandle code) {
  ScriptString text = Js_NewStringFromCString("function ");
  if (text == nullptr) return nullptr;
  ScriptStringBuilder builder;
  Js_BuilderOpen(text, &builder);
  const JsCode* record = Js_CodeRecord(code);
  int ok = record->name != nullptr ? Js_BuilderAppendAtom(text, &builder, record->name)
                                   : Js_BuilderAppendCString(text, &builder, "anonymous");
  ok = ok && Js_BuilderAppendChar(text, &builder, '(');
  const JsNameList* params = &Js_CodeRecord(code)->params;
  for (int32_t p = params->first; ok && p != 0; p = Js_NameListNext(params, p)) {
    if (p != params->first) ok = Js_BuilderAppendChar(text, &builder, ',');
    StrAtom name = reinterpret_cast<StrAtom>(Js_NameListWord(params, p));
    ok = ok && Js_BuilderAppendAtom(text, &builder, name);
  }
  ok = ok && Js_BuilderAppendCString(text, &builder, ") {");
  record = Js_CodeRecord(code);
  if (ok && record->source != nullptr) {
    int32_t length = Js_StringLength(record->source);
    int32_t offset = record->body_offset < 0 ? 0 : record->body_offset;
    int32_t n = record->body_length;
    if (offset > length) offset = length;
    if (n < 0 || n > length - offset) n = length - offset;
    // The source's text may move while the builder grows: reserve first.
    ok = Js_BuilderReserve(text, &builder, n + 1);
    if (ok) {
      Mem_Copy(builder.text + builder.position, Js_StringText(Js_CodeRecord(code)->source) + offset,
               n);
      builder.position += n;
    }
  }
  ok = ok && Js_BuilderAppendChar(text, &builder, '}');
  Js_BuilderClose(text, &builder);
  if (!ok) {
    Js_AddStringRef(text, -1);
    return nullptr;
  }
  return text;
}
