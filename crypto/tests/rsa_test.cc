/*
 * Checks RSA signing, verification, encryption, padding, key buffers and key generation. Two
 * suites replay published PKCS #1 v1.5 examples: ReadKeys turns a text file into keys with their
 * example pairs, and Bind makes each key usable. The RsaKeyTest fixture takes the first of those
 * keys and works at its edges, using the raw private and public operations to build blocks that
 * the padded calls would not produce themselves. The last test needs no vector file: it generates
 * a key, uses it, writes it as DER and reads it back. The keys mostly borrow their bytes from
 * vectors, so those vectors must outlive them.
 */
#include "crypto/rsa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/der.h"
#include "crypto/random.h"
#include "crypto/tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One key of the package's PKCS #1 v1.5 transcriptions with its examples:
// (message, signature) or (message, encryption).
struct VectorKey {
  // Owns the numbers of the key, one big-endian byte string per part. The key below only points
  // into these strings, so a copied VectorKey would still refer to the bytes of the one it was
  // copied from.
  Bytes parts[RSA_PART_COUNT];
  std::vector<std::pair<Bytes, Bytes>> examples;
  RsaKey key;
  // Run this once the parts are complete: appending to a part can move its bytes and leave the key
  // with a stale pointer.
  void Bind() {
    Crypt_RsaKeyInit(&key, 0);
    for (int i = 0; i < RSA_PART_COUNT; i++)
      key.parts[i] = {uint32_t(parts[i].size()), parts[i].data()};
  }
};

// Reads "# Heading:" blocks of hexadecimal lines.
std::vector<VectorKey> ReadKeys(const std::string& relative, const char* message_heading,
                                const char* result_heading) {
  // A file that cannot be opened yields no lines and so an empty result, which the callers catch
  // by checking the number of keys.
  std::ifstream in(VectorsDir() + "/" + relative);
  std::vector<VectorKey> keys;
  std::string line, heading;
  // Part headings count only after a "# Private key" line, so the same headings earlier in a key's
  // block fill nothing.
  bool in_private = false;
  // Where the following hexadecimal lines go, or null to ignore them. It points into the last key,
  // and adding a key can move the keys, so it is reset whenever one is added.
  Bytes* target = nullptr;
  Bytes message;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A line such as "# Example 1: A ..." opens a new key. Both tests are needed, as a line with
    // the prefix alone does not start one.
    if (line.rfind("# Example ", 0) == 0 && line.find(": A ") != std::string::npos) {
      keys.emplace_back();
      in_private = false;
      target = nullptr;
      continue;
    }
    // Text ahead of the first key has nowhere to go, and keys.back() below needs at least one key.
    if (keys.empty()) continue;
    if (line.rfind("# Private key", 0) == 0) in_private = true;
    if (line.rfind("# ", 0) == 0 && line.back() == ':') {
      // Drops the leading "# " and the final colon: "# Prime 1:" has 10 characters, so 7 are taken
      // from position 2, giving "Prime 1".
      heading = line.substr(2, line.size() - 3);
      while (!heading.empty() && heading.back() == ' ') heading.pop_back();
      VectorKey& k = keys.back();
      target = nullptr;
      // The order must match the RSA_ part indexes, because entry i fills parts[i]. The plain
      // "Exponent" is the private one and comes third, after the modulus and the public exponent.
      static const char* const kPrivate[] = {
          "Modulus", "Public exponent",  "Exponent",         "Prime 1",
          "Prime 2", "Prime exponent 1", "Prime exponent 2", "Coefficient"};
      if (in_private) {
        // Clearing makes a repeated heading start its value again instead of appending to the old
        // one.
        for (int i = 0; i < RSA_PART_COUNT; i++)
          if (heading == kPrivate[i]) target = &k.parts[i], target->clear();
      }
      // A message heading opens a new pair and a result heading fills the latest one, so the
      // message must come first in the file. A result with no message before it is ignored.
      if (heading == message_heading) {
        k.examples.emplace_back();
        target = &k.examples.back().first;
      } else if (heading == result_heading && !k.examples.empty()) {
        target = &k.examples.back().second;
      }
      continue;
    }
    if (line.empty() || line[0] == '#') {
      // Blank lines and "# ---" rulers do not end a value. Other comment lines do, so that digits
      // after them are not added to it.
      if (line.rfind("# ---", 0) != 0 && !line.empty()) target = nullptr;
      continue;
    }
    if (target) {
      // Only hexadecimal digits are kept, so the spaces between bytes don't matter. A value may
      // run over several lines, hence the append below.
      std::string hex;
      for (char c : line)
        if (isxdigit(static_cast<unsigned char>(c))) hex += c;
      const Bytes b = FromHex(hex);
      target->insert(target->end(), b.begin(), b.end());
    }
  }
  // Done last, when no part or key will be added or moved by the parser any more.
  for (VectorKey& k : keys) k.Bind();
  return keys;
}

