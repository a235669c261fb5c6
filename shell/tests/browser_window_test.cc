// Browser windows: the tables of their view settings, the tab list and the
// ring of recent tabs, the settings as they reach the engine, an address
// typed through the engine interface loaded from a loopback server, and
// the main frame with two tabs on the headless screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/content_dispatch.h"
#include "engine/link_targets.h"
#include "engine/posters.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "port/ui/child_view.h"
#include "port/ui/native_control.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"
#include "shell/browser_window.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::ExpectScreenMatches;
using shelltest::Program;

// ---- Tables ----

TEST(BrowserWindowTables, TextSizeByScreenAndLanguage) {
  const struct {
    int32_t width, language, level, percent;
  } cases[] = {
      {240, 0x09, 2, 130},  // English, small screen
      {480, 0x11, 2, 175},  // Japanese, large screen
      {240, 0x04, 2, 100},  // Chinese takes the Japanese values on small screens
      {480, 0x04, 2, 160},  // but not on large ones
      {240, 0x11, 0, 75},  {479, 0x09, 4, 170}, {640, 0x09, 0, 120}, {480, 0x11, 4, 250},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell_TextSizeTableFor(c.width, c.language)[c.level], c.percent)
        << c.width << " " << c.language << " level " << c.level;
  }
}

TEST(BrowserWindowTables, EveryLevelReadsBackAndNearValuesRoundDown) {
  for (int32_t width : {240, 480}) {
    for (int32_t language : {0x09, 0x11, 0x04}) {
      const int32_t* table = Shell_TextSizeTableFor(width, language);
      for (int level = 0; level < kTextSizeLevels; ++level) {
        const int32_t scale = table[level] * 256 / 100;  // how the engine keeps it
        const int32_t percent = (scale * 100 + 128) / 256;
        EXPECT_EQ(percent, table[level]) << width << " " << language << " " << level;
        EXPECT_EQ(Shell_TextSizeLevelOf(table, percent), level);
      }
    }
  }
  const int32_t* small = Shell_TextSizeTableFor(240, 0x09);
  EXPECT_EQ((330 * 100 + 128) / 256, 129);
  EXPECT_EQ(Shell_TextSizeLevelOf(small, 129), 1);
  EXPECT_EQ(Shell_TextSizeLevelOf(small, 50), 0) << "below level 1";
}

TEST(BrowserWindowTables, DecodeRegionModes) {
  const struct {
    int32_t mode;
    BOOL foreground, narrow;
    int32_t area;
  } cases[] = {
      {1, TRUE, TRUE, 320},        {1, FALSE, FALSE, 640},
      {2, TRUE, FALSE, 0},         {2, FALSE, TRUE, 0},
      {3, TRUE, TRUE, 0x7FFFFFFF}, {3, FALSE, TRUE, int32_t(0x80000000u)},
      {0, TRUE, TRUE, 0x7FFFFFFF}, {7, FALSE, FALSE, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell_DecodeRegionFor(c.mode, c.foreground, c.narrow), c.area)
        << c.mode << " " << c.foreground << " " << c.narrow;
  }
}

// ---- Windows in the running program ----

class Windows : public Program {
 protected:
  CBrowserWindow* Open() { return core_->CreateBrowserWindowFromOpener(nullptr); }
  int Count() const { return int(frame_->m_tabWindows.size()); }
  CBrowserWindow* Tab(int i) const { return frame_->m_tabWindows[size_t(i)]; }
  // The text of tab item i ("?" when the strip has none).
  std::u16string TabText(int i) const {
    char16_t text[256] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 256;
    if (!frame_->m_tabStrip.GetItem(i, &item)) return u"?";
    return text;
  }
};

