// Browser windows: creation and closing through the browser core, their
// layout under the main frame's tab strip, and their view settings.
#include "shell/browser_window.h"

#include <algorithm>
#include <new>
#include <string>

#include "device/framework/controls.h"
#include "device/system.h"
#include "device/ui/ui.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/view_interface.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "html/wml/wml_layout.h"
#include "port/ui/child_view.h"
#include "port/ui/native_control.h"
#include "port/ui/port_host.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"

namespace {

// Shared by the container and the page view inside it. WS_CLIPCHILDREN keeps the container's own
// painting off the page view, and WS_CLIPSIBLINGS keeps overlapping sibling windows from drawing
// over each other.
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int32_t kWideScreen = 480;
constexpr int32_t kLanguageJapanese = 0x11;
constexpr int32_t kLanguageChinese = 0x04;
// A language identifier holds the primary language in its low ten bits and the regional variant
// above them, so the mask makes all variants of one language compare equal.
constexpr int32_t kPrimaryLanguageMask = 0x3FF;
constexpr int32_t kNarrowRegion = 320;
constexpr int32_t kWideRegion = 640;

// Text scale percent of levels 0-4.
constexpr int32_t kTextSmallEastAsian[kTextSizeLevels] = {75, 90, 100, 115, 130};
constexpr int32_t kTextSmall[kTextSizeLevels] = {80, 110, 130, 150, 170};
constexpr int32_t kTextLargeJapanese[kTextSizeLevels] = {130, 150, 175, 200, 250};
constexpr int32_t kTextLarge[kTextSizeLevels] = {120, 140, 160, 200, 250};

// Decode-region modes of the preferences.
enum : int32_t {
  kRegionScreen = 1,      // a margin of about a screen
  kRegionVisible = 2,     // only what is visible
  kRegionEverything = 3,  // everything in front, nothing behind
};

EngineInstance* Engine() {
  return GetEngine();
}

CPreferencesStore* Prefs() {
  return Shell_GetPreferences();
}

CMainFrame* Frame() {
  return Shell_GetMainFrame();
}

int32_t ScreenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}

// The tab strip's height over the view area (0 while it is hidden).
int32_t TabStripHeight(CMainFrame* frame) {
  if (!frame->m_tabStrip.m_hWnd || !frame->m_tabStrip.IsWindowVisible()) return 0;
  CRect r;
  frame->m_tabStrip.GetClientRect(&r);
  return r.Height();
}

// The host's main frame while it lives (the frame outlives no window).
CMainFrame* LiveFrame(CMainFrame* frame) {
  // The held pointer is compared before anyone reads through it, so a pointer to a frame that is
  // no longer the main frame becomes null here instead of being dereferenced by the caller.
  return frame && frame == Shell_GetMainFrame() ? frame : nullptr;
}

}  // namespace

// ---- Tables ----

const int32_t* Shell_TextSizeTableFor(int32_t screen_width, int32_t primary_language) {
  // Below 480 pixels Japanese and Chinese share one table; from 480 up Japanese alone has its own.
  // So for Chinese, level 2 means 100 percent on a 240 pixel screen but 160 percent on a 480 pixel
  // one.
  if (screen_width < kWideScreen) {
    const bool east_asian =
        primary_language == kLanguageJapanese || primary_language == kLanguageChinese;
    return east_asian ? kTextSmallEastAsian : kTextSmall;
  }
  return primary_language == kLanguageJapanese ? kTextLargeJapanese : kTextLarge;
}

const int32_t* Shell_GetTextSizeTable() {
  // For example, 0x0411 masked with 0x3FF gives 0x11 (Japanese), and 0x0804 gives 0x04 (Chinese).
  return Shell_TextSizeTableFor(ScreenWidth(), GetUserDefaultLangID() & kPrimaryLanguageMask);
}

// Picks the last entry that does not exceed the percentage, which relies on the tables rising from
// level to level. With kTextSmall, 140 gives level 2 (130 fits, 150 does not). The scan starts at
// entry 1, so a percentage below the whole table still gives level 0.
int Shell_TextSizeLevelOf(const int32_t* table, int32_t percent) {
  int level = 0;
  for (int i = 1; i < kTextSizeLevels; ++i)
    if (table[i] <= percent) level = i;
  return level;
}

