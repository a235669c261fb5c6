// Auto-Cruise end to end, the whole program on the headless screen against
// a loopback site of the test's own: Start Auto-Cruise crawls the enabled
// entry under its progress dialog, saves each page as an MHT file below the
// save folder (python3's email package parses each) and writes the page
// store's index; with the server stopped, Offline Browsing shows the saved
// pages with their images, and the program's own view navigates as before
// the run. And the scheduled run across real processes: the device's run
// of what is due starts qz3Launcher, which starts Larkspan33 headless on
// the test's device root; a running browser makes the starts that fall
// due. Screens are compared with golden PNGs of
// shell/tests/golden (cruise_*_240x320.png; LARK_UPDATE_GOLDEN=1 rewrites
// them).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "device/files.h"
#include "device/notify.h"
#include "device/process.h"
#include "device/registry.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "engine/host_setup.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "launcher/launcher.h"
#include "offline/archive/page_collector.h"
#include "offline/cruise/cruise_manager.h"
#include "shell/browser_window.h"
#include "shell/command_line.h"
#include "shell/cruise_run.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/main_frame.h"
#include "shell/offline_switch.h"
#include "shell/program.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"

namespace {

// Serves the folder; every request's path goes to the log.
constexpr char kServer[] = R"(
import http.server, os, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// One line per saved page: its name, whether it is multipart, its parts.
constexpr char kParse[] = R"(
import email, os, sys
for root, dirs, names in sorted(os.walk(sys.argv[1])):
    for name in sorted(names):
        if not name.endswith('.mht'):
            continue
        message = email.message_from_bytes(open(os.path.join(root, name), 'rb').read())
        types = [p.get_content_type() for p in message.walk() if not p.is_multipart()]
        print(os.path.relpath(os.path.join(root, name), sys.argv[1]), message.is_multipart(),
              ' '.join(sorted(types)))
)";

constexpr char kStart[] =
    "<html><head><title>Cruise start</title></head><body style=\"margin:8px\">"
    "<p>Saved for the road</p><img src=\"tiles.gif\" width=\"64\" height=\"64\">"
    "<p><a href=\"next.html\">Next page</a></p></body></html>";
constexpr char kNext[] =
    "<html><head><title>Next</title></head><body><p>The page below</p>"
    "<a href=\"far.html\">Too far</a></body></html>";
constexpr char kFar[] = "<html><body>two links away</body></html>";

