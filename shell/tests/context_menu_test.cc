// The page's context menu, full screen with the input panel and modal
// prompts, the bars from their preference, the internet search button and
// a second start's hand-over, in the running program on the headless
// screen with pages from a loopback server that logs each request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/shell.h"
#include "device/process.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "offline/savedforms/saved_forms.h"
#include "port/ui/input_panel.h"
#include "port/ui/port_host.h"
#include "shell/browser_app.h"
#include "shell/browser_window.h"
#include "shell/command_line.h"
#include "shell/dialogs/url_shortcut.h"
#include "shell/internet_search.h"
#include "shell/preferences.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "shell/view_commands.h"

namespace {

constexpr const char* kLinkPage =
    "<html><body style='margin:0'><p style='margin:0;font-size:24px'>"
    "<a href='b.html'>A long link</a></p><p>Plain text below the link.</p>"
    "<p><a href='mailto:someone@example.com'>mail</a></p></body></html>";
constexpr const char* kPageB = "<html><body><p>Page B</p></body></html>";

// Where an item sits in a menu, at any depth.
struct Found {
  HMENU menu = nullptr;
  int position = -1;
  uint32_t state() const { return GetMenuState(menu, uint32_t(position), MF_BYPOSITION); }
  uint32_t id() const { return GetMenuItemID(menu, position); }
  bool grey() const { return (state() & MF_GRAYED) != 0; }
  bool marked() const { return (state() & MF_CHECKED) != 0; }
};

std::u16string ItemText(HMENU menu, int position) {
  char16_t text[80] = {};
  GetMenuStringW(menu, uint32_t(position), text, 80, MF_BYPOSITION);
  return text;
}

// Marked items of a popup and its popups.
int Marks(HMENU menu) {
  int n = 0;
  const int count = CMainFrame::CountMenuItems(menu);
  for (int i = 0; i < count; ++i) {
    n += (GetMenuState(menu, uint32_t(i), MF_BYPOSITION) & MF_CHECKED) ? 1 : 0;
    if (HMENU sub = GetSubMenu(menu, i)) n += Marks(sub);
  }
  return n;
}

Found FindText(HMENU menu, const std::u16string& text) {
  const int count = CMainFrame::CountMenuItems(menu);
  for (int i = 0; i < count; ++i) {
    if (ItemText(menu, i) == text) return {menu, i};
    if (HMENU sub = GetSubMenu(menu, i)) {
      Found inner = FindText(sub, text);
      if (inner.menu) return inner;
    }
  }
  return {};
}

class ContextMenu : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void TearDown() override {
    for (HMENU m : menus_) DestroyMenu(m);
    AfxDeleteTempMap();  // the program's idle step: the menus' temporary wrappers
    Shell_Reset();
    shelltest::WithServer<shelltest::PageProgram>::TearDown();
  }
  // Serves the pages through the logging server and opens the first.
  void Open(const std::vector<std::pair<std::string, std::string>>& pages) {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    for (const auto& page : pages) files_.Write(page.first, page.second);
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("logging_server.py", shelltest::kLoggingServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), log_, "{port}"}));
    Listen();
    core_->RelayoutViews(0);
    Load(pages.front().first);
  }
  void Load(const std::string& name) {
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(name)).c_str())), 1);
    ASSERT_TRUE(RunUntil([&] { return Shows(name) && Built(); }));
  }
  bool Shows(const std::string& name) const {
    EngineView* view = frame_->GetActiveView();
    StrAtom shown = view && view->root ? Frm_GetDocumentUrl(view->root) : nullptr;
    return shown != nullptr && std::string(Str_AtomText(shown)) == Url(name);
  }
  bool Built() const {
    return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
  }
  int Requests(const std::string& path) const {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log_)) n += line == path ? 1 : 0;
    return n;
  }
  // The menu of a hit in the top frame, destroyed at the end.
  HMENU Menu(const HitTestInfo& hit) {
    frame_->m_menuFrame = Top();
    HMENU menu = frame_->BuildPageContextMenu(hit);
    menus_.push_back(menu);
    return menu;
  }
  static HitTestInfo LinkHit(StrAtom url) {
    HitTestInfo hit = {};
    hit.flags = HIT_LINK;
    hit.url = url;
    return hit;
  }
  void Command(uint32_t id) { frame_->SendMessage(WM_COMMAND, id, 0); }
  // The program's loop over what is queued now (the objects see each
  // message first, as the application's pump lets them).
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
      if (!AfxGetApp()->PumpMessage()) break;
    }
  }
  size_t Tabs() const { return frame_->m_tabWindows.size(); }
  HWND PageWindow() const {
    CBrowserWindow* w = frame_->GetActiveBrowserWindow();
    return w ? w->m_frameView.window : nullptr;
  }
  POINT PageOrigin() const {
    RECT r = {};
    GetWindowRect(PageWindow(), &r);
    return POINT{r.left, r.top};
  }
  std::u16string Clipboard() const {
    std::u16string text;
    Dev_GetClipboardText(&text);
    return text;
  }
  void Panel(bool up) {
    SipShowIM(up ? SIPF_ON : SIPF_OFF);
    Drv_RunUntilIdle();
  }
  bool MenuBarShown() const {
    return frame_->m_hMenuBar && IsWindowVisible(frame_->m_hMenuBar);
  }

  std::string log_;
  std::vector<HMENU> menus_;
};

