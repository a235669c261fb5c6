#include "shell/engine_host.h"

#include "engine/wap_profile.h"
#include "html/wml/wml_module.h"

#include "plugins/engine_binding.h"
#include "plugins/object_plugins.h"
#include "plugins/plugin_loader.h"
#include "plugins/surface_text.h"
#include "shell/browser_operations.h"
#include "shell/collection_hooks.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/file_compression.h"
#include "shell/file_dialog_hooks.h"

#include <algorithm>
#include <cstring>

#include "crypto/cert_list.h"
#include "crypto/root_certs.h"
#include "device/system.h"
#include "engine/cert_lists.h"
#include "engine/host_setup.h"
#include "engine/data_stores.h"
#include "engine/settings.h"
#include "net/idn.h"
#include "net/mime.h"
#include "port/ui/input_panel.h"
#include "port/sockets.h"
#include "engine/view_commands.h"
#include "engine/views.h"
#include "port/ui/draw.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "net/http_handler.h"
#include "net/http_library.h"
#include "shell/browser_window.h"
#include "shell/data_files.h"
#include "shell/helper_types.h"
#include "engine/visited_store.h"
#include "port/clock.h"
#include "engine/download_events.h"
#include "shell/main_frame.h"
#include "shell/cruise_run.h"
#include "offline/cruise/cruise_manager.h"
#include "shell/dialogs/common/platform.h"
#include "shell/preferences.h"
#include "bindings/script_host.h"
#include "html/frame_documents.h"
#include "offline/archive/local_content.h"
#include "offline/archive/page_collector.h"
#include "smil/player.h"
#include "shell/request_headers.h"
#include "shell/wave_ring.h"
#include "plugins/flash/sound_device.h"
#include "shell/web_data.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "html/html_engine.h"
#include "style/images/image_boxes.h"
#include "style/images/images.h"
#include "style/layout/box_page_services.h"
#include "style/layout/box_services.h"
#include "style/layout/format_driver.h"
#include "style/layout/document_text.h"
#include "style/layout/layout_install.h"
#include "style/paint/paint.h"
#include "style/paint/transition_snapshot.h"

namespace {

constexpr int32_t kEngineHeapBytes = 26214400;  // 25 MB
constexpr uint16_t kLanguageJapanese = 0x11;     // primary language id

EngineTimerSlot g_slots[kShellTimerSlots];  // process-wide; cleared before the program runs
CBrowserCore* g_core = nullptr;

// The integer start-up values, in the order they are set.
constexpr ShellStartupSetting kStartupSettings[] = {
    {1, 0},   {9, 19},  {10, 30}, {11, 30}, {12, 19}, {18, 2},  {19, 2},  {45, 3},
    {46, 3},  {47, 3},  {57, 15}, {59, -1}, {81, 0},  {82, 0},  {98, 4},  {106, 1},
    {119, 0}, {127, 1}, {134, 20}, {135, 4},
};
constexpr int32_t kStyleSheetSetting = 29;
constexpr int32_t kLanguageSetting = 58;
constexpr int32_t kVisitedSetting = 95;

CEngineHost* HostOf(TimerProvider* record) {
  return record ? static_cast<CEngineHost*>(record->context) : nullptr;
}
CEngineHost* HostOf(EventPump* pump) {
  return pump ? static_cast<CEngineHost*>(pump->context) : nullptr;
}

HWND TimerWindow(CEngineHost* host) {
  return host && host->m_pMainFrame ? host->m_pMainFrame->m_hWnd : nullptr;
}

// ---- The port's records of the shell ----

const char16_t* PreferredFace() {
  static CString face;
  CPreferencesStore* prefs = Shell_GetPreferences();
  face = prefs ? prefs->v.fUseFont : CString();
  return face;
}
int ClearTypeFirst() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  return prefs ? prefs->v.UseClearTypeFont : 0;
}
int HasMainWindow(void*) {
  CWnd* main = AfxGetMainWnd();
  return main && main->m_hWnd ? 1 : 0;
}
int AutoInputPanel(void*) {
  CPreferencesStore* prefs = Shell_GetPreferences();
  return prefs ? prefs->v.fSoftkey : 0;
}

void ReportLowMemoryOfCore() {
  if (CBrowserCore* core = GetBrowserCore()) core->ReportLowMemory();
}

// The application's wait cursor: 1 begins, -1 ends.
void AppWaitCursor(int delta) {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(delta);
}