class Cruise : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void Serve() {
    Start();
    Listen();
    ASSERT_TRUE(files_.ok());
    files_.Write("index.html", kStart);
    files_.Write("next.html", kNext);
    files_.Write("far.html", kFar);
    const std::string gif = shelltest::PageBytes("map.gif");
    ASSERT_FALSE(gif.empty()) << "missing fixture image map.gif";
    files_.Write("tiles.gif", gif);
    const std::string script = files_.Write("server.py", kServer);
    ASSERT_TRUE(server_.Start(
        {"python3", script, files_.folder(), files_.folder() + "/requests.log", "{port}"}));
  }
  // Runs Start Auto-Cruise; the dialog is closed with OK once it says the
  // run is complete (or, when `answer` is set, that button is pressed at
  // once). Answers the dialog's last caption.
  std::u16string RunCruise(uint32_t answer = 0) {
    caption_.clear();
    looks_ = 0;
    look_ = [this, answer] {
      HWND w = GetActiveWindow();
      auto* dialog = dynamic_cast<CAutoCruiseProgressDialog*>(CWnd::FromHandlePermanent(w));
      char16_t text[64] = {};
      if (dialog != nullptr) GetWindowTextW(w, text, 64);
      const bool done =
          dialog != nullptr && (answer != 0 || std::u16string(text) == kCruiseCompleted);
      if (!done) {
        if (++looks_ < 20000) {
          Drv_Wait(5);
          Drv_Call(look_);
        }
        return;
      }
      caption_ = text;
      PostMessageW(w, WM_COMMAND, answer != 0 ? answer : uint32_t(IDOK), 0);
    };
    Drv_Call(look_);
    frame_->SendMessage(WM_COMMAND, ID_CRUISE_RUN);
    return caption_;
  }
  // The saved pages' folder of the server (host path).
  std::string SiteFolder() const {
    return Dev_GetRoot() + "/files/My Documents/psv/http/127.0.0.1_" +
           std::to_string(server_.port());
  }
  // The site as the run saves it: two pages (the first with its image) and
  // the run's state file.
  void ExpectSiteSaved() {
    bool ok = false;
    const std::string parsed = files_.Run(kParse, "\"" + SiteFolder() + "\"", &ok);
    ASSERT_TRUE(ok) << parsed;
    EXPECT_EQ(parsed,
              "index.html.mht True image/gif text/html\n"
              "next.html.mht False text/html\n");
    EXPECT_TRUE(std::filesystem::exists(Dev_GetRoot() + "/files/My Documents/psv/qz3psc.dat"));
  }
  bool Open(const std::string& url) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) == 1;
  }
  bool Shown(const std::string& url) {
    return RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown && std::string(Str_AtomText(shown)) == url && Html_FrameDocumentBuilt(Top()) &&
             (Top()->flags & FRAME_FINISHED) && Html_FrameImagesSettled(Top()) == 1 && Idle();
    });
  }
  // In Auto-Cruise Setting: Add takes the page on screen (its entry sheet
  // accepted as it comes), the new entry is ticked, a schedule of every
  // day at 6:30 set; then the entry is the manager's and the bar's.
  // `depth` is typed on the entry's Link page.
  void AddThePageAndScheduleIt(int depth = 0) {
    CAutoCruiseManager* manager = Cruise_Manager();
    ASSERT_NE(manager, nullptr);
    Cruise_WriteSchedule({0, 0, 0, {0, 0, 0, 0, 0, 0, 0}});
    Drv_Call([] {
      auto* sheet =
          dynamic_cast<CAutoCruiseOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
      ASSERT_NE(sheet, nullptr);
      CAutoCruiseList* list = &sheet->m_list;
      list->SendMessage(WM_COMMAND, MAKELPARAM(IDC_CRUISE_ADD, BN_CLICKED),
                        LPARAM(list->GetDlgItem(IDC_CRUISE_ADD)->m_hWnd));
      ASSERT_EQ(list->List().GetItemCount(), 1);
      list->List().SetCheck(0, TRUE);
      sheet->SetActivePage(4);
      CAutoCruiseOptionSchedule* schedule = &sheet->m_schedule;
      schedule->CheckDlgButton(IDC_CRUISE_REGULAR, BST_CHECKED);
      schedule->GetDlgItem(IDC_CRUISE_HOUR)->SendMessage(CB_SETCURSEL, 6);
      schedule->GetDlgItem(IDC_CRUISE_MINUTE)->SendMessage(CB_SETCURSEL, 6);
      for (UINT day = 0; day < 7; ++day)
        schedule->CheckDlgButton(int(IDC_CRUISE_MONDAY + day), BST_CHECKED);
      sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    Drv_Call([depth] {
      auto* entry =
          dynamic_cast<CAutoCruiseEntrySheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->m_entry.m_title.Str(), u"Cruise start");
      if (depth != 0) {
        entry->SetActivePage(2);
        entry->m_link.SetDlgItemText(IDC_CRUISE_DEPTH,
                                     Dev_Utf8ToUtf16(std::to_string(depth)).c_str());
      }
      entry->PressButton(CPropertySheet::PSBTN_OK);
    });
    frame_->SendMessage(WM_COMMAND, ID_CRUISE_SETTING);
    ASSERT_EQ(manager->Entries().size(), 1u);
    EXPECT_EQ(manager->Entries().front().address.Str(), Dev_Utf8ToUtf16(Url("index.html")));
    EXPECT_EQ(manager->Entries().front().enabled, 1);
    EXPECT_EQ(manager->Entries().front().depth, depth);
    EXPECT_EQ(frame_->m_cruiseCombo.GetCount(), 1) << "the bar's list is filled again";
    CruiseSchedule stored{};
    Cruise_ReadSchedule(&stored);
    EXPECT_EQ(stored.enabled, 1);
    EXPECT_EQ(stored.hour, 6);
    EXPECT_EQ(stored.minute, 30);
  }
  // The device's "My Documents" folder on the host, made when missing.
  static std::string DocumentsFolder() {
    const std::string folder = Dev_GetRoot() + "/files/My Documents";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // The page view window of the active tab.
  HWND PageWindow() {
    CBrowserWindow* w = frame_->GetActiveBrowserWindow();
    return w ? w->m_frameView.window : nullptr;
  }
  std::function<void()> look_;
  int looks_ = 0;
  std::u16string caption_;
};

TEST_F(Cruise, ARunSavesTheSiteWhichThenShowsOffline) {
  Serve();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  const CString start(Dev_Utf8ToUtf16(Url("index.html")).c_str());
  ASSERT_EQ(manager->AddEntry(u"Road", start, 1, 0, 1, 0), 1);

  EXPECT_EQ(RunCruise(), kCruiseCompleted);
  EXPECT_EQ(frame_->m_cruiseCancelled, 0);
  EXPECT_EQ(manager->m_stopReason, CRUISE_STOP_NONE);
  EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 0) << "online before, online after";

  // Depth 1: the start page, its image and the page it links to, each once;
  // the page two links away is not fetched.
  std::map<std::string, int> seen;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    ++seen[line];
  EXPECT_EQ(seen["/index.html"], 1);
  EXPECT_EQ(seen["/tiles.gif"], 1);
  EXPECT_EQ(seen["/next.html"], 1);
  EXPECT_EQ(seen.count("/far.html"), 0u);

  ASSERT_NO_FATAL_FAILURE(ExpectSiteSaved());

  // The program's own view navigates as before the run.
  ASSERT_TRUE(Open(Url("far.html")));
  EXPECT_TRUE(Shown(Url("far.html")));

  // The server gone, offline browsing shows the saved pages with their
  // images, in the view the user had all along.
  server_.Stop();
  frame_->SendMessage(WM_COMMAND, ID_OFFLINE_BROWSING);
  ASSERT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1);
  ASSERT_TRUE(Open(Url("index.html")));
  ASSERT_TRUE(Shown(Url("index.html")));
  RepaintAll();
  shelltest::ExpectScreenMatches("cruise_offline_240x320");
  ASSERT_TRUE(shelltest::FollowLink(Top(), Url("next.html")));
  ASSERT_TRUE(Shown(Url("next.html")));
  // Back online: the saved pages are not served any more.
  frame_->SendMessage(WM_COMMAND, ID_OFFLINE_BROWSING);
  EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 0);
}

