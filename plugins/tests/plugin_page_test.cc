// The test plug-in library in the whole program on the headless screen,
// installed as "\Program Files\Larkspan33\Plugins\nptest.dll": the first
// start records it disabled and runs none of it; enabled and started again,
// a loopback page with an OBJECT and an EMBED of its type asks whether the
// site may run it; Yes starts both instances with their streams (each a
// file), No leaves the OBJECT's content; leaving the page destroys both and
// shuts the library down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "device/ui/driver.h"
#include "engine/hit_test.h"
#include "engine/host_setup.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/views.h"
#include "html/dom_changes.h"
#include "html/forms/form_page.h"
#include "html/html_frames.h"
#include "markup/layout_handler.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/mime_flags.h"
#include "net/tests/python_files.h"
#include "plugins/engine_binding.h"
#include "plugins/instance_queries.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "plugins/tests/page_fixture.h"
#include "port/ui/native_control.h"
#include "port/ui/plugin_window.h"
#include "shell/browser_window.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/option_sheet.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr char kName[] = "Larkspan Test Plug-in";

// Serves the folder with the test plug-in's type for ".lkt" files, answers
// POST with its body, and logs each request with its X-Test header.
constexpr const char* kServer = R"(
import http.server, os, sys, time
TYPES = {".html": "text/html", ".lkt": "application/x-larkspan-test", ".txt": "text/plain",
         ".dm": "application/vnd.test.drm"}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(sys.argv[1], name), "rb") as f:
                body = f.read()
        except OSError:
            body = b"gone"
        if name == "held.bin":
            # 4096 bytes (enough to settle the type), then the rest once the
            # test has written "release".
            self.send_response(200)
            self.send_header("Content-Type", "application/x-framed-test")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:4096])
            self.wfile.flush()
            while not os.path.exists(os.path.join(sys.argv[1], "release")):
                time.sleep(0.01)
            self.wfile.write(body[4096:])
            return
        self.answer(body, TYPES.get(os.path.splitext(name)[1], "text/plain"))
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[2], "a") as log:
            log.write("POST " + self.path + " x-test=" + self.headers.get("X-Test", "") +
                      " body=" + body.decode("latin-1") + "\n")
        self.answer(b"posted", "text/plain")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), Handler).serve_forever()
)";

constexpr const char* kPage = R"html(<html><head><title>Plug-ins</title></head>
<body style="margin: 8px; background: #ffffff">
<object id=o type="application/x-larkspan-test" data="data.lkt" width=120 height=60>
<param name=color value="ff0000"><b>No plug-in here</b></object>
<embed type="application/x-larkspan-test" src="data.lkt" width=120 height=60 color="0000ff">
</body></html>
)html";

// What scripts read of the registry, joined into the title.
constexpr const char* kNavigatorPage = R"html(<html><head><title>Navigator</title></head><body>
<script>
var p = navigator.plugins, m = navigator.mimeTypes["application/x-larkspan-test"];
var e = m ? m.enabledPlugin : undefined;
var q = p[p.length - 1];  // libraries come after the built-in plug-ins
document.title = [p.length, q.name, q.filename, q.description, q.length,
  q[0].type, q[0].suffixes, m.description, e === null ? "null" : e.name,
  p["Larkspan Test Plug-in"] === q, navigator.mimeTypes.length, navigator.javaEnabled(),
  p.refresh(true), p.length, p[0].name, p[0][0].type].join("|");
</script></body></html>
)html";

// A script that calls the plug-in's method once the page has loaded.
constexpr const char* kEchoPage = R"html(<html><head><title>Echo</title></head>
<body style="margin: 8px; background: #ffffff">
<object id=o type="application/x-larkspan-test" data="data.lkt" width=60 height=30></object>
<script>
setTimeout(function () { document.title = "echo " + document.getElementById("o").echo(42); }, 500);
</script>
</body></html>
)html";

// A button whose tap calls the plug-in's method, and an object that takes
// the focus (TABBABLE) once the page lets plug-ins take it.
constexpr const char* kButtonPage = R"html(<html><head><title>Button</title></head>
<body style="margin: 8px; background: #ffffff">
<object id=o type="application/x-larkspan-test" data="data.lkt" width=60 height=30 tabbable></object>
<form><input type=button name=call value="Call"
 onclick="document.title = 'echo ' + document.getElementById('o').echo(42)">
<button type=button onclick="document.title = 'button ' + document.getElementById('o').echo(7)">Seven</button></form>
</body></html>
)html";

using plugintest::ReadAll;

