/*
 * Checks certificate stores at two levels. The first group calls the operations table directly and
 * runs each test against both in-memory stores, one that refers to the caller's bytes and one that
 * copies them. The second group goes through a set of links to the stores in numbered slots, where
 * adding also decodes the bytes and looks for duplicates, and where searches, chain building and
 * exports span the slots. At both levels a link must be open before use, and a successful get is
 * paired with a release.
 */
#include "crypto/cert_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/tests/cert_fixture.h"

namespace {

// An entry of type `type` over caller bytes, for the raw store operations.
CertStoreEntry RawEntry(const uint8_t* der, int32_t n, int32_t type = STORE_TYPE_SERVER,
                        const char* name = nullptr) {
  // Members not set here, such as the key and its length, stay null or zero. The entry borrows der
  // and name, so they must live as long as the entry is in use, and longer if a reference store
  // takes it.
  CertStoreEntry e = {};
  e.use = STORE_USE_WEB, e.type = type, e.slot = 0;
  e.name = name, e.name_length = name ? int32_t(strlen(name)) : 0;
  e.der = der, e.der_length = n;
  e.serial_offset = e.issuer_offset = e.subject_offset = -1;
  return e;
}

// Parameter 0 selects the reference store and 1 the copying store, each with 32 slots. The tests
// share one read-write link and open further links where they need another mode.
class MemStoreTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // A fatal failure here also keeps the test body from running on a store that was not set up.
    ASSERT_TRUE(GetParam() ? X509_InitCopyStore(&store_, 32) : X509_InitRefStore(&store_, 32));
    ASSERT_EQ(ops().open(&store_.base, STORE_READ_WRITE, &link_), 0);
  }
  void TearDown() override { X509_TermMemStore(&store_); }
  const CertStoreOps& ops() { return store_.base.ops; }

  MemCertStore store_;
  void* link_ = nullptr;
  // A member and not a local, because the reference store keeps pointing at these bytes. They need
  // not be a certificate, since the raw operations do not decode.
  uint8_t bytes_[4] = {1, 2, 3, 4};
};

