/*
 * Takes the browser from process entry through start-up, the settings command and exit.
 * Shell_WinMain tests a mutex named after the program path and either passes the command line to
 * the running instance or enters the framework, which drives CBrowserApp. InitInstance builds
 * things in dependency order (resources, early preferences, main window, full preferences, core,
 * first page) and sets flags as it goes; ExitInstance reads those flags to undo what was reached.
 * The hand-over receiver, published once the window exists, is shared through g_receiver by the
 * publish, pump and close functions.
 */
#include "shell/browser_app.h"

#include <cstdlib>
#include <cstring>

#include "device/framework/imagelist.h"
#include "device/framework/resources.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/system.h"
#include "device/watch.h"
#include "port/ui/input_panel.h"
#include "shell/browser_operations.h"
#include "shell/connection.h"
#include "shell/data_files.h"
#include "shell/dialogs/common/platform.h"
#include "shell/engine_host.h"
#include "shell/file_associations.h"
#include "shell/main_frame.h"
#include "shell/option_dialogs.h"
#include "shell/option_sheet.h"
#include "shell/resources.h"
#include "shell/start_pages.h"

namespace {

constexpr uint32_t kPathUnits = 260;  // program paths, with the NUL
constexpr int32_t kWideScreen = 480;  // pixels: from here on both sides make a large screen
constexpr int32_t kBaseDpi = 96;
// Hand-over tags: a probe that only brings the window forward, and the
// command line.
constexpr uintptr_t kHandOverLine = 0;
constexpr uintptr_t kHandOverProbe = 1;

// Borrowed, not owned. InitInstance, ExitInstance and OnBrowserSetting all read it, so the parts
// have to stay valid until the program has shut down.
const ShellStartParts* g_parts = nullptr;
DevCopyDataReceiver* g_receiver = nullptr;  // the one published receiver

CString ModulePath() {
  char16_t path[kPathUnits];
  // A path that does not fit makes the call answer the buffer size, 260, so the length is held to
  // 259 units and the NUL is never counted as text.
  const uint32_t n = GetModuleFileNameW(nullptr, path, kPathUnits);
  return CString(path, int(n < kPathUnits ? n : kPathUnits - 1));
}

}  // namespace

void CBrowserApp::UpdateFileAssociations(BOOL on) {
  char16_t path[kPathUnits + 1] = {};
  // The buffer is one unit longer than the limit, so a path of 260 units or more shows up as n >=
  // 260 and is refused instead of being registered cut short. Giving the associations back skips
  // this test and goes ahead even with an empty path.
  const uint32_t n = GetModuleFileNameW(nullptr, path, kPathUnits + 1);
  if (on && (n == 0 || n >= kPathUnits)) return;
  Shell_RegisterFileAssociations(std::u16string(path, n).c_str(), on ? 1 : 0);
}

