// Number forms, conversions to number and the operators on primitives.
#include "script/number.h"

#include <cfloat>
#include <cmath>

#include "base/bytes.h"
#include "script/jsstring.h"
#include "script/numtext.h"
#include "script/runtime.h"

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo31 = 2147483648.0;

bool IntegerOnly(const ScriptEnvironment* environment) {
  return (Js_EnvironmentFlags(environment) & JS_ENV_INTEGER_ONLY) != 0;
}

// The exact double of any number form.
double AsDouble(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_NAN:
      return NAN;
    case JS_TAG_POS_INFINITY:
      return INFINITY;
    case JS_TAG_NEG_INFINITY:
      return -INFINITY;
    case JS_TAG_DOUBLE:
      return v->number;
    case JS_TAG_INT:
      return v->word;
    default:
      return -0.0;
  }
}

void SetDouble(JsValue* out, double d) {
  out->tag = JS_TAG_DOUBLE;
  out->word = 0;
  out->number = d;
}

// A zero of the sign of `negative`: negative zero or the integer 0.
void SetZero(JsValue* out, bool negative) {
  *out = negative ? Js_Tagged(JS_TAG_NEG_ZERO) : Js_Int(0);
}

void SetInfinity(JsValue* out, bool negative) {
  *out = Js_Tagged(negative ? JS_TAG_NEG_INFINITY : JS_TAG_POS_INFINITY);
}

// A number counts as zero for multiplication, division and remainder.
bool IsZero(const JsValue* v) {
  return (v->tag == JS_TAG_INT && v->word == 0) || v->tag == JS_TAG_NEG_ZERO ||
         (v->tag == JS_TAG_DOUBLE && v->number == 0.0);
}

// The sign of a number form, with negative zero negative.
bool IsNegative(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_NEG_ZERO:
      return true;
    case JS_TAG_DOUBLE:
      return std::signbit(v->number);
    case JS_TAG_INT:
      return v->word < 0;
    default:
      return false;
  }
}

bool IsInfinity(const JsValue* v) {
  return v->tag == JS_TAG_POS_INFINITY || v->tag == JS_TAG_NEG_INFINITY;
}

// Integer operands: integers and negative zero (as 0).
int32_t IntOf(const JsValue* v) {
  return v->tag == JS_TAG_INT ? v->word : 0;
}

uint32_t MinTag(const JsValue* a, const JsValue* b) {
  return a->tag < b->tag ? a->tag : b->tag;
}

// A double result normalised; a zero takes the given sign.
void SetSignedResult(JsValue* out, double d, bool negative_zero) {
  if (d == 0) {
    SetZero(out, negative_zero);
  } else {
    Js_MakeNumber(out, JS_TAG_DOUBLE, d);
  }
}

// An exact integer result: an integer when it fits (or wrapped under the
// integer-only profile), else a double.
void SetIntegerResult(JsValue* out, int64_t n, const ScriptEnvironment* environment) {
  if (n == static_cast<int32_t>(n) || IntegerOnly(environment)) {
    *out = Js_Int(static_cast<int32_t>(static_cast<uint32_t>(n)));
  } else {
    SetDouble(out, static_cast<double>(n));
  }
}

void ToNumbers(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment, JsValue* x,
               JsValue* y) {
  Js_ToNumber(a, environment, x);
  Js_ToNumber(b, environment, y);
}

uint32_t ToUint32Bits(const JsValue* v, const ScriptEnvironment* environment) {
  return static_cast<uint32_t>(Js_ToInt32(v, environment));
}

}  // namespace

void Js_MakeNumber(JsValue* out, uint32_t form, double d) {
  switch (form) {
    case JS_TAG_INT:
      if (d >= -kTwo31 && d <= kTwo31 - 1) {
        *out = Js_Int(static_cast<int32_t>(d));
        return;
      }
      [[fallthrough]];
    case JS_TAG_DOUBLE:
      if (std::isnan(d)) {
        *out = Js_Tagged(JS_TAG_NAN);
      } else if (d > DBL_MAX) {
        SetInfinity(out, false);
      } else if (d < -DBL_MAX) {
        SetInfinity(out, true);
      } else if (d == 0) {
        *out = Js_Int(0);
      } else {
        SetDouble(out, d);
      }
      return;
    case JS_TAG_NAN:
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_NEG_ZERO:
      *out = Js_Tagged(form);
      return;
    default:
      *out = Js_Undefined();
  }
}

