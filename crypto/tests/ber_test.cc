// The template decoder over hand-made encodings and real files: indefinite
// lengths, tags, CHOICE, open types, list walks and times.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/ber.h"
#include "crypto/cert_import.h"
#include "crypto/tests/cert_fixture.h"
#include "crypto/tests/vectors.h"
#include "crypto/x509.h"

namespace {

std::string PkcsFile(const std::string& name) {
  return SourceDir() + "/crypto/tests/data/pkcs/" + name;
}

// Without out, the records go to a scratch array sized from the template; the + 1 keeps it
// non-empty when the size is 0. A caller that passes out must give it room for all the records of
// t.
int32_t Decode(int32_t t, const Bytes& b, BerElement* out = nullptr) {
  std::vector<BerElement> scratch(Ber_OutputSize(t) / sizeof(BerElement) + 1);
  return Ber_Decode(t, b.data(), int32_t(b.size()), out ? out : scratch.data());
}

// Callers declare their record arrays with these constants. If a template gained a record and its
// constant did not, the decoder would write past such an array.
TEST(BerTable, RecordCountsMatchTheLayoutCallersUse) {
  const int32_t e = int32_t(sizeof(BerElement));
  EXPECT_EQ(Ber_OutputSize(BER_T_CONTENT_INFO), BER_CONTENT_INFO_RECORDS * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_PFX), BER_PFX_RECORDS * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_SAFE_BAG), BER_SAFE_BAG_RECORDS * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_SIGNED_DATA), BER_SIGNED_DATA_RECORDS * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_CERTIFICATE_CHOICE), BER_CERT_CHOICE_RECORDS * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_ENCRYPTED_DATA), 8 * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_PRIVATE_KEY_INFO), 7 * e);
  EXPECT_EQ(Ber_OutputSize(BER_T_ENCRYPTED_KEY_INFO), 5 * e);
  // c holds a byte offset into the output, hence the factor e on the record index.
  EXPECT_EQ(Ber_Template(BER_T_PFX + 3)->c, BER_PFX_MAC_DATA * e);
  // A type just outside the table on either side has size 0.
  EXPECT_EQ(Ber_OutputSize(-1), 0);
  EXPECT_EQ(Ber_OutputSize(BER_TEMPLATE_COUNT), 0);
  // The identifier table carries the value templates.
  const Bytes data_oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  const OidRecord* r = Der_LookupOid(data_oid.data(), int32_t(data_oid.size()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value_template, BER_T_DATA_VALUE);
}

// One encoding and the exact result code expected; what is printed when the check fails.
struct CodeCase {
  const char* what;
  int32_t type;
  Bytes bytes;
  int32_t code;
};