// The Auto-Cruise bar: its five buttons in order; previous and next
// enabled by where the selection stands, stepping through the entries and
// opening each one's page (the commands themselves wrap); Close goes back
// online and hands the focus to the page. The frame's command that opens
// the bar has no menu item.
TEST_F(Cruise, TheBarStepsThroughItsEntriesAndItsCloseButtonEndsOfflineBrowsing) {
  Start();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  const std::string folder = DocumentsFolder();
  const char* names[] = {"one", "two", "three"};
  for (const char* name : names) {
    std::ofstream(folder + "/" + name + ".html")
        << "<html><body><p>" << name << "</p></body></html>";
    const std::u16string url = u"file:///My Documents/" + Dev_Utf8ToUtf16(name) + u".html";
    ASSERT_EQ(
        manager->AddEntry(CString(Dev_Utf8ToUtf16(name).c_str()), CString(url.c_str()), 0, 0, 1, 0),
        1);
  }
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_OPEN);
  EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1);
  CToolBar& bar = frame_->m_cruiseButtons;
  ASSERT_TRUE(frame_->m_cruiseCombo.IsWindowVisible());
  ASSERT_EQ(frame_->m_cruiseCombo.GetCount(), 3);
  const UINT buttons[] = {ID_CRUISE_PREVIOUS, ID_CRUISE_NEXT, ID_CRUISE_RUN, ID_CRUISE_SETTING,
                          ID_CRUISE_CLOSE};
  ASSERT_EQ(bar.GetButtonCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bar.GetItemID(i), buttons[i]) << i;
  auto enabled = [&bar, this](UINT id) {
    bar.OnUpdateCmdUI(frame_, TRUE);
    return bar.IsButtonEnabled(int(id)) != FALSE;
  };
  EXPECT_FALSE(enabled(ID_CRUISE_PREVIOUS)) << "no selection yet";
  EXPECT_TRUE(enabled(ID_CRUISE_NEXT));
  EXPECT_TRUE(enabled(ID_CRUISE_CLOSE));
  const struct {
    UINT command;
    int selection;
    bool previous, next;
  } steps[] = {
      {ID_CRUISE_NEXT, 0, false, true},     {ID_CRUISE_NEXT, 1, true, true},
      {ID_CRUISE_NEXT, 2, true, false},     {ID_CRUISE_NEXT, 0, false, true},
      {ID_CRUISE_PREVIOUS, 2, true, false}, {ID_CRUISE_PREVIOUS, 1, true, true},
  };
  for (const auto& step : steps) {
    frame_->SendMessage(WM_COMMAND, step.command);
    ASSERT_EQ(frame_->m_cruiseCombo.GetCurSel(), step.selection);
    const std::string url =
        std::string("file:///My%20Documents/") + names[step.selection] + ".html";
    EXPECT_TRUE(Shown(url)) << url;
    EXPECT_EQ(enabled(ID_CRUISE_PREVIOUS), step.previous) << step.selection;
    EXPECT_EQ(enabled(ID_CRUISE_NEXT), step.next) << step.selection;
  }

  // With another page shown, the entry the opened list stands on is
  // chosen with Enter: its page opens, though the selection stays.
  ASSERT_EQ(Shell_OpenUrl(CString(u"file:///My Documents/three.html")), 1);
  ASSERT_TRUE(Shown("file:///My%20Documents/three.html"));
  RECT box = {};
  frame_->m_cruiseCombo.GetWindowRect(&box);
  Drv_Tap(box.right - 4, (box.top + box.bottom) / 2);  // the box's button
  Drv_RunUntilIdle();
  ASSERT_TRUE(frame_->m_cruiseCombo.GetDroppedState());
  const int standing = frame_->m_cruiseCombo.GetCurSel();
  ASSERT_GE(standing, 0);
  Drv_Key(VK_RETURN);
  Drv_RunUntilIdle();
  ASSERT_FALSE(frame_->m_cruiseCombo.GetDroppedState());
  ASSERT_EQ(frame_->m_cruiseCombo.GetCurSel(), standing);
  const std::string chosen = std::string("file:///My%20Documents/") + names[standing] + ".html";
  EXPECT_TRUE(Shown(chosen)) << "the chosen entry did not open";
  EXPECT_EQ(::GetFocus(), PageWindow()) << "the focus is back on the page";

  frame_->m_urlCombo.SetFocus();
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_CLOSE);
  EXPECT_FALSE(frame_->m_cruiseCombo.IsWindowVisible());
  EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 0);
  EXPECT_EQ(::GetFocus(), PageWindow()) << "the focus is back on the page";
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_OPEN);
  EXPECT_TRUE(frame_->m_cruiseCombo.IsWindowVisible());
  EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1);
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_CLOSE);

  // A switch made elsewhere (as a scheduled run makes it) shows on the
  // Offline Browsing item the next time the menu is brought up to date.
  auto checked = [&] {
    CCmdUI ui;
    ui.m_nID = ID_OFFLINE_BROWSING;
    ui.DoUpdate(frame_, FALSE);
    return (::GetMenuState(frame_->GetBarMenu(), ID_OFFLINE_BROWSING, MF_BYCOMMAND) &
            MF_CHECKED) != 0;
  };
  ASSERT_NE(frame_->GetBarMenu(), nullptr);
  EXPECT_FALSE(checked());
  ASSERT_EQ(Shell_SetOfflineBrowsing(GetEngine(), 1), 1);
  EXPECT_TRUE(checked()) << "the check mark misses the offline switch";
  ASSERT_EQ(Shell_SetOfflineBrowsing(GetEngine(), 0), 1);
  EXPECT_FALSE(checked());
}

