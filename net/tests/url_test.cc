// URL parsing, resolution, escaping and the operations on absolute URLs.
#include "net/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "base/tests/python_oracle.h"

namespace {

// Checks how URLs are split into spans, resolved against a base, escaped, unescaped, compared and
// rewritten. Many tests walk a table of inputs and expected texts; the fixture Urls adds a
// registry over its own store and a list of atoms to release at the end. Its Resolve and Encode
// helpers turn a result into plain text or "error N", so failures fit in the same tables. Two
// tests use an independent reference instead of fixed answers: Python's urljoin for resolution and
// a character-by-character decoder loop for escaping.
std::string S(const UrlSpan& s) {
  return std::string(s.text, s.length);
}

// Takes the length from the atom rather than looking for a terminator, so the whole text is
// compared.
std::string A(StrAtom atom) {
  return std::string(Str_AtomText(atom), Str_AtomLength(atom));
}

int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// A scheme registry over its own store, as the engine keeps one.
class Urls : public testing::Test {
 protected:
  void SetUp() override {
    // Switched on before the store and registry exist, so their own allocations already run with
    // blocks moving. A pointer kept across an allocation then tends to show up as a wrong result.
    Mem_SetMoveOnAllocate(1);
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&registry_, &store_), 1);
  }
  void TearDown() override {
    // Atoms go first, while the registry and store are still up. The move setting is switched off
    // last so that it does not carry over into tests outside this fixture.
    for (StrAtom a : atoms_) Str_AtomRelease(a);
    Url_TermSchemeRegistry(&registry_);
    Coll_TreeTerm(&store_);
    Mem_SetMoveOnAllocate(0);
  }

  // The fixture keeps the reference and releases it in TearDown, so callers can pass the result
  // straight into a call. Do not release it by hand as well.
  StrAtom Atom(const std::string& text) {
    StrAtom a = Str_AtomFromBytes(text.data(), Len(text));
    atoms_.push_back(a);
    return a;
  }

  // The resolved text, or "error N".
  std::string Resolve(const std::string& base, const std::string& ref, int32_t* scheme = nullptr) {
    // Both outputs start with values that no successful call leaves behind. The 1 must become null
    // on failure, and -100 shows in a table that the scheme id was not written.
    StrAtom out = reinterpret_cast<StrAtom>(1);
    int32_t id = -100;
    // An empty base string is passed as a null atom, meaning no base at all; an empty but present
    // base cannot be expressed through this helper.
    int32_t r = Url_ResolveRelative(base.empty() ? nullptr : Atom(base), ref.data(), Len(ref),
                                    &registry_, &out, &id);
    // Handed on before the error check, so rows that fail can still state what the id should be.
    if (scheme) *scheme = id;
    if (r != URL_OK) {
      EXPECT_EQ(out, nullptr);
      return "error " + std::to_string(r);
    }
    // A successful call gives the caller a reference, which joins the atoms released in TearDown.
    atoms_.push_back(out);
    return A(out);
  }

  // text_cs is the charset the reference's bytes are in and doc_cs the one they are converted to
  // before escaping. The defaults make both UTF-8, so no conversion is needed.
  std::string Encode(const std::string& base, const std::string& ref, int32_t text_cs = CS_UTF8,
                     int32_t doc_cs = CS_UTF8) {
    StrAtom out = nullptr;
    int32_t r = Url_ResolveAndEncode(base.empty() ? nullptr : Atom(base), ref.data(), Len(ref),
                                     text_cs, doc_cs, &registry_, &out);
    if (r != URL_OK) return "error " + std::to_string(r);
    atoms_.push_back(out);
    return A(out);
  }

  // The registry is initialised with a pointer to this store, so the store must outlive it.
  TreeStore store_;
  SchemeRegistry registry_;
  std::vector<StrAtom> atoms_;
};

TEST(UrlParse, Components) {
  struct Row {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
    int empty_authority;
  };
  const Row rows[] = {
      {"http://Host:81/p/q?x=1#f", "http:", "Host", "81", "/p/q", "?x=1", "#f", 0},
      {"  http://h/  \r\n", "http:", "h", "", "/", "", "", 0},
      {"http://u:P@H:81/x", "http:", "u:P@H", "81", "/x", "", "", 0},
      {"http://u:p:q@h/", "http:", "u:p:q@h", "", "/", "", "", 0},
      {"http://[::1]:8080/", "http:", "[::1]", "8080", "/", "", "", 0},
      {"http://[::1]/", "http:", "[::1]", "", "/", "", "", 0},
      {"http://[::1/", "http:", "[", ":1", "/", "", "", 0},
      {"http://h:/", "http:", "h:", "", "/", "", "", 0},
      {"http://h?q", "http:", "h", "", "", "?q", "", 0},
      {"file:///x", "file:", "", "", "/x", "", "", 1},
      {"file://", "file:", "", "", "", "", "", 1},
      {"h:8080/x", "h:", "", "", "8080/x", "", "", 0},
      {"1+.-:x", "1+.-:", "", "", "x", "", "", 0},
      {":x", "", "", "", ":x", "", "", 0},
      {"a b:c", "", "", "", "a b:c", "", "", 0},
      {"//g/x", "", "g", "", "/x", "", "", 0},
      {"#only", "", "", "", "", "", "#only", 0},
      {"?q#f?g", "", "", "", "", "?q", "#f?g", 0},
      {"mailto:a@b?subject=x", "mailto:", "", "", "a@b", "?subject=x", "", 0},
      {"", "", "", "", "", "", "", 0},
  };
  for (const Row& row : rows) {
    UrlParts p;
    std::string text = row.text;
    EXPECT_EQ(Url_Parse(text.data(), Len(text), &p), row.empty_authority) << text;
    EXPECT_EQ(S(p.scheme), row.scheme) << text;
    EXPECT_EQ(S(p.host), row.host) << text;
    EXPECT_EQ(S(p.port), row.port) << text;
    EXPECT_EQ(S(p.path), row.path) << text;
    EXPECT_EQ(S(p.query), row.query) << text;
    EXPECT_EQ(S(p.fragment), row.fragment) << text;
    // One span covers both parts, which works because the query starts exactly where the path
    // ends.
    EXPECT_EQ(S(p.path_and_query), std::string(row.path) + row.query) << text;
  }
  // Missing components point where they would begin.
  std::string text = "http://h/p";
  UrlParts p;
  Url_Parse(text.data(), Len(text), &p);
  EXPECT_EQ(p.query.text, text.data() + text.size());
  EXPECT_EQ(p.fragment.text, text.data() + text.size());
  // Offset 7 is the host "h" and offset 8 the "/" after it, so a missing port points just behind
  // the host.
  EXPECT_EQ(p.port.text, text.data() + 8);
}

