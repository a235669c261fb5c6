// The main frame: the application's only top-level window. It carries the
// menu (a soft-key menu bar, or the classic command bar), the bar container
// with the nine bands of the four tool bars (location, internet search,
// page search, Auto-Cruise), the tab strip over the view area and the
// soft-key bar at its bottom; it receives the engine's window timers and
// hands them to the browser core, keeps the tabs and the active one, and
// orders the shut-down of the windows when it is destroyed.
//
// Does not (yet): run the menu commands or show the bars from the
// preferences (all four start hidden).
//
// Every length of its own layout is given in 96-dpi units and scaled with
// ScaleX and ScaleY; screens narrower than 480 pixels get the narrow widths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/common/recent_combo.h"
#include "shell/dialogs/common/recent_list.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/dialogs/tab_strip.h"
#include "shell/internet_search.h"

class CBrowserWindow;  // one tab (shell/browser_window.h)
struct ShellAnimationThread;  // shell/busy_animation.h
struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct HitTestInfo;

// ---- Screen scaling ----

// The screen's logical dpi and width, read once at start-up.
void Shell_ReadScreenMetrics();
void Shell_SetScreenMetrics(int32_t dpi_x, int32_t dpi_y, int32_t width);  // tests
int32_t ScaleX(int32_t n);  // (n * dpiX + 48) / 96
int32_t ScaleY(int32_t n);  // (n * dpiY + 48) / 96
int Shell_IsNarrowScreen();  // screen width under 480 pixels

// The shell's message box: a text of 240 or more characters shows its first
// 240; owned by the active window when there is one, else by `owner`.
int Shell_MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT style);
inline constexpr int32_t kShellMessageBoxChars = 240;

// Resource and control ids of the frame.
enum : uint32_t {
  IDR_MAINMENU = 128,          // menu and the command bar's tool bar
  IDR_SOFTKEY_MENUBAR = 333,   // the soft-key menu bar
  IDR_GO_BUTTON = 132,
  IDR_CERT_BUTTON = 211,
  IDR_FIND_BUTTONS = 213,
  IDR_CRUISE_BUTTONS = 240,
  IDR_SEARCH_BUTTONS = 283,
  IDC_URL_COMBO = 1963,
  IDC_FIND_COMBO = 1969,
  IDC_SEARCH_ENGINES = 1244,
  IDC_SEARCH_COMBO = 1294,
  IDC_CRUISE_COMBO = 1972,
  ID_BAND_CONTROL = 0x6100,    // first id of the bands' tool bars (outside the frame's bar range)
  ID_VIEW_LOCATION_BAR = 32794,
  ID_PAGE_SEARCH = 32868,
  ID_AUTO_CRUISE = 32927,
  ID_INTERNET_SEARCH = 32950,
  ID_OFFLINE_BROWSING = 32948,
  kShellCommandBarTips = 9,
  kShellHandOversDue = 0x0410,  // WM_USER + 16: act on the lines handed over while disabled
  kShellCruiseDue = 0x0411,     // WM_USER + 17: a scheduled Auto-Cruise fell due
};

// Bits of the "LocationBar" preference.
enum : int32_t {
  kBarLocation = 1,
  kBarPageSearch = 2,
  kBarCruise = 4,
  kBarInternetSearch = 8,
};

// The bar controls whose rectangles follow the frame's width.
enum ShellBarControl : int32_t {
  kUrlCombo = 0,
  kFindCombo = 1,
  kCruiseCombo = 2,
  kSearchCombo = 3,
  kSearchEngineList = 4,
  kBarControls = 5,
};
// The width (pixels) of the bar band that holds a control; the band's
// buttons sit beside it.
int32_t Shell_BarBandWidth(ShellBarControl control);
// A control's rectangle for a frame width (pixels), kept inside its band;
// `at_creation` gives the search-engine list its creation bottom (150
// units, else 100).
CRect Shell_BarControlRect(ShellBarControl control, int32_t frame_width, bool at_creation);

// ---- URL display ----

