// Clock values and colour values of SMIL attributes: durations, begin and
// end offsets, repeat counts and colours read from attribute text.
//
// Does not: allocate, need a terminator, or accept negative clock values.
// Every parser reads a counted span of 8-bit text. Times are signed 32-bit
// milliseconds; 0x7FFFFFFF means indefinite and no clock value is larger
// than 586 hours (the largest whole number of hours below 2^31 ms), to
// which longer values are cut. Fractions of any length are kept to the
// millisecond (the digits past the ninth are not read). Decimals such as
// repeat counts are 24.8 fixed point (256 = 1). Colours are 0x00RRGGBB.
#pragma once

#include <cstdint>

enum : int32_t {
  kSmilIndefinite = 0x7FFFFFFF,          // ms: no end, no begin until an event
  kSmilMaxClock = 586 * 3600 * 1000,     // ms: the longest clock value
  kSmilFixedOne = 256,                   // 1.0 in 24.8 fixed point
};

// An unsigned decimal number (leading white space and a sign allowed) as
// 24.8 fixed point; the whole part is clamped to -32768..32767 and the
// fraction cut to 1/256. *end / *left: just after the number (or the text
// itself when no digit was read); either may be null. 0 when no digit was
// read (which *end tells apart from a read 0).
int32_t Smil_ParseDecimal(const char* text, int32_t length, const char** end, int32_t* left);

// A full clock value ("H:MM:SS.f"; minutes and seconds 0-59) or a timecount
// value ("2.5s", "1.5h", "1.5min", "250ms", a bare "3" for seconds): 1 with
// *ms set, 0 for anything else (empty, negative, two-field values, an
// unknown unit).
int Smil_ParseClock(const char* text, int32_t length, int32_t* ms);
// As Smil_ParseClock; the exact text "indefinite" gives kSmilIndefinite.
int Smil_ParseClockValue(const char* text, int32_t length, int32_t* ms);

// "#rgb", "#rrggbb", "rgb(r, g, b)" (integers clamped to 255, percentages
// to 100 %, a negative component 0) or a colour name of the engine's table,
// outer white space ignored: 1 with *color = 0x00RRGGBB, 0 otherwise.
int Smil_ParseColor(const char* text, int32_t length, uint32_t* color);

// (a * (100 - percent) + b * percent) / 100, truncated toward zero; the
// product is formed in 64 bits, so large operands do not wrap.
int32_t Smil_Lerp(int32_t a, int32_t b, int32_t percent);
