// Connection set-up against a scripted connection manager: probing without
// dialling, dialling the Internet and then the intranet, the bounded and
// cancellable dial, the proxies from the registry and from the connection,
// and the five-second countdown on the test clock.
#include "shell/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/framework/resources.h"
#include "device/kernel.h"
#include "device/registry.h"
#include "port/ui/input_panel.h"
#include "shell/browser_app.h"
#include "shell/preferences.h"
#include "shell/resources.h"
#include "shell/tests/fixture.h"

namespace {

// kNoAnswer also decides the event's state in the scripted request: a status of 0 creates it
// unsignalled, so a wait on that handle cannot succeed.
enum : uint32_t { kNoAnswer = 0, kFailed = 0x21 };

// The manager's answers: the status each kind of request ends in (0: the
// request never answers).
struct Script {
  // Each request succeeds by default, so a test sets only the answers it wants changed.
  uint32_t free_probe = kConnStatusConnected;
  uint32_t any_probe = kConnStatusConnected;
  uint32_t internet = kConnStatusConnected;
  uint32_t intranet = kConnStatusConnected;
  // Zero makes the proxy query return -1 and leave the caller's structure unwritten.
  int proxy_ok = 1;
  ShellProxyConfig proxy{kProxyTypeHttp, 1, u"proxy.example:3128"};
  // Requests and releases in the order they came; most tests compare the whole list, so an extra
  // or reordered call fails them.
  std::vector<std::string> calls;
  // Entries outlive their handle, and a later request that gets the same handle value overwrites
  // the old status.
  std::map<DevHandle, uint32_t> status;
  int open = 0;  // handles not yet released
};
// The callbacks below are plain function pointers and cannot capture the fixture, so they reach
// the running test's script through this pointer. It must be set before the first request and stay
// set until the last handle is released.
Script* g_script = nullptr;

constexpr uint32_t kInternetNet = 1, kIntranetNet = 2;

// Each request, probe or dial, logs itself, picks a status from the script and hands out an event
// as the connection handle. The status callback looks the handle up again, and the release
// callback closes the event and lowers the open count that TearDown checks.
const ShellConnectionManager kScripted = {
    [](const char16_t* url, DevGuid* destination) -> int32_t {
      *destination = {};
      // A dot anywhere in the URL makes it an Internet destination and no dot an intranet one. The
      // dial branch later reads data1 back to choose between the two scripted answers.
      destination->data1 = std::u16string_view(url).find(u'.') != std::u16string_view::npos
                               ? kInternetNet
                               : kIntranetNet;
      return 0;
    },
    [](const ShellConnectionRequest* request, DevHandle* connection) -> int32_t {
      Script& s = *g_script;
      uint32_t status;
      // Probes and dials are told apart by test_only alone, and the logged words let a test prove
      // that nothing was dialled.
      if (request->test_only) {
        status = request->free_only ? s.free_probe : s.any_probe;
        s.calls.push_back(request->free_only ? "probe free" : "probe any");
      } else {
        const bool internet = request->destination.data1 == kInternetNet;
        status = internet ? s.internet : s.intranet;
        s.calls.push_back(internet ? "dial internet" : "dial intranet");
      }
      *connection = CreateEventW(1, status != kNoAnswer, nullptr);
      s.status[*connection] = status;
      ++s.open;
      return 0;
    },
    [](DevHandle connection, uint32_t* status) -> int32_t {
      *status = g_script->status[connection];
      return 0;
    },
    [](DevHandle connection, int32_t cache) -> int32_t {
      // The cache argument is part of the log text, so tests can tell a probe's release (1) from a
      // dialled connection's (0).
      g_script->calls.push_back("release " + std::to_string(cache));
      --g_script->open;
      return CloseHandle(connection) ? 0 : -1;
    },
    [](DevHandle, ShellProxyConfig* config) -> int32_t {
      if (!g_script->proxy_ok) return -1;
      *config = g_script->proxy;
      return 0;
    },
    60000,
};

class Connection : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_ = std::make_unique<CBrowserApp>();
    Afx_SetProgramResources(Shell_Resources());
    // The modal loop brings the test clock to queued input.
    Afx_SetModalClockHook([](uint32_t due) {
      // The signed difference keeps this right when the 32-bit clock wraps: with now at 0xFFFFFFF0
      // and due at 0x10 it is 32, and the clock advances by 32. A due time already past gives zero
      // or less and moves nothing.
      if (int32_t(due - Drv_Now()) > 0) Drv_Advance(due - Drv_Now());
    });
    // The script goes in before the manager, so no callback can run with a null g_script.
    g_script = &script_;
    Shell_SetConnectionManager(&kScripted);
    Shell_ResetNetConnection();
    // The common starting point: dialling allowed, no countdown dialog, and proxies taken over
    // automatically. Tests that need another setting change it themselves.
    Shell_SetAutoDialup(1);
    Shell_SetDialogOnDial(0);
    Shell_SetProxyAutoConfig(1);
  }
  void TearDown() override {
    // Must run while the scripted manager and g_script are still in place. A test may end with a
    // connection held, and its release has to go through the callback to bring the open count back
    // to 0.
    Shell_ResetNetConnection();
    Shell_SetConnectionManager(nullptr);
    EXPECT_EQ(script_.open, 0) << "every handle is released";
    g_script = nullptr;
    Afx_SetModalClockHook(nullptr);
    Afx_SetProgramResources(nullptr);
    app_.reset();
    ShellTest::TearDown();
  }
  // A proxy entry under the manager's provider key.
  static void AddProxyEntry(const char16_t* name, const char16_t* source, uint32_t type,
                            uint32_t enable, const char16_t* proxy) {
    const std::u16string path =
        Shell_ConnMgrRoot() + u"\\Providers\\{EF097F4C-DC4B-4c98-8FF6-AEF805DC0E8E}\\" + name;
    DevKey key = 0;
    // A failed ASSERT returns from this helper only; the calling test carries on without the
    // entry.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), &key, nullptr), 0u);
    SetText(key, u"SrcId", source);
    SetText(key, u"Proxy", proxy);
    RegSetValueExW(key, u"Type", REG_DWORD, reinterpret_cast<const uint8_t*>(&type), 4);
    RegSetValueExW(key, u"Enable", REG_DWORD, reinterpret_cast<const uint8_t*>(&enable), 4);
    RegCloseKey(key);
  }
  // Writes the same value each time, so a second call switches the pass-through network instead of
  // adding one.
  static void SetPassThrough(const char16_t* id) {
    const std::u16string path =
        Shell_ConnMgrRoot() +
        u"\\Providers\\{f792e23c-dc19-4668-9be4-f8688b4c18d6}\\CurrentDTPTNetwork";
    DevKey key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), &key, nullptr), 0u);
    SetText(key, u"DestId", id);
    RegCloseKey(key);
  }
  static void SetText(DevKey key, const char16_t* name, const char16_t* text) {
    const std::u16string value(text);
    // The size is in bytes and includes the terminator: "{desk}" is 6 characters, so 14 bytes are
    // written.
    RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                   uint32_t((value.size() + 1) * 2));
  }
  static std::u16string Host() {
    CString host;
    int32_t port = 0;
    Shell_GetProxy(&host, &port);
    return std::u16string(static_cast<const char16_t*>(host));
  }
  static int32_t Port() {
    CString host;
    int32_t port = 0;
    Shell_GetProxy(&host, &port);
    return port;
  }

  // Held by pointer so that it can be created after the base SetUp and destroyed before the base
  // TearDown.
  std::unique_ptr<CBrowserApp> app_;
  Script script_;
};

