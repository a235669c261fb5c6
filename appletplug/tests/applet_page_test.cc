// The applet plug-in in the whole program on the headless screen, installed
// as "\Program Files\Larkspan33\appletplug.dll" and enabled: a loopback page
// with an APPLET asks whether the site may run it; No runs nothing of it and
// shows the APPLET's content;
// Yes without a VM shows the grey area that says the VM did not
// start; with the test VM installed as "cdc\bin\cvm.exe" its status line
// shows, it gets the page's applet, and its request opens a page.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "plugins/tests/page_fixture.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

constexpr char kName[] = "ORVANE appletplug";

// Serves the folder and logs each request's path.
constexpr const char* kServer = R"(
import http.server, os, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write("GET " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0])
        try:
            with open(os.path.join(sys.argv[1], name), "rb") as f:
                body = f.read()
        except OSError:
            body = b"gone"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])), Handler).serve_forever()
)";

constexpr const char* kPage = R"html(<html><head><title>Applet</title></head>
<body style="margin: 8px; background: #ffffff">
<applet code=Hello.class codebase="classes/" width=50% height=60>
<param name=greeting value="hi there"><param name=vmopen value="next.html">
<b>No Java here</b></applet>
<p id=j>x</p>
<script>document.title = "java " + navigator.javaEnabled();</script>
</body></html>
)html";

using plugintest::ReadAll;

class AppletPage : public plugintest::PluginPage {
 protected:
  void SetUp() override {
    width_ = screen_width_;
    height_ = screen_height_;
    PageProgram::SetUp();
    const std::filesystem::path folder =
        std::filesystem::path(root_) / "files" / "Program Files" / "Larkspan33";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(APPLETPLUG_LIBRARY, folder / "appletplug.dll");
    vm_log_ = root_ + "/vm.log";
    setenv("APPLET_TEST_VM_LOG", vm_log_.c_str(), 1);
  }
  void TearDown() override {
    StopVm();
    plugintest::PluginPage::TearDown();
    unsetenv("APPLET_TEST_VM_LOG");
    unsetenv("APPLET_TEST_VM_MODE");
  }
  // Sets the stop event the test VM watches and waits for it to end.
  void StopVm() {
    DevHandle stop = CreateEventW(1, 0, u"TESTVM_STOP");
    SetEvent(stop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadAll(vm_log_).find("line=[") != std::string::npos &&
           ReadAll(vm_log_).find("vm ends") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    CloseHandle(stop);
  }
  void InstallVm() {
    setenv("APPLET_TEST_VM_MODE", "ready", 1);
    ASSERT_EQ(Dev_InstallProgram(APPLET_TEST_VM, u"\\Program Files\\Larkspan33\\cdc\\bin\\cvm.exe"),
              1);
  }
  CPluginEntry* Entry() { return EntryNamed(kName); }
  // The plug-in enabled, the program started again and the site served.
  void StartEnabled() {
    ASSERT_NO_FATAL_FAILURE(PluginPage::StartEnabled(kName));
    ASSERT_TRUE(files_.ok());
    files_.Write("page.html", kPage);
    files_.Write("next.html", "<html><head><title>Next</title></head><body>next</body></html>");
    files_.Write("other.html", "<html><body>elsewhere</body></html>");
    requests_ = files_.folder() + "/requests.log";
    ASSERT_TRUE(Serve(kServer, {files_.folder(), requests_, "{port}"}));
  }
  // The applet's window: the one "PluginClass" window on the screen.
  HWND AppletWindow() {
    PluginHost* host = Plg_HostOf(GetEngine());
    if (!host || host->instances.empty()) return nullptr;
    const auto* instance = host->instances[0].get();
    HWND parent = static_cast<HWND>(instance->window.window);
    return parent ? GetWindow(parent, GW_CHILD) : nullptr;
  }

  std::string vm_log_, requests_;
  int32_t screen_width_ = 240, screen_height_ = 320;
};

using AppletPageTest = AppletPage;

TEST_F(AppletPageTest, NoShowsTheAppletsContent) {
  StartEnabled();
  ASSERT_FALSE(HasFailure());
  Drv_AnswerPrompts({IDNO});
  ASSERT_TRUE(Open("page.html"));

  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() != "Applet"; }));
  EXPECT_EQ(Title(), "java true") << "the Java plug-in is there and enabled";
  ASSERT_EQ(Questions().size(), 1u) << "the site question comes first";
  EXPECT_NE(Dev_Utf16ToUtf8(Questions()[0].text).find(kName), std::string::npos);
  // Nothing of the library runs for a refused site, and the APPLET's
  // content stands where its area would have been.
  EXPECT_EQ(AppletWindow(), nullptr);
  EXPECT_TRUE(ReadAll(vm_log_).empty());
  ASSERT_TRUE(shelltest::RunUntil([&] { return DarkPixels(30) > 0 && Idle(); }))
      << "the APPLET's content shows";
  golden::ExpectScreenMatches("appletplug/tests/golden", "applet_refused_240x320");
}

