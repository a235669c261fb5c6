// Instruction buffers, labels, constant folding and the compile entries.
#include "script/codegen.h"

#include "script/jsstring.h"
#include "script/lexer.h"
#include "script/number.h"
#include "script/opcodes.h"
#include "script/parser.h"

namespace {

// Reports the abort to the context once per compilation; later calls only return 0. The constant
// result lets a caller write `return Abort(gen)`.
int Abort(JsCodeGen* gen) {
  if (!gen->failed) Js_AbortScript(gen->context);
  gen->failed = 1;
  return 0;
}

// Copies the slot bit for bit and adds no reference, so the buffer still owns what the copy names.
// Releasing the copy is releasing the slot's content.
JsInstruction Get(const JsCodeBuffer* b, int32_t index) {
  JsInstruction i;
  Coll_GrowArrayGet(&b->code, index, &i);
  return i;
}

// Whether instruction i may be replaced: a literal value no jump lands in
// or just after.
int Foldable(const JsCodeBuffer* b, int32_t first) {
  // A label exactly at `first` is harmless, because the folded value will sit there too. With
  // literals at 4 and 5, barrier 4 allows folding, while 5 or 6 means a jump arrives between or
  // after them.
  if (first < 0 || b->barrier > first) return 0;
  for (int32_t k = first; k < b->code.count; ++k) {
    if (Get(b, k).tag > JSOP_STRING) return 0;
  }
  return 1;
}

// For these opcodes `word` carries a label number until Js_FinishUnit replaces it. An opcode that
// jumps but is absent here would reach the unit with the raw label number as its target.
int IsLabelOperand(int op) {
  return op == JSOP_JMP || op == JSOP_JT || op == JSOP_JF || op == JSOP_GETPROP ||
         op == JSOP_CASE || op == JSOP_AND || op == JSOP_OR || op == JSOP_COND ||
         op == JSOP_JUMP_ELSE || op == JSOP_TRY;
}

// Answers -1 for a label number out of range, for a label never set, and for one whose position
// still belongs to a side buffer. Buffer ids start at 0, so an unset label's buffer of -1 cannot
// match.
int32_t Resolve(const JsCodeGen* gen, int32_t main_id, int32_t label) {
  if (label < 0 || label >= gen->labels.count) return -1;
  JsLabel l;
  Coll_GrowArrayGet(&gen->labels, label, &l);
  return l.buffer == main_id ? l.index : -1;
}

}  // namespace

int Js_CodeGenInit(JsCodeGen* gen, ScriptContext* context, MemHandle unit, JsCodeBuffer* main) {
  gen->context = context;
  gen->unit = unit;
  gen->current = main;
  gen->next_buffer_id = 0;
  gen->failed = 0;
  if (!Coll_GrowArrayInit(&gen->labels, sizeof(JsLabel), 64)) {
    // The null buffer tells Js_CodeGenFree that there is no label array to free.
    gen->labels.buffer = nullptr;
    return Abort(gen);
  }
  gen->current = nullptr;
  if (!Js_BufferInit(gen, main, 0)) return 0;
  gen->current = main;
  return 1;
}

void Js_CodeGenFree(JsCodeGen* gen) {
  if (gen->labels.buffer != nullptr) Coll_GrowArrayFree(&gen->labels);
  gen->labels.buffer = nullptr;
}

int Js_BufferInit(JsCodeGen* gen, JsCodeBuffer* buffer, int32_t level) {
  buffer->id = gen->next_buffer_id++;
  buffer->level = level;
  buffer->barrier = 0;
  // Js_AppendBuffer starts its search for labels to move here. A label that will be set inside a
  // side buffer must therefore be allocated after this call.
  buffer->first_label = gen->labels.count;
  if (level > JS_MAX_BUFFER_LEVEL ||
      !Coll_GrowArrayInit(&buffer->code, sizeof(JsInstruction), 256)) {
    // Leaves an empty buffer that Js_BufferFree skips, so a caller may free it after a failure
    // too.
    buffer->code.buffer = nullptr;
    buffer->code.count = 0;
    return Abort(gen);
  }
  return 1;
}

