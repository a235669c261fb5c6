// The lexer, the parser and code generation, the global object and its
// functions, and error objects: source text in, tokens, instructions and
// results out.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/codegen.h"
#include "script/errors.h"
#include "script/global.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/tests/script_test.h"

namespace {

// NAME drops the opcode number, so a name's index is its place in JS_OPCODE_LIST. OpName indexes
// by opcode, which works as long as the list runs in number order from 0 without gaps.
const char* const kOpNames[] = {
#define NAME(number, name, text) #name,
    JS_OPCODE_LIST(NAME)
#undef NAME
};

// An instruction's opcode without its prefix: "JMP", "ADD".
std::string OpName(int op) {
  // The 5 is the length of "JSOP_". The range test comes first, so a negative or too large opcode
  // gives "?" and does not index the table.
  return op >= 0 && op < JSOP_COUNT ? kOpNames[op] + 5 : "?";
}

// A runtime with a real global object; sources compile and run in it.
class SourceTest : public HeapCheckedTest {
 protected:
  // The order follows the dependencies: the runtime first, an environment in it, a context in
  // that, then the global object, which needs both. A failed ASSERT leaves SetUp at once;
  // googletest then skips the test body but still calls TearDown.
  void SetUp() override {
    HeapCheckedTest::SetUp();
    // This is no member of the fixture, so a value set by another test would carry over; it is put
    // back to 0 before the engine starts.
    g_fake_tick_step = 0;
    ASSERT_EQ(Js_InitRuntime(&rt, nullptr), 1);
    env = Js_NewEnvironment(&rt, 31);
    ASSERT_NE(env, nullptr);
    ctx = Js_NewContext(env);
    ASSERT_NE(ctx, nullptr);
    JsObject global = Js_InitGlobalObject(env, ctx);
    ASSERT_NE(global, 0);
    // Gives up the lock that came with the returned object. Run later reaches the global as
    // env->global, so this local variable needs no hold of its own.
    Js_AdjustLock(&rt, global, -1);
  }
  void TearDown() override {
    // The runtime goes first and the heap is checked after it, so that blocks the engine still
    // holds while it is alive do not count. The environment and the context have no teardown of
    // their own here.
    Js_TermRuntime(&rt);
    CheckHeap();
  }

  // Works in two passes: with a null buffer the converter answers the size needed, then it writes
  // into a string of that size. The second call's count sets the final length, so padding left
  // from the first estimate is cut off.
  std::string Text(const JsValue& v) {
    int32_t n = Js_ValueTextInto(nullptr, &v);
    std::string out(static_cast<size_t>(n), '\0');
    n = Js_ValueTextInto(out.data(), &v);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // "Name: message" of a thrown error object, or the thrown value's text.
  std::string Thrown() {
    // A throw leaves its value where a completion value would be, so this must run before Run,
    // Compile or Tokens clears that place.
    JsValue v;
    Js_GetCompletionValue(ctx, &v);
    if (v.tag != JS_TAG_OBJECT) return Text(v);
    JsValue name, message;
    Js_GetPropertyByName(ctx, v.word, "name", 4, &name);
    Js_GetPropertyByName(ctx, v.word, "message", 7, &message);
    // A message that is missing or not a string reads as empty. That is why expectations such as
    // "throws TypeError: " end after the colon and blank.
    return Text(name) + ": " + (message.tag == JS_TAG_STRING ? Text(message) : "");
  }
  // Runs a source as eval code: its completion value's text, "throws " and
  // the error, or "aborted".
  std::string Run(const std::string& source) {
    EXPECT_EQ(Js_PrepareContext(ctx), 1);
    // The outcome is read back from this state below, so it must not start with THROWING or
    // ABORTED from earlier work.
    ctx->state = JS_STATE_NORMAL;
    MemHandle code =
        Js_CompileSource(ctx, source.data(), static_cast<int32_t>(source.size()), 1, JS_CODE_EVAL);
    std::string result;
    if (code == nullptr) {
      // Compilation fails in two ways. A syntax error throws and leaves an error object to
      // describe; running into a limit, as the deep sources in NestingIsBounded do, gives no code
      // and no exception, hence "aborted".
      result = ctx->state == JS_STATE_THROWING ? "throws " + Thrown() : "aborted";
    } else {
      JsObject f = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, code, nullptr);
      // Drops the reference that came from compiling. The function made one line above keeps the
      // code from here on, and the handle is not used again.
      Js_AdjustCodeRef(code, -1);
      // This only sets up the call; the loop below does the running. Once the call is set up the
      // context holds the function, so the lock on it can be dropped before the first instruction
      // runs.
      EXPECT_EQ(Js_StartContextCall(ctx, env->global, f), 1);
      Js_AdjustLock(&rt, f, -1);
      int run = JS_RUN_AGAIN;
      // Runs the script in slices and goes on while the interpreter answers JS_RUN_AGAIN. The
      // bound of 1000 slices of 100 keeps an endless script from hanging the test; a new case has
      // to finish within that budget.
      for (int i = 0; i < 1000 && run == JS_RUN_AGAIN; ++i) run = Js_Interpret(ctx, 100);
      // An exception that no handler took shows as UNCAUGHT after a run, whereas a compile error
      // shows as THROWING. Each is tested at the place where it can arise.
      if (ctx->state == JS_STATE_UNCAUGHT) {
        result = "throws " + Thrown();
      } else if (ctx->state == JS_STATE_ABORTED) {
        result = "aborted";
      } else {
        JsValue v;
        Js_GetCompletionValue(ctx, &v);
        result = Text(v);
      }
    }
    // The result is already a std::string, so clearing the value cannot harm it. Only the context
    // is reset: the environment and its global object stay those of SetUp, so variables and
    // changed globals from one case are still there for the next case of the same test. The order
    // of cases in a table can therefore matter.
    Js_ClearCompletionValue(ctx);
    Js_ResetContext(ctx);
    return result;
  }

  struct RunCase {
    const char* source;
    const char* result;  // as Run answers it
  };
  void ExpectRuns(std::initializer_list<RunCase> cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
    // source tells which one failed.
    for (const RunCase& c : cases) EXPECT_EQ(Run(c.source), c.result) << c.source;
  }