TEST_F(Connection, AutoDialupOffAsksNothingUnlessForced) {
  Shell_SetAutoDialup(0);
  EXPECT_EQ(Shell_ConnectWithPrompt(0, 0), 0);
  EXPECT_EQ(Shell_DisconnectWithPrompt(0, 0), 0);
  EXPECT_TRUE(script_.calls.empty());
  // The forced call goes straight to the dial: the log holds no probe before it.
  EXPECT_EQ(Shell_ConnectWithPrompt(1, 1), 1);
  EXPECT_EQ(script_.calls, std::vector<std::string>{"dial internet"});
  EXPECT_EQ(Shell_DisconnectWithPrompt(1, 1), 1);
}

TEST_F(Connection, ConnectDialsAndHoldsDisconnectReleases) {
  // A path is there: no question, the dial still runs and its handle is held.
  EXPECT_EQ(Shell_ConnectWithPrompt(0, 0), 1);
  // The probe's handle is given back before the dial starts, and no release follows the dial
  // because that handle is kept.
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"probe free", "release 1", "dial internet"}));
  EXPECT_NE(Shell_NetConnection().connection, DevHandle(0));
  EXPECT_TRUE(Drv_Prompts().empty());
  script_.calls.clear();
  EXPECT_EQ(Shell_DisconnectWithPrompt(1, 0), 1);
  EXPECT_EQ(script_.calls, std::vector<std::string>{"release 0"});
  EXPECT_EQ(Shell_NetConnection().connection, DevHandle(0));
  // Nothing held: released all the same.
  EXPECT_EQ(Shell_DisconnectWithPrompt(1, 0), 1);
}

