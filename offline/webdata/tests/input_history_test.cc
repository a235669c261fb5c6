// Recording a submitted form: which controls are remembered, how user
// names and passwords pair, and what is kept without the user's consent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/forms/tests/form_fixture.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/tests/fixture.h"

namespace {

using wdtest::Str;
using Strings = std::vector<std::string>;

// Runs the recording against two stores: the inherited store_ holds the page's forms and web_
// receives the recorded entries. Record builds and submits a form, and Entries turns the result
// into short strings to compare.
class RecordingTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ASSERT_EQ(Store_InitWebData(&web_), 1);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, the web-data store before the form fixture.
    Store_TermWebData(&web_);
    FormFixture::TearDown();
  }
  // A control as the user left it: typed text replaces the default.
  struct Field {
    int32_t kind;
    const char* name;
    const char* default_text;
    const char* typed;  // null: left as it was
    bool disabled = false;
  };
  int Record(const std::vector<Field>& fields, int save_passwords) {
    const CellRef form = Form();
    for (const Field& f : fields) {
      const CellRef c = Control(f.kind, f.name, f.default_text, form, true);
      if (f.typed)
        Form_SetText(&store_, c, f.typed, int32_t(strlen(f.typed)),
                     FORM_SET_CURRENT | FORM_SET_PUSH);
      // Disabled only after the text was set, so the control does hold a typed text and is skipped
      // for its flag alone.
      if (f.disabled) Form_Control(&store_, c)->flags |= FORM_CTRL_DISABLED;
    }
    // The page URL is fixed, so repeated calls record under the same page.
    wdtest::Atom url("http://h/login.html");
    return Store_RecordForm(&web_, url.atom, &store_, form, save_passwords);
  }
  // Each entry from the most recent: "value" or "value>password" for a pair.
  Strings Entries() {
    Strings out;
    // The pair shows on the user name's entry and the star on the password's: {"pw*", "ann>pw"}
    // means that pw is a password, is the most recent entry and belongs to ann.
    for (const WebDataEntry* e = web_.most_recent; e; e = e->older) {
      std::string s = Str(e->value);
      if (e->password) s += ">" + Str(e->password->value);
      if (e->flags & WDF_PASSWORD) s += "*";
      out.push_back(s);
    }
    return out;
  }
  WebDataStore web_;
};

TEST_F(RecordingTest, WhatIsRecordedAndHowItPairs) {
  // The expected entries are listed from the most recent, so the last recorded control stands
  // first unless pairing moved a password to the front.
  struct Case {
    const char* what;
    std::vector<Field> fields;
    int save;
    Strings entries;
  } cases[] = {
      {"untouched default, unnamed, hidden, submit and disabled are skipped",
       {{FORM_KIND_TEXT, "who", "x", nullptr},
        {FORM_KIND_TEXT, nullptr, nullptr, "anon"},
        {FORM_KIND_HIDDEN, "token", "t1", nullptr},
        {FORM_KIND_SUBMIT, "go", "Send", nullptr},
        {FORM_KIND_TEXT, "off", nullptr, "typed", true}},
       1,
       {}},
      {"a hidden or submit control is never recorded, even with a changed text",
       {{FORM_KIND_HIDDEN, "token", "t1", "t2"}, {FORM_KIND_SUBMIT, "go", "Send", "Go"}},
       1,
       {}},
      {"a typed default is not recorded, another text is",
       {{FORM_KIND_TEXT, "who", "x", "x"}, {FORM_KIND_TEXT, "city", "x", "Oslo"}},
       1,
       {"Oslo"}},
      {"text then password pairs, the password more recent",
       {{FORM_KIND_TEXT, "user", nullptr, "ann"}, {FORM_KIND_PASSWORD, "pass", nullptr, "pw"}},
       1,
       {"pw*", "ann>pw"}},
      {"password then text pairs too, the password moved to the front",
       {{FORM_KIND_PASSWORD, "pass", nullptr, "pw"}, {FORM_KIND_TEXT, "user", nullptr, "ann"}},
       1,
       {"pw*", "ann>pw"}},
      {"a second text after a pair starts a new user name",
       {{FORM_KIND_TEXT, "user", nullptr, "ann"},
        {FORM_KIND_PASSWORD, "pass", nullptr, "pw"},
        {FORM_KIND_TEXT, "note", nullptr, "hello"}},
       1,
       {"hello", "pw*", "ann>pw"}},
      {"the last text before the password is its user name",
       {{FORM_KIND_TEXT, "first", nullptr, "a"},
        {FORM_KIND_TEXT, "user", nullptr, "ann"},
        {FORM_KIND_PASSWORD, "pass", nullptr, "pw"}},
       1,
       {"pw*", "ann>pw", "a"}},
      {"without consent no password is recorded or paired",
       {{FORM_KIND_TEXT, "user", nullptr, "ann"}, {FORM_KIND_PASSWORD, "pass", nullptr, "pw"}},
       0,
       {"ann"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a newly opened page and an empty web-data store; entries left by an earlier
    // case would otherwise show up in the comparison.
    Close();
    Open(CS_UTF8);
    Store_TermWebData(&web_);
    ASSERT_EQ(Store_InitWebData(&web_), 1);
    // The result is 1 even where no entry is expected, because a skipped control is not a failure.
    EXPECT_EQ(Record(c.fields, c.save), 1);
    EXPECT_EQ(Entries(), c.entries);
  }
}

// Records the same URL, names and texts twice. The second round must find the existing entries
// again, keep their order and pairing, and leave the count at 2 instead of 4.
TEST_F(RecordingTest, RecordingTheSameLogInAgainKeepsOnePair) {
  const std::vector<Field> login = {{FORM_KIND_TEXT, "user", nullptr, "ann"},
                                    {FORM_KIND_PASSWORD, "pass", nullptr, "pw"}};
  ASSERT_EQ(Record(login, 1), 1);
  ASSERT_EQ(Record(login, 1), 1);
  EXPECT_EQ(Entries(), (Strings{"pw*", "ann>pw"}));
  EXPECT_EQ(web_.count, 2);
}

}  // namespace
