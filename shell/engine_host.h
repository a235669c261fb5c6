// The browser core: the one shell object that owns the engine. It describes
// and makes the engine heap, fills the port's records and platform tables,
// makes the engine instance and configures it in a fixed order, gives the
// engine one-shot timers carried by the main frame window (ids 100-109),
// wakes and drives the engine's event pump, hands every posted message to
// the request listener, and brackets modal prompts so that only image loads
// run under them. At exit it takes everything down in reverse.
//
// Scheme handlers: the engine binds http: and https: to its HTTP handler
// itself and binds file: by its file-scheme setting; the host binds the
// pictogram handler to pict: and registers mailto: and tel:.
//
// The stores kept in the install folder's data files (shell/data_files.h)
// are read at set-up: the user's certificates, the cookies, the visited
// links, the kept log-ins, the web data and the search engines; they are
// written back at Term before the engine ends.
//
// Does not (yet): install the modules that have not landed: the input
// hooks, the content-type groups handed to the shell, WML and plug-ins.
// Each joins its step of Init and Term when it lands.
//
// A failed engine creation ends the set-up at once (nothing further touches
// the half-made instance) and Init answers 0; the start-up then tells the
// user and ends the program.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "device/framework/afx.h"
#include "engine/focus_navigator.h"
#include "engine/instance.h"
#include "engine/pump.h"
#include "engine/view_input_hooks.h"
#include "offline/savedforms/saved_forms.h"
#include "port/ui/ui_table.h"
#include "shell/browser_listener.h"
#include "shell/dialogs/external_apps.h"
#include "shell/download_notices.h"
#include "shell/key_adapter.h"

class CBrowserWindow;
class CMainFrame;
class CWnd;
struct EngineView;
struct VisitedStore;

// ---- Engine timer slots ----

// Slot i is the main frame's window timer 100 + i.
enum : uint32_t {
  kShellTimerSlots = 10,
  kShellFirstTimerId = 100,
  kShellLastTimerId = kShellFirstTimerId + kShellTimerSlots - 1,
  kShellLastEngineTimerId = 1000,  // WM_TIMER ids up to here go to the core
};

struct EngineTimerSlot {
  TimerCallback callback;  // null: the slot is free
  void* context;           // handed to the callback
};

// The first free slot takes the callback: its timer id, or 0 when all ten
// are in use.
uint32_t Shell_AllocTimerSlot(TimerCallback callback, void* context);
void Shell_FreeTimerSlot(uint32_t id);
// The slot of a timer id, or null outside 100-109.
EngineTimerSlot* Shell_GetTimerSlot(uint32_t id);
void Shell_ClearTimerSlots();

// ---- Start-up settings ----

struct ShellStartupSetting {
  int32_t index;  // engine setting index
  int32_t value;  // integer value (the style sheet and the preference are set apart)
};
// The integer start-up values in the order they are set (the default style
// sheet, the language word and the visited-link size are added by the
// host). Setting 1 stays 0: the check of plain resources on secure pages is
// kept on.
const ShellStartupSetting* Shell_StartupSettings(int32_t* out_count);
inline constexpr char kShellDefaultStyleSheet[] =
    "A:link{text-decoration:underline;}\nA:visited{color:rgb(128,0,128);text-decoration:"
    "underline;}\nA:active {color:red;}";
// Fills the start-up values into a record made by Eng_InitSettings(record, 0).
// `japanese` sets the language word; `visit_entries` the visited-link size.
void Shell_FillStartupSettings(EngineSettings* settings, int japanese, int32_t visit_entries);

// ---- Image display formats ----

// The display formats of the decoders' two formats (1 and 2) for a drawing
// depth: 16 bits turns both into format 6, 32 bits keeps them; 0 for any
// other depth, whose defaults stay.
struct ShellDisplayFormats {
  int32_t depth;   // bits per pixel
  int32_t opaque;  // display format of decoding format 1
  int32_t alpha;   // display format of decoding format 2
};
const ShellDisplayFormats* Shell_DisplayFormatsFor(int32_t depth);
// Writes them into the engine's image-format table: 1 when written, 0 for
// a depth that keeps the defaults or an engine without the table.
int Shell_ApplyDisplayFormats(EngineInstance* engine, int32_t depth);

