// New windows and keys in the running program, pages on loopback: a tap on
// a link with a target that names no frame asks the open-window question;
// the answer opens the page in a new tab, in the same window, or nowhere
// (also when no dialog can ask), and a remembered answer is not asked
// again. The key adapter sends keys to the active window: the core's own
// adapter leaves key presses to the core.
#include <gtest/gtest.h>

#include <string>

#include "device/ui/driver.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_listener.h"
#include "shell/browser_window.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/key_adapter.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"

namespace {

// The open-window dialog's scripted answer and what it was asked.
int32_t g_choice = SHELL_OPEN_CANCELLED;
int g_remember = 0;
int g_asked = 0;
int32_t OpenWindow(int, int* stop_scripts, int* remember) {
  ++g_asked;
  *stop_scripts = 0;
  *remember = g_remember;
  return g_choice;
}

class NewWindows : public shelltest::Program {
 protected:
  void TearDown() override {
    Shell_SetPromptDialogs(nullptr);
    CBrowserRequestListener::s_rememberedWindowChoice = -1;
    server_.Stop();
    Program::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("links.html",
                 "<html><body style='margin:0'>"
                 "<a href='opened.html' target='elsewhere' style='display:block;height:60px'>"
                 "open</a></body></html>\n");
    files_.Write("opened.html", "<html><body>opened</body></html>\n");
    files_.Write("plain.html",
                 "<html><body><a href='opened.html'>plain link</a></body></html>\n");
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  static std::string Shown(EngineView* view) {
    StrAtom url = view && view->root ? Frm_GetDocumentUrl(view->root) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  bool Idle() {
    for (CBrowserWindow* w : frame_->m_tabWindows)
      if (w->m_pView && w->m_pView->pending_loads != 0) return false;
    return Eng_GetMessageCount(GetEngine()) == 0;
  }
  // Opens the links page in the active tab and waits until it is laid out.
  bool OpenLinks() {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("links.html")).c_str())) != 1) return false;
    return shelltest::RunUntil([&] {
      EngineView* v = frame_->GetActiveView();
      return Shown(v) == Url("links.html") && Idle() &&
             Page_IsRootFinished(Frm_GetViewport(v->root));
    });
  }
  // Taps the link and lets the engine and the listener settle.
  void TapLink() {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    Drv_Tap(r.left + 10, r.top + 10);
    shelltest::RunUntil([&] { return false; }, 1);  // the question, if any, and its loads
    shelltest::RunUntil([&] { return Idle(); });
  }
  std::vector<std::string> Tabs() {
    std::vector<std::string> shown;
    for (CBrowserWindow* w : frame_->m_tabWindows) shown.push_back(Shown(w->m_pView));
    return shown;
  }

  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(NewWindows, TheOpenWindowAnswerDecides) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3's http.server did not start";
  const std::string links = Url("links.html"), opened = Url("opened.html");
  struct Case {
    const char* what;
    bool dialog;  // false: no dialog can ask (the refusing stand-in)
    int32_t choice;
    int remember;
    int asked;  // questions asked by this tap
    std::vector<std::string> tabs;
  } cases[] = {
      {"no dialog: nothing opens", false, SHELL_OPEN_NEW_WINDOW, 0, 0, {links}},
      {"cancelled", true, SHELL_OPEN_CANCELLED, 0, 1, {links}},
      {"this window", true, SHELL_OPEN_THIS_WINDOW, 0, 1, {opened}},
      {"new window, remembered", true, SHELL_OPEN_NEW_WINDOW, 1, 1, {links, opened}},
      {"remembered: not asked again", true, SHELL_OPEN_CANCELLED, 0, 0, {links, opened}},
  };
  ShellPromptDialogs dialogs{};
  dialogs.open_window = OpenWindow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to one tab showing the links.
    while (frame_->m_tabWindows.size() > 1)
      core_->CloseBrowserWindow(int(frame_->m_tabWindows.size()) - 1);
    ASSERT_TRUE(OpenLinks());
    Shell_SetPromptDialogs(c.dialog ? &dialogs : nullptr);
    g_choice = c.choice;
    g_remember = c.remember;
    g_asked = 0;
    TapLink();
    EXPECT_EQ(g_asked, c.asked);
    EXPECT_EQ(Tabs(), c.tabs);
  }
}

