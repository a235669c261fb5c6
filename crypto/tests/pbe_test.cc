// Password-based encryption: known answers of the PKCS #12 derivation, the
// BMP form of passwords, the pad-byte rule and every scheme's round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "crypto/cipher.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/pbe.h"
#include "crypto/tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) {
  // The terminating zero is left out, because the derivation adds its own two zero bytes when it
  // forms the BMP password.
  return Bytes(s, s + strlen(s));
}

struct KdfCase {
  const char* password;
  const char* salt;
  // In PKCS #12 this byte selects what is derived: 1 for a key, 2 for an initialization vector and
  // 3 for a MAC key. The same password and salt give unrelated output for each.
  uint8_t id;
  int32_t iterations;
  const char* out;
};

// Published known answers of the PKCS #12 derivation with SHA-1.
TEST(Pkcs12Kdf, KnownAnswers) {
  const KdfCase cases[] = {
      {"smeg", "0A58CF64530D823F", 1, 1, "8AAAE6297B6CB04642AB5B077851284EB7128F1A2A7FBCA3"},
      {"smeg", "0A58CF64530D823F", 2, 1, "79993DFE048D3B76"},
      {"smeg", "642B99AB44FB4B1F", 1, 1, "F3A95FEC48D7711E985CFE67908C5AB79FA3D7C5CAA5D966"},
      {"smeg", "642B99AB44FB4B1F", 2, 1, "C0A38D64A79BEA1D"},
      {"smeg", "3D83C0E4546AC140", 3, 1, "8D967D88F6CAA9D714800AB3D48051D63F73A312"},
      {"queeg", "05DEC959ACFF72F7", 1, 1000, "ED2034E36328830FF09DF1E1A07DD357185DAC0D4F9EB3D4"},
      {"queeg", "05DEC959ACFF72F7", 2, 1000, "11DEDAD7758D4860"},
      {"queeg", "1682C0FC5B3F7EC5", 1, 1000, "483DD6E919D7DE2E8E648BA8F862F3FBFBDC2BCB2C02957F"},
      {"queeg", "1682C0FC5B3F7EC5", 2, 1000, "9D461D1B00355C50"},
      {"queeg", "263216FCC2FAB31C", 3, 1000, "5EC4C7A80DF652294C3925B6489A7AB857C83476"},
  };
  for (const KdfCase& c : cases) {
    const Bytes salt = FromHex(c.salt), want = FromHex(c.out), pw = Text(c.password);
    // The expected answer sets the output length. The 24-byte keys need a second SHA-1 block, of
    // which 4 bytes are used, while the 8-byte outputs are cut from the first.
    Bytes out(want.size());
    ASSERT_EQ(
        Crypt_Pkcs12DeriveKey(CRYPT_DIGEST_SHA1, c.id, pw.data(), int32_t(pw.size()), salt.data(),
                              int32_t(salt.size()), c.iterations, int32_t(out.size()), out.data()),
        0);
    EXPECT_EQ(ToHex(out), ToHex(want)) << c.password << " " << c.salt << " id " << int(c.id);
  }
}

Bytes Derive(const Bytes& pw, const Bytes& salt, int32_t n, uint8_t id = 1) {
  Bytes out(static_cast<size_t>(n));
  EXPECT_EQ(Crypt_Pkcs12DeriveKey(CRYPT_DIGEST_SHA1, id, pw.data(), int32_t(pw.size()), salt.data(),
                                  int32_t(salt.size()), 3, n, out.data()),
            0);
  return out;
}

TEST(Pkcs12Kdf, SaltIsRepeatedToWholeBlocks) {
  const Bytes pw = Text("pw");
  Bytes s20(20), s65(65);
  for (size_t i = 0; i < s20.size(); i++) s20[i] = uint8_t(i * 7 + 1);
  for (size_t i = 0; i < s65.size(); i++) s65[i] = uint8_t(i * 5 + 3);
  Bytes s64, s128;
  // The salts are extended by hand to the next multiple of 64. The 20 bytes become three copies
  // and 4 bytes more, and the 65 bytes become one copy and 63 more. If the derivation does the
  // same, short and extended salts give equal output.
  for (size_t i = 0; i < 64; i++) s64.push_back(s20[i % 20]);
  for (size_t i = 0; i < 128; i++) s128.push_back(s65[i % 65]);
  EXPECT_EQ(Derive(pw, s20, 24), Derive(pw, s64, 24));
  EXPECT_EQ(Derive(pw, s65, 40), Derive(pw, s128, 40));
  // Two output blocks: the first is the 20-byte derivation.
  const Bytes two = Derive(pw, s20, 24), one = Derive(pw, s20, 20);
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 20), one);
  // A 40-byte password (82 BMP bytes) and the empty password derive.
  const Bytes long_pw(40, 'x');
  // Both passwords have the same first 78 bytes in BMP form, so a derivation that used only the
  // first 64-byte block would give equal results here.
  EXPECT_NE(Derive(long_pw, s20, 20), Derive(Bytes(39, 'x'), s20, 20));
  EXPECT_NE(Derive(Bytes(), s20, 20), Derive(pw, s20, 20));
}

