// The options sheet in the whole program, headless, run from the "Browser
// Setting" command of the Menu soft key and closed with the soft keys: it
// opens on General with its five tabs (golden screen); OK keeps what the
// pages show across a restart, Cancel keeps nothing; and what it sets is
// seen from outside: a proxy carries the next load through tinyproxy and a
// host under "No-Proxy Host Setting" goes direct; the chosen user agent is
// what the server logs; "Delete All" of the cookies leaves the next request
// without one; the moved cache folder holds the cache and serves the next
// run; the pop-up choice reaches the listener; TLS 1.0 unticked fails the next
// load from a TLS 1.0 server, after a restart too; a certificate deleted in
// the manager stays deleted when the sheet is cancelled; a WML change
// brings the restart notice once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/tests/ssl_peer.h"
#include "device/files.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/process.h"
#include "device/registry.h"
#include "engine/cert_lists.h"
#include "engine/frame_documents_queries.h"
#include "markup/dom_builder.h"
#include "engine/views.h"
#include "shell/browser_window.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/option_dialogs.h"
#include "shell/option_sheet.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"

namespace {

// The values are page indexes handed to SetActivePage and GetPage, so their order must follow the
// sheet's pages. The first test checks the captions in this same order, so index 5 has to be
// "Dialog". ImportFromSheet uses the plain number 4 for kSecurity and has to change along with
// this list.
enum Tab : int {
  kGeneral = 0,
  kView = 1,
  kNetwork = 2,
  kHelper = 3,
  kSecurity = 4,
  kDialog = 5,
  kMisc = 6,
};

// Logs each request as "path|User-Agent|Cookie|Via"; /set.html sets a
// cookie; pages are fresh for a day, so the cache may answer for them.
constexpr const char* kHeaderServer = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write("|".join([self.path, self.headers.get("User-Agent", ""),
                                self.headers.get("Cookie", ""), self.headers.get("Via", "")]) + "\n")
        name = os.path.basename(self.path.split("?")[0]) or "index.html"
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Cache-Control", "max-age=86400")
        if name == "set.html":
            self.send_header("Set-Cookie", "id=42; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// The fixture for all the tests here. Anything that happens in a modal window is queued with
// Drv_Call before the message that opens the window, because that message returns only after the
// window has closed. Results are then read from the server's log, the preferences, the engine's
// stores or the list of prompts.
class OptionsProgram : public shelltest::Program {
 protected:
  // The child processes are stopped before the base class takes the program down. Googletest runs
  // TearDown after a failed ASSERT as well, so a test that leaves early does not leave a server
  // running.
  void TearDown() override {
    Drv_OnPrompt(nullptr);
    server_.Stop();
    proxy_.Stop();
    Program::TearDown();
  }
  // The whole program again over the same device: what the first run
  // saved at its end is what the next one reads.
  void Restart() {
    // Ending comes first, since that is when the settings are saved. The old application object is
    // then destroyed before the new one is made, so the two never exist together. A failed ASSERT
    // here returns from Restart only, and the calling test goes on.
    ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
    started_ = false;
    app_.reset();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
    Start();
  }
  ::testing::AssertionResult Serve() {
    // The pages and the script have to be written before the server starts, because the folder,
    // the log path and the port are its three arguments. The "{port}" text is replaced when the
    // process starts, and server_.port() gives the number afterwards.
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    for (const char* name : {"a.html", "b.html", "c.html", "set.html", "echo.html", "kept.html"})
      files_.Write(name, std::string("<html><body><p>") + name + "</p></body></html>\n");
    // Both popup pages call window.open while they load, so no user action stands behind the new
    // window. They open different pages, so the log can tell the allowed window (a.html) from the
    // refused one (b.html).
    files_.Write("popup.html",
                 "<html><body><p>opener</p><script>window.open('a.html')</script></body></html>\n");
    files_.Write("popup_b.html",
                 "<html><body><p>opener</p><script>window.open('b.html')</script></body></html>\n");
    log_ = files_.folder() + "/requests.log";
    const std::string script = files_.Write("header_server.py", kHeaderServer);
    return server_.Start({"python3", script, files_.folder(), log_, "{port}"});
  }
  // The path is given without its leading slash, as it is for Requests, which adds the slash
  // itself. The port is known only once the server has started, so a URL cannot be built before
  // that.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  // Gives an empty string when there is no view, no root frame or no document URL, so callers can
  // compare the result without testing for null.
  std::string Shown() const {
    StrAtom url = View() && View()->root ? Frm_GetDocumentUrl(View()->root) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  // Opens the URL; true when it is shown, false when it failed or never came.
  bool Load(const std::string& url) {
    // The error mark of an earlier load is cleared, or this load would seem to have failed before
    // it began.
    core_->m_errorShown = 0;
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    // Being idle is not enough, since the program may be idle on the old page before the new one
    // arrives. The first wait therefore also needs the URL or an error, and the second lets work
    // started by the page finish. A URL that is already shown meets the first condition at once,
    // so tests that load a page again add a new query.
    RunUntil([&] { return Idle() && (Shown() == url || core_->m_errorShown); });
    RunUntil([&] { return Idle(); });
    return Shown() == url && !core_->m_errorShown;
  }
  // The server's log lines for a path: "path|User-Agent|Cookie|Via".
  std::vector<std::vector<std::string>> Requests(const std::string& path) const {
    // Splits each line at the bars. The line "/echo.html|UA|id=42|" becomes "/echo.html", "UA",
    // "id=42" and "", so index 1 is the user agent, 2 the cookie and 3 the Via header. The piece
    // after the last bar is added outside the loop, which keeps an empty Via as a field of its
    // own.
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : shelltest::FileLines(log_)) {
      std::vector<std::string> fields;
      size_t start = 0;
      for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(line.substr(start, bar - start));
      fields.push_back(line.substr(start));
      // The whole logged path is compared, query included, so "echo.html" does not match a request
      // for "/echo.html?again".
      if (!fields.empty() && fields[0] == "/" + path) found.push_back(fields);
    }
    return found;
  }

  // The sheet on screen, found from the active window.
  static CBrowserOptionSheet* Sheet() {
    // Null when no window is active, when the active handle has no permanent object, or when that
    // object is of another class. RunSettings relies on this to see both that the sheet is up and
    // that it has gone.
    return dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
  }
  template <class T>
  static T* ShownDialog() {
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(GetActiveWindow()));
  }
  // Runs "Browser Setting" as the Menu soft key's item does. `act` runs
  // with the sheet up and ends by pressing a soft key (OkKey, CancelKey):
  // the left one is OK, the right one Cancel.
  void RunSettings(std::function<void(CBrowserOptionSheet*)> act) {
    // The action is queued first because the command below stays inside the sheet's modal loop
    // until a key closes it. An `act` that presses no key would leave the sheet waiting. The flag
    // is set only once the sheet has been found, so a command that opened nothing fails the test
    // instead of passing unnoticed.
    bool ran = false;
    Drv_Call([&ran, act] {
      CBrowserOptionSheet* sheet = Sheet();
      ASSERT_NE(sheet, nullptr) << "the sheet is not up";
      ran = true;
      act(sheet);
    });
    frame_->SendMessage(WM_COMMAND, ID_BROWSER_SETTING, 0);
    Drv_RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Sheet(), nullptr) << "the sheet closed";
  }
  // The keys go to whichever dialog is up, not to the sheet in particular. The tests use OkKey for
  // the no-proxy dialog and the user agent editor too, and then press a key again for the sheet.
  static void OkKey() { Drv_Key(VK_F1); }
  static void CancelKey() { Drv_Key(VK_F2); }
  // The page is made active before it is returned. MFC creates a page's window when it is first
  // activated, and its controls can be reached only after that.
  static CWnd* Page(CBrowserOptionSheet* sheet, Tab tab) {
    sheet->SetActivePage(tab);
    return sheet->GetPage(tab);
  }
  // Sends what a real button would send: the control id in the low word, the notification in the
  // high word and the control's handle as LPARAM. It does not change a check mark. The id must
  // exist on the dialog, because the result of GetDlgItem is used without a test.
  static void Click(CWnd* dialog, UINT id) {
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, BN_CLICKED),
                        LPARAM(dialog->GetDlgItem(int(id))->m_hWnd));
  }
  // CheckDlgButton changes the mark without notifying the dialog, so the click is sent separately.
  // The mark is set first so that a handler reading it sees the new state. `on` is the state
  // wanted, not a toggle.
  static void Tick(CWnd* dialog, UINT id, bool on) {
    dialog->CheckDlgButton(int(id), on ? BST_CHECKED : BST_UNCHECKED);
    Click(dialog, id);
  }
  // Setting the selection with CB_SETCURSEL sends no notification to the parent, so the two that a
  // user's choice would cause are sent by hand. The index counts from 0.
  static void Choose(CWnd* dialog, UINT id, int index) {
    CWnd* list = dialog->GetDlgItem(int(id));
    list->SendMessage(CB_SETCURSEL, WPARAM(index));
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, CBN_SELCHANGE), LPARAM(list->m_hWnd));
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, CBN_SELENDOK), LPARAM(list->m_hWnd));
  }
  static int Selected(CWnd* dialog, UINT id) {
    return int(dialog->GetDlgItem(int(id))->SendMessage(CB_GETCURSEL));
  }
  // How many certificates of the engine's stores are of that kind.
  static int32_t Certificates(int32_t type) {
    // Returns -1 when the list cannot be had. Deleted entries keep their place in the list and
    // only carry a flag, so they are skipped. The type is a masked field compared as a whole
    // value, not a bit to test.
    CertList* list = nullptr;
    if (Eng_GetCertList(GetEngine(), &list) != 0) return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < X509_CertListCount(list); ++i) {
      const uint32_t flags = X509_GetEntryFlags(list, i);
      if (int32_t(flags & CERT_ENTRY_TYPE_MASK) == type && !(flags & CERT_ENTRY_DELETED)) ++n;
    }
    Eng_SetCertList(GetEngine(), list);
    return n;
  }

  // server_ runs the Python server or openssl s_server, depending on the test, and proxy_ runs
  // tinyproxy. log_ is set by Serve, so Requests has nothing to read before that call.
  PythonFiles files_;
  sslpeer::Server server_, proxy_;
  std::string log_;
};