// A scheme name is what the parser takes before a ":" as the scheme.
TEST(UrlParse, SchemeNames) {
  struct Case {
    const char* text;
    int is_name;
  };
  const Case cases[] = {{"http", 1},  {"x-y.z+1", 1}, {"1a", 1},  {"", 0},   {"http:", 0},
                        {"ht tp", 0}, {" http", 0},   {"h/t", 0}, {"h?", 0}, {"\xc3\xa9", 0}};
  for (const Case& c : cases) {
    const int32_t n = int32_t(std::strlen(c.text));
    EXPECT_EQ(Url_IsSchemeName(c.text, n), c.is_name) << c.text;
    // Only real names go through the parser. "http:" would become "http::rest", whose scheme is
    // the 5 characters "http:" and not the n + 1 = 6 expected below.
    if (!c.is_name) continue;
    const std::string url = std::string(c.text) + ":rest";
    UrlParts p;
    Url_Parse(url.data(), Len(url), &p);
    // The extra 1 is the colon, which belongs to the scheme span.
    EXPECT_EQ(p.scheme.length, n + 1) << c.text;
  }
  // A null text is no name, even with a length above 0.
  EXPECT_EQ(Url_IsSchemeName(nullptr, 3), 0);
}

// User information runs up to the authority's last "@": whichever "@" a
// password holds, the host is the same when the URL is parsed, resolved,
// stripped of its user information or split for a request.
TEST_F(Urls, UserInformationEndsAtTheLastAt) {
  struct Row {
    const char* url;
    const char* host;  // the host span, user information included
    const char* port;
    const char* path;
    const char* stripped;  // Url_StripUserInfo
    const char* resolved;  // Url_Resolve with no base
  };
  const Row rows[] = {
      {"http://u@a@b/p", "u@a@b", "", "/p", "http://b/p", "http://u@a@b/p"},
      {"http://user@good.example:80@evil.example/p", "user@good.example:80@evil.example", "", "/p",
       "http://evil.example/p", "http://user@good.example:80@evil.example/p"},
      {"http://U:p@W@Host:81/x", "U:p@W@Host", "81", "/x", "http://Host:81/x",
       "http://U:p@W@host:81/x"},
      {"http://a@b:c@d:1/", "a@b:c@d", "1", "/", "http://d:1/", "http://a@b:c@d:1/"},
      {"http://u@[::1]:8080/", "u@[::1]", "8080", "/", "http://[::1]:8080/",
       "http://u@[::1]:8080/"},
      {"http://@h/", "@h", "", "/", "http://h/", "http://@h/"},
      {"http://h/a@b", "h", "", "/a@b", "http://h/a@b", "http://h/a@b"},
      {"http://h?x@y", "h", "", "", "http://h?x@y", "http://h/?x@y"},
      {"http://h#x@y", "h", "", "", "http://h#x@y", "http://h/#x@y"},
      {"http://h:1/p@q:2@r", "h", "1", "/p@q:2@r", "http://h:1/p@q:2@r", "http://h:1/p@q:2@r"},
  };
  for (const Row& row : rows) {
    const std::string text = row.url;
    UrlParts p;
    Url_Parse(text.data(), Len(text), &p);
    EXPECT_EQ(S(p.host), row.host) << text;
    EXPECT_EQ(S(p.port), row.port) << text;
    EXPECT_EQ(S(p.path), row.path) << text;
    StrAtom out = nullptr;
    ASSERT_EQ(Url_StripUserInfo(Atom(row.url), &out), URL_OK) << text;
    EXPECT_EQ(A(out), row.stripped) << text;
    // This atom did not come from Atom or Resolve, so it is not in atoms_ and has to be released
    // here.
    Str_AtomRelease(out);
    EXPECT_EQ(Resolve("", row.url), row.resolved) << text;
  }
}

// Each row is a base path, a reference path and the merged result. The reference replaces what
// follows the base's last "/", then dot segments are removed: "/b/c/" and "../g" make "/b/c/../g"
// and so "/b/g". Extra ".." segments stop at the root of an absolute path, but a relative path
// keeps leading ones, since there is nothing to take away. An empty segment counts as one, so
// "/a//../b" is "/a/b".
TEST(UrlMergePath, Normalisation) {
  const char* rows[][3] = {
      {"/b/c/./../d", "", "/b/d"},
      {"/..", "", "/"},
      {"/b/..", "", "/"},
      {"a/../b", "", "b"},
      {"/b/c/", "../g", "/b/g"},
      {"/b/c/", ".", "/b/c/"},
      {"/b/c/", "..", "/b/"},
      {"/b/c/", "../..", "/"},
      {"/b/c/", "../../../../g", "/g"},
      {"/../g", "", "/g"},
      {"/./g", "", "/g"},
      {"../g", "", "../g"},
      {"./g", "", "./g"},
      {"/a/./", "", "/a/"},
      {"a/..", "", ""},
      {"/a/b/../../../..", "", "/"},
      {"", "", ""},
      {"/a//../b", "", "/a/b"},
  };
  for (const auto& row : rows) {
    UrlSpan path = {row[0], Len(row[0])};
    UrlSpan ref = {row[1], Len(row[1])};
    // The call returns a new block and points path at its start, overwriting the span that was
    // passed in. The caller owns the block, and path must be read before it is freed.
    char* block = Url_MergePath(&path, &ref);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(path.text, block);
    EXPECT_EQ(S(path), row[2]) << row[0] << " + " << row[1];
    Mem_Free(block);
  }
}