// ---- The menu's items ----

TEST_F(ContextMenu, ItemsFollowWhatLiesUnderThePen) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}});
  struct Row {
    const char* name;
    const char* link;  // null: empty page space
    bool open, copy_shortcut, link_target;
  } rows[] = {
      {"empty space", nullptr, true, false, false},
      {"http link", "http://127.0.0.1/x.html", true, true, true},
      {"https link", "HTTPS://127.0.0.1/x.html", true, true, true},
      {"file link", "file:///p.html", true, true, true},
      {"mailto link", "mailto:someone@example.com", true, true, false},
      {"javascript link", "javascript:void(0)", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StrAtom url = row.link ? Str_AtomFromCStr(row.link) : nullptr;
    HMENU menu = Menu(row.link ? LinkHit(url) : HitTestInfo{});
    EXPECT_EQ(FindText(menu, u"Open in New Window").grey(), !row.open);
    EXPECT_EQ(FindText(menu, u"Copy Shortcut").grey(), !row.copy_shortcut);
    EXPECT_EQ(FindText(menu, u"Link Target").grey(), !row.link_target);
    EXPECT_TRUE(FindText(menu, u"Image").grey());  // no image under the pen
    EXPECT_EQ(FindText(menu, u"Full Screen").id(), uint32_t(ID_FULL_SCREEN));
    // Empty space opens the page's own address.
    const std::string expected = row.link ? row.link : Url("a.html");
    ASSERT_NE(frame_->m_menuUrl, nullptr);
    EXPECT_EQ(std::string(Str_AtomText(frame_->m_menuUrl)), expected);
    EXPECT_EQ(frame_->m_menuCopyUrl != nullptr, row.link != nullptr);
    if (url) Str_AtomRelease(url);
  }
  // No translation entry: no Page Translation popup.
  EXPECT_EQ(FindText(menus_.back(), u"Page Translation").menu, nullptr);
}