TEST_F(OptionsProgram, BrowserSettingOpensTheSheetAndOkKeepsItAcrossARestart) {
  Start();
  // The Menu soft key offers the command.
  const AfxMenuTemplate* bar = Afx_FindMenu(IDR_SOFTKEY_MENUBAR);
  // The second item of the menu bar is the Menu soft key, and its popup is searched for the
  // command's id, so the place of the command within the popup does not matter.
  ASSERT_NE(bar, nullptr);
  bool offered = false;
  for (int32_t i = 0; i < bar->items[1].popup_count; ++i)
    offered |= bar->items[1].popup[i].id == ID_BROWSER_SETTING;
  EXPECT_TRUE(offered) << "\"Browser Setting\" in the Menu soft key";

  // The starting value is set here so that the outcomes differ whatever the default is: Cancel
  // must leave 1, and OK must leave 0.
  Shell_SetConfirmAtLaunch(1);
  RunSettings([](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(sheet->GetActiveIndex(), kGeneral);
    ASSERT_EQ(sheet->GetPageCount(), 7);
    const char16_t* titles[] = {u"General", u"View",   u"Network", u"Helper",
                                u"Security", u"Dialog", u"Misc"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sheet->GetPage(i)->m_strCaption.Str(), titles[i]);
    // Pending painting is carried out before the screen is compared with the golden image.
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("options_general_240x320");
    // Changed, then cancelled: nothing is kept.
    Tick(Page(sheet, kDialog), IDC_CONFIRM_LAUNCH, false);
    CancelKey();
  });
  EXPECT_EQ(Shell_GetConfirmAtLaunch(), 1);
  RunSettings([](CBrowserOptionSheet* sheet) {
    Tick(Page(sheet, kDialog), IDC_CONFIRM_LAUNCH, false);
    OkKey();
  });
  EXPECT_EQ(Shell_GetConfirmAtLaunch(), 0);

  Restart();
  EXPECT_EQ(Shell_GetConfirmAtLaunch(), 0) << "saved by the command";
  // The page's tick box is read as well as the stored preference, since a page that failed to load
  // the saved value would not show in the getter.
  RunSettings([](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(Page(sheet, kDialog)->IsDlgButtonChecked(IDC_CONFIRM_LAUNCH), 0u);
    CancelKey();
  });
}