// The narrow flag matters in screen mode alone, where it chooses 320 over 640. An unknown mode,
// including the 0 that ApplyDecodeRegion passes without a preferences store, falls to the default
// and loads the whole page.
int32_t Shell_DecodeRegionFor(int32_t mode, BOOL foreground, BOOL narrow) {
  switch (mode) {
    case kRegionScreen:
      return narrow ? kNarrowRegion : kWideRegion;
    case kRegionVisible:
      return 0;
    case kRegionEverything:
      return foreground ? int32_t{VIEW_LOAD_AREA_ALL} : int32_t{VIEW_LOAD_AREA_UNLIMITED};
    default:
      return VIEW_LOAD_AREA_ALL;
  }
}

const char16_t* Shell_PageViewClassName() {
  static const char16_t* name = nullptr;
  // Registered on the first call, and the same pointer is handed out afterwards; a null result
  // would be tried again on the next call. CS_DBLCLKS is needed for windows of the class to
  // receive double-click messages.
  if (!name) name = AfxRegisterWndClass(CS_DBLCLKS);
  return name;
}

// ---- The window ----

CBrowserWindow::CBrowserWindow() {
  FrameView_Construct(&m_frameView);
  // The container's handle is not known yet; CreateBrowserWindowFromOpener fills it in once the
  // window exists. The address of m_host later identifies this window to FromHost.
  m_host = {nullptr, this};
}

// Also runs for windows whose creation stopped halfway, hence the tests on the list and the
// container. The engine's view is not destroyed here: CloseBrowserWindow does that before the
// delete, while the host record and page view it was created with still exist. The container goes
// last and takes any child window left in it along.
CBrowserWindow::~CBrowserWindow() {
  m_pHighlighted = nullptr;
  if (m_pListWnd) Port_DestroySuggestionList(&m_pListWnd);
  ChildView_Forget(&m_frameView);
  FrameView_Destruct(&m_frameView);
  if (m_container.m_hWnd) m_container.DestroyWindow();
}

CBrowserWindow* CBrowserWindow::FromView(const EngineView* view) {
  CMainFrame* frame = Frame();
  if (!frame || !view) return nullptr;
  for (CBrowserWindow* w : frame->m_tabWindows)
    if (w->m_pView == view) return w;
  return nullptr;
}

// The host pointer is the address of the m_host member inside a window. It is compared and not
// read, so a pointer to a window already off the list simply gives null.
CBrowserWindow* CBrowserWindow::FromHost(const void* host) {
  CMainFrame* frame = Frame();
  if (!frame || !host) return nullptr;
  for (CBrowserWindow* w : frame->m_tabWindows)
    if (&w->m_host == host) return w;
  return nullptr;
}

