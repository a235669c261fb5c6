// The visited-link store: recording visits, limits and expiry, the packed
// stream round trip and the older record layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/record_file.h"
#include "engine/tests/packed_reader.h"
#include "engine/visited_store.h"
#include "port/clock.h"

namespace {

TimeValue Now() {
  TimeValue now{};
  Time_Now(&now);
  return now;
}

// Only the day count moves and the milliseconds stay, so by the time a lookup reads the clock the
// visit is at least the given number of whole days old.
TimeValue DaysAgo(int32_t days) {
  TimeValue t = Now();
  t.days -= days;
  return t;
}

// Gives each test an empty store tied to settings_. Tests write to settings_ in place, and the
// store follows the new values from its next call on, with no call to announce the change.
class VisitedStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    Eng_InitVisitedSettings(&settings_);
    ASSERT_EQ(Eng_InitVisitedStore(&store_, &settings_), 1);
  }
  void TearDown() override {
    Eng_TermVisitedStore(&store_);
    // The atoms are released only after the store has been shut down, so entries still in it at
    // the end of a test never outlive the atoms the test made for them.
    for (StrAtom a : atoms_) Str_AtomRelease(a);
  }
  // Keeps the new reference in atoms_ for TearDown to release, so a test can build an atom inside
  // a call expression without tracking it.
  StrAtom Atom(const std::string& text) {
    StrAtom a = Str_AtomFromBytes(text.data(), int32_t(text.size()));
    atoms_.push_back(a);
    return a;
  }
  // Returns what Eng_VisitedAdd returns: 0 when the visit is recorded, or the change callback's
  // own code when it refuses. The default time is read afresh at each call, so it follows a clock
  // installed by the test.
  int32_t Visit(const std::string& url, const char* title = nullptr,
                TimeValue time = Now(), uint32_t flags = 0) {
    VisitRecord v{};
    v.flags = flags;
    v.url = Atom(url);
    v.title = title ? Str_BufFromCStr(title) : nullptr;
    // A visit without a title carries -1 as its charset, since there is no text for a charset to
    // describe.
    v.charset = title ? CS_UTF8 : -1;
    v.time = time;
    const int32_t result = Eng_VisitedAdd(&store_, &v);
    // The buffer is freed as soon as the add returns, while tests go on to read the title from the
    // entry. This works only because the store holds its own copy.
    if (v.title) Mem_FreeBuffer(v.title);
    return result;
  }
  // The URLs, most recent first.
  std::vector<std::string> Urls() {
    std::vector<std::string> out;
    // Follows the older links from the newest entry, so the result shows the order of the list
    // itself and not of the visit times.
    for (VisitedEntry* e = store_.newest; e; e = e->older) out.push_back(Str_AtomText(e->url));
    return out;
  }
  // Saves in two passes: a null buffer asks for the size, then the write must report exactly that
  // size. An empty store gives an empty vector and skips the second pass.
  std::vector<uint8_t> Save() {
    const int32_t size = Eng_VisitedSaveTo(&store_, nullptr, 0);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(Eng_VisitedSaveTo(&store_, bytes.data(), size), size);
    }
    return bytes;
  }

  VisitedSettings settings_;
  VisitedStore store_;
  std::vector<StrAtom> atoms_;
};

// A repeat visit moves the existing entry instead of adding one. After a, b, a the order is a, b,
// and the entry for a carries the later title.
TEST_F(VisitedStoreTest, SameUrlTwiceKeepsOneEntryMovedToTheFront) {
  ASSERT_EQ(Visit("http://a/", "A"), 0);
  ASSERT_EQ(Visit("http://b/", "B"), 0);
  ASSERT_EQ(Visit("http://a/", "A again"), 0);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
  VisitedEntry* e = Frm_VisitedLookup(&store_, Atom("http://a/"));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*e->title), "A again");
  EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://c/")), nullptr);
}

