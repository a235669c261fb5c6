/*
 * Writes numbers, bytes and texts into a caller's buffer, and parses integers out of text. The
 * formatters share one contract: a null destination gives the same count without storing, so a
 * caller measures, makes room and calls again with the same arguments. Number formatters end in
 * Digits, which does the radix conversion. Both integer parsers go through ParseDigits and differ
 * in the limit and in whether a minus sign is taken.
 */
#include "base/num_format.h"

#include "base/bytes.h"

namespace {

const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

constexpr uint32_t kBlank = STR_CLASS_CONTROL | STR_CLASS_BLANK;  // 0x204
constexpr uint32_t kPrintable = 0x313;  // letters, digits, punctuation, space
constexpr uint32_t kUnreserved = 0x800013;

inline uint8_t Byte(const char* p) {
  return static_cast<uint8_t>(*p);
}

// Digits of value in radix (2..36) into dst (null: count only).
int32_t Digits(char* dst, uint32_t value, int radix, int upper) {
  char tmp[32];  // base 2 needs at most 32 digits
  int n = 0;
  const char* alphabet = upper ? kUpperDigits : kLowerDigits;
  // The body runs at least once, so zero still yields one digit. Digits come out lowest first and
  // are reversed on copying: 10 in base 2 fills tmp with 0101 and writes 1010.
  do {
    tmp[n++] = alphabet[value % static_cast<uint32_t>(radix)];
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  if (dst) {
    for (int i = 0; i < n; ++i) dst[i] = tmp[n - 1 - i];
  }
  return n;
}

inline bool RadixOk(int radix) {
  return radix >= 2 && radix <= 36;
}

// Subtracting in unsigned arithmetic gives INT32_MIN its magnitude, 2147483648, which no int32_t
// can hold.
inline uint32_t Magnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

}  // namespace

int32_t Num_FormatInt(char* dst, int32_t value) {
  return Num_FormatIntRadix(dst, value, 10, 0);
}

int32_t Num_FormatUInt(char* dst, uint32_t value) {
  return Digits(dst, value, 10, 0);
}

// The sign is counted apart from the digits, so measuring and writing agree: -255 in radix 16 with
// upper set writes "-FF" and answers 3.
int32_t Num_FormatIntRadix(char* dst, int32_t value, int radix, int upper) {
  if (!RadixOk(radix)) return 0;
  int32_t sign = 0;
  if (value < 0) {
    if (dst) *dst++ = '-';
    sign = 1;
  }
  return sign + Digits(dst, Magnitude(value), radix, upper);
}

int32_t Num_FormatUIntRadix(char* dst, uint32_t value, int radix, int upper) {
  return RadixOk(radix) ? Digits(dst, value, radix, upper) : 0;
}

int32_t Num_FormatUIntPadded(char* dst, uint32_t value, int radix, uint8_t pad, int32_t width,
                             int upper) {
  if (!RadixOk(radix)) return 0;
  int32_t digits = Digits(nullptr, value, radix, upper);
  // Widened to 64 bits before negating, because the opposite of INT32_MIN does not fit in 32. For
  // 42 in decimal with pad '0', width 5 gives "00042" and width -5 gives "42000".
  int64_t field = width < 0 ? -static_cast<int64_t>(width) : width;
  if (field > INT32_MAX) field = INT32_MAX;  // the answer is a 32-bit count
  // Digits are never cut to fit: a field no wider than the number falls back to the plain digits,
  // which also covers width 0.
  if (!Str_CharHasClass(pad, kPrintable) || field <= digits) {
    return Digits(dst, value, radix, upper);
  }
  int32_t pads = static_cast<int32_t>(field - digits);
  if (dst) {
    if (width > 0) {
      Mem_Set(dst, pad, pads);
      Digits(dst + pads, value, radix, upper);
    } else {
      Digits(dst, value, radix, upper);
      Mem_Set(dst + digits, pad, pads);
    }
  }
  return static_cast<int32_t>(field);
}

int32_t Str_PutChar(char* dst, uint8_t byte) {
  if (dst) *dst = static_cast<char>(byte);
  return 1;
}

int32_t Str_PutDbcsChar(char* dst, uint32_t code) {
  if (code < 256) return Str_PutChar(dst, static_cast<uint8_t>(code));
  if (dst) {
    dst[0] = static_cast<char>((code >> 8) & 0xFF);
    dst[1] = static_cast<char>(code & 0xFF);
  }
  return 2;
}

int32_t Str_PutBytes(char* dst, const char* source, int32_t length) {
  if (length < 1) return 0;
  if (dst) Mem_Copy(dst, source, length);
  return length;
}

int32_t Str_PutCStr(char* dst, const char* text) {
  return text ? Str_PutBytes(dst, text, Str_Length(text)) : 0;
}

// A null buf and a null pointer in its slot both count as empty; Str_PutCStr tests the second.
int32_t Str_PutBuf(char* dst, StrBuf buf) {
  return buf ? Str_PutCStr(dst, static_cast<const char*>(*buf)) : 0;
}

int32_t Str_PutAtom(char* dst, StrAtom atom) {
  return Str_PutBytes(dst, Str_AtomText(atom), Str_AtomLength(atom));
}

int32_t Str_PutCaseMapped(char* dst, const char* source, int32_t length, int lower) {
  if (length < 1) return 0;
  if (dst) {
    const uint8_t* map = lower ? kStrLowerCase : kStrUpperCase;
    for (int32_t i = 0; i < length; ++i) dst[i] = static_cast<char>(map[Byte(source + i)]);
  }
  return length;
}

int32_t Str_PutHex(char* dst, const char* bytes, int32_t length, int upper) {
  if (length < 1) return 0;
  if (dst) {
    const char* alphabet = upper ? kUpperDigits : kLowerDigits;
    for (int32_t i = 0; i < length; ++i) {
      uint8_t b = Byte(bytes + i);
      dst[2 * i] = alphabet[b >> 4];
      dst[2 * i + 1] = alphabet[b & 15];
    }
  }
  return 2 * length;
}

// Output can reach three times the input: "A%" becomes "A%25", 4 bytes for 2.
int32_t Str_PercentEncode(char* dst, const char* bytes, int32_t length, int upper) {
  const char* alphabet = upper ? kUpperDigits : kLowerDigits;
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t b = Byte(bytes + i);
    if (Str_CharHasClass(b, kUnreserved)) {
      if (dst) dst[n] = static_cast<char>(b);
      n += 1;
    } else {
      if (dst) {
        dst[n] = '%';
        dst[n + 1] = alphabet[b >> 4];
        dst[n + 2] = alphabet[b & 15];
      }
      n += 3;
    }
  }
  return n;
}