// The examples of RFC 3986 section 5.4 against its base. Where resolution
// here differs on purpose, the row gives both answers.
TEST_F(Urls, Rfc3986Examples) {
  // The ";p" is part of the last path segment and the "?q" is the base's query. Both survive an
  // empty reference, while "?y" replaces only the query.
  const std::string base = "http://a/b/c/d;p?q";
  struct Row {
    const char* ref;
    const char* rfc;
    const char* ours;  // null: the same as the RFC's
  };
  const Row rows[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h", nullptr},
      {"g", "http://a/b/c/g", nullptr},
      {"./g", "http://a/b/c/g", nullptr},
      {"g/", "http://a/b/c/g/", nullptr},
      {"/g", "http://a/g", nullptr},
      {"//g", "http://g", "http://g/"},  // every host gets an explicit "/" path
      {"?y", "http://a/b/c/d;p?y", nullptr},
      {"g?y", "http://a/b/c/g?y", nullptr},
      {"#s", "http://a/b/c/d;p?q#s", nullptr},
      {"g#s", "http://a/b/c/g#s", nullptr},
      {"g?y#s", "http://a/b/c/g?y#s", nullptr},
      {";x", "http://a/b/c/;x", nullptr},
      {"g;x", "http://a/b/c/g;x", nullptr},
      {"g;x?y#s", "http://a/b/c/g;x?y#s", nullptr},
      {"", "http://a/b/c/d;p?q", nullptr},
      {".", "http://a/b/c/", nullptr},
      {"./", "http://a/b/c/", nullptr},
      {"..", "http://a/b/", nullptr},
      {"../", "http://a/b/", nullptr},
      {"../g", "http://a/b/g", nullptr},
      {"../..", "http://a/", nullptr},
      {"../../", "http://a/", nullptr},
      {"../../g", "http://a/g", nullptr},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g", nullptr},
      {"../../../../g", "http://a/g", nullptr},
      {"/./g", "http://a/g", nullptr},
      {"/../g", "http://a/g", nullptr},
      {"g.", "http://a/b/c/g.", nullptr},
      {".g", "http://a/b/c/.g", nullptr},
      {"g..", "http://a/b/c/g..", nullptr},
      {"..g", "http://a/b/c/..g", nullptr},
      {"./../g", "http://a/b/g", nullptr},
      {"./g/.", "http://a/b/c/g/", nullptr},
      {"g/./h", "http://a/b/c/g/h", nullptr},
      {"g/../h", "http://a/b/c/h", nullptr},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y", nullptr},
      {"g;x=1/../y", "http://a/b/c/y", nullptr},
      {"g?y/./x", "http://a/b/c/g?y/./x", nullptr},
      {"g?y/../x", "http://a/b/c/g?y/../x", nullptr},
      {"g#s/./x", "http://a/b/c/g#s/./x", nullptr},
      {"g#s/../x", "http://a/b/c/g#s/../x", nullptr},
      {"http:g", "http:g", nullptr},  // the strict reading
  };
  for (const Row& row : rows) {
    // Only rows with a deliberate difference fill in ours, so a null there falls back to the RFC's
    // answer.
    EXPECT_EQ(Resolve(base, row.ref), row.ours ? row.ours : row.rfc) << "reference " << row.ref;
  }
}

TEST_F(Urls, ResolutionRules) {
  struct Row {
    const char* base;  // "" = none
    const char* ref;
    const char* result;
    int32_t scheme;
  };
  const Row rows[] = {
      {"", "  HTTP://WWW.Example.COM  ", "http://www.example.com/", SCHEME_HTTP},
      {"", "HTTPS://h:443?q#F", "https://h:443/?q#F", SCHEME_HTTPS},
      {"", "file:///x", "file:///x", SCHEME_FILE},
      {"", "file://", "file://", SCHEME_FILE},
      {"", "g", "error -8", -100},
      {"g", "x", "error -8", -100},
      {"", "Mailto:Ann@X", "mailto:Ann@X", -1},
      {"", "JavaScript:Go()", "javascript:Go()", SCHEME_JAVASCRIPT},
      {"javascript:a()", "x/y", "javascript:a()", SCHEME_JAVASCRIPT},
      {"DATA:,x", "y", "data:,x", SCHEME_DATA},
      {"http://a/b", "about:blank", "about:blank", SCHEME_ABOUT},
      {"http://a/b/c", "//H2:8/x/../y", "http://h2:8/y", SCHEME_HTTP},
      {"http://a/b/c", "//h2", "http://h2/", SCHEME_HTTP},
      {"http://a/b/c", "https:x/../y", "https:y", SCHEME_HTTPS},
      {"http://a", "", "http://a", SCHEME_HTTP},
      {"http://a", "x", "http://a/x", SCHEME_HTTP},  // never "http://ax", another host
      {"http://?q", "x", "http:///x", SCHEME_HTTP},
      {"http://a:81", "../x", "http://a:81/x", SCHEME_HTTP},
      {"http:p/q", "/.//evil/x", "http:/.//evil/x", SCHEME_HTTP},  // a path, not a host
      {"", "http:/.//evil/x", "http:/.//evil/x", SCHEME_HTTP},
      {"", "http://:81/x", "http://:81/x", SCHEME_HTTP},
      {"http://a/b#frag", "", "http://a/b", SCHEME_HTTP},
      {"http://a/b?q#frag", "#g", "http://a/b?q#g", SCHEME_HTTP},
      {"http://a/b?q", "?", "http://a/b?", SCHEME_HTTP},
      {"file:///d/e", "f", "file:///d/f", SCHEME_FILE},
      {"pict:///a/b", "c", "pict:///a/c", SCHEME_PICT},
  };
  for (const Row& row : rows) {
    // Set again for each row, so an id left by the previous row cannot pass for this one's.
    int32_t id = -100;
    EXPECT_EQ(Resolve(row.base, row.ref, &id), row.result) << row.base << " + " << row.ref;
    EXPECT_EQ(id, row.scheme) << row.base << " + " << row.ref;
  }
}

