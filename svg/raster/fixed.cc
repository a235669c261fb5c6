// Fixed-point arithmetic: the operations that are not inline. Native 64-bit
// operations stand in for the two-word steps where they give the same bits.
#include "svg/raster/fixed.h"

namespace {

#include "svg/raster/fixed_tables.inc"

constexpr int32_t kSqrtTableLast = 512;
constexpr int32_t kDirectSqrtLimit = 0x7FFFFF;  // v x 256 fits 31 bits below this
constexpr uint32_t kDivLongDigitLimit = 0xFFFF;
constexpr int kCordicSteps = 22;

inline bool Negative(const Fx64& v) { return v.high < 0; }

inline uint64_t Magnitude64(const Fx64& v) {
  uint64_t bits = Fx64_Bits(v);
  return Negative(v) ? 0 - bits : bits;
}

}  // namespace

int Fx_CanMul16(int32_t a, int32_t b) {
  uint32_t ma = Fx_Abs(a);
  uint32_t mb = Fx_Abs(b);
  uint64_t ah = ma >> 16, al = ma & 0xFFFF;
  uint64_t bh = mb >> 16, bl = mb & 0xFFFF;
  return bl * ah + bh * al < 32767 && bh * ah == 0;
}

int Fx_IsNear(int32_t a, int32_t b, int32_t tolerance) {
  int32_t d = Fx_SubWrap(a, b);
  return Fx_NegWrap(tolerance) < d && d < tolerance;
}

void Fx_Sqrt8(Fx8* out, Fx8 v, Fx8 tolerance) {
  if (v <= kSqrtTableLast) {
    *out = v < 0 ? 0 : kFxSqrtTable[v];
    return;
  }
  int32_t x = v;
  uint32_t best = 0x7FFFFFFF;
  while (x != 0) {
    int32_t q;
    if (v > -kDirectSqrtLimit && v < kDirectSqrtLimit) {
      q = (v * 256) / x;
    } else {
      Fx_Div8(&q, v, x);
    }
    // q and x are not negative; their sum may need the 32nd bit.
    x = static_cast<int32_t>((int64_t{q} + x) / 2);
    uint32_t e = Fx_Abs(Fx_SubWrap(q, x));
    if (e >= best) break;
    best = e;
    if (static_cast<int64_t>(e) <= tolerance) break;
  }
  *out = x;
}

void Fx_MulDiv(int32_t* out, int32_t a, int32_t b, int32_t c) {
  Fx64 wide = {a < 0 ? -1 : 0, static_cast<uint32_t>(a)};
  Fx64 product, quotient;
  Fx64_MulInt(&product, &wide, b);
  Fx64_DivInt(&quotient, &product, c);
  *out = static_cast<int32_t>(quotient.low);
}

int32_t Fx_Floor8(Fx8 v) {
  int32_t q = v / 256;
  return v < 0 && (v & 0xFF) != 0 ? q - 1 : q;
}

int32_t Fx_Ceil8(Fx8 v) {
  int32_t q = v / 256;
  return v > 0 && (v & 0xFF) != 0 ? q + 1 : q;
}

void Fx_SinCos(Fx8 angle, Fx16* out_sine, Fx16* out_cosine) {
  int32_t r = angle - kFx8FullTurn * (angle / kFx8FullTurn);
  if (r < 0) r += kFx8FullTurn;
  bool sine_negative = false;
  bool cosine_negative = false;
  if (r > kFx8HalfTurn) {
    r = kFx8FullTurn - r;
    sine_negative = true;
  }
  if (r > kFx8QuarterTurn) {
    r = kFx8HalfTurn - r;
    cosine_negative = true;
  }
  // Rotate (gain, 0) towards the target; x and y are 8.24.
  int32_t z = r << 8;
  int32_t x = kFxCordicGain;
  int32_t y = 0;
  int32_t t = 0;
  // Each step turns towards z: forwards while z > t, else backwards. The
  // direction is a mask (0 forwards, all ones backwards) rather than a
  // branch, since it flips unpredictably: (v ^ mask) - mask is v or -v.
  for (int i = 0; i < kCordicSteps; ++i) {
    const int32_t mask = z > t ? 0 : -1;
    const int32_t dx = ((y >> i) ^ mask) - mask;
    const int32_t dy = ((x >> i) ^ mask) - mask;
    x -= dx;
    y += dy;
    t += (kFxCordicAngles[i] ^ mask) - mask;
  }
  *out_sine = (sine_negative ? -y : y) / 256;
  *out_cosine = (cosine_negative ? -x : x) / 256;
}

void Fx_MulWide(Fx64* out, uint32_t a, uint32_t b) {
  *out = Fx64_FromBits(uint64_t{a} * b);
}

void Fx64_Negate(Fx64* out, const Fx64* v) {
  *out = Fx64_FromBits(0 - Fx64_Bits(*v));
}

void Fx64_Add(Fx64* out, const Fx64* a, const Fx64* b) {
  *out = Fx64_FromBits(Fx64_Bits(*a) + Fx64_Bits(*b));
}

void Fx64_Accumulate(Fx64* sum, const Fx64* v) {
  *sum = Fx64_FromBits(Fx64_Bits(*sum) + Fx64_Bits(*v));
}

void Fx64_MulIntUnsigned(Fx64* out, const Fx64* v, uint32_t m) {
  *out = Fx64_FromBits(Fx64_Bits(*v) * m);
}

void Fx64_MulInt(Fx64* out, const Fx64* v, int32_t m) {
  Fx64 magnitude = Fx64_FromBits(Magnitude64(*v));
  Fx64 product;
  Fx64_MulIntUnsigned(&product, &magnitude, Fx_Abs(m));
  if (Negative(*v) != (m < 0)) Fx64_Negate(&product, &product);
  *out = product;
}

void Fx64_DivLong(Fx64* out, const Fx64* v, uint32_t d) {
  uint64_t n = Fx64_Bits(*v);
  // Above 16 bits the divisor gives up its low bits, and the dividend with
  // it: the quotient is that of the reduced operands.
  while (d > kDivLongDigitLimit) {
    n >>= 1;
    d >>= 1;
  }
  *out = Fx64_FromBits(n / d);
}

void Fx64_DivIntUnsigned(Fx64* out, const Fx64* v, uint32_t d) {
  Fx64_DivLong(out, v, d);
}

void Fx64_DivInt(Fx64* out, const Fx64* v, int32_t d) {
  Fx64 magnitude = Fx64_FromBits(Magnitude64(*v));
  Fx64 quotient;
  Fx64_DivIntUnsigned(&quotient, &magnitude, Fx_Abs(d));
  if (Negative(*v) != (d < 0)) Fx64_Negate(&quotient, &quotient);
  *out = quotient;
}