class PluginPage : public plugintest::PluginPage {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    PageProgram::SetUp();
    const std::filesystem::path folder = std::filesystem::path(root_) / "files" /
                                         "Program Files" / "Larkspan33" / "Plugins";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(NPTEST_LIBRARY, folder / "nptest.dll");
    log_ = root_ + "/calls.log";
    marker_ = root_ + "/marker";
    setenv("NPTEST_LOG", log_.c_str(), 1);
    setenv("NPTEST_MARKER", marker_.c_str(), 1);
  }
  void TearDown() override {
    plugintest::PluginPage::TearDown();
    unsetenv("NPTEST_LOG");
    unsetenv("NPTEST_MARKER");
  }
  CPluginEntry* Entry() { return EntryNamed(kName); }
  bool StartSite() {
    if (!files_.ok()) return false;
    files_.Write("page.html", kPage);
    files_.Write("data.lkt", "0123456789");
    files_.Write("extra.txt", "more");
    files_.Write("other.html", "<html><body>elsewhere</body></html>");
    files_.Write("navigator.html", kNavigatorPage);
    files_.Write("echo.html", kEchoPage);
    files_.Write("button.html", kButtonPage);
    requests_ = files_.folder() + "/requests.log";
    return Serve(kServer, {files_.folder(), requests_, "{port}"});
  }
  int Count(const std::string& text) const {
    const std::string all = ReadAll(log_);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  // Enabled, restarted, the site allowed and the page shown with both
  // instances started.
  void ShowAllowedPage() {
    ASSERT_NO_FATAL_FAILURE(StartEnabled(kName));
    ASSERT_TRUE(StartSite());
    Drv_AnswerPrompts({IDYES});
    ASSERT_TRUE(Open("page.html"));
    ASSERT_TRUE(shelltest::RunUntil([&] { return Count("DestroyStream") >= 4 && Idle(); }))
        << ReadAll(log_) << ReadAll(requests_);
  }

  // The registry as the navigator page's script reads it.
  std::string NavigatorTexts() {
    if (!Open("navigator.html") ||
        !shelltest::RunUntil([&] { return Title() != "Navigator" && !Title().empty(); }))
      return "(no answer: " + Title() + ")";
    return Title();
  }

  std::string log_, marker_, requests_;
};

using PluginPageTest = PluginPage;

TEST_F(PluginPageTest, TheFirstStartRecordsTheLibraryDisabledAndRunsNoneOfIt) {
  Start();
  CPluginEntry* entry = Entry();
  ASSERT_NE(entry, nullptr) << "discovery registers the library";
  EXPECT_EQ(entry->IsEnabled(), 0);
  EXPECT_EQ(entry->ReadEnabledFlag(), 0) << "recorded as disabled";
  // A built-in plug-in ships with the program: recorded enabled.
  CPluginList* list = Plg_PluginListOf(GetEngine());
  ASSERT_NE(list, nullptr);
  CPluginEntry* svg = list->FindByName("SVG");
  ASSERT_NE(svg, nullptr) << "discovery registers the built-in SVG plug-in";
  EXPECT_EQ(svg->IsEnabled(), 1);
  EXPECT_EQ(svg->ReadEnabledFlag(), 1);
  ASSERT_TRUE(StartSite());
  // Listed, but its type has no plug-in while it is disabled.
  EXPECT_EQ(NavigatorTexts(),
            "3|Larkspan Test Plug-in|nptest.dll|Records its calls|1|application/x-larkspan-test|"
            "lkt|Test data (*.lkt)|null|true|3|false||3|MNG plugin|video/x-mng");
  ASSERT_TRUE(Open("page.html"));
  EXPECT_TRUE(Questions().empty()) << "a disabled plug-in is not offered";
  EXPECT_FALSE(std::filesystem::exists(marker_)) << "nothing of the library ran";
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(PluginPageTest, ALibraryGoneFromItsFolderStaysDisabledForTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartEnabled(kName));
  CPluginEntry* entry = Entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->IsEnabled(), 1);
  EXPECT_NE(entry->m_module, nullptr) << "an enabled library is held by its entry";
  std::filesystem::remove(std::filesystem::path(root_) / "files" / "Program Files" / "Larkspan33" /
                          "Plugins" / "nptest.dll");
  // Without a mode the types follow the call alone (suspend and resume);
  // with one, disabling lets the library go and enabling must load it
  // again, which fails now.
  const struct Case {
    int enable, mode, enabled;
    bool held;
  } cases[] = {{0, 0, 0, true}, {1, 0, 1, true}, {0, 1, 0, false}, {1, 1, 0, false}};
  for (const Case& c : cases) {
    entry->SetEnabled(c.enable, c.mode);
    EXPECT_EQ(entry->IsEnabled(), c.enabled) << c.enable << " " << c.mode;
    EXPECT_EQ(entry->m_module != nullptr, c.held) << c.enable << " " << c.mode;
  }
  EXPECT_EQ(entry->ReadEnabledFlag(), 1) << "the stored flag is left";
}

