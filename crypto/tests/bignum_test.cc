/*
 * Checks the big integer routines of crypto/bignum.h against answers computed by Python and
 * against hand-picked edge values. Values travel as hexadecimal text: FromHex builds the operands,
 * the routine under test writes into a record that New sized in 32-bit words, and ToHex turns the
 * result back into text for comparing. The large test runs bn_oracle.py through a pipe and picks a
 * branch by the first field of each line; the other tests need no outside program. Sizing matters,
 * because a destination that is too small makes a routine report BN_ERR_SPACE instead of giving a
 * result.
 */
#include "crypto/bignum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"

namespace {

// Lets a unique_ptr release records through Crypt_BnFree, so they are also freed when a failed
// ASSERT returns early from a test.
struct BnDeleter {
  void operator()(BigInt* x) const { Crypt_BnFree(x); }
};
using Bn = std::unique_ptr<BigInt, BnDeleter>;

// A failed allocation is recorded as a test failure but does not stop the test, so the caller
// still receives the null pointer.
Bn New(uint32_t words) {
  Bn x(Crypt_BnNew(words));
  EXPECT_NE(x, nullptr);
  return x;
}

// A record holding a signed hexadecimal value, with `spare` extra words.
Bn FromHex(const std::string& text, uint32_t spare = 0) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // Eight hex digits fill one word, rounded up: 9 digits give (9 + 7) / 8 = 2 words.
  const uint32_t words = uint32_t(digits.size() + 7) / 8;
  Bn x = New(words + spare + 1);
  std::vector<uint8_t> bytes((digits.size() + 1) / 2);
  // An odd digit count gets a leading zero so that the digits pair up into bytes: "123" becomes
  // "0123", then 01 23.
  std::string padded = digits.size() % 2 ? "0" + digits : digits;
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = uint8_t(std::stoi(padded.substr(2 * i, 2), nullptr, 16));
  // Bytes go in most significant first. A length of 0 is answered with 0, so the text must hold at
  // least one digit or this check fails.
  EXPECT_EQ(Crypt_BnFromBytes(x.get(), bytes.data(), uint32_t(bytes.size())), 1) << text;
  // A sign of 0 means negative, nonzero means positive. The bit length is tested after loading so
  // that "-0" stays a positive zero.
  if (negative && Crypt_BnBitLength(x.get()) != 0) x->sign = 0;
  return x;
}

// Produces lower-case digits without leading zeros, the one spelling that can be compared with the
// oracle's text. Zero gives "0" whatever its sign field holds.
std::string ToHex(const BigInt* x) {
  // Bits are rounded up to bytes: 0x123 has 9 bits, so (9 + 7) / 8 = 2 bytes.
  const uint32_t bytes = (Crypt_BnBitLength(x) + 7) / 8;
  if (bytes == 0) return "0";
  std::vector<uint8_t> out(bytes);
  EXPECT_EQ(Crypt_BnToBytes(x, out.data(), bytes), 1);
  std::string s = x->sign ? "" : "-";
  char buf[3];
  for (size_t i = 0; i < out.size(); i++) {
    snprintf(buf, sizeof buf, "%02x", out[i]);
    // Only the top byte can add an unwanted leading zero. For 0x123 the bytes are 01 and 23: buf +
    // 1 skips the first digit of "01", which leaves "1", then "23" follows whole.
    s += (i == 0 && out[i] < 16) ? std::string(buf + 1) : std::string(buf);
  }
  return s;
}

// Counts the words in use, not the capacity; the tests derive the size of their result records
// from it.
uint32_t Words(const BigInt* x) {
  return x->used;
}

// Runs the Python oracle and returns its case lines split into fields.
std::vector<std::vector<std::string>> OracleCases() {
  std::vector<std::vector<std::string>> cases;
  const char* source = getenv("LARK_SOURCE_DIR");
  std::string script = std::string(source ? source : ".") + "/crypto/tests/bn_oracle.py";
  // popen starts a shell, so a missing python3 usually shows up as a pipe without lines and not as
  // a null pointer. Both end in a short case list, which the caller rejects.
  FILE* pipe = popen(("python3 " + script).c_str(), "r");
  if (!pipe) return cases;
  // A case line must fit here with its newline and terminator; fgets would deliver a longer one in
  // pieces, each taken for a case of its own.
  char line[65536];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    // Fields are split at white space and so cannot be empty, which is why a "-" stands in for a
    // missing or empty value in some cases.
    for (std::string f; in >> f;) fields.push_back(f);
    if (!fields.empty()) cases.push_back(fields);
  }
  pclose(pipe);
  return cases;
}