void Js_MakeNormalNumber(JsValue* out, double d) {
  if (d == 0) {
    *out = Js_Int(0);
  } else if (d >= -kTwo31 && d <= kTwo31 - 1 && d == std::floor(d)) {
    *out = Js_Int(static_cast<int32_t>(d));
  } else {
    Js_MakeNumber(out, JS_TAG_DOUBLE, d);
  }
}

// Conversions.

void Js_ToNumber(const JsValue* value, const ScriptEnvironment* environment, JsValue* out) {
  if (Js_IsNumber(value)) {
    *out = *value;
    return;
  }
  switch (value->tag) {
    case JS_TAG_NULL:
      *out = Js_Int(0);
      return;
    case JS_TAG_BOOLEAN:
      *out = Js_Int(value->word != 0);
      return;
    case JS_TAG_STRING:
    case JS_TAG_STRING_VIEW: {
      const char* text = Js_StringText(value->string);
      int32_t length = Js_StringLength(value->string);
      // Trailing spaces and controls go, but not a NUL: "1\0" is no number.
      while (length > 0 && text[length - 1] != 0 &&
             (static_cast<unsigned char>(text[length - 1]) <= 0x20 || text[length - 1] == 0x7F)) {
        --length;
      }
      int32_t remaining = 0;
      Js_TextToNumber(text, length, environment, nullptr, &remaining, out);
      if (remaining > 0) *out = Js_Tagged(JS_TAG_NAN);
      return;
    }
    default:  // undefined, objects and internal kinds
      *out = Js_Tagged(JS_TAG_NAN);
  }
}

void Js_ToInteger(const JsValue* value, const ScriptEnvironment* environment, JsValue* out) {
  Js_ToNumber(value, environment, out);
  if (out->tag == JS_TAG_NAN) {
    *out = Js_Int(0);
  } else if (out->tag == JS_TAG_DOUBLE) {
    Js_MakeNormalNumber(out, Js_IntegerPart(out->number));
  }
}

int32_t Js_ToInt32(const JsValue* value, const ScriptEnvironment* environment) {
  JsValue n;
  Js_ToNumber(value, environment, &n);
  if (n.tag == JS_TAG_INT) return n.word;
  if (n.tag != JS_TAG_DOUBLE) return 0;  // NaN, the infinities, negative zero
  double d = std::fmod(Js_IntegerPart(n.number), kTwo32);
  if (d < 0) d += kTwo32;
  return static_cast<int32_t>(static_cast<uint32_t>(d));
}

int32_t Js_ToInt32Alias(const JsValue* value, const ScriptEnvironment* environment) {
  return Js_ToInt32(value, environment);
}

uint16_t Js_ToUint16(const JsValue* value, const ScriptEnvironment* environment) {
  return static_cast<uint16_t>(Js_ToInt32(value, environment));
}

void Js_MakeUint32(JsValue* out, uint32_t n, const ScriptEnvironment* environment) {
  if (n < 0x80000000u) {
    *out = Js_Int(static_cast<int32_t>(n));
  } else if (IntegerOnly(environment)) {
    *out = Js_Int(static_cast<int32_t>(n & 0x7FFFFFFFu));
  } else {
    SetDouble(out, static_cast<double>(n));
  }
}

int Js_IsUint32(const JsValue* value, const ScriptEnvironment* environment, uint32_t* out) {
  if (value->tag == JS_TAG_INT) {  // indexes and lengths nearly always are
    *out = static_cast<uint32_t>(value->word);
    return value->word >= 0;
  }
  JsValue n;
  Js_ToNumber(value, environment, &n);
  *out = ToUint32Bits(&n, environment);
  switch (n.tag) {
    case JS_TAG_INT:
      return n.word >= 0;
    case JS_TAG_NEG_ZERO:
      return 1;
    case JS_TAG_DOUBLE:
      return n.number == static_cast<double>(*out);
    default:
      return 0;
  }
}

