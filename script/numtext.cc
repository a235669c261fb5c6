// Number <-> text conversions on IEEE doubles.
#include "script/numtext.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/bytes.h"
#include "script/number.h"
#include "script/runtime.h"

namespace {

// Digit values 0 to 35 index this table. The digit generators yield bare values, and
// Js_NumberToText turns them into characters only as it writes.
const char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Spaces and controls, but not NUL: a text may hold one, and it is no blank.
bool IsBlank(unsigned char c) {
  // The parameter is unsigned so that bytes from 0x80 up stay above 0x20; as negative chars they
  // would pass for blanks.
  return (c != 0 && c <= 0x20) || c == 0x7F;
}

void SkipBlanks(const char** p, const char* end) {
  while (*p < end && IsBlank(static_cast<unsigned char>(**p))) ++*p;
}

// Either output may be null, so a caller asks only for what it needs.
void SetEnd(const char* at, const char* end, const char** out_end, int32_t* out_remaining) {
  if (out_end != nullptr) *out_end = at;
  if (out_remaining != nullptr) *out_remaining = static_cast<int32_t>(end - at);
}

void SetNaN(JsValue* out) {
  *out = Js_Tagged(JS_TAG_NAN);
}

// Reads an exponent: an optional sign and decimal digits; answers 0 when no
// digit follows. Large exponents saturate far beyond the double range.
int ReadExponent(const char** p, const char* end, int32_t* out) {
  const char* q = *p;
  int negative = 0;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  // *p has not moved yet, so with "5em" the caller keeps its position at the 'e' and leaves it
  // unread.
  if (q == end || *q < '0' || *q > '9') return 0;
  int32_t value = 0;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    // Once the value reaches 100000, further digits are consumed but not added. It stays at or
    // below 999999, so adding it to a digit scale cannot overflow.
    if (value < 100000) value = value * 10 + (*q - '0');
  }
  *out = negative ? -value : value;
  *p = q;
  return 1;
}

}  // namespace

// The double nearest the decimal text [from, to) (digits, a point, an
// exponent), ties to even, as the C library reads it: scaling an
// accumulated mantissa by powers of ten rounds more than once and misses
// the nearest double by a unit, or overflows and underflows too early.
static double CorrectlyRounded(const char* from, const char* to) {
  constexpr size_t kShort = 128;
  char local[kShort];
  size_t n = size_t(to - from);
  // The range carries no NUL, which strtod needs, so it is copied. Up to 127 characters fit the
  // local buffer with their NUL; longer ones take a heap block, and NaN is the answer when none
  // can be had.
  char* text = n < kShort ? local : static_cast<char*>(Mem_Alloc(int32_t(n + 1)));
  if (text == nullptr) return std::nan("");
  Mem_Copy(text, from, int32_t(n));
  text[n] = 0;
  double value = std::strtod(text, nullptr);
  if (text != local) Mem_Free(text);
  return value;
}

