#include "shell/main_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/framework/shell.h"
#include "device/kernel.h"
#include "device/system.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "net/scheme.h"
#include "port/text_convert.h"
#include "port/ui/child_view.h"
#include "port/ui/input_panel.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/dialogs/common/assist_edit.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/download_notices.h"
#include "shell/engine_host.h"
#include "shell/offline_switch.h"
#include "shell/preferences.h"
#include "shell/program.h"
#include "shell/resources.h"

namespace {

constexpr UINT kSizeMinimized = 1;  // WM_SIZE type of a minimised window

constexpr DWORD kFlatBar = 0x0800;   // flat tool-bar style
constexpr int32_t kWideScreen = 480;  // pixels: from here on the wide widths
constexpr int32_t kBaseDpi = 96;
constexpr uint32_t kTimerBusyBlink = 1;   // the busy animation's timer, killed at destruction
constexpr uint32_t kPausedTimerSleepMs = 99;
constexpr uint32_t kTabStripId = 0x6200;
constexpr uint32_t kFirstTipString = 45500;  // the nine command-bar tool tips
constexpr uint32_t kMenuTips = 3;            // of them, those of the menu's items
constexpr int32_t kUrlTextLimit = 1024;
constexpr int32_t kBarFontPoints = 9;
constexpr intptr_t kSoftKeyTaskEvent = 4130;  // runs a soft key's task; the task in the control word

int32_t g_dpi_x = kBaseDpi, g_dpi_y = kBaseDpi;  // read once at start-up
int32_t g_screen_width = 240;
int32_t g_last_width = -1, g_last_height = -1;  // the last size a resize saw
int g_orientation_changed = 0;                  // the last resize turned the screen
int g_last_synced_tab = 0;                      // tab last refreshed by SyncActiveTab
CMainFrame* g_frame = nullptr;
ShellHostDisplayDecoder g_host_decoder = nullptr;  // null until the URL module gives one

constexpr int32_t kLanguageSets = 16;
constexpr int32_t kUtf8Charset = 31;
// The bar items whose checks the frame clears as it starts.
constexpr uint32_t kBarMenuItems[] = {ID_PAGE_SEARCH, ID_AUTO_CRUISE, ID_INTERNET_SEARCH};

}  // namespace

// ---- Scaling and the message box ----

void Shell_ReadScreenMetrics() {
  HDC dc = GetDC(nullptr);
  if (dc) {
    g_dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
    g_dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
  g_screen_width = GetSystemMetrics(SM_CXSCREEN);
}

void Shell_SetScreenMetrics(int32_t dpi_x, int32_t dpi_y, int32_t width) {
  g_dpi_x = dpi_x;
  g_dpi_y = dpi_y;
  g_screen_width = width;
}

int32_t ScaleX(int32_t n) {
  return (n * g_dpi_x + 48) / 96;
}
int32_t ScaleY(int32_t n) {
  return (n * g_dpi_y + 48) / 96;
}
int Shell_IsNarrowScreen() {
  return g_screen_width < kWideScreen ? 1 : 0;
}

int Shell_MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT style) {
  CString shown(text ? text : u"");
  if (shown.GetLength() >= kShellMessageBoxChars) shown = shown.Left(kShellMessageBoxChars);
  HWND active = GetActiveWindow();
  return MessageBoxW(active ? active : owner, shown, caption, style);
}

namespace {

// A bar's drop-down box is given a rectangle whose bottom includes its open
// list; the closed box itself is one text row that fits inside its bar
// (ScaleY(24) high, the box ScaleY(2) from its top). Left the whole height,
// the box ran far below the bar: its drop button's arrow was cut off, which
// left a bare grey strip at the end of the field, and the list opened far
// below it.
void FitBarComboBox(CComboBox* combo) {
  constexpr int32_t kBoxUnits = 20;  // the box with its edges
  constexpr int32_t kEdgeUnits = 2;  // each edge above and below the field
  combo->SendMessage(CB_SETITEMHEIGHT, WPARAM(-1),
                     LPARAM(ScaleY(kBoxUnits) - 2 * ScaleY(kEdgeUnits)));
}

}  // namespace

int32_t Shell_BarBandWidth(ShellBarControl control) {
  const int32_t units = control == kUrlCombo                                      ? 180
                        : control == kSearchCombo || control == kSearchEngineList ? 190
                        : control == kFindCombo                                   ? 150
                        : control == kCruiseCombo                                 ? 130
                                                                                  : 0;
  return Shell_IsNarrowScreen() ? units : 2 * units;
}