TEST_P(MemStoreTest, FullStoreRefusesTheThirtyThirdAndStaysAsItWas) {
  const CertStoreEntry e = RawEntry(bytes_, 4);
  int32_t index;
  for (int32_t i = 0; i < 32; i++) {
    // The same entry goes in 32 times: this level has no duplicate check, which belongs to
    // X509_StoreAdd.
    ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(ops().add(&store_.base, link_, &e, &index), STORE_ERR_FULL);
  EXPECT_EQ(store_.used, 32);
}

TEST_P(MemStoreTest, DeletedSlotIsReusedAndEmptySlotsReportEmpty) {
  const CertStoreEntry e = RawEntry(bytes_, 4);
  int32_t index;
  for (int32_t i = 0; i < 8; i++) ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  EXPECT_EQ(ops().remove(&store_.base, link_, 5), 0);
  // An empty slot and an index outside the store give different errors. Slot 5 is in range but
  // vacant, while -1 and 32 lie just outside the range 0 to 31.
  EXPECT_EQ(ops().remove(&store_.base, link_, 5), STORE_ERR_EMPTY);
  CertStoreEntry out;
  EXPECT_EQ(ops().get(&store_.base, link_, 5, &out), STORE_ERR_EMPTY);
  EXPECT_EQ(ops().get(&store_.base, link_, -1, &out), STORE_ERR_FAILED);
  EXPECT_EQ(ops().get(&store_.base, link_, 32, &out), STORE_ERR_FAILED);
  ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  // The vacated slot 5 is taken before the untouched slot 8.
  EXPECT_EQ(index, 5);
}

TEST_P(MemStoreTest, LinksAreCheckedForTheirMode) {
  void* reader;
  ASSERT_EQ(ops().open(&store_.base, STORE_READ, &reader), 0);
  const CertStoreEntry e = RawEntry(bytes_, 4);
  int32_t index;
  // A link opened for reading is refused by add, remove and update, but get accepts it further
  // down.
  EXPECT_EQ(ops().add(&store_.base, reader, &e, &index), STORE_ERR_FAILED);
  ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  EXPECT_EQ(ops().remove(&store_.base, reader, index), STORE_ERR_FAILED);
  EXPECT_EQ(ops().update(&store_.base, reader, index, &e, STORE_FIELD_USE), STORE_ERR_FAILED);
  // An address that did not come from open. The store has to recognise its own links instead of
  // trusting the pointer.
  int bogus = 0;
  CertStoreEntry out;
  EXPECT_EQ(ops().get(&store_.base, &bogus, index, &out), STORE_ERR_FAILED);
  EXPECT_EQ(ops().get(&store_.base, reader, index, &out), 0);
  // The entry is given back before its link is closed; after the close the same pointer is refused
  // like the bogus one.
  ops().release(&store_.base, reader, index, &out);
  ops().close(&store_.base, reader);
  EXPECT_EQ(ops().get(&store_.base, reader, index, &out), STORE_ERR_FAILED);
}

TEST_P(MemStoreTest, ReferenceStoreSharesTheBytesAndCopyStoreKeepsItsOwn) {
  uint8_t der[3] = {7, 8, 9};
  char name[] = "Name";
  const CertStoreEntry e = RawEntry(der, 3, STORE_TYPE_SERVER, name);
  int32_t index;
  ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  // Both buffers change after the add. The reference store then shows 42 and "Game", while the
  // copying store still has 7 and "Name".
  der[0] = 42;
  name[0] = 'G';
  CertStoreEntry out;
  ASSERT_EQ(ops().get(&store_.base, link_, index, &out), 0);
  EXPECT_EQ(out.der[0], GetParam() ? 7 : 42);
  EXPECT_EQ(std::string(out.name, size_t(out.name_length)), GetParam() ? "Name" : "Game");
  // The slot number comes from the store: the entry was passed in with 0, yet the copying store
  // reports 1.
  EXPECT_EQ(out.slot, GetParam() ? 1 : 0);
  ops().release(&store_.base, link_, index, &out);
}

TEST_P(MemStoreTest, FindByNameAndUnknownKinds) {
  // Only index 1 equals the wanted name. The others are near misses: extra words in the middle,
  // one letter short, and a trailing space, so a comparison by prefix or with trimming would find
  // too much.
  const char* names[] = {"Thawte Premium Server CA", "Thawte Server CA", "Thawte Server C",
                         "Thawte Server CA "};
  int32_t index;
  for (const char* n : names) {
    const CertStoreEntry e = RawEntry(bytes_, 4, STORE_TYPE_ROOT, n);
    ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  }
  void* cursor;
  // The position lives in the cursor and not in the match, so one cursor serves several different
  // matches in turn.
  ASSERT_EQ(ops().begin_find(&store_.base, link_, &cursor), 0);
  const CertMatch by_name = {31, STORE_MATCH_NAME, "Thawte Server CA", 0};
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &by_name, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &by_name, &index), STORE_ERR_EMPTY);
  // A cursor at the end starts again at slot 0.
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &by_name, &index), 0);
  EXPECT_EQ(index, 1);
  // The name fits but the type bit does not, and both must. The mask is built as 1 shifted by the
  // type, so 31 covers types 0 to 4.
  const CertMatch wrong_type = {1u << STORE_TYPE_CA, STORE_MATCH_NAME, "Thawte Server CA", 0};
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &wrong_type, &index), STORE_ERR_EMPTY);
  // An unknown kind matches nothing and ends as an ordinary empty search, not as a failure.
  const CertMatch kind9 = {31, 9, "Thawte Server CA", 0};
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &kind9, &index), STORE_ERR_EMPTY);
  const CertMatch any = {31, STORE_MATCH_ANY, nullptr, 0};
  // The search before ran to the end and so reset the cursor, which is why this one begins at
  // index 0.
  EXPECT_EQ(ops().find_next(&store_.base, link_, cursor, &any, &index), 0);
  EXPECT_EQ(index, 0);
  ops().end_find(&store_.base, link_, cursor);
}

TEST_P(MemStoreTest, UpdateRewritesOnlyTheMaskedFields) {
  const CertStoreEntry e = RawEntry(bytes_, 4, STORE_TYPE_CA, "Old");
  int32_t index;
  ASSERT_EQ(ops().add(&store_.base, link_, &e, &index), 0);
  // Type, bytes and length also differ from the stored entry, but the mask names only use and
  // name. The old type and the length of 4 must survive.
  CertStoreEntry change = RawEntry(nullptr, 0, STORE_TYPE_ROOT, "New name");
  change.use = 6;
  ASSERT_EQ(ops().update(&store_.base, link_, index, &change, STORE_FIELD_USE | STORE_FIELD_NAME),
            0);
  CertStoreEntry out;
  ASSERT_EQ(ops().get(&store_.base, link_, index, &out), 0);
  EXPECT_EQ(out.use, 6u);
  EXPECT_EQ(out.type, STORE_TYPE_CA);
  EXPECT_EQ(std::string(out.name, size_t(out.name_length)), "New name");
  EXPECT_EQ(out.der_length, 4);
  ops().release(&store_.base, link_, index, &out);
}