TEST_F(PluginPageTest, AnAllowedSiteStartsBothInstancesAndLeavingEndsThem) {
  ASSERT_NO_FATAL_FAILURE(StartEnabled(kName));
  EXPECT_TRUE(std::filesystem::exists(marker_)) << "the list loads an enabled library";
  EXPECT_EQ(Count("NP_Initialize"), 0) << "its entry points wait for a page";
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("page.html"));
  // The page's streams, the posts' answers and the notified streams end in
  // whatever order the server answers them: wait for all of them.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("DestroyStream") >= 4 && Count("NewStream text/plain notify 7") >= 2 &&
           Count("StreamAsFile 4") >= 2;
  })) << ReadAll(log_) << ReadAll(requests_);
  ASSERT_EQ(Questions().size(), 1u) << "one question for the site";
  EXPECT_NE(Dev_Utf16ToUtf8(Questions()[0].text).find(kName), std::string::npos);
  EXPECT_EQ(Count("NP_Initialize"), 1);
  EXPECT_EQ(Count("New application/x-larkspan-test mode 1"), 2);
  EXPECT_EQ(Count("NewStream application/x-larkspan-test"), 2);
  EXPECT_EQ(Count("StreamAsFile 10"), 2) << ReadAll(log_);
  // Each asks for more; the answer comes back as a stream of its own.
  EXPECT_EQ(Count("GetURLNotify 0 PostURLNotify 0"), 2);
  EXPECT_EQ(Count("NewStream text/plain notify 7"), 2);
  EXPECT_EQ(Count("StreamAsFile 4"), 2);
  EXPECT_NE(ReadAll(requests_).find("GET /extra.txt"), std::string::npos);
  // Each window fills its box (120 x 60 at the view's text scale), painted
  // in its colour, and its rect says where.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("Paint") >= 2 && Idle(); })) << ReadAll(log_);
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->instances.size(), 2u);
  RECT view = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &view);
  const COLORREF expected[] = {RGB(0xff, 0, 0), RGB(0, 0, 0xff)};  // OBJECT, then EMBED
  for (size_t i = 0; i < 2; ++i) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Plg_GetInstanceRect(host->instances[i].get(), &x, &y, &w, &h)) << i;
    EXPECT_NEAR(w, 120 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
    EXPECT_NEAR(h, 60 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
    const COLORREF c = Drv_Pixel(view.left + x + w / 2, view.top + y + h / 2);
    EXPECT_LE(std::abs(GetRValue(c) - GetRValue(expected[i])) +
                  std::abs(GetGValue(c) - GetGValue(expected[i])) +
                  std::abs(GetBValue(c) - GetBValue(expected[i])),
              24)
        << i << " at " << x << "," << y << ": " << std::hex << c;
  }
  golden::ExpectScreenMatches("plugins/tests/golden", "plugin_windows_480x640");
  // The posts reach the server with the plug-in's header line and body.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    const std::string all = ReadAll(requests_);
    size_t n = 0;
    for (size_t at = all.find("POST /post x-test=1 body=abc\n"); at != std::string::npos;
         at = all.find("POST /post x-test=1 body=abc\n", at + 1))
      ++n;
    return n == 2;
  })) << ReadAll(requests_);
  // Enabled, the type's plug-in is the listed one.
  EXPECT_EQ(NavigatorTexts(),
            "3|Larkspan Test Plug-in|nptest.dll|Records its calls|1|application/x-larkspan-test|"
            "lkt|Test data (*.lkt)|Larkspan Test Plug-in|true|3|false||3|MNG plugin|video/x-mng");
  ASSERT_TRUE(Open("other.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("NP_Shutdown") == 1; })) << ReadAll(log_);
  EXPECT_EQ(Count("Destroy\n"), 2);
  EXPECT_EQ(Count("NP_Shutdown"), 1);

  // A page script calls the plug-in's method: the number arrives as its
  // text and the answer comes back as a string.
  ASSERT_TRUE(Open("echo.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Count("New application/x-larkspan-test") == 3 && Idle();
  })) << ReadAll(log_);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() != "Echo"; })) << ReadAll(log_);
  EXPECT_EQ(Title(), "echo 42");
  EXPECT_EQ(Count("echo 42"), 1);
  EXPECT_EQ(Count("GetValue scripting"), 1);
}

// navigator.plugins.refresh(reload), through the registry access the
// script object calls: with reload the page of the instances loads again
// and its objects start anew; without, nothing happens.
TEST_F(PluginPageTest, RefreshWithReloadLoadsThePagesOfTheInstancesAgain) {
  ASSERT_NO_FATAL_FAILURE(ShowAllowedPage());
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->access.Plg_Rescan, nullptr);
  auto page_loads = [&] {
    const std::string all = ReadAll(requests_);
    int n = 0;
    for (size_t at = all.find("GET /page.html"); at != std::string::npos;
         at = all.find("GET /page.html", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(page_loads(), 1);
  host->access.Plg_Rescan(host->access.registry, 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(page_loads(), 1) << "no reload asked";
  EXPECT_EQ(Count("New application/x-larkspan-test"), 2);
  // A refresh reloads; it does not read the stored switches again (the
  // stored one changes only what the next start does).
  EntryNamed(kName)->WriteEnabledFlag(0);
  host->access.Plg_Rescan(host->access.registry, 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return page_loads() == 2 && Count("New application/x-larkspan-test") == 4 && Idle();
  })) << ReadAll(log_)
      << ReadAll(requests_);
  EXPECT_EQ(Count("Destroy\n"), 2) << "the first instances ended";
  EXPECT_EQ(EntryNamed(kName)->IsEnabled(), 1);
}

TEST_F(PluginPageTest, NoLeavesTheObjectsContent) {
  ASSERT_NO_FATAL_FAILURE(StartEnabled(kName));
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDNO});
  ASSERT_TRUE(Open("page.html"));
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(log_)) << "a refused site runs nothing of the library";
  // The OBJECT's content stands where its plug-in would have been (on the
  // line of the EMBED's empty box, at its foot).
  EXPECT_TRUE(shelltest::RunUntil([&] { return DarkPixels(130) > 0 && Idle(); }));
}

