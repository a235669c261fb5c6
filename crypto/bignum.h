// Signed big integers of 32-bit words for RSA and the PKCS #12 key
// derivation: arithmetic, division, modular exponentiation, inverses and a
// probable-prime search.
//
// Does not: grow a destination (every record has a fixed capacity, and an
// operation whose result would not fit answers BN_ERR_SPACE, leaving the
// destination holding a partial value), run in constant time, or handle
// negative operands in division and the modular operations beyond using
// their magnitudes (the remainder takes the dividend's sign). Records made by
// Crypt_BnNew and every temporary are fixed blocks of the engine heap.
//
// Results: 0 (BN_OK) success and negative codes below; predicates and
// comparisons answer 1/0 and -1/0/1. Destinations may be operands only where
// a function says so.
#pragma once

#include <cstdint>

struct BigInt {
  int32_t sign;        // 1 non-negative, 0 negative; zero is stored non-negative
  uint32_t alloc;      // capacity of `digits` in words, fixed at creation
  uint32_t used;       // significant words, at least 1 (zero: 1 word of 0)
  uint32_t* digits;    // the words, least significant first
  BigInt* precompute;  // modulus table of Crypt_BnPrecompute, or null
};

enum : int {
  BN_OK = 0,
  BN_ERR_VALUE = -1,           // zero exponent, or no inverse exists
  BN_ERR_NO_MEMORY = -2,       // a temporary could not be allocated
  BN_ERR_DIVIDE_BY_ZERO = -3,  // zero divisor or modulus
  BN_ERR_SPACE = -4,           // the destination's capacity is too small
};

// Records.
BigInt* Crypt_BnNew(uint32_t words);   // value 0; null when out of memory
BigInt* Crypt_BnDup(const BigInt* x);  // same capacity and value
void Crypt_BnFree(BigInt* x);          // also frees a modulus table
void Crypt_BnInit(BigInt* x, uint32_t* storage, uint32_t words);  // over caller storage
void Crypt_BnTerm(BigInt* x);                                     // nothing to do

// Conversions.
int Crypt_BnFromBytes(BigInt* x, const uint8_t* bytes, uint32_t n);  // big-endian; 1, or 0
int Crypt_BnToBytes(const BigInt* x, uint8_t* out, uint32_t n);      // exactly n bytes; 1, or 0
int Crypt_BnFromDecimal(const char* text, BigInt* x);  // digits taken as c - '0', unchecked
int Crypt_BnToDecimal(const BigInt* x, uint32_t size, char* out);  // 0, -1 truncated, -2

// Inspection and copying.
uint32_t Crypt_BnBitLength(const BigInt* x);
int Crypt_BnCopy(BigInt* dst, const BigInt* src);
int Crypt_BnCompare(const BigInt* a, const BigInt* b);           // signed order
int Crypt_BnCompareMagnitude(const BigInt* a, const BigInt* b);  // |a| against |b|
int Crypt_BnCompareWord(const BigInt* a, uint32_t w);            // |a| against w
uint32_t Crypt_BnNormalize(BigInt* x, uint32_t n);  // used from the first n words; answers it
void Crypt_BnSplitView(const BigInt* x, uint32_t h, BigInt* low, BigInt* high);

// Addition and subtraction; r may be an operand.
int Crypt_BnAdd(BigInt* r, const BigInt* a, const BigInt* b);
int Crypt_BnSub(BigInt* r, const BigInt* a, const BigInt* b);
int Crypt_BnAddMagnitude(const BigInt* a, const BigInt* b, BigInt* r);  // used(a) >= used(b)
int Crypt_BnSubMagnitude(const BigInt* a, const BigInt* b, BigInt* r);  // |a| >= |b|
int Crypt_BnAddWord(BigInt* x, uint32_t w);
int Crypt_BnSubWord(BigInt* x, uint32_t w);
int Crypt_BnAddWordMagnitude(BigInt* x, uint32_t w);
int Crypt_BnSubWordMagnitude(BigInt* x, uint32_t w);  // stops at zero