TEST(BigInt, AgainstPythonIntegers) {
  const auto cases = OracleCases();
  // Without this lower bound an oracle that printed nothing would let the loop below run zero
  // times and the test pass.
  ASSERT_GT(cases.size(), 1000u) << "python3 and crypto/tests/bn_oracle.py are needed";
  int checked = 0;
  for (const auto& c : cases) {
    const std::string& op = c[0];
    SCOPED_TRACE(op + " " + c[1]);
    if (op == "add" || op == "sub") {
      Bn a = FromHex(c[1]), b = FromHex(c[2]);
      // A sum can be one word longer than its longer operand: ffffffff + 1 = 100000000 takes two
      // words.
      Bn r = New(std::max(Words(a.get()), Words(b.get())) + 1);
      ASSERT_EQ(op == "add" ? Crypt_BnAdd(r.get(), a.get(), b.get())
                            : Crypt_BnSub(r.get(), a.get(), b.get()),
                BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[3]);
      // In place: r = a, then r = r op b.
      Bn s = FromHex(c[1], Words(b.get()) + 1);
      // The destination is also the first operand here. Its spare words leave room for a longer b
      // and for a carry.
      ASSERT_EQ(op == "add" ? Crypt_BnAdd(s.get(), s.get(), b.get())
                            : Crypt_BnSub(s.get(), s.get(), b.get()),
                BN_OK);
      ASSERT_EQ(ToHex(s.get()), c[3]);
    } else if (op == "mul") {
      Bn a = FromHex(c[1]), b = FromHex(c[2]);
      // A product never needs more words than both factors have together, so one word stays spare.
      Bn r = New(Words(a.get()) + Words(b.get()) + 1);
      ASSERT_EQ(Crypt_BnMul(r.get(), a.get(), b.get()), BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[3]);
      // The plain method must agree with Crypt_BnMul. It writes over the same record, so remains
      // of the earlier product would show up as well.
      ASSERT_EQ(Crypt_BnMulSchoolbook(r.get(), a.get(), b.get()), BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[3]);
    } else if (op == "sqr") {
      Bn a = FromHex(c[1]);
      // Twice the operand's words, with none to spare: squaring must manage with exactly that
      // capacity.
      Bn r = New(2 * Words(a.get()));
      ASSERT_EQ(Crypt_BnSquare(r.get(), a.get()), BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[2]);
    } else if (op == "divmod") {
      Bn a = FromHex(c[1]), d = FromHex(c[2]);
      // The quotient is no longer than a and the remainder no longer than d, so both records have
      // more room than the results need.
      Bn q = New(Words(a.get()) + 1), r = New(Words(d.get()) + 2);
      ASSERT_EQ(Crypt_BnDivide(q.get(), r.get(), a.get(), d.get()), BN_OK);
      ASSERT_EQ(ToHex(q.get()), c[3]);
      ASSERT_EQ(ToHex(r.get()), c[4]);
      // The form that returns the quotient alone must give the same answer as the full division.
      ASSERT_EQ(Crypt_BnDiv(q.get(), a.get(), d.get()), BN_OK);
      ASSERT_EQ(ToHex(q.get()), c[3]);
      // Reduction through a table is tried for divisors of three words or more and dividends of at
      // most twice that length; a three-word d takes up to six words. The table belongs to d, so
      // Crypt_BnPrecompute has to run before Crypt_BnModPrecomputed.
      if (Words(d.get()) >= 3 && Words(a.get()) <= 2 * Words(d.get())) {
        ASSERT_EQ(Crypt_BnPrecompute(d.get()), BN_OK);
        ASSERT_EQ(Crypt_BnModPrecomputed(r.get(), a.get(), d.get()), BN_OK);
        ASSERT_EQ(ToHex(r.get()), c[4]);
      }
    } else if (op == "word") {
      Bn a = FromHex(c[1], 1);
      const uint32_t w = uint32_t(std::stoul(c[2], nullptr, 16));
      Bn q = New(Words(a.get()));
      uint32_t rem = 0;
      ASSERT_EQ(Crypt_BnDivWord(q.get(), &rem, a.get(), w), BN_OK);
      ASSERT_EQ(ToHex(q.get()), c[3]);
      ASSERT_EQ(rem, std::stoul(c[4], nullptr, 16));
      ASSERT_EQ(Crypt_BnModWord(&rem, a.get(), w), BN_OK);
      ASSERT_EQ(rem, std::stoul(c[4], nullptr, 16));
      // Multiplying by a single word lengthens a number by at most one word.
      Bn p = New(Words(a.get()) + 1);
      ASSERT_EQ(Crypt_BnMulWord(p.get(), a.get(), w), BN_OK);
      ASSERT_EQ(ToHex(p.get()), c[5]);
      // Adding and subtracting a word change their operand in place, so each starts from a fresh
      // copy of the value.
      Bn s = FromHex(c[1], 1);
      ASSERT_EQ(Crypt_BnAddWord(s.get(), w), BN_OK);
      ASSERT_EQ(ToHex(s.get()), c[6]);
      Bn t = FromHex(c[1], 1);
      ASSERT_EQ(Crypt_BnSubWord(t.get(), w), BN_OK);
      ASSERT_EQ(ToHex(t.get()), c[7]);
    } else if (op == "shift") {
      Bn a = FromHex(c[1]);
      const uint32_t n = uint32_t(std::stoul(c[2]));
      // A shift by n adds n / 32 whole words and at most one more for the remaining bits: 40 adds
      // 1 + 1.
      Bn l = New(Words(a.get()) + n / 32 + 1);
      ASSERT_EQ(Crypt_BnShiftLeftBits(l.get(), a.get(), n), BN_OK);
      ASSERT_EQ(ToHex(l.get()), c[3]);
      Bn r = FromHex(c[1]);
      ASSERT_EQ(Crypt_BnShiftRightBits(r.get(), r.get(), n), BN_OK);  // in place
      ASSERT_EQ(ToHex(r.get()), c[4]);
      // A "-" in this field marks a case without an expected truncation, and the check is left
      // out.
      if (c[5] != "-") {
        Bn t = FromHex(c[1]);
        Crypt_BnTruncateBits(t.get(), n);
        ASSERT_EQ(ToHex(t.get()), c[5]);
      }
    } else if (op == "modexp") {
      Bn base = FromHex(c[1]), e = FromHex(c[2]), m = FromHex(c[3]);
      // The result is smaller than the modulus, so the modulus's word count is enough.
      Bn r = New(Words(m.get()));
      ASSERT_EQ(Crypt_BnModExp(r.get(), base.get(), e.get(), m.get()), BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[4]);
      if (Words(m.get()) >= 3) {  // again through the modulus table
        ASSERT_EQ(Crypt_BnPrecompute(m.get()), BN_OK);
        ASSERT_EQ(Crypt_BnModExp(r.get(), base.get(), e.get(), m.get()), BN_OK);
        ASSERT_EQ(ToHex(r.get()), c[4]);
      }
    } else if (op == "modmul") {
      Bn a = FromHex(c[1]), b = FromHex(c[2]), m = FromHex(c[3]);
      Bn r = New(Words(m.get()) + 2);
      ASSERT_EQ(Crypt_BnModMul(r.get(), a.get(), b.get(), m.get()), BN_OK);
      ASSERT_EQ(ToHex(r.get()), c[4]);
    } else if (op == "gcd") {
      Bn a = FromHex(c[1]), b = FromHex(c[2]);
      Bn g = New(Words(a.get()) + Words(b.get()));
      // Success is the number 1 here; a zero first operand gives a negative code instead, as
      // EdgeResults checks.
      ASSERT_EQ(Crypt_BnGcd(g.get(), a.get(), b.get()), 1);
      ASSERT_EQ(ToHex(g.get()), c[3]);
      ASSERT_EQ(Crypt_BnIsCoprime(a.get(), b.get()), c[3] == "1" ? 1 : 0);
      Bn inv = New(Words(a.get()) + 2);
      // Inverts b modulo a, so the modulus is the last argument although it is the first field of
      // the case. The oracle's "none" covers pairs with a common factor, such as 2 modulo 4.
      const int rc = Crypt_BnModInverse(inv.get(), b.get(), a.get());
      if (c[4] == "none") {
        ASSERT_EQ(rc, BN_ERR_VALUE);
      } else {
        ASSERT_EQ(rc, BN_OK);
        ASSERT_EQ(ToHex(inv.get()), c[4]);
      }
    } else if (op == "decimal") {
      Bn a = FromHex(c[1]);
      // Zero prints as the empty string, which the oracle has to write as "-".
      const std::string expected = c[2] == "-" ? "" : c[2];
      std::vector<char> text(expected.size() + 1);
      ASSERT_EQ(Crypt_BnToDecimal(a.get(), uint32_t(text.size()), text.data()), 0);
      ASSERT_EQ(std::string(text.data()), expected);
      if (!expected.empty()) {  // one byte short: the leading digits, -1
        // With "1234" the buffer size passed is 4, which holds "123" and the terminator.
        ASSERT_EQ(Crypt_BnToDecimal(a.get(), uint32_t(text.size() - 1), text.data()), -1);
        ASSERT_EQ(std::string(text.data()), expected.substr(0, expected.size() - 1));
      }
      Bn back = New(Words(a.get()) + 1);
      // Reads the text back to close the circle. For zero this also requires that an empty string
      // is accepted as 0.
      ASSERT_EQ(Crypt_BnFromDecimal(expected.c_str(), back.get()), BN_OK);
      ASSERT_EQ(ToHex(back.get()), c[1]);
    } else {
      // A new kind of oracle line needs a branch above, or it fails here instead of being skipped.
      FAIL() << "unknown case " << op;
    }
    checked++;
  }
  EXPECT_EQ(size_t(checked), cases.size());
}