struct BmpCase {
  Bytes password;
  const char* bmp;
};

TEST(PasswordToBmp, Utf16BigEndianWithTwoZeros) {
  // The euro sign E2 82 AC becomes the one unit 20ac, and the character above U+FFFF becomes the
  // surrogate pair d83d de00. Input that is not valid UTF-8 is taken as a whole, one unit per
  // byte, so e4 without its following bytes gives 00e4.
  const BmpCase cases[] = {
      {{}, "0000"},
      {Text("ab"), "006100620000"},
      {Text("p\xC3\xA4\xE2\x82\xAC"), "007000e420ac0000"},  // p, a-umlaut, euro
      {Text("\xF0\x9F\x98\x80"), "d83dde000000"},           // a character above U+FFFF
      {Text("a\xE4"), "006100e40000"},                      // not UTF-8: one byte each
      {Text("\xC0\xAF"), "00c000af0000"},                   // overlong: not UTF-8
  };
  for (const BmpCase& c : cases) {
    uint8_t* bmp = nullptr;
    int32_t n = 0;
    ASSERT_EQ(Crypt_PasswordToBmp(c.password.data(), int32_t(c.password.size()), &bmp, &n), 0);
    EXPECT_EQ(ToHex(bmp, size_t(n)), std::string(c.bmp)) << c.bmp;
    // The call allocates the buffer and the caller owns it, also for the empty password, which
    // yields just the two zero bytes.
    Mem_Free(bmp);
  }
}

TEST(PbeSetup, ParameterChecks) {
  const PbeParams* pkcs5 = Crypt_PbeParams(DER_OID_PBE_MD5_DES);
  const PbeParams* pkcs12 = Crypt_PbeParams(DER_OID_PBE_SHA_DES3);
  ASSERT_NE(pkcs5, nullptr);
  ASSERT_NE(pkcs12, nullptr);
  // An identifier that names no encryption scheme gives null, as does an index outside the table,
  // so the result must be checked before it goes to Crypt_PbeSetup.
  EXPECT_EQ(Crypt_PbeParams(DER_OID_DATA), nullptr);
  EXPECT_EQ(Crypt_PbeParams(-1), nullptr);
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t pw[] = {'p'};
  PbeContext c;
  EXPECT_EQ(Crypt_PbeSetup(pkcs5, 0, pw, 1, salt, 7, 1, &c), PBE_ERR_PARAMETERS);
  EXPECT_EQ(Crypt_PbeSetup(pkcs5, 0, pw, 1, salt, 8, 0, &c), PBE_ERR_PARAMETERS);
  EXPECT_EQ(Crypt_PbeSetup(pkcs5, 0, pw, 1, salt, 8, 1, &c), 0);
  EXPECT_EQ(Crypt_PbeSetup(pkcs12, 0, pw, 1, salt, 8, 0, &c), PBE_ERR_PARAMETERS);
  // For the PKCS #12 scheme a count of -1 is accepted and stored as 1, while 0 is refused just
  // above.
  ASSERT_EQ(Crypt_PbeSetup(pkcs12, 0, pw, 1, salt, 8, -1, &c), 0);
  EXPECT_EQ(c.iterations, 1);
  // The limit itself is still allowed, and one more is refused.
  EXPECT_EQ(Crypt_PbeSetup(pkcs12, 0, pw, 1, salt, 8, CRYPT_PBE_MAX_ITERATIONS, &c), 0);
  EXPECT_EQ(Crypt_PbeSetup(pkcs12, 0, pw, 1, salt, 8, CRYPT_PBE_MAX_ITERATIONS + 1, &c),
            PBE_ERR_PARAMETERS);
  // These parameters are built by hand to reach the scheme check. The salt and count are
  // acceptable, so the answer is that the scheme is unsupported, not that a parameter is wrong.
  const PbeParams v2 = {PBE_SCHEME_PBES2, CRYPT_DIGEST_SHA1, 0, 8, 8};
  EXPECT_EQ(Crypt_PbeSetup(&v2, 0, pw, 1, salt, 8, 1, &c), PBE_ERR_UNSUPPORTED);
  uint8_t out[20];
  EXPECT_EQ(Crypt_Pkcs12DeriveKey(7, 1, pw, 1, salt, 8, 1, 8, out), PBE_ERR_DIGEST);
  // The derivation applies the iteration limit itself, so a direct caller that skips
  // Crypt_PbeSetup is bound by it as well.
  EXPECT_EQ(Crypt_Pkcs12DeriveKey(CRYPT_DIGEST_SHA1, 1, pw, 1, salt, 8,
                                  CRYPT_PBE_MAX_ITERATIONS + 1, 8, out),
            PBE_ERR_PARAMETERS);
  EXPECT_EQ(Crypt_Pkcs12Mac(0, pw, 1, salt, 8, 1, pw, 1, out), PBE_ERR_DIGEST);
}

