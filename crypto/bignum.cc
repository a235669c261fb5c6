// Big-integer arithmetic. The word loops work on raw digit arrays; the
// public functions check capacities, signs and normal form around them.
#include "crypto/bignum.h"

#include <cstring>

#include "base/mem.h"

namespace {

using u64 = uint64_t;

// ---- Raw limb arrays ----
//
// The kernels work on arrays of limbs, least significant first: 32-bit
// words for the records themselves, and 64-bit limbs where the processor
// has a 64 x 64 -> 128-bit multiply, which the modular exponentiation packs
// its operands into (four times fewer multiplications).

template <typename L>
struct Limb;
template <>
struct Limb<uint32_t> {
  using Wide = uint64_t;
};
#if defined(__SIZEOF_INT128__)
template <>
struct Limb<uint64_t> {
  using Wide = unsigned __int128;
};
using ExpLimb = uint64_t;
#else
using ExpLimb = uint32_t;
#endif

template <typename L>
constexpr int kLimbBits = int(8 * sizeof(L));

template <typename L>
inline uint32_t Significant(const L* a, uint32_t n) {
  while (n > 0 && a[n - 1] == 0) n--;
  return n;
}

template <typename L>
int CompareRaw(const L* a, uint32_t an, const L* b, uint32_t bn) {
  an = Significant(a, an), bn = Significant(b, bn);
  if (an != bn) return an > bn ? 1 : -1;
  for (uint32_t i = an; i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  return 0;
}

// r = a + b for an >= bn; r may alias either. Answers the carry out of limb an.
template <typename L>
L AddRaw(L* r, const L* a, uint32_t an, const L* b, uint32_t bn) {
  L carry = 0;
  uint32_t i = 0;
  for (; i < bn; i++) {
    const L s = a[i] + carry;
    const L c1 = s < carry;
    r[i] = s + b[i];
    carry = c1 | (r[i] < s);
  }
  for (; i < an; i++) {
    r[i] = a[i] + carry;
    carry = r[i] < carry;
  }
  return carry;
}

// r = a - b for an >= bn; r may alias either. Answers the borrow out.
template <typename L>
L SubRaw(L* r, const L* a, uint32_t an, const L* b, uint32_t bn) {
  L borrow = 0;
  uint32_t i = 0;
  for (; i < bn; i++) {
    const L x = a[i], y = b[i];
    const L d = x - y;
    const L b1 = x < y;
    r[i] = d - borrow;
    borrow = b1 | (d < borrow);
  }
  for (; i < an; i++) {
    const L x = a[i];
    r[i] = x - borrow;
    borrow = x < borrow;
  }
  return borrow;
}

// r[0..n) += a[0..n) * w; answers the carry limb.
template <typename L>
inline L MulAddRow(L* r, const L* a, uint32_t n, L w) {
  using W = typename Limb<L>::Wide;
  W carry = 0;
  for (uint32_t i = 0; i < n; i++) {
    carry += W(a[i]) * w + r[i];
    r[i] = L(carry);
    carry >>= kLimbBits<L>;
  }
  return L(carry);
}

// r[0..an+bn) = a * b; r must not alias an operand.
template <typename L>
void MulRaw(L* r, const L* a, uint32_t an, const L* b, uint32_t bn) {
  memset(r, 0, sizeof(L) * (an + bn));
  if (an < bn) {
    const L* t = a;
    a = b, b = t;
    const uint32_t tn = an;
    an = bn, bn = tn;
  }
  for (uint32_t j = 0; j < bn; j++)
    if (b[j] != 0) r[an + j] = MulAddRow(r + j, a, an, b[j]);
}

// r[0..2n) = a * a: the cross products once, doubled, then the squares.
template <typename L>
void SquareRaw(L* r, const L* a, uint32_t n) {
  using W = typename Limb<L>::Wide;
  constexpr int B = kLimbBits<L>;
  memset(r, 0, sizeof(L) * 2 * n);
  for (uint32_t i = 0; i + 1 < n; i++)
    if (a[i] != 0) r[n + i] = MulAddRow(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
  L top = 0;
  for (uint32_t i = 0; i < 2 * n; i++) {
    const L next = r[i] >> (B - 1);
    r[i] = L(r[i] << 1) | top;
    top = next;
  }
  W carry = 0;
  for (uint32_t i = 0; i < n; i++) {
    const W sq = W(a[i]) * a[i];
    carry += W(r[2 * i]) + L(sq);
    r[2 * i] = L(carry);
    carry >>= B;
    carry += W(r[2 * i + 1]) + L(sq >> B);
    r[2 * i + 1] = L(carry);
    carry >>= B;
  }
}

// Scratch limbs KaratsubaRaw needs for operands of at most n limbs.
inline uint32_t KaratsubaScratch(uint32_t n) {
  return 4 * ((n + 1) / 2) + 4;
}

// r[0..an+bn) = a * b with one level of Karatsuba: with h = ceil(n / 2),
// a = a1·B^h + a0 and b likewise, the middle term (a0 + a1)(b0 + b1) - a0·b0
// - a1·b1 takes the place of two half products.
template <typename L>
void KaratsubaRaw(L* r, const L* a, uint32_t an, const L* b, uint32_t bn, L* scratch) {
  const uint32_t n = an > bn ? an : bn, h = (n + 1) / 2;
  const uint32_t a0n = an < h ? an : h, a1n = an - a0n;
  const uint32_t b0n = bn < h ? bn : h, b1n = bn - b0n;
  L* sa = scratch;      // a0 + a1, h + 1 limbs
  L* sb = sa + h + 1;   // b0 + b1, h + 1 limbs
  L* mid = sb + h + 1;  // their product, 2h + 2 limbs
  memset(sa, 0, sizeof(L) * 2 * (h + 1));
  memcpy(sa, a, sizeof(L) * a0n);
  sa[h] = AddRaw(sa, sa, h, a + a0n, a1n);
  memcpy(sb, b, sizeof(L) * b0n);
  sb[h] = AddRaw(sb, sb, h, b + b0n, b1n);
  MulRaw(mid, sa, h + 1, sb, h + 1);

  const uint32_t total = an + bn;
  memset(r, 0, sizeof(L) * total);
  MulRaw(r, a, a0n, b, b0n);  // a0·b0
  SubRaw(mid, mid, 2 * h + 2, r, a0n + b0n);
  if (a1n != 0 && b1n != 0) {
    MulRaw(r + 2 * h, a + a0n, a1n, b + b0n, b1n);  // a1·b1
    SubRaw(mid, mid, 2 * h + 2, r + 2 * h, a1n + b1n);
  }
  uint32_t mid_n = Significant(mid, 2 * h + 2);
  if (mid_n > total - h) mid_n = total - h;     // the true product fits in `total` limbs
  AddRaw(r + h, r + h, total - h, mid, mid_n);  // no carry out, for the same reason
}

// r[0..an+bn) = a * b through whichever multiply suits; scratch per KaratsubaScratch.
template <typename L>
inline void ProductRaw(L* r, const L* a, uint32_t an, const L* b, uint32_t bn, L* scratch) {
  if ((an > bn ? an : bn) <= 2 || an == 0 || bn == 0)
    MulRaw(r, a, an, b, bn);
  else
    KaratsubaRaw(r, a, an, b, bn, scratch);
}

template <typename L>
inline int LeadingZeros(L x) {
  if (x == 0) return kLimbBits<L>;
  return sizeof(L) == 8 ? __builtin_clzll(uint64_t(x)) : __builtin_clz(uint32_t(x));
}

// Remainder of a[0..an) by one 32-bit word.
uint32_t ModWordRaw(const uint32_t* a, uint32_t an, uint32_t w) {
  u64 rem = 0;
  for (uint32_t i = an; i-- > 0;) rem = ((rem << 32) | a[i]) % w;
  return uint32_t(rem);
}

// Long division of a[0..an) by d[0..dn), dn >= 2, d's top limb non-zero,
// an >= dn. Writes q[0..an-dn] when q is not null and rem[0..dn). un has
// an + 1 limbs of scratch, vn dn limbs.
template <typename L>
void DivRaw(L* q, L* rem, const L* a, uint32_t an, const L* d, uint32_t dn, L* un, L* vn) {
  using W = typename Limb<L>::Wide;
  constexpr int B = kLimbBits<L>;
  constexpr L kMax = L(~L(0));
  const int s = LeadingZeros(d[dn - 1]);
  // Normalise so that the divisor's top bit is set.
  for (uint32_t i = dn - 1; i > 0; i--) vn[i] = s ? L(d[i] << s | d[i - 1] >> (B - s)) : d[i];
  vn[0] = L(d[0] << s);
  un[an] = s ? L(a[an - 1] >> (B - s)) : 0;
  for (uint32_t i = an - 1; i > 0; i--) un[i] = s ? L(a[i] << s | a[i - 1] >> (B - s)) : a[i];
  un[0] = L(a[0] << s);

  const W top = vn[dn - 1], second = vn[dn - 2];
  for (uint32_t j = an - dn + 1; j-- > 0;) {
    // Estimate the quotient limb from the top two limbs of the window and
    // correct it with the divisor's second limb; it is then at most one high.
    const W num = W(un[j + dn]) << B | un[j + dn - 1];
    W qhat = num / top, rhat = num % top;
    while (qhat > kMax || qhat * second > (rhat << B | un[j + dn - 2])) {
      qhat--;
      rhat += top;
      if (rhat > kMax) break;
    }
    // Subtract qhat·d from the window.
    const L qd = L(qhat);
    W carry = 0;
    L borrow = 0;
    for (uint32_t i = 0; i < dn; i++) {
      carry += W(qd) * vn[i];
      const L x = un[i + j], y = L(carry);
      const L diff = x - y;
      const L b1 = x < y;
      un[i + j] = diff - borrow;
      borrow = b1 | (diff < borrow);
      carry >>= B;
    }
    const L x = un[j + dn], y = L(carry);
    un[j + dn] = x - y - borrow;
    const bool negative = x < y || (x - y) < borrow;
    L qj = qd;
    if (negative) {  // one too many: add the divisor back
      qj--;
      un[j + dn] += AddRaw(un + j, un + j, dn, vn, dn);
    }
    if (q) q[j] = qj;
  }
  for (uint32_t i = 0; i < dn; i++) rem[i] = s ? L(un[i] >> s | un[i + 1] << (B - s)) : un[i];
}

// The remainder of a[0..an) by the normalised k-limb modulus m into
// r[0..k), with k >= 2 or a non-zero single limb; answers its significant
// length. With a modulus table (entry i = B^(k+i) mod m, `stride` limbs
// apart), inputs of k+1 .. 2k limbs are first folded to k + 2 limbs. un is
// scratch of ReduceScratch(an, k) limbs.
template <typename L>
uint32_t ReduceLimbs(L* r, const L* a, uint32_t an, const L* m, uint32_t k, const L* table,
                     uint32_t stride, L* un) {
  using W = typename Limb<L>::Wide;
  L* vn = un + (an > k + 2 ? an : k + 2) + 1;
  an = Significant(a, an);
  if (an == 0 || CompareRaw(a, an, m, k) < 0) {
    memcpy(r, a, sizeof(L) * an);
    memset(r + an, 0, sizeof(L) * (k - an));
    return an;
  }
  if (k == 1) {
    W rem = 0;
    for (uint32_t i = an; i-- > 0;) rem = ((rem << kLimbBits<L>) | a[i]) % m[0];
    r[0] = L(rem);
    return r[0] != 0;
  }
  if (table && an > k && an <= 2 * k) {
    // t = low k limbs + the sum of a[j] · (B^j mod m): k + 2 limbs.
    L* t = vn + k;
    memcpy(t, a, sizeof(L) * k);
    t[k] = t[k + 1] = 0;
    for (uint32_t j = k; j < an; j++) {
      L carry = MulAddRow(t, table + (j - k) * stride, k, a[j]);
      for (uint32_t i = k; carry != 0 && i < k + 2; i++) {
        t[i] += carry;
        carry = t[i] < carry;
      }
    }
    a = t;
    an = Significant(t, k + 2);
    if (CompareRaw(a, an, m, k) < 0) {
      memcpy(r, a, sizeof(L) * an);
      memset(r + an, 0, sizeof(L) * (k - an));
      return an;
    }
  }
  DivRaw<L>(nullptr, r, a, an, m, k, un, vn);
  return Significant(r, k);
}

// Scratch limbs ReduceLimbs needs for an `an`-limb input and a k-limb
// modulus: the shifted dividend, the shifted modulus, and the folded value.
inline uint32_t ReduceScratch(uint32_t an, uint32_t k) {
  return (an > k + 2 ? an : k + 2) + 1 + k + k + 2;
}

// ---- Record helpers ----

inline void SetZero(BigInt* x) {
  x->digits[0] = 0;
  x->used = 1;
  x->sign = 1;
}

// Sets used from the first n words, n <= alloc; zero becomes non-negative.
inline void Fix(BigInt* x, uint32_t n) {
  n = Significant(x->digits, n);
  if (n == 0) {
    SetZero(x);
  } else {
    x->used = n;
  }
}

// Zero, also when `used` counts leading zero words (Crypt_BnRandomWords).
inline bool IsZero(const BigInt* x) {
  return Significant(x->digits, x->used) == 0;
}

// A fixed block of n words, or null.
uint32_t* NewWords(uint32_t n) {
  if (n == 0) n = 1;
  if (n > 0x1FFFFFF0u / sizeof(uint32_t)) return nullptr;
  return static_cast<uint32_t*>(Mem_Alloc(int32_t(n * sizeof(uint32_t))));
}

// Scratch words on the stack for ordinary sizes, from the heap beyond.
struct Scratch {
  uint32_t local[512];
  uint32_t* words = nullptr;
  bool heap = false;
  uint32_t* Take(uint32_t n) {
    if (n <= 512) return words = local;
    heap = true;
    return words = NewWords(n);
  }
  ~Scratch() {
    if (heap && words) Mem_Free(words);
  }
};

// Division of magnitudes: q (optional) = |a| / |d|, r = |a| mod |d|, both
// non-negative. q and r must not alias the operands.
int DivideMagnitudes(BigInt* q, BigInt* r, const BigInt* a, const BigInt* d) {
  const uint32_t an = Significant(a->digits, a->used), dn = Significant(d->digits, d->used);
  if (dn == 0) {
    if (q) SetZero(q);
    return BN_ERR_DIVIDE_BY_ZERO;
  }
  if (CompareRaw(a->digits, an, d->digits, dn) < 0) {
    if (q) SetZero(q);
    if (an == 0) {
      SetZero(r);
      return BN_OK;
    }
    if (r->alloc < an) return BN_ERR_SPACE;
    memcpy(r->digits, a->digits, sizeof(uint32_t) * an);
    r->sign = 1;
    Fix(r, an);
    return BN_OK;
  }
  if (q && q->alloc < an - dn + 1) return BN_ERR_SPACE;
  if (dn == 1) {
    const uint32_t w = d->digits[0];
    u64 rem = 0;
    for (uint32_t i = an; i-- > 0;) {
      u64 cur = rem << 32 | a->digits[i];
      if (q) q->digits[i] = uint32_t(cur / w);
      rem = cur % w;
    }
    if (q) q->sign = 1, Fix(q, an);
    r->digits[0] = uint32_t(rem);
    r->sign = 1;
    r->used = 1;
    return BN_OK;
  }
  if (r->alloc < dn) return BN_ERR_SPACE;
  Scratch scratch;
  uint32_t* un = scratch.Take(an + 1 + dn);
  if (!un) return BN_ERR_NO_MEMORY;
  DivRaw(q ? q->digits : nullptr, r->digits, a->digits, an, d->digits, dn, un, un + an + 1);
  if (q) q->sign = 1, Fix(q, an - dn + 1);
  r->sign = 1;
  Fix(r, dn);
  return BN_OK;
}

// The remainder of a non-negative a[0..an) by m into r (at least used(m)
// words), through m's table when it has one. un has ReduceScratch words.
int ReduceRaw(BigInt* r, const uint32_t* a, uint32_t an, const BigInt* m, uint32_t* un) {
  const uint32_t k = Significant(m->digits, m->used);
  const uint32_t* table = m->precompute ? m->precompute[0].digits : nullptr;
  ReduceLimbs<uint32_t>(r->digits, a, an, m->digits, k, table, k + 2, un);
  r->sign = 1;
  Fix(r, k);
  return BN_OK;
}

}  // namespace

// ---- Records ----

BigInt* Crypt_BnNew(uint32_t words) {
  if (words == 0) words = 1;
  if (words > (0x1FFFFFF0u - sizeof(BigInt)) / sizeof(uint32_t)) return nullptr;
  auto* x = static_cast<BigInt*>(Mem_Alloc(int32_t(sizeof(BigInt) + words * sizeof(uint32_t))));
  if (!x) return nullptr;
  Crypt_BnInit(x, reinterpret_cast<uint32_t*>(x + 1), words);
  return x;
}

BigInt* Crypt_BnDup(const BigInt* x) {
  BigInt* d = Crypt_BnNew(x->alloc);
  if (d) Crypt_BnCopy(d, x);
  return d;
}

void Crypt_BnFree(BigInt* x) {
  if (!x) return;
  Crypt_BnFreePrecompute(x);
  Mem_Free(x);
}

void Crypt_BnInit(BigInt* x, uint32_t* storage, uint32_t words) {
  x->alloc = words;
  x->digits = storage;
  x->precompute = nullptr;
  SetZero(x);
}

void Crypt_BnTerm(BigInt*) {}

// ---- Conversions ----

int Crypt_BnFromBytes(BigInt* x, const uint8_t* bytes, uint32_t n) {
  if (n == 0 || u64(n) > 4 * u64(x->alloc)) return 0;
  const uint32_t words = (n + 3) / 4;
  memset(x->digits, 0, sizeof(uint32_t) * words);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bit = 8 * (n - 1 - i);
    x->digits[bit / 32] |= uint32_t(bytes[i]) << (bit % 32);
  }
  x->sign = 1;
  Fix(x, words);
  return 1;
}

int Crypt_BnToBytes(const BigInt* x, uint8_t* out, uint32_t n) {
  if ((Crypt_BnBitLength(x) + 7) / 8 > n) return 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bit = 8 * (n - 1 - i), word = bit / 32;
    out[i] = word < x->used ? uint8_t(x->digits[word] >> (bit % 32)) : 0;
  }
  return 1;
}