TEST(BigInt, BytesConversions) {
  Bn x = New(2);
  const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Crypt_BnFromBytes(x.get(), nine, 0), 0);
  EXPECT_EQ(Crypt_BnFromBytes(x.get(), nine, 9), 0);  // more than 4 x capacity
  const uint8_t padded[6] = {0, 0, 0, 0, 0, 0x7F};
  // Six bytes fit the two-word record, yet only one word counts as used, because leading zero
  // bytes add nothing to the value.
  ASSERT_EQ(Crypt_BnFromBytes(x.get(), padded, 6), 1);
  EXPECT_EQ(x->used, 1u);
  uint8_t out[4];
  // A value shorter than the buffer is placed at its end, with zeros in front.
  ASSERT_EQ(Crypt_BnToBytes(x.get(), out, 4), 1);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_EQ(out[3], 0x7F);
  ASSERT_EQ(Crypt_BnFromBytes(x.get(), nine, 8), 1);
  EXPECT_EQ(Crypt_BnToBytes(x.get(), out, 4), 0);  // too short
}

TEST(BigInt, EdgeResults) {
  Bn one = FromHex("1"), zero = FromHex("0"), m = FromHex("f123456789abcdef1"), r = New(4);
  Bn base = FromHex("1234");
  // Zero exponent: -1 with r = 1; modulus 1: 0; modulus 0: -3.
  EXPECT_EQ(Crypt_BnModExp(r.get(), base.get(), zero.get(), m.get()), BN_ERR_VALUE);
  // The result is written in spite of the error code, so a caller can still use the 1.
  EXPECT_EQ(ToHex(r.get()), "1");
  EXPECT_EQ(Crypt_BnModExp(r.get(), base.get(), base.get(), one.get()), BN_OK);
  EXPECT_EQ(ToHex(r.get()), "0");
  EXPECT_EQ(Crypt_BnModExp(r.get(), base.get(), base.get(), zero.get()), BN_ERR_DIVIDE_BY_ZERO);
  // Division: a < d gives 0 and a; a zero divisor is -3.
  Bn q = New(4);
  EXPECT_EQ(Crypt_BnDivide(q.get(), r.get(), base.get(), m.get()), BN_OK);
  EXPECT_EQ(ToHex(q.get()), "0");
  EXPECT_EQ(ToHex(r.get()), "1234");
  EXPECT_EQ(Crypt_BnDivide(q.get(), r.get(), m.get(), zero.get()), BN_ERR_DIVIDE_BY_ZERO);
  uint32_t rem = 7;
  EXPECT_EQ(Crypt_BnDivWord(q.get(), &rem, m.get(), 0), BN_ERR_DIVIDE_BY_ZERO);
  EXPECT_EQ(ToHex(q.get()), "0");
  EXPECT_EQ(Crypt_BnGcd(r.get(), zero.get(), m.get()), BN_ERR_DIVIDE_BY_ZERO);
  // A destination too small is reported, never overrun.
  Bn small = New(1), big = FromHex("123456789abcdef0123456789");
  // The value has 25 hex digits and takes four words, while the destination holds one.
  EXPECT_EQ(Crypt_BnMul(small.get(), big.get(), big.get()), BN_ERR_SPACE);
  EXPECT_EQ(Crypt_BnSquare(small.get(), big.get()), BN_ERR_SPACE);
  EXPECT_EQ(Crypt_BnAdd(small.get(), big.get(), big.get()), BN_ERR_SPACE);
  EXPECT_EQ(Crypt_BnShiftLeftBits(small.get(), big.get(), 40), BN_ERR_SPACE);
  EXPECT_EQ(Crypt_BnCopy(small.get(), big.get()), BN_ERR_SPACE);
  // Zero prints as the empty string.
  char text[4] = "xyz";
  // The buffer starts as "xyz" so that the empty string must really have been written.
  EXPECT_EQ(Crypt_BnToDecimal(zero.get(), sizeof text, text), 0);
  EXPECT_STREQ(text, "");
}

