#include "crypto/root_certs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "crypto/digest.h"
#include "crypto/tests/cert_fixture.h"
#include "crypto/tests/vectors.h"

namespace {

// Display name -> SHA-1 fingerprint ("AA:BB:..") of the rows roots.txt
// marks as built in.
std::multimap<std::string, std::string> Fingerprints() {
  std::multimap<std::string, std::string> out;
  std::ifstream in(SourceDir() + "/crypto/roots/roots.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string row, type, name, file, fingerprint;
    std::getline(fields, row, '|');
    std::getline(fields, type, '|');
    std::getline(fields, name, '|');
    std::getline(fields, file, '|');
    std::getline(fields, fingerprint, '|');
    if (file != "-") out.emplace(name, fingerprint);
  }
  return out;
}

std::string Sha1Fingerprint(const uint8_t* der, int32_t n) {
  uint8_t digest[20];
  EXPECT_EQ(Crypt_DigestOf(DER_ALG_SHA1, der, uint32_t(n), digest), 20u);
  std::string out;
  const std::string hex = ToHex(digest, 20);
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!out.empty()) out += ':';
    out += static_cast<char>(toupper(hex[i]));
    out += static_cast<char>(toupper(hex[i + 1]));
  }
  return out;
}

TEST(RootCertsTest, EveryRootIsTheOneItsFingerprintNames) {
  const auto fingerprints = Fingerprints();
  int32_t count = 0;
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++, count++) {
    const AddCertRecord& rec = **r;
    SCOPED_TRACE(rec.name);
    EXPECT_EQ(rec.slot, 0);
    EXPECT_EQ(rec.use, 7u);
    EXPECT_EQ(rec.key, nullptr);
    const auto found = fingerprints.find(rec.name);
    ASSERT_NE(found, fingerprints.end());
    EXPECT_EQ(Sha1Fingerprint(rec.der, rec.der_length), found->second);
    Certificate* c = X509_NewCert(0);
    ASSERT_EQ(X509_ParseCert(c, rec.der, rec.der_length), 0u);
    // Self-signed, with the signature intact (MD2 included: an anchor's own
    // signature is not what trust rests on).
    EXPECT_EQ(rec.type, 0);
    EXPECT_EQ(X509_CheckIssuer(c, c, 0), 0u);
    X509_FreeCert(c);
  }
  EXPECT_EQ(count, int32_t(fingerprints.size()));
}

using RootStoreTest = StoreFixture;

TEST_F(RootStoreTest, StartUpAddsEveryRootToTheReferenceStore) {
  CertList* list;
  ASSERT_EQ(X509_StoreExportList(&links_, 15, 1, &list), 0);
  int32_t count = 0;
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++, count++)
    EXPECT_EQ(X509_AddCertDer(list, *r, 0), count);
  // Adding them again adds nothing.
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++)
    EXPECT_EQ(X509_AddCertDer(list, *r, 0), -3);
  EXPECT_EQ(ref_.used, count);
  int32_t roots = 0;
  for (int32_t i = 0; i < X509_CertListCount(list); i++)
    roots += (X509_GetEntryFlags(list, i) & 0xFF) == 0;
  EXPECT_EQ(roots, count);
  const int32_t at = X509_FindInStore(list, STORE_MATCH_NAME, "Baltimore CyberTrust Root", 0);
  ASSERT_GE(at, 0);
  Certificate* c;
  ASSERT_EQ(X509_GetCert(list, at, &c), 0u);
  // The reference store hands out the table's own bytes.
  const AddCertRecord* const* r = X509_RootTable;
  while (std::string((*r)->name) != "Baltimore CyberTrust Root") r++;
  EXPECT_EQ(c->der, (*r)->der);
  X509_ReleaseCert(list, c);
  X509_FreeCertList(list);
}

// Every built-in root is the anchor of what it issued, and from the day after
// its validity ends such a chain is told the anchor has expired. The table
// holds roots that expired long ago (the 1024-bit and MD5 ones) beside live
// ones, so both sides of the rule are met.
TEST_F(RootStoreTest, EachRootAnchorsWhatItIssuedUntilItExpires) {
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++) {
    int32_t index, ds, di;
    ASSERT_EQ(X509_StoreAdd(&links_, *r, 0, &index, &ds, &di), 0) << (*r)->name;
  }
  int32_t expired_by_2021 = 0;
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++) {
    SCOPED_TRACE((*r)->name);
    Certificate* c = X509_NewCert(0);
    ASSERT_EQ(X509_ParseCert(c, (*r)->der, (*r)->der_length), 0u);
    struct When {
      TimeValue at;
      uint32_t expired;
    } const times[] = {
        {{c->not_before.days + 1, 0}, 0},
        {{c->not_after.days - 1, 0}, 0},
        {{c->not_after.days + 1, 0}, X509_STATUS_ANCHOR_EXPIRED},
    };
    for (const When& w : times) {
      int32_t slot, at;
      const uint32_t status = X509_FindAnchor(&links_, c, X509_ROLE_SERVER, 0, &w.at, &slot, &at);
      EXPECT_EQ(status & X509_STATUS_NO_ANCHOR, 0u);
      EXPECT_EQ(status & X509_STATUS_ANCHOR_EXPIRED, w.expired) << "day " << w.at.days;
      EXPECT_EQ(slot, 0);
    }
    const TimeValue end_of_2020 = {X509_DaysFromCivil(2021, 1, 1), 0};
    expired_by_2021 += X509_CompareTime(&c->not_after, &end_of_2020) < 0;
    X509_FreeCert(c);
  }
  EXPECT_GT(expired_by_2021, 0);
}

// A real intermediate issued by a built-in root: the anchor is found and its
// key checks the link, though the link's SHA-256 signature is not one of the
// recognised algorithms.
TEST_F(RootStoreTest, PublicIntermediateFindsItsBuiltInAnchor) {
  REQUIRE_VECTORS();
  const Bytes pem = ReadBytes(VectorsDir() + "/x509/rapidssl_sha256_ca_g3.pem");
  const std::string text(pem.begin(), pem.end());
  const size_t begin = text.find("-----BEGIN CERTIFICATE-----");
  const size_t end = text.find("-----END CERTIFICATE-----");
  ASSERT_NE(begin, std::string::npos);
  Bytes der;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = begin + 27; i < end; i++) {
    const char ch = text[i];
    const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = ch ? strchr(table, ch) : nullptr;
    if (!at) continue;
    acc = acc << 6 | uint32_t(at - table);
    if ((bits += 6) >= 8) der.push_back(uint8_t(acc >> (bits -= 8)));
  }
  for (const AddCertRecord* const* r = X509_RootTable; *r; r++) {
    int32_t index, ds, di;
    ASSERT_EQ(X509_StoreAdd(&links_, *r, 0, &index, &ds, &di), 0);
  }
  ListPtr list(X509_NewCertList(CERT_LIST_SERVER));
  X509_AddCertCopy(list.get(), der.data(), int32_t(der.size()), 0);
  const TimeValue now = {X509_DaysFromCivil(2020, 1, 1), 0};
  const uint32_t status = X509_VerifyChain(&links_, list.get(), 4, nullptr, -1, &now);
  EXPECT_EQ(status & X509_STATUS_NO_ANCHOR, 0u);
  EXPECT_EQ(status & X509_STATUS_BAD_ALGORITHM, X509_STATUS_BAD_ALGORITHM);
  EXPECT_EQ(X509_CertListCount(list.get()), 2);  // GeoTrust Global CA appended
}

}  // namespace
