// The View menu: text size, character encoding, images and animations,
// display mode, zoom and virtual canvas of the active tab, and the pushes of
// the view preferences and window settings into every tab's view.
#include "shell/view_commands.h"

#include <iterator>

#include "device/framework/afxwin.h"
#include "device/system.h"
#include "engine/browsing_modes.h"
#include "engine/instance.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "port/ui/child_view.h"
#include "shell/browser_window.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

// Serves both as the charset of the Auto-detect row and as "not known" when there is no view to
// ask.
constexpr int32_t kDetectCharset = -1;
// The load flags of a URL the frame opens.
constexpr intptr_t kOpenLoadFlags = 8192;
// Compared with the low ten bits of a language id, its primary language: 0x0411 & 0x3FF is 0x11.
constexpr uint16_t kLanguageJapanese = 0x11;

struct EncodingRow {
  uint32_t command;
  int32_t charset;
};
// Searched in both directions, command to charset and back. Each charset stands here once, so the
// way back has a single answer; a new row must keep that so.
constexpr EncodingRow kEncodings[] = {
    {33034, kDetectCharset}, {33037, 4},  {33044, 15}, {33052, 14}, {33048, 31},
    {33045, 13},             {33051, 12}, {33049, 17}, {33041, 18}, {33043, 16},
    {33050, 19},             {33046, 20}, {33038, 11}, {33039, 8},  {32930, 3},
    {33035, 1},              {33036, 2},  {33040, 6},  {33047, 25}, {33042, 24},
};

struct ZoomRow {
  uint32_t command;
  int percent;
};
// No row may have 0 percent, since Shell_ZoomOfCommand answers 0 for "not a zoom command".
constexpr ZoomRow kZooms[] = {{33022, 25},  {33023, 50},  {33024, 75},  {33025, 100},
                              {33026, 125}, {33027, 150}, {33028, 200}, {33029, 250},
                              {33030, 300}, {33031, 400}};

struct CanvasRow {
  uint32_t command;
  int32_t width, height;
};
// The first row's -1 x -1 is a real choice (no canvas), so the lookup reports a hit through its
// return value and not through the size.
constexpr CanvasRow kCanvases[] = {{33053, -1, -1},
                                   {33057, 640, 480},
                                   {33058, 800, 600},
                                   {33059, 1024, 768},
                                   {33060, 1280, 1024}};

EngineInstance* Engine() { return GetEngine(); }

}  // namespace

// ---- Tables ----

int Shell_TextSizeLevelOfCommand(uint32_t command) {
  // The ids run upward from Largest to Smallest while levels run downward, hence the subtraction
  // from the last id. Level 0 is valid, so callers test for a negative answer.
  if (command < ID_TEXT_LARGEST || command > ID_TEXT_SMALLEST) return -1;
  return int(ID_TEXT_SMALLEST - command);  // Largest 4 .. Smallest 0
}

// The charset pointer may be null; on a miss the caller's value is left as it was.
int Shell_CharsetOfCommand(uint32_t command, int32_t* charset) {
  for (const EncodingRow& row : kEncodings) {
    if (row.command == command) {
      if (charset) *charset = row.charset;
      return 1;
    }
  }
  return 0;
}

// A negative charset goes straight to the Auto-detect item; so does one that no row lists.
uint32_t Shell_EncodingCommandOfCharset(int32_t charset) {
  if (charset >= 0) {
    for (const EncodingRow& row : kEncodings) {
      if (row.charset == charset) return row.command;
    }
  }
  return ID_ENCODING_AUTO;
}

int Shell_ZoomOfCommand(uint32_t command) {
  for (const ZoomRow& row : kZooms) {
    if (row.command == command) return row.percent;
  }
  return 0;
}

// Fault mended: the steps used to run past the ends (490 gave 515, 30
// gave 5); a zoom the Zoom menu cannot show, and one of 5 % that makes the
// page unreadable.
int Shell_SteppedZoom(int current, int step) {
  // Up from 490 gives 500, not 515; down from 30 gives 25, not 5. A zoom already past an end in
  // the direction of the step is returned unchanged: 510 stays 510 on a step up, but becomes 485
  // on a step down.
  if (step > 0) {
    if (current >= kZoomMax) return current;
    return current + step > kZoomMax ? kZoomMax : current + step;
  }
  if (current <= kZoomMin) return current;
  return current + step < kZoomMin ? kZoomMin : current + step;
}

// The mode is the distance from the first id, so the three ids must stay consecutive and in mode
// order.
int Shell_DisplayModeOfCommand(uint32_t command) {
  return command >= ID_DISPLAY_NORMAL && command <= ID_DISPLAY_SMART_FIT
             ? int(command - ID_DISPLAY_NORMAL)
             : -1;
}