// Decodes the internationalised host of an 8-bit URL for display: (URL,
// length, charset id or -1) -> a new StrBuf (UTF-8) with the host decoded,
// or null for nothing decoded. The browser core installs the URL module's
// decoder; without one URLs are shown as they are.
using ShellHostDisplayDecoder = MemHandle (*)(const char* url, int32_t length, int32_t charset);
void Shell_SetHostDisplayDecoder(ShellHostDisplayDecoder decoder);  // null: none
// The decoder's charset for a language-set value: every one of the sixteen
// is UTF-8; outside 0-15, -1.
int32_t Shell_IdnCharsetFor(int32_t language_set);
// The first host label prefix of an ASCII-compatible internationalised name.
inline constexpr char16_t kIdnPrefix[] = u"xn--";

// The document and its view: the view is the parent of every tab's windows.
class CLarkspan3Doc : public CDocument {
  DECLARE_DYNCREATE(CLarkspan3Doc)
};
// The view holds the full-screen flag; leaving full screen puts the main
// window back where it stood before it entered.
class CLarkspan3View : public CBrowserFullScreenView {
  DECLARE_DYNCREATE(CLarkspan3View)
 public:
  void ApplyFullScreen() override;
  CRect m_windowed;              // the main window's rectangle before full screen (screen)
  BOOL m_bHasWindowed = FALSE;   // m_windowed holds it
  void OnDraw(HDC dc) override;
  BOOL OnEraseBkgnd(HDC dc);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT character, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL DestroyWindow() override;
  // The accelerators: Control with N, T, D, X, C, V or A runs its command.
  BOOL PreTranslateMessage(MSG* msg) override;

  CBrowserWindow* GetActiveBrowserWindow() const;
  // Gives the keyboard focus to the active window's page view window, when
  // there is an active window.
  void FocusActivePage();
  // Moves the page focus to the frame's focused record (not into an object
  // frame) and wakes the engine.
  void FocusFrame(EngineInstance* engine, EngineView* view, FrameRecord* frame);
  // Moves the smart-frame highlight of the view's browser window to the new
  // frame's window (null: none) and redraws both windows' highlight state.
  void MoveFrameHighlight(EngineView* view, FrameRecord* new_frame, FrameRecord* old_frame);
  EngineView* GetActiveView() const;
  void ActivateTab(int index);
  void SyncActiveTab(BOOL force);
  int ShowLocationBar(BOOL show);
  int ShowFindBar(BOOL show);
  int ShowAutoCruiseBar(BOOL show);
  int ShowSearchBar(BOOL show);
  // Shows or hides one band of the bar container, the input panel put away
  // first when it is up (a bar never opens under it); with `delay` the
  // container is fitted and the frame laid out by the caller.
  void ShowBar(int band, BOOL show, BOOL delay);
  // The "Offline Browsing" item is checked exactly while the engine browses
  // offline.
  void UpdateOfflineCheck();
  int LayoutBarControls();
  // The display form of an 8-bit URL: its host decoded when "fUseIDN" is
  // on and a decoder gives an answer, else the URL as UTF-16.
  static CString FormatUrlForDisplay(const char* url);
  // A UTF-16 URL without "xn--" unchanged; else through the UTF-8 form.
  static CString DecodeIdnUrl(const CString& url);
  // Puts the display form of the URL (null: nothing) into the location box.
  void SetLocationText(const char* url);
  // The menu that holds the bar items: the soft-key bar's; null in classic
  // mode (the command bar carries no menu yet).
  HMENU GetBarMenu() const;
  // Creates the tab strip, opens the first window when they exist, and
  // releases the engine's pump. `url` empty: no page.
  void OpenFirstPage(const CString& url);
  // The first page's URL as it is opened: "\" made "/", a leading "/"
  // given "file://".
  static CString FirstPageUrl(const CString& url);
  // The view area window (the document view), or null.
  HWND GetViewArea() const;
  // The module-wide size state back to its start (tests).
  static void ResetSizeState();
  // Reads the recent addresses and search texts from their files and gives
  // them to the combo boxes (the browser core's set-up); the destructor
  // saves them, unless they were never loaded (a start that failed early
  // must not empty the files).
  void LoadRecentLists();
  void SaveRecentLists();
  // Puts the active page's address into the location bar (empty without a
  // page).
  void ShowActiveUrlInLocationBar();
  void RestoreLocationText() { ShowActiveUrlInLocationBar(); }
  void CloseUrlDropDown();
  // Shows or hides the bars the "LocationBar" preference names, with their
  // menu checks (the location bar so far: the other bars join with their
  // own bars); nothing without a preferences store. The start-up calls it
  // once the preferences are loaded.
  void ApplyBarPreferences();
  // The Auto-Cruise bar opened (offline browsing, the entries listed) or
  // closed (online again).
  int OpenAutoCruiseBar(BOOL open);
  // Closed by the user: online again, the input panel hidden and the focus
  // back on the page.
  void CloseAutoCruiseBar();
  void FillCruiseEntryList();

