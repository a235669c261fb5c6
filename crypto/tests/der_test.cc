/*
 * Checks the DER code from both sides, with encodings given and compared as hex. Reading tests
 * pass literal bytes and look at the octet count returned, the span or value handed back, and the
 * negative result for malformed input. Writing tests go through Written, which measures, fills and
 * returns hex, so one comparison covers size and contents. RSA keys and algorithm identifiers
 * travel both ways, which ties readers to writers. Identifier tests use an encoder and a decoder
 * of their own, so an error in the table's bytes cannot hide behind the code under test.
 */
#include "crypto/der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/rsa.h"
#include "crypto/tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hexadecimal with optional spaces between groups.
Bytes Hex(std::string hex) {
  std::erase(hex, ' ');
  return FromHex(hex);
}

// Writes with a measuring call first and checks that both agree.
template <typename F>
std::string Written(F write) {
  const int32_t size = write(nullptr);
  if (size < 0) return "fail";
  // The four extra octets hold a known value, so a writer that runs up to four octets past its
  // measured size is noticed. They also keep the buffer non-empty when the size is 0, so the
  // second call gets a real pointer instead of measuring again.
  Bytes out(size_t(size) + 4, 0xEE);
  EXPECT_EQ(write(out.data()), size);
  for (size_t i = size_t(size); i < out.size(); i++) EXPECT_EQ(out[i], 0xEE) << "wrote past";
  out.resize(size_t(size));
  return ToHex(out);
}

// Decodes identifier contents back to dotted text, independently of the
// encoder.
std::string Dotted(const uint8_t* p, int32_t n) {
  std::string s;
  uint64_t v = 0;
  bool first = true;
  for (int32_t i = 0; i < n; i++) {
    // Each octet adds seven bits, and a set top bit means that the number goes on. For 86 f7 0d
    // this gives 6, then 6 * 128 + 119 = 887, then 887 * 128 + 13 = 113549.
    v = v << 7 | (p[i] & 0x7F);
    if (p[i] & 0x80) continue;
    if (first) {
      // The first number packs two arcs as 40 * a + b. Below 80 the quotient is the root, so 42
      // gives 1.2; from 80 up the root is 2 whatever the quotient, so 85 gives 2.5. Dividing
      // without the limit would turn 120 into 3.0 instead of 2.40.
      const uint64_t a = v < 80 ? v / 40 : 2;
      s = std::to_string(a) + "." + std::to_string(v - 40 * a);
      first = false;
    } else {
      s += "." + std::to_string(v);
    }
    v = 0;
  }
  return s;
}

TEST(DerLength, Forms) {
  struct Case {
    const char* hex;
    int32_t available_extra;  // bytes of contents present beyond the length octets
    int32_t used;             // -1 rejected
    int32_t length;
  } cases[] = {
      {"00", 0, 1, 0},
      {"7f", 127, 1, 127},
      {"8180", 128, 2, 128},
      {"820100", 256, 3, 256},
      {"8400000001", 1, 5, 1},
      {"80", 5, -1, 0},            // indefinite
      {"850000000001", 1, -1, 0},  // five length octets
      {"05", 4, -1, 0},            // one byte longer than the data
      {"8180", 127, -1, 0},
      {"84ffffffff", 0, -1, 0},  // top bit set
      {"82", 1, -1, 0},          // a length octet missing
      {"", 0, -1, 0},
  };
  // The used column counts the length octets alone, so 820100 uses 3 and announces 256. The row
  // 8180 appears twice to fix the boundary: 128 octets of contents are enough and 127 are not.
  for (const Case& c : cases) {
    Bytes b = Hex(c.hex);
    // The resize appends zero octets as contents, because the reader compares the announced length
    // with what remains of its input.
    b.resize(b.size() + size_t(c.available_extra));
    // No row expects -7, so an accepted length that was never stored fails the comparison below.
    int32_t length = -7;
    EXPECT_EQ(Der_ReadLength(b.data(), int32_t(b.size()), &length), c.used) << c.hex;
    if (c.used > 0) {
      EXPECT_EQ(length, c.length) << c.hex;
    }
  }
}

