// The settings record: defaults, validation, the applied copy and the order
// and content of the pushes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "engine/viewport.h"
#include "net/load_jobs.h"

namespace {

// A recording HTTP side: each push is one line.
std::vector<std::string>& Calls() {
  // The log is built at first use and shared by all tests in the process, so SetUp and Apply both
  // clear it before anything is compared.
  static std::vector<std::string> calls;
  return calls;
}
void Record(const std::string& line) {
  Calls().push_back(line);
}
// Signed and unsigned arguments both widen to intptr_t. Where that type has 64 bits, an address
// such as 3232236030 keeps its positive value, which the DNS lines rely on.
std::string N(intptr_t v) {
  return std::to_string(v);
}

// The entries are filled by position, so they must follow the member order of HttpSettingsHooks.
// Many share one signature, so swapping two of them would still compile and only show up as a
// wrong label in the log.
const HttpSettingsHooks kRecordingHttp = {
    nullptr,
    [](void*, int32_t v) { Record("dns port " + N(v)); },
    [](void*, int32_t v) { Record("dns attempts " + N(v)); },
    [](void*, int32_t v) { Record("dns timeout " + N(v)); },
    [](void*, uint32_t a, uint32_t b) { Record("dns servers " + N(a) + " " + N(b)); },
    [](void*, StrAtom host, int32_t port, int32_t port2, StrBuf exceptions) {
      // The exceptions value is a handle that is dereferenced once to reach the characters. A null
      // handle prints as "-", which keeps a missing list distinct from a list that is present. The
      // host goes through Str_AtomText without a null check.
      Record(std::string("proxy ") + Str_AtomText(host) + " " + N(port) + " " + N(port2) + " " +
             (exceptions ? static_cast<const char*>(*exceptions) : "-"));
    },
    [](void*, int32_t index, int32_t v) { Record("library " + N(index) + " " + N(v)); },
    [](void*, uint32_t bit, int on) { Record("library bit " + N(bit) + " " + N(on)); },
    [](void*, int32_t index, int32_t v) { Record("handler " + N(index) + " " + N(v)); },
    [](void*, uint32_t bit, int on) { Record("handler bit " + N(bit) + " " + N(on)); },
    [](void*, int32_t v) { Record("protocol " + N(v)); },
    [](void*, int32_t v) { Record("max cookies " + N(v)); },
    [](void*, int32_t a, int32_t b, int32_t c) {
      Record("cookie limits " + N(a) + " " + N(b) + " " + N(c));
    },
    [](void*, const int32_t l[6]) {
      Record("cache limits " + N(l[0]) + " " + N(l[1]) + " " + N(l[2]) + " " + N(l[3]) + " " +
             N(l[4]) + " " + N(l[5]));
    },
    [](void*, int32_t scheme) { Record("bind scheme " + N(scheme)); },
    [](void*, int32_t scheme) { Record("unbind scheme " + N(scheme)); },
    [](void*, uint32_t v) { Record("ssl versions " + N(v)); },
    [](void*, StrAtom agent) { Record(std::string("user agent ") + Str_AtomText(agent)); },
};

class Settings : public testing::Test {
 protected:
  // The library has to be up before the instance, and TearDown undoes both in reverse. The applied
  // defaults are already in the engine when a test body starts, while the log is still empty.
  void SetUp() override {
    Eng_InitLibrary();
    Calls().clear();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    // The recording side joins after the defaults: as far as it knows,
    // nothing is bound yet.
    engine_.http = &kRecordingHttp;
    // Clearing the flag makes the next apply with the file scheme enabled push a bind. PushOrder
    // and the first step of FileSchemeBindsOnce both expect that push.
    engine_.file_scheme_bound = 0;
    Eng_InitSettings(&record_, 0);
  }
  // The record goes first, as it may still hold texts or atoms that a test set without applying
  // them.
  void TearDown() override {
    Eng_FreeSettings(&record_);
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
  }
  // Tests fill record_, call this, then read Calls() and engine_. Clearing the log first leaves
  // only the pushes of this apply in it. Renewing the record afterwards drops its changed marks,
  // so the next call carries just what the test sets in between. The applied copy in engine_ is
  // not reset and builds up from call to call. Anything a test needs from record_ has to be read
  // before the call.
  void Apply() {
    Calls().clear();
    Eng_ApplySettings(&engine_, &record_, 0);
    Eng_FreeSettings(&record_);
    Eng_InitSettings(&record_, 0);
  }
  EngineInstance engine_;
  EngineSettings record_;
};

TEST_F(Settings, AppliedCopyEqualsTheDefaults) {
  for (int32_t i = 0; i < ENG_SETTING_COUNT; ++i) {
    // A setting without a default must read 0 in the applied copy. For a text such as the proxy
    // exceptions that means no buffer at all, which is why PushOrder shows "-" there.
    const EngSettingInfo& info = kEngSettingInfo[i];
    EXPECT_EQ(engine_.applied[i], info.has_default ? info.default_value : 0) << i;
  }
  // The value is the sum of bits 2 and 4. SslVersionsAreSettableWithSsl2 shows 2 alone giving
  // SSL_OPT_SSL3 and 4 alone giving SSL_OPT_TLS1, so the default enables both in the SSL context.
  EXPECT_EQ(engine_.applied[ENG_SET_SSL_VERSIONS], 6);
  EXPECT_EQ(Ssl_TestContextFlags(&engine_.ssl, SSL_OPT_VERSIONS), SSL_OPT_SSL3 | SSL_OPT_TLS1);
  // These fields lie outside the applied array, so they show that the defaults were also carried
  // on into the engine's other state and not merely stored.
  EXPECT_EQ(engine_.cache_mode, 1024);
  EXPECT_EQ(engine_.loader_word_88, 30);
  EXPECT_EQ(engine_.instance_word_59, -1);
  EXPECT_EQ(engine_.instance_word_58, 1);
  EXPECT_EQ(engine_.script_charset, 1);
  EXPECT_EQ(engine_.derived.flags & ENG_DERIVED_BIT_1, ENG_DERIVED_BIT_1);
  EXPECT_EQ(engine_.third_options & ENG_THIRD_COOKIE_PROMPT, ENG_THIRD_COOKIE_PROMPT);
  EXPECT_EQ(engine_.second_options, 0u);  // cookies on, Referer sent
  // The focus moves in document order until the host says otherwise, and
  // tab indexes are ignored.
  EXPECT_EQ(engine_.applied[ENG_SET_FOCUS_BITS], 1);
  EXPECT_EQ(engine_.applied[ENG_SET_IMAGE_MAP_FOCUS], 0);
}

TEST_F(Settings, NothingChangedPushesNothing) {
  intptr_t before[ENG_SETTING_COUNT];
  // The whole array is kept as raw words, so the comparison at the end also demands that text and
  // atom settings keep the same handles, not just equal contents.
  std::memcpy(before, engine_.applied, sizeof before);
  Eng_InitSettings(&record_, 0);
  // Writing to the values array directly bypasses Eng_SetSettingInt, so the changed mark stays
  // clear and the 99 has to be ignored.
  record_.values[ENG_SET_DNS_PORT] = 99;  // set but not marked changed
  Apply();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(std::memcmp(before, engine_.applied, sizeof before), 0);
}

// The defaults, applied with the HTTP side present: every push of a built
// component, in order.
TEST_F(Settings, PushOrder) {
  // The engine already holds these same defaults, so the pushes follow the changed marks and not a
  // difference in value. Some settings share one push: the two servers, the proxy's host, ports
  // and exceptions, and the three cookie limits. Comparing whole vectors makes an extra, missing
  // or moved push fail. The cache limit and user agent hooks must stay silent here.
  Eng_SetDefaultSettings(&record_);
  Apply();
  // clang-format off
  const std::vector<std::string> expected = {
      "dns port 53",
      "dns attempts 2",
      "dns timeout 5000",
      "dns servers 0 0",
      "library 22 10",
      "library bit 1 0",
      "proxy  8080 8080 -",
      "library bit 4 0",
      "library 53 80",
      "library 56 443",
      "library 50 20000",
      "library 54 20000",
      "library 55 20000",
      "handler 51 -1",
      "handler 52 -1",
      "handler bit 1 0",
      "protocol 0",
      "max cookies -1",
      "handler 91 4",
      "library 90 -1",
      "library 89 -1",
      "cookie limits 1000 10 4096",
      "library bit 16 1",
      "library bit 8 1",
      "library bit 32 1",
      "bind scheme 2",
      "handler 15 -1",
      "ssl versions 6",
  };
  // clang-format on
  EXPECT_EQ(Calls(), expected);
}

TEST_F(Settings, InvalidValuesAreIgnored) {
  // A case with taken set expects the new value in the applied copy; otherwise the value from
  // before the apply has to remain.
  struct Case {
    int32_t index;
    int32_t value;
    bool taken;
  };
  // The cases probe both sides of each limit. The text and third scales refuse 0, and the image
  // scale takes 1 but not -5. The slice, builder and SMIL words refuse -1, and 0 is good for the
  // background slice and the builder word. ENG_SET_HANDLER_WORD_91 refuses 0 and 5 and takes 1.
  const Case cases[] = {
      {ENG_SET_TEXT_SCALE, 0, false},       {ENG_SET_TEXT_SCALE, 300, true},
      {ENG_SET_IMAGE_SCALE, -5, false},     {ENG_SET_IMAGE_SCALE, 1, true},
      {ENG_SET_THIRD_SCALE, 0, false},      {ENG_SET_LAYOUT_SLICE_FORE, -1, false},
      {ENG_SET_LAYOUT_SLICE_BACK, 0, true}, {ENG_SET_HANDLER_WORD_91, 5, false},
      {ENG_SET_HANDLER_WORD_91, 0, false},  {ENG_SET_HANDLER_WORD_91, 1, true},
      {ENG_SET_BUILDER_WORD_20, -1, false}, {ENG_SET_BUILDER_WORD_20, 0, true},
      {ENG_SET_SMIL_WORD_111, -1, false},   {ENG_SET_SMIL_WORD_111, 40, true},
  };
  for (const Case& c : cases) {
    // The old value is read anew for each case because the applied copy carries over. For
    // ENG_SET_HANDLER_WORD_91 the default 4 survives both 5 and 0, and then 1 replaces it.
    const intptr_t before = engine_.applied[c.index];
    Eng_SetSettingInt(&record_, c.index, c.value);
    Apply();
    EXPECT_EQ(engine_.applied[c.index], c.taken ? c.value : before) << c.index << " " << c.value;
  }
}

TEST_F(Settings, ProxyIsSentWholeWhenOnePartChanges) {
  // The ports are not set here, so the 8080 pair in the expected line has to come from the applied
  // copy. Two changed parts still give one push.
  ASSERT_EQ(Eng_SetSettingAtom(&record_, ENG_SET_PROXY_HOST, "proxy.example"), 1);
  ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_PROXY_EXCEPTIONS, "*.local"), 1);
  Apply();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"proxy proxy.example 8080 8080 *.local"}));
  // Apply has emptied the record, so only the port is marked now. The host and the exceptions in
  // the next line are read back from the applied copy.
  Eng_SetSettingInt(&record_, ENG_SET_PROXY_PORT, 3128);
  Apply();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"proxy proxy.example 3128 8080 *.local"}));
  // A changed text of 0 leaves the applied one in place but still pushes.
  record_.changed[ENG_SET_PROXY_EXCEPTIONS] = 1;
  // The expected line equals the previous one, but Apply clears the log first, so it can only come
  // from a new push.
  Apply();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"proxy proxy.example 3128 8080 *.local"}));
}

