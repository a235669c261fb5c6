// The certificate importer over files made by openssl and the public PKCS #7
// and PKCS #12 files of python3-cryptography-vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "crypto/cert_import.h"
#include "crypto/tests/cert_fixture.h"
#include "crypto/tests/vectors.h"

namespace {

// Contains a two-byte and a three-byte UTF-8 character. PKCS #12 derives its keys from 16-bit
// characters, so a password taken byte by byte would not open the file.
const char kUnicodePassword[] = "p\xC3\xA4ss\xE2\x82\xAC";

// A missing file is recorded as a failure, but the test goes on with empty contents.
Bytes PkcsFile(const std::string& name) {
  Bytes b = ReadBytes(SourceDir() + "/crypto/tests/data/pkcs/" + name);
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

// Adds a target list to the two open stores. An import goes into that list, and StoredEntries
// reads it back through the link set, so the list may only be used while the links are open.
class ImportTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_EQ(X509_StoreExportList(&links_, 31, 1, &target_), 0);
  }
  void TearDown() override {
    // The list was made from the link set, so it goes before the base class closes the links.
    X509_FreeCertList(target_);
    StoreFixture::TearDown();
  }

  // Runs an import as the shell does; `passwords` answer the password
  // pauses in turn (a null one cancels). Answers the final code and the
  // codes seen on the way.
  int32_t Import(int32_t kind, const Bytes& file, std::vector<const char*> passwords,
                 std::vector<int32_t>* codes = nullptr) {
    CertImporter* im = X509_NewImporter(kind);
    EXPECT_NE(im, nullptr);
    if (!im) return 1;
    // Stays 1 when X509_ImporterBegin refuses the file, because no step runs then.
    int32_t rc = 1;
    if (X509_ImporterBegin(im, file.data(), int32_t(file.size()))) {
      X509_ImporterSetTarget(im, target_);
      size_t asked = 0;
      // Ends the loop after 1000 steps, so an importer that never settles makes a test fail
      // instead of hang. The last code seen is returned in that case.
      for (int guard = 0; guard < 1000; guard++) {
        rc = X509_ImporterStep(im);
        if (codes) codes->push_back(rc);
        if (rc == IMPORT_AGAIN) continue;
        if (rc == IMPORT_VERIFIED) {
          status_ = im->status;
          // The importer waits at this code until it is answered; without the confirmation each
          // further step would report IMPORT_VERIFIED again.
          X509_ImporterConfirm(im, 1);
          continue;
        }
        if (rc == IMPORT_PASSWORD) {
          // Running out of passwords counts as a cancel, like an explicit null. Both send length
          // -1, while an empty password sends length 0 and is a real attempt.
          const char* pw = asked < passwords.size() ? passwords[asked++] : nullptr;
          X509_ImporterSetPassword(im, reinterpret_cast<const uint8_t*>(pw),
                                   pw ? int32_t(strlen(pw)) : -1);
          continue;
        }
        // Any code not handled above ends the import, including IMPORT_NO_KEY.
        break;
      }
    }
    // Ending comes before the memory is freed, and it also runs when X509_ImporterBegin has
    // failed.
    X509_ImporterEnd(im);
    Mem_Free(im);
    return rc;
  }

  // The stored entries: type, use bits and whether a key came along.
  struct Stored {
    int32_t type;
    uint32_t use;
    bool key;
  };
  std::vector<Stored> StoredEntries() {
    std::vector<Stored> out;
    for (int32_t i = 0; i < X509_CertListCount(target_); i++) {
      CertListEntry e;
      // The entry names its certificate by two numbers, which are passed on to X509_StoreGet to
      // fetch the record itself.
      X509_GetEntry(target_, i, &e);
      CertStoreEntry s;
      if (X509_StoreGet(&links_, int32_t(e.first), int32_t(e.second), &s) != 0) continue;
      // The fields are copied out before the release below, which pairs with the successful
      // X509_StoreGet above.
      out.push_back({s.type, s.use, s.key != nullptr && s.key_length > 0});
      X509_StoreRelease(&links_, int32_t(e.first), int32_t(e.second), &s);
    }
    return out;
  }

  CertList* target_ = nullptr;
  uint32_t status_ = 0;
};

// Used by two tests. The openssl one empties its store before each file, so the count is a total
// there; the public vector one compares the growth caused by each file.
struct FileCase {
  const char* file;
  const char* password;
  int32_t code;
  int32_t stored;  // certificates in the stores afterwards
};