uint32_t Sha1Rsa() {
  // An algorithm word holds the signature kind in its upper 16 bits and the digest id in its lower
  // 16; id 3 is the SHA-1 used by these vectors.
  return RSA_SIG_PKCS1 << 16 | 3;
}

class RsaVectors : public testing::Test {
 protected:
  void SetUp() override { REQUIRE_VECTORS(); }
};

// Verifies all 300 examples, 20 for each of 15 keys. Signing and the failure cases run on the
// first two of each key, which limits the slow private operations to 30.
TEST_F(RsaVectors, SignaturesMatchAndVerify) {
  std::vector<VectorKey> keys =
      ReadKeys("asymmetric/RSA/pkcs1v15sign-vectors.txt", "Message to be signed", "Signature");
  ASSERT_EQ(keys.size(), 15u);
  for (VectorKey& k : keys) {
    ASSERT_EQ(k.examples.size(), 20u);
    // A signature is as long as the modulus, whatever the length of the message.
    const uint32_t size = k.key.parts[RSA_N].length;
    for (size_t i = 0; i < k.examples.size(); i++) {
      const Bytes& m = k.examples[i].first;
      // A copy, unlike the message, because a bit of it is flipped further down.
      Bytes s = k.examples[i].second;
      ASSERT_EQ(s.size(), size);
      EXPECT_EQ(Crypt_RsaVerify(&k.key, Sha1Rsa(), m.data(), uint32_t(m.size()), s.data(),
                                uint32_t(s.size())),
                1);
      if (i < 2) {
        // Signing is deterministic: the same signature, through the
        // blinded private operation.
        Bytes out(size);
        ASSERT_EQ(Crypt_RsaSign(&k.key, Sha1Rsa(), m.data(), uint32_t(m.size()), out.data()),
                  int(size));
        // PKCS #1 v1.5 signature padding has no random part, so the output can be compared byte
        // for byte with the published one.
        EXPECT_EQ(ToHex(out), ToHex(s));
        // The OIW kind signs the same DigestInfo.
        EXPECT_EQ(Crypt_RsaVerify(&k.key, RSA_SIG_OIW << 16 | 3, m.data(), uint32_t(m.size()),
                                  s.data(), uint32_t(s.size())),
                  1);
        // Another digest id, or a changed message or signature, fails.
        EXPECT_EQ(Crypt_RsaVerify(&k.key, RSA_SIG_PKCS1 << 16 | 2, m.data(), uint32_t(m.size()),
                                  s.data(), uint32_t(s.size())),
                  0);
        Bytes m2 = m;
        // One flipped bit is enough to change the digest. The message must not be empty for this
        // index to exist.
        m2[0] ^= 1;
        EXPECT_EQ(Crypt_RsaVerify(&k.key, Sha1Rsa(), m2.data(), uint32_t(m2.size()), s.data(),
                                  uint32_t(s.size())),
                  0);
        // This has to stay the last check of the example, since the signature is no longer valid
        // afterwards.
        s[size / 2] ^= 0x10;
        EXPECT_EQ(Crypt_RsaVerify(&k.key, Sha1Rsa(), m.data(), uint32_t(m.size()), s.data(),
                                  uint32_t(s.size())),
                  0);
      }
    }
  }
}