// Without entries the opened bar's list is empty and previous and next
// open nothing; Auto-Cruise Setting in full screen leaves full screen
// before its sheet shows.
TEST_F(Cruise, AnEmptyBarStepsNowhereAndTheSettingSheetShowsOnTheNormalScreen) {
  Start();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  const std::string folder = DocumentsFolder();
  std::ofstream(folder + "/here.html") << "<html><body><p>here</p></body></html>";
  ASSERT_TRUE(Open("file:///My Documents/here.html"));
  ASSERT_TRUE(Shown("file:///My%20Documents/here.html"));
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_OPEN);
  ASSERT_TRUE(frame_->m_cruiseCombo.IsWindowVisible());
  EXPECT_EQ(frame_->m_cruiseCombo.GetCount(), 0);
  for (UINT command : {ID_CRUISE_NEXT, ID_CRUISE_PREVIOUS}) {
    SCOPED_TRACE(command);
    frame_->SendMessage(WM_COMMAND, command);
    EXPECT_EQ(frame_->m_cruiseCombo.GetCurSel(), CB_ERR);
    EXPECT_TRUE(Shown("file:///My%20Documents/here.html"));
  }
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_CLOSE);

  frame_->SendMessage(WM_COMMAND, ID_FULL_SCREEN);
  ASSERT_TRUE(frame_->m_bFullScreen);
  int sheets = 0;
  BOOL full_under_sheet = TRUE;
  Drv_Call([&] {
    auto* sheet =
        dynamic_cast<CAutoCruiseOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr);
    ++sheets;
    full_under_sheet = frame_->m_bFullScreen;
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_SETTING);
  EXPECT_EQ(sheets, 1);
  EXPECT_FALSE(full_under_sheet) << "the sheet showed over the full screen";
}

// Help asks the device's help viewer for the browser's page.
TEST_F(Cruise, HelpStartsTheHelpViewerOnTheBrowsersPage) {
  Start();
  ASSERT_TRUE(files_.ok());
  const std::string record = files_.folder() + "/help-args";
  const std::string viewer =
      files_.Write("peghelp.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" +
                                     record + ".part' '" + record + "'\n");
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  ASSERT_EQ(Dev_InstallProgram(viewer, u"\\Windows\\peghelp.exe"), 1);
  frame_->SendMessage(WM_HELP, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(record); })) << "the viewer ran";
  EXPECT_EQ(shelltest::FileLines(record), std::vector<std::string>{"file:qz33_main.htm"});
}

// The sheets' message boxes are the running shell's: a long text shows its
// first 240 characters.
TEST_F(Cruise, ASheetsLongMessageIsCut) {
  Start();
  const size_t before = Drv_Prompts().size();
  const std::u16string text(300, u'x');
  Shell_FrameMessageBox(text.c_str(), u"Caption", MB_OK);
  const auto& prompts = Drv_Prompts();
  ASSERT_EQ(prompts.size(), before + 1);
  EXPECT_EQ(prompts.back().text.size(), size_t(kShellMessageBoxChars));
  EXPECT_EQ(prompts.back().caption, u"Caption");
}

TEST_F(Cruise, AScheduledStartCrawlsWithoutAskingAndEndsTheProgram) {
  Serve();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  const CString start(Dev_Utf8ToUtf16(Url("index.html")).c_str());
  ASSERT_EQ(manager->AddEntry(u"Road", start, 0, 0, 1, 0), 1);
  const size_t prompts = Drv_Prompts().size();
  // What a start with "AppRunAtTime" posts once the window is up.
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_SCHEDULED);
  EXPECT_EQ(frame_->m_cruiseScheduled, 1) << "kept for the rest of the process";
  EXPECT_EQ(frame_->m_cruiseCancelled, 0);
  EXPECT_EQ(Drv_Prompts().size(), prompts) << "nobody is asked anything";
  EXPECT_TRUE(std::filesystem::exists(SiteFolder() + "/index.html.mht"));
  EXPECT_TRUE(std::filesystem::exists(Dev_GetRoot() + "/files/My Documents/psv/qz3psc.dat"));
  // The program is asked to end.
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Cruise, WithoutEnabledEntriesOnlyTheMessageShows) {
  Start();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  manager->AddEntry(u"Off", u"http://127.0.0.1:9/", 0, 0, 0, 0);
  const size_t before = Drv_Prompts().size();
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_RUN);
  ASSERT_EQ(Drv_Prompts().size(), before + 1);
  EXPECT_EQ(Drv_Prompts().back().text, kCruiseNoEntries);
  EXPECT_EQ(Drv_Prompts().back().caption, kCruiseCaption);
}

