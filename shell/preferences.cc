/*
 * Keeps the browser's preferences in memory, loads and saves them through the application's
 * registry profile, and gives the shell free functions to read and change them. Load and Save
 * expand the same preference list with different macros, so field names and registry names stay in
 * step. Load then overwrites some values with derived or fixed ones. The free functions reach the
 * values through P(), which picks the installed store or a scratch one, so Shell_SetPreferences
 * has to run before changes can last. Setters change memory only, apart from the scroll amounts,
 * which also notify the browser core; Save writes the values out.
 */
#include "shell/preferences.h"

#include "device/registry.h"
#include "device/system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/engine_host.h"

namespace {

constexpr char16_t kSection[] = u"BrowserPref";
constexpr uint16_t kLanguageJapanese = 0x11;  // primary language id
constexpr int32_t kWideScreen = 480;          // pixels: from here on a screen is large
constexpr int32_t kMegabyte = 1048576;

// Not owned: Shell_SetPreferences only stores the pointer, and the store's destructor clears it if
// it still points to that store.
CPreferencesStore* g_store = nullptr;
ShellEngineSource g_engine_source = nullptr;

bool UserIsJapanese() { return Shell_UserIsJapanese(); }

// With PREF_FLAG a stored 5 comes back as 1, so code that compares a flag with 1 works whatever
// number the registry held. With PREF_PLAIN the 5 stays 5.
int32_t ReadInt(CWinApp* app, const char16_t* name, int32_t def, PreferenceLoadRule rule) {
  const int32_t value = int32_t(app->GetProfileInt(kSection, name, def));
  return rule == PREF_FLAG ? (value != 0 ? 1 : 0) : value;
}

}  // namespace

const char16_t kDefaultUserMail[] =
    u"\"\\Program Files\\mail\\UserMailer.exe\" -to \"%to\" -subject \"%subject\" -body "
    u"\"%body\" -cc \"%cc\" -bcc \"%bcc\"";

const char16_t kDefaultWebDataKey[] = u"Lk33-wd.Key9";
const char16_t kDefaultStorageKey[] = u"Lk33:data-files/3f9c2e71b8d04a65";
const char16_t kDefaultStorageIV[] = u"Lk33:iv/5a0e7d1c";
// The array size counts the terminating null, so 33 units mean 32 key units and 17 mean 16 IV
// units. Changing the length of either text stops the build here.
static_assert(sizeof kDefaultStorageKey / sizeof(char16_t) == 33, "32 key bytes");
static_assert(sizeof kDefaultStorageIV / sizeof(char16_t) == 17, "16 IV bytes");

PreferenceDefaults Shell_ComputePreferenceDefaults() {
  PreferenceDefaults d;
  const CString install = Shell_GetInstallDir();
  // One short side is enough to count as small: 640 by 400 gets top.html, while 480 by 640 gets
  // top_VGA.html.
  const bool small_screen =
      Shell_GetScreenWidth() < kWideScreen || Shell_GetScreenHeight() < kWideScreen;
  CString start =
      CString(u"file://") + install + (small_screen ? u"\\top.html" : u"\\top_VGA.html");
  start.Replace(u'\\', u'/');
  d.start_page = start;
  d.cache_dir = install + u"\\cache";
  const bool japanese = UserIsJapanese();
  d.font_face =
      japanese ? CString(u"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF") : CString(u"Courier New");
  d.arch_langset = japanese ? 1 : 0;
  d.wm5_menu = Shell_IsOsVersion5OrLater() ? 1 : 0;
  return d;
}

// The owner may be null, as it is for the scratch store in P(), because SetDefaults never uses it.
// Load, ReadEarly and Save do need a real owner.
CPreferencesStore::CPreferencesStore(CWinApp* owner) : app(owner) {
  SetDefaults();
}

// Clearing the global pointer sends later getter and setter calls to the scratch store instead of
// to a destroyed object.
CPreferencesStore::~CPreferencesStore() {
  SetDefaults();
  if (g_store == this) g_store = nullptr;
}