INSTANTIATE_TEST_SUITE_P(RefAndCopy, MemStoreTest, ::testing::Values(0, 1));

// ---- Slots, link sets and the searches ----

using StoreTest = StoreFixture;

TEST_F(StoreTest, SlotsAndLinkSets) {
  CertStore incomplete = ref_.base;
  // A store lacking even one operation is refused when it is put into a slot, so later calls need
  // not test for null operations.
  incomplete.ops.update = nullptr;
  EXPECT_EQ(X509_SetStoreSlot(&slots_, 2, &incomplete), STORE_ERR_FAILED);
  EXPECT_EQ(X509_SetStoreSlot(&slots_, 3, &ref_.base), STORE_ERR_FAILED);
  // The fixture has already opened the set. Opening it again fails and leaves its flags as they
  // were.
  EXPECT_EQ(X509_OpenLinkSet(&links_, STORE_READ), STORE_ERR_FAILED);
  EXPECT_EQ(links_.flags, 1u);
  EXPECT_EQ(X509_CloseLinkSet(&links_), 0u);
  CertStoreEntry e;
  // With the links closed even a plain read fails; opening the set again is allowed.
  EXPECT_EQ(X509_StoreGet(&links_, 0, 0, &e), STORE_ERR_FAILED);
  EXPECT_EQ(X509_OpenLinkSet(&links_, STORE_READ_WRITE), 0);
}

TEST_F(StoreTest, AddRefusesDuplicatesUnlessReplacing) {
  const int32_t first = Add("leaf", STORE_TYPE_SERVER, STORE_USE_WEB);
  const Bytes& der = Chain("leaf");
  AddCertRecord r = {1,          STORE_TYPE_SERVER,   STORE_USE_CLIENT, "Again",
                     der.data(), int32_t(der.size()), nullptr,          0};
  int32_t index, ds, di;
  // Use and name differ from the stored entry, but the bytes are the same, and that makes it a
  // duplicate. The last two outputs tell where the existing entry is.
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_DUPLICATE);
  EXPECT_EQ(ds, 1);
  EXPECT_EQ(di, first);
  // Replacing keeps the index and takes over the new use and name, with the store still at one
  // entry.
  ASSERT_EQ(X509_StoreAdd(&links_, &r, 1, &index, &ds, &di), 0);
  EXPECT_EQ(index, first);
  CertStoreEntry e;
  ASSERT_EQ(X509_StoreGet(&links_, 1, index, &e), 0);
  EXPECT_EQ(e.use, uint32_t(STORE_USE_CLIENT));
  EXPECT_EQ(std::string(e.name, size_t(e.name_length)), "Again");
  X509_StoreRelease(&links_, 1, index, &e);
  EXPECT_EQ(copy_.used, 1);
  // Replacing from another slot moves the entry there.
  r.slot = 0;
  ASSERT_EQ(X509_StoreAdd(&links_, &r, 1, &index, &ds, &di), 0);
  // The duplicate is looked for across slots, not just in the target. Otherwise the certificate
  // would now be in both stores.
  EXPECT_EQ(copy_.used, 0);
  EXPECT_EQ(ref_.used, 1);
}

TEST_F(StoreTest, AddChecksTheBytesAndTheKey) {
  const Bytes& der = Chain("leaf");
  // One byte short, so the encoding ends before its declared length.
  Bytes broken(der.begin(), der.end() - 1);
  AddCertRecord r = {
      1, STORE_TYPE_SERVER, 0, nullptr, broken.data(), int32_t(broken.size()), nullptr, 0};
  int32_t index, ds, di;
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_UNDECODABLE);
  r.type = STORE_TYPE_CRL;
  r.der = der.data(), r.der_length = int32_t(der.size());
  // The whole certificate is good but fails as a CRL, so the type decides how the bytes are
  // decoded. A type outside 0 to 4 is a plain failure instead.
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_UNDECODABLE);
  r.type = 5;
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_FAILED);
  r.type = STORE_TYPE_CLIENT;
  r.slot = 2;  // no store there
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_FAILED);
  r.slot = 1;
  const uint8_t not_a_key[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  r.key = not_a_key, r.key_length = sizeof not_a_key;
  r.use = STORE_USE_CLIENT | STORE_USE_KEY;
  // The certificate decodes and the slot is valid by now, so the failure comes from the key bytes
  // alone.
  EXPECT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), STORE_ERR_FAILED);
  const Bytes key = ReadBytes(SourceDir() + "/crypto/tests/data/k1024.der");
  // Separates a data file that could not be read from a key the store refuses.
  ASSERT_FALSE(key.empty());
  r.key = key.data(), r.key_length = int32_t(key.size());
  ASSERT_EQ(X509_StoreAdd(&links_, &r, 0, &index, &ds, &di), 0);
  CertStoreEntry e;
  ASSERT_EQ(X509_StoreGet(&links_, 1, index, &e), 0);
  EXPECT_EQ(e.key_length, int32_t(key.size()));
  EXPECT_EQ(memcmp(e.key, key.data(), key.size()), 0);
  X509_StoreRelease(&links_, 1, index, &e);
}

