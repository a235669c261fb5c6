// Refresh values as the page takes them: the delay, the address resolved
// against the document's base, the document's own address when there is
// none (or none that resolves), a refresh at once, and values that are
// ignored. Cache METAs against a response, and the robots hint.
#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"
#include "base/time.h"
#include "engine/page.h"
#include "html/html_layout.h"
#include "html/meta_refresh.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

namespace {

// Two fixtures call the META handlers straight on hand-filled records, so no frame, parser or
// network takes part. MetaRefresh gives a layout state a scheme registry and a base address,
// passes content strings in, and reads the delay and address back from the page record. MetaCache
// links a load to a job and the job to a response, so a META handed to the load shows up in the
// response's expiry and flags and in the job's scheduling flags. Results stay in these records
// between calls, so table-driven tests that use a fixture reset them before each row.
class MetaRefresh : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is built on this store, so the store must be set up first; TearDown ends them
    // in the opposite order.
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    base_ = Str_AtomFromCStr("http://host/dir/page.html");
    state_.page.schemes = &schemes_;
    state_.page.base_url = base_;
    state_.page.charset = 0;
    // -1 means no refresh. A zero-initialised page would read as a refresh with delay 0, which is
    // a real value here.
    page_.refresh_delay = -1;
  }
  void TearDown() override {
    // No page teardown runs on this bare record, so the fixture itself gives back the address atom
    // that a refresh left in it.
    if (page_.refresh_url) Str_AtomRelease(page_.refresh_url);
    Str_AtomRelease(base_);
    Url_TermSchemeRegistry(&schemes_);
    Coll_TreeTerm(&store_);
  }
  std::string Url() const {
    return page_.refresh_url ? Str_AtomText(page_.refresh_url) : "";
  }

  TreeStore store_{};
  SchemeRegistry schemes_{};
  StrAtom base_ = nullptr;
  HtmlLayoutState state_{};
  PageObject page_{};
};

