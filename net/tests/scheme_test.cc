// The scheme registry and mailto: URLs.
#include "net/scheme.h"

#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"

namespace {

// Checks how scheme names map to ids and how mailto: URLs split into fields. The fixture sets up
// the tree store before the registry that is built on it and takes them down in reverse order. The
// registry test is one sequence: ids handed out by earlier registrations are the ones later
// lookups expect. The mailto tests need no registry; a record is initialised with flags, parsed,
// read through Field and freed.
class Schemes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&registry_, &store_), 1);
  }
  void TearDown() override {
    Url_TermSchemeRegistry(&registry_);
    Coll_TreeTerm(&store_);
  }
  int32_t Lookup(const char* text) {
    return Url_LookupScheme(&registry_, text, static_cast<int32_t>(std::string(text).size()));
  }
  TreeStore store_;
  SchemeRegistry registry_;
};

TEST_F(Schemes, BuiltInAndRegistered) {
  EXPECT_EQ(registry_.next_id, 7);
  EXPECT_EQ(registry_.options, 0u);
  const char* names[] = {"http:", "https:", "file:", "pict:", "javascript:", "data:", "about:"};
  const uint32_t flags[] = {0x1B, 0x1B, 0x1B, 0x13, 0x04, 0x04, 0x04};
  for (int32_t id = 0; id < 7; ++id) {
    EXPECT_EQ(Lookup(names[id]), id);
    uint32_t f = 0;
    // A non-null start value makes the null check below prove that the call wrote the resolver.
    // Built-in ids also refuse new data, hence the 0 from Url_SetSchemeData.
    UrlResolverFn resolver = reinterpret_cast<UrlResolverFn>(1);
    EXPECT_EQ(Url_GetSchemeInfo(&registry_, id, &f, &resolver), 1);
    EXPECT_EQ(f, flags[id]) << names[id];
    EXPECT_EQ(resolver, nullptr);
    EXPECT_EQ(Url_SetSchemeData(&registry_, id, nullptr), 0);
  }
  EXPECT_EQ(Lookup("HTTPS:"), SCHEME_HTTPS);
  // Names are matched together with their colon, so "http" is unknown, while letter case does not
  // matter.
  EXPECT_EQ(Lookup("http"), -1);
  EXPECT_EQ(Lookup(""), -1);
  EXPECT_EQ(Lookup("mailto:"), -1);

  EXPECT_EQ(Url_RegisterScheme(&registry_, "mailto:", 0), 7);
  EXPECT_EQ(Url_RegisterScheme(&registry_, "tel:", 0), 8);
  EXPECT_EQ(Lookup("Mailto:"), 7);
  EXPECT_EQ(Lookup("TEL:"), 8);
  EXPECT_NE(Url_FindSchemeEntry(&registry_, 8), 0u);
  EXPECT_EQ(Url_FindSchemeEntry(&registry_, 9), 0u);

  // The 99 shows that a failed lookup still writes the flags, setting them to 0.
  uint32_t f = 99;
  UrlResolverFn resolver = nullptr;
  EXPECT_EQ(Url_GetSchemeInfo(&registry_, 9, &f, &resolver), 0);
  EXPECT_EQ(f, 0u);
  UrlResolverFn own = [](StrAtom, const char*, int32_t, StrAtom*) -> int32_t { return 0; };
  EXPECT_EQ(Url_SetSchemeData(&registry_, 8, own), 1);
  EXPECT_EQ(Url_SetSchemeData(&registry_, 9, own), 0);
  EXPECT_EQ(Url_GetSchemeInfo(&registry_, 8, &f, &resolver), 1);
  EXPECT_EQ(resolver, own);

  // A registered name comes before the built-in one: it gets a new id.
  EXPECT_EQ(Url_RegisterScheme(&registry_, "HTTP:", URL_SCHEME_VERBATIM), 9);
  EXPECT_EQ(Lookup("http:"), 9);
  EXPECT_EQ(Url_GetSchemeInfo(&registry_, 9, &f, nullptr), 1);
  EXPECT_EQ(f, URL_SCHEME_VERBATIM);
  // The built-in lookup looks past registrations: "http:" keeps its own id here while Lookup now
  // gives 9, and "tel:" is not found.
  EXPECT_EQ(Url_LookupBuiltinScheme("http:", 5)->id, SCHEME_HTTP);
  EXPECT_EQ(Url_LookupBuiltinScheme("tel:", 4), nullptr);
}

