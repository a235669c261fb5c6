/*
 * Checks the certificate verifier against fixture certificates: tests build a list leaf first, run
 * X509_VerifyChain over it, and compare the returned status bits, or those of entry 0, with the
 * expected ones. The verifier looks for the anchor in the stores behind links_, which SetUp fills
 * with three roots before each fixture test, so what a test adds, changes or closes there decides
 * its result. The revocation tests add an intermediate and a CRL to the same stores and turn on
 * one more check flag. Other tests call the smaller checks for key size, issuer and host directly,
 * or parse CRLs from the fixture and from the PKITS files.
 */
#include "crypto/cert_verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/tests/cert_fixture.h"
#include "crypto/tests/vectors.h"

namespace {

// One row of the table: a chain, how to verify it, and the two results to expect. The results
// differ when a finding does not belong to the first certificate: with inter_no_basic the leaf
// expects 0 and the union 0x10000.
struct VerifyCase {
  const char* what;
  std::vector<const char*> chain;  // the server's chain, leaf first
  uint32_t flags;                  // check flags
  const char* host;                // host name, or null
  bool with_time;                  // pass 2030-06-01, else no time
  uint32_t leaf;                   // expected status of entry 0
  uint32_t all;                    // expected union
};

// The flags are a bit mask, and 23 is 16 + 4 + 2 + 1. Bit 1 turns on the host check, 2 key usage,
// 4 the CA checks on issuers and 16 extended key usage. So 22 lacks bit 1 and a wrong host passes,
// while 21 lacks bit 2 and a wrong key usage passes. Rows with flags 0 show what is reported even
// when no check is asked for, such as an unknown critical extension or a chain out of order.
const VerifyCase kCases[] = {
    {"good chain", {"leaf", "inter"}, 23, "www.example.com", true, 0, 0},
    {"good chain with its root", {"leaf", "inter", "root"}, 23, "www.example.com", true, 0, 0},
    {"second alternative name", {"leaf", "inter"}, 23, "EXAMPLE.com", true, 0, 0},
    {"host mismatch", {"leaf", "inter"}, 23, "example.org", true, 2, 2},
    {"host is a prefix of the name", {"leaf", "inter"}, 23, "www.example", true, 2, 2},
    {"name is a prefix of the host", {"leaf", "inter"}, 23, "www.example.com.evil.org", true, 2, 2},
    {"no host check without flag 1", {"leaf", "inter"}, 22, "example.org", true, 0, 0},
    {"common name when no DNS names", {"leaf_ip_san", "inter"}, 1, "www.example.com", true, 0, 0},
    {"printable common name ignores case",
     {"leaf_cn_printable", "inter"},
     1,
     "host.example.COM",
     true,
     0,
     0},
    {"UTF-8 common name is exact", {"leaf_cn_utf8", "inter"}, 1, "host.example.com", true, 2, 2},
    {"no wildcards", {"leaf_cn_wildcard", "inter"}, 1, "www.example.com", true, 2, 2},
    {"no time", {"leaf", "inter"}, 23, "www.example.com", false, 4, 4 | 8},
    {"expired leaf", {"leaf_expired", "inter"}, 23, "www.example.com", true, 4, 4},
    {"key usage without keyEncipherment",
     {"leaf_sign_only", "inter"},
     2,
     nullptr,
     true,
     0x20000,
     0x20000},
    {"key usage ignored without flag 2", {"leaf_sign_only", "inter"}, 21, nullptr, true, 0, 0},
    {"client-only extended key usage",
     {"leaf_client", "inter"},
     16,
     nullptr,
     true,
     0x20000,
     0x20000},
    {"unknown critical extension", {"leaf_critical", "inter"}, 0, nullptr, true, 0x80000, 0x80000},
    {"intermediate without basicConstraints",
     {"leaf", "inter_no_basic"},
     4,
     nullptr,
     true,
     0,
     0x10000},
    {"version 1 intermediate is no CA", {"leaf", "inter_v1"}, 4, nullptr, true, 0, 0x10000},
    {"version 1 naming itself but not signing itself is no CA",
     {"leaf_under_v1", "v1_named_as_root", "root"},
     4,
     nullptr,
     true,
     0,
     0x10000},
    {"path length exceeded", {"leaf_under_sub", "sub", "inter"}, 4, nullptr, true, 0, 0x10000},
    {"MD5 signature on a link", {"leaf_md5", "inter"}, 0, nullptr, true, 0x20000000, 0x20000000},
    {"MD5 root as anchor", {"leaf_of_md5_root"}, 23, "www.example.com", true, 0, 0},
    {"MD5 root in the chain", {"leaf_of_md5_root", "root_md5"}, 23, "www.example.com", true, 0, 0},
    {"chain out of order", {"leaf", "root"}, 0, nullptr, true, 0x40000000, 0x40000000},
    {"root as a server's only certificate", {"root"}, 2, nullptr, true, 0x20000, 0x20000},
    {"root as a server's only certificate, no checks", {"root"}, 0, nullptr, true, 0, 0},
    {"expired anchor", {"root_expired"}, 4, nullptr, true, 4, 4 | 8},
};

// Each test starts with these three roots in the stores, all with use bits 7. No intermediate is
// stored here, so a chain must bring its own.
class VerifyTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    Add("root", STORE_TYPE_ROOT, 7, 0);
    Add("root_md5", STORE_TYPE_ROOT, 7, 0);
    Add("root_expired", STORE_TYPE_ROOT, 7, 0);
  }
};