  // The instructions of a top-level unit, one text each: the opcode's
  // display text or name and its operand.
  std::vector<std::string> Compile(const std::string& source) {
    std::vector<std::string> out;
    // Compiles as global code and runs nothing, unlike Run, which compiles eval code. The two
    // kinds need not accept or generate the same, so expectations for one do not carry over to the
    // other.
    MemHandle code = Js_CompileSource(ctx, source.data(), static_cast<int32_t>(source.size()), 1,
                                      JS_CODE_GLOBAL);
    if (code == nullptr) {
      // A syntax error and an abort both become "error". The completion value and the state are
      // put back by hand, because this path does not reset the context as Run does, and the next
      // case uses the same context.
      out.push_back("error");
      Js_ClearCompletionValue(ctx);
      ctx->state = JS_STATE_NORMAL;
      return out;
    }
    for (int32_t i = 0; i < Js_CodeInstructionCount(code); ++i) {
      JsInstruction ins;
      Js_GetInstruction(code, i, &ins);
      out.push_back(Describe(ins));
    }
    // Released only after the loop, since the instructions are read from the code. The texts in
    // the result are copies and outlive it.
    Js_AdjustCodeRef(code, -1);
    return out;
  }
  static std::string Describe(const JsInstruction& i) {
    const int op = static_cast<int>(i.tag);
    // Jump targets are printed as instruction indexes counted from 0, so an expected listing can
    // be checked by counting its entries. An opcode that falls to the default shows its name
    // alone, even if it carries operands.
    switch (op) {
      case JSOP_INTEGER:
        return std::to_string(i.word);
      case JSOP_STRING:
        return "'" + std::string(Js_StringText(i.string)) + "'";
      case JSOP_ID:
      case JSOP_LEFTID:
      case JSOP_DOTID:
      case JSOP_VAR:
        return OpName(op) + " " + Str_AtomText(i.atom);
      // Two numbers, word and operands[0]. For TRY they are the indexes of the CATCH and FINALLY
      // instructions, with -1 for an absent catch: "try { a } finally { c }" gives "TRY -1/2", and
      // FINALLY is entry 2 of that listing.
      case JSOP_JMP:
      case JSOP_GETPROP:
      case JSOP_TRY:
        return OpName(op) + " " + std::to_string(i.word) + "/" + std::to_string(i.operands[0]);
      case JSOP_JT:
      case JSOP_JF:
      case JSOP_COND:
      case JSOP_JUMP_ELSE:
      case JSOP_AND:
      case JSOP_OR:
      case JSOP_CASE:
        return OpName(op) + " " + std::to_string(i.word);
      // The first number is the argument count. The second is 1 where the callee was pushed as a
      // reference and 0 where it was a plain value: f(x, 2) loads LEFTID f and gives "CALL 2/1",
      // while (function () {})() gives "CALL 0/0".
      case JSOP_CALL:
      case JSOP_NEW:
        return OpName(op) + " " + std::to_string(i.word) + "/" + std::to_string(i.operands[1]);
      default:
        return OpName(op);
    }
  }

