// The presentation's small records: handle lists, the key table, notify
// values, element references, the user transform, the text buffer and the
// encoding of an XML declaration.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/charset.h"
#include "base/mem.h"
#include "svg/containers.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"

namespace {

// ---- Handle lists ----

struct Pair {
  int32_t value;
  // The pointer leads back to the fixture's counter, so every copy of a record adds to the same
  // count.
  int32_t* released;  // counts releases
};

// The cast holds because the list is set up with kPairClass and stores nothing but Pair records.
void ReleasePair(SvgHandleList*, void* record) { ++*static_cast<Pair*>(record)->released; }

// The size tells the list how many bytes of a record to copy, and the function is what it calls
// for a record it still owns when it is freed.
const SvgRecordClass kPairClass = {int32_t(sizeof(Pair)), ReleasePair};

class HandleListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Coll_TreeInit(&store_));
    ASSERT_EQ(Svg_HandleListInit(&kPairClass, &list_, &store_), 1);
  }
  void TearDown() override {
    // The list keeps its records in store_, so it goes before the store. One test has already
    // freed the list by then, so a second free must release nothing more.
    Svg_HandleListFree(&list_);
    Coll_TreeTerm(&store_);
  }
  TreeStore store_{};
  SvgHandleList list_{};
  int32_t released_ = 0;
};

TEST_F(HandleListFixture, FirstInFirstOutAndPrependGoesFirst) {
  for (int32_t v : {1, 2, 3}) {
    // p ends with each turn of the loop, so the list has to keep a copy of it and not its address.
    Pair p{v, &released_};
    ASSERT_EQ(Svg_HandleListAppend(&list_, &p), 1);
  }
  Pair zero{0, &released_};
  ASSERT_EQ(Svg_HandleListPrepend(&list_, &zero), 1);
  EXPECT_EQ(Svg_HandleListCount(&list_), 4);
  Pair out{};
  // Peek copies the front record and leaves it in place; the pops below still start with 0.
  ASSERT_EQ(Svg_HandleListPeek(&list_, &out), 1);
  EXPECT_EQ(out.value, 0);
  std::vector<int32_t> order;
  while (Svg_HandleListPop(&list_, &out)) order.push_back(out.value);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(released_, 0);  // popped payloads are the caller's
  // On an empty list peek returns 0, as pop did when it ended the loop above.
  EXPECT_EQ(Svg_HandleListPeek(&list_, &out), 0);
}

TEST_F(HandleListFixture, FreeReleasesEveryRecordOnceAndFilterDrops) {
  for (int32_t v = 0; v < 6; ++v) {
    Pair p{v, &released_};
    ASSERT_EQ(Svg_HandleListAppend(&list_, &p), 1);
  }
  // Three of the values 0 to 5 are odd and three are even, so half of the records stay.
  auto odd = [](SvgHandleList*, void* record, void*, int32_t) -> int {
    return static_cast<Pair*>(record)->value % 2;
  };
  Svg_HandleListFilter(&list_, odd, nullptr);
  EXPECT_EQ(Svg_HandleListCount(&list_), 3);
  Svg_HandleListFree(&list_);
  // Only the 3 records left in the list are released by the free. Had the filter released those it
  // dropped, the count would be 6.
  EXPECT_EQ(released_, 3);
  EXPECT_EQ(Svg_HandleListCount(&list_), 0);
}

// ---- Key table ----

