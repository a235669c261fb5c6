// The generator's tables, built from their list files by the build, against
// the lists themselves: every name is found with its id and payload, near
// misses are not, and each lookup keeps its case rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/name_table.h"
#include "tools/tests/html_entities.names.h"
#include "tools/tests/media_types.names.h"
#include "tools/tests/sample.names.h"

namespace {

// The names and first payload word of a list file, in order.
std::vector<std::pair<std::string, std::string>> ReadList(const char* name) {
  // Without the variable the path is relative, so the test must then run from the top of the
  // source tree.
  const char* root = std::getenv("LARK_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/tools/tests/" + name;
  std::ifstream in(path);
  // This check does not stop the test: a missing file gives an empty list, which the callers'
  // count checks then reject.
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    // Since these lines give no entry, an entry's index in the result can be compared with a
    // record's id. A line with one word gets an empty value.
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::istringstream words(line);
    std::string word, value;
    words >> word >> value;
    out.emplace_back(word, value);
  }
  return out;
}

template <typename Record>
std::string NameOf(const char* blob, const Record& r) {
  return std::string(blob + r.name_offset, r.length);
}

std::string Lower(std::string s) {
  // The cast to uint8_t keeps bytes from 0x80 up from becoming negative indexes where char is
  // signed.
  for (char& c : s) c = static_cast<char>(kStrLowerCase[static_cast<uint8_t>(c)]);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(kStrUpperCase[static_cast<uint8_t>(c)]);
  return s;
}

// Keys one edit away from a name.
std::vector<std::string> NearMisses(const std::string& name) {
  // The name must not be empty. "amp;" gives "amp", "amp;x", "xamp;", "mp;", "amp;" with a NUL
  // counted in its length, and "amq;" from the flipped bit. Such a key may itself be a listed
  // name, so callers check it against the list and do not simply expect a miss.
  std::vector<std::string> keys = {name.substr(0, name.size() - 1), name + "x", "x" + name,
                                   name.substr(1), name + std::string(1, '\0')};
  std::string changed = name;
  changed[changed.size() / 2] ^= 0x01;
  keys.push_back(changed);
  return keys;
}

// Shared checks of the header and the chains: every record sits in the chain
// of its hash's bucket, once, chains run in ascending id order, and the
// stored hash is the name's (folded when asked).
template <typename Record>
void CheckLayout(const NameTable& t, const Record* records, int32_t count, bool fold) {
  const NameTableHeader& h = *t.header;
  EXPECT_EQ(h.record_size, static_cast<int16_t>(sizeof(Record)));
  EXPECT_EQ(h.reserved, 0);
  // With 8 buckets the mask is 7 and picks the bucket by its low bits. With 7 buckets, 7 & 6 is
  // not 0, so the mask must be 0, which tells the lookup to take the remainder.
  bool pow2 = (h.bucket_count & (h.bucket_count - 1)) == 0;
  EXPECT_EQ(h.mask, pow2 ? h.bucket_count - 1 : 0);
  std::vector<int> seen(count, 0);
  for (int b = 0; b < h.bucket_count; ++b) {
    int last = -1;
    for (int i = t.buckets[b]; i != kNameTableEnd; i = records[i].next) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, count);
      // Strictly rising ids also end this loop on a damaged table, because a chain that ran in a
      // circle would have to step back to a lower id.
      ASSERT_GT(i, last);
      last = i;
      ++seen[i];
      std::string name = NameOf(t.names, records[i]);
      uint32_t hash = fold ? Str_HashSpanNoCase(name.data(), records[i].length)
                           : Str_HashSpan(name.data(), records[i].length);
      // The record keeps only the low 16 bits of the hash, while the bucket is worked out from the
      // full hash.
      EXPECT_EQ(records[i].hash, hash & 0xFFFF) << name;
      EXPECT_EQ(h.mask ? hash & h.mask : hash % h.bucket_count, static_cast<uint32_t>(b)) << name;
      EXPECT_EQ(records[i].id, i);
      EXPECT_EQ(t.names[records[i].name_offset + records[i].length], '\0');
    }
  }
  // A count of 0 is a record no chain reaches, and 2 or more is one that sits in several chains.
  for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "record " << i;
}