// User names and passwords keep their case; only the host is lower-cased.
TEST_F(Urls, UserInformationKeepsItsCase) {
  EXPECT_EQ(Resolve("", "http://u:P@H:81/x"), "http://u:P@h:81/x");
  EXPECT_EQ(Resolve("", "http://Ann:Se@cret@Host/"), "http://Ann:Se@cret@host/");
  EXPECT_EQ(Resolve("http://a/", "//User@Host/x"), "http://User@host/x");
  // With host conversion on, Url_ResolveRelative leaves the host's case alone too, so "H" stays as
  // written.
  registry_.options = URL_OPT_IDN;
  EXPECT_EQ(Resolve("", "http://u:P@H:81/x"), "http://u:P@H:81/x");
  registry_.options = 0;

  struct Row {
    const char* url;
    const char* stripped;
  };
  const Row rows[] = {
      {"http://u:P@h:81/x?q#f", "http://h:81/x?q#f"},
      {"http://ann@h/", "http://h/"},
      {"http://h/a@b", "http://h/a@b"},
      {"http://[::1]:80/", "http://[::1]:80/"},
      {"mailto:a@b", "mailto:a@b"},
      {"ftp://@h/", "ftp://h/"},
  };
  for (const Row& row : rows) {
    StrAtom url = Atom(row.url);
    StrAtom out = nullptr;
    ASSERT_EQ(Url_StripUserInfo(url, &out), URL_OK);
    EXPECT_EQ(A(out), row.stripped);
    if (A(out) == row.url) {
      // When there is nothing to strip the very same atom comes back, compared by pointer. It
      // still carries its own reference: the release below is for out, while TearDown releases
      // url.
      EXPECT_EQ(out, url);
    }
    Str_AtomRelease(out);
  }
}

TEST_F(Urls, RegisteredSchemes) {
  // Registration gives the scheme an id. The same kind of URL resolves in ResolutionRules without
  // it, but reports -1.
  int32_t mailto = Url_RegisterScheme(&registry_, "mailto:", 0);
  EXPECT_EQ(Resolve("", "MAILTO:Ann@X"), "mailto:Ann@X");
  int32_t id = -100;
  EXPECT_EQ(Resolve("http://a/b", "mailto:x", &id), "mailto:x");
  EXPECT_EQ(id, mailto);
  // A scheme with its own resolver gets the whole reference, and its answer
  // is passed through.
  int32_t custom = Url_RegisterScheme(&registry_, "x-own:", URL_SCHEME_HIERARCHICAL);
  ASSERT_EQ(Url_SetSchemeData(
                &registry_, custom,
                [](StrAtom base, const char* text, int32_t length, StrAtom* out) -> int32_t {
                  // Returns without writing the output. Resolve starts it at 1 and expects null on
                  // errors, so Url_ResolveRelative has to clear it by itself.
                  if (text[0] == 'z') return 5;
                  *out = Str_AtomFromCStr(base ? "with base" : "no base");
                  // The status is the resolver's own: the positive 5 above arrives at the caller
                  // as "error 5", not mapped to another code.
                  return length > 0 ? URL_OK : URL_ERR_MALFORMED;
                }),
            1);
  EXPECT_EQ(Resolve("", "x-own:a"), "no base");
  EXPECT_EQ(Resolve("x-own:a", "zzz"), "error 5");
  EXPECT_EQ(Resolve("x-own:a", "y"), "with base") << "the base's scheme decides";
  Resolve("", "x-own:a", &id);
  EXPECT_EQ(id, custom);
}

// Generates 2000 base and reference pairs, lets Python resolve them all in one run and compares
// line by line. The pairs avoid the spots where this resolver rewrites more than urljoin: hosts
// are already in lower case and each base has a "/" after the host.
TEST_F(Urls, AgreesWithPythonUrljoin) {
  // A fixed seed gives the same cases on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  auto pick = [&](std::initializer_list<const char*> options) {
    auto it = options.begin();
    std::advance(it, random() % options.size());
    return std::string(*it);
  };
  // Joins min to most segments, both ends included, with "/". The "." and ".." entries exercise
  // dot removal anywhere in the path, and "%41" must come through without being decoded.
  auto segments = [&](int min, int most) {
    std::string s;
    int n = min + static_cast<int>(random() % (most - min + 1));
    for (int i = 0; i < n; ++i) {
      if (i) s += "/";
      s += pick({"a", "b", "c", "d;p", "e.html", ".", "..", "g", "x=1", "%41"});
    }
    return s;
  };
  // Kept in a list because the comparison must walk the pairs in the order in which Python printed
  // its answers.
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 2000; ++i) {
    std::string base = "http://" + pick({"a", "h.example", "h:8080", "u@h"}) + "/";
    // Between 0 and 3 directories, so references with several ".." often climb past the root.
    int depth = static_cast<int>(random() % 4);
    for (int d = 0; d < depth; ++d) base += pick({"b", "c", "d;p", "e.html"}) + "/";
    if (random() % 2) base += pick({"f", "g.x"});
    if (random() % 3 == 0) base += "?q=1";
    std::string ref;
    // The four shapes are a relative path, a path from the root, a path ending in "/" and a
    // reference without a path.
    switch (random() % 4) {
      case 0:
        ref = segments(1, 5);
        break;
      case 1:
        ref = "/" + segments(1, 4);
        break;
      case 2:
        ref = segments(1, 3) + "/";
        break;
      default:
        ref = pick({"", "?y", "#s", "?y#s"});
        break;
    }
    // This may follow a reference that already has a query or fragment. "?y?y" is still one query,
    // and in "#s?y" the "?" belongs to the fragment. The "a/../b" text checks that dot segments in
    // a query are left alone.
    if (random() % 4 == 0) ref += "?" + pick({"y", "a/../b", "z=./"});
    if (random() % 4 == 0) ref += "#" + pick({"s", "t/../u"});
    cases.emplace_back(base, ref);
  }
  char path[] = "/tmp/lark_urljoin_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // The inner block closes the stream, so everything is written to disk before Python opens the
    // file. A tab parts base and reference; no generated text contains a tab or line break.
    std::ofstream out(path);
    for (const auto& [base, ref] : cases) out << base << '\t' << ref << '\n';
  }
  bool ok = false;
  // The script removes only the line break. An empty reference therefore survives as the text
  // after the tab, and split still gives two values.
  std::string reference = RunPython(std::string("-c \"import sys, urllib.parse as u\n"
                                                "for line in open(sys.argv[1]):\n"
                                                "  b, r = line.rstrip('\\n').split('\\t')\n"
                                                "  print(u.urljoin(b, r))\" ") +
                                        path,
                                    &ok);
  // Deleted before the check below, which leaves the test when Python could not run.
  std::remove(path);
  ASSERT_TRUE(ok) << "python3 not available";
  std::istringstream lines(reference);
  std::string expected;
  int compared = 0;
  for (const auto& [base, ref] : cases) {
    // Stops at the first missing line; after that, answers and cases would no longer match up.
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(Resolve(base, ref), expected) << base << " + " << ref;
    ++compared;
  }
  EXPECT_EQ(compared, 2000);
}