// The rectangle is in client coordinates of the view area, so its top is the tab strip's height.
// It is empty when the frame or its view area has no window. The result depends on m_wmlDeck and
// m_active, which must be current before the call.
CRect CBrowserWindow::GetPageArea() const {
  CRect area(0, 0, 0, 0);
  CMainFrame* frame = Frame();
  if (!frame || !frame->m_pBrowserView || !frame->m_pBrowserView->m_hWnd) return area;
  frame->m_pBrowserView->GetClientRect(&area);
  area.top += TabStripHeight(frame);
  if (m_wmlDeck && m_active && frame->m_searchDialogBar.m_hWnd &&
      frame->m_searchDialogBar.IsWindowVisible()) {
    // The page ends where the bar begins. Showing the bar already ended the
    // view area there; only a view area laid out again over the bar since
    // loses the part the bar covers (taking the bar's height off again
    // would leave a blank band above it).
    CRect bar, view;
    frame->m_searchDialogBar.GetWindowRect(&bar);
    frame->m_pBrowserView->GetWindowRect(&view);
    // Both rectangles are in screen coordinates, so the difference is the overlap. With a bar 26
    // high starting at 294, a view area ending at 294 loses nothing and one ending at 320 loses
    // 26. The limits keep the loss between 0 and the bar's height.
    const LONG covered = std::min<LONG>(std::max<LONG>(view.bottom - bar.top, 0), bar.Height());
    area.bottom -= covered;
  }
  // A view area lower than the strip would give a negative height: with 20 of client height and a
  // strip of 24, the bottom moves from 20 to 24 and the height becomes 0.
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

void CBrowserWindow::UpdateSoftKeyBar() {
  // A WML deck in the top frame shows the eight-button bar.
  FrameRecord* top = m_pView ? m_pView->root : nullptr;
  // Recorded for background windows too, although the test on m_active below leaves the bar itself
  // to the window in front.
  m_wmlDeck = top && Wml_CardViewOf(top) ? 1 : 0;
  CMainFrame* frame = Frame();
  if (!m_active || !frame || !frame->m_searchDialogBar.m_hWnd) return;
  if (!m_wmlDeck) {
    // Hiding the bar also gives the view area its height back.
    if (frame->m_searchDialogBar.IsWindowVisible()) frame->m_searchDialogBar.HideBar();
  } else if (!frame->m_searchDialogBar.IsWindowVisible()) {
    frame->m_searchDialogBar.ShowBar();
  }
}

void CBrowserWindow::Layout(BOOL force) {
  // Has to come before GetPageArea: showing or hiding the bar changes the height of the view area,
  // and GetPageArea reads the m_wmlDeck value set here.
  UpdateSoftKeyBar();
  const CRect area = GetPageArea();
  if (m_container.m_hWnd)
    m_container.SetWindowPos(nullptr, 0, area.top, area.Width(), area.Height(), SWP_NOZORDER);
  const FrameRecord* top = m_pView ? m_pView->root : nullptr;
  bool relayout = force != FALSE;
  // Without force, a background window is moved and repainted but its frames are not laid out
  // again. The active one is laid out when its size changed, or whenever its top frame is a
  // frameset, since the recorded size says nothing about changes among the frames.
  if (!force && m_active) {
    const bool reflow = top && (top->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET));
    relayout = area.Height() != m_lastLayoutHeight || area.Width() != m_lastLayoutWidth || reflow;
  }
  // The origin is 0, 0 because the container already stands below the tab strip.
  if (m_frameView.window) MoveWindow(m_frameView.window, 0, 0, area.Width(), area.Height(), 1);
  if (relayout) {
    ChildView_LayoutFrames(&m_frameView, area.Width(), area.Height());
    if (m_pView && Engine()) Eng_UpdateFrameLayout(Engine(), m_pView->root);
    // Noted only when a layout was really done. A size change that arrives while the window is in
    // the background therefore still shows as a difference at the first unforced call after it
    // becomes active.
    m_lastLayoutHeight = area.Height();
    m_lastLayoutWidth = area.Width();
  }
  if (m_container.m_hWnd) {
    m_container.Invalidate(FALSE);
    m_container.UpdateWindow();
  }
}

void CBrowserWindow::SetForeground(BOOL show) {
  if (m_container.m_hWnd) m_container.ShowWindow(show ? SW_SHOW : SW_HIDE);
  // Takes the new state as an argument because m_active still holds the old one at this point.
  ApplyDecodeRegion(show);
  m_active = show ? 1 : 0;
}

// Foreground and background windows have separate modes in the preferences, so this has to run
// again at each switch between the two, as SetForeground does.
void CBrowserWindow::ApplyDecodeRegion(BOOL foreground) {
  CPreferencesStore* prefs = Prefs();
  if (!m_pView || !Engine()) return;
  const int32_t mode = prefs ? (foreground ? prefs->v.ForeGroundDecodeRegionMode
                                           : prefs->v.BackGroundDecodeRegionMode)
                             : 0;
  Eng_SetViewLoadArea(Engine(), m_pView,
                      Shell_DecodeRegionFor(mode, foreground, ScreenWidth() < kWideScreen));
}

