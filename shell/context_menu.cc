// The page's context menu (tap-and-hold or the context-menu key), the
// commands only it offers, and the marks of the frame's own menus.
#include <cstring>
#include <iterator>
#include <string>

#include "base/mem.h"
#include "base/strings.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/shell.h"
#include "device/system.h"
#include "engine/focus_entries.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/child_view.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/download_notices.h"
#include "shell/engine_host.h"
#include "shell/internet_search.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"
#include "shell/view_commands.h"

namespace {

constexpr int kMaxTabs = 5;
// Tab i has the command 33090 + i, so 33090 to 33094 belong to the window list; OnSelectWindow
// takes the base off again.
constexpr uint32_t kFirstWindowItem = 33090;
constexpr uint32_t kFirstTranslateItem = 33073;
constexpr int kTranslateEntries = 5;
constexpr int32_t kTabCaptionChars = 64;
// Ends the scan in CountMenuItems even if no position is ever reported as missing.
constexpr int kMaxMenuItems = 256;
constexpr uint32_t kSoftKeyOperation = 33080;  // soft-key button of the "Operation" popup
constexpr uint32_t kSoftKeyMenu = 32790;       // soft-key button of the "Menu" popup

struct Item {
  const char16_t* text;
  uint32_t id;
};

EngineInstance* Engine() { return GetEngine(); }

StrAtom AddRef(StrAtom atom) { return atom ? Str_AtomAddRef(atom) : nullptr; }

void Release(StrAtom* atom) {
  if (*atom) Str_AtomRelease(*atom);
  *atom = nullptr;
}

bool HasUrl(StrAtom url) { return url != nullptr && Str_AtomLength(url) > 0; }

// An item that can be used gets its command; one that cannot is greyed with
// command 0, so the menu update leaves it grey.
void AddItem(HMENU menu, const char16_t* text, uint32_t id, bool usable) {
  AppendMenuW(menu, usable ? MF_STRING : MF_STRING | MF_GRAYED, usable ? id : 0, text);
}

void AddSeparator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

// Once appended, the popup belongs to its parent and goes when the root is destroyed; callers hold
// the handle only to fill it. Null means it could not be made.
HMENU AddPopup(HMENU parent, const char16_t* text) {
  HMENU popup = CreatePopupMenu();
  if (popup) AppendMenuW(parent, MF_POPUP, reinterpret_cast<uintptr_t>(popup), text);
  return popup;
}

// Items added grey but with their command: the menu update enables each
// that has a handler when the popup opens.
HMENU AddViewPopup(HMENU parent, const char16_t* text, const Item* items, size_t count) {
  HMENU popup = AddPopup(parent, text);
  if (!popup) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (items[i].text)
      AppendMenuW(popup, MF_STRING | MF_GRAYED, items[i].id, items[i].text);
    else
      AddSeparator(popup);
  }
  return popup;
}

bool SchemeIs(const char* url, const char* scheme) {
  const size_t n = std::strlen(scheme);
  if (std::strlen(url) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// Only these link targets can be saved to a file.
bool SavableLink(StrAtom url) {
  if (!HasUrl(url)) return false;
  const char* text = Str_AtomText(url);
  return SchemeIs(text, "http:") || SchemeIs(text, "https:") || SchemeIs(text, "file:");
}

// The atom holds UTF-8 and is converted by its stored length. A null atom gives an empty string,
// which the open commands below read as nothing to do.
CString AtomToWide(StrAtom atom) {
  if (!atom) return CString();
  return CString(Dev_Utf8ToUtf16(std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom)))));
}

// ---- Marks shared by the context menu and the frame's menus ----

uint32_t TextSizeItem(const CBrowserWindow* w) {
  switch (w ? w->GetTextSizeLevel() : 2) {
    case 0: return ID_TEXT_SMALLEST;
    case 1: return ID_TEXT_SMALLEST - 1;
    case 3: return ID_TEXT_LARGEST + 1;
    case 4: return ID_TEXT_LARGEST;
    default: return ID_TEXT_LARGEST + 2;
  }
}