// A space becomes "%20", a backslash becomes "/" and control characters, 0x7F included, disappear.
// Existing "%" escapes and URL punctuation stay, so escaped text is not escaped twice. Mode 1
// differs only for characters outside ASCII, which it copies as they are.
TEST(UrlEscape, Text) {
  struct Row {
    const char* text;
    int32_t charset;
    int mode;
    const char* escaped;
  };
  const Row rows[] = {
      {"a b\\c", CS_UTF8, 0, "a%20b/c"},
      {"a\tb\nc\x7F", CS_UTF8, 0, "abc"},
      {"%41?&=#", CS_UTF8, 0, "%41?&=#"},
      {"\xC3\xA9t\xC3\xA9", CS_UTF8, 0, "%C3%A9t%C3%A9"},
      {"\xC3\xA9t\xC3\xA9", CS_UTF8, 1, "\xC3\xA9t\xC3\xA9"},
      {"\xE9t\xE9", CS_ISO_8859_1, 0, "%E9t%E9"},
      {"a\xFF\xC3", CS_UTF8, 0, "a"},  // invalid and cut-off sequences are skipped
      {"", CS_UTF8, 0, ""},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    char out[64];
    int32_t n = Url_EscapeTextMode(out, text.data(), Len(text), row.charset, row.mode);
    EXPECT_EQ(std::string(out, n), row.escaped) << row.text;
    // With a null output the call returns a size that is large enough, not the exact length, hence
    // "at most" rather than "equal".
    EXPECT_LE(n, Url_EscapeTextMode(nullptr, text.data(), Len(text), row.charset, row.mode));
  }
  // Three bytes of output are allowed for each input byte, so 3 characters report 9 although
  // writing "abc" takes only 3.
  EXPECT_EQ(Url_EscapeText(nullptr, "abc", 3, CS_UTF8), 9);
}

// Escaping read character by character through the charset's decoder, as
// the reference the module's escaping must match in every charset: printable
// ASCII that stands alone may be copied without the decoder, never with a
// different result.
std::string EscapeByDecoder(const std::string& text, int32_t charset, int mode) {
  // An unavailable charset is read as Latin-1. A number outside the table uses the entry at
  // kCsCharsetCount, and an entry without a decoder falls back to Latin-1 as well.
  if (!Cs_CharsetAvailable(charset)) charset = CS_ISO_8859_1;
  CsDecodeFn decode =
      kCsCodecs[charset >= 0 && charset < kCsCharsetCount ? charset : kCsCharsetCount].decode;
  if (!decode) decode = kCsCodecs[CS_ISO_8859_1].decode;
  // Carried from one character to the next, because in charsets with escape sequences the meaning
  // of a byte depends on what came before it.
  int32_t state[10];
  Cs_InitDecoderState(state);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t left = Len(text);
  std::string out;
  while (left > 0) {
    CharInfo info;
    int32_t step = decode(p, left, &info, state);
    // The decoder cannot go on, for example at a character cut off by the end of the text, and the
    // rest is dropped.
    if (step == 0) break;
    if (step < 0) {
      // A negative step is the number of bytes to skip: with -2, p moves forward by 2 and left
      // shrinks by 2. Nothing is written for them.
      p -= step;
      left += step;
      continue;
    }
    // Control characters produce no output, but the empty branch still reaches the advance at the
    // end of the loop.
    if (info.klass == CS_CLASS_CONTROL) {
    } else if (step == 1 && *p >= 0x20 && *p < 0x7F) {
      out += *p == ' ' ? "%20" : std::string(1, *p == '\\' ? '/' : static_cast<char>(*p));
    } else if (mode == URL_ESCAPE_KEEP_HIGH) {
      out.append(reinterpret_cast<const char*>(p), step);
    } else {
      // Each byte becomes "%XX", so three characters a byte is the room needed; the string is then
      // cut to the length actually written.
      std::string hex(3 * static_cast<size_t>(step), '\0');
      hex.resize(Str_PercentEncode(hex.data(), reinterpret_cast<const char*>(p), step, 1));
      out += hex;
    }
    p += step;
    left -= step;
  }
  return out;
}

TEST(UrlEscape, EveryCharsetAgreesWithItsDecoder) {
  std::string printable;
  for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
  // The text with zero bytes is given its length, as it would otherwise end at the first zero. The
  // literal after "\x7F" is split because "e" is a hex digit and would join the escape.
  const std::string texts[] = {
      printable,
      "Foo.html#Bar_002d1",
      "a b\\c\td\r\n\x7F" "e",
      "x\x81\x40y\xA4\xA2z\xE9\xC3\xA9~{",       // lead and trail bytes of several charsets
      "\x1B$B0!\x1B(Babc",                         // a 7-bit charset's escapes
      std::string("a\0b\0c\0", 6) + "\xFF\xFE",   // 16-bit units
      "\xF0\x9F\x98\x80/\xE2\x82",                 // a four-byte character, a cut-off one
  };
  // Runs past both ends of the charset table, so the fallbacks for unknown numbers are compared
  // too.
  for (int32_t charset = -1; charset <= kCsCharsetCount + 1; ++charset) {
    for (const std::string& text : texts) {
      for (int mode : {URL_ESCAPE_BYTES, URL_ESCAPE_KEEP_HIGH}) {
        // The first call only asks for the size, and the second writes into a buffer of that size.
        std::vector<char> out(static_cast<size_t>(
            Url_EscapeTextMode(nullptr, text.data(), Len(text), charset, mode)));
        int32_t n = Url_EscapeTextMode(out.data(), text.data(), Len(text), charset, mode);
        EXPECT_EQ(std::string(out.data(), n), EscapeByDecoder(text, charset, mode))
            << "charset " << charset << " mode " << mode << " text " << text;
      }
    }
  }
}