int Js_NumberToInt32Clamped(const JsValue* value, int32_t* out) {
  switch (value->tag) {
    case JS_TAG_INT:
      *out = value->word;
      return 1;
    case JS_TAG_NEG_ZERO:
      *out = 0;
      return 1;
    case JS_TAG_DOUBLE:
      if (value->number >= -kTwo31 && value->number < kTwo31) {
        *out = static_cast<int32_t>(value->number);
        return 1;
      }
      *out = value->number > 0 ? INT32_MAX : INT32_MIN;
      return 0;
    case JS_TAG_POS_INFINITY:
      *out = INT32_MAX;
      return 0;
    case JS_TAG_NEG_INFINITY:
      *out = INT32_MIN;
      return 0;
    default:
      *out = 0;
      return 0;
  }
}

int32_t Js_ClampRelativeIndex(const JsValue* value, int32_t length) {
  if (value->tag == JS_TAG_POS_INFINITY) return length;
  double d = AsDouble(value);
  if (std::isnan(d) || value->tag == JS_TAG_NEG_INFINITY) return 0;
  d = Js_IntegerPart(d);
  if (d < 0) d += length;
  if (d < 0) return 0;
  return d > length ? length : static_cast<int32_t>(d);
}

int32_t Js_ClampIndex(const JsValue* value, int32_t length) {
  if (value->tag == JS_TAG_POS_INFINITY) return length;
  double d = AsDouble(value);
  if (std::isnan(d) || d < 0) return 0;
  d = Js_IntegerPart(d);
  return d > length ? length : static_cast<int32_t>(d);
}

double Js_NumberToDouble(const JsValue* value) {
  return IsInfinity(value) || value->tag == JS_TAG_NAN ? 0.0 : AsDouble(value);
}

int Js_NumberIsPositive(const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_POS_INFINITY:
      return 1;
    case JS_TAG_DOUBLE:
      return value->number >= 0;
    case JS_TAG_INT:
      return value->word >= 0;
    default:
      return 0;
  }
}

