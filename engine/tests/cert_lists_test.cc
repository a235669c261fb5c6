// The host's certificate list over the SSL context's stores, the keyed
// records of a list node, and the text scale of a view.
#include "engine/cert_lists.h"

#include <gtest/gtest.h>

#include "crypto/cert_list.h"
#include "crypto/root_certs.h"
#include "engine/instance.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "port/ui/ui_table.h"

namespace {

// Exercises three groups of host-facing functions on an engine instance that is built before each
// test and taken down after it. The certificate test carries edits through a list into the stores
// and finds them again in the next list, which can be had only once the one before is handed back.
// The record test fills a keyed list and reads a global counter to learn when a held record is let
// go. The last test runs one view through a series of text scale fractions.
class EngineQueries : public testing::Test {
 protected:
  void SetUp() override {
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
  }
  void TearDown() override {
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
  }
  EngineInstance engine_;
};

TEST_F(EngineQueries, CertListIsLinkedToTheStores) {
  EXPECT_EQ(Eng_GetCertList(&engine_, nullptr), -1);
  CertList* list = nullptr;
  ASSERT_EQ(Eng_GetCertList(&engine_, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(X509_CertListCount(list), 0);
  // Starts non-null, so a refused call that cleared the pointer would be noticed.
  CertList* second = reinterpret_cast<CertList*>(intptr_t{1});
  EXPECT_EQ(Eng_GetCertList(&engine_, &second), -1) << "one list at a time";
  EXPECT_EQ(second, reinterpret_cast<CertList*>(intptr_t{1})) << "untouched on failure";
  int32_t roots = 0;
  // The table ends with a null pointer. Counting the entries here keeps the later checks
  // independent of its length.
  for (const AddCertRecord* const* r = X509_RootTable; *r; ++r) {
    ASSERT_GE(X509_AddCertDer(list, *r, 0), 0);
    ++roots;
  }
  EXPECT_EQ(X509_AddCertDer(list, X509_RootTable[0], 0), -3) << "a root already there";
  // Handing the list back is what lets the next Eng_GetCertList succeed; while it is out, the call
  // returns -1.
  Eng_SetCertList(&engine_, list);

  // What the first list added is in the stores.
  ASSERT_EQ(Eng_GetCertList(&engine_, &list), 0);
  EXPECT_EQ(X509_CertListCount(list), roots);
  for (int32_t i = 0; i < roots; ++i)
    EXPECT_EQ(int32_t(X509_GetEntryFlags(list, i) & CERT_ENTRY_TYPE_MASK), STORE_TYPE_ROOT);
  // A deletion reaches the store at once too.
  EXPECT_EQ(X509_DeleteCertEntry(list, 0), 1);
  Eng_SetCertList(&engine_, list);
  ASSERT_EQ(Eng_GetCertList(&engine_, &list), 0);
  EXPECT_EQ(X509_CertListCount(list), roots - 1);
  Eng_SetCertList(&engine_, list);
}

// A record with a payload and a count of its releases.
struct Counted {
  // Stays the first member: the list functions take a KeyedRecord pointer with a size that covers
  // the whole Counted, so the payload has to follow the header directly.
  KeyedRecord head;
  int32_t value;
};
int g_releases = 0;
void Release(KeyedRecord*) {
  ++g_releases;
}

// The header is given the size of the whole Counted, so the value counts as part of the record.
// EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
Counted Make(uint32_t key, int32_t value, void (*release)(KeyedRecord*) = Release) {
  Counted c{};
  EXPECT_EQ(Eng_InitKeyedRecordHeader(&c.head, key, release, int32_t(sizeof c), nullptr), 1);
  c.value = value;
  return c;
}

// Reads a copy by key. The -1 means no record, and cannot be mistaken for a value because the
// tests store 1 to 3.
int32_t ValueOf(EngineInstance* e, CellRef list, uint32_t key) {
  Counted c{};
  return Frm_ReadKeyedRecord(e, list, key, &c, sizeof c) ? c.value : -1;
}

TEST_F(EngineQueries, KeyedRecords) {
  const CellRef list = Frm_NewKeyedList(&engine_);
  ASSERT_NE(list, 0u);
  g_releases = 0;
  Counted first = Make(7, 1), again = Make(7, 2), other = Make(9, 3, nullptr);
  ASSERT_NE(Eng_KeyedRecordPut(&engine_, &first.head, sizeof first, list), 0u);
  ASSERT_NE(Eng_KeyedRecordPut(&engine_, &other.head, sizeof other, list), 0u);
  // The same key again: one record, the second, and the first released once.
  const CellRef cell = Eng_KeyedRecordPut(&engine_, &again.head, sizeof again, list);
  ASSERT_NE(cell, 0u);
  EXPECT_EQ(Frm_KeyedCount(&engine_, list), 2);
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(ValueOf(&engine_, list, 7), 2);
  EXPECT_EQ(Eng_KeyedRecordFind(&engine_, 7, list), cell);
  EXPECT_EQ(Eng_KeyedRecordFind(&engine_, 8, list), 0u);

  // Sizes that do not describe the record are refused.
  EXPECT_EQ(Eng_KeyedRecordPut(&engine_, &again.head, int32_t(sizeof(KeyedRecord)) - 1, list), 0u);
  EXPECT_EQ(Eng_KeyedRecordPut(&engine_, &again.head, int32_t(sizeof again) + 4, list), 0u);
  Counted untouched{};
  untouched.head.key = 55;
  EXPECT_EQ(Eng_InitKeyedRecordHeader(&untouched.head, 1, Release,
                                      int32_t(sizeof(KeyedRecord)) - 1, nullptr),
            0);
  EXPECT_EQ(untouched.head.key, 55u) << "nothing written";
  // A refused put with key 7 must leave the record already held under that key in place, so
  // nothing was released.
  EXPECT_EQ(g_releases, 1);

  Eng_KeyedRecordRemove(&engine_, cell);
  EXPECT_EQ(g_releases, 2);
  EXPECT_EQ(Frm_KeyedCount(&engine_, list), 1);
  Eng_KeyedRecordClear(&engine_, list);
  EXPECT_EQ(Frm_KeyedCount(&engine_, list), 0);
  EXPECT_EQ(g_releases, 2) << "the other record has no release function";
  Frm_ReleaseKeyedList(&engine_, list);
}

TEST_F(EngineQueries, TextScale) {
  UiPlatformTable table = {};
  engine_.ui_tables[0] = &table;
  EngineView* view = Page_CreateView(&engine_.views.standard, &engine_, nullptr, nullptr,
                                     reinterpret_cast<CFrameViewWnd*>(intptr_t{1}), nullptr, 0);
  ASSERT_NE(view, nullptr);
  // Scales are in 256ths: 3/2 gives 3 * 256 / 2 = 384. The rows run in order on one view, and
  // those with 0 and -1 expect the 128 that 1/2 set just before them. The flag is expected
  // wherever the scale differs from 256.
  const struct {
    int32_t numerator, denominator;
    int32_t scale;
    bool flag;
  } steps[] = {
      {3, 2, 384, true},  {5, 5, 256, false}, {1, 2, 128, true},
      {0, 4, 128, true},  {-1, 2, 128, true}, {2, 2, 256, false},
  };
  for (const auto& s : steps) {
    Eng_SetViewTextScale(&engine_, view, s.numerator, s.denominator);
    EXPECT_EQ(view->display.text_scale, s.scale) << s.numerator << "/" << s.denominator;
    EXPECT_EQ((view->display.flags_a & VIEW_A_TEXT_SCALE) != 0, s.flag);
  }
  Page_DeleteView(view);
}

}  // namespace