TEST_F(Windows, TheFirstWindowShowsItsViewInThePortsPageView) {
  Start();
  ASSERT_EQ(Count(), 1);
  CBrowserWindow* w = Tab(0);
  EXPECT_EQ(frame_->m_nActiveTab, 0);
  EXPECT_EQ(frame_->GetActiveView(), w->m_pView);
  ASSERT_NE(w->m_pView, nullptr);
  ASSERT_NE(w->m_frameView.window, nullptr);
  EXPECT_TRUE(IsWindowVisible(w->m_container.m_hWnd));
  EXPECT_EQ(GetParent(w->m_frameView.window), w->m_container.m_hWnd);
  EXPECT_EQ(GetParent(w->m_container.m_hWnd), frame_->GetViewArea());
  // The view's top frame is drawn into the page view, which is bound to it.
  EXPECT_EQ(w->m_pView->root->drawing_target, &w->m_frameView);
  EXPECT_EQ(w->m_frameView.frame, w->m_pView->root);
  EXPECT_EQ(GetWindowLongW(w->m_container.m_hWnd, GWL_USERDATA),
            reinterpret_cast<intptr_t>(&w->m_eventTarget));
  // The view slots get a window object whose first word is the container.
  EXPECT_EQ(Port_HandleOf(w->m_pView->host_context), w->m_container.m_hWnd);
  EXPECT_EQ(CBrowserWindow::FromHost(w->m_pView->host_context), w);
  EXPECT_EQ(CBrowserWindow::FromView(w->m_pView), w);
  EXPECT_EQ(w->m_appliedZoom, 100) << "the preferences' zoom";
  EXPECT_EQ(w->GetTextSizeLevel(), 2);
  // The port's form controls reach the active window's words.
  FormControlHost* controls = Port_FormControlHost();
  ASSERT_NE(controls->suggestion_list_slot, nullptr);
  EXPECT_EQ(controls->suggestion_list_slot(), &w->m_pListWnd);
  EXPECT_EQ(controls->input_panel_guard(), &w->m_inputPanelGuard);
  EXPECT_EQ(controls->main_view_window(), frame_->GetViewArea());
}

TEST_F(Windows, FiveTabsAtMostAndTheRingOnClose) {
  Start();
  for (int i = 1; i < kMaxBrowserWindows; ++i) ASSERT_NE(Open(), nullptr) << i;
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(Open(), nullptr) << "a sixth is refused";
  EXPECT_EQ(frame_->m_tabStrip.GetItemCount(), 5);
  EXPECT_TRUE(frame_->m_tabStrip.IsWindowVisible());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tab(i)->m_active, i == 4 ? 1 : 0) << i;

  // Activation order 4 (last opened), then 1, then 3: closing the active
  // tab comes back to the one active before it.
  CBrowserWindow* second = Tab(1);
  CBrowserWindow* fourth = Tab(3);
  frame_->ActivateTab(1);
  frame_->ActivateTab(3);
  EXPECT_EQ(frame_->GetActiveBrowserWindow(), fourth);
  core_->CloseWindowOfView(fourth);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(frame_->GetActiveBrowserWindow(), second);
  EXPECT_EQ(second->m_active, 1);
  EXPECT_EQ(frame_->m_tabStrip.GetCurSel(), 1);
  // A background tab closed: its ring successor shows, and only it.
  frame_->ActivateTab(0);
  frame_->ActivateTab(2);
  CBrowserWindow* third = Tab(2);
  core_->CloseBrowserWindow(0);  // in the background
  int shown = 0;
  for (int i = 0; i < Count(); ++i) shown += IsWindowVisible(Tab(i)->m_container.m_hWnd) ? 1 : 0;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(third->m_active + second->m_active, 1);
  EXPECT_EQ(Count(), 3);
  // A window that is not listed closes nothing; an index outside nothing.
  CBrowserWindow stray;
  core_->CloseWindowOfView(&stray);
  core_->CloseBrowserWindow(7);
  core_->CloseBrowserWindow(-1);
  EXPECT_EQ(Count(), 3);
  while (Count() > 1) core_->CloseBrowserWindow(0);
  const int active = frame_->m_nActiveTab;
  core_->CloseBrowserWindow(0);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(frame_->m_nActiveTab, active) << "the only tab closed: the index stays";
  EXPECT_EQ(frame_->GetActiveView(), nullptr);
}