uint32_t BrowsingModeItem(const EngineView* view) {
  switch (view ? view->layout_mode : 0) {
    case 1: return ID_MODE_TEXT;
    case 2: return ID_MODE_RAPID;
    case 3: return ID_MODE_SIMPLE;
    default: return ID_MODE_FULL;
  }
}

// Smart-Fit is asked first, so it wins if both fits report true.
uint32_t DisplayModeItem(const CBrowserWindow* w) {
  if (w && w->IsSmartFit()) return ID_DISPLAY_SMART_FIT;
  if (w && w->IsJustFit()) return ID_DISPLAY_JUST_FIT;
  return ID_DISPLAY_NORMAL;
}

// 0 for a zoom the menu does not list.
uint32_t ZoomItem(const CBrowserWindow* w) {
  const int zoom = w ? w->GetZoom() : 0;
  switch (zoom) {
    case 25: return ID_ZOOM_25;
    case 50: return ID_ZOOM_25 + 1;
    case 75: return ID_ZOOM_25 + 2;
    case 100: return ID_ZOOM_25 + 3;
    case 125: return ID_ZOOM_25 + 4;
    default: return 0;
  }
}

// 0 for a canvas the menu does not list.
uint32_t CanvasItem(const CBrowserWindow* w) {
  if (!w) return ID_CANVAS_DISABLE;
  const int32_t width = w->m_frameView.virtual_width, height = w->m_frameView.virtual_height;
  if (width == -1 && height == -1) return ID_CANVAS_DISABLE;
  const struct {
    int32_t w, h;
    uint32_t id;
  } sizes[] = {{640, 480, ID_CANVAS_640},
               {800, 600, ID_CANVAS_640 + 1},
               {1024, 768, ID_CANVAS_640 + 2},
               {1280, 1024, ID_CANVAS_1280}};
  for (const auto& s : sizes) {
    if (s.w == width && s.h == height) return s.id;
  }
  return 0;
}

// A radio mark on `check` among first..last; none when check is 0.
void Radio(HMENU menu, uint32_t first, uint32_t last, uint32_t check) {
  if (!menu) return;
  if (check) {
    CheckMenuRadioItem(menu, first, last, check, MF_BYCOMMAND);
    return;
  }
  for (uint32_t id = first; id <= last; ++id) CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
}

