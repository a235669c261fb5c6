// The preferences store: every user preference of the browser in memory,
// read from and written to the section "BrowserPref" of the application's
// registry profile, with one getter and one setter per preference for the
// rest of the shell. The values are listed once, in shell/preference_list.h.
//
// Does not: apply anything to the engine or the registry by itself: the
// setters change memory only; ApplyToEngine hands the values to the engine
// and Save writes them. The engine never reads the registry.
//
// Lifecycle: ReadEarly before the main window exists (the menu style),
// Load once the main window shows, ApplyToEngine once the engine exists and
// after the options sheet, Save after the options sheet and at exit (only
// when Load ran).
#pragma once

#include <cstdint>
#include <string>

#include "device/framework/afxwin.h"
#include "shell/user_agents.h"

struct EngineInstance;
struct EngineSettings;

enum PreferenceLoadRule : int32_t {
  PREF_PLAIN = 0,  // loads as stored
  PREF_FLAG = 1,   // any nonzero number loads as 1
};

// Defaults worked out from the device before the values are read.
struct PreferenceDefaults {
  CString start_page;    // "file://" URL of top.html (top_VGA.html on large screens)
  CString cache_dir;     // install folder + "\cache"
  CString font_face;     // "Courier New"; a Japanese user gets the Japanese gothic face
  int32_t arch_langset;  // 1 for a Japanese user, else 0
  int32_t wm5_menu;      // 1 from system version 5 on
};
PreferenceDefaults Shell_ComputePreferenceDefaults();

// The default command line of the non-default mail program (102 units).
extern const char16_t kDefaultUserMail[];
// The text that unlocks the saved input history when none is set (12 units).
extern const char16_t kDefaultWebDataKey[];
// The data files' built-in key material (32 and 16 units of ASCII), which
// an installation's own random text then overwrites (shell/storage_cipher.h).
extern const char16_t kDefaultStorageKey[];
extern const char16_t kDefaultStorageIV[];

// Fixed values the store keeps without a registry value.
enum : int32_t {
  PREF_L1_CACHE_ENTRIES = 200,  // first-level cache entries
  PREF_L2_CACHE_ENTRIES = 400,  // second-level cache entries (written all the same)
  PREF_DRAWING_DEPTH = 16,      // bits per pixel of the drawing surface
  PREF_VISIT_ENTRIES_MAX = 999,
  PREF_DAYS_TO_EXPIRE_MAX = 99,
  PREF_MEMORY_LIMIT_MIN_MB = 1,
  PREF_MEMORY_LIMIT_MAX_MB = 40,
  PREF_DEFAULT_PROXY_PORT = 8080,
};

// The values of shell/preference_list.h as fields.
struct PreferenceValues {
#define PREF_INT(name, def, rule, saved) int32_t name = 0;
#define PREF_TEXT(name, def, saved) CString name;
#include "shell/preference_list.h"
#undef PREF_INT
#undef PREF_TEXT
};

// What the engine takes beside its settings record: ApplyToEngine keeps the
// last applied set here for the browser core.
struct ShellEngineHostWords {
  std::string cache_folder;  // UTF-8, L2CacheDir as applied
  // UTF-8, the folder the engine's cache took last (empty: none yet); an
  // apply hands the folder over only when it differs from this one.
  std::string engine_cache_folder;
  std::string user_agent;    // UTF-8, the selected record's UA text
  ShellScreenWords screen{};
};

class CPreferencesStore {
 public:
  explicit CPreferencesStore(CWinApp* app);
  virtual ~CPreferencesStore();
  CPreferencesStore(const CPreferencesStore&) = delete;
  CPreferencesStore& operator=(const CPreferencesStore&) = delete;

  // The starting values before Load.
  void SetDefaults();
  // Reads "WM5Menu" only, into both copies (the effective one 0 below system
  // version 5).
  virtual void ReadEarly();
  virtual void Load();
  // Builds the engine's settings record from the values and applies it;
  // then the browsing mode. `engine` null: the engine of the running
  // browser core (Shell_GetEngine); without one nothing is applied. 0.
  virtual int ApplyToEngine(EngineInstance* engine = nullptr);
  // The proxy values alone (settings 140, 118, 116, 117, 105). 1, or 0
  // without an engine.
  int ApplyProxyToEngine(EngineInstance* engine = nullptr);
  // Points the engine's cache at the folder (UTF-8) unless it is there
  // already: 1 there, 0 not (no engine, an empty text, or a cache entry in
  // use).
  int SetEngineCacheFolder(EngineInstance* engine, const std::string& folder);
  // Writes the saved values and the user-agent table, then flushes the
  // maker's key.
  virtual void Save();
  // Puts the maker's key on disk now (the registry keeps changes in memory
  // until a flush or the end of the process).
  void FlushProfile();