TEST_F(Windows, ViewSettingsReachTheEngineOnce) {
  Start();
  CBrowserWindow* w = Tab(0);
  EngineView* v = w->m_pView;
  EXPECT_EQ(w->SetZoom(150), 1);
  EXPECT_EQ(v->display.zoom_scale, 384);
  v->display.zoom_scale = 999;  // marks whether the engine is called again
  EXPECT_EQ(w->SetZoom(150), 0);
  EXPECT_EQ(v->display.zoom_scale, 999) << "the same zoom twice calls the engine once";
  EXPECT_EQ(w->GetZoom(), 150);

  EXPECT_EQ(w->SetTextSizeLevel(3), 1);
  EXPECT_EQ(v->display.text_scale, 150 * 256 / 100);
  EXPECT_EQ(w->GetTextSizeLevel(), 3);
  EXPECT_EQ(w->SetTextSizeLevel(3), 0);
  EXPECT_EQ(w->SetTextSizeLevel(9), 1) << "outside 0-4 counts as 2";
  EXPECT_EQ(w->GetTextSizeLevel(), 2);
  v->display.text_scale = 330;  // set by other means
  EXPECT_EQ(w->GetTextSizeLevel(), 1);

  EXPECT_EQ(w->IsJustFit(), 0);
  EXPECT_EQ(w->SetJustFit(TRUE), 1);
  EXPECT_EQ(w->IsJustFit(), 1);
  EXPECT_EQ(w->SetJustFit(TRUE), 0);
  EXPECT_EQ(w->SetSmartFit(TRUE), 1);
  EXPECT_EQ(w->IsSmartFit(), 1);
  EXPECT_EQ(v->fit_mode, 2);
  EXPECT_EQ(w->SetSmartFit(FALSE), 1);
  EXPECT_EQ(v->fit_mode, 0);
}

TEST_F(Windows, BackgroundTabsGetTheirDecodeRegion) {
  Start();
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  prefs->v.ForeGroundDecodeRegionMode = 3;
  prefs->v.BackGroundDecodeRegionMode = 3;
  CBrowserWindow* first = Tab(0);
  CBrowserWindow* second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->m_pView->display.load_margin, int32_t(0x80000000u)) << "in the background";
  EXPECT_EQ(second->m_pView->display.load_margin, 0x7FFFFFFF) << "in front";
  EXPECT_FALSE(IsWindowVisible(first->m_container.m_hWnd));
  prefs->v.ForeGroundDecodeRegionMode = 1;
  frame_->ActivateTab(0);
  EXPECT_EQ(first->m_pView->display.load_margin, 320) << "a screen's margin on 240 pixels";
}

TEST_F(Windows, PortHooksReachTheTabs) {
  Start();
  // A page's window opens a tab through the port; its view inherits from
  // the opener, and the view word returns the new view.
  EngineView* word = Tab(0)->m_pView;
  ASSERT_EQ(Port_OpenWindowFromOpener(reinterpret_cast<const uint8_t*>("named"), &word), 1);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(word, Tab(1)->m_pView);
  EXPECT_EQ(frame_->m_tabStrip.GetCurSel(), 1);
  // Titles go to the window's own tab.
  UiPlatformTable table = {};
  Port_FillViewSlots(&table);
  StrBuf title = Str_BufFromCStr("First tab");
  table.set_title(&Tab(0)->m_frameView, title, 31);
  Mem_FreeBuffer(title);
  EXPECT_EQ(TabText(0), u"First tab");
  // The smart-frame highlight is kept per window and cleared through the port.
  PortHost* host = Port_Host();
  ASSERT_NE(host->focused_frame_window, nullptr);
  frame_->MoveFrameHighlight(Tab(1)->m_pView, Tab(1)->m_pView->root, nullptr);
  EXPECT_EQ(Tab(1)->m_pHighlighted, &Tab(1)->m_frameView);
  EXPECT_EQ(host->focused_frame_window(&Tab(1)->m_frameView), &Tab(1)->m_frameView);
  // The first tab keeps its own: the window its start page's focus put
  // there when the page said its frame could take the focus.
  EXPECT_EQ(host->focused_frame_window(&Tab(0)->m_frameView), &Tab(0)->m_frameView);
  EXPECT_EQ(host->active_root_view_window(), Tab(1)->m_frameView.window);
  EXPECT_EQ(host->frame_selection_state(), 0) << "no frameset";
  // The engine closes the view's window by its host word.
  table.close_view_window(Tab(1)->m_pView->host_context);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(frame_->GetActiveBrowserWindow(), Tab(0));
}