// Relies on consecutive ids too, here four of them from Full to Simple.
int Shell_BrowsingModeOfCommand(uint32_t command) {
  return command >= ID_MODE_FULL && command <= ID_MODE_SIMPLE ? int(command - ID_MODE_FULL) : -1;
}

int Shell_CanvasOfCommand(uint32_t command, int32_t* width, int32_t* height) {
  for (const CanvasRow& row : kCanvases) {
    if (row.command == command) {
      if (width) *width = row.width;
      if (height) *height = row.height;
      return 1;
    }
  }
  return 0;
}

// ---- The frame's operations ----

void CMainFrame::ReloadWithCharset(int32_t charset, int32_t second) {
  // Does nothing without an engine or an active view.
  EngineView* view = GetActiveView();
  if (Engine() && view) Eng_ReloadViewWithCharset(Engine(), view, charset, second);
}

void CMainFrame::SetZoom(int percent) {
  CBrowserWindow* w = GetActiveBrowserWindow();
  // The layout is redone only when the window answers that it took the zoom.
  if (w && w->SetZoom(percent)) w->Relayout();
}

// Both flags are cleared first, so nothing of the former mode remains: mode 0 leaves both off,
// mode 1 sets Just-Fit alone, mode 2 sets both.
void CMainFrame::SetDisplayMode(CBrowserWindow* w, int mode) {
  if (!w) return;
  w->SetSmartFit(FALSE);
  w->SetJustFit(FALSE);
  if (mode == 1) w->SetJustFit(TRUE);
  if (mode == 2) {
    w->SetSmartFit(TRUE);
    w->SetJustFit(TRUE);
  }
  w->Relayout();
}

void CMainFrame::SetVirtualCanvas(int32_t width, int32_t height) {
  CBrowserWindow* w = GetActiveBrowserWindow();
  if (!w) return;
  // The size is stored before the window test, so a tab that has no window yet still remembers it;
  // only the layout below needs the window.
  w->m_frameView.virtual_width = width;
  w->m_frameView.virtual_height = height;
  if (!w->m_frameView.window) return;
  RECT client = {};
  ::GetClientRect(w->m_frameView.window, &client);
  ChildView_LayoutFrames(&w->m_frameView, client.right - client.left, client.bottom - client.top);
}

void CMainFrame::ApplyViewPreferences() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  EngineInstance* engine = Engine();
  if (!prefs || !engine) return;
  // The style and script bits come from preferences alone, so they are gathered once and used for
  // each tab.
  uint32_t style = 0;
  if (prefs->v.CSSInhibitDefault) style |= 0x008;
  if (prefs->v.CSSInhibitImport) style |= 0x040;
  if (prefs->v.CSSInhibitLink) style |= 0x020;
  if (prefs->v.CSSInhibitStyleAttr) style |= 0x100;
  if (prefs->v.CSSInhibitStyleTag) style |= 0x080;
  uint32_t script = 0;
  if (prefs->v.ScriptInhibitExecute) script |= 0x200;
  if (prefs->script_inhibit_2) script |= 0x400;
  const bool japanese = (GetUserDefaultLangID() & 0x3FF) == kLanguageJapanese;
  for (CBrowserWindow* w : m_tabWindows) {
    // A tab entry can be null or have no view yet; such tabs are passed over.
    EngineView* view = w ? w->m_pView : nullptr;
    if (!view) continue;
    Eng_SetViewTables(engine, view, prefs->v.DisplayTable);
    Eng_SetViewStyleFlags(engine, view, style);
    Eng_SetViewWordWrap(engine, view, prefs->v.WordWrap);
    // Sent only when the user's default language is Japanese; otherwise the view keeps the value
    // it has.
    if (japanese) Eng_SetViewKinsoku(engine, view, prefs->v.Kinsoku);
    Eng_SetViewScriptFlags(engine, view, script);
    Eng_SetViewAutoFocus(engine, view, prefs->v.SetFocus);
    // Comes after the setters, so that one request covers all the changes above.
    Eng_SetViewOption(engine, view, VIEW_OPTION_RELAYOUT, 0);
  }
}

// Overwrites what OnShowImages and OnEnableAnimations toggled in single tabs with the stored
// preferences.
void CMainFrame::ApplyImagePreferences() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  EngineInstance* engine = Engine();
  if (!prefs || !engine) return;
  for (CBrowserWindow* w : m_tabWindows) {
    EngineView* view = w ? w->m_pView : nullptr;
    if (!view) continue;
    Eng_SetViewImages(engine, view, prefs->v.DisplayImage);
    Eng_SetViewAnimations(engine, view, prefs->v.AnimateImage);
    Eng_SetViewOption(engine, view, VIEW_OPTION_RELAYOUT, 0);
  }
}