TEST_F(ContextMenu, WindowItemsCountTheTabs) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}});
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/x.html");
  HMENU one = Menu(LinkHit(url));
  EXPECT_TRUE(FindText(one, u"Close Window").grey());
  EXPECT_FALSE(FindText(one, u"Create New Window").grey());

  // A second tab without a caption is listed by its number; the front tab
  // carries the radio mark.
  Command(ID_NEW_WINDOW);
  ASSERT_EQ(Tabs(), 2u);
  HMENU two = Menu(LinkHit(url));
  const Found second = FindText(two, u"Window 2");
  ASSERT_NE(second.menu, nullptr);
  EXPECT_EQ(second.id(), uint32_t(ID_WINDOW_FIRST + 1));
  EXPECT_TRUE(second.marked());
  EXPECT_FALSE(FindText(two, u"Close Window").grey());
  Command(ID_WINDOW_FIRST);
  EXPECT_EQ(frame_->m_nActiveTab, 0);

  // Five tabs: neither a new window nor a link in one.
  while (Tabs() < 5) Command(ID_NEW_WINDOW);
  HMENU five = Menu(LinkHit(url));
  EXPECT_TRUE(FindText(five, u"Open in New Window").grey());
  EXPECT_TRUE(FindText(five, u"Create New Window").grey());
  EXPECT_EQ(frame_->m_menuUrl, nullptr);
  Str_AtomRelease(url);
}

TEST_F(ContextMenu, ViewMarksShowTheActiveWindow) {
  Open({{"a.html", kLinkPage}});
  CBrowserWindow* w = frame_->GetActiveBrowserWindow();
  struct Row {
    int zoom;
    const char16_t* marked;  // null: no zoom item marked
  } rows[] = {{100, u"100%"}, {25, u"25%"}, {125, u"125%"}, {150, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.zoom);
    w->SetZoom(row.zoom);
    HMENU menu = Menu(HitTestInfo{});
    for (const char16_t* item : {u"125%", u"100%", u"75%", u"50%", u"25%"}) {
      EXPECT_EQ(FindText(menu, item).marked(), row.marked && std::u16string(item) == row.marked)
          << Dev_Utf16ToUtf8(item);
    }
  }
  w->SetZoom(100);
  HMENU menu = Menu(HitTestInfo{});
  EXPECT_TRUE(FindText(menu, u"Full Browsing").marked());
  EXPECT_TRUE(FindText(menu, u"Medium").marked());
}

TEST_F(ContextMenu, FrameMenusMarkCanvasEncodingAndZoom) {
  Open({{"a.html", kLinkPage}});
  HMENU bar = frame_->GetBarMenu();
  ASSERT_NE(bar, nullptr);
  struct Row {
    int32_t width, height;
    const char16_t* marked;
  } rows[] = {{-1, -1, u"Disable"}, {800, 600, u"800x600"}, {320, 240, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    frame_->SetVirtualCanvas(row.width, row.height);
    frame_->GetActiveBrowserWindow()->SetZoom(150);
    frame_->RefreshMenuState();
    for (const char16_t* item : {u"Disable", u"640x480", u"800x600", u"1024x768", u"1280x1024"})
      EXPECT_EQ(FindText(bar, item).marked(), row.marked && std::u16string(item) == row.marked);
    for (const char16_t* item : {u"125%", u"100%", u"75%", u"50%", u"25%"})
      EXPECT_FALSE(FindText(bar, item).marked());
  }
  // Exactly one Encoding item carries the mark.
  const Found detect = FindText(bar, u"Auto-detect");
  ASSERT_NE(detect.menu, nullptr);
  EXPECT_EQ(Marks(detect.menu), 1);
  // Character sets without an item of their own show as Auto-detect.
  const struct {
    int32_t charset;
    uint32_t item;
  } encodings[] = {{0, ID_ENCODING_AUTO}, {5, ID_ENCODING_AUTO}, {-1, ID_ENCODING_AUTO},
                   {18, 33041},           {31, 33048},           {3, ID_ENCODING_ISO2022JP},
                   {4, 33037}};
  for (const auto& e : encodings)
    EXPECT_EQ(Shell_EncodingCommandOfCharset(e.charset), e.item) << e.charset;
}

// Edit items that a menu of the frame carries follow the edit tests in the
// refresh: on the page without a selection Copy and Cut are grey, Select
// All is not; in the location bar with text Paste and Select All are
// enabled.
TEST_F(ContextMenu, TheRefreshGreysEditItemsTheyCannotActOn) {
  Open({{"a.html", kLinkPage}});
  HMENU bar = frame_->GetBarMenu();
  ASSERT_NE(bar, nullptr);
  const Found home = FindText(bar, u"Home");
  ASSERT_NE(home.menu, nullptr);
  const struct {
    uint32_t id;
    const char16_t* text;
  } items[] = {{ID_EDIT_CUT, u"Cut"},
               {ID_EDIT_COPY, u"Copy"},
               {ID_EDIT_PASTE, u"Paste"},
               {ID_EDIT_SELECT_ALL, u"Select All"}};
  for (const auto& item : items) AppendMenuW(home.menu, 0, item.id, item.text);
  const struct {
    const char* where;
    HWND focus;
    bool cut, copy, paste, select_all;
  } rows[] = {
      {"page", PageWindow(), false, false, false, true},
      {"location bar", frame_->m_urlCombo.m_hWnd, false, false, true, true},
  };
  frame_->SetLocationText("http://example.com/");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.where);
    ::SetFocus(row.focus);
    frame_->RefreshMenuState();
    const bool enabled[] = {row.cut, row.copy, row.paste, row.select_all};
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(!FindText(bar, items[i].text).grey(), enabled[i]) << Dev_Utf16ToUtf8(items[i].text);
  }
}