// Building a glyph cache file at start-up shows the application's wait
// cursor while it measures.
TEST_F(Windows, FontSetUpCanShowTheWaitCursor) {
  Start();
  PortHost* host = Port_Host();
  ASSERT_NE(host->wait_cursor, nullptr);
  host->wait_cursor(1);
  EXPECT_TRUE(Ui_IsWaitCursor(GetCursor()));
  host->wait_cursor(-1);
  EXPECT_FALSE(Ui_IsWaitCursor(GetCursor()));
}

// A soft key's task goes to the page of the frame that declared it.
std::vector<intptr_t> g_tasks;
intptr_t RecordTask(void*, FrameRecord*, InputEvent* event) {
  g_tasks.push_back(event->type);
  g_tasks.push_back(reinterpret_cast<intptr_t>(event->control));
  return 1;
}

TEST_F(Windows, SoftKeyTasksReachTheirFrame) {
  Start();
  CBrowserWindow* w = Tab(0);
  ASSERT_EQ(frame_->m_searchDialogBar.AddSoftKey(&w->m_frameView,
                                                 reinterpret_cast<const uint8_t*>("Go"), 2, 0x77),
            1);
  FrameServices* services = &GetEngine()->views.services;
  auto* saved = services->handle_frame_event;
  services->handle_frame_event = RecordTask;
  g_tasks.clear();
  frame_->m_searchDialogBar.OnSoftKey(0);
  services->handle_frame_event = saved;
  EXPECT_EQ(g_tasks, (std::vector<intptr_t>{4130, 0x77}));
}

// A background window's soft keys change no button; when a tap on the strip
// makes that window active, its labels appear, and going back shows the
// other window's (none); closing a window brings the next one's back.
TEST_F(Windows, SoftKeysFollowTheTabTheStripSelects) {
  Start();
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(frame_->GetActiveBrowserWindow(), Tab(1));
  CSoftKeyBar& bar = frame_->m_searchDialogBar;
  ASSERT_EQ(bar.AddSoftKey(&Tab(0)->m_frameView, reinterpret_cast<const uint8_t*>("Go"), 2, 0x77),
            1);
  auto label = [&] {
    CString text;
    if (CWnd* button = bar.GetButton(0)) button->GetWindowText(text);
    return std::u16string(text.GetString());
  };
  EXPECT_EQ(label(), u"") << "the key belongs to a window in the background";
  auto tap = [&](int index) {
    RECT r = {};
    frame_->m_tabStrip.GetItemRect(index, &r);
    POINT p = {r.left + 4, (r.top + r.bottom) / 2};  // clear of the close box
    frame_->m_tabStrip.ClientToScreen(&p);
    Drv_Tap(p.x, p.y);
    Drv_RunUntilIdle();
  };
  tap(0);
  ASSERT_EQ(frame_->GetActiveBrowserWindow(), Tab(0));
  EXPECT_EQ(label(), u"Go");
  tap(1);
  ASSERT_EQ(frame_->GetActiveBrowserWindow(), Tab(1));
  EXPECT_EQ(label(), u"");
  // Closing the active window brings the first back, with its key.
  core_->CloseWindowOfView(Tab(1));
  ASSERT_EQ(frame_->GetActiveBrowserWindow(), Tab(0));
  EXPECT_EQ(label(), u"Go");
}

// ---- An address typed through the engine interface ----