TEST_F(VerifyTest, EachFindingSetsItsBit) {
  const TimeValue now = Now2030();
  for (const VerifyCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row needs a new list, because verifying records statuses in the entries and may append
    // the anchor.
    ListPtr list(X509_NewCertList(CERT_LIST_SERVER));
    for (const char* n : c.chain) {
      const Bytes& der = Chain(n);
      X509_AddCertCopy(list.get(), der.data(), int32_t(der.size()), 0);
    }
    // A host length of -1 means the host runs to its terminating zero; a length of 0 or more would
    // cut it.
    const uint32_t all =
        X509_VerifyChain(&links_, list.get(), c.flags, c.host, -1, c.with_time ? &now : nullptr);
    EXPECT_EQ(all, c.all);
    // Entry 0 is compared apart from the union because the union cannot tell whether a finding was
    // put on the leaf or on an issuer.
    EXPECT_EQ(X509_GetEntryStatus(list.get(), 0), c.leaf);
  }
}

// A list of leaf and intermediate grows from two entries to three, the root landing at index 2. A
// list that already ends in the root keeps its length, so callers must not assume that the count
// is unchanged after verifying.
TEST_F(VerifyTest, AnchorIsAppendedOnlyWhenTheChainStopsShortOfIt) {
  const TimeValue now = Now2030();
  ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
  EXPECT_EQ(X509_VerifyChain(&links_, list.get(), 23, "www.example.com", -1, &now), 0u);
  ASSERT_EQ(X509_CertListCount(list.get()), 3);
  EXPECT_EQ(X509_GetEntryFlags(list.get(), 2), CERT_ENTRY_STORE | CERT_ENTRY_OWNED);
  Certificate* c;
  ASSERT_EQ(X509_GetCert(list.get(), 2, &c), 0u);
  // The encoded bytes are compared, so another root with the same name would not pass. The
  // certificate is released only after this, since its der is still being read here.
  EXPECT_EQ(Bytes(c->der, c->der + c->der_length), Chain("root"));
  X509_ReleaseCert(list.get(), c);

  ListPtr rooted = MakeList(CERT_LIST_SERVER, {"root"});
  EXPECT_EQ(X509_VerifyChain(&links_, rooted.get(), 4, nullptr, -1, &now), 0u);
  EXPECT_EQ(X509_CertListCount(rooted.get()), 1);
}

