/*
 * Checks the ciphers through the common context calls: a CipherSpec names the algorithm,
 * direction, key and IV, Crypt_InitCipherContext builds a context from it, Crypt_CipherUpdate
 * turns input into output, and Crypt_CipherFinal ends the run and clears the secrets. CBC updates
 * write whole blocks and hold the remainder for the next call; nothing is padded, so a remainder
 * at the end makes the final return 0. The helpers run a message in one call or in pieces, and the
 * tests compare those results with published vectors and with each other. A few tests call the
 * block, key schedule and RC4 functions directly.
 */
#include "crypto/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The spec only points into key and iv, so both vectors must outlive every use of it.
CipherSpec BlockSpec(uint32_t id, bool encrypt, const Bytes& key, const Bytes& iv) {
  return {Crypt_CbcSpec(id),    encrypt ? 1u : 0u, key.data(),
          uint32_t(key.size()), iv.data(),         uint32_t(iv.size())};
}

// One update and a final; the final must find no partial block.
Bytes RunCbc(const CipherSpec& spec, const Bytes& in) {
  CipherContext c;
  EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
  Bytes out(in.size());
  // Output and input have the same length, so the input must be a multiple of the block length.
  EXPECT_EQ(Crypt_CipherUpdate(&c, in.data(), uint32_t(in.size()), out.data()), in.size());
  EXPECT_EQ(Crypt_CipherFinal(&c), 1);
  return out;
}

// Feeds `in` in pieces of `piece` bytes, in place in one buffer when asked,
// checking that each call writes whole blocks only.
Bytes RunCbcInPieces(const CipherSpec& spec, const Bytes& in, size_t piece, bool in_place) {
  CipherContext c;
  EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
  // The block length is read from the context, so it is known only after the init call.
  const uint32_t block = c.inner.block.cipher.block_length;
  Bytes buffer = in, out(in.size() + block);
  size_t read = 0, written = 0;
  while (read < in.size()) {
    size_t n = std::min(piece, in.size() - read);
    // In place, output goes to the front of the buffer that input is still read from. With 8-byte
    // blocks and pieces of 5, the second call reads bytes 5 to 9 and writes 0 to 7, over part of
    // its own input. This works only if the update takes in those bytes before it overwrites them.
    uint8_t* dst = in_place ? buffer.data() + written : out.data() + written;
    uint32_t w = Crypt_CipherUpdate(&c, buffer.data() + read, uint32_t(n), dst);
    EXPECT_EQ(w % block, 0u);
    read += n, written += w;
  }
  EXPECT_EQ(Crypt_CipherFinal(&c), 1);
  // The final hands out no data, so the updates alone must have produced everything.
  EXPECT_EQ(written, in.size());
  if (in_place) return buffer;
  out.resize(written);
  return out;
}

// The path is borrowed. Callers pass the text of a temporary string that lives until the end of
// the call, so it must not be kept longer.
struct CbcFile {
  const char* path;
  uint32_t id;  // for files with KEY; 3DES files pick by their keys
};

// Checks every record of a CBC response file in both directions, whole and in
// pieces of every size.
void CheckCbcFile(const CbcFile& f) {
  std::vector<VectorRecord> records;
  ASSERT_TRUE(ReadVectorFile(f.path, &records)) << f.path;
  int checked = 0;
  for (const VectorRecord& r : records) {
    // Entries without all three fields cannot be run and are passed over; the count at the end
    // guards against passing over everything.
    if (!r.Has("IV") || !r.Has("PLAINTEXT") || !r.Has("CIPHERTEXT")) continue;
    Bytes iv = FromHex(r.Get("IV")), pt = FromHex(r.Get("PLAINTEXT"));
    Bytes ct = FromHex(r.Get("CIPHERTEXT"));
    std::vector<std::pair<uint32_t, Bytes>> keyings;
    if (r.Has("KEY")) {
      keyings.push_back({f.id, FromHex(r.Get("KEY"))});
    } else {
      std::string k1, k2, k3;
      if (r.Has("KEYS")) {
        // A single KEYS value stands for all three keys.
        k1 = k2 = k3 = r.Get("KEYS");
      } else {
        k1 = r.Get("KEY1"), k2 = r.Get("KEY2"), k3 = r.Get("KEY3");
      }
      keyings.push_back({CRYPT_BLOCK_DES3, FromHex(k1 + k2 + k3)});
      // Triple DES encrypts with the first key, decrypts with the second and encrypts with the
      // third. When the third equals the first, the two-key form must give the same answer. When
      // all three are equal, the decryption undoes the first encryption and single DES must agree
      // too.
      if (k1 == k3) keyings.push_back({CRYPT_BLOCK_DES2, FromHex(k1 + k2)});
      if (k1 == k2 && k2 == k3) keyings.push_back({CRYPT_BLOCK_DES, FromHex(k1)});
    }
    const bool encrypt = r.section == "ENCRYPT";
    const Bytes& in = encrypt ? pt : ct;
    const Bytes& expected = encrypt ? ct : pt;
    for (const auto& [id, key] : keyings) {
      CipherSpec spec = BlockSpec(id, encrypt, key, iv);
      ASSERT_EQ(ToHex(RunCbc(spec, in)), ToHex(expected))
          << f.path << " " << r.section << " COUNT " << r.Get("COUNT") << " id " << id;
      // Trying each piece size from 1 to the message length costs time that grows with the square
      // of that length, and it is done for the MMT files only. In place is tried here with the
      // whole message; the CbcStream tests cover smaller pieces.
      if (std::string(f.path).find("MMT") != std::string::npos) {
        for (size_t piece = 1; piece <= in.size(); piece++)
          ASSERT_EQ(ToHex(RunCbcInPieces(spec, in, piece, false)), ToHex(expected))
              << f.path << " piece " << piece;
        ASSERT_EQ(ToHex(RunCbcInPieces(spec, in, in.size(), true)), ToHex(expected));
      }
      // Counts keyings, not records: a record with three equal keys adds 3.
      checked++;
    }
  }
  EXPECT_GT(checked, 3) << f.path;
}