// The setting is negative: 0 binds the scheme and 1 unbinds it. A push happens only when the bound
// state flips, unlike the plain settings, which push whenever they are marked changed.
TEST_F(Settings, FileSchemeBindsOnce) {
  const struct {
    int32_t value;
    std::vector<std::string> calls;
  } steps[] = {
      {0, {"bind scheme 2"}},  // the HTTP side joined after the defaults
      {0, {}},
      {1, {"unbind scheme 2"}},
      {1, {}},
      {0, {"bind scheme 2"}},
      {0, {}},
  };
  // Each step starts from the bound state the previous one left, so the steps depend on their
  // order. The repeated values must leave the log empty.
  for (const auto& step : steps) {
    Eng_SetSettingInt(&record_, ENG_SET_FILE_SCHEME_OFF, step.value);
    Apply();
    EXPECT_EQ(Calls(), step.calls) << step.value;
  }
}

TEST_F(Settings, EngineWordsFollowTheirValues) {
  struct Case {
    int32_t index;
    int32_t value;
    // The pointers lead into this fixture's engine_, so the table has to be built anew inside the
    // test body and cannot be static.
    uint32_t* word;
    uint32_t bit;
    bool set;
  };
  // Cookies and Referer work in reverse, as a value of 0 sets the "off" bit, and each of them has
  // to reach two words, the engine's second options and the loader's request bits. Pairs such as
  // ENG_SET_COOKIES 0 and then 1 check that the bit is also cleared again. For the protocol
  // options 1 sets the prompt bit and 2 clears it, so the value is not treated as a plain on or
  // off switch.
  const Case cases[] = {
      {ENG_SET_COOKIES, 0, &engine_.second_options, ENG_SECOND_COOKIES_OFF, true},
      {ENG_SET_COOKIES, 1, &engine_.second_options, ENG_SECOND_COOKIES_OFF, false},
      {ENG_SET_SEND_REFERER, 0, &engine_.second_options, ENG_SECOND_REFERER_OFF, true},
      {ENG_SET_COOKIES, 0, &engine_.loader_context.request_bits, LOAD_REQUEST_NO_COOKIE, true},
      {ENG_SET_COOKIES, 1, &engine_.loader_context.request_bits, LOAD_REQUEST_NO_COOKIE, false},
      {ENG_SET_SEND_REFERER, 0, &engine_.loader_context.request_bits, LOAD_REQUEST_NO_REFERER,
       true},
      {ENG_SET_SEND_REFERER, 1, &engine_.loader_context.request_bits, LOAD_REQUEST_NO_REFERER,
       false},
      {ENG_SET_FIRST_OPTION_1, 1, &engine_.first_options, ENG_FIRST_OPTION_1, true},
      {ENG_SET_FIRST_OPTION_2, 1, &engine_.first_options, ENG_FIRST_OPTION_2, true},
      {ENG_SET_THIRD_OPTION_1, 1, &engine_.third_options, ENG_THIRD_OPTION_1, true},
      {ENG_SET_PROTOCOL_OPTIONS, 1, &engine_.third_options, ENG_THIRD_COOKIE_PROMPT, true},
      {ENG_SET_PROTOCOL_OPTIONS, 2, &engine_.third_options, ENG_THIRD_COOKIE_PROMPT, false},
      {ENG_SET_DERIVED_BIT_1, 0, &engine_.derived.flags, ENG_DERIVED_BIT_1, false},
      {ENG_SET_SSL_FLAG_1, 1, &engine_.ssl_flags, ENG_SSL_FLAG_1, true},
  };
  for (const Case& c : cases) {
    Eng_SetSettingInt(&record_, c.index, c.value);
    Apply();
    // The masked word is reduced to a bool before the comparison, since the bit may sit at any
    // position.
    EXPECT_EQ((*c.word & c.bit) != 0, c.set) << c.index << " " << c.value;
  }
  // The two URL settings reach the scheme registry's options.
  for (int32_t value : {1, 0}) {
    Eng_SetSettingInt(&record_, ENG_SET_FIRST_OPTION_1, value);
    Eng_SetSettingInt(&record_, ENG_SET_FIRST_OPTION_2, value);
    Apply();
    // The whole options word is compared, so no other URL option may be set. Both settings change
    // together, which means this checks the pair and not which setting yields which bit.
    EXPECT_EQ(engine_.schemes.options, value ? uint32_t{URL_OPT_UTF8 | URL_OPT_IDN} : 0u);
  }
  // The first test found script_charset at 1, so reading 3 proves that this apply wrote it.
  Eng_SetSettingInt(&record_, ENG_SET_SCRIPT_GROUP, 3);
  Apply();
  EXPECT_EQ(engine_.script_charset, 3);
  // The base language is the group that detects undeclared documents.
  EXPECT_EQ(engine_.document_resolver.default_group, 3);
}

