// Browser windows: one tab of the main frame. A browser window owns one
// engine view and two child windows on the device: a container (a child of
// the main frame's document view) and, inside it, the port's page view
// window that shows the view's top frame. The browser core creates every
// window (new tabs, and windows a page opens) and closes them; the main
// frame keeps them in tab order (at most five) with a ring of recently
// active windows. The per-window view settings of the View menu live here:
// zoom, text size, Just-Fit, Smart-Fit and the decode region.
//
// Does not (yet): keep the full-screen state, read the soft-key deck of a
// WML top document (no WML layer: the eight-button bar stays hidden), or
// refresh the eight-button bar's collection state.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "engine/event_target.h"
#include "port/ui/page_view.h"

struct EngineView;
struct CEditListWnd;
class CBrowserWindow;

enum : int32_t {
  kMaxBrowserWindows = 5,
  kTextSizeLevels = 5,
  kDefaultTextSizeLevel = 2,
  kDefaultZoom = 100,
  kFitNone = 0,
  kFitSmart = 2,
  kWmlContentType = 36,
};

// The window object the view slots get as the host and the host window:
// its first word is the container's window handle.
struct BrowserWindowHost {
  HWND container;          // first word: the window handle
  CBrowserWindow* window;  // the owner
};

class CBrowserWindow {
 public:
  CBrowserWindow();
  virtual ~CBrowserWindow();
  CBrowserWindow(const CBrowserWindow&) = delete;
  CBrowserWindow& operator=(const CBrowserWindow&) = delete;

  void Layout(BOOL force);
  void SetForeground(BOOL show);
  int GetZoom() const { return m_requestedZoom; }
  int SetZoom(int percent);
  int GetTextSizeLevel() const;
  int SetTextSizeLevel(int level);
  int IsJustFit() const;
  int SetJustFit(BOOL on);
  int IsSmartFit() const { return (m_fitMode & kFitSmart) != 0; }
  int SetSmartFit(BOOL on);
  void Relayout();
  void ApplyDecodeRegion(BOOL foreground);
  void UpdateSoftKeyBar();
  // The page area in the document view's client coordinates.
  CRect GetPageArea() const;
  // The browser window that shows the view, or null.
  static CBrowserWindow* FromView(const EngineView* view);
  static CBrowserWindow* FromHost(const void* host);

  EngineView* m_pView = nullptr;            // 0 until created
  EventTarget m_eventTarget{};              // kind 0, the view; the container's user data
  CWnd m_container;                         // child of the document view
  CFrameViewWnd m_frameView{};              // the port's page view of the top frame
  CFrameViewWnd* m_pHighlighted = nullptr;  // frame view with the smart-frame highlight
  CString m_className;                      // the page-view window class name
  CBrowserWindow* m_pRingPrev = this;       // ring of recently active windows
  CBrowserWindow* m_pRingNext = this;
  int m_fitMode = kFitNone;            // 0 none, 2 Smart-Fit
  int m_requestedZoom = kDefaultZoom;  // percent
  CEditListWnd* m_pListWnd = nullptr;  // the port's suggestion list, made on demand
  int m_active = 0;                    // 1 while shown
  int m_wmlDeck = 0;                   // 1 while the top document is a WML deck
  int m_lastLayoutHeight = -1;         // height at the last relayout
  int m_lastLayoutWidth = -1;          // width at the last relayout
  int m_appliedZoom = 0;               // zoom last given to the engine, 0 none
  int m_appliedTextLevel = 0;          // text level last given (kept by the frame view window)
  int32_t m_inputPanelGuard = 0;       // the port's input-panel guard word
  int32_t m_securePage = 0;            // 1 while the page came over a secured connection
  BrowserWindowHost m_host{};          // what the view slots get as host
};

// ---- Tables of the view settings ----

// Text scale in percent of the five levels for a screen width and a
// primary language id (0x11 Japanese, 0x04 Chinese).
const int32_t* Shell_TextSizeTableFor(int32_t screen_width, int32_t primary_language);
// For this device's screen and the user's default language.
const int32_t* Shell_GetTextSizeTable();
// The level whose value is the highest not above the percent (0 below the
// level-1 value).
int Shell_TextSizeLevelOf(const int32_t* table, int32_t percent);
// The load area of a decode-region mode for a foreground or background
// window on a narrow (under 480 pixels) or wide screen.
int32_t Shell_DecodeRegionFor(int32_t mode, BOOL foreground, BOOL narrow);
// The class name of page-view containers (registered once).
const char16_t* Shell_PageViewClassName();

// Fills the port's shell hooks (child views and form controls) from the
// browser core and the main frame; Shell_RemovePortHooks empties them.
void Shell_InstallPortHooks();
void Shell_RemovePortHooks();