TEST(Cipher, AesCbcPublishedVectors) {
  REQUIRE_VECTORS();
  for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
    for (const char* bits : {"128", "192", "256"})
      CheckCbcFile(
          {(std::string("ciphers/AES/CBC/CBC") + kind + bits + ".rsp").c_str(), CRYPT_BLOCK_AES});
}

TEST(Cipher, DesAndTripleDesCbcPublishedVectors) {
  REQUIRE_VECTORS();
  for (const char* name : {"TCBCMMT1", "TCBCMMT2", "TCBCMMT3", "TCBCinvperm", "TCBCpermop",
                           "TCBCsubtab", "TCBCvarkey", "TCBCvartext"})
    CheckCbcFile({(std::string("ciphers/3DES/CBC/") + name + ".rsp").c_str(), 0});
}

TEST(Cipher, Rc4PublishedVectors) {
  REQUIRE_VECTORS();
  const char* const kFiles[] = {"arc4.txt",         "rfc-6229-40.txt", "rfc-6229-56.txt",
                                "rfc-6229-64.txt",  "rfc-6229-80.txt", "rfc-6229-128.txt",
                                "rfc-6229-192.txt", "rfc-6229-256.txt"};
  int checked = 0;
  for (const char* name : kFiles) {
    std::vector<VectorRecord> records;
    ASSERT_TRUE(ReadVectorFile(std::string("ciphers/ARC4/") + name, &records)) << name;
    for (const VectorRecord& r : records) {
      if (!r.Has("KEY") || !r.Has("OFFSET")) continue;
      Bytes key = FromHex(r.Get("KEY")), pt = FromHex(r.Get("PLAINTEXT"));
      CipherSpec spec = {
          Crypt_StreamSpec(CRYPT_STREAM_RC4), 1, key.data(), uint32_t(key.size()), nullptr, 0};
      CipherContext c;
      ASSERT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
      // Runs OFFSET bytes through the cipher and discards them, to move the keystream forward.
      // With an offset of 16, the first plaintext byte meets keystream byte 16, counted from 0.
      // What the buffer holds does not matter, as RC4's state depends on the key and the number of
      // bytes only.
      Bytes skip(std::stoul(r.Get("OFFSET")));
      Crypt_CipherUpdate(&c, skip.data(), uint32_t(skip.size()), skip.data());
      Bytes out(pt.size());
      EXPECT_EQ(Crypt_CipherUpdate(&c, pt.data(), uint32_t(pt.size()), out.data()), pt.size());
      EXPECT_EQ(ToHex(out), r.Get("CIPHERTEXT")) << name << " COUNT " << r.Get("COUNT");
      EXPECT_EQ(Crypt_CipherFinal(&c), 1);
      checked++;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(Cipher, Rc2Vectors) {
  struct Case {
    const char* key;
    const char* iv;  // empty: one block with the block function
    const char* plain;
    const char* cipher;
  };
  // The RFC 2268 cases whose effective key length is eight bits per key
  // byte, then CBC answers from OpenSSL's RC2 (the same effective length).
  std::string counting;
  // Takes the first byte of i in memory, which is its low byte on a little-endian machine. The
  // text then runs from 00 to 27 in hex: 40 bytes, or five RC2 blocks. The cases below keep
  // pointers into it, so it must not change after this loop.
  for (int i = 0; i < 40; i++) counting += ToHex(reinterpret_cast<uint8_t*>(&i), 1);
  const Case kCases[] = {
      {"ffffffffffffffff", "", "ffffffffffffffff", "278b27e42e2f0d49"},
      {"3000000000000000", "", "1000000000000001", "30649edf9be7d2c2"},
      {"88bca90e90875a7f0f79c384627bafb2", "", "0000000000000000", "2269552ab0f85ca6"},
      {"0102030405", "1122334455667788", counting.c_str(),
       "a839f6858e75f3805ca93546e2f05b8d6b8e8381d18f38e781d050ca6c2189d22a1d7e7b8211f07b"},
      {"0123456789abcdef", "1122334455667788", counting.c_str(),
       "2ac404d978635bd3fb2d7894bfd05d56a003e030fedffaa8597a7ed05eb0769b6342a417795b3818"},
      {"000102030405060708090a0b0c0d0e0f", "1122334455667788", counting.c_str(),
       "69bebea0efc1ec7bfbfb97421f100b47668d01c32ae9ae67cac9b54239a5b046769214125baddd2b"},
      {"ffeeddccbbaa99887766554433221100", "1122334455667788", counting.c_str(),
       "3f7ed4d07340ae6c79ff1ff407a9de15813fd104e9f27c05e3ee3083a5c502ac38f0494ef152b745"},
  };
  for (const Case& c : kCases) {
    Bytes key = FromHex(c.key), pt = FromHex(c.plain), ct = FromHex(c.cipher);
    // An empty IV selects the bare block function, which shows a fault in the key schedule or
    // rounds apart from any chaining.
    if (*c.iv == 0) {
      Rc2Key k;
      ASSERT_EQ(Crypt_Rc2SetKey(&k, key.data(), uint32_t(key.size())), 1);
      uint8_t out[8], back[8];
      Crypt_Rc2EncryptBlock(&k, pt.data(), out);
      EXPECT_EQ(ToHex(out, 8), c.cipher) << c.key;
      Crypt_Rc2DecryptBlock(&k, out, back);
      EXPECT_EQ(ToHex(back, 8), c.plain) << c.key;
    } else {
      Bytes iv = FromHex(c.iv);
      EXPECT_EQ(ToHex(RunCbc(BlockSpec(CRYPT_BLOCK_RC2, true, key, iv), pt)), c.cipher) << c.key;
      EXPECT_EQ(ToHex(RunCbc(BlockSpec(CRYPT_BLOCK_RC2, false, key, iv), ct)), c.plain) << c.key;
    }
  }
}

struct KeyCase {
  uint32_t id;
  uint32_t key_length;
  uint32_t iv_length;
  int expected;
};

// The lengths are tried one at a time around valid ones: AES takes exactly 16, 24 or 32 key bytes,
// and an IV must be as long as the block. RC2 takes 1 or 200 bytes but not 0, and an unknown id is
// refused whatever the lengths.
TEST(Cipher, KeyAndIvLengthsAreChecked) {
  const KeyCase kCases[] = {
      {CRYPT_BLOCK_AES, 16, 16, 1}, {CRYPT_BLOCK_AES, 24, 16, 1},
      {CRYPT_BLOCK_AES, 32, 16, 1}, {CRYPT_BLOCK_AES, 0, 16, 0},
      {CRYPT_BLOCK_AES, 15, 16, 0}, {CRYPT_BLOCK_AES, 17, 16, 0},
      {CRYPT_BLOCK_AES, 31, 16, 0}, {CRYPT_BLOCK_AES, 33, 16, 0},
      {CRYPT_BLOCK_AES, 64, 16, 0}, {CRYPT_BLOCK_AES, 16, 8, 0},
      {CRYPT_BLOCK_AES, 16, 32, 0}, {CRYPT_BLOCK_DES, 8, 8, 1},
      {CRYPT_BLOCK_DES, 7, 8, 0},   {CRYPT_BLOCK_DES, 8, 16, 0},
      {CRYPT_BLOCK_DES2, 16, 8, 1}, {CRYPT_BLOCK_DES2, 15, 8, 0},
      {CRYPT_BLOCK_DES3, 24, 8, 1}, {CRYPT_BLOCK_DES3, 16, 8, 0},
      {CRYPT_BLOCK_RC2, 1, 8, 1},   {CRYPT_BLOCK_RC2, 200, 8, 1},
      {CRYPT_BLOCK_RC2, 0, 8, 0},   {5, 16, 16, 0},
  };
  // The buffers are as long as the largest lengths in the table, so even a length that should be
  // refused never reaches past them.
  const Bytes key(200, 0x5A), iv(32, 0x11);
  for (const KeyCase& k : kCases) {
    CipherSpec spec = {Crypt_CbcSpec(k.id), 1, key.data(), k.key_length, iv.data(), k.iv_length};
    CipherContext c;
    EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), k.expected)
        << "id " << k.id << " key " << k.key_length << " iv " << k.iv_length;
  }
  // Only CBC is a chaining mode; only ids 0 and 1 are stream ciphers.
  CipherSpec spec = {
      2u << CRYPT_SPEC_MODE_SHIFT | CRYPT_BLOCK_AES, 1, key.data(), 16, iv.data(), 16};
  CipherContext c;
  EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), 0);
  // A bare cipher id without the mode bits is refused as well, so specs must be built with
  // Crypt_CbcSpec or Crypt_StreamSpec.
  spec.spec = CRYPT_BLOCK_AES;
  EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), 0);
  spec.spec = Crypt_StreamSpec(2);
  EXPECT_EQ(Crypt_InitCipherContext(&c, &spec), 0);

  // A rejected AES key leaves no usable schedule behind.
  AesKey aes;
  // The struct was not initialized, so the zero round count below must have been written by the
  // failing call.
  EXPECT_EQ(Crypt_AesSetKey(&aes, key.data(), 20), 0);
  EXPECT_EQ(aes.rounds, 0u);
}