// Fills what the port reads of the shell before the platform tables are
// filled: the main window, the display depth and the preferences.
void FillPortRecords(CMainFrame* frame) {
  PortHost* host = Port_Host();
  CPreferencesStore* prefs = Shell_GetPreferences();
  host->main_window = frame ? frame->m_hWnd : nullptr;
  host->offscreen = 1;
  if (prefs) {
    if (prefs->drawing_depth) host->display_bits = prefs->drawing_depth;
    host->smart_frame = prefs->smart_frame_effective;
    host->virtual_width = prefs->v.fVirtualSizeWidth;
    host->virtual_height = prefs->v.fVirtualSizeHeight;
  }
  host->screen_width = GetSystemMetrics(SM_CXSCREEN);
  host->dpi_x = ScaleX(96);
  host->font_face = PreferredFace;
  host->cleartype_first = ClearTypeFirst;
  if (frame) {
    host->scroll_mode = frame->m_bScrollMode;
    host->full_screen = frame->m_bFullScreen;
  }
  host->report_low_memory = ReportLowMemoryOfCore;
  host->wait_cursor = AppWaitCursor;
  Shell_InstallFileCompression(true);
  Shell_InstallFileDialogHooks();
  Shell_InstallCollectionHooks();
  static const PortInputPanelShell kPanel = {HasMainWindow, AutoInputPanel, nullptr};
  Port_SetInputPanelShell(&kPanel);
}

void ClearPortRecords() {
  Port_SetInputPanelShell(nullptr);
  Port_SetMainUiTable(nullptr);
  PortHost* host = Port_Host();
  host->main_window = nullptr;
  host->font_face = nullptr;
  host->cleartype_first = nullptr;
  host->report_low_memory = nullptr;
  host->wait_cursor = nullptr;
  Shell_InstallFileCompression(false);
  Shell_RemoveFileDialogHooks();
  Shell_RemoveCollectionHooks();
}

}  // namespace

// ---- Timer slots ----

uint32_t Shell_AllocTimerSlot(TimerCallback callback, void* context) {
  if (!callback) return 0;
  for (uint32_t i = 0; i < kShellTimerSlots; ++i) {
    if (g_slots[i].callback) continue;
    g_slots[i] = {callback, context};
    return kShellFirstTimerId + i;
  }
  return 0;
}

EngineTimerSlot* Shell_GetTimerSlot(uint32_t id) {
  if (id < kShellFirstTimerId || id > kShellLastTimerId) return nullptr;
  return &g_slots[id - kShellFirstTimerId];
}

void Shell_FreeTimerSlot(uint32_t id) {
  if (EngineTimerSlot* slot = Shell_GetTimerSlot(id)) *slot = {};
}

void Shell_ClearTimerSlots() {
  for (EngineTimerSlot& slot : g_slots) slot = {};
}

// ---- Start-up settings ----

const ShellStartupSetting* Shell_StartupSettings(int32_t* out_count) {
  *out_count = int32_t(sizeof kStartupSettings / sizeof kStartupSettings[0]);
  return kStartupSettings;
}

void Shell_FillStartupSettings(EngineSettings* settings, int japanese, int32_t visit_entries) {
  int32_t count = 0;
  const ShellStartupSetting* rows = Shell_StartupSettings(&count);
  for (int32_t i = 0; i < count; ++i) Eng_SetSettingInt(settings, rows[i].index, rows[i].value);
  Eng_SetSettingText(settings, kStyleSheetSetting, kShellDefaultStyleSheet);
  Eng_SetSettingInt(settings, kLanguageSetting, japanese ? 1 : 0);
  Eng_SetSettingInt(settings, kVisitedSetting, visit_entries);
}

// ---- Screen captures for transitions ----

namespace {
// What the frame's view shows under `rect`: a copy of its back buffer.
int CaptureFrameView(FrameRecord* frame, const Rect* rect, PixelSurface* into) {
  return FrameView_CopyBackBuffer(frame->draw.view_window, rect, into);
}
// Text into a surface as the view draws it: the view's text drawing into a
// memory context over the surface.
int DrawSurfaceText(FrameRecord* frame, PixelSurface* surface, CQZ3Font* font,
                    const uint8_t* text, int32_t length, int32_t charset, const Rect* rect,
                    uint32_t colour) {
  CFrameViewWnd* view = frame != nullptr ? frame->draw.view_window : nullptr;
  return Plg_DrawSurfaceText(view, surface, font, text, length, charset, rect->x, rect->y,
                             rect->width, rect->height, colour);
}
constexpr PaintTransitionHooks kTransitionHooks = {CaptureFrameView, DrawSurfaceText};
}  // namespace

// ---- Image display formats ----

namespace {
constexpr int32_t kOpaqueDecodeFormat = 1;  // BMP, WBMP, JPEG, full-screen GIF frames
constexpr int32_t kAlphaDecodeFormat = 2;   // PNG, composed MNG frames, other GIF frames
constexpr ShellDisplayFormats kDisplayFormats[] = {
    {16, 6, 6},  // both to the 16-bit format with a transparent marker
    {32, 1, 2},  // no reduction
};
}  // namespace