CRect Shell_BarControlRect(ShellBarControl control, int32_t frame_width, bool at_creation) {
  const int32_t left = ScaleX(2), top = ScaleY(2);
  const int32_t list = Shell_IsNarrowScreen() ? 88 : 176;
  // A box reaching past its band is cut off there, drop button and all:
  // the right edge stays a margin inside the band. The search field ends
  // where the engine list beside it begins.
  const int32_t band_right = Shell_BarBandWidth(control) - left;
  auto in_band = [band_right](int32_t right) { return std::min(right, band_right); };
  const int32_t w = std::min(frame_width - ScaleX(54), band_right - left) - list;
  switch (control) {
    case kUrlCombo:
      return CRect(left, top, in_band(frame_width - ScaleX(46)), ScaleY(160));
    case kFindCombo:
      return CRect(left, top, in_band(frame_width - ScaleX(75)), ScaleY(100));
    case kCruiseCombo:
      return CRect(left, top, in_band(frame_width - ScaleX(112)), ScaleY(100));
    case kSearchCombo:
      return CRect(left, top, w, ScaleY(100));
    case kSearchEngineList:
      return CRect(left + w, top, left + w + list, ScaleY(at_creation ? 150 : 100));
    default:
      return CRect(0, 0, 0, 0);
  }
}

// ---- URL display ----

void Shell_SetHostDisplayDecoder(ShellHostDisplayDecoder decoder) {
  g_host_decoder = decoder;
}

int32_t Shell_IdnCharsetFor(int32_t language_set) {
  return language_set >= 0 && language_set < kLanguageSets ? kUtf8Charset : -1;
}

CString CMainFrame::FormatUrlForDisplay(const char* url) {
  if (!url) return CString();
  CTextConvList conv;
  CPreferencesStore* prefs = Shell_GetPreferences();
  if (prefs && prefs->v.fUseIDN && g_host_decoder) {
    const int32_t charset = Shell_IdnCharsetFor(prefs->effective_arch_langset);
    if (MemHandle decoded = g_host_decoder(url, int32_t(std::strlen(url)), charset)) {
      const char16_t* wide = conv.ToWide(static_cast<const char*>(*decoded), kUtf8Charset);
      CString shown(wide ? wide : u"");
      Mem_FreeBuffer(decoded);
      if (wide) return shown;
    }
  }
  const char16_t* wide = conv.ToWide(url, kUtf8Charset);
  return CString(wide ? wide : u"");
}

CString CMainFrame::DecodeIdnUrl(const CString& url) {
  CString lower = url;
  lower.MakeLower();
  if (lower.Find(kIdnPrefix) < 0) return url;
  CTextConvList conv;
  const char* bytes = conv.ToUtf8(url);
  return bytes ? FormatUrlForDisplay(bytes) : url;
}

void CMainFrame::SetLocationText(const char* url) {
  if (m_urlCombo.m_hWnd) m_urlCombo.SetWindowText(url ? FormatUrlForDisplay(url) : CString());
}

HMENU CMainFrame::GetBarMenu() const {
  if (!m_hMenuBar) return m_commandBar.m_hWnd ? m_commandBar.GetBarMenu() : nullptr;
  return reinterpret_cast<HMENU>(::SendMessageW(m_hMenuBar, SHCMBM_GETMENU, 0, 0));
}

// ---- Document and view ----

IMPLEMENT_DYNCREATE(CLarkspan3Doc, CDocument)
IMPLEMENT_DYNCREATE(CLarkspan3View, CBrowserFullScreenView)

BEGIN_MESSAGE_MAP(CLarkspan3View, CBrowserFullScreenView)
ON_WM_ERASEBKGND()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
END_MESSAGE_MAP()

// Keys that reach the document view are the frame's, as the page views'.
void CLarkspan3View::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->OnViewKeyDown(key, repeat, flags);
}
void CLarkspan3View::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->OnViewKeyUp(key, repeat, flags);
}
void CLarkspan3View::OnChar(UINT character, UINT repeat, UINT flags) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->OnViewChar(character, repeat, flags);
}

void CLarkspan3View::OnDraw(HDC) {}