// The server's key length counts significant bits of the modulus: leading
// zero bytes and high zero bits do not count.
TEST(KeySize, ShortRsaKeysAreAProblemOfTheirOwn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> modulus;
    uint32_t status;
  };
  // A modulus of `count` significant bits behind `zero_bytes` zero bytes.
  auto bits = [](uint32_t count, uint32_t zero_bytes) {
    // Rounds the bit count up to whole bytes and sets one bit in the first of them, so the top
    // significant bit is exactly the one asked for. For 1023 bits that is 128 bytes starting with
    // 1 << 6, or 0x40; for 1020 bits it is 128 bytes starting with 1 << 3, or 0x08.
    const uint32_t bytes = (count + 7) / 8;
    std::vector<uint8_t> m(zero_bytes + bytes);
    for (uint32_t i = 0; i < m.size(); ++i)
      m[i] = i < zero_bytes ? 0 : i == zero_bytes ? uint8_t(1u << ((count - 1) % 8)) : 0xFF;
    return m;
  };
  // 1024 bits is the lowest length that passes, and 1023 already fails though it fills the same
  // 128 bytes. A modulus with no significant bits, whether all zero or absent, expects 0: this
  // status is kept for a key that is there but short.
  const Case cases[] = {
      {"1024 bits", bits(1024, 0), 0},
      {"2048 bits", bits(2048, 0), 0},
      {"1023 bits", bits(1023, 0), X509_STATUS_WEAK_KEY},
      {"512 bits", bits(512, 0), X509_STATUS_WEAK_KEY},
      {"1020 bits behind a zero byte", bits(1020, 1), X509_STATUS_WEAK_KEY},
      {"1024 bits behind two zero bytes", bits(1024, 2), 0},
      {"all zero", std::vector<uint8_t>(128, 0), 0},
      {"no RSA key", {}, 0},
  };
  for (const Case& c : cases) {
    Certificate cert = {};
    // The part only points at the bytes of the case, which outlives cert. Everything else in cert
    // stays zero, so the modulus alone decides the result.
    cert.public_key.parts[RSA_N] = {uint32_t(c.modulus.size()), c.modulus.data()};
    EXPECT_EQ(X509_CheckKeySize(&cert), c.status) << c.what;
  }
  EXPECT_TRUE(X509_MustRefuse(X509_STATUS_WEAK_KEY));
}

