/*
 * Checks the certificate parser together with its readers for times, names, extensions and
 * alternative names. Input comes from three places: certificates assembled here, where Parts holds
 * the encoded fields and Build joins them into DER; files in the data folder, whose signatures are
 * checked as well; and the vector package, whose results are compared with a table. Parse feeds
 * bytes into a Certificate that the tests often reuse, so a later parse must replace what an
 * earlier one left. The name and alternative-name iterators carry a position and must be
 * initialised before a walk.
 */
#include "crypto/x509.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/cert_store.h"
#include "crypto/der.h"
#include "crypto/rsa.h"
#include "crypto/tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed ASSERT returns from the test at once, so the record is freed by its owner's destructor
// and not by a call at the end of the test.
struct CertDeleter {
  void operator()(Certificate* c) const { X509_FreeCert(c); }
};
using Cert = std::unique_ptr<Certificate, CertDeleter>;

Cert NewCert() {
  Cert c(X509_NewCert(0));
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_NE(c, nullptr);
  return c;
}

std::string Text(const uint8_t* p, int32_t n) {
  // The iterators report the end as -1. Turning that into "<end>" makes a missing value show up as
  // a plain mismatch and keeps a negative number from becoming a huge size_t.
  return n < 0 ? "<end>" : std::string(reinterpret_cast<const char*>(p), size_t(n));
}

Bytes ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty result, not an error, so callers check for
  // emptiness themselves.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DataDir() {
  // Without the variable the data is looked for below the working directory, so the tests then
  // have to be run from the source root.
  const char* source = getenv("LARK_SOURCE_DIR");
  return std::string(source ? source : ".") + "/crypto/tests/data/";
}