TEST_F(ImportTest, Pkcs12FilesMadeByOpenssl) {
  const FileCase cases[] = {
      {"legacy.p12", "secret", IMPORT_OK, 2},
      {"des3_rc4.p12", "secret", IMPORT_OK, 2},
      {"pkcs5.p12", "secret", IMPORT_OK, 2},
      {"plain_key.p12", "secret", IMPORT_OK, 2},
      {"unicode.p12", kUnicodePassword, IMPORT_OK, 2},
      {"self.p12", "secret", IMPORT_OK, 1},
      {"nomac.p12", "secret", IMPORT_UNSUPPORTED, 0},
      {"pbes2_sha1mac.p12", "secret", IMPORT_ERR_ALGORITHM, 0},
      {"sha256mac.p12", "secret", IMPORT_ERR_ALGORITHM, 0},  // the MAC's digest is checked
      {"big_iter.p12", "secret", IMPORT_ERR_PARAMETERS, 0},
      {"chain.p7b", "secret", IMPORT_ERR_DECODE, 0},
  };
  for (const FileCase& c : cases) {
    // Starts each file with an empty copy store, so that counts do not add up across cases. Things
    // are released in the order list, links, store and set up again in reverse. The slot need not
    // be set again, as copy_ is initialized in place.
    X509_FreeCertList(target_);
    X509_CloseLinkSet(&links_);
    X509_TermMemStore(&copy_);
    ASSERT_TRUE(X509_InitCopyStore(&copy_, 32));
    ASSERT_EQ(X509_OpenLinkSet(&links_, STORE_READ_WRITE), 0);
    ASSERT_EQ(X509_StoreExportList(&links_, 31, 1, &target_), 0);
    // Cases that fail expect a count of 0 as well: a refused file must not leave part of its
    // contents behind.
    EXPECT_EQ(Import(IMPORT_PKCS12, PkcsFile(c.file), {c.password}), c.code) << c.file;
    EXPECT_EQ(int32_t(StoredEntries().size()), c.stored) << c.file;
  }
}

TEST_F(ImportTest, KeyGoesWithItsCertificate) {
  ASSERT_EQ(Import(IMPORT_PKCS12, PkcsFile("legacy.p12"), {"secret"}), IMPORT_OK);
  const std::vector<Stored> s = StoredEntries();
  ASSERT_EQ(s.size(), 2u);
  // The certificate that owns the key comes first, as a client certificate with the key bit set.
  // The root follows without key or key bit.
  EXPECT_EQ(s[0].type, STORE_TYPE_CLIENT);
  EXPECT_EQ(s[0].use, STORE_USE_CLIENT | STORE_USE_KEY);
  EXPECT_TRUE(s[0].key);
  EXPECT_EQ(s[1].type, STORE_TYPE_ROOT);
  EXPECT_EQ(s[1].use, uint32_t(STORE_USE_CLIENT));
  EXPECT_FALSE(s[1].key);
}

TEST_F(ImportTest, SelfSignedCertificateWithItsKey) {
  ASSERT_EQ(Import(IMPORT_PKCS12, PkcsFile("self.p12"), {"secret"}), IMPORT_OK);
  const std::vector<Stored> s = StoredEntries();
  ASSERT_EQ(s.size(), 1u);
  // A self-signed certificate without a key is filed as a root in the test above; with its own key
  // it becomes a client certificate.
  EXPECT_EQ(s[0].type, STORE_TYPE_CLIENT);
  EXPECT_EQ(s[0].use, 10u);
  EXPECT_TRUE(s[0].key);
}

TEST_F(ImportTest, WrongPasswordAsksAgain) {
  std::vector<int32_t> codes;
  // The first password fails the MAC check and the second is handed over at the next pause.
  EXPECT_EQ(Import(IMPORT_PKCS12, PkcsFile("legacy.p12"), {"wrong", "secret"}, &codes), IMPORT_OK);
  // Decode, ask, MAC fails and forgets, ask again, then on.
  ASSERT_GE(codes.size(), 6u);
  const std::vector<int32_t> start = {IMPORT_AGAIN, IMPORT_AGAIN, IMPORT_PASSWORD,
                                      IMPORT_AGAIN, IMPORT_AGAIN, IMPORT_PASSWORD};
  // The size check above makes begin() + 6 a valid position; later codes are not compared.
  EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.begin() + 6), start);
  // Cancelling the dialog ends the import without storing anything.
  EXPECT_EQ(Import(IMPORT_PKCS12, PkcsFile("legacy.p12"), {"wrong", nullptr}), IMPORT_FINISHED);
  EXPECT_EQ(StoredEntries().size(), 2u);  // only the first import's
}