void CLarkspan3View::ApplyFullScreen() {
  CFrameWnd* frame = GetParentFrame();
  if (!frame || !frame->m_hWnd) return;
  HWND menu_bar = frame->GetMenuBar();
  if (full_screen_) {
    if (!m_bHasWindowed) {
      frame->GetWindowRect(&m_windowed);
      m_bHasWindowed = TRUE;
    }
    SetFrameFullScreen(menu_bar, TRUE);
    return;
  }
  CommandBar_Show(menu_bar, TRUE);
  if (m_bHasWindowed) {
    frame->MoveWindow(m_windowed, TRUE);
    m_bHasWindowed = FALSE;
  }
  SHFullScreen(frame->m_hWnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
}

BOOL CLarkspan3View::OnEraseBkgnd(HDC dc) {
  CRect client;
  GetClientRect(&client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  return TRUE;
}

// ---- The frame ----

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

CMainFrame::CMainFrame() {
  g_frame = this;
  LocationBarHooks hooks;
  hooks.open_url = [](const CString& url) { Shell_OpenUrl(url); };
  hooks.show_active_url = [] {
    if (g_frame) g_frame->ShowActiveUrlInLocationBar();
  };
  hooks.focus_page = [] {
    // The page view of the active browser window takes the focus once
    // browser windows exist; until then the view area does.
    if (g_frame && g_frame->m_pBrowserView && g_frame->m_pBrowserView->m_hWnd)
      g_frame->m_pBrowserView->SetFocus();
  };
  hooks.use_auto_completion = [] { return int(Shell_GetUseAutoCompletion()); };
  hooks.has_known_scheme = Shell_HasKnownScheme;
  hooks.set_location_focus = [](int focused) {
    if (g_frame) g_frame->m_bLocationFocus = focused ? TRUE : FALSE;
  };
  hooks.auto_input_panel = [] { return int(Shell_GetAutoInputPanel()); };
  hooks.typed_text = &m_typedUrl;
  Shell_SetLocationBarHooks(hooks);
  EditAssistHooks assist;
  assist.ui_font = [] { return g_frame ? g_frame->m_barFont : HFONT(nullptr); };
  assist.frame_full_screen = [] { return g_frame && g_frame->m_bFullScreen ? 1 : 0; };
  assist.repaint_active_view = [] {
    if (g_frame) g_frame->RepaintActiveView();
  };
  Shell_SetEditAssistHooks(assist);
}

CMainFrame::~CMainFrame() {
  StopAnimations();
  ClearMenuFields();
  SaveRecentLists();
  if (Shell_GetLocationBarHooks().typed_text == &m_typedUrl)
    Shell_SetLocationBarHooks(LocationBarHooks{});
  if (m_barFont) DeleteObject(m_barFont);
  if (g_frame == this) g_frame = nullptr;
  if (CSoftKeyBar::Current() == &m_searchDialogBar) CSoftKeyBar::SetCurrent(nullptr);
}

CMainFrame* Shell_GetMainFrame() {
  return g_frame;
}

std::u16string Shell_GetLocationBarUrl() {
  CMainFrame* frame = Shell_GetMainFrame();
  if (frame == nullptr || frame->m_urlCombo.m_hWnd == nullptr) return {};
  CString text;
  frame->m_urlCombo.GetWindowText(text);
  return Shell_UrlFromLocationText(std::u16string(text.GetString(), size_t(text.GetLength())));
}

int Shell_OpenUrl(const CString& url) {
  CMainFrame* frame = g_frame;
  EngineInstance* engine = GetEngine();
  EngineView* view = frame ? frame->GetActiveView() : nullptr;
  if (!view || !engine || url.IsEmpty()) return 0;
  // The frame's own open: a document load, which a saved page's archive
  // does not answer from its parts.
  frame->OpenUrl(view, Dev_Utf16ToUtf8(url.Str()).c_str());
  return 1;
}

int Shell_HasKnownScheme(const CString& text) {
  const int colon = text.Find(u':');
  if (colon <= 0) return 0;
  const std::string name = Dev_Utf16ToUtf8(text.Left(colon + 1).Str());
  if (Url_LookupBuiltinScheme(name.data(), int32_t(name.size()))) return 1;
  EngineInstance* engine = Shell_GetEngine();
  return engine && Url_LookupScheme(&engine->schemes, name.data(), int32_t(name.size())) >= 0;
}

void CMainFrame::LoadRecentLists() {
  m_bListsLoaded = TRUE;
  m_urlList.Load();
  m_searchTextList.Load();
  m_urlCombo.SetList(&m_urlList);
  m_findCombo.SetList(&m_searchTextList);
  m_searchCombo.SetList(&m_searchTextList);
}

void CMainFrame::SaveRecentLists() {
  if (!m_bListsLoaded) return;
  m_urlList.Save();
  m_searchTextList.Save();
}

void CMainFrame::ShowActiveUrlInLocationBar() {
  EngineView* view = GetActiveView();
  StrAtom url = view && view->root ? Frm_GetDocumentUrl(view->root) : nullptr;
  const std::string text = url ? std::string(Str_AtomText(url), size_t(Str_AtomLength(url))) : "";
  SetLocationText(url ? text.c_str() : nullptr);
  UpdateCertificateButton();
}

void CMainFrame::UpdateCertificateButton() {
  // Enabled only while the page on screen came over a secure connection.
  if (m_certButtonBar.m_hWnd) m_certButtonBar.OnUpdateCmdUI(this, FALSE);
}

void CMainFrame::CloseUrlDropDown() {
  if (m_urlCombo.m_hWnd) m_urlCombo.ShowDropDown(FALSE);
}

void CMainFrame::ResetSizeState() {
  g_last_width = g_last_height = -1;
  g_orientation_changed = 0;
  g_last_synced_tab = 0;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
  return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::CreateBand(CToolBar& bar, uint32_t resource, int32_t width, CComboBox* combo,
                            uint32_t combo_id, ShellBarControl control, DWORD combo_style,
                            int limit) {
  static uint32_t next_id = ID_BAND_CONTROL;
  if (!bar.CreateEx(&m_bands, kFlatBar, WS_CHILD | WS_VISIBLE, next_id++)) return FALSE;
  if (resource && !bar.LoadToolBar(resource)) return FALSE;
  if (combo) {
    const CRect rect = Shell_BarControlRect(control, m_cxFrame, true);
    if (!combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | combo_style, rect, &bar, combo_id))
      return FALSE;
    FitBarComboBox(combo);
    if (limit) combo->LimitText(limit);
  }
  // The search, page-search and Auto-Cruise bars each begin a row; the
  // buttons of a bar sit beside its field.
  constexpr uint32_t kRowStarts = (1u << 3) | (1u << 5) | (1u << 7);
  const uint32_t index = uint32_t(m_bands.GetBandCount());
  REBARBANDINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_STYLE | RBBIM_ID;
  info.fStyle = RBBS_HIDDEN | RBBS_NOGRIPPER;
  if (index < 32 && (kRowStarts & (1u << index))) info.fStyle |= RBBS_BREAK;
  info.hwndChild = bar.m_hWnd;
  info.cxMinChild = uint32_t(width);
  info.cx = uint32_t(width);
  info.cyMinChild = uint32_t(ScaleY(24));
  info.wID = index;
  return m_bands.SendMessage(RB_INSERTBANDW, WPARAM(-1), reinterpret_cast<LPARAM>(&info)) != 0;
}

int CMainFrame::OnCreate(CREATESTRUCTW* cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  m_cxFrame = cs->cx > 0 ? cs->cx : m_cxFrame;
  // The screen size page scripts are told of follows the frame's width.
  if (CPreferencesStore* prefs = Shell_GetPreferences()) prefs->frame_width = m_cxFrame;

  for (uint32_t i = 0; i < kShellCommandBarTips; ++i) {
    const char16_t* tip = Afx_FindString(kFirstTipString + i);
    m_toolTips[i] = tip ? tip : u"";
  }

  CPreferencesStore* prefs = Shell_GetPreferences();
  if (prefs && prefs->wm5_menu_effective) {
    SHMENUBARINFO info = {};
    info.cbSize = sizeof info;
    info.hwndParent = m_hWnd;
    info.nToolBarId = IDR_SOFTKEY_MENUBAR;
    if (!SHCreateMenuBar(&info)) return -1;
    m_hMenuBar = info.hwndMB;
  } else {
    if (!m_commandBar.CreateEx(this, kFlatBar, WS_CHILD | WS_VISIBLE, AFX_IDW_TOOLBAR) ||
        !m_commandBar.InsertMenuBar(IDR_MAINMENU) || !m_commandBar.LoadToolBar(IDR_MAINMENU)) {
      return -1;
    }
  }

  if (!m_bands.Create(this)) return -1;
  const DWORD combo = CBS_DROPDOWN | CBS_AUTOHSCROLL;
  // Bands 0-8 in order: location, search, page search, Auto-Cruise.
  if (!CreateBand(m_locationBar, 0, Shell_BarBandWidth(kUrlCombo), &m_urlCombo, IDC_URL_COMBO,
                  kUrlCombo, combo, kUrlTextLimit) ||
      !CreateBand(m_goButtonBar, IDR_GO_BUTTON, ScaleX(22), nullptr, 0, kUrlCombo, 0, 0) ||
      !CreateBand(m_certButtonBar, IDR_CERT_BUTTON, ScaleX(16), nullptr, 0, kUrlCombo, 0, 0) ||
      !CreateBand(m_searchBar, 0, Shell_BarBandWidth(kSearchCombo), &m_searchCombo,
                  IDC_SEARCH_COMBO, kSearchCombo, combo, kUrlTextLimit) ||
      !CreateBand(m_searchButtons, IDR_SEARCH_BUTTONS, ScaleX(46), nullptr, 0, kUrlCombo, 0, 0) ||
      !CreateBand(m_findBar, 0, Shell_BarBandWidth(kFindCombo), &m_findCombo, IDC_FIND_COMBO,
                  kFindCombo, combo, kUrlTextLimit) ||
      !CreateBand(m_findButtons, IDR_FIND_BUTTONS, ScaleX(69), nullptr, 0, kUrlCombo, 0, 0) ||
      !CreateBand(m_cruiseBar, 0, Shell_BarBandWidth(kCruiseCombo), &m_cruiseCombo,
                  IDC_CRUISE_COMBO, kCruiseCombo, combo, 0) ||
      !CreateBand(m_cruiseButtons, IDR_CRUISE_BUTTONS, ScaleX(106), nullptr, 0, kUrlCombo, 0, 0)) {
    return -1;
  }
  m_urlCombo.AttachParts();
  m_searchButtons.SetFrame(this);
  const CRect engines = Shell_BarControlRect(kSearchEngineList, m_cxFrame, true);
  if (!m_searchEngineList.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, engines,
                                 &m_searchBar, IDC_SEARCH_ENGINES)) {
    return -1;
  }
  FitBarComboBox(&m_searchEngineList);
  m_cruiseButtons.ShowWindow(SW_HIDE);

  // Button sizes of the small button bars.
  const struct {
    CToolBar* bar;
    int32_t width;
  } sizes[] = {{&m_certButtonBar, 9}, {&m_searchButtons, 16}, {&m_findButtons, 16},
               {&m_cruiseButtons, 14}};
  for (const auto& s : sizes)
    s.bar->SetSizes(CSize(ScaleX(s.width), ScaleY(16)), CSize(ScaleX(s.width), ScaleY(16)));
  if (m_commandBar.m_hWnd) {
    m_commandBar.SetSizes(CSize(ScaleX(17), ScaleY(19)), CSize(ScaleX(14), ScaleY(16)));
    // The first tips name the menu's items, whose buttons show their names
    // already; the rest name the tool buttons in order.
    m_commandBar.SetToolTips(m_toolTips + kMenuTips, int(kShellCommandBarTips - kMenuTips));
  }

  if (!m_searchDialogBar.CreateBar(this)) return -1;
  m_searchDialogBar.SetWindowPos(&wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
  CSoftKeyBar::SetCurrent(&m_searchDialogBar);
  static SoftKeyBarHost soft_keys;
  soft_keys = {this,
               [](void* c) -> CFrameViewWnd* {
                 CBrowserWindow* w = static_cast<CMainFrame*>(c)->GetActiveBrowserWindow();
                 return w ? &w->m_frameView : nullptr;
               },
               [](void* c) {
                 // Only a change of the page area lays the page out again: the
                 // bar is refreshed at the end of every load, and a forced pass
                 // would format the whole page a second time.
                 if (CBrowserWindow* w = static_cast<CMainFrame*>(c)->GetActiveBrowserWindow())
                   w->Layout(FALSE);
               },
               [](void* c) { return static_cast<CMainFrame*>(c)->GetViewArea(); },
               [](void* c) { return int(static_cast<CMainFrame*>(c)->m_bClosing); },
               [](void*, CFrameViewWnd* owner, intptr_t task) {
                 // The task runs in the page of the frame that declared the key.
                 EngineInstance* engine = GetEngine();
                 if (!engine || !owner || !owner->frame) return;
                 InputEvent event = {};
                 event.type = kSoftKeyTaskEvent;
                 event.frame = owner->frame;
                 event.control = reinterpret_cast<void*>(task);
                 event.value = INPUT_WML_ELEMENT;  // the task is the do's render record
                 Eng_DispatchInputEvent(engine, owner->frame->view, &event);
               }};
  m_searchDialogBar.SetHost(&soft_keys);

  LOGFONTW font = {};
  font.lfHeight = -(kBarFontPoints * g_dpi_y + 36) / 72;
  const char16_t kTahoma[] = u"Tahoma";
  std::copy(kTahoma, kTahoma + sizeof kTahoma / sizeof kTahoma[0], font.lfFaceName);
  m_barFont = CreateFontIndirectW(&font);
  if (m_barFont) {
    for (CComboBox* c : std::initializer_list<CComboBox*>{
             &m_urlCombo, &m_findCombo, &m_searchEngineList, &m_searchCombo, &m_cruiseCombo}) {
      c->SetFont(m_barFont, FALSE);
    }
  }

  // Every bar starts hidden and unchecked; the preferences show them once
  // loaded.
  ShowLocationBar(FALSE);
  ShowFindBar(FALSE);
  if (HMENU menu = GetBarMenu()) {
    for (uint32_t item : kBarMenuItems) ::CheckMenuItem(menu, item, MF_BYCOMMAND | MF_UNCHECKED);
  }
  ShowAutoCruiseBar(FALSE);
  ShowSearchBar(FALSE);
  return 0;
}

void CMainFrame::ShowBar(int band, BOOL show, BOOL delay) {
  int32_t panel_height = 0;
  if (Port_GetInputPanelHeight(&panel_height)) Port_ShowInputPanel(0);
  m_bands.ShowBand(band, show);
  if (delay) return;
  m_bands.FitToBands();
  RecalcLayout();
}

void CMainFrame::ShowBands(int first, int last, BOOL show, int32_t bit) {
  for (int i = first; i <= last; ++i) ShowBar(i, show, TRUE);
  if (bit == kBarCruise && !show) ShowBar(8, FALSE, TRUE);
  m_bands.FitToBands();
  RecalcLayout();
  if (CPreferencesStore* prefs = Shell_GetPreferences()) {
    if (show)
      prefs->v.LocationBar |= bit;
    else
      prefs->v.LocationBar &= ~bit;
  }
  if (m_bFullScreen) RelayoutViews();
}

int CMainFrame::ShowLocationBar(BOOL show) {
  ShowBands(0, 2, show, kBarLocation);
  UpdateAnimationPlaces();
  return 1;
}
int CMainFrame::ShowFindBar(BOOL show) {
  ShowBands(5, 6, show, kBarPageSearch);
  return 1;
}
int CMainFrame::ShowAutoCruiseBar(BOOL show) {
  ShowBands(7, 8, show, kBarCruise);
  // Opening the bar browses offline, closing it goes back online (nothing
  // while the engine does not exist yet).
  if (EngineInstance* engine = GetEngine()) {
    Shell_SetOfflineBrowsing(engine, show ? 1 : 0);
    UpdateOfflineCheck();
  }
  return 1;
}

void CMainFrame::UpdateOfflineCheck() {
  HMENU menu = GetBarMenu();
  if (!menu) return;
  const UINT state = Shell_IsOfflineBrowsing(GetEngine()) ? MF_CHECKED : MF_UNCHECKED;
  ::CheckMenuItem(menu, ID_OFFLINE_BROWSING, MF_BYCOMMAND | state);
}
int CMainFrame::ShowSearchBar(BOOL show) {
  return m_searchButtons.Show(show);
}

int CMainFrame::LayoutBarControls() {
  const struct {
    CComboBox* combo;
    ShellBarControl control;
  } controls[] = {{&m_urlCombo, kUrlCombo},
                  {&m_findCombo, kFindCombo},
                  {&m_cruiseCombo, kCruiseCombo},
                  {&m_searchCombo, kSearchCombo},
                  {&m_searchEngineList, kSearchEngineList}};
  for (const auto& c : controls) {
    if (!c.combo->m_hWnd) continue;
    c.combo->MoveWindow(Shell_BarControlRect(c.control, m_cxFrame, false));
    FitBarComboBox(c.combo);
  }
  return 1;
}

HWND CMainFrame::GetViewArea() const {
  CView* view = m_pBrowserView ? m_pBrowserView : active_view_;
  return view ? view->m_hWnd : nullptr;
}

void CMainFrame::RelayoutViews() {
  ++m_relayouts;
  if (CBrowserCore* core = GetBrowserCore())
    core->RelayoutViews(0);
  else if (m_tabStrip.m_hWnd)
    m_tabStrip.UpdateLayout();
}

void CMainFrame::RecalcLayout(BOOL notify) {
  CWnd* pane = GetDlgItem(int(AFX_IDW_PANE_FIRST));
  CRect before;
  if (pane) pane->GetWindowRect(&before);
  CFrameWnd::RecalcLayout(notify);
  if (!pane) return;
  CRect area;
  pane->GetWindowRect(&area);
  if (m_hMenuBar && ::IsWindowVisible(m_hMenuBar)) {
    CRect bar;
    ::GetWindowRect(m_hMenuBar, &bar);
    if (bar.top < area.bottom && bar.bottom > area.top) {
      POINT top_left = {area.left, area.top};
      ::ScreenToClient(m_hWnd, &top_left);
      area.bottom = bar.top;
      pane->MoveWindow(top_left.x, top_left.y, area.Width(), std::max(0, int(area.Height())), TRUE);
    }
  }
  // The page views fill the area the bars leave them.
  if (area.Width() != before.Width() || area.Height() != before.Height()) {
    if (CBrowserCore* core = GetBrowserCore()) core->RelayoutViews(0);
  }
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  const bool changed = cx != g_last_width || cy != g_last_height;
  if (!changed && !g_orientation_changed) return;
  CPreferencesStore* prefs = Shell_GetPreferences();
  const bool window_resize = prefs ? prefs->v.fWindowResize != 0 : true;
  bool turned = (cx > cy && g_last_height > g_last_width) || (cy > cx && g_last_width > g_last_height);
  if (!window_resize && cx == g_last_width) turned = false;
  g_last_width = cx;
  g_last_height = cy;
  g_orientation_changed = turned ? 1 : 0;

  m_bInSize = TRUE;
  CFrameWnd::OnSize(type, cx, cy);
  if (type == kSizeMinimized) {
    m_bInSize = FALSE;
    return;
  }
  HWND focus = GetFocus() ? GetFocus()->m_hWnd : nullptr;
  if (turned || (window_resize && !m_bAutoInputPanel)) RelayoutViews();
  if (focus && IsWindow(focus)) {
    char16_t name[32] = {};
    GetClassNameW(focus, name, 32);
    if (CString(name).CompareNoCase(WC_EDIT) == 0) ::SetFocus(focus);
  }
  m_bInSize = FALSE;
  if (cx > 0 && cx != m_cxFrame) {
    m_cxFrame = cx;
    if (CPreferencesStore* prefs = Shell_GetPreferences()) prefs->frame_width = m_cxFrame;
    LayoutBarControls();
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (m_bTimersPaused) {
    Sleep(kPausedTimerSleepMs);
  } else if (id >= kShellFirstTimerId && id <= kShellLastEngineTimerId) {
    if (CBrowserCore* core = GetBrowserCore()) core->OnEngineTimer(uint32_t(id));
  }
  Default();
}

CBrowserWindow* CMainFrame::GetActiveBrowserWindow() const {
  if (m_nActiveTab < 0 || m_nActiveTab >= int(m_tabWindows.size())) return nullptr;
  return m_tabWindows[size_t(m_nActiveTab)];
}

void CMainFrame::FocusActivePage() {
  CBrowserWindow* w = GetActiveBrowserWindow();
  if (w && w->m_frameView.window) ::SetFocus(w->m_frameView.window);
}

EngineView* CMainFrame::GetActiveView() const {
  CBrowserWindow* w = GetActiveBrowserWindow();
  return w ? w->m_pView : nullptr;
}

void CMainFrame::FocusFrame(EngineInstance* engine, EngineView* view, FrameRecord* frame) {
  if (!view || !frame || (frame->flags & FRAME_OBJECT)) return;
  Page_SetFocus(view, frame, frame->focused_record, 0, 0, 0);
  if (engine) Eng_WakeHost(engine);
}

void CMainFrame::MoveFrameHighlight(EngineView* view, FrameRecord* new_frame,
                                    FrameRecord* old_frame) {
  CBrowserWindow* w = CBrowserWindow::FromView(view);
  if (!w) return;
  // Both windows refresh their borders (repainted, the ring drawn after
  // the page): the new one red, the old one back to its own colour.
  if (new_frame) {
    w->m_pHighlighted = ChildView_FindFrameView(&w->m_frameView, new_frame);
    if (w->m_pHighlighted) FrameView_SetBorderMode(w->m_pHighlighted, -1);
  }
  if (old_frame) {
    if (CFrameViewWnd* old = ChildView_FindFrameView(&w->m_frameView, old_frame))
      FrameView_SetBorderMode(old, -1);
  }
}

void CMainFrame::ActivateTab(int index) {
  if (index < 0 || index >= int(m_tabWindows.size())) return;
  CBrowserWindow* next = m_tabWindows[size_t(index)];
  CBrowserWindow* previous = GetActiveBrowserWindow();
  if (previous == next) return;
  // The ring of recently active windows: the new one goes in front of the
  // one it replaces, so closing it comes back there.
  if (previous) {
    next->m_pRingPrev->m_pRingNext = next->m_pRingNext;
    next->m_pRingNext->m_pRingPrev = next->m_pRingPrev;
    next->m_pRingNext = previous;
    next->m_pRingPrev = previous->m_pRingPrev;
    previous->m_pRingPrev->m_pRingNext = next;
    previous->m_pRingPrev = next;
    previous->SetForeground(FALSE);
  }
  m_nActiveTab = index;
  next->SetForeground(TRUE);
  next->Layout(FALSE);
  UpdateAnimationPlaces();
  // The newly active window's soft keys take the buttons, however it came
  // to the front (a tap on its tab, or the close of the one before it).
  if (m_searchDialogBar.m_hWnd) m_searchDialogBar.Refresh();
}

void CMainFrame::SyncActiveTab(BOOL force) {
  if (m_nActiveTab < 0 || !m_tabStrip.m_hWnd) return;
  const int selection = m_tabStrip.GetCurSel();
  if (selection < 0) return;
  if (selection == m_nActiveTab && !force) return;
  if (selection != m_nActiveTab && !force) ActivateTab(selection);
  ShowActiveUrlInLocationBar();
  if (selection != g_last_synced_tab) {
    if (CBrowserWindow* w = GetActiveBrowserWindow()) w->Layout(FALSE);
    g_last_synced_tab = selection;
  }
}

CString CMainFrame::FirstPageUrl(const CString& url) {
  CString text = url;
  text.Replace(u'\\', u'/');
  if (!text.IsEmpty() && text[0] == u'/') text = CString(u"file://") + text;
  return text;
}

void CMainFrame::OpenFirstPage(const CString& url) {
  m_pBrowserView = active_view_;
  if (m_pBrowserView && !m_tabStrip.m_hWnd) {
    CRect client;
    m_pBrowserView->GetClientRect(&client);
    client.bottom = client.top + ScaleY(26);
    if (m_tabStrip.Create(kTabStripStyle, client, m_pBrowserView, kTabStripId)) {
      static TabStripHost host;
      host = {this,
              [](void* c) { return int32_t(static_cast<CMainFrame*>(c)->m_tabWindows.size()); },
              [](void* c, int32_t index) {
                // The engine decides: the page may keep its window.
                auto* frame = static_cast<CMainFrame*>(c);
                if (index < 0 || index >= int32_t(frame->m_tabWindows.size())) return;
                if (EngineInstance* engine = GetEngine())
                  Eng_CloseWindowRequest(engine, frame->m_tabWindows[size_t(index)]->m_pView, 1);
              },
              [](void* c) {
                CBrowserWindow* w = static_cast<CMainFrame*>(c)->GetActiveBrowserWindow();
                if (w && w->m_frameView.window) ::SetFocus(w->m_frameView.window);
              },
              [](void* c) { static_cast<CMainFrame*>(c)->SyncActiveTab(FALSE); },
              [](void* c) { return static_cast<CMainFrame*>(c)->GetViewArea(); },
              [](void*) -> HINSTANCE { return nullptr; }};
      m_tabStrip.SetHost(&host);
      m_tabStrip.SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      m_tabStrip.UpdateLayout();
    }
  }
  CBrowserCore* core = GetBrowserCore();
  if (!core) return;
  if (m_tabWindows.empty()) core->CreateBrowserWindowFromOpener(nullptr);
  // The first page is asked for before the engine's pump runs at all.
  if (!url.IsEmpty()) Shell_OpenUrl(FirstPageUrl(url));
  core->ReleasePump();
}

BOOL CMainFrame::DestroyWindow() {
  // The animation threads read the window's handle: they end first.
  StopAnimations();
  // Downloads under way end with the window; nothing half written stays.
  Shell_StopAllDownloads(GetBrowserCore());
  m_bClosing = TRUE;
  ClearMenuFields();
  // The connection goes with the window, without a question.
  if (Shell_GetPreferences() && Shell_GetDisconnectOnExit()) Shell_DisconnectWithPrompt(1, 0);
  if (m_hWnd) ::KillTimer(m_hWnd, kTimerBusyBlink);
  if (CBrowserApp* app = Shell_RunningApp()) app->m_memoryMonitor.Stop();
  if (CBrowserCore* core = GetBrowserCore()) {
    while (!m_tabWindows.empty()) core->CloseBrowserWindow(int(m_tabWindows.size()) - 1);
  }
  m_tabWindows.clear();
  m_nActiveTab = -1;
  if (CBrowserCore* core = GetBrowserCore()) core->SuspendPump();
  return CFrameWnd::DestroyWindow();
}