// The DER of the first CERTIFICATE block of a PEM text.
Bytes FromPem(const Bytes& pem) {
  const std::string text(pem.begin(), pem.end());
  const size_t begin = text.find("CERTIFICATE-----");
  // The search for the end starts at the label, so an END line of an earlier block of another kind
  // is not taken for this one.
  const size_t end = text.find("-----END", begin == std::string::npos ? 0 : begin);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  // The label with its five dashes is 11 + 5 = 16 characters long, so decoding starts right behind
  // it. Line breaks and '=' padding fall to the final else and are skipped.
  for (size_t i = begin + 16; i < end; i++) {
    const char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    // Six bits enter per character and a byte leaves once eight are there. For "MI" the values are
    // 12 and 8, so acc is 776 with 12 bits, and 776 >> 4 is 48, the SEQUENCE tag 0x30. Bits
    // already used stay in acc, but the cast to uint8_t cuts them off.
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  // Fewer than eight leftover bits are dropped; they are what padding leaves behind.
  return out;
}

// The validity time as "days.ms".
std::string When(const TimeValue& t) {
  // The milliseconds are not padded with zeros, so the text serves for equality, not for sorting.
  // Noon on day 3 is "3.43200000".
  return std::to_string(t.days) + "." + std::to_string(t.milliseconds);
}

// ---- A small DER builder for certificates made here ----

Bytes Tlv(uint8_t tag, const Bytes& contents) {
  Bytes out = {tag};
  // Called without a buffer, Der_WriteLength only tells how many octets the length needs. The
  // output is then grown by that much and the second call fills the gap behind the tag.
  const int32_t l = Der_WriteLength(uint32_t(contents.size()), nullptr);
  out.resize(1 + size_t(l));
  Der_WriteLength(uint32_t(contents.size()), out.data() + 1);
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// Empty parts add nothing, which is how Build leaves out the version and the extras.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The text is not checked against the tag, so tests can put characters into a string type that
// does not allow them.
Bytes Str(uint8_t tag, const std::string& s) {
  return Tlv(tag, Bytes(s.begin(), s.end()));
}

// Blanks may separate groups of digits, as in "07 0080", where the first octet of a BIT STRING is
// set apart.
Bytes Hex(std::string hex) {
  std::erase(hex, ' ');
  return FromHex(hex);
}

Bytes Seq(std::initializer_list<Bytes> parts) {
  return Tlv(0x30, Cat(parts));
}

Bytes Algorithm(uint32_t id) {
  // The same two passes as in Tlv: the first call sizes the buffer, the second fills it.
  Bytes out(size_t(Der_WriteAlgorithmId(id, nullptr)));
  Der_WriteAlgorithmId(id, out.data());
  return out;
}

// A Name of one RDN per (type OID hex, string tag, text).
struct Rdn {
  // Holds the content octets of the OID as hex; Name adds the tag and the length.
  const char* oid;
  uint8_t tag;
  std::string text;
};
Bytes Name(std::initializer_list<Rdn> rdns) {
  Bytes contents;
  for (const Rdn& r : rdns) {
    // Each attribute gets a SET of its own (0x31), so a multi-valued RDN cannot be made with this
    // helper. An empty list yields the empty name 30 00.
    const Bytes set = Tlv(0x31, Seq({Tlv(0x06, Hex(r.oid)), Str(r.tag, r.text)}));
    contents.insert(contents.end(), set.begin(), set.end());
  }
  return Tlv(0x30, contents);
}

constexpr const char* kCn = "550403";

Bytes UtcValidity() {
  // Tag 23 is UTCTime. The end is the last second its two-digit year can express, since 50 and
  // above mean 19xx.
  return Seq({Str(23, "060101120000Z"), Str(23, "491231235959Z")});
}

Bytes RsaKeyInfo() {
  // The leading 00 keeps the modulus positive, as its next octet c5 has the top bit set. The
  // parser reports it without that zero, two bytes long.
  const Bytes key = Seq({Tlv(2, Hex("00c5a1")), Tlv(2, Hex("010001"))});
  // A BIT STRING starts with its count of unused bits, here none.
  Bytes bits = {0};
  bits.insert(bits.end(), key.begin(), key.end());
  return Seq({Algorithm(DER_ALG_RSA), Tlv(3, bits)});
}

Bytes Extension(const char* oid, bool critical, const Bytes& value) {
  // A non-critical extension leaves the BOOLEAN out, because DER does not encode a default value
  // and the default is FALSE.
  return critical ? Seq({Tlv(6, Hex(oid)), Tlv(1, {0xFF}), Tlv(4, value)})
                  : Seq({Tlv(6, Hex(oid)), Tlv(4, value)});
}

// A certificate from its parts; `version` 0 leaves the version field out.
struct Parts {
  int version = 3;
  uint32_t inner_algorithm = DER_ALG_SHA1_RSA;
  // Equal to the inner one by default, because the parser compares the two: SHA-1 inside with MD5
  // outside is rejected.
  uint32_t outer_algorithm = DER_ALG_SHA1_RSA;
  Bytes issuer = Name({{kCn, 19, "Issuer"}});
  Bytes validity = UtcValidity();
  Bytes subject = Name({{kCn, 19, "Subject"}});
  Bytes extras;  // unique ids and the [3] extensions, as encoded
};

Bytes Build(const Parts& p) {
  // The encoded number is one below the version, so version 3 is written as 2, inside the explicit
  // [0] tag.
  Bytes tbs = p.version ? Tlv(0xA0, Tlv(2, {uint8_t(p.version - 1)})) : Bytes();
  // The order is fixed by the certificate format, so a new field has to go in at its place. The
  // serial number is 5.
  tbs = Cat({tbs, Tlv(2, {0x05}), Algorithm(p.inner_algorithm), p.issuer, p.validity, p.subject,
             RsaKeyInfo(), p.extras});
  // The signature is five filler bytes behind the unused-bits octet. Parsing does not verify
  // signatures, so these certificates are fit for parser tests but not for signature tests.
  return Seq({Tlv(0x30, tbs), Algorithm(p.outer_algorithm), Tlv(3, Hex("00 0102030405"))});
}

Bytes Extensions(std::initializer_list<Bytes> list) {
  // Tag 0xA3 is the explicit [3] around the list. The result goes into Parts::extras, behind any
  // unique ids.
  return Tlv(0xA3, Seq(list));
}

// Gives 0 on success; the rejections in these tests are X509_STATUS_UNDECODABLE.
uint32_t Parse(Certificate* c, const Bytes& der) {
  return X509_ParseCert(c, der.data(), int32_t(der.size()));
}

TEST(X509Record, NewCertWithEntry) {
  Certificate* c = X509_NewCert(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->entry, nullptr);
  EXPECT_EQ(c->entry->type, -1);
  EXPECT_EQ(c->entry->slot, -1);
  EXPECT_EQ(c->entry->der, nullptr);
  // Three states are told apart: 0 for no basicConstraints, 1 for a CA and 2 for an extension that
  // says it is not a CA.
  EXPECT_EQ(c->basic_constraints, 0);
  // No limit has to be -1, because 0 is a valid path length.
  EXPECT_EQ(c->path_length, -1);
  EXPECT_EQ(c->public_key.parts[RSA_N].length, 0u);
  // A parse keeps the list index and the entry.
  c->list_index = 7;
  CertStoreEntry* entry = c->entry;
  const Bytes der = ReadFile(DataDir() + "v1_md5.der");
  ASSERT_EQ(X509_ParseCert(c, der.data(), int32_t(der.size())), 0u);
  EXPECT_EQ(c->list_index, 7);
  EXPECT_EQ(c->entry, entry);
  X509_FreeCert(c);
  c = X509_NewCert(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->entry, nullptr);
  X509_FreeCert(c);
}

// ---- Times ----

TEST(X509Time, UtcTimeForms) {
  // An offset is subtracted to reach UTC and may move the day: "0601010030+0100" is 00:30 less one
  // hour, so 23:30 on 31 December 2005, or 84600000 ms. In the other direction "0512312330-0100"
  // becomes 00:30 on 1 January 2006. Years from 50 on belong to the 1900s, lower ones to the
  // 2000s.
  struct Case {
    const char* text;
    int32_t days;  // -1: rejected
    int32_t ms;
  } cases[] = {
      {"0601011200Z", X509_DaysFromCivil(2006, 1, 1), 43200000},
      {"060101120005", X509_DaysFromCivil(2006, 1, 1), 43205000},
      {"060101120005Z", X509_DaysFromCivil(2006, 1, 1), 43205000},
      {"0601011200+0100", X509_DaysFromCivil(2006, 1, 1), 39600000},
      {"0601010030+0100", X509_DaysFromCivil(2005, 12, 31), 84600000},
      {"0601011200-0130", X509_DaysFromCivil(2006, 1, 1), 48600000},
      {"0512312330-0100", X509_DaysFromCivil(2006, 1, 1), 1800000},
      {"060101120000+0000", X509_DaysFromCivil(2006, 1, 1), 43200000},
      {"0601011200*0100", -1, 0},
      // Fields are read by the engine's number reader, which lets a blank
      // or a sign through and stops at a non-digit.
      {"0601011200 5", X509_DaysFromCivil(2006, 1, 1), 43205000},
      {"06010112000Z", X509_DaysFromCivil(2006, 1, 1), 43200000},
      {"06010112000000", -1, 0},    // 14 digits
      {"0601011200000Z", -1, 0},    // 14
      {"0601011200+01000", -1, 0},  // 16
      {"491231235959Z", X509_DaysFromCivil(2049, 12, 31), 86399000},
      {"500101000000Z", X509_DaysFromCivil(1950, 1, 1), 0},
      {"040229000000Z", X509_DaysFromCivil(2004, 2, 29), 0},
      {"030229000000Z", -1, 0},
      {"040431000000Z", -1, 0},
      {"001301000000Z", -1, 0},
      {"000100000000Z", -1, 0},
      {"000101240000Z", -1, 0},
      {"000101006000Z", -1, 0},
      {"000101000060Z", -1, 0},
      {"000101000000X", -1, 0},
      {"0601011200+2400", -1, 0},
      {"0601011200+0160", -1, 0},
      {"-60101120000Z", -1, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a call that reports success without writing the time is caught.
    TimeValue t = {-7, -7};
    const std::string s = c.text;
    const int ok = X509_ParseTime(DER_TAG_UTC_TIME, reinterpret_cast<const uint8_t*>(s.data()),
                                  int32_t(s.size()), &t);
    // The rejection mark -1 is also the day number of 31 December 1969, so that date cannot be
    // added to the table as an accepted one.
    EXPECT_EQ(ok, c.days != -1) << s;
    if (ok && c.days != -1) {
      EXPECT_EQ(t.days, c.days) << s;
      EXPECT_EQ(t.milliseconds, c.ms) << s;
    }
  }
}

TEST(X509Time, GeneralizedTimeAndCalendar) {
  TimeValue t;
  const std::string s = "20510101000000Z";
  ASSERT_EQ(X509_ParseTime(DER_TAG_GENERALIZED_TIME, reinterpret_cast<const uint8_t*>(s.data()),
                           int32_t(s.size()), &t),
            1);
  EXPECT_EQ(t.days, X509_DaysFromCivil(2051, 1, 1));
  // The day exists, as 2000 was a leap year; the hour 24 is what gets this text refused.
  const std::string bad = "20000229240000Z";
  EXPECT_EQ(X509_ParseTime(DER_TAG_GENERALIZED_TIME, reinterpret_cast<const uint8_t*>(bad.data()),
                           int32_t(bad.size()), &t),
            0);
  // A century is a leap year only if 400 divides it, so 29 February exists in 2000 but not in
  // 2100.
  const std::string leap = "20000229000000Z", no_leap = "21000229000000Z";
  // Tag 24 is GeneralizedTime, and 15 is the length of fourteen digits and the Z.
  EXPECT_EQ(X509_ParseTime(24, reinterpret_cast<const uint8_t*>(leap.data()), 15, &t), 1);
  EXPECT_EQ(X509_ParseTime(24, reinterpret_cast<const uint8_t*>(no_leap.data()), 15, &t), 0);
  // The same good text is refused under tag 25, which is not a time type.
  EXPECT_EQ(X509_ParseTime(25, reinterpret_cast<const uint8_t*>(leap.data()), 15, &t), 0);
  EXPECT_EQ(X509_DaysFromCivil(1970, 1, 1), 0);
  // Thirty years of 365 days are 10950, the seven leap days from 1972 to 1996 make 10957, and
  // January and February 2000 add 31 + 29.
  EXPECT_EQ(X509_DaysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(X509_DaysFromCivil(1969, 12, 31), -1);
  // Here it is 81 * 365 = 29565 plus the 20 leap days from 1972 to 2048.
  EXPECT_EQ(X509_DaysFromCivil(2051, 1, 1), 29585);
}

// ---- Certificates made here ----

TEST(X509Build, MinimalAndVersions) {
  Cert c = NewCert();
  Parts p;
  const Bytes der = Build(p);
  ASSERT_EQ(Parse(c.get(), der), 0u);
  EXPECT_EQ(c->version, 3);
  EXPECT_EQ(c->basic_constraints, 0);
  EXPECT_EQ(c->path_length, -1);
  EXPECT_EQ(c->signature_length, 5);
  EXPECT_EQ(c->public_key.parts[RSA_N].length, 2u);
  const uint8_t* serial;
  EXPECT_EQ(X509_GetCertSerial(c.get(), &serial), 1);
  EXPECT_EQ(serial[0], 5);
  // Version 1 is the default of the format and is expressed by the missing field.
  p.version = 0;
  ASSERT_EQ(Parse(c.get(), Build(p)), 0u);
  EXPECT_EQ(c->version, 1);
  // A version 1 certificate with extensions, or with unique ids, is rejected.
  p.extras = Extensions({Extension("551d13", false, Seq({}))});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.extras = Tlv(0x81, Hex("00ff"));
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.version = 2;
  // The same unique id that version 1 refused is accepted from version 2 on.
  ASSERT_EQ(Parse(c.get(), Build(p)), 0u);
  p.extras = Cat({Tlv(0x81, Hex("00ff")), Tlv(0x82, Hex("00ff")),
                  Extensions({Extension("551d13", false, Seq({}))})});
  // Extensions still need version 3, so this fails at version 2 and passes below with nothing but
  // the version changed.
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.version = 3;
  ASSERT_EQ(Parse(c.get(), Build(p)), 0u);
  // An empty basicConstraints leaves cA at its default FALSE, which reads as 2 and not as the 0 of
  // a missing extension.
  EXPECT_EQ(c->basic_constraints, 2);
  p.version = 4;
  p.extras.clear();
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  // Unknown data after the extensions.
  p.version = 3;
  p.extras = Tlv(0x84, Hex("00"));
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
}

TEST(X509Build, AlgorithmsAndValidity) {
  Cert c = NewCert();
  Parts p;
  p.outer_algorithm = DER_ALG_MD5_RSA;
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  // An unrecognised algorithm on both sides parses, as 0.
  p.inner_algorithm = p.outer_algorithm = DER_ALG_RSA + 9;
  // The NULL parameters are included, so this identifier is as long as the SHA-1 one. That allows
  // overwriting in place without correcting the lengths around it.
  const Bytes sha256 = Seq({Tlv(6, Hex("2a864886f70d01010b")), Tlv(5, {})});
  Bytes der = Build(Parts{});
  // Swap both AlgorithmIdentifiers for sha256WithRSAEncryption.
  const Bytes sha1 = Algorithm(DER_ALG_SHA1_RSA);
  // Both the inner and the outer identifier have to be replaced, hence no break after the first
  // match; changing one alone would make them disagree. The bound keeps std::equal inside the
  // buffer.
  for (size_t at = 0; at + sha1.size() <= der.size(); at++)
    if (std::equal(sha1.begin(), sha1.end(), der.begin() + long(at)))
      std::copy(sha256.begin(), sha256.end(), der.begin() + long(at));
  ASSERT_EQ(Parse(c.get(), der), 0u);
  EXPECT_EQ(c->signature_algorithm, 0u);
  // GeneralizedTime dates read as dates (after 2049).
  p = Parts{};
  p.validity = Seq({Str(23, "060101120000Z"), Str(24, "20510101000000Z")});
  ASSERT_EQ(Parse(c.get(), Build(p)), 0u);
  EXPECT_EQ(c->not_after.days, X509_DaysFromCivil(2051, 1, 1));
  EXPECT_EQ(c->not_before.milliseconds, 43200000);
  // The text ends in X where a seconds digit or a Z would have to follow.
  p.validity = Seq({Str(23, "060101120000Z"), Str(24, "205101010000X")});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.validity = Seq({Str(23, "06010112000000")});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  // The text is a good UTCTime, but tag 4 is OCTET STRING, so the type alone causes the rejection.
  p.validity = Seq({Str(23, "060101120000Z"), Str(4, "491231235959Z")});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
}

TEST(X509Build, NamesRejectBadStrings) {
  Cert c = NewCert();
  Parts p;
  // PrintableString (19) has no asterisk in its character set. The same text passes further down
  // as UTF8String (12).
  p.subject = Name({{kCn, 19, "*.example.com"}});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.subject = Name({{kCn, 12, "x"}});
  // The name ends in the value's length octet 01 and the letter x, so size() - 2 is that length.
  // Making it 2 claims a byte that is not there.
  p.subject[p.subject.size() - 2] = 0x02;  // the value runs past its attribute
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
  p.subject = Name({{kCn, 12, "*.example.com"}, {"0992268993f22c640119", 22, "dc"}});
  ASSERT_EQ(Parse(c.get(), Build(p)), 0u);
  p.subject = Tlv(0x30, Tlv(0x30, Seq({Tlv(6, Hex(kCn)), Str(12, "x")})));  // RDN not a SET
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
}

struct ExtensionCase {
  const char* what;
  Bytes extension;
  bool ok;
};

TEST(X509Build, Extensions) {
  Cert c = NewCert();
  Parts p;
  // Replaces the extras each time, so a check sees the extensions of its own list and nothing from
  // the one before, while the Certificate is the same throughout.
  auto with = [&](std::initializer_list<Bytes> list) {
    p.extras = Extensions(list);
    return Parse(c.get(), Build(p));
  };
  // basicConstraints.
  ASSERT_EQ(with({Extension("551d13", true, Seq({Tlv(1, {0xFF}), Tlv(2, Hex("012c"))}))}), 0u);
  EXPECT_EQ(c->basic_constraints, 1);
  // The two octets 01 2c are 1 * 256 + 44.
  EXPECT_EQ(c->path_length, 300);
  ASSERT_EQ(with({Extension("551d13", true, Seq({Tlv(1, {0x00}), Tlv(2, Hex("03"))}))}), 0u);
  EXPECT_EQ(c->basic_constraints, 2);
  // The encoded limit of 3 is not reported, since a path length has a meaning for a CA only. The
  // 300 of the previous parse must be gone too.
  EXPECT_EQ(c->path_length, -1);
  ASSERT_EQ(with({Extension("551d13", true, Seq({Tlv(1, {0x01}), Tlv(2, Hex("010000"))}))}), 0u);
  // A BOOLEAN of 01 counts as true, although DER writes true as FF.
  EXPECT_EQ(c->basic_constraints, 1);
  // The path length given is 0x010000, or 65536, and it is reported as no limit.
  EXPECT_EQ(c->path_length, -1);
  ASSERT_EQ(with({Extension("551d13", true, Seq({Tlv(2, Hex("03"))}))}), 0u);
  EXPECT_EQ(c->basic_constraints, 2);
  // keyUsage: decipherOnly, the ninth bit, is kept; bit count limits the
  // bits read.
  ASSERT_EQ(with({Extension("551d0f", true, Tlv(3, Hex("07 0080")))}), 0u);
  // The first bit of the string has the value 1 and the next ones double it. Here the octets 00 80
  // with 7 unused bits set the ninth bit, 1 << 8.
  EXPECT_EQ(c->key_usage, 256u);
  ASSERT_EQ(with({Extension("551d0f", true, Tlv(3, Hex("01 a7")))}), 0u);
  // Octet a7 is 1010 0111 and its last bit is unused. The bits left at positions 0, 2, 5 and 6
  // give 1 + 4 + 32 + 64 = 0x65.
  EXPECT_EQ(c->key_usage, 0x65u);
  // extKeyUsage: known purposes set bits, others are skipped.
  ASSERT_EQ(with({Extension("551d25", false,
                            Seq({Tlv(6, Hex("2b06010505070302")), Tlv(6, Hex("2a03")),
                                 Tlv(6, Hex("2b06010505070308"))}))}),
            0u);
  // The two known purposes contribute 2 and 16; the OID 2a03 between them adds nothing and does no
  // harm.
  EXPECT_EQ(c->ext_key_usage, 18u);
  // A critical extension of another kind sets the flag; a non-critical one
  // does not.
  ASSERT_EQ(with({Extension("551d0e", false, Tlv(4, Hex("01")))}), 0u);
  EXPECT_EQ(c->flags, 0u);
  ASSERT_EQ(with({Extension("2a0304", true, Hex("0500"))}), 0u);
  EXPECT_EQ(c->flags, X509_FLAG_UNKNOWN_CRITICAL);
  // A malformed known extension makes the certificate undecodable, so a
  // broken keyUsage never reads as "no restriction".
  const Bytes malformed[] = {
      Extension("551d0f", true, Tlv(4, Hex("00"))),  // keyUsage not a BIT STRING
      Extension("551d0f", true, Cat({Tlv(3, Hex("0180")), Hex("00")})),    // trailing byte
      Extension("551d13", true, Seq({Tlv(1, {0xFF}), Tlv(4, {})})),        // stray element
      Extension("551d25", false, Seq({Tlv(4, {})})),                       // not an OID
      Extension("551d11", false, Seq({Tlv(0x04, Hex("00"))})),             // not a GeneralName
      Extension("551d1f", false, Seq({Seq({Tlv(0xA0, Tlv(0xA2, {}))})})),  // bad point name
      Extension("551d20", false, Seq({})),                                 // no policy
      Extension(
          "551d20", false,
          Seq({Seq({Tlv(6, Hex("2a03")),
                    Seq({Seq({Tlv(6, Hex("2b06010505070201")), Tlv(12, {})})})})})),  // CPS not IA5
  };
  // Each one is tried alone in an otherwise good certificate, so the rejection must come from it.
  // The hex in the message tells which entry failed.
  for (const Bytes& e : malformed) EXPECT_EQ(with({e}), X509_STATUS_UNDECODABLE) << ToHex(e);
  // The extension's value must fill its SEQUENCE; the BOOLEAN is optional.
  p.extras = Extensions({Seq({Tlv(6, Hex("551d0f")), Tlv(4, Tlv(3, Hex("0180"))), Tlv(5, {})})});
  EXPECT_EQ(Parse(c.get(), Build(p)), X509_STATUS_UNDECODABLE);
}

TEST(X509Build, PoliciesAndDistributionPoints) {
  Cert c = NewCert();
  Parts p;
  const Bytes cps = Seq({Tlv(6, Hex("2b06010505070201")), Str(22, "http://x/cps")});
  const Bytes notice = Seq({Tlv(6, Hex("2b06010505070202")),
                            Seq({Seq({Str(26, "Org"), Seq({Tlv(2, {1})})}), Str(22, "Text")})});
  const Bytes utf8_notice = Seq({Tlv(6, Hex("2b06010505070202")), Seq({Str(12, "UTF-8 text")})});
  const Bytes other = Seq({Tlv(6, Hex("2a03")), Tlv(2, {1})});
  const Bytes policy =
      Seq({Seq({Tlv(6, Hex("2a0304")), Seq({cps, notice, utf8_notice, other, cps, cps})}),
           Seq({Tlv(6, Hex("2a0305"))})});
  // The outer 0xA0 is the distributionPoint field and the inner one its fullName choice; 0x86
  // marks a URI. Of the two URIs the record keeps the first.
  const Bytes full =
      Seq({Tlv(0xA0, Tlv(0xA0, Cat({Str(0x86, "http://x/a.crl"), Str(0x86, "ldap://x")}))),
           Tlv(0x81, Hex("0560"))});
  // Choice 0xA1 is a name relative to the issuer. Its tag replaces the SET tag, so the attribute
  // follows directly.
  const Bytes relative = Seq({Tlv(0xA0, Tlv(0xA1, Seq({Tlv(6, Hex(kCn)), Str(19, "CRL1")})))});
  const Bytes issuer_only = Seq({Tlv(0xA2, Str(0x86, "http://x"))});
  p.extras = Extensions(
      {Extension("551d20", false, policy),
       Extension("551d1f", false, Seq({full, relative, issuer_only, full, full, full}))});
  const Bytes der = Build(p);
  ASSERT_EQ(Parse(c.get(), der), 0u);
  // The certificate has two policies, and the record holds just the first.
  ASSERT_EQ(c->policy_count, 1);
  EXPECT_EQ(ToHex(c->policy.id, uint32_t(c->policy.id_length)), "2a0304");
  // A notice whose text is UTF8String is well-formed but not kept.
  ASSERT_EQ(c->policy.qualifier_count, 4);
  // Six qualifiers went in. The UTF-8 notice is dropped, which leaves five, and the record stops
  // at four, so the last CPS is missing.
  EXPECT_EQ(c->policy.qualifiers[0].kind, DER_QUALIFIER_CPS);
  EXPECT_EQ(Text(c->policy.qualifiers[0].first, c->policy.qualifiers[0].first_length),
            "http://x/cps");
  EXPECT_EQ(c->policy.qualifiers[1].kind, DER_QUALIFIER_NOTICE);
  EXPECT_EQ(Text(c->policy.qualifiers[1].first, c->policy.qualifiers[1].first_length), "Org");
  EXPECT_EQ(Text(c->policy.qualifiers[1].second, c->policy.qualifiers[1].second_length), "Text");
  EXPECT_EQ(c->policy.qualifiers[2].kind, DER_QUALIFIER_OTHER);
  EXPECT_EQ(c->policy.qualifiers[3].kind, DER_QUALIFIER_CPS);
  // Six points went in as well: one is not kept, five remain and four are stored.
  ASSERT_EQ(c->crl_point_count, 4);
  EXPECT_EQ(c->crl_points[0].kind, 1);
  EXPECT_EQ(c->crl_points[0].general_name_tag, 6);
  EXPECT_EQ(Text(c->crl_points[0].general_name, c->crl_points[0].general_name_length),
            "http://x/a.crl");
  // The value 05 60 has 5 unused bits, and 0110 0000 sets positions 1 and 2, so 2 + 4 = 6.
  EXPECT_EQ(c->crl_points[0].reasons, 0x06u);
  EXPECT_EQ(c->crl_points[1].kind, 2);
  const uint8_t* value;
  // Walking moves the iterator, so a copy is used and the one in the record stays at its start.
  NameIter rel = c->crl_points[1].relative;
  EXPECT_EQ(Text(value, X509_NameIterNext(&rel, &value)), "CRL1");
  EXPECT_EQ(X509_NameIterNext(&rel, &value), -1);
  EXPECT_EQ(c->crl_points[2].kind, 1);  // the point with only a cRLIssuer is not kept
}

TEST(X509Build, NamesEqualByTheRules) {
  // PrintableString values ignore case, outer blanks and the length of inner runs of blanks, but
  // "ExampleCA" still differs from "Example CA". UTF8String values must match byte for byte. The
  // string type counts too: "Example" under tag 19 does not equal "Example" under tag 12.
  struct Case {
    Bytes a, b;
    bool equal;
  } cases[] = {
      {Name({{kCn, 19, "Example  CA"}}), Name({{kCn, 19, "example ca"}}), true},
      {Name({{kCn, 19, "  Example CA "}}), Name({{kCn, 19, "EXAMPLE CA"}}), true},
      {Name({{kCn, 19, "ExampleCA"}}), Name({{kCn, 19, "Example CA"}}), false},
      {Name({{kCn, 12, "Example  CA"}}), Name({{kCn, 12, "example ca"}}), false},
      {Name({{kCn, 19, "Example"}}), Name({{kCn, 12, "Example"}}), false},
      {Name({{kCn, 12, "Same"}}), Name({{kCn, 12, "Same"}}), true},
      {Name({{kCn, 12, "A"}, {"550406", 19, "GB"}}), Name({{kCn, 12, "A"}}), false},
      {Name({}), Name({}), true},
      // Attributes outside the known eight keep their type.
      {Name({{"550405", 19, "1"}}), Name({{"55042a", 19, "1"}}), false},
      {Name({{"550405", 19, "1"}}), Name({{"550405", 19, "1"}}), true},
      {Name({{"550405", 19, "1"}}), Name({{kCn, 19, "1"}}), false},
      // Values of any type are kept whole and compared by bytes under their
      // tag: NumericString, BIT STRING (x500UniqueIdentifier).
      {Name({{"550405", 18, "0123"}}), Name({{"550405", 18, "0123"}}), true},
      {Name({{"550405", 18, "0123"}}), Name({{"550405", 19, "0123"}}), false},
      {Name({{"550405", 18, "0123"}}), Name({{"550405", 18, "0124"}}), false},
      {Name({{"55042d", 3, "\x01\xAA"}, {kCn, 19, "A"}}),
       Name({{"55042d", 3, "\x01\xAA"}, {kCn, 19, "a"}}), true},
      {Name({{"55042d", 3, "\x01\xAA"}}), Name({{"55042d", 3, "\x01\xAB"}}), false},
  };
  for (const Case& c : cases) {
    // The iterator only points at the bytes of the case, which therefore have to outlive it.
    NameIter iter = {int32_t(c.a.size()), c.a.data(), 0, 0, nullptr, 0};
    EXPECT_EQ(X509_NameEquals(&iter, c.b.data(), int32_t(c.b.size())), c.equal ? 1 : 0)
        << ToHex(c.a) << " " << ToHex(c.b);
    // Whatever the answer, the comparison leaves the iterator without a position or filter, so it
    // needs X509_NameIterInit before its next walk.
    EXPECT_EQ(iter.next, nullptr);
    EXPECT_EQ(iter.filter, -1);
  }
  // Malformed names are never equal, not even to themselves.
  Bytes bad = Name({{kCn, 19, "x"}});
  bad[bad.size() - 2] = 0x02;  // the value runs past its attribute
  NameIter iter = {int32_t(bad.size()), bad.data(), 0, 0, nullptr, 0};
  EXPECT_EQ(X509_NameEquals(&iter, bad.data(), int32_t(bad.size())), 0);
}

// Certificates whose names hold a NumericString or a BIT STRING parse, and
// their subject and issuer compare as names.
TEST(X509Build, NamesWithValuesOfOtherTypes) {
  Cert c = NewCert();
  Parts p;
  p.issuer = Name({{kCn, 19, "CA"}, {"550405", 18, "42"}});
  p.subject = Name({{kCn, 19, "Leaf"}, {"55042d", 3, "\x01\xAA"}});
  const Bytes der = Build(p);
  ASSERT_EQ(Parse(c.get(), der), 0u);
  // The encoded Name from Parts, header included, is the other side of the comparison. Tag 18 is
  // NumericString and tag 3 is BIT STRING.
  EXPECT_EQ(X509_NameEquals(&c->issuer, p.issuer.data(), int32_t(p.issuer.size())), 1);
  EXPECT_EQ(X509_NameEquals(&c->subject, p.subject.data(), int32_t(p.subject.size())), 1);
  EXPECT_EQ(X509_NameEquals(&c->issuer, c->subject.name, c->subject.length), 0);
  const uint8_t* value;
  NameIter cn = c->subject;
  ASSERT_EQ(X509_NameIterInit(&cn, DER_ATTR_COMMON_NAME), 1);
  EXPECT_EQ(Text(value, X509_NameIterNext(&cn, &value)), "Leaf");
}

TEST(X509Build, NameIteration) {
  const Bytes name =
      Name({{"550406", 19, "GB"}, {kCn, 12, "One"}, {"550405", 19, "7"}, {kCn, 19, "Two"}});
  NameIter iter = {int32_t(name.size()), name.data(), 0, 0, nullptr, 0};
  const uint8_t* value;
  // The filter passes over GB and 7, and the two common names come in the order of the encoding.
  ASSERT_EQ(X509_NameIterInit(&iter, DER_ATTR_COMMON_NAME), 1);
  EXPECT_EQ(Text(value, X509_NameIterNext(&iter, &value)), "One");
  // The tag belongs to the value returned last, so it has to be read before the next step.
  EXPECT_EQ(iter.string_tag, 12);
  EXPECT_EQ(Text(value, X509_NameIterNext(&iter, &value)), "Two");
  EXPECT_EQ(iter.string_tag, 19);
  EXPECT_EQ(X509_NameIterNext(&iter, &value), -1);
  // Initialising again starts from the front with a new filter, even after the walk has reached
  // its end.
  ASSERT_EQ(X509_NameIterInit(&iter, DER_ATTR_ANY), 1);
  std::vector<std::string> all;
  for (int32_t n; (n = X509_NameIterNext(&iter, &value)) >= 0;) all.push_back(Text(value, n));
  EXPECT_EQ(all, (std::vector<std::string>{"GB", "One", "7", "Two"}));
  X509_NameIterReset(&iter);
  // After a reset the iterator yields nothing until it is initialised again.
  EXPECT_EQ(X509_NameIterNext(&iter, &value), -1);
  Bytes bad = name;
  // Length octet 0x80 announces an indefinite length, which DER does not allow, so the
  // initialisation itself fails.
  bad[1] = 0x80;
  NameIter bad_iter = {int32_t(bad.size()), bad.data(), 0, 0, nullptr, 0};
  EXPECT_EQ(X509_NameIterInit(&bad_iter, DER_ATTR_ANY), 0);
}

// ---- Files made with openssl (see data/make_certs.sh) ----

class X509Files : public testing::Test {
 protected:
  Bytes Load(const char* name) {
    Bytes b = ReadFile(DataDir() + name);
    // Only EXPECT works in a function with a result. The test goes on with empty bytes after a
    // missing file, and the parse that follows fails as well.
    EXPECT_FALSE(b.empty()) << name;
    return b;
  }
  // The certificate's own key verifies its signature (all are self-signed).
  int SelfVerifies(const Certificate* c) {
    return Crypt_RsaVerify(&c->public_key, c->signature_algorithm, c->tbs, uint32_t(c->tbs_length),
                           c->signature, uint32_t(c->signature_length));
  }
};

TEST_F(X509Files, VersionOneMd5AndSha1) {
  Cert c = NewCert();
  const Bytes md5 = Load("v1_md5.der");
  ASSERT_EQ(Parse(c.get(), md5), 0u);
  EXPECT_EQ(c->version, 1);
  EXPECT_EQ(c->signature_algorithm, DER_ALG_MD5_RSA);
  // Noon is 12 * 3600000 ms, and the end at 23:59:59 is 86399 seconds.
  EXPECT_EQ(When(c->not_before), When({X509_DaysFromCivil(2006, 1, 1), 43200000}));
  EXPECT_EQ(When(c->not_after), When({X509_DaysFromCivil(2049, 12, 31), 86399000}));
  // A 1024-bit modulus has 128 bytes, and an RSA signature is as long as its modulus.
  EXPECT_EQ(c->public_key.parts[RSA_N].length, 128u);
  EXPECT_EQ(c->signature_length, 128);
  EXPECT_EQ(c->der_length, int32_t(md5.size()));
  EXPECT_EQ(SelfVerifies(c.get()), 1);
  EXPECT_EQ(X509_NameEquals(&c->issuer, c->subject.name, c->subject.length), 1);
  // The key that made it signs the same bytes again.
  const Bytes key_der = Load("k1024.der");
  RsaKey key;
  Crypt_RsaKeyInit(&key, 0);
  ASSERT_EQ(Crypt_RsaKeyFromDer(&key, key_der.data(), uint32_t(key_der.size())), 1);
  Bytes sig(128);
  ASSERT_EQ(
      Crypt_RsaSign(&key, c->signature_algorithm, c->tbs, uint32_t(c->tbs_length), sig.data()),
      128);
  // This signature scheme pads without random data, so the same key and the same bytes must give
  // an identical signature.
  EXPECT_EQ(ToHex(sig), ToHex(c->signature, 128));

  const Bytes sha1 = Load("v1_sha1.der");
  ASSERT_EQ(Parse(c.get(), sha1), 0u);
  EXPECT_EQ(c->signature_algorithm, DER_ALG_SHA1_RSA);
  EXPECT_EQ(When(c->not_before), When({X509_DaysFromCivil(1950, 1, 1), 0}));
  EXPECT_EQ(SelfVerifies(c.get()), 1);
  const uint8_t* value;
  ASSERT_EQ(X509_NameIterInit(&c->subject, DER_ATTR_ORGANIZATION), 1);
  EXPECT_EQ(Text(value, X509_NameIterNext(&c->subject, &value)), "Example");
  // A changed signature byte no longer verifies.
  Bytes changed = sha1;
  // The signature is the last field of a certificate, so the last byte can change without harm to
  // the structure. The parse still succeeds and only the verification notices.
  changed[changed.size() - 1] ^= 1;
  ASSERT_EQ(Parse(c.get(), changed), 0u);
  EXPECT_EQ(SelfVerifies(c.get()), 0);
}

TEST_F(X509Files, VersionThreeWithEveryExtension) {
  Cert c = NewCert();
  const Bytes der = Load("v3_all.der");
  ASSERT_EQ(Parse(c.get(), der), 0u);
  EXPECT_EQ(c->version, 3);
  EXPECT_EQ(SelfVerifies(c.get()), 1);
  // The year 2051 lies beyond UTCTime, so this date is stored as GeneralizedTime.
  EXPECT_EQ(When(c->not_after), When({X509_DaysFromCivil(2051, 1, 1), 0}));
  EXPECT_EQ(c->key_usage, 0x65u);
  // The six lowest bits are set: 1 + 2 + 4 + 8 + 16 + 32.
  EXPECT_EQ(c->ext_key_usage, 63u);
  EXPECT_EQ(c->basic_constraints, 1);
  EXPECT_EQ(c->path_length, 300);
  EXPECT_EQ(c->flags, 0u);
  ASSERT_EQ(c->policy_count, 1);
  EXPECT_EQ(ToHex(c->policy.id, uint32_t(c->policy.id_length)), "2b06010401868d1f01");
  ASSERT_EQ(c->policy.qualifier_count, 2);
  EXPECT_EQ(Text(c->policy.qualifiers[0].first, c->policy.qualifiers[0].first_length),
            "http://example.com/cps");
  EXPECT_EQ(Text(c->policy.qualifiers[1].first, c->policy.qualifiers[1].first_length),
            "Example Org");
  EXPECT_EQ(Text(c->policy.qualifiers[1].second, c->policy.qualifiers[1].second_length),
            "Explicit text");
  ASSERT_EQ(c->crl_point_count, 2);
  EXPECT_EQ(Text(c->crl_points[0].general_name, c->crl_points[0].general_name_length),
            "http://example.com/ca.crl");
  EXPECT_EQ(c->crl_points[0].reasons, 0x06u);
  EXPECT_EQ(c->crl_points[1].kind, 2);
  const uint8_t* value;
  EXPECT_EQ(Text(value, X509_NameIterNext(&c->crl_points[1].relative, &value)), "CRL1");
  SanIter san;
  // The number selects a kind of name by its context tag in GeneralName: 2 is a DNS name and 7,
  // used below, an IP address, which comes as raw octets.
  X509_SanIterInit(&san, 2);
  EXPECT_EQ(Text(value, X509_SanIterNext(c.get(), &san, &value)), "www.example.com");
  EXPECT_EQ(X509_SanIterNext(c.get(), &san, &value), -1);
  X509_SanIterInit(&san, 7);
  EXPECT_EQ(ToHex(value, uint32_t(X509_SanIterNext(c.get(), &san, &value))), "7f000001");
  // GeneralName tags end at 8, so 9 is free to ask for names of all kinds, and the walk counts
  // four.
  X509_SanIterInit(&san, 9);
  int names = 0;
  while (X509_SanIterNext(c.get(), &san, &value) >= 0) names++;
  EXPECT_EQ(names, 4);
  EXPECT_EQ(X509_SanIterReset(&san), -1);
  EXPECT_EQ(X509_SanIterNext(c.get(), &san, &value), -1);
  // Nine attributes, two of types outside the known eight.
  ASSERT_EQ(X509_NameIterInit(&c->subject, DER_ATTR_ANY), 1);
  int attrs = 0;
  while (X509_NameIterNext(&c->subject, &value) >= 0) attrs++;
  EXPECT_EQ(attrs, 9);
  // The walk above used the iterator up, so it is initialised again, now for one attribute type.
  ASSERT_EQ(X509_NameIterInit(&c->subject, DER_ATTR_COMMON_NAME), 1);
  EXPECT_EQ(Text(value, X509_NameIterNext(&c->subject, &value)), "Example CA");
  EXPECT_EQ(c->subject.string_tag, DER_TAG_UTF8_STRING);
}

TEST_F(X509Files, Sha256UnknownCriticalAndBrokenKeyUsage) {
  Cert c = NewCert();
  ASSERT_EQ(Parse(c.get(), Load("v3_sha256.der")), 0u);
  EXPECT_EQ(c->signature_algorithm, 0u);
  // The algorithm was read as 0, unrecognised, so the verification gives 0 without this saying
  // anything about the signature itself.
  EXPECT_EQ(SelfVerifies(c.get()), 0);
  EXPECT_EQ(c->flags, X509_FLAG_UNKNOWN_CRITICAL);
  // The first and the ninth bit, 1 + 256.
  EXPECT_EQ(c->key_usage, 257u);  // digitalSignature and decipherOnly
  EXPECT_EQ(c->basic_constraints, 2);
  EXPECT_EQ(c->ext_key_usage, 1u);
  // Half past eight in the morning is 8.5 * 3600000 ms.
  EXPECT_EQ(When(c->not_before), When({X509_DaysFromCivil(2010, 6, 15), 30600000}));
  EXPECT_EQ(Parse(c.get(), Load("v3_bad_key_usage.der")), X509_STATUS_UNDECODABLE);
}

TEST_F(X509Files, EveryCutAndEveryChangedByteIsSafe) {
  Cert c = NewCert();
  const Bytes der = Load("v3_all.der");
  for (size_t n = 0; n < der.size(); n++) {
    // The cut is copied into a block of its own size, so a read past its end leaves the allocation
    // and a memory checker can report it. Slicing the full buffer would hide such a read.
    const Bytes cut(der.begin(), der.begin() + long(n));
    EXPECT_EQ(X509_ParseCert(c.get(), cut.empty() ? nullptr : cut.data(), int32_t(n)),
              X509_STATUS_UNDECODABLE)
        << n;
  }
  Bytes longer = der;
  // The outer SEQUENCE must fill the input exactly, so one byte behind it is enough for a
  // rejection.
  longer.push_back(0);
  EXPECT_EQ(Parse(c.get(), longer), X509_STATUS_UNDECODABLE);
  // Changed bytes: any outcome, never a read outside the bytes.
  for (size_t at = 0; at < der.size(); at++) {
    Bytes changed = der;
    // Flips the highest and the lowest bit, which turns a length of 01 into 80 and a tag of 30
    // into b1. The result is not compared, so the loop can fail only through a crash or a memory
    // checker's report.
    changed[at] ^= 0x81;
    Parse(c.get(), changed);
  }
}

// ---- The x509 files of python3-cryptography-vectors ----

// Files the parser rejects, each with the reason.
const std::map<std::string, const char*> kRejected = {};

// A version-1 certificate that names the bare digest (md5) outside and
// md5WithRSAEncryption inside: decoded with the inner algorithm. The
// outer name must still match the inner digest.
TEST(X509Vectors, VersionOneWithTheBareDigestOutside) {
  REQUIRE_VECTORS();
  const Bytes der = FromPem(ReadFile(VectorsDir() + "/x509/v1_cert.pem"));
  ASSERT_FALSE(der.empty());
  Cert c = NewCert();
  ASSERT_EQ(Parse(c.get(), der), 0u);
  EXPECT_EQ(c->version, 1);
  EXPECT_EQ(c->signature_algorithm, uint32_t{DER_ALG_MD5_RSA});
  EXPECT_EQ(c->key_usage, 0u);
  // Named md2 outside (the last byte of the OID), it no longer matches.
  const uint8_t md5_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
  // The inner OID, md5WithRSAEncryption, has other octets, so the search finds the bare digest.
  // Starting at 200 requires a file of at least that many bytes.
  const auto at = std::search(der.begin() + 200, der.end(), std::begin(md5_oid), std::end(md5_oid));
  ASSERT_NE(at, der.end());
  Bytes changed = der;
  // Replacing the final octet of the match leaves its length alone, so the structure stays whole
  // and only the algorithm differs.
  changed[size_t(at - der.begin()) + sizeof md5_oid - 1] = 0x02;
  EXPECT_EQ(Parse(c.get(), changed), X509_STATUS_UNDECODABLE);
}

// Files the oracle cannot read, with what the parser makes of them.
TEST(X509Vectors, FilesTheOracleRefuses) {
  REQUIRE_VECTORS();
  struct Case {
    const char* path;
    uint32_t status;
  } cases[] = {
      {"x509/badasn1time.pem", X509_STATUS_UNDECODABLE},  // a 15-octet UTCTime without offset
      {"x509/custom/invalid_version.pem", X509_STATUS_UNDECODABLE},
      {"x509/custom/cp_invalid.pem", X509_STATUS_UNDECODABLE},  // malformed policies
      {"x509/custom/cp_invalid2.der", X509_STATUS_UNDECODABLE},
      {"x509/custom/long-form-name-attribute.pem", X509_STATUS_UNDECODABLE},
      // basicConstraints holding only a path length: cA absent, so FALSE.
      {"x509/wosign-bc-invalid.pem", 0},
      // Extensions this parser does not read.
      {"x509/custom/inhibit_any_policy_negative.pem", 0},
      {"x509/custom/nc_invalid_ip_netmask.pem", 0},
      {"x509/custom/two_basic_constraints.pem", 0},
      {"x509/san_edipartyname.der", 0},
      {"x509/san_x400address.der", 0},
  };
  Cert c = NewCert();
  for (const Case& k : cases) {
    const std::string path = k.path;
    Bytes data = ReadFile(VectorsDir() + "/" + path);
    // The .der files go to the parser as read; only PEM text needs decoding.
    if (path.substr(path.size() - 4) == ".pem") data = FromPem(data);
    ASSERT_FALSE(data.empty()) << path;
    EXPECT_EQ(Parse(c.get(), data), k.status) << path;
  }
  // The loop left the result of its last file in the record, so this one is parsed again before
  // its fields are checked.
  ASSERT_EQ(Parse(c.get(), FromPem(ReadFile(VectorsDir() + "/x509/wosign-bc-invalid.pem"))), 0u);
  EXPECT_EQ(c->basic_constraints, 2);
  EXPECT_EQ(c->path_length, -1);
}

TEST(X509Vectors, AgreeWithTheOracle) {
  REQUIRE_VECTORS();
  std::ifstream table(DataDir() + "x509_vectors.txt");
  ASSERT_TRUE(table) << "crypto/tests/data/x509_vectors.txt";
  std::map<std::string, std::vector<std::string>> oracle;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // A usable line has the path and eight values. Other lines are passed over silently, and since
    // fields are split at blanks, a path must not contain one.
    if (f.size() == 9) oracle[f[0]] = f;
  }
  // Guards against a damaged or cut table, whose lines would be skipped above and leave little to
  // compare.
  ASSERT_GT(oracle.size(), 400u);
  Cert c = NewCert();
  std::set<std::string> rejected;
  size_t decoded = 0;
  for (const auto& [path, f] : oracle) {
    SCOPED_TRACE(path);
    Bytes data = ReadFile(VectorsDir() + "/" + path);
    // The size is tested first because size() - 4 would wrap around for a shorter path.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".pem") data = FromPem(data);
    ASSERT_FALSE(data.empty());
    if (Parse(c.get(), data) != 0) {
      rejected.insert(path);
      // After a rejection the fields describe no certificate, so the comparison is skipped and the
      // path is judged after the loop.
      continue;
    }
    decoded++;
    const uint8_t* serial;
    const int32_t serial_length = X509_GetCertSerial(c.get(), &serial);
    EXPECT_EQ(std::to_string(c->version), f[1]);
    EXPECT_EQ(ToHex(serial, uint32_t(serial_length)), f[2]);
    EXPECT_EQ(When(c->not_before), f[3]);
    EXPECT_EQ(When(c->not_after), f[4]);
    // The table writes "-" for a missing extension, and the parser reports 0 for it, so the two
    // are made equal here. The next line does the same for extKeyUsage.
    EXPECT_EQ(f[5] == "-" ? "0" : f[5], std::to_string(c->key_usage));
    EXPECT_EQ(f[6] == "-" ? "0" : f[6], std::to_string(c->ext_key_usage));
    EXPECT_EQ(std::to_string(c->basic_constraints), f[7]);
    EXPECT_EQ(std::to_string(c->path_length), f[8]);
  }
  // Checked in both directions: a rejected file must be listed, and a listed file must be
  // rejected, so that stale entries show up. While the list is empty, a single rejected file fails
  // the test.
  for (const std::string& path : rejected)
    EXPECT_TRUE(kRejected.count(path)) << "rejected: " << path;
  for (const auto& [path, why] : kRejected)
    EXPECT_TRUE(rejected.count(path)) << "decoded although expected not to be: " << path;
  // Keeps the comparison from becoming hollow if kRejected should grow: more than 350 files must
  // really be decoded.
  EXPECT_GT(decoded, 350u);
}

}  // namespace
