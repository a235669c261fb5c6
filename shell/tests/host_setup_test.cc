// The browser core's set-up steps that reach the engine's host entries:
// the character fallback, the HTTP client's questions, the fetch mode and
// the offline switch of the Auto-Cruise bar, and the windows taken down
// with the main frame.
#include <string>

#include "base/charset.h"
#include "engine/host_setup.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "net/http_handler.h"
#include "net/http_library.h"
#include "shell/offline_switch.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

TEST_F(Program, SetUpInstallsTheHostEntries) {
  Start();
  EngineInstance* engine = GetEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->char_fallback, &Shell_EntityFallback);
  // Text written in Shift_JIS takes the fallback's form of the copyright sign.
  const std::string text = "a\xC2\xA9";
  uint8_t out[8] = {};
  const int32_t n = Eng_EncodeText(engine, reinterpret_cast<const uint8_t*>(text.data()),
                                   int32_t(text.size()), CS_SHIFT_JIS, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size_t(n > 0 ? n : 0)), "a(c)");

  ASSERT_TRUE(engine->http_ready);
  const uint32_t asks = HTTP_HANDLER_ASK_REDIRECT | HTTP_HANDLER_ASK_AUTH;
  EXPECT_EQ(engine->http_handler.options & asks, asks);
  EXPECT_NE(engine->http_handler.post_confirm, nullptr);
  EXPECT_NE(engine->http_handler.library.server_cert_handler, nullptr);
  EXPECT_NE(engine->http_handler.library.client_cert_handler, nullptr);
  EXPECT_EQ(Eng_GetFetchMode(engine), ENG_FETCH_ONLINE);
  // The set-up after the preferences gives the library its Accept lines.
  ASSERT_NE(engine->http_handler.library.accept_text, nullptr);
  const std::string accept = static_cast<const char*>(*engine->http_handler.library.accept_text);
  EXPECT_EQ(accept.rfind("Accept: ", 0), 0u) << accept;
  EXPECT_NE(accept.find("\r\nAccept-Language: "), std::string::npos) << accept;

  // Taken back before the engine goes, made again by the next set-up.
  core_->Term();
  ASSERT_EQ(core_->Init(frame_), 1);
  engine = GetEngine();
  EXPECT_NE(engine->http_handler.library.server_cert_handler, nullptr);
  EXPECT_EQ(engine->char_fallback, &Shell_EntityFallback);
}

TEST_F(Program, HostNamesShownInUnicode) {
  Start();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  const struct {
    int32_t use_idn;
    const char* url;
    const char16_t* shown;
  } cases[] = {
      {1, "http://www.xn--wgv71a119e.jp/a?b", u"http://www.\u65E5\u672C\u8A9E.jp/a?b"},
      {1, "https://xn--bcher-kva.example:8443/", u"https://b\u00FCcher.example:8443/"},
      {1, "http://plain.example/", u"http://plain.example/"},
      {1, "http://xn--999.example/", u"http://xn--999.example/"},  // not a valid label
      {0, "http://xn--bcher-kva.example/", u"http://xn--bcher-kva.example/"},
  };
  for (const auto& c : cases) {
    prefs->v.fUseIDN = c.use_idn;
    EXPECT_EQ(std::u16string(CMainFrame::FormatUrlForDisplay(c.url)), std::u16string(c.shown))
        << c.url;
  }
  prefs->v.fUseIDN = 1;
  frame_->SetLocationText("http://xn--mnchen-3ya.de/");
  CString text;
  frame_->m_urlCombo.GetWindowText(text);
  EXPECT_EQ(std::u16string(text), u"http://m\u00FCnchen.de/");
}

TEST_F(Program, AutoCruiseBarSwitchesOfflineBrowsing) {
  Start();
  EngineInstance* engine = GetEngine();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  prefs->v.CacheMode = 1280;
  HMENU menu = frame_->GetBarMenu();
  ASSERT_NE(menu, nullptr);
  auto checked = [&] {
    return (::GetMenuState(menu, ID_OFFLINE_BROWSING, MF_BYCOMMAND) & MF_CHECKED) != 0;
  };

  const struct {
    BOOL show;
    int32_t fetch_mode, cache_mode;
    bool check;
  } steps[] = {
      {TRUE, ENG_FETCH_OFFLINE, kShellOfflineCacheMode, true},
      {FALSE, ENG_FETCH_ONLINE, 1280, false},
      {TRUE, ENG_FETCH_OFFLINE, kShellOfflineCacheMode, true},
  };
  for (const auto& s : steps) {
    frame_->ShowAutoCruiseBar(s.show);
    EXPECT_EQ(Eng_GetFetchMode(engine), s.fetch_mode) << s.show;
    EXPECT_EQ(engine->applied[ENG_SET_CACHE_MODE], s.cache_mode) << s.show;
    EXPECT_EQ(checked(), s.check) << s.show;
  }
  // Applying the preferences while offline leaves the cache mode alone.
  EXPECT_EQ(prefs->ApplyToEngine(engine), 0);
  EXPECT_EQ(engine->applied[ENG_SET_CACHE_MODE], kShellOfflineCacheMode);
  frame_->ShowAutoCruiseBar(FALSE);
  EXPECT_EQ(prefs->ApplyToEngine(engine), 0);
  EXPECT_EQ(engine->applied[ENG_SET_CACHE_MODE], 1280);
  // Without an engine the switch answers and changes nothing.
  EXPECT_EQ(Shell_SetOfflineBrowsing(nullptr, 1), 1);
  EXPECT_EQ(Shell_IsOfflineBrowsing(nullptr), 0);
}

TEST_F(Program, DestroyingTheFrameClosesEveryWindowAndSuspendsThePump) {
  Start();
  EngineInstance* engine = GetEngine();
  ASSERT_EQ(frame_->m_tabWindows.size(), 1u);
  core_->CreateBrowserWindowFromOpener(nullptr);
  ASSERT_EQ(frame_->m_tabWindows.size(), 2u);
  EXPECT_EQ(engine->open_views, 2);
  // The frame object goes with its window: what stays is the core's.
  frame_->DestroyWindow();
  frame_ = nullptr;
  EXPECT_EQ(engine->open_views, 0);  // each view stopped its frames and went
  EXPECT_TRUE(Eng_PumpIsSuspended(&core_->m_pump));
}

}  // namespace