int CBrowserWindow::SetZoom(int percent) {
  // Remembered even when nothing is applied, for instance without a view. m_appliedZoom changes
  // only when the engine is told, and the result is 1 in that case alone.
  m_requestedZoom = percent;
  if (!m_pView || percent == m_appliedZoom) return 0;
  m_appliedZoom = percent;
  Eng_SetViewZoom(Engine(), m_pView, percent, 100);
  return 1;
}

int CBrowserWindow::GetTextSizeLevel() const {
  if (!m_pView) return kDefaultTextSizeLevel;
  const int32_t scale = m_pView->display.text_scale;
  // The scale counts in 256ths, and adding 128 rounds instead of cutting. A scale of 332, just
  // under 130 percent, gives 33328 / 256 = 130; without the 128 it would give 129, and in
  // kTextSmall the level would drop from 2 to 1.
  const int32_t percent = (scale * 100 + 128) / 256;  // the nearest whole percent
  return Shell_TextSizeLevelOf(Shell_GetTextSizeTable(), percent);
}

int CBrowserWindow::SetTextSizeLevel(int level) {
  // An out-of-range level is replaced before the comparison below, so a bad value counts as the
  // default level and changes nothing when that level is already applied.
  if (level < 0 || level >= kTextSizeLevels) level = kDefaultTextSizeLevel;
  if (!m_pView || level == m_appliedTextLevel) return 0;
  m_appliedTextLevel = level;
  Eng_SetViewTextScale(Engine(), m_pView, Shell_GetTextSizeTable()[level], 100);
  return 1;
}

int CBrowserWindow::IsJustFit() const {
  return m_pView && (m_pView->display.flags_a & VIEW_A_FIT) ? 1 : 0;
}

int CBrowserWindow::SetJustFit(BOOL on) {
  // The present state is read from the view's own flag, not from a member of this class. Both
  // sides are reduced to true or false first, because a BOOL may carry any nonzero value.
  if (!m_pView || (IsJustFit() != 0) == (on != FALSE)) return 0;
  Eng_SetViewJustFit(Engine(), m_pView, on ? 1 : 0);
  return 1;
}

int CBrowserWindow::SetSmartFit(BOOL on) {
  const int mode = on ? kFitSmart : kFitNone;
  // Compared with the mode last set through this class, unlike SetJustFit, which asks the view.
  if (!m_pView || mode == m_fitMode) return 0;
  m_fitMode = mode;
  Eng_SetViewFitMode(Engine(), m_pView, mode);
  return 1;
}

void CBrowserWindow::Relayout() {
  if (m_pView && Engine()) Eng_SetViewOption(Engine(), m_pView, VIEW_OPTION_RELAYOUT, 0);
}

// ---- The host's part ----