// Decrypts the first three examples of each key, 45 in all, and compares them with the published
// messages.
TEST_F(RsaVectors, DecryptsEncryptionsMadeElsewhere) {
  std::vector<VectorKey> keys =
      ReadKeys("asymmetric/RSA/pkcs1v15crypt-vectors.txt", "Message", "Encryption");
  ASSERT_EQ(keys.size(), 15u);
  for (VectorKey& k : keys) {
    ASSERT_EQ(k.examples.size(), 20u);
    for (size_t i = 0; i < 3; i++) {
      const Bytes& m = k.examples[i].first;
      const Bytes& c = k.examples[i].second;
      Bytes out(k.key.parts[RSA_N].length);
      // Starts at a wrong value, so a call that reported success without setting the length would
      // show up in the comparison.
      uint32_t length = 99;
      ASSERT_EQ(Crypt_RsaPrivateDecrypt(&k.key, c.data(), uint32_t(c.size()), out.data(),
                                        uint32_t(out.size()), &length),
                RSA_OK);
      // The buffer has the size of the modulus; the message is only the part that the call
      // reported.
      out.resize(length);
      EXPECT_EQ(ToHex(out), ToHex(m));
    }
  }
}

class RsaKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VECTORS();
    // Kept in a member because key_ points into it. Changing keys_ after this would leave key_
    // dangling.
    keys_ =
        ReadKeys("asymmetric/RSA/pkcs1v15sign-vectors.txt", "Message to be signed", "Signature");
    // Ends the setup before keys_[0] is touched when nothing was read.
    ASSERT_FALSE(keys_.empty());
    key_ = &keys_[0].key;
    k_ = key_->parts[RSA_N].length;
    // The pool supplies the random padding of the public encryption. The private operations here
    // take no pool.
    Crypt_RngInit(&pool_, 1);
  }
  void TearDown() override { Crypt_RngClear(&pool_); }

  // The block that the public operation will see when it decrypts the
  // private operation's output.
  Bytes Sealed(const Bytes& block) {
    // The raw operation adds no padding, so a test can give it a malformed block. The block must
    // be smaller than the modulus as a number to come back unchanged, which is why the tests start
    // it with 0 or 1.
    Bytes out(k_);
    EXPECT_EQ(Crypt_RsaPrivateOp(key_, block.data(), uint32_t(block.size()), out.data()), RSA_OK);
    return out;
  }

  std::vector<VectorKey> keys_;
  RsaKey* key_ = nullptr;
  uint32_t k_ = 0;
  RandomPool pool_;
};

// Covers empty data up to the longest that fits. The padding costs 11 bytes: 00 02, eight random
// bytes and the zero separator, so a 128-byte modulus takes at most 117.
TEST_F(RsaKeyTest, EncryptionRoundTripAndLengthLimit) {
  for (uint32_t length : {0u, 1u, 48u, k_ - 11}) {
    Bytes data(length);
    // The pattern includes a zero byte at index 73, as 73 * 7 + 1 is 512. In the longest case this
    // shows that only the first zero after the padding separates, and zeros in the data survive.
    for (uint32_t i = 0; i < length; i++) data[i] = uint8_t(i * 7 + 1);
    Bytes sealed(k_), back(k_);
    uint32_t sealed_length = 0, back_length = 0;
    ASSERT_EQ(
        Crypt_RsaPublicEncrypt(key_, &pool_, data.data(), length, sealed.data(), &sealed_length),
        RSA_OK);
    EXPECT_EQ(sealed_length, k_);
    // The padding has no zero byte and at least eight bytes.
    Bytes block(k_);
    // The raw operation shows the padded block itself, which the decryption call below would
    // strip.
    ASSERT_EQ(Crypt_RsaPrivateOp(key_, sealed.data(), k_, block.data()), RSA_OK);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 2);
    // The separator sits just before the data. With k_ = 128 and 117 bytes of data it is at index
    // 10, leaving indexes 2 to 9 for the padding.
    for (uint32_t i = 2; i < k_ - length - 1; i++) EXPECT_NE(block[i], 0) << i;
    EXPECT_EQ(block[k_ - length - 1], 0);
    ASSERT_EQ(Crypt_RsaPrivateDecrypt(key_, sealed.data(), k_, back.data(), k_, &back_length),
              RSA_OK);
    back.resize(back_length);
    EXPECT_EQ(ToHex(back), ToHex(data));
  }
  // One byte over the limit, which would leave only seven bytes of padding.
  Bytes data(k_ - 10), out(k_);
  uint32_t out_length = 5;
  EXPECT_EQ(Crypt_RsaPublicEncrypt(key_, &pool_, data.data(), k_ - 10, out.data(), &out_length),
            RSA_ERR_TOO_LONG);
  // A refused call sets the length to 0 instead of leaving the earlier 5.
  EXPECT_EQ(out_length, 0u);
  EXPECT_EQ(Crypt_RsaPrivateEncrypt(key_, data.data(), k_ - 10, out.data(), &out_length),
            RSA_ERR_TOO_LONG);
}