// Resets only the fields named here. The others keep what they hold, which in a new store is zero
// or empty text from the member initialisers.
void CPreferencesStore::SetDefaults() {
  v.UseProxy = 0;
  v.ProxyHost.Empty();
  v.UseHTTP11 = 0;
  v.UseHTTP11OverProxy = 0;
  v.WordWrap = 1;
  v.Kinsoku = 1;
  v.SetFocus = 1;
  script_module = 1;
  v.ProxyPort = PREF_DEFAULT_PROXY_PORT;
  v.CookieMode = 0;
  l1_cache_entries = 0;
  v.L1CacheTotalSize = 0;
  v.L1CacheContentSize = 0;
  l2_cache_entries = 0;
  v.L2CacheTotalSize = 0;
  v.L2CacheContentSize = 0;
  v.AutoCrawlSaveFlag = 3;
  relayout_needed = 0;
  window_refresh_needed = 0;
}

// Two copies are kept so that an older system can run with the menu off while the user's stored
// choice survives in v.WM5Menu for the next Save.
void CPreferencesStore::ReadWm5Menu(int32_t default_value) {
  v.WM5Menu = ReadInt(app, u"WM5Menu", default_value, PREF_PLAIN);
  wm5_menu_effective = Shell_IsOsVersion5OrLater() ? v.WM5Menu : 0;
}

void CPreferencesStore::ReadEarly() {
  ReadWm5Menu(Shell_IsOsVersion5OrLater() ? 1 : 0);
}

// Reads every listed value first and adjusts afterwards; the order matters because the later
// assignments replace stored values or are computed from them. The defaults are worked out before
// the list is expanded, since the list's default expressions are evaluated in this scope.
void CPreferencesStore::Load() {
  const PreferenceDefaults d = Shell_ComputePreferenceDefaults();
// Putting u"" before the stringized name makes the whole a char16_t literal, so the field name
// itself is the registry name. The saved argument is ignored here: entries that Save skips are
// still read.
#define PREF_INT(name, def, rule, saved) v.name = ReadInt(app, u"" #name, def, rule);
#define PREF_TEXT(name, def, saved) v.name = app->GetProfileString(kSection, u"" #name, def);
#include "shell/preference_list.h"
#undef PREF_INT
#undef PREF_TEXT
  user_agents.Load(app);

  // Catches an empty text as well as a missing value, so the cache folder falls back to the one
  // under the install folder.
  if (v.L2CacheDir.IsEmpty()) v.L2CacheDir = d.cache_dir;
  l1_cache_entries = PREF_L1_CACHE_ENTRIES;
  l2_cache_entries = PREF_L2_CACHE_ENTRIES;
  device_independent = 1;
  drawing_depth = PREF_DRAWING_DEPTH;
  grey_palette = 0;
  // The style switches follow UseCSS whatever was stored for them.
  v.CSSInhibitDefault = 0;
  // The four switches are the inverse of UseCSS: 1 gives 0 in each, 0 gives 1. Shell_SetUseCss
  // repeats this rule, so change both together.
  const int32_t inhibit = v.UseCSS ? 0 : 1;
  v.CSSInhibitImport = v.CSSInhibitLink = v.CSSInhibitStyleAttr = v.CSSInhibitStyleTag = inhibit;
  // SSLVersion keeps the saved choice (a forced 7 would turn SSL 2.0 back
  // on at every start); HTTP/1.1 is always on.
  v.UseHTTP11 = 1;
  script_module = 1;
  script_inhibit_2 = 0;
  // Both words follow from the key mode: mode 0 gives TabOrder 0 and SetFocus 0, mode 1 gives 0
  // and 1, mode 2 gives 2 and 1.
  v.TabOrder = v.fKeyMode == 2 ? 2 : 0;
  v.SetFocus = v.fKeyMode == 0 ? 0 : 1;
  v.WindowInherit = 0;
  v.EnableTabIndex = 0;
  v.EnableExtApp = 1;
  // The running copies are taken here. Shell_SetSmartFrameOperation and Shell_SetWm5Menu change
  // only the saved fields, so they leave these copies as they were.
  smart_frame_effective = v.fSmartFrameOperation;
  wm5_menu_effective = Shell_IsOsVersion5OrLater() ? v.WM5Menu : 0;
}