const ShellDisplayFormats* Shell_DisplayFormatsFor(int32_t depth) {
  for (const ShellDisplayFormats& row : kDisplayFormats) {
    if (row.depth == depth) return &row;
  }
  return nullptr;
}

int Shell_ApplyDisplayFormats(EngineInstance* engine, int32_t depth) {
  const ShellDisplayFormats* row = Shell_DisplayFormatsFor(depth);
  const PageServicesHooks* pages = engine ? engine->page_services : nullptr;
  if (!row || !pages || !pages->image_formats) return 0;
  ImageFormatTable* table = pages->image_formats(pages->services);
  if (!table) return 0;
  Img_SetTableEntry(table, kOpaqueDecodeFormat, row->opaque);
  Img_SetTableEntry(table, kAlphaDecodeFormat, row->alpha);
  return 1;
}

// ---- Schemes the shell adds ----

int Shell_RegisterSchemes(EngineInstance* engine) {
  if (!engine) return 0;
  int ok = Eng_RegisterScheme(engine, SCHEME_PICT, &engine->pict_handler.base);
  for (const char* name : kShellExtraSchemes) {
    if (Url_RegisterScheme(&engine->schemes, name, 0) < 0) ok = 0;
  }
  return ok ? 1 : 0;
}

void Shell_UnregisterSchemes(EngineInstance* engine) {
  Eng_UnregisterScheme(engine, SCHEME_PICT);
}

// ---- The character fallback ----

int Shell_EntityFallback(uint32_t code_point, int32_t charset, const uint8_t** out,
                         int32_t* length) {
  static uint8_t single;  // the one-byte answer, valid until the next call
  static const uint8_t kCopyright[] = {'(', 'c', ')'};
  static const uint8_t kRegistered[] = {'(', 'R', ')'};
  static const uint8_t kMiddleDot[] = {0x81, 0x45};
  static const uint8_t kBlank[] = {' '};
  const bool c1 = code_point >= 128 && code_point <= 159;
  auto answer = [&](const uint8_t* bytes, int32_t n) {
    *out = bytes;
    *length = n;
    return 1;
  };
  switch (charset) {
    case kCharsetShiftJis:
      if (code_point == 169) return answer(kCopyright, 3);
      if (code_point == 174) return answer(kRegistered, 3);
      if (code_point == 149 || code_point == 183 || code_point == 8226)
        return answer(kMiddleDot, 2);
      return 0;
    case kCharsetWindows1252:
      if (code_point == 160) return answer(kBlank, 1);
      [[fallthrough]];
    case kCharsetLatin1:
    case kCharsetBig5:
    case kCharsetCode129:
      if (!c1) return 0;
      single = uint8_t(code_point);
      return answer(&single, 1);
    default:
      return 0;
  }
}

// ---- The HTTP client's questions ----

int Shell_EnableHttpQuestions(EngineInstance* engine) {
  // In this order; each answers 0 only without an HTTP handler.
  int ok = Eng_SetHttpOption8(engine);
  ok &= Eng_SetPostConfirmHook(engine);
  ok &= Eng_SetHttpOption16(engine);
  ok &= Eng_SetServerCertHook(engine);
  ok &= Eng_SetClientCertHook(engine);
  return ok;
}

// ---- Certificates ----

int32_t Shell_AddBuiltinRoots(EngineInstance* engine) {
  CertList* list = nullptr;
  if (Eng_GetCertList(engine, &list) != 0) return -1;
  int32_t added = 0;
  for (const AddCertRecord* const* root = X509_RootTable; *root != nullptr; ++root) {
    if (X509_AddCertDer(list, *root, 0) >= 0) ++added;
  }
  Eng_SetCertList(engine, list);
  return added;
}

// ---- The host ----

CEngineHost::CEngineHost() = default;

CEngineHost::~CEngineHost() = default;