TEST(BerDecode, ResultCodes) {
  // Several cases sit on either side of a limit. A tag number may take four octets but not five; a
  // length of five octets is refused even though its value is only 1, and 80 00 00 00 is one more
  // than a signed 32-bit length can hold. Length byte 80 means indefinite, ended by 00 00, so an
  // end of 00 01 gives BER_ERR_EOC. BER_ERR_TRUNCATED covers both directions: data that stops too
  // soon and bytes left over after the value.
  const CodeCase cases[] = {
      {"null", BER_T_NULL_VALUE, {0x05, 0x00}, BER_OK},
      {"constructed octet string", BER_T_OCTET_STRING, {0x24, 0x03, 0x04, 0x01, 0x00}, BER_ERR_TAG},
      {"five-octet tag number",
       BER_T_ANY,
       {0x1F, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00},
       BER_ERR_TAG_NUMBER},
      {"four-octet tag number", BER_T_ANY, {0x1F, 0x81, 0x81, 0x81, 0x01, 0x00}, BER_OK},
      {"length of five octets", BER_T_OCTET_STRING, {0x04, 0x85, 0, 0, 0, 0, 1}, BER_ERR_LENGTH},
      {"length above 2^31 - 1", BER_T_OCTET_STRING, {0x04, 0x84, 0x80, 0, 0, 0}, BER_ERR_LENGTH},
      {"byte after the value", BER_T_NULL_VALUE, {0x05, 0x00, 0x00}, BER_ERR_TRUNCATED},
      {"length past the data", BER_T_OCTET_STRING, {0x04, 0x02, 0x00}, BER_ERR_TRUNCATED},
      {"tag only", BER_T_OCTET_STRING, {0x04}, BER_ERR_TRUNCATED},
      {"wrong tag", BER_T_INTEGER, {0x04, 0x00}, BER_ERR_TAG},
      {"indefinite without end", BER_T_ANY_SEQUENCE, {0x30, 0x80, 0x05, 0x00}, BER_ERR_NO_ELEMENT},
      {"indefinite end malformed",
       BER_T_ALGORITHM_ID,
       {0x30, 0x80, 0x06, 0x01, 0x01, 0x05, 0x00, 0x00, 0x01},
       BER_ERR_EOC},
      {"indefinite set", BER_T_ANY_SET, {0x31, 0x80, 0x05, 0x00, 0x00, 0x00}, BER_OK},
      {"empty indefinite set", BER_T_ANY_SET, {0x31, 0x80, 0x00, 0x00}, BER_OK},
      {"primitive indefinite", BER_T_ANY, {0x04, 0x80, 0x01, 0x00, 0x00}, BER_OK},
      {"primitive indefinite unended", BER_T_ANY, {0x04, 0x80, 0x01, 0x00}, BER_ERR_EOC},
      {"sequence too short", BER_T_ALGORITHM_ID, {0x30, 0x00}, BER_ERR_NO_ELEMENT},
      {"component overruns",
       BER_T_ALGORITHM_ID,
       {0x30, 0x02, 0x06, 0x02, 0x01, 0x01},
       BER_ERR_TRUNCATED},
      {"sequence with a spare element",
       BER_T_ALGORITHM_ID,
       {0x30, 0x06, 0x06, 0x01, 0x01, 0x05, 0x00, 0x05},
       BER_ERR_TRUNCATED},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(Decode(c.type, c.bytes), c.code) << c.what;
  const Bytes one = {0x05, 0x00};
  // Bad arguments: a type one past the last template, null data, and a length of 0. The output is
  // null in all three, so the refusal has to come before any record is written.
  EXPECT_EQ(Ber_Decode(BER_TEMPLATE_COUNT, one.data(), 2, nullptr), BER_ERR_INVALID);
  EXPECT_EQ(Ber_Decode(BER_T_NULL_VALUE, nullptr, 2, nullptr), BER_ERR_INVALID);
  EXPECT_EQ(Ber_Decode(BER_T_NULL_VALUE, one.data(), 0, nullptr), BER_ERR_INVALID);
}

TEST(BerDecode, OpenTypeResolvesThroughTheIdentifier) {
  // AlgorithmIdentifier of sha1WithRSAEncryption: parameters NULL; with an
  // INTEGER in their place the resolved type refuses it.
  const Bytes good = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                      0xF7, 0x0D, 0x01, 0x01, 0x05, 0x05, 0x00};
  // Three records: the sequence, the identifier and the parameters.
  BerElement out[3];
  ASSERT_EQ(Decode(BER_T_ALGORITHM_ID, good, out), 0);
  EXPECT_EQ(Ber_ElementOidIndex(&out[1]), DER_OID_SHA1_WITH_RSA);
  // The decoder replaces the open type in the parameters record by the template that the
  // identifier selects.
  EXPECT_EQ(out[2].type, Ber_Template(BER_T_NULL_VALUE));
  Bytes bad = good;
  // Offsets 13 and 14 are the tag and length of the parameters, after 2 bytes of sequence header
  // and 2 + 9 bytes of identifier.
  bad[13] = 0x02, bad[14] = 0x00;
  bad[1] = 0x0D;
  EXPECT_LT(Decode(BER_T_ALGORITHM_ID, bad), 0);
  // An identifier outside the table leaves the parameters as they are.
  Bytes unknown = bad;
  // Offset 12 is the last identifier byte. The copy keeps the INTEGER that was just refused, so
  // success here shows that only a known identifier constrains the parameters.
  unknown[12] = 0x0B;  // sha256WithRSAEncryption
  ASSERT_EQ(Decode(BER_T_ALGORITHM_ID, unknown, out), 0);
  EXPECT_EQ(Ber_ElementOidIndex(&out[1]), -1);
  EXPECT_EQ(out[2].type, Ber_Template(BER_T_ALGORITHM_ID_OPEN));
}