// Call it only after Load. Before that the fields hold starting values, and writing them would
// replace the user's stored preferences.
void CPreferencesStore::Save() {
#define PREF_INT(name, def, rule, saved) \
  if (saved) app->WriteProfileInt(kSection, u"" #name, v.name);
#define PREF_TEXT(name, def, saved) \
  if (saved) app->WriteProfileString(kSection, u"" #name, v.name);
#include "shell/preference_list.h"
#undef PREF_INT
#undef PREF_TEXT
  // Written from the constant, not from a field; Load likewise sets l2_cache_entries from the
  // constant.
  app->WriteProfileInt(kSection, u"L2CacheEntries", PREF_L2_CACHE_ENTRIES);
  app->WriteProfileInt(kSection, u"UsePlugin", use_plugin);
  user_agents.Save(app);
  FlushProfile();
}

// Flushes the key above the application's own, "Software\" plus m_strRegistryKey. If that key
// cannot be opened, nothing is flushed and the caller is not told.
void CPreferencesStore::FlushProfile() {
  if (!app) return;
  DevKey maker = 0;
  const CString path = CString(u"Software\\") + app->m_strRegistryKey;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, &maker) == ERROR_SUCCESS) {
    RegFlushKey(maker);
    RegCloseKey(maker);
  }
}

int32_t CPreferencesStore::EngineBrowsingMode(int32_t browsing_mode) {
  switch (browsing_mode) {
    case 1:
      return 1;  // text
    case 2:
      return 3;  // simple
    case 3:
      return 2;  // rapid-render
    default:
      return 0;  // full
  }
}

void Shell_SetEngineSource(ShellEngineSource source) {
  g_engine_source = source;
}
// The hook is asked on each call and no engine pointer is kept here, so the answer follows
// whatever the hook returns at that moment. Callers must expect null.
EngineInstance* Shell_GetEngine() {
  return g_engine_source ? g_engine_source() : nullptr;
}

CPreferencesStore* Shell_GetPreferences() {
  return g_store;
}
void Shell_SetPreferences(CPreferencesStore* store) {
  g_store = store;
}

// ---- Getters and setters ----

namespace {

// The running store; a scratch one when there is none, so a call before
// start-up changes nothing that lasts.
CPreferencesStore& P() {
  if (g_store) return *g_store;
  // Created on first use and shared by all calls made without a store. Values set in it stay there
  // and are not carried over to a store installed later. Its owner is null, so it must not be
  // loaded or saved.
  static CPreferencesStore scratch(nullptr);
  return scratch;
}

// Only raises the two flags; no drawing happens here.
void MarkViewsChanged() {
  P().relayout_needed = 1;
  P().window_refresh_needed = 1;
}

// Setters of view preferences: a change asks for relayout and refresh.
void SetViewValue(int32_t* field, int32_t value) {
  // Storing the same value again raises no flags, which spares a needless relayout.
  if (*field == value) return;
  *field = value;
  MarkViewsChanged();
}

}  // namespace

// Getters that return the field and setters that store their argument.
#define PLAIN_PAIR(Name, Type, field) \
  Type Shell_Get##Name() {            \
    return P().v.field;               \
  }                                   \
  void Shell_Set##Name(Type value) {  \
    P().v.field = value;              \
  }