  // Fills a settings record (initialised by the caller) as ApplyToEngine
  // does, without applying it. `offline` says offline browsing is on: the
  // cache mode is then left unmarked.
  void FillSettings(EngineSettings* settings, bool offline) const;
  void FillProxySettings(EngineSettings* settings) const;
  // The content of the file named by CSSDefaultPath, or an empty optional
  // (false) when it cannot be read.
  bool ReadDefaultStyleSheet(std::string* out) const;

  // The engine's browsing mode for BrowsingMode (2 and 3 exchanged; others 0).
  static int32_t EngineBrowsingMode(int32_t browsing_mode);

  PreferenceValues v;                  // the "BrowserPref" values
  int32_t effective_arch_langset = 0;  // SavedArchLangset as running (0-15, else 1)
  int32_t script_module = 1;           // always 1: the script host's page module on
  int32_t script_inhibit_2 = 0;        // second script-inhibit word, 0 after loading
  int32_t l1_cache_entries = 0;        // PREF_L1_CACHE_ENTRIES after loading
  int32_t l2_cache_entries = 0;        // PREF_L2_CACHE_ENTRIES after loading
  int32_t device_independent = 0;      // 1 after loading
  int32_t drawing_depth = 0;           // PREF_DRAWING_DEPTH after loading
  int32_t grey_palette = 0;            // 0 after loading
  int32_t use_plugin = 0;              // never set
  int32_t smart_frame_effective = 0;   // fSmartFrameOperation as running
  int32_t wm5_menu_effective = 0;      // WM5Menu as running
  int32_t relayout_needed = 0;         // set by the view setters on a change
  int32_t window_refresh_needed = 0;   // set together with relayout_needed
  int32_t frame_width = 0;             // main frame width in pixels (0: the screen's)
  UserAgentTable user_agents;          // sections "UA" and "UAData%d"
  ShellEngineHostWords host_words;     // as last applied
  CWinApp* app;                        // the owner, through which the registry goes

 private:
  void ReadWm5Menu(int32_t default_value);
};

// ApplyProxyToEngine on the running store (0 without one).
int Shell_ApplyProxySettings();

// The engine of the running browser core, through a hook the browser core
// installs when it has made the engine (null before and after).
using ShellEngineSource = EngineInstance* (*)();
void Shell_SetEngineSource(ShellEngineSource source);
EngineInstance* Shell_GetEngine();

// The store of the running application object (null without one).
CPreferencesStore* Shell_GetPreferences();
void Shell_SetPreferences(CPreferencesStore* store);

// ---- Getters and setters (change memory only) ----

// Plain pairs: the getter answers the field, the setter stores its value.
CString Shell_GetStartPageUrl();  // StartPageURL
void Shell_SetStartPageUrl(CString url);
CString Shell_GetCacheFolder();  // L2CacheDir
void Shell_SetCacheFolder(CString folder);
#define SHELL_INT_PAIR(Name) \
  int32_t Shell_Get##Name(); \
  void Shell_Set##Name(int32_t value);
#define SHELL_TEXT_PAIR(Name) \
  CString Shell_Get##Name();  \
  void Shell_Set##Name(CString value);
SHELL_INT_PAIR(BrowsingMode)
SHELL_INT_PAIR(SendReferer)
SHELL_INT_PAIR(UseHttp11)  // UseHTTP11
SHELL_INT_PAIR(UseProxy)
SHELL_INT_PAIR(UseNoProxyHosts)
SHELL_INT_PAIR(UseLarkspanDefault)
SHELL_INT_PAIR(WindowResize)         // fWindowResize
SHELL_INT_PAIR(Wm5Menu)              // the saved copy of WM5Menu
SHELL_INT_PAIR(SmartFrameOperation)  // the saved copy of fSmartFrameOperation
SHELL_INT_PAIR(UseAutoCompletion)
SHELL_INT_PAIR(UseEditAssist)
SHELL_INT_PAIR(AutoInputPanel)     // fSoftkey
SHELL_INT_PAIR(ZoomPercentage)     // fZoomPercentage
SHELL_INT_PAIR(VirtualSizeWidth)   // fVirtualSizeWidth
SHELL_INT_PAIR(VirtualSizeHeight)  // fVirtualSizeHeight
SHELL_INT_PAIR(ArchiveLangSet)     // SavedArchLangset
SHELL_INT_PAIR(ProportionalFont)   // UseProportionalFont
SHELL_INT_PAIR(ClearTypeFont)      // UseClearTypeFont
SHELL_INT_PAIR(ConfirmAtOpen)
SHELL_INT_PAIR(ConfirmAtOpenByScript)
SHELL_INT_PAIR(ConfirmAtProtocolChange)
SHELL_INT_PAIR(ConfirmAtMailOpen)
SHELL_INT_PAIR(ConfirmAtLaunch)
SHELL_INT_PAIR(ProxyAutoConfig)  // ProxyAutomaticSettingEnable
SHELL_INT_PAIR(DialogOnDial)
SHELL_INT_PAIR(AutoDialup)          // DoAutoDialup
SHELL_INT_PAIR(UseWml)              // UseWML
SHELL_INT_PAIR(FwdBackByRightLeft)  // fFwdBackByRightLeft
SHELL_INT_PAIR(CaseSensitive)       // fCaseSensitive
SHELL_INT_PAIR(Utf8EncodedUrl)      // UTF8EncodedURL
SHELL_INT_PAIR(ScrollAmount)        // ScrollMoveAmountPercentage
SHELL_INT_PAIR(ScrollAmount2)       // ScrollMoveAmountPercentage2
SHELL_TEXT_PAIR(UserMailCommandLine)
SHELL_TEXT_PAIR(RegisteredExtAssocs)
SHELL_TEXT_PAIR(FontFace)  // fUseFont
// View preferences: the setters also set the relayout-needed and
// window-refresh-needed words when the value changes.
SHELL_INT_PAIR(DisplayImage)
SHELL_INT_PAIR(AnimateImage)
SHELL_INT_PAIR(DisplayTable)
SHELL_INT_PAIR(ScriptInhibit)  // ScriptInhibitExecute
SHELL_INT_PAIR(WordWrap)
#undef SHELL_INT_PAIR
#undef SHELL_TEXT_PAIR
CString Shell_GetNoProxyHosts();
void Shell_SetNoProxyHosts(const char16_t* hosts);  // null is ignored
int32_t Shell_GetDisconnectOnExit();                // fDisconnect (no setter)
int32_t Shell_GetEnableExtApp();                    // (no setter)
void Shell_GetDecodeRegionModes(int32_t* foreground, int32_t* background);
void Shell_SetDecodeRegionModes(int32_t foreground, int32_t background);