// The slice budgets every render tree reads: a negative value leaves its
// budget as it was, 0 is kept.
TEST_F(Settings, LayoutSliceBudgetsFollowTheirValues) {
  // Traced through: the first case gives 250 and 40. In the second, 0 is taken for the foreground
  // and -5 leaves 40 in the background. In the third, -1 leaves that 0 and 1000 is taken. The
  // first case sets both budgets, so the starting values do not matter.
  struct Case {
    int32_t fore, back, want_fore, want_back;
  } cases[] = {{250, 40, 250, 40}, {0, -5, 0, 40}, {-1, 1000, 0, 1000}, {100, 100, 100, 100}};
  for (const Case& c : cases) {
    Eng_SetSettingInt(&record_, ENG_SET_LAYOUT_SLICE_FORE, c.fore);
    Eng_SetSettingInt(&record_, ENG_SET_LAYOUT_SLICE_BACK, c.back);
    Apply();
    EXPECT_EQ(Page_LayoutSettings()->sliceBudgets[0], c.want_fore) << c.fore;
    EXPECT_EQ(Page_LayoutSettings()->sliceBudgets[1], c.want_back) << c.back;
  }
}

// The four ring widths every page draws its focus rings with: each
// setting moves its own ring, and the defaults give 1 each.
TEST_F(Settings, FocusRingWidthsFollowTheirValues) {
  for (int32_t w : engine_.pages.ring_widths) EXPECT_EQ(w, 1);
  struct Case {
    int32_t index, value, ring;
  } cases[] = {{ENG_SET_LAYOUT_WORD_45, 3, 0},
               {ENG_SET_LAYOUT_WORD_46, 4, 1},
               {ENG_SET_LAYOUT_WORD_47, 5, 2},
               {ENG_SET_LAYOUT_WORD_48, 6, 3},
               {ENG_SET_LAYOUT_WORD_45, 0, 0}};
  // The last case brings ring 0 from 3 down to 0, so 0 counts as a valid width and is not ignored.
  for (const Case& c : cases) {
    Eng_SetSettingInt(&record_, c.index, c.value);
    Apply();
    EXPECT_EQ(engine_.pages.ring_widths[c.ring], c.value) << c.index;
  }
  // Rings 1 and 3 were set several applies ago, so this shows that a later apply for another ring
  // does not write them again.
  EXPECT_EQ(engine_.pages.ring_widths[1], 4);  // the others kept theirs
  EXPECT_EQ(engine_.pages.ring_widths[3], 6);
}