// Each value is read and set back unchanged, to push it into the view again. Results are ignored
// and the layout is redone in any case, unlike in CMainFrame::SetZoom.
void CMainFrame::ReapplyWindowSettings() {
  for (CBrowserWindow* w : m_tabWindows) {
    if (!w) continue;
    w->SetZoom(w->GetZoom());
    w->SetTextSizeLevel(w->GetTextSizeLevel());
    w->SetJustFit(w->IsJustFit());
    w->SetSmartFit(w->IsSmartFit());
    w->Relayout();
  }
}

void CMainFrame::OpenUrl(EngineView* view, const char* url) {
  if (Engine() && view && url) Eng_OpenUrl(Engine(), view, url, nullptr, kOpenLoadFlags, -1);
}

// ---- The commands ----

void CMainFrame::OnTextSize(UINT id) {
  CBrowserWindow* w = GetActiveBrowserWindow();
  const int level = Shell_TextSizeLevelOfCommand(id);
  // A level of -1 means the id is no text-size command and must not reach the window.
  if (w && level >= 0 && w->SetTextSizeLevel(level)) w->Relayout();
}

void CMainFrame::OnEncoding(UINT id) {
  int32_t charset = kDetectCharset;
  if (Shell_CharsetOfCommand(id, &charset)) ReloadWithCharset(charset, -1);
}

// Without a view the charset counts as -1, which puts the check mark on Auto-detect.
void CMainFrame::OnUpdateEncoding(CCmdUI* ui) {
  EngineView* view = GetActiveView();
  const int32_t charset = view ? Eng_GetFrameCharset(view->root) : -1;
  ui->Enable(TRUE);
  ui->SetCheck(Shell_EncodingCommandOfCharset(charset) == ui->m_nID ? 1 : 0);
}

// Toggles from the view's own state and leaves the preferences alone, so the change holds for the
// active tab only.
void CMainFrame::OnShowImages() {
  EngineView* view = GetActiveView();
  if (!Engine() || !view) return;
  Eng_SetViewImages(Engine(), view, Eng_ViewImagesShown(view) ? 0 : 1);
  Eng_SetViewOption(Engine(), view, VIEW_OPTION_RELAYOUT, 0);
}

void CMainFrame::OnEnableAnimations() {
  EngineView* view = GetActiveView();
  if (!Engine() || !view) return;
  Eng_SetViewAnimations(Engine(), view, Eng_ViewAnimationsOn(view) ? 0 : 1);
  Eng_SetViewOption(Engine(), view, VIEW_OPTION_RELAYOUT, 0);
}

// Animations can be switched only while the view shows images.
void CMainFrame::OnUpdateAnimations(CCmdUI* ui) {
  EngineView* view = GetActiveView();
  ui->Enable(Engine() && view && Eng_ViewImagesShown(view));
}

void CMainFrame::OnBrowsingMode(UINT id) {
  EngineView* view = GetActiveView();
  const int mode = Shell_BrowsingModeOfCommand(id);
  // Choosing the mode already in use ends here, before any layout work.
  if (!Engine() || !view || mode < 0 || view->layout_mode == mode) return;
  Frm_SetViewLayoutMode(Engine(), view, mode);
  Eng_SetViewOption(Engine(), view, VIEW_OPTION_BROWSING_MODE, 0);
}

void CMainFrame::OnUpdateBrowsingMode(CCmdUI* ui) {
  EngineView* view = GetActiveView();
  // A layout mode outside 0 to 3, or no view, is shown as Full.
  const int shown = view && view->layout_mode >= 0 && view->layout_mode <= 3 ? view->layout_mode : 0;
  ui->Enable(TRUE);
  ui->SetRadio(Shell_BrowsingModeOfCommand(ui->m_nID) == shown);
}

void CMainFrame::OnDisplayMode(UINT id) {
  const int mode = Shell_DisplayModeOfCommand(id);
  // Tested before the address bar is touched, so a foreign id has no side effect.
  if (mode < 0) return;
  CloseUrlDropDown();
  RestoreLocationText();
  SetDisplayMode(GetActiveBrowserWindow(), mode);
}

void CMainFrame::OnZoom(UINT id) {
  if (const int percent = Shell_ZoomOfCommand(id)) SetZoom(percent);
}

void CMainFrame::OnZoomIn() {
  // The next zoom is worked out from the active window's zoom; SetZoom then applies it to that
  // same active window.
  if (CBrowserWindow* w = GetActiveBrowserWindow()) SetZoom(Shell_SteppedZoom(w->GetZoom(), kZoomStep));
}

void CMainFrame::OnZoomOut() {
  if (CBrowserWindow* w = GetActiveBrowserWindow())
    SetZoom(Shell_SteppedZoom(w->GetZoom(), -kZoomStep));
}

void CMainFrame::OnVirtualCanvas(UINT id) {
  int32_t width = -1, height = -1;
  // The -1 x -1 row also arrives here as a hit and takes the canvas away.
  if (Shell_CanvasOfCommand(id, &width, &height)) SetVirtualCanvas(width, height);
}