TEST_F(MetaRefresh, ValuesGiveTheDelayAndTheAddress) {
  struct Case {
    const char* content;
    int32_t delay;     // -1: ignored
    const char* url;   // "" when ignored
    bool at_once;
  };
  // The delay is read in whole seconds and stored in milliseconds: "2.9" drops its fraction and
  // gives 2000, and "99999" is held to 32767 seconds, hence 32767000. Text after the semicolon
  // counts as an address only behind "url=", so "5; next.html" keeps its delay but reloads the
  // document itself.
  const Case kCases[] = {
      {"0", 0, "http://host/dir/page.html", true},
      {"5;URL=next.html", 5000, "http://host/dir/next.html", false},
      {"2.9", 2000, "http://host/dir/page.html", false},
      {"99999", 32767000, "http://host/dir/page.html", false},
      {"  7 ; url = 'a b.html' ", 7000, "http://host/dir/a%20b.html", false},
      {"5; next.html", 5000, "http://host/dir/page.html", false},
      {"1;url=\"http://other/x\"", 1000, "http://other/x", false},
      {"3;url=", 3000, "http://host/dir/page.html", false},
      {"soon;url=x.html", -1, "", false},
      {"", -1, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    // The old atom has to go before the pointer is cleared. Without the whole reset, an ignored
    // value would show the delay and address of the row before it.
    if (page_.refresh_url) Str_AtomRelease(page_.refresh_url);
    page_.refresh_url = nullptr;
    page_.refresh_delay = -1;
    page_.flags = 0;
    // The result is 1 for ignored values too, so success does not mean that a refresh was set.
    ASSERT_EQ(Html_ApplyRefresh(&state_, &page_, c.content, int32_t(strlen(c.content))), 1);
    EXPECT_EQ(page_.refresh_delay, c.delay);
    EXPECT_EQ(Url(), c.url);
    EXPECT_EQ((page_.flags & PAGE_REFRESH_KIND) != 0, c.at_once);
  }
}

// A refresh that replaces another releases the old address.
TEST_F(MetaRefresh, ASecondSetReplacesTheAddress) {
  // Here the delay is already in milliseconds, unlike the seconds of a content string, and the
  // length 6 leaves out the terminating NUL.
  ASSERT_EQ(Html_SetRefresh(&state_, &page_, "a.html", 6, 1000), 1);
  ASSERT_EQ(Html_SetRefresh(&state_, &page_, "b.html", 6, 2000), 1);
  EXPECT_EQ(Url(), "http://host/dir/b.html");
  EXPECT_EQ(page_.refresh_delay, 2000);
}

// Without a load there is no Refresh header to read.
TEST_F(MetaRefresh, NoLoadNoHeader) {
  EXPECT_EQ(Html_ApplyRefreshHeader(&state_, &page_, nullptr, 1), 1);
  EXPECT_EQ(page_.refresh_delay, -1);
}



// ---- Cache METAs against a response ----

// A document load with a response of its own: its header block, the
// response time and the job's scheduling flags.
class MetaCache : public testing::Test {
 protected:
  void SetUp() override {
    job_.response = &response_;
    load_.job = &job_;
  }
  void TearDown() override {
    if (response_.header_block) Mem_FreeBuffer(response_.header_block);
  }
  // The old pointer is overwritten without being freed, so a test that sets headers more than once
  // must free the earlier block first.
  void Headers(const char* block) {
    response_.header_block = Str_BufFromBytes(block, int32_t(strlen(block)));
    ASSERT_NE(response_.header_block, nullptr);
  }
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one.
  static TimeValue Date(const char* text) {
    TimeValue t{};
    EXPECT_EQ(Time_Parse(text, int32_t(strlen(text)), TIME_PARSE_DEFAULT_UTC, &t), 1);
    return t;
  }
  void Meta(const char* equiv, const char* content, int headers_win = 0) {
    ASSERT_EQ(Html_ApplyCacheMeta(&load_, equiv, int32_t(strlen(equiv)), content,
                                  int32_t(strlen(content)), headers_win),
              1);
  }
  ResponseInfo response_{};
  LoadJob job_{};
  LoadHandleRecord load_{};
};

TEST_F(MetaCache, ExpiryFromExpiresAndMaxAge) {
  const TimeValue now = Date("Mon, 14 Dec 2026 08:00:00 GMT");
  struct Case {
    const char* name;
    bool response_time;  // the load knows when the response came
    const char* server_date;  // "" none
    const char* equiv;
    const char* content;
    int32_t expiry_kind;
    const char* expiry;  // "" time zero
    uint32_t source;     // the job's expiry-source bit
  };
  // With a server Date of 07:00, an Expires of 07:30 is a lifetime of 30 minutes; added to the
  // response time of 08:00 it gives 08:30. An Expires of 06:00 would be a lifetime of minus one
  // hour, which counts as zero and gives 08:00.
  const Case kCases[] = {
      {"Expires 0 expires at the response time", true, "", "Expires", "0", 1,
       "Mon, 14 Dec 2026 08:00:00 GMT", 8},
      {"an Expires that is no date, without a response time, is ignored", false, "", "expires",
       "never", 0, "", 0},
      {"an Expires counts from the server's Date", true, "Mon, 14 Dec 2026 07:00:00 GMT",
       "EXPIRES", "Mon, 14 Dec 2026 07:30:00 GMT", 1, "Mon, 14 Dec 2026 08:30:00 GMT", 8},
      {"an Expires before the server's Date is now", true, "Mon, 14 Dec 2026 07:00:00 GMT",
       "Expires", "Mon, 14 Dec 2026 06:00:00 GMT", 1, "Mon, 14 Dec 2026 08:00:00 GMT", 8},
      {"an Expires without the server's Date is the date itself", true, "", "Expires",
       "Tue, 15 Dec 2026 10:00:00 GMT", 1, "Tue, 15 Dec 2026 10:00:00 GMT", 8},
      {"max-age from the response time", true, "", "Cache-Control", "max-age=60", 1,
       "Mon, 14 Dec 2026 08:01:00 GMT", 4},
      {"max-age from the server's Date", false, "Mon, 14 Dec 2026 07:00:00 GMT",
       "cache-control", "public, max-age=120", 1, "Mon, 14 Dec 2026 07:02:00 GMT", 4},
      {"max-age with no known time has expired", false, "", "Cache-Control", "max-age=3600", 1,
       "", 4},
      {"Pragma without max-age sets no expiry", true, "", "Pragma", "no-cache", 0, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reset below wipes the only pointer to the header block, so the block is freed before it.
    if (response_.header_block) Mem_FreeBuffer(response_.header_block);
    response_ = ResponseInfo{};
    job_.sched_flags = 0;
    // A zero time stands for a response time that is not known.
    response_.date = c.response_time ? now : TimeValue{};
    std::string headers = "HTTP/1.1 200 OK\r\n";
    if (*c.server_date) headers += std::string("Date: ") + c.server_date + "\r\n";
    Headers((headers + "\r\n").c_str());
    Meta(c.equiv, c.content);
    EXPECT_EQ(response_.expiry_kind, c.expiry_kind);
    if (c.expiry_kind == 1) {
      const TimeValue want = *c.expiry ? Date(c.expiry) : TimeValue{};
      EXPECT_EQ(response_.expiry.days, want.days);
      EXPECT_EQ(response_.expiry.milliseconds, want.milliseconds);
    }
    // Compared whole rather than masked, so a row also fails if a bit of the other source is set.
    EXPECT_EQ(job_.sched_flags, c.source);
  }
}

// A max-age wins over an Expires in either order; the first Expires wins
// over a later one; no-cache and no-store set their flags.
TEST_F(MetaCache, MaxAgeWinsAndFlagsAreSet) {
  response_.date = Date("Mon, 14 Dec 2026 08:00:00 GMT");
  Headers("HTTP/1.1 200 OK\r\n\r\n");
  Meta("Cache-Control", "max-age=60");
  // This date is a day later than the max-age expiry, yet it must change nothing.
  Meta("Expires", "Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(response_.expiry.days, Date("Mon, 14 Dec 2026 08:01:00 GMT").days);
  EXPECT_EQ(response_.expiry.milliseconds, Date("Mon, 14 Dec 2026 08:01:00 GMT").milliseconds);

  // Which source won is remembered in these flags, not in expiry_kind, which is still 1 here.
  // Clearing them lets the next Expires replace the max-age expiry.
  job_.sched_flags = 0;
  Meta("Expires", "Tue, 15 Dec 2026 10:00:00 GMT");
  Meta("Expires", "Wed, 16 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(response_.expiry.days, Date("Tue, 15 Dec 2026 10:00:00 GMT").days);
  Meta("Cache-Control", "max-age=120, no-cache, no-store");
  EXPECT_EQ(response_.expiry.milliseconds, Date("Mon, 14 Dec 2026 08:02:00 GMT").milliseconds);
  EXPECT_EQ(response_.flags & (RESP_NO_CACHE | RESP_NO_STORE), RESP_NO_CACHE | RESP_NO_STORE);
}

// With headers winning, a META is ignored only when the response has a
// header of its name.
TEST_F(MetaCache, HeadersWinOnlyOverTheirOwnName) {
  response_.date = Date("Mon, 14 Dec 2026 08:00:00 GMT");
  Headers("HTTP/1.1 200 OK\r\nExpires: Tue, 15 Dec 2026 10:00:00 GMT\r\n\r\n");
  // The Expires header is only looked up by name and its date is not taken over, so the kind stays
  // 0.
  Meta("Expires", "0", 1);
  EXPECT_EQ(response_.expiry_kind, 0);
  Meta("Cache-Control", "max-age=60", 1);
  EXPECT_EQ(response_.expiry_kind, 1);
  EXPECT_EQ(job_.sched_flags, 4u);
}

TEST(MetaRobots, NofollowAsAnyTokenMarksThePage) {
  struct Case {
    const char* content;
    int no_follow;
  };
  // Tokens are compared whole and without regard to case: "nofollowing" does not count, while
  // "none" counts as nofollow.
  const Case kCases[] = {
      {"noindex, NoFollow", 1}, {"none", 1},      {" nofollow ", 1}, {"noindex", 0},
      {"nofollowing", 0},       {"index,follow", 0}, {"", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Html_RobotsNoFollow(c.content, int32_t(strlen(c.content))), c.no_follow);
  }
}

}  // namespace