void Js_BufferFree(JsCodeBuffer* buffer) {
  if (buffer->code.buffer == nullptr) return;
  for (int32_t k = 0; k < buffer->code.count; ++k) {
    JsInstruction i = Get(buffer, k);
    Js_ReleaseInstruction(&i);
  }
  Coll_GrowArrayFree(&buffer->code);
  buffer->code.buffer = nullptr;
}

// Once the compilation has failed, each further instruction is released and refused, so emitting
// after an error leaks nothing and adds nothing.
int Js_Emit(JsCodeGen* gen, const JsInstruction* instruction) {
  JsInstruction copy = *instruction;
  JsCodeBuffer* b = gen->current;
  if (gen->failed || b->code.count >= JS_MAX_BUFFER_INSTRUCTIONS ||
      Coll_GrowArrayAppend(&b->code, &copy, 1) < 0) {
    Js_ReleaseInstruction(&copy);
    return Abort(gen);
  }
  return 1;
}

int Js_EmitOp(JsCodeGen* gen, int op, int32_t a, int32_t b, int32_t c) {
  JsInstruction i = Js_Undefined();
  i.tag = static_cast<uint32_t>(op);
  i.word = a;
  i.operands[0] = b;
  i.operands[1] = c;
  return Js_Emit(gen, &i);
}

int Js_EmitNamed(JsCodeGen* gen, int op, StrAtom name) {
  JsInstruction i = Js_Undefined();
  i.tag = static_cast<uint32_t>(op);
  // The reference is taken before Js_Emit, which either stores it in the buffer or drops it on
  // failure; the caller's own count is unaffected either way.
  i.atom = Str_AtomAddRef(name);
  return Js_Emit(gen, &i);
}

int32_t Js_BufferCount(const JsCodeGen* gen) {
  return gen->current->code.count;
}

// Operands precede their operator in the buffer, so literals at its end are exactly this
// operator's operands. For `2 * 3` the buffer holds 2 and 3; both are removed and 6 is emitted in
// their place. As the result is a literal again, a following `+ 1` folds in turn.
int Js_EmitOperator(JsCodeGen* gen, int op, int32_t b) {
  JsCodeBuffer* buf = gen->current;
  const int32_t n = buf->code.count;
  // Opcodes in neither list are emitted unfolded, whatever their operands are.
  const int unary =
      op == JSOP_VOID || op == JSOP_NOT || op == JSOP_POS || op == JSOP_NEG || op == JSOP_BITNOT;
  const int binary = op == JSOP_NE || op == JSOP_STRICT_NE || op == JSOP_MOD || op == JSOP_BITAND ||
                     op == JSOP_MUL || op == JSOP_COMMA || op == JSOP_DIV || op == JSOP_LT ||
                     op == JSOP_LSH || op == JSOP_LE || op == JSOP_EQ || op == JSOP_STRICT_EQ ||
                     op == JSOP_GT || op == JSOP_GE || op == JSOP_RSH || op == JSOP_URSH ||
                     op == JSOP_BITXOR || op == JSOP_BITOR || op == JSOP_ADD || op == JSOP_SUB;
  if (!gen->failed && ((unary && Foldable(buf, n - 1)) || (binary && Foldable(buf, n - 2)))) {
    JsValue out = Js_Undefined();
    JsInstruction last = Get(buf, n - 1);
    int ok;
    if (unary) {
      ok = Js_UnaryOperator(op, &last, gen->context->environment, &out);
    } else {
      // The left operand was emitted first and so lies one below the right one; swapping them
      // would change `-`, `/` and the comparisons.
      JsInstruction first = Get(buf, n - 2);
      ok = Js_BinaryOperator(gen->context, op, &first, &last, &out);
    }
    if (!ok || Js_ContextIsStopped(gen->context)) return Abort(gen);
    int32_t keep = unary ? n - 1 : n - 2;
    // The operands' references have to go before the count shrinks, since Js_BufferFree visits
    // only the slots below the count.
    for (int32_t k = keep; k < n; ++k) {
      JsInstruction old = Get(buf, k);
      Js_ReleaseInstruction(&old);
    }
    Coll_GrowArraySetCount(&buf->code, keep);
    // Js_Emit takes over the reference `out` may hold, so only the path below releases it.
    if (out.tag == JS_TAG_NEG_ZERO || out.tag <= JS_TAG_STRING) return Js_Emit(gen, &out);
    Js_ReleaseValue(&out);
    return Abort(gen);
  }
  return Js_EmitOp(gen, op, 0, b);
}