TEST_F(VisitedStoreTest, LimitsAndDisabling) {
  struct Case {
    int32_t limit;
    uint32_t disabled;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {2, 0, {"http://3/", "http://2/"}},  // the third new URL drops the oldest
      {0, 0, {}},                          // below 1 records nothing
      {5, 1, {}},                          // disabled
  };
  for (const Case& c : cases) {
    // Emptied before each case, so entries from an earlier limit cannot count towards the next
    // one.
    Eng_VisitedClear(&store_);
    settings_.limit = c.limit;
    settings_.disabled = c.disabled;
    Visit("http://1/");
    Visit("http://2/");
    Visit("http://3/");
    EXPECT_EQ(Urls(), c.expected) << "limit " << c.limit;
    // The counter is kept apart from the links that Urls() walks, so both are checked.
    EXPECT_EQ(store_.count, int32_t(c.expected.size()));
  }
  // The fields are limit 5, no expiry and not disabled. All four visits fit, so it is the trim
  // under the lowered limit of 2 that drops 1 and 2, the oldest.
  settings_ = {5, -1, 0};
  for (const char* u : {"http://1/", "http://2/", "http://3/", "http://4/"}) Visit(u);
  settings_.limit = 2;
  Eng_VisitedTrim(&store_);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://4/", "http://3/"}));
  Eng_VisitedRemoveNth(&store_, 0);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://3/"}));
  EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://4/")), nullptr);
}

TEST_F(VisitedStoreTest, ExpiryAtLookup) {
  struct Case {
    int32_t expiry;
    int32_t age_days;
    bool kept;
  };
  // An expiry of -1 keeps even a visit 5000 days old, and 0 expires one made just now. With 3, an
  // age of 2 days is kept and an age of exactly 3 is already too old.
  const Case cases[] = {{-1, 5000, true}, {0, 0, false}, {3, 2, true}, {3, 3, false}};
  for (const Case& c : cases) {
    Eng_VisitedClear(&store_);
    // Expiry is off while the old visit is recorded, so that it is the lookup, and not the add,
    // that meets an expired entry.
    settings_.expiry_days = -1;
    Visit("http://old/", "t", DaysAgo(c.age_days));
    settings_.expiry_days = c.expiry;
    EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://old/")) != nullptr, c.kept)
        << "expiry " << c.expiry << " age " << c.age_days;
    // This has to follow the lookup, which removes an expired entry besides returning null. That
    // is why the count falls to 0.
    EXPECT_EQ(store_.count, c.kept ? 1 : 0);
  }
  // The exact boundary: not yet a full day after.
  TimeValue now = {100, 1000}, visit = {99, 2000};
  // From day 99 at 2000 ms to day 100 at 1000 ms is 86399000 ms, one second short of a day. Moving
  // the visit back to 1000 ms makes it exactly one day, and that counts as expired.
  EXPECT_FALSE(Eng_VisitedExpired(visit, now, 1));
  visit.milliseconds = 1000;
  EXPECT_TRUE(Eng_VisitedExpired(visit, now, 1));
}

// Many URLs share the index's buckets: each is found, a removed one is not,
// and a URL with the same text as a visited one is the same atom.
TEST_F(VisitedStoreTest, ManyUrlsShareTheIndex) {
  // The limit is above the 100 visits, so entries go missing only through the removals below.
  settings_.limit = 200;
  for (int i = 0; i < 100; ++i) Visit("http://h/" + std::to_string(i));
  // Steps through 0, 3, ... 99, which is 34 removals and leaves the 66 entries counted at the end.
  for (int i = 0; i < 100; i += 3) {
    Eng_VisitedRemove(&store_, Frm_VisitedLookup(&store_, Atom("http://h/" + std::to_string(i))));
  }
  for (int i = 0; i < 100; ++i) {
    const std::string url = "http://h/" + std::to_string(i);
    VisitedEntry* e = Frm_VisitedLookup(&store_, Atom(url));
    EXPECT_EQ(e != nullptr, i % 3 != 0) << url;
    if (e) {
      EXPECT_EQ(Str_AtomText(e->url), url);
    }
  }
  EXPECT_EQ(store_.count, 66);
  EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://h/100")), nullptr);
  // A null atom is a permitted argument and finds nothing.
  EXPECT_EQ(Frm_VisitedLookup(&store_, nullptr), nullptr);
}