// These setters store the argument as given: no range check, and no relayout or refresh flag.
PLAIN_PAIR(StartPageUrl, CString, StartPageURL)
PLAIN_PAIR(CacheFolder, CString, L2CacheDir)
PLAIN_PAIR(BrowsingMode, int32_t, BrowsingMode)
PLAIN_PAIR(SendReferer, int32_t, SendReferer)
PLAIN_PAIR(UseHttp11, int32_t, UseHTTP11)
PLAIN_PAIR(UseProxy, int32_t, UseProxy)
PLAIN_PAIR(UseNoProxyHosts, int32_t, UseNoProxyHosts)
PLAIN_PAIR(UseLarkspanDefault, int32_t, UseLarkspanDefault)
PLAIN_PAIR(WindowResize, int32_t, fWindowResize)
PLAIN_PAIR(Wm5Menu, int32_t, WM5Menu)
PLAIN_PAIR(SmartFrameOperation, int32_t, fSmartFrameOperation)
PLAIN_PAIR(UseAutoCompletion, int32_t, UseAutoCompletion)
PLAIN_PAIR(UseEditAssist, int32_t, UseEditAssist)
PLAIN_PAIR(AutoInputPanel, int32_t, fSoftkey)
PLAIN_PAIR(ZoomPercentage, int32_t, fZoomPercentage)
PLAIN_PAIR(VirtualSizeWidth, int32_t, fVirtualSizeWidth)
PLAIN_PAIR(VirtualSizeHeight, int32_t, fVirtualSizeHeight)
PLAIN_PAIR(ArchiveLangSet, int32_t, SavedArchLangset)
PLAIN_PAIR(ProportionalFont, int32_t, UseProportionalFont)
PLAIN_PAIR(ClearTypeFont, int32_t, UseClearTypeFont)
PLAIN_PAIR(ConfirmAtOpen, int32_t, ConfirmAtOpen)
PLAIN_PAIR(ConfirmAtOpenByScript, int32_t, ConfirmAtOpenByScript)
PLAIN_PAIR(ConfirmAtProtocolChange, int32_t, ConfirmAtProtocolChange)
PLAIN_PAIR(ConfirmAtMailOpen, int32_t, ConfirmAtMailOpen)
PLAIN_PAIR(ConfirmAtLaunch, int32_t, ConfirmAtLaunch)
PLAIN_PAIR(ProxyAutoConfig, int32_t, ProxyAutomaticSettingEnable)
PLAIN_PAIR(DialogOnDial, int32_t, DialogOnDial)
PLAIN_PAIR(AutoDialup, int32_t, DoAutoDialup)
PLAIN_PAIR(UserMailCommandLine, CString, UserMailCommandLine)
PLAIN_PAIR(RegisteredExtAssocs, CString, RegisteredExtAssocs)
PLAIN_PAIR(UseWml, int32_t, UseWML)
PLAIN_PAIR(FwdBackByRightLeft, int32_t, fFwdBackByRightLeft)
PLAIN_PAIR(CaseSensitive, int32_t, fCaseSensitive)
PLAIN_PAIR(Utf8EncodedUrl, int32_t, UTF8EncodedURL)
PLAIN_PAIR(FontFace, CString, fUseFont)
// The scroll amounts: a change reaches the browser core's navigation
// tables at once (the step table and the page table).
namespace {
// The field is stored before the core is called, because ApplyScrollAmounts is given no value.
// Without a browser core the new amount is just stored.
void SetScrollAmountField(int32_t* field, int32_t value) {
  if (*field == value) return;
  *field = value;
  if (CBrowserCore* core = GetBrowserCore()) core->ApplyScrollAmounts();
}
}  // namespace
int32_t Shell_GetScrollAmount() {
  return P().v.ScrollMoveAmountPercentage;
}
void Shell_SetScrollAmount(int32_t value) {
  SetScrollAmountField(&P().v.ScrollMoveAmountPercentage, value);
}
int32_t Shell_GetScrollAmount2() {
  return P().v.ScrollMoveAmountPercentage2;
}
void Shell_SetScrollAmount2(int32_t value) {
  SetScrollAmountField(&P().v.ScrollMoveAmountPercentage2, value);
}
#undef PLAIN_PAIR

int32_t Shell_GetDisconnectOnExit() {
  return P().v.fDisconnect;
}
int32_t Shell_GetEnableExtApp() {
  return P().v.EnableExtApp;
}
void Shell_GetDecodeRegionModes(int32_t* foreground, int32_t* background) {
  *foreground = P().v.ForeGroundDecodeRegionMode;
  *background = P().v.BackGroundDecodeRegionMode;
}
void Shell_SetDecodeRegionModes(int32_t foreground, int32_t background) {
  P().v.ForeGroundDecodeRegionMode = foreground;
  P().v.BackGroundDecodeRegionMode = background;
}