TEST_F(VerifyTest, FailuresThatDefaultToRefusal) {
  const TimeValue now = Now2030();
  // No anchor: nothing appended, and the answer is refusal.
  ListPtr alone = MakeList(CERT_LIST_SERVER, {"sub"});
  uint32_t status = X509_VerifyChain(&links_, alone.get(), 23, nullptr, -1, &now);
  // Only the one bit is tested here, as a lone intermediate may collect other findings under flags
  // 23.
  EXPECT_EQ(status & X509_STATUS_NO_ANCHOR, X509_STATUS_NO_ANCHOR);
  EXPECT_EQ(X509_CertListCount(alone.get()), 1);
  EXPECT_TRUE(X509_MustRefuse(status));

  // A forged signature.
  Bytes forged = Chain("leaf");
  // A certificate's encoding ends with its signature, so this flips one bit of the signature and
  // leaves the signed contents as they were. That is why the status below must equal the bad
  // signature bit alone. The flip is made on a copy, so the fixture's leaf stays intact for other
  // tests.
  forged[forged.size() - 5] ^= 1;
  ListPtr bad(X509_NewCertList(CERT_LIST_SERVER));
  X509_AddCertCopy(bad.get(), forged.data(), int32_t(forged.size()), 0);
  X509_AddCertCopy(bad.get(), Chain("inter").data(), int32_t(Chain("inter").size()), 0);
  status = X509_VerifyChain(&links_, bad.get(), 23, "www.example.com", -1, &now);
  EXPECT_EQ(status, X509_STATUS_BAD_SIGNATURE);
  EXPECT_TRUE(X509_MustRefuse(status));

  // An empty chain, and an undecodable one.
  ListPtr empty(X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_TRUE(X509_MustRefuse(X509_VerifyChain(&links_, empty.get(), 23, nullptr, -1, &now)));
  ListPtr junk(X509_NewCertList(CERT_LIST_SERVER));
  // An empty DER SEQUENCE: tag and length are well formed, but there is no certificate inside.
  const uint8_t bytes[] = {0x30, 0x00};
  X509_AddCertCopy(junk.get(), bytes, 2, 0);
  status = X509_VerifyChain(&links_, junk.get(), 23, nullptr, -1, &now);
  EXPECT_EQ(status & X509_STATUS_UNDECODABLE, X509_STATUS_UNDECODABLE);

  // Findings a user may reasonably accept are not refusals by themselves.
  EXPECT_FALSE(X509_MustRefuse(X509_STATUS_HOST_MISMATCH | X509_STATUS_NOT_IN_PERIOD));

  // Closed stores.
  X509_CloseLinkSet(&links_);
  ListPtr good = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
  EXPECT_EQ(X509_VerifyChain(&links_, good.get(), 23, nullptr, -1, &now), X509_STATUS_STORE_ERROR);
}

TEST_F(VerifyTest, AnchorTrustedOnlyForItsUses) {
  const TimeValue now = Now2030();
  // After this call the same root and chain give different answers by list type: the server list
  // is reported and the client list is not. The use bits are thus matched against what the list is
  // for.
  ASSERT_EQ(X509_StoreSetUses(&links_, 0, 0, STORE_USE_WEB | STORE_USE_CRL, 0), 0);
  ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
  EXPECT_EQ(X509_VerifyChain(&links_, list.get(), 23, "www.example.com", -1, &now),
            X509_STATUS_ANCHOR_NOT_TRUSTED);
  // Flags 23 include the host check, yet a null host adds no finding here. X509_CheckHost called
  // directly with a null host reports a mismatch instead.
  ListPtr client = MakeList(CERT_LIST_CLIENT, {"leaf", "inter"});
  EXPECT_EQ(X509_VerifyChain(&links_, client.get(), 23, nullptr, -1, &now), 0u);
}

TEST_F(VerifyTest, MutualIssuerFlag) {
  Certificate* a = X509_NewCert(0);
  Certificate* b = X509_NewCert(0);
  ASSERT_EQ(X509_ParseCert(a, Chain("loop_a").data(), int32_t(Chain("loop_a").size())), 0u);
  ASSERT_EQ(X509_ParseCert(b, Chain("loop_b").data(), int32_t(Chain("loop_b").size())), 0u);
  // The pair passes as subject and issuer until the mutual issuer flag is given, so a caller that
  // wants such loops reported has to ask for it. Certificate b is not its own issuer and fails
  // even without the flag, while a null issuer gives 0.
  EXPECT_EQ(X509_CheckIssuer(a, b, 0), 0u);
  EXPECT_EQ(X509_CheckIssuer(a, b, X509_CHECK_MUTUAL_ISSUER), X509_STATUS_CHAIN);
  EXPECT_EQ(X509_CheckIssuer(b, b, 0), X509_STATUS_CHAIN);
  EXPECT_EQ(X509_CheckIssuer(a, nullptr, 0), 0u);
  X509_FreeCert(a);
  X509_FreeCert(b);
}

TEST_F(VerifyTest, HostLengthCutsTheHostNeverTheName) {
  Certificate* c = X509_NewCert(0);
  ASSERT_EQ(X509_ParseCert(c, Chain("leaf").data(), int32_t(Chain("leaf").size())), 0u);
  EXPECT_EQ(X509_CheckHost(c, "www.example.com.evil.org", 15), 0u);
  EXPECT_EQ(X509_CheckHost(c, "www.example.com", 3), X509_STATUS_HOST_MISMATCH);
  EXPECT_EQ(X509_CheckHost(c, "www.example.com", 0), X509_STATUS_HOST_MISMATCH);
  EXPECT_EQ(X509_CheckHost(c, nullptr, -1), X509_STATUS_HOST_MISMATCH);
  X509_FreeCert(c);
}

TEST_F(VerifyTest, EveryCorruptedLeafEndsInAnswerNotACrash) {
  const TimeValue now = Now2030();
  const Bytes& leaf = Chain("leaf");
  // Every third byte is tried, each time on a new copy, so exactly one byte differs from the good
  // leaf. The XOR mask is not zero, so the byte always changes.
  for (size_t i = 0; i < leaf.size(); i += 3) {
    Bytes bent = leaf;
    bent[i] ^= 0x41;
    ListPtr list(X509_NewCertList(CERT_LIST_SERVER));
    X509_AddCertCopy(list.get(), bent.data(), int32_t(bent.size()), 0);
    X509_AddCertCopy(list.get(), Chain("inter").data(), int32_t(Chain("inter").size()), 0);
    const uint32_t status = X509_VerifyChain(&links_, list.get(), 23, "www.example.com", -1, &now);
    // Changing a byte either spoils the certificate or its signature, or
    // leaves a certificate the signature still covers (never: the signature
    // covers every byte but the signature's own, which then fails).
    EXPECT_NE(status, 0u) << i;
  }
}

// ---- Revocation ----

class RevocationTest : public VerifyTest {
 protected:
  // Verifies the good leaf and intermediate in 2030 and returns the status of the leaf alone. The
  // union is dropped on purpose: a finding on the intermediate or the anchor must not disturb the
  // comparisons in these tests.
  uint32_t LeafStatus(uint32_t flags) {
    const TimeValue now = Now2030();
    ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
    X509_VerifyChain(&links_, list.get(), flags, nullptr, -1, &now);
    return X509_GetEntryStatus(list.get(), 0);
  }
};

TEST_F(RevocationTest, OffByDefault) {
  Add("inter", STORE_TYPE_CA, STORE_USE_CRL);
  Add("crl_revoking", STORE_TYPE_CRL, 7);
  // The revoking CRL and its signer are both stored, so only the flag separates this 0 from the
  // revoked status on the next line.
  EXPECT_EQ(LeafStatus(X509_CHECK_DEFAULT), 0u);
  EXPECT_EQ(LeafStatus(X509_CHECK_REVOCATION), X509_STATUS_REVOKED);
}

TEST_F(RevocationTest, NoCrlStored) {
  // The stores hold just the roots. A check that finds no CRL is reported with a status of its own
  // and does not pass silently as 0.
  EXPECT_EQ(LeafStatus(X509_CHECK_REVOCATION), X509_STATUS_NO_CRL);
}

// A CRL that is stale, forged or without a fitting signer counts as if none were stored: the
// result is X509_STATUS_NO_CRL, not a separate error. Only the first row, with everything in
// order, reaches the revoked status.
TEST_F(RevocationTest, CrlMustBeSignedByATrustedCertificateAndCurrent) {
  struct {
    const char* crl;      // the stored CRL
    uint32_t signer_use;  // use bits of the stored intermediate; 0 none stored
    uint32_t expected;
  } cases[] = {
      {"crl_revoking", STORE_USE_CRL, X509_STATUS_REVOKED},
      {"crl_revoking", 0, X509_STATUS_NO_CRL},
      {"crl_revoking", STORE_USE_WEB, X509_STATUS_NO_CRL},
      {"crl_stale", STORE_USE_CRL, X509_STATUS_NO_CRL},
      {"crl_forged", STORE_USE_CRL, X509_STATUS_NO_CRL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.crl) + " " + std::to_string(c.signer_use));
    // Puts the stores back to the three roots for each row. Otherwise the intermediate stored with
    // the CRL use by the first row would still be there for the second, which expects no signer.
    // The calls stay paired with those the test framework makes around the body.
    TearDown();
    SetUp();
    // The chain being verified contains this same intermediate, yet the row with 0 still ends in
    // no CRL. A signer sent along with the chain is not enough; it has to be in the stores.
    if (c.signer_use) Add("inter", STORE_TYPE_CA, c.signer_use);
    Add(c.crl, STORE_TYPE_CRL, 7);
    EXPECT_EQ(LeafStatus(X509_CHECK_REVOCATION), c.expected);
  }
}

