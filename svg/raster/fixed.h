// Fixed-point arithmetic for the vector rasteriser and the SVG engine, which
// compute entirely in integers.
//
// Does not: saturate (a result that does not fit in 32 bits keeps its low 32
// bits), round to nearest (every multiplication, division and halving
// truncates toward zero), check its domain (a zero divisor, or a negative
// value given to Fx_Sqrt8, is the caller's fault), or keep any state.
//
//   Fx8   24.8 fixed point, 256 = 1.0: coordinates, lengths, distances and
//         angles in degrees. A whole number becomes Fx8 by a left shift of 8.
//   Fx16  16.16 fixed point, 65536 = 1.0: matrix elements, sines, cosines and
//         tangents. Fx8 -> Fx16 is a left shift of 8; Fx16 -> Fx8 a division
//         by 256, truncated toward zero.
//   Fx64  a 64-bit two's-complement value in two words, for wide
//         intermediates (Fx_MulDiv).
//
// Multiplications and divisions work on magnitudes and apply the sign at the
// end. Two divisions give up precision on purpose, and results rely on it:
// Fx_Div8 divides by |b| >> 8 when |b| > 0xFFFFF, Fx_Div16 by |b| >> 16 when
// |b| > 0xFFFF, and Fx64_DivLong halves dividend and divisor until the
// divisor fits 16 bits.
#pragma once

#include <cstdint>

using Fx8 = int32_t;   // 24.8
using Fx16 = int32_t;  // 16.16

inline constexpr Fx8 kFx8One = 256;
inline constexpr Fx16 kFx16One = 65536;
inline constexpr Fx8 kFx8FullTurn = 92160;  // 360 degrees
inline constexpr Fx8 kFx8HalfTurn = 46080;  // 180 degrees
inline constexpr Fx8 kFx8QuarterTurn = 23040;  // 90 degrees

struct Fx64 {
  int32_t high;  // signed high word
  uint32_t low;  // unsigned low word
};

