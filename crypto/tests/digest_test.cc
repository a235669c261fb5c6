/*
 * Checks the message digests and the HMAC built on them against known answers and against
 * themselves. DigestHex and HmacHex turn one call into hex, and the vector tests feed them records
 * whose messages pass through Message. The piecewise tests then use those one-call results as the
 * reference for init, update and final with the input cut in different ways. The remaining tests
 * cover unknown ids, the null digest, which succeeds but writes nothing, and the wiping of
 * contexts. Selecting an algorithm is a separate step that must come before a digest is started.
 */
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/tests/vectors.h"

namespace {

std::string DigestHex(uint32_t id, const void* bytes, uint32_t n) {
  DigestContext c;
  EXPECT_EQ(Crypt_InitDigest(&c.algorithm, id), 1);
  uint8_t out[CRYPT_MAX_DIGEST_LENGTH];
  Crypt_Digest(&c, bytes, n, out);
  // The buffer has room for the longest digest, so the algorithm's own length decides how much of
  // it is meaningful.
  return ToHex(out, c.algorithm.length);
}

std::vector<uint8_t> Message(const VectorRecord& r) {
  std::vector<uint8_t> msg = FromHex(r.Get("MSG"));
  // LEN counts bits, so 24 keeps three bytes. A record without a number there makes stoul throw,
  // so the callers' vector files need LEN in each record that they check.
  msg.resize(std::stoul(r.Get("LEN")) / 8);  // "Len = 0" comes with "Msg = 00"
  return msg;
}

struct DigestFile {
  const char* path;
  uint32_t id;
};

TEST(Digest, PublishedVectors) {
  REQUIRE_VECTORS();
  const DigestFile kFiles[] = {
      {"hashes/MD5/rfc-1321.txt", CRYPT_DIGEST_MD5},
      {"hashes/SHA1/SHA1ShortMsg.rsp", CRYPT_DIGEST_SHA1},
      {"hashes/SHA1/SHA1LongMsg.rsp", CRYPT_DIGEST_SHA1},
  };
  for (const DigestFile& f : kFiles) {
    std::vector<VectorRecord> records;
    ASSERT_TRUE(ReadVectorFile(f.path, &records)) << f.path;
    int checked = 0;
    for (const VectorRecord& r : records) {
      // Records that lack a message or a digest are passed over, since there is nothing to
      // compare.
      if (!r.Has("MSG") || !r.Has("MD")) continue;
      std::vector<uint8_t> msg = Message(r);
      EXPECT_EQ(DigestHex(f.id, msg.data(), uint32_t(msg.size())), r.Get("MD"))
          << f.path << " Len=" << r.Get("LEN");
      checked++;
    }
    // Without a lower bound, a file whose fields were not recognised would pass with no digest
    // computed.
    EXPECT_GT(checked, 5) << f.path;
  }
}

TEST(Digest, Md2StandardVectors) {
  const char* const kCases[][2] = {
      {"", "8350e5a3e24c153df2275c9f80692773"},
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "da33def2a42df13975352846c30338cd"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(DigestHex(CRYPT_DIGEST_MD2, c[0], uint32_t(strlen(c[0]))), c[1]) << c[0];
}

// Every piece size, and every single cut, gives the one-call digest.
TEST(Digest, PiecesEqualOneCall) {
  std::vector<uint8_t> msg(300);
  // The step 7 is odd, so the values repeat only after 256 bytes and a block that is lost, doubled
  // or swapped changes the message. At 300 bytes the message spans four 64-byte blocks and 44
  // bytes more.
  for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 7 + 3);
  for (uint32_t id : {CRYPT_DIGEST_MD2, CRYPT_DIGEST_MD5, CRYPT_DIGEST_SHA1}) {
    const std::string whole = DigestHex(id, msg.data(), uint32_t(msg.size()));
    DigestContext c;
    Crypt_InitDigest(&c.algorithm, id);
    uint8_t out[CRYPT_MAX_DIGEST_LENGTH];
    for (size_t piece = 1; piece <= msg.size(); piece++) {
      // The algorithm is chosen once before the loops, and this call only restarts the state.
      // Leaving it out would continue from the digest finished in the previous round.
      Crypt_DigestInit(&c);
      // The last piece may be short: with pieces of 7, the 300 bytes make 42 full pieces and one
      // of 6.
      for (size_t at = 0; at < msg.size(); at += piece)
        Crypt_DigestUpdate(&c, msg.data() + at, uint32_t(std::min(piece, msg.size() - at)));
      Crypt_DigestFinal(&c, out);
      ASSERT_EQ(ToHex(out, c.algorithm.length), whole) << "id " << id << " piece " << piece;
    }
    // The cuts at 0 and at 300 make one of the two updates empty, which must leave the digest as
    // it is.
    for (size_t cut = 0; cut <= msg.size(); cut++) {
      Crypt_DigestInit(&c);
      Crypt_DigestUpdate(&c, msg.data(), uint32_t(cut));
      Crypt_DigestUpdate(&c, msg.data() + cut, uint32_t(msg.size() - cut));
      Crypt_DigestFinal(&c, out);
      ASSERT_EQ(ToHex(out, c.algorithm.length), whole) << "id " << id << " cut " << cut;
    }
  }
}

TEST(Digest, DescriptorsAndLengths) {
  EXPECT_EQ(Crypt_DigestLength(CRYPT_DIGEST_NONE), 0);
  EXPECT_EQ(Crypt_DigestLength(CRYPT_DIGEST_MD2), 16);
  EXPECT_EQ(Crypt_DigestLength(CRYPT_DIGEST_MD5), 16);
  EXPECT_EQ(Crypt_DigestLength(CRYPT_DIGEST_SHA1), 20);
  // An unknown id gives -1, which keeps it apart from the null digest, whose length really is 0.
  EXPECT_EQ(Crypt_DigestLength(4), -1);

  DigestContext c;
  ASSERT_EQ(Crypt_InitDigest(&c.algorithm, CRYPT_DIGEST_SHA1), 1);
  // A failed selection must not disturb the descriptor already in place, so the context still
  // works as SHA-1 afterwards.
  EXPECT_EQ(Crypt_InitDigest(&c.algorithm, 4), 0);
  EXPECT_EQ(Crypt_DigestAlgorithmId(&c), CRYPT_DIGEST_SHA1);  // left unchanged
  EXPECT_EQ(c.algorithm.length, 20u);

  // The null digest writes nothing.
  ASSERT_EQ(Crypt_InitDigest(&c.algorithm, CRYPT_DIGEST_NONE), 1);
  uint8_t out[4] = {1, 2, 3, 4};
  Crypt_Digest(&c, "abc", 3, out);
  EXPECT_EQ(ToHex(out, 4), "01020304");

  Crypt_ClearDigest(&c);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
  // The whole structure is compared byte by byte, algorithm descriptor included, so after
  // clearing, the context must be given an algorithm again.
  for (size_t i = 0; i < sizeof c; i++) ASSERT_EQ(raw[i], 0) << i;
}

TEST(Digest, FinalWithoutOutputClearsState) {
  for (uint32_t id : {CRYPT_DIGEST_MD2, CRYPT_DIGEST_MD5, CRYPT_DIGEST_SHA1}) {
    // Starting from zero means that parts of the state that an algorithm does not use cannot fail
    // the check below.
    DigestContext c = {};
    Crypt_InitDigest(&c.algorithm, id);
    Crypt_DigestInit(&c);
    Crypt_DigestUpdate(&c, "abcdefgh", 8);
    // Passing no output buffer discards the result, but the state must still be wiped, since it
    // depends on the message.
    Crypt_DigestFinal(&c, nullptr);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c.state);
    for (size_t i = 0; i < sizeof c.state; i++) ASSERT_EQ(raw[i], 0) << "id " << id;
  }
}