void Check(HMENU menu, uint32_t id, bool on) {
  if (menu) CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void Enable(HMENU menu, uint32_t id, bool on) {
  if (menu) EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The popup (at any depth) whose own items include `id`, or null.
HMENU PopupHolding(HMENU menu, uint32_t id) {
  const int count = CMainFrame::CountMenuItems(menu);
  for (int i = 0; i < count; ++i) {
    if (GetMenuItemID(menu, i) == id) return menu;
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (HMENU found = PopupHolding(sub, id)) return found;
    }
  }
  return nullptr;
}

// The direct popup of `menu` with that text, or null.
HMENU PopupNamed(HMENU menu, const char16_t* name) {
  const int count = CMainFrame::CountMenuItems(menu);
  for (int i = 0; i < count; ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    char16_t text[kTabCaptionChars] = {};
    GetMenuStringW(menu, uint32_t(i), text, kTabCaptionChars, MF_BYPOSITION);
    if (CString(text) == name) return sub;
  }
  return nullptr;
}

// The list ends at the first negative engine, so entries have to fill the array from the front. An
// item's offset is its array index: command 33075 is entry 2, which OnTranslatePage recovers by
// subtraction.
void AddTranslationItems(HMENU popup, const CMainFrame* frame) {
  for (int i = 0; i < kTranslateEntries && frame->m_translateEngines[i] >= 0; ++i)
    AppendMenuW(popup, MF_STRING, kFirstTranslateItem + uint32_t(i), frame->m_translateNames[i]);
}

// One item per tab: its caption, or "Window n" while it has none; the
// radio mark on the tab strip's selection.
void AddWindowItems(HMENU popup, const CMainFrame* frame) {
  const int count = int(frame->m_tabWindows.size());
  for (int i = 0; i < count; ++i) {
    char16_t caption[kTabCaptionChars] = {};
    // Without a strip the caption stays empty and the item falls back to its number: the first tab
    // becomes "Window 1".
    if (frame->m_tabStrip.m_hWnd) {
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = caption;
      item.cchTextMax = kTabCaptionChars;
      frame->m_tabStrip.GetItem(i, &item);
      caption[kTabCaptionChars - 1] = 0;
    }
    CString text(caption);
    if (text.IsEmpty()) text.Format(u"%s %d", u"Window", i + 1);
    AppendMenuW(popup, MF_STRING, kFirstWindowItem + uint32_t(i), text);
  }
  const int selection = frame->m_tabStrip.m_hWnd ? frame->m_tabStrip.GetCurSel() : -1;
  // No selection, or one beyond the fifth tab, gets no mark: its id would lie outside the radio
  // range.
  if (selection >= 0 && selection < kMaxTabs) {
    CheckMenuRadioItem(popup, kFirstWindowItem, kFirstWindowItem + kMaxTabs - 1,
                       kFirstWindowItem + uint32_t(selection), MF_BYCOMMAND);
  }
}

// The screen point of a client point of the frame's window (the active
// view's root window when the frame has none).
POINT ScreenPoint(CMainFrame* frame, FrameRecord* record, int32_t x, int32_t y) {
  POINT p = {x, y};
  CBrowserWindow* w = frame->GetActiveBrowserWindow();
  HWND window = nullptr;
  if (w) {
    CFrameViewWnd* view = record ? ChildView_FindFrameView(&w->m_frameView, record) : nullptr;
    window = view && view->window ? view->window : w->m_frameView.window;
  }
  if (window) ::ClientToScreen(window, &p);
  return p;
}

}  // namespace

// ---- The context menu ----

void CMainFrame::ClearMenuFields() {
  Release(&m_menuUrl);
  Release(&m_menuCopyUrl);
  Release(&m_menuSaveUrl);
  Release(&m_menuSaveReferer);
  Release(&m_menuImageUrl);
  if (m_menuLinkText) Mem_FreeBuffer(m_menuLinkText);
  m_menuLinkText = nullptr;
  m_menuImageUrlText = nullptr;
  m_menuImageSize = 0;
}