// out[1] describes the alternative taken, and eight bits of its header hold that alternative's
// number, counted from 0.
TEST(BerDecode, ChoiceRecordsTheAlternative) {
  const Bytes& cert = Chain("root");
  BerElement out[BER_CERT_CHOICE_RECORDS];
  ASSERT_EQ(Decode(BER_T_CERTIFICATE_CHOICE, cert, out), 0);
  EXPECT_EQ(out[1].header >> BER_ALTERNATIVE_SHIFT & 0xFF, 0u);
  // Ber_ElementLength includes the tag and length bytes, so the certificate element is as long as
  // the whole input.
  EXPECT_EQ(Ber_ElementLength(&out[1]), int32_t(cert.size()));
  EXPECT_TRUE(Ber_ElementPresent(&out[3]));  // the signature algorithm
  // Context tag 1 around an INTEGER is no plain certificate, so the second alternative is taken,
  // and it accepts any content.
  const Bytes other = {0xA1, 0x03, 0x02, 0x01, 0x07};
  ASSERT_EQ(Decode(BER_T_CERTIFICATE_CHOICE, other, out), 0);
  EXPECT_EQ(out[1].header >> BER_ALTERNATIVE_SHIFT & 0xFF, 1u);
  EXPECT_EQ(out[1].type, Ber_Template(BER_T_ANY));
}

TEST(BerDecode, IndefiniteContentInfoOfARealBundle) {
  REQUIRE_VECTORS();
  const Bytes p7 = ReadBytes(VectorsDir() + "/pkcs7/amazon-roots.p7b");
  ASSERT_FALSE(p7.empty());
  BerElement ci[BER_CONTENT_INFO_RECORDS];
  ASSERT_EQ(Decode(BER_T_CONTENT_INFO, p7, ci), 0);
  EXPECT_EQ(Pkcs7_ContentType(ci), DER_OID_SIGNED_DATA);
  EXPECT_TRUE(ci[0].header & BER_INDEFINITE);
  const BerElement& content = ci[BER_CONTENT_INFO_CONTENT];
  EXPECT_TRUE(content.header & BER_INDEFINITE);
  // The content's end-of-contents, then those of [0] and of the ContentInfo.
  EXPECT_EQ(Ber_ElementEnd(&content) + 4, p7.data() + p7.size());
  // Ends exactly at the file's last byte, so Ber_ElementEnd counts an element's own
  // end-of-contents marker.
  EXPECT_EQ(Ber_ElementEnd(&ci[0]), p7.data() + p7.size());
  // The SignedData and its certificates.
  BerElement* sd = nullptr;
  // On success sd points to records that the decoder supplies; they are given back by
  // Ber_FreeDecoded once the walk is over.
  ASSERT_EQ(Pkcs7_DecodeContent(ci, &sd), 0);
  BerDecoder walker;
  Ber_InitDecoder(&walker);
  ASSERT_EQ(Ber_ListBegin(&walker, &sd[BER_SIGNED_DATA_CERTS]), 0);
  BerElement element[BER_CERT_CHOICE_RECORDS];
  int count = 0;
  // Each list element is a certificate choice, so element[1] is the alternative taken, and its
  // start and length give the certificate's complete encoding to the parser.
  while (Ber_ListNext(&walker, element) == 0) {
    Certificate* c = X509_NewCert(0);
    EXPECT_EQ(X509_ParseCert(c, element[1].start, Ber_ElementLength(&element[1])), 0u);
    X509_FreeCert(c);
    count++;
  }
  // The loop stops on any non-zero answer. Asking once more shows that it stopped at the end of
  // the list and not at an element that failed to decode.
  EXPECT_EQ(Ber_ListNext(&walker, element), BER_ERR_END);
  Ber_ListEnd(&walker);
  EXPECT_EQ(count, 2);
  Ber_FreeDecoded(sd);
}

