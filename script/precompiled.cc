// The image reader checks before every read; the writer collects the names
// first, then writes the records depth first.
#include "script/precompiled.h"

#include "base/bytes.h"
#include "base/strings.h"
#include "script/jsstring.h"
#include "script/opcodes.h"

namespace {

// Opcode payloads.
enum Payload { kNone, kWord, kName, kString, kFunction, kTwoWordsAC, kTwoWordsAB, kRefused };

// The loader, CollectNames and WriteRecord all take an opcode's operand layout from this one
// table, which keeps reading and writing in step. An opcode not listed is a bare byte, so a new
// opcode with operands must be added here or its operands are left out of the image.
Payload PayloadOf(int op) {
  switch (op) {
    case JSOP_INTEGER:
    case JSOP_NEG_ZERO:
    case JSOP_BOOLEAN:
    case JSOP_CASE:
    case JSOP_DELETE:
    case JSOP_TYPEOF:
    case JSOP_AND:
    case JSOP_JUMP_ELSE:
    case JSOP_COND:
    case JSOP_OR:
      return kWord;
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID:
    case JSOP_CATCH:
    case JSOP_VAR:
      return kName;
    case JSOP_STRING:
      return kString;
    case JSOP_FUNCTION:
      return kFunction;
    case JSOP_NEW:
    case JSOP_CALL:
      return kTwoWordsAC;
    case JSOP_TRY:
    case JSOP_JMP:
    case JSOP_JT:
    case JSOP_JF:
    case JSOP_GETPROP:
      return kTwoWordsAB;
    // Meeting one of these makes the loader answer -8, while CollectNames marks the whole write as
    // failed before a byte goes out.
    case JSOP_DOUBLE:
    case JSOP_STRING_REF:
    case JSOP_OBJECT:
      return kRefused;
    default:
      return kNone;
  }
}

// Whether operand a (and for try b) is an instruction index.
bool IsJump(int op) {
  // Each opcode here has its target in i.word, which both word layouts fill from the first
  // operand. An opcode that jumps but is not named here would load with its target unchecked.
  return op == JSOP_JMP || op == JSOP_JT || op == JSOP_JF || op == JSOP_GETPROP ||
         op == JSOP_CASE || op == JSOP_AND || op == JSOP_OR || op == JSOP_COND ||
         op == JSOP_JUMP_ELSE || op == JSOP_TRY;
}

// ---------------------------------------------------------------------------
// Loading

struct Reader {
  const uint8_t* data;
  int32_t length;
  // Stays between 0 and length, so length - pos is the count of unread bytes and cannot go below
  // zero.
  int32_t pos;
  ScriptContext* context;
  StrAtom* names;  // fixed block of name_count atoms, one reference each
  // Counts the atoms stored so far, not the number the image states, so that after a failure
  // halfway Js_LoadImage drops exactly the references that were made.
  int32_t name_count;
};

// Puts the number together byte by byte, lowest first, so neither alignment nor the machine's byte
// order matters: 01 02 00 00 gives 513. On failure pos does not move.
bool ReadU32(Reader* r, uint32_t* out) {
  if (r->length - r->pos < 4) return false;
  const uint8_t* p = r->data + r->pos;
  *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  r->pos += 4;
  return true;
}

// Lends the atom from the table without adding a reference; whoever keeps it must take one.
bool ReadName(Reader* r, StrAtom* out) {
  uint32_t index;
  if (!ReadU32(r, &index) || index >= uint32_t(r->name_count)) return false;
  *out = r->names[index];
  return true;
}

// expected_kind: the kind a nested record must have, -1 for the top level.
int32_t LoadRecord(Reader* r, int32_t depth, int32_t expected_kind, MemHandle* out);

// One instruction into code; 0, -8 or -6.
int32_t LoadInstruction(Reader* r, MemHandle code, uint32_t count, int32_t depth) {
  // Every early return below has to leave no reference behind, as the caller releases the unit but
  // knows nothing of an instruction that was not yet emitted.
  if (r->pos >= r->length) return JS_IMAGE_MALFORMED;
  int op = r->data[r->pos++];
  if (op >= JSOP_COUNT) return JS_IMAGE_MALFORMED;
  JsInstruction i = Js_Undefined();
  i.tag = uint32_t(op);
  i.word = 0;
  i.number = 0;  // operands the image does not carry are 0
  uint32_t a = 0, b = 0;
  switch (PayloadOf(op)) {
    case kNone:
      break;
    case kRefused:
      return JS_IMAGE_MALFORMED;
    case kWord:
      if (!ReadU32(r, &a)) return JS_IMAGE_MALFORMED;
      i.word = int32_t(a);
      break;
    case kName: {
      StrAtom name;
      if (!ReadName(r, &name)) return JS_IMAGE_MALFORMED;
      // The instruction needs a reference of its own because Js_LoadImage gives up those of the
      // name table once loading ends.
      Str_AtomAdjustRef(name, 1);
      i.atom = name;
      break;
    }
    case kString: {
      uint32_t n;
      // Comparing with the bytes left comes before the cast to int32_t, so n is known to fit when
      // it is used as a length.
      if (!ReadU32(r, &n) || n > uint32_t(r->length - r->pos)) return JS_IMAGE_MALFORMED;
      ScriptString s = Js_NewString(r->data + r->pos, int32_t(n));
      if (!s) return JS_IMAGE_MEMORY;
      // The whole stored length is skipped even if the string ends earlier: for five bytes with a
      // NUL as the third, pos moves by 5 while i.word becomes 2.
      r->pos += int32_t(n);
      i.string = s;
      i.word = Js_StringLength(s);  // the text ends at its first NUL
      break;
    }
    case kFunction: {
      MemHandle nested = nullptr;
      // Function expressions stand inline in the instruction stream; a record of kind
      // JS_CODE_FUNCTION is refused here, since those belong to the list after the instructions.
      int32_t result = LoadRecord(r, depth + 1, JS_CODE_EXPRESSION, &nested);
      if (result != JS_IMAGE_OK) return result;
      // The nested unit must enter the list before the local reference is dropped, or that drop
      // would release it. If adding fails, the same drop frees it.
      int added = Js_AddCodeFunction(code, nested);
      Js_AdjustCodeRef(nested, -1);  // the unit's list holds the reference
      if (!added) return JS_IMAGE_MEMORY;
      i.code = nested;
      break;
    }
    case kTwoWordsAC:
      if (!ReadU32(r, &a) || !ReadU32(r, &b)) return JS_IMAGE_MALFORMED;
      i.word = int32_t(a);
      i.operands[1] = int32_t(b);
      break;
    case kTwoWordsAB:
      if (!ReadU32(r, &a) || !ReadU32(r, &b)) return JS_IMAGE_MALFORMED;
      i.word = int32_t(a);
      i.operands[0] = int32_t(b);
      break;
  }
  if (IsJump(op)) {
    // A target is an instruction of this unit or its end; a try may have
    // no catch or no finally part.
    bool optional = op == JSOP_TRY;
    // With a count of 10, targets 0 to 10 pass and 11 fails; -1 passes for a try alone. The count
    // is the one the image states, so forward jumps can be checked before their targets are
    // loaded.
    auto bad = [&](int32_t target) {
      return !(target >= 0 && uint32_t(target) <= count) && !(optional && target == -1);
    };
    if (bad(i.word) || (op == JSOP_TRY && bad(i.operands[0]))) return JS_IMAGE_MALFORMED;
  }
  // The unit takes over the string or atom reference only when this succeeds, so the failure path
  // gives it back. A nested function needs nothing, being held by the unit's list.
  if (Js_EmitInstruction(code, &i) < 0) {
    if (op == JSOP_STRING) Js_AddStringRef(i.string, -1);
    if (PayloadOf(op) == kName) Str_AtomAdjustRef(i.atom, -1);
    return JS_IMAGE_MEMORY;
  }
  return JS_IMAGE_OK;
}

// Fills the unit in the order WriteRecord uses: name, parameters, variables, instructions,
// declared functions. On failure it returns at once and leaves the half-filled unit to LoadRecord,
// which releases it.
int32_t LoadRecordInto(Reader* r, MemHandle code, int32_t depth) {
  uint32_t index;
  if (!ReadU32(r, &index)) return JS_IMAGE_MALFORMED;
  // This index stands for a unit without a name.
  if (index != 0xFFFFFFFFu) {
    if (index >= uint32_t(r->name_count)) return JS_IMAGE_MALFORMED;
    if (!Js_SetCodeName(code, r->names[index])) return JS_IMAGE_MEMORY;
  }
  for (int list = 0; list < 2; list++) {
    uint32_t n;
    // A name index takes 4 bytes, so a count above a quarter of the remaining bytes cannot be true
    // and is refused before the loop starts.
    if (!ReadU32(r, &n) || n > uint32_t(r->length - r->pos) / 4) return JS_IMAGE_MALFORMED;
    for (uint32_t k = 0; k < n; k++) {
      StrAtom name;
      if (!ReadName(r, &name)) return JS_IMAGE_MALFORMED;
      if (!(list == 0 ? Js_AddCodeParam(code, name) : Js_AddCodeVar(code, name)))
        return JS_IMAGE_MEMORY;
    }
  }
  uint32_t m;
  // An instruction takes at least one byte, which bounds m by the bytes left.
  if (!ReadU32(r, &m) || m > uint32_t(r->length - r->pos)) return JS_IMAGE_MALFORMED;
  for (uint32_t k = 0; k < m; k++) {
    int32_t result = LoadInstruction(r, code, m, depth);
    if (result != JS_IMAGE_OK) return result;
  }
  uint32_t d;
  // LoadRecord asks for at least 12 bytes per record, hence the divisor.
  if (!ReadU32(r, &d) || d > uint32_t(r->length - r->pos) / 12) return JS_IMAGE_MALFORMED;
  for (uint32_t k = 0; k < d; k++) {
    MemHandle nested = nullptr;
    int32_t result = LoadRecord(r, depth + 1, JS_CODE_FUNCTION, &nested);
    if (result != JS_IMAGE_OK) return result;
    int added = Js_AddCodeFunction(code, nested);
    Js_AdjustCodeRef(nested, -1);
    if (!added) return JS_IMAGE_MEMORY;
  }
  // Finishing comes last, when names, instructions and nested functions are all in place.
  Js_FinishCode(code);
  return JS_IMAGE_OK;
}

// Gives the caller a unit with one reference, or leaves *out null. Records nest through
// LoadInstruction and LoadRecordInto, and both pass depth + 1, so the depth test here bounds the
// recursion for both ways.
int32_t LoadRecord(Reader* r, int32_t depth, int32_t expected_kind, MemHandle* out) {
  *out = nullptr;
  if (depth > JS_IMAGE_MAX_DEPTH || r->length - r->pos < 12) return JS_IMAGE_MALFORMED;
  const uint8_t* p = r->data + r->pos;
  if (p[0] != '0' || p[1] != '0') return JS_IMAGE_MALFORMED;
  uint8_t flags = p[2], kind = p[3];
  if (kind > JS_CODE_EXPRESSION || (expected_kind >= 0 && kind != expected_kind))
    return JS_IMAGE_MALFORMED;
  r->pos += 4;
  // The image has no source text, so the unit is made with an empty string. The local reference is
  // dropped right after, whether or not the unit came into being.
  ScriptString empty = Js_NewString("", 0);
  if (!empty) return JS_IMAGE_MEMORY;
  MemHandle code = Js_NewCode(&r->context->runtime->words, kind, empty);
  Js_AddStringRef(empty, -1);
  if (!code) return JS_IMAGE_MEMORY;
  // These bits are not taken from the image: the unit is still being filled at this point, so it
  // must not already count as finished.
  Js_CodeRecord(code)->flags = flags & ~uint32_t(JS_CODE_FINISHED | JS_CODE_CONTIGUOUS | JS_CODE_ARGUMENTS_KNOWN |
                                                JS_CODE_NAMES_ARGUMENTS);
  int32_t result = LoadRecordInto(r, code, depth);
  if (result != JS_IMAGE_OK) {
    Js_AdjustCodeRef(code, -1);
    return result;
  }
  *out = code;
  return JS_IMAGE_OK;
}

// Reads the magic, a zero word, the name count, each name as length and bytes, and a closing
// 0xFFFFFFFF. Names made before a failure stay in the reader for Js_LoadImage to release.
int32_t LoadNames(Reader* r) {
  uint32_t zero, n;
  if (r->length < 4 || Mem_Compare(r->data, "0000", 4) != 0) return JS_IMAGE_MALFORMED;
  r->pos = 4;
  if (!ReadU32(r, &zero) || zero != 0 || !ReadU32(r, &n)) return JS_IMAGE_MALFORMED;
  // Even an empty name has its 4-byte length, so a count the remaining bytes cannot hold is
  // refused before the table is allocated.
  if (n > uint32_t(r->length - r->pos) / 4) return JS_IMAGE_MALFORMED;
  r->names = static_cast<StrAtom*>(Mem_AllocZeroed(int32_t(n) * int32_t(sizeof(StrAtom)) + 8));
  if (!r->names) return JS_IMAGE_MEMORY;
  for (uint32_t k = 0; k < n; k++) {
    uint32_t length;
    if (!ReadU32(r, &length) || length > uint32_t(r->length - r->pos)) return JS_IMAGE_MALFORMED;
    StrAtom atom =
        Str_AtomFromBytes(reinterpret_cast<const char*>(r->data + r->pos), int32_t(length));
    if (!atom) return JS_IMAGE_MEMORY;
    r->names[r->name_count++] = atom;
    r->pos += int32_t(length);
  }
  uint32_t end;
  if (!ReadU32(r, &end) || end != 0xFFFFFFFFu) return JS_IMAGE_MALFORMED;
  return JS_IMAGE_OK;
}

// ---------------------------------------------------------------------------
// Writing

struct Writer {
  // Start of the output; it stays put while size serves as the write offset, which lets the
  // measuring run and the writing run share the same code.
  uint8_t* out;  // null while measuring
  int32_t remaining;
  int32_t size;
  // Holds 0 or the result code to return; once set it is not cleared.
  int failed;
  StrAtom* names;  // the table, without references
  int32_t name_count;
  int32_t name_capacity;
};

// A piece that does not fit is left out and marks the write as failed. Later, smaller pieces may
// still land within the room, but Js_WriteImage then answers the failure and does not move the
// caller's position.
void PutBytes(Writer* w, const void* bytes, int32_t n) {
  if (w->out) {
    if (n > w->remaining) {
      w->failed = JS_IMAGE_MALFORMED;
      return;
    }
    Mem_Copy(w->out + w->size, bytes, n);
    w->remaining -= n;
  }
  w->size += n;
}

void PutU32(Writer* w, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  PutBytes(w, b, 4);
}

// Compares atoms by identity, not by text. CollectNames must have run over the same tree first, or
// a name would come out as -1.
int32_t NameIndex(const Writer* w, StrAtom atom) {
  for (int32_t k = 0; k < w->name_count; k++)
    if (w->names[k] == atom) return k;
  return -1;
}

// Skips null atoms, which belong to units without a name, and atoms already listed, so a name used
// many times is stored once.
void AddName(Writer* w, StrAtom atom) {
  if (!atom || w->failed || NameIndex(w, atom) >= 0) return;
  if (w->name_count == w->name_capacity) {
    int32_t capacity = w->name_capacity ? w->name_capacity * 2 : 16;
    void* grown = w->names ? Mem_Realloc(w->names, capacity * int32_t(sizeof(StrAtom)))
                           : Mem_Alloc(capacity * int32_t(sizeof(StrAtom)));
    if (!grown) {
      w->failed = JS_IMAGE_MEMORY;
      return;
    }
    w->names = static_cast<StrAtom*>(grown);
    w->name_capacity = capacity;
  }
  w->names[w->name_count++] = atom;
}

// Position 0 ends a list. Items come in list order, which matters for parameters: the loader adds
// them back in the order written.
template <typename Fn>
void EachListed(const JsNameList* list, Fn fn) {
  for (int32_t p = list->first; p != 0; p = Js_NameListNext(list, p)) fn(Js_NameListWord(list, p));
}

// Visits the whole tree, expressions and declarations alike, so that WriteRecord finds an index
// for each name it meets. It also finds the opcodes an image cannot carry.
void CollectNames(Writer* w, MemHandle code) {
  AddName(w, Js_CodeName(code));
  EachListed(Js_CodeParams(code), [&](uintptr_t v) { AddName(w, StrAtom(v)); });
  EachListed(Js_CodeVars(code), [&](uintptr_t v) { AddName(w, StrAtom(v)); });
  JsCodeCursor cursor;
  Js_OpenCodeCursor(code, &cursor);
  JsInstruction i;
  for (int32_t k = 0; Js_CursorInstruction(&cursor, k, &i); k++) {
    if (PayloadOf(int(i.tag)) == kName) AddName(w, i.atom);
    if (PayloadOf(int(i.tag)) == kRefused) w->failed = JS_IMAGE_MALFORMED;
  }
  Js_CloseCodeCursor(&cursor);
  EachListed(Js_CodeFunctions(code), [&](uintptr_t v) { CollectNames(w, MemHandle(v)); });
}

void WriteRecord(Writer* w, MemHandle code) {
  const JsCode* c = Js_CodeRecord(code);
  // Of the flags just bits 4 to 7 are stored: 0x35 is written as 0x30.
  const uint8_t head[4] = {'0', '0', uint8_t(c->flags & 0xF0), uint8_t(c->kind)};
  PutBytes(w, head, 4);
  StrAtom name = c->name;
  PutU32(w, name ? uint32_t(NameIndex(w, name)) : 0xFFFFFFFFu);
  const JsNameList* lists[2] = {&c->params, &c->vars};
  for (const JsNameList* list : lists) {
    PutU32(w, uint32_t(list->count));
    EachListed(list, [&](uintptr_t v) { PutU32(w, uint32_t(NameIndex(w, StrAtom(v)))); });
  }
  int32_t m = Js_CodeInstructionCount(code);
  PutU32(w, uint32_t(m));
  for (int32_t k = 0; k < m; k++) {
    JsInstruction i;
    Js_GetInstruction(code, k, &i);
    const uint8_t op = uint8_t(i.tag);
    PutBytes(w, &op, 1);
    switch (PayloadOf(op)) {
      case kWord:
        PutU32(w, uint32_t(i.word));
        break;
      case kName:
        PutU32(w, uint32_t(NameIndex(w, i.atom)));
        break;
      case kString: {
        const char* text = i.string ? Js_StringText(i.string) : "";
        int32_t n = i.string ? Js_StringLength(i.string) : 0;
        PutU32(w, uint32_t(n));
        PutBytes(w, text, n);
        break;
      }
      case kFunction:
        // The expression's record follows its opcode directly, where LoadInstruction expects it.
        WriteRecord(w, i.code);
        break;
      case kTwoWordsAC:
        PutU32(w, uint32_t(i.word));
        PutU32(w, uint32_t(i.operands[1]));
        break;
      case kTwoWordsAB:
        PutU32(w, uint32_t(i.word));
        PutU32(w, uint32_t(i.operands[0]));
        break;
      default:
        break;
    }
  }
  int32_t declarations = 0;
  // Expressions were already written inline, so just the declarations are counted. The count needs
  // a pass of its own because it precedes the records.
  EachListed(&c->functions,
             [&](uintptr_t v) { declarations += Js_CodeKind(MemHandle(v)) == JS_CODE_FUNCTION; });
  PutU32(w, uint32_t(declarations));
  EachListed(&Js_CodeRecord(code)->functions, [&](uintptr_t v) {
    if (Js_CodeKind(MemHandle(v)) == JS_CODE_FUNCTION) WriteRecord(w, MemHandle(v));
  });
}

}  // namespace

