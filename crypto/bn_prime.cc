// Probable-prime search: small-prime sieving, Fermat and Miller-Rabin tests,
// and random words for candidates. Randomness comes from the kernel's secure
// generator, since these words become secret RSA primes.
#include <cstring>

#include "base/mem.h"
#include "crypto/bignum.h"
#include "crypto/random.h"

namespace {

constexpr uint32_t kPrimeCount = 4096;
constexpr uint32_t kLargestPrime = 38873;

struct PrimeTable {
  uint32_t p[kPrimeCount];
};

constexpr PrimeTable BuildPrimes() {
  PrimeTable t{};
  bool composite[kLargestPrime + 1] = {};
  uint32_t count = 0;
  for (uint32_t n = 2; n <= kLargestPrime && count < kPrimeCount; n++) {
    if (composite[n]) continue;
    t.p[count++] = n;
    for (uint32_t m = n * n; m <= kLargestPrime; m += n) composite[m] = true;
  }
  return t;
}

// The first 4096 primes, 2 to 38873: sieving divisors and Miller-Rabin bases.
constexpr PrimeTable kPrimes = BuildPrimes();
static_assert(kPrimes.p[0] == 2 && kPrimes.p[kPrimeCount - 1] == kLargestPrime, "primes");

inline bool IsWord(const BigInt* x, uint32_t w) {
  return Crypt_BnCompareWord(x, w) == 0;
}

// x = x² mod n through the temporary t.
int SquareMod(BigInt* x, BigInt* t, const BigInt* n) {
  int rc = Crypt_BnSquare(t, x);
  if (rc == BN_OK) rc = n->precompute ? Crypt_BnModPrecomputed(x, t, n) : Crypt_BnMod(x, t, n);
  return rc;
}

}  // namespace

int Crypt_BnFermatTest(const BigInt* n) {
  BigInt* e = Crypt_BnDup(n);
  BigInt* r = Crypt_BnNew(n->used + 2);
  BigInt two;
  uint32_t two_word = 2;
  Crypt_BnInit(&two, &two_word, 1);
  two.digits[0] = 2;
  int rc = e && r ? Crypt_BnSubWord(e, 1) : BN_ERR_NO_MEMORY;
  if (rc == BN_OK) rc = Crypt_BnModExp(r, &two, e, n);
  if (rc == BN_OK) rc = IsWord(r, 1) ? 1 : 0;
  Crypt_BnFree(e);
  Crypt_BnFree(r);
  return rc;
}

int Crypt_BnMillerRabinTrial(BigInt* x, const BigInt* base, BigInt* n_minus_1, const BigInt* n) {
  // n - 1 = d·2^s: shift the zero bits out, exponentiate, shift them back.
  uint32_t s = 0;
  while (s < 32 * n_minus_1->used && !(n_minus_1->digits[s / 32] >> (s % 32) & 1)) s++;
  if (s == 32 * n_minus_1->used) return 0;  // n - 1 = 0: n = 1 is not prime
  BigInt* t = Crypt_BnNew(2 * n->used + 3);
  if (!t) return BN_ERR_NO_MEMORY;
  int rc = Crypt_BnShiftRightBits(n_minus_1, n_minus_1, s);
  if (rc == BN_OK) rc = Crypt_BnModExp(x, base, n_minus_1, n);
  const int restore = Crypt_BnShiftLeftBits(n_minus_1, n_minus_1, s);
  if (rc == BN_OK) rc = restore;
  int result = 0;
  if (rc == BN_OK) {
    if (IsWord(x, 1) || Crypt_BnCompare(x, n_minus_1) == 0) result = 1;
    for (uint32_t i = 1; rc == BN_OK && result == 0 && i < s; i++) {
      rc = SquareMod(x, t, n);
      if (rc == BN_OK && Crypt_BnCompare(x, n_minus_1) == 0) result = 1;
    }
  }
  Crypt_BnFree(t);
  return rc == BN_OK ? result : rc;
}

int Crypt_BnIsProbablePrime(BigInt* n, int trials) {
  if (n->used == 1 && n->digits[0] < 3) return n->digits[0] == 2 ? 1 : 0;
  if (!(n->digits[0] & 1)) return 0;
  BigInt* t = Crypt_BnDup(n);
  BigInt* x = Crypt_BnNew(n->used + 2);
  BigInt* base = Crypt_BnNew(1);
  int rc = t && x && base ? Crypt_BnSubWord(t, 1) : BN_ERR_NO_MEMORY;
  const bool built = rc == BN_OK && !n->precompute && Crypt_BnWantsPrecompute(n, t);
  if (built) rc = Crypt_BnPrecompute(n);
  if (rc == BN_OK) rc = Crypt_BnFermatTest(n);
  for (int i = 0; rc == 1 && i < trials; i++) {
    uint32_t pick;
    if (!Crypt_SecureRandom(&pick, sizeof pick)) {
      rc = BN_ERR_VALUE;
      break;
    }
    base->digits[0] = kPrimes.p[pick & (kPrimeCount - 1)];
    // A base that is n itself says nothing about n (and would fail the
    // trial for a prime n); such a trial passes.
    if (Crypt_BnCompare(base, n) == 0) continue;
    rc = Crypt_BnMillerRabinTrial(x, base, t, n);
  }
  if (built) Crypt_BnFreePrecompute(n);
  Crypt_BnFree(t);
  Crypt_BnFree(x);
  Crypt_BnFree(base);
  return rc;
}

int Crypt_BnSieveStep(BigInt* n) {
  const uint32_t words = n->used;
  uint32_t rem = 0;
  for (;;) {
    Crypt_BnModWord(&rem, n, 3);
    if (rem != 0) break;
    if (Crypt_BnAddWord(n, 2) != BN_OK || n->used > words) return 0;
  }
  for (;;) {
    uint32_t i = 2;
    for (; i < kPrimeCount; i++) {
      uint32_t r;
      Crypt_BnModWord(&r, n, kPrimes.p[i]);
      if (r == 0) break;
    }
    if (i == kPrimeCount) return 1;
    // Step past the multiples of 3: from 1 mod 3 by 4, from 2 mod 3 by 2.
    Crypt_BnModWord(&rem, n, 3);
    if (Crypt_BnAddWord(n, rem == 1 ? 4 : 2) != BN_OK || n->used > words) return 0;
  }
}

int Crypt_BnNextPrime(BigInt* n) {
  const uint32_t words = n->used;
  if (!(n->digits[0] & 1) && Crypt_BnAddWord(n, 1) != BN_OK) return 0;
  if (n->used > words || !Crypt_BnSieveStep(n)) return 0;
  for (;;) {
    const int rc = Crypt_BnIsProbablePrime(n, 2);
    if (rc != 0) return rc;
    if (Crypt_BnAddWord(n, 2) != BN_OK || n->used > words) return 0;
    if (!Crypt_BnSieveStep(n)) return 0;
  }
}

int Crypt_BnRandomWords(BigInt* x, uint32_t n) {
  if (n == 0 || n > x->alloc) return BN_ERR_SPACE;
  if (!Crypt_SecureRandom(x->digits, uint32_t(sizeof(uint32_t) * n))) return BN_ERR_VALUE;
  x->used = n;
  x->sign = 1;
  return BN_OK;
}