// ---- Schemes the shell adds ----

// The schemes registered at start-up beyond the built-in ones (flags 0).
inline constexpr const char* kShellExtraSchemes[] = {"mailto:", "tel:"};
// Binds pict: to the engine's pictogram handler and registers the extra
// schemes: 1 when all took, 0 otherwise (what took stays).
int Shell_RegisterSchemes(EngineInstance* engine);
void Shell_UnregisterSchemes(EngineInstance* engine);

// ---- The character fallback ----

enum : int32_t {
  kCharsetShiftJis = 1,
  kCharsetLatin1 = 4,
  kCharsetWindows1252 = 5,
  kCharsetBig5 = 11,
  kCharsetCode129 = 129,
};
// The bytes that stand for a character with no encoding in the charset:
// 1 with *out and *length set (valid until the next call), 0 without.
int Shell_EntityFallback(uint32_t code_point, int32_t charset, const uint8_t** out,
                         int32_t* length);

// ---- The HTTP client's questions ----

// Turns on the handler's redirect and log-in questions (options 8 and 16),
// the POST confirmation and both certificate questions: each is posted to
// the listener. 1 when all took; 0 without an HTTP handler.
int Shell_EnableHttpQuestions(EngineInstance* engine);

// ---- Certificates ----

// Adds the built-in root certificates to the engine's stores in table
// order, through the engine's certificate list; answers how many the
// stores took (a root already there is left as it is), -1 when the list
// could not be had.
int32_t Shell_AddBuiltinRoots(EngineInstance* engine);

// ---- The host ----

// The least time between two writes of the cookie file while the program
// runs: a crash loses at most the cookies of the last few seconds, and a
// page that sets a cookie a millisecond costs one write in this time.
inline constexpr int32_t kShellCookieSaveSpacingMs = 3000;

// CBrowserCore::OnKeyDown's answer when the key went to the engine (or no
// window is active); any other answer is a WM_VSCROLL code for the page.
inline constexpr uint32_t kShellKeyToEngine = 0xFFFF;

class CEngineHost {
 public:
  CEngineHost();
  CEngineHost(const CEngineHost&) = delete;
  CEngineHost& operator=(const CEngineHost&) = delete;
  virtual ~CEngineHost();

  // Configures a fresh engine over the main frame: nonzero on success.
  virtual int Init(CMainFrame* main_frame);
  // Takes down what Init made, in reverse.
  virtual void Term();
  virtual int RegisterHelperTypes() = 0;
  virtual void ReleaseWmlSupport() = 0;
  // Nonzero: a delay (ms) instead of the engine pass (memory is short).
  virtual int32_t CheckLowMemory() = 0;
  virtual int OpenDownloadedFile() = 0;

  EngineInstance* GetEngineInstance() const { return m_engine; }