TEST_F(RsaKeyTest, PaddingChecks) {
  Bytes out(k_);
  uint32_t length = 77;
  // Type 1 whose separator is the last byte: empty data.
  Bytes block(k_, 0xFF);
  // The zero in the last position ends the padding with nothing after it.
  block[0] = 0, block[1] = 1, block[k_ - 1] = 0;
  Bytes s = Sealed(block);
  EXPECT_EQ(Crypt_RsaPublicDecrypt(key_, s.data(), k_, out.data(), k_, &length), RSA_OK);
  EXPECT_EQ(length, 0u);
  // No minimum count of FF bytes.
  block.assign(k_, 0x42);
  // The separator follows the type byte directly, so the other k_ - 3 bytes are all data.
  block[0] = 0, block[1] = 1, block[2] = 0;
  s = Sealed(block);
  EXPECT_EQ(Crypt_RsaPublicDecrypt(key_, s.data(), k_, out.data(), k_, &length), RSA_OK);
  EXPECT_EQ(length, k_ - 3);
  struct Case {
    int at;        // position of the byte that differs from 00 01 FF .. FF 00 data
    uint8_t byte;  // its value
  } bad[] = {{0, 1}, {1, 2}, {1, 0}, {10, 0x05}};
  // Each case breaks one byte of a block that is otherwise good, with 19 bytes of data: the
  // leading zero, the type (two wrong values) and one byte inside the FF padding.
  for (const Case& c : bad) {
    block.assign(k_, 0xFF);
    block[0] = 0, block[1] = 1, block[k_ - 20] = 0;
    block[size_t(c.at)] = c.byte;
    s = Sealed(block);
    EXPECT_EQ(Crypt_RsaPublicDecrypt(key_, s.data(), k_, out.data(), k_, &length), RSA_ERR_PADDING)
        << c.at;
  }
  // All FF and no separator.
  block.assign(k_, 0xFF);
  block[0] = 0, block[1] = 1;
  s = Sealed(block);
  EXPECT_EQ(Crypt_RsaPublicDecrypt(key_, s.data(), k_, out.data(), k_, &length), RSA_ERR_PADDING);
  // A block of type 2 given to the private decryption without a separator.
  block.assign(k_, 0x33);
  block[0] = 0, block[1] = 2;
  Bytes pub(k_);
  // The public operation makes the input here, because it is the private one that will undo it.
  ASSERT_EQ(Crypt_RsaPublicOp(key_, block.data(), k_, pub.data()), RSA_OK);
  EXPECT_EQ(Crypt_RsaPrivateDecrypt(key_, pub.data(), k_, out.data(), k_, &length),
            RSA_ERR_PADDING);
  // Data larger than the caller's buffer is refused, never written past it.
  block[k_ - 40] = 0;
  // The separator at k_ - 40 leaves 39 bytes of data, three more than the 36 the caller offers.
  ASSERT_EQ(Crypt_RsaPublicOp(key_, block.data(), k_, pub.data()), RSA_OK);
  EXPECT_EQ(Crypt_RsaPrivateDecrypt(key_, pub.data(), k_, out.data(), 36, &length),
            RSA_ERR_TOO_LONG);
  // Input longer than the modulus.
  Bytes long_input(k_ + 1, 1);
  EXPECT_EQ(Crypt_RsaPublicDecrypt(key_, long_input.data(), k_ + 1, out.data(), k_, &length),
            RSA_ERR_TOO_LONG);
}