int Js_MakeReference(JsCodeGen* gen) {
  JsCodeBuffer* buf = gen->current;
  int32_t n = buf->code.count;
  // A label just past the last instruction means another path also delivers a value here. In `(a ?
  // b : c) = 1` the last instruction reads only `c`, so turning it into a reference would be wrong
  // for `b`.
  if (n == 0 || buf->barrier > n - 1) return 0;
  JsInstruction last = Get(buf, n - 1);
  if (last.tag == JSOP_ID) {
    last.tag = JSOP_LEFTID;
  } else if (last.tag == JSOP_GETMEMBER) {
    last.tag = JSOP_MEMBER_REF;
  } else {
    return 0;
  }
  Coll_GrowArraySet(&buf->code, n - 1, &last);
  return 1;
}

int Js_IsCompoundAssignment(int op) {
  switch (op) {
    case JSOP_ADD_ASSIGN:
    case JSOP_SUB_ASSIGN:
    case JSOP_MUL_ASSIGN:
    case JSOP_DIV_ASSIGN:
    case JSOP_MOD_ASSIGN:
    case JSOP_LSH_ASSIGN:
    case JSOP_RSH_ASSIGN:
    case JSOP_URSH_ASSIGN:
    case JSOP_BITAND_ASSIGN:
    case JSOP_BITXOR_ASSIGN:
    case JSOP_BITOR_ASSIGN:
      return 1;
    default:
      return 0;
  }
}

// The flag goes into `operands[1]` for a plain assignment but into `word` for a compound one. Any
// other last instruction is left as it is.
void Js_MarkStatementEnd(JsCodeGen* gen) {
  JsCodeBuffer* buf = gen->current;
  const int32_t n = buf->code.count;
  if (gen->failed || n == 0) return;
  JsInstruction last = Get(buf, n - 1);
  if (last.tag == JSOP_ASSIGN) {
    last.operands[1] |= JS_ASSIGN_VALUE_DEAD;
  } else if (Js_IsCompoundAssignment(static_cast<int>(last.tag))) {
    last.word |= JS_ASSIGN_ENDS_STATEMENT;
  } else {
    return;
  }
  Coll_GrowArraySet(&buf->code, n - 1, &last);
}

int32_t Js_NewLabel(JsCodeGen* gen) {
  // The label starts unset, so jumps may name it before its position is known; the array index
  // serves as its number for the whole unit.
  JsLabel l{-1, -1};
  int32_t index = gen->failed ? -1 : Coll_GrowArrayAppend(&gen->labels, &l, 1);
  if (index < 0) Abort(gen);
  return index;
}

void Js_SetLabel(JsCodeGen* gen, int32_t label) {
  // Also accepts the -1 that Js_NewLabel answers after a failure.
  if (label < 0 || label >= gen->labels.count) return;
  JsLabel l{gen->current->id, gen->current->code.count};
  Coll_GrowArraySet(&gen->labels, label, &l);
  // The position is that of the next instruction. Set at count 7, the barrier becomes 7: a literal
  // at 6 can no longer be folded, one emitted at 7 can.
  if (l.index > gen->current->barrier) gen->current->barrier = l.index;
}