// Walks the exponent's bits from the lowest, squaring the base at each. For exponent 5 (binary
// 101) the result takes base and base^4 and skips base^2. A negative exponent answers the
// reciprocal of the positive power.
double Js_Power(double base, int exponent) {
  if (exponent < 0) return 1.0 / Js_Power(base, -exponent);
  double result = 1.0;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

double Js_IntegerPart(double x) {
  return x < 0 ? -std::floor(-x) : std::floor(x);
}

// With JS_ENV_INTEGER_ONLY set, Num_ParseInt does the whole scan. Otherwise blanks, a sign and a
// prefix are taken off before the digits are summed in a double. Each failure puts the end back at
// the start of the text, before any blanks or sign.
void Js_ScanInteger(const char* text, int32_t length, int radix,
                    const ScriptEnvironment* environment, const char** out_end,
                    int32_t* out_remaining, JsValue* out) {
  const char* end = text + length;
  if (Js_EnvironmentFlags(environment) & JS_ENV_INTEGER_ONLY) {
    const char* stop = text;
    int32_t value = Num_ParseInt(text, length, &stop, nullptr, radix, nullptr);
    if (stop == text) {
      SetNaN(out);
    } else {
      *out = Js_Int(value);
    }
    SetEnd(stop, end, out_end, out_remaining);
    return;
  }
  const char* p = text;
  SkipBlanks(&p, end);
  int negative = 0;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if ((radix == 0 || radix == 16) && end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    radix = 16;
    p += 2;
  } else if (radix == 0) {
    // The leading '0' is not consumed, so a lone "0" still has a digit to read. "08" becomes octal
    // and stops at the 8 with value 0.
    radix = (p < end && *p == '0') ? 8 : 10;
  }
  if (radix < 2 || radix > 36) {
    SetNaN(out);
    SetEnd(text, end, out_end, out_remaining);
    return;
  }
  double value = 0;
  const char* digits = p;
  for (; p < end; ++p) {
    int digit = Num_DigitValue(static_cast<unsigned char>(*p));
    if (digit < 0 || digit >= radix) break;
    // A double grows toward infinity on a long text where an integer would wrap.
    value = value * radix + digit;
  }
  if (p == digits) {
    SetNaN(out);
    SetEnd(text, end, out_end, out_remaining);
    return;
  }
  // Minus zero has a tag of its own, so "-0" is answered before the ordinary number path.
  if (negative && value == 0) {
    *out = Js_Tagged(JS_TAG_NEG_ZERO);
  } else {
    Js_MakeNormalNumber(out, negative ? -value : value);
  }
  SetEnd(p, end, out_end, out_remaining);
}

// The accumulated mantissa and scale never become the result. The mantissa only tells zero from
// nonzero, and the scale picks the form of the value; the number itself is read again from the
// lexeme by CorrectlyRounded.
void Js_ScanDecimal(const char* text, int32_t length, const ScriptEnvironment* environment,
                    const char** out_end, int32_t* out_remaining, JsValue* out) {
  const char* end = text + length;
  const char* p = text;
  if (Js_EnvironmentFlags(environment) & JS_ENV_INTEGER_ONLY) {
    const char* stop = text;
    int32_t value = Num_ParseInt(text, length, &stop, nullptr, 10, nullptr);
    int any = stop != text;
    p = stop;
    if (p < end && *p == '.') {
      const char* fraction = ++p;
      while (p < end && *p >= '0' && *p <= '9') ++p;
      any |= p != fraction;
    }
    if (!any) {
      SetNaN(out);
      SetEnd(text, end, out_end, out_remaining);
      return;
    }
    // In integer-only mode an exponent is consumed but does not scale: "3.75e2" is read to its end
    // and gives 3.
    if (end - p >= 2 && (*p | 0x20) == 'e') {
      const char* q = p + 1;
      int32_t ignored;
      if (ReadExponent(&q, end, &ignored)) p = q;
    }
    *out = Js_Int(value);
    SetEnd(p, end, out_end, out_remaining);
    return;
  }
  SkipBlanks(&p, end);
  int negative = 0;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (end - p >= 8 && Mem_Compare(p, "Infinity", 8) == 0) {
    *out = Js_Tagged(negative ? JS_TAG_NEG_INFINITY : JS_TAG_POS_INFINITY);
    SetEnd(p + 8, end, out_end, out_remaining);
    return;
  }
  double mantissa = 0;
  int32_t scale = 0;
  int digits = 0;
  int point = 0;
  const char* lexeme = p;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + (*p - '0');
      // point is 0 or 1, so each digit after the point lowers the scale by one: "12.50" gives
      // mantissa 1250 and scale -2.
      scale -= point;
      ++digits;
    } else if (*p == '.' && !point) {
      point = 1;
    } else {
      break;
    }
  }
  if (digits == 0) {
    SetNaN(out);
    SetEnd(text, end, out_end, out_remaining);
    return;
  }
  if (end - p >= 2 && (*p | 0x20) == 'e') {
    const char* q = p + 1;
    int32_t exponent;
    if (ReadExponent(&q, end, &exponent)) {
      scale += exponent;
      p = q;
    }
  }
  SetEnd(p, end, out_end, out_remaining);
  if (mantissa == 0) {
    *out = negative ? Js_Tagged(JS_TAG_NEG_ZERO) : Js_Int(0);
    return;
  }
  double value = CorrectlyRounded(lexeme, p);
  if (negative) value = -value;
  // A negative scale keeps the double tag even for a whole value: "10e-1" has scale -1 and stays a
  // double 1. "1.5e1" has scale 0 and goes through Js_MakeNormalNumber.
  if (scale < 0) {
    out->tag = JS_TAG_DOUBLE;
    out->word = 0;
    out->number = value;
  } else {
    Js_MakeNormalNumber(out, value);
  }
}