TEST_F(OptionsProgram, ProxyCarriesTheNextLoadUnlessTheHostIsExempt) {
  Start();
  ASSERT_TRUE(Serve()) << "the python3 server did not start";
  ASSERT_TRUE(files_.ok());
  // The port is not known until the process starts, so the configuration is written with @PORT@ in
  // its place and sed fills it in at start. The exec makes tinyproxy take the place of the shell,
  // so stopping the child stops the proxy itself.
  const std::string proxy_log = files_.folder() + "/tinyproxy.log";
  files_.Write("tinyproxy.in", "Port @PORT@\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                               "Allow 127.0.0.1\nLogLevel Info\nLogFile \"" + proxy_log + "\"\n");
  const std::string root = files_.folder();
  ASSERT_TRUE(proxy_.Start({"sh", "-c",
                            "sed 's/@PORT@/{port}/' " + root + "/tinyproxy.in > " + root +
                                "/tinyproxy.conf && exec /usr/bin/tinyproxy -d -c " + root +
                                "/tinyproxy.conf"}))
      << "tinyproxy did not start";

  // A load without the proxy comes first, to show that Via is empty when nothing stands between.
  // tinyproxy adds a Via header to what it forwards, which is how the later loads are told apart.
  ASSERT_TRUE(Load(Url("a.html")));
  ASSERT_EQ(Requests("a.html").size(), 1u);
  EXPECT_EQ(Requests("a.html")[0][3], "") << "direct";

  const std::string port = std::to_string(proxy_.port());
  RunSettings([port](CBrowserOptionSheet* sheet) {
    CWnd* page = Page(sheet, kNetwork);
    Tick(page, IDC_PROXY_AUTO, false);
    Tick(page, IDC_USE_PROXY, true);
    page->SetDlgItemText(IDC_PROXY_HOST, u"127.0.0.1");
    page->SetDlgItemText(IDC_PROXY_PORT, CString(Dev_Utf8ToUtf16(port)));
    OkKey();
  });
  // Each step loads a page not seen before. The server marks pages fresh for a day, so a second
  // load of a.html could come from the cache and leave no line in the log.
  ASSERT_TRUE(Load(Url("b.html")));
  ASSERT_EQ(Requests("b.html").size(), 1u);
  EXPECT_NE(Requests("b.html")[0][3].find("tinyproxy"), std::string::npos) << "through the proxy";
  bool logged = false;
  for (const std::string& line : shelltest::FileLines(proxy_log))
    logged |= line.find("/b.html") != std::string::npos;
  EXPECT_TRUE(logged) << "tinyproxy's log names the load";

  // 127.0.0.1 set as a host reached directly, in the page's own dialog.
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* page = Page(sheet, kNetwork);
    // This is queued before the button is clicked, because the click stays inside the dialog until
    // it is closed. The OkKey in here closes the no-proxy dialog, and the one after the click
    // closes the sheet.
    Drv_Call([] {
      auto* hosts = ShownDialog<CNoProxyHostsDialog>();
      ASSERT_NE(hosts, nullptr) << "the no-proxy dialog is up";
      Tick(hosts, IDC_USE_NO_PROXY, true);
      hosts->SetDlgItemText(IDC_NO_PROXY_HOSTS, u"127.0.0.1");
      OkKey();
    });
    Click(page, IDC_NO_PROXY_BUTTON);
    OkKey();
  });
  // The proxy is still switched on at this point, so an empty Via for c.html can come only from
  // the exemption.
  EXPECT_EQ(Shell_GetUseNoProxyHosts(), 1);
  ASSERT_TRUE(Load(Url("c.html")));
  ASSERT_EQ(Requests("c.html").size(), 1u);
  EXPECT_EQ(Requests("c.html")[0][3], "") << "direct again";
}