// TableLayout decides first: 0 leaves the choice to FitIntoPane, 2 means mode 2, and other values
// read as 0. Reading mode 2 also writes FitIntoPane back to 1, so this getter can change the
// store.
int32_t Shell_GetDisplayMode() {
  PreferenceValues& v = P().v;
  if (v.TableLayout == 0) return v.FitIntoPane ? 1 : 0;
  if (v.TableLayout != 2) return 0;
  v.FitIntoPane = 1;
  return 2;
}
// Mode 1 stores FitIntoPane 1 and TableLayout 0, mode 2 stores 1 and 2, and other modes store 0
// and 0.
void Shell_SetDisplayMode(int32_t mode) {
  PreferenceValues& v = P().v;
  v.FitIntoPane = mode == 1 || mode == 2 ? 1 : 0;
  v.TableLayout = mode == 2 ? 2 : 0;
}
// The list runs opposite to the stored scale: stored 4 reads as index 0, stored 1 as index 3. A
// stored value outside 0 to 4 reads as the middle entry, 2.
int32_t Shell_GetFontIndex() {
  const int32_t index = P().v.FontIndex;
  return index >= 0 && index <= 4 ? 4 - index : 2;
}
void Shell_SetFontIndex(int32_t index) {
  P().v.FontIndex = index >= 0 && index <= 4 ? 4 - index : 2;
}

namespace {
constexpr int32_t kPopupModes[] = {4, 0, 3};  // by list index: do not open, open, prompt
}  // namespace

// The reverse of kPopupModes, except that stored values other than 4 and 3 all read as index 1,
// not just 0.
int32_t Shell_GetUnwantedPopup() {
  const int32_t stored = P().v.fUnwantedPopup;
  return stored == 4 ? 0 : stored == 3 ? 2 : 1;
}
void Shell_SetUnwantedPopup(int32_t index) {
  if (index >= 0 && index < 3) P().v.fUnwantedPopup = kPopupModes[index];
}
void Shell_GetMailOptions(int32_t* use_mailto, int32_t* use_user_mail) {
  *use_mailto = P().v.UseMailto;
  *use_user_mail = P().v.UseUserMail;
}
void Shell_SetMailOptions(int32_t use_mailto, int32_t use_user_mail) {
  P().v.UseMailto = use_mailto;
  P().v.UseUserMail = use_user_mail;
}
int32_t Shell_GetUserStyleSheet(CString* path) {
  *path = P().v.CSSUserStylePath;
  return P().v.UseCSSUserStyle;
}
// The path is remembered even when the style is switched off, so Shell_GetUserStyleSheet can still
// return it; only CSSDefaultPath is emptied.
void Shell_SetUserStyleSheet(int32_t on, const CString& path) {
  PreferenceValues& v = P().v;
  v.UseCSSUserStyle = on;
  v.CSSUserStylePath = path;
  v.CSSDefaultPath = on ? path : CString();
}

CString Shell_GetNoProxyHosts() {
  return P().v.NoProxyHosts;
}
// An empty text clears the list, whereas null leaves it as it is.
void Shell_SetNoProxyHosts(const char16_t* hosts) {
  if (hosts) P().v.NoProxyHosts = hosts;
}

// The limit is applied on reading too, because Load takes the registry number unchecked: a stored
// 1500 reads as 999 while the field keeps 1500.
int32_t Shell_GetVisitEntries() {
  return P().v.VisitEntries > PREF_VISIT_ENTRIES_MAX ? PREF_VISIT_ENTRIES_MAX : P().v.VisitEntries;
}
void Shell_SetVisitEntries(int32_t entries) {
  P().v.VisitEntries = entries > PREF_VISIT_ENTRIES_MAX ? PREF_VISIT_ENTRIES_MAX : entries;
}
int32_t Shell_GetDaysToExpireVisits() {
  const int32_t days = P().v.DaysToExpireVisits;
  return days > PREF_DAYS_TO_EXPIRE_MAX ? PREF_DAYS_TO_EXPIRE_MAX : days;
}
void Shell_SetDaysToExpireVisits(int32_t days) {
  P().v.DaysToExpireVisits = days > PREF_DAYS_TO_EXPIRE_MAX ? PREF_DAYS_TO_EXPIRE_MAX : days;
}

