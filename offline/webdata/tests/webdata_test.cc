/*
 * Exercises the store in memory: adding, ordering, eviction, flags, pairs, URL matching, keys and
 * the digest check, plus the decision whether an open-window message came from the user. Most
 * tests add entries through the fixture and then read the result from two sides: Recency gives the
 * recency list, Offered gives what a page with a given URL and field name would be shown. The
 * count is checked next to them because it leaves out marked and kept entries and so differs from
 * the number of entries held. Rules with many combinations are written as tables of cases with the
 * expected result in the last column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/message.h"
#include "engine/message_words.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/tests/fixture.h"
#include "offline/webdata/webdata.h"

namespace {

using wdtest::Atom;
using wdtest::Buf;
using wdtest::Str;
using Strings = std::vector<std::string>;

class WebDataStoreTest : public wdtest::StoreTest {};

TEST_F(WebDataStoreTest, SameValueTwiceKeepsOneEntryAsTheMostRecent) {
  Add("http://h/login", "user", "alice");
  Add("http://h/login", "user", "bob");
  // The same value in the same group finds the existing entry and moves it to the head instead of
  // making a third.
  Add("http://h/login", "user", "alice");
  EXPECT_EQ(store_.count, 2);
  EXPECT_EQ(Recency(), (Strings{"alice", "bob"}));
  EXPECT_EQ(store_.groups->size(), 1u);
}

TEST_F(WebDataStoreTest, ValuesOfOneGroupComeBackInAscendingByteOrder) {
  for (const char* v : {"bob", "alice", "Zed", "al", "\xC3\xA9t\xC3\xA9"}) Add("http://h/", "q", v);
  // "Zed" comes first because Z is 0x5A and a is 0x61, and "al" precedes "alice" as its prefix.
  // The text starting with 0xC3 is last only if bytes compare as unsigned; as signed chars it
  // would be first.
  EXPECT_EQ(Offered("http://h/", "q"), (Strings{"Zed", "al", "alice", "bob", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(Offered("http://h/", "q", "al"), (Strings{"al", "alice"}));
  EXPECT_EQ(Offered("http://h/", "q", "x"), Strings{});
}

TEST_F(WebDataStoreTest, StoredValuesApplyToPagesWhoseUrlStartsWithTheStoredOne) {
  Add("http://h/page", "q", "one");
  EXPECT_EQ(Offered("http://h/page?x=1", "q"), Strings{"one"});
  EXPECT_EQ(Offered("http://h/other", "q"), Strings{});
  EXPECT_EQ(Offered("http://h/page", "r"), Strings{});
  // The match is on the text from its first character, so another scheme is already a mismatch.
  EXPECT_EQ(Offered("https://h/page", "q"), Strings{});
}

TEST_F(WebDataStoreTest, TheEntryPastTheLimitEvictsTheLeastRecentUnkeptOne) {
  WebDataEntry* kept = Add("http://h/", "q", "kept");
  EXPECT_EQ(Store_KeepEntry(&store_, kept), 1);
  WebDataEntry* marked = Add("http://h/", "q", "marked");
  EXPECT_EQ(Store_MarkEntry(&store_, marked), 1);
  // A saved log-in, older than everything counted below.
  WebDataEntry* user = Add("http://h/login", "user", "u");
  WebDataEntry* password = Add("http://h/login", "pass", "p");
  ASSERT_EQ(Store_PairEntries(&store_, user, password), 1);
  // Only the two halves of the log-in count; "kept" and "marked" are held outside the limit.
  EXPECT_EQ(store_.count, 2);
  // Adds v1000 to v1125, which with the log-in fills the store to exactly 128.
  for (int i = 0; i < 126; ++i) Add("http://h/", "q", "v" + std::to_string(1000 + i));
  EXPECT_EQ(store_.count, 128);
  Add("http://h/", "q", "v9999");  // the 129th counted entry
  EXPECT_EQ(store_.count, 128);
  const Strings all = Recency();
  auto has = [&](const std::string& v) {
    return std::find(all.begin(), all.end(), v) != all.end();
  };
  // From the oldest end the search for a victim passes the kept and marked entries, then the
  // log-in halves, and stops at v1000.
  EXPECT_FALSE(has("v1000"));
  for (const char* v : {"v1001", "v9999", "kept", "marked", "u", "p"}) EXPECT_TRUE(has(v)) << v;
}

TEST_F(WebDataStoreTest, FlagOperationsKeepTheCountInStep) {
  WebDataEntry* e = Add("http://h/", "q", "a");
  EXPECT_EQ(store_.count, 1);
  EXPECT_EQ(Store_KeepEntry(&store_, e), 1);
  EXPECT_EQ(store_.count, 0);
  // Returns 1 because the mark itself is new, even though the count has nothing left to lose.
  EXPECT_EQ(Store_MarkEntry(&store_, e), 1);  // already uncounted
  EXPECT_EQ(store_.count, 0);
  // Marking had set the kept flag too, and unmarking leaves it, so the entry stays uncounted.
  Store_UnmarkEntry(&store_, e);  // still kept
  EXPECT_EQ(store_.count, 0);
  Store_UnkeepEntry(&store_, e);
  EXPECT_EQ(store_.count, 1);
  // A transient entry is still a counted one. The second call returns 0 since the flag was already
  // there.
  EXPECT_EQ(Store_SetTransient(&store_, e), 1);
  EXPECT_EQ(Store_SetTransient(&store_, e), 0);
  // Keeping and being transient exclude each other, so this clears the transient flag and takes
  // the entry out of the count.
  EXPECT_EQ(Store_KeepEntry(&store_, e), 1);
  EXPECT_FALSE(e->flags & WDF_TRANSIENT);
  Store_DeleteEntry(&store_, e);
  EXPECT_EQ(store_.count, 0);
}

TEST_F(WebDataStoreTest, DeletingTheLastEntryOfAGroupRemovesTheGroup) {
  WebDataEntry* e = Add("http://h/", "q", "a");
  WebDataGroup* group = e->group;
  // This frees the group along with its last entry, so the pointer taken above must not be
  // followed from here on.
  Store_DeleteEntry(&store_, e);
  EXPECT_TRUE(store_.groups->empty());
  EXPECT_EQ(store_.most_recent, nullptr);
  WebDataEntry* again = Add("http://h/", "q", "a");
  ASSERT_NE(again, nullptr);
  // The group was built anew for the second add, as the first one had gone.
  EXPECT_EQ(store_.groups->size(), 1u);
  (void)group;
  EXPECT_EQ(Offered("http://h/", "q"), Strings{"a"});
}

TEST_F(WebDataStoreTest, PairsDissolveAndChainsDeleteBothHalves) {
  WebDataEntry* user = Add("http://h/login", "user", "u");
  WebDataEntry* password = Add("http://h/login", "pass", "p");
  ASSERT_EQ(Store_PairEntries(&store_, user, password), 1);
  EXPECT_EQ(Store_PairedPassword(&store_, user), password);
  EXPECT_EQ(Store_PairedUser(&store_, password), user);
  // A second user name for the same password takes the link over.
  WebDataEntry* other = Add("http://h/login", "user", "v");
  other->flags |= WDF_PAIRED;
  user->flags |= WDF_PAIRED;
  // The password can point back to one user name only. The link of "u" is cut and its paired flag
  // cleared before "v" takes its place.
  ASSERT_EQ(Store_PairEntries(&store_, other, password), 1);
  EXPECT_EQ(Store_PairedPassword(&store_, user), nullptr);
  EXPECT_FALSE(user->flags & WDF_PAIRED);
  // Starts at "v" and follows its password link to "p". "u" survives because it no longer links to
  // either.
  Store_DeleteChain(&store_, other);
  EXPECT_EQ(Recency(), Strings{"u"});
  EXPECT_EQ(store_.count, 1);
}

// The prefix rule compares whole texts, case included. The directory rule compares the host and
// the stored path up to its last slash: x.html is cut off before comparing, scheme and port do not
// matter, and a stored URL without a path applies to the whole host.
TEST_F(WebDataStoreTest, UrlRules) {
  struct Case {
    const char* stored;
    const char* searched;
    uint16_t match;
    int applies;
  } cases[] = {
      {"http://h/a", "http://h/a?x", WDM_URL_PREFIX, 1},
      {"http://h/a", "http://h/", WDM_URL_PREFIX, 0},
      {"http://h/A", "http://h/a", WDM_URL_PREFIX, 0},
      {"http://h/a/", "http://h/a/b.html", WDM_URL_DIRECTORY, 1},
      {"http://h/a/x.html", "http://h/a/b.html", WDM_URL_DIRECTORY, 1},
      {"http://h/c/", "http://h/a/b.html", WDM_URL_DIRECTORY, 0},
      {"http://g/a/", "http://h/a/b.html", WDM_URL_DIRECTORY, 0},
      {"https://h:81/a/", "http://h/a/b/c.html", WDM_URL_DIRECTORY, 1},
      {"http://h", "http://h/z/q.html", WDM_URL_DIRECTORY, 1},
  };
  for (const Case& c : cases) {
    Atom stored(c.stored), searched(c.searched);
    EXPECT_EQ(Store_UrlApplies(stored.atom, searched.atom, c.match), c.applies)
        << c.stored << " for " << c.searched;
  }
}

TEST_F(WebDataStoreTest, AuthEntriesApplyBelowTheirDirectoryOnTheSameHostAndRealm) {
  Atom url("http://h/a/"), realm("R"), other_realm("S");
  Buf user("ann"), password("pw");
  WebDataEntry* entry = nullptr;
  ASSERT_EQ(Store_SaveAuthEntry(&store_, url.atom, realm.atom, user.buf, password.buf, &entry), 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Str(entry->secret), "pw");
  // A null realm leaves the realm out of the search, and the prefix is tested against the user
  // name, not the password.
  struct Case {
    const char* url;
    StrAtom realm;
    const char* prefix;
    bool found;
  } cases[] = {
      {"http://h/a/b/c.html", realm.atom, nullptr, true},
      {"http://h/a/b/c.html", nullptr, nullptr, true},
      {"http://h/a/b/c.html", realm.atom, "an", true},
      {"http://h/a/b/c.html", realm.atom, "bo", false},
      {"http://h/a/b/c.html", other_realm.atom, nullptr, false},
      {"http://h/b/", realm.atom, nullptr, false},
      {"http://k/a/b/c.html", realm.atom, nullptr, false},
  };
  for (const Case& c : cases) {
    Atom searched(c.url);
    WebDataCursor* cursor = Store_OpenAuthCursor(&store_, searched.atom, c.realm, c.prefix,
                                                 c.prefix ? int32_t(strlen(c.prefix)) : 0);
    EXPECT_EQ(cursor != nullptr, c.found) << c.url << " " << (c.prefix ? c.prefix : "");
    if (cursor) {
      EXPECT_EQ(Str(cursor->entry->user_name), "ann");
    }
    // Closing accepts null, so the rows that find nothing need no branch of their own.
    Store_CloseCursor(cursor);
  }
}

TEST_F(WebDataStoreTest, ClearingRemovesEverythingButKeptEntries) {
  Atom url("http://h/a/"), realm("R");
  Buf user("ann"), password("pw");
  ASSERT_EQ(Store_SaveAuthEntry(&store_, url.atom, realm.atom, user.buf, password.buf, nullptr), 1);
  WebDataEntry* u = Add("http://h/login", "user", "u");
  WebDataEntry* p = Add("http://h/login", "pass", "p");
  Store_PairEntries(&store_, u, p);
  Store_KeepEntry(&store_, Add("http://h/", "q", "stays"));
  Store_ClearInputHistory(&store_);
  // Pairs and auth entries go as well. The count ends at 0 because the one survivor is kept and
  // hence uncounted.
  EXPECT_EQ(Recency(), Strings{"stays"});
  EXPECT_EQ(store_.count, 0);
}

TEST_F(WebDataStoreTest, KeysRefuseFieldsOfTheOtherKindAndPastCapacity) {
  Atom control("c");
  Buf user("u");
  WebDataKey key;
  ASSERT_EQ(Store_KeyInit(&key, 2), 1);
  // The control name settles the key as one for input entries, so the user field that follows is
  // refused.
  EXPECT_EQ(Store_KeyAdd(&key, intptr_t(control.atom), WDK_CONTROL), 1);
  EXPECT_EQ(Store_KeyAdd(&key, intptr_t(user.buf), WDK_USER), 0);
  EXPECT_EQ(Store_KeyAdd(&key, 0, WDK_VALUE), 0);
  // Still fits, because refused fields use up no capacity. It fills the second and last place.
  EXPECT_EQ(Store_KeyAdd(&key, intptr_t(control.atom), WDK_FORM_NAME), 1);
  EXPECT_EQ(Store_KeyAdd(&key, intptr_t(control.atom), WDK_FORM_ID), 0);
  EXPECT_EQ(key.kind, WD_KIND_INPUT);
  Store_KeyFree(&key);
}

TEST_F(WebDataStoreTest, TheKeyMustMatchTheStoredDigest) {
  EXPECT_EQ(Store_CheckDataDigest(&store_, "key", 3), 0);  // no callbacks yet
  Store_SetDigestCallbacks(&store_, wdtest::ToyDigest, wdtest::ToyEncode, wdtest::ToyDecode);
  EXPECT_EQ(Store_CheckDataDigest(&store_, "key", -1), 0);
  // With no digest stored yet, the first key is accepted as it is and its digest becomes the one
  // later keys must match.
  EXPECT_EQ(Store_CheckDataDigest(&store_, "key", 3), 1);
  EXPECT_EQ(Store_IsUnlocked(&store_), 1);
  EXPECT_EQ(Store_CheckDataDigest(&store_, "key", 3), 0);  // already unlocked
  Mem_FreeBuffer(store_.key);  // as after a restart: the digest came from the file
  store_.key = nullptr;
  EXPECT_EQ(Store_CheckDataDigest(&store_, "other", 5), 0);
  EXPECT_EQ(Store_IsUnlocked(&store_), 0);
  EXPECT_EQ(Store_CheckDataDigest(&store_, "key", 3), 1);
  // The old key is checked against the digest even though the store is already unlocked.
  EXPECT_EQ(Store_ChangeKey(&store_, "bad", 3, "new", 3), 0);
  EXPECT_EQ(Store_ChangeKey(&store_, "key", 3, "new", 3), 1);
  EXPECT_EQ(Str(store_.key), "new");
}

// Neighbouring rows differ in few values, so that a failing one points at the kind or detail that
// decides it.
TEST(WebDataTriggers, OpenWindowDecisionTable) {
  struct Case {
    intptr_t type, by;
    int16_t first_kind, second_kind;
    int32_t first_detail, second_detail;
    int result;
  } cases[] = {
      {13, 2, 4, 0, 3, 0, 0},          // a listed detail hands over to a second kind 0
      {13, 2, 4, 1, 3, 0, 1},
      {13, 2, 4, 0, 7, 0, 1},          // other details are the user's
      {13, 2, 0, 1, 0, 0, 0},
      {13, 2, 1, 0, 0, 0, 1},
      {13, 2, 3, 0, 0, 0, 1},
      {13, 2, 5, 0, 0, 0, 1},
      {13, 2, 2, 1, 0x2000, 0, 0},
      {13, 2, 2, 0, 0x1000, 0, 1},
      {13, 2, 2, 0, 0x40000, 0, 0},
      {13, 2, 2, 3, 0x40000, 0x80000, 0},
      {13, 2, 2, 3, 0x40000, 1, 1},
      {13, 2, 2, 0, 0, 0, 1},
      {13, 2, 9, 4, 0, 14, 0},
      {13, 2, 9, 4, 0, 13, 1},
      {13, 2, 9, 7, 0, 0, 0},
      {13, 4, 1, 0, 0, 0, 0},          // word 7 of 4 is never the user's
      {0, 2, 1, 0, 0, 0, 0},           // not an open-window message
  };
  for (const Case& c : cases) {
    EngineMessage m{};
    m.type = c.type;
    Eng_SetMessageWord(&m, eng_words::W_OPEN_BY, c.by);
    // The two kinds share one word: the first in the low 16 bits, the second above it, so 9 and 4
    // give 9 + 4 * 65536 = 262153. The casts to uint16_t keep a negative first kind from spreading
    // its sign into the upper half.
    Eng_SetMessageWord(&m, eng_words::W_OPEN_ORIGIN,
                       intptr_t(uint16_t(c.first_kind)) | intptr_t(uint16_t(c.second_kind)) << 16);
    Eng_SetMessageWord(&m, eng_words::W_OPEN_ORIGIN + 1, c.first_detail);
    Eng_SetMessageWord(&m, eng_words::W_OPEN_ORIGIN + 2, c.second_detail);
    EXPECT_EQ(Store_IsUserTriggered(&m), c.result)
        << c.first_kind << "/" << c.first_detail << " " << c.second_kind << "/" << c.second_detail;
  }
}

}  // namespace