TEST(GeneratedNameTable, EntitiesCaseSensitive) {
  auto list = ReadList("html_entities.names");
  ASSERT_EQ(static_cast<int32_t>(list.size()), kTestEntityCount);
  ASSERT_GT(kTestEntityCount, 2000);
  CheckLayout(kTestEntityTable, kTestEntityRecords, kTestEntityCount, false);
  std::set<std::string> names;
  for (auto& [name, value] : list) names.insert(name);
  for (int32_t i = 0; i < kTestEntityCount; ++i) {
    const std::string& name = list[i].first;
    auto r = static_cast<const TestEntityRecord*>(
        Str_FindName(kTestEntityTable, name.data(), static_cast<int32_t>(name.size())));
    ASSERT_NE(r, nullptr) << name;
    // This also requires that no name is listed twice, since a second copy could not be found
    // under its own id.
    ASSERT_EQ(r->id, i) << name;
    ASSERT_EQ(r->code_point, std::strtoul(list[i].second.c_str(), nullptr, 16)) << name;
    for (const std::string& key : NearMisses(name)) {
      const void* miss =
          Str_FindName(kTestEntityTable, key.data(), static_cast<int32_t>(key.size()));
      // The key must be found exactly when the list holds it, so a near miss that is a real name
      // counts as a correct hit.
      ASSERT_EQ(miss != nullptr, names.count(key) == 1) << name << " -> " << key;
    }
    std::string upper = Upper(name);
    const void* u =
        Str_FindName(kTestEntityTable, upper.data(), static_cast<int32_t>(upper.size()));
    ASSERT_EQ(u != nullptr, names.count(upper) == 1) << upper;
  }
  auto amp = static_cast<const TestEntityRecord*>(Str_FindName(kTestEntityTable, "amp;", 4));
  ASSERT_NE(amp, nullptr);
  EXPECT_EQ(amp->code_point, 0x26u);
  EXPECT_EQ(NameOf(kTestEntityNames, *amp), "amp;");
  EXPECT_EQ(Str_FindName(kTestEntityTable, "AmP;", 4), nullptr);
}

TEST(GeneratedNameTable, MediaTypesWithoutRegardToCase) {
  auto list = ReadList("media_types.names");
  ASSERT_EQ(static_cast<int32_t>(list.size()), kTestMediaTypeCount);
  ASSERT_GT(kTestMediaTypeCount, 1000);
  CheckLayout(kTestMediaTypeTable, kTestMediaTypeRecords, kTestMediaTypeCount, true);
  std::map<std::string, int> first_of;  // folded name -> its lowest id
  std::set<std::string> exact;
  for (int i = 0; i < kTestMediaTypeCount; ++i) {
    // emplace leaves an existing key alone, so the lowest id stays when several spellings fold to
    // the same name.
    first_of.emplace(Lower(list[i].first), i);
    exact.insert(list[i].first);
  }
  int capitals = 0;
  for (int32_t i = 0; i < kTestMediaTypeCount; ++i) {
    const std::string& name = list[i].first;
    int32_t n = static_cast<int32_t>(name.size());
    // If "A/b" had id 3 and "a/b" id 9, the lookup without regard to case would have to answer 3
    // for every spelling of either.
    int expect_first = first_of[Lower(name)];
    for (const std::string& key : {name, Lower(name), Upper(name)}) {
      auto r = static_cast<const TestMediaTypeRecord*>(
          Str_FindNameNoCase(kTestMediaTypeTable, key.data(), n));
      ASSERT_NE(r, nullptr) << key;
      ASSERT_EQ(r->id, expect_first) << key;
    }
    // The mixed lookup must tell such spellings apart: each name, given exactly as listed, has to
    // lead to its own record and not to the first that folds alike.
    auto r = static_cast<const TestMediaTypeRecord*>(
        Str_FindNameMixed(kTestMediaTypeTable, name.data(), n));
    ASSERT_NE(r, nullptr) << name;
    ASSERT_EQ(r->id, i);
    ASSERT_EQ(r->extension_count, list[i].second.empty() ? 0 : std::atoi(list[i].second.c_str()));
    if (Lower(name) != name) {
      ++capitals;
      std::string lower = Lower(name);
      const void* m = Str_FindNameMixed(kTestMediaTypeTable, lower.data(), n);
      // A name stored with capitals must not answer to its lower-case form here, unless that form
      // is listed as well.
      ASSERT_EQ(m != nullptr, exact.count(lower) == 1) << lower;
    }
    for (const std::string& key : NearMisses(name)) {
      const void* miss =
          Str_FindNameNoCase(kTestMediaTypeTable, key.data(), static_cast<int32_t>(key.size()));
      ASSERT_EQ(miss != nullptr, first_of.count(Lower(key)) == 1) << name << " -> " << key;
    }
  }
  // Guards the branch above, which would check nothing if the list held no names with capitals.
  EXPECT_GT(capitals, 10) << "the list exercises names stored with capitals";
}