TEST_F(AppletPageTest, YesWithoutAVmShowsTheAreaThatSaysSo) {
  StartEnabled();
  ASSERT_FALSE(HasFailure());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("page.html"));
  ASSERT_EQ(Questions().size(), 1u);
  ASSERT_TRUE(shelltest::RunUntil([&] { return AppletWindow() != nullptr && Idle(); }));
  HWND applet = AppletWindow();
  RECT box = {};
  GetWindowRect(applet, &box);
  // The APPLET's box as the page lays it out: 60 pixels at the view's
  // text scale high, half the line wide.
  EXPECT_NEAR(box.bottom - box.top, 60 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
  EXPECT_NEAR(box.right - box.left, 103, 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  // Grey, with the white texts over their shadows.
  const COLORREF grey = Drv_Pixel(box.right - 3, box.bottom - 3);
  EXPECT_LE(std::abs(GetRValue(grey) - 0x80) + std::abs(GetGValue(grey) - 0x80) +
                std::abs(GetBValue(grey) - 0x80),
            24)
      << std::hex << grey;
  golden::ExpectScreenMatches("appletplug/tests/golden", "applet_no_vm_240x320");
  EXPECT_EQ(DarkPixels(8), 0) << "the content shows above the area";
}

TEST_F(AppletPageTest, TheTestVmRunsTheAppletAndOpensItsPage) {
  InstallVm();
  StartEnabled();
  ASSERT_FALSE(HasFailure());
  Drv_AnswerPrompts({IDYES});
  ASSERT_TRUE(Open("page.html"));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return ReadAll(vm_log_).find("start id=") != std::string::npos;
  })) << ReadAll(vm_log_);
  const std::string log = ReadAll(vm_log_);
  EXPECT_NE(log.find(" code=Hello.class codebase=classes/ url=" + Url("page.html") +
                     " table=44 params=code=Hello.class|codebase=classes/|width=50%|height=60|"
                     "PARAM=|greeting=hi there|vmopen=next.html"),
            std::string::npos)
      << log;
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return ReadAll(vm_log_).find("sent 1002 delivered") != std::string::npos;
  })) << ReadAll(vm_log_);
  // The VM's 1001 opens its page in the applet's frame.
  ASSERT_TRUE(shelltest::RunUntil([&] { return Title() == "Next"; })) << ReadAll(vm_log_);
  EXPECT_NE(ReadAll(requests_).find("GET /next.html"), std::string::npos);
  // Leaving the page ended the applet in the VM.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return ReadAll(vm_log_).find("destroy id=") != std::string::npos;
  })) << ReadAll(vm_log_);
}

// The same APPLET on the 480x640 screen, whose view scales the page's
// lengths (text scale 160 %): the area fills the box the line keeps for it,
// which is the box an IMG of the same declared size gets, and the next
// block starts below it as it would below that image.
constexpr const char* kMeasure = R"html(<script>
function measure() {
  var box = document.getElementById("box"), next = document.getElementById("j");
  document.title = box.offsetWidth + " " + box.offsetHeight + " " + next.offsetTop;
}
</script>)html";