// A clock the test moves: engine ticks and the wall clock to the millisecond.
struct StepClock {
  uint32_t ticks;
  int64_t wall_ms;  // since 1970-01-01 UTC
  // The installed source holds this object's address. That is why copying is deleted and why the
  // object must stay alive for as long as the source is in use.
  explicit StepClock(int64_t start_ms) : ticks(100), wall_ms(start_ms) {
    PortClockSource source = {Ticks, Seconds, this, Milliseconds};
    Port_SetClockSource(&source);
  }
  // Takes the source out again before the object goes, so no later clock reading goes through a
  // dead pointer.
  ~StepClock() { Port_SetClockSource(nullptr); }
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;
  static uint32_t Ticks(void* self) { return static_cast<StepClock*>(self)->ticks; }
  static int64_t Milliseconds(void* self) { return static_cast<StepClock*>(self)->wall_ms; }
  // Derived from the milliseconds, so the two wall-clock readings cannot disagree.
  static int64_t Seconds(void* self) { return Milliseconds(self) / 1000; }
};

// Lookups read the clock again once the oldest entry may have expired, by
// the engine clock's count of the time it had left, and at least once a
// second, so that a wall clock set forward is seen; a new oldest entry or
// expiry setting is looked at afresh.
TEST_F(VisitedStoreTest, ExpiryFollowsTheClockBetweenReadings) {
  constexpr int64_t kDay = 86400000;
  // 43200123 is twelve hours plus 123 ms. The start is off the whole second, so a clock read only
  // in seconds would give a different time.
  constexpr int64_t kStart = int64_t(20000) * kDay + 43200123;  // 2024-10-04, noon
  struct Case {
    const char* name;
    int64_t left_ms;  // before the visit expires, at the first lookup
    uint32_t ticks;   // engine milliseconds to the second lookup
    int64_t wall;     // wall-clock milliseconds to it
    int32_t expiry;   // the setting at the second lookup
    bool kept;        // the old visit, then
    bool new_kept;    // a visit made at the first lookup
  };
  // Ticks and wall time move separately, so a case can set the wall clock without engine time
  // passing to match. With 500 ms left, 499 more keep the old visit and 500 drop it. Two days
  // forward also expires the new visit, while a setting of 0 expires both with no time passing at
  // all.
  const Case cases[] = {
      {"time left", 5000, 999, 999, 1, true, true},
      {"just before it expires", 500, 499, 499, 1, true, true},
      {"as it expires", 500, 500, 500, 1, false, true},
      {"well after", 500, 5000, 5000, 1, false, true},
      {"wall clock set forward, seen within a second", 5000, 1000, 2 * kDay, 1, false, false},
      {"wall clock set back", 5000, 1000, -kDay, 1, true, true},
      {"the setting shortened", 5000, 0, 0, 0, false, false},
      {"expiry turned off", 500, 5000, 5000, -1, true, true},
  };
  for (const Case& c : cases) {
    // The clock first stands where the old visit is to be made, then moves to kStart. With 5000 ms
    // left, the visit is 86395000 ms old at the first lookup and expires 5 seconds later.
    StepClock clock(kStart + c.left_ms - kDay);
    const TimeValue visit = Now();
    clock.wall_ms = kStart;
    Eng_VisitedClear(&store_);
    settings_.expiry_days = -1;
    Visit("http://old/", nullptr, visit);
    Visit("http://new/");
    settings_.expiry_days = 1;
    // This first lookup matters beyond its result: it is the clock reading from which the time
    // left is counted for the second one.
    EXPECT_NE(Frm_VisitedLookup(&store_, Atom("http://old/")), nullptr) << c.name;
    clock.ticks += c.ticks;
    clock.wall_ms += c.wall;
    settings_.expiry_days = c.expiry;
    EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://old/")) != nullptr, c.kept) << c.name;
    EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://new/")) != nullptr, c.new_kept) << c.name;
    // Each expired entry was removed by its own lookup above, so the count is the number of visits
    // kept.
    EXPECT_EQ(store_.count, int32_t(c.kept) + int32_t(c.new_kept)) << c.name;
  }
  settings_.expiry_days = -1;
}

TEST_F(VisitedStoreTest, SetTitleKeepsPlace) {
  Visit("http://a/");
  Visit("http://b/");
  StrBuf title = Str_BufFromCStr("New");
  EXPECT_EQ(Eng_VisitedSetTitle(&store_, Atom("http://a/"), title, CS_UTF8), 0);
  EXPECT_EQ(Eng_VisitedSetTitle(&store_, Atom("http://z/"), title, CS_UTF8), -5);
  Mem_FreeBuffer(title);
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://b/", "http://a/"}));
  EXPECT_STREQ(static_cast<const char*>(*store_.oldest->title), "New");
}