CBrowserWindow* CEngineHost::CreateBrowserWindowFromOpener(EngineView** view_word) {
  CMainFrame* frame = LiveFrame(m_pMainFrame);
  // The limit counts the windows already on the list, so a refusal comes before anything is
  // created. On each failure in this method the caller's view word keeps its old value.
  if (!frame || !m_engine || int(frame->m_tabWindows.size()) >= kMaxBrowserWindows) return nullptr;
  CView* area = frame->m_pBrowserView;
  if (!area || !area->m_hWnd) return nullptr;
  auto* w = new (std::nothrow) CBrowserWindow;
  if (!w) return nullptr;
  w->m_className = Shell_PageViewClassName();
  CRect client;
  area->GetClientRect(&client);
  if (!w->m_container.Create(w->m_className, u"", kChildStyle, client, area, 0) ||
      !FrameView_Create(&w->m_frameView, w->m_container.m_hWnd, kChildStyle, client)) {
    // Nothing outside the object refers to it yet, so deleting it is the whole cleanup; the
    // destructor copes with a container or page view that was not created.
    delete w;
    return nullptr;
  }
  if (CPreferencesStore* prefs = Prefs()) {
    w->m_frameView.virtual_width = prefs->v.fVirtualSizeWidth;
    w->m_frameView.virtual_height = prefs->v.fVirtualSizeHeight;
  }
  w->m_host.container = w->m_container.m_hWnd;
  // The word works both ways: on entry it may name the opener, and on success it receives the new
  // view. A null word, or a word holding null, means no opener.
  EngineView* opener = view_word ? *view_word : nullptr;
  EngineView* view =
      Eng_CreateViewFromOpener(m_engine, &w->m_host, &w->m_host, &w->m_frameView, opener);
  if (!view) {
    delete w;
    return nullptr;
  }
  w->m_pView = view;
  Eng_InitViewTarget(&w->m_eventTarget, view);
  // The window's user data points into the CBrowserWindow itself, so the object must live as long
  // as its container does.
  SetWindowLongW(w->m_container.m_hWnd, GWL_USERDATA,
                 reinterpret_cast<intptr_t>(&w->m_eventTarget));
  if (view_word) *view_word = view;
  // The window goes to the end of the list, and its item in the strip has to take the same index:
  // SetTabTitle and CloseBrowserWindow use one index for both.
  frame->m_tabWindows.push_back(w);
  frame->ActivateTab(int(frame->m_tabWindows.size()) - 1);
  if (frame->m_tabStrip.m_hWnd) {
    frame->m_tabStrip.InsertItem(frame->m_nActiveTab, u"");
    frame->m_tabStrip.SetCurSel(frame->m_nActiveTab);
  }
  // The strip is laid out again now that it has another item, and the windows are fitted under the
  // height it then reports.
  RelayoutViews(0);
  // The bar learns its height once there is a window to give it to, and
  // the new window is laid out around it.
  if (frame->m_searchDialogBar.m_hWnd) frame->m_searchDialogBar.NoteHeight();
  return w;
}

CBrowserWindow* CBrowserCore::CreateBrowserWindowFromOpener(EngineView** view_word) {
  // The base class builds the window; this override adds the user's view settings. Windows opened
  // through the port's hook come this way and so get them too.
  CBrowserWindow* w = CEngineHost::CreateBrowserWindowFromOpener(view_word);
  if (!w) return nullptr;
  if (CPreferencesStore* prefs = Prefs()) {
    w->SetJustFit(prefs->v.FitIntoPane != 0);
    w->SetSmartFit(prefs->v.TableLayout == kFitSmart);
    w->SetZoom(prefs->v.fZoomPercentage);
    w->SetTextSizeLevel(prefs->v.FontIndex);
  }
  // Asked for once, after the settings, and also without a preferences store.
  w->Relayout();
  return w;
}

void CEngineHost::CloseBrowserWindow(int index) {
  CMainFrame* frame = LiveFrame(m_pMainFrame);
  if (!frame || index < 0 || index >= int(frame->m_tabWindows.size())) return;
  CBrowserWindow* w = frame->m_tabWindows[size_t(index)];
  CBrowserWindow* was_active = frame->GetActiveBrowserWindow();
  // Taken off the list before anything is destroyed, so FromView and FromHost no longer find the
  // window if they are called while it is being taken down.
  frame->m_tabWindows.erase(frame->m_tabWindows.begin() + index);
  // The windows form a ring, and the next one becomes active. Closing B in A, B, C links A to C
  // and activates C. A window alone in the ring is its own successor, so there is nothing to
  // relink.
  CBrowserWindow* successor = w->m_pRingNext;
  if (successor != w) {
    successor->m_pRingPrev = w->m_pRingPrev;
    w->m_pRingPrev->m_pRingNext = successor;
  }
  Eng_TargetRelease(&w->m_eventTarget);
  // Must come before the delete: the view was created with pointers to the host record and page
  // view that live inside the window object.
  if (w->m_pView && m_engine) Eng_DestroyView(m_engine, w->m_pView);
  w->m_pView = nullptr;
  delete w;
  if (frame->m_tabStrip.m_hWnd) frame->m_tabStrip.DeleteItem(index);
  if (!frame->m_tabWindows.empty()) {
    // The erase moved the later windows down by one, so the old number may now mean another
    // window: with tab 2 active, closing tab 0 leaves that window at index 1. The successor is
    // therefore looked up by pointer.
    frame->m_nActiveTab = -1;
    for (size_t i = 0; i < frame->m_tabWindows.size(); ++i) {
      CBrowserWindow* candidate = frame->m_tabWindows[i];
      if (candidate != successor) continue;
      frame->ActivateTab(int(i));
      // Closing a tab in the background activates its ring successor: the
      // tab shown until now goes behind, so that one window shows.
      if (was_active && was_active != w && was_active != candidate)
        was_active->SetForeground(FALSE);
      if (candidate->m_frameView.window) ::SetFocus(candidate->m_frameView.window);
      if (frame->m_tabStrip.m_hWnd) frame->m_tabStrip.SetCurSel(int(i));
      break;
    }
  }
  frame->SyncActiveTab(FALSE);
  // The bar names the page now shown, not the closed window's.
  if (!frame->m_bClosing) frame->ShowActiveUrlInLocationBar();
  RelayoutViews(0);
}