// Only "%" with two hex digits is decoded; anything else is copied. In "%%41" the first "%" stays
// and "%41" becomes "A", giving "%A". A "+" is not turned into a space. "%00x" gives a real zero
// byte, so its expected text carries a length.
TEST(UrlEscape, Unescape) {
  const std::string rows[][2] = {
      {"a%20b", "a b"}, {"%4a%4A", "JJ"}, {"%", "%"},
      {"%4", "%4"},     {"%zz1", "%zz1"}, {"a+b", "a+b"},
      {"%%41", "%A"},   {"100%", "100%"}, {"%00x", std::string("\0x", 2)},
  };
  for (const auto& row : rows) {
    char out[32];
    int32_t n = Url_Unescape(out, row[0].data(), Len(row[0]));
    EXPECT_EQ(std::string(out, n), row[1]) << row[0];
    // Decoding never makes a text longer, so the size reported for a null output is simply the
    // input length.
    EXPECT_EQ(Url_Unescape(nullptr, row[0].data(), Len(row[0])), Len(row[0]));
  }
}

TEST_F(Urls, ResolveAndEncode) {
  Url_RegisterScheme(&registry_, "mailto:", 0);
  EXPECT_EQ(Encode("http://h/d/", "a b\\c"), "http://h/d/a%20b/c");
  EXPECT_EQ(Encode("http://h/d/", "a\tb\nc"), "http://h/d/abc");
  EXPECT_EQ(Encode("http://h/d/", "\xC3\xA9"), "http://h/d/%C3%A9");
  // Document charset Latin-1: the reference is converted before escaping.
  EXPECT_EQ(Encode("http://h/d/", "\xC3\xA9", CS_UTF8, CS_ISO_8859_1), "http://h/d/%E9");
  // With this option the escapes are UTF-8 whatever the document's charset: the Latin-1 byte E9
  // becomes C3 A9 first, where the row above escaped it as "%E9".
  registry_.options = URL_OPT_UTF8;
  EXPECT_EQ(Encode("http://h/d/", "\xE9", CS_ISO_8859_1, CS_ISO_8859_1), "http://h/d/%C3%A9");
  registry_.options = 0;
  // For mailto: and javascript: line breaks are removed, but spaces are not escaped.
  EXPECT_EQ(Encode("", "mailto:a@b?body=x\r\ny z"), "mailto:a@b?body=xy z");
  EXPECT_EQ(Encode("", "javascript:a b\n"), "javascript:a b");
  EXPECT_EQ(Encode("javascript:x()", "a b"), "javascript:x()");
  EXPECT_EQ(Encode("", "relative"), "error -8");
}

// References resolved straight from their first split (printable ASCII that
// escaping keeps) and those escaped or stripped first and split again give
// the same URLs as a reference escaped by hand and then resolved.
TEST_F(Urls, EncodedReferencesOfEveryShape) {
  Url_RegisterScheme(&registry_, "mailto:", 0);
  struct Row {
    const char* base;
    const char* ref;
    const char* result;
  };
  const Row rows[] = {
      {"http://h/doc.html", "#Index", "http://h/doc.html#Index"},
      {"http://h/doc.html", "  #Index  ", "http://h/doc.html#Index"},
      {"http://h/doc.html#top", "#Index", "http://h/doc.html#Index"},
      {"http://h/a?q=1", "#f", "http://h/a?q=1#f"},
      {"http://h/a?q=1#g", "", "http://h/a?q=1"},
      {"http://h/a?q=1", "?r=2", "http://h/a?r=2"},
      {"http://h/d/a", "Foo.html#Bar", "http://h/d/Foo.html#Bar"},
      {"http://h/d/a", "../x/./y/../z?a/../b#c/../d", "http://h/x/z?a/../b#c/../d"},
      {"http://h/d/a", ".", "http://h/d/"},
      {"http://h/d/a", "..", "http://h/"},
      {"http://h/d/./e/../a", "#x", "http://h/d/a#x"},
      {"http://H.Example.COM:81/A", "#x", "http://h.example.com:81/A#x"},
      {"http://h/d/a", "%41b%2F%zz", "http://h/d/%41b%2F%zz"},
      {"http://h/d/a", "a b", "http://h/d/a%20b"},
      {"http://h/d/a", "a\\b", "http://h/d/a/b"},
      {"http://h/d/a", "\\\\other\\x", "http://other/x"},
      {"http://h/d/a", "//Other.COM/x", "http://other.com/x"},
      {"https://h/d/a", "//o", "https://o/"},
      {"http://h/d/a", "HTTP://A.COM/x", "http://a.com/x"},
      {"http://h/d/a", "ht\ttp://x/y", "http://x/y"},
      {"http://h/d/a", "\xC3\xA9t\xC3\xA9", "http://h/d/%C3%A9t%C3%A9"},
      {"http://h/d/a", "x\x01y", "http://h/d/xy"},
      {"http://h/d/", "", "http://h/d/"},
      {"", "#x", "error -8"},
      {"", "http://h", "http://h/"},
      {"", "mailto:a@b?body=x y", "mailto:a@b?body=x y"},
      {"", "mailto:a@b\r\n?c", "mailto:a@b?c"},
      {"mailto:a@b", "#x", "mailto:a@b"},
      {"", "javascript:go(1)\n", "javascript:go(1)"},
      {"javascript:go()", "#x", "javascript:go()"},
      {"file:///d/e", "f#g", "file:///d/f#g"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Encode(row.base, row.ref), row.result) << row.base << " + " << row.ref;
  }
  // Charsets in which printable ASCII does not stand alone, or a reference
  // converted from another charset, take the decoder's path to the same URL.
  for (int32_t charset : {CS_UTF8, CS_ISO_8859_1, CS_SHIFT_JIS, CS_ISO_2022_JP, CS_GB18030}) {
    // Both charsets are the same here, so nothing is converted; the next call starts from UTF-8
    // and converts where the two differ.
    EXPECT_EQ(Encode("http://h/d/a", "x.html#y", charset, charset), "http://h/d/x.html#y")
        << charset;
    EXPECT_EQ(Encode("http://h/d/a", "x.html#y", CS_UTF8, charset), "http://h/d/x.html#y")
        << charset;
  }
  registry_.options = URL_OPT_UTF8;
  EXPECT_EQ(Encode("http://h/d/a", "x.html#y", CS_ISO_8859_1, CS_ISO_8859_1),
            "http://h/d/x.html#y");
  registry_.options = 0;
}

