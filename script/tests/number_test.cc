/*
 * Checks the script number operators and conversions twice over: by calling the Js_ functions
 * directly on tagged values, and by running generated and handwritten script source. A table of
 * operands, operator rows and result strings drives both ways, so one set of short result tokens
 * is compared with C++ values in the first half and with text printed by a script in the second.
 * Operand rows become JsValue operands in the fixture, or literals spliced into functions. Strings
 * made by the fixture stay owned by it until teardown, while string results of an operator are
 * released by the test that asked for them.
 */
#include "script/number.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/tests/script_test.h"

namespace {

// One operand in both its uses: the fixture turns it into a JsValue, and ScriptLiteral turns it
// into source. The text also labels a failed check.
struct OperandCase {
  char kind;         // n number, s string, b boolean, l null, u undefined
  const char* text;  // script text of the operand
};
struct ToNumberCase {
  const char* text;   // the string converted
  const char* token;  // the expected number, as in the operator rows
};
// The tokens in `results` are separated by single spaces and stand in the order of kOperands, so
// the position of a token is what names its right operand.
struct OperatorRow {
  const char* op;       // script operator
  int left;             // operand index of the left side; -1 for a unary row
  const char* results;  // one token per right operand (or per operand for unary)
};
#include "script/tests/operator_cases.inc"

// Sets the double tag directly and does no narrowing, so a whole value such as Double(0.5 + 0.5)
// or a zero such as Double(0.0) reaches an operator in double form. The tests use this to exercise
// the double paths with values that an integer could hold.
JsValue Double(double d) {
  JsValue v = Js_Tagged(JS_TAG_DOUBLE);
  v.number = d;
  return v;
}

// The double of a number form, NaN and the infinities included.
double DoubleOf(const JsValue& v) {
  switch (v.tag) {
    case JS_TAG_NAN:
      return NAN;
    case JS_TAG_POS_INFINITY:
      return INFINITY;
    case JS_TAG_NEG_INFINITY:
      return -INFINITY;
    case JS_TAG_DOUBLE:
      return v.number;
    case JS_TAG_INT:
      return v.word;
    default:
      // Negative zero has its own tag and lands here, but so does a value that is no number at
      // all. Callers therefore check the tag or Js_IsNumber as well. The minus sign matters to
      // std::signbit, while == treats -0.0 and 0.0 as equal.
      return -0.0;
  }
}

class NumberTest : public ScriptTest {
 protected:
  // Sets the reference count of the new string to 1 and records the value in held_, which accounts
  // for that one reference. The returned copy shares it, so a test must not release what it gets
  // from here; TearDown does that once per call.
  JsValue Str(const char* text) {
    JsValue v;
    Js_MakeStringValue(&v, Js_NewStringFromCString(text));
    Js_SetStringRefCount(v.string, 1);
    held_.push_back(v);
    return v;
  }
  void TearDown() override {
    // The strings go before the base class tears down its part, so they are released while the
    // fixture's script environment is still in place.
    for (JsValue& v : held_) Js_ReleaseValue(&v);
    ScriptTest::TearDown();
  }
  // Builds the tagged form of a table operand. String operands come from Str and so belong to the
  // fixture; the other kinds need no release.
  JsValue Operand(const OperandCase& c) {
    switch (c.kind) {
      case 's':
        return Str(c.text);
      case 'b':
        return Js_Bool(c.text[0] == 't');
      case 'l':
        return Js_Null();
      case 'u':
        return Js_Undefined();
      default:
        break;
    }
    // These four values have tags of their own, so they are recognised by their exact text before
    // strtod gets to parse the rest as ordinary numbers.
    if (strcmp(c.text, "-0") == 0) return Js_Tagged(JS_TAG_NEG_ZERO);
    if (strcmp(c.text, "NaN") == 0) return Js_Tagged(JS_TAG_NAN);
    if (strcmp(c.text, "Infinity") == 0) return Js_Tagged(JS_TAG_POS_INFINITY);
    if (strcmp(c.text, "-Infinity") == 0) return Js_Tagged(JS_TAG_NEG_INFINITY);
    JsValue v;
    Js_MakeNormalNumber(&v, strtod(c.text, nullptr));
    return v;
  }