TEST_F(OptionsProgram, UserAgentAndCookiesAsTheSheetLeavesThem) {
  Start();
  ASSERT_TRUE(Serve()) << "the python3 server did not start";
  // The response sets id=42 with an expiry in 2100 and path "/", so the cookie goes out with later
  // requests for any page of this server.
  ASSERT_TRUE(Load(Url("set.html")));
  ASSERT_TRUE(Load(Url("echo.html")));
  ASSERT_EQ(Requests("echo.html").size(), 1u);
  EXPECT_EQ(Requests("echo.html")[0][2], "id=42");

  // Record 2 edited in the Misc page and chosen; "Delete All" of the
  // cookies answered Cancel first, then OK; the sheet itself cancelled.
  Drv_AnswerPrompts({IDCANCEL, IDOK});
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* general = Page(sheet, kGeneral);
    Click(general, IDC_COOKIE_DELETE);
    EXPECT_EQ(Drv_Prompts().back().text, u"Delete cookie?");
    CWnd* misc = Page(sheet, kMisc);
    // The record is selected before the edit button is pressed, so the editor opens on record 2.
    // The list's text at that same index is read back below.
    Choose(misc, IDC_USER_AGENT, 2);
    Drv_Call([] {
      auto* editor = ShownDialog<CUserAgentEditDialog>();
      ASSERT_NE(editor, nullptr) << "the editor is up";
      editor->SetDlgItemText(IDC_UA_NAME, u"Tester");
      editor->SetDlgItemText(IDC_UA_TEXT, u"Options-Test/1.0");
      OkKey();
    });
    Click(misc, IDC_USER_AGENT_EDIT);
    // CB_GETLBTEXT writes straight into the string's buffer, so room for 64 characters is reserved
    // first. ReleaseBuffer then sets the length from the terminator, and without it the comparison
    // could see a wrong length.
    CString name;
    misc->GetDlgItem(IDC_USER_AGENT)->SendMessage(CB_GETLBTEXT, 2,
                                                  reinterpret_cast<LPARAM>(name.GetBuffer(64)));
    name.ReleaseBuffer();
    EXPECT_EQ(name.Str(), u"Tester") << "the list shows the new name";
    CancelKey();
  });
  // The query makes this a new URL, so the cached copy does not answer and a request is logged.
  // The server cuts the name at "?", so it still sends echo.html.
  ASSERT_TRUE(Load(Url("echo.html?again")));
  ASSERT_EQ(Requests("echo.html?again").size(), 1u);
  EXPECT_EQ(Requests("echo.html?again")[0][2], "id=42") << "Cancel in the question kept it";
  // The sheet was closed with Cancel, yet the new text is sent, so the editor's OK takes effect
  // without waiting for the sheet's.
  EXPECT_EQ(Requests("echo.html?again")[0][1], "Options-Test/1.0");

  Drv_AnswerPrompts({IDOK});
  RunSettings([](CBrowserOptionSheet* sheet) {
    Click(Page(sheet, kGeneral), IDC_COOKIE_DELETE);
    CancelKey();
  });
  // This sheet was cancelled too, so the missing cookie shows that "Delete All" acts when its
  // question is answered and is not undone afterwards.
  ASSERT_TRUE(Load(Url("echo.html?third")));
  ASSERT_EQ(Requests("echo.html?third").size(), 1u);
  EXPECT_EQ(Requests("echo.html?third")[0][2], "") << "deleted at once";
}

TEST_F(OptionsProgram, MovedCacheServesTheNextRun) {
  Start();
  ASSERT_TRUE(Serve()) << "the python3 server did not start";
  ASSERT_TRUE(Load(Url("kept.html")));
  ASSERT_EQ(Requests("kept.html").size(), 1u);
  const CString old_folder = Shell_GetCacheFolder();
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* general = Page(sheet, kGeneral);
    // The name is typed with a dot but comes back as "\MovedCache", so the check below covers the
    // cleaning of the folder name as well as the move.
    general->SetDlgItemText(IDC_CACHE_FOLDER, u"\\Moved.Cache");
    Choose(general, IDC_CACHE_MODE, 2);  // cache first
    OkKey();
  });
  EXPECT_EQ(Shell_GetCacheFolder(), CString(u"\\MovedCache"));
  EXPECT_NE(GetFileAttributesW(u"\\MovedCache\\cache.fat"), INVALID_FILE_ATTRIBUTES);
  // The cached pages must be in the new folder and gone from the old one, which tells a move from
  // a copy. The search handle is closed only when the search found something, since
  // INVALID_HANDLE_VALUE is not a search.
  DevFindData found{};
  const DevHandle search = FindFirstFileW(u"\\MovedCache\\*.dcf", &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << "the cached pages moved";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  EXPECT_EQ(FindFirstFileW(old_folder + u"\\*.dcf", &found), INVALID_HANDLE_VALUE);

  Restart();
  ASSERT_TRUE(Load(Url("kept.html")));
  // The page was shown again, yet the count is still the 1 from before the restart, so nothing
  // reached the server. This works because the page's max-age of 86400 seconds keeps the stored
  // copy fresh.
  EXPECT_EQ(Requests("kept.html").size(), 1u) << "the moved cache answered";
  EXPECT_EQ(Shell_GetCacheFolder(), CString(u"\\MovedCache"));
}

TEST_F(OptionsProgram, PopUpChoiceReachesTheListener) {
  Start();
  ASSERT_TRUE(Serve()) << "the python3 server did not start";
  // "Open" with no question for script windows: the page's window.open
  // opens a second window.
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* page = Page(sheet, kDialog);
    Choose(page, IDC_POPUP_MODE, 1);
    Tick(page, IDC_CONFIRM_BY_SCRIPT, false);
    OkKey();
  });
  // The raw preference is not the index in the list. Index 1 gives 0 here, while index 0 gives 4
  // further down, where Shell_GetUnwantedPopup answers 0.
  EXPECT_EQ(app_->m_prefs.v.fUnwantedPopup, 0);
  EXPECT_EQ(Shell_GetConfirmAtOpenByScript(), 0);
  // (The opened window becomes the active tab.)
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("popup.html")).c_str())), 1);
  // Load would wait for popup.html to be the page shown, but the active tab moves on to a.html.
  // The request for a.html is awaited instead.
  RunUntil([&] { return Requests("a.html").size() == 1 && Idle(); });
  RunUntil([&] { return Idle(); });
  EXPECT_EQ(frame_->m_tabWindows.size(), 2u);
  // "Do not open" is what the listener reads for windows no user action
  // asked for.
  RunSettings([](CBrowserOptionSheet* sheet) {
    Choose(Page(sheet, kDialog), IDC_POPUP_MODE, 0);
    OkKey();
  });
  EXPECT_EQ(app_->m_prefs.v.fUnwantedPopup, 4);
  EXPECT_EQ(Shell_GetUnwantedPopup(), 0);
  // Now the page's own window.open, which no user action asked for, opens
  // nothing.
  ASSERT_TRUE(Load(Url("popup_b.html")));
  // The two windows are the ones left from the first half, so a count of 2 means that no third was
  // opened. The empty log for b.html shows that it was not fetched in the background either.
  EXPECT_EQ(frame_->m_tabWindows.size(), 2u);
  EXPECT_TRUE(Requests("b.html").empty());
}

