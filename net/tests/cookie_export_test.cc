// The cookie export text and its import: which cookies are written and
// how, what survives the trip back, and what a malformed line costs.
#include "net/cookie_export.h"

#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"

namespace {

// 2026-01-01 00:00:00 UTC.
int FixedClock(TimeValue* out) {
  *out = {20454, 0};
  return 1;
}

class CookieExport : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(&jar_); }
  void TearDown() override { Cookie_ClearJar(&jar_); }
  static void Fresh(CookieJar* jar) {
    Cookie_InitJar(jar, 1000, 10, 4096);
    jar->mode = COOKIE_ACCEPT;
    jar->clock = FixedClock;
  }
  void Set(CookieJar* jar, const std::string& url, const std::string& text) {
    ASSERT_EQ(Cookie_SetFromHeader(jar, url.data(), int32_t(url.size()), text.data(),
                                   int32_t(text.size())),
              0);
  }
  static std::string Export(CookieJar* jar) {
    int32_t length = -1;
    StrBuf text = Cookie_ExportJar(jar, &length);
    EXPECT_NE(text, nullptr);
    if (!text) return "(none)";
    std::string out(static_cast<const char*>(*text), size_t(length));
    Mem_FreeBuffer(text);
    return out;
  }
  static int Import(CookieJar* jar, const std::string& text) {
    return Cookie_ImportJar(jar, text.data(), int32_t(text.size()));
  }
  static std::string Header(CookieJar* jar, const std::string& url, int secure = 0) {
    int32_t length = 0;
    StrBuf buf = Cookie_BuildHeader(jar, url.data(), int32_t(url.size()), secure, &length);
    if (!buf) return "(none)";
    std::string out(static_cast<const char*>(*buf), size_t(length));
    Mem_FreeBuffer(buf);
    return out;
  }

  CookieJar jar_{};
};

TEST_F(CookieExport, WritesPersistentCookiesAsTabbedLines) {
  struct Case {
    const char* url;
    const char* set_cookie;
    const char* line;  // the export, "" for none
  };
  const Case cases[] = {
      {"http://a.example/x/y", "s=1", ""},  // a session cookie is not written
      {"http://a.example/x/y", "p=2; expires=Fri, 01 Jan 2027 10:20:30 GMT",
       "a.example\t/x/\t1\t01 Jan 2027 10:20:30 GMT\tp\t2\n"},
      {"https://b.example/", "sec=v; secure; path=/app; expires=Fri, 01 Jan 2027 00:00:00 GMT",
       "b.example\t/app\t11\t01 Jan 2027 00:00:00 GMT\tsec\tv\n"},
      {"http://www.shop.example.com/", "d=1; domain=.example.com; expires=Fri, 01 Jan 2027 00:00:00 GMT",
       ".example.com\t/\t5\t01 Jan 2027 00:00:00 GMT\td\t1\n"},
      {"http://a.example/", "old=1; expires=Thu, 01 Jan 2015 00:00:00 GMT", ""},  // expired
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_cookie);
    CookieJar jar{};
    Fresh(&jar);
    Set(&jar, c.url, c.set_cookie);
    EXPECT_EQ(Export(&jar), c.line);
    Cookie_ClearJar(&jar);
  }
}

TEST_F(CookieExport, RoundTripKeepsOrderFlagsAndValues) {
  Set(&jar_, "http://a.example/", "one=1; expires=Fri, 01 Jan 2027 00:00:00 GMT");
  Set(&jar_, "https://a.example/", "two=x\ty z; secure; path=/; expires=Fri, 01 Jan 2027 00:00:00 GMT");
  Set(&jar_, "http://a.example/", "session=s");
  const std::string text = Export(&jar_);
  EXPECT_EQ(text.find("session"), std::string::npos);
  CookieJar back{};
  Fresh(&back);
  EXPECT_EQ(Import(&back, text), 1);
  EXPECT_EQ(Export(&back), text);
  EXPECT_EQ(Header(&back, "https://a.example/", 1), "one=1; two=x\ty z");
  EXPECT_EQ(Header(&back, "http://a.example/", 0), "one=1");  // secure stays secure
  // Importing the same text again replaces, it does not add.
  EXPECT_EQ(Import(&back, text), 1);
  EXPECT_EQ(back.count, 2);
  Cookie_ClearJar(&back);
}

