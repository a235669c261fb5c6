/*
 * Runs the URL scheme policy and the server certificate prompt through tables of cases. The policy
 * tests fill a ShellSchemeQuery, pass it to Shell_CheckUrlScheme with the callbacks of a Recorder,
 * and then compare the result (1 to load, 0 not to) with what the Recorder logged. A new Recorder
 * for each query keeps one case's questions and mails out of the next. The certificate tests first
 * check the prompt text by itself, then show real prompts through the headless driver, whose
 * answers must be queued before the call that uses them.
 */
#include "shell/url_policy.h"

#include <gtest/gtest.h>

#include "shell/main_frame.h"
#include "shell/tests/fixture.h"

namespace {

// Scripted answers and a log of what was asked and handed off.
struct Recorder {
  // Returned for each question asked; 1 agrees, so a test that sets nothing consents.
  int answer = 1;
  std::vector<std::u16string> asked;  // caption "|" text
  std::vector<ShellMailFields> mails;
  // The callbacks get this object back through the void pointer, so the Recorder has to outlive
  // the returned actions.
  ShellSchemeActions Actions() {
    return {this,
            [](void* c, const std::u16string& text, const char16_t* caption) {
              auto* r = static_cast<Recorder*>(c);
              r->asked.push_back(std::u16string(caption) + u"|" + text);
              return r->answer;
            },
            [](void* c, const ShellMailFields& fields) {
              static_cast<Recorder*>(c)->mails.push_back(fields);
            }};
  }
};

// The whole name before the colon has to match, in either case: "httpx:" and "htt:" are both
// kOther, and so is an address without a colon.
TEST(UrlPolicy, Schemes) {
  const struct {
    const char* url;
    ShellScheme scheme;
  } cases[] = {
      {"mailto:a@x", ShellScheme::kMailto}, {"MailTo:a@x", ShellScheme::kMailto},
      {"tel:+1555", ShellScheme::kTel},     {"HTTPS://a/", ShellScheme::kHttps},
      {"http://a/", ShellScheme::kHttp},    {"file:///a", ShellScheme::kFile},
      {"javascript:x()", ShellScheme::kJavascript}, {"pict:top.html", ShellScheme::kPict},
      {"ftp://a/", ShellScheme::kOther},    {"data:text/html,x", ShellScheme::kOther},
      {"www.example.com", ShellScheme::kOther}, {"", ShellScheme::kOther},
      {"httpx://a/", ShellScheme::kOther},  {"htt:", ShellScheme::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(Shell_UrlScheme(c.url), c.scheme) << c.url;
}

TEST(UrlPolicy, LoadsWithoutQuestions) {
  const struct {
    const char* url;
    const char* page;
    int result;
  } cases[] = {
      {"ftp://host/file", "http://a/", 0},
      {"data:text/html,<b>x</b>", "http://a/", 0},
      {"tel:+15550100", "http://a/", 0},
      {"example.com/page", "", 0},
      {"javascript:void(0)", "http://a/", 1},
      {"pict:top.html", "http://a/", 1},
      {"http://a/next", "http://a/", 1},
      {"https://a/next", "https://a/", 1},
      // file: from the user's own input and from local pages only.
      {"file:///Windows/x.htm", "", 1},
      {"file:///Windows/x.htm", "file:///My Documents/a.htm", 1},
      {"FILE:///Windows/x.htm", "pict:top.html", 1},
      {"file:///Windows/x.htm", "http://a/", 0},
      {"file:///Windows/x.htm", "HTTPS://a/", 0},
      {"file:///Windows/x.htm", "data:text/html,x", 0},
  };
  for (const auto& c : cases) {
    Recorder r;
    ShellSchemeQuery q{c.url, c.page, c.page[0] == 'h' && c.page[4] == 's', 1, 1, 1, 0};
    EXPECT_EQ(Shell_CheckUrlScheme(q, r.Actions()), c.result) << c.url << " from " << c.page;
    EXPECT_TRUE(r.asked.empty()) << c.url;
    EXPECT_TRUE(r.mails.empty()) << c.url;
  }
}

TEST(UrlPolicy, SecuredPageQuestions) {
  // A question comes up only when the load goes from unsecured to secured or back, a window shows
  // the frame and the preference is on; the answer is then the result. A load started by script
  // changes just the caption.
  const struct {
    const char* url;
    int page_secure, has_window, confirm, script, answer;
    int result;
    const char16_t* asked;  // null: no question
  } cases[] = {
      {"https://a/", 0, 1, 1, 0, 1, 1,
       u"Browser Warning|Are you sure you want to\nopen a secured page?"},
      {"https://a/", 0, 1, 1, 0, 0, 0,
       u"Browser Warning|Are you sure you want to\nopen a secured page?"},
      {"https://a/", 0, 1, 1, 1, 1, 1,
       u"JavaScript Warning|Are you sure you want to\nopen a secured page?"},
      {"http://a/", 1, 1, 1, 0, 0, 0,
       u"Browser Warning|Are you sure you want to\nclose a secured page?"},
      {"http://a/", 1, 1, 1, 0, 1, 1,
       u"Browser Warning|Are you sure you want to\nclose a secured page?"},
      {"https://a/", 0, 1, 0, 0, 0, 1, nullptr},  // preference off
      {"https://a/", 0, 0, 1, 0, 0, 1, nullptr},  // no window shows the frame
      {"https://a/", 1, 1, 1, 0, 0, 1, nullptr},  // secured to secured
      {"http://a/", 0, 1, 1, 0, 0, 1, nullptr},   // unsecured to unsecured
  };
  for (const auto& c : cases) {
    Recorder r;
    // The rows without a question answer 0 yet expect 1, so a policy that asked and obeyed the
    // answer would fail on the result too.
    r.answer = c.answer;
    ShellSchemeQuery q{c.url, "", c.page_secure, c.has_window, c.confirm, 1, c.script};
    EXPECT_EQ(Shell_CheckUrlScheme(q, r.Actions()), c.result) << c.url;
    if (c.asked) {
      // Has to stop the test when nothing was asked, because the next line reads the first entry.
      ASSERT_EQ(r.asked.size(), 1u) << c.url;
      EXPECT_EQ(r.asked[0], c.asked);
    } else {
      EXPECT_TRUE(r.asked.empty()) << c.url;
    }
  }
}

TEST(UrlPolicy, MailtoIsHandedOffNeverLoaded) {
  Recorder r;
  ShellSchemeQuery q{"mailto:ann@x.example,bob@y.example?subject=Hi%20there&cc=c@x,d@x&body=b",
                     "http://a/", 0, 1, 1, 1, 0};
  // The result is 0 even though the mail was handed off: 0 means only that the frame has nothing
  // to load.
  EXPECT_EQ(Shell_CheckUrlScheme(q, r.Actions()), 0);
  ASSERT_EQ(r.mails.size(), 1u);
  // The comma between recipients becomes a semicolon, while the cc field below keeps its comma.
  EXPECT_EQ(r.mails[0].to, u"ann@x.example;bob@y.example");
  EXPECT_EQ(r.mails[0].cc, u"c@x,d@x");  // only the addresses change separator
  EXPECT_EQ(r.mails[0].bcc, u"");
  EXPECT_EQ(r.mails[0].subject, u"Hi there");
  EXPECT_EQ(r.mails[0].body, u"b");
  EXPECT_TRUE(r.asked.empty());

  // With the preference off nothing happens at all.
  Recorder off;
  // The same query runs again with only this preference changed, and a second Recorder keeps the
  // first mail out of the count.
  q.use_mailto = 0;
  EXPECT_EQ(Shell_CheckUrlScheme(q, off.Actions()), 0);
  EXPECT_TRUE(off.mails.empty());
}

TEST(ServerCertificates, EveryProblemIsNamed) {
  // The heading depends on the bits: 0, 0x2, 0x2 with 0x4, and 0x800 alone give "Server
  // certificate not valid.", the other rows "Certificate not valid.". Bit 0x800 alone adds no line
  // of its own, but together with 0x4 it adds "(Other problems)".
  const struct {
    uint32_t problems;
    const char16_t* text;
  } cases[] = {
      {0x2, u"Server certificate not valid.\n(CN does not match the host name)\n\nContinue? \n"},
      {0x2 | 0x4,
       u"Server certificate not valid.\n(CN does not match the host name)\n"
       u"(This certificate has expired)\n\nContinue? \n"},
      {0x1 | 0x4,
       u"Certificate not valid.\n(The issuer root certificate is not registered in the "
       u"certificate database)\n(This certificate has expired)\n\nContinue? \n"},
      // Two bits with one text name it once.
      {0x200 | 0x10000000,
       u"Certificate not valid.\n(The root certificate is not valid in the certificate "
       u"database)\n\nContinue? \n"},
      {0x80000,
       u"Certificate not valid.\n(The Critical Extension is\nnot supported)\n\nContinue? \n"},
      {0x100,
       u"Certificate not valid.\n(Cannot find CRL to check for\nbeing revoked)\n\nContinue? \n"},
      {0x400, u"Certificate not valid.\n(The server key is too short)\n\nContinue? \n"},
      {0, u"Server certificate not valid.\n\nContinue? \n"},
      {0x800, u"Server certificate not valid.\n\nContinue? \n"},
      {0x4 | 0x800,
       u"Certificate not valid.\n(This certificate has expired)\n(Other problems)\n\nContinue? \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shell_ServerCertPromptText(c.problems), c.text) << std::hex << c.problems;
}

// The prompts here really go through the driver, so these tests need the shell fixture, unlike the
// text cases above.
class CertPromptTest : public ShellTest {};

TEST_F(CertPromptTest, DefaultIsNoAndNothingIsCut) {
  // Every bit but the highest, to get a text longer than kShellMessageBoxChars.
  const uint32_t all = 0x7FFFFFFF;
  // Unanswered: the default button, No.
  EXPECT_EQ(Shell_AskServerCertificate(nullptr, 0x2 | 0x4), 0);
  // Queued only after the first prompt, which therefore fell to its default button. The next two
  // calls take the answers in order: Yes returns 1, No returns 0.
  Drv_AnswerPrompts({IDYES, IDNO});
  EXPECT_EQ(Shell_AskServerCertificate(nullptr, all), 1);
  EXPECT_EQ(Shell_AskServerCertificate(nullptr, 0x1), 0);
  const auto& prompts = Drv_Prompts();
  ASSERT_EQ(prompts.size(), 3u);
  for (const DrvPrompt& p : prompts) {
    EXPECT_EQ(p.caption, kShellCertCaption);
    EXPECT_EQ(p.type, uint32_t(MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2));
  }
  EXPECT_EQ(prompts[0].answer, IDNO);
  EXPECT_EQ(prompts[1].text, Shell_ServerCertPromptText(all));
  // Without this the comparison above would prove little: the text has to be over the limit for a
  // cut to be possible.
  EXPECT_GT(prompts[1].text.size(), size_t(kShellMessageBoxChars));
  EXPECT_NE(prompts[1].text.find(u"(The certificate chain is not valid)"), std::u16string::npos);
}

}  // namespace
