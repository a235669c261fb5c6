// The script parser: statements by recursive descent, expressions by
// precedence, code emitted as each construct completes.
#include "script/parser.h"

#include "base/bytes.h"
#include "base/strings.h"
#include "script/codegen.h"
#include "script/jsstring.h"
#include "script/opcodes.h"
#include "script/util.h"

namespace {

// Turns a token list into the code of a unit in one pass, without a syntax tree: the parse
// functions look at the current token, emit instructions through the code generator and advance.
// Operands are emitted before their operator. Where the text order differs from the run order, as
// in a for update or the bodies of a switch, the code goes to a second buffer and is appended
// later. A failure answers 0, -1 or null, is remembered in the shared Parser record, and makes the
// callers return. ParseUnitWith exchanges the per-unit part of that record, so function bodies can
// nest. InitParser must run first and FreeParser last, even after a failure.
constexpr uint32_t kEnd = JSOP_COUNT;  // the kind of the token past the last

// A jump target: a loop, a switch or a labelled statement.
struct Target {
  int32_t kind;            // 0 loop, 1 switch, 2 label
  // Compared by pointer, never by text. The reference is borrowed, so the token list must outlive
  // the target.
  StrAtom name;            // label name (the token list's reference), or 0
  int32_t break_label;     // label index
  int32_t continue_label;  // label index, -1 when not a loop
  int32_t depth;           // block frames outside the statement
  int32_t for_in;          // 1 for a for-in loop (its own frame is inside)
};

struct Parser {
  ScriptContext* context;  // where errors go
  JsTokenList* tokens;     // the list, read by `next`
  int32_t next;            // index of the token after `token`
  JsToken token;           // current token (kEnd past the last)
  int line_break;          // a line terminator (or the end) came before `token`
  int semicolons;          // the environment requires semicolons
  int failed;              // an error is pending or the script was aborted
  int32_t nesting;         // recursion depth of the parse
  JsCodeGen* gen;          // the unit being filled
  int32_t kind;            // its kind
  int32_t block_depth;     // with, try and for-in frames around the current point
  JsRecordStack targets;   // Target, innermost last
  // Counts the labels on top of `targets` that belong to the statement about to be parsed.
  // ParseStatement clears it and gives it back only to loops, switches and further labels, so a
  // label on a block never reaches a loop inside that block.
  int32_t label_run;       // labelled statements directly enclosing the current one
  StrAtom array_name;      // "Array", one reference
  StrAtom object_name;     // "Object", one reference
};

// Tokens.

void Advance(Parser* p) {
  // Line terminators are skipped here and survive only as this flag. When semicolons are required
  // the flag stays 0, so a line break then has no influence on the parse.
  p->line_break = 0;
  PagedArray* list = &p->tokens->tokens;
  while (p->next < list->count) {
    Coll_PagedArrayGet(list, p->next++, &p->token);
    if (p->token.tag != JSOP_LINE) return;
    if (!p->semicolons) p->line_break = 1;
  }
  // Past the end each further call builds the same end token again and leaves `next` at the list's
  // count, so a caller may advance too often without harm.
  p->token = Js_Undefined();
  p->token.tag = kEnd;
  if (!p->semicolons) p->line_break = 1;
}

inline uint32_t Kind(const Parser* p) {
  return p->token.tag;
}

// Errors.

int Abort(Parser* p) {
  // Only the first failure reaches the context; later calls just set the flags again. The
  // generator is written without a null test, so code that runs before `gen` is set must not call
  // this.
  if (!p->failed) Js_AbortScript(p->context);
  p->failed = 1;
  p->gen->failed = 1;
  return 0;
}

// Uses up the caller's reference to `message`. A null message means that building the text failed,
// which aborts the script instead of throwing a syntax error.
int Raise(Parser* p, ScriptString message) {
  if (message == nullptr) return Abort(p);
  JsCompileError error{message, -1};
  Js_ThrowSyntaxError(p->context, &error);
  Js_AddStringRef(message, -1);
  p->failed = 1;
  p->gen->failed = 1;
  return 0;
}

int Error(Parser* p, const char* text) {
  // The first error wins: while one is pending, later ones on the way out are dropped.
  if (p->failed) return 0;
  return Raise(p, Js_NewStringFromCString(text));
}

// "missing X. " (when `expected` is a punctuator or an identifier) and the
// part naming the offending token.
int Unexpected(Parser* p, int expected) {
  // With JSOP_RBRACE expected at the end of the tokens the text is "missing }. unexpected source
  // end". An `expected` of -1, or a keyword such as `while`, gives only the second part.
  if (p->failed) return 0;
  ScriptString s = Js_NewString(nullptr, 0);
  if (s == nullptr) return Abort(p);
  ScriptStringBuilder b{};
  Js_BuilderOpen(s, &b);
  // Collects the result of each append, so that the builder is closed in one place before a
  // failure is acted on.
  int ok = 1;
  if (expected >= JSOP_NOT && expected <= JSOP_BITNOT) {
    ok &= Js_BuilderAppendCString(s, &b, "missing ");
    ok &= Js_BuilderAppendCString(s, &b, Js_OpcodeName(expected));
    ok &= Js_BuilderAppendCString(s, &b, ". ");
  } else if (expected == JSOP_ID) {
    ok &= Js_BuilderAppendCString(s, &b, "missing identifier. ");
  }
  uint32_t k = Kind(p);
  if (k == kEnd) {
    ok &= Js_BuilderAppendCString(s, &b, "unexpected source end");
  } else {
    JsValue token = p->token;
    if (k == JSOP_ID) {
      token.tag = JSOP_ID;
      ok &= Js_BuilderAppendCString(s, &b, "unexpected identifier ");
    } else {
      ok &= Js_BuilderAppendCString(s, &b, "unexpected symbol ");
    }
    ok &= Js_BuilderAppendTokenText(s, &b, &token);
  }
  Js_BuilderClose(s, &b);
  if (!ok) {
    // Raise would have used up this reference; on the abort path it has to be dropped here.
    Js_AddStringRef(s, -1);
    return Abort(p);
  }
  return Raise(p, s);
}

int Expect(Parser* p, uint32_t kind) {
  if (Kind(p) != kind) return Unexpected(p, static_cast<int>(kind));
  Advance(p);
  return 1;
}

// Bounded recursion.
struct Nest {
  Parser* p;
  int ok;
  explicit Nest(Parser* parser) : p(parser), ok(1) {
    if (++p->nesting > JS_MAX_NESTING) ok = Abort(p);
  }
  ~Nest() { --p->nesting; }
};

// Targets.

Target* TargetAt(Parser* p, int32_t i) {
  // The stride is the stack's aligned record size, which need not equal sizeof(Target).
  return reinterpret_cast<Target*>(p->targets.base + i * int32_t{p->targets.aligned_size});
}

int PushTarget(Parser* p, const Target& t) {
  if (Js_RecordStackPush(&p->targets, &t) == nullptr) return Abort(p);
  return 1;
}

void PopTarget(Parser* p) {
  Js_RecordStackPop(&p->targets);
}

int32_t NewLabel(Parser* p) {
  int32_t l = Js_NewLabel(p->gen);
  // Aborting here lets callers create several labels in a row and test them together afterwards.
  if (l < 0) Abort(p);
  return l;
}

// Expressions.

enum : int {
  kModeNoIn = 4,     // stop at `in`
  kModeNoComma = 2,  // stop at `,`
};

int ParseAssignment(Parser* p, int mode);
int ParseExpression(Parser* p, int mode);
int ParseUnary(Parser* p, int mode);
MemHandle ParseFunction(Parser* p, int32_t kind);

int IsExpressionStart(uint32_t k) {
  switch (k) {
    case JSOP_ID:
    case JSOP_THIS:
    case JSOP_FUNCTION:
    case JSOP_NEW:
    case JSOP_DELETE:
    case JSOP_TYPEOF:
    case JSOP_VOID:
    case JSOP_NOT:
    case JSOP_POS:
    case JSOP_NEG:
    case JSOP_BITNOT:
    case JSOP_PRE_INC:
    case JSOP_PRE_DEC:
    case JSOP_LPAREN:
    case JSOP_LBRACKET:
    case JSOP_LBRACE:
      return 1;
    default:
      // Literal kinds are the value tags 0 to 11. The end token is 132 and so can never start an
      // expression.
      return k <= JSOP_OBJECT;
  }
}

// Emits the current literal token as its own push instruction.
int EmitLiteral(Parser* p) {
  // A literal token already has the form of an instruction, since its kind is the value tag. The
  // copy is made before Advance overwrites the current token. It needs its own string reference or
  // object lock, because the list keeps the token it was copied from.
  JsInstruction i = p->token;
  if (i.tag == JSOP_STRING) Js_RetainString(i.string);
  if (i.tag == JSOP_OBJECT) Js_AdjustLock(i.runtime, i.word, 1);
  Advance(p);
  return Js_Emit(p->gen, &i);
}

// Arguments "(" a, b ")": the count, or -1 after an error.
int32_t ParseArguments(Parser* p) {
  Advance(p);  // (
  int32_t count = 0;
  if (Kind(p) != JSOP_RPAREN) {
    for (;;) {
      if (!ParseAssignment(p, kModeNoComma)) return -1;
      ++count;
      if (Kind(p) != JSOP_COMMA) break;
      Advance(p);
    }
  }
  // The comma operator turns the result into -1, since the 0 from Error would read as an empty
  // argument list. A trailing comma, as in f(a,), fails earlier, when ParseAssignment meets the
  // ")".
  if (Kind(p) != JSOP_RPAREN) return Error(p, "parenthesis is not closed"), -1;
  Advance(p);
  return count;
}

int ParseArrayLiteral(Parser* p) {
  Advance(p);  // [
  // The literal is compiled as a construction of "Array" by name with no arguments. Each element
  // then adds its index, its value and a JSOP_INIT_PROP.
  if (!Js_EmitNamed(p->gen, JSOP_LEFTID, p->array_name)) return 0;
  if (!Js_EmitOp(p->gen, JSOP_NEW, 0, 0, 1)) return 0;
  int32_t index = 0;
  int32_t written = 0;  // the index after the last element written
  while (Kind(p) != JSOP_RBRACKET) {
    if (Kind(p) == JSOP_COMMA) {
      // A comma met here has no element before it, so it only moves the index on. The comma that
      // ends an element is consumed further down and does not count. In [1,,2] the 1 gets index 0,
      // the second comma raises the index from 1 to 2, and the 2 gets index 2.
      ++index;
      Advance(p);
      continue;
    }
    if (!IsExpressionStart(Kind(p))) return Error(p, "parenthesis is not closed");
    if (!Js_EmitOp(p->gen, JSOP_INTEGER, index)) return 0;
    if (!ParseAssignment(p, kModeNoComma)) return 0;
    if (!Js_EmitOp(p->gen, JSOP_INIT_PROP)) return 0;
    written = ++index;
    if (Kind(p) == JSOP_COMMA) {
      Advance(p);
    } else if (Kind(p) != JSOP_RBRACKET) {
      return Error(p, "parenthesis is not closed");
    }
  }
  Advance(p);
  // Elisions after the last element still count in the length.
  if (index > written) {
    if (!Js_EmitNamed(p->gen, JSOP_DOTID, p->context->runtime->names.length)) return 0;
    if (!Js_EmitOp(p->gen, JSOP_INTEGER, index)) return 0;
    if (!Js_EmitOp(p->gen, JSOP_INIT_PROP)) return 0;
  }
  return 1;
}

int ParseObjectLiteral(Parser* p) {
  Advance(p);  // {
  if (!Js_EmitNamed(p->gen, JSOP_LEFTID, p->object_name)) return 0;
  if (!Js_EmitOp(p->gen, JSOP_NEW, 0, 0, 1)) return 0;
  while (Kind(p) != JSOP_RBRACE) {
    uint32_t k = Kind(p);
    // An identifier key is emitted as a name and is not looked up as a variable. Keywords have
    // kinds of their own and are refused as keys.
    if (k == JSOP_ID) {
      if (!Js_EmitNamed(p->gen, JSOP_DOTID, p->token.atom)) return 0;
      Advance(p);
    } else if (k == JSOP_STRING || k == JSOP_INTEGER || k == JSOP_DOUBLE) {
      if (!EmitLiteral(p)) return 0;
    } else {
      return Error(p, "parenthesis is not closed");
    }
    if (!Expect(p, JSOP_JUMP_ELSE)) return 0;
    if (!ParseAssignment(p, kModeNoComma)) return 0;
    if (!Js_EmitOp(p->gen, JSOP_INIT_PROP)) return 0;
    if (Kind(p) == JSOP_COMMA) {
      // The loop tests for "}" again after this, so {a: 1,} is accepted.
      Advance(p);
    } else if (Kind(p) != JSOP_RBRACE) {
      return Error(p, "parenthesis is not closed");
    }
  }
  Advance(p);
  return 1;
}

int ParsePrimary(Parser* p) {
  uint32_t k = Kind(p);
  if (k <= JSOP_OBJECT) return EmitLiteral(p);
  switch (k) {
    case JSOP_ID: {
      // The name must be emitted before Advance, which replaces the token that carries it.
      int ok = Js_EmitNamed(p->gen, JSOP_ID, p->token.atom);
      Advance(p);
      return ok;
    }
    case JSOP_THIS:
      Advance(p);
      return Js_EmitOp(p->gen, JSOP_THIS);
    case JSOP_LPAREN: {
      // Parentheses emit nothing themselves; they only regroup, and cost a nesting level.
      Nest nest(p);
      if (!nest.ok) return 0;
      Advance(p);
      if (!ParseExpression(p, 0)) return 0;
      if (Kind(p) != JSOP_RPAREN) return Error(p, "parenthesis is not closed");
      Advance(p);
      return 1;
    }
    case JSOP_LBRACKET: {
      Nest nest(p);
      return nest.ok && ParseArrayLiteral(p);
    }
    case JSOP_LBRACE: {
      Nest nest(p);
      return nest.ok && ParseObjectLiteral(p);
    }
    case JSOP_FUNCTION: {
      MemHandle code = ParseFunction(p, JS_CODE_EXPRESSION);
      if (code == nullptr) return 0;
      JsInstruction i = Js_Undefined();
      i.tag = JSOP_FUNCTION;
      i.code = code;  // the enclosing unit's list holds the reference
      return Js_Emit(p->gen, &i);
    }
    default:
      return Unexpected(p, -1);
  }
}

// Member and call suffixes; calls only when `calls`.
int ParseMember(Parser* p, int calls) {
  if (Kind(p) == JSOP_NEW) {
    Nest nest(p);
    if (!nest.ok) return 0;
    Advance(p);
    // The constructor is parsed without calls, so that the first "(" belongs to `new`. In new
    // a.b(1) this stops after a.b, and the (1) becomes the argument list. In new new A(1)(2) the
    // inner `new` takes (1) and the outer one (2). Without parentheses the count stays 0.
    if (!ParseMember(p, 0)) return 0;
    int reference = Js_MakeReference(p->gen);
    int32_t count = 0;
    if (Kind(p) == JSOP_LPAREN) {
      count = ParseArguments(p);
      if (count < 0) return 0;
    }
    if (!Js_EmitOp(p->gen, JSOP_NEW, count, 0, reference)) return 0;
  } else if (!ParsePrimary(p)) {
    return 0;
  }
  // Suffixes apply from left to right to what has been emitted so far, which also covers the
  // result of a `new`: in new A().x the member is read from the new object.
  for (;;) {
    uint32_t k = Kind(p);
    if (k == JSOP_GETMEMBER) {
      Advance(p);
      if (Kind(p) != JSOP_ID) return Unexpected(p, -1);
      if (!Js_EmitNamed(p->gen, JSOP_LEFTID, p->token.atom)) return 0;
      Advance(p);
      if (!Js_EmitOp(p->gen, JSOP_GETMEMBER)) return 0;
    } else if (k == JSOP_LBRACKET) {
      Nest nest(p);
      if (!nest.ok) return 0;
      Advance(p);
      if (!ParseExpression(p, 0)) return 0;
      if (Kind(p) != JSOP_RBRACKET) return Error(p, "parenthesis is not closed");
      Advance(p);
      if (!Js_EmitOp(p->gen, JSOP_GETMEMBER)) return 0;
    } else if (k == JSOP_LPAREN && calls) {
      Nest nest(p);
      if (!nest.ok) return 0;
      // This must come before the arguments, while the callee is still the latest code. An answer
      // of 0 is no error here, as in f()(), where the callee is a plain value; the flag goes into
      // the call instruction.
      int reference = Js_MakeReference(p->gen);
      int32_t count = ParseArguments(p);
      if (count < 0) return 0;
      if (!Js_EmitOp(p->gen, JSOP_CALL, count, 0, reference)) return 0;
    } else {
      return 1;
    }
  }
}

int ParsePostfix(Parser* p) {
  if (!ParseMember(p, 1)) return 0;
  uint32_t k = Kind(p);
  // A line break before the operator ends the expression when semicolons are optional: "a", a new
  // line and "++b" are read as a; ++b. The token kind is the same as for the prefix form, so the
  // instruction is changed to its postfix variant.
  if ((k == JSOP_PRE_INC || k == JSOP_PRE_DEC) && !p->line_break) {
    if (!Js_MakeReference(p->gen)) return Error(p, "invalid assignment");
    Advance(p);
    return Js_EmitOp(p->gen, k == JSOP_PRE_INC ? JSOP_POST_INC : JSOP_POST_DEC);
  }
  return 1;
}

int ParseUnary(Parser* p, int mode) {
  uint32_t k = Kind(p);
  switch (k) {
    case JSOP_DELETE:
    case JSOP_TYPEOF: {
      Nest nest(p);
      if (!nest.ok) return 0;
      Advance(p);
      if (!ParseUnary(p, mode)) return 0;
      // The operand need not be a reference: typeof 1 is valid. The answer is passed on in the
      // instruction instead of being treated as an error.
      int reference = Js_MakeReference(p->gen);
      return Js_EmitOp(p->gen, static_cast<int>(k), reference);
    }
    case JSOP_VOID:
    case JSOP_NOT:
    case JSOP_POS:
    case JSOP_NEG:
    case JSOP_BITNOT: {
      Nest nest(p);
      if (!nest.ok) return 0;
      Advance(p);
      if (!ParseUnary(p, mode)) return 0;
      return Js_EmitOperator(p->gen, static_cast<int>(k));
    }
    case JSOP_PRE_INC:
    case JSOP_PRE_DEC: {
      Nest nest(p);
      if (!nest.ok) return 0;
      Advance(p);
      if (!ParseUnary(p, mode)) return 0;
      // Unlike `delete` and `typeof`, these operators have to write to their operand, so ++1 is
      // refused.
      if (!Js_MakeReference(p->gen)) return Error(p, "invalid assignment");
      return Js_EmitOp(p->gen, static_cast<int>(k));
    }
    default:
      return ParsePostfix(p);
  }
}

// Binary operators: precedence (smaller binds tighter) and instruction.
int BinaryPrecedence(uint32_t k, int mode, int* op) {
  switch (k) {
    case JSOP_MUL:
      *op = JSOP_MUL;
      return 2;
    case JSOP_DIV:
      *op = JSOP_DIV;
      return 2;
    case JSOP_MOD:
      *op = JSOP_MOD;
      return 2;
    case JSOP_POS:
      *op = JSOP_ADD;
      return 3;
    case JSOP_NEG:
      *op = JSOP_SUB;
      return 3;
    case JSOP_LSH:
    case JSOP_RSH:
    case JSOP_URSH:
      *op = static_cast<int>(k);
      return 4;
    case JSOP_LT:
    case JSOP_GT:
    case JSOP_LE:
    case JSOP_GE:
    case JSOP_INSTANCEOF:
      *op = static_cast<int>(k);
      return 5;
    case JSOP_IN:
      // In the first clause of a for statement `in` has to be left for ParseFor, which uses it to
      // recognise a for-in loop.
      if (mode & kModeNoIn) return -1;
      *op = JSOP_IN;
      return 5;
    case JSOP_EQ:
    case JSOP_NE:
    case JSOP_STRICT_EQ:
    case JSOP_STRICT_NE:
      *op = static_cast<int>(k);
      return 6;
    case JSOP_BITAND:
      *op = JSOP_BITAND;
      return 7;
    case JSOP_BITXOR:
      *op = JSOP_BITXOR;
      return 8;
    case JSOP_BITOR:
      *op = JSOP_BITOR;
      return 9;
    case JSOP_AND:
      *op = JSOP_AND;
      return 10;
    case JSOP_OR:
      *op = JSOP_OR;
      return 11;
    default:
      return -1;
  }
}

// Operators binding at most as loosely as `limit`, left-associative.
int ParseBinary(Parser* p, int limit, int mode) {
  if (limit <= 1) return ParseUnary(p, mode);
  if (!ParseBinary(p, limit - 1, mode)) return 0;
  for (;;) {
    int op = 0;
    int prec = BinaryPrecedence(Kind(p), mode, &op);
    if (prec != limit) return 1;
    Advance(p);
    if (op == JSOP_AND || op == JSOP_OR) {
      // The operator is emitted between its operands, with a label behind the right one, so that
      // the right operand can be skipped. a && b becomes a, JSOP_AND with label L, b, L. Each
      // operator of a chain has its own label.
      int32_t label = NewLabel(p);
      if (label < 0 || !Js_EmitOp(p->gen, op, label)) return 0;
      if (!ParseBinary(p, limit - 1, mode)) return 0;
      Js_SetLabel(p->gen, label);
      continue;
    }
    if (!ParseBinary(p, limit - 1, mode)) return 0;
    if (!Js_EmitOperator(p->gen, op)) return 0;
  }
}

int ParseConditional(Parser* p, int mode) {
  if (!ParseBinary(p, 11, mode)) return 0;
  if (Kind(p) != JSOP_COND) return 1;
  Nest nest(p);
  if (!nest.ok) return 0;
  Advance(p);
  int32_t otherwise = NewLabel(p);
  int32_t end = NewLabel(p);
  if (otherwise < 0 || end < 0 || !Js_EmitOp(p->gen, JSOP_COND, otherwise)) return 0;
  // Between "?" and ":" an `in` cannot be mistaken for that of a for-in loop, so it is allowed
  // again. The part after ":" keeps the caller's mode.
  if (!ParseAssignment(p, mode & ~kModeNoIn)) return 0;
  if (Kind(p) != JSOP_JUMP_ELSE) return Error(p, "missing ':'");
  Advance(p);
  // Ends the first branch with a jump over the second. The label `otherwise` must be set after
  // this instruction, or a false condition would run the jump and skip its own branch.
  if (!Js_EmitOp(p->gen, JSOP_JUMP_ELSE, end)) return 0;
  Js_SetLabel(p->gen, otherwise);
  if (!ParseAssignment(p, mode)) return 0;
  Js_SetLabel(p->gen, end);
  return 1;
}

int AssignmentOp(uint32_t k) {
  return k == JSOP_ASSIGN || Js_IsCompoundAssignment(static_cast<int>(k));
}

int ParseAssignment(Parser* p, int mode) {
  Nest nest(p);
  if (!nest.ok || !ParseConditional(p, mode)) return 0;
  uint32_t k = Kind(p);
  if (!AssignmentOp(k)) return 1;
  // The left side has already been parsed as an ordinary expression, so a target that cannot be
  // assigned to, as in 1 = 2, is found only here.
  if (!Js_MakeReference(p->gen)) return Error(p, "invalid assignment");
  Advance(p);
  // A compound assignment reads its left side before the right side runs.
  if (k != JSOP_ASSIGN && !Js_EmitOp(p->gen, JSOP_FETCH)) return 0;
  // Recursion groups assignments to the right: a = b = c emits a, b and c and then two
  // assignments, the inner one first.
  if (!ParseAssignment(p, mode)) return 0;
  return Js_EmitOp(p->gen, static_cast<int>(k));
}

int ParseExpression(Parser* p, int mode) {
  if (!ParseAssignment(p, mode)) return 0;
  while (Kind(p) == JSOP_COMMA && !(mode & kModeNoComma)) {
    Advance(p);
    if (!ParseAssignment(p, mode)) return 0;
    if (!Js_EmitOperator(p->gen, JSOP_COMMA)) return 0;
  }
  return 1;
}

// An expression a statement cannot do without: "missing expression" when
// the next token cannot begin one.
int ParseRequiredExpression(Parser* p) {
  if (!IsExpressionStart(Kind(p))) return Error(p, "missing expression");
  return ParseExpression(p, 0);
}

// Statements.

int ParseStatement(Parser* p);

// The end of a simple statement: ";", or a line break or "}" before the
// next token when semicolons are optional.
int EndStatement(Parser* p) {
  if (Kind(p) == JSOP_SEMICOLON) {
    Advance(p);
    return 1;
  }
  // The "}" is only looked at, not consumed; the enclosing block or function body still needs it.
  if (!p->semicolons && (p->line_break || Kind(p) == JSOP_RBRACE || Kind(p) == kEnd)) return 1;
  return Unexpected(p, JSOP_SEMICOLON);
}

// One declarator "name [= expression]".
int ParseDeclarator(Parser* p, int mode) {
  if (Kind(p) != JSOP_ID) return Unexpected(p, JSOP_ID);
  StrAtom name = p->token.atom;
  Advance(p);
  if (!Js_EmitNamed(p->gen, JSOP_VAR, name)) return 0;
  // Besides the instruction, the name is entered in the unit's own list of variables, also when
  // the declaration stands inside a nested block.
  if (!Js_AddCodeVar(p->gen->unit, name)) return Abort(p);
  if (Kind(p) != JSOP_ASSIGN) return 1;
  Advance(p);
  // The name is emitted a second time, now as the target of the assignment. Without an initializer
  // nothing is assigned.
  if (!Js_EmitNamed(p->gen, JSOP_LEFTID, name)) return 0;
  if (!ParseAssignment(p, mode | kModeNoComma)) return 0;
  // The value is no statement's, but the first clause of a for statement
  // may still go on to "in".
  return Js_EmitOp(p->gen, JSOP_ASSIGN, 0, 0, (mode & kModeNoIn) ? 0 : JS_ASSIGN_VALUE_DEAD);
}

// Declarators separated by commas; answers their number, 0 on error.
int32_t ParseDeclarators(Parser* p, int mode, StrAtom* last) {
  int32_t count = 0;
  for (;;) {
    // Noted before the declarator is parsed, because that moves past the name. ParseFor uses it as
    // the loop variable of for (var x in o).
    if (Kind(p) == JSOP_ID) *last = p->token.atom;
    if (!ParseDeclarator(p, mode)) return 0;
    ++count;
    if (Kind(p) != JSOP_COMMA) return count;
    Advance(p);
  }
}

// Consumes the labels directly around a loop or switch: its break label and
// the continue label given to them.
int32_t TakeLabelRun(Parser* p, int32_t continue_label) {
  int32_t run = p->label_run;
  // Cleared so that statements in the loop's body do not take these labels for their own.
  p->label_run = 0;
  if (run == 0) return NewLabel(p);
  // The loop's own target is not pushed yet, so the labels are the top `run` entries. With two
  // labels around a loop and five targets in all, these are entries 3 and 4.
  for (int32_t i = p->targets.count - run; i < p->targets.count; ++i) {
    TargetAt(p, i)->continue_label = continue_label;
  }
  // The loop shares the innermost label's break label. ParseLabelled sets that label again after
  // the loop, at the same place in the code.
  return TargetAt(p, p->targets.count - 1)->break_label;
}

// A loop body with its target pushed.
int ParseLoopBody(Parser* p, int32_t break_label, int32_t continue_label, int for_in) {
  // For a for-in loop the caller has already counted the loop's frame, so it is subtracted to get
  // the depth outside the statement. With two frames outside, block_depth is 3 here and the
  // target's depth is 2.
  Target t{0, nullptr, break_label, continue_label, p->block_depth - for_in, for_in};
  if (!PushTarget(p, t)) return 0;
  int ok = ParseStatement(p);
  PopTarget(p);
  return ok;
}

int ParseParenExpression(Parser* p) {
  if (!Expect(p, JSOP_LPAREN)) return 0;
  if (!ParseRequiredExpression(p)) return 0;
  return Expect(p, JSOP_RPAREN);
}

int ParseWhile(Parser* p) {
  Advance(p);
  int32_t lc = NewLabel(p);
  int32_t lb = TakeLabelRun(p, lc);
  if (lc < 0 || lb < 0) return 0;
  // `continue` lands on the test, which is therefore evaluated again before the next pass.
  Js_SetLabel(p->gen, lc);
  if (!ParseParenExpression(p) || !Js_EmitOp(p->gen, JSOP_JF, lb)) return 0;
  if (!ParseLoopBody(p, lb, lc, 0)) return 0;
  if (!Js_EmitOp(p->gen, JSOP_JMP, lc)) return 0;
  Js_SetLabel(p->gen, lb);
  return 1;
}

int ParseDo(Parser* p) {
  Advance(p);
  int32_t top = NewLabel(p);
  // `continue` needs a label other than `top`, because it must reach the test behind the body and
  // not start the body again.
  int32_t lc = NewLabel(p);
  int32_t lb = TakeLabelRun(p, lc);
  if (top < 0 || lc < 0 || lb < 0) return 0;
  Js_SetLabel(p->gen, top);
  if (!ParseLoopBody(p, lb, lc, 0)) return 0;
  if (!Expect(p, JSOP_K_WHILE)) return 0;
  Js_SetLabel(p->gen, lc);
  if (!ParseParenExpression(p) || !Js_EmitOp(p->gen, JSOP_JT, top)) return 0;
  Js_SetLabel(p->gen, lb);
  if (Kind(p) == JSOP_SEMICOLON) {
    Advance(p);
  } else if (p->semicolons) {
    return Unexpected(p, JSOP_SEMICOLON);
  }
  return 1;
}

int ParseForIn(Parser* p, int32_t lc, int32_t lb) {
  Advance(p);  // in
  if (!ParseRequiredExpression(p) || !Expect(p, JSOP_RPAREN)) return 0;
  if (!Js_EmitOp(p->gen, JSOP_FORIN)) return 0;
  // Set after JSOP_FORIN, so the jump back repeats only the step to the next property and not the
  // evaluation of the object. JSOP_GETPROP carries the label for leaving the loop.
  Js_SetLabel(p->gen, lc);
  if (!Js_EmitOp(p->gen, JSOP_GETPROP, lb, 1)) return 0;
  // The frame counts only while the body is parsed, so jumps inside know that it lies between them
  // and the code outside.
  ++p->block_depth;
  int ok = ParseLoopBody(p, lb, lc, 1);
  --p->block_depth;
  if (!ok || !Js_EmitOp(p->gen, JSOP_JMP, lc)) return 0;
  Js_SetLabel(p->gen, lb);
  return 1;
}

// Whether the unit's completion value is the value its last statement left
// on the stack (eval text and host code run on its this object).
int KeepsStatementValue(const Parser* p) {
  return p->kind == JS_CODE_EVAL || p->kind == JS_CODE_THIS_SCOPE;
}

int ParseFor(Parser* p) {
  Advance(p);
  int32_t lc = NewLabel(p);
  int32_t lb = TakeLabelRun(p, lc);
  if (lc < 0 || lb < 0 || !Expect(p, JSOP_LPAREN)) return 0;
  if (!Js_EmitOp(p->gen, JSOP_FOR)) return 0;
  int init_value = 0;  // an initial expression left its value on the stack
  if (Kind(p) == JSOP_VAR) {
    Advance(p);
    StrAtom last = nullptr;
    int32_t count = ParseDeclarators(p, kModeNoIn, &last);
    if (count == 0) return 0;
    if (Kind(p) == JSOP_IN) {
      // A for-in loop takes exactly one variable: for (var a, b in o) is an error.
      if (count != 1) return Unexpected(p, -1);
      if (!Js_EmitNamed(p->gen, JSOP_LEFTID, last)) return 0;
      return ParseForIn(p, lc, lb);
    }
  } else if (Kind(p) != JSOP_SEMICOLON) {
    if (!ParseExpression(p, kModeNoIn)) return 0;
    if (Kind(p) == JSOP_IN) {
      // The expression before `in` was parsed as a value and must now become something each pass
      // can assign to.
      if (!Js_MakeReference(p->gen)) return Error(p, "invalid assignment");
      return ParseForIn(p, lc, lb);
    }
    init_value = 1;
  }
  if (!Expect(p, JSOP_SEMICOLON)) return 0;
  int32_t top = NewLabel(p);
  if (top < 0) return 0;
  // Where the last statement's value is the completion, the initial
  // expression's value is not one: a jump to the test drops it.
  if (init_value && KeepsStatementValue(p) && !Js_EmitOp(p->gen, JSOP_JMP, top, 0, 1)) return 0;
  Js_SetLabel(p->gen, top);
  if (Kind(p) != JSOP_SEMICOLON) {
    if (!ParseExpression(p, 0) || !Js_EmitOp(p->gen, JSOP_JF, lb)) return 0;
  }
  if (!Expect(p, JSOP_SEMICOLON)) return 0;
  // The update stands before the body in the text but runs after it. Its code is collected here
  // and appended behind the body, which gives: test, body, continue label, update, jump to the
  // test.
  JsCodeBuffer update;
  JsCodeBuffer* outer = p->gen->current;
  if (!Js_BufferInit(p->gen, &update, outer->level)) return Abort(p);
  p->gen->current = &update;
  const int32_t update_value = Kind(p) == JSOP_RPAREN ? 0 : 1;  // values the update leaves
  int ok = !update_value || ParseExpression(p, 0);
  // Restored before the result is looked at, so that the generator does not keep pointing at this
  // local buffer after an error.
  p->gen->current = outer;
  ok = ok && Expect(p, JSOP_RPAREN) && ParseLoopBody(p, lb, lc, 0);
  if (ok) Js_SetLabel(p->gen, lc);
  if (!ok || !Js_AppendBuffer(p->gen, &update)) {
    Js_BufferFree(&update);
    return 0;
  }
  // The jump back also drops the value the update expression left, so the stack does not grow with
  // each pass.
  if (!Js_EmitOp(p->gen, JSOP_JMP, top, 0, update_value)) return 0;
  Js_SetLabel(p->gen, lb);
  return 1;
}

int ParseJump(Parser* p, int is_break) {
  Advance(p);
  StrAtom name = nullptr;
  // A name after a line break is not a label but the start of the next statement, when semicolons
  // are optional.
  if (Kind(p) == JSOP_ID && !p->line_break) {
    name = p->token.atom;
    Advance(p);
  }
  int32_t label = -1;
  int32_t frames = 0;
  // Searches from the innermost target outwards. Targets belong to one unit, so a jump cannot find
  // a loop outside its function.
  for (int32_t i = p->targets.count - 1; i >= 0 && label < 0; --i) {
    Target* t = TargetAt(p, i);
    if (name != nullptr) {
      if (t->kind != 2 || t->name != name) continue;
      if (!is_break && t->continue_label < 0) break;
      // A labelled loop: find it to count its frames.
      int32_t depth = t->depth;
      int for_in = 0;
      for (int32_t j = i + 1; j < p->targets.count; ++j) {
        Target* inner = TargetAt(p, j);
        if (inner->kind == 0 && inner->break_label == t->break_label) {
          depth = inner->depth;
          for_in = inner->for_in;
          break;
        }
      }
      label = is_break ? t->break_label : t->continue_label;
      frames = p->block_depth - depth - (is_break ? 0 : for_in);
      if (is_break && for_in == 0) frames = p->block_depth - t->depth;
    } else if (t->kind == 0 || (t->kind == 1 && is_break)) {
      label = is_break ? t->break_label : t->continue_label;
      // The number of frames to leave. In a for-in loop with one `with` block inside it and
      // nothing outside, block_depth is 2 and the target's depth 0: `break` leaves both frames,
      // while `continue` leaves 1, since the loop still needs its own.
      frames = p->block_depth - t->depth - (is_break ? 0 : t->for_in);
    }
  }
  if (label < 0) {
    if (name != nullptr) return Error(p, "undefined label");
    return Error(p, is_break ? "invalid break" : "invalid continue");
  }
  if (!Js_EmitOp(p->gen, JSOP_JMP, label, frames)) return 0;
  return EndStatement(p);
}

int ParseBlock(Parser* p) {
  if (!Expect(p, JSOP_LBRACE)) return 0;
  while (Kind(p) != JSOP_RBRACE) {
    // Without this test a missing "}" would be reported by ParseStatement as an unexpected token,
    // with no mention of the brace.
    if (Kind(p) == kEnd) return Unexpected(p, JSOP_RBRACE);
    if (!ParseStatement(p)) return 0;
  }
  Advance(p);
  return 1;
}

int ParseTry(Parser* p) {
  Advance(p);
  int32_t lcatch = NewLabel(p);
  int32_t lfinally = NewLabel(p);
  if (lcatch < 0 || lfinally < 0) return 0;
  if (!Js_EmitOp(p->gen, JSOP_TRY, lcatch, lfinally)) return 0;
  // The frame covers the try, catch and finally blocks alike, so a jump out of any of them counts
  // it.
  ++p->block_depth;
  int ok = ParseBlock(p);
  int handled = 0;
  if (ok && Kind(p) == JSOP_CATCH) {
    handled = 1;
    Advance(p);
    ok = Expect(p, JSOP_LPAREN);
    if (ok && Kind(p) != JSOP_ID) ok = Unexpected(p, JSOP_ID);
    if (ok) {
      Js_SetLabel(p->gen, lcatch);
      ok = Js_EmitNamed(p->gen, JSOP_CATCH, p->token.atom);
      Advance(p);
    }
    ok = ok && Expect(p, JSOP_RPAREN) && ParseBlock(p);
  }
  // Set even without a finally block; the label then marks the JSOP_POP_FINALLY at the end.
  Js_SetLabel(p->gen, lfinally);
  if (ok && Kind(p) == JSOP_FINALLY) {
    handled = 1;
    Advance(p);
    ok = Js_EmitOp(p->gen, JSOP_FINALLY) && ParseBlock(p);
  }
  --p->block_depth;
  // A try block with neither catch nor finally is an error at the token that follows it.
  if (ok && !handled) return Unexpected(p, -1);
  return ok && Js_EmitOp(p->gen, JSOP_POP_FINALLY);
}

int ParseSwitch(Parser* p) {
  Advance(p);
  int32_t lb = TakeLabelRun(p, -1);
  if (lb < 0 || !ParseParenExpression(p) || !Expect(p, JSOP_LBRACE)) return 0;
  JsCodeGen* gen = p->gen;
  JsCodeBuffer* outer = gen->current;
  // Tests and bodies are mixed in the text but separated in the code. The outer buffer gets the
  // discriminant, each case expression with its JSOP_CASE, and a final jump; this one gets the
  // bodies in source order. One body therefore falls through into the next without a jump.
  JsCodeBuffer side;
  if (!Js_BufferInit(gen, &side, outer->level + 1)) return Abort(p);
  Target t{1, nullptr, lb, -1, p->block_depth, 0};
  int ok = PushTarget(p, t);
  int32_t ldefault = -1;
  while (ok && Kind(p) != JSOP_RBRACE) {
    if (Kind(p) == JSOP_CASE) {
      Advance(p);
      gen->current = outer;
      int32_t label = NewLabel(p);
      ok = label >= 0 && ParseRequiredExpression(p) && Js_EmitOp(gen, JSOP_CASE, label);
      gen->current = &side;
      // The label is set while `side` is current, because it marks the body and not the test.
      if (ok) Js_SetLabel(gen, label);
    } else if (Kind(p) == JSOP_K_DEFAULT && ldefault < 0) {
      Advance(p);
      ldefault = NewLabel(p);
      gen->current = &side;
      ok = ldefault >= 0;
      if (ok) Js_SetLabel(gen, ldefault);
    } else {
      ok = Unexpected(p, -1);
      break;
    }
    ok = ok && Expect(p, JSOP_JUMP_ELSE);
    gen->current = &side;
    while (ok && Kind(p) != JSOP_CASE && Kind(p) != JSOP_K_DEFAULT && Kind(p) != JSOP_RBRACE) {
      if (Kind(p) == kEnd) {
        ok = Unexpected(p, JSOP_RBRACE);
        break;
      }
      ok = ParseStatement(p);
    }
    gen->current = outer;
  }
  gen->current = outer;
  if (ok) PopTarget(p);
  if (ok) Advance(p);  // }
  // No case matched: the jump drops the discriminant.
  ok = ok && Js_EmitOp(gen, JSOP_JMP, ldefault >= 0 ? ldefault : lb, 0, 1);
  if (!ok || !Js_AppendBuffer(gen, &side)) {
    Js_BufferFree(&side);
    // If an error has already been reported, this only sets the failure flags again.
    return Abort(p);
  }
  Js_SetLabel(gen, lb);
  return 1;
}

int ParseLabelled(Parser* p) {
  StrAtom name = p->token.atom;
  for (int32_t i = 0; i < p->targets.count; ++i) {
    Target* t = TargetAt(p, i);
    // Only labels that enclose this one are on the stack, so two statements in sequence may use
    // the same name.
    if (t->kind == 2 && t->name == name) return Error(p, "duplicate label");
  }
  Advance(p);  // name
  Advance(p);  // :
  int32_t lb = NewLabel(p);
  if (lb < 0) return 0;
  Target t{2, name, lb, -1, p->block_depth, 0};
  if (!PushTarget(p, t)) return 0;
  // For a: b: while, the run is 1 at a and 2 at b, and the loop then takes both.
  int32_t run = p->label_run + 1;
  p->label_run = run;
  int ok = ParseStatement(p);
  p->label_run = 0;
  PopTarget(p);
  if (ok) Js_SetLabel(p->gen, lb);
  return ok;
}

// Whether the token after the current one is ":".
int NextIsColon(Parser* p) {
  // Looks ahead without consuming, and skips line terminators, so a label and its colon may stand
  // on different lines.
  PagedArray* list = &p->tokens->tokens;
  for (int32_t i = p->next; i < list->count; ++i) {
    JsToken t;
    Coll_PagedArrayGet(list, i, &t);
    if (t.tag != JSOP_LINE) return t.tag == JSOP_JUMP_ELSE;
  }
  return 0;
}

int ParseStatement(Parser* p) {
  Nest nest(p);
  if (!nest.ok) return 0;
  uint32_t k = Kind(p);
  int32_t run = p->label_run;
  // Cleared for all statements first; the cases that can use the labels put the saved value back.
  p->label_run = 0;
  switch (k) {
    case JSOP_LBRACE:
      return ParseBlock(p);
    case JSOP_SEMICOLON:
      Advance(p);
      return 1;
    case JSOP_VAR: {
      Advance(p);
      StrAtom last = nullptr;
      if (!ParseDeclarators(p, 0, &last)) return 0;
      return EndStatement(p);
    }
    case JSOP_K_IF: {
      // An else-if chain runs as a loop: its branches share one end label,
      // so a long chain does not nest.
      int32_t end = -1;
      for (;;) {
        Advance(p);
        int32_t l1 = NewLabel(p);
        if (l1 < 0 || !ParseParenExpression(p) || !Js_EmitOp(p->gen, JSOP_JF, l1)) return 0;
        if (!ParseStatement(p)) return 0;
        if (Kind(p) != JSOP_K_ELSE) {
          Js_SetLabel(p->gen, l1);
          break;
        }
        Advance(p);
        // Created at the first `else` and then shared by the whole chain. In if (a) x; else if (b)
        // y; else z; both x and y end with a jump to it.
        if (end < 0) end = NewLabel(p);
        if (end < 0 || !Js_EmitOp(p->gen, JSOP_JMP, end)) return 0;
        Js_SetLabel(p->gen, l1);
        if (Kind(p) == JSOP_K_IF) continue;
        if (!ParseStatement(p)) return 0;
        break;
      }
      if (end >= 0) Js_SetLabel(p->gen, end);
      return 1;
    }
    case JSOP_K_WHILE:
      p->label_run = run;
      return ParseWhile(p);
    case JSOP_K_DO:
      p->label_run = run;
      return ParseDo(p);
    case JSOP_FOR:
      p->label_run = run;
      return ParseFor(p);
    case JSOP_K_SWITCH:
      p->label_run = run;
      return ParseSwitch(p);
    case JSOP_K_CONTINUE:
      return ParseJump(p, 0);
    case JSOP_K_BREAK:
      return ParseJump(p, 1);
    case JSOP_RETURN:
      if (p->kind == JS_CODE_GLOBAL) return Error(p, "invalid return");
      Advance(p);
      if (Kind(p) == JSOP_SEMICOLON || Kind(p) == JSOP_RBRACE || p->line_break) {
        // JSOP_RETURN is thus preceded by a value even when the statement gives none.
        if (!Js_EmitOp(p->gen, JSOP_UNDEFINED)) return 0;
      } else if (!ParseRequiredExpression(p)) {
        return 0;
      }
      return Js_EmitOp(p->gen, JSOP_RETURN) && EndStatement(p);
    case JSOP_WITH: {
      Advance(p);
      if (!ParseParenExpression(p) || !Js_EmitOp(p->gen, JSOP_WITH)) return 0;
      ++p->block_depth;
      int ok = ParseStatement(p);
      --p->block_depth;
      return ok && Js_EmitOp(p->gen, JSOP_POP_WITH);
    }
    case JSOP_THROW:
      Advance(p);
      if (!ParseRequiredExpression(p)) return 0;
      return Js_EmitOp(p->gen, JSOP_THROW) && EndStatement(p);
    case JSOP_TRY:
      return ParseTry(p);
    case JSOP_FUNCTION:
      // A declaration emits no instruction in the enclosing code; being in the enclosing unit's
      // function list is its whole effect there.
      return ParseFunction(p, JS_CODE_FUNCTION) != nullptr;
    case JSOP_ID:
      if (NextIsColon(p)) {
        p->label_run = run;
        return ParseLabelled(p);
      }
      break;
    default:
      break;
  }
  // "{" and `function` were handled above, so at the start of a statement they mean a block and a
  // declaration, never a literal or a function expression.
  if (!IsExpressionStart(k)) return Unexpected(p, -1);
  if (!ParseExpression(p, 0)) return 0;
  Js_MarkStatementEnd(p->gen);
  return EndStatement(p);
}

// Parameter names up to ")" (or the end of a parameter text).
int ParseParams(Parser* p, MemHandle unit) {
  // An empty list is valid. After a comma, however, a name must follow, so (a,) is refused.
  if (Kind(p) != JSOP_ID) return 1;
  for (;;) {
    if (!Js_AddCodeParam(unit, p->token.atom)) return Abort(p);
    Advance(p);
    if (Kind(p) != JSOP_COMMA) return 1;
    Advance(p);
    if (Kind(p) != JSOP_ID) return Unexpected(p, JSOP_ID);
  }
}

// Statements of a unit until the end of the tokens (top level) or the "}"
// that closes a function body; then the end of code and the finish.
int ParseBody(Parser* p, int nested) {
  // At the top level a stray "}" does not end the loop but goes to ParseStatement, which rejects
  // it. In a function body the closing brace stays the current token, because ParseFunction reads
  // its position.
  while (Kind(p) != kEnd && !(nested && Kind(p) == JSOP_RBRACE)) {
    if (!ParseStatement(p)) return 0;
  }
  if (nested && Kind(p) != JSOP_RBRACE) return Unexpected(p, JSOP_RBRACE);
  return Js_EmitOp(p->gen, JSOP_END_OF_CODE);
}

// Runs `body` with a fresh code generator, targets and block depth for
// `unit`, then finishes the unit.
int ParseUnitWith(Parser* p, MemHandle unit, int nested) {
  JsCodeGen gen;
  JsCodeBuffer main;
  if (!Js_CodeGenInit(&gen, p->context, unit, &main)) {
    // Set directly rather than through Abort, since `gen` is still null when the outermost unit is
    // started.
    p->failed = 1;
    return 0;
  }
  JsCodeGen* saved_gen = p->gen;
  int32_t saved_kind = p->kind;
  int32_t saved_depth = p->block_depth;
  int32_t saved_run = p->label_run;
  // Saved as a whole and replaced by a new stack, so that `break` and `continue` in a function
  // body cannot see the loops around the function.
  JsRecordStack saved_targets = p->targets;
  p->gen = &gen;
  p->kind = Js_CodeKind(unit);
  p->block_depth = 0;
  p->label_run = 0;
  int ok = Js_RecordStackInit(&p->targets, int32_t(sizeof(Target)));
  if (!ok) Abort(p);
  ok = ok && ParseBody(p, nested);
  ok = ok && Js_FinishUnit(&gen, &main);
  Js_RecordStackFree(&p->targets);
  // The code generator can fail without the parser knowing; its flag has to be taken over before
  // it is freed.
  if (gen.failed) p->failed = 1;
  Js_BufferFree(&main);
  Js_CodeGenFree(&gen);
  p->gen = saved_gen;
  p->kind = saved_kind;
  p->block_depth = saved_depth;
  p->label_run = saved_run;
  p->targets = saved_targets;
  // A failed function also makes the enclosing unit fail. For the outermost unit the restored
  // generator is null.
  if (!ok && p->gen != nullptr) p->gen->failed = 1;
  return ok;
}

MemHandle ParseFunction(Parser* p, int32_t kind) {
  Nest nest(p);
  if (!nest.ok) return nullptr;
  Advance(p);  // function
  StrAtom name = nullptr;
  if (Kind(p) == JSOP_ID) {
    name = p->token.atom;
    Advance(p);
  } else if (kind == JS_CODE_FUNCTION) {
    Unexpected(p, JSOP_ID);
    return nullptr;
  }
  MemHandle unit = Js_NewCode(&p->context->runtime->words, kind, Js_CodeSource(p->gen->unit));
  if (unit == nullptr) return Abort(p), nullptr;
  int ok = Js_AddCodeFunction(p->gen->unit, unit);
  // From here on `unit` is a borrowed handle, valid only if the enclosing unit accepted it; after
  // a failure it must not be used.
  Js_AdjustCodeRef(unit, -1);  // the enclosing unit holds it now
  if (!ok) return Abort(p), nullptr;
  if (name != nullptr && !Js_SetCodeName(unit, name)) return Abort(p), nullptr;
  if (!Expect(p, JSOP_LPAREN) || !ParseParams(p, unit) || !Expect(p, JSOP_RPAREN)) return nullptr;
  if (Kind(p) != JSOP_LBRACE) return Unexpected(p, JSOP_LBRACE), nullptr;
  // Read before Advance replaces the "{" token. The length is computed from the "}" token, which
  // ParseBody leaves current.
  int32_t body_start = p->token.operands[1];
  Advance(p);
  if (!ParseUnitWith(p, unit, 1)) return nullptr;
  Js_SetCodeSourceSpan(unit, body_start, p->token.operands[1] - body_start);
  Advance(p);  // }
  return unit;
}

int InitParser(Parser* p, ScriptContext* context, JsTokenList* tokens) {
  *p = Parser{};
  p->context = context;
  p->tokens = tokens;
  p->semicolons = (Js_EnvironmentFlags(context->environment) & JS_ENV_SEMICOLONS) != 0;
  p->array_name = Str_AtomFromBytes("Array", 5);
  p->object_name = Str_AtomFromBytes("Object", 6);
  tokens->read = 0;
  Advance(p);
  if (p->array_name == nullptr || p->object_name == nullptr) {
    // Abort cannot be used yet, because the parser has no generator at this point.
    Js_AbortScript(context);
    return 0;
  }
  return 1;
}

void FreeParser(Parser* p) {
  // Tested for null because this also runs after InitParser failed to make one of the names.
  if (p->array_name != nullptr) Str_AtomAdjustRef(p->array_name, -1);
  if (p->object_name != nullptr) Str_AtomAdjustRef(p->object_name, -1);
  // Tells the caller how many list entries were consumed, after an error as well.
  p->tokens->read = p->next;
}

}  // namespace

int Js_ParseUnit(ScriptContext* context, MemHandle unit, JsTokenList* tokens) {
  Parser p;
  int ok = InitParser(&p, context, tokens) && ParseUnitWith(&p, unit, 0);
  FreeParser(&p);
  return ok && !p.failed;
}

int Js_ParseParamText(ScriptContext* context, MemHandle unit, JsTokenList* tokens) {
  Parser p;
  // No code is emitted for parameters. This empty generator is there so that the error functions
  // have a `failed` flag to write to.
  JsCodeGen gen{};
  gen.context = context;
  int ok = InitParser(&p, context, tokens);
  // Must follow InitParser, which clears the whole record.
  p.gen = &gen;
  ok = ok && ParseParams(&p, unit);
  // ParseParams stops at the first token that does not continue the list, so whatever is left over
  // is an error here.
  if (ok && Kind(&p) != kEnd) ok = Unexpected(&p, -1);
  FreeParser(&p);
  return ok && !p.failed;
}