// Wrapping helpers: the arithmetic of a 32-bit register, without the
// undefined behaviour of signed overflow.
inline constexpr int32_t Fx_Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline constexpr int32_t Fx_AddWrap(int32_t a, int32_t b) {
  return Fx_Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline constexpr int32_t Fx_SubWrap(int32_t a, int32_t b) {
  return Fx_Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline constexpr int32_t Fx_MulWrap(int32_t a, int32_t b) {
  return Fx_Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline constexpr int32_t Fx_NegWrap(int32_t a) { return Fx_Wrap(0u - static_cast<uint32_t>(a)); }
inline constexpr int32_t Fx_ShlWrap(int32_t a, int n) {
  return Fx_Wrap(static_cast<uint32_t>(a) << n);
}
// The magnitude of a, 0x80000000 for INT32_MIN.
inline constexpr uint32_t Fx_Abs(int32_t a) {
  return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}
// a / b truncated toward zero, as a 32-bit divide instruction gives it
// (INT32_MIN / -1 is INT32_MIN); b is not 0.
inline constexpr int32_t Fx_DivTrunc(int32_t a, int32_t b) {
  return b == -1 ? Fx_NegWrap(a) : a / b;
}
// Whole number -> Fx8 and Fx8 -> Fx16 (left shifts of 8, wrapping).
inline constexpr Fx8 Fx_FromInt(int32_t v) { return Fx_ShlWrap(v, 8); }
inline constexpr Fx16 Fx_8To16(Fx8 v) { return Fx_ShlWrap(v, 8); }
// Fx16 -> Fx8: division by 256, truncated toward zero.
inline constexpr Fx8 Fx_16To8(Fx16 v) { return v / 256; }

// The products and quotients, inline since the rasteriser's inner loops
// call them per point. On every road the split 32-bit steps compute the
// exact truncated value modulo 2^32, which native 64-bit steps give with the
// same bits: for the products, the signed 64-bit product divided with
// truncation, then its low 32 bits.
inline void Fx_Mul8(Fx8* out, Fx8 a, Fx8 b) {  // a x b / 256
  *out = Fx_Wrap(static_cast<uint32_t>((int64_t{a} * b) / 256));
}
inline void Fx_Mul16(Fx16* out, Fx16 a, Fx16 b) {  // a x b / 65536
  *out = Fx_Wrap(static_cast<uint32_t>((int64_t{a} * b) / 65536));
}
// a x 256 / b, b not 0. Above 0xFFFFF (4095.996) the divisor drops its
// fraction: |a| / (|b| >> 8).
inline void Fx_Div8(Fx8* out, Fx8 a, Fx8 b) {
  const uint32_t ma = Fx_Abs(a), mb = Fx_Abs(b);
  uint32_t magnitude = mb > 0xFFFFF ? ma / (mb >> 8)
                                    : static_cast<uint32_t>((uint64_t{ma} << 8) / mb);
  *out = Fx_Wrap((a < 0) != (b < 0) ? 0u - magnitude : magnitude);
}
// a x 65536 / b, b not 0. Above 0xFFFF the divisor drops its fraction:
// |a| / (|b| >> 16).
inline void Fx_Div16(Fx16* out, Fx16 a, Fx16 b) {
  const uint32_t ma = Fx_Abs(a), mb = Fx_Abs(b);
  uint32_t magnitude = mb > 0xFFFF ? ma / (mb >> 16)
                                   : static_cast<uint32_t>((uint64_t{ma} << 16) / mb);
  *out = Fx_Wrap((a < 0) != (b < 0) ? 0u - magnitude : magnitude);
}
// 1 when an Fx16 product of a and b is safe: with a and b split into 16-bit
// halves, bl x ah + bh x al < 32767 and bh x ah = 0.
int Fx_CanMul16(int32_t a, int32_t b);
// 1 when -tolerance < a - b < tolerance (a - b wraps).
int Fx_IsNear(int32_t a, int32_t b, int32_t tolerance);
// The Fx8 square root of v >= 0: the table up to 512, else Heron's iteration
// from v until the change drops to the tolerance or stops shrinking.
void Fx_Sqrt8(Fx8* out, Fx8 v, Fx8 tolerance);
// a x b / c through a 64-bit product; c not 0. The quotient is
// Fx64_DivInt's, so a divisor above 65535 gives an approximation.
void Fx_MulDiv(int32_t* out, int32_t a, int32_t b, int32_t c);
int32_t Fx_Floor8(Fx8 v);  // largest whole number not above v
int32_t Fx_Ceil8(Fx8 v);   // smallest whole number not below v
// Sine and cosine (Fx16) of an angle in Fx8 degrees, by 22 CORDIC steps.
void Fx_SinCos(Fx8 angle, Fx16* out_sine, Fx16* out_cosine);

// The 64-bit steps under Fx_MulDiv. Products keep their low 64 bits.
void Fx_MulWide(Fx64* out, uint32_t a, uint32_t b);  // unsigned 32 x 32
void Fx64_Negate(Fx64* out, const Fx64* v);
void Fx64_Add(Fx64* out, const Fx64* a, const Fx64* b);
void Fx64_Accumulate(Fx64* sum, const Fx64* v);  // sum += v
void Fx64_MulIntUnsigned(Fx64* out, const Fx64* v, uint32_t m);
void Fx64_MulInt(Fx64* out, const Fx64* v, int32_t m);
// Quotients truncate toward zero; the divisor is not 0.
void Fx64_DivLong(Fx64* out, const Fx64* v, uint32_t d);
void Fx64_DivIntUnsigned(Fx64* out, const Fx64* v, uint32_t d);
void Fx64_DivInt(Fx64* out, const Fx64* v, int32_t d);

// Conversions between Fx64 and native 64-bit values (same bits).
inline constexpr uint64_t Fx64_Bits(const Fx64& v) {
  return (uint64_t{static_cast<uint32_t>(v.high)} << 32) | v.low;
}
inline constexpr Fx64 Fx64_FromBits(uint64_t bits) {
  return Fx64{static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)),
              static_cast<uint32_t>(bits)};
}