// Clamping and converting pairs.
int32_t Shell_GetVisitEntries();  // above 999 reads 999
void Shell_SetVisitEntries(int32_t entries);
int32_t Shell_GetDaysToExpireVisits();  // above 99 reads 99
void Shell_SetDaysToExpireVisits(int32_t days);
int32_t Shell_GetCacheMode();  // list index 0, 1, 2 for 512, 1024, 1280
void Shell_SetCacheMode(int32_t index);
int32_t Shell_GetCacheLimit();
void Shell_SetCacheSize(int32_t kilobytes);
int32_t Shell_GetCookieMode();  // list index 0 accept, 1 never, 2 prompt
void Shell_SetCookieMode(int32_t index);
int32_t Shell_GetMemoryLimitMB();
void Shell_SetMemoryLimitMB(int32_t megabytes);  // clamped to 1-40
int32_t Shell_GetKeyMode();
void Shell_SetKeyMode(int32_t mode);
void Shell_GetSslVersions(int32_t* ssl2, int32_t* ssl3, int32_t* tls1);
void Shell_SetSslVersions(int32_t ssl2, int32_t ssl3, int32_t tls1);
int32_t Shell_GetUseCss();
void Shell_SetUseCss(int32_t on);
int32_t Shell_GetProxy(CString* host, int32_t* port);
void Shell_SetProxy(const CString& host, int32_t port);
// host[:port]; no port or an empty one gives 8080.
void Shell_SetProxyFromText(const CString& text);
int32_t Shell_GetKinsoku();  // 0 unless the user language is Japanese
// The user's default language is Japanese (primary language 0x11).
bool Shell_UserIsJapanese();
void Shell_SetKinsoku(int32_t on);

// Display mode 0 Normal, 1 Just-Fit, 2 Smart-Fit, from FitIntoPane and
// TableLayout; any other mode stores Normal.
int32_t Shell_GetDisplayMode();
void Shell_SetDisplayMode(int32_t mode);
// Text-size list index (0 largest to 4 smallest) for FontIndex 4 - index;
// outside 0-4: 2.
int32_t Shell_GetFontIndex();
void Shell_SetFontIndex(int32_t index);
// List index 0 do not open, 1 open, 2 prompt (fUnwantedPopup 4, 0, 3); an
// index outside 0-2 changes nothing.
int32_t Shell_GetUnwantedPopup();
void Shell_SetUnwantedPopup(int32_t index);
void Shell_GetMailOptions(int32_t* use_mailto, int32_t* use_user_mail);
void Shell_SetMailOptions(int32_t use_mailto, int32_t use_user_mail);
// UseCSSUserStyle with CSSUserStylePath; the setter also makes the path the
// default style sheet (CSSDefaultPath) while the flag is set, none otherwise.
int32_t Shell_GetUserStyleSheet(CString* path);
void Shell_SetUserStyleSheet(int32_t on, const CString& path);

// The user-agent table.
int32_t Shell_GetUserAgentIndex();
void Shell_SetUserAgentIndex(int32_t index);
CString Shell_GetUserAgentName(int32_t index);
// Selects record `index` and copies its seven texts out (in UserAgentEntry
// order). 0 for an index outside 0-7.
int Shell_GetUserAgentEntry(int32_t index, CString texts[UA_TEXTS]);
// Stores seven texts into the selected record (never record 0).
void Shell_SetUserAgentEntry(const CString texts[UA_TEXTS]);
