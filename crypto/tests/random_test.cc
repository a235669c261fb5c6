#include "crypto/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "crypto/tests/vectors.h"

namespace {

// The pool hash, with values computed by Python's hashlib and a plain RC4.
TEST(RandomHash, KnownValues) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"abc", "780ed12d740ae753c030618cba6085bf"},
      {"", "dcd622d362e6688e6db30eb2c34b39c6"},
      {std::string(16, '\0'), "98e96f37c89f689e9e698a026c4ec3a3"},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    Crypt_RngHash(out, reinterpret_cast<const uint8_t*>(c.input.data()), uint32_t(c.input.size()));
    EXPECT_EQ(ToHex(out, 16), c.hex);
  }
}

TEST(RandomPool, MixAddsTheHashWithCarries) {
  RandomPool pool;
  memset(&pool, 0, sizeof pool);
  memset(pool.pool, 0xFF, 16);
  pool.counter = 100;
  // H("abc") + (2^128 - 1) = H("abc") - 1 modulo 2^128.
  Crypt_RngMix(&pool, reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(ToHex(pool.pool, 16), "780ed12d740ae753c030618cba6085be");
  EXPECT_EQ(pool.counter, 97u);
  const std::vector<uint8_t> long_input(300, 1);
  Crypt_RngMix(&pool, long_input.data(), 300);
  EXPECT_EQ(pool.counter, 0u);
}

TEST(RandomPool, FirstRequestReseedsAndBlocksAdvanceThePool) {
  RandomPool pool;
  ASSERT_EQ(Crypt_RngInit(&pool, 7), 1);
  EXPECT_EQ(pool.counter, CRYPT_RNG_RESEED_BYTES);
  const std::string before = ToHex(pool.pool, 16);
  // A request of 0 bytes hands nothing out but reseeds.
  uint8_t out[1000];
  ASSERT_EQ(Crypt_RngGenerate(&pool, out, 0), 1);
  EXPECT_EQ(pool.counter, 0u);
  EXPECT_NE(ToHex(pool.pool, 16), before);
  // 17 bytes take two output blocks; the pool advances once per block.
  uint8_t start[16];
  memcpy(start, pool.pool, 16);
  ASSERT_EQ(Crypt_RngGenerate(&pool, out, 17), 1);
  EXPECT_EQ(pool.counter, 17u);
  EXPECT_EQ(pool.left, 15u);
  uint8_t expected[16];
  memcpy(expected, start, 16);
  for (int step = 0; step < 2; step++)
    for (int i = 15; i >= 0 && ++expected[i] == 0; i--) {
    }
  EXPECT_EQ(ToHex(pool.pool, 16), ToHex(expected, 16));
  // 15 more come from the same block.
  ASSERT_EQ(Crypt_RngGenerate(&pool, out, 15), 1);
  EXPECT_EQ(pool.left, 0u);
  EXPECT_EQ(ToHex(pool.pool, 16), ToHex(expected, 16));
}

TEST(RandomPool, ReseedsAfter512BytesNotInsideARequest) {
  RandomPool pool;
  ASSERT_EQ(Crypt_RngInit(&pool, 1), 1);
  std::vector<uint8_t> out(1000);
  ASSERT_EQ(Crypt_RngGenerate(&pool, out.data(), 1000), 1);
  EXPECT_EQ(pool.counter, 1000u);  // one request runs past 512 without a reseed
  ASSERT_EQ(Crypt_RngGenerate(&pool, out.data(), 1), 1);
  EXPECT_EQ(pool.counter, 1u);  // the next request reseeded first
  ASSERT_EQ(Crypt_RngGenerate(&pool, out.data(), 510), 1);
  EXPECT_EQ(pool.counter, 511u);
  ASSERT_EQ(Crypt_RngGenerate(&pool, out.data(), 1), 1);
  EXPECT_EQ(pool.counter, 512u);
  ASSERT_EQ(Crypt_RngGenerate(&pool, out.data(), 1), 1);
  EXPECT_EQ(pool.counter, 1u);
}

TEST(RandomPool, BytesDoNotRepeatAcrossPoolsWithTheSameSeed) {
  // Two pools seeded alike must still differ: the bytes come from the
  // kernel, not from the seed or the clock.
  RandomPool a, b;
  ASSERT_EQ(Crypt_RngInit(&a, 42), 1);
  ASSERT_EQ(Crypt_RngInit(&b, 42), 1);
  uint8_t x[48], y[48];
  ASSERT_EQ(Crypt_RngGenerate(&a, x, 48), 1);
  ASSERT_EQ(Crypt_RngGenerate(&b, y, 48), 1);
  EXPECT_NE(ToHex(x, 48), ToHex(y, 48));
  // Every byte value turns up over a long run.
  std::vector<uint8_t> many(8192);
  for (size_t at = 0; at < many.size(); at += 100)
    ASSERT_EQ(
        Crypt_RngGenerate(&a, many.data() + at, uint32_t(std::min<size_t>(100, many.size() - at))),
        1);
  std::set<uint8_t> seen(many.begin(), many.end());
  EXPECT_EQ(seen.size(), 256u);
  Crypt_RngClear(&a);
  for (uint8_t byte : a.pool) EXPECT_EQ(byte, 0);
  EXPECT_EQ(a.counter, 0u);
}

}  // namespace
