// The cookie jar: Set-Cookie cases against python3's http.cookiejar (the
// differences are listed with their reasons), the RFC 2109 example
// exchange, the domain rules and the jar's limits.
#include "net/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "net/tests/python_files.h"

namespace {

// Feeds Set-Cookie texts to a cookie jar and checks what it then holds, what it sends back and
// what its limits evict. The fixture gives each test a new jar with a fixed clock: Set stores
// through Cookie_SetFromHeader, Contents reads the records without sending them, and Header builds
// a request header, which also moves sent cookies to the newest end and so affects later
// evictions. One table of cases goes through the jar first and then through python3's
// http.cookiejar, and the results are compared line by line. The domain checks at the end need no
// jar.
int32_t Len(const std::string& s) {
  return int32_t(s.size());
}

// 2026-01-01 00:00:00 UTC.
int FixedClock(TimeValue* out) {
  *out = {20454, 0};
  return 1;
}

// Stands for a clock that fails: it returns 0 and leaves the time unwritten, where FixedClock
// returns 1.
int NoClock(TimeValue*) {
  return 0;
}

class CookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At most 1000 cookies in the jar, 10 for one domain, and 4096 bytes for one cookie's name and
    // value together. The Limits test depends on the last two numbers.
    Cookie_InitJar(&jar_, 1000, 10, 4096);
    jar_.mode = COOKIE_ACCEPT;
    jar_.clock = FixedClock;
  }
  void TearDown() override { Cookie_ClearJar(&jar_); }

  // A result of 0 means the text was handled, not that a cookie was stored: a refused domain or a
  // max-age of 0 passes here too, so callers check the jar afterwards. A failed ASSERT_EQ leaves
  // this helper only, and the calling test runs on.
  void Set(const std::string& url, const std::string& text) {
    ASSERT_EQ(Cookie_SetFromHeader(&jar_, url.data(), Len(url), text.data(), Len(text)), 0);
  }
  // No cookie to send gives a null buffer, reported as "(none)" to keep it apart from an empty
  // header. The buffer belongs to the caller, so it is copied by its length and then freed.
  std::string Header(const std::string& url, int secure = 0) {
    int32_t length = -1;
    StrBuf buf = Cookie_BuildHeader(&jar_, url.data(), Len(url), secure, &length);
    if (!buf) return "(none)";
    std::string out(static_cast<const char*>(*buf), size_t(length));
    Mem_FreeBuffer(buf);
    return out;
  }
  // Every cookie as name=value|domain|path|s, sorted.
  std::string Contents() const {
    std::vector<std::string> all;
    // Walks from the oldest record to the newest and changes no order, so a test can look at the
    // jar without affecting which cookie is evicted next. Names and values are read by their
    // stored lengths, not up to a zero byte.
    for (const CookieRecord* r = jar_.oldest; r; r = r->next) {
      auto text = [](StrBuf b, int32_t n) {
        return std::string(static_cast<const char*>(*b), size_t(n));
      };
      all.push_back(text(r->name, r->name_length) + "=" + text(r->value, r->value_length) + "|" +
                    text(r->domain, r->domain_length) + "|" + text(r->path, r->path_length) + "|" +
                    ((r->flags & COOKIE_SECURE) ? "s" : ""));
    }
    // Sorting makes the expected texts independent of which cookie was used last. The expected
    // text of a case must therefore list its cookies in sorted order with one space between them.
    std::sort(all.begin(), all.end());
    std::string out;
    for (const std::string& s : all) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  // Has no initializer, so Cookie_InitJar in SetUp has to run before anything reads it.
  CookieJar jar_;
};

// One Set-Cookie text from one URL; `jar` is what the jar then holds;
// `python` names how http.cookiejar (RFC 2109 and 2965 on) differs, empty
// when it stores the same.
struct SetCookieCase {
  const char* url;
  const char* text;
  const char* jar;
  // Also selects the check: an empty text demands the same result from python3, any other text
  // demands a different one. The wording itself is only printed when the check fails.
  const char* python;
};