TEST_F(OptionsProgram, TlsOneUntickedFailsTheNextLoadAfterARestartToo) {
  Start();
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(certs.ok) << certs.why;
  {
    // The test authority is added as a root, so the protocol version is what decides whether the
    // loads below succeed. The list is taken from the engine, changed and handed back, and a
    // negative result from the add means failure.
    CertList* list = nullptr;
    ASSERT_EQ(Eng_GetCertList(GetEngine(), &list), 0);
    const AddCertRecord root = {1,       STORE_TYPE_ROOT, STORE_USE_WEB | STORE_USE_CLIENT,
                                nullptr, certs.ca.data(), int32_t(certs.ca.size()),
                                nullptr, 0};
    ASSERT_GE(X509_AddCertDer(list, &root, 0), 0);
    Eng_SetCertList(GetEngine(), list);
  }
  ASSERT_TRUE(files_.ok());
  files_.Write("page.html", "<html><body><p>TLS 1.0</p></body></html>\n");
  // The server speaks TLS 1.0 only. Recent OpenSSL refuses that version above security level 0,
  // hence the cipher string. The -WWW option serves files from the working directory, which is why
  // the command changes to the folder first.
  const std::string command = "cd '" + files_.folder() +
                              "' && exec openssl s_server -accept 127.0.0.1:{port} -tls1 "
                              "-cipher 'DEFAULT:@SECLEVEL=0' -cert '" + certs.dir +
                              "/server.pem' -key '" + certs.dir + "/server.key' -WWW -quiet";
  ASSERT_TRUE(server_.Start({"sh", "-c", command})) << "openssl s_server did not start";
  const std::string base = "https://localhost:" + std::to_string(server_.port()) + "/page.html";
  ASSERT_TRUE(Load(base)) << "TLS 1.0 on: the page loads";

  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* page = Page(sheet, kSecurity);
    EXPECT_TRUE(page->GetDlgItem(IDC_CERT_ROOT)->IsWindowEnabled());
    EXPECT_TRUE(page->GetDlgItem(IDC_CERT_IMPORT)->IsWindowEnabled());
    Tick(page, IDC_TLS1, false);
    OkKey();
  });
  // A different query each time keeps the URL from being equal to a page still on screen, which
  // Load could take for success.
  EXPECT_FALSE(Load(base + "?off")) << "TLS 1.0 off: the load fails";
  Restart();
  EXPECT_FALSE(Load(base + "?restarted")) << "still off after a restart";
  RunSettings([](CBrowserOptionSheet* sheet) {
    Tick(Page(sheet, kSecurity), IDC_TLS1, true);
    OkKey();
  });
  // The load after the tick is back shows that the server was still running, so the two failures
  // came from the setting.
  EXPECT_TRUE(Load(base + "?on")) << "on again";
}

TEST_F(OptionsProgram, CertificateDeletedInTheManagerStaysDeletedAfterCancel) {
  Start();
  const int32_t roots = Certificates(STORE_TYPE_ROOT);
  // There must be a root to delete, and this also rules out the -1 that Certificates gives on
  // failure.
  ASSERT_GE(roots, 1);
  Drv_AnswerPrompts({IDOK});
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* page = Page(sheet, kSecurity);
    Drv_Call([] {
      auto* manager = ShownDialog<CCertManagerDialog>();
      ASSERT_NE(manager, nullptr) << "the certificate manager is up";
      // The manager's own list control object.
      auto* rows = static_cast<CListCtrl*>(manager->GetDlgItem(IDC_CERT_INFO));
      // No mouse message is sent, so the row is selected in the control and the manager's click
      // handler is called by hand before OnDelete. The question that follows is answered by the
      // IDOK prepared above, and Escape closes the manager.
      rows->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      manager->OnListClick(nullptr, nullptr);
      manager->OnDelete();
      Drv_Key(VK_ESCAPE);
    });
    Click(page, IDC_CERT_ROOT);
    CancelKey();
  });
  EXPECT_EQ(Certificates(STORE_TYPE_ROOT), roots - 1);
}

TEST_F(OptionsProgram, WmlChangeBringsTheRestartNoticeOnce) {
  Start();
  // Starting from 0 makes the tick a real change. The second sheet is closed with OK and nothing
  // changed, and it must add no notice.
  Shell_SetUseWml(0);
  const size_t before = Drv_Prompts().size();
  RunSettings([](CBrowserOptionSheet* sheet) {
    Tick(Page(sheet, kMisc), IDC_USE_WML, true);
    OkKey();
  });
  RunSettings([](CBrowserOptionSheet*) { OkKey(); });
  // Only prompts after `before` with exactly this text are counted, so other prompts do not
  // disturb the result.
  size_t notices = 0;
  for (size_t i = before; i < Drv_Prompts().size(); ++i)
    notices += Drv_Prompts()[i].text ==
               u"You must restart the browser for the settings to take effect.";
  EXPECT_EQ(notices, 1u);
  EXPECT_EQ(Shell_GetUseWml(), 1);
}

