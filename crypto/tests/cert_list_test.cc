/*
 * Exercises certificate lists that hold their own bytes and lists backed by a certificate store.
 * The owned lists are built from named sample certificates, read back entry by entry, copied,
 * written to a flat block and parsed again, with damaged blocks fed in to see what the reader
 * refuses. Entries are compared by DER bytes, so a mix-up of order or ownership shows up as a
 * wrong certificate. The store-backed tests work through the links opened by the fixture, where a
 * change to the list is also a change to the store.
 */
#include "crypto/cert_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/tests/cert_fixture.h"

namespace {

// Builds the value from single bytes, low byte first, so the checks depend neither on the host's
// byte order nor on alignment. The bytes 00 01 F0 F0 give 0xF0F00100.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the block while it is locked, so the result stays usable after the handle is unlocked or
// freed. The handle still belongs to the caller.
Bytes HandleBytes(MemHandle h) {
  const auto* p = static_cast<const uint8_t*>(Mem_LockHandle(h));
  Bytes out(p, p + Mem_HandleSize(h));
  Mem_UnlockHandle(h);
  return out;
}

// The caller must free the returned handle with Mem_FreeHandle.
MemHandle NewHandleWith(const Bytes& bytes) {
  MemHandle h = Mem_NewHandle(int32_t(bytes.size()));
  memcpy(Mem_LockHandle(h), bytes.data(), bytes.size());
  Mem_UnlockHandle(h);
  return h;
}

// Copies the DER before the release, because c must not be used afterwards. A failed lookup is
// recorded without stopping the test, and the null check then returns an empty result. This relies
// on X509_GetCert clearing c on failure, which a test below checks.
Bytes EntryDer(CertList* list, int32_t index) {
  Certificate* c;
  EXPECT_EQ(X509_GetCert(list, index, &c), 0u);
  if (!c) return {};
  Bytes out(c->der, c->der + c->der_length);
  X509_ReleaseCert(list, c);
  return out;
}

TEST(CertListTest, KindsCountsAndCopies) {
  EXPECT_EQ(X509_NewCertList(0), nullptr);
  EXPECT_EQ(X509_NewCertList(4), nullptr);
  ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
  EXPECT_EQ(X509_CertListCount(list.get()), 2);
  EXPECT_EQ(X509_GetListKind(list.get()), CERT_LIST_SERVER);
  // Set before the copy is made, so the copy has to carry the status of an entry as well as its
  // bytes.
  X509_OrEntryStatus(list.get(), 1, 0x40);
  ListPtr copy(X509_CopyCertList(list.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(X509_GetEntryStatus(copy.get(), 1), 0x40u);
  EXPECT_EQ(EntryDer(copy.get(), 1), Chain("inter"));
  list.reset();  // the copy owns its own bytes
  EXPECT_EQ(EntryDer(copy.get(), 0), Chain("leaf"));
  // A list of this kind can be created but not copied; the copy call answers null.
  ListPtr stores(X509_NewCertList(CERT_LIST_STORES));
  EXPECT_EQ(X509_CopyCertList(stores.get()), nullptr);
}

TEST(CertListTest, GetCertRefusesBadIndexesAndUndecodableEntries) {
  ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf"});
  const uint8_t junk[] = {0x30, 0x01, 0x00};
  // Adding does not decode: the three bytes are accepted and get index 1. Only X509_GetCert finds
  // that they are no certificate.
  ASSERT_EQ(X509_AddCertCopy(list.get(), junk, 3, 0), 1);
  // Starts as a non-null value so that the null check below proves the call cleared it.
  Certificate* c = reinterpret_cast<Certificate*>(1);
  EXPECT_EQ(X509_GetCert(list.get(), 1, &c), X509_STATUS_UNDECODABLE);
  EXPECT_EQ(c, nullptr);
  // With two entries, index 2 is the first one past the end. A bad index, a null output pointer
  // and undecodable bytes share one status.
  EXPECT_EQ(X509_GetCert(list.get(), 2, &c), X509_STATUS_UNDECODABLE);
  EXPECT_EQ(X509_GetCert(list.get(), -1, &c), X509_STATUS_UNDECODABLE);
  EXPECT_EQ(X509_GetCert(list.get(), 0, nullptr), X509_STATUS_UNDECODABLE);
  CertListEntry e;
  X509_GetEntry(list.get(), 0, &e);
  // The flag hides the entry without discarding its bytes: once it is cleared and written back,
  // the same index decodes again.
  e.flags |= CERT_ENTRY_DELETED;
  X509_SetEntry(list.get(), 0, &e);
  EXPECT_EQ(X509_GetCert(list.get(), 0, &c), X509_STATUS_UNDECODABLE);
  e.flags &= ~CERT_ENTRY_DELETED;
  X509_SetEntry(list.get(), 0, &e);
  ASSERT_EQ(X509_GetCert(list.get(), 0, &c), 0u);
  EXPECT_EQ(c->list_index, 0);
  X509_ReleaseCert(list.get(), c);
}

TEST(CertListTest, SerialisedFormOfTwoCertificates) {
  ListPtr list = MakeList(CERT_LIST_SERVER, {"root", "leaf"});
  X509_OrEntryStatus(list.get(), 1, 0x8000002);
  const size_t a = Chain("root").size(), b = Chain("leaf").size();
  // The block is a 4-byte count, then three 4-byte words per certificate (2 * 12 = 24), then the
  // DER bytes. The words are grouped by field, not by certificate: flags at 4 and 8, statuses at
  // 12 and 16, lengths at 20 and 24, and the first DER at 28.
  ASSERT_EQ(X509_SerializedSize(list.get()), int32_t(4 + 24 + a + b));
  MemHandle h = X509_SerializeCertList(list.get());
  ASSERT_NE(h, nullptr);
  const Bytes bytes = HandleBytes(h);
  EXPECT_EQ(Word(&bytes[0]), 2u);
  EXPECT_EQ(Word(&bytes[4]), 0xF0F00100u);
  EXPECT_EQ(Word(&bytes[8]), 0xF0F00100u);
  EXPECT_EQ(Word(&bytes[12]), 0u);
  EXPECT_EQ(Word(&bytes[16]), 0x8000002u);
  EXPECT_EQ(Word(&bytes[20]), uint32_t(a));
  EXPECT_EQ(Word(&bytes[24]), uint32_t(b));
  EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 28 + long(a)), Chain("root"));

  // Read into a list of another kind than the one written, which works because the block has no
  // field for the kind. The stored flags word is not taken over as it stands: the entry comes back
  // with just CERT_ENTRY_OWNED.
  ListPtr back(X509_NewCertList(CERT_LIST_CLIENT));
  EXPECT_EQ(X509_DeserializeCertList(back.get(), h), 1);
  ASSERT_EQ(X509_CertListCount(back.get()), 2);
  EXPECT_EQ(X509_GetEntryFlags(back.get(), 0), CERT_ENTRY_OWNED);
  EXPECT_EQ(X509_GetEntryStatus(back.get(), 1), 0x8000002u);
  EXPECT_EQ(EntryDer(back.get(), 1), Chain("leaf"));
  Mem_FreeHandle(h);
}

TEST(CertListTest, EmptyListsAndMarkerlessFlags) {
  ListPtr empty(X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_EQ(X509_SerializedSize(empty.get()), 0);
  // An empty list yields no handle, so there is nothing to free. A block holding just a zero count
  // is still valid input for the reader.
  EXPECT_EQ(X509_SerializeCertList(empty.get()), nullptr);
  MemHandle zero = NewHandleWith({0, 0, 0, 0});
  EXPECT_EQ(X509_DeserializeCertList(empty.get(), zero), 1);
  EXPECT_EQ(X509_CertListCount(empty.get()), 0);
  Mem_FreeHandle(zero);

  ListPtr list = MakeList(CERT_LIST_SERVER, {"root", "leaf"});
  MemHandle h = X509_SerializeCertList(list.get());
  Bytes bytes = HandleBytes(h);
  Mem_FreeHandle(h);
  // Bytes 8 to 11 are the flags word of the second entry, which now lacks the upper half 0xF0F0.
  // The read reports 0 but keeps the first entry, so a failed read does not mean an unchanged
  // list.
  bytes[8] = 0x00, bytes[9] = 0x01, bytes[10] = 0x00, bytes[11] = 0x00;  // 0x00000100
  h = NewHandleWith(bytes);
  ListPtr back(X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_EQ(X509_DeserializeCertList(back.get(), h), 0);
  EXPECT_EQ(X509_CertListCount(back.get()), 1);
  Mem_FreeHandle(h);
  ListPtr stores(X509_NewCertList(CERT_LIST_STORES));
  EXPECT_EQ(X509_SerializedSize(stores.get()), 0);

  // A deleted bit in a stored flags word does not let the next entry
  // overwrite the one read with it.
  h = X509_SerializeCertList(list.get());
  bytes = HandleBytes(h);
  Mem_FreeHandle(h);
  // Byte 5 holds bits 8 to 15 of the first flags word, so 0x01 becomes 0x09. The bit must not
  // reach the list, or the first entry would count as free and "leaf" would land on top of "root".
  bytes[5] |= 0x08;  // 0xF0F00900
  h = NewHandleWith(bytes);
  ListPtr kept(X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_EQ(X509_DeserializeCertList(kept.get(), h), 1);
  ASSERT_EQ(X509_CertListCount(kept.get()), 2);
  EXPECT_EQ(X509_GetEntryFlags(kept.get(), 0), CERT_ENTRY_OWNED);
  EXPECT_EQ(EntryDer(kept.get(), 0), Chain("root"));
  Mem_FreeHandle(h);
}

TEST(CertListTest, EveryTruncationAndOversizedLengthIsRefused) {
  ListPtr list = MakeList(CERT_LIST_SERVER, {"leaf", "inter"});
  const int32_t size = X509_SerializedSize(list.get());
  Bytes bytes(size_t(size), 0);
  // The writer fills a caller's buffer, which must have room for X509_SerializedSize bytes, and
  // returns the number written.
  ASSERT_EQ(X509_WriteCertList(list.get(), bytes.data()), size);
  for (int32_t cut = 0; cut < size; cut++) {
    // A fresh list for each cut, since a failed read can leave entries behind.
    ListPtr back(X509_NewCertList(CERT_LIST_SERVER));
    EXPECT_LT(X509_ReadCertList(back.get(), bytes.data(), cut), 0) << cut;
  }
  ListPtr back(X509_NewCertList(CERT_LIST_SERVER));
  EXPECT_EQ(X509_ReadCertList(back.get(), bytes.data(), size), size);
  // A count or a length that runs past the block.
  Bytes big = bytes;
  // Makes the count 0x7FFFFFFF, the largest signed 32-bit value. Multiplied by 12 bytes per entry
  // it no longer fits in 32 bits.
  big[0] = 0xFF, big[1] = 0xFF, big[2] = 0xFF, big[3] = 0x7F;
  EXPECT_LT(X509_ReadCertList(back.get(), big.data(), size), 0);
  big = bytes;
  // The lengths follow the count and two words for each of the two entries, so the first starts at
  // 4 + 16 = 20, and byte 23 is its top byte. As a signed number the length is now negative.
  big[4 + 8 * 2 + 3] = 0x80;  // first DER length near 2^31
  EXPECT_LT(X509_ReadCertList(back.get(), big.data(), size), 0);
}

TEST(CertListTest, SetsRoundTripWithAnEmptyListAmongThem) {
  CertListSet* set = X509_NewCertListSet();
  // release() detaches each list from its ListPtr, because the set frees its lists itself.
  const CertListSetElement els[] = {
      {11, MakeList(CERT_LIST_CLIENT, {"leaf", "inter"}).release()},
      {22, X509_NewCertList(CERT_LIST_CLIENT)},
      {33, MakeList(CERT_LIST_CLIENT, {"root"}).release()},
  };
  for (const auto& el : els) ASSERT_GE(X509_AppendToSet(set, &el), 0);
  CertListSet* copy = X509_CopyCertListSet(set);
  ASSERT_NE(copy, nullptr);
  // Freed before the copy is used, so the copy cannot lean on the lists of the original.
  X509_FreeCertListSet(set);
  MemHandle h = X509_SerializeCertListSet(copy);
  ASSERT_NE(h, nullptr);
  // Sixteen bytes belong to the set itself. The empty list in the middle still takes 4 bytes for
  // its zero count, although X509_SerializedSize gives 0 for an empty list on its own; without
  // that count the reader could not tell where the third list starts.
  EXPECT_EQ(X509_SetSerializedSize(copy),
            int32_t(16 + (4 + 24 + Chain("leaf").size() + Chain("inter").size()) + 4 +
                    (4 + 12 + Chain("root").size())));
  CertListSet* back = X509_NewCertListSet();
  EXPECT_EQ(X509_DeserializeCertListSet(back, h), 1);
  ASSERT_EQ(X509_CertListSetCount(back), 3);
  EXPECT_EQ(X509_GetSetKey(back, 2), 33u);
  EXPECT_EQ(X509_CertListCount(X509_GetSetList(back, 1)), 0);
  EXPECT_EQ(X509_GetListKind(X509_GetSetList(back, 2)), CERT_LIST_CLIENT);
  EXPECT_EQ(EntryDer(X509_GetSetList(back, 2), 0), Chain("root"));
  Mem_FreeHandle(h);
  X509_FreeCertListSet(back);
  X509_FreeCertListSet(copy);
}

TEST(CertListTest, OrderChainByKeyPutsTheKeysCertificateFirst) {
  ListPtr list(X509_NewCertList(CERT_LIST_CLIENT));
  // The certificates go in out of chain order, with the leaf at index 1, and "leaf_md5" is not
  // part of the expected chain.
  const char* names[] = {"root", "leaf", "inter", "leaf_md5"};
  const uint32_t types[] = {0, 1, 1, 1};
  for (int i = 0; i < 4; i++) {
    const Bytes& der = Chain(names[i]);
    ASSERT_EQ(X509_AddCertCopy(list.get(), der.data(), int32_t(der.size()), types[i]), i);
  }
  Certificate* key_owner;
  ASSERT_EQ(X509_GetCert(list.get(), 1, &key_owner), 0u);
  RsaKey key;
  Crypt_RsaKeyInit(&key, 0);
  // The key is copied out so that it outlives the certificate, which is released before the
  // ordering.
  ASSERT_TRUE(Crypt_RsaCopyPublicKey(&key_owner->public_key, 0, &key));
  X509_ReleaseCert(list.get(), key_owner);
  ASSERT_EQ(X509_OrderChainByKey(list.get(), &key), 1);
  // Four entries become three: the chain now runs leaf, inter, root, and "leaf_md5" is gone. The
  // low flags byte of the leaf changes from 1 to 3, while the other two keep the types they were
  // added with.
  ASSERT_EQ(X509_CertListCount(list.get()), 3);
  EXPECT_EQ(EntryDer(list.get(), 0), Chain("leaf"));
  EXPECT_EQ(EntryDer(list.get(), 1), Chain("inter"));
  EXPECT_EQ(EntryDer(list.get(), 2), Chain("root"));
  EXPECT_EQ(X509_GetEntryFlags(list.get(), 0) & 0xFF, 3u);
  EXPECT_EQ(X509_GetEntryFlags(list.get(), 1) & 0xFF, 1u);
  EXPECT_EQ(X509_GetEntryFlags(list.get(), 2) & 0xFF, 0u);
  Crypt_RsaKeyTerm(&key);

  RsaKey other;
  Crypt_RsaKeyInit(&other, 0);
  ListPtr unchanged = MakeList(CERT_LIST_CLIENT, {"root", "inter"});
  // No key was loaded into this one, so it matches neither certificate. The result 0 leaves both
  // entries in place.
  EXPECT_EQ(X509_OrderChainByKey(unchanged.get(), &other), 0);
  EXPECT_EQ(X509_CertListCount(unchanged.get()), 2);
}

// ---- Store-backed lists ----

using StoreListTest = StoreFixture;

TEST_F(StoreListTest, AddDeleteAndReuse) {
  CertList* list;
  // The mask has one bit per entry type, so 15 admits types 0 to 3. The list is exported before
  // anything is added and starts empty, hence the indexes 0, 1 and 2 below.
  ASSERT_EQ(X509_StoreExportList(&links_, 15, 1, &list), 0);
  const char* names[] = {"root", "inter", "leaf"};
  for (int i = 0; i < 3; i++) {
    const Bytes& der = Chain(names[i]);
    const AddCertRecord r = {1, i, 7, names[i], der.data(), int32_t(der.size()), nullptr, 0};
    EXPECT_EQ(X509_AddCertDer(list, &r, 0), i);
    // The same record again, without the replace argument, is a duplicate and gives -3.
    EXPECT_EQ(X509_AddCertDer(list, &r, 0), -3);
  }
  EXPECT_EQ(X509_FindInStore(list, STORE_MATCH_NAME, "inter", 0), 1);
  // Deleting leaves a hole and does not shift later entries. A second delete finds nothing and
  // returns 0.
  EXPECT_EQ(X509_DeleteCertEntry(list, 1), 1);
  EXPECT_EQ(X509_DeleteCertEntry(list, 1), 0);
  EXPECT_EQ(X509_FindInStore(list, STORE_MATCH_NAME, "inter", 0), -1);
  Certificate* c;
  EXPECT_EQ(X509_GetCert(list, 1, &c), X509_STATUS_UNDECODABLE);
  EXPECT_EQ(c, nullptr);
  const Bytes& der = Chain("leaf_md5");
  const AddCertRecord r = {1, 2, 1, "md5", der.data(), int32_t(der.size()), nullptr, 0};
  // The new certificate fills the hole at index 1 instead of going to index 3, so an index kept
  // from before a delete may name another certificate later.
  EXPECT_EQ(X509_AddCertDer(list, &r, 0), 1);
  ASSERT_EQ(X509_GetCert(list, 1, &c), 0u);
  EXPECT_EQ(Bytes(c->der, c->der + c->der_length), der);
  ASSERT_NE(c->entry, nullptr);
  EXPECT_EQ(c->entry->type, 2);
  X509_ReleaseCert(list, c);
  // Replacing keeps the list index and the store index.
  const AddCertRecord again = {1, 2, 3, "md5 again", der.data(), int32_t(der.size()), nullptr, 0};
  EXPECT_EQ(X509_AddCertDer(list, &again, 1), 1);
  EXPECT_EQ(X509_GetEntryUses(list, 1), 3u);
  // The last argument 0 clears the given bits: 3 without 1 leaves 2.
  EXPECT_EQ(X509_SetEntryUses(list, 1, 1, 0), 0);
  EXPECT_EQ(X509_GetEntryUses(list, 1), 2u);
  // Type 4 lies outside the mask 15 of this list, and the bytes are a certificate, not a CRL.
  const AddCertRecord bad = {1, 4, 7, nullptr, der.data(), int32_t(der.size()), nullptr, 0};
  EXPECT_EQ(X509_AddCertDer(list, &bad, 0), -4);
  X509_FreeCertList(list);
  ListPtr server = MakeList(CERT_LIST_SERVER, {});
  // A list without a store behind it refuses the call with -1.
  EXPECT_EQ(X509_AddCertDer(server.get(), &r, 0), -1);
}

TEST_F(StoreListTest, FullStoreAndVerifiedSets) {
  CertList* list;
  ASSERT_EQ(X509_StoreExportList(&links_, 31, 1, &list), 0);
  // Fill the copy store with the revoking CRL and 31 raw entries.
  CertStoreEntry raw = {};
  raw.type = STORE_TYPE_SERVER;
  raw.der = Chain("leaf").data(), raw.der_length = 10;
  raw.serial_offset = raw.issuer_offset = raw.subject_offset = -1;
  // Goes straight to the store's add operation, which does not decode: the leaf is cut to 10 bytes
  // and still accepted. Afterwards no slot is left.
  for (int i = 0; i < 32; i++) {
    int32_t index;
    ASSERT_EQ(copy_.base.ops.add(&copy_.base, links_.links[1], &raw, &index), 0);
  }
  const Bytes& der = Chain("crl_revoking");
  const AddCertRecord r = {1,          STORE_TYPE_CRL,      7,       nullptr,
                           der.data(), int32_t(der.size()), nullptr, 0};
  // The CRL itself is good and its type is within mask 31, so -5 comes from the full store.
  EXPECT_EQ(X509_AddCertDer(list, &r, 0), -5);
  X509_FreeCertList(list);

  // Goes to slot 0, as the store in slot 1 is full.
  Add("root", STORE_TYPE_ROOT, 7, 0);
  CertListSet* set = X509_NewCertListSet();
  // The keys start with the opposite of what is expected, 99 for the good chain and 0 for the one
  // lacking its intermediate. Verification has to overwrite both with a status for the checks to
  // pass.
  const CertListSetElement good = {99,
                                   MakeList(CERT_LIST_CLIENT, {"leaf", "inter", "root"}).release()};
  const CertListSetElement bad = {0, MakeList(CERT_LIST_CLIENT, {"leaf", "root"}).release()};
  X509_AppendToSet(set, &good);
  X509_AppendToSet(set, &bad);
  const TimeValue now = Now2030();
  X509_VerifySet(set, X509_CHECK_DEFAULT, &now, &links_);
  EXPECT_EQ(X509_GetSetKey(set, 0), 0u);
  EXPECT_EQ(X509_GetSetKey(set, 1) & X509_STATUS_CHAIN, X509_STATUS_CHAIN);
  X509_FreeCertListSet(set);
}

}  // namespace
