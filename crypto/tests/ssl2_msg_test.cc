/*
 * Checks the SSL 2.0 message builders and parsers, the key derivation and the record layer against
 * fixed byte layouts. Builders and the sealer return the number of bytes produced, while parsers
 * and the opener return 0 and fill out-parameters. The negative results are part of the contract:
 * -104 for no room or too much data, -105 for a malformed message, -103 for a MAC mismatch, -1 for
 * an impossible record shape and -2 for a header still incomplete. Record tests seal with one
 * cipher context and open with its twin, each side counting its own sequence number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/ssl2.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the high nibble first and always two digits per byte, so 0x0b becomes "0b" and n bytes
// compare against exactly 2n characters.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

// Consecutive values make a shifted or swapped field visible in a comparison, which a constant
// fill would hide. The cast wraps past 255 to 0.
Bytes Seq(uint8_t from, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(from + i);
  return b;
}

TEST(Ssl2Messages, ClientHelloLayout) {
  const uint8_t specs[6] = {1, 0, 0x80, 7, 0, 0xC0};
  const Bytes sid = Seq(0x20, 4), challenge = Seq(0x40, 16);
  uint8_t out[64];
  // The 35 bytes are a 9-byte header (type, version, three 16-bit lengths), 6 of specs, 4 of
  // session id and 16 of challenge.
  ASSERT_EQ(Ssl2_BuildClientHello(out, 64, specs, 6, sid.data(), 4, challenge.data()), 35);
  EXPECT_EQ(Hex(out, 9), "010002000600040010");
  EXPECT_EQ(Hex(out + 9, 6), "0100800700c0");
  EXPECT_EQ(Hex(out + 15, 4), "20212223");
  EXPECT_EQ(Hex(out + 19, 16), Hex(challenge.data(), 16));
  // A session id longer than 32 bytes goes as none; no room gives -104.
  const Bytes long_id(33, 1);
  ASSERT_EQ(Ssl2_BuildClientHello(out, 64, specs, 6, long_id.data(), 33, challenge.data()), 31);
  EXPECT_EQ(Hex(out + 5, 2), "0000");
  // Without a session id the message needs 9 + 6 + 16 = 31 bytes, so a capacity of 30 is one
  // short.
  EXPECT_EQ(Ssl2_BuildClientHello(out, 30, specs, 6, nullptr, 0, challenge.data()), -104);
}

TEST(Ssl2Messages, ClientMessages) {
  uint8_t out[64];
  const uint8_t kind[3] = {2, 0, 0x80};
  const Bytes clear = Seq(1, 11), enc = Seq(0x30, 5);
  // The total is 10 header bytes + 11 clear + 5 encrypted + 0 key argument. The three lengths
  // follow the cipher kind in that order.
  ASSERT_EQ(Ssl2_BuildClientMasterKey(out, 64, kind, clear.data(), 11, enc.data(), 5, nullptr, 0),
            26);
  EXPECT_EQ(Hex(out, 10), "02020080000b00050000");
  EXPECT_EQ(Hex(out + 10, 16), Hex(clear.data(), 11) + Hex(enc.data(), 5));
  const Bytes id = Seq(0xC0, 16);
  ASSERT_EQ(Ssl2_BuildClientFinished(out, 64, id.data(), 16), 17);
  EXPECT_EQ(Hex(out, 17), "03" + Hex(id.data(), 16));
  ASSERT_EQ(Ssl2_BuildError(out, 3, SSL2_PE_NO_CERTIFICATE), 3);
  EXPECT_EQ(Hex(out, 3), "000002");
  ASSERT_EQ(Ssl2_BuildClientCertificate(out, 64, id.data(), 16), 22);
  // The response length is patched in afterwards: bytes 4 and 5 change to 01 23, while the
  // certificate length 0010 before them stays.
  Ssl2_SetCertificateResponse(out, 0x123);
  EXPECT_EQ(Hex(out, 6), "080100100123");
  EXPECT_EQ(Ssl2_BuildClientCertificate(out, 21, id.data(), 16), -104);
}

// Builds a SERVER-HELLO whose length fields always agree with its size, so a caller can break one
// rule at a time. The variable parts start at offset 11: 5 fixed bytes, then three big-endian
// lengths.
Bytes ServerHello(size_t cert, size_t specs, size_t id) {
  Bytes m;
  m.reserve(11 + cert + specs + id);
  m.insert(m.end(), {4, 0, 1, 0, 2});
  for (size_t n : {cert, specs, id}) m.insert(m.end(), {uint8_t(n >> 8), uint8_t(n)});
  m.resize(m.size() + cert + specs + id, 0xAB);
  return m;
}

TEST(Ssl2Messages, ServerHelloBoundsAreChecked) {
  Ssl2ServerHello h;
  Bytes good = ServerHello(5, 6, 16);
  ASSERT_EQ(Ssl2_ParseServerHello(good.data(), int32_t(good.size()), &h), 0);
  EXPECT_EQ(h.version, 2u);
  EXPECT_EQ(h.certificate_type, 1u);
  // The parsed fields point into the input rather than at copies, so the message buffer must
  // outlive the struct and must not reallocate.
  EXPECT_EQ(h.certificate, good.data() + 11);
  EXPECT_EQ(h.specs, good.data() + 16);
  EXPECT_EQ(h.connection_id, good.data() + 22);
  EXPECT_EQ(h.connection_id_length, 16u);
  struct Case {
    Bytes m;
    const char* why;
  } cases[] = {
      {Bytes(good.begin(), good.end() - 1), "one byte short"},
      {[&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       "a byte too many"},
      {ServerHello(5, 5, 16), "specs not whole kinds"},
      {Bytes(good.begin(), good.begin() + 10), "header cut"},
      {[&] {
         Bytes b = good;
         b[0] = 5;
         return b;
       }(),
       "another type"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ssl2_ParseServerHello(c.m.data(), int32_t(c.m.size()), &h), -105) << c.why;
}

TEST(Ssl2Messages, ServerMessages) {
  int32_t code = 0;
  const uint8_t err[3] = {0, 0, 6};
  ASSERT_EQ(Ssl2_ParseError(err, 3, &code), 0);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(Ssl2_ParseError(err, 2, &code), -105);
  const Bytes challenge = Seq(0x40, 16);
  Bytes verify = {5};
  verify.insert(verify.end(), challenge.begin(), challenge.end());
  EXPECT_EQ(Ssl2_CheckServerVerify(verify.data(), 17, challenge.data(), 16), 0);
  EXPECT_EQ(Ssl2_CheckServerVerify(verify.data(), 16, challenge.data(), 16), -105);
  // Index 9 is challenge byte 8, after the type byte, so the length stays right and only the
  // content comparison can fail.
  verify[9] ^= 1;
  EXPECT_EQ(Ssl2_CheckServerVerify(verify.data(), 17, challenge.data(), 16), -105);
  Bytes req(34, 0x11);
  req[0] = 7;
  req[1] = 1;
  uint32_t auth = 0, n = 0;
  const uint8_t* p = nullptr;
  ASSERT_EQ(Ssl2_ParseRequestCertificate(req.data(), 34, &auth, &p, &n), 0);
  EXPECT_EQ(auth, 1u);
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(Ssl2_ParseRequestCertificate(req.data(), 35, &auth, &p, &n), -105);
  Bytes fin(33, 0x22);
  fin[0] = 6;
  ASSERT_EQ(Ssl2_ParseServerFinished(fin.data(), 33, &p, &n), 0);
  EXPECT_EQ(n, 32u);
  fin.push_back(0);
  EXPECT_EQ(Ssl2_ParseServerFinished(fin.data(), 34, &p, &n), -105);
}

TEST(Ssl2Keys, MaterialMatchesMd5Blocks) {
  // Oracle: python3 hashlib.md5(master + b"0" + challenge + connection_id) ...
  const Bytes master = Seq(1, 16), challenge = Seq(0x40, 16), id = Seq(0xA0, 16);
  uint8_t out[48];
  Ssl2_KeyMaterial(master.data(), 16, challenge.data(), 16, id.data(), 16, 48, out);
  EXPECT_EQ(Hex(out, 48),
            "b5cff13dc489e6844b29690ffa816992a1522a808c19527f2b63834a0864a18e"
            "b3cf7668e25691a856e1a00f001753d2");
  // Twenty bytes end 4 bytes into the second MD5 block, so a request that is not a multiple of 16
  // must yield a plain prefix of the longer output.
  uint8_t part[20];
  Ssl2_KeyMaterial(master.data(), 16, challenge.data(), 16, id.data(), 16, 20, part);
  EXPECT_EQ(Hex(part, 20), Hex(out, 20));
}

// Two ends of one connection, with the same key and IV but separate cipher state and counters. The
// directions hold pointers to this object's own members, so a copied or moved Pair would still
// refer to the original.
struct Pair {
  CipherContext enc, dec;
  uint64_t wseq = 0, rseq = 0;
  Bytes key;
  Ssl2Direction w, r;
  Pair(uint32_t spec, uint32_t key_length, uint32_t block) : key(Seq(0x11, key_length)) {
    const Bytes iv = Seq(0x70, 8);
    CipherSpec e = {spec, 1, key.data(), key_length, iv.data(), block > 1 ? 8u : 0u};
    CipherSpec d = e;
    // 1 encrypts and 0 decrypts; everything else in the spec is shared with the writing side.
    d.direction = 0;
    EXPECT_TRUE(Crypt_InitCipherContext(&enc, &e));
    EXPECT_TRUE(Crypt_InitCipherContext(&dec, &d));
    w = {&enc, block, key.data(), key_length, &wseq};
    r = {&dec, block, key.data(), key_length, &rseq};
  }
};

TEST(Ssl2Records, SealAndOpenEveryForm) {
  struct Case {
    uint32_t spec, key, block;
    int32_t length, header, record, padding;
  } cases[] = {
      {Crypt_CbcSpec(CRYPT_BLOCK_DES), 8, 8, 100, 3, 120, 4},    // 116 -> 120
      {Crypt_CbcSpec(CRYPT_BLOCK_DES), 8, 8, 16, 2, 32, 0},      // whole blocks: 2-byte header
      {Crypt_StreamSpec(CRYPT_STREAM_RC4), 16, 1, 5, 2, 21, 0},  // stream: never padded
      {Crypt_CbcSpec(CRYPT_BLOCK_DES3), 24, 8, 1, 3, 24, 7},
  };
  for (const Case& c : cases) {
    Pair pair(c.spec, c.key, c.block);
    Bytes buffer(256, 0xEE);  // stale bytes that must not leak into the padding
    // The caller puts the data at SSL2_DATA_OFFSET, leaving space for the header and MAC ahead of
    // it. As the header is 2 or 3 bytes long, the sealer reports where the record begins through
    // start.
    for (int32_t i = 0; i < c.length; i++) buffer[SSL2_DATA_OFFSET + size_t(i)] = uint8_t(i);
    int32_t start = -1;
    const int32_t n = Ssl2_SealRecord(&pair.w, buffer.data(), 256, c.length, &start);
    ASSERT_EQ(n, c.header + c.record) << c.length;
    int32_t header, length, padding;
    ASSERT_EQ(Ssl2_ParseHeader(&buffer[size_t(start)], n, &header, &length, &padding), 0);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(length, c.record);
    EXPECT_EQ(padding, c.padding);
    EXPECT_EQ(pair.wseq, 1u);
    uint8_t* body = &buffer[size_t(start + header)];
    // Opening decrypts in place, so the ciphertext has to be saved first for the replay below.
    Bytes copy(body, body + length);
    int32_t off, content;
    ASSERT_EQ(Ssl2_OpenRecord(&pair.r, body, length, padding, &off, &content), 0);
    EXPECT_EQ(off, 16);
    ASSERT_EQ(content, c.length);
    for (int32_t i = 0; i < c.length; i++) ASSERT_EQ(body[off + i], uint8_t(i));
    for (int32_t i = 0; i < padding; i++) EXPECT_EQ(body[off + content + i], 0) << "padding";
    // A second record uses sequence 1; opening the first again fails its MAC.
    Pair again(c.spec, c.key, c.block);
    again.rseq = 1;
    EXPECT_EQ(Ssl2_OpenRecord(&again.r, copy.data(), length, padding, &off, &content), -103);
  }
}

TEST(Ssl2Records, HeaderAtEveryCut) {
  const uint8_t two[] = {0x80, 0x12, 0x99};
  const uint8_t three[] = {0x00, 0x78, 0x04};
  int32_t h, l, p;
  EXPECT_EQ(Ssl2_ParseHeader(two, 1, &h, &l, &p), -2);
  ASSERT_EQ(Ssl2_ParseHeader(two, 2, &h, &l, &p), 0);
  // Packs three results into one number: header 2, length 0x12 = 18 and padding 0 give 2001800.
  EXPECT_EQ(h * 1000000 + l * 100 + p, 2001800);
  for (int32_t n = 0; n < 3; n++) EXPECT_EQ(Ssl2_ParseHeader(three, n, &h, &l, &p), -2) << n;
  ASSERT_EQ(Ssl2_ParseHeader(three, 3, &h, &l, &p), 0);
  EXPECT_EQ(h * 1000000 + l * 100 + p, 3012004);
  const uint8_t escape[] = {0x40, 0, 0};
  // A clear top bit means a 3-byte header, whose next bit must be clear too; the length then has
  // 14 bits.
  EXPECT_EQ(Ssl2_ParseHeader(escape, 3, &h, &l, &p), -1);
}

TEST(Ssl2Records, LimitsAndBadBodies) {
  uint64_t seq = 0;
  Ssl2Direction clear = {nullptr, 1, nullptr, 0, &seq};
  Bytes buffer(40000);
  int32_t start;
  // Before the keys: no MAC, 2-byte header, the data as it is.
  memcpy(&buffer[SSL2_DATA_OFFSET], "\x01\x02", 2);
  ASSERT_EQ(Ssl2_SealRecord(&clear, buffer.data(), 40000, 2, &start), 4);
  EXPECT_EQ(Hex(&buffer[size_t(start)], 4), "80020102");
  // 32767 is the largest length that 15 bits hold, and the 2-byte header makes it 32769; one byte
  // more cannot be encoded.
  EXPECT_EQ(Ssl2_SealRecord(&clear, buffer.data(), 40000, 32767, &start), 32769);
  EXPECT_EQ(Ssl2_SealRecord(&clear, buffer.data(), 40000, 32768, &start), -104);
  // The record alone would take 84 bytes, but the data starts at SSL2_DATA_OFFSET, and that space
  // counts against the capacity as well.
  EXPECT_EQ(Ssl2_SealRecord(&clear, buffer.data(), 100, 82, &start), -104);
  Pair des(Crypt_CbcSpec(CRYPT_BLOCK_DES), 8, 8);
  int32_t off, n;
  EXPECT_EQ(Ssl2_OpenRecord(&des.r, buffer.data(), 20, 0, &off, &n), -1);    // not whole blocks
  // 24 bytes less the 16-byte MAC and 8 of padding leave nothing.
  EXPECT_EQ(Ssl2_OpenRecord(&des.r, buffer.data(), 24, 8, &off, &n), -1);    // no content
  EXPECT_EQ(Ssl2_OpenRecord(&des.r, buffer.data(), 16, 0, &off, &n), -1);    // MAC only
  EXPECT_EQ(Ssl2_OpenRecord(&des.r, buffer.data(), 24, 0, &off, &n), -103);  // garbage
}

}  // namespace
