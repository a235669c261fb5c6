/*
 * Checks that a store survives being written to bytes and read back. A test fills the store
 * through the fixture, and Reload saves it, tears it down and loads the bytes into the same
 * object, so that what the test sees afterwards came from the bytes alone. Entry pointers from
 * before a reload are dead by then, which is why the tests look entries up again by value or
 * compare copied strings. Keys do not travel with the bytes: Reload hands one in again when a test
 * needs it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "offline/webdata/tests/fixture.h"
#include "offline/webdata/webdata.h"

namespace {

using wdtest::Atom;
using wdtest::Buf;
using wdtest::Str;
using Strings = std::vector<std::string>;

class WebDataFileTest : public wdtest::StoreTest {
 protected:
  // Saves, then loads the bytes into a fresh store that replaces this one.
  void Reload(const std::string& key = "") {
    // The bytes have to be taken before the teardown, which frees all entries and resets the
    // store.
    const std::vector<uint8_t> bytes = Save();
    Store_TermWebData(&store_);
    ASSERT_EQ(Store_InitWebData(&store_), 1);
    // A store with nothing to write saves no bytes, and the load is then skipped instead of being
    // given an empty buffer.
    if (!bytes.empty()) {
      ASSERT_EQ(Store_LoadWebData(&store_, bytes.data(), int32_t(bytes.size())),
                int32_t(bytes.size()));
    }
    EXPECT_EQ(store_.load_state, WD_LOAD_IDLE);
    // The new store starts without callbacks, so they are set again before the key is tried. The
    // result is not checked here, because some tests pass a wrong key on purpose.
    if (!key.empty()) {
      Store_SetDigestCallbacks(&store_, wdtest::ToyDigest, wdtest::ToyEncode, wdtest::ToyDecode);
      Store_CheckDataDigest(&store_, key.data(), int32_t(key.size()));
    }
  }
  // Compares the value field, so the auth entry for "ann" in the round trip does not hide the
  // input entry with the same text. With duplicates the most recent one wins.
  WebDataEntry* Find(const std::string& value) {
    for (WebDataEntry* e = store_.most_recent; e; e = e->older)
      if (Str(e->value) == value) return e;
    return nullptr;
  }
};

TEST_F(WebDataFileTest, AnEmptyStoreSavesNothingAndEmptyInputLoadsNothing) {
  // A null buffer asks for the size needed, which is 0 when there is nothing to write.
  EXPECT_EQ(Store_SaveWebData(&store_, nullptr, 0), 0);
  EXPECT_EQ(Store_LoadWebData(&store_, nullptr, 0), 0);
  const uint8_t junk[32] = {1, 2, 3};
  EXPECT_EQ(Store_LoadWebData(&store_, junk, sizeof junk), 0);
  EXPECT_EQ(store_.most_recent, nullptr);
  // Only transient entries: nothing to write either.
  Store_SetTransient(&store_, Add("http://h/", "q", "passing"));
  EXPECT_EQ(Store_SaveWebData(&store_, nullptr, 0), 0);
}

TEST_F(WebDataFileTest, ASaveThatDoesNotFitFailsWithANegativeCode) {
  Add("http://h/", "q", "value");
  const int32_t size = Store_SaveWebData(&store_, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> small(size_t(size - 1));
  EXPECT_LT(Store_SaveWebData(&store_, small.data(), size - 1), 0);
  // A real buffer of size 0 is a failed save, unlike the null buffer above, which is a size query.
  EXPECT_LT(Store_SaveWebData(&store_, small.data(), 0), 0);
}

TEST_F(WebDataFileTest, RoundTripKeepsOrderGroupsAndPairs) {
  Add("http://h/s", "q", "older", "f");
  WebDataEntry* user = Add("http://h/login", "user", "ann");
  WebDataEntry* between = Add("http://h/s", "q", "between");
  WebDataEntry* password = Add("http://h/login", "pass", "secret");
  // Pairing sets only the links. The password and paired flags are set by hand, so that the reload
  // can show that flags travel as well.
  password->flags |= WDF_PASSWORD;
  ASSERT_EQ(Store_PairEntries(&store_, user, password), 1);
  user->flags |= WDF_PAIRED;
  // A second log-in whose user name became more recent than its password.
  WebDataEntry* password2 = Add("http://h/login", "pass", "pw2");
  WebDataEntry* user2 = Add("http://h/login", "user", "bob");
  ASSERT_EQ(Store_PairEntries(&store_, user2, password2), 1);
  user2->flags |= WDF_PAIRED;
  (void)between;
  Atom url("http://h/a/"), realm("R");
  Buf name("ann"), pw("x");
  ASSERT_EQ(Store_SaveAuthEntry(&store_, url.atom, realm.atom, name.buf, pw.buf, nullptr), 1);
  // Copied as strings, since the entries themselves do not outlive the reload.
  const Strings before = Recency();
  Reload();
  EXPECT_EQ(Recency(), before);
  // Four log-in halves, two values of the search field and one auth entry make seven.
  EXPECT_EQ(store_.count, 7);
  ASSERT_NE(Find("ann"), nullptr);
  EXPECT_EQ(Find("ann")->password, Find("secret"));
  EXPECT_TRUE(Find("ann")->flags & WDF_PAIRED);
  EXPECT_TRUE(Find("secret")->flags & WDF_PASSWORD);
  ASSERT_NE(Find("bob"), nullptr);
  EXPECT_EQ(Find("bob")->password, Find("pw2"));
  EXPECT_EQ(Find("older")->form_name != nullptr, true);
  EXPECT_EQ(Offered("http://h/s", "q"), (Strings{"between", "older"}));
  Atom searched("http://h/a/b.html");
  WebDataCursor* c = Store_OpenAuthCursor(&store_, searched.atom, realm.atom, nullptr, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Str(c->entry->secret), "x");
  Store_CloseCursor(c);
}

TEST_F(WebDataFileTest, TransientEntriesAreNotWrittenAndDoNotShiftPairs) {
  WebDataEntry* user = Add("http://h/login", "user", "ann");
  // The transient entry lies between the two halves in the recency list, so the pair must still
  // find its partner although one entry in between is not written.
  Store_SetTransient(&store_, Add("http://h/", "q", "gone"));
  WebDataEntry* password = Add("http://h/login", "pass", "secret");
  Store_PairEntries(&store_, user, password);
  Reload();
  EXPECT_EQ(Recency(), (Strings{"secret", "ann"}));
  EXPECT_EQ(Find("ann")->password, Find("secret"));
}

TEST_F(WebDataFileTest, AFileOfMoreThanTheLimitLoadsItsNewestEntries) {
  for (int i = 0; i < 140; ++i) {
    Add("http://h/", "q", "v" + std::to_string(1000 + i));
    // Without the raised limit the store would evict while being filled, and no more than 128
    // entries would reach the save.
    store_.limit = 1000;
  }
  Reload();
  // The reloaded store has its default limit again. Of v1000 to v1139 the newest 128 remain, and
  // 1139 - 127 = 1012 is the oldest of them.
  EXPECT_EQ(store_.count, 128);
  EXPECT_EQ(Str(store_.most_recent->value), "v1139");
  EXPECT_EQ(Str(store_.least_recent->value), "v1012");
}

TEST_F(WebDataFileTest, TheDigestTravelsInTheFirstRecordOfEvenOneRecord) {
  Unlock("0123456789ab");
  Add("http://h/", "q", "one");
  Reload();
  ASSERT_NE(store_.digest, nullptr);
  Store_SetDigestCallbacks(&store_, wdtest::ToyDigest, wdtest::ToyEncode, wdtest::ToyDecode);
  // The wrong key has to be tried first: once a key is accepted, further checks return 0 whatever
  // they are given.
  EXPECT_EQ(Store_CheckDataDigest(&store_, "wrong", 5), 0);
  EXPECT_EQ(Store_CheckDataDigest(&store_, "0123456789ab", 12), 1);
}

TEST_F(WebDataFileTest, AKeyEnciphersValuesAndTheRightKeyReadsThem) {
  Unlock("0123456789ab");
  Add("http://h/", "q", "plain-text");
  Reload("0123456789ab");
  ASSERT_NE(store_.most_recent, nullptr);
  // Accepting the key does not decode anything by itself. The prefix search two lines on does it,
  // as it must read the text, and it clears the flag on the way.
  EXPECT_TRUE(store_.most_recent->flags & WDF_ENCIPHERED);
  EXPECT_NE(Str(store_.most_recent->value), "plain-text");
  EXPECT_EQ(Offered("http://h/", "q", "plain"), Strings{"plain-text"});
  EXPECT_FALSE(store_.most_recent->flags & WDF_ENCIPHERED);
}

TEST_F(WebDataFileTest, AWrongKeySkipsEncipheredEntriesAndWritesThemBackUnchanged) {
  Unlock("0123456789ab");
  Add("http://h/", "q", "secret-value");
  Reload("wrong-key");
  // The digest came back with the bytes, so the wrong key is refused. A store without a digest
  // would have taken it as its first key.
  EXPECT_EQ(Store_IsUnlocked(&store_), 0);
  EXPECT_EQ(Offered("http://h/", "q", "secret"), Strings{});
  const std::string held = Str(store_.most_recent->value);
  Reload("0123456789ab");
  // Has to be compared before the search below, which replaces the enciphered value by the decoded
  // one.
  EXPECT_EQ(Str(store_.most_recent->value), held);
  EXPECT_EQ(Offered("http://h/", "q", "secret"), Strings{"secret-value"});
}

TEST_F(WebDataFileTest, EveryCutOfAFileLoadsWithoutHarm) {
  WebDataEntry* user = Add("http://h/login", "user", "ann");
  WebDataEntry* password = Add("http://h/login", "pass", "secret");
  Store_PairEntries(&store_, user, password);
  Add("http://h/", "q", "v");
  const std::vector<uint8_t> bytes = Save();
  // Tries each length short of the whole, starting at 0, on a store of its own, so that what one
  // cut left behind cannot affect the next.
  for (size_t n = 0; n < bytes.size(); ++n) {
    WebDataStore other;
    ASSERT_EQ(Store_InitWebData(&other), 1);
    const int32_t consumed = Store_LoadWebData(&other, bytes.data(), int32_t(n));
    EXPECT_GE(consumed, 0);
    EXPECT_LE(consumed, int32_t(n));
    EXPECT_EQ(other.load_state, WD_LOAD_IDLE);
    Store_TermWebData(&other);
  }
}

}  // namespace
