// Number objects, the Number methods and their number texts.
#include "script/number_builtins.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/num_format.h"
#include "script/builtins.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/numtext.h"

namespace {

const char kDigitChars[] = "0123456789";

// Adds one in the last of n digits; answers 1 when every digit carried
// (the digits are then 1 followed by zeros, one place more).
int IncrementDigits(uint8_t* digits, int n) {
  int i = n - 1;
  while (i >= 0 && digits[i] == 9) digits[i--] = 0;
  if (i >= 0) {
    ++digits[i];
    return 0;
  }
  digits[0] = 1;
  for (int k = 1; k < n; ++k) digits[k] = 0;
  return 1;
}

// The exponential text of n digits with the point after the first.
int32_t PutExponential(char* out, int negative, const uint8_t* digits, int n, int exponent) {
  int32_t k = 0;
  if (negative) out[k++] = '-';
  out[k++] = kDigitChars[digits[0]];
  if (n > 1) {
    out[k++] = '.';
    for (int i = 1; i < n; ++i) out[k++] = kDigitChars[digits[i]];
  }
  out[k++] = 'e';
  if (exponent >= 0) out[k++] = '+';
  k += Num_FormatInt(out + k, exponent);
  out[k] = 0;
  return k;
}

// The exact decimal expansion of a finite double >= 0 (every double is a
// finite decimal fraction of at most 767 significant digits), as the C
// library prints it.
struct ExactDecimal {
  static constexpr int kDigits = 780;
  char text[kDigits + 16];
  int count;  // significant digits in text, the leading one first
  int point;  // the value is 0.d1d2... x 10^point
  explicit ExactDecimal(double x) {
    // -0 passes a "x < 0" test unsigned, yet prints with its sign: the
    // magnitude alone keeps every byte of text a digit.
    std::snprintf(text, sizeof text, "%.*e", kDigits - 1, std::fabs(x));
    // "d.ddd...e+XX": take the point out.
    count = 0;
    const char* p = text;
    for (; *p != 0 && *p != 'e'; ++p) {
      if (*p != '.') text[count++] = *p;
    }
    point = x == 0 ? 1 : static_cast<int>(std::strtol(p + 1, nullptr, 10)) + 1;
  }
  // The digit at the given power of ten.
  uint8_t At(int power) const {
    int j = point - 1 - power;
    return j >= 0 && j < count ? static_cast<uint8_t>(text[j] - '0') : 0;
  }
};

}  // namespace

int Js_GenerateFixedDigits(double x, int f, uint8_t* digits, int* out_point) {
  // x is m * 2^e with m below 2^53. Below 1e21 (2^70) with at most 20
  // fraction digits, x * 10^(f+1) truncated is exact in 128 bits: its last
  // digit is the first one dropped, which rounds the rest half up. This
  // answers what the exact expansion below does, without printing the
  // hundreds of digits a small fraction has.
  using Wide = unsigned __int128;
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  if (x >= 0 && x < 1e21 && f >= 0 && f <= 20) {
    const auto m = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int e = exponent - 53;
    Wide rounded = 0;  // x * 10^f rounded, then `zeros` more zero digits
    int zeros = 0;
    if (e >= 0) {
      rounded = Wide{m} << e;  // a whole number below 2^70
      zeros = f;
    } else {
      Wide scaled = m;
      for (int i = 0; i <= f; ++i) scaled *= 10;  // below 2^53 * 10^21 < 2^123
      scaled = -e >= 128 ? 0 : scaled >> -e;
      rounded = scaled / 10 + (scaled % 10 >= 5 ? 1 : 0);
    }
    uint8_t reversed[48];
    int n = 0;
    for (int i = 0; i < zeros; ++i) reversed[n++] = 0;
    do {
      reversed[n++] = static_cast<uint8_t>(rounded % 10);
      rounded /= 10;
    } while (rounded != 0);
    while (n < f + 1) reversed[n++] = 0;
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    *out_point = n - f;
    return n;
  }
  ExactDecimal exact(x);
  // Output digits run from the units digit (or the leading digit above it)
  // down to the f-th fraction digit; the first digit dropped rounds them,
  // half up.
  const int top = exact.point > 1 ? exact.point : 1;
  int n = top + f;
  for (int i = 0; i < n; ++i) digits[i] = exact.At(top - 1 - i);
  int e = top - 1;
  if (exact.At(-f - 1) >= 5 && IncrementDigits(digits, n)) {
    digits[n++] = 0;  // 9.99 -> 10.0: one integer digit more
    ++e;
  }
  *out_point = e + 1;
  return n;
}