TEST_F(Cruise, ARunWhosePagesAllFailSaysSoUnlessScheduled) {
  Start();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  // Nothing listens on the discard port.
  manager->AddEntry(u"Gone", u"http://127.0.0.1:9/", 0, 0, 1, 0);
  // Started offline: the run fetches online and leaves offline browsing on.
  frame_->SendMessage(WM_COMMAND, ID_OFFLINE_BROWSING);
  ASSERT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1);
  for (int scheduled : {0, 1}) {
    frame_->m_cruiseScheduled = scheduled;
    const size_t before = Drv_Prompts().size();
    frame_->SendMessage(WM_COMMAND, ID_CRUISE_RUN);
    EXPECT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1) << scheduled;
    if (scheduled) {
      EXPECT_EQ(Drv_Prompts().size(), before) << "a scheduled run says nothing";
    } else {
      ASSERT_EQ(Drv_Prompts().size(), before + 1);
      EXPECT_EQ(Drv_Prompts().back().text, kCruiseNoPage);
    }
    EXPECT_EQ(frame_->m_cruiseCancelled, 0) << scheduled;
  }
}

// The launcher's notifications: "application arguments second user".
std::vector<std::string> Wakeups() {
  uint32_t count = 0;
  CeGetUserNotificationHandles(nullptr, 0, &count);
  std::vector<uint32_t> handles(count);
  CeGetUserNotificationHandles(handles.data(), count, &count);
  std::vector<std::string> out;
  for (uint32_t handle : handles) {
    DevNotificationInfo info;
    if (!CeGetUserNotification(handle, &info)) continue;
    out.push_back(Dev_Utf16ToUtf8(info.trigger.application + u" " + info.trigger.arguments) + " " +
                  std::to_string(info.trigger.start_time.second) + " " +
                  (info.has_user ? Dev_Utf16ToUtf8(info.user.dialog_title) : "-"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Cruise, TheScheduleRegistersTheLaunchersWakeups) {
  Start();
  // Another program's notification is left alone.
  DevNotificationTrigger other{
      CNT_TIME, 0, u"\\Windows\\clock.exe", u"AppRunAtTime", {2031, 1, 0, 1, 10, 0, 0, 0}, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &other, nullptr), 0u);
  const std::string launcher = "\"\\Program Files\\Larkspan33\\qz3Launcher.exe\" AppRunAtTime";
  const std::vector<std::string> two = {launcher + " 0 WakeUp Notification!", launcher + " 5 -"};
  const struct {
    CruiseSchedule schedule;
    size_t ours;
  } cases[] = {
      {{1, 6, 30, {1, 1, 1, 1, 1, 1, 1}}, 2},
      {{1, 6, 30, {0, 0, 0, 0, 0, 0, 1}}, 2},  // again: the earlier two replaced
      {{1, 6, 30, {0, 0, 0, 0, 0, 0, 0}}, 0},  // no day: cleared
      {{0, 6, 30, {1, 1, 1, 1, 1, 1, 1}}, 0},  // off: cleared
  };
  for (const auto& c : cases) {
    Cruise_WriteSchedule(c.schedule);
    CruiseSchedule back;
    Cruise_ReadSchedule(&back);
    EXPECT_EQ(std::memcmp(&back, &c.schedule, sizeof back), 0);
    EXPECT_EQ(Cruise_ScheduleNextRun(), 0);
    std::vector<std::string> seen = Wakeups();
    ASSERT_EQ(seen.size(), c.ours + 1);
    seen.erase(
        std::remove_if(seen.begin(), seen.end(),
                       [](const std::string& s) { return s.find("clock") != std::string::npos; }),
        seen.end());
    EXPECT_EQ(seen, c.ours ? two : std::vector<std::string>{});
  }
}

// The program's own loop: a scheduled run ends it with a quit while its
// window stands. The window and its views then go as after a close, before
// the core and the document they use; the core's end registers the next
// run. (The views outlived the document, and the screen's end read it
// freed.)
class ProgramLoop : public ShellTest {};

TEST_F(ProgramLoop, AQuitWhileTheWindowStandsEndsTheProgramAsACloseDoes) {
  HWND main = nullptr;
  Drv_Call([&main] {
    CMainFrame* frame = Shell_GetMainFrame();
    ASSERT_NE(frame, nullptr);
    main = frame->m_hWnd;
    Cruise_WriteSchedule({1, 6, 30, {1, 1, 1, 1, 1, 1, 1}});
    PostQuitMessage(0);
  });
  EXPECT_EQ(Shell_RunProgram(u""), 0);
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(GetBrowserCore(), nullptr);
  EXPECT_EQ(Wakeups().size(), 2u);
  // The close's own quit, left in the queue of a loop that has ended.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// The starts the device's scheduler makes, recorded instead of made.
std::vector<std::u16string>* g_starts = nullptr;
int RecordStart(void*, const std::u16string& application, const std::u16string& arguments) {
  g_starts->push_back(application + u" " + arguments);
  return 1;
}

// The whole road of a regular run: the user adds the page on screen to
// Auto-Cruise and sets a schedule in Auto-Cruise Setting; at exit the
// wake-ups are registered; when they fall due the device starts
// qz3Launcher, whose plan starts the installed browser with the switch
// that makes it a scheduled run, which crawls the page without asking.
TEST_F(Cruise, TheSettingsSheetsScheduleStartsTheLauncherWhichStartsTheRun) {
  Serve();
  CAutoCruiseManager* manager = Cruise_Manager();
  ASSERT_NE(manager, nullptr);
  manager->RemoveAllEntries();
  ASSERT_TRUE(Open(Url("index.html")));
  ASSERT_TRUE(Shown(Url("index.html")));
  ASSERT_NO_FATAL_FAILURE(AddThePageAndScheduleIt());

  // What the program's end registers; then the device's starts fall due.
  ASSERT_EQ(Cruise_ScheduleNextRun(), 0);
  std::vector<std::u16string> starts;
  g_starts = &starts;
  Dev_SetProgramStarter(RecordStart, nullptr);
  Dev_RunDueNotifications(Dev_Now() + 8ull * 86400 * 1000);
  Dev_SetProgramStarter(nullptr, nullptr);
  g_starts = nullptr;
  const std::u16string launcher = u"\\Program Files\\Larkspan33\\qz3Launcher.exe AppRunAtTime";
  // The first wake-up shows its dialog; the one without a dialog starts.
  EXPECT_EQ(starts, (std::vector<std::u16string>{launcher}));

  // qz3Launcher finds the browser where the installer recorded the package.
  ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", u"\\Program Files\\Larkspan33"), 1);
  LaunchPlan plan;
  ASSERT_EQ(Launcher_Plan(u"AppRunAtTime", &plan), 1);
  EXPECT_EQ(plan.program, u"\\Program Files\\Larkspan33\\Larkspan33.exe");
  const ShellStartRequest request = Shell_ParseCommandLine(plan.arguments.c_str());
  ASSERT_EQ(request.kind, SHELL_START_CRUISE);

  // The browser so started runs the crawl without asking and ends.
  const size_t prompts = Drv_Prompts().size();
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_SCHEDULED);
  EXPECT_EQ(Drv_Prompts().size(), prompts) << "nobody is asked anything";
  EXPECT_TRUE(std::filesystem::exists(SiteFolder() + "/index.html.mht"));
  EXPECT_TRUE(std::filesystem::exists(Dev_GetRoot() + "/files/My Documents/psv/qz3psc.dat"));
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The Schedule page of Auto-Cruise Setting as its template lays it out:
// the closed hour and minute boxes one row high, the day boxes below them
// uncovered.
struct Screen {
  int32_t width, height;
  const char* name;
};

class CruiseScreens : public Cruise, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    width_ = GetParam().width;
    height_ = GetParam().height;
    Cruise::SetUp();
  }
};

TEST_P(CruiseScreens, TheSchedulePageMatchesItsGolden) {
  Start();
  Listen();
  Cruise_WriteSchedule({1, 6, 30, {1, 0, 1, 0, 1, 0, 0}});
  const std::string size = GetParam().name;
  Drv_Call([size] {
    auto* sheet =
        dynamic_cast<CAutoCruiseOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(4);
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("cruise_schedule_" + size);
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  frame_->SendMessage(WM_COMMAND, ID_CRUISE_SETTING);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CruiseScreens,
                         ::testing::Values(Screen{240, 320, "240x320"},
                                           Screen{480, 640, "480x640"}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string("Screen") + info.param.name;
                         });

// The same road across real processes, in a device root holding both
// programs as the installer leaves them: the program on the screen sets the
// entry and the schedule and quits; the device starts qz3Launcher when the
// wake-up falls due, which starts Larkspan33 "AppRunAtTime", headless, on
// the test's device root; it crawls the loopback site, saves it and ends.
// Then, the server gone, a fresh program shows the saved page picked on the
// Auto-Cruise bar.
constexpr char16_t kInstalledFolder[] = u"\\Program Files\\Larkspan33";
constexpr char16_t kInstalledBrowser[] = u"\\Program Files\\Larkspan33\\Larkspan33.exe";
constexpr char16_t kInstalledLauncher[] = u"\\Program Files\\Larkspan33\\qz3Launcher.exe";
// What the device's run of what is due prints for the launcher's start.
constexpr char kLauncherStarted[] =
    "started \\Program Files\\Larkspan33\\qz3Launcher.exe AppRunAtTime";
// The launcher lets the device settle for 5 s before it starts the browser,
// which then starts and crawls: slow in the sanitizer tree on a loaded machine.
constexpr int kChildSeconds = 120;

// Whether a process runs on the test's device root: a program linked to
// the build's file is the same host file for every test that runs it.
bool OnThisDevice(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string wanted = "LARKSPAN_ROOT=" + Dev_GetRoot();
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry == wanted) return true;
  return false;
}

// The host ids of the processes of the test's device that run a device
// program file.
std::vector<pid_t> ProcessesOf(const char16_t* program) {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator at("/proc", error), end; !error && at != end;
       at.increment(error)) {
    const std::string name = at->path().filename();
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = pid_t(std::stol(name));
    if (Dev_IsProcessOfProgram(uint32_t(pid), program) && OnThisDevice(pid)) found.push_back(pid);
  }
  return found;
}

// A command's standard output; *ok says whether it ended with 0.
std::string RunTool(const std::string& command, bool* ok) {
  std::string out;
  *ok = false;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    *ok = pclose(p) == 0;
  }
  return out;
}