int Crypt_BnFromDecimal(const char* text, BigInt* x) {
  SetZero(x);
  for (const char* p = text; *p; p++) {
    // x = x·10 + digit, the digit unchecked: a byte below '0' subtracts.
    u64 carry = 0;
    for (uint32_t i = 0; i < x->used; i++) {
      carry += u64(x->digits[i]) * 10;
      x->digits[i] = uint32_t(carry);
      carry >>= 32;
    }
    if (carry) {
      if (x->used >= x->alloc) return BN_ERR_SPACE;
      x->digits[x->used++] = uint32_t(carry);
    }
    const int digit = *p - '0';
    const int rc =
        digit >= 0 ? Crypt_BnAddWord(x, uint32_t(digit)) : Crypt_BnSubWord(x, uint32_t(-digit));
    if (rc != BN_OK) return rc;
  }
  return BN_OK;
}

int Crypt_BnToDecimal(const BigInt* x, uint32_t size, char* out) {
  if (size == 0) return -1;
  uint32_t* w = NewWords(x->used);
  if (!w) {
    out[0] = 0;
    return -2;
  }
  uint32_t n = Significant(x->digits, x->used);
  memcpy(w, x->digits, sizeof(uint32_t) * x->used);
  // Nine digits at a time, least significant first, reversed at the end.
  char digits[2048];
  uint32_t count = 0;
  while (n != 0 && count < sizeof digits) {
    u64 rem = 0;
    for (uint32_t i = n; i-- > 0;) {
      u64 cur = rem << 32 | w[i];
      w[i] = uint32_t(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    n = Significant(w, n);
    for (int k = 0; k < 9 && count < sizeof digits && (rem != 0 || n != 0); k++) {
      digits[count++] = char('0' + rem % 10);
      rem /= 10;
    }
  }
  Mem_Free(w);
  const uint32_t written = count < size - 1 ? count : size - 1;
  for (uint32_t i = 0; i < written; i++) out[i] = digits[count - 1 - i];
  out[written] = 0;
  return written < count ? -1 : 0;
}

// ---- Inspection ----

uint32_t Crypt_BnBitLength(const BigInt* x) {
  const uint32_t n = Significant(x->digits, x->used);
  return n == 0 ? 0 : 32 * n - uint32_t(LeadingZeros(x->digits[n - 1]));
}

int Crypt_BnCopy(BigInt* dst, const BigInt* src) {
  if (dst == src) return BN_OK;
  if (dst->alloc < src->used) return BN_ERR_SPACE;
  memcpy(dst->digits, src->digits, sizeof(uint32_t) * src->used);
  dst->used = src->used;
  dst->sign = src->sign;
  return BN_OK;
}

int Crypt_BnCompareMagnitude(const BigInt* a, const BigInt* b) {
  return CompareRaw(a->digits, a->used, b->digits, b->used);
}

int Crypt_BnCompare(const BigInt* a, const BigInt* b) {
  const bool a_neg = !a->sign && !IsZero(a), b_neg = !b->sign && !IsZero(b);
  if (a_neg != b_neg) return a_neg ? -1 : 1;
  const int c = Crypt_BnCompareMagnitude(a, b);
  return a_neg ? -c : c;
}

int Crypt_BnCompareWord(const BigInt* a, uint32_t w) {
  return CompareRaw(a->digits, a->used, &w, 1);
}

uint32_t Crypt_BnNormalize(BigInt* x, uint32_t n) {
  if (n > x->alloc) n = x->alloc;
  const uint32_t s = Significant(x->digits, n);
  x->used = s == 0 ? 1 : s;
  return x->used;
}

void Crypt_BnSplitView(const BigInt* x, uint32_t h, BigInt* low, BigInt* high) {
  const uint32_t n = x->used;
  low->sign = high->sign = 1;
  low->precompute = high->precompute = nullptr;
  low->digits = x->digits;
  low->alloc = n < h ? n : h;
  low->used = Significant(low->digits, low->alloc);
  if (low->used == 0) low->used = 1;  // a zero low half reads the word 0 it holds
  if (n > h) {
    high->digits = x->digits + h;
    high->alloc = high->used = n - h;
  } else {
    static uint32_t zero_word = 0;
    high->digits = &zero_word;
    high->alloc = high->used = 1;
  }
}

// ---- Addition and subtraction ----

int Crypt_BnAddMagnitude(const BigInt* a, const BigInt* b, BigInt* r) {
  if (a->used < b->used) return Crypt_BnAddMagnitude(b, a, r);
  const uint32_t n = a->used;
  if (r->alloc < n) return BN_ERR_SPACE;
  const uint32_t carry = AddRaw(r->digits, a->digits, n, b->digits, b->used);
  if (carry) {
    if (r->alloc <= n) return BN_ERR_SPACE;
    r->digits[n] = carry;
  }
  r->sign = 1;
  Fix(r, n + carry);
  return BN_OK;
}

int Crypt_BnSubMagnitude(const BigInt* a, const BigInt* b, BigInt* r) {
  const uint32_t n = a->used;
  if (r->alloc < n) return BN_ERR_SPACE;
  SubRaw(r->digits, a->digits, n, b->digits, b->used < n ? b->used : n);
  r->sign = 1;
  Fix(r, n);
  return BN_OK;
}

// r = sign_a·|a| + sign_b·|b|, the signs as 1 non-negative, 0 negative.
static int AddSigned(BigInt* r, const BigInt* a, int32_t a_sign, const BigInt* b, int32_t b_sign) {
  int rc;
  int32_t sign;
  if (a_sign == b_sign) {
    rc = Crypt_BnAddMagnitude(a, b, r);
    sign = a_sign;
  } else if (Crypt_BnCompareMagnitude(a, b) >= 0) {
    rc = Crypt_BnSubMagnitude(a, b, r);
    sign = a_sign;
  } else {
    rc = Crypt_BnSubMagnitude(b, a, r);
    sign = b_sign;
  }
  if (rc == BN_OK) r->sign = IsZero(r) ? 1 : sign;
  return rc;
}

int Crypt_BnAdd(BigInt* r, const BigInt* a, const BigInt* b) {
  return AddSigned(r, a, a->sign, b, b->sign);
}

int Crypt_BnSub(BigInt* r, const BigInt* a, const BigInt* b) {
  return AddSigned(r, a, a->sign, b, !b->sign);
}

int Crypt_BnAddWordMagnitude(BigInt* x, uint32_t w) {
  u64 carry = w;
  for (uint32_t i = 0; carry != 0 && i < x->used; i++) {
    carry += x->digits[i];
    x->digits[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (carry) {
    if (x->used >= x->alloc) return BN_ERR_SPACE;
    x->digits[x->used++] = uint32_t(carry);
  }
  return BN_OK;
}

int Crypt_BnSubWordMagnitude(BigInt* x, uint32_t w) {
  if (Crypt_BnCompareWord(x, w) <= 0) {
    SetZero(x);
    return BN_OK;
  }
  SubRaw(x->digits, x->digits, x->used, &w, 1);
  Fix(x, x->used);
  return BN_OK;
}

int Crypt_BnAddWord(BigInt* x, uint32_t w) {
  if (x->sign || IsZero(x)) {
    x->sign = 1;
    return Crypt_BnAddWordMagnitude(x, w);
  }
  if (Crypt_BnCompareWord(x, w) > 0) return Crypt_BnSubWordMagnitude(x, w);
  x->digits[0] = w - x->digits[0];
  x->used = 1;
  x->sign = 1;
  return BN_OK;
}

int Crypt_BnSubWord(BigInt* x, uint32_t w) {
  if (!x->sign && !IsZero(x)) return Crypt_BnAddWordMagnitude(x, w);
  if (Crypt_BnCompareWord(x, w) > 0) return Crypt_BnSubWordMagnitude(x, w);
  x->digits[0] = w - x->digits[0];
  x->used = 1;
  x->sign = x->digits[0] == 0 ? 1 : 0;
  return BN_OK;
}

// ---- Products ----

int Crypt_BnMulWord(BigInt* r, const BigInt* a, uint32_t w) {
  const uint32_t n = a->used;
  if (r->alloc < n) return BN_ERR_SPACE;
  u64 carry = 0;
  for (uint32_t i = 0; i < n; i++) {
    carry += u64(a->digits[i]) * w;
    r->digits[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (carry) {
    if (r->alloc <= n) return BN_ERR_SPACE;
    r->digits[n] = uint32_t(carry);
  }
  Fix(r, n + (carry ? 1 : 0));
  r->sign = IsZero(r) ? 1 : a->sign;
  return BN_OK;
}

int Crypt_BnMulSchoolbook(BigInt* r, const BigInt* a, const BigInt* b) {
  const uint32_t an = Significant(a->digits, a->used), bn = Significant(b->digits, b->used);
  if (r->alloc < an + bn || r->alloc == 0) return BN_ERR_SPACE;
  MulRaw(r->digits, a->digits, an, b->digits, bn);
  Fix(r, an + bn);
  r->sign = IsZero(r) || a->sign == b->sign ? 1 : 0;
  return BN_OK;
}

int Crypt_BnMul(BigInt* r, const BigInt* a, const BigInt* b) {
  const uint32_t an = Significant(a->digits, a->used), bn = Significant(b->digits, b->used);
  const uint32_t n = an > bn ? an : bn;
  if (n <= 2 || an == 0 || bn == 0) return Crypt_BnMulSchoolbook(r, a, b);
  if (r->alloc < an + bn) return BN_ERR_SPACE;
  Scratch scratch;
  uint32_t* s = scratch.Take(KaratsubaScratch(n));
  if (!s) return BN_ERR_NO_MEMORY;
  KaratsubaRaw(r->digits, a->digits, an, b->digits, bn, s);
  Fix(r, an + bn);
  r->sign = IsZero(r) || a->sign == b->sign ? 1 : 0;
  return BN_OK;
}

int Crypt_BnSquare(BigInt* r, const BigInt* a) {
  const uint32_t n = Significant(a->digits, a->used);
  if (r->alloc < 2 * n) return BN_ERR_SPACE;
  SquareRaw(r->digits, a->digits, n);
  Fix(r, 2 * n);
  r->sign = 1;
  return BN_OK;
}

// ---- Shifts ----

int Crypt_BnShiftLeftWords(BigInt* r, const BigInt* a, uint32_t n) {
  if (IsZero(a)) {
    SetZero(r);
    return BN_OK;
  }
  const uint32_t used = a->used;
  if (u64(used) + n > r->alloc) return BN_ERR_SPACE;
  memmove(r->digits + n, a->digits, sizeof(uint32_t) * used);
  memset(r->digits, 0, sizeof(uint32_t) * n);
  r->used = used + n;
  r->sign = a->sign;
  return BN_OK;
}

int Crypt_BnShiftRightWords(BigInt* r, const BigInt* a, uint32_t n) {
  const uint32_t used = a->used;
  if (n >= used) {
    SetZero(r);
    return BN_OK;
  }
  if (r->alloc < used - n) return BN_ERR_SPACE;
  const int32_t sign = a->sign;
  memmove(r->digits, a->digits + n, sizeof(uint32_t) * (used - n));
  Fix(r, used - n);
  r->sign = IsZero(r) ? 1 : sign;
  return BN_OK;
}

int Crypt_BnShiftLeftBits(BigInt* r, const BigInt* a, uint32_t n) {
  const uint32_t words = n / 32, bits = n % 32;
  if (IsZero(a)) {
    SetZero(r);
    return BN_OK;
  }
  const uint32_t used = a->used;
  const uint32_t top = bits ? a->digits[used - 1] >> (32 - bits) : 0;
  if (u64(used) + words + (top ? 1 : 0) > r->alloc) return BN_ERR_SPACE;
  const int32_t sign = a->sign;
  if (top) r->digits[used + words] = top;
  for (uint32_t i = used; i-- > 0;) {
    const uint32_t lower = bits && i > 0 ? a->digits[i - 1] >> (32 - bits) : 0;
    r->digits[i + words] = a->digits[i] << bits | lower;
  }
  memset(r->digits, 0, sizeof(uint32_t) * words);
  r->used = used + words + (top ? 1 : 0);
  r->sign = sign;
  return BN_OK;
}

int Crypt_BnShiftRightBits(BigInt* r, const BigInt* a, uint32_t n) {
  const uint32_t words = n / 32, bits = n % 32, used = a->used;
  if (words >= used) {
    SetZero(r);
    return BN_OK;
  }
  const uint32_t count = used - words;
  if (r->alloc < count) return BN_ERR_SPACE;
  const int32_t sign = a->sign;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t upper =
        bits && i + words + 1 < used ? a->digits[i + words + 1] << (32 - bits) : 0;
    r->digits[i] = a->digits[i + words] >> bits | upper;
  }
  Fix(r, count);
  r->sign = IsZero(r) ? 1 : sign;
  return BN_OK;
}

void Crypt_BnTruncateBits(BigInt* x, uint32_t n) {
  if (n == 0) return;
  const uint32_t words = (n + 31) / 32;
  if (words > x->used) return;
  if (n % 32) x->digits[words - 1] &= (1u << (n % 32)) - 1;
  const int32_t sign = x->sign;
  Fix(x, words);
  x->sign = IsZero(x) ? 1 : sign;
}

// ---- Division ----

int Crypt_BnDivide(BigInt* q, BigInt* r, const BigInt* a, const BigInt* d) {
  const int rc = DivideMagnitudes(q, r, a, d);
  if (rc != BN_OK) return rc;
  // Truncating division for negative operands: the remainder takes the
  // dividend's sign, the quotient the product of the signs.
  if (!a->sign && !IsZero(r)) r->sign = 0;
  if (q && a->sign != d->sign && !IsZero(q)) q->sign = 0;
  return BN_OK;
}

int Crypt_BnDiv(BigInt* q, const BigInt* a, const BigInt* d) {
  BigInt* r = Crypt_BnNew(d->used + 2);
  if (!r) return BN_ERR_NO_MEMORY;
  const int rc = Crypt_BnDivide(q, r, a, d);
  Crypt_BnFree(r);
  return rc;
}

int Crypt_BnMod(BigInt* r, const BigInt* a, const BigInt* d) {
  return Crypt_BnDivide(nullptr, r, a, d);
}

int Crypt_BnDivWord(BigInt* q, uint32_t* remainder, const BigInt* a, uint32_t w) {
  if (w == 0) {
    SetZero(q);
    return BN_ERR_DIVIDE_BY_ZERO;
  }
  const uint32_t n = a->used;
  if (q->alloc < n) return BN_ERR_SPACE;
  const int32_t sign = a->sign;
  u64 rem = 0;
  for (uint32_t i = n; i-- > 0;) {
    u64 cur = rem << 32 | a->digits[i];
    q->digits[i] = uint32_t(cur / w);
    rem = cur % w;
  }
  Fix(q, n);
  q->sign = IsZero(q) ? 1 : sign;
  if (remainder) *remainder = uint32_t(rem);
  return BN_OK;
}

int Crypt_BnDivWordQuotient(BigInt* q, const BigInt* a, uint32_t w) {
  return Crypt_BnDivWord(q, nullptr, a, w);
}

int Crypt_BnModWord(uint32_t* remainder, const BigInt* a, uint32_t w) {
  if (w == 0) return BN_ERR_DIVIDE_BY_ZERO;
  *remainder = ModWordRaw(a->digits, a->used, w);
  return BN_OK;
}

// ---- Modular arithmetic ----

int Crypt_BnModMul(BigInt* r, const BigInt* a, const BigInt* b, const BigInt* m) {
  BigInt* t = Crypt_BnNew(a->used + b->used + 3);
  if (!t) return BN_ERR_NO_MEMORY;
  int rc = a == b ? Crypt_BnSquare(t, a) : Crypt_BnMul(t, a, b);
  if (rc == BN_OK) rc = m->precompute ? Crypt_BnModPrecomputed(r, t, m) : Crypt_BnMod(r, t, m);
  Crypt_BnFree(t);
  return rc;
}

int Crypt_BnPrecompute(BigInt* m) {
  const uint32_t k = Significant(m->digits, m->used);
  if (k == 0) return BN_ERR_DIVIDE_BY_ZERO;
  Crypt_BnFreePrecompute(m);
  const uint32_t words = k * (k + 2);
  const u64 bytes = u64(k) * sizeof(BigInt) + u64(words) * sizeof(uint32_t);
  if (bytes > 0x1FFFFFF0u) return BN_ERR_NO_MEMORY;
  auto* table = static_cast<BigInt*>(Mem_Alloc(int32_t(bytes)));
  BigInt* t = Crypt_BnNew(k + 2);
  if (!table || !t) {
    if (table) Mem_Free(table);
    Crypt_BnFree(t);
    return BN_ERR_NO_MEMORY;
  }
  uint32_t* storage = reinterpret_cast<uint32_t*>(table + k);
  memset(storage, 0, sizeof(uint32_t) * words);  // entries are read as k whole words
  // t = B^k; entry i = t mod m, then t = entry i · B.
  memset(t->digits, 0, sizeof(uint32_t) * (k + 1));
  t->digits[k] = 1;
  t->used = k + 1;
  int rc = BN_OK;
  for (uint32_t i = 0; i < k && rc == BN_OK; i++) {
    Crypt_BnInit(&table[i], storage + i * (k + 2), k + 2);
    rc = DivideMagnitudes(nullptr, &table[i], t, m);
    if (rc == BN_OK) rc = Crypt_BnShiftLeftWords(t, &table[i], 1);
  }
  Crypt_BnFree(t);
  if (rc != BN_OK) {
    Mem_Free(table);
    return rc;
  }
  m->precompute = table;
  return BN_OK;
}

void Crypt_BnFreePrecompute(BigInt* m) {
  if (m->precompute) Mem_Free(m->precompute);
  m->precompute = nullptr;
}

int Crypt_BnWantsPrecompute(const BigInt* m, const BigInt* e) {
  if (m->used < 3) return 0;
  if (e->used >= 2) return 1;
  const uint32_t w = e->digits[0];
  return Crypt_BnBitLength(e) + uint32_t(__builtin_popcount(w)) > 6;
}

int Crypt_BnModPrecomputed(BigInt* r, const BigInt* a, const BigInt* m) {
  const uint32_t k = Significant(m->digits, m->used);
  if (k == 0) return BN_ERR_DIVIDE_BY_ZERO;
  if (k == 1 && m->digits[0] == 1) {
    SetZero(r);
    return BN_OK;
  }
  if (Crypt_BnCompare(a, m) < 0 && a->sign) return Crypt_BnCopy(r, a);
  if (!m->precompute || a->used > 2 * k || !a->sign) return Crypt_BnMod(r, a, m);
  if (r->alloc < k) return BN_ERR_SPACE;
  Scratch scratch;
  uint32_t* un = scratch.Take(ReduceScratch(a->used, k));
  if (!un) return BN_ERR_NO_MEMORY;
  return ReduceRaw(r, a->digits, a->used, m, un);
}

namespace {

constexpr uint32_t kWordsPerExpLimb = sizeof(ExpLimb) / sizeof(uint32_t);

// Packs n 32-bit words into limbs; answers the limb count.
uint32_t PackLimbs(ExpLimb* out, const uint32_t* words, uint32_t n) {
  const uint32_t limbs = (n + kWordsPerExpLimb - 1) / kWordsPerExpLimb;
  for (uint32_t i = 0; i < limbs; i++) {
    ExpLimb v = 0;
    for (uint32_t j = 0; j < kWordsPerExpLimb && i * kWordsPerExpLimb + j < n; j++)
      v |= ExpLimb(words[i * kWordsPerExpLimb + j]) << (32 * j);
    out[i] = v;
  }
  return limbs;
}

void UnpackLimbs(uint32_t* words, uint32_t n, const ExpLimb* limbs) {
  for (uint32_t w = 0; w < n; w++)
    words[w] = uint32_t(limbs[w / kWordsPerExpLimb] >> (32 * (w % kWordsPerExpLimb)));
}

}  // namespace

int Crypt_BnModExp(BigInt* r, const BigInt* base, const BigInt* e, const BigInt* m) {
  using L = ExpLimb;
  const uint32_t m_words = Significant(m->digits, m->used);
  if (r->alloc < m->used) return BN_ERR_SPACE;
  r->digits[0] = 1, r->used = 1, r->sign = 1;
  if (IsZero(e)) return BN_ERR_VALUE;
  if (m_words == 0) return BN_ERR_DIVIDE_BY_ZERO;
  if (Crypt_BnCompareWord(m, 1) == 0) {
    SetZero(r);
    return BN_OK;
  }
  // Everything in one block of limbs: the modulus, the power p, the result,
  // a product, the multiply's and the reduction's scratch, the packed base
  // and the modulus table (entry i = B^(k+i) mod m) when m has one.
  const uint32_t k = (m_words + kWordsPerExpLimb - 1) / kWordsPerExpLimb;
  const uint32_t base_words = Significant(base->digits, base->used);
  const uint32_t base_limbs = (base_words + kWordsPerExpLimb - 1) / kWordsPerExpLimb;
  const uint32_t reduce_in = base_limbs > 2 * k ? base_limbs : 2 * k;
  const bool use_table = m->precompute != nullptr && k >= 2;
  const u64 limbs = 3 * u64(k) + 2 * k + KaratsubaScratch(k) + ReduceScratch(reduce_in, k) +
                    base_limbs + (use_table ? u64(k) * k : 0) + 1;
  if (limbs * sizeof(L) > 0x1FFFFFF0u) return BN_ERR_NO_MEMORY;
  void* block = Mem_Alloc(int32_t(limbs * sizeof(L)));
  if (!block) return BN_ERR_NO_MEMORY;
  L* mod = reinterpret_cast<L*>((reinterpret_cast<uintptr_t>(block) + alignof(L) - 1) &
                                ~uintptr_t(alignof(L) - 1));
  L* p = mod + k;
  L* acc = p + k;
  L* u = acc + k;
  L* mul_scratch = u + 2 * k;
  L* reduce_scratch = mul_scratch + KaratsubaScratch(k);
  L* packed_base = reduce_scratch + ReduceScratch(reduce_in, k);
  L* table = use_table ? packed_base + base_limbs : nullptr;
  PackLimbs(mod, m->digits, m_words);
  PackLimbs(packed_base, base->digits, base_words);
  if (table) {
    // t = B^k; entry i = t mod m, then t = entry i · B.
    memset(u, 0, sizeof(L) * (k + 1));
    u[k] = 1;
    for (uint32_t i = 0; i < k; i++) {
      ReduceLimbs<L>(table + i * k, u, k + 1, mod, k, nullptr, 0, reduce_scratch);
      u[0] = 0;
      memcpy(u + 1, table + i * k, sizeof(L) * k);
    }
  }

  // The power starts as the base reduced into [0, m).
  uint32_t pn = ReduceLimbs<L>(p, packed_base, base_limbs, mod, k, table, k, reduce_scratch);
  if (!base->sign && pn != 0) {
    SubRaw<L>(p, mod, k, p, k);
    pn = Significant(p, k);
  }
  memset(acc, 0, sizeof(L) * k);
  acc[0] = 1;
  uint32_t an = 1;
  // Right to left over the exponent's bits: multiply the result by the
  // power at every set bit, square the power while higher bits remain.
  const uint32_t ew = Significant(e->digits, e->used);
  for (uint32_t wi = 0; wi < ew; wi++) {
    uint32_t word = e->digits[wi];
    for (int bit = 0; bit < 32; bit++, word >>= 1) {
      if (word & 1) {
        ProductRaw<L>(u, acc, an, p, pn, mul_scratch);
        an = ReduceLimbs<L>(acc, u, an + pn, mod, k, table, k, reduce_scratch);
      }
      if (wi + 1 == ew && (word >> 1) == 0) break;  // no higher bit: no last squaring
      SquareRaw<L>(u, p, pn);
      pn = ReduceLimbs<L>(p, u, 2 * pn, mod, k, table, k, reduce_scratch);
    }
  }
  UnpackLimbs(r->digits, m_words, acc);
  r->sign = 1;
  Fix(r, m_words);
  Mem_Free(block);
  return BN_OK;
}

int Crypt_BnGcd(BigInt* r, const BigInt* a, const BigInt* b) {
  if (IsZero(a) || IsZero(b)) return BN_ERR_DIVIDE_BY_ZERO;
  if (Crypt_BnCompare(a, b) == 0) return Crypt_BnCopy(r, a);
  const uint32_t n = (a->used > b->used ? a->used : b->used) + 2;
  BigInt* x = Crypt_BnNew(n);
  BigInt* y = Crypt_BnNew(n);
  BigInt* z = Crypt_BnNew(n);
  int rc = x && y && z ? BN_OK : BN_ERR_NO_MEMORY;
  if (rc == BN_OK) rc = Crypt_BnCopy(x, a);
  if (rc == BN_OK) rc = Crypt_BnCopy(y, b);
  if (rc == BN_OK) x->sign = y->sign = 1;
  while (rc == BN_OK) {
    rc = DivideMagnitudes(nullptr, z, x, y);
    if (rc != BN_OK || IsZero(z)) break;
    BigInt* t = x;
    x = y, y = z, z = t;
  }
  if (rc == BN_OK) rc = Crypt_BnCopy(r, y);
  Crypt_BnFree(x), Crypt_BnFree(y), Crypt_BnFree(z);
  return rc == BN_OK ? 1 : rc;
}

int Crypt_BnIsCoprime(const BigInt* a, const BigInt* b) {
  if (Crypt_BnCompare(a, b) == 0) return 0;
  BigInt* g = Crypt_BnNew((a->used > b->used ? a->used : b->used) + 2);
  if (!g) return BN_ERR_NO_MEMORY;
  int rc = Crypt_BnGcd(g, a, b);
  if (rc >= 0) rc = Crypt_BnCompareWord(g, 1) == 0 ? 1 : 0;
  Crypt_BnFree(g);
  return rc;
}

int Crypt_BnModInverse(BigInt* r, const BigInt* a, const BigInt* m) {
  if (IsZero(m)) return BN_ERR_DIVIDE_BY_ZERO;
  const uint32_t n = (a->used > m->used ? a->used : m->used) + 2;
  // Extended Euclid keeping only the coefficient of a:
  // (r0, r1) = (a mod m, m), (s0, s1) = (1, 0).
  BigInt* v[7];
  int rc = BN_OK;
  for (BigInt*& x : v) {
    x = Crypt_BnNew(2 * n);
    if (!x) rc = BN_ERR_NO_MEMORY;
  }
  if (rc == BN_OK) {
    BigInt *r0 = v[0], *r1 = v[1], *s0 = v[2], *s1 = v[3], *q = v[4], *t = v[5], *rem = v[6];
    BigInt abs_m = *m;
    abs_m.sign = 1;
    rc = DivideMagnitudes(nullptr, r0, a, &abs_m);
    if (rc == BN_OK && !a->sign && !IsZero(r0)) rc = Crypt_BnSub(r0, &abs_m, r0);
    if (rc == BN_OK) rc = Crypt_BnCopy(r1, &abs_m);
    s0->digits[0] = 1;
    while (rc == BN_OK && !IsZero(r1)) {
      rc = DivideMagnitudes(q, rem, r0, r1);
      if (rc == BN_OK) rc = Crypt_BnMul(t, q, s1);
      if (rc == BN_OK) rc = Crypt_BnSub(t, s0, t);  // s0 - q·s1
      if (rc != BN_OK) break;
      BigInt* old = r0;
      r0 = r1, r1 = rem, rem = old;
      old = s0;
      s0 = s1, s1 = t, t = old;
    }
    if (rc == BN_OK) {
      if (Crypt_BnCompareWord(r0, 1) != 0) {
        rc = BN_ERR_VALUE;
      } else {
        if (!s0->sign && !IsZero(s0)) rc = Crypt_BnAdd(s0, s0, &abs_m);
        if (rc == BN_OK) rc = Crypt_BnCopy(r, s0);
      }
    }
  }
  for (BigInt* x : v) Crypt_BnFree(x);
  return rc;
}

// ---- Word pairs ----

uint32_t Crypt_Add64(uint32_t* high, uint32_t* low, uint32_t add_high, uint32_t add_low) {
  const u64 a = u64(*high) << 32 | *low, b = u64(add_high) << 32 | add_low, s = a + b;
  *high = uint32_t(s >> 32), *low = uint32_t(s);
  return s < a ? 1 : 0;
}

uint32_t Crypt_Sub64(uint32_t* high, uint32_t* low, uint32_t sub_high, uint32_t sub_low) {
  const u64 a = u64(*high) << 32 | *low, b = u64(sub_high) << 32 | sub_low, d = a - b;
  *high = uint32_t(d >> 32), *low = uint32_t(d);
  return a < b ? 1 : 0;
}

void Crypt_Mul32x32(uint32_t a, uint32_t b, uint32_t* high, uint32_t* low) {
  const u64 p = u64(a) * b;
  *high = uint32_t(p >> 32), *low = uint32_t(p);
}

void Crypt_Square32(uint32_t a, uint32_t* high, uint32_t* low) {
  Crypt_Mul32x32(a, a, high, low);
}

void Crypt_Div64By32(uint32_t high, uint32_t low, uint32_t d, uint32_t* q_high, uint32_t* q_low,
                     uint32_t* remainder) {
  if (d == 0) return;
  const u64 n = u64(high) << 32 | low, q = n / d;
  *q_high = uint32_t(q >> 32), *q_low = uint32_t(q);
  *remainder = uint32_t(n % d);
}

void Crypt_Div64By32Word(uint32_t high, uint32_t low, uint32_t d, uint32_t* q,
                         uint32_t* remainder) {
  if (d == 0) return;
  const u64 n = u64(high) << 32 | low;
  *q = uint32_t(n / d);  // exact when high < d
  *remainder = uint32_t(n % d);
}

uint32_t Crypt_Mod64By32(uint32_t high, uint32_t low, uint32_t d) {
  if (d == 0) return 0;
  return uint32_t((u64(high) << 32 | low) % d);
}
