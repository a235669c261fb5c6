// The location bar's scheme rule as the main frame installs it.
#include <gtest/gtest.h>

#include "shell/main_frame.h"

namespace {

TEST(LocationBar, KnownSchemesWithoutAnEngine) {
  struct Case {
    const char16_t* text;
    int known;
  } cases[] = {
      {u"about:blank", 1}, {u"http:x", 1},           {u"JavaScript:void(0)", 1},
      {u"data:,a", 1},     {u"localhost:8080/x", 0}, {u"abc", 0},
      {u":x", 0},          {u"mailto:a@b", 0},       {u"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shell_HasKnownScheme(c.text), c.known) << Dev_Utf16ToUtf8(c.text);
}

TEST(LocationBar, NothingOpensWithoutABrowserWindow) {
  EXPECT_EQ(Shell_OpenUrl(u"http://a/"), 0);
}

}  // namespace