TEST_F(CookieExport, MalformedLinesAreSkippedAndSaidSo) {
  const std::string good1 = "a.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tg1\tv\n";
  const std::string good2 = "b.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tg2\tv\n";
  struct Case {
    const char* what;
    std::string bad;
  };
  const Case cases[] = {
      {"empty date", "c.example\t/\t1\t\tn\tv\n"},
      {"missing tab", "c.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tn-without-value\n"},
      {"flags not a number", "c.example\t/\tx\t01 Jan 2027 00:00:00 GMT\tn\tv\n"},
      {"empty domain", "\t/\t1\t01 Jan 2027 00:00:00 GMT\tn\tv\n"},
      {"carriage return", "c.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tn\tv\r\n"},
      {"zero byte", std::string("c.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tn\tv") + '\0' + "\n"},
      {"empty line", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CookieJar jar{};
    Fresh(&jar);
    EXPECT_EQ(Import(&jar, good1 + c.bad + good2), 0);
    EXPECT_EQ(Export(&jar), good1 + good2);
    Cookie_ClearJar(&jar);
  }
}

TEST_F(CookieExport, EmptyAndExpiredTexts) {
  EXPECT_EQ(Export(&jar_), "");
  EXPECT_EQ(Import(&jar_, ""), 1);
  // A cookie whose expiry passed while the program was not running.
  EXPECT_EQ(Import(&jar_, "a.example\t/\t1\t01 Jan 2020 00:00:00 GMT\tn\tv\n"), 1);
  EXPECT_EQ(jar_.count, 0);
  // The last line may lack its line feed; a value cut by a line feed
  // leaves a malformed rest.
  EXPECT_EQ(Import(&jar_, "a.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tn\tline\nfeed"), 0);
  EXPECT_EQ(Header(&jar_, "http://a.example/"), "n=line");
  // More than ten for one domain: the jar's limit keeps the last ten.
  std::string many;
  for (int i = 0; i < 12; ++i)
    many += "d.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tc" + std::to_string(i) + "\tv\n";
  EXPECT_EQ(Import(&jar_, many), 1);
  const std::string sent = Header(&jar_, "http://d.example/");
  EXPECT_EQ(sent.find("c0="), std::string::npos);
  EXPECT_EQ(sent.find("c1="), std::string::npos);
  EXPECT_NE(sent.find("c11="), std::string::npos);
}

// A far expiry, from a server or from the stored text, is kept as the year
// it names and written so; the next start reads the same date back instead
// of a wrapped one that has already passed.
TEST_F(CookieExport, FarExpiriesSurviveTheTrip) {
  struct Case {
    const char* set_cookie;
    const char* date;  // as exported
  };
  const Case cases[] = {
      {"a=1; expires=Fri, 01 Jan 123456 00:00:00 GMT", "01 Jan 123456 00:00:00 GMT"},
      {"a=1; expires=01 Jan 2066641 00:00:00 GMT", "01 Jan 2066641 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_cookie);
    CookieJar jar{};
    Fresh(&jar);
    Set(&jar, "http://a.example/", c.set_cookie);
    const std::string text = Export(&jar);
    EXPECT_EQ(text, std::string("a.example\t/\t1\t") + c.date + "\ta\t1\n");
    CookieJar back{};
    Fresh(&back);
    EXPECT_EQ(Import(&back, text), 1);
    EXPECT_EQ(Export(&back), text);
    Cookie_ClearJar(&back);
    Cookie_ClearJar(&jar);
  }
  // A date beyond what a time holds is no date: the line is refused, not
  // stored with another date.
  EXPECT_EQ(Import(&jar_, "a.example\t/\t1\t01 Jan 20666366666\tn\tv\n"), 0);
  EXPECT_EQ(jar_.count, 0);
}

// Fifty persistent cookies from one site keep the last ten (the jar's limit
// for one domain), and all ten come back; a session cookie the site set
// after them takes one of the ten places and is not written, so nine come
// back.
TEST_F(CookieExport, OneSitesFiftyCookiesKeepTheJarsTenPerDomain) {
  struct Case {
    const char* what;
    bool session_last;
    int lines;
  };
  for (const Case& c :
       {Case{"persistent only", false, 10}, Case{"a session cookie last", true, 9}}) {
    SCOPED_TRACE(c.what);
    CookieJar jar{};
    Fresh(&jar);
    for (int i = 0; i < 50; ++i)
      Set(&jar, "http://s.example/",
          "n" + std::to_string(i) + "=v; expires=Fri, 01 Jan 2027 00:00:00 GMT; path=/");
    if (c.session_last) Set(&jar, "http://s.example/", "sid=1; path=/");
    EXPECT_EQ(jar.count, 10);
    const std::string text = Export(&jar);
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, c.lines);
    EXPECT_NE(text.find("\tn49\t"), std::string::npos);
    CookieJar back{};
    Fresh(&back);
    EXPECT_EQ(Import(&back, text), 1);
    EXPECT_EQ(back.count, c.lines);
    Cookie_ClearJar(&back);
    Cookie_ClearJar(&jar);
  }
}

// The jar's change count moves with every cookie stored, replaced or
// removed, and stands still for a header built or a cookie refused.
TEST_F(CookieExport, ChangesCountStoresAndRemovals) {
  const uint32_t start = jar_.changes;
  Set(&jar_, "http://a.example/", "a=1; expires=Fri, 01 Jan 2027 00:00:00 GMT");
  EXPECT_NE(jar_.changes, start);
  uint32_t seen = jar_.changes;
  Header(&jar_, "http://a.example/");
  EXPECT_EQ(jar_.changes, seen) << "sending is no change";
  Set(&jar_, "http://a.example/", "a=2; expires=Fri, 01 Jan 2027 00:00:00 GMT");
  EXPECT_NE(jar_.changes, seen) << "replaced";
  seen = jar_.changes;
  Set(&jar_, "http://a.example/", "a=2; max-age=0");
  EXPECT_NE(jar_.changes, seen) << "deleted";
  seen = jar_.changes;
  Cookie_ClearJar(&jar_);
  EXPECT_EQ(jar_.changes, seen) << "nothing was left to remove";
  Set(&jar_, "http://a.example/", "b=1");
  seen = jar_.changes;
  Cookie_ClearJar(&jar_);
  EXPECT_NE(jar_.changes, seen);
}

}  // namespace
