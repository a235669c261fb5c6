// Refresh values as the page takes them: the delay, the address resolved
// against the document's base, the document's own address when there is
// none (or none that resolves), a refresh at once, and values that are
// ignored.
#include <gtest/gtest.h>

#include <string>

#include "engine/page.h"
#include "html/html_layout.h"
#include "html/meta_refresh.h"
#include "net/url.h"

namespace {

class MetaRefresh : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    base_ = Str_AtomFromCStr("http://host/dir/page.html");
    state_.page.schemes = &schemes_;
    state_.page.base_url = base_;
    state_.page.charset = 0;
    page_.refresh_delay = -1;
  }
  void TearDown() override {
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
    if (page_.refresh_url) Str_AtomRelease(page_.refresh_url);
    page_.refresh_url = nullptr;
    page_.refresh_delay = -1;
    page_.flags = 0;
    ASSERT_EQ(Html_ApplyRefresh(&state_, &page_, c.content, int32_t(strlen(c.content))), 1);
    EXPECT_EQ(page_.refresh_delay, c.delay);
    EXPECT_EQ(Url(), c.url);
    EXPECT_EQ((page_.flags & PAGE_REFRESH_KIND) != 0, c.at_once);
  }
}

// A refresh that replaces another releases the old address.
TEST_F(MetaRefresh, ASecondSetReplacesTheAddress) {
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

}  // namespace