int CEngineHost::Init(CMainFrame* main_frame) {
  m_pMainFrame = main_frame;
  if (m_listener) m_listener->Attach(static_cast<CBrowserCore*>(this));

  // The heap, the port's drawing header and tables, the library.
  if (m_heapConfigured && !m_heapMade) {
    MemRegion region = m_heapRegion;
    if (!Mem_InitHeapOverRegions(&region, -1)) return 0;
    m_heapMade = 1;
  }
  FillPortRecords(main_frame);
  m_dibHeaderMade = Port_CreateDibHeader();
  Port_FillPlatformTables(&m_uiTable, &m_pluginTable);
  Eng_InitLibrary();
  m_libraryMade = 1;
  Paint_InstallImages();  // the page's images: their steps, drops and release
  // Layout and painting under the render trees and viewports, and the HTML
  // layout handler the instance sets up.
  static LayoutServices layout_services;
  Lay_FillPageBoxServices(&layout_services);
  Plg_FillObjectBoxServices(&layout_services);  // instances come from the plug-in host
  Lay_InstallBoxServices(&layout_services);
  Lay_InstallLayoutHooks();
  Paint_SetImageLayoutHook(Lay_MarkDirtyFrom);  // an image's size reformats its box
  // Paragraphs become line boxes: the document's text measured in the
  // page's fonts.
  Lay_InstallLineFormatting(Lay_DocumentTextSource());
  Paint_InstallHooks();
  Html_InstallEngineHooks();
  Bind_InstallScriptHost();  // the script host's module joins every instance
  Plg_InstallEngineHost();   // and the plug-in host (the instance makes its own)
  Plg_SetMessageBoxHook([](const char16_t* text, const char16_t* caption, uint32_t style) {
    return Shell_FrameMessageBox(text, caption, UINT(style));
  });
  Arch_InstallPageStore();   // and the page collector of saved pages
  Smil_InstallPlayer();      // and the SMIL player (type 23 and its page timer)
  Paint_InstallTransitionHooks(&kTransitionHooks);  // the screen and text under transitions

  // The instance: without it nothing further is configured.
  if (!m_engine || !Eng_InitInstance(m_engine)) return 0;
  m_engineMade = 1;
  // Documents in frames: parsed, built into boxes, formatted and painted.
  Html_InstallFrameDocuments(m_engine);
  // Saved pages: captured, written and read back as archives.
  Arch_InstallLocalContent(m_engine);
  if (m_listener) m_listener->Attach(static_cast<CBrowserCore*>(this));

  // The character fallback, the pictogram handler and the schemes the
  // shell adds.
  Eng_SetCharFallback(m_engine, Shell_EntityFallback);
  Shell_SetHostDisplayDecoder(Url_DecodeHostForDisplay);  // host names shown in Unicode
  Shell_RegisterSchemes(m_engine);
  m_schemesMade = 1;

  CPreferencesStore* prefs = Shell_GetPreferences();
  Eng_SetMainPlatformTables(m_engine, &m_uiTable, &m_pluginTable);
  if (prefs) Shell_ApplyDisplayFormats(m_engine, prefs->drawing_depth);
  Eng_LoadBuiltinIcons(m_engine);

  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Shell_FillStartupSettings(&settings, (GetUserDefaultLangID() & 0x3FF) == kLanguageJapanese,
                            prefs ? Shell_GetVisitEntries() : 100);
  Eng_ApplySettings(m_engine, &settings, 0);
  Eng_FreeSettings(&settings);
  // The cookies kept from the last run.
  Shell_LoadCookies(static_cast<CBrowserCore*>(this), m_engine);
  m_cookiesSaved = Eng_CookieChanges(m_engine);
  m_cookiesSavedAt = Port_GetEngineTicks();

  // The roots every server chain is checked against.
  Shell_AddBuiltinRoots(m_engine);
  // The HTTP client asks before redirects and log-ins, before sending POST
  // data again and about certificates; the prompt dialogs answer.
  Shell_EnableHttpQuestions(m_engine);
  Shell_LoadPasswordStore(m_engine);  // the kept log-ins pre-fill the prompt
  Shell_InstallPromptDialogs();
  static const ShellModalBracket kBracket = {
      [](int hide_input_panel) {
        if (CBrowserCore* core = GetBrowserCore()) core->BeginModal(hide_input_panel);
      },
      [] {
        if (CBrowserCore* core = GetBrowserCore()) core->EndModal();
      }};
  Shell_SetModalBracket(&kBracket);
  // The sheets reset the location bar through the frame, and their message
  // boxes are the shell's (long texts cut).
  static const ShellDialogHost kDialogHost = {
      [](const char16_t* text, const char16_t* caption, uint32_t style) {
        const CMainFrame* frame = Shell_GetMainFrame();
        return Shell_MessageBox(frame != nullptr ? frame->m_hWnd : nullptr, text, caption, style);
      },
      [] {
        if (CMainFrame* frame = Shell_GetMainFrame()) frame->ShowActiveUrlInLocationBar();
      },
      [] {
        if (CMainFrame* frame = Shell_GetMainFrame()) frame->CloseUrlDropDown();
      },
      [] {
        CMainFrame* frame = Shell_GetMainFrame();
        return frame != nullptr && frame->m_hWnd ? frame->RefreshInputPanel() : 0;
      }};
  Shell_SetDialogHost(&kDialogHost);
  Shell_SetNewWindowCheck(Shell_CanOpenWindow);
  // Online until the Auto-Cruise bar or the Offline Browsing command
  // switches.
  Eng_SetFetchMode(m_engine, ENG_FETCH_ONLINE);
  // The search engines of the description files.
  m_searchEnginesMade = Store_InitFormList(&m_searchEngines);
  if (m_searchEnginesMade) Shell_LoadSearchEngines(&m_searchEngines, main_frame);

  // Timers, the message handler and the pump; the pump stays suspended
  // until the first page.
  Eng_InitTimerProvider(&m_timerRecord, ScheduleTimer, CancelTimer, this);
  if (!Eng_InitMessageHandler(&m_messageHandler, m_engine, DispatchEngineMessage, this)) return 0;
  if (!Eng_InitPump(&m_pump, m_engine, &m_timerRecord, this)) return 0;
  m_pumpMade = 1;
  Eng_PumpSetNoticeHook(&m_pump, OnPumpRecovery);
  Eng_PumpSetPreHook(&m_pump, OnPumpIdleCheck);
  Eng_PumpSetPostHook(&m_pump, OnPumpAfterPass);
  Eng_PumpSetDefaultHandler(&m_pump, &m_messageHandler);
  Eng_SetWakeHandler(m_engine, WakePump, this);
  // The download manager: jobs the user starts, and zip and gzip page loads
  // taken over.
  m_downloadsMade = Shell_InitDownloadManager(&m_downloads, m_engine);
  Shell_FillOwnExtensions(&m_ownExtensions);
  // The player's clips go to the shell, known by their extension too.
  if (m_engineMade && Shell_AddClipType(m_engine))
    m_engine->document_resolver.type_decision = Shell_DecideContentType;
  if (m_engineMade) m_engine->document_resolver.group_detection = Shell_DetectCharset;
  // A load waiting for its peer sleeps in the message loop until its socket
  // is ready.
  Port_SetSocketWake(WakeForSocket, this);
  Shell_InstallPortHooks();
  // Discovery's plug-in loading callbacks on the instance's plug-in host.
  Plg_InitShellHost(m_engine);
  // Flash sound fills the wave buffers in the shell's ring order.
  Flash_SoundSetBufferRing(Shell_NextWaveBuffer);
  // Vector text and pixel capture on plug-in surfaces, drawn with the
  // platform's fonts.
  if (m_engineMade) {
    Plg_CompleteFontServices(m_engine);
    Plg_InstallSurfaceTextHooks(m_engine);
  }
  return 1;
}