// ---- Commands after the menu ----

TEST_F(ContextMenu, CommandsReadTheirOwnCopiesAfterThePageIsGone) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}, {"c.html", kPageB}});
  // A hit whose URL and text are its own: released before the command runs,
  // as the menu does when it closes.
  const std::string target = Url("c.html");
  HitTestInfo hit = LinkHit(Str_AtomFromCStr(target.c_str()));
  hit.flags |= HIT_OWNED_URL;
  hit.link_text = Str_BufFromCStr("link text");
  Menu(hit);
  Page_FreeHitTestInfo(&hit);
  Load("b.html");  // the page under the menu is replaced

  Dev_SetClipboardText(u"");
  Command(ID_COPY_SHORTCUT);
  EXPECT_EQ(Clipboard(), Dev_Utf8ToUtf16(target));
  ASSERT_NE(frame_->m_menuLinkText, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*frame_->m_menuLinkText), "link text");
  Command(ID_OPEN_MENU_URL);
  EXPECT_TRUE(RunUntil([&] { return Shows("c.html") && Built(); }));
  EXPECT_EQ(Tabs(), 1u);
}

TEST_F(ContextMenu, OpenInNewWindowKeepsTheFrontTabWhenAsked) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}});
  CPreferencesStore* prefs = Shell_GetPreferences();
  for (int background : {0, 1}) {
    SCOPED_TRACE(background);
    prefs->v.BackGroundNewTab = background;
    const size_t tabs = Tabs();
    const int front = frame_->m_nActiveTab;
    StrAtom url = Str_AtomFromCStr(Url("b.html").c_str());
    Menu(LinkHit(url));
    Str_AtomRelease(url);
    Command(ID_OPEN_IN_NEW_WINDOW);
    ASSERT_EQ(Tabs(), tabs + 1);
    EXPECT_EQ(frame_->m_nActiveTab, background ? front : int(tabs));
    EngineView* opened = frame_->m_tabWindows.back()->m_pView;
    EXPECT_TRUE(RunUntil([&] {
      StrAtom shown = opened->root ? Frm_GetDocumentUrl(opened->root) : nullptr;
      return shown && std::string(Str_AtomText(shown)) == Url("b.html");
    }));
  }
}

// ---- End to end: the pen held on a link ----