// The view's plug-ins switched off, then the restyle that asks for the
// page's objects again: both instances end (the library shuts down) and the
// OBJECT shows its content where the plug-in stood.
TEST_F(PluginPageTest, SwitchingPlugInsOffEndsTheInstancesAndShowsTheContent) {
  ShowAllowedPage();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Count("Destroy\n"), 0);
  EXPECT_EQ(DarkPixels(80), 0) << "no text shows while the plug-in stands there";
  View()->display.flags_a |= VIEW_A_PLUGINS_OFF;
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, 0, HTML_RESTYLE_IMAGES), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("NP_Shutdown") == 1 && Idle(); }))
      << ReadAll(log_);
  EXPECT_EQ(Count("Destroy\n"), 2);
  EXPECT_TRUE(Top()->display.flags_a & VIEW_A_PLUGINS_OFF);
  ASSERT_TRUE(shelltest::RunUntil([&] { return DarkPixels(80) > 0; }))
      << "the OBJECT's content does not show with plug-ins off";
  // Nothing starts again while they stay off.
  ASSERT_EQ(Doc_LayoutRestyle(&Html_StateOfFrame(Top())->binding, 0, HTML_RESTYLE_IMAGES), 0);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Count("New application/x-larkspan-test"), 2);
  EXPECT_EQ(Count("NP_Initialize"), 1);
}

// The Helper page of the options as the user works it: the plug-in's row
// ticked or unticked, then OK.
void SetInHelperPage(CMainFrame* frame, bool on) {
  bool ran = false;
  Drv_Call([&] {
    auto* sheet = dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr) << "the sheet is up";
    ran = true;
    sheet->SetActivePage(3);
    CPluginListCtrl& list = sheet->m_helper->m_plugins;
    int row = -1;
    for (int i = 0; i < list.GetItemCount(); ++i)
      if (Dev_Utf16ToUtf8(list.GetItemText(i, 0).Str()) == kName) row = i;
    ASSERT_GE(row, 0) << "the test plug-in is listed";
    EXPECT_EQ(Dev_Utf16ToUtf8(list.GetItemText(row, 3).Str()), "application/x-larkspan-test");
    if (bool(list.GetCheck(row)) != on) list.Toggle(row);
    Drv_Key(VK_F1);  // OK
  });
  frame->SendMessage(WM_COMMAND, ID_BROWSER_SETTING, 0);
  Drv_RunUntilIdle();
  EXPECT_TRUE(ran);
}

TEST_F(PluginPageTest, TheHelperPageEnablesForTheNextStartAndDisablesAtOnce) {
  Start();
  ASSERT_NE(Entry(), nullptr);
  EXPECT_EQ(Entry()->ReadEnabledFlag(), 0) << "recorded disabled at the first start";
  size_t before = Drv_Prompts().size();
  SetInHelperPage(frame_, true);
  ASSERT_EQ(Drv_Prompts().size(), before + 1);
  EXPECT_EQ(Drv_Prompts().back().text, u"You must restart the browser for the settings to take effect.");
  EXPECT_EQ(Entry()->ReadEnabledFlag(), 1);

  Restart();
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("page.html"));
  EXPECT_EQ(Questions().size(), 1u) << "its page asks for its site";
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("DestroyStream") >= 4 && Idle(); }))
      << ReadAll(log_);
  EXPECT_EQ(Count("NP_Shutdown"), 0);

  before = Drv_Prompts().size();
  SetInHelperPage(frame_, false);
  EXPECT_EQ(Count("NP_Shutdown"), 1) << "its library is let go at once";
  EXPECT_EQ(Count("Destroy\n"), 2);
  EXPECT_EQ(Drv_Prompts().size(), before) << "no restart for a plug-in switched off";
  EXPECT_EQ(Entry()->ReadEnabledFlag(), 0);
  EXPECT_FALSE(Entry()->IsEnabled());
}