// Ticking "Set as the default browser" registers on OK; unticking gives
// the device's own handlers back.
TEST_F(OptionsProgram, DefaultBrowserTickTakesTheAssociationsAndUntickingGivesThemBack) {
  Start();
  const auto set_default = [](const char16_t* path, const std::u16string& text) {
    DevKey key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, &key, nullptr), 0u);
    // A null value name means the key's default value. The size is in bytes and includes the
    // terminator: "htmlfile" has 8 characters, so (8 + 1) * 2 = 18.
    RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                   uint32_t((text.size() + 1) * 2));
    RegCloseKey(key);
  };
  const auto read_default = [](const char16_t* path) {
    DevKey key = 0;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, &key) != 0) return std::u16string(u"<none>");
    char16_t text[300] = {};
    uint32_t size = sizeof text - 2, type = 0;
    RegQueryValueExW(key, nullptr, &type, reinterpret_cast<uint8_t*>(text), &size);
    RegCloseKey(key);
    return std::u16string(text);
  };
  // Known handlers are put in first, so there is something to take over and an exact text to
  // expect when it is given back.
  set_default(u".html", u"htmlfile");
  set_default(u"http\\Shell\\Open\\Command", u"other.exe %1");
  char16_t program[300] = {};
  GetModuleFileNameW(nullptr, program, 300);
  ASSERT_NE(program[0], u'\0');
  RunSettings([](CBrowserOptionSheet* sheet) {
    Tick(Page(sheet, kMisc), IDC_DEFAULT_BROWSER, true);
    OkKey();
  });
  EXPECT_EQ(Shell_GetUseLarkspanDefault(), 1);
  EXPECT_EQ(read_default(u".html"), u"htmlfile_larkspan3");
  EXPECT_EQ(read_default(u"http\\Shell\\Open\\Command"),
            u"\"" + std::u16string(program) + u"\" \"%1\"");
  RunSettings([](CBrowserOptionSheet* sheet) {
    Tick(Page(sheet, kMisc), IDC_DEFAULT_BROWSER, false);
    OkKey();
  });
  EXPECT_EQ(read_default(u".html"), u"htmlfile");
  EXPECT_EQ(read_default(u"http\\Shell\\Open\\Command"), u"other.exe %1");
  EXPECT_EQ(read_default(u"http.org"), u"<none>");
}

// A device file with the bytes.
void PutDeviceFile(const char16_t* path, const std::vector<uint8_t>& bytes) {
  DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  ::WriteFile(file, bytes.data(), uint32_t(bytes.size()), &done);
  CloseHandle(file);
}

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> HostFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, not a char, so that a 0xFF byte in a binary file is not mistaken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}

// The import dialog of the Security page on a file: the viewer that comes
// is closed, the trust question gets `trust`, the password prompt (each
// time it comes) gets `password` or Cancel when null. The texts of every
// prompt shown meanwhile.
std::vector<std::u16string> ImportFromSheet(CBrowserOptionSheet* sheet, const char16_t* path,
                                            const char16_t* key_path, int trust,
                                            const char16_t* password) {
  std::vector<std::u16string> texts;
  // The list of prompts grows through the whole test, so its length is noted here and only the
  // later entries are returned.
  const size_t before = Drv_Prompts().size();
  CWnd* page = sheet->GetPage(4);
  sheet->SetActivePage(4);
  Drv_AnswerPrompts({trust});
  // Capturing by reference holds because the click at the end does not return before the import
  // dialog has closed, so the parameters are still alive when this runs.
  Drv_Call([&] {
    auto* dialog = dynamic_cast<CCertImportDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(dialog, nullptr) << "Import Certificate is up";
    dialog->SetDlgItemText(IDC_IMPORT_PATH, path);
    if (key_path) dialog->SetDlgItemText(IDC_IMPORT_KEY_PATH, key_path);
    // Whatever comes next: the password prompt, or the viewer.
    for (int round = 0; round < 3; ++round) {
      // These are queued before IDOK is sent, because that call is then busy inside the windows it
      // opens. Each round deals with the window it finds and does nothing for any other kind. With
      // the right password, one round fills in the prompt, another closes the viewer and one is
      // left over.
      Drv_Call([password] {
        CWnd* active = CWnd::FromHandlePermanent(GetActiveWindow());
        if (auto* prompt = dynamic_cast<CPasswordDialog*>(active)) {
          if (password) {
            prompt->SetDlgItemText(IDC_PASSWORD, password);
            prompt->SendMessage(WM_COMMAND, IDOK, 0);
          } else {
            prompt->SendMessage(WM_COMMAND, IDCANCEL, 0);
          }
        } else if (auto* viewer = dynamic_cast<CCertViewDialog*>(active)) {
          viewer->SendMessage(WM_COMMAND, IDCANCEL, 0);
        }
      });
    }
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
  });
  page->SendMessage(WM_COMMAND, MAKELPARAM(IDC_CERT_IMPORT, BN_CLICKED),
                    LPARAM(page->GetDlgItem(IDC_CERT_IMPORT)->m_hWnd));
  for (size_t i = before; i < Drv_Prompts().size(); ++i) texts.push_back(Drv_Prompts()[i].text);
  return texts;
}