TEST_F(RsaKeyTest, RawOperationEdges) {
  Bytes in(k_, 0), out(k_);
  in[k_ - 1] = 5;
  // The copy shares the number bytes with key_ and changes only its own length field, so the
  // fixture's key stays whole.
  RsaKey no_exponent = *key_;
  no_exponent.parts[RSA_E].length = 0;
  EXPECT_EQ(Crypt_RsaPublicOp(&no_exponent, in.data(), k_, out.data()), RSA_ERR_NUMBERS);
  // Blinding needs the public exponent as well.
  EXPECT_EQ(Crypt_RsaPrivateOp(&no_exponent, in.data(), k_, out.data()), RSA_ERR_NUMBERS);
  RsaKey no_private = *key_;
  no_private.parts[RSA_D].length = 0;
  EXPECT_EQ(Crypt_RsaPrivateOp(&no_private, in.data(), k_, out.data()), RSA_ERR_NUMBERS);
  // A short input is a smaller number: 5 either way.
  Bytes a(k_), b(k_);
  ASSERT_EQ(Crypt_RsaPublicOp(key_, in.data(), k_, a.data()), RSA_OK);
  // The numbers are big-endian, so the last byte alone has the same value as the full block with
  // its leading zeros.
  ASSERT_EQ(Crypt_RsaPublicOp(key_, in.data() + k_ - 1, 1, b.data()), RSA_OK);
  EXPECT_EQ(ToHex(a), ToHex(b));
  // Private then public gives the input back.
  ASSERT_EQ(Crypt_RsaPrivateOp(key_, a.data(), k_, b.data()), RSA_OK);
  EXPECT_EQ(ToHex(b), ToHex(in));
}

TEST_F(RsaKeyTest, AlgorithmWords) {
  const uint8_t data[] = "abc";
  Bytes sig(k_);
  // Read as halves, these are kind 3 with digest 3, kind 1 with digests 0 and 5, and kind 0 with
  // digest 3.
  for (uint32_t word : {0x30003u, 0x10000u, 0x10005u, 0x00003u}) {
    EXPECT_EQ(Crypt_RsaSign(key_, word, data, 3, sig.data()), -1) << word;
    EXPECT_EQ(Crypt_RsaVerify(key_, word, data, 3, sig.data(), k_), 0) << word;
  }
  for (uint32_t digest = 1; digest <= 3; digest++) {
    const uint32_t word = RSA_SIG_PKCS1 << 16 | digest;
    ASSERT_EQ(Crypt_RsaSign(key_, word, data, 3, sig.data()), int(k_));
    EXPECT_EQ(Crypt_RsaVerify(key_, word, data, 3, sig.data(), k_), 1);
  }
  // Digest id 4 passes the word check but names no digest.
  EXPECT_EQ(Crypt_RsaSign(key_, RSA_SIG_PKCS1 << 16 | 4, data, 3, sig.data()), -1);
}