  // Zeroed before Js_InitRuntime sees it. googletest builds a new fixture object for each test, so
  // no runtime state passes from one test to another.
  ScriptRuntime rt{};
  ScriptEnvironment* env = nullptr;
  ScriptContext* ctx = nullptr;
};

// Tokens of a source text: kind and value text, line terminators as "LT".
class LexerTest : public SourceTest {
 protected:
  std::vector<std::string> Tokens(const std::string& source, int32_t charset = 31) {
    std::vector<std::string> out;
    JsTokenList list;
    if (!Js_Tokenize(ctx, &list, source.data(), static_cast<int32_t>(source.size()), 1, charset)) {
      // Makes the same distinction as Run: a thrown error against an abort without one. Any thrown
      // value is reported as "SyntaxError", without looking at its name.
      out.push_back(ctx->state == JS_STATE_THROWING ? "SyntaxError" : "aborted");
      Js_ClearCompletionValue(ctx);
      ctx->state = JS_STATE_NORMAL;
      return out;
    }
    for (int32_t i = 1; i < list.tokens.count; ++i) {  // the first is the opening line token
      JsToken t;
      Coll_PagedArrayGet(&list.tokens, i, &t);
      switch (t.tag) {
        case JSOP_LINE:
          out.push_back("LT");
          break;
        case JSOP_ID:
          out.push_back("id " + std::string(Str_AtomText(t.atom)));
          break;
        case JSOP_STRING:
          // The length is passed along, so a string token with a NUL inside is shown whole, where
          // Describe would stop at the NUL.
          out.push_back("'" + std::string(Js_StringText(t.string), Js_StringLength(t.string)) +
                        "'");
          break;
        case JSOP_INTEGER:
          out.push_back("int " + std::to_string(t.word));
          break;
        case JSOP_DOUBLE:
          // The token itself serves as the value, so the text comes from the engine's own number
          // conversion: 4294967296 prints without a fraction.
          out.push_back("dbl " + Text(t));
          break;
        default:
          // Js_OpcodeName gives the display text, such as ">>>=", and not the enumerator's name
          // that OpName gives. Literals whose value is not shown appear by kind: true as
          // "boolean", a regular expression as "object".
          out.push_back(Js_OpcodeName(static_cast<int>(t.tag)));
          break;
      }
    }
    Js_FreeTokens(&list);
    return out;
  }
};

using Strings = std::vector<std::string>;

// Number rules worth knowing: 010 is octal 8, but 09 has no octal digit after the 0 and reads as
// decimal 9, while 019 splits into 01 and 9. A bare 0x gives 0. A whole value that fits 32 bits
// becomes an int even when written 1e3; 4294967296 is 2 to the 32nd and stays a double.
TEST_F(LexerTest, NumbersStringsAndNames) {
  // An octal escape stops before it would exceed one byte: '\400' is \40, a blank, followed by the
  // digit 0. A run of line breaks with comments between gives a single LT, and a line break inside
  // a block comment gives none. A slash after a name, a number, a closing bracket or ++ divides.
  const struct {
    const char* source;
    Strings tokens;
  } kCases[] = {
      {"010 09 0x .5 0x1F 1e3 3.25",
       {"int 8", "int 9", "int 0", "dbl 0.5", "int 31", "int 1000", "dbl 3.25"}},
      {"019", {"int 1", "int 9"}},
      {"4294967296", {"dbl 4294967296"}},
      {"'\\101' '\\400' '\\x4' 'a\\\nb' \"\\u0041\" 'q\"'",
       {"'A'", "' 0'", "'x4'", "'ab'", "'A'", "'q\"'"}},
      {"'\\n\\t\\z'", {"'\n\tz'"}},
      {"undefined null true class $_a1 \\u0061b",
       {"id undefined", "null", "boolean", "id class", "id $_a1", "id ab"}},
      {"a >>>= b !== c <!-- gone\nd", {"id a", ">>>=", "id b", "!==", "id c", "LT", "id d"}},
      {"a // c\n\n  /* x */ \n b", {"id a", "LT", "id b"}},
      {"a /* one\n two */ b", {"id a", "id b"}},
      {"a\xe3\x80\x80"
       "b",
       {"id a", "id b"}},  // the UTF-8 ideographic space is a blank
      {"x = a / b / c", {"id x", "=", "id a", "/", "id b", "/", "id c"}},
      {"(a) / 2; i++ / 2; x[1] / 2",
       {"(", "id a", ")", "/", "int 2", ";", "id i", "++", "/", "int 2", ";", "id x", "[", "int 1",
        "]", "/", "int 2"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Tokens(c.source), c.tokens) << c.source;
  // Every keyword lexes to its own kind, except the three literals.
  for (int k = JSOP_K_BREAK; k <= JSOP_WITH; ++k) {
    // These words do not come back as their keyword kinds: the table above has undefined as a
    // plain name, and null and true as value tokens.
    if (k == JSOP_K_NULL || k == JSOP_K_TRUE || k == JSOP_K_FALSE || k == JSOP_K_UNDEFINED)
      continue;
    EXPECT_EQ(Tokens(Js_OpcodeName(k)), Strings{Js_OpcodeName(k)});
  }
}

TEST_F(LexerTest, MultiByteSources) {
  // Shift_JIS: a trail byte 0x5C is part of its character, not an escape,
  // and the ideographic space separates names.
  EXPECT_EQ(Tokens("'\x95\x5c' a\x81\x40\x95\x5c", 1),
            (Strings{"'\x95\x5c'", "id a", "id \x95\x5c"}));
  // EUC-JP's wide space; a \u escape in a string becomes the charset's bytes.
  EXPECT_EQ(Tokens("a\xa1\xa1"
                   "b '\\u3042'",
                   2),
            (Strings{"id a", "id b", "'\xa4\xa2'"}));
  // A character the charset lacks becomes '?'.
  EXPECT_EQ(Tokens("'\\u3042'", 0), (Strings{"'?'"}));
}

// The scanner has to decode whole characters: C2 A0 ends a name and C2 A1 does not, though they
// differ in the last byte alone. The literals are split before "b" and "c" because C++ would
// otherwise take these letters as further digits of the hex escape.
TEST_F(LexerTest, UnicodeSpacesAndLineSeparatorsEndNames) {
  const struct {
    const char* source;
    Strings tokens;
  } kCases[] = {
      {"a\xc2\xa0"
       "b",
       {"id a", "id b"}},  // no-break space
      {"a\xe2\x80\x80"
       "b\xe3\x80\x80"
       "c",
       {"id a", "id b", "id c"}},
      {"a\xe2\x80\xa8"
       "b",
       {"id a", "LT", "id b"}},  // line separator
      {"a\xe2\x80\xa9"
       "b",
       {"id a", "LT", "id b"}},  // paragraph separator
      {"a\xc2\xa1"
       "b",
       {"id a\xc2\xa1"
        "b"}},  // other letters stay in the name
  };
  for (const auto& c : kCases) EXPECT_EQ(Tokens(c.source), c.tokens) << c.source;
}

TEST_F(SourceTest, SpacesMadeByEscapesInEvalTextSeparateTokens) {
  ExpectRuns({
      {"var f = function () { return 7 }; eval('f\\u00a0()')", "7"},
      {"var f = function () { return 7 }; eval('f\\u2028()')", "7"},
      {"var f = function () { return 7 }; eval('f\\u2029()')", "7"},
      {"var f = function () { return 7 }; eval('f\\u0009\\u000b\\u000c\\u00a0\\u2028()')", "7"},
      {"var o = {k: 1}; eval(\"'k'\\u00a0in\\u00a0o\")", "true"},
      {"var a = 1, b = 2; eval('a\\u2028++b'); b", "3"},  // a line break before ++
  });
}

TEST_F(LexerTest, LexicalErrors) {
  for (const char* source :
       {"#", "a @ b", "`", "\x01", "'a\nb'", "'open", "\"open\\", "\\x41", "a\\u00"}) {
    EXPECT_EQ(Tokens(source), Strings{"SyntaxError"}) << source;
  }
  // With the RegExp objects installed, a literal is made by their maker.
  EXPECT_EQ(Tokens("x = /a/g"), (Strings{"id x", "=", "object"}));
}

TEST_F(LexerTest, RegularExpressionLiteralsGoToTheMaker) {
  // Static because the maker below is a lambda without captures, which cannot reach a local
  // variable of the test.
  static std::string seen;
  Js_SetRegexLiteralMaker([](ScriptContext* context, const char* pattern, int32_t n,
                             const char* flags, int32_t m) -> JsObject {
    seen = std::string(pattern, n) + "|" + std::string(flags, m);
    return Js_NewPlainObject(context, JS_GEN_YOUNG);
  });
  // Neither the slash inside the brackets nor the escaped one ends the pattern. The maker receives
  // the raw text with its backslash, and the flags separately.
  EXPECT_EQ(Tokens("x = /a[/]\\/b/gi;"), (Strings{"id x", "=", "object", ";"}));
  EXPECT_EQ(seen, "a[/]\\/b|gi");
  // After return an operand is expected, so the slash opens a literal where after a name it would
  // divide.
  EXPECT_EQ(Tokens("return /x/"), (Strings{"return", "object"}));
  // The maker is set without naming a runtime or context, so it would otherwise stay in force
  // beyond this test.
  Js_SetRegexLiteralMaker(nullptr);
}

// Constants fold only where the result cannot change. x + 1 + 2 groups as (x + 1) + 2, and x may
// be a string, so both additions stay. In (c ? 1 : 2) + 3 the 2 and the 3 are neighbours, but
// JUMP_ELSE 5 lands on the 3; folding them into 5 would lose the addition when c is true. -(a ||
// 1) keeps its NEG for the same reason.
TEST_F(SourceTest, CodeShapesAndFolding) {
  // Loops show how targets count. In while (x) y, JF 4 leaves to entry 4, END_OF_CODE, and JMP 0/0
  // returns to the test. In the for loop the update sits after the body, at 9 and 10, and JMP 4/0
  // goes back to the condition at 4.
  const struct {
    const char* source;
    // A switch lists its comparisons first and its bodies in source order: CASE 6 enters b(), and
    // if nothing matches, JMP 4/0 enters the default, which falls through into b(). Array holes
    // get no INIT_PROP: [1, , 3] sets 0 and 2, while [1, , ] has no last element to set and so
    // stores length 2.
    Strings code;
  } kCases[] = {
      {"1 + 2 * 3", {"7", "END_OF_CODE"}},
      {"'a' + 1", {"'a1'", "END_OF_CODE"}},
      {"-(-2) + ~0", {"1", "END_OF_CODE"}},
      {"x + 1 + 2", {"ID x", "1", "ADD", "2", "ADD", "END_OF_CODE"}},
      {"(c ? 1 : 2) + 3", {"ID c", "COND 4", "1", "JUMP_ELSE 5", "2", "3", "ADD", "END_OF_CODE"}},
      {"-(a || 1)", {"ID a", "OR 3", "1", "NEG", "END_OF_CODE"}},
      {"a.b = 1", {"ID a", "LEFTID b", "MEMBER_REF", "1", "ASSIGN", "END_OF_CODE"}},
      {"f(x, 2); new F; new G(1)",
       {"LEFTID f", "ID x", "2", "CALL 2/1", "LEFTID F", "NEW 0/1", "LEFTID G", "1", "NEW 1/1",
        "END_OF_CODE"}},
      {"(function () {})()", {"FUNCTION", "CALL 0/0", "END_OF_CODE"}},
      {"delete a.b; typeof x; typeof 1",
       {"ID a", "LEFTID b", "MEMBER_REF", "DELETE", "LEFTID x", "TYPEOF", "1", "TYPEOF",
        "END_OF_CODE"}},
      {"while (x) y", {"ID x", "JF 4", "ID y", "JMP 0/0", "END_OF_CODE"}},
      {"do y; while (x)", {"ID y", "ID x", "JT 0", "END_OF_CODE"}},
      {"if (x) a; else b", {"ID x", "JF 4", "ID a", "JMP 5/0", "ID b", "END_OF_CODE"}},
      {"for (i = 0; i < 2; i++) s",
       {"FOR", "LEFTID i", "0", "ASSIGN", "ID i", "2", "LT", "JF 12", "ID s", "LEFTID i",
        "POST_INC", "JMP 4/0", "END_OF_CODE"}},
      {"var a = 1, b", {"VAR a", "LEFTID a", "1", "ASSIGN", "VAR b", "END_OF_CODE"}},
      {"for (k in o) break",
       {"FOR", "LEFTID k", "ID o", "FORIN", "GETPROP 7/1", "JMP 7/1", "JMP 4/0", "END_OF_CODE"}},
      {"with (o) x; try { a } catch (e) { b } finally { c }",
       {"ID o", "WITH", "ID x", "POP_WITH", "TRY 6/8", "ID a", "CATCH", "ID b", "FINALLY", "ID c",
        "POP_FINALLY", "END_OF_CODE"}},
      {"try { a } finally { c }",
       {"TRY -1/2", "ID a", "FINALLY", "ID c", "POP_FINALLY", "END_OF_CODE"}},
      {"switch (x) { default: a(); case 1: b() }",
       {"ID x", "1", "CASE 6", "JMP 4/0", "LEFTID a", "CALL 0/1", "LEFTID b", "CALL 0/1",
        "END_OF_CODE"}},
      {"[1, , 3]",
       {"LEFTID Array", "NEW 0/1", "0", "1", "INIT_PROP", "2", "3", "INIT_PROP", "END_OF_CODE"}},
      {"[1, , ]",
       {"LEFTID Array", "NEW 0/1", "0", "1", "INIT_PROP", "DOTID length", "2", "INIT_PROP",
        "END_OF_CODE"}},
      {"x = {a: 1, 'b': 2, }",
       {"LEFTID x", "LEFTID Object", "NEW 0/1", "DOTID a", "1", "INIT_PROP", "'b'", "2",
        "INIT_PROP", "ASSIGN", "END_OF_CODE"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Compile(c.source), c.code) << c.source;
  }
}

// Two traces. In the do loop, continue goes to the condition: i = 1 and 2 skip n++, i = 3, 4 and 5
// reach it, so 5 * 10 + 3 is 53. In x++ + ++x the left side gives 3 and leaves 4, the right side
// gives 5, so the sum is 8. The case that sets undefined to 5 changes the shared global, so a
// later case must not count on its usual value.
TEST_F(SourceTest, StatementsRun) {
  const struct {
    const char* source;
    const char* result;
  } kCases[] = {
      {"var a = 1; a + 2", "3"},
      {"function f() { 5; return; } typeof f()", "undefined"},
      {"var i = 0, n = 0; do { i++; if (i < 3) continue; n++ } while (i < 5); i * 10 + n", "53"},
      {"var o = {a: 1, b: 2}, c = 0; outer: for (var p in o) { for (var q in o) { c++; continue "
       "outer; } } c",
       "2"},
      {"var r = ''; switch (1) { default: r += 'd'; case 1: r += '1'; } r", "1"},
      {"var r = ''; switch (2) { default: r += 'd'; case 1: r += '1'; } r", "d1"},
      {"function F() { this.k = arguments.length + 1 } var a = new F, b = new F(); a.k + b.k", "2"},
      {"var a = 1, b = 2\na\n++b\nb", "3"},
      {"function f() { return\n5 } typeof f()", "undefined"},
      {"{ x = 1 } x", "1"},
      {"undefined = 5; undefined", "5"},
      {"var class = 1; class", "1"},
      {"x = {a: 1, }; x.a", "1"},
      {"var r = ''; try { throw 'e' } catch (x) { r += x } finally { r += 'f' } r", "ef"},
      {"var o = {z: 4}; with (o) { z = z + 1 } o.z", "5"},
      {"for (var x = 3 in {}); x", "3"},
      {"A: B: for (var i = 0; i < 3; i++) { for (;;) { continue B } } i", "3"},
      {"L: { break L; 1 } 2", "2"},
      {"var s = 0; for (var i = 0; i < 10; i++) { if (i == 5) break; s += i } s", "10"},
      {"var f = function g(n) { return n ? n * g(n - 1) : 1 }; f(5)", "120"},
      {"var t = 0; for (var i = 0; i < 3; i++) try { continue } finally { t++ } t", "3"},
      {"function f() { try { return 1 } finally { g = 2 } } f() + g", "3"},
      {"1; 2; 'last'", "last"},
      {"a = 1 //c\nb = 2; a + b", "3"},
      {"x = 3; x++ + ++x", "8"},
      {"var n = 0; n += 2; n <<= 2; n", "8"},
      {"typeof nothing", "undefined"},
      {"delete window.nothing", "true"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Run(c.source), c.result) << c.source;
}

// Messages name what was missing, then the token met instead, as an identifier, a symbol or the
// source end. The case with a line break inside a block comment still lacks its semicolon, in step
// with the lexer, which gives no LT there. An error inside eval can be caught by the running
// script, and its lineNumber is then -1.
TEST_F(SourceTest, CompileErrors) {
  const struct {
    const char* source;
    const char* result;
  } kCases[] = {
      {"a b", "throws SyntaxError: missing ;. unexpected identifier b"},
      {"if (x", "throws SyntaxError: missing ). unexpected source end"},
      {"}", "throws SyntaxError: unexpected symbol }"},
      {"a: a: ;", "throws SyntaxError: duplicate label"},
      {"break", "throws SyntaxError: invalid break"},
      {"continue", "throws SyntaxError: invalid continue"},
      {"while (1) break foo", "throws SyntaxError: undefined label"},
      {"x = a.if", "throws SyntaxError: unexpected symbol if"},
      {"x = {if: 1}", "throws SyntaxError: parenthesis is not closed"},
      {"1 = 2", "throws SyntaxError: invalid assignment"},
      {"(a || b) = 1", "throws SyntaxError: invalid assignment"},
      {"x ? 1", "throws SyntaxError: missing ':'"},
      {"f(1 2)", "throws SyntaxError: parenthesis is not closed"},
      {"x = {a 1}", "throws SyntaxError: missing :. unexpected symbol 1"},
      {"for (var i = 0, j = 1 in o);", "throws SyntaxError: unexpected symbol in"},
      {"switch (1) { default: default: }", "throws SyntaxError: unexpected symbol default"},
      {"a = 1 /*\n*/ b = 2", "throws SyntaxError: missing ;. unexpected identifier b"},
      {"function (a) {}", "throws SyntaxError: missing identifier. unexpected symbol ("},
      {"function f(a,) {}", "throws SyntaxError: missing identifier. unexpected symbol )"},
      {"'open", "throws SyntaxError: "},
      {"try {}", "throws SyntaxError: unexpected source end"},
      {"try { eval('a b') } catch (e) { e.lineNumber }", "-1"},
      {"if () x = 1", "throws SyntaxError: missing expression"},
      {"throw;", "throws SyntaxError: missing expression"},
      {"while () ;", "throws SyntaxError: missing expression"},
      {"switch (1) { case : }", "throws SyntaxError: missing expression"},
      {"for (x in ) ;", "throws SyntaxError: missing expression"},
      {"function f() { return ) }", "throws SyntaxError: missing expression"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Run(c.source), c.result) << c.source;
  // Goes through Compile because the rule concerns global code, and Run compiles eval code.
  EXPECT_EQ(Compile("return 1"), Strings{"error"});
}

TEST_F(SourceTest, SemicolonsRequired) {
  // The flag is added to those already set. It needs no undoing, since SetUp makes a new
  // environment for the next test. With it, the line break after x = 1 no longer ends the
  // statement.
  Js_SetEnvironmentFlags(env, Js_EnvironmentFlags(env) | JS_ENV_SEMICOLONS);
  EXPECT_EQ(Run("x = 1\ny = 2"), "throws SyntaxError: missing ;. unexpected identifier y");
  EXPECT_EQ(Run("x = 1; y = 2;"), "2");
}

// The expected result is "aborted" and not a SyntaxError: these sources are well formed, and only
// their depth stops them. Run reports this when compilation gives neither code nor an exception.
TEST_F(SourceTest, NestingIsBounded) {
  // Deep nesting ends the compilation instead of the machine stack, however
  // deep a page writes it.
  constexpr int kDeep = 100000;
  // Each row is a different way to recurse. Rows with an empty close nest without any bracket,
  // through a statement's body or a right operand, so counting brackets alone would not bound
  // them.
  const struct {
    const char* name;
    const char* open;   // one level
    const char* inner;  // what the innermost level holds
    const char* close;
  } levels[] = {
      {"brackets", "x = [", "1", "]"},        {"parentheses", "x = (", "1", ")"},
      {"blocks", "{", "1", "}"},               {"objects", "x = {a: ", "1", "}"},
      {"functions", "function f() {", "", "}"}, {"calls", "f(", "1", ")"},
      {"ifs", "if (x) ", "1", ""},             {"loops", "while (x) ", "1", ""},
      {"negations", "!", "x", ""},             {"assignments", "a = ", "1", ""},
      {"conditionals", "x ? 1 : ", "2", ""},   {"function expressions", "(function () {", "",
                                                "})"},
  };
  for (const auto& level : levels) {
    std::string deep;
    for (int i = 0; i < kDeep; ++i) deep += level.open;
    deep += level.inner;
    for (int i = 0; i < kDeep; ++i) deep += level.close;
    // With 100000 levels, a construct that escaped the limit would probably show as a crash of the
    // test program and not as a mismatch.
    EXPECT_EQ(Run(deep), "aborted") << level.name;
  }
  for (const char* open_close : {"()", "[]", "{}"}) {
    std::string deep = std::string(3000, open_close[0]) + "1" + std::string(3000, open_close[1]);
    // Braces are run as nested blocks. After "x = " they would be read as object literals, and {{
    // is a syntax error there, which would hide the depth check.
    EXPECT_EQ(Run(open_close[0] == '{' ? deep : "x = " + deep), "aborted") << open_close;
  }
  std::string functions;
  for (int i = 0; i < 1200; ++i) functions += "function f() {";
  EXPECT_EQ(Run(functions + std::string(1200, '}')), "aborted");
  EXPECT_EQ(Run(std::string(3000, '!') + "x"), "aborted");
  // Assignment groups to the right, so a=a=1 is a=(a=1) and 3000 links are 3000 levels, although
  // no bracket is open.
  std::string chain;
  for (int i = 0; i < 3000; ++i) chain += "a=";
  EXPECT_EQ(Run(chain + "1"), "aborted");
  // Ordinary depths compile, and long chains do not nest.
  EXPECT_EQ(Run(std::string(300, '(') + "7" + std::string(300, ')')), "7");
  // n is 1500 while the tests run from 0 to 1499, so every condition fails and only the final else
  // sets r to 2. This shows that the whole else-if chain compiles and runs, where the "ifs" row
  // above, with each if inside the last, is refused.
  std::string ifs = "var n = 1500, r = 0; ";
  std::string ternary = "var m = 1499; ";
  for (int i = 0; i < 1500; ++i) {
    ifs += "if (n == " + std::to_string(i) + ") r = 1; else ";
    ternary += "m == " + std::to_string(i) + " ? " + std::to_string(i) + " : ";
  }
  EXPECT_EQ(Run(ifs + "r = 2; r"), "2");
  EXPECT_EQ(Run(ternary + "-1"), "aborted");  // a conditional chain nests: bounded
  // m equals the last number tested, 299, so the value comes from the innermost of the 300
  // conditionals and the run passes through all of them.
  std::string short_chain = "var m = 299; ";
  for (int i = 0; i < 300; ++i) {
    short_chain += "m == " + std::to_string(i) + " ? " + std::to_string(i) + " : ";
  }
  EXPECT_EQ(Run(short_chain + "-1"), "299");
}

// In the second case eval declares q inside g, so g answers 1 and q is unknown outside. decodeURI
// turns %41 into A but leaves %2f as written, since a slash is reserved; decodeURIComponent
// decodes both. %E0%A4 is a three-byte character cut short, and %80 a continuation byte without a
// start. The check of window === this must stay ahead of delete window, as the cases share one
// global object.
TEST_F(SourceTest, GlobalFunctions) {
  const struct {
    const char* source;
    const char* result;
  } kCases[] = {
      {"eval(5)", "5"},
      {"function g() { eval('var q = 1'); return q } g() + typeof q", "1undefined"},
      {"eval('1; 2')", "2"},
      {"var o = {f: function () { return eval('this') }}; o.f() === o", "true"},
      {"eval('a b')", "throws SyntaxError: missing ;. unexpected identifier b"},
      {"new Function('a', 'b', 'return a + b')(2, 3)", "5"},
      {"Function('return 7')()", "7"},
      {"Function('a,b', 'c', 'return a + b + c')(1, 2, 3)", "6"},
      {"parseInt('010')", "8"},
      {"parseInt('0x1f')", "31"},
      {"parseInt('12', 1)", "NaN"},
      {"1 / parseInt('-0')", "-Infinity"},
      {"parseInt('  42abc')", "42"},
      {"parseInt('z', 36)", "35"},
      {"parseFloat('3.5e1x')", "35"},
      {"parseFloat('x')", "NaN"},
      {"isNaN('x') + ':' + isNaN('1')", "true:false"},
      {"isFinite(1 / 0) + ':' + isFinite('2')", "false:true"},
      {"escape('a b+@')", "a%20b+@"},
      {"escape('\\u0100\\u00e9')", "%u0100%E9"},
      {"unescape('%u0041%42%zz%')", "AB%zz%"},
      {"encodeURI('/a b?\\u00e9')", "/a%20b?%C3%A9"},
      {"encodeURIComponent('/')", "%2F"},
      {"decodeURI('%2f%41')", "%2fA"},
      {"decodeURIComponent('%2f%C3%A9')", "/\xc3\xa9"},
      {"decodeURI('%E0%A4')", "throws URIError: invalid URI sequence"},
      {"decodeURI('%')", "throws URIError: invalid URI sequence"},
      {"decodeURI('%80')", "throws URIError: invalid URI sequence"},
      {"encodeURI('a\xff')", "throws URIError: "},  // not a UTF-8 character
      {"window === this", "true"},
      {"delete window", "true"},
      {"NaN = 1; NaN", "1"},  // not read-only, only fixed
      {"delete undefined", "false"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Run(c.source), c.result) << c.source;
}

// The inner objects carry methods of their own to catch a conversion that moves on to the returned
// object. In o * 2 valueOf gives an object whose own valueOf would yield 7, and so 14; the right
// path asks o.toString, gets 3 and gives 6. Arithmetic tries valueOf first, a property key or join
// tries toString first.
TEST_F(SourceTest, ConversionTriesTheOtherMethodOnTheSameObject) {
  ExpectRuns({
      // valueOf answers another object: toString runs on the original.
      {"1 + {valueOf: function () { return {} }, toString: function () { return 1 }}", "2"},
      {"var o = {valueOf: function () { return {toString: function () { return 'inner' }} },"
       " toString: function () { return 'outer' }}; o + ''",
       "outer"},
      {"var o = {valueOf: function () { return {valueOf: function () { return 7 }} },"
       " toString: function () { return 3 }}; o * 2",
       "6"},
      // toString answers an object under a string hint: valueOf runs on the original.
      {"var o = {toString: function () { return {valueOf: function () { return 'inner' }} },"
       " valueOf: function () { return 'outer' }}; var p = {}; p[o] = 1; p.outer",
       "1"},
      {"var o = {toString: function () { return {} }, valueOf: function () { return 'v' }};"
       " [o].join()",
       "v"},
      // Neither method gives a primitive: a TypeError, whichever operator asks.
      {"1 + {valueOf: function () { return {} }, toString: function () { return {} }}",
       "throws TypeError: "},
      {"-{valueOf: function () { return {} }, toString: function () { return {} }}",
       "throws TypeError: "},
      {"var o = {valueOf: function () { return {} }, toString: function () { return {} }};"
       " o == 1",
       "throws TypeError: "},
      {"var o = {toString: function () { return {} }, valueOf: function () { return {} }};"
       " [o].join()",
       "throws TypeError: "},
      {"var o = {valueOf: function () { return {} }, toString: 1}; o * 1", "throws TypeError: "},
      // A method that is missing or throws: the other one, or the exception.
      {"var o = {valueOf: 1, toString: function () { return '4' }}; o * 2", "8"},
      {"try { 1 + {valueOf: function () { throw 'v' }} } catch (e) { e }", "v"},
  });
}

// i++ yields the old value, so while (i < 3) i++ ends with 2. A for loop's update does not count:
// with the body i * 10 the result is 20 and not the 2 of the last i++. A statement that yields
// nothing, such as a loop that never enters its body, leaves the earlier value, here 'before'.
// Inside a function none of this becomes the return value.
TEST_F(SourceTest, EvalCompletionSurvivesJumps) {
  ExpectRuns({
      {"while (1) { x = 1; break; x = 2 }", "1"},
      {"eval('while (1) { 7; break }')", "7"},
      {"var i = 0; do { i++; if (i == 3) break } while (true)", "2"},
      {"var i = 0; while (i < 3) i++", "2"},
      {"for (i = 0; i < 3; i++) i * 10", "20"},
      {"'before'; for (i = 0; i < 0; i++) 5", "before"},
      {"for (i = 0; i < 3; i++) { if (i == 1) continue; i }", "2"},
      {"var s = ''; for (var k in {a: 1, b: 2}) s += k", "ab"},
      {"eval('for (var k in {a: 1}) 7')", "7"},
      {"for (var k in {a: 1, b: 2}) { k; break }", "a"},
      {"'before'; for (var k in {});", "before"},
      {"'before'; switch (1) { case 2: 'two' }", "before"},
      {"switch (2) { case 2: 'two'; break; case 3: 'three' }", "two"},
      {"switch (4) { case 2: 'two'; default: 'other' }", "other"},
      {"'before'; if (false) 1", "before"},
      {"'before'; while (false);", "before"},
      {"out: while (1) { while (1) { 'inner'; break out } }", "inner"},
      {"while (1) try { 'try'; break } finally {}", "try"},
      {"function f() { for (var i = 0; i < 2; i++) i } typeof f()", "undefined"},
  });
}

// The call f() without an argument tells the two apart: the parameter is undefined, while an
// arguments object would make typeof answer "object".
TEST_F(SourceTest, DeclaredArgumentsWinOverTheArgumentsObject) {
  ExpectRuns({
      {"function f(arguments) { return arguments } f(42)", "42"},
      {"function f(arguments) { return typeof arguments } f()", "undefined"},
      {"function f(a, arguments) { return a + arguments } f(1, 2)", "3"},
      {"function f() { function arguments() {} return typeof arguments } f()", "function"},
      // A variable declaration alone leaves the arguments object in place.
      {"function f() { var arguments; return arguments.length } f(1, 2)", "2"},
      {"function f(a) { return arguments.length + a } f(1, 2)", "3"},
  });
}

// A function keeps its variables in stack slots unless something else may
// reach them: a function it declares, a function it makes that names more
// than its own, "arguments", a scope of its own. A comparator it makes
// reaches nothing of it.
TEST_F(SourceTest, WhichFunctionsKeepTheirVariablesInSlots) {
  // The comparator names just its own x and y, so its outer function keeps its slots. The function
  // that calls h loses them for f although h is no variable of f: a name that is not the inner
  // function's own is enough.
  const struct {
    const char* source;
    bool keeps;
  } kCases[] = {
      {"function f(a) { var i; i = a; return i; }", true},
      {"function f(a) { var i = 0; a.sort(function (x, y) { return y.p - x.p; }); return i; }",
       true},
      {"function f(a) { var i = 0; var g = function () { return i; }; return g(); }", false},
      {"function f(a) { var g = function (x) { return h(x); }; return g(a); }", false},
      {"function f() { function g() {} return g; }", false},
      {"function f() { return arguments.length; }", false},
      {"function f(o) { with (o) return 1; }", false},
  };
  for (const auto& c : kCases) {
    MemHandle code = Js_CompileSource(ctx, c.source, static_cast<int32_t>(std::strlen(c.source)),
                                      1, JS_CODE_GLOBAL);
    // ASSERT, because the lines below dereference the code and take its first function; going on
    // after a failure would crash.
    ASSERT_NE(code, nullptr) << c.source;
    const JsNameList* functions = &Js_CodeRecord(code)->functions;
    ASSERT_NE(functions->first, 0) << c.source;
    // The declared function is the first unit the parser met.
    MemHandle f = reinterpret_cast<MemHandle>(Js_NameListWord(functions, functions->first));
    EXPECT_EQ(Js_CodeKeepsLocals(f, rt.names.arguments, rt.names.eval) != 0, c.keeps) << c.source;
    Js_AdjustCodeRef(code, -1);
  }
}

// A unit's name lists and its instructions read through the cursor.
TEST_F(SourceTest, AUnitsListsAndInstructionsReadBack) {
  const char* source =
      "var d; function f(a, b) { var c; return a + b + c; } var e = function () {};";
  MemHandle code =
      Js_CompileSource(ctx, source, static_cast<int32_t>(std::strlen(source)), 1, JS_CODE_GLOBAL);
  ASSERT_NE(code, nullptr);
  auto names = [](const JsNameList* list) {
    std::string text;
    // Positions in the list are numbers, and 0 means no entry, both for an empty list and after
    // the last one.
    for (int32_t p = list->first; p != 0; p = Js_NameListNext(list, p))
      text += std::string(Str_AtomText(reinterpret_cast<StrAtom>(Js_NameListWord(list, p)))) + " ";
    return text;
  };
  // The declared function f is not among the variables; it is found in the function list below.
  // Each name is followed by a blank, hence the one at the end.
  EXPECT_EQ(names(Js_CodeVars(code)), "d e ");
  EXPECT_EQ(names(Js_CodeParams(code)), "");
  std::vector<MemHandle> nested;
  const JsNameList* functions = Js_CodeFunctions(code);
  for (int32_t p = functions->first; p != 0; p = Js_NameListNext(functions, p))
    nested.push_back(reinterpret_cast<MemHandle>(Js_NameListWord(functions, p)));
  // Both the declaration and the function expression are listed, in source order. The size must
  // hold before nested[0] and nested[1] are used.
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(names(Js_CodeParams(nested[0])), "a b ");
  EXPECT_EQ(names(Js_CodeVars(nested[0])), "c ");
  EXPECT_EQ(Js_CodeKind(nested[1]), JS_CODE_EXPRESSION);

  // The cursor reads what Js_GetInstruction reads, and nothing past the end.
  JsCodeCursor cursor;
  Js_OpenCodeCursor(nested[0], &cursor);
  const int32_t count = Js_CodeInstructionCount(nested[0]);
  ASSERT_GT(count, 0);
  for (int32_t k = 0; k < count; ++k) {
    JsInstruction read, got;
    ASSERT_EQ(Js_CursorInstruction(&cursor, k, &read), 1);
    Js_GetInstruction(nested[0], k, &got);
    EXPECT_EQ(read.tag, got.tag) << k;
  }
  JsInstruction none;
  // The valid range is 0 to count - 1. Outside it the cursor answers 0, on either side.
  EXPECT_EQ(Js_CursorInstruction(&cursor, count, &none), 0);
  EXPECT_EQ(Js_CursorInstruction(&cursor, -1, &none), 0);
  // The cursor is closed while the code is still held, as it reads from a unit that belongs to
  // that code.
  Js_CloseCodeCursor(&cursor);
  Js_AdjustCodeRef(code, -1);
}

// One comma after the last element adds nothing, so [1, 2, ] has length 2; each further one adds a
// hole, so [1, 2, , ] has 3. A hole counts in the length but is no property: in [1, , ] the test 1
// in a is false while the length is 2.
TEST_F(SourceTest, TrailingElisionsCountInAnArrayLiteralsLength) {
  ExpectRuns({
      {"[1, 2, , ].length", "3"},
      {"[1, 2, ].length", "2"},
      {"[, , , , , ].length", "5"},
      {"[4, 5, , , , ].length", "5"},
      {"[, , 3, , , ].length", "5"},
      {"[,].length", "1"},
      {"[].length", "0"},
      {"var a = [1, , ]; (1 in a) + ':' + a.length", "false:2"},
      {"[1, , 3].length", "3"},
  });
}

// Zero prints the same with either sign, so the cases divide 1 by the remainder: -4 % 2 is -0 and
// gives -Infinity, 4 % -2 is +0 and gives Infinity. The operands held in variables reach the
// interpreter's operator, while the literal case tests the compiler's folding.
TEST_F(SourceTest, RemainderTakesTheDividendsSign) {
  ExpectRuns({
      {"var x = -1, y = -1; 1 / (x % y)", "-Infinity"},
      {"1 / (-1 % -1)", "-Infinity"},  // folded at compile time
      {"var x = -4; 1 / (x % 2)", "-Infinity"},
      {"var x = 4; 1 / (x % -2)", "Infinity"},
      {"var x = -1.5; 1 / (x % 0.5)", "-Infinity"},
      {"var x = -7; x % 3", "-1"},
  });
}

// The case that assigns E to TypeError shows that the engine looks the constructor up in the
// global object when it throws. The replacement stays for later cases, so those that need the real
// TypeError come before it.
TEST_F(SourceTest, ErrorObjects) {
  const struct {
    const char* source;
    const char* result;
  } kCases[] = {
      {"var e = new Error(); e.message === '' && e.hasOwnProperty('message')", "true"},
      {"Error('x').message", "x"},
      {"new TypeError('t').toString()", "TypeError: t"},
      {"new Error().toString()", "Error: "},
      // The name and message are converted as texts are: an object's own
      // toString speaks for it, also when it is this.
      {"var e = new Error({toString: function () { return 'inner'; }});"
       "e.name = {toString: function () { return 'Mine'; }}; e.toString()",
       "Mine: inner"},
      {"var o = {name: 7, message: {valueOf: function () { return 1; },"
       " toString: function () { return 'm'; }}};"
       "Error.prototype.toString.call(o)",
       "7: m"},
      {"var e = new Error('x'); e.name = {toString: function () { throw 'no'; }};"
       "try { e.toString() } catch (t) { t }",
       "no"},
      {"RangeError.prototype.name", "RangeError"},
      {"new URIError() instanceof Error", "true"},
      {"Error.prototype.hasOwnProperty('code')", "false"},
      {"Object.prototype.toString.call(new SyntaxError())", "[object Error]"},
      {"try { null.x } catch (e) { e instanceof TypeError && e.name }", "TypeError"},
      {"try { nothing } catch (e) { e instanceof ReferenceError }", "true"},
      {"function E() {} TypeError = E; try { null.x } catch (e) { e instanceof E }", "true"},
      {"throw new RangeError('r')", "throws RangeError: r"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Run(c.source), c.result) << c.source;
}

TEST_F(SourceTest, ErrorCodesUnderTheVersionOption) {
  // The flag is set after SetUp has built the global object, and the error made afterwards still
  // carries its code. Without the flag Error.prototype has no code property, as ErrorObjects
  // checks.
  Js_SetEnvironmentFlags(env, Js_EnvironmentFlags(env) | JS_ENV_VERSION);
  EXPECT_EQ(Run("new SyntaxError().code"), "103");
  EXPECT_EQ(Run("isNaN(Error.prototype.code)"), "true");
}

}  // namespace