  int OnCreate(CREATESTRUCTW* cs);
  void OnSize(UINT type, int cx, int cy);
  // Stacks the bars as the frame does, then ends the view area at the top
  // of the soft-key menu bar while it shows: the bar is a window of its own
  // over the frame's bottom, and what it covers could never be read.
  void RecalcLayout(BOOL notify = TRUE) override;
  void OnTimer(UINT_PTR id);

  // ---- Keys (shell/key_routing.cc) ----
  // WM_KEYDOWN of the frame: the core's scroll code goes to the active
  // page view as WM_VSCROLL, anything else to the default handling.
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  // Keys of the page view windows: Enter, Action and the context-menu key
  // are the frame's (smart-frame entering, activation, the context menu);
  // the rest go to the browser core.
  void OnViewKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
  void OnViewKeyUp(uint32_t key, uint32_t repeat, uint32_t flags);
  void OnViewChar(uint32_t character, uint32_t repeat, uint32_t flags);
  // The page's context menu at a client point of the frame window the pen
  // held (Port_Host()->context_menu_frame); (-1, -1) at the focused item
  // of the active view. No hit, no menu.
  void ShowPageContextMenu(int32_t x, int32_t y);

  // ---- Commands (shell/frame_commands.cc) ----
  void OnCut();
  void OnCopy();
  void OnPaste();
  void OnSelectAll();
  // Whether the edit commands can act now (the focus window and its text, or
  // the page's selection): the update handlers and the menu refresh ask.
  BOOL CanCut() const;
  BOOL CanCopy() const;
  BOOL CanPaste() const;
  BOOL CanSelectAll() const;
  void OnUpdateCut(CCmdUI* ui);
  void OnUpdateCopy(CCmdUI* ui);
  void OnUpdatePaste(CCmdUI* ui);
  void OnUpdateSelectAll(CCmdUI* ui);
  void OnNavBack();
  void OnNavForward();
  void OnUpdateNavBack(CCmdUI* ui);
  void OnUpdateNavForward(CCmdUI* ui);
  void OnNavHome();
  void OnNavReload();
  // Stop: the active view's loads and builds end; what is drawn stays.
  void OnNavStop();
  void OnNavReloadStop();
  void OnUpdateNavStop(CCmdUI* ui);
  void OnNewWindow();
  void OnCloseWindow();
  void OnNextTab();
  void OnPreviousTab();
  void OnUpdateTabCommand(CCmdUI* ui);
  void OnUpdateEnabled(CCmdUI* ui);
  // Enabled; the check mark follows the engine's fetch mode, wherever it
  // was switched.
  void OnUpdateOfflineBrowsing(CCmdUI* ui);
  void OnConnect();
  void OnGo();
  void OnCertificate();
  void OnUpdateCertificate(CCmdUI* ui);
  void OnScrollMode();
  void OnPageSearch();
  void OnInternetSearch();
  void OnFindNext();
  void OnFindPrevious();
  void OnFindClose();
  void OnSearchEngineButton(UINT id);
  void ToggleBarItem(uint32_t item, void (CMainFrame::*open)(), void (CMainFrame::*close)());
  // The page-search bar and the internet-search bar with their menu checks.
  void OpenFindBar();
  void CloseFindBar();
  void OpenSearchBar();
  void HideSearchBar();
  // The find-bar text to m_findText and m_findFlags (1 forward, 2 ignore
  // case unless "fCaseSensitive"); 0 for an empty text (nothing searched).
  int PrepareFind(BOOL forward);
  // Find next (forward) or previous with the find bar's text.
  void FindInPage(BOOL forward);
  // The text target of an edit command: a bar's combo box, an edit
  // control, or null (the page, or nothing).
  HWND EditTarget(BOOL* is_combo) const;