TEST(DerRead, IndefiniteLengthRejectedByEveryReader) {
  // Each input pairs one tag with the length octet 80, which has the long-form bit set but counts
  // no octets. All readers get all inputs; the input with a reader's own tag is the one that
  // reaches its length check, while the others could fail on the tag already.
  const Bytes cases[] = {Hex("3080020101 0000"), Hex("0280"), Hex("0480"), Hex("0380")};
  for (const Bytes& b : cases) {
    const uint8_t* span;
    int32_t length, flag;
    uint32_t id;
    const int32_t n = int32_t(b.size());
    EXPECT_LT(Der_ReadSequence(b.data(), n, &span, &length), 0);
    EXPECT_LT(Der_ReadInteger(b.data(), n, &span, &length, &flag), 0);
    EXPECT_LT(Der_ReadOctetString(b.data(), n, &span, &length), 0);
    EXPECT_LT(Der_ReadBitString(b.data(), n, &span, &length), 0);
    EXPECT_LT(Der_ReadAlgorithmId(b.data(), n, &id), 0);
  }
}

TEST(DerRead, Integers) {
  const uint8_t* span;
  int32_t length, non_negative;
  // Three content octets, 00 00 01, with more leading zeros than the number needs. The reader
  // still takes them and skips the zeros: the span is the single octet 01, while the result 5
  // counts the whole element, header included.
  Bytes b = Hex("020300 0001");
  ASSERT_EQ(Der_ReadUnsignedInteger(b.data(), int32_t(b.size()), &span, &length), 5);
  ASSERT_EQ(length, 1);
  EXPECT_EQ(span[0], 1);
  // Zero is refused by the unsigned reader, so a caller of it never has to handle an empty or zero
  // magnitude from this encoding.
  b = Hex("020100");
  EXPECT_LT(Der_ReadUnsignedInteger(b.data(), int32_t(b.size()), &span, &length), 0);
  // The content ff is -1 in two's complement. The general reader accepts it and clears the flag,
  // and the unsigned reader turns the same octets down.
  b = Hex("0201ff");
  EXPECT_EQ(Der_ReadInteger(b.data(), int32_t(b.size()), &span, &length, &non_negative), 3);
  EXPECT_EQ(non_negative, 0);
  EXPECT_LT(Der_ReadUnsignedInteger(b.data(), int32_t(b.size()), &span, &length), 0);
  b = Hex("0200");  // no content octet
  EXPECT_LT(Der_ReadInteger(b.data(), int32_t(b.size()), &span, &length, &non_negative), 0);
  b = Hex("0402aabb");  // wrong tag
  EXPECT_LT(Der_ReadInteger(b.data(), int32_t(b.size()), &span, &length, &non_negative), 0);
}

TEST(DerRead, BitStrings) {
  const uint8_t* bits;
  int32_t count;
  // The first content octet counts the unused bits at the end: two octets follow, so 2 * 8 - 6 =
  // 10 bits. The span starts after that count, at a5.
  Bytes b = Hex("030306a5c0");
  ASSERT_EQ(Der_ReadBitString(b.data(), int32_t(b.size()), &bits, &count), 5);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(bits[0], 0xA5);
  b = Hex("030100");
  ASSERT_EQ(Der_ReadBitString(b.data(), int32_t(b.size()), &bits, &count), 3);
  EXPECT_EQ(count, 0);
  // An unused count of 8 is out of range, since at most seven bits of the last octet can be
  // unused. The last input has no room for the count at all, unlike 030100 above, which is a
  // proper empty string.
  for (const char* bad : {"030108", "030208ff", "0300"}) {
    b = Hex(bad);
    EXPECT_LT(Der_ReadBitString(b.data(), int32_t(b.size()), &bits, &count), 0) << bad;
  }
}

