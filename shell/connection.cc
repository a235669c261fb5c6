/*
 * Finds, dials and releases the device's data connection and carries the proxy that belongs to it
 * into the preferences. Calls to the connection manager go through one replaceable table, and the
 * results gather in a single process-wide record: the held handle, the last proxy answer and the
 * registry's proxy entries. A probe asks for a path, reads its proxy and gives its handle straight
 * back; a dial keeps its handle in the record until a newer dial, a disconnect or a reset releases
 * it. Applying a proxy comes after a successful probe or dial, because it reads what that step
 * left in the record. The countdown dialog at the end only decides whether the connect and
 * disconnect calls go ahead.
 */
#include "shell/connection.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "device/framework/controls.h"
#include "device/kernel.h"
#include "device/registry.h"
#include "device/system.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/common/reg_walker.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"

namespace {

// The manager's proxy record as its provider message fills it.
enum : uint32_t {
  // The server text fills bytes 8 to 519 (256 units of two bytes after the two words). The rest of
  // the 1288 is handed to the provider but not read back.
  kProxyConfigBytes = 1288,
  kProxyServerUnits = 256,
  kProxyServerOffset = 8,  // after the type and the enable words
  // The shell's own wait on a probe. It is shorter than the latency written into the request, so
  // an answer that comes after 1.5 seconds counts as no path.
  kProbeWaitMs = 1500,
  kProbeLatencyMs = 4000,
  // WaitForDial looks at the cancel flag between slices, so this bounds how long a cancel goes
  // unnoticed.
  kDialSliceMs = 50,
  kDefaultDialLimitMs = 60000,
  kCacheConnection = 1,  // a released probe may stay cached
  kDropConnection = 0,   // a released dial may drop the link
};
constexpr DevGuid kProxyExtension = {
    0xAF96B0BD, 0xA481, 0x482C, {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};
// The manager maps a fully qualified host to the Internet and a dotless one
// to the work network.
constexpr char16_t kInternetUrl[] = u"http://www.example.com/";
constexpr char16_t kIntranetUrl[] = u"http://intranet/";
constexpr char16_t kProxyProvider[] = u"\\Providers\\{EF097F4C-DC4B-4c98-8FF6-AEF805DC0E8E}";
constexpr char16_t kPassThroughProvider[] = u"\\Providers\\{f792e23c-dc19-4668-9be4-f8688b4c18d6}";

// Atomic because Shell_CancelDial may set it from another thread while a dial polls it. It is
// cleared when Shell_DialNetwork starts, so a cancel sent before that is lost, and not between its
// two attempts, so a cancel that falls there still ends the second.
std::atomic<int> g_cancel_dial{0};

// ---- The device's manager ----

int32_t DeviceEstablish(const ShellConnectionRequest* request, DevHandle* connection) {
  return ConnMgrEstablishConnection(&request->destination, connection);
}

// The type works both ways: the caller sets the kind of proxy it wants, and the answer overwrites
// it. On failure the config stays as it came in.
int32_t DeviceQueryProxy(DevHandle connection, ShellProxyConfig* config) {
  std::vector<uint8_t> record(kProxyConfigBytes, 0);
  const uint32_t type = config->type;
  std::memcpy(record.data(), &type, sizeof type);
  const int32_t result =
      ConnMgrProviderMessage(connection, &kProxyExtension, record.data(), kProxyConfigBytes);
  if (result < 0) return result;
  uint32_t words[2];
  std::memcpy(words, record.data(), sizeof words);
  config->type = words[0];
  config->enabled = int32_t(words[1]);
  std::u16string server(kProxyServerUnits, u'\0');
  std::memcpy(server.data(), record.data() + kProxyServerOffset, kProxyServerUnits * 2);
  // Cuts the text at its first NUL. A field with all 256 units used is still safe to measure,
  // since the string keeps its own NUL behind them.
  server.resize(std::char_traits<char16_t>::length(server.c_str()));
  config->server = server;
  return result;
}

// Positional: the order must follow the members of ShellConnectionManager.
const ShellConnectionManager kDeviceManager = {
    ConnMgrMapURL,    DeviceEstablish,     ConnMgrConnectionStatus, ConnMgrReleaseConnection,
    DeviceQueryProxy, kDefaultDialLimitMs,
};
ShellConnectionManager g_manager = kDeviceManager;

CNetConnection& Record() {
  static CNetConnection record;  // from start-up to exit
  return record;
}

// ---- Registry ----

// A string value of the current key as stored, up to its first NUL.
std::u16string ReadText(CRegKeyWalker* walker, const char16_t* name, bool* found) {
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> data = walker->QueryValue(name, &size);
  *found = data != nullptr;
  if (!data) return {};
  // Whole units only: a value of 7 bytes gives 3 units and the odd byte is dropped. The stored
  // text needs no NUL, as the string's own one ends the measuring below.
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data.get(), text.size() * 2);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Walks the proxy provider's subkeys: each one with a "Proxy" and a
// "SrcId" fills a slot of its source network's entry.
class CProxyEntryReader : public CRegKeyWalker {
 public:
  using CRegKeyWalker::CRegKeyWalker;
  int OnKey(uint32_t, int32_t, const char16_t* name, uint32_t) override {
    // Values are read from the key the walker stands on, so the subkey is entered first. Pop
    // belongs only to a Push that worked; a subkey that cannot be entered is skipped.
    if (Push(name) != ERROR_SUCCESS) return 0;
    ReadEntry();
    Pop();
    return 0;
  }

 private:
  void ReadEntry() {
    bool has_proxy = false, has_source = false;
    const std::u16string proxy = ReadText(this, u"Proxy", &has_proxy);
    const std::u16string source = ReadText(this, u"SrcId", &has_source);
    // Checked before the map is touched, because indexing it below would create an entry for an
    // empty source id.
    if (!has_proxy || !has_source) return;
    const uint32_t enable = QueryDword(u"Enable");
    const uint32_t type = QueryDword(u"Type");
    // Subkeys with the same source id share one entry. An HTTP subkey (1) and a SOCKS4 subkey (4)
    // fill two slots of it and leave a type_mask of 5.
    CProxyEntry& entry = Record().proxies[source];
    entry.type_mask |= type;
    // A proxy text without a host (":port") is kept but never used.
    const int32_t usable = !proxy.empty() && proxy[0] != u':' ? int32_t(enable) : 0;
    // Compares the whole value, not its bits: a subkey whose type is 5 adds to the mask but fills
    // no slot.
    switch (type) {
      case kProxyTypeHttp:
        entry.http_enable = usable, entry.http_proxy = proxy;
        break;
      case kProxyTypeWap:
        entry.wap_enable = usable, entry.wap_proxy = proxy;
        break;
      // Both SOCKS versions use one slot, so the subkey read last wins.
      case kProxyTypeSocks4:
      case kProxyTypeSocks5:
        entry.socks_enable = usable, entry.socks_proxy = proxy;
        break;
      default:
        break;
    }
  }
};

// Reads the destination id the manager names for desktop pass-through;
// the record keeps its old id when the key or the value is missing.
class CConnMgrNetworkReader : public CRegKeyWalker {
 public:
  using CRegKeyWalker::CRegKeyWalker;
  void ReadPassThrough() {
    if (Push(u"CurrentDTPTNetwork") != ERROR_SUCCESS) return;
    bool found = false;
    std::u16string id = ReadText(this, u"DestId", &found);
    if (found) Record().pass_through_id = id;
    Pop();
  }
};

// The two URLs serve only to be classified by the manager; any nonzero choice means the Internet
// one.
int32_t MapDestination(int32_t choice, DevGuid* destination) {
  return g_manager.map_url(choice ? kInternetUrl : kIntranetUrl, destination);
}

// Clears the old answer first, so a failed query cannot leave the proxy of an earlier connection
// behind. A table without query_proxy is allowed and simply leaves the proxy unknown.
int32_t QueryProxy(DevHandle connection) {
  CNetConnection& r = Record();
  r.proxy_known = 0;
  r.proxy = {};
  r.proxy.type = kProxyTypeHttp;
  if (g_manager.query_proxy && g_manager.query_proxy(connection, &r.proxy) >= 0) r.proxy_known = 1;
  return r.proxy_known;
}

// Waits for the manager's answer on a dial: 1 signalled, 0 out of time or
// cancelled.
int WaitForDial(DevHandle connection) {
  // The limit is rounded up to whole slices: 120 ms gives three waits, 150 ms in all. The flag is
  // tested before each wait, so a cancel wins over a handle that is already signalled.
  for (uint32_t waited = 0; waited < g_manager.dial_limit_ms; waited += kDialSliceMs) {
    if (g_cancel_dial.load()) return 0;
    if (WaitForSingleObject(connection, kDialSliceMs) == WAIT_OBJECT_0) return 1;
  }
  return 0;
}

// Makes one attempt at one destination. The choice is recorded even when the attempt fails, and a
// later probe on an older system maps its destination from it.
int32_t Dial(int32_t choice) {
  CNetConnection& r = Record();
  r.choice = choice;
  const int32_t mapped = MapDestination(choice, &r.destination);
  if (mapped < 0) return mapped;
  // The three zeros ask for a real connection, at any cost, with no latency given.
  ShellConnectionRequest request{r.destination, 0, 0, 0};
  DevHandle connection = 0;
  if (g_manager.establish(&request, &connection) < 0 || !connection) return E_FAIL;
  uint32_t status = 0;
  const int answered = WaitForDial(connection);
  if (!answered || g_manager.status(connection, &status) < 0 || status != kConnStatusConnected) {
    g_manager.release(connection, kDropConnection);
    // Running out of time is reported as an abort just like a cancel, which keeps
    // Shell_DialNetwork from trying the intranet. Only an answer other than connected or cancelled
    // gives E_FAIL.
    return !answered || status == kConnStatusCancelled ? kShellAbort : E_FAIL;
  }
  // The newest connection is the one held.
  if (r.connection) g_manager.release(r.connection, kDropConnection);
  // The previous handle is released only after the new connection is up, so a failed dial leaves
  // the old one held.
  r.connection = connection;
  QueryProxy(connection);
  return 0;
}

}  // namespace

// ---- The manager table ----

void Shell_SetConnectionManager(const ShellConnectionManager* manager) {
  // A handle already held is not released here and will later go to the new table's release. Reset
  // the record before changing tables.
  g_manager = manager ? *manager : kDeviceManager;
  // With a limit of zero WaitForDial would return without waiting, and every dial would end as an
  // abort.
  if (!g_manager.dial_limit_ms) g_manager.dial_limit_ms = kDefaultDialLimitMs;
}

const ShellConnectionManager& Shell_GetConnectionManager() {
  return g_manager;
}

CNetConnection& Shell_NetConnection() {
  return Record();
}

// Releases through the table installed now. This also empties the proxy entries and the
// pass-through id, which a registry reload only adds to or replaces.
void Shell_ResetNetConnection() {
  CNetConnection& r = Record();
  if (r.connection) g_manager.release(r.connection, kDropConnection);
  r = CNetConnection{};
  g_cancel_dial = 0;
}

// ---- Registry ----

std::u16string Shell_ConnMgrRoot() {
  return Shell_IsPocketPcPlatform() ? u"SOFTWARE\\Microsoft\\ConnMgr" : u"Comm\\ConnMgr";
}

// Fills the two halves that Shell_ApplyRegistryProxy joins: entries keyed by source id, and the
// destination id that picks one of them.
void Shell_ReloadConnMgrRegistry() {
  const std::u16string root = Shell_ConnMgrRoot();
  CProxyEntryReader proxies(HKEY_LOCAL_MACHINE, (root + kProxyProvider).c_str());
  proxies.EnumKeys();
  CConnMgrNetworkReader networks(HKEY_LOCAL_MACHINE, (root + kPassThroughProvider).c_str());
  networks.ReadPassThrough();
}

// ---- Probing ----

int32_t Shell_ProbeConnection(int32_t flags) {
  CNetConnection& r = Record();
  DevGuid local{};
  DevGuid* destination = &r.destination;
  int32_t mapped;
  // From version 5 on the Internet is always the target, mapped into a local so the record keeps
  // the destination of the last dial. Older systems probe the network of the last choice and
  // overwrite the recorded destination.
  if (Shell_IsOsVersion5OrLater()) {
    destination = &local;
    mapped = g_manager.map_url(kInternetUrl, destination);
  } else {
    mapped = MapDestination(r.choice, destination);
  }
  if (mapped < 0) return mapped;
  ShellConnectionRequest request{*destination, 1, (flags & kProbeFreeOnly) ? 1 : 0,
                                 kProbeLatencyMs};
  DevHandle connection = 0;
  const int32_t established = g_manager.establish(&request, &connection);
  if (established < 0) return established;
  // Success without a handle means there is nothing to wait on or release, and counts as no path.
  if (!connection) return 1;
  const uint32_t waited = WaitForSingleObject(connection, kProbeWaitMs);
  int32_t result;
  if (waited == WAIT_OBJECT_0) {
    uint32_t status = 0;
    if (g_manager.status(connection, &status) >= 0 &&
        (status == kConnStatusConnected || status == kConnStatusDisabled)) {
      // Must come before the release below, as the query needs the live handle. A probe that finds
      // no path leaves the record's earlier proxy answer in place.
      QueryProxy(connection);
      result = 0;
    } else {
      result = 1;
    }
  } else {
    result = waited == WAIT_TIMEOUT ? 1 : established;
  }
  g_manager.release(connection, kCacheConnection);
  return result;
}

// ---- Proxies ----

int32_t Shell_ApplyProxySetting(int32_t enable, const std::u16string& text) {
  // With automatic set-up off, the user's own proxy preferences stay untouched.
  if (!Shell_GetProxyAutoConfig()) return enable;
  // The preferences follow the connection: a text without a host leaves
  // ProxyHost empty, and the engine then uses no proxy.
  Shell_SetUseProxy(enable);
  Shell_SetProxyFromText(CString(text.c_str()));
  // Comes last because it passes on to the engine the preferences written just above.
  Shell_ApplyProxySettings();
  return enable;
}

// Relies on the QueryProxy run by the preceding probe or dial; if that query failed, UseProxy is
// switched off.
int32_t Shell_ApplyConnectionProxy() {
  const CNetConnection& r = Record();
  return Shell_ApplyProxySetting(r.proxy_known, r.proxy.server);
}

int32_t Shell_ApplyRegistryProxy() {
  Shell_ReloadConnMgrRegistry();
  const CNetConnection& r = Record();
  const auto entry = r.proxies.find(r.pass_through_id);
  // No entry for the pass-through network turns the proxy off rather than keeping the last one.
  // The lookup uses find so that a miss adds nothing to the map.
  if (entry == r.proxies.end()) return Shell_ApplyProxySetting(0, u"");
  return Shell_ApplyProxySetting(entry->second.http_enable, entry->second.http_proxy);
}

// ---- Dialling ----

int32_t Shell_DialNetwork() {
  g_cancel_dial = 0;
  Shell_ReloadConnMgrRegistry();
  int32_t result = Dial(1);
  if (result == 0) {
    Shell_ApplyConnectionProxy();
    return 0;
  }
  if (result == kShellAbort) return result;
  // This attempt has a full limit of its own. With the default, an Internet attempt refused just
  // short of 60 seconds can be followed by nearly 60 more.
  result = Dial(0);
  if (result == 0) Shell_ApplyConnectionProxy();
  return result;
}

void Shell_CancelDial() {
  g_cancel_dial = 1;
}

// The two probes differ in where the proxy comes from: a free path uses the registry's
// pass-through entry, any other path what the manager said of it. Each may wait 1.5 seconds, so
// the calling thread can be held for about three.
int Shell_EnsureNetworkConnection() {
  if (Shell_ProbeConnection(kProbeFreeOnly) == 0) {
    Shell_ApplyRegistryProxy();
    return 1;
  }
  if (Shell_ProbeConnection(kProbeAnyCost) == 0) {
    Shell_ApplyConnectionProxy();
    return 1;
  }
  return 0;
}

int Shell_IsNetworkDown() {
  // Any nonzero result counts as down, including a failure to map the URL or to make the request.
  return Shell_ProbeConnection(kProbeFreeOnly) != 0 ? 1 : 0;
}

int Shell_ConnectWithPrompt(int quiet, int force) {
  if (!force && !Shell_GetAutoDialup()) return 0;
  // The order of the tests matters: unless quiet, the probe runs and applies a proxy even when the
  // dialog is switched off. A path that is already there skips only the question; the dial below
  // still follows, so that the shell holds a connection of its own.
  if (!quiet && !Shell_EnsureNetworkConnection() && Shell_GetDialogOnDial()) {
    CDialUpDialog dialog(1, Shell_GetMainFrame());
    if (dialog.DoModal() == IDCANCEL) return 0;
  }
  return Shell_DialNetwork() == 0 ? 1 : 0;
}

int Shell_DisconnectWithPrompt(int quiet, int force) {
  if (!force && !Shell_GetAutoDialup()) return 0;
  CMainFrame* frame = Shell_GetMainFrame();
  // Asks only when there is a path to lose, and not while the main frame is closing.
  if (!quiet && Shell_EnsureNetworkConnection() && Shell_GetDialogOnDial() &&
      !(frame && frame->m_bClosing)) {
    CDialUpDialog dialog(0, frame);
    if (dialog.DoModal() == IDCANCEL) return 0;
  }
  CNetConnection& r = Record();
  int32_t released = 0;
  if (r.connection) released = g_manager.release(r.connection, kDropConnection);
  // The handle is forgotten even when its release failed, so it cannot be released twice; the
  // failure shows only in the answer.
  r.connection = 0;
  Shell_ReloadConnMgrRegistry();
  return released == 0 ? 1 : 0;
}

void Shell_ConnectionSettingsHook(int32_t) {}

// ---- The dial-up countdown ----

namespace {

enum : uint32_t {
  kSecondTimer = 1,
  kCloseTimer = 2,
  kSecondMs = 1000,
  kCloseDelayMs = 300,  // how long "0" stays before the dialog goes ahead
};

// The message and countdown texts are placeholders that OnInitDialog replaces before the count
// starts.
const AfxDialogItem kDialUpItems[] = {
    {WC_STATIC, u"Starting dial-up connection.", IDC_DIALUP_MESSAGE, WS_VISIBLE, 5, 3, 118, 10},
    {WC_STATIC, u"Will connect in 5 sec", IDC_DIALUP_COUNTDOWN, WS_VISIBLE, 29, 18, 75, 10},
    {PROGRESS_CLASS, nullptr, IDC_DIALUP_PROGRESS, WS_VISIBLE, 15, 33, 100, 10},
    {WC_BUTTON, u"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 48, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 68, 48, 28, 12},
};
const AfxDialogTemplate kDialUpTemplate = {IDD_DIALUP,
                                           u"Dial-up Connection",
                                           WS_POPUP | WS_BORDER,
                                           131,
                                           65,
                                           kDialUpItems,
                                           int32_t(sizeof kDialUpItems / sizeof kDialUpItems[0])};

}  // namespace

const AfxDialogTemplate* Shell_DialUpTemplate() {
  return &kDialUpTemplate;
}

CDialUpDialog::CDialUpDialog(int mode, CWnd* parent) : CDialog(IDD_DIALUP, parent), mode_(mode) {
  // The template names the progress bar's class, so it has to be registered before the dialog is
  // created.
  Ctl_RegisterClasses();  // the progress bar
}

// Only the low byte of the mode counts. Mode 1 with 5 gives "You will be automatically connected
// in 5 seconds."
std::u16string CDialUpDialog::CountdownText(int mode, int seconds) {
  std::u16string text = (mode & 0xFF) ? u"You will be automatically connected in "
                                      : u"You will be automatically disconnected in ";
  text += Dev_Utf8ToUtf16(std::to_string(seconds));
  text += u" seconds.";
  return text;
}

BOOL CDialUpDialog::OnInitDialog() {
  // The countdown needs the screen, not the keyboard, and stays a small
  // popup in the middle of it: the page is still there behind it.
  Port_ShowInputPanel(0);
  m_bFullScreen = FALSE;
  CDialog::OnInitDialog();
  CWnd* progress = GetDlgItem(IDC_DIALUP_PROGRESS);
  if (!progress) {
    // Callers compare the result with IDCANCEL alone, so a dialog that cannot start lets the
    // connect or disconnect go on.
    EndDialog(-1);
    return FALSE;
  }
  // A window still holding the mouse capture would receive the taps meant for the two buttons.
  ReleaseCapture();
  CenterWindow();
  const bool connect = (mode_ & 0xFF) != 0;
  SetWindowText(u"Dial-up Connection");
  SetDlgItemText(IDC_DIALUP_MESSAGE, connect ? u"Dial-up connection will be started."
                                             : u"Dial-up connection will be terminated.");
  SetDlgItemText(IDC_DIALUP_COUNTDOWN, CountdownText(mode_, kDialUpSeconds).c_str());
  // The high word is the maximum and the low word the minimum: 5 << 16 gives a range of 0 to 5, so
  // each one-unit step fills a fifth of the bar.
  progress->SendMessage(PBM_SETRANGE, 0, LPARAM(kDialUpSeconds) << 16);
  progress->SendMessage(PBM_SETSTEP, 1, 0);
  progress->SendMessage(PBM_SETPOS, 0, 0);
  elapsed_ = 0;
  SetTimer(kSecondTimer, kSecondMs, nullptr);
  return TRUE;
}

// Runs once a second. The fifth call shows "0 seconds" with a full bar, then swaps the timers, so
// the dialog closes about 5.3 seconds after it opened.
void CDialUpDialog::Tick() {
  ++elapsed_;
  if (CWnd* progress = GetDlgItem(IDC_DIALUP_PROGRESS)) progress->SendMessage(PBM_STEPIT, 0, 0);
  SetDlgItemText(IDC_DIALUP_COUNTDOWN, CountdownText(mode_, kDialUpSeconds - elapsed_).c_str());
  if (elapsed_ < int(kDialUpSeconds)) return;
  KillTimer(kSecondTimer);
  SetTimer(kCloseTimer, kCloseDelayMs, nullptr);
}

LRESULT CDialUpDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kSecondTimer) {
    Tick();
    return 0;
  }
  if (message == WM_TIMER && wparam == kCloseTimer) {
    KillTimer(kCloseTimer);
    // A result distinct from IDOK, though the callers here take both as consent.
    EndDialog(kDialUpTimedOut);
    return 0;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}

void CDialUpDialog::OnOK() {
  // Either timer may be the one running: the first during the count, the second in the last 300
  // ms. Stopping both keeps a late tick from ending the dialog again with another result.
  KillTimer(kSecondTimer);
  KillTimer(kCloseTimer);
  EndDialog(IDOK);
}

void CDialUpDialog::OnCancel() {
  KillTimer(kSecondTimer);
  KillTimer(kCloseTimer);
  EndDialog(IDCANCEL);
}