int32_t Js_LoadImage(ScriptContext* context, const uint8_t* data, int32_t length, MemHandle* out) {
  *out = nullptr;
  Reader r = {data, length < 0 ? 0 : length, 0, context, nullptr, 0};
  int32_t result = LoadNames(&r);
  // The names must be loaded first, since records refer to them by index. The top-level record may
  // be of any known kind.
  if (result == JS_IMAGE_OK) result = LoadRecord(&r, 0, -1, out);
  // Runs after success too: the units hold references of their own by now.
  for (int32_t k = 0; k < r.name_count; k++) Str_AtomAdjustRef(r.names[k], -1);
  if (r.names) Mem_Free(r.names);
  if (result == JS_IMAGE_MALFORMED) {
    ScriptString message = Js_NewString("bad binary", 10);
    // Without memory for the message the malformed image is reported as lack of memory, and the
    // script is aborted instead of getting a SyntaxError.
    if (!message) {
      Js_AbortScript(context);
      return JS_IMAGE_MEMORY;
    }
    const JsCompileError error = {message, r.pos};
    Js_ThrowSyntaxError(context, &error);
    Js_AddStringRef(message, -1);
  } else if (result == JS_IMAGE_MEMORY) {
    Js_AbortScript(context);
  }
  return result;
}