// Host names go through the registry's converter when IDN is on; the
// reference before the end of the host keeps its 8-bit bytes for it.
TEST_F(Urls, HostConversion) {
  // Static because convert_host is a plain function pointer: a lambda with captures would not fit,
  // and one without can reach only static storage.
  static std::string seen;
  registry_.options = URL_OPT_IDN;
  EXPECT_EQ(Encode("", "http://b\xC3\xBC.de/\xC3\xBC"), "error -9") << "no converter installed";
  registry_.convert_host = [](StrAtom url, int32_t charset, StrAtom* out) -> int32_t {
    // Records what the converter was given. The check below shows the path already escaped, while
    // the host still has its raw bytes and its capital "B".
    seen = A(url) + " " + std::to_string(charset);
    *out = Str_AtomFromCStr("http://xn--b-vfa.de/%C3%BC");
    return URL_OK;
  };
  EXPECT_EQ(Encode("", "http://B\xC3\xBC.de/\xC3\xBC"), "http://xn--b-vfa.de/%C3%BC");
  EXPECT_EQ(seen, "http://B\xC3\xBC.de/%C3%BC 31");
  // Emptied so that the next check proves the converter was not called at all.
  seen.clear();
  EXPECT_EQ(Encode("http://h/", "x\xC3\xBC"), "http://h/x%C3%BC") << "no host in the reference";
  EXPECT_EQ(seen, "");
  registry_.convert_host = [](StrAtom, int32_t, StrAtom* out) -> int32_t {
    *out = nullptr;
    // The converter's own code does not reach the caller: -8 here is reported as -6, unlike the
    // status of a scheme's resolver, which is passed through.
    return -8;
  };
  EXPECT_EQ(Encode("", "http://b\xC3\xBC.de/"), "error -6");
}

// A host already in ASCII form needs no converter: with the setting on and
// none installed such URLs resolve exactly as with the setting off, while a
// host with 8-bit bytes (or a 7-bit charset's escape) fails with its own code.
TEST_F(Urls, AsciiHostsNeedNoConverter) {
  struct Row {
    const char* base;
    const char* ref;
    const char* result;  // with the setting on and no converter
  };
  // What counts is the host in the reference. The row whose base has 8-bit bytes in its host
  // succeeds, because "x" names no host and the base's is kept as it is.
  const Row rows[] = {
      {"", "http://www.example.com/", "http://www.example.com/"},
      {"", "HTTP://Host.Example:81/P?Q#F", "http://host.example:81/P?Q#F"},
      {"", "https://u:P@H/x\xC3\xBC", "https://u:P@h/x%C3%BC"},
      {"", "http://xn--b-vfa.de/", "http://xn--b-vfa.de/"},
      {"", "http://[::1]:8080/a b", "http://[::1]:8080/a%20b"},
      {"http://base/d/", "//Other/x", "http://other/x"},
      {"http://b\xC3\xBC.de/d/", "x", "http://b\xC3\xBC.de/d/x"},  // no host in the reference
      {"", "http://b\xC3\xBC.de/", "error -9"},
      {"", "http://a.\x1B$B0!\x1B(B.jp/", "error -9"},
      {"http://h/", "//\xC3\xA9/", "error -9"},
  };
  for (const Row& row : rows) {
    registry_.options = URL_OPT_IDN;
    EXPECT_EQ(Encode(row.base, row.ref), row.result) << row.base << " + " << row.ref;
    // Rows that fail do so only because of the setting, so they are left out of the second run
    // with it off.
    if (std::string(row.result).rfind("error", 0) == 0) continue;
    registry_.options = 0;
    EXPECT_EQ(Encode(row.base, row.ref), row.result) << row.base << " + " << row.ref << " off";
  }
  registry_.options = 0;
}

TEST_F(Urls, PortsAndComparison) {
  struct PortRow {
    const char* url;
    int32_t port;
  };
  // A missing port gives the scheme's default, 80 or 443, and -5 when the scheme has none. Leading
  // digits are enough, so "8080x" reads as 8080, while "x" and "-1" give -8.
  const PortRow ports[] = {
      {"http://h/", 80},    {"HTTPS://h/", 443},    {"http://h:8080x/", 8080}, {"http://h:x/", -8},
      {"ftp://h/", -5},     {"http://h:+81/", 81},  {"http://h:/", 80},        {"x", -5},
      {"http://h:-1/", -8}, {"http://[::1]:9/", 9},
  };
  for (const PortRow& row : ports) {
    UrlParts p;
    Url_Parse(row.url, Len(row.url), &p);
    EXPECT_EQ(Url_GetPort(&p), row.port) << row.url;
  }
  struct CompareRow {
    const char* a;
    const char* b;
    uint32_t mask;
    int equal;
  };
  const CompareRow rows[] = {
      {"HTTP://H/p?Q#F", "http://h/p?q#f", URL_PART_ALL, 1},
      {"http://h/P", "http://h/p", URL_PART_PATH, 0},
      {"http://h/P", "http://h/p", URL_PART_ALL & ~URL_PART_PATH, 1},
      {"http://h:80/", "http://h/", URL_PART_PORT, 1},
      {"http://h:81/", "http://h/", URL_PART_PORT, 0},
      {"http://h:x/", "http://h:x/", URL_PART_PORT, 0},
      {"ftp://h/", "ftp://g/", URL_PART_PORT, 1},
      {"http://a/", "http://b/", 0, 0},
      {"http://a/", "http://a/", 64, 0},
      {"http://a/#x", "http://a/", URL_PART_ALL & ~URL_PART_FRAGMENT, 1},
      {"http://a/?x", "http://a/", URL_PART_QUERY, 0},
  };
  for (const CompareRow& row : rows) {
    EXPECT_EQ(Url_CompareText(Atom(row.a), row.b, Len(row.b), row.mask), row.equal)
        << row.a << " " << row.b << " " << row.mask;
    // Comparing two atoms must agree with comparing an atom and a plain text.
    EXPECT_EQ(Url_Equal(Atom(row.a), Atom(row.b), row.mask), row.equal);
  }
  EXPECT_EQ(Url_IsHttp(Atom("HTTP://x")), 1);
  EXPECT_EQ(Url_IsHttp(Atom("https://x")), 0);
  EXPECT_EQ(Url_IsHttps(Atom("https://x")), 1);
  // The 7 is the length of "mailto:", colon included, and letter case is ignored.
  EXPECT_EQ(Url_HasSchemePrefix(Atom("Mailto:x"), "mailto:", 7), 1);
}