namespace {

// Runs in the running instance for both kinds of hand-over. The context is the main window given
// at publishing; an answer of 0 for a destroyed window makes the sender's probe count as not
// found, while a probe to a live window answers 1.
intptr_t OnHandOver(void* context, uintptr_t tag, const void* data, uint32_t size, uint32_t) {
  HWND main = static_cast<HWND>(context);
  if (!IsWindow(main)) return 0;
  // While a question is open it keeps the front and the keys.
  CMainFrame* frame = Shell_GetMainFrame();
  if (!(frame && frame->m_hWnd == main && frame->QuestionOpen()) && IsWindowEnabled(main))
    SetForegroundWindow(main);
  if (tag == kHandOverProbe) return 1;
  // The struct only borrows the received bytes. That is enough because SendMessageW returns after
  // the window has handled the message; a handler that needs the line later must copy it.
  COPYDATASTRUCT copy{0, size, const_cast<void*>(data)};
  return SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

// The receiver's socket is watched by the main thread's loop, which sleeps
// until a sender connects: an idle program wakes for nothing. A watch fires
// once, so each turn runs what waits and watches again.
void PumpHandOver(void*) {
  // A wake that comes after the receiver was closed ends here and does not watch again.
  if (!g_receiver) return;
  Dev_PumpCopyData(g_receiver, 0);
  if (g_receiver)  // a handler may have closed it
    Dev_WatchDescriptor(Dev_CopyDataReceiverFd(g_receiver), DEV_WATCH_READ, PumpHandOver, nullptr);
}

bool IsLargeScreen() {
  // Both sides must reach the limit: 480 x 640 counts as large, 320 x 480 does not.
  return Shell_GetScreenWidth() >= kWideScreen && Shell_GetScreenHeight() >= kWideScreen;
}

int32_t ScreenDpiX() {
  HDC dc = GetDC(nullptr);
  // Without a screen context the answer is 96, which fails InitInstance's "more than 96" test and
  // so keeps the ordinary resources.
  const int32_t dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : kBaseDpi;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi;
}

}  // namespace

void Shell_SetStartParts(const ShellStartParts* parts) {
  g_parts = parts;
}

// ---- Single instance ----

CString Shell_InstanceMutexName(const char16_t* module_path) {
  CString name(module_path);
  // Windows reserves the backslash in kernel object names for namespace prefixes, so a raw path
  // could not serve as a name. "\Programs\a.exe" becomes "/Programs/a.exe".
  name.Replace(u'\\', u'/');
  return name;
}

CString Shell_InstanceReceiverName(const char16_t* module_path) {
  // Publisher and sender find each other only by this text, so both must build it here. Folding
  // the case lets two spellings of one path meet.
  CString name = CString(kShellProductTitle) + u"|" + module_path;
  for (int i = 0; i < name.GetLength(); ++i) name.SetAt(i, Dev_FoldCase(name[i]));
  return name;
}

DevCopyDataReceiver* Shell_PublishInstanceReceiver(HWND main_window, const char16_t* module_path) {
  // One receiver per process: while one is open, a further call answers null and leaves it alone.
  if (g_receiver || !main_window) return nullptr;
  g_receiver =
      Dev_PublishCopyDataReceiver(Shell_InstanceReceiverName(module_path), OnHandOver, main_window);
  // Publishing and watching succeed together or not at all. A receiver the loop does not watch
  // would never be pumped, and a sender waits for its answer without a time limit.
  if (g_receiver && !Dev_WatchDescriptor(Dev_CopyDataReceiverFd(g_receiver), DEV_WATCH_READ,
                                         PumpHandOver, nullptr)) {
    Dev_CloseCopyDataReceiver(g_receiver);
    g_receiver = nullptr;
  }
  return g_receiver;
}

void Shell_CloseInstanceReceiver(HWND main_window, DevCopyDataReceiver* receiver) {
  if (!receiver) return;
  (void)main_window;
  // The loop has to forget the descriptor first: it is read from the receiver, which is gone after
  // the close.
  Dev_ForgetDescriptor(Dev_CopyDataReceiverFd(receiver));
  Dev_CloseCopyDataReceiver(receiver);
  if (receiver == g_receiver) g_receiver = nullptr;
}

int Shell_HandOverToRunningInstance(const char16_t* module_path, const char16_t* command_line,
                                    int tries, uint32_t pause_ms) {
  const CString name = Shell_InstanceReceiverName(module_path);
  const int priority = GetThreadPriority(0);
  bool found = false;
  for (int i = 0; i < tries && !found; ++i) {
    intptr_t answer = 0;
    // A delivered probe still counts as a miss when it answers 0. Every miss is followed by a
    // pause, the last one too, so the defaults take about three seconds before 0 is returned.
    found = Dev_SendCopyData(name, kHandOverProbe, nullptr, 0, INFINITE, &answer) && answer;
    if (!found) {
      SetThreadPriority(0, THREAD_PRIORITY_IDLE);
      Sleep(pause_ms);
      // The old priority comes back before the next probe, so the thread never leaves the loop at
      // idle priority.
      SetThreadPriority(0, priority);
    }
  }
  if (!found) return 0;
  const char16_t* line = command_line ? command_line : u"";
  if (CString(line) == kShellRunAtTime) {
    MessageBoxW(nullptr, kShellCruiseBusy, kShellProductTitle, MB_ICONSTOP);
    return 1;
  }
  // The size is in bytes and includes the NUL: "abc" gives (3 + 1) * 2 = 8, and a null or empty
  // line gives 2.
  const uint32_t bytes = uint32_t((Dev_StrLen(line) + 1) * sizeof(char16_t));
  intptr_t answer = 0;
  Dev_SendCopyData(name, kHandOverLine, line, bytes, INFINITE, &answer);
  return 1;
}

int Shell_HandOverBeforeScreen(const char16_t* command_line) {
  if (command_line && CString(command_line) == kShellRunAtTime) return 0;
  const CString path = ModulePath();
  const DevHandle mutex = CreateMutexW(0, Shell_InstanceMutexName(path));
  const bool running = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  // The mutex was made only to read the last error, which has to happen before this close. Were
  // the handle kept, Shell_WinMain would later find the mutex of its own process and end as a
  // second instance.
  if (mutex) CloseHandle(mutex);
  return running ? Shell_HandOverToRunningInstance(path, command_line) : 0;
}

int Shell_WinMain(CBrowserApp* app, const char16_t* command_line, int show) {
  const CString path = ModulePath();
  // Lives as long as the process: the running instance's mark.
  const DevHandle mutex = CreateMutexW(0, Shell_InstanceMutexName(path));
  // If the mutex cannot be made at all, the program starts without the single-instance test. If it
  // exists, this start ends with -1 whether or not the running window was found.
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    Shell_HandOverToRunningInstance(path, command_line);
    CloseHandle(mutex);  // the process ends here; the running instance keeps its own
    return -1;
  }
  return CWinApp::Afx_WinMain(app, command_line, show);
}