// m_menuFrame must be set before the call, since the page URL and the referer are read from it.
// The caller owns the returned menu and must destroy it. The kept fields decide which link and
// image items are usable, and their commands test those fields again.
HMENU CMainFrame::BuildPageContextMenu(const HitTestInfo& hit) {
  HMENU root = CreatePopupMenu();
  if (!root) return nullptr;
  // The fields keep references of their own: the hit is released when the
  // menu closes, before the chosen command runs.
  ClearMenuFields();
  const int tabs = int(m_tabWindows.size());
  const bool room = tabs < kMaxTabs;
  const bool link = HasUrl(hit.url);

  bool open_usable = false;
  // Three cases decide what the first item opens: on the plain page the frame's own URL, on a link
  // its target, on an image without a link nothing, which greys it. With five tabs open `room` is
  // false and it is grey in each case.
  if (!link && !hit.image_url_text) {
    m_menuUrl = m_menuFrame ? Eng_GetFrameUrl(m_menuFrame, nullptr) : nullptr;
    open_usable = room && HasUrl(m_menuUrl);
  } else {
    if (hit.link_text) {
      m_menuLinkText = Str_BufFromBytes(static_cast<const char*>(*hit.link_text),
                                        Str_BufLength(hit.link_text));
    }
    if (link && room) {
      m_menuUrl = AddRef(hit.url);
      open_usable = true;
    }
  }
  AddItem(root, u"Open in New Window", ID_OPEN_IN_NEW_WINDOW, open_usable);
  AddSeparator(root);
  AddItem(root, m_bFullScreen ? u"Normal Screen" : u"Full Screen", ID_FULL_SCREEN, true);
  AddSeparator(root);
  AddItem(root, u"Copy", ID_EDIT_COPY, true);
  // Kept apart from m_menuUrl because a link can still be copied when no tab is free, and
  // m_menuUrl is then null.
  if (link) m_menuCopyUrl = AddRef(hit.url);
  AddItem(root, u"Copy Shortcut", ID_COPY_SHORTCUT, link);
  AddItem(root, u"Select All", ID_EDIT_SELECT_ALL, true);
  AddSeparator(root);

  if (HMENU operation = AddPopup(root, u"Operation")) {
    AddItem(operation, u"Back", ID_NAV_BACK, true);
    AddItem(operation, u"Forward", ID_NAV_FORWARD, true);
    AddSeparator(operation);
    AddItem(operation, u"Bookmark", ID_NAV_BOOKMARK, true);
  }
  if (HMENU window = AddPopup(root, u"Window")) {
    AddItem(window, u"Create New Window", ID_NEW_WINDOW, room);
    AddItem(window, u"Close Window", ID_CLOSE_WINDOW, tabs > 1);
    AddSeparator(window);
    AddWindowItems(window, this);
  }
  if (HMENU save = AddPopup(root, u"Save")) {
    // The text pointer is taken from the kept atom, not from the hit, so it stays valid after the
    // hit is freed.
    if (hit.image_url_text && hit.image_url) {
      m_menuImageUrl = AddRef(hit.image_url);
      m_menuImageUrlText = Str_AtomText(m_menuImageUrl);
    }
    AddItem(save, u"Image", ID_SAVE_IMAGE, m_menuImageUrl != nullptr);
    // A mailto: link, for example, leaves m_menuSaveUrl null: Link Target is grey although Copy
    // Shortcut works.
    if (SavableLink(hit.url)) {
      // The link and its page are kept now: the frame may be gone when
      // the command runs.
      m_menuSaveUrl = AddRef(hit.url);
      m_menuSaveReferer = m_menuFrame ? Eng_GetFrameUrl(m_menuFrame, nullptr) : nullptr;
    }
    AddItem(save, u"Link Target", ID_SAVE_LINK_TARGET, m_menuSaveUrl != nullptr);
  }
  if (m_translateEngines[0] >= 0) {
    if (HMENU translate = AddPopup(root, u"Page Translation")) AddTranslationItems(translate, this);
  }
  if (HMENU view = AddPopup(root, u"View")) {
    CBrowserWindow* w = GetActiveBrowserWindow();
    static const Item kTextSize[] = {{u"Largest", 32808}, {u"Large", 32809}, {u"Medium", 32810},
                                     {u"Small", 32811},   {u"Smallest", 32812}};
    static const Item kModes[] = {{u"Full Browsing", ID_MODE_FULL},
                                  {u"Text Browsing", ID_MODE_TEXT},
                                  {u"Simple Browsing", ID_MODE_SIMPLE},
                                  {u"Rapid-Render", ID_MODE_RAPID}};
    static const Item kDisplay[] = {{u"Normal", ID_DISPLAY_NORMAL},
                                    {u"Just-Fit Rendering", ID_DISPLAY_JUST_FIT},
                                    {u"Smart-Fit Rendering", ID_DISPLAY_SMART_FIT}};
    static const Item kZoom[] = {{u"125%", 33026}, {u"100%", 33025}, {u"75%", 33024},
                                 {u"50%", 33023},  {u"25%", 33022},  {nullptr, 0},
                                 {u"+25%", 33032}, {u"-25%", 33033}};
    // Each popup is made, filled and marked in one expression. The range runs from the lowest to
    // the highest id whatever the display order: Zoom shows 125% first, yet its range starts at
    // ID_ZOOM_25. The two zoom step items are outside it and carry no mark.
    Radio(AddViewPopup(view, u"Text Size", kTextSize, std::size(kTextSize)), ID_TEXT_LARGEST,
          ID_TEXT_SMALLEST, TextSizeItem(w));
    Radio(AddViewPopup(view, u"Browsing Mode", kModes, std::size(kModes)), ID_MODE_FULL,
          ID_MODE_SIMPLE, BrowsingModeItem(GetActiveView()));
    Radio(AddViewPopup(view, u"Display Mode", kDisplay, std::size(kDisplay)), ID_DISPLAY_NORMAL,
          ID_DISPLAY_SMART_FIT, DisplayModeItem(w));
    Radio(AddViewPopup(view, u"Zoom", kZoom, std::size(kZoom)), ID_ZOOM_25, ID_ZOOM_25 + 4,
          ZoomItem(w));
  }
  return root;
}