// The page behaviour word: each setting moves its own bits and the last
// one applied wins; 110 replaces the low four bits, the hover bit among them.
TEST_F(Settings, BehaviourWordTakesItsBitsInApplyOrder) {
  // The word starts at 0 although applying 0 to ENG_SET_LAYOUT_FLAG_1_OFF sets the hover bit, so
  // that bit appears only once the setting is applied.
  EXPECT_EQ(engine_.derived.behaviour, 0u);
  // The expected word includes whatever the earlier steps left. The value 5 shows that
  // ENG_SET_LAYOUT_FLAG_16 acts on any nonzero value and does not copy bits. From 0x12 only the
  // low four bits count, which is 2: the hover bit goes, BEHAVIOUR_POINTER_OFF comes, and the bits
  // 16 and 32 stay. The last step applies a setting that must not touch the word.
  struct Step {
    int32_t index, value;
    uint32_t word;
  } steps[] = {
      {ENG_SET_LAYOUT_FLAG_1_OFF, 0, BEHAVIOUR_HOVER},
      {ENG_SET_LAYOUT_FLAG_16, 5, BEHAVIOUR_HOVER | BEHAVIOUR_BIT_16},
      {ENG_SET_LAYOUT_FLAG_32, 1, BEHAVIOUR_HOVER | BEHAVIOUR_BIT_16 | BEHAVIOUR_BIT_32},
      {ENG_SET_LAYOUT_FLAG_LOW, 0x12, BEHAVIOUR_POINTER_OFF | BEHAVIOUR_BIT_16 | BEHAVIOUR_BIT_32},
      {ENG_SET_LAYOUT_FLAG_1_OFF, 0,
       BEHAVIOUR_HOVER | BEHAVIOUR_POINTER_OFF | BEHAVIOUR_BIT_16 | BEHAVIOUR_BIT_32},
      {ENG_SET_LAYOUT_FLAG_16, 0, BEHAVIOUR_HOVER | BEHAVIOUR_POINTER_OFF | BEHAVIOUR_BIT_32},
      {ENG_SET_LAYOUT_FLAG_1_OFF, 1, BEHAVIOUR_POINTER_OFF | BEHAVIOUR_BIT_32},
      {ENG_SET_REMEMBER_FORM_VALUES, 0, BEHAVIOUR_POINTER_OFF | BEHAVIOUR_BIT_32}};
  for (const Step& s : steps) {
    Eng_SetSettingInt(&record_, s.index, s.value);
    Apply();
    EXPECT_EQ(engine_.derived.behaviour, s.word) << s.index << " = " << s.value;
  }
}