// Some neighbouring rows differ in one detail that decides the result. "a=1, b=2" is one cookie
// whose value is "1, b=2", but with version=1 after each pair the comma separates two cookies.
// With version=1, the domain .site.com is refused for x.y.site.com, where "x.y" is left in front
// of it, and accepted for y.site.com. A path of /bar set from /foo is refused with version=1,
// while a row without a version stores /foo from /foobar.
const SetCookieCase kSetCookieCases[] = {
    {"http://www.site.com/a/b/page", "a=1; expires=Wed, 09 Jun 2031 10:18:14 GMT; path=/",
     "a=1|www.site.com|/|", ""},
    {"http://www.site.com/a/b/page", "a=1; version=1, b=2; version=1",
     "a=1|www.site.com|/a/b/| b=2|www.site.com|/a/b/|",
     "splits on semicolons only and drops the text"},
    {"http://www.site.com/a/b/page", "a=1, b=2", "a=1, b=2|www.site.com|/a/b/|",
     "default path without its last slash"},
    {"http://www.site.com/a/b/page", "lonely", "lonely=|www.site.com|/a/b/|",
     "default path without its last slash"},
    {"http://www.site.com/", "a=b=c; path=/", "a=b=c|www.site.com|/|", ""},
    {"http://www.site.com/", "a=\"x;y\"; path=/", "a=\"x;y\"|www.site.com|/|",
     "splits a quoted value at its semicolon"},
    {"http://www.site.com/", "a=1; path=/; secure", "a=1|www.site.com|/|s", ""},
    {"http://www.site.com/", "a=1; path=/; domain=.site.com", "a=1|.site.com|/|", ""},
    {"http://www.site.com/", "a=1; path=/; domain=site.com", "a=1|site.com|/|",
     "adds a leading dot to the domain"},
    {"http://www.site.com/", "a=1; path=/; domain=.com", "", ""},
    {"http://www.site.com/", "a=1; path=/; domain=.other.com", "", ""},
    {"http://www.site.co.uk/", "a=1; path=/; domain=.co.uk", "", "takes the public suffix .co.uk"},
    {"http://www.site.co.uk/", "a=1; path=/; domain=.site.co.uk", "a=1|.site.co.uk|/|", ""},
    {"http://www.shop.com.br/", "a=1; path=/; domain=.com.br", "",
     "takes the public suffix .com.br"},
    {"http://x.github.io/", "a=1; path=/; domain=.github.io", "",
     "takes the public suffix .github.io"},
    {"http://x.github.io/", "a=1; path=/; domain=x.github.io", "a=1|x.github.io|/|",
     "adds a leading dot to the domain"},
    {"http://www.site.com/", "a=1\r\nX: y; path=/", "", "keeps the line break in the value"},
    {"http://www.site.com/", "a=1; path=/; max-age=0", "", ""},
    {"http://www.site.com/", "a=1; path=/; max-age=junk", "", ""},
    {"http://www.site.com/", "a=1; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT", "", ""},
    {"http://www.site.com/", "a=\"open; path=/", "", "keeps a value whose quote is never closed"},
    {"http://x.y.site.com/", "a=1; version=1; domain=.site.com; path=/", "", ""},
    {"http://y.site.com/", "a=1; version=1; domain=.site.com; path=/", "a=1|.site.com|/|", ""},
    {"http://y.site.com/foo", "a=1; version=1; path=/bar", "", ""},
    {"http://www.site.com/foobar", "a=1; path=/foo", "a=1|www.site.com|/foo|", ""},
};

// The first loop checks the jar and collects the same cases as JSON; python3 then runs once for
// the whole table, and the second loop reads its output. Both loops must go through the table in
// the same order, because a line is tied to its case only by position.
TEST_F(CookieJarTest, SetCookieCasesAgainstPythonCookiejar) {
  std::string json = "[";
  for (const SetCookieCase& c : kSetCookieCases) {
    // Without this a cookie left by the case before would show up in Contents, or be replaced by
    // this one.
    Cookie_ClearJar(&jar_);
    Set(c.url, c.text);
    EXPECT_EQ(Contents(), c.jar) << c.url << " " << c.text;
    std::string text;
    for (const char* p = c.text; *p; ++p) {
      char escaped[8];
      if (*p == '"' || *p == '\\' || uint8_t(*p) < 0x20) {
        snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(*p)));
        text += escaped;
      } else {
        text += *p;
      }
    }
    // The text starts as "[", so a size above 1 means an earlier case is present and a comma is
    // due. The URL goes in without escaping, so a URL in the table must not contain a quote or a
    // backslash.
    json += std::string(json.size() > 1 ? "," : "") + "[\"" + c.url + "\",\"" + text + "\"]";
  }
  json += "]";
  PythonFiles files;
  files.Write("cases.json", json);
  bool ok = false;
  // The script prints one line for each case, even when the extraction throws, and writes line
  // breaks in values as \r and \n in letters; otherwise the lines would fall out of step with the
  // table. A cookie without a value prints as "lonely=", the form Contents uses.
  std::string out = files.Run(R"(
import sys, json, http.cookiejar, urllib.request, email.message
out = []
for url, text in json.load(open(sys.argv[1])):
    jar = http.cookiejar.CookieJar(http.cookiejar.DefaultCookiePolicy(rfc2965=True))
    class R:
        def info(self):
            m = email.message.Message(); m['Set-Cookie'] = text; return m
    try: jar.extract_cookies(R(), urllib.request.Request(url))
    except Exception: pass
    print(' '.join(sorted('%s=%s|%s|%s|%s' % (c.name, c.value or '', c.domain, c.path,
                                             's' if c.secure else '') for c in jar))
          .replace('\r', '\\r').replace('\n', '\\n'))
)",
                              files.folder() + "/cases.json", &ok);
  ASSERT_TRUE(ok) << "python3 is not available for the comparison";
  std::istringstream lines(out);
  std::string line;
  for (const SetCookieCase& c : kSetCookieCases) {
    std::getline(lines, line);
    if (c.python[0] == '\0') {
      EXPECT_EQ(line, c.jar) << "python3 differs on " << c.text;
    } else {
      // Fails when python3 comes to agree with the jar, so the listed differences can't go stale
      // unnoticed.
      EXPECT_NE(line, c.jar) << "listed difference gone (" << c.python << "): " << c.text;
    }
  }
}

