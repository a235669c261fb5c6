#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/wml/wml_vars.h"
#include "html/wml/wml_vocab.h"
#include "base/cs_names.h"

namespace {

std::string Text(StrBuf buf) {
  std::string out(static_cast<const char*>(Mem_LockBuffer(buf)), size_t(Str_BufLength(buf)));
  Mem_UnlockBuffer(buf);
  Mem_FreeBuffer(buf);
  return out;
}

struct Vars : ::testing::Test {
  WmlContext* context = Wml_NewContext(nullptr);
  ~Vars() override { Wml_FreeContext(context); }
  void Set(const std::string& name, const std::string& value, int pending = 0) {
    ASSERT_EQ(Wml_SetVar(context, name.data(), int32_t(name.size()), value.data(),
                         int32_t(value.size()), pending),
              1);
  }
  std::string Get(const std::string& name) {
    return Text(Wml_GetVar(context, name.data(), int32_t(name.size())));
  }
  // The substituted text, or "MALFORMED".
  std::string Substitute(const std::string& text, int32_t conversion = WML_CONV_NONE) {
    std::vector<WmlVarRef> refs;
    if (Wml_ParseVarRefs(text.data(), int32_t(text.size()), &refs, conversion) < 0)
      return "MALFORMED";
    return Text(Wml_SubstituteText(context, text.data(), int32_t(text.size()), refs));
  }
};

TEST_F(Vars, References) {
  Set("x", "a b/%41");
  struct Case {
    const char* text;
    const char* out;
  } const kCases[] = {
      {"$$", "$"},
      {"$$(x)", "$(x)"},
      {"[$x]", "[a b/%41]"},
      {"$(x)", "a b/%41"},
      {"$(x:ESC)", "a%20b%2F%2541"},
      {"$(x:e)", "a%20b%2F%2541"},
      {"$(x:escape)", "a%20b%2F%2541"},
      {"$(x:EsCaPe)", "a%20b%2F%2541"},
      {"$(x:noesc)", "a b/%41"},
      {"$(x:unesc)", "a b/A"},
      {"$x:u", "a b/A"},
      {"$x:q", "a b/%41:q"},
      {"$(x:)", "a b/%41"},
      {"$(x:foo)", "MALFORMED"},
      {"$1", "MALFORMED"},
      {"$ ", "MALFORMED"},
      {"end $", "MALFORMED"},
      {"$(1)", "MALFORMED"},
      {"$(x", "MALFORMED"},
      {"$unset.", "."},
      {"no refs", "no refs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string out = Substitute(c.text);
    // Escape output case may differ by the encoder; compare case-insensitively.
    EXPECT_TRUE(strcasecmp(out.c_str(), c.out) == 0) << out;
  }
}

TEST_F(Vars, DefaultConversionByAttribute) {
  Set("q", "a b");
  EXPECT_EQ(Wml_DefaultConversion(WML_ATTR_HREF), WML_CONV_ESCAPE);
  EXPECT_EQ(Wml_DefaultConversion(WML_ATTR_ONTIMER), WML_CONV_ESCAPE);
  EXPECT_EQ(Wml_DefaultConversion(WML_ATTR_TITLE), WML_CONV_NONE);
  EXPECT_EQ(Wml_DefaultConversion(-1), WML_CONV_NONE);
  EXPECT_EQ(Substitute("/s?$q", Wml_DefaultConversion(WML_ATTR_HREF)), "/s?a%20b");
  EXPECT_EQ(Substitute("T $q", Wml_DefaultConversion(WML_ATTR_TITLE)), "T a b");
  // Substitution starts from the text as written: a later value shows.
  Set("q", "c");
  EXPECT_EQ(Substitute("T $q"), "T c");
}

TEST_F(Vars, PendingAndContexts) {
  Set("a", "1");
  Set("a", "2", 1);
  Set("a", "3", 1);  // the later assignment wins
  EXPECT_EQ(Get("a"), "1");  // pending until the next card
  ASSERT_EQ(Wml_ApplyPending(context), 1);
  EXPECT_EQ(Get("a"), "3");
  EXPECT_TRUE(context->pending.vars.empty());
  Set("b", "x", 1);
  Wml_ClearPending(context);
  ASSERT_EQ(Wml_ApplyPending(context), 1);
  EXPECT_EQ(Get("b"), "");
  // A history link keeps the table it was entered with.
  WmlHistoryLink first{nullptr};
  Wml_SettleHistoryLink(&first, context, 0);
  ASSERT_EQ(Wml_NewVarContext(context), 1);  // a new context empties
  EXPECT_EQ(Get("a"), "");
  Set("a", "new");
  WmlHistoryLink second{nullptr};
  Wml_SettleHistoryLink(&second, context, 1);
  Wml_SettleHistoryLink(&first, context, 0);  // back to the first document
  EXPECT_EQ(Get("a"), "3");
  Wml_SettleHistoryLink(&second, context, 0);
  EXPECT_EQ(Get("a"), "new");
  Wml_ReleaseHistoryLink(&first);
  Wml_ReleaseHistoryLink(&second);
  Wml_ResetContext(context);
  EXPECT_EQ(Get("a"), "new");  // a reset keeps the variables
}

// The kind each document is reached by when tasks start navigations: one
// action may start several (a pick, then a link), each reaching a document
// in turn; all of them are reached by their tasks, and what comes after
// the last is a document reached anew.
TEST_F(Vars, EveryNavigationATaskStartedIsReachedByItsTask) {
  struct Step {
    char what;        // 't' a task starts, 'd' a document is reached, 'r' a reset
    const char* url;  // the task's target, or the document's URL
    int32_t kind;     // the task's kind, or the kind the document is reached by
    int32_t trigger;  // the task's trigger, or the trigger the document gets
  };
  const char* const a1 = "http://a.test/d.wml#one";
  const char* const a2 = "http://a.test/d.wml#two";
  const struct {
    const char* what;
    std::vector<Step> steps;
  } kCases[] = {
      {"one go", {{'t', a1, WML_NAV_GO, 1}, {'d', a1, WML_NAV_GO, 1}, {'d', a2, WML_NAV_NONE, 0}}},
      {"two cards of one deck in turn",
       {{'t', a1, WML_NAV_GO, 5},
        {'t', a2, WML_NAV_GO, 1},
        {'d', a1, WML_NAV_GO, 1},
        {'d', a2, WML_NAV_GO, 1},
        {'d', a1, WML_NAV_NONE, 0}}},
      {"the first navigation overtaken by the second",
       {{'t', a1, WML_NAV_GO, 5},
        {'t', a2, WML_NAV_GO, 1},
        {'d', a2, WML_NAV_GO, 1},
        {'d', a1, WML_NAV_NONE, 0}}},
      {"the last target never reached",
       {{'t', a1, WML_NAV_GO, 5},
        {'t', a2, WML_NAV_GO, 1},
        {'d', "http://b.test/", WML_NAV_GO, 1},
        {'d', "http://c.test/", WML_NAV_GO, 1},
        {'d', a1, WML_NAV_NONE, 0}}},
      {"a prev",
       {{'t', nullptr, WML_NAV_PREV, 6}, {'d', a1, WML_NAV_PREV, 6}, {'d', a1, WML_NAV_NONE, 0}}},
      {"a load of another type in between",
       {{'t', a1, WML_NAV_GO, 5},
        {'t', a2, WML_NAV_GO, 1},
        {'r', nullptr, 0, 0},
        {'d', a1, WML_NAV_NONE, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Wml_ResetContext(context);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(n++);
      const int32_t length = step.url != nullptr ? int32_t(std::string(step.url).size()) : 0;
      if (step.what == 't') {
        Wml_TaskNavigationStarted(context, step.kind, step.trigger, step.url, length);
      } else if (step.what == 'r') {
        Wml_ResetContext(context);
      } else {
        int32_t trigger = -1;
        EXPECT_EQ(Wml_TakeNavigation(context, step.url, length, &trigger), step.kind);
        EXPECT_EQ(trigger, step.trigger);
      }
    }
  }
}

TEST_F(Vars, PasswordValuesStayWithTheirOrigin) {
  Wml_EnterDeckOrigin(context, "http://a.test", 13);
  ASSERT_EQ(Wml_SetOriginVar(context, "pw", 2, "secret", 6), 1);
  Set("user", "u");
  Wml_EnterDeckOrigin(context, "http://a.test", 13);
  EXPECT_EQ(Get("pw"), "secret");
  Wml_EnterDeckOrigin(context, "http://b.test", 13);
  EXPECT_EQ(Get("pw"), "");
  EXPECT_EQ(Get("user"), "u");
}

TEST(WmlConvert, TextBetweenCharsets) {
  const char utf8[] = "caf\xC3\xA9";
  EXPECT_EQ(Text(Wml_ConvertText(utf8, 5, CS_UTF8, CS_ISO_8859_1)), "caf\xE9");
  EXPECT_EQ(Text(Wml_ConvertText(utf8, 5, -1, CS_ISO_8859_1)), utf8);  // unknown: as it is
  EXPECT_EQ(Text(Wml_ConvertText(utf8, 5, CS_UTF8, CS_UTF8)), utf8);
}

}  // namespace