TEST_F(StoreTest, FindsBySubjectIssuerSerialAndBytes) {
  Add("root", STORE_TYPE_ROOT, 7, 0);
  const int32_t inter = Add("inter", STORE_TYPE_CA, 7);
  Add("leaf", STORE_TYPE_SERVER, 1);
  Certificate* leaf = X509_NewCert(0);
  const Bytes& der = Chain("leaf");
  ASSERT_EQ(X509_ParseCert(leaf, der.data(), int32_t(der.size())), 0u);
  int32_t slot, index;
  // The pointer in a match means something different for each kind: a name here, a parsed
  // certificate for issuer and serial, and raw bytes with a length for the last two. Looking for
  // the leaf's issuer as a subject yields the intermediate, and mask 3 limits that to types 0 and
  // 1.
  const CertMatch subject = {3, STORE_MATCH_SUBJECT, &leaf->issuer, 0};
  ASSERT_EQ(X509_StoreFind(&links_, &subject, &slot, &index), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(index, inter);
  const CertMatch serial = {15, STORE_MATCH_ISSUER_SERIAL, leaf, 0};
  ASSERT_EQ(X509_StoreFind(&links_, &serial, &slot, &index), 0);
  const CertMatch bytes = {15, STORE_MATCH_CERT_BYTES, der.data(), int32_t(der.size())};
  ASSERT_EQ(X509_StoreFind(&links_, &bytes, &slot, &index), 0);
  const CertMatch crl_bytes = {16, STORE_MATCH_CRL_BYTES, der.data(), int32_t(der.size())};
  // The same bytes that were just found are not found here, because mask 16 admits nothing but
  // CRLs.
  EXPECT_EQ(X509_StoreFind(&links_, &crl_bytes, &slot, &index), STORE_ERR_EMPTY);
  // Freed only now, as two of the matches above point into the parsed leaf.
  X509_FreeCert(leaf);

  int32_t count = 0;
  const CertMatch all = {31, STORE_MATCH_ANY, nullptr, 0};
  EXPECT_EQ(X509_StoreForEach(
                &links_, &all,
                [](int32_t, const CertStoreEntry* e, void* user) -> int32_t {
                  // A non-zero result from the callback ends the walk and becomes the result of
                  // the call; zero goes on. The root in slot 0 and the intermediate come first, so
                  // the leaf is the third entry counted.
                  ++*static_cast<int32_t*>(user);
                  return e->type == STORE_TYPE_SERVER ? 77 : 0;
                },
                &count),
            77);
  EXPECT_EQ(count, 3);
}

TEST_F(StoreTest, BuildChainFollowsIssuersToTheRoot) {
  Add("root", STORE_TYPE_ROOT, 7, 0);
  Add("inter", STORE_TYPE_CA, 7);
  // Stored with the web use only, while the chain below is asked for with the client use. That is
  // reported as a status on the leaf entry and does not stop the chain from being built.
  const int32_t leaf = Add("leaf", STORE_TYPE_CLIENT, STORE_USE_WEB);
  // Both forms give the same chain and statuses; they differ in whether the list owns its bytes or
  // refers to the store.
  for (int backed = 0; backed < 2; backed++) {
    CertList* chain;
    ASSERT_EQ(
        X509_StoreBuildChain(&links_, CERT_LIST_CLIENT, STORE_USE_CLIENT, 1, leaf, backed, &chain),
        0);
    ASSERT_EQ(X509_CertListCount(chain), 3);
    EXPECT_EQ(X509_GetEntryFlags(chain, 0) & 0xFF, uint32_t(STORE_TYPE_CLIENT));
    EXPECT_EQ(X509_GetEntryFlags(chain, 2) & 0xFF, uint32_t(STORE_TYPE_ROOT));
    EXPECT_EQ(X509_GetEntryFlags(chain, 0) & CERT_ENTRY_OWNED, backed ? 0u : CERT_ENTRY_OWNED);
    // The leaf lacks the wanted use; the others have it.
    EXPECT_EQ(X509_GetEntryStatus(chain, 0), X509_STATUS_ANCHOR_NOT_TRUSTED);
    EXPECT_EQ(X509_GetEntryStatus(chain, 1), 0u);
    X509_FreeCertList(chain);
  }
  CertListSet* chains;
  ASSERT_EQ(X509_StoreClientChains(&links_, &chains), 0);
  // Just one stored entry has the client type, so the set holds one chain, again with three
  // certificates.
  ASSERT_EQ(X509_CertListSetCount(chains), 1);
  EXPECT_EQ(X509_CertListCount(X509_GetSetList(chains, 0)), 3);
  EXPECT_EQ(X509_GetSetKey(chains, 0), 0u);
  X509_FreeCertListSet(chains);
}

TEST_F(StoreTest, BuildChainStopsWhenTwoCasNameEachOther) {
  const int32_t a = Add("loop_a", STORE_TYPE_CA, 7);
  Add("loop_b", STORE_TYPE_CA, 7);
  CertList* chain;
  ASSERT_EQ(X509_StoreBuildChain(&links_, CERT_LIST_CLIENT, 0, 1, a, 1, &chain), 0);
  // Following issuers alone would go round for ever. The chain ends once both are in it, and the
  // call still succeeds without a root.
  EXPECT_EQ(X509_CertListCount(chain), 2);
  X509_FreeCertList(chain);
}

TEST_F(StoreTest, ExportListsEveryEntryOfTheMask) {
  Add("root", STORE_TYPE_ROOT, 7, 0);
  Add("inter", STORE_TYPE_CA, 7);
  Add("crl_revoking", STORE_TYPE_CRL, 7);
  CertList* list;
  ASSERT_EQ(X509_StoreExportList(&links_, 15, 1, &list), 0);
  // Mask 15 leaves out the CRL, which has type 4; mask 31 below brings it in as the third entry.
  ASSERT_EQ(X509_CertListCount(list), 2);
  EXPECT_EQ(X509_GetEntryFlags(list, 0), CERT_ENTRY_STORE | uint32_t(STORE_TYPE_ROOT));
  EXPECT_EQ(X509_GetEntryFlags(list, 1), CERT_ENTRY_STORE | uint32_t(STORE_TYPE_CA));
  X509_FreeCertList(list);
  ASSERT_EQ(X509_StoreExportList(&links_, 31, 0, &list), 0);
  ASSERT_EQ(X509_CertListCount(list), 3);
  // The argument 0 in this export makes the list own copies, which adds CERT_ENTRY_OWNED. The
  // store flag is set either way.
  EXPECT_EQ(X509_GetEntryFlags(list, 2),
            CERT_ENTRY_STORE | CERT_ENTRY_OWNED | uint32_t(STORE_TYPE_CRL));
  X509_FreeCertList(list);
  X509_CloseLinkSet(&links_);
  // An export needs open links, even though the stores still hold their entries.
  EXPECT_EQ(X509_StoreExportList(&links_, 15, 1, &list), STORE_ERR_FAILED);
}

TEST_F(StoreTest, UsesAndRenames) {
  const int32_t i = Add("inter", STORE_TYPE_CA, 1);
  // The last argument chooses between setting and clearing: 1 with 6 set gives 7, and clearing 1
  // leaves 6.
  EXPECT_EQ(X509_StoreSetUses(&links_, 1, i, 6, 1), 0);
  EXPECT_EQ(X509_StoreSetUses(&links_, 1, i, 1, 0), 0);
  EXPECT_EQ(X509_StoreRename(&links_, 1, i, "Renamed", 7), 0);
  CertStoreEntry e;
  ASSERT_EQ(X509_StoreGet(&links_, 1, i, &e), 0);
  EXPECT_EQ(e.use, 6u);
  EXPECT_EQ(std::string(e.name, size_t(e.name_length)), "Renamed");
  X509_StoreRelease(&links_, 1, i, &e);
  // Index 9 is within the store but vacant, so the result is the empty error and not the general
  // failure.
  EXPECT_EQ(X509_StoreSetUses(&links_, 1, 9, 1, 1), STORE_ERR_EMPTY);
}

}  // namespace