  // ---- View commands (shell/view_commands.cc) ----
  void ReloadWithCharset(int32_t charset, int32_t second);
  void SetZoom(int percent);
  void SetDisplayMode(CBrowserWindow* window, int mode);
  void SetVirtualCanvas(int32_t width, int32_t height);
  void ApplyViewPreferences();
  // Every tab's view shows images and animates them as the preferences
  // now say (after the options sheet changed them).
  void ApplyImagePreferences();
  void ReapplyWindowSettings();
  void OpenUrl(EngineView* view, const char* url);
  void OnTextSize(UINT id);
  void OnEncoding(UINT id);
  void OnUpdateEncoding(CCmdUI* ui);  // the check mark: the page's charset
  void OnShowImages();
  void OnEnableAnimations();
  void OnUpdateAnimations(CCmdUI* ui);
  // Full, Text, Rapid-Render, Simple: the active view's browsing mode,
  // its page built again in it; the radio mark on the view's mode.
  void OnBrowsingMode(UINT id);
  void OnUpdateBrowsingMode(CCmdUI* ui);
  void OnDisplayMode(UINT id);
  void OnZoom(UINT id);
  void OnZoomIn();
  void OnZoomOut();
  void OnVirtualCanvas(UINT id);

  // ---- Page context menu and menu state (shell/context_menu.cc) ----
  // The root popup of the context menu for a hit in m_menuFrame; the menu
  // fields take their own references of the hit's URLs and texts, so they
  // stay valid after the hit is released and until the next menu. The
  // caller destroys the popup.
  HMENU BuildPageContextMenu(const HitTestInfo& hit);
  // Check, radio and enable marks of the frame's menus from the current
  // state; the update handlers of Exit and Full Screen (and Back on the
  // soft-key bar) run it, so every top-level popup is current when it opens.
  void RefreshMenuState();
  // Items of a popup, counted by asking positions until one fails (at most
  // 256).
  static int CountMenuItems(HMENU menu);
  // Drops the stored menu fields (and their references).
  void ClearMenuFields();
  void OnOpenInNewWindow();
  void OnOpenMenuUrl();
  void OnCopyShortcut();
  // "Image" of the context menu's "Save": the save-image dialog.
  void OnSaveImage();
  void OnSaveLinkTarget();
  void OnSelectWindow(UINT id);
  void OnTranslatePage(UINT id);
  // Page translation with entry i: the location text through that engine.
  void TranslatePage(int i);
  void OnNoAction();
  void OnUpdateMenuState(CCmdUI* ui);

  // ---- Collections (shell/frame_commands.cc) ----
  // File's Bookmark, Page Memo, History and Local Files: the collections
  // sheet at that page.
  void OnFileCollection(UINT id);
  // Open: the sheet at the page it last closed on.
  void OnOpenItem();
  // Add: the add sheet at its bookmark page; the page-memo command at its
  // memo page.
  void OnAddItem();
  void OnAddPageMemo();
  void OnPageProperties();

