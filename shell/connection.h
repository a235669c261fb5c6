// Connection set-up: before the engine loads from the network the shell
// makes sure the device has a data connection. It asks the device's
// connection manager whether a path to the Internet exists (without
// dialling), dials when the preferences allow (after a five-second
// countdown the user can cancel, when asked to), takes the HTTP proxy of
// the connection in use or of the desktop pass-through entry in the
// registry into the proxy preferences and applies them to the engine, and
// releases the connection it holds on request.
//
// The proxy preferences are overwritten only while "ProxyAutomaticSettingEnable"
// is on (the default): that is the setting's purpose, and the user can
// turn it off.
//
// Does not: wait without end. A dial waits at most the manager table's
// limit and can be cancelled from another thread (Shell_CancelDial);
// either ends the dial as cancelled, without trying the intranet.
//
// Everything runs on the user-interface thread but Shell_CancelDial.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "device/framework/afxwin.h"
#include "device/network.h"

// ---- The connection manager ----

constexpr int32_t kShellAbort = int32_t(0x80004004u);  // E_ABORT: the dial was cancelled
enum : uint32_t {
  kConnStatusConnected = 0x10,
  kConnStatusDisabled = 0x23,  // a path exists; the request only tested it
  kConnStatusCancelled = 0x22,
  kProxyTypeHttp = 1,
  kProxyTypeWap = 2,
  kProxyTypeSocks4 = 4,
  kProxyTypeSocks5 = 8,
};

struct ShellConnectionRequest {
  DevGuid destination;      // the network to reach
  int32_t test_only;        // 1: only ask whether a path exists; nothing is dialled
  int32_t free_only;        // 1: only paths that cost nothing (already up) count
  uint32_t max_latency_ms;  // how long the manager may take to find a path
};

// What the manager says of a connection's proxy.
struct ShellProxyConfig {
  uint32_t type;          // kProxyType*
  int32_t enabled;        // the proxy is in use
  std::u16string server;  // host:port
};

// The connection manager's operations. The device's manager is used until
// a table is installed.
struct ShellConnectionManager {
  int32_t (*map_url)(const char16_t* url, DevGuid* destination);
  // A request answers a waitable handle that is signalled once the manager
  // has an answer.
  int32_t (*establish)(const ShellConnectionRequest* request, DevHandle* connection);
  int32_t (*status)(DevHandle connection, uint32_t* status);
  int32_t (*release)(DevHandle connection, int32_t cache);
  int32_t (*query_proxy)(DevHandle connection, ShellProxyConfig* config);
  uint32_t dial_limit_ms;  // the longest a dial waits
};
// Installs the table (copied); null goes back to the device's manager.
void Shell_SetConnectionManager(const ShellConnectionManager* manager);
const ShellConnectionManager& Shell_GetConnectionManager();

// ---- The record ----

// One source network's proxy entries as the registry lists them.
struct CProxyEntry {
  uint32_t type_mask = 0;   // OR of every type seen
  int32_t http_enable = 0;  // type 1
  std::u16string http_proxy;
  int32_t wap_enable = 0;  // type 2
  std::u16string wap_proxy;
  int32_t socks_enable = 0;  // types 4 and 8
  std::u16string socks_proxy;
};

struct CNetConnection {
  ShellProxyConfig proxy{};  // what the manager last said of a connection's proxy
  int32_t proxy_known = 0;   // 1 after a successful proxy query
  DevHandle connection = 0;  // the connection this shell dialled and holds; 0 none
  DevGuid destination{};     // the network a URL was mapped to
  int32_t choice = 0;        // 1 the Internet destination, 0 the intranet one
  std::map<std::u16string, CProxyEntry> proxies;  // by source network id
  std::u16string pass_through_id;                 // the desktop pass-through destination id
};
// The process-wide record.
CNetConnection& Shell_NetConnection();
// Back to its start (tests); a held connection is released first.
void Shell_ResetNetConnection();

// The connection manager's registry root for this device.
std::u16string Shell_ConnMgrRoot();
// Reads the proxy entries and the desktop pass-through id into the record
// (entries are added and updated, never removed).
void Shell_ReloadConnMgrRegistry();

// 0 when a path exists, else the failure (1 for "none in time").
int32_t Shell_ProbeConnection(int32_t flags);
enum : int32_t { kProbeFreeOnly = 1, kProbeAnyCost = 2 };

// Takes a proxy into the preferences (only while automatic proxy set-up is
// on) and applies it to the engine; answers `enable`. UseProxy becomes
// `enable`, ProxyHost and ProxyPort come from the "host:port" text (an
// empty host when it names none; the engine then uses no proxy).
int32_t Shell_ApplyProxySetting(int32_t enable, const std::u16string& text);
int32_t Shell_ApplyConnectionProxy();
int32_t Shell_ApplyRegistryProxy();

// Dials the Internet, then the intranet: 0 when connected, kShellAbort
// when cancelled, another failure otherwise.
int32_t Shell_DialNetwork();
// Ends a dial that is waiting (from any thread).
void Shell_CancelDial();

// Nonzero when a path to the Internet is there; applies its proxy. Never
// dials.
int Shell_EnsureNetworkConnection();
// Nonzero when no free path is there.
int Shell_IsNetworkDown();
// Dials (after asking, when DialogOnDial is on and no path is there);
// nonzero when connected. Nothing with DoAutoDialup off unless forced.
int Shell_ConnectWithPrompt(int quiet, int force);
// Releases the held connection (after asking, when DialogOnDial is on);
// nonzero when released or none was held.
int Shell_DisconnectWithPrompt(int quiet, int force);
// Run by the application after the options sheet's settings are applied,
// with the automatic proxy setting; the connection keeps no copy of any
// preference (each dial and probe reads them afresh), so nothing to do.
void Shell_ConnectionSettingsHook(int32_t preference);

// ---- The dial-up countdown ----

enum : uint32_t {
  IDD_DIALUP = 229,
  IDC_DIALUP_MESSAGE = 1564,
  IDC_DIALUP_COUNTDOWN = 1561,
  IDC_DIALUP_PROGRESS = 1552,
  kDialUpTimedOut = 500,  // the countdown ran out: go ahead
  kDialUpSeconds = 5,
};

// Counts five seconds down and goes ahead by itself unless the user
// cancels: 1 OK, 2 Cancel, 500 the time ran out, -1 it could not start.
// Callers treat 2 as cancelling and anything else as consent.
class CDialUpDialog : public CDialog {
 public:
  CDialUpDialog(int mode, CWnd* parent);  // mode 1 connect, 0 disconnect
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // The countdown's texts.
  static std::u16string CountdownText(int mode, int seconds);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Tick();
  int mode_;         // 1 connect, 0 disconnect (low byte)
  int elapsed_ = 0;  // whole seconds counted
};
// The dialog's template (registered with the shell's resources).
const AfxDialogTemplate* Shell_DialUpTemplate();