// Negative x and y together mean there is no point and the focused item is used; otherwise they
// are client coordinates in the frame recorded by Port_Host(). No menu appears without an engine,
// a frame or a successful hit test.
void CMainFrame::ShowPageContextMenu(int32_t x, int32_t y) {
  CloseUrlDropDown();
  RestoreLocationText();
  Port_ShowInputPanel(0);
  // The menu is the page's: its edit commands (Select All, Copy) act on the
  // page, not on the address bar that may still hold the focus.
  if (CBrowserWindow* w = GetActiveBrowserWindow()) {
    // Focus on the page window or on a child of its container is left alone, so a control inside
    // the page keeps it; focus anywhere else moves to the page.
    HWND focus = ::GetFocus();
    HWND page = w->m_frameView.window;
    const bool in_page = w->m_container.m_hWnd && ::IsChild(w->m_container.m_hWnd, focus);
    if (page && focus != page && !in_page) ::SetFocus(page);
  }
  EngineInstance* engine = Engine();
  if (!engine) return;

  HitTestInfo hit = {};
  POINT at = {x, y};
  if (x < 0 && y < 0) {
    EngineView* view = GetActiveView();
    if (!view) return;
    FocusInfo focus = {};
    Eng_GetFocusInfo(view, &focus, 0, 0);
    if (!focus.frame || !Eng_HitTestFocus(engine, focus.frame, focus.current, &hit)) return;
    // The frame named by the last tap-and-hold may be gone by now: the page
    // URL comes from the focus frame, which lives.
    m_menuFrame = focus.frame;
    // The item's rectangle is in page coordinates: the scroll position is
    // taken off to reach the window's client area.
    Rect shown = {};
    // An item at y 900, 20 high, on a page scrolled down by 800 gives 900 + 20 - 800 = 120, so the
    // menu opens at the item's lower left corner. Without a viewport the scroll offset counts as
    // zero.
    if (Viewport* viewport = Frm_GetViewport(focus.frame)) Page_GetViewportRect(viewport, &shown);
    at = ScreenPoint(this, focus.frame, focus.current_rect.x - shown.x,
                     focus.current_rect.y + focus.current_rect.height - shown.y);
  } else {
    m_menuFrame = Port_Host()->context_menu_frame;
    if (!m_menuFrame || !Eng_HitTest(engine, m_menuFrame, x, y, reinterpret_cast<intptr_t*>(&hit)))
      return;
    at = ScreenPoint(this, m_menuFrame, x, y);
  }

  HMENU menu = BuildPageContextMenu(hit);
  if (menu) {
    CBrowserCore* core = GetBrowserCore();
    if (core) core->BeginModal(0);
    // Without TPM_RETURNCMD the choice is not returned here but reaches m_hWnd as a WM_COMMAND, so
    // the handlers have only the menu fields to work from.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, m_hWnd, nullptr);
    if (core) core->EndModal();
    // The menu is attached to no window, so it has to be destroyed here; its popups go with it.
    DestroyMenu(menu);
  }
  Page_FreeHitTestInfo(&hit);
}

// ---- Commands of the context menu ----