TEST(DerRead, PrintableCharacters) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"Smith & Sons", true},   {"A-Z a-z 0-9 '()+,-./:=?", true},
               {"*.example.com", false}, {"under_score", false},
               {"at@sign", false},       {"", true}};
  for (const Case& c : cases) {
    const std::string t = c.text;
    // One octet is enough for the length because each text here is shorter than 128 characters.
    Bytes b = {DER_TAG_PRINTABLE_STRING, uint8_t(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    const uint8_t* span;
    int32_t length;
    // Reader and writer are held to the same table, so a text that one accepts the other must
    // accept too. The empty text still gives a positive result, because the tag and length octets
    // are counted.
    EXPECT_EQ(Der_ReadPrintableString(b.data(), int32_t(b.size()), &span, &length) > 0, c.ok) << t;
    EXPECT_EQ(Der_WritePrintableString(reinterpret_cast<const uint8_t*>(t.data()),
                                       int32_t(t.size()), nullptr) > 0,
              c.ok)
        << t;
  }
}

TEST(DerRead, AlgorithmIds) {
  struct Case {
    const char* hex;
    uint32_t id;
  } cases[] = {
      {"300d06092a864886f70d0101010500", DER_ALG_RSA},
      {"300d06092a864886f70d0101050500", DER_ALG_SHA1_RSA},
      {"300b06092a864886f70d010105", DER_ALG_UNKNOWN},      // no NULL parameters
      {"300d06092a864886f70d01010b0500", DER_ALG_UNKNOWN},  // sha256WithRSAEncryption
      {"300906052b0e03021a0500", DER_ALG_SHA1},
      {"300906052b0e03021d0500", DER_ALG_SHA1_RSA_OIW},
      {"300c06082a864886f70d02050500", DER_ALG_MD5},
  };
  for (const Case& c : cases) {
    const Bytes b = Hex(c.hex);
    uint32_t id = 99;
    // An algorithm that is not recognised is no error: the whole element is consumed and the id
    // says DER_ALG_UNKNOWN, so a caller can step over it. The starting value 99 shows that the id
    // was really stored.
    EXPECT_EQ(Der_ReadAlgorithmId(b.data(), int32_t(b.size()), &id), int32_t(b.size())) << c.hex;
    EXPECT_EQ(id, c.id) << c.hex;
    // DER_ALG_UNKNOWN keeps nothing of the identifier it came from, so only the named algorithms
    // can be written back, and they must give the same octets.
    if (c.id != DER_ALG_UNKNOWN) {
      EXPECT_EQ(Written([&](uint8_t* o) { return Der_WriteAlgorithmId(c.id, o); }), ToHex(b));
    }
  }
  EXPECT_EQ(Der_WriteAlgorithmId(0x10004, nullptr), DER_ERR_WRITE);
}

TEST(DerRead, Attributes) {
  DerAttribute a;
  // CN=Test as UTF8String; emailAddress as IA5String; an unknown type.
  Bytes b = Hex("300b0603550403 0c0454657374");
  ASSERT_EQ(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), int32_t(b.size()));
  EXPECT_EQ(a.attr, DER_ATTR_COMMON_NAME);
  EXPECT_EQ(a.string_tag, DER_TAG_UTF8_STRING);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.value), size_t(a.value_length)), "Test");
  b = Hex("3014 06092a864886f70d010901 1607 6140622e6f7267");
  ASSERT_GT(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), 0);
  EXPECT_EQ(a.attr, DER_ATTR_EMAIL);
  b = Hex("300a 0603550405 1303 313233");  // serialNumber
  ASSERT_GT(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), 0);
  // An attribute type without a constant of its own is still reported with its identifier octets,
  // so the caller can tell which type it was.
  EXPECT_EQ(a.attr, DER_ATTR_UNKNOWN);
  EXPECT_EQ(Dotted(a.oid, a.oid_length), "2.5.4.5");
  // Values of other types are kept whole: their contents under their tag.
  struct Kept {
    const char* hex;
    int32_t tag;
    const char* contents;
  } kept[] = {
      {"300a 0603550403 0303 00ffff", DER_TAG_BIT_STRING, "00ffff"},  // BIT STRING
      {"300b 0603550405 1204 31323334", 0x12, "31323334"},            // NumericString
      {"300c 0603550403 3005 0203010001", 0x30, "0203010001"},        // a SEQUENCE
      {"3007 0603550403 0400", DER_TAG_OCTET_STRING, ""},             // empty
  };
  // For the BIT STRING the leading 00, its count of unused bits, stays in the contents, whereas
  // Der_ReadBitString takes it off. The SEQUENCE loses its own header 30 05 but keeps the header
  // of the INTEGER inside.
  for (const Kept& k : kept) {
    b = Hex(k.hex);
    ASSERT_EQ(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), int32_t(b.size())) << k.hex;
    EXPECT_EQ(a.string_tag, k.tag) << k.hex;
    EXPECT_EQ(Bytes(a.value, a.value + a.value_length), Hex(k.contents)) << k.hex;
  }
  // The outer length 0a is right for the octets present, so only the inner length, 5 with three
  // octets left, can cause the failure.
  b = Hex("300a 0603550403 0305 00ffff");  // a value longer than the attribute
  EXPECT_LT(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), 0);
  b = Hex("300b 0603550403 0303 00ffff 00");  // a byte after the value
  EXPECT_LT(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), 0);
  b = Hex("300c 0603550403 0c0454657374 00");  // trailing byte inside the SEQUENCE
  b[1] = 0x0c;
  EXPECT_LT(Der_ReadAttribute(b.data(), int32_t(b.size()), &a), 0);
}

