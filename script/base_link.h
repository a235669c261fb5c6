// The base-runtime services the script engine calls that live outside the
// engine heap interface: interned atoms, the wall clock and text comparison
// across character sets.
//
// Does not: implement any of them. These are the narrow declarations the
// engine codes against; the base runtime's string, date and character-set
// modules provide them, and the engine's tests link a small stand-in.
#pragma once

#include <cstdint>

#include "base/mem.h"

// An interned 8-bit string: a movable block {next atom of the bucket, i32
// length, i32 reference count, the bytes, NUL}. Equal texts share one atom.
using StrAtom = MemHandle;

StrAtom Str_AtomFromBytes(const void* bytes, int32_t length);  // +1 ref, 0 no memory
StrAtom Str_AtomAddRef(StrAtom atom);
int32_t Str_AtomAdjustRef(StrAtom atom, int32_t delta);  // frees at 0 or below
uint32_t Str_AtomHash(StrAtom atom);                     // span hash of the text
int32_t Str_AtomLength(StrAtom atom);
int Str_AtomEqualsSpan(StrAtom atom, const void* bytes, int32_t length);

// The atom's text (length bytes, then a NUL), read in place: valid until the
// next allocation, like any unlocked block (atoms above 2048 bytes move).
inline const char* Js_AtomText(StrAtom atom) {
  return static_cast<const char*>(*atom) + sizeof(void*) + 2 * sizeof(int32_t);
}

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

// Number text of the base runtime (measure-or-write: out may be 0).
int32_t Num_FormatInt(char* out, int32_t value);
int32_t Num_FormatIntRadix(char* out, int32_t value, int radix, int upper);
// The saturating 32-bit parser: skips blanks, one sign, "0x" for radix 16,
// radix 0 chooses from the text; saturates and sets *overflow.
int32_t Num_ParseInt(const char* bytes, int32_t n, const char** out_end, int32_t* out_left,
                     int radix, int* out_overflow);