int32_t Js_FormatFixed(double x, int f, char* buffer) {
  int32_t k = 0;
  if (x < 0) {
    buffer[k++] = '-';
    x = -x;
  }
  uint8_t digits[48];
  int point;
  int n = Js_GenerateFixedDigits(x, f, digits, &point);
  for (int i = 0; i < n; ++i) {
    if (i == point) buffer[k++] = '.';
    buffer[k++] = kDigitChars[digits[i]];
  }
  buffer[k] = 0;
  return k;
}

int32_t Js_FormatExponential(double x, int f, char* buffer) {
  int negative = x < 0;
  if (negative) x = -x;
  uint8_t digits[24];
  int n;
  int exponent = 0;
  if (x == 0) {
    n = f < 0 ? 1 : f + 1;
    for (int i = 0; i < n; ++i) digits[i] = 0;
  } else if (f < 0) {
    // As many digits as it takes to read back as the same number.
    int point;
    n = Js_ShortestDigits(x, digits, &point);
    exponent = point - 1;
  } else {
    // f + 1 digits of the exact value, the first one dropped rounding them
    // half up: (25).toExponential(0) is "3e+1".
    ExactDecimal exact(x);
    n = f + 1;
    for (int i = 0; i < n; ++i) digits[i] = exact.At(exact.point - 1 - i);
    exponent = exact.point - 1;
    if (exact.At(exact.point - 1 - n) >= 5 && IncrementDigits(digits, n)) ++exponent;
  }
  return PutExponential(buffer, negative, digits, n, exponent);
}

int32_t Js_FormatPrecision(double x, int p, char* buffer) {
  double m = std::fabs(x);
  int e = 0;
  if (m != 0 && m < 1) {
    while (m < 1) {
      if (e - 1 < -6) {
        e = -7;
        break;
      }
      m *= 10;
      --e;
    }
  } else {
    while (m >= 10 && e < p) {
      m *= 0.1;
      ++e;
    }
  }
  if (e < -6 || e >= p) return Js_FormatExponential(x, p - 1, buffer);
  return Js_FormatFixed(x, p - e - 1, buffer);
}

// Objects.

JsObject Js_WrapNumber(ScriptContext* context, int generation, const JsValue* value) {
  JsValue number;
  Js_ToNumber(value, context->environment, &number);
  return Js_NewBuiltinObject(context, generation, &js_number_class, JS_PROTO_NUMBER, &number);
}

JsObject Js_NewNumberObject(ScriptContext* context, const JsValue* value) {
  return Js_WrapNumber(context, JS_GEN_YOUNG, value);
}

void Js_InitNumberObject(ScriptContext* context, JsObject object, const JsValue* value) {
  JsValue number;
  Js_ToNumber(value, context->environment, &number);
  Js_SetClassOps(context->runtime, object, &js_number_class);
  Js_SetInternalValue(context->runtime, object, &number);
}

