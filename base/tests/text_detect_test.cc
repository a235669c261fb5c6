// The detector multiplexer and the web-address and telephone detectors, run
// through a pump over whole and cut input.
#include "base/text_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/tests/cs_test_util.h"
#include "base/tests/pump_test_util.h"
#include "base/text_scan.h"

namespace {

// Runs the filter class over the text, fed in pieces of `step` bytes (0:
// whole), and answers the tokens.
std::vector<std::pair<int32_t, std::string>> Detect(const FilterClass* cls, const std::string& text,
                                                    int32_t charset = CS_UTF8, size_t step = 0) {
  return pumptest::PumpTokens(cls, text, charset, step);
}

using Tokens = std::vector<std::pair<int32_t, std::string>>;

// Comparing the joined tokens with the input shows that no byte was lost, doubled or moved,
// wherever the tokens were split.
std::string Joined(const Tokens& tokens) {
  std::string all;
  for (auto& t : tokens) all += t.second;
  return all;
}

class Detectors : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Strm_InitKeyValueFilter(&mux_), 1);
    Strm_InitUrlDetector(&url_);
    Strm_InitPhoneDetector(&phone_);
  }
  void TearDown() override { Strm_TermKeyValueFilter(&mux_); }

  // The multiplexer keeps pointers to the registered detectors, not copies, so changing a
  // detector's fields after it is registered still takes effect.
  KeyValueFilterClass mux_;
  UrlDetectorClass url_;
  PhoneDetectorClass phone_;
};

TEST_F(Detectors, NoRegistrationsGivePlainText) {
  Tokens tokens = Detect(&mux_.base, "see http://a.example/ d");
  // Plain text carries the id 0, so the tests register their detectors under other ids.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].first, 0);
  EXPECT_EQ(tokens[0].second, "see http://a.example/ d");
}

TEST_F(Detectors, RegisteringAnIdAgainReplacesIt) {
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 7, &phone_.base, 1), 1);
  // The second call under id 7 overwrites both the detector and the priority in place, so the
  // count stays at 1.
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 7, &url_.base, 3), 1);
  EXPECT_EQ(mux_.registration_count, 1);
  EXPECT_EQ(mux_.registrations[0].detector, &url_.base);
  EXPECT_EQ(mux_.registrations[0].priority, 3);
}

TEST_F(Detectors, WebAddressBetweenPlainText) {
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 1, &url_.base, 1), 1);
  const std::string text = "see http://a.example/x d";
  const Tokens expected = {{0, "see "}, {1, "http://a.example/x"}, {0, " d"}};
  // The address fills bytes 4 to 21. Pieces of 7 cut it at 7, 14 and 21, and pieces of 1 cut it at
  // every byte, so a match has to be carried over from one piece to the next.
  for (size_t step : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
    Tokens tokens = Detect(&mux_.base, text, CS_UTF8, step);
    EXPECT_EQ(Joined(tokens), text) << step;
    if (step == 0) {
      EXPECT_EQ(tokens, expected);
    }
    // Cut input may split plain text differently, never a match.
    int matches = 0;
    for (auto& t : tokens)
      if (t.first == 1) {
        EXPECT_EQ(t.second, "http://a.example/x") << step;
        ++matches;
      }
    EXPECT_EQ(matches, 1) << step;
  }
  // An "h" with fewer than 8 bytes to the end never starts an address.
  EXPECT_EQ(Detect(&mux_.base, "x http:/"), (Tokens{{0, "x http:/"}}));
  // The address is 19 bytes long, over the lowered limit, and comes out as plain text instead of
  // being cut to fit.
  url_.max_length = 5;
  EXPECT_EQ(Detect(&mux_.base, "http://long.example"), (Tokens{{0, "http://long.example"}}));
}

TEST_F(Detectors, TelephoneNumbers) {
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 2, &phone_.base, 1), 1);
  struct Case {
    const char* text;
    const char* match;  // "" none
  };
  // Ten bare digits are a number and nine are not, but a leading scheme in either case lets "555"
  // through, and so does the star and hash form. Hyphens may stand between digits, while one at
  // the end stays outside the match.
  const Case cases[] = {
      {"call 0123456789 now", "0123456789"},
      {"call 012345678 now", ""},
      {"code *123# now", "*123#"},
      {"tel:+12345678901 ok", "tel:+12345678901"},
      {"TEL:555 ok", "TEL:555"},
      {"x 03-1234-5678 y", "03-1234-5678"},
      {"x 03-1234-5678- y", "03-1234-5678"},
      {"+44 (0)20 7946 0958", ""},  // too few digits in each piece
      {"+4420794609580", "+4420794609580"},
  };
  for (const Case& c : cases) {
    Tokens tokens = Detect(&mux_.base, c.text);
    EXPECT_EQ(Joined(tokens), c.text);
    // The string stays empty if no token has the detector's id, which is what the rows with ""
    // expect.
    std::string match;
    for (auto& t : tokens)
      if (t.first == 2) match = t.second;
    EXPECT_EQ(match, c.match) << c.text;
  }
  // Full-width digits in Shift_JIS text count by their narrow forms.
  std::string sjis = Hex("82 4F 82 50 82 51 82 52 82 53 82 54 82 55 82 56 82 57 82 58");
  // Ten digits of two bytes each come back as a single token, so the whole text is the match.
  Tokens tokens = Detect(&mux_.base, sjis, CS_SHIFT_JIS);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].first, 2);
  EXPECT_EQ(Strm_PhoneAddScheme(&phone_, "callto:"), 1);
  EXPECT_EQ(Strm_PhoneAddScheme(&phone_, "TEL:"), 1);  // already there
  // The two are the built-in "tel:" and the added "callto:". "TEL:" answered 1 as well but added
  // nothing, because schemes are compared without regard to case.
  EXPECT_EQ(phone_.scheme_count, 2);
  EXPECT_EQ(Strm_PhoneAddScheme(&phone_, ""), 0);
  EXPECT_EQ(Strm_PhoneAddScheme(&phone_, "a-scheme-far-too-long:"), 0);
}