void CEngineHost::Term() {
  // A browser window lives exactly as long as its view.
  // (The main frame may already be gone: it closes its windows itself.)
  CMainFrame* frame = Shell_GetMainFrame();
  if (frame && frame == m_pMainFrame && m_engineMade) {
    while (!frame->m_tabWindows.empty()) CloseBrowserWindow(int(frame->m_tabWindows.size()) - 1);
  }
  if (m_engineMade) {
    Plg_RemoveSurfaceTextHooks(m_engine);
    Plg_TermFontServices(m_engine);
    Plg_TermShellHost(m_engine);
  }
  Shell_RemovePortHooks();
  Port_SetSocketWake(nullptr, nullptr);
  if (m_searchEnginesMade) {
    Store_ClearFormList(&m_searchEngines);
    m_searchEnginesMade = 0;
  }
  m_pendingDownload = 0;  // the engine's table goes with the instance
  if (m_downloadsMade) {
    Dl_CloseManager(&m_downloads);
    m_downloadRecords.clear();
    m_downloadsMade = 0;
  }
  if (m_pumpMade) {
    Eng_PumpSuspend(&m_pump);
    Eng_TermPump(&m_pump);
    Eng_TermMessageHandler(&m_messageHandler);
    m_pumpMade = 0;
  }
  if (m_schemesMade) {
    Shell_UnregisterSchemes(m_engine);
    m_schemesMade = 0;
  }
  if (m_engineMade) {
    Shell_SavePasswordStore(m_engine);
    Shell_SaveCookies(static_cast<CBrowserCore*>(this), m_engine);
    Eng_DisableCertPrompts(m_engine);
    Eng_SetWakeHandler(m_engine, nullptr, nullptr);
    Html_RemoveFrameDocuments(m_engine);
    Arch_RemoveLocalContent(m_engine);
    Eng_TermInstance(m_engine);
    m_engineMade = 0;
  }
  if (m_libraryMade) {
    Eng_TermLibrary();
    m_libraryMade = 0;
  }
  ClearPortRecords();
  Shell_SetHostDisplayDecoder(nullptr);
  if (m_dibHeaderMade) {
    Port_FreeDibHeader();
    m_dibHeaderMade = 0;
  }
  if (m_heapMade) {
    MemRegion region = m_heapRegion;
    Mem_TermHeap(&region, -1);
    m_heapMade = 0;
  }
  if (m_listener) m_listener->Detach();
}

uint32_t CEngineHost::ScheduleTimer(TimerProvider* record, int32_t delay, TimerCallback callback,
                                    void* context) {
  HWND window = TimerWindow(HostOf(record));
  if (!window) return 0;
  const uint32_t id = Shell_AllocTimerSlot(callback, context);
  if (!id) return 0;
  // No procedure: the main frame gets WM_TIMER and hands the id back.
  if (!SetTimer(window, id, uint32_t(delay < 0 ? 0 : delay), nullptr)) {
    Shell_FreeTimerSlot(id);
    return 0;
  }
  return id;
}