TEST_F(ImportTest, NoKeyPausesWithItsCode) {
  std::vector<int32_t> codes;
  // The file has certificates but no key. Import stops at this code without answering it, so
  // nothing reaches the stores.
  EXPECT_EQ(Import(IMPORT_PKCS12, PkcsFile("certs_only.p12"), {"secret"}, &codes), IMPORT_NO_KEY);
  EXPECT_TRUE(StoredEntries().empty());
}

// Steps the importer by hand, because Import confirms each verification and could not show a
// refusal.
TEST_F(ImportTest, DeclinedVerificationStoresNothing) {
  CertImporter* im = X509_NewImporter(IMPORT_PKCS12);
  const Bytes file = PkcsFile("legacy.p12");
  ASSERT_TRUE(X509_ImporterBegin(im, file.data(), int32_t(file.size())));
  X509_ImporterSetTarget(im, target_);
  int32_t rc;
  // The empty body is intended: stepping repeats until something other than IMPORT_AGAIN comes
  // back.
  while ((rc = X509_ImporterStep(im)) == IMPORT_AGAIN) {
  }
  ASSERT_EQ(rc, IMPORT_PASSWORD);
  ASSERT_EQ(X509_ImporterSetPassword(im, reinterpret_cast<const uint8_t*>("secret"), 6), 1);
  while ((rc = X509_ImporterStep(im)) == IMPORT_AGAIN) {
  }
  ASSERT_EQ(rc, IMPORT_VERIFIED);
  // A step taken before the answer changes nothing and reports the same pause.
  EXPECT_EQ(X509_ImporterStep(im), IMPORT_VERIFIED);
  // A refusal ends with IMPORT_FINISHED, the same code a cancelled password gives.
  X509_ImporterConfirm(im, 0);
  EXPECT_EQ(X509_ImporterStep(im), IMPORT_FINISHED);
  X509_ImporterEnd(im);
  Mem_Free(im);
  EXPECT_TRUE(StoredEntries().empty());
}

TEST_F(ImportTest, Pkcs7Bundles) {
  // No passwords are supplied. If the bundle asked for one, it would be cancelled and the code
  // would not be IMPORT_OK.
  EXPECT_EQ(Import(IMPORT_PKCS7, PkcsFile("chain.p7b"), {}), IMPORT_OK);
  const std::vector<Stored> s = StoredEntries();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].type, STORE_TYPE_CA);
  EXPECT_EQ(s[1].type, STORE_TYPE_ROOT);
  EXPECT_EQ(s[0].use, uint32_t(STORE_USE_WEB));
  // A bundle without certificates imports nothing and says so.
  EXPECT_EQ(Import(IMPORT_PKCS7, PkcsFile("empty.p7b"), {}), IMPORT_NO_CERTIFICATE);
  // A PKCS #12 file is not a bundle.
  EXPECT_EQ(Import(IMPORT_PKCS7, PkcsFile("legacy.p12"), {}), IMPORT_ERR_DECODE);
}