TEST_F(OptionsProgram, ImportedCertificatesAreShownAndAddedOnlyOnYes) {
  Start();
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(certs.ok) << certs.why;
  PutDeviceFile(u"\\root.der", certs.ca);
  PutDeviceFile(u"\\client.der", certs.client);
  PutDeviceFile(u"\\client.key", certs.client_key);
  // The counts are taken before any import, so the checks depend on the changes and not on how
  // many certificates the program brings along.
  const int32_t roots = Certificates(STORE_TYPE_ROOT), cas = Certificates(STORE_TYPE_CA),
                clients = Certificates(STORE_TYPE_CLIENT);
  const std::u16string question = u"Add the certificates shown to the browser's certificates?";
  const std::u16string done = u"Certificate has been imported successfully.\n";

  // Cancel at the question: nothing is stored, nothing more is said.
  RunSettings([&](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(ImportFromSheet(sheet, u"\\root.der", nullptr, IDCANCEL, nullptr),
              std::vector<std::u16string>{question});
    CancelKey();
  });
  EXPECT_EQ(Certificates(STORE_TYPE_ROOT), roots);

  // Yes: the self-signed one is a root, kept whatever the sheet's end.
  RunSettings([&](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(ImportFromSheet(sheet, u"\\root.der", nullptr, IDOK, nullptr),
              (std::vector<std::u16string>{question, done}));
    CancelKey();
  });
  EXPECT_EQ(Certificates(STORE_TYPE_ROOT), roots + 1);

  // One it signed goes to the CA store; with its key it is the user's own
  // (the same certificate again takes the place of the first).
  RunSettings([&](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(ImportFromSheet(sheet, u"\\client.der", nullptr, IDOK, nullptr),
              (std::vector<std::u16string>{question, done}));
    OkKey();
  });
  EXPECT_EQ(Certificates(STORE_TYPE_CA), cas + 1);
  RunSettings([&](CBrowserOptionSheet* sheet) {
    EXPECT_EQ(ImportFromSheet(sheet, u"\\client.der", u"\\client.key", IDOK, nullptr),
              (std::vector<std::u16string>{question, done}));
    OkKey();
  });
  // The certificate has moved, not been doubled: the CA count falls from cas + 1 back to cas, and
  // the client count rises by one.
  EXPECT_EQ(Certificates(STORE_TYPE_CA), cas);
  EXPECT_EQ(Certificates(STORE_TYPE_CLIENT), clients + 1);

  // A server the imported root signed loads without a question.
  ASSERT_TRUE(files_.ok());
  files_.Write("page.html", "<html><body><p>trusted</p></body></html>\n");
  // This is the same kind of server as in the TLS 1.0 test, but here no root is added by code. The
  // trust has to come from the root.der imported through the sheet.
  const std::string command = "cd '" + files_.folder() +
                              "' && exec openssl s_server -accept 127.0.0.1:{port} -tls1 "
                              "-cipher 'DEFAULT:@SECLEVEL=0' -cert '" + certs.dir +
                              "/server.pem' -key '" + certs.dir + "/server.key' -WWW -quiet";
  ASSERT_TRUE(server_.Start({"sh", "-c", command})) << "openssl s_server did not start";
  Shell_SetConfirmAtProtocolChange(0);  // only a certificate question could come
  const size_t before = Drv_Prompts().size();
  EXPECT_TRUE(Load("https://localhost:" + std::to_string(server_.port()) + "/page.html"));
  // The streamed text is evaluated only when the check fails, so the last prompt is read just for
  // the message.
  EXPECT_EQ(Drv_Prompts().size(), before) << "no certificate question: "
                                          << Dev_Utf16ToUtf8(Drv_Prompts().back().caption) << " / "
                                          << Dev_Utf16ToUtf8(Drv_Prompts().back().text);
}