TEST_F(CookieJarTest, Rfc2109ExampleExchange) {
  // The user agent and server exchange of RFC 2109 section 5.1.
  const std::string base = "http://www.acme.com/acme/";
  // The quotes around the value and the path come back in the header as they were sent. The
  // request path /acme/pickitem starts with /acme, so the cookie applies to it.
  Set(base + "login", "Customer=\"WILE_E_COYOTE\"; Version=\"1\"; Path=\"/acme\"");
  EXPECT_EQ(Header(base + "pickitem"),
            "$Version=\"1\"; Customer=\"WILE_E_COYOTE\"; $Path=\"/acme\"");
  Set(base + "pickitem", "Part_Number=\"Rocket_Launcher_0001\"; Version=\"1\"; Path=\"/acme\"");
  EXPECT_EQ(Header(base + "shipping"),
            "$Version=\"1\"; Customer=\"WILE_E_COYOTE\"; $Path=\"/acme\"; "
            "Part_Number=\"Rocket_Launcher_0001\"; $Path=\"/acme\"");
  Set(base + "shipping", "Shipping=\"FedEx\"; Version=\"1\"; Path=\"/acme\"");
  EXPECT_EQ(Header(base + "process"),
            "$Version=\"1\"; Customer=\"WILE_E_COYOTE\"; $Path=\"/acme\"; "
            "Part_Number=\"Rocket_Launcher_0001\"; $Path=\"/acme\"; "
            "Shipping=\"FedEx\"; $Path=\"/acme\"");
  // Section 5.2: the longer path goes first.
  Cookie_ClearJar(&jar_);
  Set(base + "x", "Part_Number=\"Rocket_Launcher_0001\"; Version=\"1\"; Path=\"/acme\"");
  // The same name with another path is a second cookie and replaces nothing. It is set last but
  // sent first for /acme/ammo/load, so path length outweighs age; /acme/parts/ does not start with
  // /acme/ammo and gets the shorter path's cookie alone.
  Set(base + "ammo/x", "Part_Number=\"Riding_Rocket_0023\"; Version=\"1\"; Path=\"/acme/ammo\"");
  EXPECT_EQ(Header(base + "ammo/load"),
            "$Version=\"1\"; Part_Number=\"Riding_Rocket_0023\"; $Path=\"/acme/ammo\"; "
            "Part_Number=\"Rocket_Launcher_0001\"; $Path=\"/acme\"");
  EXPECT_EQ(Header(base + "parts/"),
            "$Version=\"1\"; Part_Number=\"Rocket_Launcher_0001\"; $Path=\"/acme\"");
}