void CMainFrame::OnOpenInNewWindow() {
  const CString url = AtomToWide(m_menuUrl);
  if (!url.IsEmpty()) {
    // The selection is read before the new tab exists, as opening one may move it. With
    // BackGroundNewTab set, the strip returns to it; selecting from code sends no change notice,
    // so SyncActiveTab must follow.
    const int previous = m_tabStrip.m_hWnd ? m_tabStrip.GetCurSel() : -1;
    Shell_OpenUrlInNewWindow(url);
    CPreferencesStore* prefs = Shell_GetPreferences();
    if (prefs && prefs->v.BackGroundNewTab && previous >= 0 && previous < kMaxTabs &&
        m_tabStrip.m_hWnd) {
      m_tabStrip.SetCurSel(previous);
      SyncActiveTab(FALSE);
    }
  }
  FocusActivePage();
}

void CMainFrame::OnOpenMenuUrl() {
  const CString url = AtomToWide(m_menuUrl);
  if (!url.IsEmpty()) Shell_OpenUrl(url);
}

void CMainFrame::OnSaveImage() {
  if (m_menuImageUrl) Shell_RunSaveToFolderDialog();
}

void CMainFrame::OnSaveLinkTarget() {
  CBrowserCore* core = GetBrowserCore();
  if (core && m_menuSaveUrl) Shell_SaveLinkTarget(core, m_menuSaveUrl, m_menuSaveReferer);
}

void CMainFrame::OnCopyShortcut() {
  if (!m_menuCopyUrl) return;
  Dev_SetClipboardText(AtomToWide(m_menuCopyUrl).Str());
}

// Command 33092 becomes index 2; an id below the base turns negative in the cast and is rejected.
// The index is checked against the present tabs because one may have closed since the list was
// built.
void CMainFrame::OnSelectWindow(UINT id) {
  const int index = int(id - kFirstWindowItem);
  if (index < 0 || index >= int(m_tabWindows.size()) || !m_tabStrip.m_hWnd) return;
  if (m_tabStrip.GetCurSel() == index) return;
  m_tabStrip.SetCurSel(index);
  SyncActiveTab(FALSE);
}

void CMainFrame::OnTranslatePage(UINT id) { TranslatePage(int(id - kFirstTranslateItem)); }

// Translates the address shown in the address bar, not the URL kept for the context menu, so an
// empty bar ends it.
void CMainFrame::TranslatePage(int i) {
  if (i < 0 || i >= kTranslateEntries || m_translateEngines[i] < 0 || !m_urlCombo.m_hWnd) return;
  CString text;
  m_urlCombo.GetWindowText(text);
  if (text.IsEmpty()) return;
  m_searchButtons.Search(m_translateEngines[i], text);
}

void CMainFrame::OnNoAction() {}

// ---- The frame's menus ----

int CMainFrame::CountMenuItems(HMENU menu) {
  int count = 0;
  while (count < kMaxMenuItems && GetMenuState(menu, uint32_t(count), MF_BYPOSITION) != 0xFFFFFFFFu)
    ++count;
  return count;
}

void CMainFrame::OnUpdateMenuState(CCmdUI* ui) {
  RefreshMenuState();
  ui->Enable(TRUE);
}