// The TAB width of the document trees: a power of two is taken, anything
// else leaves the width in force.
TEST_F(Settings, TabWidthTakesPowersOfTwo) {
  EXPECT_EQ(engine_.dom_settings.tabWidth, 8);  // the default
  // A refused value expects the width of the case before it, so 3, 0 and -8 all stay at 1. 1 << 20
  // is a power of two as well but leaves 16 in force, so the size of the value counts too.
  struct Case {
    int32_t value, want;
  } cases[] = {{4, 4}, {1, 1}, {3, 1}, {0, 1}, {-8, 1}, {16, 16}, {1 << 20, 16}};
  for (const Case& c : cases) {
    Eng_SetSettingInt(&record_, ENG_SET_DOCUMENT_WORD, c.value);
    Apply();
    EXPECT_EQ(engine_.dom_settings.tabWidth, c.want) << c.value;
  }
}

TEST_F(Settings, SslVersionsAreSettableWithSsl2) {
  const struct {
    int32_t value;
    uint32_t flags;
  } cases[] = {{7, 7}, {4, SSL_OPT_TLS1}, {2, SSL_OPT_SSL3}, {0x0F, 7}, {6, 6}};
  // The value is cut down to the known version bits before it is stored in the context and pushed.
  // 0x0F is 15, its bit 8 is dropped, and both the context and the logged line show 7.
  for (const auto& c : cases) {
    Eng_SetSettingInt(&record_, ENG_SET_SSL_VERSIONS, c.value);
    Apply();
    EXPECT_EQ(Ssl_TestContextFlags(&engine_.ssl, SSL_OPT_VERSIONS), c.flags) << c.value;
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ssl versions " + N(c.flags)}));
  }
}