TEST_F(ContextMenu, HoldingThePenOnALinkOpensTheMenu) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}});
  const POINT o = PageOrigin();
  // Hold, look, then "Open in New Window" (the first usable item).
  Drv_PenDown(o.x + 20, o.y + 12);
  Drv_Wait(600);
  Drv_PenUp(o.x + 20, o.y + 12);
  Drv_Wait(100);
  bool shown = false;
  Drv_Call([&] {
    shown = Afx_TrackingMenuWindow() != nullptr;
    shelltest::ExpectScreenMatches("context_menu_link_240x320");
  });
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  Drv_Settle();
  EXPECT_TRUE(shown);
  ASSERT_TRUE(RunUntil([&] { return Tabs() == 2 && Shows("b.html") && Built(); }));
  EXPECT_EQ(Requests("/b.html"), 1);

  // Back in the first tab: "Copy Shortcut" puts the link's URL on the
  // clipboard (Copy is grey without a selection).
  Command(ID_WINDOW_FIRST);
  ASSERT_TRUE(Shows("a.html"));
  Dev_SetClipboardText(u"");
  const POINT p = PageOrigin();
  Drv_PenDown(p.x + 20, p.y + 12);
  Drv_Wait(600);
  Drv_PenUp(p.x + 20, p.y + 12);
  Drv_Wait(100);
  for (int i = 0; i < 3; ++i) Drv_Key(VK_DOWN);  // Open, Full Screen, Copy Shortcut
  Drv_Key(VK_RETURN);
  Drv_Settle();
  Drv_RunUntilIdle();
  EXPECT_EQ(Clipboard(), Dev_Utf8ToUtf16(Url("b.html")));
  EXPECT_EQ(Tabs(), 2u);
}

// ---- Full screen ----

TEST_F(ContextMenu, FullScreenGivesWayToThePanelAndToPrompts) {
  Open({{"a.html", kLinkPage}});
  PortHost* host = Port_Host();
  // Never chosen: the panel changes nothing.
  Panel(true);
  Panel(false);
  EXPECT_FALSE(frame_->m_bFullScreen);
  EXPECT_EQ(host->full_screen, 0);

  Command(ID_FULL_SCREEN);
  Drv_RunUntilIdle();
  ASSERT_TRUE(frame_->m_bFullScreen);
  EXPECT_EQ(host->full_screen, 1);
  EXPECT_FALSE(MenuBarShown());
  RepaintAll();
  shelltest::ExpectScreenMatches("full_screen_240x320");

  // The panel up leaves full screen and brings the bars back; down restores.
  Panel(true);
  EXPECT_FALSE(frame_->m_bFullScreen);
  EXPECT_EQ(host->full_screen, 0);
  EXPECT_TRUE(MenuBarShown());
  RepaintAll();
  shelltest::ExpectScreenMatches("full_screen_panel_up_240x320");
  Panel(false);
  EXPECT_TRUE(frame_->m_bFullScreen);

  // A modal prompt shows on the normal screen; full screen returns after it,
  // unless the panel is up then.
  core_->BeginModal(1);
  EXPECT_FALSE(frame_->m_bFullScreen);
  EXPECT_EQ(host->full_screen, 0);
  core_->EndModal();
  EXPECT_TRUE(frame_->m_bFullScreen);
  core_->BeginModal(1);
  Panel(true);
  core_->EndModal();
  EXPECT_FALSE(frame_->m_bFullScreen);
  Panel(false);
  EXPECT_TRUE(frame_->m_bFullScreen);

  // The command leaves full screen; while suspended it cannot enter it, and
  // full screen is then not wanted.
  Command(ID_FULL_SCREEN);
  EXPECT_FALSE(frame_->m_bFullScreen);
  core_->BeginModal(1);
  Command(ID_FULL_SCREEN);
  EXPECT_FALSE(frame_->m_bFullScreen);
  core_->EndModal();
  EXPECT_FALSE(frame_->m_bFullScreen);
  EXPECT_FALSE(frame_->m_bFullScreenWanted);
}