TEST_F(RevocationTest, CrlOfAnotherRoleIsNotUsed) {
  Add("inter", STORE_TYPE_CA, STORE_USE_CRL);
  // Same signer and CRL as in the revoked case, but this CRL is stored for client use and the list
  // under test is a server list.
  Add("crl_revoking", STORE_TYPE_CRL, STORE_USE_CLIENT);
  EXPECT_EQ(LeafStatus(X509_CHECK_REVOCATION), X509_STATUS_NO_CRL);
}

TEST(CrlTest, ParsesTheRevokingCrl) {
  const Bytes& der = Chain("crl_revoking");
  CrlRecord* crl = X509_NewCrl();
  ASSERT_EQ(X509_ParseCrl(crl, der.data(), int32_t(der.size())), 0);
  EXPECT_EQ(crl->version, 2);
  EXPECT_EQ(crl->algorithm, 0x10003u);
  EXPECT_EQ(crl->this_update.days, X509_DaysFromCivil(2020, 1, 1));
  EXPECT_EQ(crl->next_update.days, X509_DaysFromCivil(2040, 1, 1));
  const uint8_t* value;
  // The return value is the length and value points at the text, so the string is built from both.
  // The second call finds no further common name and returns -1.
  int32_t n = X509_CrlIssuerNext(crl, DER_ATTR_COMMON_NAME, 0, &value);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), size_t(n)), "Test Intermediate");
  EXPECT_EQ(X509_CrlIssuerNext(crl, DER_ATTR_COMMON_NAME, 1, &value), -1);
  // Serials are compared byte for byte. 00 10 01 is the same number as 10 01 but is not found, so
  // callers must pass the serial as it is encoded.
  const uint8_t revoked[] = {0x10, 0x01}, other[] = {0x10, 0x02}, longer[] = {0x00, 0x10, 0x01};
  TimeValue when = {0, 0};
  EXPECT_EQ(X509_CrlFindSerial(crl, 2, revoked, &when), 1);
  EXPECT_GT(when.days, X509_DaysFromCivil(2020, 1, 1));
  // The date is optional: a null pointer is accepted when only the answer is wanted.
  EXPECT_EQ(X509_CrlFindSerial(crl, 2, other, nullptr), 0);
  EXPECT_EQ(X509_CrlFindSerial(crl, 3, longer, nullptr), 0);
  X509_FreeCrl(crl);
}

