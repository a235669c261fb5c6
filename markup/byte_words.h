// Many bytes at a time: the word and block tests the markup scanners use
// to pass over runs of ordinary bytes instead of looking at each one.
//
// Does not: read past what the caller says may be read (a word is eight
// bytes, a block kBlockBytes), or depend on alignment (loads are
// unaligned). Little-endian only: a word's first byte is its lowest, so the
// bytes before a mark are counted from its low end.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace byte_words {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;  // 1 in each byte of a word
constexpr uint64_t kHighBits = 0x8080808080808080ull;   // the top bit of each byte
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;    // every bit but the top of each byte
constexpr int32_t kWordBytes = 8;
static_assert(std::endian::native == std::endian::little);

// The eight bytes at `p` as one word.
inline uint64_t Load(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, kWordBytes);
  return word;
}

// The bytes of a word equal to `c`, each marked by its top bit. A word
// holding `c` answers nonzero, and its lowest mark is exact (a mark above
// one may be spurious): for finding the first of several bytes, OR the
// marks of each and take the lowest.
inline uint64_t FirstMarks(uint64_t word, uint8_t c) {
  uint64_t x = word ^ (kEveryByte * c);
  return (x - kEveryByte) & ~x & kHighBits;
}

// The bytes of a word equal to `c`, every mark exact (for counting).
inline uint64_t ExactMarks(uint64_t word, uint8_t c) {
  uint64_t x = word ^ (kEveryByte * c);
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The number of bytes before the lowest mark of a nonzero mark word.
inline int32_t BytesBefore(uint64_t marks) {
  return std::countr_zero(marks) / 8;
}

// The number of marked bytes of a mark word.
inline int32_t CountMarks(uint64_t marks) {
  // Each mark moved down to its byte's lowest bit, then all eight summed
  // into the top byte by one multiply (at most 8: no carry between bytes).
  return int32_t(((marks >> 7) * kEveryByte) >> 56);
}

#if defined(__SSE2__) && defined(__x86_64__)
constexpr int32_t kBlockBytes = 16;  // bytes a block test looks at

// The index of the first of the kBlockBytes bytes at `p` that is `a`, `b`,
// `c` or `d`, or kBlockBytes when none is.
inline int32_t FirstOfFour(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(a))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(char(b))));
  const __m128i cd = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(c))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(char(d))));
  const auto mask = uint32_t(_mm_movemask_epi8(_mm_or_si128(ab, cd)));
  return mask == 0 ? kBlockBytes : std::countr_zero(mask);
}

// The number of bytes equal to `c` among the `n` at `p`.
inline int64_t CountByte(const uint8_t* p, int64_t n, uint8_t c) {
  constexpr int64_t kRound = 255;  // blocks a byte counter holds before it is summed
  const __m128i wanted = _mm_set1_epi8(char(c));
  const __m128i zero = _mm_setzero_si128();
  int64_t count = 0;
  int64_t i = 0;
  while (n - i >= kBlockBytes) {
    __m128i counters = zero;  // one per byte position; a match adds 1 (subtracts -1)
    for (int64_t k = 0; k < kRound && n - i >= kBlockBytes; ++k, i += kBlockBytes) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, wanted));
    }
    const __m128i sums = _mm_sad_epu8(counters, zero);  // two 64-bit sums of eight counters
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  for (; i < n; ++i) count += p[i] == c;
  return count;
}
#else
constexpr int32_t kBlockBytes = kWordBytes;

inline int64_t CountByte(const uint8_t* p, int64_t n, uint8_t c) {
  int64_t count = 0;
  int64_t i = 0;
  for (; n - i >= kWordBytes; i += kWordBytes) count += CountMarks(ExactMarks(Load(p + i), c));
  for (; i < n; ++i) count += p[i] == c;
  return count;
}

inline int32_t FirstOfFour(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint64_t word = Load(p);
  const uint64_t marks =
      FirstMarks(word, a) | FirstMarks(word, b) | FirstMarks(word, c) | FirstMarks(word, d);
  return marks == 0 ? kBlockBytes : BytesBefore(marks);
}
#endif

}  // namespace byte_words
