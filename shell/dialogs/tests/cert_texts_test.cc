// The certificate texts: names, serials, versions, algorithms, key uses,
// constraints, validity times in the device's zone, and the viewer's rows,
// from hand-made records and from certificates that openssl makes.
#include "shell/dialogs/cert_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/der.h"
#include "crypto/tests/ssl_peer.h"
#include "crypto/x509.h"
#include "port/tests/scoped_zone.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- A DER Name built by hand ----

Bytes Tlv(uint8_t tag, const Bytes& contents) {
  // Encodes one DER element: tag, length, contents. The length has three forms: up to 0x7F it is
  // one byte, up to 0xFF it is 0x81 and a byte, and above that 0x82 and two bytes. Contents must
  // stay below 0x10000 bytes, as higher length bits would be lost.
  const size_t n = contents.size();
  Bytes out;
  // At most four bytes precede the contents: the tag, 0x82 and two length bytes.
  out.reserve(n + 4);
  out.push_back(tag);
  if (n >= 0x100) {
    out.push_back(0x82);
    out.push_back(uint8_t(n >> 8));
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  // The low byte ends all three forms. 127 gives 7F, 200 gives 81 C8, and 300 gives 82 01 2C.
  out.push_back(uint8_t(n));
  for (uint8_t b : contents) out.push_back(b);
  return out;
}

// Attribute type OIDs 2.5.4.x and the e-mail address.
Bytes Oid(int32_t attr) {
  switch (attr) {
    case DER_ATTR_EMAIL:
      // This is 1.2.840.113549.1.9.1. The first byte joins two numbers as 1 * 40 + 2 = 0x2A, and
      // larger numbers are split into groups of seven bits: 86 48 is 6 * 128 + 72 = 840.
      return {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
    case DER_ATTR_COMMON_NAME:
      return {0x55, 0x04, 0x03};
    case DER_ATTR_ORG_UNIT:
      return {0x55, 0x04, 0x0B};
    case DER_ATTR_ORGANIZATION:
      return {0x55, 0x04, 0x0A};
    case DER_ATTR_STREET:
      return {0x55, 0x04, 0x09};
    case DER_ATTR_LOCALITY:
      return {0x55, 0x04, 0x07};
    case DER_ATTR_STATE:
      return {0x55, 0x04, 0x08};
    default:
      return {0x55, 0x04, 0x06};
  }
}

struct Attr {
  int32_t type;
  std::string value;  // UTF-8
};

Bytes Name(const std::vector<Attr>& attrs) {
  // Each attribute gets its own SET holding one SEQUENCE of OID and string, and the order of
  // `attrs` is kept. Country "JP" becomes 30 0D 31 0B 30 09 06 03 55 04 06 0C 02 4A 50. An empty
  // list gives 30 00, a valid name without attributes.
  Bytes rdns;
  for (const Attr& a : attrs) {
    Bytes pair = Tlv(0x06, Oid(a.type));
    // The e-mail address is an IA5String (0x16) and the other values are UTF8String (0x0C).
    for (uint8_t b : Tlv(a.type == DER_ATTR_EMAIL ? 0x16 : 0x0C, Bytes(a.value.begin(), a.value.end())))
      pair.push_back(b);
    for (uint8_t b : Tlv(0x31, Tlv(0x30, pair))) rdns.push_back(b);
  }
  return Tlv(0x30, rdns);
}

// A record with the fields the texts read; the names point into `names`.
struct Record {
  // `cert` holds raw pointers into the vectors below. A copied `Record` would still point at the
  // buffers of its source, so the tests build each one in place.
  Certificate cert{};
  // `serial` stays empty unless a test fills it and sets the pointer and length in `cert` itself.
  Bytes issuer, subject, serial;
  Record(const std::vector<Attr>& issuer_attrs, const std::vector<Attr>& subject_attrs)
      : issuer(Name(issuer_attrs)), subject(Name(subject_attrs)) {
    cert.version = 3;
    cert.signature_algorithm = DER_ALG_SHA1_RSA;
    cert.issuer = {int32_t(issuer.size()), issuer.data(), 0, -1, nullptr, 0};
    cert.subject = {int32_t(subject.size()), subject.data(), 0, -1, nullptr, 0};
    // -1 stands for no path length. The zero left by `cert{}` would be a real limit and print as
    // "= 0".
    cert.path_length = -1;
  }
};

TEST(CertTexts, SerialNumbers) {
  const struct {
    Bytes serial;
    const char16_t* text;
  } cases[] = {
      {{0x01, 0x0A}, u"01:0A"},
      {{0xFF}, u"FF"},
      {{0x00, 0xAB, 0xCD, 0xEF}, u"00:AB:CD:EF"},
      {{}, u"Unknown"},
  };
  // Each byte becomes two upper-case hex digits, joined by colons, and leading zero bytes are
  // kept. An empty serial gives "Unknown".
  for (const auto& c : cases)
    EXPECT_EQ(Shell_CertSerialText(c.serial.data(), int32_t(c.serial.size())), c.text);
  // The length alone isn't enough: a null pointer gives "Unknown" even with a length of 3.
  EXPECT_EQ(Shell_CertSerialText(nullptr, 3), u"Unknown");
}

TEST(CertTexts, VersionsAlgorithmsUsesAndConstraints) {
  EXPECT_EQ(Shell_CertVersionText(1), u"V1");
  EXPECT_EQ(Shell_CertVersionText(2), u"V2");
  EXPECT_EQ(Shell_CertVersionText(3), u"V3");
  EXPECT_EQ(Shell_CertVersionText(4), u"Unknown");
  EXPECT_EQ(Shell_CertVersionText(0), u"Unknown");

  const struct {
    uint32_t code;
    const char16_t* text;
  } algorithms[] = {
      {0x10000, u"RSA Encryption"},
      {0x10001, u"MD2 with RSA Encryption"},
      {0x10002, u"MD5 with RSA Encryption"},
      {0x10003, u"SHA-1 with RSA Encryption"},
      {0x20003, u"SHA-1 with RSA Signature"},
      {0x10004, u"Unkown Sign Algorithm"},
      {0, u"Unkown Sign Algorithm"},
  };
  // The whole code picks the text: 0x10003 and 0x20003 share their low half but read "Encryption"
  // and "Signature". A code next to the known ones, such as 0x10004, gets the same fallback as 0.
  for (const auto& a : algorithms) EXPECT_EQ(Shell_CertAlgorithmText(a.code), a.text);

  // Bit n selects the nth text, lowest bit first. 0x5 is bits 0 and 2, so Non-Repudiation at bit 1
  // is left out.
  EXPECT_EQ(Shell_CertKeyUsageText(0x5), u"Digital Signature, Key Encipherment");
  EXPECT_EQ(Shell_CertKeyUsageText(0x1FF),
            u"Digital Signature, Non-Repudiation, Key Encipherment, Data Encipherment, "
            u"Key Agreement, Key Cert Sign, CRL Sign, Encipher Only, Decipher Only");
  EXPECT_EQ(Shell_CertKeyUsageText(0), u"");
  EXPECT_EQ(Shell_CertExtKeyUsageText(0x3), u"Server Authentication, Client Authentication");
  // 0x3C is bits 2 to 5, the four uses that follow the two tested above.
  EXPECT_EQ(Shell_CertExtKeyUsageText(0x3C),
            u"Code Signing, E-Mail Protection, Time Stamping, OCSP Signing");

  // The first argument is 1 for a CA and 2 for an end entity. A path length of 0 is printed as a
  // number, and only the -1 of the next case reads "Not Defined".
  EXPECT_EQ(Shell_CertConstraintsText(1, 0),
            u"Subject Type = CA, Path Length Constraint = 0");
  EXPECT_EQ(Shell_CertConstraintsText(1, -1),
            u"Subject Type = CA, Path Length Constraint = Not Defined");
  EXPECT_EQ(Shell_CertConstraintsText(2, 3),
            u"Subject Type = End Entity, Path Length Constraint = 3");
}

TEST(CertTexts, NamesInTypeOrder) {
  // The attributes are given country first, so the expected texts can't come from simply following
  // the encoded order. The two units do keep their order among themselves.
  Record r({{DER_ATTR_COUNTRY, "JP"}, {DER_ATTR_ORGANIZATION, "Issuer Co"}},
           {{DER_ATTR_COUNTRY, "JP"},
            {DER_ATTR_STATE, "Tokyo"},
            {DER_ATTR_ORG_UNIT, "Web"},
            {DER_ATTR_ORG_UNIT, "Mail"},
            {DER_ATTR_COMMON_NAME, "www.example.jp"},
            {DER_ATTR_EMAIL, "admin@example.jp"}});
  // The second argument picks the name: 0 is the issuer, 1 the subject.
  EXPECT_EQ(Shell_CertNameText(&r.cert, 0), u"O = Issuer Co, C = JP");
  EXPECT_EQ(Shell_CertNameText(&r.cert, 1),
            u"E = admin@example.jp, CN = www.example.jp, OU = Web, OU = Mail, S = Tokyo, C = JP");
  EXPECT_EQ(Shell_CertDisplayName(&r.cert), u"www.example.jp");
  EXPECT_EQ(Shell_CertLabel(&r.cert), u"www.example.jp") << "no store name: the display name";

  // The display name takes the first present of CN, OU, O, ST, L, S, C.
  const struct {
    std::vector<Attr> subject;
    const char16_t* name;
  } display[] = {
      {{{DER_ATTR_COUNTRY, "DE"}, {DER_ATTR_ORGANIZATION, "Org"}}, u"Org"},
      {{{DER_ATTR_COUNTRY, "DE"}, {DER_ATTR_LOCALITY, "Bonn"}}, u"Bonn"},
      {{{DER_ATTR_COUNTRY, "DE"}}, u"DE"},
      {{{DER_ATTR_EMAIL, "a@b.c"}}, u"No Name"},
      {{}, u"No Name"},
  };
  for (const auto& d : display) {
    // The country comes first in the encoded subjects, yet "Org" and "Bonn" win, so rank decides
    // and not position. An e-mail address alone doesn't count as a name.
    Record only({}, d.subject);
    EXPECT_EQ(Shell_CertDisplayName(&only.cert), d.name);
  }
  EXPECT_EQ(Shell_CertDisplayName(nullptr), u"No Name");
}

TEST(CertTexts, LongValuesAreCutAtACharacterBoundary) {
  // 1000 two-byte characters: byte 1023 is the second half of one.
  std::string long_value;
  // The value is 2000 bytes long, so its length also takes the two-byte form in `Tlv`.
  for (int i = 0; i < 1000; ++i) long_value += "\xC3\xA9";  // e acute
  Record r({}, {{DER_ATTR_COMMON_NAME, long_value}});
  const std::u16string text = Shell_CertDisplayName(&r.cert);
  // Keeping 1023 bytes would end in half a character. Dropping that half leaves 1022 bytes, which
  // are 511 characters of two bytes each.
  EXPECT_EQ(text, std::u16string(511, u'\u00E9'));
  // The cut applies to the value alone: the "CN = " in front doesn't shorten it.
  EXPECT_EQ(Shell_CertNameText(&r.cert, 1), u"CN = " + std::u16string(511, u'\u00E9'));
}

TEST(CertTexts, ValidityCarriesTheDeviceOffset) {
  Record r({}, {{DER_ATTR_COMMON_NAME, "x"}});
  // The pair is days since 1970 and milliseconds within the day: 3723000 ms is 3723 s, or 1 h 2
  // min 3 s.
  r.cert.not_before = {13149, 3723000};  // 2006-01-01 01:02:03 UTC
  r.cert.not_after = {13330, 0};         // 2006-07-01 00:00:00 UTC
  const struct {
    // A POSIX zone string counts west of Greenwich as positive, so "JST-9" is nine hours ahead of
    // UTC and prints +0900.
    const char* zone;
    const char16_t* from;
    const char16_t* until;
  } cases[] = {
      {"JST-9", u"Sun Jan 01 10:02:03 +0900 2006", u"Sat Jul 01 09:00:00 +0900 2006"},
      {"UTC0", u"Sun Jan 01 01:02:03 +0000 2006", u"Sat Jul 01 00:00:00 +0000 2006"},
      // Summer time: the offset of each instant.
      {"CET-1CEST,M3.5.0,M10.5.0/3", u"Sun Jan 01 02:02:03 +0100 2006",
       u"Sat Jul 01 02:00:00 +0200 2006"},
  };
  for (const auto& c : cases) {
    // The zone holds for one pass of the loop. Both texts are made within it, because the CET case
    // needs +0100 for January and +0200 for July from the same setting.
    ScopedZone zone(c.zone);
    EXPECT_EQ(Shell_CertValidityText(&r.cert, 0), c.from) << c.zone;
    EXPECT_EQ(Shell_CertValidityText(&r.cert, 1), c.until) << c.zone;
  }
}

TEST(CertTexts, InfoRowsWithAndWithoutExtensions) {
  // The record's validity is left at zero, so a fixed zone is needed for both times to read as the
  // start of 1970.
  ScopedZone zone("UTC0");
  Record r({{DER_ATTR_COMMON_NAME, "Root"}}, {{DER_ATTR_COMMON_NAME, "Leaf"}});
  r.serial = {0x01, 0x0A};
  // The pointer is taken after `r.serial` has been assigned, as an assignment can move the
  // vector's buffer.
  r.cert.serial = r.serial.data();
  r.cert.serial_length = 2;
  // 128 bytes are 1024 bits. The top bit of the first byte is set, so the number itself is also
  // 1024 bits long.
  const uint8_t modulus[128] = {0x80};
  r.cert.public_key.parts[RSA_N] = {sizeof modulus, modulus};

  CertInfoRow rows[CERT_INFO_ROWS];
  ASSERT_EQ(Shell_CertInfoRows(&r.cert, rows), 8) << "no extensions: eight rows";
  const char16_t* fields[] = {u"Version",     u"Signature algorithm", u"Serial number",
                              u"Issued by",   u"Valid from",          u"Valid until",
                              u"Issued to",   u"RSA public key bits"};
  const std::u16string values[] = {u"V3",
                                   u"SHA-1 with RSA Encryption",
                                   u"01:0A",
                                   u"CN = Root",
                                   u"Thu Jan 01 00:00:00 +0000 1970",
                                   u"Thu Jan 01 00:00:00 +0000 1970",
                                   u"CN = Leaf",
                                   u"1024 Bits"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rows[i].field, fields[i]);
    EXPECT_EQ(rows[i].value, values[i]);
  }
  // Rows past the returned count must be empty and not merely unused, as the viewer shows all of
  // them.
  for (int i = 8; i < CERT_INFO_ROWS; ++i) {
    EXPECT_TRUE(rows[i].field.empty() && rows[i].value.empty()) << "row " << i << " is empty";
  }

  // The extensions present, in their order, right after row 7.
  r.cert.basic_constraints = 2;
  r.cert.ext_key_usage = 1;
  ASSERT_EQ(Shell_CertInfoRows(&r.cert, rows), 10);
  EXPECT_EQ(rows[8].field, u"Basic constraints");
  EXPECT_EQ(rows[8].value, u"Subject Type = End Entity, Path Length Constraint = Not Defined");
  EXPECT_EQ(rows[9].field, u"Extended key uses");
  EXPECT_EQ(rows[9].value, u"Server Authentication");
  EXPECT_TRUE(rows[10].field.empty());
  // Key uses come before extended key uses, so adding them moves the extended row from 9 to 10.
  // The same array is filled again, and no text of the earlier call may remain.
  r.cert.key_usage = 0x5;
  ASSERT_EQ(Shell_CertInfoRows(&r.cert, rows), 11);
  EXPECT_EQ(rows[9].field, u"Key uses");
  EXPECT_EQ(rows[10].field, u"Extended key uses");

  // No key when the algorithm is unknown.
  r.cert.signature_algorithm = 0;
  EXPECT_EQ(Shell_CertKeyText(&r.cert), u"0 Bits");
  // A null certificate is accepted and fills no rows.
  EXPECT_EQ(Shell_CertInfoRows(nullptr, rows), 0);
}

// ---- Certificates made by openssl ----

class MintedCerts : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed, because `mkdtemp` replaces the X characters in place.
    char pattern[] = "/tmp/lark_certtexts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A self-signed certificate with that serial and those extension lines.
  Bytes Mint(const std::string& serial, const std::string& extensions, const std::string& subject) {
    // The steps are joined by `&&`, so the first failure ends the script: write the extension
    // file, make a key and a request, sign the request with its own key, convert to DER.
    // `extensions` is used as a `printf` format, which turns its "\n" into line ends, so a percent
    // sign or a single quote in it would not pass through unchanged.
    const std::string script =
        "cd " + dir_ + " && printf '" + extensions + "' > ext && " +
        "openssl req -new -newkey rsa:1024 -nodes -keyout key.pem -subj '" + subject +
        "' -out csr.pem && openssl x509 -req -sha1 -in csr.pem -signkey key.pem -days 30 "
        "-set_serial " + serial + " -extfile ext -out cert.pem && "
        "openssl x509 -in cert.pem -outform DER -out cert.der";
    // The parentheses make the redirection cover the whole chain and not only its last command. An
    // empty result tells the caller that a step failed.
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) return {};
    return sslpeer::ReadFile(dir_ + "/cert.der");
  }
  std::string dir_;
};