TEST(Cipher, NullStreamCopies) {
  // This stream needs no key, and a null key of length 0 is accepted.
  CipherSpec spec = {Crypt_StreamSpec(CRYPT_STREAM_NONE), 1, nullptr, 0, nullptr, 0};
  CipherContext c;
  ASSERT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
  EXPECT_EQ(c.kind, 1u);
  uint8_t out[3];
  EXPECT_EQ(Crypt_CipherUpdate(&c, reinterpret_cast<const uint8_t*>("abc"), 3, out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  EXPECT_EQ(Crypt_CipherFinal(&c), 1);
}

TEST(Cipher, Rc4PiecesEqualOneCall) {
  const Bytes key = FromHex("0102030405060708090a0b0c0d0e0f10");
  // 300 bytes take RC4's index past 255, so its wrap to 0 falls inside the message.
  Bytes plain(300);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 3);
  CipherSpec spec = {
      Crypt_StreamSpec(CRYPT_STREAM_RC4), 1, key.data(), uint32_t(key.size()), nullptr, 0};
  CipherContext c;
  ASSERT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
  Bytes whole(plain.size());
  Crypt_CipherUpdate(&c, plain.data(), uint32_t(plain.size()), whole.data());
  for (size_t piece = 1; piece <= plain.size(); piece++) {
    // Starts the keystream over for each piece size. Without it, the next run would continue where
    // the last one stopped and could not match the one-call output.
    ASSERT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
    Bytes buffer = plain;  // in place
    for (size_t at = 0; at < buffer.size(); at += piece) {
      const uint32_t n = uint32_t(std::min(piece, buffer.size() - at));
      ASSERT_EQ(Crypt_CipherUpdate(&c, buffer.data() + at, n, buffer.data() + at), n);
    }
    ASSERT_EQ(buffer, whole) << "piece " << piece;
  }
  EXPECT_EQ(Crypt_CipherFinal(&c), 1);
  for (uint8_t b : c.inner.stream.state.s) ASSERT_EQ(b, 0);  // the final clears the state
}

TEST(Cipher, Rc4EmptyKeyIsIdentityPermutation) {
  Rc4State s;
  // RC4's usual key mixing takes the key position modulo the key length, which has no meaning for
  // length 0. The state must stay as it was first filled, with entry i holding i.
  Crypt_Rc4SetKey(&s, nullptr, 0);
  for (int i = 0; i < 256; i++) ASSERT_EQ(s.s[i], i);
  EXPECT_EQ(s.i, 0u);
  EXPECT_EQ(s.j, 0u);
}

// Runs each CBC test once per cipher id, with a key, IV and plaintext made from simple formulas.
// No outside answers are needed, since results are compared with each other.
class CbcStream : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    id_ = GetParam();
    // DES and two-key DES get 24 bytes too, more than the 8 and 16 they need, so these tests rely
    // on the init call accepting a longer key for them.
    key_.resize(id_ == CRYPT_BLOCK_AES ? 32 : 24);
    for (size_t i = 0; i < key_.size(); i++) key_[i] = uint8_t(0x31 * i + 7);
    iv_.assign(id_ == CRYPT_BLOCK_AES ? 16 : 8, 0xA5);
    // 96 is a multiple of both block lengths, 12 blocks of 8 or 6 of 16, so the final finds
    // nothing waiting.
    plain_.resize(96);
    for (size_t i = 0; i < plain_.size(); i++) plain_[i] = uint8_t(i * 13);
  }
  uint32_t id_;
  Bytes key_, iv_, plain_;
};