TEST_F(Urls, DerivedUrls) {
  // Stays the test's own: the calls below only read the query, and it is freed once after the last
  // of them.
  StrBuf query = Str_BufFromCStr("b=2");
  struct Row {
    const char* url;
    int keep;
    const char* result;
  };
  const Row rows[] = {
      {"http://h/p?a=1#f", 0, "http://h/p?b=2#f"}, {"http://h/p?a=1#f", 1, "http://h/p?a=1&b=2#f"},
      {"http://h/p#f", 1, "http://h/p?b=2#f"},     {"http://h", 0, "http://h?b=2"},
      {"javascript:x()", 0, "javascript:x()"},     {"JavaScript:x()", 0, "JavaScript:x()?b=2"},
  };
  for (const Row& row : rows) {
    StrAtom url = Atom(row.url);
    StrAtom out = Url_ReplaceQuery(url, query, row.keep);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(A(out), row.result);
    if (std::string(row.url) == row.result) {
      // An unchanged URL is returned as the same atom, with a reference of its own to release.
      EXPECT_EQ(out, url);
    }
    Str_AtomRelease(out);
  }
  StrAtom set = Url_SetQuery(Atom("http://h/?z"), query);
  EXPECT_EQ(A(set), "http://h/?b=2");
  Str_AtomRelease(set);
  Mem_FreeBuffer(query);

  auto strip = [&](int32_t (*op)(StrAtom, StrAtom*), const char* text) {
    StrAtom url = Atom(text);
    StrAtom out = nullptr;
    EXPECT_EQ(op(url, &out), URL_OK);
    // Copied before the release, since the atom's text may not be read after it.
    std::string r = A(out);
    if (r == text) {
      EXPECT_EQ(out, url);
    }
    Str_AtomRelease(out);
    return r;
  };
  EXPECT_EQ(strip(Url_StripQuery, "http://h/p?q#f"), "http://h/p#f");
  // The "?" here comes after the "#", so it is fragment text and there is no query to strip.
  EXPECT_EQ(strip(Url_StripQuery, "http://h/p#f?x"), "http://h/p#f?x");
  // The fragment starts at the first "#", so "#f#g" goes as a whole.
  EXPECT_EQ(strip(Url_StripFragment, "http://h/p?q#f#g"), "http://h/p?q");
  EXPECT_EQ(strip(Url_StripFragment, "http://h/p?q"), "http://h/p?q");
  // The port and the user information count as part of the authority and are kept.
  EXPECT_EQ(strip(Url_GetSchemeAndAuthority, "http://u@h:8/p?q"), "http://u@h:8");

  StrAtom out = nullptr;
  EXPECT_EQ(Url_GetSchemeAndAuthority(Atom("/p"), &out), URL_ERR_MALFORMED);
  StrBuf fragment = nullptr;
  EXPECT_EQ(Url_GetFragmentText(Atom("http://h/#a#b"), &fragment), URL_OK);
  EXPECT_STREQ(static_cast<const char*>(*fragment), "#a#b");
  Mem_FreeBuffer(fragment);
  // The variable still holds the buffer freed above, so the null check below proves that the
  // failing call reset it.
  EXPECT_EQ(Url_GetFragmentText(Atom("http://h/"), &fragment), URL_ERR_NOT_FOUND);
  EXPECT_EQ(fragment, nullptr);

  char text[32];
  // Returns the number of characters copied. The check uses that count and does not rely on a
  // terminator.
  EXPECT_EQ(Url_CopyText(text, Atom("http://h/")), 9);
  EXPECT_EQ(std::string(text, 9), "http://h/");

  // The angle brackets around a content id are dropped. With nothing between them there is no id,
  // so "<>" gives null.
  StrAtom cid = Url_MakeCidUrl("<part1@x>", 9);
  EXPECT_EQ(A(cid), "cid:part1@x");
  Str_AtomRelease(cid);
  EXPECT_EQ(Url_MakeCidUrl("<>", 2), nullptr);
  cid = Url_MakeCidUrl("<a>", 3);
  EXPECT_EQ(A(cid), "cid:a");
  Str_AtomRelease(cid);
}

TEST_F(Urls, InternLowerScheme) {
  StrAtom out = nullptr;
  // Of the 10 characters only the first 7, "MAILTO:", are lower-cased; "Ann" keeps its capital.
  ASSERT_EQ(Url_InternLowerScheme("MAILTO:Ann", 10, 7, &out), URL_OK);
  EXPECT_EQ(A(out), "mailto:Ann");
  Str_AtomRelease(out);
}

// A long base that lives in a movable block survives the allocations of
// resolution (every unlocked block moves at each allocation here).
TEST_F(Urls, LongBaseStaysInPlace) {
  std::string base = "http://h/" + std::string(5000, 'a') + "/x";
  // The 5000 characters in the middle come from the base, so a stale pointer to its text would
  // damage the result. The empty reference below makes the whole base be copied.
  EXPECT_EQ(Resolve(base, "y?z"), "http://h/" + std::string(5000, 'a') + "/y?z");
  EXPECT_EQ(Resolve(base, ""), base);
}

}  // namespace