  // ---- Full screen, input panel and bars (shell/full_screen.cc) ----
  void ToggleFullScreen();
  BOOL ExitFullScreen();
  // 0: suspended, full screen left; 1: no longer suspended, full screen
  // entered again when wanted and the input panel is down.
  void SuspendFullScreen(BOOL resume);
  // After a modal dialog or prompt: while the input panel is up, the frame
  // and its page views are laid out for it again (as when the device says
  // it changed), with the location box's automatic hold on the panel off
  // meanwhile. 0 when the panel is not up.
  int RefreshInputPanel();
  void RepaintActiveView();
  // The rectangle (frame client coordinates) the page views may use.
  void GetViewArea(CRect* r) const;
  void OnSettingChange(UINT flags, const char16_t* section);
  void OnSetFocus(CWnd* old);
  void OnFullScreen();
  void OnViewLocationBar();
  // Auto-Cruise: a run, offline browsing, the bar and its entry list.
  void OnStartAutoCruise();
  void OnScheduledAutoCruise();
  void OnAutoCruiseSetting();
  void OnOfflineBrowsing();
  void OnViewAutoCruiseBar();
  void OnOpenAutoCruiseBar();
  // Starts the device's help viewer on the browser's help page.
  LRESULT OnHelp(WPARAM, LPARAM);
  void OnPreviousCruiseEntry();
  void OnNextCruiseEntry();
  void OnCruiseEntrySelected();
  void OnUpdateCruiseStep(CCmdUI* ui);
  void CloseSearchBar();
  void OnRepaintActiveView();
  void OnSearchGo();
  void OnSearchEngineChanged();
  void OnLocationEnter();
  // WM_COPYDATA: a second start's command line (below).
  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
  // Acts on a handed-over command line: brings the window forward, then
  // opens what the line names.
  void ActOnHandOver(const CString& line);
  // A line handed over while a modal window (a question, a dialog) disables
  // the frame waits for its answer: the frame, enabled again, acts on the
  // waiting lines from its own loop.
  LRESULT OnEnableFrame(WPARAM enabled, LPARAM);
  LRESULT OnHandOversDue(WPARAM, LPARAM);
  // A scheduled Auto-Cruise that fell due while the browser runs: made now,
  // or, while a question or dialog is open, once it is answered.
  LRESULT OnCruiseDue(WPARAM, LPARAM);
  // Whether a question or a dialog is open over the frame (it disables the
  // frame, or the core runs it inside a modal bracket).
  BOOL QuestionOpen();
  // Hand-overs or a scheduled run wait for the frame to be free.
  BOOL WorkWaiting() const { return !m_handOversDue.empty() || m_cruiseDue; }
  std::vector<CString> m_handOversDue;  // lines handed over while disabled, in order
  int m_cruiseDue = 0;                  // a scheduled run waits for the frame to be free

  // ---- Busy animations (shell/busy_animation.cc) ----
  // A view's load state changed: 1 starts the page animation; 0 stops it
  // once no tab's view is loading.
  void UpdateBusyIndicator(BOOL loading);
  void StartPageAnimation();
  // Stops the thread and waits until it has ended.
  void StopPageAnimation();
  // Each started download asks for the animation; it ends with the last.
  void StartDownloadAnimation();
  void StopDownloadAnimation();
  // Both animations, at once (the window goes).
  void StopAnimations();
  // Classic menu mode: the Connect button's picture from the connection.
  void UpdateConnectButton();
  // The Reload button shows Stop while pages load; m_bPageIdle follows.
  void ShowStopButton();
  void ShowReloadButton();
  // The certificate button follows the active page's connection.
  void UpdateCertificateButton();
  // The active tab's page view window, where the animations stand when the
  // location bar is hidden; told to running animations on a change.
  HWND AnimationPageWindow() const;
  void UpdateAnimationPlaces();
  ShellAnimationThread* m_pageAnimation = nullptr;      // the running page animation
  BOOL m_bPageAnimationRunning = FALSE;                 // from start until the stop
  ShellAnimationThread* m_downloadAnimation = nullptr;  // the running download animation
  BOOL m_bDownloadAnimationRunning = FALSE;
  int m_downloadCount = 0;  // downloads that asked for the animation and have not ended

  FrameRecord* m_menuFrame = nullptr;       // frame under the pen at the last menu
  StrAtom m_menuUrl = nullptr;              // "Open in New Window" URL; a reference of ours
  StrBuf m_menuLinkText = nullptr;          // link text; our copy
  const char* m_menuImageUrlText = nullptr;  // image URL text (of m_menuImageUrl)
  StrAtom m_menuImageUrl = nullptr;         // image URL; a reference of ours
  uint32_t m_menuImageSize = 0;             // image bytes received (not known here: 0)
  StrAtom m_menuCopyUrl = nullptr;          // "Copy Shortcut" URL; a reference of ours
  StrAtom m_menuSaveUrl = nullptr;          // "Link Target" URL; a reference of ours
  StrAtom m_menuSaveReferer = nullptr;      // the page it was on; a reference of ours
  BOOL m_bFullScreenWanted = FALSE;         // the user chose full screen
  BOOL m_bFullScreenSuspended = FALSE;      // a modal prompt runs: full screen cannot be entered