// ---- The application object ----

BEGIN_MESSAGE_MAP(CBrowserApp, CWinApp)
ON_COMMAND(ID_HELP_CONTENTS, OnHelp)
ON_COMMAND(ID_BROWSER_SETTING, OnBrowserSetting)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(ID_APP_ABOUT_SHELL, OnAppAbout)
END_MESSAGE_MAP()

CBrowserApp::CBrowserApp() : m_prefs(this) {
  Shell_SetPreferences(&m_prefs);
}

CBrowserApp::~CBrowserApp() {
  // Withdraws the shared pointer only while it still names this object's preferences, so another
  // object's stay installed.
  if (Shell_GetPreferences() == &m_prefs) Shell_SetPreferences(nullptr);
  std::free(m_screenInfo);
}

BITMAPINFO* CBrowserApp::BuildScreenBitmapInfo(const CPreferencesStore& prefs) {
  if (!prefs.device_independent) return nullptr;
  // Depth 32 gives a 32-bit header with 8-8-8 masks; 16 and 15 give 16 bits with 5-6-5 masks; 4,
  // and 8 with the grey palette, give 8 bits with 256 colours. Other depths, such as 24, or 8
  // without the grey palette, answer null.
  const int32_t depth = prefs.drawing_depth;
  const bool masks = depth == 32 || depth == 16 || depth == 15;
  const bool palette = (depth == 8 && prefs.grey_palette) || depth == 4;
  if (!masks && !palette) return nullptr;
  // The header is 40 bytes, so masks make 40 + 3 * 4 = 52 bytes and a palette 40 + 256 * 4 = 1064.
  // calloc leaves the fields not set below, width and height among them, at zero.
  const size_t size = sizeof(BITMAPINFOHEADER) + (masks ? 3 : 256) * sizeof(uint32_t);
  auto* info = static_cast<BITMAPINFO*>(
      std::calloc(1, size < sizeof(BITMAPINFO) ? sizeof(BITMAPINFO) : size));
  if (!info) return nullptr;
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biPlanes = 1;
  uint32_t* colors = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(info) + sizeof h);
  if (masks) {
    h.biCompression = BI_BITFIELDS;
    h.biBitCount = depth == 32 ? 32 : 16;
    const bool wide = depth == 32;
    colors[0] = wide ? 0xFF0000 : 0xF800;
    colors[1] = wide ? 0x00FF00 : 0x07E0;
    colors[2] = wide ? 0x0000FF : 0x001F;
  } else {
    h.biCompression = BI_RGB;
    h.biBitCount = 8;
    for (uint32_t i = 0; i < 256; ++i) {
      // Depth 8 uses the index itself: 200 becomes 0xC8C8C8. Depth 4 repeats sixteen steps: 5 and
      // 21 both give 80, so 0x505050, and the lightest step is 240.
      const uint32_t grey = depth == 8 ? i : (i % 16) * 16;
      colors[i] = grey << 16 | grey << 8 | grey;  // blue, green, red, reserved bytes
    }
  }
  return info;
}