// Pieces of every size, out-of-place and in place, give the one-call output
// in both directions.
TEST_P(CbcStream, PiecesAndInPlaceEqualOneCall) {
  const Bytes cipher = RunCbc(BlockSpec(id_, true, key_, iv_), plain_);
  // The round trip comes first, so that cipher can serve as the reference for both directions
  // below.
  ASSERT_EQ(RunCbc(BlockSpec(id_, false, key_, iv_), cipher), plain_);
  for (size_t piece = 1; piece <= plain_.size(); piece++) {
    for (bool in_place : {false, true}) {
      ASSERT_EQ(RunCbcInPieces(BlockSpec(id_, true, key_, iv_), plain_, piece, in_place), cipher)
          << "piece " << piece << " in place " << in_place;
      ASSERT_EQ(RunCbcInPieces(BlockSpec(id_, false, key_, iv_), cipher, piece, in_place), plain_)
          << "piece " << piece << " in place " << in_place;
    }
  }
}

TEST_P(CbcStream, FinalReportsDroppedPartialBlockAndClears) {
  CipherSpec spec = BlockSpec(id_, true, key_, iv_);
  // The loops below read the schedule, IV and chain arrays to their full size, including bytes
  // that a cipher with shorter blocks may not write. Starting from zero keeps leftover memory from
  // failing them.
  CipherContext c = {};
  ASSERT_EQ(Crypt_InitCipherContext(&c, &spec), 1);
  const uint32_t block = uint32_t(iv_.size());
  Bytes out(2 * block);
  // One block and three bytes go in and one block comes out: 19 bytes in and 16 out for AES, 11 in
  // and 8 out for the others.
  EXPECT_EQ(Crypt_CipherUpdate(&c, plain_.data(), block + 3, out.data()), block);
  // The 0 reports the dropped bytes, but the context must be cleared all the same, as the checks
  // below show.
  EXPECT_EQ(Crypt_CipherFinal(&c), 0);  // three bytes were waiting
  const BlockModeCipher& m = c.inner.block;
  EXPECT_EQ(m.waiting, 0u);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&m.cipher.schedule);
  for (size_t i = 0; i < sizeof m.cipher.schedule; i++) ASSERT_EQ(raw[i], 0) << i;
  for (uint32_t i = 0; i < CRYPT_MAX_BLOCK; i++) {
    ASSERT_EQ(m.iv[i], 0);
    ASSERT_EQ(m.chain[i], 0);
  }
}

