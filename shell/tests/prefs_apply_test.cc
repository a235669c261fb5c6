// Preferences into the engine: the settings record a loaded store fills,
// and what a real engine instance holds after applying it.
#include <cstring>
#include <memory>
#include <vector>

#include "base/strings.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "shell/browser_app.h"
#include "shell/preferences.h"
#include "shell/tests/fixture.h"

namespace {

// The profile section that the stored preferences below are written to; the tests put values there
// and Load reads them back into the store.
constexpr char16_t kPref[] = u"BrowserPref";

// Gives each test an application object with its own preferences store, but no running program:
// tests either write profile values and call Load, or change the loaded fields directly, then look
// at the filled record or at an engine instance.
class ApplyPreferences : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Eng_InitLibrary();
    app_ = std::make_unique<CBrowserApp>();
    // The name and the registry key are both set before a test writes or loads profile values, so
    // that writing and loading work under the same names.
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
  }
  void TearDown() override {
    // The reverse of SetUp: the application and its store go while the engine library is still up.
    app_.reset();
    Eng_TermLibrary();
    ShellTest::TearDown();
  }
  CPreferencesStore& Store() { return app_->m_prefs; }

  // The record the loaded store fills.
  void Fill(EngineSettings* s, bool offline = false) {
    // Starts the record afresh on each call, so marks from an earlier fill cannot satisfy a later
    // check. A test that fills the same record again first frees it with Eng_FreeSettings.
    Eng_InitSettings(s, 0);
    Store().FillSettings(s, offline);
  }
  // Also checks that the setting was marked as changed, so an expected 0 cannot pass merely
  // because the record started out as 0.
  static int32_t Int(const EngineSettings& s, int32_t index) {
    EXPECT_TRUE(s.changed[index]) << index;
    return int32_t(s.values[index]);
  }
  static std::string Text(const EngineSettings& s, int32_t index) {
    EXPECT_TRUE(s.changed[index]) << index;
    // The value slot carries a string handle, and one dereference gives its characters. A null
    // handle reads as "(none)", which keeps it apart from a present but empty text.
    auto buf = reinterpret_cast<StrBuf>(s.values[index]);
    return buf ? std::string(static_cast<const char*>(*buf)) : std::string("(none)");
  }
  static std::string Atom(const EngineSettings& s, int32_t index) {
    EXPECT_TRUE(s.changed[index]) << index;
    // Atoms are a different kind of handle from the buffers Text reads, so a setting must be read
    // with the helper that matches its kind.
    auto atom = reinterpret_cast<StrAtom>(s.values[index]);
    return atom ? std::string(Str_AtomText(atom)) : std::string("(none)");
  }

  std::unique_ptr<CBrowserApp> app_;
};

