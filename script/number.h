// Script numbers: the six number forms of a value (NaN, +Infinity,
// -Infinity, double, 32-bit integer, negative zero), the conversions to
// number and to integers, and the operators on primitive operands.
//
// Does not: convert objects (the interpreter has already turned object
// operands into primitives), or format numbers (numtext.h).
//
// Every operator has a 32-bit integer path and falls back to doubles only
// when a result leaves the integer range or is not integral. Environment flag
// 1 (JS_ENV_INTEGER_ONLY) makes arithmetic wrap and divide as integers.
// `environment` may be 0 for the full profile.
#pragma once

#include <cmath>
#include <cstdint>

#include "script/opcodes.h"
#include "script/value.h"

// Normalises a result: beyond the finite range an infinity, 0.0 of either
// sign the integer 0, anything else a double (integral or not). Form requests
// JS_TAG_INT truncate doubles in the 32-bit range; 0, 1, 2 and 5 make those
// constants; other forms give undefined.
void Js_MakeNumber(JsValue* out, uint32_t form, double d);
// The integral-to-integer normalisation of the number scanners: an integral
// double in the 32-bit range becomes an integer (0 stays +0).
void Js_MakeNormalNumber(JsValue* out, double d);

void Js_ToNumber(const JsValue* value, const ScriptEnvironment* environment, JsValue* out);
void Js_ToInteger(const JsValue* value, const ScriptEnvironment* environment, JsValue* out);
int32_t Js_ToInt32(const JsValue* value, const ScriptEnvironment* environment);
int32_t Js_ToInt32Alias(const JsValue* value, const ScriptEnvironment* environment);
uint16_t Js_ToUint16(const JsValue* value, const ScriptEnvironment* environment);
void Js_MakeUint32(JsValue* out, uint32_t n, const ScriptEnvironment* environment);
// ToUint32 into *out; answers 1 when it equals the value (an array index).
int Js_IsUint32(const JsValue* value, const ScriptEnvironment* environment, uint32_t* out);
int Js_NumberToInt32Clamped(const JsValue* value, int32_t* out);
int32_t Js_ClampRelativeIndex(const JsValue* value, int32_t length);
int32_t Js_ClampIndex(const JsValue* value, int32_t length);

double Js_NumberToDouble(const JsValue* value);  // finite forms; 0.0 otherwise
int Js_NumberIsPositive(const JsValue* value);
int Js_NumberSign(const JsValue* value, const ScriptEnvironment* environment);
int Js_NumberIsIntegral(const JsValue* value);
int Js_NumberIsOdd(const JsValue* value);
int Js_NumberMagnitudeClass(const JsValue* value);  // -1 below 1, 0 at 1, 1 above
void Js_FloorNumber(const JsValue* value, JsValue* out);
// Floor division by an integer divisor: adds floor(value / divisor) to the
// accumulator and leaves the non-negative remainder in value.
void Js_ModInteger(JsValue* accumulator, JsValue* value, int32_t divisor,
                   const ScriptEnvironment* environment);

// Arithmetic on numbers (operands go through ToNumber first).
void Js_Add(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment, JsValue* out);
void Js_Subtract(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                 JsValue* out);
void Js_Multiply(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                 JsValue* out);
void Js_Divide(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
               JsValue* out);
void Js_Remainder(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                  JsValue* out);
// "+": string concatenation when either side is a tag-9 string, else Js_Add.
// Answers 1, or 0 after aborting the script for lack of memory.
int Js_Plus(ScriptContext* context, const JsValue* a, const JsValue* b, JsValue* out);

// Equality: answers the boolean and stores it as a value in out when given.
int Js_StrictEquals(const JsValue* a, const JsValue* b, JsValue* out);
int Js_LooseEquals(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                   JsValue* out);
// a < b: out is true, false, or undefined when a NaN took part.
void Js_Compare(ScriptContext* context, const JsValue* a, const JsValue* b,
                const ScriptEnvironment* environment, JsValue* out);

// Dispatches a two-operand operator by its JSOP_ code (a compound
// assignment runs its operator); another opcode aborts the script.
// Answers 1, or 0 when the script was aborted.
int Js_BinaryOperator(ScriptContext* context, int opcode, const JsValue* a, const JsValue* b,
                      JsValue* out);
// An arithmetic or relational operator (its JSOP_ code) on a double and a
// double or an integer, answered in line as the operations above answer
// it: a zero result of "+" and "-" is the integer 0, of "*" and "/" a zero
// of the operands' sign; anything not finite is normalised by
// Js_MakeNumber; "<=" and ">=" are the negated "<" the other way round.
// False where those operations decide (other operands or operators, a zero
// in a division).
[[gnu::always_inline]] inline bool Js_DoubleOperands(int op, const JsValue* left,
                                                     const JsValue* right, JsValue* out) {
  const uint32_t l = left->tag, r = right->tag;
  if ((l != JS_TAG_DOUBLE && l != JS_TAG_INT) || (r != JS_TAG_DOUBLE && r != JS_TAG_INT) ||
      (l == JS_TAG_INT && r == JS_TAG_INT)) {
    return false;
  }
  const double a = l == JS_TAG_DOUBLE ? left->number : left->word;
  const double b = r == JS_TAG_DOUBLE ? right->number : right->word;
  double d;
  switch (op) {
    case JSOP_ADD: d = a + b; break;
    case JSOP_SUB: d = a - b; break;
    case JSOP_MUL: d = a * b; break;
    case JSOP_DIV:
      if (a == 0 || b == 0) return false;
      d = a / b;
      break;
    case JSOP_LT: *out = Js_Bool(a < b); return true;
    case JSOP_GT: *out = Js_Bool(b < a); return true;
    case JSOP_LE: *out = Js_Bool(!(b < a)); return true;
    case JSOP_GE: *out = Js_Bool(!(a < b)); return true;
    default: return false;
  }
  if (d != 0 && std::isfinite(d)) {
    *out = Js_Tagged(JS_TAG_DOUBLE);
    out->number = d;
  } else if (d == 0 && (op == JSOP_MUL || op == JSOP_DIV)) {
    *out = std::signbit(a) != std::signbit(b) ? Js_Tagged(JS_TAG_NEG_ZERO) : Js_Int(0);
  } else {
    Js_MakeNumber(out, JS_TAG_DOUBLE, d);
  }
  return true;
}

// Unary "+", "-", "~", "!" and void; answers 0 for another opcode.
int Js_UnaryOperator(int opcode, const JsValue* value, const ScriptEnvironment* environment,
                     JsValue* out);