// An environment variable set for the programs the test starts, and put
// back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) had_ = true, was_ = was;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, was_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string was_;
};

class ScheduledProcesses : public Cruise {
 protected:
  void SetUp() override {
    Cruise::SetUp();
    if (HasFatalFailure()) return;
    Install();
  }
  virtual void Install() {
    // The install step: the glyph-width caches, without which the browser's
    // first start measures every font and asks for a reboot.
    ASSERT_GT(Shell_BuildFontCaches(), 0);
    ASSERT_EQ(Dev_InstallProgram(LARKSPAN33_PROGRAM, kInstalledBrowser), 1);
    ASSERT_EQ(Dev_InstallProgram(QZ3LAUNCHER_PROGRAM, kInstalledLauncher), 1);
    ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", kInstalledFolder), 1);
  }
  void TearDown() override {
    // Whatever still runs of the two programs ends with the test.
    for (const char16_t* program : {kInstalledLauncher, kInstalledBrowser})
      for (pid_t pid : ProcessesOf(program)) kill(pid, SIGKILL);
    Cruise::TearDown();
  }
  // Whether either program still runs.
  static bool ChildrenRun() {
    return !ProcessesOf(kInstalledLauncher).empty() || !ProcessesOf(kInstalledBrowser).empty();
  }
  // The page on screen added to Auto-Cruise, one link deep, with the
  // schedule set; then the program quits, and its end registers the
  // launcher's wake-ups.
  void AddThePageAndQuit() {
    Serve();
    Cruise_Manager()->RemoveAllEntries();
    ASSERT_TRUE(Open(Url("index.html")));
    ASSERT_TRUE(Shown(Url("index.html")));
    ASSERT_NO_FATAL_FAILURE(AddThePageAndScheduleIt(1));
    Shell_EndProgram(app_.get());
    started_ = false;
    core_ = nullptr;  // gone with the program
    frame_ = nullptr;
  }
  // The device's run of what is due, in a process of its own: the lines it
  // printed. They go to a file, as cron's go to /dev/null: the programs it
  // starts keep what it writes to open.
  std::vector<std::string> RunDue(const std::string& options) {
    const std::string output = files_.folder() + "/due.txt";
    const std::string command = std::string(DEVICE_RUN_DUE) + " --root '" + Dev_GetRoot() + "' " +
                                options + " > '" + output + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return shelltest::FileLines(output);
  }
  // Waits until the browser the launcher started has saved the site and
  // both programs have ended.
  void AwaitTheScheduledRun() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    bool started = false, ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      started = started || !ProcessesOf(kInstalledBrowser).empty();
      ended = std::filesystem::exists(SiteFolder() + "/index.html.mht") && !ChildrenRun();
    }
    ASSERT_TRUE(ended) << (started ? "the browser did not end" : "the browser was not started");
    EXPECT_TRUE(started) << "the site was saved by another program";
  }
  ScopedEnv headless_{"LARKSPAN_PRESENTER", "headless"};
  ScopedEnv screen_{"LARKSPAN_SCREEN", "240x320"};
};