TEST_F(ContextMenu, ViewAreaShrinksForThePanelOnlyWhenTheWindowFollowsIt) {
  Open({{"a.html", kLinkPage}});
  CPreferencesStore* prefs = Shell_GetPreferences();
  for (int follow : {0, 1}) {
    SCOPED_TRACE(follow);
    prefs->v.fWindowResize = follow;
    CRect down, up;
    frame_->GetViewArea(&down);
    Panel(true);
    frame_->GetViewArea(&up);
    Panel(false);
    EXPECT_EQ(up.top, down.top);
    EXPECT_EQ(up.Width(), down.Width());
    if (follow)
      EXPECT_LT(up.Height(), down.Height());
    else
      EXPECT_EQ(up.Height(), down.Height());
  }
}

// ---- Bars and the internet search ----

TEST_F(ContextMenu, BarsFollowTheirPreference) {
  Open({{"a.html", kLinkPage}});
  CPreferencesStore* prefs = Shell_GetPreferences();
  HMENU bar = frame_->GetBarMenu();
  ASSERT_NE(bar, nullptr);
  struct Row {
    int32_t bars;
    bool location, find, search;
  } rows[] = {{9, true, false, true}, {2, false, true, false}, {0, false, false, false},
              {15, true, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bars);
    prefs->v.LocationBar = row.bars;
    frame_->ApplyBarPreferences();
    auto checked = [&](uint32_t id) {
      return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_EQ(checked(ID_VIEW_LOCATION_BAR), row.location);
    EXPECT_EQ(checked(ID_PAGE_SEARCH), row.find);
    EXPECT_EQ(checked(ID_INTERNET_SEARCH), row.search);
    EXPECT_EQ(checked(ID_AUTO_CRUISE), (row.bars & kBarCruise) != 0);
    EXPECT_EQ(frame_->m_searchCombo.IsWindowVisible() != FALSE, row.search);
    EXPECT_EQ((prefs->v.LocationBar & ~kBarCruise), (row.bars & ~kBarCruise));
  }
  // The Location item turns the bar over with its mark.
  prefs->v.LocationBar = 0;
  frame_->ApplyBarPreferences();
  Command(ID_VIEW_LOCATION_BAR);
  EXPECT_TRUE(GetMenuState(bar, ID_VIEW_LOCATION_BAR, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(prefs->v.LocationBar & kBarLocation, kBarLocation);
  Command(ID_VIEW_LOCATION_BAR);
  EXPECT_FALSE(GetMenuState(bar, ID_VIEW_LOCATION_BAR, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(ContextMenu, SearchButtonAndEnterRunTheChosenEngine) {
  Open({{"a.html", kLinkPage}, {"found.html", kPageB}});
  const std::string file = "<site name='Find'><action url='" + Url("found.html") +
                           "' method='GET'/><query name='q' charset='UTF-8'/></site>";
  SavedFormList* list = Shell_SearchEngines();
  ASSERT_NE(list, nullptr);
  // The new engine's number is the count of those before it.
  int32_t number = 0;
  SavedFormIter* iter = Store_FirstSavedForm(list);
  for (bool more = iter != nullptr; more; more = Store_NextSavedForm(iter) != 0) ++number;
  Store_FreeSavedFormIter(iter);
  ASSERT_EQ(Store_ParseSearchEngineFile(list, file.data(), int32_t(file.size()), 0), 1);
  Command(ID_INTERNET_SEARCH);  // the bar selects the preferred engine as it opens
  CComboBox& engines = frame_->m_searchEngineList;
  engines.ResetContent();
  const int item = engines.AddString(u"Find");
  engines.SetItemData(item, DWORD_PTR(number));
  engines.SetCurSel(item);
  const size_t tabs = Tabs();

  // Empty text: nothing.
  frame_->m_searchCombo.SetWindowText(u"");
  Command(ID_SEARCH_GO);
  Drv_RunUntilIdle();
  EXPECT_EQ(Tabs(), tabs);

  // The button with text.
  frame_->m_searchCombo.SetWindowText(u"larks");
  Command(ID_SEARCH_GO);
  ASSERT_TRUE(RunUntil([&] { return Requests("/found.html?q=larks") == 1 && Idle(); }));
  EXPECT_EQ(Shell_GetPreferences()->v.InternetSearchIndex, item);
  ASSERT_NE(frame_->m_searchCombo.GetList(), nullptr);
  EXPECT_TRUE(frame_->m_searchCombo.GetList()->Contains(u"larks")) << "not in the box's history";

  // Enter in the search text.
  frame_->m_searchCombo.SetWindowText(u"");
  ::SetFocus(frame_->m_searchCombo.m_hWnd);
  Drv_Type(u"spans");
  Pump();
  Drv_Key(VK_RETURN);
  Pump();
  ASSERT_TRUE(RunUntil([&] { return Requests("/found.html?q=spans") == 1 && Idle(); }));
}

// Select All with the focus in the internet-search text selects the whole
// text there, not the page's.
TEST_F(ContextMenu, SelectAllInTheSearchTextSelectsItsText) {
  Open({{"a.html", kLinkPage}});
  Load("a.html");
  Command(ID_INTERNET_SEARCH);
  Drv_RunUntilIdle();
  ASSERT_TRUE(frame_->m_searchCombo.IsWindowVisible());
  frame_->m_searchCombo.SetWindowText(u"larks and spans");
  ::SetFocus(frame_->m_searchCombo.m_hWnd);
  frame_->m_searchCombo.SetEditSel(3, 3);
  Command(ID_EDIT_SELECT_ALL);
  const DWORD selection = frame_->m_searchCombo.GetEditSel();
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), 15);
}

// The search bar's Close button and the command without a button both
// uncheck Internet Search, put the input panel away, hide the bar and give
// the focus to the page.
TEST_F(ContextMenu, ClosingTheSearchBarGivesThePageTheFocus) {
  Open({{"a.html", kLinkPage}});
  Load("a.html");
  for (UINT command : {UINT(ID_SEARCH_ENGINES), UINT(ID_CLOSE_SEARCH_BAR)}) {
    SCOPED_TRACE(command);
    Command(ID_INTERNET_SEARCH);
    Drv_RunUntilIdle();
    ASSERT_TRUE(frame_->m_searchCombo.IsWindowVisible());
    HMENU menu = frame_->GetBarMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(::GetMenuState(menu, ID_INTERNET_SEARCH, MF_BYCOMMAND) & MF_CHECKED, 0u);
    ::SetFocus(frame_->m_searchCombo.m_hWnd);
    Port_ForceInputPanel(1);
    int32_t height = 0;
    ASSERT_EQ(Port_GetInputPanelHeight(&height), 1);
    Command(command);
    Drv_RunUntilIdle();
    EXPECT_FALSE(frame_->m_searchCombo.IsWindowVisible());
    EXPECT_EQ(::GetMenuState(menu, ID_INTERNET_SEARCH, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(Port_GetInputPanelHeight(&height), 0);
    CBrowserWindow* w = frame_->GetActiveBrowserWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(::GetFocus(), w->m_frameView.window);
  }
}

// ---- Hand-over from a second start ----

TEST_F(ContextMenu, HandedOverLinesActOnlyInTheirForms) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}, {"c.html", kPageB}});
  ASSERT_EQ(Shell_WriteUrlShortcut(u"\\hand.url", CString(Dev_Utf8ToUtf16(Url("c.html")).c_str())),
            1);
  const std::u16string served = Dev_Utf8ToUtf16(Url(""));  // ends with "/"
  const std::u16string host = served.substr(0, served.size() - 1);
  struct Row {
    const char* name;
    std::u16string line;
    const char* shows;      // page shown afterwards
    size_t prompts;         // message boxes shown
  } rows[] = {
      {"shortcut", u"-u\\hand.url", "c.html", 0},
      {"blank before the path", u"-u \\hand.url", "a.html", 0},
      {"other switch", u"-x", "a.html", 0},
      {"bad archive", u"-m\\none.mht", "a.html", 1},
      // A scheduled run handed over runs; without entries it says so.
      {"scheduled run", u" AppRunAtTime", "a.html", 1},
      {"URL holding the word", served + u"b.html?AppRunAtTime", "b.html?AppRunAtTime", 0},
      {"backslashes", host + u"\\b.html", "b.html", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Load("a.html");
    const size_t prompts = Drv_Prompts().size();
    std::u16string bytes = row.line;
    COPYDATASTRUCT copy{0, uint32_t((bytes.size() + 1) * 2), bytes.data()};
    frame_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    ASSERT_TRUE(RunUntil([&] { return Shows(row.shows) && Built(); }));
    ASSERT_EQ(Drv_Prompts().size(), prompts + row.prompts);
    if (row.prompts && std::u16string(row.line).find(u"-m") == 0) {
      EXPECT_EQ(Drv_Prompts().back().text, u"Cannot open file.");
    }
  }
  // Bytes that are no NUL-terminated text: only the window comes forward.
  Load("a.html");
  const std::u16string url = Dev_Utf8ToUtf16(Url("b.html"));
  for (uint32_t size : {uint32_t(url.size() * 2 + 1), uint32_t(url.size() * 2), 1u, 0u}) {
    SCOPED_TRACE(size);
    std::u16string bytes = url + u'\0';
    COPYDATASTRUCT copy{0, size, bytes.data()};
    EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
    Drv_Advance(200);
    EXPECT_TRUE(Shows("a.html"));
  }
}

// An empty line, or a switch the browser does not know, only brings the
// window forward.
TEST_F(ContextMenu, AnEmptyOrUnknownLineOnlyBringsTheWindowForward) {
  Open({{"a.html", kLinkPage}});
  Load("a.html");
  HWND other = CreateWindowExW(0, WC_STATIC, u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, 0, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  for (const std::u16string& line : {std::u16string(), std::u16string(u"-q")}) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(line));
    SetForegroundWindow(other);
    ASSERT_NE(GetForegroundWindow(), frame_->m_hWnd);
    const size_t prompts = Drv_Prompts().size();
    std::u16string bytes = line;
    COPYDATASTRUCT copy{0, uint32_t((bytes.size() + 1) * 2), bytes.data()};
    EXPECT_EQ(frame_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
    Drv_RunUntilIdle();
    EXPECT_EQ(GetForegroundWindow(), frame_->m_hWnd);
    EXPECT_TRUE(Shows("a.html"));
    EXPECT_EQ(Drv_Prompts().size(), prompts);
  }
  DestroyWindow(other);
}

TEST_F(ContextMenu, ASecondStartBringsTheWindowForwardAndOpensItsPage) {
  Open({{"a.html", kLinkPage}, {"b.html", kPageB}});
  ASSERT_NE(app_->m_receiver, nullptr);
  // Another window in front.
  HWND other = CreateWindowExW(0, WC_STATIC, u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, 0, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_NE(GetForegroundWindow(), frame_->m_hWnd);

  char16_t path[260];
  const uint32_t n = GetModuleFileNameW(nullptr, path, 260);
  const CString module(path, int(n));
  const std::u16string line = Dev_Utf8ToUtf16(Url("b.html"));
  std::atomic<int> found{-1};
  std::thread sender([&] { found = Shell_HandOverToRunningInstance(module, line.c_str(), 3, 1000); });
  ASSERT_TRUE(RunUntil([&] { return found >= 0; }));
  sender.join();
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("b.html") && Built(); }));
  EXPECT_EQ(GetForegroundWindow(), frame_->m_hWnd);
  EXPECT_EQ(Requests("/b.html"), 1);
  DestroyWindow(other);
}

}  // namespace