// A bundle's self-issued certificate is stored as a root when its issuer
// and subject are the same name, though not the same bytes: case and inner
// spaces of a PrintableString do not make another name.
TEST_F(ImportTest, SelfIssuedByNameNotBytes) {
  Bytes file = PkcsFile("chain.p7b");
  // Finds the bundle's self-issued certificate: its offset and its names.
  int32_t issuer_at = -1, subject_at = -1, issuer_length = 0;
  // Tries each offset as the start of a certificate and stops at the first whose issuer and
  // subject have equal bytes.
  for (size_t i = 0; i < file.size() && issuer_at < 0; i++) {
    int32_t tag, length;
    const int32_t h = Der_ReadHeader(&file[i], int32_t(file.size() - i), &tag, &length);
    // 0x30 is the SEQUENCE tag that opens a certificate. A negative h means no readable header;
    // otherwise it is the header's length, so h + length covers the whole element.
    if (file[i] != 0x30 || h < 0) continue;
    Certificate* c = X509_NewCert(0);
    ASSERT_NE(c, nullptr);
    if (X509_ParseCert(c, &file[i], h + length) == 0 && c->issuer.length == c->subject.length &&
        memcmp(c->issuer.name, c->subject.name, size_t(c->issuer.length)) == 0) {
      // The parsed names point into the file buffer, which makes this subtraction valid. Offsets
      // are kept because the certificate is freed below.
      issuer_at = int32_t(c->issuer.name - file.data());
      subject_at = int32_t(c->subject.name - file.data());
      issuer_length = c->issuer.length;
    }
    X509_FreeCert(c);
  }
  ASSERT_GE(issuer_at, 0) << "no self-issued certificate in chain.p7b";
  // Every printable value of both names becomes a PrintableString (same
  // lengths, so the encoding stays whole); the issuer's letters are
  // upper-cased.
  int32_t changed = 0;
  for (const int32_t start : {issuer_at, subject_at}) {
    // One length serves both names, since the search accepted only names of equal length.
    NameIter it = {issuer_length, &file[size_t(start)], 0, 0, nullptr, 0};
    ASSERT_EQ(X509_NameIterInit(&it, 9), 1);
    const uint8_t* value;
    for (int32_t n; (n = X509_NameIterNext(&it, &value)) >= 0;) {
      // Below 128 the length takes a single byte, so the tag lies exactly two bytes before the
      // value. The write to v[-2] depends on this.
      ASSERT_LT(n, 128);
      // The iterator hands out a const pointer, so the writable one is found again by its offset
      // in the buffer.
      uint8_t* v = &file[size_t(value - file.data())];
      if (!Der_IsPrintable(v, n)) continue;
      // 0x13 is the PrintableString tag. Both names are retagged, so afterwards only the case of
      // the letters sets their printable values apart.
      v[-2] = 0x13;
      // The start test limits the upper-casing to the issuer; 'a' (97) minus 32 is 'A' (65).
      for (int32_t k = 0; start == issuer_at && k < n; k++)
        if (v[k] >= 'a' && v[k] <= 'z') v[k] = uint8_t(v[k] - 32), changed++;
    }
  }
  // Were no letter changed, the names would still match byte for byte and the test would show
  // nothing.
  ASSERT_GT(changed, 0);
  ASSERT_NE(memcmp(&file[size_t(issuer_at)], &file[size_t(subject_at)], size_t(issuer_length)), 0);
  EXPECT_EQ(Import(IMPORT_PKCS7, file, {}), IMPORT_OK);
  const std::vector<Stored> s = StoredEntries();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].type, STORE_TYPE_CA);
  // A comparison by bytes would have filed this one as a CA.
  EXPECT_EQ(s[1].type, STORE_TYPE_ROOT);
}

TEST_F(ImportTest, Base64TextIsRefused) {
  const std::string pem = "MIIBCgKCAQEAvXrU9Ah8Y6a3n2nW0t6fV0ZkG9KsR0dM0m+9Zr5Wb6m1A==";
  const Bytes text(pem.begin(), pem.end());
  // Only binary input is read. The text starts with 'M' (0x4D) where the outer SEQUENCE needs
  // 0x30, so both kinds stop at decoding.
  EXPECT_EQ(Import(IMPORT_PKCS7, text, {}), IMPORT_ERR_DECODE);
  EXPECT_EQ(Import(IMPORT_PKCS12, text, {}), IMPORT_ERR_DECODE);
}