TEST(BerDecode, PfxWithAndWithoutMacData) {
  BerElement pfx[BER_PFX_RECORDS];
  const Bytes with = ReadBytes(PkcsFile("legacy.p12"));
  ASSERT_EQ(Decode(BER_T_PFX, with, pfx), 0);
  EXPECT_TRUE(Ber_ElementPresent(&pfx[BER_PFX_MAC_DATA]));
  EXPECT_EQ(Ber_ElementInt(&pfx[BER_PFX_MAC_ITERATIONS]), 2048u);
  // The record after an algorithm's own record is its identifier, as in the AlgorithmIdentifier
  // test above.
  EXPECT_EQ(Ber_ElementOidIndex(&pfx[BER_PFX_MAC_ALGORITHM + 1]), DER_OID_SHA1);
  const Bytes without = ReadBytes(PkcsFile("nomac.p12"));
  ASSERT_EQ(Decode(BER_T_PFX, without, pfx), 0);
  // pfx still holds the first file's records, so the second decode must also clear the present
  // mark of a component that is missing.
  EXPECT_FALSE(pfx[BER_PFX_MAC_DATA].header & BER_PRESENT);
  EXPECT_EQ(Pkcs12_IntegrityMode(pfx), IMPORT_MODE_NONE);
}

// Tries each proper prefix, from one byte up to one byte short. Length 0 is left out because it is
// an argument error, covered by the result-code test.
TEST(BerDecode, EveryCutOfARealFileFails) {
  REQUIRE_VECTORS();
  for (const std::string& path :
       {PkcsFile("legacy.p12"), VectorsDir() + "/pkcs7/amazon-roots.p7b"}) {
    const Bytes whole = ReadBytes(path);
    ASSERT_FALSE(whole.empty());
    const int32_t t = path.find(".p12") != std::string::npos ? BER_T_PFX : BER_T_CONTENT_INFO;
    // The whole file has to decode first, or the failures of its prefixes would prove nothing.
    ASSERT_EQ(Decode(t, whole), 0);
    for (size_t n = 1; n < whole.size(); n++) {
      // The prefix is copied into a vector of its own, so a read past the cut does not simply find
      // the rest of the file.
      const Bytes cut(whole.begin(), whole.begin() + long(n));
      EXPECT_LT(Decode(t, cut), 0) << n;
    }
  }
}

// Decoding the sequence fills a single record for the list as a whole; its elements are decoded
// one at a time by Ber_ListNext.
TEST(BerList, WalksElementsAndStops) {
  // SEQUENCE OF ANY with two elements, read by a list walk.
  const Bytes seq = {0x30, 0x05, 0x05, 0x00, 0x02, 0x01, 0x07};
  BerElement out[1];
  ASSERT_EQ(Decode(BER_T_ANY_SEQUENCE, seq, out), 0);
  BerDecoder d;
  Ber_InitDecoder(&d);
  // An initialized decoder has no list yet, so asking for an element before Ber_ListBegin is
  // refused.
  EXPECT_EQ(Ber_ListNext(&d, out), BER_ERR_INVALID);
  ASSERT_EQ(Ber_ListBegin(&d, out), 0);
  BerElement e;
  ASSERT_EQ(Ber_ListNext(&d, &e), 0);
  EXPECT_EQ(e.start[0], 0x05);
  ASSERT_EQ(Ber_ListNext(&d, &e), 0);
  EXPECT_EQ(Ber_ElementInt(&e), 7u);
  EXPECT_EQ(Ber_ListNext(&d, &e), BER_ERR_END);
  Ber_ListEnd(&d);
  // A damaged element fails the walk.
  const Bytes damaged = {0x30, 0x04, 0x05, 0x00, 0x02, 0x05};
  // The inner INTEGER announces five bytes and none follow. Decoding the sequence already reports
  // this, so no walk is started.
  ASSERT_EQ(Decode(BER_T_ANY_SEQUENCE, damaged), BER_ERR_TRUNCATED);
}

