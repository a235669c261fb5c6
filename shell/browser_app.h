// The browser program's entry and exit: one running instance, the start-up
// sequence with the command line and the start page, and the shut-down
// order.
//
// Does not: build the main frame, the browser core or the memory monitor:
// those modules hand their parts in through ShellStartParts, and start-up
// fails (InitInstance answers FALSE) while a part it needs is missing. The
// shared image list, OLE and socket start-up of the class library have
// nothing to do on the device stand-in and are left out.
//
// Single instance: the first instance holds a kernel mutex named by its
// program path (with "/" for "\") and publishes a hand-over receiver for its
// main window. A second start finds the mutex, looks for the receiver up to
// three times a second apart, brings the window forward and hands its
// command line over as the window's data-copy message (the text with its
// NUL; the sender waits until the window has handled it), then ends with
// -1. An exact "AppRunAtTime" is not handed over: the second start says
// that a scheduled run cannot start while the browser runs.
#pragma once

#include <cstdint>
#include <memory>

#include "device/framework/afxwin.h"
#include "device/handover.h"
#include "device/ui/gdi.h"
#include "shell/command_line.h"
#include "shell/dialogs/folder_tree.h"
#include "shell/memory_monitor.h"
#include "shell/preferences.h"

class CBrowserApp;

// The parts of start-up that the main frame and the browser core supply.
// Every operation answers 1 done, 0 failed, unless it says otherwise.
struct ShellStartParts {
  void* context;
  // Makes the document template, the main frame and its view from the
  // command line (sets app->m_pMainWnd).
  int (*create_main_frame)(void* context, CBrowserApp* app);
  // Creates the browser core and its engine over the main frame.
  int (*start_browser_core)(void* context, CBrowserApp* app);
  int (*register_helper_types)(void* context);
  // Releases the core's WML support, saves the engine's data, destroys the
  // engine and deletes the core. Null: nothing to stop.
  void (*stop_browser_core)(void* context);
  // Shows the bars the preferences ask for and registers the page views'
  // window class. Null: nothing to show.
  void (*apply_bar_preferences)(void* context);
  // Registers (1) or restores (0) the file associations. Null: left as they are.
  void (*update_file_associations)(void* context, int on);
  // Starts the memory monitor with a limit in megabytes. Null: no monitor.
  void (*start_memory_monitor)(void* context, int32_t limit_mb);
  ShellFirstPageActions first_page;  // open_first_page must be set
};
// Installs the parts (null: none); the pointer must outlive start-up.
void Shell_SetStartParts(const ShellStartParts* parts);

// Resources the start-up uses.
enum : uint32_t {
  IDR_MAINFRAME = 128,  // document template: main window title "Larkspan v3.3"
  IDI_BROWSER = 223,    // the big icon of the main window
  IDI_PRODUCT = 179,    // the product icon of the About box
  IDS_CRUISE_BUSY = 45373,
};
inline constexpr char16_t kShellProductTitle[] = u"Larkspan v3.3";
inline constexpr char16_t kShellPlatformName[] = u"Win32 PocketPC";
inline constexpr char16_t kShellVgaLibrary[] = u"QZ33ResVGA.dll";
inline constexpr char16_t kShellMaker[] = u"ORVANE";
inline constexpr char16_t kShellProfileName[] = u"Larkspan33";
// String 45373.
inline constexpr char16_t kShellCruiseBusy[] =
    u"Scheduled Auto-Cruise cannot start while Larkspan v3.3 is running.";

enum : uint32_t { ID_HELP_CONTENTS = 32814 };

class CBrowserApp : public CWinApp {
 public:
  CBrowserApp();
  ~CBrowserApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Makes the program the handler of its file types and addresses (on) or
  // gives them back (shell/file_associations.h). Without the program's
  // whole path nothing is registered.
  void UpdateFileAssociations(BOOL on);

  // The screen bitmap header for the preferences' drawing depth (malloc'd,
  // or null when device-independent drawing is off).
  static BITMAPINFO* BuildScreenBitmapInfo(const CPreferencesStore& prefs);

  // The help command (ID_HELP_CONTENTS): the help start page of the
  // install folder, "Help\qz3_main.htm", in the active browser window,
  // whose view takes the focus.
  void OnHelp();
  // The "Browser Setting" command: the options sheet with the memory
  // monitor stopped around it, then the file associations when "Set as the
  // default browser" changed, the preferences applied and saved, the
  // certificate store saved, the scroll amounts and, when a view setting
  // changed, every window's view settings applied again.
  void OnBrowserSetting();
  void OnAppAbout();

  BITMAPINFO* m_screenInfo = nullptr;         // owned, freed with free
  CPreferencesStore m_prefs;                  // the preferences
  CString m_productTitle;                     // kShellProductTitle once started
  CString m_platformName;                     // kShellPlatformName once started
  HINSTANCE m_vgaLibrary = nullptr;           // the large-screen resources, or null
  int32_t m_prefsLoaded = 0;                  // 1 once Load ran: only then saved at exit
  int32_t m_coreStarted = 0;                  // 1 while the browser core part runs
  DevCopyDataReceiver* m_receiver = nullptr;  // hand-over receiver of the main window
  MemoryMonitor m_memoryMonitor;              // free memory against "MemoryLimit"
  std::unique_ptr<CFileIconList> m_fileIcons;  // the trees' shared icons, from start to exit

 protected:
  DECLARE_MESSAGE_MAP()
};

// The program entry: the single-instance test, then the framework's
// window-program sequence over the application object.
int Shell_WinMain(CBrowserApp* app, const char16_t* command_line, int show);

// The pieces of the single-instance test.
// The mutex name for a program path ("\" turned to "/").
CString Shell_InstanceMutexName(const char16_t* module_path);
// The hand-over receiver name of the program path's main window (the
// product title and the path, case folded).
CString Shell_InstanceReceiverName(const char16_t* module_path);
// Publishes the receiver of the main window; the calling thread's loop runs
// what arrives as it arrives. Null when it cannot.
DevCopyDataReceiver* Shell_PublishInstanceReceiver(HWND main_window, const char16_t* module_path);
void Shell_CloseInstanceReceiver(HWND main_window, DevCopyDataReceiver* receiver);
// A second start's work: up to `tries` looks for the running instance's
// window `pause_ms` apart (at idle priority while waiting), then the
// message or the hand-over. Answers 1 when the window was found.
int Shell_HandOverToRunningInstance(const char16_t* module_path, const char16_t* command_line,
                                    int tries = 3, uint32_t pause_ms = 1000);
// The same test before the screen starts: 1 when another instance runs and
// took the line, so that a second start never shows a window of its own (a
// window shown and gone takes the keyboard from the running program's
// window, and from a question open in it). 0 otherwise, and always for a
// scheduled Auto-Cruise start, which tells the user on the screen.
int Shell_HandOverBeforeScreen(const char16_t* command_line);