int refusals = 0;
int Refuse(VisitedStore*, int32_t kind, VisitedEntry*, const VisitRecord*, void*) {
  // Removals are accepted and left uncounted, so that refusals counts only the other changes,
  // which are turned down with 7.
  if (kind == VISITED_REMOVED) return 0;
  ++refusals;
  return 7;
}

TEST_F(VisitedStoreTest, ChangeCallbackRefusalTakesTheEntryBack) {
  RecordProducer p;
  // Rejected with -8: the entry size of 8 cannot hold a VisitedEntry, and no producer or consumer
  // is given. The next call leaves 16 bytes beyond the entry and hands back the store's own pair.
  EXPECT_EQ(Eng_VisitedReconfigure(&store_, 8, Refuse, nullptr, nullptr, nullptr), -8);
  ASSERT_EQ(Eng_VisitedReconfigure(&store_, int32_t(sizeof(VisitedEntry)) + 16, Refuse, nullptr,
                                   store_.producer, store_.consumer),
            0);
  Eng_VisitedGetProducer(&store_, &p);
  // The callback's 7 comes out as the result of the add, and the entry is gone from both the count
  // and the index.
  EXPECT_EQ(Visit("http://a/"), 7);
  EXPECT_EQ(store_.count, 0);
  EXPECT_EQ(Frm_VisitedLookup(&store_, Atom("http://a/")), nullptr);
  EXPECT_EQ(refusals, 1);
}

TEST_F(VisitedStoreTest, EmptyStoreSavesNothingAndLoadsNothing) {
  EXPECT_TRUE(Save().empty());
  EXPECT_EQ(Eng_VisitedLoadFrom(&store_, nullptr, 0), 0);
  EXPECT_EQ(store_.count, 0);
}