// A null slot reads as "(none)" and an empty text as "", so a row can tell a field that was not
// filled from one that is present but empty.
std::string Field(const MailtoRecord& r, int32_t field) {
  return r.fields[field] ? static_cast<const char*>(*r.fields[field]) : "(none)";
}

// Repeated to and cc values are joined with a comma, while a repeated subject or body keeps the
// first: "body=1&body=2" gives "1". The address before the "?" counts as the first to value, so
// "mailto:ann?To=bob" gives "ann,bob".
TEST(Mailto, Fields) {
  struct Row {
    const char* url;
    uint32_t flags;
    int decode;
    int result;
    const char* to;
    const char* cc;
    const char* subject;
    const char* body;
  };
  const Row rows[] = {
      {"mailto:ann,bob?cc=cy&subject=Hi%20there&body=1&body=2&to=dee", MAILTO_SHELL_FLAGS, 1, 1,
       "ann,bob", "cy", "Hi there", "1"},
      {"mailto:ann?To=bob&keywords=k", MAILTO_SHELL_FLAGS, 1, 1, "ann,bob", "", "", ""},
      {"MAILTO:x%41y", MAILTO_SHELL_FLAGS, 1, 1, "xAy", "", "", ""},
      {"MAILTO:x%41y", MAILTO_SHELL_FLAGS, 0, 1, "x%41y", "", "", ""},
      {"ann", MAILTO_SHELL_FLAGS, 1, 0, "(none)", "(none)", "(none)", "(none)"},
      {"  mailto:a?cc=b&cc=c&subject=s&subject=t  ", MAILTO_SHELL_FLAGS, 1, 1, "a", "b,c", "s", ""},
      {"mailto:a?subject=s", MAILTO_SHELL_FLAGS | MAILTO_IGNORE_QUERY, 1, 1, "a", "", "", ""},
      {"a?subject=s", 0xFF, 1, 1, "a", "", "s", ""},
      {"mailto:a?subject=s", 0x10001, 1, 1, "a", "(none)", "(none)", "(none)"},
      {"mailto:?to=a&&x=1&to=b&body=%0D%0A", MAILTO_SHELL_FLAGS, 1, 1, "a,b", "", "", "\r\n"},
  };
  for (const Row& row : rows) {
    // Each row starts from a new record, so the row that fails to parse shows null slots rather
    // than an earlier row's texts.
    MailtoRecord r;
    Url_InitMailto(&r, row.flags);
    EXPECT_EQ(
        Url_ParseMailto(&r, row.url, static_cast<int32_t>(std::string(row.url).size()), row.decode),
        row.result)
        << row.url;
    EXPECT_EQ(Field(r, MAILTO_TO), row.to) << row.url;
    EXPECT_EQ(Field(r, MAILTO_CC), row.cc) << row.url;
    EXPECT_EQ(Field(r, MAILTO_SUBJECT), row.subject) << row.url;
    EXPECT_EQ(Field(r, MAILTO_BODY), row.body) << row.url;
    Url_FreeMailto(&r);
  }
}

TEST(Mailto, SeparatorAndReparse) {
  MailtoRecord r;
  Url_InitMailto(&r, MAILTO_SHELL_FLAGS);
  ASSERT_EQ(Url_SetMailtoSeparator(&r, "; ", 2), 1);
  ASSERT_EQ(Url_ParseMailto(&r, "mailto:a?to=b&bcc=c&bcc=d", 25, 1), 1);
  EXPECT_EQ(Field(r, MAILTO_TO), "a; b");
  EXPECT_EQ(Field(r, MAILTO_BCC), "c; d");
  // A second parse replaces the first one's texts.
  ASSERT_EQ(Url_ParseMailto(&r, "mailto:z", 8, 1), 1);
  EXPECT_EQ(Field(r, MAILTO_TO), "z");
  EXPECT_EQ(Field(r, MAILTO_BCC), "");
  // A missing prefix leaves the record as it was.
  EXPECT_EQ(Url_ParseMailto(&r, "z", 1, 1), 0);
  EXPECT_EQ(Field(r, MAILTO_TO), "z");
  // Null with length 0 removes the separator. Url_ClearMailto then drops the texts but leaves the
  // record itself to Url_FreeMailto.
  ASSERT_EQ(Url_SetMailtoSeparator(&r, nullptr, 0), 1);
  EXPECT_EQ(r.separator, nullptr);
  Url_ClearMailto(&r);
  EXPECT_EQ(r.fields[MAILTO_TO], nullptr);
  Url_FreeMailto(&r);
}

}  // namespace