void Js_TextToNumber(const char* text, int32_t length, const ScriptEnvironment* environment,
                     const char** out_end, int32_t* out_remaining, JsValue* out) {
  const char* end = text + length;
  const char* p = text;
  SkipBlanks(&p, end);
  if (p == end) {
    *out = Js_Int(0);
    SetEnd(p, end, out_end, out_remaining);
  } else if (end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    Js_ScanInteger(p, static_cast<int32_t>(end - p), 16, environment, out_end, out_remaining, out);
  } else {
    Js_ScanDecimal(p, static_cast<int32_t>(end - p), environment, out_end, out_remaining, out);
  }
}

void Js_GenerateDigits(double x, int radix, int n, uint8_t* digits, int* out_point) {
  if (x == 0) {
    for (int i = 0; i < n; ++i) digits[i] = 0;
    *out_point = 0;
    return;
  }
  if (radix == 10 && n <= 40) {
    // Decimal digits come correctly rounded from the C library: scaling by
    // powers of ten in doubles is off in the last place often enough to
    // print 1e106 as 9.999999999999998e+105.
    char text[64];
    // Scientific form has one digit before the point, so the exponent plus one is the point
    // position: 123.45 with n = 5 prints 1.2345e+02, giving digits 12345 and point 3. With n at
    // most 40 the text fits the buffer.
    std::snprintf(text, sizeof text, "%.*e", n - 1, x);
    const char* p = text;
    for (int i = 0; i < n; ++i, ++p) {
      if (*p == '.') ++p;
      digits[i] = static_cast<uint8_t>(*p - '0');
    }
    while (*p != 'e') ++p;
    *out_point = static_cast<int>(std::strtol(p + 1, nullptr, 10)) + 1;
    return;
  }
  // Other radixes find a power u = radix^e with x / u from 1 up to the radix, first in steps of
  // four places, then of one. For x below 1, x is scaled up instead and u stays 1. 255 in radix 16
  // gives u = 16 and e = 1, then digits 15 and 15 with point 2.
  const double b = radix;
  const double b4 = b * b * b * b;
  int e = 0;
  double u = 1;
  if (x < 1) {
    while (x < 1 / b4 && e > -1074) {
      x *= b4;
      e -= 4;
    }
    while (x < 1 && e > -1074) {
      x *= b;
      e -= 1;
    }
  } else {
    double probe = x;
    // Near DBL_MAX the product u * b4 could overflow, so the search runs on a value four places
    // smaller and the four places are added back afterwards.
    int scaled = probe > DBL_MAX / b4;
    if (scaled) probe /= b4;
    while (u * b4 <= probe && e < 1024) {
      u *= b4;
      e += 4;
    }
    while (u * b <= probe && e < 1024) {
      u *= b;
      e += 1;
    }
    if (scaled) {
      u *= b4;
      e += 4;
    }
    // Shrinking x and u together keeps their ratio, so the digits and e are unchanged, while the
    // remainder times the radix stays finite.
    if (u >= DBL_MAX / b) {
      x *= 1 / b;
      u *= 1 / b;
    }
  }
  const double inverse = 1 / u;
  for (int i = 0; i < n; ++i) {
    int d = static_cast<int>(x * inverse);
    // The inverse is rounded, so the quotient can land just outside the digit range; the clamps
    // bring it back.
    if (d < 0) d = 0;
    if (d > radix - 1) d = radix - 1;
    digits[i] = static_cast<uint8_t>(d);
    x = (x - d * u) * b;
  }
  int r = static_cast<int>(x / u);
  int last = digits[n - 1];
  // r is the digit after the last one kept. Below 15 digits, half or more rounds up. From 15 on,
  // that needs an odd last digit, while a last digit of radix - 1 rounds up on any nonzero r. For
  // 255 in radix 16 with n = 1, the digit 15 is followed by r = 15, so it carries to 1 with point
  // 3, which is 256.
  int up =
      n >= 15 ? ((last & 1) && 2 * r >= radix) || (last == radix - 1 && r >= 1) : 2 * r >= radix;
  if (up) {
    int i = n - 1;
    while (i >= 0 && digits[i] == radix - 1) digits[i--] = 0;
    if (i >= 0) {
      ++digits[i];
    } else {  // every digit carried: 1 followed by zeros, one place more
      digits[0] = 1;
      ++e;
    }
  }
  *out_point = e + 1;
}