TEST_F(Connection, DialSequence) {
  // Each row gives the two scripted answers, the expected result and the exact log. A failed
  // attempt is released before the next one starts, and a successful one has no release.
  const struct {
    uint32_t internet, intranet;
    int connected;
    std::vector<std::string> calls;
  } cases[] = {
      {kConnStatusConnected, kFailed, 1, {"dial internet"}},
      {kFailed, kConnStatusConnected, 1, {"dial internet", "release 0", "dial intranet"}},
      {kFailed, kFailed, 0, {"dial internet", "release 0", "dial intranet", "release 0"}},
      // Cancelled: the intranet is not tried.
      {kConnStatusCancelled, kConnStatusConnected, 0, {"dial internet", "release 0"}},
  };
  for (const auto& c : cases) {
    script_.calls.clear();
    script_.internet = c.internet;
    script_.intranet = c.intranet;
    EXPECT_EQ(Shell_ConnectWithPrompt(1, 0), c.connected);
    EXPECT_EQ(script_.calls, c.calls);
    // Drops the handle a connected row leaves held, so the next row starts with none. Its release
    // is cleared from the log at the top of the loop.
    Shell_DisconnectWithPrompt(1, 0);
  }
}

TEST_F(Connection, DialWaitsABoundedTimeAndCanBeCancelled) {
  script_.internet = kNoAnswer;
  ShellConnectionManager bounded = kScripted;
  // Only the limit differs from kScripted, whose 60000 ms would overrun the 30-second check below.
  // That check uses real time, as the test clock is not involved.
  bounded.dial_limit_ms = 200;
  Shell_SetConnectionManager(&bounded);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Shell_DialNetwork(), kShellAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Running out of time also ends the sequence: the handle is released and the intranet is not
  // tried.
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"dial internet", "release 0"}));

  // Cancelled from another thread while it waits.
  Shell_SetConnectionManager(&kScripted);
  script_.calls.clear();
  // The delay gives the dial time to start waiting. With the 60000 ms limit back in force, it is
  // the cancel that ends the wait.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Shell_CancelDial();
  });
  EXPECT_EQ(Shell_ConnectWithPrompt(1, 0), 0);
  // The thread must be joined before its object is destroyed, or the program terminates.
  canceller.join();
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"dial internet", "release 0"}));
  EXPECT_EQ(Shell_NetConnection().connection, DevHandle(0));
}

TEST_F(Connection, ProbesNeverDial) {
  EXPECT_EQ(Shell_EnsureNetworkConnection(), 1);
  EXPECT_EQ(Shell_IsNetworkDown(), 0);
  script_.free_probe = kFailed;
  // With the free probe failing, the two functions part: the first falls back on the second probe
  // and still finds a path, while Shell_IsNetworkDown reports 1.
  script_.any_probe = kConnStatusDisabled;  // a path exists
  EXPECT_EQ(Shell_EnsureNetworkConnection(), 1);
  EXPECT_EQ(Shell_IsNetworkDown(), 1);
  script_.any_probe = kFailed;
  EXPECT_EQ(Shell_EnsureNetworkConnection(), 0);
  // Both dial entries in the log contain "dial" and no probe or release entry does, so one search
  // covers either kind.
  for (const std::string& call : script_.calls) EXPECT_EQ(call.find("dial"), std::string::npos);
}

// The event is never signalled here, so the probe has to give up by itself, and it must still
// release its handle.
TEST_F(Connection, UnansweredProbeIsNotAvailable) {
  script_.free_probe = kNoAnswer;
  EXPECT_EQ(Shell_IsNetworkDown(), 1);
  EXPECT_EQ(script_.calls, (std::vector<std::string>{"probe free", "release 1"}));
}