TEST(SvgKeyTable, NinthKeyIsRefusedAndFirstMatchWins) {
  SvgDecoderTable table;
  Svg_KeyTableInit(&table);
  // Only the addresses of the values matter: the table stores pointers, and the lookups compare
  // them.
  static const int values[9] = {};
  for (int32_t i = 0; i < 8; ++i) {
    // The eighth entry repeats key 3, so the table is full while it holds only the keys 0 to 6.
    EXPECT_EQ(Svg_KeyTableAdd(&table, i == 7 ? 3 : i, &values[i]), 0);
  }
  // A refused key leaves the table as it was: the count stays 8 and key 9 isn't found afterwards.
  EXPECT_EQ(Svg_KeyTableAdd(&table, 9, &values[8]), SVG_NO_MEMORY);
  EXPECT_EQ(table.count, 8);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Svg_KeyTableFind(&table, i), &values[i]);
  EXPECT_EQ(Svg_KeyTableFind(&table, 3), &values[3]);  // the duplicate stays unseen
  EXPECT_EQ(Svg_KeyTableFind(&table, 9), nullptr);
}

// ---- Notify values ----

TEST(SvgNotifyValues, CopiesOwnTheirText) {
  SvgNotifyValue value, copy, bare, bare_copy;
  Svg_NotifyValueInit(&value);
  Svg_NotifyValueSetString(&value, "xml/rule-39", 11, 3, 14);
  // copy was never initialised, so the call must fill every field of it and free nothing found
  // there.
  ASSERT_EQ(Svg_NotifyValueCopy(&copy, &value), 1);
  // The original goes first, so a copy that shared its text would now point at freed memory.
  Svg_NotifyValueFree(&value);
  ASSERT_NE(copy.text, nullptr);
  EXPECT_TRUE(Str_BufEqualsCStr(copy.text, "xml/rule-39"));
  // Setting a string also sets the code to 1; the test never sets it itself.
  EXPECT_EQ(copy.code, 1);
  EXPECT_EQ(copy.a, 3);
  EXPECT_EQ(copy.b, 14);
  Svg_NotifyValueFree(&copy);
  Svg_NotifyValueInit(&bare);
  Svg_NotifyValueSetCode(&bare, 8);
  ASSERT_EQ(Svg_NotifyValueCopy(&bare_copy, &bare), 1);
  EXPECT_EQ(bare_copy.code, 8);
  EXPECT_EQ(bare_copy.text, nullptr);
}

// ---- Element references ----