TEST_F(OptionsProgram, Pkcs12ImportAsksForItsPassword) {
  Start();
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(certs.ok) << certs.why;
  const std::string dir = certs.dir;
  // Both files hold the same certificate and key under the password "secret". The -legacy option
  // selects the older encryption schemes, while OpenSSL 3 without it uses PBES2 with AES, which
  // the import is expected to refuse.
  const std::string script =
      "cd '" + dir + "' && openssl pkcs12 -export -legacy -in client.pem -inkey client.key "
      "-certfile ca.pem -passout pass:secret -out legacy.p12 && openssl pkcs12 -export -in "
      "client.pem -inkey client.key -passout pass:secret -out aes.p12";
  ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "openssl pkcs12";
  PutDeviceFile(u"\\legacy.pfx", HostFile(dir + "/legacy.p12"));
  PutDeviceFile(u"\\aes.P12", HostFile(dir + "/aes.p12"));
  // Counted once, before the loop. The one case that adds a certificate is therefore last, since a
  // case after it would be compared with an outdated count.
  const int32_t clients = Certificates(STORE_TYPE_CLIENT);
  const std::u16string question = u"Add the certificates shown to the browser's certificates?";
  struct Case {
    const char* what;
    const char16_t* path;
    const char16_t* password;
    std::vector<std::u16string> texts;
    int32_t added;
  };
  const Case cases[] = {
      {"the password prompt cancelled", u"\\legacy.pfx", nullptr,
       {u"Could not import certificate.\n\nCode : -10011"}, 0},
      {"a wrong password asks again, then cancelled", u"\\legacy.pfx", u"wrong",
       {u"Could not import certificate.\n\nCode : -10011"}, 0},
      {"PBES2 (AES) is refused", u"\\aes.P12", u"secret",
       {u"Could not import certificate.\n\nCode : -10002"}, 0},
      {"the right password, then yes", u"\\legacy.pfx", u"secret",
       {question, u"Certificate has been imported successfully.\n"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings([&](CBrowserOptionSheet* sheet) {
      // The trust answer is OK in each case. The refused files still show only the error text,
      // because the question comes after the file has been opened.
      EXPECT_EQ(ImportFromSheet(sheet, c.path, nullptr, IDOK, c.password), c.texts);
      CancelKey();
    });
    EXPECT_EQ(Certificates(STORE_TYPE_CLIENT), clients + c.added);
  }
}

TEST_F(OptionsProgram, AboutShowsTheProductFromBothCommandsAndTheMenu) {
  Start();
  const AfxMenuTemplate* bar = Afx_FindMenu(IDR_SOFTKEY_MENUBAR);
  ASSERT_NE(bar, nullptr);
  bool offered = false;
  for (int32_t i = 0; i < bar->items[1].popup_count; ++i)
    offered |= bar->items[1].popup[i].id == ID_APP_ABOUT_SHELL;
  EXPECT_TRUE(offered) << "\"About\" in the Menu soft key";
  // Two command ids open the same box. The title is checked for both and the golden screen for
  // one.
  for (UINT command : {UINT(ID_APP_ABOUT_SHELL), UINT(ID_APP_ABOUT)}) {
    bool shown = false;
    Drv_Call([&] {
      auto* about = dynamic_cast<CAboutDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
      ASSERT_NE(about, nullptr) << "the About box is up";
      shown = true;
      CString title;
      about->GetWindowText(title);
      EXPECT_EQ(title.Str(), u"Larkspan v3.3");
      Drv_RunUntilIdle();
      if (command == ID_APP_ABOUT_SHELL) shelltest::ExpectScreenMatches("about_240x320");
      Drv_Key(VK_RETURN);
    });
    frame_->SendMessage(WM_COMMAND, command, 0);
    Drv_RunUntilIdle();
    EXPECT_TRUE(shown) << command;
  }
}

TEST_F(OptionsProgram, ViewAndHelperTabsOnScreen) {
  Start();
  // The zoom is fixed so that the View page's golden screen does not depend on the default.
  Shell_SetZoomPercentage(100);
  RunSettings([](CBrowserOptionSheet* sheet) {
    Page(sheet, kView);
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("options_view_240x320");
    Page(sheet, kHelper);
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("options_helper_240x320");
    CancelKey();
  });
}

TEST_F(OptionsProgram, ViewChoicesShowInTheNextWindow) {
  Start();
  ASSERT_TRUE(Serve());
  files_.Write("view.html",
               "<html><body><h1>Half size</h1><p>Text at half its size, and no picture "
               "fetched.</p><img src=\"pic.png\" alt=\"picture\" width=\"120\" height=\"60\">"
               "<table border=\"1\"><tr><td>Cell one</td><td>Cell two</td></tr></table>"
               "</body></html>\n");
  // The preferences are set to values other than those chosen below, so that each choice is a real
  // change.
  Shell_SetZoomPercentage(100);
  Shell_SetDisplayImage(1);
  Shell_SetBrowsingMode(0);
  RunSettings([](CBrowserOptionSheet* sheet) {
    CWnd* view = Page(sheet, kView);
    Choose(view, IDC_ZOOM, 3);           // 50%
    Choose(view, IDC_BROWSING_MODE, 2);  // Simple Browsing
    Tick(view, IDC_SHOW_IMAGES, false);
    OkKey();
  });
  EXPECT_EQ(Shell_GetZoomPercentage(), 50);
  // The preferences are what new windows start with.
  frame_->SendMessage(WM_COMMAND, ID_NEW_WINDOW, 0);
  Drv_RunUntilIdle();
  ASSERT_EQ(frame_->m_tabWindows.size(), 2u);
  ASSERT_TRUE(Load(Url("view.html")));
  // pic.png is never written to the folder, but the server logs a request before it looks for the
  // file. An empty result therefore means that the picture was not asked for, not that it was
  // missing.
  EXPECT_TRUE(Requests("pic.png").empty()) << "images off: the picture is not fetched";
  // The 5 is the length of "table". The result may be null or an empty collection, and a
  // collection that was returned has to be freed here.
  NodeCollection* tables = Frm_GetElementsByTagName(View()->root, "table", 5);
  EXPECT_TRUE(tables == nullptr || tables->count == 0) << "Simple Browsing keeps no table";
  if (tables) Doc_FreeCollection(tables);
  frame_->SetLocationText("http://127.0.0.1/view.html");  // the server's port changes
  Drv_RunUntilIdle();
  shelltest::ExpectScreenMatches("view_choices_240x320");
}

TEST_F(OptionsProgram, ViewChoicesReachTheTabAlreadyOpen) {
  Start();
  // Each tick of the View page, and the bit of the open tab's view that
  // shows it is off.
  struct Row {
    // The member pointer picks the word of the display block to look in, so one loop covers bits
    // from both flags_a and flags_b.
    UINT control;
    uint32_t ViewDisplayBlock::*word;
    uint32_t off_bit;
  };
  const Row rows[] = {
      {IDC_SHOW_TABLES, &ViewDisplayBlock::flags_a, VIEW_A_BIT_3},
      {IDC_WORD_WRAP, &ViewDisplayBlock::flags_a, VIEW_A_NO_WORD_WRAP},
      {IDC_JAVASCRIPT, &ViewDisplayBlock::flags_b, 0x200},
  };
  ASSERT_NE(View(), nullptr);
  for (const Row& row : rows) {
    // Off comes before on, so both directions are tested and each option is on again before the
    // next row.
    for (bool on : {false, true}) {
      RunSettings([&row, on](CBrowserOptionSheet* sheet) {
        Tick(Page(sheet, kView), row.control, on);
        OkKey();
      });
      // The bits mean "off", so they are the reverse of the tick. With word wrap unticked
      // VIEW_A_NO_WORD_WRAP is set, and true equals !false; once ticked it is clear, and false
      // equals !true. No page is loaded in between, so the change must have reached the open tab
      // itself.
      EXPECT_EQ((View()->display.*row.word & row.off_bit) != 0, !on)
          << "control " << row.control << (on ? " ticked" : " unticked");
    }
  }
}

}  // namespace