TEST(DerRead, DigestInfo) {
  // The outer length 21 is 33 octets: 11 for the algorithm identifier, 2 for the OCTET STRING
  // header and 20 for the digest. With the outer header that makes the 35 returned.
  const Bytes b = Hex("3021300906052b0e03021a05000414" + std::string(40, 'a'));
  uint32_t id;
  const uint8_t* digest;
  int32_t length;
  ASSERT_EQ(Der_ReadDigestInfo(b.data(), int32_t(b.size()), &id, &digest, &length), 35);
  EXPECT_EQ(id, DER_ALG_SHA1);
  EXPECT_EQ(length, 20);
  Bytes extra = b;
  // Raising the outer length from 33 to 34 puts the added octet inside the SEQUENCE. Without this
  // it would merely follow a complete element, which is a different case.
  extra[1] = 0x22;
  extra.push_back(0);  // a byte after the OCTET STRING inside the SEQUENCE
  EXPECT_LT(Der_ReadDigestInfo(extra.data(), int32_t(extra.size()), &id, &digest, &length), 0);
}

TEST(DerWrite, LengthsAndIntegers) {
  auto length = [](uint32_t v) {
    return Written([&](uint8_t* o) { return Der_WriteLength(v, o); });
  };
  // Lengths take the shortest form: one octet up to 127, then a count octet and as many octets as
  // the value needs. The largest accepted value is 0x0FFFFFFF, and one more fails, even though the
  // count octet could describe it.
  EXPECT_EQ(length(127), "7f");
  EXPECT_EQ(length(128), "8180");
  EXPECT_EQ(length(255), "81ff");
  EXPECT_EQ(length(256), "820100");
  EXPECT_EQ(length(0xFFFFFF), "83ffffff");
  EXPECT_EQ(length(0x0FFFFFFF), "840fffffff");
  EXPECT_EQ(length(0x10000000), "fail");
  auto integer = [](int non_negative, const char* hex) {
    const Bytes b = Hex(hex);
    return Written(
        [&](uint8_t* o) { return Der_WriteInteger(non_negative, b.data(), int32_t(b.size()), o); });
  };
  // The input octets carry no sign of their own, so the flag decides the padding. Non-negative 80
  // needs a leading 00 or it would read as -128. Negative 7f needs a leading ff, which makes -129,
  // while negative 80 is already -128 in one octet. No octets at all are written as zero.
  EXPECT_EQ(integer(1, "80"), "02020080");
  EXPECT_EQ(integer(1, "7f"), "02017f");
  EXPECT_EQ(integer(0, "7f"), "0202ff7f");
  EXPECT_EQ(integer(0, "80"), "020180");
  EXPECT_EQ(integer(1, ""), "020100");
  const Bytes bits = Hex("a5c0");
  // The size is given in bits. Ten bits take two octets and leave 16 - 10 = 6 unused, while
  // sixteen bits fill the same octets and leave none.
  EXPECT_EQ(Written([&](uint8_t* o) { return Der_WriteBitString(bits.data(), 10, o); }),
            "030306a5c0");
  EXPECT_EQ(Written([&](uint8_t* o) { return Der_WriteBitString(bits.data(), 16, o); }),
            "030300a5c0");
}