TEST(GeneratedNameTable, ListFormatFeatures) {
  CheckLayout(kTestSampleTable, kTestSampleRecords, kTestSampleCount, true);
  // Seven is not a power of two, so this table exercises the remainder path with its mask of 0.
  EXPECT_EQ(kTestSampleHeader.bucket_count, 7);
  EXPECT_EQ(kTestSampleHeader.mask, 0);
  EXPECT_EQ(SAMPLE_CACHE_CONTROL, 0);
  EXPECT_EQ(SAMPLE_RSA_OID, 2);
  EXPECT_EQ(SAMPLE_VIA_TOO, 5);
  EXPECT_EQ(kTestSampleCount, 7);
  // The rows cover the edges of the record's fields: INT_MAX and -1 for the signed value, and
  // 0x8000, the top bit, for the 16-bit flags. One key holds bytes above 0x7F, which the
  // case-folding lookup must still match.
  struct Case {
    std::string key;
    int id;
    int32_t value;
    uint16_t flags;
  } cases[] = {
      {"cache-control:", SAMPLE_CACHE_CONTROL, 10, 1},
      {"CONTENT-TYPE:", SAMPLE_CONTENT_TYPE, INT_MAX, 0},
      {std::string("\x2A\x86\x48\x86\xF7\x0D", 6), SAMPLE_RSA_OID, 3, 0x8000},
      {"SAY \"HI\"", SAMPLE_SAY_HI, 4, 0},
      {"VIA:", SAMPLE_VIA, -1, 0},
      {"VIA", SAMPLE_VIA_TOO, 5, 0},
      {"X", SAMPLE_X, 6, 0},
  };
  for (const Case& c : cases) {
    // The checks below share their lines across all rows, so the trace tells which key failed.
    SCOPED_TRACE(c.key);
    auto r = static_cast<const TestSampleRecord*>(
        Str_FindNameNoCase(kTestSampleTable, c.key.data(), static_cast<int32_t>(c.key.size())));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->value, c.value);
    EXPECT_EQ(r->flags, c.flags);
  }
  // "VIA:" and "VIA" are separate records, so the length has to decide: "Via" must reach the one
  // without the colon, and the prefix "Vi" must reach neither.
  auto via = static_cast<const TestSampleRecord*>(Str_FindNameNoCase(kTestSampleTable, "Via", 3));
  ASSERT_NE(via, nullptr);
  EXPECT_EQ(via->id, SAMPLE_VIA_TOO);
  EXPECT_EQ(Str_FindNameNoCase(kTestSampleTable, "Vi", 2), nullptr);
}

}  // namespace