// Follows stored values through Load and into the record, including those that change on the way:
// 5000 visit entries come out as 999, and a cache size of 2048 as 2048 * 1024 = 2097152.
TEST_F(ApplyPreferences, StoredValuesReachTheirSettings) {
  struct Stored {
    const char16_t* name;
    int32_t value;
  } stored[] = {
      {u"SendReferer", 0},
      {u"UseHTTP11", 0},
      {u"UseHTTP11OverProxy", 1},
      {u"DaysToExpireVisits", 30},
      {u"VisitEntries", 5000},
      {u"SSLVersion", 7},
      {u"L2CacheTotalSize", 2048},
      {u"ScriptInhibitExecute", 1},
      {u"UseCSS", 0},
      {u"SavedArchLangset", 20},
      {u"CookieMode", 2},
      {u"UseProxy", 1},
      {u"UseNoProxyHosts", 0},
      {u"ProxyPort", 3128},
      {u"fKeyMode", 2},
  };
  // Everything is written before Load, as the store takes its fields from the profile there.
  for (const Stored& s : stored) app_->WriteProfileInt(kPref, s.name, s.value);
  app_->WriteProfileString(kPref, u"ProxyHost", u"proxy.example");
  app_->WriteProfileString(kPref, u"NoProxyHosts", u"a.example,b.example");
  app_->WriteProfileString(kPref, u"StartPageURL", u"http://h\u00e9.example/");
  Store().Load();
  Store().ApplyToEngine();  // no engine: only the running values are taken
  EngineSettings s;
  Fill(&s);
  // Settings without a row in the stored table, such as the two timeouts of 120000, show what the
  // store supplies when the test writes nothing for them.
  struct Case {
    int32_t index, expected;
  } cases[] = {
      {ENG_SET_SEND_REFERER, 0},
      {ENG_SET_HTTP_OPTION_4, 1},  // UseHTTP11OverProxy as stored (UseHTTP11 loads as 1)
      {ENG_SET_VISITED_EXPIRY_DAYS, 30},
      {ENG_SET_VISITED_LIMIT, 999},
      {ENG_SET_SSL_VERSIONS, 7},
      {ENG_SET_CACHE_LIMIT_5, 2048 * 1024},
      {ENG_SET_CACHE_LIMIT_2, 512 * 1024},
      {ENG_SET_CACHE_LIMIT_1, 200},
      {ENG_SET_CACHE_LIMIT_4, 400},
      {ENG_SET_SCRIPT_BITS, 0x200},
      {ENG_SET_STYLE_INHIBIT_BITS, 0x40 | 0x20 | 0x100 | 0x80},
      {ENG_SET_SCRIPT_GROUP, 1},  // 20 is outside 0-15
      {ENG_SET_PROTOCOL_OPTIONS, 2},
      {ENG_SET_HTTP_OPTION_1, 1},
      {ENG_SET_PROXY_PORT, 3128},
      {ENG_SET_PROXY_PORT_2, 3128},
      {ENG_SET_FOCUS_BITS, 2},
      {ENG_SET_VIEW_OPTION3_800, 1},
      {ENG_SET_HTTP_TIMEOUT_3, 120000},
      {ENG_SET_HTTP_TIMEOUT_2, 120000},
      {ENG_SET_HISTORY_LIMIT, 30},
      {ENG_SET_SCRIPT_MODULE_OPTION, 1},
      {ENG_SET_CACHE_MODE, 1024},
      {ENG_SET_VIEW_WORD_10, -1},
      {ENG_SET_LAYOUT_WORD_82, 0},
      {ENG_SET_INHERIT_MASK, 0},
      {ENG_SET_VIEW_OPTION2_80_OFF, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Int(s, c.index), c.expected) << c.index;
  EXPECT_EQ(Atom(s, ENG_SET_PROXY_HOST), "proxy.example");
  EXPECT_EQ(Text(s, ENG_SET_PROXY_EXCEPTIONS), "");  // hosts not in force
  // The stored text is UTF-16 and the atom holds UTF-8: the single unit 00E9 becomes the two bytes
  // C3 A9.
  EXPECT_EQ(Atom(s, ENG_SET_SCRIPT_ATOM), "http://h\xc3\xa9.example/");
  EXPECT_EQ(Text(s, ENG_SET_DNS_PRIMARY), "127.0.0.1");
  EXPECT_EQ(Text(s, ENG_SET_USER_AGENT), "Mozilla/4.08 (PDA; QZ33PPC3AR/1.0) Larkspan/3.3");
  EXPECT_EQ(Text(s, ENG_SET_NAVIGATOR_TEXT_1), "Mozilla");
  EXPECT_EQ(Text(s, ENG_SET_NAVIGATOR_TEXT_5), "Pocket PC");
  EXPECT_FALSE(s.changed[ENG_SET_DEFAULT_SHEET_TEXT]);  // no default style sheet file
  Eng_FreeSettings(&s);

  // HTTP/1.1 with the proxy's switch on; no proxy host means no proxy.
  Store().v.UseHTTP11 = 1;
  // UseProxy is still 1 from the load, yet the emptied host alone brings ENG_SET_HTTP_OPTION_1
  // down to 0 below. The fields are changed without another Load, so the fill must read their
  // present values.
  Store().v.ProxyHost.Empty();
  Store().v.UseNoProxyHosts = 1;
  Fill(&s);
  EXPECT_EQ(Int(s, ENG_SET_HTTP_OPTION_4), 1);
  EXPECT_EQ(Int(s, ENG_SET_HTTP_OPTION_1), 0);
  EXPECT_EQ(Text(s, ENG_SET_PROXY_EXCEPTIONS), "a.example,b.example");
  Eng_FreeSettings(&s);

  // Offline browsing leaves the cache mode unmarked.
  Fill(&s, true);
  EXPECT_FALSE(s.changed[ENG_SET_CACHE_MODE]);
  Eng_FreeSettings(&s);
}

// The base language takes effect with each apply, not only with the start:
// 0 to 15 as chosen, anything else as 1.
TEST_F(ApplyPreferences, EachApplyTakesTheBaseLanguage) {
  Store().Load();
  const struct {
    int32_t chosen, running;
  } rows[] = {{15, 15}, {0, 0}, {16, 1}, {-1, 1}, {7, 7}};
  // The rows share one store, so their order matters: 7 after two refused values shows that the
  // fallback to 1 does not stick.
  for (const auto& row : rows) {
    Store().v.SavedArchLangset = row.chosen;
    Store().ApplyToEngine();
    EXPECT_EQ(Store().effective_arch_langset, row.running) << row.chosen;
    EngineSettings s;
    Fill(&s);
    EXPECT_EQ(Int(s, ENG_SET_SCRIPT_GROUP), row.running) << row.chosen;
    Eng_FreeSettings(&s);
  }
}

TEST_F(ApplyPreferences, DefaultStyleSheetOnlyWhenReadable) {
  Store().Load();
  // Long enough, at 3010 characters with the ending, that a read cut short would lose the closing
  // comment and fail the comparison.
  std::string sheet(3000, 'a');
  sheet += "\n/* end */";
  WriteDeviceFile(u"\\default.css", sheet);
  Store().v.CSSDefaultPath = u"\\default.css";
  EngineSettings s;
  Fill(&s);
  EXPECT_EQ(Text(s, ENG_SET_DEFAULT_SHEET_TEXT), sheet);
  Eng_FreeSettings(&s);
  Store().v.CSSDefaultPath = u"\\missing.css";
  // The same store supplied a sheet a moment ago; with an unreadable path the setting is left
  // unmarked, neither empty nor holding the earlier text.
  Fill(&s);
  EXPECT_FALSE(s.changed[ENG_SET_DEFAULT_SHEET_TEXT]);
  Eng_FreeSettings(&s);
}

TEST_F(ApplyPreferences, EngineHoldsTheAppliedValues) {
  app_->WriteProfileInt(kPref, u"SendReferer", 0);
  app_->WriteProfileInt(kPref, u"BrowsingMode", 2);
  // The index selects the section: 3 makes the store take the user agent text from UAData3.
  app_->WriteProfileInt(u"UA", u"UAIndex", 3);
  app_->WriteProfileString(u"UAData3", u"UA", u"Custom/2.0");
  Store().Load();
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  EXPECT_EQ(Store().ApplyToEngine(nullptr), 0);  // no browser core: nothing applied
  // The answer is 0 here as well as for the null engine, so the values held by the engine, not the
  // result, show that the apply took place.
  EXPECT_EQ(Store().ApplyToEngine(&engine), 0);
  EXPECT_EQ(engine.applied[ENG_SET_SEND_REFERER], 0);
  // The engine bit has the opposite sense to the preference: SendReferer 0 sets it, and the second
  // apply with 1 must clear it again.
  EXPECT_NE(engine.second_options & ENG_SECOND_REFERER_OFF, 0u);
  // This test writes neither the expiry days nor the SSL version, so 7 and 6 are the store's own
  // values.
  EXPECT_EQ(engine.applied[ENG_SET_VISITED_EXPIRY_DAYS], 7);
  EXPECT_EQ(engine.applied[ENG_SET_SSL_VERSIONS], 6);
  EXPECT_EQ(engine.default_layout_mode, 3);  // Simple Browsing
  auto ua = reinterpret_cast<StrBuf>(engine.applied[ENG_SET_USER_AGENT]);
  // Stops the test on a null handle, since the next line dereferences it.
  ASSERT_NE(ua, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*ua), "Custom/2.0");
  EXPECT_EQ(Store().host_words.user_agent, "Custom/2.0");
  EXPECT_EQ(Store().host_words.cache_folder, "\\Program Files\\Larkspan33\\cache");
  // The engine's cache moved to the preference's folder.
  StrBuf cache = engine.http_handler.cache.disk.directory;
  ASSERT_NE(cache, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*cache), "\\Program Files\\Larkspan33\\cache");
  EXPECT_EQ(Store().host_words.engine_cache_folder, Store().host_words.cache_folder);
  EXPECT_EQ(Store().host_words.screen.width, 240);
  // The engine tells page scripts of the same screen, also as available.
  EXPECT_EQ(std::vector<int32_t>(engine.screen_words, engine.screen_words + 4),
            (std::vector<int32_t>{240, 320, 240, 320}));
  // Only the width is set, yet the next apply reports 480 by 640 in place of 240 by 320: the
  // height follows from the frame width. This second apply to the same engine also shows that old
  // values are replaced.
  Store().frame_width = 480;
  Store().v.SendReferer = 1;
  Store().ApplyToEngine(&engine);
  EXPECT_EQ(engine.second_options & ENG_SECOND_REFERER_OFF, 0u);
  EXPECT_EQ(Store().host_words.screen.height, 640);
  EXPECT_EQ(std::vector<int32_t>(engine.screen_words, engine.screen_words + 4),
            (std::vector<int32_t>{480, 640, 480, 640}));
  EXPECT_EQ(Store().ApplyProxyToEngine(&engine), 1);
  // The instance ends inside the test, because TearDown then terminates the library it depends on.
  Eng_TermInstance(&engine);
}

TEST(BrowsingMode, TwoAndThreeAreExchanged) {
  // Indexed by the stored mode: 2 gives 3, 3 gives 2, and modes 4 and 5, like -1 below, fall back
  // to 0.
  const int32_t expected[] = {0, 1, 3, 2, 0, 0};
  for (int32_t mode = 0; mode < 6; ++mode)
    EXPECT_EQ(CPreferencesStore::EngineBrowsingMode(mode), expected[mode]) << mode;
  EXPECT_EQ(CPreferencesStore::EngineBrowsingMode(-1), 0);
}

}  // namespace