TEST(DerWrite, NamesReadBack) {
  auto attr = [](int32_t type, int32_t tag, const char* text) {
    DerAttribute a = {};
    a.attr = type;
    a.string_tag = tag;
    // The attribute keeps only this pointer, so the text must outlive it; the string literals
    // passed below do.
    a.value = reinterpret_cast<const uint8_t*>(text);
    a.value_length = int32_t(std::string(text).size());
    return a;
  };
  const DerAttribute attrs[] = {attr(DER_ATTR_COUNTRY, DER_TAG_PRINTABLE_STRING, "GB"),
                                attr(DER_ATTR_ORGANIZATION, DER_TAG_PRINTABLE_STRING, "Acme"),
                                attr(DER_ATTR_EMAIL, DER_TAG_IA5_STRING, "a@b.org")};
  const std::string hex = Written([&](uint8_t* o) { return Der_WriteName(attrs, 3, o); });
  // Each attribute sits in a SET of its own, taking 13, 15 and 24 octets, which add up to the
  // outer length 34, or 52. The literals are joined before comparison, and one break falls inside
  // the octet 09, so they cannot be read as whole octets line by line.
  EXPECT_EQ(hex,
            "3034310b3009060355040613024742"
            "310d300b060355040a130441636d65"
            "31163014060"
            "92a864886f70d010901"
            "1607"
            "6140622e6f7267");
  // An e-mail address only as IA5String; PrintableString characters checked.
  const DerAttribute bad_email = attr(DER_ATTR_EMAIL, DER_TAG_PRINTABLE_STRING, "ab");
  EXPECT_EQ(Der_WriteName(&bad_email, 1, nullptr), DER_ERR_WRITE);
  const DerAttribute bad_chars = attr(DER_ATTR_COMMON_NAME, DER_TAG_PRINTABLE_STRING, "*.x");
  EXPECT_EQ(Der_WriteName(&bad_chars, 1, nullptr), DER_ERR_WRITE);
  // The writer refuses a UTF8String here, although Der_ReadAttribute accepts one for the same
  // attribute type, so a name that was read cannot always be written again.
  const DerAttribute bad_tag = attr(DER_ATTR_COMMON_NAME, DER_TAG_UTF8_STRING, "x");
  EXPECT_EQ(Der_WriteName(&bad_tag, 1, nullptr), DER_ERR_WRITE);
}