BOOL CBrowserApp::InitInstance() {
  // Large screens with more than 96 dots per inch take the large-screen
  // resources when they are there.
  m_vgaLibrary = nullptr;
  if (IsLargeScreen() && ScreenDpiX() > kBaseDpi) {
    m_vgaLibrary = AfxLoadLibrary(kShellVgaLibrary);
    if (m_vgaLibrary) AfxSetResourceHandle(m_vgaLibrary);
  }

  m_fileIcons = std::make_unique<CFileIconList>();

  // The names and the registry key come before the profile is read, because the framework finds
  // the stored settings under them.
  m_strAppName = kShellProfileName;
  m_strProfileName = kShellProfileName;
  SetRegistryKey(kShellMaker);
  LoadStdProfileSettings(0);
  m_prefs.ReadEarly();

  const ShellStartParts* parts = g_parts;
  // These parts are checked before any window is made, so a missing one ends start-up with nothing
  // on the screen.
  if (!parts || !parts->create_main_frame || !parts->first_page.open_first_page) return FALSE;
  if (!parts->create_main_frame(parts->context, this) || !m_pMainWnd) return FALSE;
  if (HICON icon = static_cast<HICON>(LoadImageW(nullptr, IDI_BROWSER, IMAGE_ICON, 0, 0, 0)))
    m_pMainWnd->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  // The receiver needs the window handle, so it cannot be published earlier. A second start that
  // comes before this point misses its probe and tries again.
  m_receiver = Shell_PublishInstanceReceiver(m_pMainWnd->m_hWnd, ModulePath());

  Shell_PlaceStartPages(Shell_GetInstallDir());
  m_prefs.Load();
  // Set only after Load: ExitInstance saves on this flag, and saving values that were never loaded
  // would overwrite the stored ones.
  m_prefsLoaded = 1;
  m_screenInfo = BuildScreenBitmapInfo(m_prefs);

  m_productTitle = kShellProductTitle;
  if (!parts->start_browser_core || !parts->start_browser_core(parts->context, this)) return FALSE;
  // Set before the steps that can still fail, so that ExitInstance stops the core even when
  // registering the helper types ends start-up.
  m_coreStarted = 1;
  m_platformName = kShellPlatformName;
  m_prefs.ApplyToEngine();
  if (!parts->register_helper_types || !parts->register_helper_types(parts->context)) return FALSE;
  // Start-up only ever registers the associations. Giving them back happens in OnBrowserSetting,
  // when the user turns the preference off.
  if (m_prefs.v.UseLarkspanDefault && parts->update_file_associations)
    parts->update_file_associations(parts->context, 1);
  if (parts->apply_bar_preferences) parts->apply_bar_preferences(parts->context);

  // The first page needs the core, the applied preferences and the bars, so the command line is
  // acted on after all of them.
  Shell_ActOnCommandLine(Shell_ParseCommandLine(m_lpCmdLine), m_prefs.v.StartPageURL,
                         parts->first_page);

  if (parts->start_memory_monitor)
    parts->start_memory_monitor(parts->context, Shell_GetMemoryLimitMB());
  return TRUE;
}