// Products; r must not be an operand.
int Crypt_BnMulWord(BigInt* r, const BigInt* a, uint32_t w);
int Crypt_BnMul(BigInt* r, const BigInt* a, const BigInt* b);  // one level of Karatsuba
int Crypt_BnMulSchoolbook(BigInt* r, const BigInt* a, const BigInt* b);
int Crypt_BnSquare(BigInt* r, const BigInt* a);

// Shifts; r may be a.
int Crypt_BnShiftLeftBits(BigInt* r, const BigInt* a, uint32_t n);
int Crypt_BnShiftRightBits(BigInt* r, const BigInt* a, uint32_t n);
int Crypt_BnShiftLeftWords(BigInt* r, const BigInt* a, uint32_t n);
int Crypt_BnShiftRightWords(BigInt* r, const BigInt* a, uint32_t n);
void Crypt_BnTruncateBits(BigInt* x, uint32_t n);  // keeps the low n bits; 0 keeps all

// Division; q and r are distinct from the operands and each other.
int Crypt_BnDivide(BigInt* q, BigInt* r, const BigInt* a, const BigInt* d);  // q may be null
int Crypt_BnDiv(BigInt* q, const BigInt* a, const BigInt* d);
int Crypt_BnMod(BigInt* r, const BigInt* a, const BigInt* d);
int Crypt_BnDivWord(BigInt* q, uint32_t* remainder, const BigInt* a, uint32_t w);  // q may be a
int Crypt_BnDivWordQuotient(BigInt* q, const BigInt* a, uint32_t w);
int Crypt_BnModWord(uint32_t* remainder, const BigInt* a, uint32_t w);

// Modular arithmetic; r is distinct from the operands.
int Crypt_BnModMul(BigInt* r, const BigInt* a, const BigInt* b, const BigInt* m);
int Crypt_BnPrecompute(BigInt* m);
void Crypt_BnFreePrecompute(BigInt* m);
int Crypt_BnWantsPrecompute(const BigInt* m, const BigInt* e);
int Crypt_BnModPrecomputed(BigInt* r, const BigInt* a, const BigInt* m);  // used(a) <= 2 used(m)
int Crypt_BnModExp(BigInt* r, const BigInt* base, const BigInt* e, const BigInt* m);
int Crypt_BnGcd(BigInt* r, const BigInt* a, const BigInt* b);  // 1 done; 0 when a = b
int Crypt_BnModInverse(BigInt* r, const BigInt* a, const BigInt* m);
int Crypt_BnIsCoprime(const BigInt* a, const BigInt* b);

// Prime search.
int Crypt_BnFermatTest(const BigInt* n);
int Crypt_BnMillerRabinTrial(BigInt* x, const BigInt* base, BigInt* n_minus_1, const BigInt* n);
int Crypt_BnIsProbablePrime(BigInt* n, int trials);
int Crypt_BnSieveStep(BigInt* n);
int Crypt_BnNextPrime(BigInt* n);
int Crypt_BnRandomWords(BigInt* x, uint32_t n);  // from the system's secure random source

// Word-pair arithmetic: (high, low) pairs are 64-bit values.
uint32_t Crypt_Add64(uint32_t* high, uint32_t* low, uint32_t add_high, uint32_t add_low);
uint32_t Crypt_Sub64(uint32_t* high, uint32_t* low, uint32_t sub_high, uint32_t sub_low);
void Crypt_Mul32x32(uint32_t a, uint32_t b, uint32_t* high, uint32_t* low);
void Crypt_Square32(uint32_t a, uint32_t* high, uint32_t* low);
void Crypt_Div64By32(uint32_t high, uint32_t low, uint32_t d, uint32_t* q_high, uint32_t* q_low,
                     uint32_t* remainder);
void Crypt_Div64By32Word(uint32_t high, uint32_t low, uint32_t d, uint32_t* q, uint32_t* remainder);
uint32_t Crypt_Mod64By32(uint32_t high, uint32_t low, uint32_t d);