namespace {
constexpr int32_t kCacheModes[] = {512, 1024, 1280};  // by list index
constexpr int32_t kCookieModes[] = {1, 2, 0};         // by list index: accept, never, prompt
}  // namespace

// A stored value that is not in the table reads as index 0, the same entry the setter falls back
// to.
int32_t Shell_GetCacheMode() {
  for (int32_t i = 0; i < 3; ++i)
    if (P().v.CacheMode == kCacheModes[i]) return i;
  return 0;
}
void Shell_SetCacheMode(int32_t index) {
  P().v.CacheMode = index >= 0 && index < 3 ? kCacheModes[index] : kCacheModes[0];
}
int32_t Shell_GetCacheLimit() {
  return P().v.CacheLimit;
}
// One size fills three fields, so the limit and both second-level cache sizes stay equal.
void Shell_SetCacheSize(int32_t kilobytes) {
  P().v.CacheLimit = P().v.L2CacheTotalSize = P().v.L2CacheContentSize = kilobytes;
}
// Stored values and list positions differ: stored 0, the starting value, is index 2, and stored 1
// is index 0.
int32_t Shell_GetCookieMode() {
  for (int32_t i = 0; i < 3; ++i)
    if (P().v.CookieMode == kCookieModes[i]) return i;
  return 0;
}
void Shell_SetCookieMode(int32_t index) {
  P().v.CookieMode = index >= 0 && index < 3 ? kCookieModes[index] : 1;
}
// The field holds bytes; shifting by 20 divides by 1048576 and drops the remainder, so 1.5 MB
// reads as 1. The unsigned cast keeps a value with the top bit set from reading as negative.
int32_t Shell_GetMemoryLimitMB() {
  return int32_t(uint32_t(P().v.MemoryLimit) >> 20);
}
// Clamping comes before the multiplication, so the product is at most 40 * 1048576 = 41943040 and
// cannot overflow.
void Shell_SetMemoryLimitMB(int32_t megabytes) {
  if (megabytes < PREF_MEMORY_LIMIT_MIN_MB) megabytes = PREF_MEMORY_LIMIT_MIN_MB;
  if (megabytes > PREF_MEMORY_LIMIT_MAX_MB) megabytes = PREF_MEMORY_LIMIT_MAX_MB;
  P().v.MemoryLimit = megabytes * kMegabyte;
}
int32_t Shell_GetKeyMode() {
  const int32_t mode = P().v.fKeyMode;
  return mode >= 0 && mode <= 2 ? mode : 0;
}
void Shell_SetKeyMode(int32_t mode) {
  P().v.fKeyMode = mode >= 0 && mode <= 2 ? mode : 0;
}
// One bit per protocol version: a stored 6 gives ssl2 0, ssl3 1 and tls1 1.
void Shell_GetSslVersions(int32_t* ssl2, int32_t* ssl3, int32_t* tls1) {
  const int32_t versions = P().v.SSLVersion;
  *ssl2 = versions & 1 ? 1 : 0;
  *ssl3 = versions & 2 ? 1 : 0;
  *tls1 = versions & 4 ? 1 : 0;
}
void Shell_SetSslVersions(int32_t ssl2, int32_t ssl3, int32_t tls1) {
  P().v.SSLVersion = (ssl2 ? 1 : 0) | (ssl3 ? 2 : 0) | (tls1 ? 4 : 0);
}
int32_t Shell_GetUseCss() {
  return P().v.UseCSS;
}
// The inhibit switches are rewritten even when the value is unchanged, but the views are marked
// only on a real change, so the comparison has to come before the assignment.
void Shell_SetUseCss(int32_t on) {
  PreferenceValues& v = P().v;
  const bool changed = v.UseCSS != on;
  v.UseCSS = on;
  const int32_t inhibit = on ? 0 : 1;
  v.CSSInhibitImport = v.CSSInhibitLink = v.CSSInhibitStyleAttr = v.CSSInhibitStyleTag = inhibit;
  if (changed) MarkViewsChanged();
}
int32_t Shell_GetProxy(CString* host, int32_t* port) {
  *host = P().v.ProxyHost;
  *port = P().v.ProxyPort;
  return P().v.UseProxy;
}
// Leaves UseProxy alone; switching the proxy on or off goes through Shell_SetUseProxy.
void Shell_SetProxy(const CString& host, int32_t port) {
  P().v.ProxyHost = host;
  P().v.ProxyPort = port;
}
// Splits at the first colon: "cache:3128" gives host "cache" and port 3128, while "cache" and
// "cache:" give port 8080. Text after the colon that does not start with a digit gives port 0.
void Shell_SetProxyFromText(const CString& text) {
  const int colon = text.Find(u':');
  if (colon < 0) {
    Shell_SetProxy(text, PREF_DEFAULT_PROXY_PORT);
    return;
  }
  const CString port_text = text.Mid(colon + 1);
  int32_t port = PREF_DEFAULT_PROXY_PORT;
  if (!port_text.IsEmpty()) {
    // The decimal value of the leading digits, held short of overflow.
    int64_t value = 0;
    // Digits are taken only while the value is below 100000, so it never exceeds 999999 and fits
    // the cast: "1234567" yields 123456. The first non-digit ends the loop.
    for (int i = 0; i < port_text.GetLength() && port_text[i] >= u'0' && port_text[i] <= u'9'; ++i)
      value = value < 100000 ? value * 10 + (port_text[i] - u'0') : value;
    port = int32_t(value);
  }
  Shell_SetProxy(text.Left(colon), port);
}
// View preferences: a change asks for relayout and refresh.
#define VIEW_PAIR(Name, field)          \
  int32_t Shell_Get##Name() {           \
    return P().v.field;                 \
  }                                     \
  void Shell_Set##Name(int32_t value) { \
    SetViewValue(&P().v.field, value);  \
  }