namespace {

// The number of `this`, or 0 after the TypeError.
int ThisNumber(ScriptContext* context, JsObject self, JsValue* out) {
  return Js_ThisClassValue(context, self, JS_CLASS_NUMBER, out);
}

void ReturnText(ScriptContext* context, const char* text, int32_t n) {
  Js_ReturnNewString(context, text, n);
}

// NaN and the infinities as their ToString texts; 1 when returned.
int ReturnNonFinite(ScriptContext* context, const JsValue* value) {
  if (value->tag > JS_TAG_NEG_INFINITY) return 0;
  char text[16];
  ReturnText(context, text, Js_ValueTextInto(text, value));
  return 1;
}

// Argument 0 as a saturated 32-bit integer within [low, high], or -1 after a
// conversion was started or the RangeError thrown. A missing or undefined
// argument gives `fallback`.
int32_t IntegerArgument(ScriptContext* context, JsValueStack* w, int low, int high, int fallback,
                        int* ok) {
  *ok = 0;
  JsValue arg;
  Js_CopyArg(w, 0, &arg);
  if (arg.tag == JS_TAG_UNDEFINED) {
    *ok = 1;
    return fallback;
  }
  JsValue number;
  if (!Js_GetArgNumber(context, w, 0, &number)) return 0;
  int32_t n;
  Js_NumberToInt32Clamped(&number, &n);
  if (n < low || n > high) {
    Js_ErrorArgumentRange(context, n);
    return 0;
  }
  *ok = 1;
  return n;
}

int32_t NumberToString(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  if (!ThisNumber(context, self, &value)) return 0;
  int32_t radix = 10;
  JsValue arg;
  Js_CopyArg(w, 0, &arg);
  if (arg.tag != JS_TAG_UNDEFINED) {
    JsValue number;
    if (!Js_GetArgNumber(context, w, 0, &number)) return 0;
    if (!Js_NumberToInt32Clamped(&number, &radix)) radix = 0;
  }
  if (radix < 2 || radix > 36) {
    Js_ErrorRadixRange(context, radix);
    return 0;
  }
  if (ReturnNonFinite(context, &value)) return 0;
  char text[64];
  int32_t n;
  if (value.tag == JS_TAG_DOUBLE) {
    n = Js_NumberToText(value.number, radix, text);
  } else {
    n = Num_FormatIntRadix(text, value.tag == JS_TAG_INT ? value.word : 0, radix, 0);
  }
  ReturnText(context, text, n);
  return 0;
}

int32_t NumberToFixed(ScriptContext* context, JsObject self, JsObject, JsValueStack* w);

int32_t NumberToLocaleString(ScriptContext* context, JsObject self, JsObject function,
                             JsValueStack* w) {
  if (!(Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION)) {
    return NumberToString(context, self, function, w);
  }
  // Two fraction digits, whatever the arguments.
  const JsValue two = Js_Int(2);
  Js_DropValues(w, w->count);
  if (!Js_PushValue(context, w, &two)) return 0;
  return NumberToFixed(context, self, function, w);
}

int32_t NumberValueOf(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  JsValue value;
  if (!ThisNumber(context, self, &value)) return 0;
  Js_SetResult(context, &value);
  return 0;
}

int32_t NumberToFixed(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  if (!ThisNumber(context, self, &value)) return 0;
  int ok;
  int32_t f = IntegerArgument(context, w, 0, 20, 0, &ok);
  if (!ok) return 0;
  if (ReturnNonFinite(context, &value)) return 0;
  double x = Js_ValueDouble(&value);
  char text[64];
  int32_t n = std::fabs(x) >= 1e21 ? Js_NumberToText(x, 10, text) : Js_FormatFixed(x, f, text);
  ReturnText(context, text, n);
  return 0;
}

int32_t NumberToExponential(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  if (!ThisNumber(context, self, &value)) return 0;
  int ok;
  // The argument is converted first, but NaN and the infinities answer
  // before its range is judged.
  int32_t f = IntegerArgument(context, w, INT32_MIN, INT32_MAX, -1, &ok);
  if (!ok) return 0;
  if (ReturnNonFinite(context, &value)) return 0;
  JsValue arg;
  Js_CopyArg(w, 0, &arg);
  if (arg.tag != JS_TAG_UNDEFINED && (f < 0 || f > 20)) {
    Js_ErrorArgumentRange(context, f);
    return 0;
  }
  char text[64];
  ReturnText(context, text, Js_FormatExponential(Js_ValueDouble(&value), f, text));
  return 0;
}

int32_t NumberToPrecision(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue value;
  if (!ThisNumber(context, self, &value)) return 0;
  JsValue arg;
  Js_CopyArg(w, 0, &arg);
  char text[64];
  if (arg.tag == JS_TAG_UNDEFINED) {
    ReturnText(context, text, Js_ValueTextInto(text, &value));
    return 0;
  }
  int ok;
  int32_t p = IntegerArgument(context, w, 1, 21, 0, &ok);
  if (!ok) return 0;
  if (ReturnNonFinite(context, &value)) return 0;
  ReturnText(context, text, Js_FormatPrecision(Js_ValueDouble(&value), p, text));
  return 0;
}

int32_t NumberConstruct(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  JsValue number = Js_Int(0);
  if (w->count > 0 && !Js_GetArgNumber(context, w, 0, &number)) return 0;
  if (context->frame.kind == JS_FRAME_CONSTRUCT) {
    Js_InitNumberObject(context, self, &number);
    Js_ReturnObject(context, self);
  } else {
    Js_SetResult(context, &number);
  }
  return 0;
}

const char* NumberClassName(ScriptRuntime*, JsObject) {
  return "Number";
}

constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;
constexpr uint32_t kFullOnly = JS_ATTR_DONT_ENUM | JS_ATTR_PROFILE_1;

}  // namespace