TEST_F(Settings, DnsServersParsedOrNone) {
  const struct {
    const char* primary;
    const char* secondary;
    const char* call;
  } cases[] = {
      {"10.0.0.1", "192.168.1.254", "dns servers 167772161 3232236030"},
      {"10.0.0", "", "dns servers 0 3232236030"},  // the secondary keeps its text
      {"1.2.3.256", "8.8.8.8", "dns servers 0 134744072"},
      {" 1.2.3.4", "1.2.3.4x", "dns servers 0 0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_DNS_PRIMARY, c.primary), 1);
    // Skipping the call leaves the secondary unmarked, so its applied text from the previous case
    // goes out again beside the changed primary.
    if (*c.secondary) {
      ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_DNS_SECONDARY, c.secondary), 1);
    }
    Apply();
    EXPECT_EQ(Calls(), (std::vector<std::string>{c.call})) << c.primary;
  }
}

TEST_F(Settings, TextsAndAtomsAreOwnedCopies) {
  ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_USER_AGENT, "Larkspan/1"), 1);
  ASSERT_EQ(Eng_SetSettingAtom(&record_, ENG_SET_SCRIPT_ATOM, "js"), 1);
  // The handle has to be noted before Apply, which frees the record's copy and starts a new
  // record.
  const intptr_t mine = record_.values[ENG_SET_USER_AGENT];
  Apply();  // frees the record's own copies
  // The HTTP side sends it as its User-Agent line.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"user agent Larkspan/1"}));
  const auto agent = reinterpret_cast<StrBuf>(engine_.applied[ENG_SET_USER_AGENT]);
  ASSERT_NE(agent, nullptr);
  // The applied copy is made while the record's own buffer still exists, so a different handle
  // proves that the text was copied and not handed over.
  EXPECT_NE(reinterpret_cast<intptr_t>(agent), mine);
  EXPECT_STREQ(static_cast<const char*>(*agent), "Larkspan/1");
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(engine_.applied[ENG_SET_SCRIPT_ATOM])), "js");
  // A second value replaces and frees the first.
  ASSERT_EQ(Eng_SetSettingText(&record_, ENG_SET_USER_AGENT, "Larkspan/2"), 1);
  Apply();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"user agent Larkspan/2"}));
  // The applied slot is read again because the replacement may live in another buffer, so the
  // earlier agent handle must not be used any more.
  EXPECT_STREQ(
      static_cast<const char*>(*reinterpret_cast<StrBuf>(engine_.applied[ENG_SET_USER_AGENT])),
      "Larkspan/2");
  // Wrong types are refused.
  EXPECT_EQ(Eng_SetSettingText(&record_, ENG_SET_DNS_PORT, "x"), 0);
  EXPECT_EQ(Eng_SetSettingAtom(&record_, ENG_SET_USER_AGENT, "x"), 0);
}

// This setter writes to the engine at once, without the record or Apply. The values 4 and -1 lie
// outside the accepted range on either side, and the 2 set first must survive both.
TEST_F(Settings, LayoutModeOutOfRangeIsIgnored) {
  Eng_SetDefaultLayoutMode(&engine_, 2);
  Eng_SetDefaultLayoutMode(&engine_, 4);
  Eng_SetDefaultLayoutMode(&engine_, -1);
  EXPECT_EQ(engine_.default_layout_mode, 2);
}

}  // namespace