std::string MeasuredPage(const std::string& content) {
  return std::string("<html><head><title>Measuring</title>") + kMeasure +
         "</head>\n<body style=\"margin: 8px; background: #ffffff\" onload=\"measure()\">\n" +
         content + "\n<p id=j>x</p>\n</body></html>\n";
}

class AppletPageLarge : public AppletPage {
 protected:
  AppletPageLarge() {
    screen_width_ = 480;
    screen_height_ = 640;
  }
  // The measured box size and next block's top, once the page's load ran.
  struct Measured {
    int width = -1, height = -1, next_top = -1;
  };
  bool Measure(Measured* m) {
    if (!shelltest::RunUntil([&] { return Title() != "Measuring" && Idle(); })) return false;
    return std::sscanf(Title().c_str(), "%d %d %d", &m->width, &m->height, &m->next_top) == 3;
  }
  // The APPLET page opened and measured, its area's window on the screen.
  void OpenApplet(const std::string& name, Measured* m, RECT* area) {
    files_.Write(name, MeasuredPage(R"(<applet id=box code=Hello.class codebase="classes/" )"
                                    R"(width=50% height=60><b>No Java here</b></applet>)"));
    ASSERT_TRUE(Open(name));
    ASSERT_TRUE(shelltest::RunUntil([&] { return AppletWindow() != nullptr && Idle(); }));
    ASSERT_TRUE(Measure(m)) << Title();
    GetWindowRect(AppletWindow(), area);
  }
  bool NoSidewaysScroll() {
    const Viewport* view = Frm_GetViewport(Top());
    return view->document_width <= view->layout_width;
  }
  bool Grey(int32_t x, int32_t y) {
    const COLORREF c = Drv_Pixel(x, y);
    return std::abs(GetRValue(c) - 0x80) + std::abs(GetGValue(c) - 0x80) +
               std::abs(GetBValue(c) - 0x80) <=
           24;
  }
};

TEST_F(AppletPageLarge, TheAreaFillsTheBoxAnImageOfItsSizeWouldTake) {
  StartEnabled();
  ASSERT_FALSE(HasFailure());
  files_.Write("image.html", MeasuredPage(R"(<img id=box width=50% height=60>)"));
  ASSERT_TRUE(Open("image.html"));
  Measured image;
  ASSERT_TRUE(Measure(&image)) << Title();
  ASSERT_GT(Top()->display.text_scale, VIEW_SCALE_ONE) << "the large screen scales the page";
  EXPECT_NEAR(image.height, 60 * Top()->display.text_scale / VIEW_SCALE_ONE, 1);
  ASSERT_TRUE(NoSidewaysScroll());

  Drv_AnswerPrompts({IDYES});
  Measured applet;
  RECT area = {};
  ASSERT_NO_FATAL_FAILURE(OpenApplet("applet.html", &applet, &area));
  ASSERT_EQ(Questions().size(), 1u);
  // The line keeps the image's box for the APPLET, and its area is that box.
  EXPECT_EQ(applet.width, image.width);
  EXPECT_EQ(applet.height, image.height);
  EXPECT_EQ(applet.next_top, image.next_top) << "the next block starts below the box";
  EXPECT_EQ(area.right - area.left, image.width);
  EXPECT_EQ(area.bottom - area.top, image.height);
  EXPECT_TRUE(NoSidewaysScroll());
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  // Grey down to the box's last row: no blank band under the area.
  EXPECT_TRUE(Grey(area.left + 2, area.bottom - 2));
  EXPECT_TRUE(Grey(area.right - 2, area.bottom - 2));

  // Again with the site's answer kept: the instance starts before the line
  // is laid out, at the size the element asks, and its area follows the box.
  Measured again;
  ASSERT_NO_FATAL_FAILURE(OpenApplet("again.html", &again, &area));
  EXPECT_EQ(Questions().size(), 1u) << "the answer is kept for the site";
  EXPECT_EQ(again.height, image.height);
  EXPECT_EQ(area.right - area.left, image.width);
  EXPECT_EQ(area.bottom - area.top, image.height);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_TRUE(Grey(area.left + 2, area.bottom - 2));
  EXPECT_TRUE(Grey(area.right - 2, area.bottom - 2));
}

}  // namespace