// Collecting names first settles their indexes and refuses unsuitable units before any output. A
// caller usually measures with a null position, allocates, then calls again.
int32_t Js_WriteImage(MemHandle code, uint8_t** in_out_position, int32_t* in_out_remaining) {
  Writer w = {};
  CollectNames(&w, code);
  if (!w.failed) {
    w.out = in_out_position ? *in_out_position : nullptr;
    // A missing room counter counts as 0, so a write without one fails at the first piece and does
    // not reach the store through it below.
    w.remaining = in_out_remaining ? *in_out_remaining : 0;
    PutBytes(&w, "0000", 4);
    PutU32(&w, 0);
    PutU32(&w, uint32_t(w.name_count));
    for (int32_t k = 0; k < w.name_count; k++) {
      PutU32(&w, uint32_t(Str_AtomLength(w.names[k])));
      PutBytes(&w, Str_AtomText(w.names[k]), Str_AtomLength(w.names[k]));
    }
    PutU32(&w, 0xFFFFFFFFu);
    WriteRecord(&w, code);
  }
  if (w.names) Mem_Free(w.names);
  if (w.failed) return w.failed;
  if (in_out_position && *in_out_position) {
    *in_out_position += w.size;
    *in_out_remaining = w.remaining;
  } else if (in_out_remaining) {
    *in_out_remaining = w.size;  // measured
  }
  return JS_IMAGE_OK;
}