TEST_F(RsaKeyTest, Buffers) {
  RsaKey k;
  Crypt_RsaKeyInit(&k, 0);
  // With 0 the key gets its own buffer, holding the modulus followed directly by the public
  // exponent.
  ASSERT_EQ(Crypt_RsaCopyPublicKey(key_, 0, &k), 1);
  EXPECT_TRUE(k.flags & RSA_KEY_OWNS_BUFFER);
  EXPECT_EQ(k.buffer_length, key_->parts[RSA_N].length + key_->parts[RSA_E].length);
  EXPECT_EQ(k.parts[RSA_E].bytes, k.buffer + key_->parts[RSA_N].length);
  EXPECT_EQ(ToHex(k.parts[RSA_E].bytes, k.parts[RSA_E].length), "010001");
  // With 1 the bytes are shared, so k must not be used after the key it was copied from is gone.
  ASSERT_EQ(Crypt_RsaCopyPublicKey(key_, 1, &k), 1);
  EXPECT_FALSE(k.flags & RSA_KEY_OWNS_BUFFER);
  EXPECT_EQ(k.parts[RSA_N].bytes, key_->parts[RSA_N].bytes);
  // The sizes are given as modulus, private exponent, public exponent, then five of 4. The buffer
  // puts the public exponent second: offsets 0, 8 and 11, and 8 + 3 + 7 + 20 = 38 bytes in total.
  ASSERT_EQ(Crypt_RsaSetPrivateSizes(&k, 8, 7, 3, 4, 4, 4, 4, 4), 1);
  // Parts follow in record order, whatever the argument order.
  EXPECT_EQ(k.parts[RSA_E].bytes, k.buffer + 8);
  EXPECT_EQ(k.parts[RSA_D].bytes, k.buffer + 11);
  EXPECT_EQ(k.parts[RSA_D].length, 7u);
  EXPECT_EQ(k.buffer_length, 38u);
  Crypt_RsaKeyTerm(&k);
  EXPECT_EQ(k.buffer, nullptr);
  EXPECT_FALSE(k.flags & RSA_KEY_OWNS_BUFFER);
}

// Runs a command; true when it exits with 0.
bool RunQuietly(const std::string& command) {
  // The shell returns a non-zero status for a program it can't find, so this also tells whether
  // openssl is installed.
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(RsaGenerate, KeyWorksAndPassesOpensslCheck) {
  RsaKey key;
  Crypt_RsaKeyInit(&key, 0);
  EXPECT_EQ(Crypt_RsaGenerateKey(&key, 65537, 500), 0);  // not a multiple of 64
  ASSERT_EQ(Crypt_RsaGenerateKey(&key, 65537, 512), 1);
  EXPECT_EQ(key.parts[RSA_N].length, 64u);
  // The top bit is set, so the modulus really has 512 bits and not fewer.
  EXPECT_GE(key.parts[RSA_N].bytes[0], 0x80);
  EXPECT_EQ(ToHex(key.parts[RSA_E].bytes, key.parts[RSA_E].length), "010001");
  const uint8_t data[] = "message";
  Bytes sig(64);
  // The length 7 leaves out the terminating zero of the string literal.
  ASSERT_EQ(Crypt_RsaSign(&key, Sha1Rsa(), data, 7, sig.data()), 64);
  EXPECT_EQ(Crypt_RsaVerify(&key, Sha1Rsa(), data, 7, sig.data(), 64), 1);
  // The private key in DER, checked by openssl when it is there.
  const int32_t size = Der_WriteRsaPrivateKey(&key, nullptr);
  // The call with a null output only measures; the second one writes into a buffer of that size
  // and must report the same number.
  ASSERT_GT(size, 0);
  Bytes der(size_t(size), 0);
  ASSERT_EQ(Der_WriteRsaPrivateKey(&key, der.data()), size);
  if (RunQuietly("openssl version")) {
    // A writable array, because mkstemp puts the name it chose in place of the X characters.
    char path[] = "/tmp/lark_rsa_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, der.data(), der.size()), ssize_t(der.size()));
    close(fd);
    EXPECT_TRUE(RunQuietly(std::string("openssl rsa -inform DER -check -noout -in ") + path));
    unlink(path);
  }
  RsaKey back;
  Crypt_RsaKeyInit(&back, 0);
  // Verifying with the key read back shows that the modulus and public exponent survived the trip
  // through DER.
  ASSERT_EQ(Crypt_RsaKeyFromDer(&back, der.data(), uint32_t(der.size())), 1);
  EXPECT_EQ(Crypt_RsaVerify(&back, Sha1Rsa(), data, 7, sig.data(), 64), 1);
  Crypt_RsaKeyTerm(&key);
}

}  // namespace
