// The preferences store: defaults of an empty registry, what loading keeps
// and replaces, the clamps of the setters, saving, and the user-agent
// records.
#include "shell/preferences.h"

#include <memory>

#include "device/registry.h"
#include "shell/browser_app.h"
#include "shell/tests/fixture.h"

namespace {

// The tests seed the registry through the app's profile calls, load a store from it, then check
// the fields of `v` and the working values kept beside them. The Shell_ functions act on the store
// inside `app_`, so a value set through one of them shows up in Store(). What reaches the registry
// is checked with a second store loaded over the same keys, or by reading the profile values back.
// Nearly every test starts with Load(), because the setters and getters are checked against loaded
// values.
constexpr char16_t kPref[] = u"BrowserPref";

class Preferences : public ShellTest {
 protected:
  // The base fixture goes first. The app name and registry key have to be set before any profile
  // call, since they decide which registry path the tests read and write.
  void SetUp() override {
    ShellTest::SetUp();
    app_ = std::make_unique<CBrowserApp>();
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
  }
  // Undoes SetUp in reverse, so the app is destroyed while what the base fixture set up still
  // stands.
  void TearDown() override {
    app_.reset();
    ShellTest::TearDown();
  }
  CPreferencesStore& Store() { return app_->m_prefs; }
  // A fresh store over the same registry, loaded.
  std::unique_ptr<CPreferencesStore> Reload() {
    // The new store is separate from Store() but holds a pointer to the same app, so it must be
    // gone before TearDown resets `app_`. Edits made through the Shell_ functions reach it only by
    // way of Save() and the registry.
    auto store = std::make_unique<CPreferencesStore>(app_.get());
    store->Load();
    return store;
  }
  std::unique_ptr<CBrowserApp> app_;
};

TEST_F(Preferences, EmptyRegistryGivesTheDefaults) {
  Store().Load();
  const PreferenceValues& v = Store().v;
  EXPECT_EQ(v.StartPageURL, u"file:///Program Files/Larkspan33/top.html");
  EXPECT_EQ(v.L2CacheDir, u"\\Program Files\\Larkspan33\\cache");
  EXPECT_EQ(v.fUseFont, u"Courier New");
  EXPECT_EQ(v.DNSPrimary, u"127.0.0.1");
  EXPECT_EQ(v.AutoCruiseLocation, u"Main memory");
  // Only the length and the opening quote of the mail command are pinned, so a change to that
  // default that alters its length has to change 102 as well.
  EXPECT_EQ(v.UserMailCommandLine.GetLength(), 102);
  EXPECT_EQ(v.UserMailCommandLine[0], u'"');
  struct Case {
    const char* name;
    int32_t value, expected;
  } cases[] = {
      {"HistoryEntries", v.HistoryEntries, 30},
      {"VisitEntries", v.VisitEntries, 100},
      {"UseProxy", v.UseProxy, 0},
      {"ProxyPort", v.ProxyPort, 8080},
      {"UseHTTP11", v.UseHTTP11, 1},
      {"SSLVersion", v.SSLVersion, 6},  // SSL 2.0 off
      {"CookieMode", v.CookieMode, 1},
      {"WordWrap", v.WordWrap, 1},
      {"Kinsoku", v.Kinsoku, 0},
      {"SetFocus", v.SetFocus, 0},
      {"TabOrder", v.TabOrder, 0},
      {"HTTPTimeOut", v.HTTPTimeOut, 120000},
      {"ParserMaxStay", v.ParserMaxStay, -1},
      {"CacheMode", v.CacheMode, 1024},
      {"MemoryLimit", v.MemoryLimit, 1048576},
      {"SendReferer", v.SendReferer, 1},
      {"DaysToExpireVisits", v.DaysToExpireVisits, 7},
      {"UseCSS", v.UseCSS, 1},
      {"CSSInhibitLink", v.CSSInhibitLink, 0},
      {"InternetSearchIndex", v.InternetSearchIndex, -1},
      {"fUnwantedPopup", v.fUnwantedPopup, 4},
      {"fVirtualSizeWidth", v.fVirtualSizeWidth, -1},
      {"SavedArchLangset", v.SavedArchLangset, 0},
      {"l1 entries", Store().l1_cache_entries, 200},
      {"l2 entries", Store().l2_cache_entries, 400},
      {"drawing depth", Store().drawing_depth, 16},
      {"device independent", Store().device_independent, 1},
  };
  // All rows fail on this one line, so the name is streamed to tell which setting was wrong.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// On a system below version 5 a stored soft-key menu bar (WM5Menu 1) is not
// used, and saving writes the stored 1 back unchanged.
TEST_F(Preferences, WM5MenuRunsOnlyFromVersionFiveAndIsSavedAsStored) {
  // The version has to be set before Load(), because loading works out wm5_menu_effective. The
  // stored choice stays 1 on both versions; only the effective value differs, 0 for 4 and 1 for 5.
  for (uint32_t major : {4u, 5u}) {
    SCOPED_TRACE(major);
    SetOsMajor(major);
    app_->WriteProfileInt(kPref, u"WM5Menu", 1);
    Store().Load();
    EXPECT_EQ(Store().v.WM5Menu, 1);
    EXPECT_EQ(Store().wm5_menu_effective, major >= 5 ? 1 : 0);
    // Overwriting the registry with 7 after loading makes the last check count: the 1 read back
    // can only have been written by Save(), not left over from the start of the pass.
    app_->WriteProfileInt(kPref, u"WM5Menu", 7);
    Store().Save();
    EXPECT_EQ(app_->GetProfileInt(kPref, u"WM5Menu", -1), 1);
  }
}

TEST_F(Preferences, LoadKeepsStoredValuesAndReplacesTheDerivedOnes) {
  struct Stored {
    const char16_t* name;
    int32_t stored;
  } stored[] = {
      {u"UseProxy", 5},        {u"ProxyPort", 5},       {u"SSLVersion", 2},
      {u"UseHTTP11", 0},       {u"fKeyMode", 2},        {u"CSSInhibitLink", 1},
      {u"UseCSS", 1},          {u"WindowInherit", 1},   {u"EnableTabIndex", 1},
      {u"EnableExtApp", 0},    {u"HistoryEntries", 12}, {u"fVirtualSizeWidth", -1},
      {u"VisitEntries", 5000}, {u"SendReferer", 7},     {u"DaysToExpireVisits", 30},
  };
  // Several stored numbers are the opposite of what loading must give, such as WindowInherit 1 and
  // EnableExtApp 0, so a row passes only if loading really replaced the value.
  for (const Stored& s : stored) app_->WriteProfileInt(kPref, s.name, s.stored);
  app_->WriteProfileString(kPref, u"L2CacheDir", u"");
  app_->WriteProfileString(kPref, u"ProxyHost", u"proxy.example");
  Store().Load();
  const PreferenceValues& v = Store().v;
  struct Case {
    const char* name;
    int32_t value, expected;
  } cases[] = {
      {"UseProxy", v.UseProxy, 1},              // any nonzero number loads as 1
      {"ProxyPort", v.ProxyPort, 5},            // as stored
      {"SSLVersion", v.SSLVersion, 2},          // the saved choice holds
      {"UseHTTP11", v.UseHTTP11, 1},            // always on after loading
      {"TabOrder", v.TabOrder, 2},              // from fKeyMode 2
      {"SetFocus", v.SetFocus, 1},              // from fKeyMode 2
      {"CSSInhibitLink", v.CSSInhibitLink, 0},  // from UseCSS 1
      {"WindowInherit", v.WindowInherit, 0},
      {"EnableTabIndex", v.EnableTabIndex, 0},
      {"EnableExtApp", v.EnableExtApp, 1},
      {"HistoryEntries", v.HistoryEntries, 12},
      {"fVirtualSizeWidth", v.fVirtualSizeWidth, -1},
      {"VisitEntries", v.VisitEntries, 5000},
      {"SendReferer", v.SendReferer, 1},
      {"DaysToExpireVisits", v.DaysToExpireVisits, 30},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  EXPECT_EQ(v.L2CacheDir, u"\\Program Files\\Larkspan33\\cache");  // empty loads as the default
  EXPECT_EQ(v.ProxyHost, u"proxy.example");
  // Loading does not clamp this value: the field still holds 5000 and only the getter limits it.
  // Code that reads the field directly sees the larger number.
  EXPECT_EQ(Shell_GetVisitEntries(), 999);  // read through the clamp

  // UseCSS 0 turns all four inhibit flags on, whatever was stored.
  app_->WriteProfileInt(kPref, u"UseCSS", 0);
  // Storing 0 here means a 1 after the reload can only come from UseCSS.
  app_->WriteProfileInt(kPref, u"CSSInhibitLink", 0);
  app_->WriteProfileInt(kPref, u"fKeyMode", 0);
  auto again = Reload();
  EXPECT_EQ(again->v.CSSInhibitImport + again->v.CSSInhibitLink + again->v.CSSInhibitStyleAttr +
                again->v.CSSInhibitStyleTag,
            4);
  // This flag is not one of the four and stays 0 when UseCSS is 0.
  EXPECT_EQ(again->v.CSSInhibitDefault, 0);
  EXPECT_EQ(again->v.TabOrder, 0);
  EXPECT_EQ(again->v.SetFocus, 0);
}

TEST_F(Preferences, SettersClamp) {
  Store().Load();
  Shell_SetVisitEntries(5000);
  EXPECT_EQ(Store().v.VisitEntries, 999);
  Shell_SetDaysToExpireVisits(150);
  EXPECT_EQ(Store().v.DaysToExpireVisits, 99);
  // Megabytes are limited to 1 through 40 and stored as bytes: 12 becomes 12 * 1048576 = 12582912,
  // 50 is cut to 40, and 0 and -3 are raised to 1.
  struct Memory {
    int32_t megabytes, stored, read;
  } memory[] = {{0, 1048576, 1},    {1, 1048576, 1},  {50, 41943040, 40},
                {40, 41943040, 40}, {-3, 1048576, 1}, {12, 12582912, 12}};
  for (const Memory& m : memory) {
    Shell_SetMemoryLimitMB(m.megabytes);
    EXPECT_EQ(Store().v.MemoryLimit, m.stored) << m.megabytes;
    EXPECT_EQ(Shell_GetMemoryLimitMB(), m.read) << m.megabytes;
  }
  // The setter stores whole megabytes only, so an uneven size is put in by hand. The getter drops
  // the remainder: 2097151 / 1048576 reads as 1.
  Store().v.MemoryLimit = 2 * 1048576 - 1;
  EXPECT_EQ(Shell_GetMemoryLimitMB(), 1);
  // The host ends at the first colon. A missing or empty port gives 8080, but text that is not a
  // number gives 0: in "a:b:1" the port part is "b:1". An empty host is accepted.
  struct Proxy {
    const char16_t* text;
    const char16_t* host;
    int32_t port;
  } proxies[] = {{u"host:", u"host", 8080},
                 {u"host", u"host", 8080},
                 {u"host:3128", u"host", 3128},
                 {u"a:b:1", u"a", 0},
                 {u":81", u"", 81}};
  for (const Proxy& p : proxies) {
    Shell_SetProxyFromText(p.text);
    CString host;
    int32_t port = 0;
    Shell_GetProxy(&host, &port);
    EXPECT_EQ(host, p.host) << Dev_Utf16ToUtf8(p.text);
    EXPECT_EQ(port, p.port) << Dev_Utf16ToUtf8(p.text);
  }
  // A mode of 7 is stored as 512, not as the 1024 that an empty registry gives.
  Shell_SetCacheMode(7);
  EXPECT_EQ(Store().v.CacheMode, 512);
  // The index passed in is not the number stored: 2 is kept as 0, and the getter turns it back
  // into 2.
  Shell_SetCookieMode(2);
  EXPECT_EQ(Store().v.CookieMode, 0);
  EXPECT_EQ(Shell_GetCookieMode(), 2);
  Shell_SetKinsoku(1);  // an English user: nothing changes
  EXPECT_EQ(Store().v.Kinsoku, 0);
  // Both flags are cleared first so that the word wrap change alone can raise them.
  Store().relayout_needed = Store().window_refresh_needed = 0;
  Shell_SetWordWrap(0);
  EXPECT_EQ(Store().relayout_needed, 1);
  EXPECT_EQ(Store().window_refresh_needed, 1);
}

TEST_F(Preferences, ConvertingPairs) {
  Store().Load();
  PreferenceValues& v = Store().v;
  // One display index is spread over two fields: 1 sets FitIntoPane alone, 2 sets FitIntoPane to 1
  // and TableLayout to 2, and the out-of-range 7 acts as 0.
  struct Display {
    int32_t set, fit, table, read;
  } displays[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 1, 2, 2}, {7, 0, 0, 0}};
  for (const Display& d : displays) {
    Shell_SetDisplayMode(d.set);
    EXPECT_EQ(v.FitIntoPane, d.fit) << d.set;
    EXPECT_EQ(v.TableLayout, d.table) << d.set;
    EXPECT_EQ(Shell_GetDisplayMode(), d.read) << d.set;
  }
  // The setter never leaves this pair, so it is made by hand. The getter is not a pure read: it
  // writes FitIntoPane back to 1.
  v.TableLayout = 2;
  v.FitIntoPane = 0;
  EXPECT_EQ(Shell_GetDisplayMode(), 2);
  EXPECT_EQ(v.FitIntoPane, 1);  // reading Smart-Fit mends the pair
  // The stored font index runs the other way, 4 minus the index, so 1 is stored as 3. Indexes
  // outside 0 to 4 store the middle value 2.
  struct Font {
    int32_t set, stored;
  } fonts[] = {{0, 4}, {4, 0}, {1, 3}, {5, 2}, {-1, 2}};
  for (const Font& f : fonts) {
    Shell_SetFontIndex(f.set);
    EXPECT_EQ(v.FontIndex, f.stored) << f.set;
  }
  // The order of the rows matters: the last one expects 3 only because the row before it stored 3.
  struct Popup {
    int32_t set, stored, read;
  } popups[] = {{0, 4, 0}, {1, 0, 1}, {2, 3, 2}, {3, 3, 2}};  // 3 is no index: unchanged
  for (const Popup& p : popups) {
    Shell_SetUnwantedPopup(p.set);
    EXPECT_EQ(v.fUnwantedPopup, p.stored) << p.set;
    EXPECT_EQ(Shell_GetUnwantedPopup(), p.read) << p.set;
  }
  Shell_SetUserStyleSheet(1, u"\\my.css");
  EXPECT_EQ(v.CSSDefaultPath, u"\\my.css");
  // Switching the sheet off empties the path in use but keeps the chosen one in CSSUserStylePath,
  // so the choice is not lost.
  Shell_SetUserStyleSheet(0, u"\\my.css");
  EXPECT_EQ(v.CSSDefaultPath, u"");
  EXPECT_EQ(v.CSSUserStylePath, u"\\my.css");
  Store().relayout_needed = 0;
  Shell_SetUseCss(0);
  EXPECT_EQ(v.CSSInhibitImport + v.CSSInhibitLink + v.CSSInhibitStyleAttr + v.CSSInhibitStyleTag,
            4);
  EXPECT_EQ(Store().relayout_needed, 1);
  // SSLVersion is a sum of 1 for SSL 2.0, 2 for SSL 3.0 and 4 for TLS 1.0. The default 6 is 2 + 4,
  // which reads as the digits 0, 1, 1; setting 1, 0, 1 gives 1 + 4 = 5.
  int32_t ssl2 = -1, ssl3 = -1, tls1 = -1;
  Shell_GetSslVersions(&ssl2, &ssl3, &tls1);
  EXPECT_EQ(ssl2 * 100 + ssl3 * 10 + tls1, 11);  // the default leaves SSL 2.0 off
  Shell_SetSslVersions(1, 0, 1);
  EXPECT_EQ(v.SSLVersion, 5);
}

TEST_F(Preferences, SaveWritesTheSavedValuesOnly) {
  Store().Load();
  Store().v.VisitEntries = 250;
  Store().v.SSLVersion = 4;
  Store().v.HistoryEntries = 3;  // a tuning value: never written
  Store().v.StartPageURL = u"http://home.example/\u00e9";
  // The saved and effective values are made to differ, so the 0 after the reload shows that Save()
  // writes the field in `v` and that loading derives the effective value from it.
  Store().v.fSmartFrameOperation = 0;
  Store().smart_frame_effective = 1;
  Store().Save();
  auto again = Reload();
  EXPECT_EQ(again->v.VisitEntries, 250);
  EXPECT_EQ(again->v.SSLVersion, 4);
  EXPECT_EQ(again->v.HistoryEntries, 30);
  EXPECT_EQ(again->v.StartPageURL, u"http://home.example/\u00e9");
  EXPECT_EQ(again->smart_frame_effective, 0);  // the saved copy takes effect at the next start
  // Each fallback differs from the expected stored number, so 400 and 0 prove the values were
  // written. For HistoryEntries it is the reverse: getting the fallback -5 back proves that
  // nothing was.
  EXPECT_EQ(int32_t(app_->GetProfileInt(kPref, u"L2CacheEntries", 0)), 400);
  EXPECT_EQ(int32_t(app_->GetProfileInt(kPref, u"UsePlugin", 9)), 0);
  EXPECT_EQ(int32_t(app_->GetProfileInt(kPref, u"HistoryEntries", -5)), -5);
  DevKey key = 0;
  // Opening the key directly pins the full registry path. The profile calls alone would agree with
  // each other even if they all used a wrong one.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORVANE\\Larkspan33\\BrowserPref", &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Preferences, UserAgentRecords) {
  // A hand-made record 0 and a partial record 3.
  app_->WriteProfileString(u"UAData0", u"UA", u"Forged/1.0");
  app_->WriteProfileString(u"UAData3", u"UA", u"Custom/2.0");
  Store().Load();
  const UserAgentTable& t = Store().user_agents;
  const UserAgentEntry& builtin = Shell_BuiltinUserAgent();
  EXPECT_EQ(t.selected, 0);
  EXPECT_EQ(t.entries[0].name, u"Larkspan v3.3 Standard");
  EXPECT_EQ(t.entries[0].UA, u"Mozilla/4.08 (PDA; QZ33PPC3AR/1.0) Larkspan/3.3");
  EXPECT_EQ(app_->GetProfileString(u"UAData0", u"UA"), builtin.UA);  // rewritten at load
  // Records without stored data take the built-in texts and the name "---". Record 3 keeps its
  // stored UA while its other fields are filled in, so a partial record is completed field by
  // field.
  for (int32_t d = 1; d < UA_RECORDS; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(t.entries[d].name, u"---");
    // Texts 0 and 1 are the name and the UA string, which are checked on their own, so the loop
    // starts at 2.
    for (int32_t i = 2; i < UA_TEXTS; ++i) EXPECT_EQ(t.entries[d].Text(i), builtin.Text(i));
    EXPECT_EQ(t.entries[d].UA, d == 3 ? CString(u"Custom/2.0") : builtin.UA);
  }
  // Indexes up to 7 are kept; 8, 1000 and negative ones load as 0, the built-in record.
  struct Index {
    int32_t stored, loaded;
  } indexes[] = {{5, 5}, {7, 7}, {8, 0}, {-1, 0}, {1000, 0}};
  for (const Index& i : indexes) {
    app_->WriteProfileInt(u"UA", u"UAIndex", i.stored);
    EXPECT_EQ(Reload()->user_agents.selected, i.loaded) << i.stored;
  }
  // Editing: opening a record selects it; record 0 cannot change.
  CString texts[UA_TEXTS];
  // Shell_SetUserAgentEntry takes no index and writes to the selected record, so the record must
  // be opened with this call first. The assert stops the test if opening fails, since the edits
  // below would then go elsewhere.
  ASSERT_EQ(Shell_GetUserAgentEntry(4, texts), 1);
  EXPECT_EQ(Shell_GetUserAgentIndex(), 4);
  texts[0] = u"Mine";
  texts[1] = u"Mine/1.0";
  Shell_SetUserAgentEntry(texts);
  // Opening record 0 moves the selection there, so the next edit is aimed at it and must be
  // dropped. It also leaves 0 as the selection that is saved.
  Shell_GetUserAgentEntry(0, texts);
  texts[1] = u"Changed";
  Shell_SetUserAgentEntry(texts);
  Store().Save();
  auto again = Reload();
  EXPECT_EQ(again->user_agents.selected, 0);
  EXPECT_EQ(again->user_agents.entries[4].name, u"Mine");
  EXPECT_EQ(again->user_agents.entries[4].UA, u"Mine/1.0");
  EXPECT_EQ(again->user_agents.entries[0].UA, builtin.UA);
}

// The size steps once and does not scale: 479 still gives 240 by 320, while 480 and 640 both give
// 480 by 640. The function needs only the frame width, so no fixture is used.
TEST(UserAgentScreen, WordsDoubleFrom480) {
  struct Case {
    int32_t frame, width, height;
  } cases[] = {{240, 240, 320}, {479, 240, 320}, {480, 480, 640}, {640, 480, 640}};
  for (const Case& c : cases) {
    const ShellScreenWords w = Shell_ScreenWordsForFrame(c.frame);
    EXPECT_EQ(w.width, c.width) << c.frame;
    EXPECT_EQ(w.height, c.height) << c.frame;
    EXPECT_EQ(w.available_width, c.width) << c.frame;
    EXPECT_EQ(w.available_height, c.height) << c.frame;
  }
}

// Runs the same setup on a 480 by 640 screen. The size is assigned before the base SetUp so that
// it is in place when the fixture and the app are built.
class LargeScreenPreferences : public Preferences {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    Preferences::SetUp();
  }
};

// The default start page depends on the screen size, so the same empty registry gives a different
// page here than in the defaults test.
TEST_F(LargeScreenPreferences, StartPageIsTheLargeScreenPage) {
  Store().Load();
  EXPECT_EQ(Store().v.StartPageURL, u"file:///Program Files/Larkspan33/top_VGA.html");
}

}  // namespace