  // Keys for the active window's page (shell/key_routing.cc): through the
  // input hooks, with the modifier word of the moment. OnKeyDown answers
  // kShellKeyToEngine or a scroll code.
  virtual uint32_t OnKeyDown(uint32_t key, uint32_t repeat, uint32_t key_flags);
  virtual void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t key_flags);
  virtual void OnChar(uint32_t character, uint32_t repeat, uint32_t key_flags);

  // The timer record's operations (the record's context is the host).
  static uint32_t ScheduleTimer(TimerProvider* record, int32_t delay, TimerCallback callback,
                                void* context);
  static void CancelTimer(TimerProvider* record, uint32_t id);
  // The main frame's WM_TIMER for ids 100 to 1000.
  void OnEngineTimer(uint32_t id);
  // The engine's host wake-up handler.
  static intptr_t WakePump(void* host);
  // A watched socket is ready: the pump runs a pass for it.
  static void WakeForSocket(void* host);
  // The message handler record's dispatcher: always 0.
  static intptr_t DispatchEngineMessage(MessageHandlerRecord* record, EngineMessage* message,
                                        MessageAnswer* answer);
  // The pump's callbacks.
  static void OnPumpRecovery(EventPump* pump, uint32_t notices);
  static int32_t OnPumpIdleCheck(EventPump* pump);
  static int32_t OnPumpAfterPass(EventPump* pump);
  // The download service pass: the next wake-up (ENG_IDLE: none).
  int32_t ServiceDownloads();
  // Writes the cookie file when the jar changed since it was last written,
  // at most once every kShellCookieSaveSpacingMs: the next wake-up it needs
  // (ENG_IDLE: nothing waits to be written).
  int32_t SaveChangedCookies();

  // Releases the pump for the first page (the main frame calls it) and
  // suspends it while the main window goes away.
  void ReleasePump();
  void SuspendPump();

  // Browser windows (shell/browser_window.cc). Every window is made here:
  // `view_word` (may be null) holds the opener view on entry and the new
  // view on return. Null when five tabs exist or nothing could be made.
  virtual CBrowserWindow* CreateBrowserWindowFromOpener(EngineView** view_word);
  // Closes tab `index` (ignored outside the list); the ring successor
  // becomes the active tab.
  void CloseBrowserWindow(int index);
  // Lays every browser window out under the tab strip.
  void RelayoutViews(int ignored);

  EventPump m_pump{};                        // driven by the main frame's timers
  MessageHandlerRecord m_messageHandler{};   // {engine, dispatcher, this host}
  TimerProvider m_timerRecord{};             // {schedule, cancel, this host}
  EngineInstance* m_engine = nullptr;        // the engine; the core's embedded instance
  CMainFrame* m_pMainFrame = nullptr;        // its window carries the engine timers
  CEngineRequestListener* m_listener = nullptr;  // the core's listener
  UiPlatformTable m_uiTable{};               // filled by the port
  PluginPlatformTable m_pluginTable{};       // filled by the port
  int32_t m_heapConfigured = 0;              // nonzero once the heap region is described
  MemRegion m_heapRegion{};                  // the described region (base null: reserved)
  int32_t m_heapMade = 0;                    // 1 while this host's heap exists
  int32_t m_engineMade = 0;                  // 1 while the instance exists
  int32_t m_libraryMade = 0;                 // 1 while the library set-up holds
  int32_t m_pumpMade = 0;                    // 1 while the pump and handler exist
  int32_t m_dibHeaderMade = 0;               // 1 while the port's drawing header exists
  int32_t m_schemesMade = 0;                 // 1 while pict: is bound by this host
  SavedFormList m_searchEngines{};           // the internet search's engines, in list order
  ViewInputHooks m_inputHooks{};             // between the page view windows and the engine
  int32_t m_inputHooksMade = 0;              // 1 while m_inputHooks is installed
  int32_t m_searchEnginesMade = 0;           // 1 while m_searchEngines is initialised
  DownloadManager m_downloads{};             // the engine's download jobs
  int32_t m_downloadsMade = 0;               // 1 while m_downloads is initialised
  std::vector<DownloadRecord> m_downloadRecords;  // the manager road's files, in start order
  uint32_t m_cookiesSaved = 0;                    // the jar's change count the cookie file holds
  uint32_t m_cookiesSavedAt = 0;                  // engine tick of that write (or of the load)
  CellRef m_pendingDownload = 0;             // content handed over, saved next; 0 none
  CString m_downloadTarget;                  // where it goes (device path)
  CString m_downloadAside;                   // the earlier file moved aside, or empty
  int32_t m_downloadExpected = -1;           // its length, -1 unknown
  ShellOwnExtensions m_ownExtensions;        // the extensions the browser shows itself
};

// The memory warnings.
inline constexpr char16_t kShellMemoryBelowLimitText[] =
    u"Available memory space is less than the setting value. Set smaller value in  [Memory "
    u"setting] in [Tools]-[Browser Setting]-[General]-[Advanced Setting], if necessary.";
inline constexpr char16_t kShellOutOfMemoryText[] =
    u"Insufficient memory.\nIncrease the free space for executing programs.";

class CBrowserCore : public CEngineHost {
 public:
  CBrowserCore();
  ~CBrowserCore() override;

