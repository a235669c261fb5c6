#include "base/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"

namespace {

// A record with a payload word, as tables carry them.
struct Record {
  NameRecord name;
  uint32_t payload;
};

// A small table assembled at run time; the generated tables of
// tools/name_table.py are checked by the tools tests.
struct Table {
  NameTableHeader header;
  std::string names;
  std::vector<Record> records;
  std::vector<int16_t> buckets;

  Table(const std::vector<std::string>& list, int16_t bucket_count, bool fold) {
    bool pow2 = (bucket_count & (bucket_count - 1)) == 0;
    header = {static_cast<int16_t>(sizeof(Record)), bucket_count,
              static_cast<int16_t>(pow2 ? bucket_count - 1 : 0), 0};
    buckets.assign(bucket_count, kNameTableEnd);
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& s = list[i];
      int32_t n = static_cast<int32_t>(s.size());
      uint32_t h = fold ? Str_HashSpanNoCase(s.data(), n) : Str_HashSpan(s.data(), n);
      records.push_back({{static_cast<uint32_t>(names.size()), static_cast<uint16_t>(h),
                          kNameTableEnd, static_cast<uint16_t>(i), static_cast<int16_t>(n)},
                         static_cast<uint32_t>(100 + i)});
      names += s;
      names += '\0';
    }
    for (size_t i = list.size(); i-- > 0;) {  // chains in ascending id order
      const Record& r = records[i];
      std::string s = Name(r);
      int32_t n = static_cast<int32_t>(s.size());
      uint32_t h = fold ? Str_HashSpanNoCase(s.data(), n) : Str_HashSpan(s.data(), n);
      uint32_t b = header.mask ? h & header.mask : h % bucket_count;
      records[i].name.next = buckets[b];
      buckets[b] = static_cast<int16_t>(i);
    }
  }
  std::string Name(const Record& r) const {
    return names.substr(r.name.name_offset, r.name.length);
  }
  int Find(const std::string& key, int mode) const {
    auto f = mode == 0   ? Str_FindInNameTable
             : mode == 1 ? Str_FindInNameTableNoCase
                         : Str_FindInNameTableMixed;
    const void* r = f(&header, names.data(), records.data(), buckets.data(), key.data(),
                      static_cast<int32_t>(key.size()));
    return r ? static_cast<const Record*>(r)->name.id : -1;
  }
};

const std::vector<std::string> kHeaders = {
    "Accept:", "Cache-Control:", "Content-Length:", "Content-Type:", "Via:", "via:"};

TEST(NameTable, ExactLookups) {
  for (int16_t buckets : {1, 3, 8, 64}) {  // a single chain, modulo and mask buckets
    SCOPED_TRACE(buckets);
    Table t(kHeaders, buckets, false);
    for (size_t i = 0; i < kHeaders.size(); ++i) EXPECT_EQ(t.Find(kHeaders[i], 0), int(i));
    EXPECT_EQ(t.Find("VIA:", 0), -1);
    EXPECT_EQ(t.Find("Via", 0), -1);
    EXPECT_EQ(t.Find("", 0), -1);
    EXPECT_EQ(t.Find(std::string("Via:\0", 5), 0), -1);
  }
}

TEST(NameTable, CaseRules) {
  Table t(kHeaders, 8, true);
  // Without regard to case the first record of the chain wins: "Via:" (4)
  // before "via:" (5).
  EXPECT_EQ(t.Find("VIA:", 1), 4);
  EXPECT_EQ(t.Find("via:", 1), 4);
  EXPECT_EQ(t.Find("Via", 1), -1) << "the colon is part of the name";
  EXPECT_EQ(t.Find("content-TYPE:", 1), 3);
  // Mixed: folded hash, exact comparison.
  EXPECT_EQ(t.Find("via:", 2), 5);
  EXPECT_EQ(t.Find("Via:", 2), 4);
  EXPECT_EQ(t.Find("VIA:", 2), -1);
  EXPECT_EQ(t.Find("Content-Type:", 2), 3);
  // The records hold the folded hash, so an exact-hash lookup of a name with
  // capitals misses.
  EXPECT_EQ(t.Find("Content-Type:", 0), -1);
}

TEST(NameTable, HashAndLengthDecideBeforeBytes) {
  Table t({"ab"}, 4, false);
  // A record whose stored hash matches the key but whose length does not is
  // passed over: its name is not read.
  t.records[0].name.length = 3;
  EXPECT_EQ(t.Find("ab", 0), -1);
  t.records[0].name.length = 2;
  t.records[0].name.hash ^= 1;
  EXPECT_EQ(t.Find("ab", 0), -1);
  t.records[0].name.hash ^= 1;
  EXPECT_EQ(t.Find("ab", 0), 0);
}

TEST(NameTable, BundleAndPayload) {
  Table t(kHeaders, 8, true);
  NameTable bundle = {&t.header, t.names.data(), t.records.data(), t.buckets.data()};
  auto r = static_cast<const Record*>(Str_FindNameNoCase(bundle, "accept:", 7));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->payload, 100u);
  EXPECT_EQ(Str_FindName(bundle, "accept:", 7), nullptr);
  EXPECT_NE(Str_FindNameMixed(bundle, "Accept:", 7), nullptr);
  EXPECT_EQ(Str_FindNameNoCase(bundle, nullptr, 0), nullptr);
  EXPECT_EQ(Str_FindNameNoCase(bundle, "x", -3), nullptr);
}

}  // namespace