int CBrowserApp::ExitInstance() {
  // A quit posted while the window stands (a scheduled run's end) ends the
  // program as a close does: the window and its views go first, while the
  // core and the document they use are still there.
  if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr) m_pMainWnd->DestroyWindow();
  // Read again after DestroyWindow, which may have cleared the pointer or the handle.
  HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  Shell_CloseInstanceReceiver(main, m_receiver);
  m_receiver = nullptr;
  if (m_coreStarted && g_parts && g_parts->stop_browser_core)
    g_parts->stop_browser_core(g_parts->context);
  m_coreStarted = 0;
  std::free(m_screenInfo);
  m_screenInfo = nullptr;
  if (m_prefsLoaded) m_prefs.Save();
  m_fileIcons.reset();
  if (m_vgaLibrary) {
    // The default resource module is reset before the library is freed, or later resource lookups
    // would go to an unloaded module.
    if (AfxGetResourceHandle() == m_vgaLibrary) AfxSetResourceHandle(nullptr);
    AfxFreeLibrary(m_vgaLibrary);
    m_vgaLibrary = nullptr;
  }
  return CWinApp::ExitInstance();
}

void CBrowserApp::OnHelp() {
  Port_ShowInputPanel(0);
  CMainFrame* frame = Shell_GetMainFrame();
  if (frame != nullptr && frame->GetViewArea() != nullptr) ::SetFocus(frame->GetViewArea());
  const CString path = Shell_GetInstallDir() + CString(u"\\Help\\qz3_main.htm");
  Shell_OpenFile(path);
  if (frame != nullptr) frame->CloseUrlDropDown();
}

void CBrowserApp::OnAppAbout() {
  Shell_ShowAboutDialog();
}

void CBrowserApp::OnBrowserSetting() {
  // The old values are copied before the sheet opens, because the sheet changes m_prefs in place
  // and the comparisons below need both states.
  const int32_t was_default = m_prefs.v.UseLarkspanDefault;
  const int32_t had_images = m_prefs.v.DisplayImage;
  const int32_t had_animations = m_prefs.v.AnimateImage;
  // Both marks are cleared first, so that after the sheet they tell of this visit's changes only.
  m_prefs.relayout_needed = 0;
  m_prefs.window_refresh_needed = 0;

  m_memoryMonitor.Stop();
  Shell_ShowBrowserSettings();
  // The limit is read again after the sheet, so a changed one takes effect with this restart.
  m_memoryMonitor.Start(uint32_t(Shell_GetMemoryLimitMB()));

  CBrowserCore* core = GetBrowserCore();
  int32_t panel_height = 0;
  if (!m_prefs.v.fWindowResize && Port_GetInputPanelHeight(&panel_height)) {
    Port_ShowInputPanel(0);
    if (core) core->RelayoutViews(0);
  }
  // Compared as yes or no: a change between two nonzero values does not touch the associations.
  if ((m_prefs.v.UseLarkspanDefault != 0) != (was_default != 0) && g_parts &&
      g_parts->update_file_associations) {
    g_parts->update_file_associations(g_parts->context, m_prefs.v.UseLarkspanDefault ? 1 : 0);
  }
  m_prefs.ApplyToEngine();
  Shell_ConnectionSettingsHook(m_prefs.v.ProxyAutomaticSettingEnable);
  m_prefs.Save();
  if (EngineInstance* engine = Shell_GetEngine()) Shell_SaveCertStore(engine);
  if (core) core->ApplyScrollAmounts();
  // The engine settings reach only views made later; the tabs already open
  // take the changed view preferences here.
  if (m_prefs.relayout_needed) {
    if (CMainFrame* frame = Shell_GetMainFrame()) frame->ApplyViewPreferences();
  }
  if (m_prefs.window_refresh_needed) {
    if (CMainFrame* frame = Shell_GetMainFrame()) frame->ReapplyWindowSettings();
  }
  // Images and animations changed on the sheet reach the open tabs too,
  // so that the next page follows them and the View menu shows them; a
  // tab's own choice from the View menu stays while the sheet leaves them.
  if (m_prefs.v.DisplayImage != had_images || m_prefs.v.AnimateImage != had_animations) {
    if (CMainFrame* frame = Shell_GetMainFrame()) frame->ApplyImagePreferences();
  }
}