TEST_F(Connection, RegistryProxy) {
  // The first two entries share a source, so they end up in one record with both type bits set.
  // Records are looked up by SrcId, not by the key names a, b and c.
  AddProxyEntry(u"a", u"{desk}", kProxyTypeHttp, 1, u"desk.example:8000");
  AddProxyEntry(u"b", u"{desk}", kProxyTypeWap, 1, u"wap.example:9201");
  AddProxyEntry(u"c", u"{work}", kProxyTypeHttp, 1, u":8080");  // no host: never used
  SetPassThrough(u"{desk}");
  EXPECT_EQ(Shell_EnsureNetworkConnection(), 1);
  EXPECT_EQ(Shell_GetUseProxy(), 1);
  EXPECT_EQ(Host(), u"desk.example");
  EXPECT_EQ(Port(), 8000);
  const CNetConnection& r = Shell_NetConnection();
  EXPECT_EQ(r.proxies.at(u"{desk}").type_mask, uint32_t(kProxyTypeHttp | kProxyTypeWap));
  EXPECT_EQ(r.proxies.at(u"{desk}").wap_proxy, u"wap.example:9201");
  // The entry was written with Enable 1, but a proxy text without a host switches it off.
  EXPECT_EQ(r.proxies.at(u"{work}").http_enable, 0);

  // The pass-through network without a proxy: the proxy goes off and the
  // preferences take the connection's text, a host-less one included.
  const struct {
    const char* name;
    const char16_t* id;
  } networks[] = {{"host-less proxy", u"{work}"}, {"no entry", u"{elsewhere}"}};
  for (const auto& network : networks) {
    SCOPED_TRACE(network.name);
    // A typed proxy is put in before each round, so the empty host checked below can only come
    // from the call having replaced it.
    Shell_SetProxyFromText(CString(u"typed.example:3129"));
    Shell_SetUseProxy(1);
    SetPassThrough(network.id);
    Shell_EnsureNetworkConnection();
    EXPECT_EQ(Shell_GetUseProxy(), 0);
    EXPECT_EQ(Host(), u"");
    EXPECT_EQ(Port(), 8080) << "the port a text without one gives";
  }

  // With automatic set-up off the user's proxy stays.
  Shell_SetProxyAutoConfig(0);
  Shell_SetUseProxy(1);
  Shell_SetProxyFromText(CString(u"mine.example:1"));
  // This network has a usable proxy, which would have replaced the user's had automatic set-up
  // been on.
  SetPassThrough(u"{desk}");
  Shell_EnsureNetworkConnection();
  EXPECT_EQ(Shell_GetUseProxy(), 1);
  EXPECT_EQ(Host(), u"mine.example");
}

TEST_F(Connection, ConnectionProxy) {
  // With no free path the second probe supplies the connection, and the proxy comes from the
  // manager's query: "proxy.example:3128" is split into host and port.
  script_.free_probe = kFailed;
  EXPECT_EQ(Shell_EnsureNetworkConnection(), 1);
  EXPECT_EQ(Shell_GetUseProxy(), 1);
  EXPECT_EQ(Host(), u"proxy.example");
  EXPECT_EQ(Port(), 3128);
  // A dial takes its connection's proxy; a failed query leaves none.
  script_.proxy_ok = 0;
  // The failed proxy query does not fail the dial, which still returns 1.
  EXPECT_EQ(Shell_ConnectWithPrompt(1, 0), 1);
  EXPECT_EQ(Shell_NetConnection().proxy_known, 0);
  EXPECT_EQ(Shell_GetUseProxy(), 0);
  EXPECT_EQ(Host(), u"") << "the connection has no proxy";
}

// The countdown dialog, with every text it showed.
class RecordingDialUp : public CDialUpDialog {
 public:
  using CDialUpDialog::CDialUpDialog;
  std::vector<std::u16string> texts;
  uint32_t last_tick = 0;  // test-clock time of the last timer
  RECT shown{};            // the window once initialised
  BOOL OnInitDialog() override {
    // The base class runs first, so the window has its final place and its first text when they
    // are recorded.
    const BOOL result = CDialUpDialog::OnInitDialog();
    GetWindowRect(&shown);
    Record();
    return result;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    const LRESULT result = CDialUpDialog::WindowProc(message, wparam, lparam);
    // Noted even when this timer closed the dialog. The text is read only while the window still
    // exists, hence the separate test of m_hWnd.
    if (message == WM_TIMER) last_tick = Drv_Now();
    if (message == WM_TIMER && m_hWnd) Record();
    return result;
  }

 private:
  void Record() {
    CString text;
    GetDlgItemText(IDC_DIALUP_COUNTDOWN, text);
    const std::u16string now(static_cast<const char16_t*>(text));
    // Consecutive repeats are dropped, so the list holds one entry per change however often the
    // timer fires.
    if (texts.empty() || texts.back() != now) texts.push_back(now);
  }
};