  int Init(CMainFrame* main_frame) override;
  void Term() override;
  int RegisterHelperTypes() override;
  void ReleaseWmlSupport() override;
  // Before each idle pass: the low-memory warning once per busy period.
  // Always 0.
  int32_t CheckLowMemory() override;
  // Stops every load and says memory ran out, once per busy period; the
  // port calls it too when it cannot make a drawing surface.
  void ReportLowMemory();
  // Every browser window's view stops its loads.
  void StopAllWindows();
  // The engine's visited-link store, null without an engine.
  VisitedStore* GetVisitedStore();
  // The scroll-amount preferences into the navigation tables: both axes of
  // the step table and of the page table, in percent.
  void ApplyScrollAmounts();
  int OpenDownloadedFile() override;
  // Backspace posts Back (with Shift or Control: Forward); Page Up, Page
  // Down, Home and End (and Control with an arrow) answer a scroll code;
  // the rest goes to the engine.
  uint32_t OnKeyDown(uint32_t key, uint32_t repeat, uint32_t key_flags) override;
  void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t key_flags) override;
  // A blank (or an ideographic space) pages the view down, up with
  // Control or Shift held; nothing of it reaches the engine.
  void OnChar(uint32_t character, uint32_t repeat, uint32_t key_flags) override;
  // The plug-ins at start-up: the built-in ones and the libraries of the
  // install folder's plug-ins folder. Always 1.
  int DiscoverPlugins();

  CMainFrame* GetMainFrame() const { return m_pMainFrame; }
  // Then applies the preferences' view settings to the new window.
  CBrowserWindow* CreateBrowserWindowFromOpener(EngineView** view_word) override;
  // Closes the browser window when it is in the tab list.
  void CloseWindowOfView(CBrowserWindow* window);
  // Brackets every modal prompt: only image loads run in between.
  void BeginModal(int leave_full_screen);
  void EndModal();

  int32_t m_busy = 0;                    // the listener's busy flag
  int32_t m_stoppedByInputError = 0;     // set by an input error notice
  int32_t m_connectFailureShown = 0;     // cleared when the listener attaches
  int32_t m_errorShown = 0;              // cleared when the listener attaches
  int32_t m_reservedFlag = 0;            // cleared when the listener attaches
  int32_t m_askBeforeLaunching = 0;      // set to 1 by the listener
  int32_t m_askBeforeNewWindow = 0;      // set to 1 by the listener
  int32_t m_askBeforeScriptWindow = 0;   // set to 1 by the listener
  int32_t m_wmlEnabled = 0;              // 1 when WML support was switched on
  int32_t m_fullScreenSuspended = 0;     // 1 while a modal prompt left full screen
  int32_t m_modalDepth = 0;              // brackets open (a viewer inside a prompt nests)
  EngineInstance m_engineInstance{};     // the engine
  // 1 while free memory is below the configured limit; null until the
  // memory monitor runs (then no warning is given).
  int (*m_memoryBelowLimit)() = nullptr;
  CBrowserRequestListener m_requestListener;
  // The navigation tables: step navigation and scrolling, a second mode,
  // page scrolling (made with the engine, released first at Term).
  FocusNavigator m_navStep{};
  FocusNavigator m_navSecond{};
  FocusNavigator m_navPage{};
  int32_t m_navMade = 0;  // 1 while the tables hold the engine
  int32_t m_pluginsListed = 0;  // 1 once the plug-in list was built
  BrowserKeyAdapter m_keyAdapter;  // bound to this core once the engine exists
};

// The action of the key-press class of the input hooks: moves the focus,
// the frame highlight, or goes back and forward, by the preferences
// "fKeyMode", "fFwdBackByRightLeft" and "fSmartFrameOperation". The key is
// always consumed.
intptr_t Shell_FocusNavigationAction(ViewInputHooks* hooks, HookEvent* event);
// The page view windows' keys to the main frame and the form controls'
// keys to the core (installed with the port hooks).
void Shell_InstallKeyHooks();
void Shell_RemoveKeyHooks();
// Whether the Action key was pressed once (its next press opens the page's
// context menu); tests put it back.
int Shell_ActionPressed();
// The command of Control with a key, 0 for none.
uint32_t Shell_AcceleratorCommand(uint32_t key);
void Shell_ResetActionPressed();

// The application's browser core (null before it exists and after it ends)
// and its engine.
CBrowserCore* GetBrowserCore();
void Shell_SetBrowserCore(CBrowserCore* core);
EngineInstance* GetEngine();