// The browser makes the device's scheduled starts while it runs: one that
// fell due while none ran (for a program the device does not have) is
// carried out, and so taken from the store, by a plain start of the
// installed browser, which still runs afterwards.
TEST_F(ScheduledProcesses, TheRunningBrowserMakesTheStartsThatFallDue) {
  const DevSystemTime past{2020, 1, 5, 6, 1, 30, 0, 0};
  DevNotificationTrigger trigger{CNT_TIME, 0, u"\\Windows\\absent.exe", u"", past, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  ASSERT_EQ(Wakeups().size(), 1u);
  for (DevKey root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    ASSERT_EQ(RegFlushKey(root), 0u);  // the browser reads the hive files
  DevProcessInformation information;
  ASSERT_EQ(CreateProcessW(kInstalledBrowser, u"", 0, &information), 1);
  CloseHandle(information.process);
  CloseHandle(information.thread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  while (!Wakeups().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Wakeups().empty()) << "the running browser did not make the start";
  EXPECT_FALSE(ProcessesOf(kInstalledBrowser).empty());
}

TEST_F(ScheduledProcesses, TheWakeUpStartsTheLauncherWhichStartsTheScheduledRun) {
  ASSERT_NO_FATAL_FAILURE(AddThePageAndQuit());
  const std::string launcher = "\"\\Program Files\\Larkspan33\\qz3Launcher.exe\" AppRunAtTime";
  const std::vector<std::string> wakeups = {launcher + " 0 WakeUp Notification!",
                                            launcher + " 5 -"};
  ASSERT_EQ(Wakeups(), wakeups);
  for (DevKey root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    ASSERT_EQ(RegFlushKey(root), 0u);  // the other processes read the hive files
  std::filesystem::remove(files_.folder() + "/requests.log");

  // The device's run of what is due (the wake-ups were set on the test
  // clock, long past): the wake-up with a dialog only shows, the other
  // starts qz3Launcher.
  EXPECT_EQ(RunDue(""), std::vector<std::string>{kLauncherStarted});
  ASSERT_NO_FATAL_FAILURE(AwaitTheScheduledRun());
  // Its end registered the next run anew, in place of the two that fell due.
  EXPECT_EQ(Wakeups(), wakeups);

  // The crawl's requests, each once; its pages saved, and the index.
  std::map<std::string, int> seen;
  for (const std::string& line : shelltest::FileLines(files_.folder() + "/requests.log"))
    ++seen[line];
  // The entry made on the sheet heeds robots.txt.
  EXPECT_EQ(seen,
            (std::map<std::string, int>{
                {"/index.html", 1}, {"/next.html", 1}, {"/robots.txt", 1}, {"/tiles.gif", 1}}));
  ASSERT_NO_FATAL_FAILURE(ExpectSiteSaved());

  // The server gone, a fresh program: the entry picked on the Auto-Cruise
  // bar shows the saved page with its image, and its link the page below.
  server_.Stop();
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  Listen();
  frame_->SendMessage(WM_COMMAND, ID_OFFLINE_BROWSING);
  ASSERT_EQ(Shell_IsOfflineBrowsing(GetEngine()), 1);
  frame_->SendMessage(WM_COMMAND, ID_AUTO_CRUISE);
  ASSERT_EQ(frame_->m_cruiseCombo.GetCount(), 1);
  frame_->m_cruiseCombo.SetCurSel(0);
  frame_->SendMessage(WM_COMMAND, MAKELPARAM(IDC_CRUISE_COMBO, CBN_SELENDOK),
                      LPARAM(frame_->m_cruiseCombo.m_hWnd));
  ASSERT_TRUE(Shown(Url("index.html")));
  RepaintAll();
  shelltest::ExpectScreenMatches("cruise_scheduled_240x320");
  ASSERT_TRUE(shelltest::FollowLink(Top(), Url("next.html")));
  EXPECT_TRUE(Shown(Url("next.html")));
}

// Installed as `make install` does (README "Installing on the device"): device_install
// with LarkspanSetup's hooks, the two programs linked to the build, the
// applet plug-in copied; then the browser's install step builds the
// glyph-width caches that the setup's first hook cleared.
class InstalledPackage : public ScheduledProcesses {
 protected:
  void Install() override {
    const std::string quoted_root = "'" + Dev_GetRoot() + "'";
    bool ok = false;
    const std::string installed =
        RunTool(std::string(DEVICE_INSTALL) + " --root " + quoted_root +
                    " --package 'ORVANE Larkspan33' --folder '\\Program Files\\Larkspan33'"
                    " --install-key 'SOFTWARE\\ORVANE\\Larkspan33' --setup '" +
                    LARKSPAN_SETUP_LIBRARY + "' --link 'Larkspan33.exe=" + LARKSPAN33_PROGRAM +
                    "' --link 'qz3Launcher.exe=" + QZ3LAUNCHER_PROGRAM + "' '" +
                    APPLETPLUG_LIBRARY + "' 2>&1",
                &ok);
    ASSERT_TRUE(ok) << installed;
    EXPECT_EQ(installed, "Install_Init answered 0\nInstall_Exit answered 0\n");
    const std::string caches = RunTool(
        "LARKSPAN_ROOT=" + quoted_root + " " + LARKSPAN33_PROGRAM + " --build-font-caches", &ok);
    ASSERT_TRUE(ok) << caches;
    size_t cache_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             Dev_GetRoot() + "/files/Program Files/Larkspan33/font"))
      cache_files += entry.path().extension() == ".ar" ? 1 : 0;
    EXPECT_GT(cache_files, 0u) << "a first start would ask for a reboot";
    // The device's two programs are the build's files, not copies of them.
    EXPECT_LT(std::filesystem::file_size(Dev_GetRoot() +
                                         "/files/Program Files/Larkspan33/Larkspan33.exe"),
              4096u);
    EXPECT_TRUE(
        std::filesystem::exists(Dev_GetRoot() + "/files/Program Files/Larkspan33/appletplug.dll"));
  }
};

// A wake-up registered a few seconds ahead while no browser runs: the
// crontab's command starts qz3Launcher at that time, which starts the
// installed browser for a scheduled run; it crawls the loopback site, saves
// its pages and ends.
TEST_F(InstalledPackage, AWakeUpAFewSecondsAheadRunsTheCrawlWhileNoBrowserRuns) {
  ASSERT_NO_FATAL_FAILURE(AddThePageAndQuit());
  // In place of the schedule's own wake-ups, one a few seconds ahead on the
  // host's clock, which the other processes read.
  ASSERT_EQ(Cruise_ClearWakeups(kCruiseLauncher, kCruiseRunAtTime), 1);
  const uint64_t host_now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  DevSystemTime soon;
  Dev_TimeToLocal((host_now / 1000 + 3) * 1000, &soon);
  DevNotificationTrigger trigger{CNT_TIME, 0, kCruiseLauncher, kCruiseRunAtTime, soon, {}};
  ASSERT_NE(CeSetUserNotificationEx(0, &trigger, nullptr), 0u);
  for (DevKey root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    ASSERT_EQ(RegFlushKey(root), 0u);  // the other processes read the hive files
  std::filesystem::remove(files_.folder() + "/requests.log");

  // What the crontab line runs each minute; it waits for the start.
  EXPECT_EQ(RunDue("--minute"), std::vector<std::string>{kLauncherStarted});
  ASSERT_NO_FATAL_FAILURE(AwaitTheScheduledRun());
  ASSERT_NO_FATAL_FAILURE(ExpectSiteSaved());
}

}  // namespace