TEST_F(ImportTest, PublicVectorFiles) {
  REQUIRE_VECTORS();
  const std::string dir = VectorsDir();
  const FileCase cases[] = {
      // Elliptic-curve keys are not imported.
      {"pkcs12/cert-rc2-key-3des.p12", "cryptography", IMPORT_UNSUPPORTED, 0},
      {"pkcs12/cert-none-key-none.p12", "cryptography", IMPORT_UNSUPPORTED, 0},
      {"pkcs12/name-1-pwd.p12", "password", IMPORT_UNSUPPORTED, 0},
      // Written with no password at all: the empty one opens it (then its
      // key is refused).
      {"pkcs12/no-password.p12", "", IMPORT_UNSUPPORTED, 0},
      {"pkcs12/no-cert-no-name-pwd.p12", "password", IMPORT_NO_KEY, 0},
      {"pkcs12/cert-key-aes256cbc.p12", "cryptography", IMPORT_ERR_ALGORITHM, 0},
      {"pkcs12/no-cert-key-aes256cbc.p12", "cryptography", IMPORT_ERR_ALGORITHM, 0},
      {"pkcs7/amazon-roots.p7b", nullptr, IMPORT_OK, 2},
  };
  for (const FileCase& c : cases) {
    const Bytes file = ReadBytes(dir + "/" + c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    // The directory at the start of the name selects the importer; find must return 0, meaning the
    // match is at the beginning.
    const int32_t kind = std::string(c.file).find("pkcs7") == 0 ? IMPORT_PKCS7 : IMPORT_PKCS12;
    // The stores are not emptied between these files, so the count before each import is
    // subtracted from the count after it.
    const size_t before = StoredEntries().size();
    EXPECT_EQ(Import(kind, file, {c.password}), c.code) << c.file;
    EXPECT_EQ(int32_t(StoredEntries().size() - before), c.stored) << c.file;
  }
}

// A DER element: tag, short or long length, contents.
Bytes Tlv(uint8_t tag, const Bytes& contents) {
  const size_t n = contents.size();
  Bytes out;
  out.reserve(n + 4);
  out.push_back(tag);
  // Lengths under 128 fit in one byte. Longer ones get 0x82 and two length bytes, so 300 becomes
  // 82 01 2C; contents may therefore not exceed 65535 bytes.
  if (n < 128) {
    out.push_back(uint8_t(n));
  } else {
    out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A SafeBag holding a CertBag with the given certificate type.
Bytes CertSafeBag(const Bytes& cert_type, const Bytes& value) {
  const Bytes cert_bag_oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
  // Built from the inside out: type and value form the inner SEQUENCE, which is then wrapped
  // behind the bag's own type. 0xA0 is the explicit tag [0] that both levels put around their
  // value.
  const Bytes cert_bag = Tlv(0x30, Cat({Tlv(0x06, cert_type), Tlv(0xA0, value)}));
  return Tlv(0x30, Cat({Tlv(0x06, cert_bag_oid), Tlv(0xA0, cert_bag)}));
}

TEST(Pkcs12Bags, CertificateBagTypes) {
  const Bytes x509 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};
  const Bytes sdsi = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x02};
  const Bytes unknown = {0x2A, 0x03, 0x04};
  const Bytes& der = Chain("root");
  struct Case {
    Bytes bag;
    int32_t code, kind;
  } cases[] = {
      {CertSafeBag(x509, Tlv(0x04, der)), 0, DER_OID_X509_CERTIFICATE},
      {CertSafeBag(sdsi, Tlv(0x16, Bytes{'x'})), 0, DER_OID_SDSI_CERTIFICATE},
      {CertSafeBag(unknown, Tlv(0x04, der)), IMPORT_ERR_CERT_TYPE, 0},
  };
  for (const Case& c : cases) {
    // The decoded records refer to the encoded bag, so the bag has to outlive them.
    BerElement bag[BER_SAFE_BAG_RECORDS];
    ASSERT_EQ(Ber_Decode(BER_T_SAFE_BAG, c.bag.data(), int32_t(c.bag.size()), bag), 0);
    EXPECT_EQ(Pkcs12_BagType(bag), DER_OID_CERT_BAG);
    const uint8_t* data;
    // Starting at 0 keeps the refused case out of the certificate comparison below.
    int32_t length, kind = 0;
    uint8_t* block = nullptr;
    EXPECT_EQ(Pkcs12_GetBagValue(bag, nullptr, -1, &data, &length, &kind, &block), c.code);
    // A null block means that nothing was allocated: the value lies inside the bag itself and
    // needs no freeing.
    EXPECT_EQ(block, nullptr);
    if (c.code == 0) {
      EXPECT_EQ(kind, c.kind);
    }
    if (kind == DER_OID_X509_CERTIFICATE) {
      EXPECT_EQ(Bytes(data, data + length), der);
    }
  }
  // An X.509 certificate bag whose value is not an OCTET STRING is refused.
  const Bytes wrong = CertSafeBag(x509, Tlv(0x16, Bytes{'x'}));
  BerElement bag[BER_SAFE_BAG_RECORDS];
  // The same 0x16 value is accepted for the SDSI type above, so the tag allowed depends on the
  // certificate type. The mismatch is found during decoding, before a value is asked for.
  EXPECT_EQ(Ber_Decode(BER_T_SAFE_BAG, wrong.data(), int32_t(wrong.size()), bag), BER_ERR_TAG);
}

// PKCS #7 data in constructed form is joined; a bare OCTET STRING is not.
TEST(Pkcs7Data, SegmentsAreJoined) {
  const Bytes data_oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  // 0x24 is the OCTET STRING tag 0x04 with the constructed bit 0x20. The middle segment is empty
  // and must add nothing to "ab" and "c".
  const Bytes segmented = Tlv(
      0x30,
      Cat({Tlv(0x06, data_oid),
           Tlv(0xA0, Tlv(0x24, Cat({Tlv(0x04, {'a', 'b'}), Tlv(0x04, {}), Tlv(0x04, {'c'})})))}));
  BerElement ci[BER_CONTENT_INFO_RECORDS];
  ASSERT_EQ(Pkcs7_DecodeContentInfo(ci, segmented.data(), int32_t(segmented.size())), 0);
  const uint8_t* data;
  int32_t length;
  uint8_t* block;
  ASSERT_EQ(Pkcs7_GetData(ci, nullptr, -1, &data, &length, &block), 0);
  EXPECT_EQ(std::string(data, data + length), "abc");
  // Joining needs a new buffer, so data points to the block, and the caller must give it back with
  // Pkcs7_FreeData and its length.
  EXPECT_EQ(data, block);
  Pkcs7_FreeData(block, length);
  // Segments that nest further are not read.
  const Bytes nested =
      Tlv(0x30, Cat({Tlv(0x06, data_oid), Tlv(0xA0, Tlv(0x24, Tlv(0x24, Tlv(0x04, {'a'}))))}));
  EXPECT_EQ(Pkcs7_DecodeContentInfo(ci, nested.data(), int32_t(nested.size())), IMPORT_ERR_DECODE);
  const Bytes plain = Tlv(0x30, Cat({Tlv(0x06, data_oid), Tlv(0xA0, Tlv(0x04, {'z'}))}));
  ASSERT_EQ(Pkcs7_DecodeContentInfo(ci, plain.data(), int32_t(plain.size())), 0);
  ASSERT_EQ(Pkcs7_GetData(ci, nullptr, -1, &data, &length, &block), 0);
  // A value in one piece is returned where it lies in the input, so there is no block to free.
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(std::string(data, data + length), "z");
}

// RSA keys with their certificates: a sample of the PKITS files.
TEST_F(ImportTest, PkitsFiles) {
  REQUIRE_VECTORS();
  const std::string dir = VectorsDir() + "/x509/PKITS_data/pkcs12/";
  const char* files[] = {"AllCertificatesNoPoliciesTest2EE.p12", "BadSignedCACert.p12",
                         "BadnotAfterDateCACert.p12", "AnyPolicyTest14EE.p12",
                         "BadCRLIssuerNameCACert.p12"};
  for (const char* f : files) {
    const Bytes file = ReadBytes(dir + f);
    ASSERT_FALSE(file.empty()) << f;
    const size_t before = StoredEntries().size();
    EXPECT_EQ(Import(IMPORT_PKCS12, file, {"password"}), IMPORT_OK) << f;
    // Asks for at least one new entry, since the files may hold different numbers of certificates.
    EXPECT_GE(StoredEntries().size(), before + 1) << f;
  }
  const std::vector<Stored> s = StoredEntries();
  // Looks at the entries of the five files together: each stored certificate must have arrived
  // with its key.
  for (const Stored& e : s) EXPECT_TRUE(e.key) << e.type;
}

TEST_F(ImportTest, EveryCutOfAFileFailsCleanly) {
  const Bytes whole = PkcsFile("legacy.p12");
  // Tries prefixes of 1, 8, 15 and so on bytes. The full length is left out, as it would import.
  for (size_t n = 1; n < whole.size(); n += 7) {
    const Bytes cut(whole.begin(), whole.begin() + long(n));
    // Which error appears depends on where the cut falls, so any code but success will do.
    EXPECT_NE(Import(IMPORT_PKCS12, cut, {"secret"}), IMPORT_OK) << n;
  }
  // The stores are not emptied in the loop, so this one check covers all the cuts tried.
  EXPECT_TRUE(StoredEntries().empty());
}

}  // namespace