// A tap on a button runs its onclick, which calls the plug-in's method;
// activating the plug-in object gives its window the keyboard focus.
TEST_F(PluginPageTest, AButtonTapCallsThePlugInAndActivationFocusesItsWindow) {
  ASSERT_NO_FATAL_FAILURE(StartEnabled(kName));
  GetEngine()->pages.flags |= PAGE_SERVICES_PLUGIN_FOCUS;
  ASSERT_TRUE(StartSite());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("button.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("Paint") >= 1 && Idle(); })) << ReadAll(log_);
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->instances.size(), 1u);
  auto* window = static_cast<CPluginHostWnd*>(host->instances[0]->port_window);
  ASSERT_TRUE(window && window->window);

  // The button, tapped with the pen: its onclick calls the plug-in.
  HWND button = nullptr;
  if (FormStore* store = Form_PageStore(&Top()->page))
    for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
         f = Coll_TreeLinks(store->tree, f)->next)
      for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f))
        if (Form_Control(store, c)->native != 0)
          button = Port_NativeControlWindow(reinterpret_cast<void*>(Form_Control(store, c)->native));
  ASSERT_NE(button, nullptr);
  RECT r = {};
  GetWindowRect(button, &r);
  Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() != "Button"; })) << ReadAll(log_);
  EXPECT_EQ(Title(), "echo 42");
  EXPECT_EQ(Count("echo 42"), 1);
  // A BUTTON element is drawn in the page (an inline-block of its own);
  // a tap on it finds it and runs its onclick.
  PageObject* page = &Top()->page;
  CellRef drawn = 0;
  for (int32_t n = 0; CellRef record = Page_ElementRecordAt(page, n); ++n)
    if ((Page_ElementAt(page, record)->flags & PEL_PRESSABLE) && Page_ElementAt(page, record)->box)
      drawn = record;
  ASSERT_NE(drawn, 0u);
  Rect shown = {};
  ASSERT_EQ(Page_GetElementRect(Top(), Page_ElementAt(page, drawn)->box, &shown), 1);
  RECT view = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &view);
  Drv_Tap(view.left + shown.x + shown.width / 2, view.top + shown.y + shown.height / 2);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() != "echo 42"; })) << ReadAll(log_);
  EXPECT_EQ(Title(), "button 7");

  // The object's element record is a focusable plug-in; activating it moves
  // the keyboard focus from the button to the plug-in's window.
  CellRef plugin = 0;
  for (int32_t n = 0; CellRef record = Page_ElementRecordAt(page, n); ++n)
    if (Page_ElementAt(page, record)->flags & PEL_PLUGIN) plugin = record;
  ASSERT_NE(plugin, 0u) << "the TABBABLE object is a focusable plug-in";
  SetFocus(button);
  ASSERT_NE(GetFocus(), window->window);
  Page_ActivateElement(&Top()->viewport.tree, Page_ElementAt(page, plugin)->box, nullptr);
  EXPECT_EQ(GetFocus(), window->window);
  EXPECT_EQ(Count("echo 42"), 1) << "activation is no click on the object";

  // The pen on the plug-in's window reaches the plug-in, and its object
  // takes the page's focus from the button.
  Page_SetFocus(Top()->view, Top(), intptr_t(drawn), 0, 0, 0);
  RECT w = {};
  GetWindowRect(window->window, &w);
  Drv_Tap((w.left + w.right) / 2, (w.top + w.bottom) / 2);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Count("PenDown") == 1; })) << ReadAll(log_);
  FocusInfo focus;
  Page_GetFocusInfo(Top()->view, &focus, 0, 0, 0);
  EXPECT_EQ(focus.current, int32_t(plugin));
}

// The descriptor of a built-in plug-in of one type, without functions;
// its type description is its name.
PluginDescriptor BuiltIn(const char* name, const char* description, const char* type,
                         const char* suffix) {
  PluginDescriptor d{};
  d.size = sizeof d;
  d.name = Str_BufFromCStr(name);
  d.description = Str_BufFromCStr(description);
  d.mime_types = Str_BufFromCStr(type);
  d.suffixes = Str_BufFromCStr(suffix);
  d.type_descriptions = Str_BufFromCStr(name);
  d.funcs.size = sizeof d.funcs;
  return d;
}

// A 40x20 embed of the type and source.
std::string Embed(const std::string& type, const std::string& src) {
  return "<embed type=\"" + type + "\" src=\"" + src + "\" width=40 height=20>";
}

// What a plug-in that reads through shared job references was given.
struct SharedReads {
  std::string bytes;
  int writes = 0;
  bool offsets_follow = true;
  bool had_handle = false;
  bool lent_data = false;  // the stream-data service gave bytes or a length
  int destroyed = -1;      // the reason, once
};
SharedReads g_shared;