TEST(CrlTest, RefusesEveryTruncationAndCertificates) {
  const Bytes& der = Chain("crl_stale");
  CrlRecord* crl = X509_NewCrl();
  // One record is reused for all the failing parses and must still take the complete CRL
  // afterwards, so a failure may not leave it in a state that blocks the next parse.
  for (size_t cut = 0; cut < der.size(); cut++)
    EXPECT_EQ(X509_ParseCrl(crl, der.data(), int32_t(cut)), -1) << cut;
  EXPECT_EQ(X509_ParseCrl(crl, der.data(), int32_t(der.size())), 0);
  EXPECT_EQ(X509_ParseCrl(crl, Chain("leaf").data(), int32_t(Chain("leaf").size())), -1);
  X509_FreeCrl(crl);
}

}  // namespace

namespace {

// Every allocation moves every unlocked movable block, so an address kept
// past an unlock fails at once.
TEST_F(RevocationTest, SurvivesBlocksMovingOnEveryAllocation) {
  Add("inter", STORE_TYPE_CA, STORE_USE_CRL);
  Add("crl_revoking", STORE_TYPE_CRL, 7);
  // The setting is not tied to any object, so it stays on until it is switched off at the end of
  // this test.
  Mem_SetMoveOnAllocate(1);
  EXPECT_EQ(LeafStatus(X509_CHECK_REVOCATION | X509_CHECK_DEFAULT), X509_STATUS_REVOKED);
  CertList* list;
  ASSERT_EQ(X509_StoreExportList(&links_, 31, 0, &list), 0);
  // The three roots from SetUp, the intermediate and the CRL make 5.
  EXPECT_EQ(X509_CertListCount(list), 5);
  X509_FreeCertList(list);
  ListPtr chain = MakeList(CERT_LIST_CLIENT, {"leaf", "inter", "root"});
  // The handle belongs to the caller, who frees it after reading the list back.
  MemHandle h = X509_SerializeCertList(chain.get());
  ListPtr back(X509_NewCertList(CERT_LIST_CLIENT));
  EXPECT_EQ(X509_DeserializeCertList(back.get(), h), 1);
  EXPECT_EQ(X509_CertListCount(back.get()), 3);
  Mem_FreeHandle(h);
  Mem_SetMoveOnAllocate(0);
}

}  // namespace