std::string HmacHex(HmacContext* c, const std::vector<uint8_t>& msg) {
  uint8_t out[CRYPT_MAX_DIGEST_LENGTH];
  Crypt_Hmac(c, msg.data(), uint32_t(msg.size()), out);
  return ToHex(out, c->algorithm.length);
}

TEST(Hmac, PublishedVectors) {
  REQUIRE_VECTORS();
  const DigestFile kFiles[] = {
      {"HMAC/rfc-2202-md5.txt", CRYPT_DIGEST_MD5},
      {"HMAC/rfc-2202-sha1.txt", CRYPT_DIGEST_SHA1},
  };
  for (const DigestFile& f : kFiles) {
    std::vector<VectorRecord> records;
    ASSERT_TRUE(ReadVectorFile(f.path, &records)) << f.path;
    int checked = 0;
    for (const VectorRecord& r : records) {
      if (!r.Has("KEY") || !r.Has("MD")) continue;
      // The message goes through Message as well, so LEN is needed in these records too.
      std::vector<uint8_t> key = FromHex(r.Get("KEY")), msg = Message(r);
      HmacContext c;
      ASSERT_EQ(Crypt_HmacInit(&c, f.id, key.data(), uint32_t(key.size())), 1);
      // A keyed context computes the same answer for every message it starts.
      EXPECT_EQ(HmacHex(&c, msg), r.Get("MD")) << f.path << " key " << r.Get("KEY");
      EXPECT_EQ(HmacHex(&c, msg), r.Get("MD")) << f.path << " second message";
      checked++;
    }
    EXPECT_EQ(checked, 7) << f.path;  // RFC 2202 has seven cases per digest
  }
}