constinit const JsClassOps js_number_class = Js_DefaultClassOps(JS_CLASS_NUMBER, NumberClassName);

const JsDefinition js_number_methods[JS_NUMBER_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, NumberToString, kMethod, 1},
    {Js_DefineMethod, "toLocaleString", 14, NumberToLocaleString, kMethod, 0},
    {Js_DefineMethod, "valueOf", 7, NumberValueOf, kMethod, 0},
    {Js_DefineMethod, "toFixed", 7, NumberToFixed, kFullOnly, 1},
    {Js_DefineMethod, "toExponential", 13, NumberToExponential, kFullOnly, 1},
    {Js_DefineMethod, "toPrecision", 11, NumberToPrecision, kFullOnly, 1},
};

const JsConstructorDefinition js_number_constructor = {
    {Js_DefineConstructor, "Number", 6, NumberConstruct, kMethod, 1},
    Js_NumberStatics,
    {Js_DefinePrototype, Js_NumberProtoInit},
};

JsObject Js_NumberProtoInit(ScriptContext* context, int generation) {
  const JsValue zero = Js_Int(0);
  return Js_NewBuiltinPrototype(context, generation, &js_number_class, &zero, js_number_methods,
                                JS_NUMBER_METHOD_COUNT);
}

int Js_NumberStatics(ScriptContext* context, JsObject constructor) {
  const uint32_t kFixed = JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;
  const int integer_only = (Js_EnvironmentFlags(context->environment) & JS_ENV_INTEGER_ONLY) != 0;
  JsValue max, min;
  if (integer_only) {
    max = Js_Int(2147483647);
    min = Js_Int(1);
  } else {
    Js_MakeNumber(&max, JS_TAG_DOUBLE, DBL_MAX);
    Js_MakeNumber(&min, JS_TAG_DOUBLE, std::nextafter(0.0, 1.0));
  }
  const JsValue nan = Js_Tagged(JS_TAG_NAN);
  const JsValue negative = Js_Tagged(JS_TAG_NEG_INFINITY);
  const JsValue positive = Js_Tagged(JS_TAG_POS_INFINITY);
  return Js_DefineProperty(context, constructor, "MAX_VALUE", 9, &max, kFixed) &&
         Js_DefineProperty(context, constructor, "MIN_VALUE", 9, &min, kFixed) &&
         Js_DefineProperty(context, constructor, "NaN", 3, &nan, kFixed) &&
         (integer_only ||
          (Js_DefineProperty(context, constructor, "NEGATIVE_INFINITY", 17, &negative, kFixed) &&
           Js_DefineProperty(context, constructor, "POSITIVE_INFINITY", 17, &positive, kFixed)));
}

int Js_NumberInstall(ScriptContext* context, JsObject global) {
  return Js_DefineDelayed(context, global, &js_number_constructor.entry);
}