void CEngineHost::CancelTimer(TimerProvider* record, uint32_t id) {
  if (HWND window = TimerWindow(HostOf(record))) KillTimer(window, id);
  Shell_FreeTimerSlot(id);
}

void CEngineHost::OnEngineTimer(uint32_t id) {
  EngineTimerSlot* slot = Shell_GetTimerSlot(id);
  if (!slot || !slot->callback) return;  // cancelled: a late tick
  const EngineTimerSlot fire = *slot;
  *slot = {};
  fire.callback(fire.context);
}

intptr_t CEngineHost::WakePump(void* host) {
  auto* self = static_cast<CEngineHost*>(host);
  if (!self || !self->m_pumpMade) return 0;
  return Eng_PumpKick(&self->m_pump);
}

void CEngineHost::WakeForSocket(void* host) {
  WakePump(host);
}

intptr_t CEngineHost::DispatchEngineMessage(MessageHandlerRecord* record, EngineMessage* message,
                                            MessageAnswer* answer) {
  auto* self = record ? static_cast<CEngineHost*>(record->context) : nullptr;
  if (self) Shell_DispatchToListener(self->m_listener, message, answer);
  return 0;
}

void CEngineHost::OnPumpRecovery(EventPump* pump, uint32_t notices) {
  CEngineHost* self = HostOf(pump);
  if (!self || !(notices & ENG_PUMP_NOTICE_MEMORY) || !self->m_pMainFrame) return;
  // A page keeps what it loaded and built; one with nothing built gives way
  // to an empty page.
  EngineView* view = self->m_pMainFrame->GetActiveView();
  if (view && !Eng_KeepPageAfterLowMemory(self->m_engine, view))
    Eng_RecoverFromLowMemory(self->m_engine, view);
}

int32_t CEngineHost::OnPumpIdleCheck(EventPump* pump) {
  CEngineHost* self = HostOf(pump);
  return self ? self->CheckLowMemory() : 0;
}

int32_t CEngineHost::OnPumpAfterPass(EventPump* pump) {
  CEngineHost* self = HostOf(pump);
  if (!self) return ENG_IDLE;
  self->OpenDownloadedFile();
  const int32_t downloads = self->ServiceDownloads();
  return std::min(downloads, self->SaveChangedCookies());
}

int32_t CEngineHost::SaveChangedCookies() {
  if (!m_engineMade) return ENG_IDLE;
  const uint32_t changes = Eng_CookieChanges(m_engine);
  if (changes == m_cookiesSaved) return ENG_IDLE;
  const uint32_t now = Port_GetEngineTicks();
  const int32_t since = int32_t(now - m_cookiesSavedAt);
  if (since >= 0 && since < kShellCookieSaveSpacingMs) return kShellCookieSaveSpacingMs - since;
  // A failed write is tried again at the next change; the write at the end
  // of the run tells the user when it fails.
  m_cookiesSaved = changes;
  m_cookiesSavedAt = now;
  Shell_SaveCookiesQuietly(m_engine);
  return ENG_IDLE;
}

int32_t CEngineHost::ServiceDownloads() {
  if (!m_downloadsMade) return ENG_IDLE;
  return Dl_ServiceJobs(&m_downloads, Shell_FinishDownload, this);
}

void CEngineHost::ReleasePump() {
  if (m_pumpMade) Eng_PumpResume(&m_pump);
}

void CEngineHost::SuspendPump() {
  if (m_pumpMade) Eng_PumpSuspend(&m_pump);
}

// ---- The core ----

CBrowserCore::CBrowserCore() {
  m_listener = &m_requestListener;
  m_engine = &m_engineInstance;
}

CBrowserCore::~CBrowserCore() {
  if (g_core == this) g_core = nullptr;
}