// Nobody asked and nothing remembered: a new window opens while fewer than
// five browser windows are open; with five the page opens in the opener's
// own window.
TEST_F(NewWindows, UnaskedANewWindowOpensWhileFewerThanFiveAreOpen) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3's http.server did not start";
  const std::string links = Url("links.html"), opened = Url("opened.html");
  CPreferencesStore* prefs = Shell_GetPreferences();
  ASSERT_NE(prefs, nullptr);
  const int32_t confirm = Shell_GetConfirmAtOpen(), popup = prefs->v.fRequestedPopup;
  Shell_SetConfirmAtOpen(0);
  prefs->v.fRequestedPopup = 0;
  ShellPromptDialogs dialogs{};
  dialogs.open_window = OpenWindow;
  Shell_SetPromptDialogs(&dialogs);
  struct Case {
    size_t tabs_before, tabs_after;
    std::string active_after;
  } const cases[] = {
      {1, 2, opened},
      {4, 5, opened},
      {5, 5, opened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs_before);
    while (frame_->m_tabWindows.size() > 1)
      core_->CloseBrowserWindow(int(frame_->m_tabWindows.size()) - 1);
    while (frame_->m_tabWindows.size() < c.tabs_before)
      ASSERT_NE(core_->CreateBrowserWindowFromOpener(nullptr), nullptr);
    ASSERT_TRUE(OpenLinks());
    CBrowserWindow* opener = frame_->GetActiveBrowserWindow();
    g_asked = 0;
    TapLink();
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(frame_->m_tabWindows.size(), c.tabs_after);
    if (c.tabs_after == c.tabs_before) EXPECT_EQ(Shown(opener->m_pView), c.active_after);
    else EXPECT_EQ(Shown(frame_->m_tabWindows.back()->m_pView), c.active_after);
  }
  Shell_SetConfirmAtOpen(confirm);
  prefs->v.fRequestedPopup = popup;
}

TEST_F(NewWindows, KeyAdapterReachesTheActiveWindow) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3's http.server did not start";
  KeyAdapter plain;
  EXPECT_EQ(plain.OnChar('\r', 1, 0), 0);  // not bound: no window
  plain.Bind(core_);
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("plain.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    EngineView* v = frame_->GetActiveView();
    return Shown(v) == Url("plain.html") && Idle() && Page_IsRootFinished(Frm_GetViewport(v->root));
  }));
  // The link takes the focus through the engine's focus interface.
  EngineView* view = frame_->GetActiveView();
  PageObject* page = &view->root->page;
  CellRef link = 0;
  const CellRef first = Coll_TreeLinks(&page->store, page->page_records)->first_child;
  for (CellRef r = first; r != 0 && !link;) {
    if (Page_FindChildRecord(page, r, 0, PNR_LINK) != 0) link = r;
    const CellRef next = Coll_TreeLinks(&page->store, r)->next;
    r = next != first ? next : 0;
  }
  ASSERT_NE(link, 0u);
  Page_SetFocus(view, view->root, intptr_t(link), 0, 0, 0);
  // The core's adapter leaves the press alone; the plain one delivers it.
  EXPECT_EQ(core_->m_keyAdapter.OnKeyDown(VK_RETURN, 1, 0), 0);
  shelltest::RunUntil([&] { return false; }, 1);
  EXPECT_EQ(Shown(frame_->GetActiveView()), Url("plain.html"));
  EXPECT_NE(plain.OnKeyDown(VK_RETURN, 1, 0), 0);
  EXPECT_NE(plain.OnChar('\r', 1, 0), 0);
  EXPECT_NE(plain.OnKeyUp(VK_RETURN, 1, 0), 0);
  EXPECT_TRUE(shelltest::RunUntil([&] { return Shown(frame_->GetActiveView()) == Url("opened.html"); }));
}

}  // namespace