// A plug-in whose streams read through shared job references: a job gives
// back what the plug-in took, so the bytes must still arrive whole and in
// order, a few at a time.
TEST_F(PluginPageTest, AStreamReadThroughASharedJobReferenceArrivesWhole) {
  Start();
  ASSERT_TRUE(StartSite());
  std::string data;
  for (int i = 0; i < 3000; ++i) data += char('a' + i % 26);
  files_.Write("shared.bin", data);
  files_.Write("shared.html",
               "<html><body>" + Embed("application/x-shared-test", "shared.bin") + "</body></html>");
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  g_shared = SharedReads{};
  PluginDescriptor d = BuiltIn("Shared", "shared job", "application/x-shared-test", "shr");
  d.flags = 1;  // streams through shared job references
  d.funcs.newp = [](NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) {
    return NPError(NPERR_NO_ERROR);
  };
  d.funcs.destroy = [](NPP, NPSavedData**) { return NPError(NPERR_NO_ERROR); };
  // The job reference is taken once NPP_NewStream has answered.
  d.funcs.newstream = [](NPP, NPMIMEType, NPStream*, uint8_t, uint16_t* type) {
    *type = NP_NORMAL;
    return NPError(NPERR_NO_ERROR);
  };
  d.funcs.writeready = [](NPP, NPStream*) { return int32_t(700); };
  d.funcs.write = [](NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    if (offset != int32_t(g_shared.bytes.size())) g_shared.offsets_follow = false;
    if (Plg_GetStreamLoadHandle(npp, stream) != nullptr) g_shared.had_handle = true;
    // Even before the job has given anything back, the stream has no load
    // buffer to lend.
    using LockFn = const void* (*)(NPP, NPStream*, int32_t*);
    using UnlockFn = void (*)(NPP, NPStream*);
    const intptr_t* services = Plg_ServicesTable();
    int32_t length = -1;
    if (reinterpret_cast<LockFn>(services[PLUGIN_SERVICE_LOCK_STREAM])(npp, stream, &length) ||
        length != 0)
      g_shared.lent_data = true;
    reinterpret_cast<UnlockFn>(services[PLUGIN_SERVICE_UNLOCK_STREAM])(npp, stream);
    g_shared.bytes.append(static_cast<const char*>(buffer), size_t(len));
    ++g_shared.writes;
    return len;
  };
  d.funcs.destroystream = [](NPP, NPStream*, NPReason reason) {
    g_shared.destroyed = reason;
    return NPError(NPERR_NO_ERROR);
  };
  ASSERT_EQ(Plg_RegisterPlugin(host, &d), 1);
  ASSERT_TRUE(Open("shared.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return g_shared.destroyed >= 0 && Idle(); }));
  EXPECT_EQ(g_shared.destroyed, NPRES_DONE);
  EXPECT_EQ(g_shared.bytes, data);
  EXPECT_TRUE(g_shared.offsets_follow);
  EXPECT_GE(g_shared.writes, 5) << "at most what the plug-in says it takes each time";
  EXPECT_FALSE(g_shared.had_handle) << "the stream reads through the job, not a handle";
  EXPECT_FALSE(g_shared.lent_data) << "no stream data through the services table";
}

// What a plug-in shown both in a page and in the page of an OBJECT's frame
// was given.
struct FramedReads {
  int instances = 0;
  std::vector<std::string> streams;  // the URL of each NPP_NewStream
  std::vector<std::string> types;    // and the type it named
  int destroyed = 0;
  int bytes = 0;  // written to the plug-in
  bool destroy_in_write = false;  // the plug-in ends its stream at its first write
};
FramedReads g_framed;

// Registers a built-in plug-in of "application/x-framed-test" that notes
// its instances and the URLs of its streams in g_framed.
bool RegisterFramed() {
  PluginHost* host = Plg_HostOf(GetEngine());
  if (host == nullptr) return false;
  g_framed = FramedReads{};
  PluginDescriptor d = BuiltIn("Framed", "framed", "application/x-framed-test", "frm");
  d.funcs.newp = [](NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) {
    ++g_framed.instances;
    return NPError(NPERR_NO_ERROR);
  };
  d.funcs.destroy = [](NPP, NPSavedData**) { return NPError(NPERR_NO_ERROR); };
  d.funcs.newstream = [](NPP, NPMIMEType mime, NPStream* stream, uint8_t, uint16_t* type) {
    g_framed.streams.push_back(stream->url ? stream->url : "");
    g_framed.types.push_back(mime ? mime : "");
    *type = NP_NORMAL;
    return NPError(NPERR_NO_ERROR);
  };
  d.funcs.writeready = [](NPP, NPStream*) { return int32_t(1024); };
  d.funcs.write = [](NPP npp, NPStream* stream, int32_t, int32_t len, void*) {
    g_framed.bytes += len;
    if (g_framed.destroy_in_write) Plg_BrowserFuncs()->destroystream(npp, stream, NPRES_USER_BREAK);
    return len;
  };
  d.funcs.destroystream = [](NPP, NPStream*, NPReason) {
    ++g_framed.destroyed;
    return NPError(NPERR_NO_ERROR);
  };
  return Plg_RegisterPlugin(host, &d) == 1;
}

// A document shown in an OBJECT's own frame starts no embedded data: its
// plug-in runs without a stream, while the same embed in the page gets one.
TEST_F(PluginPageTest, AnObjectsFrameLoadsNoEmbeddedData) {
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write("top.bin", "top");
  files_.Write("inner.bin", "inner");
  files_.Write("inner.html",
               "<html><body>" + Embed("application/x-framed-test", "inner.bin") + "</body></html>");
  files_.Write("framed.html", "<html><body>" + Embed("application/x-framed-test", "top.bin") +
                                  "<object type=\"text/html\" data=\"inner.html\" width=200 "
                                  "height=100></object></body></html>");
  ASSERT_TRUE(RegisterFramed());
  ASSERT_TRUE(Open("framed.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return g_framed.instances == 2 && g_framed.destroyed >= 1 && Idle();
  })) << g_framed.instances << " " << ReadAll(requests_);
  ASSERT_EQ(g_framed.streams.size(), 1u);
  EXPECT_NE(g_framed.streams[0].find("/top.bin"), std::string::npos) << g_framed.streams[0];
  EXPECT_EQ(ReadAll(requests_).find("GET /inner.bin"), std::string::npos) << ReadAll(requests_);
}

// An object's data keeps the view busy until its load ends, as the page's
// images do: the view does not report itself done while the plug-in's data
// still comes, and is done once it has come.
TEST_F(PluginPageTest, AnObjectsDataKeepsTheViewBusyUntilItHasCome) {
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write("held.bin", std::string(5000, 'h'));
  files_.Write("held.html",
               "<html><body>" + Embed("application/x-framed-test", "held.bin") + "</body></html>");
  ASSERT_TRUE(RegisterFramed());
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("held.html")).c_str())), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return g_framed.bytes == 4096; }))
      << ReadAll(requests_) << g_framed.instances << " " << g_framed.streams.size() << " "
      << g_framed.bytes;
  Drv_RunUntilIdle();
  EXPECT_EQ(g_framed.bytes, 4096);
  EXPECT_GT(View()->pending_loads, 0) << "the data still comes";
  EXPECT_FALSE(Idle());
  files_.Write("release", "");
  ASSERT_TRUE(shelltest::RunUntil([&] { return g_framed.destroyed == 1 && Idle(); }))
      << View()->pending_loads;
  EXPECT_EQ(g_framed.bytes, 5000);
  EXPECT_EQ(View()->pending_loads, 0);
}

