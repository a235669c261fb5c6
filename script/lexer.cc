// The script lexer: character classes, comments, names and keywords,
// numbers, strings, punctuators and regular-expression literals.
#include "script/lexer.h"

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "base/cs_unicode.h"
#include "base/strings.h"
#include "script/jsstring.h"
#include "script/numtext.h"
#include "script/opcodes.h"

namespace {

// Turns a script source into a token list in one pass, with the charset helpers that names and
// strings need. Js_Tokenize picks a handler by the class of the next byte; the handler moves the
// shared position p forward and appends at most one token, and an answer of 0 ends the loop and
// frees the list. Append also follows the braces, and from that state and the last token
// LexOperator tells a division from a regular expression. A reference made for a token passes to
// the list once Append succeeds; until then the handler must give it back.
JsRegexLiteralFn g_regex_maker = nullptr;

// Indexed by opcode number, though the number in the list is not used: the entries have to stand
// in rising order without gaps.
const char* const kOpcodeTexts[JSOP_COUNT] = {
#define JS_OPCODE_TEXT(number, name, text) text,
    JS_OPCODE_LIST(JS_OPCODE_TEXT)
#undef JS_OPCODE_TEXT
};

// Keywords by hash (length * 3 + last * 11 + first) & 127, and punctuator
// ranges by first byte, both built from the one opcode list.
struct LexTables {
  int8_t keyword[128];  // kind - 21, or -1
  uint8_t first[256];   // first punctuator kind beginning with the byte, 0 none
  uint8_t last[256];    // last such kind
  LexTables() {
    for (int i = 0; i < 128; ++i) keyword[i] = -1;
    for (int i = 0; i < 256; ++i) first[i] = last[i] = 0;
    for (int k = JSOP_K_BREAK; k <= JSOP_WITH; ++k) {
      const char* t = kOpcodeTexts[k];
      int32_t n = Str_Length(t);
      // Kinds are stored less 21 so that they fit a signed byte, with -1 left for empty. Two
      // keywords with equal hashes would leave just the later one here, so a new keyword must hash
      // apart from the rest.
      keyword[KeywordHash(reinterpret_cast<const uint8_t*>(t), n)] = static_cast<int8_t>(k - 21);
    }
    for (int k = JSOP_NOT; k <= JSOP_BITNOT; ++k) {
      uint8_t c = static_cast<uint8_t>(kOpcodeTexts[k][0]);
      // The range from first to last may take in kinds that begin with other bytes; LexOperator
      // compares the full text, so they do no harm.
      if (first[c] == 0) first[c] = static_cast<uint8_t>(k);
      last[c] = static_cast<uint8_t>(k);
    }
  }
  // n must be at least 1, since the last byte is read. For "if" the sum is 2*3 + 102*11 + 105 =
  // 1233, and 1233 & 127 gives slot 81.
  static int KeywordHash(const uint8_t* p, int32_t n) {
    return (n * 3 + p[n - 1] * 11 + p[0]) & 127;
  }
};
const LexTables kTables;

enum CharClass : uint8_t {
  kInvalid,
  kBlank,
  kLine,
  kIdStart,
  kOctal,
  kDigit,
  kOperator,
  kDot,
  kQuote,
};

// The order of the tests matters: line ends are picked out before the other control bytes, and the
// dot before the punctuator table, because a dot may also open a number. Bytes from 0x80 up class
// as name starts, so callers test for wide spaces and line separators first.
CharClass ClassOf(uint8_t c) {
  if (c >= 0x80) return kIdStart;
  if (c == '\n' || c == '\r') return kLine;
  if (c < 0x20) return kBlank;
  if (c == '$' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return kIdStart;
  if (c >= '0' && c <= '7') return kOctal;
  if (c == '8' || c == '9') return kDigit;
  if (c == '.') return kDot;
  if (c == '"' || c == '\'') return kQuote;
  if (c == ' ') return kBlank;
  if (kTables.first[c] != 0) return kOperator;
  return kInvalid;  // # @ \ ` DEL
}

int IsIdChar(uint8_t c) {
  CharClass k = ClassOf(c);
  return k == kIdStart || k == kOctal || k == kDigit;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Reads n hexadecimal digits at p (bounded by end); -1 when not all are.
int32_t ReadHex(const char* p, const char* end, int n) {
  // Tested before reading, so an escape cut short by the end of the source is refused. With n at
  // most 4 the value stays within 0xFFFF and cannot be confused with -1.
  if (end - p < n) return -1;
  int32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = HexValue(static_cast<uint8_t>(p[i]));
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The state of one Js_Tokenize call. Its fields are filled by position there, so a field added or
// moved here needs the same change in that initializer.
struct Lexer {
  ScriptContext* context;
  JsTokenList* list;
  const char* text;  // source start
  const char* p;     // current position
  const char* end;   // source end
  int32_t line;      // current line number
  int32_t charset;   // of the source
  int failed;        // an error was thrown or the script aborted
  // Whether each open brace (innermost in bit 0; past 64 deep the outermost
  // are taken as blocks) opened an expression: an object literal or the body of a
  // function expression. A slash after the brace that closes one divides.
  uint64_t expression_braces;
  int32_t brace_depth;      // open braces
  int function_expression;  // the last "function" stood where an operand may
  int function_pending;     // its body's brace is still to come
  int closed_expression;    // the last "}" closed an expression
};

// Whether a token of this kind may end a statement or open one, so that a
// brace or "function" after it starts a statement rather than an operand.
int StatementBoundary(int last) {
  // A ")" counts as a boundary because a brace after it often opens the body of an if, for or
  // while. The body of a function expression also follows ")", and is settled by function_pending
  // instead.
  return last < 0 || last == JSOP_SEMICOLON || last == JSOP_LBRACE || last == JSOP_RBRACE ||
         last == JSOP_RPAREN || last == JSOP_K_ELSE || last == JSOP_K_DO || last == JSOP_TRY ||
         last == JSOP_FINALLY;
}

int Fail(Lexer* lx) {
  // With failed already set the earlier error stands and no second one is thrown. The 0 lets
  // callers write return Fail(lx).
  if (!lx->failed) Js_ThrowError(lx->context, JS_SYNTAX_ERROR);
  lx->failed = 1;
  return 0;
}

int Abort(Lexer* lx) {
  Js_AbortScript(lx->context);
  lx->failed = 1;
  return 0;
}

int LastKind(const Lexer* lx);

// Notes which braces open expressions, for the slash after a closing one.
void TrackBraces(Lexer* lx, int kind) {
  if (kind == JSOP_FUNCTION) {
    lx->function_expression = !StatementBoundary(LastKind(lx));
    lx->function_pending = 1;
  } else if (kind == JSOP_LBRACE) {
    const int expression =
        lx->function_pending ? lx->function_expression : !StatementBoundary(LastKind(lx));
    lx->function_pending = 0;
    lx->expression_braces = (lx->expression_braces << 1) | uint64_t(expression);
    ++lx->brace_depth;
  } else if (kind == JSOP_RBRACE && lx->brace_depth > 0) {
    lx->closed_expression = lx->brace_depth <= 64 && (lx->expression_braces & 1);
    lx->expression_braces >>= 1;
    --lx->brace_depth;
  }
}

int Append(Lexer* lx, const JsToken& token) {
  TrackBraces(lx, static_cast<int>(token.tag));
  if (Coll_PagedArrayAppend(&lx->list->tokens, &token) < 0) return Abort(lx);
  return 1;
}

// The kind of the last token that is not a line terminator, or -1.
int LastKind(const Lexer* lx) {
  // LineBreak merges runs, so a lookup steps over one line token at most.
  for (int32_t i = lx->list->tokens.count - 1; i >= 0; --i) {
    JsToken t;
    Coll_PagedArrayGet(&lx->list->tokens, i, &t);
    if (t.tag != JSOP_LINE) return static_cast<int>(t.tag);
  }
  return -1;
}

// A line terminator of `width` bytes.
int LineBreak(Lexer* lx, int32_t width = 1) {
  lx->p += width;
  ++lx->line;
  JsToken token = Js_Undefined();
  token.tag = JSOP_LINE;
  token.word = lx->line;
  token.operands[0] = static_cast<int32_t>(lx->p - lx->text);
  token.operands[1] = 0;
  PagedArray* tokens = &lx->list->tokens;
  if (tokens->count > 0) {
    JsToken last;
    Coll_PagedArrayGet(tokens, tokens->count - 1, &last);
    if (last.tag == JSOP_LINE) {
      Coll_PagedArraySet(tokens, tokens->count - 1, &token);
      return 1;
    }
  }
  return Append(lx, token);
}

// A character given as a UCS-2 code appended in the source charset.
int AppendCode(ScriptString s, ScriptStringBuilder* b, uint32_t code, int32_t charset) {
  char bytes[8];
  int32_t n = Js_Ucs2ToCharset(code, charset, bytes);
  return Js_BuilderAppendBytes(s, b, bytes, n);
}

int AppendPair(ScriptString s, ScriptStringBuilder* b, uint32_t high, uint32_t low,
               int32_t charset) {
  char bytes[16];
  return Js_BuilderAppendBytes(s, b, bytes, Js_PairToCharset(high, low, charset, bytes));
}

// Collects the bytes in shortbuf and moves them to a script string only when they would pass 30,
// so short names need no string of their own. The finished text becomes a keyword, a literal such
// as null, or an identifier.
int LexName(Lexer* lx) {
  ScriptString s = nullptr;
  ScriptStringBuilder b{};
  char shortbuf[31];
  int32_t n = 0;
  int escaped = 0;
  auto put = [&](const char* bytes, int32_t count) -> int {
    if (s == nullptr && n + count <= 30) {
      Mem_Copy(shortbuf + n, bytes, count);
      n += count;
      return 1;
    }
    if (s == nullptr) {
      s = Js_NewString(nullptr, 0);
      if (s == nullptr) return 0;
      Js_BuilderOpen(s, &b);
      if (!Js_BuilderAppendBytes(s, &b, shortbuf, n)) return 0;
    }
    return Js_BuilderAppendBytes(s, &b, bytes, count);
  };
  int ok = 1;
  while (lx->p < lx->end) {
    uint8_t c = static_cast<uint8_t>(*lx->p);
    if (c == '\\') {
      int32_t code = lx->end - lx->p >= 2 && lx->p[1] == 'u' ? ReadHex(lx->p + 2, lx->end, 4) : -1;
      if (code < 0) {
        ok = -1;
        break;
      }
      char bytes[8];
      int32_t m = Js_Ucs2ToCharset(static_cast<uint32_t>(code), lx->charset, bytes);
      if (!put(bytes, m)) break;
      lx->p += 6;
      escaped = 1;
      continue;
    }
    if (c >= 0x80) {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(lx->p);
      const int32_t left = static_cast<int32_t>(lx->end - lx->p);
      // Both begin with bytes that class as name starts, so without this test a wide space would
      // be swallowed by the name before it.
      if (Js_WideSpaceLength(at, left, lx->charset) > 0 ||
          Js_LineSeparatorLength(at, left, lx->charset) > 0) {
        break;
      }
      int32_t m = Js_SourceCharLength(lx->p, static_cast<int32_t>(lx->end - lx->p), lx->charset);
      if (!put(lx->p, m)) {
        ok = 0;
        break;
      }
      lx->p += m;
      continue;
    }
    if (!IsIdChar(c)) break;
    if (!put(lx->p, 1)) {
      ok = 0;
      break;
    }
    ++lx->p;
  }
  if (s != nullptr && ok != 0) Js_BuilderClose(s, &b);
  if (ok < 0) {
    if (s != nullptr) Js_AddStringRef(s, -1);
    return Fail(lx);
  }
  if (ok == 0 || (s == nullptr && n > 30)) {
    if (s != nullptr) Js_AddStringRef(s, -1);
    return Abort(lx);
  }
  // A long name's text stays locked while the atom is made from it.
  const char* name = s != nullptr ? Js_LockStringText(s) : shortbuf;
  int32_t length = s != nullptr ? Js_StringLength(s) : n;
  JsToken token = Js_Undefined();
  // A word spelled with an escape is taken as an identifier even if it reads like a keyword. Words
  // that outgrew shortbuf skip the lookup too, so a keyword must fit in 30 bytes. The length test
  // protects the hash, which reads the last byte.
  if (!escaped && length > 0 && s == nullptr) {
    int k = kTables.keyword[LexTables::KeywordHash(reinterpret_cast<const uint8_t*>(name), length)];
    if (k >= 0) {
      const char* t = kOpcodeTexts[k + 21];
      if (Str_Length(t) == length && Mem_Compare(t, name, length) == 0) {
        int kind = k + 21;
        // These words become value tokens, while undefined stays an ordinary identifier and falls
        // through to the atom below.
        if (kind == JSOP_K_NULL) {
          token.tag = JSOP_NULL;
        } else if (kind == JSOP_K_TRUE || kind == JSOP_K_FALSE) {
          token.tag = JSOP_BOOLEAN;
          token.word = kind == JSOP_K_TRUE;
        } else if (kind != JSOP_K_UNDEFINED) {
          token.tag = static_cast<uint32_t>(kind);
        }
        if (kind != JSOP_K_UNDEFINED) return Append(lx, token);
      }
    }
  }
  StrAtom atom = Str_AtomFromBytes(name, length);
  if (s != nullptr) {
    Mem_UnlockBuffer(s);
    Js_AddStringRef(s, -1);
  }
  if (atom == nullptr) return Abort(lx);
  token.tag = JSOP_ID;
  token.atom = atom;
  if (!Append(lx, token)) {
    Str_AtomAdjustRef(atom, -1);
    return 0;
  }
  return 1;
}

// Picks the base from the first bytes and lets the scanner find where the number ends; n is all
// the source left, not the length of the literal. 0x1F is scanned in base 16, 017 in base 8, and
// 08, 0.5 and 0e3 as decimals.
int LexNumber(Lexer* lx) {
  const char* start = lx->p;
  int32_t n = static_cast<int32_t>(lx->end - start);
  const ScriptEnvironment* env = lx->context->environment;
  const char* stop = start;
  int32_t remaining = 0;
  JsValue value = Js_Int(0);
  if (start[0] == '0' && n >= 2 && (start[1] | 0x20) == 'x') {
    Js_ScanInteger(start, n, 16, env, &stop, &remaining, &value);
    // With no digit after 0x the value is 0 and just the two bytes are taken, so in 0xg the g
    // starts the next token.
    if (stop <= start + 2 || value.tag == JS_TAG_NAN) {
      value = Js_Int(0);
      stop = start + 2;
    }
  } else if (start[0] == '0' && (n == 1 || !(start[1] >= '0' && start[1] <= '7'))) {
    if (n >= 2 &&
        (start[1] == '.' || start[1] == '8' || start[1] == '9' || (start[1] | 0x20) == 'e')) {
      Js_ScanDecimal(start, n, env, &stop, &remaining, &value);
    } else {
      stop = start + 1;
    }
  } else if (start[0] == '0') {
    Js_ScanInteger(start, n, 8, env, &stop, &remaining, &value);
  } else {
    Js_ScanDecimal(start, n, env, &stop, &remaining, &value);
  }
  // At least one byte must be taken, or the loop in Js_Tokenize would meet the same byte forever.
  if (stop <= start) stop = start + 1;
  lx->p = stop;
  if (value.tag == JS_TAG_NEG_ZERO) value = Js_Int(0);
  JsToken token = value;
  if (token.tag != JS_TAG_INT && token.tag != JS_TAG_DOUBLE) {
    // Infinity or NaN: keep the number form the scanner gave.
    token.word = 0;
  }
  return Append(lx, token);
}

// Decodes the literal into a new script string in the source charset, with p on the opening quote
// at entry. Only the closing quote (ok 2) yields a token; other endings drop the string.
int LexString(Lexer* lx) {
  const char quote = *lx->p++;
  ScriptString s = Js_NewString(nullptr, 0);
  if (s == nullptr) return Abort(lx);
  ScriptStringBuilder b{};
  Js_BuilderOpen(s, &b);
  int ok = 1;  // 1 going, 0 out of memory, -1 lexical error, 2 closed, 3 source ended
  while (ok == 1) {
    if (lx->p >= lx->end) {
      ok = 3;
      break;
    }
    uint8_t c = static_cast<uint8_t>(*lx->p);
    if (c == static_cast<uint8_t>(quote)) {
      ++lx->p;
      ok = 2;
      break;
    }
    if (c == '\n' || c == '\r') {
      ok = -1;
      break;
    }
    if (c >= 0x80) {
      // Whole characters are copied so that a later byte is not mistaken for a quote or a
      // backslash; in Shift_JIS a second byte can be 0x5C. A UTF-8 line separator also lands here
      // and becomes part of the string.
      int32_t m = Js_SourceCharLength(lx->p, static_cast<int32_t>(lx->end - lx->p), lx->charset);
      if (!Js_BuilderAppendBytes(s, &b, lx->p, m)) ok = 0;
      lx->p += m;
      continue;
    }
    if (c != '\\') {
      if (!Js_BuilderAppendBytes(s, &b, lx->p, 1)) ok = 0;
      ++lx->p;
      continue;
    }
    ++lx->p;
    if (lx->p >= lx->end) {
      ok = 3;
      break;
    }
    uint8_t e = static_cast<uint8_t>(*lx->p++);
    int32_t code = -1;
    switch (e) {
      case 'n':
        code = 10;
        break;
      case 'r':
        code = 13;
        break;
      case 't':
        code = 9;
        break;
      case 'v':
        code = 11;
        break;
      case 'b':
        code = 8;
        break;
      case 'f':
        code = 12;
        break;
      case 'x':
        // With fewer than two hex digits the escape stands for the letter itself and p stays put,
        // so "\xg1" gives "xg1".
        code = ReadHex(lx->p, lx->end, 2);
        if (code >= 0)
          lx->p += 2;
        else
          code = 'x';
        break;
      case 'u':
        code = ReadHex(lx->p, lx->end, 4);
        if (code < 0) {
          code = 'u';
          break;
        }
        lx->p += 4;
        if (code >= 0xD800 && code < 0xDC00 && lx->end - lx->p >= 6 && lx->p[0] == '\\' &&
            lx->p[1] == 'u') {
          // A surrogate pair written as two escapes is one character.
          int32_t low = ReadHex(lx->p + 2, lx->end, 4);
          if (low >= 0xDC00 && low < 0xE000) {
            lx->p += 6;
            if (!AppendPair(s, &b, uint32_t(code), uint32_t(low), lx->charset)) ok = 0;
            continue;
          }
        }
        break;
      case '\n':
        continue;  // the line goes on
      case '\r':
        if (lx->p < lx->end && *lx->p == '\n') ++lx->p;
        continue;
      default:
        if (e >= '0' && e <= '7') {
          code = e - '0';
          // Up to three octal digits, the third only while the result fits a byte: "\101" runs 1,
          // 8, 65 and gives "A", but "\400" stops at 32, and the last 0 follows as plain text.
          for (int i = 1; i < 3 && lx->p < lx->end && *lx->p >= '0' && *lx->p <= '7'; ++i) {
            if (i == 2 && code >= 32) break;
            code = code * 8 + (*lx->p++ - '0');
          }
        } else if (e >= 0x80) {
          --lx->p;  // a multi-byte character escaped: itself
          int32_t m =
              Js_SourceCharLength(lx->p, static_cast<int32_t>(lx->end - lx->p), lx->charset);
          if (!Js_BuilderAppendBytes(s, &b, lx->p, m)) ok = 0;
          lx->p += m;
          continue;
        } else {
          code = e;
        }
        break;
    }
    if (!AppendCode(s, &b, static_cast<uint32_t>(code), lx->charset)) ok = 0;
  }
  Js_BuilderClose(s, &b);
  if (ok != 2) {
    Js_AddStringRef(s, -1);
    if (ok == 0) return Abort(lx);
    // A string left open at the end of the source is as malformed as one
    // broken by a line: both are syntax errors.
    return Fail(lx);
  }
  JsToken token = Js_Undefined();
  token.tag = JSOP_STRING;
  token.word = Js_StringLength(s);
  token.string = s;
  if (!Append(lx, token)) {
    Js_AddStringRef(s, -1);
    return 0;
  }
  return 1;
}

// A regular-expression literal; p is just after the opening slash.
int LexRegex(Lexer* lx) {
  const char* pattern = lx->p;
  int in_class = 0;
  while (lx->p < lx->end) {
    char c = *lx->p;
    if (c == '\n' || c == '\r') return Fail(lx);
    if (c == '\\') {
      // Stepping over the escaped byte keeps "\/" from ending the literal. The step may pass the
      // end of the source, which the >= test after the loop catches.
      lx->p += 2;
      continue;
    }
    // Inside brackets a slash is plain text, so /[/]/ ends at its third slash.
    if (c == '[') in_class = 1;
    if (c == ']') in_class = 0;
    if (c == '/' && !in_class) break;
    ++lx->p;
  }
  if (lx->p >= lx->end) return Fail(lx);
  int32_t length = static_cast<int32_t>(lx->p - pattern);
  const char* flags = ++lx->p;
  while (lx->p < lx->end && IsIdChar(static_cast<uint8_t>(*lx->p))) ++lx->p;
  if (g_regex_maker == nullptr) return Fail(lx);
  JsObject object =
      g_regex_maker(lx->context, pattern, length, flags, static_cast<int32_t>(lx->p - flags));
  if (object == 0) {
    // The maker has thrown already, so failed is set first and Fail adds no second error.
    lx->failed = 1;
    if (!Js_ContextIsStopped(lx->context)) return Fail(lx);
    return 0;
  }
  JsToken token = Js_ObjectValue(lx->context->runtime, object);
  token.tag = JSOP_OBJECT;
  if (!Append(lx, token)) {
    Js_AdjustLock(lx->context->runtime, object, -1);
    return 0;
  }
  return 1;
}

// Whether a slash here starts a regular expression: not after an operand.
int RegexAllowed(const Lexer* lx, int last) {
  // After the brace of a block, as in {} /x/.test(s), a slash opens a literal, while after an
  // object literal, as in a = {} / 2, it divides.
  if (last == JSOP_RBRACE) return !lx->closed_expression;
  if (last < 0) return 1;
  if (last <= JSOP_OBJECT || last == JSOP_ID || last == JSOP_THIS) return 0;
  if (last == JSOP_RPAREN || last == JSOP_RBRACKET) return 0;
  if (last == JSOP_PRE_INC || last == JSOP_PRE_DEC) return 0;
  return 1;
}

int LexOperator(Lexer* lx) {
  uint8_t c = static_cast<uint8_t>(*lx->p);
  int32_t left = static_cast<int32_t>(lx->end - lx->p);
  int kind = 0;
  // All candidates are compared and the longest wins, so ">=" is taken before ">". Kinds run
  // downward and a tie keeps the first found, so of two with the same text the higher number is
  // used.
  for (int k = kTables.last[c]; k >= kTables.first[c]; --k) {
    const char* t = kOpcodeTexts[k];
    int32_t n = Str_Length(t);
    if (n <= left && Mem_Compare(t, lx->p, n) == 0) {
      if (kind == 0 || n > Str_Length(kOpcodeTexts[kind])) kind = k;
    }
  }
  const int32_t n = Str_Length(kOpcodeTexts[kind]);
  if (kind == JSOP_COMMENT_LINE || kind == JSOP_COMMENT_HTML) {
    while (lx->p < lx->end && *lx->p != '\n' && *lx->p != '\r') ++lx->p;
    return 1;
  }
  if (kind == JSOP_COMMENT_BLOCK) {
    lx->p += 2;
    while (lx->p < lx->end && !(lx->p[0] == '*' && lx->end - lx->p >= 2 && lx->p[1] == '/'))
      ++lx->p;
    lx->p = lx->p < lx->end ? lx->p + 2 : lx->end;
    return 1;
  }
  // A literal may begin with "=", as in x = /=a/, so the longer match "/=" is weighed too. Just
  // the slash is skipped, which leaves the "=" to the pattern.
  if ((kind == JSOP_DIV || kind == JSOP_DIV_ASSIGN) && RegexAllowed(lx, LastKind(lx))) {
    ++lx->p;
    return LexRegex(lx);
  }
  JsToken token = Js_Undefined();
  token.tag = static_cast<uint32_t>(kind);
  // The two offsets bracket the body: in "f(){ab}" the "{" stores 4 and the "}" stores 6, and
  // bytes 4 and 5 are "ab".
  if (kind == JSOP_LBRACE) token.operands[1] = static_cast<int32_t>(lx->p + 1 - lx->text);
  if (kind == JSOP_RBRACE) token.operands[1] = static_cast<int32_t>(lx->p - lx->text);
  lx->p += n;
  return Append(lx, token);
}

// Must undo what the handlers gave the token: one string reference, one atom reference or one
// object lock. A new token kind that owns something needs a case here.
void ReleaseToken(ScriptRuntime* runtime, JsToken* t) {
  switch (t->tag) {
    case JSOP_STRING:
      if (t->string != nullptr) Js_AddStringRef(t->string, -1);
      break;
    case JSOP_ID:
      if (t->atom != nullptr) Str_AtomAdjustRef(t->atom, -1);
      break;
    case JSOP_OBJECT:
      if (runtime != nullptr) Js_AdjustLock(runtime, t->word, -1);
      break;
    default:
      break;
  }
}

}  // namespace

void Js_SetRegexLiteralMaker(JsRegexLiteralFn maker) {
  g_regex_maker = maker;
}

namespace {

// Big-endian UCS-2 units converted to at most `room` bytes of `charset`;
// '?' where the charset lacks the character. Answers the byte count.
int32_t UnitsToCharset(const uint8_t* in, int32_t n, int32_t charset, char* out, int32_t room) {
  CsText source{in, n};
  uint8_t buffer[32];
  // The first pass only measures, and the second writes when the result fits the 32 bytes of
  // buffer. A longer result is not written and falls to the '?' below, provided room is no more
  // than 32, as with the 8 and 16 passed here.
  int32_t m = Cs_Convert(nullptr, &source, charset, CS_UCS2_BE);
  if (m > 0 && m <= 32) {
    source = CsText{in, n};
    m = Cs_Convert(buffer, &source, charset, CS_UCS2_BE);
  }
  if (m <= 0 || m > room) {
    out[0] = '?';
    return 1;
  }
  Mem_Copy(out, buffer, m);
  return m;
}

}  // namespace

int32_t Js_Ucs2ToCharset(uint32_t code, int32_t charset, char* out) {
  if (code < 0x80 && charset != CS_UCS2_BE) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  // UTF-8 written here, the common case, without the general conversion;
  // a surrogate and the byte-order mark take the conversion's way.
  if (charset == CS_UTF8 && code != 0xFEFF) {
    if (int32_t n = Cs_PutUtf8(code, reinterpret_cast<uint8_t*>(out)); n > 0) return n;
  }
  uint8_t in[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  return UnitsToCharset(in, 2, charset, out, 8);
}

int32_t Js_PairToCharset(uint32_t high, uint32_t low, int32_t charset, char* out) {
  uint8_t in[4] = {uint8_t(high >> 8), uint8_t(high), uint8_t(low >> 8), uint8_t(low)};
  return UnitsToCharset(in, 4, charset, out, 16);
}

int32_t Js_CharToUnits(const char* p, int32_t n, int32_t charset, uint16_t units[2]) {
  if (n <= 0) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  if (bytes[0] < 0x80 && charset != CS_UCS2_BE) {
    units[0] = bytes[0];
    return 1;
  }
  if (charset == CS_UTF8 && n >= 2 && n <= 4 && bytes[0] >= 0xC2 && bytes[0] < 0xF5) {
    // A well-formed UTF-8 character decoded here: the common case of text
    // that is not ASCII, without the general conversion.
    const int32_t length = bytes[0] < 0xE0 ? 2 : bytes[0] < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t code = bytes[0] & (0x7F >> length);
    bool whole = length == n;
    for (int32_t k = 1; whole && k < n; ++k) {
      whole = (bytes[k] & 0xC0) == 0x80;
      code = code << 6 | (bytes[k] & 0x3F);
    }
    // Refuses a character written with more bytes than it needs, and the test below also refuses
    // surrogates; both go on to the general conversion.
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (whole && code >= least && code <= 0x10FFFF && (code < 0xD800 || code >= 0xE000)) {
      if (code < 0x10000) {
        units[0] = uint16_t(code);
        return 1;
      }
      // For U+1F600 the remainder is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      units[0] = uint16_t(0xD800 + ((code - 0x10000) >> 10));
      units[1] = uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      return 2;
    }
  }
  uint8_t out[8];
  CsText source{bytes, n};
  if (Cs_Convert(out, &source, CS_UCS2_BE, charset) == 2) {
    units[0] = uint16_t(out[0] << 8 | out[1]);
    return 1;
  }
  // Beyond the basic plane UCS-2 has no form: UTF-16 gives the pair.
  source = CsText{bytes, n};
  if (Cs_Convert(out, &source, CS_UTF16_BE, charset) != 4) return 0;
  units[0] = uint16_t(out[0] << 8 | out[1]);
  units[1] = uint16_t(out[2] << 8 | out[3]);
  return units[0] >= 0xD800 && units[0] < 0xDC00 ? 2 : 0;
}

int32_t Js_SourceCharLength(const char* p, int32_t n, int32_t charset) {
  if (n <= 0) return 0;
  if (static_cast<uint8_t>(p[0]) < 0x80) return 1;
  int32_t m = Cs_CharLength(reinterpret_cast<const uint8_t*>(p), n, charset);
  // A negative answer is used by its size, and a length of 0 or past the end becomes 1. For
  // positive n the result is thus from 1 to n, which keeps the handlers moving and within the
  // source.
  if (m < 0) m = -m;
  if (m <= 0 || m > n) m = 1;
  return m;
}

int32_t Js_WideSpaceLength(const uint8_t* p, int32_t n, int32_t charset) {
  if (n <= 0) return 0;
  if (charset == CS_SHIFT_JIS) return n >= 2 && p[0] == 0x81 && p[1] == 0x40 ? 2 : 0;
  if (charset == CS_EUC_JP) return n >= 2 && p[0] == 0xA1 && p[1] == 0xA1 ? 2 : 0;
  if (charset != CS_UTF8) return 0;
  // A bare 0xA0 cannot begin a UTF-8 character, so taking it as a space hides no valid text.
  if (p[0] == 0xA0) return 1;
  if (n >= 2 && p[0] == 0xC2 && p[1] == 0xA0) return 2;  // the no-break space
  if (n < 3) return 0;
  // The three bytes are compared as one number: U+1680, U+2000 to U+200B, U+202F, U+205F and
  // U+3000.
  uint32_t c = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
  if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808B) || c == 0xE280AF || c == 0xE2819F ||
      c == 0xE38080) {
    return 3;
  }
  return 0;
}

int32_t Js_LineSeparatorLength(const uint8_t* p, int32_t n, int32_t charset) {
  if (charset != CS_UTF8 || n < 3 || p[0] != 0xE2 || p[1] != 0x80) return 0;
  return p[2] == 0xA8 || p[2] == 0xA9 ? 3 : 0;
}

int Js_Tokenize(ScriptContext* context, JsTokenList* list, const char* text, int32_t length,
                int32_t first_line, int32_t charset) {
  list->read = 0;
  list->runtime = context->runtime;
  if (!Coll_PagedArrayInit(&list->tokens, sizeof(JsToken))) {
    Js_AbortScript(context);
    return 0;
  }
  Lexer lx{context, list, text, text, text + (length > 0 ? length : 0), first_line, charset, 0, 0,
           0,       0,    0,    0};
  JsToken first = Js_Undefined();
  first.tag = JSOP_LINE;
  first.word = first_line;
  first.operands[0] = 0;
  first.operands[1] = 0;
  // The list opens with a line token, so even the first real token has a line number before it.
  // LastKind skips it, so a leading brace or slash still counts as first in the source.
  int ok = Append(&lx, first);
  while (ok && lx.p < lx.end) {
    uint8_t c = static_cast<uint8_t>(*lx.p);
    switch (ClassOf(c)) {
      case kBlank:
        if (c == '\t' || c == '\v' || c == '\f' || c == ' ') {
          ++lx.p;
        } else {
          ok = Fail(&lx);  // a control character outside a string
        }
        break;
      case kLine:
        ok = LineBreak(&lx);
        break;
      case kIdStart:
        if (c >= 0x80) {
          const uint8_t* at = reinterpret_cast<const uint8_t*>(lx.p);
          const int32_t left = static_cast<int32_t>(lx.end - lx.p);
          // Both tests come before LexName, which would stop at such bytes at once and make an
          // empty name without moving p.
          int32_t w = Js_WideSpaceLength(at, left, charset);
          if (w > 0) {
            lx.p += w;
            break;
          }
          w = Js_LineSeparatorLength(at, left, charset);
          if (w > 0) {
            ok = LineBreak(&lx, w);
            break;
          }
        }
        ok = LexName(&lx);
        break;
      case kOctal:
      case kDigit:
        ok = LexNumber(&lx);
        break;
      case kDot:
        if (lx.end - lx.p >= 2 && lx.p[1] >= '0' && lx.p[1] <= '9') {
          ok = LexNumber(&lx);
        } else {
          ok = LexOperator(&lx);
        }
        break;
      case kQuote:
        ok = LexString(&lx);
        break;
      case kOperator:
        ok = LexOperator(&lx);
        break;
      case kInvalid:
        if (c == '\\') {
          ok = LexName(&lx);  // a name may begin with a \u escape
        } else {
          ok = Fail(&lx);
        }
        break;
    }
  }
  if (!ok || lx.failed) {
    Js_FreeTokens(list);
    return 0;
  }
  return 1;
}

void Js_FreeTokens(JsTokenList* list) {
  PagedArray* tokens = &list->tokens;
  for (int32_t i = 0; i < tokens->count; ++i) {
    JsToken t;
    Coll_PagedArrayGet(tokens, i, &t);
    ReleaseToken(list->runtime, &t);
  }
  Coll_PagedArrayFree(tokens);
  list->read = 0;
}