VIEW_PAIR(DisplayImage, DisplayImage)
VIEW_PAIR(AnimateImage, AnimateImage)
VIEW_PAIR(DisplayTable, DisplayTable)
VIEW_PAIR(ScriptInhibit, ScriptInhibitExecute)
VIEW_PAIR(WordWrap, WordWrap)
#undef VIEW_PAIR
bool Shell_UserIsJapanese() { return (GetUserDefaultLangID() & 0x3FF) == kLanguageJapanese; }
// For other languages the getter hides the stored value and the setter ignores the call, so the
// stored choice stays untouched.
int32_t Shell_GetKinsoku() {
  return UserIsJapanese() ? P().v.Kinsoku : 0;
}
void Shell_SetKinsoku(int32_t on) {
  if (UserIsJapanese()) SetViewValue(&P().v.Kinsoku, on);
}

int32_t Shell_GetUserAgentIndex() {
  return P().user_agents.selected;
}
void Shell_SetUserAgentIndex(int32_t index) {
  if (index >= 0 && index < UA_RECORDS) P().user_agents.selected = index;
}
CString Shell_GetUserAgentName(int32_t index) {
  if (index < 0 || index >= UA_RECORDS) return CString();
  return P().user_agents.entries[index].name;
}
// Reading an entry also selects it, and Shell_SetUserAgentEntry later writes to that selection.
// The caller's array must have room for UA_TEXTS texts; a bad index leaves both array and
// selection unchanged.
int Shell_GetUserAgentEntry(int32_t index, CString texts[UA_TEXTS]) {
  if (index < 0 || index >= UA_RECORDS) return 0;
  UserAgentTable& table = P().user_agents;
  table.selected = index;
  for (int32_t i = 0; i < UA_TEXTS; ++i) texts[i] = table.entries[index].Text(i);
  return 1;
}
// Takes no index: the target is the record chosen by Shell_GetUserAgentEntry or
// Shell_SetUserAgentIndex, so select first. With record 0 or an out-of-range selection the texts
// are dropped silently.
void Shell_SetUserAgentEntry(const CString texts[UA_TEXTS]) {
  UserAgentTable& table = P().user_agents;
  if (table.selected <= 0 || table.selected >= UA_RECORDS) return;  // record 0 stays built-in
  for (int32_t i = 0; i < UA_TEXTS; ++i) table.entries[table.selected].Text(i) = texts[i];
}