TEST(BigInt, SignedOrderAndWordHelpers) {
  Bn a = FromHex("-5"), b = FromHex("3"), c = FromHex("-7");
  EXPECT_EQ(Crypt_BnCompare(a.get(), b.get()), -1);
  EXPECT_EQ(Crypt_BnCompare(a.get(), c.get()), 1);
  // Magnitudes ignore the sign: -5 is above -7 in signed order, but 5 is below 7. The word
  // comparison below ignores it too, since -7 matches 7.
  EXPECT_EQ(Crypt_BnCompareMagnitude(a.get(), c.get()), -1);
  EXPECT_EQ(Crypt_BnCompareWord(c.get(), 7), 0);
  Bn x = FromHex("5");
  ASSERT_EQ(Crypt_BnSubWordMagnitude(x.get(), 9), BN_OK);  // stops at zero
  EXPECT_EQ(ToHex(x.get()), "0");

  uint32_t hi = 0xFFFFFFFF, lo = 0xFFFFFFFF;
  // Adding 1 to 64 one-bits wraps to zero and returns the carry. The subtraction that follows
  // borrows and restores the one-bits.
  EXPECT_EQ(Crypt_Add64(&hi, &lo, 0, 1), 1u);
  EXPECT_EQ(hi | lo, 0u);
  EXPECT_EQ(Crypt_Sub64(&hi, &lo, 0, 1), 1u);
  EXPECT_EQ(hi & lo, 0xFFFFFFFFu);
  // The largest product is 0xFFFFFFFE00000001, split into its high and low words.
  Crypt_Mul32x32(0xFFFFFFFF, 0xFFFFFFFF, &hi, &lo);
  EXPECT_EQ(hi, 0xFFFFFFFEu);
  EXPECT_EQ(lo, 1u);
  uint32_t qh = 9, ql = 9, rem = 9;
  Crypt_Div64By32(5, 7, 0, &qh, &ql, &rem);  // a zero divisor leaves the outputs alone
  // Three untouched nines add up to 27.
  EXPECT_EQ(qh + ql + rem, 27u);
  // The dividend is 5 x 2^32 + 7. Halving it gives 2 x 2^32 + 0x80000003 with 1 left over.
  Crypt_Div64By32(5, 7, 2, &qh, &ql, &rem);
  EXPECT_EQ(qh, 2u);
  EXPECT_EQ(ql, 0x80000003u);
  EXPECT_EQ(rem, 1u);
  EXPECT_EQ(Crypt_Mod64By32(5, 7, 0), 0u);
}