TEST_F(Detectors, OverlapsKeepTheFirstOnEqualPriority) {
  // Two web-address detectors under different ids match the same bytes.
  UrlDetectorClass second;
  Strm_InitUrlDetector(&second);
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 1, &url_.base, 1), 1);
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 2, &second.base, 1), 1);
  EXPECT_EQ(Detect(&mux_.base, "http://a.example/"), (Tokens{{1, "http://a.example/"}}));
  // Registering id 2 again only raises its priority, and the higher number now beats the earlier
  // registration.
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 2, &second.base, 2), 1);
  EXPECT_EQ(Detect(&mux_.base, "http://a.example/"), (Tokens{{2, "http://a.example/"}}));
}

TEST_F(Detectors, BothDetectorsOverLongText) {
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 1, &url_.base, 1), 1);
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 2, &phone_.base, 1), 1);
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "word http://e.example/" + std::to_string(i) + " 0312345678 ";
  // One round of the text is 35 to 37 bytes long, so cuts every 61 bytes fall at shifting places,
  // inside addresses and numbers alike.
  for (size_t step : {size_t(0), size_t(61)}) {
    Tokens tokens = Detect(&mux_.base, text, CS_UTF8, step);
    EXPECT_EQ(Joined(tokens), text);
    int urls = 0, phones = 0;
    for (auto& t : tokens) {
      urls += t.first == 1;
      phones += t.first == 2;
    }
    EXPECT_EQ(urls, 200) << step;
    EXPECT_EQ(phones, 200) << step;
  }
}

// A fake of the resource-loading side's address-list scanner: addresses of
// letters, digits, ".", "-", "_" and one "@", separated by commas.
int ScanAddressList(TextScan* scan, int final_flag, int) {
  // The result is 0 when a list was split off, 1 when more input is needed and 2 when there is no
  // address at the start.
  const char* p = scan->rest;
  int32_t n = scan->rest_length, i = 0, last = 0;
  bool any = false;
  for (;;) {
    int32_t at = i;
    int ats = 0;
    while (i < n &&
           (Str_IsAlnum(uint8_t(p[i])) || p[i] == '.' || p[i] == '-' || p[i] == '_' || p[i] == '@'))
      ats += p[i++] == '@';
    // The run reaches the end of the input so far, and the next piece could lengthen it. The scan
    // is left untouched so that the caller can try again with more.
    if (i >= n && !final_flag) return 1;
    // A piece counts as an address only with exactly one "@"; an empty piece, as after a trailing
    // comma, ends the list as well.
    if (ats != 1 || i == at) break;
    any = true;
    // This marks the end of the last whole address, so what follows it is given back: "a@b,c"
    // yields the token "a@b" and the rest ",c".
    last = i;
    if (i < n && p[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  // With no address the token is the run that was looked at, such as "write", and the rest does
  // not move.
  if (!any) {
    scan->token = p;
    scan->token_length = i;
    return 2;
  }
  scan->token = p;
  scan->token_length = last;
  scan->rest = p + last;
  scan->rest_length = n - last;
  return 0;
}

TEST_F(Detectors, MailAddressesAndLinks) {
  MailDetectorClass mail;
  Strm_InitMailDetector(&mail);
  ASSERT_EQ(Strm_RegisterMatcher(&mux_, 3, &mail.base, 1), 1);
  // Without the address scanner only links made of parameters are found.
  EXPECT_EQ(Detect(&mux_.base, "write a@b.example now"), (Tokens{{0, "write a@b.example now"}}));
  EXPECT_EQ(Detect(&mux_.base, "mailto:?subject=hi there"),
            (Tokens{{3, "mailto:?subject=hi"}, {0, " there"}}));
  // The scanner is shared by the whole program and is cleared on the last line of this test. Only
  // EXPECT checks stand in between, since a failing ASSERT would return early and leave it set for
  // later tests.
  Strm_SetMailAddressScanner(ScanAddressList);
  struct Case {
    const char* text;
    const char* link;
  };
  // A link ends at the first space. With the flags at 0, a parameter that is not known drops out
  // together with its "?", so "?other=1" leaves just the address.
  const Case cases[] = {
      {"write a@b.example now", "a@b.example"},
      {"see mailto:a@b.example,c@d.example ok", "mailto:a@b.example,c@d.example"},
      {"mailto:a@b.example?subject=hello&body=x y", "mailto:a@b.example?subject=hello&body=x"},
      {"mailto:a@b.example?cc=c@d.example z", "mailto:a@b.example?cc=c@d.example"},
      {"mailto:a@b.example?other=1 z", "mailto:a@b.example"},
      {"no link: here", ""},
  };
  for (const Case& c : cases) {
    Tokens tokens = Detect(&mux_.base, c.text);
    EXPECT_EQ(Joined(tokens), c.text);
    std::string link;
    for (auto& t : tokens)
      if (t.first == 3) link = t.second;
    EXPECT_EQ(link, c.link) << c.text;
  }
  mail.flags = 1;  // unknown parameters accepted
  Tokens tokens = Detect(&mux_.base, "mailto:a@b.example?other=1 z");
  EXPECT_EQ(tokens[0].second, "mailto:a@b.example?other=1");
  Strm_SetMailAddressScanner(nullptr);
}

}  // namespace