// Turns a window pointer into the index CloseBrowserWindow needs. A null window, such as FromHost
// gives for an unknown host, closes nothing. The loop must end after the call, because the list
// has changed and the window is gone.
void CBrowserCore::CloseWindowOfView(CBrowserWindow* window) {
  CMainFrame* frame = LiveFrame(m_pMainFrame);
  if (!frame || !window) return;
  for (size_t i = 0; i < frame->m_tabWindows.size(); ++i) {
    if (frame->m_tabWindows[i] == window) {
      CloseBrowserWindow(int(i));
      return;
    }
  }
}

namespace {

// The page view of the frame entered in the window's view (raised over the
// top frame's), or null.
CFrameViewWnd* EnteredFrameView(const CBrowserWindow* w) {
  const EngineView* v = w->m_pView;
  const FrameRecord* f = v ? v->active_frame : nullptr;
  if (!f || f == v->root || !f->drawing_target || !f->drawing_target->window) return nullptr;
  // A frame drawn in the window's own page view has no window of its own to move, so it counts as
  // not entered here.
  return f->drawing_target != &w->m_frameView ? f->drawing_target : nullptr;
}

}  // namespace

// Unlike Layout, this resizes and lays out the windows in the background as well, so a tab brought
// forward already has the right size. The int argument is not used.
void CEngineHost::RelayoutViews(int) {
  CMainFrame* frame = LiveFrame(m_pMainFrame);
  if (!frame || !frame->m_hWnd || !frame->m_pBrowserView || !frame->m_pBrowserView->m_hWnd) return;
  CRect client;
  frame->m_pBrowserView->GetClientRect(&client);
  const int32_t strip = frame->m_tabStrip.m_hWnd ? frame->m_tabStrip.UpdateLayout() : 0;
  const int32_t width = client.Width();
  // Held at 0 when the strip is as high as the view area or higher.
  const int32_t height = client.Height() > strip ? client.Height() - strip : 0;
  for (CBrowserWindow* w : frame->m_tabWindows) {
    if (w->m_container.m_hWnd)
      w->m_container.SetWindowPos(nullptr, 0, strip, width, height, SWP_NOZORDER);
    if (w->m_frameView.window) MoveWindow(w->m_frameView.window, 0, 0, width, height, 1);
    ChildView_LayoutFrames(&w->m_frameView, width, height);
    // An entered frame's window stands over the page in the container's
    // place and takes its size with it.
    if (CFrameViewWnd* entered = EnteredFrameView(w)) {
      MoveWindow(entered->window, 0, 0, width, height, 1);
      ChildView_LayoutFrames(entered, width, height);
    }
    if (w->m_container.m_hWnd) {
      w->m_container.Invalidate(FALSE);
      w->m_container.UpdateWindow();
    }
  }
}

// ---- The port's shell hooks ----