int CBrowserCore::Init(CMainFrame* main_frame) {
  Port_ShowInputPanel(0);
  m_heapRegion = {nullptr, kEngineHeapBytes};
  m_heapConfigured = 1;
  const int made = CEngineHost::Init(main_frame);
  if (made) {
    Page_InitNavigator(&m_navStep, m_engine);
    m_navStep.mode = NAV_MODE_SEARCH;
    m_navStep.flags = NAV_WRAP | NAV_LOST_OUTSIDE;
    Page_InitNavigator(&m_navSecond, m_engine);
    m_navSecond.mode = NAV_MODE_ALIGNED;
    m_navSecond.flags = NAV_ALTERNATIVE_ORDERS | NAV_WRAP | NAV_LOST_OUTSIDE;
    Page_InitNavigator(&m_navPage, m_engine);
    m_navPage.mode = NAV_MODE_PAGE_2;
    m_navPage.flags = NAV_LOST_OUTSIDE;
    m_navMade = 1;
    ApplyScrollAmounts();
    // Keys reach the page through the input hooks; those the page leaves
    // alone move the focus.
    m_inputHooksMade = Eng_InitInputHooks(&m_inputHooks, m_engine);
    Eng_SetInputTestAction(&m_inputHooks, HOOK_KEY_DOWN, Eng_InputNavTest,
                           Shell_FocusNavigationAction);
    Shell_InstallKeyHooks();
    m_keyAdapter.Bind(this);
    // The step table looks as far ahead as it moves.
    for (int32_t axis : {NAV_AXIS_HORIZONTAL, NAV_AXIS_VERTICAL})
      Page_SetNavMargin(&m_navStep, axis, Shell_GetScrollAmount(), NAV_UNIT_PERCENT);
    Shell_LoadCertStore(m_engine);  // the user's certificates beside the built-in roots
    // What the browser does not show goes to the shell: saved, or opened
    // by the program registered for it.
    Shell_AddShellContentTypes(m_engine);
    Shell_LoadVisitedLinks(this);
    Shell_StartWebData();
    Cruise_InitModule(Shell_GetInstallDir(), Shell_GetMyDocumentsPath());
  }
  if (made && main_frame) main_frame->LoadRecentLists();
  return made;
}

void CBrowserCore::Term() {
  Shell_RemoveKeyHooks();
  if (m_inputHooksMade) {
    Eng_TermInputHooks(&m_inputHooks);
    m_inputHooksMade = 0;
  }
  if (m_navMade) {
    for (FocusNavigator* n : {&m_navStep, &m_navSecond, &m_navPage}) Page_TermNavigator(n);
    m_navMade = 0;
  }
  m_keyAdapter.Bind(nullptr);
  Shell_SaveVisitedLinks(this);
  if (m_engineMade) Shell_SaveCertStore(m_engine);
  Shell_EndWebData();  // saves the web-data file
  if (Cruise_Manager() != nullptr) {
    // The next regular Auto-Cruise run wakes the device. Nothing is shown
    // when that fails: the program is ending, often after a scheduled run
    // with nobody there, and a box would keep it from ending.
    Cruise_ScheduleNextRun();
    Cruise_TermModule();  // saves the entries
  }
  Shell_SetModalBracket(nullptr);
  Shell_SetDialogHost(nullptr);
  CEngineHost::Term();
  m_heapConfigured = 0;
}

int CBrowserCore::OpenDownloadedFile() {
  Shell_OpenDownloadedFile(this);
  return 0x7FFFFFFF;
}

int CBrowserCore::RegisterHelperTypes() {
  // The player's media types go to other applications.
  if (m_engineMade && !Shell_AddHandoverTypes(m_engine)) return 0;
  // Without smart frame handling frames keep the look the browser gives them.
  if (m_engineMade && Shell_GetPreferences() &&
      Shell_GetPreferences()->smart_frame_effective == 0 &&
      !Shell_InstallFrameAttributeFilters(&m_engine->vocabularies))
    return 0;
  // WML decks when the preference asks for them: the WAP profile with the
  // WML layer's share, the WML mode words, and the shell's own content-type
  // decision again (the profile installs its own).
  if (m_engineMade && Shell_GetUseWml() && !m_wmlEnabled) {
    const ResolverDecisionFn decision = m_engine->document_resolver.type_decision;
    if (Eng_InstallWapProfile(m_engine, nullptr, Wml_ProfileInstaller())) {
      m_wmlEnabled = 1;
      m_engine->wml_modes = (m_engine->wml_modes & ~3u) | 1u;
      m_engine->wml_options &= ~1u;
      m_engine->document_resolver.type_decision = decision;
    }
  }
  // The default Accept and Accept-Language lines.
  if (m_engineMade && m_engine->http_ready)
    Shell_SetRequestHeaders(&m_engine->http_handler.library, m_wmlEnabled);
  // The plug-ins: built in, then the libraries of the plug-ins folder.
  DiscoverPlugins();
  // Sound, video and the hand-over types keep the handler they had even
  // where a plug-in names them.
  const PluginLoader* loader = Plg_GetLoader();
  if (m_engineMade && loader && loader->set_type_handling) {
    for (int32_t id : {53, 50, 55, 52, 51, 54, 66})
      loader->set_type_handling(loader->context, m_engine, id, 0);
    for (const char* name : kShellHandoverTypes) {
      const int32_t id = Mime_LookupType(&m_engine->content_types, name, int32_t(std::strlen(name)),
                                         MIME_BY_NAME);
      if (id >= 0) loader->set_type_handling(loader->context, m_engine, id, 0);
    }
  }
  return 1;
}

