#include "shell/program.h"

#include "device/framework/resources.h"
#include "device/system.h"
#include "port/ui/font_slots.h"
#include "port/ui/port_host.h"
#include "shell/browser_operations.h"
#include "shell/cruise_run.h"
#include "shell/engine_host.h"
#include "shell/file_compression.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

CBrowserApp* g_app = nullptr;
int g_restart = 0;  // a reboot ended this run

void CloseForRestart(void*) {
  g_restart = 1;
  // The question comes while the main window is being made: the close waits
  // in its queue until the start-up is through.
  if (HWND main = Port_Host()->main_window)
    PostMessageW(main, WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

int CreateMainFrame(void*, CBrowserApp* app) {
  if (!app->GetFirstDocTemplate()) {
    app->AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CLarkspan3Doc),
                                               RUNTIME_CLASS(CMainFrame),
                                               RUNTIME_CLASS(CLarkspan3View)));
  }
  CCommandLineInfo info;
  return app->ProcessShellCommand(info) && app->m_pMainWnd ? 1 : 0;
}

void StopCore(void*) {
  Cruise_ServeDueRuns(nullptr);
  CBrowserCore* core = GetBrowserCore();
  if (!core) return;
  Shell_SetEngineSource(nullptr);
  core->ReleaseWmlSupport();
  core->Term();
  Shell_SetBrowserCore(nullptr);
  delete core;
}

int StartCore(void*, CBrowserApp* app) {
  auto* frame = static_cast<CMainFrame*>(app->m_pMainWnd);
  auto* core = new CBrowserCore;
  Shell_SetBrowserCore(core);
  if (!core->Init(frame)) {
    // A half-made engine is never used: tell the user and end.
    StopCore(nullptr);
    Shell_MessageBox(frame ? frame->m_hWnd : nullptr, kShellEngineFailed, kShellProductTitle,
                     MB_OK | MB_ICONSTOP);
    return 0;
  }
  Shell_SetEngineSource(GetEngine);
  if (frame) Cruise_ServeDueRuns(frame->m_hWnd);
  return 1;
}

int RegisterHelperTypes(void*) {
  CBrowserCore* core = GetBrowserCore();
  return core ? core->RegisterHelperTypes() : 0;
}

int MemoryBelowLimit() {
  return g_app && g_app->m_memoryMonitor.IsBelowLimit() ? 1 : 0;
}

// The core asks the application's monitor before each idle pass.
void StartMemoryMonitor(void*, int32_t limit_mb) {
  if (!g_app) return;
  g_app->m_memoryMonitor.Start(limit_mb > 0 ? uint32_t(limit_mb) : 0);
  if (CBrowserCore* core = GetBrowserCore()) core->m_memoryBelowLimit = MemoryBelowLimit;
}

void ApplyBarPreferences(void*) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->ApplyBarPreferences();
}

void OpenFirstPage(void*, const CString& url) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->OpenFirstPage(url);
}

// "-m": the saved page (any other file as a file address) in the first
// window, which the first-page routine has just made.
int OpenSavedPage(void*, const CString& path) {
  return Shell_OpenFile(path);
}

void UpdateFileAssociations(void*, int on) {
  if (CBrowserApp* app = Shell_RunningApp()) app->UpdateFileAssociations(on);
}

// Runs once the program's loop runs, so that the window is up meanwhile.
void RunScheduled(void*) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->PostMessage(WM_COMMAND, ID_CRUISE_SCHEDULED);
}

const ShellStartParts kParts = {
    nullptr,
    CreateMainFrame,
    StartCore,
    RegisterHelperTypes,
    StopCore,
    ApplyBarPreferences,
    UpdateFileAssociations,
    StartMemoryMonitor,
    {nullptr, OpenFirstPage, OpenSavedPage, RunScheduled},
};

}  // namespace

const ShellStartParts* Shell_ProgramStartParts() {
  return &kParts;
}

void Shell_RestartOnReboot() {
  g_restart = 0;
  Dev_SetRebootHandler(CloseForRestart, nullptr);
}

int Shell_RestartRequested() {
  return g_restart;
}

int32_t Shell_BuildFontCaches() {
  // The face the preferences name picks the faces, and so the files.
  static CString face;
  face = Shell_ComputePreferenceDefaults().font_face;
  PortHost* host = Port_Host();
  host->font_face = [] { return face.GetString(); };
  Shell_InstallFileCompression(true);
  const int32_t written = Port_BuildGlyphCacheFiles();
  host->font_face = nullptr;
  return written;
}

CBrowserApp* Shell_RunningApp() {
  return g_app;
}

void Shell_PrepareProgram() {
  Afx_SetProgramResources(Shell_Resources());
  Shell_ReadScreenMetrics();
  Shell_ClearTimerSlots();
  CMainFrame::ResetSizeState();
  Shell_SetStartParts(&kParts);
}

int Shell_StartProgram(CBrowserApp* app, const char16_t* command_line) {
  app->m_lpCmdLine = command_line ? command_line : u"";
  g_app = app;
  if (app->InitApplication() && app->InitInstance()) return 1;
  if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
  app->ExitInstance();
  g_app = nullptr;
  return 0;
}

int Shell_EndProgram(CBrowserApp* app) {
  if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
  const int code = app->ExitInstance();
  g_app = nullptr;
  return code;
}

int Shell_RunProgram(const char16_t* command_line) {
  Shell_PrepareProgram();
  int code;
  {
    CBrowserApp app;
    g_app = &app;
    code = Shell_WinMain(&app, command_line, SW_SHOW);
    g_app = nullptr;
  }
  Shell_SetStartParts(nullptr);
  return code;
}
