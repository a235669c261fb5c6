/*
 * Pins down the exact text shown when a page fails to load. The table-driven tests feed error
 * codes or subtypes to the text functions and compare whole strings, so a changed space or newline
 * fails them. The last test passes such texts to the routine that shows the message, with a
 * fixture that supplies the busy flag and counts stop calls. Prompts are read back from the test
 * driver's record instead of a screen.
 */
#include "shell/error_texts.h"

#include <gtest/gtest.h>

#include "shell/tests/fixture.h"

namespace {

struct LoadCase {
  int32_t code;
  const char16_t* text;
};

// Each expected text is a heading line, an optional detail and a "Type:" line. With no detail the
// blank line remains, as for -191: "Cannot load page. \n\nType:SSL handshake".
TEST(ErrorTexts, LoadErrorCodes) {
  const LoadCase cases[] = {
      {-197,
       u"Cannot load page. \nCheck that you are properly connected to the network.\n"
       u"\nType:DNS host is not found"},
      {-191, u"Cannot load page. \n\nType:SSL handshake"},
      {-1, u"Cannot load page. \n\nType:Generic"},
      {-6, u"Cannot load page. \n\nType:No memory"},
      {-193,
       u"Cannot load page. \nCheck that you are properly connected to the network.\n"
       u"\nType:TCP write"},
      {-199, u"Cannot load page. \n\nType:DNS no server is specified"},
      {-200,
       u"Cannot load page. \nCheck that you are properly connected to the network.\n"
       u"\nType:DNS invalid value is specified"},
      {-299, u"Cannot load page. \n\nType:file open error"},
      {-300, u"Cannot load page. \n\nType:file open error"},
      {-600, u"Cannot load page. \n\nType:content is too big"},
      // Gaps in the table and positive codes.
      {-178, u"Cannot load page. \n\nType:unknown"},
      {-181, u"Cannot load page. \n\nType:unknown"},
      {-2, u"Cannot load page. \n\nType:unknown"},
      {-5, u"Cannot load page. \n\nType:unknown"},
      {0, u"Cannot load page. \n\nType:unknown"},
      {404, u"Cannot load page. \n\nType:unknown"},
      {INT32_MIN, u"Cannot load page. \n\nType:unknown"},
  };
  for (const LoadCase& c : cases) EXPECT_EQ(Shell_LoadErrorText(c.code), c.text) << c.code;
}

// The flag starts at -1 and is 1 after the first loop, so both loops pass only if the function
// writes it, including the 0. The codes next to the range, -192 and -199, are excluded, yet -200
// does carry the network detail in the table above, so the set is not one contiguous range.
TEST(ErrorTexts, NetworkDetailOnlyForConnectionFailures) {
  int network = -1;
  for (int32_t code = -193; code >= -198; --code) {
    Shell_LoadErrorType(code, &network);
    EXPECT_EQ(network, 1) << code;
  }
  for (int32_t code : {-1, -6, -192, -199, -299, -601, 5}) {
    Shell_LoadErrorType(code, &network);
    EXPECT_EQ(network, 0) << code;
  }
  // The output pointer is optional; a caller that wants just the type text passes null.
  EXPECT_EQ(std::u16string(Shell_LoadErrorType(-187, nullptr)), u"HTTP response timeout");
}

// A null and an empty URL both print as <NO URL>, while a null message leaves its field empty. The
// UTF-8 input comes out as UTF-16: the bytes C3 A9 become U+00E9. Line and column are printed
// unchecked, even -1.
TEST(ErrorTexts, XmlDetail) {
  EXPECT_EQ(Shell_XmlErrorDetail("mismatched tag", nullptr, 3, 14),
            u"Error = mismatched tag\nURL = <NO URL>\nLine = 3, Column = 14");
  EXPECT_EQ(Shell_XmlErrorDetail("bad", "", 0, 0),
            u"Error = bad\nURL = <NO URL>\nLine = 0, Column = 0");
  EXPECT_EQ(Shell_XmlErrorDetail("\xC3\xA9t\xC3\xA9", "http://a/x.xml", -1, 7),
            u"Error = \u00e9t\u00e9\nURL = http://a/x.xml\nLine = -1, Column = 7");
  EXPECT_EQ(Shell_XmlErrorDetail(nullptr, "http://a/", 1, 1),
            u"Error = \nURL = http://a/\nLine = 1, Column = 1");
  // The detail has no trailing newline; the formatter adds the one before "Type:".
  EXPECT_EQ(Shell_FormatErrorText(Shell_XmlErrorDetail("x", nullptr, 1, 2), kShellXmlErrorType),
            u"Cannot load page. \nError = x\nURL = <NO URL>\nLine = 1, Column = 2\n"
            u"Type:XML SAX Error");
}

// The two tables number their subtypes independently: 4 is an infinite loop for WML but a size
// limit for input. Unlisted input subtypes keep their number in the text, while WML ones share a
// fixed text.
TEST(ErrorTexts, WmlAndInputTypes) {
  const struct {
    intptr_t subtype;
    const char16_t* wml;
    const char16_t* input;
  } cases[] = {
      {0, u"WML Unknown", u"error 0"},
      {2, u"WML Access Denied", u"error 2"},
      {3, u"WML Invalid variable reference", u"error 3"},
      {4, u"WML Infinite loop", u"contents total is too big"},
      {5, u"WML Unknown", u"bad url"},
      {6, u"WML Unknown", u"bad mimetype"},
      {7, u"WML Unknown", u"HTTPS/HTTP inclusion in HTTP/HTTPS document"},
      {8, u"WML Unknown", u"Input history sizeover"},
      {9, u"WML Unknown", u"There's empty input, input required"},
      {10, u"WML Unknown", u"error 10"},
      {-3, u"WML Unknown", u"error -3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(Shell_WmlErrorType(c.subtype)), c.wml) << c.subtype;
    EXPECT_EQ(Shell_InputErrorType(c.subtype), c.input) << c.subtype;
  }
}

// One message per busy period, after every window stopped.
class LoadFailureTest : public ShellTest {
 protected:
  // The lambda captures nothing, so the counter reaches it through the context pointer. Every call
  // returns a new struct pointing at the same two fields, which is how the flag survives between
  // failures.
  ShellErrorDisplay Display() {
    return {&error_shown_, [](void* c) { ++*static_cast<int*>(c); }, &stops_, nullptr};
  }
  int32_t error_shown_ = 0;
  int stops_ = 0;
};

TEST_F(LoadFailureTest, FirstFailureOfABusyPeriodOnly) {
  EXPECT_EQ(Shell_ShowLoadFailure(Display(), kShellNetworkDetail, u"DNS host is not found"), 1);
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(error_shown_, 1);
  // A second frame's failure in the same period: nothing.
  EXPECT_EQ(Shell_ShowLoadFailure(Display(), u"", u"SSL handshake"), 0);
  EXPECT_EQ(stops_, 1);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].text, Shell_LoadErrorText(-197));
  EXPECT_EQ(Drv_Prompts()[0].caption, u"Browser Warning");
  EXPECT_EQ(Drv_Prompts()[0].type, uint32_t(MB_OK | MB_ICONEXCLAMATION));
  // A new busy period shows again.
  error_shown_ = 0;
  // Stops and prompts accumulate over the test, so both now stand at 2.
  EXPECT_EQ(Shell_ShowLoadFailure(Display(), u"", Shell_InputErrorType(3)), 1);
  EXPECT_EQ(stops_, 2);
  ASSERT_EQ(Drv_Prompts().size(), 2u);
  EXPECT_EQ(Drv_Prompts()[1].text, u"Cannot load page. \n\nType:error 3");
}

}  // namespace