TEST(BigInt, KaratsubaBoundaryEqualsSchoolbook) {
  // Three words is the first size that splits.
  Bn a = FromHex("ffffffffffffffffffffffff"), b = FromHex("fffffffe0000000100000002");
  // Three words times three need six; the seventh is spare.
  Bn k = New(7), s = New(7);
  ASSERT_EQ(Crypt_BnMul(k.get(), a.get(), b.get()), BN_OK);
  ASSERT_EQ(Crypt_BnMulSchoolbook(s.get(), a.get(), b.get()), BN_OK);
  EXPECT_EQ(ToHex(k.get()), ToHex(s.get()));
}

TEST(BigInt, WantsPrecompute) {
  Bn m2 = FromHex("ffffffffffffffff"), m3 = FromHex("ffffffffffffffffffffffff");
  // The last exponent has a low word of 0 and a second word of 1, so an answer based on the low
  // word alone would be wrong.
  Bn e3 = FromHex("3"), f4 = FromHex("10001"), big = FromHex("100000000");
  // Two conditions show here: a two-word modulus is turned down even with exponent 10001, and a
  // three-word one is turned down with exponent 3.
  EXPECT_EQ(Crypt_BnWantsPrecompute(m2.get(), f4.get()), 0);
  EXPECT_EQ(Crypt_BnWantsPrecompute(m3.get(), e3.get()), 0);
  EXPECT_EQ(Crypt_BnWantsPrecompute(m3.get(), f4.get()), 1);
  EXPECT_EQ(Crypt_BnWantsPrecompute(m3.get(), big.get()), 1);
}