struct PadCase {
  Bytes tail;  // the last bytes of a 16-byte plaintext
  int32_t result;
};

TEST(PbeCipher, PadBytes) {
  const uint8_t key[8] = {9, 8, 7, 6, 5, 4, 3, 2}, iv[8] = {1, 1, 2, 3, 5, 8, 13, 21};
  // Three bytes of 3 leave 16 - 3 = 13 bytes, and a differing byte among them is an error. A last
  // byte of 0 removes nothing. A pad of 16 is longer than the 8-byte block but still accepted and
  // leaves no data, while 17 exceeds the input.
  const PadCase cases[] = {
      {{3, 3, 3}, 13}, {{3, 2, 3}, PBE_ERR_PADDING}, {{0}, 16}, {{16}, 0}, {{17}, PBE_ERR_PADDING},
  };
  for (const PadCase& c : cases) {
    Bytes plain(16, 0x41);
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - long(c.tail.size()));
    // The tail of this row is only one byte long, so the whole buffer is filled to make all
    // sixteen pad bytes agree.
    if (c.tail == Bytes{16}) plain.assign(16, 16);
    CipherSpec enc = {Crypt_CbcSpec(CRYPT_BLOCK_DES), 1, key, 8, iv, 8};
    CipherContext cc = {};
    ASSERT_TRUE(Crypt_InitCipherContext(&cc, &enc));
    Bytes cipher(16);
    // The plain CBC cipher adds no padding, which lets the test encrypt endings that a regular
    // encryption would never produce.
    Crypt_CipherUpdate(&cc, plain.data(), 16, cipher.data());
    CipherSpec dec = enc;
    dec.direction = 0;
    Bytes out(16);
    EXPECT_EQ(Crypt_PbeCipher(&dec, cipher.data(), 16, out.data()), c.result);
  }
  // A ciphertext of no whole number of blocks is refused.
  CipherSpec dec = {Crypt_CbcSpec(CRYPT_BLOCK_DES), 0, key, 8, iv, 8};
  uint8_t buf[16] = {};
  // Twelve bytes are one and a half DES blocks.
  EXPECT_EQ(Crypt_PbeCipher(&dec, buf, 12, buf), PBE_ERR_PADDING);
}

TEST(PbeDecrypt, EveryShemeRoundTrips) {
  const int32_t schemes[] = {
      DER_OID_PBE_MD2_DES,  DER_OID_PBE_MD5_DES,  DER_OID_PBE_MD2_RC2,     DER_OID_PBE_MD5_RC2,
      DER_OID_PBE_SHA1_DES, DER_OID_PBE_SHA1_RC2, DER_OID_PBE_SHA_RC4_128, DER_OID_PBE_SHA_RC4_40,
      DER_OID_PBE_SHA_DES3, DER_OID_PBE_SHA_DES2, DER_OID_PBE_SHA_RC2_128, DER_OID_PBE_SHA_RC2_40};
  const Bytes pw = Text("secret"), salt = FromHex("0102030405060708");
  // The 21 bytes are no multiple of 8, so block ciphers have to add three pad bytes.
  const Bytes plain = Text("twenty-one bytes here");
  for (int32_t oid : schemes) {
    const PbeParams* p = Crypt_PbeParams(oid);
    ASSERT_NE(p, nullptr) << oid;
    PbeContext enc, dec;
    ASSERT_EQ(Crypt_PbeSetup(p, 1, pw.data(), 6, salt.data(), 8, 5, &enc), 0);
    ASSERT_EQ(Crypt_PbeSetup(p, 0, pw.data(), 6, salt.data(), 8, 5, &dec), 0);
    Bytes cipher(plain.size() + 8);
    // The direction was fixed in Crypt_PbeSetup, so despite its name this call encrypts when given
    // enc. The output needs room for the padding, hence the 8 spare bytes.
    const int32_t n = Crypt_PbeDecrypt(&enc, plain.data(), int32_t(plain.size()), cipher.data());
    ASSERT_GT(n, 0) << oid;
    // A vector longer than one byte marks the block ciphers here, which pad 21 to 24. The RC4
    // schemes keep the length.
    EXPECT_EQ(n, p->iv_length > 1 ? 24 : 21) << oid;
    Bytes back(size_t(n) + 8);
    EXPECT_EQ(Crypt_PbeDecrypt(&dec, cipher.data(), n, back.data()), 21) << oid;
    // The buffer was larger than the plaintext, so it is cut to the returned length before the two
    // are compared.
    back.resize(21);
    EXPECT_EQ(back, plain) << oid;
  }
}

}  // namespace