TEST(SvgElementRefs, TakeTheLinkAtomsAndReleaseThemOnce) {
  SvgTestDocument doc;
  ASSERT_EQ(doc.Build("<svg xmlns='http://www.w3.org/2000/svg' "
                      "xmlns:xlink='http://www.w3.org/1999/xlink'>"
                      "<a id='a' xlink:href='next.svg' target='_top'><rect/></a>"
                      "<image id='i' xlink:href='p.png'/><g id='g'/></svg>"),
            1);
  SvgElementRef* a = Svg_ElementRefNew(doc.document(), doc.ById("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(Str_AtomText(a->href), "next.svg");
  EXPECT_STREQ(Str_AtomText(a->target), "_top");
  SvgElementRef* image = Svg_ElementRefNew(doc.document(), doc.ById("i"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->target, nullptr);  // no target is no failure
  EXPECT_EQ(Svg_ElementRefTargetAtom(image), nullptr);
  EXPECT_EQ(Svg_ElementRefNew(doc.document(), doc.ById("g")), nullptr);  // no href
  // Element 0 stands for the document as a whole. That gives a reference without an href, whereas
  // an element without an href gives none at all.
  SvgElementRef* whole = Svg_ElementRefNew(doc.document(), 0);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->href, nullptr);
  EXPECT_EQ(Svg_ElementRefResourceId(whole), doc.document()->resource_id);

  // This returns a hold of the caller's own, which keeps the atom alive past the last release of a
  // and is given back below.
  StrAtom href = Svg_ElementRefHrefAtom(a);
  // Adjusting the count by 0 just reads it.
  int32_t before = Str_AtomAdjustRef(href, 0);
  Svg_ElementRefAddRef(a);
  // Adding and releasing a reference changes the count of the element reference and not that of
  // the atom. Only the last release lets the atom go, which lowers its count by one.
  Svg_ElementRefRelease(a);
  EXPECT_EQ(Str_AtomAdjustRef(href, 0), before);  // still held once by the reference
  Svg_ElementRefRelease(a);
  EXPECT_EQ(Str_AtomAdjustRef(href, 0), before - 1);
  Str_AtomRelease(href);
  Svg_ElementRefRelease(image);
  Svg_ElementRefRelease(whole);
}

// ---- User transform ----

TEST(SvgUserTransforms, RotationScaleAndPan) {
  SvgUserTransform t;
  Svg_UserTransformInit(&t);
  GeoPoint centre{100 << 8, 50 << 8};
  // Angles are kept within 0 to 359: -45 becomes 315, and 315 + 405 = 720 comes back to 0.
  Svg_UserTransformRotateAbout(&t, &centre, -45);
  EXPECT_EQ(t.parameters.rotation, 315);
  Svg_UserTransformRotateAbout(&t, &centre, 405);
  EXPECT_EQ(t.parameters.rotation, 0);

  Svg_UserTransformInit(&t);
  GeoPoint origin{0, 0};
  // 256 is a scale of 1, and the scales multiply: 256 x 204 / 256 = 204, then 204 x 320 / 256 =
  // 255.
  Svg_UserTransformScaleAbout(&t, &origin, 204);
  Svg_UserTransformScaleAbout(&t, &origin, 320);
  EXPECT_EQ(t.parameters.scale, 255);  // truncation, not 256

  Svg_UserTransformInit(&t);
  Svg_UserTransformScaleAbout(&t, &centre, 512);  // pan = c * 2 - c = c
  int32_t x = 0, y = 0;
  Svg_UserTransformPanPixels(&t, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  // x is -300.5 in 24.8. Added to the pan of 100 it gives -200.5, and y becomes 50 + 10 = 60.
  GeoPoint v{-(300 << 8) - 128, 10 << 8};
  Svg_UserTransformPan(&t, &v);
  Svg_UserTransformPanPixels(&t, &x, &y);
  EXPECT_EQ(x, -200);  // -200.5 truncates toward zero
  EXPECT_EQ(y, 60);
  GeoRect rect{10, 20, 5, 5};
  // The pan is subtracted on the way to the surface: 10 - (-200) = 210 and 20 - 60 = -40. The way
  // back adds it again. The scale plays no part in either.
  Svg_UserTransformToSurface(&t, &rect);
  EXPECT_EQ(rect.x, 210);
  EXPECT_EQ(rect.y, -40);
  Svg_UserTransformFromSurface(&t, &rect);
  EXPECT_EQ(rect.x, 10);

  GeoMatrix m;
  Svg_UserTransformMatrix(&t, &m);
  EXPECT_EQ(m.m00, 2 << 16);
  EXPECT_EQ(m.m02, 0);  // the pan is not in the matrix
  GeoMatrix explicit_matrix{1 << 16, 0, 5 << 16, 0, 1 << 16, 0};
  // A matrix set directly replaces the parameters: the pan reads 0, and the matrix comes back as
  // it was given, with its own offset of 5.
  Svg_UserTransformSetMatrix(&t, &explicit_matrix);
  Svg_UserTransformPanPixels(&t, &x, &y);
  EXPECT_EQ(x, 0);
  Svg_UserTransformMatrix(&t, &m);
  EXPECT_TRUE(Geo_MatrixEquals(&m, &explicit_matrix));
  // The parameters go back to their defaults, with a scale of 256 for 1, but the transform stays
  // of the kind that the matrix made it.
  Svg_UserTransformReset(&t);  // keeps the kind
  EXPECT_EQ(t.kind, 1);
  EXPECT_EQ(t.parameters.scale, 256);
}

// ---- Text buffer ----

TEST(SvgTextBuffer, ConvertsInPiecesAndStaysTerminated) {
  GrowArray array;
  ASSERT_EQ(Svg_TextBufferInit(&array), 1);
  EXPECT_EQ(Svg_TextBufferLength(&array), 0);
  std::string latin(3000, 'a');
  // One byte in Latin-1 but two in UTF-8, C3 A9, so 3000 bytes in become 3001 out.
  latin[1500] = char(0xE9);  // e acute in ISO-8859-1
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(latin.data());
  int32_t length = int32_t(latin.size());
  const int32_t kLatin1 = Cs_FindCharset("ISO-8859-1", 10)->id;
  // bytes and length are passed by address and move on with each piece; a length of 0 afterwards
  // means that all of the input was taken.
  ASSERT_EQ(Svg_TextBufferAppendChunked(&array, kLatin1, 31, &bytes, &length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(Svg_TextBufferLength(&array), 3001);
  void* base = nullptr;
  // The text may be read only while locked, and the lock is undone before the array is freed.
  Coll_GrowArrayLock(&array, 0, &base);
  const uint8_t* text = static_cast<const uint8_t*>(base);
  EXPECT_EQ(text[1500], 0xC3);
  EXPECT_EQ(text[1501], 0xA9);
  // The terminator sits just past the 3001 counted bytes and is not part of the length.
  EXPECT_EQ(text[3001], 0);
  Mem_UnlockBuffer(array.buffer);
  Coll_GrowArrayFree(&array);
}

// ---- Encoding declarations ----

struct SniffCase {
  const char* text;
  int32_t expected;  // -2 incomplete, -1 none, else a charset name
  const char* charset;
};

TEST(SvgXmlCharset, SniffsTheDeclaration) {
  // A byte order mark and blanks may stand before the declaration. Text with no declaration and
  // empty input both count as incomplete, whereas a complete declaration without a usable encoding
  // gives -1.
  const SniffCase cases[] = {
      {"<?xml version='1.0' encoding='ISO-8859-1'?><svg/>", 0, "ISO-8859-1"},
      {"\xEF\xBB\xBF  <?xml version=\"1.0\" encoding=\"utf-8\"?>", 0, "UTF-8"},
      {"<?xml version='1.0' encoding='Shift_JIS'", -2, nullptr},  // no "?>" yet
      {"<svg/>", -2, nullptr},
      {"<?xml version='1.0'?>", -1, nullptr},
      {"<?xml version='1.0' encoding='no-such-set'?>", -1, nullptr},
      {"<?xml encoding='UTF-8' version='1.0'?>", -1, nullptr},  // order matters
      {"", -2, nullptr},
  };
  for (const SniffCase& c : cases) {
    // The id is looked up by name, so the test doesn't depend on its number; the 0 in the rows
    // that name a charset is not used.
    int32_t expected = c.charset ? Cs_FindCharset(c.charset, int32_t(strlen(c.charset)))->id
                                 : c.expected;
    EXPECT_EQ(Svg_SniffXmlCharset(reinterpret_cast<const uint8_t*>(c.text),
                                  int32_t(strlen(c.text))),
              expected)
        << c.text;
  }
}

}  // namespace

namespace {

// ---- Time list ----

struct TimeStep {
  int document;  // index into docs
  int32_t due;
  int active;
};

TEST(SvgTimeLists, ActiveEntriesInDueOrderThenInactiveNewestFirst) {
  TreeStore store{};
  ASSERT_TRUE(Coll_TreeInit(&store));
  SvgTimeList list;
  ASSERT_EQ(Svg_TimeListInit(&list, &store), 1);
  SvgDocument docs[6] = {};
  const TimeStep steps[] = {{0, 50, 1}, {1, 20, 1}, {2, 50, 1}, {3, 10, 0}, {4, 5, 0}, {5, 20, 1}};
  for (const TimeStep& s : steps) {
    CellRef entry = Svg_TimeEntryNew(&list, &docs[s.document], s.due);
    ASSERT_NE(entry, 0);
    // Set before the insertion, since it decides whether the entry is placed by due time or among
    // the inactive ones.
    Svg_TimeEntryAt(&list, entry)->active = s.active;
    ASSERT_EQ(Svg_TimeListInsert(&list, entry, 0), 0);
  }
  auto order = [&]() {
    std::vector<int> out;
    for (CellRef e = Coll_TreeLinks(&store, list.node)->first_child; e != 0;
         e = Coll_TreeLinks(&store, e)->next) {
      // The entry keeps a pointer into docs, so the difference of the two pointers is the
      // document's index.
      out.push_back(int(Svg_TimeEntryAt(&list, e)->document - docs));
    }
    return out;
  };
  // Same due time: after the earlier entry (1 before 5, 0 before 2).
  EXPECT_EQ(order(), (std::vector<int>{1, 5, 0, 2, 4, 3}));
  // The inactive entries are due earlier, at 10 and 5, but don't count.
  EXPECT_EQ(Svg_TimeListFirstTime(&list), 20);
  EXPECT_EQ(Svg_TimeListFirstDue(&list, 19), 0);
  EXPECT_EQ(Svg_TimeListFirstDue(&list, 20), 1);  // due now, not done
  // done holds an entry back only at its exact due time: at 20 the answer is 0, at 21 it is 1
  // again. Document 5 is also due at 20 and not done, so only the head of the list is asked.
  Svg_TimeEntryAt(&list, Svg_TimeListFind(&list, &docs[1]))->done = 1;
  EXPECT_EQ(Svg_TimeListFirstDue(&list, 20), 0);
  EXPECT_EQ(Svg_TimeListFirstDue(&list, 21), 1);
  // At 60 document 1 moves behind those due at 50, but stays before the inactive ones.
  EXPECT_EQ(Svg_TimeListReschedule(&list, &docs[1], 60), 0);
  EXPECT_EQ(order(), (std::vector<int>{5, 0, 2, 1, 4, 3}));
  EXPECT_EQ(Svg_TimeListReschedule(&list, &docs[4], 0), 0);  // becomes active
  EXPECT_EQ(order(), (std::vector<int>{4, 5, 0, 2, 1, 3}));
  SvgDocument other{};
  EXPECT_EQ(Svg_TimeListReschedule(&list, &other, 1), SVG_ABSENT);
  // A stop entry met before the place refuses the insertion.
  CellRef late = Svg_TimeEntryNew(&list, &other, 100);
  CellRef stop = Svg_TimeListFind(&list, &docs[0]);
  // With a due time of 100 the entry belongs behind document 1, due at 60. The search passes
  // document 0 on its way there and gives up.
  EXPECT_EQ(Svg_TimeListInsert(&list, late, stop), SVG_MALFORMED);
  EXPECT_EQ(order().size(), 6u);
  // The refused entry never joined the list, so it has to be freed by itself.
  Svg_TimeEntryFree(&list, late);
  Svg_TimeListFree(&list);
  Coll_TreeTerm(&store);
}

TEST(SvgPendingCounts, ReadinessByMode) {
  SvgPendingCounts counts;
  Svg_PendingInit(&counts);
  // Mode 2 is the starting mode. It is ready while nothing is being fetched, and a single fetch is
  // enough to hold it back.
  EXPECT_EQ(counts.mode, 2);
  EXPECT_EQ(Svg_PendingReady(&counts), 1);
  Svg_PendingAddFetching(&counts, 1);
  EXPECT_EQ(Svg_PendingReady(&counts), 0);
  counts.mode = 1;
  // Mode 1 doesn't wait for fetches: one is still counted here.
  EXPECT_EQ(Svg_PendingReady(&counts), 1);
  counts.mode = 0;
  Svg_PendingAddFetching(&counts, -2);  // never below 0
  EXPECT_EQ(counts.fetching, 0);
  // Mode 0 goes by the flag: with no fetch left it still isn't ready until the flag is set.
  EXPECT_EQ(Svg_PendingReady(&counts), 0);
  counts.flag = 1;
  EXPECT_EQ(Svg_PendingReady(&counts), 1);
}

}  // namespace