// An id added here gets a 24-byte key and an 8-byte IV unless SetUp is changed, since it treats
// only AES differently.
INSTANTIATE_TEST_SUITE_P(Ciphers, CbcStream,
                         testing::Values(CRYPT_BLOCK_RC2, CRYPT_BLOCK_DES, CRYPT_BLOCK_DES2,
                                         CRYPT_BLOCK_DES3, CRYPT_BLOCK_AES));

TEST(Cipher, DesParityBitsAreIgnored) {
  const Bytes key = FromHex("133457799bbcdff1"), plain = FromHex("0123456789abcdef");
  Bytes flipped = key;
  // DES uses seven bits of each key byte; the lowest is parity. Flipping it in all eight bytes
  // must therefore leave the ciphertext unchanged.
  for (uint8_t& b : flipped) b ^= 1;
  DesKey a, b;
  ASSERT_EQ(Crypt_DesSetKey(&a, key.data(), 8), 1);
  ASSERT_EQ(Crypt_DesSetKey(&b, flipped.data(), 8), 1);
  uint8_t x[8], y[8];
  Crypt_DesEncryptBlock(&a, plain.data(), x);
  Crypt_DesEncryptBlock(&b, plain.data(), y);
  EXPECT_EQ(ToHex(x, 8), "85e813540f0ab405");  // the textbook example key
  EXPECT_EQ(ToHex(y, 8), ToHex(x, 8));
}

}  // namespace