int Js_NumberSign(const JsValue* value, const ScriptEnvironment* environment) {
  JsValue n;
  Js_ToNumber(value, environment, &n);
  double d = AsDouble(&n);
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int Js_NumberIsIntegral(const JsValue* value) {
  if (value->tag == JS_TAG_INT || value->tag == JS_TAG_NEG_ZERO) return 1;
  return value->tag == JS_TAG_DOUBLE && value->number == std::floor(value->number);
}

int Js_NumberIsOdd(const JsValue* value) {
  if (value->tag == JS_TAG_INT) return (value->word & 1) != 0;
  return value->tag == JS_TAG_DOUBLE && std::fabs(std::fmod(value->number, 2.0)) == 1.0;
}

int Js_NumberMagnitudeClass(const JsValue* value) {
  if (IsInfinity(value)) return 1;
  if (!Js_IsNumber(value) || value->tag == JS_TAG_NAN) return -1;
  double m = std::fabs(AsDouble(value));
  return m < 1 ? -1 : m == 1 ? 0 : 1;
}

void Js_FloorNumber(const JsValue* value, JsValue* out) {
  if (value->tag == JS_TAG_DOUBLE) {
    Js_MakeNormalNumber(out, std::floor(value->number));
  } else {
    *out = *value;
  }
}

void Js_ModInteger(JsValue* accumulator, JsValue* value, int32_t divisor,
                   const ScriptEnvironment* environment) {
  if (divisor == 0) return;
  if (IntegerOnly(environment)) {
    int64_t v = IntOf(value);
    int64_t q = v / divisor;
    if ((v % divisor != 0) && ((v < 0) != (divisor < 0))) --q;
    int64_t sum = IntOf(accumulator) + q;
    *accumulator = Js_Int(static_cast<int32_t>(static_cast<uint32_t>(sum)));
    *value = Js_Int(static_cast<int32_t>(v - q * divisor));
    return;
  }
  double v = AsDouble(value);
  if (!std::isfinite(v)) return;
  double q = std::floor(v / divisor);
  double r = v - q * divisor;
  if (divisor > 0 && r < 0) {  // rounding at the edge of the double range
    r += divisor;
    q -= 1;
  }
  Js_MakeNormalNumber(accumulator, AsDouble(accumulator) + q);
  Js_MakeNormalNumber(value, r);
}

// Arithmetic.

void Js_Add(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
            JsValue* out) {
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  switch (MinTag(&x, &y)) {
    case JS_TAG_NAN:
      *out = Js_Tagged(JS_TAG_NAN);
      return;
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
      if (IsInfinity(&x) && IsInfinity(&y) && x.tag != y.tag) {
        *out = Js_Tagged(JS_TAG_NAN);
      } else {
        *out = IsInfinity(&x) ? x : y;
      }
      return;
    case JS_TAG_DOUBLE:
      Js_MakeNumber(out, JS_TAG_DOUBLE, AsDouble(&x) + AsDouble(&y));
      return;
    default: {
      if (x.tag == JS_TAG_NEG_ZERO && y.tag == JS_TAG_NEG_ZERO) {
        *out = x;
        return;
      }
      SetIntegerResult(out, int64_t{IntOf(&x)} + IntOf(&y), environment);
    }
  }
}

void Js_Subtract(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                 JsValue* out) {
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  switch (MinTag(&x, &y)) {
    case JS_TAG_NAN:
      *out = Js_Tagged(JS_TAG_NAN);
      return;
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
      if (IsInfinity(&x) && IsInfinity(&y)) {
        if (x.tag == y.tag) {
          *out = Js_Tagged(JS_TAG_NAN);
        } else {
          *out = x;
        }
      } else if (IsInfinity(&x)) {
        *out = x;
      } else {
        SetInfinity(out, y.tag == JS_TAG_POS_INFINITY);
      }
      return;
    case JS_TAG_DOUBLE:
      if (x.tag == JS_TAG_NEG_ZERO && IsZero(&y) && !IsNegative(&y)) {
        *out = x;  // -0 - 0.0
      } else {
        Js_MakeNumber(out, JS_TAG_DOUBLE, AsDouble(&x) - AsDouble(&y));
      }
      return;
    default: {
      if (x.tag == JS_TAG_NEG_ZERO && y.tag == JS_TAG_INT && y.word == 0) {
        *out = x;  // -0 - 0
        return;
      }
      SetIntegerResult(out, int64_t{IntOf(&x)} - IntOf(&y), environment);
    }
  }
}

void Js_Multiply(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                 JsValue* out) {
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  bool negative = IsNegative(&x) != IsNegative(&y);
  switch (MinTag(&x, &y)) {
    case JS_TAG_NAN:
      *out = Js_Tagged(JS_TAG_NAN);
      return;
    case JS_TAG_POS_INFINITY:
    case JS_TAG_NEG_INFINITY:
      if (IsZero(&x) || IsZero(&y)) {
        *out = Js_Tagged(JS_TAG_NAN);
      } else {
        SetInfinity(out, negative);
      }
      return;
    case JS_TAG_DOUBLE:
      SetSignedResult(out, AsDouble(&x) * AsDouble(&y), negative);
      return;
    default: {
      int64_t product = int64_t{IntOf(&x)} * IntOf(&y);
      if (product == 0) {
        SetZero(out, negative);
      } else {
        SetIntegerResult(out, product, environment);
      }
    }
  }
}

void Js_Divide(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
               JsValue* out) {
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  bool negative = IsNegative(&x) != IsNegative(&y);
  if (x.tag == JS_TAG_NAN || y.tag == JS_TAG_NAN) {
    *out = Js_Tagged(JS_TAG_NAN);
  } else if (IsZero(&y)) {
    if (IsZero(&x) || IntegerOnly(environment)) {
      *out = Js_Tagged(JS_TAG_NAN);
    } else {
      SetInfinity(out, negative);
    }
  } else if (IsInfinity(&x)) {
    if (IsInfinity(&y)) {
      *out = Js_Tagged(JS_TAG_NAN);
    } else {
      SetInfinity(out, negative);
    }
  } else if (IsInfinity(&y)) {
    SetZero(out, negative);
  } else if (IsZero(&x)) {
    SetZero(out, negative);
  } else if (x.tag == JS_TAG_INT && y.tag == JS_TAG_INT) {
    int32_t n = x.word, d = y.word;
    if (IntegerOnly(environment)) {
      *out = Js_Int(n == INT32_MIN && d == -1 ? INT32_MIN : n / d);
    } else if (n % (d == -1 ? 1 : d) == 0 && !(n == INT32_MIN && d == -1)) {
      *out = Js_Int(n / d);
    } else {
      SetSignedResult(out, static_cast<double>(n) / d, negative);
    }
  } else {
    SetSignedResult(out, AsDouble(&x) / AsDouble(&y), negative);
  }
}

void Js_Remainder(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                  JsValue* out) {
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  if (x.tag == JS_TAG_NAN || y.tag == JS_TAG_NAN || IsZero(&y) || IsInfinity(&x)) {
    *out = Js_Tagged(JS_TAG_NAN);
  } else if (IsInfinity(&y) || IsZero(&x)) {
    *out = x;
  } else if (x.tag == JS_TAG_INT && y.tag == JS_TAG_INT) {
    // The result, a zero one included, has the sign of the dividend.
    int64_t n = x.word, d = y.word;
    int64_t r = (n < 0 ? -n : n) % (d < 0 ? -d : d);
    *out =
        n < 0 && r == 0 ? Js_Tagged(JS_TAG_NEG_ZERO) : Js_Int(static_cast<int32_t>(n < 0 ? -r : r));
  } else {
    const double n = AsDouble(&x), d = AsDouble(&y);
    double r;
    if (std::fabs(n) < 0x1p53 && std::fabs(d) < 0x1p53 && n == std::trunc(n) &&
        d == std::trunc(d)) {
      // Whole numbers below 2^53 (a running sum, a square) divide exactly as
      // 64-bit integers: the same result as the library's remainder, which
      // takes many times as long. A zero keeps the dividend's sign.
      const int64_t dividend = static_cast<int64_t>(n), divisor = static_cast<int64_t>(d);
      const double m = static_cast<double>((dividend < 0 ? -dividend : dividend) %
                                           (divisor < 0 ? -divisor : divisor));
      r = dividend < 0 ? -m : m;
    } else {
      r = std::fmod(n, d);
    }
    if (r == 0 && std::signbit(r)) {
      *out = Js_Tagged(JS_TAG_NEG_ZERO);  // normalising would make it +0
    } else {
      Js_MakeNumber(out, JS_TAG_DOUBLE, r);
    }
  }
}

int Js_Plus(ScriptContext* context, const JsValue* left, const JsValue* right, JsValue* out) {
  if (!Js_IsString(left) && !Js_IsString(right)) {
    Js_Add(left, right, context->environment, out);
    return 1;
  }
  // The operands may sit in a movable block (a value stack): keep copies.
  const JsValue operands[2] = {*left, *right};
  const JsValue* a = &operands[0];
  const JsValue* b = &operands[1];
  int64_t need = int64_t{Js_ValueTextInto(nullptr, a)} + Js_ValueTextInto(nullptr, b);
  int32_t room = need > INT32_MAX ? -1 : static_cast<int32_t>(need);
  ScriptString string = Js_NewString(nullptr, room);  // fails for -1
  if (string == nullptr) {
    *out = Js_Undefined();
    Js_AbortScript(context);
    return 0;
  }
  // Both texts are read after the allocation, which may have moved them.
  char* text = Js_StringText(string);
  int32_t length = Js_ValueTextInto(text, a);
  length += Js_ValueTextInto(text + length, b);
  if (length < room) Js_SetStringLength(string, length);
  out->tag = JS_TAG_STRING;
  out->word = length;
  out->string = string;
  return 1;
}

// Equality and comparison.

namespace {

enum TypeClass { kNumber, kUndefined, kNull, kBoolean, kString, kObject, kOther };

TypeClass ClassOf(const JsValue* v) {
  if (Js_IsNumber(v)) return kNumber;
  switch (v->tag) {
    case JS_TAG_UNDEFINED:
      return kUndefined;
    case JS_TAG_NULL:
      return kNull;
    case JS_TAG_BOOLEAN:
      return kBoolean;
    case JS_TAG_STRING:
    case JS_TAG_STRING_VIEW:
      return kString;
    case JS_TAG_OBJECT:
      return kObject;
    default:
      return kOther;
  }
}

int Answer(int result, JsValue* out) {
  if (out != nullptr) *out = Js_Bool(result);
  return result;
}

}  // namespace

int Js_StrictEquals(const JsValue* a, const JsValue* b, JsValue* out) {
  TypeClass c = ClassOf(a);
  if (c != ClassOf(b)) return Answer(0, out);
  switch (c) {
    case kNumber:
      return Answer(AsDouble(a) == AsDouble(b), out);
    case kUndefined:
    case kNull:
      return Answer(1, out);
    case kBoolean:
      return Answer((a->word != 0) == (b->word != 0), out);
    case kString:
      return Answer(a->string == b->string || Js_StringEquals(a->string, b->string), out);
    case kObject:
      return Answer(a->word == b->word, out);
    default:
      return Answer(Mem_Compare(a, b, sizeof(JsValue)) == 0, out);  // the same internal datum
  }
}

int Js_LooseEquals(const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
                   JsValue* out) {
  TypeClass ca = ClassOf(a), cb = ClassOf(b);
  if (ca == cb) return Js_StrictEquals(a, b, out);
  if ((ca == kUndefined && cb == kNull) || (ca == kNull && cb == kUndefined)) {
    return Answer(1, out);
  }
  JsValue n;
  if (ca == kBoolean) {
    n = Js_Int(a->word != 0);
    return Js_LooseEquals(&n, b, environment, out);
  }
  if (cb == kBoolean) {
    n = Js_Int(b->word != 0);
    return Js_LooseEquals(a, &n, environment, out);
  }
  if (ca == kNumber && cb == kString) {
    Js_ToNumber(b, environment, &n);
    return Answer(AsDouble(a) == AsDouble(&n), out);
  }
  if (ca == kString && cb == kNumber) {
    Js_ToNumber(a, environment, &n);
    return Answer(AsDouble(&n) == AsDouble(b), out);
  }
  return Answer(0, out);
}

void Js_Compare(ScriptContext* context, const JsValue* a, const JsValue* b,
                const ScriptEnvironment* environment, JsValue* out) {
  if (a->tag == JS_TAG_STRING && b->tag == JS_TAG_STRING) {
    *out = Js_Bool(Js_CompareStrings(a->string, b->string, context->charset) < 0);
    return;
  }
  JsValue x, y;
  ToNumbers(a, b, environment, &x, &y);
  if (x.tag == JS_TAG_NAN || y.tag == JS_TAG_NAN) {
    *out = Js_Undefined();
  } else {
    *out = Js_Bool(AsDouble(&x) < AsDouble(&y));
  }
}

// Dispatch.

namespace {

// "<" from Js_Compare, with swapped operands and negation for the others;
// an undefined comparison is false for all four.
void Relational(ScriptContext* context, int opcode, const JsValue* a, const JsValue* b,
                JsValue* out) {
  bool swap = opcode == JSOP_GT || opcode == JSOP_LE;
  bool negate = opcode == JSOP_LE || opcode == JSOP_GE;
  JsValue result;
  Js_Compare(context, swap ? b : a, swap ? a : b, context->environment, &result);
  if (result.tag == JS_TAG_UNDEFINED) {
    *out = Js_Bool(0);
  } else {
    *out = Js_Bool(negate ? !result.word : result.word);
  }
}

void Shift(int opcode, const JsValue* a, const JsValue* b, const ScriptEnvironment* environment,
           JsValue* out) {
  int32_t value = Js_ToInt32(a, environment);
  uint32_t count = ToUint32Bits(b, environment) & 31;
  switch (opcode) {
    case JSOP_LSH:
    case JSOP_LSH_ASSIGN:
      *out = Js_Int(static_cast<int32_t>(static_cast<uint32_t>(value) << count));
      return;
    case JSOP_RSH:
    case JSOP_RSH_ASSIGN:
      *out = Js_Int(value >> count);
      return;
    default: {
      uint32_t bits = static_cast<uint32_t>(value) >> count;
      if (IntegerOnly(environment)) {
        *out = Js_Int(static_cast<int32_t>(bits));
      } else {
        Js_MakeUint32(out, bits, environment);
      }
    }
  }
}

}  // namespace

int Js_BinaryOperator(ScriptContext* context, int opcode, const JsValue* a, const JsValue* b,
                      JsValue* out) {
  const ScriptEnvironment* environment = context->environment;
  switch (opcode) {
    case JSOP_COMMA:
      Js_CopyValue(b, out);
      return 1;
    case JSOP_ADD:
    case JSOP_ADD_ASSIGN:
      return Js_Plus(context, a, b, out);
    case JSOP_SUB:
    case JSOP_SUB_ASSIGN:
      Js_Subtract(a, b, environment, out);
      return 1;
    case JSOP_MUL:
    case JSOP_MUL_ASSIGN:
      Js_Multiply(a, b, environment, out);
      return 1;
    case JSOP_DIV:
    case JSOP_DIV_ASSIGN:
      Js_Divide(a, b, environment, out);
      return 1;
    case JSOP_MOD:
    case JSOP_MOD_ASSIGN:
      Js_Remainder(a, b, environment, out);
      return 1;
    case JSOP_LSH:
    case JSOP_LSH_ASSIGN:
    case JSOP_RSH:
    case JSOP_RSH_ASSIGN:
    case JSOP_URSH:
    case JSOP_URSH_ASSIGN:
      Shift(opcode, a, b, environment, out);
      return 1;
    case JSOP_BITAND:
    case JSOP_BITAND_ASSIGN:
      *out = Js_Int(Js_ToInt32(a, environment) & Js_ToInt32(b, environment));
      return 1;
    case JSOP_BITOR:
    case JSOP_BITOR_ASSIGN:
      *out = Js_Int(Js_ToInt32(a, environment) | Js_ToInt32(b, environment));
      return 1;
    case JSOP_BITXOR:
    case JSOP_BITXOR_ASSIGN:
      *out = Js_Int(Js_ToInt32(a, environment) ^ Js_ToInt32(b, environment));
      return 1;
    case JSOP_LT:
    case JSOP_GT:
    case JSOP_LE:
    case JSOP_GE:
      Relational(context, opcode, a, b, out);
      return 1;
    case JSOP_EQ:
      Js_LooseEquals(a, b, environment, out);
      return 1;
    case JSOP_NE:
      *out = Js_Bool(!Js_LooseEquals(a, b, environment, nullptr));
      return 1;
    case JSOP_STRICT_EQ:
      Js_StrictEquals(a, b, out);
      return 1;
    case JSOP_STRICT_NE:
      *out = Js_Bool(!Js_StrictEquals(a, b, nullptr));
      return 1;
    default:
      *out = Js_Undefined();
      Js_AbortScript(context);
      return 0;
  }
}

int Js_UnaryOperator(int opcode, const JsValue* value, const ScriptEnvironment* environment,
                     JsValue* out) {
  switch (opcode) {
    case JSOP_POS:
      Js_ToNumber(value, environment, out);
      return 1;
    case JSOP_NEG: {
      JsValue n;
      Js_ToNumber(value, environment, &n);
      switch (n.tag) {
        case JS_TAG_NAN:
          *out = n;
          break;
        case JS_TAG_POS_INFINITY:
          SetInfinity(out, true);
          break;
        case JS_TAG_NEG_INFINITY:
          SetInfinity(out, false);
          break;
        case JS_TAG_NEG_ZERO:
          *out = Js_Int(0);
          break;
        case JS_TAG_INT:
          if (n.word == 0) {
            *out = Js_Tagged(JS_TAG_NEG_ZERO);
          } else if (n.word == INT32_MIN) {
            SetDouble(out, kTwo31);
          } else {
            *out = Js_Int(-n.word);
          }
          break;
        default:
          if (n.number == 0) {
            SetZero(out, !std::signbit(n.number));
          } else {
            SetDouble(out, -n.number);
          }
      }
      return 1;
    }
    case JSOP_BITNOT:
      *out = Js_Int(~Js_ToInt32(value, environment));
      return 1;
    case JSOP_NOT:
      *out = Js_Bool(!Js_ToBoolean(value));
      return 1;
    case JSOP_VOID:
      *out = Js_Undefined();
      return 1;
    default:
      return 0;
  }
}