// The caller must have made the destination current again beforehand. The side buffer is used up
// whether this succeeds or not.
int Js_AppendBuffer(JsCodeGen* gen, JsCodeBuffer* side) {
  JsCodeBuffer* dst = gen->current;
  const int32_t offset = dst->code.count;
  int ok = !gen->failed;
  int32_t k = 0;
  for (; ok && k < side->code.count; ++k) {
    JsInstruction i = Get(side, k);
    if (dst->code.count >= JS_MAX_BUFFER_INSTRUCTIONS ||
        Coll_GrowArrayAppend(&dst->code, &i, 1) < 0) {
      ok = 0;
      break;
    }
  }
  if (!ok) {
    // What was copied belongs to dst now; the rest is released with side.
    for (int32_t j = 0; j < k; ++j) {
      JsInstruction blank = Js_Undefined();
      Coll_GrowArraySet(&side->code, j, &blank);
    }
    Js_BufferFree(side);
    return Abort(gen);
  }
  // Jumps hold label numbers, not positions, so the copied instructions need no change; only the
  // labels move. With 10 instructions already in the destination, a label at 3 in the side buffer
  // becomes 13.
  for (int32_t label = side->first_label; label < gen->labels.count; ++label) {
    JsLabel l;
    Coll_GrowArrayGet(&gen->labels, label, &l);
    if (l.buffer != side->id) continue;
    l.buffer = dst->id;
    l.index += offset;
    Coll_GrowArraySet(&gen->labels, label, &l);
    if (l.index > dst->barrier) dst->barrier = l.index;
  }
  // Frees the storage alone: the references now belong to the copies in the destination.
  Coll_GrowArrayFree(&side->code);
  side->code.buffer = nullptr;
  return 1;
}

// Leaves freeing `main` to the caller. A label set after the last instruction resolves to `count`,
// one past the end.
int Js_FinishUnit(JsCodeGen* gen, JsCodeBuffer* main) {
  if (gen->failed) return 0;
  const int32_t count = main->code.count;
  int32_t k = 0;
  for (; k < count; ++k) {
    JsInstruction i = Get(main, k);
    int op = static_cast<int>(i.tag);
    if (IsLabelOperand(op)) {
      i.word = Resolve(gen, main->id, i.word);
      // A try carries two labels, the second in `operands[0]`. Plain jumps and GETPROP keep that
      // operand as emitted; the remaining label opcodes have it cleared.
      if (op == JSOP_TRY) {
        i.operands[0] = Resolve(gen, main->id, i.operands[0]);
      } else if (op != JSOP_JMP && op != JSOP_JT && op != JSOP_JF && op != JSOP_GETPROP) {
        i.operands[0] = 0;
      }
    }
    if (Js_EmitInstruction(gen->unit, &i) < 0) break;
    // The unit owns the references now; blanking the slot keeps Js_BufferFree from releasing them
    // a second time. When the emit fails, the slot keeps them.
    JsInstruction blank = Js_Undefined();
    Coll_GrowArraySet(&main->code, k, &blank);
  }
  if (k < count) return Abort(gen);
  Js_FinishCode(gen->unit);
  return 1;
}

MemHandle Js_CompileSource(ScriptContext* context, const char* text, int32_t length,
                           int32_t first_line, int32_t kind) {
  ScriptString source = Js_NewString(text, length);
  if (source == nullptr) {
    Js_AbortScript(context);
    return nullptr;
  }
  MemHandle unit = Js_NewCode(&context->runtime->words, kind, source);
  // Dropped before the null check, so the string is let go on both paths.
  Js_AddStringRef(source, -1);  // the unit holds its own
  if (unit == nullptr) {
    Js_AbortScript(context);
    return nullptr;
  }
  Js_SetCodeSourceSpan(unit, 0, length);
  JsTokenList tokens;
  // The tokens are read from the unit's own copy: the caller's text may move.
  char* copy = Js_LockStringText(Js_CodeSource(unit));
  int ok = Js_Tokenize(context, &tokens, copy, length, first_line, context->charset);
  Mem_UnlockBuffer(Js_CodeSource(unit));
  if (!ok) {
    // Gives up the only reference held here. The script is not aborted at this point, which leaves
    // a pending SyntaxError in place.
    Js_AdjustCodeRef(unit, -1);
    return nullptr;
  }
  ok = Js_ParseUnit(context, unit, &tokens);
  Js_FreeTokens(&tokens);
  if (!ok) {
    Js_AdjustCodeRef(unit, -1);
    return nullptr;
  }
  return unit;
}

// Lines count from 1 in the parameter text. The reference to `code` stays with the caller on
// success and failure alike.
int Js_CompileParamList(ScriptContext* context, MemHandle code, const char* text, int32_t length) {
  JsTokenList tokens;
  if (!Js_Tokenize(context, &tokens, text, length, 1, context->charset)) return 0;
  int ok = Js_ParseParamText(context, code, &tokens);
  Js_FreeTokens(&tokens);
  return ok;
}