int CBrowserCore::DiscoverPlugins() {
  const PluginLoader* loader = Plg_GetLoader();
  if (!loader || !m_engineMade) return 1;
  if (loader->register_builtins) loader->register_builtins(loader->context, m_engine, nullptr);
  const CString install = Shell_GetInstallDir();
  if (loader->load_library) {
    const CString folder = install + u"\\Plugins\\";
    CStringList names;
    Shell_ListFiles(folder, u".dll", names);
    for (POSITION at = names.GetHeadPosition(); at;) {
      const CString path = folder + names.GetNext(at);
      loader->load_library(loader->context, m_engine, path);
    }
    const CString applet = install + u"\\appletplug.dll";
    loader->load_library(loader->context, m_engine, applet);
  }
  if (!m_pluginsListed && loader->build_list) {
    loader->build_list(loader->context, m_engine);
    m_pluginsListed = 1;
  }
  return 1;
}

void CBrowserCore::ReleaseWmlSupport() {
  m_wmlEnabled = 0;
}

void CBrowserCore::ApplyScrollAmounts() {
  if (!m_navMade) return;
  for (int32_t axis : {NAV_AXIS_HORIZONTAL, NAV_AXIS_VERTICAL}) {
    Page_SetNavParam(&m_navStep, axis, Shell_GetScrollAmount(), NAV_UNIT_PERCENT);
    Page_SetNavParam(&m_navPage, axis, Shell_GetScrollAmount2(), NAV_UNIT_PERCENT);
  }
}

VisitedStore* CBrowserCore::GetVisitedStore() {
  return m_engineMade ? Eng_InstanceVisitedStore(m_engine) : nullptr;
}

void CBrowserCore::StopAllWindows() {
  CMainFrame* frame = m_pMainFrame;
  if (!frame || !m_engineMade) return;
  // The view's own stop also drops the loads still queued as messages: left
  // there, they would start right after the stop that memory asked for.
  for (CBrowserWindow* window : frame->m_tabWindows) {
    if (window && window->m_pView) Eng_StopViewLoads(m_engine, window->m_pView);
  }
  Eng_WakeHost(m_engine);
}

int32_t CBrowserCore::CheckLowMemory() {
  if (m_stoppedByInputError && !m_busy) {
    m_stoppedByInputError = 0;
    ReportLowMemory();
  }
  if (m_errorShown) return 0;
  if (m_memoryBelowLimit && m_memoryBelowLimit()) {
    StopAllWindows();
    if (m_pMainFrame)
      Shell_MessageBox(m_pMainFrame->m_hWnd, kShellMemoryBelowLimitText, u"Warning",
                       MB_ICONINFORMATION);
    m_errorShown = 1;
  }
  return 0;
}

void CBrowserCore::ReportLowMemory() {
  StopAllWindows();
  if (m_errorShown) return;
  Shell_MessageBox(m_pMainFrame ? m_pMainFrame->m_hWnd : nullptr, kShellOutOfMemoryText,
                   u"Browser Error", MB_ICONHAND);
  m_errorShown = 1;
  // The stopped pages may have lost their soft keys and their layout: the
  // bar and the active window are made again for what is shown now.
  if (m_pMainFrame) m_pMainFrame->m_searchDialogBar.RefreshForPage();
}

// Brackets nest: a dialog opened from a prompt (a certificate viewer) keeps
// the pump modal until the outer prompt ends.
void CBrowserCore::BeginModal(int leave_full_screen) {
  if (m_modalDepth++ > 0) return;
  // The prompt shows on the normal screen; full screen returns after it.
  if (leave_full_screen && m_pMainFrame) {
    m_pMainFrame->SuspendFullScreen(FALSE);
    m_fullScreenSuspended = 1;
  }
  if (!m_pumpMade) return;
  Eng_PumpBeginModal(&m_pump);
  Eng_PumpKick(&m_pump);
}

void CBrowserCore::EndModal() {
  if (m_modalDepth == 0 || --m_modalDepth > 0) return;
  if (m_fullScreenSuspended && m_pMainFrame) m_pMainFrame->SuspendFullScreen(TRUE);
  m_fullScreenSuspended = 0;
  // A second start's address that came during the prompt is acted on now.
  if (m_pMainFrame && m_pMainFrame->m_hWnd && m_pMainFrame->WorkWaiting())
    m_pMainFrame->PostMessage(kShellHandOversDue);
  if (!m_pumpMade) return;
  Eng_PumpEndModal(&m_pump);
  // What waited under the prompt runs now, not at the next wake-up.
  Eng_PumpKick(&m_pump);
}

CBrowserCore* GetBrowserCore() {
  return g_core;
}

void Shell_SetBrowserCore(CBrowserCore* core) {
  g_core = core;
}

EngineInstance* GetEngine() {
  return g_core && g_core->m_engineMade ? g_core->GetEngineInstance() : nullptr;
}
