// The engine's own conversions between numbers and text on IEEE doubles:
// decimal text reads as the nearest double (ties to even); a number's
// decimal text is the shortest that reads back as the same double (at most
// 17 digits). Other radixes write 16 significant digits.
//
// Does not: format fixed, exponential and precision forms (the Number
// methods bring those).
//
// The scanners never fail: unreadable text is NaN with the end at the start.
#pragma once

#include <cstdint>

#include "script/value.h"

// StringToNumber's scanner: skips leading blanks; empty text is +0; "0x"
// scans hexadecimal, anything else decimal. The caller judges what is left
// after *out_end (*out_remaining bytes).
void Js_TextToNumber(const char* text, int32_t length, const ScriptEnvironment* environment,
                     const char** out_end, int32_t* out_remaining, JsValue* out);
// Radix 0 (10, or 8 after a leading '0') or 2-36; "0x" switches 0 and 16 to 16.
void Js_ScanInteger(const char* text, int32_t length, int radix,
                    const ScriptEnvironment* environment, const char** out_end,
                    int32_t* out_remaining, JsValue* out);
void Js_ScanDecimal(const char* text, int32_t length, const ScriptEnvironment* environment,
                    const char** out_end, int32_t* out_remaining, JsValue* out);

// Writes a double's text in a radix (2-36) and a NUL into a 64-byte buffer;
// answers the length.
int32_t Js_NumberToText(double value, int radix, char* buffer);
// n digit values (0..radix-1) of x >= 0 into digits; *out_point is the count
// of digits before the point.
void Js_GenerateDigits(double x, int radix, int n, uint8_t* digits, int* out_point);
// The fewest decimal digits (at most 17) that read back as x > 0, and the
// count of digits before the point; answers the digit count.
int Js_ShortestDigits(double x, uint8_t* digits, int* out_point);
double Js_Power(double base, int exponent);  // by repeated squaring
double Js_IntegerPart(double x);             // sign(x) * floor(|x|)