  // Holds one entry for each Str call, and with it the reference that keeps the string alive for
  // the whole test.
  std::vector<JsValue> held_;
};

// Differential table: every operator on every pair of operands, as node
// computes it.
TEST_F(NumberTest, OperatorsAgreeWithReference) {
  // Pairs an operator's text with its opcodes; -1 means the operator has no such form. "+" and "-"
  // have both, and the row's `left` decides which one is used.
  struct OpCode {
    const char* text;
    int binary;
    int unary;
  } codes[] = {
      {"+", JSOP_ADD, JSOP_POS},   {"-", JSOP_SUB, JSOP_NEG}, {"*", JSOP_MUL, -1},
      {"/", JSOP_DIV, -1},         {"%", JSOP_MOD, -1},       {"<<", JSOP_LSH, -1},
      {">>", JSOP_RSH, -1},        {">>>", JSOP_URSH, -1},    {"&", JSOP_BITAND, -1},
      {"|", JSOP_BITOR, -1},       {"^", JSOP_BITXOR, -1},    {"<", JSOP_LT, -1},
      {">", JSOP_GT, -1},          {"<=", JSOP_LE, -1},       {">=", JSOP_GE, -1},
      {"==", JSOP_EQ, -1},         {"!=", JSOP_NE, -1},       {"===", JSOP_STRICT_EQ, -1},
      {"!==", JSOP_STRICT_NE, -1}, {"~", -1, JSOP_BITNOT},    {"!", -1, JSOP_NOT},
  };
  const int count = static_cast<int>(sizeof kOperands / sizeof kOperands[0]);
  // The operands are built once and reused for each row, so an operator that changed one of its
  // inputs would disturb the cells checked after it.
  std::vector<JsValue> operands;
  for (const OperandCase& c : kOperands) operands.push_back(Operand(c));
  int checked = 0;
  for (const OperatorRow& row : kRows) {
    const OpCode* code = nullptr;
    for (const OpCode& c : codes) {
      if (strcmp(c.text, row.op) == 0) code = &c;
    }
    // A row whose operator is not listed in `codes` stops the test here, before the null pointer
    // would be used below.
    ASSERT_NE(code, nullptr) << row.op;
    const char* token = row.results;
    // Walks the tokens and the operands in step. For "T F N" the first space ends "T" and the next
    // search starts at "F"; the last token has no space after it and runs to the end. If a row has
    // too few tokens, `token` stays on the terminator, `expected` is empty, and its first
    // character falls into the default branch as a failure.
    for (int i = 0; i < count; ++i) {
      const char* end = strchr(token, ' ');
      std::string expected(token,
                           end != nullptr ? static_cast<size_t>(end - token) : strlen(token));
      token = end != nullptr ? end + 1 : token + expected.size();
      JsValue out;
      std::string what;
      if (row.left < 0) {
        // The unary entry point takes the environment, whereas the binary one takes the context
        // and finds the environment through it. Both answer 1 on success, and `out` is only looked
        // at after that.
        ASSERT_EQ(Js_UnaryOperator(code->unary, &operands[i], &env, &out), 1);
        what = std::string(row.op) + " " + kOperands[i].text;
      } else {
        ASSERT_EQ(Js_BinaryOperator(&ctx, code->binary, &operands[row.left], &operands[i], &out),
                  1);
        what = std::string(kOperands[row.left].text) + " " + row.op + " " + kOperands[i].text;
      }
      switch (expected[0]) {
        case 'T':
        case 'F':
          EXPECT_EQ(out.tag, JS_TAG_BOOLEAN) << what;
          EXPECT_EQ(out.word, expected[0] == 'T') << what;
          break;
        case 'N':
          EXPECT_EQ(out.tag, JS_TAG_NAN) << what;
          break;
        case 'I':
          EXPECT_EQ(out.tag, JS_TAG_POS_INFINITY) << what;
          break;
        case 'J':
          EXPECT_EQ(out.tag, JS_TAG_NEG_INFINITY) << what;
          break;
        case 'Z':
          EXPECT_EQ(out.tag, JS_TAG_NEG_ZERO) << what;
          // The tag above is the real check for the sign, because this comparison would also pass
          // for a positive zero.
          EXPECT_EQ(DoubleOf(out), 0.0) << what;
          break;
        case 'd': {
          // Skips the letter, so "d3.5" is compared as 3.5. The comparison is exact, with no
          // tolerance: the operators have to give the very same double as the reference.
          double d = strtod(expected.c_str() + 1, nullptr);
          ASSERT_TRUE(Js_IsNumber(&out)) << what;
          EXPECT_EQ(DoubleOf(out), d) << what;
          if (d == 0) {
            EXPECT_EQ(out.tag, JS_TAG_INT) << what;  // +0 is the integer 0
          }
          break;
        }
        case 's': {
          ASSERT_EQ(out.tag, JS_TAG_STRING) << what;
          // The digits after the letter pick the string, so "s4" expects kResultStrings[4].
          EXPECT_STREQ(Js_StringText(out.string), kResultStrings[atoi(expected.c_str() + 1)])
              << what;
          break;
        }
        default:
          FAIL() << "bad token " << expected;
      }
      // A result can be a newly joined string that belongs to this loop, so it is released in each
      // round before `out` is declared anew.
      Js_ReleaseValue(&out);
      ++checked;
    }
  }
  // Keeps the test from passing on an empty or badly shortened table, where the loops above would
  // have nothing to compare.
  EXPECT_GT(checked, 10000);
}

// ToNumber of strings, against the same reference. A zero may come as a
// double 0.0 where the text had an exponent that scaled it down.
TEST_F(NumberTest, ToNumberAgreesWithReference) {
  for (const ToNumberCase& c : kToNumber) {
    JsValue text = Str(c.text), out;
    Js_ToNumber(&text, &env, &out);
    // Needed before DoubleOf, which answers -0.0 for a value that is no number and could then pass
    // for a zero.
    ASSERT_TRUE(Js_IsNumber(&out)) << c.text;
    switch (c.token[0]) {
      case 'N':
        EXPECT_EQ(out.tag, JS_TAG_NAN) << c.text;
        break;
      case 'I':
        EXPECT_EQ(out.tag, JS_TAG_POS_INFINITY) << c.text;
        break;
      case 'J':
        EXPECT_EQ(out.tag, JS_TAG_NEG_INFINITY) << c.text;
        break;
      case 'Z':
        EXPECT_EQ(out.tag, JS_TAG_NEG_ZERO) << c.text;
        break;
      default: {
        double d = strtod(c.token + 1, nullptr);
        EXPECT_EQ(DoubleOf(out), d) << c.text;
        // Equality alone cannot tell 0.0 from -0.0. With the token "d0", a negative zero result
        // has its sign bit set and fails here, while the integer 0 and the double 0.0 both pass.
        EXPECT_EQ(std::signbit(DoubleOf(out)), std::signbit(d)) << c.text;
      }
    }
  }
}

// The representation decisions: which form a result takes.
TEST_F(NumberTest, ResultForms) {
  // A copy of the fixture's environment with its flags replaced, so both modes can be used side by
  // side and the shared one stays as it was.
  ScriptEnvironment integer_only = env;
  integer_only.flags = JS_ENV_INTEGER_ONLY;
  JsValue out;
  // Each row calls one arithmetic function directly and names the form its result must take.
  // Results that leave the integer range become doubles: 46341 * 46341 is 2147488281, above
  // 2147483647. A double result that is whole stays a double, as 0.5 + 0.5 shows, but a zero is
  // narrowed to the integer 0 or the negative zero tag, as 0.1 - 0.1 and -1.5 % 0.5 show. In
  // integer-only mode the sum wraps instead, and 7 / 2 drops its fraction to give 3.
  struct Case {
    const char* what;
    void (*op)(const JsValue*, const JsValue*, const ScriptEnvironment*, JsValue*);
    JsValue a, b;
    bool integer_only;
    uint32_t tag;
    // Compared only for integer and double results. For NaN, the infinities and negative zero the
    // tag says everything, and the 0 in the row is a filler.
    double value;
  } cases[] = {
      {"2147483647 + 1", Js_Add, Js_Int(2147483647), Js_Int(1), false, JS_TAG_DOUBLE, 2147483648.0},
      {"2147483647 + 1 (int)", Js_Add, Js_Int(2147483647), Js_Int(1), true, JS_TAG_INT,
       -2147483648.0},
      {"0.5 + 0.5", Js_Add, Double(0.5), Double(0.5), false, JS_TAG_DOUBLE, 1.0},
      {"0.1 - 0.1", Js_Subtract, Double(0.1), Double(0.1), false, JS_TAG_INT, 0},
      {"-0 - 0", Js_Subtract, Js_Tagged(JS_TAG_NEG_ZERO), Js_Int(0), false, JS_TAG_NEG_ZERO, 0},
      {"-0 - 0.0", Js_Subtract, Js_Tagged(JS_TAG_NEG_ZERO), Double(0.0), false, JS_TAG_NEG_ZERO, 0},
      {"0 * -5", Js_Multiply, Js_Int(0), Js_Int(-5), false, JS_TAG_NEG_ZERO, 0},
      {"1 / -0", Js_Divide, Js_Int(1), Js_Tagged(JS_TAG_NEG_ZERO), false, JS_TAG_NEG_INFINITY, 0},
      {"7 / 2", Js_Divide, Js_Int(7), Js_Int(2), false, JS_TAG_DOUBLE, 3.5},
      {"7 / 2 (int)", Js_Divide, Js_Int(7), Js_Int(2), true, JS_TAG_INT, 3},
      {"6 / 3", Js_Divide, Js_Int(6), Js_Int(3), false, JS_TAG_INT, 2},
      {"1 / 0 (int)", Js_Divide, Js_Int(1), Js_Int(0), true, JS_TAG_NAN, 0},
      {"-2147483648 / -1", Js_Divide, Js_Int(INT32_MIN), Js_Int(-1), false, JS_TAG_DOUBLE,
       2147483648.0},
      // A zero remainder takes the sign of the dividend.
      {"-4 % 2", Js_Remainder, Js_Int(-4), Js_Int(2), false, JS_TAG_NEG_ZERO, 0},
      {"-1 % -1", Js_Remainder, Js_Int(-1), Js_Int(-1), false, JS_TAG_NEG_ZERO, 0},
      {"4 % -2", Js_Remainder, Js_Int(4), Js_Int(-2), false, JS_TAG_INT, 0},
      {"-7 % 3", Js_Remainder, Js_Int(-7), Js_Int(3), false, JS_TAG_INT, -1},
      {"7 % -3", Js_Remainder, Js_Int(7), Js_Int(-3), false, JS_TAG_INT, 1},
      {"-1.5 % 0.5", Js_Remainder, Double(-1.5), Double(0.5), false, JS_TAG_NEG_ZERO, 0},
      {"1.5 % -0.5", Js_Remainder, Double(1.5), Double(-0.5), false, JS_TAG_INT, 0},
      {"-5.5 % 2", Js_Remainder, Double(-5.5), Js_Int(2), false, JS_TAG_DOUBLE, -1.5},
      {"-1 % Infinity", Js_Remainder, Js_Int(-1), Js_Tagged(JS_TAG_POS_INFINITY), false, JS_TAG_INT,
       -1},
      {"5 % Infinity", Js_Remainder, Js_Int(5), Js_Tagged(JS_TAG_POS_INFINITY), false, JS_TAG_INT,
       5},
      {"Infinity % 5", Js_Remainder, Js_Tagged(JS_TAG_POS_INFINITY), Js_Int(5), false, JS_TAG_NAN,
       0},
      {"-0 % 5", Js_Remainder, Js_Tagged(JS_TAG_NEG_ZERO), Js_Int(5), false, JS_TAG_NEG_ZERO, 0},
      {"-2147483648 % -1", Js_Remainder, Js_Int(INT32_MIN), Js_Int(-1), false, JS_TAG_NEG_ZERO, 0},
      // Whole numbers beyond 32 bits: exact, a zero signed as the dividend.
      {"9e10 % 7", Js_Remainder, Double(9e10), Js_Int(7), false, JS_TAG_DOUBLE, 1},
      {"-9e10 % 3", Js_Remainder, Double(-9e10), Js_Int(3), false, JS_TAG_NEG_ZERO, 0},
      {"-9e10 % 7", Js_Remainder, Double(-9e10), Js_Int(7), false, JS_TAG_DOUBLE, -1},
      {"123456789012 % -4096", Js_Remainder, Double(123456789012.0), Double(-4096.0), false,
       JS_TAG_DOUBLE, 2580},
      {"-(2^53 - 1) % -1e15", Js_Remainder, Double(-9007199254740991.0), Double(-1e15), false,
       JS_TAG_DOUBLE, -7199254740991.0},
      {"(2^53 + 2) % 3", Js_Remainder, Double(9007199254740994.0), Js_Int(3), false, JS_TAG_DOUBLE,
       1},
      {"46341 * 46341", Js_Multiply, Js_Int(46341), Js_Int(46341), false, JS_TAG_DOUBLE,
       2147488281.0},
      {"1e308 * 10", Js_Multiply, Double(1e308), Js_Int(10), false, JS_TAG_POS_INFINITY, 0},
      {"-1e-300 * 1e-300", Js_Multiply, Double(-1e-300), Double(1e-300), false, JS_TAG_NEG_ZERO, 0},
      {"Infinity * 0", Js_Multiply, Js_Tagged(JS_TAG_POS_INFINITY), Js_Int(0), false, JS_TAG_NAN,
       0},
      {"0 / -5", Js_Divide, Js_Int(0), Js_Int(-5), false, JS_TAG_NEG_ZERO, 0},
  };
  for (const Case& c : cases) {
    c.op(&c.a, &c.b, c.integer_only ? &integer_only : &env, &out);
    EXPECT_EQ(out.tag, c.tag) << c.what;
    if (c.tag == JS_TAG_INT || c.tag == JS_TAG_DOUBLE) {
      EXPECT_EQ(DoubleOf(out), c.value) << c.what;
    }
  }
}

TEST_F(NumberTest, ShiftsAndComparisons) {
  ScriptEnvironment integer_only = env;
  integer_only.flags = JS_ENV_INTEGER_ONLY;
  JsValue out;
  JsValue minus_one = Js_Int(-1), zero = Js_Int(0), one = Js_Int(1);
  ASSERT_EQ(Js_BinaryOperator(&ctx, JSOP_URSH, &one, &zero, &out), 1);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  // -1 >>> 0 reads the bits as unsigned, giving 4294967295. That does not fit a signed 32-bit
  // integer, so the result is a double, unlike 1 >>> 0 above.
  Js_BinaryOperator(&ctx, JSOP_URSH, &minus_one, &zero, &out);
  EXPECT_EQ(out.tag, JS_TAG_DOUBLE);
  EXPECT_EQ(out.number, 4294967295.0);
  // Js_BinaryOperator takes its mode from the context, so the environment is swapped there and put
  // back afterwards for the remaining checks. In integer-only mode the same 32 bits stay an
  // integer and read as -1.
  ctx.environment = &integer_only;
  Js_BinaryOperator(&ctx, JSOP_URSH_ASSIGN, &minus_one, &zero, &out);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  EXPECT_EQ(out.word, -1);
  ctx.environment = &env;
  // 33 modulo 32 is 1, so the shift gives 1 << 1 = 2 and not 0.
  JsValue thirty_three = Js_Int(33);
  Js_BinaryOperator(&ctx, JSOP_LSH, &one, &thirty_three, &out);  // count modulo 32
  EXPECT_EQ(out.word, 2);

  JsValue ten = Str("10"), nine_text = Str("9"), nine = Js_Int(9);
  Js_BinaryOperator(&ctx, JSOP_LT, &ten, &nine_text, &out);
  EXPECT_EQ(out.word, 1);  // string comparison
  Js_BinaryOperator(&ctx, JSOP_LT, &ten, &nine, &out);
  EXPECT_EQ(out.word, 0);  // numeric
  JsValue nan = Js_Tagged(JS_TAG_NAN);
  // NaN is unordered, so all four comparisons are false; <= must not be computed as the negation
  // of >, which would make it true.
  for (int op : {JSOP_LT, JSOP_GT, JSOP_LE, JSOP_GE}) {
    Js_BinaryOperator(&ctx, op, &nan, &one, &out);
    EXPECT_EQ(out.word, 0) << op;
  }
  // The comparison underneath has a third outcome, undefined, for operands without an order. The
  // operators above turn it into false.
  Js_Compare(&ctx, &nan, &one, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_UNDEFINED);

  JsValue null_value = Js_Null(), undefined = Js_Undefined(), yes = Js_Bool(1), one_text = Str("1");
  // Null equals undefined under loose equality but does not convert to a number there, so null ==
  // 0 is false. Booleans and numeric strings do convert, so true == 1 and '1' == 1 hold.
  EXPECT_EQ(Js_LooseEquals(&null_value, &undefined, &env, nullptr), 1);
  EXPECT_EQ(Js_LooseEquals(&null_value, &zero, &env, nullptr), 0);
  EXPECT_EQ(Js_LooseEquals(&yes, &one, &env, nullptr), 1);
  EXPECT_EQ(Js_LooseEquals(&one_text, &one, &env, nullptr), 1);
  JsValue neg_zero = Js_Tagged(JS_TAG_NEG_ZERO);
  // Comparing tags is not enough for strict equality: 0 and -0 have different tags and are equal,
  // while two NaN values share a tag and are not.
  EXPECT_EQ(Js_StrictEquals(&zero, &neg_zero, nullptr), 1);
  EXPECT_EQ(Js_StrictEquals(&nan, &nan, nullptr), 0);
  JsValue global = Object(env.global), object_text = Str("[object Object]");
  EXPECT_EQ(Js_LooseEquals(&global, &object_text, &env, nullptr), 0);  // already primitive
  EXPECT_EQ(Js_StrictEquals(&global, &global, nullptr), 1);

  // `in` needs an object on its right side. With the integer 1 there the operator answers 0 and
  // leaves the context aborted, so this check comes after all the others that use the context.
  EXPECT_EQ(Js_BinaryOperator(&ctx, JSOP_IN, &one, &one, &out), 0);
  EXPECT_EQ(ctx.state, JS_STATE_ABORTED);
}

TEST_F(NumberTest, ConversionTables) {
  ScriptEnvironment integer_only = env;
  integer_only.flags = JS_ENV_INTEGER_ONLY;
  // Blanks around a number are ignored, but the whole rest must be numeric: "12px" is NaN and not
  // 12. An empty string converts to 0.
  JsValue twelve = Str(" \t12\n "), letters = Str("12px"), empty = Str(""), one_five = Str("1.5");
  JsValue out;
  Js_ToNumber(&twelve, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  EXPECT_EQ(out.word, 12);
  Js_ToNumber(&letters, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_NAN);
  Js_ToNumber(&empty, &env, &out);
  EXPECT_EQ(out.word, 0);
  // Integer-only mode drops the fraction as part of the conversion, so "1.5" becomes 1.
  Js_ToNumber(&one_five, &integer_only, &out);
  EXPECT_EQ(out.word, 1);
  JsValue undefined = Js_Undefined(), null_value = Js_Null(), global = Object(env.global);
  Js_ToNumber(&undefined, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_NAN);
  Js_ToNumber(&null_value, &env, &out);
  EXPECT_EQ(out.word, 0);
  Js_ToNumber(&global, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_NAN);

  // The conversion truncates toward zero and then wraps modulo 2^32 into the signed range.
  // 4294967301 leaves 5, 2147483648 becomes -2147483648, and -2147483649 + 4294967296 is
  // 2147483647. 1e300 is a multiple of 2^32 and gives 0, as do NaN and the infinity.
  struct Int32Case {
    JsValue value;
    int32_t expected;
  } int32_cases[] = {
      {Double(4294967296.0 + 5), 5},       {Double(-1.9), -1}, {Double(2147483648.0), INT32_MIN},
      {Double(-2147483649.0), 2147483647}, {Double(1e300), 0}, {Js_Tagged(JS_TAG_POS_INFINITY), 0},
      {Js_Tagged(JS_TAG_NAN), 0},          {Js_Int(-5), -5},
  };
  for (const Int32Case& c : int32_cases) EXPECT_EQ(Js_ToInt32(&c.value, &env), c.expected);
  // 65601 modulo 65536 is 65.
  JsValue big = Double(65536.0 + 65);
  EXPECT_EQ(Js_ToUint16(&big, &env), 65);

  Js_ToInteger(&one_five, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  EXPECT_EQ(out.word, 1);
  // ToInteger, unlike ToInt32, keeps an infinity as it is; NaN becomes 0 in both.
  JsValue nan = Js_Tagged(JS_TAG_NAN), inf = Js_Tagged(JS_TAG_NEG_INFINITY);
  Js_ToInteger(&nan, &env, &out);
  EXPECT_EQ(out.word, 0);
  Js_ToInteger(&inf, &env, &out);
  EXPECT_EQ(out.tag, JS_TAG_NEG_INFINITY);

  // 0x80000001 is 2147483649, too large for the signed integer form, so it becomes a double. In
  // integer-only mode the top bit is lost and 1 remains, which differs from >>> in that mode,
  // where -1 kept all its bits.
  Js_MakeUint32(&out, 0x80000001u, &env);
  EXPECT_EQ(out.tag, JS_TAG_DOUBLE);
  Js_MakeUint32(&out, 0x80000001u, &integer_only);
  EXPECT_EQ(out.word, 1);
  uint32_t index;
  // An index is accepted in integer or double form as long as it is whole and lies from 0 to
  // 4294967295, which is the value of `huge`. A fraction or a negative number is refused.
  JsValue three = Js_Int(3), half = Double(2.5), huge = Double(4294967295.0), minus = Js_Int(-1);
  EXPECT_EQ(Js_IsUint32(&three, &env, &index), 1);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(Js_IsUint32(&half, &env, &index), 0);
  EXPECT_EQ(Js_IsUint32(&huge, &env, &index), 1);
  EXPECT_EQ(index, 4294967295u);
  EXPECT_EQ(Js_IsUint32(&minus, &env, &index), 0);

  // The return value tells whether the number was in range, and `clamped` is written either way:
  // 2.5 truncates to 2 and answers 1, values out of range become the nearest limit and answer 0,
  // and NaN becomes 0 and answers 0.
  int32_t clamped;
  EXPECT_EQ(Js_NumberToInt32Clamped(&half, &clamped), 1);
  EXPECT_EQ(clamped, 2);
  JsValue pos_inf = Js_Tagged(JS_TAG_POS_INFINITY);
  EXPECT_EQ(Js_NumberToInt32Clamped(&pos_inf, &clamped), 0);
  EXPECT_EQ(clamped, INT32_MAX);
  JsValue very_negative = Double(-1e12);
  EXPECT_EQ(Js_NumberToInt32Clamped(&very_negative, &clamped), 0);
  EXPECT_EQ(clamped, INT32_MIN);
  EXPECT_EQ(Js_NumberToInt32Clamped(&nan, &clamped), 0);
  EXPECT_EQ(clamped, 0);
}

TEST_F(NumberTest, QueriesAndIndices) {
  JsValue minus_two = Js_Int(-2), seven = Js_Int(7), half = Double(-0.5),
          nan = Js_Tagged(JS_TAG_NAN);
  JsValue pos_inf = Js_Tagged(JS_TAG_POS_INFINITY), neg_inf = Js_Tagged(JS_TAG_NEG_INFINITY);
  JsValue neg_zero = Js_Tagged(JS_TAG_NEG_ZERO), big = Double(1e10);
  // A negative index counts back from the length, so -2 with length 5 gives 3, and results are
  // held within 0 to 5. The fraction is dropped first: -0.5 becomes 0 and does not count from the
  // end. NaN also gives 0.
  EXPECT_EQ(Js_ClampRelativeIndex(&minus_two, 5), 3);
  EXPECT_EQ(Js_ClampRelativeIndex(&seven, 5), 5);
  EXPECT_EQ(Js_ClampRelativeIndex(&half, 5), 0);
  EXPECT_EQ(Js_ClampRelativeIndex(&nan, 5), 0);
  EXPECT_EQ(Js_ClampRelativeIndex(&pos_inf, 5), 5);
  EXPECT_EQ(Js_ClampRelativeIndex(&neg_inf, 5), 0);
  // This variant does not count from the end, so the same -2 that gave 3 above is clamped to 0.
  EXPECT_EQ(Js_ClampIndex(&minus_two, 5), 0);
  EXPECT_EQ(Js_ClampIndex(&big, 5), 5);
  EXPECT_EQ(Js_ClampIndex(&pos_inf, 5), 5);

  EXPECT_EQ(Js_NumberIsPositive(&neg_zero), 0);
  EXPECT_EQ(Js_NumberIsPositive(&pos_inf), 1);
  EXPECT_EQ(Js_NumberIsPositive(&nan), 0);
  EXPECT_EQ(Js_NumberSign(&half, &env), -1);
  EXPECT_EQ(Js_NumberSign(&nan, &env), 0);
  EXPECT_EQ(Js_NumberIsIntegral(&big), 1);
  EXPECT_EQ(Js_NumberIsIntegral(&half), 0);
  EXPECT_EQ(Js_NumberIsOdd(&seven), 1);
  EXPECT_EQ(Js_NumberIsOdd(&big), 0);
  // Despite its name this holds -1. The magnitude class compares the absolute value with 1: -0.5
  // is below and gives -1, -1 is equal and gives 0, and the negative infinity is above and gives
  // 1.
  JsValue one = Js_Int(-1);
  EXPECT_EQ(Js_NumberMagnitudeClass(&half), -1);
  EXPECT_EQ(Js_NumberMagnitudeClass(&one), 0);
  EXPECT_EQ(Js_NumberMagnitudeClass(&neg_inf), 1);
  // An infinity comes back as 0.0, so a caller that cares about infinities has to look at the tag
  // before using the double.
  EXPECT_EQ(Js_NumberToDouble(&pos_inf), 0.0);
  EXPECT_EQ(Js_NumberToDouble(&half), -0.5);
  JsValue out;
  // Floor rounds toward negative infinity, so -0.5 becomes -1 where truncation would give 0.
  Js_FloorNumber(&half, &out);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  EXPECT_EQ(out.word, -1);

  // Divides `value` by 3 rounding down, adds the quotient to `accumulator` and leaves the
  // remainder in `value`. Here 10 + -3 is 7 and -7 - (-9) is 2, so the remainder is not negative
  // even for a negative value. Integer-only mode below must floor in the same way.
  JsValue accumulator = Js_Int(10), value = Js_Int(-7);
  Js_ModInteger(&accumulator, &value, 3, &env);
  EXPECT_EQ(accumulator.word, 7);  // floor(-7 / 3) = -3
  EXPECT_EQ(value.word, 2);
  ScriptEnvironment integer_only = env;
  integer_only.flags = JS_ENV_INTEGER_ONLY;
  accumulator = Js_Int(0);
  value = Js_Int(-7);
  Js_ModInteger(&accumulator, &value, 3, &integer_only);
  EXPECT_EQ(accumulator.word, -3);
  EXPECT_EQ(value.word, 2);
  // The tag passed in is a request. 3.9 is truncated to 3 as an integer, 3e10 does not fit and
  // becomes a double, a -0.0 asked for as a double comes back with the integer tag, and the tag 42
  // gives undefined.
  Js_MakeNumber(&out, JS_TAG_INT, 3.9);
  EXPECT_EQ(out.word, 3);
  Js_MakeNumber(&out, JS_TAG_INT, 3e10);
  EXPECT_EQ(out.tag, JS_TAG_DOUBLE);
  Js_MakeNumber(&out, JS_TAG_DOUBLE, -0.0);
  EXPECT_EQ(out.tag, JS_TAG_INT);
  Js_MakeNumber(&out, 42, 1.0);
  EXPECT_EQ(out.tag, JS_TAG_UNDEFINED);
}

TEST_F(NumberTest, PlusJoinsTexts) {
  JsValue a = Str("a"), one = Js_Int(1), half = Double(0.5), out;
  ASSERT_EQ(Js_Plus(&ctx, &a, &one, &out), 1);
  EXPECT_STREQ(Js_StringText(out.string), "a1");
  // For a string value `word` carries the length, here the two characters of "a1".
  EXPECT_EQ(out.word, 2);
  Js_ReleaseValue(&out);
  ASSERT_EQ(Js_Plus(&ctx, &half, &a, &out), 1);
  EXPECT_STREQ(Js_StringText(out.string), "0.5a");
  Js_ReleaseValue(&out);
  // The object is turned into a primitive before joining, so its text form becomes the left part
  // of the result.
  JsValue global = Object(env.global);
  Js_Plus(&ctx, &global, &a, &out);
  EXPECT_STREQ(Js_StringText(out.string), "[object Object]a");
  Js_ReleaseValue(&out);
  // With no string on either side, plus adds the numbers, and this result needs no release.
  Js_Plus(&ctx, &one, &half, &out);
  EXPECT_EQ(out.number, 1.5);
}

// The same table through script source, with the operands as a function's
// locals and literals in each shape the interpreter runs an operator
// together with the read of its operand (a local and a local, a local and
// an integer literal, a computed value and either, each also stored into a
// local): every cell as the operators themselves answer it.
class FusedOperatorTest : public ScriptSourceTest {
 protected:
  // Raises the script run limits ahead of the base SetUp, since the generated scripts go through
  // all pairs of operands in nested loops.
  void SetUp() override {
    scripts_.slice = 100000;
    scripts_.max_slices = 100000;
    ScriptSourceTest::SetUp();
  }
};

std::string ScriptLiteral(const OperandCase& c) {
  // The texts of the other kinds, such as -0, NaN or null, are already valid script and go in as
  // they are. Only strings need quotes, with a backslash before each quote or backslash inside.
  if (c.kind != 's') return c.text;
  std::string quoted = "'";
  for (const char* p = c.text; *p != 0; ++p) {
    if (*p == '\'' || *p == '\\') quoted += '\\';
    quoted += *p;
  }
  return quoted + "'";
}

// Runs every operator's row of the table (those with a compound form
// only, where `compound` is set) through functions of each shape, OP the
// operator and K the right operand's literal; answers the shapes checked.
int CheckOperatorShapes(ScriptRunner& scripts, const char* const* shapes, size_t shape_count,
                        bool compound) {
  // The generated script calls F[j](L[i], L[j]) for each pair and prints one token per line in the
  // letters of the table. It finds NaN by r !== r and negative zero by 1 / r < 0, since neither
  // shows up in a plain comparison. Numbers are compared as text here, so 'd' + r must match the
  // token character for character.
  const int count = static_cast<int>(sizeof kOperands / sizeof kOperands[0]);
  std::string operands = "[";
  for (int i = 0; i < count; ++i) operands += (i ? ", " : "") + ScriptLiteral(kOperands[i]);
  operands += "]";
  // Tokens made by global code, whose names are no function's locals.
  const std::string driver =
      "var out = [];"
      "for (var i = 0; i < L.length; i++) for (var j = 0; j < L.length; j++) {"
      " var r = F[j](L[i], L[j]);"
      " out.push(typeof r == 'boolean' ? (r ? 'T' : 'F') : typeof r == 'string' ? 's:' + r :"
      " r !== r ? 'N' : r === 1 / 0 ? 'I' : r === -1 / 0 ? 'J' : r === 0 && 1 / r < 0 ? 'Z' :"
      " 'd' + r); }"
      "out.join('\\n')";
  const char* const kCompound[] = {"+", "-", "*", "/", "%", "<<", ">>", ">>>", "&", "|", "^"};
  std::vector<const char*> ops;
  for (const OperatorRow& row : kRows) {
    // Unary rows are left out. An operator is compared only with the last one collected, so its
    // rows have to stand together in the table; otherwise it would be run twice and the count
    // returned to the caller would be wrong.
    if (row.left < 0 || (!ops.empty() && strcmp(ops.back(), row.op) == 0)) continue;
    if (compound && std::none_of(std::begin(kCompound), std::end(kCompound),
                                 [&row](const char* op) { return strcmp(op, row.op) == 0; })) {
      continue;
    }
    ops.push_back(row.op);
  }
  int checked = 0;
  for (const char* op : ops) {
    // Joins the operator's rows into the output the script should print. The script takes left
    // operands in the order of L, so the rows must list them in the order of kOperands as well.
    std::string expected;
    for (const OperatorRow& row : kRows) {
      if (row.left < 0 || strcmp(row.op, op) != 0) continue;
      const char* token = row.results;
      for (int i = 0; i < count; ++i) {
        const char* end = strchr(token, ' ');
        std::string t(token, end != nullptr ? static_cast<size_t>(end - token) : strlen(token));
        token = end != nullptr ? end + 1 : token + t.size();
        // The script prints a string result in full, so the index is replaced by its text: "s4"
        // becomes "s:" followed by kResultStrings[4].
        if (t[0] == 's') t = std::string("s:") + kResultStrings[atoi(t.c_str() + 1)];
        if (!expected.empty()) expected += '\n';
        expected += t;
      }
    }
    for (size_t k = 0; k < shape_count; ++k) {
      // One function per right operand, K its literal.
      std::string functions = "[";
      // A literal is fixed in the source, so each right operand needs its own function. Function j
      // has operand j in place of K and is also called with it as b, so shapes with a literal and
      // shapes with a local share one expected text.
      for (int j = 0; j < count; ++j) {
        std::string body = shapes[k];
        // Each shape must contain OP, because replace throws when find has no match. Only the
        // first OP and the first K are replaced; K is optional. With "+", "r OP= b" becomes "r +=
        // b".
        body.replace(body.find("OP"), 2, op);
        const size_t at = body.find('K');
        if (at != std::string::npos) body.replace(at, 1, ScriptLiteral(kOperands[j]));
        functions += (j ? ", " : "") + std::string("function (a, b) { ") + body + " }";
      }
      functions += "]";
      const std::string source = "var L = " + operands + "; var F = " + functions + ";" + driver;
      // One comparison covers the whole grid of operand pairs for this operator and shape, so
      // `checked` counts shapes and not cells.
      EXPECT_EQ(scripts.Run(source), expected) << op << " in " << shapes[k];
      ++checked;
    }
  }
  return checked;
}

TEST_F(FusedOperatorTest, OperatorsOnLocalsAndLiteralsAgreeWithReference) {
  // `a` and `b` are read as locals, whereas [a][0] makes the left side a computed value. Shapes
  // that first set r to 's' store the result over a string already in the slot.
  const char* const shapes[] = {
      "return a OP b;",
      "return [a][0] OP b;",
      "var r = a OP b; return r;",
      "var r = 's'; r = [a][0] OP b; return r;",
      "return a OP K;",
      "return [a][0] OP K;",
      "var r = a OP K; return r;",
      "var r = 's'; r = [a][0] OP K; return r;",
  };
  // 19 binary operators in 8 shapes make 152 runs; a missing operator changes the count and fails
  // the test even if each run passed.
  EXPECT_EQ(CheckOperatorShapes(scripts_, shapes, std::size(shapes), false), 19 * 8);
}

// The compound assignments to a local give every cell of their operator's
// row, the right side a local, a literal or a computed value, and the
// assignment's value read as well as the local's.
TEST_F(FusedOperatorTest, CompoundAssignmentsAgreeWithReference) {
  // Three shapes read the local after the assignment, and the last two read the value of the
  // assignment itself through s. The last one does so inside a loop of one turn.
  const char* const shapes[] = {
      "var r = a; r OP= b; return r;",
      "var r = a; r OP= K; return r;",
      "var r = a; r OP= [b][0]; return r;",
      "var r = a, s = (r OP= b); return s;",
      "var r = [a][0], s = 0; for (var i = 0; i < 1; i++) s = (r OP= K); return s;",
  };
  // The 11 operators that have a compound form, in 5 shapes, make 55 runs.
  EXPECT_EQ(CheckOperatorShapes(scripts_, shapes, std::size(shapes), true), 11 * 5);
}

// Operands that are no numbers, and what runs between the two operands of
// one operator, leave the operator's general path in charge: conversions
// in their order, getters, overflow into doubles, -0, element reads that
// miss the dense elements.
TEST_F(FusedOperatorTest, EdgesLeaveTheGeneralPath) {
  // Each case is a script and the text of its final value. In the first, the log 5353 shows that
  // both the subtraction and the comparison convert left before right. In the second, y is 1 + 10
  // = 11, and then x is 2 * 10 + 3 - 30 = -7: the last g() has returned 3 before the conversion of
  // o multiplies k to 30. Reading o early would change both numbers.
  const char* const cases[][2] = {
      {"var log = ''; function v(n) { return {valueOf: function () { log += n; return n; }}; }"
       " function f(a, b) { var c = a - b, d = a < b; return c + ',' + d; } f(v(5), v(3)) + log",
       "2,false5353"},
      {"var k = 0; function g() { k++; return k; }"
       " var o = {valueOf: function () { k = k * 10; return k; }};"
       " function f(o) { var x = 10; var y = g() + x; x = g() * x + g() - o; return y + ',' + x; }"
       " f(o) + ',' + k",
       "11,-7,30"},
      {"function f(a) { var x = a + 1, y = a * 2, z = a << 1, w = a >>> 0; return [x, y, z, w]; }"
       " f(2147483647).join() + ';' + f(-2147483648).join()",
       "2147483648,4294967294,-2,2147483647;-2147483647,-4294967296,0,2147483648"},
      {"function f(a, b) { var x = a * b, y = a % b, z = a / b; return [1 / x, 1 / y, z]; }"
       " f(0, -5).join() + ';' + f(-4, 2).join() + ';' + f(7, 2).join()",
       "-Infinity,Infinity,0;-0.125,-Infinity,-2;0.07142857142857142,1,3.5"},
      {"function f(a) { var x = a & 0xffff, y = a | 0, z = a ^ -1; return [x, y, z]; }"
       " f(4294967295.5).join() + ';' + f(NaN).join() + ';' + f('12').join()",
       "65535,-1,0;0,0,-1;12,12,-13"},
      {"function f(a, i) { var x = a[i], y = a[1], z = a[i] + 1; return [x, y, z].join(); }"
       " Array.prototype[3] = 'p'; var h = [1, , 3]; var s = f(h, 3) + ';' + f(h, -1) + ';' +"
       " f('abc', 0) + ';' + f({1: 'o'}, 1); delete Array.prototype[3]; s",
       "p,,p1;,,NaN;a,b,a1;o,o,o1"},
      {"function f(s, n) { var x = s + n, y = n + s, z = s < n; return [x, y, z].join(); }"
       " f('9', 10) + ';' + f('b', 'a')",
       "910,109,true;ba,ab,false"},
      // Loops of fused operators still end by the step limit's backward
      // jumps and give back what their slots held.
      {"function f(n) { var s = 'x', t = 0; for (var i = 0; i < n; i = i + 1) { t = t + i & 0xff;"
       " s = i; } return t + ',' + s; } f(1000)",
       "44,999"},
  };
  // The last case relies on + binding tighter than &, so t stays (t + i) & 0xff throughout. The
  // numbers 0 to 999 add up to 499500, which leaves 44 modulo 256.
  Check(cases, std::size(cases));
}

// A fused read whose operands its form cannot answer again and again reads
// plainly from then on, and numbers after that still get their answers; a
// product of integers is -0 only with a negative operand, and a sum,
// difference or product past the integers is its double; a call that has
// made its activation reads its fused locals there.
TEST_F(FusedOperatorTest, MissedFormsZeroProductsAndResultsPastIntegers) {
  // The first case gives f and g strings for a hundred turns and only then numbers. Its length of
  // 390 is 100 digits from the comparison, 100 letters x and 190 digits of i.
  const char* const cases[][2] = {
      {"function f(a, b) { return a < b; } function g(a, b) { var x = a + b; return x; }"
       " var s = ''; for (var i = 0; i < 100; i++) s += (f('a', 'b') ? 1 : 0) + g('x', i);"
       " s.length + ';' + f(1, 2) + f(3, 2) + f(2.5, 2) + ';' + g(1, 2) + ',' +"
       " g(2147483647, 1) + ',' + g('a', 1)",
       "390;truefalsefalse;3,2147483648,a1"},
      {"function f(a, b) { var x = a * b; return 1 / x; }"
       " function k(a) { var x = a * 0, y = a * -1; return [1 / x, 1 / y].join(); }"
       " [f(0, 5), f(5, 0), f(0, 0), f(0, -5), f(-5, 0), f(-0, 5), f(-3, 2)].join() + ';' +"
       " k(-3) + ';' + k(0) + ';' + k(4)",
       "Infinity,Infinity,Infinity,-Infinity,-Infinity,-Infinity,-0.16666666666666666;"
       "-Infinity,0.3333333333333333;Infinity,-Infinity;Infinity,-0.25"},
      {"function f(a, b) { var x = a * b, y = a + b, z = a - b; return [x, y, z].join(); }"
       " function k(a) { var x = a * 65536, y = a + 2147483647, z = a - 2147483647;"
       " return [x, y, z].join(); }"
       " f(65536, 65536) + ';' + f(2147483647, 2147483647) + ';' + f(-2147483648, 1) + ';' +"
       " f(2147483647, -2147483648) + ';' + k(65536) + ';' + k(-3)",
       "4294967296,131072,0;4611686014132420600,4294967294,0;-2147483648,-2147483647,-2147483649;"
       "-4611686016279904000,-1,4294967295;4294967296,2147549183,-2147418111;"
       "-196608,2147483644,-2147483650"},
      {"function f(a, b) { var s = 0; for (var i = 0; i < 3; i++) {"
       " if (i == 1) f['argu' + 'ments']; s = s + a * i; } return s + b; }"
       " function g(a, b) { var x = g['argu' + 'ments']; return a * b + x.length; }"
       " f(2, 1) + ',' + g(6, 7)",
       "7,44"},
  };
  // In the last case the arguments object is fetched by a computed property name while the call is
  // running. In f this happens in the second turn, and s must go on from its earlier value: 0 + 2
  // + 4, plus b, is 7.
  Check(cases, std::size(cases));
}

// A compound assignment to a local reads the local before its right side
// runs and stores into its slot: every operator with integers, doubles,
// -0 and results past the integers; conversions in their order and strings
// appended; its value read inside an expression; and a call that makes its
// activation while the right side runs (or before a later turn of a loop)
// keeps the value read first and stores into the activation.
TEST_F(FusedOperatorTest, CompoundAssignmentsToLocals) {
  // The last case changes a parameter through the arguments object while the right side runs. In
  // g(1), a is read as 1 before set stores 100 into it, so the result is 1 + 1 = 2. In k(2), t is
  // 2 * 3 = 6 while a already reads 9. In m(5), a is replaced by i in each turn before it is
  // added, giving 1 + 2 + 3 = 6.
  const char* const cases[][2] = {
      {"(function (a, b) { var t = a; t += b; var u = a; u -= b; var m = a; m *= b;"
       " var d = a; d /= b; var q = a; q %= b; var l = a; l <<= b; var s = a; s >>= b;"
       " var z = a; z >>>= b; var n = a; n &= b; var o = a; o |= b; var x = a; x ^= b;"
       " return [t, u, m, d, q, l, s, z, n, o, x].join(); })(-7, 2)",
       "-5,-9,-14,-3.5,-1,-28,-2,1073741822,0,-5,-5"},
      {"(function (a, b) { var t = a; t += b; var u = a; u -= b; var m = a; m *= b;"
       " var d = a; d /= b; var q = a; q %= b; return [t, u, m, d, q, 1 / m].join(); })(2.5, -0.5)",
       "2,3,-1.25,-5,0,-0.8"},
      {"(function () { var t = 2147483647, u = -2147483648, m = 65536, z = 0, w = -4, d = 1,"
       " e = -1; t += 1; u -= 1; m *= 65536; z *= -1; w %= 2; d /= 0; e %= 0;"
       " return [t, u, m, 1 / z, 1 / w, d, e].join(); })()",
       "2147483648,-2147483649,4294967296,-Infinity,-Infinity,Infinity,NaN"},
      {"(function () { var log = '';"
       " function v(n) { return {valueOf: function () { log += n; return n; }}; }"
       " var t = v(5); t -= v(3); var s = 'a'; s += v(1); s += 2; s += null;"
       " return [t, s, log].join(); })()",
       "2,a12null,531"},
      {"(function () { var t; t += 1; var u = null; u += 1; var b = true; b *= 3; var s = '6';"
       " s /= '2'; return [t, u, b, s].join(); })()",
       "NaN,1,3,3"},
      {"(function (a) { var t = 5, x = (t += 2); a += 1;"
       " return [t, x, a + (a -= 3), a].join(); })(4)",
       "7,7,7,2"},
      {"(function (s) { var t = 0, u = ''; for (var i = s.length - 1; i >= 0; i--) {"
       " t += s.charCodeAt(i); u += s.charAt(i); }"
       " return [t, u.length, u.charCodeAt(0), u.substring(1)].join(); })('abc\\u00e9')",
       "527,4,233,cba"},
      {"function set(x, v) { x[0] = v; return 1; }"
       " function g(a) { a += set(g['argu' + 'ments'], 100); return a; }"
       " function k(a) { var t = a; t *= set(k['argu' + 'ments'], 9) + 2; return [t, a].join(); }"
       " function m(a) { var t = 0; for (var i = 0; i < 3; i++)"
       " t += set(m['argu' + 'ments'], i) + a; return t; }"
       " function n(a) { var t = 'x'; for (var i = 0; i < 3; i++)"
       " t += set(n['argu' + 'ments'], i) + a; return t; }"
       " [g(1), k(2), m(5), n(5)].join()",
       "2,6,9,6,x123"},
  };
  // The same order shows in a + (a -= 3), where a is 5: the left read gives 5, the assignment
  // gives 2, and the sum is 7 with a left at 2.
  Check(cases, std::size(cases));
}

}  // namespace