// Approves every load and records the notices the frame receives.
class RecordingListener : public CEngineRequestListener {
 public:
  std::vector<std::string> seen;
  std::vector<CellRef> done;  // content handed over and complete
  void Approve(EngineMessage* m, MessageAnswer* a) {
    a->words[0] = 1;
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnLoadUrl(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("load");
    Approve(m, a);
  }
  void OnLoadRequest(EngineMessage* m, MessageAnswer* a) override { Approve(m, a); }
  void OnBusyState(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("busy " + std::to_string(Eng_MessageWord(m, 6)));
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnProgress(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("progress " + std::to_string(Eng_MessageWord(m, 5 + 8)));
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnContentToHost(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("content");
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnContentToHost2(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("content done");
    done.push_back(CellRef(m->target));
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
  void OnInputError(EngineMessage* m, MessageAnswer* a) override {
    seen.push_back("notice " + std::to_string(Eng_MessageWord(m, ENG_NOTICE_SUBTYPE)));
    Eng_DefaultHandleMessage(m_engine, m, a);
  }
};

class Loopback : public Windows {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    Windows::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", "<html><body>served over http</body></html>\n");
    files_.Write("frames.html",
                 "<html><frameset cols='50%,50%'><frame src='page.html' name='a'>"
                 "<frame src='page.html' name='b'></frameset></html>\n");
    files_.Write("bundle.lzh", std::string("-lh5-", 5) + std::string(600, 'z'));
    files_.Write("clip.wmv", std::string(300, 'w'));
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  void Listen() {
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    GetEngine()->flags |= ENG_INSTANCE_PROGRESS;
  }
  bool Idle(EngineView* v) const {
    return v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }

  PythonFiles files_;
  sslpeer::Server server_;
  RecordingListener listener_;
};

TEST_F(Loopback, TypedAddressLoadsAndTheFrameHearsBusyAndProgress) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  Listen();
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  const std::string url = Url("/page.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Frm_GetDocumentUrl(v->root) != nullptr && Idle(v); }));
  EXPECT_EQ(std::string(Str_AtomText(Frm_GetDocumentUrl(v->root))), url);
  // Opened as the frame opens an address: a document load.
  EXPECT_EQ(Load_GetLoadKind(reinterpret_cast<LoadHandle>(v->root->document_load)),
            uint32_t(LOAD_KIND_DOCUMENT));
  ASSERT_GE(listener_.seen.size(), 4u);
  EXPECT_EQ(listener_.seen[0], "load");
  EXPECT_EQ(listener_.seen[1], "busy 0");
  EXPECT_EQ(listener_.seen[2], "progress 0");
  EXPECT_EQ(listener_.seen.back(), "busy 2");
  EXPECT_EQ(listener_.seen[listener_.seen.size() - 2], "progress 100");
  // A document without a title shows its address on its tab.
  UiPlatformTable table = {};
  Port_FillViewSlots(&table);
  StrBuf empty = Str_BufFromCStr("");
  table.set_title(&frame_->GetActiveBrowserWindow()->m_frameView, empty, 31);
  Mem_FreeBuffer(empty);
  EXPECT_EQ(TabText(0), Dev_Utf8ToUtf16(url));

  // A frameset is a document type too: committed by its handler.
  listener_.seen.clear();
  const std::string frames = Url("/frames.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(frames).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(v->root);
    return shown && std::string(Str_AtomText(shown)) == frames && Idle(v);
  }));
}

// The frames' own windows follow the location notices: each frame that can
// take the focus enters the focus-border mode (kind 2), and the frame
// holding the focus becomes the window's focused-frame window.
TEST_F(Loopback, FrameWindowsFollowTheLocationNotices) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  const std::string frames = Url("/frames.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(frames).c_str())), 1);
  CFrameViewWnd* root = &frame_->GetActiveBrowserWindow()->m_frameView;
  ASSERT_TRUE(RunUntil([&] {
    return Idle(v) && ChildView_CellCount(root) == 2 && ChildView_Cell(root, 0)->frame &&
           ChildView_Cell(root, 1)->frame && Frm_GetDocumentUrl(ChildView_Cell(root, 1)->frame);
  }));
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(ChildView_Cell(root, i)->border_mode, 2) << i;
  // The document told its frame it is a frame set (kind 3): the set's own
  // window draws no focus border, and the focus goes to a frame with content.
  EXPECT_EQ(root->border_mode, 1);
  CFrameViewWnd* focused = ChildView_FindFrameView(root, v->focus_frame);
  ASSERT_NE(focused, nullptr);
  ASSERT_NE(focused, root);
  EXPECT_EQ(focused->frame_focus, 1);
  EXPECT_EQ(Port_Host()->focused_frame_window(root), focused);
}

TEST_F(Loopback, UnboundTypesGoToTheHost) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  Listen();
  EngineInstance* engine = GetEngine();
  // The host takes archives and clips by their extension (zip archives go
  // to the download manager).
  ASSERT_EQ(Eng_RegisterHostContent(engine, CONTENT_NO_TYPE, "lzh, wmv", 1), 1);
  EngineView* v = frame_->GetActiveView();
  const std::string page = Url("/page.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Frm_GetDocumentUrl(v->root) != nullptr && Idle(v); }));
  for (const char* path : {"/bundle.lzh", "/clip.wmv"}) {
    listener_.seen.clear();
    listener_.done.clear();
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())), 1);
    ASSERT_TRUE(RunUntil([&] { return !listener_.done.empty() && Idle(v); })) << path;
    EXPECT_EQ(std::string(Str_AtomText(Frm_GetDocumentUrl(v->root))), page)
        << path << ": the page stays";
    int32_t content = 0;
    for (const std::string& s : listener_.seen) content += s == "content";
    EXPECT_EQ(content, 1) << path;
    EXPECT_EQ(DownloadTable_State(&engine->downloads, listener_.done[0]), DOWNLOAD_COMPLETE);
    // Handed over whole, its address counts as visited.
    StrAtom visited = Str_AtomFromCStr(Url(path).c_str());
    EXPECT_NE(Frm_VisitedLookup(&engine->views.standard.visited, visited), nullptr) << path;
    Str_AtomRelease(visited);
    Frm_DownloadRelease(&engine->downloads, listener_.done[0]);
  }
  DownloadTable_Service(&engine->downloads);
  EXPECT_EQ(DownloadTable_Count(&engine->downloads), 0);
}