// Covers three kinds of entry: an old one with a title and the flag, one without a title, and one
// whose title is not plain ASCII.
TEST_F(VisitedStoreTest, PackedRoundTripKeepsOrderTitlesAndFlags) {
  Visit("http://old/", "Old page", DaysAgo(2), VISIT_FLAG);
  Visit("http://mid/");
  Visit("http://new/", "Neu \xc3\xa4");
  const std::vector<uint8_t> bytes = Save();
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(Pkd_IsPackedData(bytes.data(), int32_t(bytes.size())));
  // A buffer one byte short fails the save.
  std::vector<uint8_t> short_buffer(bytes.size() - 1);
  EXPECT_EQ(Eng_VisitedSaveTo(&store_, short_buffer.data(), int32_t(short_buffer.size())), 0);
  // The stream state must be back at 0 after a failed save, as the same store is used for the load
  // that follows.
  EXPECT_EQ(store_.stream_state, 0);

  // A load returns the number of bytes it consumed, here the whole stream.
  EXPECT_EQ(Eng_VisitedLoadFrom(&store_, bytes.data(), int32_t(bytes.size())),
            int32_t(bytes.size()));
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://new/", "http://mid/", "http://old/"}));
  EXPECT_STREQ(static_cast<const char*>(*store_.newest->title), "Neu \xc3\xa4");
  EXPECT_EQ(store_.newest->charset, CS_UTF8);
  // A missing title comes back as null, not as an empty string.
  EXPECT_EQ(store_.newest->older->title, nullptr);
  EXPECT_EQ(store_.oldest->flags, uintptr_t(VISITED_FLAG));
  EXPECT_EQ(store_.newest->flags, 0u);
  // Saved again, each entry keeps its own flag: the loaded store writes the
  // same stream it read.
  EXPECT_EQ(Save(), bytes);
  EXPECT_EQ(store_.oldest->time.days, DaysAgo(2).days);

  // An independent reader sees the same records, most recent first.
  const std::string decoded = DecodePacked("visited", bytes);
  // An empty result is a failure only when LARK_SOURCE_DIR is set. Without it the checks on the
  // decoded text are skipped.
  ASSERT_TRUE(!decoded.empty() || !std::getenv("LARK_SOURCE_DIR")) << "python3 reader failed";
  const std::string expected_start = "{\"description\": [\"BrowserVisit\", 1, 0, 0], "
      "\"records\": [{\"days\": " + std::to_string(Now().days) + ", \"flag\": false, ";
  if (!decoded.empty()) {
    EXPECT_EQ(decoded.substr(0, expected_start.size()), expected_start) << decoded;
    EXPECT_NE(decoded.find("\"title\": \"Neu \\u00e4\", \"url\": \"http://new/\"}"),
              std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"flag\": true, \"ms\": "), std::string::npos) << decoded;
  }

  // Loaded under a tighter limit: the most recent ones; under an expiry
  // the two-day-old entry is left out.
  settings_.limit = 2;
  Eng_VisitedLoadFrom(&store_, bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://new/", "http://mid/"}));
  settings_ = {100, 1, 0};
  Eng_VisitedLoadFrom(&store_, bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://new/", "http://mid/"}));
}

// A producer of another stream, to check that the reader refuses it.
void OtherDescribe(RecordProducer*, StreamDescription* out) {
  // The name is the store's own, but the number after it is 2 where the store's stream has 1.
  Pkd_SetDescription(out, "BrowserVisit", -1, 2, 0, 0);
}

TEST_F(VisitedStoreTest, AnotherVersionIsRefused) {
  Visit("http://a/");
  RecordProducer p;
  Eng_VisitedGetProducer(&store_, &p);
  // Only the description is replaced in this copy of the producer, so the records are the store's
  // usual ones and the description alone causes the refusal.
  p.describe = OtherDescribe;
  const int32_t size = Eng_WritePackedStream(&p, nullptr, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ASSERT_EQ(Eng_WritePackedStream(&p, bytes.data(), size), size);
  EXPECT_EQ(Eng_VisitedLoadFrom(&store_, bytes.data(), size), 0);
  // The entry visited at the start is gone too: a refused stream still leaves the store empty.
  EXPECT_EQ(store_.count, 0);
  EXPECT_EQ(store_.stream_state, 0);
}

// Writes the low byte first, so 5 becomes 05 00 00 00. The unsigned cast makes -1 come out as four
// ff bytes.
std::string Le(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
  return s;
}

// Builds one old-layout record: six 4-byte integers, 24 bytes, plus the two texts. The title
// length is passed apart from the title so that a test can write a length that does not match.
std::string Legacy(const std::string& url, int32_t title_length, const std::string& title,
                   int32_t charset, TimeValue time, int32_t flag) {
  return Le(int32_t(url.size())) + Le(title_length) + url + title + Le(charset) + Le(time.days) +
         Le(time.milliseconds) + Le(flag);
}

TEST_F(VisitedStoreTest, LegacyRecords) {
  const TimeValue now = Now();
  const std::string a = Legacy("http://a/", 5, "Title", CS_UTF8, now, 1);
  // A title length of -1 marks a record without a title. Below, -2 ends the parsing, and a length
  // of 100 with two bytes of text runs past the data.
  const std::string b = Legacy("http://b/", -1, "", 0, now, 0);
  const std::string stop = Legacy("http://c/", -2, "", 0, now, 0);
  const std::string cut = Legacy("http://d/", 100, "xx", 0, now, 0);
  struct Case {
    std::string bytes;
    int32_t consumed;
    std::vector<std::string> urls;
    int32_t expiry;
  };
  // The consumed count covers whole records only, so parsing that stops early reports just the 38
  // bytes of a. In the last case the expired record still counts: 24 bytes plus a 9-byte URL is
  // 33, and b adds another 33.
  const Case cases[] = {
      {a + b, int32_t(a.size() + b.size()), {"http://a/", "http://b/"}, -1},
      {a + stop + b, int32_t(a.size()), {"http://a/"}, -1},
      {a + cut, int32_t(a.size()), {"http://a/"}, -1},
      {a + "short", int32_t(a.size()), {"http://a/"}, -1},
      {Legacy("http://x/", 0, "", 0, DaysAgo(9), 0) + b, int32_t(b.size()) + 33,
       {"http://b/"}, 3},  // the expired record is skipped, parsing goes on
  };
  // The store is not cleared between cases: each load replaces what the one before it left.
  for (const Case& c : cases) {
    settings_.expiry_days = c.expiry;
    EXPECT_EQ(Eng_VisitedLoadFrom(&store_, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                  int32_t(c.bytes.size())),
              c.consumed);
    EXPECT_EQ(Urls(), c.urls);
  }
  settings_.expiry_days = -1;
  Eng_VisitedLoadFrom(&store_, reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size()));
  ASSERT_EQ(store_.count, 1);
  EXPECT_STREQ(static_cast<const char*>(*store_.newest->title), "Title");
  EXPECT_EQ(store_.newest->flags, uintptr_t(VISITED_FLAG));
}

}  // namespace