TEST_F(MintedCerts, RowsOfParsedCertificates) {
  const struct {
    const char* serial;
    const char* extensions;
    const char16_t* serial_text;
    // A flat list in pairs, field and then value, so the number of rows is half its size.
    std::vector<std::u16string> extension_rows;  // rows 8 on
  } cases[] = {
      {"0x010A", "keyUsage=digitalSignature,keyEncipherment\\n", u"01:0A",
       {u"Key uses", u"Digital Signature, Key Encipherment"}},
      {"7", "basicConstraints=critical,CA:TRUE,pathlen:2\\nextendedKeyUsage=serverAuth,clientAuth\\n",
       u"07",
       {u"Basic constraints", u"Subject Type = CA, Path Length Constraint = 2",
        u"Extended key uses", u"Server Authentication, Client Authentication"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const Bytes der = Mint(c.serial, c.extensions, "/C=JP/O=Larkspan/CN=localhost");
    ASSERT_FALSE(der.empty()) << "openssl could not make the certificate";
    Certificate* cert = X509_NewCert(0);
    ASSERT_NE(cert, nullptr);
    ASSERT_EQ(X509_ParseCert(cert, der.data(), int32_t(der.size())), 0u);
    CertInfoRow rows[CERT_INFO_ROWS];
    const int32_t filled = Shell_CertInfoRows(cert, rows);
    EXPECT_EQ(rows[0].value, u"V3");
    EXPECT_EQ(rows[1].value, u"SHA-1 with RSA Encryption");
    EXPECT_EQ(rows[2].value, c.serial_text);
    // The subject was requested as C, O, CN and is shown in the fixed type order, as for the
    // hand-made names.
    EXPECT_EQ(rows[3].value, u"CN = localhost, O = Larkspan, C = JP");
    EXPECT_EQ(rows[6].value, rows[3].value) << "self-signed";
    EXPECT_EQ(rows[7].value, u"1024 Bits");
    // Eight fixed rows plus one for each pair: 9 for the first certificate and 10 for the second.
    ASSERT_EQ(filled, 8 + int32_t(c.extension_rows.size() / 2));
    for (size_t i = 0; i < c.extension_rows.size() / 2; ++i) {
      // Pair i sits at 2 * i and 2 * i + 1 and must fill row 8 + i.
      EXPECT_EQ(rows[8 + i].field, c.extension_rows[2 * i]);
      EXPECT_EQ(rows[8 + i].value, c.extension_rows[2 * i + 1]);
    }
    X509_FreeCert(cert);
  }
}

// Version 1 and MD2 certificates from the cryptography project's vectors.
TEST(CertVectors, VersionOneAndMd2) {
  // The variable names the test data directory. Without it a path relative to the working
  // directory is tried.
  const char* root = std::getenv("LARK_TESTDATA");
  const std::vector<std::string> places = {
      std::string(root ? root : "../shared/testdata") + "/cryptography_vectors/x509",
      "/usr/lib/python3/dist-packages/cryptography_vectors/x509"};
  std::string dir;
  for (const std::string& p : places) {
    // The loop doesn't stop at a match, so when both places have the samples the later one is
    // used.
    if (std::filesystem::exists(p + "/verisign_md2_root.pem")) dir = p;
  }
  ASSERT_FALSE(dir.empty()) << "python3-cryptography-vectors x509 samples are not installed";
  const struct {
    const char* file;
    const char16_t* version;
    const char16_t* algorithm;
  } cases[] = {
      {"verisign_md2_root.pem", u"V1", u"MD2 with RSA Encryption"},
      {"custom/all_key_usages.pem", u"V3", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string der_path = std::filesystem::temp_directory_path() / "lark_vector.der";
    // The samples are PEM and the parser is given DER, so openssl converts each one first.
    if (std::system(("openssl x509 -in '" + dir + "/" + c.file + "' -outform DER -out " + der_path +
                     " >/dev/null 2>&1")
                        .c_str()) != 0)
      continue;  // a sample this openssl cannot read
    const Bytes der = sslpeer::ReadFile(der_path);
    Certificate* cert = X509_NewCert(0);
    ASSERT_EQ(X509_ParseCert(cert, der.data(), int32_t(der.size())), 0u);
    if (c.version) {
      EXPECT_EQ(Shell_CertVersionText(cert->version), c.version);
    }
    // A null algorithm marks the sample that is there for its key usage bits, not for its
    // signature.
    if (!c.algorithm) {
      // All nine bits, Decipher Only the ninth.
      EXPECT_EQ(Shell_CertKeyUsageText(cert->key_usage),
                u"Digital Signature, Non-Repudiation, Key Encipherment, Data Encipherment, "
                u"Key Agreement, Key Cert Sign, CRL Sign, Encipher Only, Decipher Only");
    }
    if (c.algorithm) {
      EXPECT_EQ(Shell_CertAlgorithmText(cert->signature_algorithm), c.algorithm);
    }
    X509_FreeCert(cert);
  }
}

}  // namespace