TEST(Hmac, PiecesEqualOneCall) {
  // A key of 100 bytes is longer than the block of each of these digests, so HMAC first replaces
  // it by its digest. The repeated starts below thus also cover that path.
  std::vector<uint8_t> key(100, 0xAA), msg(200);
  for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i);
  for (uint32_t id : {CRYPT_DIGEST_MD2, CRYPT_DIGEST_MD5, CRYPT_DIGEST_SHA1}) {
    HmacContext c;
    ASSERT_EQ(Crypt_HmacInit(&c, id, key.data(), uint32_t(key.size())), 1);
    const std::string whole = HmacHex(&c, msg);
    uint8_t out[CRYPT_MAX_DIGEST_LENGTH];
    for (size_t piece = 1; piece <= msg.size(); piece++) {
      // Starting again needs no key: the context keeps what Crypt_HmacInit derived from it, and
      // each round must reach the same answer.
      Crypt_HmacStart(&c);
      for (size_t at = 0; at < msg.size(); at += piece)
        Crypt_HmacUpdate(&c, msg.data() + at, uint32_t(std::min(piece, msg.size() - at)));
      Crypt_HmacFinal(&c, out);
      ASSERT_EQ(ToHex(out, c.algorithm.length), whole) << "id " << id << " piece " << piece;
    }
  }
}

TEST(Hmac, UnknownAndNullIds) {
  HmacContext c;
  EXPECT_EQ(Crypt_HmacInit(&c, 9, "k", 1), 0);
  // The null digest can be keyed like the others, and the untouched output below shows that the
  // computation then writes nothing.
  ASSERT_EQ(Crypt_HmacInit(&c, CRYPT_DIGEST_NONE, "k", 1), 1);
  EXPECT_EQ(Crypt_DigestAlgorithmId(&c), CRYPT_DIGEST_NONE);
  uint8_t out[4] = {9, 9, 9, 9};
  Crypt_Hmac(&c, "abc", 3, out);
  EXPECT_EQ(ToHex(out, 4), "09090909");
  Crypt_ClearHmac(&c);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
  // The check covers the full context, so nothing derived from the key may remain.
  for (size_t i = 0; i < sizeof c; i++) ASSERT_EQ(raw[i], 0) << i;
}

}  // namespace