  HWND m_hMenuBar = nullptr;                // the soft-key menu bar (WM5Menu mode)
  CView* m_pBrowserView = nullptr;          // the document view, set by the first page
  int m_nActiveTab = -1;                    // index in m_tabWindows; -1 none
  std::vector<CBrowserWindow*> m_tabWindows;  // one per tab, in tab order
  CBrowserWindowTab m_tabStrip;             // over the view area
  CString m_findText;                       // the last page-search text
  UINT m_findFlags = 0;                     // 1 forward, 2 ignore case
  CToolBar m_locationBar;                   // band 0
  CToolBar m_goButtonBar;                   // band 1
  CToolBar m_certButtonBar;                 // band 2
  CBrowserURLComboBox m_urlCombo;           // the location text
  CToolBar m_findBar;                       // band 5
  CToolBar m_findButtons;                   // band 6
  CBrowserSearchTextComboBox m_findCombo;   // page-search text
  CToolBar m_searchBar;                     // band 3
  CInternetSearchBar m_searchButtons;       // band 4: shows bands 3 and 4, runs searches
  CComboBox m_searchEngineList;             // search-engine choice
  int32_t m_translateEngines[5] = {-1, -1, -1, -1, -1};  // page-translation engines, -1 empty
  CString m_translateNames[5];              // their names, sorted with them
  CBrowserSearchTextComboBox m_searchCombo;  // internet-search text
  CToolBar m_cruiseBar;                     // band 7
  CToolBar m_cruiseButtons;                 // band 8, made hidden
  CAutoCruiseComboBox m_cruiseCombo;        // Auto-Cruise entries
  CBrowserURLList m_urlList;                // the location bar's recent addresses
  CBrowserSearchTextList m_searchTextList;  // both search boxes' recent texts
  CString m_typedUrl;                       // the location text as last typed
  BOOL m_bLocationFocus = FALSE;            // the location box has the focus
  BOOL m_bListsLoaded = FALSE;              // LoadRecentLists ran: the lists may be saved
  CSoftKeyBar m_searchDialogBar;            // the soft-key bar (template 177), made hidden
  BOOL m_bClosing = FALSE;                  // set once destruction began
  BOOL m_bTimersPaused = FALSE;             // engine timers not served (an Auto-Cruise run)
  int m_cruiseScheduled = 0;                // the run being started is a scheduled one
  int m_cruiseCancelled = 0;                // the last run's dialog ended with Cancel
  BOOL m_bScrollMode = FALSE;               // Scroll Mode
  BOOL m_bPageIdle = TRUE;                  // no page load in progress
  int m_lastSheetPage = 0;                  // page last shown by the collections sheet
  CToolBar m_commandBar;                    // classic menu mode
  CBrowserReBar m_bands;                    // the nine bands
  CString m_toolTips[10];                   // command-bar tool tips (nine used)
  BOOL m_bInSize = FALSE;                   // set while a resize is handled
  int m_cxFrame = 240;                      // frame width, pixels
  HFONT m_barFont = nullptr;                // 9-point Tahoma of the bar controls; owned
  BOOL m_bFullScreen = FALSE;               // full-screen state
  BOOL m_bAutoInputPanel = FALSE;           // the location box hid the input panel
  int32_t m_relayouts = 0;                  // view relayouts asked by resizes

 private:
  friend class CInternetSearchBar;  // shows and hides its bands
  BOOL CreateBand(CToolBar& bar, uint32_t resource, int32_t width, CComboBox* combo,
                  uint32_t combo_id, ShellBarControl control, DWORD combo_style, int limit);
  void ShowBands(int first, int last, BOOL show, int32_t bit);
  void RelayoutViews();
  void ShowReloadStopImage(int32_t image);
  DECLARE_MESSAGE_MAP()
};

// The running main frame (the application's main window), or null.
CMainFrame* Shell_GetMainFrame();
// The location box's text as an address ("http://" put in front when it
// names no scheme); empty without a main frame.
std::u16string Shell_GetLocationBarUrl();

// Navigates the active browser window to url; 0 when there is none.
int Shell_OpenUrl(const CString& url);
// Nonzero when text starts with a scheme name and ":" that the engine's URL
// registry (or its built-in table) knows.
int Shell_HasKnownScheme(const CString& text);