TEST(DerWrite, RsaKeysRoundTrip) {
  // The key parts below point into these vectors without copying them, so the vectors must live as
  // long as the key is used. The modulus starts with c5, whose top bit is set, so that its
  // encoding needs a leading zero octet.
  const Bytes n = Hex("c5a1"), e = Hex("010001"), rest = Hex("7f");
  RsaKey key;
  Crypt_RsaKeyInit(&key, 0);
  key.parts[RSA_N] = {uint32_t(n.size()), n.data()};
  key.parts[RSA_E] = {uint32_t(e.size()), e.data()};
  for (int i = RSA_D; i < RSA_PART_COUNT; i++) key.parts[i] = {1, rest.data()};
  const std::string pub = Written([&](uint8_t* o) { return Der_WriteRsaPublicKey(&key, o); });
  EXPECT_EQ(pub, "300a020300c5a10203010001");
  const std::string spki =
      Written([&](uint8_t* o) { return Der_WriteSubjectPublicKeyInfo(DER_ALG_RSA, &key, o); });
  // The BIT STRING holds 13 octets: a zero count of unused bits and the 12 octets of the bare
  // public key.
  EXPECT_EQ(spki, "301e300d06092a864886f70d0101010500030d00" + pub);
  const std::string priv = Written([&](uint8_t* o) { return Der_WriteRsaPrivateKey(&key, o); });
  const Bytes der = Hex(priv);
  RsaKey back;
  Crypt_RsaKeyInit(&back, 0);
  ASSERT_EQ(Der_ReadRsaPrivateKey(der.data(), int32_t(der.size()), &back), int32_t(der.size()));
  // The key that was read borrows the DER buffer, so der must stay alive and unchanged while back
  // is in use.
  EXPECT_TRUE(back.flags & RSA_KEY_REFERENCES_DER);
  EXPECT_EQ(back.buffer, der.data());
  for (int i = 0; i < RSA_PART_COUNT; i++) {
    // The modulus comes back with length 2, not 3, since the zero octet added for the sign is no
    // part of the number. The lengths are asserted first so that the comparison below stays within
    // both parts.
    ASSERT_EQ(back.parts[i].length, key.parts[i].length) << i;
    EXPECT_EQ(ToHex(back.parts[i].bytes, back.parts[i].length),
              ToHex(key.parts[i].bytes, key.parts[i].length));
  }
  // Seven integers after the version are not a private key; nor is a ninth.
  Bytes seven = Hex(priv);
  // The last integer is 02 01 7f, so cutting three octets removes it whole. The outer length is
  // lowered to match, which leaves the number of integers as the only fault. Editing one octet
  // works because this small key has a length below 128.
  seven.resize(seven.size() - 3);
  seven[1] = uint8_t(seven[1] - 3);
  EXPECT_EQ(Crypt_RsaKeyFromDer(&back, seven.data(), uint32_t(seven.size())), 0);
  Bytes nine = Hex(priv + "02017f");
  nine[1] = uint8_t(nine[1] + 3);
  EXPECT_EQ(Crypt_RsaKeyFromDer(&back, nine.data(), uint32_t(nine.size())), 0);
  // An empty part is an error for a key, although Der_WriteInteger by itself writes an empty
  // magnitude as zero.
  key.parts[RSA_E].length = 0;
  EXPECT_EQ(Der_WriteRsaPublicKey(&key, nullptr), DER_ERR_WRITE);
}