namespace {

// The CRLs of the public PKITS suite: every one reads, each "<CA>CRL.crl"
// names the subject of "<CA>Cert.crt" as its issuer, and the CRL of the good
// CA lists the certificate of the revoked-end-entity test and not the valid
// path's.
TEST(PkitsCrlTest, EveryCrlReadsAndNamesItsIssuer) {
  REQUIRE_VECTORS();
  const std::string dir = VectorsDir() + "/x509/PKITS_data/";
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir + "crls"))
    if (f.path().extension() == ".crl") names.push_back(f.path().filename().string());
  // Keeps the test from passing with little or nothing to check when the directory is incomplete.
  ASSERT_GT(names.size(), 100u);
  CrlRecord* crl = X509_NewCrl();
  Certificate* cert = X509_NewCert(0);
  int32_t matched = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const Bytes der = ReadBytes(dir + "crls/" + n);
    ASSERT_EQ(X509_ParseCrl(crl, der.data(), int32_t(der.size())), 0);
    EXPECT_TRUE(crl->version == 1 || crl->version == 2);
    // For example "GoodCACRL.crl" has 13 characters, so 6 remain: "GoodCA".
    const std::string base = n.substr(0, n.size() - 7);  // drop "CRL.crl"
    const Bytes ca = ReadBytes(dir + "certs/" + base + "Cert.crt");
    // Every CRL has been parsed by this point; only the name comparison is left out when there is
    // no readable certificate of the matching name. The count after the loop makes sure that this
    // does not skip too many.
    if (ca.empty() || X509_ParseCert(cert, ca.data(), int32_t(ca.size())) != 0) continue;
    // Two CRLs name a wrong issuer on purpose; one issuer moved from
    // PrintableString to UTF8String, which names compare as different.
    const bool differs = base == "BadCRLIssuerNameCA" || base == "WrongCRLCA" ||
                         base == "RolloverfromPrintableStringtoUTF8StringCA";
    EXPECT_EQ(X509_NameEquals(&crl->issuer, cert->subject.name, cert->subject.length), !differs);
    matched++;
  }
  EXPECT_GT(matched, 50);

  const Bytes good = ReadBytes(dir + "crls/GoodCACRL.crl");
  ASSERT_EQ(X509_ParseCrl(crl, good.data(), int32_t(good.size())), 0);
  const Bytes revoked = ReadBytes(dir + "certs/InvalidRevokedEETest3EE.crt");
  ASSERT_EQ(X509_ParseCert(cert, revoked.data(), int32_t(revoked.size())), 0u);
  // The serial is passed just as the parser stored it, which suits the byte-for-byte lookup.
  EXPECT_EQ(X509_CrlFindSerial(crl, cert->serial_length, cert->serial, nullptr), 1);
  const Bytes valid = ReadBytes(dir + "certs/ValidCertificatePathTest1EE.crt");
  ASSERT_EQ(X509_ParseCert(cert, valid.data(), int32_t(valid.size())), 0u);
  EXPECT_EQ(X509_CrlFindSerial(crl, cert->serial_length, cert->serial, nullptr), 0);
  X509_FreeCert(cert);
  X509_FreeCrl(crl);
}

}  // namespace