// A plug-in shown as the page itself that ends its stream stops the
// page's own load: the view is done although the server would send more.
TEST_F(PluginPageTest, APlugInPageWhosePlugInEndsItsStreamStopsLoading) {
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write("held.bin", std::string(5000, 'h'));
  ASSERT_TRUE(RegisterFramed());
  g_framed.destroy_in_write = true;
  PluginHost* host = Plg_HostOf(GetEngine());
  const int32_t id =
      Mime_RegisterType(&GetEngine()->content_types, "application/x-framed-test", nullptr, -1, 0, 1);
  ASSERT_GE(id, 0);
  ASSERT_EQ(Plg_SetTypeFlags(host, id, 1, 1), 1) << "documents of the type show the plug-in";
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("held.bin")).c_str())), 1);
  const bool idle = shelltest::RunUntil([&] { return g_framed.bytes > 0 && Idle(); });
  files_.Write("release", "");  // the server may end its answer now
  ASSERT_TRUE(idle) << g_framed.instances << " " << g_framed.bytes << " "
                    << View()->pending_loads;
  EXPECT_EQ(g_framed.instances, 1);
  EXPECT_EQ(g_framed.destroyed, 0) << "no NPP_DestroyStream after NPN_DestroyStream";
  EXPECT_LT(g_framed.bytes, 5000);
}

// An embed's source is read as the page's own links are: in the page's
// charset (the same request as an IMG of that name), and one that names
// the page itself in another form (scheme and query letters) loads nothing.
TEST_F(PluginPageTest, AnEmbedsSourceIsResolvedAsThePagesLinksAre) {
  Start();
  ASSERT_TRUE(StartSite());
  std::string own = Url("self.html?v=A");
  own.replace(0, 4, "HTTP");
  files_.Write("self.html", "<html><head><meta charset=windows-1252></head><body>" +
                                Embed("application/x-framed-test", own) +
                                Embed("application/x-framed-test", "caf\xe9.bin?e") +
                                "<img src=\"caf\xe9.png?i\" width=10 height=10></body></html>");
  ASSERT_TRUE(RegisterFramed());
  ASSERT_TRUE(Open("self.html?v=a"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return g_framed.instances == 2 && g_framed.destroyed >= 1 && Idle();
  })) << g_framed.instances << " " << ReadAll(requests_);
  const std::string log = ReadAll(requests_);
  int pages = 0;
  for (size_t at = log.find("GET /self.html"); at != std::string::npos;
       at = log.find("GET /self.html", at + 1))
    ++pages;
  EXPECT_EQ(pages, 1) << "the page is not loaded into itself\n" << log;
  EXPECT_EQ(g_framed.streams.size(), 1u) << log;
  std::string stream;
  for (const std::string& url : g_framed.streams)
    if (url.find(".bin?e") != std::string::npos) stream = url;
  // The name as the IMG's request wrote it.
  const size_t png = log.find(".png?i");
  ASSERT_NE(png, std::string::npos) << log;
  const size_t image = log.rfind("GET /", png);
  const std::string name = log.substr(image + 4, png - image - 4);
  EXPECT_NE(stream.find(name + ".bin"), std::string::npos) << stream << " " << name;
}