// The write position never passes the read position, so the result is at most length bytes.
// "a%4G%41" decodes to "aGA": the broken escape loses its "%4", and the G is then read as an
// ordinary byte.
int32_t Str_PercentDecode(char* dst, const char* bytes, int32_t length) {
  int32_t n = 0;
  int32_t i = 0;
  while (i < length) {
    uint8_t b = Byte(bytes + i);
    if (b != '%') {
      if (dst) dst[n] = static_cast<char>(b);
      ++n;
      ++i;
      continue;
    }
    ++i;                        // the "%" is never copied
    if (length - i < 2) break;  // too short for an escape: the rest is dropped
    uint8_t hi = Byte(bytes + i);
    // That byte may itself be a "%" and start a new escape, so "%%41" gives "A".
    if (!Str_IsHexDigit(hi)) continue;  // copying resumes at that byte
    uint8_t lo = Byte(bytes + i + 1);
    if (!Str_IsHexDigit(lo)) {  // the lone hex digit is dropped
      i += 1;
      continue;
    }
    if (dst) dst[n] = static_cast<char>(Num_DigitValue(hi) * 16 + Num_DigitValue(lo));
    ++n;
    i += 2;
  }
  return n;
}

int32_t Str_CollapseSpace(char* dst, const char* bytes, int32_t length, int trim) {
  if (length < 1) return 0;
  const char* p = bytes;
  int32_t count = length;
  if (trim) {
    Str_SpanTrimSpace(&p, &count);
    if (count < 1) {  // all blank: the first byte alone, which becomes one space
      p = bytes;
      count = 1;
    }
  }
  int32_t n = 0;
  bool in_run = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b = Byte(p + i);
    // The first blank of a run is written as a space whatever byte it was, and the others are
    // skipped until a nonblank byte clears in_run.
    if (Str_CharHasClass(b, kBlank)) {
      if (in_run) continue;
      in_run = true;
      b = ' ';
    } else {
      in_run = false;
    }
    if (dst) dst[n] = static_cast<char>(b);
    ++n;
  }
  return n;
}