namespace {

constexpr int kMaxDigits = 17;  // always enough to read back as the same double

}  // namespace

// std::to_chars without a precision gives the shortest text that reads back as the same double. It
// writes no NUL, so one is added for the scan and strtol. 1500 comes as 1.5e+03: digits 15, point
// 4.
int Js_ShortestDigits(double x, uint8_t* digits, int* out_point) {
  char text[64];
  std::to_chars_result r =
      std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  *r.ptr = 0;
  int k = 0;
  const char* p = text;
  for (; *p != 0 && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && k < kMaxDigits) digits[k++] = static_cast<uint8_t>(*p - '0');
  }
  *out_point = (*p == 'e' ? static_cast<int>(std::strtol(p + 1, nullptr, 10)) : 0) + 1;
  return k;
}

int32_t Js_NumberToText(double value, int radix, char* buffer) {
  int32_t n = 0;
  auto put = [&](char c) { buffer[n++] = c; };
  auto put_text = [&](const char* text) {
    while (*text) put(*text++);
  };
  if (std::isnan(value)) {
    put_text("NaN");
  } else if (std::isinf(value)) {
    put_text(value < 0 ? "-Infinity" : "Infinity");
  } else if (value == 0) {
    put('0');
  } else {
    if (value < 0) {
      put('-');
      value = -value;
    }
    uint8_t digits[kMaxDigits];
    int point;
    int k = kMaxDigits;
    if (radix == 10) {
      k = Js_ShortestDigits(value, digits, &point);
    } else {
      Js_GenerateDigits(value, radix, 16, digits, &point);
      k = 16;
    }
    while (k > 0 && digits[k - 1] == 0) --k;
    if (k == 0) {
      // Plain notation covers points from -5 to 21: 0.000001 (point -5) and 1e20 (point 21) are
      // written out, while 1e-7 and 1e21 take an exponent.
      put('0');
    } else if (point < -5 || point > 21) {
      put(kDigitChars[digits[0]]);
      if (k > 1) {
        put('.');
        for (int i = 1; i < k; ++i) put(kDigitChars[digits[i]]);
      }
      put('e');
      int exponent = point - 1;
      // Only the plus is written here; the sign of a negative exponent is left to Num_FormatInt.
      if (exponent >= 0) put('+');
      n += Num_FormatInt(buffer + n, exponent);
    } else if (point > 0 && point < k) {
      for (int i = 0; i < k; ++i) {
        if (i == point) put('.');
        put(kDigitChars[digits[i]]);
      }
    } else if (point <= 0) {
      put('0');
      put('.');
      // A point of zero or less counts the zeros after "0.": 0.05 has digit 5 and point -1, so one
      // zero goes before the 5.
      for (int i = 0; i < -point; ++i) put('0');
      for (int i = 0; i < k; ++i) put(kDigitChars[digits[i]]);
    } else {
      for (int i = 0; i < k; ++i) put(kDigitChars[digits[i]]);
      // Zeros fill the places between the last digit and the point: digits 15 with point 4 give
      // 1500.
      for (int i = k; i < point; ++i) put('0');
    }
  }
  buffer[n] = 0;
  return n;
}