TEST_F(CookieJarTest, HeaderRules) {
  Set("http://www.site.com/foo", "a=1; path=/foo");
  Set("http://www.site.com/", "s=2; path=/; secure");
  Set("http://www.site.com/", "d=3; path=/; domain=.site.com");
  EXPECT_EQ(Header("http://www.site.com/foobar"), "a=1; d=3");  // byte prefix, no boundary
  EXPECT_EQ(Header("http://www.site.com/"), "d=3");             // no secure over http
  // Whether the connection is secure comes from the last argument. The cookie a=1 stays out
  // because "/" does not start with /foo.
  EXPECT_EQ(Header("https://www.site.com/", 1), "s=2; d=3");
  EXPECT_EQ(Header("http://other.site.com/"), "d=3");
  EXPECT_EQ(Header("http://www.other.com/"), "(none)");
  // The cookie sent moves to the newest end.
  EXPECT_EQ(Header("http://other.site.com/"), "d=3");
  // The https request sent both s and d, and the last one sent d alone, so d has to be the newest
  // record now.
  EXPECT_EQ(jar_.newest->name_length, 1);
  EXPECT_EQ(static_cast<const char*>(*jar_.newest->name)[0], 'd');
}

TEST_F(CookieJarTest, ReplaceAndDelete) {
  Set("http://www.site.com/", "a=1; path=/");
  // Name, domain and path are all the same, so the value is replaced and no second cookie appears.
  Set("http://www.site.com/", "a=2; path=/");
  EXPECT_EQ(Contents(), "a=2|www.site.com|/|");
  Set("http://www.site.com/", "a=1; path=/; max-age=0");
  EXPECT_EQ(Contents(), "");
  // Max-age expires the cookie by the clock.
  Set("http://www.site.com/", "b=1; path=/; max-age=60");
  // Same day, but the second number goes from 0 to 61000, past the end of the 60 second lifetime.
  // The lambda captures nothing, which lets it convert to the plain function pointer the jar
  // holds.
  jar_.clock = [](TimeValue* out) {
    *out = {20454, 61000};
    return 1;
  };
  EXPECT_EQ(Header("http://www.site.com/"), "(none)");
  // Building the header removed the expired cookie from the jar and did not merely leave it out.
  EXPECT_EQ(jar_.count, 0);
  // Without a clock a later expiry on an existing cookie deletes both.
  jar_.clock = NoClock;
  // A cookie without an expiry can be stored without a clock; the next one carries a date that
  // can't be compared with the present.
  Set("http://www.site.com/", "c=1; path=/");
  Set("http://www.site.com/", "c=2; path=/; expires=Wed, 09 Jun 2021 10:18:14 GMT");
  EXPECT_EQ(Contents(), "");
}

// A max-age of more digits than a lifetime needs keeps the cookie (cut to
// the longest lifetime), where reading it as invalid would delete it; and a
// domain written in other letters names the same cookie.
TEST_F(CookieJarTest, LongMaxAgeAndDomainCase) {
  struct Case {
    // Kept as text because the longest row has 26 digits, more than a 64-bit integer holds.
    const char* max_age;
    bool kept;
  } cases[] = {{"60", true},
               {"999999999999", true},
               {"9999999999999", true},
               {"00000000000000000001", true},
               {"99999999999999999999999999", true},
               {"0", false},
               {"-5", false},
               {"1e9", false}};
  for (const Case& c : cases) {
    // The earlier cookie separates three outcomes: a=2 means the new one was kept, an empty jar
    // means it deleted the old one, and a=1 would mean the text was ignored.
    Set("http://www.site.com/", "a=1; path=/");
    Set("http://www.site.com/", std::string("a=2; path=/; max-age=") + c.max_age);
    EXPECT_EQ(Contents(), c.kept ? "a=2|www.site.com|/|" : "") << c.max_age;
    // Clearing has to come before the new init. SetUp runs Cookie_InitJar on a jar with no
    // contents yet, so init can't be expected to free records.
    Cookie_ClearJar(&jar_);
    Cookie_InitJar(&jar_, 1000, 10, 4096);
    jar_.mode = COOKIE_ACCEPT;
    jar_.clock = FixedClock;
  }
  Set("http://www.site.com/", "b=1; path=/; domain=.site.com");
  Set("http://www.site.com/", "b=2; path=/; domain=.SITE.Com");
  EXPECT_EQ(jar_.count, 1);
  EXPECT_EQ(Header("http://www.site.com/"), "b=2");
}