// A library that cannot be loaded is reported in a box of the main frame
// (the shell's own message box), not in one of no owner.
std::vector<std::u16string> g_boxes;
TEST_F(PluginPageTest, TheLoadErrorBoxBelongsToTheMainFrame) {
  Start();
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->env.report_load_error, nullptr);
  g_boxes.clear();
  ShellDialogHost recording = {};
  recording.message_box = [](const char16_t* text, const char16_t* caption, uint32_t style) {
    g_boxes.push_back(std::u16string(caption) + u": " + text);
    EXPECT_EQ(style, uint32_t(MB_ICONSTOP));
    return int(IDOK);
  };
  Shell_SetDialogHost(&recording);
  host->env.report_load_error(host->env.context);
  Shell_SetDialogHost(nullptr);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], u"Browser Error: Error occurred loading plug-in.");
}

// A DRM agent that unwraps every body to "application/x-framed-test".
struct UnwrappingAgent {
  DrmAgent base;
  int32_t inner = -1;
  int asked = 0;
};
UnwrappingAgent g_unwrap;

// Data in a DRM wrapper reaches the plug-in under the type it wraps, once
// the agent has read the whole body.
TEST_F(PluginPageTest, WrappedDataIsStreamedUnderTheTypeItWraps) {
  Start();
  ASSERT_TRUE(StartSite());
  files_.Write("wrapped.dm", "inner bytes");
  files_.Write("drm.html",
               "<html><body>" + Embed("application/x-framed-test", "wrapped.dm") + "</body></html>");
  ASSERT_TRUE(RegisterFramed());
  EngineInstance* engine = GetEngine();
  MimeRegistry* mimes = engine->loader_context.mime_registry;
  ASSERT_NE(mimes, nullptr);
  // The server names ".dm" files with this wrapper type.
  ASSERT_GT(Mime_RegisterType(mimes, "application/vnd.test.drm", nullptr, -1, MIME_CLASS_DRM, 0),
            0);
  g_unwrap = UnwrappingAgent{};
  // The type it wraps: one the registry knows, so that the load can name it.
  g_unwrap.inner = Mime_RegisterType(mimes, "application/x-framed-test", nullptr, -1, 0, 0);
  ASSERT_GT(g_unwrap.inner, 0);
  g_unwrap.base.get_info = [](DrmAgent*, LoadHandle, intptr_t, DrmInfo* out) {
    ++g_unwrap.asked;
    out->inner_type = g_unwrap.inner;
    return int32_t(LOAD_OK);
  };
  g_unwrap.base.check_rights = [](DrmAgent*, LoadHandle) { return 1; };
  engine->loader_context.drm_agent = &g_unwrap.base;
  const bool done = Open("drm.html") && shelltest::RunUntil([&] {
    return g_framed.destroyed >= 1 && Idle();
  });
  engine->loader_context.drm_agent = nullptr;
  ASSERT_TRUE(done) << g_framed.streams.size();
  ASSERT_EQ(g_framed.types.size(), 1u);
  EXPECT_EQ(g_framed.types[0], "application/x-framed-test");
  EXPECT_GE(g_unwrap.asked, 1);
}

// The engine's class-id switch reaches the host's registry: an object of
// a switched-off class id finds no plug-in until it is switched on again.
TEST_F(PluginPageTest, TheClassIdOptionSwitchesAPlugInsClassId) {
  Start();
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  EXPECT_NE(Plg_GetLoader(), nullptr) << "the shell's loading callbacks are in";
  PluginDescriptor d = BuiltIn("Class", "class id", "application/x-class-test", "cls");
  d.class_ids = Str_BufFromCStr("clsid:12AB");
  ASSERT_EQ(Plg_RegisterPlugin(host, &d), 1);
  const struct {
    const char* class_id;
    uint32_t flags;
    int answer;
    bool found;
  } kCases[] = {
      {"CLSID:12ab", 1, 1, false},  // bit value 1 switches it off, in any case of letters
      {"clsid:12AB", 2, 1, true},   // other bits leave it on
      {"clsid:12AC", 1, 0, true},   // no plug-in has the id: nothing changes
      {"", 1, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.class_id);
    EXPECT_EQ(Eng_SetPluginTypeOption(GetEngine(), c.class_id, int32_t(std::strlen(c.class_id)),
                                      c.flags),
              c.answer);
    PluginTypeEntry* entry = nullptr;
    EXPECT_EQ(Plg_FindPlugin(host, nullptr, 0, "clsid:12ab", 10, nullptr, 0, &entry) != nullptr,
              c.found);
  }
  EXPECT_EQ(Eng_SetPluginTypeOption(nullptr, "clsid:12ab", 10, 0), 0);
  ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
  started_ = false;
  EXPECT_EQ(Plg_GetLoader(), nullptr) << "the last shell host took its callbacks back";
  app_.reset();
  Shell_PrepareProgram();
  app_ = std::make_unique<CBrowserApp>();
  Start();
  EXPECT_NE(Plg_GetLoader(), nullptr);
}

}  // namespace