// The manager's registry root: the old place on a Pocket PC of system 3
// or 4 only.
TEST_F(Connection, RegistryRootFollowsThePlatform) {
  struct Case {
    const char16_t* platform;
    uint32_t major;
    const char16_t* root;
  } cases[] = {
      {u"PocketPC", 4, u"SOFTWARE\\Microsoft\\ConnMgr"},
      {u"PocketPC", 3, u"SOFTWARE\\Microsoft\\ConnMgr"},
      {u"PocketPC", 5, u"Comm\\ConnMgr"},
      {u"SmartPhone", 4, u"Comm\\ConnMgr"},
  };
  // Every round overwrites the same two values, and the root must follow them at once, with no
  // earlier answer kept.
  for (const Case& c : cases) {
    DevKey key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Larkspan Device", &key, nullptr), 0u);
    SetText(key, u"PlatformType", c.platform);
    RegSetValueExW(key, u"OsMajor", REG_DWORD, reinterpret_cast<const uint8_t*>(&c.major), 4);
    RegCloseKey(key);
    EXPECT_EQ(Shell_ConnMgrRoot(), c.root) << Dev_Utf16ToUtf8(c.platform) << " " << c.major;
  }
}

TEST_F(Connection, CountdownRunsOutOnTheTestClock) {
  // A key queued for later keeps the modal loop moving the clock.
  Drv_Wait(6000);
  // The key is due at 6000 ms, after the countdown's end at 5300 ms, so it drives the clock
  // without reaching the dialog first.
  Drv_Key(VK_F1);
  // A main window exists, and the panel is up when the dialog opens.
  const PortInputPanelShell panel_shell = {[](void*) { return 1; }, [](void*) { return 1; },
                                           nullptr};
  Port_SetInputPanelShell(&panel_shell);
  Port_ForceInputPanel(1);
  int32_t panel = 0;
  // Shows that the panel really is up beforehand; otherwise the check for 0 after the dialog would
  // prove nothing.
  EXPECT_EQ(Port_GetInputPanelHeight(&panel), 1);
  RecordingDialUp dialog(1, nullptr);
  const uint32_t start = Drv_Now();
  EXPECT_EQ(dialog.DoModal(), intptr_t(kDialUpTimedOut));
  EXPECT_EQ(dialog.last_tick - start, 5300u);
  std::vector<std::u16string> want;
  // Six texts are expected, from 5 down to 0 inclusive.
  for (int seconds = 5; seconds >= 0; --seconds)
    want.push_back(CDialUpDialog::CountdownText(1, seconds));
  EXPECT_EQ(dialog.texts, want);
  EXPECT_EQ(Port_GetInputPanelHeight(&panel), 0) << "the countdown lowers the input panel";
  // A small popup in the middle of the screen, not over the work area.
  const RECT work = Afx_GetWorkArea();
  const RECT& r = dialog.shown;
  EXPECT_LT(r.right - r.left, work.right - work.left);
  EXPECT_LT(r.bottom - r.top, (work.bottom - work.top) / 2);
  EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
  EXPECT_NEAR((r.top + r.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
  // panel_shell is a local, so it is uninstalled before it goes out of scope.
  Port_SetInputPanelShell(nullptr);
  EXPECT_EQ(CDialUpDialog::CountdownText(0, 3),
            u"You will be automatically disconnected in 3 seconds.");
}

TEST_F(Connection, CancelInTheCountdownDialsNothing) {
  Shell_SetDialogOnDial(1);
  script_.free_probe = script_.any_probe = kFailed;  // no path: the question comes
  // Escape arrives 2500 ms into the countdown, well before it would run out.
  Drv_Wait(2500);
  Drv_Key(VK_ESCAPE);
  EXPECT_EQ(Shell_ConnectWithPrompt(0, 0), 0);
  for (const std::string& call : script_.calls) EXPECT_EQ(call.find("dial"), std::string::npos);
  // Left alone, the countdown goes ahead and dials.
  Drv_Wait(6000);
  Drv_Key(VK_F1);
  EXPECT_EQ(Shell_ConnectWithPrompt(0, 0), 1);
  // Probes come first in the log, so only the last entry is compared. The dial succeeds although
  // both probes fail, because its answer is scripted separately.
  EXPECT_EQ(script_.calls.back(), "dial internet");
  // Disconnect asks only while a path is there; Cancel keeps the handle.
  script_.free_probe = kConnStatusConnected;
  Drv_Wait(1000);
  Drv_Key(VK_ESCAPE);
  EXPECT_EQ(Shell_DisconnectWithPrompt(0, 0), 0);
  // The handle is still held when the test ends; the reset in TearDown releases it.
  EXPECT_NE(Shell_NetConnection().connection, DevHandle(0));
}

}  // namespace