namespace {

CBrowserWindow* Active() {
  CMainFrame* frame = Frame();
  return frame ? frame->GetActiveBrowserWindow() : nullptr;
}

int CreateFromOpener(const uint8_t*, EngineView** view) {
  CBrowserCore* core = GetBrowserCore();
  return core && core->CreateBrowserWindowFromOpener(view) ? 1 : 0;
}

void CloseHost(void* host) {
  if (CBrowserCore* core = GetBrowserCore())
    core->CloseWindowOfView(CBrowserWindow::FromHost(host));
}

int32_t TabSelection() {
  CMainFrame* frame = Frame();
  return frame && frame->m_tabStrip.m_hWnd ? frame->m_tabStrip.GetCurSel() : -1;
}

void SelectTab(int32_t index) {
  CMainFrame* frame = Frame();
  if (!frame || !frame->m_tabStrip.m_hWnd) return;
  // The strip's selection moves first; SyncActiveTab then brings the frame in line with it.
  frame->m_tabStrip.SetCurSel(index);
  frame->SyncActiveTab(FALSE);
}

void UpdateTabCaption() {
  if (CMainFrame* frame = Frame()) frame->SyncActiveTab(TRUE);
}

int BackgroundNewTab() {
  CPreferencesStore* prefs = Prefs();
  return prefs ? prefs->v.BackGroundNewTab : 0;
}

void SetTabTitle(CFrameViewWnd* view, const char16_t* text) {
  CMainFrame* frame = Frame();
  if (!frame || !frame->m_tabStrip.m_hWnd) return;
  for (size_t i = 0; i < frame->m_tabWindows.size(); ++i) {
    // Matches the window's own page view alone, so a title coming from a view inside a frameset
    // does not replace the tab's title.
    if (&frame->m_tabWindows[i]->m_frameView != view) continue;
    // TCITEMW takes a writable pointer, so the text is copied into a string that lives until
    // SetItem has returned. A null text gives an empty title.
    std::u16string title(text ? text : u"");
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = title.data();
    frame->m_tabStrip.SetItem(int(i), &item);
    return;
  }
}

int DisplayAddress(FrameRecord* frame, char16_t* out, int32_t size) {
  const StrAtom url = frame ? Frm_GetDocumentUrl(frame) : nullptr;
  if (!url || !out || size <= 0) return 0;
  const CString shown = CMainFrame::FormatUrlForDisplay(Str_AtomText(url));
  int32_t n = 0;
  // Copies at most size - 1 units to leave room for the terminator: a buffer of 8 takes 7
  // characters. A longer address is cut and the result is still 1.
  for (; n < size - 1 && n < shown.GetLength(); ++n) out[n] = shown[n];
  out[n] = 0;
  return 1;
}

void ClearFocusedView(void* host, CFrameViewWnd* view) {
  CMainFrame* frame = Frame();
  if (!frame) return;
  for (CBrowserWindow* w : frame->m_tabWindows) {
    // A null host means all windows, and a null view means whatever view is highlighted; with both
    // given, the entry is cleared only in that window and only if it still names that view.
    if (host && &w->m_host != host) continue;
    if (!view || w->m_pHighlighted == view) w->m_pHighlighted = nullptr;
  }
}

HCURSOR Cursor(int32_t) {
  // The device offers its standard cursors only: links get the arrow too.
  return LoadCursorW(nullptr, IDC_ARROW);
}

HWND MainViewWindow() {
  CMainFrame* frame = Frame();
  return frame ? frame->GetViewArea() : nullptr;
}

CEditListWnd** SuggestionListSlot() {
  CBrowserWindow* w = Active();
  // The caller gets the address of a member of the active window, not a copy, so it must not be
  // kept past that window's life. InputPanelGuard hands out its slot the same way.
  return w ? &w->m_pListWnd : nullptr;
}

int32_t* InputPanelGuard() {
  CBrowserWindow* w = Active();
  return w ? &w->m_inputPanelGuard : nullptr;
}

// The browser window whose page view holds the window (in its frameset).
CBrowserWindow* WindowOf(CFrameViewWnd* view) {
  CMainFrame* frame = Frame();
  if (!frame || !view) return nullptr;
  // A view belongs to a window when it is the window's own page view, or when looking its frame up
  // from there leads back to the same view. The comparison rejects a view that its frame no longer
  // uses.
  for (CBrowserWindow* w : frame->m_tabWindows) {
    if (&w->m_frameView == view ||
        (view->frame && ChildView_FindFrameView(&w->m_frameView, view->frame) == view))
      return w;
  }
  return nullptr;
}

CFrameViewWnd* HighlightedWindow(CFrameViewWnd* view) {
  CBrowserWindow* w = WindowOf(view);
  return w ? w->m_pHighlighted : nullptr;
}

void SetHighlightedWindow(EngineView* view, FrameRecord* new_frame, FrameRecord* old_frame) {
  if (CMainFrame* frame = Frame()) frame->MoveFrameHighlight(view, new_frame, old_frame);
}

// Smart frames on, the active view a frameset, no frame of it entered.
int FrameSelectionState() {
  CMainFrame* frame = Frame();
  CPreferencesStore* prefs = Prefs();
  EngineView* v = frame ? frame->GetActiveView() : nullptr;
  if (!v || !prefs || !prefs->smart_frame_effective || !v->root) return 0;
  const bool frameset = (v->root->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET)) != 0;
  return frameset && v->active_frame == nullptr ? 1 : 0;
}