TEST_F(CookieJarTest, Limits) {
  // The eleventh cookie of one domain evicts that domain's least recently used.
  for (int i = 0; i < 10; ++i) Set("http://a.site.com/", "c" + std::to_string(i) + "=v; path=/");
  Set("http://b.site.com/", "other=v; path=/");
  Set("http://a.site.com/", "c0=w; path=/");  // c0 is now the newest
  // The domain a.site.com already has ten cookies, and c1 is its oldest since c0 was rewritten.
  // Storing c10 evicts c1, which leaves ten there plus the one of b.site.com, eleven in all.
  Set("http://a.site.com/", "c10=v; path=/");
  EXPECT_EQ(jar_.count, 11);
  std::string contents = Contents();
  EXPECT_EQ(contents.find("c1=v|"), std::string::npos) << contents;
  EXPECT_NE(contents.find("c0=w|"), std::string::npos);
  // Too large: a 7-byte name and a 4090-byte value.
  Set("http://a.site.com/", "sevennn=" + std::string(4090, 'x'));
  EXPECT_EQ(jar_.count, 11);
  // The jar's bound evicts its least recently used cookie.
  Cookie_ClearJar(&jar_);
  Cookie_SetLimits(&jar_, 3, 10, 4096);
  for (int i = 0; i < 4; ++i) Set("http://h" + std::to_string(i) + ".site.com/", "n=v");
  EXPECT_EQ(Contents(), "n=v|h1.site.com|/| n=v|h2.site.com|/| n=v|h3.site.com|/|");
  // A byte limit removes from the oldest end.
  Cookie_SetMaxBytes(&jar_, 6);
  EXPECT_EQ(jar_.count, 3);
  // Each cookie n=v counts two bytes, one for the name and one for the value. Three make 6, which
  // a limit of 6 still allows; a limit of 5 removes one cookie and leaves 4 bytes.
  Cookie_SetMaxBytes(&jar_, 5);
  EXPECT_EQ(jar_.count, 2);
  EXPECT_EQ(jar_.total_bytes, 4);
}

TEST_F(CookieJarTest, AcceptanceModes) {
  jar_.mode = COOKIE_ASK;
  const std::string url = "http://www.site.com/", text = "a=1";
  // Nobody to ask: refused, nothing stored.
  EXPECT_EQ(Cookie_SetFromHeader(&jar_, url.data(), Len(url), text.data(), Len(text)),
            COOKIE_REFUSED);
  // Static because the callback below is a lambda without captures and can't reach a local
  // variable. It is set to 0 separately, since a static keeps its value when the test is repeated
  // in one process.
  static int asked;
  asked = 0;
  jar_.ask = [](CookieJar*, void*, const char*, int32_t, const char*, int32_t) {
    ++asked;
    return 1;
  };
  EXPECT_EQ(Cookie_SetFromHeader(&jar_, url.data(), Len(url), text.data(), Len(text)), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(jar_.count, 0);  // stored only when the host's answer comes
  // A mode other than the two used in this file: the call reports 0, yet the cookie is dropped.
  jar_.mode = 7;
  EXPECT_EQ(Cookie_SetFromHeader(&jar_, url.data(), Len(url), text.data(), Len(text)), 0);
  EXPECT_EQ(jar_.count, 0);
}

TEST(CookieDomainTest, ValidDomainAndMatch) {
  struct Case {
    const char* domain;
    int valid;
  } cases[] = {
      {".site.com", 1}, {".com", 0},   {"site.com", 1},    {"..site.com", 0}, {".site..com", 0},
      {"", 0},          {".co.uk", 0}, {".site.co.uk", 1}, {".ab.fr", 0},     {".abc.fr", 1},
      {"1.2.3.4", 1},   {"2.3.4", 0},  {".com.br", 0},     {".github.io", 0}, {"x.github.io", 1},
      {"www.ck", 0},    {"foo.ck", 0}, {"a.foo.ck", 1},    {".SITE.COM", 1},  {".CO.UK", 0},
  };
  EXPECT_EQ(Cookie_IsPublicSuffix("www.ck", 6), 0);  // an exception to *.ck
  EXPECT_EQ(Cookie_IsPublicSuffix("foo.ck", 6), 1);
  EXPECT_EQ(Cookie_IsPublicSuffix(".GitHub.IO", 10), 1);
  EXPECT_EQ(Cookie_IsPublicSuffix("site.com", 8), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(Cookie_ValidDomain(c.domain, int32_t(strlen(c.domain))), c.valid) << c.domain;
  }
  struct Match {
    const char* domain;
    const char* host;
    int match;
  } matches[] = {
      {".site.com", "www.site.com", 1},
      {"site.com", "www.site.com", 1},
      {"ite.com", "www.site.com", 0},
      {".site.com", "site.com", 1},
      {"", "", 1},
      {"", "a", 0},
      {".SITE.com", "www.site.COM", 1},
      {"www.site.com", "site.com", 0},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(
        Cookie_DomainMatch(m.domain, int32_t(strlen(m.domain)), m.host, int32_t(strlen(m.host))),
        m.match)
        << m.domain << " " << m.host;
  }
}

}  // namespace