TEST(BerElementReading, IntsBitsAndTruth) {
  // The first content byte says 6 bits are unused, so two octets carry 16 - 6 = 10 bits.
  const Bytes bits = {0x03, 0x03, 0x06, 0xA5, 0xC0};  // 10 bits: 1010010111
  BerElement e;
  ASSERT_EQ(Decode(BER_T_BIT_STRING, bits, &e), 0);
  // Bit 0 is the highest bit of the first octet. Indexes 10 and 11 lie past the end and read as 0,
  // although their octet is there.
  const int want[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(Ber_ElementBit(&e, i), want[i]) << i;
  // Five value bytes do not fit in 32 bits; the result keeps the low four and drops the leading
  // 01.
  const Bytes integer = {0x02, 0x05, 0x01, 0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(Decode(BER_T_INTEGER, integer, &e), 0);
  EXPECT_EQ(Ber_ElementInt(&e), 0x12345678u);
  // The true value is 10 and not the usual FF: a non-zero byte other than FF counts as true as
  // well.
  const Bytes f = {0x01, 0x01, 0x00}, t = {0x01, 0x01, 0x10};
  ASSERT_EQ(Decode(BER_T_BOOLEAN, f, &e), 0);
  EXPECT_EQ(Ber_ElementIsTrue(&e), 0);
  ASSERT_EQ(Decode(BER_T_BOOLEAN, t, &e), 0);
  EXPECT_EQ(Ber_ElementIsTrue(&e), 1);
  // A zeroed record stands for an absent element, and each reader has an answer for it, so
  // optional fields can be read without a check first.
  BerElement absent = {};
  EXPECT_EQ(Ber_ElementLength(&absent), 0);
  EXPECT_EQ(Ber_ElementOidIndex(&absent), -1);
  EXPECT_EQ(Ber_ElementInt(&absent), 0u);
}

// When ok is 0, days and ms are not compared.
struct TimeCase {
  int32_t type;
  const char* text;
  int ok;
  int32_t days, ms;
};

TEST(BerElementReading, Times) {
  const int32_t d = X509_DaysFromCivil(2024, 2, 29);
  // 12:34:56 is 45296 seconds, hence 45296000 ms. Fraction digits beyond milliseconds are cut off,
  // so .1234 adds 123. The offset is subtracted to reach UTC: 00:34:56.25 at +0100 is 23:34:56.25
  // on the day before, hence d - 1 and 84896250. The zone may be left out of a whole-second time
  // but not after a fraction. Also refused are 29 February in a non-leap year, a time without
  // minutes and a point with no digits.
  const TimeCase cases[] = {
      {BER_T_GENERALIZED_TIME, "20240229123456Z", 1, d, 45296000},
      {BER_T_GENERALIZED_TIME, "20240229123456", 1, d, 45296000},
      {BER_T_GENERALIZED_TIME, "20240229123456.5Z", 1, d, 45296500},
      {BER_T_GENERALIZED_TIME, "20240229123456.1234Z", 1, d, 45296123},
      {BER_T_GENERALIZED_TIME, "20240229003456.25+0100", 1, d - 1, 84896250},
      {BER_T_GENERALIZED_TIME, "20240229123456.5", 0, 0, 0},
      {BER_T_GENERALIZED_TIME, "20230229123456Z", 0, 0, 0},
      {BER_T_GENERALIZED_TIME, "2024022912Z", 0, 0, 0},
      {BER_T_GENERALIZED_TIME, "20240229123456.Z", 0, 0, 0},
      {BER_T_UTC_TIME, "240229123456Z", 1, d, 45296000},
  };
  for (const TimeCase& c : cases) {
    // Builds the element by hand: the template's a field supplies the tag, and one length byte is
    // enough because the texts are far shorter than 128.
    Bytes b = {uint8_t(Ber_Template(c.type)->a), uint8_t(strlen(c.text))};
    b.insert(b.end(), c.text, c.text + strlen(c.text));
    BerElement e;
    // Decoding succeeds for the malformed times as well; the text is judged only by
    // Ber_ElementTime.
    ASSERT_EQ(Decode(c.type, b, &e), 0) << c.text;
    TimeValue t = {};
    EXPECT_EQ(Ber_ElementTime(&e, &t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t.days, c.days) << c.text;
      EXPECT_EQ(t.milliseconds, c.ms) << c.text;
    }
  }
}

}  // namespace

namespace {

// X.509 names and extension values, by template or by the identifier whose
// value template the table gives.
struct X509Case {
  const char* what;
  int32_t type;  // a template, or -1 - OidIndex for the identifier's value template
  Bytes bytes;
  bool ok;
};

// Undoes Of: identifier index 5 is stored as -6 and found again at i = 5. A result of -1 stops the
// test at its ASSERT_GE.
int32_t TypeOf(int32_t type) {
  if (type >= 0) return type;
  for (int32_t i = 0; i < DER_OID_COUNT; i++)
    if (-1 - i == type) return Ber_OidValueTemplate(i);
  return -1;
}

// Negative for every index from 0 up, so it cannot be mistaken for a template number.
constexpr int32_t Of(int32_t oid) {
  return -1 - oid;
}

}  // namespace

TEST(BerDecode, NamesAndExtensionValues) {
  // The name cases show that checking reaches down to the attribute values: a known attribute
  // restricts the string type, so a country in UTF-8 (0C) fails where a PrintableString (13)
  // passes, while an unknown attribute takes even an INTEGER. Each extension case feeds the value
  // template of its identifier directly, without the surrounding extension.
  const X509Case cases[] = {
      {"C=GB, CN=x",
       BER_T_NAME,
       {0x30, 0x19, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 'G',
        'B',  0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'x'},
       true},
      {"empty name", BER_T_NAME, {0x30, 0x00}, true},
      {"a common name that is no string",
       BER_T_NAME,
       {0x30, 0x0C, 0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x02, 0x01, 0x05},
       false},
      {"a country in UTF-8",
       BER_T_NAME,
       {0x30, 0x0D, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x0C, 0x02, 'G', 'B'},
       false},
      {"an unknown attribute takes any value",
       BER_T_NAME,
       {0x30, 0x0B, 0x31, 0x09, 0x30, 0x07, 0x06, 0x02, 0x2A, 0x03, 0x02, 0x01, 0x05},
       true},
      {"an RDN that is a SEQUENCE",
       BER_T_NAME,
       {0x30, 0x0C, 0x30, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'x'},
       false},
      {"critical basicConstraints",
       BER_T_EXTENSION,
       {0x30, 0x0F, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01, 0x01, 0xFF, 0x04, 0x05, 0x30, 0x03, 0x01,
        0x01, 0xFF},
       true},
      {"extension without critical",
       BER_T_EXTENSION,
       {0x30, 0x0C, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x04, 0x05, 0x30, 0x03, 0x01, 0x01, 0xFF},
       true},
      {"extension without value",
       BER_T_EXTENSION,
       {0x30, 0x05, 0x06, 0x03, 0x55, 0x1D, 0x13},
       false},
      {"basicConstraints cA, path 0",
       Of(DER_OID_BASIC_CONSTRAINTS),
       {0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00},
       true},
      {"basicConstraints empty", Of(DER_OID_BASIC_CONSTRAINTS), {0x30, 0x00}, true},
      {"basicConstraints path only",
       Of(DER_OID_BASIC_CONSTRAINTS),
       {0x30, 0x03, 0x02, 0x01, 0x02},
       true},
      {"keyUsage", Of(DER_OID_KEY_USAGE), {0x03, 0x02, 0x05, 0xA0}, true},
      {"keyUsage as octets", Of(DER_OID_KEY_USAGE), {0x04, 0x01, 0xA0}, false},
      {"extKeyUsage serverAuth",
       Of(DER_OID_EXT_KEY_USAGE),
       {0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01},
       true},
      {"extKeyUsage of an integer",
       Of(DER_OID_EXT_KEY_USAGE),
       {0x30, 0x03, 0x02, 0x01, 0x01},
       false},
      {"authorityKeyIdentifier key id",
       Of(DER_OID_AUTHORITY_KEY_IDENTIFIER),
       {0x30, 0x04, 0x80, 0x02, 0x01, 0x02},
       true},
      {"authorityKeyIdentifier issuer and serial",
       Of(DER_OID_AUTHORITY_KEY_IDENTIFIER),
       {0x30, 0x07, 0xA1, 0x02, 0x30, 0x00, 0x82, 0x01, 0x07},
       true},
      {"subjectKeyIdentifier", Of(DER_OID_SUBJECT_KEY_IDENTIFIER), {0x04, 0x01, 0x01}, true},
      {"reasonCode", Of(DER_OID_REASON_CODE), {0x0A, 0x01, 0x01}, true},
      {"subjectAltName walked whole",
       Of(DER_OID_SUBJECT_ALT_NAME),
       {0x30, 0x03, 0x82, 0x01, 'a'},
       true},
      {"policyConstraints", Of(DER_OID_POLICY_CONSTRAINTS), {0x30, 0x03, 0x80, 0x01, 0x00}, true},
  };
  for (const X509Case& c : cases) {
    const int32_t type = TypeOf(c.type);
    ASSERT_GE(type, 0) << c.what;
    // Only success or failure is compared, so a refused case does not fix which error code it
    // gives.
    EXPECT_EQ(Decode(type, c.bytes) == BER_OK, c.ok) << c.what;
  }
  // Every name attribute the table knows has a value template.
  for (int32_t oid : {DER_OID_COMMON_NAME, DER_OID_COUNTRY_NAME, DER_OID_ORGANIZATION_NAME,
                      DER_OID_DOMAIN_COMPONENT, DER_OID_SERIAL_NUMBER})
    EXPECT_GE(Ber_OidValueTemplate(oid), 0) << oid;
}

// A name's RDNs are walked as a list; each holds its attributes.
TEST(BerDecode, ANamesRdnsAreWalked) {
  // The same C=GB, CN=x encoding as in the first case above.
  const Bytes name = {0x30, 0x19, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55,
                      0x04, 0x06, 0x13, 0x02, 'G',  'B',  0x31, 0x0A, 0x30,
                      0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'x'};
  BerElement root[1];
  ASSERT_EQ(Decode(BER_T_NAME, name, root), BER_OK);
  BerDecoder walker;
  Ber_InitDecoder(&walker);
  ASSERT_EQ(Ber_ListBegin(&walker, &root[0]), 0);
  BerElement rdn[1];
  std::vector<int32_t> lengths;
  while (Ber_ListNext(&walker, rdn) == 0) lengths.push_back(Ber_ElementLength(&rdn[0]));
  Ber_ListEnd(&walker);
  // The lengths include two header bytes: 2 + 0x0B = 13 and 2 + 0x0A = 12, together the 0x19
  // content bytes of the name. A walk that stopped early would leave fewer entries.
  EXPECT_EQ(lengths, (std::vector<int32_t>{13, 12}));
}