TEST(DerOid, TableRowsAndLookup) {
  // The macro keeps the dotted text of each row in table order, so the position in this array is
  // also the expected index of the row.
  const char* const dotted[] = {
#define LARK_TEST_OID(name, text) text,
      LARK_DER_OIDS(LARK_TEST_OID)
#undef LARK_TEST_OID
  };
  ASSERT_EQ(DER_OID_COUNT, 78);
  for (int32_t i = 0; i < DER_OID_COUNT; i++) {
    SCOPED_TRACE(dotted[i]);
    // Each row is found by its bytes, encoded here independently; the
    // repeated rows answer with their first form.
    Bytes probe;
    {
      std::vector<uint64_t> arcs;
      uint64_t v = 0;
      for (const char* s = dotted[i];; s++) {
        if (*s == '.' || *s == 0) {
          arcs.push_back(v);
          v = 0;
          if (!*s) break;
        } else {
          v = v * 10 + uint64_t(*s - '0');
        }
      }
      // The first two arcs share one number, so 1.2 becomes 42, or 2a, and the encoding loop
      // starts at the second arc.
      arcs[1] += 40 * arcs[0];
      for (size_t k = 1; k < arcs.size(); k++) {
        uint8_t tmp[10];
        int m = 0;
        uint64_t a = arcs[k];
        // Groups of seven bits are collected lowest first and then written in reverse, with the
        // top bit set on all but the last. For 113549 the groups are 0d, 77, 06, which come out as
        // 86 f7 0d. The do loop gives an arc of zero its one octet, and ten groups are enough for
        // 64 bits.
        do tmp[m++] = uint8_t(a & 0x7F), a >>= 7;
        while (a);
        while (m-- > 0) probe.push_back(uint8_t(tmp[m] | (m ? 0x80 : 0)));
      }
    }
    const OidRecord* r = Der_LookupOid(probe.data(), int32_t(probe.size()));
    ASSERT_NE(r, nullptr);
    const int32_t expected = i == DER_OID_SIGNED_CONTENT_TYPE     ? DER_OID_CONTENT_TYPE
                             : i == DER_OID_SIGNED_MESSAGE_DIGEST ? DER_OID_MESSAGE_DIGEST
                                                                  : i;
    EXPECT_EQ(Der_OidIndex(r), expected);
    // This also holds for the repeated rows, because the row found in their place has the same
    // dotted text.
    EXPECT_EQ(Dotted(r->bytes, r->length), dotted[i]);
  }
  const Bytes content_type = Hex("2a864886f70d010903");
  EXPECT_EQ(Der_OidIndex(Der_LookupOid(content_type.data(), 9)), 44);
  const Bytes rsa = Hex("2a864886f70d010101");
  EXPECT_EQ(Der_OidIndex(Der_LookupOid(rsa.data(), 9)), DER_OID_RSA_ENCRYPTION);
  // The first eight of the nine octets match no row: an identifier is found by its full length,
  // not by a prefix.
  EXPECT_EQ(Der_OidIndex(Der_LookupOid(rsa.data(), 8)), -1);
  const Bytes dc = Hex("0992268993f22c640119");
  EXPECT_EQ(Der_OidIndex(Der_LookupOid(dc.data(), 10)), DER_OID_DOMAIN_COMPONENT);
}

TEST(DerOid, Classifications) {
  const Bytes key_usage = Hex("551d0f"), other = Hex("551d0e"), server = Hex("2b06010505070301"),
              ocsp = Hex("2b06010505070309"), cps = Hex("2b06010505070201"),
              notice = Hex("2b06010505070202"), street = Hex("550409");
  EXPECT_EQ(Der_ExtKindOfOid(key_usage.data(), 3), DER_EXT_KEY_USAGE);
  EXPECT_EQ(Der_ExtKindOfOid(other.data(), 3), DER_EXT_OTHER);
  EXPECT_EQ(Der_KeyPurposeOfOid(server.data(), 8), 1u);
  EXPECT_EQ(Der_KeyPurposeOfOid(ocsp.data(), 8), 32u);
  EXPECT_EQ(Der_QualifierOfOid(cps.data(), 8), DER_QUALIFIER_CPS);
  EXPECT_EQ(Der_QualifierOfOid(notice.data(), 8), DER_QUALIFIER_NOTICE);
  // This identifier ends in 01 like the one for DER_QUALIFIER_CPS and differs in the octet before,
  // so looking at the last octet alone would not be enough.
  EXPECT_EQ(Der_QualifierOfOid(server.data(), 8), DER_QUALIFIER_OTHER);
  EXPECT_EQ(Der_NameAttrOfOid(street.data(), 3), DER_ATTR_STREET);
}

}  // namespace