TEST(BigInt, PrimeTests) {
  struct Case {
    const char* n;
    int prime;
  };
  const Case kCases[] = {
      {"0", 0},
      {"1", 0},
      {"2", 1},
      {"3", 1},
      {"4", 0},
      {"5", 1},
      {"231", 0},               // 561, a Carmichael number: only Miller-Rabin catches it
      {"97d7", 0},              // 38871 = 3 x 12957
      {"97d9", 1},              // 38873
      {"ffffffffffffffc5", 1},  // 2^64 - 59
      {"ffffffffffffffffffffffffffffff61", 1},  // 2^128 - 159
      {"fffffffffffffffffffffffffffffffd", 0},
  };
  for (const Case& c : kCases) {
    Bn n = FromHex(c.n);
    EXPECT_EQ(Crypt_BnIsProbablePrime(n.get(), 8), c.prime) << c.n;
    // Testing must not leave a modulus table attached to the caller's number.
    EXPECT_EQ(n->precompute, nullptr);
  }
  Bn carmichael = FromHex("231");
  EXPECT_EQ(Crypt_BnFermatTest(carmichael.get()), 1);  // 2^560 = 1 mod 561
  Bn fifteen = FromHex("f");
  // 2^14 leaves 4 modulo 15, not 1, so base 2 exposes this composite.
  EXPECT_EQ(Crypt_BnFermatTest(fifteen.get()), 0);
  // Every small prime passes, whichever bases are drawn.
  for (uint32_t p : {3u, 5u, 7u, 11u, 13u, 38873u}) {
    Bn n = New(1);
    n->digits[0] = p;
    EXPECT_EQ(Crypt_BnIsProbablePrime(n.get(), 20), 1) << p;
  }
}

TEST(BigInt, NextPrimeAndRandomWords) {
  // The next prime after 2^64 + 0 within three words is 2^64 + 13.
  Bn n = FromHex("10000000000000000");
  // The number is replaced in place by the prime that was found.
  ASSERT_EQ(Crypt_BnNextPrime(n.get()), 1);
  EXPECT_EQ(ToHex(n.get()), "1000000000000000d");
  // Random candidates of 256 bits with the top bits set give primes.
  Bn r = New(8);
  ASSERT_EQ(Crypt_BnRandomWords(r.get(), 8), BN_OK);
  EXPECT_EQ(r->used, 8u);
  // Fixes the length at 256 bits, since a random top word may begin with zero bits.
  r->digits[7] |= 0xC0000000;
  // The start is random, so both outcomes are accepted: a prime, which is then tested again on its
  // own, or no prime left below 2^256.
  const int rc = Crypt_BnNextPrime(r.get());
  if (rc == 1) {
    EXPECT_EQ(Crypt_BnIsProbablePrime(r.get(), 16), 1);
    EXPECT_EQ(r->used, 8u);
  } else {
    EXPECT_EQ(rc, 0);  // ran past the top of eight words
  }
  // The record has eight words, so nine are refused.
  EXPECT_EQ(Crypt_BnRandomWords(r.get(), 9), BN_ERR_SPACE);
}

}  // namespace