HWND ActiveRootViewWindow() {
  CBrowserWindow* w = Active();
  return w ? w->m_frameView.window : nullptr;
}

void RepaintActiveView() {
  // Forced, because the size is usually unchanged and an unforced call could then skip the frame
  // layout.
  if (CBrowserWindow* w = Active()) w->Layout(TRUE);
}

// A tap picked a frame: it takes the focus and becomes the entered frame.
void SelectFrame(FrameRecord* f) {
  CMainFrame* frame = Frame();
  EngineView* v = frame ? frame->GetActiveView() : nullptr;
  // A frame of another view is refused, so a tap that refers to a page no longer in front cannot
  // move the focus.
  if (!v || !f || f->view != v) return;
  frame->FocusFrame(Engine(), v, f);
  Page_SetActiveFrame(v, f);
}

// The port host's frame hooks, installed (on) or emptied.
void SetFrameHooks(bool on) {
  PortHost* host = Port_Host();
  host->focused_frame_window = on ? HighlightedWindow : nullptr;
  host->set_focused_frame_window = on ? SetHighlightedWindow : nullptr;
  host->frame_selection_state = on ? FrameSelectionState : nullptr;
  host->active_root_view_window = on ? ActiveRootViewWindow : nullptr;
  host->repaint_active_view = on ? RepaintActiveView : nullptr;
  host->select_frame = on ? SelectFrame : nullptr;
}

}  // namespace

void Shell_InstallPortHooks() {
  SetFrameHooks(true);

  // Starts zeroed, so a hook that neither the lines below nor the soft key bar fills stays null.
  ChildViewShell shell = {};
  shell.create_window_from_opener = CreateFromOpener;
  shell.close_host_window = CloseHost;
  shell.tab_selection = TabSelection;
  shell.select_tab = SelectTab;
  shell.update_tab_caption = UpdateTabCaption;
  shell.background_new_tab = BackgroundNewTab;
  shell.set_tab_title = SetTabTitle;
  shell.display_address = DisplayAddress;
  shell.clear_focused_view = ClearFocusedView;
  shell.cursor = Cursor;
  CSoftKeyBar::FillPortHooks(&shell);
  Port_SetChildViewShell(&shell);

  FormControlHost* controls = Port_FormControlHost();
  controls->dpi_y = ScaleY(96);
  CPreferencesStore* prefs = Prefs();
  // Read once, when the hooks are installed; without a preferences store the assist is on.
  controls->use_edit_assist = prefs ? prefs->v.UseEditAssist : 1;
  controls->main_view_window = MainViewWindow;
  controls->suggestion_list_slot = SuggestionListSlot;
  controls->input_panel_guard = InputPanelGuard;
}

// Counterpart of Shell_InstallPortHooks: it empties the same three sets, the frame hooks, the
// child view hooks and the form control host, so the port keeps no pointer to the shell's
// functions in them.
void Shell_RemovePortHooks() {
  SetFrameHooks(false);
  Port_SetChildViewShell(nullptr);
  Port_ResetFormControlHost();
}