// Brings the frame's menus in line with the active view, window and tabs. States are set outright,
// not toggled, and lists are emptied before they are filled, so it can run any number of times.
// Nothing is touched unless both popups are found.
void CMainFrame::RefreshMenuState() {
  HMENU bar = GetBarMenu();
  if (!bar) return;
  HMENU operation = m_hMenuBar ? reinterpret_cast<HMENU>(::SendMessageW(
                                     m_hMenuBar, SHCMBM_GETSUBMENU, 0, kSoftKeyOperation))
                               : nullptr;
  HMENU main = m_hMenuBar ? reinterpret_cast<HMENU>(
                                ::SendMessageW(m_hMenuBar, SHCMBM_GETSUBMENU, 0, kSoftKeyMenu))
                          : nullptr;
  // The bar's popups by name when the bar's buttons carry no command.
  if (!operation) operation = PopupNamed(bar, u"Operation");
  if (!main) main = PopupNamed(bar, u"Menu");
  if (!operation || !main) return;

  EngineInstance* engine = Engine();
  EngineView* view = GetActiveView();
  CBrowserWindow* w = GetActiveBrowserWindow();

  // View settings.
  Radio(main, ID_TEXT_LARGEST, ID_TEXT_SMALLEST, TextSizeItem(w));
  Check(main, ID_SHOW_IMAGES, engine && view && Eng_ViewImagesShown(view));
  Check(main, ID_ENABLE_ANIMATIONS, engine && view && Eng_ViewAnimationsOn(view));
  // Animations can be switched only while images are shown.
  Enable(main, ID_ENABLE_ANIMATIONS, engine && view && Eng_ViewImagesShown(view));
  Radio(main, ID_ZOOM_25, ID_ZOOM_25 + 4, ZoomItem(w));
  Radio(main, ID_DISPLAY_NORMAL, ID_DISPLAY_SMART_FIT, DisplayModeItem(w));
  // Old marks are cleared by position in the popup and in its direct submenus before the one for
  // the root frame's charset is set; otherwise two encodings could appear chosen. Without a root
  // frame, -1 is looked up instead.
  if (HMENU encoding = PopupHolding(main, ID_ENCODING_AUTO)) {
    const int count = CountMenuItems(encoding);
    for (int i = 0; i < count; ++i) {
      CheckMenuItem(encoding, uint32_t(i), MF_BYPOSITION | MF_UNCHECKED);
      if (HMENU sub = GetSubMenu(encoding, i)) {
        const int inner = CountMenuItems(sub);
        for (int k = 0; k < inner; ++k) CheckMenuItem(sub, uint32_t(k), MF_BYPOSITION | MF_UNCHECKED);
      }
    }
    const int32_t charset = view && view->root ? Eng_GetFrameCharset(view->root) : -1;
    Check(encoding, Shell_EncodingCommandOfCharset(charset), true);
  }
  Radio(main, ID_MODE_FULL, ID_MODE_SIMPLE, BrowsingModeItem(view));
  Radio(main, ID_CANVAS_DISABLE, ID_CANVAS_1280, CanvasItem(w));

  // Edit and window items.
  Enable(main, ID_EDIT_CUT, CanCut());
  Enable(main, ID_EDIT_COPY, CanCopy());
  Enable(main, ID_EDIT_PASTE, CanPaste());
  Enable(main, ID_EDIT_SELECT_ALL, CanSelectAll());
  const int tabs = int(m_tabWindows.size());
  // The limits match the context menu: closing needs a second tab, and a new one needs four or
  // fewer, so five is the most.
  Enable(main, ID_CLOSE_WINDOW, tabs >= 2);
  Enable(main, ID_NEW_WINDOW, tabs <= 4);
  Enable(main, ID_NEXT_TAB, tabs >= 2);
  if (HMENU windows = PopupHolding(main, ID_CLOSE_WINDOW)) {
    // Window items are deleted upwards from 33090 until one is missing: with three listed, 33090
    // to 33092 go and 33093 ends the loop. They must be gone before AddWindowItems appends the
    // present tabs, or ids would appear twice.
    int removed = 0;
    for (uint32_t id = kFirstWindowItem; removed < kMaxTabs && DeleteMenu(windows, id, MF_BYCOMMAND);
         ++id)
      ++removed;
    // A popup of its own lists the tabs; the bar's shared "Menu" does not.
    if (windows != main) AddWindowItems(windows, this);
  }
  Check(main, ID_SCROLL_MODE, engine && view && m_bScrollMode);
  Enable(operation, ID_NAV_STOP, Shell_ActivePageStoppable() != 0);
  Enable(operation, ID_NEXT_TAB, tabs >= 2);
  Enable(operation, ID_PREVIOUS_TAB, tabs >= 2);
  if (HMENU translate = PopupNamed(main, u"Page Translation")) {
    // Position 0 is deleted until the popup is empty, so refilling it adds no duplicates.
    while (DeleteMenu(translate, 0, MF_BYPOSITION)) {
    }
    AddTranslationItems(translate, this);
  }
}
