// The base-runtime services the script engine calls whose modules have not
// joined the build yet: the wall clock and text comparison across character
// sets; and the base modules it uses that have.
//
// Does not: implement the first two. These are the narrow declarations the
// engine codes against; the base runtime's date and character-set modules
// provide them, and the engine's tests link a small stand-in.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/num_format.h"
#include "base/strings.h"

// A point in time: days since 1970-01-01 and milliseconds into the day.
struct TimeValue {
  int32_t days;          // days since 1970-01-01, negative before
  int32_t milliseconds;  // 0..86399999
};

int Time_Now(TimeValue* out);  // 1, or 0 with {0, 0} when the clock fails

// Compares two texts character by character across character sets; flags 1
// ignore case, 2 prefix mode, 16 compare as UCS-2. Negative, 0 or positive.
int Cs_CompareText(const void* a, int32_t a_length, int a_charset, const void* b, int32_t b_length,
                   int b_charset, int32_t* out_matched, int flags);