TEST_F(Loopback, TabStripSelectionBringsItsAddressToTheLocationBar) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  Listen();
  EngineView* first = frame_->GetActiveView();
  const std::string url = Url("/page.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] { return Frm_GetDocumentUrl(first->root) != nullptr && Idle(first); }));
  ASSERT_NE(core_->CreateBrowserWindowFromOpener(nullptr), nullptr);
  ASSERT_EQ(frame_->m_tabWindows.size(), 2u);
  auto location = [&] {
    CString text;
    frame_->m_urlCombo.GetWindowText(text);
    return std::u16string(text);
  };
  const struct {
    int select;
    std::u16string shown;  // the new tab has no page yet
  } steps[] = {{0, Dev_Utf8ToUtf16(url)}, {1, u""}, {0, Dev_Utf8ToUtf16(url)}};
  ASSERT_EQ(frame_->m_nActiveTab, 1);  // the new tab is in front
  for (const auto& s : steps) {
    frame_->m_tabStrip.SetCurSel(s.select);
    frame_->SyncActiveTab(FALSE);
    EXPECT_EQ(frame_->m_nActiveTab, s.select);
    EXPECT_EQ(location(), s.shown) << s.select;
  }
  // Forced, the same selection refreshes the text.
  frame_->m_urlCombo.SetWindowText(u"typed");
  frame_->SyncActiveTab(FALSE);
  EXPECT_EQ(location(), u"typed");
  frame_->SyncActiveTab(TRUE);
  EXPECT_EQ(location(), Dev_Utf8ToUtf16(url));
}

// ---- The screen ----

TEST_F(Windows, MainFrameWithTwoTabs) {
  Start();
  ASSERT_NE(Open(), nullptr);
  Drv_RunUntilIdle();
  EXPECT_TRUE(frame_->m_tabStrip.IsWindowVisible());
  ExpectScreenMatches("main_frame_two_tabs_240x320");
}

}  // namespace