namespace {

// The shared parser: limit is 0x7FFFFFFF (signed) or 0xFFFFFFFF (unsigned).
uint32_t ParseDigits(const char* text, int32_t length, const char** end, int32_t* remaining,
                     int radix, int* overflow, bool allow_minus, uint32_t limit, bool* negative) {
  const char* p = text;
  const char* e = text + (length > 0 ? length : 0);
  while (p < e && Str_CharHasClass(Byte(p), kBlank)) ++p;
  *negative = false;
  if (p < e && (*p == '+' || (allow_minus && *p == '-'))) {
    *negative = *p == '-';
    ++p;
  }
  bool has_0x = e - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 16 && has_0x) {
    p += 2;
  } else if (radix == 0) {
    if (has_0x) {
      radix = 16;
      p += 2;
    } else {
      // The leading "0" is left in place to count as a digit, so a lone "0" is a valid number;
      // "09" takes the 0 and stops at the 9.
      radix = (p < e && *p == '0') ? 8 : 10;
    }
  }
  uint32_t value = 0;
  bool over = false;
  const char* digits = p;
  if (radix >= 2 && radix <= 36) {
    uint32_t r = static_cast<uint32_t>(radix);
    for (; p < e; ++p) {
      int d = Num_DigitValue(Byte(p));
      if (d < 0 || d >= radix) break;
      uint32_t digit = static_cast<uint32_t>(d);
      // The division comes first so that value * r is only trusted when it cannot wrap. With limit
      // 2147483647 in radix 10, value 214748364 accepts a next digit 7 but not 8. After an
      // overflow the loop goes on, so that *end still lands behind the whole number.
      if (value > limit / r || value * r > limit - digit) over = true;
      value = value * r + digit;
    }
  }
  // Blanks, sign and "0x" alone are no number: without a digit after them, *end goes back to the
  // start of the text, before anything skipped.
  bool took = p != digits;
  if (end) *end = took ? p : text;
  if (remaining) *remaining = took ? static_cast<int32_t>(e - p) : length;
  if (overflow) *overflow = over ? 1 : 0;
  return over ? limit : value;
}

}  // namespace

int32_t Num_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining,
                     int radix, int* overflow) {
  bool negative;
  // A local flag, since saturation needs the answer even when the caller passes a null overflow.
  int over = 0;
  uint32_t v = ParseDigits(text, length, end, remaining, radix, &over, true, 0x7FFFFFFF, &negative);
  if (overflow) *overflow = over;
  if (over) return negative ? INT32_MIN : INT32_MAX;
  return negative ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
}

uint32_t Num_ParseUInt(const char* text, int32_t length, const char** end, int32_t* remaining,
                       int radix, int* overflow) {
  bool negative;
  // A "-" is not skipped here, so "-5" takes no digit and answers 0 with *end at the text;
  // negative therefore stays false and is ignored.
  return ParseDigits(text, length, end, remaining, radix, overflow, false, 0xFFFFFFFF, &negative);
}
